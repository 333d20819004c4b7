// Deleting bonds, atoms, hydrogens, containers and molecules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/objects/zb_link_helpers.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// The property engine needs its database: start the library once.
const bool started = [] {
    // As the initializer of a namespace-scope constant, this call runs before main starts the
    // tests; the constant itself carries no information.
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

// Owns one ensemble for the length of a test, so that it is destroyed even when a failed ASSERT
// returns early. It must not be copied, because both copies would destroy the same ensemble.
struct Ens {
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ~Ens() { ZBdestroyEns(e, nullptr); }
    operator zkit_ens *() const { return e; }
    zkit_ens *operator->() const { return e; }
};

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// Looks at direct members only: a container holding a group that holds the member does not count
// by itself. Members are compared by address and not read, so the address of a deleted atom can be
// asked for.
bool holds(zkit_control *list, const void *member) {
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++)
            if (c->objs[i] == member) return true;
    }
    return false;
}

// Links a container with one cell for each member and writes the cells directly. That lets a test
// plant repeated, null or mixed members, including other containers. It gives NULL if the
// container cannot be linked.
zkit_chemobj_container *container(zkit_control *list, std::vector<void *> members) {
    auto *c = reinterpret_cast<zkit_chemobj_container *>(
        ZBlinkChemobj(list, static_cast<int>(members.size()), 0, 0, nullptr));
    for (size_t i = 0; c && i < members.size(); i++) c->objs[i] = obj(members[i]);
    return c;
}

TEST(DeleteBonds, DoubleBondGivesBackTwoElectronsToEachAtom) {
    Ens ens;
    auto at = add_atoms(ens, {6, 8});
    ASSERT_EQ(ZBattachProp(A_FREE_ELECTRONS, ens, 0x3, nullptr, nullptr), 1);
    zkit_bond *b = bond(at[0], at[1], 2);
    ASSERT_NE(b, nullptr);
    // The counts are set by hand after the bond is made, so the values below come from the
    // deletion alone: each atom gains the bond order, 0 + 2 = 2 on the carbon and 4 + 2 = 6 on the
    // oxygen.
    setival(ens, at[0], A_FREE_ELECTRONS, 0);
    setival(ens, at[1], A_FREE_ELECTRONS, 4);
    EXPECT_EQ(ZBdeleteBond(b, 2, 0, nullptr), 1);
    EXPECT_EQ(ival(ens, at[0], A_FREE_ELECTRONS), 2);
    EXPECT_EQ(ival(ens, at[1], A_FREE_ELECTRONS), 6);
    EXPECT_EQ(at[0]->nabonds, 0u);
    EXPECT_EQ(at[1]->nabonds, 0u);
    EXPECT_EQ(ens->b.n, 0u);
    // Deleting no bond counts as success.
    EXPECT_EQ(ZBdeleteBond(nullptr, 0, 0, nullptr), 1);
}

// The hydrogen bond and the angle bond share no atom with the deleted bond, so their loss shows
// that the drop flag works on the whole ensemble. Of four bonds, three are left without the flag
// and one with it, the plain bond between the last two atoms.
TEST(DeleteBonds, DropUnstableRemovesHydrogenAndAngleBondsEverywhere) {
    for (int drop : {0, 1}) {
        Ens ens;
        auto at = add_atoms(ens, {6, 6, 8, 1, 6, 6, 6});
        zkit_bond *normal = bond(at[0], at[1], 1, 2);
        bond(at[2], at[3], 1, 4);   // hydrogen bond
        bond(at[4], at[5], 1, 32);  // angle pseudo-bond
        bond(at[5], at[6], 1, 2);
        ASSERT_EQ(ens->b.n, 4u);
        EXPECT_EQ(ZBdeleteBond(normal, 2, drop, nullptr), 1);
        EXPECT_EQ(ens->b.n, drop ? 1u : 3u) << drop;
        EXPECT_EQ(at[2]->nabonds, drop ? 0u : 1u);
        EXPECT_EQ(at[5]->nabonds, drop ? 1u : 2u);
    }
}

TEST(DeleteBonds, ByTypeNeedsTheTypeProperty) {
    Ens ens;
    zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *b = ZBcreateLinkedAtom(ens, 4, nullptr);
    zkit_atom *pair[2] = {a, b};
    ASSERT_NE(ZBlinkBond(ens, nullptr, 2, pair, nullptr, nullptr), nullptr);
    // A new ensemble starts with B_TYPE: take it away.
    if (slot(ens, B_TYPE) >= 0) ZBfreePropSlot(&ens->b, slot(ens, B_TYPE), nullptr);
    // Without this check the test could pass for the wrong reason. The mask ~0 matches any type,
    // so the bond below survives because its type cannot be read, not because the type differs.
    ASSERT_LT(slot(ens, B_TYPE), 0);
    EXPECT_EQ(ZBdeleteBondType(ens, ~0, nullptr), 0);
    EXPECT_EQ(ens->b.n, 1u);
}

