// XDR codecs of values: exact bytes, round trips over every type with a
// codec, decoding rules and the caps on counts read from a stream.
#include <gtest/gtest.h>

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"
#include "zb_xdrbytes.h"
#include "zb_molbuild.h"
#include "zb_tracecapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

ZBPvXdrFunc codec(int type) { return pvtab[type].xdr; }

// Encodes a cell into at most 64 KiB and returns the bytes written.
Bytes encode(int type, PropValue v, bool *ok = nullptr) {
    std::vector<char> buf(65536);
    XDR x = {};  // the platform's memory stream leaves x_public as it finds it
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    bool r = codec(type)(&x, &v, nullptr) != 0;
    if (ok) *ok = r;
    else EXPECT_TRUE(r) << pvtab[type].pvtypename;
    Bytes out(buf.begin(), buf.begin() + xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

bool decode(int type, Bytes bytes, PropValue *out, ZBXdrValueState *st = nullptr) {
    XDR x = {};
    xdrmem_create(&x, reinterpret_cast<char *>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    x.x_public = reinterpret_cast<caddr_t>(st);
    *out = pv_null;
    bool r = codec(type)(&x, out, nullptr) != 0;
    xdr_destroy(&x);
    return r;
}

void release(int type, PropValue *v) {
    XDR x = {};
    char none[4];
    xdrmem_create(&x, none, 0, XDR_FREE);
    x.x_op = XDR_FREE;
    EXPECT_EQ(codec(type)(&x, v, nullptr), 1);
    EXPECT_EQ(std::memcmp(v, &pv_null, sizeof(PropValue)), 0) << pvtab[type].pvtypename;
}

std::string hex(const Bytes &b) {
    std::string s;
    char h[4];
    for (size_t i = 0; i < b.size(); i++) {
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}

PropValue text(const char *s) {
    PropValue v = pv_null;
    if (s) ZBsetString(&v.S, s, 0, nullptr);
    return v;
}

template <typename T>
PropValue vec(std::initializer_list<T> xs) {
    PropValue v = pv_null;
    v.iv.size = static_cast<uint32_t>(xs.size());
    auto *e = static_cast<T *>(ZBcalloc(xs.size() * sizeof(T) + 8));
    size_t i = 0;
    for (const T &x : xs) e[i++] = x;
    v.iv.elements = reinterpret_cast<int32_t *>(e);
    return v;
}

}  // namespace

// Texts are written as the platform writes a string (a count, the bytes,
// padding to four), and read back by several threads at once: the padding
// of a read text lands in the reading thread's own memory (the thread
// sanitizer tells a shared one).
TEST(ValueXdr, TextsAsThePlatformWritesThemReadFromSeveralThreads) {
    zbmol::start();
    std::vector<std::vector<char>> images;
    for (int n = 0; n <= 9; n++) {
        std::string t(static_cast<size_t>(n), static_cast<char>('a' + n));
        char ours[64] = {}, theirs[64] = {};
        XDR x = {};  // (its x_public read as the decoding state)
        xdrmem_create(&x, ours, sizeof ours, XDR_ENCODE);
        char *p = t.data();
        ASSERT_TRUE(xdr_zstring(&x, &p));
        const u_int len = xdr_getpos(&x);
        xdr_destroy(&x);
        xdrmem_create(&x, theirs, sizeof theirs, XDR_ENCODE);
        ASSERT_TRUE(xdr_string(&x, &p, 64));
        EXPECT_EQ(xdr_getpos(&x), len) << n;
        xdr_destroy(&x);
        EXPECT_EQ(std::memcmp(ours, theirs, len), 0) << n;
        images.emplace_back(ours, ours + len);
    }
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 500; round++)
                for (size_t n = 0; n < images.size(); n++) {
                    std::vector<char> in = images[n];
                    XDR x = {};  // (its x_public read as the decoding state)
                    xdrmem_create(&x, in.data(), static_cast<u_int>(in.size()), XDR_DECODE);
                    char *got = nullptr;
                    const std::string want(n, static_cast<char>('a' + n));
                    if (!xdr_zstring(&x, &got) || !got || want != got)
                        wrong[static_cast<size_t>(k)]++;
                    ZBfree(got);
                    xdr_destroy(&x);
                }
        });
    for (std::thread &t : threads) t.join();
    for (int k = 0; k < 4; k++) EXPECT_EQ(wrong[static_cast<size_t>(k)], 0) << k;
}

