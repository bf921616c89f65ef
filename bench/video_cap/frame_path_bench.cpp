// The capture component's frame path at 1920 x 1080: the grabber tap's
// work per frame with inversion and text, a grab from its copy to its
// event, an exact seek against decoding three frames, recompression against
// a plain decode-encode loop, a live preview with MJPEG recording,
// grabber and text for a set time (dropped frames counted), and recordings
// whose files are measured against the time recorded and the frames the
// component reports dropped (1080p30 MJPEG, 1080p60 FFV1 with and without
// sound; run them on two cores with taskset -c 0,1).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "bench/scoped_shared_state.h"
#include "bench/short_run.h"
#include "capture/video/cap_devices.h"
#include "capture/video/frame_overlay.h"
#include "capture/video/frame_tap.h"
#include "capture/video/recompress.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/audio_device.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using namespace endo::capture;

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
const int kStride = BgrRowBytes(kW);
const int kClipFrames = endo::bench::FullOrShort(60, 10);

std::vector<uint8_t> PatternRows(uint64_t n) {
  std::vector<uint8_t> rows(static_cast<size_t>(kStride) * kH);
  RenderSyntheticPattern({kW, kH, n, 0, 3}, rows.data(), kStride);
  return rows;
}

graph::Sample SampleOf(const std::vector<uint8_t>& rows, uint64_t n) {
  graph::Sample s;
  s.data = rows.data();
  s.size = rows.size();
  s.stride = kStride;
  s.type = {graph::mediatype::Video, pixfmt::BGR24, kW, kH, 333333};
  s.sequence = n;
  s.timeUs = static_cast<int64_t>(n) * 33333;
  return s;
}

std::shared_ptr<TOverlayConfig> InvertAndText() {
  auto c = std::make_shared<TOverlayConfig>();
  c->InvertedColors = true;
  c->TextEnabled = true;
  c->Segments = ParseTextOnFrame("Frame %frame_count% at %now_24H% %now_DDMMYY%");
  c->FontColor = Qt::red;
  c->Right = 500;
  return c;
}

void BM_TapCallback_InvertAndText(benchmark::State& state) {
  TFrameTap tap;
  tap.SetOverlay(InvertAndText());
  tap.SetEnabled(true);
  const std::vector<uint8_t> rows = PatternRows(1);
  uint64_t n = 0;
  double worst = 0;
  for (auto _ : state) {
    graph::Sample s = SampleOf(rows, ++n);
    tap.OnFrame(s);
    benchmark::DoNotOptimize(s.data);
    if (n > 1) worst = std::max(worst, tap.LastCallbackMicroseconds() / 1000.0);  // the first loads the font
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_TapCallback_InvertAndText)->Unit(benchmark::kMillisecond);

void BM_TapCallback_Untouched(benchmark::State& state) {
  TFrameTap tap;
  tap.SetEnabled(true);
  const std::vector<uint8_t> rows = PatternRows(1);
  uint64_t n = 0;
  for (auto _ : state) {
    graph::Sample s = SampleOf(rows, ++n);
    tap.OnFrame(s);
    benchmark::DoNotOptimize(s.data);
  }
}
BENCHMARK(BM_TapCallback_Untouched)->Unit(benchmark::kMillisecond);

// The grab's path after its frame arrives: the copy in the callback, the
// hand-over and the bitmap of the event (the 10 ms tick comes on top).
void BM_GrabCopyToEvent(benchmark::State& state) {
  TFrameTap tap;
  tap.SetOverlay(InvertAndText());
  tap.SetEnabled(true);
  const std::vector<uint8_t> rows = PatternRows(1);
  uint64_t n = 0;
  for (auto _ : state) {
    tap.RequestGrab();
    graph::Sample s = SampleOf(rows, ++n);
    tap.OnFrame(s);
    TFrameTap::Grabbed g;
    tap.TakeGrabbed(g);
    TFrameData data;
    data.Bitmap = g.Image;
    benchmark::DoNotOptimize(data.Bitmap.constBits());
  }
}
BENCHMARK(BM_GrabCopyToEvent)->Unit(benchmark::kMillisecond);

const QString& Clip() {
  static QTemporaryDir dir;
  static const QString clip = [] {
    const QString name = dir.filePath("clip.avi");
    AviWriter w(QFile::encodeName(name).toStdString(), {"mjpeg", kW, kH, {30, 1}, 3, 0});
    for (int i = 0; i < kClipFrames; ++i) w.WriteFrame(PatternRows(static_cast<uint64_t>(i)).data(), kStride);
    w.Finish();
    return name;
  }();
  return clip;
}

void BM_ExactSeek(benchmark::State& state) {
  AviReader reader(QFile::encodeName(Clip()).toStdString());
  std::vector<uint8_t> block(static_cast<size_t>(kStride) * kH);
  int64_t i = 0;
  for (auto _ : state) {
    i = (i + 23) % kClipFrames;  // a far frame each time
    reader.ReadFrame(i, block.data(), kStride);
  }
}
BENCHMARK(BM_ExactSeek)->Unit(benchmark::kMillisecond);

void BM_DecodeThreeFrames(benchmark::State& state) {
  AviReader reader(QFile::encodeName(Clip()).toStdString());
  std::vector<uint8_t> block(static_cast<size_t>(kStride) * kH);
  int64_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      reader.ReadFrame(i, block.data(), kStride);
      i = (i + 1) % kClipFrames;
    }
  }
}
BENCHMARK(BM_DecodeThreeFrames)->Unit(benchmark::kMillisecond);

