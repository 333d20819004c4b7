// Release and duplication of values, type by type.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "zb_typedef.h"
#include "zorbek.h"

namespace {

// The library is started once for the whole binary: a definition created
// before start-up gives the definition table a code index of its own,
// without the built-in definitions an ensemble needs, so each test would
// otherwise depend on which tests ran before it.
const bool library_started = [] {
    // This runs during static initialisation, ahead of the tests in main, and leaves a library
    // that is already started as it is.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

// Copies with no context, so the result lives on the heap and has to go back through release()
// below. The definition matters to the choice tests, where it can replace the one the source
// holds.
PropValue dup(PropValue &v, int type, PropDefinitionP ps = nullptr) {
    return ZBdupPropValue(&v, static_cast<PropValueType>(type), ps, nullptr, nullptr);
}
// Passes no context, so it suits heap values only; pool values in this file are released with the
// context that made them.
void release(PropValue &v, int type) {
    ZBfreePropValue(&v, static_cast<PropValueType>(type), nullptr, nullptr);
}

// Builds the vector by hand in the shape release() expects: one block for the pointers and a
// separate heap block per text, all without a context.
PropValue stringvec(std::initializer_list<const char *> texts) {
    PropValue v = pv_null;
    v.zv.size = static_cast<uint32_t>(texts.size());
    v.zv.elements = static_cast<char **>(ZBcalloc(texts.size() * sizeof(char *)));
    int i = 0;
    for (const char *t : texts) v.zv.elements[i++] = ZBdupString(t, nullptr);
    return v;
}

using zbtype::newdef;

}  // namespace

TEST(ReleaseAndCopy, BorrowedStringIsLeftAloneAndCopiedAsOwned) {
    char text[] = "borrowed";
    PropValue v = pv_null;
    // The text is an array on the stack, so releasing v must reset the cell without trying to free
    // the characters.
    ZBtmpString(&v.S, text);
    PropValue c = dup(v, P_STRING);
    EXPECT_STREQ(c.S.s, "borrowed");
    EXPECT_NE(c.S.s, text);
    EXPECT_EQ(c.S.len, 8u);  // owned: bit 31 clear
    release(v, P_STRING);
    EXPECT_EQ(v.S.s, nullptr);
    EXPECT_EQ(v.S.len, 0u);
    EXPECT_STREQ(text, "borrowed");
    release(c, P_STRING);
    PropValue empty = pv_null;
    // P_URL values use the same string member, and a NULL text copies as NULL rather than as an
    // empty text.
    PropValue e = dup(empty, P_URL);
    EXPECT_EQ(e.S.s, nullptr);
}

TEST(ReleaseAndCopy, StringCopyHoldsTheSourceBytesAsTheyAre) {
    // (texts the setter's editing flags would change: spaces, quotes,
    // doubled quotes, a NUL inside the counted length)
    struct Case {
        const char *name;
        const char *bytes;
        uint32_t n;
        bool borrowed;
    };
    // The counted length is 5: two letters, the NUL and two more letters. A copy made with strlen
    // would stop after 2.
    static const char inner[] = "ab\0cd";
    const Case cases[] = {{"plain", "CC(=O)O", 7, false},
                          {"empty", "", 0, false},
                          {"spaces and quotes", "  it''s \"x\"  ", 14, false},
                          {"inner NUL", inner, 5, false},
                          {"borrowed", "borrowed text ", 14, true}};
    ContextP none = nullptr;
    ContextP pooled = ZBcreateContext(1 << 12, 0);
    ASSERT_NE(pooled, nullptr);
    // Runs the table once on the heap and once in the pool, since the copy takes its memory from a
    // different place in each.
    for (ContextP ctx : {none, pooled})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ctx ? " pooled" : " heap"));
            PropValue v = pv_null;
            if (c.borrowed) {
                // The borrowed source points straight at the literal, so the copy has to clear the
                // borrowed bit as well as duplicate the bytes.
                ZBtmpString(&v.S, c.bytes);
            } else {
                ASSERT_EQ(ZBsetStringBytes(&v.S, c.bytes, c.n, 0, ctx), 1);
                ASSERT_EQ(v.S.len, c.n);
            }
            PropValue r = ZBdupPropValue(&v, P_STRING, nullptr, ctx, nullptr);
            ASSERT_NE(r.S.s, nullptr);
            EXPECT_NE(r.S.s, v.S.s);
            EXPECT_EQ(r.S.len, c.n);  // owned: bit 31 clear
            // memcmp over the counted length looks past the inner NUL, where a string comparison
            // would stop and miss a truncated copy.
            EXPECT_EQ(std::memcmp(r.S.s, c.bytes, c.n), 0);
            // The terminator sits one past the counted bytes, so the copy needs room for n + 1.
            EXPECT_EQ(r.S.s[c.n], '\0');
            if (ctx) {
                const auto *b = reinterpret_cast<const unsigned char *>(r.S.s);
                // The pool is one block from mem up to mem + poolsize, so an address in that range
                // proves the copy did not fall back to the heap.
                EXPECT_TRUE(b >= ctx->mem && b < ctx->mem + ctx->poolsize);
            }
            // A value must be released with the context it was allocated from, which is why ctx is
            // passed here and not nullptr.
            ZBfreePropValue(&r, P_STRING, ctx, nullptr);
            EXPECT_EQ(r.S.s, nullptr);
            ZBfreePropValue(&v, P_STRING, ctx, nullptr);
        }
    ZBfreeContext(pooled);
}

