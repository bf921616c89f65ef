// The JPEG filter against libjpeg's own decode of files made by other
// encoders, and its failure paths.
#include "image/formats/jpeg_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "image/core/ie_bitmap.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"

using namespace endo::test;

namespace {

// Holds the outcome of one read. Nothing resets abort or reports, so a new read needs a new
// ReadRun. Values set in params beforehand act as requests, such as the scale and the size to fit.
struct ReadRun {
  std::atomic<bool> abort{false};
  std::vector<int> reports;
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
};

// Connects a ReadRun to the filter: the progress object points at run.abort, and its handler
// appends each reported percentage to run.reports. No AbortReason is set, so a test that needs the
// reason text builds its own progress object.
void ReadBytes(const std::vector<uint8_t>& bytes, ReadRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TFilterProgress progress;
  progress.AbortFlag = &run.abort;
  progress.OnProgress = [&run](void*, int per) { run.reports.push_back(per); };
  IEReadJPEGStream(stream, nullptr, run.bitmap, run.params, progress, paramsOnly, false);
}

// Returns whatever was written, even after an abort. A caller that passes no abortOut learns of a
// failure only from the bytes, for instance when they are empty.
std::vector<uint8_t> WriteBitmap(TIEBitmap& bitmap, TIOParamsVals& params, bool* abortOut = nullptr) {
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWriteJPEGStream(out, bitmap, params, progress);
  if (abortOut != nullptr) *abortOut = abort;
  return out.Bytes();
}

// ---- files made by other encoders

struct EncoderCase {
  const char* name;
  const char* tool;     // program that must exist
  const char* command;  // %IN% / %OUT% replaced
  int width, height;
  int samplesPerPixel;
  // Numbered as in params.JPEGColorSpace: 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 YCCK.
  int colorSpace;  // -1: CMYK or YCCK, as the encoder chooses
  bool progressive;
};

class JpegFromEncoders : public ::testing::TestWithParam<EncoderCase> {};

// Another encoder makes the file, then the filter and a direct libjpeg decode both read it. The
// pixels must be identical, since any difference would come from the filter's own handling.
TEST_P(JpegFromEncoders, DecodesLikeLibjpeg) {
  const EncoderCase& c = GetParam();
  // A missing encoder fails the test here instead of skipping it, unlike in the JPEG 2000 tests.
  ASSERT_TRUE(HaveTool(c.tool)) << c.tool << " is missing: scripts/packages.sh installs it";
  TempDir dir;
  const std::string ppm = dir.File("in.ppm"), jpg = dir.File("out.jpg");
  WritePatternPPM(ppm, c.width, c.height);
  std::string cmd = c.command;
  // The command must contain both placeholders: find would otherwise return npos and replace would
  // throw.
  cmd.replace(cmd.find("%IN%"), 4, ppm);
  cmd.replace(cmd.find("%OUT%"), 5, jpg);
  ASSERT_TRUE(RunCommand(cmd)) << cmd;
  const std::vector<uint8_t> bytes = ReadFileBytes(jpg);
  const ReferenceImage ref = ReferenceDecode(bytes);

  ReadRun run;
  ReadBytes(bytes, run);
  ASSERT_FALSE(run.abort);
  // Grey and CMYK files must also arrive as 24-bit RGB. The number of components in the file is
  // reported through SamplesPerPixel instead.
  ASSERT_EQ(run.bitmap.PixelFormat(), ie24RGB);
  ASSERT_EQ(run.bitmap.Width(), c.width);
  ASSERT_EQ(run.bitmap.Height(), c.height);
  EXPECT_EQ(run.params.SamplesPerPixel, c.samplesPerPixel);
  if (c.colorSpace < 0) {
    EXPECT_TRUE(run.params.JPEGColorSpace == 3 || run.params.JPEGColorSpace == 4);
  } else
    EXPECT_EQ(run.params.JPEGColorSpace, c.colorSpace);
  EXPECT_EQ(run.params.JPEGProgressive, c.progressive);
  EXPECT_EQ(run.params.BitsPerSample, 8);
  if (ref.components == 4) {
    // CMYK: the filter converts the stored values with the library's rule.
    for (int y = 0; y < ref.height; ++y) {
      // The expected row is built from libjpeg's four bytes per pixel with the same conversion
      // function that the library offers, three bytes per pixel out, so an exact comparison is
      // possible here too.
      std::vector<uint8_t> expect(static_cast<size_t>(ref.width) * 3);
      IEDefConvertColor(ref.pixels.data() + static_cast<size_t>(y) * ref.width * 4, 1, expect.data(), 0, ref.width);
      ASSERT_EQ(0, std::memcmp(run.bitmap.GetScanline(y), expect.data(), expect.size())) << "row " << y;
    }
  } else {
    EXPECT_EQ(MaxDifference(run.bitmap, ref), 0);
  }
  // Checked with ASSERT because back() on an empty vector is undefined.
  ASSERT_FALSE(run.reports.empty());
  EXPECT_EQ(run.reports.back(), 100);
}

// The 13 x 7 case with 2x2 sampling is smaller than one block of 16 x 16 pixels, so the padding
// that the encoder adds must not show in the picture. The names become test name suffixes and may
// hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegFromEncoders,
    ::testing::Values(EncoderCase{"baseline", "cjpeg", "cjpeg -quality 85 -outfile %OUT% %IN%", 48, 32, 3, 2, false},
                      EncoderCase{"progressive", "cjpeg", "cjpeg -progressive -outfile %OUT% %IN%", 40, 24, 3, 2, true},
                      EncoderCase{"greyscale", "cjpeg", "cjpeg -grayscale -outfile %OUT% %IN%", 33, 17, 1, 1, false},
                      EncoderCase{"restart_markers", "cjpeg", "cjpeg -restart 1 -outfile %OUT% %IN%", 64, 40, 3, 2,
                                  false},
                      EncoderCase{"odd_size", "cjpeg", "cjpeg -sample 2x2 -outfile %OUT% %IN%", 13, 7, 3, 2, false},
                      EncoderCase{"stored_rgb", "cjpeg", "cjpeg -rgb -outfile %OUT% %IN%", 21, 11, 3, 0, false},
                      EncoderCase{"cmyk", "convert", "convert %IN% -colorspace CMYK %OUT%", 24, 16, 4, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- scaling

TEST(JpegFilter, ScaleChoosesTheLibraryDenominator) {
  TIEBitmap source;
  FillPattern(source, 800, 600);
  TIOParamsVals writeParams(nullptr);
  const std::vector<uint8_t> bytes = WriteBitmap(source, writeParams);

  // Scales 1 to 4 stand for the denominators 1, 2, 4 and 8. Scale 0 picks the largest denominator
  // that leaves both sides at least as big as the size to fit: for 100 x 100 that is 4, giving 200
  // x 150. A width of 900 is more than the source has, so the picture stays at full size.
  const struct {
    uint8_t scale;
    int fitW, fitH;
    int denom;
  } cases[] = {
      {1, 0, 0, 1},     {2, 0, 0, 2}, {3, 0, 0, 4}, {4, 0, 0, 8}, {0, 100, 100, 4},  // 800/8 = 100 but 600/8 = 75 < 100
      {0, 0, 0, 1},                                                                  // no size to fit: full size
      {0, 900, 100, 1},                                                              // nothing fits: full size
  };
  for (const auto& c : cases) {
    ReadRun run;
    run.params.JPEGScale = c.scale;
    // Width and Height work in both directions: before the read they give the size to fit,
    // afterwards they hold the size of the decoded picture. The unscaled size is kept in
    // JPEGOriginalWidth and JPEGOriginalHeight.
    run.params.Width = c.fitW;
    run.params.Height = c.fitH;
    ReadBytes(bytes, run);
    SCOPED_TRACE(testing::Message() << "scale " << int(c.scale) << " fit " << c.fitW << "x" << c.fitH);
    ASSERT_FALSE(run.abort);
    EXPECT_EQ(run.params.JPEGScaleUsed, c.denom);
    EXPECT_EQ(run.params.JPEGOriginalWidth, 800);
    EXPECT_EQ(run.params.JPEGOriginalHeight, 600);
    // The reference is decoded with the same denominator, so the scaled pixels can be compared
    // exactly.
    const ReferenceImage ref = ReferenceDecode(bytes, c.denom);
    EXPECT_EQ(run.bitmap.Width(), ref.width);
    EXPECT_EQ(run.params.Width, ref.width);
    EXPECT_EQ(run.params.Height, ref.height);
    EXPECT_EQ(MaxDifference(run.bitmap, ref), 0);
  }
}

TEST(JpegFilter, DctMethodsMatchTheLibrary) {
  TIEBitmap source;
  FillPattern(source, 64, 48);
  TIOParamsVals writeParams(nullptr);
  const std::vector<uint8_t> bytes = WriteBitmap(source, writeParams);
  // The position in this array is the value of JPEGDCTMethod, so the order must stay as it is. The
  // methods round differently, and an exact match shows that the chosen one was really used.
  const J_DCT_METHOD methods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  for (int m = 0; m < 3; ++m) {
    ReadRun run;
    run.params.JPEGDCTMethod = static_cast<uint8_t>(m);
    ReadBytes(bytes, run);
    ASSERT_FALSE(run.abort);
    EXPECT_EQ(MaxDifference(run.bitmap, ReferenceDecode(bytes, 1, methods[m])), 0) << "method " << m;
  }
}

// ---- header values

TEST(JpegFilter, ResolutionFromTheJfifDensity) {
  // Unit 1 is dots per inch and is taken as it stands. Unit 2 is dots per centimetre: 118 × 2.54 =
  // 299.72, which is cut to 299, not rounded to 300. Unit 0 gives only an aspect ratio, and its
  // value passes through unchanged.
  const struct { int unit, density, expected; } cases[] = {{1, 72, 72}, {2, 118, 299}, {0, 1, 1}};
  for (const auto& c : cases) {
    DirectJpegOptions o;
    o.densityUnit = c.unit;
    o.xDensity = o.yDensity = c.density;
    ReadRun run;
    ReadBytes(DirectEncode(o), run);
    EXPECT_EQ(run.params.DPIX, c.expected) << "unit " << c.unit;
    EXPECT_EQ(run.params.DPIY, c.expected);
    // The EXIF resolution follows the density although the file has no Exif data.
    EXPECT_EQ(run.params.EXIFXResolution, c.expected);
  }
}

TEST(JpegFilter, ParamsOnlyFillsTheHeaderWithoutPixels) {
  DirectJpegOptions o;
  o.width = 40;
  o.height = 30;
  // Markers belong to the header, so a parameters-only read must collect them as well.
  o.markers = {{JPEG_COM, {'h', 'i'}}};
  ReadRun run;
  ReadBytes(DirectEncode(o), run, true);
  EXPECT_FALSE(run.abort);
  EXPECT_EQ(run.params.Width, 40);
  EXPECT_EQ(run.params.Height, 30);
  EXPECT_EQ(run.params.JPEGOriginalWidth, 40);
  EXPECT_TRUE(run.bitmap.IsEmpty());
  // The count is 1 although an encoder normally adds a JFIF header: that leading APP0 is not kept
  // in the list.
  ASSERT_EQ(run.params.JPEGMarkers->GetCount(), 1);
  EXPECT_EQ(run.params.JPEGMarkers->GetMarkerType(0), JPEG_COM);
}

TEST(JpegFilter, MarkersAreKeptWithoutTheLeadingJfifHeader) {
  DirectJpegOptions o;
  // The second APP0 in the middle must survive, so the JFIF header cannot be dropped by its marker
  // type alone. The Exif entry and the three bytes 1, 2, 3 show that contents are kept as raw
  // bytes, zeros included.
  o.markers = {{JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0, 0}},
               {JPEG_COM, {'n', 'o', 't', 'e'}},
               {JPEG_APP0, {'s', 'e', 'c', 'o', 'n', 'd'}},
               {JPEG_APP0 + 13, {1, 2, 3}}};
  ReadRun run;
  ReadBytes(DirectEncode(o), run);
  const TIEMarkerList& m = *run.params.JPEGMarkers;
  // The list must keep the order of the file. The count is an ASSERT because the loop indexes four
  // entries, and the length is one because memcmp relies on it.
  ASSERT_EQ(m.GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.GetMarkerType(i), o.markers[i].first);
    ASSERT_EQ(m.GetMarkerLength(i), static_cast<int>(o.markers[i].second.size()));
    EXPECT_EQ(0, std::memcmp(m.GetMarkerData(i), o.markers[i].second.data(), o.markers[i].second.size()));
  }
}

// ---- failures

TEST(JpegFilter, LeadingJunkUpToNinetyNineBytes) {
  const std::vector<uint8_t> jpeg = DirectEncode(DirectJpegOptions{});
  // 99 and 100 sit on either side of the limit. The filler 0x55 cannot be mistaken for the FF that
  // begins a marker.
  for (int junk : {0, 10, 99, 100, 150}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(junk), 0x55);
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    ReadRun run;
    ReadBytes(bytes, run);
    EXPECT_EQ(run.abort, junk >= 100) << junk << " bytes of junk";
    if (junk < 100) {
      EXPECT_EQ(run.bitmap.Width(), 16);
    }
  }
}

