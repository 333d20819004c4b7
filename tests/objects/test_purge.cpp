// Purging properties after edits: tainting through dependencies, purging,
// value resets and the stereo resets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// The call runs while the constants of this file are initialised, which is before the first test
// body starts, so the tests can use the library without a fixture.
const bool library_started = zbtest::start_library();

using zbtest::M;

// A test definition that depends on the given property names.
PropDefinitionP dependent(const char *name, const char *depends) {
    PropDefinitionP d = zbtest_def(name, P_ATOM, P_INT, "0");
    // The definition owns this string, so the old one is released and the new one comes from the
    // library's allocator, with one byte more than strlen for the terminator.
    ZBfree(d->pdepend);
    d->pdepend = static_cast<char *>(ZBmalloc(std::strlen(depends) + 1));
    std::strcpy(d->pdepend, depends);
    // Changing the text is not enough: the dependency list is rebuilt from it by this call. EXPECT
    // is used since a fatal gtest assertion can't stand in a function that returns a value.
    EXPECT_EQ(ZBparsePropertyDependencies(d, nullptr, nullptr), 1);
    return d;
}

// The answer is found in three steps: the definition by name, the list that carries its class, and
// the slot on that list. Failing at any step counts as not attached, so a name without a
// definition gives false too.
bool attached(zkit_ens *ens, const char *name) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    if (!ps) return false;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    zkit_control *list = ZBfindPropertyChemobjList(ps, M(ens), 0, nullptr);
    return list && ZBfindPropertyOnChemobjList(ps, list, 0, nullptr, &pac) && pac.slot >= 0;
}

// The values start at the default and are marked valid. The slot in the returned record is the
// index into each object's pval, and it holds just as long as the property stays attached; after a
// purge the property has to be attached again for a new record.
PropAccess attach(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac));
    return pac;
}

// The caller owns the ensemble and has to destroy it, unless it hands it to a reaction or dataset.
// A failed decode is recorded as a test failure, but null is still returned.
zkit_ens *molecule(const char *smiles) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr);
    return ens;
}

// A_TESTDEPTWO names A_TESTDEPONE and not A_ELEMENT, so it can go only if tainting follows the
// chain through the first property. The tainted property itself stays attached.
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

