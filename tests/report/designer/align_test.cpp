// The alignment and size tools of the designer window.
#include <QAction>
#include <QToolBar>

#include "designer_fixture.h"

namespace {

// Runs the designer's alignment, spacing and sizing commands on objects placed at known
// coordinates and compares the resulting rectangles. A typical test adds objects to the page,
// opens the designer, marks a selection and calls a command. The selection consists of a flag on
// each object plus the globals SelectionCount and SelectionAnchor, which have to agree before a
// command runs. Where a command is tried twice, it is first undone through ExpectUndone and the
// selection is made afresh before the second run.
class AlignTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    page = AddPage();
  }
  void Select(std::initializer_list<TRMView*> views) {
    // Only flags are set, so the order of the views passed in is lost. With no anchor, the
    // reference is the selected object that was added to the page last.
    for (int i = 0; i < page->ObjectCount(); ++i) page->Object(i)->Selected = false;
    for (TRMView* v : views) v->Selected = true;
    SelectionCount = int(views.size());
    SelectionAnchor = nullptr;
  }
  std::vector<QRect> Rects() {
    std::vector<QRect> out;
    for (int i = 0; i < page->ObjectCount(); ++i) out.push_back(Bounds(page->Object(i)));
    return out;
  }
  // Runs the tool, then undoes it: the objects are back where they were.
  void ExpectUndone(void (TRMDesignerForm::*tool)()) {
    const std::vector<QRect> before = Rects();
    // The whole command must add exactly one undo entry, however many objects it moves, so that a
    // single undo restores them all.
    const size_t entries = form->UndoList.size();
    (form.get()->*tool)();
    ASSERT_EQ(form->UndoList.size(), entries + 1);
    form->btnUndoClick();
    EXPECT_EQ(Rects(), before);
  }
  TRMPage* page = nullptr;
};

TEST_F(AlignTest, EdgesAndCentresFollowTheReferenceObject) {
  struct Case {
    const char* name;
    void (TRMDesignerForm::*tool)();
    // The reference spans 10 to 51 across and 5 to 26 down. Right gives 51 - 20 = 31 and bottom 26
    // - 10 = 16. Its odd sizes are halved downwards, so the centres give 10 + 20 - 10 = 20 and 5 +
    // 10 - 5 = 10.
    QRect moved;  // the other object, 20 x 10 at (100, 50), afterwards
  } cases[] = {{"left", &TRMDesignerForm::btnAlignLeftClick, {10, 50, 20, 10}},
               {"right", &TRMDesignerForm::btnAlignRightClick, {31, 50, 20, 10}},
               {"h-centre", &TRMDesignerForm::btnAlignHCenterClick, {20, 50, 20, 10}},
               {"top", &TRMDesignerForm::btnAlignTopClick, {100, 5, 20, 10}},
               {"v-centre", &TRMDesignerForm::btnAlignVCenterClick, {100, 10, 20, 10}},
               {"bottom", &TRMDesignerForm::btnAlignBottomClick, {100, 16, 20, 10}}};
  TRMView* fixed = Add(page, 300, 300, 5, 5);
  fixed->Restrictions = rmrDontMove;
  TRMView* other = Add(page, 100, 50, 20, 10);
  TRMView* ref = Add(page, 10, 5, 41, 21);  // the last selected object
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select({other, ref, fixed});
    ExpectUndone(c.tool);
    Select({other, ref, fixed});
    (form.get()->*c.tool)();
    EXPECT_EQ(Bounds(other), c.moved);
    EXPECT_EQ(Bounds(ref), QRect(10, 5, 41, 21));
    EXPECT_EQ(Bounds(fixed), QRect(300, 300, 5, 5));
    // Puts the other object back at (100, 50), where the check below and the next case expect it.
    form->btnUndoClick();
    // One selected object is not enough: nothing happens, nothing is recorded.
    Select({other});
    const size_t entries = form->UndoList.size();
    (form.get()->*c.tool)();
    EXPECT_EQ(Bounds(other), QRect(100, 50, 20, 10));
    EXPECT_EQ(form->UndoList.size(), entries);
  }
}

