// The grid control: row arrangement around footers, frozen and hidden
// columns, auto-fit, keys, title presses and drags, check-box cells,
// incremental search, selection tracking and failures while painting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolTip>
#include <functional>

#include "grid/core/inplace_edit.h"
#include "platform/core/message_box.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

// Drives the grid through events as a user would. Key sends to the grid itself and Mouse to its
// viewport, which is where a scroll area receives the mouse; both deliver at once, so a test can
// check the result on its next line. Cell positions count the indicator as column 0 and the title
// as row 0, so the column at index 1 of Columns() is grid column 2. Tests call Show before they
// take coordinates, and UseColumns when they need known columns and widths.
class GridControlTest : public GridFixture {
 protected:
  void Show(int width = 400, int height = 240) {
    grid.resize(width, height);
    grid.show();
    // Lets the pending show, resize and paint events run, so that later rectangles come from the
    // final layout.
    QApplication::processEvents();
  }
  // A typed character is carried by text and not by the key code, so a test that types must pass
  // both.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent ev(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&grid, &ev);
  }
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt reports the buttons still held after the event: none on a release, the pressed one during
    // a drag. A move names no button as its cause. Passing Qt::NoButton with a move makes it a
    // plain hover.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(p), grid.viewport()->mapToGlobal(QPointF(p)),
                   type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    QApplication::sendEvent(grid.viewport(), &ev);
  }
  // Columns on fields, in order.
  void UseColumns(const QStringList& fields, int width = 60) {
    // Replaces whatever columns there were, so a column pointer taken before this call must be
    // fetched again. The changes are bracketed as one layout update, and nothing should be
    // measured inside it.
    grid.LockLayout();
    grid.Columns().Clear();
    for (const QString& f : fields) {
      TColumnEh* c = grid.Columns().Add();
      c->SetFieldName(f);
      c->SetWidth(width);
    }
    grid.UnlockLayout();
  }
  int Id() { return q.FieldByName("id")->AsInteger(); }
  // Includes the grid line under the last row, so the result equals the viewport's height when the
  // footers touch the bottom.
  int LastRowBottom() {
    const int last = grid.RowCount() - 1;
    return grid.RowTop(last) + grid.RowHeights(last) + grid.GridLineWidth();
  }
};

// With two footers the rows are the title, the data rows, a separator and the footers, so RowCount
// is DataRowCount plus 4 and the separator sits at RowCount - 3. The separator takes up the height
// that is left over, which keeps the footers at the bottom.
TEST_F(GridControlTest, FootersSitAtTheBottomWhateverTheHeight) {
  struct Case {
    const char* name;
    int records;  // -1: no data source
    int height;
    // -1 where the count depends on the row height; such a case is checked by the bounds on the
    // separator instead.
    int dataRows;
  } cases[] = {
      {"no data source", -1, 240, 1},
      {"few records", 3, 240, 3},
      {"many records", 40, 240, -1},
      {"not even one record fits", 40, 60, 1},
  };
  for (const Case& c : cases) {
    // Detached first, so the case without a source really has none and the others do not start
    // from the rows of the case before.
    grid.SetDataSource(nullptr);
    q.Close();
    conn.Execute("delete from t");
    if (c.records >= 0) OpenWithRows(c.records);
    grid.SetFooterRowCount(2);
    Show(300, c.height);
    const int client = grid.viewport()->height();
    EXPECT_EQ(grid.DataRowCount() + 1 + 3 + 0, grid.RowCount()) << c.name;  // title, data, separator, footers
    if (c.dataRows > 0) {
      EXPECT_EQ(grid.DataRowCount(), c.dataRows) << c.name;
    }
    const int separator = grid.RowHeights(grid.RowCount() - 3);
    // At 60 pixels there is nothing left for the separator, so it shrinks to 0. One data row is
    // still kept, and the footers are not required to end at the bottom edge.
    if (std::string(c.name) == "not even one record fits") {
      EXPECT_EQ(separator, 0) << c.name;
    } else {
      EXPECT_EQ(LastRowBottom(), client) << c.name << ": the footers touch the bottom";
      EXPECT_GE(separator, 0) << c.name;
    }
    if (c.dataRows < 0) {
      // Only whole rows show: the separator takes less than one more row.
      EXPECT_LT(separator, grid.DefaultRowHeight() + grid.GridLineWidth()) << c.name;
      // The data link buffers as many records as there are data rows on the page.
      EXPECT_EQ(grid.DataLink().BufferCount(), grid.DataRowCount()) << c.name;
    }
  }
  // Negative counts are ignored.
  grid.SetFooterRowCount(-1);
  EXPECT_EQ(grid.FooterRowCount(), 2);
  // Set to 1 first, so that an ignored -1 can be told from one that resets the count to 0.
  grid.SetFrozenCols(1);
  grid.SetFrozenCols(-1);
  EXPECT_EQ(grid.FrozenCols(), 1);
}

// The fixed columns are the indicator, the visible frozen columns and the hidden ones among or
// right after them. With 2 frozen and column 0 hidden that is the indicator, the hidden column and
// columns 1 and 2, so 4.
TEST_F(GridControlTest, FrozenAndHiddenColumnsSetTheFixedColumns) {
  OpenWithRows(3);
  Show();
  UseColumns({"id", "name", "n", "amount"});
  struct Case {
    int frozen;
    std::vector<int> hidden;
    int fixedCols;
  } cases[] = {
      {0, {}, 1},           {2, {}, 3}, {2, {0}, 4},  // a hidden column among the frozen ones: still two visible frozen
      {1, {1, 2}, 4},                                 // hidden columns right after the frozen one count too
      {0, {0, 1, 2, 3}, 4},                           // all hidden: one below ColCount
  };
  for (const Case& c : cases) {
    grid.LockLayout();
    // Visibility outlasts a case, so each one starts with all four columns shown.
    for (int i = 0; i < 4; ++i) grid.Columns().Items(i)->SetVisible(true);
    for (int i : c.hidden) grid.Columns().Items(i)->SetVisible(false);
    grid.SetFrozenCols(c.frozen);
    grid.UnlockLayout();
    EXPECT_EQ(grid.FixedCols(), c.fixedCols) << c.frozen << " frozen, " << c.hidden.size() << " hidden";
    // At least one column must stay outside the fixed ones. With everything hidden the count would
    // reach 5, the same as ColCount, and is held at 4.
    EXPECT_LT(grid.FixedCols(), grid.ColCount());
  }
}

