// Structure clean-up: the weeding steps on small fixtures, the kept
// coordinates and residues, and peptide detection with its sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_memlimit.h"
#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library();

using zbtest::M;

constexpr const char *kGAS = "NCC(=O)NC(C)C(=O)NC(CO)C(=O)O";

zkit_ens *decode(const char *smiles) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

int molecules(zkit_ens *ens) {
    EXPECT_EQ(ZBneed(ZBPROP("M_NATOMS"), M(ens), 0, nullptr, nullptr), 1);
    return static_cast<int>(ens->m.n);
}

// The heavy-atom symbols of an ensemble in list order ("CCO").
std::string heavy(zkit_ens *ens) {
    PropAccess el;
    ZBinitPac(&el, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
    std::string s;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        const int z = a->pval[el.slot].l;
        if (z > 1) s += eldata[z].symbol;
    }
    return s;
}

zkit_mol *first_molecule(zkit_ens *ens) {
    molecules(ens);
    return reinterpret_cast<zkit_mol *>(ens->m.first);
}

// The amino acid patterns decoded short of memory (in child processes
// whose allocations fail past a margin, before any call of this process
// decoded them): the peptide is told a peptide or the call fails (-1),
// never a non-peptide, and once memory is there again it is told a
// peptide: a pattern that failed for want of memory is decoded again.
TEST(MoleculeIsProtein, PatternsShortOfMemoryAreDecodedAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    zkit_ens *ens = decode(kGAS);
    zkit_mol *mol = first_molecule(ens);
    ASSERT_NE(mol, nullptr);
    for (long margin : {0L, 1L << 12, 1L << 14, 1L << 16, 1L << 18}) {
        const int outcome = zbtest::outcome_in_child(margin, [&] {
            const int first = ZBmoleculeIsProtein(mol, nullptr, 0, nullptr);
            zbtest::limit_to(-1);
            const int again = ZBmoleculeIsProtein(mol, nullptr, 0, nullptr);
            return (first == 3 || first == -1 ? 0 : 1) | (again == 3 ? 0 : 2);
        });
        EXPECT_EQ(outcome, 0) << "margin " << margin;
    }
    ZBdestroyEns(ens, nullptr);
}

TEST(MoleculeIsProtein, TripeptideAndItsSequence) {
    zkit_ens *ens = decode(kGAS);
    char buf[16] = "x";
    EXPECT_EQ(ZBmoleculeIsProtein(first_molecule(ens), nullptr, sizeof buf, buf), 3);
    EXPECT_STREQ(buf, "GAS");
    char small[3] = "xy";
    EXPECT_EQ(ZBmoleculeIsProtein(first_molecule(ens), nullptr, sizeof small, small), 3);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(ZBmoleculeIsProtein(first_molecule(ens), nullptr, 0, nullptr), 3);
    ZBdestroyEns(ens, nullptr);

    struct Case {
        const char *smiles;
        int residues;
        const char *sequence;
    } cases[] = {
        {"CNCC(=O)NC(C)C(=O)NC(CO)C(=O)O", 0, ""},  // a methyl outside every residue
        {"NC(C)C(=O)O", 1, "A"},
        {"NC(CS)C(=O)NC(Cc1ccccc1)C(=O)O", 2, "CF"},
        {"CCO", 0, ""},
        {"NCC(=O)OC", 0, ""},  // an ester: the methyl is no residue
    };
    for (const Case &c : cases) {
        zkit_ens *e = decode(c.smiles);
        char seq[16] = "x";
        EXPECT_EQ(ZBmoleculeIsProtein(first_molecule(e), nullptr, sizeof seq, seq), c.residues)
            << c.smiles;
        EXPECT_STREQ(seq, c.sequence) << c.smiles;
        ZBdestroyEns(e, nullptr);
    }
}

