#!/usr/bin/env python3
"""The tape's refusals of belvanter.exe under wine, as on the terminal: a file that is not a
tape, the standard output under the tape's own name, a tape whose folder is missing, a name
with a control character; each with status 2 and one line on the standard error, the file
left as it was and nothing created. Then a tape that is one, appended to.

    tape_refusals_test.py PROGRAM.exe
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_console  # noqa: E402

program = sys.argv[1]
env = dict(os.environ, WINEDEBUG="-all")
KEYS = b"\r10\r33\r7\rn\rn\r"
HEADER = (b"time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
          b"discount_percent,discount_price,new_sales_tax,discounted_total,overflowed\r\n")
failed = 0


def check(name, problems):
    global failed
    print("%s %s%s" % ("FAIL" if problems else "PASS", name, ": " + "; ".join(problems) if problems else ""))
    failed += bool(problems)


def run(tape, stdout=None):
    keys = tempfile.TemporaryFile()
    keys.write(KEYS)
    keys.seek(0)
    r = subprocess.run(["wine", program, "--tape", tape], stdin=keys, stdout=stdout or subprocess.PIPE,
                       stderr=subprocess.PIPE, env=env, timeout=120)
    return r.returncode, r.stderr


def refused(name, tape, reason, status, err, before=None, path=None):
    problems = []
    if status != 2:
        problems.append("status %d" % status)
    wanted = b"belvanter: tape '" + tape.encode() + b"': cannot open it for appending: " + reason + b"\n"
    if err != wanted:
        problems.append("error %r, expected %r" % (err, wanted))
    if path is not None:
        now = open(path, "rb").read() if os.path.exists(path) else None
        if now != before:
            problems.append("the file holds %r, was %r" % (now, before))
    check(name, problems)


with tempfile.TemporaryDirectory() as work:
    prose = os.path.join(work, "prose.csv")
    with open(prose, "wb") as f:
        f.write(b"hello\r\n")
    tape = wine_console.windows_path(prose)
    status, err = run(tape)
    refused("a file that is not a tape", tape, b"it is not a tape: its first line is not the tape's header",
            status, err, b"hello\r\n", prose)

    same = os.path.join(work, "same.csv")
    tape = wine_console.windows_path(same)
    with open(same, "wb") as out:
        status, err = run(tape, stdout=out)
    refused("the standard output under the tape's name", tape, b"it is the standard output", status, err, b"", same)

    missing = os.path.join(work, "shop")
    tape = wine_console.windows_path(os.path.join(missing, "tape.csv"))
    status, err = run(tape)
    refused("a tape whose folder is missing", tape,
            b"its folder '" + wine_console.windows_path(missing).encode() +
            b"' does not exist (make the folder first, or give a tape in a folder that exists)", status, err)
    if os.path.exists(missing):
        check("nothing created for a missing folder", ["the folder was made"])

    status, err = run(wine_console.windows_path(os.path.join(missing, "tape\x07.csv")))
    check("a control character in the name is quoted",
          [] if status == 2 and b"tape\\x07.csv'" in err and b"\x07" not in err else ["status %d, error %r" % (status, err)])

    good = os.path.join(work, "tape.csv")
    with open(good, "wb") as f:
        f.write(b"\xef\xbb\xbf" + HEADER.replace(b"\r\n", b"\n"))
    status, err = run(wine_console.windows_path(good))
    after = open(good, "rb").read()
    lines = after.split(b"\n")
    check("a tape saved by a spreadsheet is appended to",
          [] if status == 0 and err == b"" and len(lines) == 3 and lines[1].endswith(b",10,33,7,no,13.30,0.93,14.23,,,,,\r")
          else ["status %d, error %r, tape %r" % (status, err, after)])

sys.exit(1 if failed else 0)
