"""A second cleanup changes nothing: for every accepted input of the fuzz
target's seed corpus, cleanup(cleanup(x)) == cleanup(x), but for the
documented cases whose neutralisation takes one charge unit per pass (a
nitrate-type anion written pentavalent: [O-][N](=O)=O, then O[N](=O)=O),
where each pass takes one unit off the net charge and a third pass changes
nothing."""

import os
import re
import unittest

import Nexula
from nexula_testutil import SOURCE_DIR, pipeline_ready

CORPUS = os.path.join(SOURCE_DIR, "fuzz", "corpus")


def net_charge(smiles):
    """The sum of the charges written in the bracket atoms of a SMILES."""
    total = 0
    for atom in re.findall(r"\[([^\]]*)\]", smiles):
        m = re.search(r"([+-])(\d+|[+-]*)$", atom)
        if not m:
            continue
        sign = 1 if m.group(1) == "+" else -1
        rest = m.group(2)
        total += sign * (int(rest) if rest.isdigit() else 1 + len(rest))
    return total


def corpus():
    for name in sorted(os.listdir(CORPUS)):
        with open(os.path.join(CORPUS, name), "rb") as f:
            data = f.read()
        if b"\0" in data:
            continue
        yield name, data.decode("utf-8", "replace")


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
@unittest.skipUnless(os.path.isdir(CORPUS), "no fuzz corpus")
class Idempotence(unittest.TestCase):
    def test_second_cleanup_changes_nothing(self):
        accepted = 0
        for name, text in corpus():
            try:
                once = Nexula.cleanup(text)
            except Nexula.error:
                continue
            accepted += 1
            with self.subTest(input=name):
                self.assertNotEqual(once, "")
                twice = Nexula.cleanup(once)
                if twice != once:
                    # one charge unit a pass, and then it stays
                    self.assertEqual(abs(net_charge(twice)), abs(net_charge(once)) - 1,
                                     (text[:80], once, twice))
                    self.assertEqual(Nexula.cleanup(twice), twice)
        self.assertGreater(accepted, 200)

    def test_net_charge(self):
        self.assertEqual(net_charge("[O-][N](=O)=O"), -1)
        self.assertEqual(net_charge("[Ca+2].[Cl-].[Cl-]"), 0)
        self.assertEqual(net_charge("C[H--]1CC1"), -2)
        self.assertEqual(net_charge("[13CH4]"), 0)


if __name__ == "__main__":
    unittest.main()
