// The capture path on 1920 x 1080 frames, each beside its reference
// measured in the same run:
//   - YUYV into bottom-up BGR rows (ours) vs libswscale's sws_scale;
//   - MJPEG into bottom-up BGR rows (ours) vs libjpeg-turbo called directly;
//   - AVI writing with MJPEG (ours) vs FFmpeg's encoder called directly;
//   - the synthetic device at 30 fps for 10 s through TIEDirectShow: time
//     from the delivery of the frame a grab copies to GrabFrame returning
//     (mean, first, longest, grabs of 5 ms or more), and dropped frames.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "bench/scoped_shared_state.h"
#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/io/ie_direct_show.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;

namespace {

constexpr int kW = 1920, kH = 1080;
const int kStride = BgrRowBytes(kW);

const std::vector<uint8_t>& Encoded(uint32_t format) {
  static std::map<uint32_t, std::vector<uint8_t>> cache;
  auto& e = cache[format];
  if (e.empty()) e = EncodeSyntheticFrame({kW, kH, 5, 0, 3}, format);
  return e;
}

void SetPixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kW * kH); }

void BM_Yuyv_Ours(benchmark::State& state) {
  const auto& src = Encoded(pixfmt::YUYV);
  std::vector<uint8_t> out(static_cast<size_t>(kStride) * kH);
  FrameConverter conv;
  Frame f{src.data(), src.size(), kW * 2, pixfmt::YUYV, kW, kH};
  for (auto _ : state) {
    conv.Convert(f, out.data(), kStride);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state);
}