TEST(ValueXdr, ExactBytes) {
    PropValue i64 = pv_null, i = pv_null, date = pv_null, iq = pv_null, fq = pv_null;
    i64.ll = 1;
    i.l = -2;
    date.tsp.ti = 1000;
    date.tsp.tz = -30;
    IntQualifier le = {QUALIFIER_LE, 0, 0};
    iq.qi = QualifiedInt{7, &le};
    FloatQualifier half = {QUALIFIER_APPROX, 0.5f, 0.5000001f};
    fq.qf = QualifiedFloat{2.0f, &half};
    PropValue empty = text(nullptr);
    empty.S.s = const_cast<char *>("");
    PropValue bits = pv_null;
    uint32_t count = 0;
    bits.bv.elements = &count;
    PropValue noints = vec<int32_t>({});
    struct Case {
        const char *what;
        int type;
        PropValue v;
        const char *bytes;
    } cases[] = {
        {"int64 1, low word first", P_INT64, i64, "00 00 00 01 00 00 00 00"},
        {"int -2", P_INT, i, "FF FF FF FE"},
        {"NULL string", P_STRING, pv_null, "00 FF FF FF"},
        {"empty string", P_STRING, empty, "00 00 00 00"},
        {"empty int vector", P_INTVEC, noints, "00 00 00 00"},
        {"empty bit vector", P_BITVEC, bits, "00 00 00 00"},
        {"date with a negative sum", P_DATE, date, "00 00 00 00"},
        {"qualified int, LE, zero deltas: form 1", P_IQUAL, iq, "00 00 00 07 00 00 00 01 00 00 00 02"},
        {"qualified float, near-equal deltas: form 2", P_FQUAL, fq,
         "40 00 00 00 00 00 00 02 00 00 00 06 3F 00 00 00"},
    };
    for (const Case &c : cases) EXPECT_EQ(hex(encode(c.type, c.v)), c.bytes) << c.what;
    ZBfree(noints.iv.elements);
}

TEST(ValueXdr, DecodingRules) {
    PropValue v = pv_null, out;
    // A float travels in single precision.
    v.d = 0.1;
    ASSERT_TRUE(decode(P_FLOAT, encode(P_FLOAT, v), &out));
    EXPECT_EQ(out.d, static_cast<double>(0.1f));
    // Only the low 32 bits of a bit set travel.
    v.u = (1ull << 40) | 5;
    ASSERT_TRUE(decode(P_BIT, encode(P_BIT, v), &out));
    EXPECT_EQ(out.u, 5u);
    // A date decodes without zone.
    v = pv_null;
    v.tsp.ti = 5000;
    v.tsp.tz = 10;
    ASSERT_TRUE(decode(P_DATE, encode(P_DATE, v), &out));
    EXPECT_EQ(out.tsp.ti, 5600);
    EXPECT_EQ(out.tsp.tz, 0);
    // The empty string comes back allocated; NULL stays NULL.
    ASSERT_TRUE(decode(P_STRING, {0, 0, 0, 0}, &out));
    ASSERT_NE(out.S.s, nullptr);
    EXPECT_STREQ(out.S.s, "");
    release(P_STRING, &out);
    ASSERT_TRUE(decode(P_STRING, {0, 0xFF, 0xFF, 0xFF}, &out));
    EXPECT_EQ(out.S.s, nullptr);
    // The empty bit vector keeps its count word.
    ASSERT_TRUE(decode(P_BITVEC, {0, 0, 0, 0}, &out));
    ASSERT_NE(out.bv.elements, nullptr);
    EXPECT_EQ(out.bv.size, 0u);
    EXPECT_EQ(out.bv.elements[0], 0u);
    release(P_BITVEC, &out);
    // Form 2 gives both deltas the one delta.
    FloatQualifier q = {QUALIFIER_APPROX, 0.5f, 0.5000001f};
    v = pv_null;
    v.qf = QualifiedFloat{1.0f, &q};
    ASSERT_TRUE(decode(P_FQUAL, encode(P_FQUAL, v), &out));
    ASSERT_NE(out.qf.q, nullptr);
    EXPECT_EQ(out.qf.q->delta_minus, 0.5f);
    EXPECT_EQ(out.qf.q->delta_plus, 0.5f);
    release(P_FQUAL, &out);
}

namespace {

struct Def {
    PropDefinitionP d;
    Def(const char *name, PropValueType type, const char *subfields = nullptr) {
        d = ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 2, 0, nullptr);
        d->pvtype = type;
        d->subfields = subfields ? ZBdupString(subfields, nullptr) : nullptr;
        if (subfields) {
            EXPECT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
        }
    }
    ~Def() { ZBdeletePropDefinition(d, nullptr); }
    // Gives the definition another field list (as a later version would).
    void redeclare(const char *subfields) {
        ZBfreeCompoundInfo(&d->cpdinfo, 1);
        ZBfree(d->subfields);
        d->subfields = ZBdupString(subfields, nullptr);
        EXPECT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
    }
};

PropValue wide(const wchar_t *s) {
    PropValue v = pv_null;
    ZBsetUnicodeString(&v.uc, s, 0, nullptr);
    return v;
}

PropValue dict(std::initializer_list<std::pair<const char *, const char *>> entries,
               bool typed = false) {
    PropValue v = pv_null;
    for (auto &e : entries)
        typed ? ZBstoreTypedDictionaryField(&v.di, e.first, e.second, "P_STRING", 1, nullptr)
              : ZBstoreDictionaryField(&v.di, e.first, e.second, 1, nullptr);
    return v;
}

PropValue compound(PropDefinitionP ps, int rows) {
    PropValue v = pv_null;
    EXPECT_EQ(ZBallocateEmptyCompoundValue(&v, ps, rows, nullptr), 1);
    for (int r = 0; r < rows; r++) {
        v.c.fields[r * 2].l = 40 + r;
        ZBsetString(&v.c.fields[r * 2 + 1].S, r ? "second" : "first", 0, nullptr);
    }
    for (int f = 0; f < ps->cpdinfo.nfields; f++) ZBincrPropRefcount(ps->cpdinfo.fields[f].ps);
    return v;
}

}  // namespace

