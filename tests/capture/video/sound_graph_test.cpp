// The sound of the component's graphs over the synthetic camera and
// microphone: recordings with an audio stream, audio compression, the
// audio renderer of a preview and of a capture, the mux's AVI settings
// and writing held for sound as for frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/video/audio_graph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "capture/video/cap_devices.h"
#include "capture/video/capture_graph.h"
#include "capture/video/extra_filters.h"
#include "capture/video/grabber_slots.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/audio_device.h"
#include "platform/video/audio_stages.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"

using namespace endo::capture;
namespace g = endo::video::graph;
using ::testing::Contains;

namespace {

// One frame at the 30/1 rate that SetUp gives the camera, used as the unit for the tolerances on
// lengths: two of them are about 0.067 s.
constexpr double kFrameSeconds = 1.0 / 30;

// Runs the Qt event loop in slices of up to 20 ms until the condition holds or the time is up. The
// condition is asked again after the loop, so one that became true in the last slice still counts.
// It is called many times, so it should be cheap and have no side effects.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Collects what the component logs as errors by taking over its OnErrorLog handler. Constructing
// another one on the same component replaces the handler, so each new object starts empty and sees
// only what is reported from then on.
struct Reports {
  explicit Reports(TVideoCap& cap) {
    cap.OnErrorLog = [this](TVideoCap*, int code, const QString&, const QString& msg) {
      codes.push_back(code);
      messages << msg;
    };
  }
  std::vector<int> codes;
  QStringList messages;
};

// What a recording holds, read with libavformat.
struct FileStreams {
  std::string videoCodec;
  std::string audioCodec;  // empty: no audio stream
  int sampleRate = 0;
  int channels = 0;
  int bits = 0;
  double videoSeconds = 0;
  double audioSeconds = 0;
};

// Gathers the codec facts and the sound's length through libavformat, then takes the picture's
// length from the AVI reader. A file that cannot be opened returns the defaults, that is empty
// codec names and zero lengths.
FileStreams Probe(const QString& file) {
  FileStreams r;
  AVFormatContext* f = nullptr;
  const std::string path = QFile::encodeName(file).toStdString();
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return r;
  avformat_find_stream_info(f, nullptr);
  // Stays -1 when the file has no sound. No packet has that stream index, so nothing is summed and
  // audioSeconds remains 0.
  int audio = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVCodecParameters* p = f->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) r.videoCodec = avcodec_get_name(p->codec_id);
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    audio = static_cast<int>(i);
    r.audioCodec = avcodec_get_name(p->codec_id);
    r.sampleRate = p->sample_rate;
    r.channels = p->ch_layout.nb_channels;
    r.bits = p->bits_per_coded_sample;
  }
  AVPacket* packet = av_packet_alloc();
  int64_t pcmBytes = 0;
  int64_t audioTicks = 0;
  // The same packet object is reused for each read, so its data must be released before the next
  // one. Both sums are kept here because the codec decides only afterwards which of them gives the
  // length.
  while (av_read_frame(f, packet) >= 0) {
    if (packet->stream_index == audio) {
      pcmBytes += packet->size;
      audioTicks += packet->duration;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (audio >= 0) {
    const AVCodecParameters* p = f->streams[audio]->codecpar;
    // The prefix test tells PCM from compressed sound. PCM length follows from the bytes: 8820
    // bytes at a block of 2 bytes and 22050 Hz are 4410 samples, or 0.2 s. For a compressed stream
    // bytes say nothing about time, so the packet durations are summed and scaled by the stream's
    // time base.
    r.audioSeconds = r.audioCodec.rfind("pcm_", 0) == 0
                         ? static_cast<double>(pcmBytes) / p->block_align / p->sample_rate
                         : static_cast<double>(audioTicks) * av_q2d(f->streams[audio]->time_base);
  }
  avformat_close_input(&f);
  endo::video::AviReader reader(path);
  // Frame count times the stream's seconds per frame: 12 frames with scale 1 and rate 30 give 0.4
  // s.
  r.videoSeconds = static_cast<double>(reader.FrameCount()) * reader.Scale() / reader.Rate();
  return r;
}

// Finds the first filter in graph order whose name is the prefix, a space and then something more.
// A name equal to the bare prefix does not match. Returns null when there is none, which tests
// also use to show that a filter was not built.
g::Filter* FilterNamed(TVG& e, const QString& prefix) {
  for (g::Filter* f : e.MediaGraph->Filters()) {
    if (QString::fromStdString(f->Name()).startsWith(prefix + ' ')) return f;
  }
  return nullptr;
}

// A control on a 160 x 120 synthetic camera at 30 frames a second with the
// synthetic microphones "Sound Mic" (PCM) and "Packed Mic" (a compressed
// format), storing in a temporary folder.
class SoundFixture : public ::testing::Test {
 protected:
  // The order matters: the synthetic backends go in first, then the device lists are rebuilt from
  // them, and only then can devices be looked up by name and selected by index.
  void SetUp() override {
    endo::video::SyntheticConfig c;
    c.name = "Sound Cam";
    c.pixelFormats = {endo::video::pixfmt::YUYV};
    c.sizes = {{160, 120}};
    c.rates = {{30, 1}};
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
    endo::video::SetAudioBackends(
        {std::make_shared<endo::video::SyntheticAudioBackend>(std::vector<endo::video::SyntheticAudioConfig>{
            {"Sound Mic", {"Line"}, false}, {"Packed Mic", {"Line"}, false, 0x55}})});
    cap_ = std::make_unique<TVideoCap>();
    VideoDevices().Rebuild();
    AudioDevices().Rebuild();
    cap_->Engine().BoundVideoDevice = -1;
    const int camera = IndexOf(VideoDevices(), "Sound Cam");
    ASSERT_GE(camera, 0);
    cap_->SetVideoDevice(camera);
    UseMicrophone("Sound Mic");
    cap_->SetStoragePath(dir_.path());
    cap_->SetBorderStyle(bsNone);
    cap_->SetAudioFormat(af_22050_16b_1ch);
  }
  // The injected mux fault is set through a free function and not on the component, so it is
  // cleared here even when a test ended early on a failed ASSERT and never reached its own reset.
  // The component goes before the backends whose devices it uses.
  void TearDown() override {
    g::SetAviConfigFaultForTests(g::AviConfigStep::None);
    cap_.reset();
    endo::video::SetAudioBackends({});
    endo::video::SetBackends({});
    // The lists see the microphones gone now, not at a later test's device change.
    AudioDevices().Rebuild();
    VideoDevices().Rebuild();
  }
  // Goes through the name because the component takes a position in the device list, which is
  // known only after the list has been rebuilt.
  void UseMicrophone(const QString& name) {
    const int mic = IndexOf(AudioDevices(), name);
    ASSERT_GE(mic, 0);
    cap_->SetAudioDevice(mic);
  }
  // Looks the compressor up by its Id and hands its list position to the engine as a
  // vcSetAudioCompressor command. A missing compressor fails the test with its name in the
  // message.
  void UseAudioCompressor(const std::string& name) {
    int index = -1;
    for (int i = 0; i < AudioCompressors().GetCount(); ++i) {
      if (AudioCompressors().Items[static_cast<size_t>(i)].Id == name) index = i;
    }
    ASSERT_GE(index, 0) << name;
    cap_->Engine().IssueInt(vcSetAudioCompressor, index);
  }
  // Counts what the mux has written, not what the camera has delivered. The two differ while
  // writing is held, when frames are reported as progress but this is not what moves.
  int64_t FramesWritten() { return g::MuxCountersOf(cap_->Engine().CaptureMux).written; }
  // Records until the file has frames frames, then stops; the file.
  QString Record(int frames) {
    cap_->StartCapture();
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and so does
    // not compile in a function that returns a file name.
    EXPECT_EQ(cap_->GetCurrentState(), vsCapture);
    EXPECT_TRUE(ProcessUntil([&] { return FramesWritten() >= frames; }));
    cap_->StopCapture();
    return cap_->GetLastCaptureFileName();
  }
  // Deletes the folder and its recordings when the fixture object is destroyed, which comes after
  // TearDown has released the component.
  QTemporaryDir dir_;
  std::unique_ptr<TVideoCap> cap_;
};

// Both streams start and stop with the graph: their lengths differ by the
// frame and the sound block on their way at the ends.
// The picture's rate follows the sound, whose synthetic source may fall
// behind its clock on a busy machine (12 frames written have lasted 0.27 s of
// its sound there): the lower bound only rules out a recording of nothing.
void ExpectMatchingDurations(const FileStreams& s) {
  // Four frames are about 0.133 s, well below the 0.27 s mentioned above for 12 frames on a busy
  // machine.
  EXPECT_GT(s.videoSeconds, 4 * kFrameSeconds);

  EXPECT_NEAR(s.audioSeconds, s.videoSeconds, 2 * kFrameSeconds)
      << "audio " << s.audioSeconds << " s, video " << s.videoSeconds << " s";
}

}  // namespace

