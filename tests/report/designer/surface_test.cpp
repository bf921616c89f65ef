// The design surface: insertion by the palette, selection by click,
// Shift-click and rubber band, moves and resizes with snapping, the shared
// border, the pencil, and the pixels it paints into its backing image.
#include <QLabel>
#include <functional>

#include "designer_fixture.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_view_record.h"

namespace {

using SurfaceTest = DesignerTest;

TEST_F(SurfaceTest, AClickWithTheMemoToolInsertsADefaultMemoAtTheSnappedPoint) {
  TRMPage* page = AddPage();
  Open();
  form->OB2->click();
  // The hover puts the outline in place, and the click inserts the object there. With grid 4 both
  // coordinates round down: 103 becomes 100, not the nearer 104.
  Hover(QPoint(101, 103));
  EXPECT_EQ(Surface()->CursorKind, TRMDesignerPage::crCross);
  // The outline already has the default memo size of 96 x 18, which gives the right edge 196 and
  // the bottom 118.
  EXPECT_EQ(WorkRect, (TRMWorkRect{100, 100, 196, 118}));
  Click(QPoint(101, 103));
  ASSERT_EQ(page->ObjectCount(), 1);
  auto* memo = dynamic_cast<TRMMemoView*>(page->Object(0));
  ASSERT_TRUE(memo);
  EXPECT_EQ(Bounds(memo), QRect(100, 100, 96, 18));
  EXPECT_EQ(memo->Name, "Memo1");
  EXPECT_TRUE(memo->Selected);
  EXPECT_EQ(SelectionCount, 1);
  EXPECT_TRUE(memo->TopLine.Visible && memo->LeftLine.Visible && memo->BottomLine.Visible && memo->RightLine.Visible);
  EXPECT_EQ(memo->FontSize, 10);
  EXPECT_EQ(memo->FillColor, clNone);
  EXPECT_TRUE(form->OB1->isChecked());  // the tool goes back to select
  EXPECT_TRUE(form->GetModified());
}

TEST_F(SurfaceTest, EachToolInsertsItsKindAndADraggedRectangleGivesTheSize) {
  struct Case {
    // A pointer to member lets one table name the tool buttons without needing a form, which is
    // created later.
    QToolButton* TRMDesignerForm::*button;
    const char* className;
  };
  const Case cases[] = {{&TRMDesignerForm::OB2, "TRMMemoView"},
                        {&TRMDesignerForm::OB4, "TRMPictureView"},
                        {&TRMDesignerForm::OB7, "TRMCalcMemoView"},
                        {&TRMDesignerForm::OB9, "TRMMoneyView"},
                        {&TRMDesignerForm::OB8, "TRMRegionView"}};
  TRMPage* page = AddPage();
  Open();
  int y = 40;
  for (const Case& c : cases) {
    (form.get()->*c.button)->click();
    Hover(QPoint(200, y));
    // The drag covers 81 x 41 pixels, which grid 4 cuts to 80 x 40. All y values used are
    // multiples of 4, so the top stays exactly at y.
    Drag(QPoint(200, y), {QPoint(260, y + 30), QPoint(281, y + 41)});
    ASSERT_EQ(page->Object(page->ObjectCount() - 1)->ClassName(), c.className);
    EXPECT_EQ(Bounds(page->Object(page->ObjectCount() - 1)), QRect(200, y, 80, 40)) << c.className;
    // A step of 60 leaves 20 pixels below each 40 pixel high object, so the next press lands on
    // empty page and not on the object before.
    y += 60;
  }
  // The add-in kinds are made by their class names.
  for (int n = 0; n < RMAddInObjectCount(); ++n) {
    // The first nine buttons belong to the built-in tools, so the add-in with index n has button 9
    // + n.
    QToolButton* b = form->ObjectButtons[size_t(9 + n)];
    b->click();
    Hover(QPoint(300, 700));
    Click(QPoint(300, 700));
    EXPECT_EQ(page->Object(page->ObjectCount() - 1)->ClassName(), RMGetAddInObject(n)->ClassRef.ClassName);
  }
}

TEST_F(SurfaceTest, TheBandToolAsksForTheTypeAndNamesTheBandByIt) {
  TRMPage* page = AddPage();
  Open();
  int offered = -1;
  // The hook answers in place of the type dialog. It captures offered by reference, so changing
  // the variable changes the next answer; -1 means cancelled.
  TRMDesignerForm::ChooseBandType = [&](QWidget*, bool) { return offered; };
  form->OB3->click();
  Hover(QPoint(0, 200));
  Click(QPoint(0, 200));
  EXPECT_EQ(page->ObjectCount(), 0);  // cancelled
  offered = 0;
  form->OB3->click();
  Hover(QPoint(0, 200));
  Click(QPoint(0, 200));
  ASSERT_EQ(page->ObjectCount(), 1);
  EXPECT_EQ(page->Object(0)->Name, "ReportTitle1");
  EXPECT_EQ(static_cast<TRMBandView*>(page->Object(0))->GetBandType(), 0);
}

TEST_F(SurfaceTest, TheSubReportToolAddsAPageTheTabsName) {
  TRMPage* page = AddPage();
  Open();
  form->OB5->click();
  Hover(QPoint(100, 300));
  Click(QPoint(100, 300));
  ASSERT_EQ(report->Pages()->GetCount(), 2);
  auto* sub = dynamic_cast<TRMSubReportView*>(page->Object(0));
  ASSERT_TRUE(sub);
  // SubPage is the index of the page counted from 0, so 1 is the page just added.
  EXPECT_EQ(sub->SubPage, 1);
  ASSERT_EQ(form->Tab1->count(), 2);
  EXPECT_EQ(form->Tab1->tabText(0), "页1");
  EXPECT_EQ(form->Tab1->tabText(1), sub->Name);
}

TEST_F(SurfaceTest, ShiftClickTogglesAndAPlainClickKeepsTheMultiSelection) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 80, 20);
  TRMView* b = Add(page, 200, 100, 80, 20);
  Open();
  Click(QPoint(110, 110));
  EXPECT_EQ(Selected(page), std::vector<TRMView*>{a});
  EXPECT_EQ(SelectionAnchor, a);
  Click(QPoint(210, 110), Qt::ShiftModifier);
  EXPECT_EQ(Selected(page), (std::vector<TRMView*>{a, b}));
  EXPECT_EQ(SelectionCount, 2);
  // The anchor stays at the object selected first; adding another with Shift does not move it.
  EXPECT_EQ(SelectionAnchor, a);
  EXPECT_TRUE(SelectionRectValid);
  // The rectangle encloses both memos, from the left edge of a at 100 to the right edge of b at
  // 280.
  EXPECT_EQ(WorkRect, (TRMWorkRect{100, 100, 280, 120}));
  Click(QPoint(110, 110));  // plain click on a member keeps both
  EXPECT_EQ(SelectionCount, 2);
  Click(QPoint(110, 110), Qt::ShiftModifier);
  EXPECT_EQ(Selected(page), std::vector<TRMView*>{b});
  // Removing the anchor object itself clears the anchor; b does not take its place although it is
  // still selected.
  EXPECT_EQ(SelectionAnchor, nullptr);
  Click(QPoint(500, 500));  // empty place
  EXPECT_EQ(SelectionCount, 0);
}

