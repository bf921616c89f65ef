// JPEG 2000 filter: code streams and JP2 files of the OpenJPEG tools
// (lossless and at several rates, both progressions, 12- and 16-bit grey,
// subsampled YCbCr, signed samples) decode as opj_decompress decodes them
// (exactly when lossless); written files read back in opj_decompress and
// show their options in opj_dump; damaged or hostile files are refused.
#include "image/formats/j2000_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "image/core/ie_utils.h"
#include "image/formats/format_detectors.h"
#include "image/formats/pnm_filter.h"
#include "small_format_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Decodes a whole file held in memory and leaves the picture, the parameters, the abort flag and
// the reason in run. A refusal shows up in run.abort instead of a return value, so callers check
// that flag before they look at pixels.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadJ2000Stream(stream, run.bitmap, run.params, paramsOnly, progress);
}

// Takes its options from run.params and hands that same object to the writer, which may change it:
// the bilevel case below finds BitsPerSample and J2000ColorSpace altered afterwards. A format of 0
// makes a JP2 file, 1 a bare code stream.
std::vector<uint8_t> Write(TIEBitmap& bitmap, FilterRun& run, int format) {
  TMemoryStream out;
  TFilterProgress progress = run.Progress();
  IEWriteJ2000Stream(out, bitmap, run.params, format, progress);
  return out.Bytes();
}

bool HaveOpenJPEGTools() { return HaveTool("opj_compress") && HaveTool("opj_decompress") && HaveTool("opj_dump"); }