// Both formats are recorded one after the other on the same component, so the second pass also
// shows that a change of format reaches the next graph. The closing recording does the same for
// switching the sound off.
TEST_F(SoundFixture, RecordingHasAnAudioStreamOfTheChosenFormat) {
  const struct {
    TAudioFormat format;
    const char* codec;
    int rate;
    int channels;
    int bits;
  } cases[] = {{af_22050_16b_1ch, "pcm_s16le", 22050, 1, 16}, {af_11025_8b_2ch, "pcm_u8", 11025, 2, 8}};
  for (const auto& c : cases) {
    cap_->SetAudioCapture(true);
    cap_->SetAudioFormat(c.format);
    const FileStreams s = Probe(Record(12));
    EXPECT_EQ(s.videoCodec, "rawvideo") << c.codec;
    EXPECT_EQ(s.audioCodec, c.codec);
    EXPECT_EQ(s.sampleRate, c.rate) << c.codec;
    EXPECT_EQ(s.channels, c.channels) << c.codec;
    EXPECT_EQ(s.bits, c.bits) << c.codec;
    ExpectMatchingDurations(s);
  }
  // Without AudioCapture the file has no sound.
  cap_->SetAudioCapture(false);
  EXPECT_EQ(Probe(Record(4)).audioCodec, "");
}

