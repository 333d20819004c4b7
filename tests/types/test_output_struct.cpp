// Text output of structured values: compounds through their fields' own
// members, dictionaries as quoted texts, and structure values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_outcase.h"
#include "zorbek.h"

namespace {

// The reported length is not kept, because write itself compares it with the text.
struct Written {
    int ok;
    std::string text;
};

Written write(ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx = -1,
              const char *penum = nullptr, PropDefinitionP ps = nullptr, size_t size = 512) {
    // The extra byte at buf[size] is a guard: the member is told size and must leave the last '#'
    // alone.
    std::vector<char> buf(size + 1, '#');
    size_t len = 99;
    const int ok = f(buf.data(), size, v, flags, 0, penum, 0, ps, idx, &len);
    EXPECT_EQ(buf[size], '#') << "written past the buffer";
    // This holds for refused calls as well: a member must leave a NUL and a matching length even
    // when it fails. strlen needs that NUL, so size must be at least 1.
    EXPECT_EQ(len, std::strlen(buf.data()));
    return {ok, std::string(buf.data())};
}

// Each row of a table written by its member (zbout::expect_written).
template <class Case, size_t N> void expect_written(const Case (&cases)[N]) {
    zbout::expect_written(cases, [](ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx,
                                    const char *penum) { return write(f, v, flags, idx, penum); });
}

// A compound definition of a string field and an integer field, with a
// value of one or two rows.
struct CompoundFixture {
    CompoundFieldInfo fields[2] = {{const_cast<char *>("name"), nullptr, P_STRING, 0, nullptr},
                                   {const_cast<char *>("count"), nullptr, P_INT, 1, nullptr}};
    zkit_propdef def{};
    CompoundData head{};
    // The cells lie row by row, two to a row: field f of row r is cells[2 * r + f], so the 7 of
    // the second row is cells[3].
    PropValue cells[4] = {pv_null, pv_null, pv_null, pv_null};
    PropValue value = pv_null;
    // rows may be 1 or 2; four cells are set either way, and with 1 the second pair is not part of
    // the value. head points at def, and value at head and cells, so a fixture must not be copied
    // or moved.
    explicit CompoundFixture(int rows) {
        def.author.itemname = const_cast<char *>("P_PAIR_TEST");
        def.cpdinfo = CompoundInfo{2, fields};
        head = CompoundData{&def, rows, rows, 2, 1};
        // The strings are given as pointer and length without the NUL; static arrays keep the text
        // valid after the constructor returns.
        static char abc[] = "abc", de[] = "de";
        cells[0].S = ZBString{abc, 3};
        cells[1].l = 5;
        cells[2].S = ZBString{de, 2};
        cells[3].l = 7;
        value.c = Compound{&head, cells};
    }
};

TEST(StructOutput, Compounds) {
    CompoundFixture one(1), two(2);
    // Within the whole text the string field is quoted, alone (index 0) it is not. Name lists go
    // by field, so field 1 with value 5 takes f from the second list. For the vector, index 1 + (1
    // << 15), which is 32769, holds row 1 in its low fifteen bits and above them a 1 for the first
    // field, giving "de"; a bare 2 is one row too many.
    const zbout::OutEnumCase cases[] = {
        {ZBcompoundStringOutput, &one.value, 0, -1, nullptr, 1, "\"abc\" 5"},
        {ZBcompoundStringOutput, &one.value, PVOUT_BRACES, -1, nullptr, 1, "{\"abc\" 5}"},
        {ZBcompoundStringOutput, &one.value, 0, 1, nullptr, 1, "5"},
        {ZBcompoundStringOutput, &one.value, 0, 0, nullptr, 1, "abc"},
        {ZBcompoundStringOutput, &one.value, 0, 32766, nullptr, 1, "2"},
        {ZBcompoundStringOutput, &one.value, PVOUT_SYMBOLIC, 1, "x:y a:b:c:d:e:f", 1, "f"},
        {ZBcompoundStringOutput, &one.value, 0, 2, nullptr, 0, ""},
        {ZBcompoundStringOutput, &one.value, PVOUT_SQL, -1, nullptr, 0, ""},
        {ZBcompoundStringOutput, &one.value, PVOUT_SQLARRAY, -1, nullptr, 1, "'\"abc\" 5'"},
        {ZBcompoundvecStringOutput, &two.value, 0, -1, nullptr, 1, "{\"abc\" 5} {\"de\" 7}"},
        {ZBcompoundvecStringOutput, &two.value, 0, 2, nullptr, 0, ""},
        {ZBcompoundvecStringOutput, &two.value, 0, 1 + (1 << 15), nullptr, 1, "de"},
        {ZBcompoundvecStringOutput, &two.value, 0, 32766, nullptr, 1, "2"},
        {ZBcompoundvecStringOutput, &two.value, PVOUT_SQL, -1, nullptr, 0, ""},
    };
    expect_written(cases);
    // A compound that does not fit fails with its text cut.
    EXPECT_EQ(write(ZBcompoundStringOutput, &one.value, 0, -1, nullptr, nullptr, 5).ok, 0);
}

TEST(StructOutput, Dictionaries) {
    HashTableP d = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ZBhashTableAdd(d, "a", "1", "int"), 1);
    // empty gets no dictionary; its array form is still a valid literal, "'{}'", and not a
    // failure.
    PropValue v = pv_null, empty = pv_null;
    v.di = d;
    HashTableP q = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_EQ(ZBhashTableAdd(q, "k", "it's", nullptr), 1);
    PropValue quoted = pv_null;
    quoted.di = q;
    // The plain text ends each entry with a blank, which stays before the closing brace. The array
    // form uses commas and doubles a single quote inside a value, as in "it''s", since the whole
    // stands between single quotes. Index 0 gives the value of the one entry without quotes, in
    // the typed form followed by its type.
    const zbout::OutCase cases[] = {
        {ZBdictionaryStringOutput, &v, 0, -1, 1, "\"a\" \"1\" "},
        {ZBdictionaryStringOutput, &v, PVOUT_BRACES, -1, 1, "{\"a\" \"1\" }"},
        {ZBdictionaryStringOutput, &v, PVOUT_SQLARRAY, -1, 1, "'{\"a\",\"1\"}'"},
        {ZBdictionaryStringOutput, &empty, PVOUT_SQLARRAY, -1, 1, "'{}'"},
        {ZBdictionaryStringOutput, &v, 0, 0, 1, "1"},
        {ZBdictionaryStringOutput, &v, 0, 1, 0, ""},
        {ZBdictionaryStringOutput, &v, 0, 32766, 1, "1"},
        {ZBdictionaryStringOutput, &v, PVOUT_SQL, -1, 0, ""},
        {ZBdictionaryStringOutput, &quoted, PVOUT_SQLARRAY, -1, 1, "'{\"k\",\"it''s\"}'"},
        {ZBtypedDictionaryStringOutput, &v, 0, -1, 1, "\"a\" \"1\" \"int\" "},
        {ZBtypedDictionaryStringOutput, &v, 0, 0, 1, "1 int"},
    };
    expect_written(cases);
    // The values hold bare pointers to the tables, so the tables are freed after the last row is
    // written.
    ZBfreeHashTable(d);
    ZBfreeHashTable(q);
}

