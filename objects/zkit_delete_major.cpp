// Destroying object sets and major objects: a list's data, the derived sets
// of an ensemble (molecules, rings and the auxiliary containers, rebuilt on
// demand), an ensemble's content, ensembles, reactions and datasets.
#include <pthread.h>

#include <cstring>

#include "zkit_net.h"
#include "zkit_alter.h"
#include "objects/zkit_link_int.h"
#include "properties/zkit_pstatus_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_walk_int.h"
#include "objects/zkit_standin_7.h"
#include "runtime/zkit_computations_int.h"
#include "runtime/zkit_interp.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_trace_int.h"
#include "runtime/zkit_entry_int.h"


namespace {

constexpr unsigned long kTraceDelete = 0x200;
// The class table's rows of the ensemble, molecule, atom, bond and ring
// classes, which the built-in lists of an ensemble hold (the list of a
// holding reaction is of the ensemble class).
constexpr int kBuiltinRows = 5;

zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }

bool undeletable(const zkit_majorobj *obj) { return (obj->status & MAJOROBJ_UNDELETABLE) != 0; }

// Frees the display texts of an ensemble, reaction or dataset.
// (most objects have none: no call for an absent one)
void free_display_texts(zkit_factoryobj *obj) {
    if (obj->gheader) ZBcontextFree(obj->gheader, obj->context);
    if (obj->gfooter) ZBcontextFree(obj->gfooter, obj->context);
    if (obj->gtooltip) ZBcontextFree(obj->gtooltip, obj->context);
    obj->gheader = obj->gfooter = obj->gtooltip = nullptr;
}

// Whether a list is bare: no members, descriptors or index array (as a new
// ensemble's molecule and ring lists are, and most stay).
bool bare(const zkit_control *list) { return !list->first && !list->propdesc && !list->array; }

// Destroys a bare list as ZBdestroyChemobjList destroys it when no check
// of the ensemble's slots is asked for: its fields reset, set up no longer.
void destroy_bare(zkit_control *list) {
    list->status.locked = 0;
    list->status.setup = 0;
    // (the list fields' reset itself, not through its wrapper)
    ZBfreeChemobjListFields(list, 1);
    list->modcount++;
}

// Frees an object's own value cells and filter bytes.
void free_own_cells(zkit_chemobj *obj, ContextP context) { zkobj::release_cells(obj, context); }

// Unlinks a major object from the dataset member list that holds it, under
// the dataset's object mutex.
void leave_dataset(zkit_control *memberlist, zkit_chemobj *obj) {
    if (!memberlist) return;
    zkit_majorobj *ds = memberlist->father;
    ZBmajorObjMutexLock(ds);
    ZBunlinkChemobjFromChemobjList(memberlist, obj, 1);
    ZBmajorObjMutexUnlock(ds);
}

// Releases every slot of a list whose values live in its father (a dataset
// or an embedded major object's own list).
int release_father_slots(zkit_control *list, ErrorFuncP errfunc) {
    if (!list->propdesc) return 1;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++) {
        if (!list->propdesc[i].ps) continue;
        list->propdesc[i].status.locked = 0;
        if (!zklink::free_prop_slot(list, static_cast<int>(i), errfunc)) return 0;
    }
    return 1;
}