// A video compressor is selected on purpose although the type is ct_Audio. The picture staying
// rawvideo therefore comes from the compression type and not from a missing compressor. The
// grabber slots are checked while the capture runs, the streams once the file is finished.
TEST_F(SoundFixture, AudioCompressionCompressesOnlyTheAudioPath) {
  cap_->SetAudioCapture(true);
  cap_->SetAudioFormat(af_44100_16b_2ch);
  cap_->SetAVICaptureCanPause(true);
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  cap_->SetCompressionType(ct_Audio);
  const int mjpeg = IndexOf(VideoCompressors(), "mjpeg");
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  UseAudioCompressor("mp2");
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  const TGrabberSlots& grabbers = *cap_->Engine().Grabbers;
  EXPECT_TRUE(grabbers.Slot(kLockAudioGrabberSlot).Active);
  EXPECT_TRUE(grabbers.Slot(kClearAudioGrabberSlot).Active) << "the audio compressor's grabber";
  EXPECT_TRUE(grabbers.Slot(kLockVideoGrabberSlot).Active);
  EXPECT_FALSE(grabbers.Slot(kClearVideoGrabberSlot).Active) << "no video compressor";
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 12; }));
  cap_->StopCapture();
  const FileStreams s = Probe(cap_->GetLastCaptureFileName());
  EXPECT_EQ(s.videoCodec, "rawvideo");
  EXPECT_EQ(s.audioCodec, "mp2");
  EXPECT_EQ(s.sampleRate, 44100);
  // The compressor's last frame is padded: up to 1152 samples more.
  EXPECT_NEAR(s.audioSeconds, s.videoSeconds, 2 * kFrameSeconds + 1152.0 / 44100);
}

// A compressor that cannot take the chosen sound must stop the whole capture: the component is
// idle again, both the precise reason and the general failure are reported, and no AVI file stays
// in the storage folder.
TEST_F(SoundFixture, UnsuitableAudioCompressorFailsTheCapture) {
  Reports reports(*cap_);
  cap_->SetAudioCapture(true);
  cap_->SetAudioFormat(af_8000_16b_1ch);  // not a rate of the MPEG audio layers
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  cap_->SetCompressionType(ct_AudioVideo);
  UseAudioCompressor("mp2");
  cap_->StartCapture();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  EXPECT_THAT(reports.messages, Contains("audio compressor mp2 not suitable"));
  EXPECT_THAT(reports.codes, Contains(15));
  EXPECT_THAT(reports.messages, Contains("failed to start AVI capture"));
  EXPECT_TRUE(QDir(dir_.path()).entryList({"*.avi"}).isEmpty());
}

