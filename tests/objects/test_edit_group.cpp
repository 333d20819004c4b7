// Groups: the group list, member editing and growth, and the groups that
// hydrogen editing keeps up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zb_editbuild.h"
#include "zorbek.h"
#include "zb_start.h"

using namespace zbtest;

namespace {

class Groups : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

using zbtest::O;

zkit_chemobj_container *new_group(zkit_control *list, std::vector<void *> members) {
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, 0, 0, 1, nullptr));
    for (void *m : members) {
        if (!g) break;
        EXPECT_EQ(ZBaddToGroup(&g, m, nullptr), 1);
    }
    return g;
}

std::vector<zkit_chemobj_container *> groups_of(zkit_control *list) {
    std::vector<zkit_chemobj_container *> v;
    for (zkit_chemobj *o = list->first; o; o = o->next)
        v.push_back(reinterpret_cast<zkit_chemobj_container *>(o));
    return v;
}

// Marks the groups' G_SGROUP valid (the property is defined when the extra
// property set is absent).
void mark_sgroups(zkit_ens *ens) {
    if (!ZBgetPropDefinition(ZBPROP("G_SGROUP"), 2))
        ZBdefineSimpleProperty(P_GROUP, "SGROUP", P_INT, 0, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP("G_SGROUP"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                           &pac),
              0);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
}

int hydrogens_in(zkit_ens *ens, const zkit_chemobj_container *g) {
    int n = 0;
    for (uint32_t i = 0; i < g->nobjs; i++)
        n += g->objs[i]->control == &ens->a && get(ens, g->objs[i], kA_ELEMENT) == 1;
    return n;
}

TEST_F(Groups, ListIsSetUpEmptyOnceAndKeptAfterwards) {
    Ens ens("CC");
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->status.setup);
    EXPECT_EQ(list->n, 0u);
    zkit_chemobj_container *g = new_group(list, {heavy(ens)[0]});
    ASSERT_NE(g, nullptr);
    // A set-up list comes back unchanged, groups and all.
    EXPECT_EQ(ZBconstructGroups(ens, nullptr), list);
    EXPECT_EQ(list->first, O(g));
    EXPECT_EQ(ZBconstructGroups(nullptr, nullptr), nullptr);
}

TEST_F(Groups, FullGroupMovesAndEveryHolderFollows) {
    Ens ens("CCCCCCCCCCCC");
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    std::vector<zkit_atom *> c = heavy(ens);
    zkit_chemobj_container *before = new_group(list, {});
    zkit_chemobj_container *outer = new_group(list, {before});
    for (int i = 0; i < 10; i++) ASSERT_EQ(ZBaddToGroup(&before, c[i], nullptr), 1);
    ASSERT_EQ(before->nobjs_alloc, 10u);
    zkit_chemobj_container *g = before;
    ASSERT_EQ(ZBaddToGroup(&g, c[10], nullptr), 1);
    EXPECT_NE(g, before);  // moved
    EXPECT_EQ(g->nobjs_alloc, 14u);
    EXPECT_EQ(g->nobjs, 11u);
    for (int i = 0; i < 11; i++) EXPECT_EQ(ZBfindObjectInContainer(g, c[i]), i);
    // The list and a group holding the group see the new record.
    EXPECT_EQ(list->first, O(g));
    EXPECT_EQ(O(g)->next, O(outer));
    EXPECT_EQ(O(outer)->prev, O(g));
    EXPECT_EQ(outer->objs[0], O(g));
    // A member already present is not added twice.
    ASSERT_EQ(ZBaddToGroup(&g, c[3], nullptr), 1);
    EXPECT_EQ(g->nobjs, 11u);
    // A NULL group is left alone.
    zkit_chemobj_container *none = nullptr;
    EXPECT_EQ(ZBaddToGroup(&none, c[0], nullptr), 1);
    EXPECT_EQ(none, nullptr);
    // Resizing: a smaller capacity keeps the record; NULL makes a new one.
    EXPECT_EQ(ZBresizeGroup(g, 4, ens->context, nullptr), g);
    zkit_chemobj_container *fresh = ZBresizeGroup(nullptr, 20, nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->nobjs_alloc, 20u);
    EXPECT_EQ(fresh->nobjs, 0u);
    ZBfreeChemobj(O(fresh), nullptr);
}

