#!/usr/bin/env python3
"""The counter's books of belvanter.exe under wine: a morning's dialogue through a pipe with a
tape and a receipt, a void on a tape written before voids and on the new one, and the totals as
CSV against sums this script makes itself from the tape's records.

    books_test.py PROGRAM.exe
"""

import os
import subprocess
import sys
import tempfile

program = os.path.abspath(sys.argv[1])
env = dict(os.environ, WINEDEBUG="-all", TZ="UTC")
header = (b"time,wholesale_cost,markup_percent,tax_rate_percent,tax_exempt,selling_price,sales_tax,total,"
          b"discount_percent,discount_price,new_sales_tax,discounted_total,overflowed")
problems = []


def run(arguments, keys=b"", cwd=None):
    return subprocess.run(["wine", program] + arguments, input=keys, capture_output=True, env=env, cwd=cwd,
                          timeout=120)


def check(condition, what):
    print("%s %s" % ("PASS" if condition else "FAIL", what))
    if not condition:
        problems.append(what)


def cents(text):
    negative = text.startswith(b"-")
    value = int(text.lstrip(b"-").replace(b".", b""))
    return -value if negative else value


def cents_text(value):
    return "%s%d.%02d" % ("-" if value < 0 else "", abs(value) // 100, abs(value) % 100)


def rows_from(tapes):
    """The per-date-and-rate rows of the totals, made from the records themselves."""
    rows = {}
    for tape in tapes:
        add_rows(tape, rows)
    return ["%s,%s,%s,%d,%d,%s,%s,%s,%s,%d" % (k[0], k[2], k[3], s[0], s[1], cents_text(s[3]), cents_text(s[4]),
                                                cents_text(s[5]), cents_text(s[6]), s[2])
            for k, s in sorted(rows.items())]


def add_rows(tape, rows):
    lines = tape.split(b"\r\n")[1:-1]
    voided = set()
    for line in lines:
        f = line.split(b",")
        if len(f) == 14:
            voided.add(int(f[13].split(b" ")[-1]))
    for number, line in enumerate(lines, start=2):
        f = line.split(b",")
        if len(f) != 13:
            continue
        key = (f[0][:10].decode(), float(f[3]), f[3].decode(), f[4].decode())
        s = rows.setdefault(key, [0, 0, 0, 0, 0, 0, 0])  # items voids over sales tax total discounts
        sale = f[8] != b""
        if number in voided:
            s[1] += 1
        elif f[12]:
            s[2] += 1
        else:
            s[0] += 1
            s[3] += cents(f[9 if sale else 5])
            s[4] += cents(f[10 if sale else 6])
            s[5] += cents(f[11 if sale else 7])
            s[6] += cents(f[5]) - cents(f[9]) if sale else 0


with tempfile.TemporaryDirectory() as folder:
    old = (header + b"\r\n2026-12-21T17:59:01+00:00,20,50,8.25,no,30.00,2.48,32.48,,,,,\r\n"
           b"2026-12-21T17:59:02+00:00,20,50,8.25,no,30.00,2.48,32.48,10,27.00,2.23,29.23,\r\n")
    with open(os.path.join(folder, "old.csv"), "wb") as f:
        f.write(old)
    r = run(["--void-last", "old.csv"], cwd=folder)
    with open(os.path.join(folder, "old.csv"), "rb") as f:
        after = f.read()
    check(r.returncode == 0 and r.stdout.startswith(b"Voided line 3 of 'old.csv': ")
          and r.stdout.endswith(b", price 27.00, sales tax 2.23, total 29.23\n"), "a void on an old tape: %r" % r.stdout)
    check(after.startswith(old) and after[len(old):].endswith(
        b",20,50,8.25,no,-30.00,-2.48,-32.48,10,-27.00,-2.23,-29.23,,void of line 3\r\n"),
        "the old tape as it was, the void behind it: %r" % after[len(old):])

    keys = (b"\r7.77\r41\r5\rn\ry\r10\r33\r6\ry\r20\ry\r12.5\r10\r0\ry\rn\ry\r100000\r\r0\ry\rn\rn\r")
    r = run(["--tape", "tape.csv", "--receipt", "receipt.txt", "--shop", "Corner Shop"], keys, cwd=folder)
    check(r.returncode == 0, "the morning's dialogue ends with status 0 (%d, %r)" % (r.returncode, r.stderr))
    receipt = b""
    if os.path.exists(os.path.join(folder, "receipt.txt")):
        with open(os.path.join(folder, "receipt.txt"), "rb") as f:
            receipt = f.read()
    check(receipt.startswith(b"               Corner Shop\r\n"), "the receipt is headed with the shop's name")
    for line in [b"1 Item                              $10.96", b"2 Item, was $13.30, 20% off         $10.64",
                 b"  Tax exempt                         $0.00", b"Items                                    4",
                 b"TOTAL                               $36.53"]:
        check(line + b"\r\n" in receipt, "the receipt has %r" % line)
    check(all(margin not in receipt for margin in [b"7.77", b"41", b"3.19", b"$3.30", b"12.5"]),
          "no wholesale cost or markup on the receipt")
    check(all(len(line) <= 42 for line in receipt.split(b"\r\n")), "42 characters a line at most")

    r = run(["--void-last", "tape.csv"], cwd=folder)
    check(r.returncode == 0 and r.stdout.endswith(b", price 133000.00, sales tax 0.00, total 133000.00\n"),
          "a void on the new tape: %r" % r.stdout)
    with open(os.path.join(folder, "tape.csv"), "rb") as f:
        tape = f.read()
    r = run(["--totals", "tape.csv", "old.csv", "--csv"], cwd=folder)
    out = r.stdout.decode().split("\r\n")
    expected = rows_from([tape, after])
    check(r.returncode == 0 and out[0] == "date,tax_rate_percent,tax_exempt,items,voids,sales,sales_tax,total,"
          "discounts,overflowed" and out[1:1 + len(expected)] == expected,
          "the totals match the sums of the records: %r against %r" % (out, expected))
    check(out[-2] == "all,,,4,2,65.35,3.67,69.01,2.66,0", "the sum of everything: %r" % out[-2:])
    r = run(["--totals", "missing.csv"], cwd=folder)
    check(r.returncode == 2 and r.stderr.startswith(b"belvanter: tape 'missing.csv': cannot read it: "),
          "a missing tape: %r" % r.stderr)

sys.exit(1 if problems else 0)
