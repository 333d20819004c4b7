// Surfaces: the list's set-up, surface chains and the two surface
// properties (molecule number shared by the members, running label).
#include <gtest/gtest.h>

#include <vector>

#include "zb_editbuild.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

constexpr int kO_MOL_NUMBER = 220, kO_LABEL = 227, kSurfaceRow = 12;

class Surfaces : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

zkit_control *list_of(zkit_ens *ens) {
    return ZBfindChemobjList(kSurfaceRow, reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr);
}

// Collects the surfaces in list order; an absent list gives an empty vector. The pointers are a
// snapshot and have to be fetched again after calls that may replace a surface.
std::vector<zkit_chemobj_container *> surfaces(zkit_ens *ens) {
    std::vector<zkit_chemobj_container *> v;
    zkit_control *l = list_of(ens);
    for (zkit_chemobj *o = l ? l->first : nullptr; o; o = o->next)
        v.push_back(reinterpret_cast<zkit_chemobj_container *>(o));
    return v;
}

// Reads one integer property of a surface. ZBneed() must come first because it fills in the slot
// that indexes pval; -9999 reports that the property could not be had and equals no value expected
// here.
int value(zkit_ens *ens, int code, void *surface) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac))
        return -9999;
    return static_cast<zkit_chemobj *>(surface)->pval[pac.slot].l;
}

TEST_F(Surfaces, ChainsAreLabelledInListOrder) {
    Ens ens("CC");
    ASSERT_EQ(ZBaddSurfaceChain(ens, 3, nullptr), 1);
    auto s = surfaces(ens);
    ASSERT_EQ(s.size(), 3u);
    for (auto *o : s) EXPECT_EQ(o->nobjs_alloc, 1u);
    // Labels count from 1 in list order, so the three surfaces get 1, 2 and 3.
    for (int i = 0; i < 3; i++) EXPECT_EQ(value(ens, kO_LABEL, s[i]), i + 1);
    EXPECT_EQ(ZBaddSurfaceChain(nullptr, 3, nullptr), 0);
}

TEST_F(Surfaces, SetUpOnceAndKeptAfterwards) {
    Ens ens("CC");
    zkit_control *list = ZBconstructSurfaces(ens, nullptr);
    ASSERT_NE(list, nullptr);
    // The setup flag, not the number of surfaces, tells that the list is ready: here it is set
    // while n is still 0.
    EXPECT_TRUE(list->status.setup);
    EXPECT_EQ(list->n, 0u);
    ASSERT_EQ(ZBaddSurfaceChain(ens, 2, nullptr), 1);
    EXPECT_EQ(ZBconstructSurfaces(ens, nullptr), list);
    EXPECT_EQ(list->n, 2u);  // a set-up list is left as it is
    EXPECT_EQ(ZBconstructSurfaces(nullptr, nullptr), nullptr);
}

TEST_F(Surfaces, MoleculeNumberOnlyWhenAllMembersShareOne) {
    // Two molecules with three heavy atoms: at[0] and at[1] are the carbons, at[2] is the oxygen.
    Ens ens("CC.O");
    ASSERT_EQ(ZBaddSurfaceChain(ens, 3, nullptr), 1);
    auto s = surfaces(ens);
    auto at = heavy(ens);
    ASSERT_EQ(at.size(), 3u);
    // The first surface holds both carbons, the second a carbon and the
    // oxygen of the other molecule, the third nothing.
    ASSERT_EQ(ZBaddToGroup(&s[0], at[0], nullptr), 1);
    ASSERT_EQ(ZBaddToGroup(&s[0], at[1], nullptr), 1);
    ASSERT_EQ(ZBaddToGroup(&s[1], at[1], nullptr), 1);
    ASSERT_EQ(ZBaddToGroup(&s[1], at[2], nullptr), 1);
    // ZBaddToGroup() takes the address of the pointer and may change it, so the surfaces are read
    // afresh from the list before use.
    s = surfaces(ens);
    const int v0 = value(ens, kO_MOL_NUMBER, s[0]);
    const int m0 = get(ens, at[0], kA_MOL_NUMBER), m2 = get(ens, at[2], kA_MOL_NUMBER);
    ASSERT_GT(m0, 0);
    // The two molecules must differ in number, otherwise the second surface would not be a mixed
    // one and the 0 expected for it would prove nothing.
    ASSERT_NE(m0, m2);
    EXPECT_EQ(v0, m0);
    EXPECT_EQ(value(ens, kO_MOL_NUMBER, s[1]), 0);  // keeps its default
    EXPECT_EQ(value(ens, kO_MOL_NUMBER, s[2]), 0);
}

TEST_F(Surfaces, OtherPropertiesAreAnInternalError) {
    Ens ens("C");
    ASSERT_EQ(ZBaddSurfaceChain(ens, 1, nullptr), 1);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // The access record is filled by hand to call the routine directly with the definition of an
    // atom property, which it does not handle. It must return 0 and leave error 30, naming itself.
    pac.ctl = list_of(ens);
    pac.ps = ZBgetPropDefinition(ZBPROP(kA_MOL_NUMBER), 0);
    EXPECT_EQ(ZBgetSurfaceProperties(&pac), 0);
    char text[256] = "";
    EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 30);
    EXPECT_STREQ(text, "Internal error in routine `ZBgetSurfaceProperties' step 1");
}

}  // namespace
