#!/usr/bin/env python3
"""Keys through a pipe (not a file) reach belvanter.exe whole: the long dialogue written into a
pipe as the program runs ends with the farewell and status 0, within a deadline. Guards the
fault where the key wait took the reader thread's signal for a piece and the piece was never
taken: the program then waited for keys that had arrived.

    piped_keys_test.py PROGRAM.exe DIALOGUE_GENERATOR
"""

import os
import subprocess
import sys

program, generator = sys.argv[1], sys.argv[2]
keys = subprocess.run([generator, "60"], capture_output=True, check=True).stdout
env = dict(os.environ, WINEDEBUG="-all")
child = subprocess.Popen(["wine", program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
try:
    out, _ = child.communicate(keys, timeout=120)
except subprocess.TimeoutExpired:
    child.kill()
    print("FAIL the program still waits for keys that have arrived")
    sys.exit(1)
farewell = b"Thanks for using our program!" in out
print("status %d, farewell %s" % (child.returncode, "shown" if farewell else "missing"))
sys.exit(0 if child.returncode == 0 and farewell else 1)
