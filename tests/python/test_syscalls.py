"""The system calls of a cleanup once the module is warm.

A system call costs about half a microsecond on a kernel with the usual
mitigations (its entry and exit alone), some 1.5 % of a drug-like cleanup: a
cleanup's wall time is its instructions plus its system calls.  The fault
guards swap the four fault signals' dispositions in and out around the
request's guarded computations (eight rt_sigaction calls per window of
guards, the host's dispositions back whenever a call returns); nothing else
is to enter the kernel: no allocator trim or growth (mmap, munmap, brk,
madvise), no lock wait or wake (futex), no signal mask change, no clock
read that is a system call.  A failed input writes its diagnostics line.

Each case cleans one input repeatedly in a child process under strace,
between marker calls, after untimed cleanups of every input have warmed the
pools."""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SANITIZE = bool(os.environ.get("ZB_SANITIZE"))
ROUNDS = 10
WARMUP = 3

# The child: warms up on every input, then cleans each one ROUNDS times
# between two getppid calls, the markers the trace is cut at.
CHILD = r"""
import os, sys
import Nexula
rounds, warmup = int(sys.argv[1]), int(sys.argv[2])
cases = sys.argv[3:]
def clean(s):
    try:
        Nexula.cleanup(s)
    except Nexula.error:
        pass
for s in cases:
    for _ in range(warmup):
        clean(s)
for s in cases:
    os.getppid()
    for _ in range(rounds):
        clean(s)
    os.getppid()
"""

SWAPS = 8  # one window of the fault guards: four installs, four give-backs

# (input, guard windows per cleanup, exact (True) or at most (False),
# other system calls allowed)
CASES = [
    ("CCO", 1, True, ()),
    ("c1ccccc1O", 1, True, ()),
    ("C[N+](=O)[O-]", 1, True, ()),
    ("N[C@@H](C)C(=O)O", 1, True, ()),
    ("CN1CCC23C4C1CC5=C2C(=C(C=C5)O)OC3C(C=C4)O", 1, True, ()),
    ("O=S(=O)(O)c1ccccc1Cl", 1, True, ()),
    # the decoder's perception of stereogenic double bonds is a window of
    # its own; the pieces of a structure of several are counted without
    # one, and so are the atoms of a structure of one atom; the
    # neutralisation makes the valences and element groups it needs itself
    ("F/C=C/Br", 2, True, ()),
    ("OC(=O)/C=C/C(=O)O", 2, True, ()),
    ("C/C=C/C.O", 2, True, ()),
    ("CC.CCC", 1, True, ()),
    ("CC(=O)O.CC", 1, True, ()),
    ("C.CC.C", 1, True, ()),
    ("c1ccccc1.c1ccccc1C.[K+]", 1, True, ()),
    ("CC(=O)[O-]", 1, True, ()),
    ("C[NH3+]", 1, True, ()),
    ("[NH4+]", 1, True, ()),
    ("[O-]C(=O)C[NH3+]", 1, True, ()),
    ("[O-][N+](=O)c1ccc(cc1)C(=O)[O-]", 1, True, ()),
    ("CC(=O)[O-].[Na+]", 1, True, ()),
    ("[Na+].[Cl-]", 1, True, ()),
    ("[NH4+].[Cl-]", 1, True, ()),
    ("[Fe+3].[Cl-].[Cl-].[Cl-]", 1, True, ()),
    ("[Cu+2].[O-]S([O-])(=O)=O", 1, True, ()),
    ("[Na+]", 1, True, ()),
    ("[He]", 1, True, ()),
    ("[O-]C(=O)/C=C/C", 2, True, ()),
    # undecodable: no computation, the diagnostics line
    ("C1CC", 0, False, ("write",)),
    ("", 0, False, ("write",)),
]

CALL = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\(")


def strace_usable():
    exe = shutil.which("strace")
    if not exe:
        return None
    try:
        ok = subprocess.run([exe, "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return None
    return exe if ok else None


STRACE = None if SANITIZE else strace_usable()


@unittest.skipIf(SANITIZE, "sanitizer runtimes make system calls of their own")
@unittest.skipIf(STRACE is None, "strace is not installed or cannot trace here")
class CleanupSystemCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calls = trace_cases([c[0] for c in CASES])

    def test_table(self):
        self.assertEqual(len(self.calls), len(CASES))
        for (smiles, windows, exact, allowed), calls in zip(CASES, self.calls):
            with self.subTest(smiles=smiles):
                others = {k: v for k, v in calls.items() if k != "rt_sigaction" and k not in allowed}
                self.assertEqual(others, {}, "system calls besides the guards' swaps")
                swaps = calls.get("rt_sigaction", 0)
                self.assertEqual(swaps % (SWAPS * ROUNDS), 0, "a window of the guards swaps all four signals")
                if exact:
                    self.assertEqual(swaps, windows * SWAPS * ROUNDS)
                else:
                    self.assertLessEqual(swaps, windows * SWAPS * ROUNDS)


def trace_cases(inputs):
    """The system calls by name of ROUNDS cleanups of each input, in order."""
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace")
        subprocess.run([STRACE, "-qq", "-f", "-o", trace, sys.executable, "-c", CHILD, str(ROUNDS), str(WARMUP)] + inputs,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)
        with open(trace) as f:
            lines = f.read().splitlines()
    marks = [i for i, line in enumerate(lines) if CALL.match(line) and CALL.match(line).group(1) == "getppid"]
    if len(marks) != 2 * len(inputs):
        raise AssertionError("expected %d marker calls in the trace, found %d" % (2 * len(inputs), len(marks)))
    out = []
    for a, b in zip(marks[::2], marks[1::2]):
        counts = collections.Counter()
        for line in lines[a + 1:b]:
            m = CALL.match(line)
            if m:  # ("<... resumed>" lines end a call counted at its start)
                counts[m.group(1)] += 1
        out.append(dict(counts))
    return out


if __name__ == "__main__":
    unittest.main()
