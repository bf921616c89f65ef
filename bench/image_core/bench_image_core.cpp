// Raster model throughput on a 1920 x 1080 frame (conversions also on a
// 4000 x 3000 picture): pixel-format conversion,
// drawing at 50/100/200 %, a blend, the mask fill, in memory and file storage,
// beside the nearest QImage call. Counters are pixels per second (shown as
// items/s: M/s = megapixels per second).
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void MakeFrame(TIEBitmap& b, bool file, int w = kW, int h = kH) {
  if (file)
    b.MemoryThreshold = 0;
  else
    b.SetLocation(ieMemory);
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* r = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      r[x * 3] = uint8_t(x);
      r[x * 3 + 1] = uint8_t(y);
      r[x * 3 + 2] = uint8_t(x + y);
    }
  }
  b.ReleaseMappedRows();
}

// The conversion pairs, each timed three ways in the same run: our bitmap
// (its storage reused, as a load followed by a conversion has it), QImage's
// convertToFormat on the same pair, and a memcpy of the larger of the two
// buffers (the floor any conversion meets).
struct ConversionPair {
  TIEPixelFormat from, to;
  QImage::Format qtFrom, qtTo;
};
const ConversionPair kPairs[] = {
    {ie24RGB, ie8g, QImage::Format_BGR888, QImage::Format_Grayscale8},
    {ie24RGB, ie16g, QImage::Format_BGR888, QImage::Format_Grayscale16},
    {ie8g, ie24RGB, QImage::Format_Grayscale8, QImage::Format_BGR888},
    {ie16g, ie24RGB, QImage::Format_Grayscale16, QImage::Format_BGR888},
    {ie8g, ie16g, QImage::Format_Grayscale8, QImage::Format_Grayscale16},
    {ie16g, ie8g, QImage::Format_Grayscale16, QImage::Format_Grayscale8},
    {ie8p, ie24RGB, QImage::Format_Indexed8, QImage::Format_BGR888},
    {ie24RGB, ie1g, QImage::Format_BGR888, QImage::Format_Mono},
};
constexpr int kPairCount = static_cast<int>(sizeof(kPairs) / sizeof(kPairs[0]));

void PairLabel(benchmark::State& state, const ConversionPair& p) {
  static const char* const names[] = {"null", "1g", "8p", "8g", "16g", "24RGB", "32f"};
  state.SetLabel(std::string(names[p.from]) + "->" + names[p.to]);
}

// Second argument of the conversion benchmarks: the frame (a video frame, or
// a still picture of 4000 x 3000 whose buffers exceed the caches).
int FrameWidth(const benchmark::State& state) {
  return state.range(1) == 0 ? kW : endo::bench::FullOrShort(4000, 1000);
}
int FrameHeight(const benchmark::State& state) {
  return state.range(1) == 0 ? kH : endo::bench::FullOrShort(3000, 750);
}
#define PAIRS ArgsProduct({benchmark::CreateDenseRange(0, kPairCount - 1, 1), {0, 1}})->ArgNames({"pair", "big"})

// The frame in the pair's source format.
void SourceFrame(TIEBitmap& b, TIEPixelFormat pf, int w = kW, int h = kH) {
  MakeFrame(b, false, w, h);
  if (pf != ie24RGB) b.SetPixelFormat(pf == ie8p ? ie8g : pf);
  if (pf == ie8p) b.SetPixelFormat(ie8p);
}