TEST(DeleteBonds, ByTypeLeavesNoBondInContainers) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 6, 6});
    zkit_bond *h = bond(at[0], at[1], 1, 4);
    zkit_bond *n = bond(at[2], at[3], 1, 2);
    zkit_control *pis = ZBfindChemobjList(6, major(ens), 1, nullptr);
    ASSERT_NE(pis, nullptr);
    auto *pi = container(pis, {h, n});
    ASSERT_NE(pi, nullptr);
    // The type argument is a bit mask and the result is the number of bonds deleted: mask 4 takes
    // the bond of type 4 and leaves the one of type 2. The pi system stays linked and its
    // remaining member moves to the first cell.
    EXPECT_EQ(ZBdeleteBondType(ens, 4, nullptr), 1);
    EXPECT_EQ(pi->nobjs, 1u);
    EXPECT_EQ(pi->objs[0], obj(n));
    EXPECT_EQ(ens->b.n, 1u);
    EXPECT_EQ(at[0]->nabonds, 0u);
}

TEST(DeleteBonds, EveryOccurrenceGoesAndTheOthersKeepTheirOrder) {
    // x is deleted; the letters are other atoms and bonds of the ensemble.
    struct Case {
        const char *members, *left;
    } cases[] = {
        {"x", ""},        {"xab", "ab"},   {"abx", "ab"},
        {"axb", "ab"},    {"xaxbx", "ab"}, {"xx", ""},
        {"ab", "ab"},     {"", ""},        {"abcdefghx", "abcdefgh"},
        {"abcdefghi", "abcdefghi"},        {"abxcdxefghi", "abcdefghi"},
    };
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    zkit_bond *x = bond(at[0], at[1], 1, 2);
    std::vector<void *> other;
    // Letters a to e become the five bonds besides x, and the letters from f on become atoms.
    // Containers thus mix both kinds, and atoms must survive the deletion of a bond untouched.
    for (size_t i = 2; i < at.size(); i += 2) other.push_back(bond(at[i], at[i + 1], 1, 2));
    for (size_t i = 2; i < at.size(); i++) other.push_back(at[i]);
    auto member = [&](char ch) { return ch == 'x' ? static_cast<void *>(x) : other[ch - 'a']; };
    zkit_control *lists[2] = {&ens->r, ZBfindChemobjList(6, major(ens), 1, nullptr)};
    ASSERT_NE(lists[1], nullptr);
    std::vector<zkit_chemobj_container *> made;
    // The containers for the cases exist in both lists before the single deletion, so one call has
    // to clean the ring list and the pi system list together. The results are stored list by list,
    // which is why the check finds its case by k % ncases.
    for (zkit_control *list : lists)
        for (const Case &c : cases) {
            std::vector<void *> m;
            for (const char *p = c.members; *p; p++) m.push_back(member(*p));
            made.push_back(container(list, m));
            ASSERT_NE(made.back(), nullptr);
        }
    EXPECT_EQ(ZBdeleteBond(x, 0, 0, nullptr), 1);
    const size_t ncases = sizeof cases / sizeof cases[0];
    for (size_t k = 0; k < made.size(); k++) {
        const Case &c = cases[k % ncases];
        zkit_chemobj_container *got = made[k];
        const size_t before = strlen(c.members), after = strlen(c.left);
        ASSERT_EQ(got->nobjs, after) << c.members;
        for (size_t i = 0; i < after; i++)
            EXPECT_EQ(got->objs[i], obj(member(c.left[i]))) << c.members << " " << i;
        // (the freed cells are cleared)
        for (size_t i = after; i < before; i++)
            EXPECT_EQ(got->objs[i], nullptr) << c.members << " " << i;
    }
}

