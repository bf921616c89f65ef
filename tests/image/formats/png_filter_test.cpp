// PNG filter: files of every colour type and depth decode as Pillow decodes
// them, writer options read back the same in Pillow, pngcheck and here, and
// damaged data ends with the abort flag and the library's reason.
#include "image/formats/png_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "format_test_support.h"
#include "image/core/ie_mask.h"
#include "platform/base/scoped_value.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Holds what one decode leaves behind. The mask stays null unless the reader makes one, so tests
// compare it with nullptr before they look inside.
struct PNGRun : FilterRun {
  std::unique_ptr<TIEMask> mask;
};

// Decodes a whole file from memory. The progress object comes from the run, which is how the abort
// flag, the reason and the progress reports can be checked in the run once the call returns.
void Read(const std::vector<uint8_t>& bytes, PNGRun& run, bool paramsOnly = false, bool ignoreAlpha = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadPNGStream(stream, run.bitmap, run.params, progress, paramsOnly, run.mask, ignoreAlpha);
}

// Encodes into memory with the abort flag in a local variable. The flag reaches the caller only
// through the last argument, and the reason is not collected, so a test that needs the reason has
// to call the writer itself with the progress of a FilterRun.
std::vector<uint8_t> Write(TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask = nullptr, bool* aborted = nullptr) {
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWritePNGStream(out, bitmap, params, progress, mask);
  if (aborted != nullptr) *aborted = abort;
  return out.Bytes();
}

// Walks the mask row by row from row 0, the order in which AlphaOf lists the reference's alpha, so
// the two vectors can be compared directly.
std::vector<uint8_t> MaskBytes(TIEMask& mask) {
  std::vector<uint8_t> out;
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) out.push_back(uint8_t(mask.GetPixel(x, y)));
  return out;
}

// Takes bytes 3, 7, 11 and so on. The image must have been decoded with four bytes a pixel; on
// three-byte RGB data the same steps would pick colour bytes.
std::vector<uint8_t> AlphaOf(const RGBImage& rgba) {
  std::vector<uint8_t> out;
  for (size_t i = 3; i < rgba.rgb.size(); i += 4) out.push_back(rgba.rgb[i]);
  return out;
}

// ---- files of another encoder

struct ToolCase {
  const char* name;
  const char* options;  // ImageMagick options between the pattern and the file
  // Samples and bits are what the reader must report, which can differ from the file's own depth:
  // a palette file of bit depth 1 is expected as 2 bits, and one of depth 2 as 4 bits.
  int samples;
  int bits;
  // True where the decode must also deliver a mask, be it from an alpha channel or from a
  // transparent palette entry.
  bool mask;
  bool interlaced;
};

class PNGFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(PNGFromTools, PixelsAndAlphaEqualPillow) {
  const ToolCase& c = GetParam();
  if (PillowPython().empty() || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  const std::string file = dir.File("f.png");
  const std::string options = c.options;  // may end with a format prefix of the file name
  // A trailing colon marks a format prefix, which has to touch the file name. With "PNG8:" the
  // command ends in "PNG8:" directly followed by the path; a space between them would make two
  // arguments of it.
  const bool prefix = !options.empty() && options.back() == ':';
  ASSERT_TRUE(RunCommand("convert " + dir.File("in.ppm") + " " + options + (prefix ? "" : " ") + file)) << options;
  // Pillow's colours and alpha in one run.
  const std::vector<RGBImage> refs =
      PillowDecodeAll(dir, {{file, c.bits == 16 && c.samples == 1 ? "I16" : "RGB"}, {file, "RGBA"}});
  const RGBImage& ref = refs[0];
  // Stops the test here if the reference has another width, since the pixel comparison below
  // counts in rows of 37.
  ASSERT_EQ(ref.width, 37);
  PNGRun run;
  Read(ReadFileBytes(file), run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.SamplesPerPixel, c.samples);
  EXPECT_EQ(run.params.BitsPerSample, c.bits);
  EXPECT_EQ(run.params.PNGInterlaced, c.interlaced);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 37), "");
  // An ASSERT, because the next step dereferences the mask where one is expected.
  ASSERT_EQ(run.mask != nullptr, c.mask);
  if (c.mask) {
    EXPECT_EQ(MaskBytes(*run.mask), AlphaOf(refs[1]));
  }
  if (c.interlaced) {
    // The reader reports once per row in each pass: 23 rows times 7 passes gives 161 reports. The
    // last one may stop at 99.
    EXPECT_EQ(run.reports.size(), size_t(23 * 7)) << "seven passes";
    EXPECT_GE(run.reports.back(), 99);
  }
}

