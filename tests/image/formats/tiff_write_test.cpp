// TIFF writer: every coding with every pixel form, read back by the TIFF
// tools, Pillow and our reader; page insertion; tags and refusals.
#include "image/formats/tiff_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image/core/iptc_list.h"
#include "image/formats/le_bytes.h"
#include "image/formats/png_filter.h"
#include "image/formats/tiff_annotations.h"
#include "tiff_test_support.h"

namespace endo::test {
namespace {

using endo::image::LE16;
using endo::image::LE32;

// One call of the writer. A test fills params, calls Write and then looks at abort, reason and
// pages, which takes the writer's return value. The tests use a new run for each page, so settings
// and the abort flag of one write don't reach the next.
struct WriteRun : FilterRun {
  int pages = 0;
  // Writes (or inserts into) stream.
  void Write(TStream& s, TIEBitmap* b, bool append = false) {
    TFilterProgress p = Progress();
    pages = IEWriteTIFFStream(s, append, b, params, p);
  }
};

void SaveFile(TMemoryStream& s, const std::string& name) { s.SaveToFile(name); }

// A two-colour picture (black and white).
void FillTwoColours(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blocks 5 wide and 3 high are black where x / 5 + y / 3 divides by 3. At x = 5, y = 5 the
      // sum is 1 + 1 = 2, which alone would be white, but the diagonal makes the pixel black with
      // white on both sides. So the fax codings meet runs of a single pixel beside longer ones.
      const uint8_t v = ((x / 5 + y / 3) % 3 == 0 || x == y) ? 0 : 255;
      std::memset(b.GetScanline(y) + 3 * x, v, 3);
    }
}

void FillGrey(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  // Three equal bytes make a grey. The mask wraps the level: x = 63, y = 0 gives 252 and x = 64
  // gives 256 & 255 = 0, so the ramp has hard edges too.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memset(b.GetScanline(y) + 3 * x, (x * 4 + y * 3) & 255, 3);
}

void FillPattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, bl;
      PatternRGB(x, y, r, g, bl);
      // Rows of ie24RGB hold blue, green, red in this order; swapping the stores would exchange
      // red and blue in every picture built from the pattern.
      uint8_t* p = b.GetScanline(y) + 3 * x;
      p[0] = bl;
      p[1] = g;
      p[2] = r;
    }
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two bytes differ by 255 at the most, so 999 fails whatever tolerance the caller allows. It
  // also keeps the loop from indexing past the end of b.
  if (a.size() != b.size()) return 999;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

