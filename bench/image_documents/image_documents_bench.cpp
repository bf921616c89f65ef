// PostScript and PDF documents against the JPEG coding they carry, an
// asynchronous load against the same load on the calling thread, and an AVI
// frame through the I/O component against FFmpeg called directly (seek,
// decode, blue-green-red rows), with the capture layer's reader alone as
// the component's share.
//   bench_image_documents --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/pdf_writer.h"
#include "image/formats/ps_writer.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "platform/video/avi_file.h"

namespace {

// A camera-like picture: smooth light with texture, so that JPEG works as on
// an endoscope's frames.
void FillPicture(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const int noise = int(seed >> 27) - 16;
      row[x * 3 + 0] = uint8_t(std::clamp(60 + x * 100 / w + noise, 0, 255));
      row[x * 3 + 1] = uint8_t(std::clamp(80 + y * 120 / h + noise, 0, 255));
      row[x * 3 + 2] = uint8_t(std::clamp(180 - (x + y) * 60 / (w + h) + noise, 0, 255));
    }
  }
}

struct Job {
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  Job() { progress.AbortFlag = &abort; }
};

const int kPages = endo::bench::FullOrShort(10, 2);

TIEBitmap& Page() {
  static TIEBitmap page;
  if (page.IsEmpty()) FillPicture(page, 1920, 1080);
  return page;
}

void BM_JPEGAlone10Pages(benchmark::State& state) {
  TIOParamsVals p(nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      Job job;
      TMemoryStream out;
      IEWriteJPEGStream(out, Page(), p, job.progress);
      state.counters["bytes"] = double(out.Size() * kPages);
    }
  }
}
BENCHMARK(BM_JPEGAlone10Pages)->Unit(benchmark::kMillisecond);

// The same coding with the ten JPEGs one after another in one memory
// stream, as a document holds them: the stream's growth to the size of all
// pages is part of both sides (with a stream per page it is not, and on a
// machine where fresh pages are dear it outweighs the rest of the writer).
void BM_JPEGAlone10PagesOneStream(benchmark::State& state) {
  TIOParamsVals p(nullptr);
  for (auto _ : state) {
    TMemoryStream out;
    for (int i = 0; i < kPages; ++i) {
      Job job;
      IEWriteJPEGStream(out, Page(), p, job.progress);
    }
    state.counters["bytes"] = double(out.Size());
  }
}
BENCHMARK(BM_JPEGAlone10PagesOneStream)->Unit(benchmark::kMillisecond);

void BM_PDF10JPEGPages(benchmark::State& state) {
  TIOParamsVals p(nullptr);
  p.PDFCompression = pdfJPEG;
  for (auto _ : state) {
    Job job;
    TIEPDFHandle doc = IEBeginPDFFile();
    for (int i = 0; i < kPages; ++i) IEAddPDFPage(*doc, Page(), p, job.progress);
    TMemoryStream out;
    IEEndPDFFile(doc, out, p);
    if (job.abort) state.SkipWithError("the document was not written");
    state.counters["bytes"] = double(out.Size());
  }
}
BENCHMARK(BM_PDF10JPEGPages)->Unit(benchmark::kMillisecond);

void BM_PS10JPEGPages(benchmark::State& state) {
  TIOParamsVals p(nullptr);
  p.PSCompression = psJPEG;
  for (auto _ : state) {
    Job job;
    TMemoryStream out;
    TIEPSHandle doc = IEBeginPSFile(out, p);
    for (int i = 0; i < kPages; ++i) IEAddPSPage(*doc, out, Page(), job.progress, p);
    IEEndPSFile(doc, out);
    if (job.abort) state.SkipWithError("the document was not written");
    state.counters["bytes"] = double(out.Size());
  }
}
BENCHMARK(BM_PS10JPEGPages)->Unit(benchmark::kMillisecond);

