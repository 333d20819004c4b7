// Copying ensembles, molecules, reactions and datasets: copies equal their
// source (atoms, bonds, values, stereo, unique SMILES) and are independent
// of it; selections, copy modes and flags; the errors and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// Each test decodes small SMILES strings into a source, duplicates it, and compares the two sides
// with the helpers shape, usmiles and valid_props before destroying both. The comparisons use
// positions and numbers rather than pointers, so they work across ensembles and after the source
// is gone. The helpers compute properties on demand, so looking at an ensemble can add property
// slots to it. Property definitions, the SMILES parameters and the counters in globcontrol are
// shared by the whole process, and the library is started by this initialiser before gtest runs
// any test.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// The caller owns the ensemble. A failed decode is only recorded, because gtest's ASSERT macros
// cannot be used in a function that returns a value, so null still reaches the caller.
zkit_ens *decode(const char *smiles) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

// The slot of a property on its list in ens, -1 when it is not attached.
int slot_of(zkit_ens *ens, const char *name) {
    // Looks the list up without computing anything, so a property missing from a copy is reported
    // as missing and not quietly recreated, as need() would do.
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
    if (!ps) return -1;
    zkit_control *list = ZBfindPropertyChemobjList(ps, M(ens), 0, nullptr);
    return list ? ZBfindChemobjListPropertySlot(ps, list, 0, 0) : -1;
}

// Computes the property if necessary and returns the access record whose slot ival() reads. Slots
// belong to the lists of one ensemble, so call this again for each ensemble instead of reusing a
// record from its source.
PropAccess need(zkit_ens *ens, const char *name, int flags = 0) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP(name), M(ens), flags, nullptr, &pac), 1) << name;
    return pac;
}

// Reads the integer member of the value, so pac must come from an integer property that need()
// found on this object's own ensemble.
int ival(zkit_chemobj *obj, const PropAccess &pac) { return obj->pval[pac.slot].l; }

std::string usmiles(zkit_ens *ens) {
    // The parameters are set on the property definition, not on this ensemble, and stay in force
    // for later computations. NEED_FORCE below then asks for a new string even when one is already
    // stored, which matters after an edit.
    ZBsetPropCompParameterList(ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES")),
                               "unique 1 usearo 0", nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP("E_SMILES"), M(ens), NEED_FORCE, nullptr, &pac)) return "<fail>";
    const char *s = O(ens)->pval[pac.slot].S.s;
    // Copying into a std::string lets callers keep the text after the ensemble is destroyed. A
    // null value becomes an empty string, while a failed computation above gives "<fail>".
    return s ? s : "";
}

// The structure of an ensemble as plain numbers: per atom its element,
// charge and bits; per bond its atoms' positions, type and order.
struct Shape {
    // Rows follow the list order, so two shapes are equal only when atoms and bonds come in the
    // same order too. An atom row also ends with its bond positions in the atom's own order, so a
    // copy that permuted the bonds around an atom would differ.
    std::vector<std::vector<long>> atoms, bonds;
    bool operator==(const Shape &o) const { return atoms == o.atoms && bonds == o.bonds; }
};

// Gives -1 for an atom that is not on this ensemble's list. A copied bond still pointing at a
// source atom therefore shows up as a difference in its row.
int position(zkit_ens *ens, const zkit_atom *atom) {
    int i = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++)
        if (o == O(const_cast<zkit_atom *>(atom))) return i;
    return -1;
}

// Fetches the four slots first, since the values can only be read once the properties are there,
// and then walks both lists. Each bond of each atom is searched from the start of the list, which
// is fine for the small molecules used here.
Shape shape(zkit_ens *ens) {
    Shape s;
    PropAccess el = need(ens, "A_ELEMENT"), ch = need(ens, "A_FORMAL_CHARGE"),
               bt = need(ens, "B_TYPE"), bo = need(ens, "B_ORDER");
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        std::vector<long> row = {ival(o, el), ival(o, ch), static_cast<long>(o->bits)};
        for (uint32_t i = 0; i < a->nabonds; i++) {
            // the bonds in the atom's own order, by their positions
            int k = 0;
            // A bond that is not on the list runs the loop to its end and gives k equal to the
            // number of bonds, which no listed bond can have.
            for (zkit_chemobj *b = ens->b.first; b && b != O(a->bonds[i]); b = b->next) k++;
            row.push_back(k);
        }
        s.atoms.push_back(row);
    }
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        std::vector<long> row = {ival(o, bt), ival(o, bo)};
        for (uint32_t i = 0; i < b->nbatoms; i++) row.push_back(position(ens, b->atoms[i]));
        s.bonds.push_back(row);
    }
    return s;
}

// The valid slots of every list of an ensemble, by property name.
std::vector<std::string> valid_props(zkit_ens *ens) {
    // Covers the atom, bond, ensemble, molecule and ring lists, but not the auxiliary ones. A list
    // without a descriptor table is skipped, and so are slots with no property or with values not
    // marked valid.
    std::vector<std::string> names;
    for (zkit_control *l : {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r})
        for (int i = 0; l->propdesc && i < l->status.pvslot_alloc; i++)
            if (l->propdesc[i].ps && l->propdesc[i].status.valid)
                names.push_back(l->propdesc[i].ps->author.itemname);
    return names;
}

