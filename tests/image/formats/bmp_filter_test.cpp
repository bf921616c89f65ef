// BMP filter: files of other encoders decode as Pillow decodes them, each
// writer option reads back the same in Pillow and here, and damaged or
// hostile data ends with the abort flag and a reason.
#include "image/formats/bmp_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "format_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// A hand-made bitmap file.
struct BMPSpec {
  // A length of 12 makes MakeBMP write the short header with 16-bit sizes and three-byte palette
  // entries. Any other length starts with the 40-byte layout, so values between 12 and 40 would
  // cut fields off.
  int headerLen = 40;
  int32_t width = 0;
  int32_t height = 0;
  int bitCount = 8;
  uint32_t compression = 0;
  uint32_t xppm = 0, yppm = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;  // inside a header of 52 bytes or more, else after it
  std::vector<TRGB> palette;
  // Rows go into the file exactly as given, so a spec must hold its own padding to multiples of
  // four bytes: two 8-bit pixels need {0, 1, 0, 0}.
  std::vector<uint8_t> pixels;
};

// Builds the header, masks and palette in h first, because the file header in front needs their
// total length for the file size and the pixel offset. Nothing is checked against anything else,
// which lets tests describe contradictory files.
std::vector<uint8_t> MakeBMP(const BMPSpec& s) {
  std::vector<uint8_t> h;
  PutLE(h, s.headerLen, 4);
  if (s.headerLen == 12) {
    PutLE(h, uint32_t(s.width), 2);
    PutLE(h, uint32_t(s.height), 2);
    PutLE(h, 1, 2);
    PutLE(h, uint32_t(s.bitCount), 2);
  } else {
    PutLE(h, uint32_t(s.width), 4);
    PutLE(h, uint32_t(s.height), 4);
    PutLE(h, 1, 2);
    PutLE(h, uint32_t(s.bitCount), 2);
    PutLE(h, s.compression, 4);
    PutLE(h, s.pixels.size(), 4);
    PutLE(h, s.xppm, 4);
    PutLE(h, s.yppm, 4);
    PutLE(h, s.colorsUsed, 4);
    PutLE(h, 0, 4);
    // The fields so far fill 40 bytes, so masks pushed here land at offset 40 of the header. The
    // resize below then fills a longer header with zeros; for a 40-byte header it changes nothing,
    // and the masks follow as a separate block.
    if (s.headerLen >= 52)
      for (uint32_t m : s.masks) PutLE(h, m, 4);
    h.resize(size_t(s.headerLen), 0);
    if (s.headerLen < 52)
      for (uint32_t m : s.masks) PutLE(h, m, 4);
  }
  // Entries are stored blue, green, red, with a fourth zero byte except after the 12-byte header.
  // The number written is the size of the vector, whatever colorsUsed claims.
  for (const TRGB& c : s.palette) {
    h.insert(h.end(), {c.b, c.g, c.r});
    if (s.headerLen != 12) h.push_back(0);
  }
  // The file header is 14 bytes: the signature, the file size, a zero field and the offset of the
  // pixels, which counts masks and palette too.
  std::vector<uint8_t> f = {'B', 'M'};
  PutLE(f, 14 + h.size() + s.pixels.size(), 4);
  PutLE(f, 0, 4);
  PutLE(f, 14 + h.size(), 4);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

// The outcome lands in run: the picture, the parameters, and the abort flag and reason through the
// progress object. Options such as NativePixelFormat must be set in run.params before the call.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, bool paramsOnly = false, bool noFileHeader = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadBMPStream(stream, run.bitmap, 0, run.params, progress, paramsOnly, noFileHeader);
}

// Returns whatever reached the stream, even after an abort, so a caller that cares has to pass
// aborted. The writer also updates params, and some tests look at them afterwards.
std::vector<uint8_t> Write(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWriteBMPStream(out, bitmap, params, progress);
  if (aborted != nullptr) *aborted = abort;
  return out.Bytes();
}

// Reads a little-endian value without a bounds check, so b must hold at least at + 4 bytes. Each
// byte is widened to unsigned before the shift, which keeps a top byte of 0x80 or more out of the
// sign bit of an int.
uint32_t LE32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// ---- files of other encoders, pixels as Pillow decodes them

