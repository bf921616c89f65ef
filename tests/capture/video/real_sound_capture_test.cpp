// Recordings with the sound of a real PulseAudio server: a 1 kHz tone
// played into a null sink, recorded from a source over its monitor beside
// the synthetic camera, and read back from the AVI file with ffprobe and by
// decoding its sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/audio_device.h"
#include "platform/video/audio_pulse.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"
#include "tests/platform/video/sound_server.h"
#include "tests/platform/video/sound_switch.h"
#include "tests/support/test_support.h"

using namespace endo::capture;
namespace g = endo::video::graph;
using ::testing::Contains;

namespace {

constexpr int kToneHz = 1000;
constexpr double kToneAmplitude = 0.5;
constexpr double kFrameSeconds = 1.0 / 30;
// A media player's latency: the sound is played a quarter of a second
// ahead, so that a loaded machine never runs the output dry.
constexpr int kPlayerLatencyMs = 250;

bool ProcessUntil(const std::function<bool()>& done, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// What ffprobe tells of a file's streams.
struct Probed {
  QString videoCodec;
  QString audioCodec;
  int sampleRate = 0;
  int channels = 0;
  double videoSeconds = 0;
};

Probed FfProbe(const QString& file) {
  // ffprobe says nothing on its error output when it succeeds.
  const endo::test::ChildEnd end =
      endo::test::RunProgram({"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", file});
  Probed r;
  if (end.exitCode != 0) return r;
  for (const QJsonValue& v : QJsonDocument::fromJson(end.output.toUtf8())["streams"].toArray()) {
    const QJsonObject s = v.toObject();
    const double duration = s["duration"].toString().toDouble();
    if (s["codec_type"] == "video") {
      r.videoCodec = s["codec_name"].toString();
      r.videoSeconds = duration;
    } else if (s["codec_type"] == "audio") {
      r.audioCodec = s["codec_name"].toString();
      r.sampleRate = s["sample_rate"].toString().toInt();
      r.channels = s["channels"].toInt();
    }
  }
  return r;
}

// The file's sound decoded by ffmpeg into 16-bit mono samples at its own rate.
std::vector<int16_t> DecodeSound(const QString& file) {
  const QString raw = file + ".s16";
  const endo::test::ChildEnd end = endo::test::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:a",
                                                           "-ac", "1", "-f", "s16le", "-acodec", "pcm_s16le", raw});
  std::vector<int16_t> out;
  QFile samples(raw);
  if (end.exitCode != 0 || !samples.open(QIODevice::ReadOnly)) return out;
  const QByteArray bytes = samples.readAll();
  out.resize(static_cast<size_t>(bytes.size() / 2));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The longest run of samples that stay near zero between the first and the
// last sound (the source starting and the stop are not gaps), in seconds.
double LongestQuiet(const std::vector<int16_t>& pcm, int rate) {
  auto loud = [&](size_t i) { return std::abs(pcm[i]) >= 1000; };
  size_t begin = 0;
  while (begin < pcm.size() && !loud(begin)) ++begin;
  size_t end = pcm.size();
  while (end > begin && !loud(end - 1)) --end;
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = begin; i < end; ++i) {
    run = std::abs(pcm[i]) < 300 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / rate;
}

class RealSoundFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ENDO_START_SOUND_SERVER_OR_SKIP(server_);
    // A name of its own: the component's list keeps the sources of earlier tests, flagged absent.
    static int made = 0;
    micName_ = "Desk Microphone " + std::to_string(++made);
    tone_ = server_->AddToneSource(micName_);
    ASSERT_GE(tone_.sourceModule, 0);
    ASSERT_GT(server_->PlayTone(tone_.sink, kToneHz, kToneAmplitude, 120, PlayerLatencyMs()), 0);
    endo::video::SyntheticConfig c;
    c.name = "Sound Cam";
    c.pixelFormats = {endo::video::pixfmt::YUYV};
    c.sizes = {{160, 120}};
    c.rates = {{30, 1}};
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
    endo::video::SetAudioBackends({std::make_shared<endo::video::PulseAudioBackend>(server_->Server())});
    cap_ = std::make_unique<TVideoCap>();
    VideoDevices().Rebuild();
    AudioDevices().Rebuild();
    cap_->Engine().BoundVideoDevice = -1;
    const int camera = IndexOf(VideoDevices(), "Sound Cam");
    ASSERT_GE(camera, 0);
    cap_->SetVideoDevice(camera);
    const int mic = IndexOf(AudioDevices(), QString::fromStdString(micName_));
    ASSERT_GE(mic, 0) << "the real source is in the component's list";
    cap_->SetAudioDevice(mic);
    // The device's settings (its level among them) are its own from now on.
    TVG& e = cap_->Engine();
    e.AudioDevice = mic;
    e.BoundAudioDevice = mic;
    LoadAudioDeviceSettings(e);
    cap_->SetStoragePath(dir_.path());
    cap_->SetBorderStyle(bsNone);
    cap_->SetAudioFormat(af_22050_16b_1ch);
    cap_->SetAudioCapture(true);
    cap_->OnErrorLog = [this](TVideoCap*, int code, const QString&, const QString& msg) {
      codes_.push_back(code);
      messages_ << msg;
    };
  }
  void TearDown() override {
    cap_.reset();
    endo::video::SetAudioBackends({});
    endo::video::SetBackends({});
    AudioDevices().Rebuild();
    VideoDevices().Rebuild();
  }
  int64_t FramesWritten() { return g::MuxCountersOf(cap_->Engine().CaptureMux).written; }
  // Records for a minute of wall time; the file ("" when the recording
  // did not start).
  QString RecordAMinute() {
    cap_->StartCapture();
    EXPECT_EQ(cap_->GetCurrentState(), vsCapture);
    if (cap_->GetCurrentState() != vsCapture) return {};
    QDeadlineTimer minute(60000);
    ProcessUntil([&] { return minute.hasExpired(); }, 70000);
    cap_->StopCapture();
    return cap_->GetLastCaptureFileName();
  }
  virtual int PlayerLatencyMs() const { return kPlayerLatencyMs; }

  std::unique_ptr<endo::test::TestSoundServer> server_;
  endo::test::TestSoundServer::ToneSource tone_;
  std::string micName_;
  QTemporaryDir dir_;
  std::unique_ptr<TVideoCap> cap_;
  std::vector<int> codes_;
  QStringList messages_;
};

}  // namespace

