// TIFF reader against files made by the TIFF tools and ImageMagick: every
// compression, colour model and layout, pages, resolution, and damaged
// directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/le_bytes.h"
#include "tiff_test_support.h"

namespace endo::test {
namespace {

using endo::image::LE16;
using endo::image::PutLE32;

class TiffFiles : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running. The size is uneven on purpose of coverage:
  // 61 pixels fill no whole number of bytes at 1, 2 or 4 bits, and 16 × 16 tiles are cut at the
  // right (61 = 3 · 16 + 13) and at the bottom (37 = 2 · 16 + 5).
  void SetUp() override {
    if (!HaveTiffTools()) GTEST_SKIP() << "TIFF tools missing";
    WritePatternPPM(dir_.File("base.ppm"), 61, 37);
  }
  // Runs a shell command in the scratch folder.
  void Make(const std::string& command) {
    // A failed assertion leaves only Make; the test that called it runs on.
    ASSERT_TRUE(RunCommand("cd " + dir_.File("") + " && " + command)) << command;
  }
  std::string F(const std::string& name) const { return dir_.File(name); }
  TempDir dir_;
};

// The largest difference of two equally long buffers, -1 for other lengths.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

TEST_F(TiffFiles, PixelsEqualTheReferenceDecode) {
  // The commands in the table below start from these files, so each must exist before the loop
  // runs.
  Make("convert base.ppm -depth 8 rgb.tif");
  Make("convert base.ppm -alpha set -channel A -fx 'i/w' -depth 8 rgba.tif");
  Make("convert base.ppm -colorspace Gray -depth 8 grey8.tif");
  Make("convert base.ppm -colorspace Gray -depth 16 grey16.tif");
  Make("convert base.ppm -colors 200 -type Palette -depth 8 palette.tif");
  // 12 colours fit into 4-bit indices, which hold up to 16.
  Make("convert base.ppm -colors 12 -type Palette palette4.tif");
  Make("convert base.ppm -monochrome -depth 1 bw.tif");
  Make("tiff2bw rgb.tif tiff2bw.tif");
  struct Case {
    const char* name;
    const char* command;  // makes case.tif
    const char* mode;     // Pillow mode of the reference
    // Largest allowed difference per byte. 0 asks for equal pixels; the JPEG rows get 2, since two
    // decoders may round differently.
    int tolerance;
  };
  const Case cases[] = {
      {"rgb none", "tiffcp -c none rgb.tif case.tif", "RGB", 0},
      {"rgb lzw", "tiffcp -c lzw rgb.tif case.tif", "RGB", 0},
      {"rgb lzw predictor", "tiffcp -c lzw:2 rgb.tif case.tif", "RGB", 0},
      {"rgb packbits", "tiffcp -c packbits rgb.tif case.tif", "RGB", 0},
      {"rgb jpeg ycbcr", "tiffcp -c jpeg rgb.tif case.tif", "RGB", 2},
      {"rgb jpeg rgb", "tiffcp -c jpeg:r rgb.tif case.tif", "RGB", 2},
      {"rgb tiles", "tiffcp -c lzw:2 -t -w 16 -l 16 rgb.tif case.tif", "RGB", 0},
      {"rgb jpeg strips", "tiffcp -c jpeg -r 16 rgb.tif case.tif", "RGB", 2},
      {"rgb jpeg tiles", "tiffcp -c jpeg -t -w 16 -l 16 rgb.tif case.tif", "RGB", 2},
      {"rgb separate planes", "tiffcp -c lzw:2 -p separate rgb.tif case.tif", "RGB", 0},
      {"rgb big-endian", "tiffcp -B -c lzw:2 rgb.tif case.tif", "RGB", 0},
      {"rgb 3-row strips", "tiffcp -r 3 -c packbits rgb.tif case.tif", "RGB", 0},
      {"rgba", "tiffcp -c lzw rgba.tif case.tif", "RGB", 0},
      {"grey 8", "tiffcp -c lzw:2 grey8.tif case.tif", "RGB", 0},
      {"grey 16", "tiffcp -c none grey16.tif case.tif", "I16", 0},
      {"grey 16 big-endian predictor", "tiffcp -B -c lzw:2 grey16.tif case.tif", "I16", 0},
      {"grey tiff2bw", "tiffcp tiff2bw.tif case.tif", "RGB", 0},
      {"palette 8", "tiffcp -c packbits palette.tif case.tif", "RGB", 0},
      {"palette 4", "tiffcp -c lzw palette4.tif case.tif", "RGB", 0},
      {"grey 2 bits, rows of odd length", "convert base.ppm -colorspace Gray -depth 2 case.tif", "RGB", 0},
      {"bilevel none", "tiffcp -c none bw.tif case.tif", "RGB", 0},
      {"bilevel lzw", "tiffcp -c lzw bw.tif case.tif", "RGB", 0},
      {"bilevel packbits", "tiffcp -c packbits bw.tif case.tif", "RGB", 0},
      {"bilevel g3 1d", "tiffcp -c g3:1d bw.tif case.tif", "RGB", 0},
      {"bilevel g3 2d", "tiffcp -c g3:2d bw.tif case.tif", "RGB", 0},
      {"bilevel g3 2d fill", "tiffcp -c g3:2d:fill bw.tif case.tif", "RGB", 0},
      {"bilevel g4", "tiffcp -c g4 bw.tif case.tif", "RGB", 0},
      {"bilevel g4 lsb first", "tiffcp -f lsb2msb -c g4 bw.tif case.tif", "RGB", 0},
      {"bilevel g3 lsb first strips", "tiffcp -f lsb2msb -r 5 -c g3:2d bw.tif case.tif", "RGB", 0},
      {"bilevel g4 tiles", "tiffcp -c g4 -t -w 32 -l 16 bw.tif case.tif", "RGB", 0},
      {"modified huffman",
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('bw.tif').save('case.tif', "
       "compression='tiff_ccitt')\"",
       "RGB", 0},
      {"white-is-zero",
       "tiffcp -c none bw.tif n.tif && convert n.tif -define quantum:polarity=min-is-white "
       "-depth 1 case.tif",
       "RGB", 0},
  };
  // Each row's file under a name of its own, all read by Pillow in one run.
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> forPillow;
  for (const Case& c : cases) {
    std::string command = c.command;
    const std::string file = "case" + std::to_string(files.size()) + ".tif";
    // The last "case.tif" of the command is its output, and 8 is the length of that name. A new
    // row must contain it: otherwise rfind gives npos and replace throws.
    command.replace(command.rfind("case.tif"), 8, file);
    Make(command);
    files.push_back(F(file));
    forPillow.push_back({F(file), c.mode});
  }
  // Entry i of cases, files and decoded belongs to the same row, so the three lists must keep one
  // order.
  const std::vector<RGBImage> decoded = PillowDecodeAll(dir_, forPillow);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const RGBImage& want = decoded[i];
    // An empty reference means that Pillow gave no picture; the test stops there instead of
    // comparing with nothing.
    ASSERT_FALSE(want.rgb.empty()) << c.name;
    TiffRead run;
    run.Read(files[i]);
    EXPECT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(run.bitmap.Width(), want.width) << c.name;
    const std::vector<uint8_t> got = BitmapRGB(run.bitmap);
    if (c.tolerance == 0)
      EXPECT_EQ(FirstDifference(got, want.rgb, want.width), "") << c.name;
    else
      EXPECT_LE(MaxDifference(got, want.rgb), c.tolerance) << c.name;
    // Every command keeps the size of base.ppm, so one pair of numbers serves all rows.
    EXPECT_EQ(run.params.Width, 61) << c.name;
    EXPECT_EQ(run.params.Height, 37) << c.name;
  }
}

TEST_F(TiffFiles, CMYKAndCIELabFollowImageMagick) {
  Make("convert base.ppm -colorspace CMYK -depth 8 cmyk.tif");
  TiffRead run;
  run.Read(F("cmyk.tif"));
  EXPECT_FALSE(run.abort) << run.reason;
  // Both sides turn CMYK into RGB with their own arithmetic, so a byte may be off by 2.
  EXPECT_LE(MaxDifference(BitmapRGB(run.bitmap), MagickDecode(dir_, F("cmyk.tif"))), 2);
  Make("convert base.ppm -colorspace Lab -depth 8 lab.tif");
  TiffRead lab;
  lab.Read(F("lab.tif"));
  EXPECT_FALSE(lab.abort) << lab.reason;
  EXPECT_EQ(lab.params.TIFFPhotometric, 7);
}

TEST_F(TiffFiles, AlphaSamplesFillTheMask) {
  Make("convert base.ppm -alpha set -channel A -fx 'i/w' -depth 8 rgba.tif");
  TiffRead run;
  run.Read(F("rgba.tif"));
  ASSERT_NE(run.mask, nullptr);
  const RGBImage alpha = PillowDecode(dir_, F("rgba.tif"), "L");  // not the alpha: see below
  (void)alpha;
  // Column x has alpha x / width, as made.
  for (int x : {0, 30, 60}) EXPECT_NEAR(run.mask->GetScanline(5)[x], x * 255 / 61, 1) << x;
  // With the last argument true the reader leaves the alpha samples out, and no mask is made.
  TiffRead ignoring;
  ignoring.Read(F("rgba.tif"), 0, false, true);
  EXPECT_EQ(ignoring.mask, nullptr);
}

TEST_F(TiffFiles, AlphaMaskTurnsWithThePicture) {
  // tiffset changes only the orientation tag (274) to 6; the stored pixels and alpha stay as they
  // were, so any turn seen below is the reader's work.
  Make("convert base.ppm -alpha set -channel A -fx 'i/w' -depth 8 rgba.tif && tiffset -s 274 6 rgba.tif");
  TiffRead run;
  run.params.TIFFApplyOrientation = true;
  run.Read(F("rgba.tif"));
  ASSERT_NE(run.mask, nullptr);
  // The stored height is now the width, which shows that the picture was turned before its mask is
  // compared with it.
  ASSERT_EQ(run.bitmap.Width(), 37);
  EXPECT_EQ(run.mask->Width(), run.bitmap.Width());
  EXPECT_EQ(run.mask->Height(), run.bitmap.Height());
  // The column ramp of the file is a row ramp once turned a quarter.
  const int last = run.mask->Height() - 1;
  // First, middle and last of the 37 columns: within one row the alpha must be level.
  for (int x : {0, 18, 36}) {
    EXPECT_NEAR(run.mask->GetScanline(0)[x], run.mask->GetScanline(0)[0], 1) << x;
    EXPECT_NEAR(run.mask->GetScanline(last)[x], run.mask->GetScanline(last)[0], 1) << x;
  }
  // The alpha runs from 0 to about 60 · 255 / 61 = 250 over the stored width, so the end rows
  // differ by far more than 200. The absolute value accepts a ramp in either direction.
  EXPECT_GT(std::abs(run.mask->GetScanline(last)[0] - run.mask->GetScanline(0)[0]), 200);
}

TEST_F(TiffFiles, PagesAndTheirCount) {
  // The "!" forces exactly 20 × 10; the widths 61 and 20 then tell the two pages apart.
  Make("convert base.ppm -depth 8 a.tif && convert base.ppm -colorspace Gray -resize 20x10! b.tif");
  Make("tiffcp a.tif b.tif two.tif");
  struct Case {
    int index;
    int width;
  };
  // Index 5 lies past the last page. That is no failure: the page count is still reported, and the
  // bitmap stays empty with width 0.
  for (const Case c : {Case{0, 61}, Case{1, 20}, Case{5, 0}}) {
    TiffRead run;
    run.Read(F("two.tif"), c.index);
    EXPECT_FALSE(run.abort) << c.index;
    EXPECT_EQ(run.pages, 2);
    EXPECT_EQ(run.params.TIFFImageCount, 2);
    EXPECT_EQ(run.bitmap.Width(), c.width) << c.index;
  }
}

TEST_F(TiffFiles, NativeFormatsKeepDepthAndPalette) {
  Make("convert base.ppm -colorspace Gray -depth 16 g16.tif");
  Make("convert base.ppm -colors 200 -type Palette -depth 8 pal.tif");
  Make("convert base.ppm -colorspace Gray -depth 8 g8.tif");
  struct Case {
    const char* file;
    TIEPixelFormat format;
  };
  for (const Case c : {Case{"g16.tif", ie16g}, Case{"pal.tif", ie8p}, Case{"g8.tif", ie8g}}) {
    TiffRead run;
    // Must be set before Read, as it decides the bitmap format the pixels are loaded into.
    run.params.NativePixelFormat = true;
    run.Read(F(c.file));
    EXPECT_EQ(run.bitmap.PixelFormat(), c.format) << c.file;
  }
}

// ------------------------------------------------------- hand-made directories

// A little-endian TIFF with one 8-bit grey strip of 4 × 2 pixels and the
// given extra entries (tag, type, count, value) in tag order.
struct Tag {
  uint16_t tag, type;
  // The value is the raw 4-byte field of the entry: a number, an offset, or two SHORTs with the
  // first in the low half, such as 2 | (5 << 16).
  uint32_t count, value;
};
// The directory starts at byte 8, so entry n lies at 10 + 12 · n; tests use this to patch fields
// afterwards. With the five default entries the pixels start at 8 + 2 + 60 + 4 = 74 and the file
// has 82 bytes.
std::vector<uint8_t> TinyTiff(std::vector<Tag> tags, bool withStrip = true) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<Tag> all = {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}};
  if (withStrip) all.push_back({273, 4, 1, 0});  // offset filled below
  for (const Tag& t : tags) {
    // A given tag replaces the default entry with the same number, so a test can alter width or
    // depth without making a duplicate.
    auto same = std::find_if(all.begin(), all.end(), [&t](const Tag& a) { return a.tag == t.tag; });
    if (same != all.end())
      *same = t;
    else
      all.push_back(t);
  }
  // TIFF wants entries in rising tag order, and the tests that patch by position rely on it as
  // well.
  std::sort(all.begin(), all.end(), [](const Tag& a, const Tag& c) { return a.tag < c.tag; });
  PutLE(b, all.size(), 2);
  const size_t dataAt = 8 + 2 + all.size() * 12 + 4;
  for (Tag t : all) {
    // A strip offset of 0 stands for "the pixel data", also when the caller supplied the entry. It
    // can only be filled in here because each further entry moves the data by 12 bytes.
    if (t.tag == 273 && t.value == 0) t.value = uint32_t(dataAt);
    PutLE(b, t.tag, 2);
    PutLE(b, t.type, 2);
    PutLE(b, t.count, 4);
    PutLE(b, t.value, 4);
  }
  // The offset of the next directory; 0 ends the chain.
  PutLE(b, 0, 4);
  // Pixel (x, y) has the value (4 · y + x) · 30, from 0 to 210, so a value tells which byte was
  // read.
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(i * 30));
  return b;
}

