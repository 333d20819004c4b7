"""Helpers of the Nexula tests: child interpreters and the source tree."""

import os
import subprocess
import sys

SOURCE_DIR = os.environ.get(
    "ZB_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def run_python(code, stdin=None, timeout=120, args=()):
    """Runs code in a fresh interpreter (sys.argv[1:] = args); returns
    (status, stdout, stderr) as bytes."""
    proc = subprocess.run([sys.executable, "-c", code, *args], input=stdin, capture_output=True,
                          timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def library_error_text(code):
    """The message of a numbered error as the toolkit's error table gives it
    (the library the imported module is linked against)."""
    import ctypes
    import Nexula  # noqa: F401  (maps the library into this process)
    # The path is the sixth field of a mapping line and may hold blanks.
    with open("/proc/self/maps") as maps:
        rows = (line.rstrip("\n").split(None, 5) for line in maps)
        path = next(r[5] for r in rows if len(r) == 6 and "libzorbek" in os.path.basename(r[5]))

    class Row(ctypes.Structure):
        _fields_ = [("code", ctypes.c_int), ("txt", ctypes.c_char_p)]

    find = ctypes.CDLL(path).ZBfindError
    find.restype = ctypes.POINTER(Row)
    find.argtypes = [ctypes.c_int]
    return find(code).contents.txt.decode()


def ignored_signals():
    """The mask of signals the calling process ignores (a started toolkit
    ignores SIGUSR1 and SIGUSR2)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("SigIgn:"):
                return int(line.split()[1], 16)
    return 0


# Inputs whose results show that every step of the cleanup is built:
# decoding, the largest molecule, neutralisation, nitro recoding after an
# aromatic decode, and the unique Kekule writer.
PROBES = {
    "CC(=O)[O-].[Na+]": "CC(O)=O",
    "O=[N+]([O-])c1ccccc1": "O=[N](=O)C1=CC=CC=C1",
    "N[C@@H](C)C(=O)O": "C[C@H](N)C(O)=O",
}


def pipeline_ready():
    """True when the probes clean to their results (the toolkit's lines of
    a failing probe go to standard error)."""
    import Nexula
    try:
        return all(Nexula.cleanup(s) == r for s, r in PROBES.items())
    except Exception:
        return False
