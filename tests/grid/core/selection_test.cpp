// The grid's selection: kinds, column sweeps across the anchor, the cell
// rectangle, changed strips, scroll-bar options and the unit's resources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/grid/core/grid_fixture.h"

using ::testing::HasSubstr;

namespace {

// Tests name columns by index and records by id, so an expected selection can be written as a
// short literal.
class SelectionTest : public GridFixture {
 protected:
  // Gives columns 0 to 5 over three rows. A failed ASSERT here returns only from this helper; the
  // calling test would carry on.
  void SixColumns() {
    OpenWithRows(3);
    for (const char* f : {"id", "name", "flag", "n", "amount", "note"}) grid.Columns().Add()->SetFieldName(f);
    ASSERT_EQ(grid.Columns().Count(), 6);
  }
  TColumnEh* C(int i) { return grid.Columns().Items(i); }
  // Joins the indexes in the order the selection lists them, so comparing with "2,3,4" checks the
  // order as well as the membership.
  QString Selected() {
    QStringList s;
    for (TColumnEh* c : grid.Selection().Columns().List()) s << QString::number(c->Index());
    return s.join(',');
  }
  // Moves the data set to the record to read its bookmark. Callers that depend on the current
  // record must locate it again afterwards.
  TBookmark Bm(int id) {
    q.Locate("id", id);
    return q.GetBookmark();
  }
};

// The steps run on one selection, each starting from the state the previous one left, so they
// cannot be reordered. After the click on 2, a sweep to 4 gives 2,3,4; the sweep to 0 then drops 3
// and 4 and adds 0 and 1, because the anchor is still 2. Ctrl+click on 3 moves the anchor there.
TEST_F(SelectionTest, ExtendingBackAcrossTheAnchorUndoesTheLastSweep) {
  SixColumns();
  TDBGridEhSelectionCols& cols = grid.Selection().Columns();
  struct Step {
    char op;  // c click, s shift+click, t ctrl+click
    int col;
    const char* selected;
    TDBGridEhSelectionType kind;
  } steps[] = {
      {'c', 2, "2", gstColumns},
      {'s', 4, "2,3,4", gstColumns},
      {'s', 0, "0,1,2", gstColumns},
      {'s', 1, "1,2", gstColumns},
      {'s', 5, "2,3,4,5", gstColumns},
      {'t', 3, "2,4,5", gstColumns},
      // Ctrl+click left the anchor (3) unselected: the sweep to 1 deselects.
      {'s', 1, "4,5", gstColumns},
      {'c', 4, "4", gstColumns},
      {'t', 4, "", gstNon},
  };
  for (const Step& s : steps) {
    if (s.op == 'c') cols.SelectColumn(C(s.col), false);
    if (s.op == 's') cols.ExtendToColumn(C(s.col));
    if (s.op == 't') cols.ToggleColumn(C(s.col));
    EXPECT_EQ(Selected(), s.selected) << s.op << s.col;
    EXPECT_EQ(grid.Selection().Kind(), s.kind) << s.op << s.col;
  }
  // An unselected anchor deselects what the sweep covers, never the anchor.
  cols.SelectColumn(C(0), false);
  // All six columns are selected here. The toggle takes out 3 and makes it the anchor, so the
  // second sweep to 5 removes 4 and 5 and leaves 0,1,2.
  cols.ExtendToColumn(C(5));
  cols.ToggleColumn(C(3));  // anchor 3, not selected
  cols.ExtendToColumn(C(5));
  EXPECT_EQ(Selected(), "0,1,2");
  // Invisible columns are never swept in.
  C(1)->SetVisible(false);
  cols.SelectColumn(C(0), false);
  cols.ExtendToColumn(C(2));
  EXPECT_EQ(Selected(), "0,2");
}

TEST_F(SelectionTest, KindsClearAndDropAsTheySay) {
  SixColumns();
  TDBGridEhSelection& sel = grid.Selection();
  q.Locate("id", 2);
  grid.SelectedRows().SetCurrentRowSelected(true);
  ASSERT_EQ(sel.Kind(), gstRecordBookmarks);
  sel.SelectWholeGrid();
  EXPECT_EQ(sel.Kind(), gstAll);
  // Selecting the whole grid replaces the row selection, so no bookmarks may stay behind in the
  // list.
  EXPECT_EQ(grid.SelectedRows().Count(), 0);
  int repaints = grid.RepaintCount();
  // Selecting what is already selected must not cost another repaint.
  sel.SelectWholeGrid();
  EXPECT_EQ(grid.RepaintCount(), repaints);

  // The indicator column (negative DataCol) counts only for whole records and the whole grid.
  TBookmark two = Bm(2);
  struct Case {
    TDBGridEhSelectionType kind;
    bool indicator, cell;
  } cases[] = {{gstAll, true, true},
               {gstRecordBookmarks, true, true},
               {gstRectangle, false, true},
               {gstColumns, false, true},
               {gstNon, false, false}};
  // Each kind is built from an empty selection so that it covers the cell in column 1 of record 2.
  // That cell is then expected to be selected for every kind but gstNon.
  for (const Case& k : cases) {
    sel.ClearSelection();
    switch (k.kind) {
      case gstAll:
        sel.SelectWholeGrid();
        break;
      case gstRecordBookmarks:
        grid.SelectedRows().SetCurrentRowSelected(true);
        break;
      case gstRectangle:
        sel.Rect().SelectCell(1, two, false);
        // The second cell extends the first to columns 1 to 2 and records 2 to 3; one cell alone
        // would leave the kind at gstNon.
        sel.Rect().SelectCell(2, Bm(3), true);
        break;
      case gstColumns:
        sel.Columns().SelectColumn(C(1), false);
        break;
      case gstNon:
        break;
    }
    // Bm(3) in the rectangle case has moved the data set. Returning to record 2 also prepares the
    // next pass, as the bookmark case selects whichever row is current.
    q.Locate("id", 2);
    ASSERT_EQ(sel.Kind(), k.kind);
    EXPECT_EQ(sel.IsDataCellSelected(-1, two), k.indicator) << k.kind;
    EXPECT_EQ(sel.IsDataCellSelected(1, two), k.cell) << k.kind;
  }

  // The link going inactive clears whatever was selected.
  sel.SelectWholeGrid();
  q.Close();
  EXPECT_EQ(sel.Kind(), gstNon);
}

TEST_F(SelectionTest, RectangleBoundsAndTheSingleCell) {
  SixColumns();
  TDBGridEhSelectionRect& r = grid.Selection().Rect();
  r.SelectCell(3, Bm(3), false);
  EXPECT_EQ(grid.Selection().Kind(), gstNon);  // one cell is no rectangle
  // The rectangle is dragged from its bottom right cell (3, record 3) to its top left (1, record
  // 1), so the bounds below come out ordered only if the corners are sorted.
  r.SelectCell(1, Bm(1), true);
  EXPECT_EQ(grid.Selection().Kind(), gstRectangle);
  EXPECT_EQ(r.LeftColumn(), 1);
  EXPECT_EQ(r.RightColumn(), 3);
  EXPECT_EQ(r.TopBookmark(), Bm(1));
  EXPECT_EQ(r.GetBottomRow(), Bm(3));
  struct Case {
    int col, id;
    bool selected;
  } cases[] = {{1, 1, true}, {3, 3, true}, {2, 2, true}, {0, 2, false}, {4, 2, false}};
  for (const Case& k : cases) EXPECT_EQ(r.CellSelected(k.col, Bm(k.id)), k.selected) << k.col << " " << k.id;
  r.SelectCell(1, Bm(1), false);
  EXPECT_EQ(grid.Selection().Kind(), gstNon);

  // Without a data source the rectangle has no records to compare, and the calls must raise with
  // exactly these texts.
  grid.SetDataSource(nullptr);
  struct Error {
    std::function<void()> call;
    const char* message;
  } errors[] = {{[&] { r.CellSelected(1, TBookmark("x")); }, "Error in function TDBGridEhSelectionRect.CellSelected"},
                {[&] { r.GetBottomRow(); }, "Error in TDBGridEhSelectionRect.GetBottomRow"},
                {[&] { r.LeftColumn(); }, "Error in TDBGridEhSelectionRect.GetBottomRow"}};
  for (const Error& e : errors) {
    try {
      e.call();
      ADD_FAILURE() << e.message;
    } catch (const EInvalidGridOperation& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
}

// Boxes that don't meet give the old box, the new box and two empty strips. Overlapping ones give
// left, top, right and bottom strips, of which those without a change have no width or no height.
// Growing from 10 to 20 down leaves only the last with an area, {0,10,10,20}; growing right to 25
// leaves only the third, {10,0,25,10}.
TEST(SelectionStrips, ChangedStripsOfTwoBoxes) {
  struct Case {
    const char* name;
    TRectEh oldBox, newBox;
    std::array<TRectEh, 4> strips;
  } cases[] = {
      {"apart", {0, 0, 10, 10}, {20, 20, 30, 30}, {{{0, 0, 10, 10}, {20, 20, 30, 30}, {}, {}}}},
      {"grown down",
       {0, 0, 10, 10},
       {0, 0, 10, 20},
       {{{0, 0, 0, 10}, {0, 0, 10, 0}, {10, 0, 10, 20}, {0, 10, 10, 20}}}},
      {"grown right",
       {0, 0, 10, 10},
       {0, 0, 25, 10},
       {{{0, 0, 0, 10}, {0, 0, 25, 0}, {10, 0, 25, 10}, {0, 10, 10, 10}}}},
  };
  for (const Case& c : cases) {
    auto got = ChangedStrips(c.oldBox, c.newBox);
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(got[i] == c.strips[i]) << c.name << " strip " << i << ": " << got[i].Left << "," << got[i].Top << ","
                                         << got[i].Right << "," << got[i].Bottom;
  }
}

TEST_F(SelectionTest, ScrollBarsAndUnitValues) {
  // The bar is visible from the start, so setting it visible again must not lay the grid out;
  // hiding it does so exactly once.
  int layouts = grid.LayoutCount();
  grid.VertScrollBar().SetVisible(true);
  EXPECT_EQ(grid.LayoutCount(), layouts);
  grid.VertScrollBar().SetVisible(false);
  EXPECT_EQ(grid.LayoutCount(), layouts + 1);
  // A scroll bar without a grid can still take the options of another, even one of the other
  // orientation.
  TDBGridEhScrollBar copy(nullptr, sbHorizontal);
  grid.VertScrollBar().SetTracking(true);
  copy.Assign(grid.VertScrollBar());
  EXPECT_FALSE(copy.Visible());
  EXPECT_TRUE(copy.Tracking());

  const TDBGridEhUnitValues& v = GridUnitValues();
  EXPECT_EQ(v.SortIndexFont->Name(), "Arial");
  // The font height is negative and follows the sort marker's bitmap: a bitmap 10 high would give
  // -9.
  EXPECT_EQ(v.SortIndexFont->Height(), 1 - LoadGridBitmap("DBSMDOWNEH").height());
  EXPECT_EQ(v.IncSearchTimeout, 1500);
  EXPECT_EQ(v.IncSearchColor, clYellow);
  EXPECT_EQ(v.IncSearchFontColor, clBlack);
  EXPECT_GT(v.CheckBoxCellWidth, 0);
  EXPECT_FALSE(v.ColumnSelectCursor.pixmap().isNull());
  for (const char* name : {"DBGARROWEH", "DBEDITEH", "DBINSERTEH", "DBMULTIDOTEH", "DBMULTIARROWEH", "DBGARROWEHW",
                           "DBSMUPEH", "RIGHTCUREH", "LEFTCUREH"})
    EXPECT_FALSE(LoadGridBitmap(name).isNull()) << name;
  try {
    // A missing cursor raises instead of returning a default one.
    LoadGridCursor("NOSUCHCUREH");
    ADD_FAILURE();
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Cannot load cursor resource");
  }
}

}  // namespace
