// List lookups and bit slots.
#include <gtest/gtest.h>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

// Checks how an ensemble's object lists are looked up and how per-object bits are handed out. A
// list is reached by row number, by name or by "#" and a number, and auxiliary lists are added to
// the ensemble when the create argument allows it. The bit slot test reserves a slot on a list,
// then sets, clears and counts that bit across the list's members. Each test starts from a fresh
// ensemble.
struct Find : ::testing::Test {
    zkit_ens *ens = nullptr;
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    void SetUp() override {
        ens = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
    }
    void TearDown() override { zbtest_free_ens(ens); }
};

TEST_F(Find, BuiltInListsByRow) {
    EXPECT_EQ(ZBfindChemobjList(0, major(), 0, nullptr), &ens->e);
    EXPECT_EQ(ZBfindChemobjList(1, major(), 0, nullptr), &ens->m);
    EXPECT_EQ(ZBfindChemobjList(2, major(), 0, nullptr), &ens->a);
    EXPECT_EQ(ZBfindChemobjList(3, major(), 0, nullptr), &ens->b);
    EXPECT_EQ(ZBfindChemobjList(4, major(), 0, nullptr), &ens->r);
    // The create argument is 1 here, so null means the row or name is refused, not just that the
    // list is absent.
    EXPECT_EQ(ZBfindChemobjList(-1, major(), 1, nullptr), nullptr);
    EXPECT_EQ(ZBfindNamedChemobjList("nosuch", major(), 1, nullptr), nullptr);
    // no reaction list without a reaction, and none is made for it
    EXPECT_EQ(ZBfindChemobjList(8, major(), 1, nullptr), nullptr);
    // A failed lookup must not leave an empty auxiliary entry behind.
    EXPECT_EQ(ens->nauxctl, 0);
    // only ensembles have these lists
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    EXPECT_EQ(ZBfindChemobjList(2, reinterpret_cast<zkit_majorobj *>(ds), 1, nullptr), nullptr);
    zbtest_free_dataset(ds);
}

TEST_F(Find, AuxiliaryListsAreMadeOnceOnDemand) {
    EXPECT_EQ(ZBfindNamedChemobjList("groups", major(), 0, nullptr), nullptr);
    zkit_control *g = ZBfindNamedChemobjList("groups", major(), 1, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(ZBctlTypeName(g), "Group");
    EXPECT_EQ(g->father, major());
    // "#7" and "groups" name the same list, so even with create set the existing one comes back
    // and the count stays 1.
    EXPECT_EQ(ZBfindNamedChemobjList("#7", major(), 1, nullptr), g);
    EXPECT_EQ(ens->nauxctl, 1);
    zkit_control *y = ZBattachChemobjList(ens, "#16", nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(ZBctlTypeName(y), "Ringsystem");
    // The second list goes in after the first, whose index stays 0.
    EXPECT_EQ(ens->auxctl[0], g);
    EXPECT_EQ(ZBattachChemobjList(ens, "nosuch", nullptr), nullptr);
    EXPECT_EQ(ens->nauxctl, 2);
}

TEST_F(Find, BitSlots) {
    zkit_chemobj *a = ZBcreateAtom(0, nullptr, nullptr), *b = ZBcreateAtom(0, nullptr, nullptr);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, a, 0, nullptr), 1);
    ASSERT_EQ(ZBappendChemobjList(&ens->a, b, 0, nullptr), 1);
    // slot 0 is held by the atom list itself
    int s = ZBreserveBitSlot(&ens->a, &s);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(ZBcountSetBitsInSlot(&ens->a, s), 2);
    // The result is the number of members handled, not of bits set: clearing both atoms gives 2,
    // and the count below then gives 0.
    EXPECT_EQ(ZBinitBitSlot(&ens->a, s, 0), 2);
    EXPECT_EQ(ZBcountSetBitsInSlot(&ens->a, s), 0);
    // Slot s is bit s of each member's bits word, so marking one of the two atoms by hand gives a
    // count of 1.
    a->bits |= 1u << s;
    EXPECT_EQ(ZBcountSetBitsInSlot(&ens->a, s), 1);
    EXPECT_EQ(ZBinitBitSlot(&ens->a, 5, 1), -1);   // not reserved
    EXPECT_EQ(ZBinitBitSlot(&ens->a, 32, 1), -1);  // no such bit
    // Slots 0 and 1 are taken, so 30 more reservations use up the 32 bits and the next one fails.
    for (int i = 2; i < 32; i++) EXPECT_EQ(ZBreserveBitSlot(&ens->a, nullptr), i);
    EXPECT_EQ(ZBreserveBitSlot(&ens->a, nullptr), -1);
    EXPECT_EQ(ZBreserveBitSlot(nullptr, nullptr), -1);
    // the ensemble list has one member however it is chained
    EXPECT_EQ(ZBreserveBitSlot(&ens->e, &s), 0);
    EXPECT_EQ(ZBinitBitSlot(&ens->e, 0, 1), 1);
}

}  // namespace
