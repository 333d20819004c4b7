// Merging ensembles: one ensemble's atoms, bonds, molecules, rings and
// containers move into another, which is what fragment replacement,
// superatom expansion and molecule replication are made of.
//
// Every object carries its values in numbered slots, so the two sides are
// first made to agree on their properties: a property present on one side
// only is computed, defaulted or attached empty on the other, or dropped;
// each property then occupies the same slot number on both sides; and
// properties whose values must be reconciled (labels, atom mappings,
// coordinates) run their definition's merge function before the objects
// move.  The built-in merge functions are here too.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_merge_int.h"
#include "objects/zkit_objects_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

using namespace zkcodes;

constexpr int kNoMemory = 1;
constexpr int kNotImplemented = 24;
constexpr int kNoMergeFunction = 104;
constexpr int kArenaStep = 32;
constexpr int kMaxAuxLists = 50;
constexpr double kXyzGap = 5.0;

zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

bool free_run(const zkit_control *list, int slot, int w) {
    if (slot < 0 || slot + w > zb10::nslots(list)) return false;
    for (int i = 0; i < w; i++)
        if (list->propdesc[slot + i].ps) return false;
    return true;
}

// The first slot of every run of list that holds a definition.
template <typename F>
void for_each_run(zkit_control *list, F f) {
    for (int i = 0; i < zb10::nslots(list); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (d.ps && d.status.nthofset == 0) f(i, d);
    }
}

bool in_plookup(const zkit_control *list, const zkit_propdesc &d) {
    return d.ps && zb10::is_ensemble(list->father) && zb10::class_code(list) >= 0 &&
           zb10::class_code(list) < 5 && d.ps->instance < 2 && d.status.nthofset == 0 &&
           static_cast<int64_t>(d.ps->pid) < globcontrol.plookuplimit;
}

bool server_type(PropFunctionType t) {
    return t == PF_SYNCSERVER || t == PF_ASYNCSERVER || t == PF_MAIL;
}

}  // namespace

extern "C" {

// ---- matching properties -----------------------------------------------------------

int ZBpurgeOrGetChemobjListProperties(zkit_control *list, zkit_control *other, int keeplocked,
                                      ErrorFuncP ef) {
    if (!list || !other) return 0;
    list->status.locked = 0;
    other->status.locked = 0;
    if (!list->propdesc) return 1;
    ContextP ctx = zb10::father_context(list);
    for (int i = 0; i < zb10::nslots(list); i++) {
        zkit_propdesc &d = list->propdesc[i];
        if (!d.ps || !d.status.valid || d.status.nthofset) continue;
        PropDefinitionP ps = d.ps;
        if (other->propdesc && ZBfindChemobjListPropertySlot(ps, other, 1, 1) >= 0) continue;
        bool kept = false;
        if (other->first) {
            if (ps->pflags & MERGEDEFAULT)
                kept = ZBneedPS(ps, other->father, nullptr, 0x1, ef, nullptr) != 0;
            else if (ps->pcost < 5 && !(ps->pinvalmode & INVAL_MERGE) && !server_type(ps->pftype))
                kept = ZBneedPS(ps, other->father, nullptr, NEED_QUIET, ef, nullptr) != 0;
            if (!kept && keeplocked && list->propdesc[i].status.locked)
                kept = ZBneedPS(ps, other->father, nullptr, 0x1, ef, nullptr) != 0;
        } else {
            PropAccess pac;
            ZBinitPac(&pac, ef);
            kept = ZBattachPropPS(ps, other->father, ATTACH_NEWRUN, ef, &pac) && pac.ctl &&
                   ZBsetPropertyStatus(pac.ctl, pac.slot, 1, PROPORIGIN_EMPTY, -1);
        }
        if (kept) continue;
        list->propdesc[i].status.locked = 0;
        ZBfreePropSlot(list, i, ctx);
    }
    return 1;
}

int ZBpurgeUnmatchedChemobjListProperties(zkit_control *list1, zkit_control *list2, int keeplocked,
                                          ErrorFuncP ef) {
    return ZBpurgeOrGetChemobjListProperties(list1, list2, keeplocked, ef) &&
           ZBpurgeOrGetChemobjListProperties(list2, list1, keeplocked, ef);
}

// ---- merge functions ------------------------------------------------------------

}  // extern "C"