TEST_F(SurfaceTest, TheRubberBandSelectsWhatItTouchesAndBandsOnlyWhenNothingElse) {
  TRMPage* page = AddPage();
  TRMBandView* band = AddBand(page, 5, 300, 100);
  TRMView* a = Add(page, 100, 100, 80, 20);
  TRMView* b = Add(page, 200, 100, 80, 20);
  // This memo lies to the right of both drags and must stay unselected.
  Add(page, 400, 100, 80, 20);
  Open();
  // From the right edge of a to the left edge of b: both touched.
  Drag(QPoint(180, 60), {QPoint(190, 90), QPoint(200, 110)});
  EXPECT_EQ(Selected(page), (std::vector<TRMView*>{a, b}));
  // Here the drag stays within the height of the band and meets no memo, so the band itself ends
  // up selected.
  Drag(QPoint(50, 320), {QPoint(60, 340)});
  EXPECT_EQ(Selected(page), std::vector<TRMView*>{band});
}

TEST_F(SurfaceTest, DragsMoveByWholeGridStepsAndAltTurnsSnappingOff) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 80, 20);
  Open();
  // Three grid steps (grid 4) in one drag.
  Drag(QPoint(120, 110), {QPoint(126, 110), QPoint(132, 113)});
  // 12 pixels across make three steps, from 100 to 112. The 3 pixels down are less than one step,
  // so the top stays.
  EXPECT_EQ(Bounds(a), QRect(112, 100, 80, 20));
  // Steps smaller than the grid accumulate until they reach it.
  Hover(QPoint(120, 110));
  Press(QPoint(120, 110));
  // Two pixels are not enough for a step. They are kept, and the next move brings the total to 5,
  // which gives one step of 4: 112 becomes 116.
  Move(QPoint(122, 111));
  EXPECT_EQ(a->Left, 112);
  Move(QPoint(125, 112));
  EXPECT_EQ(a->Left, 116);
  Release(QPoint(125, 112));
  // With Alt the step is taken as it is.
  Drag(QPoint(120, 110), {QPoint(123, 111)}, Qt::AltModifier);
  // From (116, 100) the raw distance of 3 and 1 pixels gives (119, 101), which is off the grid.
  EXPECT_EQ(Bounds(a), QRect(119, 101, 80, 20));
  EXPECT_TRUE(form->GetModified());
}

