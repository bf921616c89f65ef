// Selections: rectangle, circle and polygon tools, additive selections,
// grips, moves, zoom to selection, drawing, and the snapshot stream with its
// refusal of foreign or damaged data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/stream.h"
#include "tests/image/view/view_test_helpers.h"

namespace {

using namespace endo::test;

// A 100 × 100 picture filling a 100 × 100 view: client = bitmap coordinates.
std::unique_ptr<TDorozUvView> SelView(TIEMouseInteract modes = IEMI(miSelect)) {
  auto v = MakeView(100, 100);
  // With no bars the whole 100 × 100 client area is left to the picture, which the one-to-one
  // coordinates of these tests rely on.
  v->SetScrollBars(ssNone);
  SetImage(*v, 100, 100);
  v->SetMouseInteract(modes);
  return v;
}

// Plays a complete drag with the left button. The move to the midpoint gives the tool an
// intermediate position before the final one. The modifiers go with the press and the release; the
// moves are sent without them.
void Drag(TDorozUvView& v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
  QTest::mousePress(&v, Qt::LeftButton, mods, from);
  QTest::mouseMove(&v, (from + to) / 2);
  QTest::mouseMove(&v, to);
  QTest::mouseRelease(&v, Qt::LeftButton, mods, to);
}

std::vector<QPoint> Points(TDorozUvView& v) { return v.GetSelectionPoints(); }

// The corners passed in are inclusive pixels, while the polygon runs along the outer edge: right
// 20 and bottom 30 become points at 21 and 31. SelectionRight and SelectionBottom give the
// inclusive values back.
TEST(ViewSelection, SelectRectangleInBitmapCoordinates) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(10, 10, 20, 30, 0);
  EXPECT_EQ(Points(*v), (std::vector<QPoint>{{10, 10}, {21, 10}, {21, 31}, {10, 31}}));
  EXPECT_TRUE(v->HasSelection());
  EXPECT_EQ(v->SelectionLeft(), 10);
  EXPECT_EQ(v->SelectionRight(), 20);
  EXPECT_EQ(v->SelectionBottom(), 30);
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(20, 30));
  // x = 21 is a coordinate of the polygon but no longer a selected pixel.
  EXPECT_FALSE(v->SelectionMask().IsPixelSet(21, 30));
  v->SelectRectangle(5, 5, 5, 40, 0);  // zero width: nothing
  EXPECT_EQ(v->GetSelectionPointCount(), 4);
}

// A view that was given no picture holds a single pixel, and that counts as nothing to select:
// both the rectangle and a lone point are ignored instead of being clipped to it.
TEST(ViewSelection, EmptyImageSelectsNothing) {
  TDorozUvView v;  // 1 × 1 image
  v.SelectionBase = iesbBitmap;
  v.SelectRectangle(0, 0, 10, 10, 0);
  v.AddSelectionPoint(3, 3);
  EXPECT_FALSE(v.HasSelection());
  EXPECT_EQ(v.GetSelectionPointCount(), 0);
}

TEST(ViewSelection, RectangleToolClickDragConstrainAndAdd) {
  auto v = SelView();
  int changes = 0, before = 0;
  v->OnSelectionChange = [&](TDorozUvView*) { ++changes; };
  v->OnBeforeSelectionChange = [&](TDorozUvView*) { ++before; };
  // Both ends of a drag are included, so x 10 to 30 gives edges at 10 and 31, the same rule as in
  // SelectRectangle.
  Drag(*v, {10, 10}, {30, 20});
  EXPECT_EQ(Points(*v), (std::vector<QPoint>{{10, 10}, {31, 10}, {31, 21}, {10, 21}}));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(before, 1);
  // Shift adds a second rectangle after a separator.
  Drag(*v, {50, 50}, {60, 70}, Qt::ShiftModifier);
  // Four corners, one separator and four more corners make 9 entries, with the separator at index
  // 4. Code that walks the points has to treat that entry as a break, not as a position.
  ASSERT_EQ(v->GetSelectionPointCount(), 9);
  EXPECT_EQ(Points(*v)[4], QPoint(IESelectionSeparator, IESelectionSeparator));
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(15, 15));
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(55, 65));
  // Constrained with ratio -1 (as with the Alt key), a square.
  v->SelectionConstrained = true;
  // The distances are 50 and 20. The larger one sets both sides, so the square ends at pixel 51
  // and its edge lies at 52. The drag starts outside both earlier rectangles, since a press on
  // selected pixels would start a move.
  Drag(*v, {1, 1}, {51, 21});
  v->SelectionConstrained = false;
  EXPECT_EQ(Points(*v), (std::vector<QPoint>{{1, 1}, {52, 1}, {52, 52}, {1, 52}}));
  // A click without moving removes the selection and reports it.
  changes = 0;
  // The point lies outside the square that ends at 52, so the click does not take hold of the
  // selection.
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(80, 90));
  EXPECT_FALSE(v->HasSelection());
  EXPECT_EQ(v->GetSelectionPointCount(), 0);
  EXPECT_EQ(changes, 1);
}

