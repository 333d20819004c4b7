// Property result sets: the objects associated with an atom, a bond or an
// ensemble for each property, their values and the printed lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zb_molbuild.h"
#include "zorbek.h"

namespace {

using namespace zbmol;

// Checks the result sets that ZBgetPropertyResultSet builds for a small ensemble with known
// elements and bond orders. Each test asks for properties of one object, an atom, a bond, a
// molecule or the ensemble, then compares the objects and values in each entry. The same set is
// also rendered to text through a memory stream, so the stored values and the printed lines are
// checked together. Sets are released with ZBfreePropertyResultSet once their text has been
// compared.
std::string printed(const PropResultSet *set) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    ZBprintPropertyResultSet(fp, set);
    // The stream only guarantees buf and len after a flush or close, so it must be closed before
    // the string is built from them.
    std::fclose(fp);
    std::string s(buf, len);
    // The stream allocated buf with malloc, and releasing it is left to the caller.
    std::free(buf);
    return s;
}

// C-C=O plus a lone N: atom 1 has two bonds, atom 3 none.
struct Chain : ::testing::Test {
    Mol m;
    zkit_bond *b1 = nullptr, *b2 = nullptr;
    void SetUp() override {
        m.atoms_of({6, 6, 8, 7});
        b1 = m.bond(0, 1, 1);
        b2 = m.bond(1, 2, 2);
        m.set(B_ORDER, b1, 1);
        m.set(B_ORDER, b2, 2);
    }
    zkit_chemobj *atom(int i) { return obj(m[i]); }
};

TEST_F(Chain, AtomWithAtomAndBondProperties) {
    const PropArg props[] = {ZBPROP(A_ELEMENT), ZBPROP(B_ORDER)};
    const int flags[] = {0, 0};
    // Atom 1 lies in b1 (0-1) and b2 (1-2), so the bond property yields two entries of objects and
    // values, while the atom property yields just the atom itself.
    PropResultSet *set = ZBgetPropertyResultSet(atom(1), 2, props, flags, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 2);
    EXPECT_EQ(set->object, atom(1));
    EXPECT_EQ(set->major, m.major());
    ASSERT_EQ(set->entries[0].n, 1);
    EXPECT_EQ(set->entries[0].objects[0], atom(1));
    EXPECT_EQ(set->entries[0].values[0].l, 6);
    ASSERT_EQ(set->entries[1].n, 2);
    EXPECT_EQ(set->entries[1].objects[0], obj(b1));
    EXPECT_EQ(set->entries[1].objects[1], obj(b2));
    EXPECT_EQ(set->entries[1].values[0].l, 1);
    EXPECT_EQ(set->entries[1].values[1].l, 2);
    // A printed line is the property name, a tab, the values joined by commas, and a newline.
    EXPECT_EQ(printed(set), "A_ELEMENT\t6\nB_ORDER\t1,2\n");
    EXPECT_EQ(ZBfreePropertyResultSet(set, nullptr), 1);
}

TEST_F(Chain, EnsembleGivesEveryAtomInOrder) {
    const PropArg props[] = {ZBPROP(A_ELEMENT)};
    PropResultSet *set = ZBgetPropertyResultSet(obj(m.ens), 1, props, nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    // The lone N counts too: membership in the ensemble decides, not being bonded.
    ASSERT_EQ(set->entries[0].n, 4);
    const long z[] = {6, 6, 8, 7};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(set->entries[0].objects[i], atom(i));
        EXPECT_EQ(set->entries[0].values[i].l, z[i]);
    }
    EXPECT_EQ(printed(set), "A_ELEMENT\t6,6,8,7\n");
    ZBfreePropertyResultSet(set, nullptr);
}

TEST_F(Chain, BondGivesItsTwoAtoms) {
    const PropArg props[] = {ZBPROP(A_ELEMENT), ZBPROP(B_ORDER)};
    PropResultSet *set = ZBgetPropertyResultSet(obj(b2), 2, props, nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    // b2 joins atoms 1 and 2, hence the elements 6 and 8 in that order.
    ASSERT_EQ(set->entries[0].n, 2);
    EXPECT_EQ(set->entries[0].values[0].l, 6);
    EXPECT_EQ(set->entries[0].values[1].l, 8);
    EXPECT_EQ(printed(set), "A_ELEMENT\t6,8\nB_ORDER\t2\n");
    ZBfreePropertyResultSet(set, nullptr);
}

TEST_F(Chain, EmptyEntryEndsItsLine) {
    const PropArg props[] = {ZBPROP(B_ORDER), ZBPROP(A_ELEMENT)};
    PropResultSet *set = ZBgetPropertyResultSet(atom(3), 2, props, nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    // Atom 3 has no bonds; the entry stays in the set with n 0, and its line still prints name,
    // tab and newline so that A_ELEMENT starts on a fresh line.
    EXPECT_EQ(set->entries[0].n, 0);
    EXPECT_EQ(printed(set), "B_ORDER\t\nA_ELEMENT\t7\n");
    ZBfreePropertyResultSet(set, nullptr);
}

// A text is printed whole, not only its first word.
TEST_F(Chain, TextsArePrintedWhole) {
    PropValue v = pv_null;
    char name[] = "acetaldehyde and ammonia";
    v.S.s = name;
    // The length leaves out the terminating zero.
    v.S.len = static_cast<uint32_t>(std::strlen(name));
    ASSERT_TRUE(ZBensProp(ZBPROP("E_NAME"), m.ens, &v, 1, nullptr, nullptr));
    const PropArg props[] = {ZBPROP("E_NAME")};
    PropResultSet *set = ZBgetPropertyResultSet(obj(m.ens), 1, props, nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(printed(set), "E_NAME\tacetaldehyde and ammonia\n");
    ZBfreePropertyResultSet(set, nullptr);
}

TEST_F(Chain, NoRuleGivesNull) {
    // The molecule list is read right after this, so the molecule property is requested first.
    ASSERT_TRUE(ZBneed(ZBPROP(M_NATOMS), m.major(), 0, nullptr, nullptr));
    ASSERT_NE(m.ens->m.first, nullptr);
    PropAccess pac{};
    // Fills pac, which the association calls below take in place of a property name.
    ASSERT_TRUE(ZBneed(ZBPROP(A_ELEMENT), m.major(), 0, nullptr, &pac));
    zkit_chemobj *arr[4];
    // an atom property asked for a molecule: no rule
    EXPECT_EQ(ZBgetPacAssociatedChemobjArray(&pac, m.ens->m.first, 4, arr), -1);
    const PropArg props[] = {ZBPROP(A_ELEMENT)};
    EXPECT_EQ(ZBgetPropertyResultSet(m.ens->m.first, 1, props, nullptr, nullptr, nullptr), nullptr);
    // the association stops at max
    EXPECT_EQ(ZBgetPacAssociatedChemobjArray(&pac, obj(m.ens), 2, arr), 2);
    // With room for 2 of the 4 atoms, the first two in ensemble order are stored.
    EXPECT_EQ(arr[1], atom(1));
    EXPECT_EQ(ZBfreePropertyResultSet(nullptr, nullptr), 1);
}

}  // namespace
