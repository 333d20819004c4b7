// Object lists: linking and unlinking members (with the rules of dataset
// membership), index arrays and position numbers, growth of property slot
// arrays, relocation of grown atom and bond records and resizing of vector
// values.
#include <cstddef>
#include <cstring>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"
#include "types/zkit_types_internal.h"
#include "runtime/zkit_standin_6.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kNotMember = 457;

constexpr int kBadValue = 80;

// The class code of a major object: the class of its own list.
int major_class(const zkit_chemobj *obj) {
    return obj ? zkobj::class_code(obj->control) : -1;
}

bool is_ens_list(const zkit_control *list) { return zkobj::class_code(list) == P_ENS; }

// The dataset that owns a dataset member list.
zkit_dataset *list_dataset(const zkit_control *list) {
    return reinterpret_cast<zkit_dataset *>(list->father);
}

// Where a major object keeps its dataset back-pointer, or NULL for classes
// that cannot be dataset members.
zkit_control **dataset_backpointer(zkit_chemobj *obj) {
    switch (major_class(obj)) {
        case P_ENS: return &reinterpret_cast<zkit_ens *>(obj)->d;
        case P_REACTION: return &reinterpret_cast<zkit_reaction *>(obj)->d;
        case P_DATASET: return &reinterpret_cast<zkit_dataset *>(obj)->dd;
        default: return nullptr;
    }
}

// Lists whose links do not count as modifications of their father.
bool counts_for_father(const zkit_control *list) {
    int c = zkobj::class_code(list);
    return c != P_DATASET && c != P_FACTORY;
}

const char *handle_of(const zkit_chemobj *obj) {
    if (!obj) return "";
    int c = major_class(obj);
    if (c == P_ENS || c == P_REACTION || c == P_DATASET)
        return reinterpret_cast<const zkit_majorobj *>(obj)->handle;
    return "";
}

// Locks a dataset member list's dataset for the duration of a scope.
class DatasetLock {
public:
    explicit DatasetLock(zkit_control *list)
        : ds_(list && zkobj::is_dataset_list(list) ? list->father : nullptr) {
        if (ds_) token_ = ZBmajorObjMutexLock(ds_);
    }
    ~DatasetLock() {
        if (ds_ && token_ == 1) ZBmajorObjMutexUnlock(ds_);
    }
    DatasetLock(const DatasetLock &) = delete;
    DatasetLock &operator=(const DatasetLock &) = delete;

private:
    zkit_majorobj *ds_;
    int token_ = 0;
};

// Unlinks obj from list; the caller holds the dataset lock when it is a
// dataset member list.
zkit_chemobj *unlink_locked(zkit_control *list, zkit_chemobj *obj, int signal) {
    bool dslist = zkobj::is_dataset_list(list);
    zkit_control **back = dslist ? dataset_backpointer(obj) : nullptr;
    // Only a member can leave: anything else would corrupt the count.
    if (dslist ? (!back || *back != list) : obj->control != list) return obj;

    if (is_ens_list(list)) {
        // The ensemble's own links chain it into its dataset: they stay.
        list->first = list->last = nullptr;
        list->n = 0;
        list->modcount++;
        if (list->father) list->father->globmodcount++;
        obj->control = nullptr;
        return obj;
    }
    if (obj != list->last) {
        ZBdestroyChemobjListItemArray(list);
        list->status.hasidx = 0;
    }
    if (list->n) list->n--;
    list->modcount++;
    if (list->father && counts_for_father(list)) list->father->globmodcount++;
    if (list->first == obj) list->first = obj->next;
    if (list->last == obj) list->last = obj->prev;
    if (dslist) {
        zkit_dataset *ds = list_dataset(list);
        ds->globmodcount++;
        ds->gflags |= GFLAGS_CHANGED;
        *back = nullptr;
        ZBinvalidateDatasetProps(list);
    } else {
        obj->control = nullptr;
    }
    if (obj->prev) obj->prev->next = obj->next;
    if (obj->next) obj->next->prev = obj->prev;
    obj->next = obj->prev = nullptr;

    if (signal && dslist) {
        zkit_dataset *ds = list_dataset(list);
        if (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED) && !(ds->status & MAJOROBJ_DYING)) {
            if (ds->watchfunc)
                ds->watchfunc(ds, reinterpret_cast<zkit_majorobj *>(obj), 0, ds->watchdata);
            ZBtrace(ZB_TRACE_THREADS, "signal %s object removal on dataset %s",
                    handle_of(obj), ds->handle);
            pthread_cond_broadcast(&ds->cond_remove);
        }
    }
    return obj;
}

