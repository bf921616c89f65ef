#!/usr/bin/env bash
# Builds the view tests with ThreadSanitizer in build-tsan/ and runs the
# thumbnail view's background-loading tests (workers, jobs, read-ahead,
# cancelling, destruction while jobs run, waking after a paint, a finished
# load damaging its cell). Usage: scripts/tsan_mview.sh [gtest filter].
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ENDO_TSAN_BUILD:-build-tsan}
JOBS=${ENDO_JOBS:-3}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_TSAN=ON -DENDO_SANITIZE=OFF -DENDO_TESTS=ON -DENDO_BENCH=OFF >/dev/null
nice cmake --build "$BUILD" -j "$JOBS" --target test_image_view
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/cmake/tsan.supp"
filter=${1:-MViewLoader*:MViewFiles*:MViewPaintPath*:MViewDamage*:MViewReadAhead*}
"$BUILD/tests/image/view/test_image_view" --gtest_filter="$filter" --gtest_brief=1
