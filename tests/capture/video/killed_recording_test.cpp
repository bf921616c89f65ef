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
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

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

bool ProcessUntil(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Frame chunks that reached the file so far.
int ChunksOnDisk(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray bytes = f.readAll();
  return int(bytes.count("00dc") + bytes.count("00db"));
}

std::string Local(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

// The recording program: a control on a synthetic camera records into the
// file it is given until it is killed (runs only when the test below starts it).
TEST(KilledRecording, RecordingProcess) {
  const char* file = std::getenv(kChildFile);
  if (file == nullptr) GTEST_SKIP() << "runs as the child of AClipKilledWhileRecordingPlaysWhole";
  endo::video::SyntheticConfig c;
  c.name = "Kill Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{160, 120}};
  c.rates = {{30, 1}};
  endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
  TVideoCap cap;
  ASSERT_TRUE(UseVideoDevice(cap, "Kill Cam", QFileInfo(QString::fromLocal8Bit(file)).absolutePath()));
  cap.SetCaptureFileName(QString::fromLocal8Bit(file));
  cap.StartCapture();
  ASSERT_EQ(cap.GetCurrentState(), vsCapture);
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
    ASSERT_TRUE(ProcessUntil([&] { return ended; })) << "the clip does not play to its end";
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
