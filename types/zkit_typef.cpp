// Release and duplication of values: the Free and Duplication operations
// of strings, blobs, vectors, colours, qualified numbers, choices, objects
// and dictionaries.  A release returns every block to the context it came
// from and resets the cell; a copy takes every block from the target's
// context and never shares storage with its source.
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "runtime/zkit_malloc_int.h"
#include "types/zkit_types_internal.h"

namespace {

PropValue out_of_memory(ErrorFuncP ef) {
    ZBerror(ef, 1);
    return pv_null;
}

PropValue copy_vector(PropValueP src, size_t elemsize, ContextP ctx, ErrorFuncP ef) {
    if (!src) return pv_null;
    return ZBduplicateVector(src, static_cast<size_t>(src->iv.size) * elemsize, ctx, ef);
}

// Releases the texts of a pointer vector (string or wide-string elements).
template <typename T>
void free_texts(T **elements, uint32_t n, ContextP ctx) {
    for (uint32_t i = 0; i < n; ++i) ZBcontextFree(elements[i], ctx);
}

bool is_empty_cell(const PropValue &v) { return std::memcmp(&v, &pv_null, sizeof v) == 0; }

// A vector of owned texts (narrow or wide) in the cell's member m, freed
// whole (idx below 0, the cell reset) or one element of it.
template <typename Vec>
int free_text_vector(PropValueP v, Vec PropValue::*m, int64_t idx, ContextP ctx) {
    if (!v || !(v->*m).elements) return 1;
    Vec &x = v->*m;
    if (idx < 0) {
        free_texts(x.elements, x.size, ctx);
        ZBcontextFree(x.elements, ctx);
        *v = pv_null;
    } else if (idx < x.size) {
        ZBcontextFree(x.elements[idx], ctx);
        x.elements[idx] = nullptr;
    }
    return 1;
}

// A copy of such a vector, each text copied by dup; absent elements stay
// absent.  The empty cell (error 1) when memory runs out.
template <typename Vec, typename Dup>
PropValue dup_text_vector(PropValueP src, Vec PropValue::*m, Dup dup, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !(src->*m).elements || (src->*m).size == 0) return r;
    const Vec &x = src->*m;
    using Text = std::remove_pointer_t<decltype(x.elements)>;
    uint32_t n = x.size;
    Text *e = static_cast<Text *>(ZBcontextCalloc(n * sizeof(Text), ctx));
    if (!e) return out_of_memory(ef);
    for (uint32_t i = 0; i < n; ++i) {
        if (!x.elements[i]) continue;
        e[i] = dup(x.elements[i], ctx);
        if (!e[i]) {
            free_texts(e, i, ctx);
            ZBcontextFree(e, ctx);
            return out_of_memory(ef);
        }
    }
    (r.*m).size = n;
    (r.*m).elements = e;
    return r;
}

}  // namespace

// Whether a copy lost its source's value: it came back as the empty cell
// from a source that holds something, and a request of the heap layer failed
// on its way (failed: the thread's count of failed requests before it), or
// the value is a text, a counted vector (or blob) of elements or a
// structure, reaction, dataset, dictionary or tree, which only copy to the empty
// cell when short of memory.  (Some values that hold something, such as a
// compound of no fields, copy to the empty cell.)
bool zb_copy_lost(const PropValue &src, const PropValue &copy, PropValueType pt, unsigned failed) {
    if (!is_empty_cell(copy) || is_empty_cell(src)) return false;
    if (zkmem::failed_allocations() != failed) return true;
    // (the text and the object pointer both start the cell)
    const bool text = pt == P_STRING || pt == P_URL || pt == P_XMLSTRING || pt == P_UNICODE;
    if (text) return src.ep != nullptr;
    const zkit_valuetypedesc *row = zb_pvrow(pt);
    if (row && src.ep && (row->duplication == ZBstructureDuplication || row->duplication == ZBreactionDuplication ||
                row->duplication == ZBdatasetDuplication || row->duplication == ZBdictionaryDuplication))
        return true;
    // (a tree's copy fails also where its work list cannot grow, which the
    // heap layer's count does not see)
    if (row && src.tr.tr && row->duplication == ZBtreeDuplication) return true;
    const bool counted = pt == P_BLOB || (row && row->elementsize != 0);
    return counted && src.iv.size != 0;
}

