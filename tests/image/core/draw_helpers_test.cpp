// Shadows, 3D frames and the selection mask's drawings, checked pixel by pixel
// on small QImages.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"

namespace {

QImage Canvas(int w, int h, QRgb fill, QImage::Format f = QImage::Format_RGB32) {
  QImage img(w, h, f);
  img.fill(QColor::fromRgba(fill));
  return img;
}

int Grey(const QImage& img, int x, int y) { return qRed(img.pixel(x, y)); }

const QRgb kWhite = qRgb(255, 255, 255);

// Levels of a six-line shadow, from the image edge outward.
const int kSixLineLevels[6] = {93, 110, 130, 154, 182, 215};

TEST(IEDrawShadow, StyleTwoDrawsFadingLinesWithSlantedEnd) {
  struct Case {
    bool vertical;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertical ? "vertical" : "horizontal");
    QImage img = Canvas(30, 30, kWhite);
    // Strip 6 lines thick, 20 long, beside (or below) an image ending at 10.
    if (c.vertical)
      IEDrawVertShadow(img, 10, 0, 16, 20, 2);
    else
      IEDrawHorizShadow(img, 0, 10, 20, 16, 2);
    // Line i runs along t = 6 .. 20 - 6 + i + 3, end excluded.
    auto at = [&](int i, int t) { return c.vertical ? Grey(img, 10 + i, t) : Grey(img, t, 10 + i); };
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(at(i, 5), 255);
      EXPECT_EQ(at(i, 6), kSixLineLevels[i]);
      EXPECT_EQ(at(i, 16 + i), kSixLineLevels[i]);
      EXPECT_EQ(at(i, 17 + i), 255);
    }
    // Nothing outside the strip.
    EXPECT_EQ(c.vertical ? Grey(img, 9, 10) : Grey(img, 10, 9), 255);
    EXPECT_EQ(c.vertical ? Grey(img, 16, 10) : Grey(img, 10, 16), 255);
  }
}

TEST(IEDrawShadow, StyleTwoDrawsThroughAPainterInCopyMode) {
  // A half-transparent image under the strip is replaced, not blended.
  QImage img = Canvas(12, 30, qRgba(0, 0, 0, 0), QImage::Format_ARGB32);
  QPainter p(&img);
  IEDrawVertShadow(p, 0, 0, 6, 20, 2);
  p.end();
  EXPECT_EQ(img.pixel(0, 6), qRgba(93, 93, 93, 255));
  EXPECT_EQ(img.pixel(5, 21), qRgba(215, 215, 215, 255));
}

TEST(IEDrawShadow, StyleOneFillsWithThePaintersBrush) {
  QImage img = Canvas(10, 10, kWhite);
  QPainter p(&img);
  p.setBrush(QColor(200, 0, 0));
  IEDrawHorizShadow(p, 2, 3, 6, 5, 1);
  p.end();
  EXPECT_EQ(img.pixel(2, 3), qRgb(200, 0, 0));
  EXPECT_EQ(img.pixel(5, 4), qRgb(200, 0, 0));
  EXPECT_EQ(img.pixel(6, 4), kWhite);  // right and bottom excluded
  EXPECT_EQ(img.pixel(5, 5), kWhite);
}

TEST(IEDrawShadow, StyleThreeDarkensWhatLiesBeneathFromADiagonalCorner) {
  QImage img = Canvas(20, 30, qRgb(200, 200, 200));
  IEDrawVertShadow(img, 10, 0, 16, 20, 3);
  // Near the image: 200 × 93 / 255; far line: 200 × 215 / 255.
  EXPECT_NEAR(Grey(img, 10, 0), 73, 2);
  EXPECT_NEAR(Grey(img, 15, 19), 169, 2);
  EXPECT_EQ(Grey(img, 15, 4), 200);  // above the diagonal
  EXPECT_NEAR(Grey(img, 15, 5), 169, 2);
  EXPECT_EQ(Grey(img, 12, 20), 200);  // bottom excluded
}

