// Record history and vector values edited in place.
//
// The history of an ensemble (E_HISTORY) or reaction (X_HISTORY) is a
// compound vector with one entry per processing step; writers and scripts
// stamp a record with the program, its version, the user, the host and the
// time.  The vector operations set or append elements of string, colour,
// bit and compound vectors from texts, bytes, colour components or other
// vectors; ZBmergeVector is the general append of value merging and of
// readers that collect values piece by piece.  Texts of the vectors come
// from the heap: the value alone does not tell its holder's pool.
#include <cstring>
#include <ctime>
#include <string>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_objects_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"
#include "types/zkit_types_internal.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kBadMajorClass = 467;
constexpr int kE_HISTORY = 3;

zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }

int major_class(const zkit_majorobj *major) {
    return major && major->control && major->control->typedata
               ? static_cast<int>(major->control->typedata->pobjclass)
               : -1;
}

bool white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

// Text preparation of the appending and colour setters: leading white
// space skipped and one pair of enclosing double quotes stripped.  False
// when nothing is left to store (an empty text, white space only, or only
// the characters " \t\n?").
bool prepare(const char *text, std::string *out) {
    if (!text) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && white(*p)) p++;
    const char *t = reinterpret_cast<const char *>(p);
    if (!*t || std::strspn(t, " \t\n?") == std::strlen(t)) return false;
    std::string s(t);
    if (s[0] == '"') {
        s.erase(0, 1);
        if (!s.empty() && s.back() == '"') s.pop_back();
    }
    *out = s;
    return true;
}

// The packed colour of 8-bit channels: red in bits 0-7, green 8-15, blue
// 16-23 and an opaque 0xff in bits 24-31.
uint32_t pack_rgb(int red, int green, int blue) {
    return static_cast<uint32_t>(red & 0xff) | static_cast<uint32_t>(green & 0xff) << 8 |
           static_cast<uint32_t>(blue & 0xff) << 16 | 0xff000000u;
}

// The history definition of a major object: E_HISTORY of an ensemble,
// X_HISTORY of a reaction, or NULL (error 467).
PropDefinitionP history_def(zkit_majorobj *major, ErrorFuncP ef) {
    const int cls = major_class(major);
    PropDefinitionP ps = nullptr;
    if (cls == P_ENS) ps = ZBgetPropDefinition(ZBPROP(kE_HISTORY), 0x2);
    else if (cls == P_REACTION) ps = ZBgetPropDefinition(ZBPROP("X_HISTORY"), 0);
    else {
        ZBerror(ef, kBadMajorClass, "ensemble or reaction");
        return nullptr;
    }
    if (ps && ps->cpdinfo.nfields <= 0) ZBparsePropDefinitionCompoundFields(ps, ef);
    return ps;
}

// The value cell of a slot on the major object that holds it.
PropValue *holder_cell(zkit_majorobj *major, const PropAccess &pac) {
    auto *o = reinterpret_cast<zkit_chemobj *>(major);
    return o->pval && pac.slot >= 0 && pac.slot < o->pvslot_alloc ? &o->pval[pac.slot] : nullptr;
}

// Sets one field of the last history entry when the compound has it.
void set_field(PropValue *cell, PropDefinitionP ps, const char *name, const char *text,
               time_t when, ContextP ctx) {
    const int64_t f = ZBgetNamedCompoundFieldIndex(ps, name);
    CompoundData *h = cell->c.fdata;
    if (f < 0 || !h || f >= h->nfields || h->nvec <= 0 || !cell->c.fields) return;
    PropValue *c = &cell->c.fields[(h->nvec - 1) * h->nfields + f];
    const PropValueType pt = ps->cpdinfo.fields[f].pt;
    ZBfreePropValue(c, pt, ctx, nullptr);
    if (pt == P_DATE || pt == P_TIME || pt == P_DATETIME) {
        c->tsp.ti = static_cast<int64_t>(when);
        c->tsp.tz = 0;
    } else {
        ZBsetString(&c->S, text ? text : "", 0, ctx);
    }
}

