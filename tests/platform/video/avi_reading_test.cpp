// Reading AVI files that other programs and cut-short recordings leave:
// frames stored out of display order (H.264 with B-frames), other codecs,
// files without an index (a recording killed while it was written), and
// the other containers the player opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using ::testing::HasSubstr;

namespace {

const char* kFfmpeg = "ffmpeg -hide_banner -loglevel error -y ";

bool RunShell(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// The file's bytes, read in one piece (the tests poll files of megabytes
// being written).
std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Where needle first stands in the bytes from `from` on; the end when nowhere.
std::vector<uint8_t>::const_iterator Find(const std::vector<uint8_t>& bytes, std::vector<uint8_t>::const_iterator from,
                                          const std::vector<uint8_t>& needle) {
  const uint8_t* start = bytes.data() + (from - bytes.begin());
  const void* at = memmem(start, static_cast<size_t>(bytes.end() - from), needle.data(), needle.size());
  return at == nullptr ? bytes.end() : bytes.begin() + (static_cast<const uint8_t*>(at) - bytes.data());
}

// ffmpeg's decode of every frame in display order as blue-green-red rows,
// top row first, one picture after the other.
std::vector<uint8_t> FfmpegFrames(const std::string& file, const std::string& raw, const std::string& filter = "") {
  if (!RunShell(std::string(kFfmpeg) + "-i " + file + " -sws_flags bilinear+accurate_rnd " + filter +
                " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + raw))
    return {};
  return ReadBytes(raw);
}

// Frame index of a reader as top-down rows.
std::vector<uint8_t> OurFrame(AviReader& r, int64_t index) {
  const int stride = BgrRowBytes(r.Width()), row = r.Width() * 3;
  std::vector<uint8_t> block(static_cast<size_t>(stride) * r.Height());
  r.ReadFrame(index, block.data(), stride);
  std::vector<uint8_t> out(static_cast<size_t>(row) * r.Height());
  for (int y = 0; y < r.Height(); ++y)
    std::memcpy(&out[static_cast<size_t>(y) * row], &block[static_cast<size_t>(r.Height() - 1 - y) * stride],
                static_cast<size_t>(row));
  return out;
}

int MaxDifference(const std::vector<uint8_t>& a, const uint8_t* b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

double MeanDifference(const std::vector<uint8_t>& a, const uint8_t* b) {
  long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return double(sum) / double(a.size());
}

// Packets of the video stream of a file, as ffprobe lists them, whose data
// lies whole in its first length bytes.
int64_t WholePackets(const std::string& file, const std::string& list, int64_t length) {
  if (!RunShell("{ ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 " + file + " > " +
                list + "; }"))
    return -1;
  const std::vector<uint8_t> text = ReadBytes(list);
  std::istringstream in(std::string(text.begin(), text.end()));
  int64_t whole = 0;
  for (std::string line; std::getline(in, line);) {
    long long size = 0, pos = 0;
    if (std::sscanf(line.c_str(), "%lld,%lld", &size, &pos) == 2 && size > 0 && pos + size <= length) ++whole;
  }
  return whole;
}

}  // namespace

// Every frame, in an order that steps, jumps back and crosses key frames,
// equals ffmpeg's decode of the same frame; so does a frame ffmpeg picks
// with its select filter.
TEST(AviReading, FramesEqualFfmpegsFrameByFrame) {
  if (!RunShell("ffmpeg -hide_banner -encoders | grep -q libx264")) GTEST_SKIP() << "ffmpeg with libx264 missing";
  QTemporaryDir dir;
  struct Case {
    const char* name;
    const char* codec;
  } cases[] = {
      {"H.264 with B-frames", "-c:v libx264 -preset veryfast -bf 3 -g 12 -pix_fmt yuv420p"},
      {"H.264 default", "-c:v libx264 -pix_fmt yuv420p"},
      {"MPEG-4", "-c:v mpeg4 -q:v 4 -g 10"},
      {"MJPEG", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p"},
  };
  constexpr int kCount = 40, w = 64, h = 48;
  const size_t frameBytes = size_t(w) * h * 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string avi = dir.filePath("clip.avi").toStdString();
    ASSERT_TRUE(RunShell(std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " +
                         std::to_string(kCount) + " " + c.codec + " " + avi));
    const std::vector<uint8_t> all = FfmpegFrames(avi, dir.filePath("all.raw").toStdString());
    ASSERT_EQ(all.size(), frameBytes * kCount);
    AviReader r(avi);
    ASSERT_EQ(r.FrameCount(), kCount);
    std::vector<int> order;
    for (int i = 0; i < kCount; ++i) order.push_back(i);  // straight through
    for (int i : {39, 0, 1, 13, 12, 11, 25, 24, 3, 38, 37, 36, 2, 20, 21, 19, 0}) order.push_back(i);
    for (int k : order) {
      const std::vector<uint8_t> ours = OurFrame(r, k);
      const uint8_t* want = &all[frameBytes * size_t(k)];
      EXPECT_LE(MaxDifference(ours, want), 2) << "frame " << k;
      for (int other : {k - 1, k + 1}) {
        // (Neighbours that ffmpeg decodes alike tell nothing apart.)
        if (other < 0 || other >= kCount || std::memcmp(want, &all[frameBytes * size_t(other)], frameBytes) == 0)
          continue;
        EXPECT_LT(MeanDifference(ours, want), MeanDifference(ours, &all[frameBytes * size_t(other)]))
            << "frame " << k << " is closer to frame " << other;
      }
    }
    // The three frames picked in one run of ffmpeg, in their order.
    const int picks[] = {0, 10, 27};
    const std::vector<uint8_t> picked =
        FfmpegFrames(avi, dir.filePath("picked.raw").toStdString(), "-vf 'select=eq(n\\,0)+eq(n\\,10)+eq(n\\,27)'");
    ASSERT_EQ(picked.size(), frameBytes * std::size(picks));
    for (size_t i = 0; i < std::size(picks); ++i)
      EXPECT_LE(MaxDifference(OurFrame(r, picks[i]), &picked[frameBytes * i]), 2) << "frame " << picks[i];
  }
}

// A file whose index is gone (a recording never finished, or cut short) is
// read through: every frame whose data is in the file counts and reads,
// in the order ffmpeg decodes them.
TEST(AviReading, FilesWithoutAnIndexReadWhole) {
  if (!RunShell("ffmpeg -hide_banner -encoders | grep -q libx264")) GTEST_SKIP() << "ffmpeg with libx264 missing";
  QTemporaryDir dir;
  for (const char* codec : {"-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "-c:v libx264 -preset veryfast -bf 2 -g 9"}) {
    SCOPED_TRACE(codec);
    const std::string whole = dir.filePath("whole.avi").toStdString();
    ASSERT_TRUE(
        RunShell(std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 30 " + codec + " " + whole));
    const std::vector<uint8_t> bytes = ReadBytes(whole);
    const std::string text(bytes.begin(), bytes.end());
    const size_t idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    const std::vector<uint8_t> all = FfmpegFrames(whole, dir.filePath("all.raw").toStdString());
    const size_t frameBytes = 64 * 48 * 3;
    ASSERT_EQ(all.size(), frameBytes * 30);
    // Without the index; and cut inside the last frame's data as well.
    const struct {
      const char* name;
      size_t length;
      int64_t frames;
    } cuts[] = {{"no index", idx1, 30}, {"cut in a frame", idx1 - 40, -1}};
    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.name);
      const std::string file = dir.filePath("cut.avi").toStdString();
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(cut.length));
      const int64_t frames =
          cut.frames >= 0 ? cut.frames : WholePackets(whole, dir.filePath("p.txt").toStdString(), int64_t(cut.length));
      AviReader r(file);
      EXPECT_TRUE(r.ScannedWithoutIndex());
      ASSERT_EQ(r.FrameCount(), frames);
      for (int64_t k : {int64_t(0), frames - 1, int64_t(5), frames / 2, int64_t(1)})
        EXPECT_LE(MaxDifference(OurFrame(r, k), &all[frameBytes * size_t(k)]), 2) << "frame " << k;
    }
    AviReader indexed(whole);
    EXPECT_FALSE(indexed.ScannedWithoutIndex());
  }
}

namespace {

constexpr int kW = 64, kH = 48;

std::vector<uint8_t> Pattern(uint64_t n) {
  std::vector<uint8_t> block(static_cast<size_t>(BgrRowBytes(kW)) * kH);
  RenderSyntheticPattern({kW, kH, n, 0, static_cast<int>(n)}, block.data(), BgrRowBytes(kW));
  return block;
}

}  // namespace

// A clip ffmpeg writes with frames left out (their frame times kept as
// empty chunks, as a recording that lost frames is written): each frame
// time shows the last frame ffmpeg decodes at or before it, whole and cut
// short (read without its index).
TEST(AviReading, EmptyChunksHoldTheFrameBefore) {
  QTemporaryDir dir;
  const std::string whole = dir.filePath("held.avi").toStdString();
  ASSERT_TRUE(RunShell(std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 14 " +
                       "-vf \"select='not(between(n\\,3\\,5)+eq(n\\,9))'\" -fps_mode passthrough " +
                       "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p " + whole));
  const std::vector<uint8_t> bytes = ReadBytes(whole);
  const std::string cut = dir.filePath("cut.avi").toStdString();
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() * 6 / 10));
  const size_t frameBytes = size_t(64) * 48 * 3;
  const struct {
    std::string file;
    int64_t least;  // frame times at the least (14 frames and 4 held in the whole clip)
  } cases[] = {{whole, 18}, {cut, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> decoded = FfmpegFrames(c.file, dir.filePath("all.raw").toStdString());
    const std::string list = dir.filePath("pts.txt").toStdString();
    ASSERT_TRUE(RunShell("{ ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 " + c.file + " > " +
                         list + "; }"));
    std::vector<int64_t> pts;
    std::istringstream in([&] {
      const std::vector<uint8_t> text = ReadBytes(list);
      return std::string(text.begin(), text.end());
    }());
    for (int64_t t = 0; in >> t;) pts.push_back(t);
    ASSERT_EQ(pts.size() * frameBytes, decoded.size());
    ASSERT_FALSE(pts.empty());
    const int64_t frameTimes = pts.back() + 1;
    AviReader r(c.file);
    EXPECT_GE(r.FrameCount(), c.least);
    // ffmpeg may show a last frame cut short that our reader leaves out.
    EXPECT_GE(r.FrameCount(), frameTimes - 1);
    EXPECT_LE(r.FrameCount(), frameTimes);
    for (int64_t k = 0; k < r.FrameCount(); ++k) {
      const auto before = std::upper_bound(pts.begin(), pts.end(), k) - pts.begin() - 1;
      ASSERT_GE(before, 0);
      EXPECT_LE(MaxDifference(OurFrame(r, k), &decoded[frameBytes * size_t(before)]), 2) << "frame time " << k;
    }
  }
}

// The recording process of the test below: records frames until it is
// killed (it runs only when the test starts it).
TEST(AviReading, RecordingChild) {
  const char* path = std::getenv("ENDO_AVI_RECORDING_CHILD");
  if (path == nullptr) GTEST_SKIP() << "runs as the child of RecordingsKilledAtAnyMomentReadWhole";
  const bool keep = std::getenv("ENDO_AVI_RECORDING_KEEP_SIZE") != nullptr;
  AviWriterOptions o{"mjpeg", kW, kH, {25, 1}, 3, 0};
  o.keepFileSize = keep;
  AviWriter writer(path, o);
  for (uint64_t i = 0;; ++i) {
    writer.WriteFrame(Pattern(i % 50).data(), BgrRowBytes(kW));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {

// Starts RecordingChild in a process of its own, recording into file
// (keeping the file's size when keepSize). The child's environment is set
// before the fork: between fork and exec only async-signal-safe calls are made.
pid_t StartRecordingChild(const std::string& file, bool keepSize) {
  setenv("ENDO_AVI_RECORDING_CHILD", file.c_str(), 1);
  if (keepSize) setenv("ENDO_AVI_RECORDING_KEEP_SIZE", "1", 1);
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "recording-child", "--gtest_filter=AviReading.RecordingChild", nullptr);
    _exit(127);
  }
  unsetenv("ENDO_AVI_RECORDING_CHILD");
  unsetenv("ENDO_AVI_RECORDING_KEEP_SIZE");
  return child;
}

// How often marker stands in the file.
int CountInFile(const std::string& file, const std::vector<uint8_t>& marker) {
  const std::vector<uint8_t> b = ReadBytes(file);
  int n = 0;
  for (auto it = b.begin(); it != b.end() && (it = Find(b, it, marker)) != b.end(); ++it) ++n;
  return n;
}

}  // namespace

// A recording killed at any moment (kill -9 of the recording process) is
// read whole by the program that wrote it: every frame on disk counts and
// shows its own picture, as many as ffmpeg finds by reading the file.
TEST(AviReading, RecordingsKilledAtAnyMomentReadWhole) {
  QTemporaryDir dir;
  std::mt19937 random(47);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string file = dir.filePath(QString("killed%1.avi").arg(round)).toStdString();
    const bool keepSize = round % 3 == 2;
    if (keepSize) std::ofstream(file, std::ios::binary) << std::string(4 << 20, 'x');  // an older, larger file
    const pid_t child = StartRecordingChild(file, keepSize);
    ASSERT_GT(child, 0);
    // Some frames reach the disk (the writer's buffer fills), then the kill
    // comes at a moment of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto framesOnDisk = [&] { return CountInFile(file, {'0', '0', 'd', 'c'}); };
    while (framesOnDisk() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before the kill";

    AviReader r(file);
    EXPECT_TRUE(r.ScannedWithoutIndex());
    EXPECT_GE(r.FrameCount(), 3);
    // ffmpeg's count of the frames whose data is whole.
    const std::string count = dir.filePath("count.txt").toStdString();
    ASSERT_TRUE(
        RunShell("ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                 file + " > " + count + " 2>/dev/null; true"));
    const std::vector<uint8_t> said = ReadBytes(count);
    const int64_t ffmpegCount = std::atoll(std::string(said.begin(), said.end()).c_str());
    EXPECT_GE(r.FrameCount(), ffmpegCount - 1);
    EXPECT_LE(r.FrameCount(), ffmpegCount);
    std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(kW)) * kH);
    for (int64_t k : {int64_t(0), r.FrameCount() - 1, r.FrameCount() / 2}) {
      r.ReadFrame(k, frame.data(), BgrRowBytes(kW));
      const std::vector<uint8_t> own = Pattern(uint64_t(k) % 50);
      long sum = 0, other = 0;
      const std::vector<uint8_t> next = Pattern(uint64_t(k + 1) % 50);
      for (size_t i = 0; i < frame.size(); ++i) {
        sum += std::abs(int(frame[i]) - int(own[i]));
        other += std::abs(int(frame[i]) - int(next[i]));
      }
      EXPECT_LT(sum, other) << "frame " << k << " shows another picture";
    }
  }
}

namespace {

// An older recording in a preallocated file: raw frames of one grey (every
// byte 0xA5), which nothing else here writes.
constexpr uint8_t kOlderGrey = 0xA5;
constexpr int64_t kPreallocatedBytes = 4 << 20;

void PreallocateWithAnOlderRecording(const std::string& file) {
  std::ofstream(file, std::ios::binary) << std::string(kPreallocatedBytes, 'x');
  AviWriterOptions o{"rawvideo", kW, kH, {25, 1}, 0, 0};
  o.keepFileSize = true;
  AviWriter older(file, o);
  const std::vector<uint8_t> grey(static_cast<size_t>(BgrRowBytes(kW)) * kH, kOlderGrey);
  for (int i = 0; i < 60; ++i) older.WriteFrame(grey.data(), BgrRowBytes(kW));
  older.Finish();
}

// Whether a reader could find a frame of the older recording: a run of its grey.
bool HoldsOlderFrames(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> run(512, kOlderGrey);
  return !bytes.empty() && Find(bytes, bytes.begin(), run) != bytes.end();
}

// The video packets ffmpeg reads from the file, reading it through.
int64_t FfmpegVideoPackets(const std::string& file, const QTemporaryDir& dir) {
  const std::string count = dir.filePath("packets.txt").toStdString();
  if (!RunShell(
          "{ ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
          file + " > " + count + "; }"))
    return -1;
  const std::vector<uint8_t> said = ReadBytes(count);
  return std::atoll(std::string(said.begin(), said.end()).c_str());
}

}  // namespace

// A preallocated file that held a longer recording takes a shorter one:
// reading the file through, ffmpeg finds the new frames and none of the
// older recording's, the file keeps its size, and past the new recording's
// end it holds nothing but zeros.
TEST(AviReading, AShorterRecordingOverALongerOneLeavesNoOlderFrame) {
  QTemporaryDir dir;
  for (const char* compressor : {"mjpeg", "rawvideo"}) {
    SCOPED_TRACE(compressor);
    const std::string file = dir.filePath("prealloc.avi").toStdString();
    PreallocateWithAnOlderRecording(file);
    ASSERT_TRUE(HoldsOlderFrames(ReadBytes(file)));
    ASSERT_EQ(FfmpegVideoPackets(file, dir), 60);
    AviWriterOptions o{compressor, kW, kH, {25, 1}, 3, 0};
    o.keepFileSize = true;
    {
      AviWriter writer(file, o);
      for (uint64_t i = 0; i < 3; ++i) writer.WriteFrame(Pattern(i).data(), BgrRowBytes(kW));
      writer.Finish();
    }
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), kPreallocatedBytes);
    EXPECT_FALSE(HoldsOlderFrames(bytes));
    EXPECT_EQ(FfmpegVideoPackets(file, dir), 3);
    EXPECT_EQ(AviReader(file).FrameCount(), 3);
    const size_t riffEnd =
        8 + (size_t(bytes[4]) | size_t(bytes[5]) << 8 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 24);
    ASSERT_LT(riffEnd, bytes.size());
    EXPECT_EQ(std::count(bytes.begin() + static_cast<ptrdiff_t>(riffEnd), bytes.end(), 0),
              static_cast<ptrdiff_t>(bytes.size() - riffEnd))
        << "bytes other than zeros past the recording";
  }
}

// A recording into a preallocated file that held an older one is killed
// (a crash): the file, now the only copy, shows the new frames and none of
// the older recording's.
TEST(AviReading, AKilledRecordingInAReusedFileShowsNoOlderFrame) {
  QTemporaryDir dir;
  std::mt19937 random(48);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string file = dir.filePath(QString("reused%1.avi").arg(round)).toStdString();
    PreallocateWithAnOlderRecording(file);
    ASSERT_TRUE(HoldsOlderFrames(ReadBytes(file)));
    const pid_t child = StartRecordingChild(file, true);
    ASSERT_GT(child, 0);
    // The new recording's frames: JPEG pictures (start of image, then a
    // marker), which the older recording's grey frames never hold.
    auto framesOnDisk = [&] { return CountInFile(file, {0xFF, 0xD8, 0xFF}); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (framesOnDisk() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before the kill";
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), kPreallocatedBytes);
    EXPECT_FALSE(HoldsOlderFrames(bytes));
    AviReader r(file);
    EXPECT_GE(r.FrameCount(), 3);
    EXPECT_LE(FfmpegVideoPackets(file, dir), framesOnDisk());
  }
}

