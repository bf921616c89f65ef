// PCX filter: files of other encoders decode as Pillow decodes them, each
// writer depth reads back the same, and bad headers or data are refused.
#include "image/formats/pcx_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "format_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Decodes a whole file image into the bitmap and parameters of the run. The progress object comes
// from the same run, so the caller finds a refusal in run.abort and run.reason afterwards.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadPCXStream(stream, run.bitmap, run.params, int64_t(bytes.size()), progress, paramsOnly);
}

// Encodes into memory and returns the bytes, which are empty when the writer refuses. Without a
// run the outcome lands in a local one and is lost, so a test that checks abort or reason must
// pass its own.
std::vector<uint8_t> Write(TIEBitmap& bitmap, TIOParamsVals& params, FilterRun* run = nullptr) {
  TMemoryStream out;
  FilterRun own;
  FilterRun& r = run != nullptr ? *run : own;
  TFilterProgress progress = r.Progress();
  IEWritePCXStream(out, bitmap, params, progress);
  return out.Bytes();
}

// A hand-made PCX: header fields, then the data as given.
std::vector<uint8_t> MakePCX(int bits, int planes, int width, int height, int bytesPerLine, bool rle,
                             const std::vector<uint8_t>& data, int dpix = 72, int dpiy = 72) {
  // The header is 128 bytes, and fields not set below stay 0, among them the x and y minimum.
  std::vector<uint8_t> f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = rle ? 1 : 0;
  f[3] = uint8_t(bits);
  // Stores 16 bits with the low byte first, so 300 becomes 44, 1.
  auto put16 = [&f](size_t at, int v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  // The extents are inclusive: with a minimum of 0, a width of 2 is stored as a maximum of 1.
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, dpix);
  put16(14, dpiy);
  // Sixteen entries of three bytes fill offsets 16 to 63. Each entry is distinct, so a wrong index
  // shows up in the colour: entry 5 is 80, 250, 5.
  for (int i = 0; i < 16; ++i) {
    f[size_t(16 + i * 3)] = uint8_t(i * 16);  // red
    f[size_t(17 + i * 3)] = uint8_t(255 - i);
    f[size_t(18 + i * 3)] = uint8_t(i);
  }
  f[65] = uint8_t(planes);
  put16(66, bytesPerLine);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// One external encoder and the layout its file must be read as. The name becomes part of the test
// name, so it has to be unique and made of letters and digits.
struct ToolCase {
  const char* name;
  const char* command;  // %in: the pattern PPM, %out: the PCX file
  int bits, samples;
};

class PCXFromTools : public ::testing::TestWithParam<ToolCase> {};

// Encodes one pattern with an outside tool, decodes the file with Pillow and with the filter, and
// compares the pixels. The expected depth is checked apart, because equal pixels alone would not
// show that the layout was reported correctly.
TEST_P(PCXFromTools, PixelsEqualPillow) {
  const ToolCase& c = GetParam();
  if (PillowPython().empty() || !HaveTool("convert") || !HaveTool("ppmtopcx")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  // A width of 37 is odd and no multiple of 8, so 8-bit lines need a padding byte and 1-bit lines
  // end inside a byte.
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  ASSERT_TRUE(RunToolCommand(c.command, dir.File("in.ppm"), dir.File("f.pcx"))) << c.command;
  const RGBImage ref = PillowDecode(dir, dir.File("f.pcx"));
  // Stops here if the reference was not decoded, since a comparison with it would then say nothing
  // about the filter.
  ASSERT_EQ(ref.width, 37);
  FilterRun run;
  Read(ReadFileBytes(dir.File("f.pcx")), run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.BitsPerSample, c.bits);
  EXPECT_EQ(run.params.SamplesPerPixel, c.samples);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 37), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PCXFromTools,
    ::testing::Values(ToolCase{"MagickRgb", "convert %in PCX:%out", 8, 3},
                      ToolCase{"MagickPalette", "convert %in -colors 100 -type Palette PCX:%out", 8, 1},
                      ToolCase{"MagickMono", "(pnmquant 2 %in | ppmtopcx > %out)", 1, 1},
                      ToolCase{"Netpbm8bit", "(pnmquant 200 %in | ppmtopcx -8bit > %out)", 8, 1},
                      ToolCase{"Netpbm24bit", "(ppmtopcx -24bit %in > %out)", 8, 3},
                      ToolCase{"NetpbmFourPlanes", "(pnmquant 16 %in | ppmtopcx -planes 4 > %out)", 4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PCXFilter, HeaderAndLayoutRules) {
  // 8 bits, runs crossing the ends of 2-byte scanlines, any byte before the palette.
  std::vector<uint8_t> eight = {0xC3, 5, 0xC1, 7};
  eight.push_back(99);
  for (int i = 0; i < 256; ++i) eight.insert(eight.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
  FilterRun run;
  // Only the x resolution is 0 here. The y value of 72 is valid, yet it is replaced as well.
  Read(MakePCX(8, 1, 2, 2, 2, true, eight, 0, 72), run);
  ASSERT_FALSE(run.abort) << run.reason;
  // 0xC3 repeats index 5 three times, filling row 0 and the first pixel of row 1, and 0xC1 gives
  // one pixel of index 7. Palette entry i is (i, 2i, 3i), so 7 becomes 7, 14, 21.
  EXPECT_EQ(BitmapRGB(run.bitmap), (std::vector<uint8_t>{5, 10, 15, 5, 10, 15, 5, 10, 15, 7, 14, 21}));
  EXPECT_EQ(run.params.DPIX, 300) << "a resolution of 0 gives the default for both";
  EXPECT_EQ(run.params.DPIY, 300);
  EXPECT_EQ(run.params.PaletteCount, 256);

  // Four 1-bit planes: bit x of planes 0 to 3 is bits 0 to 3 of the index.
  FilterRun planes;
  // Each plane takes two bytes, with the leftmost pixel in the top bit. Pixel 0 is set in planes 0
  // and 2, giving 1 + 4 = 5, and pixel 1 in planes 1 and 2, giving 2 + 4 = 6.
  Read(MakePCX(1, 4, 2, 1, 2, false, {0x80, 0, 0x40, 0, 0xC0, 0, 0, 0}), planes);
  ASSERT_FALSE(planes.abort) << planes.reason;
  EXPECT_EQ(planes.params.BitsPerSample, 4);
  EXPECT_EQ(planes.params.SamplesPerPixel, 1);
  EXPECT_EQ(planes.params.PaletteCount, 16);
  // Index 5 (red 80) and 6 (red 96).
  EXPECT_EQ(BitmapRGB(planes.bitmap), (std::vector<uint8_t>{80, 250, 5, 96, 249, 6}));
}

TEST(PCXFilter, BadHeadersAndDataAreRefusedWithAReason) {
  // Two rows of three planes of 2 bytes need exactly these 12 bytes, so the changed header byte is
  // the only reason to refuse the file.
  std::vector<uint8_t> notPcx = MakePCX(8, 3, 2, 2, 2, false, std::vector<uint8_t>(12, 1));
  notPcx[0] = 9;
  std::vector<uint8_t> backwards = MakePCX(8, 3, 2, 2, 2, false, std::vector<uint8_t>(12, 1));
  backwards[8] = 0;
  backwards[4] = 5;  // x min 5, x max 0
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut header", std::vector<uint8_t>(60, 10), "header is cut short"},
      {"manufacturer", notPcx, "manufacturer 9"},
      {"extents backwards", backwards, "extents end before they start"},
      {"short lines", MakePCX(8, 3, 9, 2, 4, false, std::vector<uint8_t>(100, 1)),
       "lines of 4 bytes are too short for 9"},
      {"no room for the palette", MakePCX(8, 1, 2, 2, 2, false, std::vector<uint8_t>(300, 1)),
       "no room for its 256-colour palette"},
      {"two-bit layout", MakePCX(2, 1, 4, 1, 2, false, {0, 0}), "2 bits in 1 planes cannot be read"},
      {"eight bits in four planes", MakePCX(8, 4, 1, 1, 2, false, std::vector<uint8_t>(8, 0)), "8 bits in 4 planes"},
      {"raw data cut", MakePCX(8, 3, 4, 4, 4, false, std::vector<uint8_t>(20, 1)),
       "data is cut short: 20 bytes for 4 x 4"},
      {"run-length data ends early", MakePCX(8, 3, 4, 4, 4, true, {0xC2, 1, 0xC2, 1}),
       "ends before the end of the picture"},
      {"huge extents in a few bytes", MakePCX(8, 3, 65535, 65535, 65535, true, {0xFF, 1}), "too large"},
  };
  // Each row breaks one rule and names the text expected for it. Raw data for 4 x 4 needs 4 * 3 *
  // 4 = 48 bytes and gets 20. The run-length row unpacks to 4 of its 48 bytes. The palette row has
  // 300 bytes of data where the palette alone takes 768.
  for (const auto& c : cases) {
    FilterRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort) << c.name;
    EXPECT_THAT(run.reason, HasSubstr(c.reason)) << c.name;
    // A refused file must leave no picture behind, not even a partly decoded one.
    EXPECT_TRUE(run.bitmap.IsEmpty()) << c.name;
  }
}

TEST(PCXFilter, WriterDepthsReadBackInPillowAndHere) {
  const bool pillow = !PillowPython().empty();
  TempDir dir;
  TIEBitmap few, two, rgb;
  // Twelve colours fit the 16 of a 4-bit file and two fit a 1-bit file, so the writer can keep
  // them exactly and the comparison can ask for equality.
  FillFewColours(few, 21, 6, 12);
  FillFewColours(two, 21, 6, 2);
  FillPattern(rgb, 21, 6);
  const struct {
    const char* name;
    TIEBitmap* source;
    int bits, samples;
  } cases[] = {{"1 bit", &two, 1, 1}, {"4 bits", &few, 4, 1}, {"8 bits", &few, 8, 1}, {"24 bits", &rgb, 8, 3}};
  for (const auto& c : cases)
    for (bool rle : {false, true}) {
      TIOParamsVals params(nullptr);
      params.BitsPerSample = c.bits;
      params.SamplesPerPixel = c.samples;
      params.PCXCompression = rle;
      params.SetDPIX(150);
      params.SetDPIY(150);
      const std::string name = std::string(c.name) + (rle ? " rle" : "");
      FilterRun written;
      // The writer gets its own run, so its abort is not confused with one from the reader below.
      const std::vector<uint8_t> file = Write(*c.source, params, &written);
      ASSERT_FALSE(written.abort) << name << ": " << written.reason;
      FilterRun run;
      Read(file, run);
      ASSERT_FALSE(run.abort) << name << ": " << run.reason;
      EXPECT_EQ(run.params.DPIX, 150) << name;
      // 1 bit reads as black and white, as Pillow reads it.
      if (c.bits != 1) {
        EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), BitmapRGB(*c.source), 21), "") << name;
      }
      WriteFileBytes(dir.File("w.pcx"), file);
      // ImageMagick reads 1-bit files through the header palette, Pillow and we as black and white.
      if (HaveTool("convert") && c.bits != 1) {
        EXPECT_EQ(FirstDifference(MagickDecode(dir, dir.File("w.pcx")), BitmapRGB(run.bitmap), 21), "") << name;
      }
      // Pillow reads every PCX as run-length coded and knows no 4-bit single plane.
      if (!pillow || !rle || c.bits == 4) continue;
      EXPECT_EQ(FirstDifference(PillowDecode(dir, dir.File("w.pcx")).rgb, BitmapRGB(run.bitmap), 21), "") << name;
    }
}

