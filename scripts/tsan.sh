#!/usr/bin/env bash
# Runs the tests of the threaded parts under ThreadSanitizer, in a clang tree
# of their own (build-tsan/, with the shared precompiled headers of
# ./test.sh's tree). Every case of the programs of those parts runs, not a
# hand-kept list of suites, so that a new suite that starts a thread cannot
# be left out. The groups:
#   video  the capture layer, the capture object and the capture component
#   mview  the image library's core (its worker pool behind resampling and
#          painting, kept scratch buffers, the virtual image list's cache)
#          and its views (the thumbnail view's background loading, its image
#          cache's writer thread, the view's I/O jobs)
#   io     the I/O component (queued loads and saves, web loads, documents
#          as jobs)
# Usage: scripts/tsan.sh [group...] (all of them without one);
# ENDO_TSAN_FILTER=<gtest filter> narrows every program's cases (a program
# it chooses none of passes). ./test.sh runs every group after the fuzz
# targets (ENDO_SKIP_TSAN=1 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ENDO_TSAN_BUILD:-build-tsan}
JOBS=${ENDO_JOBS:-$(nproc)}

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(video mview io)
programs=() # "<target> <path in the tree> <gtest filter>"
for group in "${groups[@]}"; do
  case $group in
    video)
      programs+=("test_platform_video tests/platform/video/test_platform_video *"
        "test_image_direct_show tests/image/io/direct_show/test_image_direct_show *"
        "test_capture_video tests/capture/video/test_capture_video *-MarkFixture.*") ;;
    mview)
      programs+=("test_image_view tests/image/view/test_image_view *"
        "test_image_core tests/image/core/test_image_core *") ;;
    io)
      programs+=("test_image_io tests/image/io/test_image_io *") ;;
    *)
      echo "tsan.sh: no group \"$group\" (video, mview, io)" >&2
      exit 2 ;;
  esac
done

# A tree made by another compiler is configured afresh.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_TSAN=ON -DENDO_SANITIZE=OFF \
  -DENDO_TESTS=ON -DENDO_BENCH=OFF >/dev/null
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
# its own log in $BUILD/tsan-logs/. A failing case runs once more alone and is
# named, with what ran before it when it passes alone
# (scripts/run_test_program.py); either fails the run, and so does a race
# report. The log of a failing program is shown.
logs=$BUILD/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
pids=()
for program in "${programs[@]}"; do
  read -r target path filter <<<"$program"
  options=()
  if [ -n "${ENDO_TSAN_FILTER:-}" ]; then
    filter=$ENDO_TSAN_FILTER
    options=(--may-select-none)
  fi
  scripts/run_test_program.py "${options[@]}" "$BUILD/$path" "$filter" >"$logs/$target.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!pids[@]}"; do
  target=${programs[$i]%% *}
  log=$logs/$target.log
  status=0
  wait "${pids[$i]}" || status=$?
  if grep -q '^WARNING: ThreadSanitizer\|^ThreadSanitizer: \|^SUMMARY: ThreadSanitizer' "$log"; then
    echo "$target: ThreadSanitizer reported:"
    cat "$log"
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "$target failed under ThreadSanitizer:"
    cat "$log"
    failed=1
  else
    echo "$target: $(grep -c '^\[       OK \]' "$log") cases passed"
  fi
done
exit $failed
