// A DV camcorder in the capture component: discovery, the preview decoded
// at the selected size, DVReduceFrameRate, the DV sound's ends, and both
// capture graphs (decoded frames, or the interleaved DV stream as it comes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <optional>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/device_controls.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/dv_graph.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_window.h"
#include "platform/video/audio_stages.h"
#include "platform/video/avi_audio.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/dv_format.h"
#include "platform/video/dv_stages.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"

using namespace endo::capture;
namespace g = endo::video::graph;
using endo::video::SyntheticConfig;

namespace {

bool ProcessUntil(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

g::Filter* FilterOfClass(TVG& e, const g::Guid& clsid) {
  if (!e.MediaGraph) return nullptr;
  for (g::Filter* f : e.MediaGraph->Filters()) {
    if (f->ClassId() == clsid) return f;
  }
  return nullptr;
}

int CountOfClass(TVG& e, const g::Guid& clsid) {
  int n = 0;
  for (g::Filter* f : e.MediaGraph->Filters()) n += f->ClassId() == clsid;
  return n;
}

// The packets of an AVI file's first video stream, and its codec; with
// frameTimes, the frame times the packets span (an AVI packet's time counts
// chunks, so a frame held over an empty chunk is in it).
std::vector<std::vector<uint8_t>> VideoPackets(const QString& file, std::string& codec, int64_t* frameTimes = nullptr) {
  std::vector<std::vector<uint8_t>> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, QFile::encodeName(file).constData(), nullptr, nullptr) < 0) return packets;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video >= 0) {
    codec = avcodec_get_name(format->streams[video]->codecpar->codec_id);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == video) {
        packets.emplace_back(packet->data, packet->data + packet->size);
        if (frameTimes && packet->pts != AV_NOPTS_VALUE) *frameTimes = std::max(*frameTimes, packet->pts + 1);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return packets;
}

// A control on a synthetic DV camcorder, storing in a temporary folder.
class DVFixture : public ::testing::Test {
 protected:
  void Open(bool pal) {
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(
        std::vector<SyntheticConfig>{endo::video::SyntheticDVConfig(pal)})});
    cap_ = std::make_unique<TVideoCap>();
    ASSERT_TRUE(UseVideoDevice(*cap_, "Synthetic DV Camcorder", dir_.path()));
    cap_->SetBorderStyle(bsNone);
    cap_->OnFrameProgress = [this](TVideoCap*, const TFrameInfo& info) { frames_ = info.FrameNumber; };
  }
  void SetUp() override { Open(true); }
  void TearDown() override {
    cap_.reset();
    endo::video::SetBackends({});
  }
  TVG& E() { return cap_->Engine(); }
  QTemporaryDir dir_;
  std::unique_ptr<TVideoCap> cap_;
  int frames_ = 0;
};

}  // namespace

TEST_F(DVFixture, CamcorderIsDiscoveredAsDigitalVideoWithTheFixedSizes) {
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  EXPECT_TRUE(cap_->IsDigitalVideoIn());
  EXPECT_TRUE(E().Flag("_IsDVPal"));
  EXPECT_EQ(cap_->GetVideoSizes(), "default\ndc\nquarter\nhalf\nfull\n");
  cap_->StopPreview();
  // A camcorder's format and frame rate are its own.
  QStringList messages;
  cap_->OnErrorLog = [&](TVideoCap*, int, const QString&, const QString& msg) { messages << msg; };
  EXPECT_FALSE(ShowDialogCommand(*cap_, 3));
  cap_->SetFrameRate(30);
  EXPECT_TRUE(messages.contains("does not apply to DV")) << messages.join('|').toStdString();
}

