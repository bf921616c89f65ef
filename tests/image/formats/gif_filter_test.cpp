// GIF filter and LZW codec: round trips of the codec, files of other
// encoders read as Pillow and ImageMagick read them, writer options read
// back by Pillow, and damaged data refused with a reason.
#include "image/formats/gif_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "format_test_support.h"
#include "image/core/ie_mask.h"
#include "image/formats/gif_lzw.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// A FilterRun with the two further results of a GIF read. Progress() hands out pointers to the
// abort flag and reason inside the run, so the run has to outlive its progress object. The count
// starts at -1, which no number of images can be, so a read that never sets it shows.
struct GIFRun : FilterRun {
  std::unique_ptr<TIEMask> mask;
  int count = -1;
};

void Read(const std::vector<uint8_t>& bytes, GIFRun& run, bool paramsOnly = false) {
  TFixedMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TFilterProgress progress = run.Progress();
  IEReadGIFStream(stream, run.bitmap, run.count, run.params, progress, paramsOnly, run.mask, false);
}

// Codes 32 pictures (8 depths, interlaced or not, noise or stripes), walks the block structure of
// the coded bytes, then decodes them and asks for the same pixels. Both codec calls take the
// height before the width.
TEST(GIFLZW, RoundTripsAndLayout) {
  for (int bits = 1; bits <= 8; ++bits)
    for (bool interlaced : {false, true})
      for (int pattern : {0, 1}) {
        const int w = 97, h = 61;
        std::vector<uint8_t> src(size_t(w) * h);
        uint32_t state = 7;
        for (size_t i = 0; i < src.size(); ++i) {
          // A linear congruential step from a fixed seed, so every run sees the same noise. The
          // pixels use the bits from 16 up, because the lowest bits of such a generator repeat
          // after a few steps. Stripes are seven pixels long: pixel 21 gives 21 / 7 = 3, which a
          // 1-bit picture masks to 1.
          state = state * 1103515245u + 12345u;
          // Noise fills the table past 4096 codes (clear codes); stripes make long strings.
          src[i] = uint8_t((pattern == 0 ? state >> 16 : (i / 7) % 5) & ((1u << bits) - 1));
        }
        TMemoryStream out;
        IEGIFLZWCompress(out, h, w, bits, src.data(), interlaced);
        const std::vector<uint8_t>& coded = out.Bytes();
        const std::string name =
            std::to_string(bits) + " bits" + (interlaced ? " interlaced" : "") + (pattern == 0 ? " noise" : " stripes");
        // The first byte is the code size, which GIF does not let go below 2: a 1-bit picture is
        // coded with 2, while 2 to 8 bits stand as they are.
        EXPECT_EQ(coded[0], std::max(bits, 2)) << name;
        // Sub-blocks of 254 bytes, the last shorter, then 0.
        size_t at = 1;
        // The position stands on a length byte at each turn: a length of 254 at byte 1 leads to
        // the next length at byte 256. A length of 0 ends the walk.
        while (coded[at] != 0) {
          const size_t n = coded[at];
          at += 1 + n;
          // A block's length can be judged only after stepping over it, when the next length byte
          // tells whether it was the last one, which may be shorter.
          if (coded[at] != 0) {
            EXPECT_EQ(n, 254u) << name;
          }
        }
        EXPECT_EQ(at + 1, coded.size()) << name;
        // The buffer starts as 0xEE, a value no picture of up to 7 bits contains, so a pixel the
        // decoder leaves out cannot pass as a decoded one.
        std::vector<uint8_t> back(src.size(), 0xEE);
        TFixedMemoryStream in(coded.data(), int64_t(coded.size()));
        IEGIFLZWDecompress(in, h, w, back.data(), interlaced);
        // The decoder has to stop just behind the closing 0, since in a GIF file the next block
        // starts there.
        EXPECT_EQ(in.Position(), int64_t(coded.size())) << name;
        EXPECT_EQ(back, src) << name;
      }
}

