// Coordinates, automatic zoom, zoom steps, scroll limits and bars, wheel,
// drag scrolling and interaction modes of the single-image view.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/image/view/view_test_helpers.h"

namespace {

using namespace endo::test;

// Zooming follows the screen offset from ImageAreaLeft plus the scroll position. At 150 with
// scroll 30, column 1 is position 31, and 31 / 1.5 rounds down to pixel 20. Pixel 21 starts at
// 31.5, so its first full column is 32 - 30 = 2. At 33, pixel 3 falls at 0.99, still column 0, and
// pixel 4 at 1.32 is the first to reach column 1.
TEST(ViewCoordinates, BothWaysAtZoomsWithScrollAndCentring) {
  struct Case {
    double zoom;
    int scrollX, scrollY;
    int areaLeft, areaTop;
    // (client, bitmap) pairs along x that the coordinate model fixes
    int c1, b1, c2, b2;
  } cases[] = {
      {2, 0, 0, 97, 73, 98, 50, 97, 0},   {33, 0, 0, 60, 48, 61, 4, 60, 0},  // 3 still lands on the first column
      {50, 0, 0, 40, 35, 41, 2, 41, 3},   {100, 20, 5, 0, 0, 0, 20, 7, 27},
      {150, 30, 0, 0, 0, 1, 20, 2, 21},  // the first screen column showing 21 (and 23: 5)
      {400, 100, 40, 0, 0, 3, 25, 4, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    auto v = MakeView(200, 150);
    // Bars would take space from the 200 x 150 client area, and the fixed area offsets and scroll
    // positions of the table would no longer hold.
    v->SetScrollBars(ssNone);
    // Both sides stay below 256, so every coordinate keeps its own byte value in the pattern and a
    // wrong column or row shows as a wrong colour.
    SetImage(*v, 240, 160);
    v->SetZoom(c.zoom);
    v->ScrollTo(c.scrollX, c.scrollY);
    EXPECT_EQ(v->ImageAreaLeft(), c.areaLeft);
    EXPECT_EQ(v->ImageAreaTop(), c.areaTop);
    EXPECT_EQ(v->ScrollX(), c.scrollX);
    EXPECT_EQ(v->ClientToBitmapX(c.c1), c.b1);
    EXPECT_EQ(v->BitmapToClientX(c.b2), c.c2);
    // Pixel 23 starts at 34.5, and less the scroll of 30 that is 4.5, which rounds up to column 5.
    if (c.zoom == 150) {
      EXPECT_EQ(v->BitmapToClientX(23), 5);
    }
    // What is drawn agrees with the model at every tested point.
    QImage shot = v->grab().toImage();
    int x2 = c.areaLeft + v->ExtentX(), y2 = c.areaTop + v->ExtentY();
    for (int y = c.areaTop; y < y2; y += 7)
      for (int x = c.areaLeft; x < x2; x += 5) {
        // Starting from a screen point yields only pixels that are really shown. Below 100 the
        // others do not survive the round trip: at 50, pixel 3 maps to column 41, but column 41
        // shows pixel 2.
        int bx = v->ClientToBitmapX(x), by = v->ClientToBitmapY(y);
        ASSERT_EQ(shot.pixel(x, y), Rgb(PatternAt(bx, by))) << x << "," << y;
        // Both ways: the first screen column of a pixel shows that pixel.
        EXPECT_EQ(v->ClientToBitmapX(v->BitmapToClientX(bx)), bx);
        EXPECT_LE(v->BitmapToClientX(bx), x);
      }
    // Only a centred image has a column to its left. The pattern has blue 77 throughout, so black
    // can come only from the background that MakeView sets.
    if (c.areaLeft > 0) {
      EXPECT_EQ(shot.pixel(c.areaLeft - 1, y2 - 1), qRgb(0, 0, 0));
    }
  }
}

// The smaller of the two ratios decides: 50 x 20 in 200 x 100 allows 400 across and 500 down, so
// 400. Stretch only enlarges and Shrink only reduces; in the opposite case they leave 100. For
// 30000 x 10 the ratio is about 0.67, which is raised to 1.
TEST(ViewAutoZoom, FitStretchShrink) {
  enum Flags { Fit = 1, Stretch = 2, Shrink = 4 };
  struct Case {
    int flags;
    int w, h;
    double zoom;
  } cases[] = {
      {Fit, 400, 100, 50},  // larger: fitted
      {Fit, 50, 20, 400},   // smaller: fitted
      {Stretch, 50, 20, 400}, {Stretch, 400, 100, 100}, {Shrink, 400, 100, 50},
      {Shrink, 50, 20, 100},  {Fit, 1, 1, 100},  // a single pixel stays at 100
      {Fit, 30000, 10, 1},                       // fit below 1 becomes 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.w << "x" << c.h);
    auto v = MakeView(200, 100);
    SetImage(*v, c.w, c.h);
    // The image is already set and no Update follows, so switching the mode must itself lead to
    // the new zoom.
    if (c.flags & Fit) v->SetAutoFit(true);
    if (c.flags & Stretch) v->SetAutoStretch(true);
    if (c.flags & Shrink) v->SetAutoShrink(true);
    EXPECT_DOUBLE_EQ(v->Zoom(), c.zoom);
  }
}

// FitImage takes 4 off each side of the control, so 204 x 104 counts as 200 x 100. With the full
// width the result would be 51 instead of 50.
TEST(ViewAutoZoom, FitImageUsesTheControlLessEdges) {
  auto v = MakeView(204, 104);
  SetImage(*v, 400, 100);
  v->FitImage();
  EXPECT_DOUBLE_EQ(v->Zoom(), 50);  // min(100 / 1, 200 / 4)
}

// The left button goes to the next larger zoom step and the right button to the next smaller one,
// also from values between steps, such as 33 to 50. At 2 there is nothing smaller, so the zoom
// stays and no change may be reported.
TEST(ViewZoom, MouseStepsAndHandlers) {
  struct Case {
    double from;
    Qt::MouseButton button;
    double to;
  } cases[] = {
      {33, Qt::LeftButton, 50}, {100, Qt::LeftButton, 200}, {150, Qt::RightButton, 100}, {100, Qt::RightButton, 75},
      {2, Qt::RightButton, 2},  {75, Qt::LeftButton, 100},  {300, Qt::RightButton, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    auto v = MakeView(200, 150);
    SetImage(*v, 100, 80);
    v->SetMouseInteract(IEMI(miZoom));
    v->SetZoom(c.from);
    int changes = 0;
    // Attached after SetZoom so that the preparation is not counted; only change code 1 adds to
    // the count.
    v->OnViewChange = [&](TDorozUvView*, int change) { changes += change == 1; };
    // The click has to hit the image, which at zoom 2 is only about two pixels wide, so the point
    // is computed from the shown area.
    QPoint centre(v->ImageAreaLeft() + v->ExtentX() / 2, v->ImageAreaTop() + v->ExtentY() / 2);
    QTest::mouseClick(v.get(), c.button, {}, v->ClientToWidget(centre));
    EXPECT_DOUBLE_EQ(v->Zoom(), c.to);
    EXPECT_EQ(changes > 0, c.to != c.from);
  }
  // A handler that proposes the current zoom cancels the step.
  auto v = MakeView(200, 150);
  SetImage(*v, 100, 80);
  v->SetMouseInteract(IEMI(miZoom));
  double proposed = 0;
  // The handler receives the next step by reference and may replace it; here 200 is recorded and
  // then overwritten with 100.
  v->OnZoomIn = [&](TDorozUvView* s, double& z) {
    proposed = z;
    z = s->Zoom();
  };
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, v->ClientToWidget(QPoint(100, 75)));
  EXPECT_DOUBLE_EQ(proposed, 200);
  EXPECT_DOUBLE_EQ(v->Zoom(), 100);
  // A click beside the centred image does not zoom.
  v->OnZoomIn = nullptr;
  // At zoom 100 the image covers x from 50 and y from 35, so (5, 5) is outside it. The handler had
  // to be removed first, since it would cancel the step and hide a wrong zoom.
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, v->ClientToWidget(QPoint(5, 5)));
  EXPECT_DOUBLE_EQ(v->Zoom(), 100);
}

TEST(ViewZoom, BadValuesAreIgnored) {
  const double bad[] = {0,
                        -5,
                        100,  // the current zoom
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        1e12,    // zoomed size beyond 32 bits
                        1e-12};  // coordinate tables beyond 32 bits
  for (double z : bad) {
    auto v = MakeView(200, 150);
    SetImage(*v, 1000, 1000);
    int changes = 0;
    v->OnViewChange = [&](TDorozUvView*, int) { ++changes; };
    v->SetZoom(z);
    // Both ways of setting the zoom must refuse the value without calling OnViewChange, whatever
    // the change code.
    v->ZoomAtPoint(10, 10, z);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100) << z;
    EXPECT_EQ(changes, 0) << z;
  }
}

