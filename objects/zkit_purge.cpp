// Purging properties after edits: tainting follows the dependency lists of
// the definitions through all lists of an ensemble, a reaction or a dataset
// and detaches the stale slots; explicit purging detaches a property from a
// major object; the stereo resets serve editing code.  A detached slot is
// recomputed on demand the next time it is needed.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "properties/zkit_pbase_int.h"
#include "zorbek.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kErrClassMismatch = 421;
constexpr uint32_t kGflagsImageUpdate = 0x40u;  // bit 6 of gflags
constexpr uint32_t kEditStereo = 4;

int class_of(const void *major) {
    const auto *o = static_cast<const zkit_chemobj *>(major);
    const zkit_objclassdesc *cls = (o && o->control) ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// Calls f on the lists of an ensemble in their usual order, as long as it
// returns true (edits call this often: no allocation).
template <class F>
bool each_list(zkit_ens *ens, F f) {
    zkit_control *fixed[] = {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r};
    for (zkit_control *l : fixed)
        if (!f(l)) return false;
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i] && !f(ens->auxctl[i])) return false;
    return true;
}

int nslots(const zkit_control *list) { return list->propdesc ? static_cast<int>(list->status.pvslot_alloc) : 0; }
// Descriptors past the slot mark never held a definition: scans for
// definitions stop there.
int defined(const zkit_control *list) { return zb10::used_slots(list); }

// Whether q's dependency list holds code.  The lists are read without
// their locks while no definition's list is being changed (the usual case:
// lists change when definitions are made): free says that the caller holds
// such a lock-free read (zbp::dep_read_begin); otherwise q's list lock is
// taken for the read.
bool depends_on(PropDefinitionP q, PropCode code, bool free) {
    bool found = false;
    if (!free) ZBmutexLock(&q->depmux);
    for (int i = 0; i < q->ndep && !found; i++) found = q->depend_props[i] == code;
    if (!free) ZBmutexUnlock(&q->depmux);
    return found;
}

// Detaches the run starting at slot (its width from the definition).
int free_run(zkit_control *list, int slot, ContextP ctx) {
    zkit_propdesc &d = list->propdesc[slot];
    const int width = d.ps && d.ps->pslotwidth > 1 ? d.ps->pslotwidth : 1;
    int ok = 1;
    for (int k = width - 1; k >= 0; k--) {
        if (slot + k >= nslots(list)) continue;
        list->propdesc[slot + k].status.locked = 0;
        if (!ZBfreePropSlot(list, slot + k, ctx)) ok = 0;
    }
    return ok;
}

ContextP context_of(zkit_control *list) {
    auto *father = list ? list->father : nullptr;
    return father ? father->context : nullptr;
}

// The list of a definition's class in a major object, without creating it.
zkit_control *class_list(void *major, PropDefinitionP ps) {
    return ZBfindPropertyChemobjList(ps, static_cast<zkit_majorobj *>(major), 0, nullptr);
}

std::string base_name(PropDefinitionP ps) {
    const char *n = ps && ps->author.itemname ? ps->author.itemname : "";
    const char *slash = std::strchr(n, '/');
    return slash ? std::string(n, static_cast<size_t>(slash - n)) : std::string(n);
}

}  // namespace

namespace {

// Announces a stereo edit: the stereo descriptors of every object are
// discarded, while the label-stereo values of the other centres are kept
// through it by locking their slots for the moment.
void announce_stereo_edit(zkit_ens *ens, ErrorFuncP errfunc) {
    std::vector<std::pair<PropAccess, int>> kept;
    for (const char *name : {"A_LABEL_STEREO", "B_LABEL_STEREO"}) {
        PropAccess pac;
        ZBinitPac(&pac, errfunc);
        if (ZBneedValid(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(ens), errfunc, &pac))
            kept.emplace_back(pac, ZBsetPacLock(&pac, 1));
    }
    ZBcheckEnsProps(ens, kEditStereo);
    for (auto &k : kept) ZBsetPacLock(&k.first, k.second);
}

}  // namespace