// Releases the heap records of a list (no pool) from first on into the
// thread's block cache, which filer holds open: a record with its cells in
// its block was asked for with the bytes up to its last filter byte, and
// records of one class that follow each other go back as one run; a record
// with cells of its own gives them back first and is measured.  far: the
// list is long (the walk asks for records ahead).
template <bool Far>
void release_records(zkit_chemobj *first, const zkmem::RunFiler &filer) {
    using zkmem::BlockRun;
    // The bytes a record was asked for, 0 for one with cells of its own.
    const auto asked = [](const zkit_chemobj *o) {
        return __builtin_expect((o->cellflags & ZKIT_CELLS_INLINE) != 0, 1)
                   ? static_cast<size_t>(reinterpret_cast<const char *>(o->ok) + o->pvslot_alloc -
                                         reinterpret_cast<const char *>(o))
                   : size_t{0};
    };
    for (zkit_chemobj *o = first; o;) {
        if constexpr (Far) zkwalk::ask_ahead(o);
        const size_t bytes = asked(o);
        const int c = bytes ? BlockRun::class_of(bytes) : -1;
        if (c < 0) {
            zkit_chemobj *const next = o->next;
            if (!bytes) zkobj::release_cells(o, nullptr);
            filer.file_measured(o);
            o = next;
            continue;
        }
        // The run of o's class: the records that follow it asked for lo to
        // lo + width - 1 bytes (a record with cells of its own tells 0, never
        // in it).  (the walk over a run only follows links and compares)
        const size_t cls = static_cast<size_t>(c);
        const size_t lo = cls ? BlockRun::kClassMin + (cls - 1) * BlockRun::kClassStep + 1 : 1;
        const size_t width = BlockRun::kClassMin + cls * BlockRun::kClassStep + 1 - lo;
        // (two records a step: the usual run is a whole list of one class)
        const auto in_run = [&](const zkit_chemobj *r) {
            if constexpr (Far) zkwalk::ask_ahead(r);
            return __builtin_expect(asked(r) - lo < width, 1);
        };
        zkit_chemobj *last = o;
        zkit_chemobj *after = o->next;
        size_t n = 1;
        for (;;) {
            if (!after || !in_run(after)) break;
            zkit_chemobj *const second = after->next;
            if (!second || !in_run(second)) {
                last = after;
                after = second;
                n += 1;
                break;
            }
            last = second;
            after = second->next;
            n += 2;
        }
        // (the link past the run was read before filing writes the last one)
        filer.file(o, last, n, cls);
        o = after;
    }
}

// Releases the heap records of a list (no pool) in one pass along their
// links, through filer when it holds the thread's block cache open: in runs
// of one class where the cache takes them so, else each by its size (slab
// records counted off their slab together).
void release_heap_records(zkit_control *list, const zkmem::RunFiler &filer) {
    static_assert(offsetof(zkit_chemobj, next) == 0, "a record starts with its link");
    static_assert(sizeof(zkit_chemobj::cellflags) == 2, "the cell flags are a 16-bit word");
    if (!filer.open())
        zkmem::free_chain(list->first, offsetof(zkit_chemobj, cellflags), ZKIT_CELLS_INLINE,
                          [](void *o) { zkobj::release_cells(static_cast<zkit_chemobj *>(o), nullptr); },
                          zkwalk::long_list(list));
    else if (zkwalk::long_list(list))
        release_records<true>(list->first, filer);
    else
        release_records<false>(list->first, filer);
}

// Releases the blocks of a list of an ensemble whose record goes next (its
// index array, as ZBfreeChemobjListFields releases it, and with a pool its
// descriptor vector; ctx: the ensemble's pool).  Of the list's fields only
// those that would name released blocks or records are reset: the rest go
// with the record, which is zeroed when kept and taken again.  Without a
// pool the vector, its slots released, stays with the record, which keeps
// it for the next ensemble or frees it (see zkobj::keep_spare_ens).
void release_going_list(zkit_control *list, ContextP ctx) {
    if (list->array) ZBfree(list->array);
    list->array = nullptr;
    if (ctx && list->propdesc) {
        ZBcontextFree(list->propdesc, ctx);
        list->propdesc = nullptr;
        list->status.pvslot_alloc = 0;
    }
    list->first = list->last = nullptr;
    list->n = 0;
}

// ZBdestroyChemobjListData past its checks: objects_go tells whether the
// list's objects go with it; filer, when given, is the thread's block cache
// already looked up (else it is looked up here where records go to it);
// ens_goes: the list is an atom or bond list of an ensemble whose record
// goes next, so that its lookup by code is left as it is.
int list_data(zkit_control *list, bool objects_go, ContextP context, const zkmem::RunFiler *filer,
              bool ens_goes = false) {
    if (list->propdesc) {
        // Every slot at once, unlocked: one walk over the objects, not one
        // per slot.  (descriptors past the slot mark never held a
        // definition, nor a lock)
        ContextP pool = zkobj::father_context(list);
        if (!(ens_goes ? zb10::free_going_ens_slots(list, pool)
                       : zb10::free_prop_slots(list, objects_go, pool, true, true)))
            return 0;
    }
    if (!list->first) {
        // (no records)
    } else if (objects_go && !context) {
        if (filer) {
            release_heap_records(list, *filer);
        } else {
            const zkmem::RunFiler own;
            release_heap_records(list, own);
        }
    } else if (objects_go) {
        zkit_chemobj *next = nullptr;
        for (zkit_chemobj *o = list->first; o; o = next) {
            next = o->next;
            zklink::free_record(o, context);
        }
    }
    if (ens_goes) {
        release_going_list(list, zkobj::father_context(list));
        return 1;
    }
    ZBfreeChemobjListFields(list, 1);
    list->modcount++;
    return 1;
}