TEST_F(Groups, LargeGroupFilledOneAtATimeMovesSeldom) {
    // 2,000 atoms appended one by one: past 64 places the group grows by
    // half its room, so it moves some tens of times, not hundreds.
    std::string smi(2000, 'C');
    Ens ens(smi.c_str());
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    std::vector<zkit_atom *> c = heavy(ens);
    ASSERT_EQ(c.size(), 2000u);
    zkit_chemobj_container *g = new_group(list, {});
    int moves = 0;
    for (zkit_atom *a : c) {
        zkit_chemobj_container *was = g;
        ASSERT_EQ(ZBaddToGroup(&g, a, nullptr), 1);
        moves += g != was;
    }
    EXPECT_LT(moves, 40);
    ASSERT_EQ(g->nobjs, 2000u);
    EXPECT_GE(g->nobjs_alloc, 2000u);
    for (int i = 0; i < 2000; i += 97) EXPECT_EQ(ZBfindObjectInContainer(g, c[static_cast<size_t>(i)]), i);
    EXPECT_EQ(list->first, O(g));
}

TEST_F(Groups, MembersFoundWhileAGroupIsFilledAndEditedBetween) {
    // Appends to one large group, with members already present, members
    // moved or deleted by other means and another group filled in between:
    // the group holds each object once, in the order of first appending.
    std::string smi(300, 'C');
    Ens ens(smi.c_str());
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    std::vector<zkit_atom *> c = heavy(ens);
    zkit_chemobj_container *g = new_group(list, {}), *other = new_group(list, {});
    std::vector<void *> want;
    auto add = [&](zkit_atom *a) {
        ASSERT_EQ(ZBaddToGroup(&g, a, nullptr), 1);
        if (std::find(want.begin(), want.end(), a) == want.end()) want.push_back(a);
    };
    for (int i = 0; i < 100; i++) add(c[static_cast<size_t>(i)]);
    for (int i = 0; i < 100; i += 3) add(c[static_cast<size_t>(i)]);  // present already
    // Two members exchange places: both are still found.
    std::swap(g->objs[5], g->objs[60]);
    std::swap(want[5], want[60]);
    add(c[5]);
    add(c[60]);
    add(c[100]);
    // Another group in between.
    for (int i = 0; i < 50; i++) ASSERT_EQ(ZBaddToGroup(&other, c[static_cast<size_t>(i)], nullptr), 1);
    add(c[7]);
    add(c[101]);
    // A member deleted comes back at the end.
    ASSERT_EQ(ZBdeleteFromGroup(g, c[20]), 1);
    want.erase(std::find(want.begin(), want.end(), c[20]));
    add(c[20]);
    add(c[20]);
    // A member appended directly is found.
    g->objs[g->nobjs++] = O(c[150]);
    want.push_back(c[150]);
    add(c[150]);
    // An object put in a member's place by the exchange of references (the
    // count and the last member stay) is found there.
    add(c[151]);
    zkit_chemobj *from[1] = {O(c[10])}, *to[1] = {O(c[250])};
    ASSERT_EQ(ZBglobalChemobjPointerExchange(ens, 1, from, to), 2);
    *std::find(want.begin(), want.end(), c[10]) = c[250];
    add(c[250]);
    for (int i = 140; i < 300; i++) add(c[static_cast<size_t>(i)]);
    ASSERT_EQ(g->nobjs, want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(g->objs[i], O(want[i])) << i;
    EXPECT_EQ(other->nobjs, 50u);
}

TEST_F(Groups, DeletingMembersAndAskingAboutThem) {
    Ens ens("CCO");
    std::vector<zkit_atom *> a = heavy(ens);
    zkit_bond *b = a[0]->bonds[0];
    EXPECT_EQ(ZBdeleteFromAllGroups(ens, a[0]), 0);  // no group list yet
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    zkit_chemobj_container *g1 = new_group(list, {a[0], a[1], a[2]});
    zkit_chemobj_container *g2 = new_group(list, {a[1], b});
    // A member present twice goes twice; the rest keep their order.
    g1->objs[g1->nobjs++] = O(a[0]);
    EXPECT_EQ(ZBdeleteFromGroup(g1, a[0]), 2);
    ASSERT_EQ(g1->nobjs, 2u);
    EXPECT_EQ(g1->objs[0], O(a[1]));
    EXPECT_EQ(g1->objs[1], O(a[2]));
    EXPECT_EQ(ZBdeleteFromAllGroups(ens, a[1]), 2);
    EXPECT_EQ(ZBfindObjectInContainer(g1, a[1]), -1);
    EXPECT_EQ(ZBfindObjectInContainer(g2, b), 0);
    EXPECT_EQ(ZBfindObjectInContainer(nullptr, b), -1);

    int idx = -1;
    EXPECT_EQ(ZBgroupContainsBonds(g2, &idx), 1);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(ZBgroupContainsBonds(g1, &idx), 0);
    EXPECT_EQ(idx, 1);  // the member count
    EXPECT_EQ(ZBgroupContainsAtoms(g1, &idx), 1);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(ZBgroupContainsSurfaces(g1, nullptr), 0);

    zkit_chemobj_container *g3 = new_group(list, {a[0], a[2]});
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(g3, g1), 1);
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(g1, g3), 0);  // fewer members
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(g2, g1), 0);
    EXPECT_EQ(ZBgroupIncludesAtomcontainer(nullptr, g1), 0);
}