// A binary PNM of any maximum as 8-bit red, green, blue: each sample shifted
// right by its bits beyond 8 (the filter keeps the top 8 bits).
RGBImage ParsePNMTop8(const std::vector<uint8_t>& f) {
  RGBImage out;
  TFixedMemoryStream s(f.data(), int64_t(f.size()));
  endo::image::PxmTokenReader tokens(s);
  std::string fields[4];
  // i advances only when a token is accepted, so a token starting with # is passed over without
  // using up a field. The four fields are the magic, the width, the height and the maximum; a file
  // that ends before the fourth gives an empty image.
  for (int i = 0; i < 4;) {
    const std::string t = tokens.Next();
    if (t.empty()) return out;
    if (t[0] != '#') fields[i++] = t;
  }
  const bool colour = fields[0] == "P6";
  out.width = std::stoi(fields[1]);
  out.height = std::stoi(fields[2]);
  const int maximum = std::stoi(fields[3]);
  // Becomes the smallest number of bits that can hold the maximum: 255 gives 8, 4095 gives 12,
  // 65535 gives 16 and 1 gives 1.
  int bits = 0;
  while ((1 << bits) <= maximum) ++bits;
  const int bytes = maximum > 255 ? 2 : 1;
  const size_t samples = size_t(out.width) * size_t(out.height) * (colour ? 3 : 1);
  std::vector<uint8_t> raw(samples * size_t(bytes));
  // A raster shorter than the header promises gives an empty image, not a partly filled one, so
  // the comparisons that follow fail instead of passing on a fragment.
  if (tokens.ReadBytes(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) return RGBImage{};
  for (size_t i = 0; i < samples; ++i) {
    // Two-byte PNM samples are stored with the high byte first.
    const int v = bytes == 2 ? (raw[i * 2] << 8) | raw[i * 2 + 1] : raw[i];
    // At 12 bits 0xABC becomes 0xAB. Depths below 8 are shifted up without filling the low bits,
    // so a 1-bit sample of 1 becomes 128, not 255.
    const uint8_t top = uint8_t(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
    if (colour) {
      out.rgb.push_back(top);
    } else {
      // Grey is written three times so that the result can be compared byte for byte with
      // BitmapRGB.
      out.rgb.insert(out.rgb.end(), 3, top);
    }
  }
  return out;
}

struct ToolCase {
  const char* name;
  const char* options;  // opj_compress options after -i and -o
  const char* input;    // "ppm", "pgm12", "pgm16"
  const char* output;   // "j2k" or "jp2"
  // The values that run.params must report after the read: the depth in the file, not the 8 bits
  // kept in the bitmap, and 3 samples for colour or 1 for grey.
  int bits, samples;
};

class J2000FromTools : public ::testing::TestWithParam<ToolCase> {};

// The pattern as the tool's input: 8-bit PPM, or grey of 12 or 16 bits.
std::string MakeInput(const TempDir& dir, const std::string& kind, int width, int height) {
  // The PPM is written for the grey kinds too, since they are derived from it. A kind other than
  // "ppm" or "pgm12" is treated as 16 bits.
  const std::string ppm = dir.File("in.ppm");
  WritePatternPPM(ppm, width, height);
  if (kind == "ppm") return ppm;
  const std::string pgm = dir.File("in.pgm");
  const std::string depth = kind == "pgm12" ? "4095" : "65535";
  // pnmdepth rescales the samples to the new maximum: at 65535 a grey of 100 becomes 100 × 257 =
  // 25700, whose top 8 bits are 100 again.
  RunShell("ppmtopgm %in | pnmdepth " + depth + " > %out", ppm, pgm);
  return pgm;
}

// The pattern is coded once by opj_compress and decoded twice, by opj_decompress and by the
// filter, and the two pictures must agree in the top 8 bits of each sample.
TEST_P(J2000FromTools, PixelsEqualOpjDecompress) {
  const ToolCase& c = GetParam();
  if (!HaveOpenJPEGTools() || !HaveTool("pnmdepth")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  // 61 x 37 is no multiple of the 32 x 32 tiles used in one case, so that file has narrower tiles
  // at the right (29 columns) and lower ones at the bottom (5 rows).
  const std::string in = MakeInput(dir, c.input, 61, 37);
  const std::string coded = dir.File(std::string("f.") + c.output);
  ASSERT_TRUE(RunCommand("opj_compress -i " + in + " -o " + coded + " " + c.options)) << c.options;
  // opj_decompress picks its output format from the extension, and ParsePNMTop8 tells colour from
  // grey by the resulting magic.
  const std::string decoded = dir.File(c.samples == 3 ? "ref.ppm" : "ref.pgm");
  ASSERT_TRUE(RunCommand("opj_decompress -i " + coded + " -o " + decoded));
  const RGBImage ref = ParsePNMTop8(ReadFileBytes(decoded));
  // Also stops here when the parser returned an empty image, before an empty reference is compared
  // with real pixels.
  ASSERT_EQ(ref.width, 61);
  const std::vector<uint8_t> bytes = ReadFileBytes(coded);
  TFixedMemoryStream probe(bytes.data(), int64_t(bytes.size()));
  // Each detector must accept its own container and reject the other one. Both run on one stream
  // with no rewind between them, so the second has to work from wherever the first leaves the
  // position.
  EXPECT_EQ(IEIsJP2Stream(probe), std::string(c.output) == "jp2");
  EXPECT_EQ(IEIsJ2KStream(probe), std::string(c.output) == "j2k");
  FilterRun run;
  Read(bytes, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.BitsPerSample, c.bits);
  EXPECT_EQ(run.params.SamplesPerPixel, c.samples);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 61), "");
  // Without -r opj_compress codes losslessly, so the result must also equal the tool's input. This
  // check does not depend on opj_decompress being right.
  if (std::string(c.options).find("-r") == std::string::npos && c.bits == 8) {
    // Lossless: the source itself.
    const RGBImage source = ParsePNMTop8(ReadFileBytes(in));
    EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), source.rgb, 61), "");
  }
}