std::unique_ptr<TiffRead> ReadBytes(const std::vector<uint8_t>& bytes, int index = 0) {
  auto run = std::make_unique<TiffRead>();
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Writing leaves the position at the end; the reader has to start at the header.
  s.SetPosition(0);
  run->ReadStream(s, index);
  return run;
}

TEST(TiffReader, RefusalsNameTheirReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // Each row spoils one thing in a file that would otherwise load. The huge tile has sides of
  // 2^30, whose product 2^60 would wrap to 0 in 32 bits and look small.
  std::vector<Case> cases = {
      {"not tiff", {'B', 'M', 0, 0, 0, 0, 0, 0}, "not a TIFF"},
      {"deflate", TinyTiff({{259, 3, 1, 8}}), "Deflate"},
      {"unknown compression", TinyTiff({{259, 3, 1, 34676}}), "Unknown TIFF compression 34676"},
      {"no strips", TinyTiff({}, false), "no strip or tile offsets"},
      {"bits differ", TinyTiff({{277, 3, 2, 0}}), ""},
      {"tile width 0", TinyTiff({{322, 3, 1, 0}, {323, 3, 1, 16}}), "tile size of 0"},
      {"huge tile", TinyTiff({{322, 4, 1, 0x40000000}, {323, 4, 1, 0x40000000}}), "too large"},
      {"ycbcr without jpeg", TinyTiff({{262, 3, 1, 6}}), "photometric interpretation 6"},
  };
  // Two samples whose bits differ: 8 and 16, in the value field.
  {
    std::vector<uint8_t> b = TinyTiff({{277, 3, 1, 2}});
    // BitsPerSample entry is the third: make it two SHORTs 8 and 16.
    const size_t e = 10 + 2 * 12;
    PutLE32(&b[e + 4], 2);
    PutLE32(&b[e + 8], 8 | (16 << 16));
    // Replaces the row by its index: a row inserted above it in the table would shift the 4.
    cases[4] = {"bits differ", b, "differ in bits"};
  }
  for (const Case& c : cases) {
    const auto run = ReadBytes(c.bytes);
    EXPECT_TRUE(run->abort) << c.name;
    EXPECT_NE(run->reason.find(c.reason), std::string::npos) << c.name << ": " << run->reason;
  }
}

