// Slot status: validity of a slot without computing it, the special values
// of a definition (default, magic, null values and range, bounds), status
// bits, locks and write modes of slots and lists, deletability of major
// objects, invalidation after edits and slot metadata.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "zkit_alter.h"
#include "io/zkit_psrv_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kUnknownName = 44;
constexpr unsigned long kThreadFailed = 0x80000;

// Decoding and caching of special values is serialised process-wide: the
// cache bits are tested first without the lock.  Each is made once, as a
// first use that a fork waits for (a child forked while another thread held
// the lock would wait for it for ever).
pthread_mutex_t special_mutex = PTHREAD_MUTEX_INITIALIZER;

class SpecialLock {
    zkit::FirstUse first_use_;  // (entered before the lock, left after it)

public:
    // (a jump out of a computation inside gives it back)
    SpecialLock() {
        zkit::give_back_on_jump(&special_mutex);
        pthread_mutex_lock(&special_mutex);
    }
    ~SpecialLock() {
        pthread_mutex_unlock(&special_mutex);
        zkit::no_longer_given_back(&special_mutex);
    }
    SpecialLock(const SpecialLock &) = delete;
    SpecialLock &operator=(const SpecialLock &) = delete;
};

bool cached(const zkit_propdef *ps, uint32_t bit) {
    return (__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & bit) != 0;
}
void set_cached(zkit_propdef *ps, uint32_t bit) {
    __atomic_or_fetch(&ps->pstatus, bit, __ATOMIC_RELEASE);
}

void put(PropValueP out, const PropValue &v) {
    if (out) *out = v;
}
// A copy of a special value's cell for the caller.
void put_special(PropValueP out, const PropValue *cell) {
    if (out) *out = zbp::load_special(cell);
}

// Decodes text into cell and reports success.  The value the cell held is
// let go once the cell holds the new one (retired while other threads run:
// a reader that found the cell's bit set before it was cleared may be
// copying the old one, or using its copy).
bool decode_into(PropDefinitionP ps, const char *text, PropValue *cell, ErrorFuncP ef) {
    PropValue v = pv_null;
    const bool ok = ZBdecodeDefaultValue(text, ps, nullptr, ef, &v) != 0;
    zbp::replace_special(cell, ok ? v : pv_null, ps->pvtype);
    return ok;
}

// Replaces an owned text field of a definition; an empty text clears it.
// False (error 1) when memory is short: a definition that cannot own its
// texts keeps the field as it was.
bool replace_text(PropDefinitionP ps, char *&field, const char *text) {
    if (!ZBdynamizePropDefinition(ps, 0)) return false;
    ZBfree(field);
    field = text && *text ? ZBdupString(text, nullptr) : nullptr;
    return !(text && *text && !field);
}

// The base definition of a derived one ("NAME%", "NAME/n").
PropDefinitionP base_definition(PropDefinitionP ps) {
    if (!ps || !ps->author.itemname) return ps;
    char buf[ZB_MAXPROPNAME + 1];
    std::snprintf(buf, sizeof buf, "%s", ps->author.itemname);
    char *cut = std::strchr(buf, '%');
    char *slash = std::strchr(buf, '/');
    if (!cut && !slash) return ps;
    if (cut) *cut = '\0';
    if (slash) *slash = '\0';
    PropDefinitionP base = ZBgetPropDefinition(reinterpret_cast<PropArg>(buf), 1);
    return base ? base : ps;
}

zkit_propdesc *desc_of(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->propdesc || pac->slot < 0 ||
        pac->slot >= zb10::nslots(pac->ctl))
        return nullptr;
    return &pac->ctl->propdesc[pac->slot];
}

// Calls f on each descriptor of the run of pac (one when it has no
// definition).
template <typename F>
void for_each_run_desc(PropAccessP pac, F f) {
    if (!desc_of(pac)) return;
    int w = pac->ps ? zb10::run_width(pac->ctl, pac->slot, pac->ps) : 1;
    for (int i = 0; i < w; i++) f(pac->ctl->propdesc[pac->slot + i]);
}

zkit_control *class_list(PropDefinitionP ps, zkit_majorobj *major) {
    return ZBfindPropertyChemobjList(ps, major, 0, nullptr);
}

// Whether a definition of one of an ensemble's own lists (ensemble,
// molecule, atom, bond, ring) is surely not on its list: the list's slot
// search reads the ensemble's code-to-slot entry for such a definition and
// takes an empty entry as the answer, so the long way would find nothing.
bool not_on_own_list(PropDefinitionP ps, zkit_majorobj *major) {
    if (!ps || !zb10::is_ensemble(major) || ps->instance > 1 ||
        static_cast<int64_t>(ps->pid) >= globcontrol.plookuplimit)
        return false;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    zkit_control *ctl = zb10::own_list(ens, ps->pobjclass);
    if (!ctl) return false;
    if (!ctl->status.setup || !ctl->propdesc) return true;
    if (!ctl->typedata || ctl->father != major ||
        ctl->typedata->pobjclass != static_cast<int>(ps->pobjclass))
        return false;
    const int e = ens->plookup[ps->pid];
    return !(e > 0 && e <= zb10::nslots(ctl));
}

// The slot of ps on its own list of an ensemble as zb10::own_slot finds it
// (>= 0, *ctlp the list), -2 when not_on_own_list tells that it is surely not
// there, else -1: the two tests in one pass over the list's fields.
__attribute__((always_inline)) inline int own_slot_or_absent(PropDefinitionP ps, zkit_majorobj *major,
                                                             zkit_control **ctlp) {
    const int slot = zb10::own_table_slot(ps, major, ctlp);
    if (slot == -1 && (!ps || ps->instance > 1 || !zb10::is_ensemble(major) || ps->pid == 0 ||
                       static_cast<int64_t>(ps->pid) >= globcontrol.plookuplimit))
        return not_on_own_list(ps, major) ? -2 : -1;
    return slot;
}

