"""The example programs of examples/: the C one (built with the tests) and
the Python one give the results and the failures they promise."""

import os
import subprocess
import sys
import unittest

from nexula_testutil import SOURCE_DIR

BUILD_DIR = os.environ.get("ZB_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
C_EXAMPLE = os.path.join(BUILD_DIR, "examples", "unique_smiles")
PY_EXAMPLE = os.path.join(SOURCE_DIR, "examples", "cleanup.py")

# input, line of the C example (unique Kekule SMILES of the whole input),
# line of the Python example (the cleaned structure)
CASES = [
    ("OCC", "CCO", "CCO"),
    ("c1ccccc1O", "OC1=CC=CC=C1", "OC1=CC=CC=C1"),
    ("CC(=O)[O-].[Na+]", "[Na+].CC([O-])=O", "CC(O)=O"),
    ("C[N+](=O)[O-]", "C[N+]([O-])=O", "C[N](=O)=O"),
    ("C1CC", "ERROR: C1CC: 204 Unclosed ring descriptor 1.",
     "ERROR: C1CC: Unclosed ring descriptor 1. (error 204)"),
    ("[Xx]", "ERROR: [Xx]: 138 Syntax error in smiles string `[Xx]'.",
     "ERROR: [Xx]: Syntax error in smiles string `[Xx]'. (error 138)"),
]


def run(cmd, stdin=None):
    proc = subprocess.run(cmd, input=stdin, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


class Examples(unittest.TestCase):
    def test_c_example(self):
        if not os.path.exists(C_EXAMPLE):
            self.fail("the C example was not built: " + C_EXAMPLE)
        want = "".join(c + "\n" for _, c, _ in CASES)
        self.assertEqual(run([C_EXAMPLE] + [s for s, _, _ in CASES]), (1, want, ""))
        # From standard input, one a line; all good gives status 0.
        good = [(s, c) for s, c, _ in CASES if not c.startswith("ERROR")]
        stdin = "".join(s + "\n" for s, _ in good).encode()
        self.assertEqual(run([C_EXAMPLE], stdin), (0, "".join(c + "\n" for _, c in good), ""))

    def test_python_example(self):
        status, out, err = run([sys.executable, PY_EXAMPLE] + [s for s, _, _ in CASES])
        self.assertEqual(status, 1, err)
        self.assertEqual(out, "".join(p + "\n" for _, _, p in CASES))
        self.assertEqual(run([sys.executable, PY_EXAMPLE, "OCC"])[:2], (0, "CCO\n"))


if __name__ == "__main__":
    unittest.main()