TEST_F(RealSoundFixture, RecordsTheToneBesideThePictureAtTheChosenLevel) {
  const struct {
    int level;
    double amplitude;
  } cases[] = {{0, kToneAmplitude}, {-5000, kToneAmplitude / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    cap_->SetAudioInputLevel(c.level);
    const int underrunsBefore = server_->PlayerUnderruns();
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 150; }));
    // Sound the system lost (a machine too busy to take it) is a gap by
    // right, and so is silence the tone's player left when it ran dry.
    TVG& e = cap_->Engine();
    ASSERT_TRUE(e.Items && e.Items->AudioCapture);
    const int64_t overruns = e.Items->AudioCapture->Overruns();
    cap_->StopCapture();
    const QString file = cap_->GetLastCaptureFileName();
    const Probed p = FfProbe(file);
    EXPECT_FALSE(p.videoCodec.isEmpty());
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    EXPECT_EQ(p.sampleRate, 22050);
    EXPECT_EQ(p.channels, 1);
    EXPECT_GT(p.videoSeconds, 4.5);
    const std::vector<int16_t> pcm = DecodeSound(file);
    // The sound is as long as the picture, give or take the frame and the
    // block on their way at the ends.
    const double audioSeconds = static_cast<double>(pcm.size()) / 22050;
    EXPECT_NEAR(audioSeconds, p.videoSeconds, 2 * kFrameSeconds + 0.05)
        << "audio " << audioSeconds << " s, video " << p.videoSeconds << " s";
    const auto tone = endo::test::MeasureTone(pcm, 1, 22050);
    const int underruns = server_->PlayerUnderruns() - underrunsBefore;
    if (overruns == 0 && underruns == 0) {
      // Counted over the whole sound, the tone's crossings come too few over
      // a gap as well.
      EXPECT_NEAR(tone.hz, kToneHz, kToneHz * 0.01);
      EXPECT_NEAR(tone.amplitude, c.amplitude, 0.03);
      EXPECT_LT(LongestQuiet(pcm, 22050), 0.005)
          << "a gap in the recorded sound, while the tone's player never ran dry and the recording lost nothing";
    } else {
      std::printf(
          "the sound system lost sound %lld times, the tone's player ran dry %d times: the machine did not "
          "keep up, gaps are not checked\n",
          static_cast<long long>(overruns), underruns);
      EXPECT_GT(tone.hz, kToneHz / 2) << "the tone is in the recording";
    }
  }
}

TEST_F(RealSoundFixture, InputAndLevelOutOfRangeAreRefusedWithTheirCodes) {
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // While recording, a level goes to the source at once.
  cap_->SetAudioInputLevel(-2500);
  auto volume = [&] {
    return endo::video::PulseAudioBackend(server_->Server()).Open("pulse:" + tone_.source)->MixLevel(0);
  };
  EXPECT_NEAR(volume(), 0.75, 0.01);
  const struct {
    std::function<void()> call;
    const char* message;
    int code;
  } cases[] = {{[&] { cap_->SetAudioInputLevel(-10001); }, "Audio level value out of range", 36},
               {[&] { cap_->SetAudioInputLevel(1); }, "Audio level value out of range", 36},
               {[&] { cap_->SetAudioInput(1); }, "Audio input index out of range", 35}};
  for (const auto& c : cases) {
    codes_.clear();
    messages_.clear();
    c.call();
    ASSERT_TRUE(ProcessUntil([&] { return !codes_.empty(); })) << c.message;
    EXPECT_THAT(messages_, Contains(c.message));
    EXPECT_THAT(codes_, Contains(c.code)) << c.message;
    EXPECT_NEAR(volume(), 0.75, 0.01) << c.message << ": the source's volume stays";
  }
  cap_->StopCapture();
}

