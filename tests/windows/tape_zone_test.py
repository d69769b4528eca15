#!/usr/bin/env python3
"""The tape's time under wine in time zones far from UTC, east and west, whole hours and not:
each record's time is the local time with the zone's offset, as the machine's zone database
gives them for now.

    tape_zone_test.py PROGRAM.exe
"""

import datetime
import os
import subprocess
import sys
import tempfile
import zoneinfo

program = sys.argv[1]
zones = ["Asia/Kathmandu", "Pacific/Kiritimati", "Pacific/Pago_Pago", "America/St_Johns", "UTC"]
keys = b"\r10\r\r7\rn\rn\r"  # the opening screen, one item not on sale, no more
failed = 0
with tempfile.TemporaryDirectory() as folder:
    for zone in zones:
        tape = os.path.join(folder, zone.replace("/", "-") + ".csv")
        env = dict(os.environ, WINEDEBUG="-all", TZ=zone)
        before = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
        r = subprocess.run(["wine", program, "--tape", "Z:" + tape.replace("/", "\\")], input=keys,
                           capture_output=True, env=env, timeout=120)
        after = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
        problems = []
        if r.returncode != 0:
            problems.append("status %d: %r" % (r.returncode, r.stderr[:200]))
        lines = open(tape, "rb").read().split(b"\r\n") if os.path.exists(tape) else []
        if len(lines) != 3 or lines[2] != b"":
            problems.append("the tape holds %r" % lines)
        else:
            shown = lines[1].split(b",")[0].decode()
            try:
                when = datetime.datetime.fromisoformat(shown)
            except ValueError:
                when = None
            if when is None or when.utcoffset() != before.utcoffset():
                problems.append("the time %s, the zone's offset is %s" % (shown, before.isoformat()[-6:]))
            elif not before.replace(microsecond=0) <= when <= after:
                problems.append("the time %s is not between %s and %s" % (shown, before, after))
        print("%s %s%s" % ("FAIL" if problems else "PASS", zone, ": " + "; ".join(problems) if problems else ""))
        failed += bool(problems)
sys.exit(1 if failed else 0)
