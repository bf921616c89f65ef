// The clip player on every file type the recording window's open dialog
// offers, as ffmpeg writes them: video with and without sound, and sound
// alone; the same opening, seeking, stepping and end of clip as for AVI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "capture/video/player.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_window.h"

using namespace endo::capture;

namespace {

bool ProcessUntil(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

bool RunShell(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

}  // namespace

TEST(PlayerFileTypes, EveryOfferedTypePlaysSeeksStepsAndEnds) {
  if (!RunShell("command -v ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  QTemporaryDir dir;
  struct Case {
    const char* name;
    const char* codecs;  // ffmpeg arguments after the two inputs
    bool picture;        // frames of the clip's own (else black ones)
    int64_t frames;      // 2 s of 25 frames a second, or of 24 for sound alone
  } cases[] = {
      {"mpeg1.mpg", "-map 0:v -map 1:a -c:v mpeg1video -c:a mp2", true, 50},
      {"mpeg1.mpeg", "-map 0:v -c:v mpeg1video", true, 50},
      {"clip.wmv", "-map 0:v -map 1:a -c:v wmv2 -c:a wmav2", true, 50},
      {"clip.asf", "-map 0:v -map 1:a -c:v msmpeg4 -c:a wmav2", true, 50},
      {"clip.avi", "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le", true, 50},
      {"sound.mp3", "-map 1:a -c:a libmp3lame", false, 48},
      {"sound.wav", "-map 1:a -c:a pcm_s16le", false, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.filePath(c.name);
    ASSERT_TRUE(
        RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=96x64:rate=25 "
                 "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 " +
                 std::string(c.codecs) + " " + file.toStdString()));
    TVideoCap cap;
    bool started = false, ended = false;
    cap.OnPlayerStarted = [&](TVideoCap*) { started = true; };
    cap.OnPlayerEndOfStream = [&](TVideoCap*) { ended = true; };
    cap.SetPlayerFileName(file);
    cap.SetAutoStartPlayer(false);
    cap.OpenPlayer();
    ASSERT_EQ(cap.GetCurrentState(), vsPlayer) << "the clip does not open";
    EXPECT_TRUE(started);
    EXPECT_NEAR(double(cap.GetPlayerFrameCount()), double(c.frames), 1.0);
    const int64_t count = cap.GetPlayerFrameCount();
    TVideoWindow* window = VideoWindowOf(cap);
    ASSERT_TRUE(ProcessUntil([&] { return !window->CurrentFrame().isNull(); })) << "no picture shown";
    EXPECT_EQ(window->CurrentFrame().size(), c.picture ? QSize(96, 64) : QSize(320, 240));

    // Seeking by frame and time, stepping forwards and backwards.
    cap.SetPlayerFramePosition(30);
    EXPECT_EQ(cap.GetPlayerFramePosition(), 30);
    TClipPlayer* player = PlayerOf(cap);
    cap.SetPlayerTimePosition(10 * player->AvgFrameTime());
    EXPECT_EQ(cap.GetPlayerFramePosition(), 11);
    player->StartStepping(1);
    ASSERT_TRUE(ProcessUntil([&] { return cap.GetPlayerFramePosition() >= 14; }));
    player->StartStepping(-1);
    ASSERT_TRUE(ProcessUntil([&] { return cap.GetPlayerFramePosition() <= 12; }));
    player->Pause();

    // Played from near the end, the clip ends with the end event at its last frame.
    cap.SetPlayerFramePosition(count - 5);
    cap.RunPlayer();
    ASSERT_TRUE(ProcessUntil([&] { return ended; })) << "no end of clip";
    EXPECT_EQ(cap.GetPlayerFramePosition(), count);
    cap.ClosePlayer();
    EXPECT_EQ(cap.GetCurrentState(), vsIdle);
  }
}