// Deleting several bonds by type leaves every container as deleting them one
// at a time in bond-list order leaves it: the reference below removes each
// doomed bond in turn from a copy of the members.
TEST(DeleteBonds, ByTypeLeavesContainersAsOneBondAtATime) {
    // Capital letters are bonds of the deleted type, small letters other
    // bonds and atoms, '.' a null member.
    const char *const cases[] = {
        "",        "A",        "AB",       "BA",        "aAbBc",     "ABCDEF",
        "abcdef",  "AaAaAa",   "a.A.b",    "FEDCBAabc", "aFbEcDdC",  "AAAA",
        "A.B.C.",  "abcABCabc", "fedcba",  "aBcDeFaBcDeF",
    };
    Ens ens;
    // The 24 atoms form 12 bonds that share no atom, the first six of type 4 (A to F) and the last
    // six of type 2 (a to f). No deletion can therefore affect another bond through a common atom.
    auto at = add_atoms(ens, std::vector<int>(24, 6));
    std::vector<void *> doomed, other;
    for (size_t i = 0; i < 12; i += 2) doomed.push_back(bond(at[i], at[i + 1], 1, 4));
    for (size_t i = 12; i < 24; i += 2) other.push_back(bond(at[i], at[i + 1], 1, 2));
    auto member = [&](char ch) -> void * {
        if (ch == '.') return nullptr;
        return ch >= 'A' && ch <= 'Z' ? doomed[static_cast<size_t>(ch - 'A')]
                                      : other[static_cast<size_t>(ch - 'a')];
    };
    zkit_control *lists[2] = {&ens->r, ZBfindChemobjList(6, major(ens), 1, nullptr)};
    ASSERT_NE(lists[1], nullptr);
    std::vector<zkit_chemobj_container *> made;
    std::vector<std::vector<void *>> expected;
    for (zkit_control *list : lists)
        for (const char *c : cases) {
            std::vector<void *> m;
            for (const char *p = c; *p; p++) m.push_back(member(*p));
            made.push_back(container(list, m));
            ASSERT_NE(made.back(), nullptr);
            // The reference: one removal per doomed bond, in list order.
            for (void *d : doomed) m.erase(std::remove(m.begin(), m.end(), d), m.end());
            expected.push_back(m);
        }
    // The counters are taken after the containers are linked, since linking may change them
    // itself. The bond list must then count one change for each deleted bond, while the two
    // container lists count none, because their containers lose members but stay linked.
    const uint32_t bondmod = ens->b.modcount, ringmod = ens->r.modcount;
    const uint32_t auxmod = lists[1]->modcount, ringn = ens->r.n, auxn = lists[1]->n;
    EXPECT_EQ(ZBdeleteBondType(ens, 4, nullptr), 6);
    EXPECT_EQ(ens->b.n, 6u);
    EXPECT_EQ(ens->b.modcount, bondmod + 6u);
    EXPECT_EQ(ens->r.modcount, ringmod);
    EXPECT_EQ(lists[1]->modcount, auxmod);
    EXPECT_EQ(ens->r.n, ringn);
    EXPECT_EQ(lists[1]->n, auxn);
    // The remaining bonds must follow each other in the bond list in the order in which they were
    // made, with no doomed bond between them.
    zkit_chemobj *o = ens->b.first;
    for (void *b : other) {
        ASSERT_EQ(o, obj(b));
        o = o->next;
    }
    for (size_t k = 0; k < made.size(); k++) {
        const char *c = cases[k % (sizeof cases / sizeof cases[0])];
        ASSERT_EQ(made[k]->nobjs, expected[k].size()) << c;
        for (size_t i = 0; i < expected[k].size(); i++)
            EXPECT_EQ(made[k]->objs[i], obj(expected[k][i])) << c << " " << i;
        // Cells between the new and the old member count must be cleared, so no pointer to a freed
        // bond stays behind the end.
        for (size_t i = expected[k].size(); i < strlen(c); i++)
            EXPECT_EQ(made[k]->objs[i], nullptr) << c << " " << i;
    }
}

// Rings built over fused and separate rings lose exactly the deleted bonds,
// keep their order and stay set up.
TEST(DeleteBonds, ByTypeOnBuiltRings) {
    struct Case {
        int hexagons;
        int every;  // every n-th bond in list order is given the deleted type
    } cases[] = {{1, 2}, {2, 3}, {5, 2}, {12, 5}, {30, 7}};
    for (const Case &c : cases) {
        Ens ens;
        // The atoms form two rows of this many columns. Rungs at the even columns give hexagons +
        // 1 rungs, and two neighbouring rungs close a ring of six atoms. One hexagon thus has 4
        // columns, 8 atoms and 3 + 3 + 2 = 8 bonds, with the last column hanging free.
        const int cols = 2 * c.hexagons + 2;
        auto at = add_atoms(ens, std::vector<int>(static_cast<size_t>(2 * cols), 6));
        std::vector<std::pair<int, int>> pairs;
        for (int j = 0; j < 2; j++)
            for (int i = 0; i + 1 < cols; i++) pairs.push_back({j * cols + i, j * cols + i + 1});
        for (int i = 0; i < cols; i += 2) pairs.push_back({i, cols + i});
        std::vector<void *> doomed;
        for (size_t k = 0; k < pairs.size(); k++) {
            // Counting runs along the first row, then the second, then the rungs, so doomed bonds
            // fall on ring edges as well as on edges shared by two rings. With 8 bonds and every =
            // 2, four are deleted.
            const bool gone = k % static_cast<size_t>(c.every) == 0;
            zkit_bond *b = bond(at[static_cast<size_t>(pairs[k].first)],
                                at[static_cast<size_t>(pairs[k].second)], 1, 2);
            if (gone) doomed.push_back(b);
        }
        ASSERT_NE(ZBconstructRings(ens, nullptr), nullptr);
        // (the type changes behind the rings' back: they still hold the bonds)
        for (void *b : doomed) setival(ens, b, B_TYPE, 4);
        // The ring search may deliver more rings than the hexagons drawn, so only a lower bound is
        // asked for and the expected members are taken from the rings as built.
        ASSERT_GE(ens->r.n, static_cast<uint32_t>(c.hexagons)) << c.hexagons;
        std::vector<std::vector<void *>> expected;
        std::vector<uint32_t> before;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
            auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
            std::vector<void *> m(r->objs, r->objs + r->nobjs);
            before.push_back(r->nobjs);
            for (void *d : doomed) m.erase(std::remove(m.begin(), m.end(), d), m.end());
            expected.push_back(m);
        }
        const uint32_t ringmod = ens->r.modcount;
        EXPECT_EQ(ZBdeleteBondType(ens, 4, nullptr), static_cast<int>(doomed.size()));
        EXPECT_EQ(ens->r.modcount, ringmod);
        // The ring list still counts as set up after its rings lost bonds; a cleared mark would
        // mean that the deletion had dropped the ring data.
        EXPECT_EQ(ens->r.status.setup, 1u);
        size_t k = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next, k++) {
            auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
            ASSERT_EQ(r->nobjs, expected[k].size()) << c.hexagons << " ring " << k;
            for (size_t i = 0; i < expected[k].size(); i++)
                EXPECT_EQ(r->objs[i], obj(expected[k][i])) << c.hexagons << " ring " << k;
            for (size_t i = expected[k].size(); i < before[k]; i++) EXPECT_EQ(r->objs[i], nullptr);
        }
        EXPECT_EQ(k, expected.size());
    }
}