TEST(JpegFilter, DamagedDataEndsWithTheAbortFlag) {
  TIEBitmap source;
  FillPattern(source, 96, 64);
  TIOParamsVals wp(nullptr);
  const std::vector<uint8_t> good = WriteBitmap(source, wp);
  // Start of the entropy-coded data: after the SOS segment.
  size_t sos = 0;
  // The offset of the first FF DA divides the file into header and image data. Half of that offset
  // falls inside the header, and the midpoint between it and the end falls inside the data, which
  // gives the two cut cases below.
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  // Zero means that no scan was found. It cannot be a real position, as a JPEG file begins with FF
  // D8.
  ASSERT_GT(sos, 0u);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"soi only", {0xFF, 0xD8, 0xFF}});
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + sos / 2)});
  cases.push_back({"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + (sos + good.size()) / 2)});
  std::vector<uint8_t> badSof = good;
  // In the baseline frame header FF C0 the two marker bytes are followed by two of length and one
  // of precision, so the height is at +5 and the width at +7, two bytes each.
  for (size_t i = 0; i + 8 < badSof.size(); ++i)
    if (badSof[i] == 0xFF && badSof[i + 1] == 0xC0) {
      badSof[i + 5] = badSof[i + 6] = 0;  // height 0
      badSof[i + 7] = badSof[i + 8] = 0;  // width 0
      break;
    }
  cases.push_back({"zero size", badSof});
  std::vector<uint8_t> badTable = good;
  for (size_t i = 0; i + 4 < badTable.size(); ++i)
    if (badTable[i] == 0xFF && badTable[i + 1] == 0xC4) {
      // Only the high byte of the length is replaced, which already makes it at least 0xFF00 =
      // 65280 bytes, more than the file has left.
      badTable[i + 2] = 0xFF;  // Huffman table length far beyond the data
      break;
    }
  cases.push_back({"huffman table length", badTable});

  for (const auto& [name, bytes] : cases) {
    ReadRun run;
    ReadBytes(bytes, run);
    EXPECT_TRUE(run.abort) << name;
  }
}

TEST(JpegFilter, TruncatedDataKeepsTheRowsDecoded) {
  TIEBitmap source;
  FillPattern(source, 64, 256);
  TIOParamsVals wp(nullptr);
  const std::vector<uint8_t> whole = WriteBitmap(source, wp);
  const ReferenceImage ref = ReferenceDecode(whole);
  // Half the file of a tall picture holds the header and a good number of rows, so the decoder
  // delivers some of them before the data runs out.
  std::vector<uint8_t> bytes(whole.begin(), whole.begin() + whole.size() / 2);
  ReadRun run;
  ReadBytes(bytes, run);
  EXPECT_TRUE(run.abort);
  // The bitmap keeps the full announced height after the abort. The last report below 100 shows
  // that the read stopped on the way and did not count the missing rows as done.
  ASSERT_EQ(run.bitmap.Height(), 256);
  ASSERT_FALSE(run.reports.empty());
  EXPECT_LT(run.reports.back(), 100);
  // The first rows are there, as the whole file decodes them.
  EXPECT_EQ(0, std::memcmp(run.bitmap.GetScanline(0), ref.pixels.data(), 64 * 3));
}

// A file cut anywhere in its image data is refused, whatever its entropy
// coding and scan structure, and the same file without only its closing
// marker reads. Huffman-coded data tells exactly where it runs short. An
// arithmetic decoder fills a short scan with zeros, so a cut in the last
// bytes whose missing symbols decode from those zeros cannot be told from a
// complete scan: at most one cut in a hundred may pass there. Files made by
// cjpeg from the test pattern; every cut from the first scan to the end.
TEST(JpegFilter, EveryCutOfTheImageDataIsRefused) {
  // Restart markers and progressive scans give a decoder more places at which a cut file could
  // look finished, so each is tried with both Huffman and arithmetic coding.
  const struct {
    const char* name;
    const char* options;
    bool arithmetic;
  } codings[] = {
      {"baseline", "", false},
      {"progressive", "-progressive", false},
      {"restart markers", "-restart 1", false},
      {"arithmetic", "-arithmetic", true},
      {"arithmetic progressive", "-arithmetic -progressive", true},
      {"arithmetic restart markers", "-arithmetic -restart 1", true},
  };
  ASSERT_TRUE(HaveTool("cjpeg")) << "cjpeg is missing: scripts/packages.sh installs it";
  TempDir dir;
  const std::string ppm = dir.File("in.ppm");
  WritePatternPPM(ppm, 64, 48);
  for (const auto& coding : codings) {
    const std::string jpg = dir.File("out.jpg");
    ASSERT_TRUE(RunCommand(std::string("cjpeg ") + coding.options + " -outfile " + jpg + " " + ppm)) << coding.name;
    const std::vector<uint8_t> whole = ReadFileBytes(jpg);
    // The loop below leaves out the last two bytes, which is right only when they are the closing
    // marker FF D9.
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole.back(), 0xD9);
    size_t firstScan = 0;
    // The loop ends at the first match because firstScan is then no longer 0; a progressive file
    // has further scans after it.
    for (size_t i = 0; i + 1 < whole.size() && firstScan == 0; ++i)
      if (whole[i] == 0xFF && whole[i + 1] == 0xDA) firstScan = i;
    ASSERT_GT(firstScan, 0u) << coding.name;

    ReadRun complete;
    // Fixes the upper end of the range of cuts: without its closing marker the file must still
    // read in full, so a refusal of a shorter cut is due to missing image data.
    ReadBytes(std::vector<uint8_t>(whole.begin(), whole.end() - 2), complete);
    EXPECT_FALSE(complete.abort) << coding.name;
    EXPECT_EQ(MaxDifference(complete.bitmap, ReferenceDecode(whole)), 0) << coding.name;

    int cuts = 0, accepted = 0;
    std::string acceptedAt;
    // The longest cut tried lacks the closing marker and one byte of data. The loop header also
    // counts the cuts, since the tolerance below depends on their number.
    for (size_t cut = firstScan; cut < whole.size() - 2; ++cut, ++cuts) {
      ReadRun run;
      ReadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)), run);
      if (!run.abort) {
        ++accepted;
        // Records how many bytes are missing, counted from the end of the whole file with its
        // closing marker, so the smallest number that can appear is 3.
        acceptedAt += " " + std::to_string(whole.size() - cut);
      }
    }
    // Integer division: an arithmetic-coded file with 250 cuts may have 2 accepted, one with fewer
    // than 100 none.
    EXPECT_LE(accepted, coding.arithmetic ? cuts / 100 : 0)
        << coding.name << ": " << accepted << " of " << cuts << " cuts read as complete, short by" << acceptedAt;

    // The header of a cut file is whole: a parameters-only read succeeds.
    ReadRun header;
    // Cuts half way between the first scan and the end, a length at which a full read is refused
    // but the header is complete.
    ReadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>((firstScan + whole.size()) / 2)),
              header, true);
    EXPECT_FALSE(header.abort) << coding.name;
    EXPECT_EQ(header.params.Width, 64) << coding.name;
    EXPECT_EQ(header.params.Height, 48) << coding.name;
    EXPECT_EQ(header.params.JPEGProgressive, std::string(coding.options).find("progressive") != std::string::npos)
        << coding.name;
  }
}

