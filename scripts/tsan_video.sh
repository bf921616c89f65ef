#!/usr/bin/env bash
# Builds the capture layer's tests, the capture object's tests and the
# capture component's tests with ThreadSanitizer in build-tsan/ and runs them. Usage: scripts/tsan_video.sh
# [gtest filter]. test.sh runs it when ENDO_TSAN_VIDEO=1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ENDO_TSAN_BUILD:-build-tsan}
JOBS=${ENDO_JOBS:-4}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_TSAN=ON -DENDO_SANITIZE=OFF -DENDO_TESTS=ON -DENDO_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_platform_video test_image_direct_show test_capture_video
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/cmake/tsan.supp"
filter=${1:-*}
"$BUILD/tests/platform/video/test_platform_video" --gtest_filter="$filter" --gtest_brief=1
"$BUILD/tests/image/io/direct_show/test_image_direct_show" --gtest_filter="$filter" --gtest_brief=1
"$BUILD/tests/capture/video/test_capture_video" --gtest_filter="$filter" --gtest_brief=1