TEST(TiffWriter, EveryCodingAndFormReadsBackEverywhere) {
  if (!HaveTiffTools()) GTEST_SKIP() << "TIFF tools missing";
  enum Picture { kPattern, kFew, kGrey, kTwo };
  struct Case {
    const char* name;
    Picture picture;
    int bits, samples, compression, photometric;
    int expectBits, expectSamples, expectPhotometric;
    int tolerance;  // against the source picture; -1: only ours against Pillow
  };
  // After the picture come the four values asked for, then the three the reader must report. They
  // differ where the writer decides: "palette 8 lzw" asks for photometric 2 and gets 3, "rgb jpeg
  // ycbcr" asks for 2 and gets 6. A fax coding on colour rows or JPEG on palette rows must not
  // fail or lose pixels; the 0 at the end demands an exact read-back.
  const Case cases[] = {
      {"rgb none", kPattern, 8, 3, 0, 2, 8, 3, 2, 0},
      {"rgb lzw predictor", kPattern, 8, 3, 5, 2, 8, 3, 2, 0},
      {"rgb packbits", kPattern, 8, 3, 8, 2, 8, 3, 2, 0},
      {"rgb jpeg ycbcr", kPattern, 8, 3, 7, 2, 8, 3, 6, -1},
      {"rgb fax falls back", kPattern, 8, 3, 4, 2, 8, 3, 2, 0},
      {"palette 8 lzw", kFew, 8, 1, 5, 2, 8, 1, 3, 0},
      {"palette 4 packbits", kFew, 4, 1, 8, 2, 4, 1, 3, 0},
      {"palette jpeg falls back", kFew, 8, 1, 7, 2, 8, 1, 3, 0},
      {"grey 8", kGrey, 8, 1, 0, 1, 8, 1, 1, 0},
      {"grey 16 lzw", kGrey, 16, 1, 5, 1, 16, 1, 1, 0},
      {"bilevel none", kTwo, 1, 1, 0, 1, 1, 1, 1, 0},
      {"bilevel modified huffman", kTwo, 1, 1, 1, 0, 1, 1, 0, 0},
      {"bilevel g3", kTwo, 1, 1, 2, 0, 1, 1, 0, 0},
      {"bilevel g3 2d", kTwo, 1, 1, 3, 0, 1, 1, 0, 0},
      {"bilevel g4", kTwo, 1, 1, 4, 0, 1, 1, 0, 0},
      {"bilevel lzw", kTwo, 1, 1, 5, 0, 1, 1, 1, 0},
      {"bilevel packbits", kTwo, 1, 1, 8, 0, 1, 1, 1, 0},
      {"bilevel jpeg stored plainly", kTwo, 1, 1, 7, 0, 1, 1, 1, 0},
      {"cmyk", kPattern, 8, 4, 5, 5, 8, 4, 5, -1},
      {"cielab", kPattern, 8, 3, 8, 7, 8, 3, 7, -1},
  };
  TempDir dir;
  // Only collects files and their checks in the loop; the comparisons wait for Check after it.
  PillowReadBack pillowReads;
  for (const Case& c : cases) {
    WriteRun w;
    TIEBitmap source;
    switch (c.picture) {
      case kPattern:
        FillPattern(source, 67, 41);
        break;
      case kFew:
        FillFewColours(source, 67, 41, 9);
        break;
      case kGrey:
        FillGrey(source, 67, 41);
        break;
      case kTwo:
        FillTwoColours(source, 67, 41);
        break;
    }
    w.params.BitsPerSample = c.bits;
    w.params.SamplesPerPixel = c.samples;
    w.params.TIFFCompression = uint8_t(c.compression);
    w.params.TIFFPhotometric = uint8_t(c.photometric);
    TMemoryStream out;
    w.Write(out, &source);
    ASSERT_FALSE(w.abort) << c.name << ": " << w.reason;
    EXPECT_EQ(w.pages, 1);
    // The index comes from the address of c, so c has to stay a reference into cases. Each row
    // needs a name of its own because the files must still be there when Check runs.
    const std::string file = dir.File("row" + std::to_string(&c - cases) + ".tif");
    SaveFile(out, file);
    EXPECT_TRUE(RunCommand("tiffinfo -D " + file)) << c.name;
    // The status of a pipe is that of its last command, so this is true when grep finds a
    // complaint. 2>&1 sends tiffinfo's warnings, which go to the error output, through grep as
    // well.
    EXPECT_FALSE(RunCommand("tiffinfo -D " + file + " 2>&1 | grep -qi -e error -e warning")) << c.name;
    TiffRead back;
    back.Read(file);
    EXPECT_FALSE(back.abort) << c.name << ": " << back.reason;
    EXPECT_EQ(back.params.BitsPerSample, c.expectBits) << c.name;
    EXPECT_EQ(back.params.SamplesPerPixel, c.expectSamples) << c.name;
    EXPECT_EQ(back.params.TIFFPhotometric, c.expectPhotometric == 8 ? 7 : c.expectPhotometric) << c.name;
    const std::vector<uint8_t> ours = BitmapRGB(back.bitmap);
    // Rows at 0 must give back the source exactly. JPEG is lossy, and CMYK and CIELab go through a
    // colour conversion, so those rows carry -1 and skip the comparison.
    if (c.tolerance >= 0) {
      EXPECT_EQ(FirstDifference(ours, BitmapRGB(source), 67), "") << c.name;
    }
    // Leaves out the CMYK and CIELab rows; for them the test rests on tiffinfo and on the tags our
    // reader reports.
    if (c.picture != kPattern || (c.photometric != 5 && c.photometric != 7)) {
      // The check runs after the loop, when c, back and ours of this round are gone, so the lambda
      // holds copies of the name, the pixels and the JPEG flag.
      pillowReads.Add(file, c.bits == 16 ? "I16" : "RGB",
                      [name = c.name, ours, jpeg = c.compression == 7](const RGBImage& pillow) {
                        // JPEG decoders may round differently, hence 2 levels of slack there; the
                        // other codings have to agree to the byte.
                        EXPECT_LE(MaxDiff(ours, pillow.rgb), jpeg ? 2 : 0) << name;
                      });
    }
  }
  pillowReads.Check(dir);
}