int destroy_aux(zkit_ens *ens, int row, int checkcode, ErrorFuncP errfunc) {
    if (!ens) return 1;
    // The derived classes destroyed here (rows past the five built-in
    // classes) live in auxiliary lists only: an ensemble without any has
    // none of them, and the lookup by class is left out.
    if (ens->nauxctl == 0 && row >= kBuiltinRows) return 1;
    zkit_control *list = ZBfindChemobjList(row, as_major(ens), 0, nullptr);
    if (!list) return 1;
    return ZBdestroyChemobjList(list, checkcode, errfunc);
}

}  // namespace

extern "C" {

// ---- lists ---------------------------------------------------------------------

int ZBdestroyChemobjListData(zkit_control *list, int freeobjects, ContextP context, ErrorFuncP) {
    if (!list) return 0;
    list->status.locked = 0;
    // Objects of a dataset's member list and an ensemble's own list stay.
    if (bare(list)) {
        // (only its fields reset)
        ZBfreeChemobjListFields(list, 1);
        list->modcount++;
        return 1;
    }
    const bool objects_go =
        freeobjects && !zkobj::is_dataset_list(list) && zkobj::class_code(list) != P_ENS;
    return list_data(list, objects_go, context, nullptr);
}

int ZBdestroyChemobjList(zkit_control *list, int checkcode, ErrorFuncP errfunc) {
    if (!list) return 1;
    if (list->status.locked) return 1;
    if (list->status.setup && list->father)
        zklink::check_ens_props(reinterpret_cast<zkit_ens *>(list->father),
                                static_cast<uint32_t>(checkcode), errfunc);
    if (bare(list)) {
        destroy_bare(list);
        return 1;
    }
    list->status.setup = 0;
    return ZBdestroyChemobjListData(list, 1, zkobj::father_context(list), errfunc);
}

int ZBdestroyMolecules(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdestroyMolecules", errfunc, 0, [&]() -> int {
        if (!ens || ens->m.status.locked) return 1;
        // (no code: nothing to check)
        if (checkcode) zklink::check_ens_props(ens, static_cast<uint32_t>(checkcode), errfunc);
        if (bare(&ens->m)) {
            destroy_bare(&ens->m);
            return 1;
        }
        ens->m.status.setup = 0;
        return ZBdestroyChemobjListData(&ens->m, 1, ens->context, errfunc);
    });
}

int ZBdestroyBonds(zkit_ens *ens, int checkcode, int clearatoms, ErrorFuncP errfunc) {
    if (!ens || ens->b.status.locked) return 1;
    zklink::check_ens_props(ens, static_cast<uint32_t>(checkcode), errfunc);
    ens->b.status.setup = 0;
    if (!ZBdestroyChemobjListData(&ens->b, 1, ens->context, errfunc)) return 0;
    // The bond list stays complete (empty) as a list of a never-derived class.
    ens->b.status.setup = 1;
    if (clearatoms) {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            auto *a = reinterpret_cast<zkit_atom *>(o);
            for (uint32_t i = 0; i < a->nabonds; i++) a->bonds[i] = nullptr;
            a->nabonds = 0;
        }
    }
    return 1;
}

int ZBdestroyRingsystems(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return destroy_aux(ens, 13, checkcode, errfunc);
}
int ZBdestroySigma(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return destroy_aux(ens, 5, checkcode, errfunc);
}
int ZBdestroyPi(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return destroy_aux(ens, 6, checkcode, errfunc);
}
int ZBdestroyGroups(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return destroy_aux(ens, 7, checkcode, errfunc);
}
int ZBdestroySurface(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    return destroy_aux(ens, 12, checkcode, errfunc);
}

int ZBdestroyRings(zkit_ens *ens, int checkcode, ErrorFuncP errfunc) {
    if (!ens) return 1;
    // (the ring systems live in auxiliary lists only)
    if (ens->nauxctl && !ZBdestroyRingsystems(ens, checkcode, errfunc)) return 0;
    return ZBdestroyChemobjList(&ens->r, checkcode, errfunc);
}

