// AVI frames through the I/O component: files written by ffmpeg in MJPEG,
// raw and palette form, compared with ffmpeg's own decode of each frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "tests/image/formats/jpeg_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Drives TDorozUvIO through its AVI calls: OpenAVIFile returns the frame count and keeps the file
// open, LoadAVIFrame then decodes one frame by index into IEBitmap and fills Params, while
// LoadFile does both for frame 0 and closes the file again. Clips come from the ffmpeg command
// line or, for 1-bit frames, from bytes assembled in OneBitAvi. Failures show in AbortFlag and
// AbortReason, so each step reads these before it trusts the picture. Each test works in its own
// TempDir, and those that need ffmpeg skip themselves when it is absent.
const char* kFfmpeg = "ffmpeg -hide_banner -loglevel error -y ";

// Red, green, blue of every pixel, top row first.
std::vector<uint8_t> RGBOf(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixelRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

// Decodes the clip from its start and lets the select filter pass just the frame numbered index.
// The backslash keeps ffmpeg from taking the comma inside eq() as the end of the filter. A failed
// command gives an empty vector, which the caller's size comparison turns into a test failure. The
// output name is the same on each call, so the -y in kFfmpeg is needed to overwrite it.
std::vector<uint8_t> FfmpegFrame(const TempDir& dir, const std::string& avi, int index) {
  const std::string out = dir.File("frame.rgb");
  if (!RunCommand(std::string(kFfmpeg) + "-i " + avi + " -sws_flags bilinear+accurate_rnd -vf 'select=eq(n\\," +
                  std::to_string(index) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + out))
    return {};
  return ReadFileBytes(out);
}

struct Case {
  const char* name;
  const char* codec;
  const char* rate;
  // Whole milliseconds per frame, fraction dropped: 30000/1001 frames a second is 33.37 ms, so 33.
  int delay;
  int tolerance;                       // largest channel difference to ffmpeg's decode
  int bitsPerSample, samplesPerPixel;  // of the stored frames
};

TEST(AVIFrames, FramesEqualFfmpegsDecode) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const Case cases[] = {
      {"mjpeg", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "25", 40, 6, 8, 3},
      {"raw", "-c:v rawvideo -pix_fmt bgr24", "30000/1001", 33, 0, 8, 3},
      {"palette", "-c:v rawvideo -pix_fmt pal8", "25", 40, 0, 8, 1},
      {"raw 16 bits", "-c:v rawvideo -pix_fmt rgb555le", "25", 40, 0, 8, 3},
      {"raw 32 bits", "-c:v rawvideo -pix_fmt bgra", "25", 40, 0, 8, 3},
      // Frames stored out of display order, and MPEG-4.
      {"h264 with b-frames", "-c:v libx264 -bf 3 -pix_fmt yuv420p", "25", 40, 6, 8, 3},
      {"mpeg4", "-c:v mpeg4 -q:v 3", "25", 40, 6, 8, 3},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so no clip or decoded frame of an earlier codec can be picked up
    // by mistake.
    TempDir dir;
    const std::string avi = dir.File("clip.avi");
    ASSERT_TRUE(RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=64x48:rate=" + c.rate + " -frames:v 6 " +
                           c.codec + " " + avi))
        << c.name;
    TDorozUvIO io;
    EXPECT_EQ(io.OpenAVIFile(avi), 6) << c.name;
    EXPECT_EQ(io.Params().AVIFrameCount, 6) << c.name;
    // First, a middle and last frame of the six, with gaps between them, so the reader has to seek
    // by index and cannot just hand out the next frame.
    for (int index : {0, 3, 5}) {
      io.LoadAVIFrame(index);
      ASSERT_FALSE(io.AbortFlag) << c.name << ": " << io.AbortReason;
      EXPECT_EQ(io.Params().AVIFrameDelay, c.delay) << c.name;
      const std::vector<uint8_t> ours = RGBOf(*io.IEBitmap());
      const std::vector<uint8_t> theirs = FfmpegFrame(dir, avi, index);
      // Must stop the test on a mismatch: the loop below indexes both vectors by the size of ours.
      ASSERT_EQ(ours.size(), theirs.size()) << c.name << " frame " << index;
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
      EXPECT_LE(worst, c.tolerance) << c.name << " frame " << index;
      // Drawn in 24-bit colour, described as stored.
      EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB) << c.name;
      EXPECT_EQ(io.Params().BitsPerSample, c.bitsPerSample) << c.name;
      EXPECT_EQ(io.Params().SamplesPerPixel, c.samplesPerPixel) << c.name;
    }
    EXPECT_EQ(io.Params().Width, 64);
    EXPECT_EQ(io.Params().DPIX, IEDefaultDPIX);

    // LoadFile reads frame 0 and closes the file.
    TDorozUvIO viaLoad;
    viaLoad.LoadFile(avi);
    EXPECT_FALSE(viaLoad.AbortFlag) << c.name;
    EXPECT_EQ(viaLoad.Params().FileType, ioAVI) << c.name;
    EXPECT_EQ(viaLoad.Params().FileName, avi) << c.name;
    EXPECT_EQ(viaLoad.IEBitmap()->Width(), 64) << c.name;
    // Frame 1 exists in the clip, so the abort can only come from the file no longer being open.
    viaLoad.LoadAVIFrame(1);
    EXPECT_TRUE(viaLoad.AbortFlag) << "the file was closed after the load";
  }
}