// Every type with a codec: encode, decode, and the type's comparison finds
// the two equal; the decoded value is then released by the codec.
TEST(ValueXdr, RoundTripEveryType) {
    zbmol::start();
    Def pair("XDRTEST_PAIR", P_COMPOUND, "n:int s:P_STRING");
    Def rows("XDRTEST_ROWS", P_COMPOUNDVEC, "n:int s:P_STRING");
    Def pick("XDRTEST_PICK", P_CHOICE, "i:int t:P_STRING");
    PropValue v = pv_null;
    std::vector<std::pair<int, PropValue>> values;
    auto add = [&](int type, PropValue value) { values.push_back({type, value}); };
    v.d = 0.5; add(P_FLOAT, v); add(P_UNKNOWN, v);
    v.d = 0.1; add(P_DOUBLE, v);
    for (int t : {P_BOOL, P_BYTE, P_SHORT, P_INT}) { v = pv_null; v.l = t == P_INT ? -123456 : 1; add(t, v); }
    v = pv_null; v.u = (1ull << 63) | 5; add(P_UINT64, v);
    v = pv_null; v.ll = -5000000000LL; add(P_INT64, v);
    add(P_STRING, text("ethanol")); add(P_URL, text("http://x/")); add(P_XMLSTRING, text("<a/>"));
    v = pv_null; v.ix = Idx{1, 2, 3, 4}; add(P_IDX, v);
    v = pv_null; v.u = 0b1011; add(P_BIT, v);
    v = pv_null; v.ip = IntPair{-3, 9}; add(P_INTPAIR, v);
    v = pv_null; v.iq = IQuad{1, -5, 3, 7}; add(P_IQUAD, v);
    v = pv_null; v.fp = FloatPair{1.5f, -2.25f}; add(P_FLOATPAIR, v);
    v = pv_null; v.ifp = IntFloatPair{4, 0.75f}; add(P_IFPAIR, v);
    v = vec<uint8_t>({1, 2, 3, 250, 0}); v.b.size = 5; add(P_BLOB, v);
    v = vec<uint32_t>({0x80000001u, 0xff000000u, 0}); v.bv.size = 40;
    v.bv.elements[2] = static_cast<uint32_t>(ZBbvecBitcount(&v.bv)); add(P_BITVEC, v);
    add(P_BYTEVEC, vec<uint8_t>({7, 0, 255}));
    add(P_SHORTVEC, vec<int16_t>({-7, 300}));
    add(P_INTVEC, vec<int32_t>({1, -2, 3}));
    add(P_FLOATVEC, vec<float>({0.5f, 1e10f}));
    add(P_DOUBLEVEC, vec<double>({0.1, -1e300}));
    add(P_TENSOR, vec<double>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
    v = pv_null; v.zv.size = 3;
    v.zv.elements = static_cast<char **>(ZBcalloc(3 * sizeof(char *)));
    v.zv.elements[0] = ZBdupString("C", nullptr); v.zv.elements[2] = ZBdupString("", nullptr);
    add(P_STRINGVEC, v);
    v = pv_null; v.ucv.size = 2;
    v.ucv.elements = static_cast<wchar_t **>(ZBcalloc(2 * sizeof(wchar_t *)));
    v.ucv.elements[0] = static_cast<wchar_t *>(ZBcalloc(3 * sizeof(wchar_t)));
    v.ucv.elements[0][0] = L'\u00e9'; v.ucv.elements[0][1] = L'x';
    add(P_UNICODEVEC, v);
    add(P_UINT64VEC, vec<uint64_t>({1ull << 40, 3}));
    add(P_XYVEC, vec<CoXY>({{0.5, 1.5}, {-2, 4}}));
    v = vec<ZBColor>({{0x00ff0000u, nullptr}}); v.cov.elements[0].name = ZBdupString("blue", nullptr);
    add(P_COLORVEC, v);
    add(P_INTPAIRVEC, vec<IntPair>({{1, 2}, {-3, 4}}));
    v = pv_null; std::memcpy(v.ss.s, "abcdefgh", 8); add(P_SHORTSTRING, v);
    add(P_UNICODE, wide(L"caf\u00e9"));
    for (int t : {P_DATE, P_TIME, P_DATETIME}) { v = pv_null; v.tsp.ti = 1700000000; add(t, v); }
    v = pv_null; v.color.rgba = 0x000000ffu; v.color.name = ZBdupString("red", nullptr); add(P_COLOR, v);
    v = pv_null; std::memcpy(v.m.currency, "EUR", 4); v.m.amount = 12.5f; add(P_CURRENCY, v);
    v = pv_null; v.qi.iv = 5; v.qi.q = static_cast<IntQualifier *>(ZBcalloc(sizeof(IntQualifier)));
    *v.qi.q = IntQualifier{QUALIFIER_APPROX, 1, 2}; add(P_IQUAL, v);
    v = pv_null; v.qf.fv = 2.5f; v.qf.q = static_cast<FloatQualifier *>(ZBcalloc(sizeof(FloatQualifier)));
    *v.qf.q = FloatQualifier{QUALIFIER_GE, 0.25f, 0.25f}; add(P_FQUAL, v);
    add(P_DICTIONARY, dict({{"a", "1"}, {"b", "two"}}));
    add(P_TYPEDDICTIONARY, dict({{"k", "v"}}, true));
    add(P_COMPOUND, compound(pair.d, 1));
    add(P_COMPOUNDVEC, compound(rows.d, 2));
    v = pv_null;
    ASSERT_NE(ZBenlargeChoiceVec(&v.chv, pick.d, 1, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBenlargeChoiceVec(&v.chv, pick.d, 0, nullptr, nullptr), nullptr);
    ZBsetString(&v.chv.elements[0].ch.pv->S, "chosen", 0, nullptr);
    v.chv.elements[1].ch.pv->l = 17;
    add(P_CHOICEVEC, v);
    PropValue one = pv_null;
    one.ch = v.chv.elements[0].ch;
    add(P_CHOICE, one);

    for (auto &[type, value] : values) {
        SCOPED_TRACE(pvtab[type].pvtypename);
        ASSERT_NE(codec(type), nullptr);
        PropValue back;
        ASSERT_TRUE(decode(type, encode(type, value), &back));
        if (pvtab[type].comparison) {
            EXPECT_EQ(pvtab[type].comparison(&value, &back, 0, 0, 0, 0), 0);
        } else {
            EXPECT_EQ(std::memcmp(&value, &back, sizeof value), 0);  // plain cells
        }
        release(type, &back);
    }
    for (auto &[type, value] : values)
        if (type != P_CHOICE) ZBfreePropValue(&value, static_cast<PropValueType>(type), nullptr, nullptr);
}

TEST(ValueXdr, CompoundFollowsItsDefinitionByFieldName) {
    Def d("XDRTEST_EVOLVING", P_COMPOUND, "n:int s:P_STRING");
    PropValue v = compound(d.d, 1);
    Bytes old = encode(P_COMPOUND, v);
    ZBfreePropValue(&v, P_COMPOUND, nullptr, nullptr);
    // The definition loses n and gains w: s is read, n skipped, w stays zero.
    d.redeclare("s:P_STRING w:double");
    PropValue back;
    ASSERT_TRUE(decode(P_COMPOUND, old, &back));
    ASSERT_NE(back.c.fdata, nullptr);
    EXPECT_EQ(back.c.fdata->nfields, 2);
    EXPECT_STREQ(back.c.fields[0].S.s, "first");
    EXPECT_EQ(back.c.fields[1].d, 0.0);
    release(P_COMPOUND, &back);
    // An empty name decodes as the empty value.
    ASSERT_TRUE(decode(P_COMPOUND, encode(P_COMPOUND, pv_null), &back));
    EXPECT_EQ(back.c.fdata, nullptr);
    // A definition nobody knows fails the decoding.
    Bytes unknown = old;
    unknown[4 + 9] = 'Q';  // XDRTEST_EQOLVING
    EXPECT_FALSE(decode(P_COMPOUND, unknown, &back));
}

// A value made before its definition gained fields has cells for the
// fields it had: it encodes those (its bytes as before the change), and
// reads none of the cells it does not have.
TEST(ValueXdr, ValueOfAShorterFieldListEncodesTheFieldsItHas) {
    struct Case {
        const char *what;
        int type;
        int rows;
    } cases[] = {{"compound", P_COMPOUND, 1}, {"compound vector", P_COMPOUNDVEC, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Def d(c.type == P_COMPOUND ? "XDRTEST_GROWN" : "XDRTEST_GROWNROWS",
              static_cast<PropValueType>(c.type), "n:int s:P_STRING");
        PropValue v = compound(d.d, c.rows);
        const Bytes before = encode(c.type, v);
        d.redeclare("n:int s:P_STRING t:int u:int");
        bool ok = false;
        EXPECT_EQ(hex(encode(c.type, v, &ok)), hex(before));
        EXPECT_TRUE(ok);
        // Read back under the longer list, the new fields stay zero.
        PropValue back;
        ASSERT_TRUE(decode(c.type, before, &back));
        ASSERT_NE(back.c.fdata, nullptr);
        EXPECT_EQ(back.c.fdata->nfields, 4);
        EXPECT_EQ(back.c.fields[0].l, 40);
        EXPECT_EQ(back.c.fields[2].l, 0);
        EXPECT_EQ(back.c.fields[3].l, 0);
        release(c.type, &back);
        d.redeclare("n:int s:P_STRING");
        ZBfreePropValue(&v, static_cast<PropValueType>(c.type), nullptr, nullptr);
    }
}

TEST(ValueXdr, DecodedCompoundsGiveTheirReferencesBack) {
    Def inner("E_XDRTEST_INNER", P_INT);
    Def outer("E_XDRTEST_OUTER", P_COMPOUND, "n:E_XDRTEST_INNER s:P_STRING");
    Def vouter("E_XDRTEST_VOUTER", P_COMPOUNDVEC, "n:E_XDRTEST_INNER s:P_STRING");
    const int before = inner.d->prefcount;
    PropValue v = compound(outer.d, 1), w = compound(vouter.d, 2);
    Bytes one = encode(P_COMPOUND, v), two = encode(P_COMPOUNDVEC, w);
    for (int i = 0; i < 1000; i++) {
        PropValue a, b;
        ASSERT_TRUE(decode(P_COMPOUND, one, &a));
        ASSERT_TRUE(decode(P_COMPOUNDVEC, two, &b));
        EXPECT_EQ(b.c.fdata->nvec, 2);
        ZBfreePropValue(&a, P_COMPOUND, nullptr, nullptr);
        release(P_COMPOUNDVEC, &b);
    }
    ZBfreePropValue(&v, P_COMPOUND, nullptr, nullptr);
    ZBfreePropValue(&w, P_COMPOUNDVEC, nullptr, nullptr);
    EXPECT_EQ(inner.d->prefcount, before);
}

TEST(ValueXdr, DictionaryDecodingKeepsTheFirstOfARepeatedKey) {
    // Two entries for one key, written as a peer would.
    PropValue v = dict({{"k", "first"}, {"k", "second"}, {"z", "last"}});
    Bytes b = encode(P_DICTIONARY, v);
    EXPECT_EQ(b[3], 3);  // both entries of k travel
    PropValue back;
    ASSERT_TRUE(decode(P_DICTIONARY, b, &back));
    EXPECT_EQ(back.di->nentries, 2);
    EXPECT_STREQ(ZBgetDictionaryValue(back.di, "k"), ZBgetDictionaryValue(v.di, "k"));
    EXPECT_STREQ(ZBgetDictionaryValue(back.di, "k"), "first");
    release(P_DICTIONARY, &back);
    ZBfreePropValue(&v, P_DICTIONARY, nullptr, nullptr);
}

// A dictionary read back has the buckets it was made with, so its entries
// keep their order and field indexes, and every key is found again (small
// tables and ones large enough to keep a key index).
TEST(ValueXdr, DictionaryComesBackWithItsBucketsAndOrder) {
    for (int n : {12, 40}) {
        PropValue v = pv_null;
        std::vector<std::string> keys;
        for (int i = 0; i < n; i++)
            keys.push_back(std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
        for (auto &k : keys)
            ASSERT_EQ(ZBstoreDictionaryField(&v.di, k.c_str(), k.c_str(), 1, nullptr), 1);
        Bytes b = encode(P_DICTIONARY, v);
        PropValue back;
        ASSERT_TRUE(decode(P_DICTIONARY, b, &back));
        ASSERT_NE(back.di, nullptr);
        EXPECT_EQ(back.di->nbuckets, v.di->nbuckets) << n;
        EXPECT_EQ(back.di->nentries, n);
        int64_t ca = -1, cb = -1;
        const char *ka, *kb;
        while ((ka = ZBiterateDictionary(&v, &ca, nullptr, nullptr))) {
            kb = ZBiterateDictionary(&back, &cb, nullptr, nullptr);
            ASSERT_NE(kb, nullptr);
            EXPECT_STREQ(ka, kb) << n;
        }
        EXPECT_EQ(ZBiterateDictionary(&back, &cb, nullptr, nullptr), nullptr);
        for (auto &k : keys) EXPECT_STREQ(ZBgetDictionaryValue(back.di, k.c_str()), k.c_str());
        EXPECT_EQ(encode(P_DICTIONARY, back), b) << n;
        release(P_DICTIONARY, &back);
        ZBfreePropValue(&v, P_DICTIONARY, nullptr, nullptr);
    }
}

// A qualifier read from a stream is one of the qualifiers: any other word
// fails the value, which is left null (and a valid one reads).
TEST(ValueXdr, QualifiersFromAStreamAreChecked) {
    struct Case {
        const char *what;
        int type;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"int, qualifier 97", P_IQUAL, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 97}, false},
        {"int, qualifier 8", P_IQUAL, {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 1}, false},
        {"int, qualifier -1", P_IQUAL, {0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"float, qualifier 9", P_FQUAL, {0x3F, 0x80, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}, false},
        {"int, qualifier 7", P_IQUAL, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7}, true},
        {"float, qualifier 6", P_FQUAL, {0x3F, 0x80, 0, 0, 0, 0, 0, 2, 0, 0, 0, 6, 0x3F, 0, 0, 0}, true},
    };
    for (const Case &c : cases) {
        PropValue out;
        EXPECT_EQ(decode(c.type, c.bytes, &out), c.ok) << c.what;
        if (c.ok) {
            ASSERT_TRUE(c.type == P_IQUAL ? out.qi.q != nullptr : out.qf.q != nullptr) << c.what;
            release(c.type, &out);
        } else {
            EXPECT_EQ(std::memcmp(&out, &pv_null, sizeof out), 0) << c.what;
        }
    }
}

// A decoded bit vector holds only its own bits: bits of the last word past
// its size (bits are numbered from the word's high end) are dropped, and
// the set-bit count word counts none of them.
TEST(ValueXdr, BitsPastABitVectorsSizeAreDropped) {
    struct Case {
        uint8_t size;
        uint32_t last;
        uint32_t count;
    } cases[] = {{5, 0xF8000000u, 5}, {33, 0x80000000u, 33}, {32, 0xFFFFFFFFu, 32}, {64, 0xFFFFFFFFu, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.size));
        const uint32_t words = (c.size - 1u) / 32 + 1;
        Bytes bytes = {0, 0, 0, c.size, 0, 0, 0, static_cast<uint8_t>(words)};
        for (uint32_t i = 0; i < words * 4; i++) bytes.push_back(0xFF);
        PropValue out;
        ASSERT_TRUE(decode(P_BITVEC, bytes, &out));
        EXPECT_EQ(out.bv.size, c.size);
        EXPECT_EQ(out.bv.elements[words - 1], c.last);
        EXPECT_EQ(out.bv.elements[words], c.count);
        EXPECT_EQ(ZBbvecBitcount(&out.bv), static_cast<int>(c.count));
        release(P_BITVEC, &out);
    }
}

// Counts beyond what the stream can hold, or beyond the element cap, fail
// before anything is allocated.
TEST(ValueXdr, CountsFromAStreamAreCapped) {
    struct Case {
        const char *what;
        int type;
        Bytes bytes;
    } cases[] = {
        {"int vector of 2^31 elements", P_INTVEC, {0x80, 0, 0, 0, 0x80, 0, 0, 0}},
        {"int vector longer than the stream", P_INTVEC, {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1}},
        {"second count above the first", P_INTVEC, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"string longer than the stream", P_STRING, {0, 0, 0x10, 0}},
        {"blob longer than the stream", P_BLOB, {0, 0x10, 0, 0, 1, 2, 3, 4}},
        {"bit vector of 2^32-1 bits", P_BITVEC, {0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0, 0, 0}},
        {"pairs beyond the cap", P_INTPAIRVEC, {0x01, 0, 0, 0}},
        {"dictionary longer than the stream", P_DICTIONARY, {0, 0x10, 0, 0}},
        {"string vector of negative texts", P_STRINGVEC, {0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0}},
        {"truncated double", P_DOUBLE, {0x3F, 0xF0}},
    };
    for (const Case &c : cases) {
        PropValue out;
        EXPECT_FALSE(decode(c.type, c.bytes, &out)) << c.what;
        EXPECT_EQ(std::memcmp(&out, &pv_null, sizeof out), 0) << c.what;
    }
}

namespace {

using zbxdr::put_string;
using zbxdr::put_word;

// A value nested `depth` levels deep through one way of nesting, closed
// at every level when `closed` (a truncated stream otherwise).
struct Nesting {
    const char *what;
    int type;
    const char *definition;
    void (*open)(Bytes *, const char *definition);
    void (*innermost)(Bytes *, const char *definition);
    void (*close)(Bytes *);
};

// A compound whose known field a holds the compound itself.
void open_self(Bytes *b, const char *d) {
    put_string(b, d);
    put_string(b, "a");
    put_string(b, "P_COMPOUND");
}
// A compound with a field its definition does not know, a compound of the
// same definition, which is skipped.
void open_skipped(Bytes *b, const char *d) {
    put_string(b, d);
    put_string(b, "gone");
    put_string(b, "P_COMPOUND");
}
void innermost_compound(Bytes *b, const char *) { put_string(b, ""); }
void close_compound(Bytes *b) { put_string(b, ""); }
// A choice whose alternative 0 is the choice itself; alternative 1 an int.
void open_choice(Bytes *b, const char *d) {
    put_word(b, 0);
    put_string(b, d);
}
void innermost_choice(Bytes *b, const char *d) {
    put_word(b, 1);
    put_string(b, d);
    put_word(b, 7);
}
void close_nothing(Bytes *) {}

Bytes nested(const Nesting &n, int depth, bool closed) {
    Bytes b;
    for (int i = 0; i < depth; i++) n.open(&b, n.definition);
    if (!closed) return b;
    n.innermost(&b, n.definition);
    for (int i = 0; i < depth; i++) n.close(&b);
    return b;
}

}  // namespace

// Compounds and choices can hold themselves, and a skipped field names
// any definition, so a stream nests values as deep as it is long.  A
// nesting that files hold reads; a deeper one fails the value (left null)
// instead of reading down the stack.
TEST(ValueXdr, NestingFromAStreamIsBounded) {
    Def self("E_XDRTEST_SELF", P_COMPOUND, "a:E_XDRTEST_SELF b:int");
    Def flat("E_XDRTEST_FLAT", P_COMPOUND, "n:int");
    Def choice("E_XDRTEST_SELFCHOICE", P_CHOICE, "c:E_XDRTEST_SELFCHOICE n:int");
    ASSERT_EQ(self.d->cpdinfo.fields[0].ps, self.d);
    ASSERT_EQ(choice.d->cpdinfo.fields[0].ps, choice.d);
    const Nesting ways[] = {
        {"compound in its own field", P_COMPOUND, "E_XDRTEST_SELF", open_self, innermost_compound,
         close_compound},
        {"compound in a skipped field", P_COMPOUND, "E_XDRTEST_FLAT", open_skipped,
         innermost_compound, close_compound},
        {"choice of itself", P_CHOICE, "E_XDRTEST_SELFCHOICE", open_choice, innermost_choice,
         close_nothing},
    };
    for (const Nesting &n : ways) {
        SCOPED_TRACE(n.what);
        for (int depth : {1, 3, 200}) {
            PropValue out;
            ASSERT_TRUE(decode(n.type, nested(n, depth, true), &out)) << depth;
            EXPECT_NE(n.type == P_CHOICE ? static_cast<void *>(out.ch.cdata) : out.c.fdata, nullptr)
                << depth;
            release(n.type, &out);
        }
        for (int depth : {1000, 200000}) {
            for (bool closed : {true, false}) {
                PropValue out;
                EXPECT_FALSE(decode(n.type, nested(n, depth, closed), &out)) << depth;
                EXPECT_EQ(std::memcmp(&out, &pv_null, sizeof out), 0) << depth;
            }
        }
    }
}


namespace {

// A stream that claims `count` rows or choices, read from a pipe or from a
// regular file, and whether its value decodes.
struct StdioCount {
    const char *what;
    bool pipe;
    uint32_t count;
    bool ok;
};

// Decodes one value of `type` from `bytes` through a stdio stream on a pipe
// or on a temporary file: the codec's return in *rc, the trace of the
// compound reads (0x8) in *traced.
void decode_stdio(int type, const Bytes &bytes, bool from_pipe, PropValue *out, int *rc,
                  std::string *traced) {
    FILE *fp = nullptr;
    if (from_pipe) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        fp = fdopen(fds[0], "r");
    } else {
        fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
        std::rewind(fp);
    }
    ASSERT_NE(fp, nullptr);
    XDR x = {};
    xdrstdio_create(&x, fp, XDR_DECODE);
    {
        zbtest::TraceCapture trace(0x8);
        *rc = codec(type)(&x, out, nullptr);
        *traced = trace.text();
    }
    xdr_destroy(&x);
    std::fclose(fp);
}

// Each case's stream (stream(count)) decoded as one value of type: where
// the case decodes, a value that check_one checks, its field `a' read;
// elsewhere a null value and no compound field read.
template <size_t N, class Stream, class CheckOne>
void expect_paid_for(int type, const StdioCount (&cases)[N], Stream stream, CheckOne check_one) {
    for (const StdioCount &c : cases) {
        SCOPED_TRACE(c.what);
        PropValue out = pv_null;
        int rc = -1;
        std::string traced;
        ASSERT_NO_FATAL_FAILURE(decode_stdio(type, stream(c.count), c.pipe, &out, &rc, &traced));
        EXPECT_EQ(rc, c.ok ? 1 : 0);
        if (c.ok) {
            ASSERT_NO_FATAL_FAILURE(check_one(out));
            EXPECT_NE(traced.find("read compound subfield named `a'"), std::string::npos);
            release(type, &out);
        } else {
            EXPECT_EQ(std::memcmp(&out, &pv_null, sizeof out), 0);
            EXPECT_EQ(traced.find("read compound subfield"), std::string::npos) << traced;
        }
    }
}

}  // namespace


