// The grid's in-place editor: its style per column, its buttons, the pick
// list that drops down under it (placement, type search, choosing with the
// keys and the main button) and the helpers of the grid editors.
#include "grid/core/inplace_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Checks the cell editor from the bottom up: first the free functions that place a drop-down and
// match text, then the pick list by itself, then whole sessions in a shown grid. A session opens
// the rows, shows the grid, sets up a column and only then opens the editor, because the editor
// takes its style from that column. Keys are sent to the editor, which also steers the list while
// it is open. In a pick-list cell the first Enter settles the list and the next one ends the
// cell's edit.
TEST(DropDownPlacement, OpensBelowAboveAndStaysInsideTheWorkArea) {
  const QRect work(0, 0, 800, 600);
  struct Case {
    const char* name;
    QRect work;
    QRect editor;
    // The size asked for. The size field below is what the placement grants: 200 high asked for in
    // a gap of 150 comes back as 150.
    QSize list;
    QPoint pos;
    QSize size;
    // The horizontal side turns to gsLeftEh when the list has to shift left: 120 wide at 760 would
    // end at 880, so it starts at 800 - 120 = 680. Shifting right, from -50 to 0, leaves it at
    // gsRightEh.
    TGripSideEh vertical, horizontal;
  } cases[] = {
      {"room below", work, {100, 100, 80, 20}, {80, 100}, {100, 120}, {80, 100}, gsBottomEh, gsRightEh},
      {"above when it fits there", work, {100, 550, 80, 20}, {80, 100}, {100, 450}, {80, 100}, gsTopEh, gsRightEh},
      {"150 above, 100 below: above, cut to 150",
       {0, 0, 800, 270},
       {100, 150, 80, 20},
       {80, 200},
       {100, 0},
       {80, 150},
       gsTopEh,
       gsRightEh},
      {"cut below", work, {100, 250, 80, 20}, {80, 400}, {100, 270}, {80, 330}, gsBottomEh, gsRightEh},
      {"past the right edge", work, {760, 100, 80, 20}, {120, 50}, {680, 120}, {120, 50}, gsBottomEh, gsLeftEh},
      {"left of the screen", work, {-50, 100, 80, 20}, {80, 50}, {0, 120}, {80, 50}, gsBottomEh, gsRightEh},
      {"wider than the area", work, {10, 100, 80, 20}, {900, 50}, {0, 120}, {800, 50}, gsBottomEh, gsLeftEh},
      {"no room at all keeps a row", work, {100, 0, 80, 600}, {80, 100}, {100, 589}, {80, 11}, gsBottomEh, gsRightEh},
  };
  for (const Case& c : cases) {
    // The 11 is the least height. An editor that fills the area from 0 to 600 leaves no room on
    // either side, so the list gets 11 and starts at 600 - 11 = 589, over the editor.
    const TDropDownPlacementEh p = PlaceDropDownList(c.editor, c.list, c.work, 11);
    EXPECT_EQ(p.pos, c.pos) << c.name;
    EXPECT_EQ(p.size, c.size) << c.name;
    EXPECT_EQ(p.verticalSide, c.vertical) << c.name;
    EXPECT_EQ(p.horizontalSide, c.horizontal) << c.name;
    EXPECT_TRUE(c.work.contains(QRect(p.pos, p.size))) << c.name;
  }
  // Any work area, also one that does not start at 0.
  const QRect shifted(1920, 40, 1280, 984);
  // The editor starts 20 pixels left of this area, so the list cannot simply take over the
  // editor's left edge.
  const TDropDownPlacementEh p = PlaceDropDownList(QRect(1900, 30, 60, 20), QSize(100, 200), shifted, 11);
  EXPECT_TRUE(shifted.contains(QRect(p.pos, p.size)));
}

