// Compound values, choices and dictionaries: the field list of a
// definition, field lookup by number, name, alias or dotted path, the
// shared and reference-counted field data of compound values, their
// release and copy, the field editors of an object's slot value, choice
// vectors and dictionary entries.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/zkit_malloc_int.h"
#include "types/zkit_input_int.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_entry_int.h"

namespace {

const char *defname(PropDefinitionP ps) {
    return ps && ps->author.itemname ? ps->author.itemname : "";
}

bool is_compound_type(int t) { return t == P_COMPOUND || t == P_COMPOUNDVEC; }
bool is_field_list_type(int t) {
    return t == P_COMPOUND || t == P_COMPOUNDVEC || t == P_CHOICE || t == P_CHOICEVEC;
}
bool is_row_type(int t) { return t == P_COMPOUNDVEC || t == P_CHOICEVEC; }

// Whether name is one of the ","-separated names of a field.
bool in_names(const char *list, const std::string &name) {
    for (const char *p = list; p && *p;) {
        const char *e = p;
        while (*e && *e != ',') ++e;
        if (static_cast<size_t>(e - p) == name.size() && zb_ieq(p, name.data(), name.size()))
            return true;
        p = *e ? e + 1 : e;
    }
    return false;
}

// An optional sign and digits, nothing else.
bool integer_text(const std::string &s, long long *value) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    errno = 0;
    *value = std::strtoll(s.c_str(), nullptr, 10);
    return errno == 0;
}

// One level of a field code: a row or field number, or -1.
int64_t level_code(PropDefinitionP ps, const std::string &name) {
    const CompoundInfo &ci = ps->cpdinfo;
    long long v;
    if (integer_text(name, &v)) {
        if (is_row_type(ps->pvtype)) return v >= 0 && v < ZB_FIELD_SIZE ? v : -1;
        return v >= 0 && v < ci.nfields ? v : -1;
    }
    for (int f = 0; f < ci.nfields; ++f) {
        const CompoundFieldInfo &fi = ci.fields[f];
        bool match = fi.aliases ? in_names(fi.aliases, name) : zb_ieq(fi.primaryname, name);
        if (match || (fi.ps && zb_ieq(fi.ps->author.itemname, name))) return f;
    }
    if (name == "size" || name == "length") return ZB_FIELD_SIZE;
    return -1;
}

// The next level's code r appended to the chain h.
int64_t chain(int64_t h, int64_t r) {
    if (r < 0 || r >= (int64_t(1) << 48) - 1) return -1;
    return h + ((r + 1) << ZB_FIELD_SHIFT);
}

int64_t field_code(PropDefinitionP ps, const std::string &name) {
    if (!ps || ps->cpdinfo.nfields <= 0 || !is_field_list_type(ps->pvtype)) return -1;
    if (zb_blank_text(name.c_str())) return -1;
    size_t dot = name.find('.');
    if (dot == std::string::npos) return level_code(ps, name);
    // A code holds five levels at most: each level shifts the code of the
    // level below, plus one, past its own 15 bits, and no level takes a
    // code of 48 bits or more from below.  Rows of a compound vector and a
    // definition that holds itself make paths of any length (the Parse
    // member of a choice field looks its rest up again): each level counts
    // as a value inside a value, and past the nesting the readers allow a
    // path names nothing without being read further.
    const zbin::NestedRead level;
    if (!level.ok) return -1;
    std::string head = name.substr(0, dot), rest = name.substr(dot + 1);
    int64_t h = level_code(ps, head);
    if (h < 0) return -1;
    long long d;
    if (ps->pvtype == P_COMPOUNDVEC && integer_text(head, &d)) return chain(h, field_code(ps, rest));
    if (h >= ps->cpdinfo.nfields) return -1;
    const CompoundFieldInfo &fi = ps->cpdinfo.fields[h];
    zkit_valuetypedesc *row = zb_pvrow(fi.pt);
    // Element numbers from 32766 up would read as the pseudo fields.
    if (integer_text(rest, &d) && (d < 0 || d >= ZB_FIELD_SIZE)) return -1;
    if (row && row->parse) return chain(h, row->parse(nullptr, fi.ps, rest.c_str(), nullptr));
    if (fi.ps) return chain(h, field_code(fi.ps, rest));
    if (row && (row->flags & PVT_VECTOR) && integer_text(rest, &d))
        return d >= 0 && d < ZB_FIELD_SIZE ? chain(h, d) : -1;
    return h;
}