namespace {

struct Running;
int run_merge(Running *run, PropMergeFunc func, PropAccessP target, PropAccessP merged,
              bool *handled);

// Runs the merge functions of the valid properties of list against other;
// the override, when given, replaces one definition's merge function for
// this merge only (the shared definition is not touched).  With run, the
// built-in label and coordinate merges take the target's figures from it.
int prepare_merge(zkit_control *list, zkit_control *other, const zkmerge::MergeOverride *ov,
                  ErrorFuncP ef, Running *run = nullptr) {
    if (!list || !other || !list->first || !list->propdesc) return 1;
    for (int i = 0; i < zb10::nslots(list); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (!d.ps || !d.status.valid || d.status.nthofset) continue;
        PropDefinitionP ps = d.ps;
        const PropMergeFunc func = ov && ov->ps == ps ? ov->func : __atomic_load_n(&ps->mergefunc, __ATOMIC_RELAXED);
        if (!func && blank(ps->mergefuncname)) continue;
        PropAccess opac;
        ZBinitPac(&opac, ef);
        if (!ZBneedValidPS(ps, other->father, ef, &opac) || opac.ctl != other || opac.slot < 0 ||
            other->propdesc[opac.slot].status.locked)
            continue;
        PropAccess tpac;
        ZBinitPac(&tpac, ef);
        if (!ZBneedValidPS(ps, list->father, ef, &tpac) || tpac.ctl != list) continue;
        if (!ZBneedValidPS(ps, other->father, ef, &opac)) continue;
        if (!func) {
            // A merge function of a separately built module would be loaded
            // by its name; no loader is available for it here.
            if (ps->pftype == PF_DYNC) return ZBerror(ef, kNotImplemented);
            return ZBerror(ef, kNoMergeFunction, zb10::name(ps));
        }
        switch (ps->pftype) {
            case PF_TCLSCRIPT:
            case PF_PYTHONSCRIPT:
            case PF_JAVASCRIPT: return ZBerror(ef, kNotImplemented);
            case PF_MAIL: return 0;
            default: {
                bool handled = false;
                if (run) {
                    const int r = run_merge(run, func, &tpac, &opac, &handled);
                    if (handled && !r) return 0;
                }
                if (!handled && !func(&tpac, &opac)) return 0;
            }
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBpreparePropertyMerge(zkit_control *list, zkit_control *other, ErrorFuncP ef) {
    return prepare_merge(list, other, nullptr, ef);
}

// ---- slot alignment ----------------------------------------------------------------

int ZBmovePropSlot(zkit_control *list, int from, int to) {
    if (!list || from == to) return 1;
    if (from < 0 || to < 0 || from >= zb10::nslots(list) || to >= zb10::nslots(list)) return 0;
    zb10::for_each_holder(list, [&](zkit_chemobj *o) {
        PropValue *src = zb10::cell(o, from);
        PropValue *dst = zb10::cell(o, to);
        if (!src || !dst) return;
        *dst = *src;
        *src = pv_null;
        if (o->ok) {
            o->ok[to] = o->ok[from];
            o->ok[from] = 0;
        }
    });
    zkit_propdesc &d = list->propdesc[from];
    std::memcpy(static_cast<void *>(&list->propdesc[to]), &d, sizeof d);
    zb10::mark_slot_used(list, to);
    // The old descriptor gives up what moved and is cleared.
    ZBinitPropMetadata(&d.metadata);
    d.maxv = d.minv = d.keyv = pv_null;
    d.status.maxvalid = d.status.minvalid = d.status.keyvalid = 0;
    ZBinitPropdescThreadData(&d);
    ZBclearPropdescEntry(&d, zb10::father_context(list));
    if (list->father) list->father->globmodcount++;
    list->modcount++;
    const zkit_propdesc &moved = list->propdesc[to];
    if (in_plookup(list, moved))
        reinterpret_cast<zkit_ens *>(list->father)->plookup[moved.ps->pid] =
            static_cast<uint16_t>(to + 1);
    return 1;
}

int ZBalignProp(zkit_control *list1, int slot1, zkit_control *list2, int slot2, ErrorFuncP ef) {
    if (!list1 || !list2 || slot1 < 0 || slot2 < 0) return 0;
    if (slot1 == slot2) return 1;
    const int w = zb10::width(list1->propdesc[slot1].ps);
    int target = -1;
    if (free_run(list2, slot1, w)) target = slot1;
    else if (free_run(list1, slot2, w)) target = slot2;
    while (target < 0) {
        const int n = zb10::nslots(list1) < zb10::nslots(list2) ? zb10::nslots(list1)
                                                                  : zb10::nslots(list2);
        int start = slot2 < zb10::nslots(list1) ? slot2 : zb10::nslots(list1);
        for (int s = start; s + w <= n && target < 0; s++)
            if (free_run(list1, s, w) && free_run(list2, s, w)) target = s;
        for (int s = 0; s < start && s + w <= n && target < 0; s++)
            if (free_run(list1, s, w) && free_run(list2, s, w)) target = s;
        if (target >= 0) break;
        if (!ZBenlargeChemobjListPropertyArena(list1, zb10::nslots(list1) + kArenaStep, ef) ||
            !ZBenlargeChemobjListPropertyArena(list2, zb10::nslots(list2) + kArenaStep, ef))
            return 0;
    }
    for (int k = 0; k < w; k++)
        if (!ZBmovePropSlot(list1, slot1 + k, target + k) ||
            !ZBmovePropSlot(list2, slot2 + k, target + k))
            return 0;
    return 1;
}

int ZBalignProps(zkit_control *list, zkit_control *other, ErrorFuncP ef) try {
    if (!list || !other) return 0;
    if (!list->propdesc) return 1;
    if (!other->propdesc && !ZBenlargePropdescVector(other, ZKIT_INITSLOTS, ef)) return 0;
    for (int i = 0; i < zb10::nslots(list); i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (!d.ps || d.status.nthofset) continue;
        PropDefinitionP ps = d.ps;
        if (i < zb10::nslots(other) && other->propdesc[i].ps == ps) continue;
        int j = ZBfindChemobjListPropertySlot(ps, other, 1, 0);
        if (j < 0) {
            PropAccess pac;
            ZBinitPac(&pac, ef);
            if (!ZBattachPropPS(ps, other->father, ATTACH_SETDEFAULT | ATTACH_NEWRUN, ef, &pac) ||
                pac.ctl != other)
                return 0;
            j = pac.slot;
        }
        if (!ZBalignProp(list, i, other, j, ef)) return 0;
    }
    for (int j = 0; j < zb10::nslots(other); j++) {
        const zkit_propdesc &d = other->propdesc[j];
        if (!d.ps || d.status.nthofset) continue;
        PropDefinitionP ps = d.ps;
        if (j < zb10::nslots(list) && list->propdesc[j].ps == ps) continue;
        if (ps->pinvalmode & INVAL_MERGE) continue;
        PropAccess pac;
        ZBinitPac(&pac, ef);
        if (!ZBattachPropPS(ps, list->father, ATTACH_SETDEFAULT | ATTACH_NEWRUN, ef, &pac) ||
            pac.ctl != list)
            return 0;
        // A new run lands wherever room was: it is aligned as well.
        if (!ZBalignProp(list, pac.slot, other, j, ef)) return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBalignProps", ef);
    return 0;
}

// ---- joining lists ------------------------------------------------------------------

int ZBmergeChemobjList(zkit_control *list, zkit_control *other, ErrorFuncP ef) {
    if (!list || !other || list == other || !other->first) return 1;
    ContextP octx = zb10::father_context(other);
    // Values of slots that list does not hold in the same place have no
    // descriptor to go with: they are released here, not carried along.
    if (other->propdesc)
        for (int j = 0; j < zb10::nslots(other); j++) {
            zkit_propdesc &d = other->propdesc[j];
            if (!d.ps || d.status.nthofset) continue;
            if (j < zb10::nslots(list) && list->propdesc[j].ps == d.ps) continue;
            d.status.locked = 0;
            const unsigned was = other->status.locked;
            other->status.locked = 0;
            ZBfreePropSlot(other, j, octx);
            other->status.locked = was;
        }
    const int n = zb10::nslots(list);
    for (zkit_chemobj *o = other->first; o; o = o->next)
        if (!ZBenlargePropColumn(o, nullptr, n, ef)) return 0;
    const uint32_t total = list->n + other->n;
    if (list->array && list->array_alloc < total) {
        auto *grown = static_cast<zkit_chemobj **>(
            ZBrealloc(list->array, static_cast<size_t>(total) * sizeof(zkit_chemobj *)));
        if (!grown) return ZBerror(ef, kNoMemory);
        list->array = grown;
        list->array_alloc = total;
    }
    uint32_t pos = list->n;
    const bool hasidx = list->status.hasidx && total <= ZKIT_MAXIDX;
    for (zkit_chemobj *o = other->first; o; o = o->next, pos++) {
        o->control = list;
        if (list->array) list->array[pos] = o;
        if (hasidx) o->idx = static_cast<uint16_t>(pos);
    }
    other->first->prev = list->last;
    if (list->last) list->last->next = other->first;
    else list->first = other->first;
    list->last = other->last;
    list->n = total;
    if (total > ZKIT_MAXIDX) list->status.hasidx = 0;
    if (list->father) list->father->globmodcount++;
    list->modcount++;
    for (int i = 0; i < n; i++) {
        zkit_propdesc &d = list->propdesc[i];
        const zkit_propdesc *od = i < zb10::nslots(other) ? &other->propdesc[i] : nullptr;
        if (!od || !od->status.scopevalid) d.status.scopevalid = 0;
        if (!od || !od->status.nonmagicvalid) d.status.nonmagicvalid = 0;
        if (!od || !od->status.nondefvalid) d.status.nondefvalid = 0;
        d.status.xfiltervalid = 0;
        // (the counts kept are over both lists' members now: the members
        // keep their filter bytes)
        if (d.status.scopevalid) d.nok += od->nok;
        if (d.status.nondefvalid) d.nnondefault += od->nnondefault;
        if (d.status.nonmagicvalid) d.nnonmagic += od->nnonmagic;
    }
    other->first = other->last = nullptr;
    other->n = 0;
    ZBdestroyChemobjListItemArray(other);
    if (!ZBdestroyChemobjListData(other, 0, octx, ef)) return 0;
    ZBclearMinMax(list);
    return 1;
}

}  // extern "C"

// ---- ensembles ----------------------------------------------------------------------

namespace {

// A pair of lists of one class that are matched and then aligned and joined.
struct ListPair {
    zkit_control *mine;
    zkit_control *theirs;
};

bool match_and_prepare(zkit_control *a, zkit_control *b, int keeplocked,
                       const zkmerge::MergeOverride *ov, ErrorFuncP ef, Running *run) {
    return ZBpurgeUnmatchedChemobjListProperties(a, b, keeplocked, ef) &&
           prepare_merge(a, b, ov, ef, run);
}

// ens takes over other's ensemble-level values and descriptors.
void take_ensemble_values(zkit_ens *ens, zkit_ens *other) {
    zkit_control *mine = &ens->e, *theirs = &other->e;
    ContextP ctx = ens->context;
    mine->status.locked = 0;
    if (mine->propdesc) {
        for (int i = 0; i < zb10::nslots(mine); i++) mine->propdesc[i].status.locked = 0;
        zb10::free_prop_slots(mine, false, ctx);
    }
    auto *me = reinterpret_cast<zkit_chemobj *>(ens);
    auto *them = reinterpret_cast<zkit_chemobj *>(other);
    // Ensemble records keep their cells in blocks of their own, which pass
    // from one record to the other.
    zkobj::release_cells(me, ctx);
    ZBcontextFree(mine->propdesc, ctx);
    me->pval = them->pval;
    me->ok = them->ok;
    me->pvslot_alloc = them->pvslot_alloc;
    me->cellflags = them->cellflags;
    mine->propdesc = theirs->propdesc;
    mine->status.pvslot_alloc = theirs->status.pvslot_alloc;
    mine->status.slotmark = theirs->status.slotmark;
    them->pval = nullptr;
    them->ok = nullptr;
    them->pvslot_alloc = 0;
    theirs->propdesc = nullptr;
    theirs->status.pvslot_alloc = 0;
    for (int i = 0; i < zb10::nslots(mine); i++) {
        const zkit_propdesc &d = mine->propdesc[i];
        if (in_plookup(mine, d)) {
            ens->plookup[d.ps->pid] = static_cast<uint16_t>(i + 1);
            other->plookup[d.ps->pid] = 0;
        }
    }
    mine->modcount++;
}

// Finds the list of other's auxiliary class of list, made when missing.
zkit_control *counterpart(zkit_ens *other, const zkit_control *list, ErrorFuncP ef) {
    const int row = ZBfindObjectClassRow(zkobj::class_code(list));
    return row >= 0 ? ZBfindChemobjList(row, as_major(other), 1, ef) : nullptr;
}

zkit_ens *merge(zkit_ens *ens, zkit_ens *other, int keeplocked, const zkmerge::MergeOverride *ov,
                ErrorFuncP ef, Running *run) {
    const uint32_t n0 = ens->a.n;
    // 1. atom and bond properties agree, their merge functions run.
    if (!ZBpurgeUnmatchedChemobjListProperties(&ens->a, &other->a, keeplocked, ef) ||
        !ZBpurgeUnmatchedChemobjListProperties(&ens->b, &other->b, keeplocked, ef) ||
        !prepare_merge(&ens->a, &other->a, ov, ef, run) ||
        !prepare_merge(&ens->b, &other->b, ov, ef, run))
        return nullptr;
    // 2. molecules stay only when both sides have them.
    bool mols = false;
    if ((n0 == 0 || ens->m.status.setup) && other->m.status.setup) {
        ens->m.status.setup = 1;
        if (!match_and_prepare(&ens->m, &other->m, keeplocked, ov, ef, run)) return nullptr;
        mols = true;
    }
    if (!mols && (!ZBdestroyMolecules(ens, INVAL_MOL, ef) || !ZBdestroyMolecules(other, INVAL_MOL, ef)))
        return nullptr;
    // 3. rings likewise; fewer than three atoms hold no ring of their own.
    bool rings = false;
    if ((n0 < 3 || ens->r.status.setup) && other->r.status.setup) {
        ens->r.status.setup = 1;
        if (!match_and_prepare(&ens->r, &other->r, keeplocked, ov, ef, run)) return nullptr;
        rings = true;
    }
    if (!rings && (!ZBdestroyRings(ens, INVAL_RING, ef) || !ZBdestroyRings(other, INVAL_RING, ef)))
        return nullptr;
    // 4.
    ZBcheckEnsProps(ens, INVAL_MERGE);
    ZBcheckEnsProps(other, INVAL_MERGE);
    // 5. auxiliary lists: kept when both are complete.
    std::vector<ListPair> aux;
    const int naux = ens->nauxctl < kMaxAuxLists ? ens->nauxctl : kMaxAuxLists;
    for (int i = 0; i < naux; i++) {
        zkit_control *mine = ens->auxctl[i];
        if (!mine || !mine->typedata) continue;
        zkit_control *theirs = counterpart(other, mine, ef);
        if (!theirs) return nullptr;
        if (!theirs->status.setup || (n0 != 0 && !mine->status.setup)) {
            const int inval = static_cast<int>(mine->typedata->invalmode);
            if (!ZBdestroyChemobjList(mine, inval, ef) || !ZBdestroyChemobjList(theirs, inval, ef))
                return nullptr;
            continue;
        }
        mine->status.setup = 1;
        if (!match_and_prepare(mine, theirs, keeplocked, ov, ef, run)) return nullptr;
        aux.push_back({mine, theirs});
    }
    // 6. properties again (the merge functions may have added some), then
    // every slot to the same number on both sides.
    if (!ZBpurgeUnmatchedChemobjListProperties(&ens->a, &other->a, keeplocked, ef) ||
        !ZBpurgeUnmatchedChemobjListProperties(&ens->b, &other->b, keeplocked, ef))
        return nullptr;
    if (mols && !ZBalignProps(&ens->m, &other->m, ef)) return nullptr;
    if (rings && !ZBalignProps(&ens->r, &other->r, ef)) return nullptr;
    for (const ListPair &p : aux)
        if (!ZBalignProps(p.mine, p.theirs, ef)) return nullptr;
    if ((other->a.n || !ens->a.n) && !ZBalignProps(&ens->a, &other->a, ef)) return nullptr;
    if ((other->b.n || !ens->b.n) && !ZBalignProps(&ens->b, &other->b, ef)) return nullptr;
    // 7.
    ZBcheckEnsProps(ens, INVAL_MERGE);
    ZBcheckEnsProps(other, INVAL_MERGE);
    // 8. the objects move.
    if (!ZBmergeChemobjList(&ens->a, &other->a, ef) || !ZBmergeChemobjList(&ens->b, &other->b, ef))
        return nullptr;
    if (mols && !ZBmergeChemobjList(&ens->m, &other->m, ef)) return nullptr;
    if (rings && !ZBmergeChemobjList(&ens->r, &other->r, ef)) return nullptr;
    for (const ListPair &p : aux)
        if (!ZBmergeChemobjList(p.mine, p.theirs, ef)) return nullptr;
    // 9. an ensemble that had no atoms takes the merged one's own values.
    if (n0 == 0 && ens->a.n) take_ensemble_values(ens, other);
    // 10.
    ZBcheckEnsProps(ens, INVAL_MERGE);
    ens->gflags |= GFLAGS_CHANGED;
    return ens;
}

}  // namespace

namespace {

zkit_ens *merge_ens_run(zkit_ens *ens, zkit_ens *other, int keeplocked,
                        const zkmerge::MergeOverride *ov, ErrorFuncP ef, Running *run) {
    if (!ens || !other) return nullptr;
    if (ens == other) return ens;
    // The merged records are freed with the target's pool later: both must
    // live on the heap (a pooled ensemble resets its pool when it goes).
    if (ens->context || other->context) {
        ZBerror(ef, kNotImplemented);
        return nullptr;
    }
    // Both locks are given back however the merge ends, also by an exception.
    ZBmajorObjMutexLock(ens);
    zkit::ScopeExit unlock_ens([ens] { ZBmajorObjMutexUnlock(ens); });
    ZBmajorObjMutexLock(other);
    zkit::ScopeExit unlock_other([other] { ZBmajorObjMutexUnlock(other); });
    zkit_ens *r = merge(ens, other, keeplocked, ov, ef, run);
    unlock_other.run();
    unlock_ens.run();
    if (!r) return nullptr;
    if (!ZBdestroyEns(other, ef)) return nullptr;
    return ens;
}

}  // namespace

namespace zkmerge {

zkit_ens *merge_ens(zkit_ens *ens, zkit_ens *other, int keeplocked, const MergeOverride *ov,
                    ErrorFuncP ef) {
    return merge_ens_run(ens, other, keeplocked, ov, ef, nullptr);
}

}  // namespace zkmerge

extern "C" {

zkit_ens *ZBmergeEns(zkit_ens *ens, zkit_ens *other, int keeplocked, ErrorFuncP ef) {
    return zkmerge::merge_ens(ens, other, keeplocked, nullptr, ef);
}


}  // extern "C"

// ---- built-in merge functions ------------------------------------------------------------

namespace {

PropAccessP pac_of(void *p) { return static_cast<PropAccessP>(p); }

// The largest and (with nonzero, the smallest non-zero) smallest 32-bit
// value of a slot over a list's objects.  The slot's statistics serve when
// they are current; otherwise one pass over the cells finds them.
void int_range(PropAccessP pac, bool nonzero, int32_t *min, int32_t *max) {
    if (!nonzero && pac->ctl->first && pac->slot >= 0 && pac->slot < zb10::nslots(pac->ctl)) {
        const zkit_propdesc &d = pac->ctl->propdesc[pac->slot];
        if (d.status.maxvalid && d.status.minvalid) {
            *min = d.minv.l;
            *max = d.maxv.l;
            return;
        }
    }
    *min = nonzero ? 999999 : INT32_MAX;
    *max = INT32_MIN;
    bool any = false;
    zb10::for_each_holder(pac->ctl, [&](zkit_chemobj *o) {
        const PropValue *c = zb10::cell(o, pac->slot);
        if (!c) return;
        any = true;
        if (c->l > *max) *max = c->l;
        if ((!nonzero || c->l != 0) && c->l < *min) *min = c->l;
    });
    if (!any) *min = *max = 0;
}

// Shifts the merged side's values to follow the target's largest; zeros
// stay with keepzero.  With known, the target's largest is *known and the
// target's backup is left to a later merge; *known then becomes the largest
// after the merge.
int shift_values(PropAccessP target, PropAccessP merged, bool mapping, int32_t *known = nullptr) {
    if (!target || !merged || !target->ctl || !merged->ctl || target->slot < 0 || merged->slot < 0)
        return 0;
    PropDefinitionP ps = target->ps ? target->ps : target->ctl->propdesc[target->slot].ps;
    if (!ps) return 0;
    const size_t len = std::strlen(zb10::name(ps));
    if (!mapping && len && zb10::name(ps)[len - 1] == '%') return 1;
    int32_t tmin = 0, tmax = 0, mmin = 0, mmax = 0;
    const bool hasobjects = target->ctl->first != nullptr;
    if (hasobjects) {
        if (known) tmax = *known;
        else int_range(target, false, &tmin, &tmax);
        int_range(merged, mapping, &mmin, &mmax);
    }
    // Both sides keep their values as they were under the backup name; the
    // merged side's backups are negated, so that the two stay apart.
    PropArg prop = static_cast<PropArg>(ps->pid);
    if (!known) ZBbackupProperty(prop, target->ctl->father, nullptr, nullptr);
    PropAccess backup;
    ZBinitPac(&backup, nullptr);
    const bool negate = ZBbackupProperty(prop, merged->ctl->father, nullptr, &backup) &&
                        backup.slot >= 0 && backup.ctl;
    // (labels near the ends of the range go on round it, as a new object's
    // next label does: the sums are taken modulo 2^32)
    auto wrap = [](uint32_t v) { return static_cast<int32_t>(v); };
    const uint32_t delta = static_cast<uint32_t>(tmax) - static_cast<uint32_t>(mmin) + 1u;
    auto negated = [&](int32_t v) { return wrap(0u - static_cast<uint32_t>(v)); };
    // One pass over the merged objects negates the backups and shifts the
    // values (the backup and the value lie in the same object).
    const bool together = negate && hasobjects && backup.ctl == merged->ctl;
    if (negate && !together)
        zb10::for_each_holder(backup.ctl, [&](zkit_chemobj *o) {
            if (PropValue *c = zb10::cell(o, backup.slot)) c->l = negated(c->l);
        });
    if (negate) ZBpurgeMinMax(&backup);
    if (!hasobjects) return 1;
    zb10::for_each_holder(merged->ctl, [&](zkit_chemobj *o) {
        if (together)
            if (PropValue *b = zb10::cell(o, backup.slot)) b->l = negated(b->l);
        PropValue *c = zb10::cell(o, merged->slot);
        if (c && (!mapping || c->l != 0)) c->l = wrap(static_cast<uint32_t>(c->l) + delta);
        if (c && known && c->l > tmax) tmax = c->l;
    });
    if (known) *known = tmax;
    ZBpurgeMinMax(merged);
    return 1;
}

// Extents and mean bond length of an ensemble's coordinates.
struct Geometry {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    double bondlength = 1.0;
    double sum = 0.0;  // bond lengths summed in bond-list order
    int nbonds = 0;
    bool any = false;
    double extent(int k) const { return any ? hi[k] - lo[k] : 0.0; }
    double low(int k) const { return any ? lo[k] : 0.0; }
    double high(int k) const { return any ? hi[k] : 0.0; }
};

// The coordinates of an atom from an A_XY or A_XYZ cell, false when the
// cell holds the default (no coordinates).
bool coords(const PropValue *c, bool xyz, double *p) {
    if (!c) return false;
    if (xyz) {
        if (!c->fv.elements || c->fv.size < 3) return false;
        for (int k = 0; k < 3; k++) p[k] = c->fv.elements[k];
    } else {
        p[0] = c->fp.fp_x;
        p[1] = c->fp.fp_y;
        p[2] = 0.0;
    }
    return !(p[0] == 123456.0 && p[1] == 123456.0);
}

// Folds the coordinates of pac's atoms into g's extents and the lengths of
// its ensemble's bonds, in list order, into g's running sum.
void add_geometry(Geometry &g, PropAccessP pac, bool xyz) {
    const int dims = xyz ? 3 : 2;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        double p[3];
        if (!coords(zb10::cell(o, pac->slot), xyz, p)) continue;
        g.any = true;
        for (int k = 0; k < dims; k++) {
            if (p[k] < g.lo[k]) g.lo[k] = p[k];
            if (p[k] > g.hi[k]) g.hi[k] = p[k];
        }
    }
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) continue;
        double p[3], q[3];
        if (!coords(zb10::cell(reinterpret_cast<zkit_chemobj *>(b->atoms[0]), pac->slot), xyz, p) ||
            !coords(zb10::cell(reinterpret_cast<zkit_chemobj *>(b->atoms[1]), pac->slot), xyz, q))
            continue;
        double d2 = 0.0;
        for (int k = 0; k < dims; k++) d2 += (p[k] - q[k]) * (p[k] - q[k]);
        g.sum += std::sqrt(d2);
        g.nbonds++;
    }
    g.bondlength = g.nbonds ? g.sum / g.nbonds : 1.0;
}

Geometry geometry(PropAccessP pac, bool xyz) {
    Geometry g;
    add_geometry(g, pac, xyz);
    return g;
}

// Stores a floating-point ensemble value where the ensemble has the
// property attached.
void set_ens_double(zkit_ens *ens, const char *name, double v) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(reinterpret_cast<PropArg>(name), as_major(ens), nullptr, &pac) ||
        pac.slot < 0)
        return;
    if (PropValue *c = zb10::cell(reinterpret_cast<zkit_chemobj *>(ens), pac.slot)) c->d = v;
}

