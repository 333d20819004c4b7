"""Helpers of the Nexula tests: child interpreters and the source tree."""

import os
import subprocess
import sys

SOURCE_DIR = os.environ.get(
    "ZB_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def run_python(code, stdin=None, timeout=120):
    """Runs code in a fresh interpreter; returns (status, stdout, stderr) as bytes."""
    proc = subprocess.run([sys.executable, "-c", code], input=stdin, capture_output=True,
                          timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def ignored_signals():
    """The mask of signals the calling process ignores (a started toolkit
    ignores SIGUSR1 and SIGUSR2)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("SigIgn:"):
                return int(line.split()[1], 16)
    return 0
