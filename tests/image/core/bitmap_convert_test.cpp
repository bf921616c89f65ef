/*
 * Checks that changing a bitmap's pixel format gives the right pixel values, palette, alpha and
 * storage location. A table of short rows pins the exact numbers for single format pairs, and
 * separate tests cover palettes, one-bit reduction and the channel offset flag. Two further tests
 * convert the same image once in memory and once on file storage and require equal results, so a
 * change to either path must keep the other in step. Pixels go in and out through the iet helpers
 * as doubles, with 24-bit colours packed into one number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "test_helpers.h"

namespace {

// Packs red into bits 16 to 23, green into 8 to 15 and blue into the low byte, so RGB(10, 20, 30)
// is 0x0A141E. Components are not masked: one above 255 spills into the bits of its neighbour.
constexpr uint32_t RGB(int r, int g, int b) { return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16); }

// Doubles hold each value used here exactly, from single bits to packed 24-bit colours, so one
// table serves integer and float formats.
struct ConvCase {
  TIEPixelFormat from, to;
  std::vector<double> in, out;  // one row of pixels; ie24RGB as packed RGB
};

// Five-pixel rows keep the padded row lengths odd (ie8g: 5 of 8 bytes, ie24RGB: 15 of 16).
const ConvCase kCases[] = {
    {ie1g, ie8g, {1, 0, 1, 1, 0}, {255, 0, 255, 255, 0}},
    {ie1g, ie16g, {1, 0, 1, 1, 0}, {65535, 0, 65535, 65535, 0}},
    {ie1g, ie24RGB, {1, 0, 0, 0, 1}, {RGB(255, 255, 255), 0, 0, 0, RGB(255, 255, 255)}},
    {ie1g, ie32f, {0, 1, 0, 1, 0}, {0, 1, 0, 1, 0}},
    {ie1g, ie8p, {1, 0, 1, 0, 1}, {1, 0, 1, 0, 1}},
    {ie8g, ie16g, {0, 1, 128, 254, 255}, {0, 256, 32768, 65024, 65280}},
    {ie8g,
     ie24RGB,
     {0, 1, 128, 254, 255},
     {0, RGB(1, 1, 1), RGB(128, 128, 128), RGB(254, 254, 254), RGB(255, 255, 255)}},
    {ie8g, ie32f, {0, 51, 255, 102, 0}, {0, 0.2, 1.0, 0.4, 0}},
    {ie8g, ie8p, {0, 7, 200, 255, 9}, {0, 7, 200, 255, 9}},
    {ie16g, ie8g, {0, 255, 256, 0x1234, 65535}, {0, 0, 1, 0x12, 255}},
    {ie16g, ie24RGB, {0, 0x8000, 65535, 0x0100, 0}, {0, RGB(128, 128, 128), RGB(255, 255, 255), RGB(1, 1, 1), 0}},
    {ie16g, ie32f, {0, 65535, 0, 0, 65535}, {0, 1, 0, 0, 1}},
    {ie24RGB, ie8g, {RGB(255, 255, 255), RGB(100, 0, 0), RGB(0, 100, 0), RGB(0, 0, 100), 0}, {255, 21, 71, 8, 0}},
    {ie24RGB, ie16g, {RGB(255, 255, 255), RGB(100, 0, 0), 0, 0, 0}, {65280, 5427, 0, 0, 0}},
    {ie24RGB, ie32f, {RGB(255, 255, 255), 0, RGB(255, 0, 0), 0, 0}, {1.0, 0, 0.2126, 0, 0}},
    // Floats outside 0..1 are clamped instead of wrapping.
    {ie32f, ie8g, {0, 0.5, 1.0, 1.5, -0.25}, {0, 127, 255, 255, 0}},
    {ie32f, ie16g, {0, 0.5, 1.0, 2.0, -1.0}, {0, 32767, 65535, 65535, 0}},
    {ie32f, ie24RGB, {1.0, 0, 3.0, -3.0, 0.5}, {RGB(255, 255, 255), 0, RGB(255, 255, 255), 0, RGB(127, 127, 127)}},
};

// The table fixes the rounding as well as the scale. Grey 8 to 16 bits multiplies by 256, so 255
// becomes 65280 and not 65535; the way back keeps the high byte, so 0x1234 becomes 0x12 and 255
// becomes 0. Floats scale by the full range and are cut off: 0.5 × 255 = 127.5 gives 127. Red 100
// gives 21 in 8-bit grey but 5427 in 16-bit, more than 21 × 256 = 5376, so the 16-bit value is not
// derived from the 8-bit one.
TEST(TIEBitmapConvert, TableOfConversionsPixelByPixel) {
  for (const ConvCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " to " << int(c.to));
    TIEBitmap b;
    b.Allocate(5, 2, c.from);
    // Both rows get the same pixels, so a conversion that steps by the wrong row length shows up
    // in the second row.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) iet::Put(b, x, y, c.in[size_t(x)]);
    b.SetPixelFormat(c.to);
    ASSERT_EQ(b.PixelFormat(), c.to);
    ASSERT_EQ(b.Width(), 5);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) {
        // Quotients such as 51 / 255 have no exact float form, so only float targets get a
        // tolerance.
        if (c.to == ie32f)
          EXPECT_NEAR(iet::Get(b, x, y), c.out[size_t(x)], 1e-5) << x;
        else
          EXPECT_EQ(iet::Get(b, x, y), c.out[size_t(x)]) << x;
      }
  }
}

TEST(TIEBitmapConvert, PaletteSourceAndTargetUseTheirEntries) {
  TIEBitmap b;
  b.Allocate(3, 1, ie8p);
  b.SetPaletteEntry(0, RGB(255, 0, 0));
  b.SetPaletteEntry(1, RGB(0, 0, 255));
  b.SetPaletteEntry(2, RGB(10, 20, 30));
  for (int x = 0; x < 3; ++x) iet::Put(b, x, 0, x);
  TIEBitmap rgb;
  // The copy is converted to colour while b keeps its palette indexes for the grey conversion
  // below.
  rgb.Assign(b);
  rgb.SetPixelFormat(ie24RGB);
  EXPECT_EQ(iet::Get(rgb, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(iet::Get(rgb, 2, 0), RGB(10, 20, 30));
  // Pixel 1 holds index 1, so a conversion that took the index for a grey value would give 1 here.
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(iet::Get(b, 1, 0), 20);  // blue 255 × 8 / 100
  // Back to a palette: the exact colours survive.
  rgb.SetPixelFormat(ie8p);
  // The order of entries in the new palette is left open: each pixel's index is looked up and only
  // the colour it leads to is compared.
  for (int x = 0; x < 3; ++x) {
    TRGB c = rgb.GetPaletteEntry(int(iet::Get(rgb, x, 0)));
    EXPECT_EQ(IEPackRGB(c), (x == 0 ? RGB(255, 0, 0) : x == 1 ? RGB(0, 0, 255) : RGB(10, 20, 30)));
  }
}

TEST(TIEBitmapConvert, OneBitFromGreyByDitherAndThreshold) {
  // 11 pixels wide: the last byte of each 1-bit row is partly padding.
  TIEBitmap b;
  // Even pure white gets one black dot in each 8 × 8 dither tile, at column 7 of its first row.
  // Nine rows reach into a second tile, so the dots are at (7, 0) and (7, 8); the next column with
  // a dot, 15, lies outside the 11 pixels.
  b.Allocate(11, 9, ie8g);
  b.Fill(255);
  b.BWMethod = 0;
  b.SetPixelFormat(ie1g);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) EXPECT_EQ(iet::Get(b, x, y), (x % 8 == 7 && y % 8 == 0) ? 0 : 1) << x << "," << y;

  TIEBitmap t;
  t.Allocate(11, 1, ie8g);
  for (int x = 0; x < 11; ++x) iet::Put(t, x, 0, x < 6 ? 10 : 200);
  // The average is (6 × 10 + 5 × 200) / 11, about 96, which puts 10 on the black side and 200 on
  // the white side.
  t.BWMethod = 1;  // threshold at the average grey
  t.SetPixelFormat(ie1g);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(iet::Get(t, x, 0), x < 6 ? 0 : 1) << x;

  TIEBitmap f;
  f.Allocate(9, 1, ie32f);
  // Float white dithers without the black dot: column 7 of row 0 is within these nine pixels and
  // must be 1 as well.
  f.Fill(1.0);
  f.BWMethod = 0;
  f.SetPixelFormat(ie1g);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(iet::Get(f, x, 0), 1);
}

TEST(TIEBitmapConvert, ConversionOnFileStorageMatchesMemory) {
  TIEBitmap m, f;
  m.SetLocation(ieMemory);
  // With a threshold of 0 the image goes to a file, whatever its size.
  f.MemoryThreshold = 0;
  for (TIEBitmap* b : {&m, &f}) {
    b->Allocate(7, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) iet::Put(*b, x, y, RGB(x * 30, y * 60, x * y * 9));
    b->SetPixelFormat(ie16g);
  }
  // If the conversion had moved f into memory, the comparison below would no longer test file
  // storage.
  ASSERT_EQ(f.Location(), ieFile);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(iet::Get(f, x, y), iet::Get(m, x, y));
}

// Every pair converted in memory (in the bitmap's own block where it fits,
// working through wide rows in steps) gives what the row-by-row conversion of
// a file-located bitmap gives. Rows wider than one step and a block kept
// larger than the source (so that wider targets are also made in place).
TEST(TIEBitmapConvert, ConversionInPlaceMatchesTheRowByRowConversion) {
  constexpr int kW = 2100, kH = 3;
  const TIEPixelFormat formats[] = {ie8p, ie8g, ie16g, ie24RGB, ie32f};
  // A larger format allocated first leaves a block the source may grow into.
  auto roomier = [](TIEPixelFormat pf) { return pf == ie8p || pf == ie8g ? ie16g : ie32f; };
  for (TIEPixelFormat from : formats)
    for (TIEPixelFormat to : formats) {
      // The last check expects a grey ramp as the palette, which a palette built from the image's
      // colours would not be, so 24-bit colour to palette is left out.
      if (from == to || (from == ie24RGB && to == ie8p)) continue;
      SCOPED_TRACE(testing::Message() << "from " << int(from) << " to " << int(to));
      TIEBitmap reference;
      reference.MemoryThreshold = 0;
      reference.Allocate(kW, kH, ie24RGB);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) iet::Put(reference, x, y, RGB(x * 7, y * 90 + x / 9, (x * 13) ^ y));
      reference.SetPixelFormat(from == ie8p ? ie8g : from);
      // A palette source is reached by way of grey and then given uneven colours, such as RGB(10,
      // 245, 5) for index 10. Converting the index instead of its entry would therefore give
      // different pixels.
      if (from == ie8p) {
        reference.SetPixelFormat(ie8p);
        for (int i = 0; i < 256; ++i) reference.SetPaletteEntry(i, RGB(i, 255 - i, i / 2));
      }
      ASSERT_EQ(reference.Location(), ieFile);

      TIEBitmap m;
      m.SetLocation(ieMemory);
      m.Allocate(kW, kH, roomier(from));
      // The second call needs at least half the bytes of the first, so the larger block is kept.
      // An ie8g row takes 2100 of the 4200 bytes allocated for ie16g, which leaves room to widen
      // in place.
      m.Allocate(kW, kH, from);
      // Raw rows are copied, so both conversions start from identical bytes. The palette is not
      // part of the rows and is copied separately.
      for (int y = 0; y < kH; ++y) std::memcpy(m.GetScanline(y), reference.GetScanline(y), size_t(m.RowLen()));
      for (int i = 0; i < 256 && from == ie8p; ++i) m.SetPaletteEntry(i, IEPackRGB(reference.GetPaletteEntry(i)));

      reference.SetPixelFormat(to);
      m.SetPixelFormat(to);
      ASSERT_EQ(m.PixelFormat(), to);
      ASSERT_EQ(m.Location(), ieMemory);
      // Only the bytes that hold pixels are compared, for example 2100 × 3 = 6300 for ie24RGB.
      const size_t used = size_t(kW) * size_t(IEBitsPerPixel[to] / 8);
      for (int y = 0; y < kH; ++y) {
        std::vector<uint8_t> expected(reference.GetScanline(y), reference.GetScanline(y) + used);
        ASSERT_EQ(0, std::memcmp(m.GetScanline(y), expected.data(), used)) << "row " << y;
      }
      for (int i = 0; i < 256 && to == ie8p; ++i) ASSERT_EQ(IEPackRGB(m.GetPaletteEntry(i)), RGB(i, i, i));
    }
}

TEST(TIEBitmapConvert, AlphaChannelSurvivesConversion) {
  TIEBitmap b;
  b.Allocate(2, 1, ie24RGB);
  // The first request creates the alpha channel. It is a bitmap of its own, so changing the format
  // of the colour pixels must leave its values alone.
  b.GetAlphaChannel()->GetScanline(0)[1] = 77;
  b.SetPixelFormat(ie8g);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaValue(1, 0), 77);
}

// The flag follows the current values: setting channel 0 back to 0 clears it again, and an offset
// on channel 4 does not raise it.
TEST(TIEBitmapConvert, ChannelOffsetEnabledFlag) {
  TIEBitmap b;
  b.SetChannelOffset(0, 10);
  EXPECT_TRUE(b.ChannelOffsetsEnabled());
  b.SetChannelOffset(0, 0);
  b.SetChannelOffset(4, 5);
  EXPECT_FALSE(b.ChannelOffsetsEnabled());
}

}  // namespace