// The expected counts agree with the circumference cut to an integer: 2π × 20 = 125.7 gives 125
// and 2π × 30 = 188.5 gives 188. Radius 5 would give only 31 and has 50, the count for small
// circles.
TEST(ViewSelection, CirclePointCounts) {
  struct Case {
    int radius;
    int points;
  } cases[] = {{5, 50}, {20, 125}, {30, 188}};
  for (const Case& c : cases) {
    auto v = SelView(IEMI(miSelectCircle));
    Drag(*v, {50, 50}, {50 + c.radius, 50 + c.radius});  // radii are the two distances
    EXPECT_EQ(v->GetSelectionPointCount(), c.points) << c.radius;
    EXPECT_TRUE(v->SelectionMask().IsPixelSet(50, 50));
    // Two pixels beyond the radius, so that rounding at the rim cannot decide the result.
    EXPECT_FALSE(v->SelectionMask().IsPixelSet(50 + c.radius + 2, 50));
  }
}

// Each click adds a corner and the polygon stays open until the double click, or a change of tool,
// closes it.
TEST(ViewSelection, PolygonToolClosesOnDoubleClick) {
  auto v = SelView(IEMI(miSelectPolygon));
  int changes = 0;
  v->OnSelectionChange = [&](TDorozUvView*) { ++changes; };
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_TRUE(v->PolygonOpen());
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(60, 60));
  QTest::mouseDClick(v.get(), Qt::LeftButton, {}, QPoint(60, 60));
  EXPECT_FALSE(v->PolygonOpen());
  // Three corners and the close together report a single change.
  EXPECT_EQ(changes, 1);
  // The triangle (10, 10), (60, 10), (60, 60) lies above the diagonal: (50, 20) is inside and (20,
  // 50) outside. The second triangle below is its mirror image, so there (20, 50) is the selected
  // one.
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(50, 20));
  EXPECT_FALSE(v->SelectionMask().IsPixelSet(20, 50));
  // Leaving the polygon tool closes an open polygon too.
  v->ClearSelection();
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(10, 60));
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(60, 60));
  v->SetMouseInteract(IEMI(miSelect));
  EXPECT_FALSE(v->PolygonOpen());
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(20, 50));
}

// Grips are numbered by position: 1 is top-left, 3 bottom-right, 6 the right middle and 8 the
// bottom middle. Pixels 20 to 39 put the far edges at 40, and a point one pixel off an edge, such
// as (30, 41), still finds its grip.
TEST(ViewSelection, GripDragMirrorsAndKeepsBoxOrdered) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(20, 20, 39, 39, 0);
  v->grab();
  EXPECT_EQ(v->FindSelectionGrip(20, 20), 1);
  EXPECT_EQ(v->FindSelectionGrip(40, 30), 6);
  EXPECT_EQ(v->FindSelectionGrip(30, 41), 8);
  QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(v.get(), QPoint(30, 30));
  // The first move stays inside the rectangle; this one passes the opposite corner at (40, 40),
  // which is what makes the grip change its number.
  QTest::mouseMove(v.get(), QPoint(60, 70));
  EXPECT_EQ(v->DraggedSelectionGrip(), 3);  // top-left dragged past bottom-right
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(60, 70));
  auto p = Points(*v);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_LT(p[0].x(), p[2].x());
  EXPECT_LT(p[0].y(), p[2].y());
  // The corner that was not dragged, formerly bottom-right, has become the top-left one. Point 0
  // stays the smallest corner and point 2 the largest, whichever way the grip went.
  EXPECT_EQ(p[0], QPoint(40, 40));
  EXPECT_EQ(p[2], QPoint(60, 70));  // the grip turned into the bottom-right one at this step
}

