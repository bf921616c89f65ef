// Image processing on a 1920 × 1080 photo-like picture, beside the matching
// QImage operation (or a memcpy of the frame) measured in the same run:
// resampling to 1280 × 720, quarter turns, the two colour kernels, colour
// reduction, and the channel offsets through the processing component
// with undo (what every still capture does).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTransform>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_colour_kernels.h"
#include "image/core/ie_flip_rotate.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_resample.h"

namespace {

// Times image operations on a synthetic frame. FillPhoto computes a row from its number alone, so
// Photo(), PhotoImage() and the frame of the component benchmark hold the same bytes, and a
// library call and its Qt counterpart work on equal data. The kernels and the colour reduction
// change their bitmap in place, so they take a private copy of Photo() and leave the shared one as
// it was. Each benchmark is registered right after its definition, which keeps a reference next to
// what it is compared with.
constexpr int kW = 1920, kH = 1080, kDW = 1280, kDH = 720;

// Smooth gradients with soft shapes and a little noise, like a photograph.
void FillPhoto(uint8_t* row, int y) {
  // The generator restarts from the row number, so a row's grain does not depend on the rows
  // filled before it.
  uint32_t noise = 2166136261u ^ static_cast<uint32_t>(y);
  for (int x = 0; x < kW; ++x) {
    noise = noise * 1664525u + 1013904223u;
    const double dx = x - kW * 0.4, dy = y - kH * 0.5;
    // A round bright spot centred at (768, 540): it adds 80 in the middle and about 48.5 at a
    // distance of 300 pixels, where the exponent is -0.5.
    const double blob = 80 * std::exp(-(dx * dx + dy * dy) / (2 * 300.0 * 300.0));
    // The top three bits give 0 to 7. The low bits of such a generator modulo a power of two
    // repeat after short periods.
    const int n = static_cast<int>(noise >> 29);
    // At x = 960 this is 40 + 60 = 100 plus the grain; the last column reaches at most 40 + 119 +
    // 7 = 166.
    row[x * 3] = static_cast<uint8_t>(std::clamp(40 + x * 120 / kW + n, 0, 255));
    row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(static_cast<int>(60 + y * 100 / kH + blob) + n, 0, 255));
    row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(static_cast<int>(90 + blob * 1.5) + n, 0, 255));
  }
}

TIEBitmap& Photo() {
  static TIEBitmap* b = [] {
    auto* p = new TIEBitmap;
    p->Allocate(kW, kH, ie24RGB);
    for (int y = 0; y < kH; ++y) FillPhoto(p->GetScanline(y), y);
    return p;
  }();
  return *b;
}

const QImage& PhotoImage() {
  static QImage img = [] {
    QImage q(kW, kH, QImage::Format_RGB888);
    for (int y = 0; y < kH; ++y) FillPhoto(q.scanLine(y), y);
    return q;
  }();
  return img;
}

void BM_Resample(benchmark::State& state, TResampleFilter filter) {
  TIEBitmap dest;
  // The size of dest is what tells the resampler its target. It is allocated before the loop,
  // whereas scaled() in the Qt counterpart returns a new image in each iteration.
  dest.Allocate(kDW, kDH, ie24RGB);
  for (auto _ : state) {
    IEResampleRGB24(Photo(), dest, filter);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
}
BENCHMARK_CAPTURE(BM_Resample, FastLinear, rfFastLinear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, Triangle, rfTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, Lanczos3, rfLanczos3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, Bicubic, rfBicubic)->Unit(benchmark::kMillisecond);

void BM_QtScaledSmooth(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(PhotoImage().scaled(kDW, kDH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_QtScaledSmooth)->Unit(benchmark::kMillisecond);

void BM_ResampleNearest(benchmark::State& state) {
  TIEBitmap dest;
  dest.Allocate(kDW, kDH, ie24RGB);
  for (auto _ : state) {
    IEResampleNearest(Photo(), dest);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
}
BENCHMARK(BM_ResampleNearest)->Unit(benchmark::kMillisecond);

void BM_QtScaledFast(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(PhotoImage().scaled(kDW, kDH, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
BENCHMARK(BM_QtScaledFast)->Unit(benchmark::kMillisecond);

void BM_QuarterTurn(benchmark::State& state) {
  TIEBitmap dest;
  for (auto _ : state) {
    IERotate90Left(Photo(), dest);
    benchmark::DoNotOptimize(dest.GetScanline(0));
  }
}
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond);

void BM_QtQuarterTurn(benchmark::State& state) {
  QTransform t;
  // Qt's y axis points down, so a negative angle turns counterclockwise, matching the left turn
  // above.
  t.rotate(-90);
  for (auto _ : state) benchmark::DoNotOptimize(PhotoImage().transformed(t));
}
BENCHMARK(BM_QtQuarterTurn)->Unit(benchmark::kMillisecond);

void BM_IntensityKernel(benchmark::State& state) {
  TIEBitmap b;
  b.Assign(Photo());
  int sign = 1;
  for (auto _ : state) {
    IEIntensityRGBKernel(b, 10 * sign, -5 * sign, 3 * sign, 0, 0, kW, kH, nullptr, nullptr);
    // The offsets pile up in b from one iteration to the next. Alternating the sign takes them
    // back; a steady +10 would drive a channel to its limit within 26 iterations.
    sign = -sign;
  }
}
BENCHMARK(BM_IntensityKernel)->Unit(benchmark::kMillisecond);

void BM_GrayKernel(benchmark::State& state) {
  TIEBitmap b;
  b.Assign(Photo());
  for (auto _ : state) IEConvertToGrayKernel(b, 0, 0, kW, kH, nullptr, nullptr);
}
BENCHMARK(BM_GrayKernel)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(kW) * kH * 3, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

void BM_ReduceColors(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  TIEBitmap b;
  for (auto _ : state) {
    // The reduction overwrites b, so every iteration needs the full-colour picture again; the copy
    // is kept out of the time.
    state.PauseTiming();
    b.Assign(Photo());
    state.ResumeTiming();
    IEReduceColors(b, colours, nullptr);
  }
}
BENCHMARK(BM_ReduceColors)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_QtIndexed8(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PhotoImage().convertToFormat(QImage::Format_Indexed8));
}
BENCHMARK(BM_QtIndexed8)->Unit(benchmark::kMillisecond);

// What a still capture costs: channel offsets with an undo snapshot (to a
// temporary file) through the component.
void BM_IntensityThroughComponentWithUndo(benchmark::State& state) {
  // Declared before proc, so the attached frame is destroyed after the component that points to
  // it.
  QImage frame(kW, kH, QImage::Format_BGR888);
  for (int y = 0; y < kH; ++y) FillPhoto(frame.scanLine(y), y);
  TDorozUvProc proc;
  proc.SetAttachedBitmap(&frame);
  int sign = 1;
  for (auto _ : state) {
    proc.IntensityRGBall(10 * sign, 0, -4 * sign);
    sign = -sign;
  }
}
BENCHMARK(BM_IntensityThroughComponentWithUndo)->Unit(benchmark::kMillisecond);

}  // namespace