TEST(DeleteAtoms, AtomWithItsHydrogensKeepsTheProtectedOne) {
    Ens ens;
    auto at = add_atoms(ens, {6, 1, 1, 1, 8});
    for (int i = 1; i < 5; i++) bond(at[0], at[i]);
    zkit_atom *keep[1] = {at[2]};
    zkit_atom *deleted[4] = {};
    // The result counts the carbon and the two hydrogens that are not protected. The output array
    // names only the hydrogens, in neighbour order, and its next cell stays null. The protected
    // hydrogen remains as an atom but loses its bond to the carbon.
    EXPECT_EQ(ZBdeleteAtomPlusH(at[0], 1, keep, 4, nullptr, deleted), 3);
    EXPECT_EQ(ens->a.n, 2u);  // the kept hydrogen and the oxygen
    EXPECT_EQ(ens->b.n, 0u);
    EXPECT_EQ(deleted[0], at[1]);
    EXPECT_EQ(deleted[1], at[3]);
    EXPECT_EQ(deleted[2], nullptr);
    auto left = atoms_of(ens);
    EXPECT_NE(std::find(left.begin(), left.end(), at[2]), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), at[4]), left.end());
}

TEST(DeleteAtoms, HydrogenNeighboursRunningOutFails) {
    Ens ens;
    auto at = add_atoms(ens, {6, 8, 7, 1});
    for (int i = 1; i < 4; i++) bond(at[0], at[i]);
    // Two hydrogens are asked for and one exists. The call reports failure, but the hydrogen it
    // found is already gone and is not put back: four atoms become three.
    EXPECT_EQ(ZBdeleteHydrogenNeighbors(at[0], 2, nullptr), 0);
    EXPECT_EQ(ens->a.n, 3u);
    EXPECT_EQ(at[0]->nabonds, 2u);
    EXPECT_EQ(ZBdeleteHydrogenNeighbors(at[0], 0, nullptr), 1);
    EXPECT_EQ(ZBdeleteHydrogenNeighbors(nullptr, 1, nullptr), 0);
    EXPECT_EQ(ZBdeleteHydrogenNeighbors(at[0], 3, nullptr), 0);  // fewer neighbours
    // A new hydrogen gives the success case: exactly as many hydrogens as asked for, and the atom
    // count returns to three.
    zkit_atom *h = ZBcreateLinkedAtom(ens, 4, nullptr);
    setival(ens, h, A_ELEMENT, 1);
    bond(at[0], h);
    EXPECT_EQ(ZBdeleteHydrogenNeighbors(at[0], 1, nullptr), 1);
    EXPECT_EQ(ens->a.n, 3u);
}

