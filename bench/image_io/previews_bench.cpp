// The save-parameter dialog's previews against the I/O component alone, in
// the same run: a JPEG quality change with "Lock Preview" on (encode, size
// shown, decode into the result view, repaint) beside saving and loading the
// same JPEG through a memory stream; a PNG "16M" page's size through the
// null stream beside saving the PNG into a memory stream. 1600 × 1200.
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QWindow>
#include <chrono>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_registry.h"
#include "image/view/dorozuv_view.h"
#include "image/view/io_previews.h"
#include "platform/base/stream.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_image_io_previews";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void FillPicture(TIEBitmap& bitmap) {
  bitmap.Allocate(kWidth, kHeight, ie24RGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = static_cast<uint8_t>((x * y) >> 6);
      row[x * 3 + 1] = static_cast<uint8_t>(y + ((x >> 4) & 1) * 60);
      row[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

// The dialog on the picture, shown and prepared, on the page of FileType.
std::unique_ptr<TfIOPreviews> OpenDialog(TDorozUvIO& io, int FileType, bool Lock) {
  App();
  IERegisterPreviewsDialog();
  io.Params().FileType = FileType;
  TIEPreviewsSetup setup;
  setup.DefaultLockPreview = Lock;
  setup.Params = &io.Params();
  setup.Simplified = false;
  setup.Source = io.IEBitmap();
  auto d = std::make_unique<TfIOPreviews>(io, setup);
  d->AcceptPageSet(2);
  d->show();
  // Painting starts once the offscreen window is exposed: before that a
  // repaint paints nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(d->windowHandle() && d->windowHandle()->isExposed()) && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents();
  d->Activate();
  return d;
}

// Counts the paint events a widget receives, so that a benchmark whose
// repaints painted nothing reports an error instead of a time.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int64_t paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void JPEGQualityChangeLocked(benchmark::State& state) {
  TDorozUvIO io;
  FillPicture(*io.IEBitmap());
  auto d = OpenDialog(io, ioJPEG, true);
  PaintCounter counter(d->ResultView());
  int quality = 70;
  for (auto _ : state) {
    quality = quality == 70 ? 71 : 70;
    d->trkJPEGQuality->setValue(quality);
    d->ResultView()->repaint();
  }
  if (counter.paints < state.iterations()) state.SkipWithError("the result view was not painted");
}

// The preview computation alone (no slider, no repaint), to see where the
// time of a quality change goes.
void JPEGPreviewOnly(benchmark::State& state) {
  TDorozUvIO io;
  FillPicture(*io.IEBitmap());
  auto d = OpenDialog(io, ioJPEG, false);
  for (auto _ : state) d->DoPreview();
}

void JPEGSaveAndLoadAlone(benchmark::State& state) {
  App();
  TDorozUvIO io;
  FillPicture(*io.IEBitmap());
  TDorozUvIO back;
  int quality = 70;
  for (auto _ : state) {
    quality = quality == 70 ? 71 : 70;
    io.Params().JPEGQuality = quality;
    TMemoryStream m;
    io.SaveStreamOfType(m, ioJPEG);
    m.SetPosition(0);
    back.LoadStreamOfType(m, ioJPEG);
    benchmark::DoNotOptimize(back.IEBitmap()->GetScanline(0));
  }
}

void PNGSizeThroughNullStream(benchmark::State& state) {
  TDorozUvIO io;
  FillPicture(*io.IEBitmap());
  auto d = OpenDialog(io, ioPNG, false);
  for (auto _ : state) d->DoPreview();
  state.counters["bytes"] = d->CompressedSizeValue(TfIOPreviews::pgPNG)->text().split(' ').front().toDouble();
}

void PNGSaveAlone(benchmark::State& state) {
  App();
  TDorozUvIO io;
  FillPicture(*io.IEBitmap());
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    io.SaveStreamOfType(m, ioPNG);
    bytes = m.Size();
  }
  state.counters["bytes"] = double(bytes);
}

}  // namespace

BENCHMARK(JPEGQualityChangeLocked)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGPreviewOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGSaveAndLoadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGSizeThroughNullStream)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGSaveAlone)->Unit(benchmark::kMillisecond);