// Links obj into list after the first position members (a negative position
// or one at or beyond the member count appends).  insertion selects the
// rules of ZBinsertChemobjList.
int link_object(zkit_control *list, zkit_chemobj *obj, long position, int clearfilters,
                bool insertion, ErrorFuncP ef) {
    bool dslist = zkobj::is_dataset_list(list);
    if (dslist && !dataset_backpointer(obj)) return ZBerror(ef, kNotMember);
    if (is_ens_list(list)) {
        // An ensemble list holds its ensemble alone, without touching the
        // links that chain the ensemble into a dataset.
        if (reinterpret_cast<zkit_chemobj *>(list->father) != obj) return ZBerror(ef, kNotMember);
        list->first = list->last = obj;
        list->n = 1;
        obj->control = list;
        list->modcount++;
        list->father->globmodcount++;
        if (!list->propdesc && !ZBenlargePropdescVector(list, ZKIT_INITSLOTS, ef)) return 0;
        if (clearfilters || insertion) ZBclearFilters(list);
        return 1;
    }
    // A major object stays the only member of its own list; it enters no
    // list but a dataset's member list.
    if (!dslist && obj->control && obj->control->father &&
        reinterpret_cast<zkit_chemobj *>(obj->control->father) == obj)
        return ZBerror(ef, kNotMember);

    // Every member has at least as many cells as the list has descriptors;
    // they are made before the object leaves a list, so that when they
    // cannot be it stays where it was.
    if (!dslist && list->propdesc && obj->pvslot_alloc < list->status.pvslot_alloc &&
        !ZBenlargePropColumn(obj, list, list->status.pvslot_alloc, ef))
        return 0;

    // Leaving another dataset happens under that dataset's lock alone, so
    // that no thread holds two dataset locks at once.
    zkit_control *from = ZBgetListToUnlinkFrom(list, obj);
    if (from && from != list && zkobj::is_dataset_list(from))
        ZBunlinkChemobjFromChemobjList(from, obj, 1);

    DatasetLock lock(list);
    from = ZBgetListToUnlinkFrom(list, obj);
    bool samelist = from == list;
    if (from) unlink_locked(from, obj, !samelist);

    uint32_t n = list->n;
    bool atend = position < 0 || static_cast<unsigned long>(position) >= n;
    uint32_t pos = atend ? n : static_cast<uint32_t>(position);
    zkit_chemobj *before = nullptr;  // the member obj goes in front of
    if (!atend) {
        before = list->first;
        for (uint32_t i = 0; i < pos && before; i++) before = before->next;
    }
    zkit_chemobj *after = before ? before->prev : list->last;

    obj->prev = after;
    obj->next = before;
    if (after) after->next = obj; else list->first = obj;
    if (before) before->prev = obj; else list->last = obj;

    if (dslist) *dataset_backpointer(obj) = list;
    else obj->control = list;

    list->n = ++n;
    if (n > ZKIT_MAXIDX) list->status.hasidx = 0;
    list->modcount++;
    if (list->father && counts_for_father(list)) list->father->globmodcount++;

    if (list->status.hasidx) {
        if (atend) obj->idx = after ? static_cast<uint16_t>(after->idx + 1) : 0;
        else list->status.hasidx = 0;
    }
    if (list->array) {
        if (list->array_alloc >= n) {
            if (!atend)
                std::memmove(list->array + pos + 1, list->array + pos,
                             (n - 1 - pos) * sizeof *list->array);
            list->array[pos] = obj;
        } else {
            ZBdestroyChemobjListItemArray(list);
        }
    }
    if (!list->propdesc && !ZBenlargePropdescVector(list, ZKIT_INITSLOTS, ef)) return 0;
    if (clearfilters || insertion) ZBclearFilters(list);

    if (dslist) {
        zkit_dataset *ds = list_dataset(list);
        ds->globmodcount++;
        ds->gflags |= GFLAGS_CHANGED;
        ZBinvalidateDatasetProps(list);
        if (!samelist) {
            ds->counter++;
            if (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED) && !(ds->status & MAJOROBJ_DYING)) {
                if (ds->watchfunc)
                    ds->watchfunc(ds, reinterpret_cast<zkit_majorobj *>(obj), 1,
                                  ds->watchdata);
                ZBtrace(ZB_TRACE_THREADS,
                        insertion ? "signal object %s insertion on dataset %s"
                                  : "signal object %s append on dataset %s",
                        handle_of(obj), ds->handle);
                pthread_cond_broadcast(&ds->cond_insert);
            }
        }
    }
    return 1;
}

}  // namespace

