// Query text decoders: comparison operators, element lists of query atoms
// and object references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/objects/zb_link_helpers.h"
#include "zb_propslots.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// The caller owns the ensemble and must destroy it; a text that cannot be decoded gives NULL,
// which the tests check before use.
zkit_ens *smiles(const char *text) {
    return ZBdecodeSmilesString(nullptr, text, 0, nullptr, nullptr, nullptr);
}

// With exact set, the whole text must be the operator; otherwise the operator is searched for
// within the text, so "a >= b" is undefined in the first form and OP_GE in the second. Set
// operators count only with allowsets: "x >< y" is OP_IN with it, but without it the search stops
// at the '>' and gives OP_GT.
TEST(ComparisonMode, ExactAndSearchForms) {
    struct Case {
        const char *text;
        int allowsets, exact, mode;
    } cases[] = {
        {">=", 0, 1, OP_GE},        {"x >< y", 1, 0, OP_IN},   {"a !>< b", 1, 0, OP_NOTIN},
        {"in", 0, 1, OP_UNDEFINED}, {"in", 1, 1, OP_IN},       {"<>", 1, 1, OP_NE},
        {"><", 1, 1, OP_IN},        {"range", 0, 1, OP_RANGE}, {"<->", 0, 1, OP_RANGE},
        {"<=", 0, 1, OP_LE},        {"!=", 0, 1, OP_NE},       {"!~", 0, 1, OP_NE},
        {">", 0, 1, OP_GT},         {"<", 0, 1, OP_LT},        {"=", 0, 1, OP_EQ},
        {"~", 0, 1, OP_EQ},         {"notin", 1, 1, OP_NOTIN}, {"!in", 1, 1, OP_NOTIN},
        {"a >= b", 0, 1, OP_UNDEFINED}, {"a >= b", 0, 0, OP_GE}, {"x >< y", 0, 0, OP_GT},
        {"ranges 1 5", 0, 0, OP_RANGE}, {"notin list", 1, 0, OP_NOTIN}, {"in list", 1, 0, OP_IN},
        {"a = b", 1, 0, OP_EQ},     {"", 1, 0, OP_UNDEFINED},  {"abc", 1, 1, OP_UNDEFINED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZBdecodeComparisonMode(c.text, c.allowsets, c.exact), c.mode)
            << c.text << " sets " << c.allowsets << " exact " << c.exact;
    EXPECT_EQ(ZBdecodeComparisonMode(nullptr, 1, 1), OP_UNDEFINED);
}

// One methane carries an empty A_QUERY value on its atoms, and the first atom is the target of
// each decode. The tests share the access record pac, whose slot and definition list() and type()
// use to read the result back.
class SearchList : public ::testing::Test {
protected:
    void SetUp() override {
        ens = smiles("C");
        ASSERT_NE(ens, nullptr);
        ZBinitPac(&pac, nullptr);
        ASSERT_EQ(ZBattachProp(ZBPROP("A_QUERY"), ens, ATTACH_SETNULL | ATTACH_MARKVALID, nullptr, &pac), 1);
        atom = reinterpret_cast<zkit_atom *>(ens->a.first);
    }
    void TearDown() override { ZBdestroyEns(ens, nullptr); }
    // The elements are copied out, so the result does not point into a field that the next decode
    // may replace.
    std::vector<int> list() {
        const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, "list");
        const IntVec &iv = obj(atom)->pval[pac.slot].c.fields[f].iv;
        return std::vector<int>(iv.elements, iv.elements + iv.size);
    }
    int type() {
        const int64_t f = ZBgetNamedCompoundFieldIndex(pac.ps, "type");
        return obj(atom)->pval[pac.slot].c.fields[f].l;
    }
    zkit_ens *ens = nullptr;
    zkit_atom *atom = nullptr;
    PropAccess pac;
};

// A plain list has type 2 and a negated one type 3. One negation sign anywhere negates the whole
// list, so "C,!N" gives {6, 7} with type 3, not a mixture. The cases reuse one atom, which also
// shows that a decode replaces the former list instead of adding to it.
TEST_F(SearchList, ListsNegationAndNumbers) {
    struct Case {
        const char *text;
        std::vector<int> elements;
        int type;
    } cases[] = {
        {"[C,N,O]", {6, 7, 8}, 2},   {"NOT C,N", {6, 7}, 3}, {"!C,N", {6, 7}, 3},
        {"#7,S", {7, 16}, 2},        {"{Cl Br}", {17, 35}, 2}, {"not (O)", {8}, 3},
        {"C,!N", {6, 7}, 3},         {"N&O", {7, 8}, 2},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ZBdecodeSearchList(c.text, atom, &pac, nullptr), 1) << c.text;
        EXPECT_EQ(list(), c.elements) << c.text;
        EXPECT_EQ(type(), c.type) << c.text;
    }
}

