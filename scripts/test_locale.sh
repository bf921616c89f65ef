#!/usr/bin/env bash
# Runs tests once more under the settings of the program's users, a Chinese
# desktop: LANG=zh_CN.UTF-8 (LC_ALL too) in the Asia/Shanghai time zone. It
# reruns ctest in an existing test build (./test.sh makes build-test; another
# folder with ENDO_TEST_BUILD) and builds nothing.
#
#   scripts/test_locale.sh [ctest arguments]   the test programs below
#   scripts/test_locale.sh -j 8 -R Format      those whose names match
#   ENDO_LOCALE_ALL=1 scripts/test_locale.sh   every test
#
# The test programs are those of the rooms whose code reads the locale, the
# time zone or fonts and whose tests check what comes of it: the date and
# time formats, system error texts, the start-up locale and font
# substitution (platform/core); the Jet date and time functions
# (platform/db); text widths and ellipses in the grid and its date editors
# (grid/core, grid/editors); rich-text layout (platform/richtext); the skins'
# text (skin); the report language's date and format functions and the
# report views' text layout (report/expr, report/model); the program's
# start-up: Chinese locale, Qt's translation, the CJK application font
# (app/main). The rooms above them reach these through them. The whole suite
# a second time costs as much as the first (see .ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

PROGRAMS=(
  tests/platform/core
  tests/platform/db
  tests/platform/richtext
  tests/grid/core
  tests/grid/editors
  tests/skin
  tests/report/expr
  tests/report/model
  tests/app/main
)

BUILD=${ENDO_TEST_BUILD:-build-test}
if [ ! -f "$BUILD/CTestTestfile.cmake" ]; then
  echo "No test build in $BUILD: run ./test.sh first" >&2
  exit 1
fi
# Without the locale the C library falls back to C without a word, and the
# run would prove nothing.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "The zh_CN.UTF-8 locale is not generated (scripts/packages.sh: endo_install_test_packages)" >&2
  exit 1
fi

cd "$BUILD"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 TZ=Asia/Shanghai
if [ "${ENDO_LOCALE_ALL:-0}" = 1 ]; then
  exec ctest --output-on-failure -LE '^case$' "$@"
fi

# ctest numbers the tests -I names after its own -R and -E, so the chosen
# programs' tests are picked here, with the -R and -E given, by number.
include="" exclude=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -R | --tests-regex) include=$2; shift 2 ;;
    -E | --exclude-regex) exclude=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
# A program's entries (label "program": its tests in one process, the slow
# ones apart) or, when -R or -E choose by name, the single cases (label
# "case"); see endo_test in cmake/Endo.cmake.
numbers=$(ctest --show-only=json-v1 | python3 -c '
import json, os, re, sys
include, exclude = sys.argv[1], sys.argv[2]
folders = tuple(f.rstrip("/") + "/" for f in sys.argv[3:])
build = os.getcwd() + "/"
leave_out = "program" if include or exclude else "case"
chosen, found, ran = [], set(), set()
for number, test in enumerate(json.load(sys.stdin)["tests"], 1):
    # The program, or the runner of its tests in one process with its
    # options and the program.
    command = test.get("command") or [""]
    folder = next((f for c in command for f in folders if c.replace(build, "", 1).startswith(f)), None)
    if folder is None:
        continue
    found.add(folder)
    labels = [l for p in test.get("properties", []) if p.get("name") == "LABELS" for l in p.get("value", [])]
    if leave_out in labels:
        continue
    if include and not re.search(include, test["name"]):
        continue
    if exclude and re.search(exclude, test["name"]):
        continue
    chosen.append(str(number))
    ran.add(folder)
# A folder of the list above that holds no test program any more, or whose
# programs the selection above no longer recognises, would be left out
# without a word.
for folder in folders:
    if folder not in found:
        sys.exit(f"No test program in {build}{folder}: the list in scripts/test_locale.sh is out of date")
    if not include and not exclude and folder not in ran:
        sys.exit(f"No entry of the test programs in {build}{folder} was chosen: their command is not recognised")
print(",".join(chosen))
' "$include" "$exclude" "${PROGRAMS[@]}")
if [ -z "$numbers" ]; then
  echo "No test of the chosen programs in $BUILD${include:+ matches $include}" >&2
  exit 1
fi
exec ctest --output-on-failure -I "0,0,1,$numbers" "${args[@]}"
