// Resampling: filter kernels, the size rules of the processing component,
// uniform pictures through every filter, nearest mapping per pixel format,
// 1-bit reduction, transparency and degenerate sources.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_resample.h"
#include "tests/image/core/test_helpers.h"

namespace {

// Checks image resampling by building small sources pixel by pixel, running a filter over them and
// comparing the result exactly, or within a tolerance for kernel values and mixed greys. The
// low-level functions take their target size from a destination that is allocated beforehand,
// while the component's ResampleTo works out the size itself from the requested numbers. Expected
// pixels come from fixed colours, from the grey kernel run on each channel, from a box average
// computed here, or from the same run on bitmaps held in memory. The list below drives the tests
// that must hold for every filter.
constexpr TResampleFilter kAllFilters[] = {rfNone,     rfTriangle, rfHermite, rfBell,       rfBSpline,  rfLanczos3,
                                           rfMitchell, rfNearest,  rfLinear,  rfFastLinear, rfBilinear, rfBicubic};

// Gives the bitmap a new size in ie24RGB before writing, so whatever it held before is gone.
void Uniform(TIEBitmap& b, int w, int h, uint32_t colour) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) iet::Put(b, x, y, colour);
}

TEST(Resample, KernelValues) {
  struct {
    TResampleFilter f;
    double x, k;
  } cases[] = {
      {rfTriangle, 0.5, 0.5}, {rfTriangle, 1, 0},      {rfHermite, 0.5, 0.5},      {rfBell, 1, 0.125},
      {rfBell, 0, 0.75},      {rfBSpline, 0, 2.0 / 3}, {rfBSpline, 1.5, 1.0 / 48}, {rfLanczos3, 0, 1},
      {rfLanczos3, 1, 0},     {rfLanczos3, 3, 0},      {rfMitchell, 0, 16.0 / 18}, {rfMitchell, 1, 1.0 / 18},
      {rfNearest, 0.5, 1},    {rfNearest, -0.5, 0},    {rfLinear, -1, 0},          {rfLinear, 0.25, 0.75},
  };
  // The table also pins the interval ends: rfNearest counts 0.5 as inside and -0.5 as outside, so
  // a sample exactly between two pixels is taken once, not twice.
  for (auto c : cases) EXPECT_NEAR(IEFilterKernel(c.f, c.x), c.k, 1e-9) << int(c.f) << " at " << c.x;
  EXPECT_EQ(IEFilterSupport(rfLanczos3), 3);
  EXPECT_EQ(IEFilterSupport(rfBell), 1.5);
  // The last argument is the position between the two middle samples: 0 gives the second sample
  // and 1 the third, so the curve passes through the pixels themselves.
  EXPECT_DOUBLE_EQ(IEBicubicWeight(0, 100, 200, 300, 0), 100);
  EXPECT_DOUBLE_EQ(IEBicubicWeight(0, 100, 200, 300, 1), 200);
  // Halfway the four weights are -1/8, 5/8, 5/8 and -1/8, so 255, 0, 255, 0 gives 255 × (5/8 -
  // 1/8) = 127.5. The negative outer weights are why the next two results need clamping.
  EXPECT_DOUBLE_EQ(IEBicubicWeight(255, 0, 255, 0, 0.5), 127.5);
  EXPECT_DOUBLE_EQ(IEBicubicWeight(255, 0, 0, 255, 0.5), 0);    // -63.75 clamped
  EXPECT_DOUBLE_EQ(IEBicubicWeight(0, 255, 255, 0, 0.5), 255);  // 318.75 clamped
}

TEST(Resample, EveryFilterKeepsAUniformPictureAndItsAlpha) {
  // Against the 13 × 9 source these reduce both axes, enlarge both, shrink the width to one column
  // with the height unchanged, and enlarge x while reducing y.
  const std::pair<int, int> sizes[] = {{7, 5}, {30, 20}, {1, 9}, {64, 3}};
  for (TResampleFilter f : kAllFilters)
    for (auto [dw, dh] : sizes) {
      TIEBitmap src;
      Uniform(src, 13, 9, 0x5A7F21);
      src.GetAlphaChannel()->Fill(77);
      // The full flag is kept apart from the alpha pixels, so it is set to agree with the 77s just
      // written.
      src.GetAlphaChannel()->SetFull(false);
      TIEBitmap dest;
      dest.Allocate(dw, dh, ie24RGB);
      IEResampleBitmap(src, dest, f);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          // Equality is exact: weights that do not add up to one after rounding would shift a
          // channel by a unit. The three channel values differ, so swapped channels show as well.
          ASSERT_EQ(iet::Get(dest, x, y), 0x5A7F21) << int(f) << " " << dw << "x" << dh << " at " << x << "," << y;
          ASSERT_EQ(dest.GetAlphaChannel()->GetScanline(y)[x], 77) << int(f) << " " << dw << "x" << dh;
        }
    }
}