extern "C" {

int ZBcheckChemobjListTainting(zkit_control *list, PropDefinitionP ps, int keycode,
                               ErrorFuncP errfunc) {
    if (!list || !list->propdesc || list->status.locked || !ps) return 0;
    int count = 0;
    // One lock-free read for the scan of the list's descriptors, ended
    // while a dependant found is tainted (which traces and scans again).
    bool free = zbp::dep_read_begin();
    for (int i = 0; i < defined(list); i++) {
        zkit_propdesc &d = list->propdesc[i];
        PropDefinitionP q = d.ps;
        if (!q || d.status.tainted || static_cast<int>(q->pid) == keycode || !d.status.valid ||
            d.status.locked)
            continue;
        if (!depends_on(q, ps->pid, free)) continue;
        if (free) zbp::dep_read_end();
        const int width = q->pslotwidth > 1 ? q->pslotwidth : 1;
        for (int k = 0; k < width && i + k < nslots(list); k++) {
            list->propdesc[i + k].status.tainted = 1;
            count++;
        }
        ZBtrace(0x200u, 0, "tainting property %s because of dependency on %s\n",
                q->author.itemname ? q->author.itemname : "?",
                ps->author.itemname ? ps->author.itemname : "?");
        if (list->father) count += ZBcheckEnsTainting(list->father, q, keycode, errfunc);
        free = zbp::dep_read_begin();
    }
    if (free) zbp::dep_read_end();
    return count;
}

int ZBcheckEnsTainting(void *major, PropDefinitionP ps, int keycode, ErrorFuncP errfunc) {
    if (class_of(major) != P_ENS) return 0;
    auto *ens = static_cast<zkit_ens *>(major);
    int count = 0;
    if (ens->d) count += ZBcheckChemobjListTainting(ens->d, ps, keycode, errfunc);
    each_list(ens, [&](zkit_control *l) {
        count += ZBcheckChemobjListTainting(l, ps, keycode, errfunc);
        return true;
    });
    return count;
}

int ZBremoveTaintedChemobjListProps(void *major, zkit_control *list, int force) {
    if (!list || !list->propdesc) return 1;
    const int cls = class_of(major);
    for (int i = 0; i < defined(list); i++) {
        zkit_propdesc &d = list->propdesc[i];
        if (!d.ps) continue;
        if (d.status.tainted && d.status.valid && !d.status.locked && !list->status.locked &&
            (force || d.status.origin != PROPORIGIN_FILE)) {
            if ((d.ps->pflags & IMAGEUPDATE) && (cls == P_ENS || cls == P_REACTION))
                static_cast<zkit_factoryobj *>(major)->gflags |= kGflagsImageUpdate;
            if (!ZBfreePropSlot(list, i, context_of(list))) return 0;
        } else {
            d.status.tainted = 0;
        }
    }
    return 1;
}

int ZBremoveTaintedProps(void *major, int force, ErrorFuncP) {
    const int cls = class_of(major);
    if (cls == P_ENS) {
        auto *ens = static_cast<zkit_ens *>(major);
        if (!each_list(ens, [&](zkit_control *l) { return ZBremoveTaintedChemobjListProps(major, l, force) != 0; }))
            return 0;
        if (ens->d && !ZBremoveTaintedChemobjListProps(ens->d->father, ens->d, force)) return 0;
        return 1;
    }
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(major);
        for (uint32_t i = 0; i < rx->nens; i++)
            if (!ZBremoveTaintedProps(rx->e[i], force, nullptr)) return 0;
        return ZBremoveTaintedChemobjListProps(major, &rx->x, force);
    }
    return 1;
}