TEST(StructOutput, StructuresWriteTheirSmilesWithoutAHandle) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "c1ccccc1", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropValue v = pv_null, none = pv_null;
    v.ep = ens;
    EXPECT_EQ(write(ZBstructureStringOutput, &v, 0, 32766).text, "12");  // with its hydrogens
    const Written w = write(ZBstructureStringOutput, &v, 0);
    EXPECT_EQ(w.ok, 1);
    EXPECT_NE(w.text.find('1'), std::string::npos) << w.text;  // benzene's ring closure
    const Written smiles = write(ZBstructureStringOutput, &v, 0, 0);  // field E_SMILES
    EXPECT_EQ(smiles.text, w.text);
    EXPECT_EQ(write(ZBstructureStringOutput, &none, 0).text, "NULL");
    // An absent structure reads as the word NULL in plain text but as an empty literal in the SQL
    // form.
    EXPECT_EQ(write(ZBstructureStringOutput, &none, PVOUT_SQL).text, "''");
    EXPECT_EQ(write(ZBstructureStringOutput, &v, 0, 5).ok, 0);
    ZBdestroyEns(ens, nullptr);
    EXPECT_EQ(pvtab[P_SUBSTRUCTURE].stringoutput, ZBstructureStringOutput);
}

// The body of a single-quoted SQL text ("" when the text is not one).
std::string unquoted(const std::string &s) {
    // The size test comes first: front and back are undefined on an empty string, and a lone quote
    // would pass as both ends.
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return "";
    return s.substr(1, s.size() - 2);
}

