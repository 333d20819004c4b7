// Database text input: column texts read through ZBdecodeSqlString and the
// registry's DatabaseInput members, the SQL NULL, texts not in the
// column's form, and the column forms of the output side read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace {

// A definition of the type with its default text, named after both.
PropDefinitionP column(PropValueType type, const char *dflt) {
    // The type number and a hash of the default text go into the name, so columns that differ in
    // either one get names of their own. A null default is hashed as "-", because std::string
    // cannot be built from a null pointer.
    const std::string name = "E_DBCOL" + std::to_string(type) + "_" + std::to_string(std::hash<std::string>()(dflt ? dflt : "-"));
    return zbtest_def(name.c_str(), P_ENS, type, dflt);
}

// The whole value as its text member writes it.
std::string text_of(PropValue v, PropValueType type, uint32_t flags = 0) {
    // The string is built from the length the member reports in n, not from a terminator, so a
    // written value has to fit the 4096 bytes.
    std::vector<char> buf(4096);
    size_t n = 0;
    pvtab[type].stringoutput(buf.data(), buf.size(), &v, flags, 0, nullptr, 0, nullptr, -1, &n);
    return std::string(buf.data(), n);
}

// One column read; the value is released at scope end.
struct Read {
    PropValueType type;
    PropValue v = pv_null;
    int ok;
    int error;
    // The first call's result is dropped: it takes away whatever error an earlier read left, so
    // that error holds only what this read caused.
    Read(PropValueType t, const char *dflt, const char *text) : type(t) {
        zbtest_last_error();
        ok = ZBdecodeSqlString(text, column(t, dflt), 0, nullptr, nullptr, &v);
        error = zbtest_last_error();
    }
    // The release goes by type, so type must be the one v was read as. The context is null here as
    // it was in the read.
    ~Read() { ZBfreePropValue(&v, type, nullptr, nullptr); }
    std::string text(uint32_t flags = 0) const { return text_of(v, type, flags); }
};

// One row of the table. The flag ok tells a value that was read from a default put in its place:
// for P_INTVEC both "{}" and "{1,x,3}" print as an empty text, but the first gives 1 and the
// second 0. An SQL NULL counts as a success although it also yields the default.
struct Case {
    PropValueType type;
    const char *dflt;
    const char *text;  // nullptr: SQL NULL
    int ok;
    const char *value;  // the value as the text member writes it
};

