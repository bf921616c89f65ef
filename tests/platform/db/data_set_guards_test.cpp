// Guards of the data sets that only a change behind their back, or a value the
// database refuses, reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "db_fixture.h"

using ::testing::HasSubstr;

namespace {

QString ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("no error");
}

class DataSetGuards : public FourExamsFixture {
 protected:
  void SetUp() override {
    FourExamsFixture::SetUp();
    q.Open();
    ASSERT_TRUE(q.Locate("ID", "E2", 0));
  }
};

// Another program deleted the current row after it was read: the edit is not
// posted anywhere, and the delete does not pretend to have removed it.
TEST_F(DataSetGuards, AChangeToARowDeletedSinceItWasReadIsRefused) {
  conn.Execute("delete from data where ID='E2'");

  q.Edit();
  q.FieldByName("xm")->SetAsString(QStringLiteral("王五"));
  EXPECT_EQ(ErrorOf([&] { q.Post(); }),
            "Row cannot be located for updating. Some values may have been changed since it was last read.");
  EXPECT_EQ(q.State(), dsEdit) << "the edit stays for the user to cancel";
  q.Cancel();
  EXPECT_EQ(Scalar("select count(*) from data where xm='王五'").toInt(), 0);

  EXPECT_EQ(ErrorOf([&] { q.Delete(); }), "Row cannot be located for deletion. It may have been deleted already.");
  EXPECT_EQ(q.RecordCount(), 4) << "the row stays in the data set";
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2");
}

// A value SQLite cannot take (longer than its length limit) is refused with
// SQLite's reason, not written as Null.
TEST_F(DataSetGuards, AValueTheDatabaseCannotBindIsRefusedWithItsReason) {
  conn.Execute("update data set Brzs='kept' where ID='E2'");
  constexpr int kLengthLimit = 2000;
  sqlite3_limit(conn.Handle(), SQLITE_LIMIT_LENGTH, kLengthLimit);
  const QString tooLong(kLengthLimit + 1, QChar('x'));
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"parameter of a statement",
       [&] {
         TADOQuery u;
         u.SetConnection(&conn);
         u.SQL()->SetText("update data set Brzs=:b where ID='E2'");
         u.Parameters()->ParamByName("b")->SetValue(tooLong);
         u.ExecSQL();
       }},
      {"field of a posted record",
       [&] {
         q.Edit();
         q.FieldByName("Brzs")->SetAsString(tooLong);
         q.Post();
       }},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(ErrorOf(c.write).toStdString(), HasSubstr("string or blob too big")) << c.name;
    if (q.State() == dsEdit) q.Cancel();
    EXPECT_EQ(Scalar("select Brzs from data where ID='E2'").toString(), "kept") << c.name;
  }
}

// A look-up that fails on the way leaves the current record the one it read.
TEST_F(DataSetGuards, AFailedLookupLeavesTheCurrentRecord) {
  EXPECT_EQ(ErrorOf([&] { q.Lookup("ID", "E3", "xm;nosuch"); }), "Field 'nosuch' not found");
  EXPECT_EQ(q.FieldByName("ID")->AsString(), "E2");
  EXPECT_EQ(q.FieldByName("xm")->AsString(), QStringLiteral("李四"));
}

// A detail row belongs to the master record whose key it holds in any case,
// and only to that one.
TEST_F(DataSetGuards, DetailKeysMatchTheMasterKeyWithoutRegardToCase) {
  conn.Execute("insert into image1 (PROTOKOL, CENE_NO) values ('e2', 1), ('E2', 2), ('E20', 3), ('E', 4)");
  TDataSource master;
  TADOTable detail;
  OpenPictureDetail(master, detail);
  QList<int> shown;
  for (detail.First(); !detail.Eof(); detail.Next()) shown << detail.FieldByName("CENE_NO")->AsInteger();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, QList<int>({1, 2}));
}

}  // namespace