TEST_F(GridControlTest, RowSelectDropsEditingAndAutoFitFillsTheWidth) {
  // dgEditing is among the options already set; asking for row selection removes it and also the
  // dgAlwaysShowEditor given in the same call.
  grid.SetOptions(grid.Options() | dgRowSelect | dgAlwaysShowEditor);
  EXPECT_FALSE(grid.Options() & (dgEditing | dgAlwaysShowEditor));
  EXPECT_TRUE(grid.Options() & dgRowSelect);
  // Row selection would otherwise stay on for the auto-fit part.
  grid.SetOptions(kDefaultGridOptions);

  OpenWithRows(3);
  Show(200, 200);
  UseColumns({"id", "name"});
  struct Case {
    // 0 means no limit. Widths 100 and 50 share 300 pixels in proportion and become 200 and 100.
    // With a limit of 150 the first column stops there, and the 50 it cannot take go to the
    // second, giving 150 and 150.
    int maxWidth;
    int first, second;
  } cases[] = {{0, 200, 100}, {150, 150, 150}};
  for (const Case& c : cases) {
    // Switched off while the starting widths are set, so that they are taken as given and the fit
    // runs once, from 100 and 50, when it is switched on again. The window is only 200 wide, so
    // the minimum width decides the result.
    grid.SetAutoFitColWidths(false);
    grid.LockLayout();
    grid.Columns().Items(0)->SetWidth(100);
    grid.Columns().Items(1)->SetWidth(50);
    grid.Columns().Items(0)->SetMaxWidth(c.maxWidth);
    // 300 pixels to fill: the indicator, its line and one line per column
    // come off the minimum width.
    grid.SetMinAutoFitWidth(300 + 11 + 1 + 2);
    grid.UnlockLayout();
    grid.SetAutoFitColWidths(true);
    EXPECT_EQ(grid.Columns().Items(0)->Width(), c.first) << c.maxWidth;
    EXPECT_EQ(grid.Columns().Items(1)->Width(), c.second) << c.maxWidth;
  }
}

TEST_F(GridControlTest, DownAppendsAtTheEndAndUpCancelsTheUntouchedRecord) {
  OpenWithRows(3);
  Show();
  grid.setFocus();
  // Down appends only from the last record; anywhere else it would just move.
  q.Last();
  Key(Qt::Key_Down);
  EXPECT_EQ(q.State(), dsInsert);
  Key(Qt::Key_Up);
  EXPECT_EQ(q.State(), dsBrowse);
  // Nothing was typed into the new record, so Up drops it instead of posting an empty row, and the
  // cursor is back on record 3.
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(Id(), 3);
  // Without append allowed, Down at the end stays.
  grid.SetAllowedOperations(alopInsertEh | alopUpdateEh | alopDeleteEh);
  Key(Qt::Key_Down);
  EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(GridControlTest, ShiftMovesSelectRowsAndStepBack) {
  OpenWithRows(10);
  grid.SetOptions(grid.Options() | dgMultiSelect | dgRowSelect);
  Show();
  q.First();
  // Starting on record 1, three steps select records 1 to 4, as the starting record counts too.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedRows().Count(), 4);
  // Moving back towards the start gives up the record being left: 4 is deselected and 3 becomes
  // current.
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedRows().Count(), 3);
  EXPECT_EQ(Id(), 3);
  Key(Qt::Key_Down);  // without Shift the selection goes
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
}

TEST_F(GridControlTest, CtrlDeleteAsksAndDeletes) {
  OpenWithRows(5);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  Show();
  struct Case {
    std::vector<int> selected;
    bool answer;
    const char* question;
    // The cases share one table, so the counts run on: 5 after the refusal, 3 once records 2 and 4
    // are gone, 2 after the current record goes.
    int left;
  } cases[] = {
      {{2, 4}, false, "确定删除所有选中的记录吗？", 5},
      {{2, 4}, true, "确定删除所有选中的记录吗？", 3},
      {{}, true, "确定删除当前记录吗？", 2},
  };
  for (const Case& c : cases) {
    QString asked;
    // Takes the place of the message box: it records the question and gives the case's answer.
    grid.ConfirmDelete = [&](const QString& question) {
      asked = question;
      return c.answer;
    };
    grid.SelectedRows().Clear();
    for (int id : c.selected) {
      // Selecting works on the current record, so each id has to be located first.
      q.Locate("id", id);
      grid.SelectedRows().SetCurrentRowSelected(true);
    }
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(asked, c.question);
    EXPECT_EQ(q.RecordCount(), c.left) << c.question << " " << c.answer;
  }
}

// Ctrl+Delete, with the cell's editor open or not, is the grid's: it asks
// the grid's question in the navigator's box (caption "确认", 是 and 否, 否
// the default) and only 是 deletes; anything else leaves the editor's text
// and the stored row as they were.
TEST_F(GridControlTest, CtrlDeleteAsksInTheNavigatorsBoxAlsoFromAnOpenEditor) {
  struct Case {
    const char* name;
    bool editorOpen;
    bool wordWrap;
    int answer;
    int left;
  } const cases[] = {
      {"editor open, no", true, false, mrNo, 3},           {"editor open, box closed", true, false, mrCancel, 3},
      {"multi-line editor open, no", true, true, mrNo, 3}, {"editor open, yes", true, false, mrYes, 2},
      {"editor closed, no", false, false, mrNo, 3},        {"editor closed, yes", false, false, mrYes, 2},
  };
  // Kept because the multi-line case raises the rows to 60 and the cases after it need the usual
  // height back.
  const int rowHeight = grid.RowHeight();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid.SetDataSource(nullptr);
    q.Close();
    conn.Execute("delete from t");
    OpenWithRows(3);
    endo::test::ShowActive(grid, QSize(400, 240));
    UseColumns({"id", "name"});
    grid.SetRowHeight(c.wordWrap ? 60 : rowHeight);
    grid.Columns().Items(1)->SetWordWrap(c.wordWrap);
    // The middle one of three records, so that after a refusal there is a row below for Down to
    // move to.
    q.Locate("id", 2);
    grid.SetSelectedIndex(1);
    TDBGridInplaceEdit* editor = nullptr;
    QWidget* target = &grid;
    // The editor's text as the user sees it.
    auto shown = [&] { return editor->WordWrap() ? editor->WrapEdit()->toPlainText() : editor->text(); };
    if (c.editorOpen) {
      editor = endo::test::OpenEditor(grid);
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(grid.InplaceEditorVisible());
      ASSERT_EQ(editor->WordWrap(), c.wordWrap);
      // At the start, Ctrl+Delete of a plain edit would take "r2".
      if (c.wordWrap) {
        editor->WrapEdit()->moveCursor(QTextCursor::Start);
        // With word wrap the text is edited in a separate widget, and that one has to get the key.
        target = editor->WrapEdit();
      } else {
        editor->setCursorPosition(0);
        target = editor;
      }
      ASSERT_EQ(shown(), QStringLiteral("r2"));
    }
    // Answers the box in the user's place and records each request. mrCancel stands for closing
    // the box without choosing.
    endo::ScopedMessageHandler messages(c.answer);
    endo::test::PressKey(target, Qt::Key_Delete, Qt::ControlModifier);
    // An assertion that ends the test, because front() below needs at least one message.
    ASSERT_EQ(messages.Messages().size(), 1u);
    const endo::MessageRequest& asked = messages.Messages().front();
    EXPECT_EQ(asked.text, QStringLiteral("确定删除当前记录吗？"));
    EXPECT_EQ(asked.caption, QStringLiteral("确认"));
    EXPECT_EQ(asked.type, mtConfirmation);
    EXPECT_EQ(asked.buttons, TMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(asked.defaultButton, unsigned(mbNo));
    EXPECT_EQ(q.RecordCount(), c.left);
    if (c.left == 3) {
      if (c.editorOpen) EXPECT_EQ(shown(), QStringLiteral("r2"));
      // Leaving the row stores what it holds.
      endo::test::PressKey(c.editorOpen && !c.wordWrap ? target : &grid, Qt::Key_Down);
      EXPECT_EQ(Id(), 3);
    }
    // A query of its own reads the row from the database, so the check does not depend on what q
    // has buffered.
    TADOQuery stored;
    stored.SetConnection(&conn);
    stored.SQL()->SetText("select name from t where id=2");
    stored.Open();
    EXPECT_EQ(stored.IsEmpty() ? QStringLiteral("(deleted)") : stored.Fields().front()->AsString(),
              c.left == 3 ? QStringLiteral("r2") : QStringLiteral("(deleted)"));
  }
}

