// Grid exchange over 100,000 examinations of 11 columns, compared in the
// same run: the CSV export of the whole grid to a file against the sqlite3
// shell writing the same columns as CSV (its process start included); text,
// "VCLDBIF" and RTF against CSV; importing the "VCLDBIF" file as new records
// against a parameterised insert loop in one transaction; copying 10,000
// records in the four clipboard formats.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "grid/core/db_grid.h"
#include "grid/exchange/grid_clipboard.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_import.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kCopied = 10000;
const char* kNames[] = {"张三", "李四", "王五", "赵六", "Wang", "Li", "陈小明", "刘芳"};
const char* kDepts[] = {"内科", "外科", "眼科", "儿科", "消化科"};
const char kColumns[] = "id, xm, xb, nl, jcrq, kb, jcxm, lczd, ysk, sjk, jcjg";
const char kCreate[] =
    "create table %1 (id integer primary key, xm text(20), xb text(2), nl integer, jcrq datetime, kb text(20), "
    "jcxm text(50), lczd text(50), ysk float, sjk currency, jcjg memo)";

QApplication& App() { return endo::test::OffscreenApplication("grid_exchange_bench"); }

// Writes count examinations into table through one prepared insert in one
// transaction, as the database layer's fastest path does.
void InsertLoop(TADOConnection& conn, const QString& table, int count) {
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("insert into " + table + " (" + kColumns +
                   ") values (:id, :xm, :xb, :nl, :jcrq, :kb, :jcxm, :lczd, :ysk, :sjk, :jcjg)");
  TParameters* p = q.Parameters();
  conn.BeginTrans();
  for (int n = 0; n < count; ++n) {
    p->ParamByName("id")->SetValue(n + 1);
    p->ParamByName("xm")->SetValue(QString::fromUtf8(kNames[n % 8]));
    p->ParamByName("xb")->SetValue(QString::fromUtf8(n % 2 ? "女" : "男"));
    p->ParamByName("nl")->SetValue(20 + n % 60);
    p->ParamByName("jcrq")->SetValue(QDateTime(QDate(2020, 1, 1).addDays(n % 1500), QTime(9, n % 60)));
    p->ParamByName("kb")->SetValue(QString::fromUtf8(kDepts[n % 5]));
    p->ParamByName("jcxm")->SetValue(QString::fromUtf8("胃镜，肠镜"));
    p->ParamByName("lczd")->SetValue(QString::fromUtf8("慢性胃炎"));
    p->ParamByName("ysk")->SetValue(120.5);
    p->ParamByName("sjk")->SetValue(100.25);
    p->ParamByName("jcjg")->SetValue(QString::fromUtf8("胃窦黏膜充血水肿，散在糜烂。"));
    q.ExecSQL();
  }
  conn.CommitTrans();
}

struct Examinations {
  struct AppFirst {
    AppFirst() { App(); }  // widgets below need the application
  } appFirst;
  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q, target;
  TDataSource src, targetSrc;
  TDBGridEh grid, targetGrid;

  Examinations() {
    endo::test::OpenNewDatabase(conn, dir, "bench.db");
    conn.Execute(QString(kCreate).arg("ex"));
    conn.Execute(QString(kCreate).arg("ex2"));
    InsertLoop(conn, "ex", kRecords);
    Bind(q, src, grid, "ex");
    Bind(target, targetSrc, targetGrid, "ex2");
  }
  void Bind(TADOQuery& query, TDataSource& source, TDBGridEh& g, const QString& table) {
    query.SetConnection(&conn);
    query.SQL()->SetText(QString("select %1 from %2 order by id").arg(kColumns, table));
    query.Open();
    source.SetDataSet(&query);
    g.SetDataSource(&source);
  }
  QString Path(const char* name) const { return dir.filePath(name); }
  void EmptyTarget() {
    target.Close();
    conn.Execute("delete from ex2");
    target.Open();
  }
};

Examinations& Data() {
  static Examinations* data = [] {
    auto* d = new Examinations;  // built once for all benchmarks, never torn down
    // Its folder holds a few hundred megabytes of output: gone at exit.
    static const QString folder = d->dir.path();
    std::atexit([] { QDir(folder).removeRecursively(); });
    return d;
  }();
  return *data;
}

void BM_SqliteShellCsv(benchmark::State& state) {
  Examinations& d = Data();
  for (auto _ : state) {
    QProcess p;
    p.setStandardOutputFile(d.Path("shell.csv"));
    p.start("sqlite3", {"-csv", d.Path("bench.db"), QString("select %1 from ex order by id").arg(kColumns)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_SqliteShellCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

template <class Exporter>
void BM_ExportWholeGrid(benchmark::State& state) {
  Examinations& d = Data();
  for (auto _ : state) {
    Exporter e;
    e.Grid = &d.grid;
    e.SaveToFile(d.Path("grid.out"), true);
  }
  state.counters["bytes"] = double(QFile(d.Path("grid.out")).size());
}
BENCHMARK(BM_ExportWholeGrid<TDBGridEhExportAsCSV>)->Name("BM_ExportCsv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportWholeGrid<TDBGridEhExportAsText>)
    ->Name("BM_ExportText")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ExportWholeGrid<TDBGridEhExportAsVCLDBIF>)
    ->Name("BM_ExportVclDbif")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ExportWholeGrid<TDBGridEhExportAsRTF>)->Name("BM_ExportRtf")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertLoopInTransaction(benchmark::State& state) {
  Examinations& d = Data();
  for (auto _ : state) {
    state.PauseTiming();
    d.EmptyTarget();
    d.target.Close();
    state.ResumeTiming();
    InsertLoop(d.conn, "ex2", kRecords);
  }
  d.target.Open();
}
BENCHMARK(BM_InsertLoopInTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportVclDbifAsNewRecords(benchmark::State& state) {
  Examinations& d = Data();
  {
    TDBGridEhExportAsVCLDBIF e;
    e.Grid = &d.grid;
    e.SaveToFile(d.Path("grid.dbif"), true);
  }
  for (auto _ : state) {
    state.PauseTiming();
    d.EmptyTarget();
    state.ResumeTiming();
    TDBGridEhImportAsVCLDBIF importer;
    importer.Grid = &d.targetGrid;
    importer.LoadFromFile(d.Path("grid.dbif"), true);
  }
  if (d.target.RecordCount() != kRecords) state.SkipWithError("not every record came in");
}
BENCHMARK(BM_ImportVclDbifAsNewRecords)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CopyRecordsFourFormats(benchmark::State& state) {
  Examinations& d = Data();
  d.q.First();
  d.grid.Selection().Rect().SelectCell(0, d.q.GetBookmark(), false);
  d.q.MoveBy(kCopied - 1);
  d.grid.Selection().Rect().SelectCell(10, d.q.GetBookmark(), true);
  d.q.First();
  for (auto _ : state) CopyToClipboard(&d.grid, false);
}
BENCHMARK(BM_CopyRecordsFourFormats)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