namespace {

int taint(void *major, PropDefinitionP ps, int force, ErrorFuncP errfunc) {
    if (!ps) return 0;
    ZBtrace(0x200u, 0, "taint with property %s", ps->author.itemname ? ps->author.itemname : "?");
    const int cls = class_of(major);
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(major);
        if (ps->pflags & IMAGEUPDATE) rx->gflags |= kGflagsImageUpdate;
        for (uint32_t i = 0; i < rx->nens; i++) ZBtaintedPropPS(rx->e[i], ps, force, errfunc);
        ZBfreeFailureMemory(&rx->failure_memory, rx->context);
        if (ZBcheckChemobjListTainting(&rx->x, ps, static_cast<int>(ps->pid), errfunc) > 0)
            return ZBremoveTaintedProps(major, force, errfunc);
        return 0;
    }
    if (cls != P_ENS) return cls;
    auto *ens = static_cast<zkit_ens *>(major);
    if (ps->pflags & IMAGEUPDATE) ens->gflags |= kGflagsImageUpdate;
    // Free electrons and charges are derived from each other: a change of
    // the electrons keeps the charges.
    PropAccess charge;
    ZBinitPac(&charge, errfunc);
    int oldlock = -1;
    const char *changed = ps->author.itemname;
    if (changed && std::strcmp(changed, "A_FREE_ELECTRONS") == 0 && ZBneed(ZBPROP("A_FORMAL_CHARGE"), reinterpret_cast<zkit_majorobj *>(ens), 0,
                           errfunc, &charge))
        oldlock = ZBsetPacLock(&charge, 1);
    int result = 1;
    if (ZBcheckEnsTainting(ens, ps, static_cast<int>(ps->pid), errfunc) > 0)
        result = ZBremoveTaintedProps(ens, force, errfunc);
    if (oldlock >= 0) ZBsetPacLock(&charge, oldlock);
    // Edits forget earlier computation failures.
    ZBfreeFailureMemory(&ens->failure_memory, ens->context);
    if (ens->naltrepresentations) ZBcheckAltRepresentations(ens, ps, 0, errfunc);
    return result;
}

}  // namespace

// (the freeing of slots may run a deletion callback, and a name not seen
// before makes a definition: a C++ exception of their containers ends here
// as a failure)
int ZBtaintedPropPS(void *major, PropDefinitionP ps, int force, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBtaintedPropPS", errfunc, 0, [&] { return taint(major, ps, force, errfunc); });
}

int ZBtaintedProp(void *major, PropArg prop, int force, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBtaintedProp", errfunc, 0,
                               [&] { return taint(major, ZBgetPropDefinition(prop, 2), force, errfunc); });
}

int ZBpurgePropertyInPac(PropAccessP pac) {
    if (!pac || !pac->ctl || pac->slot < 0) return 0;
    zkit_control *list = pac->ctl;
    PropDefinitionP ps = pac->ps ? pac->ps : (pac->slot < nslots(list) ? list->propdesc[pac->slot].ps : nullptr);
    if (ps && ps->author.itemname && std::strcmp(ps->author.itemname, "R_TYPE") == 0 &&
        class_of(list->father) == P_ENS) {
        ZBdestroyRings(reinterpret_cast<zkit_ens *>(list->father), 0x2000, nullptr);
        return 1;
    }
    if (pac->slot >= nslots(list)) return 0;
    return free_run(list, pac->slot, context_of(list));
}

int ZBpurgePropertyPS(void *major, PropDefinitionP ps, int flags, ErrorFuncP errfunc) try {
    if (!major || !ps) return 0;
    const int cls = class_of(major);
    if (flags & 0x2) {
        // Only a property of the major object's own class has a value there
        // to reset; for one of its minor objects (editors purge atom
        // properties with their dependants this way) the dependants are
        // still tainted, and no class mismatch is reported.
        if (cls == static_cast<int>(ps->pobjclass))
            ZBresetPropertyDataItem(major, static_cast<PropArg>(ps->pid), flags & 0x4, errfunc);
        else if ((flags & 0x4) && cls == P_ENS)
            ZBtaintedPropPS(major, ps, 1, errfunc);
    }
    auto purge_on = [&](void *m, zkit_control *list) -> int {
        PropAccess pac;
        ZBinitPac(&pac, errfunc);
        if (!list || !ZBfindPropertyOnChemobjList(ps, list, 0, nullptr, &pac) || pac.slot < 0) return 0;
        if ((flags & 0x1) && ZBcountFilledPropSlots(static_cast<PropArg>(ps->pid),
                                                    static_cast<zkit_majorobj *>(m), nullptr) > 0)
            return 0;
        return ZBpurgePropertyInPac(&pac);
    };
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(major);
        if (ps->pobjclass == P_REACTION) return purge_on(major, &rx->x);
        if (ps->pobjclass == P_DATASET) return rx->d ? purge_on(rx->d->father, rx->d) : 0;
        for (uint32_t i = 0; i < rx->nens; i++) ZBpurgePropertyPS(rx->e[i], ps, flags, errfunc);
        return 1;
    }
    if (cls == P_DATASET) {
        auto *ds = static_cast<zkit_dataset *>(major);
        if (ps->pobjclass == P_DATASET) return purge_on(major, &ds->d);
        for (zkit_chemobj *o = ds->d.first; o; o = o->next) ZBpurgePropertyPS(o, ps, flags, errfunc);
        return 1;
    }
    zkit_control *list = class_list(major, ps);
    if (!list) return 0;
    const int purged = purge_on(major, list);
    if (flags & 0x8) {
        const std::string base = base_name(ps);
        for (int i = 0; i < defined(list); i++) {
            PropDefinitionP q = list->propdesc[i].ps;
            if (!q || !q->pvalid || !q->author.itemname) continue;
            const char *n = q->author.itemname;
            if (std::strncmp(n, base.c_str(), base.size()) == 0 && (n[base.size()] == '\0' || n[base.size()] == '/'))
                free_run(list, i, context_of(list));
        }
    }
    return purged ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBpurgePropertyPS", errfunc);
    return 0;
}