// A compound vector's row count is paid for by bytes that arrive: on a
// stdio stream (a regular file tells its length, a pipe reads ahead) a
// count the stream cannot hold fails the value before any row is read or
// made, as on a memory stream.  (Each row takes at least its end mark.)
TEST(ValueXdr, CompoundVectorRowsArePaidForByTheStream) {
    Def d("XDRTEST_PAIDROWS", P_COMPOUNDVEC, "a:int b:int c:int d:int");
    auto stream = [](uint32_t rows) {
        Bytes b;
        zbxdr::put_string(&b, "XDRTEST_PAIDROWS");
        zbxdr::put_word(&b, rows);
        zbxdr::put_string(&b, "a");
        zbxdr::put_string(&b, "P_INT");
        zbxdr::put_word(&b, 5);
        zbxdr::put_string(&b, "");
        return b;
    };
    const StdioCount cases[] = {{"file, one row", false, 1, true},
                                {"pipe, one row", true, 1, true},
                                {"file, 2^24-1 rows", false, 0xFFFFFF, false},
                                {"pipe, 2^24-1 rows", true, 0xFFFFFF, false},
                                {"pipe, more rows than words", true, 8, false}};
    expect_paid_for(P_COMPOUNDVEC, cases, stream, [](const PropValue &out) {
        ASSERT_NE(out.c.fdata, nullptr);
        EXPECT_EQ(out.c.fdata->nvec, 1);
        EXPECT_EQ(out.c.fields[0].l, 5);
    });
}

