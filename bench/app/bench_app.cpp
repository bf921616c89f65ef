// Maintenance against the standard tools in the same run: backing up the
// open database against sqlite3's ".backup", compaction against its
// "VACUUM INTO", the picture-tree copy against "cp -r"; and the longest gap
// between the busy window's repaint chances during a backup.
//
// ENDO_BENCH_DB_MB sets the database size (default 1024, 4 in a short run),
// ENDO_BENCH_PICTURES the number of 300 KB pictures (default 2000, 20).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

#include "app/admin/maintenance.h"
#include "app/setup/program_folder_setup.h"
#include "bench/offscreen_bench_main.h"
#include "bench/short_run.h"
#include "platform/db/ado.h"

namespace {

// Times six maintenance operations, each as a fixed run of three iterations, on one shared set of
// test data. The first benchmark to call Shared() builds a temporary folder holding a filled
// database and a picture tree, and the later ones reuse it. Each benchmark writes to its own
// target inside that folder, so the source data stays the same for all. The program's own
// functions run in this process, while their counterparts run as child processes.
int EnvInt(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  // Unset, non-numeric, zero and negative values all give the fallback, so the sizes derived from
  // the result stay positive.
  return ok && value > 0 ? value : fallback;
}

struct Fixture {
  QTemporaryDir dir;
  QString db;
  QString pictures;

  Fixture() {
    db = dir.path() + QStringLiteral("/data.mdb");
    endo::setup::CreateDatabase(db, endo::setup::SchemaStatements(), endo::app::DatabasePassword());
    // Sixteen 64 KB rows make one megabyte: 1024 gives 16384 rows, and 4 gives 64.
    const int megabytes = EnvInt("ENDO_BENCH_DB_MB", endo::bench::FullOrShort(1024, 4));
    // 64 KB rows of random bytes, so that no page compresses away.
    const QString fill = QStringLiteral(
                             "CREATE TABLE bulk (id INTEGER PRIMARY KEY, payload BLOB);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO bulk (payload) SELECT randomblob(65536) FROM n;")
                             .arg(megabytes * 16);
    // execute() blocks until sqlite3 exits, so the fill has ended before the constructor goes on.
    QProcess::execute(QStringLiteral("sqlite3"), {db, fill});

    pictures = dir.path() + QStringLiteral("/Picture");
    const int count = EnvInt("ENDO_BENCH_PICTURES", endo::bench::FullOrShort(2000, 20));
    QByteArray picture(300 * 1024, '\0');
    for (int i = 0; i < count; ++i) {
      // Twenty pictures share a folder: picture 45 goes to 20240002/p45.jpg.
      const QString folder = pictures + QStringLiteral("/2024%1").arg(i / 20, 4, 10, QLatin1Char('0'));
      // Only the first picture of each group of twenty creates the folder; the next nineteen rely
      // on it.
      if (i % 20 == 0) QDir().mkpath(folder);
      // Fresh random bytes for each picture; 307200 bytes are exactly 76800 32-bit words.
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
      QFile f(folder + QStringLiteral("/p%1.jpg").arg(i));
      if (f.open(QIODevice::WriteOnly)) f.write(picture);
    }
  }
};

// Callers fetch the fixture before their timing loop, so building it is not counted.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_BackupOpenDatabase(benchmark::State& state) {
  Fixture& f = Shared();
  TADOConnection connection;
  connection.SetConnectionString(endo::app::JetConnectionString(f.db));
  connection.Open();
  const QString target = f.dir.path() + QStringLiteral("/ours.back");
  // Declared outside the loop, so it keeps the maximum over all iterations, while the timer starts
  // anew in each.
  qint64 longestGap = 0;
  for (auto _ : state) {
    QElapsedTimer gap;
    gap.start();
    endo::app::BackupOpenDatabase(connection, target, [&] {
      longestGap = std::max(longestGap, gap.nsecsElapsed());
      gap.restart();
    });
  }
  state.counters["longest_repaint_gap_ms"] = static_cast<double>(longestGap) / 1e6;
}
BENCHMARK(BM_BackupOpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sqlite3Backup(benchmark::State& state) {
  Fixture& f = Shared();
  const QString target = f.dir.path() + QStringLiteral("/cli.back");
  for (auto _ : state) {
    QFile::remove(target);
    // The arguments reach sqlite3 without a shell, so the single quotes are parsed by sqlite3
    // itself.
    QProcess::execute(QStringLiteral("sqlite3"), {f.db, QStringLiteral(".backup '%1'").arg(target)});
  }
}
// Wall-clock time is needed here, as the work happens in a child process whose CPU time is not
// this process's.
BENCHMARK(BM_Sqlite3Backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CompactJetDatabase(benchmark::State& state) {
  Fixture& f = Shared();
  const QString copy = f.dir.path() + QStringLiteral("/compact.mdb");
  for (auto _ : state) {
    state.PauseTiming();
    // QFile::copy does not overwrite, so the previous copy must go first. Compacting a fresh copy
    // also gives each iteration the same uncompacted input and spares the shared database.
    QFile::remove(copy);
    QFile::copy(f.db, copy);
    state.ResumeTiming();
    if (!endo::app::CompactJetDatabase(copy, endo::app::DatabasePassword())) state.SkipWithError("compaction failed");
  }
}
BENCHMARK(BM_CompactJetDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sqlite3VacuumInto(benchmark::State& state) {
  Fixture& f = Shared();
  const QString target = f.dir.path() + QStringLiteral("/vacuum.mdb");
  for (auto _ : state) {
    // VACUUM INTO refuses a target that already has content.
    QFile::remove(target);
    QProcess::execute(QStringLiteral("sqlite3"), {f.db, QStringLiteral("VACUUM INTO '%1'").arg(target)});
  }
}
BENCHMARK(BM_Sqlite3VacuumInto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopyFolderTree(benchmark::State& state) {
  Fixture& f = Shared();
  const QString target = f.dir.path() + QStringLiteral("/ours");
  for (auto _ : state) {
    state.PauseTiming();
    QDir(target).removeRecursively();
    state.ResumeTiming();
    endo::app::CopyFolderTree(f.pictures, target);
  }
}
BENCHMARK(BM_CopyFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpRecursive(benchmark::State& state) {
  Fixture& f = Shared();
  const QString target = f.dir.path() + QStringLiteral("/cp");
  for (auto _ : state) {
    state.PauseTiming();
    // With an existing target, cp -r would copy into it as cp/Picture instead of creating the tree
    // at the target itself.
    QDir(target).removeRecursively();
    state.ResumeTiming();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), f.pictures, target});
  }
}
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The live video window's benchmarks (cap_bench.cpp) need the application.
int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
