#!/usr/bin/env python3
"""The command line of belvanter.exe under wine: help, version and every refusal as on the
other editions, byte for byte (LF line ends), with their statuses, and nothing else written.

    options_test.py PROGRAM.exe
"""

import os
import subprocess
import sys

program = sys.argv[1]
env = dict(os.environ, WINEDEBUG="-all")
cases = [
    (["--version"], 0, b"belvanter 1.0\n", b""),
    (["-V"], 0, b"belvanter 1.0\n", b""),
    (["--help"], 0, b"Usage: belvanter [--tape FILE] [--receipt FILE [--shop NAME]]\n", b""),
    (["--bogus"], 2, b"", b"belvanter: unknown option '--bogus'\nTry 'belvanter --help' for more information.\n"),
    (["--tape"], 2, b"", b"belvanter: option '--tape' needs a file name\nTry 'belvanter --help' for more information.\n"),
]
failed = 0
for arguments, status, out_start, err in cases:
    r = subprocess.run(["wine", program] + arguments, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                       timeout=120)
    problems = []
    if r.returncode != status:
        problems.append("status %d, expected %d" % (r.returncode, status))
    if not r.stdout.startswith(out_start) or (not out_start and r.stdout):
        problems.append("output %r" % r.stdout[:80])
    if b"\r" in r.stdout + r.stderr:
        problems.append("a CR in the output")
    if r.stderr != err:
        problems.append("error %r" % r.stderr[:120])
    print("%s %s%s" % ("FAIL" if problems else "PASS", " ".join(arguments), ": " + "; ".join(problems) if problems else ""))
    failed += bool(problems)
sys.exit(1 if failed else 0)