// Each selection begins 10 pixels from the left edge and is pulled 20 to the left. Normally it
// stops at the edge in one piece; with iesoCutBorders it goes on and loses what falls outside.
TEST(ViewSelection, MovesAgainstTheEdgeStopOrCut) {
  struct Case {
    bool rectangular;
    bool cut;
    int maskLeftAfter;
  } cases[] = {{true, false, 0}, {false, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rectangular << c.cut);
    auto v = SelView(c.rectangular ? IEMI(miSelect) : IEMI(miSelectCircle));
    // The option is added to those already set, so the others keep their values.
    if (c.cut) v->SetSelectionOptions(v->SelectionOptions() | IESO(iesoCutBorders));
    if (c.rectangular)
      Drag(*v, {10, 40}, {29, 59});
    else
      Drag(*v, {20, 50}, {30, 60});  // circle of radius 10 around (20, 50)
    int width = v->SelectionRight() - v->SelectionLeft();
    Drag(*v, {20, 50}, {0, 50});  // 20 to the left: 10 possible
    // The left side ends at 0 whether the selection stopped or was cut, so only the width below
    // tells the two apart.
    EXPECT_EQ(v->SelectionLeft(), c.maskLeftAfter);
    if (!c.cut) {
      EXPECT_EQ(v->SelectionRight() - v->SelectionLeft(), width);  // whole selection kept
    } else {
      EXPECT_LT(v->SelectionRight() - v->SelectionLeft(), width);  // cut at the edge
    }
  }
}

// The selection is 50 pixels wide in a view of 200, so the zoom becomes 200 / 50 = 400 %. Its left
// side at pixel 100 then needs a scroll of 100 × 4 = 400.
TEST(ViewSelection, ZoomToSelection) {
  auto v = MakeView(200, 200);
  v->SetScrollBars(ssNone);
  SetImage(*v, 400, 400);
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(100, 100, 149, 149, 0);
  v->ZoomSelection();
  EXPECT_FALSE(v->HasSelection());
  EXPECT_DOUBLE_EQ(v->Zoom(), 400);
  EXPECT_EQ(v->ScrollX(), 400);
  EXPECT_EQ(v->ClientToBitmapX(0), 100);
}

TEST(ViewSelection, MarchingAntsAndFill) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(20, 20, 59, 59, 0);
  // The outline delay of the last zoom or scroll is over: ants on the mask's edge.
  for (int i = 0; i < 3; ++i) v->SelectionTimerTick();
  QImage shot = v->grab().toImage();
  QRgb edge = shot.pixel(20, 40);
  // The ants alternate between black and white as they move, so either colour is right here,
  // depending on the phase.
  EXPECT_TRUE(edge == qRgb(0, 0, 0) || edge == qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(40, 40), Rgb(PatternAt(40, 40)));
  EXPECT_TRUE(v->SelectionTimerActive());  // animated
  int counter = v->AnimationCounter();
  v->SelectionTimerTick();
  EXPECT_EQ(v->AnimationCounter(), counter + 1);
  v->SetSelectionOptions(v->SelectionOptions() | IESO(iesoFilled));
  TRGB in = PatternAt(40, 40);
  // A filled selection is drawn with every colour channel inverted, while (70, 70), outside the
  // rectangle that ends at 59, keeps the picture's own colour.
  EXPECT_EQ(ClientPixel(*v, 40, 40), qRgb(255 - in.r, 255 - in.g, 255 - in.b));
  EXPECT_EQ(ClientPixel(*v, 70, 70), Rgb(PatternAt(70, 70)));
}

// Comparing these bytes checks points, boxes, flags and mask in one step, which is how the tests
// below prove that a selection came back or was left alone.
std::vector<uint8_t> Snapshot(TDorozUvView& v) {
  TMemoryStream s;
  v.SaveSelectionToStream(s);
  return s.Bytes();
}

TEST(ViewSelection, SnapshotRoundTripAndStack) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(10, 10, 30, 30, 0);
  v->SelectRectangle(50, 50, 70, 60, 1);
  std::vector<uint8_t> saved = Snapshot(*v);
  // Nine pairs of two 4-byte integers take 72 bytes, so the total is 50 + 72 + 1600 = 1722. A row
  // of 100 bits needs 13 bytes and is padded to 16.
  ASSERT_EQ(saved.size(), size_t(50 + 8 * 9 + 100 * 16));  // 1-bit rows of 16 bytes
  v->PushSelection();
  v->ClearSelection();
  EXPECT_TRUE(v->PopSelection());
  EXPECT_EQ(Snapshot(*v), saved);
  EXPECT_TRUE(v->HasSelection());
  EXPECT_EQ(v->GetSelectionPointCount(), 9);
  EXPECT_FALSE(v->PopSelection());  // empty stack
  // Layout: header, pairs, boxes and flags, then the mask rows as kept in
  // memory, the bottom row first.
  v->SelectRectangle(0, 0, 99, 1, 0);  // the top two rows
  std::vector<uint8_t> top = Snapshot(*v);
  // The mask comes last, after 50 fixed bytes and the four pairs: it starts at offset 82.
  const size_t rows = 50 + 8 * 4;
  int32_t width = 0, count = 0;
  std::memcpy(&width, top.data(), 4);
  std::memcpy(&count, top.data() + 8, 4);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(top[rows], 0);               // bottom row: nothing selected
  // Image row 0 is found at 82 + 99 × 16 = 1666. Its first byte covers the pixels x = 0 to 7, all
  // of them selected.
  EXPECT_EQ(top[rows + 99 * 16], 0xFF);  // top row, last in the stream
}

