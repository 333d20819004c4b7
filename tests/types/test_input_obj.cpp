// Text input of compound, dictionary and object values: field lists read by
// the fields' own members, dictionaries of pairs and typed entries, and
// structure and dataset texts that are never read as files or addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zb_typedef.h"
#include "zorbek.h"

namespace {

// Calls ZBinit only while globcontrol.initialized is unset, so tests can call it repeatedly and in
// any order.
void start() {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
}

// Starts the library first, so a test that opens with a definition needs no start() of its own.
PropDefinitionP newdef(const char *name, PropValueType type, const char *subfields = nullptr) {
    start();
    return zbtype::newdef(name, type, subfields);
}

using zbtype::last_error;

// Runs one text through the pvtab input function of its type and owns the resulting cell. The
// destructor frees that cell, so the braces around a Read in the tests decide when its references
// are released.
struct Read {
    int type;
    PropValue v = pv_null;
    int ok, error;
    Read(int t, const char *text, PropDefinitionP ps = nullptr, int64_t idx = -1) : type(t) {
        // The result is dropped on purpose: an error left over from an earlier read must not be
        // taken for one raised by this read.
        last_error();
        // An idx of -1 asks for the whole value. The enum data comes from the definition, so both
        // are null when a test passes no definition.
        ok = pvtab[t].stringinput(text, ps ? ps->penum : nullptr, ps, idx, nullptr, nullptr, &v);
        error = last_error();
    }
    ~Read() {
        ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr);
    }
    // Compares the whole cell bytewise, so a pointer or number left behind in any member by a
    // failed read is noticed.
    bool null_cell() const { return std::memcmp(&v, &pv_null, sizeof v) == 0; }
};

// The find call reports bucket and slot through b and i, and the entry type is read from that same
// slot. For a missing key both results are null and the buckets are not touched.
const char *lookup(DictionaryP d, const char *key, const char **type = nullptr) {
    int b = 0, i = 0;
    const void *v = ZBhashTableFind(d, key, &b, &i);
    if (type) *type = v ? d->buckets[b].vals[i].dtype : nullptr;
    return static_cast<const char *>(v);
}

TEST(ObjectInput, CompoundsReadTheirFieldsInPlaceOrByName) {
    PropDefinitionP inner = newdef("A_OBJIN_INNER", P_DOUBLE);
    PropDefinitionP ps = newdef("A_OBJIN_COMPOUND", P_COMPOUND, "a:int b:A_OBJIN_INNER");
    // Taken after the compound is defined, so references held by the definition itself are already
    // in the baseline.
    const int refs = inner->prefcount;
    {
        Read r(P_COMPOUND, "1 2.5", ps);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.c.fields[0].l, 1);
        EXPECT_DOUBLE_EQ(r.v.c.fields[1].d, 2.5);
        EXPECT_EQ(inner->prefcount, refs + 1);  // one per field definition
    }
    EXPECT_EQ(inner->prefcount, refs);
    {
        Read r(P_COMPOUND, "1", ps);
        EXPECT_EQ(r.v.c.fields[0].l, 1);
        EXPECT_EQ(r.v.c.fields[1].d, 0.0);  // b null
    }
    {
        // A surplus word does not fail the read; the 9 is dropped and both fields keep their
        // values.
        Read r(P_COMPOUND, "1 2.5 9", ps);
        EXPECT_EQ(r.ok, 1);
        EXPECT_DOUBLE_EQ(r.v.c.fields[1].d, 2.5);
    }
    {
        // Named fields may come in any order, but the cells stay in definition order: a in 0, b in
        // 1.
        Read r(P_COMPOUND, "<b> 4.5 <a> 3", ps);
        EXPECT_EQ(r.v.c.fields[0].l, 3);
        EXPECT_DOUBLE_EQ(r.v.c.fields[1].d, 4.5);
    }
    {
        // One unreadable field fails the whole compound. The count checked after this block shows
        // that the failed read keeps no reference either.
        Read r(P_COMPOUND, "x 2.5", ps);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, 82);
        EXPECT_TRUE(r.null_cell());
    }
    EXPECT_EQ(inner->prefcount, refs);
    PropValue field = pv_null;  // one field: the cell holds the field's value
    ASSERT_EQ(ZBcompoundStringInput("7.5", nullptr, ps, 1, nullptr, nullptr, &field), 1);
    EXPECT_DOUBLE_EQ(field.d, 7.5);
    Read nodef(P_COMPOUND, "1 2");
    EXPECT_EQ(nodef.error, 263);
    Read unbalanced(P_COMPOUND, "{1 2", ps);
    EXPECT_EQ(unbalanced.error, 131);
}