using zb10::clear_pac;
using zb10::set_status;

// The usual question, answered through the ensemble's code-to-slot table:
// 1 when the slot is valid (pac, when given, filled), 0 when it is surely
// not (pac cleared), -1 when the long way must tell.
__attribute__((always_inline)) inline int valid_own(PropDefinitionP ps, zkit_majorobj *major,
                                                    ErrorFuncP ef, PropAccessP pac) {
    zkit_control *ctl = nullptr;
    const int slot = own_slot_or_absent(ps, major, &ctl);
    return zb10::table_validity(ctl, slot, ef, pac);
}

int need_valid(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac,
               bool anyinstance) {
    PropAccess local;
    bool callers = pac != nullptr;
    if (!pac) pac = &local;
    auto not_valid = [&]() {
        clear_pac(pac, ef);
        return 0;
    };
    if (!ps || !major) return not_valid();
    // (a request without anyinstance has been put to valid_own first, and
    // comes here only when that could not tell)
    // The ensemble keeps the classes above ring in auxiliary lists; without
    // any there is nothing to find.
    if (!anyinstance && zb10::is_ensemble(major) && ps->pobjclass > P_RING &&
        ps->pobjclass != P_REACTION && reinterpret_cast<zkit_ens *>(major)->nauxctl == 0)
        return not_valid();
    zkit_control *ctl = class_list(ps, major);
    if (!ctl || !ctl->status.setup ||
        !ZBfindPropertyOnChemobjList(ps, ctl, anyinstance ? 0 : 1, ef, pac))
        return not_valid();
    zkit_propdesc *desc = &ctl->propdesc[pac->slot];
    // A slot waiting for a remote reply has no value yet; past its wait it
    // is released and counts as failed.
    if (desc->status.underway && !desc->tid && desc->underwayuntil) {
        zbpsrv::async_expired(desc);
        return not_valid();
    }
    if (!desc->status.valid) return not_valid();
    if (!desc->status.underway || !desc->tid) return 1;
    int res = ZBwaitForPropertyThreadComputation(desc);
    if (res) return res;
    int w = zb10::run_width(ctl, pac->slot, desc->ps);
    for (int i = 0; i < w; i++) ZBfreePropSlot(ctl, pac->slot + i, zb10::father_context(ctl));
    ZBinitPac(pac, ef);
    if (callers) pac->flags |= kThreadFailed;
    return 0;
}

}  // namespace

__attribute__((noinline)) void zb10::purge_extremes(zkit_propdesc *d, const zkit_control *ctl) {
    ZBpurgeMinMaxPropdesc(d, zb10::father_context(ctl));
}

__attribute__((noinline)) int zb10::set_run_status(zkit_control *ctl, int slot, int valid, int origin,
                                                  int minmax) {
    zkit_propdesc *d = &ctl->propdesc[slot];
    const int w = run_width(ctl, slot, d->ps);
    for (int i = 0; i < w; i++) set_desc_status(d[i], ctl, valid, origin, minmax);
    return 1;
}

extern "C" {

// ---- validity ----------------------------------------------------------------------

int ZBneedValid(PropArg prop, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    // (most requests name a code: its definition is read in place)
    PropDefinitionP ps = prop < ZB_PROPARG_NAME_MIN ? zb10::code_definition(prop)
                                                    : ZBgetPropDefinition(prop, 2);
    if (ps && major) {
        const int r = valid_own(ps, major, ef, pac);
        if (r >= 0) return r;
    }
    return need_valid(ps, major, ef, pac, false);
}

int ZBneedValidPS(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    if (ps && major) {
        const int r = valid_own(ps, major, ef, pac);
        if (r >= 0) return r;
    }
    return need_valid(ps, major, ef, pac, false);
}

int ZBneedValidPSAnyInstance(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef,
                             PropAccessP pac) {
    return need_valid(ps, major, ef, pac, true);
}

int ZBpacIsValid(PropAccessP pac) {
    if (!pac) return 1;
    zkit_propdesc *d = desc_of(pac);
    return d && d->ps == pac->ps && d->status.valid ? 1 : 0;
}

int ZBneedMultiValid(PropArg prop, zkit_majorobj *major, ErrorFuncP, PropAccess *pacs, int max) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    zkit_control *ctl = ps ? class_list(ps, major) : nullptr;
    if (!ctl || !ctl->propdesc) return 0;
    int n = 0;
    for (int i = 0; i < zb10::nslots(ctl); i++) {
        zkit_propdesc &d = ctl->propdesc[i];
        if (!d.ps || !d.status.valid || d.status.nthofset || base_definition(d.ps) != ps) continue;
        if (pacs && n < max) {
            PropAccess &p = pacs[n];
            std::memset(&p, 0, sizeof p);
            p.slot = i;
            p.ctl = ctl;
            p.ps = ps;
            p.modcount = ctl->modcount;
            p.globmodcount = major->globmodcount;
            p.flags = 0;
            p.iteratorcp = ctl->first;
        }
        n++;
    }
    return n;
}

