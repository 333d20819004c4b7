// Groups: the group list of an ensemble and the editing of group members.
// Groups are not perceived; readers and editors create and fill them, so
// the list's set-up only gives an empty list.  Members may be atoms, bonds,
// surfaces or other groups.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "objects/zkit_objects_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Manages groups: records that hold pointers to other objects in an array of fixed room, with
// nobjs places used out of nobjs_alloc. Adding a member may replace the whole record with a larger
// one, so a group's address changes as it grows and callers must go on with the pointer handed
// back. Removal closes gaps in place and keeps the room. The queries are linear scans that compare
// pointers or class codes.
constexpr int kNoMemory = 1;
constexpr int kGroupClassRow = 7;
constexpr uint32_t kTracePcalc = 1u << 1;

ContextP group_context(const zkit_chemobj_container *g) {
    return g && g->control ? zkobj::father_context(g->control) : nullptr;
}

// Null gives -1 instead of being read through, so the scans below can compare the class of an
// empty place.
int member_class(const zkit_chemobj *o) { return o ? zkobj::class_code(o->control) : -1; }

// 1 and the index of the first member of class `cls`, or 0 and the count.
int first_of_class(const zkit_chemobj_container *group, int cls, int *index) {
    if (!group) {
        if (index) *index = 0;
        return 0;
    }
    for (uint32_t i = 0; i < group->nobjs; i++)
        if (member_class(group->objs[i]) == cls) {
            if (index) *index = static_cast<int>(i);
            return 1;
        }
    // Without a match the index is one past the last member, so callers must check the result
    // before using it as a subscript.
    if (index) *index = static_cast<int>(group->nobjs);
    return 0;
}

}  // namespace

extern "C" {

zkit_control *ZBconstructGroups(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    zkit_control *list = ZBfindChemobjList(kGroupClassRow, reinterpret_cast<zkit_majorobj *>(ens),
                                           1, errfunc);
    if (!list) return nullptr;
    // A list already set up is returned as it is; going on would destroy the groups it holds.
    if (list->status.setup) return list;
    if (globcontrol.tracemask & kTracePcalc) ZBtrace(kTracePcalc, 0, "finding groups");
    if (!ZBdestroyGroups(ens, 0, errfunc)) return nullptr;
    // Set only after the clearing succeeded: a failure leaves the list unmarked, and the next call
    // tries again.
    list->status.setup = 1;
    return list;
}

// Returns the record to use from now on, which replaces the one passed in when the group grows. A
// null group makes a new one. On failure the result is null and the old record is not freed here.
zkit_chemobj_container *ZBresizeGroup(zkit_chemobj_container *group, int capacity,
                                      ContextP context, ErrorFuncP errfunc) try {
    if (capacity < 0) capacity = 0;
    if (!group)
        return reinterpret_cast<zkit_chemobj_container *>(
            ZBcreateGroup(capacity, context, errfunc));
    // A group never shrinks: with room for 8, a request for 5 returns the same record.
    if (static_cast<uint32_t>(capacity) < group->nobjs_alloc) return group;
    auto *grown =
        reinterpret_cast<zkit_chemobj_container *>(ZBcreateGroup(capacity, context, errfunc));
    if (!grown) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    // The new record takes over the old head (links, value cells, filter
    // bytes) and the members.
    const uint32_t alloc = grown->nobjs_alloc;
    if (!zkobj::take_over_head(reinterpret_cast<zkit_chemobj *>(grown),
                               reinterpret_cast<zkit_chemobj *>(group),
                               offsetof(zkit_chemobj_container, objs), context, errfunc)) {
        ZBfreeChemobj(reinterpret_cast<zkit_chemobj *>(grown), context);
        return nullptr;
    }
    std::memcpy(grown->objs, group->objs, group->nobjs * sizeof(zkit_chemobj *));
    // The head taken over brings the old record's room with it, so the new record's own room,
    // saved above, is put back. The member count is not set here because it comes with the head.
    grown->nobjs_alloc = alloc;
    // The list must refer to the new record before the old one is freed.
    ZBupdateChemobjListAfterResize(reinterpret_cast<zkit_chemobj *>(grown),
                                   reinterpret_cast<zkit_chemobj *>(group));
    // Only the block itself is released, since its links and value cells now belong to the new
    // record.
    ZBcontextFree(group, context);
    return grown;
} catch (...) {
    zkit::report_exception("ZBresizeGroup", errfunc);
    return nullptr;
}

// Returns 1 when the object is in the group afterwards, also if it was there before, and for a
// null group, where nothing is done. Returns 0 when no room could be made; *group then keeps its
// old pointer.
int ZBaddToGroup(zkit_chemobj_container **group, void *object, ErrorFuncP errfunc) {
    if (!group || !*group) return 1;
    zkit_chemobj_container *g = *group;
    if (ZBfindObjectInContainer(g, object) >= 0) return 1;
    if (g->nobjs >= g->nobjs_alloc) {
        // (by 4 places, by half the room from 64 on: a large group filled
        // one member at a time is not copied over and over)
        const uint64_t alloc = g->nobjs_alloc;
        // Room 4 becomes 8 and room 64 becomes 96. The cap keeps the value within the int that
        // ZBresizeGroup takes.
        const uint64_t room = std::min<uint64_t>(alloc < 64 ? alloc + 4 : alloc + alloc / 2, INT32_MAX);
        // Reached when the capped room adds no place, so the store below would run past the array.
        if (room <= g->nobjs) {
            ZBerror(errfunc, kNoMemory);
            return 0;
        }
        g = ZBresizeGroup(g, static_cast<int>(room), group_context(g), errfunc);
        if (!g) return 0;
        *group = g;
    }
    g->objs[g->nobjs++] = static_cast<zkit_chemobj *>(object);
    return 1;
}

// Removes every occurrence and returns how many went; the others keep their order. Removing X from
// A, X, B, X leaves A, B and two null places, with nobjs 2 and result 2.
int ZBdeleteFromGroup(zkit_chemobj_container *group, void *object) {
    if (!group) return 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < group->nobjs; i++)
        if (group->objs[i] != object) group->objs[k++] = group->objs[i];
    const int removed = static_cast<int>(group->nobjs - k);
    for (uint32_t i = k; i < group->nobjs; i++) group->objs[i] = nullptr;
    group->nobjs = k;
    return removed;
}