// A compound whose field is the compound itself reads nesting as deep as
// its text: the depth is bounded, and a text nested deeper is refused
// rather than taken down the stack.
TEST(ObjectInput, SelfNestedCompoundsHaveABoundedDepth) {
    PropDefinitionP ps = newdef("A_OBJIN_SELF", P_COMPOUND, "a:A_OBJIN_SELF b:int");
    ASSERT_EQ(ps->cpdinfo.nfields, 2);
    ASSERT_EQ(ps->cpdinfo.fields[0].ps, ps);
    {
        // Each level is a braced a followed by b: the outer b is 1, the next 2, the innermost 3,
        // and the empty braces end the nesting.
        Read shallow(P_COMPOUND, "{{{} 3} 2} 1", ps);
        ASSERT_EQ(shallow.ok, 1);
        EXPECT_EQ(shallow.v.c.fields[1].l, 1);
    }
    for (int depth : {1000, 400000}) {
        std::string text = std::string(static_cast<size_t>(depth), '{') + std::string(static_cast<size_t>(depth), '}');
        Read deep(P_COMPOUND, text.c_str(), ps);
        EXPECT_EQ(deep.ok, 0) << depth;
        EXPECT_NE(deep.error, 0) << depth;
        EXPECT_TRUE(deep.null_cell()) << depth;
    }
    // A choice whose alternative is the choice itself, the same way.
    PropDefinitionP choice = newdef("A_OBJIN_SELFCHOICE", P_CHOICE, "c:A_OBJIN_SELFCHOICE n:int");
    {
        Read shallow(P_CHOICE, "c {c {n 4}}", choice);
        EXPECT_EQ(shallow.ok, 1);
    }
    std::string text;
    for (int i = 0; i < 200000; i++) text += "c {";
    text += "n 4" + std::string(200000, '}');
    Read deep(P_CHOICE, text.c_str(), choice);
    EXPECT_EQ(deep.ok, 0);
    EXPECT_NE(deep.error, 0);
    EXPECT_TRUE(deep.null_cell());
}

TEST(ObjectInput, CompoundVectorsReadRowsOrOneField) {
    PropDefinitionP ps = newdef("A_OBJIN_ROWS", P_COMPOUNDVEC, "a:int b:double");
    Read rows(P_COMPOUNDVEC, "{1 2.5} {3 4}", ps);
    ASSERT_EQ(rows.ok, 1);
    // Rows lie one after another in a single field array, so with two fields row 1 has a at index
    // 2 and b at index 3.
    ASSERT_EQ(rows.v.c.fdata->nvec, 2);
    EXPECT_EQ(rows.v.c.fields[2].l, 3);
    EXPECT_DOUBLE_EQ(rows.v.c.fields[3].d, 4.0);
    const int64_t b = ZBgetNamedCompoundFieldIndex(ps, "0.b");  // field b of a row
    ASSERT_GE(b, 0);
    PropValue v = pv_null;
    // The text is still a full row, but the index picks b, so the cell holds 2.5 alone.
    ASSERT_EQ(ZBdecodePropString("1 2.5", ps, b, nullptr, nullptr, &v), 1);
    EXPECT_DOUBLE_EQ(v.d, 2.5);
    // The first row is valid, yet the bad second row discards the whole vector.
    Read bad(P_COMPOUNDVEC, "{1 2.5} {x 4}", ps);
    EXPECT_EQ(bad.ok, 0);
    EXPECT_TRUE(bad.null_cell());
}