namespace zkobj {

bool append_new_member(zkit_control *list, zkit_chemobj *obj) {
    if (!list || !obj || obj->control || obj->prev || obj->next || !list->propdesc || list->array ||
        zkobj::is_dataset_list(list) || is_ens_list(list) || obj->pvslot_alloc < list->status.pvslot_alloc)
        return false;
    link_at_tail(list, obj, counts_for_father(list));
    return true;
}

}  // namespace zkobj

namespace {

// Replaces every occurrence of oldp by newp in an array of n pointers.
template <typename T>
void replace_pointer(T **array, uint32_t n, const void *oldp, T *newp) {
    for (uint32_t i = 0; i < n; i++)
        if (array[i] == oldp) array[i] = newp;
}

void redirect_in_containers(zkit_ens *ens, const zkit_chemobj *oldobj, zkit_chemobj *newobj) {
    auto scan = [&](zkit_control *list) {
        if (!list || !(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) return;
        for (zkit_chemobj *c = list->first; c; c = c->next) {
            auto *box = reinterpret_cast<zkit_chemobj_container *>(c);
            replace_pointer(box->objs, box->nobjs, oldobj, newobj);
        }
    };
    scan(&ens->a);
    scan(&ens->b);
    scan(&ens->m);
    scan(&ens->r);
    for (int i = 0; i < ens->nauxctl; i++) scan(ens->auxctl[i]);
}

// The ensemble an atom or bond belongs to, through its own list or, for a
// record not linked yet, through the list of one of its partners.
zkit_ens *owner_ensemble(const zkit_chemobj *obj) {
    if (obj->control && obj->control->father)
        return reinterpret_cast<zkit_ens *>(obj->control->father);
    auto *rec = reinterpret_cast<const zkit_atom *>(obj);  // same layout for bonds
    for (uint32_t i = 0; i < rec->nabonds; i++) {
        const zkit_chemobj *p = reinterpret_cast<const zkit_chemobj *>(rec->bonds[i]);
        if (p && p->control && p->control->father)
            return reinterpret_cast<zkit_ens *>(p->control->father);
    }
    return nullptr;
}

// Every fresh descriptor is cleared alike: a run of cleared entries is made
// once and copied in (one block copy per run, instead of clearing the whole
// vector and then clearing every entry again).
struct ClearedRun {
    zkit_propdesc entry[ZKIT_INITSLOTS];
    ClearedRun() {
        std::memset(static_cast<void *>(entry), 0, sizeof entry);
        ZBclearPropdescEntry(&entry[0], nullptr);
        for (int i = 1; i < ZKIT_INITSLOTS; i++)
            std::memcpy(static_cast<void *>(&entry[i]), &entry[0], sizeof entry[0]);
    }
};

void fill_cleared_descriptors(zkit_propdesc *v, int count) {
    static const ClearedRun run;
    for (int done = 0; done < count; done += ZKIT_INITSLOTS) {
        const int k = count - done < ZKIT_INITSLOTS ? count - done : ZKIT_INITSLOTS;
        std::memcpy(static_cast<void *>(v + done), run.entry, static_cast<size_t>(k) * sizeof *v);
    }
}

}  // namespace

extern "C" {

const char *ZBctlTypeName(const zkit_control *list) {
    if (!list || !list->typedata || !list->typedata->author.itemname) return "none";
    return list->typedata->author.itemname;
}

zkit_propdesc *ZBcreatePropdescVector(int count, ContextP context, ErrorFuncP errfunc) {
    if (count <= 0) return nullptr;
    if (static_cast<unsigned>(count) > ZKIT_MAXSLOTS) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    auto *v = static_cast<zkit_propdesc *>(
        ZBcontextMalloc(static_cast<size_t>(count) * sizeof(zkit_propdesc), context));
    if (!v) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    fill_cleared_descriptors(v, count);
    return v;
}

int ZBenlargePropdescVector(zkit_control *list, int count, ErrorFuncP errfunc) {
    if (!list) return 0;
    if (count <= 0) return 1;
    // The descriptor count is a 16-bit field: refuse to grow past it.
    if (static_cast<unsigned>(count) > ZKIT_MAXSLOTS) return ZBerror(errfunc, kNoMemory);
    ContextP ctx = zkobj::father_context(list);
    if (!list->propdesc) {
        list->propdesc = ZBcreatePropdescVector(count, ctx, errfunc);
        if (!list->propdesc) return 0;
        list->status.pvslot_alloc = static_cast<unsigned>(count) & 0xFFFFu;
        return 1;
    }
    int have = list->status.pvslot_alloc;
    if (have >= count) return 1;
    auto *v = static_cast<zkit_propdesc *>(ZBcontextRealloc(
        list->propdesc, static_cast<size_t>(count) * sizeof(zkit_propdesc), ctx));
    if (!v) return ZBerror(errfunc, kNoMemory);
    fill_cleared_descriptors(v + have, count - have);
    list->propdesc = v;
    list->status.pvslot_alloc = static_cast<unsigned>(count) & 0xFFFFu;
    return 1;
}

int ZBenlargePropColumn(zkit_chemobj *obj, zkit_control *list, int count, ErrorFuncP errfunc) {
    if (!obj) return 0;
    if (count <= 0) return 1;
    if (static_cast<unsigned>(count) > ZKIT_MAXSLOTS) return ZBerror(errfunc, kNoMemory);
    if (obj->pvslot_alloc < count) {
        // Cells come from the pool of the list's father: the object's own
        // list, or for a major object itself its own pool.
        ContextP ctx = zkobj::father_context(list ? list : obj->control);
        size_t have = obj->pvslot_alloc;
        if (obj->cellflags & ZKIT_CELLS_INLINE) {
            // Cells that came with the record cannot grow in place: the
            // larger ones are blocks of their own.
            auto *pv = static_cast<PropValue *>(
                ZBcontextMalloc(static_cast<size_t>(count) * sizeof(PropValue), ctx));
            auto *ok = static_cast<uint8_t *>(ZBcontextMalloc(static_cast<size_t>(count), ctx));
            if (!pv || !ok) {
                ZBcontextFree(pv, ctx);
                ZBcontextFree(ok, ctx);
                return ZBerror(errfunc, kNoMemory);
            }
            if (have) {
                std::memcpy(static_cast<void *>(pv), obj->pval, have * sizeof(PropValue));
                std::memcpy(ok, obj->ok, have);
            }
            std::memset(static_cast<void *>(pv + have), 0,
                        (static_cast<size_t>(count) - have) * sizeof(PropValue));
            std::memset(ok + have, 0, static_cast<size_t>(count) - have);
            obj->pval = pv;
            obj->ok = ok;
            obj->cellflags = static_cast<uint16_t>(obj->cellflags & ~ZKIT_CELLS_INLINE);
            obj->pvslot_alloc = static_cast<uint16_t>(count);
        } else {
            auto *pv = static_cast<PropValue *>(
                ZBcontextRealloc(obj->pval, static_cast<size_t>(count) * sizeof(PropValue), ctx));
            if (!pv) return ZBerror(errfunc, kNoMemory);
            std::memset(pv + have, 0, (static_cast<size_t>(count) - have) * sizeof(PropValue));
            obj->pval = pv;
            auto *ok =
                static_cast<uint8_t *>(ZBcontextRealloc(obj->ok, static_cast<size_t>(count), ctx));
            if (!ok) return ZBerror(errfunc, kNoMemory);
            std::memset(ok + have, 0, static_cast<size_t>(count) - have);
            obj->ok = ok;
            obj->pvslot_alloc = static_cast<uint16_t>(count);
        }
    }
    if (list && list->status.pvslot_alloc < static_cast<unsigned>(count))
        return ZBenlargePropdescVector(list, count, errfunc);
    return 1;
}

int ZBenlargeChemobjListPropertyArena(zkit_control *list, int count, ErrorFuncP errfunc) {
    if (!list) return 0;
    if (zkobj::is_dataset_list(list)) {
        if (!ZBenlargePropColumn(reinterpret_cast<zkit_chemobj *>(list->father), nullptr, count,
                                 errfunc))
            return 0;
    } else {
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            if (!ZBenlargePropColumn(o, nullptr, count, errfunc)) return 0;
            if (is_ens_list(list)) break;
        }
    }
    return ZBenlargePropdescVector(list, count, errfunc);
}

int ZBcreateChemobjListItemArray(zkit_control *list, ErrorFuncP errfunc) {
    if (!list) return 0;
    if (list->array) return 1;
    auto *a = static_cast<zkit_chemobj **>(ZBmalloc(list->n * sizeof(zkit_chemobj *)));
    if (!a) return ZBerror(errfunc, kNoMemory);
    uint32_t i = 0;
    for (zkit_chemobj *o = list->first; o && i < list->n; o = o->next) {
        a[i++] = o;
        if (is_ens_list(list)) break;
    }
    list->array = a;
    list->array_alloc = list->n;
    return 1;
}

int ZBdestroyChemobjListItemArray(zkit_control *list) {
    if (!list) return 0;
    ZBfree(list->array);
    list->array = nullptr;
    list->array_alloc = 0;
    return 1;
}

int ZBcreateChemobjListIndex(zkit_control *list) {
    if (!list || list->n > ZKIT_MAXIDX) return 0;
    if (list->status.hasidx) return 1;
    uint16_t i = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        o->idx = i++;
        if (is_ens_list(list)) break;
    }
    list->status.hasidx = 1;
    return 1;
}

