#pragma once
// main() of the report benchmark programs. The offscreen application lives
// in main while the benchmarks run, and FreeFixtures frees what they made on
// first use before it goes: a static application would be destroyed in the
// exit handlers after the parts of Qt it needs, ending the program with a
// crash instead of status 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

#include "report/model/rm_views.h"

namespace endo::bench {

inline int RunReportBenchmarks(int argc, char** argv, const std::function<void()>& FreeFixtures = nullptr) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RMRegisterStandardViews();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (FreeFixtures) FreeFixtures();
  return 0;
}

}  // namespace endo::bench
