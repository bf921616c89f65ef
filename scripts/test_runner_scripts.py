#!/usr/bin/env python3
"""Tests of the runners of the test and benchmark programs
(run_test_program.py, run_bench_program.py) on fake programs that end as a
broken program would: a crash at exit after a long run, a case that ends
the process with status 0. A CTest entry of the test tree
(scripts:runners, see cmake/Endo.cmake).

    test_runner_scripts.py [unittest arguments]
"""
import os
import re
import shutil
import signal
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

# A Google Benchmark program of three benchmarks (built by the tests from
# this source against the library the benchmark programs link): BM_One
# runs for FAKE_SECONDS; the benchmark FAKE_END_IN (as listed) ends as
# FAKE_HOW says: "exit", "quick_exit" or "_Exit" end the process with status
# 0, "error" reports an error as the benchmarks' checks do. The program then
# ends as FAKE_END says: a status, or "segv" (killed by SIGSEGV, as a crash
# in the exit handlers ends it). It ends with 5 when the runner did not ask
# for the short sizes.
FAKE_BENCH = textwrap.dedent("""\
    #include <benchmark/benchmark.h>

    #include <chrono>
    #include <csignal>
    #include <cstdlib>
    #include <cstring>
    #include <string>
    #include <thread>

    static std::string Env(const char* name) {
      const char* value = std::getenv(name);
      return value ? value : "";
    }

    // name: the benchmark as the program lists it.
    static void EndAs(benchmark::State& state, const char* name) {
      if (Env("FAKE_END_IN") != name) return;
      const std::string how = Env("FAKE_HOW");
      if (how == "exit") std::exit(0);
      if (how == "quick_exit") std::quick_exit(0);
      if (how == "_Exit") std::_Exit(0);
      if (how == "error") state.SkipWithError("not every record came in");
    }

    static void BM_One(benchmark::State& state) {
      const auto end = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(std::atof(Env("FAKE_SECONDS").c_str()));
      for (auto _ : state) {
        while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EndAs(state, "BM_One/iterations:1");
        if (state.error_occurred()) break;
      }
    }
    BENCHMARK(BM_One)->Iterations(1);

    static void BM_Two(benchmark::State& state) {
      for (auto _ : state) {
        EndAs(state, "BM_Two/8");
        if (state.error_occurred()) break;
        benchmark::DoNotOptimize(state.range(0));
      }
    }
    BENCHMARK(BM_Two)->Arg(8);

    static void BM_Three(benchmark::State& state) {
      for (auto _ : state) {
        EndAs(state, "BM_Three");
        if (state.error_occurred()) break;
      }
    }
    BENCHMARK(BM_Three);

    int main(int argc, char** argv) {
      if (Env("ENDO_BENCH_SHORT") != "1") return 5;
      bool listing = false;
      for (int i = 1; i < argc; ++i) listing |= std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
      benchmark::Initialize(&argc, argv);
      if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      if (listing) return 0;
      if (Env("FAKE_END") == "segv") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
      }
      return std::atoi(Env("FAKE_END").c_str());
    }
    """)

