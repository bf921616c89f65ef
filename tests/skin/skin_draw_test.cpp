/*
 * Checks the skin drawing, region and bitmap helpers by reading back single pixels of small images
 * built in memory. A typical test makes a strip whose colours tell which state, row and column a
 * pixel came from, draws it onto a canvas of plain ground colour, and compares a few pixels near
 * the edges of each part. Ground colour inside the target means the pixel was left out; just
 * outside it, that nothing spilled over. State numbers passed to the drawing calls count from 1,
 * after the number of states in the strip.
 */
#include "skin/skin_draw.h"

#include <gtest/gtest.h>

#include <QFrame>

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);
// Colour() yields only 20, 90 or 160 for green with the rows used here, so a ground pixel can't be
// mistaken for one copied from a block strip.
const QRgb kGround = qRgb(0, 128, 0);

// A strip of `states` state images side by side (or stacked), each made of
// 3 x 3 blocks of `block` pixels; block (row, col) of state s has the
// colour Colour(s, row, col).
QRgb Colour(int s, int row, int col) { return qRgb(40 * s, 20 + 70 * row, 20 + 70 * col); }

QImage BlockStrip(int states, int block, bool stacked) {
  const int side = 3 * block;
  QImage strip(stacked ? side : side * states, stacked ? side * states : side, QImage::Format_RGB32);
  for (int s = 0; s < states; ++s) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // The colour uses s + 1 so that it matches the 1-based state numbers of the drawing calls.
        // With block 3, side by side, strip pixel (14, 0) is x = 5 of the second state and gets
        // Colour(2, 0, 1).
        strip.setPixel(stacked ? x : s * side + x, stacked ? s * side + y : y, Colour(s + 1, y / block, x / block));
      }
    }
  }
  return strip;
}

QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kGround);
  return image;
}

TEST(SkinDraw, NinePartFrameKeepsCornersAndPicksTheState) {
  for (bool stacked : {false, true}) {
    SCOPED_TRACE(stacked);
    const QImage strip = BlockStrip(2, 3, stacked);
    const QImage frame = BuildSkinFrame(QSize(20, 15), strip, {3, 3, 3, 3}, stacked, false, 2, 2);
    // An assertion rather than an expectation: with a wrong size the probes below could read
    // outside the image.
    ASSERT_EQ(frame.size(), QSize(20, 15));
    const struct {
      int x, y, row, col;
    } probes[] = {
        {0, 0, 0, 0},  {2, 2, 0, 0}, {19, 0, 0, 2}, {17, 2, 0, 2}, {0, 14, 2, 0},  {19, 14, 2, 2},
        {10, 0, 0, 1}, {0, 7, 1, 0}, {10, 7, 1, 1}, {19, 7, 1, 2}, {10, 14, 2, 1}, {3, 3, 1, 1},
    };
    // Each state is 9 x 9, so in the 20 x 15 result the right part starts at x = 17 and the bottom
    // part at y = 12. The probes (2,2), (17,2) and (3,3) sit right at the seams, where an error of
    // one pixel shows.
    for (const auto& p : probes) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      EXPECT_EQ(frame.pixel(p.x, p.y), Colour(2, p.row, p.col));
    }
  }
}

TEST(SkinDraw, FrameEdgesLeaveTheCentreAlone) {
  const QImage strip = BlockStrip(1, 3, false);
  QImage canvas = Canvas(24, 20);
  {
    // The inner block destroys the painter, which ends painting on the canvas before its pixels
    // are read.
    QPainter p(&canvas);
    DrawSkinFrameEdges(p, QRect(2, 2, 20, 15), strip, false, 1, 1, {3, 3, 3, 3});
  }
  EXPECT_EQ(canvas.pixel(2, 2), Colour(1, 0, 0));
  EXPECT_EQ(canvas.pixel(21, 16), Colour(1, 2, 2));
  EXPECT_EQ(canvas.pixel(12, 2), Colour(1, 0, 1));
  EXPECT_EQ(canvas.pixel(12, 9), kGround);
  EXPECT_EQ(canvas.pixel(1, 1), kGround);
}