int ZBfindHighestMultiProperty(zkit_majorobj *major, const char *name, ErrorFuncP ef) {
    PropDefinitionP ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 2);
    if (!ps || !ZBneedValidPS(ps, major, ef, nullptr)) return 0;
    zkit_control *ctl = class_list(ps, major);
    int best = 1;
    for (int i = 0; ctl && i < zb10::nslots(ctl); i++) {
        zkit_propdesc &d = ctl->propdesc[i];
        if (!d.ps || !d.status.valid || !(d.ps->pflags & MULTI) || !d.ps->author.itemname)
            continue;
        if (base_definition(d.ps) != ps) continue;
        const char *slash = std::strrchr(d.ps->author.itemname, '/');
        if (!slash) continue;
        int n = std::atoi(slash + 1);
        if (n > best) best = n;
    }
    return best;
}

// ---- special values ----------------------------------------------------------------

int ZBdecodeDefaultValue(const char *text, PropDefinitionP ps, void *aux, ErrorFuncP ef,
                         PropValueP out) {
    put(out, pv_null);
    if (!ps) return 0;
    const zkit_valuetypedesc *row = static_cast<int>(ps->pvtype) >= 0 && static_cast<int>(ps->pvtype) < ZB_MAX_VALUE_TYPES ? &pvtab[ps->pvtype] : nullptr;
    ZBPvDefaultFunc f = row ? row->defaultvalue : nullptr;
    if (!f) return 1;  // a type without the method decodes to the null value
    PropValue v = pv_null;
    if (!f(text, ps, static_cast<ContextP>(aux), ef, &v)) {
        ZBfreePropValue(&v, ps->pvtype, nullptr, ef);
        return 0;
    }
    if (out) *out = v;
    else ZBfreePropValue(&v, ps->pvtype, nullptr, ef);
    return 1;
}

int ZBpropDefault(PropDefinitionP ps, ErrorFuncP ef, PropValueP out) {
    put(out, pv_null);
    if (!ps) return 0;
    if (!cached(ps, PS_DEFAULTDECODED)) {
        SpecialLock lock;
        if (!cached(ps, PS_DEFAULTDECODED)) {
            if (!decode_into(ps, ps->pdefault, &ps->default_pval, ef)) return 0;
            set_cached(ps, PS_DEFAULTDECODED);
        }
    }
    put_special(out, &ps->default_pval);
    return 1;
}

int ZBpropMagic(PropDefinitionP ps, ErrorFuncP ef, PropValueP out) {
    put(out, pv_null);
    if (!ps) return 0;
    if (!cached(ps, PS_MAGICDECODED)) {
        SpecialLock lock;
        if (!cached(ps, PS_MAGICDECODED)) {
            if (!decode_into(ps, ps->pmagic, &ps->magic_pval, ef)) return 0;
            set_cached(ps, PS_MAGICDECODED);
        }
    }
    put_special(out, &ps->magic_pval);
    return 1;
}

int ZBpropNull(PropDefinitionP ps, ErrorFuncP ef, PropValueP out1, PropValueP out2,
               PropValueP out3) {
    PropValueP outs[3] = {out1, out2, out3};
    for (PropValueP o : outs) put(o, pv_null);
    if (!ps) return -1;
    int n = 0;
    while (n < 3 && ps->pnull[n]) n++;
    if (!cached(ps, PS_NULLDECODED)) {
        SpecialLock lock;
        if (!cached(ps, PS_NULLDECODED)) {
            for (int i = 0; i < 3; i++) {
                if (i >= n) {
                    zbp::replace_special(&ps->null_pval[i], pv_null, ps->pvtype);
                } else if (!decode_into(ps, ps->pnull[i], &ps->null_pval[i], ef)) {
                    return -1;
                }
            }
            set_cached(ps, PS_NULLDECODED);
        }
    }
    for (int i = 0; i < n; i++) put_special(outs[i], &ps->null_pval[i]);
    return n;
}

int ZBpropNullRange(PropDefinitionP ps, ErrorFuncP ef, PropValueP low, PropValueP high) {
    put(low, pv_null);
    put(high, pv_null);
    if (!ps || !ps->pnullrange[0]) return 0;
    if (!cached(ps, PS_NULLRANGEDECODED)) {
        SpecialLock lock;
        if (!cached(ps, PS_NULLRANGEDECODED)) {
            if (!decode_into(ps, ps->pnullrange[0], &ps->nullrange_pval[0], ef) ||
                !decode_into(ps, ps->pnullrange[1], &ps->nullrange_pval[1], ef))
                return 0;
            set_cached(ps, PS_NULLRANGEDECODED);
        }
    }
    put_special(low, &ps->nullrange_pval[0]);
    put_special(high, &ps->nullrange_pval[1]);
    return 1;
}

int ZBpropMinMax(PropDefinitionP ps, ErrorFuncP ef, PropValueP min, PropValueP max) {
    put(min, pv_null);
    put(max, pv_null);
    if (!ps) return 0;
    int ok = 1;
    {
        SpecialLock lock;
        if (!cached(ps, PS_MINDECODED) && !decode_into(ps, ps->pmin, &ps->min_pval, ef)) ok = 0;
        if (!cached(ps, PS_MAXDECODED) && !decode_into(ps, ps->pmax, &ps->max_pval, ef)) ok = 0;
        set_cached(ps, PS_MINDECODED | PS_MAXDECODED);
    }
    put_special(min, &ps->min_pval);
    put_special(max, &ps->max_pval);
    return ok;
}

