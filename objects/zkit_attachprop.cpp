// Attaching properties: claiming a run of slots on the list of a
// definition's class and binding it to the definition, filling runs with
// default or null values, and giving an object that joins a list the
// defaults of the list's slots.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_walk_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kUnknownCode = 43;
constexpr int kUnknownName = 44;
constexpr int kNoClassList = 336;
constexpr int kArenaStep = 32;
// The result of an attach try (attach_on, attach_one_own) that found the
// definition's width changed under it (see zb10::unbuilt_width_held):
// nothing is attached.
constexpr int kWidthMoved = -1;

// The first further instance NAME/2, NAME/3, ... that is not yet on the
// list, or NULL.
PropDefinitionP next_instance(PropDefinitionP ps, zkit_control *ctl) {
    char base[ZB_MAXPROPNAME + 1];
    std::snprintf(base, sizeof base, "%s", zb10::name(ps));
    if (char *slash = std::strchr(base, '/')) *slash = '\0';
    for (int n = 2; n < 0x10000; n++) {
        char name[ZB_MAXPROPNAME + 16];
        std::snprintf(name, sizeof name, "%s/%d", base, n);
        PropDefinitionP d = ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 0);
        if (!d) return nullptr;
        if (ZBfindChemobjListPropertySlot(d, ctl, 1, 0) < 0) return d;
    }
    return nullptr;
}

// unused: every member holds the null value in every cell of the run (see
// zkobj::attach_to_own_members), so that a null fill has nothing to store.
int fill_default(PropAccessP pac, int mode, bool tidy, bool unused = false);

// Claims a free run of width descriptors, growing the arena when needed.
int claim_run(zkit_control *ctl, int width, ErrorFuncP ef) {
    int slot = ZBfindFreePropSlot(ctl, width, 0);
    if (slot >= 0) return slot;
    int old = zb10::nslots(ctl);
    int grow = width > kArenaStep ? width : kArenaStep;
    // A list made with less room (a large structure's atoms or bonds)
    // grows to the ordinary room first.
    if (old < ZKIT_INITSLOTS && old + width <= ZKIT_INITSLOTS) grow = ZKIT_INITSLOTS - old;
    if (!ZBenlargeChemobjListPropertyArena(ctl, old + grow, ef)) {
        ZBtrace(ZB10_TR_PCALC, "arena enlargement failed");
        return -1;
    }
    // A run may start among free descriptors just before the former end.
    int from = old - (width - 1);
    return ZBfindFreePropSlot(ctl, width, from > 0 ? from : 0);
}

// Points pac at the attached slot of ctl (the record every attach gives back).
inline void point_pac(PropAccess *pac, int slot, zkit_control *ctl, PropDefinitionP ps, PropDefinitionP base,
                      ErrorFuncP ef, uint32_t globmod, zkit_chemobj *first) {
    pac->slot = slot;
    pac->ctl = ctl;
    pac->ps = ps;
    pac->baseps = base;
    pac->errfunc = ef;
    pac->modcount = ctl->modcount;
    pac->globmodcount = globmod;
    pac->flags = 0;
    pac->localcp = nullptr;
    pac->iteratorcp = first;
}

// The first descriptor without a definition, as ZBfindFreePropSlot(ctl, 1,
// 0) finds it, inline; -1 when every one holds a definition.
inline int first_free_slot(const zkit_control *ctl) {
    const int n = zb10::nslots(ctl);
    const zkit_propdesc *d = ctl->propdesc;
    // (four descriptors a step: one bound test for four reads)
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        if (!d[i].ps) return i;
        if (!d[i + 1].ps) return i + 1;
        if (!d[i + 2].ps) return i + 2;
        if (!d[i + 3].ps) return i + 3;
    }
    for (; i < n; i++)
        if (!d[i].ps) return i;
    return -1;
}

// The slot of ps on ctl as ZBfindChemobjListPropertySlot(ps, ctl, 1, 0)
// finds it, without the call for a code on one of an ensemble's own lists:
// its code-to-slot entry is the answer.
inline int slot_on_list(PropDefinitionP ps, zkit_control *ctl) {
    const int cls = zb10::class_code(ctl);
    if (cls < P_ENS || cls > P_RING || !ctl->father || ps->instance > 1 ||
        static_cast<int>(ps->pobjclass) != cls ||
        ps->pid >= static_cast<PropCode>(globcontrol.plookuplimit))
        return ZBfindChemobjListPropertySlot(ps, ctl, 1, 0);
    const int e = reinterpret_cast<const zkit_ens *>(ctl->father)->plookup[ps->pid];
    return e > 0 && e <= zb10::nslots(ctl) ? e - 1 : -1;
}