struct ToolCase {
  const char* name;
  const char* command;  // %in: the pattern PPM, %out: the bitmap file
  TIEPixelFormat pixelFormat;
  // In the table below, 1 goes with the BMP3 files, 2 with the 12-byte header and 0 with the files
  // ImageMagick writes under the plain BMP prefix.
  int bmpVersion;
  // Bits of one channel for true colour, so 5 for the RGB565 file, and bits of an index for
  // palette files.
  int bitsPerSample;
};

class BMPFromTools : public ::testing::TestWithParam<ToolCase> {};

// The same file goes through Pillow and through this reader, and the pixels must match exactly. An
// odd width of 37 makes row padding matter: 37 * 3 = 111 bytes are stored as 112.
TEST_P(BMPFromTools, PixelsEqualPillow) {
  const ToolCase& c = GetParam();
  if (PillowPython().empty() || !HaveTool("convert") || !HaveTool("ppmtobmp")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  ASSERT_TRUE(RunToolCommand(c.command, dir.File("in.ppm"), dir.File("f.bmp"))) << c.command;
  const RGBImage ref = PillowDecode(dir, dir.File("f.bmp"));
  // A reference of the wrong width stops the test here, before its pixels could be blamed on the
  // reader.
  ASSERT_EQ(ref.width, 37);
  FilterRun run;
  Read(ReadFileBytes(dir.File("f.bmp")), run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.bitmap.PixelFormat(), c.pixelFormat);
  EXPECT_EQ(run.params.BMPVersion, c.bmpVersion);
  EXPECT_EQ(run.params.BitsPerSample, c.bitsPerSample);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 37), "");
}

// Palette files are expected as ie24RGB because NativePixelFormat is left unset; only the black
// and white file stays one bit deep. The first member becomes part of the test name, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BMPFromTools,
    ::testing::Values(ToolCase{"Rgb24", "convert %in BMP3:%out", ie24RGB, 1, 8},
                      ToolCase{"Palette8", "convert %in -colors 200 -type Palette BMP3:%out", ie24RGB, 1, 8},
                      ToolCase{"Rle8", "convert %in -colors 60 -type Palette -compress RLE BMP3:%out", ie24RGB, 1, 8},
                      ToolCase{"Palette4", "convert %in -colors 12 -type Palette BMP3:%out", ie24RGB, 1, 4},
                      ToolCase{"Mono", "convert %in -monochrome BMP3:%out", ie1g, 1, 1},
                      ToolCase{"Core12", "convert %in BMP2:%out", ie24RGB, 2, 8},
                      ToolCase{"Core12Palette", "convert %in -colors 100 -type Palette BMP2:%out", ie24RGB, 2, 8},
                      ToolCase{"V5Rgb565", "convert %in -define bmp:subtype=RGB565 BMP:%out", ie24RGB, 0, 5},
                      ToolCase{"V5Alpha32", "convert %in -alpha set -channel A -evaluate set 50% +channel BMP:%out",
                               ie24RGB, 0, 8},
                      ToolCase{"V5Rgb24", "convert %in BMP:%out", ie24RGB, 0, 8},
                      ToolCase{"NetpbmOS2", "(ppmtobmp -os2 %in > %out)", ie24RGB, 2, 8},
                      ToolCase{"NetpbmPalette", "(pnmquant 16 %in | ppmtobmp -bpp 8 > %out)", ie24RGB, 1, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads one palette file twice, expanded and native, and requires the same colours from both.
TEST(BMPFilter, NativePixelFormatKeepsIndicesAndPalette) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  ASSERT_TRUE(RunCommand("convert " + dir.File("in.ppm") + " -colors 12 -type Palette BMP3:" + dir.File("f.bmp")));
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("f.bmp"));
  FilterRun expanded, native;
  native.params.NativePixelFormat = true;
  Read(bytes, expanded);
  Read(bytes, native);
  ASSERT_EQ(native.bitmap.PixelFormat(), ie8p);
  // The count follows the depth and not the colours in use: 12 colours are stored with four bits,
  // which gives 16 entries.
  EXPECT_EQ(native.bitmap.QuantizerColors, 16);
  EXPECT_EQ(BitmapRGB(native.bitmap), BitmapRGB(expanded.bitmap));
}

