// Canonical atom ranks (A_SMILES_RANK) through the property engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

namespace {

std::vector<int> ranks_of(zbsmi::Built &b, const char *params = "useh 0") {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_SMILES_RANK"), 2);
    if (!ps) {
        // the writer registers the definition on first use
        zbsmi::smiles(b.ens);
        ps = ZBgetPropDefinition(ZBPROP("A_SMILES_RANK"), 2);
    }
    EXPECT_NE(ps, nullptr);
    char **list = ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps)));
    ZBsetPropCompParameterList(list, params, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneedPS(ps, reinterpret_cast<zkit_majorobj *>(b.ens), nullptr, NEED_FORCE, nullptr, &pac));
    std::vector<int> r;
    for (zkit_atom *a : b.atoms) r.push_back(reinterpret_cast<zkit_chemobj *>(a)->pval[pac.slot].l);
    return r;
}

TEST(SmilesRank, NoAtomsSucceeds) {
    zbsmi::Built b;
    b.ens = ZBcreateEns(0, nullptr, nullptr);
    zbsmi::smiles(b.ens);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_SMILES_RANK"), 2);
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(ZBneedPS(ps, reinterpret_cast<zkit_majorobj *>(b.ens), nullptr, NEED_FORCE, nullptr, nullptr));
    zbsmi::destroy(b.ens);
}

TEST(SmilesRank, PartCases) {
    {
        // ethanol, explicit hydrogens: codes CH3 10,106,003 < O 10,108,001 <
        // CH2 20,206,002, all distinct at once; hydrogens share the top rank
        zbsmi::Built b = zbsmi::build("CCO");
        std::vector<int> r = ranks_of(b);
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[2], 2);
        EXPECT_EQ(r[1], 3);
        for (size_t i = 3; i < r.size(); i++) EXPECT_EQ(r[i], 4);
        zbsmi::destroy(b.ens);
    }
    {
        // benzene needs the tie breaker: the first-listed carbon gets 1
        zbsmi::Built b = zbsmi::build("C1=CC=CC=C1");
        std::vector<int> r = ranks_of(b);
        EXPECT_EQ(r[0], 1);
        std::set<int> heavy(r.begin(), r.begin() + 6);
        EXPECT_EQ(heavy, (std::set<int>{1, 2, 3, 4, 5, 6}));
        // ortho carbons next, then meta, para last
        EXPECT_EQ(std::min(r[1], r[5]), 2);
        EXPECT_EQ(r[3], 6);
        zbsmi::destroy(b.ens);
    }
    {
        zbsmi::Built b = zbsmi::build("[H][H]");
        EXPECT_EQ(ranks_of(b), (std::vector<int>{1, 2}));
        zbsmi::destroy(b.ens);
    }
    {
        // a cation ranks below the like anion
        zbsmi::Built b = zbsmi::build("[O-]C.C[O+]");
        std::vector<int> r = ranks_of(b);
        EXPECT_LT(r[3], r[0]);
        zbsmi::destroy(b.ens);
    }
    {
        // with useh 1 hydrogens are ranked like other atoms: dense 1..n
        zbsmi::Built b = zbsmi::build("CC(C)O");
        std::vector<int> r = ranks_of(b, "useh 1");
        std::set<int> all(r.begin(), r.end());
        EXPECT_EQ(all.size(), r.size());
        EXPECT_EQ(*all.rbegin(), static_cast<int>(r.size()));
        zbsmi::destroy(b.ens);
    }
    {
        // equal atoms without ranked neighbours (the hydrogens are left
        // out): their neighbour lists are empty, the tie breaker orders them
        const zbsmi::Mol m = zbsmi::parse("C.C.[Na+].[Na+]");
        zbsmi::Built b = zbsmi::build("C.C.[Na+].[Na+]");
        std::vector<int> r = ranks_of(b);
        std::set<int> heavy;
        for (size_t i = 0; i < b.atoms.size(); i++)
            if (!m.atoms[i].isH) heavy.insert(r[i]);
        EXPECT_EQ(heavy, (std::set<int>{1, 2, 3, 4}));
        zbsmi::destroy(b.ens);
    }
}

// Ranks follow the atoms: every shuffled copy gives every atom the rank of
// its counterpart, up to symmetry (checked through the written string).
// (the last structure has more than sixteen distinct initial codes, which
// the initial order sorts rather than counts)
TEST(SmilesRank, IndependentOfAtomOrder) {
    const char *mols[] = {"CC(C)CC(=O)OCC", "C1CC1.C1CCCCC1", "C12C3C4C1C5C2C3C45",
                          "OC(=O)C(O)C(O)C(=O)O", "Clc1c(C)cccc1",
                          "FC(Cl)(Br)C(I)(O)C(N)(S)C(P)([SiH3])C([SeH])(B)C(=O)CC(C)C=CC#N"};
    for (const char *m : mols) {
        std::set<std::string> seen;
        for (unsigned seed = 0; seed < 30; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(m, seed);
            seen.insert(zbsmi::smiles(b.ens));
            zbsmi::destroy(b.ens);
        }
        EXPECT_EQ(seen.size(), 1u) << m << " " << *seen.begin() << " / " << *seen.rbegin();
    }
}

// The unique string of m is the same under 24 atom orders.
void expect_one_string_under_atom_orders(const char *m) {
    std::set<std::string> seen;
    for (unsigned seed = 0; seed < 24; seed++) {
        zbsmi::Built b = zbsmi::build_shuffled(m, seed);
        seen.insert(zbsmi::smiles(b.ens));
        zbsmi::destroy(b.ens);
    }
    EXPECT_EQ(seen.size(), 1u) << m << " " << *seen.begin() << " / " << *seen.rbegin();
}

// Ties the refinement leaves between mirror images (the two sides of a
// ring, two alike rings or branches on one atom), also beside stereo marks
// and double bonds, and in structures with many symmetries: the search
// follows one side and takes the others as images of it, so every atom
// order must still give one string.
TEST(SmilesRank, MirrorImagesUnderAtomOrders) {
    const char *mols[] = {"CC1=CC=CC=C1",
                          "OC(C1=CC=CC=C1)C1=CC=CC=C1",
                          "C[C@H](O)C1=CC=CC=C1",
                          "N[C@@H](C1=CC=CC=C1)C(=O)O",
                          "C/C=C/C1=CC=CC=C1",
                          "FC1=CC=C(C=C1)[C@H](C1=CC=CC=C1)C1=CC=C(Cl)C=C1",
                          "C1CCC(CC1)N1CCCCC1",
                          "O=C1C=CC(=O)C=C1",
                          "C1CC2CCC1CC2",
                          "C1=CC=C2C=CC=CC2=C1",
                          "FC1=C(F)C(F)=C(F)C(F)=C1F",
                          "C1CC1C1CC1",
                          "CC(C)N(C(C)C)C(C)C",
                          "C1=CC=C(C=C1)C1=CC=C(C=C1)C1=CC=CC=C1",
                          // ties between atoms that no symmetry relates
                          "C1CCCCC1.C1CC1.C1CC1",
                          "C1CCCCCCCC1.C1CC1.C1CCCCC1"};
    for (const char *m : mols) expect_one_string_under_atom_orders(m);
}

