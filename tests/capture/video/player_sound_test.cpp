// The clip player with the sound of a real PulseAudio server: clips recorded
// with a tone are played onto a null sink (the default output the
// environment names), and the sink's monitor is recorded through the
// component's own sound input to hear what came out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "capture/video/cap_devices.h"
#include "capture/video/player.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"
#include "platform/video/audio_device.h"
#include "platform/video/audio_pulse.h"
#include "platform/video/avi_file.h"
#include "tests/platform/video/sound_server.h"

using namespace endo::capture;

namespace {

constexpr int kRate = 44100;  // the null sink's, and so the monitor's

bool ProcessUntil(const std::function<bool()>& done, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// A clip of 25 frames a second with a sine tone as its sound, in the PCM
// layout the recorder writes: hz[i] for second i.
void WriteToneClip(const std::string& file, const std::vector<int>& hz, int rate, int channels, int bits) {
  endo::video::AviWriterOptions o;
  o.compressor = "mjpeg";
  o.width = 64;
  o.height = 48;
  o.rate = {25, 1};
  o.audio = {"", rate, channels, bits};
  endo::video::AviWriter w(file, o);
  std::vector<uint8_t> frame(static_cast<size_t>(64 * 3 * 48), 0x60);
  for (size_t second = 0; second < hz.size(); ++second) {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < rate; ++i) {
      const double v = 0.5 * std::sin(6.283185307179586 * hz[second] * i / rate);
      for (int c = 0; c < channels; ++c) {
        if (bits == 8) {
          pcm.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
        } else {
          const auto s = static_cast<int16_t>(std::lround(v * 32767));
          pcm.push_back(static_cast<uint8_t>(s & 0xFF));
          pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
      }
    }
    for (int f = 0; f < 25; ++f) w.WriteFrame(frame.data(), 64 * 3);
    w.WriteAudio(pcm.data(), pcm.size());
  }
  w.Finish();
}

// What came out of the sink, recorded through the component's sound input
// from a source over the sink's monitor: 16-bit samples, first channel.
class Monitor {
 public:
  Monitor(const std::string& server, const std::string& source) {
    device_ = endo::video::PulseAudioBackend(server).Open("pulse:" + source);
    endo::video::WaveFormat f;
    device_->GetFormat(f);
    channels_ = f.channels;
    device_->StartStreaming(
        [this](const endo::video::AudioBlock& b) {
          const auto* s = reinterpret_cast<const int16_t*>(b.data);
          std::lock_guard lock(m_);
          for (size_t i = 0; i + static_cast<size_t>(channels_) <= b.size / 2; i += static_cast<size_t>(channels_))
            pcm_.push_back(s[i]);
        },
        nullptr);
  }
  ~Monitor() { device_->StopStreaming(); }
  std::vector<int16_t> Samples() {
    std::lock_guard lock(m_);
    return pcm_;
  }
  size_t Size() {
    std::lock_guard lock(m_);
    return pcm_.size();
  }
  // Index of the first loud sample at or after from; npos when none.
  size_t FirstLoud(size_t from) {
    std::lock_guard lock(m_);
    for (size_t i = from; i < pcm_.size(); ++i)
      if (std::abs(pcm_[i]) >= 1000) return i;
    return std::string::npos;
  }
  // Whether the last seconds recorded are quiet, after a loud sample at or after from.
  bool QuietFor(double seconds, size_t from) {
    std::lock_guard lock(m_);
    const auto n = static_cast<size_t>(seconds * kRate);
    if (pcm_.size() < from + n) return false;
    for (size_t i = pcm_.size() - n; i < pcm_.size(); ++i)
      if (std::abs(pcm_[i]) >= 300) return false;
    return true;
  }

 private:
  std::unique_ptr<endo::video::AudioDevice> device_;
  int channels_ = 1;
  std::mutex m_;
  std::vector<int16_t> pcm_;
};

// Loud samples of the tone between two indices, and their frequency.
struct Heard {
  double seconds = 0;   // from the first loud sample to the last, less the dropouts
  double dropouts = 0;  // seconds of quiet within the tone
  double hz = 0;
};
// A quiet run longer than this inside the tone is the output falling silent
// (a machine busy on every core lets the stream run dry, and the server
// plays on from where it stopped once it is fed again), not a tone's zero
// crossing, which is quiet for a sample or two.
constexpr size_t kDropoutSamples = kRate / 200;
// The tone's pitch from the mean time between upward zero crossings, over the
// periods near the usual one: a moment's dropout of the output on a machine
// busy on every core (one long period) does not move it, a wrong sample rate
// does.
double Pitch(const std::vector<int16_t>& pcm) {
  std::vector<size_t> periods;
  size_t previous = std::string::npos;
  for (size_t i = 1; i < pcm.size(); ++i) {
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (previous != std::string::npos) periods.push_back(i - previous);
      previous = i;
    }
  }
  if (periods.empty()) return 0;
  std::vector<size_t> sorted = periods;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double usual = static_cast<double>(sorted[sorted.size() / 2]);
  double sum = 0;
  int n = 0;
  for (size_t p : periods) {
    if (std::abs(static_cast<double>(p) - usual) > usual * 0.2) continue;
    sum += static_cast<double>(p);
    ++n;
  }
  return n > 0 ? kRate * n / sum : 0;
}

Heard Measure(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  Heard h;
  size_t first = std::string::npos;
  size_t last = 0;
  size_t quiet = 0;  // samples of the dropouts
  for (size_t i = from; i < std::min(to, pcm.size()); ++i) {
    if (std::abs(pcm[i]) < 1000) continue;
    if (first == std::string::npos) first = i;
    if (first != i && i - last > kDropoutSamples) quiet += i - last;
    last = i;
  }
  if (first == std::string::npos) return h;
  h.dropouts = static_cast<double>(quiet) / kRate;
  h.seconds = static_cast<double>(last - first - quiet) / kRate;
  const std::vector<int16_t> part(pcm.begin() + static_cast<ptrdiff_t>(first),
                                  pcm.begin() + static_cast<ptrdiff_t>(last + 1));
  h.hz = Pitch(part);
  return h;
}

class PlayerSoundFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ENDO_START_SOUND_SERVER_OR_SKIP(server_);
    out_ = server_->AddToneSource("Player Output Monitor");
    ASSERT_GE(out_.sourceModule, 0);
    // The player's default output: the server and the sink the environment names.
    for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "RUdoZaviZur"}) saved_.push_back({name, qgetenv(name)});
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server_->Server()));
    qputenv("PULSE_SINK", QByteArray::fromStdString(out_.sink));
    monitor_ = std::make_unique<Monitor>(server_->Server(), out_.source);
    // A new null sink first renders far ahead of time (its latency is long
    // until a stream asks for a short one): a short stream brings it to
    // real time, as an output of a sound card always is.
    const std::string quiet = server_->Folder() + "/quiet.wav";
    endo::test::WriteToneWav(quiet, kRate, 1000, 0.0, 1);
    const pid_t warm =
        endo::test::SpawnProgram({"paplay", "-s", server_->Server(), "-d", out_.sink, "--latency-msec=20", quiet});
    ASSERT_GT(warm, 0);
    ASSERT_EQ(endo::test::WaitProgram(warm), 0);
    // The component lists no sound input of its own (the monitor is the test's).
    endo::video::SetAudioBackends(
        {std::make_shared<endo::video::SyntheticAudioBackend>(std::vector<endo::video::SyntheticAudioConfig>{})});
    AudioDevices().Rebuild();
  }
  void TearDown() override {
    cap_.reset();
    monitor_.reset();
    endo::video::SetAudioBackends({});
    AudioDevices().Rebuild();
    for (const auto& [name, value] : saved_) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }
  std::string Clip(const std::string& name) { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  void Open(const std::string& file, bool autoStart) {
    cap_ = std::make_unique<TVideoCap>();
    cap_->OnPlayerEndOfStream = [this](TVideoCap*) { ended_ = true; };
    cap_->SetPlayerFileName(QString::fromStdString(file));
    cap_->SetAutoStartPlayer(autoStart);
    cap_->OpenPlayer();
    ASSERT_EQ(cap_->GetCurrentState(), vsPlayer);
  }
  // The streams the server plays into the test's sink.
  int StreamsOnSink() {
    std::string sinks;
    std::string inputs;
    if (!server_->Pactl({"list", "short", "sinks"}, &sinks) ||
        !server_->Pactl({"list", "short", "sink-inputs"}, &inputs))
      return -1;
    std::string index;
    for (size_t at = 0; at < sinks.size();) {
      const size_t end = sinks.find('\n', at);
      const std::string line = sinks.substr(at, end - at);
      if (line.find("\t" + out_.sink + "\t") != std::string::npos) index = line.substr(0, line.find('\t'));
      at = end == std::string::npos ? sinks.size() : end + 1;
    }
    int n = 0;
    for (size_t at = 0; at < inputs.size();) {
      const size_t end = inputs.find('\n', at);
      const std::string line = inputs.substr(at, end - at);
      const size_t tab = line.find('\t');
      if (tab != std::string::npos && line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1) == index) ++n;
      at = end == std::string::npos ? inputs.size() : end + 1;
    }
    return n;
  }

  std::unique_ptr<endo::test::TestSoundServer> server_;
  endo::test::TestSoundServer::ToneSource out_;
  std::unique_ptr<Monitor> monitor_;
  QTemporaryDir dir_;
  std::unique_ptr<TVideoCap> cap_;
  bool ended_ = false;
  std::vector<std::pair<const char*, QByteArray>> saved_;  // the environment before the test
};

