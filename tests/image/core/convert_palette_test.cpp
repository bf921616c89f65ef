// Reduction to black and white or a palette through the processing
// component, the two-colour test, palette helpers and row depth conversion.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_bitmap_convert.h"
#include "image/core/ie_convert_palette.h"
#include "image/core/ie_quantize.h"
#include "tests/image/core/test_helpers.h"

namespace {

// The split column w / 2 rounds down, so an odd width gives the extra column to the right half.
// Passing one colour twice makes a uniform image. Colours are written as 0xRRGGBB.
void Halves(TIEBitmap& b, int w, int h, uint32_t left, uint32_t right) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) iet::Put(b, x, y, x < w / 2 ? left : right);
}

int SetBits(TIEBitmap& b) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += iet::Get(b, x, y) != 0;
  return n;
}

TEST(Reduction, ConvertToBlackAndWhite) {
  struct Case {
    const char* name;
    uint32_t left, right;
    bool threshold;
    int setBits;  // of a 16 × 8 image
  };
  // The image has 16 × 8 = 128 pixels, so white sets all 128 bits and black none. Black and white
  // halves set 8 columns × 8 rows = 64.
  const Case cases[] = {
      {"dither of white", 0xFFFFFF, 0xFFFFFF, false, 128},
      {"dither of black", 0, 0, false, 0},
      {"threshold of black and white halves", 0, 0xFFFFFF, true, 64},
      {"dither of mid grey sets about half", 0x808080, 0x808080, false, 64},
  };
  for (const Case& c : cases) {
    TDorozUvProc proc;
    Halves(*proc.IEBitmap(), 16, 8, c.left, c.right);
    int progress = 0;
    // Each call overwrites the last value, so what remains after the conversion is the final
    // progress reported, 94 and not 100.
    proc.OnProgress = [&](void*, int p) { progress = p; };
    proc.ConvertTo(2, c.threshold);
    TIEBitmap& b = *proc.IEBitmap();
    // ASSERT ends the whole test here, because counting set bits makes sense only once the image
    // is 1-bit.
    ASSERT_EQ(b.PixelFormat(), ie1g) << c.name;
    EXPECT_EQ(SetBits(b), c.setBits) << c.name;
    EXPECT_EQ(progress, 94) << c.name;  // trunc(8 × 100 / 8.5)
    EXPECT_EQ(proc.UndoCaptions(0), "ConvertTo 2") << c.name;
    if (c.threshold) {
      EXPECT_EQ(iet::Get(b, 0, 0), 0) << c.name;
      EXPECT_EQ(iet::Get(b, 15, 7), 1) << c.name;
    }
  }
}