TEST_F(AlignTest, TheAnchorIsTheReferenceWhenThereIsOne) {
  TRMView* a = Add(page, 40, 0, 10, 10);
  TRMView* b = Add(page, 70, 0, 10, 10);
  Open();
  Select({a, b});
  // Without the anchor, b would be the reference as the later object, and a would move to 70
  // instead.
  SelectionAnchor = a;
  form->btnAlignLeftClick();
  EXPECT_EQ(b->Left, 40);
}

// A band selected alone is enough here: the command then works on the objects standing in the
// band, ordered by their left edges (50, 200, 300) and not by when they were added. Each also
// moves up to the band's top at 100.
TEST_F(AlignTest, AlignLeftInABandPacksItsContentsFromTheMargin) {
  TRMBandView* band = AddBand(page, 5, 100, 40);
  TRMView* third = Add(page, 300, 110, 30, 20);
  TRMView* first = Add(page, 50, 120, 40, 10);
  TRMView* fixed = Add(page, 200, 105, 25, 20);
  fixed->Restrictions = rmrDontMove;
  // Starts below the band, which ends at 140, so it is not part of the contents.
  TRMView* outside = Add(page, 10, 200, 20, 20);
  Open();
  Select({band});
  ExpectUndone(&TRMDesignerForm::btnAlignLeftClick);  // unselected contents come back too
  Select({band});
  form->btnAlignLeftClick();
  const int x = page->LeftMarginX();
  EXPECT_EQ(Bounds(first), QRect(x, 100, 40, 10));
  EXPECT_EQ(Bounds(fixed), QRect(200, 105, 25, 20));  // stays, but its width counts
  EXPECT_EQ(Bounds(third), QRect(x + 40 + 25, 100, 30, 20));
  EXPECT_EQ(Bounds(outside), QRect(10, 200, 20, 20));
}

// The mirror image of packing to the left: the rightmost object goes first, against the margin,
// and the next one ends where it begins.
TEST_F(AlignTest, AlignRightInABandPacksItsContentsToTheMargin) {
  TRMBandView* band = AddBand(page, 5, 100, 40);
  TRMView* left = Add(page, 50, 120, 40, 10);
  TRMView* right = Add(page, 300, 110, 30, 20);
  Open();
  Select({band});
  form->btnAlignRightClick();
  const int r = page->RightMarginX();
  EXPECT_EQ(Bounds(right), QRect(r - 30, band->Top, 30, 20));
  EXPECT_EQ(Bounds(left), QRect(r - 30 - 40, band->Top, 40, 10));
}

TEST_F(AlignTest, EqualSpacingStepsBetweenTheOuterEdges) {
  struct Case {
    std::vector<int> lefts;
    // Listed in the order of lefts, not sorted. For 99, 20, 0, 10 the step is 99 / 3 = 33, so 10
    // becomes 33 and 20 becomes 66 while 0 and 99 stay. In the last case the step is 10020 / 2 =
    // 5010, and -20 + 5010 = 4990.
    std::vector<int> expected;
  } cases[] = {{{0, 10, 100}, {0, 50, 100}},
               {{0, 10, 20, 99}, {0, 33, 66, 99}},
               {{99, 20, 0, 10}, {99, 66, 0, 33}},
               // Numeric order: a negative position and one past 9999.
               {{10000, -20, 3000}, {10000, -20, 4990}}};
  for (const Case& c : cases) {
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.lefts) + (vertical ? " vertical" : " horizontal"));
      page->Clear();
      std::vector<TRMView*> views;
      for (int v : c.lefts) views.push_back(vertical ? Add(page, 0, v, 5, 5) : Add(page, v, 0, 5, 5));
      // One designer window serves all the cases; only the page's objects are replaced between
      // them.
      if (!form) Open();
      for (TRMView* v : views) v->Selected = true;
      SelectionCount = int(views.size());
      SelectionAnchor = nullptr;
      if (vertical)
        form->btnAlignVSEClick();
      else
        form->btnAlignHSEClick();
      for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(vertical ? views[i]->Top : views[i]->Left, c.expected[i]) << i;
    }
  }
}