// A snapshot fits only an image of the size it was taken from. The view holds a selection of its
// own, to show that a refusal leaves it in place.
TEST(ViewSelection, ForeignSnapshotRefused) {
  auto big = MakeView(100, 100);
  SetImage(*big, 640, 480);
  big->SelectionBase = iesbBitmap;
  big->SelectRectangle(1, 1, 5, 5, 0);
  TMemoryStream s;
  big->SaveSelectionToStream(s);
  auto v = MakeView(100, 100);
  SetImage(*v, 320, 240);
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(100, 100, 120, 120, 0);
  std::vector<uint8_t> before = Snapshot(*v);
  s.SetPosition(0);
  EXPECT_FALSE(v->LoadSelectionFromStream(s));
  // The refusal comes after 8 bytes, before the pair count at offset 8, so no point of a foreign
  // snapshot is ever read.
  EXPECT_EQ(s.Position(), 8);
  EXPECT_EQ(Snapshot(*v), before);
}

TEST(ViewSelection, DamagedSnapshotRefusedUnchanged) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(10, 10, 30, 30, 0);
  const std::vector<uint8_t> good = Snapshot(*v);
  // Overwrites one 4-byte integer at a byte offset. It copies bytes because the fields behind the
  // one-byte flag are not aligned.
  auto put = [](std::vector<uint8_t>& b, size_t at, int32_t value) { std::memcpy(b.data() + at, &value, 4); };
  // With four pairs this is 12 + 32 = 44. From there the polygon box is at 44, the selection flag
  // at 60, the mask depth at 61 and the mask box at 65.
  const size_t afterPoints = 12 + 8 * 4;
  // Every case spoils one thing in a fresh copy of a good snapshot. The last one leaves all fields
  // plausible by themselves: at depth 8 a row needs at least 100 bytes, but the stream still
  // carries rows of 16.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"truncated in the points", [](std::vector<uint8_t>& b) { b.resize(20); }},
      {"truncated in the mask", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"too short for its header", [](std::vector<uint8_t>& b) { b.resize(6); }},
      {"huge pair count", [&](std::vector<uint8_t>& b) { put(b, 8, 0x7FFFFFFF); }},
      {"negative pair count", [&](std::vector<uint8_t>& b) { put(b, 8, -3); }},
      {"point outside the image", [&](std::vector<uint8_t>& b) { put(b, 12, 5000); }},
      {"selection flag not 0 or 1", [&](std::vector<uint8_t>& b) { b[afterPoints + 16] = 7; }},
      {"mask depth 3", [&](std::vector<uint8_t>& b) { put(b, afterPoints + 17, 3); }},
      {"mask box outside", [&](std::vector<uint8_t>& b) { put(b, afterPoints + 21 + 8, 900); }},
      {"polygon box outside", [&](std::vector<uint8_t>& b) { put(b, afterPoints, -50); }},
      {"depth 8 without the rows for it", [&](std::vector<uint8_t>& b) { put(b, afterPoints + 17, 8); }},
  };
  // Another selection is in place; none of the damaged snapshots may touch it.
  v->SelectRectangle(60, 60, 80, 90, 0);
  // This selection differs from the one in the snapshots, so even a partly applied load would show
  // in the comparison.
  const std::vector<uint8_t> current = Snapshot(*v);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    EXPECT_FALSE(v->LoadSelectionFromStream(s)) << c.name;
    EXPECT_EQ(Snapshot(*v), current) << c.name;
  }
  // The undamaged bytes must still load into the same view; otherwise the refusals above could
  // have some other cause than the damage.
  TMemoryStream s;
  s.WriteBuffer(good.data(), static_cast<int64_t>(good.size()));
  s.SetPosition(0);
  EXPECT_TRUE(v->LoadSelectionFromStream(s));
  EXPECT_EQ(Snapshot(*v), good);
}

}  // namespace