// Like rings on one atom, alone or with further symmetric parts (the
// rings' own flips, a symmetric ring or chain elsewhere, terminal twins):
// the two rings swap by an automorphism that moves every ring member, which
// the search takes as an image of one side.  One string under every order.
TEST(SmilesRank, LikeRingsOnOneAtomUnderAtomOrders) {
    const char *mols[] = {"O=C1NC(=O)C(N1)(c1ccccc1)c1ccccc1",
                          "CN(C)CCOC(c1ccccc1)c1ccccc1",
                          "CC(C)(C)c1ccc(cc1)C(O)CCCN1CCC(CC1)C(O)(c1ccccc1)c1ccccc1",
                          "CC(C)(C(=O)O)c1ccc(cc1)C(O)CCCN1CCC(CC1)C(O)(c1ccccc1)c1ccccc1",
                          "OC(C1=CC=CC=C1)(C1=CC=CC=C1)C1=CC=CC=C1",
                          "FC1=CC=C(C=C1)C(C1=CC=C(F)C=C1)N1CCN(CC1)C(C)C",
                          "OC(c1ccc2ccccc2c1)c1ccc2ccccc2c1",
                          "NC(c1ccncc1)(c1ccncc1)C1CC1",
                          "C1CCC2(CC1)CCCCC2",
                          "C(c1ccccc1)(c1ccccc1)C(c1ccccc1)c1ccccc1",
                          "c1ccc(cc1)-c1ccccc1",
                          "COC(=O)C1=C(C)NC(C)=C(C1c1ccccc1[N+](=O)[O-])C(=O)OC",
                          "CC(C)(C)C(c1ccccc1)(c1ccccc1)C(F)(F)F"};
    for (const char *m : mols) expect_one_string_under_atom_orders(m);
}

// Terminal atoms alike on one atom (the oxygens of carboxylates, nitro and
// sulfonyl groups, methyls and fluorines on one carbon), next to stereo
// centres and double bonds, and in structures symmetric enough to need the
// tie search around them: one string under every atom order.
TEST(SmilesRank, TerminalTwinsUnderAtomOrders) {
    const char *mols[] = {"OC(=O)C(C)(C)C",
                          "CC(C)(C)c1ccc(cc1)C(F)(F)F",
                          "[O-][N+](=O)c1ccc(cc1)[N+](=O)[O-]",
                          "CS(=O)(=O)N(C)C",
                          "CC(C)C[C@H](N)C(=O)[O-]",
                          "C/C=C/C(C)(C)C",
                          "F/C(C)=C(/C)C(C)C",
                          "C[C@@H](C(C)C)[C@H](C)C(C)C",
                          "CC(C)(C)C(C(C)(C)C)(C(C)(C)C)C(C)(C)C",
                          "CC1(C)CC(C)(C)CC(C)(C)C1",
                          "OC(=O)C1CCC(CC1)C(=O)O"};
    for (const char *m : mols) expect_one_string_under_atom_orders(m);
}

// The load that counts terminal hydrogens on their atoms gives the ranks of
// the full load (taken while the hash trace is on): marked double bonds
// with hydrogens, ranked ligands or both at their ends, in rings and
// chains, next to marked centres and symmetric enough to need the tie
// search.
TEST(SmilesRank, CountedHydrogensRankAsTheFullLoad) {
    const char *mols[] = {"F/C=C/F",
                          "[H]/C(F)=C(/[H])F",
                          "C/C=C/C1=CC=CC=C1",
                          "C/C(C)=C/F",
                          "F/C(C)=C(/C)C(C)C",
                          "C/C=C\\C=C\\C",
                          "OC(=O)/C=C/C(=O)O",
                          "N#C/C=C/C",
                          "[2H]/C=C/F",
                          "C/C=C/[C@H](O)/C=C/C",
                          "F/C=C/C1=CC=C(C=C1)/C=C/F",
                          "C1CC/C=C/CCC1",
                          "C/C=C/C(C)(C)C",
                          "CC(C)=CC"};
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    for (const char *m : mols) {
        zbsmi::Built b = zbsmi::build(m);
        const std::vector<int> counted = ranks_of(b);
        globcontrol.tracefp = fp;
        globcontrol.tracemask = 0x2000000;  // HASH: the full load
        const std::vector<int> full = ranks_of(b);
        globcontrol.tracemask = 0;
        globcontrol.tracefp = nullptr;
        EXPECT_EQ(counted, full) << m;
    }
    fclose(fp);
}

// Alike terminal atoms on an atom with a stereo mark, or on a double bond
// end with one, are not interchangeable: the mark decides which of them
// ranks lower, so the two marks order them oppositely.
TEST(SmilesRank, MarkedCentreOrdersAlikeTerminalAtoms) {
    struct Case {
        const char *a, *b;  // the two marks
        size_t x, y;        // the alike atoms
    } cases[] = {{"C[C@H](C)F", "C[C@@H](C)F", 0, 2}, {"C/C(C)=C/F", "C\\C(C)=C/F", 0, 2}};
    for (const Case &c : cases) {
        zbsmi::Built a = zbsmi::build(c.a), b = zbsmi::build(c.b);
        std::vector<int> ra = ranks_of(a), rb = ranks_of(b);
        EXPECT_NE(ra[c.x], ra[c.y]) << c.a;
        EXPECT_NE(ra[c.x] < ra[c.y], rb[c.x] < rb[c.y]) << c.a << " / " << c.b;
        zbsmi::destroy(a.ens);
        zbsmi::destroy(b.ens);
    }
}

// Hydrogens written as atoms beside stereo marks, double bonds and ties,
// placed before or after their atom: each pair is one structure written
// two ways (the hydrogen's place among the ligands differs), so both
// writings under every atom order give one string; isotopic, charged and
// bridging hydrogens and a hydrogen on a hydrogen rank as atoms.
TEST(SmilesRank, HydrogenAtomsUnderWritingsAndAtomOrders) {
    struct Case {
        const char *a, *b;
    } cases[] = {{"F[C@H](Cl)Br", "[H][C@@](F)(Cl)Br"},
                 {"F[C@@H](Cl)Br", "[H][C@](F)(Cl)Br"},
                 {"N[C@@H](C)C(=O)O", "[H][C@](N)(C)C(=O)O"},
                 {"C[C@H]1CC[C@@H](C)CC1", "[H][C@@]1(C)CC[C@]([H])(C)CC1"},
                 {"F[C@H](Cl)C1=CC=CC=C1", "[H][C@@](F)(Cl)C1=CC=CC=C1"},
                 {"[2H][C@](F)(Cl)Br", "F[C@@]([2H])(Cl)Br"},
                 {"F/C=C/F", "[H]/C(F)=C(/[H])F"},
                 {"OC(=O)C1CCC(CC1)C(=O)O", "[H]OC(=O)C1CCC(CC1)C(=O)O[H]"},
                 {"[H]B1[H]B([H])[H]1", "B1([H])[H]B([H])[H]1"},
                 {"[H][H].CC", "CC.[H][H]"},
                 {"[H+].[OH-]", "[OH-].[H+]"},
                 {"C[NH3+]", "[H][N+]([H])([H])C"}};
    for (const Case &c : cases) {
        std::set<std::string> seen;
        for (const char *m : {c.a, c.b})
            for (unsigned seed = 0; seed < 24; seed++) {
                zbsmi::Built b = zbsmi::build_shuffled(m, seed);
                seen.insert(zbsmi::smiles(b.ens));
                zbsmi::destroy(b.ens);
            }
        EXPECT_EQ(seen.size(), 1u) << c.a << " " << *seen.begin() << " / " << *seen.rbegin();
    }
}

}  // namespace