// Turns a written file into its top-down twin by reversing the rows and negating the height, so
// both must read as the same picture.
TEST(BMPFilter, TopDownRowsAreTheBottomUpImage) {
  TIEBitmap source;
  FillPattern(source, 13, 7);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  std::vector<uint8_t> file = Write(source, params);
  // Negative height, rows in the other order.
  const int rowLen = 40, pixels = int(LE32At(file, 10));
  // Everything before the pixels is kept as it is, and the rows are then appended from last to
  // first. A row of 13 pixels takes 39 bytes, padded to the 40 of rowLen.
  std::vector<uint8_t> flipped(file.begin(), file.begin() + pixels);
  for (int r = 6; r >= 0; --r)
    flipped.insert(flipped.end(), file.begin() + pixels + r * rowLen, file.begin() + pixels + (r + 1) * rowLen);
  const uint32_t minus7 = uint32_t(-7);
  // The height sits at offset 22: 14 bytes of file header, then the header length and the width
  // with four bytes each. The copy uses the byte order of the machine, which has to be
  // little-endian to match the file.
  std::memcpy(&flipped[22], &minus7, 4);
  FilterRun a, b;
  Read(file, a);
  Read(flipped, b);
  ASSERT_FALSE(b.abort) << b.reason;
  // The sign only tells the row order, so the reader reports the height as 7 and not -7.
  EXPECT_EQ(b.params.Height, 7);
  EXPECT_EQ(BitmapRGB(b.bitmap), BitmapRGB(a.bitmap));
  EXPECT_EQ(BitmapRGB(a.bitmap), BitmapRGB(source));
}

// ---- header values

TEST(BMPFilter, ResolutionAndPaletteCounts) {
  // Pixels per metre become dpi by 0.0254 with rounding: 3780 gives 96.01, so 96, and 2835 gives
  // 72.01, so 72. A colour count of 0 means all 256 of an 8-bit file, and 300 is capped at the
  // same 256.
  const struct {
    const char* name;
    uint32_t ppm;
    uint32_t colorsUsed;
    int dpi;
    int paletteCount;
  } cases[] = {
      {"3780 per metre is 96 dpi", 3780, 0, 96, 256},
      {"no resolution gives the default", 0, 0, 300, 256},
      {"300 colours used reads 256", 2835, 300, 72, 256},
      {"colours used counts", 2835, 7, 72, 7},
  };
  for (const auto& c : cases) {
    BMPSpec s;
    s.width = 2;
    s.height = 1;
    s.xppm = s.yppm = c.ppm;
    s.colorsUsed = c.colorsUsed;
    // The palette holds as many entries as the reader should take, so the pixel offset agrees with
    // the expected count even when the header claims 300.
    s.palette.assign(size_t(c.paletteCount), TRGB{1, 2, 3});
    s.pixels = {0, 1, 0, 0};
    FilterRun run;
    Read(MakeBMP(s), run);
    EXPECT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(run.params.DPIX, c.dpi) << c.name;
    EXPECT_EQ(run.params.DPIY, c.dpi) << c.name;
    EXPECT_EQ(run.params.PaletteCount, c.paletteCount) << c.name;
  }
}

