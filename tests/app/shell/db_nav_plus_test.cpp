// The captioned navigator: its delete asks before it deletes, its buttons
// act only where the data set can, and what the data set refuses is told
// in the user's words.
#include "app/shell/db_nav_plus.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>

#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/db/fields.h"
#include "tests/app/support/nav_buttons_test.h"

namespace {

// Rows (two unless told) in a fresh database, shown through a navigator.
struct NavOnTable {
  explicit NavOnTable(int rows = 2) {
    endo::db::CreateDatabaseFile(dir.filePath("t.db"));
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("t.db"));
    conn.Open();
    conn.Execute("create table t (id integer primary key, name text)");
    for (int i = 1; i <= rows; ++i) conn.Execute(QStringLiteral("insert into t (id, name) values (%1, 'r%1')").arg(i));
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

struct StateCase {
  const char* name;
  int rows;
  std::function<void(NavOnTable&)> reach;  // brings the data set into the state
  const char* enabled;
};

// States of the data set and the buttons (letters of EnabledNavButtons) the
// host's navigator enables in them: no move past an end, nothing on a record where there is none, post
// and cancel only while editing, nothing more on a data set that cannot be
// modified.
std::vector<StateCase> StateCases() {
  return {
      {"closed", 2, [](NavOnTable& t) { t.q.Close(); }, ""},
      {"no data source", 2, [](NavOnTable& t) { t.nav.SetDataSource(nullptr); }, ""},
      {"data source disabled", 2, [](NavOnTable& t) { t.src.SetEnabled(false); }, ""},
      {"empty", 0, [](NavOnTable&) {}, "IR"},
      {"filtered to nothing", 2,
       [](NavOnTable& t) {
         t.q.SetFilter("id=99");
         t.q.SetFiltered(true);
       },
       "IR"},
      {"its last record deleted", 1, [](NavOnTable& t) { t.q.Delete(); }, "IR"},
      {"one record", 1, [](NavOnTable&) {}, "IDER"},
      {"at the first of three", 3, [](NavOnTable&) {}, "NLIDER"},
      {"back at the first", 3,
       [](NavOnTable& t) {
         t.q.Next();
         t.q.Prior();
       },
       "NLIDER"},
      {"in the middle", 3, [](NavOnTable& t) { t.q.Next(); }, "FPNLIDER"},
      {"at the last", 3, [](NavOnTable& t) { t.q.Last(); }, "FPIDER"},
      {"editing the first", 3, [](NavOnTable& t) { t.q.Edit(); }, "NLDSC"},
      {"editing the last", 3,
       [](NavOnTable& t) {
         t.q.Last();
         t.q.Edit();
       },
       "FPDSC"},
      {"inserting into an empty set", 0, [](NavOnTable& t) { t.q.Insert(); }, "DSC"},
      {"inserting before the second", 3,
       [](NavOnTable& t) {
         t.q.Next();
         t.q.Insert();
       },
       "FPNLDSC"},
      {"posted", 3,
       [](NavOnTable& t) {
         t.q.Edit();
         t.q.FieldByName("name")->SetAsString("x");
         t.q.Post();
       },
       "NLIDER"},
      {"cancelled", 3,
       [](NavOnTable& t) {
         t.q.Last();
         t.q.Insert();
         t.q.Cancel();
       },
       "FPIDER"},
      {"read-only", 2,
       [](NavOnTable& t) {
         t.q.Close();
         t.q.SQL()->SetText("select count(*) as n from t");
         t.q.Open();
       },
       "R"},
  };
}

TEST(DBNavPlusButtons, FollowTheDataSetsStateAndPosition) {
  for (const StateCase& c : StateCases()) {
    SCOPED_TRACE(c.name);
    NavOnTable t(c.rows);
    c.reach(t);
    EXPECT_EQ(endo::test::EnabledNavButtons(t.nav), std::string(c.enabled));
  }
}

// A click on any enabled button, in every state, tells the user nothing in
// English (the delete question answered Yes).
TEST(DBNavPlusButtons, NoEnabledButtonLeadsToEnglish) {
  static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  for (const StateCase& c : StateCases()) {
    for (int i = 0; i < TDBNavPlus::kButtonCount; ++i) {
      const auto which = static_cast<TDBNavPlus::TNavigateBtn>(i);
      NavOnTable t(c.rows);
      c.reach(t);
      if (!t.nav.Button(which)->isEnabled()) continue;
      SCOPED_TRACE(std::string(c.name) + ", button " + std::to_string(i));
      endo::ScopedMessageHandler messages(mrYes);
      t.nav.Button(which)->click();
      for (const QString& text : messages.Texts()) EXPECT_FALSE(text.contains(latin)) << text.toStdString();
    }
  }
}

// What the buttons' state did not foresee (a call of the program's own, a
// record another window deleted) is refused by the data set: told as the
// failed step in the user's words.
TEST(DBNavPlusButtons, RefusalsOfTheDataSetAreToldInTheUsersWords) {
  struct Case {
    const char* name;
    int rows;
    bool recordWords;
    std::function<void(NavOnTable&)> reach;
    TDBNavPlus::TNavigateBtn button;
    const char* message;
  } const cases[] = {
      {"delete on an empty set", 0, false, [](NavOnTable&) {}, TDBNavPlus::nbDelete, "操作失败：没有记录"},
      {"named delete on an empty set", 0, true, [](NavOnTable&) {}, TDBNavPlus::nbDelete, "删除用户失败：没有记录"},
      {"delete of a record deleted elsewhere", 2, false,
       [](NavOnTable& t) { t.conn.Execute("delete from t where id=1"); }, TDBNavPlus::nbDelete,
       "操作失败：记录已被删除或修改"},
      {"post without a required value", 2, true,
       [](NavOnTable& t) {
         t.q.FieldByName("name")->SetRequired(true);
         t.q.Insert();
       },
       TDBNavPlus::nbPost, "保存用户失败：有必须填写的项目没有填写"},
      {"edit of a read-only data set", 2, false,
       [](NavOnTable& t) {
         t.q.Close();
         t.q.SQL()->SetText("select count(*) as n from t");
         t.q.Open();
       },
       TDBNavPlus::nbEdit, "操作失败：这些数据不能修改"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavOnTable t(c.rows);
    if (c.recordWords) t.nav.SetRecordWords(QStringLiteral("用户"), QStringLiteral("表 username"));
    c.reach(t);
    endo::ScopedMessageHandler messages(mrYes);
    t.nav.BtnClick(c.button);
    ASSERT_FALSE(messages.Messages().empty());
    const endo::MessageRequest& told = messages.Messages().back();
    EXPECT_EQ(told.text, QString::fromUtf8(c.message));
    EXPECT_EQ(told.type, mtError);
  }
}

// A button withheld from the user stays off whatever the data set does; a
// click asked for all the same changes nothing and tells why, without the
// question before a delete; given back, the button follows the data set
// again.
TEST(DBNavPlusButtons, AWithheldButtonStaysOffAndItsClickIsToldWhy) {
  NavOnTable t(3);
  t.nav.SetRecordWords(QStringLiteral("检查记录"));
  const QString noRight = QStringLiteral("当前用户没有“删除患者”的权限");
  t.nav.Withhold(TDBNavPlus::nbDelete, noRight);
  EXPECT_EQ(endo::test::EnabledNavButtons(t.nav), "NLIER");
  t.q.Next();
  EXPECT_EQ(endo::test::EnabledNavButtons(t.nav), "FPNLIER");
  t.q.Edit();
  t.q.Cancel();
  EXPECT_EQ(endo::test::EnabledNavButtons(t.nav), "FPNLIER");
  endo::ScopedMessageHandler messages(mrYes);
  t.nav.BtnClick(TDBNavPlus::nbDelete);
  EXPECT_EQ(messages.Texts(), QStringList({QStringLiteral("删除检查记录失败：") + noRight}));
  EXPECT_EQ(t.Rows(), 3);
  t.nav.Withhold(TDBNavPlus::nbDelete, QString());
  EXPECT_EQ(endo::test::EnabledNavButtons(t.nav), "FPNLIDER");
}

}  // namespace