// A JPEG of the pattern whose frame header announces another size.
std::vector<uint8_t> AnnouncingSize(bool progressive, int width, int height) {
  // The image data belongs to a 32 x 16 picture whatever size is announced. Announcing 32 x 16
  // therefore gives a consistent file, which the limit test uses for its accepted case.
  TIEBitmap source;
  FillPattern(source, 32, 16);
  TIOParamsVals wp(nullptr);
  wp.JPEGProgressive = progressive;
  return WithAnnouncedSize(WriteBitmap(source, wp), width, height);
}

class JpegPixelLimit : public ::testing::Test {
 protected:
  // IEMaxPixels is global. Resetting it in TearDown works even when an ASSERT has left the test
  // early, so a lowered limit cannot reach other tests.
  void TearDown() override { IEMaxPixels = kIEDefaultMaxPixels; }
};

// A header announcing more pixels than the limit is refused before anything
// is allocated: the bitmap keeps what it held, the reason names the size.
TEST_F(JpegPixelLimit, HugeHeadersAreRefusedBeforeAllocating) {
  // The sizes come to 400 and 270 million pixels, both above the default limit. The last case goes
  // over its limit by a single pixel: 32 × 16 = 512 against 511.
  const struct {
    const char* name;
    bool progressive;
    int width, height;
    int64_t limit;
    const char* reason;
  } cases[] = {
      {"baseline", false, 20000, 20000, kIEDefaultMaxPixels, "20000 x 20000 pixels"},
      {"progressive", true, 20000, 20000, kIEDefaultMaxPixels, "20000 x 20000 pixels"},
      {"wide", false, 30000, 9000, kIEDefaultMaxPixels, "30000 x 9000 pixels"},
      {"lowered limit", false, 32, 16, 511, "32 x 16 pixels, more than the limit of 511 pixels"},
  };
  for (const auto& c : cases) {
    IEMaxPixels = c.limit;
    ReadRun run;
    // A small grey bitmap serves as a witness: if the filter allocated before checking the limit,
    // the width of 5 and the format would be gone.
    run.bitmap.Allocate(5, 3, ie8g);
    std::string reason;
    const std::vector<uint8_t> bytes = AnnouncingSize(c.progressive, c.width, c.height);
    TFixedMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Built here instead of through ReadBytes because the test needs the reason text.
    TFilterProgress progress;
    progress.AbortFlag = &run.abort;
    progress.AbortReason = &reason;
    IEReadJPEGStream(stream, nullptr, run.bitmap, run.params, progress, false, false);
    EXPECT_TRUE(run.abort) << c.name;
    EXPECT_THAT(reason, ::testing::HasSubstr(c.reason)) << c.name;
    EXPECT_EQ(run.bitmap.Width(), 5) << c.name;
    EXPECT_EQ(run.bitmap.PixelFormat(), ie8g) << c.name;
    // The header itself is read.
    EXPECT_EQ(run.params.JPEGOriginalWidth, c.width) << c.name;
  }
  // At the limit the picture is read.
  IEMaxPixels = 512;
  // 32 × 16 is exactly 512, so the comparison must refuse sizes above the limit and not those
  // equal to it.
  ReadRun fits;
  ReadBytes(AnnouncingSize(false, 32, 16), fits);
  EXPECT_FALSE(fits.abort);
  EXPECT_EQ(fits.bitmap.Width(), 32);
}