# A GoogleTest program of the cases Suite.One, Suite.Two, Suite.Three, as
# the framework prints them; the case FAKE_EXIT_IN ends the process with
# status 0 in its middle, the case FAKE_CRASH_IN aborts it. The case
# FAKE_SKIP_IN skips itself with the reason FAKE_SKIP_WHY (two lines when it
# holds "|"), as GTEST_SKIP prints it; with FAKE_SKIP_AFTER_OTHERS=1 only
# when another case ran before it in the process. The case FAKE_FAIL_ONCE_IN
# fails while the file FAKE_FAIL_MARK is not there, and makes it. The case
# FAKE_HANG_IN (cases joined by ":") starts a child that writes its process
# number into the file FAKE_HANG_CHILD and waits, and waits itself, for an
# hour. With FAKE_SLOW_START (seconds) the process waits that long before
# its first case, as a program does on a machine too busy to start it. With
# FAKE_HANG_AT_END=1 it does as a hung case does after its last case; with
# FAKE_END_STATUS it ends with that status after its last case (a leak
# found at exit).
FAKE_TEST = textwrap.dedent("""\
    #!/usr/bin/env python3
    import fnmatch, os, subprocess, sys, time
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
    time.sleep(float(os.environ.get("FAKE_SLOW_START", "0")))
    print(f"[==========] Running {len(chosen)} tests from 1 test suite.", flush=True)
    failed = []
    for i, c in enumerate(chosen):
        print(f"[ RUN      ] {c}", flush=True)
        if c == os.environ.get("FAKE_EXIT_IN"):
            os._exit(0)
        if c == os.environ.get("FAKE_CRASH_IN"):
            os.abort()
        if c in os.environ.get("FAKE_HANG_IN", "").split(":"):
            subprocess.Popen(["sh", "-c", 'echo $$ > "$FAKE_HANG_CHILD"; exec sleep 3600'])
            time.sleep(3600)
        if c == os.environ.get("FAKE_SKIP_IN") and (i > 0 or os.environ.get("FAKE_SKIP_AFTER_OTHERS") != "1"):
            why = os.environ.get("FAKE_SKIP_WHY", "").replace("|", "\\n")
            print(f"fake_test.cpp:12: Skipped\\n{why}\\n\\n[  SKIPPED ] {c} (0 ms)", flush=True)
            continue
        mark = os.environ.get("FAKE_FAIL_MARK", "")
        if c == os.environ.get("FAKE_FAIL_ONCE_IN") and not os.path.exists(mark):
            open(mark, "w").close()
            print(f"fake_test.cpp:20: Failure\\n[  FAILED  ] {c} (0 ms)", flush=True)
            failed.append(c)
            continue
        print(f"[       OK ] {c} (0 ms)", flush=True)
    print(f"[==========] {len(chosen)} tests from 1 test suite ran. (0 ms total)")
    print(f"[  PASSED  ] {len(chosen) - len(failed)} tests.", flush=True)
    if os.environ.get("FAKE_HANG_AT_END") == "1":
        subprocess.Popen(["sh", "-c", 'echo $$ > "$FAKE_HANG_CHILD"; exec sleep 3600'])
        time.sleep(3600)
    sys.exit(1 if failed else int(os.environ.get("FAKE_END_STATUS", "0")))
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


def listed_by_test_sh(kind, out):
    """The lines test.sh lists from the run's log (the one expression of its
    own whose text holds kind: "FAILED" or "Skipped") when the log holds
    out."""
    with open(os.path.join(HERE, "..", "test.sh"), encoding="utf-8") as f:
        script = f.read()
    expressions = [e for e in re.findall(r"grep -h '([^']*)' \"\$BUILD/Testing", script) if kind in e]
    assert len(expressions) == 1, f"test.sh lists no {kind} case"
    return subprocess.run(["grep", "-h", expressions[0]], input=out.encode(), stdout=subprocess.PIPE,
                          check=False).stdout.decode().splitlines()


def failed_cases_of_test_sh(out):
    """The failed cases test.sh names when the run's log holds out, as it
    names them (sed 's/ (.*//' | sort -u)."""
    return sorted({line.split(" (")[0] for line in listed_by_test_sh("FAILED", out)})


def alive(pid):
    """Whether the process runs (not ended, nor ended and not yet reaped)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return not f.read().rsplit(") ", 1)[-1].startswith("Z")
    except FileNotFoundError:
        return False


def compiler():
    """The C++ compiler of the test tree (that of ./test.sh), or another."""
    for name in ("clang++-14", "c++", "g++", "clang++"):
        path = shutil.which(name)
        if path:
            return path
    return None


def hung_child_gone(child):
    """Whether the process the fake program's hung case started, whose
    process ID it wrote into `child`, is gone within ten seconds."""
    with open(child, encoding="utf-8") as f:
        pid = int(f.read())
    gone = time.monotonic() + 10
    while alive(pid) and time.monotonic() < gone:
        time.sleep(0.05)
    return pid, not alive(pid)


def kill_hung_child(child):
    """Kills what a kill left of the fake program's hung case (its process
    group), whose process ID it wrote into `child`, if it had started."""
    try:
        with open(child, encoding="utf-8") as f:
            pid = int(f.read())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if f.read() == b"sleep\x003600\x00":
                os.killpg(os.getpgid(pid), signal.SIGKILL)
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass


