// Property slots: the list of a major object that holds the objects of a
// definition's class, and free runs of slot descriptors on one list or on
// two lists at once.
#include <cstdio>

#include "properties/zkit_pstatus_int.h"

namespace {

int major_class(const zkit_majorobj *major) {
    return major ? zb10::class_code(major->control) : -1;
}

bool free_run(const zkit_control *ctl, int start, int width) {
    int n = zb10::nslots(ctl);
    if (start < 0 || width <= 0 || start + width > n) return false;
    for (int i = start; i < start + width; i++)
        if (ctl->propdesc[i].ps) return false;
    return true;
}

}  // namespace

extern "C" {

zkit_control *ZBfindPropertyChemobjList(PropDefinitionP ps, zkit_majorobj *major, int create,
                                        ErrorFuncP ef) {
    if (!ps || !major) return nullptr;
    int mc = major_class(major);
    bool ens = zb10::is_ensemble(major);
    auto *e = reinterpret_cast<zkit_ens *>(major);
    switch (ps->pobjclass) {
        case P_ENS: return ens ? &e->e : nullptr;
        case P_MOL: return ens ? &e->m : nullptr;
        case P_ATOM: return ens ? &e->a : nullptr;
        case P_BOND: return ens ? &e->b : nullptr;
        case P_RING: return ens ? &e->r : nullptr;
        case P_REACTION:
            if (mc == P_REACTION) return &reinterpret_cast<zkit_reaction *>(major)->x;
            return ens ? e->x : nullptr;
        case P_DATASET:
            if (ens) return e->d;
            if (mc == P_REACTION) return reinterpret_cast<zkit_reaction *>(major)->d;
            if (mc == P_DATASET) return &reinterpret_cast<zkit_dataset *>(major)->d;
            return nullptr;
        case P_MOLFILE:
        case P_TABLE:
            // The records of open files and tables keep their own lists;
            // their owner is their own list.
            return mc == static_cast<int>(ps->pobjclass) ? major->control : nullptr;
        case P_NETWORK:
        case P_VERTEX:
        case P_CONNECTION:
        case P_FACTORY:
        case P_STATION:
        case P_TABLECELL: return nullptr;
        default: break;
    }
    if (!ens) return nullptr;
    for (int i = 0; i < e->nauxctl; i++)
        if (e->auxctl && e->auxctl[i] && zb10::class_code(e->auxctl[i]) == ps->pobjclass)
            return e->auxctl[i];
    if (!create) return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "#%d", static_cast<int>(ps->pobjclass));
    return ZBattachChemobjList(e, name, ef);
}

int ZBfindFreePropSlot(zkit_control *ctl, int width, int start) {
    if (!ctl || !ctl->propdesc) return -1;
    if (width < 1) width = 1;
    if (start < 0) start = 0;
    const int n = zb10::nslots(ctl);
    if (width == 1) {
        // The usual one-slot run: the first descriptor without a definition.
        for (int i = start; i < n; i++)
            if (!ctl->propdesc[i].ps) return i;
        return -1;
    }
    for (int i = start; i + width <= n; i++)
        if (free_run(ctl, i, width)) return i;
    return -1;
}

int ZBfindParallelFreePropSlot(zkit_control *ctl1, zkit_control *ctl2, int width) {
    if (!ctl1 || !ctl2 || !ctl1->propdesc || !ctl2->propdesc) return -1;
    if (width < 1) width = 1;
    int n = zb10::nslots(ctl1) < zb10::nslots(ctl2) ? zb10::nslots(ctl1) : zb10::nslots(ctl2);
    for (int i = 0; i + width <= n; i++)
        if (free_run(ctl1, i, width) && free_run(ctl2, i, width)) return i;
    return -1;
}

}  // extern "C"