// Below the limit, a file whose data ends long before its announced rows
// stops at the end of its data instead of decoding invented rows.
TEST_F(JpegPixelLimit, ShortDataStopsAtItsEnd) {
  for (bool progressive : {false, true}) {
    ReadRun run;
    // The announced 12 million pixels pass the limit, so only the lack of data can stop this read.
    std::vector<uint8_t> bytes = AnnouncingSize(progressive, 4000, 3000);
    bytes.resize(bytes.size() - 2);  // the file ends where its data does
    TFixedMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TFilterProgress progress;
    progress.AbortFlag = &run.abort;
    IEReadJPEGStream(stream, nullptr, run.bitmap, run.params, progress, false, false);
    EXPECT_TRUE(run.abort) << progressive;
    // The 512 pixels in the data are less than one row of blocks at a width of 4000, so progress
    // may not go beyond the 16 pixel rows of the first one. Without the stop it could run on
    // through 3000.
    EXPECT_LE(progress.Counter, 16) << progressive;
  }
}

TEST(JpegFilter, MissingEndOfImageMarkerStillReads) {
  // Complete entropy-coded data whose file ends without FF D9: every row is
  // there, so the read succeeds.
  TIEBitmap source;
  FillPattern(source, 48, 40);
  TIOParamsVals wp(nullptr);
  std::vector<uint8_t> bytes = WriteBitmap(source, wp);
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
  ASSERT_EQ(bytes.back(), 0xD9);
  // The reference is decoded before the resize, since the same vector is then shortened for the
  // filter.
  const ReferenceImage ref = ReferenceDecode(bytes);
  bytes.resize(bytes.size() - 2);
  ReadRun run;
  ReadBytes(bytes, run);
  EXPECT_FALSE(run.abort);
  EXPECT_EQ(MaxDifference(run.bitmap, ref), 0);
  ASSERT_FALSE(run.reports.empty());
  EXPECT_EQ(run.reports.back(), 100);
}