// The first field of each row becomes the end of the test's name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, PNGFromTools,
    ::testing::Values(
        ToolCase{"Grey1", "-monochrome -define png:color-type=0 -define png:bit-depth=1", 1, 1, false, false},
        ToolCase{"Grey2", "-colorspace gray -define png:color-type=0 -define png:bit-depth=2", 1, 2, false, false},
        ToolCase{"Grey4", "-colorspace gray -define png:color-type=0 -define png:bit-depth=4", 1, 4, false, false},
        ToolCase{"Grey8", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", 1, 8, false, false},
        ToolCase{"Grey16", "-colorspace gray -define png:color-type=0 -define png:bit-depth=16", 1, 16, false, false},
        ToolCase{"Rgb8", "-define png:color-type=2 -define png:bit-depth=8", 3, 8, false, false},
        ToolCase{"Rgb16", "-define png:color-type=2 -define png:bit-depth=16", 3, 16, false, false},
        ToolCase{"PaletteTwoColours", "-colors 2 -define png:color-type=3 -define png:bit-depth=1", 1, 2, false, false},
        ToolCase{"PaletteFourColours", "-colors 4 -define png:color-type=3 -define png:bit-depth=2", 1, 4, false,
                 false},
        ToolCase{"Palette4", "-colors 14 -define png:color-type=3 -define png:bit-depth=4", 1, 4, false, false},
        ToolCase{"Palette8", "-colors 200 -define png:color-type=3 -define png:bit-depth=8", 1, 8, false, false},
        ToolCase{"PaletteTrns", "-fill red -draw 'rectangle 3,3 12,9' -transparent red PNG8:", 1, 8, true, false},
        ToolCase{"GreyAlpha8", "-colorspace gray -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4", 2,
                 8, true, false},
        ToolCase{"Rgba8", "-alpha set -channel A -fx 'j/h' +channel -define png:color-type=6", 4, 8, true, false},
        ToolCase{"Rgba16", "-alpha set -channel A -fx 'j/h' +channel -define png:color-type=6 -define png:bit-depth=16",
                 4, 16, true, false},
        ToolCase{"InterlacedRgb", "-interlace PNG -define png:color-type=2", 3, 8, false, true},
        ToolCase{"InterlacedRgba", "-interlace PNG -alpha set -channel A -fx 'i/w' +channel -define png:color-type=6",
                 4, 8, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Decodes the same bytes twice, once with NativePixelFormat set. The flag may change only how the
// bitmap stores its pixels: without it both files arrive as ie24RGB, with it as ie8g or ie8p, and
// the colours must be equal either way.
TEST(PNGFilter, NativeGreyAndPalette) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 17, 9);
  const struct {
    const char* options;
    TIEPixelFormat native;
  } cases[] = {
      {"-colorspace gray -define png:color-type=0 -define png:bit-depth=8", ie8g},
      {"-colors 50 -define png:color-type=3 -define png:bit-depth=8", ie8p},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RunCommand("convert " + dir.File("in.ppm") + " " + c.options + " " + dir.File("f.png")));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("f.png"));
    PNGRun plain, native;
    native.params.NativePixelFormat = true;
    Read(bytes, plain);
    Read(bytes, native);
    EXPECT_EQ(plain.bitmap.PixelFormat(), ie24RGB) << c.options;
    EXPECT_EQ(native.bitmap.PixelFormat(), c.native) << c.options;
    EXPECT_EQ(BitmapRGB(native.bitmap), BitmapRGB(plain.bitmap)) << c.options;
  }
}