TEST(ViewScroll, LimitsBarsAndThumb) {
  auto v = MakeView(200, 150);
  SetImage(*v, 400, 300);
  int mx = 0, my = 0;
  v->GetScrollLimits(mx, my);
  ASSERT_FALSE(v->HorzScrollBar()->isHidden());
  ASSERT_FALSE(v->VertScrollBar()->isHidden());
  EXPECT_EQ(mx, 400 - v->GetViewWidth());
  EXPECT_EQ(my, 300 - v->GetViewHeight());
  EXPECT_EQ(v->GetViewWidth(), 200 - v->VertScrollBar()->width());
  // Bars run over 65536 units.
  double scale = (v->GetViewWidth() + mx) / 65536.0;
  EXPECT_DOUBLE_EQ(v->ScrollScaleX(), scale);
  EXPECT_EQ(v->HorzScrollBar()->pageStep(), static_cast<int>(v->GetViewWidth() / scale));
  v->ScrollTo(100000, -5);  // clamped
  EXPECT_EQ(v->ScrollX(), mx);
  EXPECT_EQ(v->ScrollY(), 0);
  EXPECT_EQ(v->HorzScrollBar()->value(), static_cast<int>(mx / scale));
  // Thumb tracking off: only the final position scrolls.
  v->HScrollBarParams.TrackThumb = false;
  v->ScrollBarMessage(false, sbThumbTrack, 1000);
  // The tracking message leaves the view at the limit reached by the clamped ScrollTo.
  EXPECT_EQ(v->ScrollX(), mx);
  v->ScrollBarMessage(false, sbThumbPosition, 1000);
  EXPECT_EQ(v->ScrollX(), static_cast<int>(1000 * scale));
  // An amount of -1 selects the default: one pixel for a line, the view width for a page. Other
  // amounts are pixels, so a page of 3 goes from 50 to 47.
  struct Step {
    TIEScrollCode code;
    int lineAmount, pageAmount;
    int expected;  // from 50
  } steps[] = {
      {sbLineDown, -1, -1, 51}, {sbLineUp, -1, -1, 49}, {sbLineDown, 10, -1, 60}, {sbPageDown, -1, -1, 50 + 200 - 17},
      {sbPageUp, -1, 3, 47},    {sbTop, -1, -1, 0},     {sbBottom, -1, -1, -1},
  };
  for (const Step& s : steps) {
    v->ScrollTo(50, 0);
    v->HScrollBarParams.LineAmount = s.lineAmount;
    v->HScrollBarParams.PageAmount = s.pageAmount;
    v->ScrollBarMessage(false, s.code, 0);
    int expected = s.expected;
    // These two results depend on the bar width of the platform style, so they are computed here
    // instead of taken from the table. With a bar 17 wide, 50 + 183 = 233 passes the limit of 217
    // and is clamped to it.
    if (s.code == sbPageDown) expected = std::min(50 + v->GetViewWidth(), mx);
    if (s.code == sbBottom) expected = mx;
    EXPECT_EQ(v->ScrollX(), expected) << s.code;
  }
  // A fitting image: no scrolling, bars hidden or shown disabled.
  SetImage(*v, 50, 40);
  v->GetScrollLimits(mx, my);
  EXPECT_EQ(mx + my, 0);
  EXPECT_TRUE(v->HorzScrollBar()->isHidden());
  v->KeepDisabledScrollBars = true;
  v->Update();
  EXPECT_FALSE(v->HorzScrollBar()->isHidden());
  EXPECT_FALSE(v->HorzScrollBar()->isEnabled());
}