TEST_F(PlayerSoundFixture, ClipsToneComesOutAsLongAsTheClip) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    int bits;
  } cases[] = {
      {"16-bit mono 44100 Hz", 44100, 1, 16},
      {"8-bit stereo 22050 Hz", 22050, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Clip(std::string(c.name) + ".avi");
    WriteToneClip(file, {1000, 1000}, c.rate, c.channels, c.bits);
    ended_ = false;
    const size_t mark = monitor_->Size();
    Open(file, true);
    EXPECT_TRUE(PlayerOf(*cap_)->HasSound());
    ASSERT_TRUE(ProcessUntil([&] { return ended_; })) << "the picture does not reach the end";
    // The tone heard, then the quiet after it: half a second of it once the
    // whole tone came out, five seconds (longer than any dropout) when less did.
    ASSERT_TRUE(ProcessUntil([&] {
      const size_t loud = monitor_->FirstLoud(mark);
      if (loud == std::string::npos || !monitor_->QuietFor(0.5, loud)) return false;
      return Measure(monitor_->Samples(), mark, std::string::npos).seconds >= 2.0 - 0.15 ||
             monitor_->QuietFor(5.0, loud);
    })) << "no tone came out of the output";
    const Heard h = Measure(monitor_->Samples(), mark, std::string::npos);
    EXPECT_NEAR(h.hz, 1000, 10);
    EXPECT_NEAR(h.seconds, 2.0, 0.15) << "with " << h.dropouts << " s of dropouts";
    cap_->ClosePlayer();
    EXPECT_TRUE(ProcessUntil([&] { return StreamsOnSink() == 0; })) << "the player's stream outlives the player";
  }
}

