// Positions of objects in their lists and the object at a position.
#include <gtest/gtest.h>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

// Builds a structure with three atoms and checks that finding an object by position and a position
// by object agree, first on a list without an item array and then on the same list with one.
TEST(FindObjects, IndexedObjectAndPosition) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_chemobj *atoms[3];
    for (auto &a : atoms) {
        a = ZBcreateAtom(4, nullptr, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(ZBappendChemobjList(&ens->a, a, 0, nullptr), 1);
    }
    ens->a.status.setup = 1;
    ASSERT_EQ(ens->a.array, nullptr);
    // Nothing is indexed yet, so position and object must match from the list alone; positions 3
    // and -1 lie just outside the range 0 to 2 and give null.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ZBfindIndexedChemobjListObject(&ens->a, i), atoms[i]);
        EXPECT_EQ(ZBgetChemobjListIndex(&ens->a, atoms[i]), i);
    }
    EXPECT_EQ(ZBfindIndexedChemobjListObject(&ens->a, 3), nullptr);
    EXPECT_EQ(ZBfindIndexedChemobjListObject(&ens->a, -1), nullptr);
    EXPECT_EQ(ZBgetChemobjListIndex(&ens->b, atoms[0]), -1);
    ASSERT_EQ(ZBcreateChemobjListItemArray(&ens->a, nullptr), 1);
    EXPECT_EQ(ZBfindIndexedChemobjListObject(&ens->a, 2), atoms[2]);
    EXPECT_EQ(ZBfindIndexedChemobjListObject(&ens->a, 3), nullptr);
    EXPECT_EQ(ZBfindIndexedChemobjListObject(nullptr, 0), nullptr);
    EXPECT_EQ(ZBestimateNumberOfLigands(reinterpret_cast<zkit_atom *>(atoms[0])), 0);
    EXPECT_EQ(ZBfindOtherBondAtom(nullptr, reinterpret_cast<zkit_atom *>(atoms[0])), nullptr);
    zbtest_free_ens(ens);
}

}  // namespace