void zb_copy_special_values(PropDefinitionP def, PropDefinitionP src, ErrorFuncP ef) {
    if (!def || !src) return;
    constexpr uint32_t kDecoded = PS_DEFAULTDECODED | PS_MAGICDECODED | PS_MINDECODED | PS_MAXDECODED |
                                  PS_NULLDECODED | PS_NULLRANGEDECODED;
    SpecialLock lock;
    auto text = [](const char *t) { return t ? ZBdupString(t, nullptr) : nullptr; };
    def->pvtype = src->pvtype;
    def->pdefault = text(src->pdefault);
    def->pmagic = text(src->pmagic);
    def->pmin = text(src->pmin);
    def->pmax = text(src->pmax);
    for (int i = 0; i < 3; i++) def->pnull[i] = text(src->pnull[i]);
    for (int i = 0; i < 2; i++) def->pnullrange[i] = text(src->pnullrange[i]);
    const uint32_t st = __atomic_load_n(&src->pstatus, __ATOMIC_ACQUIRE) & kDecoded;
    auto value = [&](PropValue &d, PropValue &s, bool set) {
        d = set ? ZBdupPropValue(&s, src->pvtype, def, nullptr, ef) : pv_null;
    };
    value(def->default_pval, src->default_pval, st & PS_DEFAULTDECODED);
    value(def->magic_pval, src->magic_pval, st & PS_MAGICDECODED);
    value(def->min_pval, src->min_pval, st & PS_MINDECODED);
    value(def->max_pval, src->max_pval, st & PS_MAXDECODED);
    for (int i = 0; i < 3; i++) value(def->null_pval[i], src->null_pval[i], (st & PS_NULLDECODED) && src->pnull[i]);
    for (int i = 0; i < 2; i++) value(def->nullrange_pval[i], src->nullrange_pval[i], st & PS_NULLRANGEDECODED);
    // (a bit is only cleared that ends cleared, and only set that ends set)
    __atomic_and_fetch(&def->pstatus, ~(kDecoded & ~st), __ATOMIC_RELEASE);
    __atomic_or_fetch(&def->pstatus, st, __ATOMIC_RELEASE);
}

void zb_swap_special_texts(PropDefinitionP def, PropDefinitionP other) {
    if (!def || !other) return;
    SpecialLock lock;
    ZBfreeDecodedPropValues(def);
    std::swap(def->pvtype, other->pvtype);
    std::swap(def->pdefault, other->pdefault);
    std::swap(def->pmagic, other->pmagic);
    std::swap(def->pmin, other->pmin);
    std::swap(def->pmax, other->pmax);
    for (int i = 0; i < 3; i++) std::swap(def->pnull[i], other->pnull[i]);
    for (int i = 0; i < 2; i++) std::swap(def->pnullrange[i], other->pnullrange[i]);
}

int ZBdefinePropMagicValue(PropDefinitionP ps, const char *text, ErrorFuncP ef) {
    if (!ps) return 0;
    bool replaced;
    {
        SpecialLock lock;
        // Only the bit goes: readers copy the cell without the lock once
        // they find its bit set, so the cell keeps its value until the
        // decoding (under the lock, the bit cleared) replaces it.
        __atomic_and_fetch(&ps->pstatus, ~PS_MAGICDECODED, __ATOMIC_ACQ_REL);
        replaced = replace_text(ps, ps->pmagic, text);
    }
    if (!replaced) return ZBerror(ef, 1);
    return ZBpropMagic(ps, ef, nullptr);
}

int ZBdefinePropNullValue(PropDefinitionP ps, int index, const char *lowtext,
                          const char *hightext, ErrorFuncP ef) {
    if (!ps || index > 2) return 0;
    bool replaced = true;
    {
        SpecialLock lock;
        // (only the bits go, as above: the decoding replaces the cells)
        if (index < 0) {
            __atomic_and_fetch(&ps->pstatus, ~PS_NULLRANGEDECODED, __ATOMIC_ACQ_REL);
            replaced = replace_text(ps, ps->pnullrange[0], lowtext) && replace_text(ps, ps->pnullrange[1], hightext);
        } else {
            __atomic_and_fetch(&ps->pstatus, ~PS_NULLDECODED, __ATOMIC_ACQ_REL);
            replaced = replace_text(ps, ps->pnull[index], lowtext);
        }
    }
    if (!replaced) return ZBerror(ef, 1);
    if (index < 0) return ps->pnullrange[0] ? ZBpropNullRange(ps, ef, nullptr, nullptr) : 1;
    return ZBpropNull(ps, ef, nullptr, nullptr, nullptr) >= 0;
}

int ZBsetPropValueToDefault(PropValueP cell, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    PropValue v;
    if (!cell || !ZBpropDefault(ps, ef, &v)) return 0;
    return ZBreplacePropValue(cell, &v, ps, -1, 1, 0, ctx, ef);
}

int ZBsetPropValueToMagic(PropValueP cell, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    PropValue v;
    if (!cell || !ZBpropMagic(ps, ef, &v)) return 0;
    return ZBreplacePropValue(cell, &v, ps, -1, 1, 0, ctx, ef);
}

int ZBsetPropValueToNull(PropValueP cell, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef) {
    PropValue v;
    if (!cell || ZBpropNull(ps, ef, &v, nullptr, nullptr) < 1) return 0;
    return ZBreplacePropValue(cell, &v, ps, -1, 1, 0, ctx, ef);
}