// With ignoreAlpha set, the reader delivers no mask and blends the picture onto the background
// instead. Black at half opacity over white gives 0 * 0.5 + 255 * 0.5 = 127.5 in each channel.
TEST(PNGFilter, BackgroundAndIgnoreAlpha) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  const std::string file = dir.File("f.png");
  // Half-transparent black on a 16-bit file with a white background chunk.
  ASSERT_TRUE(RunCommand("convert -size 4x2 xc:'rgba(0,0,0,0.5)' -background white -define png:bit-depth=16 " + file));
  PNGRun run;
  // A colour unlike the one in the file, so that the check for white below shows that the file's
  // background chunk replaced the preset value.
  run.params.PNGBackground = TRGB{1, 2, 3};
  Read(ReadFileBytes(file), run, false, true);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.mask, nullptr);
  EXPECT_EQ(run.params.PNGBackground, (TRGB{255, 255, 255}));
  const TRGB c = run.bitmap.GetPixelRGB(1, 1);
  // The exact result lies between 127 and 128, so one step of rounding is allowed either way.
  EXPECT_NEAR(c.r, 128, 1);
  EXPECT_EQ(c.r, c.g);

  // Written and read again in the image's own depth: an 8-bit background is kept.
  for (int samples : {1, 3}) {
    TIEBitmap source;
    FillFewColours(source, 9, 4, 6);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = samples;
    params.BitsPerSample = 8;
    // The background is a colour taken from the picture itself, and it has to come back unchanged
    // both with one sample a pixel and with three.
    params.PNGBackground = source.GetPixelRGB(3, 0);
    PNGRun back;
    Read(Write(source, params), back);
    EXPECT_EQ(back.params.PNGBackground, params.PNGBackground) << samples;
  }
}

TEST(PNGFilter, ResolutionAndParamsOnly) {
  TIEBitmap source;
  FillPattern(source, 5, 3);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 3;
  params.BitsPerSample = 8;
  // Different values for the two axes, so that swapping them would be noticed.
  params.SetDPIX(300);
  params.SetDPIY(72);
  const std::vector<uint8_t> file = Write(source, params);
  // pHYs: 11811 and 2835 pixels per metre.
  const std::string bytes(file.begin(), file.end());
  // Finds the chunk by its type. The string was built from an iterator range and therefore keeps
  // the zero bytes of the file; the chunk's body begins four bytes after the match.
  const size_t at = bytes.find("pHYs");
  ASSERT_NE(at, std::string::npos);
  // The length 9 must be given, as the literal starts with a zero byte and would otherwise end
  // there. 0x2E23 is 11811 (300 / 0.0254), 0x0B13 is 2835 (72 / 0.0254, rounded), and the last
  // byte 1 says that the unit is the metre.
  EXPECT_EQ(bytes.substr(at + 4, 9), std::string("\0\0\x2e\x23\0\0\x0b\x13\x01", 9));
  PNGRun run;
  // Reads the header values alone: size, samples and resolution are filled in while the bitmap
  // stays empty.
  Read(file, run, true);
  EXPECT_FALSE(run.abort);
  EXPECT_TRUE(run.bitmap.IsEmpty());
  // The metric value is not exact (11811 * 0.0254 = 299.9994), so reading has to round to get the
  // whole number back.
  EXPECT_EQ(run.params.DPIX, 300);
  EXPECT_EQ(run.params.DPIY, 72);
  EXPECT_EQ(run.params.Width, 5);
  EXPECT_EQ(run.params.SamplesPerPixel, 3);
}

// ---- writing

