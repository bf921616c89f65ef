#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) in a clang tree and runs each
# one, starting from its seed corpus, for a bounded number of inputs.
#
#   scripts/fuzz.sh                  every target, ENDO_FUZZ_RUNS inputs each (default 10000,
#                                    at most ENDO_FUZZ_SECONDS each, default 15)
#   scripts/fuzz.sh 1000000 600      every target, up to a million inputs or ten minutes each
#   scripts/fuzz.sh 0 3600 jpeg_load one target, for an hour (0 runs: no limit on inputs)
#
# Seeds of a target <name> come from three places, gathered afresh each time
# in <build>/fuzz-seeds/<name>: the target itself (it writes them when
# ENDO_FUZZ_SEEDS names a folder), files in fuzz/seeds/<name>/, and the
# output of fuzz/<name>_seeds.sh <folder>. What a run learns stays in
# <build>/fuzz-corpus/<name>; a failing input is kept as
# <build>/fuzz-artifacts/<name>-crash-... and the script fails.
#
# The targets run side by side, ENDO_JOBS at a time (default: one per
# processor); each prints its line when it ends. ENDO_FUZZ_BUILD names the
# build folder (default build-fuzz); the libraries are shared there, as in the
# test build, so that the sixty-odd programs link in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-${ENDO_FUZZ_RUNS:-10000}}
MAX_SECONDS=${2:-${ENDO_FUZZ_SECONDS:-15}}
ONLY=${3:-}
BUILD=${ENDO_FUZZ_BUILD:-build-fuzz}
LIBFUZZER_RUNS=$RUNS
[ "$RUNS" = "0" ] && LIBFUZZER_RUNS=-1  # libFuzzer's "no limit"
JOBS=${ENDO_JOBS:-$(nproc)}

# A tree configured for the fuzzer already (./test.sh's, which holds the
# tests too) is built as it is.
if ! grep -q '^ENDO_FUZZ:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_FUZZ=ON \
    -DENDO_TESTS=OFF -DENDO_BENCH=OFF -DENDO_SHARED_LIBS=ON >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target endo_fuzzers

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/cmake/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

mkdir -p "$BUILD/fuzz-logs" "$BUILD/fuzz-artifacts" "$BUILD/fuzz-results"

# One target: seeds, then the bounded run. Its line goes to the output and
# its verdict to fuzz-results/<name> (ok or failed).
fuzz_one() {
  local exe=$1 name seeds corpus log result
  name=$(basename "$exe" _fuzz)
  seeds="$BUILD/fuzz-seeds/$name"
  corpus="$BUILD/fuzz-corpus/$name"
  log="$BUILD/fuzz-logs/$name.log"
  result="$BUILD/fuzz-results/$name"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  # -runs=0: a target that makes no seeds of its own runs nothing either.
  if ! ENDO_FUZZ_SEEDS="$PWD/$seeds" "$exe" -runs=0 >"$log" 2>&1; then
    { echo "$name: seeds not written"; cat "$log"; } | flock "$BUILD/fuzz-results" cat
    echo failed >"$result"
    return
  fi
  if [ -d "fuzz/seeds/$name" ]; then cp -r "fuzz/seeds/$name/." "$seeds/"; fi
  if [ -f "fuzz/${name}_seeds.sh" ]; then bash "fuzz/${name}_seeds.sh" "$PWD/$seeds" >>"$log" 2>&1; fi

  # A fixed seed keeps the bounded runs of ./test.sh repeatable from one
  # machine to the next; ENDO_FUZZ_SEED=0 draws a new one each run.
  if "$exe" -seed="${ENDO_FUZZ_SEED:-1}" -runs="$LIBFUZZER_RUNS" -max_total_time="$MAX_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$BUILD/fuzz-artifacts/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
    local runs cover
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    cover=$(sed -n 's/^stat::.*//; s/.*cov: \([0-9]*\).*/\1/p' "$log" | tail -1)
    printf '%-22s %8s runs, coverage %6s, nothing found\n' "$name" "${runs:-?}" "${cover:-?}" | flock "$BUILD/fuzz-results" cat
    echo ok >"$result"
  else
    { echo "$name: FAILED (log $log)"; grep -E "ERROR|SUMMARY|Test unit written|#[0-9]+ 0x" "$log" | head -40; } |
      flock "$BUILD/fuzz-results" cat
    echo failed >"$result"
  fi
}

rm -f "$BUILD"/fuzz-results/*
names=()
for exe in "$BUILD"/fuzz/*_fuzz; do
  name=$(basename "$exe" _fuzz)
  [ -n "$ONLY" ] && [ "$name" != "$ONLY" ] && continue
  names+=("$name")
  # At most JOBS targets at a time.
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  fuzz_one "$exe" &
done
wait

failed=()
for name in "${names[@]}"; do
  [ "$(cat "$BUILD/fuzz-results/$name" 2>/dev/null)" = ok ] || failed+=("$name")
done
if [ -n "$ONLY" ] && [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target $ONLY in $BUILD/fuzz" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a failure: ${failed[*]}"
  exit 1
fi
