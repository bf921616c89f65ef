#pragma once
// main() of the report benchmark programs: the offscreen application with
// the standard report views registered (see bench/offscreen_bench_main.h).
#include <functional>

#include "bench/offscreen_bench_main.h"
#include "report/model/rm_views.h"

namespace endo::bench {

inline int RunReportBenchmarks(int argc, char** argv, const std::function<void()>& FreeFixtures = nullptr) {
  return RunOffscreenBenchmarks(
      argc, argv, [] { RMRegisterStandardViews(); }, FreeFixtures);
}

}  // namespace endo::bench