TEST(Reduction, ConvertToPaletteSizesItsPalette) {
  struct Case {
    int n;
    size_t entries;
    bool changes;
  };
  // Requests for 1 and 2 colours both give the black and white pair. 2000 leaves the palette empty
  // and the pixels as they were, but still counts as a change with an undo entry, whereas 0 does
  // neither.
  const Case cases[] = {{1, 2, true}, {2, 2, true}, {4, 4, true}, {2000, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    QImage img(6, 4, QImage::Format_BGR888);
    // Every pixel gets its own colour, 24 in all, so a palette of 4 cannot hold them without loss.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) img.setPixel(x, y, qRgb(x * 40, y * 60, 10));
    // A deep copy keeps the reference pixels apart from img, which the attached component writes
    // to.
    const QImage before = img.copy();
    int modified = 0;
    TDorozUvProc proc;
    proc.SetAttachedBitmap(&img, [&] { ++modified; });
    std::vector<TRGB> pal;
    proc.ConvertToPalette(c.n, pal, false);
    EXPECT_EQ(pal.size(), c.entries) << c.n;
    EXPECT_EQ(modified, c.n == 0 ? 0 : 1) << c.n;
    EXPECT_EQ(proc.UndoCount(), c.n == 0 ? 0 : 1) << c.n;
    if (c.entries == 2) {
      EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
      EXPECT_EQ(pal[1], (TRGB{255, 255, 255}));
    }
    if (!c.changes) {
      EXPECT_EQ(img, before) << c.n;
    }
    if (c.n == 4) {  // every pixel is one of the palette's colours
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
          const QRgb p = img.pixel(x, y);
          bool found = false;
          // The comparison binds tighter than |=, so found becomes true once one entry matches.
          // qRgb sets alpha to 255, which is also what pixel() returns for a format without alpha.
          for (const TRGB& e : pal) found |= qRgb(e.r, e.g, e.b) == p;
          EXPECT_TRUE(found) << x << "," << y;
        }
    }
  }
  // A palette image is refused: nothing at all.
  TDorozUvProc proc;
  proc.IEBitmap()->Allocate(4, 4, ie8p);
  std::vector<TRGB> pal;
  proc.ConvertToPalette(4, pal, false);
  EXPECT_TRUE(pal.empty());
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(Reduction, ThresholdsAndAverages) {
  TIEBitmap g16;
  g16.Allocate(3, 3, ie16g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) iet::Put(g16, x, y, 0x8000);
  // The 16-bit level 0x8000 is 32768, and 32768 / 256 = 128. The empty bitmap below gives the same
  // mid grey, as it has no pixels to average.
  EXPECT_EQ(IEAverageColor(g16), (TRGB{128, 128, 128}));
  TIEBitmap empty;
  EXPECT_EQ(IEAverageColor(empty), (TRGB{128, 128, 128}));

  // Maximum entropy splits two clusters between them.
  TIEBitmap b;
  Halves(b, 20, 4, 0x202020, 0xD0D0D0);
  const int t = IEMaxEntropyThreshold(b);
  // The bounds exclude 0x20 but allow 0xD0. With any such t, a test of level >= t sends the dark
  // half to 0 and the light half to 1.
  EXPECT_GT(t, 0x20);
  EXPECT_LE(t, 0xD0);
  IEConvertToBWThresholdRGB(b, -2);
  EXPECT_EQ(iet::Get(b, 0, 0), 0);
  EXPECT_EQ(iet::Get(b, 19, 3), 1);
}

TEST(Reduction, TwoColourTest) {
  // White text (one column) on blue: blue is the darker colour, text bits set.
  TIEBitmap b;
  Halves(b, 10, 3, 0x0000FF, 0x0000FF);
  for (int y = 0; y < 3; ++y) iet::Put(b, 7, y, 0xFFFFFF);
  // With white met first, the result shows that c0 is the darker colour whatever the order of
  // appearance.
  iet::Put(b, 0, 0, 0xFFFFFF);  // the first colour met is the lighter one
  TRGB c0{}, c1{};
  // The result converts to true only when the image has exactly two colours, so it must be checked
  // before it is dereferenced. One colour and three colours both give false below.
  auto bw = IEConvertTo1BitIfTwoColors(b, c0, c1);
  ASSERT_TRUE(bw);
  EXPECT_EQ(c0, (TRGB{255, 0, 0}));  // blue in blue, green, red order
  EXPECT_EQ(c1, (TRGB{255, 255, 255}));
  EXPECT_EQ(iet::Get(*bw, 7, 1), 1);
  EXPECT_EQ(iet::Get(*bw, 0, 0), 1);
  EXPECT_EQ(iet::Get(*bw, 3, 1), 0);

  TIEBitmap one;
  Halves(one, 4, 4, 0x123456, 0x123456);
  EXPECT_FALSE(IEConvertTo1BitIfTwoColors(one, c0, c1));
  TIEBitmap three;
  Halves(three, 4, 4, 0x123456, 0x654321);
  iet::Put(three, 3, 3, 0);
  EXPECT_FALSE(IEConvertTo1BitIfTwoColors(three, c0, c1));
}

TEST(Reduction, PaletteHelpers) {
  const TRGB pal[] = {{0, 0, 0}, {10, 10, 10}, {10, 10, 10}, {200, 0, 0}};
  // Entries 1 and 2 are identical and equally near, so the expected 1 fixes the rule that the
  // lowest index wins a tie.
  EXPECT_EQ(IENearestPaletteIndex(pal, 4, TRGB{11, 10, 9}), 1);
  EXPECT_EQ(IENearestPaletteIndex(pal, 4, TRGB{190, 5, 0}), 3);
  TRGB swap[] = {{1, 2, 3}, {4, 5, 6}};
  IESwapPaletteRedBlue(swap, 2);
  EXPECT_EQ(swap[1], (TRGB{6, 5, 4}));
}

TEST(Reduction, RowBitDepthTable) {
  const TRGB pal[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // Quantizer over four exact colours (indices 0..3 in order of appearance).
  TIEBitmap q4;
  q4.Allocate(4, 1, ie24RGB);
  // The palette's bytes are in blue, green, red order, so IEPackRGB is needed to turn each entry
  // into the value that Put expects.
  for (int x = 0; x < 4; ++x) iet::Put(q4, x, 0, IEPackRGB(pal[x]));
  std::vector<TRGB> qp(4);
  TIEQuantizer quant(q4, qp.data(), 4);
  // These are the palette entries 0, 3 and 2 as raw bytes, so the quantizer must answer the
  // indices 0, 3, 2. At 4 bits they pack high nibble first into 0x03, 0x20, with the unused last
  // nibble zero.
  const uint8_t rgb[] = {1, 2, 3, 10, 11, 12, 7, 8, 9};
  struct Case {
    const char* name;
    int sb, db, width;
    std::vector<uint8_t> src, expected;
    int bytes;
  };
  // Packed rows start at the most significant bit. In "8 to 1" the first eight values
  // 1,0,1,0,0,0,0,1 make 0xA1 and the ninth opens a new byte as 0x80. In "1 to 4" the bits 1,0,1
  // of 0xA0 become the nibbles 1, 0, 1, hence 0x10, 0x10.
  const Case cases[] = {
      {"24 to 4", 24, 4, 3, {rgb, rgb + 9}, {0x03, 0x20}, 2},
      {"24 to 8", 24, 8, 3, {rgb, rgb + 9}, {0, 3, 2}, 3},
      {"24 to 24", 24, 24, 3, {rgb, rgb + 9}, {rgb, rgb + 9}, 9},
      {"32 to 24", 32, 24, 2, {1, 2, 3, 99, 4, 5, 6, 99}, {1, 2, 3, 4, 5, 6}, 6},
      {"8 to 1", 8, 1, 9, {1, 0, 1, 0, 0, 0, 0, 1, 1}, {0xA1, 0x80}, 2},
      {"8 to 8", 8, 8, 2, {7, 9}, {7, 9}, 2},
      {"8 to 24", 8, 24, 2, {3, 1}, {10, 11, 12, 4, 5, 6}, 6},
      {"1 to 1", 1, 1, 13, {0xF0, 0x18}, {0xF0, 0x18}, 2},
      {"1 to 4", 1, 4, 3, {0xA0}, {0x10, 0x10}, 2},
      {"1 to 8", 1, 8, 3, {0xA0}, {1, 0, 1}, 3},
      {"1 to 24", 1, 24, 2, {0x40}, {1, 2, 3, 4, 5, 6}, 6},
      {"4 to 4", 4, 4, 3, {0x12, 0x30}, {0x12, 0x30}, 2},
      {"4 to 8", 4, 8, 3, {0x12, 0x30}, {1, 2, 3}, 3},
      {"4 to 24", 4, 24, 2, {0x30}, {10, 11, 12, 1, 2, 3}, 6},
      {"16 to 8 is not converted", 16, 8, 2, {1, 2, 3, 4}, {0xEE, 0xEE}, 2},
  };
  for (const Case& c : cases) {
    // The 0xEE filling shows that the 16-bit case writes nothing, although it still returns the 2
    // bytes that a row of that width would take.
    std::vector<uint8_t> dest(c.expected.size(), c.sb == 16 ? 0xEE : 0);
    EXPECT_EQ(IEConvertRowBitDepth(c.src.data(), dest.data(), c.sb, &quant, pal, c.width, c.db), c.bytes) << c.name;
    EXPECT_EQ(dest, c.expected) << c.name;
  }
  // A width beyond 16 bits is converted whole.
  std::vector<uint8_t> wide(70000, 5), out(70000, 0);
  // A count cut to 16 bits would be 70000 - 65536 = 4464 and leave the last byte 0. No quantizer
  // is needed when indices are copied to indices.
  EXPECT_EQ(IEConvertRowBitDepth(wide.data(), out.data(), 8, nullptr, pal, 70000, 8), 70000);
  EXPECT_EQ(out.back(), 5);
}

}  // namespace