// Whether filling a run of ps with mode would write no cell and can be
// left out: the list has no member and keeps no values in its father, and
// no default has to be decoded first (a default that cannot be decoded
// fails the attach).
inline bool holds_no_cells(const zkit_control *ctl, PropDefinitionP ps, int mode) {
    return !ctl->first && !zb10::father_values(ctl) &&
           (mode >= 2 || (__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED));
}

// Whether the fill of a run claimed in descriptors that never held a
// definition on a list of the caller's own members (unused, see
// zkobj::attach_to_own_members) would store nothing, as fill_default finds:
// the slot is not locked, the fill is the null value (mode 2, or a decoded
// plain default that is null), no lock guards the default and the values
// are the members' own.  Told inline, without the call.
inline bool null_fill_of_null_cells(const zkit_control *ctl, int slot, PropDefinitionP ps, int mode,
                                    bool unused) {
    if (!unused || slot < 0 || slot >= zb10::nslots(ctl) || ctl->propdesc[slot].status.locked ||
        zb10::father_values(ctl) || zb10::is_ens_list(ctl))
        return false;
    const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
    if (!r || (r->flags & PVT_SHARED)) return false;
    if (mode == 2) return true;
    if (mode != 0 || r->duplication || ps->pvtype == P_COMPOUND ||
        !(__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED))
        return false;
    // (the null value is all bits zero)
    uint64_t words[sizeof(PropValue) / sizeof(uint64_t)];
    std::memcpy(words, &ps->default_pval, sizeof words);
    uint64_t any = 0;
    for (uint64_t w : words) any |= w;
    return any == 0 && sizeof words == sizeof(PropValue);
}

// Whether the width of `use`, which is not built in, changed under an
// attach that took refs references of it at that width
// (zb10::unbuilt_width_held).
// If it did, the references are given back and the attach waits until no
// change is under way: its caller returns kWidthMoved and begins again on
// the general path, at the width then.  (Out of line: the attaches of the
// cleanup are nearly all of built-in definitions, which builtin_width
// leaves out before the call.)
__attribute__((noinline)) bool width_moved(PropDefinitionP use, int refs) {
    if (zb10::unbuilt_width_held(use, refs)) return false;
    for (int i = 0; i < refs; i++) zb10::decr_refcount(use);
    zb10::wait_for_width_changes();
    return true;
}

