// Merging ensembles: properties matched, aligned and reconciled by the
// merge functions, derived sets kept or dropped, ensemble values, errors;
// and replicating a molecule, which copies and merges.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// Dynamic initialisation of this constant starts the library, so it is ready before the test
// bodies in this file use it.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// Hydrogens are left out by default, which keeps the atom counts small: "CCO" gives 3 atoms and 2
// bonds. EXPECT is used because ASSERT cannot stand in a function that returns a value.
zkit_ens *decode(const char *smiles, unsigned flags = ZB_SMILES_NOHYDROGENS) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, flags, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

// Makes sure the property is there and returns the access record with its slot. A merge can move
// slots, so tests look the slot up again with slot_of afterwards.
PropAccess need(zkit_ens *ens, const char *name, int flags = 0) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP(name), M(ens), flags, nullptr, &pac), 1) << name;
    return pac;
}

// A property stored valid on ens, every object at its default.
PropAccess stored(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac))
        << name;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return pac;
}

// The slot of a property on its list, valid or not; -1 when not attached.
int slot_of(zkit_ens *ens, const char *name, bool valid = false) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    if (!ps) return -1;
    zkit_control *list = ZBfindPropertyChemobjList(ps, M(ens), 0, nullptr);
    return list ? ZBfindChemobjListPropertySlot(ps, list, 1, valid ? 1 : 0) : -1;
}

// Reads the cells in list order; after a merge that is the target's objects first, then those of
// the merged side.
std::vector<int> ints(zkit_control *list, int slot) {
    std::vector<int> v;
    for (zkit_chemobj *o = list->first; o; o = o->next) v.push_back(o->pval[slot].l);
    return v;
}

// Writes straight into the cells, without telling the slot's statistics. There must be no more
// values than objects, as the end of the list is not checked.
void set_ints(zkit_control *list, int slot, const std::vector<int> &values) {
    zkit_chemobj *o = list->first;
    for (int v : values) {
        o->pval[slot].l = v;
        o = o->next;
    }
}

TEST(MergeEns, SelfEmptyAndAtomlessSides) {
    zkit_ens *ens = decode("CCO");
    EXPECT_EQ(ZBmergeEns(ens, ens, 0, nullptr), ens);
    EXPECT_EQ(ens->a.n, 3u);
    // Taken before the empty ensemble is created, so an equal count after the merge shows that the
    // merge destroyed it.
    const int nens = globcontrol.nens;
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    EXPECT_EQ(ZBmergeEns(ens, empty, 0, nullptr), ens);
    EXPECT_EQ(ens->a.n, 3u);
    EXPECT_EQ(globcontrol.nens, nens);  // the empty one went
    // Into an ensemble without atoms: the merged side's own values stay.
    zkit_ens *blank = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "ethanol", nullptr, nullptr), 1);
    EXPECT_EQ(ZBmergeEns(blank, ens, 0, nullptr), blank);
    EXPECT_EQ(blank->a.n, 3u);
    PropAccess name;
    ZBinitPac(&name, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("E_NAME"), M(blank), nullptr, &name), 1);
    EXPECT_STREQ(O(blank)->pval[name.slot].S.s, "ethanol");
    // A null target is refused without consuming the other side, which is still destroyed by the
    // next line.
    EXPECT_EQ(ZBmergeEns(nullptr, blank, 0, nullptr), nullptr);
    ZBdestroyEns(blank, nullptr);
}

