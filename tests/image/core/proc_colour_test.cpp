// Colour kernels, number helpers and the processing component on a caller's
// bitmap: the frame, undo and redo.
#include <gtest/gtest.h>

#include <QImage>
#include <stdexcept>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_colour_kernels.h"
#include "tests/image/core/test_helpers.h"

namespace {

// TRGB holds the bytes in memory order, blue first, so red is {0, 0, 255}. The factor 3 fits
// ie24RGB pictures only, and x and y are not checked.
TRGB PixelAt(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return TRGB{p[0], p[1], p[2]};
}

void FillRGB(TIEBitmap& b, int w, int h, TRGB c) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) iet::Put(b, x, y, IEPackRGB(c));
}

// Offsets are given as r, g, b but colours as b, g, r. For {10, 20, 30} with 5, -30, 250, blue is
// 10 + 250, cut to 255, green is 20 - 30, cut to 0, and red is 30 + 5 = 35.
TEST(ColourKernels, OffsetsAndGreyPerPixel) {
  struct Case {
    const char* name;
    TRGB in;
    int r, g, b;  // offsets; gray when r == 999
    TRGB out;
  };
  // The huge offsets require a sum that does not wrap: 3 + INT32_MAX does not fit in 32 bits, yet
  // red must come out as 255, and 2 + INT32_MIN must give 0.
  const Case cases[] = {
      {"mixed offsets", {10, 20, 30}, 5, -30, 250, {255, 0, 35}},
      {"+300 saturates", {10, 20, 30}, 300, 300, 300, {255, 255, 255}},
      {"-300 saturates", {10, 20, 30}, -300, -300, -300, {0, 0, 0}},
      {"huge offsets", {1, 2, 3}, INT32_MAX, INT32_MIN, 0, {1, 0, 255}},
      {"grey of red", {0, 0, 255}, 999, 0, 0, {53, 53, 53}},
      {"grey of white", {255, 255, 255}, 999, 0, 0, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    FillRGB(b, 2, 2, c.in);
    if (c.r == 999)
      IEConvertToGrayKernel(b, 0, 0, 2, 2, nullptr, nullptr);
    else
      IEIntensityRGBKernel(b, c.r, c.g, c.b, 0, 0, 2, 2, nullptr, nullptr);
    EXPECT_EQ(PixelAt(b, 1, 1), c.out) << c.name;
  }
}

// Rows are greyed many pixels at a time with a scalar rest: every pixel of
// rows of any width, inside a rectangle, follows the per-pixel rule, and the
// pixels beside the rectangle stay.
TEST(ColourKernels, GreyOfWideRowsFollowsThePixelRule) {
  // x1 is the first greyed column and x2 the one after the last. {40, 2, 3, 38} covers 35 pixels
  // and leaves three columns before them and two after them that must keep their colour.
  const struct {
    int w, h, x1, x2;
  } cases[] = {{1, 1, 0, 1}, {17, 3, 0, 17}, {40, 2, 3, 38}, {100, 130, 1, 99}, {67, 200, 0, 67}};
  for (const auto& c : cases) {
    TIEBitmap b;
    b.Allocate(c.w, c.h, ie24RGB);
    uint32_t noise = 99;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w * 3; ++x) {
        // The fixed seed gives the same picture in every run. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        noise = noise * 1664525u + 1013904223u;
        b.GetScanline(y)[x] = static_cast<uint8_t>(noise >> 24);
      }
    TIEBitmap before;
    before.Assign(b);
    IEConvertToGrayKernel(b, c.x1, 0, c.x2, c.h, nullptr, nullptr);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const TRGB in = PixelAt(before, x, y);
        // The weights add up to 100, so white stays 255. The division drops the fraction: pure red
        // gives 255 × 21 / 100 = 53, and a kernel that rounded up would fail.
        const uint8_t g = static_cast<uint8_t>((in.r * 21 + in.g * 71 + in.b * 8) / 100);
        const TRGB want = x >= c.x1 && x < c.x2 ? TRGB{g, g, g} : in;
        ASSERT_EQ(PixelAt(b, x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

TEST(ColourKernels, RectangleIsClippedAndOtherFormatsStay) {
  TIEBitmap b;
  FillRGB(b, 4, 3, {10, 10, 10});
  // Rectangle reaching past every side: the whole image, no fault.
  IEIntensityRGBKernel(b, 1, 1, 1, -5, -5, 50, 50, nullptr, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(b, x, y), (TRGB{11, 11, 11}));
  // Inner rectangle: only columns 1..2 of row 1.
  IEIntensityRGBKernel(b, 1, 1, 1, 1, 1, 3, 2, nullptr, nullptr);
  // The second call adds to the result of the first, hence 12. x2 = 3 is exclusive, so column 3
  // still holds 11.
  EXPECT_EQ(PixelAt(b, 0, 1), (TRGB{11, 11, 11}));
  EXPECT_EQ(PixelAt(b, 2, 1), (TRGB{12, 12, 12}));
  EXPECT_EQ(PixelAt(b, 3, 1), (TRGB{11, 11, 11}));
  EXPECT_EQ(PixelAt(b, 1, 0), (TRGB{11, 11, 11}));

  TIEBitmap g;
  g.Allocate(3, 3, ie8g);
  g.Fill(40);
  IEIntensityRGBKernel(g, 50, 50, 50, 0, 0, 3, 3, nullptr, nullptr);
  IEConvertToGrayKernel(g, 0, 0, 3, 3, nullptr, nullptr);
  EXPECT_EQ(g.GetByte(1, 1), 40);
}

TEST(ColourKernels, ProgressEndsAtHundredNeverAbove) {
  for (int rows : {1, 2, 10, 37}) {
    TIEBitmap b;
    FillRGB(b, 1, rows, {0, 0, 0});
    std::vector<int> seen;
    IEConvertToGrayKernel(
        b, 0, 0, 1, rows, [&](void*, int per) { seen.push_back(per); }, nullptr);
    ASSERT_EQ(static_cast<int>(seen.size()), rows) << rows;
    EXPECT_EQ(seen.back(), 100) << rows;
    for (int p : seen) EXPECT_LE(p, 100) << rows;
  }
}

TEST(ColourHelpers, NumbersAndColours) {
  // Negative values tell these helpers from a cast to int, which cuts toward zero: -1.2 would
  // become -1 in both columns, while its floor is -2.
  struct {
    double x;
    int ceil, floor;
  } rounding[] = {{1.2, 2, 1}, {-1.2, -1, -2}, {3.0, 3, 3}, {-0.5, 0, -1}};
  for (auto& r : rounding) {
    EXPECT_EQ(IECeil(r.x), r.ceil) << r.x;
    EXPECT_EQ(IEFloor(r.x), r.floor) << r.x;
  }
  EXPECT_EQ(IEClamp(5, 5, 9), 5);
  EXPECT_EQ(IEClamp(9, 5, 9), 9);
  EXPECT_EQ(IEClamp(12, 5, 9), 9);
  int x1 = 10, y1 = 5, x2 = 2, y2 = 8;
  IEOrderCoords(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{2, 5, 10, 8}));
  EXPECT_TRUE(IESameRGB(0xFF123456, 0x00123456));
  EXPECT_FALSE(IESameRGB(0x123456, 0x123457));
  // HSL round trip over a few colours.
  for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x12AB7Fu, 0x808080u, 0x0000FEu}) {
    double h, s, l;
    IERGBToHSL(c, h, s, l);
    uint32_t back = 0;
    IEHSLToRGB(back, h, s, l);
    EXPECT_TRUE(IESameRGB(back, c)) << std::hex << c << " " << back;
  }
}

// --- the component on a caller's QImage -----------------------------------------

// QImage::fill stores BGR888 pixels with red and blue exchanged in this Qt
// version; setPixel does not.
void FillHost(QImage& image, QRgb c) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, c);
}