// The attach after the list is found.  One: a definition of one slot
// without a further instance asked for, whose run is one descriptor (the
// usual attach; its loops fall away).  own: the caller made every member of
// the list itself, released: and knows the cells of every free descriptor
// null (see zkobj::attach_to_own_members).
// left (when given): a fill of one plain default (a value that owns
// nothing, decoded before) into every member is left to the caller, who
// is told so by left->done and given the value.  kWidthMoved when the
// definition's width changed under it (nothing attached).
template <bool One>
int attach_on(PropDefinitionP ps, zkit_control *ctl, int flags, ErrorFuncP ef, PropAccessP pac,
              bool own, bool released, zkobj::LeftFill *left) {
    PropDefinitionP use = ps;
    int slot = -1;
    bool reused = false;
    if (!(flags & ATTACH_NEWRUN) || (!One && (flags & ATTACH_INSTANCE))) {
        int found = slot_on_list(ps, ctl);
        if (found >= 0 && (One || !(flags & ATTACH_INSTANCE))) {
            slot = found;
            reused = true;
        } else if (found >= 0) {
            use = next_instance(ps, ctl);
            if (!use) return 0;
        }
    }
    // (the thread's own data of the definition is had before anything of
    // the list changes: without it nothing is attached)
    const int tds = zb10::thread_data_slot(use);
    if (tds < 0) return 0;
    const int w = One ? 1 : zb10::width_unheld(use);
    // Descriptors from here on have held no definition on this list.
    const int never_used = zb10::used_slots(ctl);
    if (!reused) {
        // (the usual run of one takes the first free descriptor)
        slot = One ? first_free_slot(ctl) : -1;
        if (slot < 0) slot = claim_run(ctl, w, ef);
        if (slot < 0) return 0;
        for (int i = 0; i < w; i++) zb10::incr_refcount(use);
        if (__builtin_expect(!zb10::builtin_width(use), 0) && width_moved(use, w)) return kWidthMoved;
    }

    point_pac(pac, slot, ctl, use, ps, ef, ctl->father ? ctl->father->globmodcount : 0, ctl->first);

    if (static_cast<int64_t>(use->pid) < globcontrol.plookuplimit && zb10::class_code(ctl) >= 0 &&
        zb10::class_code(ctl) < 5 && use->instance < 2 && zb10::is_ensemble(ctl->father))
        reinterpret_cast<zkit_ens *>(ctl->father)->plookup[use->pid] =
            static_cast<uint16_t>(slot + 1);

    const char *params = use->ptdata[tds].parameters ? use->ptdata[tds].parameters
                                                     : use->parameters;
    ContextP ctx = zb10::father_context(ctl);
    for (int i = 0; i < w; i++) {
        zkit_propdesc &d = ctl->propdesc[slot + i];
        d.ps = use;
        zb10::mark_slot_used(ctl, slot + i);
        d.status.nthofset = One ? 0u : static_cast<unsigned>(i) & 0x1Fu;
        if (reused) {
            zb10::reset_metadata(&d.metadata, params, ctx);
        } else {
            d.metadata = PropMetadata{};
            // (most definitions have no parameter list)
            if (params) d.metadata.parameters = zb10::slot_params(params, ctx);
        }
    }

    // The run starts not valid and empty, without extremes or filter
    // results (as the status setting and ZBpacResetFilters leave it, in one
    // pass); a reused slot keeps its scope bits.
    if (zb10::is_type_property(use)) zb10::forget_unusual_count(ctl);
    // (a run of one found or claimed is one descriptor below the list's end)
    const int rw = One ? 1 : zb10::run_width(ctl, slot, use);
    for (int i = 0; i < rw; i++) {
        zkit_propdesc &d = ctl->propdesc[slot + i];
        d.status.valid = 0;
        d.status.origin = PROPORIGIN_EMPTY;
        d.status.nondefvalid = 0;
        d.status.nonmagicvalid = 0;
        d.status.xfiltervalid = 0;
        if (!reused) d.status.scopevalid = 0;
        // (after the other bits, which the purge does not read: they are
        // stored together)
        if (d.status.maxvalid || d.status.minvalid) ZBpurgeMinMaxPropdesc(&d, ctx);
    }

    int mode = -1;
    if (flags & ATTACH_SETDEFAULT) mode = reused ? 1 : 0;
    else if ((flags & ATTACH_NEWDEFAULT) && !reused) mode = 0;
    else if (flags & ATTACH_SETNULL) mode = reused ? 3 : 2;
    else if ((flags & ATTACH_NEWNULL) && !reused) mode = 2;
    const bool unused = own && !reused && (slot >= never_used || released);
    const bool nofill =
        mode >= 0 && (holds_no_cells(ctl, use, mode) || null_fill_of_null_cells(ctl, slot, use, mode, unused));
    if (left) {
        left->done = false;
        left->nulls = One && nofill;
    }
    if (mode >= 0 && !nofill) {
        // (the run's extremes were purged and its filter results reset
        // above, and filling the values changes neither)
        const zkit_valuetypedesc *r = zb10::row(use->pvtype);
        if (left && !left->keep && One && mode <= 1 && r && !r->freevalue && !r->duplication && !(r->flags & PVT_SHARED) &&
            use->pvtype != P_COMPOUND &&
            (__atomic_load_n(&use->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED) &&
            !ctl->propdesc[slot].status.locked && !zb10::father_values(ctl) && !zb10::is_ens_list(ctl)) {
            left->value = use->default_pval;
            left->done = true;
        } else if (!fill_default(pac, mode, false, unused)) {
            ZBtrace(ZB10_TR_PCALC, mode < 2 ? "failed to set property default"
                                            : "failed to zero property default");
            return 0;
        }
        // Setting the values purged the extremes, unless the slot is locked
        // (its values are then left as they are).
        if (ctl->propdesc[slot].status.locked) ZBpurgeMinMax(pac);
    }

    if ((flags & ATTACH_OWNCOMPOUND) && !(flags & ATTACH_SETNULL) && use->pvtype == P_COMPOUND) {
        zb10::for_each_member(ctl, [&](zkit_chemobj *o) {
            for (int i = 0; i < w; i++)
                if (PropValue *c = zb10::cell(o, slot + i))
                    ZBmakeCompoundValueSingleRefcounted(c, ctx, ef);
        });
    }
    if (flags & ATTACH_MARKVALID)
        zb10::set_run_status(ctl, slot, use, true,
                             mode == 0 || mode == 1 ? PROPORIGIN_DEFAULT : PROPORIGIN_EMPTY, false);
    if (flags & ATTACH_LOCK) ZBsetPacLock(pac, 1);
    return reused ? 2 : 1;
}

// zb10::is_ensemble, told inline.
inline bool own_ensemble(const zkit_majorobj *major) {
    const zkit_control *c = major ? major->control : nullptr;
    return c && c == &reinterpret_cast<const zkit_ens *>(major)->e && c->typedata && c->typedata->pobjclass == P_ENS;
}

// The list of ps's class on ens (an ensemble) when it is one of the
// ensemble's own lists that the plain attach below serves: with
// descriptors, of ps's class, its father the ensemble, values in its
// members; ps one instance whose code has an entry in the code-to-slot
// table.  attach_on<true> then finds the slot in that table and stores it
// there, as the plain attach does.  NULL for any other list.
inline zkit_control *plain_own_list(PropDefinitionP ps, zkit_ens *ens) {
    zkit_control *ctl = zb10::own_list(ens, ps->pobjclass);
    if (!ctl) return nullptr;
    const zkit_objclassdesc *t = ctl->typedata;
    return t && ctl->propdesc && ctl->father == reinterpret_cast<zkit_majorobj *>(ens) &&
                   static_cast<int>(ps->pobjclass) == t->pobjclass && !(t->flags & OBJCLASS_FATHERVALUES) &&
                   ps->instance < 2 && static_cast<int64_t>(ps->pid) < globcontrol.plookuplimit
               ? ctl
               : nullptr;
}

// attach_on<true> on a list plain_own_list accepts: the same steps, with
// the list's facts (class, descriptor count, slot mark, father) read once
// into locals instead of again after every store and call.
__attribute__((always_inline)) inline int attach_one_own(PropDefinitionP ps, zkit_ens *ens, zkit_control *ctl,
                                                        int flags, ErrorFuncP ef, PropAccessP pac, bool own,
                                                        bool released, zkobj::LeftFill *left) {
    const bool ens_list = ctl->typedata->pobjclass == P_ENS;
    int n = static_cast<int>(ctl->status.pvslot_alloc);
    unsigned mark = ctl->status.slotmark;
    // Descriptors from never_used on have held no definition on this list.
    const int n0 = n;
    const unsigned mark0 = mark;
    uint16_t &entry = ens->plookup[ps->pid];
    // (had before anything of the list changes, as in attach_on)
    const int tds = zb10::thread_data_slot(ps);
    if (tds < 0) return 0;
    int slot = -1;
    bool reused = false;
    if (!(flags & ATTACH_NEWRUN)) {
        const int e = entry;
        if (e > 0 && e <= n) {
            slot = e - 1;
            reused = true;
        }
    }
    if (!reused) {
        // (the usual run of one takes the first free descriptor)
        slot = first_free_slot(ctl);
        if (slot < 0) {
            slot = claim_run(ctl, 1, ef);
            if (slot < 0) return 0;
            n = static_cast<int>(ctl->status.pvslot_alloc);
            mark = ctl->status.slotmark;
        }
        zb10::incr_refcount(ps);
        if (__builtin_expect(!zb10::builtin_width(ps), 0) && width_moved(ps, 1)) return kWidthMoved;
    }
    zkit_majorobj *father = ctl->father;
    zkit_chemobj *first = ctl->first;
    point_pac(pac, slot, ctl, ps, ps, ef, father->globmodcount, first);
    entry = static_cast<uint16_t>(slot + 1);

    const char *params = ps->ptdata[tds].parameters ? ps->ptdata[tds].parameters : ps->parameters;
    ContextP ctx = father->context;
    zkit_propdesc *d = &ctl->propdesc[slot];
    d->ps = ps;
    if (mark != 0 && mark != zb10::kSlotMarkAll) {
        const unsigned need = static_cast<unsigned>(slot) + 2u;
        if (need > mark) ctl->status.slotmark = need < zb10::kSlotMarkAll ? need : zb10::kSlotMarkAll;
    }
    d->status.nthofset = 0u;
    if (reused) {
        zb10::reset_metadata(&d->metadata, params, ctx);
    } else {
        d->metadata = PropMetadata{};
        // (most definitions have no parameter list)
        if (params) d->metadata.parameters = zb10::slot_params(params, ctx);
    }

    // The slot starts not valid and empty, without extremes or filter
    // results; a reused slot keeps its scope bits.
    if (zb10::is_type_property(ps)) zb10::forget_unusual_count(ctl);
    d->status.valid = 0;
    d->status.origin = PROPORIGIN_EMPTY;
    d->status.nondefvalid = 0;
    d->status.nonmagicvalid = 0;
    d->status.xfiltervalid = 0;
    if (!reused) d->status.scopevalid = 0;
    if (d->status.maxvalid || d->status.minvalid) ZBpurgeMinMaxPropdesc(d, ctx);

    int mode = -1;
    if (flags & ATTACH_SETDEFAULT) mode = reused ? 1 : 0;
    else if ((flags & ATTACH_NEWDEFAULT) && !reused) mode = 0;
    else if (flags & ATTACH_SETNULL) mode = reused ? 3 : 2;
    else if ((flags & ATTACH_NEWNULL) && !reused) mode = 2;
    if (mode >= 0) {
        const int never_used = mark0 == 0 || mark0 == zb10::kSlotMarkAll
                                   ? n0
                                   : (static_cast<int>(mark0) - 1 < n0 ? static_cast<int>(mark0) - 1 : n0);
        const bool unused = own && !reused && (released || slot >= never_used);
        const uint32_t pstatus = __atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE);
        const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
        const bool locked = d->status.locked;
        // (as holds_no_cells and null_fill_of_null_cells tell it)
        bool nofill = !first && (mode >= 2 || (pstatus & PS_DEFAULTDECODED));
        if (!nofill && unused && !locked && !ens_list && r && !(r->flags & PVT_SHARED)) {
            if (mode == 2) {
                nofill = true;
            } else if (mode == 0 && !r->duplication && ps->pvtype != P_COMPOUND && (pstatus & PS_DEFAULTDECODED)) {
                // (the null value is all bits zero)
                uint64_t words[sizeof(PropValue) / sizeof(uint64_t)];
                std::memcpy(words, &ps->default_pval, sizeof words);
                uint64_t any = 0;
                for (uint64_t w : words) any |= w;
                nofill = any == 0 && sizeof words == sizeof(PropValue);
            }
        }
        if (left) {
            left->done = false;
            left->nulls = nofill;
        }
        if (!nofill) {
            if (left && !left->keep && mode <= 1 && r && !r->freevalue && !r->duplication &&
                !(r->flags & PVT_SHARED) && ps->pvtype != P_COMPOUND && (pstatus & PS_DEFAULTDECODED) &&
                !locked && !ens_list) {
                left->value = ps->default_pval;
                left->done = true;
            } else if (r && !(r->flags & PVT_SHARED) && !locked && !ens_list &&
                       (mode >= 2 ? mode == 2 || !r->freevalue
                                  : (pstatus & PS_DEFAULTDECODED) && !r->duplication &&
                                        ps->pvtype != P_COMPOUND && (mode == 0 || !r->freevalue))) {
                // (fill_default's store of one value that owns nothing, the
                // null value or a decoded default, into cells that hold
                // nothing to release: one store per member, inline)
                const PropValue v = mode >= 2 ? pv_null : ps->default_pval;
                if (!unused || std::memcmp(&v, &pv_null, sizeof v) != 0)
                    zkwalk::each_member_backward(ctl, [&](zkit_chemobj *o, auto far) {
                        if (slot < o->pvslot_alloc && o->pval) zkwalk::put(o->pval[slot], v, far);
                    });
            } else if (!fill_default(pac, mode, false, unused)) {
                ZBtrace(ZB10_TR_PCALC, mode < 2 ? "failed to set property default"
                                                : "failed to zero property default");
                return 0;
            }
            if (ctl->propdesc[slot].status.locked) ZBpurgeMinMax(pac);
        }
    } else if (left) {
        left->done = false;
        left->nulls = false;
    }

    if ((flags & ATTACH_OWNCOMPOUND) && !(flags & ATTACH_SETNULL) && ps->pvtype == P_COMPOUND) {
        zb10::for_each_member(ctl, [&](zkit_chemobj *o) {
            if (PropValue *c = zb10::cell(o, slot)) ZBmakeCompoundValueSingleRefcounted(c, ctx, ef);
        });
    }
    if (flags & ATTACH_MARKVALID) {
        zkit_propdesc &m = ctl->propdesc[slot];
        m.status.valid = 1;
        m.status.origin = mode == 0 || mode == 1 ? PROPORIGIN_DEFAULT : PROPORIGIN_EMPTY;
    }
    if (flags & ATTACH_LOCK) ZBsetPacLock(pac, 1);
    return reused ? 2 : 1;
}