namespace {

// Structures whose ranks lie beyond the factor table: their keys compare by
// the sorted neighbour ranks packed in one word where they fit (at most two
// neighbours; three; four below 65,536 atoms) and kept whole where they do
// not (four neighbours over 65,536 atoms); each writes one string under
// several atom orders, stereo marks, rings and mirror images included.
TEST(SmilesRank, StructuresBeyondTheFactorTableUnderAtomOrders) {
    auto repeat = [](const char *unit, int n, const char *head = "C", const char *tail = "C") {
        std::string r = head;
        for (int i = 0; i < n; i++) r += unit;
        return r + tail;
    };
    struct Case {
        std::string smi;
        unsigned orders;
    };
    const Case cases[] = {
        {repeat("C", 1600), 6},                    // two neighbours, one tie per pair of ends
        {repeat("C(C)", 700, "O"), 6},             // three
        {repeat("c1ccc(cc1)", 250), 6},            // three, rings
        {repeat("C(C)(F)", 500), 6},               // four
        {repeat("[C@H](F)C", 500), 6},             // stereo centres
        {repeat("/C=C/C", 500, "F", "F"), 6},      // stereo double bonds
        {repeat("C(CC)(CC)", 600, "CC", "CC"), 4},  // four, mirror branches
        {repeat("C(C)(C)", 22000), 2},             // four over 65,536 atoms
    };
    for (const Case &c : cases) {
        std::set<std::string> seen;
        for (unsigned seed = 0; seed < c.orders; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(c.smi, seed);
            seen.insert(zbsmi::smiles(b.ens));
            zbsmi::destroy(b.ens);
        }
        EXPECT_EQ(seen.size(), 1u) << c.smi.substr(0, 40);
    }
}

// Atoms of many neighbours, whose keys keep their neighbour ranks in the
// round's buffer (too many for one word or one product): alike branches on
// one atom, two such atoms bonded, mirror branches of two lengths, each one
// string under atom orders; and an atom of 100,000 neighbours, decoded as
// the cleanup decodes, which the buffer holds as well as it does a chain.
TEST(SmilesRank, AtomsOfManyNeighbours) {
    auto branches = [](const char *unit, int n) {
        std::string r;
        for (int i = 0; i < n; i++) r += unit;
        return r;
    };
    const std::string mols[] = {
        "C" + branches("(C)", 11) + "C",
        "C" + branches("(CC)(N)", 6) + "O",
        "C" + branches("(CC)", 9) + "C" + branches("(CC)", 9) + "C",
        "OC" + branches("(CC)(CCC)", 7) + "C" + branches("(CCC)(CC)", 7) + "O",
        "C1CC" + branches("(C1)", 1) + "C" + branches("(F)(C)", 8),
    };
    for (const std::string &m : mols) expect_one_string_under_atom_orders(m.c_str());
    const int leaves = 100000;
    const std::string star = "C" + branches("(C)", leaves - 1) + "C";
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, star.c_str(), -1, 0x400, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(zbsmi::smiles(ens), "C[C]" + branches("(C)", leaves - 2) + "C");
    zbsmi::destroy(ens);
}

// Keys of equal products whose neighbour ranks differ: the table's factors
// of ranks 24 and 26 are not primes (87 = 3 * 29, 91 = 7 * 13), so that
// neighbours ranked 4, 6 and 24 give the product of neighbours ranked 2, 10
// and 26 (7 * 13 * 87 = 3 * 29 * 91).  Thirty mapped fluorines make thirty
// cells ranked by their maps; the carbons holding {4, 6, 24} and
// {2, 10, 26} are alike until their keys are told apart by the ranks read
// again.  Each row writes one string under every atom order.
TEST(SmilesRank, EqualProductsOfOtherRanksUnderAtomOrders) {
    // (groups of three mapped fluorines on one carbon each, `bonded` pairs
    // of such carbons bonded to one another)
    auto structure = [](bool bonded) {
        std::vector<int> maps = {4, 6, 24, 2, 10, 26};
        for (int m = 1; m <= 30; m++)
            if (std::find(maps.begin(), maps.end(), m) == maps.end()) maps.push_back(m);
        std::string s;
        for (size_t g = 0; g < maps.size(); g += 3) {
            if (!s.empty() && !(bonded && g % 6 == 3)) s += '.';
            std::string f[3];
            for (int k = 0; k < 3; k++) f[k] = "[F:" + std::to_string(maps[g + static_cast<size_t>(k)]) + "]";
            const bool first = bonded && g % 6 == 0;  // (the second carbon follows)
            s += (bonded ? "C(" : "[CH](") + f[0] + ")(" + f[1] + ")" + (first ? "(" + f[2] + ")" : f[2]);
        }
        return s;
    };
    struct Case {
        std::string smi;
        const char *out, *ranks;  // (the ranks in the order the atoms are written above, hydrogens last)
    };
    const Case cases[] = {
        {structure(false),  // three neighbours
         "[F:1]C([F:3])[F:5].[F:2]C([F:10])[F:26].[F:4]C([F:6])[F:24].[F:7]C([F:8])[F:9].[F:11]C([F:12])[F:13]."
         "[F:14]C([F:15])[F:16].[F:17]C([F:18])[F:19].[F:20]C([F:21])[F:22].[F:23]C([F:25])[F:27].[F:28]C([F:29])[F:30]",
         "34,4,6,24,33,2,10,26,31,1,3,5,32,7,8,9,35,11,12,13,36,14,15,16,37,17,18,19,38,20,21,22,39,23,25,27,40,28,29,30,"
         "41,41,41,41,41,41,41,41,41,41,"},
        {structure(true),  // four, the two carbons bonded
         "[F:1]C([F:3])([F:5])C([F:7])([F:8])[F:9].[F:2]C([F:10])([F:26])C([F:4])([F:6])[F:24]."
         "[F:11]C([F:12])([F:13])C([F:14])([F:15])[F:16].[F:17]C([F:18])([F:19])C([F:20])([F:21])[F:22]."
         "[F:23]C([F:25])([F:27])C([F:28])([F:29])[F:30]",
         "34,4,6,24,33,2,10,26,31,1,3,5,32,7,8,9,35,11,12,13,36,14,15,16,37,17,18,19,38,20,21,22,39,23,25,27,40,28,29,30,"},
    };
    for (const Case &c : cases) {
        std::set<std::string> seen;
        std::set<std::vector<int>> ranks;
        for (unsigned seed = 0; seed < 8; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(c.smi, seed);
            ranks.insert(ranks_of(b));
            seen.insert(zbsmi::smiles(b.ens));
            zbsmi::destroy(b.ens);
        }
        ASSERT_EQ(seen.size(), 1u) << c.smi;
        EXPECT_EQ(*seen.begin(), c.out) << c.smi;
        ASSERT_EQ(ranks.size(), 1u) << c.smi;
        std::string rs;
        for (int r : *ranks.begin()) rs += std::to_string(r) + ",";
        EXPECT_EQ(rs, c.ranks) << c.smi;
    }
}

// The ranker keeps its buffers from one structure to the next on a thread:
// a structure ranked after larger and smaller ones (deep searches, long
// chains, many cells) gets the ranks it got first.
TEST(SmilesRank, SameRanksAfterStructuresOfOtherSizes) {
    std::string ring = "C1", chain, comb;
    for (int i = 0; i < 58; i++) ring += "C";
    ring += "C1";
    for (int i = 0; i < 300; i++) chain += "C";
    for (int i = 0; i < 40; i++) comb += "C(C)(F)";
    const std::string large[] = {ring, chain, comb, "C12C3C4C1C5C2C3C45", "CC"};
    const char *mols[] = {"OC(C1=CC=CC=C1)C1=CC=CC=C1", "C1CC2CCC1CC2", "CC(C)(C)c1ccc(cc1)C(F)(F)F",
                          "C[C@H](O)C1=CC=CC=C1", "F/C(C)=C(/C)C(C)C", "C1CCCCC1.C1CC1.C1CC1"};
    std::vector<std::vector<int>> first;
    for (const char *m : mols) {
        zbsmi::Built b = zbsmi::build(m);
        first.push_back(ranks_of(b));
        zbsmi::destroy(b.ens);
    }
    for (const std::string &l : large) {
        zbsmi::Built big = zbsmi::build(l);
        const std::vector<int> r = ranks_of(big);
        EXPECT_GT(std::set<int>(r.begin(), r.end()).size(), 1u) << l;
        zbsmi::destroy(big.ens);
        for (size_t i = 0; i < std::size(mols); i++) {
            zbsmi::Built b = zbsmi::build(mols[i]);
            EXPECT_EQ(ranks_of(b), first[i]) << mols[i] << " after " << l.substr(0, 20);
            zbsmi::destroy(b.ens);
        }
    }
}

}  // namespace