int ZBpropValueIsSpecial(PropValueP value, int idxlo, int idxhi, PropDefinitionP ps, int which,
                         ErrorFuncP ef) {
    if (!value || !ps) return 0;
    int type = ps->pvtype;
    bool field = (type == P_COMPOUND || type == P_CHOICE) && !zb10::is_whole(idxlo, idxhi);
    int ctype = field ? ZBgetSubfieldType(ps, type, idxlo, idxhi) : type;
    if (ctype < 0) return 0;
    // Compares value with a special value, or with the addressed field of it.
    auto equals = [&](PropValue special, int *cmp) -> bool {
        PropValue part = special;
        bool owned = false;
        if (field) {
            part = pv_null;
            if (!ZBreplacePropValue(&part, &special, ps, zb10::join_index(idxlo, idxhi), 1, 1,
                                    nullptr, ef))
                return false;
            owned = true;
        }
        int c = ZBcomparePropValues(value, &part, ctype, 0, 0, 0, 0, ef);
        if (owned) ZBfreePropValue(&part, static_cast<PropValueType>(ctype), nullptr, ef);
        if (cmp) *cmp = c;
        return c == 0;
    };
    PropValue v, w, x;
    if ((which & 0x1) && ZBpropDefault(ps, ef, &v) && equals(v, nullptr)) return 1;
    if ((which & 0x2) && ps->pmagic && ZBpropMagic(ps, ef, &v) && equals(v, nullptr)) return 1;
    if (which & 0x4) {
        int n = ZBpropNull(ps, ef, &v, &w, &x);
        PropValue nulls[3] = {v, w, x};
        for (int i = 0; i < n; i++)
            if (equals(nulls[i], nullptr)) return 1;
        if (ZBpropNullRange(ps, ef, &v, &w)) {
            int c1 = 0, c2 = 0;
            equals(v, &c1);
            equals(w, &c2);
            if (c1 >= 0 && c2 <= 0) return 1;
        }
    }
    if (which & 0x18) {
        PropValue mn, mx;
        ZBpropMinMax(ps, ef, &mn, &mx);
        if ((which & 0x8) && ps->pmin && equals(mn, nullptr)) return 1;
        if ((which & 0x10) && ps->pmax && equals(mx, nullptr)) return 1;
    }
    return 0;
}

int ZBsetPropertyDatatype(PropDefinitionP ps, int type, ErrorFuncP ef) {
    if (!ps) return 0;
    int old = ps->pvtype;
    bool replaced = true;
    {
        SpecialLock lock;
        ZBfreeDecodedPropValues(ps);
        ps->pvtype = static_cast<PropValueType>(type);
        if (zb10::numeric_type(type) && ps->pdefault && !std::strcmp(ps->pdefault, "???"))
            replaced = replace_text(ps, ps->pdefault, "0");
    }
    ZBpropDefault(ps, ef, nullptr);
    if (ps->pmagic) ZBpropMagic(ps, ef, nullptr);
    ZBpropNull(ps, ef, nullptr, nullptr, nullptr);
    if (ps->pnullrange[0]) ZBpropNullRange(ps, ef, nullptr, nullptr);
    ZBpropMinMax(ps, ef, nullptr, nullptr);
    if (!ZBequivalentInternalDatatype(old, type))
        __atomic_or_fetch(&ps->pstatus, PS_TYPECONFLICT, __ATOMIC_RELEASE);
    return replaced ? 1 : ZBerror(ef, 1);
}

// ---- slot status, statistics and locks ---------------------------------------------

int ZBsetPropertyStatus(zkit_control *ctl, int slot, int valid, int origin, int minmax) {
    return set_status(ctl, slot, valid, origin, minmax);
}

int ZBpacSetPropStatus(PropAccessP pac, int valid, int origin, int minmax) {
    if (!pac) return 0;
    return set_status(pac->ctl, pac->slot, valid, origin, minmax);
}

}  // extern "C"

namespace {
int set_extreme(PropAccessP pac, PropValueP value, int dup, bool maximum) {
    if (!desc_of(pac) || !pac->ps) return 1;
    ContextP ctx = zb10::father_context(pac->ctl);
    PropDefinitionP ps = pac->ps;
    int w = zb10::run_width(pac->ctl, pac->slot, ps);
    for (int i = 0; i < w; i++) {
        zkit_propdesc &d = pac->ctl->propdesc[pac->slot + i];
        PropValue &cell = maximum ? d.maxv : d.minv;
        bool isset = maximum ? d.status.maxvalid : d.status.minvalid;
        // Only the first slot may take over the given storage.
        int copy = dup || i > 0;
        if (isset) ZBreplacePropValue(&cell, value, ps, -1, copy, 0, ctx, pac->errfunc);
        else cell = ZBdupPropValue(value, ps->pvtype, ps, ctx, pac->errfunc);
        if (maximum) d.status.maxvalid = 1;
        else d.status.minvalid = 1;
    }
    return 1;
}
}  // namespace

