// Object lookups: the lists of an ensemble by object class, attaching
// auxiliary lists, and the bit slots that algorithms borrow on a list.
#include <cstring>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"

namespace {

constexpr int kNoMemory = 1;

bool is_ensemble(const zkit_majorobj *major) {
    return major && zkobj::class_code(major->control) == P_ENS &&
           major->control == &reinterpret_cast<const zkit_ens *>(major)->e;
}

// Calls f on every member of a list (only the first of an ensemble list).
template <typename F>
uint32_t for_each_member(zkit_control *list, F f) {
    uint32_t n = 0;
    bool enslist = zkobj::class_code(list) == P_ENS;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        f(o);
        n++;
        if (enslist) break;
    }
    return n;
}

}  // namespace

extern "C" {

zkit_control *ZBfindChemobjList(int classindex, zkit_majorobj *major, int create,
                                ErrorFuncP errfunc) {
    if (classindex < 0 || classindex >= ZKIT_OBJCLASS_ROWS ||
        !objclasstab[classindex].author.itemname || !is_ensemble(major))
        return nullptr;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    const zkit_objclassdesc *row = &objclasstab[classindex];
    // (the ensemble's own lists in their order, each told by one test)
    if (ens->a.typedata == row) return &ens->a;
    if (ens->b.typedata == row) return &ens->b;
    if (ens->e.typedata == row) return &ens->e;
    if (ens->m.typedata == row) return &ens->m;
    if (ens->r.typedata == row) return &ens->r;
    if (ens->x && ens->x->typedata == row) return ens->x;
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i] && ens->auxctl[i]->typedata == row) return ens->auxctl[i];
    // Only the minor classes live in lists of an ensemble.
    if (!create || row->pobjclass_major != 0) return nullptr;
    return ZBattachChemobjList(ens, row->author.itemname, errfunc);
}

zkit_control *ZBfindNamedChemobjList(const char *name, zkit_majorobj *major, int create,
                                     ErrorFuncP errfunc) {
    return ZBfindChemobjList(ZBdecodeObjectClass(name, 1), major, create, errfunc);
}

zkit_control *ZBattachChemobjList(zkit_ens *ens, const char *name, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    if (ens->nauxctl >= INT16_MAX) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    ContextP ctx = ens->context;
    // Lists are allocated one by one and the array holds pointers to them,
    // so lists attached earlier never move.
    auto *array = static_cast<zkit_control **>(ZBcontextRealloc(
        ens->auxctl, (static_cast<size_t>(ens->nauxctl) + 1) * sizeof(zkit_control *), ctx));
    if (!array) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    ens->auxctl = array;
    auto *list = static_cast<zkit_control *>(ZBcontextCalloc(sizeof(zkit_control), ctx));
    if (!list) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    ZBtrace(ZB_TRACE_INIT, "init object list %s for %s", name ? name : "", ens->handle);
    if (!ZBinitChemobjList(list, name, reinterpret_cast<zkit_majorobj *>(ens), errfunc)) {
        ZBcontextFree(list->propdesc, ctx);
        ZBcontextFree(list, ctx);
        return nullptr;
    }
    ens->auxctl[ens->nauxctl++] = list;
    return list;
}

int ZBreserveBitSlot(zkit_control *list, const void *init) {
    if (!list) return -1;
    for (int bit = 0; bit < 32; bit++) {
        uint32_t mask = 1u << bit;
        if (list->bitsused & mask) continue;
        list->bitsused |= mask;
        for_each_member(list, [&](zkit_chemobj *o) {
            if (init) o->bits |= mask;
            else o->bits &= ~mask;
        });
        return bit;
    }
    return -1;
}

int ZBinitBitSlot(zkit_control *list, int bit, int value) {
    if (!list || bit < 0 || bit > 31 || !(list->bitsused & (1u << bit))) return -1;
    uint32_t mask = 1u << bit;
    return static_cast<int>(for_each_member(list, [&](zkit_chemobj *o) {
        if (value) o->bits |= mask;
        else o->bits &= ~mask;
    }));
}

int ZBcountSetBitsInSlot(zkit_control *list, int bit) {
    if (!list || bit < 0 || bit > 31) return 0;
    uint32_t mask = 1u << bit;
    int count = 0;
    for_each_member(list, [&](zkit_chemobj *o) {
        if (o->bits & mask) count++;
    });
    return count;
}

}  // extern "C"