TEST(BMPFilter, PixelRules) {
  // TRGB is initialised blue first, so red {0, 0, 200} appears as 200, 0, 0 in the expected
  // pixels.
  const TRGB white{255, 255, 255}, black{0, 0, 0}, red{0, 0, 200}, green{0, 180, 0};
  // Channels of five or six bits are scaled to 255 and cut, not rounded. The word 0x4210 has 16 in
  // each 5-bit field, and 16 * 255 / 31 = 131.6 reads as 131. In 0x8410 with 5-6-5 masks green is
  // 32, and 32 * 255 / 63 = 129.5 reads as 129.
  const struct {
    const char* name;
    // Filled by position in the table, so a new or moved member of BMPSpec shifts the values in
    // each row.
    BMPSpec spec;
    std::vector<uint8_t> rgb;  // pixels read, top row first
  } cases[] = {
      {"1 bit white, black is inverted so 1 is white",
       {40, 3, 1, 1, 0, 0, 0, 0, {}, {white, black}, {0b01000000, 0, 0, 0}},
       {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"1 bit black, white as stored",
       {40, 3, 1, 1, 0, 0, 0, 0, {}, {black, white}, {0b01000000, 0, 0, 0}},
       {0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"index past the palette shows entry 0",
       {40, 3, 1, 8, 0, 0, 0, 2, {}, {red, green}, {1, 5, 255, 0}},
       {0, 180, 0, 200, 0, 0, 200, 0, 0}},
      {"16 bits 5-5-5 by default",
       {40, 2, 1, 16, 0, 0, 0, 0, {}, {}, {0xFF, 0x7F, 0x10, 0x42}},
       {255, 255, 255, 131, 131, 131}},
      {"16 bits 5-6-5 masks",
       {40, 1, 1, 16, 3, 0, 0, 0, {0xF800, 0x07E0, 0x001F}, {}, {0x10, 0x84, 0, 0}},
       {131, 129, 131}},
      {"masks inside a 56-byte header, any order",
       {56, 1, 1, 32, 3, 0, 0, 0, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, {}, {10, 20, 30, 40}},
       {10, 20, 30}},
      {"32 bits without masks drops the fourth byte",
       {40, 1, 1, 32, 0, 0, 0, 0, {}, {}, {10, 20, 30, 40}},
       {30, 20, 10}},
      {"1 bit of other colours",
       {40, 2, 1, 1, 0, 0, 0, 0, {}, {red, green}, {0b10000000, 0, 0, 0}},
       {0, 180, 0, 200, 0, 0}},
      {"12-byte header, 3-byte palette",
       {12, 2, 1, 8, 0, 0, 0, 0, {}, {red, green}, {1, 0, 0, 0}},
       {0, 180, 0, 200, 0, 0}},
  };
  for (const auto& c : cases) {
    FilterRun run;
    Read(MakeBMP(c.spec), run);
    ASSERT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(BitmapRGB(run.bitmap), c.rgb) << c.name;
  }
}

// Run-length data starts at the bottom row, while the expected indices start at the top. In the
// first case the run 2,1 and the literal 3,2,1 with its pad byte give the bottom row 1 1 3 2 1;
// after the end of line, 4,2 fills four pixels above and the fifth stays 0.
TEST(BMPFilter, RunLengthDecoding) {
  const TRGB p0{0, 0, 0}, p1{0, 0, 255}, p2{0, 255, 0}, p3{255, 0, 0};
  const std::vector<TRGB> palette = {p0, p1, p2, p3};
  const struct {
    const char* name;
    int bitCount;
    int width, height;
    // A delta is 0, 2, then steps right and up. In the second case one pixel is written, the delta
    // 1,1 moves from column 1 to column 2 of the row above, and the skipped pixels keep index 0.
    std::vector<uint8_t> data;
    std::vector<int> indices;  // top row first
  } cases[] = {
      {"RLE8 runs and literals", 8, 5, 2, {2, 1, 0, 3, 3, 2, 1, 0, 0, 0, 4, 2, 0, 1}, {2, 2, 2, 2, 0, 1, 1, 3, 2, 1}},
      {"RLE8 delta leaves index 0", 8, 3, 2, {1, 3, 0, 2, 1, 1, 1, 2, 0, 1}, {0, 0, 2, 3, 0, 0}},
      {"RLE8 drops pixels past the row", 8, 2, 1, {1, 2, 3, 1, 0, 1}, {2, 1}},
      {"RLE8 delta past the top ends the picture", 8, 2, 2, {2, 3, 0, 2, 0, 9, 2, 1}, {0, 0, 3, 3}},
      {"RLE4 runs alternate nibbles", 4, 4, 1, {4, 0x12, 0, 1}, {1, 2, 1, 2}},
      {"RLE4 literal with padding", 4, 3, 1, {0, 3, 0x31, 0x20, 0, 1}, {3, 1, 2}},
      {"RLE4 drops pixels past the row", 4, 2, 1, {5, 0x23, 0, 1}, {2, 3}},
  };
  for (const auto& c : cases) {
    BMPSpec s;
    s.width = c.width;
    s.height = c.height;
    s.bitCount = c.bitCount;
    // The file has separate codes for the two kinds, 1 for 8 bits and 2 for 4 bits, whereas
    // params.BMPCompression reports 1 for both.
    s.compression = c.bitCount == 8 ? 1 : 2;
    s.palette = palette;
    s.colorsUsed = 4;
    s.pixels = c.data;
    FilterRun run;
    // Keeps one index per byte, also for 4-bit files, so the scanlines can be compared with the
    // indices directly.
    run.params.NativePixelFormat = true;
    Read(MakeBMP(s), run);
    ASSERT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(run.params.BMPCompression, 1) << c.name;
    std::vector<int> got;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) got.push_back(run.bitmap.GetScanline(y)[x]);
    EXPECT_EQ(got, c.indices) << c.name;
  }
}

// ---- damaged and hostile data

TEST(BMPFilter, BadDataIsRefusedWithAReason) {
  // Starts from a sound 4 x 2 file of 24 bits, whose rows of 12 bytes need no padding, and lets
  // each case spoil it through change. Edits to finished bytes, such as cuts, are made after the
  // call.
  auto spec = [](auto change) {
    BMPSpec s;
    s.width = 4;
    s.height = 2;
    s.bitCount = 24;
    s.pixels.assign(24, 7);
    change(s);
    return MakeBMP(s);
  };
  std::vector<uint8_t> cutPalette = spec([](BMPSpec& s) {
    s.bitCount = 8;
    s.palette.assign(256, TRGB{});
    s.pixels.clear();
  });
  // Leaves room for only 25 of the 256 four-byte entries.
  cutPalette.resize(14 + 40 + 100);
  std::vector<uint8_t> cutHeader = spec([](BMPSpec&) {});
  // Ends two bytes into the header, before its length field is complete.
  cutHeader.resize(16);
  std::vector<uint8_t> longHeader = spec([](BMPSpec&) {});
  // The length field is little-endian, so 0xA0 and 0x0F make 0x0FA0. Its upper two bytes are
  // already zero from the old value of 40.
  longHeader[14] = 0xA0;  // 4000
  longHeader[15] = 0x0F;
  std::vector<uint8_t> notBM = spec([](BMPSpec&) {});
  notBM[0] = 'X';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"no signature", notBM, "signature \"BM\""},
      {"header cut", cutHeader, "header is cut short"},
      {"header length past the data", longHeader, "header length 4000"},
      {"palette cut", cutPalette, "palette is cut short"},
      {"pixels cut", spec([](BMPSpec& s) { s.pixels.resize(20); }), "data is cut short: 20 bytes for 4 x 2"},
      {"JPEG compression", spec([](BMPSpec& s) { s.compression = 4; }), "24 bits with compression 4"},
      {"PNG compression", spec([](BMPSpec& s) { s.compression = 5; }), "compression 5"},
      {"16-bit run-length", spec([](BMPSpec& s) {
         s.bitCount = 16;
         s.compression = 1;
       }),
       "16 bits with compression 1"},
      {"unknown bit count", spec([](BMPSpec& s) { s.bitCount = 7; }), "7 bits with compression 0"},
      {"negative width", spec([](BMPSpec& s) { s.width = -4; }), "width -4 is negative"},
      {"run-length data without an end", spec([](BMPSpec& s) {
         s.bitCount = 8;
         s.compression = 1;
         s.palette.assign(2, TRGB{});
         s.colorsUsed = 2;
         // Fills the bottom row, ends the line, writes two of the four pixels above and then stops
         // without the closing escape 0, 1.
         s.pixels = {4, 1, 0, 0, 2, 1};
       }),
       "ends before the end of the picture"},
      {"run-length literal past the data", spec([](BMPSpec& s) {
         s.bitCount = 8;
         s.compression = 1;
         s.palette.assign(2, TRGB{});
         s.colorsUsed = 2;
         // The literal announces 40 indices but only two bytes follow.
         s.pixels = {0, 40, 1, 1};
       }),
       "ends before the end of the picture"},
      {"65535 x 65535 in a few bytes", spec([](BMPSpec& s) {
         s.width = 65535;
         s.height = 65535;
       }),
       "too large: 65535 x 65535"},
      {"large run-length claim in a few bytes", spec([](BMPSpec& s) {
         s.width = 16000;
         s.height = 16000;
         s.bitCount = 8;
         s.compression = 1;
         // A lone end escape is valid run-length data, yet two bytes for 256 million pixels are
         // refused. The reason names the short data, so this claim is not caught by the size limit
         // as the previous one is.
         s.pixels = {0, 1};
       }),
       "data is cut short: 2 bytes for 16000 x 16000"},
  };
  for (const auto& c : cases) {
    FilterRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort) << c.name;
    EXPECT_THAT(run.reason, HasSubstr(c.reason)) << c.name;
    // The refusal has to come before the bitmap gets its size, or a few bytes could claim a lot of
    // memory.
    EXPECT_TRUE(run.bitmap.IsEmpty()) << c.name << ": nothing is allocated";
  }
}