TEST(DeleteAtoms, ContainersAreCleanedByTheCaller) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 6});
    bond(at[0], at[1]);
    bond(at[1], at[2]);
    zkit_control *groups = ZBfindChemobjList(7, major(ens), 1, nullptr);
    container(groups, {at[1], at[2]});
    container(groups, {at[0]});
    // The pointer outlives its atom on purpose: from here on it serves as an address to look for
    // in the groups and must not be dereferenced by the test.
    zkit_atom *gone = at[1];
    EXPECT_EQ(ZBdeleteAtom(gone, 1, 0, nullptr), 1);
    EXPECT_EQ(ens->a.n, 2u);
    EXPECT_EQ(ens->b.n, 0u);
    EXPECT_TRUE(holds(groups, gone));  // left for the caller
    // This second step removes the group that held the atom as a whole, although its other member
    // still exists. The group of the first atom is untouched, so one of two groups is left.
    EXPECT_EQ(ZBdestroySecondaryAttachments(ens, obj(gone), nullptr, nullptr), 1);
    EXPECT_FALSE(holds(groups, gone));
    EXPECT_EQ(groups->n, 1u);
}

TEST(DeleteContainers, PruningTakesOnlyGroupsHoldingTheAtomButAllPiSystems) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 6, 6});
    zkit_bond *b01 = bond(at[0], at[1]);
    zkit_bond *b23 = bond(at[2], at[3]);
    zkit_control *groups = ZBfindChemobjList(7, major(ens), 1, nullptr);
    zkit_control *pis = ZBfindChemobjList(6, major(ens), 1, nullptr);
    auto *g1 = container(groups, {at[0], at[1]});
    auto *g2 = container(groups, {at[2], at[3]});
    // A group holding a group that holds the atom goes too.
    auto *g3 = container(groups, {g1});
    container(pis, {b01});
    container(pis, {b23});
    ASSERT_TRUE(g1 && g2 && g3);
    // With pruning, g1 goes as a direct holder and g3 because it holds g1, which leaves g2. The pi
    // systems go altogether, even the one over the bond between the last two atoms.
    EXPECT_EQ(ZBcleanupContainers(ens, obj(at[0]), 1, nullptr), 1);
    EXPECT_EQ(groups->n, 1u);
    EXPECT_EQ(groups->first, obj(g2));
    EXPECT_EQ(pis->n, 0u);
    // The mark bit used to find the holders has to be given back, or repeated cleanups would use
    // up the bits of the list.
    EXPECT_EQ(groups->bitsused, 0u);
    // Without pruning only the holders go.
    container(pis, {b01});
    container(pis, {b23});
    // The emptied pi list is filled again through the same pointer. Now just the holder of the
    // first bond goes, and the pi system of the other bond and the remaining group stay.
    EXPECT_EQ(ZBcleanupContainers(ens, obj(b01), 0, nullptr), 1);
    EXPECT_EQ(pis->n, 1u);
    EXPECT_EQ(groups->n, 1u);
}

TEST(DeleteContainers, MarkingCountsNestedHolders) {
    Ens ens;
    auto at = add_atoms(ens, {6});
    zkit_control *groups = ZBfindChemobjList(7, major(ens), 1, nullptr);
    auto *g1 = container(groups, {at[0]});
    auto *g2 = container(groups, {g1});
    container(groups, {g2, g1});
    container(groups, {});
    // Marks are kept in a bit that must be reserved first and released afterwards, so that they do
    // not mix with marks of other users of the list.
    int bit = ZBreserveBitSlot(groups, nullptr);
    ASSERT_GE(bit, 0);
    // The three marked groups are g1 directly, g2 through g1, and the third through both. The
    // third counts once although two of its members lead to the atom, and the empty group is not
    // counted.
    EXPECT_EQ(ZBmarkContainedObjects(groups, obj(at[0]), 1u << bit), 3);
    ZBreleaseBitSlot(groups, bit);
    EXPECT_EQ(groups->bitsused & (1u << bit), 0u);
    // A slot number beyond the 32 bits of the mask must not disturb the call.
    ZBreleaseBitSlot(groups, 40);
}