// The keys the cell's editor hands on reach the grid as keys pressed in the
// grid do: whoever watches the grid's keys sees them first and may keep
// them, so the grid acts on none of them (nothing asked, deleted or moved).
TEST_F(GridControlTest, KeysTheEditorHandsOnPassWhoeverWatchesTheGrid) {
  struct Watcher : QObject {
    std::vector<std::pair<int, Qt::KeyboardModifiers>> seen;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::KeyPress) return false;
      const auto* k = static_cast<QKeyEvent*>(e);
      seen.emplace_back(k->key(), k->modifiers());
      // Returning true keeps the key from the grid. Other events return false above and pass, so
      // the grid goes on working as usual.
      return true;
    }
  };
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
              {"Down", Qt::Key_Down, Qt::NoModifier},
              {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
              {"Tab", Qt::Key_Tab, Qt::NoModifier}};
  OpenWithRows(3);
  endo::test::ShowActive(grid, QSize(400, 240));
  UseColumns({"id", "name"});
  for (const auto& k : keys) {
    // The run with the grid focused is the measure: with the editor open the watcher must see the
    // same single key with the same modifiers.
    for (bool editorOpen : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (editorOpen ? ", editor open" : ", grid focused"));
      q.Locate("id", 2);
      grid.SetSelectedIndex(1);
      QWidget* target = &grid;
      grid.setFocus();
      if (editorOpen) {
        target = endo::test::OpenEditor(grid);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(grid.InplaceEditorVisible());
      }
      Watcher watcher;
      grid.installEventFilter(&watcher);
      // Would answer yes at once, so a question that got past the watcher shows up both as a
      // message and as a missing record, and no box waits for a user.
      endo::ScopedMessageHandler messages(mrYes);
      endo::test::PressKey(target, k.key, k.mods);
      // Taken off right after the key, so the clean-up below is not watched.
      grid.removeEventFilter(&watcher);
      ASSERT_EQ(watcher.seen.size(), 1u);
      EXPECT_EQ(watcher.seen.front().first, k.key);
      EXPECT_EQ(watcher.seen.front().second, k.mods);
      EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('|').toStdString();
      EXPECT_EQ(q.RecordCount(), 3);
      EXPECT_EQ(Id(), 2);
      EXPECT_EQ(grid.SelectedIndex(), 1);
      // Cancel and HideEditor bring the data set and the grid back to where the next key expects
      // them.
      q.Cancel();
      grid.HideEditor();
    }
  }
}

// A grid the user may not edit opens no editor, however he asks for one:
// the same gestures open it in an editable grid.
TEST_F(GridControlTest, AReadOnlyGridOpensNoEditor) {
  const struct {
    const char* name;
    std::function<void()> ask;
  } gestures[] = {
      {"clicked twice",
       [this] {
         // Starts on the other column, so the first click only makes the cell current and the
         // second, on the current cell, asks for the editor.
         grid.SetSelectedIndex(0);
         const QPoint cell = grid.CellRect(grid.IndicatorOffset() + 1, grid.Row()).center();
         for (int i = 0; i < 2; ++i) {
           Mouse(QEvent::MouseButtonPress, cell);
           Mouse(QEvent::MouseButtonRelease, cell);
         }
       }},
      {"double click",
       [this] {
         const QPoint cell = grid.CellRect(grid.Col(), grid.Row()).center();
         Mouse(QEvent::MouseButtonPress, cell);
         Mouse(QEvent::MouseButtonRelease, cell);
         // Qt replaces the second press of a double click with this event, so the sequence is
         // press, release, double click, release.
         Mouse(QEvent::MouseButtonDblClick, cell);
         Mouse(QEvent::MouseButtonRelease, cell);
       }},
      {"F2", [this] { Key(Qt::Key_F2); }},
      {"typed", [this] { Key(Qt::Key_X, Qt::NoModifier, "x"); }},
  };
  OpenWithRows(3);
  endo::test::ShowActive(grid, QSize(400, 240));
  UseColumns({"id", "name"});
  for (const auto& g : gestures) {
    // The editable run shows that the gesture does open an editor; without it the read-only run
    // would also succeed for a gesture that does nothing.
    for (bool readOnly : {false, true}) {
      SCOPED_TRACE(std::string(g.name) + (readOnly ? ", read-only" : ", editable"));
      grid.SetReadOnly(readOnly);
      q.Locate("id", 2);
      grid.SetSelectedIndex(1);
      grid.setFocus();
      g.ask();
      EXPECT_EQ(grid.InplaceEditorVisible(), !readOnly);
      // Typing must not put the record into Edit either, as there is no editor to finish the
      // change.
      if (readOnly) EXPECT_EQ(q.State(), dsBrowse);
      grid.HideEditor();
      // In the editable run "x" has started an edit, and it must not be stored when the next
      // gesture moves the record.
      q.Cancel();
    }
  }
  // An editor open when the grid turns read-only goes.
  grid.SetReadOnly(false);
  grid.setFocus();
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid.InplaceEditorVisible());
  grid.SetReadOnly(true);
  EXPECT_FALSE(grid.InplaceEditorVisible());
}