TEST(Resample, SinglePixelSourceFillsTheDestination) {
  for (TResampleFilter f : kAllFilters) {
    TIEBitmap src;
    Uniform(src, 1, 1, 0x102030);
    TIEBitmap dest;
    dest.Allocate(5, 4, ie24RGB);
    // Black differs from the source colour in every channel, so a destination pixel that the
    // filter leaves unwritten is noticed.
    dest.Fill(0);
    IEResampleBitmap(src, dest, f);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(iet::Get(dest, x, y), 0x102030) << int(f) << " " << x << "," << y;
  }
}

TEST(Resample, FastLinearSameSizeIsACopyAndInterpolates) {
  TIEBitmap src;
  src.Allocate(4, 3, ie24RGB);
  // The low byte carries 40 per column, the middle byte is 3 and the high byte is the row, so
  // pixel (2, 1) is 0x010350 and a shift along either axis changes the value.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) iet::Put(src, x, y, x * 40 + y * 0x10000 + 0x300);
  TIEBitmap same;
  same.Allocate(4, 3, ie24RGB);
  IEResampleRGB24(src, same, rfFastLinear);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(iet::Get(same, x, y), iet::Get(src, x, y));
  // Doubling the width: odd columns lie halfway between their neighbours.
  TIEBitmap wide;
  wide.Allocate(8, 3, ie24RGB);
  IEResampleRGB24(src, wide, rfFastLinear);
  // Get returns a double, hence the cast before masking. Column 1 lies between 0 and 40 and gives
  // 20, while column 2 falls on source column 1 and gives its 40 unchanged.
  EXPECT_EQ(static_cast<int>(iet::Get(wide, 1, 0)) & 0xFF, 20);
  EXPECT_EQ(static_cast<int>(iet::Get(wide, 2, 0)) & 0xFF, 40);
  // Falling values: a + (b - a) × frac / 2^17 truncates toward zero, so 41
  // to 0 halfway gives 41 - 20 = 21 on both axes (rounding down gave 20).
  TIEBitmap falling;
  falling.Allocate(2, 2, ie24RGB);
  const uint32_t corners[2][2] = {{41, 0}, {0, 0}};
  // Multiplying by 0x010101 copies the value into all three channels, so one comparison below
  // covers them together.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) iet::Put(falling, x, y, corners[y][x] * 0x010101);
  TIEBitmap doubled;
  doubled.Allocate(4, 4, ie24RGB);
  IEResampleRGB24(falling, doubled, rfFastLinear);
  EXPECT_EQ(iet::Get(doubled, 1, 0), 21u * 0x010101);
  EXPECT_EQ(iet::Get(doubled, 0, 1), 21u * 0x010101);
}

// The colour kernels work on three channels at once (and on several rows
// and pixels at once); each channel must come out as the single-channel
// kernel makes it from that channel alone, the last column included.
TEST(Resample, ColourChannelsMatchTheGreyKernelChannelByChannel) {
  struct Size {
    int sw, sh, dw, dh;
  };
  // One enlargement, one strong reduction (about 9 times in x and 14 in y), one mild reduction by
  // 1.5, and a source only five pixels wide, where wide kernels reach past both edges.
  const Size sizes[] = {{37, 23, 100, 51}, {150, 130, 17, 9}, {300, 200, 200, 133}, {5, 200, 3, 7}};
  const TResampleFilter filters[] = {rfTriangle, rfHermite, rfBell,   rfBSpline,   rfLanczos3,
                                     rfMitchell, rfNearest, rfLinear, rfFastLinear};
  for (const Size& z : sizes) {
    TIEBitmap rgb;
    rgb.Allocate(z.sw, z.sh, ie24RGB);
    TIEBitmap planes[3];
    uint32_t noise = 7;
    for (TIEBitmap& p : planes) p.Allocate(z.sw, z.sh, ie8g);
    for (int y = 0; y < z.sh; ++y)
      for (int x = 0; x < z.sw; ++x)
        for (int c = 0; c < 3; ++c) {
          // Unsigned arithmetic wraps modulo 2^32, so the fixed start value gives the same noise
          // on each run.
          noise = noise * 1664525u + 1013904223u;
          // The remainder is taken before the exclusive or, and the shift leaves five bits (0 to
          // 31), so the value stays within a byte. The offset of 80 per channel keeps the planes
          // different, so a channel mixed into another is seen.
          const uint8_t v = static_cast<uint8_t>((x * 9 + y * 5 + c * 80) % 256 ^ (noise >> 27));
          rgb.GetScanline(y)[3 * x + c] = v;
          planes[c].GetScanline(y)[x] = v;
        }
    for (TResampleFilter f : filters) {
      TIEBitmap out;
      out.Allocate(z.dw, z.dh, ie24RGB);
      IEResampleRGB24(rgb, out, f);
      for (int c = 0; c < 3; ++c) {
        TIEBitmap grey;
        grey.Allocate(z.dw, z.dh, ie8g);
        IEResampleGray8(planes[c], grey, f);
        for (int y = 0; y < z.dh; ++y)
          for (int x = 0; x < z.dw; ++x)
            ASSERT_EQ(out.GetScanline(y)[3 * x + c], grey.GetScanline(y)[x])
                << z.sw << "x" << z.sh << " to " << z.dw << "x" << z.dh << " filter " << f << " channel " << c << " at "
                << x << "," << y;
      }
    }
  }
}

