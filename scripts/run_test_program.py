#!/usr/bin/env python3
"""Runs the chosen tests of a GoogleTest program in one process (CTest's
entry of a program, see endo_test in cmake/Endo.cmake).

    run_test_program.py <program> <gtest filter>

Each test process costs seconds of start-up under the sanitizers, so the
tests share one. When that process fails, every test of it that did not
pass (failed, or never ended because the process died) runs once more in a
process of its own: the entry fails when one fails there too, and names it.
A test that passes only alone is named as well (it depends on what ran
before it in the process). A process that fails after all its tests passed
(a leak found at exit, say) fails the entry.
"""
import re
import subprocess
import sys

RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^ ]+\.[^ ]+) \(")


def run(program, gtest_filter):
    """Runs the program; echoes its output; returns (exit code, passed, failed)."""
    passed, failed = set(), set()
    process = subprocess.Popen([program, "--gtest_filter=" + gtest_filter], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    for raw in process.stdout:
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        match = RESULT.match(raw.decode("utf-8", "replace"))
        if match:
            (failed if match.group(1) == "FAILED" else passed).add(match.group(2))
    return process.wait(), passed, failed


def listed(program, gtest_filter):
    """The test names the filter chooses, in the program's order."""
    out = subprocess.run([program, "--gtest_list_tests", "--gtest_filter=" + gtest_filter], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode("utf-8", "replace")
    names, suite = [], ""
    for line in out.splitlines():
        if not line.strip() or line.startswith("Running main"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            names.append(suite + line.split("#")[0].strip())
    return names


def main():
    program, gtest_filter = sys.argv[1], sys.argv[2]
    code, passed, failed = run(program, gtest_filter)
    if code == 0:
        return 0
    again = [name for name in listed(program, gtest_filter) if name not in passed]
    if not again:
        print(f"\n{program}: every test passed but the process ended with {code}", flush=True)
        return 1
    print(f"\n{program} ended with {code}; each test that did not pass runs again in a process of its own:",
          flush=True)
    still, alone = [], []
    for name in again:
        print(f"\n---- {name} alone", flush=True)
        result, _, _ = run(program, name)
        (still if result != 0 else alone).append(name)
    if alone:
        print("\nPassed only in a process of its own (after failing or not ending beside the others):")
        for name in alone:
            print(f"  {name}{' (failed)' if name in failed else ' (did not end)'}")
    if still:
        print("\nFailed in a process of its own too:")
        for name in still:
            print(f"[  FAILED  ] {name} (alone)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
