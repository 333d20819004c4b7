"""A second cleanup changes nothing: for every accepted input of the fuzz
target's seed corpus, cleanup(cleanup(x)) == cleanup(x), but for the
documented cases whose neutralisation takes one charge unit per pass (an
atom with two units of charge loses one per pass), where each pass takes
one unit off the net charge and a third pass changes nothing.  The written
forms of one charge-separated group (ionic or pentavalent, in any atom
order) clean to one answer, which cleans to itself."""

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

    def test_written_forms_of_charged_groups_clean_to_one_answer(self):
        # Each row: the forms of one molecule.  An anion beside a centre
        # that the nitro recoding leaves neutral is neutralised too.
        rows = [
            ("[O-][N+](=O)[O-]", "O=[N+]([O-])[O-]", "[O-]N(=O)=O", "O=N([O-])=O", "ON(=O)=O",
             "[O-][N+](=O)[O-].[Na+]", "[K+].O=[N+]([O-])[O-]"),
            ("[O-][N+]([O-])=C", "C=[N+]([O-])[O-]", "[O-]N(=O)=C", "ON(=O)=C"),
            ("[O-][P+]([O-])([O-])[O-]", "[O-]P(=O)([O-])[O-]", "OP(=O)(O)O"),
            ("[O-][N+](=O)[N-][N+](=O)[O-]", "O=N(=O)[N-]N(=O)=O", "O=N(=O)NN(=O)=O"),
            ("[O-][S+](=O)([O-])C", "[O-][S+]([O-])(=O)C", "O=[S+]([O-])([O-])C", "C[S+]([O-])([O-])=O"),
            ("O=[Se+]([O-])[O-]", "[O-][Se+](=O)[O-]", "[O-][Se+]([O-])=O"),
            ("C[N+](=O)[O-]", "C[N+]([O-])=O", "CN(=O)=O", "[O-][N+](C)=O"),
        ]
        for forms in rows:
            with self.subTest(molecule=forms[0]):
                answers = {f: Nexula.cleanup(f) for f in forms}
                first = answers[forms[0]]
                self.assertEqual(set(answers.values()), {first}, answers)
                self.assertEqual(Nexula.cleanup(first), first)

    def test_net_charge(self):
        self.assertEqual(net_charge("[O-][N](=O)=O"), -1)
        self.assertEqual(net_charge("[Ca+2].[Cl-].[Cl-]"), 0)
        self.assertEqual(net_charge("C[H--]1CC1"), -2)
        self.assertEqual(net_charge("[13CH4]"), 0)


if __name__ == "__main__":
    unittest.main()
