#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (one input a file, named by the
SHA-1 of its bytes): fuzz/corpus/ for the cleanup's target from the test
fixtures (the drug-like SMILES of tests/data, the building blocks of the
seeded test inputs, and the hostile shapes the tests keep), and
fuzz/corpus-query/ for the query target (a first byte naming the road, then
SMARTS, reaction SMILES, texts for the string decoder and file records)."""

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


# The query target's roads (its first byte): 0-3 SMARTS in the decoder's
# query modes, 4 reaction SMILES, 5 the string decoder, 6 and 7 a file
# record as an ensemble and as a reaction.
SMARTS = [
    "[C;R2]~[#7,#8]", "[$(C=O),$(N)]C", "[!#6;!#1]", "c1ccccc1[N+](=O)[O-]",
    "[C@H](F)(Cl)Br", "[CH2X4]!@[a]", "C-,=C", "[$$(CC)]", "[#6&R&X3]@;:[#7]",
    "[13C;H1;+0]", "[D3,D4;r6]", "*~*", "[$([NX3;H2,H1;!$(NC=O)])]", "[O;H1]-[C](=O)",
    "C/C=C\\C", "[C:1][C:2]", "(C.C)", "[a;!c]", "[n;H0;X2]", "[C^2]", "[#6;x2]",
    "[#6;a;#7;A]", "[a&C,a&N]", "[" + "$(" * 40 + "C" + ")" * 40 + "]",
    "[C" + "&C" * 300 + "]",
]
REACTIONS = [
    "CC(=O)O.OCC>[H+]>CC(=O)OCC.O", "[C:1]=[O:2]>>[C:1][O:2]", ">>C", "C>>C name here",
    "CC!>>CC", "C>C>C>C",
]
STRINGS = [
    "CCO", "smiles:CCO", "formula:C6H6", "data:,CCO", "data:;base64,Q0NP", "C6H12O6",
    "CCO ethanol",
]
MOLFILE = """ethanol
  test

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5981   -0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  CHG  1   3  -1
M  ISO  1   1  13
M  END
"""
RXNFILE = "$RXN\n\n  test\n\n  1  1\n$MOL\n" + MOLFILE + "$MOL\n" + MOLFILE
RECORDS = [
    MOLFILE, MOLFILE + "> <NAME>\nethanol\n\n> <MW>\n46.07\n\n$$$$\n", RXNFILE,
    "$RDFILE 1\n$DATM 2020\n$RFMT\n" + RXNFILE + "$DTYPE NAME\n$DATUM esterification\n",
]


def query_inputs():
    for s in SMARTS:
        for road in range(4):
            yield bytes([road]) + s.encode()
    for s in REACTIONS:
        yield b"\x04" + s.encode()
    for s in STRINGS + RECORDS:
        yield b"\x05" + s.encode()
    for s in RECORDS:
        yield b"\x06" + s.encode()
        yield b"\x07" + s.encode()


def write(name, items):
    out = os.path.join(here, name)
    os.makedirs(out, exist_ok=True)
    for data in items:
        with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


def main():
    write("corpus", (s.encode() for s in inputs()))
    write("corpus-query", query_inputs())


if __name__ == "__main__":
    main()