TEST(GridEditorHelpers, FindStringIndexWholeOrPartialIgnoringCase) {
  const QStringList items = {"男", "女", "Apple", "apricot", "APRIL"};
  struct Case {
    const char* text;
    int options, expected;
  } cases[] = {{"女", loCaseInsensitive, 1}, {"apple", loCaseInsensitive, 2}, {"apr", loCaseInsensitive, -1},
               {"apr", loPartialKey, 3},     {"APRI", loPartialKey, 3},       {"b", loPartialKey, -1},
               {"", loPartialKey, 0},        {"Apples", loPartialKey, -1}};
  // loPartialKey ignores case as well, and the first hit in list order wins: "APRI" finds
  // "apricot" at 3 although "APRIL" stands at 4. An empty text begins every entry and gives 0;
  // "Apples" is longer than "Apple" and gives -1.
  for (const Case& c : cases) EXPECT_EQ(FindStringIndex(items, c.text, c.options), c.expected) << c.text;
  // A QRect built from two points includes both corners, so column 2 is still inside and column 3
  // is the first one outside.
  EXPECT_TRUE(PointInGridRect(2, 3, QRect(QPoint(1, 3), QPoint(2, 5))));
  EXPECT_FALSE(PointInGridRect(3, 3, QRect(QPoint(1, 3), QPoint(2, 5))));
  EXPECT_TRUE(AllFieldsModifiable({}));
}

TEST(PopupListbox, TypedTextSearchesWithinTwoSeconds) {
  TPopupListbox list(nullptr);
  list.addItems({"abc", "abd", "bcd", "xyz"});
  struct Step {
    QChar c;
    qint64 at;
    const char* search;
    int row;
  } steps[] = {
      {'a', 0, "a", 0},         {'b', 500, "ab", 0},
      {'d', 1000, "abd", 1},    {'b', 3001, "b", 2},  // a pause of more than 2000 ms starts again
      {'q', 3500, "bq", 2},                           // nothing begins with it: the row stays
      {QChar(27), 3600, "", 2},
  };
  for (const Step& s : steps) {
    // The time is passed in, so the test needs no waiting: 3001 comes 2001 ms after 1000 and
    // starts a new text. QChar(27) empties the text but leaves the row where it was.
    list.TypeChar(s.c, s.at);
    EXPECT_EQ(list.SearchText, s.search) << s.at;
    EXPECT_EQ(list.currentRow(), s.row) << s.at;
  }
  QFont empty = list.font();
  empty.setPixelSize(1);
  list.clear();
  list.setFont(empty);
  // With no entry left to measure and a font of one pixel, the height still has a floor of 1.
  EXPECT_GE(list.ItemHeight(), 1);
}

class InplaceEditTest : public GridFixture {
 protected:
  void Show() { endo::test::ShowActive(grid, QSize(400, 240)); }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { endo::test::PressKey(w, key, mods); }
  // Needs open rows and a shown grid. The pick and key lists are filled before the editor opens,
  // so that it finds them when it chooses its style; without keys the column's key list is left
  // alone.
  TDBGridInplaceEdit* OpenEditorOn(const QString& field, const QStringList& pick, const QStringList& keys = {}) {
    TColumnEh* c = endo::test::UseOneColumn(grid, field, 80);
    c->PickList() = pick;
    if (!keys.isEmpty()) c->KeyList() = keys;
    q.First();
    return endo::test::OpenEditor(grid);
  }
};

TEST_F(InplaceEditTest, PickListChoosesWithKeysAndTheMainButton) {
  OpenWithRows(2);
  Show();
  TDBGridInplaceEdit* editor = OpenEditorOn("name", {"男", "女"});
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(grid.InplaceEditorVisible());
  EXPECT_EQ(editor->EditStyle(), eisPickListEh);
  ASSERT_FALSE(editor->ButtonControls().empty());
  EXPECT_TRUE(editor->ButtonControls()[0].button->isVisibleTo(editor));
  EXPECT_GT(editor->ButtonWidth(), 0);

  // Alt+Down opens; Down and Enter choose the second entry.
  Key(editor, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->ListVisible());
  ASSERT_EQ(editor->PickListBox()->count(), 2);
  EXPECT_EQ(editor->PickListBox()->currentRow(), -1) << "r1 is not in the list";
  // The list opened with no current row, so the first Down goes from -1 to 0 and the second to 1.
  Key(editor, Qt::Key_Down);
  Key(editor, Qt::Key_Down);
  Key(editor, Qt::Key_Return);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_FALSE(editor->PickListBox()->isVisible());
  EXPECT_EQ(editor->text(), "女");
  EXPECT_TRUE(grid.InplaceEditorVisible()) << "Enter closed only the list";
  // The open list took the Enter before this one. This one ends the cell's edit, and the field is
  // read only after CheckBrowseMode.
  Key(editor, Qt::Key_Return);
  q.CheckBrowseMode();
  EXPECT_EQ(q.FieldByName("name")->AsString(), "女");

  // Open with the button, Escape: nothing changes.
  Key(&grid, Qt::Key_F2);
  TEditButtonControlEh* button = editor->ButtonControls()[0].button;
  bool autoRepeat = false;
  button->DoDownEvent(true, autoRepeat);
  ASSERT_TRUE(editor->ListVisible());
  // The cell now holds the second entry, so the list opens on row 1. The Up that follows moves the
  // choice away, which gives Escape something to undo.
  EXPECT_EQ(editor->PickListBox()->currentRow(), 1);
  Key(editor, Qt::Key_Up);
  Key(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->text(), "女");
}