bool has(const std::vector<std::string> &v, const char *name) {
    for (const std::string &s : v)
        if (s == name) return true;
    return false;
}

// Ethanol with a user atom property, a property marked INVAL_DUP and one
// whose computation is under way.
struct Ethanol {
    // Initialised before the constructor body runs, so the body can already attach properties to
    // it.
    zkit_ens *ens = decode("CCO");
    PropAccess user, nodup, busy;
    Ethanol() {
        PropDefinitionP u = zbtest_def("A_DUPTEST_USER", P_ATOM, P_STRING, "");
        PropDefinitionP n = zbtest_def("A_DUPTEST_NODUP", P_ATOM, P_INT, "0");
        // Changes the shared definition, so the mode applies to this property on every ensemble
        // and outlives the fixture.
        n->pinvalmode |= INVAL_DUP;
        zbtest_def("A_DUPTEST_BUSY", P_ATOM, P_INT, "0");
        // The slot must exist before the loop below can write into it. The atoms then get "atom0",
        // "atom1" and so on in list order, hydrogens included.
        user = attach(u->author.itemname);
        int i = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++) {
            std::string text = "atom" + std::to_string(i);
            ZBreplaceStringPacValue(&user, o, text.c_str(), nullptr);
        }
        nodup = attach("A_DUPTEST_NODUP");
        busy = attach("A_DUPTEST_BUSY");
        // The slot was marked valid when attached, so it is this mark, and not missing values,
        // that must keep it out of a copy.
        ens->a.propdesc[busy.slot].status.underway = 1;
        need(ens, "A_LABEL_STEREO");
    }
    // Takes off the mark that the constructor set by hand, since no running computation will ever
    // clear it, and then destroys the ensemble.
    ~Ethanol() {
        if (!ens) return;
        ens->a.propdesc[busy.slot].status.underway = 0;
        ZBdestroyEns(ens, nullptr);
    }
    // Attaches the property with its default value on each atom and marks it valid, as if it had
    // been read from a file. The returned slot serves for writing values and for comparing with
    // the slot in a copy.
    PropAccess attach(const char *name) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                                 &pac));
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        return pac;
    }
};

TEST(DupEns, CopyEqualsSourceAndLeavesItAlone) {
    Ethanol f;
    zkit_ens *src = f.ens;
    int i = 0;
    // Gives the first atom 0x80, the second 0x40 and so on alternately. Atom bits are part of a
    // shape row, so the comparison below also requires a plain copy to carry them.
    for (zkit_chemobj *o = src->a.first; o; o = o->next) o->bits |= (i++ % 2) ? 0x40u : 0x80u;
    const Shape before = shape(src);
    const std::string smiles = usmiles(src);
    // Taken before the copy is made, so it lists what the source offered, including the SMILES
    // just computed.
    const std::vector<std::string> srcprops = valid_props(src);

    zkit_ens *copy = ZBdupEnsSimple(src, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a.n, src->a.n);
    EXPECT_EQ(copy->b.n, src->b.n);
    EXPECT_TRUE(shape(copy) == before);
    EXPECT_TRUE(shape(src) == before);  // the source is as it was
    EXPECT_EQ(usmiles(copy), smiles);

    // Values: texts are copies, not shared.
    const int us = slot_of(copy, "A_DUPTEST_USER");
    // The copy must keep the slot number of the source although other slots are dropped. Stopping
    // here on a mismatch also keeps -1 from being used as an index below.
    ASSERT_EQ(us, f.user.slot);
    EXPECT_STREQ(copy->a.first->next->pval[us].S.s, "atom1");
    // Equal text alone would also pass if both atoms pointed at one buffer, so the addresses are
    // compared as well.
    EXPECT_NE(copy->a.first->next->pval[us].S.s, src->a.first->next->pval[us].S.s);
    // Stereo descriptors and the other valid values came along.
    const std::vector<std::string> props = valid_props(copy);
    EXPECT_TRUE(has(props, "A_LABEL_STEREO"));
    // E_SMILES is left out because usmiles() has already computed it on the copy, so finding it
    // there would prove nothing about the duplication.
    for (const std::string &p : srcprops)
        if (p != "A_DUPTEST_NODUP" && p != "A_DUPTEST_BUSY" && p != "E_SMILES") {
            EXPECT_TRUE(has(props, p.c_str())) << p;
        }
    // INVAL_DUP and under-way slots are absent; plookup follows the copy.
    EXPECT_EQ(slot_of(copy, "A_DUPTEST_NODUP"), -1);
    EXPECT_EQ(slot_of(copy, "A_DUPTEST_BUSY"), -1);
    PropDefinitionP el = ZBgetPropDefinition(ZBPROP("A_ELEMENT"), 0);
    PropDefinitionP nd = ZBgetPropDefinition(ZBPROP("A_DUPTEST_NODUP"), 0);
    EXPECT_EQ(copy->plookup[el->pid], src->plookup[el->pid]);
    EXPECT_NE(copy->plookup[el->pid], 0);
    // plookup is indexed by property id and holds 0 for a property that is not attached. The test
    // reads the entry only for an id below the limit, as the table need not reach further.
    if (nd->pid < static_cast<PropCode>(globcontrol.plookuplimit)) {
        EXPECT_EQ(copy->plookup[nd->pid], 0);
    }
    // The copy's atoms are new records.
    for (zkit_chemobj *o = copy->a.first; o; o = o->next) EXPECT_EQ(o->control, &copy->a);
    for (zkit_chemobj *o = copy->b.first; o; o = o->next)
        for (uint32_t k = 0; k < reinterpret_cast<zkit_bond *>(o)->nbatoms; k++)
            EXPECT_EQ(O(reinterpret_cast<zkit_bond *>(o)->atoms[k])->control, &copy->a);
    ZBdestroyEns(copy, nullptr);
}