TEST_F(DVFixture, PreviewShowsFramesDecodedAtTheSelectedSize) {
  struct Case {
    bool pal;
    int sizeIndex;
    int width, height;
    int resolution;
  } cases[] = {
      {true, 4, 720, 576, g::kDVResolutionFull},    {true, 0, 360, 288, g::kDVResolutionHalf},
      {true, 2, 180, 144, g::kDVResolutionQuarter}, {true, 1, 88, 72, g::kDVResolutionDC},
      {false, 4, 720, 480, g::kDVResolutionFull},   {false, 1, 88, 60, g::kDVResolutionDC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizeIndex) + (c.pal ? " PAL" : " NTSC"));
    if (!c.pal && cap_->IsDigitalVideoIn() && E().Flag("_IsDVPal")) {
      cap_.reset();
      Open(false);
    }
    cap_->SetVideoSize(c.sizeIndex);
    cap_->StartPreview();
    ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
    EXPECT_EQ(g::DVDecoderResolution(FilterOfClass(E(), g::clsid::DVDecoder)), c.resolution);
    EXPECT_EQ(QSize(E().VideoWidth, E().VideoHeight), QSize(c.width, c.height));
    TVideoWindow* window = VideoWindowOf(*cap_);
    ASSERT_TRUE(ProcessUntil([&] { return window->CurrentFrame().size() == QSize(c.width, c.height); }));
    // The pattern's bars decoded: bar 5 (red) and bar 6 (blue) low in the picture.
    const QImage frame = window->CurrentFrame();
    const QColor red = frame.pixelColor(11 * c.width / 16, c.height * 3 / 4);
    const QColor blue = frame.pixelColor(13 * c.width / 16, c.height * 3 / 4);
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.blue(), 80);
    EXPECT_GT(blue.blue(), 180);
    EXPECT_LT(blue.red(), 80);
    cap_->StopPreview();
  }
}

TEST_F(DVFixture, FullResolutionPrefersTheOlderMixingRenderer) {
  cap_->SetFrameGrabber(fg_Disabled);  // the mixing renderers need no grabber on the preview
  struct Case {
    int sizeIndex;
    const g::Guid* renderer;
  } cases[] = {{4, &g::clsid::VideoMixingRenderer}, {3, &g::clsid::VideoMixingRenderer9}};
  for (const Case& c : cases) {
    cap_->SetVideoSize(c.sizeIndex);
    cap_->StartPreview();
    ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
    ASSERT_NE(E().VideoRendererFilter, nullptr);
    EXPECT_EQ(E().VideoRendererFilter->ClassId(), *c.renderer) << c.sizeIndex;
    cap_->StopPreview();
  }
}

TEST_F(DVFixture, ReducedFrameRateHalvesThePreviewedFrames) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    cap_->SetDVReduceFrameRate(reduce);
    frames_ = 0;
    cap_->StartPreview();
    ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
    g::Filter* splitter = FilterOfClass(E(), g::clsid::DVSplitter);
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return g::DVSplitterCountersOf(splitter).frames >= 20; }));
    // Streaming ends before the counters are read (the graph goes with the preview).
    E().MediaGraph->Stop();
    QCoreApplication::processEvents();
    const g::DVSplitterCounters counters = g::DVSplitterCountersOf(splitter);
    cap_->StopPreview();
    EXPECT_EQ(counters.video, reduce ? (counters.frames + 1) / 2 : counters.frames);
    // What the preview showed: one frame counted per frame decoded.
    EXPECT_NEAR(frames_, counters.video, 3);
  }
}

TEST_F(DVFixture, DVSoundIsTheAudioSourceUnlessExternalAudioIsChosen) {
  struct Case {
    bool rendering, external;
    bool source;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rendering) + std::to_string(c.external));
    E().AudioRendering = c.rendering;
    cap_->SetDVUseExternalAudio(c.external);
    cap_->StartPreview();
    ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
    g::Filter* splitter = FilterOfClass(E(), g::clsid::DVSplitter);
    ASSERT_NE(E().Items->DVAudioPin, nullptr);
    // Rendered DV sound is heard through the audio renderer.
    g::Filter* end = E().Items->DVAudioPin->ConnectedTo() ? E().Items->DVAudioPin->ConnectedTo()->Owner() : nullptr;
    EXPECT_EQ(end != nullptr && end->ClassId() == g::clsid::AudioRender, c.source);
    if (c.source) {
      ASSERT_TRUE(ProcessUntil([&] { return g::AudioRendererBytes(end) >= 3 * 1920 * 4; }));
    }
    EXPECT_TRUE(ProcessUntil([&] { return g::DVSplitterCountersOf(splitter).frames > 0; }));
    cap_->StopPreview();
  }
}

