#!/usr/bin/env bash
# Builds the workstation, prepares the embedded default program folder
# (database, ini files, folders) when it does not exist yet, and starts it.
# ENDO_HOME overrides the program folder (default: ./build/program).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
endo_install_packages

BUILD=${ENDO_RUN_BUILD:-build}
JOBS=${ENDO_JOBS:-$(nproc)}
# The default compiler is not the tests' (clang): a warning only it gives
# is shown, and does not keep the program from starting.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENDO_TESTS=OFF -DENDO_BENCH=OFF -DENDO_WERROR=OFF \
  >/dev/null
cmake --build "$BUILD" -j "$JOBS"

HOME_DIR=${ENDO_HOME:-$PWD/$BUILD/program}
"$BUILD/tools/make_program_folder" "$HOME_DIR" "$PWD/resources"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: run it from a desktop session, or under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec "$BUILD/app/main/workstation" --program-folder "$HOME_DIR" "$@"
