#pragma once
// main() of the benchmark programs that need a QApplication. The offscreen
// application lives in main while the benchmarks run, and the fixtures the
// benchmarks made on first use are freed before it goes: a static
// application (or a fixture holding widgets, timers or a database) would be
// destroyed in the exit handlers after the parts of Qt it needs, ending the
// program with a crash instead of status 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>
#include <vector>

namespace endo::bench {

// How the fixtures made so far are freed, in the order they were made.
inline std::vector<std::function<void()>>& FixtureFreers() {
  static std::vector<std::function<void()>> freers;
  return freers;
}

// Takes a fixture made on first use; RunOffscreenBenchmarks deletes it
// (last made, first freed) while the application still lives.
template <class Fixture>
Fixture* FreedBeforeApplication(Fixture* fixture) {
  FixtureFreers().push_back([fixture] { delete fixture; });
  return fixture;
}

// `Prepare` runs once the application exists, `FreeFixtures` after the
// benchmarks and the registered fixtures.
inline int RunOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& Prepare = nullptr,
                                  const std::function<void()>& FreeFixtures = nullptr) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (Prepare) Prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& freers = FixtureFreers();
  while (!freers.empty()) {
    auto free = std::move(freers.back());
    freers.pop_back();
    free();
  }
  if (FreeFixtures) FreeFixtures();
  return 0;
}

}  // namespace endo::bench