int ZBdeleteFromAllGroups(zkit_ens *ens, void *object) {
    if (!ens) return 0;
    zkit_control *list =
        ZBfindChemobjList(kGroupClassRow, reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr);
    if (!list || !list->status.setup) return 0;
    int removed = 0;
    // Groups are only emptied of the object, never unlinked or freed, so following o->next after
    // the call is valid.
    for (zkit_chemobj *o = list->first; o; o = o->next)
        removed += ZBdeleteFromGroup(reinterpret_cast<zkit_chemobj_container *>(o), object);
    return removed;
}

int ZBfindObjectInContainer(const zkit_chemobj_container *container, const void *object) {
    if (!container) return -1;
    for (uint32_t i = 0; i < container->nobjs; i++)
        if (container->objs[i] == object) return static_cast<int>(i);
    return -1;
}

int ZBgroupIncludesAtomcontainer(const zkit_chemobj_container *group,
                                 const zkit_chemobj_container *container) {
    // An empty container passes this test and the loop, so any non-null group includes it.
    if (!group || !container || group->nobjs < container->nobjs) return 0;
    // Each member of the container must be found: a group member held twice
    // stands for one object only.
    for (uint32_t i = 0; i < container->nobjs; i++)
        if (ZBfindObjectInContainer(group, container->objs[i]) < 0) return 0;
    return 1;
}

// Collects the group's atoms, or the atoms of its bonds when it has no atom member. With an atom A
// and a bond B-C the result is A alone. The caller owns the new group.
zkit_chemobj_container *ZBcreateResolvedAtomGroup(const zkit_chemobj_container *group,
                                                  ErrorFuncP errfunc) {
    if (!group) return nullptr;
    int first = 0;
    const int cls = ZBgroupContainsAtoms(group, &first) ? P_ATOM : P_BOND;
    // Room for three atoms a member, and for every atom of bonds that
    // have more (multi-centre bonds).
    uint64_t room = 3ull * group->nobjs, atoms = 0;
    for (uint32_t i = 0; i < group->nobjs; i++) {
        const zkit_chemobj *m = group->objs[i];
        if (member_class(m) != cls) continue;
        atoms += cls == P_ATOM ? 1 : reinterpret_cast<const zkit_bond *>(m)->nbatoms;
    }
    // Two bonds of five atoms each need 10 places, not 6. Shared atoms are counted repeatedly, so
    // this is an upper bound.
    if (atoms > room) room = atoms;
    if (room > static_cast<uint64_t>(INT32_MAX)) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    auto *resolved = reinterpret_cast<zkit_chemobj_container *>(ZBcreateGroup(
        static_cast<int>(room), group_context(group), errfunc));
    if (!resolved) return nullptr;
    auto add = [&](zkit_chemobj *a) {
        // Bonds A-B and B-C give A, B, C: a shared atom is entered once.
        if (a && ZBfindObjectInContainer(resolved, a) < 0 && resolved->nobjs < resolved->nobjs_alloc)
            resolved->objs[resolved->nobjs++] = a;
    };
    for (uint32_t i = 0; i < group->nobjs; i++) {
        zkit_chemobj *m = group->objs[i];
        if (member_class(m) != cls) continue;
        if (cls == P_ATOM) {
            add(m);
            continue;
        }
        const auto *b = reinterpret_cast<const zkit_bond *>(m);
        for (uint32_t k = 0; k < b->nbatoms; k++) add(reinterpret_cast<zkit_chemobj *>(b->atoms[k]));
    }
    // Free-standing: the group names no list, so releasing it touches none.
    resolved->control = nullptr;
    resolved->next = resolved->prev = nullptr;
    return resolved;
}

// One atom with the value is enough for 1; the group's other atoms may differ.
int ZBgroupInMol(const zkit_chemobj_container *group, PropAccessP atompac, long value) {
    if (!group || !atompac || atompac->slot < 0) return 0;
    for (uint32_t i = 0; i < group->nobjs; i++) {
        const zkit_chemobj *m = group->objs[i];
        // Atoms whose cells do not reach the slot are passed over, which also keeps the read below
        // within the array.
        if (member_class(m) != P_ATOM || atompac->slot >= m->pvslot_alloc || !m->pval) continue;
        if (m->pval[atompac->slot].l == value) return 1;
    }
    return 0;
}

int ZBgroupContainsBonds(const zkit_chemobj_container *group, int *index) {
    return first_of_class(group, P_BOND, index);
}
int ZBgroupContainsAtoms(const zkit_chemobj_container *group, int *index) {
    return first_of_class(group, P_ATOM, index);
}
int ZBgroupContainsSurfaces(const zkit_chemobj_container *group, int *index) {
    return first_of_class(group, P_SURFACE, index);
}

}  // extern "C"