namespace {

std::vector<int> ranks_of_text(const std::string &smi) {
    zbsmi::Built b = zbsmi::build(smi);
    std::vector<int> r = ranks_of(b);
    zbsmi::destroy(b.ens);
    return r;
}

// The arrays of a structure of more than 65,536 atoms stay on the thread
// for the next such one, and a smaller structure gives them back: each
// structure gets the ranks it got first, whatever was ranked before it.
TEST(SmilesRank, SameRanksAcrossVeryLargeStructures) {
    const std::string alkane(70000, 'C');
    std::string phenyls, branched;
    for (int i = 0; i < 12000; i++) phenyls += "c1ccccc1";
    for (int i = 0; i < 23000; i++) branched += "C(C)";
    branched += "O";
    const std::string small = "CC(C)(C)c1ccc(cc1)C(F)(F)F";
    const std::vector<int> s0 = ranks_of_text(small);
    const std::vector<int> p0 = ranks_of_text(phenyls);  // (the first very large one)
    const std::vector<int> a0 = ranks_of_text(alkane);
    const std::vector<int> b0 = ranks_of_text(branched);
    EXPECT_GT(std::set<int>(p0.begin(), p0.end()).size(), 1000u);
    EXPECT_GT(std::set<int>(b0.begin(), b0.end()).size(), 1000u);
    EXPECT_EQ(ranks_of_text(phenyls), p0) << "after the branched chain";
    EXPECT_EQ(ranks_of_text(small), s0) << "after the phenyls";
    EXPECT_EQ(ranks_of_text(alkane), a0) << "after the small one";
    EXPECT_EQ(ranks_of_text(phenyls), p0) << "after the alkane";
    EXPECT_EQ(ranks_of_text(small), s0) << "after the phenyls again";
}

}  // namespace

namespace {

// The values of an atom property by parsed atom, or empty when not valid.
std::vector<int> held_values(zbsmi::Built &b, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(b.ens), nullptr, &pac) || pac.slot < 0) return {};
    std::vector<int> r;
    for (zkit_atom *a : b.atoms) r.push_back(reinterpret_cast<zkit_chemobj *>(a)->pval[pac.slot].l);
    return r;
}

// An atom's type set to another value (the structure's types made valid
// first).
void set_type(zbsmi::Built &b, size_t atom, int type) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_TYPE"), reinterpret_cast<zkit_majorobj *>(b.ens), 0, nullptr, &pac));
    reinterpret_cast<zkit_chemobj *>(b.atoms[atom])->pval[pac.slot].l = type;
}

// The ranks the writer's request makes, when it reads its inputs from the
// writer's records, are those the ranking makes from the objects under the
// same parameters; and the strings do not depend on the atom order.  The
// cases cover records the ranking takes and ones it must refuse (isotopes;
// mappings; atoms of other types; hydrogens that stay atoms), and stereo
// marks, whose stereogenic flags the writer asks for after its passes
// (centres, double bonds, allenes, ring stereo, marks on atoms and bonds
// that are not stereogenic; rings made by that request, or made before the
// write and kept).
TEST(SmilesRank, RanksThroughTheWriterAsRankedAlone) {
    struct Case {
        const char *smi;
        int retype;  // a parsed atom given type 3, -1 none
        bool rings = false;  // the rings made before the write
    } cases[] = {{"N[C@@H](C)C(=O)O", -1},
                 {"C[C@H]1CC[C@@H](O)CC1", -1},
                 {"C[C@H]1CC[C@@H](O)CC1", -1, true},
                 {"C[C@H]1CCCC[C@@H]1C", -1},
                 {"O[C@H]1C[C@@H]2CC[C@H]1C2", -1},
                 {"O[C@H]1C[C@@H]2CC[C@H]1C2", -1, true},
                 {"C[C@H]1CCC2(CC1)CC[C@@H](C)CC2", -1},
                 {"C1CCC/C=C/CCC1", -1},
                 {"C/C=C\\C(/F)=C/Cl", -1},
                 {"CC=[C@]=CC", -1},
                 {"OC=[C@@]=CC1=CC=CC=C1", -1},
                 {"C[C@H](C)O", -1},
                 {"F[C@H](F)Cl", -1},
                 {"C[C@@H]1CC1", -1},
                 {"C[C@@H]1CC1", -1, true},
                 {"CC(/C)=C/C", -1},
                 {"C[C@H](O)[C@@H](C)N.[Na+].[Cl-]", -1},
                 {"[O-][N+](=O)C1=CC=C(C=C1)[C@@H](Cl)C", -1},
                 {"C[C@H](O)[13CH2]C", -1},
                 {"[CH3:1][C@H](O)CC", -1},
                 {"C[C@H](O)CC", 1},
                 {"CCO", -1},
                 {"OC(=O)C1=CC=CC=C1", -1},
                 {"C[C@H](O)C1=CC=CC=C1", -1},
                 {"F[C@@H](Cl)Br", -1},
                 {"F/C=C/F", -1},
                 {"F/C(C)=C(/C)C(C)C", -1},
                 {"C/C=C=C=C/C", -1},
                 {"C[C@]=C=C(C)F", -1},
                 {"[2H]C([2H])O", -1},
                 {"[13CH3]CC(C)O", -1},
                 {"[CH3:1]C[OH:2]", -1},
                 {"[H][H].CC", -1},
                 {"[H]B1[H]B([H])[H]1", -1},
                 {"[H+].[OH-]", -1},
                 {"C[NH3+]", -1},
                 {"[O-][N+](=O)C1=CC=CC=C1", -1},
                 {"[CH2-]CC[CH2+]", -1},
                 {"[CH3:1]CC[CH3:2]", -1},
                 {"[13CH3]CC[CH3]", -1},
                 {"CC(C)CO", 4},
                 {"OCC(C)C", 0},
                 {"C1CC2CCC1CC2", -1}};
    for (const Case &c : cases) {
        std::set<std::string> seen;
        for (unsigned seed = 0; seed < 6; seed++) {
            zbsmi::Built b = zbsmi::build_shuffled(c.smi, seed);
            if (c.retype >= 0) set_type(b, static_cast<size_t>(c.retype), 3);
            if (c.rings) {
                PropAccess pac;
                ZBinitPac(&pac, nullptr);
                ASSERT_TRUE(ZBneed(ZBPROP("A_RING_COUNT"), reinterpret_cast<zkit_majorobj *>(b.ens), 0, nullptr, &pac));
            }
            int ok = 0;
            seen.insert(zbsmi::smiles(b.ens, "unique 1 usearo 0", &ok));
            const std::vector<int> written = held_values(b, "A_SMILES_RANK");
            if (ok) {
                EXPECT_FALSE(written.empty()) << c.smi;
            }
            if (!written.empty()) {
                PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_SMILES_RANK"), 2);
                ASSERT_NE(ps, nullptr);
                char **list = ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps)));
                const std::string params = list && *list ? *list : "";
                EXPECT_EQ(ranks_of(b, params.c_str()), written) << c.smi << " seed " << seed << " " << params;
            }
            zbsmi::destroy(b.ens);
        }
        EXPECT_EQ(seen.size(), 1u) << c.smi << " " << *seen.begin() << " / " << *seen.rbegin();
    }
}

// A ranking asked for alone after a write of another structure walks its
// own structure: the ranks are those it got before any write.
TEST(SmilesRank, RankedAloneAfterAWriteOfAnother) {
    const char *mols[] = {"OC(C1=CC=CC=C1)C1=CC=CC=C1", "C[C@H](O)C1=CC=CC=C1", "[CH3:1]C[OH:2]", "CC.[H][H]"};
    std::vector<std::vector<int>> first;
    for (const char *m : mols) first.push_back(ranks_of_text(m));
    for (const char *w : mols) {
        const std::string written = zbsmi::write(w);
        EXPECT_NE(written, "<fail>");
        for (size_t i = 0; i < std::size(mols); i++)
            EXPECT_EQ(ranks_of_text(mols[i]), first[i]) << mols[i] << " after writing " << w;
    }
}