TEST(JpegFilter, UnknownColourSpaceWithTwoComponentsIsRefused) {
  DirectJpegOptions o;
  // libjpeg hands over the components of an unknown colour space unconverted, and two of them have
  // no meaning as RGB. The refusal must come before the bitmap is allocated, as the last check
  // shows.
  o.components = 2;
  o.inSpace = JCS_UNKNOWN;
  o.jpegSpace = JCS_UNKNOWN;
  o.writeJFIF = false;
  ReadRun run;
  ReadBytes(DirectEncode(o), run);
  EXPECT_TRUE(run.abort);
  EXPECT_TRUE(run.bitmap.IsEmpty());
}

TEST(JpegFilter, AbortFromTheProgressHandlerStopsTheRead) {
  TIEBitmap source;
  FillPattern(source, 32, 200);
  TIOParamsVals wp(nullptr);
  const std::vector<uint8_t> bytes = WriteBitmap(source, wp);
  TFixedMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  int calls = 0;
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  // The handler runs once for each row and sets the flag that the filter itself watches. Row 49 of
  // 200 reports 24 and row 50 reports 25, so the flag is set during the 50th call and no further
  // call may follow.
  progress.OnProgress = [&](void*, int per) {
    ++calls;
    if (per >= 25) abort = true;
  };
  TIEBitmap bitmap;
  TIOParamsVals params(nullptr);
  IEReadJPEGStream(stream, nullptr, bitmap, params, progress, false, false);
  EXPECT_TRUE(abort);
  EXPECT_EQ(calls, 50);  // row 50 of 200 reports 25
}