bool is_ens_atoms(PropAccessP pac) {
    return pac && pac->ctl && pac->slot >= 0 && zb10::is_ensemble(pac->ctl->father) &&
           pac->ctl == &reinterpret_cast<zkit_ens *>(pac->ctl->father)->a;
}

}  // namespace

extern "C" {

int ZBmergeLabel(void *target, void *merged) {
    return shift_values(pac_of(target), pac_of(merged), false);
}

int ZBmergeA_MAPPING(void *target, void *merged) {
    return shift_values(pac_of(target), pac_of(merged), true);
}

}  // extern "C"

namespace {

// The coordinate merges with the target's geometry given.
void move_xy(const Geometry &gt, PropAccessP m) {
    const Geometry gm = geometry(m, false);
    const double b = gt.bondlength;
    // A merged side without a usable bond length is scaled by 1.
    const double c = gm.bondlength > 0.0 && std::isfinite(gm.bondlength) ? b / gm.bondlength : 1.0;
    const double dx = gt.high(0) - c * gm.low(0) + 2.0 * b;
    const double dy = gt.low(1) + 0.5 * (gt.extent(1) - c * gm.extent(1)) - c * gm.low(1);
    for (zkit_chemobj *o = m->ctl->first; o; o = o->next) {
        PropValue *cell = zb10::cell(o, m->slot);
        double p[3];
        if (!coords(cell, false, p)) continue;
        cell->fp.fp_x = static_cast<float>(c * p[0] + dx);
        cell->fp.fp_y = static_cast<float>(c * p[1] + dy);
    }
    ZBpurgeMinMax(m);
    set_ens_double(reinterpret_cast<zkit_ens *>(m->ctl->father), "E_STDBLE", b);
}

void move_xyz(const Geometry &gt, PropAccessP m) {
    const Geometry gm = geometry(m, true);
    const double d[3] = {gt.high(0) - gm.low(0) + kXyzGap,
                         gt.low(1) + 0.5 * (gt.extent(1) - gm.extent(1)) - gm.low(1),
                         gt.low(2) + 0.5 * (gt.extent(2) - gm.extent(2)) - gm.low(2)};
    for (zkit_chemobj *o = m->ctl->first; o; o = o->next) {
        PropValue *cell = zb10::cell(o, m->slot);
        double p[3];
        if (!coords(cell, true, p)) continue;
        for (int k = 0; k < 3; k++) cell->fv.elements[k] = static_cast<float>(p[k] + d[k]);
    }
    ZBpurgeMinMax(m);
}

}  // namespace