// ZBattachPropPS; own, released and left as for attach_on.
int attach_ps(PropDefinitionP ps, zkit_majorobj *major, int flags, ErrorFuncP ef, PropAccessP pac,
              bool own, bool released = false, zkobj::LeftFill *left = nullptr) {
    PropAccess local;
    if (!pac) pac = &local;
    if (!ps) return 0;
    bool one = zb10::width_unheld(ps) == 1 && !(flags & ATTACH_INSTANCE);
    // (the usual attach: one slot on an ensemble's own list)
    if (one && own_ensemble(major)) {
        auto *ens = reinterpret_cast<zkit_ens *>(major);
        if (zkit_control *ctl = plain_own_list(ps, ens)) {
            const int r = attach_one_own(ps, ens, ctl, flags, ef, pac, own, released, left);
            if (r != kWidthMoved) return r;
            one = false;
        }
    }
    zkit_control *ctl = zb10::find_list(ps, major, 1, ef);
    if (!ctl) return ZBerror(ef, kNoClassList, zb10::name(ps));
    if (!ctl->propdesc && !ZBenlargePropdescVector(ctl, ZKIT_INITSLOTS, ef)) return 0;
    if (one) {
        const int r = attach_on<true>(ps, ctl, flags, ef, pac, own, released, left);
        if (r != kWidthMoved) return r;
    }
    if (left) left->done = left->nulls = false;
    // (at whatever width the definition has now)
    for (;;) {
        const int r = attach_on<false>(ps, ctl, flags, ef, pac, own, released, nullptr);
        if (r != kWidthMoved) return r;
    }
}

}  // namespace