extern "C" {

int ZBsetMaximum(PropAccessP pac, PropValueP value, int dup) {
    return set_extreme(pac, value, dup, true);
}

int ZBsetMinimum(PropAccessP pac, PropValueP value, int dup) {
    return set_extreme(pac, value, dup, false);
}

int ZBpacResetFilters(PropAccessP pac, int scopetoo) {
    zkit_propdesc *first = desc_of(pac);
    if (!first) return 0;
    if (zb10::is_type_property(pac->ps)) zb10::forget_unusual_count(pac->ctl);
    const int w = pac->ps ? zb10::run_width(pac->ctl, pac->slot, pac->ps) : 1;
    for (zkit_propdesc *d = first; d < first + w; d++) {
        d->status.nondefvalid = 0;
        d->status.nonmagicvalid = 0;
        d->status.xfiltervalid = 0;
        if (scopetoo) d->status.scopevalid = 0;
    }
    return 1;
}

int ZBclearPropertyBits(PropAccessP pac, uint32_t lowmask, uint32_t highmask) {
    if (!desc_of(pac)) return 0;
    uint64_t mask = (static_cast<uint64_t>(highmask) << 32) | lowmask;
    zb10::for_each_holder(pac->ctl, [&](zkit_chemobj *o) {
        if (PropValue *c = zb10::cell(o, pac->slot)) c->u &= ~mask;
    });
    ZBpacResetFilters(pac, 0);
    ZBpurgeMinMax(pac);
    return 1;
}

int ZBsetPacLock(PropAccessP pac, int lock) {
    zkit_propdesc *d = desc_of(pac);
    if (!d) return 0;
    int previous = d->status.locked;
    // (the usual run of one descriptor without the run walk)
    if (!pac->ps || pac->ps->pslotwidth <= 1)
        d->status.locked = lock ? 1 : 0;
    else
        for_each_run_desc(pac, [&](zkit_propdesc &x) { x.status.locked = lock ? 1 : 0; });
    return previous;
}

int ZBlockPropertyData(zkit_majorobj *major, PropDefinitionP ps, int compute, ErrorFuncP ef) {
    if (!major) return 1;
    zkit_control *ctl = class_list(ps, major);
    if (!ctl) return 0;
    PropAccess pac;
    if (compute) {
        if (!ZBneedPS(ps, major, nullptr, 0, ef, &pac)) return 0;
        ZBsetPacLock(&pac, 1);
        return 1;
    }
    if (ZBfindPropertyOnChemobjList(ps, ctl, 0, ef, &pac)) ZBsetPacLock(&pac, 1);
    return 1;
}

int ZBunlockPropertyData(zkit_majorobj *major, PropDefinitionP ps, ErrorFuncP ef) {
    if (!major) return 1;
    zkit_control *ctl = class_list(ps, major);
    if (!ctl) return 0;
    PropAccess pac;
    if (ZBfindPropertyOnChemobjList(ps, ctl, 0, ef, &pac)) ZBsetPacLock(&pac, 0);
    return 1;
}

int ZBsetPropAutomatic(zkit_majorobj *major, PropDefinitionP ps, int on, ErrorFuncP ef) {
    if (!ps) return 0;
    zkit_control *ctl = class_list(ps, major);
    if (!ctl) return ZBerror(ef, kUnknownName, zb10::name(ps));
    PropAccess pac;
    if (!ZBfindPropertyOnChemobjList(ps, ctl, 0, ef, &pac)) return 0;
    for_each_run_desc(&pac, [&](zkit_propdesc &d) { d.status.autoupd = on ? 1 : 0; });
    return 1;
}

int ZBsetChemobjListLocks(zkit_control *ctl) {
    if (!ctl) return 0;
    for (int i = 0; i < zb10::nslots(ctl); i++) ctl->propdesc[i].status.locked = 1;
    ctl->status.oldlocked = ctl->status.locked;
    ctl->status.locked = 1;
    return 1;
}

int ZBresetChemobjListLocks(zkit_control *ctl) {
    if (!ctl) return 0;
    ctl->status.oldlocked = ctl->status.locked;
    ctl->status.locked = 0;
    for (int i = 0; i < zb10::nslots(ctl); i++) ctl->propdesc[i].status.locked = 0;
    return 1;
}

}  // extern "C"

namespace {
// ZBsetChemobjListPropsValid of the run that starts at slot (ps, its
// definition): valid, the origin of an empty one the file, the extremes
// released.
__attribute__((noinline)) void set_run_valid(zkit_control *ctl, int slot, PropDefinitionP ps) {
    zkit_propdesc *const desc = ctl->propdesc;
    if (ps->pslotwidth <= 1) {
        zb10::set_desc_status(desc[slot], ctl, 1, -2, 0);
        return;
    }
    const int w = zb10::run_width(ctl, slot, ps);
    for (int k = 0; k < w; k++) zb10::set_desc_status(desc[slot + k], ctl, 1, -2, 0);
}

// ZBsetChemobjListPropsValid of a list with descriptors.
// Descriptors past the slot mark never held a definition.
// (every descriptor below the mark is in range: the run of each found
// is set in place, without the slot checks of set_status)
[[gnu::always_inline]] inline void set_list_valid(zkit_control *ctl) {
    const int used = zb10::used_slots_of_described(ctl);
    zkit_propdesc *const desc = ctl->propdesc;
    for (int i = 0; i < used; i++) {
        zkit_propdesc &d = desc[i];
        PropDefinitionP ps = d.ps;
        if (!ps) continue;
        const auto st = d.status;
        if (st.nthofset) continue;
        // (the usual descriptor, a run of one that holds no extremes, set
        // from one read of its status)
        if (!st.maxvalid && !st.minvalid && ps->pslotwidth <= 1) {
            d.status.valid = 1;
            if (st.origin == PROPORIGIN_EMPTY) d.status.origin = PROPORIGIN_FILE;
            continue;
        }
        set_run_valid(ctl, i, ps);
    }
}

// The ensemble's five lists, its additional lists and its reaction's list.
template <typename F>
int for_ens_and_reaction(zkit_ens *ens, F f) {
    if (!ens) return 0;
    zb10::for_each_ens_list(ens, f);
    if (ens->x) f(ens->x);
    return 1;
}
}  // namespace