TEST_F(RealSoundFixture, ASourceRemovedWhileRecordingEndsTheRecordingWithAPlayableFile) {
  bool lost = false;
  cap_->OnDeviceLost = [&](TVideoCap*) { lost = true; };
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // Long enough for the tone to be there (a null sink's monitor starts slowly).
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 90; }));
  ASSERT_TRUE(server_->RemoveSource(tone_));
  ASSERT_TRUE(ProcessUntil([&] { return lost && cap_->GetCurrentState() == vsIdle; }))
      << "the user is told (" << lost << ") and the recording ends (state " << cap_->GetCurrentState() << ")";
  const QString file = cap_->GetLastCaptureFileName();
  ASSERT_FALSE(file.isEmpty());
  const Probed p = FfProbe(file);
  EXPECT_FALSE(p.videoCodec.isEmpty());
  EXPECT_EQ(p.audioCodec, "pcm_s16le");
  EXPECT_GT(p.videoSeconds, 0.5);
  const std::vector<int16_t> pcm = DecodeSound(file);
  // The sound ends where the source went, the picture where the recording stopped just after.
  EXPECT_NEAR(static_cast<double>(pcm.size()) / 22050, p.videoSeconds, 0.25);
  EXPECT_NEAR(endo::test::MeasureTone(pcm, 1, 22050).hz, kToneHz, kToneHz * 0.01);
}

// The sound inputs as the machine has them while the program runs: a source
// added to the server is listed, one removed is flagged absent, and so are
// all of a server that dies, each after the component's wait and told to it.
TEST_F(RealSoundFixture, SourcesThatComeAndGoAreListedAndFlaggedAbsentAfterTheWait) {
  QStringList arrived;
  QStringList removed;
  cap_->OnDeviceArrivalOrRemoval = [&](TVideoCap*, bool arrival, bool video, const QString& name, int) {
    if (!video) (arrival ? arrived : removed) << name;
  };
  static int made = 0;
  const std::string cartName = "Cart Microphone " + std::to_string(++made);
  const auto cart = server_->AddToneSource(cartName);
  ASSERT_GE(cart.sourceModule, 0);
  const QString cartListed = QString::fromStdString(cartName) + " (WDM)";
  ASSERT_TRUE(ProcessUntil([&] { return arrived.contains(cartListed); }, 15000)) << "an added source is listed";
  const int index = IndexOf(AudioDevices(), QString::fromStdString(cartName));
  ASSERT_GE(index, 0);
  EXPECT_EQ(AudioDevices().GetName(index), cartListed);
  ASSERT_TRUE(server_->RemoveSource(cart));
  ASSERT_TRUE(ProcessUntil([&] { return removed.contains(cartListed); }, 15000)) << "a removed source is told";
  EXPECT_EQ(AudioDevices().GetName(index), cartListed + " ~");
  const int desk = IndexOf(AudioDevices(), QString::fromStdString(micName_));
  ASSERT_GE(desk, 0);
  EXPECT_FALSE(AudioDevices().GetName(desk).endsWith('~'));
  server_->Kill();
  ASSERT_TRUE(ProcessUntil([&] { return AudioDevices().GetName(desk).endsWith(" ~"); }, 15000))
      << "the sources of a dead server are flagged absent";
}

namespace {

// The picture of a file as the colour of the synthetic device's moving bar
// in each frame: the index of its bar colour, -1 where no bar shows or the
// frame is the one before it, held over a loss. The bar runs through the top
// band and the rows below it; the bars behind it differ between the two, so
// a column of one colour in both rows is the bar.
std::vector<int> BarColours(const QString& file, int width, int height, const std::vector<int>& colours) {
  const QString raw = file + ".bgr";
  const endo::test::ChildEnd end =
      endo::test::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:v", "-fps_mode", "cfr", "-f",
                              "rawvideo", "-pix_fmt", "bgr24", raw});
  std::vector<int> out;
  QFile frames(raw);
  if (end.exitCode != 0 || !frames.open(QIODevice::ReadOnly)) return out;
  const QByteArray bytes = frames.readAll();
  const int frameBytes = width * height * 3;
  const int rows[2] = {3, height / 2};
  for (int at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    // The camera's pattern moves from frame to frame: a frame the same as
    // the one before is that one held over frames lost on a busy machine,
    // and shows nothing of its own moment.
    if (at > 0 && std::memcmp(bytes.constData() + at, bytes.constData() + at - frameBytes, frameBytes) == 0) {
      out.push_back(-1);
      continue;
    }
    int found = -1;
    for (int c : colours) {
      const uint8_t* want = endo::video::kSyntheticBarsBgr[c];
      int columns = 0;
      for (int x = 0; x < width; ++x) {
        bool same = true;
        for (int row : rows) {
          const auto* px = reinterpret_cast<const uint8_t*>(bytes.constData() + at + (row * width + x) * 3);
          for (int k = 0; k < 3; ++k) same = same && std::abs(px[k] - want[k]) < 48;
        }
        columns += same ? 1 : 0;
      }
      if (columns >= 6) found = c;
    }
    out.push_back(found);
  }
  return out;
}