// Reducing with rfFastLinear averages boxes of whole pixels: along x the
// source columns trunc(i / xs) to trunc(min(i + 1, DW - 1) / xs) of each
// row, then along y the rows trunc(j / ys) to trunc(min(j + 1, DH - 1) / ys)
// of that, each average truncated. Computed here pixel by pixel, for boxes
// of one to four pixels on each axis.
TEST(Resample, FastLinearReductionAveragesBoxes) {
  struct Size {
    int sw, sh, dw, dh;
  };
  // The last case keeps the width at 9, so only y is reduced. The x pass still averages there:
  // with xs = 1, column i takes source columns i and i + 1, except the last column, which takes
  // only itself.
  const Size sizes[] = {{300, 200, 200, 133}, {40, 40, 20, 20}, {61, 47, 20, 13}, {19, 23, 17, 22}, {9, 8, 9, 5}};
  for (const Size& z : sizes) {
    TIEBitmap src;
    src.Allocate(z.sw, z.sh, ie24RGB);
    uint32_t noise = 11;
    for (int y = 0; y < z.sh; ++y)
      for (int x = 0; x < 3 * z.sw; ++x) {
        noise = noise * 1664525u + 1013904223u;
        src.GetScanline(y)[x] = static_cast<uint8_t>(noise >> 24);
      }
    TIEBitmap out;
    out.Allocate(z.dw, z.dh, ie24RGB);
    IEResampleRGB24(src, out, rfFastLinear);
    const double xs = double(z.dw) / z.sw, ys = double(z.dh) / z.sh;
    // Holds the result of the x pass, already reduced in width but still with every source row,
    // because the y pass averages these truncated values and not the source pixels.
    std::vector<int> mid(size_t(z.dw) * z.sh * 3);
    for (int y = 0; y < z.sh; ++y)
      for (int i = 0; i < z.dw; ++i) {
        // Neighbouring boxes share their border column: from 40 to 20, column 0 averages 0 to 2,
        // column 1 averages 2 to 4, and column 19 takes 38 alone. The 1e-10 keeps a quotient that
        // is mathematically whole from being cut to the number below by floating-point error.
        const int first = int(i / xs), last = int(std::min(i + 1, z.dw - 1) / xs + 1e-10);
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int x = first; x <= last; ++x) sum += src.GetScanline(y)[3 * x + c];
          // Truncating in each pass matters. Two rows 0, 1 and 1, 2 give 0 and 1 here and then 0,
          // while a single average over the four pixels would give 1.
          mid[(size_t(y) * z.dw + i) * 3 + c] = sum / (last - first + 1);
        }
      }
    for (int j = 0; j < z.dh; ++j) {
      const int first = int(j / ys), last = int(std::min(j + 1, z.dh - 1) / ys);
      for (int i = 0; i < z.dw; ++i)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int y = first; y <= last; ++y) sum += mid[(size_t(y) * z.dw + i) * 3 + c];
          ASSERT_EQ(out.GetScanline(j)[3 * i + c], sum / (last - first + 1))
              << z.sw << "x" << z.sh << " to " << z.dw << "x" << z.dh << " channel " << c << " at " << i << "," << j;
        }
    }
  }
}

