// Stream output of values: the plain texts of the FileOutput members, their
// results and line counts, SQL literals that hold hostile data, and the
// caller formats they accept or refuse.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zb_memlimit.h"
#include "zb_outcase.h"
#include "zb_textvalue.h"
#include "zb_typedef.h"
#include "zorbek.h"

namespace {

// The result, the bytes and the line counter after one call, kept together because a member can be
// right in one and wrong in another.
struct Out {
    int r;
    std::string text;
    int lines;
};

// One call of a member into a memory stream.
Out run(ZBPvFileOutputFunc f, PropValueP v, uint32_t flags, int64_t idx = -1,
        const char *penum = nullptr, int precision = 0, PropDefinitionP ps = nullptr,
        const char *format = nullptr, int indent = 0) {
    char *mem = nullptr;
    size_t len = 0;
    // The memory stream sets mem and len reliably only on a flush or close, so both are read after
    // fclose; the buffer then belongs to this function until it is freed.
    FILE *m = open_memstream(&mem, &len);
    // An odd starting value tells three behaviours apart: 77 means untouched, 78 one line added,
    // and 0 a counter that was reset.
    int lines = 77;
    const int r = f(m, v, flags, 0, penum, precision, ps, indent, idx, format, &lines);
    std::fclose(m);
    Out o{r, std::string(mem, len), lines};
    std::free(mem);
    // Checks a rule for each call made through this helper: a result that is not negative equals
    // the number of bytes written. A negative result reports failure and is left to the caller.
    if (r >= 0) {
        EXPECT_EQ(static_cast<size_t>(r), o.text.size()) << "result counts the text";
    }
    return o;
}

using zbtype::last_error;

// The field index that asks for the size of a value instead of its content.
constexpr int64_t kSize = 32766;
// Packs a slice into one index: the first element in the low 15 bits and the last one plus 1 above
// them. range(0, 1) is 0 + (2 << 15) = 65536. The added 1 lets zero upper bits mean a single
// element.
constexpr int64_t range(int64_t a, int64_t b) { return a + ((b + 1) << 15); }

using zbval::S;

// A definition with the fields a (integer) and b (string), and a value of
// one row a = 5, b = "x".
struct CompoundFixture : zbval::AbCompound {
    CompoundFixture() { def.pvtype = P_COMPOUND; }
};

// The plain-stream table: value, flags and field index, the text written.
TEST(FileOutput, PlainStreamTexts) {
    PropValue d25 = pv_null, u255 = pv_null, bits = pv_null, idx = pv_null, date0 = pv_null,
              eur = pv_null, red = pv_null, empty_choice = pv_null;
    // With precision 3 the text is " 2.5", led by a blank. The size request answers 4 because it
    // counts that blank too.
    d25.d = 2.5;
    // The default form is sixteen hex digits, so 255 is padded to 00000000000000FF; PVOUT_DECIMAL
    // gives 255.
    u255.u = 255;
    bits.u = 0x5;
    // The four numbers differ so that the order shows: the text is 7 1 3 0, which is e_idx, e_nth,
    // m_idx, m_nth.
    idx.ix.e_nth = 1, idx.ix.e_idx = 7, idx.ix.m_nth = 0, idx.ix.m_idx = 3;
    eur.m.amount = 12.5f;
    // Four bytes, so that the terminator of "EUR" is copied as well.
    std::memcpy(eur.m.currency, "EUR", 4);
    // The low byte of rgba is red, so 0xff reads as #FF0000 or as 255 0 0.
    red.color.rgba = 0xff;
    // A choice of two alternatives with none chosen.
    CompoundFieldInfo alts[2] = {{const_cast<char *>("i"), nullptr, P_INT, 0, nullptr},
                                 {const_cast<char *>("s"), nullptr, P_STRING, 1, nullptr}};
    zkit_propdef choice{};
    choice.author.itemname = const_cast<char *>("P_CHOICE_TEST");
    choice.cpdinfo = CompoundInfo{2, alts};
    // The -1 marks that no alternative is chosen. The text then has an empty pair of braces for
    // each of the two alternatives.
    ChoiceData unchosen{P_INT, &choice, -1};
    empty_choice.ch.cdata = &unchosen;
    int32_t ints[3] = {1, 2, 3};
    PropValue ivec = pv_null;
    ivec.iv = IntVec{3, ints};
    // The negative indexes take the path apart: -5 gives the directory, -6 the path without its
    // extension, -7 the last part and -8 the extension. The size is 12 bytes. The byte E9 must
    // come out as 233 and not as a negative char.
    PropValue path = S("dir/file.txt"), e9 = S("\xE9");
    // Bits count from the high end: 0xA0000000 begins 101. The word after them holds 2, the number
    // of bits set. Index -3 gives these 2 and -4 the single clear one. With the names none:a:b:c,
    // bits 0 and 2 become "a c", the first name being passed over.
    uint32_t bitwords[2] = {0xA0000000u, 2};
    PropValue bvec = pv_null;
    bvec.bv = BitVec{3, bitwords};
    IntPair pairs[2] = {{1, 2}, {3, 4}};
    PropValue ipv = pv_null;
    ipv.ipv = IntPairVec{2, pairs};
    // Index 1 picks the field b and writes x. Index 7 names no field, and the member then writes
    // the whole row instead of failing.
    CompoundFixture ab;
    PropValue empty_cvec = pv_null;
    HashTableP dict = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_EQ(ZBhashTableAdd(dict, "k", "v", nullptr), 1);
    PropValue kv = pv_null;
    kv.di = dict;
    // A zero, a letter and a quote: the plain form escapes the first and the last, while the SQL
    // form writes the hex digits 004127.
    uint8_t bytes[3] = {0x00, 0x41, 0x27};
    PropValue blob = pv_null;
    blob.b = Blob{3, bytes};

    // An index out of range does not end the same way everywhere: bit 64 and integer element 5
    // write nothing and return 0, while blob byte 5 and currency field -3 return -1. Keep the two
    // apart when adding rows.
    struct Case {
        ZBPvFileOutputFunc f;
        PropValueP v;
        uint32_t flags;
        int64_t idx;
        const char *penum;
        int precision;
        int r;  // -2: the length of want
        const char *want;
    } cases[] = {
        {ZBdoubleFileOutput, &d25, 0x6433, -1, nullptr, 3, -2, " 2.5"},
        {ZBfloatFileOutput, &d25, PVOUT_PRECISION, -1, nullptr, 3, -2, " 2.5"},
        {ZBfloatFileOutput, &d25, PVOUT_PRECISION, kSize, nullptr, 3, -2, "4"},
        {ZBuint64FileOutput, &u255, 0, -1, nullptr, 0, -2, "00000000000000FF"},
        {ZBuint64FileOutput, &u255, PVOUT_SQLTEXT, -1, nullptr, 0, -2, "'00000000000000FF'"},
        {ZBuint64FileOutput, &u255, PVOUT_BRACES, -1, nullptr, 0, -2, "{ 00000000000000FF }"},
        {ZBuint64FileOutput, &u255, PVOUT_DECIMAL, -1, nullptr, 0, -2, "255"},
        {ZBbitFileOutput, &bits, 0, 2, nullptr, 0, -2, "1"},
        {ZBbitFileOutput, &bits, 0, 1, nullptr, 0, -2, "0"},
        {ZBbitFileOutput, &bits, 0, 64, nullptr, 0, 0, ""},
        {ZBidxFileOutput, &idx, PVOUT_BRACES, -1, nullptr, 0, -2, "{ 7 1 3 0 }"},
        {ZBdateFileOutput, &date0, 0, -1, nullptr, 0, -2, "NULL"},
        {ZBdateFileOutput, &date0, PVOUT_NUMERIC, -1, nullptr, 0, -2, "0"},
        {ZBcurrencyFileOutput, &eur, PVOUT_BRACES | PVOUT_QUOTE, -1, nullptr, 0, -2,
         "{\"EUR12.50\"}"},
        {ZBcurrencyFileOutput, &eur, 0, 0, nullptr, 0, -2, "12.50"},
        {ZBcurrencyFileOutput, &eur, 0, 1, nullptr, 0, -2, "EUR"},
        {ZBcurrencyFileOutput, &eur, 0, -3, nullptr, 0, -1, ""},
        {ZBcolorFileOutput, &red, 0, -1, nullptr, 0, -2, "#FF0000"},
        {ZBcolorFileOutput, &red, PVOUT_BRACES, 3, nullptr, 0, -2, "{255 0 0}"},
        {ZBcolorFileOutput, &red, PVOUT_DECIMAL, -1, nullptr, 0, -2, "255 0 0"},
        {ZBcolorFileOutput, &red, 0, 11, nullptr, 0, -2, "#FF0000"},
        {ZBchoiceFileOutput, &empty_choice, 0, -1, nullptr, 0, -2, "{} {}"},
        {ZBchoiceFileOutput, &empty_choice, 0, kSize, nullptr, 0, -2, "1"},
        {ZBivecFileOutput, &ivec, 0, 1, nullptr, 0, -2, "2"},
        {ZBivecFileOutput, &ivec, 0, range(0, 1), nullptr, 0, -2, "1 2"},
        {ZBivecFileOutput, &ivec, 0, 5, nullptr, 0, 0, ""},
        {ZBivecFileOutput, &ivec, PVOUT_BRACES, -1, nullptr, 0, -2, "{ 1 2 3}"},
        {ZBstringFileOutput, &path, 0, -5, nullptr, 0, -2, "dir"},
        {ZBstringFileOutput, &path, 0, -6, nullptr, 0, -2, "dir/file"},
        {ZBstringFileOutput, &path, 0, -7, nullptr, 0, -2, "file.txt"},
        {ZBstringFileOutput, &path, 0, -8, nullptr, 0, -2, ".txt"},
        {ZBstringFileOutput, &path, 0, kSize, nullptr, 0, -2, "12"},
        {ZBstringFileOutput, &e9, PVOUT_NUMERIC, -1, nullptr, 0, -2, "233"},
        {ZBbvecFileOutput, &bvec, 0, -1, nullptr, 0, -2, "101"},
        {ZBbvecFileOutput, &bvec, 0, -3, nullptr, 0, -2, "2"},
        {ZBbvecFileOutput, &bvec, 0, -4, nullptr, 0, -2, "1"},
        {ZBbvecFileOutput, &bvec, PVOUT_SYMBOLIC, -1, "none:a:b:c", 0, -2, "a c"},
        {ZBintpairvecFileOutput, &ipv, PVOUT_BRACES, -1, nullptr, 0, -2, "{ {1 2}  {3 4}}"},
        {ZBcompoundFileOutput, &ab.value, PVOUT_BRACES, -1, nullptr, 0, -2, "{ <a>\t5 <b>\tx}"},
        {ZBcompoundFileOutput, &ab.value, PVOUT_BRACES, 1, nullptr, 0, -2, "x"},
        {ZBcompoundFileOutput, &ab.value, PVOUT_BRACES, 7, nullptr, 0, -2, "{ <a>\t5 <b>\tx}"},
        {ZBcompoundvecFileOutput, &empty_cvec, PVOUT_BRACES, -1, nullptr, 0, -2, "{ }"},
        {ZBdictionaryFileOutput, &kv, PVOUT_BRACES, -1, nullptr, 0, -2, "{ k v }"},
        {ZBblobFileOutput, &blob, 0, -1, nullptr, 0, -2, "'\\0A\\''"},
        {ZBblobFileOutput, &blob, PVOUT_SQLTEXT, -1, nullptr, 0, -2, "x'004127'"},
        {ZBblobFileOutput, &blob, 0, 5, nullptr, 0, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        const Out o = run(c.f, c.v, c.flags, c.idx, c.penum, c.precision);
        EXPECT_EQ(o.text, c.want);
        EXPECT_EQ(o.r, c.r == -2 ? static_cast<int>(std::strlen(c.want)) : c.r);
    }
    // An alternative number beyond the list: error 483 and nothing.
    last_error();
    const Out beyond = run(ZBchoiceFileOutput, &empty_choice, 0, 3);
    EXPECT_EQ(beyond.r, 0);
    EXPECT_EQ(beyond.text, "");
    EXPECT_EQ(last_error(), 483);
    // Alternative 1 exists but is not the chosen one. That also writes nothing with result 0, so
    // just the code, 484 instead of 483, tells the two cases apart.
    const Out other = run(ZBchoiceFileOutput, &empty_choice, 0, 1);
    EXPECT_EQ(other.r, 0);
    EXPECT_EQ(last_error(), 484);
    // Freed last because kv holds the bare pointer and the table above reads through it.
    ZBfreeHashTable(dict);
}

// A field index is an element in bits 0-14 and a range end above them: an
// element number of 32768 or more whose upper bits lie below its lower ones
// is no slice, and names nothing rather than the element of its low bits
// (words of a text and bytes of a blob alike).  A bit vector's backward
// slice keeps its first element.
TEST(FileOutput, ElementNumbersPastFifteenBitsNameNoOtherElement) {
    zbout::ManyElements m;
    constexpr int kMany = zbout::ManyElements::kCount;
    PropValue &iv = m.iv, &text = m.text, &bv = m.bv;
    std::wstring wwords;
    // Each word carries its own number, so a wrong element shows in the text itself.
    for (int i = 0; i < kMany; i++) wwords += L"w" + std::to_wstring(i) + L" ";
    PropValue wide = pv_null;
    wide.uc.ws = wwords.data();
    std::vector<uint8_t> bytes(kMany, 'a');
    // 40000 is 7232 + 32768, so its low 15 bits are 7232. The one 'z' sits there and would turn up
    // if index 40000 were cut down to those bits.
    bytes[7232] = 'z';
    PropValue blob = pv_null;
    blob.b = Blob{static_cast<uint32_t>(kMany), bytes.data()};
    // 32767 is the highest number that a single element can have. 32769 reads as first element 1
    // with upper part 1, a slice that ends at 0, before its start, so it names nothing. range(9,
    // 2) runs backward as well, but the bit vector answers it with bit 9.
    struct Case {
        ZBPvFileOutputFunc f;
        PropValueP v;
        int64_t idx;
        int r;  // -2: the length of want
        const char *want;
    } cases[] = {
        {ZBivecFileOutput, &iv, 32767, -2, "32767"},
        {ZBivecFileOutput, &iv, range(32765, 32767), -2, "32765 32766 32767"},
        {ZBivecFileOutput, &iv, 40000, 0, ""},
        {ZBivecFileOutput, &iv, 32769, 0, ""},
        {ZBstringFileOutput, &text, 32767, -2, "w32767"},
        {ZBstringFileOutput, &text, 40000, 0, ""},
        {ZBunicodeFileOutput, &wide, 32767, -2, "w32767"},
        {ZBunicodeFileOutput, &wide, 40000, 0, ""},
        {ZBblobFileOutput, &blob, 7232, -2, "'z'"},
        {ZBblobFileOutput, &blob, 40000, -1, ""},
        {ZBbvecFileOutput, &bv, range(9, 2), -2, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.idx) + " " + c.want);
        const Out o = run(c.f, c.v, 0, c.idx);
        EXPECT_EQ(o.text, c.want);
        EXPECT_EQ(o.r, c.r == -2 ? static_cast<int>(std::strlen(c.want)) : c.r);
    }
}

// The attribute requests, and the line counts of multi-line forms.
TEST(FileOutput, AttributesAndLineCounts) {
    PropValue five = pv_null, idx = pv_null;
    // This integer goes to members of quite different types, such as date and blob. That works
    // here because their attribute names the type and does not depend on the value.
    five.l = 5;
    idx.ix.e_nth = 1, idx.ix.e_idx = 7, idx.ix.m_nth = 0, idx.ix.m_idx = 3;
    // The attribute of the whole vector gives its length, int[2], while that of one element is
    // plain int. A null value is accepted too and counts as int[0].
    int32_t ints[2] = {1, 2};
    PropValue ivec = pv_null;
    ivec.iv = IntVec{2, ints};
    struct Case {
        ZBPvFileOutputFunc f;
        PropValueP v;
        int64_t idx;
        const char *want;
    } attrs[] = {
        {ZBintFileOutput, &five, -1, "xsi:type=\"xsd:int\""},
        {ZBbyteFileOutput, &five, -1, "xsi:type=\"xsd:byte\""},
        {ZBshortFileOutput, &five, -1, "xsi:type=\"xsd:short\""},
        {ZBintpairFileOutput, &five, -1, "xsi:type=\"xsd:short[2]\""},
        {ZBfloatpairFileOutput, &five, -1, "xsi:type=\"xsd:float[2]\""},
        {ZBiquadFileOutput, &five, -1, "xsi:type=\"xsd:byte[4]\""},
        {ZBifpFileOutput, &five, -1, "xsi:type=\"xsd:ifpair\""},
        {ZBcurrencyFileOutput, &five, -1, "xsi:type=\"xsd:currency\""},
        {ZBidxFileOutput, &idx, -1, "SOAP-ENC:arrayType=\"xsd:unsignedShort[4]\""},
        {ZBivecFileOutput, &ivec, -1, "SOAP-ENC:arrayType=\"xsd:int[2]\""},
        {ZBivecFileOutput, &ivec, 1, "xsi:type=\"xsd:int\""},
        {ZBivecFileOutput, nullptr, -1, "SOAP-ENC:arrayType=\"xsd:int[0]\""},
        {ZBdateFileOutput, &five, -1, "xsi:type=\"xsd:date\""},
        {ZBtimeFileOutput, &five, -1, "xsi:type=\"xsd:time\""},
        {ZBblobFileOutput, &five, -1, "xsi:type=\"xsd:base64Binary\""},
    };
    for (const Case &c : attrs) {
        const Out o = run(c.f, c.v, PVOUT_XSITYPE, c.idx);
        EXPECT_EQ(o.text, c.want);
    }
    // Idx content with line breaks at indentation 2.
    const Out o = run(ZBidxFileOutput, &idx, PVOUT_DECIMAL | PVOUT_NEWLINES, -1, nullptr, 0,
                      nullptr, nullptr, 2);
    EXPECT_EQ(o.text,
              "<xsd:unsignedShort>7</xsd:unsignedShort>\n\t\t<xsd:unsignedShort>1</xsd:unsignedShort>"
              "\n\t\t<xsd:unsignedShort>3</xsd:unsignedShort>\n\t\t<xsd:unsignedShort>0</"
              "xsd:unsignedShort>\n\t\t");
    EXPECT_EQ(o.lines, 77 + 4);
    // A dictionary with line breaks at indentation 2: one tab less.
    HashTableP dict = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_EQ(ZBhashTableAdd(dict, "k", "v", nullptr), 1);
    PropValue kv = pv_null;
    kv.di = dict;
    // The single break stands between key and value, with one tab at indentation 2, so the counter
    // goes from 77 to 78.
    const Out d = run(ZBdictionaryFileOutput, &kv, PVOUT_NEWLINES, -1, nullptr, 0, nullptr, nullptr, 2);
    EXPECT_EQ(d.text, "k\n\tv");
    EXPECT_EQ(d.lines, 78);
    ZBfreeHashTable(dict);
    // The attribute resets the line count, the double member on entry.
    EXPECT_EQ(run(ZBintFileOutput, &five, PVOUT_XSITYPE).lines, 0);
    EXPECT_EQ(run(ZBdoubleFileOutput, &five, 0).lines, 0);
}

// The XML content of the points in time of each type, and the string
// member's "size".
TEST(FileOutput, DateContentAndTextSize) {
    PropValue t = pv_null;
    t.tsp.ti = 86400 + 3600 + 60 + 1;  // 1970-01-02 01:01:01
    struct tm tm;
    time_t tt = static_cast<time_t>(t.tsp.ti);
    // The expected texts are made from the toolkit's local time, so the test holds in whatever
    // time zone it runs.
    ASSERT_NE(ZBgetLocalTime(&tt, &tm), nullptr);
    char want[3][64];
    std::strftime(want[0], 64, "%Y-%m-%d", &tm);
    std::strftime(want[1], 64, "%H:%M:%S", &tm);
    std::strftime(want[2], 64, "%Y-%m-%dT%H:%M:%S", &tm);
    EXPECT_EQ(run(ZBdateFileOutput, &t, PVOUT_DECIMAL).text, want[0]);
    EXPECT_EQ(run(ZBtimeFileOutput, &t, PVOUT_DECIMAL).text, want[1]);
    EXPECT_EQ(run(ZBdatetimeFileOutput, &t, PVOUT_DECIMAL).text, want[2]);
    PropValue s = S("abcdef");
    const Out size = run(ZBstringFileOutput, &s, 0, kSize);
    EXPECT_EQ(size.text, "6");
    // The result counts the characters written, one digit, and not the size that this digit
    // states.
    EXPECT_EQ(size.r, 1);
}

// A standard-SQL literal (quotes doubled) or one of a reader that also
// takes backslash escapes: whether the literal runs to the last byte.
bool one_literal(const std::string &s, bool backslashes) {
    // A literal needs at least its two quotes, so a bare NULL does not pass.
    if (s.size() < 2 || s[0] != '\'') return false;
    size_t i = 1;
    while (i < s.size()) {
        // The escaped byte is skipped whatever it is. For a quote, a backslash and a quote, the
        // index goes from 1 to 3, past the end, and the test below fails: to this reader the
        // literal was never closed.
        if (backslashes && s[i] == '\\') {
            i += 2;
        } else if (s[i] == '\'') {
            // Two quotes in a row stand for one quote inside the text; a lone quote closes the
            // literal.
            if (i + 1 < s.size() && s[i + 1] == '\'') i += 2;
            else break;
        } else {
            i++;
        }
    }
    // The closing quote must be the last byte. An earlier stop means that the rest would be read
    // as SQL, and an index past the end means that no closing quote was found.
    return i == s.size() - 1;
}

TEST(FileOutput, SqlLiteralsHoldHostileData) {
    // The texts try to leave the literal in different ways: by a quote, by a backslash that spoils
    // the doubling of the quote after it, by a backslash in front of the closing quote, and by a
    // quote alone.
    const char *hostile[] = {"'); DROP TABLE t; --", "a\\'); DROP TABLE t; --", "\\", "'"};
    for (const char *h : hostile) {
        SCOPED_TRACE(h);
        PropValue named = pv_null;
        named.color.name = const_cast<char *>(h);
        PropValue cell = S(h);
        for (const Out &o : {run(ZBcolorFileOutput, &named, PVOUT_SQL),
                             run(ZBstringFileOutput, &cell, PVOUT_SQLTEXT),
                             run(ZBsstringFileOutput, &cell, PVOUT_SQLTEXT)}) {
            // Both readings must hold for the same bytes, because the writer cannot know whether
            // the database takes backslash escapes.
            EXPECT_TRUE(one_literal(o.text, false)) << o.text;
            EXPECT_TRUE(one_literal(o.text, true)) << o.text;
        }
    }
    PropValue cell = S("'); DROP TABLE t; --");
    // The quote in the text is doubled, which after the opening quote makes three in a row. A
    // reader takes the first as the start and the next two as one character.
    EXPECT_EQ(run(ZBstringFileOutput, &cell, PVOUT_SQLTEXT).text, "'''); DROP TABLE t; --'");
    PropValue ctl = S("a\tb\vc\x1a");
    // Tab, vertical tab and byte 1A leave as a backslash and a letter, so no raw control byte
    // remains in the literal.
    EXPECT_EQ(run(ZBstringFileOutput, &ctl, PVOUT_SQLTEXT).text, "'a\\tb\\vc\\z'");
    PropValue absent = pv_null;
    // A null string is the bare word NULL without quotes, which SQL keeps apart from the text
    // 'NULL'.
    EXPECT_EQ(run(ZBstringFileOutput, &absent, PVOUT_SQLTEXT).text, "NULL");
    // A caller format replaces the literal form: the text comes out without quotes or doubling
    // although PVOUT_SQLTEXT is set, so a caller who passes a format has to do the quoting.
    EXPECT_EQ(run(ZBstringFileOutput, &cell, PVOUT_SQLTEXT, -1, nullptr, 0, nullptr, "%s").text,
              "'); DROP TABLE t; --");
}

// Caller formats: used when their conversions take what the member passes,
// refused (nothing written, -1) otherwise.
TEST(FileOutput, CallerFormatsAreChecked) {
    PropValue i = pv_null, d = pv_null, ll = pv_null, date = pv_null;
    // A format must hold exactly one conversion of the width passed: %ld is refused for an int,
    // and so are two conversions, %n, a star, a numbered argument and none at all. %% does not
    // count as a conversion, so "%x%%" gives 2a% for 42.
    i.l = 42;
    d.d = 2.5;
    ll.ll = 1234567890123LL;
    // One full day after the epoch, so that local time west of Greenwich still falls in 1970.
    date.tsp.ti = 86400;
    PropValue text = S("abc");
    struct Case {
        ZBPvFileOutputFunc f;
        PropValueP v;
        const char *format;
        int r;  // -2: the length of want
        const char *want;
    } cases[] = {
        {ZBintFileOutput, &i, "%s", -1, ""},
        {ZBintFileOutput, &i, "%d", -2, "42"},
        {ZBintFileOutput, &i, "[%5d]", -2, "[   42]"},
        {ZBintFileOutput, &i, "%x%%", -2, "2a%"},
        {ZBintFileOutput, &i, "%d %d", -1, ""},
        {ZBintFileOutput, &i, "%n", -1, ""},
        {ZBintFileOutput, &i, "%*d", -1, ""},
        {ZBintFileOutput, &i, "%1$d", -1, ""},
        {ZBintFileOutput, &i, "%ld", -1, ""},
        {ZBintFileOutput, &i, "%f", -1, ""},
        {ZBintFileOutput, &i, "no conversion", -1, ""},
        {ZBdoubleFileOutput, &d, "%d %d", -1, ""},
        {ZBdoubleFileOutput, &d, "%08.3f", -2, "0002.500"},
        {ZBdoubleFileOutput, &d, "%s", -1, ""},
        {ZBdoubleFileOutput, &d, "%Lf", -1, ""},
        {ZBint64FileOutput, &ll, "%lld", -2, "1234567890123"},
        {ZBint64FileOutput, &ll, "%d", -1, ""},
        {ZBstringFileOutput, &text, "<%s>", -2, "<abc>"},
        {ZBstringFileOutput, &text, "%d", -1, ""},
        {ZBstringFileOutput, &text, "%s%s", -1, ""},
        {ZBdateFileOutput, &date, "%Y", -2, "1970"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const Out o = run(c.f, c.v, PVOUT_SQLTEXT, -1, nullptr, 0, nullptr, c.format);
        EXPECT_EQ(o.text, c.want);
        EXPECT_EQ(o.r, c.r == -2 ? static_cast<int>(std::strlen(c.want)) : c.r);
    }
}

// The registry rows name the members, and the stream writer goes through
// them.
TEST(FileOutput, RowsNameTheirMembers) {
    // Several types share a member, so a change to one reaches the others: P_URL uses the string
    // member, P_TENSOR the double vector one, and P_UNKNOWN the double one.
    EXPECT_EQ(pvtab[P_INT].fileoutput, ZBintFileOutput);
    EXPECT_EQ(pvtab[P_BYTE].fileoutput, ZBbyteFileOutput);
    EXPECT_EQ(pvtab[P_UNKNOWN].fileoutput, ZBdoubleFileOutput);
    EXPECT_EQ(pvtab[P_URL].fileoutput, ZBstringFileOutput);
    EXPECT_EQ(pvtab[P_TENSOR].fileoutput, ZBdvecFileOutput);
    EXPECT_EQ(pvtab[P_SUBSTRUCTURE].fileoutput, ZBstructureFileOutput);
    EXPECT_EQ(pvtab[P_CHOICE].fileoutput, ZBchoiceFileOutput);
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    EXPECT_EQ(ZBsimpleDoubleFileOutput(m, PVOUT_PRECISION, 0, 2.5, 3), 4);
    // PVOUT_DECIMAL drops the leading blank, so the result is 3 instead of 4. The two texts then
    // stand side by side as " 2.52.5".
    EXPECT_EQ(ZBsimpleDoubleFileOutput(m, PVOUT_PRECISION | PVOUT_DECIMAL, 0, 2.5, 3), 3);
    std::fclose(m);
    EXPECT_EQ(std::string(mem, len), " 2.52.5");
    std::free(mem);
}

// An object whose record cannot be made writes nothing and fails.
TEST(FileOutput, UnencodableObjectsFail) {
    // Another test in the same process may have initialized the toolkit already, so this is done
    // when still needed.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropValue v = pv_null;
    v.ep = ens;
    const Out size = run(ZBstructureFileOutput, &v, 0, kSize);
    // The size counts hydrogens: CCO has two carbons, one oxygen and six implicit hydrogens, which
    // makes 9.
    EXPECT_EQ(size.text, "9");
    EXPECT_EQ(size.lines, 0);
    const Out whole = run(ZBstructureFileOutput, &v, 0);
    // Both outcomes are accepted, but a failure must leave the stream empty, so that a reader
    // never finds half a record. The XML form below is held to the same rule.
    if (whole.r < 0) {
        EXPECT_EQ(whole.text, "");
    } else {
        EXPECT_GT(whole.r, 0);  // the record, once the binary format exists
    }
    const Out xml = run(ZBstructureFileOutput, &v, PVOUT_DECIMAL);
    if (xml.r < 0) {
        EXPECT_EQ(xml.text, "");
    }
    ZBdestroyEns(ens, nullptr);
}

// Long values go through the stream whole.
TEST(FileOutput, LongValuesArriveWhole) {
    std::string big(100000, 'a');
    // One '<' in the middle becomes "&lt;", three bytes longer, which accounts for the + 3. The
    // check at 50000 shows that the text around it neither moved nor got lost.
    big[50000] = '<';
    PropValue s = S(big.c_str());
    const Out o = run(ZBstringFileOutput, &s, PVOUT_DECIMAL);
    EXPECT_EQ(o.text.size(), big.size() + 3);
    EXPECT_EQ(o.text.substr(50000, 5), "&lt;a");
    std::vector<int32_t> ints(20000, 12345);
    PropValue vec = pv_null;
    vec.iv = IntVec{static_cast<uint32_t>(ints.size()), ints.data()};
    const Out w = run(ZBivecFileOutput, &vec, 0);
    // Five digits and a separator for each number, less the separator after the last: 20000 * 6 -
    // 1 = 119999.
    EXPECT_EQ(w.text.size(), ints.size() * 6 - 1);
}

// A value whose text passes the int range of the result: written whole
// (here into /dev/null), but reported as error 339 and -1, never as a
// count wrapped round.  (129 elements that share one text of 16 MiB.)
TEST(FileOutput, TextPastTheResultRangeFailsWithoutWrappedCount) {
    FILE *sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    std::string big(size_t{16} << 20, 'a');
    // The 129 pointers lead to the same 16 MiB, so memory use stays small while the text written
    // comes to 129 * 16777216 = 2164260864 bytes, above the int limit of 2147483647. The string
    // must not change while they are in use.
    std::vector<char *> texts(129, big.data());
    PropValue vec = pv_null;
    vec.zv = StringVec{static_cast<uint32_t>(texts.size()), texts.data()};
    last_error();
    // Index -1 writes the whole vector and passes the limit. The call with index 0 below writes
    // one element, whose 16777216 bytes still fit the result.
    EXPECT_EQ(ZBzvecFileOutput(sink, &vec, 0, 0, nullptr, 0, nullptr, 0, -1, nullptr, nullptr), -1);
    EXPECT_EQ(last_error(), 339);
    // (one element is counted as before)
    EXPECT_EQ(ZBzvecFileOutput(sink, &vec, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr),
              static_cast<int>(big.size()));
    std::fclose(sink);
}

// A compressed bit vector whose encoding cannot be made (memory runs out
// in the compressor) fails with -1, as the buffer form fails, rather than
// being written as nothing with success.
TEST(FileOutput, CompressedBitsThatCannotBeEncodedFail) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    // Ten bits of which bits 0 and 9 are set, followed by their count, 2.
    uint32_t words[2] = {0x80400000u, 2};
    PropValue bv = pv_null;
    bv.bv = BitVec{10, words};
    // (outcome 0 a text, 1 a failure, 2 nothing written with success)
    auto run_at = [&](long margin) {
        return zbtest::outcome_in_child(margin, [&] {
            // (unbuffered: the stream itself needs no memory)
            FILE *sink = std::fopen("/dev/null", "w");
            // The 3 stands for a sink that could not be prepared. It lies outside the accepted
            // outcomes, so such a run fails the test instead of passing for a failed encoding.
            if (!sink || std::setvbuf(sink, nullptr, _IONBF, 0) != 0) return 3;
            const int r = ZBbvecFileOutput(sink, &bv, PVOUT_BITCOMPRESS | PVOUT_ZLIB, 0, nullptr, 0,
                                           nullptr, 0, -1, nullptr, nullptr);
            return r > 0 ? 0 : r < 0 ? 1 : 2;
        });
    };
    // The control run: with -1 the encoding must succeed, otherwise the failures counted below
    // would say nothing about memory.
    EXPECT_EQ(run_at(-1), 0);
    int failed = 0;
    // Goes from 0 to 1 MiB in steps of 8 KiB, 129 runs, so that memory runs out at different
    // points. A run may succeed or fail, but outcome 2, nothing written and yet success, is an
    // error at whatever margin.
    for (long margin = 0; margin <= (1L << 20); margin += 8192) {
        const int outcome = run_at(margin);
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "margin " << margin << ": outcome " << outcome;
        failed += outcome == 1;
    }
    // Without at least one failure the loop would not have reached the case under test, and its
    // checks would prove nothing.
    EXPECT_GT(failed, 0) << "no margin made the encoding fail";
}

}  // namespace

