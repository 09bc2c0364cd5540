#!/usr/bin/python3
"""Started by WebKitWebDriver in place of the program under test, so the tests learn its exit status.

Runs QV_WRAP_TARGET with the given arguments, its output appended to QV_WRAP_LOG, and writes the
exit status to QV_WRAP_EXIT_FILE (a signal N is written as -N). The program gets SIGTERM if this
wrapper dies, so a driver that kills the wrapper never leaves the program running.
"""
import ctypes
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def main() -> int:
    target = os.environ.pop("QV_WRAP_TARGET")
    exit_file = os.environ.pop("QV_WRAP_EXIT_FILE")
    log = open(os.environ.pop("QV_WRAP_LOG", os.devnull), "ab", buffering=0)
    libc = ctypes.CDLL(None, use_errno=True)

    child = subprocess.Popen([target, *sys.argv[1:]], stdout=log, stderr=log,
                             preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: child.send_signal(number))
    status = child.wait()
    with open(exit_file + ".part", "w") as out:
        out.write(f"{status}\n")
    os.replace(exit_file + ".part", exit_file)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
