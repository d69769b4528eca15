#!/usr/bin/env python3
"""The shared acceptance dialogues on the Windows console: every scenario of
../shared/acceptance typed into belvanter.exe on a real console (wine's), typed ahead and
answer by answer, and the console's cells, attributes, cursor, status and exit status
compared with the expected screens, as the tmux runner and the page's tests do. After an
exit the console input's mode must be as before.

    console_acceptance.py --harness console_harness.exe --program belvanter.exe --acceptance DIR
"""

from __future__ import annotations

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_console  # noqa: E402

MODES = ("typeahead", "stepwise")
# Consoles of other sizes, each given one whole dialogue answer by answer: the screen is the
# same 80 x 25 in the console's buffer, grown where it was smaller.
SIZED_SCENARIO = "again-Y-comma-N-redo"
SIZES = ((60, 20), (80, 10), (40, 25), (100, 30))


def answer_steps(keys, break_before):
    """One answer per step (up to and including each Enter), the break where it belongs."""
    steps, current = [], []
    for i, key in enumerate(keys):
        if break_before == i:
            if current:
                steps.append(current)
            current = []
            steps.append("break")
        current.append(key)
        if key == 13:
            steps.append(current)
            current = []
    if current:
        steps.append(current)
    if break_before is not None and break_before >= len(keys):
        steps.append("break")
    return steps


def plan_for(scenario, mode, program, size=None):
    keys, brk = scenario["keys"], scenario.get("break_before_key")
    if mode == "typeahead":
        upto = len(keys) if brk is None else min(brk, len(keys))
        ahead, steps = keys[:upto], ([] if brk is None else ["break", keys[upto:]])
    else:
        ahead, steps = [], answer_steps(keys, brk)
    return wine_console.plan_run(run_name(scenario, mode, size), program, ahead, steps, size=size)


def run_name(scenario, mode, size=None):
    return "%s[%s%s]" % (scenario["name"], mode, "-%dx%d" % size if size else "")


def differences(got, want):
    found = []
    if got.get("status") != want["status"]:
        found.append("status %s, expected %s" % (got.get("status"), want["status"]))
    if got.get("exit_status") != want.get("exit_status"):
        found.append("exit status %s, expected %s" % (got.get("exit_status"), want.get("exit_status")))
    for row in range(wine_console.ROWS):
        g, w = got["rows"][row] if row < len(got["rows"]) else "", want["rows"][row]
        if g != w:
            found.append("row %d %r, expected %r" % (row, g.rstrip(), w.rstrip()))
        elif got["attrs"][row] != want["attrs"][row]:
            column = next(c for c in range(wine_console.COLUMNS) if got["attrs"][row][c] != want["attrs"][row][c])
            found.append("row %d column %d attribute %d, expected %d" %
                         (row, column, got["attrs"][row][column], want["attrs"][row][column]))
    if got.get("cursor") != list(want["cursor"]):
        found.append("cursor %s, expected %s" % (got.get("cursor"), want["cursor"]))
    if got.get("cursor_visible") != want["cursor_visible"]:
        found.append("cursor shown %s, expected %s" % (got.get("cursor_visible"), want["cursor_visible"]))
    if got.get("buffer", [80, 25])[0] < 80 or got.get("buffer", [80, 25])[1] < 25:
        found.append("the console's buffer is %s, smaller than the screen" % got.get("buffer"))
    if got.get("status") == "exited" and not got.get("mode_restored"):
        found.append("the console input's mode is not as before")
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--harness", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--acceptance", required=True)
    ap.add_argument("names", nargs="*", help="only these scenarios")
    a = ap.parse_args()

    scenario_dir = os.path.join(a.acceptance, "scenarios")
    runs, plan = [], ""
    for f in sorted(os.listdir(scenario_dir)):
        if not f.endswith(".json"):
            continue
        with open(os.path.join(scenario_dir, f), encoding="utf-8") as fh:
            scenario = json.load(fh)
        scenario.setdefault("name", f[:-5])
        if a.names and scenario["name"] not in a.names:
            continue
        with open(os.path.join(a.acceptance, "expected", f), encoding="utf-8") as fh:
            expected = json.load(fh)
        for mode in MODES:
            if scenario.get("mode") in (None, "both", mode):
                runs.append((scenario, mode, None, expected))
                plan += plan_for(scenario, mode, wine_console.windows_path(a.program))
        if scenario["name"] == SIZED_SCENARIO:
            for size in SIZES:
                runs.append((scenario, "stepwise", size, expected))
                plan += plan_for(scenario, "stepwise", wine_console.windows_path(a.program), size)
    results = {r["name"]: r for r in wine_console.run_plan(a.harness, plan)}
    counts = {m: [0, 0] for m in MODES + ("sized",)}
    failed = 0
    for scenario, mode, size, expected in runs:
        name = run_name(scenario, mode, size)
        got = results.get(name)
        found = ["no result"] if got is None else differences(got, expected)
        if size:
            mode = "sized"
        counts[mode][1] += 1
        if found:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(found[:4])))
        else:
            counts[mode][0] += 1
    print("console: typed ahead %d of %d passed, answer by answer %d of %d passed, on other console sizes %d of %d"
          % (counts["typeahead"][0], counts["typeahead"][1], counts["stepwise"][0], counts["stepwise"][1],
             counts["sized"][0], counts["sized"][1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
