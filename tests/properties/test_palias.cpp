// Property aliases.
#include <gtest/gtest.h>

#include <string>

#include "zorbek.h"

namespace {

// A PropArg carries either a property code or the address of a name, so the string has to outlive
// the call it is passed to.
PropArg N(const char *s) { return reinterpret_cast<PropArg>(s); }

// Both tests share the global database and alias list, set up once. The second needs the list
// empty and A_ONE still defined, and it deletes A_ONE at its end, so the order of the tests
// matters.
class Aliases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr), 1);
        ZBinitPropertyAliasList(&globcontrol.aliaslist);
        ASSERT_NE(ZBcreatePropDefinition(N("A_ONE"), 1, 1, nullptr), nullptr);
        ASSERT_NE(ZBcreatePropDefinition(N("A_TWO"), 1, 1, nullptr), nullptr);
        ASSERT_NE(ZBcreatePropDefinition(N("M_ONE"), 1, 1, nullptr), nullptr);
    }
    PropDatabase *db = &globcontrol.propdb;
    PropAliasList *list = &globcontrol.aliaslist;
    // The name must already be defined, as the result is dereferenced unchecked.
    PropCode code(const char *n) { return ZBgetPropDefinition(N(n), 0)->pid; }
};

TEST_F(Aliases, CreateResolveReplaceDelete) {
    EXPECT_EQ(ZBcreatePropertyAlias(db, list, "A_FOO", N("M_ONE"), nullptr), 0);  // class differs
    EXPECT_EQ(ZBcreatePropertyAlias(db, list, "A_FOO", N("A_NONE"), nullptr), 0);  // no target
    EXPECT_EQ(ZBcreatePropertyAlias(db, list, "a_foo", N("A_ONE"), nullptr), 0);   // not a name

    ASSERT_EQ(ZBcreatePropertyAlias(db, list, "A_ALT", N("A_ONE"), nullptr), 1);
    EXPECT_EQ(ZBresolvePropertyAlias(db, list, N("A_ALT")), code("A_ONE"));
    EXPECT_EQ(ZBgetPropDefinition(N("A_ALT"), 0), ZBgetPropDefinition(N("A_ONE"), 0));
    // What is not an alias comes back as it was given: a code as that code, and a defined name as
    // the name, not its code.
    EXPECT_EQ(ZBresolvePropertyAlias(db, list, code("A_TWO")), code("A_TWO"));
    EXPECT_EQ(ZBresolvePropertyAlias(db, list, N("A_TWO")), N("A_TWO"));

    ASSERT_EQ(ZBcreatePropertyAlias(db, list, "A_ALT", N("A_TWO"), nullptr), 1);
    // Creating an existing alias again points it at the new target in the same entry. The count of
    // 1 also shows that the three refused calls left nothing behind.
    EXPECT_EQ(list->nused, 1);
    EXPECT_EQ(ZBresolvePropertyAlias(db, list, N("A_ALT")), code("A_TWO"));

    ASSERT_EQ(ZBcreatePropertyAlias(db, list, "A_ALSO", N("A_TWO"), nullptr), 1);
    EXPECT_EQ(ZBdeletePropertyAliasTo(db, list, code("A_TWO")), 2);
    EXPECT_EQ(list->nused, 0);
    EXPECT_EQ(ZBresolvePropertyAlias(db, list, N("A_ALT")), N("A_ALT"));
    EXPECT_EQ(ZBgetPropDefinition(N("A_ALT"), 0), nullptr);
    EXPECT_EQ(ZBdeletePropertyAlias(db, list, "A_ALT"), 0);
}

TEST_F(Aliases, ListGrowsBeyondTwenty) {
    std::string names[25];
    for (int i = 0; i < 25; ++i) {
        names[i] = "A_MANY" + std::to_string(i);
        ASSERT_EQ(ZBcreatePropertyAlias(db, list, names[i].c_str(), N("A_ONE"), nullptr), 1);
    }
    EXPECT_EQ(list->nalloc, 40);
    EXPECT_EQ(list->nused, 25);
    // Resolving all 25 after the list has grown shows that the earlier entries survived.
    for (auto &n : names) EXPECT_EQ(ZBresolvePropertyAlias(db, list, N(n.c_str())), code("A_ONE"));
    // A_MANY3 was the fourth name put into an empty list, so it held entry 3. The others keep
    // their places, and A_AGAIN later lands in that gap.
    EXPECT_EQ(ZBdeletePropertyAlias(db, list, "A_MANY3"), 1);
    EXPECT_EQ(list->nused, 24);
    // A freed entry is taken again before the list grows.
    ASSERT_EQ(ZBcreatePropertyAlias(db, list, "A_AGAIN", N("A_ONE"), nullptr), 1);
    EXPECT_EQ(list->nalloc, 40);
    EXPECT_STREQ(list->entries[3].name, "A_AGAIN");
    // Deleting the target removes its aliases.
    EXPECT_EQ(ZBdeletePropDefinition(ZBgetPropDefinition(N("A_ONE"), 0), nullptr), 1);
    // All 25 aliases, the 24 left and A_AGAIN, pointed at A_ONE.
    EXPECT_EQ(list->nused, 0);
}

}  // namespace