// The type and embedded definition of field f of a definition's list.
PropValueType field_type(PropDefinitionP ps, int f) {
    if (!ps || f < 0 || f >= ps->cpdinfo.nfields) return P_NULL;
    return ps->cpdinfo.fields[f].pt;
}
PropDefinitionP field_def(PropDefinitionP ps, int f) {
    if (!ps || f < 0 || f >= ps->cpdinfo.nfields) return nullptr;
    return ps->cpdinfo.fields[f].ps;
}

void field_refs(PropDefinitionP ps, int delta) {
    if (!ps) return;
    for (int f = 0; f < ps->cpdinfo.nfields; ++f) {
        if (delta > 0) ZBincrPropRefcount(ps->cpdinfo.fields[f].ps);
        else ZBdecrPropRefcount(ps->cpdinfo.fields[f].ps);
    }
}

void free_field_cell(PropValue *cell, PropDefinitionP ps, int f, ContextP ctx) {
    PropValueType pt = field_type(ps, f);
    if (pt >= 0) ZBfreePropValue(cell, pt, ctx, nullptr);
    else *cell = pv_null;
}

bool is_shared_head(PropDefinitionP ps, const CompoundData *h, const char **which) {
    if (ps->default_pval.c.fdata == h) {
        *which = "default";
        return true;
    }
    if (ps->magic_pval.c.fdata == h) {
        *which = "magic";
        return true;
    }
    return false;
}

char *dup_bytes(const char *s, size_t n, ContextP ctx) {
    return s ? ZBdupStringBytes(s, n, ctx) : nullptr;
}

// The cell of a compound property on an object, an empty value with one
// row made when it has none.
PropValue *slot_cell(PropAccessP pa, zkit_chemobj *cp) {
    if (!pa || !pa->ps || pa->slot < 0) return nullptr;
    PropValue *vals = zb_chemobj_values(cp);
    if (!vals) return nullptr;
    return &vals[pa->slot];
}

}  // namespace