// The program name of the history: the script's last path component, or
// the application name.
std::string program_name() {
    const PgmInfo &pi = globcontrol.pgminfo;
    if (pi.script && *pi.script) {
        const char *slash = std::strrchr(pi.script, '/');
        return slash ? slash + 1 : pi.script;
    }
    return pi.appname ? pi.appname : "";
}

// Appends one bit-vector's bits after another's.
int merge_bits(PropValueP dst, PropValueP src, ErrorFuncP ef) {
    const uint32_t n = dst->bv.size, m = src->bv.size;
    if (!ZBresizeVector(dst, static_cast<int>(n + m), P_BITVEC, nullptr, ef)) return 0;
    uint32_t *w = dst->bv.elements;
    const uint32_t *s = src->bv.elements;
    for (uint32_t i = 0; i < m; i++) {
        if (!(s[i / 32] & (1u << (31 - i % 32)))) continue;
        const uint32_t k = n + i;
        w[k / 32] |= 1u << (31 - k % 32);
    }
    const uint32_t words = ZB_BITVEC_WORDS(n + m);
    uint32_t count = 0;
    for (uint32_t i = 0; i + 1 < words; i++) count += static_cast<uint32_t>(__builtin_popcount(w[i]));
    w[words - 1] = count;
    return 1;
}

// Appends the entries of one compound vector to another.
int merge_compounds(PropValueP dst, PropValueP src, int duplicate, ErrorFuncP ef) {
    CompoundData *sh = src->c.fdata;
    if (!sh || sh->nvec <= 0 || sh->nfields <= 0) return 1;
    PropDefinitionP sps = sh->ps;
    const int nf = sh->nfields;
    CompoundData *dh = dst->c.fdata;
    if (!dh) {
        // A header of the record's own size: the field set and field count
        // of the source, no entries.
        dh = static_cast<CompoundData *>(ZBcalloc(sizeof(CompoundData)));
        if (!dh) return ZBerror(ef, kNoMemory);
        dh->ps = sps;
        dh->nfields = nf;
        dh->vrefcount = 1;
        // The value holds one reference on each field's own definition, as
        // every compound value does.
        if (sps)
            for (int f = 0; f < sps->cpdinfo.nfields; f++)
                if (sps->cpdinfo.fields[f].ps) ZBincrPropRefcount(sps->cpdinfo.fields[f].ps);
        ZBfree(dst->c.fields);
        dst->c.fields = nullptr;
        dst->c.fdata = dh;
    } else if (dh->vrefcount > 1) {
        ZBmakeCompoundValueSingleRefcounted(dst, nullptr, ef);
        dh = dst->c.fdata;
        if (dh->vrefcount > 1) return ZBerror(ef, kNoMemory);
    }
    if (dh->nfields != nf) return ZBerror(ef, 80);
    const int total = dh->nvec + sh->nvec;
    if (dh->nvec_alloc < total) {
        void *p = ZBcontextClearRealloc(dst->c.fields, static_cast<size_t>(total) * nf * sizeof(PropValue),
                                        static_cast<size_t>(dh->nvec_alloc) * nf * sizeof(PropValue),
                                        0, nullptr);
        if (!p) return ZBerror(ef, kNoMemory);
        dst->c.fields = static_cast<PropValue *>(p);
        dh->nvec_alloc = total;
    }
    // Entries that other holders share are copied even when the source is
    // used up: the source gives up only its own reference.
    const bool copy = duplicate || sh->vrefcount > 1;
    auto type_of = [&](int f) { return sps && f < sps->cpdinfo.nfields ? sps->cpdinfo.fields[f].pt : P_NULL; };
    auto def_of = [&](int f) { return sps && f < sps->cpdinfo.nfields ? sps->cpdinfo.fields[f].ps : nullptr; };
    for (int r = 0; r < sh->nvec; r++)
        for (int f = 0; f < nf; f++) {
            PropValue *from = &src->c.fields[r * nf + f];
            PropValue *to = &dst->c.fields[(dh->nvec + r) * nf + f];
            if (copy) {
                const unsigned failed_before = zkmem::failed_allocations();
                *to = ZBdupPropValue(from, type_of(f), def_of(f), nullptr, ef);
                if (zb_copy_lost(*from, *to, type_of(f), failed_before)) {
                    // A field that cannot be copied: the copies made go, and
                    // the destination keeps its own entries alone.
                    for (int k = (dh->nvec + r) * nf + f; k >= dh->nvec * nf; k--) {
                        ZBfreePropValue(&dst->c.fields[k], type_of(k % nf), nullptr, ef);
                        dst->c.fields[k] = pv_null;
                    }
                    return ZBerror(ef, kNoMemory);
                }
            } else {
                *to = *from;
                *from = pv_null;
            }
        }
    dh->nvec = total;
    if (!duplicate) ZBfreePropValue(src, P_COMPOUNDVEC, nullptr, ef);
    return 1;
}

}  // namespace

