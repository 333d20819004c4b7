// XML output of values: the exact elements of the XML writer, the escapes
// of texts, and a table over every built-in type whose elements, empty and
// not, an XML parser with namespaces reads as well-formed.
#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zb_textvalue.h"
#include "zorbek.h"

namespace {

// What one call of the value writer gave: its return value, the bytes it put on the stream, and
// the line counter it was handed, which starts at 0.
struct Xml {
    int r;
    std::string text;
    int lines;
};

// Runs ZBprintXMLPropValue on a memory stream. The index travels as one 64-bit number and is split
// into two 32-bit halves for the call: the default -1 becomes -1 and -1, which the tests use for a
// whole value, and index 1 becomes 1 and 0.
Xml xml(int type, PropValueP v, int64_t idx = -1, int indent = 0, PropDefinitionP ps = nullptr,
        int precision = 0, const char *eol = "") {
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    int lines = 0;
    const int r = ZBprintXMLPropValue(m, v, type, static_cast<int32_t>(idx & 0xffffffff),
                                      static_cast<int32_t>(idx >> 32), indent, ps, precision, eol,
                                      &lines);
    // A memory stream sets mem and len when it is flushed or closed, so the string may be built
    // only after this close. The buffer then belongs to the caller, hence the free.
    std::fclose(m);
    Xml x{r, std::string(mem, len), lines};
    std::free(mem);
    // A result that is not negative must equal the number of bytes written; a negative one reports
    // failure and is left to the caller to judge.
    if (r >= 0) {
        EXPECT_EQ(static_cast<size_t>(r), x.text.size());
    }
    return x;
}

// Returns the stream escape of a text. The default count of -1 takes the text up to its NUL. A
// negative result would turn into a huge size_t and fail the comparison with the length.
std::string escaped(const char *text, long count = -1) {
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    const int r = ZBprintXMLString(m, text, count);
    std::fclose(m);
    std::string s(mem, len);
    std::free(mem);
    EXPECT_EQ(static_cast<size_t>(r), s.size());
    return s;
}

using zbval::S;

using CompoundFixture = zbval::AbCompound;

TEST(XmlValue, ExactElements) {
    // Each value starts as pv_null and then gets just the member its type reads. The variable d
    // serves both the P_DOUBLE and the P_FLOAT row, so both types are written from the member d.
    PropValue five = pv_null, on = pv_null, d = pv_null, q = pv_null;
    five.l = 5;
    on.l = 1;
    d.d = 2.5;
    // The value q only points at this qualifier, which must live as long as q is printed. Its
    // operator comes out ahead of the number and is escaped like text, giving &lt;=1.5.
    FloatQualifier le{QUALIFIER_LE, 0, 0};
    q.qf.fv = 1.5f;
    q.qf.q = &le;
    // The vectors below point into arrays on the stack, so these values may be printed but must
    // not be handed to a function that frees them.
    int32_t ints[3] = {1, 2, 3};
    PropValue ivec = pv_null, empty = pv_null;
    ivec.iv = IntVec{3, ints};
    PropValue lt = S("a<b");
    IntPair pairs[2] = {{1, 2}, {3, 4}};
    PropValue ipv = pv_null;
    ipv.ipv = IntPairVec{2, pairs};
    struct Case {
        int type;
        PropValueP v;
        int indent, precision;
        const char *want;
    } cases[] = {
        {P_INT, &five, 0, 0, "<zorbek:value xsi:type=\"xsd:int\">5</zorbek:value>"},
        {P_INT, &five, 1, 0, "\t<zorbek:value xsi:type=\"xsd:int\">5</zorbek:value>"},
        {P_BOOL, &on, 0, 0, "<zorbek:value xsi:type=\"xsd:boolean\">1</zorbek:value>"},
        {P_DOUBLE, &d, 0, 3, "<zorbek:value xsi:type=\"xsd:double\">2.5</zorbek:value>"},
        {P_FLOAT, &d, 0, 3, "<zorbek:value xsi:type=\"xsd:float\"> 2.5</zorbek:value>"},
        {P_INTVEC, &ivec, 0, 0,
         "<zorbek:array SOAP-ENC:arrayType=\"xsd:int[3]\">\n<xsd:int>1</xsd:int>\n<xsd:int>2</"
         "xsd:int>\n<xsd:int>3</xsd:int>\n</zorbek:array>"},
        {P_INTVEC, &ivec, 1, 0,
         "\t<zorbek:array SOAP-ENC:arrayType=\"xsd:int[3]\">\n\t<xsd:int>1</xsd:int>\n\t<xsd:int>"
         "2</xsd:int>\n\t<xsd:int>3</xsd:int>\n\t</zorbek:array>"},
        {P_INTVEC, &empty, 0, 0,
         "<zorbek:array SOAP-ENC:arrayType=\"xsd:int[0]\">\n</zorbek:array>"},
        {P_STRING, &lt, 0, 0, "<zorbek:value xsi:type=\"xsd:string\">a&lt;b</zorbek:value>"},
        {P_FQUAL, &q, 0, 2, "<zorbek:value xsi:type=\"xsd:double\">&lt;=1.5</zorbek:value>"},
        {P_INTPAIRVEC, &ipv, 0, 0,
         "<zorbek:array SOAP-ENC:arrayType=\"zorbek:intpairvec\">\n<zorbek:intpair>1 2</"
         "zorbek:intpair>\n<zorbek:intpair>3 4</zorbek:intpair>\n</zorbek:array>"},
    };
    for (const Case &c : cases) {
        const Xml x = xml(c.type, c.v, -1, c.indent, nullptr, c.precision);
        EXPECT_EQ(x.text, c.want);
    }
    // One element of a vector is a value element.
    EXPECT_EQ(xml(P_INTVEC, &ivec, 1).text, "<zorbek:value xsi:type=\"xsd:int\">2</zorbek:value>");
    // The vector's content spans lines; a scalar's does not.
    EXPECT_EQ(xml(P_INTVEC, &ivec).lines, 4);
    // The vector's 4 is the break after its start tag plus one after each of the three items; its
    // end tag adds none, since the end-of-line string is empty here.
    EXPECT_EQ(xml(P_INT, &five).lines, 0);
    // The terminator follows the end tag.
    EXPECT_EQ(xml(P_INT, &five, -1, 0, nullptr, 0, "\n").text,
              "<zorbek:value xsi:type=\"xsd:int\">5</zorbek:value>\n");
    // A type without a member.
    EXPECT_EQ(xml(P_NETWORKDATA, &five).r, -1);
}

// Field elements start with a line break and sit one tab deep even at indent 0, with the value
// element one tab deeper. The vector form wraps such fields in an array element.
TEST(XmlValue, CompoundFieldElements) {
    CompoundFixture ab;
    const Xml x = xml(P_COMPOUND, &ab.value);
    EXPECT_EQ(x.text,
              "\n\t<zorbek:field name=\"a\">\n\t\t<zorbek:value xsi:type=\"xsd:int\">5</"
              "zorbek:value>\n\t</zorbek:field>\n\t<zorbek:field name=\"b\">\n\t\t<zorbek:value "
              "xsi:type=\"xsd:string\">x</zorbek:value>\n\t</zorbek:field>\n");
    EXPECT_EQ(x.lines, 5);
    CompoundFixture rows(2);
    // The fixture's definition must name the same type as the one passed to the writer, so it is
    // switched to the vector type before printing.
    rows.def.pvtype = P_COMPOUNDVEC;
    const Xml v = xml(P_COMPOUNDVEC, &rows.value);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // text behind it is covered by the search for the escaped y&amp;z, which shows that texts
    // inside nested fields are escaped too.
    EXPECT_EQ(v.text.rfind("<zorbek:array xsi:type=\"zorbek:compoundvec\">\n\t<zorbek:field", 0), 0u)
        << v.text;
    EXPECT_NE(v.text.find("y&amp;z"), std::string::npos) << v.text;
}

TEST(XmlValue, TextsHoldOnlyCharactersOfXml) {
    EXPECT_EQ(escaped("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
    EXPECT_EQ(escaped("a\tb\nc\rd"), "a\tb\nc\rd");
    // The replacement character U+FFFD takes the three bytes EF BF BD. DEL (7F) is a legal XML
    // character and stays. The literals are split because \x01b would be read as the single byte
    // 1B.
    EXPECT_EQ(escaped("a\x01" "b\x1f" "c\x7f"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\x7f");
    // Bytes that are not UTF-8: a lone continuation byte, a cut sequence,
    // an overlong form, a surrogate, a code point beyond U+10FFFF.
    EXPECT_EQ(escaped("x\x80y"), "x\xEF\xBF\xBDy");
    // C3 opens a two-byte sequence that the end of the text cuts off, so the reader of the
    // sequence must not step over the NUL.
    EXPECT_EQ(escaped("x\xC3"), "x\xEF\xBF\xBD");
    // Replacement goes byte by byte, not sequence by sequence: two bad bytes give two replacement
    // characters, and the three-byte surrogate below gives three.
    EXPECT_EQ(escaped("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(escaped("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // F4 90 80 80 would be U+110000; four bytes, each replaced by three, make 12.
    EXPECT_EQ(escaped("\xF4\x90\x80\x80").size(), 12u);
    // This one is correct UTF-8, but XML does not allow the character, so it is replaced per byte
    // like the broken sequences.
    EXPECT_EQ(escaped("\xEF\xBF\xBE"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // U+FFFE
    EXPECT_EQ(escaped("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // The count limits the bytes read, not those written: two input bytes become five output
    // bytes.
    EXPECT_EQ(escaped("a<b", 2), "a&lt;");
    // A null text writes nothing and returns 0, as the helper compares the result with the empty
    // output.
    EXPECT_EQ(escaped(nullptr), "");
    char *mem = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&mem, &len);
    const wchar_t wide[] = {L'a', L'<', 0x1, 0xE9, 0xD800, 0x1F600, 0};
    // The 17 bytes are 1 for a, 4 for &lt;, 3 for the replaced control character, 2 for U+00E9, 3
    // for the replaced lone surrogate and 4 for U+1F600.
    EXPECT_EQ(ZBprintXMLUnicodeString(m, wide, -1), 17);
    std::fclose(m);
    EXPECT_EQ(std::string(mem, len), "a&lt;\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80");
    std::free(mem);
}

// Whether a document parses with namespace processing; the message names
// the error and its line.
bool well_formed(const std::string &doc, std::string *message) {
    // With namespace processing a prefix that no element declares is an error, which a plain
    // parser would let pass. The separator character does not matter here, as no handler looks at
    // names.
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    const bool ok =
        XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    // The message is set only on failure, and the error code and line must be read before the
    // parser is freed.
    if (!ok)
        *message = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                   std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    return ok;
}

std::string document(const std::string &element) {
    return "<root xmlns:zorbek=\"http://zorbek.example/schema/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">\n" +
           element + "\n</root>\n";
}

// A value read from text by the type's input member.
struct Sample {
    int type;
    PropValue v = pv_null;
    bool ok = false;
    // A type without an input member, or a text its reader rejects, leaves ok false; the test
    // asserts on that flag before it uses the value.
    Sample(int t, const char *text) : type(t) {
        ZBPvStringInputFunc in = pvtab[t].stringinput;
        ok = in && in(text, nullptr, nullptr, -1, nullptr, nullptr, &v) == 1;
    }
    // Frees only what the reader filled. A copy of a Sample would free the same value a second
    // time, which is why the test keeps pointers to them.
    ~Sample() {
        if (ok) ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr);
    }
};

// Walks the type table and prints, for each type with an output member, the null value, a full
// value and, for vectors, one element. A type that gains an output member needs an entry in texts
// or in own, or this test fails.
TEST(XmlValue, EveryTypeWritesWellFormedElements) {
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    // Texts with the characters that need care.
    const struct {
        int type;
        // Written in the syntax of the type's own reader. The P_STRING row holds control bytes and
        // FF, which would break the document if they went out raw.
        const char *text;
    } texts[] = {
        {P_BOOL, "1"}, {P_BYTE, "7"}, {P_SHORT, "-3"}, {P_INT, "-42"}, {P_INT64, "99999999999"},
        {P_UINT64, "ff"}, {P_BIT, "3-5"}, {P_FLOAT, "-0.125"}, {P_DOUBLE, "2.5"},
        {P_INTPAIR, "3 4"}, {P_IQUAD, "1 2 3 4"}, {P_IDX, "2 1 4 3"}, {P_FLOATPAIR, "1.5 2.5"},
        {P_IQUAL, "<5"}, {P_FQUAL, "~5.5 -1 +2"}, {P_IFPAIR, "3 2.5"}, {P_CURRENCY, "EUR 12.50"},
        {P_DATE, "2024-05-01"}, {P_TIME, "2024-05-01 10:20:30"},
        {P_DATETIME, "2024-05-01 10:20:30"}, {P_COLOR, "#FF0000"},
        {P_STRING, "a<b & \"c\" 'd' \x01\x02 \xff"}, {P_URL, "http://x.org/a?b=1&c=2"},
        {P_XMLSTRING, "<x a='1'/>"}, {P_UNICODE, "caf\xc3\xa9 <&>"}, {P_SHORTSTRING, "a&b<"},
        {P_BYTEVEC, "1 2 255"}, {P_SHORTVEC, "-1 2"}, {P_INTVEC, "1 -2 3"},
        {P_INTPAIRVEC, "1 2 3 4"}, {P_FLOATVEC, "1.5 2"}, {P_DOUBLEVEC, "0.1 2e10"},
        {P_TENSOR, "1 2"}, {P_UINT64VEC, "ff 10"}, {P_SPARSEINTVEC, "5 0 7"},
        {P_STRINGVEC, "a {b<c} &"}, {P_UNICODEVEC, "x <y>"}, {P_COLORVEC, "red #00FF00"},
        {P_XYVEC, "1 2 3.5 4"}, {P_BITVEC, "1010"}, {P_BLOB, "01AB27"},
    };
    std::vector<Sample *> samples;
    for (const auto &t : texts) samples.push_back(new Sample(t.type, t.text));
    // Values the text readers do not make: a choice, compounds,
    // dictionaries and objects.
    CompoundFixture one, two(2);
    two.def.pvtype = P_COMPOUNDVEC;
    CompoundFieldInfo alts[2] = {{const_cast<char *>("i"), nullptr, P_INT, 0, nullptr},
                                 {const_cast<char *>("s"), nullptr, P_STRING, 1, nullptr}};
    zkit_propdef choice{};
    choice.author.itemname = const_cast<char *>("P_CHOICE_TEST");
    choice.cpdinfo = CompoundInfo{2, alts};
    PropValue inner = S("t<u");
    // The type named here must agree with the member set in inner, a text in both cases; index 1
    // is the alternative "s" of that type.
    ChoiceData chosen{P_STRING, &choice, 1};
    PropValue ch = pv_null;
    ch.ch = Choice{&inner, &chosen};
    PropValue chv = pv_null;
    chv.chv = ChoiceVec{1, &ch};
    // Key and value both carry a character that needs escaping, so each has to pass through the
    // escape for the document to parse.
    HashTableP dict = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_EQ(ZBhashTableAdd(dict, "k<", "v&", "int"), 1);
    PropValue di = pv_null;
    di.di = dict;
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropValue ep = pv_null;
    ep.ep = ens;
    // Unlike the structure, these two objects are not asserted to exist, so their release at the
    // end tests for null.
    zkit_reaction *rx = ZBcreateReaction(0, 0, nullptr, nullptr);
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    PropValue xp = pv_null, dp = pv_null;
    xp.xp = rx;
    dp.dp = ds;
    zkit_propdef mapdef{};
    mapdef.pvtype = P_MAPFILE;
    PropValue disk = pv_null, mapped = pv_null;
    // The length is given as 4, so the content includes the trailing control byte 01.
    ASSERT_EQ(ZBsetFileDataFromBlob(&disk, nullptr, 4, "a<&\x01", nullptr, nullptr), 1);
    ASSERT_EQ(ZBsetFileDataFromBlob(&mapped, &mapdef, 3, "xyz", nullptr, nullptr), 1);
    PropValue leaf = pv_null;
    leaf.l = 7;
    FeatureTreeP root = ZBappendDataNode(nullptr, "Atom", &leaf, nullptr, P_INT, FTREE_PUREDATA, nullptr, nullptr);
    ASSERT_TRUE(root);
    ASSERT_TRUE(ZBappendDataNode(root, "Charge", &leaf, nullptr, P_INT, FTREE_PUREDATA, nullptr, nullptr));
    PropValue tree = pv_null, query = pv_null;
    // Both values share the one root and differ only in the root type, so the tree is freed once,
    // through root and not through the values.
    tree.tr.tr = root;
    tree.tr.type = FTREE_DATAROOT;
    query.qt.tr = root;
    query.qt.type = FTREE_QUERYROOT;
    // Values built by hand and only borrowed by the loop. Some rows share one object, such as the
    // two dictionary types, so each object is released by its own variable at the end.
    struct Own {
        int type;
        PropValueP v;
    } own[] = {{P_TREE, &tree}, {P_QUERY, &query},{P_CHOICE, &ch},           {P_CHOICEVEC, &chv},     {P_COMPOUND, &one.value},
               {P_COMPOUNDVEC, &two.value}, {P_DICTIONARY, &di},   {P_TYPEDDICTIONARY, &di},
               {P_STRUCTURE, &ep},        {P_SUBSTRUCTURE, &ep},   {P_REACTIONDATA, &xp},
               {P_DATASETDATA, &dp},      {P_UNKNOWN, &one.cells[0]},
               {P_DISKFILE, &disk},       {P_MAPFILE, &mapped}};

    // Prints at indents 0 and 2 and parses the result. The exempted object types may return a
    // negative result, but whatever they did write must still be well-formed.
    auto check = [&](int type, PropValueP v, int64_t idx, const char *what) {
        for (int indent : {0, 2}) {
            const Xml x = xml(type, v, idx, indent, nullptr, 3, "\n");
            std::string message;
            EXPECT_TRUE(well_formed(document(x.text), &message))
                << pvtab[type].pvtypename << " " << what << ": " << message << "\n" << x.text;
            // Only objects whose record cannot be made yet fail.
            if (type != P_STRUCTURE && type != P_SUBSTRUCTURE && type != P_REACTIONDATA &&
                type != P_DATASETDATA) {
                EXPECT_GE(x.r, 0) << pvtab[type].pvtypename << " " << what;
            }
        }
    };
    int checked = 0;
    for (int type = 0; type < ZB_BUILTIN_VALUE_TYPES; type++) {
        if (!pvtab[type].fileoutput) continue;
        SCOPED_TRACE(pvtab[type].pvtypename);
        PropValue empty = pv_null;
        check(type, &empty, -1, "empty");
        PropValueP full = nullptr;
        for (Sample *s : samples)
            if (s->type == type) {
                // Stops the test here, since printing a value the reader did not fill would prove
                // nothing.
                ASSERT_TRUE(s->ok) << "no sample value";
                full = &s->v;
            }
        for (const Own &o : own)
            if (o.type == type) full = o.v;
        // A missing sample counts as a failure and not as a skip, so a new type cannot go untested
        // unnoticed.
        if (!full) {
            ADD_FAILURE() << "no sample of " << pvtab[type].pvtypename;
            continue;
        }
        check(type, full, -1, "whole");
        // Element 0 must exist, so the sample of a vector type may not be empty.
        if (pvtab[type].flags & PVT_VECTOR) check(type, full, 0, "element 0");
        checked++;
    }
    // Guards against a loop that passes because it skipped nearly everything, for instance when
    // output members are missing from the table.
    EXPECT_GE(checked, 50);
    for (Sample *s : samples) delete s;
    ZBfreeHashTable(dict);
    ZBfreeFile(&disk, -1, nullptr);
    ZBfreeFile(&mapped, -1, nullptr);
    ZBrecursiveTreeFree(root, 0, nullptr);
    ZBdestroyEns(ens, nullptr);
    if (rx) ZBdestroyReaction(rx, nullptr);
    if (ds) ZBdestroyDataset(ds, nullptr);
}

}  // namespace

namespace {

// A member of another module that writes to the stream itself.
int direct_member(FILE *fp, PropValueP, uint32_t flags, intptr_t, const char *, int,
                  PropDefinitionP, int, int64_t, const char *, int *lines) {
    // The writer calls a member twice: with this flag for the attribute of the start tag, then
    // without it for the content. The results are byte counts, 12 for xsi:type="t" and 1 for T.
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        return std::fputs("xsi:type=\"t\"", fp) < 0 ? -1 : 12;
    }
    return std::fputs("T", fp) < 0 ? -1 : 1;
}

TEST(XmlValue, MembersOfOtherModulesKeepTheOrder) {
    // Tables have no member of their own yet: one stands in for another
    // module's member here.
    ASSERT_EQ(pvtab[P_TABLEDATA].fileoutput, nullptr);
    // The table is global, so the member is put back to null right after both texts are taken and
    // before any check, leaving other tests untouched.
    pvtab[P_TABLEDATA].fileoutput = direct_member;
    CompoundFixture ab;
    ab.fields[1].pt = P_TABLEDATA;
    const Xml x = xml(P_COMPOUND, &ab.value);
    const Xml t = xml(P_TABLEDATA, &ab.cells[1]);
    pvtab[P_TABLEDATA].fileoutput = nullptr;
    // The member bypasses the writer and prints on the stream directly. If the writer still held
    // its own tags in a buffer at that moment, the T would come out ahead of them.
    EXPECT_EQ(x.text,
              "\n\t<zorbek:field name=\"a\">\n\t\t<zorbek:value xsi:type=\"xsd:int\">5</"
              "zorbek:value>\n\t</zorbek:field>\n\t<zorbek:field name=\"b\">\n\t\t<zorbek:value "
              "xsi:type=\"t\">T</zorbek:value>\n\t</zorbek:field>\n");
    EXPECT_EQ(t.text, "<zorbek:value xsi:type=\"t\">T</zorbek:value>");
}

// Writers in several threads at once, each on its own stream.
TEST(XmlValue, ThreadsWriteTheirOwnStreams) {
    CompoundFixture ab;
    const std::string want = xml(P_COMPOUND, &ab.value).text;
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element; they are read only after
    // the joins. The fixture itself is shared and only read.
    std::vector<int> bad(4, 0);
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 500; i++)
                if (xml(P_COMPOUND, &ab.value).text != want) bad[k]++;
        });
    for (std::thread &th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