TEST_F(SurfaceTest, OnlyTheDontMoveAndDontSizeBitsHoldAnObjectInPlace) {
  struct Case {
    // Each case is dragged 12 pixels to the right and then pulled 12 pixels wider at its right
    // edge. An unrestricted memo goes from 100 to 112 and from width 80 to 92.
    quint16 restrictions;
    QRect afterMove, afterResize;
  } cases[] = {
      {0, QRect(112, 100, 80, 20), QRect(112, 100, 92, 20)},
      {rmrDontEditMemo | rmrDontEditScript | rmrDontEditContents, QRect(112, 100, 80, 20), QRect(112, 100, 92, 20)},
      {rmrDontMove, QRect(100, 100, 80, 20), QRect(100, 100, 92, 20)},
      {rmrDontSize, QRect(112, 100, 80, 20), QRect(112, 100, 80, 20)},
  };
  for (const Case& c : cases) {
    TRMPage* page = AddPage();
    TRMView* a = Add(page, 100, 100, 80, 20);
    a->Restrictions = c.restrictions;
    Open();
    Drag(QPoint(120, 110), {QPoint(132, 110)});
    EXPECT_EQ(Bounds(a), c.afterMove) << c.restrictions;
    // The edge is taken after the move, because a memo that may not move has it at 180 and the
    // others at 192.
    const int right = a->Left + a->Width;
    Hover(QPoint(right, 110));
    Press(QPoint(right, 110));
    Move(QPoint(right + 12, 110));
    Release(QPoint(right + 12, 110));
    EXPECT_EQ(Bounds(a), c.afterResize) << c.restrictions;
    // The designer goes before the pages it shows are cleared, and each case starts with an empty
    // report.
    form.reset();
    report->Pages()->Clear();
  }
}

TEST_F(SurfaceTest, DraggingABandTakesItsContentsUnlessAltIsHeld) {
  TRMPage* page = AddPage();
  TRMBandView* band = AddBand(page, 5, 200, 60);
  TRMView* inside = Add(page, 100, 210, 80, 20);
  TRMView* outside = Add(page, 100, 400, 80, 20);
  Open();
  form->SetCurrentPage(0);  // the band takes the paper width when drawn
  // The press is inside the band but beside the memo. Of the 10 pixels across and 8 down, only the
  // 8 count.
  Drag(QPoint(300, 250), {QPoint(310, 258)});
  EXPECT_EQ(band->Top, 208);
  EXPECT_EQ(band->Left, 0);                            // bands move vertically only
  // The memo goes from 210 to 218: a move adds whole grid steps and does not pull an object onto
  // the grid.
  EXPECT_EQ(Bounds(inside), QRect(100, 218, 80, 20));  // and so do objects with them
  EXPECT_EQ(outside->Top, 400);
  // The band and the memo inside it are selected together, which is what carries the memo along.
  EXPECT_EQ(SelectionCount, 2);
  // A click on empty page drops that selection; otherwise the memo would still be selected in the
  // drag that follows.
  Click(QPoint(700, 700));
  // The point y = 262 is within the moved band, 208 to 268, and below the memo, which ends at 238.
  // With Alt the band moves by 8 and the memo stays at 218.
  Drag(QPoint(300, 262), {QPoint(300, 270)}, Qt::AltModifier);
  EXPECT_EQ(band->Top, 216);
  EXPECT_EQ(inside->Top, 218);
}

TEST_F(SurfaceTest, ResizingPastTheOppositeEdgeFlipsToTheOtherHandle) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 96, 20);
  Open();
  Click(QPoint(120, 110));
  Hover(QPoint(196, 120));
  EXPECT_EQ(Surface()->CursorKind, TRMDesignerPage::crSizeNWSE);
  Press(QPoint(196, 120));
  // The right edge follows the mouse from 196 to 76, past the left edge at 100. Width 96 less 120
  // is -24, which is turned into left 76 and width 24.
  Move(QPoint(76, 120));
  EXPECT_EQ(Bounds(a), QRect(76, 100, 24, 20));  // flipped: positive size
  EXPECT_EQ(Surface()->GrabbedHandle, 1);
  // A further 4 pixels left and 4 down now move the left and top edges. The right edge stays at
  // 100 and the bottom at 120, so the size becomes 28 x 16.
  Move(QPoint(72, 124));
  EXPECT_EQ(Bounds(a), QRect(72, 104, 28, 16));  // the top-left handle now follows
  Release(QPoint(72, 124));
  EXPECT_EQ(Surface()->GrabbedHandle, 0);
}