extern "C" {

// ---- history -------------------------------------------------------------------

int ZBenlargeHistory(void *obj, PropAccessP pac, ErrorFuncP ef) {
    zkit_majorobj *major = as_major(obj);
    PropDefinitionP ps = history_def(major, ef);
    if (!ps) return 0;
    PropAccess local;
    PropAccessP a = pac ? pac : &local;
    ZBinitPac(a, ef);
    const int attached = ZBattachPropPS(ps, major, ATTACH_NEWDEFAULT, ef, a);
    if (!attached || a->slot < 0) return 0;
    PropValue *cell = holder_cell(major, *a);
    if (!cell) return 0;
    ContextP ctx = major->context;
    if (!cell->c.fdata && !ZBallocateEmptyCompoundValue(cell, ps, 0, ctx))
        return ZBerror(ef, kNoMemory);
    ZBmakeCompoundValueSingleRefcounted(cell, ctx, ef);
    if (cell->c.fdata->vrefcount > 1) return ZBerror(ef, kNoMemory);
    const int n = cell->c.fdata->nvec + 1;
    if (!ZBresizeVector(cell, n, P_COMPOUNDVEC, ctx, ef)) return 0;
    return n;
}

int ZBaddHistory(void *obj, PropAccessP pac, ErrorFuncP ef) try {
    PropAccess local;
    PropAccessP a = pac ? pac : &local;
    if (!ZBenlargeHistory(obj, a, ef)) return 0;
    zkit_majorobj *major = as_major(obj);
    PropValue *cell = holder_cell(major, *a);
    PropDefinitionP ps = a->ps;
    ContextP ctx = major->context;
    const PgmInfo &pi = globcontrol.pgminfo;
    char patch[8];
    std::snprintf(patch, sizeof patch, "%03d", 0);
    const std::string program = program_name();
    set_field(cell, ps, "program", program.c_str(), 0, ctx);
    set_field(cell, ps, "version", pi.appversion, 0, ctx);
    set_field(cell, ps, "patchlevel", patch, 0, ctx);
    set_field(cell, ps, "pgmdate", nullptr, pi.appdate, ctx);
    set_field(cell, ps, "user", globcontrol.username, 0, ctx);
    set_field(cell, ps, "date", nullptr, std::time(nullptr), ctx);
    set_field(cell, ps, "machine", globcontrol.hostname, 0, ctx);
    ZBpacSetPropStatus(a, 1, PROPORIGIN_CALC, 0);
    return 1;
} catch (...) {
    zkit::report_exception("ZBaddHistory", ef);
    return 0;
}

int ZBremoveHistory(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 1;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneedValid(ZBPROP(kE_HISTORY), as_major(ens), ef, &pac) || pac.slot < 0) return 1;
    PropValue *cell = holder_cell(as_major(ens), pac);
    if (!cell) return 1;
    if (!cell->c.fdata || cell->c.fdata->nvec < 2) {
        ZBpurgeProperty(ens, ZBPROP(kE_HISTORY), 0, ef);
        return 1;
    }
    ContextP ctx = ens->context;
    ZBmakeCompoundValueSingleRefcounted(cell, ctx, ef);
    CompoundData *h = cell->c.fdata;
    // A history still shared (no memory for an own copy) is left as it is:
    // its last entry belongs to the other holders too.
    if (h->vrefcount > 1) return ZBerror(ef, kNoMemory);
    // The fields are freed by the types of the compound's own field list.
    PropDefinitionP ps = h->ps ? h->ps : pac.ps;
    const int last = h->nvec - 1;
    for (int f = 0; f < h->nfields; f++) {
        const PropValueType pt = ps && f < ps->cpdinfo.nfields ? ps->cpdinfo.fields[f].pt : P_NULL;
        ZBfreePropValue(&cell->c.fields[last * h->nfields + f], pt, ctx, ef);
    }
    h->nvec = last;
    return 1;
}