TEST(ReleaseAndCopy, WideStringCopyOwnsItsText) {
    PropValue v = pv_null;
    ASSERT_EQ(ZBsetUnicodeString(&v.uc, L"w\u00e9de", 0, nullptr), 1);
    PropValue c = dup(v, P_UNICODE);
    EXPECT_EQ(std::wcscmp(c.uc.ws, L"w\u00e9de"), 0);
    EXPECT_NE(c.uc.ws, v.uc.ws);
    // Four wide characters, however many bytes each takes.
    EXPECT_EQ(c.uc.len, 4u);
    release(v, P_UNICODE);
    release(c, P_UNICODE);
}

TEST(ReleaseAndCopy, StringVectorElementRelease) {
    PropValue v = stringvec({"a", "b", "c"});
    // Releasing one element frees its text and leaves a NULL slot. The size stays 3 and "c" keeps
    // its index, so code walking the vector has to expect NULL entries.
    EXPECT_EQ(ZBzvecFree(&v, 1, nullptr), 1);
    EXPECT_EQ(v.zv.size, 3u);
    EXPECT_EQ(v.zv.elements[1], nullptr);
    EXPECT_STREQ(v.zv.elements[2], "c");
    // An index past the end returns 1 here, whereas ZBchoicevecFree returns 0 in the same
    // situation.
    EXPECT_EQ(ZBzvecFree(&v, 5, nullptr), 1);  // beyond the size: nothing
    EXPECT_EQ(v.zv.size, 3u);
    PropValue c = dup(v, P_STRINGVEC);
    ASSERT_EQ(c.zv.size, 3u);
    EXPECT_STREQ(c.zv.elements[0], "a");
    // The gap is copied as a gap and does not shift the later elements.
    EXPECT_EQ(c.zv.elements[1], nullptr);
    EXPECT_NE(c.zv.elements[2], v.zv.elements[2]);
    release(v, P_STRINGVEC);
    EXPECT_EQ(v.zv.elements, nullptr);
    release(c, P_STRINGVEC);
}

