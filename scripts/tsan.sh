#!/usr/bin/env bash
# Runs the tests of the threaded parts under ThreadSanitizer, in a clang tree
# of their own (build-tsan/, with the shared precompiled headers of
# ./test.sh's tree). The programs are not a hand-kept list: every test
# program labelled "threads" runs, i.e. the program of each room whose
# library's sources start a thread (endo_test_runs_threads in
# cmake/Endo.cmake; the tree lists them in threaded_test_programs.txt), so
# that a room that starts its first thread runs here without an edit. Every case of those programs runs
# but the few kept out below, not a hand-kept list of suites, so that a new
# suite that starts a thread cannot be left out either.
# The cases cmake/test_groups.cmake runs alone (ENDO_TESTS_ALONE_<program>:
# they cannot run after what an earlier case of the process did) run here
# in a process of their own each as well.
# Usage: scripts/tsan.sh [program...] (all of them without one);
# ENDO_TSAN_FILTER=<gtest filter> narrows every program's cases (a program
# it chooses none of passes); ENDO_TSAN_CASE_TIMEOUT=<seconds> is the bound
# of a single case (1800). ./test.sh runs them all after the fuzz
# targets (ENDO_SKIP_TSAN=1 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ENDO_TSAN_BUILD:-build-tsan}
JOBS=${ENDO_JOBS:-$(nproc)}

# The cases a program leaves out here, as the negative part of its filter:
# the A/V mark cases measure sound edges against picture edges in wall time
# and cannot hold at the sanitizer's speed; the mail client's cases, the
# cases that send through the desktop's real mail helper and the external
# editor's start their child through QProcess, whose clone the sanitizer's
# runtime cannot follow (its fork check stops the process, or the child is
# never seen to end once other cases ran), and start no thread of ours.
declare -A kept_out=(
  [test_capture_video]="MarkFixture.*"
  [test_app_output]="MailClient.*:MailCommand.TheClientBehindTheDesktopsHelperGetsWhatTheWindowShowsUnderAnyLocale:MailCommand.FindingsReachTheClientByteForByteThroughTheDesktopsHelper"
  [test_app_shell]="MainFormPictures.EditorStillRunningKeepsThePictureUntilItEnds"
)

# A tree made by another compiler is configured afresh.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_TSAN=ON -DENDO_SANITIZE=OFF \
  -DENDO_TESTS=ON -DENDO_BENCH=OFF >/dev/null
listed=$BUILD/threaded_test_programs.txt
programs=() # "<target> <program file>"
declare -A alone=() # target: the patterns run each in a process of its own
while read -r target file patterns; do
  [ -n "$target" ] || continue
  programs+=("$target $file")
  alone[$target]=$patterns
done <"$listed"
if [ ${#programs[@]} -eq 0 ]; then
  echo "tsan.sh: $listed lists no program" >&2
  exit 1
fi
# A program kept out of above that is not listed would keep its cases in
# without a word.
for target in "${!kept_out[@]}"; do
  if ! printf '%s\n' "${programs[@]%% *}" | grep -qx "$target"; then
    echo "tsan.sh: cases are kept out of \"$target\", which is not a threaded test program" >&2
    exit 1
  fi
done
if [ $# -gt 0 ]; then
  chosen=()
  for name in "$@"; do
    found=""
    for program in "${programs[@]}"; do
      [ "${program%% *}" = "$name" ] && found=$program
    done
    if [ -z "$found" ]; then
      echo "tsan.sh: \"$name\" is not a threaded test program (${programs[*]%% *})" >&2
      exit 2
    fi
    chosen+=("$found")
  done
  programs=("${chosen[@]}")
fi
targets=()
for program in "${programs[@]}"; do targets+=("${program%% *}"); done
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
# A case that forks a child to kill it (the image list's temporary file)
# runs after cases that started the worker pool: the child may start
# threads of its own, which the sanitizer refuses by default.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/cmake/tsan.supp"
# The programs run side by side (under the sanitizer a process mostly waits
# for its threads' hand-overs, about one processor's worth each), each into
# its own log in $BUILD/tsan-logs/, and so does each case run alone
# (<program>:<pattern>.log). A failing case runs once more alone and is
# named, with what ran before it when it passes alone
# (scripts/run_test_program.py); either fails the run, and so does a race
# report. The log of a failing program is shown; the cases a process
# skipped are named with their reasons.
logs=$BUILD/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
# A case without a result for half an hour hangs: it is stopped, named,
# and the cases after it run on (the sanitizer makes cases several times
# slower than in the entries of ./test.sh, which give a case 600 s).
options=(--case-timeout "${ENDO_TSAN_CASE_TIMEOUT:-1800}")
[ -n "${ENDO_TSAN_FILTER:-}" ] && options+=(--may-select-none --only "$ENDO_TSAN_FILTER")
runs=() # "<log name> <target>"
pids=()
for program in "${programs[@]}"; do
  read -r target file <<<"$program"
  read -ra patterns <<<"${alone[$target]}"
  excluded=${kept_out[$target]:-}
  for pattern in "${patterns[@]}"; do excluded=${excluded:+$excluded:}$pattern; done
  filter="*"
  [ -n "$excluded" ] && filter="*-$excluded"
  scripts/run_test_program.py "${options[@]}" "$file" "$filter" >"$logs/$target.log" 2>&1 &
  runs+=("$target $target")
  pids+=("$!")
  for pattern in "${patterns[@]}"; do
    name="$target:${pattern//[^A-Za-z0-9_.-]/_}"
    scripts/run_test_program.py "${options[@]}" "$file" "$pattern" >"$logs/$name.log" 2>&1 &
    runs+=("$name $target")
    pids+=("$!")
  done
done
failed=0
for i in "${!pids[@]}"; do
  read -r name target <<<"${runs[$i]}"
  log=$logs/$name.log
  status=0
  wait "${pids[$i]}" || status=$?
  if grep -q '^WARNING: ThreadSanitizer\|^ThreadSanitizer: \|^SUMMARY: ThreadSanitizer' "$log"; then
    echo "$name: ThreadSanitizer reported:"
    cat "$log"
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "$name failed under ThreadSanitizer:"
    cat "$log"
    failed=1
  else
    echo "$name: $(grep -c '^\[       OK \]' "$log") cases passed"
    grep '^Skipped case: ' "$log" | sort -u || true
  fi
done
exit $failed