TEST_F(AlignTest, CentringOnThePageMovesTheGroupAndKeepsItsShape) {
  TRMView* a = Add(page, 11, 7, 20, 10);
  TRMView* b = Add(page, 40, 30, 13, 9);
  TRMView* fixed = Add(page, 0, 0, 3, 3);
  fixed->Restrictions = rmrDontMove;
  Open();
  Select({a, b, fixed});
  const int w = Surface()->width(), h = Surface()->height();
  form->btnAlignHWCenterClick();
  // The locked object does not move but still counts towards the group's extent, which runs from 0
  // to 40 + 13 = 53. The shift is negative when the surface is wider than that, so subtracting it
  // moves the objects right. Keep the formula in this form, because integer division truncates
  // towards zero.
  const int shiftX = 0 + (53 - 0 - w) / 2;  // leftmost is the fixed one at 0
  EXPECT_EQ(a->Left, 11 - shiftX);
  EXPECT_EQ(b->Left, 40 - shiftX);
  EXPECT_EQ(fixed->Left, 0);
  form->btnAlignVWCenterClick();
  // The lowest edge is that of b, 30 + 9 = 39.
  const int shiftY = 0 + (39 - 0 - h) / 2;
  EXPECT_EQ(a->Top, 7 - shiftY);
  EXPECT_EQ(b->Top, 30 - shiftY);
}

// The leftmost object stays and each following one starts at the right edge of its predecessor: 10
// + 20 = 30, then 30 + 25 = 55. Tops are left alone.
TEST_F(AlignTest, AbuttingLeftToRight) {
  TRMView* c = Add(page, 200, 5, 30, 10);
  TRMView* a = Add(page, 10, 50, 20, 10);
  TRMView* b = Add(page, 100, 70, 25, 10);
  Open();
  Select({c, a, b});
  ExpectUndone(&TRMDesignerForm::btnAlignLeftRightClick);
  Select({c, a, b});
  form->btnAlignLeftRightClick();
  EXPECT_EQ(Bounds(a), QRect(10, 50, 20, 10));
  EXPECT_EQ(Bounds(b), QRect(30, 70, 25, 10));
  EXPECT_EQ(Bounds(c), QRect(55, 5, 30, 10));
}

TEST_F(AlignTest, AbuttingTopToBottomCarriesBandContents) {
  TRMBandView* first = AddBand(page, 5, 0, 40);
  TRMBandView* second = AddBand(page, 8, 100, 30);
  // AddBand creates bands with zero width; 500 makes them span the memo at 20 to 40.
  first->Width = second->Width = 500;
  TRMView* inside = Add(page, 20, 105, 20, 10);
  Open();
  Select({second, first});
  ExpectUndone(&TRMDesignerForm::btnAlignTopBottomClick);
  Select({second, first});
  form->btnAlignTopBottomClick();
  EXPECT_EQ(second->Top, 40);
  // The memo is not selected but moves by the same 60 pixels as its band, from 105 to 45.
  EXPECT_EQ(inside->Top, 45);
}

TEST_F(AlignTest, SameSizes) {
  TRMView* a = Add(page, 0, 0, 20, 15);
  TRMView* b = Add(page, 0, 0, 50, 5);
  TRMBandView* band = AddBand(page, 5, 100, 40);
  Open();
  Select({a, b});
  form->btnSetWidthToMinClick();
  EXPECT_EQ(a->Width, 20);
  EXPECT_EQ(b->Width, 20);
  form->btnSetHeightToMaxClick();
  EXPECT_EQ(a->Height, 15);
  EXPECT_EQ(b->Height, 15);
  // A band as reference: widths stay; heights include the band.
  Select({a, band});
  SelectionAnchor = band;
  const size_t entries = form->UndoList.size();
  form->btnSetWidthToMaxClick();
  // A refused command must not leave an empty step in the undo list.
  EXPECT_EQ(form->UndoList.size(), entries);
  EXPECT_EQ(a->Width, 20);
  form->btnSetHeightToMaxClick();
  EXPECT_EQ(a->Height, 40);
  EXPECT_EQ(band->Height, 40);
}