TEST(ReleaseAndCopy, VectorCopiesTakeTheRightNumberOfBytes) {
    // A 40-bit vector: two words of bits and the count word.
    PropValue bv = pv_null;
    // The size of a bit vector is in bits. 40 bits need two 32-bit words, and the count word after
    // them makes 12 bytes; copying two words would lose the count.
    bv.bv.size = 40;
    bv.bv.elements = static_cast<uint32_t *>(ZBmalloc(3 * 4));
    bv.bv.elements[0] = 0xF0000000u;
    bv.bv.elements[1] = 0x00800000u;
    // The number of bits set: four in the first word and one in the second.
    bv.bv.elements[2] = 5;
    PropValue c = dup(bv, P_BITVEC);
    ASSERT_NE(c.bv.elements, nullptr);
    EXPECT_EQ(c.bv.size, 40u);
    EXPECT_EQ(std::memcmp(c.bv.elements, bv.bv.elements, 12), 0);
    release(bv, P_BITVEC);
    release(c, P_BITVEC);

    PropValue t = pv_null;
    t.t.size = 9;
    // Nine doubles of 8 bytes are 72 bytes, so here the size counts elements and not bits.
    t.t.elements = static_cast<double *>(ZBmalloc(72));
    for (int i = 0; i < 9; ++i) t.t.elements[i] = i * 1.5;
    PropValue tc = dup(t, P_TENSOR);
    EXPECT_EQ(std::memcmp(tc.t.elements, t.t.elements, 72), 0);
    release(t, P_TENSOR);
    release(tc, P_TENSOR);

    PropValue empty = pv_null;
    PropValue ec = dup(empty, P_INTVEC);
    EXPECT_EQ(ec.iv.elements, nullptr);
    EXPECT_EQ(ec.iv.size, 0u);
}

TEST(ReleaseAndCopy, ColourVectorCopiesWholeRecordsAndNames) {
    PropValue v = pv_null;
    v.cov.size = 3;
    v.cov.elements = static_cast<ZBColor *>(ZBcalloc(3 * sizeof(ZBColor)));
    // Each record may own a heap block for its name, so the copy cannot be a plain copy of the
    // record bytes: both vectors would then free the same name.
    v.cov.elements[0] = {0x000000FFu, ZBdupString("red", nullptr)};
    // A colour without a name has to stay without one after copying.
    v.cov.elements[1] = {0x00FF0000u, nullptr};
    v.cov.elements[2] = {0xFF00FF00u, ZBdupString("green", nullptr)};
    PropValue c = dup(v, P_COLORVEC);
    ASSERT_EQ(c.cov.size, 3u);
    EXPECT_EQ(c.cov.elements[2].rgba, 0xFF00FF00u);
    EXPECT_STREQ(c.cov.elements[2].name, "green");
    EXPECT_NE(c.cov.elements[2].name, v.cov.elements[2].name);
    EXPECT_EQ(c.cov.elements[1].name, nullptr);
    release(v, P_COLORVEC);
    release(c, P_COLORVEC);
}

TEST(ReleaseAndCopy, QualifiedValuesCopyTheirQualifier) {
    PropValue v = pv_null;
    // The number sits in the cell itself while its qualifier hangs on a pointer. Both cells are
    // released below, so the copy needs a qualifier block of its own.
    v.qi.iv = 12;
    v.qi.q = static_cast<IntQualifier *>(ZBmalloc(sizeof(IntQualifier)));
    *v.qi.q = {QUALIFIER_APPROX, 1, 2};
    PropValue c = dup(v, P_IQUAL);
    EXPECT_EQ(c.qi.iv, 12);
    ASSERT_NE(c.qi.q, v.qi.q);
    EXPECT_EQ(c.qi.q->vq, QUALIFIER_APPROX);
    EXPECT_EQ(c.qi.q->delta_plus, 2);
    release(v, P_IQUAL);
    release(c, P_IQUAL);
    EXPECT_EQ(c.qi.q, nullptr);
}

