// Icon and cursor filter: ImageMagick's and Pillow's icons of several sizes
// and depths (256 as PNG) and cursors made from them decode as Pillow
// decodes them, alpha included; hand-made entries show the format's corners
// and faults; written icons read back in Pillow and ImageMagick.
#include "image/formats/ico_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/format_detectors.h"
#include "image/formats/le_bytes.h"
#include "image/formats/png_filter.h"
#include "small_format_test_support.h"

using namespace endo::test;
using endo::image::LE16;
using endo::image::LE32;
using ::testing::HasSubstr;

namespace {

// One icon or cursor read: a FilterRun with the mask the readers fill and the call itself.
// Settings such as the image index go into params before Read.
struct IconRun : FilterRun {
  std::unique_ptr<TIEMask> mask;
  // The cursor flag selects the reader for type 2 files. With paramsOnly the sizes and other
  // parameters are read but no picture; with noMask the mask stays null, so Alpha must not be
  // called after such a read.
  void Read(const std::vector<uint8_t>& bytes, bool cursor = false, bool paramsOnly = false, bool noMask = false) {
    TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TFilterProgress progress = Progress();
    if (cursor)
      IEReadCURStream(stream, bitmap, params, paramsOnly, progress, mask, noMask);
    else
      IEReadICOStream(stream, bitmap, params, paramsOnly, progress, mask, noMask);
  }
  // The mask as one byte for each pixel, top row first, the order in which Pillow's alpha is
  // compared. It needs a mask, so check for null first where a read may not have made one.
  std::vector<uint8_t> Alpha() {
    std::vector<uint8_t> out;
    for (int y = 0; y < mask->Height(); ++y)
      for (int x = 0; x < mask->Width(); ++x) out.push_back(uint8_t(mask->GetPixel(x, y)));
    return out;
  }
};

// Writes one entry for each size, scaled from the bitmap, with the depth at the same place in
// bits. The run supplies the parameters and receives abort, reason and progress; the bitmap may
// belong to another run. An empty result means nothing was written.
std::vector<uint8_t> WriteIcon(TIEBitmap& bitmap, FilterRun& run, std::vector<TIEIconSize> sizes,
                               std::vector<int> bits) {
  TMemoryStream out;
  TFilterProgress progress = run.Progress();
  IEWriteICOStream(out, bitmap, run.params, progress, sizes, bits);
  return out.Bytes();
}

// The icon as a cursor: type 2 and each entry's hot spot (x = entry index
// + 1, y = 2 × that).
std::vector<uint8_t> AsCursor(std::vector<uint8_t> icon) {
  icon[2] = 2;
  for (int i = 0; i < LE16(&icon[4]); ++i) {
    // Directory entries are 16 bytes each behind a 6-byte header. Bytes 4 to 7 of an entry hold
    // planes and bit count in an icon but the hot spot in a cursor, so this overwrites the
    // directory's depth and a cursor reader has to take it from the bitmap header. Entry 1 starts
    // at byte 22 and gets the hot spot 2, 4.
    uint8_t* e = &icon[size_t(6 + i * 16)];
    endo::image::PutLE16(e + 4, uint32_t(i + 1));
    endo::image::PutLE16(e + 6, uint32_t(2 * (i + 1)));
  }
  return icon;
}

// The source picture: the pattern with an alpha ramp, 256 x 256, as a PNG.
const char* kMakeSource =
    "from PIL import Image\nimport sys\nim=Image.open(sys.argv[1]).convert('RGBA').resize((256,256))\n"
    "a=Image.new('L', im.size)\na.putdata([255 if (x//32+y//32)%3 else x%256 for y in range(256) for x in "
    "range(256)])\nim.putalpha(a)\nim.save(sys.argv[2])\n";

struct ToolCase {
  const char* name;
  const char* command;  // %in: the 256 x 256 PNG with alpha, %out: the icon
  int entries;
};

// Has no state of its own; it only ties the tool cases to the test below.
class IconFromTools : public ::testing::TestWithParam<ToolCase> {};

// A tool makes an icon from a 256 x 256 picture with alpha. Each entry is then read here twice, as
// icon and as cursor, and both reads are compared with Pillow's decode of the same entry.
TEST_P(IconFromTools, EveryEntryAndItsCursorEqualPillow) {
  const ToolCase& c = GetParam();
  if (PillowPython().empty() || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 80, 70);
  WriteFileBytes(dir.File("src.py"), Bytes(kMakeSource));
  ASSERT_TRUE(
      RunCommand(PillowPython() + " " + dir.File("src.py") + " " + dir.File("in.ppm") + " " + dir.File("in.png")));
  std::string command = c.command;
  // Fills in the Python found by PillowPython, so the cases run with an interpreter that has
  // Pillow. It must happen before the command is run, as %py means nothing to the shell.
  for (size_t at; (at = command.find("%py")) != std::string::npos;) command.replace(at, 3, PillowPython());
  ASSERT_TRUE(RunShell(command, dir.File("in.png"), dir.File("f.ico"))) << command;
  const std::vector<uint8_t> icon = ReadFileBytes(dir.File("f.ico"));
  ASSERT_EQ(LE16(&icon[4]), c.entries);
  for (int i = 0; i < c.entries; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Pillow chooses an entry by its size.
    IconRun probe;
    // The probe reads only the parameters of entry i to learn its size. That size goes to Pillow
    // as a statement setting im.size, so the sizes within one icon must differ for the right entry
    // to be compared.
    probe.params.ICOImageIndex = i;
    probe.Read(icon, false, true, true);
    const std::string size = std::to_string(probe.params.Width) + "," + std::to_string(probe.params.Height);
    const RGBAImage ref = PillowDecodeRGBA(dir, dir.File("f.ico"), "im.size=(" + size + ")");
    ASSERT_GT(ref.width, 0);
    for (bool cursor : {false, true}) {
      SCOPED_TRACE(cursor ? "cursor" : "icon");
      IconRun run;
      // The two readers have separate index parameters; setting both lets the same code serve icon
      // and cursor.
      run.params.ICOImageIndex = run.params.CURImageIndex = i;
      run.Read(cursor ? AsCursor(icon) : icon, cursor);
      ASSERT_FALSE(run.abort) << run.reason;
      ASSERT_EQ(run.bitmap.Width(), ref.width);
      ASSERT_EQ(run.bitmap.Height(), ref.height);
      ASSERT_NE(run.mask, nullptr);
      const std::vector<uint8_t> alpha = run.Alpha();
      EXPECT_EQ(alpha, ref.alpha);
      // Where the alpha is 0 the colour is not part of the picture.
      std::vector<uint8_t> got = BitmapRGB(run.bitmap), want = ref.rgb;
      // Colours under alpha 0 are set to black on both sides, so a different hidden colour does
      // not count as a difference.
      for (size_t p = 0; p < alpha.size(); ++p)
        if (alpha[p] == 0) {
          std::fill_n(got.begin() + long(p * 3), 3, 0);
          std::fill_n(want.begin() + long(p * 3), 3, 0);
        }
      EXPECT_EQ(FirstDifference(got, want, ref.width), "");
      if (cursor) {
        EXPECT_EQ(run.params.CURHotSpotX, i + 1);
        EXPECT_EQ(run.params.CURHotSpotY, 2 * (i + 1));
      } else {
        // The directory keeps sizes in one byte, where 256 becomes 0: 256 & 255 = 0, while 48 &
        // 255 = 48.
        EXPECT_EQ(run.params.ICOSizes[size_t(i)].Width, ref.width & 255);
      }
    }
  }
  // The detectors tell the two apart.
  TFixedMemoryStream s(icon.data(), int64_t(icon.size()));
  EXPECT_TRUE(IEIsICOStream(s));
  EXPECT_FALSE(IEIsCURStream(s));
}

// The two Pillow cases differ in how entries are stored: as PNG by default, and as bitmaps with
// bitmap_format='bmp'. GoogleTest takes the case name into the test name, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, IconFromTools,
    ::testing::Values(ToolCase{"MagickSizes", "convert %in -define icon:auto-resize=256,48,32,16 %out", 4},
                      ToolCase{"MagickPalette16",
                               "convert %in -colors 16 -type Palette -define icon:auto-resize=32,16 %out", 2},
                      ToolCase{"PillowPNG",
                               "%py -c \\\"from PIL import Image; Image.open('%in').save('%out', "
                               "sizes=[(16,16),(32,32),(256,256)])\\\"",
                               3},
                      ToolCase{"PillowBitmaps",
                               "%py -c \\\"from PIL import Image; Image.open('%in').save('%out', "
                               "sizes=[(16,16),(24,24),(48,48)], bitmap_format='bmp')\\\"",
                               3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hand-made entries

// A bitmap entry: info header (size Width x Height, Bits), palette, XOR rows
// (given, bottom row first) and AND rows (given).
std::vector<uint8_t> Entry(int width, int height, int bits, const std::vector<TRGB>& palette,
                           const std::vector<uint8_t>& xorRows, const std::vector<uint8_t>& andRows,
                           int colorsUsed = 0) {
  // Builds the 40-byte info header field by field, low byte first. The rows are added as given, so
  // the caller has to pad each one to a multiple of 4 bytes.
  std::vector<uint8_t> e;
  PutLE(e, 40, 4);
  PutLE(e, uint64_t(width), 4);
  // An icon's header counts the colour rows and the mask rows together, so a picture 2 pixels high
  // is written as 4.
  PutLE(e, uint64_t(height * 2), 4);
  PutLE(e, 1, 2);
  PutLE(e, uint64_t(bits), 2);
  PutLE(e, 0, 4);
  PutLE(e, 0, 4);
  PutLE(e, 2835, 4);  // 72 dpi
  PutLE(e, 2835, 4);
  // A count of 0 stands for the full palette of the depth, for instance 256 colours at 8 bits;
  // FourBitEntry gives 4 to have a shorter one.
  PutLE(e, uint64_t(colorsUsed), 4);
  PutLE(e, 0, 4);
  for (const TRGB& c : palette) e.insert(e.end(), {c.b, c.g, c.r, 0});
  e.insert(e.end(), xorRows.begin(), xorRows.end());
  e.insert(e.end(), andRows.begin(), andRows.end());
  return e;
}

// An icon file (type 1 or 2) of the entries with the given directory bytes.
struct DirEntry {
  // The directory's size, colour count and depth are given apart from the entry's data, so a case
  // can let the directory and the bitmap header disagree.
  uint8_t width, height, colors;
  uint16_t planes, bits;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> IconFile(const std::vector<DirEntry>& entries, int type = 1) {
  std::vector<uint8_t> f;
  PutLE(f, 0, 2);
  PutLE(f, uint64_t(type), 2);
  PutLE(f, entries.size(), 2);
  // The data follows the whole directory, and each entry starts where the one before ends: with
  // two entries the first lies at 6 + 32 = 38.
  size_t offset = 6 + 16 * entries.size();
  for (const DirEntry& e : entries) {
    f.insert(f.end(), {e.width, e.height, e.colors, 0});
    PutLE(f, e.planes, 2);
    PutLE(f, e.bits, 2);
    PutLE(f, e.data.size(), 4);
    PutLE(f, offset, 4);
    offset += e.data.size();
  }
  for (const DirEntry& e : entries) f.insert(f.end(), e.data.begin(), e.data.end());
  return f;
}

// 2 x 2, 4 bits: indices bottom row 1 2, top row 3 15 (beyond a palette of
// 4 given by the header's used colours, entry 0 not black); AND: top-left
// transparent.
std::vector<uint8_t> FourBitEntry() {
  // The entry is 72 bytes long: 40 of header, 16 of palette, 8 of colour rows and 8 of mask rows.
  // RefusedWithReason relies on that number. Colour 0 is a dark grey, so a reader that used it for
  // the index 15 instead of black would be noticed.
  return Entry(2, 2, 4, {{9, 9, 9}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}}, {0x12, 0, 0, 0, 0x3F, 0, 0, 0},
               {0, 0, 0, 0, 0x80, 0, 0, 0}, 4);
}

TEST(IconRead, PalettesMasksAndBackgrounds) {
  const std::vector<uint8_t> oneBit =
      Entry(2, 1, 1, {{0, 0, 0}, {255, 255, 255}}, {0x40, 0, 0, 0}, {0x80, 0, 0, 0});  // x0: black, masked; x1 white
  const struct {
    const char* name;
    std::vector<uint8_t> entry;
    TRGB background;
    std::vector<uint8_t> rgb, alpha;
  } cases[] = {
      {"4 bits: masked pixel takes the background, an index beyond the palette black",
       FourBitEntry(),
       TRGB{10, 20, 30},
       {30, 20, 10, 0, 0, 0, 255, 0, 0, 0, 255, 0},
       {0, 255, 255, 255}},
      {"1 bit on white: masked black shows white",
       oneBit,
       TRGB{255, 255, 255},
       {255, 255, 255, 255, 255, 255},
       {0, 255}},
      {"1 bit on black: masked black stays black", oneBit, TRGB{0, 0, 0}, {0, 0, 0, 255, 255, 255}, {0, 255}},
      {"8 bits",
       Entry(1, 1, 8, std::vector<TRGB>(256, TRGB{1, 2, 3}), {0, 0, 0, 0}, {0, 0, 0, 0}),
       TRGB{},
       {3, 2, 1},
       {255}},
      {"24 bits leave the mask opaque", Entry(1, 1, 24, {}, {1, 2, 3, 0}, {0x80, 0, 0, 0}), TRGB{}, {3, 2, 1}, {255}},
      {"32 bits carry their alpha", Entry(1, 1, 32, {}, {1, 2, 3, 77}, {}), TRGB{}, {3, 2, 1}, {77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IconRun run;
    run.params.ICOBackground = c.background;
    // The directory says 2 x 2 with a depth of 0 for each case, even for the entries of one pixel,
    // so both size and depth have to come from the bitmap header.
    run.Read(IconFile({{2, 2, 0, 1, 0, c.entry}}));
    ASSERT_FALSE(run.abort) << run.reason;
    EXPECT_EQ(FirstDifference(BitmapRGB(run.bitmap), c.rgb), "");
    EXPECT_EQ(run.Alpha(), c.alpha);
    // 2835 pixels a metre times 0.0254 metres an inch is 72.009, which the reader gives as 72.
    EXPECT_EQ(run.params.DPIX, 72);
  }
}

TEST(IconRead, DirectoryAndSizes) {
  // 20 entries: only the first 16 are listed; entry 3 is 256 x 256 (size
  // bytes 0) and 20 is its real size in the header.
  std::vector<DirEntry> entries;
  // Entry 5 has no bit count but 16 colours, from which the reader must work out 4 bits. All the
  // others state 32 bits. Every entry's data is the same 20 x 20 picture, so the listed sizes can
  // only come from the directory.
  for (int i = 0; i < 20; ++i)
    entries.push_back({uint8_t(i == 3 ? 0 : 16 + i), uint8_t(i == 3 ? 0 : 16 + i), uint8_t(i == 5 ? 16 : 0), 1,
                       uint16_t(i == 5 ? 0 : 32), Entry(20, 20, 32, {}, std::vector<uint8_t>(20 * 20 * 4, 9), {})});
  const std::vector<uint8_t> f = IconFile(entries);
  IconRun run;
  run.params.ICOImageIndex = 3;
  run.Read(f);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.ICOSizes[0].Width, 16);
  EXPECT_EQ(run.params.ICOSizes[3].Width, 0);
  EXPECT_EQ(run.params.ICOSizes[15].Width, 31);
  EXPECT_EQ(run.params.ICOBitCounts[5], 4);
  EXPECT_EQ(run.params.ICOBitCounts[6], 32);
  EXPECT_EQ(run.bitmap.Width(), 20);  // the header's size, not the directory's
  EXPECT_EQ(run.params.Width, 20);
  EXPECT_EQ(run.params.SamplesPerPixel, 4);

  IconRun outside;
  // The entries are numbered 0 to 19, so 20 is one too far. The bitmap is given a size beforehand
  // to show that such a read leaves it alone and does not abort.
  outside.params.ICOImageIndex = 20;
  outside.bitmap.Allocate(3, 3, ie24RGB);
  outside.Read(f);
  EXPECT_FALSE(outside.abort);
  EXPECT_EQ(outside.bitmap.Width(), 3);  // nothing read, nothing changed

  // Fewer than 23 bytes are neither icon nor cursor.
  std::vector<uint8_t> tiny = IconFile({{1, 1, 0, 1, 32, {}}});
  TFixedMemoryStream s(tiny.data(), int64_t(tiny.size()));
  EXPECT_FALSE(IEIsICOStream(s));
}

TEST(IconRead, RefusedWithReason) {
  std::vector<uint8_t> outside = IconFile({{2, 2, 0, 1, 4, FourBitEntry()}});
  // The first directory entry starts at byte 6, with its data size at 6 + 8 = 14 and its data
  // offset at 6 + 12 = 18. The two cases change one field each, and 5000 is far beyond the file's
  // 94 bytes.
  endo::image::PutLE32(&outside[18], 5000);
  std::vector<uint8_t> tooLong = IconFile({{2, 2, 0, 1, 4, FourBitEntry()}});
  endo::image::PutLE32(&tooLong[14], 5000);
  std::vector<uint8_t> rowsShort = FourBitEntry();
  // Takes 6 of the 72 bytes away. IconFile puts the shortened length into the directory, so the
  // entry lies inside the file and only its contents are too short.
  rowsShort.resize(rowsShort.size() - 6);
  std::vector<uint8_t> noBits = FourBitEntry();
  // Clears the header's bit count at byte 14. As an icon this entry is refused when the directory
  // gives no depth either; as a cursor it is refused although the directory holds a 4, since that
  // field is a hot spot there.
  noBits[14] = 0;
  std::vector<uint8_t> rle = FourBitEntry();
  // Byte 16 begins the compression field, where 2 is the run-length coding for 4 bits.
  rle[16] = 2;
  std::vector<uint8_t> huge = Entry(1, 1, 24, {}, {1, 2, 3, 0}, {});
  // The header now claims 100000 x 100000 pixels, as the height field counts double. The limit has
  // to act on the claimed size, before the missing rows matter.
  endo::image::PutLE32(&huge[4], 100000);
  endo::image::PutLE32(&huge[8], 200000);
  std::vector<uint8_t> directoryShort = IconFile({{2, 2, 0, 1, 4, FourBitEntry()}});
  // Forty entries would need a directory of 6 + 640 = 646 bytes, more than the whole file.
  directoryShort[4] = 40;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool cursor;
    const char* reason;
  } cases[] = {
      {"entry offset outside the file", outside, false, "lies outside the file"},
      {"entry size beyond the file", tooLong, false, "lies outside the file"},
      {"rows cut short", IconFile({{2, 2, 0, 1, 4, rowsShort}}), false, "needs 72 bytes but holds 66"},
      {"no bit count anywhere", IconFile({{2, 2, 0, 1, 0, noBits}}), false, "gives no bit count"},
      {"cursor depth from the header alone", IconFile({{2, 2, 0, 1, 4, noBits}}, 2), true, "gives no bit count"},
      {"compressed bitmap", IconFile({{2, 2, 0, 1, 4, rle}}), false, "is compressed"},
      {"header cut short", IconFile({{2, 2, 0, 1, 4, {40, 0, 0, 0, 2}}}), false, "cut short before its header"},
      {"over the pixel limit", IconFile({{0, 0, 0, 1, 24, huge}}), false, "too large"},
      {"directory beyond the file", directoryShort, false, "runs past the end"},
      {"a cursor is not an icon", IconFile({{2, 2, 0, 1, 4, FourBitEntry()}}, 2), false, "type 2"},
      {"too short for a directory", {0, 0, 1}, false, "cut short before its directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IconRun run;
    run.Read(c.bytes, c.cursor);
    EXPECT_TRUE(run.abort);
    EXPECT_THAT(run.reason, HasSubstr(c.reason));
  }
}

TEST(IconRead, CursorsOfEveryDepth) {
  // Two colours fit even the 1-bit palette. AsCursor replaces the directory's depth by the hot
  // spot, so equal pictures show that the cursor reader finds each depth in the header.
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    FilterRun made;
    FillFewColours(made.bitmap, 16, 16, 2);
    const std::vector<uint8_t> icon = WriteIcon(made.bitmap, made, {{16, 16}}, {bits});
    ASSERT_FALSE(made.abort) << made.reason;
    IconRun asIcon, asCursor;
    asIcon.Read(icon);
    asCursor.Read(AsCursor(icon), true);
    ASSERT_FALSE(asCursor.abort) << asCursor.reason;
    EXPECT_EQ(FirstDifference(BitmapRGB(asCursor.bitmap), BitmapRGB(asIcon.bitmap), 16), "");
    EXPECT_EQ(asCursor.params.CURHotSpotX, 1);
  }
}

TEST(IconRead, BitmapFileFallbackAndParamsOnly) {
  FilterRun made;
  FillFewColours(made.bitmap, 5, 4, 3);
  TMemoryStream bmp;
  TFilterProgress bmpProgress = made.Progress();
  // Three samples of 8 bits make a 24-bit bitmap file. It has no icon directory at all, and the
  // icon reader must still accept it.
  made.params.BitsPerSample = 8;
  made.params.SamplesPerPixel = 3;
  IEWriteBMPStream(bmp, made.bitmap, made.params, bmpProgress);
  IconRun fromBMP;
  fromBMP.Read(bmp.Bytes());
  ASSERT_FALSE(fromBMP.abort) << fromBMP.reason;
  EXPECT_EQ(FirstDifference(BitmapRGB(fromBMP.bitmap), BitmapRGB(made.bitmap), 5), "");

  const std::vector<uint8_t> icon = WriteIcon(made.bitmap, made, {{5, 4}}, {32});
  IconRun params;
  // With parameters only, the size is known afterwards but neither bitmap nor mask is made.
  params.Read(icon, false, true, true);
  ASSERT_FALSE(params.abort) << params.reason;
  EXPECT_EQ(params.params.Width, 5);
  EXPECT_TRUE(params.bitmap.IsEmpty());
  EXPECT_EQ(params.mask, nullptr);

  IconRun noMask;
  noMask.Read(icon, false, false, true);  // the alpha bytes have nowhere to go
  ASSERT_FALSE(noMask.abort) << noMask.reason;
  EXPECT_EQ(noMask.mask, nullptr);
  EXPECT_EQ(FirstDifference(BitmapRGB(noMask.bitmap), BitmapRGB(made.bitmap), 5), "");
}

// ---- writing

TEST(IconWrite, DirectoryAsSpecified) {
  FilterRun run;
  FillFewColours(run.bitmap, 40, 40, 6);
  // Sizes and depths pair up by position: 32 x 32 at 32 bits, 16 x 16 at 4 and 256 x 256 at 8. The
  // directory entries therefore start at bytes 6, 22 and 38.
  const std::vector<uint8_t> f = WriteIcon(run.bitmap, run, {{32, 32}, {16, 16}, {256, 256}}, {32, 4, 8});
  ASSERT_FALSE(run.abort) << run.reason;
  const uint8_t* e0 = &f[6];
  const uint8_t* e1 = &f[22];
  const uint8_t* e2 = &f[38];
  EXPECT_EQ(LE16(f.data() + 4), 3);
  // The colour count is one byte: 0 where there is no palette, 16 at 4 bits, and 255 at 8 bits
  // because 256 does not fit. The palette entry at 4 bits leaves planes and bit count at 0, so a
  // reader has to go by the colours.
  EXPECT_EQ(e0[2], 0);
  EXPECT_EQ(LE16(e0 + 4), 1);
  EXPECT_EQ(LE16(e0 + 6), 32);
  EXPECT_EQ(e1[2], 16);
  EXPECT_EQ(LE16(e1 + 4), 0);
  EXPECT_EQ(LE16(e1 + 6), 0);
  EXPECT_EQ(e2[0], 0);  // 256 written as 0
  EXPECT_EQ(e2[2], 255);
  // The data starts right behind the directory, at 6 + 48 = 54. Together with the next two checks
  // this shows that the entries follow each other without gaps up to the end of the file.
  EXPECT_EQ(LE32(e0 + 12), 6u + 3 * 16);
  EXPECT_EQ(LE32(e1 + 12), LE32(e0 + 12) + LE32(e0 + 8));
  EXPECT_EQ(LE32(e2 + 12) + LE32(e2 + 8), f.size());
  // Progress is reported before each entry as whole percent: 0, 100 / 3 = 33 and 200 / 3 = 66.
  EXPECT_EQ(run.reports, (std::vector<int>{0, 33, 66}));
  IconRun back;
  back.params.ICOImageIndex = 2;
  back.Read(f);
  ASSERT_FALSE(back.abort) << back.reason;
  EXPECT_EQ(back.bitmap.Width(), 256);
}

TEST(IconWrite, FourBitsReadBackInTheSameColumns) {
  FilterRun run;
  // The colours change every three columns, and one byte holds two columns. Columns 2 and 3 share
  // a byte but differ in colour, so swapped halves would show up in the comparison.
  FillFewColours(run.bitmap, 16, 16, 7);
  const std::vector<uint8_t> f = WriteIcon(run.bitmap, run, {{16, 16}}, {4});
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(run.params.PaletteCount, 16);
  IconRun back;
  back.Read(f);
  ASSERT_FALSE(back.abort) << back.reason;
  EXPECT_EQ(FirstDifference(BitmapRGB(back.bitmap), BitmapRGB(run.bitmap), 16), "");
}

TEST(IconWrite, RefusedSizesAndShortWrites) {
  FilterRun run;
  FillFewColours(run.bitmap, 8, 8, 2);
  // Sizes run from 1 to 256, so the cases lie just outside at both ends, plus a negative height.
  // Each gets its own run, as an abort flag left set would make the next check pass by itself.
  for (TIEIconSize bad : {TIEIconSize{0, 16}, TIEIconSize{257, 16}, TIEIconSize{16, -1}}) {
    FilterRun r;
    const std::vector<uint8_t> out = WriteIcon(run.bitmap, r, {bad}, {24});
    EXPECT_TRUE(r.abort);
    EXPECT_THAT(r.reason, HasSubstr("outside 1 to 256"));
    EXPECT_TRUE(out.empty());
  }
  FilterRun s;
  // The pixels of a 32 x 32 entry at 32 bits alone take 4096 bytes, far more than 200, so the
  // writing has to fail part of the way and be reported.
  ShortStream out(200);
  TFilterProgress progress = s.Progress();
  const TIEIconSize sizes[] = {{32, 32}};
  const int bits[] = {32};
  IEWriteICOStream(out, run.bitmap, s.params, progress, sizes, bits);
  EXPECT_TRUE(s.abort);
  EXPECT_THAT(s.reason, HasSubstr("fewer bytes"));
}

// Every depth with transparency, read back by Pillow and ImageMagick; a sheet
// of the entries over a chessboard is left for a person to look at.
TEST(IconWrite, DepthsReadBackByPillowAndMagickWithSheet) {
  FilterRun run;
  FillFewColours(run.bitmap, 48, 48, 9);
  TIEBitmap* alpha = run.bitmap.GetAlphaChannel();
  // The top left quarter of each side, 12 x 12 pixels, is transparent, the last 8 columns are half
  // transparent and the rest is opaque.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) alpha->GetScanline(y)[x] = (x < 12 && y < 12) ? 0 : (x >= 40 ? 128 : 255);
  const std::vector<int> depths = {1, 4, 8, 24, 32};
  // Each depth has a size of its own, because Pillow finds an entry by its size. The 32-bit entry
  // keeps the source's 48 x 48, so its alpha needs no scaling.
  const std::vector<TIEIconSize> sizes = {{16, 16}, {24, 24}, {32, 32}, {40, 40}, {48, 48}};
  const std::vector<uint8_t> f = WriteIcon(run.bitmap, run, sizes, depths);
  ASSERT_FALSE(run.abort) << run.reason;
  const bool tools = !PillowPython().empty() && HaveTool("convert");
  TempDir dir;
  WriteFileBytes(dir.File("w.ico"), f);
  TIEBitmap sheet;
  // Five cells of 56 pixels, one for each entry: the largest entry is 48 wide, which leaves a
  // margin of 4 on each side.
  sheet.Allocate(5 * 56, 56, ie24RGB);
  for (int y = 0; y < 56; ++y)
    for (int x = 0; x < 5 * 56; ++x) std::memset(sheet.GetScanline(y) + x * 3, ((x / 8 + y / 8) % 2) ? 200 : 90, 3);
  for (size_t i = 0; i < depths.size(); ++i) {
    SCOPED_TRACE("depth " + std::to_string(depths[i]));
    IconRun back;
    back.params.ICOImageIndex = int(i);
    back.Read(f);
    ASSERT_FALSE(back.abort) << back.reason;
    EXPECT_EQ(back.bitmap.Width(), sizes[i].Width);
    EXPECT_EQ(back.params.ICOBitCounts[i], depths[i]);
    const std::vector<uint8_t> a = back.Alpha();
    // Transparency survives except at 24 bits, which carry no mask.
    EXPECT_EQ(a[0], depths[i] == 24 ? 255 : 0);
    // The end of the top row lies in the half transparent columns. Only 32 bits can carry 128; the
    // mask of the lower depths is either on or off.
    if (depths[i] == 32) {
      EXPECT_EQ(a[size_t(sizes[i].Width - 1)], 128);
    }
    for (int y = 0; y < back.bitmap.Height(); ++y)
      for (int x = 0; x < back.bitmap.Width(); ++x) {
        const TRGB c = back.bitmap.GetPixelRGB(x, y);
        const int k = back.mask->GetPixel(x, y);
        uint8_t* d = sheet.GetScanline(4 + y) + (int(i) * 56 + 4 + x) * 3;
        // Blends the entry over the chessboard by its alpha, in whole numbers: black at alpha 128
        // over 200 gives 200 * 127 / 255 = 99. Each byte still holds the board's colour when it is
        // read, so a cell may be drawn only once.
        d[0] = uint8_t((c.b * k + d[0] * (255 - k)) / 255);
        d[1] = uint8_t((c.g * k + d[1] * (255 - k)) / 255);
        d[2] = uint8_t((c.r * k + d[2] * (255 - k)) / 255);
      }
    // Without the tools only the comparisons with them are left out; the reading above and the
    // sheet still take place.
    if (!tools) continue;
    const std::string size = std::to_string(sizes[i].Width) + "," + std::to_string(sizes[i].Height);
    const RGBAImage pil = PillowDecodeRGBA(dir, dir.File("w.ico"), "im.size=(" + size + ")");
    EXPECT_EQ(pil.width, sizes[i].Width);
    EXPECT_EQ(pil.alpha, a);
    std::vector<uint8_t> got = BitmapRGB(back.bitmap), want = pil.rgb;
    for (size_t p = 0; p < a.size(); ++p)
      if (a[p] == 0) {
        std::fill_n(got.begin() + long(p * 3), 3, 0);
        std::fill_n(want.begin() + long(p * 3), 3, 0);
      }
    EXPECT_EQ(FirstDifference(got, want, sizes[i].Width), "");
    const std::string one = dir.File("m" + std::to_string(i) + ".png");
    // The number in brackets makes ImageMagick convert that entry alone. Its result is checked for
    // width and alpha, not for colours.
    EXPECT_TRUE(RunCommand("convert " + dir.File("w.ico") + "[" + std::to_string(i) + "] " + one));
    const RGBAImage magick = PillowDecodeRGBA(dir, one);
    EXPECT_EQ(magick.width, sizes[i].Width);
    EXPECT_EQ(magick.alpha, a);
  }
  // On Linux this link leads to the running program, so the sheet is saved beside the test program
  // and not in the temporary folder.
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  TMemoryStream png;
  FilterRun out;
  TFilterProgress p = out.Progress();
  IEWritePNGStream(png, sheet, out.params, p, nullptr);
  png.SaveToFile((here / "icon_entries.png").string());
  EXPECT_FALSE(out.abort);
}

// Every cut and many damaged forms of written icons, and of them as cursors,
// end with a picture or with the abort flag and a reason.
TEST(IconRead, MutatedFilesEndCleanly) {
  // Lowers the global limit to 4,194,304 pixels, as a damaged size field may claim far more. Keep
  // early returns such as ASSERT out of the loops, or later tests would run with the lower limit.
  IEMaxPixels = int64_t(1) << 22;
  FilterRun w;
  FillFewColours(w.bitmap, 8, 8, 5);
  const std::vector<uint8_t> icon = WriteIcon(w.bitmap, w, {{8, 8}, {4, 4}, {2, 2}}, {4, 32, 1});
  for (bool cursor : {false, true})
    for (const std::vector<uint8_t>& input : MutationCorpus(cursor ? AsCursor(icon) : icon)) {
      // Every damaged input is read once for each of the three entries, since damage to one entry
      // matters only when that entry is chosen. Ending without an abort is allowed; an abort
      // without a reason is not.
      for (int index : {0, 1, 2}) {
        IconRun run;
        run.params.ICOImageIndex = run.params.CURImageIndex = index;
        run.Read(input, cursor);
        if (run.abort) {
          EXPECT_FALSE(run.reason.empty());
        }
      }
    }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