TEST(PNGFilter, WriterOptionsReadBackInPillowPngcheckAndHere) {
  // Ten rows, each with and without interlacing and with three filter settings, make 60 files.
  // Each is read back at once, while the checks by Pillow and pngcheck are collected and run after
  // the loops. If one of these tools is missing, only its part is left out.
  const bool pillow = !PillowPython().empty(), pngcheck = HaveTool("pngcheck");
  TempDir dir;
  TIEBitmap few, two, grey, grey16;
  FillFewColours(few, 19, 7, 4);
  FillFewColours(two, 19, 7, 2);
  grey.Allocate(19, 7, ie8g);
  grey16.Allocate(19, 7, ie16g);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) {
      // Multiplying by 17 repeats a 4-bit level in both halves of the byte, so that dropping to 4
      // bits loses nothing: at x = 1, y = 0 the level is 13 and the byte 221, or 0xDD.
      grey.GetScanline(y)[x] = uint8_t(((x * 13 + y) % 16) * 17);  // 16 levels, exact at 4 bits
      // The largest value is 18 * 3001 + 6 * 7 = 54060, which fits into 16 bits. Pixel (1, 0) is
      // 3001, with high byte 11 and low byte 185, so a lost or swapped byte shows.
      reinterpret_cast<uint16_t*>(grey16.GetScanline(y))[x] = uint16_t(x * 3001 + y * 7);
    }
  // Ends up as 255 everywhere except for one zero in each row, at x = y. The cleared positions are
  // used again below to work out the expected colours.
  TIEMask half;
  half.Allocate(19, 7, 8);
  half.Fill(255);
  half.SetFull(false);
  for (int y = 0; y < 7; ++y) half.SetPixel(y, y, 0);
  const struct {
    const char* name;
    TIEBitmap* source;
    int samples, bits;
    bool alpha;
    const char* pillowMode;
  } cases[] = {
      {"1 bit two colours", &two, 1, 1, false, "RGB"},
      {"2 bits palette", &few, 1, 2, false, "RGB"},
      {"4 bits palette", &few, 1, 4, false, "RGB"},
      {"8 bits palette", &few, 1, 8, false, "RGB"},
      {"8 bits palette with alpha", &few, 1, 8, true, "RGBA"},
      {"4 bits grey", &grey, 1, 4, false, "RGB"},
      {"8 bits grey", &grey, 1, 8, false, "RGB"},
      {"16 bits grey keeps both bytes", &grey16, 1, 16, false, "I16"},
      {"RGB", &few, 3, 8, false, "RGB"},
      {"RGBA", &few, 3, 8, true, "RGBA"},
  };
  // Only collects the files and their checks. The callbacks run in Check after the loops, so they
  // must copy whatever belongs to a single turn, such as the name and the wanted pixels; the mask
  // can be held by reference because it outlives them.
  PillowReadBack pillowReads;
  std::vector<std::pair<std::string, std::string>> forPngcheck;  // file, row
  for (const auto& c : cases)
    for (bool interlaced : {false, true})
      for (int filter : {0, 2, 5}) {
        TIOParamsVals params(nullptr);
        params.SamplesPerPixel = c.samples;
        params.BitsPerSample = c.bits;
        params.PNGInterlaced = interlaced;
        params.PNGFilter = uint8_t(filter);
        params.PNGCompression = filter == 5 ? 9 : 1;
        const std::string name =
            std::string(c.name) + (interlaced ? " interlaced" : "") + " filter " + std::to_string(filter);
        // Starts as true, so the assertion holds only if Write really stored a cleared flag.
        bool aborted = true;
        const std::vector<uint8_t> file = Write(*c.source, params, c.alpha ? &half : nullptr, &aborted);
        ASSERT_FALSE(aborted) << name;
        PNGRun run;
        Read(file, run);
        ASSERT_FALSE(run.abort) << name << ": " << run.reason;
        EXPECT_EQ(run.params.BitsPerSample, c.bits) << name;
        EXPECT_EQ(run.params.PNGInterlaced, interlaced) << name;
        // Transparent pixels of a palette take entry 0, the background (black here).
        std::vector<uint8_t> expected = BitmapRGB(*c.source);
        // Applies to the palette row alone; the RGBA row must keep its colours under transparent
        // pixels. The offset is that of pixel (y, y) in rows of 19: for y = 2 it is (2 * 19 + 2) *
        // 3 = 120.
        if (c.alpha && c.samples == 1) {
          for (int y = 0; y < 7; ++y) std::fill_n(expected.begin() + (y * 19 + y) * 3, 3, 0);
        }
        // The 16-bit picture is left out of this byte comparison; its samples are compared in the
        // two Pillow reads further down.
        if (c.source != &grey16) {
          EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), expected, 19), "") << name;
        }
        ASSERT_EQ(run.mask != nullptr, c.alpha) << name;
        if (c.alpha) {
          EXPECT_EQ(MaskBytes(*run.mask), MaskBytes(half)) << name;
        }
        // The running count gives every file its own name. Files must not overwrite each other,
        // since the tools read them only after all have been written.
        const std::string copy = dir.File("row" + std::to_string(forPngcheck.size()) + ".png");
        WriteFileBytes(copy, file);
        forPngcheck.push_back({copy, name});
        if (!pillow) continue;
        if (c.source == &grey16) {
          pillowReads.Add(copy, c.pillowMode, [name](const RGBImage& ref) {
            // In this mode three bytes come back for each pixel, and the first is compared with
            // the high byte of the sample. Row 0 is enough here: at x = 1 the expected byte is
            // 3001 >> 8 = 11.
            ASSERT_EQ(ref.rgb.size(), size_t(19 * 7 * 3)) << name;
            for (int x = 0; x < 19; ++x) {
              EXPECT_EQ(ref.rgb[size_t(x) * 3], uint8_t((x * 3001) >> 8)) << name;
            }
          });
          // Both bytes: Pillow's 16-bit samples hold the low byte too.
          pillowReads.Add(copy, "I", [name](const RGBImage& full) {
            // Mode "I" gives four bytes a pixel, low byte first. Pixel 1 starts at byte 4, so 185
            // | (11 << 8) must give 3001 again. The size is tested once more before indexing
            // because EXPECT_EQ does not stop the callback.
            EXPECT_EQ(full.rgb.size(), size_t(19 * 7 * 4)) << name;
            if (full.rgb.size() >= 8) {
              EXPECT_EQ(full.rgb[4] | (full.rgb[5] << 8), 3001) << name;
            }
          });
          continue;
        }
        if (c.alpha) {
          pillowReads.Add(copy, c.pillowMode,
                          [name, &half](const RGBImage& ref) { EXPECT_EQ(AlphaOf(ref), MaskBytes(half)) << name; });
        } else {
          pillowReads.Add(copy, c.pillowMode, [name, want = BitmapRGB(*c.source)](const RGBImage& ref) {
            EXPECT_EQ(FirstDifference(ref.rgb, want, 19), "") << name;
          });
        }
      }
  // Runs the collected checks while the temporary directory and its files still exist.
  pillowReads.Check(dir);
  // pngcheck takes every file at once; when it finds fault, each is checked
  // on its own so that the row is named.
  if (pngcheck) {
    std::string all = "pngcheck -q";
    for (const auto& [copy, name] : forPngcheck) all += " " + copy;
    if (!RunCommand(all)) {
      for (const auto& [copy, name] : forPngcheck) EXPECT_TRUE(RunCommand("pngcheck -q " + copy)) << name;
    }
  }
}