TEST(MergeEns, LabelsFollowAndBackupsStay) {
    zkit_ens *ens = decode("CCO"), *other = decode("CCN");
    need(ens, "A_LABEL");
    need(other, "A_LABEL");
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    ASSERT_EQ(ens->a.n, 6u);
    const int lab = slot_of(ens, "A_LABEL", true);
    ASSERT_GE(lab, 0);
    // The shift is the target's largest minus the merged smallest plus 1: 3 - 1 + 1 = 3, so 1, 2,
    // 3 become 4, 5, 6.
    EXPECT_EQ(ints(&ens->a, lab), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const int backup = slot_of(ens, "A_LABEL%");
    ASSERT_GE(backup, 0);
    // The backup slot keeps the labels from before the merge; the minus sign tells the merged
    // side's atoms from the target's.
    EXPECT_EQ(ints(&ens->a, backup), (std::vector<int>{1, 2, 3, -1, -2, -3}));
    // Bond labels follow too, and the bonds joined the list.
    ASSERT_EQ(ens->b.n, 4u);
    const int blab = slot_of(ens, "B_LABEL", true);
    EXPECT_EQ(ints(&ens->b, blab), (std::vector<int>{1, 2, 3, 4}));
    // The moved atoms must point to the list they are now in, since the list of the merged
    // ensemble goes away with it.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) EXPECT_EQ(o->control, &ens->a);
    ZBdestroyEns(ens, nullptr);
}

// Labels that are not 1..n, with the slots' statistics current on both
// sides: the merged values follow the target's largest from the merged
// smallest on, and the backups of the merged side are negated.
TEST(MergeEns, LabelsFollowFromCurrentStatistics) {
    zkit_ens *ens = decode("CCO"), *other = decode("CCN");
    PropAccess t = need(ens, "A_LABEL"), m = need(other, "A_LABEL");
    set_ints(&ens->a, t.slot, {2, 8, 5});
    set_ints(&other->a, m.slot, {10, 12, 11});
    // Computed after the cells were written, so that the smallest and largest match the new
    // labels.
    ASSERT_EQ(ZBcomputeMinMax(&t), 1);
    ASSERT_EQ(ZBcomputeMinMax(&m), 1);
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    const int lab = slot_of(ens, "A_LABEL", true);
    ASSERT_GE(lab, 0);
    // The largest of the target is 8 and the smallest merged label 10, a shift of 8 - 10 + 1 = -1:
    // 10, 12, 11 become 9, 11, 10. Labels may go down as well as up, and their order within the
    // merged side stays.
    EXPECT_EQ(ints(&ens->a, lab), (std::vector<int>{2, 8, 5, 9, 11, 10}));
    const int backup = slot_of(ens, "A_LABEL%");
    ASSERT_GE(backup, 0);
    EXPECT_EQ(ints(&ens->a, backup), (std::vector<int>{2, 8, 5, -10, -12, -11}));
    ZBdestroyEns(ens, nullptr);
}

// Labels at the ends of the 32-bit range: the merged ones go on round the
// range as a new object's next label does, and a backup of the smallest
// label stays itself when negated.
TEST(MergeEns, LabelsAtTheEndsOfTheRangeGoRound) {
    struct Case {
        std::vector<int> target, merged, labels, backups;
    };
    // First case: the shift is INT32_MAX - 1 + 1, so label 1 lands one past the top and comes out
    // as INT32_MIN. Second case: INT32_MIN itself becomes 4, right after the target's 3, while 1
    // and 2 lie 2^31 + 1 and 2^31 + 2 above it and wrap to INT32_MIN + 5 and + 6.
    const Case cases[] = {
        {{1, 2, INT32_MAX}, {1, 2, 3}, {1, 2, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MIN + 2},
         {1, 2, INT32_MAX, -1, -2, -3}},
        {{1, 2, 3}, {INT32_MIN, 1, 2}, {1, 2, 3, 4, INT32_MIN + 5, INT32_MIN + 6},
         {1, 2, 3, INT32_MIN, -1, -2}},
    };
    for (const Case &c : cases) {
        zkit_ens *ens = decode("CCO"), *other = decode("CCN");
        PropAccess t = need(ens, "A_LABEL"), m = need(other, "A_LABEL");
        set_ints(&ens->a, t.slot, c.target);
        set_ints(&other->a, m.slot, c.merged);
        ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
        const int lab = slot_of(ens, "A_LABEL", true);
        ASSERT_GE(lab, 0);
        EXPECT_EQ(ints(&ens->a, lab), c.labels);
        const int backup = slot_of(ens, "A_LABEL%");
        ASSERT_GE(backup, 0);
        EXPECT_EQ(ints(&ens->a, backup), c.backups);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(MergeEns, MappingsFollowTheTargetsLargest) {
    zkit_ens *ens = decode("CCO"), *other = decode("CCN");
    PropAccess t = stored(ens, "A_MAPPING"), m = stored(other, "A_MAPPING");
    set_ints(&ens->a, t.slot, {1, 5, 0});
    set_ints(&other->a, m.slot, {0, 2, 3});
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    const int s = slot_of(ens, "A_MAPPING", true);
    ASSERT_GE(s, 0);
    // A mapping of 0 stays 0 and is left out when the smallest is sought: the shift is 5 - 2 + 1 =
    // 4, giving 6 and 7. Counting the 0 would have given 8 and 9.
    EXPECT_EQ(ints(&ens->a, s), (std::vector<int>{1, 5, 0, 0, 6, 7}));
    ZBdestroyEns(ens, nullptr);
}

TEST(MergeEns, PropertiesOnOneSideOnly) {
    // The two definitions differ in MERGEDEFAULT and in their default value, 7 against 9, so a
    // filled-in cell shows which property it came from. Both have a cost above 0.
    PropDefinitionP costly = zbtest_def("A_MERGETEST_COSTLY", P_ATOM, P_INT, "7");
    costly->pcost = 10;
    costly->pflags &= ~MERGEDEFAULT;
    PropDefinitionP dflt = zbtest_def("A_MERGETEST_DEFAULTED", P_ATOM, P_INT, "9");
    dflt->pcost = 10;
    dflt->pflags |= MERGEDEFAULT;
    // An empty string for other stands for an ensemble without atoms. lock locks the property on
    // the target, keeplocked is handed to the merge, and kept says whether the costly property
    // must still be valid afterwards.
    struct Case {
        const char *other;  // merged side
        bool lock, keeplocked;
        bool kept;
    } cases[] = {
        {"CC", false, false, false},  // dropped: the merged side has atoms
        {"", false, false, true},     // attached empty on the atomless side
        {"CC", true, true, true},     // kept with defaults
        {"CC", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.other) + (c.lock ? " locked" : "") + (c.keeplocked ? " keep" : ""));
        zkit_ens *ens = decode("CO");
        zkit_ens *other = *c.other ? decode(c.other) : ZBcreateEns(0, nullptr, nullptr);
        PropAccess p = stored(ens, "A_MERGETEST_COSTLY");
        set_ints(&ens->a, p.slot, {3, 4});
        if (c.lock) ZBsetPacLock(&p, 1);
        stored(ens, "A_MERGETEST_DEFAULTED");
        ASSERT_EQ(ZBmergeEns(ens, other, c.keeplocked, nullptr), ens);
        const int s = slot_of(ens, "A_MERGETEST_COSTLY", true);
        EXPECT_EQ(s >= 0, c.kept);
        if (s >= 0) {
            // The target's values are untouched. Only a merged side with atoms adds cells, here
            // two with the default 7.
            std::vector<int> want = {3, 4};
            if (*c.other) want.insert(want.end(), {7, 7});
            EXPECT_EQ(ints(&ens->a, s), want);
        }
        // A MERGEDEFAULT property always stays, the merged atoms defaulted.
        const int d = slot_of(ens, "A_MERGETEST_DEFAULTED", true);
        ASSERT_GE(d, 0);
        if (*c.other) {
            EXPECT_EQ(ens->a.last->pval[d].l, 9);
        }
        if (s >= 0) {
            // The slot may have changed in the merge, so the property is looked up afresh instead
            // of using p. The lock is released before the ensemble is destroyed.
            PropAccess unlock;
            ZBinitPac(&unlock, nullptr);
            ZBneedValid(ZBPROP("A_MERGETEST_COSTLY"), M(ens), nullptr, &unlock);
            ZBsetPacLock(&unlock, 0);
        }
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(MergeEns, RingsAndMoleculesStayOnlyWhenBothHaveThem) {
    // The ring flags also decide which side gets its molecules set up, so both lists are expected
    // to share one fate: kept with 1 + 1 entries when both sides have them, otherwise emptied and
    // marked as not set up.
    struct Case {
        bool ringsmine, ringstheirs;
        bool ringsafter;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ringsmine) + std::to_string(c.ringstheirs));
        zkit_ens *ens = decode("C1CC1"), *other = decode("C1CCC1");
        if (c.ringsmine) {
            ASSERT_NE(ZBconstructRings(ens, nullptr), nullptr);
        }
        if (c.ringstheirs) {
            ASSERT_NE(ZBconstructRings(other, nullptr), nullptr);
        }
        // Asking for a molecule property makes the library set up the molecule list.
        if (c.ringsmine) need(ens, "M_NATOMS");
        if (c.ringstheirs) need(other, "M_NATOMS");
        ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
        EXPECT_EQ(ens->r.status.setup != 0, c.ringsafter);
        EXPECT_EQ(ens->r.n, c.ringsafter ? 2u : 0u);
        EXPECT_EQ(ens->m.status.setup != 0, c.ringsafter);
        EXPECT_EQ(ens->m.n, c.ringsafter ? 2u : 0u);
        if (c.ringsafter) {
            // The last ring is the four-membered one from the merged side. Its atom pointers must
            // lead to atoms that now belong to the target's list.
            auto *ring = reinterpret_cast<zkit_chemobj_container *>(ens->r.last);
            ASSERT_EQ(ring->nobjs, 4u);
            for (uint32_t i = 0; i < ring->nobjs; i++) EXPECT_EQ(ring->objs[i]->control, &ens->a);
        }
        // Rings and molecules computed afresh agree with the merged structure.
        ASSERT_NE(ZBconstructRings(ens, nullptr), nullptr);
        EXPECT_EQ(ens->r.n, 2u);
        ZBdestroyEns(ens, nullptr);
    }
}

TEST(MergeEns, SlotsAlignAndValuesGoWithThem) {
    zbtest_def("A_MERGETEST_P", P_ATOM, P_INT, "0");
    zbtest_def("A_MERGETEST_Q", P_ATOM, P_INT, "0");
    zbtest_def("A_MERGETEST_R", P_ATOM, P_INT, "0");
    zkit_ens *ens = decode("CO"), *other = decode("CN");
    PropAccess p1 = stored(ens, "A_MERGETEST_P");
    PropAccess q1 = stored(ens, "A_MERGETEST_Q");
    // The merged side gets its properties in the order R, Q, P against P, Q on the target, so the
    // same property sits in different slots.
    stored(other, "A_MERGETEST_R");
    PropAccess q2 = stored(other, "A_MERGETEST_Q");
    PropAccess p2 = stored(other, "A_MERGETEST_P");
    // Without this difference the merge would have nothing to align and the test would prove
    // nothing.
    ASSERT_NE(p1.slot, p2.slot);
    set_ints(&ens->a, p1.slot, {1, 2});
    set_ints(&ens->a, q1.slot, {10, 20});
    set_ints(&other->a, p2.slot, {3, 4});
    set_ints(&other->a, q2.slot, {30, 40});
    // Coordinates, a value of its own shape, go along as well.
    PropAccess xy1 = stored(ens, "A_XY"), xy2 = stored(other, "A_XY");
    (void)xy1;
    (void)xy2;
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    const int p = slot_of(ens, "A_MERGETEST_P", true), q = slot_of(ens, "A_MERGETEST_Q", true);
    ASSERT_GE(p, 0);
    ASSERT_GE(q, 0);
    // A joined list has one slot table for all its atoms, so the merged cells must be moved to the
    // target's slots; otherwise P would show values of Q or R for the last two atoms.
    EXPECT_EQ(ints(&ens->a, p), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ints(&ens->a, q), (std::vector<int>{10, 20, 30, 40}));
    PropDefinitionP pd = ZBgetPropDefinition(ZBPROP("A_MERGETEST_P"), 0);
    // Only property ids below the limit have an entry in the lookup table. It holds the slot plus
    // 1, which keeps slot 0 apart from a zero entry.
    if (pd->pid < static_cast<PropCode>(globcontrol.plookuplimit)) {
        EXPECT_EQ(ens->plookup[pd->pid], p + 1);
    }
    // R was valid on the merged side only: computed (cost 0) or dropped.
    ZBdestroyEns(ens, nullptr);
}

TEST(MergeEns, AlignPropMovesAWideRunAsOne) {
    zkit_ens *a = decode("CC"), *b = decode("CC");
    PropDefinitionP wide = zbtest_def("A_MERGETEST_WIDE", P_ATOM, P_INT, "0");
    // Each value now takes two neighbouring cells, which have to move together and stay in order.
    wide->pslotwidth = 2;
    // Three single slots first on one side: the pair lands further on.
    for (const char *pad : {"A_MERGETEST_PAD1", "A_MERGETEST_PAD2", "A_MERGETEST_PAD3"}) {
        zbtest_def(pad, P_ATOM, P_INT, "0");
        stored(b, pad);
    }
    PropAccess w1 = stored(a, "A_MERGETEST_WIDE");
    PropAccess w2 = stored(b, "A_MERGETEST_WIDE");
    ASSERT_NE(w1.slot, w2.slot);
    a->a.first->pval[w1.slot].l = 5;
    a->a.first->pval[w1.slot + 1].l = 6;
    b->a.first->pval[w2.slot].l = 7;
    b->a.first->pval[w2.slot + 1].l = 8;
    ASSERT_EQ(ZBalignProp(&a->a, w1.slot, &b->a, w2.slot, nullptr), 1);
    const int s1 = slot_of(a, "A_MERGETEST_WIDE"), s2 = slot_of(b, "A_MERGETEST_WIDE");
    EXPECT_EQ(s1, s2);
    // The second cell of the pair is described by the same property, so the descriptors must move
    // along with the values.
    EXPECT_EQ(a->a.propdesc[s1 + 1].ps, wide);
    EXPECT_EQ(a->a.first->pval[s1].l, 5);
    EXPECT_EQ(a->a.first->pval[s1 + 1].l, 6);
    EXPECT_EQ(b->a.first->pval[s2].l, 7);
    EXPECT_EQ(b->a.first->pval[s2 + 1].l, 8);
    // The definition is found by name and outlives this test, so the width is put back.
    wide->pslotwidth = 1;
    ZBdestroyEns(a, nullptr);
    ZBdestroyEns(b, nullptr);
}

void put_xy(zkit_chemobj *atom, int slot, float x, float y) {
    atom->pval[slot].fp.fp_x = x;
    atom->pval[slot].fp.fp_y = y;
}

TEST(MergeEns, TwoDimensionalCoordinatesScaleAndMoveRight) {
    zkit_ens *ens = decode("CC"), *other = decode("CC");
    PropAccess t = stored(ens, "A_XY"), m = stored(other, "A_XY");
    put_xy(ens->a.first, t.slot, 0.0f, 0.0f);
    put_xy(ens->a.last, t.slot, 1.5f, 0.0f);
    put_xy(other->a.first, m.slot, 1.0f, 2.0f);
    put_xy(other->a.last, m.slot, 4.0f, 2.0f);
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    const int s = slot_of(ens, "A_XY", true);
    ASSERT_GE(s, 0);
    // b = 1.5, c = 1.5 / 3: x' = c x + (1.5 - c 1 + 3), y' = c y + (0 + (0 - 0) / 2 - c 2)
    const double c = 0.5;
    // The third and fourth atoms are the merged ones. With c = 0.5 their x values 1 and 4 become
    // 4.5 and 6: the bond now has the target's length of 1.5, and the gap to the target's right
    // edge is 3, twice that length.
    zkit_chemobj *a3 = ens->a.first->next->next, *a4 = a3->next;
    EXPECT_NEAR(a3->pval[s].fp.fp_x, c * 1 + (1.5 - c * 1 + 3.0), 1e-5);
    // In y the merged side is centred on the target: 2 is scaled to 1 and then moved down by 1 to
    // the target's middle at 0.
    EXPECT_NEAR(a3->pval[s].fp.fp_y, c * 2 + (0 - c * 2), 1e-5);
    EXPECT_NEAR(a4->pval[s].fp.fp_x, c * 4 + (1.5 - c * 1 + 3.0), 1e-5);
    EXPECT_NEAR(ens->a.first->next->pval[s].fp.fp_x, 1.5, 1e-6);  // the target's stay
    ZBdestroyEns(ens, nullptr);

    // A merged side whose bond length is 0 is scaled by 1.
    ens = decode("CC");
    other = decode("CC");
    t = stored(ens, "A_XY");
    m = stored(other, "A_XY");
    put_xy(ens->a.first, t.slot, 0.0f, 0.0f);
    put_xy(ens->a.last, t.slot, 1.0f, 0.0f);
    put_xy(other->a.first, m.slot, 2.0f, 2.0f);
    put_xy(other->a.last, m.slot, 2.0f, 2.0f);
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    // Dividing by the merged side's bond length of 0 would leave infinite or undefined coordinates
    // in the cells.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        EXPECT_TRUE(std::isfinite(o->pval[s].fp.fp_x));
        EXPECT_TRUE(std::isfinite(o->pval[s].fp.fp_y));
    }
    // Unscaled, the atom moves by 1 - 2 + 2 = 1 from 2 to 3, again twice the target's bond length
    // beyond its right edge at 1.
    EXPECT_NEAR(ens->a.last->pval[slot_of(ens, "A_XY", true)].fp.fp_x, 2.0 + (1.0 - 2.0 + 2.0), 1e-5);
    ZBdestroyEns(ens, nullptr);
}

// Coordinates in space are held as a float vector, not as two floats inside the cell, so the value
// is set through the access record and not written into pval directly.
void put_xyz(PropAccess &pac, zkit_chemobj *atom, float x, float y, float z) {
    float v[3] = {x, y, z};
    PropValue cell = pv_null;
    cell.fv.size = 3;
    cell.fv.elements = v;
    ASSERT_EQ(ZBreplacePacValue(&pac, atom, &cell, 1), 1);
}

TEST(MergeEns, ThreeDimensionalCoordinatesMoveBeyondTheTarget) {
    zkit_ens *ens = decode("CC"), *other = decode("C");
    PropAccess t = stored(ens, "A_XYZ"), m = stored(other, "A_XYZ");
    put_xyz(t, ens->a.first, 0, 0, 0);
    put_xyz(t, ens->a.last, 1.5f, 1.0f, 2.0f);
    put_xyz(m, other->a.first, -1.0f, 0, 0);
    ASSERT_EQ(ZBmergeEns(ens, other, 0, nullptr), ens);
    const int s = slot_of(ens, "A_XYZ", true);
    ASSERT_GE(s, 0);
    // The last atom is the merged one. It ends at x = 6.5, which is 5 beyond the target's largest
    // x of 1.5, and at the middle of the target in y and z, 0.5 and 1. Nothing is scaled here.
    const float *p = ens->a.last->pval[s].fv.elements;
    // (1.5 - -1 + 5, 0 + (1 - 0) / 2 - 0, 0 + (2 - 0) / 2 - 0) added
    EXPECT_NEAR(p[0], -1.0 + 7.5, 1e-5);
    EXPECT_NEAR(p[1], 0.5, 1e-5);
    EXPECT_NEAR(p[2], 1.0, 1e-5);
    ZBdestroyEns(ens, nullptr);
}

TEST(MergeEns, AMissingMergeFunctionIsAnError) {
    PropDefinitionP d = zbtest_def("A_MERGETEST_NOFN", P_ATOM, P_INT, "0");
    // The definition owns its function name, so the old one is released and the new one comes from
    // ZBmalloc. 16 bytes hold the 14 characters and the closing zero.
    ZBfree(d->mergefuncname);
    d->mergefuncname = static_cast<char *>(ZBmalloc(16));
    std::strcpy(d->mergefuncname, "ZBmergeNowhere");
    // With the pointer cleared, the merge has only the name to go by, and no function has it.
    d->mergefunc = nullptr;
    zkit_ens *ens = decode("CC"), *other = decode("CO");
    stored(ens, "A_MERGETEST_NOFN");
    stored(other, "A_MERGETEST_NOFN");
    zbtest_last_error();
    EXPECT_EQ(ZBmergeEns(ens, other, 0, nullptr), nullptr);
    char text[256];
    EXPECT_EQ(zbtest_last_error(text, sizeof text), 104);
    EXPECT_NE(std::strstr(text, "A_MERGETEST_NOFN"), nullptr) << text;
    // A failed merge does not consume the merged side, so the test has to destroy both ensembles.
    EXPECT_EQ(other->a.n, 2u);  // the merged side is still there
    ZBdestroyEns(other, nullptr);
    ZBdestroyEns(ens, nullptr);
    // The definition stays registered, so the name is taken out again to keep it from failing
    // later merges.
    ZBfree(d->mergefuncname);
    d->mergefuncname = nullptr;
}

TEST(MergeEns, PooledEnsemblesAreRefused) {
    ContextP pool = ZBcreateContext(1 << 18, 0);
    zkit_ens *ens = decode("CC");
    // This ensemble is allocated in the pool while the target is not. The merge must refuse it and
    // leave the target with its 2 atoms.
    zkit_ens *other = ZBdecodeSmilesString(nullptr, "O", ZB_SMILES_NOHYDROGENS, nullptr, pool, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ZBmergeEns(ens, other, 0, nullptr), nullptr);
    EXPECT_EQ(ens->a.n, 2u);
    // The caller still owns the refused ensemble; it has to go before the pool that holds its
    // memory is freed.
    ZBdestroyEns(other, nullptr);
    ZBdestroyEns(ens, nullptr);
    ZBfreeContext(pool);
}

// Merging small ensembles one at a time into a growing one.  Every merge
// follows the whole target as it is at that moment: a label written
// straight into a cell between merges (the slot's statistics were already
// cleared by the merge before) is honoured by the next one, the target's
// backups are rewritten from its current labels, the merged side's are its
// own negated, and the label slot is left without statistics.
struct SeqCase {
    const char *what;
    const char *target;              // nullptr: an ensemble without atoms
    std::vector<int> first_labels;   // the target's atom labels; empty: as decoded
    std::vector<std::vector<int>> parts;  // atom labels of each merged propane
    bool part_stats;                 // the merged side's statistics computed
    int write_at;                    // target atom written before each merge from the second on; -1: none
    int write_step;                  // ... with its label plus this
};

// googletest finds this function by its argument type and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const SeqCase &c, std::ostream *os) { *os << c.what; }

class MergeSequence : public ::testing::TestWithParam<SeqCase> {};

TEST_P(MergeSequence, EveryMergeFollowsTheWholeTarget) {
    const SeqCase &c = GetParam();
    zkit_ens *ens = c.target ? decode(c.target) : ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    if (c.target) {
        PropAccess t = need(ens, "A_LABEL");
        need(ens, "B_LABEL");
        if (!c.first_labels.empty()) {
            zkit_chemobj *o = ens->a.first;
            for (int v : c.first_labels) {
                o->pval[t.slot].l = v;
                o = o->next;
            }
        }
    }
    for (size_t k = 0; k < c.parts.size(); k++) {
        // Each round uses a new propane of 3 atoms and 2 bonds. A successful merge takes it over,
        // so it is not destroyed here.
        zkit_ens *part = decode("CCC");
        PropAccess m = need(part, "A_LABEL");
        need(part, "B_LABEL");
        zkit_chemobj *o = part->a.first;
        for (int v : c.parts[k]) {
            o->pval[m.slot].l = v;
            o = o->next;
        }
        // Has to follow the writes above, or the statistics would describe the labels as decoded.
        if (c.part_stats) {
            ASSERT_EQ(ZBcomputeMinMax(&m), 1);
        }
        // The expected values are noted before the merge, because the part no longer exists after
        // it.
        const std::vector<int> mine = ints(&part->a, m.slot);
        const int bslot = slot_of(part, "B_LABEL", true);
        const std::vector<int> mybonds = ints(&part->b, bslot);
        std::vector<int> before, bbefore;
        // Looked up again in each round, since a merge may move the slot. For a target without
        // atoms it is -1, and before stays empty.
        const int lab0 = ens->a.n ? slot_of(ens, "A_LABEL", true) : -1;
        if (lab0 >= 0) {
            if (k > 0 && c.write_at >= 0) {
                zkit_chemobj *w = ens->a.first;
                for (int i = 0; i < c.write_at; i++) w = w->next;
                // The write bypasses the statistics on purpose. In the raised case atom 1 goes
                // from 2 to 1002 after the first merge, so the next part must get 1003, 1004,
                // 1005.
                w->pval[lab0].l += c.write_step;
            }
            before = ints(&ens->a, lab0);
            bbefore = ints(&ens->b, slot_of(ens, "B_LABEL", true));
        }
        ASSERT_EQ(ZBmergeEns(ens, part, 0, nullptr), ens) << c.what << " merge " << k;
        // The old walk: the target's largest, the merged side's smallest.
        auto follow = [](const std::vector<int> &t, const std::vector<int> &m) {
            // Works out the expected labels independently of the library. The difference is taken
            // in 64 bits, as it can exceed the 32-bit range, and the cast brings the sum back.
            // Near the top: target largest 3, merged smallest INT32_MAX - 2, so the merged labels
            // become 4, 6, 5.
            std::vector<int> out = t;
            if (t.empty()) return m;
            int64_t tmax = INT32_MIN, mmin = INT32_MAX;
            for (int v : t) tmax = v > tmax ? v : tmax;
            for (int v : m) mmin = v < mmin ? v : mmin;
            for (int v : m) out.push_back(static_cast<int>(v + (tmax - mmin + 1)));
            return out;
        };
        auto backed = [](const std::vector<int> &t, const std::vector<int> &m) {
            // The target's part is its current labels, not its former backups: atoms merged
            // earlier, once backed up as -1, -2, -3, now appear with the positive labels they were
            // given.
            std::vector<int> out = t;
            for (int v : m) out.push_back(-v);
            return out;
        };
        const int lab = slot_of(ens, "A_LABEL", true);
        ASSERT_GE(lab, 0);
        EXPECT_EQ(ints(&ens->a, lab), follow(before, mine)) << c.what << " merge " << k;
        const int blab = slot_of(ens, "B_LABEL", true);
        ASSERT_GE(blab, 0);
        EXPECT_EQ(ints(&ens->b, blab), follow(bbefore, mybonds)) << c.what << " merge " << k;
        const int backup = slot_of(ens, "A_LABEL%");
        const int bbackup = slot_of(ens, "B_LABEL%");
        if (before.empty()) {
            // Into an ensemble without atoms nothing is shifted or backed up.
            EXPECT_LT(backup, 0) << c.what;
        } else {
            ASSERT_GE(backup, 0) << c.what << " merge " << k;
            ASSERT_GE(bbackup, 0) << c.what << " merge " << k;
            EXPECT_EQ(ints(&ens->a, backup), backed(before, mine)) << c.what << " merge " << k;
            EXPECT_EQ(ints(&ens->b, bbackup), backed(bbefore, mybonds)) << c.what << " merge " << k;
        }
        const zkit_propdesc &d = ens->a.propdesc[lab];
        // A maximum still marked valid would hide a label written directly into a cell before the
        // next merge.
        EXPECT_EQ(d.status.maxvalid, 0u) << c.what << " merge " << k;
        EXPECT_EQ(d.status.minvalid, 0u) << c.what << " merge " << k;
        EXPECT_EQ(ens->b.propdesc[blab].status.maxvalid, 0u) << c.what;
        // Counts the atoms along the chain, which must agree with the list's own counter after
        // each merge.
        int pos = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, pos++) {
            EXPECT_EQ(o->control, &ens->a);
        }
        EXPECT_EQ(pos, static_cast<int>(ens->a.n));
    }
    ZBdestroyEns(ens, nullptr);
}

