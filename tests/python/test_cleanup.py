"""Cleanup results: the largest molecule, neutral, nitro-type groups
pentavalent, unique Kekule SMILES."""

import hashlib
import os
import random
import re
import sys
import threading
import unittest

import Nexula
from nexula_testutil import SOURCE_DIR, pipeline_ready

# (inputs, result): every input of a row gives the row's result.
TABLE = [
    (["CCO"], "CCO"),
    (["CC(=O)O"], "CC(O)=O"),
    (["[Na+].CC(=O)[O-]", "CC(=O)[O-].[Na+]"], "CC(O)=O"),
    (["C[NH3+].[Cl-]"], "CN"),
    (["[NH3+]CC(=O)[O-]", "[O-]C(=O)C[NH3+]"], "NCC(O)=O"),
    (["[NH4+]"], "N"),
    (["C[N+](=O)[O-]"], "C[N](=O)=O"),
    (["O=[N+]([O-])c1ccccc1"], "O=[N](=O)C1=CC=CC=C1"),
    (["c1ccccc1", "C1=CC=CC=C1"], "C1=CC=CC=C1"),
    (["c1cc[nH]c1"], "[NH]1C=CC=C1"),
    (["Oc1ccccc1", "C1=CC(O)=CC=C1"], "OC1=CC=CC=C1"),
    (["CS(C)=O"], "C[S](C)=O"),
    (["CS(C)C"], "C[SH](C)C"),
    (["N[C@@H](C)C(=O)O", "C[C@H](N)C(=O)O", "[NH3+][C@@H](C)C([O-])=O",
      "Cl.N[C@@H](C)C(=O)O"], "C[C@H](N)C(O)=O"),
    (["N[C@H](C)C(=O)O"], "C[C@@H](N)C(O)=O"),
    (["F/C=C/F"], "F\\C=C\\F"),
    (["F/C=C\\F"], "F\\C=C/F"),
    (["ClC(Cl)(Cl)Cl.CCC"], "CCC"),
    (["CCCC.c1ccccc1"], "CCCC"),
    (["CCO.c1ccccc1"], "C1=CC=CC=C1"),
    (["C.C"], "C"),
    (["CCO.C.N.O", "C.CCO.O.N"], "CCO"),
    (["C1CC1.CC.O.N", "O.N.CC.C1CC1"], "C1CC1"),
    (["[Na+].[Cl-]"], "[Na+]"),
    (["[H][H]"], "[H][H]"),
    (["[13CH4]"], "[13CH4]"),
    # The unknown element is ranked like any other: one string whatever the
    # order and Kekule form of the input.
    (["C1=CC=C(C)*=C1", "C1=CC=CC(=[?]1)C", "CC1=[?]C=CC=C1"], "CC1=CC=CC=[?]1"),
    # Open valences ("R", "X") are any-atoms, as "*" is: the answer reads
    # back to itself.
    (["CR", "CX", "C*", "C[?]", "*C"], "C[?]"),
    (["R1CC1", "C1C*1", "C1[?]C1"], "C1[?]C1"),
    # A bracket names an element, an isotope of one or any atom, never an
    # open valence; those of a word with brackets are found all the same.
    (["[NH3+]CCR", "NCCX", "[NH3+]CC[?]"], "NCC[?]"),
    (["[13CH3]X", "[13CH3]*"], "[13CH3][?]"),
    (["R[C@@H](N)C(=O)O", "*[C@@H](N)C(=O)O"], "N[C@H]([?])C(O)=O"),
    (["O=[N+]([O-])c1ccc(R)cc1", "O=[N+]([O-])c1ccc(*)cc1"], "O=[N](=O)C1=CC=C([?])C=C1"),
    # A bridging hydrogen or a two-bonded sodium cannot lose its charge
    # without a valence it never takes: the charge stays as it was.
    (["C[H+]1CC1"], "C[H+]1CC1"),
    (["C[Na+]C"], "C[Na+]C"),
    # Neutralising drops a bridging deuterium and splits the molecule: the
    # largest part is kept again.
    (["CC[N+]([O-])=[2H]O"], "CC[N]O"),
]

# Inputs that fail: nothing the writer can write (atoms of unknown element
# alone), map numbers past three digits on either path, and brackets
# naming an open valence (no element).
FAILING = ["R", "X", "*", "[?]", "C[C:1000]", "smiles:C[C:1000]", "C[R]", "C[X]"]