// ---- damaged data

TEST(PNGFilter, DamagedDataIsRefusedWithTheLibrarysReason) {
  // All damaged forms come from one valid file, so each differs from good data in a single
  // respect.
  TIEBitmap source;
  FillPattern(source, 30, 20);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 3;
  params.BitsPerSample = 8;
  const std::vector<uint8_t> file = Write(source, params);
  std::vector<uint8_t> badCrc = file;
  // The signature takes bytes 0 to 7, the chunk length 8 to 11, the type 12 to 15 and the 13
  // header bytes 16 to 28. Byte 29 is thus the first of the stored checksum: the header values
  // stay good and only the check fails.
  badCrc[29] ^= 1;  // inside IHDR
  std::vector<uint8_t> notPng = file;
  notPng[1] = 'X';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // A part of the reason is enough. The cut at 20 bytes leaves just the width of the header.
    // Taking 40 bytes off the end removes the 12 of the closing chunk and 28 before it; for that
    // row only the prefix is fixed.
    const char* reason;
  } cases[] = {
      {"no signature", notPng, "PNG: Not a PNG file"},
      {"header checksum", badCrc, "PNG: IHDR: CRC error"},
      {"cut in the header", std::vector<uint8_t>(file.begin(), file.begin() + 20), "PNG: The PNG data is cut short."},
      {"cut in the pixels", std::vector<uint8_t>(file.begin(), file.end() - 40), "PNG: "},
  };
  for (const auto& c : cases) {
    PNGRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort) << c.name;
    EXPECT_THAT(run.reason, HasSubstr(c.reason)) << c.name;
  }
}