extern "C" {

int ZBmergeA_XY(void *target, void *merged) {
    PropAccessP t = pac_of(target), m = pac_of(merged);
    if (!is_ens_atoms(t) || !is_ens_atoms(m)) return 0;
    move_xy(geometry(t, false), m);
    return 1;
}

int ZBmergeA_XYZ(void *target, void *merged) {
    PropAccessP t = pac_of(target), m = pac_of(merged);
    if (!is_ens_atoms(t) || !is_ens_atoms(m)) return 1;
    move_xyz(geometry(t, true), m);
    return 1;
}

}  // extern "C"

// ---- replication ----------------------------------------------------------------------

namespace {

// The target's figures the built-in merges need, kept from one merge of a
// replication to the next instead of taken again over the grown target:
// the largest value of each label, the extents and bond-length sum of the
// coordinates.
struct Running {
    struct Label {
        const zkit_control *list;
        PropDefinitionP ps;
        int32_t max;
    };
    struct Coords {
        const zkit_control *list;
        PropDefinitionP ps;
        Geometry g;
    };
    std::vector<Label> labels;
    std::vector<Coords> coords;
};

PropDefinitionP def_of(PropAccessP pac) {
    return pac->ps ? pac->ps : pac->ctl->propdesc[pac->slot].ps;
}

int run_merge(Running *run, PropMergeFunc func, PropAccessP target, PropAccessP merged,
              bool *handled) {
    *handled = false;
    if (!target || !merged || !target->ctl || !merged->ctl || target->slot < 0 ||
        merged->slot < 0 || !target->ctl->first)
        return 1;
    PropDefinitionP ps = def_of(target);
    if (!ps) return 1;
    if (func == ZBmergeLabel || func == ZBmergeA_MAPPING) {
        const bool mapping = func == ZBmergeA_MAPPING;
        Running::Label *l = nullptr;
        for (Running::Label &x : run->labels)
            if (x.list == target->ctl && x.ps == ps) l = &x;
        if (!l) {
            int32_t tmin = 0, tmax = 0;
            int_range(target, false, &tmin, &tmax);
            run->labels.push_back({target->ctl, ps, tmax});
            l = &run->labels.back();
        }
        *handled = true;
        return shift_values(target, merged, mapping, &l->max);
    }
    if (func == ZBmergeA_XY || func == ZBmergeA_XYZ) {
        const bool xyz = func == ZBmergeA_XYZ;
        if (!is_ens_atoms(target) || !is_ens_atoms(merged)) return 1;
        Running::Coords *c = nullptr;
        for (Running::Coords &x : run->coords)
            if (x.list == target->ctl && x.ps == ps) c = &x;
        if (!c) {
            run->coords.push_back({target->ctl, ps, geometry(target, xyz)});
            c = &run->coords.back();
        }
        *handled = true;
        if (xyz) move_xyz(c->g, merged);
        else move_xy(c->g, merged);
        // The moved atoms and their bonds follow the target's in its lists.
        add_geometry(c->g, merged, xyz);
        return 1;
    }
    return 1;
}

// The lists of an ensemble whose descriptors a copy of one of its
// molecules takes over.
template <class F>
void for_each_list(zkit_ens *ens, F f) {
    f(&ens->e);
    f(&ens->a);
    f(&ens->b);
    f(&ens->m);
    f(&ens->r);
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i]) f(ens->auxctl[i]);
}