TEST(ReleaseAndCopy, ChoiceCopiedUnderAnotherChoiceTakesItsDefinition) {
    PropDefinitionP a = newdef("A_CHOICE_ONE", P_CHOICE, "name:string count:int");
    PropDefinitionP b = newdef("A_CHOICE_TWO", P_CHOICE, "label:string");
    PropValue v = pv_null;
    // A choice consists of two blocks: pv holds the inner value, and cdata says which type,
    // definition and field index it belongs to.
    v.ch.pv = static_cast<PropValue *>(ZBcalloc(sizeof(PropValue)));
    ZBsetString(&v.ch.pv->S, "inner", 0, nullptr);
    v.ch.cdata = static_cast<ChoiceData *>(ZBcalloc(sizeof(ChoiceData)));
    *v.ch.cdata = {P_STRING, a, 0};
    // A value built by hand has to take its reference itself, because releasing v gives one back.
    // The count of a is now 1.
    ZBincrPropRefcount(a);

    // The copy refers to the same definition and takes a reference of its own, raising the count
    // from 1 to 2.
    PropValue same = dup(v, P_CHOICE, a);
    EXPECT_EQ(same.ch.cdata->ps, a);
    EXPECT_EQ(a->prefcount, 2);
    // Copying under b moves the reference to b but keeps the field index and the inner string
    // type, which both definitions have at index 0.
    PropValue other = dup(v, P_CHOICE, b);
    EXPECT_EQ(other.ch.cdata->ps, b);
    EXPECT_EQ(b->prefcount, 1);
    EXPECT_EQ(other.ch.cdata->choiceidx, 0);
    EXPECT_STREQ(other.ch.pv->S.s, "inner");
    EXPECT_NE(other.ch.pv->S.s, v.ch.pv->S.s);
    PropDefinitionP notchoice = newdef("A_PLAIN", P_INT);
    // A definition that is not a choice is ignored: the copy stays with a, whose count goes from 2
    // to 3.
    PropValue kept = dup(v, P_CHOICE, notchoice);
    EXPECT_EQ(kept.ch.cdata->ps, a);

    release(v, P_CHOICE);
    release(same, P_CHOICE);
    release(other, P_CHOICE);
    release(kept, P_CHOICE);
    // v, same and kept give back the three references to a, and other gives back the one to b. The
    // definitions are deleted below, once nothing refers to them.
    EXPECT_EQ(a->prefcount, 0);
    EXPECT_EQ(b->prefcount, 0);
    EXPECT_EQ(v.ch.cdata, nullptr);
    PropValue empty = pv_null;
    EXPECT_EQ(dup(empty, P_CHOICE).ch.cdata, nullptr);
    ZBdeletePropDefinition(a, nullptr);
    ZBdeletePropDefinition(b, nullptr);
    ZBdeletePropDefinition(notchoice, nullptr);
}

TEST(ReleaseAndCopy, ChoiceVectorElementsAndBounds) {
    PropDefinitionP a = newdef("A_CHOICES", P_CHOICEVEC, "n:int s:string");
    PropValue v = pv_null;
    // The third argument selects the field that types the new element. Field 1 is the string and
    // field 0 the int, so asking in this order shows that the type follows the field and not the
    // position in the vector.
    ASSERT_NE(ZBenlargeChoiceVec(&v.chv, a, 1, nullptr, nullptr), nullptr);
    ASSERT_NE(ZBenlargeChoiceVec(&v.chv, a, 0, nullptr, nullptr), nullptr);
    ASSERT_EQ(v.chv.size, 2u);
    EXPECT_EQ(v.chv.elements[0].ch.cdata->pt, P_STRING);
    EXPECT_EQ(v.chv.elements[1].ch.cdata->pt, P_INT);
    EXPECT_EQ(v.chv.elements[1].ch.cdata->choiceidx, 0);
    EXPECT_EQ(a->prefcount, 2);
    // The definition has fields 0 and 1, so index 2 is refused with NULL and neither the size nor
    // the elements change.
    EXPECT_EQ(ZBenlargeChoiceVec(&v.chv, a, 2, nullptr, nullptr), nullptr);  // no such field
    EXPECT_EQ(v.chv.size, 2u);
    ZBsetString(&v.chv.elements[0].ch.pv->S, "x", 0, nullptr);
    PropValue c = dup(v, P_CHOICEVEC);
    ASSERT_EQ(c.chv.size, 2u);
    EXPECT_STREQ(c.chv.elements[0].ch.pv->S.s, "x");
    // Each element holds a reference of its own: two from v and two from the copy.
    EXPECT_EQ(a->prefcount, 4);
    EXPECT_EQ(ZBchoicevecFree(&c, 2, nullptr), 0);  // beyond the size
    // Freeing one element empties its slot and gives back its single reference, 4 to 3. The later
    // release of c has to pass over that empty slot without giving it back again.
    EXPECT_EQ(ZBchoicevecFree(&c, 0, nullptr), 1);
    EXPECT_EQ(c.chv.elements[0].ch.cdata, nullptr);
    EXPECT_EQ(a->prefcount, 3);
    release(c, P_CHOICEVEC);
    release(v, P_CHOICEVEC);
    EXPECT_EQ(a->prefcount, 0);
    ZBdeletePropDefinition(a, nullptr);
}

