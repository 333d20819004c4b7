// Value arithmetic through the registry's Math slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "zorbek.h"
#include "zb_heapuse.h"
#include "zb_molbuild.h"

namespace {

// Calls the type's Math slot with both cells by reference, so a test can check what became of the
// operand as well as the target. An empty slot gives -1, which keeps "no arithmetic at all" apart
// from the 0 of a handler that refuses one code and the 1 of success.
int math(int type, PropValue &t, PropValue &o, int op, uint32_t flags = 0) {
    ZBPvMathFunc f = pvtab[type].math;
    return f ? f(&t, &o, op, flags, nullptr, nullptr) : -1;
}

// These builders start from pv_null and set one member, so the bytes outside that member are the
// same in every cell. NumberTable needs this because it compares whole cells.
PropValue ival(int32_t v) { PropValue c = pv_null; c.l = v; return c; }
PropValue llval(int64_t v) { PropValue c = pv_null; c.ll = v; return c; }
PropValue uval(uint64_t v) { PropValue c = pv_null; c.u = v; return c; }
PropValue dval(double v) { PropValue c = pv_null; c.d = v; return c; }
PropValue quad(int16_t a, int16_t b, int16_t c, int16_t d) {
    PropValue v = pv_null;
    v.iq = IQuad{a, b, c, d};
    return v;
}

PropValue ivec(std::initializer_list<int32_t> xs) {
    PropValue v = pv_null;
    v.iv.size = static_cast<uint32_t>(xs.size());
    // The extra 4 bytes keep the request above zero for an empty list. The elements come from
    // ZBcalloc because the cell is later handed to ZBfreePropValue.
    v.iv.elements = static_cast<int32_t *>(ZBcalloc(xs.size() * sizeof(int32_t) + 4));
    int i = 0;
    for (int32_t x : xs) v.iv.elements[i++] = x;
    return v;
}

}  // namespace

