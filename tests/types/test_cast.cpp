// Value casts: the Cast members' direct conversions and the text route of
// ZBcastPropValue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// The library started once for the structure texts.
void start() {
    // Several tests call this in whatever order the runner picks, so the flag is checked first and
    // the library is initialized at most once per process.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
}

// One cast through ZBcastPropValue; the result is released at scope end.
struct Cast {
    int to;
    // Starts as the null cell, so the destructor has a defined value to release even when the cast
    // fails and writes nothing.
    PropValue v = pv_null;
    int ok;
    // The source is taken by value so that a test can pass a temporary. The caller still owns
    // whatever the source points to, because the destructor releases just the result in v.
    Cast(PropValue from, int fromtype, int totype) : to(totype) {
        ok = ZBcastPropValue(&from, fromtype, nullptr, totype, nullptr, nullptr, &v);
    }
    // The cell does not record its own type, so the target type kept in `to` tells the release
    // what v holds.
    ~Cast() { ZBfreePropValue(&v, static_cast<PropValueType>(to), nullptr, nullptr); }
    // Eight characters fill a short string with no terminating zero, as "20240305" does below, so
    // the length is capped at 8 and not left to strlen.
    std::string shortstring() const { return std::string(v.ss.s, strnlen(v.ss.s, 8)); }
};

PropValue num(int l) {
    PropValue v = pv_null;
    v.l = l;
    return v;
}
PropValue dbl(double d) {
    PropValue v = pv_null;
    v.d = d;
    return v;
}

TEST(Cast, NumbersIntoNumbersTextsAndDates) {
    {
        // The byte keeps the low eight bits: 300 - 256 = 44.
        Cast c(num(300), P_INT, P_BYTEVEC);
        ASSERT_EQ(c.v.cv.size, 1u);
        EXPECT_EQ(c.v.cv.elements[0], 44);
    }
    {
        Cast c(num(300), P_INT, P_SHORTSTRING);
        EXPECT_EQ(c.shortstring(), "300");
    }
    {
        // The number is taken as the seconds of the time, with a zone of 0.
        Cast c(num(300), P_INT, P_DATETIME);
        EXPECT_EQ(c.v.tsp.ti, 300);
        EXPECT_EQ(c.v.tsp.tz, 0);
    }
    // Fractions are cut toward zero (-2.7 gives -2), values outside the target's range stop at its
    // nearest limit, and NaN becomes 0. Each of these still counts as a successful cast.
    const struct {
        double d;
        int to;
        int64_t want;
    } truncations[] = {{-2.7, P_INT, -2},          {-2.7, P_INT64, -2},        {1e20, P_INT, 2147483647},
                       {-1e20, P_INT, INT32_MIN},   {NAN, P_INT, 0},            {1e30, P_INT64, INT64_MAX}};
    for (const auto &t : truncations) {
        Cast c(dbl(t.d), P_DOUBLE, t.to);
        EXPECT_EQ(c.ok, 1);
        // The target decides which member holds the result. The 32-bit one is widened, so both
        // kinds compare with the same 64-bit expectation.
        EXPECT_EQ(t.to == P_INT ? c.v.l : c.v.ll, t.want) << t.d;
    }
    Cast s(dbl(-2.7), P_DOUBLE, P_STRING);
    EXPECT_STREQ(s.v.S.s, "-2.7");
    Cast big(dbl(1e20), P_DOUBLE, P_STRING);
    EXPECT_STREQ(big.v.S.s, "1e+20");
    PropValue w = pv_null;
    // 2^40 + 5 = 1099511627781. The cast to 32 bits keeps the low word, 5, unlike the double casts
    // above, which stop at the limit. The short string keeps the first eight digits.
    w.ll = (int64_t(1) << 40) + 5;
    Cast low(w, P_INT64, P_INT);
    EXPECT_EQ(low.v.l, 5);
    Cast cut(w, P_INT64, P_SHORTSTRING);
    EXPECT_EQ(cut.shortstring(), "10995116");
    PropValue b = pv_null;
    // Just the top bit is set: the text must print it as an unsigned number, and the low 32 bits
    // that go into the int are all zero.
    b.u = uint64_t(1) << 63;
    Cast bs(b, P_BIT, P_STRING);
    EXPECT_STREQ(bs.v.S.s, "9223372036854775808");
    Cast bi(b, P_BIT, P_INT);
    EXPECT_EQ(bi.v.l, 0);
}

