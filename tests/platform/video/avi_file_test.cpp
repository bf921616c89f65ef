// AVI round trips through FFmpeg: frame count, rates, raw frames exact,
// MJPEG close, frame-exact seeking; damaged files and write errors.
#include "platform/video/avi_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>

#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using ::testing::HasSubstr;

namespace {

// Some literals below follow from these values: the messages "outside the 10 frames" and "Frame
// size 0x48", and the seek list that ends at index 9. Change them together.
constexpr int W = 64, H = 48, kFrames = 10;

// Tests draw a frame once to write it and again to compare it, so equal n must give equal bytes.
// The block spans BgrRowBytes(W) per row, so any row padding is compared too.
std::vector<uint8_t> Pattern(uint64_t n) {
  std::vector<uint8_t> block(static_cast<size_t>(BgrRowBytes(W)) * H);
  RenderSyntheticPattern({W, H, n, 0, static_cast<int>(n)}, block.data(), BgrRowBytes(W));
  return block;
}

// Walks a's length, so b must be at least as long, and a must not be empty or the division is 0/0.
// The bytes widen to int before subtracting: {10, 20} against {13, 20} gives 3 / 2 = 1.5.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return static_cast<double>(sum) / a.size();
}

// Frame i holds Pattern(i), which is what lets readers check a frame by its index. Finish runs
// before the path is returned, so callers can open the file at once; dir must outlive their use of
// it.
std::string Write(const QTemporaryDir& dir, const std::string& name, const std::string& compressor, Fraction rate) {
  std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  AviWriter writer(path, {compressor, W, H, rate, 2, 0});
  for (int i = 0; i < kFrames; ++i) writer.WriteFrame(Pattern(static_cast<uint64_t>(i)).data(), BgrRowBytes(W));
  EXPECT_EQ(writer.FramesWritten(), kFrames);
  writer.Finish();
  return path;
}

// Matches a part of the message, so callers can leave out paths. Only VideoError is caught;
// another exception type escapes and fails the calling test.
void ExpectFileError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << message;
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr(message));
  }
}

}  // namespace

TEST(AviFile, CompressorListNamesFFmpegEncoders) {
  std::vector<std::string> names = AviCompressorNames();
  EXPECT_THAT(names, ::testing::Contains("mjpeg"));
  EXPECT_THAT(names, ::testing::Contains("rawvideo"));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("pcm_s16le")));  // audio is no compressor here
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(AviFile, RoundTripsWithExactSeeking) {
  QTemporaryDir dir;
  // The rate 30000/1001 shows that numerator and denominator come back as given, not rounded to
  // 29.97. Raw frames must match to the byte, while MJPEG is lossy and gets a margin.
  struct Case {
    const char* compressor;
    Fraction rate;
    double tolerance;  // mean difference per byte
  } cases[] = {{"rawvideo", {25, 1}, 0.0}, {"mjpeg", {30000, 1001}, 6.0}};
  for (const Case& c : cases) {
    std::string path = Write(dir, std::string(c.compressor) + ".avi", c.compressor, c.rate);
    AviReader reader(path);
    EXPECT_EQ(reader.FrameCount(), kFrames) << c.compressor;
    EXPECT_EQ(reader.Rate(), c.rate.numerator) << c.compressor;
    EXPECT_EQ(reader.Scale(), c.rate.denominator) << c.compressor;
    EXPECT_EQ(reader.Width(), W);
    EXPECT_EQ(reader.Height(), H);
    EXPECT_EQ(reader.CompressorName(), c.compressor);
    std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H);
    // Covers a jump in before any other read, a jump back, a step to the next frame, the last
    // frame, the first, the same frame twice and a jump forward.
    for (int index : {7, 2, 3, 9, 0, 0, 5}) {
      reader.ReadFrame(index, frame.data(), BgrRowBytes(W));
      double own = MeanDifference(frame, Pattern(static_cast<uint64_t>(index)));
      EXPECT_LE(own, c.tolerance) << c.compressor << " frame " << index;
      // Closer to its own frame than to its neighbours: the seek was exact.
      for (int other : {index - 1, index + 1}) {
        // Frame 0 has no frame before it and frame 9 none after it.
        if (other < 0 || other >= kFrames) continue;
        EXPECT_LT(own, MeanDifference(frame, Pattern(static_cast<uint64_t>(other)))) << c.compressor << " " << index;
      }
    }
    ExpectFileError([&] { reader.ReadFrame(kFrames, frame.data(), BgrRowBytes(W)); },
                    "Frame 10 is outside the 10 frames");
    ExpectFileError([&] { reader.ReadFrame(-1, frame.data(), BgrRowBytes(W)); }, "Frame -1 is outside");
  }
}

