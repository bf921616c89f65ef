#pragma once
// What the application's benchmark programs share: a program folder with the
// shipped resources and a fresh database, an offscreen application, the
// 1080p test frame and the reference they measure a capture against. A
// program whose fixture is made on first use has the application in its
// main (bench/offscreen_bench_main.h).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QString>

class QTemporaryDir;

namespace endo::bench {

// Makes `dir`/program/ the program folder (resources copied, database made)
// and `dir`/config the user's configuration folder. Returns the program
// folder, ending in '/'.
QString PrepareBenchProgram(const QTemporaryDir& dir);

// Runs statements on a database file with the sqlite3 shell (bulk rows for
// a fixture); a failure ends the program with the shell's error.
void RunSqlite(const QString& db, const QString& sql);

// A smooth colour gradient of the given size, the same for every run.
QImage GradientFrame(int width, int height);

// The reference of a capture: `image` saved by Qt as JPEG quality 90 into
// `folder` plus one INSERT into image1, per iteration; with bmpRoundTrip
// the picture is first written and read back as BMP (a card's path).
void SaveJpegAndInsert(benchmark::State& state, const QImage& image, const QString& folder, bool bmpRoundTrip);

// main() of a program whose fixture needs the application: the offscreen
// application, then the fixture (reachable through `shared` while the
// benchmarks run), then the benchmarks.
template <class Fixture>
int RunWithFixture(int argc, char** argv, Fixture*& shared) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Fixture fixture;
  shared = &fixture;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared = nullptr;
  return 0;
}

}  // namespace endo::bench