// Which bonds lie on rings, found as the ranking reads the bonds: in the
// order they are written (each bond meets a new atom or closes a ring), in
// reverse and in shuffled orders, which join atoms met before in other
// ways.  The string shows it: a multiple bond on a ring is followed before
// the others (and by rank), one off every ring after them.  Bridges and
// chains between ring systems, spiro and bridged atoms, a ring closed over
// both sides of a branch, nested rings, and a closure across a dot that
// makes a chain.
TEST(SmilesRank, RingBondsUnderBondOrders) {
    struct Case {
        const char *smi, *written;
    } cases[] = {
        {"C1=CC=CC=C1C2=CC=CC=C2", "C1=CC=C(C=C1)C2=CC=CC=C2"},
        {"C1=CC=CC=C1C=CC2=CC=CC=C2", "C1=CC=C(C=C1)C=CC2=CC=CC=C2"},
        {"C1=CC=C(C=C1)C(=O)C2=CC=C(C=C2)C=C", "C=CC1=CC=C(C=C1)C(=O)C2=CC=CC=C2"},
        {"C1CCC(CC1)=C2CCCC2", "C1CCC(CC1)=C2CCCC2"},
        {"C1CCC2(CC1)CCC=C2", "C1CCC2(CC1)CCC=C2"},
        {"C1CC2CCC1C2=C", "C=C1C2CCC1CC2"},
        {"CC(CC1)CC1C2=CC=CC=C2", "CC1CCC(C1)C2=CC=CC=C2"},
        {"C1=CC=C2C=C3C=CC=CC3=CC2=C1", "C1=CC=C2C=C3C=CC=CC3=CC2=C1"},
        {"C12C3C4C1C5C2C3C45", "C12C3C4C1C5C2C3C45"},
        {"C1CC=C.CC1", "CCCCC=C"},
        {"OC1=CC=CC=C1.N2C=CC=C2C=C", "OC1=CC=CC=C1.C=CC2=CC=CN2"},
    };
    for (const Case &c : cases) {
        const zbsmi::Mol m = zbsmi::parse(c.smi);
        std::vector<int> order(m.atoms.size()), line(m.bonds.size());
        std::iota(order.begin(), order.end(), 0);
        std::iota(line.begin(), line.end(), 0);
        std::vector<std::vector<int>> borders = {line, std::vector<int>(line.rbegin(), line.rend())};
        for (unsigned seed = 1; seed <= 3; seed++) {
            std::vector<int> b = line;
            std::mt19937 rng(seed);
            std::shuffle(b.begin(), b.end(), rng);
            borders.push_back(b);
        }
        for (size_t k = 0; k < borders.size(); k++) {
            zbsmi::Built b = zbsmi::build(m, order, borders[k]);
            EXPECT_EQ(zbsmi::smiles(b.ens), c.written) << c.smi << " bond order " << k;
            zbsmi::destroy(b.ens);
        }
    }
}

// The writer's edges leave out a single bond to a hydrogen on one bond, the
// ranked graph a hydrogen it counts and an atom it does not rank: the same
// number of edges may then be different bonds, whose ring and Kekule flags
// must not be taken one for another.  A deuterium or a charged hydrogen is
// ranked (its single bond an edge of the graph only), a hydrogen on a double
// bond is counted (its bond an edge of the writer's only); the ring bonds lie
// between them in the bond list, in several orders of atoms.
TEST(SmilesRank, RingFlagsOfEdgesLeftOutOnEitherSide) {
    struct Case {
        const char *smi, *written;
    } cases[] = {
        {"[2H]C1=CC=CC=C1C=[H]", "CC1=CC=CC=C1[2H]"},
        {"[2H]C1=CC=CC2=C1C=CC=C2C=[H]", "CC1=CC=CC2=C([2H])C=CC=C12"},
        {"[2H]C1CC=CC1C=[H]", "CC1C([2H])CC=C1"},
        {"C1=CC=CC=C1C=[H].[2H]C2=CC=CC=C2", "CC1=CC=CC=C1.C2=CC=C([2H])C=C2"},
        {"[H]=CC1=CC=C2C=CC=CC2=C1[2H]", "CC1=C([2H])C2=CC=CC=C2C=C1"},
        {"[2H]C1=CC2=CC=CC=C2C=C1C=[H]", "CC1=CC2=CC=CC=C2C=C1[2H]"},
        {"[2H]C1=CC=C(C=C1)C2=CC=CC=C2C=[H]", "CC1=CC=CC=C1C2=CC=C([2H])C=C2"},
        {"[H+]C1=CC=CC2=C1C=CC=C2C=[H]", "CC1=CC=CC2=C([H+])C=CC=C12"},
        {"[H]=CC1=CC=C2C=CC=CC2=C1[H-]", "CC1=C([H-])C2=CC=CC=C2C=C1"},
    };
    for (const Case &c : cases) {
        for (unsigned seed = 0; seed < 4; seed++) {
            zbsmi::Built b = seed == 0 ? zbsmi::build(c.smi) : zbsmi::build_shuffled(c.smi, seed);
            EXPECT_EQ(zbsmi::smiles(b.ens), c.written) << c.smi << " order " << seed;
            zbsmi::destroy(b.ens);
        }
    }
}

}  // namespace

// Two atoms of one initial code whose neighbours' products of factors are
// equal while their neighbours' ranks differ: of 24 ranks and more the
// factor table holds 87 = 3 * 29 and 91 = 7 * 13 (the factors of ranks 24
// and 26), so that neighbour ranks {4, 6, 24} and {2, 10, 26} both give
// 7 * 13 * 87 = 3 * 29 * 91.  The ranks then order them, {2, 10, 26} first.
// The pairs and the doubly bonded atoms before them give every initial
// code from 1 to 26 (in this order) one atom:
//   [BH2] CH3 [CH2-] NH2 [NH3+] OH [O-] F [AlH2] [SiH3] [PH2] SH [S-] Cl
//   [GeH3] [AsH2] [SeH] [Se-] Br I =CH2 =NH =O =[SiH2] =[PH] =S
// The first structure's tied pair has three neighbours, each alone in its
// cell; the second's four, one of them in a cell of three that splits in
// the same round.  (heavy atoms' ranks in written order)
TEST(SmilesRank, EqualProductsOfUnequalNeighbourRanks) {
    const std::string pad = "[BH2][CH2-].[NH3+][O-].F[AlH2].[PH2][SH].[S-]Cl.[GeH3][AsH2].[SeH][Se-].BrI."
                            "[CH2]=[NH].O=[PH].";
    struct Case {
        std::string smi;
        std::vector<int> ranks;
    } cases[] = {
        {pad + "NC(O)=[SiH2].CC([SiH3])=S",
         {1, 3, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 4, 28, 6, 24, 2, 27, 10, 26}},
        {pad + "N[Si](O)(=[SiH2])F.C[Si]([SiH3])(=S)F",
         {1,  3,  5, 7, 8,  11, 13, 14, 15, 16, 17, 18, 19, 20, 21,
          22, 23, 24, 25, 27, 4, 30, 6, 26, 10, 2, 29, 12, 28, 9}},
    };
    for (const Case &c : cases) {
        const zbsmi::Mol m = zbsmi::parse(c.smi);
        for (unsigned seed = 0; seed < 6; seed++) {
            zbsmi::Built b = seed == 0 ? zbsmi::build(c.smi) : zbsmi::build_shuffled(c.smi, seed);
            const std::vector<int> r = ranks_of(b);
            std::vector<int> heavy;
            for (size_t i = 0; i < r.size(); i++)
                if (!m.atoms[i].isH) heavy.push_back(r[i]);
            EXPECT_EQ(heavy, c.ranks) << c.smi << " order " << seed;
            zbsmi::destroy(b.ens);
        }
    }
}