TEST(ViewScroll, UpdateSettlesWhereBarsComeAndGo) {
  // Sizes around the point where a bar's appearance changes the need for
  // the other one: Update ends in at most three rounds, consistently.
  for (int side = 180; side <= 230; ++side) {
    // From side 200 on the image fits without bars, but a bar takes room: at side 205 a 17 wide
    // bar leaves 188, which would make the other bar necessary too.
    auto v = MakeView(side, side);
    SetImage(*v, 200, 200);
    EXPECT_LE(v->LastUpdateRounds(), 3) << side;
    int mx = 0, my = 0;
    v->GetScrollLimits(mx, my);
    // A hidden bar must mean there is nothing to scroll in its direction, otherwise part of the
    // image could not be reached with the bars.
    if (v->HorzScrollBar()->isHidden()) {
      EXPECT_EQ(mx, 0) << side;
    }
    if (v->VertScrollBar()->isHidden()) {
      EXPECT_EQ(my, 0) << side;
    }
  }
}

// Sends the event straight to the view and returns after it is handled, so callers can check the
// result at once. A delta of 120 is one notch, positive when turned away from the user.
void Wheel(TDorozUvView& v, int delta, Qt::KeyboardModifiers mods = {}) {
  QPointF pos(v.ClientToWidget(QPoint(20, 20)));
  QWheelEvent e(pos, v.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&v, &e);
}