extern "C" {

// ---- plain vectors --------------------------------------------------------

PropValue ZBduplicateVector(PropValueP src, size_t nbytes, ContextP ctx, ErrorFuncP ef) {
    if (!src || !src->iv.elements || src->iv.size == 0) return pv_null;
    PropValue r = pv_null;
    void *p = ZBcontextMalloc(nbytes ? nbytes : 1, ctx);
    if (!p) return out_of_memory(ef);
    std::memcpy(p, src->iv.elements, nbytes);
    r.iv.elements = static_cast<int32_t *>(p);
    r.iv.size = src->iv.size;
    return r;
}

int ZBfreeVector(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    ZBcontextFree(v->iv.elements, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBbvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    if (!src || src->bv.size == 0) return pv_null;
    return ZBduplicateVector(src, 4 * static_cast<size_t>(ZB_BITVEC_WORDS(src->bv.size)), ctx, ef);
}
PropValue ZBcvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 1, ctx, ef);
}
PropValue ZBsvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 2, ctx, ef);
}
PropValue ZBivecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 4, ctx, ef);
}
PropValue ZBfvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 4, ctx, ef);
}
PropValue ZBdvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 8, ctx, ef);
}
PropValue ZBhvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, 8, ctx, ef);
}
PropValue ZBintpairvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, sizeof(IntPair), ctx, ef);
}
PropValue ZBxyvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return copy_vector(src, sizeof(CoXY), ctx, ef);
}

// ---- strings and blobs ----------------------------------------------------

int ZBstringFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    if (!(v->S.len & ZB_STRING_BORROWED)) ZBcontextFree(v->S.s, ctx);
    *v = pv_null;
    return 1;
}

int ZBunicodeFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    if (!(v->uc.len & ZB_STRING_BORROWED)) ZBcontextFree(v->uc.ws, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBstringDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->S.s) return r;
    // (the copy of an owned text of the source's length, as the plain set
    // of its bytes makes it, without the setter's editing flags)
    const size_t n = ZB_STRLEN(src->S);
    auto *t = static_cast<char *>(ZBcontextMalloc(n + 1, ctx));
    if (!t) return out_of_memory(ef);
    std::memcpy(t, src->S.s, n);
    t[n] = 0;
    r.S.s = t;
    r.S.len = static_cast<uint32_t>(n);
    return r;
}

PropValue ZBunicodeDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->uc.ws) return r;
    if (!ZBsetUnicodeStringBytes(&r.uc, src->uc.ws, ZB_STRLEN(src->uc), 0, ctx))
        return out_of_memory(ef);
    return r;
}

int ZBblobFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    ZBcontextFree(v->b.data, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBblobDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || src->b.size == 0 || !src->b.data) return r;
    r.b.data = static_cast<uint8_t *>(ZBcontextMalloc(src->b.size, ctx));
    if (!r.b.data) return out_of_memory(ef);
    std::memcpy(r.b.data, src->b.data, src->b.size);
    r.b.size = src->b.size;
    return r;
}

// ---- vectors of owned texts and colours -----------------------------------

int ZBzvecFree(PropValueP v, int64_t idx, ContextP ctx) {
    return free_text_vector(v, &PropValue::zv, idx, ctx);
}

int ZBucvecFree(PropValueP v, int64_t idx, ContextP ctx) {
    return free_text_vector(v, &PropValue::ucv, idx, ctx);
}

PropValue ZBzvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return dup_text_vector(src, &PropValue::zv, ZBdupString, ctx, ef);
}

PropValue ZBucvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    return dup_text_vector(src, &PropValue::ucv, ZBdupUnicodeString, ctx, ef);
}

int ZBcolorFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    ZBcontextFree(v->color.name, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBcolorDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src) return r;
    r.color.rgba = src->color.rgba;
    if (src->color.name) {
        r.color.name = ZBdupString(src->color.name, ctx);
        if (!r.color.name) return out_of_memory(ef);
    }
    return r;
}

int ZBcolorStringInput(const char *text, const char *, PropDefinitionP, int64_t, ContextP ctx,
                       ErrorFuncP ef, PropValueP out) {
    const char *t = text ? text : "";
    while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\v' || *t == '\f' ||
           static_cast<unsigned char>(*t) == 0xA0)
        t++;
    if (!*t) t = "transparent";
    int r, g, b, a;
    if (!ZBdecodeColor(t, &r, &g, &b, &a)) return ZBerror(ef, 408, text ? text : "");
    if (!out) return 1;
    char name[80];
    const char *n = ZBgetColorName(name, sizeof name, r, g, b, a, 0);
    PropValue v = pv_null;
    v.color.rgba = static_cast<uint32_t>((r >> 8) & 0xff) | static_cast<uint32_t>((g >> 8) & 0xff) << 8 |
                   static_cast<uint32_t>((b >> 8) & 0xff) << 16 |
                   static_cast<uint32_t>((a >> 8) & 0xff) << 24;
    if (n && !(v.color.name = ZBdupString(n, ctx))) return ZBerror(ef, 1);
    *out = v;
    return 1;
}

int ZBcolorvecFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    for (uint32_t i = 0; v->cov.elements && i < v->cov.size; ++i)
        ZBcontextFree(v->cov.elements[i].name, ctx);
    ZBcontextFree(v->cov.elements, ctx);
    *v = pv_null;
    return 1;
}

// Copies the n colour records themselves, then gives each its own name.
PropValue ZBcolorvecDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    if (!src || !src->cov.elements || src->cov.size == 0) return pv_null;
    PropValue r = ZBduplicateVector(src, src->cov.size * sizeof(ZBColor), ctx, ef);
    if (!r.cov.elements) return pv_null;
    for (uint32_t i = 0; i < r.cov.size; ++i) {
        const char *name = src->cov.elements[i].name;
        r.cov.elements[i].name = nullptr;
        if (name && !(r.cov.elements[i].name = ZBdupString(name, ctx))) {
            ZBcolorvecFree(&r, -1, ctx);
            return out_of_memory(ef);
        }
    }
    return r;
}

// ---- qualified numbers ----------------------------------------------------

int ZBiqualFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    ZBcontextFree(v->qi.q, ctx);
    *v = pv_null;
    return 1;
}

int ZBfqualFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v || idx >= 0) return 1;
    ZBcontextFree(v->qf.q, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBiqualDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src) return r;
    r.qi.iv = src->qi.iv;
    if (src->qi.q) {
        r.qi.q = static_cast<IntQualifier *>(ZBdupData(src->qi.q, sizeof(IntQualifier), ctx));
        if (!r.qi.q) return out_of_memory(ef);
    }
    return r;
}

PropValue ZBfqualDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src) return r;
    r.qf.fv = src->qf.fv;
    if (src->qf.q) {
        r.qf.q =
            static_cast<FloatQualifier *>(ZBdupData(src->qf.q, sizeof(FloatQualifier), ctx));
        if (!r.qf.q) return out_of_memory(ef);
    }
    return r;
}

// ---- choices --------------------------------------------------------------

// Releases the whole choice: the reference on its definition, the choice
// data, the inner value under its own type and the inner cell.
int ZBchoiceFree(PropValueP v, int64_t, ContextP ctx) {
    if (!v) return 1;
    int result = 1;
    ChoiceData *cd = v->ch.cdata;
    if (cd) {
        ZBdecrPropRefcount(cd->ps);
        PropValueType pt = cd->pt;
        ZBcontextFree(cd, ctx);
        if (v->ch.pv) {
            zkit_valuetypedesc *row = zb_pvrow(pt);
            if (row && row->freevalue) result = row->freevalue(v->ch.pv, -1, ctx) ? 1 : 0;
        }
    }
    ZBcontextFree(v->ch.pv, ctx);
    *v = pv_null;
    return result;
}

PropValue ZBchoiceDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    if (!src || !src->ch.cdata) return pv_null;
    const ChoiceData *scd = src->ch.cdata;
    PropValue r = pv_null;
    r.ch.pv = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), ctx));
    if (!r.ch.pv) return out_of_memory(ef);
    zkit_valuetypedesc *row = scd->pt ? zb_pvrow(scd->pt) : nullptr;
    if (src->ch.pv) {
        if (row && row->duplication) {
            const unsigned failed = zkmem::failed_allocations();
            *r.ch.pv = row->duplication(src->ch.pv, scd->ps, ctx, ef);
            if (zb_copy_lost(*src->ch.pv, *r.ch.pv, scd->pt, failed)) {
                ZBcontextFree(r.ch.pv, ctx);
                return pv_null;  // the inner copy has reported
            }
        } else {
            *r.ch.pv = *src->ch.pv;
        }
    }
    ChoiceData *cd = static_cast<ChoiceData *>(ZBcontextMalloc(sizeof(ChoiceData), ctx));
    if (!cd) {
        if (row && row->freevalue) row->freevalue(r.ch.pv, -1, ctx);
        ZBcontextFree(r.ch.pv, ctx);
        return out_of_memory(ef);
    }
    *cd = *scd;
    if (ps && ps != scd->ps && (ps->pvtype == P_CHOICE || ps->pvtype == P_CHOICEVEC)) cd->ps = ps;
    ZBincrPropRefcount(cd->ps);
    r.ch.cdata = cd;
    return r;
}

int ZBchoicevecFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v) return 1;
    if (idx >= 0) {
        if (idx >= v->chv.size || !v->chv.elements) return 0;
        return ZBchoiceFree(&v->chv.elements[idx], -1, ctx);
    }
    for (uint32_t i = 0; v->chv.elements && i < v->chv.size; ++i)
        ZBchoiceFree(&v->chv.elements[i], -1, ctx);
    ZBcontextFree(v->chv.elements, ctx);
    *v = pv_null;
    return 1;
}

PropValue ZBchoicevecDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx,
                                 ErrorFuncP ef) {
    if (!src || src->chv.size == 0 || !src->chv.elements) return pv_null;
    uint32_t n = src->chv.size;
    PropValue r = pv_null;
    r.chv.elements = static_cast<PropValue *>(ZBcontextCalloc(n * sizeof(PropValue), ctx));
    if (!r.chv.elements) return out_of_memory(ef);
    r.chv.size = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (!src->chv.elements[i].ch.cdata) continue;
        r.chv.elements[i] = ZBchoiceDuplication(&src->chv.elements[i], ps, ctx, ef);
        if (!r.chv.elements[i].ch.cdata) {
            ZBchoicevecFree(&r, -1, ctx);
            return pv_null;  // the element copy has reported
        }
    }
    return r;
}

// ---- object values --------------------------------------------------------

int ZBstructureFree(PropValueP v, int64_t idx, ContextP) {
    if (!v || idx >= 0) return 1;
    if (v->ep) {
        ZBsetObjectDeletability(v->ep, 1, 0);
        ZBdestroyEns(v->ep, nullptr);
    }
    *v = pv_null;
    return 1;
}

int ZBreactionFree(PropValueP v, int64_t idx, ContextP) {
    if (!v || idx >= 0) return 1;
    if (v->xp) {
        ZBsetObjectDeletability(v->xp, 1, 0);
        ZBdestroyReactionEx(v->xp, 0, nullptr);
    }
    *v = pv_null;
    return 1;
}

int ZBdatasetFree(PropValueP v, int64_t idx, ContextP) {
    if (!v || idx >= 0) return 1;
    if (v->dp) {
        ZBsetObjectDeletability(v->dp, 1, 0);
        ZBdestroyDatasetEx(v->dp, 1, nullptr);
    }
    *v = pv_null;
    return 1;
}

PropValue ZBstructureDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->ep) return r;
    r.ep = ZBdupEnsSimple(src->ep, ctx, ef);
    if (r.ep) ZBsetObjectDeletability(r.ep, 0, 0);
    return r;
}

PropValue ZBreactionDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->xp) return r;
    r.xp = ZBdupReaction(src->xp, ctx, ef);
    if (r.xp) ZBsetObjectDeletability(r.xp, 0, 0);
    return r;
}

PropValue ZBdatasetDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->dp) return r;
    r.dp = ZBdupDatasetEx(nullptr, src->dp, ctx, ef);
    if (r.dp) ZBsetObjectDeletability(r.dp, 0, 0);
    return r;
}

// ---- dictionaries ---------------------------------------------------------

int ZBdictionaryFree(PropValueP v, int64_t idx, ContextP) {
    if (!v || idx >= 0) return 1;
    ZBfreeHashTable(v->di);
    *v = pv_null;
    return 1;
}

// Copies every entry, repeated keys included, in entry order into a table
// of the same shape in the target context.
PropValue ZBdictionaryDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue r = pv_null;
    if (!src || !src->di) return r;
    zkit_hashtable *s = src->di;
    int expected = s->startalloc * s->nbuckets / 2;
    zkit_hashtable *t = ZBcreateHashTable(s->nbuckets, s->nbytes, expected, s->hashfunc, ctx);
    if (!t) return out_of_memory(ef);
    for (int b = 0; b < s->nbuckets; ++b) {
        const HashBucket &bk = s->buckets[b];
        for (int k = 0; k < bk.nused; ++k) {
            const char *key = reinterpret_cast<char **>(bk.keys)[k];
            const char *value = static_cast<const char *>(bk.vals[k].value);
            const char *dtype = bk.vals[k].dtype;
            char *vc = ZBdupString(value, ctx);
            char *dc = ZBdupString(dtype, ctx);
            if ((value && !vc) || (dtype && !dc) || !zb_hash_add_owned(t, key, vc, dc)) {
                ZBcontextFree(vc, ctx);
                ZBcontextFree(dc, ctx);
                ZBfreeHashTable(t);
                return out_of_memory(ef);
            }
        }
    }
    r.di = t;
    return r;
}

}  // extern "C"