int ZBdestroyMoleculesAndRings(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ZBdestroyMolecules(ens, zklink::kInvalMol | zklink::kInvalRing, errfunc)) return 0;
    return ZBdestroyRings(ens, 0, errfunc);
}

// ---- ensembles ---------------------------------------------------------------

}  // extern "C"

namespace {

// ZBdestroyEnsembleData; whole: the record itself goes next (ZBdestroyEns),
// so that its own cells stay for the caller, with the values that own
// something freed (a record kept for the next ensemble has them emptied
// when taken), and its lookup by code is left as it is (a record made again
// from it has its table written whole).
int destroy_ensemble_data(zkit_ens *ens, int keepensprops, ErrorFuncP errfunc, bool whole) {
    if (!ens) return 0;
    ens->a.status.locked = ens->b.status.locked = ens->e.status.locked = 0;
    ens->m.status.locked = ens->r.status.locked = 0;
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i]) ens->auxctl[i]->status.locked = 0;
    // (bare molecule and ring lists, the usual case, are reset here, or
    // left as they are when the record goes: they own nothing, and a record
    // kept for the next ensemble is zeroed when taken; the ring systems live
    // in auxiliary lists only)
    if (bare(&ens->m)) {
        if (!whole) destroy_bare(&ens->m);
    } else if (!ZBdestroyMolecules(ens, 0, errfunc)) {
        return 0;
    }
    if (ens->nauxctl == 0 && bare(&ens->r)) {
        if (!whole) destroy_bare(&ens->r);
    } else if (!ZBdestroyRings(ens, 0, errfunc)) {
        return 0;
    }
    // The atoms and bonds go with their lists (minor objects of the two
    // built-in classes, never a dataset's members); without a pool their
    // records go to the thread's block cache, looked up once for both.
    ens->a.status.locked = ens->b.status.locked = 0;
    // (a destroy of the whole that stops after the atom or bond list went
    // leaves the vectors those lists still hold, every descriptor free,
    // with no descriptors to find: the lookup by code keeps its entries,
    // and a destroy tried again finds nothing of them to release)
    const auto stop = [ens](bool bonds_went) {
        ens->a.status.pvslot_alloc = 0;
        if (bonds_went) ens->b.status.pvslot_alloc = 0;
        return 0;
    };
    if (ens->context) {
        if (!list_data(&ens->a, true, ens->context, nullptr, whole)) return 0;
        if (!list_data(&ens->b, true, ens->context, nullptr, whole)) return stop(false);
    } else {
        const zkmem::RunFiler filer;
        if (!list_data(&ens->a, true, nullptr, &filer, whole)) return 0;
        if (!list_data(&ens->b, true, nullptr, &filer, whole)) return stop(false);
    }
    for (int i = 0; i < ens->nauxctl; i++) {
        zkit_control *list = ens->auxctl[i];
        if (!list) continue;
        list->status.locked = 0;
        if (!ZBdestroyChemobjList(list, 0, errfunc)) return stop(true);
    }
    if (whole) {
        // (the ensemble's own list as ZBdestroyChemobjListData destroys
        // it, but with its cells left to the record's release)
        zkit_control *own = &ens->e;
        own->status.locked = 0;
        if (own->propdesc && !zb10::free_going_ens_slots(own, ens->context)) return stop(true);
        release_going_list(own, ens->context);
        return 1;
    }
    if (!keepensprops) {
        if (!ZBdestroyChemobjListData(&ens->e, 0, ens->context, errfunc)) return 0;
        ens->e.first = ens->e.last = as_obj(ens);
        ens->e.n = 1;
        ens->e.status.setup = 1;
        free_own_cells(as_obj(ens), ens->context);
    }
    const int limit = globcontrol.plookuplimit;
    for (int c = 0; c <= limit; c++) ens->plookup[c] = 0;
    if (keepensprops && ens->e.propdesc) {
        for (unsigned i = 0; i < ens->e.status.pvslot_alloc; i++) {
            const zkit_propdesc *d = &ens->e.propdesc[i];
            int code = zklink::descriptor_code(d);
            if (d->status.valid && code >= 0 && code < limit)
                ens->plookup[code] = static_cast<uint16_t>(i + 1);
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBdestroyEnsembleData(zkit_ens *ens, int, int keepensprops, ErrorFuncP errfunc) {
    return destroy_ensemble_data(ens, keepensprops, errfunc, false);
}

int ZBremoveEnsFromReaction(zkit_ens *ens, ErrorFuncP errfunc, int keepreaction) {
    if (!ens || !ens->x) return 1;
    auto *rx = reinterpret_cast<zkit_reaction *>(ens->x->father);
    if (!rx) {
        ens->x = nullptr;
        return 1;
    }
    ZBmajorObjMutexLock(rx);
    ZBupdateChemobjListProps(&rx->x, zklink::kInvalReaction);
    const uint32_t before = rx->nens;
    zkit_ens *members[64];
    zkit_ens **was = before <= 64 ? members : static_cast<zkit_ens **>(ZBmalloc(before * sizeof(zkit_ens *)));
    uint32_t nwas = 0;
    if (was)
        for (uint32_t i = 0; i < before; i++) was[nwas++] = rx->e[i];
    uint32_t k = 0;
    for (uint32_t i = 0; i < rx->nens; i++)
        if (rx->e[i] != ens) rx->e[k++] = rx->e[i];
    for (uint32_t i = k; i < rx->nens; i++) rx->e[i] = nullptr;
    rx->nens = k;
    ens->x = nullptr;
    for (uint32_t i = 0; i < nwas; i++)
        zklink::check_ens_props(was[i], zklink::kInvalReaction, errfunc);
    if (was != members) ZBfree(was);
    ZBmajorObjMutexUnlock(rx);
    if (rx->nens == 0 && !keepreaction) return ZBdestroyReactionEx(rx, 1, errfunc);
    return 1;
}

int ZBdestroyEns(zkit_ens *ens, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdestroyEns", errfunc, 0, [&]() -> int {
        if (!ens) return 1;
        // (while a shutdown frees the definitions the ensemble's values refer
        // to, or after it, the ensemble stays as it is, and the call fails
        // with error 30)
        zkit::ComputationScope scope(zkit::Entry::kDestruction);
        if (!scope.entered()) {
            zkit::record_refusal("ZBdestroyEns");
            return 0;
        }
        if (undeletable(as_major(ens))) return 1;
        // (the trace call only when its area is traced: its argument list
        // costs more than the test)
        if (zkdiag::traced(kTraceDelete))
            ZBtrace(kTraceDelete, 0, "delete ensemble %s", ens->handle);
        if (ens->x && !ZBremoveEnsFromReaction(ens, errfunc, 1)) return 0;
        if (zb10::holds_failures(ens->failure_memory)) zklink::free_failure_memory(as_major(ens));
        zklink::release_major_hooks(as_major(ens));
        if (ens->naltrepresentations || ens->altrepresentations) ZBunregisterAltRepresentationEns(ens, -1, errfunc);
        leave_dataset(ens->d, as_obj(ens));
        if (ens->nscriptrefs) {
            ens->status |= MAJOROBJ_DEFERRED;
            return 1;
        }
        free_display_texts(reinterpret_cast<zkit_factoryobj *>(ens));
        ens->handle[0] = '\0';
        zb_unregister_live_object(ens);
        ZBmajorObjMutexDestroy(ens);
        // Every slot is released and every heap part freed first, also for a
        // pooled ensemble: resetting the pool alone would leave the definitions'
        // reference counts raised and heap-held index arrays behind.
        ContextP ctx = ens->context;
        // (without a pool the record may be kept for the thread's next
        // ensemble, and its cells with it)
        if (!destroy_ensemble_data(ens, 0, errfunc, true)) return 0;
        for (int i = 0; i < ens->nauxctl; i++) {
            zklink::free_list_fields(ens->auxctl[i]);
            ZBcontextFree(ens->auxctl[i], ctx);
        }
        if (ens->auxctl) ZBcontextFree(ens->auxctl, ctx);
        ens->auxctl = nullptr;
        ens->nauxctl = 0;
        if (ens->altrepresentations) ZBcontextFree(ens->altrepresentations, ctx);
        if (ctx) {
            free_own_cells(as_obj(ens), ctx);
            ZBcontextFree(ens, ctx);
        } else if (!zkobj::keep_spare_ens(as_obj(ens))) {
            ZBcontextFree(ens, ctx);
        }
        if (ctx) ZBresetContext(ctx);
        __atomic_sub_fetch(&globcontrol.nens, 1, __ATOMIC_RELAXED);
        return 1;
    });
}