// The SQL forms of structures, reactions and datasets are their blob texts
// between single quotes: each decodes back to the object; a buffer one
// byte short of the quoted text and its NUL fails the member.
TEST(StructOutput, ObjectsInSqlFormsAreTheirQuotedBlobTexts) {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    const char *parts[] = {"CC(=O)O", "OCC", "CC(=O)OCC"};
    // Role 1 goes to the acid and the alcohol, role 2 to the ester they form. Each is set before
    // the structure is linked, and the 2 is looked for again after decoding.
    const int roles[] = {1, 1, 2};
    for (int i = 0; i < 3; i++) {
        zkit_ens *e = ZBdecodeSmilesString(nullptr, parts[i], 0, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        e->reaction = static_cast<int16_t>(roles[i]);
        ZBlinkEnsToReaction(e, &rx->x, nullptr, nullptr);
    }
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    zkit_ens *member = ZBdecodeSmilesString(nullptr, "c1ccccc1O", 0, nullptr, nullptr, nullptr);
    // member stays in use after the move, as its atom count is compared below, but the test then
    // destroys the dataset and not the member.
    ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(member), &ds->d, -1, nullptr), 1);
    PropValue sv = pv_null, xv = pv_null, dv = pv_null;
    sv.ep = ens;
    xv.xp = rx;
    dv.dp = ds;
    for (uint32_t flags : {PVOUT_SQL, PVOUT_SQLTEXT, PVOUT_SQLARRAY}) {
        SCOPED_TRACE(flags);
        const Written s = write(ZBstructureStringOutput, &sv, flags, -1, nullptr, nullptr, 8192);
        ASSERT_EQ(s.ok, 1);
        // unquoted returns a temporary that lives to the end of this statement, so the pointer
        // from c_str is valid just for the call.
        zkit_ens *eb = ZBdecodeEnsBlob(nullptr, unquoted(s.text).c_str(), -1, 1, 0, 0, nullptr);
        ASSERT_NE(eb, nullptr) << s.text;
        EXPECT_EQ(eb->a.n, ens->a.n);
        EXPECT_EQ(eb->b.n, ens->b.n);
        ZBdestroyEns(eb, nullptr);

        const Written x = write(ZBreactionStringOutput, &xv, flags, -1, nullptr, nullptr, 8192);
        ASSERT_EQ(x.ok, 1);
        zkit_reaction *xb = ZBdecodeReactionBlob(nullptr, unquoted(x.text).c_str(), -1, 1, 0, nullptr);
        ASSERT_NE(xb, nullptr) << x.text;
        // This has to stop the test on failure, because e[2] is read next.
        ASSERT_EQ(xb->nens, 3u);
        EXPECT_EQ(xb->e[2]->a.n, rx->e[2]->a.n);
        EXPECT_EQ(xb->e[2]->reaction, 2);
        ZBdestroyReaction(xb, nullptr);

        const Written d = write(ZBdatasetStringOutput, &dv, flags, -1, nullptr, nullptr, 8192);
        ASSERT_EQ(d.ok, 1);
        zkit_dataset *db = ZBdecodeDatasetBlob(nullptr, unquoted(d.text).c_str(), -1, 1, 0, nullptr);
        ASSERT_NE(db, nullptr) << d.text;
        ASSERT_EQ(db->d.n, 1u);
        EXPECT_EQ(reinterpret_cast<zkit_ens *>(db->d.first)->a.n, member->a.n);
        ZBdestroyDataset(db, nullptr);

        // The quoted text and its NUL fit exactly; a byte less fails.
        struct Case {
            ZBPvStringOutputFunc f;
            PropValue *v;
            // Both quotes are counted but not the NUL, which is why length + 1 bytes are enough
            // and length bytes are not.
            size_t length;
        } cases[] = {{ZBstructureStringOutput, &sv, s.text.size()},
                     {ZBreactionStringOutput, &xv, x.text.size()},
                     {ZBdatasetStringOutput, &dv, d.text.size()}};
        for (const Case &c : cases) {
            EXPECT_EQ(write(c.f, c.v, flags, -1, nullptr, nullptr, c.length + 1).ok, 1);
            EXPECT_EQ(write(c.f, c.v, flags, -1, nullptr, nullptr, c.length).ok, 0);
        }
    }
    PropValue none = pv_null;
    for (ZBPvStringOutputFunc f : {ZBreactionStringOutput, ZBdatasetStringOutput})
        EXPECT_EQ(write(f, &none, PVOUT_SQL).text, "''");
    // The linked structures and the member are not destroyed one by one here; ens was put into
    // neither container and needs its own call.
    ZBdestroyDataset(ds, nullptr);
    ZBdestroyReaction(rx, nullptr);
    ZBdestroyEns(ens, nullptr);
}

}  // namespace