TEST_F(SurfaceTest, EdgeHandlesResizeOneSide) {
  struct Case {
    QPoint grab, to;
    TRMDesignerPage::TRMCursorKind cursor;
    QRect result;
  };
  // The grab points come from the memo's bounds: 148 is the middle of 100 to 196 and 110 the
  // middle of 100 to 120. All distances are multiples of 4, so snapping changes none of them. In
  // the last case the corner goes 8 right and 4 up, giving 104 x 24.
  const Case cases[] = {
      {{148, 100}, {148, 92}, TRMDesignerPage::crSizeNS, {100, 92, 96, 28}},
      {{148, 120}, {148, 132}, TRMDesignerPage::crSizeNS, {100, 100, 96, 32}},
      {{100, 110}, {108, 110}, TRMDesignerPage::crSizeWE, {108, 100, 88, 20}},
      {{196, 110}, {204, 110}, TRMDesignerPage::crSizeWE, {100, 100, 104, 20}},
      {{196, 100}, {204, 96}, TRMDesignerPage::crSizeNESW, {100, 96, 104, 24}},
  };
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 96, 20);
  Open();
  for (const Case& c : cases) {
    // Every case starts from the same bounds, since the grab points are fixed and the case before
    // has resized the memo.
    a->Left = 100, a->Top = 100, a->Width = 96, a->Height = 20;
    Click(QPoint(120, 105));
    Hover(c.grab);
    EXPECT_EQ(Surface()->CursorKind, c.cursor);
    Press(c.grab);
    Move(c.to);
    Release(c.to);
    EXPECT_EQ(Bounds(a), c.result) << c.grab.x() << "," << c.grab.y();
  }
}

TEST_F(SurfaceTest, TheSharedBorderMovesBetweenTwoObjectsButNeverToZeroWidth) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 96, 20);
  TRMView* b = Add(page, 196, 100, 96, 20);
  Open();
  Click(QPoint(120, 110));
  Click(QPoint(250, 110), Qt::ShiftModifier);
  // The border is at 196 and the mouse one pixel beside it, so the split cursor has some
  // tolerance.
  Hover(QPoint(197, 110));
  ASSERT_EQ(Surface()->CursorKind, TRMDesignerPage::crHSplit);
  Press(QPoint(197, 110));
  Move(QPoint(205, 110));
  // The border moves 8 pixels to 204. The outer edges at 100 and 292 stay, so one memo gains the 8
  // pixels that the other loses.
  Release(QPoint(205, 110));
  EXPECT_EQ(Bounds(a), QRect(100, 100, 104, 20));
  EXPECT_EQ(Bounds(b), QRect(204, 100, 88, 20));
  // Past the right object's right edge: both stay.
  Hover(QPoint(205, 110));
  ASSERT_EQ(Surface()->CursorKind, TRMDesignerPage::crHSplit);
  Press(QPoint(205, 110));
  // 100 pixels would put the border at 304, beyond the right edge of b at 292. The move is refused
  // as a whole, not cut to what would fit.
  Move(QPoint(305, 110));
  Release(QPoint(305, 110));
  EXPECT_EQ(Bounds(a), QRect(100, 100, 104, 20));
  EXPECT_EQ(Bounds(b), QRect(204, 100, 88, 20));
}

TEST_F(SurfaceTest, APencilLineFromRightToLeftStartsAtItsLeftEnd) {
  TRMPage* page = AddPage();
  Open();
  form->OB6->click();
  // The pencil goes to the nearest grid point, so (301, 199) becomes (300, 200).
  Hover(QPoint(301, 199));
  EXPECT_EQ(Surface()->CursorKind, TRMDesignerPage::crPencil);
  Drag(QPoint(301, 199), {QPoint(250, 212), QPoint(200, 220)});
  ASSERT_EQ(page->ObjectCount(), 1);
  TRMView* line = page->Object(0);
  EXPECT_EQ(line->ClassName(), "TRMLineView");
  // From (300, 200) to (200, 220): the right end is its left.
  EXPECT_EQ(line->Left, 200);
  EXPECT_EQ(line->Top, 200);
  EXPECT_EQ(line->Width, 100);
  EXPECT_DOUBLE_EQ(line->GetPropValue("FrameWidth").toDouble(), 2.0);
  EXPECT_TRUE(line->Selected);
  // A click without a drag draws nothing.
  Drag(QPoint(400, 400), {});
  EXPECT_EQ(page->ObjectCount(), 1);
}

TEST_F(SurfaceTest, APencilStartsAtANearbyObjectCorner) {
  TRMPage* page = AddPage();
  Add(page, 101, 101, 50, 21);
  Open();
  form->OB6->click();
  Hover(QPoint(103, 103));
  Drag(QPoint(103, 103), {QPoint(103, 203)});
  ASSERT_EQ(page->ObjectCount(), 2);
  // The start is taken from the corner at (101, 101), two pixels away, although that point is off
  // the grid. The drag of 100 pixels straight down is kept, giving width 0 and height 100.
  EXPECT_EQ(Bounds(page->Object(1)), QRect(101, 101, 0, 100));
}

