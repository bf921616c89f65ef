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

}  // namespace