TEST(AVIFrames, FailuresSetTheAbortFlagAndKeepTheImage) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const std::string avi = dir.File("three.avi");
  ASSERT_TRUE(
      RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 3 -c:v mjpeg " + avi));
  const std::string text = dir.File("text.avi");
  WriteFileBytes(text, std::vector<uint8_t>(300, 'x'));
  const std::string audio = dir.File("audio.avi");
  ASSERT_TRUE(RunCommand(std::string(kFfmpeg) + "-f lavfi -i sine=duration=0.2 -c:a pcm_s16le " + audio));
  // The same three frames with the data of frames 0 and 1 overwritten: they
  // are in the file, but do not decode.
  const std::string damaged = dir.File("damaged.avi");
  {
    std::vector<uint8_t> bytes = ReadFileBytes(avi);
    // A string copy allows find(); built from iterators, it keeps zero bytes. It hides the outer
    // path of the same name only until this block ends, so the table below still gets the path.
    const std::string text(bytes.begin(), bytes.end());
    // Starting at the movi list skips the headers. The search runs on the untouched copy, and at +
    // 4 steps past the tag just found, so the second round reaches the next chunk.
    size_t at = text.find("movi");
    for (int frame = 0; frame < 2; ++frame) {
      at = text.find("00dc", at + 4);
      ASSERT_NE(at, std::string::npos);
      // The chunk size is little-endian after the four-byte tag: 34 12 00 00 is 0x1234. The
      // payload starts at + 8; tag and size stay intact, so the container still opens and just the
      // decoding fails.
      const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
      std::fill(bytes.begin() + static_cast<ptrdiff_t>(at + 8), bytes.begin() + static_cast<ptrdiff_t>(at + 8 + size),
                uint8_t(0x5A));
    }
    WriteFileBytes(damaged, bytes);
  }

  struct FailCase {
    const char* name;
    std::string file;  // opened first when not empty
    int index;
    const char* reason;
  } cases[] = {
      {"missing file", dir.File("none.avi"), 0, "no AVI file is open"},
      {"not an AVI", text, 0, "no AVI file is open"},
      {"no video stream", audio, 0, "no AVI file is open"},
      {"index equal to the count", avi, 3, "frame 3 is outside the 3 frames"},
      {"negative index", avi, -1, "frame -1 is outside"},
      {"frame that does not decode", damaged, 1, "Frame 1 of"},
      {"nothing opened", "", 0, "no AVI file is open"},
  };
  for (const FailCase& c : cases) {
    TDorozUvIO io;
    // A 5 × 5 picture stands for the image already held. No clip here has that width, so a width
    // of 5 afterwards shows that the failed load left it in place.
    io.IEBitmap()->Allocate(5, 5, ie24RGB);
    int finished = 0;
    // One report is expected per case, also where nothing is opened, so it is LoadAVIFrame that
    // reports; a failed OpenAVIFile before it must not add a second one.
    io.OnFinishWork = [&](void*) { ++finished; };
    if (!c.file.empty()) io.OpenAVIFile(c.file);
    io.LoadAVIFrame(c.index);
    EXPECT_TRUE(io.AbortFlag) << c.name;
    EXPECT_THAT(io.AbortReason, HasSubstr(c.reason)) << c.name;
    EXPECT_EQ(io.IEBitmap()->Width(), 5) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
  }
  // LoadFile of what does not open: the abort flag, the reader's reason,
  // no type code.
  for (const std::string& bad : {text, audio, dir.File("none.avi"), damaged}) {
    TDorozUvIO io;
    io.LoadFile(bad);
    EXPECT_TRUE(io.AbortFlag) << bad;
    EXPECT_FALSE(io.AbortReason.empty()) << bad;
    EXPECT_EQ(io.Params().FileType, 0) << bad;
  }
}

