// Record history and vector values: history entries on ensembles and
// reactions, their removal and the class check; string and colour vectors
// set and appended from texts, bytes and components; merging bit, string
// and compound vectors with and without copying.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

// Checks how the library grows, shrinks, shares and merges vector-valued property cells, with
// record history as the compound case. The initialiser here runs before the test bodies, so they
// can call the library straight away. Tests build a value, change it through one library call,
// then read it back through helpers that turn cells into plain strings for comparison. Ownership
// is the common thread: with the duplicate argument 0 a merge uses up its source, with 1 the
// source stays and must be freed separately. Tests that expect an error first read off any pending
// one.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// The history cell of an ensemble, NULL when the property is not valid.
PropValue *history(zkit_ens *ens) {
    // The lookup must not create the property: the removal test relies on getting NULL here once
    // the last entry is gone. The returned pointer aims into the object's own cell array, so it is
    // borrowed and must not outlive the object.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP("E_HISTORY"), M(ens), nullptr, &pac) || pac.slot < 0) return nullptr;
    return &O(ens)->pval[pac.slot];
}

// The text of a named field of entry row.
std::string field(PropValue *cell, const char *name, int row) {
    PropDefinitionP ps = cell->c.fdata->ps;
    // Cells lie row after row in one flat array, so with 5 fields per entry, field 2 of row 1
    // would be cell 1 * 5 + 2 = 7. The row is not checked against nvec; callers assert the entry
    // count first. A null string reads as empty text, while an unknown field name gives a marker
    // no test expects.
    const int64_t f = ZBgetNamedCompoundFieldIndex(ps, name);
    if (f < 0) return "<no field>";
    const char *s = cell->c.fields[row * cell->c.fdata->nfields + f].S.s;
    return s ? s : "";
}

std::vector<std::string> texts(const PropValue &v) {
    std::vector<std::string> out;
    // A null slot shows up as a marker, which keeps a hole distinguishable from an empty string.
    for (uint32_t i = 0; i < v.zv.size; i++) out.push_back(v.zv.elements[i] ? v.zv.elements[i] : "<null>");
    return out;
}

// Builds a bit vector by hand, first character in the top bit of word 0: "101" sets bits 31 and
// 29, giving 0xA0000000. The |= relies on the resize handing out cleared words.
PropValue bits(const char *pattern) {
    PropValue v = pv_null;
    const int n = static_cast<int>(std::strlen(pattern));
    EXPECT_EQ(ZBresizeVector(&v, n, P_BITVEC, nullptr, nullptr), 1);
    for (int i = 0; i < n; i++)
        if (pattern[i] == '1') v.bv.elements[i / 32] |= 1u << (31 - i % 32);
    uint32_t c = 0;
    for (int i = 0; i < n; i++) c += pattern[i] == '1';
    // The last word holds the number of set bits, not pattern bits, so it has to be filled in as
    // well; for "101" it is 2.
    v.bv.elements[ZB_BITVEC_WORDS(n) - 1] = c;
    return v;
}

std::string pattern(const PropValue &v) {
    std::string s;
    // Walks by bit size, which leaves the trailing count word out of the text.
    for (uint32_t i = 0; i < v.bv.size; i++)
        s += (v.bv.elements[i / 32] & (1u << (31 - i % 32))) ? '1' : '0';
    return s;
}

TEST(History, AddAppendsEntries) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBaddHistory(ens, &pac, nullptr), 1);
    PropValue *h = history(ens);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->c.fdata->nvec, 1);
    EXPECT_EQ(field(h, "program", 0), "test");
    EXPECT_EQ(field(h, "patchlevel", 0), "000");
    // An unset global name is compared as empty text because field() maps a null string the same
    // way.
    EXPECT_EQ(field(h, "user", 0), globcontrol.username ? globcontrol.username : "");
    EXPECT_EQ(field(h, "machine", 0), globcontrol.hostname ? globcontrol.hostname : "");
    const int64_t date = ZBgetNamedCompoundFieldIndex(h->c.fdata->ps, "date");
    ASSERT_GE(date, 0);
    // The field index serves directly as cell index because this is row 0. The lower bound only
    // tells a filled-in time from an empty one.
    EXPECT_GT(h->c.fields[date].tsp.ti, 1600000000);
    EXPECT_EQ(h->c.fields[date].tsp.tz, 0);
    EXPECT_EQ(pac.ctl->propdesc[pac.slot].status.origin, static_cast<unsigned>(PROPORIGIN_CALC));
    ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
    // The cell is looked up again instead of read through h, so the check does not depend on the
    // cell staying in place after the append.
    EXPECT_EQ(history(ens)->c.fdata->nvec, 2);
    EXPECT_EQ(field(history(ens), "patchlevel", 1), "000");
    ZBdestroyEns(ens, nullptr);
}