// The callback holds the fixture's address and the component that of the image, so a fixture must
// stay where it was built. image is declared before proc and so is destroyed after it.
struct HostFixture {
  QImage image{4, 2, QImage::Format_BGR888};
  int modified = 0;
  TDorozUvProc proc;
  HostFixture() {
    FillHost(image, qRgb(30, 20, 10));
    proc.SetAttachedBitmap(&image, [this] { ++modified; });
  }
};

TEST(ProcComponent, IntensityOnHostBitmapWithUndoCaptions) {
  HostFixture f;
  f.proc.IntensityRGBall(5, -30, 250);
  EXPECT_EQ(f.image.pixel(3, 1), qRgb(35, 0, 255));
  EXPECT_EQ(f.modified, 1);
  ASSERT_EQ(f.proc.UndoCount(), 1);
  EXPECT_EQ(f.proc.UndoCaptions(0), "IntensityRGBall 5,-30,250");
  // Offsets 0,0,0 still take a snapshot and tell the host.
  f.proc.IntensityRGBall(0, 0, 0);
  EXPECT_EQ(f.modified, 2);
  EXPECT_EQ(f.proc.UndoCaptions(0), "IntensityRGBall 0,0,0");
  // UndoLimit 1: one entry, the snapshot before the second operation.
  EXPECT_EQ(f.proc.UndoCount(), 1);
  // The snapshot taken here is the image before greying, (35, 0, 255). With a limit of 1 it pushes
  // out the entry of the 0,0,0 call.
  f.proc.ConvertToGray();
  f.proc.Undo();
  EXPECT_EQ(f.image.pixel(0, 0), qRgb(35, 0, 255));
  f.proc.Undo();  // restoring twice gives the same image; the entry stays
  EXPECT_EQ(f.image.pixel(0, 0), qRgb(35, 0, 255));
  EXPECT_EQ(f.proc.UndoCount(), 1);
  EXPECT_EQ(f.proc.UndoCaptions(0), "ConvertToGray");
}