// Cuts one written file at every length short of the whole, once plain and once run-length coded,
// so each boundary between header, palette and pixels is crossed.
TEST(BMPFilter, EveryCutOfAFileIsRefusedOrComplete) {
  TIEBitmap source;
  FillFewColours(source, 9, 5, 12);
  for (int compression : {0, 1}) {
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
    params.BMPCompression = uint8_t(compression);
    const std::vector<uint8_t> file = Write(source, params);
    for (size_t n = 0; n < file.size(); ++n) {
      FilterRun run;
      std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
      // Runs for the last four cuts of the run-length file too, although their result is left
      // open: those bytes are 0, 0, 0, 1, and the picture is complete without them.
      Read(cut, run);
      // The closing escapes are the only bytes a reader can do without.
      if (compression == 1 && n >= file.size() - 4) continue;
      EXPECT_TRUE(run.abort) << "compression " << compression << " cut at " << n;
      EXPECT_FALSE(run.reason.empty()) << n;
    }
  }
}

TEST(BMPFilter, ParamsOnlyAndProgress) {
  TIEBitmap source;
  FillPattern(source, 6, 4);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  const std::vector<uint8_t> file = Write(source, params);
  FilterRun header;
  // The header alone fills the parameters; the bitmap must stay empty.
  Read(file, header, true);
  EXPECT_FALSE(header.abort);
  EXPECT_TRUE(header.bitmap.IsEmpty());
  EXPECT_EQ(header.params.Width, 6);
  EXPECT_EQ(header.params.Height, 4);
  EXPECT_EQ(header.params.SamplesPerPixel, 3);

  FilterRun full;
  Read(file, full);
  // One report comes for each of the four rows, counted before the row is done: 0, 25, 50, 75,
  // with no closing 100.
  EXPECT_EQ(full.reports, (std::vector<int>{0, 25, 50, 75}));

  FilterRun stopped;
  TFixedMemoryStream stream(file.data(), int64_t(file.size()));
  TFilterProgress progress = stopped.Progress();
  // Replaces only the callback, so the abort flag still belongs to stopped. Raising it from inside
  // the callback acts like a user who cancels at 50 percent.
  progress.OnProgress = [&](void*, int per) {
    if (per >= 50) stopped.abort = true;
  };
  IEReadBMPStream(stream, stopped.bitmap, 0, stopped.params, progress, false, false);
  EXPECT_TRUE(stopped.abort);
  // A stop asked for by the caller leaves the reason empty, which tells it apart from bad data.
  EXPECT_TRUE(stopped.reason.empty());
}