int zkobj::attach_to_own_members(PropDefinitionP ps, zkit_ens *ens, int flags, ErrorFuncP ef,
                                 PropAccessP pac, bool released, LeftFill *left) {
    // (the usual attach of the decoder, without the general attach's frame)
    if (ps && pac && zb10::width_unheld(ps) == 1 && !(flags & ATTACH_INSTANCE) &&
        own_ensemble(reinterpret_cast<zkit_majorobj *>(ens)))
        if (zkit_control *ctl = plain_own_list(ps, ens)) {
            const int r = attach_one_own(ps, ens, ctl, flags, ef, pac, true, released, left);
            if (r != kWidthMoved) return r;
        }
    return attach_ps(ps, reinterpret_cast<zkit_majorobj *>(ens), flags, ef, pac, true, released, left);
}

extern "C" {

int ZBattachPropPS(PropDefinitionP ps, zkit_majorobj *major, int flags, ErrorFuncP ef,
                   PropAccessP pac) {
    return attach_ps(ps, major, flags, ef, pac, false);
}

int ZBattachProp(PropArg prop, void *obj, int flags, ErrorFuncP ef, PropAccessP pac) {
    auto *major = static_cast<zkit_majorobj *>(obj);
    PropDefinitionP ps = nullptr;
    if (prop < ZB_PROPARG_NAME_MIN) {
        if (prop > 0 && prop <= __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE))
            ps = ZBgetPropDefinitionFromID(static_cast<PropCode>(prop), 0);
        if (!ps) {
            ZBinitPac(pac, ef);
            return ZBerror(ef, kUnknownCode, static_cast<long>(prop));
        }
    } else {
        ps = ZBgetPropDefinition(prop, 1);
        if (!ps) {
            ZBinitPac(pac, ef);
            return ZBerror(ef, kUnknownName, reinterpret_cast<const char *>(prop));
        }
    }
    return ZBattachPropPS(ps, major, flags, ef, pac);
}