// The cleanup's loop: every molecule but the largest goes, each successor
// read before the deletion.
TEST(DeleteMolecules, KeepingTheLargestMolecule) {
    Ens ens;
    // C-C, O, N-C-C (with a ring over the last three atoms), Cl
    auto at = add_atoms(ens, {6, 6, 8, 7, 6, 6, 17});
    bond(at[0], at[1]);
    zkit_bond *k1 = bond(at[3], at[4]);
    zkit_bond *k2 = bond(at[4], at[5]);
    zkit_bond *k3 = bond(at[5], at[3]);
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 4u);
    // Both rings are linked by hand, one in the molecule that stays and one in a molecule that
    // goes. The setup mark below makes the list count as complete, so the deletion has to sort out
    // the rings instead of ignoring them.
    auto *ring = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(&ens->r, 3, 0, 1, nullptr));
    ring->objs[0] = obj(at[3]);
    ring->objs[1] = obj(at[4]);
    ring->objs[2] = obj(at[5]);
    auto *ring2 = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(&ens->r, 2, 0, 1, nullptr));
    ring2->objs[0] = obj(at[0]);
    ring2->objs[1] = obj(at[1]);
    ens->r.status.setup = 1;
    // Stereo marks set by hand and valid.
    ASSERT_EQ(ZBattachProp(A_LABEL_STEREO, ens, 0x3, nullptr, nullptr), 1);
    ASSERT_EQ(ZBattachProp(B_LABEL_STEREO, ens, 0x3, nullptr, nullptr), 1);
    setival(ens, at[4], A_LABEL_STEREO, 2);
    setival(ens, k2, B_LABEL_STEREO, 3);
    ens->a.propdesc[slot(ens, A_LABEL_STEREO)].status.valid = 1;
    ens->b.propdesc[slot(ens, B_LABEL_STEREO)].status.valid = 1;

    zkit_chemobj *keep = nullptr;
    // The molecule is found by comparing its label with the label stored on one of its atoms, so
    // the test does not depend on the order of the molecule list.
    for (zkit_chemobj *m = ens->m.first; m; m = m->next)
        if (ival(ens, m, M_LABEL) == ival(ens, at[3], A_MOL_LABEL)) keep = m;
    ASSERT_NE(keep, nullptr);
    const int keeplabel = ival(ens, keep, M_LABEL);
    const uint32_t modcount = ens->globmodcount;
    // The lock state is noted before the loop because the deletion may lock the numbering while it
    // works and must then restore it.
    const unsigned locked_before = ens->a.propdesc[slot(ens, A_MOL_LABEL)].status.locked;
    zkit_chemobj *next = nullptr;
    for (zkit_chemobj *m = ens->m.first; m; m = next) {
        // The successor is read first because m and its link are gone once the molecule is
        // deleted.
        next = m->next;
        if (m != keep) {
            ASSERT_EQ(ZBdeleteMolecule(m, 0x400, nullptr, nullptr), 1);
        }
    }
    EXPECT_EQ(ens->m.n, 1u);
    EXPECT_EQ(ens->m.first, keep);
    EXPECT_EQ(ival(ens, keep, M_LABEL), keeplabel);
    EXPECT_GT(ens->globmodcount, modcount);
    ASSERT_EQ(ens->a.n, 3u);
    ASSERT_EQ(ens->b.n, 3u);
    auto left = atoms_of(ens);
    EXPECT_EQ(left[0], at[3]);
    EXPECT_EQ(left[1], at[4]);
    EXPECT_EQ(left[2], at[5]);
    // Labels are not renumbered. The kept atoms were the fourth to sixth of seven and still say
    // so, and the kept bonds keep their labels from 2 to 4 in the same way.
    int labels[3] = {4, 5, 6};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ival(ens, left[i], A_LABEL), labels[i]);
        EXPECT_EQ(ival(ens, left[i], A_MOL_LABEL), keeplabel);
        EXPECT_EQ(left[i]->nabonds, 2u);
    }
    EXPECT_EQ(ival(ens, k1, B_LABEL), 2);
    EXPECT_EQ(ival(ens, k3, B_LABEL), 4);
    ASSERT_EQ(ens->r.n, 1u);
    // The ring over the deleted carbon pair has gone with its molecule, while the kept ring is the
    // same object with its members in place.
    EXPECT_EQ(ens->r.first, obj(ring));
    EXPECT_EQ(ring->nobjs, 3u);
    EXPECT_EQ(ring->objs[1], obj(at[4]));
    // Labels and stereo marks are still valid, and the slots' lock states
    // are as they were.
    EXPECT_TRUE(ens->a.propdesc[slot(ens, A_MOL_LABEL)].status.valid);
    EXPECT_EQ(ens->a.propdesc[slot(ens, A_MOL_LABEL)].status.locked, locked_before);
    EXPECT_FALSE(ens->m.propdesc[slot(ens, M_LABEL)].status.locked);
    EXPECT_TRUE(ens->a.propdesc[slot(ens, A_LABEL_STEREO)].status.valid);
    EXPECT_TRUE(ens->b.propdesc[slot(ens, B_LABEL_STEREO)].status.valid);
    EXPECT_EQ(ival(ens, at[4], A_LABEL_STEREO), 2);
    EXPECT_EQ(ival(ens, k2, B_LABEL_STEREO), 3);
    // A later edit purges the molecule numbering as usual.
    zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
    bond(at[3], x);
    // The edit may either remove the slot or leave it marked invalid; both mean that the old
    // numbering is no longer used.
    const int s = slot(ens, A_MOL_LABEL);
    EXPECT_TRUE(s < 0 || !ens->a.propdesc[s].status.valid);
}