// Scalars, points and arrays, and texts not in their column's form, which
// give 0 and the default.
const Case kCases[] = {
    {P_INT, "7", nullptr, 1, "7"},
    {P_INT, "7", "42", 1, "42"},
    {P_INT, "7", "\"42\"", 1, "42"},
    {P_INT, "7", "0x10", 1, "0"},
    {P_INT, "7", "abc", 0, "7"},
    {P_INT, "7", "", 0, "7"},
    {P_INT, "7", "5000000000", 1, "2147483647"},
    {P_INT, "7", "-4294967297", 1, "-2147483648"},
    {P_SHORT, "0", "-12", 1, "-12"},
    {P_BIT, "0", "0x10", 1, "16"},
    {P_BIT, "0", "abc", 0, "0"},
    {P_INT64, "0", "-9000000000", 1, "-9000000000"},
    {P_BOOL, "0", "t", 1, "1"},
    {P_BOOL, "0", "on", 1, "1"},
    {P_BOOL, "1", "off", 1, "0"},
    {P_BOOL, "1", "maybe", 0, "1"},
    {P_DOUBLE, "1.25", "2.5", 1, "2.500000000000"},
    {P_DOUBLE, "1.25", "x2.5", 0, "1.250000000000"},
    {P_DOUBLE, "1.25", nullptr, 1, "1.250000000000"},
    {P_UINT64, "0", "00000000000000FF", 1, "00000000000000FF"},
    {P_UINT64, "0", "0x00000000000000ff", 1, "00000000000000FF"},
    {P_UINT64, "0", "\"00000000000000FF\"", 1, "00000000000000FF"},
    {P_UINT64, "0", "x'ff'", 1, "00000000000000FF"},
    {P_UINT64, "0", "255", 1, "0000000000000255"},
    {P_UINT64, "0", "'ff'", 0, "0000000000000000"},
    {P_INTPAIR, "", "(3 4)", 1, "3 4"},
    {P_INTPAIR, "", "(3", 0, "0 0"},
    {P_FLOATPAIR, "", "(1.5,2)", 1, "1.500000 2.000000"},
    {P_FLOATPAIR, "", "(1.5 2)", 0, "0.000000 0.000000"},
    {P_IQUAD, "", "(1 -2 3 4)", 1, "1 -2 3 4"},
    {P_INTVEC, "", "{}", 1, ""},
    {P_INTVEC, "", "{1,2,3}", 1, "1 2 3"},
    {P_INTVEC, "", "'{1,2,3}'", 1, "1 2 3"},
    {P_INTVEC, "", "{1,x,3}", 0, ""},
    {P_INTVEC, "", "{1,2.5}", 0, ""},
    {P_BYTEVEC, "", "{1,300}", 1, "1 44"},
    {P_SHORTVEC, "", "{-1,7}", 1, "-1 7"},
    {P_FLOATVEC, "", "{0.5,-2}", 1, "0.500000 -2.000000"},
    {P_DOUBLEVEC, "", "{1.5,inf}", 1, "1.500000000000 inf"},
    {P_DOUBLEVEC, "", "{1.5,2e}", 0, ""},
    {P_DOUBLEVEC, "", "{+1.5,0x10}", 1, "1.500000000000 16.000000000000"},
    {P_XYVEC, "", "{\"(1,2)\",\"(3.5,4)\"}", 1, "{1.000000 2.000000} {3.500000 4.000000}"},
    {P_XYVEC, "", "{\"(1,2)\",\"(3\"}", 0, ""},
    {P_XYVEC, "", "", 1, ""},
    {P_STRINGVEC, "", "{a,\"b c\",d}", 1, "\"a\" \"b c\" \"d\""},
    {P_STRINGVEC, "", "{\"b c}", 0, ""},
    {P_STRING, "dflt", nullptr, 1, "dflt"},
    {P_STRING, "dflt", "a\\tb", 1, "a\tb"},
    {P_DICTIONARY, "", "{a,1,b}", 0, ""},
};

TEST(DatabaseInput, ColumnTextsReadAsTheirValues) {
    // The rows pin down where the types differ. For "0x10" P_INT stops at the x and gives 0, while
    // P_BIT reads 16. P_INT holds 5000000000 at its upper limit, but a P_BYTEVEC element wraps,
    // 300 - 256 = 44. P_UINT64 takes digits as hexadecimal even without a prefix, so "255" prints
    // as 0000000000000255.
    for (const Case &c : kCases) {
        // The trace names type and text of the failing row. A null text is replaced first, since
        // adding a null pointer to a std::string is undefined.
        SCOPED_TRACE(std::string(pvtab[c.type].pvtypename) + " " + (c.text ? c.text : "(NULL)"));
        Read r(c.type, c.dflt, c.text);
        EXPECT_EQ(r.ok, c.ok);
        // The value is compared for failed reads as well, which is what proves that the default
        // replaced the partial result.
        EXPECT_EQ(r.text(), c.value);
    }
}

TEST(DatabaseInput, RecordOrderOfIndexes) {
    // The four numbers fill the record in the order e_nth, e_idx, m_nth, m_idx. Four different
    // values are used so that two swapped fields would show.
    Read r(P_IDX, "", "(1 2 3 4)");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.v.ix.e_nth, 1);
    EXPECT_EQ(r.v.ix.e_idx, 2);
    EXPECT_EQ(r.v.ix.m_nth, 3);
    EXPECT_EQ(r.v.ix.m_idx, 4);
    // A quad that stops short keeps nothing it read: the default stands.
    Read part(P_IDX, "", "(1 2)");
    EXPECT_EQ(part.ok, 0);
    EXPECT_EQ(part.v.ix.e_nth, 0);
}

