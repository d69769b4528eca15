#!/usr/bin/env python3
"""The end in a console of the program's own (started from Explorer) on a real console
(wine's, through console_harness): the window kept until a key is pressed, said in its title
and below the screen where the window has room, with the end's exit status; in a console it
shares (the harness's, as a Command Prompt's) the program ends as before. The console is
taken as the program's own through the test seam (fault_child own-console), as the harness
itself is on the console too.

    own_console_test.py --harness console_harness.exe --program belvanter.exe --fault-child fault_child.exe
"""

from __future__ import annotations

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_console  # noqa: E402
from console_faults import arguments, check_all, exited, row, row_starts  # noqa: E402

TALL = 30  # rows of the terminal, and of the window where it has room below the screen
CLOSING = "Belvanter has ended: press a key to close this window"
HARNESS_TITLE = "console_harness"
# Enter, 10, the default markup, 7, not on sale, no other item: the farewell.
SHIFT = -1  # the harness's code for Shift pressed alone
TO_FAREWELL = [[13], [49, 48, 13], [13], [55, 13], [110, 13], [78, 13]]
CTRL_BREAK = 1


def played(n):
    return ("%d steps taken (the program waited before each)" % n, lambda g: g.get("played") == n)


def title(text):
    return ("title %r" % text, lambda g: g.get("title") == text)


def below(text):
    return ("below the screen %r" % text, lambda g: g.get("below", "").rstrip() == text)


def main():
    a = arguments(__doc__)
    own = wine_console.windows_path(a.fault_child) + " own-console"
    program = wine_console.windows_path(a.program)
    plan, cases = "", []

    def add(name, command, wanted, window=TALL, **run):
        nonlocal plan
        plan += wine_console.plan_run(name, command, window=window, **run)
        cases.append((name, wanted))

    # Each step waits for the program to wait for a key: the key after the end is typed only
    # when the program waits for it. (A program left waiting in wine's console and ended from
    # outside takes the next program's first key with it, so every run here ends by a key.)
    farewell = ("the farewell on the screen", lambda g: any("Thanks for using our program" in r for r in g["rows"]))
    after_farewell = TO_FAREWELL + [[32]]

    def line_after_usage_ok(g):
        rows = [r.rstrip() for r in g["rows"]]
        last = max(i for i, r in enumerate(rows) if r.startswith("  128+N"))
        return rows[last + 1] == CLOSING + "."
    line_after_usage = ("the closing line right after the usage", line_after_usage_ok)
    add("own-console-waits-after-the-farewell-for-a-key", own,
        [exited(0), played(len(after_farewell)), title(CLOSING), below(CLOSING + "."), farewell], steps=after_farewell)
    add("own-console-a-window-one-row-taller-than-the-screen-shows-the-line", own,
        [exited(0), played(len(after_farewell)), below(CLOSING + ".")], steps=after_farewell, window=26)
    add("own-console-shift-alone-does-not-close-it", own,
        [exited(0), played(len(after_farewell) + 1)], steps=TO_FAREWELL + [[SHIFT], [32]])
    add("own-console-keys-typed-before-the-end-do-not-close-it", own,
        [exited(0), played(1), title(CLOSING)], ahead=sum(TO_FAREWELL, []) + [32, 13], steps=[[32]])
    # The buffer longer than the window: the row below the screen is there, but out of sight.
    add("own-console-a-window-without-room-says-it-in-the-title-only", own,
        [exited(0), played(len(after_farewell)), title(CLOSING), below("")], steps=after_farewell, window=None,
        size=(80, TALL))
    refused = " --tape Z:\\proc\\version"
    # The message fills two rows; the line comes on the next.
    add("own-console-a-refused-tape-waits-below-its-message-and-keeps-status-2", own + refused,
        [exited(2), played(1), title(CLOSING), row_starts(0, "belvanter: tape 'Z:\\proc\\version': cannot open it"),
         row(2, CLOSING + ".")], steps=[[13]])
    add("own-console-a-break-while-waiting-ends-with-the-status", own + refused,
        [exited(2), played(1)], steps=["break"])
    add("own-console-the-usage-then-the-line", own + " --help",
        [exited(0), played(1), row_starts(0, "Usage: belvanter"), title(CLOSING), line_after_usage], steps=[[13]])
    # The real program in the harness's console, which it shares: it ends at once, as before.
    add("shared-console-ends-at-once", program,
        [exited(0), played(len(TO_FAREWELL)), title(HARNESS_TITLE), below("")], steps=after_farewell)
    add("shared-console-a-refused-tape-ends-at-once", program + refused,
        [exited(2), played(0), title(HARNESS_TITLE),
         ("no closing line", lambda g: not any(CLOSING in r for r in g["rows"]))], steps=[[13]])

    return check_all("own console", wine_console.run_plan(a.harness, plan, rows=TALL), cases)

if __name__ == "__main__":
    sys.exit(main())
