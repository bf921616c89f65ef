// How a data-aware edit looks: a flat edit's border shows while it is
// focused or under the mouse (or always), its buttons go hot with it, and
// an unfocused edit shows its text in the field's alignment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "grid/editors/db_edit.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

namespace {

// Each step's corner pixel is compared with one taken while the border is hidden, so the test
// needs no fixed border colour; the main button's hot state must change along with the border.
TEST(DBEditLook, AFlatBorderShowsWhileFocusedHoveredOrAlways) {
  QWidget form;
  auto* edit = new TCustomDBEditEh(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 40);
  edit->EditButton()->SetVisible(true);
  edit->SetFlat(true);
  form.show();
  QApplication::setActiveWindow(&form);
  other->setFocus();
  // The baseline pixel is only valid while the edit is unfocused, so the test stops here if the
  // focus has not moved to the other field.
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
  const QPoint corner(0, 0);
  const QColor hidden = edit->grab().toImage().pixel(corner);
  EXPECT_FALSE(edit->BorderShown());
  EXPECT_FALSE(edit->ButtonControls()[0].button->Hot());

  // The steps build on each other: "left" undoes "focused" and "mouse gone" undoes "mouse over".
  // "always" stands last because no later step turns it off again.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool shown;
  } steps[] = {
      {"focused", [&] { edit->setFocus(); }, true},
      {"left", [&] { other->setFocus(); }, false},
      {"mouse over",
       [&] {
         // The event is sent straight to the edit, so the real pointer's place does not matter.
         // The focus is still on the other field, so hovering alone must show the border.
         QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
         QApplication::sendEvent(edit, &enter);
       },
       true},
      {"mouse gone",
       [&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(edit, &leave);
       },
       false},
      {"always", [&] { edit->SetAlwaysShowBorder(true); }, true},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->BorderShown() == s.shown; }, 2000)) << s.name;
    EXPECT_EQ(edit->ButtonControls()[0].button->Hot(), s.shown) << s.name;
    const QColor now = edit->grab().toImage().pixel(corner);
    EXPECT_EQ(now != hidden, s.shown) << s.name << ": the corner pixel";
  }
}

TEST(DBEditLook, UnfocusedTextFollowsTheFieldsAlignment) {
  QTemporaryDir dir;
  endo::db::CreateDatabaseFile(dir.filePath("t.db"));
  TADOConnection conn;
  conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("t.db"));
  conn.Open();
  conn.Execute("create table t (id integer primary key, n integer, s text(10))");
  conn.Execute("insert into t values (1, 42, 'x')");
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select * from t");
  q.Open();
  TDataSource src;
  src.SetDataSet(&q);

  QWidget form;
  auto* edit = new TCustomDBEditEh(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 40);
  edit->SetDataSource(&src);
  edit->SetDataField("n");
  form.show();
  QApplication::setActiveWindow(&form);
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
  // Alignment() is the edit's own setting, here taken from the number field; alignment() is what
  // the Qt line edit currently applies, and that one changes with the focus.
  EXPECT_EQ(edit->Alignment(), taRightJustify) << "a number field's alignment";
  EXPECT_TRUE(edit->alignment() & Qt::AlignRight);
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
  EXPECT_TRUE(edit->alignment() & Qt::AlignLeft) << "edited from the left";
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
  edit->SetAlignment(taCenter);
  EXPECT_TRUE(edit->AlignmentStored());
  EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter);
  // Field "s" holds text where "n" held a number, so an alignment still taken from the field could
  // change here; the stored taCenter must win.
  edit->SetDataField("s");
  EXPECT_EQ(edit->Alignment(), taCenter) << "a set alignment stays";
}

}  // namespace
