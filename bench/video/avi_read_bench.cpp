// Reading AVI files, each beside an independent implementation doing the
// same work with FFmpeg called directly, measured in the same run:
//   - every frame of a 1080p MJPEG file through TDorozUvIO (frames into the
//     bitmap) vs FFmpeg decoding and converting them to blue-green-red rows
//     (and decoding alone, for reference);
//   - opening a one-hour recording without an index (the reader reads it
//     through) vs FFmpeg's own probe of it counting its packets;
//   - frame K of a 300-frame H.264 file with B-frames, K jumping about, vs
//     FFmpeg seeking to the key frame before K and decoding from it.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;

namespace {

const int kMjpegFrames = endo::bench::FullOrShort(30, 5);
const int kH264Frames = endo::bench::FullOrShort(300, 30);
const int64_t kHourFrames = endo::bench::FullOrShort(int64_t{25 * 3600}, int64_t{25 * 60});
constexpr int kRandomReads = 16;
// The least time a benchmark of many frames runs for.
const double kMinSeconds = endo::bench::FullOrShort(2.0, 0.001);

std::string TempPath(const char* name) { return std::string(P_tmpdir) + "/endo_bench_" + name; }

// A recording of our writer: frames of the synthetic pattern.
std::string MakeRecording(const char* name, const char* compressor, int w, int h, int frames) {
  const std::string path = TempPath(name);
  AviWriter writer(path, {compressor, w, h, {25, 1}, 3, 0});
  const int stride = BgrRowBytes(w);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
  for (int i = 0; i < frames; ++i) {
    RenderSyntheticPattern({w, h, static_cast<uint64_t>(i), 0, i}, rows.data(), stride);
    writer.WriteFrame(rows.data(), stride);
  }
  writer.Finish();
  return path;
}

const std::string& Mjpeg1080() {
  static const std::string path = MakeRecording("mjpeg1080.avi", "mjpeg", 1920, 1080, kMjpegFrames);
  return path;
}

const std::string& H264() {
  static const std::string path = MakeRecording("h264.avi", "libx264", 640, 360, kH264Frames);
  return path;
}

// A one-hour recording (160 x 120 MJPEG, 25 frames a second) as a killed
// recording leaves it: headers and frame chunks, no index. Made from a
// short recording's headers and one frame chunk repeated.
const std::string& HourWithoutIndex() {
  static const std::string path = [] {
    const std::string shortOne = MakeRecording("short.avi", "mjpeg", 160, 120, 2);
    std::ifstream in(shortOne, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = bytes.find("00dc", bytes.find("movi"));
    if (first == std::string::npos) throw std::runtime_error("no frame chunk");
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + first + 4, 4);
    const std::string chunk = bytes.substr(first, 8 + size + (size & 1));
    const std::string out = TempPath("hour.avi");
    std::ofstream f(out, std::ios::binary);
    f << bytes.substr(0, first);
    for (int64_t i = 0; i < kHourFrames; ++i) f << chunk;
    return out;
  }();
  return path;
}

struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  explicit Input(const std::string& file) {
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open");
    if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("probe");
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = 1;  // as the reader decodes
    avcodec_open2(codec, decoder, nullptr);
  }
  ~Input() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Blue-green-red rows of a decoded frame, as the reader converts.
struct Converter {
  SwsContext* sws = nullptr;
  std::vector<uint8_t> rows;
  void operator()(const AVFrame* f) {
    if (!sws)
      sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                           AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int stride = BgrRowBytes(f->width);
    rows.resize(static_cast<size_t>(stride) * f->height + 64);
    uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int lines[4] = {stride, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
  }
  ~Converter() { sws_freeContext(sws); }
};

// Decodes every frame (and converts each when convert is given).
int DecodeAll(const std::string& file, Converter* convert) {
  Input in(file);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  int frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(in.codec, f) == 0) {
      if (convert) (*convert)(f);
      ++frames;
    }
  };
  while (av_read_frame(in.format, p) >= 0) {
    if (p->stream_index == in.stream) {
      avcodec_send_packet(in.codec, p);
      drain();
    }
    av_packet_unref(p);
  }
  avcodec_send_packet(in.codec, nullptr);
  drain();
  av_frame_free(&f);
  av_packet_free(&p);
  return frames;
}