TEST(AviFile, DamagedFilesAreRefused) {
  QTemporaryDir dir;
  std::string good = Write(dir, "good.avi", "rawvideo", {25, 1});
  std::ifstream in(good, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto save = [&](const std::string& name, const std::string& content) {
    std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  std::string notRiff = bytes;
  // Bytes 8 to 11 of a RIFF file name its form. Changing only these leaves a well-formed RIFF
  // start that is not AVI.
  notRiff.replace(8, 4, "WAVE");
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"text.avi", "this is no video", "is not an AVI file"},
      {"empty.avi", "", "is not an AVI file"},
      {"wave.avi", notRiff, "is not an AVI file"},
      {"header-only.avi", bytes.substr(0, 300), "header-only.avi is not an AVI file"},
  };
  for (const Case& c : cases) ExpectFileError([&] { AviReader r(save(c.name, c.content)); }, c.message);
  ExpectFileError([&] { AviReader r(dir.filePath("missing.avi").toStdString()); }, "File not found");

  // A recording cut short: only the frames whose data is there count, and each reads back.
  std::string cut = save("cut.avi", bytes.substr(0, bytes.size() / 2));
  // Two outcomes pass: the reader opens with fewer than 10 frames, each exact, or it refuses with
  // an error that names the file.
  try {
    AviReader r(cut);
    EXPECT_LT(r.FrameCount(), kFrames);
    std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H);
    for (int64_t i = 0; i < r.FrameCount(); ++i) {
      r.ReadFrame(i, frame.data(), BgrRowBytes(W));
      EXPECT_EQ(MeanDifference(frame, Pattern(static_cast<uint64_t>(i))), 0.0) << i;
    }
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cut.avi"));
  }
}

TEST(AviFile, WriterRefusesBadSettingsAndReportsWriteErrors) {
  QTemporaryDir dir;
  std::string path = dir.filePath("x.avi").toStdString();
  ExpectFileError([&] { AviWriter w(path, {"nope", W, H, {25, 1}}); }, "Unknown compressor \"nope\"");
  ExpectFileError([&] { AviWriter w(path, {"mjpeg", 0, H, {25, 1}}); }, "Frame size 0x48 cannot be recorded");
  ExpectFileError([&] { AviWriter w(path, {"mjpeg", W, H, {0, 1}}); }, "Frame rate must be above 0");
  ExpectFileError(
      [&] {
        AviWriter w(dir.filePath("no/such/folder.avi").toStdString(), {"mjpeg", W, H, {25, 1}});
      },
      "Cannot create");

  // A full disk: the failure is reported by a write or by Finish, never success.
  std::vector<uint8_t> frame = Pattern(0);
  bool reported = false;
  try {
    // On Linux, writes to /dev/full fail with "no space" although opening it works, so the error
    // can only come once data is flushed.
    AviWriter w("/dev/full", {"rawvideo", W, H, {25, 1}, 0, 0});
    for (int i = 0; i < 50; ++i) w.WriteFrame(frame.data(), BgrRowBytes(W));
    w.Finish();
  } catch (const VideoError& e) {
    reported = true;
    EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
  }
  EXPECT_TRUE(reported);
}

TEST(AviFile, WriterWithoutFinishStillCompletesTheFile) {
  QTemporaryDir dir;
  std::string path = dir.filePath("dropped.avi").toStdString();
  {
    // The inner scope destroys the writer before the reader opens the file; that destruction is
    // the only thing that completes it here.
    AviWriter w(path, {"mjpeg", W, H, {25, 1}});
    for (int i = 0; i < 3; ++i) w.WriteFrame(Pattern(static_cast<uint64_t>(i)).data(), BgrRowBytes(W));
  }
  AviReader r(path);
  EXPECT_EQ(r.FrameCount(), 3);
}

TEST(AviFile, DiskFillingUpLeavesAPlayableFileOfEveryFrameTaken) {
  QTemporaryDir dir;
  struct Case {
    const char* compressor;
    int64_t limit;
  } cases[] = {{"rawvideo", 600 * 1024}, {"mjpeg", 400 * 1024}};
  for (const Case& c : cases) {
    const std::string path = dir.filePath(QString("full_%1.avi").arg(c.compressor)).toStdString();
    // Set before the writer exists, and still in force while the writer is destroyed during
    // unwinding, so completing the file has to fit within the limit too.
    SetAviDiskLimitForTests(c.limit);
    int64_t taken = 0;
    std::string why;
    try {
      AviWriter w(path, {c.compressor, W, H, {25, 1}, 0, 0});
      // The bound only ends the loop if the limit does not take effect. A raw frame has at least
      // 64 * 48 * 3 = 9216 bytes, so 614400 bytes hold at most 66.
      for (int i = 0; i < 100000; ++i) {
        w.WriteFrame(Pattern(static_cast<uint64_t>(i)).data(), BgrRowBytes(W));
        // Reached only when WriteFrame returns, so the frame that hit the limit is not counted.
        ++taken;
      }
    } catch (const VideoError& e) {
      why = e.what();
    }
    // The setting outlives the writer and would reach later tests. It stands after the catch so
    // that it also runs when writing failed.
    SetAviDiskLimitForTests(-1);
    EXPECT_THAT(why, HasSubstr("No space left on device")) << c.compressor;
    // Stops here at zero, since the read below would otherwise ask for frame -1.
    ASSERT_GT(taken, 0) << c.compressor;
    AviReader r(path);
    EXPECT_EQ(r.FrameCount(), taken) << c.compressor;
    std::vector<uint8_t> block(static_cast<size_t>(BgrRowBytes(W)) * H);
    r.ReadFrame(taken - 1, block.data(), BgrRowBytes(W));
    EXPECT_LE(QFileInfo(QString::fromStdString(path)).size(), c.limit) << c.compressor;
  }
}