TEST(SkinDraw, MarginsWiderThanTheTargetAreDropped) {
  const QImage strip = BlockStrip(1, 6, false);  // 18 wide, margins 6 and 6
  // The margins need 6 + 6 = 12 columns but the target has 11. Were they kept, the right edge
  // would start at x = 5 and pixel 6 would show block column 2; as pure centre, pixel 6 maps to
  // about 6 * 18 / 11 = 9 of the state, in block column 1.
  const QImage narrow = BuildSkinFrame(QSize(11, 18), strip, {6, 0, 6, 0}, false, false, 1, 1);
  // The whole width is centre: the middle of the target shows the middle of
  // the state, not the right edge.
  EXPECT_EQ(narrow.pixel(6, 9), Colour(1, 1, 1));
  // 14 columns hold both margins and leave a centre of two, x = 6 and 7, so x = 8 is already the
  // first column of the right edge.
  const QImage wide = BuildSkinFrame(QSize(14, 18), strip, {6, 0, 6, 0}, false, false, 1, 1);
  EXPECT_EQ(wide.pixel(8, 9), Colour(1, 1, 2));
}

TEST(SkinDraw, TiledCentreRepeatsFromItsCornerAndEdgesCoverTheSpill) {
  // One state 11 wide: edges of 2, a centre of 7 whose first column is dark.
  QImage strip(11, 4, QImage::Format_RGB32);
  strip.fill(Qt::white);
  for (int y = 0; y < 4; ++y) {
    strip.setPixel(2, y, qRgb(0, 0, 0));
    for (int x : {0, 1}) strip.setPixel(x, y, qRgb(255, 0, 0));
    for (int x : {9, 10}) strip.setPixel(x, y, qRgb(0, 0, 255));
  }
  // The centre spans x = 2 to 21 and repeats every 7 columns, so its dark column lands on 2, 9 and
  // 16. The third copy would run to x = 22, where the blue right edge has to win.
  const QImage frame = BuildSkinFrame(QSize(24, 4), strip, {2, 0, 2, 0}, false, true, 1, 1);
  for (int x : {2, 9, 16}) EXPECT_EQ(frame.pixel(x, 1), qRgb(0, 0, 0)) << x;
  for (int x : {3, 15, 21}) EXPECT_EQ(frame.pixel(x, 1), qRgb(255, 255, 255)) << x;
  for (int x : {22, 23}) EXPECT_EQ(frame.pixel(x, 1), qRgb(0, 0, 255)) << x;
}

TEST(SkinDraw, StateDrawingTakesItsColumnsAndHonoursTransparency) {
  QImage strip(64, 16, QImage::Format_RGB32);
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 16; ++y) strip.setPixel(x, y, qRgb(x / 16 * 50, 10, 10));
  }
  strip.setPixel(32, 0, kMagenta);  // top-left pixel of state 3
  QImage canvas = Canvas(20, 20);
  {
    QPainter p(&canvas);
    // State 3 of 4 covers strip columns 32 to 47, whose red is 2 * 50 = 100. Its magenta corner
    // lands on canvas (2, 2) and must leave the ground there.
    DrawSkinState(p, QRect(2, 2, 16, 16), strip, true, 4, 3);
  }
  EXPECT_EQ(canvas.pixel(2, 2), kGround);
  EXPECT_EQ(canvas.pixel(3, 2), qRgb(100, 10, 10));
  EXPECT_EQ(canvas.pixel(17, 17), qRgb(100, 10, 10));
  EXPECT_EQ(canvas.pixel(1, 1), kGround);
  EXPECT_EQ(canvas.pixel(18, 18), kGround);
}

TEST(SkinDraw, InvertedTargetsDrawNothing) {
  const QImage strip = BlockStrip(1, 3, false);
  QImage canvas = Canvas(10, 10);
  {
    QPainter p(&canvas);
    // Built from two corners, this rectangle has width 2 - 8 + 1 = -5 but a height of 7, so
    // testing the height alone would not catch it.
    const QRect inverted(QPoint(8, 2), QPoint(2, 8));
    DrawSkinFrame(p, inverted, strip, false, false, false, 1, 1, {});
    DrawSkinState(p, inverted, strip, false, 1, 1);
    DrawSkinBar(p, inverted, strip, false, false, 1, 1, {});
    DrawTransparent(p, inverted, strip, kSkinTransparentColour);
  }
  EXPECT_EQ(canvas, Canvas(10, 10));
}