// Action 1 scrolls, 2 zooms and 0 does nothing. Kind 1 takes the step as a percentage, kind 0 as
// an absolute amount: 30 zooms from 100 to 130, and 10 % of the 150 high view scrolls by 15. In
// scrollY, -1 expects the lower limit, here 400 - 150 = 250, and -2 skips the check.
TEST(ViewWheel, ZoomAndScrollSteps) {
  struct Case {
    int action, kind, step;
    bool reverse;
    int delta;
    double zoom;
    int scrollY;
  } cases[] = {
      {2, 1, 8, false, 120, 92, -2},  // away from the user: out by 8 %
      {2, 1, 8, false, -120, 108, -2},
      {2, 1, 8, true, -120, 92, -2},
      {2, 0, 30, false, -120, 130, -2},
      {2, 0, 2000000000, false, -120, 100, 0},  // huge step: zoom refused
      {1, 0, 8, false, -120, 100, 8},
      {1, 1, 10, false, -120, 100, 15},          // 10 % of the view height
      {1, 0, 2000000000, false, -120, 100, -1},  // huge step: clamped to the end
      {0, 1, 8, false, -120, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.action << " " << c.kind << " " << c.step);
    auto v = MakeView(150, 150);
    v->SetScrollBars(ssNone);
    SetImage(*v, 400, 400);
    v->MouseWheelParams.WheelAction = c.action;
    v->MouseWheelParams.WheelStepKind = c.kind;
    v->MouseWheelParams.WheelStep = c.step;
    v->MouseWheelParams.ReverseWheel = c.reverse;
    Wheel(*v, c.delta);
    EXPECT_DOUBLE_EQ(v->Zoom(), c.zoom);
    int mx = 0, my = 0;
    v->GetScrollLimits(mx, my);
    if (c.scrollY != -2) {  // -2: zooming keeps the centre, scrolling follows
      EXPECT_EQ(v->ScrollY(), c.scrollY == -1 ? my : c.scrollY);
    }
  }
  auto v = MakeView(150, 150);
  SetImage(*v, 400, 400);
  v->SetAutoFit(true);
  double z = v->Zoom();
  Wheel(*v, -120);
  EXPECT_DOUBLE_EQ(v->Zoom(), z);  // the wheel does nothing with AutoFit
}