zkit_control *ZBgetListToUnlinkFrom(zkit_control *list, zkit_chemobj *obj) {
    if (!obj) return nullptr;
    if (list && zkobj::is_dataset_list(list)) {
        zkit_control **back = dataset_backpointer(obj);
        return back ? *back : nullptr;
    }
    return obj->control;
}

int ZBappendChemobjList(zkit_control *list, zkit_chemobj *obj, int clearfilters,
                        ErrorFuncP errfunc) {
    if (!list) return 1;
    if (!obj) return 0;
    return link_object(list, obj, -1, clearfilters, false, errfunc);
}

int ZBinsertChemobjList(zkit_control *list, zkit_chemobj *obj, int position,
                        ErrorFuncP errfunc) {
    if (!list) return 1;
    if (!obj) return 0;
    return link_object(list, obj, position < 0 ? 0 : position, 1, true, errfunc);
}

zkit_chemobj *ZBunlinkChemobjFromChemobjList(zkit_control *list, zkit_chemobj *obj,
                                             int signal) {
    if (!list || !obj) return obj;
    DatasetLock lock(list);
    return unlink_locked(list, obj, signal);
}

int ZBmoveChemobj(zkit_chemobj *obj, zkit_control *list, int position, ErrorFuncP errfunc) {
    if (!obj || !list) return 0;
    zkit_chemobj *moved = obj;
    int c = major_class(obj);
    if (c != P_REACTION && c != P_DATASET && c != P_TABLE) {
        if (!obj->control || !obj->control->father) return ZBerror(errfunc, kNotMember);
        moved = reinterpret_cast<zkit_chemobj *>(obj->control->father);
    }
    if (!zkobj::is_dataset_list(list) || !dataset_backpointer(moved))
        return ZBerror(errfunc, kNotMember);
    int ok;
    if (position < 0) {
        if (ZBgetListToUnlinkFrom(list, moved) == list) return 1;
        ok = link_object(list, moved, -1, 1, false, errfunc);
    } else {
        ok = link_object(list, moved, position, 1, true, errfunc);
    }
    if (!ok) return 0;
    zkit_dataset *ds = list_dataset(list);
    if (ds->swapthreshold >= 0 && list->n >= static_cast<uint32_t>(ds->swapthreshold)) {
        int mc = major_class(moved);
        if (mc == P_ENS) ZBswapEnsOut(reinterpret_cast<zkit_ens *>(moved), errfunc);
        else if (mc == P_REACTION)
            ZBswapReactionOut(reinterpret_cast<zkit_reaction *>(moved), errfunc);
    }
    return 1;
}