TEST(SkinDraw, BarRepeatsItsMiddleAndCopesWithoutOne) {
  const QImage strip = BlockStrip(1, 2, false);  // 6 wide: ends of 2, middle of 2
  QImage canvas = Canvas(13, 4);
  {
    QPainter p(&canvas);
    // The middle fills x = 2 to 10 in steps of 2, and x = 5 is the second column of its second
    // copy. The 6 rows are scaled to 4: y = 3 shows block row 2, where an unscaled copy would show
    // row 1.
    DrawSkinBar(p, QRect(0, 0, 13, 4), strip, false, false, 1, 1, {2, 0, 2, 0});
  }
  EXPECT_EQ(canvas.pixel(0, 0), Colour(1, 0, 0));
  EXPECT_EQ(canvas.pixel(5, 0), Colour(1, 0, 1));
  EXPECT_EQ(canvas.pixel(12, 3), Colour(1, 2, 2));

  // Ends as wide as the whole state: no middle to repeat.
  QImage ends = Canvas(20, 4);
  {
    QPainter p(&ends);
    // The ends use up 3 + 3 of the 6 columns, which makes the repeat step 0; the call must still
    // return and draw both ends.
    DrawSkinBar(p, QRect(0, 0, 20, 4), strip, false, false, 1, 1, {3, 0, 3, 0});
  }
  EXPECT_EQ(ends.pixel(0, 0), Colour(1, 0, 0));
  EXPECT_EQ(ends.pixel(19, 0), Colour(1, 0, 2));
}

TEST(SkinDraw, DrawTransparentKeepsTheGroundUnderTheKeyColour) {
  QImage bitmap(3, 1, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, kMagenta);
  bitmap.setPixel(1, 0, qRgb(1, 2, 3));
  bitmap.setPixel(2, 0, qRgb(255, 1, 255));
  QImage canvas = Canvas(5, 2);
  {
    QPainter p(&canvas);
    // The target is one pixel wider than the bitmap, and that last pixel stays ground: the bitmap
    // is neither stretched nor repeated. The key must match exactly here, so green 1 is drawn,
    // unlike in the region test below.
    DrawTransparent(p, QRect(1, 1, 4, 1), bitmap, kSkinTransparentColour);
  }
  EXPECT_EQ(canvas.pixel(1, 1), kGround);
  EXPECT_EQ(canvas.pixel(2, 1), qRgb(1, 2, 3));
  EXPECT_EQ(canvas.pixel(3, 1), qRgb(255, 1, 255));
  EXPECT_EQ(canvas.pixel(4, 1), kGround);
}

TEST(SkinDraw, TileDrawStaysInsideTheTarget) {
  QImage bitmap(4, 4, QImage::Format_RGB32);
  bitmap.fill(qRgb(9, 9, 9));
  bitmap.setPixel(1, 1, qRgb(200, 0, 0));
  QImage canvas = Canvas(12, 12);
  {
    QPainter p(&canvas);
    // Copies of the 3 x 3 source start at x = 1, 4, 7 and y = 1, 4. The last column of copies is
    // cut to one pixel and the last row to two; uncut, they would paint (8, 4) and (4, 6).
    TileDraw(p, QRect(1, 1, 7, 5), bitmap, QRect(1, 1, 3, 3));
  }
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(200, 0, 0));
  EXPECT_EQ(canvas.pixel(4, 4), qRgb(200, 0, 0));
  EXPECT_EQ(canvas.pixel(7, 4), qRgb(200, 0, 0));
  EXPECT_EQ(canvas.pixel(8, 4), kGround);
  EXPECT_EQ(canvas.pixel(4, 6), kGround);
}