TEST(Purge, TaintingWhileDependencyListsChange) {
    // Threads purge their own molecules while another thread keeps
    // re-reading the dependency lists of the definitions they follow: every
    // purge finds the dependencies the lists name before and after.
    dependent("A_TESTDEPRACE", "A_ELEMENT");
    PropDefinitionP changing = dependent("A_TESTDEPRACE2", "A_ELEMENT A_FORMAL_CHARGE");
    // The writer and the four readers share both variables without a lock, so they are atomic.
    // Failures are counted here and checked once after the threads have ended.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        for (int i = 0; i < 300 && !stop; i++)
            if (ZBparsePropertyDependencies(changing, nullptr, nullptr) != 1) ++wrong;
        // Set after the last re-read, this is what lets the readers leave their loops.
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&] {
            // The condition is tested at the end, so a reader does at least one full round even if
            // the writer has finished before it starts.
            do {
                zkit_ens *ens = molecule("CC(=O)O");
                attach(ens, "A_TESTDEPRACE");
                attach(ens, "A_TESTDEPRACE2");
                ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
                // Both properties depend on A_ELEMENT, in the old list as in the new one, so
                // either of them still being attached means that a dependency was missed.
                if (attached(ens, "A_TESTDEPRACE") || attached(ens, "A_TESTDEPRACE2")) ++wrong;
                ZBdestroyEns(ens, nullptr);
            } while (!stop);
        });
    // The readers run until stop is set, and the writer sets it, so the writer is joined first.
    writer.join();
    for (auto &r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Purge, FileAndLockedSlotsStay) {
    dependent("A_TESTDEPTHREE", "A_ELEMENT");
    zkit_ens *ens = molecule("CC");
    PropAccess pac = attach(ens, "A_TESTDEPTHREE");
    // The slot now counts as read from a file. Tainting with 0 as third argument leaves such a
    // slot attached, and not even marked as tainted; with 1 it is purged like a computed one.
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 0, nullptr);
    ASSERT_TRUE(attached(ens, "A_TESTDEPTHREE"));
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.tainted, 0u);
    ZBtaintedProp(ens, ZBPROP("A_ELEMENT"), 1, nullptr);
    EXPECT_FALSE(attached(ens, "A_TESTDEPTHREE"));

    // The purge above removed the property, so it is attached anew, this time with the default
    // origin. The lock alone must now hold it against the stronger form of tainting.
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
    // The flags are cleared after the property is attached, so that 0x40 found below can come only
    // from the tainting.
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
    // The result tells whether something was removed: 1 for the first call, 0 now that the
    // property is gone, and 0 as well for a name that has no definition.
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_TESTPURGE"), 0, nullptr), 0);
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_NO_SUCH_PROPERTY_X"), 0, nullptr), 0);
    // Synthetic properties go together.
    PropDefinitionP syn = zbtest_def("A_TESTSYNTHETIC", P_ATOM, P_INT, "0");
    syn->pflags |= SYNTHETIC;
    attach(ens, "A_TESTSYNTHETIC");
    // The result is the number of properties removed. One attached property has the SYNTHETIC flag
    // here, so it is 1.
    EXPECT_EQ(ZBpurgeSyntheticProps(ens), 1);
    EXPECT_FALSE(attached(ens, "A_TESTSYNTHETIC"));
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, ResetDataItemAcrossClasses) {
    zkit_ens *ens = molecule("CC");
    PropAccess iso = attach(ens, "A_ISOTOPE");
    // Every atom gets a value other than the default, so that a reset to 0 can be seen.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->pval[iso.slot].l = 13;
    auto *bond = reinterpret_cast<zkit_bond *>(ens->b.first);
    // The object is a bond and the property belongs to atoms: the reset goes to the two atoms of
    // the bond.
    ASSERT_EQ(ZBresetPropertyDataItem(bond, ZBPROP("A_ISOTOPE"), 0, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(bond->atoms[0])->pval[iso.slot].l, 0);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(bond->atoms[1])->pval[iso.slot].l, 0);
    // Old errors are cleared, so that the 421 read below must come from the next call.
    ZBresetError(-1);
    // An ensemble has no single value of an atom property to reset. The call gives 0 and leaves an
    // error, unlike the bond, which leads to definite atoms.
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
    // The record is filled again, because the reads below need the slot that the property has
    // after the reset. The label of c2 was saved as a number for the same reason.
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
    // Here the label is read afterwards through the record made before the reset, so the bond
    // property has to keep its slot.
    EXPECT_EQ(ZBpurgeBondStereo(db, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(db)->pval[st.slot].l, 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, FreeElectronChangeKeepsTheCharges) {
    // Charges read from the input are derived from the free electrons here,
    // yet declaring a change of the electrons must not drop them.
    PropDefinitionP charge = ZBgetPropDefinition(ZBPROP("A_FORMAL_CHARGE"), 0x2);
    ASSERT_NE(charge, nullptr);
    // The old text is kept and not freed. The definition is looked up by name and shared with
    // other tests, so the last lines free the replacement, put this pointer back and read the
    // dependencies again.
    char *olddep = charge->pdepend;
    charge->pdepend = ZBdupString("A_FREE_ELECTRONS", nullptr);
    ASSERT_EQ(ZBparsePropertyDependencies(charge, nullptr, nullptr), 1);
    // This property depends on the electrons in the same way as the charges do now. It must go,
    // which shows that the tainting took place and that the charges were spared on purpose.
    dependent("A_TESTDEPFE", "A_FREE_ELECTRONS");
    zkit_ens *ens = molecule("C[N+](C)(C)C");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_FORMAL_CHARGE"), M(ens), 0, nullptr, &pac));
    attach(ens, "A_TESTDEPFE");
    // With 1 as third argument the origin of a slot gives no protection, as FileAndLockedSlotsStay
    // shows, so the charges have to be kept by another rule.
    ZBtaintedProp(ens, ZBPROP("A_FREE_ELECTRONS"), 1, nullptr);
    EXPECT_TRUE(attached(ens, "A_FORMAL_CHARGE"));
    EXPECT_FALSE(attached(ens, "A_TESTDEPFE"));
    EXPECT_EQ(ens->a.propdesc[pac.slot].status.locked, 0u);  // lock state restored
    ZBdestroyEns(ens, nullptr);
    ZBfree(charge->pdepend);
    charge->pdepend = olddep;
    ASSERT_EQ(ZBparsePropertyDependencies(charge, nullptr, nullptr), 1);
}

TEST(Purge, ReactionsAndDatasetsAreWalked) {
    dependent("A_TESTDEPRX", "A_ELEMENT");
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    zkit_ens *a = molecule("CC"), *b = molecule("O");
    ASSERT_EQ(ZBlinkEnsToReaction(a, &rx->x, nullptr, nullptr), a);
    ASSERT_EQ(ZBlinkEnsToReaction(b, &rx->x, nullptr, nullptr), b);
    attach(a, "A_TESTDEPRX");
    attach(b, "A_TESTDEPRX");
    // The reaction has no atoms of its own. Tainting an atom property through it has to walk to
    // both linked ensembles.
    ZBtaintedProp(rx, ZBPROP("A_ELEMENT"), 0, nullptr);
    EXPECT_FALSE(attached(a, "A_TESTDEPRX"));
    EXPECT_FALSE(attached(b, "A_TESTDEPRX"));
    EXPECT_TRUE(attached(a, "A_ELEMENT"));
    // Purging through the reaction reaches its ensembles.
    attach(b, "A_TESTDEPRX");
    EXPECT_EQ(ZBpurgeProperty(rx, ZBPROP("A_TESTDEPRX"), 0, nullptr), 1);
    EXPECT_FALSE(attached(b, "A_TESTDEPRX"));
    // The two ensembles are linked to the reaction and go with it, so they are not destroyed one
    // by one.
    EXPECT_EQ(ZBdestroyReaction(rx, nullptr), 1);

    // A dataset property that depends on an atom property of a member.
    PropDefinitionP dd = zbtest_def("D_TESTDEPDS", P_DATASET, P_INT, "0");
    // The helper dependent() makes atom properties only, so the dependency text of this dataset
    // property is replaced here by hand.
    ZBfree(dd->pdepend);
    dd->pdepend = ZBdupString("A_ELEMENT", nullptr);
    ASSERT_EQ(ZBparsePropertyDependencies(dd, nullptr, nullptr), 1);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *m = molecule("CCN");
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(m), &ds->d, -1, nullptr), 1);
    PropAccess dpac;
    ZBinitPac(&dpac, nullptr);
    ASSERT_TRUE(ZBattachProp(ZBPROP("D_TESTDEPDS"), ds, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                             &dpac));
    // The walk goes upwards this time: the change is declared on the member, and the property that
    // must lose its validity sits on the dataset that holds it.
    ZBtaintedProp(m, ZBPROP("A_ELEMENT"), 0, nullptr);
    EXPECT_EQ(ZBneedValid(ZBPROP("D_TESTDEPDS"), M(ds), nullptr, nullptr), 0);
    EXPECT_EQ(ZBdestroyDatasetEx(ds, 1, nullptr), 1);
}