TEST(History, ReactionsAndWrongClasses) {
    zkit_reaction *x = ZBcreateReaction(0, 0, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBaddHistory(x, &pac, nullptr), 1);
    EXPECT_STREQ(pac.ps->author.itemname, "X_HISTORY");
    EXPECT_EQ(O(x)->pval[pac.slot].c.fdata->nvec, 1);
    // The return value is the new entry count: one entry was added above, so enlarging gives 2.
    EXPECT_EQ(ZBenlargeHistory(x, nullptr, nullptr), 2);
    ZBdestroyReaction(x, nullptr);

    zkit_dataset *d = ZBcreateDataset(nullptr, nullptr);
    // Reads off any earlier error, so that the code found below can only come from the refused
    // call.
    ZBgetLastErrorPtr(1, nullptr);
    EXPECT_EQ(ZBenlargeHistory(d, nullptr, nullptr), 0);
    const char *text = nullptr;
    EXPECT_EQ(ZBgetLastErrorPtr(1, &text), 467);
    EXPECT_STREQ(text, "Illegal object class of passed major object, must be ensemble or reaction");
    EXPECT_EQ(ZBaddHistory(d, nullptr, nullptr), 0);
    ZBdestroyDataset(d, nullptr);
}

TEST(History, RemoveDropsLastEntryOrProperty) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    // Removing from an ensemble without history counts as success, not as an error.
    EXPECT_EQ(ZBremoveHistory(ens, nullptr), 1);  // nothing there
    ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
    ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
    ASSERT_EQ(ZBremoveHistory(ens, nullptr), 1);
    ASSERT_NE(history(ens), nullptr);
    EXPECT_EQ(history(ens)->c.fdata->nvec, 1);
    ASSERT_EQ(ZBremoveHistory(ens, nullptr), 1);
    // Dropping the only remaining entry takes the whole property away; no valid history with zero
    // entries is left behind.
    EXPECT_EQ(history(ens), nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(History, CopiesOfAnEnsembleKeepTheirOwnHistory) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
    zkit_ens *copy = ZBdupEnsSimple(ens, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(ZBaddHistory(copy, nullptr, nullptr), 1);
    // The copy starts with the one inherited entry and goes to 2, while the original has to stay
    // at 1.
    EXPECT_EQ(history(copy)->c.fdata->nvec, 2);
    EXPECT_EQ(history(ens)->c.fdata->nvec, 1);
    ZBdestroyEns(copy, nullptr);
    ZBdestroyEns(ens, nullptr);
}

// Removing the last entry of a history that a copy shares leaves the
// copy's entries alone, also when the pool has no room for an own copy
// (then nothing is removed and the failure is reported).
TEST(History, RemovingFromASharedHistoryLeavesTheOtherHolderAlone) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        ContextP ctx = ZBcreateContext(1 << 20, 0);
        ASSERT_NE(ctx, nullptr);
        zkit_ens *ens = ZBcreateEns(0, ctx, nullptr);
        ASSERT_NE(ens, nullptr);
        ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
        ASSERT_EQ(ZBaddHistory(ens, nullptr, nullptr), 1);
        zkit_ens *copy = ZBdupEnsSimple(ens, ctx, nullptr);
        ASSERT_NE(copy, nullptr);
        // The copy's history becomes a second reference to the original's.
        PropValue *shared = history(copy);
        ASSERT_NE(shared, nullptr);
        // The copy's own entries are released before the cell is overwritten, otherwise the last
        // pointer to them would be lost. The plain assignment that follows does not count the new
        // holder, so the reference count is raised by hand, from 1 to 2.
        ZBfreePropValue(shared, P_COMPOUNDVEC, ctx, nullptr);
        *shared = *history(ens);
        ASSERT_EQ(ZBmodifyCompoundValueRefcount(shared, 1), 1);
        ASSERT_EQ(shared->c.fdata->vrefcount, 2);
        // Uses up the pool by taking blocks of 65536 bytes until that fails, then of half the
        // size, down to single bytes, so that even a tiny request finds no room. The blocks are
        // not released one by one; they go with the context.
        if (full)
            for (size_t n = 1 << 16; n > 0; n /= 2)
                while (ZBcontextMalloc(n, ctx)) {
                }
        ZBgetLastError(1, nullptr, 0);
        const int removed = ZBremoveHistory(copy, nullptr);
        // With room, the copy gets entries of its own and drops to 1. Without room, the call
        // returns 0 with error 1 and the copy still shows both entries.
        EXPECT_EQ(removed, full ? 0 : 1);
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), full ? 1 : 0);
        EXPECT_EQ(history(copy)->c.fdata->nvec, full ? 2 : 1);
        ASSERT_EQ(history(ens)->c.fdata->nvec, 2);
        // The count alone would not reveal freed or overwritten strings, so the texts of both
        // original entries are read too.
        for (int row : {0, 1}) {
            EXPECT_EQ(field(history(ens), "patchlevel", row), "000");
            EXPECT_EQ(field(history(ens), "program", row), "test");
        }
        // Both ensembles were created in this context, so they are destroyed before it is.
        ZBdestroyEns(copy, nullptr);
        ZBdestroyEns(ens, nullptr);
        ZBfreeContext(ctx);
    }
}