TEST_F(SurfaceTest, ResizingASelectionScalesEveryObjectAndLeavesAFlatAxisAlone) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 100, 20);
  TRMView* b = Add(page, 200, 120, 100, 20);
  Open();
  Click(QPoint(150, 110));
  Click(QPoint(250, 130), Qt::ShiftModifier);
  Hover(QPoint(300, 140));
  ASSERT_EQ(Surface()->CursorKind, TRMDesignerPage::crSizeNWSE);
  Press(QPoint(300, 140));
  // The selection grows from 200 x 40 to 300 x 80, a factor of 1.5 across and 2 down. The left of
  // b becomes 100 + 100 * 1.5 = 250 and its top 100 + 20 * 2 = 140.
  Move(QPoint(400, 180));
  Release(QPoint(400, 180));
  EXPECT_EQ(Bounds(a), QRect(100, 100, 150, 40));
  EXPECT_EQ(Bounds(b), QRect(250, 140, 150, 40));

  // Two vertical lines on one vertical: the saved width is 0.
  TRMView* l1 = Add<TRMLineView>(page, 500, 100, 0, 40);
  TRMView* l2 = Add<TRMLineView>(page, 500, 200, 0, 40);
  // The handles are hidden before the selection changes. They are drawn in XOR, so they can be
  // erased only by drawing them again at the same places.
  Surface()->HideHandles();
  Surface()->UnselectAll();
  l1->Selected = l2->Selected = true;
  // The flags are set directly, so the count and the selection rectangle have to be brought into
  // line by hand before the handles can be hovered.
  SelectionCount = 2;
  Surface()->ComputeSelectionRect();
  Hover(QPoint(500, 240));
  ASSERT_EQ(Surface()->CursorKind, TRMDesignerPage::crSizeNWSE);
  Press(QPoint(500, 240));
  Move(QPoint(508, 254));
  Release(QPoint(508, 254));
  // 14 pixels down snap to 12: the height scales by 152 / 140.
  EXPECT_EQ(Bounds(l1), QRect(500, 100, 0, 43));
  // The second line starts 100 pixels below the top of the selection: 100 + 100 * 152 / 140 is
  // about 208.6, rounded to 209. The height 40 becomes about 43.4, rounded to 43. A width of 0
  // gives no factor to scale by, so the x values stay although the mouse went 8 pixels right.
  EXPECT_EQ(Bounds(l2), QRect(500, 209, 0, 43));
}

TEST_F(SurfaceTest, HandlesAreDrawnInXorSoASecondDrawErasesThem) {
  TRMPage* page = AddPage();
  Add(page, 100, 100, 96, 20);
  Open();
  Click(QPoint(120, 110));
  ASSERT_TRUE(Surface()->HandlesShown());
  // The snapshot has to be separate from the backing image, which the following calls draw into.
  const QImage shown = Surface()->BackingImage().copy();
  Surface()->HideHandles();
  const QImage hidden = Surface()->BackingImage().copy();
  EXPECT_NE(shown, hidden);
  // A white XOR dot inverts the pixel under it.
  EXPECT_EQ((shown.pixel(100, 100) ^ hidden.pixel(100, 100)) & 0xFFFFFF, 0xFFFFFFu);
  Surface()->ShowHandles();
  EXPECT_EQ(Surface()->BackingImage(), shown);
  // Eight handles for a single object: the midpoint of the top edge is one.
  EXPECT_NE(shown.pixel(148, 100), hidden.pixel(148, 100));
}