// Where the sound goes off or on, in seconds: the ends of the quiet runs of
// at least kQuietSeconds between sounds (a tone's zero crossings are no run).
constexpr double kQuietSeconds = 0.02;
std::vector<double> SoundEdges(const std::vector<int16_t>& pcm, int rate) {
  std::vector<double> edges;
  const auto minRun = static_cast<size_t>(kQuietSeconds * rate);
  size_t i = 0;
  while (i < pcm.size()) {
    if (std::abs(pcm[i]) >= 1000) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < pcm.size() && std::abs(pcm[end]) < 1000) ++end;
    if (end - i >= minRun && i > 0 && end < pcm.size()) {
      edges.push_back(static_cast<double>(i) / rate);
      edges.push_back(static_cast<double>(end) / rate);
    }
    i = end;
  }
  return edges;
}

// The silence at the start of the sound, in seconds.
double LeadingQuiet(const std::vector<int16_t>& pcm, int rate) {
  size_t i = 0;
  while (i < pcm.size() && std::abs(pcm[i]) < 1000) ++i;
  return static_cast<double>(i) / rate;
}

// A recording with marks: at known moments the picture's moving bar changes
// colour (the device's brightness) and the sound goes off or on at once.
// A picture edge lies between the last frame of the old colour and the
// first of the new (frames where no bar shows, or that a loaded machine
// lost and the file holds as the frame before, are passed over). Each
// switch is timed from before the call to its return; a sound edge must lie
// where the switches' times put it against its picture edge.
struct MarkedRecording {
  std::vector<double> pictureEdges;   // seconds into the file: the first frame of the new colour
  std::vector<double> pictureBefore;  // the last frame of the old colour
  // From the call that switched the picture to the sound's switch done: the
  // sound's switch is called once the picture's returned, so its edge comes
  // after the picture's by no less than nothing and no more than this.
  std::vector<double> switchSpan;
  std::vector<double> soundEdges;
  double leadingQuiet = 0;
  double audioSeconds = 0;
  double videoSeconds = 0;
  // While it recorded: the times the tone's player ran dry and the sound the
  // recording was told lost (the machine did not keep up, not the program).
  int playerUnderruns = 0;
  int64_t soundOverruns = 0;
  QString Figures() const {
    QString text;
    for (size_t i = 0; i < std::max(pictureEdges.size(), soundEdges.size()); ++i) {
      text += QString(" %1/%2")
                  .arg(i < pictureEdges.size() ? pictureEdges[i] : -1, 0, 'f', 3)
                  .arg(i < soundEdges.size() ? soundEdges[i] : -1, 0, 'f', 3);
      if (i < pictureBefore.size() && pictureEdges[i] - pictureBefore[i] > 1.5 / 50)
        text += QString("(frames from %1)").arg(pictureBefore[i], 0, 'f', 3);
      if (i < switchSpan.size() && switchSpan[i] > 0.01)
        text += QString("(switched in %1)").arg(switchSpan[i], 0, 'f', 3);
    }
    if (playerUnderruns > 0 || soundOverruns > 0)
      text += QString("; the machine did not keep up: the tone's player ran dry %1 times, sound lost %2 times")
                  .arg(playerUnderruns)
                  .arg(soundOverruns);
    return text + QString("; silence at the start %1 s, sound %2 s, picture %3 s")
                      .arg(leadingQuiet, 0, 'f', 3)
                      .arg(audioSeconds, 0, 'f', 3)
                      .arg(videoSeconds, 0, 'f', 3);
  }
};

class MarkFixture : public RealSoundFixture {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  static constexpr int kRate = 50;
  // Brightness values and the bar colours they give.
  static constexpr int kBrightness[2] = {1, 5};

