// Purging properties after edits: tainting through dependencies, purging,
// value resets and the stereo resets.
#include <gtest/gtest.h>

#include <cstring>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

const bool library_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

zkit_majorobj *M(void *p) { return static_cast<zkit_majorobj *>(p); }

// A test definition that depends on the given property names.
PropDefinitionP dependent(const char *name, const char *depends) {
    PropDefinitionP d = zbtest_def(name, P_ATOM, P_INT, "0");
    ZBfree(d->pdepend);
    d->pdepend = static_cast<char *>(ZBmalloc(std::strlen(depends) + 1));
    std::strcpy(d->pdepend, depends);
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 1);
    return d;
}

bool attached(zkit_ens *ens, const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    if (!ps) return false;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    zkit_control *list = ZBfindPropertyChemobjList(ps, M(ens), 0, nullptr);
    return list && ZBfindPropertyOnChemobjList(ps, list, 0, nullptr, &pac) && pac.slot >= 0;
}

PropAccess attach(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac));
    return pac;
}

zkit_ens *molecule(const char *smiles) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr);
    return ens;
}

TEST(Purge, TaintingFollowsDependencies) {
    dependent("A_TESTDEPONE", "A_ELEMENT");
    dependent("A_TESTDEPTWO", "A_TESTDEPONE");
    zkit_ens *ens = molecule("CCO");
    attach(ens, "A_TESTDEPONE");
    attach(ens, "A_TESTDEPTWO");
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
    EXPECT_FALSE(attached(ens, "A_TESTDEPONE"));
    EXPECT_FALSE(attached(ens, "A_TESTDEPTWO"));
    EXPECT_TRUE(attached(ens, "A_ELEMENT"));
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, FileAndLockedSlotsStay) {
    dependent("A_TESTDEPTHREE", "A_ELEMENT");
    zkit_ens *ens = molecule("CC");
    PropAccess pac = attach(ens, "A_TESTDEPTHREE");
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
    ASSERT_TRUE(attached(ens, "A_TESTDEPTHREE"));
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.tainted, 0u);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 1, nullptr);
    EXPECT_FALSE(attached(ens, "A_TESTDEPTHREE"));

    PropAccess locked = attach(ens, "A_TESTDEPTHREE");
    ZBsetPacLock(&locked, 1);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 1, nullptr);
    EXPECT_TRUE(attached(ens, "A_TESTDEPTHREE"));
    ZBsetPacLock(&locked, 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, ImageUpdateFlagMarksTheEnsemble) {
    PropDefinitionP d = dependent("A_TESTDEPIMAGE", "A_ELEMENT");
    d->pflags |= IMAGEUPDATE;
    zkit_ens *ens = molecule("C");
    attach(ens, "A_TESTDEPIMAGE");
    ens->gflags = 0;
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
    EXPECT_TRUE(ens->gflags & 0x40u);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, PurgeProperty) {
    zbtest_def("A_TESTPURGE", P_ATOM, P_INT, "0");
    zkit_ens *ens = molecule("CC");
    attach(ens, "A_TESTPURGE");
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_TESTPURGE"), 0, nullptr), 1);
    EXPECT_FALSE(attached(ens, "A_TESTPURGE"));
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_TESTPURGE"), 0, nullptr), 0);
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_NO_SUCH_PROPERTY_X"), 0, nullptr), 0);
    // Synthetic properties go together.
    PropDefinitionP syn = zbtest_def("A_TESTSYNTHETIC", P_ATOM, P_INT, "0");
    syn->pflags |= SYNTHETIC;
    attach(ens, "A_TESTSYNTHETIC");
    EXPECT_EQ(ZBpurgeSyntheticProps(ens), 1);
    EXPECT_FALSE(attached(ens, "A_TESTSYNTHETIC"));
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, ResetDataItemAcrossClasses) {
    zkit_ens *ens = molecule("CC");
    PropAccess iso = attach(ens, "A_ISOTOPE");
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->pval[iso.slot].l = 13;
    auto *bond = reinterpret_cast<zkit_bond *>(ens->b.first);
    ASSERT_EQ(ZBresetPropertyDataItem(bond, ZBPROP("A_ISOTOPE"), 0, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(bond->atoms[0])->pval[iso.slot].l, 0);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(bond->atoms[1])->pval[iso.slot].l, 0);
    ZBresetError(-1);
    EXPECT_EQ(ZBresetPropertyDataItem(ens, ZBPROP("A_ISOTOPE"), 0, nullptr), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 421);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, AtomStereoResetKeepsOtherCentres) {
    zkit_ens *ens = molecule("F[C@H](Cl)[C@@H](F)Cl");
    PropAccess st;
    ZBinitPac(&st, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("A_LABEL_STEREO"), M(ens), nullptr, &st));
    zkit_atom *c1 = nullptr, *c2 = nullptr;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        if (o->pval[st.slot].l) (c1 ? c2 : c1) = reinterpret_cast<zkit_atom *>(o);
    ASSERT_NE(c2, nullptr);
    const int before = reinterpret_cast<zkit_chemobj *>(c2)->pval[st.slot].l;
    EXPECT_EQ(ZBpurgeAtomStereo(c1, nullptr), 1);
    ASSERT_TRUE(ZBneedValid(ZBPROP("A_LABEL_STEREO"), M(ens), nullptr, &st));
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(c1)->pval[st.slot].l, 0);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(c2)->pval[st.slot].l, before);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, BondStereoReset) {
    zkit_ens *ens = molecule("F/C=C/F");
    PropAccess st;
    ZBinitPac(&st, nullptr);
    ASSERT_TRUE(ZBneedValid(ZBPROP("B_LABEL_STEREO"), M(ens), nullptr, &st));
    zkit_bond *db = nullptr;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next)
        if (o->pval[st.slot].l) db = reinterpret_cast<zkit_bond *>(o);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ZBpurgeBondStereo(db, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(db)->pval[st.slot].l, 0);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
