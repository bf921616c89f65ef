// Targa filter: files of ImageMagick, Pillow and netpbm (raw and run-length
// coded, colour-mapped, grey, 24 and 32 bits, both origins) decode as Pillow
// decodes them, alpha included; hand-made files show the format's corners;
// every writer option reads back in Pillow and ImageMagick.
#include "image/formats/targa_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "image/core/ie_mask.h"
#include "image/formats/format_detectors.h"
#include "image/formats/le_bytes.h"
#include "small_format_test_support.h"

using namespace endo::test;
using endo::image::LE16;
using endo::image::LE32;
using ::testing::HasSubstr;

namespace {

// Decodes bytes as a Targa file into run.bitmap and run.params. The progress object comes from
// run, so an abort, its reason and the progress reports can be read from run afterwards; callers
// check run.abort before they look at pixels. Pass mask to receive the alpha channel.
void Read(const std::vector<uint8_t>& bytes, FilterRun& run, std::unique_ptr<TIEMask>* mask = nullptr,
          bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  // Without a mask from the caller, the filter still needs a pointer to fill, so it gets this one,
  // which is dropped on return.
  std::unique_ptr<TIEMask> own;
  IEReadTGAStream(stream, run.bitmap, run.params, progress, paramsOnly, mask != nullptr ? *mask : own, false);
}

// Counterpart of Read: encodes bitmap with run.params and returns the whole file. The bitmap is a
// separate argument, so only params and progress come from run. A failed write still returns
// whatever reached the stream, so check run.abort first.
std::vector<uint8_t> Write(TIEBitmap& bitmap, FilterRun& run, TIEMask* mask = nullptr) {
  TMemoryStream out;
  TFilterProgress progress = run.Progress();
  IEWriteTGAStream(out, bitmap, run.params, progress, mask);
  return out.Bytes();
}

// A header of 18 bytes; pixels and the rest appended by the caller.
std::vector<uint8_t> Header(int imageType, int depth, int width, int height, int descriptor, int mapLength = 0,
                            int mapBits = 0, int mapFirst = 0) {
  // The leading zero is the image ID length, so the colour map or the pixels must follow the
  // header directly. The second byte announces a colour map and is set only when mapLength is
  // above zero.
  std::vector<uint8_t> h = {0, uint8_t(mapLength > 0 ? 1 : 0), uint8_t(imageType)};
  PutLE(h, uint64_t(mapFirst), 2);
  PutLE(h, uint64_t(mapLength), 2);
  h.push_back(uint8_t(mapBits));
  // Both 16-bit image origins, written together as four zero bytes. With them the depth lands at
  // offset 16 and the descriptor at offset 17, the offsets the writing tests look at.
  PutLE(h, 0, 4);
  PutLE(h, uint64_t(width), 2);
  PutLE(h, uint64_t(height), 2);
  h.push_back(uint8_t(depth));
  h.push_back(uint8_t(descriptor));
  return h;
}

// Collects the mask row by row from the top, the same order as RGBAImage::alpha, so the two
// vectors can be compared directly.
std::vector<uint8_t> Alphas(TIEMask& mask) {
  std::vector<uint8_t> out;
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) out.push_back(uint8_t(mask.GetPixel(x, y)));
  return out;
}

// The test pattern with an alpha ramp, as a PNG Pillow saves (tools take it
// as their source).
const char* kMakeSource =
    "from PIL import Image\nimport sys\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
    "a=Image.new('L', im.size)\na.putdata([(x*9+y*5)%256 for y in range(im.size[1]) for x in range(im.size[0])])\n"
    "im.putalpha(a)\nim.save(sys.argv[2])\n";

// One tool command and what the reader must report for its file. RunShell puts the command inside
// double quotes, so double quotes within a command must carry a backslash that survives into the
// string.
struct ToolCase {
  const char* name;
  const char* command;  // %in: the pattern PNG with alpha, %out: the TGA file
  int bits, samples;
  bool alpha;
  int topDown = -1;  // 1: the file stores the top row first (descriptor bit 5), 0: the bottom row; -1: either
};