TEST(ReleaseAndCopy, StructureReleaseDestroysAndCopyIsNotDeletable) {
    // Other tests in the binary may hold ensembles too, so the checks compare with this starting
    // count.
    const int nens = globcontrol.nens;
    struct zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    PropValue v = pv_null;
    v.ep = ens;
    // A structure value has no elements to free singly, so index 0 returns 1 and the ensemble
    // lives on.
    EXPECT_EQ(ZBstructureFree(&v, 0, nullptr), 1);  // an element index: nothing
    EXPECT_EQ(globcontrol.nens, nens + 1);
    // Releasing the cell destroys the ensemble itself, as the count falling back shows, so no
    // other pointer to it may be used afterwards.
    release(v, P_STRUCTURE);
    EXPECT_EQ(v.ep, nullptr);
    EXPECT_EQ(globcontrol.nens, nens);
    PropValue sub = pv_null;
    sub.ep = ZBcreateEns(0, nullptr, nullptr);
    release(sub, P_SUBSTRUCTURE);
    EXPECT_EQ(sub.ep, nullptr);
    EXPECT_EQ(globcontrol.nens, nens);
    PropValue none = pv_null;
    EXPECT_EQ(dup(none, P_REACTIONDATA).xp, nullptr);
}

TEST(ReleaseAndCopy, TypesWithoutOperationsCopyTheCellAndResetOnRelease) {
    PropValue v = pv_null;
    // The value lies above 2,147,483,647, so passing it through a signed 32-bit field would change
    // it and fail the comparison.
    v.tsp.ti = 4102444800LL;  // 2100-01-01, past the 32-bit range
    v.tsp.tz = -300;
    PropValue c = dup(v, P_DATETIME);
    // Comparing whole cells works because v started as pv_null, which gives the bytes that no
    // field here sets a known value.
    EXPECT_EQ(std::memcmp(&c, &v, sizeof v), 0);
    release(c, P_DATETIME);
    EXPECT_EQ(std::memcmp(&c, &pv_null, sizeof c), 0);
    // P_NULL carries no data, so the copy is the null cell whatever the source cell contains.
    PropValue n = dup(v, P_NULL);
    EXPECT_EQ(std::memcmp(&n, &pv_null, sizeof n), 0);
    EXPECT_EQ(ZBfreePropValue(&v, P_NULL, nullptr, nullptr), 1);
    EXPECT_EQ(v.tsp.ti, 4102444800LL);  // P_NULL: untouched
}

TEST(ReleaseAndCopy, BlobCopy) {
    PropValue v = pv_null;
    v.b.size = 5;
    // The length is passed because the third byte is zero; a text copy would end there.
    v.b.data = static_cast<uint8_t *>(ZBdupData("\x01\x02\x00\x04\x05", 5, nullptr));
    PropValue c = dup(v, P_BLOB);
    EXPECT_EQ(c.b.size, 5u);
    EXPECT_EQ(std::memcmp(c.b.data, "\x01\x02\x00\x04\x05", 5), 0);
    release(v, P_BLOB);
    release(c, P_BLOB);
    EXPECT_EQ(c.b.data, nullptr);
}