TEST_F(GridControlTest, TabPastTheLastColumnAppendsAndLandsOnTheFirstTabStop) {
  OpenWithRows(2);
  Show();
  UseColumns({"id", "name", "n"});
  q.Last();
  // The last column of the last record, the one place where Tab has neither a column nor a record
  // left to go to.
  grid.SetSelectedIndex(2);
  Key(Qt::Key_Tab);
  EXPECT_EQ(q.State(), dsInsert);
  // The autonumber column cannot be edited: the name column is the first stop.
  EXPECT_EQ(grid.CurrentColumnIndex(), 1);
  // Going back from the first tab stop passes over the autonumber column at index 0 and lands on
  // the last column, index 2.
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid.CurrentColumnIndex(), 2);
}

// Space steps forward and Shift+Space back. A check box has two states, so both directions toggle
// it; a key list moves through its keys and wraps round at the ends.
TEST_F(GridControlTest, SpaceCyclesCheckBoxesAndKeyLists) {
  OpenWithRows(2);
  Show();
  UseColumns({"flag", "n"});
  grid.Columns().Items(0)->SetCheckboxes(true);
  TColumnEh* keys = grid.Columns().Items(1);
  const QStringList keyList = {"10", "20", "30"};
  keys->SetKeyList(&keyList);
  keys->SetImageList(new TImageList(3));
  q.First();  // flag false, n 10
  grid.SetSelectedIndex(0);
  Key(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_TRUE(q.FieldByName("flag")->AsBoolean());
  Key(Qt::Key_Space, Qt::ShiftModifier, " ");
  EXPECT_FALSE(q.FieldByName("flag")->AsBoolean());
  grid.SetSelectedIndex(1);
  Key(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 20);
  // The first step back goes from 20 to 10, the second wraps from the first key to the last, 30.
  Key(Qt::Key_Space, Qt::ShiftModifier, " ");
  Key(Qt::Key_Space, Qt::ShiftModifier, " ");
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 30);
  EXPECT_FALSE(grid.InplaceEditorVisible());
  delete keys->ImageList();
  keys->SetImageList(nullptr);
}

TEST_F(GridControlTest, TitleButtonsPressUntilTheMouseLeavesAndDragsMoveColumns) {
  OpenWithRows(3);
  Show();
  UseColumns({"id", "name", "n"});
  for (int i = 0; i < 3; ++i) grid.Columns().Items(i)->Title().SetTitleButton(true);
  QList<int> clicks;
  grid.OnTitleBtnClick = [&](QObject*, int aCol, TColumnEh*) { clicks << aCol; };
  const QRect title = grid.CellRect(2, 0);
  const QPoint inside = title.center() - QPoint(0, 4);
  struct Case {
    // The second release point lies straight below the title, in a data row. Keeping the same x
    // makes the mouse leave the button without starting a column drag.
    QPoint release;
    bool clicked;
  } cases[] = {{inside, true}, {QPoint(inside.x(), grid.CellRect(2, 2).center().y()), false}};
  for (const Case& c : cases) {
    clicks.clear();
    Mouse(QEvent::MouseButtonPress, inside);
    EXPECT_TRUE(grid.TitlePressed());
    Mouse(QEvent::MouseMove, c.release);
    // The button pops up as soon as the mouse leaves it, not only on release, so a release outside
    // is no click.
    EXPECT_EQ(grid.TitlePressed(), c.clicked);
    Mouse(QEvent::MouseButtonRelease, c.release);
    // (Empty lists are compared by size: their comparison passes no data.)
    ASSERT_EQ(clicks.size(), c.clicked ? 1 : 0);
    if (c.clicked) {
      // The event counts data columns: grid column 2, past the indicator, is reported as 1.
      EXPECT_EQ(clicks[0], 1);
    }
    EXPECT_FALSE(grid.TitlePressed());
  }
  // More than three pixels sideways moves the column.
  int from = -1, to = -1;
  grid.OnColumnMoved = [&](QObject*, int f, int t) {
    from = f;
    to = t;
  };
  Mouse(QEvent::MouseButtonPress, inside);
  // Exactly 3 pixels still count as an unsteady press, so the title stays pressed; the move to the
  // next title's centre then turns it into a drag.
  Mouse(QEvent::MouseMove, inside + QPoint(3, 0));
  EXPECT_TRUE(grid.TitlePressed());
  const QPoint target = grid.CellRect(3, 0).center();
  Mouse(QEvent::MouseMove, target);
  Mouse(QEvent::MouseButtonRelease, target);
  // Both positions are data column indexes without the indicator: "name" goes from 1 to 2, behind
  // "n".
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 2);
  EXPECT_EQ(grid.Columns().Items(2)->FieldName(), "name");
}

TEST_F(GridControlTest, TheEditorWritesOnEnterAndForgetsOnEscape) {
  OpenWithRows(3);
  Show();
  UseColumns({"name", "flag"});
  grid.setFocus();
  q.First();
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid.InplaceEditorVisible());
  // The same pointer serves both cases, so the test relies on the grid keeping its editor when it
  // hides it.
  QLineEdit* editor = grid.InplaceEditor();
  EXPECT_EQ(editor->text(), "r1");
  struct Case {
    int key;
    const char* stored;
  } cases[] = {{Qt::Key_Escape, "r1"}, {Qt::Key_Return, "typed"}};
  // Escape comes first because it must leave "r1" as it was; Return then stores the new text,
  // which the read-only check at the end expects.
  for (const Case& c : cases) {
    if (!grid.InplaceEditorVisible()) Key(Qt::Key_F2);
    // With everything selected the first typed character replaces "r1" instead of adding to it.
    editor->selectAll();
    for (QChar ch : QString("typed")) {
      // The line edit inserts the event's text, so one key code will do for every character.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(editor, &press);
    }
    EXPECT_EQ(editor->text(), "typed");
    EXPECT_EQ(q.State(), dsEdit);
    QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(editor, &key);
    // Posts a change that is still pending, so the next check sees what ends up in the record and
    // not just the editor's state.
    q.CheckBrowseMode();
    EXPECT_EQ(q.FieldByName("name")->AsString(), c.stored) << c.key;
    EXPECT_FALSE(grid.InplaceEditorVisible()) << c.key;
  }
  // Check boxes and read-only grids show no editor.
  grid.SetSelectedIndex(1);
  // The flag column is a check box, which F2 must not turn into a text editor.
  Key(Qt::Key_F2);
  EXPECT_FALSE(grid.InplaceEditorVisible());
  grid.SetSelectedIndex(0);
  grid.SetReadOnly(true);
  Key(Qt::Key_X, Qt::NoModifier, "x");
  EXPECT_EQ(q.FieldByName("name")->AsString(), "typed");
  EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(GridControlTest, ShiftArrowsSelectARectangleOfCells) {
  OpenWithRows(5);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  Show();
  UseColumns({"id", "name", "n", "amount"});
  q.First();
  grid.SetSelectedIndex(0);
  // The rectangle is anchored at the cell where the first Shift move starts: two steps right and
  // one down from column 0 of record 1 cover columns 0 to 2 of records 1 and 2.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(grid.Selection().Kind(), gstRectangle);
  TDBGridEhSelectionRect& rect = grid.Selection().Rect();
  EXPECT_EQ(rect.LeftColumn(), 0);
  EXPECT_EQ(rect.RightColumn(), 2);
  q.Locate("id", 2);
  // Rows are told apart by bookmark, so the record to ask about has to be made current first.
  // Moving the data set this way leaves the selection alone; only a plain key in the grid ends it.
  EXPECT_TRUE(rect.CellSelected(2, q.GetBookmark()));
  EXPECT_FALSE(rect.CellSelected(3, q.GetBookmark()));
  q.Locate("id", 3);
  EXPECT_FALSE(rect.CellSelected(0, q.GetBookmark()));
  // A plain move clears it.
  Key(Qt::Key_Left);
  EXPECT_EQ(grid.Selection().Kind(), gstNon);
}