namespace {

std::string unbase64(const std::string &s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        // Characters outside the alphabet, such as '=' and line breaks, get -1 and are skipped by
        // the loop, so wrapped text decodes as well.
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    int bits = 0, acc = 0;
    for (char c : s) {
        const int v = val(c);
        if (v < 0) continue;
        acc = (acc << 6) | v;
        bits += 6;
        // A byte is written as soon as eight bits are there. For "aG" the values 26 and 6 make
        // 1670 in 12 bits; shifted right by the 4 left over, that is 104, the letter 'h'.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string inflated(const std::string &z) {
    std::vector<unsigned char> out(4096);
    // Holds the room on entry and the real length on return. Content above 4096 bytes would not
    // fit and would come back as the failure text, so the helper suits short samples.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, reinterpret_cast<const Bytef *>(z.data()), z.size()) != Z_OK)
        return "(not deflated)";
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

// Turns a failed call into a fixed text, so that a table of equalities covers failures too. The
// output has to fit the 512 bytes.
std::string text_field(PropValueP v, uint32_t flags, int64_t idx) {
    char buf[512];
    size_t len = 0;
    if (!ZBfileStringOutput(buf, sizeof buf, v, flags, 0, nullptr, 0, nullptr, idx, &len))
        return "(failed)";
    return std::string(buf, len);
}

// File values: their content in base64, as a data URL and compressed, in
// text and in XML; the content of files the toolkit did not make stays
// unread.
TEST(FileOutput, FileValues) {
    PropValue f = pv_null;
    // Five bytes make eight base64 characters, the last one a '=' of padding. The toolkit makes
    // this file itself, so its content can be read without a directory list.
    ASSERT_EQ(ZBsetFileDataFromBlob(&f, nullptr, 5, "hello", nullptr, nullptr), 1);
    EXPECT_EQ(text_field(&f, 0, 10), "aGVsbG8=");
    EXPECT_EQ(text_field(&f, PVOUT_QUOTE, 10), "\"aGVsbG8=\"");
    // No MIME type is set yet, so the URL falls back to application/octet-stream; further down,
    // the same request gives text/plain.
    EXPECT_EQ(text_field(&f, 0, 11), "data:application/octet-stream;base64,aGVsbG8=");
    // This form compresses first and then encodes, so the helpers undo the steps in reverse order.
    EXPECT_EQ(inflated(unbase64(text_field(&f, PVOUT_FILECONTENT, -1))), "hello");
    const std::string name = f.f.name;
    // Without PVOUT_FILECONTENT the value is its name, hence a string type. With it the attribute
    // changes to base64Binary and also gives the MIME type as the format.
    EXPECT_EQ(run(ZBfileFileOutput, &f, PVOUT_XSITYPE).text, "xsi:type=\"xsd:string\"");
    EXPECT_EQ(run(ZBfileFileOutput, &f, PVOUT_DECIMAL).text, name);
    EXPECT_EQ(run(ZBfileFileOutput, &f, 0).text, name);
    EXPECT_EQ(run(ZBfileFileOutput, &f, 0, -1, nullptr, 0, nullptr, "<%s>").text, "<" + name + ">");
    EXPECT_EQ(run(ZBfileFileOutput, &f, 0, -1, nullptr, 0, nullptr, "%d").r, -1);
    EXPECT_EQ(inflated(unbase64(run(ZBfileFileOutput, &f, PVOUT_FILECONTENT).text)), "hello");
    const Out content = run(ZBfileFileOutput, &f, PVOUT_DECIMAL | PVOUT_FILECONTENT, -1, nullptr,
                            0, nullptr, nullptr, 1);
    EXPECT_EQ(content.text, "\naGVsbG8=\n\t");
    // One break before the data and one after it. The count is 2 and not 79, so this member starts
    // the counter afresh instead of adding to it.
    EXPECT_EQ(content.lines, 2);
    f.f.info->mimetype = ZBdupString("text/plain", nullptr);
    EXPECT_EQ(run(ZBfileFileOutput, &f, PVOUT_XSITYPE | PVOUT_FILECONTENT).text,
              "xsi:type=\"xsd:base64Binary\" format=\"text/plain\"");
    EXPECT_EQ(text_field(&f, 0, 11), "data:text/plain;base64,aGVsbG8=");
    // The XML writer asks for the content.
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    EXPECT_GT(ZBprintXMLPropValue(m, &f, P_DISKFILE, -1, -1, 0, nullptr, 0, "", nullptr), 0);
    std::fclose(m);
    EXPECT_EQ(std::string(mem, len),
              "<zorbek:value xsi:type=\"xsd:base64Binary\" format=\"text/plain\">\naGVsbG8=\n"
              "</zorbek:value>");
    std::free(mem);
    ZBfreeFile(&f, -1, nullptr);
    // A file the toolkit did not make: its name, never its content.
    char path[] = "/tmp/zbfileoutXXXXXX";
    // Made by the test with mkstemp, so to the toolkit this is a foreign file, and no directory
    // has been listed for it.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "secret", 6), 6);
    close(fd);
    PropValue other = pv_null;
    ASSERT_EQ(ZBfileStringInput(path, nullptr, nullptr, -1, nullptr, nullptr, &other), 1);
    EXPECT_EQ(run(ZBfileFileOutput, &other, PVOUT_DECIMAL).text, path);
    // The refusal looks different in each form: XML content writes nothing and returns 0, the
    // plain stream returns -1, and the buffer form reports failure.
    EXPECT_EQ(run(ZBfileFileOutput, &other, PVOUT_DECIMAL | PVOUT_FILECONTENT).r, 0);
    EXPECT_EQ(run(ZBfileFileOutput, &other, PVOUT_FILECONTENT).r, -1);
    EXPECT_EQ(text_field(&other, 0, 10), "(failed)");
    ZBfreeFile(&other, -1, nullptr);
    // Releasing a value leaves a foreign file in place, so the test has to remove it itself.
    unlink(path);
    // The empty value.
    PropValue empty = pv_null;
    EXPECT_EQ(run(ZBfileFileOutput, &empty, 0).text, "NULL");
    // The plain form spells out NULL for an empty value, while the XML form writes nothing and
    // still succeeds.
    EXPECT_EQ(run(ZBfileFileOutput, &empty, PVOUT_DECIMAL).r, 0);
}

}  // namespace