class TargaFromTools : public ::testing::TestWithParam<ToolCase> {};

// Builds a 37 x 23 pattern, gives it an alpha ramp through Pillow, lets the case's tool turn that
// PNG into a Targa file, then decodes the file twice: with Pillow as the reference and with the
// filter. Pixels, alpha and the reported format must all agree.
TEST_P(TargaFromTools, PixelsAndAlphaEqualPillow) {
  const ToolCase& c = GetParam();
  if (PillowPython().empty() || !HaveTool("convert") || !HaveTool("ppmtotga")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  WriteFileBytes(dir.File("src.py"), Bytes(kMakeSource));
  ASSERT_TRUE(
      RunCommand(PillowPython() + " " + dir.File("src.py") + " " + dir.File("in.ppm") + " " + dir.File("in.png")));
  std::string command = c.command;
  // Only %py is replaced here; %in and %out stay for RunShell. The search restarts at the
  // beginning after each replacement, so the loop ends only because the interpreter's path does
  // not itself contain %py.
  for (size_t at; (at = command.find("%py")) != std::string::npos;) command.replace(at, 3, PillowPython());
  ASSERT_TRUE(RunShell(command, dir.File("in.png"), dir.File("f.tga"))) << command;
  const RGBAImage ref = PillowDecodeRGBA(dir, dir.File("f.tga"));
  ASSERT_EQ(ref.width, 37);
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("f.tga"));
  TFixedMemoryStream probe(bytes.data(), int64_t(bytes.size()));
  EXPECT_TRUE(IEIsTGAStream(probe));
  // Pixel equality alone cannot show which row order was tested, since both orders decode to the
  // same picture. Bit 5 of the descriptor proves that the tool really wrote the order the case
  // names.
  if (c.topDown >= 0) {
    ASSERT_GT(bytes.size(), 17u);
    EXPECT_EQ((bytes[17] & 0x20) != 0, c.topDown == 1) << "the file's row order is not the one the case is about";
  }
  FilterRun run;
  std::unique_ptr<TIEMask> mask;
  Read(bytes, run, &mask);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.BitsPerSample, c.bits);
  EXPECT_EQ(run.params.SamplesPerPixel, c.samples);
  EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), ref.rgb, 37), "");
  // Checks both directions: a file with alpha must yield a mask, and a file without alpha must
  // leave the pointer null. It is an assertion because the next step dereferences the mask.
  ASSERT_EQ(mask != nullptr, c.alpha);
  if (c.alpha) {
    EXPECT_EQ(Alphas(*mask), ref.alpha);
  }
  EXPECT_EQ(run.reports.back(), 100);
}