  void SetUp() override {
    RealSoundFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    endo::video::SyntheticConfig camera;
    camera.name = "Mark Cam";
    camera.pixelFormats = {endo::video::pixfmt::YUYV};
    camera.sizes = {{kWidth, kHeight}};
    camera.rates = {{kRate, 1}};
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{camera})});
    endo::video::SyntheticAudioConfig synthetic;
    synthetic.name = "Mark Microphone";
    synthetic.inputs = {"Microphone"};
    endo::video::SetAudioBackends({std::make_shared<endo::video::PulseAudioBackend>(server_->Server()),
                                   std::make_shared<endo::video::SyntheticAudioBackend>(std::vector{synthetic})});
    ASSERT_TRUE(UseVideoDevice(*cap_, "Mark Cam", dir_.path()));
    AudioDevices().Rebuild();
    switch_ = std::make_unique<endo::test::SoundSwitch>(server_->Server());
    ASSERT_TRUE(switch_->Ready());
    ASSERT_TRUE(ProcessUntil([&] {
      std::string sinks;
      return server_->Pactl({"list", "short", "sinks"}, &sinks) && sinks.find(tone_.sink) != std::string::npos &&
             sinks.find("RUNNING") != std::string::npos;
    })) << "the tone plays";
    // The tone is heard at the source: a player starts with its buffer
    // filling, its sink silent meanwhile, and a recording started then would
    // begin with that silence.
    std::unique_ptr<endo::video::AudioDevice> probe =
        endo::video::PulseAudioBackend(server_->Server()).Open("pulse:" + tone_.source);
    std::atomic<bool> heard{false};
    probe->StartStreaming(
        [&](const endo::video::AudioBlock& b) {
          for (size_t i = 0; i + 1 < b.size; i += 2) {
            if (std::abs(static_cast<int16_t>(b.data[i] | b.data[i + 1] << 8)) >= 1000) heard = true;
          }
        },
        {});
    ASSERT_TRUE(ProcessUntil([&] { return heard.load(); }, 10000)) << "the tone is heard";
    probe->StopStreaming();
  }

  // The player's own latency, as a desktop player plays: alone, its output
  // works about two seconds ahead.
  int PlayerLatencyMs() const override { return 0; }

  // How far ahead the output's sound is made (the server's account), or -1.
  int64_t SinkLatencyUs(const std::string& sink) {
    std::string sinks;
    if (!server_->Pactl({"list", "sinks"}, &sinks)) return -1;
    const size_t at = sinks.find("Name: " + sink + "\n");
    const size_t latency = at == std::string::npos ? at : sinks.find("Latency: ", at);
    return latency == std::string::npos ? -1 : std::atoll(sinks.c_str() + latency + 9);
  }

  // The window in which mark k's sound edge must lie, tolerance on each side:
  // where the picture edge lies, moved by how far the sound's switch came
  // after the picture's.
  static std::pair<double, double> SoundWindow(const MarkedRecording& r, size_t k, double tolerance) {
    return {r.pictureBefore[k] - tolerance, r.pictureEdges[k] + r.switchSpan[k] + tolerance};
  }

  // Records from the listed device, switching its sound with switchOn at
  // marks intervals apart (intervalMs of the mark's number), the first half
  // a second into the recording.
  void Record(const QString& device, const std::function<bool(bool)>& switchOn, int marks,
              const std::function<int(int)>& intervalMs, MarkedRecording& r) {
    const int mic = IndexOf(AudioDevices(), device);
    ASSERT_GE(mic, 0);
    cap_->SetAudioDevice(mic);
    TVG& e = cap_->Engine();
    e.AudioDevice = mic;
    e.BoundAudioDevice = mic;
    LoadAudioDeviceSettings(e);
    cap_->SetAudioInputLevel(0);
    ASSERT_TRUE(switchOn(true));
    const int underrunsBefore = server_->PlayerUnderruns();
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    ASSERT_TRUE(SetProcAmpValue(e, endo::video::Brightness, kBrightness[0]));
    ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= kRate / 2; }));
    // The marks start once the sound is in the file: a source over an
    // output's monitor has none before what the output made ahead has played.
    ASSERT_TRUE(ProcessUntil([&] {
      const std::vector<int16_t> sofar = DecodeSound(e.CaptureTarget);
      return std::any_of(sofar.begin(), sofar.end(), [](int16_t v) { return std::abs(v) >= 1000; });
    })) << "no sound in the recording";
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    for (int k = 1; k <= marks; ++k) {
      // Sound off at the odd marks, on again at the even ones.
      const Clock::time_point picture = Clock::now();
      ASSERT_TRUE(SetProcAmpValue(e, endo::video::Brightness, kBrightness[k % 2]));
      ASSERT_TRUE(switchOn(k % 2 == 0));
      const Clock::time_point soundDone = Clock::now();
      r.switchSpan.push_back(seconds(soundDone - picture));
      QDeadlineTimer next(intervalMs(k));
      ProcessUntil([&] { return next.hasExpired(); }, intervalMs(k) + 1000);
    }
    if (e.Items && e.Items->AudioCapture) r.soundOverruns = e.Items->AudioCapture->Overruns();
    cap_->StopCapture();
    r.playerUnderruns = server_->PlayerUnderruns() - underrunsBefore;
    const QString file = cap_->GetLastCaptureFileName();
    const std::vector<int> bars = BarColours(file, kWidth, kHeight, {kBrightness[0], kBrightness[1]});
    ASSERT_FALSE(bars.empty());
    size_t last = bars.size();  // the last frame that showed its bar
    for (size_t i = 0; i < bars.size(); ++i) {
      if (bars[i] < 0) continue;
      if (last < bars.size() && bars[i] != bars[last]) {
        r.pictureBefore.push_back(double(last) / kRate);
        r.pictureEdges.push_back(double(i) / kRate);
      }
      last = i;
    }
    const std::vector<int16_t> pcm = DecodeSound(file);
    r.soundEdges = SoundEdges(pcm, 22050);
    r.leadingQuiet = LeadingQuiet(pcm, 22050);
    r.audioSeconds = static_cast<double>(pcm.size()) / 22050;
    r.videoSeconds = static_cast<double>(bars.size()) / kRate;
  }

  std::unique_ptr<endo::test::SoundSwitch> switch_;
};

}  // namespace

