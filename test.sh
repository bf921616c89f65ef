#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test, then runs each fuzz target of the same tree for a
# bounded number of inputs (scripts/fuzz.sh; ENDO_SKIP_FUZZ=1 skips them) and
# the tests of the threaded parts under ThreadSanitizer (scripts/tsan.sh;
# ENDO_SKIP_TSAN=1 skips them).
# Usage: ./test.sh [ctest arguments, e.g. -R Jet]; with arguments only the
# chosen test cases run (one process each, through the same runner, so that
# one that hangs is named too), without the fuzz targets,
# ThreadSanitizer and the short runs of the benchmark programs.
# Without them every benchmark program also runs shortly, without and with
# printer queues, and fails the run when it does not end with status 0 with
# a result of every benchmark it lists and no error reported (entries
# bench:<program>, see endo_bench in cmake/Endo.cmake).
# Each test program runs its tests in one process, its slow
# ones beside it in processes of their own (cmake/test_groups.cmake); a
# failing case is named at the end, and so is one that fails only beside the
# others and one that hangs past its bound (stopped, and the cases after it
# run on; scripts/run_test_program.py). Each is also named the moment it
# fails or is stopped, and the case still running shortly before its entry's
# time limit is stopped and named, so that an entry that runs out of time
# still names the cases it failed.
# scripts/test_locale.sh runs the tests that read the locale, the time zone
# or fonts once more in this build under a Chinese desktop's settings
# (zh_CN.UTF-8, Asia/Shanghai), as .ci/run does after this script.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
endo_install_packages
endo_install_test_packages

BUILD=${ENDO_TEST_BUILD:-build-test}
JOBS=${ENDO_JOBS:-$(nproc)}
# One clang tree holds the tests and the fuzz targets: the libraries are
# compiled once, with the sanitizers and the fuzzer's coverage, for both (a
# tree made by another compiler is configured afresh).
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_SANITIZE=ON -DENDO_TESTS=ON \
  -DENDO_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The entries of the programs or, with arguments, of the single cases (the
# labels "program" and "case", see endo_test in cmake/Endo.cmake); tests
# registered otherwise run either way.
leave_out=case
[ $# -gt 0 ] && leave_out=program
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" -LE "^$leave_out\$" "$@") || status=$?
# The cases a process skipped, with the reason each gave, whatever the run's
# end (scripts/run_test_program.py; a skip because of an earlier case of the
# process fails its entry and is among the failed cases too).
if grep -q '^Skipped case: ' "$BUILD/Testing/Temporary/LastTest.log" 2>/dev/null; then
  echo "Skipped test cases:"
  grep -h '^Skipped case: ' "$BUILD/Testing/Temporary/LastTest.log" | sort -u || true
fi
if [ "$status" -ne 0 ]; then
  echo "Failed test cases:"
  # The cases, and the benchmark programs that did not end with status 0 or
  # their benchmarks that reported an error or no result, as
  # <program>/<benchmark> (scripts/run_bench_program.py).
  grep -h '^\[  FAILED  \] \([^ ]*\.[^ ]*\|bench_[^ ]* (\)' "$BUILD/Testing/Temporary/LastTest.log" |
    sed 's/ (.*//' | sort -u || true
  exit 1
fi

if [ $# -eq 0 ] && [ "${ENDO_SKIP_FUZZ:-0}" != "1" ]; then
  echo "Fuzz targets:"
  ENDO_FUZZ_BUILD=$BUILD scripts/fuzz.sh
fi
# The tests of the threaded parts (capture, the thumbnail view's loading,
# the I/O component's jobs) under ThreadSanitizer, in a tree of their own.
if [ $# -eq 0 ] && [ "${ENDO_SKIP_TSAN:-0}" != "1" ]; then
  echo "ThreadSanitizer:"
  scripts/tsan.sh
fi