extern "C" {

// ---- field lists ----------------------------------------------------------

int ZBinitCompoundInfo(CompoundInfo *info) {
    if (!info) return 0;
    info->nfields = 0;
    info->fields = nullptr;
    return 1;
}

int ZBfreeCompoundInfo(CompoundInfo *info, int droprefs) {
    if (!info) return 0;
    for (int f = 0; info->fields && f < info->nfields; ++f) {
        ZBfree(info->fields[f].primaryname);
        ZBfree(info->fields[f].aliases);
        if (droprefs) ZBdecrPropRefcount(info->fields[f].ps);
    }
    ZBfree(info->fields);
    return ZBinitCompoundInfo(info);
}

int ZBdupCompoundInfo(CompoundInfo *dst, const CompoundInfo *src) {
    if (!dst || !src) return 0;
    ZBfreeCompoundInfo(dst, 1);
    if (src->nfields <= 0 || !src->fields) return 1;
    auto *fields = static_cast<CompoundFieldInfo *>(
        ZBcalloc(static_cast<size_t>(src->nfields) * sizeof(CompoundFieldInfo)));
    if (!fields) return 0;
    dst->fields = fields;
    dst->nfields = src->nfields;
    for (int f = 0; f < src->nfields; ++f) {
        const CompoundFieldInfo &s = src->fields[f];
        CompoundFieldInfo &d = fields[f];
        d.primaryname = ZBdupString(s.primaryname, nullptr);
        d.aliases = ZBdupString(s.aliases, nullptr);
        if ((s.primaryname && !d.primaryname) || (s.aliases && !d.aliases)) {
            for (int k = 0; k < f; ++k) ZBincrPropRefcount(fields[k].ps);
            ZBfree(d.primaryname);
            ZBfree(d.aliases);
            d.primaryname = d.aliases = nullptr;
            dst->nfields = f;
            ZBfreeCompoundInfo(dst, 1);
            return 0;
        }
        d.pt = s.pt;
        d.idx = s.idx;
        d.ps = s.ps;
    }
    for (int f = 0; f < src->nfields; ++f) ZBincrPropRefcount(fields[f].ps);
    return 1;
}

int ZBparsePropDefinitionCompoundFields(PropDefinitionP ps, ErrorFuncP ef) try {
    if (!ps) return 0;
    ZBfreeCompoundInfo(&ps->cpdinfo, 1);
    std::vector<std::string> words;
    for (const char *p = ps->subfields; p && *p;) {
        while (*p && zb_isblank_char(static_cast<unsigned char>(*p))) ++p;
        const char *e = p;
        while (*e && !zb_isblank_char(static_cast<unsigned char>(*e))) ++e;
        if (e > p) words.emplace_back(p, e);
        p = e;
    }
    ZBfreeDecodedPropValues(ps);
    if (words.empty()) return 1;
    auto *fields = static_cast<CompoundFieldInfo *>(ZBcalloc(words.size() * sizeof(CompoundFieldInfo)));
    if (!fields) return ZBerror(ef, 1);
    CompoundInfo &ci = ps->cpdinfo;
    ci.fields = fields;
    ci.nfields = static_cast<int32_t>(words.size());
    zkit_valuetypedesc *own = zb_pvrow(ps->pvtype);
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string &w = words[k];
        CompoundFieldInfo &fi = fields[k];
        size_t colon = w.find(':');
        std::string names = w.substr(0, colon);
        std::string type = colon == std::string::npos ? "" : w.substr(colon + 1);
        int pt;
        PropDefinitionP embedded = nullptr;
        if (!type.empty()) {
            PropDefinitionP d = ZBlooksLikeProperty(type.c_str())
                                    ? ZBgetPropDefinition(reinterpret_cast<PropArg>(type.c_str()), 2)
                                    : nullptr;
            if (d) {
                if (d->pobjclass != ps->pobjclass) {
                    ZBfreeCompoundInfo(&ci, 1);
                    return ZBerror(ef, 350, defname(ps), defname(d));
                }
                embedded = d;
                pt = d->pvtype;
            } else {
                pt = ZBdecodeValueType(type.c_str(), 0);
            }
        } else {
            pt = own ? own->basetype : P_UNKNOWN;
        }
        if (pt < 0) {
            ZBfreeCompoundInfo(&ci, 1);
            return ZBerror(ef, 126, w.c_str(), defname(ps));
        }
        size_t comma = names.find(',');
        fi.primaryname = ZBdupString(names.substr(0, comma).c_str(), nullptr);
        if (comma != std::string::npos) fi.aliases = ZBdupString(names.c_str(), nullptr);
        if (!fi.primaryname || (comma != std::string::npos && !fi.aliases)) {
            ZBfreeCompoundInfo(&ci, 1);
            return ZBerror(ef, 1);
        }
        fi.pt = static_cast<PropValueType>(pt);
        fi.idx = static_cast<int32_t>(k);
        fi.ps = embedded;
        ZBincrPropRefcount(embedded);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBparsePropDefinitionCompoundFields", ef);
    return 0;
}

int64_t ZBgetNamedCompoundFieldIndex(PropDefinitionP ps, const char *name) try {
    if (!name) return -1;
    return field_code(ps, name);
} catch (...) {
    zkit::report_exception("ZBgetNamedCompoundFieldIndex", nullptr);
    return -1;
}

// ---- compound values ------------------------------------------------------

int ZBallocateEmptyCompoundValue(PropValueP cell, PropDefinitionP ps, int nrows, ContextP ctx) {
    if (!cell) return 0;
    *cell = pv_null;
    if (!ps) return 1;
    if (nrows < 0) nrows = 0;
    auto *h = static_cast<CompoundData *>(ZBcontextCalloc(sizeof(CompoundData), ctx));
    if (!h) return 0;
    h->ps = ps;
    h->vrefcount = 1;
    h->nfields = ps->cpdinfo.nfields;
    h->nvec = h->nvec_alloc = nrows;
    size_t n = static_cast<size_t>(nrows) * static_cast<size_t>(h->nfields > 0 ? h->nfields : 0);
    if (n) {
        cell->c.fields = static_cast<PropValue *>(ZBcontextCalloc(n * sizeof(PropValue), ctx));
        if (!cell->c.fields) {
            ZBcontextFree(h, ctx);
            *cell = pv_null;
            return 0;
        }
    }
    cell->c.fdata = h;
    return 1;
}

int ZBmodifyCompoundValueRefcount(PropValueP cell, int delta) {
    if (!cell || !cell->c.fdata || !cell->c.fdata->ps) return 0;
    CompoundData *h = cell->c.fdata;
    PropDefinitionP ps = h->ps;
    int lock = ZBlockPropertyMutex(ps, 1);
    if (lock == ZB_LOCK_REFUSED) return -1;  // (error 451: the count stays)
    int result;
    bool traced = ps == zb_trace_property();
    if (delta > 0 || h->vrefcount + delta > 0) {
        h->vrefcount += delta;
        result = 1;
        if (traced)
            std::fprintf(stderr, "vref for %s is now %d lock %d\n", defname(ps), h->vrefcount, lock);
    } else {
        if (traced)
            std::fprintf(stderr, "reset vref for %s from %d delta %d lock %d\n", defname(ps),
                         h->vrefcount, delta, lock);
        h->vrefcount = 0;
        result = 0;
    }
    ZBunlockPropertyMutex(ps, lock);
    return result;
}

}  // extern "C"