def hexagon_ribbon(cols, rows, aromatic=False, mirror=False):
    """SMILES of a brick-wall strip of fused hexagons: rows + 1 lines of cols
    carbons (cols and rows odd; rows 1 is a polyacene), written column by
    column (from the other end with mirror), Kekule or aromatic."""
    idx = lambda i, j: j * cols + i
    bonds = {}
    for j in range(rows + 1):
        for i in range(cols - 1):
            bonds[(idx(i, j), idx(i + 1, j))] = 2 if i % 2 == 0 else 1
    for j in range(rows):
        for i in range(cols):
            if (i + j) % 2 == 0:
                bonds[(idx(i, j), idx(i, j + 1))] = 2 if i == cols - 1 and j % 2 == 0 else 1
    n = (rows + 1) * cols
    adj = [[] for _ in range(n)]
    for (a, b), o in bonds.items():
        adj[a].append((b, o))
        adj[b].append((a, o))
    col = (lambda a: cols - 1 - a % cols) if mirror else (lambda a: a % cols)
    for nbs in adj:
        nbs.sort(key=lambda t: (col(t[0]), t[0]))
    start = min(range(n), key=lambda a: (col(a), a))
    sym = "c" if aromatic else "C"
    bond = lambda o: "=" if o == 2 and not aromatic else ""
    # depth first: the tree, then the ring bonds back to earlier atoms
    pos, order, parent, kids = {start: 0}, [start], {start: None}, {a: [] for a in range(n)}
    stack = [(start, iter(adj[start]))]
    while stack:
        v, it = stack[-1]
        for w, o in it:
            if w not in pos:
                pos[w] = len(order)
                order.append(w)
                parent[w] = v
                kids[v].append((w, o))
                stack.append((w, iter(adj[w])))
                break
        else:
            stack.pop()
    ringto = {a: [] for a in range(n)}
    for (a, b), o in bonds.items():
        if parent.get(a) != b and parent.get(b) != a:
            lo, hi = sorted((a, b), key=pos.get)
            ringto[lo].append((hi, o))
    out, free, opened, top = [], [], {}, [0]

    def number():
        if free:
            free.sort()
            return free.pop(0)
        top[0] += 1
        return top[0]

    label = lambda k: str(k) if k < 10 else "%%%d" % k
    todo = [("atom", start, 1)]
    while todo:
        kind, v, o = todo.pop()
        if kind == "text":
            out.append(v)
            continue
        out.append(bond(o) + sym)
        closing = opened.pop(v, [])
        for k, oo in closing:
            out.append(bond(oo) + label(k))
        for w, oo in ringto[v]:
            k = number()
            out.append(bond(oo) + label(k))
            opened.setdefault(w, []).append((k, oo))
        free.extend(k for k, _ in closing)
        ks = kids[v]
        for i in reversed(range(len(ks))):
            w, oo = ks[i]
            if i < len(ks) - 1:
                todo += [("text", ")", 0), ("atom", w, oo), ("text", "(", 0)]
            else:
                todo.append(("atom", w, oo))
    return "".join(out)


def carbons(smiles):
    return sum(1 for ch in smiles if ch in "Cc")


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class Results(unittest.TestCase):
    def test_table(self):
        for inputs, expected in TABLE:
            for smiles in inputs:
                with self.subTest(smiles=smiles):
                    self.assertEqual(Nexula.cleanup(smiles), expected)

    def test_long_chain(self):
        chain = "C" * 100000
        self.assertEqual(Nexula.cleanup(chain), chain)

    def test_failures(self):
        for smiles in FAILING:
            with self.subTest(smiles=smiles):
                with self.assertRaises(Nexula.error):
                    Nexula.cleanup(smiles)

    def test_hostile_shapes(self):
        # Small inputs that once took seconds to minutes or ended the
        # process; their time growth is measured by the benchmarks.
        self.assertEqual(Nexula.cleanup("[H]" * 4000), "[H]" * 4000)
        self.assertEqual(Nexula.cleanup("C." * 20000 + "C"), "C")
        self.assertEqual(Nexula.cleanup("data:," * 18000 + "C" * 70), "C" * 70)
        # Beyond the formula atom limit (10,000 by default) a formula fails.
        with self.assertRaises(Nexula.error):
            Nexula.cleanup("formula:C100000")
        with self.assertRaises(Nexula.error):
            Nexula.cleanup("1" * 65537)

    def test_same_input_same_string(self):
        for inputs, _ in TABLE:
            self.assertEqual(Nexula.cleanup(inputs[0]), Nexula.cleanup(inputs[0]))

    def test_second_thread_gets_the_main_threads_strings(self):
        inputs = [s for row, _ in TABLE for s in row]
        here = [Nexula.cleanup(s) for s in inputs]
        there = []
        t = threading.Thread(target=lambda: there.extend(Nexula.cleanup(s) for s in inputs))
        t.start()
        t.join()
        self.assertEqual(there, here)


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class LargeStructures(unittest.TestCase):
    """More rings than ring-closure numbers: the output reuses numbers and
    reads back to the same structure."""

    def assert_round_trip(self, inputs):
        outs = {Nexula.cleanup(s) for s in inputs}
        self.assertEqual(len(outs), 1)
        out = outs.pop()
        self.assertEqual(carbons(out), carbons(inputs[0]))
        self.assertEqual(Nexula.cleanup(out), out)
        return out

    def test_polyacene_of_2000_atoms(self):
        # 499 rings in a row: written in key order all would be open at once
        forms = [hexagon_ribbon(999, 1, aro, mirror) for aro in (False, True) for mirror in (False, True)]
        self.assertEqual(carbons(forms[0]), 1998)
        out = self.assert_round_trip(forms)
        self.assertNotIn("%(", out)

    def test_ribbon_of_10000_atoms(self):
        self.assert_round_trip([hexagon_ribbon(1001, 9), hexagon_ribbon(1001, 9, True, True)])

    def test_ring_of_100_cyclopropanes(self):
        # 101 rings, at most two open at once: numbers are reused
        out = self.assert_round_trip(["C9" + "C1CC1" * 100 + "C9"])
        self.assertIn("%99", out)


