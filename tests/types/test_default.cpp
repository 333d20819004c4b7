// Default values: what a definition's default text stands for, type by
// type, through the registry's Default members and ZBdecodeDefaultValue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zb_typedef.h"
#include "zorbek.h"

namespace {

// The library started once for the structure texts.
void start() {
    // The check lets every test call this, in whatever order they run, while ZBinit is called only
    // as long as the library is not initialized.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
}

PropDefinitionP newdef(const char *name, PropValueType type, const char *subfields = nullptr) {
    start();
    return zbtype::newdef(name, type, subfields);
}

using zbtype::last_error;

// One default read by the type's member without a definition (or with ps).
struct Dflt {
    int type;
    PropValue v = pv_null;
    int ok = 0, error = 0;
    // The error is taken once before the read and dropped. The table of counted vectors relies on
    // this: a row that expects error 0 follows directly on one that left 411.
    Dflt(int t, const char *text, PropDefinitionP ps = nullptr) : type(t) {
        last_error();
        ok = pvtab[t].defaultvalue(text, ps, nullptr, nullptr, &v);
        error = last_error();
    }
    // The value is released when the object leaves its scope. Tests that count references put it
    // in a block of its own for that reason.
    ~Dflt() { ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr); }
};

// The elements are read through the iv member whatever integer vector type was decoded, so this
// also serves P_SPARSEINTVEC and shows its packed elements. A size of 0 gives an empty list.
std::vector<int> ints(const PropValue &v) {
    return std::vector<int>(v.iv.elements, v.iv.elements + v.iv.size);
}

TEST(Default, ScalarsWithoutText) {
    Dflt d(P_DOUBLE, nullptr);
    // A double without a text is positive infinity and not 0, unlike the integer below.
    EXPECT_TRUE(std::isinf(d.v.d) && d.v.d > 0);
    Dflt i(P_INT, nullptr);
    EXPECT_EQ(i.v.l, 0);
    Dflt c(P_COLOR, "");
    EXPECT_STREQ(c.v.color.name, "black");
    Dflt date(P_DATE, nullptr);
    EXPECT_EQ(date.v.tsp.ti, 0);
    // The offset is kept in seconds with the opposite sign: a tzoffset of -3600 gives a tz of 60.
    EXPECT_EQ(date.v.tsp.tz, -globcontrol.tzoffset / 60);  // minutes east
    Dflt neg(P_INT, "-12");
    EXPECT_EQ(neg.v.l, -12);
    PropDefinitionP named = newdef("A_DEFAULT_NAMED", P_INT);
    // Names in penum stand for their position counted from 0, so "high" is 2.
    named->penum = ZBdupString("low:mid:high", nullptr);
    Dflt byname(P_INT, "high", named);
    EXPECT_EQ(byname.v.l, 2);
    // An empty text falls back to the definition's own default text.
    PropDefinitionP fb = newdef("A_DEFAULT_FALLBACK", P_DOUBLE);
    fb->pdefault = ZBdupString("1.25", nullptr);
    Dflt fallback(P_DOUBLE, "", fb);
    EXPECT_DOUBLE_EQ(fallback.v.d, 1.25);
    // A default of dots asks for itself only once.
    PropDefinitionP dots = newdef("A_DEFAULT_DOTS", P_DOUBLE);
    dots->pdefault = ZBdupString("...", nullptr);
    PropValue v = pv_null;
    // The default text refers back to the default itself. The result 0 shows that the lookup gives
    // up instead of going round without end.
    EXPECT_EQ(ZBpropDefault(dots, nullptr, &v), 0);
}

TEST(Default, IntegerPairsWithoutDefinition) {
    // A single number fills both halves, and a semicolon or a comma parts two. A text that is no
    // number gives 0 for both and is not checked for an error here.
    const struct {
        const char *text;
        int x, y;
    } cases[] = {{"5", 5, 5}, {"5;6", 5, 6}, {"5, 6", 5, 6}, {"x", 0, 0}};
    for (const auto &c : cases) {
        Dflt d(P_INTPAIR, c.text);
        EXPECT_EQ(d.v.ip.ip_x, c.x) << c.text;
        EXPECT_EQ(d.v.ip.ip_y, c.y) << c.text;
    }
}