// Palette indices and grey levels of ie8p, ie8g and ie16g pictures are
// written as they are: libtiff's tools and Pillow read the same values back,
// 16-bit levels with their low byte, and so does our reader.
TEST(TiffWriter, PaletteAndGreyRowsWrittenAsTheyAre) {
  if (!HaveTiffTools() || !HaveTool("tiff2rgba")) GTEST_SKIP() << "TIFF tools missing";
  constexpr int W = 37, H = 11;
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int bits, compression;
    const char* tiffinfo;  // what tiffinfo says of the written page
  };
  const Case cases[] = {
      {"ie16g, 16 bits", ie16g, 16, 0, "Bits/Sample: 16"},   {"ie16g, 16 bits LZW", ie16g, 16, 5, "Bits/Sample: 16"},
      {"ie8g, 8 bits PackBits", ie8g, 8, 8, "min-is-black"}, {"ie8p, 8 bits", ie8p, 8, 0, "palette color"},
      {"ie8p, 8 bits LZW", ie8p, 8, 5, "palette color"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap source;
    source.Allocate(W, H, c.format);
    // Levels and indices that a conversion through 24-bit colour changes:
    // every low byte of the 16-bit levels, indices of palette entries with
    // the same colour.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // v runs from 0 to 406. The 16-bit levels end at 406 * 157 + 3 = 63745, so none wraps. The
        // factors 157 and 7 are odd, so within 256 successive pixels each low byte, or each
        // palette index, turns up once.
        const int v = y * W + x;
        uint8_t* row = source.GetScanline(y);
        if (c.format == ie16g)
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v * 157 + 3);
        else
          row[x] = uint8_t(v * 7);
      }
    // Entries 2k and 2k + 1 share a colour: 4 and 5 both hold 2 * 0x010203 = 0x020406. A writer
    // that looked indices up again by colour could not tell 5 from 4, and the comparison of stored
    // values would show it.
    if (c.format == ie8p)
      for (int i = 0; i < 256; ++i) source.SetPaletteEntry(i, uint32_t((i / 2) * 0x010203) & 0xFFFFFF);
    WriteRun w;
    w.params.BitsPerSample = c.bits;
    w.params.SamplesPerPixel = 1;
    w.params.TIFFCompression = uint8_t(c.compression);
    TMemoryStream out;
    w.Write(out, &source);
    ASSERT_FALSE(w.abort) << w.reason;
    const std::string file = dir.File("native.tif");
    SaveFile(out, file);
    EXPECT_TRUE(RunCommand("tiffinfo " + file + " | grep -q '" + c.tiffinfo + "'"));
    // Makes libtiff decode the strips; the tiffinfo call above prints the tags without reading
    // pixel data.
    EXPECT_TRUE(RunCommand("tiff2rgba " + file + " " + dir.File("rgba.tif")));

    // The stored values through Pillow: 16-bit levels as numbers, indices as indices.
    const std::string script =
        "from PIL import Image\nimport sys\nim=Image.open(sys.argv[1])\n"
        "open(sys.argv[2],'w').write(' '.join(str(v) for v in im.getdata()))\n";
    WriteFileBytes(dir.File("values.py"), std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_TRUE(RunCommand(PillowPython() + " " + dir.File("values.py") + " " + file + " " + dir.File("values.txt")));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("values.txt"));
    const std::string text(bytes.begin(), bytes.end());  // ends in a zero for strtol
    std::vector<int> stored;
    for (const char* p = text.c_str(); p < text.c_str() + text.size();) {
      char* end = nullptr;
      // The number is stored before the test for progress. Text that is no number therefore adds a
      // stray 0 and breaks the size check below, instead of ending the list unnoticed.
      stored.push_back(int(std::strtol(p, &end, 10)));
      if (end == p) break;
      p = end;
    }
    // Must stop the test on a mismatch, since the loops below index stored by W and H.
    ASSERT_EQ(stored.size(), size_t(W) * H);
    int changed = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* row = source.GetScanline(y);
        const int want = c.format == ie16g ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
        changed += stored[size_t(y) * W + x] != want;
      }
    EXPECT_EQ(changed, 0) << "values changed by the writer";

    // Our reader gives the same picture back.
    TiffRead back;
    // Asks for the stored form instead of 24-bit colour; without it the rows could not be compared
    // byte for byte with the source.
    back.params.NativePixelFormat = true;
    back.Read(file);
    ASSERT_FALSE(back.abort) << back.reason;
    ASSERT_EQ(back.bitmap.PixelFormat(), c.format == ie8g ? ie8g : c.format);
    // Compares the 37 or 74 bytes that hold pixels, so whatever follows them in a row has no say.
    int differ = 0;
    for (int y = 0; y < H; ++y)
      differ +=
          std::memcmp(back.bitmap.GetScanline(y), source.GetScanline(y), size_t(W) * (c.format == ie16g ? 2 : 1)) != 0;
    EXPECT_EQ(differ, 0) << "rows read back differ";
    if (c.format == ie8p) {
      for (int i = 0; i < 256; ++i)
        EXPECT_EQ(IEPackRGB(back.bitmap.GetPaletteEntry(i)), IEPackRGB(source.GetPaletteEntry(i))) << i;
    }
  }
}