// A group of bonds resolves to every atom of its bonds, each once, also
// when the bonds are multi-centre ones of more than three atoms each.
TEST_F(Groups, ResolvedGroupHoldsEveryAtomOfManyAtomBonds) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    constexpr int kBonds = 4, kPerBond = 5;
    for (int i = 0; i < kBonds * kPerBond; i++) ASSERT_NE(ZBcreateLinkedAtom(ens, 4, nullptr), nullptr);
    std::vector<zkit_bond *> bonds;
    for (int k = 0; k < kBonds; k++) {
        // (records move as they gain bonds: taken afresh from the list)
        std::vector<zkit_atom *> atoms;
        int i = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, i++)
            if (i / kPerBond == k) atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        zkit_bond *b = ZBlinkBond(ens, nullptr, kPerBond, atoms.data(), nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        bonds.push_back(b);
    }
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    ASSERT_NE(list, nullptr);
    zkit_chemobj_container *g = new_group(list, {});
    ASSERT_NE(g, nullptr);
    for (zkit_bond *b : bonds) ASSERT_EQ(ZBaddToGroup(&g, b, nullptr), 1);
    // One atom given by two bonds stands once (for the look only: the
    // bond's own atom comes back before the ensemble goes).
    zkit_atom *own = bonds[1]->atoms[0];
    bonds[1]->atoms[0] = bonds[0]->atoms[0];
    zkit_chemobj_container *r = ZBcreateResolvedAtomGroup(g, nullptr);
    ASSERT_NE(r, nullptr);
    std::vector<zkit_chemobj *> want;
    for (zkit_bond *b : bonds)
        for (uint32_t i = 0; i < b->nbatoms; i++)
            if (std::find(want.begin(), want.end(), O(b->atoms[i])) == want.end()) want.push_back(O(b->atoms[i]));
    ASSERT_EQ(want.size(), static_cast<size_t>(kBonds * kPerBond - 1));
    EXPECT_EQ(std::vector<zkit_chemobj *>(r->objs, r->objs + r->nobjs), want);
    EXPECT_GE(r->nobjs_alloc, 3 * g->nobjs);
    EXPECT_EQ(r->control, nullptr);
    ZBfreeChemobj(O(r), nullptr);
    bonds[1]->atoms[0] = own;
    ZBdestroyEns(ens, nullptr);
}

TEST_F(Groups, NewHydrogensJoinTheGroupsOfTheirAtom) {
    Ens ens("CO", true);
    std::vector<zkit_atom *> a = heavy(ens);
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    new_group(list, {a[0]});
    new_group(list, {a[1]});
    new_group(list, {a[0], a[1]});
    mark_sgroups(ens);
    ASSERT_EQ(ZBaddHydrogens(ens, 0, 0, nullptr, 0, nullptr, 0, nullptr), 4);
    std::vector<zkit_chemobj_container *> g = groups_of(list);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(hydrogens_in(ens, g[0]), 3);
    EXPECT_EQ(hydrogens_in(ens, g[1]), 1);
    EXPECT_EQ(hydrogens_in(ens, g[2]), 4);
    // New members come at the end.
    EXPECT_EQ(g[2]->objs[0], O(heavy(ens)[0]));
    EXPECT_EQ(g[2]->objs[1], O(heavy(ens)[1]));
    // Stripping takes them out of every group again.
    EXPECT_EQ(ZBstripHydrogens(ens, 0x2, nullptr), 4);
    g = groups_of(list);
    for (auto *x : g) EXPECT_EQ(hydrogens_in(ens, x), 0);
    EXPECT_EQ(g[2]->nobjs, 2u);
}

TEST_F(Groups, WithoutValidGroupPropertyGroupsStayAsTheyAre) {
    Ens ens("C", true);
    zkit_control *list = ZBconstructGroups(ens, nullptr);
    zkit_chemobj_container *g = new_group(list, {heavy(ens)[0]});
    ASSERT_EQ(ZBaddHydrogens(ens, 0, 0, nullptr, 0, nullptr, 0, nullptr), 4);
    EXPECT_EQ(g->nobjs, 1u);
}

}  // namespace