// Bounds the bytes the renderer has taken from both sides: enough must arrive in time, but no more
// than the elapsed time allows. The stopwatch starts before the preview so that it cannot lag
// behind the microphone's clock.
TEST_F(SoundFixture, PreviewRendersTheSoundInRealTime) {
  cap_->SetAudioRendering(true);
  // The microphone's clock starts as the graph runs, within the start of the
  // preview: on a busy machine long before that start returns.
  QElapsedTimer clock;
  clock.start();
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  g::Filter* renderer = FilterNamed(cap_->Engine(), "Audio Renderer");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(FilterNamed(cap_->Engine(), "Null Renderer"), nullptr);
  // 22050 mono samples of 2 bytes make 44100 bytes a second, so the wait below is for half a
  // second of sound, 22050 bytes. The upper bound grants 100 ms of slack: with 600 ms elapsed it
  // is 700 * 44100 / 1000 = 30870 bytes.
  const int64_t bytesPerSecond = 22050 * 2;
  ASSERT_TRUE(ProcessUntil([&] { return g::AudioRendererBytes(renderer) >= bytesPerSecond / 2; }));
  // Taken as the microphone delivers them, never ahead of its clock.
  EXPECT_LE(g::AudioRendererBytes(renderer), (clock.elapsed() + 100) * bytesPerSecond / 1000);
  cap_->StopPreview();
}

// With compressed sound no audio renderer remains in the graph, yet the preview runs. A capture
// with the same settings fails instead, as CaptureWhoseSoundNoRendererTakesFails shows.
TEST_F(SoundFixture, PreviewSoundNoRendererTakesGoesToANullRenderer) {
  UseMicrophone("Packed Mic");
  cap_->SetAudioFormat(af_default);
  cap_->SetAudioRendering(true);
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview) << "the preview goes on without its renderer";
  EXPECT_EQ(FilterNamed(cap_->Engine(), "Audio Renderer"), nullptr);
  g::Filter* nullRenderer = FilterNamed(cap_->Engine(), "Null Renderer");
  ASSERT_NE(nullRenderer, nullptr);
  // The connection is asserted first because the media type read next is that of the connection.
  // Checking for Audio makes sure that this null renderer ends the sound path and not the
  // picture's.
  ASSERT_NE(nullRenderer->Pins().front()->ConnectedTo(), nullptr);
  EXPECT_EQ(nullRenderer->Pins().front()->ConnectionMediaType().major, g::mediatype::Audio);
  cap_->StopPreview();
}

// With both uses of the sound switched on, one stream has to feed the renderer and the mux. The
// wait asks for progress on both branches, so a tee that served only one of them would time out.
TEST_F(SoundFixture, CaptureRenderingAndRecordingSplitsTheSoundInATee) {
  cap_->SetAudioCapture(true);
  cap_->SetAudioRendering(true);
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  TVG& e = cap_->Engine();
  EXPECT_NE(FilterNamed(e, "Audio Tee"), nullptr);
  g::Filter* renderer = FilterNamed(e, "Audio Renderer");
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 12 && g::AudioRendererBytes(renderer) > 0; }));
  cap_->StopCapture();
  const FileStreams s = Probe(cap_->GetLastCaptureFileName());
  EXPECT_EQ(s.audioCodec, "pcm_s16le");
  ExpectMatchingDurations(s);
}

// AudioCapture is left at its default, and the expectations depend on that being off: the sound
// has a single destination, so no tee is needed and the file gets no audio stream.
TEST_F(SoundFixture, RenderingOnlyCaptureHasNoTeeAndNoSoundInTheFile) {
  cap_->SetAudioRendering(true);
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  EXPECT_EQ(FilterNamed(cap_->Engine(), "Audio Tee"), nullptr);
  EXPECT_NE(FilterNamed(cap_->Engine(), "Audio Renderer"), nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 3; }));
  cap_->StopCapture();
  EXPECT_EQ(Probe(cap_->GetLastCaptureFileName()).audioCodec, "");
}

// Uses the settings of the preview test with the packed microphone, but here the unrendered sound
// is not diverted: the start fails and the component returns to idle.
TEST_F(SoundFixture, CaptureWhoseSoundNoRendererTakesFails) {
  Reports reports(*cap_);
  UseMicrophone("Packed Mic");
  cap_->SetAudioFormat(af_default);
  cap_->SetAudioRendering(true);
  cap_->StartCapture();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  EXPECT_THAT(reports.messages, Contains("failed to start AVI capture"));
}

