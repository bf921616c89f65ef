// Yes/No columns hold Jet's values: whatever true value a statement writes
// is stored as -1, so `= True` finds every true row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/platform/db/db_fixture.h"

namespace {

class YesNoStorageTest : public DbFixture {};

TEST_F(YesNoStorageTest, TrueValuesWrittenByStatementsAreStoredAsMinusOne) {
  conn.Execute("create table flags (id Integer, f Bit, g YesNo)");
  struct Case {
    const char* insert;
    QVariant f;  // stored value of f
  } cases[] = {
      {"insert into flags values (1, 1, 0)", -1},
      {"insert into flags values (2, 5, 0)", -1},
      {"insert into flags values (3, -1, 0)", -1},
      {"insert into flags values (4, 0, 0)", 0},
      {"insert into flags (id, g) values (5, 0)", QVariant()},
  };
  for (const Case& c : cases) conn.Execute(c.insert);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const QVariant v = Scalar(QStringLiteral("select f + 0 from flags where id = %1").arg(i + 1));
    EXPECT_EQ(v.isNull(), cases[i].f.isNull()) << cases[i].insert;
    if (!cases[i].f.isNull()) {
      EXPECT_EQ(v.toInt(), cases[i].f.toInt()) << cases[i].insert;
    }
  }
  EXPECT_EQ(Scalar("select count(*) from flags where f = True").toInt(), 3);
  conn.Execute("update flags set f = 1, g = 7 where id = 4");
  EXPECT_EQ(Scalar("select count(*) from flags where f = True and g = -1").toInt(), 1);
}

TEST_F(YesNoStorageTest, ColumnsAddedLaterAndRightsGrantedWithOneFindTheUser) {
  // The program's own upgrade of the user table writes 1 into new Bit columns.
  conn.Execute("create table users (name Text(10))");
  conn.Execute("insert into users values ('admin')");
  conn.Execute("Alter Table users Add other1 Bit Null, other2 Bit Null");
  conn.Execute("Update users set other1=1, other2=1");
  EXPECT_EQ(Scalar("select count(*) from users where other1=True and other2=-1").toInt(), 1);
}

TEST_F(YesNoStorageTest, OpeningADatabaseWrittenWithoutTheRuleMendsItsRows) {
  conn.Execute("create table old (id Integer, f Bit)");
  conn.Execute("insert into old values (1, 0)");
  // A row stored as 1 behind the rule's back, as an older program left it.
  sqlite3* db = conn.Handle();
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER endo_yesno_old_insert; DROP TRIGGER endo_yesno_old_update;"
                         "INSERT INTO old VALUES (2, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  conn.Close();
  conn.Open();
  EXPECT_EQ(Scalar("select count(*) from old where f = True").toInt(), 1);
  EXPECT_EQ(Scalar("select id from old where f = True").toInt(), 2);
}

}  // namespace