TEST(DatabaseInput, DefaultsAreCopiesTheCellOwns) {
    // An SQL NULL and an unreadable text both give a copy of the default:
    // releasing it leaves the definition's default intact.
    PropDefinitionP d = column(P_INTVEC, "3:4");
    // The default text "3:4" is a count and a value, so it stands for three elements of 4. This
    // dflt is only looked at and not released here, as its elements belong to the definition.
    PropValue dflt = pv_null;
    ASSERT_EQ(ZBpropDefault(d, nullptr, &dflt), 1);
    ASSERT_EQ(dflt.iv.size, 3u);
    // The cast gives both list entries the type const char *. A bare nullptr beside a string
    // literal would leave the list without a common element type, and the loop would not compile.
    for (const char *text : {static_cast<const char *>(nullptr), "{1,zz}"}) {
        PropValue v = pv_null;
        // The return value is left alone, since it differs between the two texts: 1 for the NULL
        // and 0 for "{1,zz}". What they share is the value.
        ZBdecodeSqlString(text, d, 0, nullptr, nullptr, &v);
        ASSERT_EQ(v.iv.size, 3u);
        // Different element pointers show that the cell has storage of its own. After the release
        // the default is fetched again and its last element read, which would fail if the cell had
        // shared it.
        EXPECT_NE(v.iv.elements, dflt.iv.elements);
        EXPECT_EQ(v.iv.elements[2], 4);
        ZBfreePropValue(&v, P_INTVEC, nullptr, nullptr);
        ASSERT_EQ(ZBpropDefault(d, nullptr, &dflt), 1);
        EXPECT_EQ(dflt.iv.elements[2], 4);
    }
    // Without a cell the text is only checked.
    EXPECT_EQ(ZBdecodeSqlString("{4,5}", d, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ZBdecodeSqlString("{4,z}", d, 0, nullptr, nullptr, nullptr), 0);
}

TEST(DatabaseInput, MembersStartFromTheNullValue) {
    // A stale cell keeps nothing: a pair read whole is the pair read.
    PropValue v = pv_null;
    v.ip.ip_x = 99;
    v.ip.ip_y = 98;
    // The member is called straight from the registry row, without a default or a definition, so
    // nothing but the member itself can clear the 99 and 98 left in the cell.
    EXPECT_EQ(pvtab[P_INTPAIR].databaseinput(&v, "(3 4)", nullptr, nullptr), 1);
    EXPECT_EQ(v.ip.ip_y, 4);
    v.ix.e_nth = 9;
    v.ix.m_idx = 9;
    PropValue dflt = pv_null;
    EXPECT_EQ(pvtab[P_IDX].databaseinput(&v, "(1 2 3 4)", &dflt, nullptr), 1);
    EXPECT_EQ(v.ix.m_idx, 4);
}

TEST(DatabaseInput, SparseVectorsByPosition) {
    Read r(P_SPARSEINTVEC, "", "{5,0,7}");
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.v.siv.size, 2u);
    // An element holds the value above the low 10 bits and the position in them. Here 5 at
    // position 0 is 5120 and 7 at position 2 is 7170. The zero at position 1 is not stored, but it
    // still counts as a position, hence size 2.
    EXPECT_EQ(r.v.siv.elements[0], 5 << 10 | 0);
    EXPECT_EQ(r.v.siv.elements[1], 7 << 10 | 2);
    // 1,023 positions hold; more would overflow the position into the value.
    std::string full = "{", over;
    for (int i = 0; i < 1023; i++) full += (i ? ",1" : "1");
    // This copy must be made before full gets its closing brace. It adds one more element, so over
    // has 1,024 of them and full has 1,023.
    over = full + ",1}";
    full += "}";
    Read fits(P_SPARSEINTVEC, "", full.c_str());
    EXPECT_EQ(fits.ok, 1);
    EXPECT_EQ(fits.v.siv.size, 1023u);
    // Positions count from 0, so the last of the 1,023 elements carries 1022 in its low 10 bits.
    EXPECT_EQ(fits.v.siv.elements[1022] & 0x3ff, 1022);
    Read too_many(P_SPARSEINTVEC, "", over.c_str());
    EXPECT_EQ(too_many.ok, 0);
    EXPECT_EQ(too_many.v.siv.size, 0u);
    // A value needs the 22 bits above the position.
    Read wide(P_SPARSEINTVEC, "", "{2097152}");
    EXPECT_EQ(wide.ok, 0);
    Read negative(P_SPARSEINTVEC, "", "{-3}");
    ASSERT_EQ(negative.ok, 1);
    // The sign survives the packing: at position 0 the low bits are zero, and shifting the element
    // right by 10 gives -3 again.
    EXPECT_EQ(negative.v.siv.elements[0] >> 10, -3);
}