// Carbon cages of three-bonded atoms with a few double bonds: every atom
// has the same code and the same neighbour cells, so refinement leaves
// ties that only the bond orders settle, and a map between tied atoms that
// agrees with every cell can still send a double bond onto a single one.
// The orbit test must turn such a map down (its check of every mapped
// atom's bonds), else the search skips a candidate whose leaf is not an
// image of the first one and the string depends on the atom order.  (a
// cage of eight atoms with two double bonds, two of ten with five)
TEST(SmilesRank, TiesThatOnlyBondOrdersSettleUnderAtomOrders) {
    const char *mols[] = {"C12C3C1=C2C4C5C3=C45", "C12=C3C4=C1C5=C6C2=C3C5=C46",
                          "C12=C3C1=C4C5=C6C(=C46)C3=C25"};
    for (const char *m : mols) {
        std::set<std::string> seen;
        for (unsigned seed = 0; seed < 48; seed++) {
            zbsmi::Built b = seed == 0 ? zbsmi::build(m) : zbsmi::build_shuffled(m, seed);
            seen.insert(zbsmi::smiles(b.ens));
            zbsmi::destroy(b.ens);
        }
        EXPECT_EQ(seen.size(), 1u) << m << " " << *seen.begin() << " / " << *seen.rbegin();
    }
}

// Stereo keys that split what the refinement leaves tied: meso and
// pseudo-asymmetric centres, rings of like centres, stereo double bonds
// beside centres, and a long peptide whose centres are told apart one
// after another by the search.  Each structure writes one string under
// atom orders, and the stereo forms of one constitution write different
// strings.
TEST(SmilesRank, StereoKeysUnderAtomOrders) {
    std::string peptide = "N";
    const char *side[] = {"C(C)C", "C", "[C@@H](C)O", "CC(C)C", "CO"};
    for (int i = 0; i < 120; i++) peptide += std::string("[C@@H](") + side[i % 5] + ")C(=O)N";
    peptide += "CC(=O)O";
    struct Case {
        std::vector<std::string> forms;  // one constitution, distinct stereo forms
    };
    const Case cases[] = {
        {{"C[C@H](O)[C@@H](O)C", "C[C@H](O)[C@H](O)C"}},
        {{"OC(=O)[C@H](O)[C@@H](O)C(=O)O", "OC(=O)[C@H](O)[C@H](O)C(=O)O"}},
        {{"C[C@H](O)[C@@H](O)[C@H](O)C", "C[C@H](O)[C@H](O)[C@H](O)C", "C[C@H](O)[C@H](O)[C@@H](O)C"}},
        {{"O[C@H]1[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O", "O[C@H]1[C@H](O)[C@H](O)[C@H](O)[C@H](O)[C@H]1O"}},
        {{"C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1"}},
        {{"F/C=C/C=C/F", "F/C=C\\C=C/F", "F/C=C/C=C\\F"}},
        {{"C/C=C/[C@H](C)/C=C/C", "C/C=C/[C@H](C)/C=C\\C"}},
        {{peptide}},
    };
    for (const Case &c : cases) {
        std::set<std::string> all;
        for (const std::string &m : c.forms) {
            std::set<std::string> seen;
            for (unsigned seed = 0; seed < 12; seed++) {
                zbsmi::Built b = zbsmi::build_shuffled(m, seed);
                seen.insert(zbsmi::smiles(b.ens));
                zbsmi::destroy(b.ens);
            }
            EXPECT_EQ(seen.size(), 1u) << m.substr(0, 60);
            all.insert(*seen.begin());
        }
        EXPECT_EQ(all.size(), c.forms.size()) << c.forms[0].substr(0, 60);
    }
}