namespace {

TEST(ViewSelection, LassoAndZoomTools) {
  auto v = SelView(IEMI(miSelectLasso));
  QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
  // The lasso collects its corners from the moves while the button is held, here three sides of a
  // square from 10 to 60; closing adds the fourth.
  for (QPoint p : {QPoint(60, 10), QPoint(60, 60), QPoint(10, 60)}) QTest::mouseMove(v.get(), p);
  QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(10, 60));
  EXPECT_FALSE(v->PolygonOpen());  // the release closes a lasso
  EXPECT_TRUE(v->SelectionMask().IsPixelSet(30, 30));
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(80, 80));
  EXPECT_FALSE(v->HasSelection());
  // The zoom tool zooms to the dragged rectangle and gives the selection back.
  auto z = MakeView(100, 100);
  z->SetScrollBars(ssNone);
  SetImage(*z, 100, 100);
  z->SelectionBase = iesbBitmap;
  z->SelectRectangle(70, 70, 90, 90, 0);
  z->SetMouseInteract(IEMI(miSelectZoom));
  // Pixels 10 to 34 are 25 pixels, and 100 / 25 gives a zoom of 400 %.
  Drag(*z, {10, 10}, {34, 34});
  EXPECT_DOUBLE_EQ(z->Zoom(), 400);
  EXPECT_EQ(z->ClientToBitmapX(0), 10);
  EXPECT_TRUE(z->HasSelection());
  EXPECT_EQ(z->GetSelectionPointCount(), 4);
  EXPECT_EQ(z->GetSelectionPoints()[0], QPoint(70, 70));
  // The tool must leave nothing behind on the stack, or a later PopSelection would bring back a
  // selection the user never pushed.
  EXPECT_EQ(z->SelectionStackSize(), 0);
}

// Pixels 20 to 59 put the far edges at 60. Grip 0 means no grip: the cursor then tells the inside
// of the selection, where a drag moves it, from the outside, where a drag starts a new one.
TEST(ViewSelection, HoverReportsGripsAndSetsCursors) {
  auto v = SelView();
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(20, 20, 59, 59, 0);
  std::vector<TIEGrip> reported;
  v->OnMouseInResizingGrip = [&](TDorozUvView*, TIEGrip g) { reported.push_back(g); };
  int inSel = 0;
  v->OnMouseInSel = [&](TDorozUvView*) { ++inSel; };
  struct Case {
    QPoint at;
    TIEGrip grip;
    TCursor cursor;
  } cases[] = {
      {{20, 20}, 1, crIESizeNWSE}, {{60, 20}, 2, crIESizeNESW}, {{21, 40}, 5, crIESizeWE},
      {{40, 61}, 8, crIESizeNS},   {{40, 40}, 0, crIEMove},     {{90, 90}, 0, crIECross},
  };
  for (const Case& c : cases) {
    QTest::mouseMove(v.get(), c.at);
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), c.grip) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(v->ShownCursor(), c.cursor) << c.at.x() << "," << c.at.y();
  }
  EXPECT_GT(inSel, 0);
}

}  // namespace

namespace {

// A white 100 × 100 picture with red squares at (10..29, 10..29) and (30..39, 30..39)
// (touching at a corner) and a lone red square at (70..79, 10..19).
void WandPicture(TDorozUvView& v) {
  TIEBitmap& b = *v.IEBitmap();
  b.Allocate(100, 100, ie24RGB);
  for (int y = 0; y < 100; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < 100; ++x) {
      const bool red = (x >= 10 && x < 30 && y >= 10 && y < 30) || (x >= 30 && x < 40 && y >= 30 && y < 40) ||
                       (x >= 70 && x < 80 && y >= 10 && y < 20);
      // The bytes of a pixel are in the order blue, green, red. Red is 255 in both colours, so
      // only the first two bytes differ.
      row[x * 3] = red ? 0 : 255;
      row[x * 3 + 1] = red ? 0 : 255;
      row[x * 3 + 2] = 255;
    }
  }
  // The bitmap was reallocated and written directly, so the view has to be told before the tools
  // are used on it.
  v.Update();
}

// Scans a fixed 100 × 100 area, the size of WandPicture's image.
int MaskCount(TDorozUvView& v) {
  int n = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) n += v.SelectionMask().IsPixelSet(x, y) ? 1 : 0;
  return n;
}