int ZBpurgeProperty(void *major, PropArg prop, int flags, ErrorFuncP errfunc) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    return ps ? ZBpurgePropertyPS(major, ps, flags, errfunc) : 0;
}

int ZBpurgeEmptyPropertyInPac(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ps) return 0;
    return ZBpurgePropertyPS(pac->ctl->father, pac->ps, 0x1, nullptr);
}

int ZBpurgeEmptyPropertiesInPacs(PropAccessP pac, ...) {
    va_list ap;
    va_start(ap, pac);
    int count = 0;
    for (PropAccessP p = pac; p; p = va_arg(ap, PropAccessP)) count += ZBpurgeEmptyPropertyInPac(p);
    va_end(ap);
    return count;
}

int ZBpurgeMultiProperty(void *major, const char *name, ErrorFuncP errfunc) try {
    (void)errfunc;
    PropDefinitionP ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 1);
    if (!ps) return 0;
    zkit_control *list = class_list(major, ps);
    if (!list) return 0;
    const std::string base = base_name(ps);
    int count = 0;
    for (int i = 0; i < defined(list); i++) {
        PropDefinitionP q = list->propdesc[i].ps;
        if (!q || !q->pvalid) continue;
        if (q == ps || ((q->pflags & MULTI) && base_name(q) == base)) {
            if (free_run(list, i, context_of(list))) count++;
        }
    }
    return count;
} catch (...) {
    zkit::report_exception("ZBpurgeMultiProperty", errfunc);
    return 0;
}

int ZBpurgeOtherInstanceProps(void *major, PropDefinitionP ps, ErrorFuncP) try {
    zkit_control *list = ps ? class_list(major, ps) : nullptr;
    if (!list) return 0;
    // Further instances ("NAME/2", ...) are definitions of their own, with
    // codes of their own: they are recognised by the name before the '/'
    // as well as by the code and instance number.
    const std::string base = base_name(ps);
    for (int i = 0; i < defined(list); i++) {
        PropDefinitionP q = list->propdesc[i].ps;
        if (!q || !q->pvalid || q == ps) continue;
        if ((q->pid == ps->pid && q->instance != ps->instance) || base_name(q) == base)
            free_run(list, i, context_of(list));
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBpurgeOtherInstanceProps", nullptr);
    return 0;
}

int ZBpurgeSyntheticProps(zkit_ens *ens) {
    if (!ens) return 0;
    int count = 0;
    each_list(ens, [&](zkit_control *l) {
        for (int i = 0; i < defined(l); i++) {
            PropDefinitionP q = l->propdesc[i].ps;
            if (q && q->pvalid && (q->pflags & SYNTHETIC) && free_run(l, i, ens->context)) count++;
        }
        return true;
    });
    return count;
}

int ZBresetPropertyDataItem(void *object, PropArg prop, int taint, ErrorFuncP errfunc) {
    auto *obj = static_cast<zkit_chemobj *>(object);
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    if (!obj || !ps || !obj->control) return 0;
    zkit_majorobj *major = obj->control->father;
    if (!major) return 0;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ZBneedValidPS(ps, major, errfunc, &pac)) return 1;
    const int objcls = obj->control->typedata ? static_cast<int>(obj->control->typedata->pobjclass) : -1;
    if (objcls != static_cast<int>(ps->pobjclass)) {
        if (ps->pobjclass == P_ATOM && (objcls == P_BOND || objcls == P_RING || objcls == P_GROUP)) {
            int ok = 1;
            if (objcls == P_BOND) {
                auto *b = reinterpret_cast<zkit_bond *>(obj);
                for (uint32_t i = 0; i < b->nbatoms; i++)
                    if (!ZBresetPropertyDataItem(b->atoms[i], prop, taint, errfunc)) ok = 0;
            } else {
                auto *c = reinterpret_cast<zkit_chemobj_container *>(obj);
                for (uint32_t i = 0; i < c->nobjs; i++)
                    if (!ZBresetPropertyDataItem(c->objs[i], prop, taint, errfunc)) ok = 0;
            }
            return ok;
        }
        if (ps->pobjclass == P_BOND && objcls == P_ATOM) {
            auto *a = reinterpret_cast<zkit_atom *>(obj);
            int ok = 1;
            for (uint32_t i = 0; i < a->nabonds; i++)
                if (a->bonds[i] && !ZBresetPropertyDataItem(a->bonds[i], prop, taint, errfunc)) ok = 0;
            return ok;
        }
        return ZBerror(errfunc, kErrClassMismatch);
    }
    if (pac.slot < 0 || pac.slot >= obj->pvslot_alloc) return 1;
    const int ok = ZBsetPropValueToDefault(&obj->pval[pac.slot], ps, major->context, errfunc);
    if (ok && taint) ZBtaintedPropPS(major, ps, 1, errfunc);
    return ok;
}