// The two cases flip both settings at once. Without OpenDML the compatibility index is requested,
// with it not; with sound the master stream is 1, without it -1. The configuration is read from
// the mux while the capture is running.
TEST_F(SoundFixture, MuxSettingsFollowTheComponent) {
  const struct {
    bool openDml;
    bool audio;
    bool compatibilityIndex;
    int masterStream;
  } cases[] = {{false, true, true, 1}, {true, false, false, -1}};
  for (const auto& c : cases) {
    cap_->SetAVIFormatOpenDML(c.openDml);
    cap_->SetAudioCapture(c.audio);
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    const g::AviMuxConfig* config = g::AviMuxConfigOf(cap_->Engine().CaptureMux);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->compatibilityIndex, c.compatibilityIndex) << c.openDml;
    EXPECT_EQ(config->masterStream, c.masterStream) << c.audio;
    EXPECT_EQ(config->interleaving, 0);
    ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 3; }));
    cap_->StopCapture();
    // The writer keeps the AVI 1.0 index in every file.
    QFile file(cap_->GetLastCaptureFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("idx1"));
  }
}

// Makes one configuration step of the mux fail at a time and expects that step's own message and
// code, followed by the general failure to start.
TEST_F(SoundFixture, MuxSettingFailuresCarryTheirCodes) {
  const struct {
    g::AviConfigStep step;
    const char* message;
    int code;
  } cases[] = {{g::AviConfigStep::Query, "query config avi F_FileMux", 39},
               {g::AviConfigStep::CompatibilityIndex, "set output Compatibility Index", 45},
               {g::AviConfigStep::MasterStream, "set master stream", 44},
               {g::AviConfigStep::Interleaving, "set interleaving mode", 43}};
  cap_->SetAudioCapture(true);
  for (const auto& c : cases) {
    // Made anew for each case, so that a message or code from an earlier step cannot satisfy the
    // checks of this one.
    Reports reports(*cap_);
    g::SetAviConfigFaultForTests(c.step);
    cap_->StartCapture();
    EXPECT_EQ(cap_->GetCurrentState(), vsIdle) << c.message;
    EXPECT_THAT(reports.messages, Contains(c.message));
    EXPECT_THAT(reports.codes, Contains(c.code)) << c.message;
    EXPECT_THAT(reports.messages, Contains("failed to start AVI capture")) << c.message;
  }
  // The fault stays in force until it is set again. The folder check that follows covers all four
  // failed starts together.
  g::SetAviConfigFaultForTests(g::AviConfigStep::None);
  EXPECT_TRUE(QDir(dir_.path()).entryList({"*.avi"}).isEmpty());
}

// Frames are counted in two ways: progress reports show that the held graph is running, the mux's
// counter shows what is written once StartWriting has released it. Had the held second of sound
// reached the file, the audio would exceed the video by far more than the two frames the final
// comparison allows.
TEST_F(SoundFixture, HeldWritingHoldsTheSoundToo) {
  cap_->SetAudioCapture(true);
  cap_->SetAVICaptureCanPause(true);
  int frames = 0;
  cap_->OnFrameProgress = [&](TVideoCap*, const TFrameInfo& info) { frames = info.FrameNumber; };
  TVG& e = cap_->Engine();
  // Has to be set before the capture starts, so that the graph begins with its writing held.
  e.HoldWriting = true;
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  EXPECT_TRUE(cap_->Engine().Grabbers->Slot(kLockAudioGrabberSlot).Active);
  // A second of held capture: frames and sound flow, nothing is written.
  ASSERT_TRUE(ProcessUntil([&] { return frames >= 30; }));
  EXPECT_FALSE(QFileInfo::exists(e.WriteTarget));
  ASSERT_TRUE(StartWriting(*cap_));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 12; }));
  cap_->StopCapture();
  const FileStreams s = Probe(cap_->GetLastCaptureFileName());
  EXPECT_EQ(s.audioCodec, "pcm_s16le");
  ExpectMatchingDurations(s);
}