// The case name becomes the suffix of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, J2000FromTools,
                         ::testing::Values(ToolCase{"LosslessJ2K", "", "ppm", "j2k", 8, 3},
                                           ToolCase{"LosslessJP2", "", "ppm", "jp2", 8, 3},
                                           ToolCase{"Rate10LRCP", "-r 10 -p LRCP", "ppm", "jp2", 8, 3},
                                           ToolCase{"Rate40RLCP", "-r 40 -p RLCP", "ppm", "j2k", 8, 3},
                                           ToolCase{"LayersAndTiles", "-r 20,5,1 -t 32,32 -n 3", "ppm", "jp2", 8, 3},
                                           ToolCase{"Grey12", "", "pgm12", "j2k", 12, 1},
                                           ToolCase{"Grey16", "", "pgm16", "jp2", 16, 1},
                                           ToolCase{"Grey16Rate", "-r 8", "pgm16", "j2k", 16, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Raw samples through opj_compress: 4:2:0 YCbCr and signed grey, lossless,
// checked against the conversion of the raw samples themselves.
TEST(J2000Read, SubsampledYCbCrAndSignedSamples) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "tools missing";
  // Both sides are even, so the chroma planes are exactly 8 x 5 and the raw file holds 160 + 40 +
  // 40 = 240 bytes.
  const int w = 16, h = 10;
  TempDir dir;
  // Y full size, Cb and Cr at half size in both directions.
  std::vector<uint8_t> yuv;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) yuv.push_back(uint8_t(x * 12 + y * 3));
  // Cb changes only along x and Cr only along y, so swapped planes or mixed-up axes change the
  // result. The values stay within a byte: Cb runs from 60 to 200, Cr from 200 down to 80.
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) yuv.push_back(uint8_t(plane == 0 ? 60 + x * 20 : 200 - y * 30));
  WriteFileBytes(dir.File("in.raw"), yuv);
  // The -F list gives width, height, components, bits and u for unsigned, then the horizontal and
  // vertical subsampling of each component.
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("in.raw") + " -o " + dir.File("f.jp2") +
                         " -n 2 -F 16,10,3,8,u@1x1:2x2:2x2"));
  // The tool marks subsampled raw input as sYCC in the colour box.
  std::vector<uint8_t> jp2 = ReadFileBytes(dir.File("f.jp2"));
  const std::string colr = "colr";
  // box points at the four letters of the box type. box[4] is therefore the method byte, and
  // box[7] to box[10] hold the colour space number with its low byte last.
  const auto box = std::search(jp2.begin(), jp2.end(), colr.begin(), colr.end());
  ASSERT_NE(box, jp2.end());
  ASSERT_EQ(box[4], 1);    // an enumerated colour space follows:
  ASSERT_EQ(box[10], 18);  // sYCC
  FilterRun run;
  Read(jp2, run);
  ASSERT_FALSE(run.abort) << run.reason;
  // The expected colours use the filter's own tables, so this test checks which samples are
  // combined. The numbers in the tables are checked by ConversionTables.
  const endo::image::J2000YCbCrTables& t = endo::image::J2000Tables();
  std::vector<uint8_t> want;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int lum = yuv[size_t(y * w + x)];
      // Each chroma sample serves a block of 2 x 2 pixels without interpolation. Pixel (5, 3)
      // takes Cb from 160 + 1 × 8 + 2 = 170 and Cr from 160 + 40 + 1 × 8 + 2 = 210.
      const int cb = yuv[size_t(w * h + (y / 2) * (w / 2) + x / 2)];
      const int cr = yuv[size_t(w * h + (w / 2) * (h / 2) + (y / 2) * (w / 2) + x / 2)];
      want.push_back(uint8_t(IEClampByte(lum + t.CrToRed[cr])));
      want.push_back(uint8_t(IEClampByte(lum + t.CbToGreen[cb] + t.CrToGreen[cr])));
      want.push_back(uint8_t(IEClampByte(lum + t.CbToBlue[cb])));
    }
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), want, w), "");

  // Signed 8-bit grey: -128 reads as 0, 0 as 128, 127 as 255.
  std::vector<uint8_t> grey;
  for (int i = 0; i < w * h; ++i) grey.push_back(uint8_t(int8_t(i % 3 == 0 ? -128 : (i % 3 == 1 ? 0 : 127))));
  WriteFileBytes(dir.File("s.raw"), grey);
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("s.raw") + " -o " + dir.File("s.j2k") + " -n 2 -F 16,10,1,8,s"));
  FilterRun signedRun;
  Read(ReadFileBytes(dir.File("s.j2k")), signedRun);
  ASSERT_FALSE(signedRun.abort) << signedRun.reason;
  // The first three pixels hold one full cycle of the pattern: the lowest value, zero and the
  // highest.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(signedRun.bitmap.GetPixelRGB(i, 0).r, (std::array<int, 3>{0, 128, 255})[size_t(i)]);
}

