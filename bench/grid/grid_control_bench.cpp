// The grid control over 100,000 examination records, each against its plain
// counterpart in the same run: painting a page of 40 rows and 10 columns
// at 1280x800 against a table view over a plain model of the same data set,
// moving one row down, footer totals against SQLite's own aggregates
// (through its C API on the same connection), a
// post with active sums on 100,000 and on 1,000 records, and an
// incremental search to the last record against a loop comparing the same
// prefixes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

// More than the small table's 1000 in either run.
const int kRecords = endo::bench::FullOrShort(100000, 2000);
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kRowHeight = 19;  // 40 rows of 19 pixels and their lines under the title

QApplication& App() { return endo::test::OffscreenApplication("bench_grid_control"); }

// A table of examinations in a fresh database.
struct Table {
  TADOQuery q;
  TDataSource src;
  Table(TADOConnection& conn, const QString& name, int records) {
    endo::test::CreateExaminations(conn, name, records);
    q.SetConnection(&conn);
    q.SQL()->SetText(QString("select * from %1 order by id").arg(name));
    q.Open();
    src.SetDataSet(&q);
  }
};

// The same data set as a plain model: display texts of the fields.
class PlainModel : public QAbstractTableModel {
 public:
  explicit PlainModel(TDataSet* ds) : ds_(ds) {}
  int rowCount(const QModelIndex& = {}) const override { return ds_->RecordCount(); }
  int columnCount(const QModelIndex& = {}) const override { return ds_->FieldCount(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    ds_->SetActiveRecordIndex(index.row());
    QString text = ds_->Fields()[size_t(index.column())]->DisplayText();
    ds_->SetActiveRecordIndex(-1);
    return text;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? QVariant(ds_->Fields()[size_t(section)]->FieldName()) : QVariant(section + 1);
  }

 private:
  TDataSet* ds_;
};

struct Fixture {
  QTemporaryDir dir;
  TADOConnection conn;
  std::unique_ptr<Table> big, small;
  std::unique_ptr<TDBGridEh> grid;
  std::unique_ptr<PlainModel> model;
  std::unique_ptr<QTableView> view;