zkit_chemobj *ZBunlinkMajorobjFromDataset(zkit_chemobj *obj, ErrorFuncP errfunc) {
    if (!obj) return nullptr;
    zkit_control **back = dataset_backpointer(obj);
    if (!back) {
        ZBerror(errfunc, kNotMember);
        return nullptr;
    }
    if (*back) ZBunlinkChemobjFromChemobjList(*back, obj, 1);
    return obj;
}

int ZBupdateChemobjListAfterResize(zkit_chemobj *newobj, zkit_chemobj *oldobj) {
    if (!newobj || !oldobj) return 0;
    zkit_control *list = newobj->control;
    if (list) {
        if (list->first == oldobj) list->first = newobj;
        if (list->last == oldobj) list->last = newobj;
    }
    if (newobj->prev) newobj->prev->next = newobj;
    if (newobj->next) newobj->next->prev = newobj;

    // Partners: an atom's bonds list the atom, a bond's atoms list the bond;
    // both records keep their partners in the same place.
    auto *rec = reinterpret_cast<zkit_atom *>(newobj);
    for (uint32_t i = 0; i < rec->nabonds; i++) {
        auto *partner = reinterpret_cast<zkit_atom *>(rec->bonds[i]);
        if (!partner || reinterpret_cast<zkit_chemobj *>(partner) == oldobj) continue;
        replace_pointer(reinterpret_cast<zkit_chemobj **>(partner->bonds), partner->nabonds,
                        oldobj, newobj);
    }
    // Containers hold atoms and bonds alike: redirect both.
    zkit_ens *ens = owner_ensemble(newobj);
    if (ens && zkobj::class_code(&ens->e) == P_ENS) redirect_in_containers(ens, oldobj, newobj);

    if (list && list->array) {
        if (list->status.hasidx && newobj->idx < list->array_alloc &&
            list->array[newobj->idx] == oldobj)
            list->array[newobj->idx] = newobj;
        else
            replace_pointer(list->array, list->array_alloc, oldobj, newobj);
    }
    return 1;
}