// ---- string vectors ------------------------------------------------------------------

int ZBsetStringVector(PropValueP vec, const char *text, PropDefinitionP, ErrorFuncP ef) {
    if (!vec) return 0;
    int count = 0;
    char **words = nullptr;
    if (!strsplit(text, nullptr, &count, &words)) return ZBerror(ef, kNoMemory);
    int ok = ZBresizeVector(vec, count, P_STRINGVEC, nullptr, ef);
    for (int i = 0; ok && i < count; i++)
        if (!ZBreplaceString(&vec->zv.elements[i], words[i], nullptr)) ok = ZBerror(ef, kNoMemory);
    ZBfree(words);
    return ok;
}

int ZBappendStringVectorBytes(PropValueP vec, const char *bytes, size_t length, PropDefinitionP,
                              ErrorFuncP ef) {
    if (!vec) return 0;
    uint32_t at = vec->zv.size;
    for (uint32_t i = 0; i < vec->zv.size; i++)
        if (!vec->zv.elements[i]) {
            at = i;
            break;
        }
    if (at == vec->zv.size &&
        !ZBresizeVector(vec, static_cast<int>(vec->zv.size + 1), P_STRINGVEC, nullptr, ef))
        return 0;
    if (!ZBreplaceStringBytes(&vec->zv.elements[at], bytes ? bytes : "", bytes ? length : 0, nullptr))
        return ZBerror(ef, kNoMemory);
    return 1;
}

int ZBappendStringVector(PropValueP vec, const char *text, PropDefinitionP def, ErrorFuncP ef) try {
    if (!vec) return 0;
    std::string s;
    if (!prepare(text, &s)) return 1;
    return ZBappendStringVectorBytes(vec, s.data(), s.size(), def, ef);
} catch (...) {
    zkit::report_exception("ZBappendStringVector", ef);
    return 0;
}

// ---- colours -------------------------------------------------------------------------

int ZBsetColor(PropValueP cell, const char *text, PropDefinitionP def, ErrorFuncP ef) {
    if (!cell) return 0;
    ZBfree(cell->color.name);
    cell->color.name = nullptr;
    return ZBcolorStringInput(text, nullptr, def, -1, nullptr, ef, cell);
}

// (a name that cannot be copied fails with error 1 and leaves the cell)
int ZBsetRGBColor(PropValueP cell, int red, int green, int blue, PropDefinitionP) {
    if (!cell) return 0;
    char name[80];
    const char *n = ZBgetColorName(name, sizeof name, red * 257, green * 257, blue * 257, 0xffff, 0);
    char *copy = n ? ZBdupString(n, nullptr) : nullptr;
    if (n && !copy) return ZBerror(nullptr, 1);
    ZBfree(cell->color.name);
    cell->color.name = copy;
    cell->color.rgba = pack_rgb(red, green, blue);
    return 1;
}

