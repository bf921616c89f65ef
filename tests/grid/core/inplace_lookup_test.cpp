// Lookup cells in the grid's editor: the drop-down lookup list, typed
// completion from the lookup data set, Delete, Backspace, paste, the
// special row's short cut, and a size the user gave the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <memory>

#include "grid/core/inplace_edit.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Tests a cell whose shown text comes from a second table while the grid edits the key behind it.
// SetUp opens the lookup table, adds a lookup field over n to the closed main data set, and opens
// the editor on a record with key 2, shown as "Abd". Most checks therefore look at two things
// together: the text in the editor and the key the grid would write. The record's own field
// changes only when the edit ends.
class InplaceLookupTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    endo::test::CreateKindTable(conn, "kinds", "(1, 'Abc'), (2, 'Abd'), (3, 'Bcd')");
    kinds.SetConnection(&conn);
    kinds.SetTableName("kinds");
    kinds.Open();
    // The lookup field is added while q is still closed, and kinds is already open by then, so the
    // text for key 2 can be found as soon as q opens.
    endo::test::AddKindLookup(q, &kinds, "n");
    AddRow(1, "r1", false, 2);
    q.Open();
    grid.SetDataSource(&src);
    endo::test::ShowActive(grid, QSize(400, 240));
    column = endo::test::UseOneColumn(grid, "kind", 100);
    editor = endo::test::OpenEditor(grid);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->EditStyle(), eisLookupListEh);
  }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { endo::test::PressKey(w, key, mods); }
  // Sends text without a key code to the editor, one event for the whole text.
  void Type(const QString& text) {
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &ev);
  }
  // The key waiting in the grid's edit, not the field's value. Null is spelled out, so it cannot
  // be mistaken for an empty text.
  QString Key() const { return grid.EditKeyValue().isNull() ? "null" : grid.EditKeyValue().toString(); }

  TADOTable kinds;
  TColumnEh* column = nullptr;
  TDBGridInplaceEdit* editor = nullptr;
};

TEST_F(InplaceLookupTest, ListOpensWithItsRecordsAndChoosesWithKeys) {
  EXPECT_EQ(editor->text(), "Abd");
  // Seven rows is an upper limit here: the drop-down shrinks to the 3 records there are.
  column->SetDropDownRows(7);
  Key(editor, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->ListVisible());
  TPopupDataListEh* list = editor->DataList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->RowCount(), 3) << "3 lookup records, 7 rows asked";
  EXPECT_EQ(list->KeyValue(), 2);
  Key(editor, Qt::Key_Down);
  EXPECT_EQ(editor->text(), "Bcd") << "the editor shows the list's choice";
  Key(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->text(), "Abd") << "Escape restores the grid's edit text";

  Key(editor, Qt::Key_Return, Qt::ControlModifier);  // Ctrl+Enter opens too
  ASSERT_TRUE(editor->ListVisible());
  // Escape put the choice back to key 2, so Up leads to key 1. Had the earlier Down survived, it
  // would have led to 2.
  Key(editor, Qt::Key_Up);
  Key(editor, Qt::Key_Return);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->text(), "Abc");
  EXPECT_EQ(Key(), "1");
  // Choosing in the list changed only the grid's edit key. This second Enter carries it to n, and
  // the shown name follows from n.
  Key(editor, Qt::Key_Return);  // the grid writes the key
  q.CheckBrowseMode();
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("kind")->AsString(), "Abc");
}

TEST_F(InplaceLookupTest, TypingCompletesFromTheLookupRecords) {
  editor->selectAll();
  struct Step {
    QString typed;
    const char* text;
    const char* selected;
    const char* key;
  } steps[] = {
      {"a", "Abc", "bc", "1"},
      {"b", "Abc", "c", "1"},
      {"d", "Abd", "", "2"},
      {"x", "Abd", "", "2"},  // nothing matches and no not-in-list handler: no change
  };
  // Each step types over the selected tail of the one before: "a" gives "Abc" with "bc" selected,
  // "b" keeps it, and "d" makes "Abd", the first full match for the second record, so the key
  // moves from 1 to 2.
  for (const Step& s : steps) {
    Type(s.typed);
    EXPECT_EQ(editor->text(), s.text) << s.typed.toStdString();
    EXPECT_EQ(editor->selectedText(), s.selected) << s.typed.toStdString();
    EXPECT_EQ(Key(), s.key) << s.typed.toStdString();
    EXPECT_EQ(grid.EditText(), s.text) << s.typed.toStdString();
  }
  // The handler does nothing. That it is set at all is enough to let an unmatched text stand, and
  // the key turns null because no record bears the text "Abdq".
  column->OnNotInList = [](TColumnEh*, const QString&, bool&) {};
  Type("q");
  EXPECT_EQ(editor->text(), "Abdq") << "with a not-in-list handler the typed text stays";
  EXPECT_EQ(Key(), "null");
  EXPECT_EQ(editor->cursorPosition(), 4);
}

