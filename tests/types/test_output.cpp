// Text output of scalar values: the StringOutput members write every
// number, name, colour, date and choice into a bounded buffer, and say so
// when a text does not fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_outcase.h"
#include "zorbek.h"

namespace {

// What one call left behind. The reported length is kept apart from the text so that a test can
// compare the two.
struct Written {
    int ok;
    std::string text;
    size_t len;
};

// The defaults ask for the whole value (index -1) with no name list, no definition and precision
// 0. The member is told size, though the buffer is one byte longer.
Written write(ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx = -1,
              const char *penum = nullptr, PropDefinitionP ps = nullptr, int precision = 0,
              size_t size = 256) {
    // The byte at buf[size] is a guard: it starts as '#' and must still be '#' after the call.
    // With size 0 the buffer consists of the guard alone.
    std::vector<char> buf(size + 1, '#');
    // No text expected in this file is 99 characters long, so a member that leaves the length
    // unset is noticed.
    size_t len = 99;
    const int ok = f(buf.data(), size, v, flags, 0, penum, precision, ps, idx, &len);
    EXPECT_EQ(buf[size], '#') << "written past the buffer";
    // With size 0 there is no room for a NUL, and reading the buffer as a C string would run past
    // its end.
    return {ok, size ? std::string(buf.data()) : std::string(), len};
}

// Each row of a table written by its member (zbout::expect_written).
template <class Case, size_t N> void expect_written(const Case (&cases)[N]) {
    // Such rows have no columns for definition, precision and size, so these stay at the defaults
    // of write.
    zbout::expect_written(cases, [](ZBPvStringOutputFunc f, PropValueP v, uint32_t flags, int64_t idx,
                                    const char *penum) { return write(f, v, flags, idx, penum); });
}

PropValue I(int32_t l) {
    PropValue p = pv_null;
    p.l = l;
    return p;
}
PropValue U(uint64_t u) {
    PropValue p = pv_null;
    p.u = u;
    return p;
}
PropValue D(double d) {
    PropValue p = pv_null;
    p.d = d;
    return p;
}

int last_error() {
    char text[512];
    return ZBgetLastError(1, text, sizeof text);
}

// As an index this asks for the number of elements instead of an element: the rows below expect 1
// for a bool, 8 for a uint64 and 64 for a bit set.
constexpr int64_t kSize = 32766;

TEST(ScalarOutput, TableOfValuesAndFlags) {
    // The empty braces leave punit null in unitless. In the double rows at index 7 this decides
    // the result: 1000 comes out as 1 with metres and fails with unitless.
    zkit_propdef metres{};
    metres.punit = const_cast<char *>("m");
    zkit_propdef unitless{};
    // tiny lies between two precisions: with the six decimals of the float member -0.0000001
    // rounds to 0, with the twelve of the double member it keeps its digit.
    PropValue b7 = I(7), i3 = I(3), i9 = I(9), u1 = U(1), bits5 = U(5), bits16 = U(16),
              bits0 = U(0), top = U(1ull << 63), f25 = D(2.5), tiny = D(-0.0000001),
              two = D(2.0), q = D(2.25), km = D(1000), i64 = pv_null;
    i64.ll = -5000000000LL;
    PropValue idx = pv_null;
    // The plain text swaps the members within each pair, "2 1 4 3", and index 1 counts in that
    // order and finds 1. The array form keeps the declared order, "(1 2 3 4)".
    idx.ix = Idx{1, 2, 3, 4};
    PropValue quad = pv_null;
    quad.iq = IQuad{1, 2, 3, 4};
    PropValue ip = pv_null;
    ip.ip = IntPair{1, 2};
    PropValue fp = pv_null;
    // The row for y in km passes 1 + (8 << 15), which is 262145: the low fifteen bits choose field
    // 1, the part above them the unit, and 2000 m becomes 2.
    fp.fp = FloatPair{1.5f, 2000.0f};
    PropValue ifp = pv_null;
    // A float part of -1 is left out of the compact text, "3", and of the size, 1; the plain text
    // still writes it.
    ifp.ifp = IntFloatPair{3, -1.0f};
    PropValue cur = pv_null;
    std::memcpy(cur.m.currency, "EUR", 4);
    cur.m.amount = 12.5f;
    // Sixteen groups of four bits make up the 64 bits. PVOUT_COMPACT drops leading zero groups but
    // keeps at least one: 16 gives "%0001|0000" and 0 gives "%0000".
    const std::string sixteen_groups = "%0000|0000|0000|0000|0000|0000|0000|0000|0000|0000|"
                                       "0000|0000|0000|0000|0000|0101";
    struct Case {
        const char *what;
        ZBPvStringOutputFunc f;
        PropValueP v;
        uint32_t flags;
        // -1 stands for the whole value. For a bit set the index is the bit number, so with 1 <<
        // 63 index 63 gives 1 and index 64 fails.
        int64_t idx;
        // Names are looked up by position: 3 in "a:b:c:d" gives d, and 9, which has no name, is
        // written as digits. For bit sets the second entry belongs to bit 0, so 5 (bits 0 and 2)
        // in "none:a:b:c" gives "a|c". A pair takes two lists parted by blanks, one for each
        // field.
        const char *penum;
        PropDefinitionP ps;
        int ok;
        std::string want;
    } cases[] = {
        {"bool 7", ZBboolStringOutput, &b7, 0, -1, nullptr, nullptr, 1, "1"},
        {"bool T", ZBboolStringOutput, &b7, PVOUT_TRUEFALSE, -1, nullptr, nullptr, 1, "T"},
        {"bool absent SQL", ZBboolStringOutput, nullptr, PVOUT_SQL, -1, nullptr, nullptr, 1, "NULL"},
        {"bool absent", ZBboolStringOutput, nullptr, 0, -1, nullptr, nullptr, 1, ""},
        {"bool size", ZBboolStringOutput, &b7, 0, kSize, nullptr, nullptr, 1, "1"},
        {"int name", ZBintStringOutput, &i3, PVOUT_SYMBOLIC, -1, "a:b:c:d", nullptr, 1, "d"},
        {"int quoted name", ZBintStringOutput, &i3, PVOUT_SYMBOLIC | PVOUT_QUOTE, -1, "a:b:c:d",
         nullptr, 1, "'d'"},
        {"int unnamed", ZBintStringOutput, &i9, PVOUT_SYMBOLIC, -1, "a:b:c:d", nullptr, 1, "9"},
        {"int SQL", ZBintStringOutput, &i9, PVOUT_SQLTEXT, -1, "a:b:c:d", nullptr, 1, "9"},
        {"int64", ZBint64StringOutput, &i64, 0, -1, nullptr, nullptr, 1, "-5000000000"},
        {"uint64 hex", ZBuint64StringOutput, &u1, 0, -1, nullptr, nullptr, 1, "0000000000000001"},
        {"uint64 decimal", ZBuint64StringOutput, &u1, PVOUT_DECIMAL, -1, nullptr, nullptr, 1, "1"},
        {"uint64 array", ZBuint64StringOutput, &u1, PVOUT_SQLARRAY, -1, nullptr, nullptr, 1,
         "0x0000000000000001"},
        {"uint64 SQL", ZBuint64StringOutput, &u1, PVOUT_SQL, -1, nullptr, nullptr, 1,
         "'0000000000000001'"},
        {"uint64 type", ZBuint64StringOutput, &u1, PVOUT_XSITYPE, -1, nullptr, nullptr, 1,
         "xsi:type=\"xsd:unsignedLong\""},
        {"uint64 size", ZBuint64StringOutput, &u1, 0, kSize, nullptr, nullptr, 1, "8"},
        {"bits binary", ZBbitStringOutput, &bits5, PVOUT_BINARY, -1, nullptr, nullptr, 1,
         sixteen_groups},
        {"bits compact", ZBbitStringOutput, &bits5, PVOUT_BINARY | PVOUT_COMPACT, -1, nullptr,
         nullptr, 1, "%0101"},
        {"bits 16 compact", ZBbitStringOutput, &bits16, PVOUT_BINARY | PVOUT_COMPACT, -1, nullptr,
         nullptr, 1, "%0001|0000"},
        {"bits 0 compact", ZBbitStringOutput, &bits0, PVOUT_BINARY | PVOUT_COMPACT, -1, nullptr,
         nullptr, 1, "%0000"},
        {"bits by name", ZBbitStringOutput, &bits5, PVOUT_SYMBOLIC, -1, "none:a:b:c", nullptr, 1,
         "a|c"},
        {"bit 63", ZBbitStringOutput, &top, 0, 63, nullptr, nullptr, 1, "1"},
        {"bit 64", ZBbitStringOutput, &top, 0, 64, nullptr, nullptr, 0, ""},
        {"bits size", ZBbitStringOutput, &top, 0, kSize, nullptr, nullptr, 1, "64"},
        {"float", ZBfloatStringOutput, &f25, 0, -1, nullptr, nullptr, 1, "2.500000"},
        {"float compact", ZBfloatStringOutput, &f25, PVOUT_COMPACT, -1, nullptr, nullptr, 1, "2.5"},
        {"float g", ZBfloatStringOutput, &f25, PVOUT_GFORMAT, -1, nullptr, nullptr, 1, "2.5"},
        {"float tiny", ZBfloatStringOutput, &tiny, PVOUT_COMPACT, -1, nullptr, nullptr, 1, "0"},
        {"float SQL 2", ZBfloatStringOutput, &two, PVOUT_SQL, -1, nullptr, nullptr, 1, "2"},
        {"float SQL 2.25", ZBfloatStringOutput, &q, PVOUT_SQL, -1, nullptr, nullptr, 1, "2.25"},
        {"double", ZBdoubleStringOutput, &f25, 0, -1, nullptr, nullptr, 1, "2.500000000000"},
        {"double tiny", ZBdoubleStringOutput, &tiny, PVOUT_COMPACT, -1, nullptr, nullptr, 1,
         "-0.0000001"},
        {"double in km", ZBdoubleStringOutput, &km, PVOUT_COMPACT, 7, nullptr, &metres, 1, "1"},
        {"double without unit", ZBdoubleStringOutput, &km, PVOUT_COMPACT, 7, nullptr, &unitless,
         0, ""},
        {"idx", ZBidxStringOutput, &idx, 0, -1, nullptr, nullptr, 1, "2 1 4 3"},
        {"idx array", ZBidxStringOutput, &idx, PVOUT_SQLARRAY, -1, nullptr, nullptr, 1,
         "(1 2 3 4)"},
        {"idx SQL", ZBidxStringOutput, &idx, PVOUT_SQL, -1, nullptr, nullptr, 0, ""},
        {"idx field 1", ZBidxStringOutput, &idx, 0, 1, nullptr, nullptr, 1, "1"},
        {"quad braces", ZBiquadStringOutput, &quad, PVOUT_BRACES, -1, nullptr, nullptr, 1,
         "{1 2 3 4}"},
        {"quad field 4", ZBiquadStringOutput, &quad, 0, 4, nullptr, nullptr, 0, ""},
        {"pair names", ZBintpairStringOutput, &ip, PVOUT_SYMBOLIC | PVOUT_BRACES, -1,
         "a:b:c  x:y:z", nullptr, 1, "{b z}"},
        {"pair array", ZBintpairStringOutput, &ip, PVOUT_SQLARRAY, -1, nullptr, nullptr, 1,
         "'(1 2)'::ipoint"},
        {"pair field 2", ZBintpairStringOutput, &ip, 0, 2, nullptr, nullptr, 0, ""},
        {"float pair", ZBfloatpairStringOutput, &fp, PVOUT_COMPACT, -1, nullptr, nullptr, 1,
         "1.5 2000"},
        {"float pair y in km", ZBfloatpairStringOutput, &fp, PVOUT_COMPACT, 1 + (8 << 15), nullptr,
         &metres, 1, "2"},
        {"float pair array", ZBfloatpairStringOutput, &fp, PVOUT_SQLARRAY, -1, nullptr, nullptr, 1,
         "'(1.5,2000)'::point"},
        {"ifp", ZBifpStringOutput, &ifp, 0, -1, nullptr, nullptr, 1, "3 -1.000000000000"},
        {"ifp compact", ZBifpStringOutput, &ifp, PVOUT_COMPACT, -1, nullptr, nullptr, 1, "3"},
        {"ifp size", ZBifpStringOutput, &ifp, 0, kSize, nullptr, nullptr, 1, "1"},
        {"currency", ZBcurrencyStringOutput, &cur, 0, -1, nullptr, nullptr, 1, "EUR 12.50"},
        {"currency quoted", ZBcurrencyStringOutput, &cur, PVOUT_QUOTE | PVOUT_BRACES, -1, nullptr,
         nullptr, 1, "{\"EUR 12.50\"}"},
        {"currency code", ZBcurrencyStringOutput, &cur, 0, 1, nullptr, nullptr, 1, "EUR"},
        {"currency amount", ZBcurrencyStringOutput, &cur, 0, 0, nullptr, nullptr, 1, "12.50"},
        {"currency in euro", ZBcurrencyStringOutput, &cur, 0, 6, nullptr, nullptr, 1, "EUR 12.50"},
        {"currency absent size", ZBcurrencyStringOutput, nullptr, 0, kSize, nullptr, nullptr, 1, ""},
    };
    for (const Case &c : cases) {
        const Written w = write(c.f, c.v, c.flags, c.idx, c.penum, c.ps);
        EXPECT_EQ(w.ok, c.ok) << c.what;
        EXPECT_EQ(w.text, c.want) << c.what;
        // The length excludes the NUL, and a refused call has to set it to 0 instead of leaving
        // the 99 from write.
        EXPECT_EQ(w.len, c.ok ? c.want.size() : 0) << c.what;
    }
}

TEST(ScalarOutput, QualifiedValues) {
    // Each qualifier holds an operator, a lower and an upper deviation. le turns 5 into "<=5 -1
    // +2"; the equal deviations of eq2 are joined in the compact form to "5 +/-2".
    IntQualifier le{QUALIFIER_LE, 1, 2}, eq2{QUALIFIER_EQ, 2, 2}, miss{QUALIFIER_MISSING, 0, 0};
    FloatQualifier fle{QUALIFIER_LE, 0.5f, 0.5f}, fapprox{QUALIFIER_APPROX, 1.0f, 2.0f};
    PropValue exact = pv_null, lev = pv_null, eqv = pv_null, missing = pv_null, fl = pv_null,
              fa = pv_null;
    // A null qualifier means an exact value: "= 5 -0 +0" in full, just "5" in compact form.
    exact.qi = QualifiedInt{5, nullptr};
    lev.qi = QualifiedInt{5, &le};
    eqv.qi = QualifiedInt{5, &eq2};
    // With QUALIFIER_MISSING the stored 5 does not appear; the compact text is "N/A".
    missing.qi = QualifiedInt{5, &miss};
    fl.qf = QualifiedFloat{2.5f, &fle};
    fa.qf = QualifiedFloat{2.5f, &fapprox};
    // The size depends on the qualifier: 1 without one, 2 for eq2 with its equal deviations, 4 for
    // le. Indices 5 and 6 give the ends of the range, 5 - 1 = 4 and 5 + 2 = 7; index 7 fails.
    const zbout::OutCase cases[] = {
        {ZBiqualStringOutput, &exact, 0, -1, 1, "= 5 -0 +0"},
        {ZBiqualStringOutput, &exact, PVOUT_COMPACT, -1, 1, "5"},
        {ZBiqualStringOutput, &exact, 0, kSize, 1, "1"},
        {ZBiqualStringOutput, &lev, PVOUT_COMPACT, -1, 1, "<=5 -1 +2"},
        {ZBiqualStringOutput, &lev, 0, 5, 1, "4"},
        {ZBiqualStringOutput, &lev, 0, 6, 1, "7"},
        {ZBiqualStringOutput, &lev, 0, 1, 1, "<="},
        {ZBiqualStringOutput, &lev, 0, 7, 0, ""},
        {ZBiqualStringOutput, &lev, 0, kSize, 1, "4"},
        {ZBiqualStringOutput, &eqv, PVOUT_COMPACT, -1, 1, "5 +/-2"},
        {ZBiqualStringOutput, &eqv, 0, kSize, 1, "2"},
        {ZBiqualStringOutput, &missing, PVOUT_COMPACT, -1, 1, "N/A"},
        {ZBiqualStringOutput, nullptr, 0, kSize, 1, ""},
        {ZBfqualStringOutput, &fl, PVOUT_COMPACT, -1, 1, "<=2.5 +/-0.5"},
        {ZBfqualStringOutput, &fa, PVOUT_COMPACT, -1, 1, "~2.5 -1 +2"},
        {ZBfqualStringOutput, &fa, PVOUT_COMPACT, 4, 1, "1.5"},
        {ZBfqualStringOutput, &fa, PVOUT_COMPACT, 0, 1, "2.5"},
        {ZBfqualStringOutput, &fl, PVOUT_COMPACT, -1 - 0, 1, "<=2.5 +/-0.5"},
        {ZBfqualStringOutput, &fa, 0, -1, 1, "~2.500000000000 -1.000000000000 +2.000000000000"},
    };
    expect_written(cases);
}

TEST(ScalarOutput, ColoursAndTheirSqlLiteral) {
    PropValue red = pv_null, named = pv_null, ghost = pv_null, clear = pv_null, quote = pv_null;
    // The lowest byte is red, so 0x0000ff is written as "#FF0000" or, in numbers, as "255 0 0".
    red.color = ZBColor{0x0000ff, nullptr};
    named.color = ZBColor{0x0000ff, const_cast<char *>("red")};
    // The top byte 0x7f (127) changes index 8 to "ghostred" with the name and "transparent"
    // without one; index 10 puts the 127 before the three colour numbers.
    ghost.color = ZBColor{0x7f0000ff, const_cast<char *>("red")};
    clear.color = ZBColor{0x7f0000ff, nullptr};
    quote.color = ZBColor{0, const_cast<char *>("it's \"x\"")};
    struct Case {
        PropValueP v;
        uint32_t flags;
        int64_t idx;
        int ok;
        const char *want;
    } cases[] = {
        {&red, 0, -1, 1, "#FF0000"},
        {&red, PVOUT_NUMERIC, -1, 1, "255 0 0"},
        {&red, 0, 3, 1, "255 0 0"},
        {&red, PVOUT_BRACES | PVOUT_QUOTE, 3, 1, "\"{255 0 0}\""},
        {&named, PVOUT_QUOTE, -1, 1, "\"red\""},
        {&named, 0, 6, 1, "76.5"},
        {&named, 0, 9, 1, "#FF0000"},
        {&ghost, 0, 8, 1, "ghostred"},
        {&clear, 0, 8, 1, "transparent"},
        {&ghost, 0, 10, 1, "127 255 0 0"},
        {&ghost, 0, 11, 0, ""},
        {&ghost, 0, kSize, 1, "5"},
        {&red, PVOUT_SQL, -1, 1, "'#FF0000'"},
        {&quote, PVOUT_SQL, -1, 1, "'it''s \\\"x\\\"'"},
        {nullptr, PVOUT_SQLTEXT, -1, 1, "NULL"},
    };
    for (const Case &c : cases) {
        const Written w = write(ZBcolorStringOutput, c.v, c.flags, c.idx);
        EXPECT_EQ(w.ok, c.ok) << c.want;
        EXPECT_EQ(w.text, c.want);
    }
}

TEST(ScalarOutput, DatesAndTimes) {
    // tzset makes the C library read the new TZ, so the expected hours do not hang on the time
    // zone of the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // The time 0 counts as no date in the symbolic form: "NULL", or an empty text with
    // PVOUT_EMPTYNULL. Without PVOUT_SYMBOLIC it is the number 0.
    PropValue zero = pv_null, day = pv_null;
    day.tsp = TimeSpec{1709640000, 0};  // 2024-03-05 12:00:00
    // There is no ok column, as each row here must succeed. Index 7 gives the day of the year
    // counted from 0: for 5 March 2024 that is 31 + 29 + 4 = 64.
    struct Case {
        ZBPvStringOutputFunc f;
        PropValueP v;
        uint32_t flags;
        int64_t idx;
        const char *want;
    } cases[] = {
        {ZBdatetimeStringOutput, &zero, PVOUT_SYMBOLIC, -1, "NULL"},
        {ZBdatetimeStringOutput, &zero, PVOUT_SYMBOLIC | PVOUT_EMPTYNULL, -1, ""},
        {ZBdatetimeStringOutput, &zero, 0, -1, "0"},
        {ZBdatetimeStringOutput, &zero, 0, 1, "0"},
        {ZBdatetimeStringOutput, &day, PVOUT_SYMBOLIC | PVOUT_QUOTE, -1, "\"2024-03-05 12:00:00\""},
        {ZBdateStringOutput, &day, PVOUT_SYMBOLIC, -1, "2024-03-05"},
        {ZBtimeStringOutput, &day, PVOUT_SYMBOLIC | PVOUT_BRACES, -1, "{12:00:00}"},
        {ZBdatetimeStringOutput, &day, PVOUT_SQL, -1, "'2024-03-05 12:00:00'"},
        {ZBdatetimeStringOutput, &day, PVOUT_SQLARRAY, -1, "'Mar  5 12:00:00 2024'"},
        {ZBdatetimeStringOutput, &day, 0, 0, "2024"},
        {ZBdatetimeStringOutput, &day, 0, 1, "2"},
        {ZBdatetimeStringOutput, &day, 0, 7, "64"},
        {ZBdatetimeStringOutput, &day, 0, 11, "1709640000"},
        {ZBdatetimeStringOutput, &day, 0, kSize, "2"},
    };
    for (const Case &c : cases) {
        const Written w = write(c.f, c.v, c.flags, c.idx);
        EXPECT_EQ(w.ok, 1) << c.want;
        EXPECT_EQ(w.text, c.want);
    }
    EXPECT_EQ(write(ZBdatetimeStringOutput, &day, 0, 12).ok, 0);
}

// A choice property of four alternatives; the second holds doubles.
struct ChoiceDef {
    // The members point at each other: def at alts, data at def, value at inner and data. A copy
    // would still point into the old object, so build it in place and keep it alive while value is
    // in use.
    zkit_propdef def{};
    CompoundFieldInfo alts[4] = {};
    ChoiceData data{};
    PropValue inner = pv_null, value = pv_null;
    // chosen indexes types and must be 0 to 3. x goes into the double member whatever is chosen,
    // so inner fits its type just for 1, "mass".
    ChoiceDef(int chosen, double x) {
        static const char *const names[4] = {"charge", "mass", "name", "flag"};
        static const PropValueType types[4] = {P_INT, P_DOUBLE, P_STRING, P_BOOL};
        for (int k = 0; k < 4; k++)
            alts[k] = CompoundFieldInfo{const_cast<char *>(names[k]), nullptr, types[k], k, nullptr};
        def.author.itemname = const_cast<char *>("P_CHOICE_TEST");
        def.cpdinfo = CompoundInfo{4, alts};
        data = ChoiceData{types[chosen], &def, chosen};
        inner.d = x;
        value.ch = Choice{&inner, &data};
    }
};

TEST(ScalarOutput, Choices) {
    ChoiceDef mass(1, 12.5);
    PropValue empty = pv_null;
    struct Case {
        PropValueP v;
        uint32_t flags;
        // Small indices name an alternative: 1 is the chosen one and gives 12.5, 3 exists but is
        // not chosen (error 484), 9 is beyond the four (error 483). From 256 on they ask about the
        // choice itself: 256 gives the type, 257 the value, 259 the number and 260 the name. 300
        // fails but leaves the error at 0.
        int64_t idx;
        int ok;
        const char *want;
        int error;
    } cases[] = {
        {&mass.value, PVOUT_COMPACT, -1, 1, "mass 12.5", 0},
        {&mass.value, PVOUT_COMPACT | PVOUT_BRACES, -1, 1, "{mass 12.5}", 0},
        {&mass.value, PVOUT_COMPACT | PVOUT_SQL, -1, 1, "'mass 12.5'", 0},
        {&empty, 0, -1, 1, "{} {}", 0},
        {&empty, PVOUT_BRACES, -1, 1, "{{} {}}", 0},
        {&mass.value, 0, 3, 0, "", 484},
        {&mass.value, 0, 9, 0, "", 483},
        {&mass.value, PVOUT_COMPACT, 1, 1, "12.5", 0},
        {&mass.value, PVOUT_COMPACT, 257, 1, "12.5", 0},
        {&mass.value, 0, 256, 1, "double", 0},
        {&mass.value, 0, 259, 1, "1", 0},
        {&mass.value, 0, 260, 1, "mass", 0},
        {&mass.value, 0, 300, 0, "", 0},
        {&mass.value, 0, kSize, 1, "1", 0},
    };
    for (const Case &c : cases) {
        // Without the reset the 483 of one row could still be seen in the next, which expects 0.
        ZBresetError(-1);
        const Written w = write(ZBchoiceStringOutput, c.v, c.flags, c.idx);
        EXPECT_EQ(w.ok, c.ok) << c.want;
        EXPECT_EQ(w.text, c.want);
        EXPECT_EQ(last_error(), c.error) << c.want;
    }
}

// A text that does not fit is cut at the buffer and the member says so:
// no caller takes a cut number or name for the whole.
TEST(ScalarOutput, CutTextFailsAndStaysInsideTheBuffer) {
    // With twelve decimals 1e300 needs 301 + 1 + 12 = 314 characters and a NUL: too long for 256
    // bytes, but not for 512.
    PropValue big = D(1e300), pi = D(3.14159), name = pv_null, i = I(123456);
    name.color = ZBColor{0, const_cast<char *>("cornflowerblue")};
    ChoiceDef mass(1, 12.5);
    struct Case {
        ZBPvStringOutputFunc f;
        PropValueP v;
        uint32_t flags;
        // The size counts the NUL, so 5 bytes hold "3.14" and 8 bytes hold seven of the nine
        // characters of "mass 12.5".
        size_t size;
        const char *held;
    } cases[] = {
        {ZBdoubleStringOutput, &pi, 0, 5, "3.14"},
        {ZBdoubleStringOutput, &big, 0, 256, nullptr},
        {ZBintStringOutput, &i, 0, 4, "123"},
        {ZBcolorStringOutput, &name, 0, 6, "cornf"},
        {ZBchoiceStringOutput, &mass.value, PVOUT_COMPACT, 8, "mass 12"},
        {ZBintStringOutput, &i, 0, 0, ""},
    };
    for (const Case &c : cases) {
        const Written w = write(c.f, c.v, c.flags, -1, nullptr, nullptr, 0, c.size);
        EXPECT_EQ(w.ok, 0) << c.size;
        if (c.held) {
            EXPECT_EQ(w.text, c.held);
        }
        // After a cut the length is that of the text in the buffer, not the length that would be
        // needed.
        EXPECT_EQ(w.len, w.text.size());
        EXPECT_LT(w.text.size(), c.size == 0 ? 1 : c.size);
    }
    // The same values fit a buffer of their size.
    EXPECT_EQ(write(ZBdoubleStringOutput, &big, 0, -1, nullptr, nullptr, 0, 512).ok, 1);
    EXPECT_EQ(write(ZBintStringOutput, &i, 0, -1, nullptr, nullptr, 0, 7).text, "123456");
}

TEST(ScalarOutput, SimpleDoubleFormatterAndRegistryRows) {
    // The function takes no size, so the caller has to supply ZB_DOUBLE_TEXT_SIZE bytes.
    char place[ZB_DOUBLE_TEXT_SIZE];
    struct Case {
        uint32_t flags;
        int precision;
        double d;
        const char *want;
    } cases[] = {
        {0, 0, 2.5, "2.500000000000"},
        {PVOUT_COMPACT, 0, 2.5, "2.5"},
        {PVOUT_GFORMAT, 0, 1e20, "1e+20"},
        {PVOUT_PRECISION, 2, 3.14159, "3.14"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ZBsimpleDoubleStringOutput(place, c.flags, 0, c.d, c.precision), 1);
        EXPECT_STREQ(place, c.want);
    }
    // The compact forms read as the library's strfloat does.
    for (double d : {0.0, -0.0, 1.0, -12.5, 1e-7, -1e-7, 123456.789, 1e40, -3e70, 0.1 + 0.2}) {
        // One buffer serves both comparisons, since the first is finished before strfloat writes
        // again. The 6 and 12 are the decimals of the float and the double member.
        char want[ZB_STRFLOAT_SIZE];
        PropValue v = D(d);
        EXPECT_EQ(write(ZBfloatStringOutput, &v, PVOUT_COMPACT).text, strfloat(want, d, 6, 0)) << d;
        EXPECT_EQ(write(ZBdoubleStringOutput, &v, PVOUT_COMPACT).text, strfloat(want, d, 12, 0)) << d;
    }
    // The longest finite case: a sign, 309 digits, the point and twelve decimals make 323
    // characters, which must fit with the NUL.
    ASSERT_EQ(ZBsimpleDoubleStringOutput(place, 0, 0, -1.7976931348623157e308, 0), 1);
    EXPECT_LT(std::strlen(place), sizeof place);
    EXPECT_EQ(pvtab[P_SHORT].stringoutput, ZBintStringOutput);
    EXPECT_EQ(pvtab[P_UNKNOWN].stringoutput, ZBdoubleStringOutput);
    EXPECT_EQ(pvtab[P_TIME].stringoutput, ZBtimeStringOutput);
}

TEST(ScalarOutput, MembersRunInManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector is never resized, so no lock is needed.
    std::vector<int> bad(8, 0);
    for (int k = 0; k < 8; k++)
        threads.emplace_back([k, &bad] {
            // Each thread has its own definition, value and buffer, so what is shared lies inside
            // the library. k + 0.5 is exact in binary, hence the plain ".5" in the expected text.
            ChoiceDef c(1, k + 0.5);
            char want[32];
            std::snprintf(want, sizeof want, "mass %d.5", k);
            for (int n = 0; n < 2000; n++) {
                char buf[64];
                size_t len;
                if (!ZBchoiceStringOutput(buf, sizeof buf, &c.value, PVOUT_COMPACT, 0, nullptr, 0,
                                          nullptr, -1, &len) ||
                    std::strcmp(buf, want) != 0)
                    bad[k]++;
            }
        });
    // The joins must come before the counters are read and before bad, which the threads hold by
    // reference, goes out of scope.
    for (std::thread &t : threads) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
