// Grid exchange over 100,000 examinations of 11 columns, compared in the
// same run: the CSV export of the whole grid to a file against the sqlite3
// shell writing the same columns as CSV (its process start included); text,
// "VCLDBIF" and RTF against CSV; importing the "VCLDBIF" file as new records
// against a parameterised insert loop in one transaction; copying 10,000
// records in the four clipboard formats; deleting every record of a grid
// against one SQL delete; the peak memory of pasting 50 MB of text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "bench/short_run.h"
#include "grid/core/db_grid.h"
#include "grid/exchange/grid_clipboard.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_import.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

const int kRecords = endo::bench::FullOrShort(100000, 2000);
const int kCopied = endo::bench::FullOrShort(10000, 200);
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

// Deleting all 100,000 records through the grid (the whole grid selected,
// the delete key) against one SQL delete of them through the database
// layer, in the same run: within 10 times.
void RefillTarget(Examinations& d) {
  d.target.Close();
  d.conn.Execute("delete from ex2");
  InsertLoop(d.conn, "ex2", kRecords);
  d.target.Open();
}

void BM_DeleteWholeGrid(benchmark::State& state) {
  Examinations& d = Data();
  endo::ScopedMessageHandler answers;  // "Yes" to the question before deleting
  for (auto _ : state) {
    state.PauseTiming();
    RefillTarget(d);
    state.ResumeTiming();
    DeleteSelection(&d.targetGrid, true);
  }
  TADOQuery left;
  left.SetConnection(&d.conn);
  left.SQL()->SetText("select count(*) from ex2");
  left.Open();
  if (!d.target.IsEmpty() || left.Fields()[0]->AsInteger() != 0) state.SkipWithError("records are left");
}
BENCHMARK(BM_DeleteWholeGrid)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Reference_OneSqlDelete(benchmark::State& state) {
  Examinations& d = Data();
  TADOQuery del;
  del.SetConnection(&d.conn);
  del.SQL()->SetText("delete from ex2 where id > 0");
  for (auto _ : state) {
    state.PauseTiming();
    RefillTarget(d);
    d.target.Close();
    state.ResumeTiming();
    del.ExecSQL();
  }
  d.target.Open();
}
BENCHMARK(BM_Reference_OneSqlDelete)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Resident and peak resident size of the process, in kB.
long StatusKb(const char* key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(QByteArray(key) + ':')) return line.mid(qstrlen(key) + 1).trimmed().split(' ').front().toLong();
  return 0;
}

// Pasting 50 MB of text (tab-separated, as a spreadsheet copies it) into
// an empty grid as new records. peak_over_paste is the peak resident size
// while the paste ran, above what the process held with the text already
// on the clipboard, divided by the text's size: under 5.
void BM_Paste50MBOfText(benchmark::State& state) {
  Examinations& d = Data();
  QByteArray text;
  {
    TDBGridEhExportAsText e;
    e.Grid = &d.grid;
    e.SaveToFile(d.Path("paste.txt"), true);
    QFile f(d.Path("paste.txt"));
    f.open(QIODevice::ReadOnly);
    const QByteArray one = endo::codepage::FromGb(f.readAll()).toUtf8();
    const qsizetype body = one.indexOf('\n') + 1;  // without the title line
    const qsizetype wanted = endo::bench::FullOrShort(50 * 1024 * 1024, 256 * 1024);
    while (text.size() < wanted) text += one.mid(body) + "\r\n";
  }
  auto* mime = new QMimeData;
  mime->setData("text/plain", text);
  const double size = double(text.size());
  text.clear();
  QApplication::clipboard()->setMimeData(mime);
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.EmptyTarget();
    d.targetGrid.Selection().ClearSelection();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    state.ResumeTiming();
    PasteFromClipboard(&d.targetGrid, false);
    state.PauseTiming();
    ratio = std::max(ratio, double(StatusKb("VmHWM") - before) * 1024.0 / size);
    state.ResumeTiming();
  }
  state.counters["paste_mb"] = size / 1048576.0;
  state.counters["records"] = d.target.RecordCount();
  state.counters["peak_over_paste"] = ratio;
  d.EmptyTarget();
}
BENCHMARK(BM_Paste50MBOfText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
