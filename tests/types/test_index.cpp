// Element and field access: the Index members give one part of a value as
// a new value of its own, copied into the caller's context.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_memlimit.h"

namespace {

// The value borrows the caller's characters and copies nothing, so it serves only as a source and
// must not go into a Result, whose destructor would try to release it.
PropValue S(const char *s) {
    PropValue p = pv_null;
    p.S.s = const_cast<char *>(s);
    p.S.len = static_cast<uint32_t>(std::strlen(s));
    return p;
}

// Holds what one Index call gives back. P_NULL in t means nothing to release, so an untouched
// result costs nothing at scope end.
struct Result {
    PropValue v = pv_null;
    PropValueType t = P_NULL;
    ~Result() {
        // The release goes by the type the call stored, not by its return value: a failed call may
        // still set t, as the sparse vector member does. A copied Result would release the same
        // value twice, so each stays where it was declared.
        if (t != P_NULL) ZBfreePropValue(&v, t, nullptr, nullptr);
    }
    // A null text becomes "(null)", since a std::string cannot be built from a null pointer; the
    // tests use it to tell a null result from an empty one.
    std::string text() const { return v.S.s ? v.S.s : "(null)"; }
};

// Packs a range into one code: the first index in the low 15 bits, the last index plus one above
// them. range(2, 3) is 2 + 4 * 32768 = 131074. The added one keeps even range(0, 0), which is
// 32768, apart from the plain index 0.
constexpr int64_t range(int64_t a, int64_t b) { return a + ((b + 1) << 15); }

TEST(Index, StringsWordsRangesAndSize) {
    PropValue words = S("alpha beta\tgamma");
    {
        Result r;
        ASSERT_EQ(ZBstringIndex(&words, nullptr, 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1);
        EXPECT_EQ(r.text(), "alpha beta");  // it has a tab: words split at tabs
    }
    {
        Result r;
        // A number given as the name selects the same word as that number given as the code.
        ASSERT_EQ(ZBstringIndex(&words, "1", 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1);
        EXPECT_EQ(r.t, P_STRING);
        EXPECT_EQ(r.text(), "gamma");
    }
    PropValue abc = S("abcdef");
    // A range counts characters from 0 with both ends included. 4 to 99 is cut at the end of the
    // text and gives "ef"; 9 to 12 starts past the end, which still succeeds but with a null text.
    struct Case {
        int64_t code;
        const char *want;
    } cases[] = {{range(2, 3), "cd"}, {range(4, 99), "ef"}, {range(9, 12), "(null)"}};
    for (const Case &c : cases) {
        Result r;
        ASSERT_EQ(ZBstringIndex(&abc, nullptr, c.code, nullptr, nullptr, nullptr, &r.v, &r.t), 1);
        EXPECT_EQ(r.text(), c.want);
    }
    Result size;
    ASSERT_EQ(ZBstringIndex(&abc, "length", 0, nullptr, nullptr, nullptr, &size.v, &size.t), 1);
    EXPECT_EQ(size.t, P_INT);
    EXPECT_EQ(size.v.l, 6);
    Result none;
    // The text has no separator and so is one word, index 0. Asking for word 7 returns 0, unlike a
    // range past the end, which succeeds.
    EXPECT_EQ(ZBstringIndex(&abc, nullptr, 7, nullptr, nullptr, nullptr, &none.v, &none.t), 0);
}

TEST(Index, VectorsAndBits) {
    int32_t e[5] = {10, 20, 30, 40, 50};
    PropValue iv = pv_null;
    iv.iv = IntVec{5, e};
    Result single, out, rng;
    // The last valid index of five elements is 4, so 5 must fail and 4 must give 50.
    EXPECT_EQ(ZBivecIndex(&iv, nullptr, 5, nullptr, nullptr, nullptr, &out.v, &out.t), 0);
    ASSERT_EQ(ZBivecIndex(&iv, nullptr, 4, nullptr, nullptr, nullptr, &single.v, &single.t), 1);
    EXPECT_EQ(single.v.l, 50);
    // The text form of a range is cut at the end of the vector as well: 3 to 9 leaves elements 3
    // and 4, hence a size of 2.
    ASSERT_EQ(ZBivecIndex(&iv, "3:9", 0, nullptr, nullptr, nullptr, &rng.v, &rng.t), 1);
    EXPECT_EQ(rng.t, P_INTVEC);
    ASSERT_EQ(rng.v.iv.size, 2u);
    EXPECT_NE(rng.v.iv.elements, e + 3);  // a copy
    EXPECT_EQ(rng.v.iv.elements[1], 50);

    // Bit i is bit 31 - (i mod 32) of word i / 32, so bit 39 is bit 24 of word 1, or 0x01000000.
    // The third word is no data: it follows the two words that 40 bits need and holds the number
    // of set bits, 2.
    uint32_t w[3] = {0x80000000u, 0x01000000u, 2};  // bits 0 and 39 of 40
    PropValue bv = pv_null;
    bv.bv = BitVec{40, w};
    Result set, clear, bit, part;
    ASSERT_EQ(ZBbvecIndex(&bv, "bitcount", 0, nullptr, nullptr, nullptr, &set.v, &set.t), 1);
    EXPECT_EQ(set.v.l, 2);
    // Code -4 counts the clear bits: 40 - 2 = 38.
    ASSERT_EQ(ZBbvecIndex(&bv, nullptr, -4, nullptr, nullptr, nullptr, &clear.v, &clear.t), 1);
    EXPECT_EQ(clear.v.l, 38);
    ASSERT_EQ(ZBbvecIndex(&bv, nullptr, 39, nullptr, nullptr, nullptr, &bit.v, &bit.t), 1);
    EXPECT_EQ(bit.t, P_BOOL);
    EXPECT_EQ(bit.v.l, 1);
    // Bits 30 to 39 make ten bits, which fit in one data word, so the count word moves to
    // elements[1]. Bit 39 is the only set one in the range.
    ASSERT_EQ(ZBbvecIndex(&bv, nullptr, range(30, 39), nullptr, nullptr, nullptr, &part.v, &part.t), 1);
    EXPECT_EQ(part.v.bv.size, 10u);
    EXPECT_EQ(part.v.bv.elements[1], 1u);  // its count word: one set bit

    // Through the generic access: the registry row's member answers.
    PropValue gen = pv_null;
    // Starts at -1 so that the check for P_INT below proves that the call wrote the type. An
    // integer owns no storage, hence no Result here.
    int gt = -1;
    ASSERT_EQ(ZBgetIndexedPropValue(&iv, P_INTVEC, 1, 2, 0, nullptr, nullptr, nullptr, &gen, &gt), 1);
    EXPECT_EQ(gt, P_INT);
    EXPECT_EQ(gen.l, 30);

    // Each sparse element packs its value above a 10-bit index: (9 << 10) | 7 is the value 9 at
    // index 7. The elements stand in ascending index order.
    int32_t sparse[2] = {(7 << 10) | 3, (9 << 10) | 7};
    PropValue sv = pv_null;
    sv.siv = SparseIntVec{2, sparse};
    Result s7, s5;
    ASSERT_EQ(ZBsparseivecIndex(&sv, nullptr, 7, nullptr, nullptr, nullptr, &s7.v, &s7.t), 1);
    EXPECT_EQ(s7.v.l, 9);
    // Index 5 is not stored, so the call returns 0, yet it has already set the type to P_INT. A
    // caller must go by the return value and not by the type.
    EXPECT_EQ(ZBsparseivecIndex(&sv, nullptr, 5, nullptr, nullptr, nullptr, &s5.v, &s5.t), 0);
    EXPECT_EQ(s5.t, P_INT);
}

TEST(Index, ColoursDatesAndQualifiers) {
    PropValue red = pv_null;
    // Red is the low byte of rgba and alpha the top one.
    red.color = ZBColor{0x000000ffu, const_cast<char *>("red")};
    Result lum, hex, ghost;
    ASSERT_EQ(ZBcolorIndex(&red, "luminance", 0, nullptr, nullptr, nullptr, &lum.v, &lum.t), 1);
    // Full red alone weighs 0.3 in the luminance: 0.3 * 255 = 76.5.
    EXPECT_DOUBLE_EQ(lum.v.d, 76.5);
    ASSERT_EQ(ZBcolorIndex(&red, "x11name", 0, nullptr, nullptr, nullptr, &hex.v, &hex.t), 1);
    // The text puts red first, although red is the lowest byte of the number.
    EXPECT_EQ(hex.text(), "#FF0000");
    // Sets alpha to 128 and leaves the colour bytes alone; the name then gains the prefix "ghost".
    red.color.rgba |= 128u << 24;
    ASSERT_EQ(ZBcolorIndex(&red, "alphaname", 0, nullptr, nullptr, nullptr, &ghost.v, &ghost.t), 1);
    EXPECT_EQ(ghost.text(), "ghostred");

    // struct tm counts years from 1900 and months from 0, so this is 5 March 2024. The -1 lets
    // mktime work out daylight saving time for the local zone.
    struct tm tm {};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_isdst = -1;
    PropValue date = pv_null;
    date.tsp = TimeSpec{static_cast<int64_t>(mktime(&tm)), 0};
    const char *names[] = {"year", "month", "day", "yearday"};
    // Month and yearday keep the zero-based counting of struct tm: March is 2, and 31 + 29 + 4 =
    // 64 days of the leap year come before 5 March. The "date" text below writes the month as 03.
    const int want[] = {2024, 2, 5, 64};
    for (int i = 0; i < 4; i++) {
        Result r;
        ASSERT_EQ(ZBdateIndex(&date, names[i], 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1);
        EXPECT_EQ(r.v.l, want[i]) << names[i];
    }
    Result ymd;
    ASSERT_EQ(ZBdateIndex(&date, "date", 0, nullptr, nullptr, nullptr, &ymd.v, &ymd.t), 1);
    EXPECT_EQ(ymd.text(), "2024-03-05");

    // The record holds the qualifier, then the distance down and the distance up. The bounds come
    // from these distances: 5 - 1 = 4 and 5 + 2 = 7.
    IntQualifier le{QUALIFIER_LE, 1, 2};
    PropValue q = pv_null;
    q.qi = QualifiedInt{5, &le};
    Result lo, hi, name;
    ASSERT_EQ(ZBiqualIndex(&q, "lowbound", 0, nullptr, nullptr, nullptr, &lo.v, &lo.t), 1);
    EXPECT_EQ(lo.v.l, 4);
    // Code 6 selects the upper bound without a name.
    ASSERT_EQ(ZBiqualIndex(&q, nullptr, 6, nullptr, nullptr, nullptr, &hi.v, &hi.t), 1);
    EXPECT_EQ(hi.v.l, 7);
    ASSERT_EQ(ZBiqualIndex(&q, "qualifier", 0, nullptr, nullptr, nullptr, &name.v, &name.t), 1);
    EXPECT_EQ(name.text(), "<=");
}

TEST(Index, DictionariesFirstEntryAndNameRequired) {
    HashTableP d = ZBcreateHashTable(16, -1, 4, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ZBhashTableAdd(d, "key", "first", "string"), 1);
    // A second entry under the same key is accepted and does not replace the first; the lookup
    // gives the one added first.
    ASSERT_EQ(ZBhashTableAdd(d, "key", "second", "string"), 1);
    PropValue v = pv_null;
    v.di = d;
    Result r, other, none;
    ASSERT_EQ(ZBdictionaryIndex(&v, "key", 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1);
    EXPECT_EQ(r.text(), "first");
    // Keys are matched with their case, so "KEY" finds nothing.
    EXPECT_EQ(ZBdictionaryIndex(&v, "KEY", 0, nullptr, nullptr, nullptr, &other.v, &other.t), 0);
    char text[256];
    ZBgetLastError(1, text, sizeof text);
    // An entry can only be asked for by name. Without one the call fails with error 290, where the
    // text members would take code 0 as the first word.
    EXPECT_EQ(ZBdictionaryIndex(&v, nullptr, 0, nullptr, nullptr, nullptr, &none.v, &none.t), 0);
    EXPECT_EQ(ZBgetLastError(1, text, sizeof text), 290);
    // The table is released before r leaves scope, which works only because r holds its own copy
    // of the text.
    ZBfreeHashTable(d);
}

TEST(Index, UnicodeTextsAndVectors) {
    wchar_t text[] = L"\u00e9t\u00e9 hiver\tprintemps";
    PropValue u = pv_null;
    u.uc = ZBUnicodeString{text, static_cast<uint32_t>(std::wcslen(text))};
    // A definition with nothing but a separator set makes the member split at commas.
    zkit_propdef comma{};
    comma.pseparator = const_cast<char *>(",");
    wchar_t listed[] = L"a, b ,c";
    PropValue l = pv_null;
    // The 7 is the number of characters in "a, b ,c", blanks included.
    l.uc = ZBUnicodeString{listed, 7};
    struct Case {
        PropValueP v;
        PropDefinitionP ps;
        const char *name;
        int64_t code;
        const wchar_t *want;
    } cases[] = {
        {&u, nullptr, nullptr, 0, L"\u00e9t\u00e9 hiver"},  // a tab: words split at tabs
        {&u, nullptr, "1", 0, L"printemps"},
        {&u, nullptr, nullptr, range(1, 2), L"t\u00e9"},
        {&l, &comma, nullptr, 1, L"b"},
        {&u, nullptr, nullptr, -5, text},
    };
    // Characters 1 to 2 of the accented text are "té", counted in wide characters and not in
    // bytes. Item 1 of the comma list is "b" without the blanks around it, and code -5 gives the
    // whole text.
    for (const Case &c : cases) {
        Result r;
        ASSERT_EQ(ZBunicodeIndex(c.v, c.name, c.code, c.ps, nullptr, nullptr, &r.v, &r.t), 1);
        EXPECT_EQ(r.t, P_UNICODE);
        ASSERT_NE(r.v.uc.ws, nullptr);
        EXPECT_NE(r.v.uc.ws, text);  // a copy
        EXPECT_EQ(std::wstring(r.v.uc.ws), c.want);
        EXPECT_EQ(r.v.uc.len, std::wcslen(c.want));
    }
    Result size, none, past;
    ASSERT_EQ(ZBunicodeIndex(&u, "size", 0, nullptr, nullptr, nullptr, &size.v, &size.t), 1);
    // 3 + 1 + 5 + 1 + 9 = 19 characters, the blank and the tab included.
    EXPECT_EQ(size.v.l, 19);
    // Tabs split the text into words 0 and 1, so word 2 fails, while the range past the end below
    // succeeds with a null text.
    EXPECT_EQ(ZBunicodeIndex(&u, nullptr, 2, nullptr, nullptr, nullptr, &none.v, &none.t), 0);
    ASSERT_EQ(ZBunicodeIndex(&u, nullptr, range(40, 50), nullptr, nullptr, nullptr, &past.v, &past.t), 1);
    EXPECT_EQ(past.v.uc.ws, nullptr);

    wchar_t a[] = L"alpha", b[] = L"\u03b2";
    // The null element in the middle checks that a gap in the vector survives the copy.
    wchar_t *el[3] = {a, nullptr, b};
    PropValue vec = pv_null;
    vec.ucv = UnicodeVec{3, el};
    Result one, part, count, out;
    ASSERT_EQ(ZBucvecIndex(&vec, "2", 0, nullptr, nullptr, nullptr, &one.v, &one.t), 1);
    EXPECT_EQ(one.t, P_UNICODE);
    EXPECT_EQ(std::wstring(one.v.uc.ws), L"\u03b2");
    // The range is cut to elements 1 and 2. The null stays null, and the other element gets
    // storage of its own.
    ASSERT_EQ(ZBucvecIndex(&vec, "1:9", 0, nullptr, nullptr, nullptr, &part.v, &part.t), 1);
    EXPECT_EQ(part.t, P_UNICODEVEC);
    ASSERT_EQ(part.v.ucv.size, 2u);
    EXPECT_EQ(part.v.ucv.elements[0], nullptr);
    EXPECT_NE(part.v.ucv.elements[1], b);
    EXPECT_EQ(std::wstring(part.v.ucv.elements[1]), L"\u03b2");
    ASSERT_EQ(ZBucvecIndex(&vec, "length", 0, nullptr, nullptr, nullptr, &count.v, &count.t), 1);
    EXPECT_EQ(count.v.l, 3);
    EXPECT_EQ(ZBucvecIndex(&vec, nullptr, 3, nullptr, nullptr, nullptr, &out.v, &out.t), 0);
    EXPECT_EQ(pvtab[P_UNICODE].index, ZBunicodeIndex);
    EXPECT_EQ(pvtab[P_UNICODEVEC].index, ZBucvecIndex);
}

TEST(Index, UrlPartsByName) {
    PropValue u = S("https://host.example:8443/docs/page.html?x=2#part");
    struct Case {
        const char *name;
        PropValueType type;
        const char *text;
        int number;
    } cases[] = {
        {"hostname", P_STRING, "host.example", 0}, {"port", P_INT, nullptr, 8443},
        {"search", P_STRING, "x=2#part", 0},       {"directory", P_STRING, "docs", 0},
        {"href", P_STRING, "https://host.example:8443/docs/page.html?x=2#part", 0},
        {"text", P_STRING, nullptr, 0},
    };
    // "search" drops the question mark but keeps the fragment, and "directory" comes without
    // slashes. "text" succeeds with a null string, which the check reads as "(null)".
    for (const Case &c : cases) {
        Result r;
        ASSERT_EQ(ZBurlIndex(&u, c.name, 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1) << c.name;
        EXPECT_EQ(r.t, c.type) << c.name;
        if (c.type == P_INT) EXPECT_EQ(r.v.l, c.number);
        else EXPECT_EQ(r.text(), c.text ? c.text : "(null)") << c.name;
    }
    Result none;
    // Here the call itself returns 0, unlike "text", which succeeds without a string.
    EXPECT_EQ(ZBurlIndex(&u, "ipaddr", 0, nullptr, nullptr, nullptr, &none.v, &none.t), 0);
    EXPECT_EQ(pvtab[P_URL].index, ZBurlIndex);
}

}  // namespace

namespace {

// The initialiser runs before main starts the tests, so the library is set up for every test of
// the program, including those placed above this line.
const bool index_started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

TEST(FileIndex, NameSizeContentAndStatus) {
    PropValue f = pv_null;
    // The size is passed as 5 because the content is binary: its last byte is 0x01, and the hex
    // form checks all five bytes.
    ASSERT_EQ(ZBsetFileDataFromBlob(&f, nullptr, 5, "hi<>\x01", nullptr, nullptr), 1);
    ASSERT_TRUE(f.f.name);
    struct Case {
        const char *name;
        PropValueType type;
        const char *text;  // the text result, or nullptr
        long number;
    } cases[] = {
        {"name", P_STRING, f.f.name, 0},
        {"size", P_INT, nullptr, 5},
        {"base64content", P_STRING, "aGk8PgE", 0},
        {"dataurlcontent", P_STRING, "data:application/octet-stream;base64,aGk8PgE=", 0},
        {"hexcontent", P_STRING, "68693C3E01", 0},
    };
    // Five bytes leave two over after the first group of three. "base64content" gives the last
    // group without padding, "dataurlcontent" ends it with one equals sign.
    for (const Case &c : cases) {
        Result r;
        ASSERT_EQ(ZBfileIndex(&f, c.name, 0, nullptr, nullptr, nullptr, &r.v, &r.t), 1) << c.name;
        EXPECT_EQ(r.t, c.type) << c.name;
        if (c.text) EXPECT_EQ(r.text(), c.text) << c.name;
        else EXPECT_EQ(r.v.l, c.number) << c.name;
    }
    Result blob;
    ASSERT_EQ(ZBfileIndex(&f, "content", 0, nullptr, nullptr, nullptr, &blob.v, &blob.t), 1);
    EXPECT_EQ(blob.t, P_BLOB);
    ASSERT_EQ(blob.v.b.size, 5u);
    EXPECT_EQ(std::memcmp(blob.v.b.data, "hi<>\x01", 5), 0);
    Result mode, mtime, uid;
    ASSERT_EQ(ZBfileIndex(&f, "mode", 0, nullptr, nullptr, nullptr, &mode.v, &mode.t), 1);
    EXPECT_EQ(mode.t, P_BIT);
    // Only the permission bits are compared, so other bits in the mode do not matter. 0600 is read
    // and write for the owner alone.
    EXPECT_EQ(mode.v.u & 0777u, 0600u);
    ASSERT_EQ(ZBfileIndex(&f, "mtime", 0, nullptr, nullptr, nullptr, &mtime.v, &mtime.t), 1);
    EXPECT_EQ(mtime.t, P_DATETIME);
    // The file was just written, so its time must be near the present; a minute of slack covers a
    // slow run.
    EXPECT_LE(std::llabs(mtime.v.tsp.ti - static_cast<int64_t>(std::time(nullptr))), 60);
    // Code 5 is the owner, which for a file made by this process is its own user.
    ASSERT_EQ(ZBfileIndex(&f, nullptr, 5, nullptr, nullptr, nullptr, &uid.v, &uid.t), 1);
    EXPECT_EQ(uid.v.l, static_cast<int32_t>(getuid()));
    Result none;
    EXPECT_EQ(ZBfileIndex(&f, nullptr, 13, nullptr, nullptr, nullptr, &none.v, &none.t), 0);
    // The empty value has no status and no content.
    PropValue empty = pv_null;
    Result e1, e2;
    // The failing calls get results of their own, so nothing from an earlier call can pass for
    // their value.
    EXPECT_EQ(ZBfileIndex(&empty, "mode", 0, nullptr, nullptr, nullptr, &e1.v, &e1.t), 0);
    EXPECT_EQ(ZBfileIndex(&empty, "content", 0, nullptr, nullptr, nullptr, &e2.v, &e2.t), 0);
    ZBfreePropValue(&f, P_DISKFILE, nullptr, nullptr);
}

// The packed form of a structure is its blob text, which decodes back.
TEST(StructureIndexPacked, BlobTextDecodesBack) {
    zkit_ens *e = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(e);
    PropValue v = pv_null;
    v.ep = e;
    Result packed;
    ASSERT_EQ(ZBstructureIndex(&v, "packed", 0, nullptr, nullptr, nullptr, &packed.v, &packed.t), 1);
    EXPECT_EQ(packed.t, P_STRING);
    ASSERT_TRUE(packed.v.S.s);
    // Decoding builds a second structure that shares nothing with e, which is why the two are
    // destroyed separately below.
    zkit_ens *back = ZBdecodeEnsBlob(nullptr, packed.v.S.s, -1, 1, 0, 0, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->a.n, e->a.n);
    EXPECT_EQ(back->b.n, e->b.n);
    ZBdestroyEns(back, nullptr);
    ZBdestroyEns(e, nullptr);
    // Reactions likewise.
    PropValue x = pv_null;
    x.xp = ZBdecodeReactionSmiles(nullptr, "CC=O>>CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(x.xp);
    Result rpacked;
    ASSERT_EQ(ZBreactionIndex(&x, "packed", 0, nullptr, nullptr, nullptr, &rpacked.v, &rpacked.t), 1);
    EXPECT_EQ(rpacked.t, P_STRING);
    ASSERT_TRUE(rpacked.v.S.s);
    zkit_reaction *rback = ZBdecodeReactionBlob(nullptr, rpacked.v.S.s, -1, 1, 0, nullptr);
    ASSERT_TRUE(rback);
    // Only the number of members is compared, not their contents.
    EXPECT_EQ(rback->nens, x.xp->nens);
    ZBdestroyReactionEx(rback, 0, nullptr);
    ZBdestroyReactionEx(x.xp, 0, nullptr);
}

// Adds one integer node and returns it, so that it can serve as the parent of later calls. A null
// parent starts a new tree.
FeatureTreeP node(FeatureTreeP parent, const char *name, long v) {
    PropValue pv = pv_null;
    pv.l = v;
    return ZBappendDataNode(parent, name, &pv, nullptr, P_INT, FTREE_PUREDATA, nullptr, nullptr);
}

TEST(TreeIndex, SubtreesByPathAndIndexAreCopies) {
    // The tree is Atom over Charge and Element, with Formal under Charge. t only borrows it.
    FeatureTreeP atom = node(nullptr, "Atom", 1);
    FeatureTreeP charge = node(atom, "Charge", 2);
    node(charge, "Formal", 3);
    node(atom, "Element", 6);
    ASSERT_TRUE(atom);
    PropValue t = pv_null;
    t.tr.tr = atom;
    // The number has to come back unchanged in the copy's type field.
    t.tr.type = 5;
    for (PropValueType type : {P_TREE, P_QUERY}) {
        Result byname, byindex;
        // Both members take the same arguments, so one loop body covers trees and queries; the
        // result keeps the type of its source.
        auto member = type == P_TREE ? ZBtreeIndex : ZBqueryIndex;
        // The path begins with the root's own name, separates levels with dots and ignores case:
        // "atom.charge" finds Charge below Atom.
        ASSERT_EQ(member(&t, "atom.charge", 0, nullptr, nullptr, nullptr, &byname.v, &byname.t), 1);
        EXPECT_EQ(byname.t, type);
        EXPECT_EQ(byname.v.tr.type, 5);
        auto *copy = static_cast<FeatureTreeP>(byname.v.tr.tr);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, charge);
        PropValue sub = pv_null;
        sub.tr.tr = charge;
        // Another pointer with an equal comparison shows a copy of the whole subtree.
        EXPECT_EQ(ZBtreeComparison(&sub, &byname.v, 0, 0, 0, 0), 0);
        ASSERT_EQ(member(&t, nullptr, 3, nullptr, nullptr, nullptr, &byindex.v, &byindex.t), 1);
        ASSERT_TRUE(byindex.v.tr.tr);
        Result missing;
        EXPECT_EQ(member(&t, "atom.x", 0, nullptr, nullptr, nullptr, &missing.v, &missing.t), 0);
    }
    // The copies were released at the end of each loop pass; the source tree is freed once, here.
    ZBrecursiveTreeFree(atom, 0, nullptr);
}

// A word of a text too long to copy when memory is short: the call fails
// (with the memory error) and the host process goes on, for byte and wide
// texts alike.
TEST(Index, WordOfHugeTextShortOfMemoryFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need more room than the limit leaves";
#endif
    // The blank at n / 2 splits 32 Mi characters into two words. Word 1 has 16777215 characters,
    // far more than the 1 MiB of room the child is given.
    const size_t n = size_t{32} << 20;
    std::string bytes(n, 'a');
    bytes[n / 2] = ' ';
    std::wstring wide(n, L'a');
    wide[n / 2] = L' ';
    PropValue sv = pv_null, uv = pv_null;
    sv.S.s = bytes.data();
    // The length field takes 24 bits, and 32 Mi masked to them is 0, so the stored length says
    // nothing about the real size of this text.
    sv.S.len = static_cast<uint32_t>(n & 0xffffff);
    uv.uc = ZBUnicodeString{wide.data(), static_cast<uint32_t>(n & ZB_STRING_LENMASK)};
    struct Case {
        const char *what;
        PropValueP v;
        bool unicode;
    } cases[] = {{"byte text", &sv, false}, {"wide text", &uv, true}};
    for (const Case &c : cases) {
        // (the child's exit status: 0 a failure with error 1, 1 a success,
        // 2 a failure with another error, 4 an exception out of the call)
        const int outcome = zbtest::outcome_in_child(1L << 20, [&] {
            // Clears earlier errors in the child, so that an error 1 read below belongs to this
            // call.
            ZBresetError(-1);
            PropValue out = pv_null;
            PropValueType t = P_NULL;
            int r = 0;
            try {
                r = c.unicode ? ZBunicodeIndex(c.v, nullptr, 1, nullptr, nullptr, nullptr, &out, &t)
                              : ZBstringIndex(c.v, nullptr, 1, nullptr, nullptr, nullptr, &out, &t);
            } catch (...) {
                return 4;
            }
            if (r) return 1;
            return ZBgetLastError(0, nullptr, 0) == 1 ? 0 : 2;
        });
        EXPECT_EQ(outcome, 0) << c.what;
    }
}

}  // namespace