// The other containers the player opens: MPEG-1, ASF and WMV with video,
// sound alone as MP3 and WAV (black pictures at 24 a second for its length).
TEST(AviReading, OtherContainersOpenForThePlayer) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    const char* command;  // ffmpeg arguments after the inputs
    bool video;
    int64_t frames;
  } cases[] = {
      {"clip.mpg", "-map 0:v -map 1:a -c:v mpeg1video -c:a mp2", true, 50},
      {"clip.mpeg", "-map 0:v -c:v mpeg1video -q:v 4", true, 50},
      {"clip.wmv", "-map 0:v -map 1:a -c:v wmv2 -c:a wmav2", true, 50},
      {"clip.asf", "-map 0:v -c:v msmpeg4", true, 50},
      {"clip.avi", "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le", true, 50},
      {"sound.mp3", "-map 1:a -c:a libmp3lame", false, 48},
      {"sound.wav", "-map 1:a -c:a pcm_s16le", false, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.filePath(c.name).toStdString();
    ASSERT_TRUE(
        RunShell(std::string(kFfmpeg) +
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 " +
                 c.command + " " + file));
    AviReader r(file, true);
    EXPECT_EQ(r.HasVideo(), c.video);
    EXPECT_NEAR(double(r.FrameCount()), double(c.frames), 1.0);
    ASSERT_GT(r.Rate(), 0);
    ASSERT_GT(r.Scale(), 0);
    if (c.video) {
      EXPECT_EQ(r.Width(), 64);
      EXPECT_EQ(r.Rate() / r.Scale(), 25);
      const std::vector<uint8_t> all = FfmpegFrames(file, dir.filePath("all.raw").toStdString());
      const size_t frameBytes = 64 * 48 * 3;
      ASSERT_GE(all.size(), frameBytes * size_t(r.FrameCount()));
      for (int64_t k : {int64_t(0), r.FrameCount() - 1, int64_t(17), int64_t(3), int64_t(30)})
        EXPECT_LE(MaxDifference(OurFrame(r, k), &all[frameBytes * size_t(k)]), 2) << "frame " << k;
    } else {
      EXPECT_EQ(std::llround(1e7 * r.Scale() / r.Rate()), 416666);
      const std::vector<uint8_t> black = OurFrame(r, r.FrameCount() - 1);
      EXPECT_EQ(std::count(black.begin(), black.end(), 0), long(black.size()));
    }
    // Cut short: fewer frames, each read or refused with a reason.
    {
      const std::vector<uint8_t> bytes = ReadBytes(file);
      const std::string cut = dir.filePath(QString("cut-") + c.name).toStdString();
      std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size() / 2));
      try {
        AviReader part(cut, true);
        EXPECT_LE(part.FrameCount(), r.FrameCount());
        for (int64_t k : {part.FrameCount() - 1, int64_t(0)}) {
          try {
            OurFrame(part, k);
          } catch (const VideoError& e) {
            EXPECT_THAT(e.what(), HasSubstr("cut-"));
          }
        }
      } catch (const VideoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cut-"));
      }
    }
    // AVI-only reading still refuses what is not AVI.
    if (std::string(c.name).find(".avi") == std::string::npos) {
      try {
        AviReader avi(file);
        ADD_FAILURE() << "read as AVI";
      } catch (const VideoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("is not an AVI file"));
      }
    }
  }
}