// The index is the stored chroma byte, which has an offset of 128: entry 255 stands for +127 and
// entry 0 for -128. The entry at 128 must add nothing, or neutral grey would pick up a tint.
TEST(J2000Read, ConversionTables) {
  const endo::image::J2000YCbCrTables& t = endo::image::J2000Tables();
  EXPECT_EQ(t.CrToRed[128], 0);
  EXPECT_EQ(t.CbToBlue[128], 0);
  EXPECT_EQ(t.CrToRed[255], 178);    // Round(1.402 × 127)
  EXPECT_EQ(t.CbToBlue[0], -227);    // Round(1.772 × -128)
  EXPECT_EQ(t.CrToGreen[255], -91);  // -Round(0.71414 × 127)
  EXPECT_EQ(t.CbToGreen[255], -44);  // -Round(0.34414 × 127)
}

// Every refused input but the GIF text is derived from a valid file of the tools, so the reason
// text shows which check stopped it, not merely that the read failed.
TEST(J2000Read, RefusedWithReason) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const std::string in = MakeInput(dir, "ppm", 64, 48);
  ASSERT_TRUE(RunCommand("opj_compress -i " + in + " -o " + dir.File("c.j2k")));
  ASSERT_TRUE(RunCommand("opj_compress -i " + in + " -o " + dir.File("c.jp2")));
  const std::vector<uint8_t> j2k = ReadFileBytes(dir.File("c.j2k"));
  const std::vector<uint8_t> jp2 = ReadFileBytes(dir.File("c.jp2"));
  // The image and tile size marker follows the start of the code stream:
  // FF4F FF51 Lsiz Rsiz Xsiz Ysiz ...; component i's Ssiz at 42 + 3i.
  std::vector<uint8_t> huge = j2k;
  for (size_t at : {size_t(8), size_t(12)}) {
    huge[at] = 0;
    huge[at + 1] = 0xEA;
    huge[at + 2] = 0x60;
    huge[at + 3] = 0;  // 60000 x 60000
  }
  // If the tiles kept the size of the 64 x 48 source, the number of tiles would exceed what the
  // format allows, and the file could be refused for that instead of for its pixel count.
  for (size_t at : {size_t(24), size_t(28)}) {  // one tile of that size
    huge[at] = 0;
    huge[at + 1] = 0xEA;
    huge[at + 2] = 0x60;
    huge[at + 3] = 0;
  }
  std::vector<uint8_t> deep = j2k;
  // Ssiz holds the precision minus one, with the top bit marking signed samples, so 19 means 20
  // unsigned bits. Each component takes three bytes: Ssiz and its two subsampling factors.
  for (size_t i = 0; i < 3; ++i) deep[42 + 3 * i] = 19;  // 20 bits
  // A grey JP2 whose colour box says sRGB has too few components.
  ASSERT_TRUE(RunShell("ppmtopgm %in > %out", in, dir.File("g.pgm")));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("g.pgm") + " -o " + dir.File("g.jp2")));
  std::vector<uint8_t> greyAsRGB = ReadFileBytes(dir.File("g.jp2"));
  const std::string colr = "colr";
  const auto box = std::search(greyAsRGB.begin(), greyAsRGB.end(), colr.begin(), colr.end());
  ASSERT_NE(box, greyAsRGB.end());
  ASSERT_EQ(box[10], 17);  // grey ...
  // Just the colour space number changes. The code stream still has one component, and the refusal
  // must come from comparing the two.
  box[10] = 16;            // ... claimed to be sRGB
  std::vector<uint8_t> cut = j2k;
  // Two thirds of the file keep the whole main header, so the failure has to come from decoding
  // the data.
  cut.resize(cut.size() * 2 / 3);
  std::vector<uint8_t> noise = j2k;
  // Starting at 60 leaves the size marker intact, as with three components it ends at 51. The
  // changes can still hit later header markers as well as coded data, which is why this case
  // accepts either of two reasons.
  for (size_t i = 60; i < noise.size(); i += 7) noise[i] ^= 0x5A;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<const char*> reasons;  // any of them
  } cases[] = {
      {"not JPEG 2000", Bytes("GIF89a and more bytes"), {"Not a JPEG 2000"}},
      {"header only", std::vector<uint8_t>(jp2.begin(), jp2.begin() + 40), {"header cannot be read"}},
      {"over the pixel limit", huge, {"too large"}},
      {"precision of 20 bits", deep, {"precision of 20 bits"}},
      {"cut short", cut, {"cannot be decoded"}},
      {"too few components", greyAsRGB, {"1 components, 3 needed"}},
      {"damaged data", noise, {"cannot be decoded", "header cannot be read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort);
    bool matched = false;
    for (const char* r : c.reasons) matched = matched || run.reason.find(r) != std::string::npos;
    EXPECT_TRUE(matched) << run.reason;
  }
}

// ---- writing

TEST(J2000Write, ReadBackByOpenJPEGWithTheirOptions) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "tools missing";
  const struct {
    const char* name;
    int format;  // 0 JP2, 1 code stream
    uint8_t colorSpace;
    int bits;
    // Rates of 0 and 1 both mean lossless here; a rate between them is the wanted fraction of the
    // raw size.
    double rate;
    uint8_t progression;
    bool bilevel;
    // The trailing newline in "prg=0\n" matters: a bare "prg=0" would also be found inside
    // "prg=0x1".
    const char* dumpProgression;
    int components, precision;
    bool lossless;
  } cases[] = {
      {"RGB lossless JP2 LRCP", 0, 1, 8, 0, 0, false, "prg=0\n", 3, 8, true},
      {"RGB rate 0.1 code stream RLCP", 1, 1, 8, 0.1, 1, false, "prg=0x1", 3, 8, false},
      {"YCbCr written as RGB", 0, 2, 8, 1, 0, false, "prg=0\n", 3, 8, true},
      {"colour space 5 written as RGB", 1, 5, 8, 0, 0, false, "prg=0\n", 3, 8, true},
      {"grey 8 bits", 0, 0, 8, 0, 0, false, "prg=0\n", 1, 8, true},
      {"RGB at 12 bits", 1, 1, 12, 0, 1, false, "prg=0x1", 3, 12, true},
      {"bilevel whatever the colour space", 0, 1, 8, 0, 0, true, "prg=0\n", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FilterRun run;
    FillPattern(run.bitmap, 70, 50);
    if (c.bilevel) run.bitmap.ConvertTo(ie1g);
    run.params.J2000ColorSpace = c.colorSpace;
    run.params.BitsPerSample = c.bits;
    run.params.J2000Rate = c.rate;
    run.params.J2000Progression = c.progression;
    const std::vector<uint8_t> out = Write(run.bitmap, run, c.format);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(run.reports.back(), 98);  // Trunc(row index × 100 / Height) of the last row
    const std::string file = dir.File(c.format == 0 ? "w.jp2" : "w.j2k");
    WriteFileBytes(file, out);
    ASSERT_TRUE(RunShell("opj_dump -i %in > %out", file, dir.File("dump.txt")));
    const std::vector<uint8_t> dumpBytes = ReadFileBytes(dir.File("dump.txt"));
    const std::string dump(dumpBytes.begin(), dumpBytes.end());
    EXPECT_THAT(dump, HasSubstr(c.dumpProgression));
    EXPECT_THAT(dump, HasSubstr("numlayers=1"));
    EXPECT_THAT(dump, HasSubstr("numcomps=" + std::to_string(c.components)));
    EXPECT_THAT(dump, HasSubstr("prec=" + std::to_string(c.precision)));
    // Expected at rate 0.1 too: the loss comes from leaving out coded data, not from switching to
    // the irreversible wavelet.
    EXPECT_THAT(dump, HasSubstr("qmfbid=1"));  // the reversible 5/3 wavelet
    // The raw picture has 70 × 50 × 3 = 10500 bytes, so rate 0.1 aims at 1050. The factor of 1.2
    // leaves room for headers and puts the limit at about 1260.
    if (c.rate > 0 && c.rate < 1) {
      EXPECT_LT(out.size(), size_t(70 * 50 * 3 * c.rate * 1.2));
    }
    const std::string decoded = dir.File(c.components == 3 ? "d.ppm" : "d.pgm");
    ASSERT_TRUE(RunCommand("opj_decompress -i " + file + " -o " + decoded));
    FilterRun back;
    Read(out, back);
    ASSERT_FALSE(back.abort) << back.reason;
    const RGBImage ref = ParsePNMTop8(ReadFileBytes(decoded));
    // ParsePNMTop8 turns a 1-bit sample of 1 into 128, so the bilevel picture is compared with its
    // source further down instead.
    if (!c.bilevel) {
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), ref.rgb, 70), "");
    }
    // The 12-bit case is left out here; its pixels are checked against opj_decompress alone.
    if (c.lossless && c.components == 3 && c.precision == 8) {
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 70), "");
    }
    if (c.bilevel) {
      EXPECT_EQ(back.bitmap.PixelFormat(), ie1g);
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 70), "");
      // run belongs to the writer, so these two checks show that it corrects the caller's
      // parameters to what was written: one bit, grey.
      EXPECT_EQ(run.params.BitsPerSample, 1);
      EXPECT_EQ(run.params.J2000ColorSpace, 0);
    }
  }
}