void BM_Recompress(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QString error;
    if (!RecompressAviFile(Clip(), dir.filePath("out.avi"), "mjpeg", error)) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_Recompress)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(3, 1));

void BM_DirectDecodeEncodeLoop(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    AviReader reader(QFile::encodeName(Clip()).toStdString());
    AviWriter writer(QFile::encodeName(dir.filePath("loop.avi")).toStdString(), {"mjpeg", kW, kH, {30, 1}, 3, 0});
    std::vector<uint8_t> block(static_cast<size_t>(kStride) * kH);
    for (int64_t i = 0; i < reader.FrameCount(); ++i) {
      reader.ReadFrame(i, block.data(), kStride);
      writer.WriteFrame(block.data(), kStride);
    }
    writer.Finish();
  }
}
BENCHMARK(BM_DirectDecodeEncodeLoop)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(3, 1));

// Preview plus MJPEG recording with the grabber and text, for range(0)
// seconds of a 1920 x 1080 camera at 30 frames per second.
void BM_PreviewAndMjpegRecording(benchmark::State& state) {
  SyntheticConfig c;
  c.name = "Bench Cam";
  c.sizes = {{kW, kH}};
  c.rates = {{30, 1}};
  c.pixelFormats = {pixfmt::YUYV};
  InitializeGlobals();  // the device lists, relisted below, exist from here on
  const endo::bench::ScopedVideoBackends devices({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{c})},
                                                 [] { VideoDevices().Rebuild(); });
  QTemporaryDir dir;
  for (auto _ : state) {
    TVideoCap cap;
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Bench Cam")) {
        cap.Engine().BoundVideoDevice = -1;
        cap.SetVideoDevice(i);
      }
    }
    for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
      if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") cap.SetVideoCompressor(i);
    }
    cap.SetStoragePath(dir.path());
    cap.SetCompressionMode(cm_CompressOnTheFly);
    cap.SetTextOnFrameString("Frame %frame_count% at %now_24H%");
    cap.SetTextOnFrameEnabled(true);
    cap.SetInvertedColors(true);
    cap.SetFrameBuffers(30);
    int progress = 0;
    int lastFrame = 0;
    cap.OnFrameProgress = [&](TVideoCap*, const TFrameInfo& info) {
      ++progress;
      lastFrame = info.FrameNumber;
    };
    cap.StartCapture();
    TVG& e = cap.Engine();
    QDeadlineTimer until(static_cast<qint64>(state.range(0)) * 1000);
    // The GUI thread sleeps between events as in the application (a
    // processEvents loop without waiting would spin one of the two cores).
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    cap.StopCapture();
    state.counters["frames"] = lastFrame;
    state.counters["progress_events"] = progress;
    state.counters["written"] = static_cast<double>(e.CaptureFramesWritten);
    state.counters["queue_dropped"] = static_cast<double>(e.CaptureFramesDropped);
    state.counters["device_gaps"] = static_cast<double>(e.CaptureDeviceGaps);
    state.counters["expected"] = 30.0 * static_cast<double>(state.range(0));
  }
}
BENCHMARK(BM_PreviewAndMjpegRecording)->Arg(endo::bench::FullOrShort(60, 1))->Iterations(1)->Unit(benchmark::kSecond);