// In the file every sound edge lies at its picture edge, the sound starts
// with the source's first sound for the recording's time, and sound and
// picture last as long:
// for a source over a playing output's monitor (muted at the output), a
// source that makes its samples seconds ahead (a generator, its sound
// unbroken), and the synthetic microphone.
TEST_F(MarkFixture, EverySoundEdgeLiesAtItsPictureEdgeFromTheFirstMoment) {
  constexpr int kMarks = 8;
  constexpr double kTolerance = 0.04;
  const std::string sine = "endo_sine" + std::to_string(getpid());
  ASSERT_TRUE(
      server_->Pactl({"load-module", "module-sine-source", "source_name=" + sine, "frequency=1000", "rate=44100"}));
  AudioDevices().Rebuild();
  const struct {
    QString device;
    std::function<bool(bool)> switchOn;
    bool marked;  // the switch is heard (a generator keeps making its sound)
    // The silence the file may start with: no more than the first 50 ms of
    // a source that has its sound from its stream's start (the synthetic
    // microphone), none for a source that keeps its sound ahead.
    double startSilence;
    // The recording starts while the output plays alone, its sound made
    // a second or more ahead: the monitor has its first sound only once
    // that runs out, and the file is silent until then (the picture does
    // not wait for it).
    bool outputAhead;
  } cases[] = {
      {QString::fromStdString(micName_), [&](bool on) { return switch_->MuteSink(tone_.sink, !on); }, true, 0.05, true},
      {"Sine source at 1000 Hz", [](bool) { return true; }, false, 0.005, false},
      {"Mark Microphone",
       [&](bool on) {
         cap_->SetAudioInputLevel(on ? 0 : -10000);
         return true;
       },
       true, 0.05, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.toStdString());
    double startSilence = c.startSilence;
    if (c.outputAhead) {
      ASSERT_TRUE(ProcessUntil([&] { return SinkLatencyUs(tone_.sink) >= 1000000; }))
          << "the output works ahead: " << SinkLatencyUs(tone_.sink) << " us";
      // How far ahead it works varies as its player refills it: the most of
      // the accounts over a second and a half bounds what it has made ahead
      // when the recording starts (one account may fall between refills).
      // Beyond that the sound's stream starts after the picture, a few
      // tenths of a second on a busy machine.
      int64_t mostUs = 0;
      for (int i = 0; i < 6; ++i) {
        mostUs = std::max(mostUs, SinkLatencyUs(tone_.sink));
        QDeadlineTimer next(250);
        ProcessUntil([&] { return next.hasExpired(); }, 1000);
      }
      startSilence = static_cast<double>(mostUs) / 1e6 + 0.3;
    }
    MarkedRecording r;
    // The intervals vary so that no edge keeps one place against the frames.
    Record(
        c.device, c.switchOn, kMarks, [](int k) { return 400 + 37 * k; }, r);
    if (HasFatalFailure()) return;
    SCOPED_TRACE("picture/sound edges:" + r.Figures().toStdString());
    ASSERT_EQ(r.pictureEdges.size(), static_cast<size_t>(kMarks));
    ASSERT_EQ(r.soundEdges.size(), static_cast<size_t>(c.marked ? kMarks : 0));
    for (size_t k = 0; k < r.soundEdges.size(); ++k) {
      const auto [from, to] = SoundWindow(r, k, kTolerance);
      EXPECT_GE(r.soundEdges[k], from) << "mark " << k + 1 << ": the sound ahead of its picture";
      EXPECT_LE(r.soundEdges[k], to) << "mark " << k + 1 << ": the sound behind its picture";
    }
    EXPECT_LT(r.leadingQuiet, startSilence) << "the first moments of the sound are lost";
    EXPECT_NEAR(r.audioSeconds, r.videoSeconds, kTolerance);
  }
}

namespace {

// A camera that tells when the first frame of its latest streaming was
// taken (the recording's first frame: writing starts the camera afresh).
class FirstFrameCamera : public endo::video::VideoDevice {
 public:
  FirstFrameCamera(std::unique_ptr<endo::video::VideoDevice> device, std::shared_ptr<std::atomic<int64_t>> firstUs)
      : device_(std::move(device)), firstUs_(std::move(firstUs)) {}
  endo::video::DeviceInfo Info() const override { return device_->Info(); }
  std::vector<endo::video::FormatMode> Formats() override { return device_->Formats(); }
  std::vector<endo::video::SizeCapability> Capabilities() override { return device_->Capabilities(); }
  bool TryFormat(uint32_t f, int w, int h) override { return device_->TryFormat(f, w, h); }
  endo::video::StreamFormat GetFormat() override { return device_->GetFormat(); }
  endo::video::StreamFormat SetFormat(const endo::video::StreamFormat& r) override { return device_->SetFormat(r); }
  std::vector<endo::video::VideoInput> Inputs() override { return device_->Inputs(); }
  int CurrentInput() override { return device_->CurrentInput(); }
  void SetInput(int index) override { device_->SetInput(index); }
  uint64_t Standards() override { return device_->Standards(); }
  uint64_t CurrentStandard() override { return device_->CurrentStandard(); }
  void SetStandard(uint64_t s) override { device_->SetStandard(s); }
  endo::video::ControlRange QueryControl(endo::video::ControlFamily f, int i) override {
    return device_->QueryControl(f, i);
  }
  bool GetControl(endo::video::ControlFamily f, int i, endo::video::ControlValue& v) override {
    return device_->GetControl(f, i, v);
  }
  bool SetControl(endo::video::ControlFamily f, int i, const endo::video::ControlValue& v) override {
    return device_->SetControl(f, i, v);
  }
  void StartStreaming(endo::video::FrameCallback onFrame, endo::video::StreamErrorCallback onError) override {
    firstUs_->store(0);
    device_->StartStreaming(
        [first = firstUs_, onFrame = std::move(onFrame)](const endo::video::Frame& f) {
          int64_t none = 0;
          first->compare_exchange_strong(none, f.timestampUs);
          onFrame(f);
        },
        std::move(onError));
  }
  void StopStreaming() override { device_->StopStreaming(); }
  bool IsStreaming() const override { return device_->IsStreaming(); }