zkit_chemobj *ZBenlargeAtomBondArea(zkit_chemobj *obj, int extra, ErrorFuncP errfunc) try {
    if (!obj) return nullptr;
    if (extra <= 0) return obj;
    auto *old = reinterpret_cast<zkit_atom *>(obj);  // bonds share the layout
    uint64_t cap = static_cast<uint64_t>(old->nabonds_alloc) + static_cast<uint64_t>(extra);
    if (cap > UINT32_MAX) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    zkit_ens *ens = owner_ensemble(obj);
    ContextP ctx = ens ? ens->context : nullptr;
    size_t head = offsetof(zkit_atom, bonds);
    // The new record takes over the old head and values; cells that lay in
    // the old record's block move into room in the new one.
    const int room = (obj->cellflags & ZKIT_CELLS_INLINE) ? obj->pvslot_alloc : 0;
    auto *grown = reinterpret_cast<zkit_atom *>(zkobj::allocate_with_cells(
        head + static_cast<size_t>(cap) * sizeof(zkit_bond *), room, ctx, errfunc));
    if (!grown) return nullptr;
    if (!zkobj::take_over_head(reinterpret_cast<zkit_chemobj *>(grown), obj, head, ctx, errfunc)) {
        ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(grown), ctx);
        return nullptr;
    }
    std::memcpy(grown->bonds, old->bonds, old->nabonds * sizeof(zkit_bond *));
    grown->nabonds_alloc = static_cast<uint32_t>(cap);
    auto *newobj = reinterpret_cast<zkit_chemobj *>(grown);
    ZBupdateChemobjListAfterResize(newobj, obj);
    ZBcontextFree(obj, ctx);
    return newobj;
} catch (...) {
    zkit::report_exception("ZBenlargeAtomBondArea", errfunc);
    return nullptr;
}