// Widths of the pages of a file as our reader sees them.
std::vector<int> PageWidths(TStream& s) {
  std::vector<int> widths;
  // The first index that leaves the bitmap empty ends the list. That works because each page gets
  // a new TiffRead: a bitmap kept from the page before would hide the end. The stream goes back to
  // 0 each time, as a read moves it.
  for (int i = 0;; ++i) {
    TiffRead r;
    s.SetPosition(0);
    r.ReadStream(s, i);
    if (r.bitmap.IsEmpty()) break;
    widths.push_back(r.bitmap.Width());
  }
  return widths;
}

TEST(TiffWriter, PagesAreInsertedFirstMiddleAndLast) {
  struct Case {
    int index;
    std::vector<int> widths;
  };
  const Case cases[] = {{0, {30, 10, 20}}, {1, {10, 30, 20}}, {9, {10, 20, 30}}};
  for (const Case& c : cases) {
    TMemoryStream s;
    // The width marks the page: 10 starts the file, 20 goes behind it, and 30 is inserted at the
    // index under test. With index 1 the widths then read 10, 30, 20.
    for (int w : {10, 20, 30}) {
      WriteRun run;
      TIEBitmap b;
      FillPattern(b, w, 5);
      const bool append = w != 10;
      // Index 9 is past the end of the chain and means "last", which keeps page 20 behind page 10
      // in every case.
      run.params.TIFFImageIndex = w == 20 ? 9 : c.index;
      s.SetPosition(0);
      run.Write(s, &b, append);
      ASSERT_FALSE(run.abort) << run.reason;
      EXPECT_EQ(run.pages, w / 10);
    }
    EXPECT_EQ(PageWidths(s), c.widths) << c.index;
    if (HaveTool("tiffinfo")) {
      TempDir dir;
      s.SaveToFile(dir.File("p.tif"));
      // The shell counts the directories tiffinfo lists, so a second reader has to find the three
      // pages through the same links.
      EXPECT_TRUE(RunCommand("test $(tiffinfo -D " + dir.File("p.tif") + " | grep -c 'TIFF Directory') = 3"));
    }
  }
}

// The entry of a tag in the first directory: type, count, value field.
struct Field {
  uint16_t type = 0;
  uint32_t count = 0, value = 0;
};
// Follows the offset at byte 4 to the directory: a 2-byte entry count, then entries of 12 bytes
// with tag, type, count and value. The value field holds data of up to 4 bytes itself and
// otherwise an offset into the file. An absent tag gives all zeros. Only little-endian files can
// be read this way.
Field FindField(const std::vector<uint8_t>& f, uint16_t tag) {
  const uint32_t dir = LE32(&f[4]);
  for (uint32_t i = 0; i < LE16(&f[dir]); ++i) {
    const uint8_t* e = &f[dir + 2 + i * 12];
    if (LE16(e) == tag) return Field{LE16(e + 2), LE32(e + 4), LE32(e + 8)};
  }
  return Field{};
}