TEST(DatabaseInput, BitVectorsByWord) {
    // Bits are numbered from the top of each word. The value 1 sets the lowest bit of the first
    // word, which is bit 31, and 2147483648 sets the highest bit of the second, which is bit 32.
    // After the words follows one that holds their number.
    Read r(P_BITVEC, "", "{1,2147483648}");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.v.bv.size, 64u);
    EXPECT_EQ(r.v.bv.elements[0], 1u);           // bit 31
    EXPECT_EQ(r.v.bv.elements[1], 0x80000000u);  // bit 32
    EXPECT_EQ(r.v.bv.elements[2], 2u);           // the count word
    // These are a negative number, 2 to the 32nd, which is one too large for a word, and an
    // element that is no number. A single bad element fails the whole text.
    for (const char *bad : {"{-1}", "{4294967296}", "{1,z}"}) {
        Read b(P_BITVEC, "", bad);
        EXPECT_EQ(b.ok, 0) << bad;
    }
}

TEST(DatabaseInput, TextArraysWithQuotesAndNull) {
    Read r(P_STRINGVEC, "", "{a,\"b c\",d}");
    ASSERT_EQ(r.v.zv.size, 3u);
    EXPECT_STREQ(r.v.zv.elements[1], "b c");
    // Within braces NULL is kept as the four letters, while in a list without braces it becomes a
    // null pointer. Code that walks the elements must therefore expect null entries from the bare
    // form.
    Read braced(P_STRINGVEC, "", "{a,NULL}");
    ASSERT_EQ(braced.v.zv.size, 2u);
    EXPECT_STREQ(braced.v.zv.elements[1], "NULL");
    Read bare(P_STRINGVEC, "", "a,NULL");
    ASSERT_EQ(bare.v.zv.size, 2u);
    EXPECT_EQ(bare.v.zv.elements[1], nullptr);
    // Without the C++ escapes the text is {"x\"y","p,q"}: the backslash keeps the inner quote, and
    // the comma inside quotes does not split the element.
    Read escaped(P_STRINGVEC, "", "{\"x\\\"y\",\"p,q\"}");
    ASSERT_EQ(escaped.v.zv.size, 2u);
    EXPECT_STREQ(escaped.v.zv.elements[0], "x\"y");
    EXPECT_STREQ(escaped.v.zv.elements[1], "p,q");
    // The bytes C3 A9 are the UTF-8 form of one letter, which must arrive as a single wide
    // character. The letter t may follow the escape directly because it is not a hexadecimal
    // digit.
    Read wide(P_UNICODEVEC, "", "{\"\xC3\xA9t\xC3\xA9\",b}");
    ASSERT_EQ(wide.v.ucv.size, 2u);
    EXPECT_EQ(std::wstring(wide.v.ucv.elements[0]), L"\u00e9t\u00e9");
    Read colours(P_COLORVEC, "", "{red,\"#00FF00\"}");
    ASSERT_EQ(colours.ok, 1);
    ASSERT_EQ(colours.v.cov.size, 2u);
    // The mask drops the top byte and compares the colour alone. Red sits in the lowest byte, so
    // it reads as 0x0000ff.
    EXPECT_EQ(colours.v.cov.elements[0].rgba & 0xffffffu, 0x0000ffu);
    Read not_colours(P_COLORVEC, "", "{red,nosuchcolourname}");
    EXPECT_EQ(not_colours.ok, 0);
}