TEST_F(InplaceLookupTest, DeleteAndBackspaceInALookupCell) {
  // Backspace without a not-in-list handler only moves the caret, and at
  // the start it stays there.
  editor->setCursorPosition(2);
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "Abd");
  EXPECT_EQ(editor->cursorPosition(), 1);
  editor->setCursorPosition(0);
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "Abd");
  EXPECT_EQ(editor->cursorPosition(), 0);
  // Delete of part of the text deletes nothing.
  editor->setSelection(1, 1);
  Key(editor, Qt::Key_Delete);
  EXPECT_EQ(editor->text(), "Abd");
  // Delete of the whole text empties the key, also without the handler.
  editor->selectAll();
  Key(editor, Qt::Key_Delete);
  EXPECT_EQ(editor->text(), "");
  EXPECT_EQ(Key(), "null");
  EXPECT_EQ(grid.EditText(), "");
  Key(editor, Qt::Key_Return);
  q.CheckBrowseMode();
  // The emptied text has to arrive in the record as a null key.
  EXPECT_TRUE(q.FieldByName("n")->IsNull());

  // With the handler, Backspace deletes the character before the caret and
  // the key follows the text; at the start it deletes nothing.
  column->OnNotInList = [](TColumnEh*, const QString&, bool&) {};
  // Enter ended the last edit, so the cell is opened again.
  Key(&grid, Qt::Key_F2);
  // One character too many on purpose: Backspace at 4 leaves "Bcd", which names a record again,
  // and the key becomes 3.
  editor->setText("Bcdx");
  editor->setCursorPosition(4);
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "Bcd");
  EXPECT_EQ(Key(), "3");
  editor->setCursorPosition(0);
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "Bcd");
  EXPECT_EQ(editor->cursorPosition(), 0);
}

TEST_F(InplaceLookupTest, PasteTakesTheFirstLineMatchedAgainstTheList) {
  struct Case {
    const char* clip;
    const char* text;
    const char* key;
  } cases[] = {{"bc\nAbc", "Bcd", "3"}, {"zz", "Bcd", "3"}, {"ab\r\nq", "Abc", "1"}};
  // "zz" matches nothing and keeps text and key of the case before, so the order matters. "ab"
  // fits both "Abc" and "Abd" and takes the first.
  for (const Case& c : cases) {
    editor->selectAll();
    editor->PasteText(c.clip);
    EXPECT_EQ(editor->text(), c.text) << c.clip;
    EXPECT_EQ(Key(), c.key) << c.clip;
  }
}

TEST_F(InplaceLookupTest, SeveralShownFieldsMeasureTheListAndTheResultFieldNamesTheChoice) {
  column->SetLookupDisplayFields("code;label");
  // With -1 the width is not given but measured from the shown fields, which is what the check
  // below relies on.
  column->SetDropDownWidth(-1);
  editor->DropDown();
  TPopupDataListEh* list = editor->DataList();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->ListFields().size(), 2u);
  EXPECT_EQ(list->ListFieldRef()->FieldName(), "label") << "the result field, wherever it stands";
  const int zero = QFontMetrics(editor->font()).horizontalAdvance('0');
  int columns = 0;
  // Each field needs its display width in digits of the editor's font, plus 4 pixels.
  for (TField* f : list->ListFields()) columns += f->DisplayWidth() * zero + 4;
  EXPECT_GE(list->width(), columns) << "room for every shown field";
  Key(editor, Qt::Key_Down);
  EXPECT_EQ(editor->text(), "Bcd") << "the editor shows the result field, not the first one";
  Key(editor, Qt::Key_Return);
  EXPECT_EQ(Key(), "3");
}

TEST_F(InplaceLookupTest, PasteFromTheContextMenuIsMatchedToo) {
  QGuiApplication::clipboard()->setText("bc\nAbc");
  editor->selectAll();
  // The caller owns the menu that is returned, hence the unique_ptr. It is never shown; its action
  // is found by object name, which does not depend on the caption, and triggered directly.
  std::unique_ptr<QMenu> menu(editor->CreateContextMenu());
  QAction* paste = nullptr;
  for (QAction* a : menu->actions())
    if (a->objectName() == "edit-paste") paste = a;
  ASSERT_NE(paste, nullptr);
  paste->trigger();
  EXPECT_EQ(editor->text(), "Bcd");
  EXPECT_EQ(Key(), "3");
}

TEST_F(InplaceLookupTest, SpecialRowShortCutAndKeptSize) {
  TSpecRowEh& spec = column->DropDownSpecRow();
  spec.SetCellsText("(none)");
  spec.SetValue(-1);
  spec.SetVisible(true);
  // No short cut was set on the special row here, so Alt+Delete is the one it starts with. It puts
  // the row's text in the editor and its value in the key with the list closed.
  Key(editor, Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(editor->text(), "(none)");
  EXPECT_EQ(Key(), "-1");
  EXPECT_EQ(editor->selectedText(), "(none)");

  column->SetDropDownSizing(true);
  editor->DropDown();
  TPopupDataListEh* list = editor->DataList();
  ASSERT_TRUE(list->isVisible());
  EXPECT_TRUE(list->SizeGrip()->isVisible());
  EXPECT_TRUE(list->SpecRow().Visible()) << "the column's special row goes with the list";
  // Border and special row come on top of two record rows. Only the record rows count, so the
  // column must end up with 2.
  list->resize(list->width() + 40, list->BorderHeight() + list->SpecRowHeight() + 2 * list->TextHeight());
  QApplication::processEvents();
  const int width = list->width();
  Key(editor, Qt::Key_Escape);
  EXPECT_EQ(column->DropDownRows(), 2) << "a size the user gave is kept after Escape";
  EXPECT_EQ(column->DropDownWidth(), width);
}

TEST_F(InplaceLookupTest, CtrlEnterInAnEllipsisCellPressesTheButton) {
  int clicks = 0;
  grid.OnEditButtonClick = [&](QObject*) { ++clicks; };
  grid.LockLayout();
  column->SetFieldName("name");
  column->SetButtonStyle(cbsEllipsis);
  grid.UnlockLayout();
  Key(&grid, Qt::Key_F2);
  ASSERT_EQ(editor->EditStyle(), eisEllipsisEh);
  const QString before = editor->text();
  // In a lookup cell the same keys open the list; here there is none, so they press the button
  // once, and neither the text nor the open editor changes.
  Key(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(editor->text(), before);
  EXPECT_TRUE(grid.InplaceEditorVisible()) << "the key does not leave the cell";
}

}  // namespace