// One row per number case: type, target, operand, code; the result and the
// target afterwards (compared through the member the type reads).
TEST(ValueMath, NumberTable) {
    // A bool sum is capped only from above and a difference only from below: 1 + 1 gives 1 and 0 -
    // 1 gives 0, yet -5 + 3 stays -2 and 5 - 3 stays 2. Integer types wrap instead. For iquad,
    // adding takes the minimum of the first two components and the maximum of the last two:
    // (1,5,3,7) with (0,6,2,9) gives (0,5,3,9).
    struct Case {
        const char *what;
        int type;
        // The operand is not always of the target's kind: the double mean divides a d target by a
        // count held in l, so 7.0 and 2 give 3.5. P_FLOAT cells hold their number in d too.
        PropValue t, o;
        // In every row with result 0, whether the code is refused or the divisor is zero, the
        // expected target equals the starting one: a refusal must not change the cell.
        int op, result;
        PropValue after;
    } cases[] = {
        {"bool 1 + 1 caps at 1", P_BOOL, ival(1), ival(1), PVMATH_ADD, 1, ival(1)},
        {"bool 0 - 1 stops at 0", P_BOOL, ival(0), ival(1), PVMATH_SUBTRACT, 1, ival(0)},
        {"bool 3 * 2 is 1", P_BOOL, ival(3), ival(2), PVMATH_MULTIPLY, 1, ival(1)},
        {"bool has no division", P_BOOL, ival(1), ival(1), PVMATH_DIVIDE, 0, ival(1)},
        {"bool -5 + 3 is -2", P_BOOL, ival(-5), ival(3), PVMATH_ADD, 1, ival(-2)},
        {"bool 5 - 3 is 2", P_BOOL, ival(5), ival(3), PVMATH_SUBTRACT, 1, ival(2)},
        {"bool sum below the int range stays at or below 1", P_BOOL, ival(INT32_MIN), ival(-1),
         PVMATH_ADD, 1, ival(INT32_MIN)},
        {"bool difference above the int range stays at or above 0", P_BOOL, ival(INT32_MAX),
         ival(-1), PVMATH_SUBTRACT, 1, ival(INT32_MAX)},
        {"bool difference below the int range stops at 0", P_BOOL, ival(INT32_MIN), ival(1),
         PVMATH_SUBTRACT, 1, ival(0)},
        {"int product", P_INT, ival(-6), ival(7), PVMATH_MULTIPLY, 1, ival(-42)},
        {"int sum wraps", P_INT, ival(INT32_MAX), ival(1), PVMATH_ADD, 1, ival(INT32_MIN)},
        {"int 7 / 2 truncates", P_INT, ival(7), ival(2), PVMATH_DIVIDE, 1, ival(3)},
        {"int -7 / 2 truncates", P_SHORT, ival(-7), ival(2), PVMATH_DIVIDE, 1, ival(-3)},
        {"int / 0 leaves the cell", P_BYTE, ival(7), ival(0), PVMATH_DIVIDE, 0, ival(7)},
        {"int min / -1 wraps", P_INT, ival(INT32_MIN), ival(-1), PVMATH_DIVIDE, 1, ival(INT32_MIN)},
        {"int clear", P_INT, ival(9), ival(5), PVMATH_CLEAR, 1, ival(0)},
        {"int unknown code", P_INT, ival(9), ival(5), 7, 0, ival(9)},
        {"int64 difference", P_INT64, llval(1LL << 40), llval(1), PVMATH_SUBTRACT, 1,
         llval((1LL << 40) - 1)},
        {"int64 / 4 is an integer", P_INT64, llval(10000000000LL), llval(4), PVMATH_DIVIDE, 1,
         llval(2500000000LL)},
        {"int64 / 0 leaves the cell", P_INT64, llval(5), llval(0), PVMATH_DIVIDE, 0, llval(5)},
        {"uint64 wraps", P_UINT64, uval(0), uval(1), PVMATH_SUBTRACT, 1, uval(UINT64_MAX)},
        {"uint64 has no division", P_UINT64, uval(8), uval(2), PVMATH_DIVIDE, 0, uval(8)},
        {"bit union", P_BIT, uval(0b1000), uval(0b0011), PVMATH_ADD, 1, uval(0b1011)},
        {"bit 1011 - 0010", P_BIT, uval(0b1011), uval(0b0010), PVMATH_SUBTRACT, 1, uval(0b1001)},
        {"bit has no product", P_BIT, uval(3), uval(1), PVMATH_MULTIPLY, 0, uval(3)},
        {"double mean", P_DOUBLE, dval(7.0), ival(2), PVMATH_DIVIDE, 1, dval(3.5)},
        {"float product", P_FLOAT, dval(1.5), dval(4.0), PVMATH_MULTIPLY, 1, dval(6.0)},
        {"iquad encloses", P_IQUAD, quad(1, 5, 3, 7), quad(0, 6, 2, 9), PVMATH_ADD, 1,
         quad(0, 5, 3, 9)},
        {"iquad differences", P_IQUAD, quad(1, 5, 3, 7), quad(0, 6, 2, 9), PVMATH_SUBTRACT, 1,
         quad(1, -1, 1, -2)},
        {"iquad has no product", P_IQUAD, quad(1, 5, 3, 7), quad(0, 6, 2, 9), PVMATH_MULTIPLY, 0,
         quad(1, 5, 3, 7)},
    };
    // The reference is not const because math writes its result into c.t, which the next check
    // then reads.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(math(c.type, c.t, c.o, c.op), c.result);
        // The comparison covers the whole cell, so a write outside the active member fails too.
        // Floating results are compared bit by bit, which works because 3.5 and 6.0 are exact in
        // binary.
        EXPECT_EQ(std::memcmp(&c.t, &c.after, sizeof(PropValue)), 0);
    }
}