TEST(ProcComponent, UndoLimitKeepsNewestAndRedoIsSeparate) {
  HostFixture f;
  f.proc.SetUndoLimit(-4);
  EXPECT_EQ(f.proc.UndoLimit(), 1);
  f.proc.SetUndoLimit(2);
  // Red runs 30, 31, 33, 36, and each call stores the image from before it. With room for two,
  // index 0 holds red 33 and index 1 holds red 31; the snapshot with 30 is gone.
  for (int r : {1, 2, 3}) f.proc.IntensityRGBall(r, 0, 0);
  ASSERT_EQ(f.proc.UndoCount(), 2);
  EXPECT_EQ(f.proc.UndoCaptions(0), "IntensityRGBall 3,0,0");
  EXPECT_EQ(f.proc.UndoCaptions(1), "IntensityRGBall 2,0,0");
  f.proc.UndoAt(1);  // the image before "+2": red 30 + 1
  EXPECT_EQ(qRed(f.image.pixel(0, 0)), 31);
  EXPECT_EQ(f.proc.UndoCount(), 2);
  EXPECT_EQ(f.proc.RedoCount(), 0);
  f.proc.UndoAt(2);  // beyond the list: nothing
  EXPECT_EQ(qRed(f.image.pixel(0, 0)), 31);
  // UndoAt puts nothing on the redo list, so it is filled by hand. The stored red is 31, the next
  // call makes it 131, and Redo brings back 31 but keeps the entry until ClearLastRedo.
  f.proc.SaveRedoCaptioned("again");
  f.proc.IntensityRGBall(100, 0, 0);
  f.proc.Redo();
  EXPECT_EQ(qRed(f.image.pixel(0, 0)), 31);
  EXPECT_EQ(f.proc.RedoCaptions(0), "again");
  f.proc.ClearLastRedo();
  EXPECT_EQ(f.proc.RedoCount(), 0);
}

// The refusal has to come before both the snapshot and the notice, or the host would be told of a
// change that did not happen.
TEST(ProcComponent, RefusedFormatChangesNothing) {
  QImage indexed(3, 3, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(1, 2, 3)});
  indexed.fill(0);
  int modified = 0;
  TDorozUvProc proc;
  proc.SetAttachedBitmap(&indexed, [&] { ++modified; });
  proc.IntensityRGBall(10, 10, 10);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(indexed.pixel(1, 1), qRgb(1, 2, 3));
  // Grey accepts every format: snapshot and notice, pixels unchanged.
  proc.ConvertToGray();
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(indexed.pixel(1, 1), qRgb(1, 2, 3));
}

TEST(ProcComponent, HostBitmapResizedBehindTheComponentIsSeen) {
  HostFixture f;
  // The assignment replaces the contents of the same QImage object the component points to. Its
  // size must therefore be read again at the operation: pixel (5, 4) lies outside the old 4 × 2
  // picture.
  f.image = QImage(6, 5, QImage::Format_BGR888);
  FillHost(f.image, qRgb(0, 0, 0));
  f.proc.IntensityRGBall(7, 0, 0);
  EXPECT_EQ(f.proc.IEBitmap()->Width(), 6);
  EXPECT_EQ(f.image.pixel(5, 4), qRgb(7, 0, 0));
}

TEST(ProcComponent, FailingKernelLeavesImageAndListsAsTheyWere) {
  HostFixture f;
  f.proc.IntensityRGBall(1, 0, 0);  // the entry that must survive
  const int modifiedBefore = f.modified;
  int calls = 0;
  // The throw comes at the second report, when pixels have already changed. As the undo limit is
  // 1, keeping the failed call's snapshot would cost the entry of the first call, so the list has
  // to survive as well as the image.
  f.proc.OnProgress = [&](void*, int) {
    if (++calls == 2) throw std::runtime_error("stopped by the progress handler");
  };
  try {
    f.proc.IntensityRGBall(50, 50, 50);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stopped by the progress handler");
  }
  EXPECT_EQ(f.image.pixel(0, 0), qRgb(31, 20, 10));  // first row was changed, then put back
  ASSERT_EQ(f.proc.UndoCount(), 1);
  EXPECT_EQ(f.proc.UndoCaptions(0), "IntensityRGBall 1,0,0");
  EXPECT_EQ(f.modified, modifiedBefore);
}

TEST(ProcComponent, AutoUndoOffAndEmptyImageTakeNoSnapshot) {
  HostFixture f;
  f.proc.SetAutoUndo(false);
  f.proc.IntensityRGBall(1, 1, 1);
  EXPECT_EQ(f.proc.UndoCount(), 0);
  // Automatic undo is still on here; there is no snapshot because the picture has no pixels, even
  // when one is asked for directly.
  TDorozUvProc own;  // empty bitmap of its own
  own.SaveUndoCaptioned("x");
  own.ConvertToGray();
  EXPECT_EQ(own.UndoCount(), 0);
}

}  // namespace