// Whether every merge function a merge into ens would run is one of the
// built-in ones above, which change the merged side's values only: then a
// copy of a molecule made after a merge equals one made before it.
bool merges_leave_target(zkit_ens *ens) {
    bool known = true;
    for_each_list(ens, [&known](zkit_control *list) {
        if (!list->propdesc) return;
        for (int i = 0; i < zb10::nslots(list) && known; i++) {
            const zkit_propdesc &d = list->propdesc[i];
            if (!d.ps || !d.status.valid || d.status.nthofset) continue;
            const PropMergeFunc f = __atomic_load_n(&d.ps->mergefunc, __ATOMIC_RELAXED);
            if (!f && blank(d.ps->mergefuncname)) continue;
            known = f == ZBmergeLabel || f == ZBmergeA_MAPPING || f == ZBmergeA_XY || f == ZBmergeA_XYZ;
        }
    });
    return known;
}

// What of an ensemble's descriptors a copy of one of its molecules carries:
// per list its class, slot count and each slot's definition and status.
// Each word goes to put(word), which may end the walk by returning false.
template <class Put>
void descriptor_state(zkit_ens *ens, Put put) {
    bool more = true;
    for_each_list(ens, [&](zkit_control *list) {
        const int n = list->propdesc ? zb10::nslots(list) : 0;
        more = more && put(reinterpret_cast<uintptr_t>(list)) &&
               put(static_cast<uintptr_t>(n) << 1 | list->status.setup);
        for (int i = 0; i < n && more; i++) {
            const zkit_propdesc &d = list->propdesc[i];
            more = put(reinterpret_cast<uintptr_t>(d.ps)) &&
                   put(static_cast<uintptr_t>(d.status.valid) | static_cast<uintptr_t>(d.status.locked) << 1 |
                       static_cast<uintptr_t>(d.status.nthofset) << 2 |
                       static_cast<uintptr_t>(d.status.origin) << 3);
        }
    });
}