TEST_F(GridControlTest, DraggingATitleEdgeSizesTheColumnWithinItsLimits) {
  OpenWithRows(3);
  Show(500, 200);
  UseColumns({"id", "name", "n"}, 60);
  grid.Columns().Items(1)->SetMaxWidth(90);
  int changes = 0;
  grid.OnColWidthsChanged = [&](QObject*) { ++changes; };
  // Each drag starts from the width the last one left: 60 + 20 is 80, then 80 + 50 would be 130
  // but stops at the limit of 90, then 90 - 30 is 60.
  struct Case {
    bool trace;
    int dx;
    int duringMove;  // the width while the mouse is still down
    int after;
  } cases[] = {
      {false, 20, 60, 80},  // a dotted line follows; the width changes on release
      {false, 50, 80, 90},  // the column's MaxWidth holds
      {true, -30, 60, 60},  // live sizing follows the mouse
  };
  for (const Case& c : cases) {
    grid.SetOptionsEh(c.trace ? grid.OptionsEh() | dghTraceColSizing : grid.OptionsEh() & ~dghTraceColSizing);
    // Read again in each case, because the drag before has moved the edge.
    const QRect title = grid.CellRect(2, 0);
    // left plus width is one past QRect::right(), so the press lands on the grid line that bounds
    // the column.
    const QPoint edge(title.left() + title.width(), title.center().y());
    Mouse(QEvent::MouseButtonPress, edge);
    Mouse(QEvent::MouseMove, edge + QPoint(c.dx, 0));
    EXPECT_EQ(grid.Columns().Items(1)->Width(), c.duringMove) << c.dx;
    Mouse(QEvent::MouseButtonRelease, edge + QPoint(c.dx, 0));
    EXPECT_EQ(grid.Columns().Items(1)->Width(), c.after) << c.dx;
    // ColWidths counts the indicator, so index 2 is the same column as Items(1); the two widths
    // have to agree after a drag.
    EXPECT_EQ(grid.ColWidths(2), c.after) << c.dx;
  }
  // At least one notice for each drag; live sizing may send more while the mouse moves.
  EXPECT_GE(changes, 3);
}

TEST_F(GridControlTest, IncrementalSearchKeepsTheDataCaseAndDropsWhatMatchesNothing) {
  // Only record 5 starts with "ab" in some case; the others are x1 to x6, so a wrong hit shows in
  // the id.
  for (int i = 1; i <= 6; ++i) AddRow(i, i == 5 ? "Abc" : QString("x%1").arg(i), false, i);
  q.Open();
  grid.SetDataSource(&src);
  grid.SetOptionsEh(grid.OptionsEh() | dghIncSearch);
  // In an editable grid a typed letter would open the editor instead of searching.
  grid.SetReadOnly(true);
  Show();
  UseColumns({"name"});
  q.First();
  Key(Qt::Key_A, Qt::NoModifier, "a");
  Key(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_TRUE(grid.IncSearchActive());
  // Typed as "ab", but the search text takes the case of the matching record, "Abc".
  EXPECT_EQ(grid.IncSearchText(), "Ab");
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(grid.IncSearchTimerInterval(), 1500);
  // "Abz" matches nothing, so the letter is dropped and both the text and the current record stay.
  Key(Qt::Key_Z, Qt::NoModifier, "z");
  EXPECT_EQ(grid.IncSearchText(), "Ab");
  EXPECT_EQ(Id(), 5);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid.IncSearchActive());
  // Ctrl+F searches without a time-out.
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(grid.IncSearchActive());
  EXPECT_EQ(grid.IncSearchTimerInterval(), -1);
  Key(Qt::Key_X, Qt::NoModifier, "x");
  // The search runs from the first record and not from the current one: from record 5 it would
  // have met x6 first.
  EXPECT_EQ(Id(), 1);
  Key(Qt::Key_Return, Qt::ControlModifier);  // the next match
  EXPECT_EQ(Id(), 2);
}

