// Report designer, find and replace: a search over a page of 2,000 memos
// from Search to the end of the scan (with the largest gap between the
// ticks of a 10 ms timer of the window as a counter) beside running the
// match over the same texts in one loop; replace all over them beside the
// same replacements made directly, and beside those plus one redraw of the
// page. A scan that fits in its first slice ends before the window paints
// again; the paint that follows is measured on its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "bench/report/designer_bench_app.h"
#include "bench/short_run.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/designer/rm_find_replace_form.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

const int kMemos = endo::bench::FullOrShort(2000, 200);
// The memos lie in rows across the page, 25 to a row.
constexpr int kPerRow = 25;
constexpr int kTimerMs = 10;

void EnsureApplication() {
  EnsureDesignerBenchApplication("bench_report_designer_find");
  static const bool registered = [] {
    RMRegisterDesigner();
    return true;
  }();
  (void)registered;
}

QString MemoText(int i) {
  return i % 3 ? QStringLiteral("胃镜检查所见 %1: 黏膜光滑").arg(i) : QStringLiteral("Abnormal finding %1").arg(i);
}

// A report of one page of memos and a designer window on it.
struct Setup {
  std::unique_ptr<TRMReport> report = std::make_unique<TRMReport>();
  std::unique_ptr<TRMDesignerForm> form;
  TRMFindReplaceForm* find = nullptr;
  Setup() {
    EnsureApplication();
    RMActiveReport = report.get();
    TRMPage* page = report->Pages()->Add();
    page->CreateUniqueName();
    for (int i = 0; i < kMemos; ++i) {
      auto m = std::make_unique<TRMMemoView>();
      m->Name = QStringLiteral("Memo%1").arg(i + 1);
      m->ObjectID = i + 1;
      m->SetBounds(20 + (i % kPerRow) * 30, 20 + (i / kPerRow) * 13, 28, 12);
      m->Memo = QStringList{MemoText(i)};
      page->AddObject(std::move(m));
    }
    form = std::make_unique<TRMDesignerForm>(true);
    RMActiveDesigner = form.get();
    form->show();
    QApplication::processEvents();
    form->padEditReplaceClick();
    find = form->FindReplaceForm;
  }
  ~Setup() {
    form.reset();
    RMActiveDesigner = nullptr;
    RMActiveReport = nullptr;
    RMCurrentPage = nullptr;
  }
  void RunScan(QPushButton* button, qint64& longestGap) {
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(kTimerMs);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    tick.start();
    button->click();
    while (find->Searching()) QApplication::processEvents();
    longestGap = std::max(longestGap, sinceTick.elapsed());
  }
};

void BM_FindSearchToDone(benchmark::State& state) {
  Setup s;
  s.find->cmbSearch->setEditText(QStringLiteral("abnormal"));
  qint64 gap = 0;
  for (auto _ : state) s.RunScan(s.find->btnSearch, gap);
  state.counters["longest_timer_gap_ms"] = double(gap);
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_FindSearchToDone)->Unit(benchmark::kMillisecond);

void BM_MatchLoop(benchmark::State& state) {
  Setup s;
  const QString search = QStringLiteral("abnormal");
  TRMPage* page = s.form->CurrentPage();
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < page->ObjectCount(); ++i)
      hits += TRMFindReplaceForm::LinesText(page->Object(i)).contains(search, Qt::CaseInsensitive);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_MatchLoop)->Unit(benchmark::kMillisecond);

// Where the search's time goes beside the scan: one repaint of the window
// with the 667 lines a search lists, as each search brings.
void BM_FindWindowRepaint(benchmark::State& state) {
  Setup s;
  s.find->cmbSearch->setEditText(QStringLiteral("abnormal"));
  qint64 gap = 0;
  s.RunScan(s.find->btnSearch, gap);
  QApplication::processEvents();
  for (auto _ : state) s.find->repaint();
}
BENCHMARK(BM_FindWindowRepaint)->Unit(benchmark::kMillisecond);

// Replace all back and forth, so every run replaces the same number of
// texts; with Paint, together with the paint that follows it (the page drawn
// again where the window shows it, and the find window).
void ReplaceAllRuns(benchmark::State& state, bool Paint) {
  Setup s;
  endo::ScopedMessageHandler yes(IDYES);
  qint64 gap = 0;
  bool forward = true;
  for (auto _ : state) {
    s.find->cmbSearch->setEditText(forward ? QStringLiteral("abnormal") : QStringLiteral("irregular"));
    s.find->cmbReplace->setEditText(forward ? QStringLiteral("irregular") : QStringLiteral("abnormal"));
    forward = !forward;
    s.RunScan(s.find->btnReplaceAll, gap);
    if (Paint) QApplication::processEvents();
  }
  state.counters["longest_timer_gap_ms"] = double(gap);
  state.SetItemsProcessed(state.iterations() * kMemos);
}

void BM_FindReplaceAll(benchmark::State& state) { ReplaceAllRuns(state, false); }
BENCHMARK(BM_FindReplaceAll)->Unit(benchmark::kMillisecond);

void BM_FindReplaceAllAndPaint(benchmark::State& state) { ReplaceAllRuns(state, true); }
BENCHMARK(BM_FindReplaceAllAndPaint)->Unit(benchmark::kMillisecond);

// The replacements replace all makes, made straight on the memos; the words
// swap back and forth between runs.
void ReplaceDirectly(TRMPage& page, bool& forward) {
  const QString from = forward ? QStringLiteral("abnormal") : QStringLiteral("irregular");
  const QString to = forward ? QStringLiteral("irregular") : QStringLiteral("abnormal");
  forward = !forward;
  for (int i = 0; i < page.ObjectCount(); ++i) {
    TRMView* v = page.Object(i);
    if (!TRMFindReplaceForm::LinesText(v).contains(from, Qt::CaseInsensitive)) continue;
    for (QString& line : v->Memo) line.replace(from, to, Qt::CaseInsensitive);
  }
}

void BM_ReplaceDirect(benchmark::State& state) {
  Setup s;
  TRMPage* page = s.form->CurrentPage();
  bool forward = true;
  for (auto _ : state) {
    ReplaceDirectly(*page, forward);
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_ReplaceDirect)->Unit(benchmark::kMillisecond);

// Where replace all's time goes: the same replacements and one redraw of the
// page, as the window asks for when the scan ends.
void BM_ReplaceDirectAndRedrawOnce(benchmark::State& state) {
  Setup s;
  TRMPage* page = s.form->CurrentPage();
  bool forward = true;
  for (auto _ : state) {
    ReplaceDirectly(*page, forward);
    s.form->RedrawPage();
    benchmark::DoNotOptimize(s.form->Surface->BackingImage().constBits());
  }
  state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_ReplaceDirectAndRedrawOnce)->Unit(benchmark::kMillisecond);

}  // namespace
