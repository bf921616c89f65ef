/*
 * Checks the Gaussian kernel, the alpha blur built on it and the soft shadow that uses a bitmap's
 * alpha channel as its shape. The blur is compared pixel by pixel with a slow reference that
 * shares only the kernel, so an error in the fast passes shows, while the kernel has its own test.
 * Shadow tests work on small shapes whose shifted position can be worked out by hand, and also
 * check that refused arguments leave the bitmap as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_soft_shadow.h"
#include "test_helpers.h"

namespace {

using ::testing::HasSubstr;

// Plain reference: separable blur with the same integer weights, edges repeating.
std::vector<int> ReferenceBlur(const std::vector<int>& v, int w, int h, double radius) {
  TIEGaussianKernel k;
  IEGaussianKernel(k, radius);
  // Coordinates outside the picture read the nearest edge pixel, so a constant picture keeps its
  // value up to the border.
  auto at = [&](const std::vector<int>& a, int x, int y) {
    return a[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
  };
  std::vector<int> rows(v.size()), out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t s = 0;
      for (int t = -k.HalfWidth; t <= k.HalfWidth; ++t) s += int64_t(k.Weight(t)) * at(v, x + t, y);
      // Weights are in units of 1/65536, so adding 32768 before the shift rounds to the nearest
      // value: a sum worth 120.5 becomes 121.
      rows[y * w + x] = std::clamp<int>((s + 32768) >> 16, 0, 255);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t s = 0;
      // The second pass reads the rounded bytes of the first. Carrying the unrounded sums over
      // would differ by a unit in places and break the exact comparison.
      for (int t = -k.HalfWidth; t <= k.HalfWidth; ++t) s += int64_t(k.Weight(t)) * at(rows, x, y + t);
      out[y * w + x] = std::clamp<int>((s + 32768) >> 16, 0, 255);
    }
  return out;
}

TEST(GaussianKernel, SumsToOneAndRadiusZeroIsIdentity) {
  struct Case {
    double radius;
    // Bounds for the half width. A radius of zero or less still has 1, and a radius of 200 is held
    // at 100.
    int minHalf, maxHalf;
  } cases[] = {{0, 1, 1}, {-3, 1, 1}, {1, 2, 4}, {2, 4, 7}, {10, 20, 40}, {200, 100, 100}};
  for (const Case& c : cases) {
    TIEGaussianKernel k;
    IEGaussianKernel(k, c.radius);
    // Adds up the whole array and not just the part within HalfWidth, so values left over beyond
    // it would show.
    int sum = std::accumulate(std::begin(k.Weights), std::end(k.Weights), 0);
    // Rounded weights need not add up to exactly 65536. An error of 120 is still harmless for
    // white: 255 × 120 = 30600 is less than half a unit (32768), so 255 stays 255.
    EXPECT_NEAR(sum, 65536, 120) << c.radius;
    EXPECT_GE(k.HalfWidth, c.minHalf) << c.radius;
    EXPECT_LE(k.HalfWidth, c.maxHalf) << c.radius;
    EXPECT_EQ(k.Weight(-5), k.Weight(5)) << c.radius;
    if (c.radius <= 0) {
      EXPECT_EQ(k.Weight(0), 65536) << c.radius;
    }
  }
}

TEST(GaussianBlurAlpha, MatchesThePlainSeparableBlurForBothFormats) {
  const int w = 150, h = 23;  // wider than one column strip
  for (double radius : {1.0, 3.0, 12.0}) {
    for (TIEPixelFormat f : {ie8g, ie24RGB}) {
      TIEBitmap b;
      b.Allocate(w, h, f);
      const int ch = f == ie24RGB ? 3 : 1;
      std::vector<std::vector<int>> planes(ch, std::vector<int>(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < ch; ++c) {
            // Blocks of 9 × 5 pixels with values 0, 120 and 240 give hard edges on both axes, and
            // adding c shifts the pattern so that the channels differ.
            int v = ((x / 9 + y / 5 + c) % 3) * 120;
            planes[c][y * w + x] = v;
            b.GetScanline(y)[x * ch + c] = uint8_t(v);
          }
      std::vector<int> per;
      IEGaussianBlurAlpha(b, radius, [&](void*, int p) { per.push_back(p); });
      for (int c = 0; c < ch; ++c) {
        std::vector<int> ref = ReferenceBlur(planes[c], w, h, radius);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(b.GetScanline(y)[x * ch + c], ref[y * w + x]) << radius << " " << x << "," << y << " ch " << c;
      }
      ASSERT_FALSE(per.empty());
      EXPECT_EQ(per.front(), 0);
      // Progress counts h rows and then w columns, each reported before it is finished: the last
      // of 173 steps gives 172 × 100 / 173 = 99, so 100 is not reported.
      EXPECT_EQ(per.back(), (h + w - 1) * 100 / (h + w));
      EXPECT_TRUE(std::is_sorted(per.begin(), per.end()));
    }
  }
}

TEST(GaussianBlurAlpha, ConstantStaysAndOtherFormatsAndRadiusZeroAreUntouched) {
  TIEBitmap b;
  b.Allocate(40, 30, ie8g);
  b.Fill(200);
  IEGaussianBlurAlpha(b, 5);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(iet::Get(b, x, y), 200);
  // A single 0 among 200s would be raised by even a slight blur, so it shows whether radius 0
  // leaves the pixels alone.
  iet::Put(b, 3, 3, 0);
  IEGaussianBlurAlpha(b, 0);
  EXPECT_EQ(iet::Get(b, 3, 3), 0);
  TIEBitmap g16;
  g16.Allocate(4, 4, ie16g);
  g16.Fill(0);
  iet::Put(g16, 1, 1, 60000);
  IEGaussianBlurAlpha(g16, 3);
  EXPECT_EQ(iet::Get(g16, 1, 1), 60000);
}

// An opaque 10 x 10 red square in the middle of a transparent 30 x 30 image.
std::unique_ptr<TIEBitmap> SquareWithAlpha(int size = 30, int from = 10, int to = 19) {
  // The bounds from and to are inclusive. Pixels outside the square are white with alpha 0, so a
  // test can tell untouched background from shadow colour.
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(size, size, ie24RGB);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) iet::Put(*b, x, y, 0xFFFFFF);
  TIEBitmap* a = b->GetAlphaChannel();
  a->Fill(0);
  for (int y = from; y <= to; ++y)
    for (int x = from; x <= to; ++x) {
      iet::Put(*b, x, y, 0xFF0000);
      iet::Put(*a, x, y, 255);
    }
  return b;
}

TEST(SoftShadow, RadiusZeroGivesAHardShiftedCopyInTheShadowColour) {
  auto b = SquareWithAlpha();
  IEAddSoftShadow(*b, 0, 3, 2, false, 0x00FF00);
  TIEBitmap* a = b->GetAlphaChannel();
  EXPECT_FALSE(a->Full());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inSquare = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      // The square's 10 to 19 moved by the offset (3, 2). Where the two overlap the image lies on
      // top, which is why the square is tested first.
      const bool inShadow = x >= 13 && x <= 22 && y >= 12 && y <= 21;
      if (inSquare) {
        ASSERT_EQ(iet::Get(*b, x, y), 0xFF0000) << x << "," << y;
        ASSERT_EQ(iet::Get(*a, x, y), 255);
      } else if (inShadow) {
        ASSERT_EQ(iet::Get(*b, x, y), 0x00FF00) << x << "," << y;
        ASSERT_EQ(iet::Get(*a, x, y), 255);
      } else {
        ASSERT_EQ(iet::Get(*b, x, y), 0xFFFFFF) << x << "," << y;
        ASSERT_EQ(iet::Get(*a, x, y), 0);
      }
    }
}

void FillRGB(TIEBitmap& b, int packed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) iet::Put(b, x, y, packed);
}

TEST(SoftShadow, OpaqueImageGrowsWithEnlargeAndShowsAShadowOnlyThen) {
  TIEBitmap b;
  b.Allocate(20, 10, ie24RGB);
  FillRGB(b, 0x0000FF);
  // Without enlarging, the opaque image covers the whole area and hides its own shadow, so alpha
  // must be 255 throughout.
  IEAddSoftShadow(b, 2, 4, 4, false, 0x000000);
  EXPECT_EQ(b.Width(), 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(iet::Get(*b.GetAlphaChannel(), x, y), 255);

  TIEBitmap e;
  e.Allocate(20, 10, ie24RGB);
  FillRGB(e, 0x0000FF);
  IEAddSoftShadow(e, 2, 4, 4, true, 0x000000);
  ASSERT_EQ(e.Width(), 38);  // 2 x 4 + trunc(2 x 5) = 18
  ASSERT_EQ(e.Height(), 28);
  TIEBitmap* a = e.GetAlphaChannel();
  // The image sits centred; the shadow shows below and right of it.
  EXPECT_EQ(iet::Get(e, 9, 9), 0x0000FF);
  EXPECT_EQ(iet::Get(*a, 9, 9), 255);
  // The image now covers x 9 to 28 and y 9 to 18, and its shadow, moved by 4, covers 13 to 32 and
  // 13 to 22 before blurring. This point is outside the image but near the shadow's corner, so its
  // alpha lies strictly between 0 and 255.
  EXPECT_EQ(iet::Get(e, 31, 20), 0x000000);
  EXPECT_GT(iet::Get(*a, 31, 20), 0);
  EXPECT_LT(iet::Get(*a, 31, 20), 255);
  EXPECT_EQ(iet::Get(*a, 0, 0), 0) << "the far corner stays transparent";
}

TEST(SoftShadow, TransparentImageStaysTransparent) {
  TIEBitmap b;
  b.Allocate(16, 16, ie24RGB);
  b.Fill(0x123456);
  b.GetAlphaChannel()->Fill(0);
  // The shadow takes its shape from the alpha channel, so with alpha 0 nothing casts one, not even
  // in the border added by enlarging.
  IEAddSoftShadow(b, 3, 2, 2, true, 0);
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(iet::Get(*a, x, y), 0);
}

TEST(SoftShadow, HugeRadiusOrOffsetIsRefusedAndTheBitmapUnchanged) {
  struct Case {
    const char* name;
    double radius;
    int ox, oy;
    // Text expected within the exception's message. Not-a-number needs its own case because every
    // ordered comparison with it is false, so a plain upper-bound test would let it pass.
    const char* reason;
  } cases[] = {{"radius", 1e6, 0, 0, "radius out of range"},
               {"offset x", 2, 1000000, 0, "offset out of range"},
               {"offset y", 2, 0, -1000000, "offset out of range"},
               {"not a number", std::nan(""), 0, 0, "radius out of range"}};
  for (const Case& c : cases) {
    auto b = SquareWithAlpha();
    try {
      IEAddSoftShadow(*b, c.radius, c.ox, c.oy, true, 0);
      ADD_FAILURE() << c.name;
    } catch (const ERangeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
    // Enlarging was requested, so an unchanged width shows that the arguments are refused before
    // the bitmap grows.
    EXPECT_EQ(b->Width(), 30) << c.name;
    auto fresh = SquareWithAlpha();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        ASSERT_EQ(iet::Get(*b, x, y), iet::Get(*fresh, x, y)) << c.name;
        ASSERT_EQ(iet::Get(*b->GetAlphaChannel(), x, y), iet::Get(*fresh->GetAlphaChannel(), x, y)) << c.name;
      }
  }
}

}  // namespace