TEST_F(InplaceEditTest, KeyListShowsOnlyEntriesWithAKeyAndWritesTheShownText) {
  OpenWithRows(1);
  Show();
  TDBGridInplaceEdit* editor = OpenEditorOn("name", {"one", "two", "three"}, {"1", "2"});
  ASSERT_NE(editor, nullptr);
  editor->DropDown();
  ASSERT_TRUE(editor->ListVisible());
  // The third entry has no key beside it and is left out, so the last row is 1 and four PageDowns
  // stop there.
  EXPECT_EQ(editor->PickListBox()->count(), 2);
  for (int i = 0; i < 4; ++i) Key(editor, Qt::Key_PageDown);
  EXPECT_EQ(editor->PickListBox()->currentRow(), 1) << "never past the shown entries";
  editor->CloseUp(true);
  EXPECT_EQ(editor->text(), "two");
}

TEST_F(InplaceEditTest, StylesFollowTheColumn) {
  OpenWithRows(1);
  Show();
  struct Case {
    const char* field;
    TColumnButtonStyleEh button;
    bool pick;
    TInplaceEditorStyleEh style;
  } cases[] = {
      {"name", cbsAuto, false, eisPlainEh},       {"name", cbsAuto, true, eisPickListEh},
      {"name", cbsEllipsis, true, eisEllipsisEh}, {"n", cbsUpDown, false, eisSpinEh},
      {"name", cbsDropDown, false, eisButtonEh},  {"name", cbsNone, true, eisPlainEh},
  };
  // An explicit button style beats the pick list: cbsEllipsis and cbsNone keep their own style
  // although entries are present. Only under cbsAuto do the entries decide between eisPlainEh and
  // eisPickListEh.
  for (const Case& c : cases) {
    grid.LockLayout();
    grid.Columns().Clear();
    TColumnEh* col = grid.Columns().Add();
    col->SetFieldName(c.field);
    col->SetButtonStyle(c.button);
    if (c.pick) col->PickList() = QStringList{"男", "女"};
    grid.UnlockLayout();
    EXPECT_EQ(InplaceEditorStyleOf(col), c.style) << c.field << " " << c.button;
  }
}

}  // namespace