TEST(SkinDraw, RegionFromBitmap) {
  QImage all(5, 3, QImage::Format_RGB32);
  all.fill(kMagenta);
  EXPECT_TRUE(CreateRegionFromBitmap(all, 0, 0, 1, 1, 1, kSkinTransparentColour).isEmpty());

  QImage none(5, 3, QImage::Format_RGB32);
  none.fill(Qt::gray);
  // The two numbers after the bitmap shift the region, here to (10, 20).
  EXPECT_EQ(CreateRegionFromBitmap(none, 10, 20, 1, 1, 1, kSkinTransparentColour), QRegion(10, 20, 5, 3));

  // Rounded corners and a tolerance of one step of green.
  QImage rounded(4, 2, QImage::Format_RGB32);
  rounded.fill(Qt::gray);
  rounded.setPixel(0, 0, kMagenta);
  rounded.setPixel(3, 0, qRgb(255, 1, 255));
  rounded.setPixel(2, 1, qRgb(255, 2, 255));
  // Green 1 at (3, 0) is within the tolerance and drops out with the exact key at (0, 0); green 2
  // at (2, 1) is beyond it and stays. That leaves x = 1 to 2 in the first row and the whole second
  // row.
  const QRegion region = CreateRegionFromBitmap(rounded, 0, 0, 1, 1, 1, kSkinTransparentColour);
  EXPECT_EQ(region, QRegion(1, 0, 2, 1) + QRegion(0, 1, 4, 1));
}

TEST(SkinDraw, RegionOfALargeBitmapMergesItsBatches) {
  // Rows alternate, so every row is a band of its own: 3000 runs in all.
  QImage stripes(30, 300, QImage::Format_RGB32);
  stripes.fill(Qt::gray);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 30; ++x) {
      // Even rows lose x = 0, 3, ... 27 and odd rows x = 2, 5, ... 29, leaving 10 runs of two
      // pixels in each. Even rows reach x = 29 and odd rows x = 0, hence the full bounding
      // rectangle.
      if ((x + y % 2) % 3 == 0) stripes.setPixel(x, y, kMagenta);
    }
  }
  const QRegion region = CreateRegionFromBitmap(stripes, 0, 0, 1, 1, 1, kSkinTransparentColour);
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, 30, 300));
  for (int y : {0, 150, 151, 299}) {
    for (int x = 0; x < 30; ++x) {
      EXPECT_EQ(region.contains(QPoint(x, y)), (x + y % 2) % 3 != 0) << x << "," << y;
    }
  }
}

TEST(SkinDraw, BitmapTransformations) {
  // Three bytes per pixel make rows of 9 bytes, which QImage pads to 12, and of 6 padded to 8 once
  // rotated. Code that took rows as tightly packed would fail here.
  QImage image(3, 2, QImage::Format_RGB888);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(x * 50, y * 50, 7));
  }
  // The transformations work in place. QImage copies share their data until one is written to, so
  // the source stays intact for the comparisons.
  QImage left = image;
  RotateBitmapLeft(left);
  ASSERT_EQ(left.size(), QSize(2, 3));
  EXPECT_EQ(left.pixel(0, 0), image.pixel(2, 0));  // top row: last column
  EXPECT_EQ(left.pixel(1, 2), image.pixel(0, 1));
  RotateBitmapRight(left);
  EXPECT_EQ(left, image);

  QImage right = image;
  RotateBitmapRight(right);
  EXPECT_EQ(right.pixel(0, 0), image.pixel(0, 1));  // top row: first column, bottom up

  QImage mirrored = image;
  MirrorBitmap(mirrored);
  EXPECT_EQ(mirrored.pixel(0, 1), image.pixel(2, 1));
  QImage flipped = image;
  FlipBitmap(flipped);
  EXPECT_EQ(flipped.pixel(1, 0), image.pixel(1, 1));
}

TEST(SkinDraw, SetEnumPropByName) {
  // QFrame is a widget, so a QApplication must exist before this test runs.
  QFrame frame;
  // The lower-case name has to find QFrame::Box, so enum names match regardless of case.
  SetEnumPropByName(&frame, "frameShape", "box");
  SetEnumPropByName(&frame, "enabled", "false");
  SetEnumPropByName(&frame, "missing", "True");
  EXPECT_EQ(frame.frameShape(), QFrame::Box);
  EXPECT_FALSE(frame.isEnabled());
  // An unknown enum name must keep the value set earlier instead of resetting it.
  SetEnumPropByName(&frame, "frameShape", "Sideways");
  EXPECT_EQ(frame.frameShape(), QFrame::Box);
}

}  // namespace