void keep_descriptor_state(zkit_ens *ens, std::vector<uintptr_t> *out) {
    out->clear();
    descriptor_state(ens, [out](uintptr_t w) {
        out->push_back(w);
        return true;
    });
}

bool same_descriptor_state(zkit_ens *ens, const std::vector<uintptr_t> &kept) {
    size_t k = 0;
    bool same = true;
    descriptor_state(ens, [&](uintptr_t w) {
        same = k < kept.size() && kept[k++] == w;
        return same;
    });
    return same && k == kept.size();
}

}  // namespace

extern "C" {

zkit_atom *ZBreplicateMol(zkit_chemobj *mol, int count, ErrorFuncP ef) try {
    if (!mol || count < 1 || !mol->control || !zb10::is_ensemble(mol->control->father)) return nullptr;
    auto *ens = reinterpret_cast<zkit_ens *>(mol->control->father);
    if (mol == reinterpret_cast<zkit_chemobj *>(ens) || !ens->a.first) return nullptr;
    // The copies are made from one of the molecule's atoms: atoms outlive
    // the merges, which may rebuild the molecule list.
    zkit_chemobj *anchor = mol;
    if (mol->control == &ens->m) {
        PropAccess num, anum;
        ZBinitPacs(ef, &num, &anum, nullptr);
        if (!ZBneedMulti(as_major(ens), ef, static_cast<PropArg>(kM_MOL_NUMBER), 0, &num,
                         static_cast<PropArg>(kA_MOL_NUMBER), 0, &anum, static_cast<PropArg>(0)))
            return nullptr;
        const PropValue *mc = zb10::cell(mol, num.slot);
        anchor = nullptr;
        for (zkit_chemobj *o = ens->a.first; o && mc && !anchor; o = o->next) {
            const PropValue *c = zb10::cell(o, anum.slot);
            if (c && c->l == mc->l) anchor = o;
        }
        if (!anchor) return nullptr;
    }
    zkit_chemobj *last = ens->a.last;
    // A copy that fails takes those merged before it away again (their
    // bonds go with their atoms): the ensemble is left as it was.
    auto undo = [ens, last] {
        zkit_chemobj *next = nullptr;
        for (zkit_chemobj *o = last->next; o; o = next) {
            next = o->next;
            ZBdeleteAtom(reinterpret_cast<zkit_atom *>(o), 0, 1, nullptr);
        }
        ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_MOL);
    };
    // The first two copies are taken from the ensemble and merged in full.
    // When the merges change only the merged side's values and leave the
    // ensemble's descriptors as the second merge left them, every further
    // copy is the second one's twin: they are made from a stand-in of it,
    // and their merges take the target's labels' largest values and its
    // coordinates' extents from the running figures; the last merge is made
    // in full again, which rewrites the target's backups as each merge in
    // turn would have left them.  A third merge that leaves other
    // descriptors than the second ends the stand-in: the copies after it
    // are taken from the ensemble and merged in full.
    zkit_ens *standin = nullptr;
    zkit_ens *pending = nullptr;  // the copy not yet merged (a merge destroys it)
    Running run;
    const bool twins = count > 3 && merges_leave_target(ens);
    std::vector<uintptr_t> steady;
    try {
        for (int i = 0; i < count; i++) {
            zkit_ens *copy = standin ? ZBdupEnsSimple(standin, ens->context, ef)
                                     : ZBdupMol(anchor, ens->context, ef);
            pending = copy;
            if (!copy) {
                if (standin) ZBdestroyEns(standin, ef);
                return undo(), nullptr;
            }
            // Every copy has the first one's atoms: a count of copies that
            // could never be held fails at once, the ensemble as it was.
            if (i == 0 && !zkobj::room_for_members(&ens->a, static_cast<long>(count) * copy->a.n,
                                                   zkobj::atom_record_bytes(4, zkobj::member_cells(&ens->a)), ef)) {
                ZBdestroyEns(copy, ef);
                return undo(), nullptr;
            }
            if (i == 1 && twins) {
                standin = ZBdupEnsSimple(copy, ens->context, ef);
                if (!standin) {
                    ZBdestroyEns(copy, ef);
                    return undo(), nullptr;
                }
            }
            ZBneed(static_cast<PropArg>(kA_LABEL), as_major(copy), NEED_FORCE, ef, nullptr);
            const bool running = standin && i >= 2 && i < count - 1;
            const bool merged = merge_ens_run(ens, copy, 0, nullptr, ef, running ? &run : nullptr);
            pending = nullptr;
            if (!merged) {
                ZBdestroyEns(copy, ef);
                if (standin) ZBdestroyEns(standin, ef);
                return undo(), nullptr;
            }
            // (the merges after the third one repeat it: it alone tells)
            if (!standin || i > 2) continue;
            if (i == 1) {
                keep_descriptor_state(ens, &steady);
                continue;
            }
            if (!same_descriptor_state(ens, steady)) {
                ZBdestroyEns(standin, ef);
                standin = nullptr;
                run = Running();
            }
        }
    } catch (...) {
        if (pending) ZBdestroyEns(pending, ef);
        if (standin) ZBdestroyEns(standin, ef);
        undo();
        throw;
    }
    if (standin) ZBdestroyEns(standin, ef);
    return reinterpret_cast<zkit_atom *>(last->next);
} catch (...) {
    zkit::report_exception("ZBreplicateMol", ef);
    return nullptr;
}

}  // extern "C"
