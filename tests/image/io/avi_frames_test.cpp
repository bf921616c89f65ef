// AVI frames through the I/O component: files written by ffmpeg in MJPEG,
// raw and palette form, compared with ffmpeg's own decode of each frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "tests/image/formats/jpeg_test_support.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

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
  int delay;
  int tolerance;  // largest channel difference to ffmpeg's decode
};

TEST(AVIFrames, FramesEqualFfmpegsDecode) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const Case cases[] = {
      {"mjpeg", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "25", 40, 6},
      {"raw", "-c:v rawvideo -pix_fmt bgr24", "30000/1001", 33, 0},
      {"palette", "-c:v rawvideo -pix_fmt pal8", "25", 40, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string avi = dir.File("clip.avi");
    ASSERT_TRUE(RunCommand(std::string(kFfmpeg) + "-f lavfi -i testsrc=size=64x48:rate=" + c.rate + " -frames:v 6 " +
                           c.codec + " " + avi))
        << c.name;
    TDorozUvIO io;
    EXPECT_EQ(io.OpenAVIFile(avi), 6) << c.name;
    EXPECT_EQ(io.Params().AVIFrameCount, 6) << c.name;
    for (int index : {0, 3, 5}) {
      io.LoadAVIFrame(index);
      ASSERT_FALSE(io.AbortFlag) << c.name << ": " << io.AbortReason;
      EXPECT_EQ(io.Params().AVIFrameDelay, c.delay) << c.name;
      const std::vector<uint8_t> ours = RGBOf(*io.IEBitmap());
      const std::vector<uint8_t> theirs = FfmpegFrame(dir, avi, index);
      ASSERT_EQ(ours.size(), theirs.size()) << c.name << " frame " << index;
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
      EXPECT_LE(worst, c.tolerance) << c.name << " frame " << index;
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
      {"nothing opened", "", 0, "no AVI file is open"},
  };
  for (const FailCase& c : cases) {
    TDorozUvIO io;
    io.IEBitmap()->Allocate(5, 5, ie24RGB);
    int finished = 0;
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
  for (const std::string& bad : {text, audio, dir.File("none.avi")}) {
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
  io.LoadAVIFrame(4);
  EXPECT_TRUE(io.AbortFlag);
  io.LoadAVIFrame(1);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Width(), 16);
  // A file that does not open leaves none open.
  EXPECT_EQ(io.OpenAVIFile(dir.File("none.avi")), 0);
  EXPECT_TRUE(io.AbortFlag);
  io.LoadAVIFrame(0);
  EXPECT_TRUE(io.AbortFlag);
}

}  // namespace