// A choice vector's count is paid for by bytes that arrive in the same
// way: a count the stream cannot hold fails before its cells are made or
// any choice is read (a pipe claiming 2^24-1 choices made 256 MiB of
// cells and read the first).  (Each choice takes at least its index word.)
TEST(ValueXdr, ChoiceVectorCountIsPaidForByTheStream) {
    Def cell("E_XDRTEST_PAIDCELL", P_COMPOUND, "a:int");
    Def pick("E_XDRTEST_PAIDPICK", P_CHOICE, "c:E_XDRTEST_PAIDCELL");
    auto stream = [](uint32_t n) {
        Bytes b;
        zbxdr::put_word(&b, n);
        zbxdr::put_word(&b, 0);
        zbxdr::put_string(&b, "E_XDRTEST_PAIDPICK");
        zbxdr::put_string(&b, "E_XDRTEST_PAIDCELL");
        zbxdr::put_string(&b, "a");
        zbxdr::put_string(&b, "P_INT");
        zbxdr::put_word(&b, 5);
        zbxdr::put_string(&b, "");
        return b;
    };
    const StdioCount cases[] = {{"file, one choice", false, 1, true},
                                {"pipe, one choice", true, 1, true},
                                {"file, 2^24-1 choices", false, 0xFFFFFF, false},
                                {"pipe, 2^24-1 choices", true, 0xFFFFFF, false},
                                {"pipe, more choices than words", true, 32, false}};
    expect_paid_for(P_CHOICEVEC, cases, stream, [](const PropValue &out) {
        ASSERT_EQ(out.chv.size, 1u);
        ASSERT_NE(out.chv.elements[0].ch.pv, nullptr);
        EXPECT_EQ(out.chv.elements[0].ch.cdata->choiceidx, 0);
        EXPECT_EQ(out.chv.elements[0].ch.pv->c.fields[0].l, 5);
    });
}