  Fixture() {
    App();
    endo::test::OpenNewDatabase(conn, dir, "b.db");
    big = std::make_unique<Table>(conn, "exams", kRecords);
    small = std::make_unique<Table>(conn, "few", 1000);
    grid = std::make_unique<TDBGridEh>();
    grid->resize(kWidth, kHeight);
    grid->SetRowHeight(kRowHeight - 1);
    grid->SetDataSource(&big->src);
    grid->LockLayout();
    for (const char* f : {"patient", "sex", "age", "fee", "room", "seq", "weight", "dept", "done", "id"}) {
      TColumnEh* c = grid->Columns().Add();
      c->SetFieldName(f);
      c->SetWidth(120);
    }
    grid->Columns().Items(8)->SetCheckboxes(true);
    grid->UnlockLayout();
    grid->show();
    model = std::make_unique<PlainModel>(&big->q);
    view = std::make_unique<QTableView>();
    view->setModel(model.get());
    view->resize(kWidth, kHeight);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setDefaultSectionSize(120);
    view->show();
    QApplication::processEvents();
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_GridPaintPage(benchmark::State& state) {
  Fixture& d = Data();
  d.big->q.SetRecNo(kRecords / 2);
  QImage image(d.grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) d.grid->viewport()->render(&image);
  state.counters["rows"] = d.grid->DataRowCount();
}
BENCHMARK(BM_GridPaintPage)->Unit(benchmark::kMillisecond);

void BM_TableViewPaintPage(benchmark::State& state) {
  Fixture& d = Data();
  d.view->scrollTo(d.model->index(kRecords / 2, 0), QAbstractItemView::PositionAtCenter);
  QImage image(d.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) d.view->viewport()->render(&image);
  state.counters["rows"] = d.view->viewport()->height() / kRowHeight;
}
BENCHMARK(BM_TableViewPaintPage)->Unit(benchmark::kMillisecond);

// One record down at the bottom of the page: the window scrolls by a row
// and repaints what the move uncovered.
void BM_GridOneRowDown(benchmark::State& state) {
  Fixture& d = Data();
  TDataSet& q = d.big->q;
  q.SetRecNo(10);
  q.MoveBy(d.grid->DataRowCount());
  QApplication::processEvents();
  for (auto _ : state) {
    if (q.RecNo() >= kRecords - 1) q.SetRecNo(10);
    q.Next();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_GridOneRowDown)->Unit(benchmark::kMillisecond);

void BM_TableViewOneRowDown(benchmark::State& state) {
  Fixture& d = Data();
  int row = 10 + 40;
  d.view->setCurrentIndex(d.model->index(row, 0));
  QApplication::processEvents();
  for (auto _ : state) {
    if (++row >= kRecords - 1) row = 50;
    d.view->setCurrentIndex(d.model->index(row, 0));
    QApplication::processEvents();
  }
}
BENCHMARK(BM_TableViewOneRowDown)->Unit(benchmark::kMillisecond);

void BM_RecalcAll(benchmark::State& state) {
  Fixture& d = Data();
  TDBSumListProducer list;
  for (TGroupOperation op : {goSum, goAvg, goCount}) {
    TDBSum* s = list.SumCollection().Add();
    s->SetGroupOperation(op);
    if (op != goCount) s->SetFieldName("fee");
  }
  list.SetDataSet(&d.big->q);
  for (auto _ : state) list.RecalcAll();
  list.SetDataSet(nullptr);
}
BENCHMARK(BM_RecalcAll)->Unit(benchmark::kMillisecond);

// The same three totals by SQLite itself, called directly on the same
// connection: one statement stepped once per round.
void BM_SqliteAggregates(benchmark::State& state) {
  Fixture& d = Data();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(d.conn.Handle(), "select sum(fee), avg(fee), count(*) from exams", -1, &st, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(d.conn.Handle()));
    return;
  }
  for (auto _ : state) {
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no totals");
    benchmark::DoNotOptimize(sqlite3_column_double(st, 0));
    benchmark::DoNotOptimize(sqlite3_column_double(st, 1));
    benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}
BENCHMARK(BM_SqliteAggregates)->Unit(benchmark::kMillisecond);

// Editing and posting one record while sums over the table are active.
void BM_PostWithSums(benchmark::State& state) {
  Fixture& d = Data();
  Table& t = state.range(0) == kRecords ? *d.big : *d.small;
  TDBSumListProducer list;
  for (TGroupOperation op : {goSum, goAvg, goCount}) {
    TDBSum* s = list.SumCollection().Add();
    s->SetGroupOperation(op);
    if (op != goCount) s->SetFieldName("fee");
  }
  list.SetDataSet(&t.q);
  t.q.SetRecNo(500);
  int n = 0;
  for (auto _ : state) {
    t.q.Edit();
    t.q.FieldByName("fee")->SetAsFloat(++n % 100);
    t.q.Post();
  }
  list.SetDataSet(nullptr);
}
BENCHMARK(BM_PostWithSums)->Arg(1000)->Arg(kRecords)->Unit(benchmark::kMicrosecond);

void BM_IncSearchToLast(benchmark::State& state) {
  Fixture& d = Data();
  d.grid->SetSelectedIndex(0);
  const QString wanted = QString("name %1").arg(kRecords);
  for (auto _ : state) {
    d.big->q.First();
    d.grid->StopIncSearch();
    d.grid->IncSearch(wanted, -1, 0);
  }
  if (d.big->q.RecNo() != kRecords) state.SkipWithError("the search did not reach the last record");
  d.grid->StopIncSearch();
}
BENCHMARK(BM_IncSearchToLast)->Unit(benchmark::kMillisecond);

void BM_PrefixLoop(benchmark::State& state) {
  Fixture& d = Data();
  TDataSet& q = d.big->q;
  TField* f = q.FieldByName("patient");
  const QString wanted = QString("name %1").arg(kRecords).toUpper();
  const int n = int(wanted.size());
  for (auto _ : state) {
    q.DisableControls();
    for (q.First(); !q.Eof(); q.Next())
      if (f->DisplayText().left(n).toUpper() == wanted) break;
    q.EnableControls();
  }
}
BENCHMARK(BM_PrefixLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