TEST_F(GridControlTest, TrackingScrollsFasterTheFurtherOutTheMouseIs) {
  OpenWithRows(100);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  Show(400, 240);
  // Eight columns of 90 pixels are far wider than the 400 pixel window, which leaves room to
  // scroll right. Fields are repeated just to get there.
  UseColumns({"id", "name", "n", "amount", "flag", "note", "id", "name"}, 90);
  const QRect area = grid.DataAreaRect();
  struct Case {
    // Pixels below the data area: at 30 each tick moves 5 records with no wait, at 6 it moves one
    // record every 110.
    int below;
    int moved;
    int interval;
  } cases[] = {{30, 5, 0}, {6, 1, 110}};
  grid.SetOptions(grid.Options() | dgRowSelect);
  for (const Case& c : cases) {
    q.First();
    const QPoint press = grid.CellRect(2, 2).center();  // a row-select grid drags records
    Mouse(QEvent::MouseButtonPress, press);
    // State 1 is a drag over records, state 2 further down a drag over column titles.
    EXPECT_EQ(grid.OwnMouseState(), 1);
    Mouse(QEvent::MouseMove, QPoint(press.x(), area.bottom() + c.below));
    // Read after the mouse move, which may itself change the record, so only the tick is measured.
    const int before = q.RecNo();
    // Called directly in place of a timer tick, so the result does not depend on the clock.
    grid.TrackSelection();
    EXPECT_EQ(q.RecNo() - before, c.moved) << c.below;
    EXPECT_EQ(grid.TrackingInterval(), c.interval) << c.below;
    Mouse(QEvent::MouseButtonRelease, QPoint(press.x(), area.bottom() + c.below));
    // The release has to stop the timer, or the grid would go on scrolling with no button held.
    EXPECT_FALSE(grid.TrackingTimerActive());
  }
  // A column-selection drag past the right edge.
  grid.SetOptions(grid.Options() & ~dgRowSelect);
  struct ColumnCase {
    int right;
    int interval;
  } columnCases[] = {{5, 150}, {20, 0}};
  for (const ColumnCase& c : columnCases) {
    // The case before has scrolled one column; starting again from the first scrollable one keeps
    // the title pressed below in view.
    grid.SetLeftCol(grid.FixedCols());
    const QRect title = grid.CellRect(2, 0);
    // The press is just above the title's lower edge, and the state checked next shows that it
    // starts a column selection there.
    Mouse(QEvent::MouseButtonPress, QPoint(title.center().x(), title.bottom() - 1));
    EXPECT_EQ(grid.OwnMouseState(), 2);
    const int left = grid.LeftCol();
    Mouse(QEvent::MouseMove, QPoint(area.right() + c.right, title.center().y()));
    grid.TrackSelection();
    // Sideways a tick is one column at either distance; only the interval shrinks, from 150 at 5
    // pixels to 0 at 20.
    EXPECT_EQ(grid.LeftCol(), left + 1) << c.right;
    EXPECT_EQ(grid.TrackingInterval(), c.interval) << c.right;
    Mouse(QEvent::MouseButtonRelease, QPoint(area.right() + c.right, title.center().y()));
  }
}

TEST_F(GridControlTest, AFooterThatFailsToDrawIsReportedOnce) {
  OpenWithRows(3);
  grid.SetFooterRowCount(1);
  Show();
  UseColumns({"id", "name"});
  grid.OnGetFooterParams = [](QObject*, int, int, TColumnEh*, TFont*, TColor&, TAlignment&, TGridDrawState, QString&) {
    // Thrown in the middle of painting: the grid has to catch it, finish the other cells and pass
    // the message to OnPaintError.
    throw Exception("footer refused");
  };
  QStringList reports;
  grid.OnPaintError = [&](const QString& m) { reports << m; };
  QImage first = grid.grab().toImage();
  // The second paint meets the same failure and must add nothing to the reports.
  grid.grab();
  EXPECT_EQ(reports, QStringList({"footer refused", "footer refused"}));  // one per footer cell, not per paint
  // The failing cell is drawn empty in the footer colour.
  const QRect footer = grid.CellRect(1, grid.RowCount() - 1);
  // Cell rectangles are in viewport coordinates while the picture is of the whole grid, so the
  // point has to be mapped.
  const QPoint at = grid.viewport()->mapTo(&grid, footer.center());
  EXPECT_EQ(first.pixelColor(at), endo::ColorToQColor(grid.Color()));
}

TEST_F(GridControlTest, WithoutDataEveryRowOfAColumnTakesTheColumnsColour) {
  grid.SetFooterRowCount(2);
  // A colour of its own for the footers, so that a footer cell painted with it instead of the
  // column's colour is noticed.
  grid.SetFooterColor(clBtnFace);
  Show();
  UseColumns({"name", "n"});
  grid.Columns().Items(0)->SetColor(clYellow);
  ASSERT_FALSE(grid.DataLink().Active());
  const QImage shot = grid.grab().toImage();
  const int rows = grid.RowCount();
  struct Case {
    const char* name;
    int row;
  } cases[] = {{"data row", 1}, {"separator", rows - 3}, {"first footer", rows - 2}, {"last footer", rows - 1}};
  for (const Case& c : cases) {
    // Column 1 has a colour set and must show it in each kind of row; column 2 has none and falls
    // back to the grid's.
    for (int col : {1, 2}) {
      const QRect cell = grid.CellRect(col, c.row);
      ASSERT_FALSE(cell.isEmpty()) << c.name;
      const QPoint at = grid.viewport()->mapTo(&grid, cell.center());
      const TColor want = col == 1 ? clYellow : grid.Color();
      EXPECT_EQ(shot.pixelColor(at), endo::ColorToQColor(want)) << c.name << ", column " << col;
    }
  }
}

TEST_F(GridControlTest, TheScrollBarFollowsTheRecordNumber) {
  OpenWithRows(50);
  Show();
  q.Locate("id", 30);
  QScrollBar* bar = grid.verticalScrollBar();
  // The bar counts records and not pixels: its range is 1 to RecordCount and its value is the
  // current record's number.
  EXPECT_EQ(bar->minimum(), 1);
  EXPECT_EQ(bar->maximum(), 50);
  EXPECT_EQ(bar->value(), 30);
  EXPECT_EQ(bar->pageStep(), grid.VisibleDataRowCount());
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Id(), 1);
  // One page step from record 1 moves by the number of visible data rows, the page step checked
  // above.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(q.RecNo(), 1 + grid.VisibleDataRowCount());
}