// ---- writer

TEST(JpegFilter, WriterColourSpaces) {
  TIEBitmap source;
  FillPattern(source, 24, 16);
  // The space number goes through the file and back: the writer turns it into a libjpeg colour
  // space, the direct decode confirms that, and the filter's reader must report the same number
  // again.
  const struct {
    uint8_t space;
    J_COLOR_SPACE jpeg;
    int components;
  } cases[] = {{0, JCS_RGB, 3}, {1, JCS_GRAYSCALE, 1}, {2, JCS_YCbCr, 3}, {3, JCS_CMYK, 4}, {4, JCS_YCCK, 4}};
  for (const auto& c : cases) {
    TIOParamsVals params(nullptr);
    params.JPEGColorSpace = c.space;
    params.JPEGQuality = 100;
    const std::vector<uint8_t> bytes = WriteBitmap(source, params);
    const ReferenceImage ref = ReferenceDecode(bytes);
    EXPECT_EQ(ref.jpegColorSpace, c.jpeg) << int(c.space);
    ReadRun run;
    ReadBytes(bytes, run);
    ASSERT_FALSE(run.abort);
    EXPECT_EQ(run.params.JPEGColorSpace, c.space);
    // Grey is left out because its colour is gone for good and cannot match the source.
    if (c.components != 1) {
      // Colour survives the round trip within the codec's loss.
      int worst = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24 * 3; ++x)
          worst = std::max(worst, std::abs(int(run.bitmap.GetScanline(y)[x]) - int(source.GetScanline(y)[x])));
      // The limit is wide because it has to cover the conversion to CMYK and back as well as the
      // loss of the coding. It is meant to catch swapped or inverted channels, not small
      // deviations.
      EXPECT_LT(worst, 48) << int(c.space);
    }
  }
}

