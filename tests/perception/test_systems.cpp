// Pi, sigma and ring systems and groups: the lists that perception builds
// (members and classes by structure), their label and molecule-number
// properties over two molecules, and the group operations.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zb_molbuild.h"

using namespace zbmol;

namespace {

// Property codes that the tests turn into a PropArg with ZBPROP, in most places through the int
// overload of value().
enum : int { P_NATOMS = 10, Y_LABEL = 205, Y_MOL_NUMBER = 211, S_LABEL = 214, P_LABEL = 215,
             G_LABEL = 216, S_MOL_NUMBER = 217, P_MOL_NUMBER = 218, G_MOL_NUMBER = 219 };

// The cast checks nothing, so pass only objects from the pi, sigma, ring, ring system or group
// lists, whose members are then read through nobjs and objs. An atom or bond passed here would
// have unrelated memory read as its member list.
zkit_chemobj_container *container(zkit_chemobj *o) {
    return reinterpret_cast<zkit_chemobj_container *>(o);
}

// An ensemble decoded from a SMILES text.
struct Smiles {
    // Null when the text could not be decoded; the destructor allows for that, but major() and
    // value() need a real ensemble.
    zkit_ens *ens;
    explicit Smiles(const char *text) {
        start();
        ens = ZBdecodeSmilesString(nullptr, text, 0, nullptr, nullptr, nullptr);
    }
    // Pointers taken from objects() or from a constructed list must not be used after this.
    ~Smiles() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }
    // Takes a snapshot in list order, and a null list gives an empty vector. The snapshot does not
    // follow later changes: a group that ZBaddToGroup replaces while growing leaves an old pointer
    // in it.
    std::vector<zkit_chemobj *> objects(zkit_control *list) const {
        std::vector<zkit_chemobj *> v;
        for (zkit_chemobj *o = list ? list->first : nullptr; o; o = o->next) v.push_back(o);
        return v;
    }
    // An integer property of an object through the property engine.
    long value(PropArg prop, const zkit_chemobj *o) const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // The slot must lie inside this object's own value array before it is read. The odd result
        // -9999 makes the calling comparison fail instead of reading past pval.
        if (!ZBneed(prop, major(), 0, nullptr, &pac) || pac.slot < 0 || pac.slot >= o->pvslot_alloc)
            return -9999;
        // Reads the integer member of the value, so only integer properties may be asked for.
        return o->pval[pac.slot].l;
    }
    long value(int code, const zkit_chemobj *o) const { return value(ZBPROP(code), o); }
    long element(const zkit_chemobj *a) const { return value(A_ELEMENT, a); }
    // The elements of a container's members, in member order.
    std::string elements(const zkit_chemobj_container *c) const {
        // Each number is followed by a space, the last one too: carbon, carbon, oxygen gives "6 6
        // 8 ". The splitting loop in PiSystemsByStructure finds the end of every number by that
        // space.
        std::string s;
        for (uint32_t i = 0; i < c->nobjs; i++) s += std::to_string(element(c->objs[i])) + " ";
        return s;
    }
    int normal_bonds() const {
        int n = 0;
        for (zkit_chemobj *o : objects(&ens->b))
            if (value(B_TYPE, o) == NORMAL) n++;
        return n;
    }
};

// A new empty group of the list, with room for ten members.
zkit_chemobj_container *new_group(zkit_control *groups) {
    // The room asked for shows up in nobjs_alloc, while nobjs counts the members in use and is set
    // to zero here so that filling starts at the first slot.
    auto *g = container(ZBlinkChemobj(groups, 10, 0, 1, nullptr));
    if (g) g->nobjs = 0;
    return g;
}

// This property is named by text instead of by code, so it goes to the PropArg overload of
// value().
const PropArg kClass = reinterpret_cast<PropArg>("P_CLASS");

}  // namespace

