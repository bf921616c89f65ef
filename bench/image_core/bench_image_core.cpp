// Raster model throughput on a 1920 x 1080 frame: pixel-format conversion,
// drawing at 50/100/200 %, a blend, the mask fill, in memory and file storage,
// beside the nearest QImage call. Counters are pixels per second (shown as
// items/s: M/s = megapixels per second).
#include <benchmark/benchmark.h>

#include <QImage>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void MakeFrame(TIEBitmap& b, bool file) {
  if (file)
    b.MemoryThreshold = 0;
  else
    b.SetLocation(ieMemory);
  b.Allocate(kW, kH, ie24RGB);
  for (int y = 0; y < kH; ++y) {
    uint8_t* r = b.GetScanline(y);
    for (int x = 0; x < kW; ++x) {
      r[x * 3] = uint8_t(x);
      r[x * 3 + 1] = uint8_t(y);
      r[x * 3 + 2] = uint8_t(x + y);
    }
  }
  b.ReleaseMappedRows();
}

// Args: target format, file storage (0/1). Converts ie24RGB -> format -> back is
// not measured; one conversion from ie24RGB per iteration.
// Times converting a copy of the frame (held in `from`) to `to`; the copy is
// made outside the timing.
void TimeConversion(benchmark::State& state, TIEPixelFormat from, TIEPixelFormat to) {
  bool file = state.range(1) != 0;
  TIEBitmap src;
  MakeFrame(src, file);
  if (from != ie24RGB) src.SetPixelFormat(from);
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap b;
    if (file) b.MemoryThreshold = 0;
    b.Assign(src);
    state.ResumeTiming();
    b.SetPixelFormat(to);
    benchmark::DoNotOptimize(b.RowLen());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_ConvertFromRGB24(benchmark::State& state) {
  TimeConversion(state, ie24RGB, static_cast<TIEPixelFormat>(state.range(0)));
}
BENCHMARK(BM_ConvertFromRGB24)
    ->ArgsProduct({{ie1g, ie8p, ie8g, ie16g, ie32f}, {0, 1}})
    ->ArgNames({"fmt", "file"})
    ->Unit(benchmark::kMillisecond);

void BM_ConvertToRGB24(benchmark::State& state) {
  TimeConversion(state, static_cast<TIEPixelFormat>(state.range(0)), ie24RGB);
}
BENCHMARK(BM_ConvertToRGB24)
    ->ArgsProduct({{ie1g, ie8p, ie8g, ie16g, ie32f}, {0, 1}})
    ->ArgNames({"fmt", "file"})
    ->Unit(benchmark::kMillisecond);

// The same conversion by QImage (BGR888 -> Grayscale8 / Mono / Indexed8).
void BM_QImageConvert(benchmark::State& state) {
  TIEBitmap src;
  MakeFrame(src, false);
  QImage img;
  src.CopyToTBitmap(img);
  QImage::Format fmts[] = {QImage::Format_Grayscale8, QImage::Format_Mono, QImage::Format_Indexed8,
                           QImage::Format_Grayscale16};
  QImage::Format f = fmts[state.range(0)];
  for (auto _ : state) {
    QImage out = img.convertToFormat(f);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_QImageConvert)->DenseRange(0, 3)->ArgName("gray8_mono_idx8_gray16")->Unit(benchmark::kMillisecond);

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
