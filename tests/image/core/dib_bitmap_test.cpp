// The DIB-section raster and the work raster: allocation rules, row layout,
// copies and refused sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "image/core/ie_dib_bitmap.h"

namespace {

using ::testing::HasSubstr;

TEST(TIEDibbitmap, AllocationRules) {
  struct Case {
    int w, h;
    TIEPixelFormat pf;
    int bits, rowLen;
    TIEPixelFormat answered;
  } cases[] = {
      {3, 2, ie1g, 1, 4, ie1g},                                            // 3 bits still take one 32-bit word
      {33, 2, ie1g, 1, 8, ie1g},        {3, 2, ie24RGB, 24, 12, ie24RGB},  // 9 bytes padded to 12
      {4, 1, ie24RGB, 24, 12, ie24RGB}, {5, 5, ie8g, 0, 0, ieNull},        // not a DIB format: nothing happens
  };
  for (const Case& c : cases) {
    TIEDibbitmap d;
    d.Allocate(c.w, c.h, c.pf);
    EXPECT_EQ(d.GetBitCount(), c.bits) << c.w << "x" << c.h;
    EXPECT_EQ(d.GetRowLen(), c.rowLen) << c.w << "x" << c.h;
    EXPECT_EQ(d.GetPixelFormat(), c.answered);
    // The refused format leaves a bit count of 0, so there is no raster whose header and row
    // spacing could be checked.
    if (c.bits != 0) {
      EXPECT_EQ(d.Header().biSizeImage, uint32_t(c.rowLen * c.h));
      EXPECT_EQ(d.Header().biHeight, c.h);
      EXPECT_EQ(d.GetScanline(1) - d.GetScanline(0), c.rowLen);
    }
  }
}

TEST(TIEDibbitmap, ZeroSizeKeepsPreviousRasterAndFreeBitsEmpties) {
  TIEDibbitmap d;
  d.AllocateBits(10, 4, 24);
  d.GetScanline(2)[0] = 77;
  // One zero dimension is enough for the call to be ignored as a whole: neither the height 9 nor
  // the depth 1 is taken over, and the marker byte in row 2 survives.
  d.AllocateBits(0, 9, 1);
  EXPECT_EQ(d.GetWidth(), 10);
  EXPECT_EQ(d.GetBitCount(), 24);
  EXPECT_EQ(d.GetScanline(2)[0], 77);
  d.FreeBits();
  EXPECT_EQ(d.GetWidth(), 0);
  EXPECT_EQ(d.GetBitCount(), 0);
  EXPECT_EQ(d.GetScanline(0), nullptr);
}

TEST(TIEDibbitmap, PainterDrawsIntoRowsAndAssignCopiesThem) {
  TIEDibbitmap d;
  d.AllocateBits(8, 4, 24);
  d.Image()->fill(Qt::black);
  {
    // The inner block ends the painter before the rows are read directly.
    QPainter p(d.Image());
    p.fillRect(QRect(2, 1, 1, 1), QColor(10, 20, 30));
  }
  const uint8_t* row = d.GetScanline(1);
  // Pixel x = 2 starts at byte 2 × 3 = 6, and its colour (10, 20, 30) is stored in reverse.
  EXPECT_EQ(row[6], 30);  // blue first
  EXPECT_EQ(row[7], 20);
  EXPECT_EQ(row[8], 10);
  TIEDibbitmap copy;
  copy.Assign(&d);
  EXPECT_EQ(copy.GetWidth(), 8);
  EXPECT_EQ(copy.GetScanline(1)[8], 10);
  TIEBitmap other;
  other.Allocate(2, 2, ie24RGB);
  copy.Assign(&other);  // another class: ignored
  EXPECT_EQ(copy.GetWidth(), 8);
  // One bit: set = white, most significant bit first.
  TIEDibbitmap mono;
  mono.AllocateBits(9, 1, 1);
  // The whole first byte is compared below, so its other seven pixels have to be cleared first.
  mono.Image()->fill(0);
  mono.Image()->setPixel(0, 0, 1);
  EXPECT_EQ(mono.GetScanline(0)[0], 0x80);
}

TEST(TIEWorkBitmap, SameValuesKeepBlockAndContent) {
  TIEWorkBitmap w(4, 3, 24);
  EXPECT_EQ(w.RowLen(), 12);
  uint8_t* block = w.GetScanline(0);
  block[0] = 42;
  // Asking again for the current size and depth must neither move nor clear the block, so callers
  // can't expect zeroed pixels from it.
  w.Allocate(4, 3, 24);
  EXPECT_EQ(w.GetScanline(0), block);
  EXPECT_EQ(w.GetScanline(0)[0], 42);
  // Row 0 has the highest address, 24 bytes above row 2, so stepping to the next row means
  // subtracting RowLen. In TIEDibbitmap the rows go up in memory instead.
  EXPECT_EQ(w.GetScanline(0) - w.GetScanline(2), 2 * 12);  // rows bottom-up
  w.Allocate(5, 3, 24);
  EXPECT_EQ(w.RowLen(), 16);
  w.FreeBits();
  EXPECT_EQ(w.Width() + w.Height() + w.BitCount() + w.RowLen(), 0);
  TIEWorkBitmap none(0, 5, 8);
  EXPECT_EQ(none.Width(), 0);
}

TEST(LightRasters, RefuseNegativeAndOverflowingSizes) {
  struct Case {
    int w, h, bits;
    const char* message;
  } cases[] = {
      {-1, 5, 24, "Invalid raster size -1 x 5"},
      {5, -2, 1, "Invalid raster size 5 x -2"},
      {100000, 100000, 24, "Raster too large: 100000 x 100000"},
      {2000000000, 1, 24, "do not fit one row"},
  };
  for (const Case& c : cases) {
    TIEDibbitmap d;
    d.AllocateBits(4, 4, 24);
    // Catching by hand gives access to the message text; ADD_FAILURE is reached only when nothing
    // was thrown.
    try {
      d.AllocateBits(c.w, c.h, c.bits);
      ADD_FAILURE() << c.message;
    } catch (const ERangeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // The size has to be checked before the old raster is released, or a refused call would lose
    // it.
    EXPECT_EQ(d.GetWidth(), 4);  // unchanged
    TIEWorkBitmap w(2, 2, 8);
    try {
      w.Allocate(c.w, c.h, c.bits);
      ADD_FAILURE() << c.message;
    } catch (const ERangeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(w.Width(), 2);
  }
}

TEST(IEDrawDib, DrawsSourceRectangleStretchedWithoutSmoothing) {
  TIEDibbitmap d;
  d.AllocateBits(2, 1, 24);
  d.Image()->setPixel(0, 0, qRgb(255, 0, 0));
  d.Image()->setPixel(1, 0, qRgb(0, 0, 255));
  QImage screen(8, 2, QImage::Format_RGB32);
  screen.fill(Qt::white);
  TIEDrawDibHandle h = IEDrawDibOpen();
  {
    QPainter p(&screen);
    EXPECT_EQ(IEDrawDibRealize(h, p, false), 0);
    // Two source pixels stretched over 8 columns give 4 columns each, red in 0 to 3 and blue in 4
    // to 7. The checks at x = 3 and x = 4 lie on both sides of the seam, where smoothing would mix
    // the colours.
    EXPECT_TRUE(IEDrawDibDraw(h, p, 0, 0, 8, 2, *d.Image(), 0, 0, 2, 1, 0));
  }
  EXPECT_EQ(screen.pixel(3, 1), qRgb(255, 0, 0));
  EXPECT_EQ(screen.pixel(4, 0), qRgb(0, 0, 255));
  // The handle is closed only after the painter's block has ended and the drawing is done.
  EXPECT_TRUE(IEDrawDibClose(h));
}

}  // namespace