// Ethyne gives two systems over the same two carbons, told apart only by class 1 and 2. Allene
// gives two systems of class 1 with four entries for three carbons, so a carbon can belong to more
// than one system. In furan the ring oxygen joins although it has only single bonds.
TEST(Systems, PiSystemsByStructure) {
    struct Case {
        const char *what, *smiles;
        // Atomic numbers in rising order with a space after each, the form into which the loop
        // below brings the result.
        std::vector<std::string> members;  // elements of each system
        std::vector<long> classes;
    } cases[] = {
        {"ethene", "C=C", {"6 6 "}, {1}},
        {"ethyne", "C#C", {"6 6 ", "6 6 "}, {1, 2}},
        {"1,3-butadiene", "C=CC=C", {"6 6 6 6 "}, {1}},
        {"allene", "C=C=C", {"6 6 ", "6 6 "}, {1, 1}},
        {"furan, Kekule form", "C1=CC=CO1", {"6 6 6 6 8 "}, {1}},
        {"acrolein: the oxygen conjugates", "C=CC=O", {"6 6 6 8 "}, {1}},
        {"ethane has none", "CC", {}, {}},
        {"ammonium stays out of the vinyl system", "C=C[NH3+]", {"6 6 "}, {1}},
        {"allyl cation", "C=C[CH2+]", {"6 6 6 "}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Smiles m(c.smiles);
        ASSERT_NE(m.ens, nullptr);
        zkit_control *list = ZBconstructPis(m.ens, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ZBconstructPis(m.ens, nullptr), list);  // set up: returned unchanged
        std::vector<std::string> got;
        std::vector<long> classes;
        for (zkit_chemobj *p : m.objects(list)) {
            std::string e = m.elements(container(p));
            // The walk's order is not what is tested: sort the elements.
            std::vector<std::string> parts;
            size_t pos = 0, q;
            while ((q = e.find(' ', pos)) != std::string::npos) parts.push_back(e.substr(pos, q - pos)), pos = q + 1;
            // Compares as numbers, because as text "17" would come before "6".
            std::sort(parts.begin(), parts.end(), [](auto &a, auto &b) { return std::stoi(a) < std::stoi(b); });
            std::string s;
            for (auto &x : parts) s += x + " ";
            got.push_back(s);
            classes.push_back(m.value(kClass, p));
            EXPECT_EQ(m.value(P_NATOMS, p), static_cast<long>(container(p)->nobjs));
        }
        // Only the members within a system were sorted; the systems themselves must come in list
        // order. Ethane expects a list that exists but is empty.
        EXPECT_EQ(got, c.members);
        EXPECT_EQ(classes, c.classes);
    }
}

// The sodium and chloride ions have no bonds and so add no sigma system, and the C=O double bond
// counts once like a single bond.
TEST(Systems, SigmaSystemPerNormalBond) {
    Smiles m("CC(=O)N.[Na+].[Cl-]");
    ASSERT_NE(m.ens, nullptr);
    zkit_control *list = ZBconstructSigmas(m.ens, nullptr);
    ASSERT_NE(list, nullptr);
    auto sigmas = m.objects(list);
    EXPECT_EQ(static_cast<int>(sigmas.size()), m.normal_bonds());
    auto bonds = m.objects(&m.ens->b);
    // The loop pairs the two lists by index, which needs equal lengths. That holds because every
    // bond of this ensemble is of type NORMAL.
    ASSERT_EQ(sigmas.size(), bonds.size());
    for (size_t i = 0; i < sigmas.size(); i++) {
        auto *b = reinterpret_cast<zkit_bond *>(bonds[i]);
        ASSERT_EQ(container(sigmas[i])->nobjs, 2u);
        EXPECT_EQ(container(sigmas[i])->objs[0], reinterpret_cast<zkit_chemobj *>(b->atoms[0]));
        EXPECT_EQ(container(sigmas[i])->objs[1], reinterpret_cast<zkit_chemobj *>(b->atoms[1]));
    }
}

// Fused rings merge and shared atoms count once: naphthalene has 6 + 6 - 2 = 10. Rings that share
// one atom stay apart, so the ten atoms of the spiro compound give 5 + 6 = 11 entries with the
// spiro atom in both. A bond between two rings, as in biphenyl, does not join them.
TEST(Systems, RingSystemsByStructure) {
    struct Case {
        const char *what, *smiles;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"naphthalene", "C1=CC=C2C=CC=CC2=C1", {10}},
        {"spiro[4.5]decane", "C1CCC2(C1)CCCCC2", {5, 6}},
        {"biphenyl", "C1=CC=C(C=C1)C1=CC=CC=C1", {6, 6}},
        {"chain", "CCCC", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Smiles m(c.smiles);
        zkit_control *list = ZBconstructRingsystems(m.ens, nullptr);
        ASSERT_NE(list, nullptr);
        std::vector<uint32_t> sizes;
        for (zkit_chemobj *y : m.objects(list)) {
            auto *ys = container(y);
            sizes.push_back(ys->nobjs);
            // Each atom once.
            std::vector<zkit_chemobj *> v(ys->objs, ys->objs + ys->nobjs);
            // Sorting the pointers puts equal ones side by side, where adjacent_find can see them.
            std::sort(v.begin(), v.end());
            EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
        }
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.sizes);
    }
}

