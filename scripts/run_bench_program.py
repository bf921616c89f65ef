#!/usr/bin/env python3
"""Runs a benchmark program shortly, as CTest's entry of it does (see
endo_bench in cmake/Endo.cmake), so that a program that crashes, aborts or
ends with another status than 0 fails the test run. The figures of such a
run mean nothing.

    run_bench_program.py [--prints] [--leave-out <regex>]... <program> <cups folder>

The program runs each benchmark once or for a millisecond (or the
iterations it asks for), on a machine with no printer queue; a program that
reaches the printers (--prints) runs a second time with the queues of a
print server of our own, started in <cups folder> by

    run_bench_program.py --start-cups <cups folder>
    run_bench_program.py --stop-cups <cups folder>

(CTest's fixture of the benchmark entries). Where no such server can run
(not root, the print server or its PDF driver not installed), the second run
is left out and the reason given.

The fixtures of many benchmarks are made for figures (a hundred thousand
records) and would take minutes in a sanitizer build: the program runs with
ENDO_BENCH_SHORT=1, at which its inputs and iterations are small
(bench/short_run.h), and must end with status 0 within RUN_SECONDS. A
program that crashes, aborts or ends with another status fails, and so does
one still going then (it is stopped): its end, where a crash in its exit
handlers would show, was not seen.

Status 0 is not enough: the benchmarks check their own work and report a
failed check as an error of the run (SkipWithError), and a benchmark that
ends the process with status 0 (exit(0), quick_exit(0)) leaves those after
it unrun. The program writes its results as JSON into a file of the run;
every benchmark it lists (--benchmark_list_tests, with the run's filter and
environment, whose sizes it registers with) must have a result there, and
none may report an error. Each benchmark that did is named, as
"[  FAILED  ] <program>/<benchmark> (<run>)".

The benchmarks a --leave-out expression
finds (those that last a fixed time of their own, as long as all the others
together) do not run; an expression that finds none fails the entry, as the
list is kept by hand (bench/CMakeLists.txt).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Long enough for one round of every benchmark, short enough for a sweep of
# them all in a sanitizer build.
MIN_TIME_SECONDS = "0.001"
# The wall time one run may take before it is stopped and fails. At their
# short sizes the programs end in a fraction of it on a loaded machine
# (bench/README.md).
RUN_SECONDS = float(os.environ.get("ENDO_BENCH_RUN_SECONDS", "120"))
# Bounds, in seconds, for the server to listen and for one queue command.
START_TIMEOUT = 30
COMMAND_TIMEOUT = 30
DRIVER = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
QUEUES = ("BenchQueue", "BenchQueue2")


def socket_path(folder):
    return os.path.join(folder, "cups.sock")


def unavailable_path(folder):
    return os.path.join(folder, "unavailable")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def why_no_server():
    if os.geteuid() != 0:
        return "the print server needs root to run its jobs as lp"
    for tool in ("cupsd", "lpadmin"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            return f"{tool} is not installed (cups-daemon, cups-client)"
    if not os.path.exists(DRIVER):
        return "the PDF printer driver is not installed (printer-driver-cups-pdf)"
    return ""


def start_cups(folder):
    """Starts a print server of our own in folder with two queues that
    throw their jobs away; returns 0, or 1 when it does not come up."""
    stop_cups(folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    reason = why_no_server()
    if reason:
        write(unavailable_path(folder), reason + "\n")
        print(f"No print server for the benchmarks: {reason}")
        return 0
    os.chmod(folder, 0o755)
    for sub in ("etc", "spool/tmp", "cache", "state", "log"):
        os.makedirs(os.path.join(folder, sub))
    write(os.path.join(folder, "etc/cupsd.conf"),
          f"Listen {socket_path(folder)}\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n")
    write(os.path.join(folder, "etc/cups-files.conf"),
          "".join(f"{key} {folder}/{value}\n" for key, value in (
              ("ServerRoot", "etc"), ("RequestRoot", "spool"), ("TempDir", "spool/tmp"), ("CacheDir", "cache"),
              ("StateDir", "state"), ("ErrorLog", "log/error_log"), ("AccessLog", "log/access_log"),
              ("PageLog", "log/page_log"))) + "User lp\nGroup lp\nFileDevice Yes\n")
    cupsd = shutil.which("cupsd", path=os.environ.get("PATH", "") + ":/usr/sbin")
    with open(os.path.join(folder, "log/cupsd.out"), "wb") as out:
        # A session of its own, its output in a file: CTest's entry ends
        # while the server runs on for the benchmarks.
        server = subprocess.Popen([cupsd, "-f", "-c", f"{folder}/etc/cupsd.conf", "-s", f"{folder}/etc/cups-files.conf"],
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    write(os.path.join(folder, "pid"), f"{server.pid}\n")
    deadline = time.monotonic() + START_TIMEOUT
    while not os.path.exists(socket_path(folder)):
        if server.poll() is not None or time.monotonic() > deadline:
            print("The benchmarks' print server does not listen:")
            sys.stdout.write(open(os.path.join(folder, "log/cupsd.out"), encoding="utf-8", errors="replace").read())
            stop_cups(folder)
            return 1
        time.sleep(0.05)
    lpadmin = shutil.which("lpadmin", path=os.environ.get("PATH", "") + ":/usr/sbin")
    commands = [[lpadmin, "-h", socket_path(folder), "-p", q, "-v", "file:/dev/null", "-P", DRIVER, "-E"]
                for q in QUEUES]
    commands.append([lpadmin, "-h", socket_path(folder), "-d", QUEUES[0]])
    for command in commands:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT,
                              check=False)
        if done.returncode != 0:
            print(f"{' '.join(command)} failed: {done.stdout.decode('utf-8', 'replace')}")
            stop_cups(folder)
            return 1
    print(f"Print server with the queues {', '.join(QUEUES)} at {socket_path(folder)}")
    return 0


def stop_cups(folder):
    """Ends the server start_cups started, by the process id it wrote."""
    pid_file = os.path.join(folder, "pid")
    try:
        pid = int(open(pid_file, encoding="utf-8").read())
    except (OSError, ValueError):
        return 0
    os.remove(pid_file)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        try:
            # The server is our child only in the entry that started it.
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return 0
        except ChildProcessError:
            pass
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return 0
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    return 0


def benchmark_names(program, options=(), env=None, cwd=None):
    """The names of the program's benchmarks the options choose, or None
    when it cannot list them."""
    done = subprocess.run([program, "--benchmark_list_tests=true"] + list(options), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env, cwd=cwd, check=False)
    if done.returncode != 0:
        sys.stdout.write(done.stdout.decode("utf-8", "replace"))
        return None
    return [line.strip() for line in done.stdout.decode("utf-8", "replace").splitlines() if line.strip()]


def reported_runs(path):
    """The runs of the program's JSON report: every complete run object, also
    of a report that was cut short (a program ended by exit() in a benchmark
    may leave its file unfinished); [] without the file."""
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return []
    try:
        return json.loads(text).get("benchmarks", [])
    except ValueError:
        pass
    at = text.find('"benchmarks"')
    runs = []
    if at >= 0:
        # A run is an object of plain values, its counters among them.
        for piece in re.findall(r"\{[^{}]*\}", text[at:]):
            try:
                runs.append(json.loads(piece))
            except ValueError:
                pass
    return runs


def run_name(run):
    """The benchmark a run of the report belongs to, as the program lists it
    (an aggregate of repetitions belongs to its benchmark too)."""
    return run.get("run_name") or run.get("name", "")


def check_report(name, what, listed, runs):
    """Whether every listed benchmark has a result and none reported an
    error; each benchmark that fails is named."""
    ok = True
    ran = set()
    for run in runs:
        benchmark = run_name(run)
        ran.add(benchmark)
        if run.get("error_occurred"):
            ok = False
            print(f"[  FAILED  ] {name}/{benchmark} ({what}) reported an error: "
                  f"{run.get('error_message', '')}", flush=True)
    missing = [benchmark for benchmark in listed if benchmark not in ran]
    if missing:
        ok = False
        print(f"\n{name} ({what}) ended with status 0 with results of {len(listed) - len(missing)} of its "
              f"{len(listed)} benchmarks:", flush=True)
        for benchmark in missing:
            print(f"[  FAILED  ] {name}/{benchmark} ({what}) has no result", flush=True)
    if not listed:
        ok = False
        print(f"[  FAILED  ] {name} ({what}) lists no benchmark to run", flush=True)
    return ok


def run_once(program, what, cups_server, options):
    """Runs the program with CUPS_SERVER set; returns 0 when it ended with
    status 0 with a result of every benchmark it lists and no error, else 1
    or its status."""
    name = os.path.basename(program)
    env = dict(os.environ, CUPS_SERVER=cups_server, ENDO_BENCH_SHORT="1")
    # A home of its own for each run: the programs running side by side
    # write settings and files there.
    with tempfile.TemporaryDirectory(prefix="endo-bench-home-") as home:
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
        env["XDG_DATA_HOME"] = os.path.join(home, ".local/share")
        env.setdefault("XDG_RUNTIME_DIR", home)
        report = os.path.join(home, "benchmarks.json")
        print(f"---- {name}, {what}", flush=True)
        # A session of its own, so that what it started stops with it.
        started = time.monotonic()
        process = subprocess.Popen([program, f"--benchmark_min_time={MIN_TIME_SECONDS}",
                                    f"--benchmark_out={report}", "--benchmark_out_format=json"] + options, env=env,
                                   cwd=home, start_new_session=True)
        try:
            code = process.wait(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            print(f"\n[  FAILED  ] {name} ({what}) did not end within {RUN_SECONDS:g} s and was stopped", flush=True)
            return 1
        seconds = time.monotonic() - started
        if code != 0:
            ended = f"signal {-code}" if code < 0 else f"status {code}"
            print(f"\n[  FAILED  ] {name} ({what}) ended with {ended} after {seconds:.1f} s", flush=True)
            return code
        runs = reported_runs(report)
        listed = benchmark_names(program, options, env, home)
    if listed is None:
        print(f"\n[  FAILED  ] {name} ({what}, listing its benchmarks) did not end with status 0", flush=True)
        return 1
    if not check_report(name, what, listed, runs):
        return 1
    print(f"\n---- {name} ({what}) ended with status 0 in {seconds:.1f} s, every one of its {len(listed)} "
          "benchmarks with a result", flush=True)
    return 0


def main(argv):
    if len(argv) == 2 and argv[0] == "--start-cups":
        return start_cups(os.path.abspath(argv[1]))
    if len(argv) == 2 and argv[0] == "--stop-cups":
        return stop_cups(os.path.abspath(argv[1]))
    leave_out, prints = [], False
    while argv and argv[0] in ("--leave-out", "--prints"):
        if argv[0] == "--prints":
            prints = True
            argv = argv[1:]
        else:
            leave_out.append(argv[1])
            argv = argv[2:]
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, folder = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    options = []
    if leave_out:
        names = benchmark_names(program)
        if names is None:
            print(f"\n[  FAILED  ] {os.path.basename(program)} (listing its benchmarks) did not end with status 0")
            return 1
        stale = [e for e in leave_out if not any(re.search(e, name) for name in names)]
        for expression in stale:
            print(f"{os.path.basename(program)}: \"{expression}\" of the benchmarks left out finds none")
        if stale:
            return 1
        # Google Benchmark's filter leaves out what a leading '-' finds.
        options.append("--benchmark_filter=-" + "|".join(leave_out))
        print(f"---- left out: {', '.join(n for n in names if any(re.search(e, n) for e in leave_out))}")
    failed = run_once(program, "no printer queue", os.path.join(folder, "no-server.sock"), options) != 0
    if prints and os.path.exists(socket_path(folder)):
        failed |= run_once(program, "two printer queues", socket_path(folder), options) != 0
    elif prints:
        reason = "the server was not started"
        if os.path.exists(unavailable_path(folder)):
            reason = open(unavailable_path(folder), encoding="utf-8").read().strip()
        print(f"---- not run with printer queues: {reason}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