TEST(MoleculeIsProtein, NoMarkBitOrNoMolecule) {
    zkit_ens *ens = decode(kGAS);
    zkit_mol *mol = first_molecule(ens);
    // Every mark bit of the atom list taken: the test cannot be made.
    std::vector<int> bits;
    for (int b; (b = ZBreserveBitSlot(&ens->a, nullptr)) >= 0;) bits.push_back(b);
    EXPECT_EQ(ZBmoleculeIsProtein(mol, nullptr, 0, nullptr), -1);
    // Weeding proteins then keeps the molecule and reports the failure.
    EXPECT_EQ(ZBweed(M(ens), 0x400, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(molecules(ens), 1);
    for (int b : bits) ZBreleaseBitSlot(&ens->a, b);
    EXPECT_EQ(ZBmoleculeIsProtein(nullptr, nullptr, 0, nullptr), -1);
    zkit_mol *atom = reinterpret_cast<zkit_mol *>(ens->a.first);
    EXPECT_EQ(ZBmoleculeIsProtein(atom, nullptr, 0, nullptr), -1);
    ZBdestroyEns(ens, nullptr);
}

TEST(MoleculeIsProtein, ThreadsShareThePatterns) {
    std::vector<std::thread> threads;
    std::vector<int> results(4, -2);
    std::vector<std::string> seqs(4);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, &results, &seqs] {
            ZBregisterLibraryThread();
            for (int k = 0; k < 5; k++) {
                zkit_ens *e = ZBdecodeSmilesString(nullptr, kGAS, 0, nullptr, nullptr, nullptr);
                ZBneed(ZBPROP("M_NATOMS"), M(e), 0, nullptr, nullptr);
                char buf[8] = "";
                results[t] = ZBmoleculeIsProtein(reinterpret_cast<zkit_mol *>(e->m.first), nullptr,
                                                 sizeof buf, buf);
                seqs[t] = buf;
                ZBdestroyEns(e, nullptr);
            }
            ZBunregisterLibraryThread();
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(results[t], 3);
        EXPECT_EQ(seqs[t], "GAS");
    }
}

struct WeedCase {
    const char *name;
    const char *smiles;
    uint32_t flags;
    int minatoms, minresidues;
    const char *left;  // heavy atoms left, in order
};

TEST(Weed, StepsOnSmallFixtures) {
    const WeedCase cases[] = {
        {"carbon-free salts", "CC(=O)[O-].[Na+].[Na+].[Cl-]", 0x8, 0, 0, "CCOO"},
        {"duplicates keep the first", "CCO.OCC.CCN", 0x200, 0, 0, "CCOCCN"},
        {"same formula is no duplicate", "CCO.COC", 0x200, 0, 0, "CCOCOC"},
        {"water below minatoms", "CCCC.O", 0x1, 4, 0, "CCCC"},
        {"metal atoms with their hydrogens", "[NaH].CCO", 0x80, 0, 0, "CCO"},
        {"water-like oxygen", "O.OO.CCO", 0x20, 0, 0, "CCO"},
        {"bare metal ions", "[Na+].CC(=O)[O-]", 0x40, 0, 0, "CCOO"},
        {"without hydrogen", "ClCl.CCl", 0x4, 0, 0, "CCl"},
        {"lacking carbon or hydrogen", "ClC(Cl)(Cl)Cl.CCl.O", 0x10, 0, 0, "CCl"},
        {"proteins", "NCC(=O)NC(C)C(=O)NC(CO)C(=O)O.CCO", 0x400, 0, 0, "CCO"},
        {"non-proteins too", "NCC(=O)NC(C)C(=O)NC(CO)C(=O)O.CCO", 0x400 | 0x2000, 0, 0, ""},
        {"non-proteins, short proteins kept", "NCC(=O)NC(C)C(=O)NC(CO)C(=O)O.CCO",
         0x800 | 0x2000, 0, 1, "NCCONCCCONCCOCOO"},
        {"proteins below minresidues", "NCC(=O)NC(C)C(=O)NC(CO)C(=O)O.CCO", 0x800, 0, 4, "CCO"},
    };
    for (const WeedCase &c : cases) {
        zkit_ens *ens = decode(c.smiles);
        ASSERT_EQ(ZBweed(M(ens), c.flags, c.minatoms, 0, c.minresidues, 0, nullptr), 1) << c.name;
        EXPECT_EQ(heavy(ens), c.left) << c.name;
        ZBdestroyEns(ens, nullptr);
    }
}

// The class tests of many molecules take one walk over the atoms, not one
// per molecule: 10000 methanes (50000 atoms), none of them condemned, are
// looked at in well under the seconds a walk per molecule takes.
TEST(Weed, ClassTestsOfManyMoleculesTakeOneWalk) {
    std::string text = "C";
    for (int i = 1; i < 10000; i++) text += ".C";
    zkit_ens *ens = decode(text.c_str());
    ASSERT_EQ(molecules(ens), 10000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ZBweed(M(ens), 0x20 | 0x40, 0, 0, 0, 0, nullptr), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(molecules(ens), 10000);
    ZBdestroyEns(ens, nullptr);
}

// Many molecules at once: peptides and ethanols in turn, each step telling
// every one of them as a weed of one molecule would.
TEST(Weed, StepsOverManyMolecules) {
    struct Case {
        const char *name;
        uint32_t flags;
        int minatoms, minresidues, maxresidues;
        int peptides, ethanols;  // left of 1000 each
    };
    const Case cases[] = {
        {"proteins", 0x400, 0, 0, 0, 0, 1000},
        {"non-proteins", 0x2000 | 0x1000, 0, 0, 99, 1000, 0},
        {"proteins below minresidues", 0x800, 0, 4, 0, 0, 1000},
        {"short proteins kept", 0x800, 0, 3, 0, 1000, 1000},
        {"proteins above maxresidues", 0x1000, 0, 0, 2, 0, 1000},
        {"by size", 0x1, 10, 0, 0, 1000, 0},
    };
    std::string text;
    for (int i = 0; i < 2000; i++) text += std::string(i ? "." : "") + ((i % 2) ? "CCO" : kGAS);
    for (const Case &c : cases) {
        zkit_ens *ens = decode(text.c_str());
        ASSERT_EQ(ZBweed(M(ens), c.flags, c.minatoms, 0, c.minresidues, c.maxresidues, nullptr), 1)
            << c.name;
        // (a peptide has 31 atoms with its hydrogens, an ethanol 9)
        const int n = molecules(ens), atoms = static_cast<int>(ens->a.n);
        const int peptides = (atoms - 9 * n) / 22, ethanols = n - peptides;
        EXPECT_EQ(atoms, 31 * peptides + 9 * ethanols) << c.name;
        EXPECT_EQ(peptides, c.peptides) << c.name;
        EXPECT_EQ(ethanols, c.ethanols) << c.name;
        ZBdestroyEns(ens, nullptr);
    }
}

// Short of memory the weeding fails or succeeds, and nothing that its own
// allocations throw reaches the caller (each call in a child process whose
// allocations fail past a margin).
TEST(Weed, ShortOfMemoryNoExceptionLeaves) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    std::string text = "CCO";
    for (int i = 1; i < 3000; i++) text += ".CCO.O";
    zkit_ens *ens = decode(text.c_str());
    ASSERT_EQ(molecules(ens), 5999);
    for (long margin : {0L, 1L << 12, 1L << 14, 1L << 16, 1L << 18, 1L << 20}) {
        const int outcome = zbtest::outcome_in_child(margin, [&] {
            try {
                return ZBweed(M(ens), 0x20 | 0x200, 0, 0, 0, 0, nullptr) ? 0 : 1;
            } catch (...) {
                return 2;
            }
        });
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "margin " << margin << ": " << outcome;
    }
    ZBdestroyEns(ens, nullptr);
}

TEST(Weed, StereoisomersAreNoDuplicates) {
    zkit_ens *ens = decode("C[C@H](N)O.C[C@@H](N)O.C[C@H](N)O");
    ASSERT_EQ(ZBweed(M(ens), 0x200, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(molecules(ens), 2);
    ZBdestroyEns(ens, nullptr);
}

TEST(Weed, NonNormalBondsGo) {
    zkit_ens *ens = decode("O.O");
    zkit_atom *o1 = nullptr, *o2 = nullptr;
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (a->pval[el.slot].l == 8) (o1 ? o2 : o1) = reinterpret_cast<zkit_atom *>(a);
    ASSERT_NE(ZBaddBond(&o1, &o2, 4, 1, 0, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(ens->b.n, 5u);
    ASSERT_EQ(ZBweed(M(ens), 0x100, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(ens->b.n, 4u);
    EXPECT_EQ(ens->a.n, 6u);
    ZBdestroyEns(ens, nullptr);
}

TEST(Weed, NonNormalBondsAtChainResidues) {
    // Two waters held by a hydrogen bond; their atoms are chain atoms (no
    // "hetatm" mark).  The bond goes only where there is residue data.
    for (bool residues : {false, true}) {
        zkit_ens *ens = decode("O.O");
        zkit_atom *o1 = nullptr, *o2 = nullptr;
        PropAccess el;
        ZBinitPac(&el, nullptr);
        ASSERT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            if (a->pval[el.slot].l == 8) (o1 ? o2 : o1) = reinterpret_cast<zkit_atom *>(a);
        ASSERT_NE(ZBaddBond(&o1, &o2, 4, 1, 0, nullptr, nullptr, nullptr), nullptr);
        if (residues) {
            ASSERT_TRUE(ZBattachProp(ZBPROP("A_RESIDUE"), ens, ATTACH_SETNULL | ATTACH_MARKVALID,
                                     nullptr, nullptr));
        }
        ASSERT_EQ(ZBweed(M(ens), 0x8000, 0, 0, 0, 0, nullptr), 1);
        EXPECT_EQ(ens->b.n, residues ? 4u : 5u) << residues;
        EXPECT_EQ(ZBneedValid(ZBPROP("A_RESIDUE"), M(ens), nullptr, nullptr), residues ? 1 : 0);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(Weed, KeptPropertiesAndPurgedCharge) {
    zkit_ens *ens = decode("CCCC.O");
    PropAccess xyz;
    ZBinitPac(&xyz, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("A_XYZ"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                             &xyz));
    ASSERT_EQ(ZBneed(ZBPROP("E_CHARGE"), M(ens), 0, nullptr, nullptr), 1);
    ASSERT_EQ(ZBweed(M(ens), 0x1, 4, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(heavy(ens), "CCCC");
    ZBinitPac(&xyz, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("A_XYZ"), M(ens), nullptr, &xyz), 1);
    EXPECT_EQ(xyz.ctl->propdesc[xyz.slot].status.locked, 0u);  // its lock state came back
    EXPECT_EQ(ZBneedValid(ZBPROP("E_CHARGE"), M(ens), nullptr, nullptr), 0);
    // Nothing deleted: E_CHARGE stays.
    ASSERT_EQ(ZBneed(ZBPROP("E_CHARGE"), M(ens), 0, nullptr, nullptr), 1);
    ASSERT_EQ(ZBweed(M(ens), 0x1, 4, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_CHARGE"), M(ens), nullptr, nullptr), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(Weed, ReactionsDatasetsAndOtherClasses) {
    zkit_ens *e1 = decode("CCO.O"), *e2 = decode("CN.O");
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(e1), 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, reinterpret_cast<zkit_chemobj *>(e2), 0, nullptr), 1);
    ASSERT_EQ(ZBweed(M(ds), 0x20, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(heavy(e1), "CCO");
    EXPECT_EQ(heavy(e2), "CN");
    ZBdestroyDataset(ds, nullptr);

    zkit_ens *r = decode("CC.[Na+]");
    zkit_majorobj *rx = ZBcastMajorobj(M(r), P_REACTION, nullptr, nullptr, nullptr);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(ZBweed(rx, 0x40, 0, 0, 0, 0, nullptr), 1);
    auto *reaction = reinterpret_cast<zkit_reaction *>(rx);
    for (uint32_t i = 0; i < reaction->nens; i++) EXPECT_EQ(heavy(reaction->e[i]), "CC");
    ZBdestroyReaction(reaction, nullptr);

    zkit_ens *ens = decode("CC");
    EXPECT_EQ(ZBweed(reinterpret_cast<zkit_majorobj *>(ens->a.first), 0x1, 4, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(ZBweed(nullptr, 0x1, 4, 0, 0, 0, nullptr), 0);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