TEST(ObjectInput, Dictionaries) {
    {
        Read r(P_DICTIONARY, "a 1 b 2");
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.di->nentries, 2);
        EXPECT_STREQ(lookup(r.v.di, "b"), "2");
    }
    {
        // Braces may enclose the entire list, and quotes keep the colon and comma inside their
        // words.
        Read r(P_DICTIONARY, "{a 1 \"b:c\" \"x,y\"}");
        ASSERT_EQ(r.ok, 1);
        EXPECT_STREQ(lookup(r.v.di, "b:c"), "x,y");
    }
    // Three words leave b without a value, which is an error and not an empty entry.
    Read odd(P_DICTIONARY, "a 1 b");
    EXPECT_EQ(odd.error, 183);
    EXPECT_TRUE(odd.null_cell());
    {
        Read r(P_TYPEDDICTIONARY, "{a 1 int} {b x}");
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.di->nentries, 2);
        const char *type = nullptr;
        EXPECT_STREQ(lookup(r.v.di, "a", &type), "1");
        EXPECT_STREQ(type, "int");
        // type still holds "int" from the lookup before, so the null proves that an entry without
        // a type word stores none.
        lookup(r.v.di, "b", &type);
        EXPECT_EQ(type, nullptr);
    }
    {
        Read r(P_TYPEDDICTIONARY, "a 1 int b x string");  // the flat form the output writes
        ASSERT_EQ(r.ok, 1);
        const char *type = nullptr;
        EXPECT_STREQ(lookup(r.v.di, "b", &type), "x");
        EXPECT_STREQ(type, "string");
    }
    // A braced entry takes a key, a value and at most one type; the fourth word fails the read
    // though the second entry is fine.
    Read four(P_TYPEDDICTIONARY, "{a 1 int x} {b 2}");
    EXPECT_EQ(four.error, 183);
}

TEST(ObjectInput, StructuresAndDatasets) {
    // No definition is made in the first blocks and Read does not start the library, so it is done
    // here.
    start();
    {
        Read r(P_STRUCTURE, "new");
        ASSERT_EQ(r.ok, 1);
        ASSERT_NE(r.v.ep, nullptr);
        EXPECT_EQ(r.v.ep->a.n, 0u);
    }
    {
        // Blank text succeeds with a null pointer, whereas "new" yields an allocated structure
        // whose a.n is 0.
        Read r(P_STRUCTURE, "  ");
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.ep, nullptr);
    }
    {
        Read r(P_STRUCTURE, "C1CC");  // an unclosed ring
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(r.error, 0);
        EXPECT_TRUE(r.null_cell());
    }
    for (const char *t : {"/etc/hostname", "http://127.0.0.1:1/structures/ethanol.mol"}) {
        Read r(P_STRUCTURE, t);
        EXPECT_EQ(r.ok, 0) << t;
        EXPECT_TRUE(r.null_cell()) << t;
    }
    {
        PropDefinitionP ps = newdef("E_OBJIN_DATASET", P_DATASETDATA);
        PropValue v = pv_null;
        // Unlike a blank structure, a blank dataset is an allocated object with no members. It is
        // not held by a Read, so it must be freed by hand below.
        ASSERT_EQ(ZBdecodePropString(" ", ps, -1, nullptr, nullptr, &v), 1);  // passed on when blank
        ASSERT_NE(v.dp, nullptr);
        EXPECT_EQ(v.dp->d.n, 0u);
        ZBfreePropValue(&v, P_DATASETDATA, nullptr, nullptr);
    }
    {
        Read r(P_DATASETDATA, "CCO c1ccccc1");
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.dp->d.n, 2u);
    }
    {
        // The second structure has an unclosed ring, and the good first one is not kept as a
        // partial dataset.
        Read r(P_DATASETDATA, "CCO C1CC");
        EXPECT_EQ(r.ok, 0);
        EXPECT_TRUE(r.null_cell());
    }
}

}  // namespace
