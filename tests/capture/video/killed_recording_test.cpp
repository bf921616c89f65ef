// A recording of the capture component killed while it runs (kill -9, as a
// crash or a power cut would end it): the clip that is left plays whole in
// the player, and its recompression and copy are complete, indexed files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "capture/video/cap_devices.h"
#include "capture/video/recompress.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"

using namespace endo::capture;

namespace {

constexpr const char* kChildFile = "ENDO_KILLED_RECORDING_FILE";
constexpr const char* kChildMode = "ENDO_KILLED_RECORDING_MODE";

// Processes events until the player tells the end of its clip; false when
// it stops moving on: its frame position has not changed for a minute. A
// busy machine plays a clip slowly, but plays it.
bool PlaysToItsEnd(TVideoCap& cap, const bool& ended) {
  int64_t position = -1;
  QDeadlineTimer still(60000);
  while (!ended) {
    if (cap.GetPlayerFramePosition() != position) {
      position = cap.GetPlayerFramePosition();
      still.setRemainingTime(60000);
    } else if (still.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Frame chunks whose data reached the file so far: a kill can end the file
// inside the last one.
int ChunksOnDisk(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray bytes = f.readAll();
  int chunks = 0;
  for (const char* id : {"00dc", "00db"}) {
    for (qsizetype at = bytes.indexOf(id); at >= 0; at = bytes.indexOf(id, at + 4)) {
      if (at + 8 > bytes.size()) break;
      const auto* size = reinterpret_cast<const uchar*>(bytes.constData() + at + 4);
      const qint64 length = qint64(size[0]) | qint64(size[1]) << 8 | qint64(size[2]) << 16 | qint64(size[3]) << 24;
      chunks += at + 8 + length <= bytes.size();
    }
  }
  return chunks;
}

std::string Local(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

// The recording program: a control on a synthetic camera records into the
// file it is given until it is killed (runs only when the tests below start it).
// With kChildMode "window" it records as the recording window does: the
// camera's own sizes and formats, a sequentially named ".mpg" file in the
// folder given, MJPEG compressed on the fly, the time text over the frames;
// "prealloc" does the same through a preallocated capture file.
TEST(KilledRecording, RecordingProcess) {
  const char* file = std::getenv(kChildFile);
  if (file == nullptr) GTEST_SKIP() << "runs as the child of the killed-recording tests";
  const std::string mode = std::getenv(kChildMode) != nullptr ? std::getenv(kChildMode) : "";
  endo::video::SyntheticConfig c;
  c.name = "Kill Cam";
  if (mode.empty()) {
    c.pixelFormats = {endo::video::pixfmt::YUYV};
    c.sizes = {{160, 120}};
    c.rates = {{30, 1}};
  }
  endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
  TVideoCap cap;
  if (mode.empty()) {
    ASSERT_TRUE(UseVideoDevice(cap, "Kill Cam", QFileInfo(QString::fromLocal8Bit(file)).absolutePath()));
    cap.SetCaptureFileName(QString::fromLocal8Bit(file));
  } else {
    const QString folder = QString::fromLocal8Bit(file) + '/';
    ASSERT_TRUE(UseVideoDevice(cap, "Kill Cam", folder));
    cap.SetAutoFileName(fn_Sequential);
    cap.SetAutoFilePrefix(QStringLiteral("vg"));
    cap.SetCompressionMode(cm_CompressOnTheFly);
    cap.SetCompressionType(ct_Video);
    cap.SetAudioCapture(false);
    for (int i = 0; i < VideoCompressors().GetCount(); ++i)
      if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") cap.SetVideoCompressor(i);
    cap.SetCaptureFileExt(QStringLiteral("mpg"));
    if (mode == "prealloc") {
      cap.SetPreallocCapFileEnabled(true);
      cap.SetPreallocCapFileSizeInMB(32);
    }
  }
  cap.StartCapture();
  ASSERT_EQ(cap.GetCurrentState(), vsCapture);
  if (!mode.empty()) {
    cap.SetTextOnFrameEnabled(true);
    cap.SetTextOnFrameString(QStringLiteral("%now_MMDDYY% %now_24H% %time_full%"));
  }
  for (;;) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Records in a child process, kills it at a moment of its own, then opens
// the clip as the recording window's "打开文件" does: every frame on disk is
// in the player's count, it plays to its end, and recompression and copy
// give complete files with an index.
TEST(KilledRecording, AClipKilledWhileRecordingPlaysWhole) {
  QTemporaryDir dir;
  std::mt19937 random(4711);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const QString clip = dir.filePath(QString("vg%1.avi").arg(round));
    // The child's environment is set before the fork: between fork and exec
    // only async-signal-safe calls are made.
    setenv(kChildFile, Local(clip).c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", "recording-process", "--gtest_filter=KilledRecording.RecordingProcess", nullptr);
      _exit(127);
    }
    unsetenv(kChildFile);
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ChunksOnDisk(clip) < 10 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before the kill (status " << status << ")";
    ASSERT_GE(ChunksOnDisk(clip), 10);

    int64_t frames = 0;
    {
      endo::video::AviReader reader(Local(clip));
      EXPECT_TRUE(reader.ScannedWithoutIndex());
      frames = reader.FrameCount();
    }
    EXPECT_GE(frames, ChunksOnDisk(clip) - 1) << "frames on disk are missing";

    // The process log on, in a file of the test's own.
    qputenv("RUdoZaviZur", Local(dir.filePath("videocap.log")).c_str());
    ResetProcessLogForTest();
    struct LogOff {
      ~LogOff() {
        qunsetenv("RUdoZaviZur");
        ResetProcessLogForTest();
      }
    } logOff;
    TVideoCap cap;
    bool ended = false;
    cap.OnPlayerEndOfStream = [&](TVideoCap*) { ended = true; };
    cap.SetPlayerFileName(clip);
    cap.SetPlayerSpeedRatio(8.0);
    cap.OpenPlayer();
    ASSERT_EQ(cap.GetCurrentState(), vsPlayer);
    EXPECT_EQ(cap.GetPlayerFrameCount(), frames);
    EXPECT_THAT(ProcessLogLines().join("\n").toStdString(), ::testing::HasSubstr("no index in"));
    cap.SetPlayerFramePosition(frames);
    EXPECT_EQ(cap.GetPlayerFramePosition(), frames);
    cap.SetPlayerFramePosition(1);
    ASSERT_TRUE(PlaysToItsEnd(cap, ended))
        << "the clip does not play to its end: it stays at frame " << cap.GetPlayerFramePosition() << " of " << frames;
    EXPECT_EQ(cap.GetPlayerFramePosition(), frames);
    cap.ClosePlayer();

    // Recompressed and copied: complete files with an index, every frame kept.
    QString error;
    const QString recompressed = dir.filePath("recompressed.avi"), copied = dir.filePath("copied.avi");
    ASSERT_TRUE(RecompressAviFile(clip, recompressed, "mjpeg", error)) << error.toStdString();
    ASSERT_TRUE(CopyAviFile(clip, copied, error)) << error.toStdString();
    for (const QString& made : {recompressed, copied}) {
      endo::video::AviReader reader(Local(made));
      EXPECT_FALSE(reader.ScannedWithoutIndex()) << made.toStdString();
      EXPECT_EQ(reader.FrameCount(), frames) << made.toStdString();
    }
  }
}

namespace {

bool RunShell(const std::string& command) {
  const int rc = std::system((command + " 2>/dev/null").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// What ffprobe finds in a file's video stream: the frames it decodes
// (-count_frames) and the frame times its packets span (an AVI packet's time
// counts chunks, so frames held over empty chunks are in it); -1 without ffprobe.
struct FfprobeCount {
  int64_t frames = -1;
  int64_t frameTimes = -1;
};
FfprobeCount Ffprobe(const QString& file, const QTemporaryDir& dir) {
  FfprobeCount c;
  const std::string frames = Local(dir.filePath("frames.txt")), times = Local(dir.filePath("times.txt"));
  const std::string input = " '" + Local(file) + "' > ";
  if (!RunShell("ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0" +
                input + frames) ||
      !RunShell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0" + input + times))
    return c;
  QFile f(QString::fromLocal8Bit(frames.c_str())), t(QString::fromLocal8Bit(times.c_str()));
  if (!f.open(QIODevice::ReadOnly) || !t.open(QIODevice::ReadOnly)) return c;
  c.frames = f.readAll().trimmed().toLongLong();
  for (const QByteArray& line : t.readAll().split('\n'))
    if (!line.trimmed().isEmpty()) c.frameTimes = std::max<int64_t>(c.frameTimes, line.trimmed().toLongLong() + 1);
  return c;
}

// The file the child writes into in the folder: the preallocated file or
// the ".mpg" recording.
QString WrittenFile(const QString& folder) {
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.mpg"), QStringLiteral("*.avi")}, QDir::Files);
  return files.isEmpty() ? QString() : QDir(folder).filePath(files.front());
}

}  // namespace

// Recorded as the recording window records (the camera's 640 by 480 frames,
// MJPEG, the time text, a ".mpg" name, with and without a preallocated
// capture file), killed after a few frames and after seconds: the clip that
// is left plays whole in the player, with the frames ffprobe counts in it,
// and the reader and recompression read it whole too.
TEST(KilledRecording, ARecordingOfTheWindowKilledMidwayPlaysWhole) {
  if (!RunShell("command -v ffprobe >/dev/null")) GTEST_SKIP() << "ffprobe missing";
  struct Case {
    const char* mode;
    int framesBeforeKill;
  } const cases[] = {{"window", 8}, {"window", 200}, {"prealloc", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.framesBeforeKill));
    QTemporaryDir dir;
    const QString folder = dir.filePath("Video");
    ASSERT_TRUE(QDir().mkpath(folder));
    setenv(kChildFile, Local(folder).c_str(), 1);
    setenv(kChildMode, c.mode, 1);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", "recording-process", "--gtest_filter=KilledRecording.RecordingProcess", nullptr);
      _exit(127);
    }
    unsetenv(kChildFile);
    unsetenv(kChildMode);
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((WrittenFile(folder).isEmpty() || ChunksOnDisk(WrittenFile(folder)) < c.framesBeforeKill) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before the kill (status " << status << ")";
    const QString clip = WrittenFile(folder);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_GE(ChunksOnDisk(clip), c.framesBeforeKill);
    const FfprobeCount ffprobe = Ffprobe(clip, dir);
    // Frame times, not decoded frames: a recording that fell behind holds a
    // frame with an empty chunk, which ffprobe does not count as a frame.
    ASSERT_GE(ffprobe.frameTimes, c.framesBeforeKill - 1) << ffprobe.frames << " frames";
    // Every frame time ffprobe finds, less a last frame the kill cut.
    const auto closeToFfprobe = [&](int64_t n) { return n >= ffprobe.frameTimes - 1 && n <= ffprobe.frameTimes; };

    {
      endo::video::AviReader reader(Local(clip), true);
      EXPECT_TRUE(reader.ScannedWithoutIndex());
      EXPECT_PRED1(closeToFfprobe, reader.FrameCount())
          << ffprobe.frameTimes << " frame times, " << ffprobe.frames << " frames";
    }

    TVideoCap cap;
    QStringList errors;
    cap.OnErrorLog = [&](TVideoCap*, TErrorType, const QString&, const QString& text) { errors << text; };
    bool ended = false;
    cap.OnPlayerEndOfStream = [&](TVideoCap*) { ended = true; };
    cap.SetPlayerFileName(clip);
    cap.SetPlayerSpeedRatio(16.0);
    cap.OpenPlayer();
    ASSERT_EQ(cap.GetCurrentState(), vsPlayer) << errors.join(" / ").toStdString();
    const int64_t frames = cap.GetPlayerFrameCount();
    EXPECT_PRED1(closeToFfprobe, frames) << ffprobe.frameTimes;
    cap.SetPlayerFramePosition(1);
    ASSERT_TRUE(PlaysToItsEnd(cap, ended))
        << "the clip does not play to its end: it stays at frame " << cap.GetPlayerFramePosition() << " of " << frames;
    EXPECT_EQ(cap.GetPlayerFramePosition(), frames);
    cap.ClosePlayer();

    QString error;
    const QString recompressed = dir.filePath("recompressed.avi");
    ASSERT_TRUE(RecompressAviFile(clip, recompressed, "mjpeg", error)) << error.toStdString();
    endo::video::AviReader copy(Local(recompressed));
    EXPECT_FALSE(copy.ScannedWithoutIndex());
    EXPECT_EQ(copy.FrameCount(), frames);
  }
}