int ZBattachMultiProp(zkit_majorobj *major, ErrorFuncP ef, ...) {
    va_list ap;
    va_start(ap, ef);
    for (;;) {
        PropArg prop = va_arg(ap, PropArg);
        if (!prop) break;
        int flags = va_arg(ap, int);
        PropAccessP pac = va_arg(ap, PropAccessP);
        if (!ZBattachProp(prop, major, flags, ef, pac)) {
            va_end(ap);
            ZBtrace(ZB10_TR_PCALC, "failed to attach property %d",
                    prop < ZB_PROPARG_NAME_MIN ? static_cast<int>(prop) : -1);
            return 0;
        }
    }
    va_end(ap);
    ZBtrace(ZB10_TR_PCALC, "all properties attached");
    return 1;
}

}  // extern "C"

namespace {

// ZBsetPropDefault; tidy false leaves out the purge of the extremes and the
// reset of the filter results, for a caller that has just done both.
int fill_default(PropAccessP pac, int mode, bool tidy, bool unused) {
    if (!pac || !pac->ctl || !pac->ps || pac->slot < 0 || pac->slot >= zb10::nslots(pac->ctl))
        return 0;
    zkit_control *ctl = pac->ctl;
    if (ctl->propdesc[pac->slot].status.locked) return 1;
    PropDefinitionP ps = pac->ps;
    ErrorFuncP ef = pac->errfunc;
    int type = ps->pvtype;
    const zkit_valuetypedesc *r = zb10::row(type);
    int token = r && (r->flags & PVT_SHARED) ? ZBlockPropertyMutex(ps, 1) : 0;
    if (token == ZB_LOCK_REFUSED) return ZBerror(ef, 451, ZB_MAXPROPTHREADS);
    auto unlock = [&]() {
        if (token == 1) ZBunlockPropertyMutex(ps, token);
    };
    PropValue def = pv_null;
    // (a default decoded before is read as the new objects' defaults are)
    if (mode < 2 && (__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED))
        def = ps->default_pval;
    else if (mode < 2 && !ZBpropDefault(ps, ef, &def)) {
        ZBtrace(ZB10_TR_PCALC, "failed to decode property default value for %s from `%s'",
                zb10::name(ps), ps->pdefault ? ps->pdefault : "");
        unlock();
        return 0;
    }
    bool duplicated = r && r->duplication;
    ContextP ctx = zb10::father_context(ctl);
    int w = zb10::run_width(ctl, pac->slot, ps);
    // Values of a type without a release member own nothing: releasing them
    // first only nulls the cell, which the store overwrites.
    const bool owns = r && r->freevalue;
    const bool fresh = mode == 0 || mode == 2 || !owns;
    if (fresh && (mode >= 2 || (!duplicated && type != P_COMPOUND))) {
        // Cells that take one plain value (the null value, or a default that
        // owns nothing) and hold nothing to release: one store per cell.
        const PropValue v = mode >= 2 ? pv_null : def;
        const int slot = pac->slot;
        if (unused && !zb10::father_values(ctl) && !zb10::is_ens_list(ctl) &&
            !std::memcmp(&v, &pv_null, sizeof v)) {
            // (the cells hold the null value already: no walk over the
            // members)
        } else if (w == 1 && !zb10::father_values(ctl) && !zb10::is_ens_list(ctl)) {
            // (the usual one-cell slot over the members of a list: one test
            // and one store per object)
            zkwalk::each_member_backward(ctl, [&](zkit_chemobj *o, auto far) {
                if (slot < o->pvslot_alloc && o->pval) zkwalk::put(o->pval[slot], v, far);
            });
        } else if (w == 1) {
            zb10::for_each_holder(ctl, [&](zkit_chemobj *o) {
                if (o->pval && slot < o->pvslot_alloc) o->pval[slot] = v;
            });
        } else {
            zb10::for_each_holder(ctl, [&](zkit_chemobj *o) {
                if (!o->pval) return;
                const int n = o->pvslot_alloc - slot < w ? o->pvslot_alloc - slot : w;
                for (int i = 0; i < n; i++) o->pval[slot + i] = v;
            });
        }
        if (tidy) {
            ZBpurgeMinMax(pac);
            ZBpacResetFilters(pac, 0);
        }
        unlock();
        return 1;
    }
    zb10::for_each_holder(ctl, [&](zkit_chemobj *o) {
        for (int i = 0; i < w; i++) {
            PropValue *c = zb10::cell(o, pac->slot + i);
            if (!c) continue;
            if (mode == 1 || mode == 3) ZBfreePropValue(c, static_cast<PropValueType>(type), ctx, ef);
            if (mode >= 2) {
                *c = pv_null;
            } else if (type == P_COMPOUND) {
                *c = def;
                ZBmodifyCompoundValueRefcount(c, 1);
            } else if (duplicated) {
                *c = ZBdupPropValue(&def, static_cast<PropValueType>(type), ps, ctx, ef);
            } else {
                *c = def;
            }
        }
    });
    if (tidy) {
        ZBpurgeMinMax(pac);
        ZBpacResetFilters(pac, 0);
    }
    unlock();
    return 1;
}

}  // namespace

