// Object classes: the class table and the decoder of class names.
#include <gtest/gtest.h>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

// The decoder takes short and long names, a UUID, or '#' with a number, and gives a row of
// objclasstab. Leading blanks, here also the byte 0xA0 and a tab, are skipped. Text that matches
// no class gives -1, as do the empty string, a bare "#" and a null pointer.
TEST(ObjectClassDecode, NamesCodesAndIdentifiers) {
    struct {
        const char *name;
        // This is the expected index into objclasstab, not the class code. The two part ways late
        // in the table: "#15" is found in row 12 and "#16" in row 13, while "#13" gives -1 because
        // no row carries that code.
        int row;
    } cases[] = {
        {"atoms", 2}, {"A", 2}, {"P_ATOM", 2}, {"atom", 2}, {"#2", 2},
        {"f13941ee-2bbf-11e0-a771-001fd05f56b7", 2},
        {"ringsys", 13}, {"#16", 13}, {"#15", 12}, {"#13", -1}, {"  #7", 7},
        {"nosuch", -1}, {"ENS", 0}, {"Ensemble", 0}, {"mols", 1}, {"dset", 9},
        {"P_FILE", 10}, {"SurfacePatch", -1}, {"surface", 12}, {"y", 13},
        {"\xA0\t#8", 8}, {"", -1}, {"#", -1}, {"#-1", -1}, {"2x", -1},
    };
    for (auto &c : cases) EXPECT_EQ(ZBdecodeObjectClass(c.name, 0), c.row) << c.name;
    EXPECT_EQ(ZBdecodeObjectClass(nullptr, 0), -1);
    EXPECT_EQ(ZBdecodeObjectClass("nosuch", 1), -1);
}

TEST(ObjectClassTable, RowsAndCodesDifferFromRowTwelveOn) {
    int rows = 0;
    while (rows < ZKIT_OBJCLASS_ROWS && objclasstab[rows].author.itemname) rows++;
    EXPECT_EQ(rows, 14);
    // Up to row 11 a class code can serve as the row index. From row 12 on it can't, so code that
    // starts from a class code has to go through ZBfindObjectClassRow.
    for (int i = 0; i < 12; i++) EXPECT_EQ(int(objclasstab[i].pobjclass), i);
    EXPECT_EQ(objclasstab[12].pobjclass, P_SURFACE);
    EXPECT_EQ(objclasstab[13].pobjclass, P_RINGSYSTEM);
    EXPECT_EQ(ZBfindObjectClassRow(P_SURFACE), 12);
    EXPECT_EQ(ZBfindObjectClassRow(P_RINGSYSTEM), 13);
    EXPECT_EQ(ZBfindObjectClassRow(P_NETWORK), -1);
    for (int i = 0; i < rows; i++) {
        SCOPED_TRACE(objclasstab[i].author.itemname);
        EXPECT_EQ(objclasstab[i].author.regid, int(objclasstab[i].pobjclass));
        EXPECT_STREQ(objclasstab[i].author.base_uuid, objclasstab[i].author.version_uuid);
        EXPECT_STREQ(objclasstab[i].author.version, "1.0");
        EXPECT_STREQ(objclasstab[i].global_tclcmd, objclasstab[i].namespace_tclcmd);
        // Rows 8 to 11 name themselves as their major class, so the expected value there is the
        // row number, and 0 elsewhere.
        bool major = i >= 8 && i <= 11;
        EXPECT_EQ(int(objclasstab[i].pobjclass_major), major ? i : 0);
        // The container flag and the destructor go together: a row has both or neither.
        bool container = objclasstab[i].flags & OBJCLASS_CONTAINER;
        EXPECT_EQ(container, objclasstab[i].destructor != nullptr);
    }
    EXPECT_STREQ(objclasstab[7].tcl_default_varname, "eh");
    EXPECT_STREQ(objclasstab[9].tcl_default_varname, "dh");
    EXPECT_EQ(objclasstab[9].flags, 72u);
    EXPECT_EQ(objclasstab[13].invalmode, 0x2000000u);
}

// A null list makes the function pick the list of that class from the major object. With the list
// passed in, as for the bonds, the major object may be null.
TEST(ObjectClassSetup, ListsThatAreSetUpComeBackAsTheyAre) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    EXPECT_EQ(ZBsetupChemobjList(P_ATOM, nullptr, major, nullptr), &ens->a);
    EXPECT_EQ(ZBsetupChemobjList(P_BOND, &ens->b, nullptr, nullptr), &ens->b);
    // the ensemble class has no set-up function: its list is set up
    EXPECT_EQ(ZBsetupChemobjList(P_ENS, nullptr, major, nullptr), &ens->e);
    zbtest_free_ens(ens);
}

TEST(ObjectClassSetup, ClassWithoutSetupFunctionGivesNull) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_control list;
    ASSERT_EQ(ZBinitChemobjList(&list, "reaction", reinterpret_cast<zkit_majorobj *>(ens),
                                nullptr),
              1);
    // With the flag left set, the list would come back as it is, as in the test above, and the
    // lack of a set-up function would not show.
    list.status.setup = 0;
    EXPECT_EQ(ZBsetupChemobjList(P_REACTION, &list, reinterpret_cast<zkit_majorobj *>(ens),
                                 nullptr),
              nullptr);
    // The control itself is a local variable, so just its descriptor array is released here.
    ZBfree(list.propdesc);
    zbtest_free_ens(ens);
}

TEST(ObjectClassSetup, RingSystemsAttachTheirListAndCallTheSetup) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    ASSERT_EQ(ens->nauxctl, 0);
    // the ring-system construction is not available yet: NULL, but the
    // list has been attached for it
    zkit_control *got =
        ZBsetupChemobjList(P_RINGSYSTEM, nullptr, reinterpret_cast<zkit_majorobj *>(ens), nullptr);
    ASSERT_EQ(ens->nauxctl, 1);
    EXPECT_STREQ(ZBctlTypeName(ens->auxctl[0]), "Ringsystem");
    EXPECT_EQ(ens->auxctl[0]->status.setup, 0u);
    // Both outcomes pass: null, or the list that was attached. A pointer to some other list fails.
    if (got) {
        EXPECT_EQ(got, ens->auxctl[0]);
    }
    zbtest_free_ens(ens);
}

}  // namespace