TEST(BMPFilter, HeaderlessDIB) {
  TIEBitmap source;
  FillFewColours(source, 5, 3, 2);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 1;
  std::vector<uint8_t> file = Write(source, params);
  // Dropping the first 14 bytes also drops the pixel offset, so the reader must find the pixels
  // from the header and palette alone.
  const std::vector<uint8_t> dib(file.begin() + 14, file.end());
  FilterRun a, b;
  Read(file, a);
  Read(dib, b, false, true);
  ASSERT_FALSE(b.abort) << b.reason;
  EXPECT_EQ(BitmapRGB(b.bitmap), BitmapRGB(a.bitmap));
}

// ---- writing

TEST(BMPFilter, WriterOptionsReadBackInPillowAndHere) {
  const bool pillow = !PillowPython().empty();
  TempDir dir;
  TIEBitmap many, two;
  FillFewColours(many, 23, 9, 12);
  FillFewColours(two, 23, 9, 2);
  TIEBitmap palette8;
  palette8.Assign(many);
  palette8.ConvertTo(ie8p);
  PillowReadBack pillowReads;
  for (int version : {0, 1, 2, 3})
    for (int depth : {1, 4, 8, 24})
      for (int rle : {0, 1})
        for (bool fromPalette : {false, true}) {
          TIEBitmap& source = depth == 1 ? two : (fromPalette ? palette8 : many);
          TIOParamsVals params(nullptr);
          params.BMPVersion = uint8_t(version);
          params.BMPCompression = uint8_t(rle);
          params.BitsPerSample = depth == 24 ? 8 : depth;
          params.SamplesPerPixel = depth == 24 ? 3 : 1;
          params.SetDPIX(96);
          params.SetDPIY(150);
          // Starts as true so that the check below passes only if Write has really stored the
          // flag.
          bool aborted = true;
          const std::vector<uint8_t> file = Write(source, params, &aborted);
          const std::string name = "v" + std::to_string(version) + " depth " + std::to_string(depth) + " rle " +
                                   std::to_string(rle) + (fromPalette ? " from ie8p" : "");
          ASSERT_FALSE(aborted) << name;
          // The writer puts the full palette size for the depth into params, for example 16 for
          // four bits although only 12 colours occur, and 0 for true colour.
          EXPECT_EQ(params.PaletteCount, depth <= 8 ? 1 << depth : 0) << name;
          FilterRun run;
          Read(file, run);
          ASSERT_FALSE(run.abort) << name << ": " << run.reason;
          EXPECT_EQ(BitmapRGB(run.bitmap), BitmapRGB(source)) << name;
          // A run-length request is honoured for 4 and 8 bits only and never with version 2; the
          // other mixes are written plain without an abort.
          EXPECT_EQ(run.params.BMPCompression, (rle && version != 2 && (depth == 4 || depth == 8)) ? 1 : 0) << name;
          // Version 0 is written in the same form as version 1, so it reads back as 1.
          EXPECT_EQ(run.params.BMPVersion, version == 0 ? 1 : version) << name;
          // The 12-byte header has no resolution fields, so the dpi cannot survive there.
          if (version != 2) {
            EXPECT_EQ(run.params.DPIY, 150) << name;
          }
          // Pillow reads neither the 64-byte header nor RLE4.
          if (!pillow || version == 3 || (rle && depth == 4 && version != 2)) continue;
          const std::string copy = dir.File(name + ".bmp");
          WriteFileBytes(copy, file);
          // Only queues the comparison; Check after the loops runs it. The name and expected
          // pixels are therefore captured by value, and dir must live until then.
          pillowReads.Add(copy, "RGB",
                          [name, want = BitmapRGB(source)](const RGBImage& ref) { EXPECT_EQ(ref.rgb, want) << name; });
        }
  pillowReads.Check(dir);
}