TEST(DatabaseInput, ShortStringsKeepEightBytes) {
    Read r(P_SHORTSTRING, "", "abcdefghij");
    ASSERT_EQ(r.ok, 1);
    // All eight bytes are taken by text and none is left for a terminator, so the length has to be
    // passed to std::string.
    EXPECT_EQ(std::string(r.v.ss.s, 8), "abcdefgh");
    // The text holds a backslash and an n, which are decoded to one newline byte. The comparison
    // covers all eight bytes, so the five unused ones must be zero.
    Read s(P_SHORTSTRING, "", "ab\\n");
    EXPECT_EQ(std::memcmp(s.v.ss.s, "ab\n\0\0\0\0\0", 8), 0);
}

TEST(DatabaseInput, DictionariesPlainAndTyped) {
    Read r(P_DICTIONARY, "", "{a,1,b,2}");
    ASSERT_EQ(r.ok, 1);
    ASSERT_NE(r.v.di, nullptr);
    EXPECT_EQ(r.v.di->nentries, 2);
    EXPECT_STREQ(ZBgetDictionaryValue(r.v.di, "b"), "2");
    // Quotes keep the blank in the key and the comma in the value, so this is one entry and not
    // two.
    Read quoted(P_DICTIONARY, "", "{\"k 1\",\"v,1\"}");
    EXPECT_STREQ(ZBgetDictionaryValue(quoted.v.di, "k 1"), "v,1");
    // Key, value and type, as the output of typed dictionaries writes them.
    Read typed(P_TYPEDDICTIONARY, "", "{\"k\",\"5\",\"P_INT\",\"j\",\"x\",\"\"}");
    ASSERT_EQ(typed.ok, 1);
    ASSERT_NE(typed.v.di, nullptr);
    EXPECT_EQ(typed.v.di->nentries, 2);
    // This plain copy shares the dictionary with typed, whose destructor releases it, so cell must
    // not be released as well.
    PropValue cell = typed.v;
    // The iteration starts from a cursor of -1, and the call moves it on until it returns a null
    // key.
    int64_t cursor = -1;
    const char *value = nullptr, *type = nullptr;
    bool seen_k = false;
    while (const char *key = ZBiterateDictionary(&cell, &cursor, &value, &type)) {
        if (!std::strcmp(key, "k")) {
            seen_k = true;
            EXPECT_STREQ(value, "5");
            EXPECT_STREQ(type, "P_INT");
        } else {
            // The entry j was given an empty type text, which comes back as a null pointer and not
            // as "".
            EXPECT_EQ(type, nullptr);
        }
    }
    EXPECT_TRUE(seen_k);
    // Typed entries come in threes, so a plain key and value pair is refused and not taken as an
    // entry without a type.
    Read pairs(P_TYPEDDICTIONARY, "", "{k,5}");
    EXPECT_EQ(pairs.ok, 0);
}

