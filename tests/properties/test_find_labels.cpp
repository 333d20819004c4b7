// Objects by label, containers by their members' labels, bonds by atom
// indices, molecules of objects, members of datasets and objects by value.
#include <gtest/gtest.h>

#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

constexpr int kB_ATOMS = 58, kA_MOL_NUMBER = 28, kM_NATOMS = 21;

zkit_chemobj *o(void *p) { return static_cast<zkit_chemobj *>(p); }

// Atoms labelled 1..5; bonds 3-5 (first atom 3), 1-2 and 2-4; a ring of
// the atoms labelled 1 to 4.
struct LabelFixture : ::testing::Test {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> a;
    zkit_bond *b35 = nullptr, *b12 = nullptr, *b24 = nullptr;
    zkit_chemobj *ring = nullptr;
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        a = add_atoms(ens, {6, 6, 6, 6, 8});
        for (int i = 0; i < 5; i++) setival(ens, a[static_cast<size_t>(i)], A_LABEL, i + 1);
        b35 = bond(a[2], a[4]);
        a = atoms_of(ens);
        b12 = bond(a[0], a[1]);
        a = atoms_of(ens);
        b24 = bond(a[1], a[3]);
        a = atoms_of(ens);
        ASSERT_TRUE(b35 && b12 && b24);
        ring = zbtest_add_object(&ens->r, ZBcreateRing(0, ens->context, nullptr));
        ASSERT_NE(ring, nullptr);
        ring = ZBenlargeAtomBondArea(ring, 2, nullptr);
        ASSERT_NE(ring, nullptr);
        auto *c = reinterpret_cast<zkit_chemobj_container *>(ring);
        for (int i = 0; i < 4; i++) c->objs[i] = o(a[static_cast<size_t>(i)]);
        c->nobjs = 4;
        ens->r.status.setup = 1;
    }
    void TearDown() override {
        reinterpret_cast<zkit_chemobj_container *>(ring)->nobjs = 0;
        ZBdestroyEns(ens, nullptr);
    }
};

TEST_F(LabelFixture, ObjectsByLabelAndBackupLabel) {
    EXPECT_EQ(ZBfindLabelAtom(ens, 3, 0, nullptr), a[2]);
    EXPECT_EQ(ZBfindLabelAtom(ens, 9, 0, nullptr), nullptr);
    EXPECT_EQ(ZBfindLabelBond(ens, ival(ens, b12, B_LABEL), 0, nullptr), b12);
    EXPECT_EQ(ZBfindLabelChemobj(A_LABEL, &ens->a, 5, nullptr), o(a[4]));
    // Backup labels keep the old numbers after renumbering.
    ASSERT_EQ(ZBbackupProperty(A_LABEL, reinterpret_cast<zkit_majorobj *>(ens), nullptr, nullptr), 1);
    for (int i = 0; i < 5; i++) setival(ens, a[static_cast<size_t>(i)], A_LABEL, 10 + i);
    EXPECT_EQ(ZBfindLabelAtom(ens, 3, 0, nullptr), nullptr);
    EXPECT_EQ(ZBfindLabelAtom(ens, 12, 0, nullptr), a[2]);
    EXPECT_EQ(ZBfindLabelAtom(ens, 3, 1, nullptr), a[2]);
    EXPECT_EQ(ZBfindLabelGroup(ens, 1, 0, nullptr), nullptr);  // no group list
    EXPECT_EQ(ZBfindLabelAtom(nullptr, 1, 0, nullptr), nullptr);
}