TEST(GIFLZW, RejectedAndShortData) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    bool rejected;
    std::vector<uint8_t> pixels;  // 4 pixels
  } cases[] = {
      {"code size 1", {1, 1, 0x00, 0}, true, {0, 0, 0, 0}},
      {"code size 10", {10, 1, 0x00, 0}, true, {0, 0, 0, 0}},
      // m = 2: clear 4, end 5; codes 3 bits: 4 1 6(=1,1 string) 5 -> pixels 1 1 1.
      {"clear, 1, new code, end", {2, 2, 0b10001100, 0b00001011, 0}, false, {1, 1, 1, 0}},
      {"no leading clear", {2, 2, 0b01001010, 0b00000001, 0}, false, {2, 1, 0, 0}},
      {"code past the next free one", {2, 1, 0b00111001, 0}, true, {1, 0, 0, 0}},
  };
  // Codes are packed from the lowest bit up, 3 bits each at code size 2. In the last case
  // 0b00111001 gives 001 = 1 and then 111 = 7, but the next free code is 6, so the data is refused
  // after one pixel.
  for (const auto& c : cases) {
    std::vector<uint8_t> dest(4, 0xEE);
    TFixedMemoryStream in(c.data.data(), int64_t(c.data.size()));
    IEGIFLZWDecompress(in, 1, 4, dest.data(), false);
    // A refusal shows in the stream position: refused data leaves the stream back at its start,
    // accepted data leaves it further on.
    EXPECT_EQ(in.Position() == 0, c.rejected) << c.name;
    // Pixels are compared only for code sizes 2 to 9, so the pixel lists of the cases with sizes 1
    // and 10 have no effect. The zeros in the other lists are pixels the data did not reach; the
    // decoder must clear them from 0xEE to 0.
    if (c.data[0] >= 2 && c.data[0] <= 9) {
      EXPECT_EQ(dest, c.pixels) << c.name;
    }
  }
  // Data for more pixels than the picture has: a string reaching past the
  // last pixel is cut there (the guard bytes beyond stay).
  const std::vector<uint8_t> three = {2, 2, 0b10001100, 0b00001011, 0};
  std::vector<uint8_t> dest(4, 0xEE);
  TFixedMemoryStream in(three.data(), int64_t(three.size()));
  // The picture has 2 pixels but the codes give 3: code 1 fills the first, and of the string 1, 1
  // behind code 6 only the first pixel still fits.
  IEGIFLZWDecompress(in, 1, 2, dest.data(), false);
  EXPECT_EQ(dest, (std::vector<uint8_t>{1, 1, 0xEE, 0xEE}));
}

// A full table is kept and codes go on at 12 bits until a clear code comes
// (a "deferred clear", which encoders may use): 4,090 codes fill the table,
// then codes 1, 2 and 4095 (a string of two 0 pixels) and the end code.
TEST(GIFLZW, FullTableGoesOnWithoutAClearCode) {
  constexpr int kM = 2, kClear = 4, kEnd = 5;
  std::vector<uint8_t> coded;
  uint32_t acc = 0;
  int accBits = 0, width = kM + 1, next = kClear + 2;
  // Packs a code into the accumulator above the bits still waiting and moves out whole bytes,
  // lowest first. At most 7 bits wait between calls, so with a 12-bit code 19 of the 32 bits are
  // in use.
  auto put = [&](int code) {
    acc |= uint32_t(code) << accBits;
    for (accBits += width; accBits >= 8; accBits -= 8, acc >>= 8) coded.push_back(uint8_t(acc));
  };
  // A code after the first one adds a table entry; the width grows when the
  // next free code needs another bit.
  auto putAdding = [&](int code) {
    put(code);
    // The counter follows the decoder's table. It starts at 6, so two added entries bring it to 8
    // and the width from 3 to 4 bits. At 4096 it stops, and the width stays at 12 for the codes
    // that follow.
    if (next < 4096 && ++next == (1 << width) && width < 12) ++width;
  };
  put(kClear);
  // The first code after a clear has no string before it to extend, so it adds no entry and must
  // not go through putAdding; otherwise the widths here would run one code ahead of the decoder's.
  put(0);
  while (next < 4096) putAdding(0);
  ASSERT_EQ(width, 12);
  for (int code : {1, 2, 4095, kEnd}) putAdding(code);
  // The last code may end inside a byte; the bits left over go out in one more byte with zeros
  // above them.
  if (accBits > 0) coded.push_back(uint8_t(acc));
  std::vector<uint8_t> data = {uint8_t(kM)};
  // Blocks here have the full 255 bytes GIF permits, whereas the project's own encoder stops at
  // 254, so this also covers the longest block.
  for (size_t at = 0; at < coded.size(); at += 255) {
    const size_t n = std::min<size_t>(255, coded.size() - at);
    data.push_back(uint8_t(n));
    data.insert(data.end(), coded.begin() + long(at), coded.begin() + long(at + n));
  }
  data.push_back(0);
  // One pixel for the first code, 4,090 for the codes that fill the table, one each for codes 1
  // and 2, and two for code 4095.
  const int pixels = 1 + 4090 + 1 + 1 + 2;
  std::vector<uint8_t> dest(size_t(pixels), 0xEE);
  TFixedMemoryStream in(data.data(), int64_t(data.size()));
  IEGIFLZWDecompress(in, 1, pixels, dest.data(), false);
  EXPECT_EQ(in.Position(), int64_t(data.size()));
  EXPECT_EQ(std::vector<uint8_t>(dest.end() - 5, dest.end()), (std::vector<uint8_t>{0, 1, 2, 0, 0}));
  EXPECT_EQ(std::count(dest.begin(), dest.end() - 4, 0), pixels - 4);
}