TEST_F(DVFixture, NativeCaptureWritesTheInterleavedStreamAndShowsThePreview) {
  cap_->SetDVNativeInterleavedToAVI(true);
  cap_->SetVideoSize(2);  // quarter size preview
  QString completed;
  bool success = false;
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString& name, bool ok) {
    completed = name;
    success = ok;
  };
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  EXPECT_EQ(CountOfClass(E(), g::clsid::SmartTee), 1);
  EXPECT_EQ(CountOfClass(E(), g::clsid::Encoder), 0);
  TVideoWindow* window = VideoWindowOf(*cap_);
  ASSERT_TRUE(ProcessUntil([&] { return window->CurrentFrame().size() == QSize(180, 144); }));
  ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= 8; }));
  // Without audio rendering the DV sound ends on a null renderer.
  ASSERT_NE(E().Items->DVAudioPin->ConnectedTo(), nullptr);
  EXPECT_EQ(E().Items->DVAudioPin->ConnectedTo()->Owner()->ClassId(), g::clsid::NullRenderer);
  cap_->StopCapture();
  ASSERT_TRUE(success);
  const int64_t written = E().CaptureFramesWritten;
  ASSERT_GE(written, 8);

  std::string codec;
  const std::vector<std::vector<uint8_t>> packets = VideoPackets(completed, codec);
  EXPECT_EQ(codec, "dvvideo");
  EXPECT_EQ(static_cast<int64_t>(packets.size()), written);
  // Each packet is a whole interleaved frame, its sound still in it.
  for (const auto& p : packets) {
    endo::video::dv::FrameHeader header;
    ASSERT_TRUE(endo::video::dv::ReadFrameHeader(p.data(), p.size(), header));
    EXPECT_TRUE(header.pal);
    EXPECT_EQ(p.size(), endo::video::dv::kPalFrameBytes);
    std::vector<int16_t> pcm;
    endo::video::dv::AudioFormat format;
    EXPECT_TRUE(endo::video::dv::ExtractAudio(p.data(), p.size(), pcm, format));
  }
  // The file lasts as long as the recording: each frame lost between two
  // written ones (a busy machine loses some) is a frame time holding the
  // frame before; nothing else is in it.
  endo::video::AviReader reader(QFile::encodeName(completed).toStdString());
  const int64_t held = reader.FrameCount() - written;
  EXPECT_GE(held, 0);
  EXPECT_LE(held, E().CaptureLosses.Total());
  EXPECT_EQ(QSize(reader.Width(), reader.Height()), QSize(720, 576));
  EXPECT_EQ(reader.Rate() / reader.Scale(), 25);
  // The recording plays in the component's player, at its full size.
  cap_->SetPlayerFileName(completed);
  cap_->SetAutoStartPlayer(false);
  cap_->OpenPlayer();
  ASSERT_EQ(cap_->GetCurrentState(), vsPlayer);
  EXPECT_EQ(cap_->GetPlayerFrameCount(), reader.FrameCount());
  cap_->SetPlayerFramePosition(3);
  EXPECT_TRUE(ProcessUntil([&] { return window->CurrentFrame().size() == QSize(720, 576); }));
  cap_->ClosePlayer();
}

TEST_F(DVFixture, OrdinaryCaptureRecordsTheDecodedFrames) {
  cap_->SetVideoSize(3);  // half size
  cap_->SetDVReduceFrameRate(true);
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= 6; }));
  cap_->StopCapture();
  // The frames the splitter left out are not counted as lost by the device:
  // the gaps the file's writer sees are no more than the frames lost before
  // the splitter (a busy machine makes the device and its queue lose some).
  const TDroppedFrames& lost = E().CaptureLosses;
  EXPECT_LE(E().CaptureDeviceGaps, lost.Device + lost.DeviceQueue + lost.Damaged)
      << "written " << E().CaptureFramesWritten << ", lost by the device " << lost.Device << ", by its queue "
      << lost.DeviceQueue << ", damaged " << lost.Damaged;
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_EQ(reader.CompressorName(), "rawvideo");
  EXPECT_EQ(QSize(reader.Width(), reader.Height()), QSize(360, 288));
  EXPECT_GE(reader.FrameCount(), 3);
  EXPECT_EQ(reader.Rate() * 2, reader.Scale() * 25);  // 12.5 frames a second
}