TEST(JpegFilter, WriterOptionsReachTheFile) {
  TIEBitmap source;
  FillPattern(source, 40, 30);
  TIOParamsVals params(nullptr);
  params.JPEGProgressive = true;
  params.SetDPIX(150);
  // Zero is no usable density. The two directions are handled separately, so the 150 set for X
  // must not spread to Y.
  params.SetDPIY(0);  // falls back to the default resolution
  const ReferenceImage ref = ReferenceDecode(WriteBitmap(source, params));
  EXPECT_TRUE(ref.progressive);
  // Unit 1 is dots per inch, so the resolution is written without conversion.
  EXPECT_EQ(ref.densityUnit, 1);
  EXPECT_EQ(ref.xDensity, 150);
  EXPECT_EQ(ref.yDensity, IEDefaultDPIY);
  EXPECT_EQ(ref.width, 40);
  EXPECT_EQ(ref.height, 30);
}

TEST(JpegFilter, WriterWritesMarkersBackExceptAdobe) {
  TIEBitmap source;
  FillPattern(source, 8, 8);
  TIOParamsVals params(nullptr);
  params.JPEGMarkers->AddMarker(JPEG_COM, "abc", 3);
  // libjpeg writes the Adobe marker itself when the colour space needs one, and decoders read the
  // colour transform from it. A copy taken from another file could contradict the data.
  params.JPEGMarkers->AddMarker(JPEG_APP0 + 14, "Adobe", 5);
  params.JPEGMarkers->AddMarker(JPEG_APP0 + 13, "xyz", 3);
  const ReferenceImage ref = ReferenceDecode(WriteBitmap(source, params));
  std::vector<int> types;
  for (const auto& m : ref.markers) types.push_back(m.first);
  // The first APP0 is the JFIF header added by libjpeg; the stored markers follow in list order.
  EXPECT_EQ(types, (std::vector<int>{JPEG_APP0, JPEG_COM, JPEG_APP0 + 13}));
}