TEST(StringVectors, SetAndAppend) {
    PropValue v = pv_null;
    // Space and tab both separate elements here.
    ASSERT_EQ(ZBsetStringVector(&v, "a b\tc", nullptr, nullptr), 1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(ZBappendStringVector(&v, "\"abc\"", nullptr, nullptr), 1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"a", "b", "c", "abc"}));
    struct {
        const char *text;
    } unchanged[] = {{"   "}, {""}, {" ?\t?"}, {nullptr}};
    for (const auto &c : unchanged) {
        // Blank, empty, question-mark-only and NULL texts add nothing, yet the call reports
        // success and the size stays at 4.
        EXPECT_EQ(ZBappendStringVector(&v, c.text, nullptr, nullptr), 1);
        EXPECT_EQ(v.zv.size, 4u) << (c.text ? c.text : "NULL");
    }
    // The leading blanks skipped here include byte 0xA0, the Latin-1 no-break space.
    ASSERT_EQ(ZBappendStringVector(&v, "  \xA0 lead", nullptr, nullptr), 1);
    EXPECT_EQ(texts(v).back(), "lead");
    // A hole is filled before the vector grows.
    ZBfree(v.zv.elements[1]);
    // The slot must be nulled after the free: that marks it as a hole and keeps the vector from
    // holding a dangling pointer. The next append puts "x" into slot 1, and the size remains 5.
    v.zv.elements[1] = nullptr;
    ASSERT_EQ(ZBappendStringVector(&v, "x", nullptr, nullptr), 1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"a", "x", "c", "abc", "lead"}));
    // The length limits what is read: 5 bytes of the longer text give "bytes".
    ASSERT_EQ(ZBappendStringVectorBytes(&v, "bytes-and-more", 5, nullptr, nullptr), 1);
    EXPECT_EQ(texts(v).back(), "bytes");
    ASSERT_EQ(ZBappendStringVectorBytes(&v, "  \"q\"", 5, nullptr, nullptr), 1);
    EXPECT_EQ(texts(v).back(), "  \"q\"");  // bytes are taken as they are
    // Setting replaces the previous contents, here seven elements, instead of adding to them.
    ASSERT_EQ(ZBsetStringVector(&v, "one", nullptr, nullptr), 1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"one"}));
    ZBfreePropValue(&v, P_STRINGVEC, nullptr, nullptr);
}