TEST_F(DVFixture, OrdinaryCaptureRecordsTheCamcordersSound) {
  cap_->SetAudioCapture(true);
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= 6; }));
  cap_->StopCapture();
  endo::video::AviAudioReader sound(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  ASSERT_TRUE(sound.HasAudio());
  const endo::video::AviAudioOptions layout = sound.Layout();
  EXPECT_EQ(layout.sampleRate, 48000);
  EXPECT_EQ(layout.channels, 2);
  EXPECT_EQ(layout.bitsPerSample, 16);
  std::vector<uint8_t> pcm;
  size_t bytes = 0;
  while (sound.Read(pcm)) bytes += pcm.size();
  EXPECT_GE(bytes, 3u * 1920 * 4);  // at least three PAL frames' worth
}

TEST_F(DVFixture, HeldNativeCaptureWritesOnlyWhenAllowed) {
  cap_->SetDVNativeInterleavedToAVI(true);
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    const QString target = dir_.filePath(allow ? "allowed.avi" : "refused.avi");
    cap_->SetCaptureFileName(target);
    bool askedWhileHeld = false;
    cap_->OnCaptureReadyToStart = [&](TVideoCap*, bool& ok) {
      askedWhileHeld = E().CaptureMux == nullptr && !QFileInfo::exists(target);
      ok = allow;
    };
    std::optional<bool> completed;
    cap_->OnCaptureCompleted = [&](TVideoCap*, const QString&, bool ok) { completed = ok; };
    cap_->StartCapture();
    EXPECT_TRUE(askedWhileHeld);
    if (allow) {
      ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
      ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= 3; }));
      cap_->StopCapture();
      ASSERT_EQ(completed, std::optional<bool>(true));
      std::string codec;
      EXPECT_EQ(static_cast<int64_t>(VideoPackets(target, codec).size()), E().CaptureFramesWritten);
      EXPECT_EQ(codec, "dvvideo");
    } else {
      EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
      EXPECT_FALSE(completed.has_value());
      EXPECT_FALSE(QFileInfo::exists(target));
    }
  }
}

TEST_F(DVFixture, DiskFillingDuringNativeCaptureLeavesAPlayableFile) {
  std::atomic<int64_t> freeBytes{int64_t{1} << 40};
  SetFreeSpaceQuery([&](const QString&) { return freeBytes.load(); });
  cap_->SetDVNativeInterleavedToAVI(true);
  endo::video::SetAviDiskLimitForTests(2 * 1024 * 1024);  // about ten DV frames
  bool diskFull = false;
  cap_->OnDiskFull = [&](TVideoCap*) { diskFull = true; };
  cap_->StartCapture();
  endo::video::SetAviDiskLimitForTests(-1);
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // A few frames in first: on a loaded machine the disk could fill before
  // the writer had any.
  ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= 3; }));
  freeBytes = 1000;
  ASSERT_TRUE(ProcessUntil([&] { return diskFull; }));
  SetFreeSpaceQuery({});
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  const QString file = cap_->GetLastCaptureFileName();
  ASSERT_FALSE(file.isEmpty());
  std::string codec;
  int64_t frameTimes = 0;
  const auto packets = VideoPackets(file, codec, &frameTimes);
  EXPECT_EQ(codec, "dvvideo");
  EXPECT_GE(packets.size(), 3u);
  endo::video::AviReader reader(QFile::encodeName(file).toStdString());
  // Frame times, not packets: a capture that fell behind holds a frame with
  // an empty chunk.
  EXPECT_EQ(reader.FrameCount(), frameTimes);
  std::vector<uint8_t> block(static_cast<size_t>(endo::video::BgrRowBytes(720)) * 576);
  reader.ReadFrame(reader.FrameCount() - 1, block.data(), endo::video::BgrRowBytes(720));
}

TEST_F(DVFixture, NativeCaptureIntoAReusedPreallocatedFileCopiesOnlyItsOwnFrames) {
  cap_->SetDVNativeInterleavedToAVI(true);
  cap_->SetPreallocCapFileEnabled(true);
  cap_->SetPreallocCapFileSizeInMB(8);
  for (const int frames : {10, 3}) {
    SCOPED_TRACE(frames);
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    ASSERT_TRUE(ProcessUntil([&] { return g::MuxCountersOf(E().CaptureMux).written >= frames; }));
    cap_->StopCapture();
    std::string codec;
    const auto packets = VideoPackets(cap_->GetLastCaptureFileName(), codec);
    EXPECT_EQ(codec, "dvvideo");
    EXPECT_EQ(static_cast<int64_t>(packets.size()), E().CaptureFramesWritten);
  }
}