extern "C" {

int ZBresetAllLocks(zkit_ens *ens) {
    return for_ens_and_reaction(ens, [](zkit_control *c) { ZBresetChemobjListLocks(c); });
}

int ZBresetChemobjListWritemodes(zkit_control *ctl) {
    if (!ctl) return 0;
    for (int i = 0; i < zb10::nslots(ctl); i++) {
        auto &s = ctl->propdesc[i].status;
        if (s.wmode != 3 && s.wmode != 4) s.wmode = 0;
    }
    return 1;
}

int ZBresetEnsWritemodes(zkit_ens *ens) {
    return for_ens_and_reaction(ens, [](zkit_control *c) { ZBresetChemobjListWritemodes(c); });
}

int ZBsetChemobjListPropsValid(zkit_control *ctl) {
    if (!ctl) return 0;
    if (ctl->propdesc) set_list_valid(ctl);
    return 1;
}

int ZBsetEnsPropsValid(zkit_ens *ens) {
    if (!ens) return 0;
    // (a list without descriptors, as bare molecule and ring lists are, has
    // nothing to mark; the others are marked in place, without a call each)
    zb10::for_each_ens_list(ens, [](zkit_control *c) __attribute__((always_inline)) {
        if (c->propdesc) set_list_valid(c);
    });
    return 1;
}

int ZBmarkEnsembleProperties(zkit_ens *ens) {
    if (!ens) return 0;
    zb10::for_each_ens_list(ens, [](zkit_control *c) {
        for (int i = 0; i < zb10::nslots(c); i++) c->propdesc[i].status.mark = 1;
    });
    return 1;
}

int ZBforceMarkedPropOutput(zkit_ens *ens) {
    if (!ens) return 0;
    zb10::for_each_ens_list(ens, [](zkit_control *c) {
        for (int i = 0; i < zb10::nslots(c); i++)
            if (c->propdesc[i].status.mark) c->propdesc[i].status.filewrite = 1;
    });
    return 1;
}

int ZBsetObjectDeletability(void *obj, int deletable, int norecurse) {
    auto *major = static_cast<zkit_majorobj *>(obj);
    if (!major || !major->control) return 0;
    int cls = zb10::class_code(major->control);
    if (cls == P_DATASET && !norecurse) {
        auto *ds = reinterpret_cast<zkit_dataset *>(major);
        for (zkit_chemobj *m = ds->d.first; m; m = m->next)
            ZBsetObjectDeletability(m, deletable, norecurse);
    } else if (cls == P_REACTION && !norecurse) {
        auto *rx = reinterpret_cast<zkit_reaction *>(major);
        for (uint32_t i = 0; rx->e && i < rx->nens; i++) {
            zkit_ens *e = rx->e[i];
            if (!e) continue;
            if (deletable) e->status &= ~MAJOROBJ_UNDELETABLE;
            else e->status |= MAJOROBJ_UNDELETABLE;
        }
    } else if (cls != P_ENS && cls != P_DATASET && cls != P_REACTION && cls != P_MOLFILE &&
               cls != P_TABLE) {
        return 0;
    }
    int previous = (major->status & MAJOROBJ_UNDELETABLE) ? 0 : 1;
    if (deletable) major->status &= ~MAJOROBJ_UNDELETABLE;
    else major->status |= MAJOROBJ_UNDELETABLE;
    return previous;
}

// ---- invalidation ------------------------------------------------------------------

}  // extern "C"

namespace {

// ZBupdateChemobjListProps from the first descriptor it touches, first, on:
// the descriptors before it are passed by the same test.
__attribute__((noinline)) int update_list_from(zkit_control *ctl, uint32_t op, int first, int used) {
    ContextP ctx = zb10::father_context(ctl);
    bool autocleared = false;
    // The slots purged are freed together, their values in one walk over
    // the members; a slot with a deletion callback is freed in its turn,
    // after those before it.
    constexpr int kBatch = 16;
    int purged[kBatch];
    int npurged = 0;
    for (int i = first; i < used; i++) {
        zkit_propdesc &d = ctl->propdesc[i];
        // (the status first: free and not valid descriptors are passed by
        // one test, without reading their definition)
        if (!d.status.valid || !d.ps || d.status.locked || !(d.ps->pinvalmode & op)) continue;
        if (d.status.autoupd) {
            d.status.valid = 0;
            autocleared = true;
            continue;
        }
        ZBtrace(ZB10_TR_DELETE, "purge property %s in slot %d because of op %d", zb10::name(d.ps),
                i, static_cast<int>(op));
        const bool callback = d.ps->deletefuncname && *d.ps->deletefuncname;
        if ((callback || npurged == kBatch) && npurged) {
            zb10::free_listed_slots(ctl, purged, npurged, ctx);
            npurged = 0;
        }
        if (callback) ZBfreePropSlot(ctl, i, ctx);
        else purged[npurged++] = i;
    }
    if (npurged) zb10::free_listed_slots(ctl, purged, npurged, ctx);
    if (autocleared && !ctl->status.locked) {
        for (int i = 0; i < zb10::used_slots(ctl); i++) {
            zkit_propdesc &d = ctl->propdesc[i];
            if (d.ps && d.status.autoupd && !d.status.valid && !d.status.locked &&
                !d.status.nthofset)
                ZBneedPS(d.ps, ctl->father, nullptr, 2, nullptr, nullptr);
        }
    }
    return 1;
}

// ZBupdateChemobjListProps of a list with descriptors, for an operation.
[[gnu::always_inline]] inline void update_described_list(zkit_control *ctl, uint32_t op) {
    if (ctl->status.locked) return;
    if (op == INVAL_RING && zb10::class_code(ctl) == P_RING) return;
    // (most lists hold no valid slot the operation touches: they are passed
    // by this scan alone)
    const int used = zb10::used_slots_of_described(ctl);
    const zkit_propdesc *const desc = ctl->propdesc;
    for (int i = 0; i < used; i++) {
        const zkit_propdesc &d = desc[i];
        if (!d.status.valid || !d.ps || d.status.locked || !(d.ps->pinvalmode & op)) continue;
        update_list_from(ctl, op, i, used);
        return;
    }
}

}  // namespace