TEST(ViewMouse, DragScrollsWithHandCursor) {
  auto v = MakeView(200, 150);
  v->SetScrollBars(ssNone);
  SetImage(*v, 400, 300);
  v->SetMouseInteract(IEMI(miScroll));
  QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(100, 75));
  EXPECT_EQ(v->ShownCursor(), crIEHand);
  QTest::mouseMove(v.get(), QPoint(60, 50));
  // The picture follows the pointer, so the scroll grows by press point minus current point: 100 -
  // 60 and 75 - 50. The limits of 200 and 150 are not reached.
  EXPECT_EQ(v->ScrollX(), 40);
  EXPECT_EQ(v->ScrollY(), 25);
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(50, 45));
  // The release point counts as well, measured from the press and not from the last move: 100 - 50
  // and 75 - 45.
  EXPECT_EQ(v->ScrollX(), 50);
  EXPECT_EQ(v->ScrollY(), 30);
  EXPECT_EQ(v->ShownCursor(), crIECross);
}

TEST(ViewMouse, RightReleaseRestoresFilterAndSelectionBase) {
  auto v = MakeView(200, 150);
  SetImage(*v, 100, 80);
  v->SetMouseInteract(IEMI(miZoom));
  v->SetZoomFilter(rfTriangle);
  v->DelayZoomFilter = true;
  v->SelectionBase = iesbBitmap;
  QTest::mouseClick(v.get(), Qt::RightButton, {}, QPoint(100, 75));
  // Whatever the click switches meanwhile, the filter and the selection base must be back at the
  // values set before it once the button is released.
  EXPECT_EQ(v->ZoomFilter(), rfTriangle);
  EXPECT_EQ(v->SelectionBase, iesbBitmap);
}

// When one of two conflicting modes was already on, the newly added one wins: with miSelect set,
// writing miSelect and miScroll leaves miScroll. miZoom and miSelect may stay together.
TEST(ViewMouse, InteractionModesThatCannotWorkTogetherAreDropped) {
  struct Case {
    TIEMouseInteract from, written, result;
  } cases[] = {
      {0, IEMI(miZoom, miSelectPolygon), IEMI(miSelectPolygon)},
      {IEMI(miSelect), IEMI(miSelect, miScroll), IEMI(miScroll)},
      {0, IEMI(miZoom, miSelect), IEMI(miZoom, miSelect)},
      {IEMI(miSelectPolygon), IEMI(miSelectPolygon, miZoom), IEMI(miZoom)},
      {0, IEMI(miSelectMagicWand, miZoom), IEMI(miZoom)},  // miZoom is tested first
      {IEMI(miZoom), IEMI(miSelectMagicWand, miZoom), IEMI(miSelectMagicWand)},
      {IEMI(miZoom), IEMI(miZoom, miMoveLayers, miResizeLayers), IEMI(miMoveLayers, miResizeLayers)},
      {IEMI(miMoveLayers, miZoom, miResizeLayers), IEMI(miMoveLayers, miZoom), IEMI(miMoveLayers)},
  };
  for (const Case& c : cases) {
    TDorozUvView v;
    // The starting value passes through the same setter, so a conflicting set such as that of the
    // last row is already reduced before the second call.
    v.SetMouseInteract(c.from);
    v.SetMouseInteract(c.written);
    EXPECT_EQ(v.MouseInteract(), c.result) << c.from << " " << c.written;
  }
}

TEST(ViewKeys, ShiftShowsTheAddingCursor) {
  auto v = MakeView(100, 100);
  // As the platform sends them: the state before the key; Qt reports the state after.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(v.get(), &press);
  // The press carries no Shift modifier, so the cursor must follow from the key itself; likewise
  // the release still reports Shift but must bring back the plain cross.
  EXPECT_EQ(v->ShownCursor(), crIECrossAdd);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
  QCoreApplication::sendEvent(v.get(), &release);
  EXPECT_EQ(v->ShownCursor(), crIECross);
  EXPECT_EQ(IECursorName(crIEHand), "MANO");
  EXPECT_EQ(IECursorName(1795), "CROCE2-");
  // QCursor has a pixmap only when it was built from a picture, so this tells a loaded cursor from
  // a standard shape.
  EXPECT_FALSE(IECursor(crIEMove).pixmap().isNull());
}

}  // namespace