TEST(AVIFrames, OpeningASecondFileClosesTheFirst) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const std::string a = dir.File("a.avi"), b = dir.File("b.avi");
  ASSERT_TRUE(RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 5 -c:v mjpeg " + a));
  ASSERT_TRUE(RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=16x8:rate=25 -frames:v 2 -c:v mjpeg " + b));
  TDorozUvIO io;
  EXPECT_EQ(io.OpenAVIFile(a), 5);
  EXPECT_EQ(io.OpenAVIFile(b), 2);
  // Index 4 is valid in the first clip (5 frames) but not in the second (2), so success here would
  // mean the first was still in use.
  io.LoadAVIFrame(4);
  EXPECT_TRUE(io.AbortFlag);
  // A successful load must also clear the flag left by the failed one.
  io.LoadAVIFrame(1);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Width(), 16);
  // A file that does not open leaves none open.
  EXPECT_EQ(io.OpenAVIFile(dir.File("none.avi")), 0);
  EXPECT_TRUE(io.AbortFlag);
  io.LoadAVIFrame(0);
  EXPECT_TRUE(io.AbortFlag);
}

// An uncompressed 1-bit AVI of Frames frames of 16 × 8 pixels in dark blue
// (entry 0) and light yellow (entry 1), made here: ffmpeg writes no 1-bit
// AVI. Pixel (x, y) of frame k has entry (x / 2 + y + k) mod 2.
std::vector<uint8_t> OneBitAvi(int frames) {
  // 16 pixels of one bit take 2 bytes; bitmap rows are padded to a multiple of 4, so a row is 4
  // bytes and a frame 32.
  constexpr int kW = 16, kH = 8, kStride = 4;
  std::vector<uint8_t> out;
  const auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const auto u16 = [](std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  // Tag, little-endian size, data. RIFF wants a pad byte after data of odd length; none is added,
  // because every block built here has an even length.
  const auto chunk = [&](const char* id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c(id, id + 4);
    u32(c, uint32_t(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
  };
  // The list type counts as part of the data, so it goes in before the size is taken.
  const auto list = [&](const char* type, std::vector<uint8_t> data) {
    data.insert(data.begin(), type, type + 4);
    return chunk("LIST", data);
  };
  std::vector<uint8_t> avih, strh, strf;
  // 40000 is microseconds per frame and must agree with the stream header's scale 1 and rate 25
  // below.
  for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(frames), 0u, 1u, uint32_t(kStride * kH), uint32_t(kW),
                     uint32_t(kH), 0u, 0u, 0u, 0u})
    u32(avih, v);
  strh = {'v', 'i', 'd', 's', 0, 0, 0, 0};
  for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, uint32_t(frames), uint32_t(kStride * kH), 0xFFFFFFFFu, 0u}) u32(strh, v);
  for (uint16_t v : {0, 0, kW, kH}) u16(strh, v);
  // The fourth value packs two 16-bit fields, one plane and one bit per pixel. The last two are
  // the palette, stored as blue, green, red, zero: 0x000080 becomes 80 00 00 00, dark blue.
  for (uint32_t v : {40u, uint32_t(kW), uint32_t(kH), 1u | 1u << 16, 0u, uint32_t(kStride * kH), 0u, 0u, 2u, 0u,
                     0x000080u, 0xFFFF80u})
    u32(strf, v);
  std::vector<uint8_t> movi, index;
  for (int k = 0; k < frames; ++k) {
    std::vector<uint8_t> rows;
    for (int y = kH - 1; y >= 0; --y) {  // bottom row first
      // The leftmost pixel is the highest bit, hence the high byte goes out first, then two pad
      // bytes. Row 0 of frame 0 sets x = 2, 3, 6, 7 and so on: 33 33 00 00.
      uint16_t bits = 0;
      for (int x = 0; x < kW; ++x)
        if ((x / 2 + y + k) % 2) bits |= uint16_t(0x8000 >> x);
      rows.insert(rows.end(), {uint8_t(bits >> 8), uint8_t(bits), 0, 0});
    }
    index.insert(index.end(), {'0', '0', 'd', 'b'});
    // Offsets count from the movi type code, so this must run before the frame is appended to
    // movi: frame 0 is at 4, frame 1 at 4 + 40 = 44.
    for (uint32_t v : {0x10u, uint32_t(4 + movi.size()), uint32_t(rows.size())}) u32(index, v);
    const std::vector<uint8_t> c = chunk("00db", rows);
    movi.insert(movi.end(), c.begin(), c.end());
  }
  std::vector<uint8_t> strl = chunk("strh", strh), f = chunk("strf", strf);
  strl.insert(strl.end(), f.begin(), f.end());
  std::vector<uint8_t> hdrl = chunk("avih", avih), l = list("strl", strl);
  hdrl.insert(hdrl.end(), l.begin(), l.end());
  std::vector<uint8_t> body = {'A', 'V', 'I', ' '};
  for (const std::vector<uint8_t>& part : {list("hdrl", hdrl), list("movi", movi), chunk("idx1", index)})
    body.insert(body.end(), part.begin(), part.end());
  return chunk("RIFF", body);
}

