// Bond, molecule and ensemble hash codes, hash groups, populations and
// counts, and the purge of the derived codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "compute/zkit_hash_int.h"
#include "zb_smilesfix.h"

using zbsmi::P;
using zbsmi::Smiles;

namespace {

uint64_t u(const Smiles &s, const char *prop, const void *o, int k = 0, int flags = 0) {
    PropValue *c = s.cell(P(prop), o, k, flags);
    return c ? c->u : 0xdeadbeefull;
}
Idx idx(const Smiles &s, const char *prop, const void *o, int k = 0) {
    PropValue *c = s.cell(P(prop), o, k);
    return c ? c->ix : Idx{0, 0, 0, 0};
}
std::vector<int32_t> ivec(const Smiles &s, const char *prop, const void *o) {
    PropValue *c = s.cell(P(prop), o);
    if (!c) return {-1};
    return std::vector<int32_t>(c->iv.elements, c->iv.elements + c->iv.size);
}

TEST(HashCodes, TheCasesOfTheCodes) {
    // A bond between equal atom codes has two equal values, another two
    // different ones.
    Smiles ethanol("CCO");
    ASSERT_NE(ethanol.ens, nullptr);
    zkit_chemobj *cc = ethanol.bonds().at(0), *co = ethanol.bonds().at(1);
    EXPECT_NE(u(ethanol, "B_HASH", co, 0), u(ethanol, "B_HASH", co, 1));
    Smiles ethane("CC");
    ASSERT_NE(ethane.ens, nullptr);
    EXPECT_EQ(u(ethane, "B_HASH", ethane.bonds().at(0), 0), u(ethane, "B_HASH", ethane.bonds().at(0), 1));
    (void)cc;
    // Benzene without hydrogen atoms: one value pair on all six bonds.
    Smiles benzene("c1ccccc1", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(benzene.ens, nullptr);
    std::set<std::pair<uint64_t, uint64_t>> pairs;
    for (zkit_chemobj *b : benzene.bonds()) pairs.insert({u(benzene, "B_HASH", b, 0), u(benzene, "B_HASH", b, 1)});
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(benzene.get(P("E_NBHASH"), benzene.ens), 1);
    // A.A: equal molecule codes; the ensemble code differs from A's.
    Smiles two("CCO.CCO");
    ASSERT_NE(two.ens, nullptr);
    ASSERT_EQ(two.mols().size(), 2u);
    EXPECT_EQ(u(two, "M_HASH", two.mols()[0]), u(two, "M_HASH", two.mols()[1]));
    EXPECT_EQ(u(two, "M_HASH", two.mols()[0]), u(ethanol, "M_HASH", ethanol.mols()[0]));
    EXPECT_NE(u(two, "E_HASH", two.ens), u(ethanol, "E_HASH", ethanol.ens));
    const uint64_t m = u(two, "M_HASH", two.mols()[0]);
    EXPECT_EQ(u(two, "E_HASH", two.ens), m ^ zbhash::rotate(m, 1));
    // Two or more atoms in groups of one: no perturbation.
    EXPECT_EQ(u(ethanol, "M_HASHY", ethanol.mols()[0]), u(ethanol, "M_HASH", ethanol.mols()[0]));
    // Methyl, methylene, oxygen and three kinds of hydrogen.
    EXPECT_EQ(ethanol.get(P("E_NAHASH"), ethanol.ens), 6);
}

// Values pinned from tests/compute/hash_mol_reference.py, an independent
// reading of the steps, run on the atom codes of the same structures: the
// first bond's pair, a checksum over every bond (sum of first value plus
// three times the second), the first molecule's plain and perturbed code,
// the ensemble codes and the number of distinct atom codes.  The ladder of
// 32 four-membered rings is ring-rich enough for the cut path length.
TEST(HashCodes, GoldenValues) {
    constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
    std::string ladder;
    for (int i = 0; i < 32; i++) ladder += "C%" + std::to_string(i + 10);
    ladder += "CC";
    for (int i = 31; i >= 0; i--) ladder += "C%" + std::to_string(i + 10);
    struct Case {
        const char *smiles;
        unsigned flags;
        uint64_t b0, b1, bsum, mhash, mhashy, ehash, ehashy;
        long nahash;
    } cases[] = {
        {"CCO", 0, 0xafe893115a87de0bull, 0xe2990de50f26d14bull, 0xd033176e4e2a4b27ull, 0xe174572a915e4471ull, 0xe174572a915e4471ull, 0xe174572a915e4471ull,
         0xe174572a915e4471ull, 6},
        {"c1ccccc1", kNoH, 0xd88fbd6db1e24d41ull, 0xd88fbd6db1e24d41ull, 0x4d79c248ad373e18ull, 0x1574eb97000735a4ull, 0xed781f1184f6dd1cull, 0x1574eb97000735a4ull,
         0xed781f1184f6dd1cull, 1},
        {"c1ccc2ccccc2c1", 0, 0x612f83265f211a86ull, 0x612f83265f211a86ull, 0x58fc97a88a52a748ull, 0x9918eab04eb26be0ull, 0x1e78d9e6643b61cdull, 0x9918eab04eb26be0ull,
         0x1e78d9e6643b61cdull, 5},
        {"C1CCCCC1", 0, 0x264156ffb3d25684ull, 0x264156ffb3d25684ull, 0x07470fd31a1c91f8ull, 0xd8c612b386aa018aull, 0xadd5a72619f82469ull, 0xd8c612b386aa018aull,
         0xadd5a72619f82469ull, 2},
        {"CC.CC", 0, 0x6b8966da11a94477ull, 0x6b8966da11a94477ull, 0xb88ac08f74e4c374ull, 0x9de04f219ed8ff9full, 0x48f6c98bb4b46628ull, 0xa620d162a36900a0ull,
         0xd91b5a9cdddcaa78ull, 2},
        {"OC(=O)[13CH2]N", 0, 0x65f865857119faa2ull, 0x572e134c04b5765cull, 0xedbe2bb11d4ba87full, 0xfd33c9ac8aac002bull, 0xfd33c9ac8aac002bull, 0xfd33c9ac8aac002bull,
         0xfd33c9ac8aac002bull, 8},
        {"C[N+](C)(C)C", 0, 0x20e6167a138057e5ull, 0x99f10ea2c8e14735ull, 0x0cead79d669528ccull, 0x110e417866b4e6dbull, 0xdee19057637289a9ull, 0x110e417866b4e6dbull,
         0xdee19057637289a9ull, 3},
        {"CC(=O)[O-].[Na+]", 0, 0x33d43162575276f0ull, 0x6dc3343c135f62c1ull, 0xc0c9d65413cb1432ull, 0xd8cbc62acea7053dull, 0xd8cbc62acea7053dull, 0x532c2a25aedcb795ull,
         0x532c2a25aedcb795ull, 5},
        {"LADDER", kNoH, 0x9c7d775a51a7e26cull, 0x608e4b1e61d2bfc5ull, 0x6ae344144e8bd4f0ull, 0xb0f3b7fd9354a6ceull, 0xabf9e3643730ac2dull, 0xb0f3b7fd9354a6ceull,
         0xabf9e3643730ac2dull, 17},
        {"C12C3C4C1C5C2C3C45", 0, 0x96b24aaa16936a7eull, 0x96b24aaa16936a7eull, 0xafa10ebb941c4298ull, 0x5e1ecf534b4a2df0ull, 0xc0471d37b7ae84cfull, 0x5e1ecf534b4a2df0ull,
         0xc0471d37b7ae84cfull, 2},
    };
    for (const Case &c : cases) {
        const std::string smi = std::string(c.smiles) == "LADDER" ? ladder : c.smiles;
        Smiles s(smi.c_str(), c.flags);
        ASSERT_NE(s.ens, nullptr) << c.smiles;
        std::vector<zkit_chemobj *> bonds = s.bonds();
        EXPECT_EQ(u(s, "B_HASH", bonds.at(0), 0), c.b0) << c.smiles;
        EXPECT_EQ(u(s, "B_HASH", bonds.at(0), 1), c.b1) << c.smiles;
        uint64_t sum = 0;
        for (zkit_chemobj *b : bonds) sum += u(s, "B_HASH", b, 0) + 3 * u(s, "B_HASH", b, 1);
        EXPECT_EQ(sum, c.bsum) << c.smiles;
        EXPECT_EQ(u(s, "M_HASH", s.mols().at(0)), c.mhash) << c.smiles;
        EXPECT_EQ(u(s, "M_HASHY", s.mols().at(0)), c.mhashy) << c.smiles;
        EXPECT_EQ(u(s, "E_HASH", s.ens), c.ehash) << c.smiles;
        EXPECT_EQ(u(s, "E_HASHY", s.ens), c.ehashy) << c.smiles;
        EXPECT_EQ(s.get(P("E_NAHASH"), s.ens), c.nahash) << c.smiles;
    }
}

// The path walks of the bond and extended atom codes share one bit slot of
// the atom list, reserved once: every walk leaves it clear for the next, so
// all bonds and atoms of a large ring get one code each, and the ring takes
// time in proportion to its size.
TEST(HashCodes, LargeRingWalksLeaveTheirMarksClear) {
    const int n = 60000;
    const std::string ring = "C1" + std::string(n - 2, 'C') + "C1";
    Smiles s(ring.c_str(), ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(s.ens, nullptr);
    const uint32_t used = s.ens->a.bitsused;
    std::set<std::pair<uint64_t, uint64_t>> pairs;
    for (zkit_chemobj *b : s.bonds()) pairs.insert({u(s, "B_HASH", b, 0), u(s, "B_HASH", b, 1)});
    EXPECT_EQ(pairs.size(), 1u);
    std::set<uint64_t> codes;
    for (zkit_chemobj *a : s.atoms()) codes.insert(u(s, "A_HASHSX", a));
    EXPECT_EQ(codes.size(), 1u);
    // (the slot is given back)
    EXPECT_EQ(s.ens->a.bitsused, used);
    // Two rings side by side: the walks from the second ring's atoms find its
    // paths as the first ring's find theirs.
    Smiles two("C1CCCCC1.C1CCCCC1", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(two.ens, nullptr);
    pairs.clear();
    for (zkit_chemobj *b : two.bonds()) pairs.insert({u(two, "B_HASH", b, 0), u(two, "B_HASH", b, 1)});
    EXPECT_EQ(pairs.size(), 1u);
}

// Perturbed codes of large symmetric molecules, whose centre group is every
// ring atom: the values the plain twenty cycles per candidate gave, now made
// from the atoms each candidate's perturbation reaches.  Pinned from the
// plain computation.
TEST(PerturbedCodes, LargeSymmetricMolecules) {
    auto ring = [](int n) { return "C1" + std::string(static_cast<size_t>(n - 2), 'C') + "C1"; };
    std::string acene = "C1=CC=C2C(=C1)";
    int open = 2;
    for (int r = 2; r < 100; r++) {
        const int next = 3 - open;
        acene += "C=C" + std::to_string(next) + "C(=C" + std::to_string(open) + ")";
        open = next;
    }
    acene += "C=CC=C" + std::to_string(open);
    std::string hexanes = "C1CCCCC1";
    for (int i = 1; i < 100; i++) hexanes += ".C1CCCCC1";
    constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
    struct Case {
        std::string smiles;
        unsigned flags;
        uint64_t ehashy, ehashsy, ehashisy, mhashy;
    } cases[] = {
        {ring(300), 0, 0x79e152faeaf38228ull, 0x79e152faeaf38228ull, 0x79e152faeaf38228ull, 0x79e152faeaf38228ull},
        {ring(1001), kNoH, 0x2a064e55dadfa865ull, 0x2a064e55dadfa865ull, 0x2a064e55dadfa865ull,
         0x2a064e55dadfa865ull},
        {acene, kNoH, 0xaba031b087583c05ull, 0xaba031b087583c05ull, 0xaba031b087583c05ull, 0xaba031b087583c05ull},
        {ring(400) + "." + ring(400), 0, 0xb8fbe005b46cec92ull, 0xb8fbe005b46cec92ull, 0xb8fbe005b46cec92ull,
         0x97a95ffc93dba471ull},
        {hexanes, kNoH, 0x312d1bfc61f3465full, 0x312d1bfc61f3465full, 0x312d1bfc61f3465full, 0xed781f1184f6dd1cull},
        {"[13CH3]" + ring(500), 0, 0x66d07768412f2f22ull, 0x66d07768412f2f22ull, 0x7b5cdbfcf9fe05c0ull,
         0x66d07768412f2f22ull},
    };
    for (const Case &c : cases) {
        Smiles s(c.smiles.c_str(), c.flags);
        ASSERT_NE(s.ens, nullptr) << c.smiles.substr(0, 30);
        EXPECT_EQ(u(s, "E_HASHY", s.ens), c.ehashy) << c.smiles.substr(0, 30);
        EXPECT_EQ(u(s, "E_HASHSY", s.ens), c.ehashsy) << c.smiles.substr(0, 30);
        EXPECT_EQ(u(s, "E_HASHISY", s.ens), c.ehashisy) << c.smiles.substr(0, 30);
        EXPECT_EQ(u(s, "M_HASHY", s.mols().at(0)), c.mhashy) << c.smiles.substr(0, 30);
        // (the labelled methyl leaves two atoms alone in their groups: the
        // plain codes take no perturbation, the isotope ones do)
        if (c.ehashisy == c.ehashy) {
            EXPECT_NE(u(s, "E_HASH", s.ens), c.ehashy) << c.smiles.substr(0, 30);
        }
    }
}

// The input of the reference script for one structure, on standard output:
//   test_compute_hash_mol --gtest_also_run_disabled_tests
//       --gtest_filter='*ReferenceInput' | sed -n '/^\[$/,/^\]$/p'
TEST(HashCodes, DISABLED_ReferenceInput) {
    const char *fixtures[] = {"CCO", "c1ccc2ccccc2c1", "C1CCCCC1", "CC.CC", "OC(=O)[13CH2]N"};
    std::printf("[\n");
    for (size_t f = 0; f < sizeof fixtures / sizeof *fixtures; f++) {
        Smiles s(fixtures[f]);
        ASSERT_NE(s.ens, nullptr);
        std::printf("{\"smiles\": \"%s\", \"nrings\": %ld, \"atoms\": [", fixtures[f], s.get(P("E_NRINGS"), s.ens));
        std::vector<zkit_chemobj *> atoms = s.atoms();
        for (size_t i = 0; i < atoms.size(); i++) {
            atoms[i]->scratch.l = static_cast<int32_t>(i);
            std::printf("%s[%llu, %ld, %ld]", i ? ", " : "", static_cast<unsigned long long>(u(s, "A_HASH", atoms[i])),
                        s.get(P("A_FRAMEWORK"), atoms[i]), s.get(P("A_MOL_NUMBER"), atoms[i]));
        }
        std::printf("], \"bonds\": [");
        std::vector<zkit_chemobj *> bonds = s.bonds();
        for (size_t i = 0; i < bonds.size(); i++) {
            auto *b = reinterpret_cast<zkit_bond *>(bonds[i]);
            std::printf("%s[%d, %d, %ld, %ld]", i ? ", " : "", b->atoms[0]->scratch.l, b->atoms[1]->scratch.l,
                        s.get(P("B_TYPE"), b), s.get(P("B_FRAMEWORK"), b));
        }
        std::printf("]}%s\n", f + 1 < sizeof fixtures / sizeof *fixtures ? "," : "");
        for (zkit_chemobj *a : atoms) a->scratch = pv_null;
    }
    std::printf("]\n");
}

TEST(HashGroups, OrdinalsInTheEnsembleAndInTheMolecule) {
    Smiles ethane("CC");
    ASSERT_NE(ethane.ens, nullptr);
    std::vector<zkit_chemobj *> atoms = ethane.atoms();
    ASSERT_EQ(atoms.size(), 8u);
    std::vector<int> nth;
    for (size_t i = 2; i < 8; i++) {
        Idx g = idx(ethane, "A_HASHGROUP", atoms[i]);
        EXPECT_EQ(g.e_idx, idx(ethane, "A_HASHGROUP", atoms[2]).e_idx);
        nth.push_back(g.e_nth);
    }
    EXPECT_EQ(nth, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_NE(idx(ethane, "A_HASHGROUP", atoms[0]).e_idx, idx(ethane, "A_HASHGROUP", atoms[2]).e_idx);

    Smiles two("CC.CC", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(two.ens, nullptr);
    std::vector<Idx> g;
    for (zkit_chemobj *a : two.atoms()) g.push_back(idx(two, "A_HASHGROUP", a));
    ASSERT_EQ(g.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g[i].e_idx, 1);
        EXPECT_EQ(g[i].e_nth, i + 1);
        EXPECT_EQ(g[i].m_idx, 1);
        EXPECT_EQ(g[i].m_nth, i % 2 + 1);
    }
    // Bonds carry two cells; equal molecules share a group.
    Idx b0 = idx(two, "B_HASHGROUP", two.bonds()[1], 0), b1 = idx(two, "B_HASHGROUP", two.bonds()[1], 1);
    EXPECT_EQ(b0.e_nth, 3);
    EXPECT_EQ(b1.e_nth, 4);
    EXPECT_EQ(b0.m_nth, 1);
    Idx m1 = idx(two, "M_HASHGROUP", two.mols()[1]);
    EXPECT_EQ(m1.e_idx, 1);
    EXPECT_EQ(m1.e_nth, 2);
}

TEST(HashPopulations, VectorsAndCountsAgree) {
    struct Pair {
        const char *count, *vector;
    } pairs[] = {
        {"E_NAHASH", "E_HASHGROUP_COUNT_A"}, {"E_NAHASHS", "E_HASHGROUP_COUNT_AS"},
        {"E_NAHASHX", "E_HASHGROUP_COUNT_AX"}, {"E_NAHASHSX", "E_HASHGROUP_COUNT_ASX"},
        {"E_NBHASH", "E_HASHGROUP_COUNT_B"}, {"E_NBHASHS", "E_HASHGROUP_COUNT_BS"},
        {"E_NMHASH", "E_HASHGROUP_COUNT_M"}, {"E_NMHASHS", "E_HASHGROUP_COUNT_MS"},
        {"E_NMHASHX", "E_HASHGROUP_COUNT_MX"}, {"E_NMHASHSX", "E_HASHGROUP_COUNT_MSX"},
    };
    for (const char *smi : {"CCO", "CC.CC", "c1ccccc1.O", "OC(=O)C(N)C"}) {
        Smiles s(smi);
        ASSERT_NE(s.ens, nullptr) << smi;
        for (const Pair &p : pairs)
            EXPECT_EQ(s.get(P(p.count), s.ens), static_cast<long>(ivec(s, p.vector, s.ens).size()))
                << smi << " " << p.count;
    }
    Smiles s("CCO.O");
    ASSERT_NE(s.ens, nullptr);
    std::vector<int32_t> total = ivec(s, "E_HASHGROUP_COUNT_A", s.ens);
    // The heavy atoms come first: C, C, O and the water oxygen.
    EXPECT_EQ(total, (std::vector<int32_t>{1, 1, 1, 1, 3, 2, 1, 2}));
    EXPECT_EQ(ivec(s, "M_HASHGROUP_COUNT_A", s.mols()[0]), (std::vector<int32_t>{1, 1, 1, 3, 2, 1}));
    EXPECT_EQ(ivec(s, "M_HASHGROUP_COUNT_A", s.mols()[1]), (std::vector<int32_t>{1, 2}));
}

TEST(PerturbedCodes, BreakTiesTheSameForEveryAtomOrder) {
    struct Case {
        std::vector<const char *> orders;
    } cases[] = {
        {{"C1CCCCC1", "[H]C1([H])C([H])([H])C([H])([H])C([H])([H])C([H])([H])C1([H])[H]"}},
        {{"c1ccccc1", "[H]c1c([H])c([H])c([H])c([H])c1[H]", "C1=CC=CC=C1"}},
        {{"c1ccc2ccccc2c1", "[H]c1c([H])c([H])c2c([H])c([H])c([H])c([H])c2c1[H]"}},
    };
    for (const Case &c : cases) {
        std::set<uint64_t> y, plain;
        for (const char *smi : c.orders) {
            Smiles s(smi);
            ASSERT_NE(s.ens, nullptr) << smi;
            zkit_chemobj *m = s.mols().at(0);
            EXPECT_NE(u(s, "M_HASHY", m), u(s, "M_HASH", m)) << smi;
            y.insert(u(s, "M_HASHY", m));
            plain.insert(u(s, "M_HASH", m));
            y.insert(u(s, "E_HASHY", s.ens) ^ u(s, "M_HASHY", m));  // one molecule: equal
        }
        EXPECT_EQ(plain.size(), 1u) << c.orders[0];
        EXPECT_EQ(y.size(), 2u) << c.orders[0];  // M_HASHY and 0
    }
}

TEST(PurgeHashcodes, EnsemblesReactionsAndOtherObjects) {
    Smiles a("CCO"), b("CC");
    ASSERT_NE(a.ens, nullptr);
    ASSERT_NE(b.ens, nullptr);
    for (const Smiles *s : {&a, &b}) ASSERT_NE(u(*s, "E_HASHY", s->ens), 0xdeadbeefull);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneedValid(P("E_HASHY"), a.major(), nullptr, &pac), 1);
    EXPECT_EQ(ZBpurgeHashcodes(a.ens, nullptr), 1);
    EXPECT_EQ(ZBneedValid(P("E_HASHY"), a.major(), nullptr, &pac), 0);
    EXPECT_EQ(ZBneedValid(P("A_HASH"), a.major(), nullptr, &pac), 0);
    // A reaction purges every ensemble in it.
    ASSERT_NE(u(a, "E_HASHY", a.ens), 0xdeadbeefull);
    ASSERT_NE(ZBlinkEnsToReaction(a.ens, nullptr, nullptr, nullptr), nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(a.ens->x->father);
    ASSERT_NE(ZBlinkEnsToReaction(b.ens, &rx->x, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZBpurgeHashcodes(rx, nullptr), 1);
    EXPECT_EQ(ZBneedValid(P("E_HASHY"), a.major(), nullptr, &pac), 0);
    EXPECT_EQ(ZBneedValid(P("E_HASHY"), b.major(), nullptr, &pac), 0);
    // Any other object: 0.
    EXPECT_EQ(ZBpurgeHashcodes(a.ens->a.first, nullptr), 0);
    EXPECT_EQ(ZBpurgeHashcodes(nullptr, nullptr), 0);
}

TEST(HashCodes, UnservedCodesNameTheirFunction) {
    Smiles s("C");
    ASSERT_NE(s.ens, nullptr);
    struct Case {
        int (*f)(PropAccessP);
        const char *name;
    } cases[] = {
        {ZBgetBondHash, "ZBgetBondHash"}, {ZBgetMolHash, "ZBgetMolHash"},
        {ZBgetEnsHash, "ZBgetEnsHash"}, {ZBgetHashGroups, "ZBgetHashGroups"},
        {ZBgetHashPopulations, "ZBgetHashPopulations"}, {ZBgetHashCounts, "ZBgetHashCounts"},
    };
    for (const Case &c : cases) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        pac.ctl = &s.ens->e;
        pac.ps = ZBgetPropDefinition(P("E_NATOMS"), 2);
        zbtest_last_error();
        EXPECT_EQ(c.f(&pac), 0) << c.name;
        char text[256];
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 30) << c.name;
        std::string want = ZBfindError(30)->txt;
        want.replace(want.find("%s"), 2, c.name);
        want.replace(want.find("%d"), 2, "1");
        EXPECT_EQ(text, want) << c.name;
    }
}

}  // namespace