TEST(Cast, RecordsIntoVectors) {
    PropValue m = pv_null;
    // Four bytes copy the three letters and their terminating zero.
    std::memcpy(m.m.currency, "EUR", 4);
    // The integer casts give the amount in hundredths: 12.34 becomes 1234.
    m.m.amount = 12.34f;
    Cast ci(m, P_CURRENCY, P_INT);
    EXPECT_EQ(ci.v.l, 1234);
    Cast cl(m, P_CURRENCY, P_INT64);
    EXPECT_EQ(cl.v.ll, 1234);
    m.m.amount = 1.15f;  // stored just below 1.15: the cent is rounded, not cut
    Cast cents(m, P_CURRENCY, P_INT);
    EXPECT_EQ(cents.v.l, 115);
    // A pair becomes a vector of two, the integer first. In the integer vector 2.5 is cut to 2,
    // while the double vector keeps it.
    PropValue ifp = pv_null;
    ifp.ifp.iv = 3;
    ifp.ifp.fv = 2.5f;
    Cast iv(ifp, P_IFPAIR, P_INTVEC);
    ASSERT_EQ(iv.v.iv.size, 2u);
    EXPECT_EQ(iv.v.iv.elements[1], 2);
    Cast dv(ifp, P_IFPAIR, P_DOUBLEVEC);
    ASSERT_EQ(dv.v.dv.size, 2u);
    EXPECT_DOUBLE_EQ(dv.v.dv.elements[1], 2.5);
    PropValue col = pv_null;
    // Red sits in the lowest byte and green in the next, so this is red 255, green 128, blue 0.
    // The byte vector lists them in that order and the text is #FF8000.
    col.color.rgba = 255 | 128 << 8;
    Cast bytes(col, P_COLOR, P_BYTEVEC);
    ASSERT_EQ(bytes.v.cv.size, 3u);
    EXPECT_EQ(bytes.v.cv.elements[0], 255);
    EXPECT_EQ(bytes.v.cv.elements[1], 128);
    EXPECT_EQ(bytes.v.cv.elements[2], 0);
    Cast hex(col, P_COLOR, P_SHORTSTRING);
    EXPECT_EQ(hex.shortstring(), "#FF8000");
    EXPECT_EQ(ZBcolorCast(&col, P_DOUBLE, nullptr, nullptr, nullptr), 0);  // the text route
    PropValue sp = pv_null;
    // One sparse element packs its value above bit 10 and its index in the low ten bits: value 7
    // at index 2. The dense vector therefore has three elements, with zeros at the indexes not
    // named.
    int32_t seven = 7 << 10 | 2;
    sp.siv.size = 1;
    // The cell borrows the address of a local variable, so sp must not be passed to
    // ZBfreePropValue.
    sp.siv.elements = &seven;
    PropValue dense = pv_null;
    ASSERT_EQ(ZBsparseivecCast(&sp, P_INTVEC, nullptr, nullptr, &dense), 1);
    ASSERT_EQ(dense.iv.size, 3u);
    EXPECT_EQ(std::vector<int>(dense.iv.elements, dense.iv.elements + 3), (std::vector<int>{0, 0, 7}));
    // This result came from a direct call and not through Cast, so the test releases it itself.
    ZBfreePropValue(&dense, P_INTVEC, nullptr, nullptr);
    PropValue fp = pv_null;
    fp.fp.fp_x = 1.5f;
    fp.fp.fp_y = -2.5f;
    Cast xy(fp, P_FLOATPAIR, P_XYVEC);
    ASSERT_EQ(xy.v.xy.size, 1u);
    EXPECT_DOUBLE_EQ(xy.v.xy.elements[0].y, -2.5);
    // The cut is toward zero for negative values too: -2.5 gives -2, not -3.
    Cast fi(fp, P_FLOATPAIR, P_INTVEC);
    ASSERT_EQ(fi.v.iv.size, 2u);
    EXPECT_EQ(fi.v.iv.elements[1], -2);
}