def fused_line(n, top, bottom):
    """n six-rings fused in a line; top(i) and bottom(i) are the two atoms of
    ring i that no other ring holds."""
    out = []
    for i in range(n + 1):
        branch = "c"
        if i > 0:
            branch += str(1 + (i - 1) % 2)
        if i < n:
            branch += bottom(i) + str(1 + i % 2)
        out.append("c(" + branch + ")")
        if i < n:
            out.append(top(i))
    return "".join(out)


def linked_pyridones(n):
    s = "O=c1[nH]c(ccc1)"
    for i in range(1, n):
        d = str(1 + i % 2)
        s += "-c" + d + "ccc(=O)[nH]c" + d
    return s


def every(k, atom, other="c"):
    return lambda i: atom if i % k == 0 else other


# (name, input, length of the result, start of its SHA-256): many aromatic
# ring atoms on an exocyclic double bond, which take their rings out of the
# aromatic systems before the Kekule resolution.
LARGE_KETO = [
    ("keto 100", fused_line(100, every(1, "c(=O)"), every(1, "[nH]")), 2059, "e7c80be1883df716"),
    ("keto 600", fused_line(600, every(1, "c(=O)"), every(1, "[nH]")), 10559, "6482b829fc3728f0"),
    ("alternate 301", fused_line(301, every(2, "c(=O)"), every(2, "[nH]")), 4350, "a595e7bca0627768"),
    ("sparse 300", fused_line(300, lambda i: "c(=O)" if i % 10 == 5 else "c",
                              lambda i: "[nH]" if i % 10 == 5 else "c"), 3679, "93c5715310159430"),
    ("linked pyridones 400", linked_pyridones(400), 8756, "68f215c1a6fde067"),
]


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class LargeKetoSystems(unittest.TestCase):
    def test_results(self):
        for name, smiles, length, digest in LARGE_KETO:
            with self.subTest(name):
                out = Nexula.cleanup(smiles)
                self.assertEqual(len(out), length)
                self.assertEqual(hashlib.sha256(out.encode()).hexdigest()[:16], digest)


# Metal complexes whose metal atom has ten ring bonds, as written, and
# written in atom orders where the metal's ring numbers run "%10" and then
# nine single digits.
METAL_RINGS = [
    ("CN(C[C]12=C3C4=C5[C-]61SSS[C-]17[Fe+2]89%1023456C1=C9C%10=C78)C",
     ["C(=C12)([C@-]3(C4=C51)SSS[C@@-]1(C6=7CN(C)C)C8=C9C%107)[Fe+2]3%109568412"]),
    ("CC(=O)C12=C3[C@-]45CCC(=O)[C@-]67C8=C9C%10=C6[Fe+2]6235789%10C4=C16", []),
    ("CCO[C@@H]1CCC23[Fe]456789%10(C%111C4=C6C7=C5%11)C2=C9C%10=C38", []),
    ("C[Si]1(C)O[Si](C)(C)C23C4=C5[Fe]6789%1034(C3([Si](O1)(C)C)C6=C9C%10=C73)C2=C58", []),
]
LONG_RING_RUN = re.compile(r"%[0-9]{2}[0-9]{8,}|[0-9]{10,}")


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class RingNumberRuns(unittest.TestCase):
    def test_same_answer_in_every_atom_order(self):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
        try:
            from order_sweep import rewrite
        finally:
            sys.path.pop(0)
        rng = random.Random(39)
        long_runs = 0
        for smiles, orders in METAL_RINGS:
            expected = Nexula.cleanup(smiles)
            self.assertEqual(Nexula.cleanup(expected), expected)
            orders = orders + [rewrite(smiles, rng) for _ in range(60)]
            long_runs += sum(1 for o in orders if LONG_RING_RUN.search(o))
            for order in orders:
                with self.subTest(smiles=smiles, order=order):
                    self.assertEqual(Nexula.cleanup(order), expected)
        # (the orders met the runs of ring numbers this is about)
        self.assertGreater(long_runs, 4)


if __name__ == "__main__":
    unittest.main()
