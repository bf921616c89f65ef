// A word-wrapped cell is edited on several lines: typed text reaches the
// grid, Up and Down move between the lines and leave the cell only at an
// edge line when the grid always shows its editor, Ctrl+Enter breaks the
// line, Enter still ends the edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "grid/core/inplace_edit.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Tests the several-line editor of a word-wrapped cell. The grid's editor hands the text over to a
// QPlainTextEdit, so the tests send their keys to that widget and then check the caret's line, the
// grid's edit text and the record number. SetUp makes the rows high enough and turns on word wrap
// before it opens the editor, since the choice of widget depends on both.
class InplaceWrapTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    OpenWithRows(3);
    grid.SetRowHeight(60);  // room for several lines
    endo::test::ShowActive(grid, QSize(400, 300));
    column = endo::test::UseOneColumn(grid, "name", 80);
    column->SetWordWrap(true);
    ASSERT_TRUE(grid.WordWrapAllowed());
    q.First();
    editor = endo::test::OpenEditor(grid);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->WordWrap());
    wrap = editor->WrapEdit();
    ASSERT_NE(wrap, nullptr);
  }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    endo::test::PressKey(w, key, mods, text);
  }
  // Counts lines set apart by a line break, not the extra ones a long line takes when it wraps.
  int CaretLine() const { return wrap->textCursor().blockNumber(); }

  TColumnEh* column = nullptr;
  TDBGridInplaceEdit* editor = nullptr;
  QPlainTextEdit* wrap = nullptr;
};

TEST_F(InplaceWrapTest, TypedLinesReachTheGridAndUpDownStayInside) {
  EXPECT_TRUE(wrap->isVisible());
  EXPECT_EQ(wrap->toPlainText(), "r1");
  EXPECT_TRUE(wrap->hasFocus() || editor->hasFocus());
  wrap->moveCursor(QTextCursor::End);
  Key(wrap, Qt::Key_Return, Qt::ControlModifier);
  Key(wrap, Qt::Key_X, Qt::NoModifier, "x");
  EXPECT_EQ(wrap->toPlainText(), "r1\nx") << "Ctrl+Enter breaks the line";
  EXPECT_EQ(grid.EditText(), "r1\nx") << "the grid hears what is typed";
  EXPECT_EQ(CaretLine(), 1);
  Key(wrap, Qt::Key_Up);
  EXPECT_EQ(CaretLine(), 0) << "Up moves to the line above";
  // The caret is already on the top line, so this Up has nowhere to go in the text and would be
  // the one to leave the cell.
  Key(wrap, Qt::Key_Up);
  EXPECT_EQ(q.RecNo(), 1) << "without dgAlwaysShowEditor Up never leaves the cell";
  EXPECT_TRUE(grid.InplaceEditorVisible());
  Key(wrap, Qt::Key_Return);
  q.CheckBrowseMode();
  EXPECT_EQ(q.FieldByName("name")->AsString(), "r1\nx") << "Enter still ends the edit";
}

TEST_F(InplaceWrapTest, WithTheEditorAlwaysShownUpAndDownLeaveAtTheEdgeLines) {
  grid.SetOptions(grid.Options() | dgAlwaysShowEditor);
  wrap->setPlainText("one\ntwo");
  wrap->moveCursor(QTextCursor::Start);
  Key(wrap, Qt::Key_Down);
  EXPECT_EQ(CaretLine(), 1) << "inside the text Down moves a line";
  EXPECT_EQ(q.RecNo(), 1);
  Key(wrap, Qt::Key_Down);
  EXPECT_EQ(q.RecNo(), 2) << "on the last line Down leaves the cell";
  // Changing the record may change the editor in use, so the pointer from SetUp is replaced by the
  // grid's current one before more keys are sent.
  editor = qobject_cast<TDBGridInplaceEdit*>(grid.InplaceEditor());
  ASSERT_TRUE(editor->WordWrap());
  editor->WrapEdit()->selectAll();
  Key(editor->WrapEdit(), Qt::Key_Up);
  EXPECT_EQ(q.RecNo(), 1) << "with the whole text selected Up leaves too";
}

}  // namespace
