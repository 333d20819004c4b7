"""A seeded set of real-looking cleanup inputs: drug-like molecules with
counter-ions, charged amines and carboxylates, nitro groups in both styles,
N-oxides, aromatic heterocycles, stereo marks and isotopes."""

import os
import random

# Terminal groups: written first, their last atom bonds to what follows.
GROUPS = [
    "[O-]C(=O)", "OC(=O)", "[NH3+]C", "NC", "C[NH2+]C", "[O-][N+](=O)", "O=N(=O)",
    "O=[N+]([O-])", "C[N+](C)([O-])C", "CN(C)(=O)C", "[13CH3]", "[2H]C([2H])([2H])",
    "N[C@@H](C)", "N[C@H](C(=O)O)", "F/C=C/", "F/C=C\\", "Cl", "Br", "CS(=O)", "C[S+]([O-])",
    "CS(=O)(=O)", "[O-]S(=O)(=O)", "CC(=O)N", "COC(=O)", "C#C", "N#C", "[15NH2]", "OC[C@@H](O)",
]
# Linkers between a terminal group and the core.
LINKERS = ["", "", "C", "CC(=O)N", "C([2H])([2H])", "[C@@H](N)", "[C@H](O)", "O", "S(=O)(=O)",
           "[13CH2]", "C(=O)", "c1ccc(cc1)"]
CORES = [
    "c1ccccc1", "c1ccncc1", "c1cc[nH]c1", "c1ccoc1", "c1ccsc1", "c1c[nH]cn1", "c1ccc2[nH]ccc2c1",
    "c1ccc2ncccc2c1", "C1CCNCC1", "c1cn[nH]c1", "c1ncncn1", "C1CC1", "C1CCOC1", "c1ccc2occc2c1",
]
WHOLE = [
    "[O-][n+]1ccccc1", "C[n+]1ccccc1", "[O-][N+](C)(C)C", "C[N+](C)(C)C", "O=[N+]([O-])[O-]",
    "c1ccc2c(c1)cccc2", "O=c1cc[nH]cc1", "Cc1ccc(cc1)S(=O)(=O)[O-]", "[NH3+][C@@H](Cc1ccccc1)C([O-])=O",
    "C/C=C/C=C\\C", "[13CH3][13CH2]O", "O=N(=O)c1ccc(cc1)[N+](=O)[O-]", "CC(C)(C)[N+]([O-])=O",
]
COUNTER_IONS = [
    "[Na+]", "[K+]", "[Li+]", "[Cl-]", "[Br-]", "[I-]", "O", "[NH4+]", "OC(=O)C(F)(F)F",
    "[O-]C(=O)C(F)(F)F", "Cl", "[Ca+2]", "[Mg+2]", "OS(=O)(=O)O", "[O-]S(=O)(=O)[O-]",
    "OC(=O)/C=C/C(O)=O", "CS(=O)(=O)O",
]


def fixture():
    path = os.environ.get("ZB_NEXULA_FIXTURE", "")
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        return [w[0] for w in (line.split() for line in f) if w and not w[0].startswith("#")]


def generated(count, seed=27):
    """count inputs, the same for a seed."""
    rng = random.Random(seed)
    drugs = fixture()
    out = []
    for _ in range(count):
        kind = rng.random()
        if drugs and kind < 0.4:
            main = rng.choice(drugs)
        elif kind < 0.85:
            main = rng.choice(GROUPS + [""]) + rng.choice(LINKERS) + rng.choice(CORES)
        else:
            main = rng.choice(WHOLE)
        parts = [main] + [rng.choice(COUNTER_IONS) for _ in range(rng.choice([0, 0, 1, 1, 2]))]
        rng.shuffle(parts)
        out.append(".".join(parts))
    return out