// ---- files of other encoders

TEST(GIFFilter, FilesOfOtherEncoders) {
  if (PillowPython().empty() || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  WritePatternPPM(dir.File("in.ppm"), 37, 23);
  const struct {
    const char* name;
    const char* options;
    bool interlaced;
    bool transparent;
  } cases[] = {
      {"palette", "-colors 200", false, false},
      {"few colours", "-colors 5", false, false},
      {"interlaced", "-colors 64 -interlace GIF", true, false},
      {"transparent", "-fill red -draw 'rectangle 3,3 12,9' -transparent red -colors 30", false, true},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File("f.gif");
    ASSERT_TRUE(RunCommand("convert " + dir.File("in.ppm") + " " + c.options + " " + file)) << c.name;
    GIFRun run;
    Read(ReadFileBytes(file), run);
    ASSERT_FALSE(run.abort) << c.name << ": " << run.reason;
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(run.params.GIFInterlaced, c.interlaced) << c.name;
    EXPECT_EQ(run.params.GIFHasTransparentColor, c.transparent) << c.name;
    // In RGBA mode the rgb vector holds four bytes for each pixel, so the loop below steps by 4
    // and splits them into colour and alpha. If Pillow cannot read the file both lists stay empty,
    // and the mask comparison fails.
    const RGBImage ref = PillowDecode(dir, file, "RGBA");
    std::vector<uint8_t> rgb, alpha;
    for (size_t i = 0; i < ref.rgb.size(); i += 4) {
      rgb.insert(rgb.end(), ref.rgb.begin() + long(i), ref.rgb.begin() + long(i + 3));
      alpha.push_back(ref.rgb[i + 3]);
    }
    ASSERT_NE(run.mask, nullptr);
    std::vector<uint8_t> mask, ours = BitmapRGB(run.bitmap);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) mask.push_back(uint8_t(run.mask->GetPixel(x, y)));
    EXPECT_EQ(mask, alpha) << c.name;
    // Pillow gives transparent pixels no colour; compare the others.
    for (size_t p = 0; p < alpha.size(); ++p) {
      if (alpha[p] == 0) {
        std::fill_n(rgb.begin() + long(p * 3), 3, 0);
        std::fill_n(ours.begin() + long(p * 3), 3, 0);
      }
    }
    EXPECT_EQ(FirstDifference(ours, rgb, 37), "") << c.name;
  }
}

TEST(GIFFilter, ImageIndexChoosesAFrame) {
  if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
  TempDir dir;
  const std::string file = dir.File("anim.gif");
  ASSERT_TRUE(
      RunCommand("convert -delay 7 -dispose 1 -size 8x6 xc:red -dispose 2 -page +2+1 -size 4x3 xc:blue "
                 "-dispose 1 -page +0+0 -size 5x5 xc:lime " +
                 file));
  // Index 3 lies one past the last image. That is no fault: the reader still counts three images
  // and does not abort, but delivers no picture.
  for (int index : {0, 1, 2, 3}) {
    GIFRun run;
    run.params.GIFImageIndex = index;
    Read(ReadFileBytes(file), run);
    ASSERT_FALSE(run.abort) << index << ": " << run.reason;
    EXPECT_EQ(run.count, 3) << index;
    EXPECT_EQ(run.params.GIFImageCount, 3);
    if (index == 3) {
      EXPECT_TRUE(run.bitmap.IsEmpty()) << "an index past the last image leaves the bitmap";
      continue;
    }
    const int widths[] = {8, 4, 5};
    // TRGB lists blue, green, red, so {0, 0, 255} is the red first frame. The widths are those of
    // the frames themselves, not of the 8 x 6 screen: the reader does not compose the animation.
    const TRGB colours[] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};
    EXPECT_EQ(run.bitmap.Width(), widths[index]);
    EXPECT_EQ(run.bitmap.GetPixelRGB(0, 0), colours[index]);
    EXPECT_EQ(run.params.GIFDisposal, index == 1 ? 2 : 1) << index;
    EXPECT_EQ(run.params.GIFLeft, index == 1 ? 2 : 0);
    EXPECT_EQ(run.params.GIFDelay, 7);
  }
}

