// Subfields named in property arguments and the field reference record.
#include <gtest/gtest.h>

#include <cstring>

#include "zorbek.h"

namespace {

// Subfields written in parentheses after a property name are cut out as text and then resolved to
// an index through the property's definition. Def ties such a definition to a scope, so the names
// resolve only while a test holds it. The record that describes a field is checked separately for
// its initial content.
struct Def {
    PropDefinitionP d;
    Def(const char *name, PropValueType type, const char *subfields) {
        d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 0, 0, nullptr);
        d->pvtype = type;
        // The definition gets a heap copy of the text. Only compound types have it parsed into
        // fields; for others it stays a list of words.
        d->subfields = subfields ? ZBdupString(subfields, nullptr) : nullptr;
        if (subfields && (type == P_COMPOUND || type == P_COMPOUNDVEC))
            ZBparsePropDefinitionCompoundFields(d, nullptr);
    }
    ~Def() { ZBdeletePropDefinition(d, nullptr); }
};

TEST(SubfieldNames, TextBetweenFirstOpenAndLastClose) {
    char out[80];
    // The limit counts characters without the closing zero: 2 turns "abc" into "ab" and needs
    // three bytes. A limit of 74 therefore fits the buffer of 80.
    struct { const char *arg; int max; const char *want; } cases[] = {
        {"A_X(a(b))", 74, "a(b)"}, {"A_X(abc)", 2, "ab"}, {"A_X(a)b)", 74, "a)b"},
        {"A_X()", 74, nullptr},    {"A_X", 74, nullptr},  {"A_X)(", 74, nullptr},
        {"  ", 74, nullptr},       {nullptr, 74, nullptr},
    };
    for (auto &c : cases) {
        std::strcpy(out, "junk");
        char *r = ZBpropSubfield(out, c.arg, c.max);
        if (c.want) {
            EXPECT_EQ(r, out) << c.arg;
            EXPECT_STREQ(out, c.want) << c.arg;
        } else {
            EXPECT_EQ(r, nullptr) << (c.arg ? c.arg : "NULL");
            EXPECT_STREQ(out, "");
        }
    }
}

TEST(SubfieldNames, IndexByFieldNameNumberAndWordPrefix) {
    Def cpd("A_SFTEST_CPD", P_COMPOUND, "alpha:int beta:double gamma");
    Def vec("A_SFTEST_VEC", P_INTVEC, "first second third");
    Def plain("A_SFTEST_PLAIN", P_INT, "one two");
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_CPD(beta)"), 1);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_CPD(gamma)"), 2);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_CPD(delta)"), -1);
    // A number is taken as it stands, even beyond the three named words.
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_VEC(7)"), 7);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_VEC(sec)"), 1);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_VEC(third)"), 2);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_VEC(fourth)"), -1);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_VEC"), -1);
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_PLAIN(one)"), -1);  // not indexable
    EXPECT_EQ(ZBpropSubfieldIndex("A_SFTEST_NONE(1)"), -1);
}

TEST(SubfieldNames, FieldDefinitionRecord) {
    int32_t rec[7];
    // The fill pattern exposes any of the seven entries that the call leaves unwritten.
    std::memset(rec, 0x55, sizeof rec);
    ZBinitPropFieldDefinition(rec);
    const int32_t want[7] = {0, -1, -1, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(rec, want, sizeof want), 0);
    ZBinitPropFieldDefinition(nullptr);
}

}  // namespace
