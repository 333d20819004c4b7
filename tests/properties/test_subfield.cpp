// Subfield types, indexed values, casts and value comparison.
#include <gtest/gtest.h>

#include <cstring>

#include "zb_propslots.h"

namespace {

// Values built by hand are compared, cast and taken apart by index, and the field types of
// compound and vector definitions are looked up. A value does not record its own type: the caller
// passes a type code beside it, so the member that is set must fit that code, d for the floating
// types and l for the int ones. Starting from pv_null leaves no member undefined.
PropValue dbl(double d) {
    PropValue v = pv_null;
    v.d = d;
    return v;
}
PropValue num(int l) {
    PropValue v = pv_null;
    v.l = l;
    return v;
}

// The first two rows differ only in type: a gap of 5e-7 is equal for P_FLOAT but not for P_DOUBLE.
// That gap survives rounding to single precision, so the float case needs a real tolerance. In the
// absolute rows the sign decides: -3 against 2 gives 1, where a plain comparison would give -1.
TEST(Compare, NumbersByType) {
    struct Row {
        PropValue a, b;
        int type;
        uint32_t mode;
        int want;
    } rows[] = {
        {dbl(1.0), dbl(1.0 + 5e-7), P_FLOAT, 0, 0},
        {dbl(1.0), dbl(1.0 + 5e-7), P_DOUBLE, 0, -1},
        {dbl(2.0), dbl(1.0), P_DOUBLE, 0, 1},
        {dbl(-3.0), dbl(2.0), P_DOUBLE, 2, 1},  // absolute values
        {num(1), num(2), P_INT, 0, -1},
        {num(1), num(2), P_INT, 0x80000000u, 1},  // swapped
        {num(-5), num(3), P_INT, 0x2, 1},         // absolute values
        {num(4), num(4), P_SHORT, 0x2000, 0},
        {num(1), num(2), -1, 0, -1},
    };
    for (const Row &r : rows) {
        PropValue a = r.a, b = r.b;
        EXPECT_EQ(ZBcomparePropValues(&a, &b, r.type, r.mode, 0, 0, 0, nullptr), r.want)
            << "type " << r.type << " mode " << r.mode;
    }
    PropValue x = pv_null, y = pv_null;
    // The two values are one apart at 2^40, too close for single precision to tell them apart.
    // They are set through ll because l is too narrow for them.
    x.ll = 1ll << 40;
    y.ll = (1ll << 40) + 1;
    EXPECT_EQ(ZBcomparePropValues(&x, &y, P_INT64, 0, 0, 0, 0, nullptr), -1);
}

TEST(Cast, ThroughTextAndEquivalentTypes) {
    PropValue v = num(42), out = pv_null;
    ASSERT_EQ(ZBcastPropValue(&v, P_INT, nullptr, P_STRING, nullptr, nullptr, &out), 1);
    EXPECT_STREQ(out.S.s, "42");
    PropValue back = pv_null;
    ASSERT_EQ(ZBcastPropValue(&out, P_STRING, nullptr, P_DOUBLE, nullptr, nullptr, &back), 1);
    EXPECT_DOUBLE_EQ(back.d, 42.0);
    // The text belongs to the caller and has to be freed before out is used again for the next
    // cast.
    ZBstringFree(&out, -1, nullptr);
    ASSERT_EQ(ZBcastPropValue(&v, P_INT, nullptr, P_SHORT, nullptr, nullptr, &out), 1);
    EXPECT_EQ(out.l, 42);
    EXPECT_EQ(ZBcastPropValue(&v, -1, nullptr, P_SHORT, nullptr, nullptr, &out), 0);
    EXPECT_EQ(ZBcastPropValue(&v, P_INT, nullptr, P_NETWORKDATA, nullptr, nullptr, &out), 0);
}

TEST(Subfield, TypesOfFieldsAndNestedFields) {
    // The inner compound is defined and parsed first because the outer one names it as the type of
    // its field a. Replacing the subfields text alone is not enough: the field table follows from
    // the parse.
    PropDefinitionP inner = zbtest_def("A_TESTINNER", P_ATOM, P_COMPOUND);
    ZBdynamizePropDefinition(inner, 0);
    ZBfree(inner->subfields);
    inner->subfields = ZBdupString("p:double q:string", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(inner, nullptr), 1);
    PropDefinitionP outer = zbtest_def("A_TESTOUTER", P_ATOM, P_COMPOUND);
    ZBdynamizePropDefinition(outer, 0);
    ZBfree(outer->subfields);
    outer->subfields = ZBdupString("a:A_TESTINNER b:int", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(outer, nullptr), 1);
    ASSERT_EQ(outer->cpdinfo.nfields, 2);
    // The low 15 bits select the outer field, and the bits above hold the nested field's index
    // plus one, so zero there means no nested field. 0x8000 is field 0 with 1 above it, hence a.p;
    // 0x10000 has 2 above it, hence a.q.
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, 0x8000, 0), P_DOUBLE);
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, 0x10000, 0), P_STRING);  // a.q
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, 1, 0), P_INT);
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, 0, 0), P_COMPOUND);
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, 2, 0), -1);
    EXPECT_EQ(ZBgetSubfieldType(outer, P_COMPOUND, -1, -1), P_COMPOUND);
    EXPECT_EQ(ZBgetSubfieldType(nullptr, P_BYTE, 3, 0), P_BYTE);
    PropDefinitionP vec = zbtest_def("A_TESTVECT", P_ATOM, P_INTVEC);
    vec->pvtype = P_INTVEC;
    EXPECT_EQ(ZBgetSubfieldType(vec, P_INTVEC, 2, 0), P_INT);
    PropDefinitionP plain = zbtest_def("A_TESTPLAIN", P_ATOM, P_INT);
    plain->pvtype = P_INT;
    EXPECT_EQ(ZBgetSubfieldType(plain, P_INT, 0, 0), -1);
}

TEST(Subfield, IndexedValues) {
    PropDefinitionP vec = zbtest_def("A_TESTVECT", P_ATOM, P_INTVEC);
    vec->pvtype = P_INTVEC;
    PropValue v = pv_null;
    ASSERT_EQ(ZBresizeVector(&v, 3, P_INTVEC, nullptr, nullptr), 1);
    v.iv.elements[2] = 17;
    PropValue out = pv_null;
    int type = 0;
    ASSERT_EQ(ZBgetIndexedPropValue(&v, P_INTVEC, 0, 2, 0, vec, nullptr, nullptr, &out, &type), 1);
    EXPECT_EQ(out.l, 17);
    EXPECT_EQ(type, P_INT);
    EXPECT_EQ(v.iv.size, 3u);  // the value stays
    // With both indices -1 the whole vector is returned as a copy with elements of its own, so out
    // and v are freed separately.
    ASSERT_EQ(ZBgetIndexedPropValue(&v, P_INTVEC, 0, -1, -1, vec, nullptr, nullptr, &out, &type), 1);
    EXPECT_EQ(type, P_INTVEC);
    EXPECT_NE(out.iv.elements, v.iv.elements);
    EXPECT_EQ(out.iv.elements[2], 17);
    ZBfreeVector(&out, -1, nullptr);
    EXPECT_EQ(ZBgetIndexedPropValue(&v, -1, 0, -1, -1, vec, nullptr, nullptr, &out, &type), 0);
    // The type is written on failure too: -1 replaces the P_INTVEC left by the call before.
    EXPECT_EQ(type, -1);
    ZBfreeVector(&v, -1, nullptr);
}

}  // namespace