TEST(Default, CountedVectors) {
    // The text is a count and, after a colon, the value for each element; a missing value means 0.
    // Sparse elements add their position below the value: 2 << 10 is 2048, then 2049 and 2050. "x"
    // has no count and gives an empty vector with success, while a count that is too large fails
    // and also leaves size 0.
    const struct {
        int type;
        const char *text;
        int ok, error;
        std::vector<int> want;
    } cases[] = {
        {P_INTVEC, "3:7", 1, 0, {7, 7, 7}},
        {P_INTVEC, "3", 1, 0, {0, 0, 0}},
        {P_INTVEC, "0:5", 1, 0, {}},
        {P_INTVEC, "x", 1, 0, {}},
        {P_SPARSEINTVEC, "1024:1", 0, 411, {}},
        {P_SPARSEINTVEC, "3:2", 1, 0, {2048, 2049, 2050}},
        {P_INTVEC, "4294967295:1", 0, 368, {}},
    };
    for (const auto &c : cases) {
        Dflt d(c.type, c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(ints(d.v), c.want);
    }
    // Only the colon ends the count, so the comma stays in the value and both elements are the
    // pair 3 and 4.
    Dflt pairs(P_INTPAIRVEC, "2:3,4");
    ASSERT_EQ(pairs.v.ipv.size, 2u);
    EXPECT_EQ(pairs.v.ipv.elements[1].ip_x, 3);
    EXPECT_EQ(pairs.v.ipv.elements[1].ip_y, 4);
    Dflt dv(P_DOUBLEVEC, "2:1.5");
    ASSERT_EQ(dv.v.dv.size, 2u);
    EXPECT_DOUBLE_EQ(dv.v.dv.elements[1], 1.5);
}

TEST(Default, BitVectorsSetExactlyTheirBits) {
    // The sizes lie on both sides of a word boundary. The count word follows the last data word:
    // for 40 bits it has index 39 / 32 + 1 = 2, for 32 bits index 1.
    for (int n : {40, 32, 1, 64}) {
        const std::string text = std::to_string(n) + ":1";
        Dflt d(P_BITVEC, text.c_str());
        ASSERT_EQ(d.v.bv.size, static_cast<uint32_t>(n));
        EXPECT_EQ(ZBbvecBitcount(&d.v.bv), n);
        EXPECT_EQ(d.v.bv.elements[(n - 1) / 32 + 1], static_cast<uint32_t>(n));
    }
    Dflt clear(P_BITVEC, "40");
    EXPECT_EQ(clear.v.bv.size, 40u);
    EXPECT_EQ(ZBbvecBitcount(&clear.v.bv), 0);
    // The last word's bits past the vector stay clear.
    Dflt forty(P_BITVEC, "40:1");
    // 40 - 32 leaves 8 bits for the second word, and as bits fill from the top these are the
    // 0xFF000000.
    EXPECT_EQ(forty.v.bv.elements[1], 0xFF000000u);
}

TEST(Default, StringsAndStringVectors) {
    // Only NULL in capitals means no string. A pair of quotes gives an empty string that does
    // exist, and "null" is ordinary text.
    Dflt null(P_STRING, "NULL");
    EXPECT_EQ(null.v.S.s, nullptr);
    Dflt empty(P_STRING, "\"\"");
    ASSERT_NE(empty.v.S.s, nullptr);
    EXPECT_STREQ(empty.v.S.s, "");
    Dflt lower(P_STRING, "null");
    EXPECT_STREQ(lower.v.S.s, "null");
    Dflt two(P_STRINGVEC, "2:ab");
    ASSERT_EQ(two.v.zv.size, 2u);
    EXPECT_STREQ(two.v.zv.elements[1], "ab");
    // Without a count the whole text is a single element. In the absent case below it is the other
    // way round: a count without a text gives that many null strings.
    Dflt one(P_STRINGVEC, "abc");
    ASSERT_EQ(one.v.zv.size, 1u);
    EXPECT_STREQ(one.v.zv.elements[0], "abc");
    Dflt negative(P_STRINGVEC, "-1:x");
    EXPECT_EQ(negative.ok, 0);
    EXPECT_EQ(negative.error, 368);
    Dflt absent(P_UNICODEVEC, "2");
    ASSERT_EQ(absent.v.ucv.size, 2u);
    EXPECT_EQ(absent.v.ucv.elements[0], nullptr);
    Dflt ss(P_SHORTSTRING, "abcdefghij");
    EXPECT_EQ(std::string(ss.v.ss.s, 8), "abcdefgh");
    Dflt tensor(P_TENSOR, nullptr);
    ASSERT_EQ(tensor.v.t.size, 9u);
    for (int i = 0; i < 9; i++) EXPECT_EQ(tensor.v.t.elements[i], 0.0);
    Dflt colours(P_COLORVEC, "2:red");
    ASSERT_EQ(colours.v.cov.size, 2u);
    EXPECT_STREQ(colours.v.cov.elements[1].name, colours.v.cov.elements[0].name);
    // The names are equal as texts but lie at different addresses, so each element can release its
    // own.
    EXPECT_NE(colours.v.cov.elements[1].name, colours.v.cov.elements[0].name);
}

TEST(Default, CompoundFieldsTakeTheirTypesDefaults) {
    PropDefinitionP inner = newdef("A_DEFAULT_INNER", P_DOUBLE);
    inner->pdefault = ZBdupString("9.5", nullptr);
    PropDefinitionP ps = newdef("A_DEFAULT_COMPOUND", P_COMPOUND, "a:int b:A_DEFAULT_INNER c:int");
    ASSERT_EQ(ps->cpdinfo.nfields, 3);
    // The count is taken once the compound's definition exists, so that the differences below come
    // from the values alone.
    const int refs = inner->prefcount;
    {
        Dflt d(P_COMPOUND, "1,2", ps);
        ASSERT_EQ(d.ok, 1);
        ASSERT_NE(d.v.c.fields, nullptr);
        EXPECT_EQ(d.v.c.fields[0].l, 1);
        // The field gets 2.0 from the second word, so the 9.5 of its own definition does not
        // apply. The third field has no word left and takes the 0 of an int.
        EXPECT_DOUBLE_EQ(d.v.c.fields[1].d, 2.0);
        EXPECT_EQ(d.v.c.fields[2].l, 0);
        // A compound value holds one reference to the field's definition while it lives. It is
        // given back at the end of the block, where the count must equal refs again.
        EXPECT_EQ(inner->prefcount, refs + 1);
    }
    EXPECT_EQ(inner->prefcount, refs);
    {
        Dflt d(P_COMPOUNDVEC, "ignored", ps);
        ASSERT_EQ(d.ok, 1);
        EXPECT_EQ(inner->prefcount, refs + 1);
    }
    EXPECT_EQ(inner->prefcount, refs);
}

// A definition may hold itself in a field: a default text of such a
// compound never ends (each field reads its word again as a compound).
// The default fails with error 368 instead of reading down the stack; the
// value is left empty and gives its references back.
TEST(Default, CompoundThatHoldsItselfFailsInsteadOfRecursing) {
    PropDefinitionP self = newdef("A_DEFAULT_SELF", P_COMPOUND, "a:A_DEFAULT_SELF b:int");
    ASSERT_EQ(self->cpdinfo.nfields, 2);
    // The field must point to the very definition that contains it, or the texts below would not
    // recurse at all.
    ASSERT_EQ(self->cpdinfo.fields[0].ps, self);
    const int refs = self->prefcount;
    for (const char *text : {"1", "1,2", "x y"}) {
        Dflt d(P_COMPOUND, text, self);
        EXPECT_EQ(d.ok, 0) << text;
        EXPECT_EQ(d.error, 368) << text;
        // All bytes are compared with the null value, so no half-built field storage may remain
        // after the failure.
        EXPECT_EQ(std::memcmp(&d.v, &pv_null, sizeof d.v), 0) << text;
        EXPECT_EQ(self->prefcount, refs) << text;
    }
    // Without text the empty value is made as before.
    Dflt empty(P_COMPOUND, "", self);
    EXPECT_EQ(empty.ok, 1);
    EXPECT_NE(empty.v.c.fdata, nullptr);
}

TEST(Default, StructuresAreOwnedByTheirValue) {
    start();
    PropDefinitionP ps = newdef("E_DEFAULT_STRUCTURE", P_STRUCTURE);
    {
        Dflt d(P_STRUCTURE, "CCO", ps);
        ASSERT_EQ(d.ok, 1);
        ASSERT_NE(d.v.ep, nullptr);
        EXPECT_EQ(d.v.ep->a.n, 9u);  // ethanol with its hydrogens
    }
    // NULL is a valid default for a structure: the read succeeds and there is no ensemble, unlike
    // the refused texts below, which give 0.
    Dflt none(P_STRUCTURE, "NULL", ps);
    EXPECT_EQ(none.ok, 1);
    EXPECT_EQ(none.v.ep, nullptr);
    // Object texts are never files, addresses or names.
    for (const char *t : {"/etc/hostname", "http://127.0.0.1:1/structures/ethanol.mol", "file:/etc/hostname"}) {
        Dflt d(P_STRUCTURE, t, ps);
        EXPECT_EQ(d.ok, 0) << t;
        EXPECT_EQ(d.v.ep, nullptr) << t;
    }
}

TEST(Default, DecodeDefaultValueUsesTheRow) {
    PropDefinitionP ps = newdef("A_DEFAULT_DECODE", P_INTVEC);
    PropValue v = pv_null;
    ASSERT_EQ(ZBdecodeDefaultValue("2:4", ps, nullptr, nullptr, &v), 1);
    EXPECT_EQ(ints(v), (std::vector<int>{4, 4}));
    // The vector is released before v is used again for the network type, since the next read
    // would overwrite its pointer.
    ZBfreePropValue(&v, P_INTVEC, nullptr, nullptr);
    PropDefinitionP net = newdef("A_DEFAULT_NETWORK", P_NETWORKDATA);
    // The text is accepted but not used: the call reports success and the value stays a null
    // pointer.
    EXPECT_EQ(ZBdecodeDefaultValue("x", net, nullptr, nullptr, &v), 1);
    EXPECT_EQ(v.np, nullptr);
}

}  // namespace