TEST(TiffReader, ValuesOfEveryTypeAndPlace) {
  // Resolution in centimetres: 100/1 gives 254 dpi; a short description in
  // the value field; PageNumber as two SHORTs in the value field.
  std::vector<uint8_t> b = TinyTiff({{270, 2, 4, 'a' | ('b' << 8) | ('c' << 16)},
                                     {282, 5, 1, 0},
                                     {296, 3, 1, 3},
                                     {297, 3, 2, 2 | (5 << 16)},
                                     {278, 3, 1, 0}});
  // XResolution's rational goes at the end of the file.
  const uint32_t at = uint32_t(b.size());
  PutLE(b, 100, 4);
  PutLE(b, 1, 4);
  // The entry is found by its tag, as extra entries move it. Here 282 is the eighth of ten, so
  // looking at nine is enough.
  for (size_t e = 10; e < 10 + 12 * 9; e += 12)
    if (LE16(&b[e]) == 282) PutLE32(&b[e + 8], at);
  const auto run = ReadBytes(b);
  EXPECT_FALSE(run->abort) << run->reason;
  // The stored count of 4 includes the closing zero, which is not part of the string.
  EXPECT_EQ(run->params.TIFFImageDescription, "abc");
  EXPECT_EQ(run->params.DPIX, 254);
  // There is no vertical resolution in the file, so the default stays.
  EXPECT_EQ(run->params.DPIY, IEDefaultDPIY);
  EXPECT_EQ(run->params.TIFFPageNumber, 2);
  EXPECT_EQ(run->params.TIFFPageCount, 5);
  // RowsPerStrip 0 means the whole image: both rows are filled.
  EXPECT_EQ(run->bitmap.GetPixelRGB(3, 1).r, 210);
}