TEST_F(PlayerSoundFixture, PauseSilencesSeekResumesFromTheNewPlaceCloseReleases) {
  // Ten seconds of 1 kHz, then ten of 500 Hz.
  const std::string file = Clip("two_tones.avi");
  std::vector<int> tones(10, 1000);
  tones.resize(20, 500);
  WriteToneClip(file, tones, 44100, 1, 16);
  size_t mark = monitor_->Size();
  Open(file, true);
  ASSERT_TRUE(ProcessUntil([&] { return monitor_->FirstLoud(mark) != std::string::npos; })) << "no sound";

  // Paused: the output falls quiet long before the first tone would end.
  cap_->PausePlayer();
  const size_t paused = monitor_->Size();
  ASSERT_TRUE(ProcessUntil([&] { return monitor_->QuietFor(0.5, paused); })) << "the sound goes on";
  const Heard afterPause = Measure(monitor_->Samples(), paused, std::string::npos);
  EXPECT_LT(afterPause.seconds, 3.0) << "the tone went on after the pause";

  // Run on after a seek into the second tone: it is the second tone that is heard.
  cap_->SetPlayerFramePosition(12 * 25);
  mark = monitor_->Size();
  cap_->RunPlayer();
  ASSERT_TRUE(ProcessUntil([&] {
    const size_t loud = monitor_->FirstLoud(mark);
    return loud != std::string::npos && monitor_->Size() > loud + kRate / 2;
  })) << "no sound after running on";
  const size_t loud = monitor_->FirstLoud(mark);
  EXPECT_NEAR(Measure(monitor_->Samples(), loud, loud + kRate / 2).hz, 500, 10);

  // Seeking while playing: the sound goes on from the new place.
  cap_->SetPlayerFramePosition(2 * 25);
  mark = monitor_->Size();
  ASSERT_TRUE(ProcessUntil([&] {
    const std::vector<int16_t> pcm = monitor_->Samples();
    return pcm.size() > mark + kRate && Measure(pcm, pcm.size() - kRate / 4, pcm.size()).hz > 900;
  })) << "the sound does not follow the seek";

  cap_->ClosePlayer();
  const size_t closed = monitor_->Size();
  EXPECT_TRUE(ProcessUntil([&] { return monitor_->QuietFor(0.5, closed); })) << "the sound outlives the player";
  EXPECT_TRUE(ProcessUntil([&] { return StreamsOnSink() == 0; })) << "the player's stream outlives the player";
}