TEST(ValueMath, PairsComponentByComponent) {
    PropValue t = pv_null, o = pv_null;
    t.fp = FloatPair{3.0f, 8.0f};
    o.l = 2;  // a mean: both components divided by the count
    ASSERT_EQ(math(P_FLOATPAIR, t, o, PVMATH_DIVIDE), 1);
    EXPECT_EQ(t.fp.fp_x, 1.5f);
    EXPECT_EQ(t.fp.fp_y, 4.0f);
    // The same cell now holds a pair instead of the count, since only division reads l here.
    // Adding then gives 1.5 + 2 = 3.5 for x.
    o.fp = FloatPair{2.0f, 4.0f};
    ASSERT_EQ(math(P_FLOATPAIR, t, o, PVMATH_ADD), 1);
    EXPECT_EQ(t.fp.fp_x, 3.5f);
    EXPECT_EQ(math(P_FLOATPAIR, t, o, PVMATH_MULTIPLY), 0);
    // Both cells are reused as integer pairs: 1 - 10 = -9 and 2 - 20 = -18. Unlike float pairs,
    // integer pairs refuse division.
    t.ip = IntPair{1, 2};
    o.ip = IntPair{10, 20};
    ASSERT_EQ(math(P_INTPAIR, t, o, PVMATH_SUBTRACT), 1);
    EXPECT_EQ(t.ip.ip_x, -9);
    EXPECT_EQ(t.ip.ip_y, -18);
    EXPECT_EQ(math(P_INTPAIR, t, o, PVMATH_DIVIDE), 0);
}

// In rgba, red is the low byte, then green, then blue, with transparency in the top byte. Adding
// paints the operand over the target, so the order of the two matters.
TEST(ValueMath, ColourPaintsOverOnTheFullScale) {
    PropValue red = pv_null, blue = pv_null, clear = pv_null;
    red.color.rgba = 0x000000ffu;  // alpha 0: opaque
    red.color.name = ZBdupString("red", nullptr);
    blue.color.rgba = 0x00ff0000u;
    clear.color.rgba = 0xff00ff00u;  // alpha 255: fully transparent
    // A fully transparent operand must leave both the colour and its name as they were.
    ASSERT_EQ(math(P_COLOR, red, clear, PVMATH_ADD), 1);
    EXPECT_EQ(red.color.rgba, 0x000000ffu);
    EXPECT_STREQ(red.color.name, "red");
    ASSERT_EQ(math(P_COLOR, red, blue, PVMATH_ADD), 1);
    EXPECT_EQ(red.color.rgba, 0x00ff0000u);  // blue 255, red 0
    EXPECT_EQ(math(P_COLOR, red, blue, PVMATH_SUBTRACT), 0);
    // Half-transparent green over white.
    PropValue white = pv_null, green = pv_null;
    white.color.rgba = 0x00ffffffu;
    green.color.rgba = 0x8000ff00u;
    ASSERT_EQ(math(P_COLOR, white, green, PVMATH_ADD), 1);
    // The operand's top byte, 0x80 = 128, is the share of the target that shows through, so
    // white's red becomes 255 * 128 / 255 = 128. Green is 255 in both colours and stays 255. The
    // result carries 0x80 in its own top byte.
    EXPECT_EQ(white.color.rgba & 0xff, (255u * 128) / 255);
    EXPECT_EQ((white.color.rgba >> 8) & 0xff, 255u);
    EXPECT_EQ(white.color.rgba >> 24, 0x80u);
    ZBfree(red.color.name);
    ZBfree(white.color.name);
}