// Each case's name becomes part of the test's name, so it must be unique and hold only letters and
// digits. Cases that leave out the last value keep topDown at -1 and accept either row order.
INSTANTIATE_TEST_SUITE_P(
    Files, TargaFromTools,
    ::testing::Values(
        ToolCase{"MagickRaw", "convert %in -alpha off -compress None TGA:%out", 8, 3, false},
        ToolCase{"MagickRLE", "convert %in -alpha off -compress RLE TGA:%out", 8, 3, false},
        ToolCase{"MagickMapped", "convert %in -alpha off -colors 60 -type Palette -compress None TGA:%out", 8, 1,
                 false},
        ToolCase{"MagickMappedRLE", "convert %in -alpha off -colors 60 -type Palette -compress RLE TGA:%out", 8, 1,
                 false},
        ToolCase{"MagickGrey", "convert %in -alpha off -colorspace Gray -type Grayscale TGA:%out", 8, 1, false},
        ToolCase{"MagickAlpha", "convert %in -compress RLE TGA:%out", 8, 4, true},
        // Both row orders of both writers, every depth.
        ToolCase{"MagickBottomUp", "convert %in -alpha off -compress None TGA:%out", 8, 3, false, 0},
        ToolCase{"MagickTopDown", "convert %in -alpha off -orient TopLeft -compress None TGA:%out", 8, 3, false, 1},
        ToolCase{"MagickTopDownRLE", "convert %in -alpha off -orient TopLeft -compress RLE TGA:%out", 8, 3, false, 1},
        ToolCase{"MagickMappedBottomUp", "convert %in -alpha off -colors 60 -type Palette TGA:%out", 8, 1, false, 0},
        ToolCase{"MagickMappedTopDown", "convert %in -alpha off -colors 60 -type Palette -orient TopLeft TGA:%out", 8,
                 1, false, 1},
        ToolCase{"MagickGreyBottomUpRLE",
                 "convert %in -alpha off -colorspace Gray -type Grayscale -compress RLE TGA:%out", 8, 1, false, 0},
        ToolCase{"MagickGreyTopDown",
                 "convert %in -alpha off -colorspace Gray -type Grayscale -orient TopLeft TGA:%out", 8, 1, false, 1},
        ToolCase{"MagickAlphaBottomUp", "convert %in -compress None TGA:%out", 8, 4, true, 0},
        ToolCase{"MagickAlphaTopDownRLE", "convert %in -orient TopLeft -compress RLE TGA:%out", 8, 4, true, 1},
        ToolCase{"PillowRGBBottomUpRLE",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('RGB').save('%out', rle=True)\\\"", 8, 3,
                 false, 0},
        ToolCase{"PillowRGBTopDown",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('RGB').save('%out', orientation=1)\\\"",
                 8, 3, false, 1},
        ToolCase{"PillowGreyTopDown",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('L').save('%out', orientation=1)\\\"", 8,
                 1, false, 1},
        ToolCase{"PillowPaletteBottomUpRLE",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('RGB').convert('P', "
                 "palette=Image.ADAPTIVE, colors=40).save('%out', rle=True)\\\"",
                 8, 1, false, 0},
        ToolCase{"PillowAlphaBottomUp", "%py -c \\\"from PIL import Image; Image.open('%in').save('%out')\\\"", 8, 4,
                 true},
        ToolCase{"PillowAlphaTopDownRLE",
                 "%py -c \\\"from PIL import Image; Image.open('%in').save('%out', rle=True, orientation=1)\\\"", 8, 4,
                 true},
        ToolCase{"PillowGreyRLE",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('L').save('%out', rle=True)\\\"", 8, 1,
                 false},
        ToolCase{"PillowPalette",
                 "%py -c \\\"from PIL import Image; Image.open('%in').convert('RGB').convert('P', "
                 "palette=Image.ADAPTIVE, colors=40).save('%out', orientation=1)\\\"",
                 8, 1, false},
        ToolCase{"NetpbmRGB", "pngtopam %in | ppmtotga -rgb -norle > %out", 8, 3, false},
        ToolCase{"NetpbmRGBRLE", "pngtopam %in | ppmtotga -rgb > %out", 8, 3, false},
        ToolCase{"NetpbmMapped", "pngtopam %in | pnmquant 50 | ppmtotga -cmap > %out", 8, 1, false},
        ToolCase{"NetpbmGrey", "pngtopam %in | ppmtopgm | ppmtotga -mono > %out", 8, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hand-made files

TEST(TargaRead, WithoutFooterTheDefaults) {
  // Uncompressed, 24 bits, one pixel, and nothing after it: with no footer there is no extension
  // area, so gamma, aspect and date must come from the reader's defaults.
  std::vector<uint8_t> f = Header(2, 24, 1, 1, 0);
  f.insert(f.end(), {1, 2, 3});
  FilterRun run;
  Read(f, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.TGAPixelAspect, 1.0);
  EXPECT_EQ(run.params.TGAGamma, 2.2);
  // Seconds since 1970 divided by 86400 give days, and 25569 shifts them to the day count that
  // TGADate uses. std::time knows no time zone, while the default is local time, so a tolerance of
  // one day absorbs the offset.
  const double now = 25569.0 + double(std::time(nullptr)) / 86400.0;
  EXPECT_NEAR(run.params.TGADate, now, 1.0);  // today, local time
  // The file stores blue, green, red, and TRGB takes its values in that order too, so {1, 2, 3}
  // matches unswapped. BitmapRGB, used in other tests, returns red first.
  EXPECT_EQ(run.bitmap.GetPixelRGB(0, 0), (TRGB{1, 2, 3}));
}

// Rows of a 3 x 2 24-bit picture: row 0 red, green, blue; row 1 white, black, grey.
std::vector<uint8_t> TopRows() { return {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128}; }

// Stores one 3 x 2 picture in all four orientations and as packets that cross a row end. Except
// for the single-colour run, each case must decode to the same pixels. The want vector is TopRows
// with red and blue exchanged, because the file holds blue first.
TEST(TargaRead, OrientationAndPackets) {
  const std::vector<uint8_t> want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  const std::vector<uint8_t> rows = TopRows();
  // A row is 3 pixels of 3 bytes, so byte 9 starts row 1. Putting the second half first gives the
  // bottom-up file.
  std::vector<uint8_t> bottomUp(rows.begin() + 9, rows.end());
  bottomUp.insert(bottomUp.end(), rows.begin(), rows.begin() + 9);
  std::vector<uint8_t> mirrored;  // right-to-left, top row first
  for (int r = 0; r < 2; ++r)
    for (int x = 2; x >= 0; --x)
      mirrored.insert(mirrored.end(), rows.begin() + r * 9 + x * 3, rows.begin() + r * 9 + x * 3 + 3);
  std::vector<uint8_t> mirroredBottomUp(mirrored.begin() + 9, mirrored.end());
  mirroredBottomUp.insert(mirroredBottomUp.end(), mirrored.begin(), mirrored.begin() + 9);
  // One raw packet of 4 pixels and one of 2: the first runs into row 1.
  std::vector<uint8_t> crossing = {3};
  // A raw packet's header holds its pixel count minus one: 3 announces 4 pixels, or 12 bytes,
  // which is row 0 and the first pixel of row 1. The header 1 below covers the remaining 2 pixels.
  crossing.insert(crossing.end(), rows.begin(), rows.begin() + 12);
  crossing.push_back(1);
  crossing.insert(crossing.end(), rows.begin() + 12, rows.end());
  // A run of 6 equal pixels across both rows.
  const std::vector<uint8_t> run6 = {0x85, 9, 8, 7};
  // In the descriptor, 0x20 puts the top row first and 0x10 stores each row from right to left;
  // the two bits act independently. In run6 the header 0x85 is the run flag 0x80 plus 5, meaning 6
  // pixels, and its colour bytes 9, 8, 7 come out as red 7, green 8, blue 9.
  const struct {
    const char* name;
    int type, descriptor;
    std::vector<uint8_t> data;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {"top row first", 2, 0x20, rows, want},
      {"bottom row first", 2, 0x00, bottomUp, want},
      {"bit 4 mirrors and keeps the row order", 2, 0x30, mirrored, want},
      {"bit 4 alone: mirrored, bottom row first", 2, 0x10, mirroredBottomUp, want},
      {"raw packet crossing rows", 10, 0x20, crossing, want},
      {"run crossing rows", 10, 0x20, run6, std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = Header(c.type, 24, 3, 2, c.descriptor);
    f.insert(f.end(), c.data.begin(), c.data.end());
    FilterRun run;
    Read(f, run);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), c.rgb, 3), "");
  }
}

TEST(TargaRead, ColourMaps) {
  // 300 entries of 24 bits from entry 0: only the first 256 can be indexed,
  // and the pixels follow the whole map.
  std::vector<uint8_t> f = Header(1, 8, 2, 1, 0x20, 300, 24);
  // Entries are blue, green, red. Entry 5 is 5, 2, 7 and decodes to 7, 2, 5; entry 255 is 255,
  // 127, 7 and decodes to 7, 127, 255. A reader that skipped only 256 of the 300 entries would
  // take map bytes for pixels.
  for (int i = 0; i < 300; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(i / 2), 7});
  f.insert(f.end(), {5, 255});
  FilterRun run;
  Read(f, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.PaletteCount, 256);
  EXPECT_EQ(BitmapRGB(run.bitmap), (std::vector<uint8_t>{7, 2, 5, 7, 127, 255}));

  // 16-bit entries from entry 10; entries below stay the 3-3-2 cube.
  std::vector<uint8_t> g = Header(1, 8, 2, 1, 0x20, 1, 16, 10);
  // Five bits per channel with red on top: 31, 1 and 2 become 248, 8 and 16, each multiplied by 8.
  // The second pixel uses index 0, which lies below the map's first entry, 10, and so shows the
  // default palette.
  PutLE(g, (31 << 10) | (1 << 5) | 2, 2);
  g.insert(g.end(), {10, 0});
  FilterRun mapped;
  Read(g, mapped);
  ASSERT_FALSE(mapped.abort) << mapped.reason;
  EXPECT_EQ(BitmapRGB(mapped.bitmap), (std::vector<uint8_t>{248, 8, 16, 28, 28, 60}));
}

// Each 5-bit value is shifted left by three: 31, 16, 1 gives 248, 128, 8 and 3, 0, 31 gives 24, 0,
// 248. Full intensity therefore ends at 248, not 255. The expected values are written out here;
// Pillow is not run.
TEST(TargaRead, SixteenBitPixelsAsPillowWithinItsScaling) {
  std::vector<uint8_t> f = Header(2, 16, 2, 1, 0x20);
  PutLE(f, (31 << 10) | (16 << 5) | 1, 2);
  PutLE(f, (3 << 10) | (0 << 5) | 31, 2);
  FilterRun run;
  Read(f, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.BitsPerSample, 5);
  EXPECT_EQ(BitmapRGB(run.bitmap), (std::vector<uint8_t>{248, 128, 8, 24, 0, 248}));
}

// Each input must set the abort flag with a reason that names its own fault, so a refusal for some
// other cause also fails the test. Several inputs are bare headers without pixel data; their
// header fault has to be reported rather than the absent rows.
TEST(TargaRead, RefusedWithReason) {
  std::vector<uint8_t> bitRLE = Header(11, 1, 8, 1, 0);
  bitRLE.insert(bitRLE.end(), {0, 0xFF});
  std::vector<uint8_t> shortRows = Header(2, 24, 4, 4, 0);
  // Rows take 4 x 3 = 12 bytes, so 20 bytes fill row 0 and leave row 1 with 8. The reason must
  // count rows in file order, since this file is stored bottom-up.
  shortRows.resize(shortRows.size() + 20);
  std::vector<uint8_t> shortRun = Header(10, 24, 4, 1, 0);
  // 0x83 announces a run of 4 pixels, but only two of the colour's three bytes follow.
  shortRun.insert(shortRun.end(), {0x83, 1, 2});
  std::vector<uint8_t> badMap = Header(1, 8, 1, 1, 0, 2, 12);
  badMap.resize(badMap.size() + 10);
  std::vector<uint8_t> shortMap = Header(1, 8, 1, 1, 0, 200, 24);
  // The map needs 200 x 3 = 600 bytes and gets 10.
  shortMap.resize(shortMap.size() + 10);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"image type 4", Header(4, 24, 1, 1, 0), "image type 4"},
      {"depth 7", Header(2, 7, 1, 1, 0), "7 bits"},
      {"header cut short", {0, 0, 2, 0}, "header is cut short"},
      {"run-length coded 1-bit", bitRLE, "Run-length coded Targa images of 1 bits"},
      {"rows cut short", shortRows, "ends in row 1"},
      {"run cut short", shortRun, "ends in row 0"},
      {"map entries of 12 bits", badMap, "entries of 12 bits"},
      {"map cut short", shortMap, "colour map is cut short"},
      {"no pixels", Header(2, 24, 0, 5, 0), "no pixels"},
      {"over the pixel limit", Header(2, 24, 65535, 65535, 0), "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort);
    EXPECT_THAT(run.reason, HasSubstr(c.reason));
  }
}

