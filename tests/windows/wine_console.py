"""Runs the console harness (console_harness.exe) under wine on a pseudo-terminal of 80 x 25:
wine gives a program whose standard input and output are a terminal a console of that size,
and the harness runs the program under test on that console. What the terminal shows is
drained and thrown away; the harness reports the console's cells itself.

    results = run_plan(harness, plan_text)   # a list of dicts, one a run
"""

from __future__ import annotations

import fcntl
import os
import struct
import subprocess
import tempfile
import termios
import threading

ROWS, COLUMNS = 25, 80


def _drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


def run_plan(harness, plan, timeout=900, rows=ROWS):
    """Plays `plan` (console_harness's plan text) on a terminal of `rows` rows and returns its
    results."""
    with tempfile.TemporaryDirectory(prefix="belvanter-console-") as work:
        plan_path = os.path.join(work, "plan.txt")
        results_path = os.path.join(work, "results.txt")
        with open(plan_path, "w", encoding="utf-8") as f:
            f.write(plan)
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, COLUMNS, 0, 0))
        env = dict(os.environ, WINEDEBUG="-all")
        child = subprocess.Popen(["wine", os.path.abspath(harness), plan_path, results_path], stdin=slave, stdout=slave,
                                 stderr=slave, env=env, start_new_session=True, cwd=work)
        os.close(slave)
        drainer = threading.Thread(target=_drain, args=(master,), daemon=True)
        drainer.start()
        try:
            status = child.wait(timeout=timeout)
        finally:
            if child.poll() is None:
                child.kill()
            os.close(master)
        if status != 0:
            raise RuntimeError("console_harness ended with status %d" % status)
        with open(results_path, encoding="utf-8") as f:
            return parse(f.read())


def parse(text):
    results, current = [], None
    for line in text.split("\n"):
        word, _, rest = line.partition(" ")
        if word == "result":
            current = {"name": rest, "rows": [], "attrs": []}
        elif current is None:
            continue
        elif word == "status":
            current["status"] = rest
        elif word == "exit":
            current["exit_status"] = int(rest)
        elif word == "cursor":
            r, c, v = map(int, rest.split())
            current["cursor"] = [r, c]
            current["cursor_visible"] = v == 1
        elif word == "cpu":
            current["cpu_us"] = int(rest)
        elif word == "buffer":
            current["buffer"] = list(map(int, rest.split()))
        elif word == "played":
            current["played"] = int(rest)
        elif word == "title":
            current["title"] = rest
        elif word == "below":
            current["below"] = rest
        elif word == "mode-restored":
            current["mode_restored"] = rest == "1"
        elif word == "row":
            current["rows"].append(rest)
        elif word == "attrs":
            current["attrs"].append([int(rest[i:i + 2], 16) for i in range(0, len(rest), 2)])
        elif word == "end":
            current.setdefault("exit_status", None)
            results.append(current)
            current = None
    return results


def plan_run(name, command, ahead=(), steps=(), env=(), size=None, closed=None, colours=None, window=None):
    """One run of a plan: `steps` are lists of key codes, "break", or ("event", NAME);
    `size` (columns, rows) the console's buffer and window at the start; `window` the
    window's rows, where it is to be higher than 25."""
    lines = ["run " + name, "program " + command]
    if size:
        lines.append("size %d %d" % tuple(size))
    if window:
        lines.append("window %d" % window)
    if closed is not None:
        lines.append("closed %d" % closed)
    if colours is not None:
        lines.append("colours %02x" % colours)
    lines += ["env " + e for e in env]
    if ahead:
        lines.append("ahead " + " ".join(map(str, ahead)))
    for step in steps:
        if step == "break":
            lines.append("break")
        elif isinstance(step, tuple):
            lines.append("event " + step[1])
        else:
            lines.append("keys " + " ".join(map(str, step)))
    lines.append("end")
    return "\n".join(lines) + "\n"


def windows_path(path):
    """A path of this machine as wine's programs name it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
