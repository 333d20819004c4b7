// Bond crossings in a drawing: which drawn bond passes under which, by
// layer, ordering value, wedges, visibility and drawn marks.
#include <gtest/gtest.h>

#include "zb_editbuild.h"
#include "zorbek.h"
#include "zb_start.h"

using namespace zbtest;

namespace {

// Builds two crossing bonds and asks ZBcheckBondIntersection whether the other bond interrupts the
// one passed in. A Crossing sets coordinates, flags, keys and drawn marks directly in the property
// cells, and its context hands the same slots to the check. The tests then change one of these
// inputs at a time and compare the 0 or 1 returned.
class BondCross : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

using zbtest::O;

// Two separate bonds whose drawings cross at (1, -1): (0, 0)-(2, 2) and
// (0, 2)-(2, 0) in atom coordinates, drawn with Y = -y.
struct Crossing {
    Ens ens{"CC.CC"};
    PropAccess xy, bflags, aflags, bkey;
    BondCrossingContext ctx{};
    zkit_bond *b0 = nullptr, *b1 = nullptr;
    std::vector<zkit_atom *> at;
    Crossing() {
        ZBinitPacs(nullptr, &xy, &bflags, &aflags, &bkey, static_cast<PropAccessP>(nullptr));
        // The slots must exist before the cells are written below, since every later pval index
        // comes from these accessors.
        for (auto [code, pac] : {std::pair{kA_XY, &xy}, std::pair{kB_FLAGS, &bflags},
                                 std::pair{kA_FLAGS, &aflags}, std::pair{kB_LABEL, &bkey}})
            EXPECT_GT(ZBattachProp(ZBPROP(code), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                   nullptr, pac),
                      0);
        at = heavy(ens);
        const float pos[4][2] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}};
        for (int i = 0; i < 4; i++) {
            O(at[i])->pval[xy.slot].fp.fp_x = pos[i][0];
            O(at[i])->pval[xy.slot].fp.fp_y = pos[i][1];
            O(at[i])->pval[aflags.slot].u = 0;
        }
        ctx.drawnbit = ZBreserveBitSlot(&ens->a, nullptr);
        // All four atoms start as drawn; clearing the bit on one end of b1 is enough to turn the
        // answer to 0.
        for (zkit_atom *a : at) O(a)->bits |= 1u << ctx.drawnbit;
        b0 = at[0]->bonds[0];
        b1 = at[2]->bonds[0];
        for (zkit_bond *b : {b0, b1}) O(b)->pval[bflags.slot].u = 0;
        // With both flag words zero the keys decide, so b1 (2) lies over b0 (1) by default.
        O(b0)->pval[bkey.slot].l = 1;
        O(b1)->pval[bkey.slot].l = 2;
        // The context keeps addresses of this object's own members, so a copied Crossing would
        // still refer to the original's accessors.
        ctx.bflags = &bflags;
        ctx.bkey = &bkey;
        ctx.axy = &xy;
        ctx.aflags = &aflags;
        ctx.scale = 1;
    }
    int check(double *x = nullptr, double *y = nullptr) {
        // These are b0's ends with Y negated: (2, 2) is drawn at (2, -2).
        return ZBcheckBondIntersection(b0, 0, 0, 2, -2, &ctx, x, y);
    }
};

TEST_F(BondCross, ABondOnTopInterruptsTheOneBeneath) {
    Crossing c;
    ASSERT_GE(c.ctx.drawnbit, 0);
    double x = 0, y = 0;
    ASSERT_EQ(c.check(&x, &y), 1);
    EXPECT_NEAR(x, 1, 1e-9);
    EXPECT_NEAR(y, -1, 1e-9);
    // The bond with the larger key is never interrupted by the smaller.
    EXPECT_EQ(ZBcheckBondIntersection(c.b1, 0, -2, 2, 0, &c.ctx, &x, &y), 0);
    // Offsets move the other bond's drawing away.
    c.ctx.ox = 10;
    EXPECT_EQ(c.check(), 0);
}

// b0 keeps key 1 throughout. From the fourth row on, key1 alone would give the opposite answer, so
// the flag or mark must decide: "other in back" has key 2, which would give 1, yet 0 is wanted.
TEST_F(BondCross, LayersFlagsAndMarksDecide) {
    struct Case {
        const char *what;
        uint64_t f0, f1, aflag1;
        int key1;
        bool drawn1;
        int want;
    } cases[] = {
        {"same layer, larger key over", 0, 0, 0, 2, true, 1},
        {"same layer, smaller key under", 0, 0, 0, 0, true, 0},
        {"same layer, equal key over", 0, 0, 0, 1, true, 1},
        {"other in back", 0, 0x400000, 0, 2, true, 0},
        {"this in back", 0x400000, 0, 0, 0, true, 1},
        {"other in front", 0, 0x200000, 0, 0, true, 1},
        {"this in front", 0x200000, 0, 0, 2, true, 0},
        {"other wedged", 0, 0x20, 0, 2, true, 0},
        {"other hashed", 0, 0x40, 0, 2, true, 0},
        {"other invisible", 0, 0x40000000, 0, 2, true, 0},
        {"atom invisible", 0, 0, 0x20, 2, true, 0},
        {"atom hidden", 0, 0, 1ull << 39, 2, true, 0},
        {"atom not drawn", 0, 0, 0, 2, false, 0},
    };
    for (const Case &k : cases) {
        // A fresh fixture per row keeps flags and cleared marks from leaking into the next.
        Crossing c;
        O(c.b0)->pval[c.bflags.slot].u = k.f0;
        O(c.b1)->pval[c.bflags.slot].u = k.f1;
        O(c.b1)->pval[c.bkey.slot].l = k.key1;
        // The atom flag goes on one end of b1 only, and the drawn mark is taken from its other
        // end.
        O(c.at[3])->pval[c.aflags.slot].u = k.aflag1;
        if (!k.drawn1) O(c.at[2])->bits &= ~(1u << c.ctx.drawnbit);
        EXPECT_EQ(c.check(), k.want) << k.what;
    }
    EXPECT_EQ(ZBcheckBondIntersection(nullptr, 0, 0, 1, 1, nullptr, nullptr, nullptr), 0);
}

}  // namespace
