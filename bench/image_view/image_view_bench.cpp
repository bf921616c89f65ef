// Image view drawing: a 1920 × 1080 ie24RGB picture in a 1280 × 720 view,
// against QPainter::drawImage of the same picture measured in the same run.
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "image/view/dorozuv_view.h"

namespace {

// Times repaints of a real view widget, drawn synchronously into an image instead of through the
// event loop. MakeView returns a view that has already been painted once, so its first back buffer
// build falls outside the timed loops. From there Update() before Repaint() measures a rebuild
// plus the copy, and Repaint() alone measures the copy. The reference benchmarks draw the same
// pixels, made by Picture(), at the scale that fits the view.
constexpr int kImageW = 1920, kImageH = 1080;
constexpr int kViewW = 1280, kViewH = 720;

QApplication& App() {
  // QApplication keeps references to argc and argv, so they must live as long as it does; hence
  // the statics.
  static int argc = 1;
  static char name[] = "bench_image_view";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void FillPicture(TIEBitmap& b, int seed) {
  b.Allocate(kImageW, kImageH, ie24RGB);
  for (int y = 0; y < kImageH; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < kImageW; ++x) {
      // The casts keep the low eight bits, so the ramps repeat every 256 pixels: x = 300 with seed
      // 0 stores 44. Picture() must use the same formulas as seed 0 here.
      row[x * 3] = uint8_t(x + seed);
      row[x * 3 + 1] = uint8_t(y);
      row[x * 3 + 2] = uint8_t((x ^ y) + seed);
    }
  }
}

// The view painted onto a screen-sized raster, as a repaint puts it on screen.
void Repaint(TDorozUvView& v) {
  // Kept between calls, so that allocating the target is not part of each repaint.
  static QImage screen(kViewW, kViewH, QImage::Format_RGB32);
  v.render(&screen);
  benchmark::DoNotOptimize(screen.constBits());
}

std::unique_ptr<TDorozUvView> MakeView(TResampleFilter filter) {
  // A widget can only be constructed once the QApplication exists.
  App();
  auto v = std::make_unique<TDorozUvView>();
  v->SetBorderStyle(bsNone);
  v->resize(kViewW, kViewH);
  v->show();
  v->SetZoomFilter(filter);
  FillPicture(*v->IEBitmap(), 0);
  v->SetAutoFit(true);
  v->Update();
  // Builds the back buffer now; BM_View_CleanRepaint counts builds from here and relies on none
  // being pending.
  Repaint(*v);
  return v;
}

QImage Picture() {
  QImage img(kImageW, kImageH, QImage::Format_BGR888);
  for (int y = 0; y < kImageH; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < kImageW; ++x) {
      row[x * 3] = uint8_t(x);
      row[x * 3 + 1] = uint8_t(y);
      row[x * 3 + 2] = uint8_t(x ^ y);
    }
  }
  return img;
}

// Reference: the picture drawn into a screen-sized raster by QPainter.
void ReferenceDrawImage(benchmark::State& state, bool smooth) {
  App();
  QImage picture = Picture();
  QImage screen(kViewW, kViewH, QImage::Format_RGB32);
  // Both ratios are 2/3, so the target is 1280 × 720 and covers the whole screen image.
  double z = std::min(double(kViewW) / kImageW, double(kViewH) / kImageH);
  QRect target(0, 0, int(kImageW * z), int(kImageH * z));
  for (auto _ : state) {
    // The painter lives for one iteration: it must end before the next one can begin on the same
    // image.
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(target, picture);
    benchmark::DoNotOptimize(screen.constBits());
  }
}
void BM_Reference_DrawImage(benchmark::State& state) { ReferenceDrawImage(state, false); }
void BM_Reference_DrawImageSmooth(benchmark::State& state) { ReferenceDrawImage(state, true); }

// Full repaint: the back buffer rebuilt and copied.
void FullRepaint(benchmark::State& state, TResampleFilter filter) {
  auto v = MakeView(filter);
  for (auto _ : state) {
    v->Update();
    Repaint(*v);
  }
  // Reports the scale auto fit arrived at, which shows what size of drawing the time belongs to.
  state.counters["zoom"] = v->Zoom();
}
void BM_View_FullRepaint_rfNone(benchmark::State& state) { FullRepaint(state, rfNone); }
void BM_View_FullRepaint_rfFastLinear(benchmark::State& state) { FullRepaint(state, rfFastLinear); }

// Clean repaint: the back buffer is only copied.
void BM_View_CleanRepaint(benchmark::State& state) {
  auto v = MakeView(rfNone);
  int builds = v->BackBufferBuilds();
  for (auto _ : state) Repaint(*v);
  // A rebuild inside the loop would mean the time is not that of a plain copy, so the run reports
  // an error instead.
  if (v->BackBufferBuilds() != builds) state.SkipWithError("the back buffer was rebuilt");
}

// Live cycle: new pixels arrive (as from a capture), Update, repaint.
void BM_View_LiveCycle(benchmark::State& state) {
  auto v = MakeView(rfNone);
  TIEBitmap* b = v->IEBitmap();
  // Holds one row of 1920 × 3 = 5760 bytes, not a whole picture.
  std::vector<uint8_t> frame(size_t(kImageW) * 3);
  int seed = 0;
  for (auto _ : state) {
    ++seed;
    for (int y = 0; y < kImageH; ++y) {
      uint8_t* row = b->GetScanline(y);
      // Each row gets one value that moves on with seed, so every frame differs from the last:
      // with seed 1, row 0 is 1 and row 255 wraps to 0. Filling and copying the rows count towards
      // the time.
      std::fill(frame.begin(), frame.end(), uint8_t(seed + y));
      std::copy(frame.begin(), frame.end(), row);
    }
    v->Update();
    Repaint(*v);
  }
}

// 400 % with the pixel grid.
void BM_View_Zoom400PixelGrid(benchmark::State& state) {
  auto v = MakeView(rfNone);
  // Auto fit derives the zoom from the view size, so it is switched off before a fixed zoom is
  // set. At 400 % the view shows 320 × 180 picture pixels.
  v->SetAutoFit(false);
  v->PixelGrid = true;
  v->SetZoom(400);
  v->ScrollTo(2000, 1000);
  for (auto _ : state) {
    v->Update();
    Repaint(*v);
  }
}

// A polygon selection drawn filled (mask inverted into the back buffer).
void BM_View_PolygonSelectionFill(benchmark::State& state) {
  auto v = MakeView(rfNone);
  v->SelectionBase = iesbBitmap;
  const double kPi = 3.14159265358979;
  for (int k = 0; k < 200; ++k) {
    // The radius alternates between 300 and 500 every 1.8 degrees, making a star with 100 spikes
    // around the picture's centre. Point 0 is (1260, 540) and point 1 is (1459, 555); all stay
    // inside the picture, since y remains within 40 to 1040.
    double a = 2 * kPi * k / 200, r = (k % 2) ? 500 : 300;
    v->AddSelectionPoint(960 + int(r * std::cos(a)), 540 + int(r * std::sin(a)));
  }
  // Adds the fill to the options already set instead of replacing them.
  v->SetSelectionOptions(v->SelectionOptions() | IESO(iesoFilled));
  for (auto _ : state) {
    v->Update();
    Repaint(*v);
  }
}

}  // namespace

BENCHMARK(BM_Reference_DrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_DrawImageSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_FullRepaint_rfNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_FullRepaint_rfFastLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_CleanRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_LiveCycle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_Zoom400PixelGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_View_PolygonSelectionFill)->Unit(benchmark::kMillisecond);