TEST(Purge, PurgeFlags) {
    zkit_ens *ens = molecule("CCO");
    // 0x1: kept while an object holds a filled value.
    PropAccess iso = attach(ens, "A_ISOTOPE");
    // One atom with a value other than the default is enough to keep the property under flag 0x1.
    // Once it is back at 0, the same call removes the property.
    reinterpret_cast<zkit_chemobj *>(ens->a.first)->pval[iso.slot].l = 13;
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_ISOTOPE"), 0x1, nullptr), 0);
    EXPECT_TRUE(attached(ens, "A_ISOTOPE"));
    reinterpret_cast<zkit_chemobj *>(ens->a.first)->pval[iso.slot].l = 0;
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_ISOTOPE"), 0x1, nullptr), 1);
    EXPECT_FALSE(attached(ens, "A_ISOTOPE"));

    // 0x2|0x4: the ensemble's own value is reset and its dependants go;
    // without them the dependants stay.
    zbtest_def("E_TESTPV", P_ENS, P_INT, "0");
    PropDefinitionP dep = zbtest_def("E_TESTPVDEP", P_ENS, P_INT, "0");
    ZBfree(dep->pdepend);
    dep->pdepend = ZBdupString("E_TESTPV", nullptr);
    ASSERT_EQ(ZBparsePropertyDependencies(dep, nullptr, nullptr), 1);
    // The same steps run twice. With 0 the dependant outlives the purge, with 0x6 it goes as well,
    // hence the comparison with flags == 0 below.
    for (int flags : {0, 0x6}) {
        PropAccess pv = attach(ens, "E_TESTPV");
        ens->pval[pv.slot].l = 5;
        attach(ens, "E_TESTPVDEP");
        EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("E_TESTPV"), flags, nullptr), 1);
        EXPECT_FALSE(attached(ens, "E_TESTPV"));
        EXPECT_EQ(attached(ens, "E_TESTPVDEP"), flags == 0) << flags;
        // In the round with 0 the dependant is still attached. It is removed so that the next
        // round starts from the same state.
        ZBpurgeProperty(ens, ZBPROP("E_TESTPVDEP"), 0, nullptr);
    }
    // An atom property purged from the ensemble with 0x6 has no value of
    // the ensemble to reset: its dependants still go, and no error is left.
    zbtest_def("A_TESTCHARGEX", P_ATOM, P_INT, "0");
    dependent("A_TESTDEPCH", "A_TESTCHARGEX");
    attach(ens, "A_TESTCHARGEX");
    attach(ens, "A_TESTDEPCH");
    // Cleared here so that the check for error 0 below speaks for this purge alone.
    ZBresetError(-1);
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("A_TESTCHARGEX"), 0x6, nullptr), 1);
    EXPECT_FALSE(attached(ens, "A_TESTCHARGEX"));
    EXPECT_FALSE(attached(ens, "A_TESTDEPCH"));
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, InstancesAndRings) {
    zbtest_def("M_TESTINST", P_MOL, P_INT, "0");
    zkit_ens *ens = molecule("C1CCCCC1.O");
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    // Attaches a further instance beside the one already there. The library gives it a definition
    // of its own, whose name is the base name with a number, "M_TESTINST/2" for the second.
    auto instance = [&] {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_EQ(ZBattachProp(ZBPROP("M_TESTINST"), ens,
                               ATTACH_INSTANCE | ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac),
                  1);
        return pac;
    };
    attach(ens, "M_TESTINST");
    PropAccess second = instance();
    ASSERT_STREQ(second.ps->author.itemname, "M_TESTINST/2");
    // 0x8 takes every instance.
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("M_TESTINST"), 0x8, nullptr), 1);
    EXPECT_FALSE(attached(ens, "M_TESTINST"));
    EXPECT_FALSE(attached(ens, "M_TESTINST/2"));
    // Without it the second instance stays.
    attach(ens, "M_TESTINST");
    // The purge with 0x8 took both instances, so the number 2 is free and the new instance gets
    // the same name again.
    instance();
    EXPECT_EQ(ZBpurgeProperty(ens, ZBPROP("M_TESTINST"), 0, nullptr), 1);
    EXPECT_TRUE(attached(ens, "M_TESTINST/2"));
    // The other instances of a property go, the property itself stays.
    attach(ens, "M_TESTINST");
    // The result is 0 although an instance goes, so it can't be read as a count. The two checks
    // after it tell what happened.
    EXPECT_EQ(ZBpurgeOtherInstanceProps(ens, ZBgetPropDefinition(ZBPROP("M_TESTINST"), 2), nullptr),
              0);
    EXPECT_TRUE(attached(ens, "M_TESTINST"));
    EXPECT_FALSE(attached(ens, "M_TESTINST/2"));
    // A multi-instance purge counts the slots it detached.
    instance();
    // Both the property and its second instance are attached at this point, which makes 2.
    EXPECT_EQ(ZBpurgeMultiProperty(ens, "M_TESTINST", nullptr), 2);
    EXPECT_FALSE(attached(ens, "M_TESTINST"));
    EXPECT_FALSE(attached(ens, "M_TESTINST/2"));

    // Purging the ring type discards the ring set.
    ASSERT_TRUE(ZBneed(ZBPROP("R_TYPE"), M(ens), 0, nullptr, nullptr));
    ASSERT_GT(ens->r.n, 0u);
    ZBpurgeProperty(ens, ZBPROP("R_TYPE"), 0, nullptr);
    EXPECT_EQ(ens->r.n, 0u);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, EmptyPropertiesInAccessRecords) {
    zbtest_def("A_TESTEMPTYA", P_ATOM, P_INT, "0");
    zbtest_def("A_TESTEMPTYB", P_ATOM, P_INT, "0");
    zbtest_def("A_TESTEMPTYC", P_ATOM, P_INT, "0");
    zkit_ens *ens = molecule("CC");
    PropAccess a = attach(ens, "A_TESTEMPTYA"), b = attach(ens, "A_TESTEMPTYB"),
               c = attach(ens, "A_TESTEMPTYC");
    // One atom with the value 4 makes the third property count as filled. The other two hold the
    // default on all atoms and are the 2 that get purged.
    reinterpret_cast<zkit_chemobj *>(ens->a.first)->pval[c.slot].l = 4;
    // The typed null closes the list of records.
    EXPECT_EQ(ZBpurgeEmptyPropertiesInPacs(&a, &b, &c, static_cast<PropAccessP>(nullptr)), 2);
    EXPECT_FALSE(attached(ens, "A_TESTEMPTYA"));
    EXPECT_FALSE(attached(ens, "A_TESTEMPTYB"));
    EXPECT_TRUE(attached(ens, "A_TESTEMPTYC"));
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, ResetBondPropertyOnAnAtom) {
    zbtest_def("B_TESTRESET", P_BOND, P_INT, "0");
    zkit_ens *ens = molecule("CCC.O");
    PropAccess pac = attach(ens, "B_TESTRESET");
    // All bonds start at 9, so each bond shows by itself whether the reset reached it.
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->pval[pac.slot].l = 9;
    // The middle carbon: its bonds are reset, the others keep their values.
    auto *middle = reinterpret_cast<zkit_atom *>(ens->a.first->next);
    EXPECT_EQ(ZBresetPropertyDataItem(middle, ZBPROP("B_TESTRESET"), 0, nullptr), 1);
    int reset = 0, kept = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const bool touches = b->atoms[0] == middle || b->atoms[1] == middle;
        EXPECT_EQ(o->pval[pac.slot].l, touches ? 0 : 9);
        (touches ? reset : kept)++;
    }
    // The SMILES string writes two bonds, both at the middle carbon. A kept bond can therefore
    // exist only because hydrogens are present as atoms with bonds of their own, and for the same
    // reason both counts are lower bounds.
    EXPECT_GE(reset, 2);
    EXPECT_GE(kept, 1);
    // A property that is not valid is left alone.
    EXPECT_EQ(ZBresetPropertyDataItem(middle, ZBPROP("A_TESTNEVERATTACHED"), 0, nullptr), 0);
    // The same call gives 0 while the name has no definition, and 1 once it has one, though the
    // property was not attached in between.
    zbtest_def("A_TESTNEVERATTACHED", P_ATOM, P_INT, "0");
    EXPECT_EQ(ZBresetPropertyDataItem(middle, ZBPROP("A_TESTNEVERATTACHED"), 0, nullptr), 1);
    ZBdestroyEns(ens, nullptr);
}

