#!/usr/bin/env python3
# Runs a command on a pseudo-terminal of its own, as a person's terminal would, and types Ctrl+C
# into it when this script gets SIGUSR1 (the test's signal that the run is where it should be
# interrupted). Everything the command writes to the terminal goes to OUTPUT as it comes; the
# command's exit code is this script's.
#
#   pty_run.py OUTPUT LIMIT COMMAND ARGS...
#
# LIMIT (seconds) only ends a command that never ends (its process group is killed, exit 124):
# no check of speed.
import os
import pty
import select
import signal
import sys
import time

output, limit, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
interrupt = []
signal.signal(signal.SIGUSR1, lambda *_: interrupt.append(True))
pid, master = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
deadline = time.monotonic() + limit
sent = False
with open(output, "wb", buffering=0) as out:
    while True:
        if interrupt and not sent:
            os.write(master, b"\x03")
            sent = True
        if time.monotonic() > deadline:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.exit(124)
        try:
            ready, _, _ = select.select([master], [], [], 0.1)
        except InterruptedError:
            continue
        if not ready:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's other end closed: the command has ended
            break
        if not data:
            break
        out.write(data)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) % 256)