// For a single ring the system holds the ring's atoms in reverse: ring member 0 is in slot 2,
// member 1 in slot 1 and member 2 in slot 0.
TEST(Systems, RingSystemFillsFromTheLastSlot) {
    Smiles m("C1CC1");
    zkit_control *list = ZBconstructRingsystems(m.ens, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(m.ens->r.first, nullptr);
    auto *ring = container(m.ens->r.first);
    auto *sys = container(list->first);
    ASSERT_EQ(sys->nobjs, 3u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(sys->objs[2 - i], ring->objs[i]);
}

// Each molecule has one double bond system and one three-membered ring, so the pi and ring system
// lists both expect the molecule numbers 1 and 2.
TEST(Systems, LabelsAndMoleculeNumbersFollowTheMolecules) {
    Smiles m("C1=CC1C.C1CC1C=C");
    ASSERT_NE(m.ens, nullptr);
    zkit_control *groups = ZBconstructGroups(m.ens, nullptr);
    ASSERT_NE(groups, nullptr);
    // One group per molecule, of its atoms; one group of both molecules'
    // first atoms; one group holding the first group.
    auto atoms = m.objects(&m.ens->a);
    std::vector<zkit_chemobj_container *> g;
    // The addresses of the vector's elements are passed on below, because adding a member may
    // replace the container and update the pointer. The second molecule, C5H8, has 13 atoms with
    // its hydrogens, more than the ten a new group has room for.
    for (int i = 0; i < 4; i++) g.push_back(new_group(groups));
    for (zkit_chemobj *a : atoms) ZBaddToGroup(&g[m.value(A_MOL_NUMBER, a) == 1 ? 0 : 1], a, nullptr);
    ZBaddToGroup(&g[2], atoms.front(), nullptr);
    // The first and last atoms of the ensemble lie in different molecules, so this group has no
    // single molecule and expects the number 0.
    ZBaddToGroup(&g[2], atoms.back(), nullptr);
    // Done after g[1] is filled, since growing could replace the container that is stored here.
    // The group has no atoms of its own and gets number 2 through its member g[1].
    ZBaddToGroup(&g[3], g[1], nullptr);

    struct Case {
        const char *what;
        zkit_control *list;
        int label, molnumber;
        std::vector<long> mols;
    } cases[] = {
        {"pi systems", ZBconstructPis(m.ens, nullptr), P_LABEL, P_MOL_NUMBER, {1, 2}},
        {"ring systems", ZBconstructRingsystems(m.ens, nullptr), Y_LABEL, Y_MOL_NUMBER, {1, 2}},
        {"groups", groups, G_LABEL, G_MOL_NUMBER, {1, 2, 0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.list, nullptr);
        std::vector<long> labels, mols, expect_labels;
        for (zkit_chemobj *o : m.objects(c.list)) {
            labels.push_back(m.value(c.label, o));
            mols.push_back(m.value(c.molnumber, o));
            // Labels count from 1 in list order, so three objects expect 1, 2, 3.
            expect_labels.push_back(static_cast<long>(expect_labels.size()) + 1);
        }
        EXPECT_EQ(labels, expect_labels);
        EXPECT_EQ(mols, c.mols);
    }
    // Sigma systems: every one lies in one molecule.
    zkit_control *sigmas = ZBconstructSigmas(m.ens, nullptr);
    ASSERT_NE(sigmas, nullptr);
    long n = 0;
    for (zkit_chemobj *s : m.objects(sigmas)) {
        EXPECT_EQ(m.value(S_LABEL, s), ++n);
        EXPECT_EQ(m.value(S_MOL_NUMBER, s), m.value(A_MOL_NUMBER, container(s)->objs[0]));
    }
    EXPECT_EQ(n, m.normal_bonds());
    // Without access to the molecule numbers the answer is 0.
    EXPECT_EQ(ZBgroupInMol(g[2], nullptr, 1), 0);
    PropAccess mn;
    ZBinitPac(&mn, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(A_MOL_NUMBER), m.major(), 0, nullptr, &mn));
    EXPECT_EQ(ZBgroupInMol(g[0], &mn, 1), 1);
    EXPECT_EQ(ZBgroupInMol(g[0], &mn, 2), 0);
    // One atom in the molecule is enough: the first member of g[2] is in molecule 1, the second in
    // molecule 2.
    EXPECT_EQ(ZBgroupInMol(g[2], &mn, 2), 1);
    EXPECT_EQ(ZBgroupInMol(g[3], &mn, 2), 0);  // a member group is no atom
}

// Asks the pi system function for a sigma system property. The access is filled in by hand, with
// the pi list as its control, to call the function directly instead of through ZBneed.
TEST(Systems, UnhandledPropertyIsAnInternalError) {
    Smiles m("C=C");
    zkit_control *list = ZBconstructPis(m.ens, nullptr);
    ASSERT_NE(list, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    pac.ctl = list;
    pac.ps = ZBgetPropDefinition(ZBPROP(S_LABEL), 0);
    EXPECT_EQ(ZBgetPiProperties(&pac), 0);
    EXPECT_EQ(ZBgetLastError(0, nullptr, 0), 30);
}

TEST(Groups, GrowingMovingAndRemoving) {
    Smiles m("CCCCCCCCCCC");
    zkit_control *groups = ZBconstructGroups(m.ens, nullptr);
    ASSERT_NE(groups, nullptr);
    auto *g = new_group(groups);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nobjs_alloc, 10u);
    auto atoms = m.objects(&m.ens->a);
    // Fills the group exactly to its allocation, so the next add has to enlarge it.
    for (int i = 0; i < 10; i++) ASSERT_EQ(ZBaddToGroup(&g, atoms[static_cast<size_t>(i)], nullptr), 1);
    // Kept only to compare addresses; after the next add it may point to released memory.
    zkit_chemobj_container *before = g;
    ASSERT_EQ(ZBaddToGroup(&g, atoms[10], nullptr), 1);
    EXPECT_NE(g, before);
    EXPECT_EQ(g->nobjs_alloc, 14u);
    EXPECT_EQ(g->nobjs, 11u);
    EXPECT_EQ(groups->first, reinterpret_cast<zkit_chemobj *>(g));  // the list follows
    EXPECT_EQ(ZBaddToGroup(&g, atoms[10], nullptr), 1);              // a member already
    EXPECT_EQ(g->nobjs, 11u);
    // An object present twice goes twice, the rest keep their order.
    g->objs[g->nobjs++] = atoms[3];
    // The count goes from 12 to 10, and atoms[4] moves from index 4 to index 3.
    EXPECT_EQ(ZBdeleteFromGroup(g, atoms[3]), 2);
    EXPECT_EQ(g->nobjs, 10u);
    EXPECT_EQ(g->objs[3], atoms[4]);
    EXPECT_EQ(ZBfindObjectInContainer(g, atoms[3]), -1);
    EXPECT_EQ(ZBdeleteFromAllGroups(m.ens, atoms[4]), 1);
}

// The members are written straight into the slots because ZBaddToGroup does not add an object that
// is already a member. Both groups hold two entries, so comparing counts alone would wrongly find
// pair inside twice, which lacks atoms[1].
TEST(Groups, IncludesCountsDistinctMembers) {
    Smiles m("CCC");
    zkit_control *groups = ZBconstructGroups(m.ens, nullptr);
    auto atoms = m.objects(&m.ens->a);
    auto *twice = new_group(groups);
    auto *pair = new_group(groups);
    twice->objs[0] = twice->objs[1] = atoms[0];
    twice->nobjs = 2;
    pair->objs[0] = atoms[0];
    pair->objs[1] = atoms[1];
    pair->nobjs = 2;
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(twice, pair), 0);
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(pair, twice), 1);
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(pair, pair), 1);
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(nullptr, pair), 0);
}

