// Hydrogen wedges: moving a hydrogen's wedge to a heavy ligand and settling
// the other wedge of a centre whose wedged hydrogen goes.
#include <gtest/gtest.h>

#include "zb_editbuild.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

constexpr int kA_HSPECIAL = 40;
constexpr uint64_t kHash = 0x2 | 0x4, kHigh = 0x20, kLow = 0x40;

PropAccess pac_of(zkit_ens *ens, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_TRUE(ZBneedValid(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac))
        << code;
    return pac;
}

// A centre C at the origin with H below it and F, Cl, Br to the right, top
// and left: seen from the hydrogen's bond F, Cl and Br come in this order.
class Wedges : public ::testing::Test {
  protected:
    void SetUp() override {
        editing_setup();
        ens = build("C(F)(Cl)Br");
        for (zkit_atom *a : atoms(ens)) {
            switch (get(ens, a, kA_ELEMENT)) {
                case 6: c = a; break;
                case 9: f = a; break;
                case 17: cl = a; break;
                case 35: br = a; break;
                case 1: h = a; break;
            }
        }
        attach_valid(ens, kA_XY);
        attach_valid(ens, kB_FLAGS);
        attach_valid(ens, kA_HSPECIAL);
        place(c, 0, 0);
        place(h, 0, -1);
        place(f, 1, 0);
        place(cl, 0, 1);
        place(br, -1, 0);
    }
    void TearDown() override { ZBdestroyEns(ens, nullptr); }

    void place(zkit_atom *a, float x, float y) {
        PropAccess xy = pac_of(ens, kA_XY);
        FloatPair &p = reinterpret_cast<zkit_chemobj *>(a)->pval[xy.slot].fp;
        p.fp_x = x;
        p.fp_y = y;
    }
    zkit_bond *bond(zkit_atom *x, zkit_atom *y) {
        for (uint32_t i = 0; i < x->nabonds; i++) {
            zkit_bond *b = x->bonds[i];
            if (b && (b->atoms[0] == y || b->atoms[1] == y)) return b;
        }
        return nullptr;
    }
    // A wedge whose narrow end lies on `tip`.
    void wedge(zkit_atom *tip, zkit_atom *other, bool hashed) {
        const bool tip_lower = get(ens, tip, kA_LABEL) < get(ens, other, kA_LABEL);
        setu(ens, bond(tip, other), kB_FLAGS, (tip_lower ? kLow : kHigh) | (hashed ? kHash : 0));
    }
    uint64_t flags(zkit_atom *x, zkit_atom *y) { return getu(ens, bond(x, y), kB_FLAGS); }
    // The wedge marks of a bond from `tip`: 0 none, 1 plain, 2 hashed; -1
    // when its narrow end is elsewhere.
    int wedge_from(zkit_atom *tip, zkit_atom *other) {
        const uint64_t fl = flags(tip, other);
        if (!(fl & (kHigh | kLow))) return 0;
        const bool tip_lower = get(ens, tip, kA_LABEL) < get(ens, other, kA_LABEL);
        if (((fl & kLow) != 0) != tip_lower) return -1;
        return (fl & kHash) ? 2 : 1;
    }
    int normalize() {
        PropAccess at = pac_of(ens, kA_TYPE), el = pac_of(ens, kA_ELEMENT),
                   hs = pac_of(ens, kA_HSPECIAL), lb = pac_of(ens, kA_LABEL),
                   bt = pac_of(ens, kB_TYPE), fl = pac_of(ens, kB_FLAGS);
        return ZBnormalizeHydrogenWedges(c, h, &at, &el, &hs, &lb, &bt, &fl, nullptr);
    }

    zkit_ens *ens = nullptr;
    zkit_atom *c = nullptr, *h = nullptr, *f = nullptr, *cl = nullptr, *br = nullptr;
};

TEST_F(Wedges, HydrogenWedgeGoesToTheFirstFreeLigand) {
    ASSERT_TRUE(c && h && f && cl && br);
    wedge(c, h, false);
    // F lies next to the hydrogen in angle: the copy changes kind.
    EXPECT_EQ(ZBtransferHydrogenWedges(ens, nullptr), 1);
    EXPECT_EQ(wedge_from(c, f), 2);
    EXPECT_EQ(wedge_from(c, h), 1);  // the hydrogen keeps its own
    EXPECT_EQ(wedge_from(c, cl), 0);
    // An atom that is not the narrow end of a hydrogen wedge has none to give.
    EXPECT_EQ(ZBtransferHydrogenWedges(f, nullptr), 0);
}

TEST_F(Wedges, LigandsWithWedgesOfTheirOwnComeLast) {
    // F and Br carry wedges of their own: Cl, across from the hydrogen,
    // takes the wedge with its kind.
    wedge(c, h, true);
    wedge(f, c, false);
    wedge(br, c, false);
    EXPECT_EQ(ZBtransferHydrogenWedges(c, nullptr), 1);
    EXPECT_EQ(wedge_from(c, cl), 2);
    EXPECT_EQ(wedge_from(f, c), 1);
    // When every heavy ligand is taken, the first candidate (F) gets it.
    setu(ens, bond(c, cl), kB_FLAGS, 0);
    wedge(cl, c, false);
    EXPECT_EQ(ZBtransferHydrogenWedges(c, nullptr), 1);
    EXPECT_EQ(wedge_from(c, f), 1);  // hashed inverted to plain
}

TEST_F(Wedges, NothingWithoutValidFlags) {
    wedge(c, h, false);
    PropAccess fl = pac_of(ens, kB_FLAGS);
    ZBpacSetPropStatus(&fl, 0, PROPORIGIN_EMPTY, -1);
    EXPECT_EQ(ZBtransferHydrogenWedges(ens, nullptr), 0);
}

TEST_F(Wedges, NormalisingBeforeTheHydrogenGoes) {
    set(ens, h, kA_HSPECIAL, 1);
    // Different kinds, the other wedge next to the hydrogen: the
    // hydrogen's marks go.
    wedge(c, h, false);
    wedge(c, f, true);
    EXPECT_EQ(normalize(), 1);
    EXPECT_EQ(flags(c, h), 0u);
    EXPECT_EQ(get(ens, h, kA_HSPECIAL), 0);
    EXPECT_EQ(wedge_from(c, f), 2);
    // The same kind with the other wedge second in angle: it changes kind.
    setu(ens, bond(c, f), kB_FLAGS, 0);
    wedge(c, h, false);
    wedge(c, cl, false);
    EXPECT_EQ(normalize(), 1);
    EXPECT_EQ(flags(c, h), 0u);
    EXPECT_EQ(wedge_from(c, cl), 2);
    // The same kind next to the hydrogen: nothing changes.
    setu(ens, bond(c, cl), kB_FLAGS, 0);
    wedge(c, h, false);
    wedge(c, f, false);
    EXPECT_EQ(normalize(), 0);
    EXPECT_EQ(wedge_from(c, h), 1);
    // Two other wedges at the centre: nothing changes.
    wedge(c, br, true);
    EXPECT_EQ(normalize(), 0);
    EXPECT_EQ(wedge_from(c, h), 1);
}

}  // namespace
