"""Cleanup results: the largest molecule, neutral, nitro-type groups
pentavalent, unique Kekule SMILES."""

import threading
import unittest

import Nexula
from nexula_testutil import pipeline_ready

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
    (["[Na+].[Cl-]"], "[Na+]"),
    (["[H][H]"], "[H][H]"),
    (["[13CH4]"], "[13CH4]"),
]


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


if __name__ == "__main__":
    unittest.main()