// ---- writing

TEST(GIFFilter, WriterOptionsReadBackInPillowAndHere) {
  const bool pillow = !PillowPython().empty();
  TempDir dir;
  TIEBitmap few;
  FillFewColours(few, 29, 11, 2);
  TIEBitmap many;
  FillFewColours(many, 29, 11, 12);
  PillowReadBack pillowReads;
  for (int bits = 1; bits <= 8; ++bits)
    for (bool interlaced : {false, true})
      for (bool alpha : {false, true}) {
        TIEBitmap source;
        // Twelve colours need 4 bits, so depths 1 to 3 take the two-colour picture; this lets the
        // checks below ask for exact colours. The alpha goes onto this round's own bitmap, as the
        // two pictures serve all rounds.
        source.Assign(bits >= 4 ? many : few);
        if (alpha) {
          TIEBitmap* a = source.GetAlphaChannel();
          for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 29; ++x) a->GetScanline(y)[x] = (x + y) % 5 == 0 ? 0 : 255;
        }
        TIOParamsVals params(nullptr);
        params.BitsPerSample = bits;
        params.GIFInterlaced = interlaced;
        params.GIFComments = {"short", std::string(300, 'x')};
        const std::string name =
            std::to_string(bits) + " bits" + (interlaced ? " interlaced" : "") + (alpha ? " alpha" : "");
        TMemoryStream out;
        FilterRun written;
        TFilterProgress progress = written.Progress();
        IEWriteGIFStream(out, source, params, progress);
        ASSERT_FALSE(written.abort) << name << ": " << written.reason;
        const std::vector<uint8_t>& file = out.Bytes();
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
        GIFRun run;
        Read(file, run);
        ASSERT_FALSE(run.abort) << name << ": " << run.reason;
        // A GIF sub-block holds at most 255 bytes and the reader returns one string for each, so
        // the comment of 300 characters comes back as 255 and 45.
        EXPECT_EQ(run.params.GIFComments,
                  (std::vector<std::string>{"short", std::string(255, 'x'), std::string(45, 'x')}))
            << name;
        std::vector<uint8_t> expected = BitmapRGB(source), ours = BitmapRGB(run.bitmap);
        ASSERT_NE(run.mask, nullptr);
        for (int y = 0; y < 11; ++y)
          for (int x = 0; x < 29; ++x) {
            const bool clear = alpha && (x + y) % 5 == 0;
            EXPECT_EQ(run.mask->GetPixel(x, y), clear ? 0 : 255) << name;
            if (clear) {
              std::fill_n(expected.begin() + (y * 29 + x) * 3, 3, 0);
              std::fill_n(ours.begin() + (y * 29 + x) * 3, 3, 0);
            }
          }
        EXPECT_EQ(FirstDifference(ours, expected, 29), "") << name;
        if (!pillow) continue;
        const std::string copy = dir.File(name + ".gif");
        WriteFileBytes(copy, file);
        // The check runs only after all the loops, when this round's variables are gone, so it
        // captures them by value. For the same reason each round writes a file of its own name.
        pillowReads.Add(copy, "RGBA", [name, alpha, expected](const RGBImage& ref) {
          ASSERT_EQ(ref.rgb.size(), size_t(29 * 11 * 4)) << name;
          for (int p = 0; p < 29 * 11; ++p) {
            // Turns the pixel number back into x and y: pixel 33 is x = 4, y = 1, whose sum 5
            // makes it transparent.
            EXPECT_EQ(ref.rgb[size_t(p) * 4 + 3], (alpha && (p % 29 + p / 29) % 5 == 0) ? 0 : 255) << name;
            if (ref.rgb[size_t(p) * 4 + 3] == 255) {
              EXPECT_TRUE(std::equal(ref.rgb.begin() + p * 4, ref.rgb.begin() + p * 4 + 3, expected.begin() + p * 3))
                  << name << " pixel " << p;
            }
          }
        });
      }
  pillowReads.Check(dir);
}