// Four merges of three atoms each, with labels that restart at 1 and so clash with the target's
// every time.
const std::vector<std::vector<int>> kPlain = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};

// The gaps case in numbers: {5, 9, 100} after a largest of 40 is shifted by 36 to 41, 45, 136; {2,
// 2, 2} becomes three times 137, so equal labels stay equal; {50, 1, 8} becomes 187, 138, 145. In
// the lowered case the written label is not the largest, so the numbering goes on from 6 as if
// nothing had been written.
INSTANTIATE_TEST_SUITE_P(
    MergeEns, MergeSequence,
    ::testing::Values(
        SeqCase{"plain", "CCO", {}, kPlain, false, -1, 0},
        SeqCase{"into empty", nullptr, {}, kPlain, false, -1, 0},
        SeqCase{"part statistics", "CCO", {}, kPlain, true, -1, 0},
        SeqCase{"gaps", "CCO", {3, 40, 7}, {{5, 9, 100}, {2, 2, 2}, {50, 1, 8}}, false, -1, 0},
        SeqCase{"gaps with statistics", "CCO", {3, 40, 7}, {{5, 9, 100}, {2, 2, 2}, {50, 1, 8}},
                true, -1, 0},
        SeqCase{"negative", "CCO", {-5, -1, -9}, {{-3, 0, 4}, {-100, -50, -75}, {1, 1, 1}}, false,
                -1, 0},
        SeqCase{"near the top", "CCO", {1, 2, 3},
                {{INT32_MAX - 2, INT32_MAX, INT32_MAX - 1}, {INT32_MAX, INT32_MAX, INT32_MAX}},
                true, -1, 0},
        SeqCase{"written between merges, raised", "CCO", {}, kPlain, false, 1, 1000},
        SeqCase{"written between merges, lowered", "CCO", {}, kPlain, false, 2, -1000},
        SeqCase{"written between merges, statistics", "CCO", {}, kPlain, true, 0, 77},
        SeqCase{"written into a merged atom", "CCO", {}, kPlain, false, 4, 500}),
    [](const ::testing::TestParamInfo<SeqCase> &info) {
        std::string n;
        // googletest accepts only letters, digits and underscores in test names, so "part
        // statistics" becomes part_statistics. The cast is needed because isalnum is undefined for
        // negative char values.
        for (const char *p = info.param.what; *p; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(ReplicateMol, CopiesAppendedWithFollowingLabels) {
    zkit_ens *ens = decode("CCO");
    // Sets up the molecule list; without it there would be no first molecule to copy.
    need(ens, "M_NATOMS");
    zkit_atom *first = ZBreplicateMol(ens->m.first, 2, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ens->a.n, 9u);
    // The result is the first atom of the first copy, the fourth in the list, as the copies are
    // appended behind the 3 original atoms.
    EXPECT_EQ(O(first), ens->a.first->next->next->next);
    const int lab = slot_of(ens, "A_LABEL", true);
    EXPECT_EQ(ints(&ens->a, lab), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ens->b.n, 6u);
    PropAccess n = need(ens, "E_NMOLECULES");
    EXPECT_EQ(O(ens)->pval[n.slot].l, 3);
    // A count of 0 and a null molecule both give null.
    EXPECT_EQ(ZBreplicateMol(ens->m.first, 0, nullptr), nullptr);
    EXPECT_EQ(ZBreplicateMol(nullptr, 1, nullptr), nullptr);
    ZBdestroyEns(ens, nullptr);
}

// Molecule numbers are declared short but held in full cells: an ensemble
// of more molecules than a short counts numbers them all, and copies made
// past that count follow on.
TEST(ReplicateMol, NumbersPastAShortsRange) {
    // More than the 32767 a 16-bit short can hold. The string of carbons separated by dots gives
    // molecules of one atom each, so the number of an atom in the list is also its molecule's
    // number.
    constexpr int kMolecules = 40000;
    std::string smiles = "C";
    for (int i = 1; i < kMolecules; i++) smiles += ".C";
    zkit_ens *ens = decode(smiles.c_str());
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ens->a.n, static_cast<uint32_t>(kMolecules));
    need(ens, "M_NATOMS");
    ASSERT_EQ(ens->m.n, static_cast<uint32_t>(kMolecules));
    // Two copies of the last molecule get the numbers 40001 and 40002, both past the short range.
    ASSERT_NE(ZBreplicateMol(ens->m.last, 2, nullptr), nullptr);
    const int mn = need(ens, "A_MOL_NUMBER").slot;
    int expected = 1, wrong = 0;
    // Mismatches are counted and checked once after the loop, so a failure gives one message and
    // not thousands.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, expected++)
        if (o->pval[mn].l != expected) wrong++;
    EXPECT_EQ(wrong, 0);
    // expected starts at 1 and ends one past the last atom, hence the minus 1; this also checks
    // the length of the chain.
    EXPECT_EQ(expected - 1, kMolecules + 2);
    PropAccess n = need(ens, "E_NMOLECULES");
    EXPECT_EQ(O(ens)->pval[n.slot].l, kMolecules + 2);
    const int lab = slot_of(ens, "A_LABEL", true);
    ASSERT_GE(lab, 0);
    EXPECT_EQ(ens->a.last->pval[lab].l, kMolecules + 2);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