TEST(J2000Write, RefusalsAndShortWrites) {
  FilterRun run;
  FillPattern(run.bitmap, 40, 40);
  run.params.J2000ColorSpace = 1;
  // The depths just outside 1 to 16. Each gets its own FilterRun, so an abort flag set by the
  // first cannot make the second pass.
  for (int bits : {0, 17}) {
    FilterRun r;
    r.params.BitsPerSample = bits;
    r.params.J2000ColorSpace = 1;
    const std::vector<uint8_t> out = Write(run.bitmap, r, 1);
    EXPECT_TRUE(r.abort);
    EXPECT_THAT(r.reason, HasSubstr("samples of " + std::to_string(bits) + " bits"));
  }
  FilterRun s;
  s.params.BitsPerSample = 8;
  s.params.J2000ColorSpace = 1;
  // The stream stops taking data part way, which the writer must report as an abort with a reason.
  ShortStream out(300);
  TFilterProgress progress = s.Progress();
  IEWriteJ2000Stream(out, run.bitmap, s.params, 0, progress);
  EXPECT_TRUE(s.abort);
  EXPECT_THAT(s.reason, HasSubstr("fewer bytes"));
}

TEST(J2000TmpStream, MadeInTheLibraryFolderAndRemoved) {
  TempDir dir;
  // IETempDirectory is global and is put back on the last line. The checks between are EXPECT, not
  // ASSERT, because an ASSERT would return early and leave later tests with this folder.
  const std::string saved = IETempDirectory;
  IETempDirectory = dir.File("sub/tmp");  // made when missing
  std::string name;
  {
    TIETmpStream tmp;
    // The name is copied because it is needed after tmp has been destroyed, when the file must be
    // gone.
    name = tmp.FileName();
    EXPECT_EQ(std::filesystem::path(name).parent_path().string(), IETempDirectory);
    EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("dorozuv", 0), 0u);
    const char text[] = "abc";
    EXPECT_EQ(tmp.Write(text, 3), 3);
    // Reading goes on from the position that writing left, so without this step there would be
    // nothing to read.
    tmp.SetPosition(0);
    char back[3] = {};
    EXPECT_EQ(tmp.Read(back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_TRUE(std::filesystem::exists(name));
  }
  EXPECT_FALSE(std::filesystem::exists(name));
  IETempDirectory = saved;
}

// Every cut and many damaged forms of written files end with a picture or
// with the abort flag and a reason.
TEST(J2000Read, MutatedFilesEndCleanly) {
  // A damaged header can announce a huge picture. The limit of 65536 pixels turns those into quick
  // refusals, while the 12 x 9 source fits easily.
  IEMaxPixels = int64_t(1) << 16;
  for (int format : {0, 1}) {
    FilterRun w;
    FillPattern(w.bitmap, 12, 9);
    w.params.BitsPerSample = 8;
    // The JP2 file is written in RGB and the code stream in grey, so the damage covers both
    // containers and both component counts.
    w.params.J2000ColorSpace = uint8_t(format == 0 ? 1 : 0);
    for (const std::vector<uint8_t>& input : MutationCorpus(Write(w.bitmap, w, format))) {
      FilterRun run;
      Read(input, run);
      // A mutation may leave the file readable, so success is accepted as well. What is not
      // accepted is an abort without a reason.
      if (run.abort) {
        EXPECT_FALSE(run.reason.empty());
      }
    }
  }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