TEST_F(SurfaceTest, GridDotsEveryFourEightOrEighteenPixels) {
  AddPage();
  Open();
  struct Case {
    int grid;
    std::vector<QPoint> dots, blank;
  };
  // Dots lie at multiples of the spacing counted from the surface's corner. For 18 that makes 108
  // = 6 * 18 and 126 = 7 * 18, while 100 has a dot with grid 4 but none with grid 8.
  const Case cases[] = {
      {4, {{100, 100}, {104, 104}, {104, 100}}, {{102, 102}, {101, 100}}},
      {8, {{104, 104}, {112, 104}}, {{100, 100}, {108, 104}}},
      {18, {{108, 108}, {126, 108}, {108, 126}}, {{104, 104}, {117, 108}, {109, 108}}},
  };
  for (const Case& c : cases) {
    form->SetGridSize(c.grid);
    Surface()->RedrawAll();
    const QImage& img = Surface()->BackingImage();
    for (QPoint p : c.dots) EXPECT_EQ(img.pixel(p) & 0xFFFFFF, 0u) << c.grid << " " << p.x() << "," << p.y();
    for (QPoint p : c.blank) EXPECT_EQ(img.pixel(p) & 0xFFFFFF, 0xFFFFFFu) << c.grid << " " << p.x() << "," << p.y();
  }
  form->SetGridShow(false);
  // (108, 108) was a dot of the 18 pixel grid a moment ago, so switching the grid off must itself
  // ask for a redraw.
  EXPECT_EQ(Surface()->BackingImage().pixel(108, 108) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(SurfaceTest, TheGridDotsAreThoseOfItsBrushTiledFromTheCornerOverTheWholeArea) {
  TRMPage* page = AddPage();
  Open();
  // Inside the margins: background and grid only.
  const QRect inner(page->LeftMarginX() + 1, page->TopMarginY() + 1, 150, 150);
  struct Case {
    int grid, spacing;  // any grid but 4 and 18 tiles the 8 x 8 brush with one dot
  };
  // Grid 12 is the telling case: its dots are drawn 8 pixels apart, not 12.
  for (const Case c : {Case{4, 4}, Case{8, 8}, Case{12, 8}, Case{18, 18}}) {
    form->SetGridSize(c.grid);
    form->SetGridShow(true);
    Surface()->RedrawAll();
    const QImage& img = Surface()->BackingImage();
    // The mismatches are counted and checked once per grid, since the area has 150 * 150 = 22500
    // pixels.
    int wrong = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x) {
        // The test uses surface coordinates and not the distance from the margin, so the tiling
        // has to start at the corner of the surface.
        const bool dot = x % c.spacing == 0 && y % c.spacing == 0;
        wrong += (img.pixel(x, y) & 0xFFFFFF) != (dot ? 0u : 0xFFFFFFu);
      }
    EXPECT_EQ(wrong, 0) << c.grid;
  }
}

TEST_F(SurfaceTest, RedrawsAskedInARowDrawThePageOnceWhenItIsNextPaintedOrRead) {
  TRMPage* page = AddPage();
  CountedMemo* memo = Add<CountedMemo>(page, 100, 100, 96, 20);
  memo->FillColor = clRed;
  Open();
  const QRgb red = qRgb(255, 0, 0);
  struct Case {
    const char* reader;
    std::function<QImage()> read;
  };
  // Reading the image and painting the widget are the two ways to bring a pending redraw to
  // completion; grab() makes the widget paint itself.
  const Case cases[] = {
      {"the backing image", [&] { return Surface()->BackingImage().copy(); }},
      {"a paint", [&] { return Surface()->grab().toImage(); }},
  };
  for (const Case& c : cases) {
    // The colour changes in every round, so an image left from the round before would show the
    // wrong one.
    memo->FillColor = memo->FillColor == clRed ? clBlue : clRed;
    const QRgb want = memo->FillColor == clRed ? red : qRgb(0, 0, 255);
    memo->draws = 0;
    form->RedrawPage();
    form->RedrawPage();
    Surface()->RedrawAll();
    // Three requests have been made and nothing is drawn yet; the single draw comes with the read
    // below.
    EXPECT_EQ(memo->draws, 0) << c.reader;
    const QImage shown = c.read();
    EXPECT_EQ(memo->draws, 1) << c.reader;
    // The alpha byte is forced to opaque, because qRgb() gives an opaque value and the image's own
    // alpha does not matter here.
    EXPECT_EQ(shown.pixel(150, 110) | 0xFF000000, want) << c.reader;
  }
  // A redraw done in a paint while a preview draws in its own mode leaves
  // that mode alone.
  form->RedrawPage();
  // The scoped value sets the mode to 1 and puts the old one back at the end of the test, also
  // when a check fails.
  const endo::ScopedValue previewMode(RMDocumentMode, quint8(1));
  Surface()->grab();
  EXPECT_EQ(RMDocumentMode, 1);
}

TEST_F(SurfaceTest, ARepaintOfTheWholePageTakesThePlaceOfAPendingRedraw) {
  TRMPage* page = AddPage();
  CountedMemo* memo = Add<CountedMemo>(page, 100, 100, 96, 20);
  Open();
  const QRegion elsewhere(QRect(400, 400, 20, 20));
  struct Case {
    const char* repaint;
    std::function<void()> run;
    int draws;
  };
  // The first argument is the index of the last object to draw: 10000 is beyond the end and means
  // all, -1 means none. The region limits the drawing, and a null pointer means no limit.
  const Case cases[] = {
      {"every object, no region", [&] { Surface()->RepaintObjects(10000, nullptr); }, 1},
      {"the last object, the whole surface",
       [&] {
         const QRegion all(Surface()->rect());
         Surface()->RepaintObjects(page->ObjectCount() - 1, &all);
       },
       1},
      // The pending redraw still draws the page; the part repainted has no
      // object in it.
      {"a part without objects", [&] { Surface()->RepaintObjects(10000, &elsewhere); }, 1},
      {"no object, no region", [&] { Surface()->RepaintObjects(-1, nullptr); }, 1},
  };
  for (const Case& c : cases) {
    memo->FillColor = memo->FillColor == clRed ? clBlue : clRed;
    const QRgb want = memo->FillColor == clRed ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
    form->RedrawPage();
    // The counter is cleared with the redraw still pending, so what it shows afterwards was drawn
    // by the repaint call.
    memo->draws = 0;
    c.run();
    // Checked before BackingImage() is read, since reading would itself complete a redraw still
    // pending. A count of 2 would mean that the page was drawn for the pending redraw and then
    // again.
    EXPECT_EQ(memo->draws, c.draws) << c.repaint;
    EXPECT_EQ(Surface()->BackingImage().pixel(150, 110) | 0xFF000000, want) << c.repaint;
  }
}

TEST_F(SurfaceTest, MarginsAreDrawnInGrey) {
  TRMPage* page = AddPage();
  Open();
  const QImage& img = Surface()->BackingImage();
  const int l = page->LeftMarginX(), t = page->TopMarginY();
  // Both points are taken 50 pixels away from the corner, so each lies on one margin line alone.
  EXPECT_EQ(img.pixel(l, t + 50) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(img.pixel(l + 50, t) & 0xFFFFFF, 0x808080u);
}

TEST_F(SurfaceTest, ManyObjectsAndObjectsFarAwayDrawAndSelectWithoutHarm) {
  TRMPage* page = AddPage();
  // Fifty rows of twenty memos, each 28 x 18 in a cell of 30 x 20, so neighbours do not touch.
  for (int i = 0; i < 1000; ++i) Add(page, (i % 20) * 30, (i / 20) * 20, 28, 18);
  // The far corners are some 3,000,000,000 apart, more than a 32-bit int can hold, so a plain
  // difference of edges would overflow. The next two objects add negative widths and heights.
  Add(page, -2000000000, -2000000000, 2000000000, 2000000000);
  Add(page, 1000000000, 1000000000, -50, -50);
  Add(page, 100, 100, -40, -30);
  Open();
  // (1, 1) lies on the first memo, where a plain drag would move it; Ctrl starts a rubber band
  // instead. The area up to (200, 200) meets at least 7 columns and 10 rows, which is well over 50
  // memos.
  Drag(QPoint(1, 1), {QPoint(200, 200)}, Qt::ControlModifier);
  EXPECT_GT(SelectionCount, 50);
  Drag(QPoint(20, 20), {QPoint(40, 40)});
  Click(QPoint(100, 100));
  form->SelectAllCommand();
  // Selecting all goes by the list and not by position, so the far object and those of negative
  // size are counted too.
  EXPECT_EQ(SelectionCount, page->ObjectCount());
  Surface()->RedrawAll();
}

TEST_F(SurfaceTest, BandsComeFirstWithTheOverlayInFrontAndCrossBandsLast) {
  TRMPage* page = AddPage();
  TRMView* memo = Add(page, 10, 10, 20, 20);
  // Type 19 is the cross band and 13 the overlay. They are added out of order, after a memo, so
  // that sorting has something to move.
  TRMBandView* cross = AddBand(page, 19, 0, 20);
  TRMBandView* data = AddBand(page, 5, 100, 20);
  TRMBandView* overlay = AddBand(page, 13, 200, 20);
  TRMBandView* header = AddBand(page, 2, 0, 20);
  Open();
  Surface()->SortBands();
  std::vector<TRMView*> order;
  for (int i = 0; i < page->ObjectCount(); ++i) order.push_back(page->Object(i));
  // The data band stays before the header although its top is lower on the page: apart from the
  // overlay and the cross band, bands keep the order in which they were added.
  EXPECT_EQ(order, (std::vector<TRMView*>{overlay, data, header, cross, memo}));
}

TEST_F(SurfaceTest, ADropWithoutAFieldInsertsNothingAndAFieldBecomesAMemo) {
  TRMPage* page = AddPage();
  Open();
  Surface()->DropField(QPoint(100, 100), QString());
  EXPECT_EQ(page->ObjectCount(), 0);
  Surface()->DropField(QPoint(101, 102), "ADOQuery1.\"xm\"");
  ASSERT_EQ(page->ObjectCount(), 1);
  // The field name is put in square brackets as it is, with its inner quotes.
  EXPECT_EQ(page->Object(0)->Memo, QStringList{"[ADOQuery1.\"xm\"]"});
  // A drop snaps differently from a click with the tool: (101, 102) gives (96, 96) here, where a
  // click at (101, 103) gives (100, 100).
  EXPECT_EQ(Bounds(page->Object(0)), QRect(96, 96, 96, 18));
  EXPECT_TRUE(form->OB1->isChecked());
}

}  // namespace

// Qt gives a double click as press, release, double click, release: no
// second press follows the double click, so the user's next click selects.
TEST_F(SurfaceTest, TheClickAfterADoubleClickThatOpenedAnEditorSelectsAsAnyOther) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 80, 20);
  TRMView* b = Add(page, 200, 100, 80, 20);
  TRMDesignerForm* d = Open();
  std::vector<TRMView*> edited;
  // The hook records the object instead of opening an editor, so the test needs no dialog.
  d->ShowObjectEditor = [&](TRMView* v) { edited.push_back(v); };
  Click(QPoint(110, 110));
  Send(QEvent::MouseButtonDblClick, QPoint(110, 110), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  Release(QPoint(110, 110));
  EXPECT_EQ(edited, std::vector<TRMView*>{a});
  // Nothing may be left over from the double click, such as a press still to be ignored, or this
  // click would not reach b.
  Click(QPoint(210, 110));
  EXPECT_EQ(Selected(page), std::vector<TRMView*>{b});
}

