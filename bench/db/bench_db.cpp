// Examination table throughput: inserting through data sets and through
// parameterised commands, opening and searching 100,000 examinations.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <ctime>
#include <memory>

#include "app/setup/program_folder_setup.h"
#include "bench/short_run.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

namespace {

// Rows a benchmark inserts, and rows of the big database's two tables.
const int kInserted = endo::bench::FullOrShort(10000, 100);
const int kRecords = endo::bench::FullOrShort(100000, 1000);

// The fills pick from these with n % 8 and n % 5, so the literals there must change with the
// number of entries here.
const char* kNames[] = {"张三", "李四", "王五", "赵六", "Wang", "Li", "陈小明", "刘芳"};
const char* kDepts[] = {"内科", "外科", "眼科", "儿科", "消化科"};

// A new database file in a temporary folder of its own. `dir` stands before `conn`, so the
// connection is destroyed first and the folder is removed only after it.
struct Database {
  QTemporaryDir dir;
  TADOConnection conn;
  Database() {
    QDir(dir.path()).mkpath("data");
    endo::db::CreateDatabaseFile(dir.filePath("data/data.mdb"));
    conn.SetBaseFolder(dir.path());
    // The data source is relative: with the base folder above it names the data/data.mdb just
    // created.
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb");
    conn.Open();
    endo::setup::CreateExaminationTables(conn);
  }
};

// Inserts `count` rows through one query whose parameters are set anew for each row. Every value
// follows from n = offset + i alone, so the searches below can count on what they find. n = 517
// gives 2021-06-01, ID 20210601-518, "Li", 女 and 眼科.
void FillByExecSql(TADOConnection& conn, int count, int offset) {
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText(
      "insert into data (ID, xm, xb, nl, Jcrq, Kb, Jcxm, Lczd, Jcys, Sjys, Ysk, Sjk, Brzs, Jcjg) values "
      "(:id, :xm, :xb, :nl, :jcrq, :kb, :jcxm, :lczd, :jcys, :sjys, :ysk, :sjk, :brzs, :jcjg)");
  TParameters* p = q.Parameters();
  // One transaction around all rows; otherwise SQLite would commit after each insert, and the
  // commits would outweigh the inserts.
  conn.BeginTrans();
  for (int i = 0; i < count; ++i) {
    const int n = offset + i;
    // The dates repeat after 1500 days and run from 2020-01-01 to 2024-02-08. Of 100,000 rows the
    // first 1000 days get 67 each, the other 500 days 66.
    const QDate d = QDate(2020, 1, 1).addDays(n % 1500);
    // The running number n + 1 keeps the IDs apart when the dates come round again.
    p->ParamByName("id")->SetValue(d.toString("yyyyMMdd") + "-" + QString::number(n + 1));
    p->ParamByName("xm")->SetValue(QString::fromUtf8(kNames[n % 8]));
    p->ParamByName("xb")->SetValue(QString::fromUtf8(n % 2 ? "女" : "男"));
    p->ParamByName("nl")->SetValue(QString::number(20 + n % 60));
    p->ParamByName("jcrq")->SetValue(d);
    p->ParamByName("kb")->SetValue(QString::fromUtf8(kDepts[n % 5]));
    p->ParamByName("jcxm")->SetValue(QString::fromUtf8("胃镜，肠镜"));
    p->ParamByName("lczd")->SetValue(QString::fromUtf8("慢性胃炎"));
    p->ParamByName("jcys")->SetValue(QString::fromUtf8("医生") + QString::number(n % 7));
    p->ParamByName("sjys")->SetValue(QString::fromUtf8("医生") + QString::number(n % 11));
    p->ParamByName("ysk")->SetValue(120.5);
    p->ParamByName("sjk")->SetValue(100.25);
    p->ParamByName("brzs")->SetValue(QString::fromUtf8("上腹部不适三月"));
    p->ParamByName("jcjg")->SetValue(QString::fromUtf8("胃窦黏膜充血水肿，散在糜烂。"));
    q.ExecSQL();
  }
  conn.CommitTrans();
}

// Argument 0 posts each row without an outer transaction, argument 1 puts all rows into one.
// Making the database and opening the table are not timed; the closing commit is, as it belongs to
// the cost of the inserts.
void BM_InsertPostThroughTable(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Database db;
    TADOTable t;
    t.SetConnection(&db.conn);
    t.SetTableName("data");
    t.Open();
    const bool inTransaction = state.range(0) != 0;
    state.ResumeTiming();
    if (inTransaction) db.conn.BeginTrans();
    for (int i = 0; i < kInserted; ++i) {
      t.Append();
      t.FieldByName("ID")->SetAsString("20240105-" + QString::number(i + 1));
      t.FieldByName("xm")->SetAsString(QString::fromUtf8(kNames[i % 8]));
      t.FieldByName("xb")->SetAsString(QString::fromUtf8("男"));
      t.FieldByName("Jcrq")->SetAsString("2024-01-05");
      t.FieldByName("Kb")->SetAsString(QString::fromUtf8(kDepts[i % 5]));
      t.FieldByName("Ysk")->SetAsString("120.50");
      t.FieldByName("Jcjg")->SetAsString(QString::fromUtf8("胃窦黏膜充血水肿。"));
      t.Post();
      // Nothing above sets Index; reading it back after the post is part of the timed work for
      // each row.
      benchmark::DoNotOptimize(t.FieldByName("Index")->AsInteger());
    }
    if (inTransaction) db.conn.CommitTrans();
  }
  state.SetItemsProcessed(state.iterations() * kInserted);
}
// A single iteration for each argument, as one already inserts kInserted rows into a database made
// for it.
BENCHMARK(BM_InsertPostThroughTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The command counterpart of the table benchmark with argument 1. Each iteration starts on an
// empty database, since a second fill with the same offset would repeat the IDs; the transaction
// lies inside FillByExecSql.
void BM_InsertExecSqlInTransaction(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Database db;
    state.ResumeTiming();
    FillByExecSql(db.conn, kInserted, 0);
  }
  state.SetItemsProcessed(state.iterations() * kInserted);
}
BENCHMARK(BM_InsertExecSqlInTransaction)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(3, 1));