int ZBsetColorVector(PropValueP vec, int count, const char *text, PropDefinitionP def,
                     ErrorFuncP ef) try {
    if (!vec || count < 0) return 0;
    std::string s;
    if (!prepare(text, &s)) return 1;
    // Every cell's name goes, those of dropped cells too.
    for (uint32_t i = 0; i < vec->cov.size; i++) {
        ZBfree(vec->cov.elements[i].name);
        vec->cov.elements[i].name = nullptr;
    }
    if (!ZBresizeVector(vec, count, P_COLORVEC, nullptr, ef)) return 0;
    if (!count) return 1;
    PropValue first = pv_null;
    if (!ZBcolorStringInput(s.c_str(), nullptr, def, -1, nullptr, ef, &first)) return 0;
    vec->cov.elements[0] = first.color;
    for (int i = 1; i < count; i++) {
        PropValue copy = ZBcolorDuplication(&first, def, nullptr, ef);
        if (first.color.name && !copy.color.name) return 0;
        vec->cov.elements[i] = copy.color;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBsetColorVector", ef);
    return 0;
}

int ZBsetRGBColorVector(PropValueP vec, int count, int red, int green, int blue,
                        PropDefinitionP def, ErrorFuncP ef) {
    if (!vec || count < 0) return 0;
    for (uint32_t i = static_cast<uint32_t>(count); i < vec->cov.size; i++) {
        ZBfree(vec->cov.elements[i].name);
        vec->cov.elements[i].name = nullptr;
    }
    if (!ZBresizeVector(vec, count, P_COLORVEC, nullptr, ef)) return 0;
    for (int i = 0; i < count; i++) {
        PropValue cell = pv_null;
        cell.color = vec->cov.elements[i];
        if (!ZBsetRGBColor(&cell, red, green, blue, def)) return 0;
        vec->cov.elements[i] = cell.color;
    }
    return 1;
}

int ZBappendColorVector(PropValueP vec, const char *text, PropDefinitionP def, ErrorFuncP ef) try {
    if (!vec) return 0;
    std::string s;
    if (!prepare(text, &s)) return 1;
    PropValue cell = pv_null;
    if (!ZBcolorStringInput(s.c_str(), nullptr, def, -1, nullptr, ef, &cell)) return 0;
    const uint32_t n = vec->cov.size;
    if (!ZBresizeVector(vec, static_cast<int>(n + 1), P_COLORVEC, nullptr, ef)) {
        ZBcolorFree(&cell, -1, nullptr);
        return 0;
    }
    vec->cov.elements[n] = cell.color;
    return 1;
} catch (...) {
    zkit::report_exception("ZBappendColorVector", ef);
    return 0;
}

// ---- merging vectors ----------------------------------------------------------------------

int ZBmergeVector(PropValueP dst, PropValueP src, PropValueType type, int duplicate,
                  PropDefinitionP def, ErrorFuncP ef) {
    if (!dst || !src) return 0;
    if (type == P_COMPOUNDVEC) return merge_compounds(dst, src, duplicate, ef);
    const zkit_valuetypedesc *row =
        static_cast<int>(type) >= 0 && static_cast<int>(type) < ZB_MAX_VALUE_TYPES && pvtab[type].author.itemname ? &pvtab[type] : nullptr;
    if (!row || !(row->flags & PVT_VECTOR)) return ZBerror(ef, 75, "ZBmergeVector", static_cast<int>(type));
    if (!src->iv.size) return 1;
    PropValue work = *src;
    if (duplicate) {
        work = ZBdupPropValue(src, type, def, nullptr, ef);
        if (!work.iv.elements) return ZBerror(ef, kNoMemory);
    }
    if (!dst->iv.size) {
        // An empty destination takes over the storage.
        ZBfreePropValue(dst, type, nullptr, ef);
        *dst = work;
        if (!duplicate) *src = pv_null;
        return 1;
    }
    if (type == P_BITVEC) {
        const int ok = merge_bits(dst, &work, ef);
        ZBfreePropValue(&work, type, nullptr, ef);
        if (!duplicate) *src = pv_null;
        return ok;
    }
    const uint32_t n = dst->iv.size, m = work.iv.size;
    // Room for the moved elements: the growth allocates nothing they own.
    if (!ZBresizeVector(dst, static_cast<int>(n + m), type, nullptr, ef)) {
        if (duplicate) ZBfreePropValue(&work, type, nullptr, ef);
        return 0;
    }
    const size_t es = row->elementsize;
    auto *to = reinterpret_cast<unsigned char *>(dst->iv.elements) + es * n;
    std::memcpy(to, work.iv.elements, es * m);
    // The moved elements now belong to dst: the source's array goes empty.
    std::memset(work.iv.elements, 0, es * m);
    ZBfreePropValue(&work, type, nullptr, ef);
    if (!duplicate) *src = pv_null;
    return 1;
}

}  // extern "C"
