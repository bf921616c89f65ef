// Lookup cells against their plain counterparts in one run: completion of
// typed prefixes in a grid's lookup cell over 100,000 lookup records against
// the lookup data set's own partial, case-insensitive Locate of the same
// prefixes; and opening and painting a 7-row lookup drop-down over them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <memory>

#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

const int kLookupRecords = endo::bench::FullOrShort(100000, 2000);
constexpr int kLabelSize = 30;

QApplication& App() { return endo::test::OffscreenApplication("bench_lookup"); }

// One examination row whose kind is looked up among 100,000 kinds, and a
// grid showing the lookup column with its editor open.
struct Fixture : endo::test::KindLookupData {
  std::unique_ptr<TDBGridEh> grid;
  TDBGridInplaceEdit* editor = nullptr;

  Fixture()
      : KindLookupData("create table t (id integer primary key, n integer)", "insert into t values (1, 1)", "",
                       kLabelSize) {
    conn.BeginTrans();
    TADOQuery ins;
    ins.SetConnection(&conn);
    ins.SQL()->SetText("insert into kinds values (:code, :label)");
    for (int r = 1; r <= kLookupRecords; ++r) {
      ins.Parameters()->ParamByName("code")->SetValue(r);
      ins.Parameters()->ParamByName("label")->SetValue(QString("Kind %1").arg(r, 6, 10, QChar('0')));
      ins.ExecSQL();
    }
    conn.CommitTrans();
    Open(kLabelSize);
    grid = std::make_unique<TDBGridEh>();
    grid->SetDataSource(&src);
    grid->resize(400, 300);
    grid->show();
    endo::test::UseOneColumn(*grid, "kind");
    editor = endo::test::OpenEditor(*grid);
  }
};

Fixture& F() {
  static Fixture* f = (App(), new Fixture);
  return *f;
}

// Prefixes spread over the list (so each search walks a good part of it),
// the last character being the one typed.
const QStringList kPrefixes = {"kind 01", "KIND 025", "kind 0500", "Kind 07777", "kind 09999", "kind 1"};

void BM_LookupCellCompletion(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state)
    for (const QString& p : kPrefixes) {
      f.editor->setText(p.left(p.size() - 1));
      f.editor->setCursorPosition(int(p.size()) - 1);
      QString typed = p.right(1);
      f.editor->HandleTypedText(typed);
      benchmark::DoNotOptimize(f.grid->EditKeyValue());
    }
}
BENCHMARK(BM_LookupCellCompletion)->Unit(benchmark::kMillisecond);

void BM_DataSetLocatePartial(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state)
    for (const QString& p : kPrefixes)
      benchmark::DoNotOptimize(f.kinds.Locate("label", QVariant(p), loCaseInsensitive | loPartialKey));
}
BENCHMARK(BM_DataSetLocatePartial)->Unit(benchmark::kMillisecond);

// Opens the 7-row drop-down on a key deep in the list, paints it, closes it.
void BM_LookupDropDownOpenAndPaint(benchmark::State& state) {
  Fixture& f = F();
  f.q.Edit();
  f.q.FieldByName("n")->SetAsInteger(kLookupRecords - 10);
  f.q.Cancel();
  f.grid->SetEditKeyValue(kLookupRecords - 10);
  f.grid->Columns().Items(0)->SetDropDownRows(7);
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  double worstMs = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    f.editor->DropDown();
    QPainter p(&image);
    f.editor->DataList()->render(&p);
    p.end();
    worstMs = std::max(worstMs, t.nsecsElapsed() / 1e6);
    state.PauseTiming();
    f.editor->CloseUp(false);
    state.ResumeTiming();
  }
  state.counters["rows"] = f.editor->DataList()->RowCount();
  state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_LookupDropDownOpenAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