TEST(TiffWriter, TagsOfPagesIPTCTextAndStrips) {
  WriteRun run;
  TIEBitmap b;
  FillPattern(b, 3000, 2000);
  run.params.TIFFPageNumber = 2;
  run.params.TIFFPageCount = 5;
  run.params.TIFFDocumentName = "abc";
  const uint8_t item = 'x';
  run.params.IPTCList->AddBufferItem(2, 5, 1, &item);  // a 14-byte block
  TMemoryStream s;
  run.Write(s, &b);
  ASSERT_FALSE(run.abort) << run.reason;
  const std::vector<uint8_t>& f = s.Bytes();
  // Two 16-bit numbers share the value field, the page number in the low half and the page count
  // in the high half: 2 + 5 * 65536 = 327682.
  const Field page = FindField(f, 297);
  EXPECT_EQ(page.value, 2u | (5u << 16));
  // Type 4 is a 32-bit number, so the count is in units of 4 bytes: 14 bytes round up to 4 units.
  // Those 16 bytes don't fit the value field, which therefore holds their offset.
  const Field iptc = FindField(f, 33723);
  EXPECT_EQ(iptc.type, 4);
  EXPECT_EQ(iptc.count, 4u);  // padded with zeros to 16 bytes
  EXPECT_EQ(f[iptc.value + 14], 0);
  EXPECT_EQ(f[iptc.value + 15], 0);
  EXPECT_EQ(f[iptc.value + 12], 'x');
  // A text of 3 characters and its zero sit in the value field.
  const Field name = FindField(f, 269);
  EXPECT_EQ(name.count, 4u);
  EXPECT_EQ(name.value, uint32_t('a' | ('b' << 8) | ('c' << 16)));
  // 18,000,000 bytes of rows in 524,288-byte strips: 35 strips of 58 rows.
  EXPECT_EQ(FindField(f, 278).value, 58u);
  // A row takes 9000 bytes and 524288 / 9000 = 58.25, so 58 whole rows fit a strip. 34 strips
  // cover 1972 of the 2000 rows, and a 35th holds the last 28.
  EXPECT_EQ(FindField(f, 273).count, 35u);
}

TEST(TiffWriter, RationalsKeepADenominatorAndSignedValuesTheirSign) {
  WriteRun run;
  run.params.HasEXIF = true;
  run.params.EXIFExposureBiasValue = -0.5;
  run.params.EXIFXResolution = 3e9;  // beyond 32 bits: the largest numerator
  run.params.EXIFExifVersion = "0220 and more";
  TMemoryStream s;
  // Without a bitmap the writer still makes a directory, here with the EXIF values alone, and the
  // reader takes them back from it.
  run.Write(s, nullptr);
  ASSERT_FALSE(run.abort);
  const std::vector<uint8_t>& f = s.Bytes();
  // A rational is 8 bytes, so the field holds the offset of numerator and denominator. 3000000000
  // is above the signed limit 2147483647 but below 4294967296: an unsigned numerator over 1
  // carries it exactly.
  const Field x = FindField(f, 282);
  EXPECT_EQ(LE32(&f[x.value + 4]), 1u);
  EXPECT_EQ(LE32(&f[x.value]), 3000000000u);
  TiffRead back;
  s.SetPosition(0);
  back.ReadStream(s);
  // An unsigned rational would lose the minus sign. -0.5 is exact in binary, so dividing the two
  // stored integers gives the same double.
  EXPECT_DOUBLE_EQ(back.params.EXIFExposureBiasValue, -0.5);
  // The EXIF version is a field of four characters; the rest of the text is dropped.
  EXPECT_EQ(back.params.EXIFExifVersion, "0220");
}

