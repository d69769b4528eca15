#!/usr/bin/env python3
"""The faults of the Windows console edition on a real console (wine's, through
console_harness): the division report, an exception nobody handles, every start-up step
refused, the console's control events (a closed console, logoff, shutdown and Ctrl-Break,
which wine cannot send, handed to the platform's handler through the test seam), a tape on
a place that cannot take it. After every end the console input's mode must be as before.

    console_faults.py --harness console_harness.exe --program belvanter.exe --fault-child fault_child.exe
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_console  # noqa: E402

ENDED_BY_CONSOLE = 0xC000013A
ACCESS_VIOLATION = 0xC0000005
TO_SALE_QUESTION = [[13], [49, 48, 13], [13], [55, 13]]  # Enter, 10, the default markup, 7
CONTROL = {"Ctrl-Break": 1, "a closed console": 2, "logoff": 5, "shutdown": 6}
START_STEPS = ["standard input", "the wake-up events", "the console's control events", "the exception handlers",
               "the console's input mode", "the console's screen buffer"]


class Checks:
    def __init__(self):
        self.failures = 0
        self.passes = 0

    def case(self, name, got, wanted):
        """`wanted`: (description, predicate on the result) pairs."""
        problems = [what for what, ok in wanted if not ok(got)]
        if got.get("status") == "exited" and not got.get("mode_restored"):
            problems.append("the console input's mode is not as before")
        if problems:
            self.failures += 1
            print("FAIL %s: %s (status %s, exit %s, rows %r)" % (
                name, "; ".join(problems), got.get("status"), got.get("exit_status"),
                [r.rstrip() for r in got["rows"] if r.strip()][:6]))
        else:
            self.passes += 1
            print("PASS %s" % name)


def exited(status):
    return ("exit status %s" % status, lambda g: g.get("status") == "exited" and g.get("exit_status") == status)


def row(n, text):
    return ("row %d %r" % (n, text), lambda g: g["rows"][n].rstrip() == text)


def row_starts(n, text):
    return ("row %d begins %r" % (n, text), lambda g: g["rows"][n].startswith(text))


def cursor(r, c, shown=True):
    return ("cursor at %d,%d %s" % (r, c, "shown" if shown else "hidden"),
            lambda g: g.get("cursor") == [r, c] and g.get("cursor_visible") == shown)


def shown():
    return ("cursor shown", lambda g: g.get("cursor_visible") is True)


def tape_record(path, cost, total):
    def ok(_):
        with open(path, encoding="ascii", newline="") as f:
            lines = f.read().split("\r\n")
        fields = lines[1].split(",") if len(lines) > 2 else []
        return len(lines) == 3 and fields[1] == cost and fields[7] == total
    return ("the tape holds the item's record", ok)


def arguments(doc):
    """The command line of the harness's tests: --harness, --program and --fault-child."""
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--harness", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--fault-child", required=True)
    return ap.parse_args()


def check_all(what, results, cases):
    """Each case's wants against its run's result; prints a line a case and the sum, and
    gives the exit status."""
    by_name = {r["name"]: r for r in results}
    checks = Checks()
    for name, wanted in cases:
        if name not in by_name:
            checks.failures += 1
            print("FAIL %s: no result" % name)
            continue
        checks.case(name, by_name[name], wanted)
    print("%s: %d of %d passed" % (what, checks.passes, checks.passes + checks.failures))
    return 1 if checks.failures else 0


def main():
    a = arguments(__doc__)
    child = wine_console.windows_path(a.fault_child)
    program = wine_console.windows_path(a.program)
    work = tempfile.mkdtemp(prefix="belvanter-faults-")
    plan, cases = "", []

    def add(name, command, wanted, ahead=(), steps=(), closed=None, env=(), colours=None):
        nonlocal plan
        plan += wine_console.plan_run(name, command, ahead, steps, env=env, closed=closed,
                                      colours=colours)
        cases.append((name, wanted))

    add("division-fault-report", child + " divide",
        [exited(1), row(0, "TotalRun-time error #25 in line 30."), cursor(0, 35)])
    add("unhandled-exception-puts-the-console-back", child + " access",
        [exited(ACCESS_VIOLATION), row(0, "Total"), shown()])
    for step, name in enumerate(START_STEPS):
        add("start-fails-at-%d" % step, "%s start-fails %d" % (child, step),
            [exited(3), row_starts(0, "belvanter: cannot start: %s: " % name), shown()])
    tapes = {}
    for way, kind in CONTROL.items():
        tape = os.path.join(work, "tape-%d.csv" % kind)
        event = "belvanter-control-%d-%d" % (os.getpid(), kind)
        if kind == 1:  # the break: the next key read at a prompt ends the program
            add("control-%s-then-a-key-ends" % way.replace(" ", "-"), "%s control %s %d" % (child, event, kind),
                [exited(0), cursor(7, 27)], steps=[("event", event), [13]])
            continue
        tapes[way] = tape
        add("control-%s-at-the-sale-question-keeps-the-record" % way.replace(" ", "-"),
            "%s control %s %d %s" % (child, event, kind, wine_console.windows_path(tape)),
            [exited(ENDED_BY_CONSOLE), row(8, "Is this item on sale?"), shown(), tape_record(tape, "10", "14.23")],
            steps=TO_SALE_QUESTION + [("event", event)])
    # A missing standard handle is refused, naming it: taken as an empty keyboard it would end
    # the program at once with status 0, as if all had gone well.
    for handle, name in enumerate(["standard input", "standard output"]):
        add("no-%s-is-refused" % name.replace(" ", "-"), program,
            [exited(3), row_starts(0, "belvanter: cannot start: %s: " % name)], closed=handle)
    add("no-standard-error-is-refused", program, [exited(3)], closed=2)
    # The console's own colours (yellow on blue here) for every cell with NO_COLOR, the
    # screen's light grey on black without; set but empty, it asks for nothing.
    def all_cells(colour):
        return ("every cell in %02x" % colour, lambda g: all(a == colour for row in g["attrs"] for a in row))
    for setting, colour in (("NO_COLOR=1", 0x1E), ("NO_COLOR=", 0x07), ("BELVANTER_NOTHING=1", 0x07)):
        add("colours-with-%s" % setting.replace("=", "-is-"), program,
            [row_starts(0, "                 Belvanter"), all_cells(colour)], env=[setting], colours=0x1E)
    add("tape-on-a-read-only-place", program + " --tape Z:\\proc\\version",
        [exited(2), row_starts(0, "belvanter: tape 'Z:\\proc\\version': cannot open it for appending: ")])
    add("tape-on-a-full-place", program + " --tape Z:\\dev\\full",
        [exited(2), row_starts(0, "belvanter: tape 'Z:\\dev\\full': cannot open it for appending: ")])

    return check_all("console faults", wine_console.run_plan(a.harness, plan), cases)


if __name__ == "__main__":
    sys.exit(main())