extern "C" {

int ZBupdateChemobjListProps(zkit_control *ctl, uint32_t op) {
    if (!ctl || !ctl->propdesc || op == 0) return 1;
    update_described_list(ctl, op);
    return 1;
}

int ZBinvalidateDatasetProps(zkit_control *ctl) { return ZBupdateChemobjListProps(ctl, INVAL_DATASET); }

}  // extern "C"

namespace {

int check_ens_props(zkit_ens *ens, uint32_t op) {
    if (!ens) return 0;
    // An announced edit forgets the failures recorded before it.
    if (op && zb10::holds_failures(ens->failure_memory)) ZBfreeFailureMemory(&ens->failure_memory, ens->context);
    // (a list without descriptors has no slot to update, and an empty
    // operation updates nothing; the lists are scanned in place, without a
    // call each)
    if (op)
        zb10::for_each_ens_list(ens, [op](zkit_control *c) __attribute__((always_inline)) {
            if (c->propdesc) update_described_list(c, op);
        });
    if (ens->x) ZBupdateChemobjListProps(ens->x, op);
    if (op && ens->naltrepresentations) ZBcheckAltRepresentations(ens, nullptr, op, nullptr);
    return 1;
}

}  // namespace

extern "C" {

// (the freeing of invalidated slots may run a deletion callback or wait for a
// computation thread: a C++ exception of theirs ends here as a failure)
int ZBcheckEnsProps(zkit_ens *ens, uint32_t op) {
    return zkit::guarded_entry("ZBcheckEnsProps", nullptr, 0, [&] { return check_ens_props(ens, op); });
}

// ---- metadata ----------------------------------------------------------------------

void ZBinitPropMetadata(PropMetadata *md) {
    if (md) std::memset(md, 0, sizeof *md);
}

void ZBfreePropMetadata(PropMetadata *md, ContextP pool) {
    if (!md) return;
    if (md->dim) {
        ZBcontextFree(md->dim->lowbounds, pool);
        ZBcontextFree(md->dim->highbounds, pool);
        ZBcontextFree(md->dim->unit, pool);
        ZBcontextFree(md->dim, pool);
        md->dim = nullptr;
    }
    // (most records hold none of these texts: no call for an absent one)
    if (md->parameters) ZBcontextFree(md->parameters, pool);
    if (md->info) ZBcontextFree(md->info, pool);
    if (md->comments) ZBcontextFree(md->comments, pool);
    md->parameters = md->info = md->comments = nullptr;
    md->flags = 0;
}

int ZBdupPropMetadata(PropMetadata *dst, const PropMetadata *src, ContextP pool) {
    if (!dst) return 0;
    ZBinitPropMetadata(dst);
    if (!src) return 1;
    dst->parameters = src->parameters ? zb10::slot_params(src->parameters, pool) : nullptr;
    dst->info = ZBdupString(src->info, pool);
    dst->comments = ZBdupString(src->comments, pool);
    dst->flags = src->flags;
    if ((src->parameters && !dst->parameters) || (src->info && !dst->info) ||
        (src->comments && !dst->comments)) {
        ZBfreePropMetadata(dst, pool);
        return ZBerror(nullptr, 1);
    }
    if (src->dim) {
        auto *d = static_cast<Dimensionality *>(ZBcontextCalloc(sizeof(Dimensionality), pool));
        if (!d) {
            ZBfreePropMetadata(dst, pool);
            return ZBerror(nullptr, 1);
        }
        dst->dim = d;
        d->ndim = src->dim->ndim;
        size_t n = static_cast<size_t>(d->ndim) * sizeof(double);
        bool ok = true;
        if (src->dim->lowbounds && n) {
            d->lowbounds = static_cast<double *>(ZBcontextMalloc(n, pool));
            if (d->lowbounds) std::memcpy(d->lowbounds, src->dim->lowbounds, n);
            else ok = false;
        }
        if (src->dim->highbounds && n) {
            d->highbounds = static_cast<double *>(ZBcontextMalloc(n, pool));
            if (d->highbounds) std::memcpy(d->highbounds, src->dim->highbounds, n);
            else ok = false;
        }
        d->unit = ZBdupString(src->dim->unit, pool);
        if (src->dim->unit && !d->unit) ok = false;
        if (!ok) {
            ZBfreePropMetadata(dst, pool);
            return ZBerror(nullptr, 1);
        }
    }
    return 1;
}

}  // extern "C"

void zb10::reset_metadata(PropMetadata *md, const char *params, ContextP pool) {
    // (the usual record: no texts, no list to copy)
    if (!params && !md->parameters && !md->info && !md->comments && !md->dim) {
        md->flags = 0;
        return;
    }
    // (a reused slot that holds the same list and nothing else keeps it; a
    // list it shares is the same list by its address alone)
    const bool same = params && md->parameters &&
                      (md->parameters == params || std::strcmp(md->parameters, params) == 0);
    if (same && !md->info && !md->comments && !md->dim) {
        md->flags = 0;
        return;
    }
    char *keep = nullptr;
    if (same) {
        keep = md->parameters;
        md->parameters = nullptr;
    }
    ZBfreePropMetadata(md, pool);
    ZBinitPropMetadata(md);
    md->parameters = keep ? keep : params ? slot_params(params, pool) : nullptr;
}

extern "C" {

ZBPvStringInputFunc zb10_input_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->stringinput : nullptr;
}

ZBPvStringOutputFunc zb10_output_method(int type) {
    zkit_valuetypedesc *r = zb10::row(type);
    return r ? r->stringoutput : nullptr;
}

}  // extern "C"