TEST(ColorVectors, NamesComponentsAndAppends) {
    PropValue v = pv_null;
    ASSERT_EQ(ZBsetColorVector(&v, 3, "red", nullptr, nullptr), 1);
    ASSERT_EQ(v.cov.size, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        // Red sits in the lowest byte, then green, then blue, with ff on top; hence blue reads
        // 0xffff0000 further down.
        EXPECT_EQ(v.cov.elements[i].rgba, 0xff0000ffu) << i;
        EXPECT_STREQ(v.cov.elements[i].name, "red") << i;
    }
    EXPECT_NE(v.cov.elements[0].name, v.cov.elements[1].name);  // each its own
    // Shrinks the vector from 3 to 2 and goes from components to name: 220 is 0xdc, and 220, 220,
    // 220 is found as "gainsboro".
    ASSERT_EQ(ZBsetRGBColorVector(&v, 2, 220, 220, 220, nullptr, nullptr), 1);
    ASSERT_EQ(v.cov.size, 2u);
    EXPECT_STREQ(v.cov.elements[1].name, "gainsboro");
    EXPECT_EQ(v.cov.elements[1].rgba, 0xffdcdcdcu);
    ASSERT_EQ(ZBappendColorVector(&v, "#00FF00", nullptr, nullptr), 1);
    ASSERT_EQ(v.cov.size, 3u);
    EXPECT_EQ(v.cov.elements[2].rgba, 0xff00ff00u);
    EXPECT_EQ(ZBappendColorVector(&v, "  ", nullptr, nullptr), 1);
    EXPECT_EQ(v.cov.size, 3u);
    ZBgetLastErrorPtr(1, nullptr);
    // An unknown name fails and leaves the size alone, unlike the blank text above, which succeeds
    // without adding anything.
    EXPECT_EQ(ZBappendColorVector(&v, "no such colour", nullptr, nullptr), 0);
    EXPECT_EQ(ZBgetLastErrorPtr(1, nullptr), 408);
    EXPECT_EQ(v.cov.size, 3u);
    PropValue c = pv_null;
    ASSERT_EQ(ZBsetRGBColor(&c, 0, 0, 255, nullptr), 1);
    EXPECT_EQ(c.color.rgba, 0xffff0000u);
    EXPECT_STREQ(c.color.name, "blue");
    ASSERT_EQ(ZBsetColor(&c, "white", nullptr, nullptr), 1);
    EXPECT_EQ(c.color.rgba, 0xffffffffu);
    ZBcolorFree(&c, -1, nullptr);
    ZBfreePropValue(&v, P_COLORVEC, nullptr, nullptr);
}

TEST(MergeVector, BitVectorsContinueBitByBit) {
    for (int duplicate : {0, 1}) {
        PropValue a = bits("101");
        // The 34 source bits start at bit 3 of the destination, so source bit 29 already lands in
        // the second word. The merge has to shift bits across word borders; copying whole words
        // would not do.
        PropValue b = bits("1100000000000000000000000000000011");
        ASSERT_EQ(ZBmergeVector(&a, &b, P_BITVEC, duplicate, nullptr, nullptr), 1);
        EXPECT_EQ(a.bv.size, 37u);
        EXPECT_EQ(pattern(a), "101" "1100000000000000000000000000000011");
        // Two set bits from the destination plus four from the source make 6.
        EXPECT_EQ(a.bv.elements[ZB_BITVEC_WORDS(37) - 1], 6u);  // set bits recounted
        if (duplicate) {
            EXPECT_EQ(b.bv.size, 34u);
            ZBfreePropValue(&b, P_BITVEC, nullptr, nullptr);
        } else {
            // A used-up source is left empty with a null pointer, so only the duplicating pass has
            // to free it.
            EXPECT_EQ(b.bv.size, 0u);
            EXPECT_EQ(b.bv.elements, nullptr);
        }
        ZBfreePropValue(&a, P_BITVEC, nullptr, nullptr);
    }
}

TEST(MergeVector, EmptySidesAndStringVectors) {
    PropValue a = pv_null, empty = pv_null;
    ZBsetStringVector(&a, "x y", nullptr, nullptr);
    ASSERT_EQ(ZBmergeVector(&a, &empty, P_STRINGVEC, 0, nullptr, nullptr), 1);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"x", "y"}));
    // An empty destination takes over the source's storage.
    PropValue d = pv_null;
    char **storage = a.zv.elements;
    ASSERT_EQ(ZBmergeVector(&d, &a, P_STRINGVEC, 0, nullptr, nullptr), 1);
    // Equal pointers prove that the array was handed over and not copied. The source then reads as
    // empty, and d is the one to free.
    EXPECT_EQ(d.zv.elements, storage);
    EXPECT_EQ(a.zv.size, 0u);
    PropValue b = pv_null;
    ZBsetStringVector(&b, "z", nullptr, nullptr);
    ASSERT_EQ(ZBmergeVector(&d, &b, P_STRINGVEC, 1, nullptr, nullptr), 1);
    EXPECT_EQ(texts(d), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(texts(b), (std::vector<std::string>{"z"}));
    // With duplicate set, the appended "z" is a separate string, so d and b can each be freed
    // without touching the other.
    EXPECT_NE(d.zv.elements[2], b.zv.elements[0]);
    ASSERT_EQ(ZBmergeVector(&d, &b, P_STRINGVEC, 0, nullptr, nullptr), 1);
    EXPECT_EQ(texts(d), (std::vector<std::string>{"x", "y", "z", "z"}));
    EXPECT_EQ(b.zv.size, 0u);
    ZBfreePropValue(&d, P_STRINGVEC, nullptr, nullptr);
    EXPECT_EQ(ZBmergeVector(&d, &b, P_INT, 0, nullptr, nullptr), 0);  // not a vector type
}