TEST(AVIFrames, OneBitFramesStayOneBit) {
  TempDir dir;
  const std::string avi = dir.File("mono.avi");
  WriteFileBytes(avi, OneBitAvi(2));
  TDorozUvIO io;
  ASSERT_EQ(io.OpenAVIFile(avi), 2) << io.AbortReason;
  // Neighbouring frames are exact opposites, so handing out the wrong one would make all 128
  // pixels wrong. Going backwards also checks that the index is honoured.
  for (int k : {1, 0}) {
    io.LoadAVIFrame(k);
    ASSERT_FALSE(io.AbortFlag) << io.AbortReason;
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(io.Params().BitsPerSample, 1);
    EXPECT_EQ(io.Params().SamplesPerPixel, 1);
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        // A set bit means white, and the light yellow entry 1 has to land there.
        const bool white = (b.GetScanline(y)[x / 8] & (0x80 >> (x % 8))) != 0;
        if (white != ((x / 2 + y + k) % 2 == 1)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "frame " << k;
  }
}

}  // namespace

namespace {

// Milliseconds per frame in 64 bits: a stream header's scale may be any
// 32-bit value; the delay is held at the largest int, never wraps.
TEST(AVIFrames, FrameDelayOfEveryRateAndScale) {
  // The delay is 1000 × scale / rate, rounded down: 3 and 1 give 333, rates above 1000 give 0. A
  // zero or negative rate, or a zero scale, gives 0 as well.
  const struct {
    int64_t rate, scale;
    int delay;
  } cases[] = {
      {25, 1, 40}, {30000, 1001, 33},  {1, 1, 1000},       {1, 2147483647, INT_MAX}, {1000, 1, 1},
      {3, 1, 333}, {2147483647, 1, 0}, {4294967295, 1, 0}, {1, 4294967295, INT_MAX}, {0, 1, 0},
      {25, 0, 0},  {-25, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AVIFrameDelayOf(c.rate, c.scale), c.delay) << c.rate << " / " << c.scale;
}

// An AVI whose stream header has the largest scale (one frame in 68 years):
// the frame reads with the delay held at the largest int.
TEST(AVIFrames, AHugeScaleGivesTheLargestDelay) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const std::string avi = dir.File("slow.avi");
  ASSERT_TRUE(
      RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=32x16:rate=25 -frames:v 2 -c:v mjpeg " + avi));
  std::vector<uint8_t> bytes = ReadFileBytes(avi);
  const std::string text(bytes.begin(), bytes.end());
  const size_t strh = text.find("strh");
  ASSERT_NE(strh, std::string::npos);
  // Makes sure the first stream header is the video one before its bytes are patched.
  ASSERT_EQ(text.substr(strh + 8, 4), "vids");
  // Scale and rate follow type, handler, flags, priority, language and initial frames.
  const size_t scaleAt = strh + 8 + 20;
  // Writes FF FF FF 7F, which is 2147483647 in little-endian order; the next loop sets the rate to
  // 1. In milliseconds that is a thousand times more than an int holds.
  for (int i = 0; i < 4; ++i) bytes[scaleAt + i] = i == 3 ? 0x7F : 0xFF;
  for (int i = 0; i < 4; ++i) bytes[scaleAt + 4 + i] = i == 0 ? 1 : 0;
  WriteFileBytes(avi, bytes);
  TDorozUvIO io;
  ASSERT_EQ(io.OpenAVIFile(avi), 2) << io.AbortReason;
  io.LoadAVIFrame(1);
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_EQ(io.Params().AVIFrameDelay, INT_MAX);
}

}  // namespace