// Runs the sound through each way a recording is rewritten after the capture: copied out of a
// preallocated file or compressed afterwards. The mjpeg compressor stays selected throughout, so
// only the mode and type of a case decide whether the picture is compressed.
TEST_F(SoundFixture, SoundSurvivesCopyAndRecompressionAfterTheCapture) {
  const int mjpeg = IndexOf(VideoCompressors(), "mjpeg");
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  const struct {
    const char* name;
    bool preallocated;
    TCompressionMode mode;
    bool compressAudio;  // ct_Audio with mp2: on the fly, or when the capture is finished
    const char* videoCodec;
    const char* audioCodec;
  } cases[] = {{"preallocated copy", true, cm_NoCompression, false, "rawvideo", "pcm_s16le"},
               {"compressed after the capture", false, cm_CompressAfterCapture, false, "mjpeg", "pcm_s16le"},
               {"compressed sound copied", true, cm_CompressOnTheFly, true, "rawvideo", "mp2"},
               {"sound compressed after the capture", false, cm_CompressAfterCapture, true, "rawvideo", "mp2"}};
  for (const auto& c : cases) {
    cap_->SetAudioCapture(true);
    cap_->SetAudioFormat(af_22050_16b_1ch);
    cap_->SetPreallocCapFileEnabled(c.preallocated);
    cap_->SetPreallocCapFileName(dir_.filePath("pre/space.avi"));
    cap_->SetPreallocCapFileSizeInMB(3);
    cap_->SetCompressionMode(c.mode);
    // The type selects which stream the mode applies to. In the last case only the sound is
    // compressed afterwards and the picture stays rawvideo; in the second it is the reverse. For
    // mp2 the tolerance below is 0.067 + 2 * 1152 / 22050, about 0.171 s.
    cap_->SetCompressionType(c.compressAudio ? ct_Audio : ct_Video);
    if (c.compressAudio) UseAudioCompressor("mp2");
    const FileStreams s = Probe(Record(12));
    EXPECT_EQ(s.videoCodec, c.videoCodec) << c.name;
    EXPECT_EQ(s.audioCodec, c.audioCodec) << c.name;
    EXPECT_EQ(s.sampleRate, 22050) << c.name;
    // A compressed sound grows by up to a padded frame at each writing.
    EXPECT_NEAR(s.audioSeconds, s.videoSeconds, 2 * kFrameSeconds + (c.compressAudio ? 2 * 1152.0 / 22050 : 0))
        << c.name;
  }
}

// Enables a tap at all three audio locations once and then varies only the graph. A tap is
// connected just where its path exists: 3 on the source, 4 on the way to the renderer, 5 on the
// way to the file.
TEST_F(SoundFixture, ExtraFiltersJoinTheAudioPathsAtTheirLocations) {
  TVG& e = cap_->Engine();
  for (int location : {3, 4, 5}) {
    TExtraFilterSlot& slot = (*e.ExtraFilters)[static_cast<size_t>(location)][0];
    slot.Clsid = g::clsid::GrabberTap;
    slot.Name = QString("Ear %1").arg(location);
    slot.Enabled = true;
  }
  std::vector<int> connected;
  // Records the locations in the order the filters are connected. The comparison with each case's
  // list is exact, so a missing, repeated or reordered connection fails.
  cap_->OnThirdPartyFilterConnected = [&](TVideoCap*, int location, int, void*) { connected.push_back(location); };
  const struct {
    const char* name;
    bool capture;
    bool audioCapture;
    std::vector<int> locations;
    QStringList messages;
  } cases[] = {
      {"preview",
       false,
       false,
       {3, 4},
       {"filter inserted on audio source:Ear 3", "filter inserted on audio render:Ear 4"}},
      {"capture, heard and recorded",
       true,
       true,
       {3, 4, 5},
       {"filter inserted on audio source:Ear 3", "filter inserted on audio render:Ear 4",
        "filter inserted on audio capture:Ear 5"}},
      {"capture, heard only",
       true,
       false,
       {3, 4},
       {"filter inserted on audio source:Ear 3", "filter inserted on audio render:Ear 4"}},
  };
  for (const auto& c : cases) {
    Reports reports(*cap_);
    // The handler stays installed across the cases, so the list must be emptied or it would still
    // hold the previous graph's locations.
    connected.clear();
    cap_->SetAudioRendering(true);
    cap_->SetAudioCapture(c.audioCapture);
    if (c.capture) {
      cap_->StartCapture();
    } else {
      cap_->StartPreview();
    }
    ASSERT_EQ(cap_->GetCurrentState(), c.capture ? vsCapture : vsPreview) << c.name;
    EXPECT_EQ(connected, c.locations) << c.name;
    // The filter keeps only the messages about inserted filters, in the order they came, so other
    // log entries do not disturb the comparison.
    EXPECT_EQ(reports.messages.filter("filter inserted"), c.messages) << c.name;
    if (c.capture) {
      ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 3; }));
      cap_->StopCapture();
      // In the capture that is only heard, the taps at 3 and 4 must not bring sound into the file.
      EXPECT_EQ(Probe(cap_->GetLastCaptureFileName()).audioCodec, c.audioCapture ? "pcm_s16le" : "") << c.name;
    } else {
      cap_->StopPreview();
    }
  }
}