TEST_F(LabelFixture, ContainersByMemberLabels) {
    // A bond by its two atom labels, reversed: both flags get 0x8.
    int labels[4] = {5, 3};
    int flags[4] = {0, 0};
    EXPECT_EQ(ZBfindLabelContainer(&ens->b, &ens->a, 2, labels, flags, nullptr), o(b35));
    EXPECT_EQ(flags[0], 0x8);
    EXPECT_EQ(flags[1], 0x8);
    int fwd[2] = {3, 5}, fflags[2] = {0, 0};
    EXPECT_EQ(ZBfindLabelContainer(&ens->b, &ens->a, 2, fwd, fflags, nullptr), o(b35));
    EXPECT_EQ(fflags[0], 0);
    int none[2] = {1, 5};
    EXPECT_EQ(ZBfindLabelContainer(&ens->b, &ens->a, 2, none, nullptr, nullptr), nullptr);
    // The ring of four in any order; labels with the same XOR key but other
    // members fail on the pairwise count.
    int ringlabels[4] = {4, 2, 1, 3};
    EXPECT_EQ(ZBfindLabelContainer(&ens->r, &ens->a, 4, ringlabels, nullptr, nullptr), ring);
    int samexor[4] = {1, 2, 7, 0};  // 1^2^3^4 == 1^2^7^0 == 4
    EXPECT_EQ(ZBfindLabelContainer(&ens->r, &ens->a, 4, samexor, nullptr, nullptr), nullptr);
    int wrong[4] = {1, 2, 3, 5};
    EXPECT_EQ(ZBfindLabelContainer(&ens->r, &ens->a, 4, wrong, nullptr, nullptr), nullptr);
    // Positions in place of labels are turned into labels.
    int positions[4] = {3, 0, 1, 2};
    int pflags[4] = {0x2, 0x2, 0x2, 0x2};
    EXPECT_EQ(ZBfindLabelContainer(&ens->r, &ens->a, 4, positions, pflags, nullptr), ring);
    EXPECT_EQ(positions[0], 4);
    EXPECT_EQ(pflags[0], 0);
    int badpos[4] = {0, 1, 2, 9};
    int bflags[4] = {0, 0, 0, 0x2};
    EXPECT_EQ(ZBfindLabelContainer(&ens->r, &ens->a, 4, badpos, bflags, nullptr), nullptr);
    // One entry: the object itself, by label, position or backup label.
    int one[1] = {2};
    int oflag[1] = {0};
    EXPECT_EQ(ZBfindLabelContainer(&ens->a, nullptr, 1, one, oflag, nullptr), o(a[1]));
    oflag[0] = 0x2;
    EXPECT_EQ(ZBfindLabelContainer(&ens->a, nullptr, 1, one, oflag, nullptr), o(a[2]));
    ASSERT_EQ(ZBbackupProperty(A_LABEL, reinterpret_cast<zkit_majorobj *>(ens), nullptr, nullptr), 1);
    setival(ens, a[1], A_LABEL, 20);
    oflag[0] = 0x1;
    EXPECT_EQ(ZBfindLabelContainer(&ens->a, nullptr, 1, one, oflag, nullptr), o(a[1]));
    // Backup labels of a pair need valid backup labels.
    int bl[2] = {3, 5}, blf[2] = {0x1, 0};
    EXPECT_EQ(ZBfindLabelContainer(&ens->b, &ens->a, 2, bl, blf, nullptr), o(b35));
}

TEST_F(LabelFixture, BondByAtomIndices) {
    EXPECT_EQ(ZBfindIndexBond(ens, 4, 2, nullptr), nullptr);  // B_ATOMS not valid
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBattachProp(kB_ATOMS, ens, 0x3, nullptr, &pac), 1);
    auto set = [&](zkit_bond *b, int s, int x, int y) {
        o(b)->pval[pac.slot + s].ip.ip_x = x;
        o(b)->pval[pac.slot + s].ip.ip_y = y;
    };
    set(b35, 0, 3, 5);
    set(b12, 0, 1, 2);
    set(b24, 0, 7, 8);
    set(b24, 1, 2, 4);
    EXPECT_EQ(ZBfindIndexBond(ens, 4, 2, nullptr), b24);
    EXPECT_EQ(ZBfindIndexBond(ens, 2, 4, nullptr), b24);
    EXPECT_EQ(ZBfindIndexBond(ens, 5, 3, nullptr), b35);
    EXPECT_EQ(ZBfindIndexBond(ens, 1, 5, nullptr), nullptr);
}

