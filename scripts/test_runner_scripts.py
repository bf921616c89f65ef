#!/usr/bin/env python3
"""Tests of the runners of the test and benchmark programs
(run_test_program.py, run_bench_program.py) on fake programs that end as a
broken program would: a crash at exit after a long run, a case that ends
the process with status 0. A CTest entry of the test tree
(scripts:runners, see cmake/Endo.cmake).

    test_runner_scripts.py [unittest arguments]
"""
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TEST_PROGRAM = os.path.join(HERE, "run_test_program.py")
RUN_BENCH_PROGRAM = os.path.join(HERE, "run_bench_program.py")

# A benchmark program: lists one benchmark, runs for FAKE_SECONDS (printing
# as it goes), then ends as FAKE_END says: "0", a status, or "segv" (killed
# by SIGSEGV, as a crash in the exit handlers ends it). It ends with 5 when
# the runner did not ask for the short sizes.
FAKE_BENCH = textwrap.dedent("""\
    #!/usr/bin/env python3
    import os, signal, sys, time
    if "--benchmark_list_tests=true" in sys.argv:
        print("BM_Fake")
        sys.exit(0)
    if os.environ.get("ENDO_BENCH_SHORT") != "1":
        sys.exit(5)
    end = time.monotonic() + float(os.environ["FAKE_SECONDS"])
    while time.monotonic() < end:
        print("BM_Fake 1 ms", flush=True)
        time.sleep(0.2)
    how = os.environ["FAKE_END"]
    if how == "segv":
        signal.signal(signal.SIGSEGV, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGSEGV)
    sys.exit(int(how))
    """)

# A GoogleTest program of the cases Suite.One, Suite.Two, Suite.Three, as
# the framework prints them; the case FAKE_EXIT_IN ends the process with
# status 0 in its middle, the case FAKE_CRASH_IN aborts it.
FAKE_TEST = textwrap.dedent("""\
    #!/usr/bin/env python3
    import fnmatch, os, sys
    CASES = ["Suite.One", "Suite.Two", "Suite.Three"]
    gtest_filter = "*"
    for arg in sys.argv[1:]:
        if arg.startswith("--gtest_filter="):
            gtest_filter = arg.split("=", 1)[1]
    positive, _, negative = gtest_filter.partition("-")
    def matches(name, patterns):
        return any(fnmatch.fnmatchcase(name, p) for p in patterns.split(":") if p)
    chosen = [c for c in CASES if matches(c, positive or "*") and not matches(c, negative)]
    if "--gtest_list_tests" in sys.argv:
        suites = {}
        for c in chosen:
            suites.setdefault(c.split(".")[0], []).append(c.split(".")[1])
        for suite, names in suites.items():
            print(suite + ".")
            for name in names:
                print("  " + name)
        sys.exit(0)
    print(f"[==========] Running {len(chosen)} tests from 1 test suite.", flush=True)
    for c in chosen:
        print(f"[ RUN      ] {c}", flush=True)
        if c == os.environ.get("FAKE_EXIT_IN"):
            os._exit(0)
        if c == os.environ.get("FAKE_CRASH_IN"):
            os.abort()
        print(f"[       OK ] {c} (0 ms)", flush=True)
    print(f"[==========] {len(chosen)} tests from 1 test suite ran. (0 ms total)")
    print(f"[  PASSED  ] {len(chosen)} tests.")
    """)


def write_program(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def run(command, env):
    done = subprocess.run([sys.executable] + command, env=dict(os.environ, **env), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class BenchRunner(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="endo-runner-test-")
        self.program = write_program(self.folder.name, "bench_fake", FAKE_BENCH)

    def tearDown(self):
        self.folder.cleanup()

    def run_bench(self, seconds, end, limit=None):
        env = {"FAKE_SECONDS": str(seconds), "FAKE_END": end}
        if limit is not None:
            env["ENDO_BENCH_RUN_SECONDS"] = str(limit)
        return run([RUN_BENCH_PROGRAM, self.program, os.path.join(self.folder.name, "cups")], env)

    def test_ends(self):
        # (what, seconds of benchmarks, how it ends, run limit, status of the
        # entry, text of its output)
        table = [
            ("ends well", 0.2, "0", None, 0, "ended with status 0"),
            ("crashes at exit after 20 s", 20, "segv", None, 1, "ended with signal 11"),
            ("crashes at exit at once", 0, "segv", None, 1, "ended with signal 11"),
            ("ends with another status", 0.2, "3", None, 1, "ended with status 3"),
            ("runs past the limit", 60, "0", 1, 1, "did not end within 1 s"),
        ]
        for what, seconds, end, limit, status, text in table:
            with self.subTest(what):
                started = time.monotonic()
                code, out = self.run_bench(seconds, end, limit)
                self.assertEqual(code, status, out)
                self.assertIn(text, out)
                if status:
                    self.assertIn("[  FAILED  ] bench_fake (no printer queue)", out)
                if limit is not None:
                    # Stopped at the limit, not at the program's end.
                    self.assertLess(time.monotonic() - started, seconds / 2)


class TestRunner(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="endo-runner-test-")
        self.program = write_program(self.folder.name, "test_fake", FAKE_TEST)

    def tearDown(self):
        self.folder.cleanup()

    def test_ends(self):
        # (what, environment of the program, status of the entry, texts of
        # its output)
        table = [
            ("every case passes", {}, 0, []),
            ("a case ends the process with status 0", {"FAKE_EXIT_IN": "Suite.Two"}, 1,
             ["ended with status 0 after 1 of 3 cases, in Suite.Two",
              "[  FAILED  ] Suite.Two (alone, the process ended with status 0 before its result)",
              "Not started in the shared process (it had ended), passed alone:\n  Suite.Three"]),
            ("the last case ends the process with status 0", {"FAKE_EXIT_IN": "Suite.Three"}, 1,
             ["ended with status 0 after 2 of 3 cases, in Suite.Three", "[  FAILED  ] Suite.Three (alone"]),
            ("a case crashes", {"FAKE_CRASH_IN": "Suite.Two"}, 1,
             ["[  FAILED  ] Suite.Two (alone)", "passed alone:\n  Suite.Three"]),
        ]
        for what, env, status, texts in table:
            with self.subTest(what):
                code, out = run([RUN_TEST_PROGRAM, self.program, "*"], env)
                self.assertEqual(code, status, out)
                for text in texts:
                    self.assertIn(text, out)

    def test_filter_pattern_choosing_nothing_fails(self):
        code, out = run([RUN_TEST_PROGRAM, self.program, "Suite.One:Gone.*"], {})
        self.assertEqual(code, 1, out)
        self.assertIn('the pattern "Gone.*" of the filter "Suite.One:Gone.*" chooses no test', out)


if __name__ == "__main__":
    unittest.main()