TEST(DatabaseInput, WrittenColumnsReadBack) {
    // The PostgreSQL literal of the output side, as the column gives it.
    struct RoundTrip {
        PropValueType type;
        const char *text;  // read, written under PVOUT_SQLARRAY, read again
    };
    const RoundTrip trips[] = {{P_INTVEC, "1 2 3"},       {P_DOUBLEVEC, "0.25 -1e10"},
                               {P_STRINGVEC, "a \"b c\""}, {P_XYVEC, "1 2 3.5 4"},
                               {P_UINT64, "0xFF"}};
    for (const RoundTrip &t : trips) {
        SCOPED_TRACE(pvtab[t.type].pvtypename);
        PropValue v = pv_null;
        // The first value comes from the ordinary text reader, so the trip checks the database
        // reader against values that it did not make itself.
        ASSERT_EQ(pvtab[t.type].stringinput(t.text, nullptr, nullptr, -1, nullptr, nullptr, &v), 1);
        std::string sql = text_of(v, t.type, PVOUT_SQLARRAY);
        // The database drops the literal's quotes.
        if (sql.size() >= 2 && sql.front() == '\'' && sql.back() == '\'') sql = sql.substr(1, sql.size() - 2);
        PropValue back = pv_null;
        EXPECT_EQ(pvtab[t.type].databaseinput(&back, sql.c_str(), nullptr, nullptr), 1) << sql;
        // Both values are compared as texts because vectors and strings are held through pointers,
        // which differ between the two.
        EXPECT_EQ(text_of(back, t.type), text_of(v, t.type)) << sql;
        ZBfreePropValue(&v, t.type, nullptr, nullptr);
        ZBfreePropValue(&back, t.type, nullptr, nullptr);
    }
    // Bit vectors travel as whole 32-bit words: 33 bits come back as 64.
    PropValue bits = pv_null;
    // The text gives the length and then the bits, with only bit 0 and bit 32 set. Each is the top
    // bit of its word, so both words read 0x80000000 after the trip. The length of 33 is lost,
    // since the column carries words only.
    ASSERT_EQ(ZBbvecStringInput("33:100000000000000000000000000000001", nullptr, nullptr, -1, nullptr, nullptr, &bits), 1);
    std::string sql = text_of(bits, P_BITVEC, PVOUT_SQLARRAY);
    sql = sql.substr(1, sql.size() - 2);
    PropValue back = pv_null;
    ASSERT_EQ(ZBbvecDatabaseInput(&back, sql.c_str(), nullptr, nullptr), 1) << sql;
    EXPECT_EQ(back.bv.size, 64u);
    EXPECT_EQ(back.bv.elements[0], 0x80000000u);
    EXPECT_EQ(back.bv.elements[1], 0x80000000u);
    EXPECT_EQ(back.bv.elements[2], 2u);
    ZBfreePropValue(&bits, P_BITVEC, nullptr, nullptr);
    ZBfreePropValue(&back, P_BITVEC, nullptr, nullptr);
}

TEST(DatabaseInput, StructureColumnsAreStructureTextOnly) {
    Read r(P_STRUCTURE, "", "CCO");
    ASSERT_EQ(r.ok, 1);
    ASSERT_NE(r.v.ep, nullptr);
    // Ethanol has two carbons, one oxygen and six hydrogens, which makes nine atoms from a text
    // that names three.
    EXPECT_EQ(r.v.ep->a.n, 9);  // hydrogens made explicit
    Read sub(P_SUBSTRUCTURE, "", "CC");
    ASSERT_EQ(sub.ok, 1);
    ASSERT_NE(sub.v.ep, nullptr);
    // A column never reaches an object of this process: the handle forms of
    // a live ensemble are structure text, which they are not.
    zkit_ens *live = ZBcreateEns(1, nullptr, nullptr);
    ASSERT_NE(live, nullptr);
    char handle[64];
    std::snprintf(handle, sizeof handle, "%p", static_cast<void *>(live));
    // The cast turns the char array into a const char *, so that the list has one element type.
    for (const char *text : {"ens1", "ens0", static_cast<const char *>(handle)}) {
        Read h(P_STRUCTURE, "", text);
        EXPECT_EQ(h.ok, 0) << text;
        EXPECT_EQ(h.v.ep, nullptr) << text;
    }
    ZBdestroyEns(live, nullptr);
}

