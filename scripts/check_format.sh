#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file differs from what clang-format makes of
# it under the project's .clang-format (build folders are not tracked).
# Usage: scripts/check_format.sh [files...]   (default: every tracked file)
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:build*/**')
fi
[ ${#files[@]} -eq 0 ] && exit 0
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" --dry-run -Werror --style=file; then
  echo "Formatting differs from .clang-format; apply it with:" >&2
  echo "  git ls-files -z -- '*.cpp' '*.h' | xargs -0 $CLANG_FORMAT -i --style=file" >&2
  exit 1
fi