TEST_F(AlignTest, FitToGridRoundsHalvesToEven) {
  TRMView* v = Add(page, 12, 20, 3, 0);
  TRMView* w = Add(page, 20, 4, 12, 13);
  Open();
  form->SetGridSize(8);
  Select({v, w});
  ExpectUndone(&TRMDesignerForm::GB3Click);
  Select({v, w});
  form->GB3Click();
  EXPECT_EQ(Bounds(v), QRect(16, 16, 8, 8));  // 12/8 = 1.5 -> 2; 20/8 = 2.5 -> 2; 3 -> 0 -> 8
  // 20/8 = 2.5 -> 2; 4/8 = 0.5 -> 0; 12/8 = 1.5 -> 2; 13/8 = 1.625 -> 2.
  EXPECT_EQ(Bounds(w), QRect(16, 0, 16, 16));
}

// Contents are paired by their left-to-right order in each band, so m1 goes with d1 and m2 with
// d2. The columns abut from the master's first left edge, 20, and the second starts at 20 + 50 =
// 70. Detail objects take over the master's lefts and widths, while top and height come from the
// leftmost object of their own band.
TEST_F(AlignTest, BandColumnsFollowTheMasterBand) {
  TRMBandView* master = AddBand(page, 5, 0, 40);
  TRMView* m2 = Add(page, 100, 10, 30, 12);
  TRMView* m1 = Add(page, 20, 5, 50, 20);
  TRMBandView* detail = AddBand(page, 8, 100, 40);
  TRMView* d2 = Add(page, 90, 110, 10, 8);
  TRMView* d1 = Add(page, 40, 120, 10, 8);
  Open();
  Select({master, detail});
  ExpectUndone(&TRMDesignerForm::ArrangeBandColumns);
  Select({master, detail});
  form->ArrangeBandColumns();
  EXPECT_EQ(Bounds(m1), QRect(20, 5, 50, 20));
  EXPECT_EQ(Bounds(m2), QRect(70, 5, 30, 20));
  EXPECT_EQ(Bounds(d1), QRect(20, 120, 50, 8));
  EXPECT_EQ(Bounds(d2), QRect(70, 120, 30, 8));
}

TEST_F(AlignTest, TheToolbarAndTheDefaultSize) {
  Open();
  const QList<QAction*> actions = form->ToolbarAlign->actions();
  ASSERT_EQ(actions.size(), 16);
  EXPECT_EQ(actions[0]->toolTip(), "左端对齐");
  EXPECT_EQ(actions[15]->toolTip(), "缩放高度到最大");
  struct Case {
    int grid, fontSize;
    // The width is 96 where that is a whole number of grid cells, and 108 = 6 x 18 for a grid of
    // 18. The height is the font size plus 8 up to 16, as in 12 + 8 = 20, but 17 gives 18 again.
    QSize size;
  } cases[] = {{4, 10, {96, 18}}, {18, 10, {108, 18}}, {8, 12, {96, 20}}, {8, 16, {96, 24}}, {8, 17, {96, 18}}};
  for (const Case& c : cases) {
    form->SetGridSize(c.grid);
    NewMemoFontSize = c.fontSize;
    EXPECT_EQ(form->DefaultObjectSize(), c.size) << c.grid << " " << c.fontSize;
  }
  // The font size is a global that outlives the test, so it is put back for the tests that follow.
  NewMemoFontSize = 10;
}

}  // namespace