extern "C" {

int ZBsetPropDefault(PropAccessP pac, int mode) { return fill_default(pac, mode, true); }


int ZBaddDefaultProperties(zkit_control *list, zkit_chemobj *obj, ErrorFuncP ef) try {
    if (!list || !list->propdesc || !obj || obj->control == list) return 1;
    if (zb10::father_values(list)) return 1;
    // An object still laid out for another list first gives back the values
    // of that list's slots; the new list's defaults then fill fresh cells.
    if (obj->control && obj->control != list) ZBfreeChemobjProps(obj, ef);
    int n = zb10::nslots(list);
    // A record made with the reserved cells has room for them all already.
    if (obj->pvslot_alloc < n && !ZBenlargePropColumn(obj, list, n, ef)) return 0;
    ContextP ctx = zb10::father_context(list);
    // Descriptors past the slot mark have never held a definition.
    const int used = zb10::used_slots(list);
    if (n > used) n = used;
    if (n > obj->pvslot_alloc) n = obj->pvslot_alloc;
    const zkit_propdesc *desc = list->propdesc;
    PropValue *pv = obj->pval;
    uint8_t *ok = obj->ok;
    for (int i = 0; i < n; i++) {
        PropDefinitionP ps = desc[i].ps;
        if (!ps) continue;
        ok[i] = 0;
        // A plain value (no data of its own to duplicate) is the decoded
        // default itself: this runs for every slot of every new object.
        const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
        if (r && !r->duplication && ps->pvtype != P_COMPOUND) {
            if (__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED) {
                pv[i] = ps->default_pval;
            } else {
                PropValue def;
                pv[i] = ZBpropDefault(ps, ef, &def) ? def : pv_null;
            }
            continue;
        }
        pv[i] = pv_null;
        ZBsetPropValueToDefault(&pv[i], ps, ctx, ef);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBaddDefaultProperties", ef);
    return 0;
}

int ZBattachEnsDefaultProperties(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    // Without a property database (before start-up) there is nothing to
    // attach.
    if (!globcontrol.propdb.codes) return 1;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    return ZBattachMultiProp(major, ef, reinterpret_cast<PropArg>("A_TYPE"), 2,
                             static_cast<PropAccessP>(nullptr), reinterpret_cast<PropArg>("A_LABEL"), 2,
                             static_cast<PropAccessP>(nullptr),
                             reinterpret_cast<PropArg>("B_TYPE"), 2,
                             static_cast<PropAccessP>(nullptr),
                             reinterpret_cast<PropArg>("B_ORDER"), 2,
                             static_cast<PropAccessP>(nullptr), reinterpret_cast<PropArg>("B_LABEL"), 2,
                             static_cast<PropAccessP>(nullptr), reinterpret_cast<PropArg>("M_LABEL"), 2,
                             static_cast<PropAccessP>(nullptr), static_cast<PropArg>(0));
}

}  // extern "C"

namespace {
// Every new ensemble starts with its default properties.
const bool ens_hook_installed = [] {
    ZBsetEnsDefaultPropsHook(ZBattachEnsDefaultProperties);
    return true;
}();
}  // namespace
