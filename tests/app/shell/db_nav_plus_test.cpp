// The captioned navigator's delete: it asks before it deletes.
#include "app/shell/db_nav_plus.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QToolButton>

#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/db/fields.h"

namespace {

// Two rows in a fresh database, shown through a navigator.
struct NavOnTable {
  NavOnTable() {
    endo::db::CreateDatabaseFile(dir.filePath("t.db"));
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("t.db"));
    conn.Open();
    conn.Execute("create table t (id integer primary key, name text)");
    conn.Execute("insert into t (id, name) values (1, 'a')");
    conn.Execute("insert into t (id, name) values (2, 'b')");
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    q.Open();
    src.SetDataSet(&q);
    nav.SetDataSource(&src);
  }
  int Rows() {
    TADOQuery count;
    count.SetConnection(&conn);
    count.SQL()->SetText("select count(*) from t");
    count.Open();
    return count.Fields().front()->AsInteger();
  }
  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q;
  TDataSource src;
  TDBNavPlus nav;
};

TEST(DBNavPlusDelete, AsksAndOnlyYesDeletes) {
  struct Case {
    const char* name;
    bool confirm;
    int answer;
    int questions;
    int rowsLeft;
  } const cases[] = {
      {"no", true, mrNo, 1, 2},
      {"box closed", true, mrCancel, 1, 2},
      {"yes", true, mrYes, 1, 1},
      {"not asking", false, mrNo, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavOnTable t;
    EXPECT_TRUE(t.nav.ConfirmDelete());
    t.nav.SetConfirmDelete(c.confirm);
    endo::ScopedMessageHandler messages(c.answer);
    t.nav.Button(TDBNavPlus::nbDelete)->click();
    ASSERT_EQ(int(messages.Messages().size()), c.questions);
    if (c.questions) {
      const endo::MessageRequest& asked = messages.Messages().front();
      EXPECT_EQ(asked.text, QStringLiteral("确定删除当前记录吗？"));
      EXPECT_EQ(asked.buttons, TMsgDlgButtons(mbYes | mbNo));
      EXPECT_EQ(asked.defaultButton, unsigned(mbNo));
    }
    EXPECT_EQ(t.Rows(), c.rowsLeft);
    EXPECT_EQ(t.q.RecordCount(), c.rowsLeft);
  }
}

}  // namespace
