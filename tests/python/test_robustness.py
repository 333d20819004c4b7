"""A large seeded run of real-looking inputs, and a long run whose resident
size must stay flat."""

import os
import unittest

import Nexula
from nexula_inputs import generated
from nexula_testutil import pipeline_ready

SANITIZE = bool(os.environ.get("ZB_SANITIZE"))

# Results that a second pass changes again, as the cleaning rules say: an
# atom with two units of charge loses one per pass.  (An anion kept beside
# a cation that the recoding then leaves neutral, as in nitrate, is
# neutralised in the same pass.)
CHANGED_AGAIN = {}

# Inputs whose result is known not to clean to itself yet (open faults).
KNOWN_OPEN = set()


def known_open(smiles):
    return any(k in smiles for k in KNOWN_OPEN)


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class Robustness(unittest.TestCase):
    def test_seeded_inputs(self):
        count = int(os.environ.get("ZB_ROBUST_COUNT", 1000 if SANITIZE else 10000))
        failed, unstable = [], []
        for smiles in generated(count):
            try:
                result = Nexula.cleanup(smiles)
            except Nexula.error as e:
                if not known_open(smiles):
                    failed.append((smiles, str(e)))
                continue
            try:
                again = Nexula.cleanup(result)
            except Nexula.error as e:
                unstable.append((smiles, result, "does not decode: %s" % e))
                continue
            if again != result and CHANGED_AGAIN.get(result) != again and not known_open(smiles):
                unstable.append((smiles, result, again))
        self.assertEqual(failed, [])
        self.assertEqual(unstable, [])

    def test_resident_size_stays_flat(self):
        # CI runs a million calls (.ci/run); the default keeps the test run short.
        calls = int(os.environ.get("ZB_MEMORY_CALLS", 10000 if SANITIZE else 100000))
        inputs = generated(1000, seed=11) + ["", "CO2", "C1CC"]
        devnull = os.open(os.devnull, os.O_WRONLY)
        saved = os.dup(2)
        os.dup2(devnull, 2)  # the lines of the failing inputs
        try:
            warm = calls // 10
            base = None
            for i in range(calls):
                if i == warm:
                    base = resident_kib()
                try:
                    Nexula.cleanup(inputs[i % len(inputs)])
                except Nexula.error:
                    pass
            grown = resident_kib() - base
        finally:
            os.dup2(saved, 2)
            os.close(devnull)
            os.close(saved)
        if not SANITIZE:
            self.assertLess(grown, 8192, "resident size grew by %d KiB" % grown)


if __name__ == "__main__":
    unittest.main()