// Pins the bytes themselves, which a round trip would not notice. Offsets are given as 14 for the
// file header plus the place in the bitmap header: 16 is the compression, 20 the size of the pixel
// data, 24 the horizontal resolution.
TEST(BMPFilter, WriterLayout) {
  TIEBitmap square;
  FillPattern(square, 10, 10);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.SetDPIX(96);
  params.SetDPIY(96);
  std::vector<uint8_t> file = Write(square, params);
  EXPECT_EQ(LE32At(file, 14 + 20), 320u) << "10 rows of 32 bytes";
  EXPECT_EQ(LE32At(file, 14 + 24), 3780u) << "96 dpi in pixels per metre";
  EXPECT_EQ(LE32At(file, 2), file.size());
  EXPECT_EQ(LE32At(file, 10), 54u);

  // 300 equal pixels: a run of 255 and a run of 45, then the escapes.
  TIEBitmap row;
  row.Allocate(300, 1, ie8p);
  std::memset(row.GetScanline(0), 9, 300);
  TIOParamsVals rle(nullptr);
  rle.BitsPerSample = 8;
  rle.SamplesPerPixel = 1;
  rle.BMPCompression = 1;
  file = Write(row, rle);
  const size_t pixels = LE32At(file, 10);
  EXPECT_EQ(LE32At(file, 14 + 16), 1u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(pixels), file.end()),
            (std::vector<uint8_t>{255, 9, 45, 9, 0, 0, 0, 1}));
  EXPECT_EQ(LE32At(file, 14 + 20), 8u);

  // Version 2 with run-length coding asks writes plain rows.
  rle.BMPVersion = 2;
  file = Write(row, rle);
  // The palette has three bytes per entry here, and a row of 300 bytes needs no padding.
  EXPECT_EQ(file.size(), 14u + 12 + 256 * 3 + 300);
}