TEST(IEDrawShadow, UnknownStyleOrEmptyStripDrawsNothing) {
  QImage img = Canvas(20, 20, kWhite);
  const QImage before = img;
  IEDrawVertShadow(img, 10, 0, 16, 20, 0);
  IEDrawVertShadow(img, 10, 0, 16, 20, 4);
  IEDrawVertShadow(img, 10, 0, 10, 20, 2);
  IEDrawHorizShadow(img, 0, 10, 20, 10, 2);
  EXPECT_EQ(img, before);
}

TEST(IEDraw3DFrame, EdgesAndCornersFollowThePenPath) {
  QImage img = Canvas(12, 10, kWhite);
  const TColor red = 0x0000FF;                               // host colour: red in bits 0-7
  const TColor btnShadow = static_cast<TColor>(0x80000010);  // system colour, grey 128
  IEDraw3DFrame(img, 2, 2, 8, 6, red, btnShadow);
  const QRgb r = qRgb(255, 0, 0), g = qRgb(128, 128, 128);
  struct {
    int x, y;
    QRgb expected;
  } cases[] = {
      {2, 2, r},      {2, 5, r},      {7, 2, r},  // left and top edges
      {2, 6, g},                                  // bottom-left: drawn again by the bottom edge
      {7, 6, g},      {8, 6, g},      {8, 3, g},  // bottom and right edges
      {8, 2, kWhite},                             // top-right end point is never reached
      {5, 4, kWhite}, {1, 2, kWhite}, {9, 6, kWhite}, {2, 7, kWhite},
  };
  for (const auto& c : cases) EXPECT_EQ(img.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(IETBitmapFormat, BitsAndRowLengths) {
  EXPECT_EQ(IETBitmapFormatBits(pf15bit), 15);
  EXPECT_EQ(IETBitmapFormatBits(pfDevice), 0);
  EXPECT_EQ(IETBitmapFormatBits(pfCustom), 0);
  EXPECT_EQ(IETBitmapRowLen(3, pf24bit), 12);
  EXPECT_EQ(IETBitmapRowLen(3, pf15bit), 8);
  EXPECT_EQ(IETBitmapRowLen(33, pf1bit), 8);
  EXPECT_EQ(IEHostPixelFormat(QImage(1, 1, QImage::Format_BGR888)), pf24bit);
  EXPECT_EQ(IEHostPixelFormat(QImage(1, 1, QImage::Format_RGB555)), pf15bit);
  EXPECT_EQ(IEHostPixelFormat(QImage(1, 1, QImage::Format_RGBA64)), pfCustom);
}

// --- selection mask drawings -------------------------------------------------

// 1-bit mask with the inclusive rectangle set.
void Select(TIEMask& m, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) m.SetPixel(x, y, 1);
}

TEST(TIEMaskDraw, InvertedStretchesSelectionOntoTheCanvas) {
  for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_BGR888}) {
    SCOPED_TRACE(f);
    TIEMask m;
    m.Allocate(4, 4, 1);
    Select(m, 1, 1, 2, 1);
    QImage img = Canvas(8, 8, qRgb(10, 20, 30), f);
    m.DrawInverted(img, 0, 0, 8, 8, 0, 0, 4, 4);  // shown twice as large
    EXPECT_EQ(img.format(), f);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool selected = x >= 2 && x <= 5 && y >= 2 && y <= 3;
        EXPECT_EQ(img.pixel(x, y), selected ? qRgb(245, 235, 225) : qRgb(10, 20, 30)) << x << "," << y;
      }
  }
}