TEST(TiffWriter, RefusalsAndShortWrites) {
  {
    WriteRun run;
    TIEBitmap b;
    FillPattern(b, 4, 4);
    TMemoryStream s;
    // The start of a big-endian TIFF: MM, the number 42 and the offset 8, with the high byte
    // first. Our pages are little-endian and one file can't mix both orders, so the insertion has
    // to be refused.
    const uint8_t mm[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
    s.WriteBuffer(mm, 8);
    run.Write(s, &b, true);
    EXPECT_TRUE(run.abort);
    EXPECT_EQ(run.pages, 0);
    EXPECT_NE(run.reason.find("little-endian"), std::string::npos);
  }
  {
    // A stream that takes 100 bytes: the write fails with a reason and the
    // result 0.
    class Short : public TMemoryStream {
     public:
      int64_t Write(const void* b, int64_t n) override {
        // The limit is a position, not a total: at position 90 a write of 40 bytes stores 10,
        // while bytes below 100 can still be overwritten. The returned count is the writer's only
        // sign of the loss.
        const int64_t room = std::max<int64_t>(0, 100 - Position());
        return TMemoryStream::Write(b, std::min(n, room));
      }
    } s;
    WriteRun run;
    TIEBitmap b;
    FillPattern(b, 40, 40);
    run.Write(s, &b);
    EXPECT_TRUE(run.abort);
    EXPECT_EQ(run.pages, 0);
  }
}

TEST(TiffWriter, AnnotationsTravelWithThePage) {
  WriteRun run;
  TIEBitmap b;
  FillPattern(b, 8, 8);
  TIEImagingObject& line = run.params.ImagingAnnotations->Add();
  line.SetMarkType(3);
  line.Points = {{1, 2}, {30, 40}};
  TMemoryStream s;
  run.Write(s, &b);
  TiffRead back;
  s.SetPosition(0);
  back.ReadStream(s);
  // Stops the test before Object(0) is asked for in an empty list. line refers to an object held
  // by run.params, so run has to outlive the comparison.
  ASSERT_EQ(back.params.ImagingAnnotations->Count(), 1);
  EXPECT_EQ(back.params.ImagingAnnotations->Object(0).Points, line.Points);
}

// A stream that takes Room more bytes, then refuses.
class FailingStream : public TMemoryStream {
 public:
  // A budget over all writes, wherever they land, so patching an old link uses it up too. It
  // starts at 0: nothing is stored until a test sets it.
  int64_t room = 0;
  int64_t Write(const void* b, int64_t n) override {
    const int64_t take = std::min(n, std::max<int64_t>(room, 0));
    room -= take;
    return TMemoryStream::Write(b, take);
  }
};

TEST(TiffWriter, AFailedInsertionLeavesTheChainAsItWas) {
  FailingStream s;
  s.room = 1 << 30;
  for (int w : {10, 20}) {
    WriteRun run;
    TIEBitmap b;
    FillPattern(b, w, 5);
    run.params.TIFFImageIndex = 9;
    s.SetPosition(0);
    run.Write(s, &b, w != 10);
    ASSERT_FALSE(run.abort);
  }
  // The new page's data is written, then the stream fills before its
  // directory: the link to page 2 is never made.
  for (int64_t room : {10, 200, 500}) {
    // All three attempts work on the same stream, so each one starts from what the failed one
    // before it left behind. The page has 30 * 5 * 3 = 450 bytes of pixels, and the different
    // budgets stop the write at different points.
    WriteRun run;
    TIEBitmap b;
    FillPattern(b, 30, 5);
    // Index 0 puts the page in front, which means changing the link in the file header. If that
    // link were changed before the directory was complete, the two old pages would be lost.
    run.params.TIFFImageIndex = 0;
    s.room = room;
    s.SetPosition(0);
    run.Write(s, &b, true);
    EXPECT_TRUE(run.abort) << room;
    // Reading uses no budget, so the chain can be walked on the full stream. The parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(PageWidths(s), (std::vector<int>{10, 20})) << room;
  }
}

// A file of `size` bytes of which only the first ones are kept: a small
// TIFF file followed by a hole that reads as zeros; writes past the kept
// bytes are counted, not stored.
class SparseFile : public TStream {
 public:
  SparseFile(std::vector<uint8_t> head, int64_t size) : head_(std::move(head)), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // A position at or past the end gives a count of 0. With 300 kept bytes, a read of 4 at 298
    // returns two of them and two zeros.
    const int64_t n = std::clamp<int64_t>(size_ - at_, 0, count);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) out[i] = at_ + i < int64_t(head_.size()) ? head_[size_t(at_ + i)] : 0;
    at_ += n;
    return n;
  }
  // Moves the position and grows the size but drops the data, even inside head_. A test can check
  // the writer's result and reason on this file, not read the new page back.
  int64_t Write(const void*, int64_t count) override {
    at_ += count;
    size_ = std::max(size_, at_);
    return count;
  }
  // Does no range check: a position past the end is allowed, Read returns 0 there and Write
  // extends the file up to it.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    at_ = origin == soBeginning ? offset : origin == soCurrent ? at_ + offset : size_ + offset;
    return at_;
  }

 private:
  std::vector<uint8_t> head_;
  int64_t size_;
  int64_t at_ = 0;
};