TEST(Resample, NearestMapsEveryPixelFormat) {
  struct Case {
    TIEPixelFormat f;
    double a, b;
  };
  // The values survive the trip through each format exactly (0.25 and 0.75 have exact float
  // forms), so they can be compared for equality. For ie8p they are palette indexes, not colours.
  const Case cases[] = {
      {ie1g, 1, 0},       {ie8p, 3, 9}, {ie8g, 200, 17}, {ie16g, 60000, 5}, {ie24RGB, 0x123456, 0xABCDEF},
      {ie32f, 0.25, 0.75}};
  for (const Case& c : cases) {
    // 4 × 2 source: left half a, right half b; 8 × 4 destination.
    TIEBitmap src, dest;
    src.Allocate(4, 2, c.f);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) iet::Put(src, x, y, x < 2 ? c.a : c.b);
    dest.Allocate(8, 4, c.f);
    IEResampleNearest(src, dest);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(iet::Get(dest, x, y), x < 4 ? c.a : c.b) << int(c.f) << " " << x;
  }
}

TEST(Resample, OneBitImages) {
  for (int white : {1, 0}) {
    TIEBitmap bw, dest;
    bw.Allocate(4, 4, ie1g);
    bw.Fill(white);
    dest.Allocate(2, 2, ie24RGB);
    // The corner coordinates are inclusive: 0 to 3 covers all four columns and rows.
    IEShrinkBWToRGB24(bw, 0, 0, 3, 3, dest);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(iet::Get(dest, x, y), white ? 0xFFFFFF : 0) << white;
  }
  // Half set columns shrink to mid grey; a filtered resampling gives ie24RGB.
  TIEBitmap bw;
  bw.Allocate(8, 8, ie1g);
  // Odd columns are set, so half of the pixels are white.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) iet::Put(bw, x, y, x % 2);
  TIEBitmap grey;
  grey.Allocate(2, 2, ie1g);
  // The destination is allocated as ie1g on purpose: mixed greys do not fit in one bit, so the
  // function must change its format.
  IEResampleBitmap(bw, grey, rfTriangle);
  ASSERT_EQ(grey.PixelFormat(), ie24RGB);
  const int g = static_cast<int>(iet::Get(grey, 1, 1)) & 0xFF;
  EXPECT_NEAR(g, 128, 40);
  TIEBitmap shrunk;
  shrunk.Allocate(2, 2, ie24RGB);
  // Columns 3 and 5 are the set ones within 2 to 6, giving 2 × 5 = 10 pixels and 255 × 10 / 25 =
  // 102.
  IEShrinkBWToRGB24(bw, 0, 0, 7, 7, shrunk);
  // Block of columns 2..6 and rows 2..6: 10 of 25 pixels set.
  EXPECT_EQ(static_cast<int>(iet::Get(shrunk, 1, 1)) & 0xFF, 102);
  // rfNone keeps the format.
  TIEBitmap same;
  same.Allocate(16, 16, ie1g);
  IEResampleBitmap(bw, same, rfNone);
  EXPECT_EQ(same.PixelFormat(), ie1g);
}

TEST(Resample, TransparentPixelsGreyInTheResultNotInTheSource) {
  TIEBitmap src;
  Uniform(src, 4, 4, 0xFF0000);
  TIEBitmap& a = *src.GetAlphaChannel();
  a.Fill(255);
  a.GetScanline(0)[0] = 0;
  a.SetFull(false);
  TIEBitmap dest;
  dest.Allocate(4, 4, ie24RGB);
  // At equal size rfFastLinear copies, so the grey at (0, 0) comes from that pixel's zero alpha
  // and not from blending with its neighbours.
  IEResampleBitmap(src, dest, rfFastLinear);
  EXPECT_EQ(iet::Get(dest, 0, 0), 0x808080);
  EXPECT_EQ(iet::Get(dest, 3, 3), 0xFF0000);
  EXPECT_EQ(iet::Get(src, 0, 0), 0xFF0000);
  EXPECT_EQ(dest.GetAlphaChannel()->GetScanline(0)[0], 0);
}