TEST(DeleteMolecules, ManyMoleculesInOneLoop) {
    Ens ens;
    std::vector<zkit_atom *> at = add_atoms(ens, std::vector<int>(40, 6));
    for (int i = 0; i < 40; i += 2) bond(at[i], at[i + 1]);
    // The 40 atoms form 20 pairs. The extra atom joins one of them and makes it the largest
    // molecule without adding another, so the loop must end with 3 atoms and 2 bonds.
    zkit_atom *extra = ZBcreateLinkedAtom(ens, 4, nullptr);
    bond(at[10], extra);
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 20u);
    zkit_chemobj *keep = nullptr;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next)
        if (ival(ens, m, M_LABEL) == ival(ens, extra, A_MOL_LABEL)) keep = m;
    zkit_chemobj *next = nullptr;
    for (zkit_chemobj *m = ens->m.first; m; m = next) {
        next = m->next;
        if (m != keep) {
            ASSERT_EQ(ZBdeleteMolecule(m, 0x400, nullptr, nullptr), 1);
        }
    }
    EXPECT_EQ(ens->m.n, 1u);
    EXPECT_EQ(ens->a.n, 3u);
    EXPECT_EQ(ens->b.n, 2u);
}

// Containers that the molecule's deletion keeps (a ring list not set up)
// lose exactly the molecule's bonds, in few containers and in many, with
// few bonds and with many: the others stay in their order.
struct KeptCase {
    int gone, kept;  // atoms of the chain deleted and of the chain kept
    int containers;
};
const KeptCase kKeptCases[] = {{2, 3, 2}, {3, 5, 16}, {4, 4, 17}, {9, 6, 30}, {40, 12, 5}, {60, 20, 120}};

// Builds one chain to delete and one to keep, spreads the bonds of both over containers and
// compares each container with its expected rest. A failed ASSERT leaves only this function, so
// the caller goes on with its next case, and the trace tells which case failed.
void delete_molecule_beside_kept_containers(const KeptCase &c) {
    SCOPED_TRACE(testing::Message() << c.gone << " " << c.kept << " " << c.containers);
    Ens ens;
    auto at = add_atoms(ens, std::vector<int>(static_cast<size_t>(c.gone + c.kept), 6));
    std::vector<void *> gone, kept;
    for (int i = 0; i + 1 < c.gone; i++) gone.push_back(bond(at[static_cast<size_t>(i)], at[static_cast<size_t>(i + 1)]));
    for (int i = c.gone; i + 1 < c.gone + c.kept; i++)
        kept.push_back(bond(at[static_cast<size_t>(i)], at[static_cast<size_t>(i + 1)]));
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 2u);
    std::vector<zkit_chemobj_container *> made;
    std::vector<std::vector<void *>> expected;
    for (int j = 0; j < c.containers; j++) {
        std::vector<void *> m, e;
        // A container gets 7 to 11 bonds. Those where i + j is a multiple of 3 come from the
        // doomed chain, so the gaps shift from one container to the next. In container 0 they are
        // at places 0, 3 and 6.
        for (int i = 0; i < 7 + j % 5; i++) {
            const bool g = (i + j) % 3 == 0;
            // The index wraps around the number of bonds, so short chains put the same bond into a
            // container several times. With gone = 2 there is a single doomed bond, and each of
            // its occurrences must disappear.
            void *b = g ? gone[static_cast<size_t>((i + j) % static_cast<int>(gone.size()))]
                        : kept[static_cast<size_t>((i * j + j) % static_cast<int>(kept.size()))];
            m.push_back(b);
            if (!g) e.push_back(b);
        }
        // (an atom of the kept chain as well)
        m.push_back(at[static_cast<size_t>(c.gone + j % c.kept)]);
        e.push_back(m.back());
        made.push_back(container(&ens->r, m));
        expected.push_back(e);
    }
    // The cleared mark makes the deletion keep the containers. With the mark set, the rings of the
    // molecule would go with it and the container count below would not hold.
    ens->r.status.setup = 0;
    zkit_chemobj *doomed = nullptr;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next)
        if (ival(ens, m, M_LABEL) == ival(ens, at[0], A_MOL_LABEL)) doomed = m;
    ASSERT_NE(doomed, nullptr);
    ASSERT_EQ(ZBdeleteMolecule(doomed, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ens->a.n, static_cast<uint32_t>(c.kept));
    EXPECT_EQ(ens->b.n, kept.size());
    // A container stays linked even when it loses bonds, so their number is unchanged.
    ASSERT_EQ(ens->r.n, static_cast<uint32_t>(c.containers));
    for (size_t j = 0; j < made.size(); j++) {
        ASSERT_EQ(made[j]->nobjs, expected[j].size()) << j;
        for (size_t i = 0; i < expected[j].size(); i++) EXPECT_EQ(made[j]->objs[i], obj(expected[j][i])) << j;
        // The check runs to the allocated size, not to the former member count, so the whole
        // unused tail must be null.
        for (size_t i = expected[j].size(); i < made[j]->nobjs_alloc; i++) EXPECT_EQ(made[j]->objs[i], nullptr) << j;
    }
}