TEST(TiffReader, CyclicChainsEnd) {
  // Page 0 links to itself through page 1: 8 -> B -> 8.
  std::vector<uint8_t> b = TinyTiff({});
  // Behind the five default entries, at 70, lies the offset of the next directory.
  const size_t next0 = 10 + 5 * 12;
  const uint32_t second = uint32_t(b.size());
  PutLE32(&b[next0], second);
  PutLE(b, 0, 2);  // an empty directory
  PutLE(b, 8, 4);  // back to the first
  // The walk goes 8, second, 8 again. It has to notice the repeated offset, or counting the pages
  // would never end; two distinct directories give 2.
  EXPECT_EQ(ReadBytes(b, 1)->pages, 2);
}

TEST(TiffReader, ColourMapsAreCheckedAgainstTheDepth) {
  // 8-bit palette page: a full map (3 × 256 SHORTs) gives index i the colour
  // (i, 255 - i, 7); a map of 3 × 2 values is too short for 8 bits and gives
  // no palette (black), never values read beyond it.
  for (uint32_t count : {768u, 6u}) {
    std::vector<uint8_t> b = TinyTiff({{262, 3, 1, 3}, {320, 3, count, 0}});
    const uint32_t at = uint32_t(b.size());
    for (uint32_t i = 0; i < count; ++i) {
      // The map holds all reds, then all greens, then all blues. With 768 values, i = 300 is
      // channel 1, index 44, and gets 255 - 44 = 211.
      const uint32_t n = count / 3, channel = i / n, index = i % n;
      const uint32_t v = channel == 0 ? index : channel == 1 ? 255 - index : 7;
      // Map values have 16 bits; times 257 puts the same byte in both halves, so 30 becomes 0x1E1E
      // and reduces to 30 again.
      PutLE(b, v * 257, 2);
    }
    // Tag 262 replaces a default and 320 is added, which makes six entries.
    for (size_t e = 10; e < 10 + 12 * 6; e += 12)
      if (LE16(&b[e]) == 320) PutLE32(&b[e + 8], at);
    const auto run = ReadBytes(b);
    EXPECT_FALSE(run->abort) << run->reason;
    const TRGB c = run->bitmap.GetPixelRGB(1, 0);  // index 30
    if (count == 768) {
      EXPECT_EQ(c.r, 30);
      EXPECT_EQ(c.g, 225);
      EXPECT_EQ(c.b, 7);
    } else {
      // The channels are not negative, so a sum of 0 means that all three are 0.
      EXPECT_EQ(c.r + c.g + c.b, 0);
    }
  }
}