int ZBresetEns(zkit_ens *ens, int keepensprops, int noreaction, ErrorFuncP errfunc) {
    if (!ens) return 1;
    int result = 1;
    if (!noreaction) result = ZBremoveEnsFromReaction(ens, errfunc, 1);
    zklink::release_major_hooks(as_major(ens));
    ZBunregisterAltRepresentationEns(ens, -1, errfunc);
    if (!ZBdestroyEnsembleData(ens, 0, keepensprops, errfunc)) result = 0;
    if (ens->d) ZBinvalidateDatasetProps(ens->d);
    if (!ZBinitEns(ens, keepensprops, errfunc)) result = 0;
    ens->gflags |= GFLAGS_CHANGED;
    return result;
}

// ---- reactions ---------------------------------------------------------------

int ZBdestroyReactionEx(zkit_reaction *reaction, int keepens, ErrorFuncP errfunc) {
    if (!reaction || undeletable(as_major(reaction))) return 1;
    zklink::release_major_hooks(as_major(reaction));
    leave_dataset(reaction->d, as_obj(reaction));
    while (reaction->nens) {
        zkit_ens *ens = reaction->e[reaction->nens - 1];
        const uint32_t before = reaction->nens;
        int ok = keepens ? ZBremoveEnsFromReaction(ens, errfunc, 1) : ZBdestroyEns(ens, errfunc);
        if (!ok) return 0;
        // An undeletable ensemble stays, but leaves the reaction.
        if (reaction->nens == before && !ZBremoveEnsFromReaction(ens, errfunc, 1)) return 0;
    }
    zklink::free_failure_memory(as_major(reaction));
    if (reaction->nscriptrefs) {
        reaction->status |= MAJOROBJ_DEFERRED;
        return 1;
    }
    if (!ZBdestroyChemobjListData(&reaction->x, 0, reaction->context, errfunc)) return 0;
    free_display_texts(reinterpret_cast<zkit_factoryobj *>(reaction));
    reaction->handle[0] = '\0';
    zb_unregister_live_object(reaction);
    ZBmajorObjMutexDestroy(reaction);
    ContextP ctx = reaction->context;
    ZBcontextFree(reaction->e, ctx);
    free_own_cells(as_obj(reaction), ctx);
    ZBcontextFree(reaction, ctx);
    if (ctx) ZBresetContext(ctx);
    __atomic_sub_fetch(&globcontrol.nreactions, 1, __ATOMIC_RELAXED);
    return 1;
}

