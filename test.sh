#!/usr/bin/env bash
# Builds everything with AddressSanitizer/UndefinedBehaviorSanitizer and runs
# every test, then builds the fuzz targets with clang and runs each for a
# bounded number of inputs (scripts/fuzz.sh; ENDO_SKIP_FUZZ=1 skips them).
# Usage: ./test.sh [ctest arguments, e.g. -R Jet]; with arguments only the
# chosen tests run, without the fuzz targets.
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
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENDO_SANITIZE=ON -DENDO_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@")

if [ $# -eq 0 ] && [ "${ENDO_SKIP_FUZZ:-0}" != "1" ]; then
  echo "Fuzz targets:"
  scripts/fuzz.sh
fi
# The capture layer's tests under ThreadSanitizer (own build folder; the first
# build takes minutes, so it runs on request): ENDO_TSAN_VIDEO=1 ./test.sh
if [ "${ENDO_TSAN_VIDEO:-0}" = 1 ]; then
  scripts/tsan_video.sh
fi
# The I/O component's worker jobs under ThreadSanitizer: ENDO_TSAN_IO=1 ./test.sh
if [ "${ENDO_TSAN_IO:-0}" = 1 ]; then
  scripts/tsan_io_jobs.sh
fi