TEST(DeleteMolecules, KeptContainersLoseTheMoleculesBonds) {
    for (const KeptCase &c : kKeptCases) delete_molecule_beside_kept_containers(c);
}

// Threads deleting molecules of their own ensembles at once, beside few and
// many kept containers (one pass over the containers for the molecule's
// bonds, or one per bond): each ensemble is left as one thread alone leaves
// it.
TEST(DeleteMolecules, ThreadsDeletingAtOnceKeepTheirContainersAsOneThreadDoes) {
    constexpr int kThreads = 4, kRounds = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int round = 0; round < kRounds; round++)
                for (size_t k = 0; k < std::size(kKeptCases); k++) {
                    // Each thread starts one case further on, so the threads tend to work on
                    // different cases at the same time. Thread 1 begins with case 1 and ends its
                    // round with case 0.
                    const size_t at = (k + static_cast<size_t>(t)) % std::size(kKeptCases);
                    delete_molecule_beside_kept_containers(kKeptCases[at]);
                }
        });
    // The threads must be joined before the vector is destroyed, because destroying a running
    // std::thread ends the program.
    for (std::thread &th : threads) th.join();
}

// The deletion reaches the property engine: values that depend on the
// molecules or atoms go, others stay.
TEST(DeleteMolecules, MaskPurgesWhatDependsOnIt) {
    Ens ens;
    auto at = add_atoms(ens, {6, 6, 8});
    bond(at[0], at[1]);
    ASSERT_NE(ZBconstructMolecules(ens, nullptr), nullptr);
    ASSERT_EQ(ens->m.n, 2u);
    const int M_NATOMS = 21, E_SMILES = 190, E_NAME = 2;
    ASSERT_EQ(ZBattachProp(M_NATOMS, ens, 0x3, nullptr, nullptr), 1);
    ASSERT_EQ(ZBattachProp(E_SMILES, ens, 0x3, nullptr, nullptr), 1);
    ASSERT_EQ(ZBattachProp(E_NAME, ens, 0x3, nullptr, nullptr), 1);
    PropDefinitionP natoms = ZBgetPropDefinition(M_NATOMS, 1);
    PropDefinitionP smiles = ZBgetPropDefinition(E_SMILES, 1);
    PropDefinitionP name = ZBgetPropDefinition(E_NAME, 1);
    ASSERT_TRUE(natoms && smiles && name);
    // These checks secure the premise: the atom count depends on molecules, the SMILES on atom
    // changes, and the name on nothing. If a definition changed, the test would stop here instead
    // of failing below with a misleading result.
    ASSERT_TRUE(natoms->pinvalmode & INVAL_MOL);
    ASSERT_TRUE(smiles->pinvalmode & INVAL_ATOMCHANGE);
    ASSERT_EQ(name->pinvalmode, 0u);
    // A missing slot counts as not valid, so it makes no difference whether the purge frees a
    // value or only marks it.
    auto valid = [&](PropDefinitionP ps, zkit_control *list) {
        int s = ZBfindChemobjListPropertySlot(ps, list, 0, 0);
        return s >= 0 && list->propdesc[s].status.valid;
    };
    // The values have to be valid before the deletion, or the later checks for lost validity would
    // pass without any purge.
    ASSERT_TRUE(valid(natoms, &ens->m));
    ASSERT_TRUE(valid(smiles, &ens->e));
    ASSERT_TRUE(valid(name, &ens->e));
    ASSERT_EQ(ZBdeleteMolecule(ens->m.last, 0x400, nullptr, nullptr), 1);
    EXPECT_FALSE(valid(natoms, &ens->m));
    EXPECT_FALSE(valid(smiles, &ens->e));
    EXPECT_TRUE(valid(name, &ens->e));
}

// Texts held by a deleted atom and by a destroyed ensemble are freed (the
// sanitizer build reports them otherwise).
TEST(DeleteAtoms, TextValuesAreFreed) {
    Ens ens;
    auto at = add_atoms(ens, {6, 8});
    bond(at[0], at[1]);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBattachProp(ZBPROP("A_ANNOTATION"), ens, 0x1, nullptr, &pac), 1);
    // Both atoms get a text of their own, so the deletion must free the first and leave the second
    // alone. The slot number in pac is used again afterwards and still has to fit.
    ASSERT_EQ(ZBreplaceStringPacValue(&pac, obj(at[0]), "first atom", nullptr), 1);
    ASSERT_EQ(ZBreplaceStringPacValue(&pac, obj(at[1]), "second atom", nullptr), 1);
    ASSERT_EQ(ZBdeleteAtom(at[0], 0, 0, nullptr), 1);
    ASSERT_EQ(ens->a.n, 1u);
    EXPECT_STREQ(obj(at[1])->pval[pac.slot].S.s, "second atom");
}

}  // namespace