TEST(GIFFilter, WriterScreenAndRefusals) {
  TIEBitmap source;
  FillFewColours(source, 10, 4, 3);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 4;
  params.GIFLeft = 7;
  params.GIFTop = 3;
  TMemoryStream out;
  FilterRun run;
  TFilterProgress progress = run.Progress();
  IEWriteGIFStream(out, source, params, progress);
  const std::vector<uint8_t>& f = out.Bytes();
  // Bytes 6 to 9 are the screen's width and height, low byte first: 7 + 10 = 17 and 3 + 4 = 7.
  EXPECT_EQ(f[6] | (f[7] << 8), 17) << "screen covers left + width";
  EXPECT_EQ(f[8] | (f[9] << 8), 7);

  TIEBitmap wide;
  // GIF stores sizes in 16 bits, at most 65535, so a width of 70000 cannot be written. The refusal
  // must come before the first byte, which the empty stream shows.
  wide.Allocate(70000, 1, ie1g);
  TIOParamsVals one(nullptr);
  one.BitsPerSample = 1;
  TMemoryStream none;
  FilterRun refused;
  TFilterProgress p2 = refused.Progress();
  IEWriteGIFStream(none, wide, one, p2);
  EXPECT_TRUE(refused.abort);
  EXPECT_THAT(refused.reason, HasSubstr("too large for a GIF screen: 70000 x 1"));
  EXPECT_EQ(none.Size(), 0);
}

TEST(GIFFilter, BadDataIsRefusedWithAReason) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"no signature", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "signature \"GIF\""},
      {"cut header", {'G', 'I', 'F', '8', '9'}, "signature"},
      {"cut table", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0, 1, 2, 3}, "colour table is cut short"},
      {"bad code size",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0},
       "cannot be decoded"},
  };
  // In the cut table case the flag byte 0x87 announces 256 colours, or 768 bytes, and only 3
  // follow. In the last case the code size 12 stands right behind a valid image descriptor.
  for (const auto& c : cases) {
    GIFRun run;
    Read(c.bytes, run);
    EXPECT_TRUE(run.abort) << c.name;
    EXPECT_THAT(run.reason, HasSubstr(c.reason)) << c.name;
    EXPECT_TRUE(run.bitmap.IsEmpty()) << c.name;
  }
  // Without a colour table: a grey ramp; without trailer: read normally.
  std::vector<uint8_t> grey = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0};
  TMemoryStream data;
  const uint8_t px[2] = {3, 200};
  IEGIFLZWCompress(data, 1, 2, 8, px, false);
  // The compressor's output begins with the code size byte and ends with the closing 0, which is
  // just what has to follow an image descriptor.
  grey.insert(grey.end(), data.Bytes().begin(), data.Bytes().end());
  GIFRun run;
  Read(grey, run);
  ASSERT_FALSE(run.abort) << run.reason;
  EXPECT_EQ(BitmapRGB(run.bitmap), (std::vector<uint8_t>{3, 3, 3, 200, 200, 200}));
}

TEST(GIFFilter, MutatedFilesEndCleanly) {
  // A changed size field can ask for a huge picture, so the global limit drops to 4,194,304 pixels
  // for this test. The checks in the loop are EXPECTs, which do not return early; an ASSERT would
  // skip the line that restores the limit.
  IEMaxPixels = int64_t(1) << 22;
  for (const std::vector<uint8_t>& seed : FuzzSeeds("gif_read"))
    for (const std::vector<uint8_t>& input : MutationCorpus(seed)) {
      GIFRun run;
      // The input's length picks the pixel format and image index, so the truncations pass through
      // all six combinations. Flipped bits and changed fields keep the length, so those inputs
      // share one combination for each seed.
      run.params.NativePixelFormat = input.size() % 2 == 0;
      run.params.GIFImageIndex = int(input.size() % 3);
      Read(input, run);
      if (run.abort) {
        EXPECT_FALSE(run.reason.empty());
      }
    }
  IEMaxPixels = kIEDefaultMaxPixels;
}

}  // namespace