int ZBdestroyReaction(zkit_reaction *reaction, ErrorFuncP errfunc) {
    return ZBdestroyReactionEx(reaction, 0, errfunc);
}

int ZBresetReaction(zkit_reaction *reaction, ErrorFuncP errfunc) {
    if (!reaction) return 1;
    zklink::release_major_hooks(as_major(reaction));
    while (reaction->nens) {
        zkit_ens *ens = reaction->e[reaction->nens - 1];
        const uint32_t before = reaction->nens;
        if (!ZBdestroyEns(ens, errfunc)) return 0;
        if (reaction->nens == before && !ZBremoveEnsFromReaction(ens, errfunc, 1)) return 0;
    }
    if (reaction->d) ZBinvalidateDatasetProps(reaction->d);
    if (!ZBdestroyChemobjListData(&reaction->x, 0, reaction->context, errfunc)) return 0;
    free_own_cells(as_obj(reaction), reaction->context);
    if (!ZBinitReaction(reaction, errfunc)) return 0;
    reaction->gflags |= GFLAGS_CHANGED;
    return 1;
}

// ---- datasets ------------------------------------------------------------------

int ZBdestroyDatasetObjects(zkit_control *list, ErrorFuncP errfunc) {
    if (!list) return 0;
    while (zkit_chemobj *obj = list->first) {
        auto *major = as_major(obj);
        if (undeletable(major)) {
            ZBunlinkChemobjFromChemobjList(list, obj, 1);
            continue;
        }
        const zkit_objclassdesc *row = obj->control ? obj->control->typedata : nullptr;
        if (!row || !row->mdestructor || !row->mdestructor(major, errfunc)) {
            ZBtrace(kTraceDelete, 0, "failed to destroy dataset object %s via generic destructor",
                    major->handle);
            return 0;
        }
        // A member kept for its script references has left the list; make
        // sure nothing loops on one that did not.
        if (list->first == obj) ZBunlinkChemobjFromChemobjList(list, obj, 1);
    }
    return 1;
}