TEST(DupEns, CopyAndSourceAreIndependent) {
    // The cases cover a plain chain, a tetrahedral centre, a double bond with stereo, an aromatic
    // ring and two charged fragments without a bond between them.
    const char *cases[] = {"CCO", "C[C@H](N)C(=O)O", "F/C=C/Cl", "c1ccccc1O", "[NH4+].[Cl-]"};
    for (const char *smi : cases) {
        SCOPED_TRACE(smi);
        zkit_ens *src = decode(smi);
        const std::string smiles = usmiles(src);
        const Shape s = shape(src);
        zkit_ens *copy = ZBdupEnsSimple(src, nullptr, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(usmiles(copy), smiles);
        // Editing the copy leaves the source alone.
        ASSERT_EQ(ZBdeleteAtom(reinterpret_cast<zkit_atom *>(copy->a.first), 0, 0, nullptr), 1);
        EXPECT_TRUE(shape(src) == s);
        EXPECT_EQ(usmiles(src), smiles);
        // Destroying the source leaves the copy whole.
        zkit_ens *second = ZBdupEnsSimple(src, nullptr, nullptr);
        ASSERT_NE(second, nullptr);
        // Destroyed before the second copy is read again. The forced SMILES below then has to work
        // from the copy's own records alone.
        ZBdestroyEns(src, nullptr);
        EXPECT_TRUE(shape(second) == s);
        EXPECT_EQ(usmiles(second), smiles);
        ZBdestroyEns(second, nullptr);
        ZBdestroyEns(copy, nullptr);
    }
}

TEST(DupEns, AtomMaskSelectsAtomsAndTheirBonds) {
    zkit_ens *src = decode("CCO");
    need(src, "A_VALENCE");
    ZBclearScratchFields(&src->a);
    zkit_chemobj *c1 = src->a.first, *c2 = c1->next;
    // The mask passed below is 1, and it is tested as a bit: 1 & 1 and 3 & 1 are both non-zero, so
    // both carbons are chosen. The other atoms were cleared to 0 and stay out.
    c1->scratch.l = 1;
    c2->scratch.l = 3;
    // Builds the molecule list in the source, so that its absence from the copy is a result of the
    // selection and not of an empty source.
    need(src, "M_NATOMS");
    zkit_ens *copy = ZBdupEns(src, nullptr, 0, 0, nullptr, 1, 0, 0, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a.n, 2u);
    // Only the bond between the two carbons has both ends in the copy. Bonds to the oxygen and to
    // hydrogens lose an end and are dropped.
    ASSERT_EQ(copy->b.n, 1u);
    auto *b = reinterpret_cast<zkit_bond *>(copy->b.first);
    EXPECT_EQ(O(b->atoms[0]), copy->a.first);
    EXPECT_EQ(O(b->atoms[1]), copy->a.first->next);
    EXPECT_EQ(reinterpret_cast<zkit_atom *>(copy->a.first)->nabonds, 1u);
    EXPECT_EQ(copy->m.n, 0u);
    EXPECT_FALSE(copy->m.status.setup);
    // The first carbon goes from four bonds to one, so values worked out with all neighbours
    // present no longer hold and must not be carried over.
    EXPECT_FALSE(has(valid_props(copy), "A_VALENCE"));
    EXPECT_FALSE(has(valid_props(copy), "A_FREE_ELECTRONS"));
    // The marker bits are back with the source.
    EXPECT_EQ(src->a.bitsused, 1u);
    for (zkit_chemobj *o = src->a.first; o; o = o->next) EXPECT_EQ(o->bits, 0u);
    ZBdestroyEns(copy, nullptr);
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, FilterSetAndContainerSelect) {
    zkit_ens *src = decode("OCC=O");
    ASSERT_NE(ZBdecodeFilter("oxygen", 1), nullptr);
    zkit_ens *oxygens = ZBdupEns(src, "oxygen", 0, 0, nullptr, 0, 0, 1, nullptr, nullptr);
    ASSERT_NE(oxygens, nullptr);
    EXPECT_EQ(oxygens->a.n, 2u);
    // The two oxygens sit at opposite ends of the chain, so no bond joins two selected atoms.
    EXPECT_EQ(oxygens->b.n, 0u);
    // An unknown filter name makes the whole call fail; it is not treated as a filter that selects
    // nothing.
    EXPECT_EQ(ZBdupEns(src, "no-such-filter-name", 0, 0, nullptr, 0, 0, 1, nullptr, nullptr),
              nullptr);
    ZBdestroyEns(oxygens, nullptr);
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, FilterArgumentsTakeNamesAndTheNumberThatMustPass) {
    // Eight atoms with the hydrogens: "oxygen" passes two, "!oxygen" six.
    zkit_ens *src = decode("OCC=O");
    ASSERT_NE(ZBdecodeFilter("oxygen", 1), nullptr);
    // arg1 limits how many names are used, with 0 for all of them, and arg2 is how many must pass,
    // with 0 leaving it to the text or else to all. For "2 !oxygen oxygen" with 1 and 1, only
    // "!oxygen" is used and one pass is enough, so six of the eight atoms are copied.
    const struct {
        const char *set;
        int arg1, arg2;
        unsigned atoms;
    } cases[] = {
        {"oxygen !oxygen", 0, 0, 0},    // both must pass: none does
        {"oxygen !oxygen", 0, 1, 8},    // one of them: every atom
        {"oxygen !oxygen", 1, 0, 2},    // only the first name
        {"1 oxygen !oxygen", 0, 0, 8},  // the text's own number
        {"1 oxygen !oxygen", 0, 2, 0},  // overridden
        {"2 !oxygen oxygen", 1, 1, 6},  // the first name after the number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.arg1) + " " +
                     std::to_string(c.arg2));
        zkit_ens *copy =
            ZBdupEns(src, c.set, c.arg1, c.arg2, nullptr, 0, 0, 1, nullptr, nullptr);
        // The first case selects no atom and still gives an ensemble, an empty one. Null is kept
        // for failure.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->a.n, c.atoms);
        ZBdestroyEns(copy, nullptr);
    }
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, ModeThreeCopiesRingsAndGroupsWithCopiedMembers) {
    zkit_ens *src = decode("C1CC1C");
    ASSERT_NE(ZBconstructRings(src, nullptr), nullptr);
    need(src, "M_NATOMS");
    zkit_control *groups = ZBconstructGroups(src, nullptr);
    ASSERT_NE(groups, nullptr);
    zkit_chemobj *g = ZBlinkChemobj(groups, 0, 0, 1, nullptr);
    ASSERT_NE(g, nullptr);
    auto *group = reinterpret_cast<zkit_chemobj_container *>(g);
    // The call takes the address of the pointer and so can replace it; the code goes on with group
    // and not with g.
    ASSERT_EQ(ZBaddToGroup(&group, src->a.first, nullptr), 1);
    ASSERT_EQ(ZBaddToGroup(&group, src->b.first, nullptr), 1);  // a bond member
    ASSERT_EQ(ZBaddToGroup(&group, src->r.first, nullptr), 1);  // a ring member
    zkit_ens *copy = ZBdupEns(src, nullptr, 0, 0, nullptr, 0, 0, 3, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    // The source has molecules by now, so the zero shows that mode 3 leaves them behind while it
    // copies rings and groups.
    EXPECT_EQ(copy->m.n, 0u);
    ASSERT_EQ(copy->r.n, 1u);
    EXPECT_TRUE(copy->r.status.setup);
    auto *ring = reinterpret_cast<zkit_chemobj_container *>(copy->r.first);
    ASSERT_EQ(ring->nobjs, 3u);
    // Ring members must be translated to the copy's atoms; a pointer left as it was would name the
    // source's list here.
    for (uint32_t i = 0; i < ring->nobjs; i++) EXPECT_EQ(ring->objs[i]->control, &copy->a);
    ASSERT_EQ(copy->nauxctl, 1);
    zkit_control *cg = copy->auxctl[0];
    ASSERT_EQ(cg->n, 1u);
    auto *cgroup = reinterpret_cast<zkit_chemobj_container *>(cg->first);
    ASSERT_EQ(cgroup->nobjs, 3u);
    // The atom, bond and ring members come over in the order they were added, each as the matching
    // object of the copy.
    EXPECT_EQ(cgroup->objs[0], copy->a.first);
    EXPECT_EQ(cgroup->objs[1], copy->b.first);
    EXPECT_EQ(cgroup->objs[2], copy->r.first);
    // With the source destroyed first, the check below reads a member through the copied group
    // alone.
    ZBdestroyEns(src, nullptr);
    EXPECT_EQ(cgroup->objs[1]->control, &copy->b);
    ZBdestroyEns(copy, nullptr);
}

TEST(DupEns, ModeThreeLeavesAuxiliaryListsOfOtherClasses) {
    zkit_ens *src = decode("C1CC1C");
    ASSERT_NE(ZBconstructRings(src, nullptr), nullptr);
    zkit_control *groups = ZBconstructGroups(src, nullptr);
    ASSERT_NE(groups, nullptr);
    auto *group = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(groups, 0, 0, 1, nullptr));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(ZBaddToGroup(&group, src->a.first, nullptr), 1);
    // The list was filled by hand, so its setup flag is set by hand as well, and likewise for the
    // ring systems below.
    groups->status.setup = 1;
    zkit_control *systems =
        ZBfindChemobjList(ZBfindObjectClassRow(P_RINGSYSTEM), M(src), 1, nullptr);
    ASSERT_NE(systems, nullptr);
    ASSERT_NE(ZBlinkChemobj(systems, 0, 0, 1, nullptr), nullptr);
    systems->status.setup = 1;
    ASSERT_EQ(src->nauxctl, 2);
    // Mode 3 takes only the groups, mode 0 both auxiliary lists, and modes 1 and 2 neither. The
    // expected classes must be written in ascending order, since the ones found are sorted before
    // the comparison.
    const struct {
        int mode;
        std::vector<int> classes;
    } cases[] = {{3, {P_GROUP}}, {0, {P_GROUP, P_RINGSYSTEM}}, {2, {}}, {1, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        zkit_ens *copy = ZBdupEns(src, nullptr, 0, 0, nullptr, 0, 0, c.mode, nullptr, nullptr);
        ASSERT_NE(copy, nullptr);
        std::vector<int> classes;
        for (int i = 0; i < copy->nauxctl; i++)
            if (copy->auxctl[i] && copy->auxctl[i]->n)
                classes.push_back(copy->auxctl[i]->typedata->pobjclass);
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(classes, c.classes);
        // The ring list follows a different rule from the auxiliary lists: mode 2 drops those but
        // keeps the ring, and only mode 1 of the four drops it.
        EXPECT_EQ(copy->r.n, c.mode == 1 ? 0u : 1u);
        ZBdestroyEns(copy, nullptr);
    }
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, ModeOneCopiesAtomsAndBondsOnly) {
    zkit_ens *src = decode("C1CC1");
    ASSERT_NE(ZBconstructRings(src, nullptr), nullptr);
    // Gives the source a molecule list and, with the next line, an ensemble property, so that
    // their absence from the copy means something.
    need(src, "M_NATOMS");
    need(src, "E_NATOMS");
    zkit_ens *copy = ZBdupEns(src, nullptr, 0, 0, nullptr, 0, 0, 1, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a.n, src->a.n);
    EXPECT_EQ(copy->r.n, 0u);
    EXPECT_EQ(copy->m.n, 0u);
    EXPECT_FALSE(has(valid_props(copy), "E_NATOMS"));
    ZBdestroyEns(copy, nullptr);
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, FlagsSelectEnsemblePropertiesAndBits) {
    zkit_ens *src = decode("CC");
    need(src, "E_NATOMS");
    need(src, "M_NATOMS");
    // Set directly on the records. The bond bit is also entered in the list's bitsused mask below,
    // so the test can check that the mask goes with the bits.
    src->b.first->bits = 0x10;
    src->m.first->bits = 0x20;
    src->b.bitsused |= 0x10;
    // 0x2 leaves out ensemble properties and 0x8 carries bond and molecule bits; 0xa is both
    // together. With flags 0 the properties come along and these bits are cleared, unlike the atom
    // bits, which a plain copy keeps.
    struct Case {
        int flags;
        bool ensprops;
        uint32_t bondbits, molbits;
    } cases[] = {{0, true, 0, 0}, {0x2, false, 0, 0}, {0x8, true, 0x10, 0x20}, {0xa, false, 0x10, 0x20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        zkit_ens *copy = ZBdupEns2(nullptr, src, c.flags, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
                                   nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(has(valid_props(copy), "E_NATOMS"), c.ensprops);
        EXPECT_EQ(copy->b.first->bits, c.bondbits);
        ASSERT_NE(copy->m.first, nullptr);
        EXPECT_EQ(copy->m.first->bits, c.molbits);
        EXPECT_EQ((copy->b.bitsused & 0x10) != 0, c.bondbits != 0);
        ZBdestroyEns(copy, nullptr);
    }
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, IntoATargetAndFailures) {
    zkit_ens *src = decode("CCN");
    zkit_ens *target = decode("O=O");
    // The target is returned itself, and its old O=O is replaced, not added to, as the equal
    // SMILES shows.
    EXPECT_EQ(ZBdupEns2(target, src, 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), target);
    EXPECT_EQ(usmiles(target), usmiles(src));
    EXPECT_EQ(ZBdupEnsSimple(nullptr, nullptr, nullptr), nullptr);
    // An ensemble cannot be its own target. The call returns null and the source keeps its ten
    // atoms: two carbons, one nitrogen and seven hydrogens.
    EXPECT_EQ(ZBdupEns2(src, src, 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(src->a.n, 10u);
    // A failed copy into a target leaves it empty and valid.
    EXPECT_EQ(ZBdupEns2(target, src, 0, "no-such-filter-name", 0, 0, nullptr, 0, 0, 0, nullptr,
                        nullptr),
              nullptr);
    // The earlier contents of the target are lost on failure, but the ensemble itself survives and
    // takes the next copy.
    EXPECT_EQ(target->a.n, 0u);
    EXPECT_EQ(target->b.n, 0u);
    EXPECT_EQ(ZBdupEns2(target, src, 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), target);
    EXPECT_EQ(target->a.n, 10u);
    ZBdestroyEns(target, nullptr);
    ZBdestroyEns(src, nullptr);
}

TEST(DupEns, ThreadsCopyingOneSource) {
    zkit_ens *src = decode("CC(C)(C)c1ccccc1CCCCCCO");
    const std::string smiles = usmiles(src);
    // The SMILES and the shape are computed before any thread starts, so the threads do nothing
    // with the source but duplicate it.
    const Shape s = shape(src);
    // Sized in advance so that the vector never moves while threads write to it. Thread t fills
    // elements 2t and 2t+1, for example 6 and 7 for t = 3, so no two threads share one.
    std::vector<zkit_ens *> copies(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2; k++) copies[t * 2 + k] = ZBdupEnsSimple(src, nullptr, nullptr);
        });
    for (std::thread &t : threads) t.join();
    for (zkit_ens *c : copies) {
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(shape(c) == s);
    }
    for (zkit_ens *c : copies) ZBdestroyEns(c, nullptr);
    ZBdestroyEns(src, nullptr);
}

TEST(DupMol, OneMoleculeOrSeveral) {
    zkit_ens *src = decode("CCO.OCC(=O)O");
    need(src, "M_NATOMS");
    // Found through an atom, which avoids relying on the order of the molecule list.
    zkit_chemobj *second = ZBfindMolecule(src->a.last);
    ASSERT_NE(second, nullptr);
    PropAccess num = need(src, "M_MOL_NUMBER");
    PropAccess anum = need(src, "A_MOL_NUMBER");
    const int n2 = ival(second, num);
    int atoms2 = 0;
    // Counts the atoms that carry the second molecule's number, which gives the expected size of
    // the copy without counting hydrogens by hand.
    for (zkit_chemobj *o = src->a.first; o; o = o->next) atoms2 += ival(o, anum) == n2;

    zkit_ens *copy = ZBdupMol(second, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a.n, static_cast<uint32_t>(atoms2));
    EXPECT_EQ(copy->m.n, 1u);
    EXPECT_EQ(usmiles(copy), "OCC(O)=O");
    // Atom values are those of the copied atoms.
    PropAccess el = need(src, "A_ELEMENT"), cel = need(copy, "A_ELEMENT");
    // Finds the first source atom of the second molecule. The copy keeps the atom order, so this
    // is the counterpart of its first atom.
    zkit_chemobj *o = src->a.first;
    while (ival(o, anum) != n2) o = o->next;
    EXPECT_EQ(ival(copy->a.first, cel), ival(o, el));

    zkit_chemobj *one[] = {second};
    zkit_ens *set1 = ZBdupMolSet(1, one, nullptr, nullptr);
    ASSERT_NE(set1, nullptr);
    EXPECT_EQ(usmiles(set1), usmiles(copy));
    // A count of 0 is refused even with a filled array; it gives null and not an empty ensemble.
    EXPECT_EQ(ZBdupMolSet(0, one, nullptr, nullptr), nullptr);
    zkit_chemobj *both[] = {src->m.first, second};
    zkit_ens *set2 = ZBdupMolSet(2, both, nullptr, nullptr);
    ASSERT_NE(set2, nullptr);
    EXPECT_EQ(set2->a.n, src->a.n);
    EXPECT_EQ(set2->m.n, 2u);
    EXPECT_EQ(usmiles(set2), usmiles(src));
    zkit_ens *other = decode("N");
    // The second entry is an atom of a different ensemble, and one such entry makes the whole set
    // fail.
    zkit_chemobj *mixed[] = {second, other->a.first};
    EXPECT_EQ(ZBdupMolSet(2, mixed, nullptr, nullptr), nullptr);
    // Given the ensemble itself instead of a molecule, the function copies all of it.
    zkit_ens *whole = ZBdupMol(O(src), nullptr, nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->a.n, src->a.n);
    for (zkit_ens *e : {copy, set1, set2, other, whole, src}) ZBdestroyEns(e, nullptr);
}

TEST(DupReaction, EnsemblesCopiedWithRolesAndWithoutPool) {
    // The source reaction is created in this context while the copy is made without one, so the
    // copied ensembles must report a null context.
    ContextP pool = ZBcreateContext(1 << 20, 0);
    zkit_reaction *rx = ZBcreateReaction(4, 1, pool, nullptr);
    ASSERT_NE(rx, nullptr);
    const char *parts[] = {"CCO", "CC(=O)O", "CCOC(C)=O"};
    int role = 1;
    for (const char *p : parts) {
        zkit_ens *e = decode(p);
        ASSERT_NE(ZBlinkEnsToReaction(e, &rx->x, nullptr, nullptr), nullptr);
        // The ensembles get the distinct values 1, 2 and 3, so a copy that mixed them up would be
        // noticed.
        e->reaction = static_cast<int16_t>(role++);
    }
    zkit_reaction *copy = ZBdupReaction(rx, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->nens, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        zkit_ens *e = copy->e[i];
        EXPECT_NE(e, rx->e[i]);
        EXPECT_EQ(e->context, nullptr);
        EXPECT_EQ(e->x, &copy->x);
        EXPECT_EQ(e->reaction, rx->e[i]->reaction);
        EXPECT_EQ(usmiles(e), usmiles(rx->e[i]));
    }
    // Into a target, the first copy going into a given ensemble.
    zkit_reaction *target = ZBcreateReaction(4, 0, nullptr, nullptr);
    zkit_ens *first = decode("N");
    zkit_ens *stale = decode("O");
    ZBlinkEnsToReaction(first, &target->x, nullptr, nullptr);
    ZBlinkEnsToReaction(stale, &target->x, nullptr, nullptr);
    EXPECT_EQ(ZBdupReaction2(target, first, rx, nullptr, nullptr), target);
    ASSERT_EQ(target->nens, 3u);
    EXPECT_EQ(target->e[0], first);
    EXPECT_EQ(usmiles(first), usmiles(rx->e[0]));
    EXPECT_EQ(ZBdupReaction(nullptr, nullptr, nullptr), nullptr);
    ZBdestroyReaction(target, nullptr);
    ZBdestroyReaction(copy, nullptr);
    ZBdestroyReaction(rx, nullptr);
    // Freed last, because rx was created in it and must be destroyed while that memory still
    // exists.
    ZBfreeContext(pool);
}

TEST(DupDataset, SettingsAndMembersCopied) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    ds->lowwatermark = 3;
    ds->highwatermark = 9;
    ds->swapthreshold = 77;
    ds->pageoffset = 5;
    ds->pagesize = 11;
    // Set to a non-zero number so that the 0 expected in the copy shows a fresh start: the eject
    // count and the counter belong to the run of one dataset, while the other settings are copied.
    ds->ejectcount = 4;
    for (const char *p : {"CCO", "c1ccccc1"}) {
        zkit_ens *e = decode(p);
        ASSERT_EQ(ZBappendChemobjList(&ds->d, O(e), 0, nullptr), 1);
    }
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    ZBlinkEnsToReaction(decode("CC"), &rx->x, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, O(rx), 0, nullptr), 1);
    EXPECT_NE(ds->counter, 0);

    zkit_dataset *copy = ZBdupDatasetEx(nullptr, ds, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lowwatermark, 3);
    EXPECT_EQ(copy->highwatermark, 9);
    EXPECT_EQ(copy->swapthreshold, 77);
    EXPECT_EQ(copy->pageoffset, 5u);
    EXPECT_EQ(copy->pagesize, 11u);
    EXPECT_EQ(copy->ejectcount, 0);
    EXPECT_EQ(copy->counter, 0);
    ASSERT_EQ(copy->d.n, 3u);
    zkit_chemobj *m = copy->d.first;
    EXPECT_EQ(usmiles(reinterpret_cast<zkit_ens *>(m)), usmiles(reinterpret_cast<zkit_ens *>(ds->d.first)));
    // The copied member must point back to the list of the new dataset, not to that of the source.
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(m)->d, &copy->d);
    EXPECT_EQ(m->next->next->control->typedata->pobjclass, P_REACTION);
    EXPECT_NE(m->next->next, ds->d.first->next->next);
    // The class's duplicator is the dataset copy.
    zkit_dataset *viaclass = reinterpret_cast<zkit_dataset *>(
        ds->control->typedata->mduplicator(M(ds), nullptr, nullptr));
    ASSERT_NE(viaclass, nullptr);
    EXPECT_EQ(viaclass->d.n, 3u);
    ZBdestroyDataset(viaclass, nullptr);
    ZBdestroyDataset(copy, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

TEST(DupDataset, IntoATargetAppendsTheCopies) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    zkit_ens *e = decode("CCO");
    ZBappendChemobjList(&ds->d, O(e), 0, nullptr);
    // An empty dataset as a member, so the copy has to handle nested datasets too.
    zkit_dataset *inner = ZBcreateDataset(nullptr, nullptr);
    ZBappendChemobjList(&ds->d, O(inner), 0, nullptr);
    zkit_dataset *target = ZBcreateDataset(nullptr, nullptr);
    ZBappendChemobjList(&target->d, O(decode("N")), 0, nullptr);
    zkit_dataset *copy = ZBdupDatasetEx(target, ds, nullptr, nullptr);
    ASSERT_EQ(copy, target);
    // One ensemble already there plus two copied members. A dataset target keeps what it had,
    // whereas an ensemble target is replaced.
    EXPECT_EQ(target->d.n, 3u);
    ZBdestroyDataset(target, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

// A dataset fed from a file: the copy takes a duplicate of the file only when
// the file can be repositioned; a copy that cannot be made leaves a given
// target empty and usable.
TEST(DupDataset, TheFileGoesWithTheCopyOnlyWhenItCanBeRepositioned) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ds->d, O(decode("CCO")), 0, nullptr), 1);
    zkit_fileinfo *fi = ZBnewFileInfo(1, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->mfp, nullptr);
    // The dataset only borrows the file here. It is detached again before the end, so that the
    // file is destroyed once, by its own call.
    ds->f = fi->mfp;
    fi->flags &= ~FI_SEEKABLE;
    // Without the seekable flag the copy still succeeds, with its member but with no file.
    zkit_dataset *plain = ZBdupDataset(ds, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->f, nullptr);
    EXPECT_EQ(plain->d.n, 1u);
    ZBdestroyDataset(plain, nullptr);

    // The file copy is not available yet: the copy fails as a whole.
    fi->flags |= FI_SEEKABLE;
    // The count of ensembles in the process, used to show that a failed copy leaves none behind.
    const int nens = globcontrol.nens;
    EXPECT_EQ(ZBdupDataset(ds, nullptr, nullptr), nullptr);
    EXPECT_EQ(globcontrol.nens, nens);  // the member copied first went too
    zkit_dataset *target = ZBcreateDataset(nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&target->d, O(decode("N")), 0, nullptr), 1);
    EXPECT_EQ(ZBdupDatasetEx(target, ds, nullptr, nullptr), nullptr);
    // A failed copy also removes the nitrogen member that the target held before the call,
    // although a successful one would have kept it.
    EXPECT_EQ(target->d.n, 0u);
    ASSERT_EQ(ZBappendChemobjList(&target->d, O(decode("O")), 0, nullptr), 1);
    EXPECT_EQ(target->d.n, 1u);
    ZBdestroyDataset(target, nullptr);
    ds->f = nullptr;
    ZBdestroyMolfile(fi->mfp, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

// A value holding an object copies as a new object of its own, which only
// the release of the value destroys; setting such a value as a copy gives
// the cell its own object.
TEST(DupValues, ObjectValuesCopyAsObjectsOfTheirOwn) {
    // Taken before anything is created and compared at the very end, so a copy that was not
    // released would show up in the count.
    const int nens = globcontrol.nens;
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_TRUE(ens && rx && ds);
    struct Case {
        const char *name;
        PropValueType type;
        void *object;
    } cases[] = {{"structure", P_STRUCTURE, ens},
                 {"reaction", P_REACTIONDATA, rx},
                 {"dataset", P_DATASETDATA, ds}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PropValue v = pv_null;
        // The pointer goes in through ep for all three types, which relies on the object pointers
        // of a value sharing the same storage. v only borrows the object, so v itself is never
        // released.
        v.ep = static_cast<zkit_ens *>(c.object);
        PropValue copy = ZBdupPropValue(&v, c.type, nullptr, nullptr, nullptr);
        ASSERT_NE(copy.ep, nullptr);
        EXPECT_NE(copy.ep, v.ep);
        auto *major = reinterpret_cast<zkit_majorobj *>(copy.ep);
        EXPECT_EQ(major->control->typedata->pobjclass,
                  reinterpret_cast<zkit_majorobj *>(c.object)->control->typedata->pobjclass);
        EXPECT_NE(major->status & MAJOROBJ_UNDELETABLE, 0u);
        // Releasing the value destroys the copied object and sets the pointer to null, so the cell
        // cannot be used by mistake afterwards.
        ZBfreePropValue(&copy, c.type, nullptr, nullptr);
        EXPECT_EQ(copy.ep, nullptr);
        // Each case gets its own property name, such as E_COPYSET_reaction, since each needs a
        // definition with a different value type.
        PropDefinitionP d = zbtest_def((std::string("E_COPYSET_") + c.name).c_str(), P_ENS, c.type);
        PropValue cell = pv_null;
        EXPECT_EQ(ZBreplacePropValue(&cell, &v, d, -1, 1, 0, nullptr, nullptr), 1);
        EXPECT_NE(cell.ep, nullptr);
        EXPECT_NE(cell.ep, v.ep);
        ZBfreePropValue(&cell, c.type, nullptr, nullptr);
    }
    ZBdestroyDataset(ds, nullptr);
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(ens, nullptr);
    EXPECT_EQ(globcontrol.nens, nens);
}

// An element of a dataset value is a copy of the member in the caller's
// context: releasing it leaves the dataset whole.
TEST(DupValues, DatasetElementsAreCopiesOfTheMembers) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    zkit_ens *first = decode("CCO"), *second = decode("c1ccccc1");
    // Recorded before any indexing, to compare with the member again after its copies have been
    // released.
    const std::string benzene = usmiles(second);
    ZBappendChemobjList(&ds->d, O(first), 0, nullptr);
    ZBappendChemobjList(&ds->d, O(second), 0, nullptr);
    zkit_reaction *rx = ZBcreateReaction(2, 0, nullptr, nullptr);
    ZBlinkEnsToReaction(decode("CC"), &rx->x, nullptr, nullptr);
    ZBappendChemobjList(&ds->d, O(rx), 0, nullptr);
    PropValue v = pv_null;
    v.dp = ds;
    ContextP pool = ZBcreateContext(1 << 16, 0);
    PropValue out = pv_null;
    PropValueType t = P_NULL;
    // Indexes count from 0, so 1 is the benzene ensemble. The call also reports the type of the
    // element, which the release below needs in order to free the right kind of object.
    ASSERT_EQ(ZBdatasetIndex(&v, nullptr, 1, nullptr, pool, nullptr, &out, &t), 1);
    EXPECT_EQ(t, P_STRUCTURE);
    ASSERT_NE(out.ep, nullptr);
    EXPECT_NE(out.ep, second);
    EXPECT_EQ(out.ep->context, pool);
    EXPECT_EQ(usmiles(out.ep), usmiles(second));
    ZBfreePropValue(&out, t, nullptr, nullptr);
    // Cleared before reuse so that nothing of the released element is left in the value.
    out = pv_null;
    ASSERT_EQ(ZBdatasetIndex(&v, nullptr, 2, nullptr, nullptr, nullptr, &out, &t), 1);
    EXPECT_EQ(t, P_REACTIONDATA);
    ASSERT_NE(out.xp, nullptr);
    EXPECT_NE(out.xp, rx);
    // The reaction is copied together with its one ensemble.
    EXPECT_EQ(out.xp->nens, 1u);
    ZBfreePropValue(&out, t, nullptr, nullptr);
    out = pv_null;
    // With three members only 0 to 2 are valid. An index past the end or below zero returns 0; it
    // does not count from the back.
    EXPECT_EQ(ZBdatasetIndex(&v, nullptr, 3, nullptr, nullptr, nullptr, &out, &t), 0);
    EXPECT_EQ(ZBdatasetIndex(&v, nullptr, -1, nullptr, nullptr, nullptr, &out, &t), 0);
    EXPECT_EQ(ds->d.n, 3u);
    EXPECT_EQ(usmiles(second), benzene);
    ZBdestroyDataset(ds, nullptr);
    // The element created in this context was released earlier, so nothing in use is left in it.
    ZBfreeContext(pool);
}

}  // namespace
