// The start-up recovery pass over a program folder of 10,000 pictures (2,000
// examinations of five, each row with its file) with nothing to do: no
// pending picture, no removal set aside, no temporary. The goal is under
// 200 ms per pass.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/data/data_module.h"
#include "app/data/store_recovery.h"
#include "bench/app/app_bench_support.h"
#include "bench/offscreen_bench_main.h"
#include "bench/short_run.h"
#include "platform/db/ado.h"

namespace {

const int kExaminations = endo::bench::FullOrShort(2000, 100);
constexpr int kPicturesPerExamination = 5;

// The program folder, its database open through the data module.
struct ProgramFolder {
  QTemporaryDir dir;
  QString folder;
  ProgramFolder() {
    folder = endo::bench::PrepareBenchProgram(dir);
    endo::bench::RunSqlite(
        folder + QStringLiteral("data/data.mdb"),
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                       "INSERT INTO data (ID, xm, Jcrq) SELECT printf('20240105-%d', i), '张三', "
                       "'2024-01-05 09:30:00' FROM k;"
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %2) "
                       "INSERT INTO image1 (RESIM_NO, PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO) SELECT i, "
                       "printf('20240105-%d', (i + 4) / 5), '2024-01-05 09:31:00', "
                       "printf('20240105-%d-%d.jpg', (i + 4) / 5, i), 0, 0 FROM k;")
            .arg(kExaminations)
            .arg(kExaminations * kPicturesPerExamination));
    // The pass never reads a picture: a few bytes stand for each.
    for (int i = 1; i <= kExaminations * kPicturesPerExamination; ++i) {
      const int exam = (i + 4) / 5;
      const QString examFolder = folder + QStringLiteral("Picture/20240105-%1/").arg(exam);
      if (i % kPicturesPerExamination == 1) QDir().mkpath(examFolder);
      QFile file(examFolder + QStringLiteral("20240105-%1-%2.jpg").arg(exam).arg(i));
      file.open(QIODevice::WriteOnly);
      file.write("\xFF\xD8\xFF\xD9");
    }
    CreateDataModule();
  }
  ~ProgramFolder() { DestroyDataModule(); }
};

void BM_RecoveryPassWithNothingToDo(benchmark::State& state) {
  static ProgramFolder* program = endo::bench::FreedBeforeApplication(new ProgramFolder);
  (void)program;
  TADOConnection* connection = DataModule3->ADOConnection1;
  if (!connection->Connected()) {
    state.SkipWithError("the database did not open");
    return;
  }
  for (auto _ : state) {
    const endo::app::RecoveryReport report = endo::app::RecoverPictureStore(connection);
    if (!report.Empty()) state.SkipWithError("the pass found something to do");
  }
  state.counters["pictures"] = kExaminations * kPicturesPerExamination;
}
BENCHMARK(BM_RecoveryPassWithNothingToDo)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(endo::bench::FullOrShort(20, 2))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
