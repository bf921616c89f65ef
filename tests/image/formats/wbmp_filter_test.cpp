// WBMP filter: netpbm's files of every width read as netpbm reads them
// (sizes from 128 on take two bytes), written files read back in netpbm, and
// short or foreign files are refused with their reason.
#include "image/formats/wbmp_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/core/ie_utils.h"
#include "small_format_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Runs the reader over bytes in memory; picture, params, abort flag and reason end up in run. An
// empty vector is allowed and stands for an empty file.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadWBMPStream(stream, run.bitmap, run.params, progress, paramsOnly);
}

// Returns whatever reached the stream, also after a failed write, so callers have to look at
// run.abort before they rely on the bytes.
std::vector<uint8_t> Write(TIEBitmap& bitmap, FilterRun& run) {
  TMemoryStream out;
  TFilterProgress progress = run.Progress();
  IEWriteWBMPStream(out, bitmap, run.params, progress);
  return out.Bytes();
}

// A bilevel pattern: a diagonal band and a frame.
void FillBilevel(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ie1g);
  // Sets the bits of diagonal bands 3 pixels wide, and of the left column and the bottom row. At x
  // = 0, y = 3 the band term is 3 / 3 = 1, odd, yet the bit is set because of the column.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      IESetBit(bitmap.GetScanline(y), x, ((x + y) / 3) % 2 == 0 || x == 0 || y == height - 1);
}

TEST(WBMPRead, FilesOfNetpbmEqualItsDecode) {
  if (!HaveTool("pbmtowbmp") || !HaveTool("pnmdepth")) GTEST_SKIP() << "netpbm missing";
  // A size byte carries 7 bits, so 127 is the last width in one byte and 128 the first in two; 300
  // becomes 0x82 0x2C, 2 * 128 + 44. The height 131 takes two bytes throughout. 9 leaves 7 unused
  // bits at the end of each row.
  for (int width : {9, 127, 128, 300}) {
    SCOPED_TRACE(width);
    TempDir dir;
    WritePatternPPM(dir.File("in.ppm"), width, 131);
    ASSERT_TRUE(
        RunShell("ppmtopgm %in | pamthreshold | pamtopnm | pbmtowbmp > %out", dir.File("in.ppm"), dir.File("f.wbmp")));
    // Both decoders start from the same f.wbmp, so the threshold chosen above can't cause a
    // difference.
    ASSERT_TRUE(RunShell("wbmptopbm %in > %out", dir.File("f.wbmp"), dir.File("f.pbm")));
    const RGBImage ref = NetpbmDecode(dir, dir.File("f.pbm"));
    ASSERT_EQ(ref.width, width);
    FilterRun run;
    Read(ReadFileBytes(dir.File("f.wbmp")), run);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(run.params.Width, width);
    EXPECT_EQ(run.params.Height, 131);
    EXPECT_EQ(run.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, width), "");
  }
}

TEST(WBMPRead, RefusedWithReason) {
  // In 0x81 the top bit says that another byte follows. "size cut short" ends right there, while
  // "endless size" goes on until the reader has to give up. In "rows cut short" 9 x 2 pixels need
  // 2 rows of 2 bytes and only 3 bytes are present.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"type 1", {1, 0, 1, 1, 0xFF}, "type 1"},
      {"extension headers", {0, 0x80, 1, 1, 0xFF}, "header byte 128"},
      {"empty", {}, "header is cut short"},
      {"size cut short", {0, 0, 0x81}, "size is cut short"},
      {"endless size", {0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 1}, "size is cut short"},
      {"no pixels", {0, 0, 0, 3}, "no pixels"},
      {"rows cut short", {0, 0, 9, 2, 0xFF, 0xFF, 0xFF}, "rows are cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort);
    EXPECT_THAT(run.reason, HasSubstr(c.reason));
    EXPECT_TRUE(run.bitmap.IsEmpty());
  }
}

TEST(WBMPRead, OverPixelLimitRefused) {
  FilterRun run;
  // 0xBF, 0xFF, 0x7F carry 63, 127 and 127: 63 * 16384 + 127 * 128 + 127 = 1048575. No rows
  // follow, so the reason "too large" also shows that the limit is tested before the rows are
  // read.
  Read({0, 0, 0xBF, 0xFF, 0x7F, 0xBF, 0xFF, 0x7F}, run);  // 1048575 x 1048575
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("too large"));
}