 private:
  std::unique_ptr<endo::video::VideoDevice> device_;
  std::shared_ptr<std::atomic<int64_t>> firstUs_;
};

class FirstFrameBackend : public endo::video::VideoBackend {
 public:
  explicit FirstFrameBackend(const endo::video::SyntheticConfig& camera) : synthetic_(std::vector{camera}) {}
  std::vector<endo::video::DeviceInfo> Devices() override { return synthetic_.Devices(); }
  std::unique_ptr<endo::video::VideoDevice> Open(const std::string& id) override {
    return std::make_unique<FirstFrameCamera>(synthetic_.Open(id), firstUs_);
  }
  // Microseconds of the frames' clock; 0 before the first frame.
  int64_t FirstFrameUs() const { return firstUs_->load(); }

 private:
  endo::video::SyntheticBackend synthetic_;
  std::shared_ptr<std::atomic<int64_t>> firstUs_ = std::make_shared<std::atomic<int64_t>>(0);
};

int64_t SteadyUs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

// A recording from a source over an output's monitor while the output works
// seconds ahead (its monitor has no sound for that time): the picture starts
// at the user's confirmation, not once the sound comes, and the file's
// picture lasts from the confirmation to the stop; the sound comes in later,
// in its place.
TEST_F(MarkFixture, ThePictureStartsAtTheConfirmationAndLastsUntilTheStop) {
  endo::video::SyntheticConfig camera;
  camera.name = "Start Cam";
  camera.pixelFormats = {endo::video::pixfmt::YUYV};
  camera.sizes = {{kWidth, kHeight}};
  camera.rates = {{kRate, 1}};
  auto backend = std::make_shared<FirstFrameBackend>(camera);
  endo::video::SetBackends({backend});
  ASSERT_TRUE(UseVideoDevice(*cap_, "Start Cam", dir_.path()));
  // Half a second ahead is five times the start allowed below; a player on a
  // busy machine may not get a whole second ahead.
  ASSERT_TRUE(ProcessUntil([&] { return SinkLatencyUs(tone_.sink) >= 500000; }, 30000))
      << "the output works ahead: " << SinkLatencyUs(tone_.sink) << " us";
  using Clock = std::chrono::steady_clock;
  Clock::time_point confirmed{};
  cap_->OnCaptureReadyToStart = [&](TVideoCap*, bool& ok) {
    ok = true;
    confirmed = Clock::now();
  };
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // Long enough for the monitor's first sound to come.
  QDeadlineTimer run(4000);
  ProcessUntil([&] { return run.hasExpired(); }, 5000);
  const Clock::time_point stopped = Clock::now();
  cap_->StopCapture();
  const double firstFrame = static_cast<double>(backend->FirstFrameUs() - SteadyUs(confirmed)) / 1e6;
  EXPECT_GE(firstFrame, 0.0);
  // The graph's own restart takes up to a few tenths of a second under the
  // sanitizers on a busy machine; a wait for the monitor's first sound took
  // at least the half second the output works ahead.
  EXPECT_LT(firstFrame, 0.35) << "the first frame came that long after the confirmation";
  const QString file = cap_->GetLastCaptureFileName();
  const Probed p = FfProbe(file);
  const double wall = std::chrono::duration<double>(stopped - confirmed).count();
  EXPECT_NEAR(p.videoSeconds, wall, 0.35) << "the picture against the time from the confirmation to the stop";
  const std::vector<int16_t> pcm = DecodeSound(file);
  EXPECT_NEAR(static_cast<double>(pcm.size()) / 22050, p.videoSeconds, 2 * kFrameSeconds + 0.05);
  EXPECT_NEAR(endo::test::MeasureTone(pcm, 1, 22050).hz, kToneHz, kToneHz * 0.01) << "the tone came in";
}

// A source of a long latency (a generator handing its sound over two
// seconds at a time) recorded for a minute on a machine busy on every core:
// the file holds its tone unbroken from start to end, and nothing is told
// lost.
TEST_F(RealSoundFixture, ASourceOfALongLatencyKeepsItsToneForAMinuteOnABusyMachine) {
  const std::string sine = "endo_slow_sine" + std::to_string(getpid());
  ASSERT_TRUE(
      server_->Pactl({"load-module", "module-sine-source", "source_name=" + sine, "frequency=1000", "rate=44100"}));
  std::string sources;
  ASSERT_TRUE(server_->Pactl({"list", "sources"}, &sources));
  const size_t at = sources.find("Name: " + sine + "\n");
  ASSERT_NE(at, std::string::npos);
  const size_t configured = sources.find("configured ", at);
  ASSERT_NE(configured, std::string::npos);
  EXPECT_GE(std::atoll(sources.c_str() + configured + 11), 1000000) << "the source's latency is a second or more";
  AudioDevices().Rebuild();
  const int device = IndexOf(AudioDevices(), "Sine source at 1000 Hz");
  ASSERT_GE(device, 0);
  cap_->SetAudioDevice(device);
  TVG& e = cap_->Engine();
  e.AudioDevice = device;
  e.BoundAudioDevice = device;
  LoadAudioDeviceSettings(e);
  cap_->SetAudioInputLevel(0);
  endo::test::BusyProcesses busy(8);
  ASSERT_EQ(busy.Running(), 8);
  const QString file = RecordAMinute();
  ASSERT_FALSE(file.isEmpty());
  const Probed p = FfProbe(file);
  const std::vector<int16_t> pcm = DecodeSound(file);
  ASSERT_FALSE(pcm.empty());
  EXPECT_NEAR(static_cast<double>(pcm.size()) / 22050, p.videoSeconds, 2 * kFrameSeconds + 0.05);
  EXPECT_LT(LongestQuiet(pcm, 22050), 0.02) << "a gap in the tone";
  // The tone runs from the first moment to the last.
  size_t first = 0;
  while (first < pcm.size() && std::abs(pcm[first]) < 1000) ++first;
  size_t last = pcm.size();
  while (last > first && std::abs(pcm[last - 1]) < 1000) --last;
  EXPECT_LT(static_cast<double>(first) / 22050, 0.02) << "silence at the start";
  EXPECT_LT(static_cast<double>(pcm.size() - last) / 22050, 0.02) << "silence at the end";
  EXPECT_EQ(cap_->GetLastCaptureSoundLostRuns(), 0);
  EXPECT_EQ(cap_->GetLastCaptureSoundLostMs(), 0);
}

// A manual run (--gtest_also_run_disabled_tests): a minute with the sound of
// the output's monitor switched every 3 s; the figures printed.
TEST_F(MarkFixture, DISABLED_AMinuteSwitchedEveryThreeSeconds) {
  MarkedRecording r;
  Record(
      QString::fromStdString(micName_), [&](bool on) { return switch_->MuteSink(tone_.sink, !on); }, 19,
      [](int) { return 3000; }, r);
  double worst = 0;
  double sum = 0;
  // Each picture edge against the nearest sound edge (a break in the sound
  // adds two edges of its own).
  for (const double picture : r.pictureEdges) {
    double nearest = 1e9;
    for (const double sound : r.soundEdges) {
      if (std::abs(sound - picture) < std::abs(nearest)) nearest = sound - picture;
    }
    worst = std::max(worst, std::abs(nearest));
    sum += nearest;
  }
  std::printf(
      "%zu picture edges, %zu sound edges; offset mean %.1f ms, largest %.1f ms; start silence %.1f ms; "
      "sound %.3f s, picture %.3f s\n",
      r.pictureEdges.size(), r.soundEdges.size(),
      r.pictureEdges.empty() ? 0.0 : 1000 * sum / static_cast<double>(r.pictureEdges.size()), 1000 * worst,
      1000 * r.leadingQuiet, r.audioSeconds, r.videoSeconds);
  std::printf("edges:%s\n", qPrintable(r.Figures()));
}

// A manual run (--gtest_also_run_disabled_tests): a minute at 640 x 480 with
// the tone, its figures printed; the file is kept as ENDO_SHOW_FILE names it.
TEST_F(RealSoundFixture, DISABLED_AMinuteAt640x480) {
  endo::video::SyntheticConfig c;
  c.name = "Show Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{640, 480}};
  c.rates = {{30, 1}};
  endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
  VideoDevices().Rebuild();
  cap_->Engine().BoundVideoDevice = -1;
  cap_->SetVideoDevice(IndexOf(VideoDevices(), "Show Cam"));
  cap_->SetVideoCompressor(IndexOf(VideoCompressors(), "mjpeg"));
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  cap_->SetCompressionType(ct_Video);
  cap_->SetAudioFormat(af_44100_16b_2ch);
  cap_->SetAudioInputLevel(0);
  const QString file = RecordAMinute();
  ASSERT_FALSE(file.isEmpty());
  const Probed p = FfProbe(file);
  const std::vector<int16_t> pcm = DecodeSound(file);
  const double audio = static_cast<double>(pcm.size()) / 44100;
  const auto tone = endo::test::MeasureTone(pcm, 1, 44100);
  std::printf("video %s %.3f s, audio %s %d Hz %d ch %.3f s, difference %.1f ms (%.2f %%), tone %.2f Hz, level %.3f\n",
              qPrintable(p.videoCodec), p.videoSeconds, qPrintable(p.audioCodec), p.sampleRate, p.channels, audio,
              (audio - p.videoSeconds) * 1000, 100 * std::abs(audio - p.videoSeconds) / p.videoSeconds, tone.hz,
              tone.amplitude);
  if (const char* keep = std::getenv("ENDO_SHOW_FILE")) QFile::copy(file, keep);
}