TEST(Purge, AtomStereoRemovesOnlyTheWedgesStartingAtTheAtom) {
    zkit_ens *ens = molecule("CC");
    PropAccess flags = attach(ens, "B_FLAGS");
    auto *bond = reinterpret_cast<zkit_chemobj *>(ens->b.first);
    auto *first = reinterpret_cast<zkit_atom *>(ens->a.first);   // label 1
    auto *second = reinterpret_cast<zkit_atom *>(ens->a.first->next);  // label 2
    // These bits have nothing to do with the wedge and must survive in all cases.
    const uint64_t keep = 0x1u | 0x8u | 0x10u;
    // These bits go when a wedge is removed: 0x2, 0x4 and the upper 16 bits of the value, filled
    // here with a pattern that is easy to spot.
    const uint64_t wedge = 0x2u | 0x4u | 0xabcd000000000000ull;
    // Bit 0x40 marks the end with the smaller label and 0x20 the one with the larger label. In the
    // low byte, the first atom with 0x5f ends at 0x19: wedge and mark are gone. With 0x3f it stays
    // as it was, since the wedge starts at the other atom. If both marks are set, both go.
    struct Case {
        zkit_atom *atom;
        uint64_t before, after;
    } cases[] = {
        {first, keep | wedge | 0x20u, keep | wedge | 0x20u},  // smaller label, 0x20 only
        {first, keep | wedge | 0x40u, keep},                   // smaller label, 0x40
        {second, keep | wedge | 0x40u, keep | wedge | 0x40u},  // larger label, 0x40 only
        {second, keep | wedge | 0x20u, keep},                  // larger label, 0x20
        {first, keep | wedge | 0x60u, keep},
    };
    for (const Case &c : cases) {
        // The whole value is written anew, so no case depends on what the one before it left.
        bond->pval[flags.slot].u = c.before;
        EXPECT_EQ(ZBpurgeAtomStereo(c.atom, nullptr), 1);
        // The slot is still the one from the start of the test, so the property has to stay
        // attached for the next read to mean anything.
        ASSERT_TRUE(attached(ens, "B_FLAGS"));
        EXPECT_EQ(bond->pval[flags.slot].u, c.after) << std::hex << c.before;
    }
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
