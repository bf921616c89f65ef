// The import ("导入数据") of a year's backup that a workstation wrote before
// examinations had identities (5,000 examinations, about 28,000 pictures,
// each row with its file) into a store of one year and into one of two
// years, both upgraded at their start (identities derived). The backup is
// another workstation's of the same year: its days, running numbers and
// patients' names meet the store's, so that most of its examinations come
// in under new IDs, and none is a copy of one here.
//
// Compare the two by the ratio of their times (goal 1.3): the import's work
// grows with what it brings, not with what the store holds.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "app/admin/maintenance.h"
#include "app/data/database_import.h"
#include "app/data/examination_identity.h"
#include "bench/app/app_bench_support.h"
#include "bench/offscreen_bench_main.h"
#include "bench/short_run.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace {

// Examinations of a year, and the days they fall on.
const int kYear = endo::bench::FullOrShort(5000, 60);
const int kDays = endo::bench::FullOrShort(250, 6);

// Statements that add the examinations of `year` to a database: per day
// kYear / kDays examinations "<yyyymmdd>-<n>" of a few names, each of 3 to 8
// pictures "<ID>-<RESIM_NO>.jpg" taken on that day, the rows numbered from
// `firstRow` on. Without identities, as a program before them wrote them.
// Another workstation (`other`) gives the n-th examination of a day
// another of the names and takes its pictures half an hour later.
QString YearOf(int year, int firstRow, int other = 0) {
  return QStringLiteral(
             "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %1 - 1) "
             "INSERT INTO data (ID, xm, xb, nl, Jcrq, Jcxm) SELECT "
             "strftime('%Y%m%d', date('%2-01-02', '+' || (i % %3) || ' days')) || '-' || (i / %3 + 1), "
             "'患者' || ((i + %5) % 17), CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, 30 + i % 5, "
             "date('%2-01-02', '+' || (i % %3) || ' days') || ' 09:00:00', CASE i % 3 WHEN 0 THEN '肠镜' ELSE "
             "'胃镜' END FROM k;"
             "WITH RECURSIVE k(i, p) AS (SELECT 0, 0 UNION ALL SELECT CASE WHEN p + 1 < 3 + i % 6 THEN i ELSE i + 1 "
             "END, CASE WHEN p + 1 < 3 + i % 6 THEN p + 1 ELSE 0 END FROM k WHERE i < %1) "
             "INSERT INTO image1 (RESIM_NO, PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO) SELECT %4 + row_number() "
             "OVER (), strftime('%Y%m%d', date('%2-01-02', '+' || (i % %3) || ' days')) || '-' || (i / %3 + 1), "
             "datetime(date('%2-01-02', '+' || (i % %3) || ' days') || ' 09:00:00', '+' || (i / %3 * 60 + p) || "
             "' seconds', '+%6 minutes'), '', 0, 0 FROM k WHERE i < %1;"
             "UPDATE image1 SET PicData = PROTOKOL || '-' || RESIM_NO || '.jpg' WHERE PicData = '';")
      .arg(kYear)
      .arg(year)
      .arg(kDays)
      .arg(firstRow)
      .arg(other * 3)
      .arg(other * 30);
}