const std::string& BigJpeg() {
  static std::string file;
  if (file.empty()) {
    file = (std::filesystem::temp_directory_path() / "dorozuv_bench_4000x3000.jpg").string();
    TDorozUvIO writer;
    FillPicture(*writer.IEBitmap(), 4000, 3000);
    writer.SaveJPEGFile(file);
  }
  return file;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_LoadJPEG4000x3000(benchmark::State& state) {
  BigJpeg();  // made before the timing
  TIEBitmap target;
  TDorozUvIO io;
  io.AttachIEBitmap(&target);
  io.AsyncMode = state.range(0) != 0;
  const long faultsBefore = MinorFaults();
  // Where an asynchronous load's time goes besides the work: from the call
  // to the job's first progress report, and from its end to the caller's
  // return from the wait.
  using Clock = std::chrono::steady_clock;
  Clock::time_point firstReport, finished;
  bool reported = false;
  io.OnProgress = [&](void*, int) {
    if (!reported) firstReport = Clock::now();
    reported = true;
  };
  io.OnFinishWork = [&](void*) { finished = Clock::now(); };
  double startNs = 0, wakeNs = 0;
  for (auto _ : state) {
    reported = false;
    const Clock::time_point called = Clock::now();
    io.LoadFile(BigJpeg());
    io.WaitJobs(false);
    const Clock::time_point back = Clock::now();
    startNs += double(std::chrono::nanoseconds(firstReport - called).count());
    wakeNs += double(std::chrono::nanoseconds(back - finished).count());
    if (io.AbortFlag || target.Width() != 4000) state.SkipWithError(("the load failed: " + io.AbortReason).c_str());
    target.FreeImage();
  }
  // Pages the kernel had to give (and clear) per load, on every thread.
  state.counters["start_ms"] = benchmark::Counter(startNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["wake_ms"] = benchmark::Counter(wakeNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["page_faults"] =
      benchmark::Counter(double(MinorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadJPEG4000x3000)->Arg(0)->Arg(1)->ArgName("async")->Unit(benchmark::kMillisecond);

const std::string& Clip() {
  static std::string file;
  if (file.empty()) {
    file = (std::filesystem::temp_directory_path() / "dorozuv_bench_clip.avi").string();
    if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 30 "
                     "-c:v mjpeg -q:v 3 " +
                     file)
                        .c_str()) != 0)
      file = "/nonexistent";
  }
  return file;
}

void BM_AVIFrameThroughTheComponent(benchmark::State& state) {
  TDorozUvIO io;
  if (io.OpenAVIFile(Clip()) == 0) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    io.LoadAVIFrame(i++ % 30);
    benchmark::DoNotOptimize(io.IEBitmap()->Width());
  }
}
BENCHMARK(BM_AVIFrameThroughTheComponent)->Unit(benchmark::kMillisecond);

void BM_AVIFrameReaderAlone(benchmark::State& state) {
  std::unique_ptr<endo::video::AviReader> reader;
  try {
    reader = std::make_unique<endo::video::AviReader>(Clip());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const int stride = (reader->Width() * 3 + 3) & ~3;
  std::vector<uint8_t> block(size_t(stride) * reader->Height());
  int i = 0;
  for (auto _ : state) {
    reader->ReadFrame(i++ % 30, block.data(), stride);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_AVIFrameReaderAlone)->Unit(benchmark::kMillisecond);

// The reference: the same frames of the same file by FFmpeg in this
// process, each sought by its time, decoded and converted to the
// blue-green-red rows the component's bitmap holds.
void BM_AVIFrameFFmpeg(benchmark::State& state) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, Clip().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* video = format->streams[stream];
  const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, video->codecpar);
  codec->thread_count = 1;
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  const int stride = (codec->width * 3 + 3) & ~3;
  std::vector<uint8_t> rows(size_t(stride) * codec->height);
  // One frame time in the stream's time base.
  const int64_t step = av_rescale_q(1, av_inv_q(video->avg_frame_rate), video->time_base);
  int i = 0;
  for (auto _ : state) {
    av_seek_frame(format, stream, (i++ % 30) * step, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    bool decoded = false;
    while (!decoded && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0)
        decoded = avcodec_receive_frame(codec, frame) == 0;
      av_packet_unref(packet);
    }
    if (!decoded) {
      state.SkipWithError("frame not decoded");
      break;
    }
    sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int lines[4] = {stride, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
    benchmark::DoNotOptimize(rows.data());
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}
BENCHMARK(BM_AVIFrameFFmpeg)->Unit(benchmark::kMillisecond);

}  // namespace
