// The thumbnail view over a folder of 1,000 JPEG files of 1600 × 1200 (fewer
// with ENDO_BENCH_THUMB_FILES), in a 1280 × 800 view of 100 × 100 cells,
// storing thumbnails (ietThumb) or full pictures (ietNormal, the argument),
// ThreadPoolSize 5, scrolled one row every 16 ms from top to
// bottom, a row waiting while the cells in sight are not all in (so that
// every thumbnail comes in, as a user looking at each one waits for it),
// until all of them have been in; against decoding the same files at the
// same JPEG scale (fitted to the cell, or full) on 5 threads alone, in the
// same run (goal 1.3x). The view
// paints when it asks for it (a scroll, a thumbnail arriving), as in the
// program's event loop. The
// longest paint of the GUI thread is reported (max_paint_ms; goal 16 ms), with
// the processor time of the paint that worked longest (max_paint_cpu_ms: the
// rest of a long paint is waiting) and the paints over 16 ms; gui_cpu_ms is
// the GUI thread's own processor time in the run; max_frame_gap_ms the
// longest time between two 16 ms frames (what else held the GUI thread).
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"

namespace {

constexpr int kViewW = 1280, kViewH = 800;
constexpr int kCell = 100;
constexpr int kPool = 5;
constexpr int kStepMs = 16;  // one row per frame at 60 frames a second
// A run that has not finished by then is reported as an error.
constexpr auto kDeadline = std::chrono::minutes(5);

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_thumbnail_scroll";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

int FileCount() {
  const int n = qEnvironmentVariableIntValue("ENDO_BENCH_THUMB_FILES");
  return n > 0 ? n : endo::bench::FullOrShort(1000, 12);
}

// The folder of pictures, made once: a photo-like picture (smooth shading
// with grain) with a band moved along per file, saved by Qt as JPEG 85.
struct Folder {
  QTemporaryDir dir;
  std::vector<std::string> files;
  Folder() {
    App();
    QImage base(1600, 1200, QImage::Format_RGB32);
    std::mt19937 noise(7);
    for (int y = 0; y < base.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(base.scanLine(y));
      for (int x = 0; x < base.width(); ++x) {
        const int grain = int(noise() % 24);
        row[x] = qRgb((x / 8 + grain) & 255, (y / 5 + grain) & 255, ((x + y) / 12 + grain) & 255);
      }
    }
    for (int i = 0; i < FileCount(); ++i) {
      QImage picture = base;
      QPainter(&picture).fillRect(0, (i * 37) % 1100, 1600, 100, QColor::fromHsv((i * 13) % 360, 200, 220));
      files.push_back(dir.filePath(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0'))).toStdString());
      picture.save(QString::fromStdString(files.back()), "JPG", 85);
    }
  }
};

Folder& Pictures() {
  static Folder* folder = new Folder;
  return *folder;
}

// The view, timing each of its paints.
class TimedMView : public TDorozUvMView {
 public:
  int64_t maxPaintNs = 0;
  int64_t maxPaintCpuNs = 0;  // the GUI thread's own processor time in its longest-working paint
  int64_t paintsOver16Ms = 0;
  int64_t paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QElapsedTimer t;
    t.start();
    const int64_t cpu = ThreadCpuNs();
    TDorozUvMView::paintEvent(event);
    const int64_t wall = t.nsecsElapsed();
    maxPaintNs = std::max<int64_t>(maxPaintNs, wall);
    maxPaintCpuNs = std::max<int64_t>(maxPaintCpuNs, ThreadCpuNs() - cpu);
    if (wall > 16'000'000) ++paintsOver16Ms;
    ++paints;
  }

 public:
  static int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
};

void BM_ScrollFolder(benchmark::State& state) {
  Folder& folder = Pictures();
  const auto store = static_cast<TIEStoreType>(state.range(0));
  state.SetLabel(store == ietThumb ? "ietThumb" : "ietNormal");
  int64_t worstPaint = 0, worstPaintCpu = 0, over16 = 0, paints = 0, loaded = 0, guiCpu = 0, worstGap = 0;
  for (auto _ : state) {
    const int64_t guiCpuFrom = TimedMView::ThreadCpuNs();
    TimedMView view;
    view.resize(kViewW, kViewH);
    view.SetThumbWidth(kCell);
    view.SetThumbHeight(kCell);
    view.SetGridWidth(-1);
    view.SetStoreType(store);
    view.SetThreadPoolSize(kPool);
    view.IncPaintLock();
    for (int i = 0; i < int(folder.files.size()); ++i) {
      view.InsertEntry(i);
      view.SetEntryFileName(i, folder.files[size_t(i)]);
    }
    view.DecPaintLock();
    view.show();
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents();
    const int row = kCell + view.VertBorder();
    auto allInSight = [&] {
      for (int i = 0; i < view.EntryCount(); ++i)
        if (view.EntryVisibility(i) > 0 && !view.EntryCached(i)) return false;
      return true;
    };
    // The thumbnails that have been in at some frame.
    std::vector<bool> seen(size_t(view.EntryCount()), false);
    int64_t seenCount = 0;
    auto note = [&] {
      for (int i = 0; i < view.EntryCount(); ++i)
        if (!seen[size_t(i)] && view.EntryCached(i)) {
          seen[size_t(i)] = true;
          ++seenCount;
        }
    };
    // Scrolled one row a frame once the cells in sight are in; the view
    // paints what came into sight. The run ends when the bottom is reached
    // and every thumbnail has been in.
    QTimer frame;
    frame.setInterval(kStepMs);
    bool done = false;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    QObject::connect(&frame, &QTimer::timeout, [&] {
      worstGap = std::max<int64_t>(worstGap, sinceFrame.restart());
      const int bottom = view.AreaHeight() - view.height();
      note();
      const bool ready = allInSight();
      if (ready && view.ScrollY() < bottom) view.SetScrollY(view.ScrollY() + row);
      done = view.ScrollY() >= bottom && ready && seenCount == view.EntryCount();
    });
    frame.start();
    // Waits for events as the program's event loop does (the frame timer
    // wakes it at least every 16 ms).
    while (!done && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    frame.stop();
    if (!done) state.SkipWithError("the view did not reach the bottom with every thumbnail in");
    worstPaint = std::max(worstPaint, view.maxPaintNs);
    worstPaintCpu = std::max(worstPaintCpu, view.maxPaintCpuNs);
    over16 += view.paintsOver16Ms;
    paints += view.paints;
    loaded += seenCount;
    guiCpu += TimedMView::ThreadCpuNs() - guiCpuFrom;
  }
  state.counters["max_paint_ms"] = double(worstPaint) / 1e6;
  state.counters["max_paint_cpu_ms"] = double(worstPaintCpu) / 1e6;
  state.counters["paints_over_16ms"] = benchmark::Counter(double(over16), benchmark::Counter::kAvgIterations);
  state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
  state.counters["thumbnails_in"] = benchmark::Counter(double(loaded), benchmark::Counter::kAvgIterations);
  state.counters["max_frame_gap_ms"] = double(worstGap);
  state.counters["gui_cpu_ms"] = benchmark::Counter(double(guiCpu) / 1e6, benchmark::Counter::kAvgIterations);
}

// The reference: every file decoded at the scale the store type asks for
// (fitting 100 × 100, or full), on 5 threads each with its own I/O
// component, taking the next file in turn.
void BM_DecodeFolderOnFiveThreads(benchmark::State& state) {
  Folder& folder = Pictures();
  const bool thumbs = static_cast<TIEStoreType>(state.range(0)) == ietThumb;
  state.SetLabel(thumbs ? "ietThumb" : "ietNormal");
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kPool; ++t)
      threads.emplace_back([&] {
        TDorozUvIO io;
        for (size_t i = next++; i < folder.files.size(); i = next++) {
          io.Params().JPEGScale = thumbs ? 0 : 1;
          io.Params().Width = kCell;
          io.Params().Height = kCell;
          io.LoadFile(folder.files[i]);
          benchmark::DoNotOptimize(io.IEBitmap()->Width());
        }
      });
    for (std::thread& t : threads) t.join();
  }
}

// Each store type, timed once a run on the wall clock, with the processor
// time of the whole process.
void EachStoreTypeOnce(benchmark::internal::Benchmark* B) {
  B->Arg(ietThumb)
      ->Arg(ietNormal)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Iterations(1);
}

}  // namespace

BENCHMARK(BM_ScrollFolder)->Apply(EachStoreTypeOnce);
BENCHMARK(BM_DecodeFolderOnFiveThreads)->Apply(EachStoreTypeOnce);
