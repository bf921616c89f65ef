// PNM filter: netpbm's files of every kind and maximum decode as netpbm
// decodes them, written files read back in netpbm and Pillow, and bad
// headers or data are refused with their reason.
#include "image/formats/pnm_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/formats/format_detectors.h"
#include "small_format_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Decodes from memory with the progress object of the run, so that the abort flag, the reason and
// the reports can be read from the run afterwards.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadPXMStream(stream, run.bitmap, run.params, progress, paramsOnly);
}

// The caller passes the run that receives the abort flag and the reports. It is usually the same
// run that owns the bitmap and the parameters being written.
std::vector<uint8_t> Write(TIEBitmap& bitmap, TIOParamsVals& params, FilterRun& run) {
  TMemoryStream out;
  TFilterProgress progress = run.Progress();
  IEWritePXMStream(out, bitmap, params, progress);
  return out.Bytes();
}

struct ToolCase {
  const char* name;
  const char* command;  // %in: the pattern PPM, %out: the PNM file
  // What the reader must report, not what the file stores: a file with maximum 15 or 65535 is
  // still expected as 8 bits a sample, and only P1 and P4 as 1 bit.
  int bits, samples;
};

class PNMFromNetpbm : public ::testing::TestWithParam<ToolCase> {};

TEST_P(PNMFromNetpbm, PixelsEqualNetpbm) {
  const ToolCase& c = GetParam();
  // Two programs stand for the whole netpbm package; the others used in the table are not looked
  // for one by one.
  if (!HaveTool("pnmdepth") || !HaveTool("ppmtoppm")) GTEST_SKIP() << "netpbm missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 29, 17);
  // Goes through a shell because the commands contain pipes and redirections.
  ASSERT_TRUE(RunShell(c.command, dir.File("in.ppm"), dir.File("f.pnm"))) << c.command;
  const RGBImage ref = NetpbmDecode(dir, dir.File("f.pnm"));
  ASSERT_EQ(ref.width, 29);
  FilterRun run;
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("f.pnm"));
  // The detector gets a stream of its own, so whatever it consumes cannot shift the start of the
  // real decode.
  TFixedMemoryStream probe(bytes.data(), int64_t(bytes.size()));
  EXPECT_TRUE(IEIsPXMStream(probe));
  Read(bytes, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.BitsPerSample, c.bits);
  EXPECT_EQ(run.params.SamplesPerPixel, c.samples);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 29), "");
  EXPECT_EQ(run.reports.back(), 100);
}