void BM_Yuyv_Swscale(benchmark::State& state) {
  const auto& src = Encoded(pixfmt::YUYV);
  std::vector<uint8_t> out(static_cast<size_t>(kStride) * kH);
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_YUYV422, kW, kH, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* planes[1] = {src.data()};
  const int strides[1] = {kW * 2};
  uint8_t* dst[1] = {out.data() + static_cast<size_t>(kH - 1) * kStride};  // bottom-up, as ours
  const int dstStride[1] = {-kStride};
  for (auto _ : state) {
    sws_scale(sws, planes, strides, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  SetPixels(state);
}

void BM_Mjpeg_Ours(benchmark::State& state) {
  const auto& src = Encoded(pixfmt::MJPEG);
  std::vector<uint8_t> out(static_cast<size_t>(kStride) * kH);
  FrameConverter conv;
  Frame f{src.data(), src.size(), 0, pixfmt::MJPEG, kW, kH};
  for (auto _ : state) {
    conv.Convert(f, out.data(), kStride);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state);
}

void BM_Mjpeg_Libjpeg(benchmark::State& state) {
  const auto& src = Encoded(pixfmt::MJPEG);
  std::vector<uint8_t> out(static_cast<size_t>(kStride) * kH);
  std::vector<JSAMPROW> rows(kH);
  for (int y = 0; y < kH; ++y) rows[y] = out.data() + static_cast<size_t>(kH - 1 - y) * kStride;
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  for (auto _ : state) {
    jpeg_mem_src(&info, src.data(), src.size());
    jpeg_read_header(&info, TRUE);
    // libjpeg called here alone: BGR rows, bottom row first, the library's
    // default (accurate integer) transform.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
      jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
  jpeg_destroy_decompress(&info);
  SetPixels(state);
}

std::vector<uint8_t> PatternRows(uint64_t n) {
  std::vector<uint8_t> rows(static_cast<size_t>(kStride) * kH);
  RenderSyntheticPattern({kW, kH, n, 0, 3}, rows.data(), kStride);
  return rows;
}

constexpr int kQuality = 3;  // the writer's default quantiser scale

void BM_AviMjpeg_Ours(benchmark::State& state) {
  QTemporaryDir dir;
  std::vector<uint8_t> rows[2] = {PatternRows(1), PatternRows(2)};
  AviWriter writer(dir.filePath("bench.avi").toStdString(), {"mjpeg", kW, kH, {30, 1}, kQuality, 0});
  int64_t n = 0;
  for (auto _ : state) writer.WriteFrame(rows[n++ & 1].data(), kStride);
  writer.Finish();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AviMjpeg_FFmpegEncoder(benchmark::State& state) {
  std::vector<uint8_t> rows[2] = {PatternRows(1), PatternRows(2)};
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kW;
  c->height = kH;
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->time_base = {1, 30};
  c->color_range = AVCOL_RANGE_JPEG;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * kQuality;
  avcodec_open2(c, codec, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 0);
  AVPacket* p = av_packet_alloc();
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    const uint8_t* src[1] = {rows[n & 1].data() + static_cast<size_t>(kH - 1) * kStride};
    const int srcStride[1] = {-kStride};
    av_frame_make_writable(f);
    sws_scale(sws, src, srcStride, 0, kH, f->data, f->linesize);
    f->pts = n++;
    f->quality = c->global_quality;
    avcodec_send_frame(c, f);
    while (avcodec_receive_packet(c, p) == 0) av_packet_unref(p);
  }
  sws_freeContext(sws);
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Passes every call to the synthetic device and notes when the frame ready
// to be grabbed was delivered: the delivery time of a frame is published
// once the component has taken it, so a grab that runs while the next frame
// arrives is timed from the frame it copies, not from the newer one.
class TimedBackend : public VideoBackend {
 public:
  std::shared_ptr<SyntheticBackend> inner;
  std::atomic<int64_t> readyDeliveryNs{0};
  std::atomic<uint64_t> deviceDropped{0};

  class Device : public VideoDevice {
   public:
    Device(std::unique_ptr<VideoDevice> d, TimedBackend* owner) : d_(std::move(d)), owner_(owner) {}
    DeviceInfo Info() const override { return d_->Info(); }
    std::vector<FormatMode> Formats() override { return d_->Formats(); }
    StreamFormat GetFormat() override { return d_->GetFormat(); }
    StreamFormat SetFormat(const StreamFormat& r) override { return d_->SetFormat(r); }
    std::vector<VideoInput> Inputs() override { return d_->Inputs(); }
    int CurrentInput() override { return d_->CurrentInput(); }
    void SetInput(int i) override { d_->SetInput(i); }
    uint64_t Standards() override { return d_->Standards(); }
    uint64_t CurrentStandard() override { return d_->CurrentStandard(); }
    void SetStandard(uint64_t s) override { d_->SetStandard(s); }
    ControlRange QueryControl(ControlFamily f, int i) override { return d_->QueryControl(f, i); }
    bool GetControl(ControlFamily f, int i, ControlValue& v) override { return d_->GetControl(f, i, v); }
    bool SetControl(ControlFamily f, int i, const ControlValue& v) override { return d_->SetControl(f, i, v); }
    void StartStreaming(FrameCallback onFrame, StreamErrorCallback onError) override {
      d_->StartStreaming(
          [this, onFrame](const Frame& f) {
            owner_->deviceDropped += f.dropped;
            const int64_t delivered = std::chrono::steady_clock::now().time_since_epoch().count();
            onFrame(f);
            owner_->readyDeliveryNs = delivered;
          },
          onError);
    }
    void StopStreaming() override { d_->StopStreaming(); }
    bool IsStreaming() const override { return d_->IsStreaming(); }

   private:
    std::unique_ptr<VideoDevice> d_;
    TimedBackend* owner_;
  };

  std::vector<DeviceInfo> Devices() override { return inner->Devices(); }
  std::unique_ptr<VideoDevice> Open(const std::string& id) override {
    return std::make_unique<Device>(inner->Open(id), this);
  }
};

struct Grabber : TIEDirectShowTarget {
  TIEBitmap bitmap;
  TimedBackend* backend = nullptr;
  int grabs = 0;
  int over5Ms = 0;
  double sumMs = 0, maxMs = 0, firstMs = 0;
  int64_t lastDelivered = 0;
  // Bound of the wait for a frame's time to be published (yields).
  static constexpr int kPublishWaits = 100000;
  void DirectShowMessage(int Message, TIEDirectShow* Sender) override {
    if (Message != kDirectShowNewFrameMessage) return;
    // Each message follows a frame newer than the last one grabbed, whose
    // time is published just after the component took it: waited for when
    // the message came first. The frame copied is that one or a newer one
    // (which makes the time a little longer than it was).
    int64_t delivered = backend->readyDeliveryNs;
    for (int i = 0; delivered == lastDelivered && i < kPublishWaits; ++i) {
      std::this_thread::yield();
      delivered = backend->readyDeliveryNs;
    }
    lastDelivered = delivered;
    Sender->GrabFrame(bitmap);
    double ms = (std::chrono::steady_clock::now().time_since_epoch().count() - delivered) / 1e6;
    sumMs += ms;
    maxMs = std::max(maxMs, ms);
    if (grabs == 0) firstMs = ms;
    if (ms >= 5.0) ++over5Ms;
    ++grabs;
  }
};

void BM_DeliveryToGrab_30fps_10s(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_video";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  SyntheticConfig c;
  c.sizes = {{kW, kH}};
  c.rates = {{30, 1}};
  c.pixelFormats = {pixfmt::YUYV};
  auto backend = std::make_shared<TimedBackend>();
  backend->inner = std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{c});
  const endo::bench::ScopedVideoBackends devices({backend});
  for (auto _ : state) {
    Grabber grabber;
    grabber.backend = backend.get();
    TIEDirectShow ds;
    ds.SetNotifyTarget(&grabber, kDirectShowNewFrameMessage, kDirectShowEventMessage);
    ds.SelectVideoDevice(0);
    ds.UseSampleGrabber = true;
    ds.Connect();
    ds.Run();
    // The GUI thread sleeps between events, as in the application.
    QEventLoop loop;
    QTimer::singleShot(endo::bench::FullOrShort(10000, 1000), &loop, &QEventLoop::quit);
    loop.exec();
    ds.Disconnect();
    state.counters["grabs"] = grabber.grabs;
    state.counters["mean_ms"] = grabber.grabs ? grabber.sumMs / grabber.grabs : 0;
    state.counters["max_ms"] = grabber.maxMs;
    state.counters["first_ms"] = grabber.firstMs;
    state.counters["over_5ms"] = grabber.over5Ms;
    state.counters["skipped"] = static_cast<double>(ds.SkippedFrames());
    state.counters["device_dropped"] = static_cast<double>(backend->deviceDropped.load());
  }
}

}  // namespace

BENCHMARK(BM_Yuyv_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuyv_Swscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpeg_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mjpeg_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviMjpeg_Ours)->Unit(benchmark::kMillisecond)->MinTime(endo::bench::FullOrShort(3.0, 0.001));
BENCHMARK(BM_AviMjpeg_FFmpegEncoder)->Unit(benchmark::kMillisecond)->MinTime(endo::bench::FullOrShort(3.0, 0.001));
BENCHMARK(BM_DeliveryToGrab_30fps_10s)->Unit(benchmark::kMillisecond)->Iterations(1);
