// Counters and stereo status of the extra set on stored structures: implicit
// atoms and their hydrogen count, aromatic bond counts, heavy-atom counts,
// molecule and ensemble chirality with stereo values supplied by the test.
#include <gtest/gtest.h>

#include "zb_storedmol.h"

using namespace zbstored;

namespace {

class Counters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    static long value(Structure &s, const char *prop, void *o) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), s.major(), 0x10, nullptr, &pac)) return -9999;
        return static_cast<zkit_chemobj *>(o)->pval[pac.slot].l;
    }
};

const AtomSpec H{1};
const AtomSpec C{6};

// Butane with explicit hydrogens, atoms 0-3 the carbons.
Structure *butane() {
    std::vector<AtomSpec> at{C, C, C, C};
    std::vector<BondSpec> bd{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}};
    int h = 4;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < (c == 0 || c == 3 ? 3 : 2); ++k) {
            at.push_back(H);
            bd.push_back({c, h++, 1});
        }
    return new Structure(at, bd);
}

TEST_F(Counters, ImplicitHydrogens) {
    Structure s({C, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
    EXPECT_EQ(value(s, "A_IMPLICIT", s.a[1]), 0);
    // Two hydrogens marked as added automatically; drawn ones do not count.
    s.set(271, s.a[1], 1);
    s.set(271, s.a[2], 1);
    s.set(271, s.a[3], 0);
    s.set(271, s.a[4], 0);
    EXPECT_EQ(value(s, "A_IMPLICIT_HCOUNT", s.a[0]), 2);
    EXPECT_EQ(value(s, "A_IMPLICIT_HCOUNT", s.a[1]), 0);
}

TEST_F(Counters, AromaticBondsAndHeavyAtoms) {
    Structure s({C, C, C, {8, 0, 0, 4}, H}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}});
    int k = 0;
    for (zkit_chemobj *b = s.ens->b.first; b; b = b->next, ++k) s.set(199, b, k < 2 ? 1 : 0);
    EXPECT_EQ(value(s, "A_AROBOND_COUNT", s.a[1]), 2);
    EXPECT_EQ(value(s, "A_AROBOND_COUNT", s.a[3]), 0);
    EXPECT_EQ(value(s, "M_HEAVY_ATOM_COUNT", s.ens->m.first), 4);
}

TEST_F(Counters, MoleculeChirality) {
    Structure *b = butane();
    // No stereogenic atom: none.
    for (zkit_atom *a : b->a) b->set(zbtest_def("A_STEREOGENIC", P_ATOM, P_BYTE)->pid, a, 0);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 0);
    PropCode sg = ZBgetPropDefinition(ZBPROP("A_STEREOGENIC"), 2)->pid;
    PropCode hs = ZBgetPropDefinition(ZBPROP("A_HASH_STEREO"), 2)->pid;
    for (zkit_atom *a : b->a) b->set(hs, a, 0);
    // A stereocentre without hash stereo: unspecified.
    b->set(sg, b->a[1], 3);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 2);
    // One defined centre: chiral.
    b->set(hs, b->a[1], 1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 3);
    // Two symmetric centres of opposite hash stereo: meso.
    b->set(sg, b->a[2], 3);
    b->set(hs, b->a[2], -1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 1);
    EXPECT_EQ(value(*b, "E_CHIRALITY", b->ens), 1);
    // Hash stereo on a non-stereogenic atom: contradictory.
    b->set(hs, b->a[0], 1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 4);
    EXPECT_EQ(value(*b, "E_CHIRALITY", b->ens), 4);
    delete b;
    // Without molecules the ensemble value stays -1.
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("E_CHIRALITY"), reinterpret_cast<zkit_majorobj *>(empty), 0, nullptr, &pac), 1);
    EXPECT_EQ(empty->pval[pac.slot].l, -1);
    zbtest_release_ens(empty);
}

}  // namespace