TEST_F(PlayerSoundFixture, PictureAloneWhereThereIsNoSoundToPlay) {
  const std::string withSound = Clip("with_sound.avi");
  WriteToneClip(withSound, {1000}, 44100, 1, 16);
  const std::string silentClip = Clip("no_sound.avi");
  {
    endo::video::AviWriterOptions o;
    o.compressor = "mjpeg";
    o.width = 64;
    o.height = 48;
    endo::video::AviWriter w(silentClip, o);
    std::vector<uint8_t> frame(static_cast<size_t>(64 * 3 * 48), 0x60);
    for (int f = 0; f < 25; ++f) w.WriteFrame(frame.data(), 64 * 3);
    w.Finish();
  }
  struct Case {
    const char* name;
    std::string file;
    const char* server;  // null: the test's server
    bool hasSound;
    const char* logged;  // a line the process log gets
  } cases[] = {
      {"a clip without sound", silentClip, nullptr, false, nullptr},
      {"no sound server", withSound, "unix:/nonexistent/endo-sound", true, "the clip plays without its sound"},
  };
  qputenv("RUdoZaviZur", "LogToClipboard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProcessLogForTest();
    if (c.server) qputenv("PULSE_SERVER", c.server);
    ended_ = false;
    const size_t mark = monitor_->Size();
    Open(c.file, true);
    EXPECT_EQ(PlayerOf(*cap_)->HasSound(), c.hasSound);
    ASSERT_TRUE(ProcessUntil([&] { return ended_; })) << "the picture does not play to the end";
    EXPECT_EQ(cap_->GetPlayerFramePosition(), 25);
    EXPECT_FALSE(VideoWindowOf(*cap_)->CurrentFrame().isNull());
    if (c.logged) {
      EXPECT_TRUE(ProcessUntil([&] { return !ProcessLogLines().filter(c.logged).isEmpty(); }))
          << ProcessLogLines().join("\n").toStdString();
    }
    EXPECT_EQ(monitor_->FirstLoud(mark), std::string::npos) << "sound came out";
    cap_->ClosePlayer();
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server_->Server()));
  }
}

}  // namespace
