// Freeing and replacing property values: element replacement and extraction
// over the value types, freeing slots, clearing descriptors and list
// records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zb_propslots.h"

namespace {

// Writes pvtype again after zbtest_def, so the returned definition holds type t whatever
// zbtest_def left in it. The replace calls below choose their behaviour by that type.
PropDefinitionP typed(const char *name, PropValueType t) {
    PropDefinitionP d = zbtest_def(name, P_ATOM, t);
    d->pvtype = t;
    return d;
}

// The string belongs to the caller, who releases it with ZBstringFree unless a replace call
// without dup has used it up.
PropValue text(const char *s) {
    PropValue v = pv_null;
    ZBsetString(&v.S, s, 0, nullptr);
    return v;
}

// The elements come from ZBmalloc because the library itself grows this vector and releases it
// through ZBfreeVector; a static or stack array would break there.
PropValue ivec(std::initializer_list<int> xs) {
    PropValue v = pv_null;
    v.iv.size = static_cast<uint32_t>(xs.size());
    v.iv.elements = static_cast<int32_t *>(ZBmalloc(sizeof(int32_t) * xs.size()));
    int i = 0;
    for (int x : xs) v.iv.elements[i++] = x;
    return v;
}

// autoextendvectors is a process-wide setting that one of these tests turns on. Resetting it in
// TearDown also covers a test that leaves early through a failed ASSERT, so the next test again
// starts with growth by one element only.
class Replace : public ::testing::Test {
protected:
    void TearDown() override { globcontrol.autoextendvectors = 0; }
};

// Text lists: replacing a word, appending past the end, extracting from a
// text split at tabs.
TEST_F(Replace, TextLists) {
    PropDefinitionP d = typed("A_TESTTEXT", P_STRING);
    // The index counts words from 0. An index past the end appends exactly one word and puts no
    // empty ones in between: index 5 on "a b" gives a third word. A new word that holds a blank or
    // is a lone brace gets wrapped in braces, so that it remains one element when the list is
    // split again.
    struct Row {
        const char *dest, *src;
        int64_t index;
        const char *want;
    } rows[] = {{"a b c", "x", 3, "a b c x"},
                {"a b c", "x y", 1, "a {x y} c"},
                {"a b c", "x", 0, "x b c"},
                {"", "x", 0, "x"},
                {"a b", "{", 5, "a b {{}"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.want);
        PropValue dest = text(r.dest), src = text(r.src);
        // The argument after the index is the dup flag: with 1 the source stays intact and still
        // has to be freed here. The next one selects the direction, 0 for storing into dest and 1
        // for extracting from src.
        ASSERT_EQ(ZBreplacePropValue(&dest, &src, d, r.index, 1, 0, nullptr, nullptr), 1);
        EXPECT_STREQ(dest.S.s, r.want);
        ZBstringFree(&dest, -1, nullptr);
        ZBstringFree(&src, -1, nullptr);
    }
    // The separator depends on the text. With a newline present only newlines split, so "a\nb
    // c\td" keeps its tab in word 1; otherwise a tab wins over blanks, and a run of blanks counts
    // as one separator. An index equal to the number of words succeeds with an empty text, while
    // one more fails: on "a b", index 2 returns 1 and index 3 returns 0.
    struct Ext {
        const char *src;
        int64_t index;
        int result;
        const char *want;
    } ext[] = {{"x\ty z", 1, 1, "y z"},  {"a\nb c\td", 1, 1, "b c\td"}, {"a b  c", 2, 1, "c"},
               {"a b", 2, 1, ""},        {"a b", 3, 0, nullptr}};
    for (const Ext &e : ext) {
        SCOPED_TRACE(e.src);
        PropValue dest = pv_null, src = text(e.src);
        EXPECT_EQ(ZBreplacePropValue(&dest, &src, d, e.index, 1, 1, nullptr, nullptr), e.result);
        if (e.want) {
            // An empty result may be a null pointer or an empty string; both are accepted.
            EXPECT_STREQ(dest.S.s ? dest.S.s : "", e.want);
        }
        ZBstringFree(&dest, -1, nullptr);
        ZBstringFree(&src, -1, nullptr);
    }
}

TEST_F(Replace, ExtractionWithoutDupConsumesTheSource) {
    PropDefinitionP d = typed("A_TESTTEXT", P_STRING);
    PropValue dest = pv_null, src = text("one two");
    // Only "two" is wanted, yet the whole source text is given up, not just that word. Its pointer
    // is null afterwards, which is why src is not freed below.
    ASSERT_EQ(ZBreplacePropValue(&dest, &src, d, 1, 0, 1, nullptr, nullptr), 1);
    EXPECT_STREQ(dest.S.s, "two");
    EXPECT_EQ(src.S.s, nullptr);
    ZBstringFree(&dest, -1, nullptr);
    // Replacing a word without dup uses the source up as well.
    PropValue list = text("a b"), word = text("c");
    ASSERT_EQ(ZBreplacePropValue(&list, &word, d, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_STREQ(list.S.s, "c b");
    EXPECT_EQ(word.S.s, nullptr);
    ZBstringFree(&list, -1, nullptr);
}

TEST_F(Replace, VectorsGrowByOneOrWithAutoextend) {
    PropDefinitionP d = typed("A_TESTIVEC", P_INTVEC);
    char msg[256];
    PropValue v = ivec({1, 2, 3, 4, 5});
    PropValue s = ivec({9});
    // Index 5 is the place right after the last of five elements, so the vector grows by one even
    // with autoextend off.
    ASSERT_EQ(ZBreplacePropValue(&v, &s, d, 5, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(v.iv.size, 6u);
    EXPECT_EQ(v.iv.elements[5], 9);
    // With six elements, index 7 would leave a gap at 6. The call reports error 321 and leaves the
    // vector as it was.
    EXPECT_EQ(ZBreplacePropValue(&v, &s, d, 7, 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(msg, sizeof msg), 321);
    EXPECT_STREQ(msg, "Vector index 7 out of range");
    EXPECT_EQ(v.iv.size, 6u);
    globcontrol.autoextendvectors = 1;
    // With autoextend on, the same call enlarges the vector to index + 1 = 8 elements and fills
    // the skipped element 6 with zero.
    ASSERT_EQ(ZBreplacePropValue(&v, &s, d, 7, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(v.iv.size, 8u);
    EXPECT_EQ(v.iv.elements[6], 0);
    EXPECT_EQ(v.iv.elements[7], 9);
    // Extraction of an element.
    PropValue e = pv_null;
    ASSERT_EQ(ZBreplacePropValue(&e, &v, d, 0, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(e.l, 1);
    // Extraction does not extend: index 8 of an eight-element vector fails although autoextend is
    // still on.
    EXPECT_EQ(ZBreplacePropValue(&e, &v, d, 8, 1, 1, nullptr, nullptr), 0);
    ZBfreeVector(&v, -1, nullptr);
    ZBfreeVector(&s, -1, nullptr);
}

TEST_F(Replace, StringVectorElementsAreCopies) {
    PropDefinitionP d = typed("A_TESTZVEC", P_STRINGVEC);
    PropValue v = ZBmakeStringArray("first", nullptr, nullptr);
    PropValue s = ZBmakeStringArray("second", nullptr, nullptr);
    // Index 1 equals the size of the one-element vector, so this appends. The source is itself a
    // string vector, and its first element is what gets stored.
    ASSERT_EQ(ZBreplacePropValue(&v, &s, d, 1, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(v.zv.size, 2u);
    EXPECT_STREQ(v.zv.elements[1], "second");
    EXPECT_EQ(s.zv.elements, nullptr);  // used up without dup
    PropValue e = pv_null;
    // With dup the extracted string is separate from the vector's element, so e and v are each
    // freed on their own.
    ASSERT_EQ(ZBreplacePropValue(&e, &v, d, 0, 1, 1, nullptr, nullptr), 1);
    EXPECT_STREQ(e.S.s, "first");
    ZBstringFree(&e, -1, nullptr);
    ZBzvecFree(&v, -1, nullptr);
}

TEST_F(Replace, SmallRecordsAndBits) {
    PropDefinitionP ip = typed("A_TESTIPAIR", P_INTPAIR);
    PropValue pair = pv_null, one = pv_null;
    // The source value sits in the first member, ip_x; the index picks the member of the
    // destination. Index 1 therefore stores 7 in ip_y, and index 2 is refused because a pair ends
    // at 1.
    one.ip.ip_x = 7;
    EXPECT_EQ(ZBreplacePropValue(&pair, &one, ip, 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(pair.ip.ip_y, 7);
    EXPECT_EQ(ZBreplacePropValue(&pair, &one, ip, 2, 0, 0, nullptr, nullptr), 0);

    PropDefinitionP bit = typed("A_TESTBIT", P_BIT);
    PropValue flags = pv_null, on = pv_null, e = pv_null;
    on.u = 1;
    EXPECT_EQ(ZBreplacePropValue(&flags, &on, bit, 6, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(flags.u, 1ull << 6);
    EXPECT_EQ(ZBreplacePropValue(&flags, &on, bit, 63, 0, 0, nullptr, nullptr), 1);
    // Bit 70 does not exist: it must not set bit 6 or any other.
    flags.u = 0;
    EXPECT_EQ(ZBreplacePropValue(&flags, &on, bit, 70, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(flags.u, 0u);
    EXPECT_EQ(ZBreplacePropValue(&flags, &on, bit, -2, 0, 0, nullptr, nullptr), 1);  // whole
    // Bit 6 is set on purpose. If an index were reduced modulo 64, 70 would become 6 and the
    // extraction of bit 70 below would find a set bit and succeed instead of returning 0.
    flags.u = 1ull << 6;
    EXPECT_EQ(ZBreplacePropValue(&e, &flags, bit, 6, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(e.l, 1);
    EXPECT_EQ(ZBreplacePropValue(&e, &flags, bit, 70, 1, 1, nullptr, nullptr), 0);

    PropDefinitionP fp = typed("A_TESTFPAIR", P_FLOATPAIR);
    PropValue pt = pv_null, f = pv_null;
    // 2.5 has an exact float representation, so the widened double can be compared without a
    // rounding error.
    pt.fp.fp_y = 2.5f;
    ASSERT_EQ(ZBreplacePropValue(&f, &pt, fp, 1, 1, 1, nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(f.d, 2.5);

    PropDefinitionP iq = typed("A_TESTIQUAD", P_IQUAD);
    PropValue q = pv_null, n = pv_null, x = pv_null;
    // As with the pair, the source is read from its first member, while index 2 addresses iq_x2.
    // The negative value shows that the sign survives the later extraction into l.
    n.iq.iq_x1 = -3;
    ASSERT_EQ(ZBreplacePropValue(&q, &n, iq, 2, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(q.iq.iq_x2, -3);
    ASSERT_EQ(ZBreplacePropValue(&x, &q, iq, 2, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(x.l, -3);
}

TEST_F(Replace, BitvectorBitUpdatesTheCount) {
    PropDefinitionP d = typed("A_TESTBVEC", P_BITVEC);
    PropValue v = pv_null;
    // Forty bits need two 32-bit data words, which puts the count of set bits in elements[2]. Bit
    // 35 lies in the second data word and bit 2 in the first, so both words take part in the test.
    ASSERT_EQ(ZBresizeVector(&v, 40, P_BITVEC, nullptr, nullptr), 1);
    PropValue one = pv_null;
    ASSERT_EQ(ZBresizeVector(&one, 1, P_BITVEC, nullptr, nullptr), 1);
    // Bit 0 of a bit vector is the most significant bit of its first word, so this sets the single
    // bit of the source.
    one.bv.elements[0] = 0x80000000u;
    ASSERT_EQ(ZBreplacePropValue(&v, &one, d, 35, 1, 0, nullptr, nullptr), 1);
    ASSERT_EQ(ZBreplacePropValue(&v, &one, d, 2, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.elements[2], 2u);  // the count word after two data words
    PropValue e = pv_null;
    ASSERT_EQ(ZBreplacePropValue(&e, &v, d, 35, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(e.l, 1);
    PropValue zero = pv_null;
    ASSERT_EQ(ZBresizeVector(&zero, 1, P_BITVEC, nullptr, nullptr), 1);
    // Clearing bit 35 has to lower the count from 2 to 1, with bit 2 still set. A count that was
    // only ever raised would pass the checks above and fail here.
    ASSERT_EQ(ZBreplacePropValue(&v, &zero, d, 35, 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(v.bv.elements[2], 1u);
    ZBfreeVector(&v, -1, nullptr);
    ZBfreeVector(&one, -1, nullptr);
    ZBfreeVector(&zero, -1, nullptr);
}

TEST_F(Replace, BlobByteTakesTheSourcesFirstByte) {
    PropDefinitionP d = typed("A_TESTBLOB", P_BLOB);
    PropValue dest = pv_null, src = pv_null, e = pv_null;
    dest.b.size = 3;
    dest.b.data = static_cast<uint8_t *>(ZBcalloc(3));
    // An empty source has no first byte to take, so the call fails even though index 1 is within
    // the destination.
    EXPECT_EQ(ZBreplacePropValue(&dest, &src, d, 1, 0, 0, nullptr, nullptr), 0);  // no data
    src.b.size = 1;
    src.b.data = static_cast<uint8_t *>(ZBmalloc(1));
    src.b.data[0] = 0xAB;
    EXPECT_EQ(ZBreplacePropValue(&dest, &src, d, 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(dest.b.data[1], 0xAB);
    // Index 3 equals the size of the blob and is refused: unlike an int vector, a blob does not
    // grow by one at its end.
    EXPECT_EQ(ZBreplacePropValue(&dest, &src, d, 3, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(ZBreplacePropValue(&e, &dest, d, 1, 1, 1, nullptr, nullptr), 1);
    // The byte is read as unsigned, giving 171 and not a negative number.
    EXPECT_EQ(e.l, 0xAB);
    ZBblobFree(&dest, -1, nullptr);
    ZBblobFree(&src, -1, nullptr);
}

TEST_F(Replace, CompoundFieldOfASharedValueLeavesTheOtherHolder) {
    PropDefinitionP d = typed("A_TESTCPD2", P_COMPOUND);
    ZBdynamizePropDefinition(d, 0);
    ZBfree(d->subfields);
    d->subfields = ZBdupString("a:int b:string", nullptr);
    // Parsing must come after the new text is in place, since it builds the field list from
    // subfields. From here on field 0 is the int a and field 1 the string b.
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
    PropValue holder = pv_null;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&holder, d, 1, nullptr), 1);
    holder.c.fields[0].l = 5;
    // The plain assignment copies only the pointers, so both values refer to the same field data.
    // Raising the reference count makes the second holder known; without it, the write below could
    // not tell that the data is shared.
    PropValue shared = holder;
    ZBmodifyCompoundValueRefcount(&shared, 1);
    PropValue seven = pv_null;
    seven.l = 7;
    // Writing to shared data first gives this holder a copy of its own: shared gets 7 in the new
    // data, while holder keeps 5 in the old. After that each value has separate data and is freed
    // separately.
    ASSERT_EQ(ZBreplacePropValue(&shared, &seven, d, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(shared.c.fields[0].l, 7);
    EXPECT_EQ(holder.c.fields[0].l, 5);
    EXPECT_NE(shared.c.fdata, holder.c.fdata);
    PropValue word = text("w"), got = pv_null;
    ASSERT_EQ(ZBreplacePropValue(&shared, &word, d, 1, 1, 0, nullptr, nullptr), 1);
    ASSERT_EQ(ZBreplacePropValue(&got, &shared, d, 1, 1, 1, nullptr, nullptr), 1);
    EXPECT_STREQ(got.S.s, "w");
    // The definition has two fields, so index 2 is past the last one.
    EXPECT_EQ(ZBreplacePropValue(&got, &shared, d, 2, 1, 1, nullptr, nullptr), 0);
    ZBstringFree(&got, -1, nullptr);
    ZBstringFree(&word, -1, nullptr);
    ZBcompoundFree(&shared, -1, nullptr);
    ZBcompoundFree(&holder, -1, nullptr);
}

TEST_F(Replace, CompoundVectorRecordsExtendLikeVectors) {
    PropDefinitionP d = typed("A_TESTCPDV", P_COMPOUNDVEC);
    ZBdynamizePropDefinition(d, 0);
    ZBfree(d->subfields);
    d->subfields = ZBdupString("a:int b:int", nullptr);
    ASSERT_EQ(ZBparsePropDefinitionCompoundFields(d, nullptr), 1);
    PropValue v = pv_null, n = pv_null, e = pv_null;
    n.l = 4;
    int64_t field_b = 1 << 15 | 0;  // record 0, field 1 (stored as field + 1 = 2)
    // The index packs two numbers: the record in the low 15 bits and the field number plus one
    // above them. Field 1 of record 0 is thus (2 << 15) | 0 = 65536.
    field_b = (static_cast<int64_t>(2) << 15) | 0;
    // The vector is still empty, so record 0 is the place right after its end and gets created, in
    // the same way as an int vector grows by one.
    ASSERT_EQ(ZBreplacePropValue(&v, &n, d, field_b, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(v.c.fdata->nvec, 1);
    EXPECT_EQ(v.c.fields[1].l, 4);
    // Record 3 would leave a gap after the only record, and autoextend is off, so this fails with
    // the same error 321 as a vector index out of range.
    EXPECT_EQ(ZBreplacePropValue(&v, &n, d, (2 << 15) | 3, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 321);
    // Here the upper part is 3, meaning field 2, but the records have only fields 0 and 1.
    EXPECT_EQ(ZBreplacePropValue(&v, &n, d, (3 << 15) | 0, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(ZBreplacePropValue(&e, &v, d, field_b, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(e.l, 4);
    ZBcompoundFree(&v, -1, nullptr);
}

// Each test works on a new ensemble of its own. The property definitions are made once for the
// suite and shared, which is why the tests compare reference counts with a value read beforehand
// and not with fixed numbers.
class Slots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zbtest_ens_defaults();
        zbtest_def("A_TESTSTR", P_ATOM, P_STRING, "dflt");
    }
    void SetUp() override { ens = ZBcreateEns(0, nullptr, nullptr); }
    void TearDown() override { zbtest_release_ens(ens); }
    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    zkit_ens *ens = nullptr;
};

TEST_F(Slots, FreeingALockedSlotKeepsEverything) {
    zkit_chemobj *atom = zbtest_add_atom(ens);
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                           nullptr, &pac),
              1);
    PropDefinitionP d = pac.ps;
    // Read after attaching, so the count already includes the reference held by the slot; freeing
    // the slot must bring it down by exactly one.
    int count = ZBgetPropRefcount(d);
    ZBsetPacLock(&pac, 1);
    // Returns 1 although the lock kept the slot from being freed. A caller can't tell from the
    // result whether anything was released and has to look at the descriptor.
    EXPECT_EQ(ZBfreePropSlot(&ens->a, pac.slot, nullptr), 1);
    EXPECT_EQ(ens->a.propdesc[pac.slot].ps, d);
    EXPECT_STREQ(atom->pval[pac.slot].S.s, "dflt");
    EXPECT_EQ(ZBgetPropRefcount(d), count);
    ZBsetPacLock(&pac, 0);
    // The list lock protects as well.
    ZBsetChemobjListLocks(&ens->a);
    EXPECT_EQ(ZBfreePropSlot(&ens->a, pac.slot, nullptr), 1);
    EXPECT_EQ(ens->a.propdesc[pac.slot].ps, d);
    ZBresetChemobjListLocks(&ens->a);
    // Releasing the list lock leaves oldlocked set. That bit does not protect the slot: the next
    // call frees it.
    EXPECT_EQ(ens->a.status.oldlocked, 1u);
    EXPECT_EQ(ZBfreePropSlot(&ens->a, pac.slot, nullptr), 1);
    EXPECT_EQ(ens->a.propdesc[pac.slot].ps, nullptr);
    EXPECT_EQ(atom->pval[pac.slot].S.s, nullptr);
    EXPECT_EQ(ZBgetPropRefcount(d), count - 1);
    // The descriptor of the freed slot is ready for the next property.
    EXPECT_EQ(ZBfindFreePropSlot(&ens->a, 1, 0), pac.slot);
}

TEST_F(Slots, FreeingClearsTheLookupEntry) {
    PropDefinitionP a = ZBgetPropDefinition(ZBPROP("A_LABEL"), 2);
    // plookup stores the slot number plus one, with 0 for a property that has no slot. A value of
    // 2 means slot 1, the slot freed next.
    ASSERT_EQ(ens->plookup[a->pid], 2);
    EXPECT_EQ(ZBfreePropSlot(&ens->a, 1, nullptr), 1);
    EXPECT_EQ(ens->plookup[a->pid], 0);
}

TEST_F(Slots, ClearingADescriptorKeepsItsPersistentBits) {
    zkit_propdesc d;
    std::memset(&d, 0, sizeof d);
    d.ps = ZBgetPropDefinition(ZBPROP("A_TESTSTR"), 2);
    d.status.valid = d.status.locked = d.status.autoupd = d.status.filewrite = 1;
    d.status.rpcwrite = 2;
    d.status.mark = 1;
    d.status.virtualprop = 1;
    d.status.flavor = 5;
    d.status.wmode = 3;
    d.nok = 4;
    d.status.maxvalid = 1;
    // The extreme is a string, so clearing the maxvalid bit is not enough: the text in maxv has to
    // go as well.
    d.maxv = text("max");
    d.metadata.parameters = ZBdupString("p=1", nullptr);
    ASSERT_EQ(ZBclearPropdescEntry(&d, nullptr), 1);
    EXPECT_EQ(d.ps, nullptr);
    EXPECT_EQ(d.status.valid, 0u);
    EXPECT_EQ(d.status.locked, 0u);
    EXPECT_EQ(d.status.autoupd, 0u);
    EXPECT_EQ(d.status.filewrite, 0u);
    EXPECT_EQ(d.status.wmode, 0u);
    EXPECT_EQ(d.status.maxvalid, 0u);
    // The origin is reset to its own "empty" value. The four fields checked next, rpcwrite, mark,
    // virtualprop and flavor, are the ones that outlive the clear.
    EXPECT_EQ(d.status.origin, static_cast<unsigned>(PROPORIGIN_EMPTY));
    EXPECT_EQ(d.status.rpcwrite, 2u);
    EXPECT_EQ(d.status.mark, 1u);
    EXPECT_EQ(d.status.virtualprop, 1u);
    EXPECT_EQ(d.status.flavor, 5u);
    EXPECT_EQ(d.nok, 0u);
    EXPECT_EQ(d.metadata.parameters, nullptr);
    EXPECT_EQ(d.maxv.S.s, nullptr);
}

// The clear of an ensemble's filter results and extremes: each of the bits
// it clears, alone and together, goes, and so do the extremes' values; the
// rest of the status stays.  A descriptor holding none of them is left as
// it is.
TEST_F(Slots, ClearingTheEnsemblesFiltersAndExtremesTakesEachBit) {
    zbtest_add_atom(ens);
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                           nullptr, &pac),
              1);
    zkit_propdesc &d = ens->a.propdesc[pac.slot];
    // One bit for each status flag, so that a row can name any combination of them in a single
    // number.
    enum : unsigned { kScope = 1, kNondef = 2, kNonmagic = 4, kXfilter = 8, kMax = 16, kMin = 32 };
    const struct Row {
        const char *name;
        unsigned bits;
    } rows[] = {{"none", 0},          {"scope", kScope},    {"nondefault", kNondef},
                {"nonmagic", kNonmagic}, {"xfilter", kXfilter}, {"max", kMax},
                {"min", kMin},        {"max and min", kMax | kMin},
                {"every one", kScope | kNondef | kNonmagic | kXfilter | kMax | kMin}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // All six flags are written in every round, to 0 as well as to 1, so a row does not depend
        // on what the row before it left behind.
        d.status.scopevalid = (r.bits & kScope) != 0;
        d.status.nondefvalid = (r.bits & kNondef) != 0;
        d.status.nonmagicvalid = (r.bits & kNonmagic) != 0;
        d.status.xfiltervalid = (r.bits & kXfilter) != 0;
        d.status.maxvalid = (r.bits & kMax) != 0;
        d.status.minvalid = (r.bits & kMin) != 0;
        // A text is stored only together with its valid bit. The clear releases it, so nothing is
        // freed in this loop.
        if (r.bits & kMax) d.maxv = text("max");
        if (r.bits & kMin) d.minv = text("min");
        d.status.autoupd = 1;
        // Taken just before the clear, to show that the neighbouring status fields keep whatever
        // value they had.
        const unsigned valid = d.status.valid, origin = d.status.origin;
        ASSERT_EQ(ZBclearAllEnsFiltersAndMinMax(ens), 1);
        EXPECT_EQ(d.status.scopevalid, 0u);
        EXPECT_EQ(d.status.nondefvalid, 0u);
        EXPECT_EQ(d.status.nonmagicvalid, 0u);
        EXPECT_EQ(d.status.xfiltervalid, 0u);
        EXPECT_EQ(d.status.maxvalid, 0u);
        EXPECT_EQ(d.status.minvalid, 0u);
        EXPECT_EQ(d.maxv.S.s, nullptr);
        EXPECT_EQ(d.minv.S.s, nullptr);
        EXPECT_EQ(d.status.valid, valid);
        EXPECT_EQ(d.status.origin, origin);
        EXPECT_EQ(d.status.autoupd, 1u);
        EXPECT_EQ(d.ps, pac.ps);
    }
}


TEST_F(Slots, EmptyingAListRecordKeepsTheSavedLock) {
    zkit_control list;
    std::memset(&list, 0, sizeof list);
    list.propdesc = ZBcreatePropdescVector(4, nullptr, nullptr);
    list.status.pvslot_alloc = 4;
    list.status.locked = 1;
    list.status.oldlocked = 1;
    list.status.setup = 1;
    list.n = 3;
    list.bitsused = 1;
    // The call also releases the descriptor vector and sets the pointer to null, so the test has
    // nothing left to free. Of the two lock bits set above only oldlocked remains.
    EXPECT_EQ(ZBfreeChemobjListFields(&list, 1), 1);
    EXPECT_EQ(list.propdesc, nullptr);
    EXPECT_EQ(list.status.pvslot_alloc, 0u);
    EXPECT_EQ(list.status.locked, 0u);
    EXPECT_EQ(list.status.setup, 0u);
    EXPECT_EQ(list.status.oldlocked, 1u);
    EXPECT_EQ(list.n, 0u);
    EXPECT_EQ(list.bitsused, 0u);
    EXPECT_EQ(ZBfreeChemobjListFields(nullptr, 1), 0);
}

TEST_F(Slots, TypedFrontEndsAndNulling) {
    zkit_chemobj *atom = zbtest_add_atom(ens);
    PropAccess pac;
    ASSERT_EQ(ZBattachProp(ZBPROP("A_TESTSTR"), major(), 0, nullptr, &pac), 1);
    char buf[] = "borrowed";
    EXPECT_EQ(ZBreplaceStringPacValue(&pac, atom, buf, nullptr), 1);
    // Changing the buffer after the call shows that the slot holds a copy and does not point into
    // the caller's memory.
    buf[0] = 'X';
    EXPECT_STREQ(atom->pval[pac.slot].S.s, "borrowed");
    PropValue other = text("other");
    // The last argument asks for a copy, so other still owns its text and is freed below.
    EXPECT_EQ(ZBreplacePacValue(&pac, atom, &other, 1), 1);
    EXPECT_STREQ(atom->pval[pac.slot].S.s, "other");
    ZBstringFree(&other, -1, nullptr);
    PropAccess lpac;
    // The result is 2 and not 1 because a new ensemble already carries A_LABEL; both values mean
    // that lpac can be used.
    ASSERT_EQ(ZBattachProp(ZBPROP("A_LABEL"), major(), 0, nullptr, &lpac), 2);
    EXPECT_EQ(ZBreplaceLongPacValue(&lpac, atom, 42, nullptr), 1);
    EXPECT_EQ(atom->pval[lpac.slot].l, 42);
    // A double stored in an integer property is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(ZBreplaceDoublePacValue(&lpac, atom, 7.9, nullptr), 1);
    EXPECT_EQ(atom->pval[lpac.slot].l, 7);
    EXPECT_EQ(ZBnullChemobjListValues(&lpac), 1);
    EXPECT_EQ(atom->pval[lpac.slot].l, 0);
}

// Resetting an ensemble releases every slot of its lists in one go: plain
// descriptors and those holding extremes or metadata texts, in any order,
// on the ensemble's own values and on the atoms'.  Every reference comes
// back, every lookup entry is cleared and the ensemble's cells are emptied.
TEST_F(Slots, ResettingReleasesEveryKindOfDescriptor) {
    enum Held { kPlain, kExtremes, kMetadata, kBoth };
    struct Row {
        const char *name;
        PropObjectClass cls;
        PropValueType type;
        Held held;
    };
    const Row rows[] = {
        {"E_RELPLAIN1", P_ENS, P_INT, kPlain},       {"E_RELEXTR", P_ENS, P_STRING, kExtremes},
        {"E_RELPLAIN2", P_ENS, P_STRING, kPlain},    {"E_RELMETA", P_ENS, P_INT, kMetadata},
        {"E_RELBOTH", P_ENS, P_STRING, kBoth},       {"E_RELPLAIN3", P_ENS, P_INT, kPlain},
        {"A_RELMETA", P_ATOM, P_INT, kMetadata},     {"A_RELPLAIN", P_ATOM, P_STRING, kPlain},
        {"A_RELBOTH", P_ATOM, P_STRING, kBoth},      {"A_RELEXTR", P_ATOM, P_INT, kExtremes},
    };
    constexpr size_t kRows = sizeof rows / sizeof rows[0];
    for (int i = 0; i < 3; i++) zbtest_add_atom(ens);
    PropDefinitionP defs[kRows];
    int slots[kRows], counts[kRows];
    for (size_t k = 0; k < kRows; k++) {
        const Row &r = rows[k];
        defs[k] = zbtest_def(r.name, r.cls, r.type, r.type == P_STRING ? "dflt" : "7");
        PropAccess pac;
        ASSERT_EQ(ZBattachProp(ZBPROP(r.name), major(), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                               &pac),
                  1)
            << r.name;
        slots[k] = pac.slot;
        // Read after attaching, so it includes the slot's reference; the reset must give back
        // exactly one.
        counts[k] = ZBgetPropRefcount(defs[k]);
        // plookup covers only property numbers below this limit, so the check has to come before
        // the table is indexed.
        ASSERT_LT(static_cast<int64_t>(defs[k]->pid), globcontrol.plookuplimit) << r.name;
        ASSERT_EQ(ens->plookup[defs[k]->pid], pac.slot + 1) << r.name;
        // pac.ctl is the list that received the property, which for the P_ENS rows is not the atom
        // list. Going through ens->a here would mark the wrong descriptor.
        zkit_propdesc &d = pac.ctl->propdesc[pac.slot];
        if (r.held == kExtremes || r.held == kBoth) {
            d.status.maxvalid = d.status.minvalid = 1;
            // String extremes own memory that the release must free, whereas the int ones are
            // stored in the value itself. Both cases are needed to cover the release by type.
            if (r.type == P_STRING) {
                d.maxv = text("zz");
                d.minv = text("aa");
            } else {
                d.maxv.l = 9;
                d.minv.l = 1;
            }
        }
        if (r.held == kMetadata || r.held == kBoth)
            d.metadata.parameters = ZBdupString("p=1", ens->context);
    }
    // The ensemble's own property values are reached by viewing it as a chemobj: its pval cells
    // hold the E_ properties.
    auto *record = reinterpret_cast<zkit_chemobj *>(ens);
    for (size_t k = 0; k < kRows; k++) {
        // Confirms that the cells hold their text before the reset, so that a null pointer found
        // afterwards means it was released.
        if (rows[k].cls == P_ENS && rows[k].type == P_STRING) {
            ASSERT_STREQ(record->pval[slots[k]].S.s, "dflt") << rows[k].name;
        }
    }
    ASSERT_EQ(ZBresetEns(ens, 0, 1, nullptr), 1);
    for (size_t k = 0; k < kRows; k++) {
        const Row &r = rows[k];
        EXPECT_EQ(ZBgetPropRefcount(defs[k]), counts[k] - 1) << r.name;
        EXPECT_EQ(ens->plookup[defs[k]->pid], 0) << r.name;
        EXPECT_EQ(ens->a.n, 0u);
        // The reset may leave the ensemble with fewer cells or none, so the index and the array
        // are checked before a cell is read.
        if (r.cls == P_ENS && slots[k] < record->pvslot_alloc && record->pval) {
            EXPECT_EQ(record->pval[slots[k]].S.s, nullptr) << r.name;
        }
    }
}

// A list of more descriptors than an ordinary one (the release keeps its
// entries on the heap then): every slot goes, in the same way.
TEST_F(Slots, ResettingReleasesAListOfManyDescriptors) {
    constexpr int kMany = 80;
    zbtest_add_atom(ens);
    PropDefinitionP defs[kMany];
    int counts[kMany];
    for (int k = 0; k < kMany; k++) {
        const std::string name = "A_RELMANY" + std::to_string(k);
        // Every third property is a string and the others are ints. Metadata goes to every
        // seventh, so it falls on both types: k = 0 and 21 are strings, k = 7 and 14 ints.
        defs[k] = zbtest_def(name.c_str(), P_ATOM, k % 3 ? P_INT : P_STRING, k % 3 ? "1" : "t");
        PropAccess pac;
        ASSERT_EQ(ZBattachProp(ZBPROP(name.c_str()), major(), ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                               &pac),
                  1)
            << name;
        counts[k] = ZBgetPropRefcount(defs[k]);
        if (k % 7 == 0) pac.ctl->propdesc[pac.slot].metadata.parameters = ZBdupString("p=2", ens->context);
    }
    // Makes sure the list really is a long one; with a short list this test would only repeat the
    // one before it.
    ASSERT_GT(ens->a.status.pvslot_alloc, 64u);
    ASSERT_EQ(ZBresetEns(ens, 0, 1, nullptr), 1);
    for (int k = 0; k < kMany; k++) {
        EXPECT_EQ(ZBgetPropRefcount(defs[k]), counts[k] - 1) << k;
        // So many definitions may get numbers beyond the lookup table, so those are skipped here
        // and judged by their reference count alone.
        if (static_cast<int64_t>(defs[k]->pid) < globcontrol.plookuplimit) {
            EXPECT_EQ(ens->plookup[defs[k]->pid], 0) << k;
        }
    }
}

TEST_F(Slots, FreeSlotSearch) {
    zkit_control list;
    std::memset(&list, 0, sizeof list);
    list.propdesc = ZBcreatePropdescVector(5, nullptr, nullptr);
    list.status.pvslot_alloc = 5;
    PropDefinitionP d = ZBgetPropDefinition(ZBPROP("A_TESTSTR"), 2);
    list.propdesc[0].ps = d;
    list.propdesc[2].ps = d;
    // Slots 0 and 2 are taken, leaving 1, 3 and 4. The first run of two free slots starts at 3, a
    // single one is found at 1, and a run of three does not exist, which gives -1.
    EXPECT_EQ(ZBfindFreePropSlot(&list, 2, 0), 3);
    EXPECT_EQ(ZBfindFreePropSlot(&list, 1, 0), 1);
    EXPECT_EQ(ZBfindFreePropSlot(&list, 3, 0), -1);
    zkit_control other;
    std::memset(&other, 0, sizeof other);
    other.propdesc = ZBcreatePropdescVector(5, nullptr, nullptr);
    other.status.pvslot_alloc = 5;
    other.propdesc[3].ps = d;
    // A slot must be free in both lists. The second list also blocks 3, so only 1 and 4 remain:
    // one slot is found at 1, but there are no two in a row.
    EXPECT_EQ(ZBfindParallelFreePropSlot(&list, &other, 1), 1);
    EXPECT_EQ(ZBfindParallelFreePropSlot(&list, &other, 2), -1);
    // The definition was written into the descriptors directly, without taking a reference, so
    // releasing the two arrays is enough.
    ZBfree(list.propdesc);
    ZBfree(other.propdesc);
}

}  // namespace
