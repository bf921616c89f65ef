// Edit buttons with a drop-down menu: a press pops the menu up under the
// button, and the press that closes the menu on the same button does not
// open it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "grid/core/inplace_edit.h"
#include "grid/editors/db_edit.h"
#include "tests/grid/core/grid_fixture.h"

namespace {

void Press(TEditButtonControlEh* control) {
  bool autoRepeat = false;
  control->DoDownEvent(false, autoRepeat);
}

// Presses control, closes the menu, presses again at once (ignored) and
// once more after the queue ran (opens).
void CheckMenuCycle(TEditButtonControlEh* control, QMenu& menu) {
  Press(control);
  ASSERT_TRUE(menu.isVisible()) << "the press pops the menu up";
  EXPECT_EQ(menu.pos().y(), control->mapToGlobal(QPoint(0, control->height())).y()) << "under the button";
  menu.hide();
  Press(control);
  EXPECT_FALSE(menu.isVisible()) << "the press that closed the menu does not reopen it";
  menu.hide();
  QApplication::processEvents();
  Press(control);
  EXPECT_TRUE(menu.isVisible()) << "a later press opens it again";
  menu.hide();
  QApplication::processEvents();
}

TEST(ButtonMenu, AnEditButtonMenuIsNotReopenedByThePressThatClosedIt) {
  QWidget form;
  auto* edit = new TCustomDBEditEh(&form);
  QMenu menu;
  menu.addAction("Today");
  TEditButtonEh* button = edit->EditButtons()->Add();
  button->SetVisible(true);
  button->SetDropdownMenu(&menu);
  int downs = 0;
  button->OnDown = [&](QObject*, bool, bool&, bool&) { ++downs; };
  form.resize(200, 30);
  edit->resize(200, 24);
  form.show();
  ASSERT_EQ(edit->ButtonControls().size(), 2u);
  CheckMenuCycle(edit->ButtonControls()[1].button, menu);
  EXPECT_EQ(downs, 2) << "the ignored press reaches no handler";

  button->OnDown = [&](QObject*, bool, bool&, bool& handled) { handled = true; };
  Press(edit->ButtonControls()[1].button);
  EXPECT_FALSE(menu.isVisible()) << "a handled press pops nothing up";
}

class GridButtonMenuTest : public GridFixture {};

TEST_F(GridButtonMenuTest, AColumnButtonMenuInTheGridEditorToo) {
  OpenWithRows(1);
  QMenu menu;
  menu.addAction("Normal");
  grid.LockLayout();
  grid.Columns().Clear();
  TColumnEh* column = grid.Columns().Add();
  column->SetFieldName("name");
  grid.UnlockLayout();
  TEditButtonEh* button = column->EditButtons().Add();
  button->SetVisible(true);
  button->SetDropdownMenu(&menu);
  grid.resize(300, 200);
  grid.show();
  QApplication::setActiveWindow(&grid);
  grid.setFocus();
  grid.ShowEditor();
  auto* editor = qobject_cast<TDBGridInplaceEdit*>(grid.InplaceEditor());
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->ButtonControls().size(), 2u);
  CheckMenuCycle(editor->ButtonControls()[1].button, menu);
}

}  // namespace