TEST(BMPFilter, WriterRefusals) {
  TIEBitmap wide;
  // The short header stores the width in 16 bits, so 70000 is past its limit of 65535.
  wide.Allocate(70000, 1, ie1g);
  TIOParamsVals core(nullptr);
  core.BMPVersion = 2;
  core.BitsPerSample = 1;
  TMemoryStream out;
  FilterRun run;
  TFilterProgress progress = run.Progress();
  IEWriteBMPStream(out, wide, core, progress);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("too large for the 12-byte bitmap header: 70000 x 1"));
  // The size is checked before the first byte goes out, so a refusal leaves no partial file.
  EXPECT_EQ(out.Size(), 0);

  TIEBitmap source;
  FillPattern(source, 64, 64);
  // Too small at any depth: even at one bit per pixel, 64 rows of 8 bytes need 512 bytes.
  uint8_t small[100];
  TFixedMemoryStream full(small, sizeof small);
  FilterRun shortRun;
  TFilterProgress p2 = shortRun.Progress();
  TIOParamsVals params(nullptr);
  IEWriteBMPStream(full, source, params, p2);
  EXPECT_TRUE(shortRun.abort);
  EXPECT_THAT(shortRun.reason, HasSubstr("could not be written completely"));
}

// The indices reach 19 * 12 = 228, which a four-bit pixel cannot hold, so the writer has to build
// new ones. The comparison is therefore by colour and not by index.
TEST(BMPFilter, FourBitsFromIndicesAbove15AreRequantised) {
  TIEBitmap source;
  source.Allocate(20, 2, ie8p);
  for (int i = 0; i < 256; ++i) source.SetPaletteEntry(i, uint32_t(i % 2 ? 0xFFFFFF : 0x000000));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 20; ++x) source.GetScanline(y)[x] = uint8_t(x * 12);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 4;
  const std::vector<uint8_t> file = Write(source, params);
  FilterRun run;
  Read(file, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(BitmapRGB(run.bitmap), BitmapRGB(source));
}

}  // namespace

namespace {

// The fuzz seeds and a fixed mutation corpus of each, as files and as DIBs:
// every input ends either with a picture of the header's size or with the
// abort flag and a reason (the sanitizers watch the memory).
TEST(BMPFilter, MutatedFilesEndCleanly) {
  // Lowers the global limit to 4,194,304 pixels so that mutated sizes cannot demand huge bitmaps.
  // The checks in the loop are EXPECT and not ASSERT, because an early return would skip the reset
  // at the end and change later tests.
  IEMaxPixels = int64_t(1) << 22;
  for (const std::vector<uint8_t>& seed : FuzzSeeds("bmp_read"))
    for (const std::vector<uint8_t>& input : MutationCorpus(seed))
      for (bool dib : {false, true}) {
        FilterRun run;
        // The parity of the input length picks the output format, so the corpus reaches both paths
        // without a further loop and a failing input always repeats the same way.
        run.params.NativePixelFormat = input.size() % 2 == 0;
        Read(input, run, false, dib);
        if (run.abort) {
          EXPECT_FALSE(run.reason.empty());
        } else if (!run.bitmap.IsEmpty()) {
          EXPECT_EQ(run.bitmap.Width(), run.params.Width);
          EXPECT_EQ(run.bitmap.Height(), run.params.Height);
        }
      }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