namespace {
// A pool for one test, freed with everything still in it when the test ends, also when an
// assertion ends it early.
struct Pool {
    ContextP ctx = ZBcreateContext(1 << 16, 0);
    ~Pool() { ZBfreeContext(ctx); }
    bool holds(const void *p) const {
        auto *b = static_cast<const unsigned char *>(p);
        return b >= ctx->mem && b < ctx->mem + ctx->poolsize;
    }
};
}  // namespace

TEST(ReleaseAndCopy, PoolValuesCopyAndReleaseWithinThePool) {
    Pool pool;
    ASSERT_NE(pool.ctx, nullptr);
    ContextP ctx = pool.ctx;
    // The tests on poolfreesize below depend on this figure: once all values are released, the
    // pool must be back to it.
    const size_t start = ctx->poolfreesize;
    PropDefinitionP def = newdef("A_POOLED", P_COMPOUND, "name:string tags:stringvec n:int");

    PropValue s = pv_null;
    ZBsetString(&s.S, "pooled text", 0, ctx);
    PropValue zv = pv_null;
    zv.zv.size = 2;
    zv.zv.elements = static_cast<char **>(ZBcontextCalloc(2 * sizeof(char *), ctx));
    zv.zv.elements[0] = ZBdupString("one", ctx);
    PropValue cpd;
    ASSERT_EQ(ZBallocateEmptyCompoundValue(&cpd, def, 1, ctx), 1);
    ZBsetString(&cpd.c.fields[0].S, "field", 0, ctx);
    // The field receives a copy and not zv itself. Both are released later, so sharing the blocks
    // would give them back twice.
    cpd.c.fields[1] = ZBdupPropValue(&zv, P_STRINGVEC, nullptr, ctx, nullptr);
    PropValue dict = pv_null;
    ZBstoreDictionaryField(&dict.di, "k", "v", 1, ctx);
    ZBstoreTypedDictionaryField(&dict.di, "k", "w", "string", 2, ctx);
    PropValue colors = pv_null;
    colors.cov.size = 1;
    colors.cov.elements = static_cast<ZBColor *>(ZBcontextCalloc(sizeof(ZBColor), ctx));
    colors.cov.elements[0].name = ZBdupString("blue", ctx);
    // The free space with the originals built and no copies yet, which is the level that releasing
    // the copies has to restore.
    const size_t built = ctx->poolfreesize;

    struct Item {
        PropValue *v;
        int type;
    } items[] = {{&s, P_STRING}, {&zv, P_STRINGVEC}, {&cpd, P_COMPOUND}, {&dict, P_DICTIONARY},
                 {&colors, P_COLORVEC}};
    PropValue copies[5];
    for (int i = 0; i < 5; ++i)
        copies[i] = ZBdupPropValue(items[i].v, static_cast<PropValueType>(items[i].type), nullptr,
                                   ctx, nullptr);
    // The checks follow the pointers down through nested values, since a copy could take its outer
    // block from the pool and still leave an inner text on the heap.
    EXPECT_TRUE(pool.holds(copies[0].S.s));
    EXPECT_TRUE(pool.holds(copies[1].zv.elements));
    EXPECT_TRUE(pool.holds(copies[1].zv.elements[0]));
    EXPECT_TRUE(pool.holds(copies[2].c.fdata));
    EXPECT_TRUE(pool.holds(copies[2].c.fields));
    EXPECT_TRUE(pool.holds(copies[2].c.fields[0].S.s));
    EXPECT_TRUE(pool.holds(copies[2].c.fields[1].zv.elements[0]));
    EXPECT_TRUE(pool.holds(copies[3].di));
    EXPECT_TRUE(pool.holds(ZBgetDictionaryValue(copies[3].di, "k")));
    EXPECT_TRUE(pool.holds(copies[4].cov.elements[0].name));
    EXPECT_LT(ctx->poolfreesize, built);
    for (int i = 0; i < 5; ++i)
        ZBfreePropValue(&copies[i], static_cast<PropValueType>(items[i].type), ctx, nullptr);
    // Equality, and not just a gain, shows that every inner block of the copies came back. The
    // originals are still whole and are released next.
    EXPECT_EQ(ctx->poolfreesize, built);
    for (const Item &it : items) ZBfreePropValue(it.v, static_cast<PropValueType>(it.type), ctx, nullptr);
    EXPECT_EQ(ctx->poolfreesize, start);
    ZBdeletePropDefinition(def, nullptr);
}