TEST(PCXFilter, WriterLayoutAndRefusals) {
  TIEBitmap three;
  FillPattern(three, 3, 2);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.PCXCompression = true;
  const std::vector<uint8_t> file = Write(three, params);
  // Three pixels take 3 bytes per plane, stored as 4. The field has its low byte at 66 and its
  // high byte at 67.
  EXPECT_EQ(file[66] | (file[67] << 8), 4) << "bytes per line rounded up to even";
  EXPECT_EQ(file[65], 3);

  TIEBitmap wide;
  // The header fields hold 16 bits, at most 65535, so a width of 70000 cannot be stored. The
  // refusal must come before the first byte is written, hence the empty output.
  wide.Allocate(70000, 1, ie1g);
  TIOParamsVals one(nullptr);
  one.BitsPerSample = 1;
  FilterRun tooWide;
  EXPECT_TRUE(Write(wide, one, &tooWide).empty());
  EXPECT_THAT(tooWide.reason, HasSubstr("too large for a PCX header: 70000 x 1"));

  TIOParamsVals two(nullptr);
  two.BitsPerSample = 2;
  two.SamplesPerPixel = 1;
  FilterRun twoBits;
  EXPECT_TRUE(Write(three, two, &twoBits).empty());
  EXPECT_THAT(twoBits.reason, HasSubstr("2 bits cannot be written"));
}

TEST(PCXFilter, MutatedFilesEndCleanly) {
  // The limit is global. Lowering it to 4194304 pixels keeps damaged extents from asking for huge
  // bitmaps, and it must be set back at the end or later tests in the same process would inherit
  // it.
  IEMaxPixels = int64_t(1) << 22;
  for (const std::vector<uint8_t>& seed : FuzzSeeds("pcx_read"))
    for (const std::vector<uint8_t>& input : MutationCorpus(seed)) {
      FilterRun run;
      Read(input, run);
      // A mutated file may still decode, so success is accepted. What is required is that the
      // reader returns, and that an abort carries a reason.
      if (run.abort) {
        EXPECT_FALSE(run.reason.empty());
      }
    }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