TEST(Cast, DatesUnicodeAndObjects) {
    struct tm day {};
    // Years count from 1900 and months from 0, so this is 5 March 2024 at noon. The -1 in tm_isdst
    // lets mktime work out whether daylight saving time applies.
    day.tm_year = 124;
    day.tm_mon = 2;
    day.tm_mday = 5;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    PropValue d = pv_null;
    d.tsp.ti = mktime(&day);
    Cast ss(d, P_DATETIME, P_SHORTSTRING);
    EXPECT_EQ(ss.shortstring(), "20240305");
    PropValue uc = pv_null;
    // The cell has no text at all here; that reads as 0 and is a success, not an error.
    Cast empty(uc, P_UNICODE, P_INT);
    EXPECT_EQ(empty.ok, 1);
    EXPECT_EQ(empty.v.l, 0);
    ASSERT_EQ(ZBsetUnicodeString(&uc.uc, L"42", 0, nullptr), 1);
    Cast fromtext(uc, P_UNICODE, P_INT);
    EXPECT_EQ(fromtext.v.l, 42);
    ZBfreePropValue(&uc, P_UNICODE, nullptr, nullptr);
    // A structure's P_INT is a property no one computes: the cast fails.
    start();
    PropValue e = pv_null;
    e.ep = ZBdecodeSmilesString(nullptr, "CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e.ep, nullptr);
    PropValue out = pv_null;
    // The failure comes back as 0. There is no result to release, but the structure still belongs
    // to the test.
    EXPECT_EQ(ZBcastPropValue(&e, P_STRUCTURE, nullptr, P_INT, nullptr, nullptr, &out), 0);
    ZBdestroyEns(e.ep, nullptr);
}

// Structures and reactions cast to their blob text and blob bytes, which
// decode back to the same object.
TEST(Cast, StructuresAndReactionsIntoBlobs) {
    start();
    PropValue e = pv_null;
    e.ep = ZBdecodeSmilesString(nullptr, "CC(=O)O", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(e.ep, nullptr);
    {
        // The inner block ends the life of both results before the structure they were made from
        // is destroyed at the end of the test.
        Cast text(e, P_STRUCTURE, P_STRING);
        ASSERT_EQ(text.ok, 1);
        ASSERT_NE(text.v.S.s, nullptr);
        zkit_ens *back = ZBdecodeEnsBlob(nullptr, text.v.S.s, -1, 1, 0, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->a.n, e.ep->a.n);
        ZBdestroyEns(back, nullptr);
        Cast bytes(e, P_STRUCTURE, P_BLOB);
        ASSERT_EQ(bytes.ok, 1);
        // The size is asserted before the bytes are decoded, so an empty blob ends the test here
        // and never reaches the decoder.
        ASSERT_GT(bytes.v.b.size, 0u);
        back = ZBdecodeEnsBinBlob(nullptr, bytes.v.b.data, bytes.v.b.size, 0, 0, 1, 0, 0, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->b.n, e.ep->b.n);
        ZBdestroyEns(back, nullptr);
    }
    PropValue x = pv_null;
    x.xp = ZBdecodeReactionSmiles(nullptr, "CC=O>>CCO", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(x.xp, nullptr);
    {
        Cast text(x, P_REACTIONDATA, P_STRING);
        ASSERT_EQ(text.ok, 1);
        zkit_reaction *back = ZBdecodeReactionBlob(nullptr, text.v.S.s, -1, 1, 0, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->nens, x.xp->nens);
        ZBdestroyReactionEx(back, 0, nullptr);
    }
    ZBdestroyReactionEx(x.xp, 0, nullptr);
    ZBdestroyEns(e.ep, nullptr);
}

// With a null result pointer a cast member converts nothing and just answers whether it handles
// the target type directly. A 0 leaves that target to the text route, so v can stay the null cell
// for all the types.
TEST(Cast, MembersAskedWithoutTargetNameTheirTargets) {
    PropValue v = pv_null;
    const struct {
        ZBPvCastFunc f;
        PropValueType target;
        int want;
    } cases[] = {{ZBintCast, P_BYTEVEC, 1},        {ZBintCast, P_UINT64, 0},
                 {ZBdoubleCast, P_BYTEVEC, 0},      {ZBdoubleCast, P_SHORTVEC, 1},
                 {ZBcolorCast, P_DOUBLE, 0},        {ZBcolorCast, P_SHORTSTRING, 1},
                 {ZBcurrencyCast, P_BLOB, 1},       {ZBifpCast, P_COLOR, 1},
                 {ZBunicodeCast, P_NETWORKDATA, 1}, {ZBsparseivecCast, P_DOUBLEVEC, 0},
                 {ZBfloatpairCast, P_XYVEC, 1},     {ZBdateCast, P_FLOATVEC, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.f(&v, c.target, nullptr, nullptr, nullptr), c.want) << c.target;
}

TEST(Cast, TextRouteReadsTheWholeText) {
    // A string longer than the value buffer still reads back whole.
    std::string text(300000, 'x');
    PropValue s = pv_null;
    ASSERT_EQ(ZBsetString(&s.S, text.c_str(), 0, nullptr), 1);
    Cast c(s, P_STRING, P_STRINGVEC);
    ASSERT_EQ(c.ok, 1);
    ASSERT_EQ(c.v.zv.size, 1u);
    // A text cut at the size of some buffer would still give one element, so the length is what
    // proves that it is whole.
    EXPECT_EQ(std::strlen(c.v.zv.elements[0]), text.size());
    ZBfreePropValue(&s, P_STRING, nullptr, nullptr);
    PropValue big = pv_null;
    big.iv.size = 60000;
    // The digits alone come to 60000 * 6 = 360000 characters, before any separators. The vector
    // owns the elements, so big is not released through the library.
    std::vector<int32_t> el(60000, 123456);
    big.iv.elements = el.data();
    PropValue out = pv_null;
    const int ok = ZBcastPropValue(&big, P_INTVEC, nullptr, P_DOUBLEVEC, nullptr, nullptr, &out);
    // The text route needs a text writer for the source type. Without one in the table the outcome
    // is left unchecked.
    if (pvtab[P_INTVEC].stringoutput) {
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(out.dv.size, 60000u);
        ZBfreePropValue(&out, P_DOUBLEVEC, nullptr, nullptr);
    }
}

}  // namespace