TEST(TargaRead, ExtensionAreaOutsideTheFileIgnored) {
  std::vector<uint8_t> f = Header(2, 24, 1, 1, 0);
  f.insert(f.end(), {1, 2, 3});
  // Starts the 26-byte footer: two 4-byte offsets, then the 17-character signature and a zero. The
  // signature is valid and only the offset is bad, as the file is 47 bytes long. The picture must
  // still load and gamma must keep its default.
  PutLE(f, 100000, 4);  // extension area far beyond the end
  PutLE(f, 0, 4);
  const std::string sig = "TRUEVISION-XFILE.";
  f.insert(f.end(), sig.begin(), sig.end());
  f.push_back(0);
  FilterRun run;
  Read(f, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.TGAGamma, 2.2);
  EXPECT_EQ(run.bitmap.GetPixelRGB(0, 0), (TRGB{1, 2, 3}));
}

// ---- writing

TEST(TargaWrite, HeaderFieldsAndExtensionArea) {
  FilterRun run;
  FillFewColours(run.bitmap, 5, 3, 4);
  TIOParamsVals& p = run.params;
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 8;
  p.TGAImageID = "ab";
  p.TGAGamma = 2.2;
  p.TGAPixelAspect = 10.0;
  p.TGAAuthor = "Dr. Wang";
  p.TGAJobName = "exam 17";
  // Three different values, so a swap of red and blue between writing and reading would show.
  p.TGAKeyColor = TRGB{3, 2, 1};
  p.TGADate = endo::image::TGADateFromParts(2024, 2, 29, 13, 45, 7);
  const std::vector<uint8_t> out = Write(run.bitmap, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(out[0], 3);  // "ab" and a zero
  EXPECT_EQ(std::string(out.begin() + 18, out.begin() + 21), std::string("ab\0", 3));
  EXPECT_EQ(out[17], 0x20);
  // The footer is the last 26 bytes and opens with the extension area's offset. The next check
  // requires that area to be 495 bytes long and to end exactly where the footer begins; the fixed
  // offsets used below depend on it.
  const size_t ext = LE32(&out[out.size() - 26]);
  ASSERT_EQ(ext + 495 + 26, out.size());
  const uint8_t* e = &out[ext];
  // Gamma is stored as a fraction of two 16-bit numbers, 22000 / 10000 = 2.2. The aspect ratio
  // cannot use 10000 as its denominator, because 10.0 would need the numerator 100000, above
  // 65535. With 6553 the numerator is 65530, which fits and is still exactly 10.
  EXPECT_EQ(LE16(e + 478), 22000);
  EXPECT_EQ(LE16(e + 480), 10000);
  EXPECT_EQ(LE16(e + 474), 65530);  // 10.0 with a smaller denominator so that it fits
  EXPECT_EQ(LE16(e + 476), 6553);
  FilterRun back;
  Read(out, back);
  ASSERT_FALSE(back.abort) << back.reason;
  EXPECT_EQ(back.params.TGAImageID, "ab");
  EXPECT_EQ(back.params.TGAAuthor, "Dr. Wang");
  EXPECT_EQ(back.params.TGAJobName, "exam 17");
  EXPECT_EQ(back.params.TGAKeyColor, (TRGB{3, 2, 1}));
  EXPECT_DOUBLE_EQ(back.params.TGAGamma, 2.2);
  EXPECT_NEAR(back.params.TGAPixelAspect, 10.0, 1e-3);
  // The unit is days, so 1e-6 is under a tenth of a second and the seconds must survive the round
  // trip.
  EXPECT_NEAR(back.params.TGADate, p.TGADate, 1e-6);
  EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 5), "");
}