// The large square has 20 × 20 = 400 pixels. The one touching it at a corner is not reached by the
// outline or the connected fill, so diagonal neighbours do not count as connected; the global mode
// takes all three squares. Growing adds a pixel on each side: 22 × 22.
TEST(ViewSelection, MagicWandModesAdditiveAndOutside) {
  struct Case {
    const char* name;
    int mode;
    bool grow;
    int pixels;  // selected after a click at (15, 15)
    int points;
  } cases[] = {
      {"outline", 0, false, 400, 8},
      {"connected fill", 1, false, 400, 0},
      {"connected fill, grown", 1, true, 22 * 22, 0},
      {"global", 2, false, 400 + 100 + 100, 0},
  };
  for (const Case& c : cases) {
    auto v = SelView(IEMI(miSelectMagicWand));
    WandPicture(*v);
    v->WandMode = c.mode;
    v->WandGrow = c.grow;
    int changes = 0;
    v->OnSelectionChange = [&](void*) { ++changes; };
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_TRUE(v->HasSelection()) << c.name;
    EXPECT_EQ(MaskCount(*v), c.pixels) << c.name;
    // Only the outline mode produces a polygon. The other modes leave just a mask, so code must
    // not take a point count of 0 for an empty selection.
    EXPECT_EQ(v->GetSelectionPointCount(), c.points) << c.name;
    EXPECT_EQ(changes, 1) << c.name;
    // A plain click elsewhere replaces the selection; Shift adds. (A plain
    // click on a selected pixel starts a move instead, so the global case,
    // which has selected the lone square too, keeps its selection.)
    const int lone = c.grow ? 144 : 100;
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(75, 15));
    EXPECT_EQ(MaskCount(*v), c.mode == 2 ? c.pixels : lone) << c.name;
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(15, 15));
    // Shift adds the two regions: 400 + 100 = 500, or 484 + 144 = 628 when grown. The global
    // selection already holds everything red and stays at 600.
    EXPECT_EQ(MaskCount(*v), c.mode == 2 ? c.pixels : c.pixels + lone) << c.name;
    if (c.mode == 0) {
      EXPECT_EQ(v->GetSelectionPointCount(), 2 * c.points + 1) << "two outlines and a separator";
    }
  }
  // A tolerance of 0 selects nothing; WandTolerance 15 is the default.
  auto v = SelView(IEMI(miSelectMagicWand));
  EXPECT_EQ(v->WandTolerance, 15);
  WandPicture(*v);
  v->WandTolerance = 0;
  v->WandMode = 1;
  // With tolerance 0 not even the clicked pixel is selected.
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(15, 15));
  EXPECT_FALSE(v->HasSelection());
}

TEST(ViewSelection, MagicWandRegionsShowTheirOutlineInEveryMode) {
  // The filled and global regions have a mask and no polygon: their ants
  // come from the mask, on its edge, and move.
  for (int mode : {0, 1, 2}) {
    auto v = SelView(IEMI(miSelectMagicWand));
    WandPicture(*v);
    v->WandMode = mode;
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(15, 15));
    ASSERT_TRUE(v->HasSelection()) << mode;
    for (int i = 0; i < 3; ++i) v->SelectionTimerTick();  // past the outline delay
    const QImage shot = v->grab().toImage();
    // This pixel on the left edge of the large square is red in the picture, so black or white
    // here can only come from the ants.
    const QRgb edge = shot.pixel(10, 20);
    EXPECT_TRUE(edge == qRgb(0, 0, 0) || edge == qRgb(255, 255, 255)) << "mode " << mode << ": no ants on the edge";
    EXPECT_EQ(shot.pixel(20, 20), qRgb(255, 0, 0)) << "mode " << mode << ": inside";
    EXPECT_TRUE(v->SelectionTimerActive()) << "mode " << mode << ": the ants move";
  }
}

TEST(ViewSelection, MagicWandClickBesideTheImageDoesNothing) {
  auto v = MakeView(200, 200);
  v->SetScrollBars(ssNone);
  WandPicture(*v);  // 100 × 100 centred in 200 × 200
  v->SetMouseInteract(IEMI(miSelectMagicWand));
  v->WandMode = 1;
  // The picture covers client pixels 50 to 149, so (5, 5) has no bitmap pixel under it and must
  // not be moved to the nearest one.
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(v->HasSelection());
  EXPECT_EQ(MaskCount(*v), 0);
}

}  // namespace