// The name in each row becomes part of the test's name and so must be unique. The rows pair the
// plain and raw kinds with maxima below, at and above one byte.
INSTANTIATE_TEST_SUITE_P(
    Files, PNMFromNetpbm,
    ::testing::Values(ToolCase{"P6_255", "cp %in %out", 8, 3}, ToolCase{"P6_15", "pnmdepth 15 %in > %out", 8, 3},
                      ToolCase{"P6_65535", "pnmdepth 65535 %in > %out", 8, 3},
                      ToolCase{"P3_255", "pnmtoplainpnm %in > %out", 8, 3},
                      ToolCase{"P3_65535", "pnmdepth 65535 %in | pnmtoplainpnm > %out", 8, 3},
                      ToolCase{"P5_255", "ppmtopgm %in > %out", 8, 1},
                      ToolCase{"P5_15", "ppmtopgm %in | pnmdepth 15 > %out", 8, 1},
                      ToolCase{"P5_65535", "ppmtopgm %in | pnmdepth 65535 > %out", 8, 1},
                      ToolCase{"P2_15", "ppmtopgm %in | pnmdepth 15 | pnmtoplainpnm > %out", 8, 1},
                      ToolCase{"P4", "ppmtopgm %in | pamthreshold | pamtopnm > %out", 1, 1},
                      ToolCase{"P1", "ppmtopgm %in | pamthreshold | pamtopnm | pnmtoplainpnm > %out", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Hand-made streams and what they read as: size, pixels (red, green, blue
// top row first), comments.
// A text with its zero bytes.
#define PNM(literal) std::string(literal, sizeof(literal) - 1)

// Red, green, blue of a row of pixels each black (0) or white (1).
std::vector<uint8_t> BlackWhite(const std::vector<int>& pixels) {
  std::vector<uint8_t> out;
  // Adds three equal bytes a pixel: {1, 0} becomes 255, 255, 255, 0, 0, 0. Here 1 means white, the
  // reverse of the digits in a P1 file, where 1 is black.
  for (int p : pixels) out.insert(out.end(), 3, uint8_t(p ? 255 : 0));
  return out;
}

// Hand-made streams and what they read as: size, pixels (red, green, blue
// top row first), comments.
struct ReadCase {
  const char* name;
  // A std::string, because binary samples may be zero and a plain C string would end at the first
  // of them.
  std::string text;
  int width, height;
  std::vector<uint8_t> rgb;
  std::vector<std::string> comments;
};

TEST(PNMRead, SmallFiles) {
  // Samples are scaled by 255 / maximum with the fraction dropped: 5 of 15 gives 85, and 0x8000 of
  // 65535 gives 127, not the 128 of its high byte. A sample of 99 with maximum 15 counts as 15 and
  // gives 255. For width 9 each P4 row takes two bytes, so the second row starts at the third byte
  // and its 0x80 in the fourth sets pixel 8 to black.
  const ReadCase cases[] = {
      {"P1 with a comment line", PNM("P1\n# x\n2 1\n0 1\n"), 2, 1, BlackWhite({1, 0}), {"x"}},
      {"P5 maximum 15", PNM("P5 2 1 15\n\x0f\x00"), 2, 1, BlackWhite({1, 0}), {}},
      {"P6 maximum 15 is scaled", PNM("P6 1 1 15\n\x0f\x05\x00"), 1, 1, {255, 85, 0}, {}},
      {"P5 two-byte samples", PNM("P5 2 1 65535\n\xff\xff\x80\x00"), 2, 1, {255, 255, 255, 127, 127, 127}, {}},
      {"P2 samples above the maximum are clamped", PNM("P2 2 1 15 99 3"), 2, 1, {255, 255, 255, 51, 51, 51}, {}},
      {"P3 comment inside the samples", PNM("P3 1 1 255 10 # c\n 20 30"), 1, 1, {10, 20, 30}, {}},
      {"P4 width 9 takes 2 bytes a row",
       PNM("P4 9 2\n\x80\x00\x00\x80"),
       9,
       2,
       BlackWhite({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}),
       {}},
      {"binary zero samples", PNM("P5 3 1 255\n\x00\x10\x00"), 3, 1, {0, 0, 0, 16, 16, 16, 0, 0, 0}, {}},
      {"comments trimmed, several",
       PNM("P5\n#  first  \n#second\n1 1 255\n\x07"),
       1,
       1,
       {7, 7, 7},
       {"first", "second"}},
  };
  for (const ReadCase& c : cases) {
    // Adds the row's name to any failure below. A failed ASSERT still ends the whole test, so
    // later rows are then not run.
    SCOPED_TRACE(c.name);
    FilterRun run;
    Read(Bytes(c.text), run);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(run.bitmap.Width(), c.width);
    EXPECT_EQ(run.bitmap.Height(), c.height);
    EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), c.rgb, c.width), "");
    EXPECT_EQ(run.params.PXMComments, c.comments);
  }
}

TEST(PNMRead, RefusedWithReason) {
  // The overlong width has the value 1 and is refused for its length alone. The cut rows name the
  // first incomplete row: 4 x 2 grey needs 8 bytes, and 5 fill row 0 and begin row 1. A maximum of
  // 300 needs two bytes a sample, so one P6 pixel takes 6 bytes and 3 are too few.
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"maximum 0", "P5 1 1 0\n\x01", "maximum sample value"},
      {"maximum above 65535", "P5 1 1 70000\n\x01", "maximum sample value"},
      {"maximum not a number", "P5 1 1 x\n\x01", "maximum sample value"},
      {"width 0", "P5 0 1 255\n", "no usable size"},
      {"overlong width token", "P5 " + std::string(80, '0') + "1 1 255\n\x01", "no usable size"},
      {"unknown magic", "P7 1 1 255\n\x01", "magic is \"P7\""},
      {"not PNM", "GIF89a", "magic"},
      {"P5 rows cut short", "P5 4 2 255\n\x01\x02\x03\x04\x05", "ends in row 1"},
      {"P6 two-byte rows cut short", "P6 1 1 300\n\x01\x02\x03", "ends in row 0"},
      {"P2 samples cut short", "P2 2 2 255 1 2 3", "ends in row 1"},
      {"P1 digits cut short", "P1 3 1 0 1", "ends in row 0"},
      {"P4 rows cut short", "P4 16 2 \x01\x02\x03", "ends in row 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    Read(Bytes(c.text), run);
    EXPECT_TRUE(run.abort);
    EXPECT_THAT(run.reason, HasSubstr(c.reason));
  }
}