TEST(JpegFilter, MarkerTooLongForTheFileIsRefusedBeforeWriting) {
  TIEBitmap source;
  FillPattern(source, 8, 8);
  TIOParamsVals params(nullptr);
  // A segment's 16-bit length counts its own two bytes, so at most 65535 - 2 = 65533 bytes of data
  // fit. This marker is one byte too long.
  std::vector<uint8_t> big(65534, 7);
  params.JPEGMarkers->AddMarker(JPEG_COM, big.data(), static_cast<int>(big.size()));
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  // This failure throws and sets the flag, while a short write only sets the flag. The size of 0
  // shows that the markers are checked before the first byte goes out.
  EXPECT_THROW(IEWriteJPEGStream(out, source, params, progress), EIEJpegException);
  EXPECT_TRUE(abort);
  EXPECT_EQ(out.Size(), 0);
}

TEST(JpegFilter, WriterLeavesTheCallersBitmapAlone) {
  // These formats are not 24-bit RGB, so the writer has to convert them, and it must do so without
  // changing the format of the bitmap it was given.
  const TIEPixelFormat formats[] = {ie1g, ie8g, ie8p};
  for (TIEPixelFormat pf : formats) {
    TIEBitmap source;
    source.Allocate(16, 4, pf);
    for (int y = 0; y < 4; ++y) std::memset(source.GetScanline(y), 0xA5, source.RowLen());
    TIOParamsVals params(nullptr);
    // Starts as true so that the check passes only if WriteBitmap really stores a cleared flag.
    bool abort = true;
    const std::vector<uint8_t> bytes = WriteBitmap(source, params, &abort);
    EXPECT_FALSE(abort) << int(pf);
    EXPECT_EQ(source.PixelFormat(), pf);
    EXPECT_EQ(ReferenceDecode(bytes).width, 16);
  }
}

TEST(JpegFilter, EmptyBitmapWritesNothing) {
  TIEBitmap empty;
  TIOParamsVals params(nullptr);
  // Starts as false for the opposite reason: the flag must be raised by the writer.
  bool abort = false;
  EXPECT_TRUE(WriteBitmap(empty, params, &abort).empty());
  EXPECT_TRUE(abort);
}

TEST(JpegFilter, ShortWriteSetsTheAbortFlag) {
  TIEBitmap source;
  FillPattern(source, 64, 64);
  TIOParamsVals params(nullptr);
  uint8_t small[100];
  // A fixed stream that takes nothing: every write is short.
  TFixedMemoryStream out(small, sizeof small);
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  // Called without EXPECT_THROW: the failed write must end in a normal return with the flag set.
  IEWriteJPEGStream(out, source, params, progress);
  EXPECT_TRUE(abort);
}

TEST(JpegFilter, MessageTexts) {
  // Values that libjpeg would fill into a message show as a question mark. Some codes inside the
  // table give an empty text, while codes beyond its end or below zero give "Corrupted", so a bad
  // code cannot index outside the table.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Bogus message code ?"},
      {53, "Not a JPEG file: starts with ?"},
      {120, "Premature end of JPEG file"},
      {123, "Application transferred too many scanlines"},
      {73, ""},
      {74, ""},
      {124, "Corrupted"},
      {100000, "Corrupted"},
      {-1, "Corrupted"},
  };
  for (const auto& c : cases) EXPECT_EQ(IEJpegMessageText(c.code), c.text) << c.code;
}

}  // namespace