bool zb_unshare_compound_value(PropValueP cell, ContextP ctx, ErrorFuncP ef) {
    if (!cell || !cell->c.fdata || !cell->c.fdata->ps) return true;
    CompoundData *h = cell->c.fdata;
    PropDefinitionP ps = h->ps;
    if (!is_compound_type(ps->pvtype)) return true;
    int lock = ZBlockPropertyMutex(ps, 1);
    if (lock == ZB_LOCK_REFUSED) return false;  // (error 451: the cell keeps sharing, as on a failed copy)
    bool own = true;
    if (h->vrefcount >= 2) {
        PropValue copy = ZBcompoundDuplication(cell, nullptr, ctx, ef);
        if (copy.c.fdata) {
            h->vrefcount--;
            if (ps == zb_trace_property())
                std::fprintf(stderr, "single decr vref for %s from %d lock %d\n", defname(ps),
                             h->vrefcount, lock);
            *cell = copy;
        } else {
            own = false;  // (the cell keeps sharing)
        }
    }
    ZBunlockPropertyMutex(ps, lock);
    return own;
}

extern "C" {

void ZBmakeCompoundValueSingleRefcounted(PropValueP cell, ContextP ctx, ErrorFuncP ef) {
    zb_unshare_compound_value(cell, ctx, ef);
}

int ZBresizeCompoundArrays(PropValueP cell, int n, ContextP ctx, ErrorFuncP ef) {
    if (!cell || !cell->c.fdata || !cell->c.fdata->ps || cell->c.fdata->ps->cpdinfo.nfields <= 0)
        return ZBerror(ef, 80);
    CompoundData *h = cell->c.fdata;
    PropDefinitionP ps = h->ps;
    if (!cell->c.fields) return 1;
    for (int r = 0; r < h->nvec; ++r)
        for (int f = 0; f < h->nfields; ++f) {
            PropValueType pt = field_type(ps, f);
            zkit_valuetypedesc *row = zb_pvrow(pt);
            if (!row || !(row->flags & PVT_VECTOR)) continue;
            if (!ZBresizeVector(&cell->c.fields[r * h->nfields + f], n, pt, ctx, ef)) return 0;
        }
    return 1;
}

int ZBcompoundFree(PropValueP v, int64_t idx, ContextP ctx) {
    if (!v) return 1;
    CompoundData *h = v->c.fdata;
    if (!h) {
        ZBcontextFree(v->c.fields, ctx);
        *v = pv_null;
        return 1;
    }
    PropDefinitionP ps = h->ps;
    if (!ps || ps->cpdinfo.nfields <= 0) {
        const int left = ZBmodifyCompoundValueRefcount(v, -1);
        if (left < 0) return 0;  // (its lock refused: the cell stays as it was)
        if (!left) {
            ZBcontextFree(v->c.fields, ctx);
            ZBcontextFree(h, ctx);
        }
        *v = pv_null;
        return 1;
    }
    int64_t row = 0, field = -1;
    bool whole = idx < 0;
    if (!whole) {
        if (ps->pvtype == P_COMPOUNDVEC) {
            row = idx & 0x7FFF;
            field = (idx >> ZB_FIELD_SHIFT) - 1;
        } else {
            field = idx;
        }
    }
    const char *which = nullptr;
    int lock = -1;
    if (is_shared_head(ps, h, &which)) lock = ZBlockPropertyMutex(ps, 1);
    if (lock == ZB_LOCK_REFUSED) return 0;  // (error 451: nothing freed)
    if (!whole) {
        // Single field or whole row: the value stays; its references on
        // the field definitions stay with it until the whole release.
        if (row < h->nvec && field < h->nfields) {
            ZBmakeCompoundValueSingleRefcounted(v, ctx, nullptr);
            CompoundData *own = v->c.fdata;
            if (own == h && h->vrefcount >= 2) {
                // (still shared: the copy failed, or its lock was refused)
                ZBunlockPropertyMutex(ps, lock);
                return 0;
            }
            if (v->c.fields) {
                int first = field < 0 ? 0 : static_cast<int>(field);
                int last = field < 0 ? own->nfields - 1 : static_cast<int>(field);
                for (int f = first; f <= last; ++f)
                    free_field_cell(&v->c.fields[row * own->nfields + f], ps, f, ctx);
            }
        }
    } else if (const int left = ZBmodifyCompoundValueRefcount(v, -1); left < 0) {
        ZBunlockPropertyMutex(ps, lock);
        return 0;  // (its lock refused: the cell stays as it was)
    } else if (!left) {
        int rows = h->nvec > h->nvec_alloc ? h->nvec : h->nvec_alloc;
        if (v->c.fields)
            for (int r = 0; r < rows; ++r)
                for (int f = 0; f < h->nfields; ++f)
                    free_field_cell(&v->c.fields[r * h->nfields + f], ps, f, ctx);
        ZBcontextFree(v->c.fields, ctx);
        field_refs(ps, -1);
        if (which) ZBtrace(4, 0, "free %s compound value for %s", which, defname(ps));
        if (ps->default_pval.c.fdata == h) ps->default_pval = pv_null;
        if (ps->magic_pval.c.fdata == h) ps->magic_pval = pv_null;
        ZBcontextFree(h, ctx);
        *v = pv_null;
    } else {
        *v = pv_null;
    }
    ZBunlockPropertyMutex(ps, lock);
    return 1;
}

PropValue ZBcompoundDuplication(PropValueP src, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    if (!src || !src->c.fdata || !src->c.fdata->ps || src->c.fdata->ps->cpdinfo.nfields <= 0)
        return pv_null;
    const CompoundData *sh = src->c.fdata;
    PropDefinitionP sps = sh->ps;
    PropValue r;
    int rows = src->c.fields ? sh->nvec_alloc : 0;
    if (!ZBallocateEmptyCompoundValue(&r, sps, rows, ctx)) {
        ZBerror(ef, 1);
        return pv_null;
    }
    CompoundData *h = r.c.fdata;
    h->nvec = src->c.fields ? sh->nvec : 0;
    if (ps && ps != sps && is_compound_type(ps->pvtype)) h->ps = ps;
    int nf = h->nfields < sh->nfields ? h->nfields : sh->nfields;
    const unsigned failed = zkmem::failed_allocations();
    for (int row = 0; row < h->nvec && row < rows; ++row)
        for (int f = 0; f < nf; ++f) {
            PropValue &from = src->c.fields[row * sh->nfields + f];
            PropValue &to = r.c.fields[row * h->nfields + f];
            const PropValueType ft = field_type(sps, f);
            to = ZBdupPropValue(&from, ft, field_def(sps, f), ctx, ef);
            if (!zb_copy_lost(from, to, ft, failed)) continue;
            // A field that cannot be copied fails the whole copy: the
            // fields made before it go with the value.
            for (int k = 0; k < row * h->nfields + f; ++k)
                free_field_cell(&r.c.fields[k], sps, k % h->nfields, ctx);
            ZBcontextFree(r.c.fields, ctx);
            ZBcontextFree(h, ctx);
            if (ZBgetLastError(0, nullptr, 0) != 1) ZBerror(ef, 1);
            return pv_null;
        }
    // The copy holds one reference on each field's definition.
    field_refs(sps, +1);
    return r;
}

// ---- field editing on an object's slot value -----------------------------

int ZBfreeCompoundField(PropAccessP pa, zkit_chemobj *cp, int64_t code) {
    PropValue *cell = slot_cell(pa, cp);
    if (!cell || code < 0 || code >= pa->ps->cpdinfo.nfields) return 0;
    PropValueType pt = field_type(pa->ps, static_cast<int>(code));
    zkit_valuetypedesc *row = zb_pvrow(pt);
    CompoundData *h = cell->c.fdata;
    if (!row || !row->freevalue || !h || !cell->c.fields || code >= h->nfields) return 1;
    row->freevalue(&cell->c.fields[code], -1, zb_chemobj_context(cp));
    return 1;
}

int ZBfreeNamedCompoundField(PropAccessP pa, zkit_chemobj *cp, const char *name) {
    int64_t code = ZBgetNamedCompoundFieldIndex(pa ? pa->ps : nullptr, name);
    if (code < 0) return 0;
    ZBfreeCompoundField(pa, cp, code);
    return 1;
}

int ZBreplaceCompoundField(PropAccessP pa, zkit_chemobj *cp, int64_t code, PropValueP value,
                           int adopt) {
    PropValue *cell = slot_cell(pa, cp);
    if (!cell || !value || code < 0 || code >= pa->ps->cpdinfo.nfields) return 0;
    ContextP ctx = zb_chemobj_context(cp);
    if (!cell->c.fdata || !cell->c.fields) {
        // A value without field cells gets an empty one first.
        ZBcompoundFree(cell, -1, ctx);
        if (!ZBallocateEmptyCompoundValue(cell, pa->ps, 1, ctx)) return ZBerror(pa->errfunc, 1);
        field_refs(pa->ps, +1);
    }
    // (a value still shared is left as it is: its other holders keep it)
    if (!zb_unshare_compound_value(cell, ctx, nullptr)) return 0;
    ZBfreeCompoundField(pa, cp, code);
    PropValueType pt = field_type(pa->ps, static_cast<int>(code));
    cell->c.fields[code] = adopt ? *value
                                 : ZBdupPropValue(value, pt, field_def(pa->ps, static_cast<int>(code)),
                                                  ctx, pa->errfunc);
    return 1;
}

int ZBreplaceNamedCompoundField(PropAccessP pa, zkit_chemobj *cp, const char *name,
                                PropValueP value, int adopt) {
    int64_t code = ZBgetNamedCompoundFieldIndex(pa ? pa->ps : nullptr, name);
    if (code < 0) return 0;
    return ZBreplaceCompoundField(pa, cp, code, value, adopt);
}

int ZBresizeCompoundField(PropAccessP pa, zkit_chemobj *cp, int64_t code, int n) {
    PropValue *cell = slot_cell(pa, cp);
    if (!cell || code < 0 || code >= pa->ps->cpdinfo.nfields || !cell->c.fdata || !cell->c.fields)
        return 0;
    ContextP ctx = zb_chemobj_context(cp);
    if (!zb_unshare_compound_value(cell, ctx, nullptr)) return 0;  // (still shared: left alone)
    return ZBresizeVector(&cell->c.fields[code], n, field_type(pa->ps, static_cast<int>(code)), ctx,
                          pa->errfunc);
}

int ZBresizeNamedCompoundField(PropAccessP pa, zkit_chemobj *cp, const char *name, int n) {
    int64_t code = ZBgetNamedCompoundFieldIndex(pa ? pa->ps : nullptr, name);
    if (code < 0) return 0;
    return ZBresizeCompoundField(pa, cp, code, n);
}

// ---- choice vectors -------------------------------------------------------

PropValueP ZBenlargeChoiceVec(ChoiceVec *chv, PropDefinitionP ps, int alt, ContextP ctx,
                              ErrorFuncP ef) {
    if (!chv || !ps || alt < 0 || alt >= ps->cpdinfo.nfields) return nullptr;
    PropValue vec = pv_null;
    vec.chv = *chv;
    uint32_t old = chv->size;
    if (!ZBresizeVector(&vec, static_cast<int>(old + 1), P_CHOICEVEC, ctx, ef)) return nullptr;
    *chv = vec.chv;
    PropValue *e = &chv->elements[old];
    PropValueType pt = ps->cpdinfo.fields[alt].pt;
    ChoiceData *cd = e->ch.cdata;
    if (!cd) cd = static_cast<ChoiceData *>(ZBcontextCalloc(sizeof(ChoiceData), ctx));
    PropValue *inner = e->ch.pv;
    if (!inner) inner = static_cast<PropValue *>(ZBcontextCalloc(sizeof(PropValue), ctx));
    if (!cd || !inner) {
        if (cd != e->ch.cdata) ZBcontextFree(cd, ctx);
        if (inner != e->ch.pv) ZBcontextFree(inner, ctx);
        ZBresizeVector(&vec, static_cast<int>(old), P_CHOICEVEC, ctx, ef);
        *chv = vec.chv;
        ZBerror(ef, 1);
        return nullptr;
    }
    if (e->ch.pv) ZBfreePropValue(inner, pt, ctx, ef);
    cd->choiceidx = alt;
    cd->ps = ps;
    cd->pt = pt;
    ZBincrPropRefcount(ps);
    e->ch.cdata = cd;
    e->ch.pv = inner;
    PropDefinitionP fps = ps->cpdinfo.fields[alt].ps;
    if (fps) ZBsetPropValueToDefault(inner, fps, ctx, ef);
    if (is_compound_type(pt)) ZBmakeCompoundValueSingleRefcounted(inner, ctx, ef);
    return e;
}

// ---- dictionaries ---------------------------------------------------------

const char *ZBgetDictionaryValue(DictionaryP dict, const char *key) {
    if (!dict || dict->nentries == 0) return nullptr;
    return static_cast<const char *>(ZBhashTableFind(dict, key, nullptr, nullptr));
}

const char *ZBiterateDictionary(PropValueP cell, int64_t *cursor, const char **value,
                                const char **type) {
    if (!cell || !cursor) return nullptr;
    DictionaryP d = cell->di;
    *cursor = *cursor < 0 ? 0 : *cursor + 1;
    if (!d || d->nentries == 0) return nullptr;
    int64_t pos = *cursor;
    for (int b = 0; b < d->nbuckets; ++b) {
        const HashBucket &bk = d->buckets[b];
        if (pos >= bk.nused) {
            pos -= bk.nused;
            continue;
        }
        if (value) *value = static_cast<const char *>(bk.vals[pos].value);
        if (type) *type = bk.vals[pos].dtype;
        return reinterpret_cast<char **>(bk.keys)[pos];
    }
    return nullptr;
}

int ZBstoreTypedDictionaryField(DictionaryP *dictp, const char *key, const char *text,
                                const char *type_name, int mode, ContextP ctx) try {
    if (!dictp || !key) return 0;
    if (!*dictp) {
        *dictp = ZBcreateHashTable(5, -1, 20, nullptr, ctx);
        if (!*dictp) return 0;
    }
    DictionaryP t = *dictp;
    if (mode != 1 && mode != 2) return ZBhashTableReplaceString(t, key, text, type_name);
    std::string stored;
    if (mode == 2) {
        if (!text || !*text) return 1;
        stored = std::string(" ") + text;
        text = stored.c_str();
    }
    // Copies live in the table's own context, where it releases them.
    char *v = ZBdupString(text, t->context);
    char *ty = ZBdupString(type_name, t->context);
    if ((text && !v) || (type_name && !ty) || !zb_hash_add_owned(t, key, v, ty)) {
        ZBcontextFree(v, t->context);
        ZBcontextFree(ty, t->context);
        return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBstoreTypedDictionaryField", nullptr);
    return 0;
}

int ZBstoreDictionaryField(DictionaryP *dictp, const char *key, const char *text, int mode,
                           ContextP ctx) {
    return ZBstoreTypedDictionaryField(dictp, key, text, nullptr, mode, ctx);
}

int ZBstoreDictionaryFieldBytes(DictionaryP *dictp, const char *key, size_t keylen,
                                const char *text, size_t textlen, int mode, ContextP ctx) {
    char *k = dup_bytes(key, keylen, nullptr);
    char *v = dup_bytes(text, textlen, nullptr);
    int ok = 0;
    if ((!key || k) && (!text || v)) ok = ZBstoreDictionaryField(dictp, k, v, mode, ctx);
    ZBfree(k);
    ZBfree(v);
    return ok;
}

}  // extern "C"

// The position of the first entry whose key is exactly key in the
// dictionary held in the given cell, or -1.
int64_t zb_dictionary_entry_position(DictionaryP d, const char *key) {
    if (!d || d->nentries == 0) return -1;
    int64_t pos = 0;
    if (d->nbytes < 0 && !d->hashfunc) {
        // Equal keys share their bucket: the first entry of the key is the
        // one the table finds, after the entries of the buckets before it.
        int bucket, index;
        if (!ZBhashTableFind(d, key, &bucket, &index) && index < 0) return -1;
        for (int b = 0; b < bucket; ++b) pos += d->buckets[b].nused;
        return pos + index;
    }
    for (int b = 0; b < d->nbuckets; ++b) {
        const HashBucket &bk = d->buckets[b];
        for (int k = 0; k < bk.nused; ++k, ++pos) {
            const char *ek = reinterpret_cast<char **>(bk.keys)[k];
            if ((!ek && !key) || (ek && key && std::strcmp(ek, key) == 0)) return pos;
        }
    }
    return -1;
}

extern "C" int64_t ZBgetDictionaryFieldIndex(zkit_chemobj *cp, PropDefinitionP ps,
                                             const char *key) {
    int slot = zb_chemobj_slot_of(cp, ps);
    PropValue *vals = zb_chemobj_values(cp);
    if (slot < 0 || !vals) return -1;
    return zb_dictionary_entry_position(vals[slot].di, key);
}