TEST(MergeVector, CompoundEntriesAppendEntryByEntry) {
    for (int duplicate : {0, 1}) {
        zkit_ens *e1 = ZBcreateEns(0, nullptr, nullptr);
        zkit_ens *e2 = ZBcreateEns(0, nullptr, nullptr);
        ZBaddHistory(e1, nullptr, nullptr);
        ZBaddHistory(e2, nullptr, nullptr);
        ZBaddHistory(e2, nullptr, nullptr);
        PropValue *src = history(e2);
        ASSERT_NE(src, nullptr);
        // Into an empty value: a header of its own is made.
        PropValue dst = pv_null;
        // Duplicates in both passes, because src is still needed with its two entries for the
        // second merge.
        ASSERT_EQ(ZBmergeVector(&dst, src, P_COMPOUNDVEC, 1, nullptr, nullptr), 1);
        ASSERT_NE(dst.c.fdata, nullptr);
        EXPECT_EQ(dst.c.fdata->nvec, 2);
        EXPECT_EQ(dst.c.fdata->nfields, src->c.fdata->nfields);
        EXPECT_EQ(field(&dst, "patchlevel", 1), "000");
        ZBfreePropValue(&dst, P_COMPOUNDVEC, nullptr, nullptr);
        // Into another history.
        PropValue *h1 = history(e1);
        ASSERT_EQ(ZBmergeVector(h1, src, P_COMPOUNDVEC, duplicate, nullptr, nullptr), 1);
        // One entry of its own plus two from src make 3, so row 2 checked below is the last one
        // appended.
        EXPECT_EQ(h1->c.fdata->nvec, 3);
        EXPECT_EQ(field(h1, "program", 2), "test");
        if (duplicate) EXPECT_EQ(src->c.fdata->nvec, 2);
        else EXPECT_EQ(src->c.fdata, nullptr);
        ZBdestroyEns(e1, nullptr);
        ZBdestroyEns(e2, nullptr);
    }
}

}  // namespace

namespace {

// A compound vector whose entries other holders share is appended by copy
// even when the source is to be used up: the other holders keep theirs.
TEST(MergeVector, SharedCompoundSourceKeepsItsEntries) {
    zkit_ens *e1 = ZBcreateEns(0, nullptr, nullptr);
    zkit_ens *e2 = ZBcreateEns(0, nullptr, nullptr);
    ZBaddHistory(e1, nullptr, nullptr);
    ZBaddHistory(e2, nullptr, nullptr);
    ZBaddHistory(e2, nullptr, nullptr);
    PropValue *src = history(e2);
    PropValue *h1 = history(e1);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(h1, nullptr);
    // A plain struct copy shares the header without being counted. The raise on the next line
    // makes it a proper second holder.
    PropValue other = *src;
    ASSERT_EQ(ZBmodifyCompoundValueRefcount(src, 1), 1);
    ASSERT_EQ(ZBmergeVector(h1, src, P_COMPOUNDVEC, 0, nullptr, nullptr), 1);
    EXPECT_EQ(h1->c.fdata->nvec, 3);
    EXPECT_EQ(field(h1, "program", 2), "test");
    // The source cell gives up its reference although the entries were copied, so the count falls
    // from 2 to 1 and other becomes the sole holder, which has to free them at the end.
    EXPECT_EQ(src->c.fdata, nullptr);
    ASSERT_NE(other.c.fdata, nullptr);
    EXPECT_EQ(other.c.fdata->nvec, 2);
    EXPECT_EQ(other.c.fdata->vrefcount, 1);
    EXPECT_EQ(field(&other, "program", 0), "test");
    EXPECT_EQ(field(&other, "program", 1), "test");
    ZBfreePropValue(&other, P_COMPOUNDVEC, nullptr, nullptr);
    ZBdestroyEns(e1, nullptr);
    ZBdestroyEns(e2, nullptr);
}

}  // namespace