TEST(FindMolecule, TwoFragments) {
    // C0-C1 and O2-H3: two molecules, numbered by hand.
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    std::vector<zkit_atom *> a = add_atoms(ens, {6, 6, 8, 1});
    zkit_bond *cc = bond(a[0], a[1]);
    a = atoms_of(ens);
    zkit_bond *oh = bond(a[2], a[3]);
    a = atoms_of(ens);
    ASSERT_TRUE(cc && oh);
    ASSERT_EQ(ZBcreateMoleculeChain(2, ens, nullptr), 1);
    PropAccess mn, bn, na;
    ZBinitPacs(nullptr, &mn, &bn, &na, nullptr);
    ASSERT_EQ(ZBattachProp(kA_MOL_NUMBER, ens, 0x3, nullptr, &mn), 1);
    ASSERT_EQ(ZBattachProp(reinterpret_cast<PropArg>("B_MOL_NUMBER"), ens, 0x3, nullptr, &bn), 1);
    ASSERT_EQ(ZBattachProp(kM_NATOMS, ens, 0x3, nullptr, &na), 1);
    const int molnum[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; i++) o(a[static_cast<size_t>(i)])->pval[mn.slot].l = molnum[i];
    o(cc)->pval[bn.slot].l = 1;
    o(oh)->pval[bn.slot].l = 2;
    zkit_chemobj *m1 = ens->m.first, *m2 = m1->next;
    EXPECT_EQ(ZBfindMolecule(o(a[1])), m1);
    EXPECT_EQ(ZBfindMolecule(o(a[3])), m2);
    EXPECT_EQ(ZBfindMolecule(o(oh)), m2);
    EXPECT_EQ(ZBfindMolecule(m2), m2);
    EXPECT_EQ(ZBfindMolecule(o(ens)), m1);
    o(a[0])->pval[mn.slot].l = 0;
    EXPECT_EQ(ZBfindMolecule(o(a[0])), nullptr);
    o(a[0])->pval[mn.slot].l = 1;
    EXPECT_EQ(ZBfindMolecule(nullptr), nullptr);

    ASSERT_EQ(ZBmarkAtomMolMembership(ens), 1);
    EXPECT_EQ(o(a[2])->scratch.v, m2);
    o(a[3])->pval[mn.slot].l = 1;  // the O-H bond now spans two molecules
    ASSERT_EQ(ZBmarkBondMolMembership(ens), 1);
    EXPECT_EQ(o(cc)->scratch.v, m1);
    EXPECT_EQ(o(oh)->scratch.v, nullptr);
    ZBclearScratchFields(&ens->a);
    ZBclearScratchFields(&ens->b);

    // Counting equal values, with and without a filter condition.
    int all = -1;
    o(a[0])->ok[mn.slot] = 0x2;
    EXPECT_EQ(ZBcountPacIntValues(&mn, 1, 0, &all), 3);
    EXPECT_EQ(all, 3);
    EXPECT_EQ(ZBcountPacIntValues(&mn, 1, mn.slot, &all), 1);
    EXPECT_EQ(all, 3);
    // Objects by value: the first, after a skipped position, up to a limit.
    PropValue two = pv_null;
    two.l = 2;
    PropValue one = pv_null;
    one.l = 1;
    EXPECT_EQ(ZBfindObjectWithPropValue(&mn, &two, -1, -1), o(a[2]));
    EXPECT_EQ(ZBfindObjectWithPropValue(&mn, &one, 0, -1), o(a[1]));
    EXPECT_EQ(ZBfindObjectWithPropValue(&mn, &two, -1, 1), nullptr);
    // A record without its definition takes it from the list's descriptor
    // of its slot: a slot past the descriptors (or a list without them)
    // finds nothing.
    for (int slot : {static_cast<int>(ens->a.status.pvslot_alloc), 1 << 28, INT32_MAX}) {
        SCOPED_TRACE(slot);
        PropAccess bare = mn;
        bare.ps = nullptr;
        bare.slot = slot;
        EXPECT_EQ(ZBfindObjectWithPropValue(&bare, &two, -1, -1), nullptr);
    }
    ZBdestroyEns(ens, nullptr);
}

TEST(FindDataset, FirstMemberOfEachClass) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ZBfindDatasetEns(ds), nullptr);
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    zkit_ens *e1 = ZBcreateEns(0, nullptr, nullptr), *e2 = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_TRUE(rx && e1 && e2);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, o(rx), 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, o(e1), 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, o(e2), 0, nullptr), 1);
    EXPECT_EQ(ZBfindDatasetEns(ds), e1);
    EXPECT_EQ(ZBfindDatasetReaction(ds), rx);
    EXPECT_EQ(ZBfindDatasetDataset(ds), nullptr);
    EXPECT_EQ(ZBfindDatasetTable(ds), nullptr);
    EXPECT_EQ(ZBfindDatasetEns(nullptr), nullptr);
    ZBdestroyDataset(ds, nullptr);
}

}  // namespace