namespace {
// A pool with every byte handed out, so that any further allocation fails.
struct FullPool {
    ContextP ctx = ZBcreateContext(4096, 0);
    FullPool() {
        // Block sizes halve from 2048 to 1, and each size is requested until it fails. The last
        // pass takes single bytes, so no small gap is left that a short text could use.
        for (size_t n = 2048; n > 0; n /= 2)
            while (ZBcontextMalloc(n, ctx)) {
            }
    }
    ~FullPool() { ZBfreeContext(ctx); }
};
}  // namespace

TEST(ReleaseAndCopy, CopiesReportExhaustedMemory) {
    FullPool pool;
    // Without this precondition the failures expected below could be missing simply because the
    // pool still had room.
    ASSERT_EQ(ZBcontextMalloc(1, pool.ctx), nullptr);
    PropDefinitionP a = newdef("A_OOM_CHOICE", P_CHOICEVEC, "n:int");
    PropValue vec = pv_null;
    // The source values are built on the heap, so the full pool affects the copy and not the
    // setup.
    ASSERT_NE(ZBenlargeChoiceVec(&vec.chv, a, 0, nullptr, nullptr), nullptr);

    struct Case {
        const char *name;
        PropValue (*copy)(PropValueP, PropDefinitionP, ContextP, ErrorFuncP);
        PropValue *src;
    };
    PropValue dict = pv_null;
    ZBstoreDictionaryField(&dict.di, "k", "v", 1, nullptr);
    PropValue str = pv_null;
    ZBsetString(&str.S, "text", 0, nullptr);
    PropValue zv = stringvec({"a", "b"});
    Case cases[] = {{"choice vector", ZBchoicevecDuplication, &vec},
                    {"dictionary", ZBdictionaryDuplication, &dict},
                    {"string", ZBstringDuplication, &str},
                    {"string vector", ZBzvecDuplication, &zv}};
    for (const Case &c : cases) {
        // Clears what earlier calls left behind, so that the check after the copy sees the error
        // of this case alone.
        ZBgetLastError(1, nullptr, 0);
        PropValue r = c.copy(c.src, nullptr, pool.ctx, nullptr);
        // A failed copy returns the plain null cell, with no pointer to a half-built part.
        EXPECT_EQ(std::memcmp(&r, &pv_null, sizeof r), 0) << c.name;
        EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 1) << c.name;
    }

    // Growing a choice vector that cannot grow leaves it as it was.
    PropValue pooled = pv_null;
    ChoiceVec before = vec.chv;
    EXPECT_EQ(ZBenlargeChoiceVec(&pooled.chv, a, 0, pool.ctx, nullptr), nullptr);
    EXPECT_EQ(pooled.chv.size, 0u);
    EXPECT_EQ(vec.chv.size, before.size);

    // A setter that runs out of memory empties the string and fails.
    ZBString s{nullptr, 0};
    // Out of memory, the setter leaves pointer and length both zero, so the string is consistent
    // and can be set again.
    EXPECT_EQ(ZBsetString(&s, "no room", 0, pool.ctx), 0);
    EXPECT_EQ(s.s, nullptr);
    EXPECT_EQ(s.len, 0u);

    release(vec, P_CHOICEVEC);
    release(dict, P_DICTIONARY);
    release(str, P_STRING);
    release(zv, P_STRINGVEC);
    ZBdeletePropDefinition(a, nullptr);
}