int ZBpurgeAtomStereo(zkit_atom *atom, ErrorFuncP errfunc) {
    if (!atom) return 1;
    auto *o = reinterpret_cast<zkit_chemobj *>(atom);
    for (const char *name : {"A_LABEL_STEREO", "A_CIP_STEREO", "A_DL_STEREO", "A_HASH_STEREO",
                             "A_MAP_STEREO", "A_STEREO_GROUP"})
        if (ZBgetPropDefinition(ZBPROP(name), 0x2)) ZBresetPropertyDataItem(o, ZBPROP(name), 0, errfunc);
    zkit_ens *ens = o->control ? reinterpret_cast<zkit_ens *>(o->control->father) : nullptr;
    if (!ens) return 1;
    PropAccess flags, label;
    ZBinitPac(&flags, errfunc);
    ZBinitPac(&label, errfunc);
    if (ZBneedValid(ZBPROP("B_FLAGS"), reinterpret_cast<zkit_majorobj *>(ens), errfunc, &flags) &&
        ZBneed(ZBPROP("A_LABEL"), reinterpret_cast<zkit_majorobj *>(ens), 0, errfunc, &label)) {
        const int mine = o->pval[label.slot].l;
        for (uint32_t i = 0; i < atom->nabonds; i++) {
            zkit_bond *b = atom->bonds[i];
            zkit_atom *other = b ? ZBfindOtherBondAtom(b, atom) : nullptr;
            if (!other) continue;
            const int theirs = reinterpret_cast<zkit_chemobj *>(other)->pval[label.slot].l;
            auto *bo = reinterpret_cast<zkit_chemobj *>(b);
            if (flags.slot >= bo->pvslot_alloc) continue;
            uint64_t &v = bo->pval[flags.slot].u;
            const uint64_t bit = mine < theirs ? 0x40u : 0x20u;
            if (v & bit) v &= ~static_cast<uint64_t>(0xffffffff00000066ull);
        }
    }
    announce_stereo_edit(ens, errfunc);
    return 1;
}

int ZBpurgeBondStereo(zkit_bond *bond, ErrorFuncP errfunc) {
    if (!bond) return 1;
    auto *o = reinterpret_cast<zkit_chemobj *>(bond);
    for (const char *name : {"B_LABEL_STEREO", "B_CIP_STEREO", "B_CISTRANS_STEREO", "B_HASH_STEREO",
                             "B_MAP_STEREO"})
        if (ZBgetPropDefinition(ZBPROP(name), 0x2)) ZBresetPropertyDataItem(o, ZBPROP(name), 0, errfunc);
    zkit_ens *ens = o->control ? reinterpret_cast<zkit_ens *>(o->control->father) : nullptr;
    if (!ens) return 1;
    announce_stereo_edit(ens, errfunc);
    return 1;
}

}  // extern "C"
