// Components and data fields named by dotted paths, and field values as a
// report reads them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_field_paths.h"
#include "report/model/rm_globals.h"
#include "tests/report/model/report_query_fixture.h"

namespace {

class FieldPathTest : public ReportQueryFixture {
 protected:
  void SetUp() override {
    // Only id gets a value, so name, flag, big and n are null in the single row. The null test
    // depends on that.
    SetUpQuery("create table t (id integer primary key, name text(50), flag bit, big bigint, n integer)",
               "insert into t (id) values (1)");
  }
};

TEST_F(FieldPathTest, ComponentPaths) {
  EXPECT_EQ(RMFindComponentByPath(&form, "Query1"), query);
  // Without a starting form, the first part of the path names the form. If that is unknown, the
  // error carries the whole path.
  EXPECT_EQ(RMFindComponentByPath(nullptr, "PrintForm.Query1"), query);
  try {
    RMFindComponentByPath(nullptr, "Form1.Query1");
    ADD_FAILURE() << "no error";
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Missing Form1.Query1");
  }
}

TEST_F(FieldPathTest, FieldPaths) {
  query->Open();
  const struct {
    const char* path;
    bool found;
    const char* field;
  } cases[] = {
      {"Query1.name", true, "name"}, {"Query1.\"name\"", true, "name"}, {"PrintForm.Query1.n", true, "n"},
      {"Query1.nosuch", true, ""},   {"Query9.name", false, ""},
  };
  for (const auto& c : cases) {
    TDataSet* ds = nullptr;
    // A stale name that has to be overwritten in each case. An unknown field still finds the data
    // set and an unknown data set gives null; both leave field empty.
    QString field = "x";
    RMSplitFieldPath(c.path, ds, field);
    EXPECT_EQ(ds == query, c.found) << c.path;
    EXPECT_EQ(field, c.field) << c.path;
  }
  TDataSet* ds = query;
  QString field;
  RMSplitFieldPath("name", ds, field);  // no dot: a field of the given data set
  EXPECT_EQ(field, "name");
}

TEST_F(FieldPathTest, NullValuesReadAsTheirTypeWants) {
  query->Open();
  ASSERT_EQ(query->FieldByName("flag")->DataType(), ftBoolean);
  const struct {
    const char* field;
    QVariant value;
  } cases[] = {
      {"name", QString()},
      {"flag", false},
      {"n", 0},
  };
  for (const auto& c : cases) {
    QVariant v;
    RMGetFieldValue(query->FieldByName(c.field), v);
    // The types are compared as well, because QVariant treats 0 and false as equal.
    EXPECT_EQ(v.typeId(), c.value.typeId()) << c.field;
    EXPECT_EQ(v, c.value) << c.field;
  }
  // A display handler wins over the null default: the field is still null, yet its text is what is
  // read.
  query->FieldByName("n")->OnGetText = [](TField*, QString& text, bool) { text = "shown"; };
  QVariant v;
  RMGetFieldValue(query->FieldByName("n"), v);
  EXPECT_EQ(v, QVariant("shown"));
}

}  // namespace