// Fills image1 with file names, not picture bytes, so its rows stay small. i = 5 gives PROTOKOL
// 20200106-2, 14:05:05 on that day, 6.jpg, CENE_NO 2 and DIS_NO 2.
void FillPictures(TADOConnection& conn, int count) {
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText(
      "insert into image1 (PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO, IS_KALITE_SINIFI, IS_CINSI, IS_ACIKLAMA) "
      "values (:p, :t, :d, :c, :n, 0, 1, :a)");
  TParameters* p = q.Parameters();
  conn.BeginTrans();
  for (int i = 0; i < count; ++i) {
    const QDate d = QDate(2020, 1, 1).addDays(i % 1500);
    p->ParamByName("p")->SetValue(d.toString("yyyyMMdd") + "-" + QString::number(i / 4 + 1));
    // The remainders keep the time valid: hours 9 to 16, minutes up to 59, seconds up to 58.
    p->ParamByName("t")->SetValue(QDateTime(d, QTime(9 + i % 8, i % 60, i % 59)));
    p->ParamByName("d")->SetValue(QString::number(i + 1) + ".jpg");
    p->ParamByName("c")->SetValue(i % 3);
    p->ParamByName("n")->SetValue(i % 4 + 1);
    p->ParamByName("a")->SetValue(QString::fromUtf8("胃窦"));
    q.ExecSQL();
  }
  conn.CommitTrans();
}

// Built at the first call and kept until the program ends. Callers fetch it before their timed
// loop, so the fill is not measured. Benchmarks sharing it must only read: a row added by one
// would change the counts and times of the next.
Database& Big() {
  static std::unique_ptr<Database> db = [] {
    auto d = std::make_unique<Database>();
    FillByExecSql(d->conn, kRecords, 0);
    FillPictures(d->conn, kRecords);
    return d;
  }();
  return *db;
}