int ZBcleanDataset(zkit_dataset *dataset, ErrorFuncP errfunc) {
    if (!dataset) return 0;
    dataset->d.status.locked = 1;
    if (!ZBdestroyDatasetObjects(&dataset->d, errfunc)) {
        dataset->d.status.locked = 0;
        return 0;
    }
    // The dataset's own slots go with their values and records; a locked
    // list would keep them (and leak what they hold).
    dataset->d.status.locked = 0;
    int ok = release_father_slots(&dataset->d, errfunc);
    for (unsigned i = 0; dataset->pval && i < dataset->pvslot_alloc; i++) dataset->pval[i] = pv_null;
    return ok;
}

int ZBfreeRemoteRequestHandler(NetworkInterface *netif, ContextP context, ErrorFuncP) {
    if (!netif) return 0;
    ZBshutdownRemoteRequestHandlerThread(netif, nullptr);
    ZBcontextFree(netif->keyphrase, context);
    ZBcontextFree(netif->cmd, context);
    netif->keyphrase = nullptr;
    netif->cmd = nullptr;
    netif->port = -1;
    return 1;
}

int ZBdestroyDatasetEx(zkit_dataset *dataset, int freerecord, ErrorFuncP errfunc) {
    if (!dataset) return 0;
    if (undeletable(as_major(dataset))) return 1;
    // A listener serving the dataset stops before anything of it changes.
    ZBshutdownRemoteRequestHandlerThread(&dataset->netif, errfunc);
    ZBtrace(kTraceDelete, 0, "delete dataset %s", dataset->handle);
    // Closing an attached file belongs to the file layer; none can be
    // attached before it exists.
    dataset->f = nullptr;
    dataset->status |= MAJOROBJ_DYING;
    leave_dataset(dataset->dd, as_obj(dataset));
    for (auto *xref : dataset->xrefs)
        if (xref) *xref = nullptr;
    ZBfreeRemoteRequestHandler(&dataset->netif, dataset->context, errfunc);
    if (!ZBcleanDataset(dataset, errfunc)) return 0;
    pthread_cond_destroy(&dataset->cond_insert);
    pthread_cond_destroy(&dataset->cond_remove);
    zklink::free_failure_memory(as_major(dataset));
    free_display_texts(reinterpret_cast<zkit_factoryobj *>(dataset));
    ZBfreeAuthorship(&dataset->author, 1, dataset->context);
    if (dataset->nscriptrefs) {
        dataset->status |= MAJOROBJ_DEFERRED;
        return 1;
    }
    zklink::free_list_fields(&dataset->d);
    free_own_cells(as_obj(dataset), dataset->context);
    zklink::release_major_hooks(as_major(dataset));
    dataset->handle[0] = '\0';
    zb_unregister_live_object(dataset);
    ZBmajorObjMutexDestroy(dataset);
    if (!(dataset->status & MAJOROBJ_KEEPRECORD)) {
        __atomic_sub_fetch(&globcontrol.ndatasets, 1, __ATOMIC_RELAXED);
        if (freerecord) {
            // A dataset's own pool goes with it.
            ContextP ctx = dataset->context;
            ZBcontextFree(dataset, ctx);
            if (ctx) ZBresetContext(ctx);
        }
    }
    return 1;
}

int ZBdestroyDataset(zkit_dataset *dataset, ErrorFuncP errfunc) {
    return ZBdestroyDatasetEx(dataset, 1, errfunc);
}

int ZBfreeEmbeddedObjectChemobjList(zkit_control *list, const char *) {
    if (!list) return 0;
    list->status.locked = 0;
    int ok = release_father_slots(list, nullptr);
    zklink::free_list_fields(list);
    if (zkit_majorobj *father = list->father) free_own_cells(as_obj(father), father->context);
    return ok;
}

}  // extern "C"