// A recording of range(0) seconds from a 1920 x 1080 synthetic camera at
// range(1) frames per second into the compressor named by the benchmark's
// argument, with sound (22050 Hz, the mux's master stream) when range(2) is
// 1. Counters: the time recorded (from the first frame's capture time to the
// last's, plus one frame time), the file's length in seconds as its header
// gives it, their difference in percent, the frames dropped (the component's
// count, by place, and what OnFrameProgress reported last) and the frame
// times of the file that hold the frame before them (lost frames), with
// the losses the file does not hold.
void BM_RecordingLastsItsTime(benchmark::State& state, const char* compressor) {
  const int seconds = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const bool sound = state.range(2) != 0;
  SyntheticConfig c;
  c.name = "Timing Cam";
  c.sizes = {{kW, kH}};
  c.rates = {{rate, 1}};
  c.pixelFormats = {pixfmt::YUYV};
  InitializeGlobals();  // the device lists, relisted below, exist from here on
  const endo::bench::ScopedAudioBackends microphones(
      {std::make_shared<SyntheticAudioBackend>(std::vector<SyntheticAudioConfig>{{"Timing Mic", {"Line"}, false}})},
      [] { AudioDevices().Rebuild(); });
  const endo::bench::ScopedVideoBackends devices({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{c})},
                                                 [] { VideoDevices().Rebuild(); });
  QTemporaryDir dir;
  for (auto _ : state) {
    TVideoCap cap;
    cap.Engine().BoundVideoDevice = -1;
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Timing Cam")) cap.SetVideoDevice(i);
    }
    for (int i = 0; i < AudioDevices().GetCount(); ++i) {
      if (AudioDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Timing Mic")) cap.SetAudioDevice(i);
    }
    for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
      if (VideoCompressors().Items[static_cast<size_t>(i)].Id == compressor) cap.SetVideoCompressor(i);
    }
    cap.SetStoragePath(dir.path());
    cap.SetCompressionMode(cm_CompressOnTheFly);
    cap.SetAudioCapture(sound);
    cap.SetAudioFormat(af_22050_16b_1ch);
    cap.SetTextOnFrameString("%now_MMDDYY% %now_24H% %time_full%");
    cap.SetTextOnFrameEnabled(true);
    int reported = 0;
    cap.OnFrameProgress = [&](TVideoCap*, const TFrameInfo& info) { reported = info.DroppedFrames; };
    cap.StartCapture();
    QDeadlineTimer until(static_cast<qint64>(seconds) * 1000);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    cap.StopCapture();
    TVG& e = cap.Engine();
    // The last frame's capture time since the first frame of the file (the
    // frame path saw every frame, the last ones as the queues emptied).
    const double recorded = static_cast<double>(e.Tap->LatestInfo().FrameTime) / 1e7 + 1.0 / rate;
    AviReader reader(QFile::encodeName(cap.GetLastCaptureFileName()).toStdString());
    const double inFile = static_cast<double>(reader.FrameCount()) * reader.Scale() / reader.Rate();
    const TDroppedFrames lost = e.CaptureLosses;
    const int64_t held = reader.FrameCount() - e.CaptureFramesWritten;
    state.counters["recorded_s"] = recorded;
    state.counters["file_s"] = inFile;
    state.counters["difference_pct"] = 100.0 * (inFile - recorded) / recorded;
    state.counters["written"] = static_cast<double>(e.CaptureFramesWritten);
    state.counters["dropped"] = static_cast<double>(lost.Total());
    state.counters["dropped_reported"] = reported;
    state.counters["dropped_device"] = static_cast<double>(lost.Device);
    state.counters["dropped_device_queue"] = static_cast<double>(lost.DeviceQueue);
    state.counters["dropped_damaged"] = static_cast<double>(lost.Damaged);
    state.counters["dropped_writer"] = static_cast<double>(lost.WriterQueue);
    state.counters["held_in_file"] = static_cast<double>(held);
    // Every lost frame is held, those after the last frame written too; a
    // difference is a loss the frames' times do not show.
    state.counters["not_held"] = static_cast<double>(lost.Total() - held);
  }
}
BENCHMARK_CAPTURE(BM_RecordingLastsItsTime, mjpeg, "mjpeg")
    ->Args({endo::bench::FullOrShort(60, 1), 30, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordingLastsItsTime, ffv1, "ffv1")
    ->Args({endo::bench::FullOrShort(10, 1), 60, 0})
    ->Args({endo::bench::FullOrShort(10, 1), 60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