// Seconds of processor time of this thread, page faults included. The
// machine running the benchmarks is shared, so wall time says more about the
// other programs than about the two readers compared here.
double ThreadSeconds() {
  timespec t{};
  // The clock counts the calling thread alone, so both readings of a span must be taken on the
  // same thread, and work handed to another thread would not show.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// SQLite's own step-and-read of a statement: every column of every row read
// in its storage class, texts as UTF-8.
double SqliteWalk(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  // Started after the file is open, because the layer's connection is open already too; preparing
  // the statement counts on both sides.
  const double start = ThreadSeconds();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  const int n = sqlite3_column_count(st);
  size_t sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < n; ++c) {
      // The type is asked before any value is read, as a conversion could change it. Nulls fall to
      // the default and add nothing.
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          sum += size_t(sqlite3_column_int64(st, c));
          break;
        case SQLITE_FLOAT:
          sum += size_t(sqlite3_column_double(st, c));
          break;
        case SQLITE_TEXT:
          // Adding the first byte makes the walk touch the text itself, not just its length. An
          // empty text still ends in a zero byte, so it adds 0.
          sum += size_t(sqlite3_column_bytes(st, c)) + *sqlite3_column_text(st, c);
          break;
        case SQLITE_BLOB:
          sum += size_t(sqlite3_column_bytes(st, c));
          break;
        default:
          break;
      }
    }
  }
  sqlite3_finalize(st);
  const double end = ThreadSeconds();
  benchmark::DoNotOptimize(sum);
  sqlite3_close(db);
  return end - start;
}

// How each field is read in the walk.
enum Read { kDisplayText, kValue, kOpenOnly };

// Returns the processor seconds for setting up the query, opening it and, except with kOpenOnly,
// visiting each field of each record. The query is destroyed after the second clock reading, so
// closing it is not counted.
double LayerWalk(TADOConnection& conn, const char* sql, Read read) {
  const double start = ThreadSeconds();
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText(QString::fromUtf8(sql));
  q.Open();
  size_t sum = 0;
  if (read != kOpenOnly) {
    // Fetched once after the open: the same field objects serve each record and give the values of
    // the one the query stands on.
    const std::vector<TField*>& fields = q.Fields();
    for (; !q.Eof(); q.Next())
      for (TField* f : fields) {
        if (read == kDisplayText)
          sum += size_t(f->DisplayText().size());
        else
          sum += f->Value().isNull() ? 0 : 1;
      }
  }
  const double end = ThreadSeconds();
  // Keeps the sum in use, so that the reads feeding it cannot be dropped as dead code.
  benchmark::DoNotOptimize(sum);
  return end - start;
}

// The layer beside SQLite on the same statement in the same run; the
// counter "ratio" is the layer's time over SQLite's.
void CompareWithSqlite(benchmark::State& state, const char* sql, Read read) {
  // The statement goes to both readers unchanged, so it must be plain SQL that SQLite takes by
  // itself. SqliteWalk knows nothing of `read`: with kOpenOnly the layer's open is still set
  // against a full walk by SQLite.
  Database& db = Big();
  double sqlite = 0, layer = 0;
  for (auto _ : state) {
    // The two take turns within an iteration, so a change in the machine's load meets both.
    sqlite += SqliteWalk(db.conn.DatabaseFileName(), sql);
    const double t = LayerWalk(db.conn, sql, read);
    layer += t;
    // Only the layer's processor time is reported as the benchmark's time, which is why the
    // callers are registered with UseManualTime.
    state.SetIterationTime(t);
  }
  state.counters["sqlite_ms"] = sqlite * 1000 / double(state.iterations());
  // Both totals cover the same iterations, so they divide directly: 2 means the layer took twice
  // SQLite's time.
  state.counters["ratio"] = layer / sqlite;
}

