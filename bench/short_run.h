#pragma once
// The size a benchmark program runs at. The test run starts every program
// shortly (scripts/run_bench_program.py) with ENDO_BENCH_SHORT=1, to find a
// crash, an abort or another status than 0 at any point up to the program's
// end, and the program must end within that run's time: its inputs and
// iterations are then small. Without it (or with ENDO_BENCH_SHORT=0) the
// programs run at the sizes their figures are measured at.
//
// Read where a benchmark is registered (Args, Range, Iterations) or its
// fixture is made, e.g. ->Arg(FullOrShort(100000, 1000)).
#include <cstdlib>
#include <cstring>

namespace endo::bench {

inline bool ShortRun() {
  static const bool shortRun = [] {
    const char* value = std::getenv("ENDO_BENCH_SHORT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }();
  return shortRun;
}

// `full` for measurements, `small` in the test run's short runs.
template <class T>
T FullOrShort(T full, T small) {
  return ShortRun() ? small : full;
}

}  // namespace endo::bench