// The ID length is a single byte and counts the closing zero, so of 300 characters 254 are kept:
// 254 + 1 = 255. The reader drops the zero again.
TEST(TargaWrite, LongImageIDCut) {
  FilterRun run;
  FillFewColours(run.bitmap, 2, 2, 2);
  run.params.TGAImageID = std::string(300, 'x');
  const std::vector<uint8_t> out = Write(run.bitmap, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(out[0], 255);
  FilterRun back;
  Read(out, back);
  EXPECT_EQ(back.params.TGAImageID, std::string(254, 'x'));
}

// A packet holds at most 128 pixels, so 300 equal ones split into 128 + 128 + 44. Headers store
// the count minus one with the run flag set, giving 127, 127 and 43.
TEST(TargaWrite, RunLengthPackets) {
  FilterRun run;
  run.bitmap.Allocate(300, 1, ie24RGB);
  for (int x = 0; x < 300; ++x) std::memcpy(run.bitmap.GetScanline(0) + x * 3, "\x30\x20\x10", 3);
  run.params.SamplesPerPixel = 3;
  run.params.BitsPerSample = 8;
  run.params.TGACompressed = true;
  const std::vector<uint8_t> out = Write(run.bitmap, run);
  ASSERT_FALSE(run.abort) << run.reason;
  // Pixel data starts after the 18-byte header and a one-byte ID field. Each run packet is a
  // header plus one 3-byte colour, so the headers stand at 0, 4 and 8.
  const uint8_t* d = &out[18 + 1];
  EXPECT_EQ(d[0], 0x80 | 127);
  EXPECT_EQ(d[4], 0x80 | 127);
  EXPECT_EQ(d[8], 0x80 | 43);
  EXPECT_EQ(out[2], 10);
}

TEST(TargaWrite, DepthsReadBack) {
  const bool tools = !PillowPython().empty() && HaveTool("convert");
  // Maps the requested parameters to the image type and depth the writer must choose. A mask turns
  // 3 samples into 32-bit pixels of type 2 even with compression requested, and the unusual
  // request of 16 bits with 1 sample is written as 24 bits. Grey output is not exact, since
  // colours are reduced to grey.
  const struct {
    const char* name;
    int bits, samples;
    bool compressed, grey, alpha;
    TIEPixelFormat format;
    int type, depth;
    bool exact;  // pixels come back unchanged (few colours)
    bool external;
  } cases[] = {
      {"1 bit", 1, 1, false, false, false, ie1g, 3, 1, true, true},
      {"4 bits", 4, 1, false, false, false, ie24RGB, 1, 4, true, false},
      {"8 bits mapped", 8, 1, false, false, false, ie24RGB, 1, 8, true, true},
      {"8 bits mapped RLE", 8, 1, true, false, false, ie24RGB, 9, 8, true, true},
      {"8 bits grey RLE", 8, 1, true, true, false, ie24RGB, 11, 8, false, true},
      {"24 bits", 8, 3, false, false, false, ie24RGB, 2, 24, true, true},
      {"24 bits RLE", 8, 3, true, false, false, ie24RGB, 10, 24, true, true},
      {"32 bits with alpha", 8, 3, true, false, true, ie24RGB, 2, 32, true, true},
      {"other depth from 24 bits", 16, 1, false, false, false, ie24RGB, 2, 24, true, true},
      {"grey bitmap from a 24-bit copy", 8, 3, false, false, false, ie8g, 2, 24, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterRun run;
    FillFewColours(run.bitmap, 31, 9, c.format == ie1g ? 2 : 7);
    // The conversion happens before writing, and the converted bitmap is the reference later, so
    // colour lost in the conversion does not count as an error of the writer.
    if (c.format != ie24RGB) run.bitmap.ConvertTo(c.format);
    run.params.BitsPerSample = c.bits;
    run.params.SamplesPerPixel = c.samples;
    run.params.TGACompressed = c.compressed;
    run.params.TGAGrayscale = c.grey;
    TIEMask mask;
    if (c.alpha) {
      mask.Allocate(31, 9, 8);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x) mask.SetPixel(x, y, (x * 8 + y) & 255);
      mask.SetFull(false);
    }
    const std::vector<uint8_t> out = Write(run.bitmap, run, c.alpha ? &mask : nullptr);
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(out[2], c.type);
    EXPECT_EQ(out[16], c.depth);
    EXPECT_EQ(run.reports.back(), 100);
    FilterRun back;
    std::unique_ptr<TIEMask> backMask;
    Read(out, back, &backMask);
    ASSERT_FALSE(back.abort) << back.reason;
    if (c.exact) {
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 31), "");
    }
    if (c.alpha) {
      ASSERT_NE(backMask, nullptr);
      EXPECT_EQ(Alphas(*backMask), Alphas(mask));
    }
    // Missing tools skip only the outside comparison; the round trip through the filter's own
    // reader has already been checked for this case.
    if (!tools || !c.external) continue;
    TempDir dir;
    WriteFileBytes(dir.File("w.tga"), out);
    const RGBAImage pil = PillowDecodeRGBA(dir, dir.File("w.tga"));
    // Compares Pillow with the filter's own reading rather than with the source bitmap, so this
    // check also holds for the grey case, whose pixels differ from the source.
    EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), pil.rgb, 31), "");
    if (c.alpha) {
      EXPECT_EQ(pil.alpha, Alphas(mask));
    }
    // ImageMagick reads no 1-bit Targa files.
    if (c.depth != 1) {
      EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), MagickDecode(dir, dir.File("w.tga")), 31), "");
    }
  }
}