// A file without a usable resolution takes the library's default one.
TEST(PNGFilter, AResolutionOfNoDotsPerInchReadsAsTheDefault) {
  // The four files below have a resolution of zero, one too small, one without a unit, or none at
  // all. Each must still decode, with both values taken from the defaults.
  TIEBitmap source;
  FillPattern(source, 4, 2);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 3;
  params.BitsPerSample = 8;
  const std::vector<uint8_t> written = Write(source, params);
  const std::string bytes(written.begin(), written.end());
  const size_t at = bytes.find("pHYs");
  ASSERT_NE(at, std::string::npos);
  // The pHYs chunk with other contents (its CRC made again), or none.
  auto withPhys = [&](uint32_t x, uint32_t y, uint8_t unit) {
    std::vector<uint8_t> file = written;
    // The match points at the chunk type, so the body starts four bytes on: four bytes for x, four
    // for y, both with the high byte first, and one for the unit.
    uint8_t* body = file.data() + at + 4;
    for (int i = 0; i < 4; ++i) {
      body[i] = uint8_t(x >> (24 - 8 * i));
      body[4 + i] = uint8_t(y >> (24 - 8 * i));
    }
    body[8] = unit;
    // A PNG checksum covers the type and the body but not the length, here 4 + 9 = 13 bytes. It
    // has to be made anew, or the chunk would be damaged rather than merely hold other values.
    const uLong crc = crc32(0, file.data() + at, 13);
    for (int i = 0; i < 4; ++i) body[9 + i] = uint8_t(crc >> (24 - 8 * i));
    return file;
  };
  std::vector<uint8_t> without = written;
  // Removes the whole chunk: the 4 length bytes before the type, then type, body and checksum with
  // 4 + 9 + 4 = 17 bytes. The chunks around it stay intact.
  without.erase(without.begin() + long(at) - 4, without.begin() + long(at) + 17);
  // The second row is 19 pixels per metre, or 19 * 0.0254 = 0.48 dots per inch, which rounds to 0.
  // The third has a number that would mean 72 if the unit were the metre.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"0 pixels per metre", withPhys(0, 0, 1)},
      {"under half a dot per inch", withPhys(19, 19, 1)},
      {"unit unknown", withPhys(2835, 2835, 0)},
      {"no pHYs chunk", without},
  };
  // Replaces the global defaults until the end of the test. The two values differ from each other
  // and from the 72 that 2835 would give, so a mixed-up axis or a resolution taken from the file
  // would be seen.
  endo::ScopedValue defaultX(IEDefaultDPIX, 123);
  endo::ScopedValue defaultY(IEDefaultDPIY, 45);
  for (const auto& c : cases) {
    PNGRun run;
    Read(c.file, run);
    EXPECT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(run.params.DPIX, 123) << c.name;
    EXPECT_EQ(run.params.DPIY, 45) << c.name;
  }
}

// The size in the header alone has to cause the refusal: 65535 * 65535 is more than four thousand
// million pixels, and the bitmap must still be empty afterwards.
TEST(PNGFilter, OversizedPicturesAreRefusedBeforeAllocating) {
  // A header announcing 65535 x 65535 grey pixels, a few bytes of data.
  std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R', 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 0, 0, 0, 0};
  // The checksum has to be right, otherwise the header would be refused for that and the size
  // never looked at.
  const uLong crc = crc32(0, ihdr.data(), uInt(ihdr.size()));
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  for (int i = 3; i >= 0; --i) file.push_back(uint8_t(crc >> (8 * i)));
  file.insert(file.end(), {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0});
  PNGRun run;
  Read(file, run);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("too large: 65535 x 65535"));
  EXPECT_TRUE(run.bitmap.IsEmpty());
}

TEST(PNGFilter, ShortWriteSetsTheAbortFlag) {
  TIEBitmap source;
  FillPattern(source, 64, 64);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 3;
  // Far too small for the picture, which has 64 * 64 * 3 = 12288 bytes before compression. The
  // stream cannot grow, so writing must run out of room.
  uint8_t small[100];
  TFixedMemoryStream out(small, sizeof small);
  FilterRun run;
  TFilterProgress progress = run.Progress();
  IEWritePNGStream(out, source, params, progress, nullptr);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("could not be written completely"));
}

TEST(PNGFilter, MutatedFilesEndCleanly) {
  // Lowers the global limit to 4194304 pixels, so that a damaged header announcing a huge size is
  // refused instead of costing much memory and time. The loops use only EXPECT, which lets a
  // failing input still reach the line that restores the limit.
  IEMaxPixels = int64_t(1) << 22;
  for (const std::vector<uint8_t>& seed : FuzzSeeds("png_read"))
    for (const std::vector<uint8_t>& input : MutationCorpus(seed))
      for (bool ignoreAlpha : {false, true}) {
        PNGRun run;
        // Picks the pixel format by the parity of the input's length, which sends inputs through
        // both kinds of output without doubling the number of decodes.
        run.params.NativePixelFormat = input.size() % 2 == 0;
        Read(input, run, false, ignoreAlpha);
        // Either outcome is accepted, a picture or an abort, but an abort must come with a reason.
        if (run.abort) {
          EXPECT_FALSE(run.reason.empty());
        }
      }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