// A definition that lost every field since a value was written skips all
// of the value's fields, as it skips any field it lost: the stream goes on
// after the value.
TEST(ValueXdr, DefinitionThatLostEveryFieldSkipsThem) {
    const struct {
        const char *what;
        int type;
        int rows;
    } cases[] = {{"compound", P_COMPOUND, 1}, {"compound vector", P_COMPOUNDVEC, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Def d(c.type == P_COMPOUND ? "XDRTEST_EMPTIED" : "XDRTEST_EMPTIEDROWS",
              static_cast<PropValueType>(c.type), "n:int s:P_STRING");
        PropValue v = compound(d.d, c.rows);
        Bytes bytes = encode(c.type, v);
        ZBfreePropValue(&v, static_cast<PropValueType>(c.type), nullptr, nullptr);
        zbxdr::put_word(&bytes, 77);  // what follows the value
        ZBfreeCompoundInfo(&d.d->cpdinfo, 1);
        ASSERT_EQ(d.d->cpdinfo.nfields, 0);
        XDR x = {};
        xdrmem_create(&x, reinterpret_cast<char *>(bytes.data()), static_cast<u_int>(bytes.size()),
                      XDR_DECODE);
        PropValue back = pv_null;
        ASSERT_EQ(codec(c.type)(&x, &back, nullptr), 1);
        ASSERT_NE(back.c.fdata, nullptr);
        EXPECT_EQ(back.c.fdata->nfields, 0);
        int next = 0;
        EXPECT_TRUE(xdr_int(&x, &next));
        EXPECT_EQ(next, 77);
        xdr_destroy(&x);
        release(c.type, &back);
        d.redeclare("n:int s:P_STRING");
    }
}

// A field the definition lost is skipped under the definition its value
// names: a compound or choice inside it is read as its own definition
// says, also under a decoding state (whose definition is the outer
// value's, not the skipped one's).
TEST(ValueXdr, SkippedFieldsAreReadUnderTheirOwnDefinition) {
    Def inner("E_XDRTEST_SKIPINNER", P_COMPOUND, "t:P_STRING");
    Def pick("E_XDRTEST_SKIPPICK", P_CHOICE, "w:P_STRING t:int");
    Def outer("E_XDRTEST_SKIPOUTER", P_COMPOUND, "t:int");
    const struct {
        const char *what;
        const char *type;
        void (*value)(Bytes *);
    } lost[] = {
        {"compound", "P_COMPOUND",
         [](Bytes *b) {
             put_string(b, "E_XDRTEST_SKIPINNER");
             put_string(b, "t");
             put_string(b, "P_STRING");
             put_string(b, "xyz");
             put_string(b, "");
         }},
        {"choice", "P_CHOICE",
         [](Bytes *b) {
             put_word(b, 0);
             put_string(b, "E_XDRTEST_SKIPPICK");
             put_string(b, "xyz");
         }},
    };
    for (const auto &l : lost) {
        Bytes b;
        put_string(&b, "E_XDRTEST_SKIPOUTER");
        put_string(&b, "g");  // the lost field
        put_string(&b, l.type);
        l.value(&b);
        put_string(&b, "t");
        put_string(&b, "P_INT");
        put_word(&b, 7);
        put_string(&b, "");
        for (bool with_state : {false, true}) {
            SCOPED_TRACE(std::string(l.what) + (with_state ? ", decoding state" : ", no state"));
            ZBXdrValueState st{outer.d, nullptr, 19};
            PropValue back;
            const bool ok = decode(P_COMPOUND, b, &back, with_state ? &st : nullptr);
            EXPECT_TRUE(ok);
            if (!ok || !back.c.fdata) continue;
            EXPECT_EQ(back.c.fields[0].l, 7);
            EXPECT_EQ(st.ps, outer.d);
            release(P_COMPOUND, &back);
        }
    }
}