TEST(ValueMath, TextsAppend) {
    PropValue t = pv_null, o = pv_null;
    ASSERT_EQ(ZBsetString(&t.S, "ab", 0, nullptr), 1);
    ASSERT_EQ(ZBsetString(&o.S, "cd", 0, nullptr), 1);
    // With PVMATH_KEEP the operand survives, which lets the next step append it a second time.
    ASSERT_EQ(math(P_STRING, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
    EXPECT_STREQ(t.S.s, "abcd");
    EXPECT_STREQ(o.S.s, "cd");
    ASSERT_EQ(math(P_URL, t, o, PVMATH_ADD), 1);
    EXPECT_STREQ(t.S.s, "abcdcd");
    // The mask leaves only the bits of len that count characters: "abcd" and "cd" make 6.
    EXPECT_EQ(t.S.len & ZB_STRING_MAXLEN, 6u);
    EXPECT_EQ(o.S.s, nullptr);  // released
    EXPECT_EQ(math(P_STRING, t, o, PVMATH_SUBTRACT), 0);
    // Only the target is freed, as the append without PVMATH_KEEP has already released the
    // operand's text.
    ZBfreePropValue(&t, P_STRING, nullptr, nullptr);

    PropValue u = pv_null, w = pv_null;
    ASSERT_EQ(ZBsetUnicodeString(&u.uc, L"\u00e9", 0, nullptr), 1);
    ASSERT_EQ(ZBsetUnicodeString(&w.uc, L"t\u00e9", 0, nullptr), 1);
    ASSERT_EQ(math(P_UNICODE, u, w, PVMATH_ADD), 1);
    EXPECT_EQ(std::wcscmp(u.uc.ws, L"\u00e9t\u00e9"), 0);
    EXPECT_EQ(w.uc.ws, nullptr);
    ZBfreePropValue(&u, P_UNICODE, nullptr, nullptr);
}

// What does not fit is dropped and the call still returns 1: "abcdef" has two places left, so
// "xyz" adds "xy", and a full "abcdefgh" takes nothing.
TEST(ValueMath, ShortStringsAppendWithinEightCharacters) {
    struct Case {
        const char *t, *o, *after;
    } cases[] = {{"abc", "defgh", "abcdefgh"}, {"abcdefgh", "x", "abcdefgh"},
                 {"ab", "", "ab"}, {"abcdef", "xyz", "abcdefxy"}};
    for (const Case &c : cases) {
        PropValue t = pv_null, o = pv_null;
        std::memcpy(t.ss.s, c.t, std::strlen(c.t));
        std::memcpy(o.ss.s, c.o, std::strlen(c.o));
        ASSERT_EQ(math(P_SHORTSTRING, t, o, PVMATH_ADD), 1);
        // A full short string has no terminator, so the length scan must stop at 8.
        EXPECT_EQ(std::string(t.ss.s, strnlen(t.ss.s, 8)), c.after) << c.t << " + " << c.o;
    }
}

TEST(ValueMath, VectorsAppend) {
    PropValue t = ivec({1, 2}), o = ivec({3});
    // The refused subtraction comes first, so the sizes checked afterwards also show that it
    // changed neither vector.
    EXPECT_EQ(math(P_INTVEC, t, o, PVMATH_SUBTRACT), 0);
    ASSERT_EQ(math(P_INTVEC, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
    ASSERT_EQ(t.iv.size, 3u);
    EXPECT_EQ(t.iv.elements[2], 3);
    EXPECT_EQ(o.iv.size, 1u);
    // The kept operand {3} is appended again, giving 4 elements. This time it is emptied, so its
    // size drops to 0.
    ASSERT_EQ(math(P_INTVEC, t, o, PVMATH_ADD), 1);
    EXPECT_EQ(t.iv.size, 4u);
    EXPECT_EQ(o.iv.size, 0u);
    ZBfreePropValue(&t, P_INTVEC, nullptr, nullptr);
    ZBfreePropValue(&o, P_INTVEC, nullptr, nullptr);

    // A tensor grows past its nine elements as a double vector.
    PropValue a = pv_null, b = pv_null;
    // One element in each cell is enough to show appending: {0} and {2.5} give {0, 2.5}. The cells
    // are filled through dv and released as P_DOUBLEVEC.
    a.dv.size = 1;
    a.dv.elements = static_cast<double *>(ZBcalloc(sizeof(double)));
    b.dv.size = 1;
    b.dv.elements = static_cast<double *>(ZBcalloc(sizeof(double)));
    b.dv.elements[0] = 2.5;
    ASSERT_EQ(math(P_TENSOR, a, b, PVMATH_ADD), 1);
    ASSERT_EQ(a.dv.size, 2u);
    EXPECT_EQ(a.dv.elements[1], 2.5);
    ZBfreePropValue(&a, P_DOUBLEVEC, nullptr, nullptr);
    ZBfreePropValue(&b, P_DOUBLEVEC, nullptr, nullptr);
}

// For these types the slot itself must be null, so a caller has to test it before calling, as math
// does.
TEST(ValueMath, TypesWithoutArithmetic) {
    for (int type : {P_UNKNOWN, P_IDX, P_BLOB, P_DISKFILE, P_MAPFILE, P_COMPOUND, P_DICTIONARY,
                     P_DATE, P_TABLEDATA, P_REACTIONDATA, P_TIME, P_DATETIME, P_IQUAL, P_FQUAL,
                     P_IFPAIR, P_CHOICE, P_SPARSEINTVEC, P_TYPEDDICTIONARY, P_CURRENCY,
                     P_NETWORKDATA})
        EXPECT_EQ(pvtab[type].math, nullptr) << pvtab[type].pvtypename;
}

// Adding trees links the operand's top under the target's (an empty target
// takes it); with PVMATH_KEEP a copy goes and the operand stays.
TEST(ValueMath, TreesMerge) {
    auto node = [](const char *name) {
        return ZBappendStringNode(nullptr, name, "1", nullptr, P_STRING, nullptr, FTREE_PUREDATA,
                                  nullptr, nullptr);
    };
    PropValue t = pv_null, o = pv_null;
    t.tr.type = FTREE_DATAROOT;
    o.tr.tr = node("a");
    o.tr.type = FTREE_DATAROOT;
    // The empty target takes the operand's own top node, so the operand must lose its pointer or
    // both cells would release the same tree.
    EXPECT_EQ(math(P_TREE, t, o, PVMATH_ADD), 1);
    ASSERT_NE(t.tr.tr, nullptr);
    EXPECT_EQ(o.tr.tr, nullptr);
    o.tr.tr = node("b");
    EXPECT_EQ(math(P_TREE, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
    ASSERT_NE(o.tr.tr, nullptr);
    auto *top = static_cast<FeatureTreeP>(t.tr.tr);
    ASSERT_EQ(top->nchildren, 1u);
    EXPECT_STREQ(top->children[0]->name, "b");
    // The linked child must be a copy: the operand still owns its node, and both cells are freed
    // below.
    EXPECT_NE(top->children[0], o.tr.tr);
    EXPECT_EQ(math(P_QUERY, t, o, PVMATH_SUBTRACT), 0);
    ZBfreePropValue(&t, P_TREE, nullptr, nullptr);
    ZBfreePropValue(&o, P_TREE, nullptr, nullptr);
}

TEST(ValueMath, StructuresMerge) {
    zbmol::Mol a, b;
    a.atoms_of({6, 8});
    a.bond(0, 1);
    b.atoms_of({7});
    PropValue t = pv_null, o = pv_null;
    t.ep = a.ens;
    o.ep = b.ens;
    ASSERT_EQ(math(P_STRUCTURE, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
    EXPECT_EQ(a.ens->a.n, 3u);
    EXPECT_EQ(o.ep, b.ens);
    EXPECT_EQ(b.ens->a.n, 1u);
    ASSERT_EQ(math(P_SUBSTRUCTURE, t, o, PVMATH_ADD), 1);
    EXPECT_EQ(a.ens->a.n, 4u);
    EXPECT_EQ(o.ep, nullptr);  // merged and gone
    // The merge has consumed this ensemble, so the builder's pointer to it is cleared.
    b.ens = nullptr;
    EXPECT_EQ(math(P_STRUCTURE, t, o, PVMATH_MULTIPLY), 0);
}

// A cell's ensemble is not deletable on its own (its cell releases it).
// Merged without PVMATH_KEEP, the operand's ensemble is the merge's: it
// goes once merged, and the merges leave no ensembles behind.
TEST(ValueMath, MergedOperandEnsemblesOfCellsGo) {
    zbmol::start();
    // Moves the ensemble out of the builder into a cell. Clearing m.ens before m goes out of scope
    // leaves the cell as its holder.
    auto cell_of = [](std::initializer_list<int> zs) {
        zbmol::Mol m;
        m.atoms_of(zs);
        PropValue v = pv_null;
        v.ep = m.ens;
        m.ens = nullptr;
        ZBsetObjectDeletability(v.ep, 0, 0);
        return v;
    };
    auto rounds = [&](int n) {
        for (int i = 0; i < n; i++) {
            PropValue t = cell_of({6, 8}), o = cell_of({7, 7, 7, 7, 7, 7, 7, 7});
            EXPECT_EQ(math(P_STRUCTURE, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
            EXPECT_EQ(o.ep->a.n, 8u);
            // The atoms add up as 2 + 8 = 10 with the kept operand, then 10 + 8 = 18 when it is
            // consumed.
            EXPECT_EQ(math(P_STRUCTURE, t, o, PVMATH_ADD), 1);
            EXPECT_EQ(o.ep, nullptr);
            EXPECT_EQ(t.ep->a.n, 18u);
            ZBfreePropValue(&t, P_STRUCTURE, nullptr, nullptr);
        }
    };
    rounds(50);  // (the heap's caches settle)
    const size_t before = heap_in_use();
    rounds(500);
    const size_t after = heap_in_use();
    // 100000 bytes over 500 rounds allows about 200 bytes a round, so small heap noise passes
    // while an operand ensemble left behind in each round would exceed it.
    EXPECT_LT(after, before + 100000) << before << " -> " << after;
}

// The same for a cell's dataset: moved over without PVMATH_KEEP, the
// emptied operand dataset goes.
TEST(ValueMath, EmptiedOperandDatasetsOfCellsGo) {
    zbmol::start();
    // Builds a cell whose dataset holds the given number of empty ensembles, then makes that
    // dataset not deletable on its own.
    auto cell_of = [](int members) {
        PropValue v = pv_null;
        v.dp = ZBcreateDataset(nullptr, nullptr);
        for (int i = 0; i < members; i++) {
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            EXPECT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &v.dp->d, -1, nullptr), 1);
        }
        ZBsetObjectDeletability(v.dp, 0, 0);
        return v;
    };
    auto rounds = [&](int n) {
        for (int i = 0; i < n; i++) {
            PropValue t = cell_of(1), o = cell_of(2);
            // The kept operand still has its 2 members, so the target gains copies: 1 + 2 = 3. The
            // second call moves the originals over, making 5.
            EXPECT_EQ(math(P_DATASETDATA, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
            EXPECT_EQ(o.dp->d.n, 2u);
            EXPECT_EQ(math(P_DATASETDATA, t, o, PVMATH_ADD), 1);
            EXPECT_EQ(o.dp, nullptr);
            EXPECT_EQ(t.dp->d.n, 5u);
            ZBfreePropValue(&t, P_DATASETDATA, nullptr, nullptr);
        }
    };
    rounds(50);  // (the heap's caches settle)
    const size_t before = heap_in_use();
    rounds(500);
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + 100000) << before << " -> " << after;
}

TEST(ValueMath, DatasetOperandMovesOverAndItsCellIsReset) {
    zbmol::start();
    zkit_dataset *d1 = ZBcreateDataset(nullptr, nullptr), *d2 = ZBcreateDataset(nullptr, nullptr);
    // Listing d2 twice gives it two ensembles and d1 one.
    for (zkit_dataset *d : {d1, d2, d2}) {
        zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
        ASSERT_EQ(ZBmoveChemobj(reinterpret_cast<zkit_chemobj *>(e), &d->d, -1, nullptr), 1);
    }
    PropValue t = pv_null, o = pv_null;
    t.dp = d1;
    o.dp = d2;
    ASSERT_EQ(math(P_DATASETDATA, t, o, PVMATH_ADD, PVMATH_KEEP), 1);
    EXPECT_EQ(d1->d.n, 3u);
    EXPECT_EQ(d2->d.n, 2u);
    ASSERT_EQ(math(P_DATASETDATA, t, o, PVMATH_ADD), 1);
    EXPECT_EQ(d1->d.n, 5u);
    // The reset pointer is what makes the following ZBfreePropValue harmless: d2 went with the
    // merge and must not be used again.
    EXPECT_EQ(o.dp, nullptr);
    EXPECT_EQ(ZBfreePropValue(&o, P_DATASETDATA, nullptr, nullptr), 1);  // nothing left to free
    // The target dataset is destroyed through d1, so t, which holds the same pointer, must not be
    // released as well.
    ZBdestroyDataset(d1, nullptr);
}