int ZBresizeVector(PropValueP v, int count, PropValueType type, ContextP ctx, ErrorFuncP ef) try {
    if (!v || count < 0) return ZBerror(ef, kBadValue);
    if (type == P_COMPOUND) return ZBresizeCompoundArrays(v, count, ctx, ef);
    if (type == P_COMPOUNDVEC) {
        // Rows beyond the new count are released field by field; the item
        // cells are resized to count rows, new rows null.
        CompoundData *h = v->c.fdata;
        if (!h || !h->ps) return ZBerror(ef, kBadValue);
        int nf = h->nfields;
        const CompoundInfo &ci = h->ps->cpdinfo;
        for (int r = count; r < h->nvec; ++r)
            for (int f = 0; f < nf; ++f)
                ZBfreePropValue(&v->c.fields[r * nf + f], f < ci.nfields ? ci.fields[f].pt : P_NULL,
                                ctx, ef);
        size_t oldn = static_cast<size_t>(h->nvec_alloc) * nf, newn = static_cast<size_t>(count) * nf;
        if (newn != oldn) {
            if (!newn) {
                ZBcontextFree(v->c.fields, ctx);
                v->c.fields = nullptr;
            } else {
                void *p = ZBcontextClearRealloc(v->c.fields, newn * sizeof(PropValue),
                                                oldn * sizeof(PropValue), 0, ctx);
                if (!p) return ZBerror(ef, kNoMemory);
                v->c.fields = static_cast<PropValue *>(p);
            }
        }
        h->nvec = h->nvec_alloc = count;
        return 1;
    }
    zkit_valuetypedesc *row = zb_pvrow(type);
    if (!row || !(row->flags & PVT_VECTOR)) return ZBerror(ef, kBadValue);
    uint32_t old = v->iv.size;
    if (type == P_BITVEC) {
        // The word after the bits counts the set bits: bits past the kept
        // ones are cleared and the count is taken again, so a grown vector
        // never reads the old count word as bits.
        size_t oldw = v->bv.elements ? ZB_BITVEC_WORDS(old) : 0, neww = ZB_BITVEC_WORDS(count);
        void *p = ZBcontextClearRealloc(v->bv.elements, neww * 4, oldw * 4, 0, ctx);
        if (!p) return ZBerror(ef, kNoMemory);
        uint32_t *w = static_cast<uint32_t *>(p);
        uint32_t keep = old < static_cast<uint32_t>(count) ? old : static_cast<uint32_t>(count);
        for (size_t i = keep; i < (neww - 1) * 32; ++i) w[i / 32] &= ~(1u << (31 - i % 32));
        uint32_t bits = 0;
        for (size_t i = 0; i + 1 < neww; ++i) bits += static_cast<uint32_t>(__builtin_popcount(w[i]));
        w[neww - 1] = bits;
        v->bv.elements = w;
        v->bv.size = static_cast<uint32_t>(count);
        return 1;
    }
    // Elements that are dropped release what they own.
    if (row->freevalue)
        for (uint32_t i = static_cast<uint32_t>(count); i < old; ++i) row->freevalue(v, i, ctx);
    size_t es = row->elementsize;
    if (count == 0) {
        ZBcontextFree(v->iv.elements, ctx);
        *v = pv_null;
        return 1;
    }
    void *p = ZBcontextClearRealloc(v->iv.elements, es * static_cast<size_t>(count), es * old, 0, ctx);
    if (!p) return ZBerror(ef, kNoMemory);
    v->iv.elements = static_cast<int32_t *>(p);
    v->iv.size = static_cast<uint32_t>(count);
    return 1;
} catch (...) {
    zkit::report_exception("ZBresizeVector", ef);
    return 0;
}

