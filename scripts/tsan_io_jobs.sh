#!/usr/bin/env bash
# Builds the I/O component's tests with ThreadSanitizer in build-tsan/ and
# runs the tests of its worker jobs (queued loads and saves, web loads and
# PostScript/PDF saves as jobs). Usage: scripts/tsan_io_jobs.sh [gtest filter].
# test.sh runs it when ENDO_TSAN_IO=1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ENDO_TSAN_BUILD:-build-tsan}
JOBS=${ENDO_JOBS:-4}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_TSAN=ON -DENDO_SANITIZE=OFF -DENDO_TESTS=ON -DENDO_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_image_io
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/cmake/tsan.supp"
filter=${1:-AsyncJobs*:URLLoadTest.Queued*:DocumentSaves.AsJobs}
"$BUILD/tests/image/io/test_image_io" --gtest_filter="$filter" --gtest_brief=1
