// Mirrors, quarter turns and free rotations of bitmaps, with palette and
// alpha channel following the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/core/ie_flip_rotate.h"
#include "tests/image/core/test_helpers.h"

namespace {

// A w × h bitmap whose pixel values tell where they are (bit pattern for ie1g),
// with an alpha channel when asked.
void Pattern(TIEBitmap& b, int w, int h, TIEPixelFormat f, bool alpha) {
  b.Allocate(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = f == ie1g      ? ((x * 7 + y * 3) % 5 < 2)
                 : f == ie24RGB ? (x + 1) * 0x10101 + y * 0x30000
                 : f == ie32f   ? x * 0.01 + y
                                : (x * 11 + y * 5) % 200;
      iet::Put(b, x, y, v);
    }
  if (f == ie8p) b.SetPaletteEntry(3, 0x112233);
  if (alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(x * 16 + y);
}

std::vector<double> Pixels(TIEBitmap& b) {
  std::vector<double> v{double(b.Width()), double(b.Height())};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      v.push_back(iet::Get(b, x, y));
      if (b.HasAlphaChannel()) v.push_back(b.GetAlphaChannel()->GetScanline(y)[x]);
    }
  return v;
}

TEST(FlipRotate, SequencesThatGiveBackTheOriginal) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int w, h;
    std::vector<double> angles;  // 1000 + d means IEFlipBitmap(d)
  };
  const Case cases[] = {
      {"1-bit 13 wide mirrored twice", ie1g, 13, 4, {1000, 1000}},
      {"1-bit turned left and right", ie1g, 13, 5, {90, -90}},
      {"1-bit half turn twice", ie1g, 13, 3, {180, -180}},
      {"rgb with alpha left and right", ie24RGB, 3, 2, {90, -90}},
      {"rgb with alpha four turns", ie24RGB, 5, 3, {90, 90, 90, 90}},
      {"rgb 270 then 450", ie24RGB, 4, 7, {270, 450}},
      {"rgb mirrored both ways twice", ie24RGB, 5, 4, {1000, 1001, 1000, 1001}},
      {"palette image turned", ie8p, 6, 3, {90, 180, 90}},
      {"grey 16 turned", ie16g, 3, 5, {-90, 90}},
      {"float mirrored", ie32f, 3, 5, {1001, 1001}},
      {"angle 360", ie24RGB, 3, 2, {360}},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    Pattern(b, c.w, c.h, c.format, c.format == ie24RGB);
    const std::vector<double> before = Pixels(b);
    for (double a : c.angles) {
      if (a >= 1000)
        IEFlipBitmap(b, static_cast<int>(a - 1000));
      else
        IERotate(b, a, 0, false);
    }
    EXPECT_EQ(Pixels(b), before) << c.name;
    if (c.format == ie8p) {
      EXPECT_EQ(IEPackRGB(b.GetPaletteEntry(3)), 0x112233u) << c.name;
    }
  }
}

TEST(FlipRotate, TurnMapsEachPixel) {
  // Counter-clockwise the top-right pixel becomes the top-left one. The
  // larger sizes cross the tiles the turn works in, and their last rows and
  // columns end the rows it moves whole words in.
  const int sizes[][2] = {{3, 2}, {40, 33}, {70, 65}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    TIEBitmap b;
    Pattern(b, w, h, ie24RGB, true);
    TIEBitmap left, right;
    IERotate90Left(b, left);
    IERotate90Right(b, right);
    ASSERT_EQ(left.Width(), h);
    ASSERT_EQ(left.Height(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(iet::Get(left, y, w - 1 - x), iet::Get(b, x, y)) << w << "x" << h << " " << x << "," << y;
        ASSERT_EQ(iet::Get(right, h - 1 - y, x), iet::Get(b, x, y)) << w << "x" << h << " " << x << "," << y;
        ASSERT_EQ(left.GetAlphaChannel()->GetScanline(w - 1 - x)[y], b.GetAlphaChannel()->GetScanline(y)[x]);
      }
    if (w == 3) {
      // 450 degrees is one counter-clockwise turn.
      IERotate(b, 450, 0, false);
      EXPECT_EQ(Pixels(b), Pixels(left));
    }
  }
}

TEST(FlipRotate, MirrorsOfOneRowAndOddWidths) {
  TIEBitmap b;
  Pattern(b, 13, 1, ie1g, false);
  const std::vector<double> before = Pixels(b);
  IEFlipBitmap(b, 1);
  EXPECT_EQ(Pixels(b), before);
  IEFlipBitmap(b, 0);
  for (int x = 0; x < 13; ++x) EXPECT_EQ(iet::Get(b, x, 0), before[2 + 12 - x]) << x;
  IEFlipBitmap(b, 7);  // unknown direction: nothing
  for (int x = 0; x < 13; ++x) EXPECT_EQ(iet::Get(b, x, 0), before[2 + 12 - x]) << x;
}

TEST(FlipRotate, FreeAnglesAndOddInput) {
  // A uniform rgb picture turned 30 degrees: the centre keeps its colour,
  // the enlarged corners take the background; alpha follows (outside 0).
  TIEBitmap b;
  b.Allocate(40, 20, ie24RGB);
  b.Fill(0x336699);
  const double colour = iet::Get(b, 0, 0);
  b.GetAlphaChannel()->Fill(200);
  IERotate(b, 30, 0x0000FF, true);
  EXPECT_EQ(b.Width(), static_cast<int>(std::ceil(40 * std::cos(M_PI / 6) + 20 * 0.5)));
  EXPECT_EQ(iet::Get(b, b.Width() / 2, b.Height() / 2), colour);
  EXPECT_EQ(iet::Get(b, 0, 0), 0x0000FF);
  EXPECT_EQ(b.GetAlphaChannel()->GetScanline(b.Height() / 2)[b.Width() / 2], 200);
  EXPECT_EQ(b.GetAlphaChannel()->GetScanline(0)[0], 0);

  // Non-rgb formats at a free angle, NaN and huge angles: nothing or exact.
  TIEBitmap p;
  Pattern(p, 5, 3, ie8p, false);
  const std::vector<double> before = Pixels(p);
  for (double a : {45.0, std::nan(""), 1e300 * 10}) IERotate(p, a, 0, false);
  EXPECT_EQ(Pixels(p), before);
  IERotate(p, 1e300, 0, false);  // finite: reduces without overflow
  EXPECT_EQ(p.Width() * p.Height(), 15);

  // 1-bit at a free angle, white background: uncovered corners set.
  TIEBitmap bw;
  bw.Allocate(16, 16, ie1g);
  bw.Fill(0);
  IERotate(bw, 45, 0xFFFFFF, false);
  EXPECT_EQ(iet::Get(bw, 0, 0), 1);
  EXPECT_EQ(iet::Get(bw, bw.Width() / 2, bw.Height() / 2), 0);
}

TEST(FlipRotate, InvertBitsCoversTheWholeRow) {
  TIEBitmap b;
  b.Allocate(3, 2, ie1g);
  b.Fill(0);
  IEInvertBits(b);
  for (int i = 0; i < b.RowLen(); ++i) EXPECT_EQ(b.GetScanline(1)[i], 0xFF) << i;
}

}  // namespace