// A choice whose inner value cannot be copied fails as a whole and gives
// back every block it took; an empty vector inside a choice still copies.
TEST(ReleaseAndCopy, ChoiceCopyFailsWhenItsInnerCopyFails) {
    ContextP pool = ZBcreateContext(4096, 0);
    const size_t start = pool->poolfreesize;
    PropDefinitionP a = newdef("A_BIG_CHOICE", P_CHOICE, "text:string items:intvec");
    // 8000 characters cannot fit into 4096 bytes, so the inner copy fails while the pool still has
    // room for the small blocks of the choice.
    const std::string big(8000, 'x');  // more than the whole pool
    PropValue v = pv_null;
    v.ch.pv = static_cast<PropValue *>(ZBcalloc(sizeof(PropValue)));
    ZBsetString(&v.ch.pv->S, big.c_str(), 0, nullptr);
    v.ch.cdata = static_cast<ChoiceData *>(ZBcalloc(sizeof(ChoiceData)));
    *v.ch.cdata = {P_STRING, a, 0};
    ZBincrPropRefcount(a);

    ZBgetLastError(1, nullptr, 0);
    PropValue r = ZBchoiceDuplication(&v, nullptr, pool, nullptr);
    EXPECT_EQ(std::memcmp(&r, &pv_null, sizeof r), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 1);
    // Equal free space means that blocks taken before the inner failure were given back.
    EXPECT_EQ(pool->poolfreesize, start);
    // The one reference left is v's own: the failed copy keeps no hold on the definition.
    EXPECT_EQ(a->prefcount, 1);

    // An inner vector of no elements (a block kept, a size of zero) copies
    // to the empty vector without an error.
    release(*v.ch.pv, P_STRING);
    v.ch.pv->iv.elements = static_cast<int32_t *>(ZBcalloc(sizeof(int32_t)));
    v.ch.pv->iv.size = 0;
    v.ch.cdata->pt = P_INTVEC;
    // Type and field index have to change together: index 1 is the "items:intvec" field of the
    // definition.
    v.ch.cdata->choiceidx = 1;
    r = ZBchoiceDuplication(&v, nullptr, pool, nullptr);
    ASSERT_NE(r.ch.cdata, nullptr);
    EXPECT_EQ(r.ch.pv->iv.size, 0u);
    // A copy with no elements must not be mistaken for a failed allocation, which is why the error
    // state is checked along with the size.
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 0);
    ZBfreePropValue(&r, P_CHOICE, pool, nullptr);
    EXPECT_EQ(pool->poolfreesize, start);

    release(v, P_CHOICE);
    EXPECT_EQ(a->prefcount, 0);
    ZBdeletePropDefinition(a, nullptr);
    ZBfreeContext(pool);
}

TEST(ReleaseAndCopy, ConsumedBlockWithAContextIsCopiedAndFreed) {
    Pool pool;
    ZBString s{nullptr, 0};
    char *block = ZBdupString("heap block", nullptr);
    // A heap block cannot become the text of a pool string, because releasing it later with the
    // context would treat it as pool memory. The setter copies it into the pool and disposes of
    // the block.
    ASSERT_EQ(ZBsetString(&s, block, SETSTR_CONSUME, pool.ctx), 1);
    EXPECT_TRUE(pool.holds(s.s));
    EXPECT_STREQ(s.s, "heap block");
    char *wide = reinterpret_cast<char *>(ZBdupUnicodeString(L"wide", nullptr));
    ZBUnicodeString u{nullptr, 0};
    ASSERT_EQ(ZBsetUnicodeString(&u, reinterpret_cast<wchar_t *>(wide), SETSTR_CONSUME, pool.ctx), 1);
    EXPECT_TRUE(pool.holds(u.ws));
    PropValue c = pv_null;
    // The cell takes over the string, so s must not be released separately. After the release the
    // same cell serves for the wide text.
    c.S = s;
    ZBstringFree(&c, -1, pool.ctx);
    c.uc = u;
    ZBunicodeFree(&c, -1, pool.ctx);
}
