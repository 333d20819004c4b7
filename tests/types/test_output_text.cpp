// Text output of texts, vectors and blobs: words and ranges, quoting and
// escapes, element lists, the SQL and PostgreSQL literals, and the
// compressed forms read back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "zb_textvalue.h"
#include "zb_outcase.h"
#include "zorbek.h"

namespace {

struct Written {
    int ok;
    std::string text;
    size_t len;
};

Written write(ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx = -1,
              const char *penum = nullptr, PropDefinitionP ps = nullptr, size_t size = 512) {
    std::vector<char> buf(size + 1, '#');
    size_t len = 99;
    const int ok = f(buf.data(), size, v, flags, 0, penum, 0, ps, idx, &len);
    EXPECT_EQ(buf[size], '#') << "written past the buffer";
    return {ok, std::string(buf.data(), len), len};
}

// Each row of a table written by its member (zbout::expect_written).
template <class Case, size_t N> void expect_written(const Case (&cases)[N]) {
    zbout::expect_written(cases, [](ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx,
                                    const char *penum) { return write(f, v, flags, idx, penum); });
}

using zbval::S;

constexpr int64_t kSize = 32766;
constexpr int64_t range(int64_t a, int64_t b) { return a + ((b + 1) << 15); }

TEST(TextOutput, Strings) {
    zkit_propdef comma{};
    comma.pseparator = const_cast<char *>(",");
    PropValue empty = S(""), quoted = S("a\"b"), its = S("it's"), blank = S("a b"),
              lines = S("x\r\ny"), slash = S("a/b"), path = S("/data/file.sdf"),
              readme = S("README"), words = S("one two three"), listed = S("a, b"),
              abc = S("abcdef"), braced = S("{a b} c"), amp = S("<&>");
    struct Case {
        PropValueP v;
        uint32_t flags;
        int64_t idx;
        PropDefinitionP ps;
        int ok;
        const char *want;
    } cases[] = {
        {&empty, 0, -1, nullptr, 1, "NULL"},
        {&empty, PVOUT_EMPTYNULL, -1, nullptr, 1, ""},
        {&empty, PVOUT_EMPTYNULL | PVOUT_QUOTE, -1, nullptr, 1, "\"\""},
        {&empty, 0, kSize, nullptr, 1, "0"},
        {&quoted, PVOUT_QUOTE, -1, nullptr, 1, "\"a\\\"b\""},
        {&quoted, PVOUT_SQL, -1, nullptr, 1, "'a\\\"b'"},
        {&its, PVOUT_SQLTEXT, -1, nullptr, 1, "'it''s'"},
        {&blank, PVOUT_URLENCODE, -1, nullptr, 1, "a+b"},
        {&lines, PVOUT_URLENCODE, -1, nullptr, 1, "x%0D%0Ay"},
        {&slash, PVOUT_URLENCODE, -1, nullptr, 1, "a%2Fb"},
        {&path, 0, -5, nullptr, 1, "/data"},
        {&path, 0, -6, nullptr, 1, "/data/file"},
        {&path, 0, -7, nullptr, 1, "file.sdf"},
        {&path, 0, -8, nullptr, 1, ".sdf"},
        {&readme, PVOUT_EMPTYNULL, -8, nullptr, 1, ""},
        {&words, 0, 2, nullptr, 1, "three"},
        {&words, 0, 3, nullptr, 0, ""},
        {&listed, 0, 1, &comma, 1, "b"},
        {&abc, 0, range(1, 3), nullptr, 1, "bcd"},
        {&abc, 0, range(9, 12), nullptr, 1, "NULL"},
        {&braced, 0, 0, nullptr, 1, "{a b}"},
        {&abc, PVOUT_NUMERIC | PVOUT_BRACES, range(0, 1), nullptr, 1, "{97 98}"},
        {&amp, PVOUT_DECIMAL, -1, nullptr, 1, "&lt;&amp;&gt;"},
        {&empty, 0, 0, nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        const Written w = write(ZBstringStringOutput, c.v, c.flags, c.idx, nullptr, c.ps);
        EXPECT_EQ(w.ok, c.ok) << c.want;
        EXPECT_EQ(w.text, c.want);
    }
    EXPECT_EQ(pvtab[P_XMLSTRING].stringoutput, ZBstringStringOutput);
}

TEST(TextOutput, UrlParts) {
    PropValue url = S("http://ann:secret@host.example:8080/data/list.cgi?q=1"),
              plain = S("http://host.example/a/b.html#top"), bare = S("ftp://files.example"),
              local = S("file:///tmp/x.sdf"), path = S("dir/name.txt");
    struct Case {
        PropValueP v;
        uint32_t flags;
        int64_t idx;
        int ok;
        const char *want;
    } cases[] = {
        {&url, 0, 1, 1, "host.example:8080"},
        {&url, 0, 2, 1, "host.example"},
        {&url, 0, 3, 1, "http://ann:secret@host.example:8080/data/list.cgi?q=1"},
        {&url, 0, 4, 1, "data/list.cgi"},
        {&url, 0, 5, 1, "8080"},
        {&url, 0, 6, 1, "http"},
        {&url, PVOUT_QUOTE | PVOUT_BRACES, 7, 1, "{\"q=1\"}"},
        {&url, 0, 9, 1, "ann"},
        {&url, 0, 10, 1, "secret"},
        {&url, 0, 13, 1, "list.cgi"},
        {&plain, 0, 0, 1, "top"},
        {&plain, 0, 12, 1, "a"},
        {&plain, 0, 13, 1, "b.html"},
        {&bare, 0, 5, 1, "21"},
        {&bare, 0, 2, 1, "files.example"},
        {&local, 0, 12, 1, "/tmp"},
        {&local, 0, 13, 1, "x.sdf"},
        {&path, 0, 6, 1, "file"},
        {&path, 0, 12, 1, "dir"},
        {&url, 0, 14, 0, ""},  // the address needs the resolver
        {&url, 0, 15, 0, ""},
        {&url, 0, 16, 0, ""},
        {&url, 0, -1, 1, "http://ann:secret@host.example:8080/data/list.cgi?q=1"},
    };
    for (const Case &c : cases) {
        const Written w = write(ZBurlStringOutput, c.v, c.flags, c.idx);
        EXPECT_EQ(w.ok, c.ok) << c.idx << " " << c.want;
        EXPECT_EQ(w.text, c.want) << c.idx;
    }
    EXPECT_EQ(pvtab[P_URL].stringoutput, ZBurlStringOutput);
}

TEST(TextOutput, UnicodeAndShortStrings) {
    wchar_t text[] = L"\u00e9t\u00e9 l'hiver";
    PropValue u = pv_null;
    u.uc = ZBUnicodeString{text, static_cast<uint32_t>(std::wcslen(text))};
    PropValue none = pv_null;
    PropValue ss = pv_null;
    std::memcpy(ss.ss.s, "C\"l", 3);
    const zbout::OutCase cases[] = {
        {ZBunicodeStringOutput, &u, 0, -1, 1, "\u00e9t\u00e9 l'hiver"},
        {ZBunicodeStringOutput, &u, 0, kSize, 1, "11"},
        {ZBunicodeStringOutput, &u, 0, 1, 1, "l'hiver"},
        {ZBunicodeStringOutput, &u, 0, range(0, 1), 1, "\u00e9t"},
        {ZBunicodeStringOutput, &u, PVOUT_SQL, -1, 1, "'\u00e9t\u00e9 l''hiver'"},
        {ZBunicodeStringOutput, &u, PVOUT_NUMERIC, range(0, 1), 1, "233 116"},
        {ZBunicodeStringOutput, &u, PVOUT_QUOTE | PVOUT_DECIMAL, 1, 1, "\"l&apos;hiver\""},
        {ZBunicodeStringOutput, &none, PVOUT_EMPTYNULL | PVOUT_QUOTE, -1, 1, "\"\""},
        {ZBsstringStringOutput, &ss, PVOUT_QUOTE, -1, 1, "\"C\\\"l\""},
        {ZBsstringStringOutput, &ss, 0, kSize, 1, "3"},
        {ZBsstringStringOutput, &ss, 0, 2, 1, "l"},
        {ZBsstringStringOutput, &ss, 0, 3, 0, ""},
        {ZBsstringStringOutput, &ss, PVOUT_NUMERIC, -1, 1, "67 34 108"},
        {ZBsstringStringOutput, &none, PVOUT_SQL, -1, 1, "''"},
    };
    expect_written(cases);
    // A character goes in whole or not at all: "é" takes two bytes.
    const Written cut = write(ZBunicodeStringOutput, &u, 0, -1, nullptr, nullptr, 2);
    EXPECT_EQ(cut.ok, 0);
    EXPECT_EQ(cut.text, "");
}

TEST(TextOutput, NumberVectors) {
    int32_t e[3] = {1, 2, 3};
    PropValue iv = pv_null, empty = pv_null, hv = pv_null, fv = pv_null, dv = pv_null,
              pv = pv_null, cv = pv_null;
    iv.iv = IntVec{3, e};
    uint64_t h[1] = {255};
    hv.hv = Uint64Vec{1, h};
    float f[2] = {2.5f, 2e9f};
    fv.fv = FloatVec{2, f};
    double d[2] = {0.25, -1.0};
    dv.dv = DoubleVec{2, d};
    IntPair p[2] = {{1, 2}, {3, 4}};
    pv.ipv = IntPairVec{2, p};
    uint8_t b[2] = {0, 2};
    cv.cv = ByteVec{2, b};
    const zbout::OutEnumCase cases[] = {
        {ZBivecStringOutput, &iv, 0, -1, nullptr, 1, "1 2 3"},
        {ZBivecStringOutput, &iv, PVOUT_BRACES, -1, nullptr, 1, "{1 2 3}"},
        {ZBivecStringOutput, &iv, PVOUT_NEWLINES, -1, nullptr, 1, "1\n2\n3"},
        {ZBivecStringOutput, &iv, PVOUT_SQLARRAY, -1, nullptr, 1, "'{1,2,3}'"},
        {ZBivecStringOutput, &iv, 0, 1, nullptr, 1, "2"},
        {ZBivecStringOutput, &iv, PVOUT_BRACES, 1, nullptr, 1, "2"},
        {ZBivecStringOutput, &iv, 0, range(1, 32766), nullptr, 1, "2 3"},
        {ZBivecStringOutput, &iv, PVOUT_BRACES, range(1, 32766), nullptr, 1, "{2 3}"},
        {ZBivecStringOutput, &iv, 0, 3, nullptr, 0, ""},
        {ZBivecStringOutput, &iv, PVOUT_SQL, -1, nullptr, 0, ""},
        {ZBivecStringOutput, &iv, 0, kSize, nullptr, 1, "3"},
        {ZBivecStringOutput, &empty, 0, -1, nullptr, 1, ""},
        {ZBivecStringOutput, &empty, PVOUT_SQLARRAY, -1, nullptr, 1, "NULL"},
        {ZBuint64vecStringOutput, &hv, 0, -1, nullptr, 1, "'00000000000000FF'"},
        {ZBfvecStringOutput, &fv, PVOUT_COMPACT, -1, nullptr, 1, "2.5 2000000000.000000"},
        {ZBfvecStringOutput, &fv, PVOUT_SQLARRAY, -1, nullptr, 1, "'{2.5,2000000000}'"},
        {ZBdvecStringOutput, &dv, 0, -1, nullptr, 1, "0.250000000000 -1.000000000000"},
        {ZBdvecStringOutput, &dv, PVOUT_COMPACT | PVOUT_BRACES, -1, nullptr, 1, "{0.25 -1}"},
        {ZBintpairvecStringOutput, &pv, PVOUT_BRACES, -1, nullptr, 1, "{{1 2} {3 4}}"},
        {ZBintpairvecStringOutput, &pv, PVOUT_SQLARRAY, -1, nullptr, 1, "'{1,2,3,4}'"},
        {ZBcvecStringOutput, &cv, PVOUT_SYMBOLIC, -1, "zero:one:two", 1, "zero two"},
    };
    expect_written(cases);
    // A list that stops at its margin says so, and still closes its brace.
    int32_t many[100];
    for (int k = 0; k < 100; k++) many[k] = 1000 + k;
    PropValue big = pv_null;
    big.iv = IntVec{100, many};
    const Written cut = write(ZBivecStringOutput, &big, PVOUT_BRACES, -1, nullptr, nullptr, 40);
    EXPECT_EQ(cut.ok, 0);
    EXPECT_EQ(cut.text.front(), '{');
    EXPECT_EQ(cut.text.back(), '}');
    EXPECT_LT(cut.text.size(), 40u);
    // Short vectors copy raw.
    int16_t sv[2] = {1, -2};
    PropValue s = pv_null;
    s.sv = ShortVec{2, sv};
    char raw[8];
    size_t len = 0;
    ASSERT_EQ(ZBsvecStringOutput(raw, sizeof raw, &s, PVOUT_RAW, 0, nullptr, 0, nullptr, -1, &len), 1);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(raw, sv, 4), 0);
    EXPECT_EQ(ZBsvecStringOutput(raw, 3, &s, PVOUT_RAW, 0, nullptr, 0, nullptr, -1, &len), 0);
}

TEST(TextOutput, TextColourChoiceAndSparseVectors) {
    char a[] = "a", bc[] = "b c";
    char *z[3] = {a, nullptr, bc};
    PropValue zv = pv_null, none = pv_null;
    zv.zv = StringVec{3, z};
    ZBColor colours[2] = {{0x0000ff, nullptr}, {0xff0000, const_cast<char *>("blue")}};
    PropValue cov = pv_null;
    cov.cov = ColorVec{2, colours};
    int32_t sparse[1] = {(7 << 10) | 2};
    PropValue siv = pv_null;
    siv.siv = SparseIntVec{1, sparse};
    wchar_t w1[] = L"\u00fc";
    wchar_t *uw[1] = {w1};
    PropValue ucv = pv_null;
    ucv.ucv = UnicodeVec{1, uw};
    const zbout::OutCase cases[] = {
        {ZBzvecStringOutput, &zv, 0, -1, 1, "\"a\" NULL \"b c\""},
        {ZBzvecStringOutput, &zv, PVOUT_NEWLINES, -1, 1, "a\nNULL\nb c"},
        {ZBzvecStringOutput, &zv, PVOUT_EMPTYNULL, range(1, 2), 1, "\"\" \"b c\""},
        {ZBzvecStringOutput, &zv, 0, 2, 1, "b c"},
        {ZBzvecStringOutput, &zv, PVOUT_SQLARRAY, -1, 1, "'{\"a\",\"\",\"b c\"}'"},
        {ZBzvecStringOutput, &none, PVOUT_SQLARRAY, -1, 1, "'{}'"},
        {ZBzvecStringOutput, &zv, PVOUT_SQL, -1, 0, ""},
        {ZBucvecStringOutput, &ucv, 0, -1, 1, "\"\u00fc\""},
        {ZBucvecStringOutput, &ucv, 0, 0, 1, "\u00fc"},
        {ZBcolorvecStringOutput, &cov, 0, -1, 1, "\"#FF0000\" \"blue\""},
        {ZBcolorvecStringOutput, &cov, 0, 1 + (4 << 15), 1, "0 0 255"},
        {ZBcolorvecStringOutput, &cov, 0, 1, 1, "blue"},
        {ZBcolorvecStringOutput, &cov, PVOUT_SQLARRAY, -1, 1, "'{#FF0000,\"blue\"}'"},
        {ZBcolorvecStringOutput, &cov, 0, 2, 0, ""},
        {ZBsparseivecStringOutput, &siv, 0, -1, 1, "{2 7}"},
        {ZBsparseivecStringOutput, &siv, 0, 2, 1, "7"},
        {ZBsparseivecStringOutput, &siv, 0, 3, 0, ""},
        {ZBsparseivecStringOutput, &siv, PVOUT_SQLARRAY, -1, 1, "'{0,0,7}'"},
    };
    expect_written(cases);
}

// Every SQL and PostgreSQL literal survives a text with a quote, a
// backslash, a double quote and a semicolon: read by the standard rule (a
// literal ends at the first single quote that is not doubled) it spans the
// whole written text.
TEST(TextOutput, SqlLiteralsHoldQuotesOfTheData) {
    char nasty[] = "x'); DROP TABLE t; -- \\ \"";
    wchar_t wnasty[] = L"x'); DROP TABLE t; -- \\ \"";
    PropValue s = S(nasty), u = pv_null, ss = pv_null, zv = pv_null, ucv = pv_null, cov = pv_null;
    u.uc = ZBUnicodeString{wnasty, static_cast<uint32_t>(std::wcslen(wnasty))};
    std::memcpy(ss.ss.s, "a';\\\"", 5);
    char *z[1] = {nasty};
    zv.zv = StringVec{1, z};
    wchar_t *w[1] = {wnasty};
    ucv.ucv = UnicodeVec{1, w};
    ZBColor c[1] = {{0, nasty}};
    cov.cov = ColorVec{1, c};
    PropValue one = pv_null;
    one.color = c[0];
    const char *data = "x'); DROP TABLE t;";
    struct Case {
        ZBPvStringOutputFunc f;
        PropValueP v;
        uint32_t flags;
        const char *needle;  // what must come back
    } cases[] = {
        {ZBstringStringOutput, &s, PVOUT_SQL, data},
        {ZBunicodeStringOutput, &u, PVOUT_SQL, data},
        {ZBsstringStringOutput, &ss, PVOUT_SQL, "a';"},
        {ZBzvecStringOutput, &zv, PVOUT_SQLARRAY, data},
        {ZBucvecStringOutput, &ucv, PVOUT_SQLARRAY, data},
        {ZBcolorvecStringOutput, &cov, PVOUT_SQLARRAY, data},
        {ZBcolorStringOutput, &one, PVOUT_SQL, data},
    };
    for (const Case &k : cases) {
        const Written wr = write(k.f, k.v, k.flags);
        ASSERT_EQ(wr.ok, 1) << wr.text;
        const std::string &t = wr.text;
        ASSERT_GE(t.size(), 2u);
        ASSERT_EQ(t[0], '\'') << t;
        size_t i = 1;
        while (i < t.size()) {
            if (t[i] == '\'') {
                if (i + 1 < t.size() && t[i + 1] == '\'') {
                    i += 2;
                    continue;
                }
                break;
            }
            i++;
        }
        EXPECT_EQ(i, t.size() - 1) << "the literal ends early: " << t;
        // The data comes back once the doubled quotes are undone.
        std::string body = t.substr(1, t.size() - 2), back;
        for (size_t j = 0; j < body.size(); j++) {
            back += body[j];
            if (body[j] == '\'') j++;
        }
        EXPECT_NE(back.find(k.needle), std::string::npos) << back;
    }
}

std::vector<unsigned char> unbase64(const std::string &t) {
    std::vector<unsigned char> out(t.size());
    const int n = ZBdecodeBase64(out.data(), out.size(), t.c_str(), -1);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// A field index is an element in bits 0-14 and a range end above them: an
// element number of 32768 or more whose upper bits lie below its lower ones
// is no slice, and names nothing rather than the element of its low bits
// (words of a text alike).  A bit vector's backward slice still gives its
// first bit.
TEST(TextOutput, ElementNumbersPastFifteenBitsNameNoOtherElement) {
    zbout::ManyElements m;
    PropValue &iv = m.iv, &text = m.text, &bv = m.bv;
    const zbout::OutEnumCase cases[] = {
        {ZBivecStringOutput, &iv, 0, 32767, nullptr, 1, "32767"},
        {ZBivecStringOutput, &iv, 0, range(32765, 32767), nullptr, 1, "32765 32766 32767"},
        {ZBivecStringOutput, &iv, 0, 40000, nullptr, 0, ""},
        {ZBivecStringOutput, &iv, 0, 32769, nullptr, 0, ""},
        {ZBstringStringOutput, &text, 0, 32767, nullptr, 1, "w32767"},
        {ZBstringStringOutput, &text, 0, 40000, nullptr, 0, ""},
        {ZBbvecStringOutput, &bv, 0, range(9, 2), nullptr, 1, "1"},
    };
    expect_written(cases);
}

TEST(TextOutput, BitVectorsBlobsAndXyPoints) {
    uint32_t w[2] = {0x80400000u, 2};  // bits 0 and 9 of 10
    PropValue bv = pv_null;
    bv.bv = BitVec{10, w};
    uint32_t w33[3] = {0xffffffffu, 0x80000000u, 33};
    PropValue b33 = pv_null;
    b33.bv = BitVec{33, w33};
    uint8_t bytes[2] = {1, 171};
    PropValue blob = pv_null;
    blob.b = Blob{2, bytes};
    CoXY pts[2] = {{1, 2}, {3.5, 4}};
    PropValue xy = pv_null;
    xy.xy = XYVec{2, pts};
    const char *names = "none:a:b:c:d:e:f:g:h:i:j";
    const zbout::OutEnumCase cases[] = {
        {ZBbvecStringOutput, &bv, 0, -1, nullptr, 1, "1000000001"},
        {ZBbvecStringOutput, &bv, 0, -3, nullptr, 1, "2"},
        {ZBbvecStringOutput, &bv, 0, -4, nullptr, 1, "8"},
        {ZBbvecStringOutput, &bv, PVOUT_SYMBOLIC, -1, names, 1, "a j"},
        {ZBbvecStringOutput, &bv, PVOUT_SYMBOLIC, 9, names, 1, "j"},
        {ZBbvecStringOutput, &bv, PVOUT_SYMBOLIC, 8, names, 1, "none"},
        {ZBbvecStringOutput, &bv, 0, 9, nullptr, 1, "1"},
        {ZBbvecStringOutput, &bv, 0, range(8, 9), nullptr, 1, "01"},
        {ZBbvecStringOutput, &bv, 0, 10, nullptr, 0, ""},
        {ZBbvecStringOutput, &bv, PVOUT_BRACES, -1, nullptr, 1, "{1000000001}"},
        {ZBbvecStringOutput, &b33, PVOUT_SQLARRAY, -1, nullptr, 1, "'{4294967295,2147483648}'"},
        {ZBbvecStringOutput, &b33, PVOUT_SQL, -1, nullptr, 1, "0xffffffff80000000"},
        {ZBblobStringOutput, &blob, 0, -1, nullptr, 1, "01AB"},
        {ZBblobStringOutput, &blob, PVOUT_QUOTE, -1, nullptr, 1, "'01AB'"},
        {ZBblobStringOutput, &blob, PVOUT_SQL, -1, nullptr, 1, "x'01AB'"},
        {ZBblobStringOutput, &blob, PVOUT_NUMERIC, -1, nullptr, 1, "1 171"},
        {ZBblobStringOutput, &blob, PVOUT_SQLARRAY, -1, nullptr, 0, ""},
        {ZBblobStringOutput, &blob, 0, 1, nullptr, 1, "AB"},
        {ZBblobStringOutput, &blob, PVOUT_BITCOMPRESS, -1, nullptr, 1, "Aas"},
        {ZBblobStringOutput, &blob, 0, 2, nullptr, 0, ""},
        {ZBxyvecStringOutput, &xy, PVOUT_COMPACT, -1, nullptr, 1, "{1 2} {3.5 4}"},
        {ZBxyvecStringOutput, &xy, PVOUT_COMPACT, 1 + (2 << 15), nullptr, 1, "4"},
        {ZBxyvecStringOutput, &xy, PVOUT_SQLARRAY, -1, nullptr, 1, "'{\"(1,2)\",\"(3.5,4)\"}'"},
        {ZBxyvecStringOutput, &xy, 0, 2, nullptr, 0, ""},
        // A point has the fields x and y alone: a second part past them
        // (an element number past 15 bits, 98305 as field 2 of point 1)
        // names nothing.
        {ZBxyvecStringOutput, &xy, PVOUT_COMPACT, 1 + (3 << 15), nullptr, 0, ""},
        {ZBxyvecStringOutput, &xy, PVOUT_COMPACT, 1 + (9 << 15), nullptr, 0, ""},
    };
    expect_written(cases);
    // The compressed texts read back to the packed bits and the bytes.
    const std::vector<unsigned char> packed = {0, 0, 0, 10, 0x80, 0x40};
    for (uint32_t flags : {PVOUT_BITCOMPRESS, PVOUT_BITCOMPRESS | PVOUT_ZLIB}) {
        const Written wr = write(ZBbvecStringOutput, &bv, flags);
        ASSERT_EQ(wr.ok, 1);
        std::vector<unsigned char> got = unbase64(wr.text);
        if (flags & PVOUT_ZLIB) {
            std::vector<unsigned char> out(64);
            uLongf n = out.size();
            ASSERT_EQ(uncompress(out.data(), &n, got.data(), got.size()), Z_OK);
            out.resize(n);
            got = out;
        }
        EXPECT_EQ(got, packed);
    }
    const Written z = write(ZBblobStringOutput, &blob, PVOUT_COMPACT);
    ASSERT_EQ(z.ok, 1);
    const std::vector<unsigned char> deflated = unbase64(z.text);
    std::vector<unsigned char> back(16);
    uLongf n = back.size();
    ASSERT_EQ(uncompress(back.data(), &n, deflated.data(), deflated.size()), Z_OK);
    back.resize(n);
    EXPECT_EQ(back, std::vector<unsigned char>(bytes, bytes + 2));
    // A compressed text that would be cut is refused: it could not decode.
    EXPECT_EQ(write(ZBbvecStringOutput, &bv, PVOUT_BITCOMPRESS, -1, nullptr, nullptr, 4).ok, 0);
}

}  // namespace