TEST(TiffReader, NumbersNoIntHoldsAreClampedOrRefused) {
  // A page whose tag holds the given values of `size` bytes each (type 4
  // LONG or 12 DOUBLE), placed after the directory.
  struct Values {
    uint16_t tag, type;
    std::vector<uint64_t> values;
  };
  // Meant for values that do not fit the 4-byte field: a DOUBLE, or two or more LONGs. A single
  // LONG is stored in the entry itself and goes straight to TinyTiff, as in the first case below.
  const auto page = [](std::vector<Tag> tags, const Values& v) {
    tags.push_back({v.tag, v.type, uint32_t(v.values.size()), 0});
    std::vector<uint8_t> b = TinyTiff(tags);
    // The count is read from the finished file, because a tag may have replaced a default entry or
    // added one.
    const size_t entries = LE16(&b[8]);
    const uint32_t at = uint32_t(b.size());
    for (uint64_t value : v.values) PutLE(b, value, v.type == 12 ? 8 : 4);
    // Runs after TinyTiff and so also overwrites the strip offset it filled in, which the case
    // with a strip at 1e300 needs.
    for (size_t e = 10; e < 10 + 12 * entries; e += 12)
      if (LE16(&b[e]) == v.tag) PutLE32(&b[e + 8], at);
    return b;
  };
  // Copies the bits of the number unchanged, so that PutLE can write them as a little-endian
  // DOUBLE; a cast would convert the value instead.
  const auto d = [](double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    return bits;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // empty: read
  };
  const Case cases[] = {
      // A BitsPerSample of 3.5e9 counts as 65535 bits, which nothing reads.
      {"bits of 3.5e9", TinyTiff({{258, 4, 1, 3500000000u}}), "not supported"},
      {"bits of -3.5e9", page({}, {258, 12, {d(-3.5e9)}}), "not supported"},
      {"two samples of 3.5e9 bits each", page({{277, 3, 1, 2}}, {258, 4, {3500000000u, 3500000000u}}), "not supported"},
      {"resolution of 1e300", page({}, {282, 12, {d(1e300)}}), ""},
      {"resolution of 3.6e9 in centimetres", page({{296, 3, 1, 3}}, {282, 12, {d(3.6e9)}}), ""},
      {"position of -1e300", page({}, {286, 12, {d(-1e300)}}), ""},
      {"EXIF directory at 1e300", page({}, {34665, 12, {d(1e300)}}), ""},
      {"strip at 1e300", page({}, {273, 12, {d(1e300)}}), "strip"},
      {"width of 1e300", page({}, {256, 12, {d(1e300)}}), "too large"},
  };
  for (const Case& c : cases) {
    const auto run = ReadBytes(c.bytes);
    // The same two checks serve every row that loads: a resolution or position too large for an
    // int must leave the default, not a clamped number. 3.6e9 per centimetre would be about 9.1e9
    // per inch.
    if (*c.reason == '\0') {
      EXPECT_FALSE(run->abort) << c.name << ": " << run->reason;
      EXPECT_EQ(run->params.DPIX, IEDefaultDPIX) << c.name;
      EXPECT_EQ(run->params.TIFFXPosition, 0) << c.name;
    } else {
      EXPECT_TRUE(run->abort) << c.name;
      EXPECT_NE(run->reason.find(c.reason), std::string::npos) << c.name << ": " << run->reason;
    }
  }
}

TEST(TiffReader, MutatedFilesEndCleanly) {
  // Compression 5 is LZW, so the changed files reach the strip decoder as well as the directory
  // code.
  std::vector<uint8_t> b = TinyTiff({{259, 3, 1, 5}});
  // Loading and refusing are both fine here; what counts is that every read returns.
  for (const auto& m : MutationCorpus(b)) ReadBytes(m);
}

}  // namespace
}  // namespace endo::test