// The longer side is held to 255 and the other shrinks in proportion: 100 * 255 / 300 = 85. For
// 1000 x 1 that gives 0, which is raised to 1. The byte counts add 2 header bytes, one or two for
// each size, and the rows: 255 pixels take 32 bytes, 85 take 11.
TEST(WBMPWrite, SizesAndLayout) {
  const struct {
    const char* name;
    int width, height;
    int writtenWidth, writtenHeight;
    size_t bytes;
  } cases[] = {
      {"9 x 2: 4 header bytes and 2 rows of 2", 9, 2, 9, 2, 8},
      {"300 x 100 cut to 255 x 85", 300, 100, 255, 85, 2 + 2 + 1 + 85 * 32},
      {"100 x 300 cut to 85 x 255", 100, 300, 85, 255, 2 + 1 + 2 + 255 * 11},
      {"a long line keeps one row", 1000, 1, 255, 1, 2 + 2 + 1 + 32},
      {"128 wide takes two bytes", 128, 1, 128, 1, 2 + 2 + 1 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    FillBilevel(run.bitmap, c.width, c.height);
    const std::vector<uint8_t> out = Write(run.bitmap, run);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(out.size(), c.bytes);
    FilterRun back;
    Read(out, back);
    ASSERT_FALSE(back.abort) << back.reason;
    ASSERT_EQ(back.bitmap.Width(), c.writtenWidth);
    ASSERT_EQ(back.bitmap.Height(), c.writtenHeight);
    // Compares at the same coordinates, so the written picture has to be the top left part of the
    // source, not a scaled copy.
    for (int y = 0; y < c.writtenHeight; ++y)
      for (int x = 0; x < c.writtenWidth; ++x)
        ASSERT_EQ(back.bitmap.GetPixelRGB(x, y), run.bitmap.GetPixelRGB(x, y)) << x << "," << y;
  }
}

TEST(WBMPWrite, ReadBackByNetpbmFromColour) {
  if (!HaveTool("wbmptopbm")) GTEST_SKIP() << "netpbm missing";
  TempDir dir;
  FilterRun run;
  FillFewColours(run.bitmap, 140, 20, 2);
  WriteFileBytes(dir.File("w.wbmp"), Write(run.bitmap, run));
  ASSERT_FALSE(run.abort) << run.reason;
  ASSERT_TRUE(RunShell("wbmptopbm %in > %out", dir.File("w.wbmp"), dir.File("w.pbm")));
  const RGBImage ref = NetpbmDecode(dir, dir.File("w.pbm"));
  ASSERT_EQ(ref.width, 140);
  FilterRun back;
  Read(ReadFileBytes(dir.File("w.wbmp")), back);
  // Compares the two decoders of the written file; how the colours became black or white is not
  // judged here.
  EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), ref.rgb, 140), "");
  EXPECT_EQ(run.bitmap.PixelFormat(), ie24RGB);  // the caller's image is not converted
}

TEST(WBMPWrite, ShortWriteSetsAbortFlag) {
  FilterRun run;
  FillBilevel(run.bitmap, 64, 64);
  // The whole file would take 4 header bytes and 64 rows of 8, 516 in all, so the stream gives out
  // early in the rows.
  ShortStream out(20);
  TFilterProgress progress = run.Progress();
  IEWriteWBMPStream(out, run.bitmap, run.params, progress);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("fewer bytes"));
}

// Every cut and many damaged forms of a written file end with a picture or
// with the abort flag and a reason.
TEST(WBMPRead, MutatedFilesEndCleanly) {
  // The limit is global. Lowered to 4194304 pixels, it keeps damaged size bytes from asking for
  // huge pictures. It has to be restored at the end for the tests that follow, so the loop uses
  // EXPECT, which doesn't leave the function as ASSERT would.
  IEMaxPixels = int64_t(1) << 22;
  FilterRun w;
  FillBilevel(w.bitmap, 140, 6);
  for (const std::vector<uint8_t>& input : MutationCorpus(Write(w.bitmap, w))) {
    FilterRun run;
    Read(input, run);
    if (run.abort) {
      EXPECT_FALSE(run.reason.empty());
    }
  }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
