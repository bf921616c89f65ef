#!/usr/bin/env python3
"""Runs the chosen tests of a GoogleTest program in one process (CTest's
entry of a program, see endo_test in cmake/Endo.cmake).

    run_test_program.py [--may-select-none] [--only <gtest filter>] [--case-timeout <seconds>]
                        [--entry-timeout <seconds>] <program> <gtest filter>

It also stands before the program in the entry of a single case (label
"case", cmake/test_cases.cmake), whose command GoogleTest's discovery
writes: <program> --gtest_filter=<filter> [--gtest_also_run_disabled_tests]
runs as <program> <filter>, and <program> --gtest_list_tests [...] (the
discovery's own listing of the cases, when the program is built) runs the
program as it is.

Each test process costs seconds of start-up under the sanitizers, so the
tests share one. The entry fails when that process fails, whatever the
cases do when run again: every test of it that did not pass (failed, or
never ended because the process died) runs once more in a process of its
own, only to tell which fail there too and which fail only beside the
others. A case of the second kind depends on what ran before it; it is
named with the cases that ran before it in the process, in their order, as
a filter that runs them so. A process that fails after all its tests
passed (a leak found at exit, say) fails the entry as well, and so does one
that does not end after its last case; its last case is then named as
failed ("[  FAILED  ] <case> (passed, but its process ...)"), so that the
run's list of failed cases names the entry's case whatever part of its
process failed.

Each case has a bound of its own (--case-timeout, 600 s by default; the
program's entry gives its own, cmake/Endo.cmake): a case without a result
that long hangs. Its process is stopped (its whole process group), the
case is named as failed ("[  FAILED  ] <case> (hung: ...)") and not run
again, and the cases after it run on in a process of their own; so a
hung case costs the entry its bound, not the entry's whole time, and hides
no case after it. The time before the first case and after the last one
has the same bound: a process that neither starts a case nor ends in it is
stopped too, and fails the entry.

ctest kills the runner at the entry's time limit (--entry-timeout, the
entry's TIMEOUT, cmake/Endo.cmake) without a word (SIGKILL), and what was
running then would go unnamed. So the runner keeps the limit itself, from
the moment its process started, and stops a margin before it (a twentieth
of the limit, at least 10 s, at most a tenth of a short limit): a case
still running then is named as failed ("[  FAILED  ] <case> (hung: the
entry's time limit of <n> s was about to end)"), a case's bound is never
longer than the time left, and the runner ends with its summary. The
cases that did not run by then are listed as not run, and those that did
not pass are not run again; nor is any once less than the margin is left.

The cases the process ran are compared with those the filter lists on every
run, whatever its status: a case that ends the process with status 0
(exit(0), quick_exit(0)) leaves itself without a result and the cases after
it not run, and fails the entry like a crash.

A case is named as failed ("[  FAILED  ] <case> (<how>)", the lines
test.sh lists from ctest's log) the moment that is known, in the output of
its process: GoogleTest names a case that failed, the runner one it
stopped for hanging, one that skipped itself for what an earlier case did,
and one in which the process ended (a crash, status 0). Should ctest kill
the runner all the same (a machine too busy to run it in time), what it
printed by then is in the log, its summary at the end is not. The summary
names the failed cases again, with what they did when run again.

Every case a process skipped is listed after it with the reason the case
gave ("Skipped case: <name> (<program>): <reason>"). A skip is no pass when
its reason says the case "depends on an earlier case" (ORDER_SKIP_MARKER):
a case that skips itself after what an earlier case of its process did (a
step taken once per process) never runs beside the others, and an entry
where it did so fails; the case runs again in a process of its own, as a
failed one does, to tell whether it runs there. It belongs in a process of
its own (ENDO_TESTS_ALONE_<program>, cmake/test_groups.cmake). Other skips
(a tool not installed) are listed, not failed.

The filters are kept by hand (cmake/test_groups.cmake, scripts/tsan.sh), and
GoogleTest runs nothing and passes when a filter matches no test: each
pattern of the filter's positive part must choose at least one test, or
the entry fails and names it. --may-select-none lets a filter a person typed
for one run choose nothing. --only narrows the cases the filter chooses to
those the second filter chooses as well (a person's filter over the
entry's own).
"""
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^ ]+\.[^ ]+) \(")
STARTED = re.compile(r"^\[ RUN +\] ([^ ]+\.[^ ]+)$")
# GoogleTest's line before the message of GTEST_SKIP: "<file>:<line>: Skipped".
SKIP_HEADER = re.compile(r": Skipped$")
# The words of a skip's reason that say the case could not run after what an
# earlier case of its process did: such a skip fails the entry.
ORDER_SKIP_MARKER = "depends on an earlier case"
# The seconds a case may go without a result when the entry gives no bound.
DEFAULT_CASE_TIMEOUT = 600


class Run:
    """What one process of the program did."""

    def __init__(self):
        self.code = 0
        self.order = []  # the cases in the order they started
        self.passed, self.failed = set(), set()
        self.skipped = {}  # case: the reason it gave, in the order they skipped
        self.order_skipped = set()  # skipped for what an earlier case did
        self.hung = {}  # case: why it was stopped (its bound, the entry's limit), in order
        self.out_of_time = False  # stopped at the entry's time limit (or not started for it)
        self.stalled = False  # stopped with no case running (before the first, after the last)
        # The last case, when its process failed after it had passed (did not
        # end after it, or ended with a failure status): how, as its line says.
        self.after_last = {}
        self.before = {}  # case: the cases before it in its own process, in order


# The processes of the program now running: stopped with the runner.
RUNNING = []


def stop(process):
    """Kills the program's process and every process it started (its
    process group)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop_running_and_end(signum, _frame):
    """The runner itself is stopped (ctest at its limit, a person's Ctrl+C):
    the program, in a process group of its own, goes with it."""
    for process in RUNNING:
        stop(process)
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


def started_at():
    """The time on the monotonic clock at which this process started, when
    ctest's clock of the entry starts: on a loaded machine the interpreter
    takes seconds to start up."""
    now = time.monotonic()
    try:
        with open("/proc/self/stat", encoding="utf-8") as f:
            ticks = int(f.read().rsplit(") ", 1)[1].split()[19])
        with open("/proc/uptime", encoding="utf-8") as f:
            uptime = float(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return now
    return now - max(0.0, uptime - ticks / os.sysconf("SC_CLK_TCK"))


class Clock:
    """The entry's time limit (None: none) as ctest keeps it, and the end the
    runner keeps, a margin before it (on the monotonic clock)."""

    def __init__(self, limit):
        self.limit = limit
        self.margin = 0.0 if limit is None else max(limit / 20, min(10.0, limit / 10))
        self.end = float("inf") if limit is None else started_at() + limit - self.margin

    def left(self):
        """The seconds left until the runner's end."""
        return self.end - time.monotonic()

    def why(self):
        return f"the entry's time limit of {self.limit:g} s was about to end"


def failed_line(name, how):
    """The line that names a case as failed, as GoogleTest's own and as
    test.sh lists them from ctest's log ("[  FAILED  ] <case> (<how>)")."""
    return f"[  FAILED  ] {name} ({how})"


def run(program, gtest_filter, case_timeout, clock):
    """Runs the program and echoes its output; stops it when a case has no
    result within case_timeout seconds (or no case starts or the process
    does not end that long after the last), or at the clock's end; then
    lists the cases it skipped, with their reasons."""
    result = Run()
    process = subprocess.Popen([program, "--gtest_filter=" + gtest_filter], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    RUNNING.append(process)
    lines = queue.Queue()

    def read():
        for raw in process.stdout:
            lines.put(raw)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    reason = None  # the lines of a skip's message, once its header came
    running = None  # the case started and without a result yet
    deadline = time.monotonic() + case_timeout
    while True:
        try:
            raw = lines.get(timeout=max(0.0, min(deadline, clock.end) - time.monotonic()))
        except queue.Empty:
            stop(process)
            result.out_of_time = clock.end <= deadline
            if running:
                if result.out_of_time:
                    result.hung[running] = clock.why()
                    said = f"had no result when {clock.why()}"
                else:
                    result.hung[running] = f"no result within {case_timeout:g} s"
                    said = f"has had no result for {case_timeout:g} s: it hangs"
                print(f"\n{os.path.basename(program)}: {running} {said}; its process was stopped\n" +
                      failed_line(running, f"hung: {result.hung[running]}"), flush=True)
            else:
                result.stalled = True
                what = "started no case" if not result.order else "did not end after its last case"
                when = f"before {clock.why()}" if result.out_of_time else f"within {case_timeout:g} s"
                print(f"\n{os.path.basename(program)} {what} {when}; its process was stopped", flush=True)
                if result.order:
                    result.after_last[result.order[-1]] = f"its process did not end after it {when}"
            break
        if raw is None:
            break
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        started = STARTED.match(line)
        if started:
            result.before[started.group(1)] = list(result.order)
            result.order.append(started.group(1))
            running = started.group(1)
            deadline = time.monotonic() + case_timeout
            reason = None
            continue
        match = RESULT.match(line)
        if match:
            kind, name = match.groups()
            if kind == "SKIPPED":
                result.skipped[name] = " ".join(part.strip() for part in reason or [] if part.strip())
                if ORDER_SKIP_MARKER in result.skipped[name]:
                    result.order_skipped.add(name)
                    print(failed_line(name, f"skipped: {result.skipped[name]}"), flush=True)
                else:
                    result.passed.add(name)
            else:
                (result.failed if kind == "FAILED" else result.passed).add(name)
            running = None
            deadline = time.monotonic() + case_timeout
            reason = None
        elif reason is not None:
            reason.append(line)
        elif SKIP_HEADER.search(line):
            reason = []
    result.code = process.wait()
    RUNNING.remove(process)
    if running and running not in result.hung:
        # Crashed, or ended the process with status 0, in its middle.
        ended = f"signal {-result.code}" if result.code < 0 else f"status {result.code}"
        print(f"\n{failed_line(running, f'no result: the process ended with {ended}')}", flush=True)
    elif result.code != 0 and result.order and not result.stalled and all(n in result.passed for n in result.order):
        # Every case passed (a failed one would explain the status): the
        # process failed at its end, a leak found at exit, say.
        ended = f"signal {-result.code}" if result.code < 0 else f"status {result.code}"
        result.after_last[result.order[-1]] = f"its process ended with {ended} after it"
    if result.skipped:
        print(f"\n{len(result.skipped)} skipped in this process:")
        name_of_program = os.path.basename(program)
        for name, why in result.skipped.items():
            print(f"Skipped case: {name} ({name_of_program}): {why or 'no reason given'}")
        sys.stdout.flush()
    return result


def run_shared(program, gtest_filter, chosen, case_timeout, clock):
    """Runs the chosen cases in one process; when a case hangs, the cases
    not started yet run on in another process, and so on while there is
    time. What they did together, as of one run whose status is the first
    that was not 0."""
    parts = [run(program, gtest_filter, case_timeout, clock)]
    while parts[-1].hung and not parts[-1].out_of_time:
        started = {name for part in parts for name in part.order}
        rest = [name for name in chosen if name not in started]
        if not rest:
            break
        print(f"\n---- the {len(rest)} cases after {list(parts[-1].hung)[-1]}, in a process of their own", flush=True)
        parts.append(run(program, ":".join(rest), case_timeout, clock))
    shared = Run()
    for part in parts:
        shared.code = shared.code or part.code
        shared.order += part.order
        shared.passed |= part.passed
        shared.failed |= part.failed
        shared.skipped.update(part.skipped)
        shared.order_skipped |= part.order_skipped
        shared.hung.update(part.hung)
        shared.stalled = shared.stalled or part.stalled
        shared.out_of_time = shared.out_of_time or part.out_of_time
        shared.before.update(part.before)
        shared.after_last.update(part.after_last)
    return shared


def listed(program, gtest_filter):
    """The test names the filter chooses, in the program's order; disabled
    tests, which the program lists but does not run, are left out."""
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
    return [name for name in names if not any(part.startswith("DISABLED_") for part in re.split(r"[./]", name))]


def pattern_regex(pattern):
    """A GoogleTest pattern ('*' any text, '?' one character) as a regular
    expression over a whole test name."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern) + r"\Z")


def unmatched_patterns(gtest_filter, names):
    """The patterns of the filter's positive part that match none of names."""
    positive = gtest_filter.split("-", 1)[0] or "*"
    patterns = [p for p in positive.split(":") if p]
    return [p for p in patterns if not any(pattern_regex(p).match(name) for name in names)]


def report_hung(hung):
    """Names the cases stopped for hanging as failed cases of the run."""
    if hung:
        print("\nHung: the process was stopped and the cases after it ran on in another while there was time:")
        for name, how in hung.items():
            print(failed_line(name, f"hung: {how}"), flush=True)


def report_after_last(shared):
    """Names the cases that passed but after which their process failed (did
    not end, or ended with a failure status) as failed cases of the run: the
    entry failed there, and its case is listed with the others."""
    named = {name: how for name, how in shared.after_last.items() if name in shared.passed}
    if named:
        print("\nPassed, but the process failed after the case:")
        for name, how in named.items():
            print(failed_line(name, f"passed, but {how}"), flush=True)


def how_beside(shared, name):
    """What the case did in the shared process, when it did not pass."""
    if name in shared.order_skipped:
        return f"skipped beside the others: {shared.skipped[name]}"
    return ("failed" if name in shared.failed else "did not end") + " beside the others"


def gtest_command(args):
    """The program and its filter from the program's own command line as a
    single case's entry gives it (see the top); a listing runs the program
    in place of the runner. None when the command is of another form."""
    program, options = args[0], args[1:]
    if "--gtest_list_tests" in options:
        os.execv(program, [program] + options)
    filters = [o.split("=", 1)[1] for o in options if o.startswith("--gtest_filter=")]
    others = [o for o in options if not o.startswith("--gtest_filter=") and o != "--gtest_also_run_disabled_tests"]
    if len(filters) != 1 or others:
        return None
    return [program, filters[0]]


def print_not_run(names, clock):
    """Lists the cases the entry's time limit left without a run."""
    print(f"\nNot run ({clock.why()}):")
    for name in names:
        print(f"  {name}")


def main(argv):
    args, may_select_none, only, case_timeout, entry_timeout = [], False, None, DEFAULT_CASE_TIMEOUT, None
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg == "--may-select-none":
            may_select_none = True
        elif arg == "--only" and rest:
            only = rest.pop(0)
        elif arg == "--case-timeout" and rest:
            case_timeout = float(rest.pop(0))
        elif arg == "--entry-timeout" and rest:
            entry_timeout = float(rest.pop(0))
        else:
            args.append(arg)
    if len(args) > 1 and args[1].startswith("--gtest_"):
        args = gtest_command(args) or []
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, gtest_filter = args
    clock = Clock(entry_timeout)
    by_filter = listed(program, gtest_filter)
    chosen = by_filter
    if only is not None:
        narrowed = set(listed(program, only))
        chosen = [name for name in by_filter if name in narrowed]
        if not chosen:
            print(f"{program}: the filter \"{gtest_filter}\" and \"{only}\" choose no test together", flush=True)
            return 0 if may_select_none else 1
    # The names themselves when narrowed: GoogleTest takes one filter.
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop_running_and_end)
    shared = run_shared(program, ":".join(chosen) if only is not None else gtest_filter, chosen, case_timeout, clock)
    bound = f"{case_timeout:g} s"
    empty = [] if may_select_none else unmatched_patterns(gtest_filter, by_filter)
    for pattern in empty:
        print(f"\n{program}: the pattern \"{pattern}\" of the filter \"{gtest_filter}\" chooses no test", flush=True)
    # Every chosen case must have passed in the shared process, whatever its
    # status.
    # A hung case is not run again: alone it would most likely hang as long
    # once more.
    again = [name for name in chosen if name not in shared.passed and name not in shared.hung]
    if shared.code == 0 and not again:
        return 1 if empty else 0
    if shared.stalled and not shared.order:
        when = f"before {clock.why()}" if shared.out_of_time else f"within {bound}"
        print(f"\n{program}: no case started {when}; none runs again", flush=True)
        if shared.out_of_time:
            print_not_run(chosen, clock)
        return 1

    if not again:
        if not shared.hung:
            print(f"\n{program}: every test passed but the process ended with {shared.code}", flush=True)
        report_hung(shared.hung)
        report_after_last(shared)
        return 1
    ended = len(shared.passed) + len(shared.failed) + len(shared.order_skipped)
    if shared.out_of_time:
        print(f"\n{program}: {clock.why()}; the tests that did not pass do not run again:", flush=True)
    elif shared.code == 0 and ended == len(chosen):
        print(f"\n{program}: {len(shared.order_skipped)} of {len(chosen)} cases skipped themselves for what an earlier "
              f"case did (\"{ORDER_SKIP_MARKER}\"): each test that did not pass runs again in a process of its own:",
              flush=True)
    elif shared.code == 0:
        unended = [name for name in shared.order if name not in shared.passed and name not in shared.failed and
                   name not in shared.order_skipped]
        print(f"\n{program} ended with status 0 after {ended} of {len(chosen)} "
              "cases" + (f", in {unended[0]}" if unended else "") + ": each test that did not pass runs again in a "
              "process of its own:", flush=True)
    elif shared.hung:
        print(f"\n{program}: {len(shared.hung)} case(s) hung (named below); each other test that did not pass runs "
              "again in a process of its own:", flush=True)
    else:
        print(f"\n{program} ended with {shared.code}; each test that did not pass runs again in a process of its own:",
              flush=True)
    still, only_beside, not_started, not_again = [], [], [], []
    for name in again:
        # A process started with less than the margin left would most
        # likely be stopped before its case ends.
        if clock.left() <= clock.margin:
            not_again.append(name)
            continue
        print(f"\n---- {name} alone", flush=True)
        alone = run(program, name, case_timeout, clock)
        if alone.code != 0 or name not in alone.passed:
            still.append((name, alone))
        elif name in shared.order:
            only_beside.append(name)
        else:
            not_started.append(name)
    if not_started:
        print("\nNot started in the shared process (it had ended), passed alone:")
        for name in not_started:
            print(f"  {name}")
    # A case that ran first in the shared process met nothing an earlier
    # case left behind: it failed by chance (the machine's load, a race),
    # and passing once more tells nothing of the order of the cases.
    first = [name for name in only_beside if not shared.before[name]]
    only_beside = [name for name in only_beside if name not in first]
    if first:
        print("\nFailed as the first case of the process and passed when run again: it fails by chance, "
              "not for what ran before it.")
        for name in first:
            how = "failed" if name in shared.failed else "did not end"
            print(failed_line(name, f"{how} as the first case, passed when run again"))
    if only_beside:
        print("\nFailed beside the other cases but passed alone: it depends on what ran before it in the process.")
        for name in only_beside:
            before = shared.before[name]
            print(failed_line(name, f"{how_beside(shared, name)}, passed alone"))
            print(f"  after {len(before)} cases; to run them in that order:")
            print(f"  {program} --gtest_filter={':'.join(before + [name])}")
    if still:
        print("\nFailed in a process of its own too:")
        for name, alone in still:
            if name in alone.hung:
                how = f", hung: {alone.hung[name]}"
            elif name in alone.order_skipped:
                how = f", skipped: {alone.skipped[name]}"
            elif alone.code != 0 or name in alone.failed:
                how = ""
            else:
                how = ", the process ended with status 0 before its result"
            print(failed_line(name, f"alone{how}"))
    unrun = [name for name in not_again if name not in shared.order]
    if len(unrun) < len(not_again):
        print("\nFailed beside the other cases, not run again alone:")
        for name in not_again:
            if name in shared.order:
                print(failed_line(name, f"{how_beside(shared, name)}, not run again: {clock.why()}"))
    if unrun:
        print_not_run(unrun, clock)
    report_hung(shared.hung)
    report_after_last(shared)
    # The shared process failed, ended before its cases did, or skipped a
    # case for the order of the cases: whatever the cases did alone, so does
    # the entry.
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