// The picture needs 40 x 40 x 3 = 4800 bytes and the stream stops taking data at 1000. ShortStream
// reports this only through a smaller count returned by Write, so the filter has to compare that
// count with what it asked for.
TEST(TargaWrite, ShortWriteSetsAbortFlag) {
  FilterRun run;
  FillPattern(run.bitmap, 40, 40);
  run.params.SamplesPerPixel = 3;
  run.params.BitsPerSample = 8;
  ShortStream out(1000);
  TFilterProgress progress = run.Progress();
  IEWriteTGAStream(out, run.bitmap, run.params, progress, nullptr);
  EXPECT_TRUE(run.abort);
  EXPECT_THAT(run.reason, HasSubstr("fewer bytes"));
}

// Every cut and many damaged forms of written files end with a picture or
// with the abort flag and a reason.
TEST(TargaRead, MutatedFilesEndCleanly) {
  // Damaged headers can claim huge sizes; a limit of 4194304 pixels keeps each allocation small.
  // The setting is global, so it is restored at the end. The checks in between are EXPECT and not
  // ASSERT, which would return early and leave the low limit in force for other tests.
  IEMaxPixels = int64_t(1) << 22;
  const int bits[] = {1, 8, 8, 8};
  const int samples[] = {1, 1, 3, 3};
  for (int i = 0; i < 4; ++i) {
    FilterRun w;
    FillFewColours(w.bitmap, 9, 4, 5);
    w.params.BitsPerSample = bits[i];
    w.params.SamplesPerPixel = samples[i];
    // The four seeds are 1-bit uncompressed, 8-bit and 24-bit with compression requested, and last
    // a picture with a mask, so damage reaches the plain rows, the packets, the colour map and the
    // alpha path.
    w.params.TGACompressed = i >= 1;
    TIEMask mask;
    mask.Allocate(9, 4, 8);
    mask.Fill(100);
    mask.SetFull(false);
    for (const std::vector<uint8_t>& input : MutationCorpus(Write(w.bitmap, w, i == 3 ? &mask : nullptr))) {
      FilterRun run;
      std::unique_ptr<TIEMask> m;
      Read(input, run, &m);
      // Either outcome is accepted for a damaged file. Only an abort without a reason fails,
      // besides a crash or a hang.
      if (run.abort) {
        EXPECT_FALSE(run.reason.empty());
      }
    }
  }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