int ZBclearScratchFields(zkit_control *list) {
    if (!list) return 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        std::memset(&o->scratch, 0, sizeof o->scratch);
        if (is_ens_list(list)) break;
    }
    return 1;
}

}  // extern "C"

// Valid-property collection over one list (ZBvalidPropList types 2 and 3):
// every valid slot that holds the first instance of its definition adds the
// definition (type 2 once, type 3 counting the lists it is found on).
void zb_hook_collect_list_props(ValidPropCollector *c, void *listp, int type, int firstonly) {
    auto *list = static_cast<zkit_control *>(listp);
    if (!c || !list || !list->propdesc || (firstonly && list->n == 0)) return;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++) {
        const zkit_propdesc &d = list->propdesc[i];
        if (!d.status.valid || !d.ps || d.status.nthofset != 0) continue;
        int k = 0;
        while (k < c->nentries && c->entries[k].ps != d.ps) k++;
        if (k < c->nentries) {
            if (type == 3) c->entries[k].count++;
            continue;
        }
        if (c->nentries >= c->allocated) {
            int cap = c->allocated > 0 ? c->allocated * 2 : 50;
            auto *e = static_cast<ValidPropEntry *>(
                ZBrealloc(c->entries, static_cast<size_t>(cap) * sizeof(ValidPropEntry)));
            if (!e) return;
            c->entries = e;
            c->allocated = cap;
        }
        c->entries[c->nentries].ps = d.ps;
        c->entries[c->nentries].count = 1;
        c->nentries++;
    }
}

// The value cells of an object, the pool of the major object that owns it
// and the slot of its list that holds a definition (for the value types).
PropValue *zb_chemobj_values(zkit_chemobj *cp) { return cp ? cp->pval : nullptr; }

ContextP zb_chemobj_context(zkit_chemobj *cp) {
    return cp ? zkobj::father_context(cp->control) : nullptr;
}

int zb_chemobj_slot_of(zkit_chemobj *cp, PropDefinitionP ps) {
    zkit_control *list = cp ? cp->control : nullptr;
    if (!list || !list->propdesc || !ps) return -1;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++)
        if (list->propdesc[i].ps == ps) return static_cast<int>(i);
    return -1;
}
