// Grid model costs against their plain counterparts, measured in one run:
// cell texts against the fields' own display texts, the selected-rows test
// against a plain binary search, selecting every record backwards, and a
// cached button face against drawing one pixmap.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Both possible values are even, so half the records is a whole number, 50,000 or 1,000, which
// SelectHalf counts on.
const int kRecords = endo::bench::FullOrShort(100000, 2000);

QApplication& App() { return endo::test::OffscreenApplication("bench_grid"); }

// 100,000 examinations of ten columns, open, with a grid of ten stored columns.
struct Fixture {
  // Members are destroyed in reverse order: the grid goes before the source, query and connection
  // it draws on, and the folder with the database file goes last. fields holds plain pointers and
  // owns nothing.
  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q;
  TDataSource src;
  std::unique_ptr<TDBGridEh> grid;
  std::vector<TField*> fields;

  Fixture() {
    // Qt needs the application object before the first widget, so this comes ahead of the grid.
    App();
    endo::test::OpenNewDatabase(conn, dir, "b.db");
    endo::test::CreateExaminations(conn, "t", kRecords);
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    q.Open();
    src.SetDataSet(&q);
    grid = std::make_unique<TDBGridEh>();
    grid->SetDataSource(&src);
    grid->LockLayout();
    for (const char* f : {"patient", "sex", "age", "fee", "room", "seq", "weight", "dept", "done", "id"})
      grid->Columns().Add()->SetFieldName(f);
    grid->UnlockLayout();
    // Taken in column order, so the field and cell benchmarks read the same texts in the same
    // sequence and differ only by what the column adds.
    for (int i = 0; i < grid->Columns().Count(); ++i) fields.push_back(grid->Columns().Items(i)->Field());
  }
};

// Built by whichever benchmark asks first, then shared: the query's position and the grid's
// selection carry over from one benchmark to the next.
Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_FieldDisplayText(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    qsizetype total = 0;
    for (int r = 0; r < kRecords; ++r) {
      d.q.SetActiveRecordIndex(r);
      for (TField* f : d.fields) total += f->DisplayText().size();
    }
    // Record indexes run from 0 to kRecords - 1; -1 is outside that range and leaves no record
    // picked between rounds.
    d.q.SetActiveRecordIndex(-1);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FieldDisplayText)->Unit(benchmark::kMillisecond);

void BM_CellDisplayText(benchmark::State& state) {
  Fixture& d = Data();
  TDBGridColumnsEh& cols = d.grid->Columns();
  for (auto _ : state) {
    qsizetype total = 0;
    for (int r = 0; r < kRecords; ++r) {
      d.q.SetActiveRecordIndex(r);
      for (int c = 0; c < cols.Count(); ++c) total += cols.Items(c)->CellDisplayText().size();
    }
    d.q.SetActiveRecordIndex(-1);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_CellDisplayText)->Unit(benchmark::kMillisecond);

// Every other record selected.
void SelectHalf(Fixture& d) {
  TBookmarkListEh& rows = d.grid->SelectedRows();
  // Only the count is compared. A second caller finds 50,000 of 100,000 and skips the work; after
  // BM_SelectAllBackwards the count is kRecords, so the selection is rebuilt.
  if (rows.Count() == kRecords / 2) return;
  rows.Clear();
  int r = 0;
  for (d.q.First(); !d.q.Eof(); d.q.Next(), ++r)
    if (r % 2 == 0) rows.SetCurrentRowSelected(true);
}

void BM_IsCurrentRowSelected(benchmark::State& state) {
  Fixture& d = Data();
  SelectHalf(d);
  for (auto _ : state) {
    int hits = 0;
    // The walk over the records is timed too, just as in BM_LowerBoundOfCurrentRow, so the two
    // figures differ by the lookup alone.
    for (d.q.First(); !d.q.Eof(); d.q.Next()) hits += d.grid->SelectedRows().IsCurrentRowSelected();
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_IsCurrentRowSelected)->Unit(benchmark::kMillisecond);

void BM_LowerBoundOfCurrentRow(benchmark::State& state) {
  Fixture& d = Data();
  SelectHalf(d);
  std::vector<TBookmark> sorted;
  // Nothing is sorted here: the binary search relies on the selection listing its bookmarks in
  // CompareBookmarks order.
  for (int i = 0; i < d.grid->SelectedRows().Count(); ++i) sorted.push_back(d.grid->SelectedRows().Items(i));
  auto less = [&](const TBookmark& a, const TBookmark& b) { return d.q.CompareBookmarks(a, b) < 0; };
  for (auto _ : state) {
    int hits = 0;
    for (d.q.First(); !d.q.Eof(); d.q.Next()) {
      TBookmark b = d.q.GetBookmark();
      auto it = std::lower_bound(sorted.begin(), sorted.end(), b, less);
      // lower_bound may stop at a later record: from index 1 it finds index 2, and the comparison
      // rejects it. The last index, 99,999, is unselected and yields end(), hence that test first.
      hits += it != sorted.end() && d.q.CompareBookmarks(*it, b) == 0;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_LowerBoundOfCurrentRow)->Unit(benchmark::kMillisecond);

void BM_SelectAllBackwards(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    state.PauseTiming();
    d.grid->SelectedRows().Clear();
    state.ResumeTiming();
    // Going from last to first, each new bookmark belongs before all those already selected.
    for (d.q.Last(); !d.q.Bof(); d.q.Prior()) d.grid->SelectedRows().SetCurrentRowSelected(true);
    benchmark::DoNotOptimize(d.grid->SelectedRows().Count());
  }
}
BENCHMARK(BM_SelectAllBackwards)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawPixmap(benchmark::State& state) {
  App();
  QImage target(64, 64, QImage::Format_RGB32);
  // A pixmap of the same face, drawn once outside the cache.
  QPixmap face(17, 18);
  {
    // The inner block ends this painter before the pixmap is used as a source below.
    QPainter f(&face);
    DrawEditButtonFace(f, bdsDropDownEh, QRect(0, 0, 17, 18), true, false, false, false, false);
  }
  QPainter p(&target);
  for (auto _ : state)
    for (int i = 0; i < 10000; ++i) p.drawPixmap(i % 40, 3, face);
}
BENCHMARK(BM_DrawPixmap)->Unit(benchmark::kMillisecond);

void BM_PaintCachedFace(benchmark::State& state) {
  App();
  QImage target(64, 64, QImage::Format_RGB32);
  QPainter p(&target);
  // Flushed once, outside the timed loop: later paints repeat the same size, style and state, and
  // only x changes.
  FlushButtonsBitmapCache();
  for (auto _ : state)
    for (int i = 0; i < 10000; ++i)
      PaintEditButton(p, QRect(i % 40, 3, 17, 18), clWindow, bdsDropDownEh, 0, false, false, true, cbUnchecked);
}
BENCHMARK(BM_PaintCachedFace)->Unit(benchmark::kMillisecond);

}  // namespace