namespace {

// Opening a modal window makes the mouse leave the surface: the window
// system sends the surface a leave event.
void LeaveAsAModalWindowDoes(QWidget* Surface) {
  // sendEvent() delivers at once and does not take ownership, so the event can live on the stack.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Surface, &leave);
}

// A dialog that opens between the button-down and the insertion (the band
// type, the editor of the new object) neither moves the new object nor
// leaves an outline on the page.
TEST_F(SurfaceTest, ADialogOpenedByAnInsertionLeavesTheObjectWhereTheUserClicked) {
  struct Case {
    const char* name;
    QToolButton* TRMDesignerForm::*tool;
    bool editAfterInsert;
    bool keepTool;
    // A width of 0 marks a band, for which only the top and height are compared.
    QRect expected;
  };
  const Case cases[] = {
      {"band tool", &TRMDesignerForm::OB3, false, false, QRect(100, 300, 0, 18)},
      {"band tool kept down", &TRMDesignerForm::OB3, false, true, QRect(100, 300, 0, 18)},
      {"memo with its editor", &TRMDesignerForm::OB2, true, false, QRect(100, 300, 96, 18)},
      {"memo with its editor, tool kept down", &TRMDesignerForm::OB2, true, true, QRect(100, 300, 96, 18)},
  };
  // Keeps the chooser that was set and restores it at the end, since the lambdas assigned below
  // refer to variables of this test.
  const endo::ScopedValue chooser(TRMDesignerForm::ChooseBandType);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    TRMPage* page = AddPage();
    Open();
    form->EditAfterInsert = c.editAfterInsert;
    int dialogs = 0;
    TRMDesignerForm::ChooseBandType = [&](QWidget*, bool) {
      ++dialogs;
      LeaveAsAModalWindowDoes(Surface());
      return 3;  // page footer
    };
    // This hook belongs to the form, so it is set again after every Open().
    form->ShowObjectEditor = [&](TRMView*) {
      ++dialogs;
      LeaveAsAModalWindowDoes(Surface());
    };
    (form.get()->*c.tool)->click();
    KeepTool = c.keepTool;
    // (101, 303) snaps down to (100, 300), the position expected in every case.
    Hover(QPoint(101, 303));
    Click(QPoint(101, 303));
    // Each case opens exactly one dialog: a band asks for its type with the editor switched off, a
    // memo opens its editor. Without this check a case could pass with no leave event sent.
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(page->ObjectCount(), 1);
    TRMView* v = page->Object(0);
    if (c.expected.width() == 0) {
      // A band spans the page: its top and height are the user's.
      EXPECT_EQ(v->Left, 0);
      EXPECT_EQ(v->Top, c.expected.top());
      EXPECT_EQ(v->Height, c.expected.height());
    } else {
      EXPECT_EQ(Bounds(v), c.expected);
    }
    // What the page shows is the page drawn afresh: no stray outline.
    const QImage shown = Surface()->BackingImage().copy();
    // The image is copied before this full redraw. An outline left behind by the leave event would
    // be in the copy and not in the fresh drawing.
    Surface()->RedrawAll();
    EXPECT_TRUE(shown == Surface()->BackingImage());
    // KeepTool is a global and would carry over into the next case and later tests.
    KeepTool = false;
    form.reset();
  }
}

