// Keys of the grid's editor over a pick-list cell: Ctrl+F, typing with
// AutoDropDown, Ctrl+Home and Ctrl+End in the open list, the main button's
// open-release-click, and a list size the user gave kept after Escape.
#include <gtest/gtest.h>

#include <QApplication>

#include "grid/core/inplace_edit.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Drives an open pick-list cell with keys and mouse events and compares the editor's text, the
// list's current row and the column's settings. SetUp leaves the editor open on the first record
// with four entries and the list still closed, so each test starts by acting on the editor or its
// button. Options such as AutoDropDown are off at first and are switched on within the test that
// needs them.
class InplaceKeysTest : public GridFixture {
 protected:
  // The entries go in before the editor opens, since they give it the style checked at the end. A
  // fatal failure here makes the test framework skip the test body, so the tests use the editor
  // without checking it again.
  void SetUp() override {
    GridFixture::SetUp();
    OpenWithRows(2);
    endo::test::ShowActive(grid, QSize(400, 240));
    column = endo::test::UseOneColumn(grid, "name", 80);
    column->PickList() = QStringList{"alpha", "beta", "gamma", "delta"};
    q.First();
    editor = endo::test::OpenEditor(grid);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->EditStyle(), eisPickListEh);
  }
  // A key that should type something needs its text as well; without it the press acts as a
  // command only.
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    endo::test::PressKey(w, key, mods, text);
  }

  TColumnEh* column = nullptr;
  TDBGridInplaceEdit* editor = nullptr;
};

TEST_F(InplaceKeysTest, CtrlFStartsTheGridsIncrementalSearch) {
  Key(editor, Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(grid.IncSearchActive()) << "not without dghIncSearch";
  // The option is added to those already set, so the same Ctrl+F that did nothing before is the
  // only thing under test.
  grid.SetOptionsEh(grid.OptionsEh() | dghIncSearch);
  Key(&grid, Qt::Key_F2);
  Key(editor, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(grid.IncSearchActive());
  EXPECT_EQ(grid.IncSearchText(), "");
}

TEST_F(InplaceKeysTest, AutoDropDownOpensOnTypingAndCtrlEndChoosesTheLast) {
  editor->selectAll();
  Key(editor, Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_FALSE(editor->ListVisible()) << "not without AutoDropDown";
  column->SetAutoDropDown(true);
  // With everything selected, "g" replaces the old text and completes to "gamma"; typed behind it,
  // it would match no entry.
  editor->selectAll();
  Key(editor, Qt::Key_G, Qt::NoModifier, "g");
  ASSERT_TRUE(editor->ListVisible());
  EXPECT_EQ(editor->text(), "gamma");
  EXPECT_EQ(editor->PickListBox()->currentRow(), 2) << "the completed entry is selected in the list";
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int row;
    const char* text;
  } steps[] = {
      {Qt::Key_End, Qt::ControlModifier, 3, "delta"},
      {Qt::Key_Home, Qt::ControlModifier, 0, "alpha"},
      {Qt::Key_Down, Qt::NoModifier, 1, "beta"},
  };
  // The rows carry over from step to step: End goes to 3, Home to 0, and Down from there to 1.
  for (const Step& s : steps) {
    Key(editor, s.key, s.mods);
    EXPECT_EQ(editor->PickListBox()->currentRow(), s.row) << s.text;
    EXPECT_EQ(editor->text(), s.text) << "the editor follows the list";
  }
  Key(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->text(), grid.EditText()) << "Escape restores the grid's edit text";
}

TEST_F(InplaceKeysTest, MainButtonOpensReleaseKeepsItOpenNextClickCloses) {
  TEditButtonControlEh* button = editor->ButtonControls()[0].button;
  const QString before = editor->text();
  const int x = button->width() / 2, y = button->height() / 2;
  button->MouseDown(Qt::LeftButton, x, y);
  ASSERT_TRUE(editor->ListVisible());
  // The list opens on the press, so its own release must not count as the click that closes it.
  button->MouseUp(Qt::LeftButton, x, y);
  EXPECT_TRUE(editor->ListVisible()) << "the release that follows the opening press keeps it open";
  button->MouseDown(Qt::LeftButton, x, y);
  button->MouseUp(Qt::LeftButton, x, y);
  EXPECT_FALSE(editor->ListVisible()) << "the next click closes it";
  EXPECT_EQ(editor->text(), before) << "without choosing";
}

TEST_F(InplaceKeysTest, PressingTheButtonAndDraggingIntoTheListChoosesThere) {
  TEditButtonControlEh* button = editor->ButtonControls()[0].button;
  // Sends to the button even when the point lies over the list, as a pressed widget keeps
  // receiving the mouse until the release. The local position is worked out from the global one so
  // that both name the same spot.
  auto send = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
    const QPoint local = button->mapFromGlobal(global);
    QMouseEvent ev(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(button, &ev);
  };
  const QPoint onButton = button->mapToGlobal(button->rect().center());
  send(QEvent::MouseButtonPress, onButton, Qt::LeftButton);
  ASSERT_TRUE(editor->ListVisible());
  TPopupListbox* list = editor->PickListBox();
  // Pending events are handled first, so that the row's rectangle is taken from a list already
  // laid out.
  QApplication::processEvents();
  const QPoint onGamma = list->viewport()->mapToGlobal(list->visualItemRect(list->item(2)).center());
  send(QEvent::MouseMove, onGamma, Qt::LeftButton);
  EXPECT_EQ(list->currentRow(), 2) << "dragging over a row selects it";
  send(QEvent::MouseButtonRelease, onGamma, Qt::NoButton);
  EXPECT_FALSE(editor->ListVisible()) << "releasing over the list closes it";
  EXPECT_EQ(editor->text(), "gamma") << "accepting the row";
}

TEST_F(InplaceKeysTest, ASizeTheUserGaveIsKeptAfterEscape) {
  column->SetDropDownSizing(true);
  editor->DropDown();
  TPopupListbox* list = editor->PickListBox();
  ASSERT_TRUE(list->isVisible());
  EXPECT_TRUE(list->SizeGrip()->isVisible());
  const int itemHeight = list->ItemHeight();
  // Three rows' height for four entries, so the kept row count of 3 can only come from this size.
  // The events must run before Escape for the resize to be noticed.
  list->resize(list->width() + 30, 3 * itemHeight);
  QApplication::processEvents();
  Key(editor, Qt::Key_Escape);
  EXPECT_EQ(column->DropDownRows(), 3);
  EXPECT_EQ(column->DropDownWidth(), list->width());
  column->SetDropDownSizing(false);
  editor->DropDown();
  EXPECT_FALSE(list->SizeGrip()->isVisible());
  editor->CloseUp(false);
}

}  // namespace