TEST(Resample, ComponentSizeRules) {
  struct Case {
    int w, h, ew, eh;
  };
  // Sizes are for a 400 × 200 image. A -1 follows the proportions, so height 100 gives 100 × 400 /
  // 200 = 200, and a 0 takes the image's own size. With -1 and 0 the width follows the requested 0
  // and ends at 1, not at 400. A width of -300 gives 300, not the 100 that the proportions would
  // give.
  const Case cases[] = {{-1, 100, 200, 100}, {-1, 0, 1, 200},  {-300, 50, 300, 50},
                        {0, 0, 400, 200},    {80, -1, 80, 40}, {5, 0, 5, 200}};
  for (const Case& c : cases) {
    TIEBitmap own;
    TDorozUvProc proc;
    QImage img(400, 200, QImage::Format_BGR888);
    img.fill(Qt::gray);
    proc.SetAttachedBitmap(&img);
    TIEBitmap dest;
    proc.ResampleTo(dest, c.w, c.h, rfFastLinear);
    EXPECT_EQ(dest.Width(), c.ew) << c.w << "," << c.h;
    EXPECT_EQ(dest.Height(), c.eh) << c.w << "," << c.h;
    // The undo caption keeps the numbers as requested, negatives included, and not the size worked
    // out from them.
    EXPECT_EQ(proc.UndoCaptions(0), "Resample " + std::to_string(c.w) + "," + std::to_string(c.h));
  }
  // Both negative: Dest as it was, snapshot still taken; Resample leaves the image.
  QImage img(40, 20, QImage::Format_BGR888);
  img.fill(Qt::gray);
  TDorozUvProc proc;
  proc.SetAttachedBitmap(&img);
  TIEBitmap dest;
  dest.Allocate(3, 3, ie8g);
  proc.ResampleTo(dest, -1, -1, rfTriangle);
  EXPECT_EQ(dest.Width(), 3);
  EXPECT_EQ(proc.UndoCaptions(0), "Resample -1,-1");
  proc.Resample(-2, -5, rfTriangle);
  EXPECT_EQ(img.width(), 40);
  // The attached QImage itself takes the new size: 20 wide with free height gives 20 × 20 / 40 =
  // 10.
  proc.Resample(20, -1, rfBicubic);
  EXPECT_EQ(img.width(), 20);
  EXPECT_EQ(img.height(), 10);
  EXPECT_EQ(img.pixel(5, 5), QColor(Qt::gray).rgb());
}

TEST(Resample, FilteredComponentResamplingOfOtherFormatsGivesColour) {
  for (TIEPixelFormat f : {ie8p, ie8g, ie16g, ie32f}) {
    TDorozUvProc proc;
    TIEBitmap& b = *proc.IEBitmap();
    b.Allocate(6, 6, f);
    // Each format gets its own form of white: 1.0, 65535, 255, or palette index 2, which is white
    // only through the entry set below.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) iet::Put(b, x, y, f == ie32f ? 1.0 : f == ie16g ? 65535 : f == ie8p ? 2 : 255);
    if (f == ie8p) b.SetPaletteEntry(2, 0xFFFFFF);
    TIEBitmap dest;
    proc.ResampleTo(dest, 3, 3, rfTriangle);
    ASSERT_EQ(dest.PixelFormat(), ie24RGB) << int(f);
    EXPECT_EQ(iet::Get(dest, 1, 1), 0xFFFFFF) << int(f);
    // Nearest keeps the format (and the palette).
    TIEBitmap near;
    proc.ResampleTo(near, 12, 12, rfNone);
    EXPECT_EQ(near.PixelFormat(), f);
    if (f == ie8p) {
      EXPECT_EQ(IEPackRGB(near.GetPaletteEntry(2)), 0xFFFFFFu);
    }
  }
}

TEST(Resample, FileLocatedBitmapsGiveTheSameResult) {
  for (TResampleFilter f : {rfTriangle, rfFastLinear, rfLanczos3, rfBicubic, rfNone}) {
    TIEBitmap mem, file, a, b;
    // Set before Allocate, which is where the pixels get their place; the location check below
    // confirms it.
    file.MemoryThreshold = 0;  // pixels in a temporary file
    b.MemoryThreshold = 0;
    for (TIEBitmap* s : {&mem, &file}) {
      s->Allocate(90, 70, ie24RGB);
      for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) iet::Put(*s, x, y, (x * 3) | (y << 8) | ((x ^ y) << 16));
    }
    ASSERT_EQ(file.Location(), ieFile);
    // Going from 90 × 70 to 130 × 40 enlarges x and reduces y. The second run has both its source
    // and its destination outside memory.
    a.Allocate(130, 40, ie24RGB);
    b.Allocate(130, 40, ie24RGB);
    IEResampleBitmap(mem, a, f);
    IEResampleBitmap(file, b, f);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 130; ++x) ASSERT_EQ(iet::Get(a, x, y), iet::Get(b, x, y)) << int(f) << " " << x << "," << y;
  }
}

}  // namespace