void BM_Convert(benchmark::State& state) {
  const ConversionPair& p = kPairs[state.range(0)];
  PairLabel(state, p);
  const int w = FrameWidth(state), h = FrameHeight(state);
  TIEBitmap source;
  SourceFrame(source, p.from, w, h);
  TIEBitmap b;
  b.SetLocation(ieMemory);
  for (auto _ : state) {
    state.PauseTiming();
    b.Allocate(w, h, p.from);  // the block of the last round is used again
    for (int y = 0; y < h; ++y) std::memcpy(b.GetScanline(y), source.GetScanline(y), size_t(b.RowLen()));
    state.ResumeTiming();
    b.SetPixelFormat(p.to);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_Convert)->PAIRS->Unit(benchmark::kMillisecond);

void BM_QImageConvert(benchmark::State& state) {
  const ConversionPair& p = kPairs[state.range(0)];
  PairLabel(state, p);
  const int w = FrameWidth(state), h = FrameHeight(state);
  TIEBitmap frame;
  MakeFrame(frame, false, w, h);
  QImage rgb;
  frame.CopyToTBitmap(rgb);
  const QImage img = p.qtFrom == QImage::Format_BGR888 ? rgb : rgb.convertToFormat(p.qtFrom);
  for (auto _ : state) {
    QImage out = img.convertToFormat(p.qtTo);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_QImageConvert)->PAIRS->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheLargerBuffer(benchmark::State& state) {
  const ConversionPair& p = kPairs[state.range(0)];
  PairLabel(state, p);
  const int w = FrameWidth(state), h = FrameHeight(state);
  const size_t bytes = size_t(w) * h * size_t(std::max(IEBitsPerPixel[p.from], IEBitsPerPixel[p.to])) / 8;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_MemcpyOfTheLargerBuffer)->PAIRS->Unit(benchmark::kMillisecond);

// Conversions of a file-located frame (one row in memory at a time).
void BM_ConvertFileStorage(benchmark::State& state) {
  const ConversionPair& p = kPairs[state.range(0)];
  PairLabel(state, p);
  TIEBitmap source;
  SourceFrame(source, p.from);
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap b;
    b.MemoryThreshold = 0;
    b.Assign(source);
    state.ResumeTiming();
    b.SetPixelFormat(p.to);
    benchmark::DoNotOptimize(b.RowLen());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_ConvertFileStorage)->Arg(0)->Arg(2)->ArgName("pair")->Unit(benchmark::kMillisecond);

// Args: zoom percent, file storage.
void BM_Render(benchmark::State& state) {
  int zoom = int(state.range(0));
  bool file = state.range(1) != 0;
  TIEBitmap src;
  MakeFrame(src, file);
  int dw = kW * zoom / 100, dh = kH * zoom / 100;
  QImage dest(dw, dh, QImage::Format_BGR888);
  for (auto _ : state) {
    src.RenderToTBitmap(dest, 0, 0, dw, dh, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}
BENCHMARK(BM_Render)->ArgsProduct({{50, 100, 200}, {0, 1}})->ArgNames({"zoom", "file"})->Unit(benchmark::kMillisecond);

void BM_RenderWithOffsetsAndAlpha(benchmark::State& state) {
  TIEBitmap src;
  MakeFrame(src, false);
  src.SetChannelOffset(0, 10);
  src.GetAlphaChannel()->SetFull(false);
  QImage dest(kW, kH, QImage::Format_BGR888);
  for (auto _ : state) {
    src.RenderToTBitmap(dest, 0, 0, kW, kH, 0, 0, kW, kH, true, 200);
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_RenderWithOffsetsAndAlpha)->Unit(benchmark::kMillisecond);

// The QImage counterpart of zoomed drawing: scaled() without smoothing.
void BM_QImageScaled(benchmark::State& state) {
  int zoom = int(state.range(0));
  TIEBitmap src;
  MakeFrame(src, false);
  QImage img;
  src.CopyToTBitmap(img);
  for (auto _ : state) {
    QImage out = img.scaled(kW * zoom / 100, kH * zoom / 100, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW * zoom / 100) * (kH * zoom / 100));
}
BENCHMARK(BM_QImageScaled)->Arg(50)->Arg(100)->Arg(200)->ArgName("zoom")->Unit(benchmark::kMillisecond);

// Blend (screen, code 11) of a whole frame onto a canvas.
void BM_RenderBlend(benchmark::State& state) {
  TIEBitmap src;
  MakeFrame(src, false);
  QImage dest(kW, kH, QImage::Format_BGR888);
  dest.fill(Qt::gray);
  for (auto _ : state) {
    src.RenderToTBitmap(dest, 0, 0, kW, kH, 0, 0, kW, kH, false, 255, rfNone, uint8_t(state.range(0)));
    benchmark::DoNotOptimize(dest.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_RenderBlend)->Arg(11)->Arg(34)->ArgName("op")->Unit(benchmark::kMillisecond);

void BM_MaskFillPolygon(benchmark::State& state) {
  TIEMask m;
  m.Allocate(kW, kH, int(state.range(0)));
  const int pts[] = {100, 50, 1800, 200, 1500, 1000, 300, 900};
  for (auto _ : state) {
    m.Clear();
    m.FillPolygons(255, pts, 4);
    benchmark::DoNotOptimize(m.BoxRight);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_MaskFillPolygon)->Arg(1)->Arg(8)->ArgName("bits")->Unit(benchmark::kMillisecond);

}  // namespace