void BM_WalkExaminationsReadingDisplayText(benchmark::State& state) {
  CompareWithSqlite(state, "select * from data", kDisplayText);
}
BENCHMARK(BM_WalkExaminationsReadingDisplayText)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WalkExaminationsReadingValue(benchmark::State& state) {
  CompareWithSqlite(state, "select * from data", kValue);
}
BENCHMARK(BM_WalkExaminationsReadingValue)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WalkPicturesReadingDisplayText(benchmark::State& state) {
  CompareWithSqlite(state, "select * from image1", kDisplayText);
}
BENCHMARK(BM_WalkPicturesReadingDisplayText)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WalkPicturesReadingValue(benchmark::State& state) { CompareWithSqlite(state, "select * from image1", kValue); }
BENCHMARK(BM_WalkPicturesReadingValue)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenExaminationsOnly(benchmark::State& state) { CompareWithSqlite(state, "select * from data", kOpenOnly); }
BENCHMARK(BM_OpenExaminationsOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenPicturesOnly(benchmark::State& state) { CompareWithSqlite(state, "select * from image1", kOpenOnly); }
BENCHMARK(BM_OpenPicturesOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

// Times making the query, opening it and counting its records. An invalid `param`, the default,
// means a statement without parameters; otherwise the statement must call its parameter :name. The
// "rows" counter shows whether a search found what the fill put there.
void RunQuery(benchmark::State& state, const QString& sql, const QVariant& param = QVariant()) {
  Database& db = Big();
  int rows = 0;
  for (auto _ : state) {
    TADOQuery q;
    q.SetConnection(&db.conn);
    q.SQL()->SetText(sql);
    if (param.isValid()) q.Parameters()->ParamByName("name")->SetValue(param);
    q.Open();
    rows = q.RecordCount();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = rows;
}

void BM_OpenAllRecordsNewestFirst(benchmark::State& state) {
  RunQuery(state, "select * from data order by index DESC");
}
BENCHMARK(BM_OpenAllRecordsNewestFirst)->Unit(benchmark::kMillisecond);

void BM_SearchTodayByDateParameter(benchmark::State& state) {
  // The date is day 517 of the fill, held by n = 517, 2017 and so on up to 99517: 67 of 100,000
  // rows.
  RunQuery(state, "select * from data where Jcrq=:name order by Index DESC", "2021-06-01");
}
BENCHMARK(BM_SearchTodayByDateParameter)->Unit(benchmark::kMillisecond);

void BM_SearchByPartialName(benchmark::State& state) {
  // Only 陈小明 matches, which is one name in eight: 12,500 of 100,000 rows.
  RunQuery(state, QString::fromUtf8("SELECT * FROM data WHERE (xm like '%小明%') ORDER BY Index DESC"));
}
BENCHMARK(BM_SearchByPartialName)->Unit(benchmark::kMillisecond);

void BM_SearchSeveralConditions(benchmark::State& state) {
  RunQuery(state, QString::fromUtf8("SELECT * FROM data WHERE (xm like '%王%')AND(xb='男')AND(Jcrq=#2021-06-01#)AND"
                                    "(kb='内科')AND(jcxm like '%胃镜%') ORDER BY Index DESC"));
}
BENCHMARK(BM_SearchSeveralConditions)->Unit(benchmark::kMillisecond);

// The ID of the row with n = 517; it exists in a short run of 1000 rows as well.
void BM_SearchExactId(benchmark::State& state) { RunQuery(state, "SELECT * FROM data WHERE (ID='20210601-518')"); }
BENCHMARK(BM_SearchExactId)->Unit(benchmark::kMillisecond);

void BM_SearchDateRange(benchmark::State& state) {
  // The #...# dates are Access notation, which SQLite does not take by itself, so such statements
  // go through the layer only. 2021 covers days 366 to 730 of the fill, 365 days of 67 rows:
  // 24,455 of 100,000.
  RunQuery(state, "select * from data where jcrq>=#2021-01-01# and jcrq<=#2021-12-31#  order by index DESC");
}
BENCHMARK(BM_SearchDateRange)->Unit(benchmark::kMillisecond);

void BM_StatisticsByDepartment(benchmark::State& state) {
  // Gives five rows, one for each entry of kDepts. The range ends at day 1460 of the fill, so the
  // dates of 2024 stay out of the sums.
  RunQuery(state, QString::fromUtf8("select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data where "
                                    "jcrq>=#2020-01-01# and jcrq<=#2023-12-31#  group by kb "));
}
BENCHMARK(BM_StatisticsByDepartment)->Unit(benchmark::kMillisecond);

void BM_StatisticsByDate(benchmark::State& state) {
  // Many small groups instead of five large ones: 1500 dates in a full run, 1000 in a short one.
  RunQuery(state, QString::fromUtf8(
                      "select jcrq as 检查日期,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data  group by jcrq "));
}
BENCHMARK(BM_StatisticsByDate)->Unit(benchmark::kMillisecond);

}  // namespace