class BenchRunner(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="endo-runner-test-")
        source = os.path.join(cls.folder.name, "bench_fake.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(FAKE_BENCH)
        cls.program = os.path.join(cls.folder.name, "bench_fake")
        cxx = compiler()
        assert cxx, "no C++ compiler for the fake benchmark program"
        done = subprocess.run([cxx, "-std=c++17", "-O0", source, "-o", cls.program, "-lbenchmark", "-lpthread"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        assert done.returncode == 0, "the fake benchmark program does not build (libbenchmark-dev?):\n" + \
            done.stdout.decode("utf-8", "replace")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_bench(self, seconds, end, limit=None, end_in="", how=""):
        env = {"FAKE_SECONDS": str(seconds), "FAKE_END": end, "FAKE_END_IN": end_in, "FAKE_HOW": how}
        if limit is not None:
            env["ENDO_BENCH_RUN_SECONDS"] = str(limit)
        return run([RUN_BENCH_PROGRAM, self.program, os.path.join(self.folder.name, "cups")], env)

    def test_ends(self):
        # (what, seconds of benchmarks, how it ends, run limit, status of the
        # entry, text of its output)
        table = [
            ("ends well", 0.2, "0", None, 0, "ended with status 0 in"),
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
                else:
                    self.assertIn("every one of its 3 benchmarks with a result", out)
                if limit is not None:
                    # Stopped at the limit, not at the program's end.
                    self.assertLess(time.monotonic() - started, seconds / 2)

    def test_a_benchmark_that_fails_its_check_or_ends_the_process_fails_the_entry(self):
        # (what, the benchmark it happens in, how, texts of the output)
        table = [
            ("reports an error", "BM_Two/8", "error",
             ["[  FAILED  ] bench_fake/BM_Two/8 (no printer queue) reported an error: not every record came in"]),
            ("the first of three reports an error", "BM_One/iterations:1", "error",
             ["[  FAILED  ] bench_fake/BM_One/iterations:1 (no printer queue) reported an error"]),
            ("exit(0) in the second of three", "BM_Two/8", "exit",
             ["[  FAILED  ] bench_fake/BM_Two/8 (no printer queue) has no result",
              "[  FAILED  ] bench_fake/BM_Three (no printer queue) has no result"]),
            ("quick_exit(0) in the second of three", "BM_Two/8", "quick_exit",
             ["[  FAILED  ] bench_fake/BM_Two/8 (no printer queue) has no result",
              "[  FAILED  ] bench_fake/BM_Three (no printer queue) has no result"]),
            ("_Exit(0) in the last", "BM_Three", "_Exit",
             ["[  FAILED  ] bench_fake/BM_Three (no printer queue) has no result"]),
        ]
        for what, end_in, how, texts in table:
            with self.subTest(what):
                code, out = self.run_bench(0, "0", end_in=end_in, how=how)
                self.assertEqual(code, 1, out)
                for text in texts:
                    self.assertIn(text, out)
                self.assertNotIn("with a result\n", out)

    def test_failed_benchmarks_are_named_in_the_failed_cases_of_the_run(self):
        code, out = self.run_bench(0, "0", end_in="BM_Two/8", how="error")
        self.assertEqual(code, 1, out)
        # test.sh lists the failed cases of the run from its log by its own
        # expression.
        self.assertEqual(failed_cases_of_test_sh(out), ["[  FAILED  ] bench_fake/BM_Two/8"])


class TestRunner(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="endo-runner-test-")
        # Started by the interpreter these tests run in: "env python3" may
        # find a wrapper that costs a second of processor time a start, and
        # the runner starts the program dozens of times.
        self.program = write_program(self.folder.name, "test_fake",
                                     FAKE_TEST.replace("#!/usr/bin/env python3", "#!" + sys.executable, 1))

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
            ("a case fails once after another", {"FAKE_FAIL_ONCE_IN": "Suite.Two"}, 1,
             ["[  FAILED  ] Suite.Two (failed beside the others, passed alone)",
              "after 1 cases; to run them in that order:\n  " + self.program + " --gtest_filter=Suite.One:Suite.Two"]),
            ("the first case fails once", {"FAKE_FAIL_ONCE_IN": "Suite.One"}, 1,
             ["[  FAILED  ] Suite.One (failed as the first case, passed when run again)",
              "it fails by chance, not for what ran before it"]),
            ("every case passes, the process fails at its end", {"FAKE_END_STATUS": "23"}, 1,
             ["[  FAILED  ] Suite.Three (passed, but its process ended with status 23 after it)"]),
        ]
        for what, env, status, texts in table:
            with self.subTest(what):
                env = dict(env, FAKE_FAIL_MARK=os.path.join(self.folder.name, what))
                code, out = run([RUN_TEST_PROGRAM, self.program, "*"], env)
                self.assertEqual(code, status, out)
                for text in texts:
                    self.assertIn(text, out)

    def test_a_hung_case_is_stopped_and_named_and_the_cases_after_it_run(self):
        child = os.path.join(self.folder.name, "child")
        started = time.monotonic()
        code, out = run([RUN_TEST_PROGRAM, "--case-timeout", "3", self.program, "*"],
                        {"FAKE_HANG_IN": "Suite.Two", "FAKE_HANG_CHILD": child})
        self.assertEqual(code, 1, out)
        # Within the case's bound (and the runner's own seconds), not the
        # hour the case waits.
        self.assertLess(time.monotonic() - started, 60, out)
        self.assertIn("[  FAILED  ] Suite.Two (hung: no result within 3 s)", out)
        # The case after it ran, in a process of its own, and passed; the
        # hung one did not run again.
        self.assertIn("the 1 cases after Suite.Two, in a process of their own\n"
                      "[==========] Running 1 tests from 1 test suite.\n[ RUN      ] Suite.Three\n"
                      "[       OK ] Suite.Three", out)
        self.assertEqual(re.findall(r"^\[ RUN +\] (\S+)$", out, re.M), ["Suite.One", "Suite.Two", "Suite.Three"])
        # test.sh names it among the failed cases of the run, by its own
        # expression, and nothing else.
        self.assertEqual(failed_cases_of_test_sh(out), ["[  FAILED  ] Suite.Two"])
        # The process the case started went with it.
        pid, gone = hung_child_gone(child)
        self.assertTrue(gone, f"the hung case's child {pid} still runs")

    def test_failed_cases_are_named_when_the_entry_runs_out_of_time(self):
        # ctest kills the entry, the runner with it, at its time limit
        # without a word; the runner keeps the limit (--entry-timeout) and
        # stops the case running a margin before it, names it and ends with
        # its summary. (what, environment of the program, bound of a case,
        # the entry's limit, the cases that do not pass)
        order = "depends on an earlier case: the start-up pass already ran in this process"
        table = [
            # The bound stops the first two, the limit the third: three
            # bounds add up past the limit.
            ("every case hangs", {"FAKE_HANG_IN": "Suite.One:Suite.Two:Suite.Three"}, 2, 5.8,
             ["Suite.One", "Suite.Two", "Suite.Three"]),
            # A bound past the limit: the limit stops the case, the case
            # after it does not run.
            ("a case hangs past the limit", {"FAKE_HANG_IN": "Suite.Two"}, 60, 4, ["Suite.Two"]),
            # The limit comes while the case after it hangs alone.
            ("a case crashes", {"FAKE_CRASH_IN": "Suite.Two", "FAKE_HANG_IN": "Suite.Three"}, 60, 4,
             ["Suite.Two", "Suite.Three"]),
            # The limit comes while the case after it hangs beside it: the
            # skipped case does not run again.
            ("a case skips itself for the order of the cases",
             {"FAKE_SKIP_IN": "Suite.Two", "FAKE_SKIP_WHY": order, "FAKE_SKIP_AFTER_OTHERS": "1",
              "FAKE_HANG_IN": "Suite.Three"}, 60, 4, ["Suite.Two", "Suite.Three"]),
            # The process starts no case before the limit: every case is
            # listed as not run.
            ("no case starts before the limit", {"FAKE_SLOW_START": "3600"}, 60, 4, []),
        ]
        ctest = shutil.which("ctest")
        self.assertIsNotNone(ctest, "no ctest")
        for what, env, bound, limit, failing in table:
            with self.subTest(what):
                build = os.path.join(self.folder.name, what)
                os.mkdir(build)
                with open(os.path.join(build, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
                    f.write(f'add_test(test_fake "{sys.executable}" "{RUN_TEST_PROGRAM}" --case-timeout {bound} '
                            f'--entry-timeout {limit} "{self.program}" "*")\n'
                            f'set_tests_properties(test_fake PROPERTIES TIMEOUT {limit})\n')
                child = os.path.join(build, "child")
                done = subprocess.run([ctest], cwd=build, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      check=False, env=dict(os.environ, FAKE_HANG_CHILD=child, **env))
                try:
                    with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), encoding="utf-8") as f:
                        log = f.read()
                    # test.sh names every failing case that started, the one
                    # running when time ran out too. (A machine too busy to
                    # start a case before the limit lists it as not run.)
                    started = set(re.findall(r"^\[ RUN +\] (\S+)$", log, re.M))
                    self.assertEqual(failed_cases_of_test_sh(log),
                                     ["[  FAILED  ] " + name for name in sorted(started.intersection(failing))], log)
                    why = f"the entry's time limit of {limit:g} s was about to end"
                    self.assertIn(why, log)
                    # The runner ended the entry with its summary before
                    # ctest's limit, and listed the cases it did not run.
                    self.assertNotIn("***Timeout", done.stdout.decode("utf-8", "replace"))
                    unrun = re.search(rf"^Not run \({re.escape(why)}\):\n((?:  \S+\n)*)", log, re.M)
                    self.assertEqual(unrun.group(1).split() if unrun else [],
                                     [name for name in ["Suite.One", "Suite.Two", "Suite.Three"]
                                      if name not in started], log)
                finally:
                    # What ctest's kill left of the program that hung last
                    # (its process group), if it had started.
                    kill_hung_child(child)

    def test_a_hung_case_run_by_name_is_named(self):
        # The entries of the single cases, made by the tree's own function
        # (cmake/test_cases.cmake) for a program that runs the fake one, with
        # a short time limit, run by name as ./test.sh -R runs them: the case
        # whose process hangs, in the case or after it, is named among the
        # failed cases of the run, and the process it started goes with it.
        cxx, ninja = compiler(), shutil.which("ninja")
        self.assertTrue(cxx and ninja, "no C++ compiler or no ninja for the fake program's entries")
        source = os.path.join(self.folder.name, "source")
        os.mkdir(source)
        with open(os.path.join(source, "fake.cpp"), "w", encoding="utf-8") as f:
            f.write("#include <unistd.h>\n#include <vector>\n"
                    "int main(int argc, char** argv) {\n"
                    "  std::vector<char*> args{const_cast<char*>(PYTHON), const_cast<char*>(PROGRAM)};\n"
                    "  for (int i = 1; i <= argc; ++i) args.push_back(argv[i]);\n"
                    "  execv(PYTHON, args.data());\n"
                    "  return 127;\n"
                    "}\n")
        limit = 8
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(f"""\
                cmake_minimum_required(VERSION 3.20)
                project(fake CXX)
                enable_testing()
                set(ENDO_PYTHON "{sys.executable}")
                set(ENDO_TEST_ENV "FAKE=1")
                set(ENDO_TEST_CASE_ENTRY_TIMEOUT {limit})
                include("{os.path.join(HERE, "..", "cmake", "test_cases.cmake")}")
                add_executable(test_fake fake.cpp)
                target_compile_definitions(test_fake PRIVATE PYTHON="{sys.executable}" PROGRAM="{self.program}")
                endo_case_entries(test_fake)
                """))
        build = os.path.join(self.folder.name, "build")
        for command in (["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=" + cxx],
                        ["cmake", "--build", build]):
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
        why = f"the entry's time limit of {limit} s was about to end"
        # (what, environment of the program, the cases chosen by name, the
        # line naming the failed case, the case that passed)
        table = [
            ("a case hangs", {"FAKE_HANG_IN": "Suite.Two"}, "Suite.T", f"[  FAILED  ] Suite.Two (hung: {why})",
             "Suite.Three"),
            ("the process hangs after its last case", {"FAKE_HANG_AT_END": "1"}, "Suite.Two",
             f"[  FAILED  ] Suite.Two (passed, but its process did not end after it before {why})", None),
        ]
        for what, env, chosen, named, passed in table:
            with self.subTest(what):
                child = os.path.join(self.folder.name, "child")
                try:
                    # As test.sh runs ctest when given arguments.
                    done = subprocess.run(["ctest", "--output-on-failure", "-LE", "^program$", "-R", chosen],
                                          cwd=build, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False,
                                          env=dict(os.environ, FAKE_HANG_CHILD=child, **env))
                    out = done.stdout.decode("utf-8", "replace")
                    self.assertNotEqual(done.returncode, 0, out)
                    with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), encoding="utf-8") as f:
                        log = f.read()
                    self.assertEqual(failed_cases_of_test_sh(log), ["[  FAILED  ] Suite.Two"], out)
                    self.assertIn(named, log)
                    # Named by the runner, before ctest's limit; the other
                    # case passed.
                    self.assertNotIn("***Timeout", out)
                    if passed:
                        self.assertRegex(out, rf"{re.escape(passed)} \.+ +Passed")
                    pid, gone = hung_child_gone(child)
                    self.assertTrue(gone, f"the hung case's child {pid} still runs")
                finally:
                    kill_hung_child(child)
                    if os.path.exists(child):
                        os.remove(child)

    def test_filter_pattern_choosing_nothing_fails(self):
        code, out = run([RUN_TEST_PROGRAM, self.program, "Suite.One:Gone.*"], {})
        self.assertEqual(code, 1, out)
        self.assertIn('the pattern "Gone.*" of the filter "Suite.One:Gone.*" chooses no test', out)

    def test_skipped_cases_are_listed_and_a_skip_for_the_order_of_the_cases_fails(self):
        order = "depends on an earlier case: the start-up pass already ran in this process"
        # (what, environment of the program, filter, status of the entry,
        # texts of its output, texts it must not hold)
        table = [
            ("a tool is missing", {"FAKE_SKIP_IN": "Suite.Two", "FAKE_SKIP_WHY": "ffmpeg is not installed"}, "*", 0,
             ["Skipped case: Suite.Two (test_fake): ffmpeg is not installed"], ["FAILED"]),
            ("a reason of two lines", {"FAKE_SKIP_IN": "Suite.One", "FAKE_SKIP_WHY": "no server|it did not start"},
             "*", 0, ["Skipped case: Suite.One (test_fake): no server it did not start"], ["FAILED"]),
            ("after an earlier case, runs alone",
             {"FAKE_SKIP_IN": "Suite.Two", "FAKE_SKIP_WHY": order, "FAKE_SKIP_AFTER_OTHERS": "1"}, "*", 1,
             [f"Skipped case: Suite.Two (test_fake): {order}",
              f"[  FAILED  ] Suite.Two (skipped beside the others: {order}, passed alone)",
              "--gtest_filter=Suite.One:Suite.Two\n"], ["[  FAILED  ] Suite.Three", "[  FAILED  ] Suite.One"]),
            ("for the order even alone", {"FAKE_SKIP_IN": "Suite.Two", "FAKE_SKIP_WHY": order}, "*", 1,
             [f"[  FAILED  ] Suite.Two (alone, skipped: {order})"], ["passed alone)"]),
            ("for the order, in a process of its own", {"FAKE_SKIP_IN": "Suite.Two", "FAKE_SKIP_WHY": order,
                                                        "FAKE_SKIP_AFTER_OTHERS": "1"}, "Suite.Two", 0, [],
             ["Skipped case", "FAILED"]),
        ]
        for what, env, gtest_filter, status, texts, absent in table:
            with self.subTest(what):
                code, out = run([RUN_TEST_PROGRAM, self.program, gtest_filter], env)
                self.assertEqual(code, status, out)
                for text in texts:
                    self.assertIn(text, out)
                for text in absent:
                    self.assertNotIn(text, out)

    def test_skipped_cases_are_named_in_the_list_of_the_run(self):
        code, out = run([RUN_TEST_PROGRAM, self.program, "*"],
                        {"FAKE_SKIP_IN": "Suite.Three", "FAKE_SKIP_WHY": "pdfinfo is not installed"})
        self.assertEqual(code, 0, out)
        # test.sh lists the skipped cases of the run from its log by its own
        # expression.
        self.assertEqual(listed_by_test_sh("Skipped", out),
                         ["Skipped case: Suite.Three (test_fake): pdfinfo is not installed"])

    def test_a_second_filter_narrows_the_cases(self):
        # (what, the entry's filter, the narrowing filter, options, status,
        # the cases run)
        table = [
            ("both choose", "*-Suite.One", "Suite.T*", [], 0, ["Suite.Two", "Suite.Three"]),
            ("one of a name", "Suite.One:Suite.Two", "*.Two", [], 0, ["Suite.Two"]),
            ("none together, may choose none", "Suite.One", "Suite.Two", ["--may-select-none"], 0, []),
            ("none together", "Suite.One", "Suite.Two", [], 1, []),
        ]
        for what, gtest_filter, only, options, status, cases in table:
            with self.subTest(what):
                code, out = run([RUN_TEST_PROGRAM] + options + ["--only", only, self.program, gtest_filter], {})
                self.assertEqual(code, status, out)
                self.assertEqual(re.findall(r"^\[ RUN +\] (\S+)$", out, re.M), cases)


if __name__ == "__main__":
    unittest.main()
