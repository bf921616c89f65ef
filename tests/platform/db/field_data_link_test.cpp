// The one-field data link: which changes it reports, when it asks for the
// control's value, and the field it cannot find.
#include "platform/db/field_data_link.h"

#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

// Exercises a one-field link against q, the four examinations in entry order, with source standing
// between them. The link's callbacks record what happens: each data change appends the field's
// text to shown, or "-" when there is no field, and each request for a value counts up updates and
// writes typed into the field. SetUp leaves the link unattached and q closed, so every test
// chooses its own order of attaching, naming the field and opening.
class FieldDataLinkTest : public FourExamsFixture {
 protected:
  void SetUp() override {
    FourExamsFixture::SetUp();
    source.SetDataSet(&q);
    link.OnDataChange = [this](TFieldDataLink* l) { shown << (l->Field() ? l->Field()->AsString() : "-"); };
    link.OnUpdateData = [this](TFieldDataLink* l) {
      ++updates;
      l->Field()->SetAsString(typed);
    };
  }
  TDataSource source;
  TFieldDataLink link;
  QStringList shown;
  int updates = 0;
  QString typed = "赵六";
};

}  // namespace

TEST_F(FieldDataLinkTest, ReportsRecordAndOwnFieldChangesOnly) {
  link.SetDataSource(&source);
  link.SetFieldName("xm");
  q.Open();
  EXPECT_EQ(shown.last(), "张三");
  ASSERT_NE(link.Field(), nullptr);
  shown.clear();
  q.Next();
  EXPECT_EQ(shown, QStringList{"李四"});
  shown.clear();
  q.Edit();                                // the record shown again
  q.FieldByName("xb")->SetAsString("男");  // another field: nothing
  q.FieldByName("xm")->SetAsString("L4");
  EXPECT_EQ(shown, (QStringList{"李四", "L4"}));
  q.Cancel();
  q.Close();
  EXPECT_EQ(link.Field(), nullptr);
}

TEST_F(FieldDataLinkTest, AsksForTheValueOnPostOnlyWhenModified) {
  link.SetDataSource(&source);
  link.SetFieldName("xm");
  q.Open();
  q.Edit();
  q.Post();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(Scalar("select xm from data where ID='E1'").toString(), "张三");

  q.Edit();
  // Marks the link without any text being entered, so Post has to fetch the value through
  // OnUpdateData, which supplies typed.
  link.SetModified();
  q.Post();
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(link.Modified());
  EXPECT_EQ(Scalar("select xm from data where ID='E1'").toString(), "赵六");

  // A record change drops the pending change.
  link.SetModified();
  q.Next();
  EXPECT_FALSE(link.Modified());
  q.Edit();
  q.Post();
  EXPECT_EQ(updates, 1);

  // A read-only link cannot edit.
  link.SetReadOnly(true);
  EXPECT_FALSE(link.CanModify());
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(FieldDataLinkTest, AMissingFieldIsNamed) {
  q.Open();
  QObject control;
  control.setObjectName("Memo9");
  TFieldDataLink named(&control);
  // The source already leads to an open data set, so naming a field is checked at once and the
  // error comes out of SetFieldName itself.
  named.SetDataSource(&source);
  try {
    named.SetFieldName("nope");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Memo9: Field 'nope' not found");
  }
}

TEST_F(FieldDataLinkTest, AFreedDataSourceLetsTheFieldGo) {
  auto own = std::make_unique<TDataSource>();
  own->SetDataSet(&q);
  q.Open();
  link.SetDataSource(own.get());
  link.SetFieldName("xm");
  ASSERT_NE(link.Field(), nullptr);
  // Destroying the source must clear the link's pointer to it, or the next SetDataSource would
  // touch a dead object.
  own.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
  link.SetDataSource(nullptr);
  EXPECT_EQ(link.Field(), nullptr);
  EXPECT_EQ(shown.last(), "-");
}

TEST_F(FieldDataLinkTest, AnotherOpenDataSetOnTheSourceGivesItsOwnField) {
  TADOQuery other;
  other.SetConnection(&conn);
  other.SQL()->SetText("select * from data where ID='E3'");
  other.Open();
  q.Open();
  link.SetDataSource(&source);
  link.SetFieldName("xm");
  ASSERT_EQ(link.Field()->DataSet(), &q);
  // Both data sets are open and both have xm, so the link must look the name up again instead of
  // keeping q's field.
  source.SetDataSet(&other);
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field()->DataSet(), &other);
  EXPECT_EQ(shown.last(), "Wang");
}