namespace {

// A text's 64-bit FNV-1a hash.
uint64_t text_hash(const std::string &s) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Large structures whose ties the search settles over many depths, with
// several candidates at a depth, automorphisms and stereo keys: each step
// of the search on such a graph works on the one state and is undone when
// it returns, so a step left half undone would give the next candidate
// another parent.  Each structure must give one string under atom orders,
// the one that a search on a copy of the state per depth writes (its hash
// pinned: a parent left changed often still gives one string under every
// order, but another one), and that string read back must give itself; its
// stereo forms must give different strings.
TEST(SmilesRank, DeepSearchesOfLargeSymmetricStructuresUnderAtomOrders) {
    auto repeat = [](const std::string &unit, int n) {
        std::string r;
        for (int i = 0; i < n; i++) r += unit;
        return r;
    };
    // A ring of n like residues (side chain given): a rotation maps any
    // residue onto any other.
    auto cyclic = [](int n, const std::string &centre, const std::string &side) {
        std::string r = "N%99" + centre + "(" + side + ")C(=O)";
        for (int i = 1; i + 1 < n; i++) r += "N" + centre + "(" + side + ")C(=O)";
        return r + "N" + centre + "(" + side + ")C%99=O";
    };
    // A tree whose every inner atom has three like branches, `levels` deep.
    auto tree = [](int levels) {
        std::string t = "C";
        for (int i = 0; i < levels; i++) t = "C(" + t + ")(" + t + ")" + t;
        return t;
    };
    // A ring of 90 benzene rings bonded para.
    const std::string phenylenes = "C%991=CC=C(C=C1)" + repeat("C1=CC=C(C=C1)", 88) + "C1=CC=C%99C=C1";
    struct Case {
        const char *what;
        std::vector<std::string> forms;  // one constitution, distinct stereo forms
        unsigned orders;
        std::vector<uint64_t> pins;  // the hash of each form's string
    };
    const Case cases[] = {
        {"cyclic peptide, valines", {cyclic(80, "[C@@H]", "C(C)C"), cyclic(80, "[C@H]", "C(C)C")}, 6, {0x7680a985b149f1d7ull, 0xcaf2406c280fb915ull}},
        {"cyclic peptide, threonines", {cyclic(80, "[C@@H]", "[C@@H](C)O"), cyclic(80, "[C@@H]", "[C@H](C)O")}, 6, {0xb1e63598cd285a2full, 0x7cc28098844079bfull}},
        {"cyclic, no stereo", {cyclic(90, "C", "C(C)C")}, 6, {0x913617c70236ff7dull}},
        {"cages", {repeat("C12C3C4C1C5C2C3C45.", 64) + "C"}, 4, {0xbb5796b4c163686cull}},
        {"cubanes in a chain", {"C" + repeat("C12C3C4C1C5C2C3C45C", 60)}, 4, {0xb8e8c54a00f15594ull}},
        {"tree", {tree(6)}, 4, {0xc03034534d27974bull}},
        {"ring", {"C1" + std::string(600, 'C') + "C1"}, 4, {0xc1f2aab340bdf665ull}},
        {"phenylene ring", {phenylenes}, 4, {0xae284c1e68ec685aull}},
        {"stereo ring", {"C1" + repeat("[C@H](F)[C@@H](F)", 130) + "C1", "C1" + repeat("[C@H](F)[C@H](F)", 130) + "C1"}, 6, {0x0ef4326bfc864a4bull, 0x959b46d63b7afa07ull}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> all;
        for (const std::string &m : c.forms) {
            std::set<std::string> seen;
            for (unsigned seed = 0; seed < c.orders; seed++) {
                zbsmi::Built b = zbsmi::build_shuffled(m, seed);
                size_t heavy = 0;
                for (const zbsmi::FAtom &a : zbsmi::parse(m).atoms) heavy += !a.isH;
                ASSERT_GE(heavy, 512u);
                seen.insert(zbsmi::smiles(b.ens));
                zbsmi::destroy(b.ens);
            }
            ASSERT_EQ(seen.size(), 1u) << m.substr(0, 60);
            EXPECT_EQ(text_hash(*seen.begin()), c.pins[all.size()]) << m.substr(0, 60) << " " << seen.begin()->substr(0, 200);
            EXPECT_EQ(zbsmi::write(*seen.begin()), *seen.begin()) << m.substr(0, 60);
            all.insert(*seen.begin());
        }
        EXPECT_EQ(all.size(), c.forms.size());
    }
}

}  // namespace

// Many stereo records, more than a split looks at one by one: the split
// then looks only at the records of atoms whose cell changed since it last
// looked, also where that change was its own split by keys, and in a large
// graph searched in one state whose steps are undone.  Ensembles of cis and
// trans rings (their order told by keys alone), chains of centres, of
// sugars and of stereo double bonds, allenes; each structure and the
// structure with one of its marks flipped (a middle one) write one string
// each under atom orders, and the two strings differ.  A key missed or
// found late changes the search's path alike under every order: the
// strings' hashes are pinned, as a split looking at every record writes
// them.
TEST(SmilesRank, ManyStereoRecordsUnderAtomOrders) {
    auto join = [](const std::vector<std::string> &parts, const char *sep) {
        std::string r;
        for (size_t i = 0; i < parts.size(); i++) r += (i ? sep : "") + parts[i];
        return r;
    };
    const std::string cis = "C[C@H]1CC[C@@H](C)CC1", trans = "C[C@H]1CC[C@H](C)CC1";
    auto rings = [&](int n, int every) {
        std::vector<std::string> p;
        for (int i = 0; i < n; i++) p.push_back(i % every == 0 ? trans : cis);
        return join(p, ".");
    };
    // (marks chosen by a fixed rule, so that no two units are alike)
    auto centres = [](int n) {
        const char *sub[] = {"O", "N", "F", "CC"};
        std::string r = "C";
        for (int i = 0; i < n; i++) r += std::string(i * 7 % 3 ? "[C@H](" : "[C@@H](") + sub[i % 4] + ")CC";
        return r + "C";
    };
    auto sugars = [](int n) {
        std::string r = "O";
        for (int i = 0; i < n; i++) {
            const char *m[5];
            for (int k = 0; k < 5; k++) m[k] = (i + k) % 3 ? "@" : "@@";
            r += std::string("[C") + m[0] + "H]1O[C" + m[1] + "H](CO)[C" + m[2] + "H]([C" + m[3] + "H](O)[C" + m[4] +
                 "H]1O)O";
        }
        return r;
    };
    auto enes = [](int n) {
        std::string r = "C";
        for (int i = 0; i < n; i++) r += std::string(i % 2 ? "[C@H]" : "[C@@H]") + "(O)C/C=C" + (i % 3 ? "/" : "\\") + "C";
        return r + "C";
    };
    std::vector<std::string> allenes;
    for (int i = 0; i < 20; i++) allenes.push_back(i % 3 ? "CC=[C@]=CC" : "CC=[C@@]=CC");
    // The chirality mark in the middle of the text turned over.
    auto flip = [](std::string s) {
        std::vector<size_t> at;
        for (size_t q = s.find('@'); q != std::string::npos; q = s.find('@', q + 1)) {
            at.push_back(q);
            if (s[q + 1] == '@') q++;
        }
        const size_t q = at[at.size() / 2];
        if (s[q + 1] == '@')
            s.erase(q, 1);
        else
            s.insert(q, "@");
        return s;
    };
    struct Case {
        const char *what;
        std::string smi;
        unsigned orders;
        uint64_t pins[2];  // the hashes of the strings of it and of it flipped
    };
    const Case cases[] = {
        {"20 rings, alternating", rings(20, 2), 12, {0x9ade602b96559001ull, 0xdc8a460b0c8c3fe5ull}},
        {"24 rings, one trans in three", rings(24, 3), 12, {0x9b73c1fe550d7cb1ull, 0x028c989cd4455cf9ull}},
        {"60 rings, one trans in seven", rings(60, 7), 6, {0x59411e40d74badcdull, 0x4dab6cb0ccad2259ull}},
        {"40 centres in a chain", centres(40), 8, {0xa7fdbb6778ce0c21ull, 0xd95f5d5e9bd3fe85ull}},
        {"8 sugars", sugars(8), 8, {0x4959fe95cacafcd2ull, 0xf7f4767435edf5a4ull}},
        {"30 sugars (searched in one state)", sugars(30), 4, {0xbc7c0ec2ed68b850ull, 0xfa7814a00098ecb4ull}},
        {"20 centres and stereo bonds", enes(20), 8, {0xdff06d86b900c92eull, 0x96f5e14701c51ce6ull}},
        {"20 allenes", join(allenes, "."), 8, {0x800671f35926d2ebull, 0xb64d92bd93d224d5ull}},
        {"rings, sugars and allenes", rings(10, 2) + "." + sugars(4) + "." + join(allenes, "."), 8, {0x31204c5b4028800cull, 0xa8a2c00ef2e490f4ull}},
    };
    for (const Case &c : cases) {
        std::set<std::string> both;
        int form = 0;
        for (const std::string &m : {c.smi, flip(c.smi)}) {
            std::set<std::string> seen;
            for (unsigned seed = 0; seed < c.orders; seed++) {
                zbsmi::Built b = zbsmi::build_shuffled(m, seed);
                seen.insert(zbsmi::smiles(b.ens));
                zbsmi::destroy(b.ens);
            }
            EXPECT_EQ(seen.size(), 1u) << c.what;
            EXPECT_EQ(text_hash(*seen.begin()), c.pins[form]) << c.what << " " << form;
            both.insert(*seen.begin());
            form++;
        }
        EXPECT_EQ(both.size(), 2u) << c.what;
    }
}

namespace {

std::string joined(const std::vector<std::string> &parts) {
    std::string r;
    for (const std::string &p : parts) r += (r.empty() ? "" : ".") + p;
    return r;
}

std::vector<std::string> copies(const std::string &part, int n) { return std::vector<std::string>(static_cast<size_t>(n), part); }

// The unique SMILES of smi built in the given number of atom and bond
// orders: one string, which reads back to itself and is the string of smi
// as written.
std::string one_string_under_orders(const std::string &smi, unsigned orders) {
    std::set<std::string> seen;
    for (unsigned seed = 0; seed < orders; seed++) {
        zbsmi::Built b = zbsmi::build_shuffled(smi, seed);
        seen.insert(zbsmi::smiles(b.ens));
        zbsmi::destroy(b.ens);
    }
    EXPECT_EQ(seen.size(), 1u) << smi << "\n" << *seen.begin() << "\n" << *seen.rbegin();
    const std::string s = *seen.begin();
    EXPECT_EQ(zbsmi::write(s), s);
    EXPECT_EQ(zbsmi::write(smi), s);
    return s;
}

// Ensembles of components alike up to ring cis/trans, stereo centres or
// double bond stereo, of different sizes and in many copies: the components
// swap with one another only as wholes, so every atom order writes one
// string, and that string reads back as the same ensemble (the same
// string once more, and components as many as written).

TEST(SmilesRank, LikeComponentsUnderAtomOrders) {
    const std::string cis = "C[C@H]1CC[C@@H](C)CC1", trans = "C[C@H]1CC[C@H](C)CC1";
    std::vector<std::string> mixed;
    for (int i = 0; i < 4; i++) mixed.insert(mixed.end(), {cis, trans});
    std::vector<std::string> sizes;
    for (int i = 0; i < 3; i++)
        sizes.insert(sizes.end(), {cis, trans, "C[C@H]1C[C@@H](C)C1", "C[C@H]1C[C@H](C)C1", "C[C@H]1CCC[C@@H](C)CC1"});
    struct Case {
        const char *what;
        std::string smi;
        unsigned orders;
    };
    const Case cases[] = {
        {"three cis, three trans", joined({cis, trans, cis, trans, cis, trans}), 48},
        {"one pair", joined({cis, trans}), 24},
        {"two pairs", joined({cis, trans, trans, cis}), 24},
        {"cis alone, six copies", joined(copies(cis, 6)), 24},
        {"four cis, four trans", joined(mixed), 24},
        {"rings of three sizes", joined(sizes), 24},
        {"twenty cis", joined(copies(cis, 20)), 12},
        {"ten cis, ten trans", joined([&] {
             std::vector<std::string> v;
             for (int i = 0; i < 10; i++) v.insert(v.end(), {trans, cis});
             return v;
         }()),
         12},
        {"stereo centres", joined({"N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", "N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O",
                                   "N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O"}),
         24},
        {"double bonds", joined({"C/C=C/C", "C/C=C\\C", "C/C=C/C", "C/C=C\\C", "C/C=C/C", "C/C=C\\C"}), 24},
        {"stereo with rings and chains", joined({cis, "C/C=C/C", trans, "N[C@@H](C)C(=O)O", cis, "C/C=C\\C", trans,
                                                 "N[C@H](C)C(=O)O", "C1CC1", "C1CC1"}),
         24},
        {"seventy, more atoms than the search keeps copies of", joined([&] {
             std::vector<std::string> v;
             for (int i = 0; i < 35; i++) v.insert(v.end(), {cis, trans});
             return v;
         }()),
         4},
        {"allenes", joined({"CC=[C@]=CC", "CC=[C@@]=CC", "CC=[C@]=CC", "CC=[C@@]=CC", "CC=[C@]=CC", "CC=[C@@]=CC"}), 24},
        {"single atoms and like salts", joined({"[Na+]", "[Na+]", "CC(=O)[O-]", "CC(=O)[O-]", "O", "O", "[Cl-]"}), 24},
        {"two stereo rings per component",
         joined(copies("C[C@H]1CC[C@@H](CC1)C[C@H]1CC[C@H](C)CC1", 3)) + "." +
             joined(copies("C[C@H]1CC[C@H](CC1)C[C@H]1CC[C@H](C)CC1", 3)),
         24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string s = one_string_under_orders(c.smi, c.orders);
        EXPECT_EQ(std::count(s.begin(), s.end(), '.'), std::count(c.smi.begin(), c.smi.end(), '.'));
    }
}

// Chains of 1,4-cyclohexylene rings, each one cis or trans: every ring can
// be turned over, which changes the stereo keys of its two centres and
// nothing else, so no two leaves of the search are alike and their number
// doubles with each ring.  Past a few rings the search cannot see them all;
// the string must still be one under atom orders, read back to itself, and
// be the one the input as written gives.
TEST(SmilesRank, RingStereoAlongChainsUnderAtomOrders) {
    const std::string cis = "[C@H]1CC[C@@H](CC1)", trans = "[C@H]1CC[C@H](CC1)";
    // (n rings between the ends, ring i cis where cisat(i))
    auto chain = [&](const char *first, const char *last, int n, auto cisat) {
        std::string r = first;
        for (int i = 0; i < n; i++) r += cisat(i) ? cis : trans;
        return r + last;
    };
    auto alternate = [](int i) { return i % 2 == 0; };
    struct Case {
        const char *what;
        std::string smi;
        unsigned orders;
    };
    const Case cases[] = {
        {"six, alternating", chain("C", "C", 6, alternate), 24},
        {"eight, alternating", chain("C", "C", 8, alternate), 32},
        {"eight, cis at the ends", chain("C", "C", 8, [](int i) { return i == 0 || i == 7; }), 32},
        {"twelve, alternating", chain("C", "C", 12, alternate), 24},
        {"twelve, cis at the ends", chain("C", "C", 12, [](int i) { return i == 0 || i == 11; }), 24},
        {"sixteen, alternating", chain("C", "C", 16, alternate), 24},
        {"ten between unlike ends", chain("O", "N", 10, alternate), 24},
        {"twenty-four, every third cis", chain("C", "C", 24, [](int i) { return i % 3 == 0; }), 24},
        {"thirty-two, alternating", chain("C", "C", 32, alternate), 24},
        {"sixty-four, more rings than the search goes deep", chain("C", "C", 64, alternate), 12},
        {"three arms of six from one carbon", [&] {
             const std::string arm = chain("C", "C", 6, alternate);
             return "C(" + arm + ")(" + arm + ")(" + arm + ")" + arm;
         }(),
         24},
        {"1,3-cyclobutylene rings", [] {
             std::string r = "C";
             for (int i = 0; i < 20; i++) r += i % 2 ? "[C@H]1C[C@H](C1)" : "[C@H]1C[C@@H](C1)";
             return r + "C";
         }(),
         24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string s = one_string_under_orders(c.smi, c.orders);
        // (as many stereo centres as written)
        auto centres = [](const std::string &t) {
            size_t k = 0;
            for (size_t at = t.find("[C@"); at != std::string::npos; at = t.find("[C@", at + 1)) k++;
            return k;
        };
        EXPECT_EQ(centres(s), centres(c.smi));
    }
}

// Large structures whose leaves the search tells apart by their stereo keys
// alone: the graphs of two leaves are alike and only the keys of their
// centres differ (rings and chains of like centres, centres between stereo
// double bonds).  A leaf of a large structure is copied out of the one
// state the search works on, keys and all.  Each stereo form must give one
// string under atom orders, the one a search on a copy of the state per
// depth writes (its hash pinned), which read back gives itself; the forms
// give different strings.
TEST(SmilesRank, LeavesOfLargeStructuresToldApartByStereoKeysUnderAtomOrders) {
    const std::string c300(300, 'C'), c600(600, 'C');
    // (a ring of n centres, each with a hydroxy group, the first and every
    // other one `first`, the rest `second`)
    auto centres = [](const char *first, const char *second, int n) {
        std::string r = std::string("O") + first + "1";
        for (int i = 1; i + 1 < n; i++) r += std::string(i % 2 ? second : first) + "(O)";
        return r + second + "1O";
    };
    struct Case {
        const char *what;
        std::vector<std::string> forms;  // one constitution, distinct stereo forms
        std::vector<uint64_t> pins;      // the hash of each form's string
    };
    const Case cases[] = {
        {"ring of like centres", {centres("[C@H]", "[C@H]", 260), centres("[C@H]", "[C@@H]", 260)},
         {0x86b6e4caeff0995full, 0x23677086cd4e1dd1ull}},
        {"centre between double bonds", {c300 + "/C=C/[C@H](C)/C=C/" + c300, c300 + "/C=C/[C@H](C)/C=C\\" + c300},
         {0xbf9ff5f2b41028b2ull, 0x4f4839618c4c67bfull}},
        {"three centres on a chain", {"C[C@H](O)[C@H](O)[C@@H](O)" + c600, "C[C@H](O)[C@H](O)[C@H](O)" + c600},
         {0x8f59b072bf34a74bull, 0xc16850b32d205fa1ull}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> all;
        for (const std::string &m : c.forms) {
            std::set<std::string> seen;
            for (unsigned seed = 0; seed < 8; seed++) {
                zbsmi::Built b = zbsmi::build_shuffled(m, seed);
                seen.insert(zbsmi::smiles(b.ens));
                zbsmi::destroy(b.ens);
            }
            ASSERT_EQ(seen.size(), 1u) << m.substr(0, 60);
            EXPECT_EQ(text_hash(*seen.begin()), c.pins[all.size()]) << m.substr(0, 60);
            EXPECT_EQ(zbsmi::write(*seen.begin()), *seen.begin()) << m.substr(0, 60);
            all.insert(*seen.begin());
        }
        EXPECT_EQ(all.size(), c.forms.size());
    }
}

}  // namespace
