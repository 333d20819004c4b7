#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus (fuzz/corpus/, one input a file,
named by the SHA-1 of its bytes) from the test fixtures: the drug-like SMILES
of tests/data, the building blocks of the seeded test inputs, and the
hostile shapes the tests keep."""

import hashlib
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)
sys.path.insert(0, os.path.join(top, "tests", "python"))
import nexula_inputs  # noqa: E402  (the seeded inputs' parts; no module needed)

# Shapes that once crashed, stalled or gave an unstable or empty answer.
HOSTILE = [
    "[H]" * 4000,
    "C." * 20000 + "C",
    "data:," * 18000 + "C" * 70,
    "formula:C100000",
    "1" * 65537,
    "C9" + "C1CC1" * 5 + "C9",
    "R", "X", "*", "C1=CC=C(C)*=C1", "smiles:C[C:1000]", "C[C:1000]",
    "CC[N+]([O-])=[2H]O", "C[H+]1CC1", "C[Na+]C",
    "data:;base64,Q0NP", "data:," + "C" * 64, "formula:C6H6", "[2H]C([2H])([2H])[N+](=O)[O-]",
]


def inputs():
    with open(os.path.join(top, "tests", "data", "druglike.smi")) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith("#"):
                yield words[0]
    for part in ("GROUPS", "LINKERS", "CORES", "WHOLE", "COUNTER_IONS"):
        for s in getattr(nexula_inputs, part):
            if s:
                yield s
    yield from HOSTILE


def main():
    out = os.path.join(here, "corpus")
    os.makedirs(out, exist_ok=True)
    for s in inputs():
        data = s.encode()
        with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