TEST_F(SearchList, Failures) {
    zbtest_last_error();
    EXPECT_EQ(ZBdecodeSearchList("Xx", atom, &pac, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 50);
    // These hold no usable element: nothing at all, separators alone, a number with a letter
    // behind it, a number sign without digits and a negation without a list.
    for (const char *bad : {"", " [ , ] ", "#7x", "#", "!"})
        EXPECT_EQ(ZBdecodeSearchList(bad, atom, &pac, nullptr), 0) << bad;
    EXPECT_EQ(ZBdecodeSearchList("C", nullptr, &pac, nullptr), 0);
    // A long hostile list is read without trouble.
    std::string many;
    for (int i = 0; i < 5000; i++) many += i ? ",C" : "C";
    ASSERT_EQ(ZBdecodeSearchList(many.c_str(), atom, &pac, nullptr), 1);
    // Repeated elements are kept, not merged, so the list has one entry for each "C" in the text.
    EXPECT_EQ(list().size(), 5000u);
}

TEST(ChemobjID, References) {
    zkit_ens *ens = smiles("CCO.C");
    ASSERT_NE(ens, nullptr);
    std::vector<zkit_atom *> atoms = atoms_of(ens);
    // The test indexes up to the seventh atom; ethanol and methane with hydrogens have 9 + 5 = 14.
    ASSERT_GE(atoms.size(), 8u);
    // Labels that differ from positions: the second and seventh atoms swap.
    PropAccess label;
    ZBinitPac(&label, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP(A_LABEL), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &label), 1);
    obj(atoms[1])->pval[label.slot].l = 7;
    obj(atoms[6])->pval[label.slot].l = 2;

    // A number after '#' is a position counted from one, while a bare number is a label, with
    // blanks around it ignored. After the swap, label 7 is therefore the second atom and label 2
    // the seventh.
    EXPECT_EQ(ZBdecodeChemobjID(&ens->a, "#3", nullptr), obj(atoms[2]));
    EXPECT_EQ(ZBdecodeChemobjID(&ens->a, " 7 ", nullptr), obj(atoms[1]));
    EXPECT_EQ(ZBdecodeChemobjID(&ens->a, "2", nullptr), obj(atoms[6]));
    zkit_chemobj *oxygen = ZBdecodeChemobjID(&ens->a, "A_ELEMENT 8", nullptr);
    ASSERT_NE(oxygen, nullptr);
    EXPECT_EQ(ival(ens, oxygen, A_ELEMENT), 8);
    // The largest molecule: ethanol.
    zkit_chemobj *primary = ZBdecodeChemobjID(&ens->m, "primary", nullptr);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(ZBfindMolecule(obj(atoms[0])), primary);

    // The message quotes the text as given and names the kind of list searched. The long number
    // must be refused as a whole, not cut down to a position that exists, and "primary" has no
    // meaning for bonds.
    struct Bad {
        zkit_control *list;
        const char *text;
        const char *message;
    } bad[] = {
        {&ens->a, "99", "Illegal atom specification `99'"},
        {&ens->a, "#0", "Illegal atom specification `#0'"},
        {&ens->a, "#999999999999", "Illegal atom specification `#999999999999'"},
        {&ens->a, "A_ELEMENT 92", "Illegal atom specification `A_ELEMENT 92'"},
        {&ens->a, "A_NOSUCHPROP 1", "Illegal atom specification `A_NOSUCHPROP 1'"},
        {&ens->a, "-3", "Illegal atom specification `-3'"},
        {&ens->a, "", "Illegal atom specification `'"},
        {&ens->b, "primary", "Illegal bond specification `primary'"},
    };
    for (const Bad &b : bad) {
        zbtest_last_error();
        EXPECT_EQ(ZBdecodeChemobjID(b.list, b.text, nullptr), nullptr) << b.text;
        char text[256];
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 459) << b.text;
        EXPECT_STREQ(text, b.message);
    }
    EXPECT_EQ(ZBdecodeChemobjID(nullptr, "1", nullptr), nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(ChemobjID, PrimaryAmongManyMolecules) {
    std::string text = "O";
    for (int i = 0; i < 3000; i++) text += i == 1500 ? ".CCN" : ".O";
    zkit_ens *ens = smiles(text.c_str());
    ASSERT_NE(ens, nullptr);
    zkit_chemobj *primary = ZBdecodeChemobjID(&ens->m, "primary", nullptr);
    ASSERT_NE(primary, nullptr);
    // The leading "O" has index 0 and round i of the loop adds the molecule with index i + 1, so
    // the ethylamine from round 1500 is at 1501.
    EXPECT_EQ(primary, ZBfindIndexedChemobjListObject(&ens->m, 1501));
    ZBdestroyEns(ens, nullptr);
}

TEST(ChemobjID, TiedLargestMoleculesKeepTheEarlier) {
    zkit_ens *ens = smiles("CC.CC");
    ASSERT_NE(ens, nullptr);
    zbtest_last_error();
    // Both ethanes are equally large; the first one is taken, and the tie is not reported as an
    // error.
    EXPECT_EQ(ZBdecodeChemobjID(&ens->m, "primary", nullptr), ens->m.first);
    EXPECT_EQ(zbtest_last_error(), 0);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