TEST(Groups, ResolvedAtomGroupIsFreeStanding) {
    Smiles m("CCC");
    zkit_control *groups = ZBconstructGroups(m.ens, nullptr);
    // The two carbon-carbon bonds (the hydrogens are atoms of their own).
    std::vector<zkit_chemobj *> bonds, atoms;
    for (zkit_chemobj *b : m.objects(&m.ens->b)) {
        auto *bd = reinterpret_cast<zkit_bond *>(b);
        if (m.element(reinterpret_cast<zkit_chemobj *>(bd->atoms[0])) == 6 &&
            m.element(reinterpret_cast<zkit_chemobj *>(bd->atoms[1])) == 6)
            bonds.push_back(b);
    }
    ASSERT_EQ(bonds.size(), 2u);
    // Collects the bond ends in order of first appearance: two bonds have four ends, and the
    // shared middle carbon leaves three atoms. The resolved group must have this same order.
    for (zkit_chemobj *b : bonds)
        for (zkit_atom *a : {reinterpret_cast<zkit_bond *>(b)->atoms[0], reinterpret_cast<zkit_bond *>(b)->atoms[1]})
            if (std::find(atoms.begin(), atoms.end(), reinterpret_cast<zkit_chemobj *>(a)) == atoms.end())
                atoms.push_back(reinterpret_cast<zkit_chemobj *>(a));
    auto *g = new_group(groups);
    ZBaddToGroup(&g, bonds[0], nullptr);
    ZBaddToGroup(&g, bonds[1], nullptr);
    int index = -1;
    EXPECT_EQ(ZBgroupContainsBonds(g, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ZBgroupContainsAtoms(g, &index), 0);
    // When nothing is found the index ends at 2, the number of members, so it is no valid
    // position.
    EXPECT_EQ(index, 2);

    zkit_chemobj_container *r = ZBcreateResolvedAtomGroup(g, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nobjs, 3u);
    EXPECT_GE(r->nobjs_alloc, 6u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(r->objs[i], atoms[i]);
    // No control means that the group is in no list; the caller owns it and must release it with
    // ZBfreeChemobj.
    EXPECT_EQ(r->control, nullptr);
    EXPECT_EQ(m.objects(groups).size(), 1u);
    // Releasing it touches no list; the ensemble goes afterwards untouched.
    ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(r), m.ens->context);
    EXPECT_EQ(m.objects(groups).size(), 1u);
    // A group of atoms resolves to those atoms.
    zkit_chemobj_container *again = ZBcreateResolvedAtomGroup(g, nullptr);
    zkit_chemobj_container *atomsonly = ZBcreateResolvedAtomGroup(again, nullptr);
    ASSERT_NE(atomsonly, nullptr);
    EXPECT_EQ(atomsonly->nobjs, 3u);
    ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(again), m.ens->context);
    ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(atomsonly), nullptr);  // made on the heap
}