namespace {

TEST_F(InplaceEditTest, CalendarCellKeepsTheTimeOfDayAndSpinSteps) {
  conn.Execute("alter table t add column seen datetime");
  AddRow(1, "r1", false, 10);
  conn.Execute("update t set seen = #2024-05-06 10:30:00# where id = 1");
  q.Open();
  grid.SetDataSource(&src);
  Show();
  TDBGridInplaceEdit* editor = OpenEditorOn("seen", {});
  ASSERT_NE(editor, nullptr);
  // No button style was set, so the calendar follows from the datetime field itself.
  ASSERT_EQ(editor->EditStyle(), eisCalendarEh);
  editor->DropDown();
  ASSERT_TRUE(editor->ListVisible());
  EXPECT_EQ(editor->Calendar()->selectedDate(), QDate(2024, 5, 6));
  editor->Calendar()->setSelectedDate(QDate(2024, 5, 7));
  Key(editor, Qt::Key_Return);
  EXPECT_FALSE(editor->ListVisible());
  // The calendar picks only a day. The 10:30 has to come from the value the cell held before.
  EXPECT_EQ(q.FieldByName("seen")->AsDateTime(), QDateTime(QDate(2024, 5, 7), QTime(10, 30)));

  grid.LockLayout();
  grid.Columns().Clear();
  TColumnEh* n = grid.Columns().Add();
  n->SetFieldName("n");
  n->SetButtonStyle(cbsUpDown);
  grid.UnlockLayout();
  grid.setFocus();
  Key(&grid, Qt::Key_F2);
  ASSERT_EQ(editor->EditStyle(), eisSpinEh);
  // False steps up and true steps down, starting at the 10 given to AddRow: 11, 12, then back to
  // 11.
  editor->MainButtonPressed(false);
  editor->MainButtonPressed(false);
  editor->MainButtonPressed(true);
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 11);
}

}  // namespace

namespace {

// Sends the text as one key press without a real key code, so a whole piece such as "stri" arrives
// at once and only the text can have an effect.
void Type(QWidget* w, const QString& text) {
  QKeyEvent ev(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(w, &ev);
}

TEST_F(InplaceEditTest, TypingCompletesFromThePickList) {
  OpenWithRows(1);
  Show();
  TDBGridInplaceEdit* editor = OpenEditorOn("name", {"Gastroscopy", "Gastric", "男性", "Colonoscopy"});
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  struct Step {
    QString typed;
    const char* text;
    const char* selected;
  } steps[] = {
      {"g", "Gastroscopy", "astroscopy"},
      {"A", "Gastroscopy", "stroscopy"},
  };
  Type(editor, steps[0].typed);
  EXPECT_EQ(editor->text(), steps[0].text);
  EXPECT_EQ(editor->selectedText(), steps[0].selected);
  EXPECT_EQ(grid.EditText(), "Gastroscopy");
  // The selected tail is replaced by what is typed: "G" and "A" match without regard to case, and
  // the text takes its spelling from the entry. Adding "stri" then gives "Gastri", which only
  // "Gastric" begins with.
  Type(editor, steps[1].typed);
  EXPECT_EQ(editor->text(), steps[1].text);
  EXPECT_EQ(editor->selectedText(), steps[1].selected);
  Type(editor, "stri");  // narrows to the next entry
  EXPECT_EQ(editor->text(), "Gastric");
  EXPECT_EQ(editor->selectedText(), "c");
  Type(editor, "x");
  EXPECT_EQ(editor->text(), "Gastrix") << "an unmatched character is typed over the selection";
  editor->selectAll();
  Type(editor, "男");  // a double-byte character is one unit
  EXPECT_EQ(editor->text(), "男性");
  EXPECT_EQ(editor->selectedText(), "性");
}

TEST_F(InplaceEditTest, KeyListCellsDeleteNothingAndMatchPastes) {
  OpenWithRows(1);
  Show();
  TDBGridInplaceEdit* editor = OpenEditorOn("name", {"male", "female"}, {"M", "F"});
  ASSERT_NE(editor, nullptr);
  editor->setText("male");
  editor->setCursorPosition(0);
  // In a cell with keys the text must stay one of the entries, so Backspace only moves the caret:
  // from 0 it stays at 0, from 2 it goes to 1.
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "male");
  EXPECT_EQ(editor->cursorPosition(), 0);
  editor->setCursorPosition(2);
  Key(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "male");
  EXPECT_EQ(editor->cursorPosition(), 1);

  struct Case {
    const char* clip;
    const char* text;
  } cases[] = {{"fem\nmale", "female"}, {"xyz", "female"}, {"MA\r\nzzz", "male"}};
  // The cases build on each other: "xyz" matches nothing and keeps the "female" of the case
  // before. Only the first line counts, so "fem" completes to "female" and "MA" to "male".
  for (const Case& c : cases) {
    editor->selectAll();
    editor->PasteText(c.clip);
    EXPECT_EQ(editor->text(), c.text) << c.clip;
  }
}

}  // namespace