TEST(TiffWriter, APageBeyondFourGigabytesIsRefused) {
  TMemoryStream small;
  TIEBitmap b;
  FillPattern(b, 10, 5);
  WriteRun first;
  first.Write(small, &b);
  ASSERT_FALSE(first.abort);
  const std::vector<uint8_t> head(small.Bytes().begin(), small.Bytes().end());
  // TIFF offsets have 32 bits. The first size leaves ample room for the page; the second,
  // 4294967306, already lies beyond any offset a link could hold. SparseFile gives that size
  // without using the memory or disk space.
  for (int64_t size : {int64_t(1) << 20, (int64_t(1) << 32) + 10}) {
    SparseFile file(head, size);
    WriteRun run;
    run.params.TIFFImageIndex = 1;
    run.Write(file, &b, true);
    const bool beyond = size > (int64_t(1) << 32);
    EXPECT_EQ(run.abort, beyond) << size;
    EXPECT_EQ(run.reason, beyond ? "The TIFF file would pass 4 GB." : "") << size;
  }
}

TEST(TiffWriter, InsertionIntoACyclicChainEnds) {
  TMemoryStream s;
  WriteRun first;
  TIEBitmap b;
  FillPattern(b, 10, 5);
  first.Write(s, &b);
  // The only directory links back to itself.
  const uint32_t dir = LE32(s.Memory() + 4);
  // The link to the next page follows the entries: 2 bytes of count and 12 for each entry, so with
  // 12 entries it sits at dir + 146.
  endo::image::PutLE32(s.Memory() + dir + 2 + LE16(s.Memory() + dir) * 12, dir);
  WriteRun second;
  // Index 9 sends the writer looking for the end of a chain that has none. It has to notice the
  // directory it has already seen, count it once and add the new page: 2 pages.
  second.params.TIFFImageIndex = 9;
  s.SetPosition(0);
  second.Write(s, &b, true);
  EXPECT_FALSE(second.abort) << second.reason;
  EXPECT_EQ(second.pages, 2);
}

// Three pages of a fax file in three codings; the pages read back as
// written, and a sheet of them is left for a person to look at.
TEST(TiffWriter, MultiPageFaxFileSheet) {
  TMemoryStream s;
  std::vector<std::vector<uint8_t>> written;
  const int codings[] = {4, 3, 1};
  for (int page = 0; page < 3; ++page) {
    TIEBitmap b;
    b.Allocate(200, 120, ie1g);
    for (int y = 0; y < 120; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < 200; ++x) {
        const bool black = (y > 20 + page * 20 && y < 40 + page * 20 && x > 10 && x < 190) || (x + y * page) % 37 == 0;
        // A cleared bit is black and the leftmost pixel is the top bit: x = 10 is byte 1, mask
        // 0x80 >> 2 = 0x20.
        if (black)
          row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        else
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
    WriteRun run;
    run.params.BitsPerSample = 1;
    run.params.SamplesPerPixel = 1;
    run.params.TIFFCompression = uint8_t(codings[page]);
    run.params.TIFFImageIndex = 9;
    s.SetPosition(0);
    run.Write(s, &b, page > 0);
    ASSERT_FALSE(run.abort) << run.reason;
    written.push_back(BitmapRGB(b));
  }
  TIEBitmap sheet;
  // Each page gets 200 columns and a gap of 10 in the grey of the fill. The last pixel copied is
  // at 2 * 210 + 199 = 619, inside the 630 columns.
  sheet.Allocate(3 * 210, 120, ie24RGB);
  sheet.Fill(128);
  for (int page = 0; page < 3; ++page) {
    TiffRead r;
    s.SetPosition(0);
    r.ReadStream(s, page);
    ASSERT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(FirstDifference(BitmapRGB(r.bitmap), written[size_t(page)], 200), "") << page;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x) {
        const TRGB c = r.bitmap.GetPixelRGB(x, y);
        std::memcpy(sheet.GetScanline(y) + 3 * (page * 210 + x), &c, 3);
      }
  }
  // Puts the sheet beside the test program, whatever directory the test is started from.
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  TMemoryStream png;
  FilterRun out;
  TFilterProgress p = out.Progress();
  IEWritePNGStream(png, sheet, out.params, p, nullptr);
  png.SaveToFile((here / "tiff_fax_pages.png").string());
  EXPECT_FALSE(out.abort);
}

}  // namespace
}  // namespace endo::test