TEST(Systems, LongPolyeneOnASmallStack) {
    // One conjugated system of 20,000 carbons, built in a thread with a
    // small stack: the walk needs no recursion as deep as the chain.
    struct Work {
        // Filled in by the thread and read only after the join. The zeros stay if no list is
        // built, so the checks at the end fail in that case too.
        uint32_t natoms = 0;
        size_t systems = 0;
    } w;
    // The lambda captures nothing, as it must to become a plain function pointer for
    // pthread_create; the results travel through arg.
    auto body = [](void *arg) -> void * {
        auto *w = static_cast<Work *>(arg);
        ZBregisterLibraryThread();
        {
            // The inner block ends the molecule's life before the thread is unregistered from the
            // library.
            Mol m;
            for (int i = 0; i < 20000; i++) m.atom(6);
            // Even bonds are double and odd ones single. The last index, 19998, is even, so the
            // chain ends in a double bond and every carbon takes part in one.
            for (int i = 0; i + 1 < 20000; i++)
                ZBaddBond(&m.atoms[static_cast<size_t>(i)], &m.atoms[static_cast<size_t>(i + 1)], NORMAL,
                          i % 2 ? 1 : 2, 0, nullptr, nullptr, nullptr);
            if (zkit_control *list = ZBconstructPis(m.ens, nullptr)) {
                for (zkit_chemobj *o = list->first; o; o = o->next) w->systems++;
                if (list->first) w->natoms = container(list->first)->nobjs;
            }
        }
        ZBunregisterLibraryThread();
        return nullptr;
    };
    start();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB for 20,000 atoms is about 13 bytes each, too little for a stack frame per atom.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, body, &w), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(w.systems, 1u);
    EXPECT_EQ(w.natoms, 20000u);
}
