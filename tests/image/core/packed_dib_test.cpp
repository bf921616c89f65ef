// Packed DIBs both ways, every depth and bit-field layout, the YUV layouts
// (by hand and against ffmpeg's own frames and conversion), damaged blocks,
// and the host-bitmap copies.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "image/core/ie_dib_bitmap.h"
#include "image/core/ie_packed_dib.h"
#include "tests/image/core/test_helpers.h"
#include "tests/image/formats/jpeg_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint32_t v, int n) {
  if (b.size() < at + size_t(n)) b.resize(at + size_t(n));
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t Code(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// A 40-byte header (or HeaderSize bytes, zero beyond 40) followed by Rest.
Bytes Dib(int32_t width, int32_t height, int bits, uint32_t compression, const Bytes& rest, uint32_t used = 0,
          uint32_t headerSize = 40) {
  Bytes b(headerSize, 0);
  Put(b, 0, headerSize, 4);
  Put(b, 4, uint32_t(width), 4);
  Put(b, 8, uint32_t(height), 4);
  Put(b, 12, 1, 2);
  Put(b, 14, uint32_t(bits), 2);
  Put(b, 16, compression, 4);
  Put(b, 32, used, 4);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes LE(std::initializer_list<uint32_t> words, int n) {
  Bytes out;
  for (uint32_t w : words) Put(out, out.size(), w, n);
  return out;
}

TRGB Pixel(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}

TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

TRGB Yuv(int y, int cb, int cr) {
  TRGB c;
  IEYCbCrToRGB(y, cb, cr, c);
  return c;
}

TEST(PackedDib, BitmapsGoThroughADibAndBackUnchanged) {
  // 1 bit, 10 × 3: rows copied bit for bit, a black and a white entry.
  TIEBitmap bw;
  bw.Allocate(10, 3, ie1g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) iet::Put(bw, x, y, (x * 3 + y) % 4 == 0);
  const Bytes dib = IEBitmapToPackedDIB(bw);
  ASSERT_GE(dib.size(), 48u);
  EXPECT_EQ(dib[14], 1);
  EXPECT_EQ(Bytes(dib.begin() + 40, dib.begin() + 48), (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
  TIEBitmap back;
  EXPECT_EQ(IEPackedDIBToBitmap(dib.data(), dib.size(), back), 1);
  ASSERT_EQ(back.PixelFormat(), ie1g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(iet::Get(back, x, y), iet::Get(bw, x, y)) << x << "," << y;

  // 24 bits of an odd width (padded rows), and a grey picture made 24-bit.
  TIEBitmap rgb;
  rgb.Allocate(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) iet::Put(rgb, x, y, x * 0x102030 + y * 0x50);
  const Bytes dib24 = IEBitmapToPackedDIB(rgb);
  EXPECT_EQ(dib24.size(), 40u + 4 + 16 * 3);
  TIEBitmap back24;
  EXPECT_EQ(IEPackedDIBToBitmap(dib24.data(), dib24.size(), back24), 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(iet::Get(back24, x, y), iet::Get(rgb, x, y)) << x << "," << y;
  // The first row of the block is the bottom row of the picture.
  EXPECT_EQ(dib24[40], rgb.GetScanline(2)[0]);

  TIEBitmap grey;
  grey.Allocate(2, 2, ie8g);
  grey.Fill(77);
  const Bytes dibGrey = IEBitmapToPackedDIB(grey);
  TIEBitmap backGrey;
  EXPECT_EQ(IEPackedDIBToBitmap(dibGrey.data(), dibGrey.size(), backGrey), 24);
  EXPECT_EQ(Pixel(backGrey, 1, 1), Rgb(77, 77, 77));
}

TEST(PackedDib, EveryDepthAndBitFieldLayout) {
  const Bytes grey4 = LE({0x101010, 0x202020, 0x303030, 0x404040}, 4);
  struct Case {
    const char* name;
    Bytes dib;
    int result;
    TRGB first, second;  // pixels (0, 0) and (1, 0) of the picture
  };
  const Case cases[] = {
      {"555 white", Dib(2, 1, 16, 0, LE({0x7FFF, 0x001F}, 2)), 16, Rgb(248, 248, 248), Rgb(0, 0, 248)},
      {"565 masks", Dib(2, 1, 16, 3, Cat({LE({0xF800, 0x07E0, 0x001F}, 4), LE({0xFFFF, 0x07E0}, 2)})), 16,
       Rgb(248, 252, 248), Rgb(0, 252, 0)},
      {"masks in any order", Dib(2, 1, 16, 3, Cat({LE({0x001F, 0x03E0, 0x7C00}, 4), LE({0x001F, 0x7C00}, 2)})), 16,
       Rgb(248, 0, 0), Rgb(0, 0, 248)},
      {"4-4-4-4 with alpha bits", Dib(2, 1, 16, 3, Cat({LE({0x0F00, 0x00F0, 0x000F}, 4), LE({0xFF00, 0xF0F0}, 2)})), 16,
       Rgb(240, 0, 0), Rgb(0, 240, 0)},
      {"masks inside a 56-byte header",
       [] {
         Bytes d = Dib(1, 1, 16, 3, LE({0xF800}, 4), 0, 56);
         Put(d, 40, 0xF800, 4);
         Put(d, 44, 0x07E0, 4);
         Put(d, 48, 0x001F, 4);
         return d;
       }(),
       16, Rgb(248, 0, 0), Rgb(248, 0, 0)},
      {"32 bits plain", Dib(2, 1, 32, 0, LE({0xAA112233, 0x00445566}, 4)), 32, Rgb(0x11, 0x22, 0x33),
       Rgb(0x44, 0x55, 0x66)},
      {"10-10-10 masks",
       Dib(2, 1, 32, 3, Cat({LE({0x3FF00000, 0x000FFC00, 0x000003FF}, 4), LE({0x3FF00000, 0x200}, 4)})), 32,
       Rgb(255, 0, 0), Rgb(0, 0, 128)},
      {"24 bits", Dib(2, 1, 24, 0, Bytes{1, 2, 3, 4, 5, 6, 0, 0}), 24, Rgb(3, 2, 1), Rgb(6, 5, 4)},
      {"8 bits, index past the table", Dib(2, 1, 8, 0, Cat({grey4, Bytes{3, 9, 0, 0}}), 4), 8, Rgb(64, 64, 64),
       Rgb(16, 16, 16)},
      {"4 bits, high nibble first", Dib(2, 1, 4, 0, Cat({grey4, Bytes(48, 0), Bytes{0x21, 0, 0, 0}})), 4,
       Rgb(48, 48, 48), Rgb(32, 32, 32)},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    EXPECT_EQ(IEPackedDIBToBitmap(c.dib.data(), c.dib.size(), b), c.result) << c.name;
    ASSERT_EQ(b.PixelFormat(), ie24RGB) << c.name;
    EXPECT_EQ(Pixel(b, 0, 0), c.first) << c.name;
    EXPECT_EQ(Pixel(b, b.Width() - 1, 0), c.second) << c.name;
  }
}

TEST(PackedDib, RowOrderSeparateRowsAndOneBitTables) {
  // Positive height: bottom row first; negative: top row first.
  const Bytes rows = {10, 10, 10, 0, 20, 20, 20, 0};
  for (int32_t h : {2, -2}) {
    const Bytes dib = Dib(1, h, 24, 0, rows);
    TIEBitmap b;
    ASSERT_EQ(IEPackedDIBToBitmap(dib.data(), dib.size(), b), 24) << h;
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(Pixel(b, 0, 0).r, h > 0 ? 20 : 10) << h;
  }
  // Rows given apart replace those after the header.
  const Bytes header = Dib(1, 1, 24, 0, {});
  const Bytes apart = {7, 8, 9, 0};
  TIEBitmap b;
  ASSERT_EQ(IEPackedDIBToBitmap(header.data(), header.size(), b, apart.data(), apart.size()), 24);
  EXPECT_EQ(Pixel(b, 0, 0), Rgb(9, 8, 7));
  // A 1-bit table white, black stores white as 0: read as the picture shows.
  const Bytes whiteBlack = Dib(8, 1, 1, 0, Cat({LE({0xFFFFFF, 0}, 4), Bytes{0x0F, 0, 0, 0}}));
  TIEBitmap bw;
  ASSERT_EQ(IEPackedDIBToBitmap(whiteBlack.data(), whiteBlack.size(), bw), 1);
  EXPECT_EQ(bw.GetScanline(0)[0], 0xF0);
}

TEST(PackedDib, DamagedOrUndecodableBlocksLeaveTheBitmap) {
  const Bytes good = Dib(2, 2, 24, 0, Bytes(16, 5));
  struct Case {
    const char* name;
    Bytes dib;
  };
  Bytes shortPalette = Dib(2, 1, 8, 0, Bytes(12, 0), 200);
  Bytes bigHeader = good;
  Put(bigHeader, 0, 4000, 4);
  const Case cases[] = {
      {"rows cut short", Bytes(good.begin(), good.end() - 1)},
      {"header cut short", Bytes(good.begin(), good.begin() + 39)},
      {"header size past the end", bigHeader},
      {"12-byte header",
       [&] {
         Bytes d = good;
         Put(d, 0, 12, 4);
         return d;
       }()},
      {"width 0", Dib(0, 2, 24, 0, Bytes(16, 5))},
      {"negative width", Dib(-2, 2, 24, 0, Bytes(16, 5))},
      {"height 0", Dib(2, 0, 24, 0, Bytes(16, 5))},
      {"smallest height", Dib(2, INT32_MIN, 24, 0, Bytes(16, 5))},
      {"palette past the end", shortPalette},
      {"RLE8", Dib(2, 2, 8, 1, Bytes(1100, 0))},
      {"RLE4", Dib(2, 2, 4, 2, Bytes(100, 0))},
      {"JPEG inside", Dib(2, 2, 24, 4, Bytes(100, 0))},
      {"24 bits with masks", Dib(2, 2, 24, 3, Bytes(100, 0))},
      {"masks cut short", Dib(1, 1, 16, 3, Bytes(8, 0))},
      {"masks in the 64-byte header", Dib(1, 1, 16, 3, Bytes(16, 0), 0, 64)},
      {"2 bits per pixel", Dib(2, 2, 2, 0, Bytes(100, 0))},
      {"huge size, few bytes", Dib(65535, 65535, 24, 0, Bytes(30, 0))},
      {"YUY2 one byte short", Dib(4, 2, 16, Code("YUY2"), Bytes(15, 0))},
      {"I420 planes cut short", Dib(4, 4, 12, Code("I420"), Bytes(23, 0))},
      {"unknown four-character code", Dib(4, 2, 16, Code("ABCD"), Bytes(100, 0))},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    b.Allocate(3, 1, ie8g);
    b.Fill(9);
    EXPECT_EQ(IEPackedDIBToBitmap(c.dib.data(), c.dib.size(), b), 0) << c.name;
    EXPECT_EQ(b.Width(), 3) << c.name;
    EXPECT_EQ(b.PixelFormat(), ie8g) << c.name;
  }
  TIEBitmap untouched;
  EXPECT_EQ(IEPackedDIBToBitmap(nullptr, 0, untouched), 0);
}

// With the rows in a buffer of their own the block holds only the header and
// the colour table, so the table alone must fit in it.
TEST(PackedDib, AColourTableLongerThanTheBlockIsRefusedWhenTheRowsComeApart) {
  const Bytes rows = {0, 1, 255, 0};  // index 255 lies far past the two entries given
  const struct {
    const char* name;
    uint32_t used;
  } cases[] = {{"count given", 256}, {"count implied by the depth", 0}};
  for (const auto& c : cases) {
    const Bytes dib = Dib(3, 1, 8, 0, LE({0x0000FF, 0x00FF00}, 4), c.used);
    TIEBitmap b;
    b.Allocate(3, 1, ie8g);
    b.Fill(9);
    EXPECT_EQ(IEPackedDIBToBitmap(dib.data(), dib.size(), b, rows.data(), rows.size()), 0) << c.name;
    EXPECT_EQ(b.PixelFormat(), ie8g) << c.name;
    EXPECT_EQ(b.GetScanline(0)[0], 9) << c.name;
  }
  // The same table within the block is read.
  const Bytes whole = Dib(3, 1, 8, 0, LE({0x0000FF, 0x00FF00}, 4), 2);
  TIEBitmap b;
  ASSERT_EQ(IEPackedDIBToBitmap(whole.data(), whole.size(), b, rows.data(), rows.size()), 8);
  EXPECT_EQ(Pixel(b, 1, 0), Rgb(0, 255, 0));
}

TEST(PackedDib, YCbCrConversion) {
  const struct {
    int y, cb, cr;
    TRGB rgb;
  } cases[] = {
      {16, 128, 128, Rgb(0, 0, 0)},
      {235, 128, 128, Rgb(255, 255, 255)},  // 1.164 × 219 = 254.9
      {81, 90, 240, Rgb(254, 0, 0)},        // green -0.5 and blue -1.0 clamped
      {100, 150, 80, Rgb(21, 128, 142)},
  };
  for (const auto& c : cases) EXPECT_EQ(Yuv(c.y, c.cb, c.cr), c.rgb) << c.y << " " << c.cb << " " << c.cr;
}

// Each layout by hand: two rows, the pixels' Y values all different and
// each group's chroma its own, so a misplaced sample shows.
TEST(PackedDib, YuvLayouts) {
  struct Case {
    const char* code;
    int width;
    Bytes frame;         // two rows, first data row first
    bool firstRowIsTop;  // with a positive height
    int y[2][8];         // expected Y per picture row (first data row's in y[0])
    int cb[2][8], cr[2][8];
  };
  const Case cases[] = {
      {"YUY2",
       4,
       {20, 60, 21, 70, 22, 61, 23, 71, 30, 62, 31, 72, 32, 63, 33, 73},
       true,
       {{20, 21, 22, 23}, {30, 31, 32, 33}},
       {{60, 60, 61, 61}, {62, 62, 63, 63}},
       {{70, 70, 71, 71}, {72, 72, 73, 73}}},
      {"YUNV",
       2,
       {20, 60, 21, 70, 30, 62, 31, 72},
       true,
       {{20, 21}, {30, 31}},
       {{60, 60}, {62, 62}},
       {{70, 70}, {72, 72}}},
      {"YVYU",
       2,
       {20, 70, 21, 60, 30, 72, 31, 62},
       true,
       {{20, 21}, {30, 31}},
       {{60, 60}, {62, 62}},
       {{70, 70}, {72, 72}}},
      {"UYVY",
       2,
       {60, 20, 70, 21, 62, 30, 72, 31},
       true,
       {{20, 21}, {30, 31}},
       {{60, 60}, {62, 62}},
       {{70, 70}, {72, 72}}},
      {"UYNV",
       2,
       {60, 20, 70, 21, 62, 30, 72, 31},
       true,
       {{20, 21}, {30, 31}},
       {{60, 60}, {62, 62}},
       {{70, 70}, {72, 72}}},
      {"cyuv",
       2,
       {60, 20, 70, 21, 62, 30, 72, 31},
       false,
       {{20, 21}, {30, 31}},
       {{60, 60}, {62, 62}},
       {{70, 70}, {72, 72}}},
      {"Y211",
       4,
       {20, 60, 21, 70, 30, 62, 31, 72},
       true,
       {{20, 20, 21, 21}, {30, 30, 31, 31}},
       {{60, 60, 60, 60}, {62, 62, 62, 62}},
       {{70, 70, 70, 70}, {72, 72, 72, 72}}},
      {"IYU1",
       4,
       {60, 20, 21, 70, 22, 23, 62, 30, 31, 72, 32, 33},
       true,
       {{20, 21, 22, 23}, {30, 31, 32, 33}},
       {{60, 60, 60, 60}, {62, 62, 62, 62}},
       {{70, 70, 70, 70}, {72, 72, 72, 72}}},
      {"IYU2",
       2,
       {60, 20, 70, 61, 21, 71, 62, 30, 72, 63, 31, 73},
       true,
       {{20, 21}, {30, 31}},
       {{60, 61}, {62, 63}},
       {{70, 71}, {72, 73}}},
      {"Y41P",
       8,
       {60, 20, 70, 21, 61, 22, 71, 23, 24, 25, 26, 27, 62, 30, 72, 31, 63, 32, 73, 33, 34, 35, 36, 37},
       false,
       {{20, 21, 22, 23, 24, 25, 26, 27}, {30, 31, 32, 33, 34, 35, 36, 37}},
       {{60, 60, 60, 60, 61, 61, 61, 61}, {62, 62, 62, 62, 63, 63, 63, 63}},
       {{70, 70, 70, 70, 71, 71, 71, 71}, {72, 72, 72, 72, 73, 73, 73, 73}}},
  };
  for (const Case& c : cases) {
    for (int32_t sign : {1, -1}) {
      const Bytes dib = Dib(c.width, 2 * sign, 16, Code(c.code), c.frame);
      TIEBitmap b;
      ASSERT_EQ(IEPackedDIBToBitmap(dib.data(), dib.size(), b), 16) << c.code;
      ASSERT_EQ(b.Width(), c.width);
      ASSERT_EQ(b.Height(), 2);
      // A negative height reverses the order.
      const bool top = (sign > 0) == c.firstRowIsTop;
      for (int r = 0; r < 2; ++r)
        for (int x = 0; x < c.width; ++x)
          EXPECT_EQ(Pixel(b, x, top ? r : 1 - r), Yuv(c.y[r][x], c.cb[r][x], c.cr[r][x]))
              << c.code << " height " << 2 * sign << " data row " << r << " pixel " << x;
    }
  }
}

TEST(PackedDib, PlanarLayoutsOddSizesAndCljr) {
  // 4 × 2 planar: Y plane, then Cb and Cr (I420) or Cr and Cb (YV12), one
  // chroma sample per 2 × 2 pixels.
  const Bytes luma = {20, 21, 22, 23, 30, 31, 32, 33};
  for (const char* code : {"I420", "IYUV", "YV12"}) {
    const bool crFirst = std::string(code) == "YV12";
    const Bytes dib =
        Dib(4, 2, 12, Code(code),
            Cat({luma, crFirst ? Bytes{70, 71} : Bytes{60, 61}, crFirst ? Bytes{60, 61} : Bytes{70, 71}}));
    TIEBitmap b;
    ASSERT_EQ(IEPackedDIBToBitmap(dib.data(), dib.size(), b), 12) << code;
    EXPECT_EQ(Pixel(b, 1, 0), Yuv(21, 60, 70)) << code;
    EXPECT_EQ(Pixel(b, 2, 1), Yuv(32, 61, 71)) << code;
  }
  // YVU9: one sample per 4 × 4, Cr plane first.
  Bytes y9(16);
  for (int i = 0; i < 16; ++i) y9[size_t(i)] = uint8_t(40 + i);
  const Bytes yvu9 = Dib(4, 4, 9, Code("YVU9"), Cat({y9, Bytes{90}, Bytes{50}}));
  TIEBitmap b9;
  ASSERT_GT(IEPackedDIBToBitmap(yvu9.data(), yvu9.size(), b9), 0);
  EXPECT_EQ(Pixel(b9, 3, 3), Yuv(55, 50, 90));
  // Odd sizes: 5 × 3 I420 has 2 × 1 chroma samples; the last column and row
  // use the last ones.
  Bytes y15(15, 100);
  const Bytes odd = Dib(5, 3, 12, Code("I420"), Cat({y15, Bytes{60, 61}, Bytes{70, 71}}));
  TIEBitmap bo;
  ASSERT_GT(IEPackedDIBToBitmap(odd.data(), odd.size(), bo), 0);
  EXPECT_EQ(Pixel(bo, 4, 2), Yuv(100, 61, 71));
  // A packed width off the group size: 3 pixels of YUY2 take two whole groups
  // per row and convert only what the picture has.
  const Bytes yuy3 = Dib(3, 1, 16, Code("YUY2"), Bytes{20, 60, 21, 70, 22, 61, 23, 71});
  TIEBitmap b3;
  ASSERT_GT(IEPackedDIBToBitmap(yuy3.data(), yuy3.size(), b3), 0);
  EXPECT_EQ(Pixel(b3, 2, 0), Yuv(22, 61, 71));
  // CLJR: 5-bit Y and 6-bit chroma fields widened to 8 bits by repeating
  // their top bits (31 -> 255, 16 -> 132, 1 -> 8; 32 -> 130, 10 -> 40)
  // before the conversion.
  const uint32_t word = 10u | (32u << 6) | (31u << 12) | (0u << 17) | (16u << 22) | (1u << 27);
  const Bytes cljr = Dib(4, 1, 8, Code("CLJR"), LE({word}, 4));
  TIEBitmap bc;
  ASSERT_GT(IEPackedDIBToBitmap(cljr.data(), cljr.size(), bc), 0);
  EXPECT_EQ(Pixel(bc, 0, 0), Yuv(255, 130, 40));
  EXPECT_EQ(Pixel(bc, 1, 0), Yuv(0, 130, 40));
  EXPECT_EQ(Pixel(bc, 2, 0), Yuv(132, 130, 40));
  EXPECT_EQ(Pixel(bc, 3, 0), Yuv(8, 130, 40));
}

// Frames written by ffmpeg from its test picture, converted by ffmpeg to
// blue-green-red with BT.601 limited range, the nearest chroma sample and
// exact rounding: every pixel within 2.
TEST(PackedDib, YuvFramesMatchFfmpegsConversion) {
  using endo::test::RunCommand;
  if (!endo::test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const endo::test::TempDir dir;
  constexpr int kW = 48, kH = 32;
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  struct Case {
    const char* code;
    const char* pixFmt;  // ffmpeg's pixel format of the frame
    const char* codec;   // or an encoder making the frame from yuv411p
    int planeSwapDiv;    // planar frames with Cr first: the chroma plane size divisor
    int32_t heightSign;
  };
  const Case cases[] = {
      {"I420", "yuv420p", nullptr, 0, 1},  {"IYUV", "yuv420p", nullptr, 0, 1}, {"YV12", "yuv420p", nullptr, 4, 1},
      {"YVU9", "yuv410p", nullptr, 16, 1}, {"YUY2", "yuyv422", nullptr, 0, 1}, {"UYVY", "uyvy422", nullptr, 0, 1},
      {"YVYU", "yvyu422", nullptr, 0, 1},  {"Y41P", "yuv411p", "y41p", 0, 1},
  };
  for (const Case& c : cases) {
    const std::string frame = dir.File(std::string(c.code) + ".yuv"), ref = dir.File(std::string(c.code) + ".bgr");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + " -frames:v 1 -pix_fmt " +
                             c.pixFmt + (c.codec ? std::string(" -c:v ") + c.codec : std::string()) + " -f rawvideo " +
                             frame;
    ASSERT_TRUE(RunCommand(make)) << make;
    // The reference decodes the same samples: for a coded frame, ffmpeg's
    // own decode of it; otherwise the raw frame.
    const std::string in = c.codec ? "-c:v " + std::string(c.codec) + " -s " + size + " -f rawvideo -i " + frame
                                   : "-f rawvideo -pix_fmt " + std::string(c.pixFmt) + " -s " + size + " -i " + frame;
    const std::string convert = "ffmpeg -v error -y " + in +
                                " -sws_flags neighbor+accurate_rnd+full_chroma_int -pix_fmt bgr24 -f rawvideo " + ref;
    ASSERT_TRUE(RunCommand(convert)) << convert;
    Bytes data = endo::test::ReadFileBytes(frame);
    if (c.planeSwapDiv) {
      // ffmpeg writes Cb before Cr; these layouts keep Cr first.
      const size_t plane = size_t(kW) * kH / size_t(c.planeSwapDiv), at = size_t(kW) * kH;
      ASSERT_EQ(data.size(), at + 2 * plane) << c.code;
      std::swap_ranges(data.begin() + long(at), data.begin() + long(at + plane), data.begin() + long(at + plane));
    }
    const Bytes want = endo::test::ReadFileBytes(ref);
    ASSERT_EQ(want.size(), size_t(kW) * kH * 3) << c.code;
    const Bytes dib = Cat({Dib(kW, kH * c.heightSign, 16, Code(c.code), {}), data});
    TIEBitmap b;
    ASSERT_GT(IEPackedDIBToBitmap(dib.data(), dib.size(), b), 0) << c.code;
    int worst = 0, worstAt = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW * 3; ++x) {
        const int d = std::abs(int(b.GetScanline(y)[x]) - int(want[size_t(y) * kW * 3 + size_t(x)]));
        if (d > worst) {
          worst = d;
          worstAt = y * kW + x / 3;
        }
      }
    EXPECT_LE(worst, 2) << c.code << " at pixel " << worstAt % kW << "," << worstAt / kW;
  }
}

TEST(PackedDib, DibSectionRasters) {
  const Bytes grey4 = LE({0x101010, 0x202020}, 4);
  const Bytes pal = Dib(2, 1, 8, 0, Cat({grey4, Bytes{1, 0, 0, 0}}), 2);
  TIEDibbitmap d;
  EXPECT_EQ(IEPackedDIBToDibbitmap(pal.data(), pal.size(), d), 8);
  ASSERT_EQ(d.GetBitCount(), 24);
  EXPECT_EQ(d.GetScanline(0)[0], 0x20);
  EXPECT_EQ(d.GetScanline(0)[3], 0x10);
  const Bytes bw = Dib(8, 1, 1, 0, Cat({LE({0, 0xFFFFFF}, 4), Bytes{0xA5, 0, 0, 0}}));
  TIEDibbitmap d1;
  EXPECT_EQ(IEPackedDIBToDibbitmap(bw.data(), bw.size(), d1), 1);
  ASSERT_EQ(d1.GetBitCount(), 1);
  EXPECT_EQ(d1.GetScanline(0)[0], 0xA5);
  // YUV frames and damaged blocks are not drawn.
  const Bytes yuy2 = Dib(2, 1, 16, Code("YUY2"), Bytes{20, 60, 21, 70});
  TIEDibbitmap dy;
  EXPECT_EQ(IEPackedDIBToDibbitmap(yuy2.data(), yuy2.size(), dy), 0);
  EXPECT_EQ(dy.GetBitCount(), 0);
  EXPECT_EQ(IEPackedDIBToDibbitmap(pal.data(), pal.size() - 1, dy), 0);
}

TEST(PackedDib, HostBitmapCopiesSwapAndBitExpansion) {
  uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  IESwapRedBlue(px, 2);
  EXPECT_EQ(Bytes(px, px + 6), (Bytes{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(IEBitExpandTable[0x80][0][0], 255);
  EXPECT_EQ(IEBitExpandTable[0x80][1][2], 0);
  EXPECT_EQ(IEBitExpandTable[0x01][7][1], 255);

  QImage empty;
  QImage dest(5, 5, QImage::Format_RGB888);
  IECopyTBitmap(empty, dest);
  EXPECT_EQ(dest.size(), QSize(1, 1));
  QImage src(7, 3, QImage::Format_RGB888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) src.setPixel(x, y, qRgb(x * 30, y * 40, 7));
  IECopyTBitmap(src, dest);
  EXPECT_EQ(dest, src);
  EXPECT_EQ(IEDuplicateTBitmap(src), src);

  // 10 pixels: one whole byte and two bits of the next; set bits are white.
  QImage mono(10, 2, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mono.fill(0);
  mono.setPixel(0, 0, 1);
  mono.setPixel(9, 0, 1);
  mono.setPixel(8, 1, 1);
  std::vector<int> progress;
  QImage out;
  IECopyTBitmapAs24(mono, out, [&](void*, int p) { progress.push_back(p); });
  ASSERT_EQ(out.size(), QSize(10, 2));
  EXPECT_EQ(out.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(out.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(out.pixel(9, 0), qRgb(255, 255, 255));
  EXPECT_EQ(out.pixel(8, 1), qRgb(255, 255, 255));
  EXPECT_EQ(out.pixel(9, 1), qRgb(0, 0, 0));
  EXPECT_EQ(progress, (std::vector<int>{40, 80}));  // trunc(r × 100 / 2.5)
}

// Every cut and bit flip of valid blocks decodes or is refused, never
// reading outside the block (the sanitizers watch).
TEST(PackedDib, MutatedBlocksNeverReadOutside) {
  std::vector<Bytes> seeds = {
      Dib(5, 3, 24, 0, Bytes(48, 7)),
      Dib(6, -2, 8, 0, Cat({Bytes(16, 0x40), Bytes(16, 2)}), 4),
      Dib(3, 2, 16, 3, Cat({LE({0xF800, 0x07E0, 0x001F}, 4), Bytes(16, 0x55)})),
      Dib(4, 4, 12, Code("I420"), Bytes(24, 90)),
      Dib(8, 2, 16, Code("Y41P"), Bytes(24, 90)),
      Dib(4, 2, 16, Code("CLJR"), Bytes(8, 90)),
  };
  uint32_t noise = 12345;
  for (const Bytes& seed : seeds) {
    for (size_t cut = 0; cut <= seed.size(); ++cut) {
      Bytes d(seed.begin(), seed.begin() + long(cut));
      TIEBitmap b;
      IEPackedDIBToBitmap(d.data(), d.size(), b);
    }
    for (int i = 0; i < 300; ++i) {
      Bytes d = seed;
      noise = noise * 1664525u + 1013904223u;
      d[(noise >> 8) % d.size()] ^= uint8_t(1u << (noise % 8));
      // Now and then a width, height or planes field of -1 or the largest int.
      if (i % 3 == 0) Put(d, 4 + 4 * (noise % 3), i % 2 ? 0xFFFFFFFFu : 0x7FFFFFFFu, 4);
      TIEBitmap b;
      if (IEPackedDIBToBitmap(d.data(), d.size(), b) == 0) {
        EXPECT_EQ(b.Width(), 0);
      }
    }
  }
}

}  // namespace