// The backup: a fresh database of the program without identities holding
// the year 2025 of another workstation, and its Picture folder.
struct Backup {
  QString file, pictures;
  int examinations = 0, rows = 0;
  explicit Backup(const QString& folder, const QString& freshDatabase) {
    file = folder + QStringLiteral("/b.back");
    pictures = folder + QStringLiteral("/Picture");
    QDir().mkpath(folder);
    QFile::copy(freshDatabase, file);
    endo::bench::RunSqlite(file, QStringLiteral("DROP TABLE PicRemoved; DROP TABLE ExamRemoved; ALTER TABLE data DROP "
                                                "COLUMN ExamUid; ALTER TABLE image1 DROP COLUMN ExamUid; ALTER TABLE "
                                                "image1 DROP COLUMN PicUid;") +
                                     YearOf(2025, 500000, 1));
    TADOConnection db;
    db.SetConnectionString(endo::app::JetConnectionString(file));
    db.Open();
    TADOQuery rows;
    rows.SetConnection(&db);
    rows.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData from image1"));
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next(), ++this->rows) {
      const QString id = rows.Fields().at(0)->AsString();
      QDir().mkpath(pictures + QLatin1Char('/') + id);
      QFile out(pictures + QLatin1Char('/') + id + QLatin1Char('/') + rows.Fields().at(1)->AsString());
      out.open(QIODevice::WriteOnly);
      // Bytes of its own, the size of a small still.
      QByteArray bytes = (id + rows.Fields().at(1)->AsString()).toUtf8();
      bytes.append(QByteArray(4000, char(this->rows)));
      out.write(bytes);
    }
    examinations = kYear;
  }
};

// A program folder whose store holds `years` years up to 2025 (rows only),
// started once with identities; its database is copied aside, and each
// import starts from that copy.
struct Store {
  QTemporaryDir dir;
  QString folder, database, saved;
  explicit Store(int years) {
    folder = endo::bench::PrepareBenchProgram(dir);
    database = folder + QStringLiteral("data/data.mdb");
    saved = dir.path() + QStringLiteral("/saved.mdb");
    QString sql;
    for (int y = 0; y < years; ++y) sql += YearOf(2025 - y, y * 100000);
    endo::bench::RunSqlite(database, sql);
    {
      TADOConnection db;
      db.SetConnectionString(endo::app::JetConnectionString(database));
      db.Open();
      endo::app::EnsureIdentities(db);
    }
    QFile::copy(database, saved);
  }
};

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<Store> stores[2];
  std::unique_ptr<Backup> backup;
  Fixture() {
    stores[0] = std::make_unique<Store>(1);
    stores[1] = std::make_unique<Store>(2);
    endo::SetProgramFolder(stores[0]->folder);
    QTemporaryDir fresh;
    const QString program = endo::bench::PrepareBenchProgram(fresh);
    backup =
        std::make_unique<Backup>(dir.path() + QStringLiteral("/backup"), program + QStringLiteral("data/data.mdb"));
  }
};

Fixture& Shared() {
  static Fixture* fixture = endo::bench::FreedBeforeApplication(new Fixture);
  return *fixture;
}

// The backup imported into the store of range(0) years.
void BM_ImportOldYear(benchmark::State& state) {
  Fixture& f = Shared();
  Store& store = *f.stores[state.range(0) - 1];
  endo::SetProgramFolder(store.folder);
  for (auto _ : state) {
    state.PauseTiming();
    QDir(store.folder + QStringLiteral("Picture")).removeRecursively();
    QDir().mkpath(store.folder + QStringLiteral("Picture"));
    QFile::remove(store.database);
    QFile::copy(store.saved, store.database);
    TADOConnection own;
    own.SetConnectionString(endo::app::JetConnectionString(store.database));
    own.Open();
    TADOConnection source;
    source.SetConnectionString(endo::app::JetConnectionString(f.backup->file));
    source.SetMode(cmRead);
    source.Open();
    state.ResumeTiming();
    const endo::app::ImportReport report = endo::app::ImportDatabase(own, source, f.backup->pictures);
    state.PauseTiming();
    if (report.LeftOut()) state.SkipWithError("the import left pictures out");
    TADOQuery count;
    count.SetConnection(&own);
    count.SQL()->SetText(QStringLiteral("select count(*) from data"));
    count.Open();
    if (count.Fields().front()->AsLargeInt() != qint64(state.range(0) + 1) * kYear)
      state.SkipWithError("the import did not bring every examination");
    state.ResumeTiming();
  }
  state.counters["examinations"] = f.backup->examinations;
  state.counters["pictures"] = f.backup->rows;
}
BENCHMARK(BM_ImportOldYear)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(3, 1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