TEST(TIEMaskDraw, InvertedSkipsEmptyAndEightBitMasks) {
  QImage img = Canvas(4, 4, qRgb(10, 20, 30));
  const QImage before = img;
  TIEMask empty;
  empty.Allocate(4, 4, 1);
  empty.DrawInverted(img, 0, 0, 4, 4, 0, 0, 4, 4);
  TIEMask grey;
  grey.Allocate(4, 4, 8);
  grey.SetPixel(1, 1, 255);
  grey.DrawInverted(img, 0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(img, before);
}

TEST(TIEMaskDraw, OutlineDrawsTheBorderInTwoPhasedColours) {
  TIEMask m;
  m.Allocate(10, 10, 1);
  Select(m, 2, 2, 6, 6);
  const TColor black = 0x000000, red = 0x0000FF;
  const QRgb B = qRgb(0, 0, 0), R = qRgb(255, 0, 0);
  struct {
    int phase;
    int x, y;
    QRgb expected;
  } cases[] = {
      // colour 1 where bit 2 of x + y + phase is set
      {0, 2, 2, B}, {0, 2, 6, R},      {0, 6, 6, B},      {0, 6, 2, R},      {4, 2, 2, R},
      {4, 2, 6, B}, {0, 4, 4, kWhite}, {0, 3, 3, kWhite}, {0, 1, 1, kWhite}, {0, 7, 4, kWhite},
  };
  for (const auto& c : cases) {
    QImage img = Canvas(10, 10, kWhite);
    QPainter p(&img);
    m.DrawOutline(p, 0, 0, black, red, c.phase, 0, 0, 10, 10, 10, 10);
    p.end();
    EXPECT_EQ(img.pixel(c.x, c.y), c.expected) << "phase " << c.phase << " at " << c.x << "," << c.y;
  }
}

TEST(TIEMaskDraw, OutlineLeavesOpenTheSideWhereTheSelectionContinuesOutOfView) {
  TIEMask m;
  m.Allocate(10, 10, 1);
  Select(m, 0, 0, 9, 9);
  QImage img = Canvas(5, 10, kWhite);
  QPainter p(&img);
  // Only columns 0..4 of the image are visible; the selection goes on to 9.
  m.DrawOutline(p, 0, 0, 0x000000, 0x000000, 0, 0, 0, 5, 10, 5, 10);
  p.end();
  EXPECT_EQ(img.pixel(0, 5), qRgb(0, 0, 0));  // left: the image ends there
  EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 0));  // top
  EXPECT_EQ(img.pixel(2, 9), qRgb(0, 0, 0));  // bottom
  EXPECT_EQ(img.pixel(4, 5), kWhite);         // right: continues out of view
  EXPECT_EQ(img.pixel(2, 5), kWhite);         // inside
}

TEST(TIEMaskDraw, ShadeGreysEveryOtherUnselectedPixel) {
  TIEMask m;
  m.Allocate(4, 4, 1);
  m.SetPixel(1, 1, 1);
  QImage img = Canvas(6, 4, kWhite, QImage::Format_BGR888);
  m.ShadeUnselected(img, 1, 0, 0, 0, 4, 4, 4, 4);  // drawn one column to the right
  const QRgb S = qRgb(97, 97, 97);
  struct {
    int x, y;
    QRgb expected;
  } cases[] = {
      {1, 0, S},      {3, 0, S},      {2, 0, kWhite},  // even mask columns on even rows
      {2, 1, kWhite},                                  // mask (1, 1): selected
      {4, 1, S},      {1, 1, kWhite},                  // odd columns on odd rows
      {0, 0, kWhite}, {5, 0, kWhite},                  // outside the drawn area
  };
  for (const auto& c : cases) EXPECT_EQ(img.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;

  TIEMask empty;
  empty.Allocate(4, 4, 1);
  QImage untouched = Canvas(4, 4, kWhite, QImage::Format_BGR888);
  empty.ShadeUnselected(untouched, 0, 0, 0, 0, 4, 4, 4, 4);
  EXPECT_EQ(untouched, Canvas(4, 4, kWhite, QImage::Format_BGR888));
}

}  // namespace