// 100000 * 100000 is ten thousand million, more than 32 bits can hold, so the product must be
// formed in a wider type to be refused. No pixels follow the header, and the reason must still be
// the size rather than the missing data.
TEST(PNMRead, OverPixelLimitRefusedBeforeAllocation) {
  FilterRun run;
  Read(Bytes("P6 100000 100000 255\n"), run);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("too large"));
  EXPECT_TRUE(run.bitmap.IsEmpty());
}

TEST(PNMRead, ParamsOnlyLeavesPixels) {
  FilterRun run;
  // The text ends with the header, 63 bytes short of a full picture. The call succeeds only
  // because the pixels are not read.
  Read(Bytes("P6\n# hello\n7 3 255\n"), run, true);
  EXPECT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.Width, 7);
  EXPECT_EQ(run.params.Height, 3);
  EXPECT_EQ(run.params.PXMComments, std::vector<std::string>{"hello"});
  EXPECT_TRUE(run.bitmap.IsEmpty());
}

// A comment comes back as a single token with its # sign. Overlong tokens and comments are read to
// their end but kept only up to a limit, so what follows them is still found.
TEST(PNMTokens, BoundedAndSeparated) {
  const std::string text = "P6 #c1\n" + std::string(100, '7') + " 12\t#" + std::string(5000, 'z') + "\n";
  TFixedMemoryStream s(text.data(), int64_t(text.size()));
  endo::image::PxmTokenReader r(s);
  EXPECT_EQ(r.Next(), "P6");
  EXPECT_EQ(r.Next(), "#c1");
  const std::string cut = r.Next();
  // One character beyond the limit is kept, which lets PxmNumber tell a cut token from one of full
  // length and answer -1. The rest of the hundred digits is dropped, as the next token is already
  // 12.
  EXPECT_EQ(cut.size(), endo::image::PxmTokenReader::kMaxToken + 1);
  EXPECT_EQ(endo::image::PxmNumber(cut), -1);
  EXPECT_EQ(endo::image::PxmNumber(r.Next()), 12);
  EXPECT_EQ(r.Next().size(), endo::image::PxmTokenReader::kMaxComment);
  // An empty token marks the end of the data.
  EXPECT_EQ(r.Next(), "");
}

// ---- writing

TEST(PNMWrite, HeadersAsSpecified) {
  // The parameters choose the kind of file, not the bitmap's format: a grey bitmap with three
  // samples becomes P6, and a 24-bit one at 1 bit becomes P4. A depth without a kind of its own,
  // such as 4 bits, ends as P6 even when one sample is asked for.
  struct {
    const char* name;
    int bits, samples;
    TIEPixelFormat format;
    std::vector<std::string> comments;
    std::string header;
  } cases[] = {
      {"grey", 8, 1, ie24RGB, {}, "P5 10 2 255\n"},
      {"colour with a comment", 8, 3, ie24RGB, {"made here"}, "P6 \n# made here\n10 2 255\n"},
      {"bilevel", 1, 1, ie1g, {}, "P4 10 2\n"},
      {"24-bit image at 1 bit", 1, 1, ie24RGB, {}, "P4 10 2\n"},
      {"other depth from a 24-bit copy", 4, 1, ie24RGB, {}, "P6 10 2 255\n"},
      {"8-bit grey bitmap", 8, 3, ie8g, {}, "P6 10 2 255\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    FillFewColours(run.bitmap, 10, 2, 5);
    if (c.format != ie24RGB) run.bitmap.ConvertTo(c.format);
    run.params.BitsPerSample = c.bits;
    run.params.SamplesPerPixel = c.samples;
    run.params.PXMComments = c.comments;
    const std::vector<uint8_t> out = Write(run.bitmap, run.params, run);
    ASSERT_FALSE(run.abort) << run.reason;
    // Must stop a result that is too short, since the next line takes as many bytes as the header
    // has.
    ASSERT_GE(out.size(), c.header.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + long(c.header.size())), c.header);
    EXPECT_EQ(run.reports.back(), 100);
  }
}