// The count of selected objects follows every Shift-click, adding and
// removing, and agrees with the objects' flags.
TEST_F(SurfaceTest, EachShiftClickAddsOrRemovesOneFromTheSelectionCount) {
  TRMPage* page = AddPage();
  TRMView* a = Add(page, 100, 100, 80, 20);
  TRMView* b = Add(page, 200, 100, 80, 20);
  TRMView* c = Add(page, 300, 100, 80, 20);
  Open();
  struct Step {
    QPoint at;
    Qt::KeyboardModifiers mods;
    std::vector<TRMView*> selected;
  };
  // The steps remove an object from the middle, then the first, then the last one left. The final
  // step uses Shift with nothing selected and must select b like a plain click.
  const Step steps[] = {
      {QPoint(110, 110), Qt::NoModifier, {a}},          {QPoint(210, 110), Qt::ShiftModifier, {a, b}},
      {QPoint(310, 110), Qt::ShiftModifier, {a, b, c}}, {QPoint(210, 110), Qt::ShiftModifier, {a, c}},
      {QPoint(110, 110), Qt::ShiftModifier, {c}},       {QPoint(310, 110), Qt::ShiftModifier, {}},
      {QPoint(210, 110), Qt::ShiftModifier, {b}},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    Click(s.at, s.mods);
    EXPECT_EQ(Selected(page), s.selected);
    // The count is kept apart from the flags, so it is compared after each step; a slip in one
    // step would otherwise be carried along unseen.
    EXPECT_EQ(SelectionCount, int(s.selected.size()));
  }
  // With one left, the status bar names it.
  EXPECT_EQ(form->StatusPanels[2]->text().section(QLatin1Char(':'), 0, 0), b->Name);
}

}  // namespace