TEST(DatabaseInput, DatesAndColoursByTheTextReaders) {
    Read d(P_DATE, "", "'2020-01-02 03:04:05'");
    ASSERT_EQ(d.ok, 1);
    EXPECT_NE(d.v.tsp.ti, 0);
    Read bad(P_DATE, "", "not a date");
    EXPECT_EQ(bad.ok, 0);
    Read c(P_COLOR, "", "red");
    ASSERT_EQ(c.ok, 1);
    EXPECT_EQ(c.v.color.rgba & 0xffffffu, 0x0000ffu);
}

TEST(DatabaseInput, RowsWithoutAMemberReportTheirType) {
    // For these types the decoder itself gives 0 and error 75, whatever the text. The message ends
    // in the number of the type, so it is put together per type and not compared with a fixed
    // text.
    for (PropValueType t : {P_BLOB, P_CURRENCY, P_COMPOUND, P_IQUAL, P_UNICODE, P_UINT64VEC,
                            P_INTPAIRVEC, P_NETWORKDATA, P_CHOICE}) {
        SCOPED_TRACE(pvtab[t].pvtypename);
        PropValue v = pv_null;
        zbtest_last_error();
        EXPECT_EQ(ZBdecodeSqlString("1", column(t, nullptr), 0, nullptr, nullptr, &v), 0);
        char text[256];
        // Code and message are fetched in one call, since taking the error also clears it.
        EXPECT_EQ(zbtest_last_error(text, sizeof text), 75);
        EXPECT_EQ(std::string(text),
                  "Function ZBdecodeSqlString not yet implemented for property data type " + std::to_string(t));
    }
}

TEST(DatabaseInput, ReadsInAPool) {
    zkit_ens *owner = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ContextP ctx = owner->context;
    PropValue v = pv_null;
    ASSERT_EQ(ZBdecodeSqlString("{\"a\",b}", column(P_STRINGVEC, ""), 0, ctx, nullptr, &v), 1);
    EXPECT_STREQ(v.zv.elements[0], "a");
    // The value was read into the ensemble's context, so it is released with that same context,
    // and before the ensemble that owns the context is destroyed.
    ZBfreePropValue(&v, P_STRINGVEC, ctx, nullptr);
    ZBdestroyEns(owner, nullptr);
}

TEST(DatabaseInput, ThreadsReadColumnsOfOneDefinition) {
    // The definition's default is decoded by the first reader that needs
    // it; every thread's cells are its own copies.
    PropDefinitionP d = zbtest_def("E_DBCOLTHREADS", P_ENS, P_DOUBLEVEC, "2:0.5");
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after all threads have been joined.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; t++) {
        // d and t are captured by value: t changes with the loop while earlier threads are already
        // running.
        threads.emplace_back([d, t, &bad] {
            for (int i = 0; i < 500; i++) {
                PropValue v = pv_null;
                // Adding t shifts the pattern, so that threads 0 and 3 begin with an SQL NULL and
                // threads 1 and 2 with an array. First use of the default thus meets ordinary
                // reads.
                const bool null_text = (i + t) % 3 == 0;
                const int ok = ZBdecodeSqlString(null_text ? nullptr : "{1,2,3}", d, 0, nullptr, nullptr, &v);
                // The default "2:0.5" has two elements and the column text three, so the size
                // alone tells which of the two a cell received.
                const uint32_t want = null_text ? 2 : 3;
                if (ok != 1 || v.dv.size != want || v.dv.elements[0] != (null_text ? 0.5 : 1.0)) bad[t]++;
                ZBfreePropValue(&v, P_DOUBLEVEC, nullptr, nullptr);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