void BM_Mjpeg1080_EveryFrame_TDorozUvIO(benchmark::State& state) {
  const std::string& file = Mjpeg1080();
  for (auto _ : state) {
    TDorozUvIO io;
    const int frames = io.OpenAVIFile(file);
    for (int i = 0; i < frames; ++i) io.LoadAVIFrame(i);
    if (io.AbortFlag || frames != kMjpegFrames) state.SkipWithError("frames not read");
    benchmark::DoNotOptimize(io.IEBitmap()->GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * kMjpegFrames);
}

void BM_Mjpeg1080_EveryFrame_FFmpegDecodeAndConvert(benchmark::State& state) {
  const std::string& file = Mjpeg1080();
  for (auto _ : state) {
    Converter convert;
    if (DecodeAll(file, &convert) != kMjpegFrames) state.SkipWithError("frames not decoded");
    benchmark::DoNotOptimize(convert.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kMjpegFrames);
}

void BM_Mjpeg1080_EveryFrame_FFmpegDecodeOnly(benchmark::State& state) {
  const std::string& file = Mjpeg1080();
  for (auto _ : state)
    if (DecodeAll(file, nullptr) != kMjpegFrames) state.SkipWithError("frames not decoded");
  state.SetItemsProcessed(state.iterations() * kMjpegFrames);
}

void BM_HourWithoutIndex_Open_Ours(benchmark::State& state) {
  const std::string& file = HourWithoutIndex();
  for (auto _ : state) {
    AviReader reader(file);
    if (reader.FrameCount() != kHourFrames) state.SkipWithError("frames not counted");
  }
}

// FFmpeg's probe counting the packets (as ffprobe -count_packets does).
void BM_HourWithoutIndex_Open_FFmpegProbe(benchmark::State& state) {
  const std::string& file = HourWithoutIndex();
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, file.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    AVPacket* p = av_packet_alloc();
    int64_t packets = 0;
    while (av_read_frame(format, p) >= 0) {
      packets += p->stream_index == 0;
      av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&format);
    if (packets != kHourFrames) state.SkipWithError("packets not counted");
  }
}

std::vector<int> RandomFrames() {
  std::mt19937 random(300);
  std::vector<int> k(kRandomReads);
  for (int& v : k) v = static_cast<int>(random() % kH264Frames);
  return k;
}

void BM_H264_RandomFrame_Ours(benchmark::State& state) {
  AviReader reader(H264());
  const int stride = BgrRowBytes(reader.Width());
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * reader.Height());
  const std::vector<int> frames = RandomFrames();
  for (auto _ : state)
    for (int k : frames) {
      reader.ReadFrame(k, rows.data(), stride);
      reader.ReadFrame(0, rows.data(), stride);  // every read of k starts afresh
    }
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

// FFmpeg alone: the key frames found once (as the reader's index), then for
// each frame a seek to the key frame before it, decoding from there until
// the frame comes out, converted.
void BM_H264_RandomFrame_FFmpegFromKeyFrame(benchmark::State& state) {
  Input in(H264());
  std::vector<int64_t> dts;
  std::vector<int> keys;
  {
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in.format, p) >= 0) {
      if (p->stream_index == in.stream && p->size > 0) {
        if (p->flags & AV_PKT_FLAG_KEY) keys.push_back(static_cast<int>(dts.size()));
        dts.push_back(p->dts);
      }
      av_packet_unref(p);
    }
    av_packet_free(&p);
  }
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  Converter convert;
  auto readFrame = [&](int k) {
    int key = 0;
    for (int c : keys)
      if (c <= k) key = c;
    av_seek_frame(in.format, in.stream, dts[static_cast<size_t>(key)], AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(in.codec);
    int out = key;
    for (bool done = false; !done;) {
      const bool more = av_read_frame(in.format, p) >= 0;
      if (more && p->stream_index != in.stream) {
        av_packet_unref(p);
        continue;
      }
      avcodec_send_packet(in.codec, more ? p : nullptr);
      av_packet_unref(p);
      while (!done && avcodec_receive_frame(in.codec, f) == 0) {
        if (out++ == k) {
          convert(f);
          done = true;
        }
      }
      if (!more && !done) break;
    }
  };
  const std::vector<int> frames = RandomFrames();
  for (auto _ : state)
    for (int k : frames) {
      readFrame(k);
      readFrame(0);
    }
  state.SetItemsProcessed(state.iterations() * kRandomReads);
  av_frame_free(&f);
  av_packet_free(&p);
}

}  // namespace

BENCHMARK(BM_Mjpeg1080_EveryFrame_TDorozUvIO)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
BENCHMARK(BM_Mjpeg1080_EveryFrame_FFmpegDecodeAndConvert)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
BENCHMARK(BM_Mjpeg1080_EveryFrame_FFmpegDecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
BENCHMARK(BM_HourWithoutIndex_Open_Ours)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(3, 1));
BENCHMARK(BM_HourWithoutIndex_Open_FFmpegProbe)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(3, 1));
BENCHMARK(BM_H264_RandomFrame_Ours)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
BENCHMARK(BM_H264_RandomFrame_FFmpegFromKeyFrame)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