TEST_F(GridControlTest, ToolTipsShowCutTextsAndHintsWin) {
  for (int i = 1; i <= 3; ++i)
    AddRow(i, i == 1 ? QString("a name far too long for its narrow column") : QString("ok"), i == 2, i);
  q.Open();
  grid.SetDataSource(&src);
  Show(500, 240);
  UseColumns({"name", "flag", "n", "id"}, 60);
  TColumnEh* name = grid.Columns().Items(0);
  TColumnEh* flag = grid.Columns().Items(1);
  TColumnEh* wide = grid.Columns().Items(2);
  TColumnEh* hinted = grid.Columns().Items(3);
  for (TColumnEh* c : {name, flag, wide}) c->SetToolTips(true);
  flag->SetCheckboxes(true);
  const QStringList picks = {"routine", "urgent"};  // unchecked, checked
  // The text stands for the state of the box. The box itself shows no text, so its tip appears in
  // each state and not just when something is cut off.
  flag->SetPickList(&picks);
  hinted->Title().SetHint("Number|The examination's number");
  hinted->Title().SetToolTips(true);
  name->Title().SetToolTips(true);
  name->Title().SetCaption("A caption longer than the column");
  wide->SetAlignment(taRightJustify);
  wide->SetWidth(1000);  // wider than the window: its right part is cut off
  struct Case {
    const char* name;
    int col, row;
    QString tip;  // empty: no tip window
  } cases[] = {
      {"cut data text", 1, 1, "a name far too long for its narrow column"},
      {"fitting data text", 1, 2, ""},
      {"check box shows its pick text", 2, 2, "urgent"},
      {"check box unchecked", 2, 1, "routine"},
      {"cut title", 1, 0, "A caption longer than the column"},
      {"right-aligned cell cut on the right", 3, 1, "1"},
  };
  for (const Case& c : cases) {
    // A window left over from the case before would be taken for this case's tip.
    if (grid.ToolTipsWindow()) grid.ToolTipsWindow()->hide();
    const QPoint at = grid.CellRect(c.col, c.row).center();
    ASSERT_FALSE(grid.CellRect(c.col, c.row).isEmpty()) << c.name;
    // True means the grid has dealt with the hint, even where the text fits and no window appears.
    EXPECT_TRUE(grid.ShowCellHint(at, grid.viewport()->mapToGlobal(at), Qt::NoModifier)) << c.name;
    const bool shown = grid.ToolTipsWindow() && grid.ToolTipsWindow()->isVisible();
    EXPECT_EQ(shown, !c.tip.isEmpty()) << c.name;
    if (shown) {
      EXPECT_EQ(grid.ToolTipsWindow()->text(), c.tip) << c.name;
    }
  }
  // Ctrl held: no tip, the grid's own hint handling goes on.
  const QPoint cut = grid.CellRect(1, 1).center();
  grid.ToolTipsWindow()->hide();
  EXPECT_FALSE(grid.ShowCellHint(cut, grid.viewport()->mapToGlobal(cut), Qt::ControlModifier));
  EXPECT_FALSE(grid.ToolTipsWindow()->isVisible());
  // A title with a hint shows the hint's short part, never the tip window.
  grid.SetLeftCol(4);
  const QRect title = grid.CellRect(4, 0);
  ASSERT_FALSE(title.isEmpty());
  EXPECT_TRUE(grid.ShowCellHint(title.center(), grid.viewport()->mapToGlobal(title.center()), Qt::NoModifier));
  EXPECT_FALSE(grid.ToolTipsWindow()->isVisible());
  // The hint is split at the bar, and only the part before it goes into the tool tip.
  EXPECT_EQ(QToolTip::text(), "Number");
}

// Collects the regions the viewport is asked to paint.
class PaintSpy : public QObject {
 public:
  // The union of the regions from all paint events since the test last cleared it.
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    // The event goes on to the viewport; returning true would stop the painting that is being
    // measured.
    return false;
  }
};

TEST_F(GridControlTest, MovingBelowThePageScrollsAndRepaintsOnlyTheUncoveredRows) {
  OpenWithRows(60);
  Show(400, 240);
  PaintSpy spy;
  grid.viewport()->installEventFilter(&spy);
  q.First();
  // From here a step of one record already has to scroll. Each case ends on the last row of the
  // page again, so the next one starts from the same place.
  q.MoveBy(grid.DataRowCount() - 1);  // the last row of the page
  // Clears the outstanding paints, so they are not counted for the first case.
  QApplication::processEvents();
  const QRect area = grid.DataAreaRect();
  const int rowArea = grid.viewport()->width() * (grid.DefaultRowHeight() + 1);
  struct Case {
    // A move of 1 or 2 rows can shift the picture and paint only what it uncovers. A move of more
    // than a page leaves no old row in view, so the whole data area is painted.
    int distance;
    bool whole;
  } cases[] = {{1, false}, {2, false}, {grid.DataRowCount() + 3, true}};
  for (const Case& c : cases) {
    spy.painted = QRegion();
    const int first = grid.DataLink().FirstRecord();
    q.MoveBy(c.distance);
    QApplication::processEvents();
    // The page scrolls by exactly the distance moved, which keeps the current record on its last
    // row.
    EXPECT_EQ(grid.DataLink().FirstRecord(), first + c.distance);
    int paintedArea = 0;
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    for (const QRect& r : spy.painted) paintedArea += r.width() * r.height();
    if (c.whole) {
      EXPECT_TRUE(spy.painted.contains(area)) << c.distance;
    } else {
      // The uncovered rows and the current row, not the page.
      EXPECT_LE(paintedArea, (c.distance + 2) * rowArea) << c.distance;
      EXPECT_LT(paintedArea, area.width() * area.height() / 2) << c.distance;
      EXPECT_GT(paintedArea, 0) << c.distance;
    }
  }
  grid.viewport()->removeEventFilter(&spy);
}

}  // namespace

TEST_F(GridControlTest, RowsAreSizedFromTheIndicatorOnly) {
  struct Case {
    const char* name;
    bool allowed;
    bool inIndicator;
    int drag;  // pixels the lower edge of the first data row is dragged down
    bool sized;
  } cases[] = {
      {"taller from the indicator", true, true, 12, true},
      {"lower from the indicator", true, true, -5, true},
      {"row sizing not allowed", false, true, 12, false},
      {"edge of a data cell", true, false, 12, false},
  };
  OpenWithRows(20);
  Show(400, 300);
  UseColumns({"id", "name"}, 80);
  const int defaultHeight = grid.DefaultRowHeight();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the default height with no line count, so that the height dragged in one case is not
    // the start of the next.
    grid.SetRowLines(0);
    grid.SetRowHeight(defaultHeight);
    QApplication::processEvents();
    ASSERT_EQ(grid.DefaultRowHeight(), defaultHeight);
    grid.SetRowSizingAllowed(c.allowed);
    const int first = grid.TitleOffset();
    const QRect cell = grid.CellRect(c.inIndicator ? 0 : 1, first);
    // One pixel past the row's own rectangle, on the line below it, where the sizing zone is
    // expected.
    const QPoint edge(cell.center().x(), cell.top() + cell.height());
    // A hover with no button down: the cursor has to announce the sizing before anything is
    // pressed.
    Mouse(QEvent::MouseMove, edge, Qt::NoButton);
    EXPECT_EQ(grid.viewport()->cursor().shape() == Qt::SplitVCursor, c.sized);
    Mouse(QEvent::MouseButtonPress, edge);
    Mouse(QEvent::MouseMove, edge + QPoint(0, c.drag));
    Mouse(QEvent::MouseButtonRelease, edge + QPoint(0, c.drag));
    QApplication::processEvents();
    // The drag distance is added as it is, so -5 gives a row 5 pixels lower; where sizing is
    // refused the height must not change at all.
    const int expected = c.sized ? defaultHeight + c.drag : defaultHeight;
    EXPECT_EQ(grid.DefaultRowHeight(), expected);
    if (c.sized) {
      // A drag fixes the height in pixels: it ends up in RowHeight, and the line count stays 0.
      EXPECT_EQ(grid.RowLines(), 0);
      EXPECT_EQ(grid.RowHeight(), expected);
    }
    // Every data row takes the height, not only the one dragged.
    for (int r = first; r < first + 3; ++r) EXPECT_EQ(grid.RowHeights(r), expected) << r;
  }
}