TEST(PNMWrite, ReadBackByNetpbmAndPillow) {
  if (!HaveTool("pamfile") || PillowPython().empty()) GTEST_SKIP() << "tools missing";
  struct {
    const char* name;
    int bits, samples;
    // Text as pamfile prints it, including the two spaces before maxval.
    const char* pamfile;
  } cases[] = {{"P4", 1, 1, "PBM raw, 23 by 11"},
               {"P5", 8, 1, "PGM raw, 23 by 11  maxval 255"},
               {"P6", 8, 3, "PPM raw, 23 by 11  maxval 255"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FilterRun run;
    FillPattern(run.bitmap, 23, 11);
    run.params.BitsPerSample = c.bits;
    run.params.SamplesPerPixel = c.samples;
    run.params.PXMComments = {"one", "two"};
    WriteFileBytes(dir.File("w.pnm"), Write(run.bitmap, run.params, run));
    ASSERT_FALSE(run.abort) << run.reason;
    ASSERT_TRUE(RunShell("pamfile %in > %out", dir.File("w.pnm"), dir.File("info.txt")));
    const std::vector<uint8_t> info = ReadFileBytes(dir.File("info.txt"));
    EXPECT_THAT(std::string(info.begin(), info.end()), HasSubstr(c.pamfile));
    // Pillow's decode of the written file is the reference for reading it back here, which also
    // covers P4 and P5, where the source's colours are gone.
    const RGBImage pil = PillowDecode(dir, dir.File("w.pnm"));
    FilterRun back;
    Read(ReadFileBytes(dir.File("w.pnm")), back);
    ASSERT_FALSE(back.abort) << back.reason;
    EXPECT_EQ(back.params.PXMComments, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), pil.rgb, 23), "");
    // Only the colour file keeps every sample, so only there can the result be compared with the
    // source picture.
    if (c.samples == 3) {
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 23), "");
    }
  }
}

TEST(PNMWrite, ShortWriteSetsAbortFlag) {
  FilterRun run;
  FillPattern(run.bitmap, 40, 40);
  run.params.BitsPerSample = 8;
  run.params.SamplesPerPixel = 3;
  // Accepts 100 bytes, while the pixels alone need 40 * 40 * 3 = 4800. The helper Write cannot be
  // used, as it writes to a stream of its own.
  ShortStream out(100);
  TFilterProgress progress = run.Progress();
  IEWritePXMStream(out, run.bitmap, run.params, progress);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("fewer bytes"));
}

// Every cut and many damaged forms of written files end with a picture or
// with the abort flag and a reason.
TEST(PNMRead, MutatedFilesEndCleanly) {
  // The lower limit keeps damaged headers with huge sizes from costing memory and time. It is
  // global and is put back after the loops, so nothing in between may leave the test early.
  IEMaxPixels = int64_t(1) << 22;
  // Stands for three files: 1 gives one sample of 1 bit, 8 one sample of 8 bits, and 3 three
  // samples of 8 bits. A width of 13 leaves three unused bits at the end of each bilevel row.
  for (int kind : {1, 8, 3}) {
    FilterRun w;
    FillPattern(w.bitmap, 13, 5);
    w.params.BitsPerSample = kind == 1 ? 1 : 8;
    w.params.SamplesPerPixel = kind == 3 ? 3 : 1;
    // Puts a comment into the header, so that the damage also reaches the reading of comments.
    w.params.PXMComments = {"c"};
    for (const std::vector<uint8_t>& input : MutationCorpus(Write(w.bitmap, w.params, w))) {
      FilterRun run;
      Read(input, run);
      if (run.abort) {
        EXPECT_FALSE(run.reason.empty());
      }
    }
  }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
