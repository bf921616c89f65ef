/*
 * Sets up the folders, database rows and test image for the benchmarks, and times a plain save and
 * insert as their yardstick. PrepareBenchProgram comes first, since it sets the program folder.
 */
#include "bench/app/app_bench_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "app/data/data_module.h"
#include "app/setup/program_folder_setup.h"
#include "platform/core/ini_file.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace endo::bench {

// Everything is created under dir, so the QTemporaryDir must outlive all use of the returned
// folder.
QString PrepareBenchProgram(const QTemporaryDir& dir) {
  const QString folder = dir.path() + QStringLiteral("/program/");
  QDir().mkpath(folder);
  endo::SetUserConfigFolder(dir.path() + QStringLiteral("/config"));
  endo::setup::PrepareProgramFolder(folder, endo::setup::DefaultResourcesFolder());
  endo::SetProgramFolder(folder);
  return folder;
}

void RunSqlite(const QString& db, const QString& sql) {
  QProcess p;
  p.start(QStringLiteral("sqlite3"), {db, sql});
  // Waits up to ten minutes; the result is also false when sqlite3 could not be started.
  if (!p.waitForFinished(600000) || p.exitCode() != 0)
    qFatal("sqlite3 failed: %s", p.readAllStandardError().constData());
}

QImage GradientFrame(int width, int height) {
  QImage frame(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
    // The divisors keep 1920 by 1080 within a byte: 1919 / 8 = 239, 1079 / 5 = 215 and 2998 / 12 =
    // 249.
    for (int x = 0; x < width; ++x) row[x] = qRgb(x / 8, y / 5, (x + y) / 12);
  }
  return frame;
}

void SaveJpegAndInsert(benchmark::State& state, const QImage& image, const QString& folder, bool bmpRoundTrip) {
  const QString jpeg = folder + QStringLiteral("/reference.jpg");
  const QString bmp = folder + QStringLiteral("/reference.bmp");
  TADOQuery insert;
  insert.SetConnection(DataModule3->ADOConnection1);
  insert.SQL()->SetText(QStringLiteral("insert into image1 (protokol, CENE_NO, DIS_NO) values ('reference', 0, 0)"));
  // Only the loop is timed. The files are overwritten, but image1 gains a row per iteration.
  for (auto _ : state) {
    QImage picture = image;
    if (bmpRoundTrip) {
      image.save(bmp, "BMP");
      picture = QImage(bmp, "BMP");
    }
    picture.save(jpeg, "JPG", 90);
    insert.ExecSQL();
  }
}

}  // namespace endo::bench