// Font sizes are scaled and rounded to the nearest whole: 7 by 3/2 is 10.5 and becomes 11, 8 by
// 2/3 is 5.33 and becomes 5. Widths are rounded at the running sum, so that the errors do not add
// up: 33, 66 and 100 by 3/2 end at 50, 99 and 150, which gives 50, 49 and 51.
TEST_F(GridControlTest, ScalingKeepsFontsInProportionAndWidthsInSum) {
  OpenWithRows(3);
  Show(400, 240);
  UseColumns({"id", "name", "n"}, 33);
  grid.Columns().Items(2)->SetWidth(34);
  TColumnEh* styled = grid.Columns().Items(0);
  TColumnEh* plain = grid.Columns().Items(1);
  struct Case {
    const char* name;
    int multiplier, divisor;
    // The second flag counts only during loading: without it neither fonts nor widths change, with
    // it both scale as usual. Outside loading they scale either way.
    bool loading, fontsWhileLoading;
    int gridSize, titleSize, footerSize, columnSize, columnTitleSize, columnFooterSize;
    std::vector<int> widths;
  } cases[] = {
      {"larger", 3, 2, false, false, 12, 18, 11, 15, 21, 9, {50, 49, 51}},
      {"smaller", 2, 3, false, false, 5, 8, 5, 7, 9, 4, {22, 22, 23}},
      {"same scale", 2, 2, false, false, 8, 12, 7, 10, 14, 6, {33, 33, 34}},
      {"while loading, fonts not in the scaling", 3, 2, true, false, 8, 12, 7, 10, 14, 6, {33, 33, 34}},
      {"while loading, fonts in the scaling", 3, 2, true, true, 12, 18, 11, 15, 21, 9, {50, 49, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizes and widths are set again in each case, because the scaling before has changed them.
    grid.Font().SetSize(8);
    grid.TitleFont().SetSize(12);
    grid.FooterFont().SetSize(7);
    styled->Font().SetSize(10);
    styled->Title().Font().SetSize(14);
    styled->Footer().Font().SetSize(6);
    const int widths[] = {33, 33, 34};
    for (int i = 0; i < 3; ++i) grid.Columns().Items(i)->SetWidth(widths[i]);
    // The scaling has to happen between these two calls, since the grid treats it differently
    // while it is loading.
    if (c.loading) grid.BeginLoading();
    grid.ChangeScale(c.multiplier, c.divisor, c.fontsWhileLoading);
    if (c.loading) grid.EndLoading();
    EXPECT_EQ(grid.Font().Size(), c.gridSize);
    EXPECT_EQ(grid.TitleFont().Size(), c.titleSize);  // its own size, not the grid font's, scaled
    EXPECT_EQ(grid.FooterFont().Size(), c.footerSize);
    EXPECT_EQ(styled->Font().Size(), c.columnSize);
    EXPECT_EQ(styled->Title().Font().Size(), c.columnTitleSize);
    EXPECT_EQ(styled->Footer().Font().Size(), c.columnFooterSize);
    EXPECT_EQ(plain->Font().Size(), grid.Font().Size());  // unassigned: follows the grid font
    std::vector<int> scaled;
    for (int i = 0; i < 3; ++i) scaled.push_back(grid.Columns().Items(i)->Width());
    EXPECT_EQ(scaled, c.widths);
  }
}

TEST_F(GridControlTest, TheDesignerPassesOnlySizingZonesToTheGrid) {
  OpenWithRows(3);
  Show(400, 240);
  const QRect title = grid.CellRect(1, 0);
  const QPoint columnEdge(title.left() + title.width(), title.center().y());
  // Default columns over the data set's default fields are not the designer's to size.
  EXPECT_FALSE(grid.DesignHitTest(columnEdge.x(), columnEdge.y()));
  UseColumns({"id", "name", "n"}, 60);
  grid.SetFrozenCols(1);
  // Without this the lower edge of a row is no sizing zone, and the indicator case below would
  // fail.
  grid.SetRowSizingAllowed(true);
  QApplication::processEvents();
  const QRect frozen = grid.CellRect(1, 0);
  const QRect second = grid.CellRect(2, 0);
  const QRect indicator = grid.CellRect(0, 1);
  struct Case {
    const char* name;
    QPoint at;
    // True where the grid itself handles the mouse, which is on edges that can be dragged;
    // elsewhere the click is left to the designer.
    bool hit;
  } cases[] = {
      {"edge of a frozen column's title", QPoint(frozen.left() + frozen.width(), frozen.center().y()), true},
      {"edge of a column's title", QPoint(second.left() + second.width(), second.center().y()), true},
      {"lower edge of a row in the indicator", QPoint(indicator.center().x(), indicator.top() + indicator.height()),
       true},
      {"middle of a title", second.center(), false},
      {"middle of a data cell", grid.CellRect(2, 1).center(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(grid.DesignHitTest(c.at.x(), c.at.y()), c.hit) << c.name;
}

TEST_F(GridControlTest, SelectedRowsShowAsSelectedWhereverTheCurrentRecordIs) {
  OpenWithRows(5);
  Show(400, 240);
  UseColumns({"id", "name"}, 80);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  for (int recNo : {2, 4}) {
    q.SetRecNo(recNo);
    grid.SelectedRows().SetCurrentRowSelected(true);
  }
  // Moves the current record off the selected ones, so that their colour comes from the selection
  // alone.
  q.SetRecNo(1);
  QApplication::processEvents();
  const QImage shot = grid.viewport()->grab().toImage();
  // A corner of the name cell, clear of its text.
  auto background = [&](int recNo) {
    // Record n is in data row n only while the page starts at record 1, which holds here with five
    // records in view.
    const QRect cell = grid.CellRect(2, grid.TitleOffset() + recNo - 1);
    return shot.pixel(cell.right() - 2, cell.bottom() - 1);
  };
  // Record 1 is left out of the comparison, as the current row may be drawn in a way of its own.
  // Selected rows 2 and 4 have to match, and so do the plain rows 3 and 5.
  EXPECT_EQ(background(2), background(4));
  EXPECT_NE(background(2), background(3));
  EXPECT_EQ(background(3), background(5));
}
