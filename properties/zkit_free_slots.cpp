// Releasing all the slots of a list at once, for the destruction of its
// objects: one walk over the objects instead of one per slot.
#include <sched.h>

#include <cstring>
#include <memory>

#include "properties/zkit_pstatus_int.h"

namespace {

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\v' && *s != '\f')
            return false;
    return true;
}

// Whether a descriptor holds nothing to wait for or release (no computing
// thread, no extremes, no key value, no metadata texts).
// (the thread and the four pointers are tested together: most descriptors
// hold none of them)
bool plain(const zkit_propdesc &d) {
    const PropMetadata &md = d.metadata;
    const uintptr_t held = static_cast<uintptr_t>(d.tid) | reinterpret_cast<uintptr_t>(md.parameters) |
                           reinterpret_cast<uintptr_t>(md.info) | reinterpret_cast<uintptr_t>(md.comments) |
                           reinterpret_cast<uintptr_t>(md.dim);
    return !(held || d.status.maxvalid || d.status.minvalid || d.status.keyvalid);
}

// Whether a descriptor that is not plain holds metadata texts only (no
// computing thread, extremes, key value or dimensions).
bool texts_only(const zkit_propdesc &d) {
    return !d.tid && !d.metadata.dim && !d.status.maxvalid && !d.status.minvalid && !d.status.keyvalid;
}

// Clears a plain descriptor as ZBclearPropdescEntry clears it.
void clear_plain(zkit_propdesc &d) {
    d.threadmp = nullptr;
    d.threadres = 0;
    d.threaderror = nullptr;
    d.keyv = pv_null;
    auto &st = d.status;
    const unsigned rpcwrite = st.rpcwrite, mark = st.mark, virtualprop = st.virtualprop,
                   flavor = st.flavor;
    std::memset(&d.status, 0, sizeof d.status);
    st.rpcwrite = rpcwrite;
    st.mark = mark;
    st.virtualprop = virtualprop;
    st.flavor = flavor;
    st.origin = PROPORIGIN_EMPTY;
    d.ps = nullptr;
    d.nok = d.nnondefault = d.nnonmagic = d.nxfilter = 0;
    d.metadata.flags = 0;
}

struct Job {
    int slot;
    zkit_valuetypedesc *row;
};

// The entries of a release: a slot whose cells are walked, a definition
// whose reference goes, its slot, and a descriptor cleared in full.
struct Entry {
    Job walk;
    PropDefinitionP released;
    int slot;
    int heavy;
};

}  // namespace

namespace zb10 {
int width_changes = 0;

void wait_for_width_changes() {
    while (__atomic_load_n(&width_changes, __ATOMIC_ACQUIRE) != 0) sched_yield();
}

namespace {

// free_prop_slots, with the cases of a list's destruction (the usual
// caller) known when compiled.  Going: the descriptors go with the list
// right after and their locks are cleared; Objects: 1 when the objects go
// too (an atom or bond list), 0 when they stay (an ensemble's own list), -1
// when told by objects_asked; Lookup: an ensemble's lookup by code loses the
// entries of the released definitions (false when the ensemble goes too).
template <bool Going, int Objects, bool Lookup = true>
int release_slots(zkit_control *list, bool objects_asked, ContextP context, bool descriptors_go_asked,
                  bool unlock_asked) {
    const bool objects_go = Objects < 0 ? objects_asked : Objects > 0;
    const bool descriptors_go = Going || descriptors_go_asked;
    const bool unlock = Going || unlock_asked;
    const int n = used_slots(list);
    // (the locks cleared where the descriptors stay; a vector released
    // after the call takes them with it)
    const auto clear_locks = [&] {
        for (int i = 0; i < n; i++) list->propdesc[i].status.locked = 0;
    };
    if (unlock && !descriptors_go) clear_locks();
    // At most one entry of each kind per used descriptor, each kind counted
    // on its own: a list of ordinary size keeps them on the stack, a larger
    // one on the heap (one block for the four kinds).
    constexpr int kOnStack = 64;
    Entry stack[kOnStack];
    std::unique_ptr<Entry[]> heap;
    Entry *const e = n > kOnStack ? (heap.reset(new Entry[static_cast<size_t>(n)]), heap.get()) : stack;
    // One pass gathers the work and changes nothing but the ensemble's
    // lookup by code (entries the one-by-one release clears as well); a
    // deletion callback on any definition sends every descriptor the
    // one-by-one way, in order.  Descriptors that hold something to wait for
    // or release are noted for the clear after the pass.
    // (an ensemble's lookup by code, and its bound, read once)
    uint16_t *const lookup =
        Lookup && is_ensemble(list->father) ? reinterpret_cast<zkit_ens *>(list->father)->plookup : nullptr;
    const int64_t limit = globcontrol.plookuplimit;
    zkit_propdesc *const descs = list->propdesc;
    // (each kind's next entry kept as a pointer of its own)
    Entry *walk = e, *released = e, *heavy = e;
    const bool locked_too = unlock && descriptors_go;
    for (int i = 0; i < n; i++) {
        const zkit_propdesc &d = descs[i];
        PropDefinitionP ps = d.ps;
        if (!ps || (d.status.locked && !locked_too)) continue;
        if (!blank(ps->deletefuncname)) {
            if (locked_too) clear_locks();
            int result = 1;
            for (int k = 0; k < n; k++)
                if (list->propdesc[k].ps && !ZBfreePropSlot(list, k, context)) result = 0;
            return result;
        }
        zkit_valuetypedesc *r = row(ps->pvtype);
        if (!r || !r->freevalue) r = nullptr;
        if (r || !objects_go) (walk++)->walk = {i, r};
        released->slot = i;
        (released++)->released = ps;
        if (lookup && static_cast<int64_t>(ps->pid) < limit) lookup[ps->pid] = 0;
        if (!plain(d)) (heavy++)->heavy = i;
    }
    const int nwalk = static_cast<int>(walk - e), nreleased = static_cast<int>(released - e),
              nheavy = static_cast<int>(heavy - e);
    // The descriptors first (as ZBfreePropSlot clears its descriptor before
    // the values), the definitions' references last.  Descriptors that go
    // with the list right after need clearing only where they hold something.
    for (int k = 0; k < nheavy; k++) {
        zkit_propdesc &d = descs[e[k].heavy];
        if (descriptors_go && texts_only(d)) {
            // (the usual heavy descriptor holds metadata texts alone, as a
            // rule a parameter list: they go, and the rest of it goes with
            // the vector, or is cleared below where the release stops)
            ZBfreePropMetadata(&d.metadata, context);
            continue;
        }
        ZBclearPropdescEntry(&d, context);
    }
    if (!descriptors_go)
        for (int k = 0; k < nreleased; k++) {
            zkit_propdesc &d = descs[e[k].slot];
            if (d.ps) clear_plain(d);
        }
    int result = 1;
    if (nwalk)
        for_each_holder(list, [&](zkit_chemobj *o) {
            if (!o->pval) return;
            for (int k = 0; k < nwalk; k++) {
                const Job &j = e[k].walk;
                if (j.slot >= o->pvslot_alloc) continue;
                PropValue *c = &o->pval[j.slot];
                if (!j.row)
                    *c = pv_null;
                else if (!j.row->freevalue(c, -1, context))
                    result = 0;
                else
                    *c = pv_null;
                if (!objects_go && o->ok) o->ok[j.slot] = 0;
            }
        });
    // A list whose release stops here keeps its descriptors: none may name
    // a definition whose reference is given back.
    if (descriptors_go && !result) {
        for (int k = 0; k < nreleased; k++) {
            zkit_propdesc &d = list->propdesc[e[k].slot];
            if (d.ps) clear_plain(d);
        }
        if (unlock) clear_locks();
    }
    if (!Lookup && result) {
        // (the descriptors of an ensemble that goes stay with its record, to
        // be kept for the next ensemble: none names a definition whose
        // reference is given back, so that a destroy that stops later and is
        // tried again gives back none twice)
        for (int k = 0; k < nreleased; k++) {
            descs[e[k].slot].ps = nullptr;
            decr_refcount(e[k].released);
        }
        return result;
    }
    for (int k = 0; k < nreleased; k++) decr_refcount(e[k].released);
    return result;
}

}  // namespace

int free_prop_slots(zkit_control *list, bool objects_go, ContextP context, bool descriptors_go,
                    bool unlock) {
    if (!list || !list->propdesc || list->status.locked) return 1;
    if (descriptors_go && unlock)
        return objects_go ? release_slots<true, 1>(list, true, context, true, true)
                          : release_slots<true, 0>(list, false, context, true, true);
    return release_slots<false, -1>(list, objects_go, context, descriptors_go, unlock);
}

int free_going_ens_slots(zkit_control *list, ContextP context) {
    if (!list || !list->propdesc || list->status.locked) return 1;
    return release_slots<true, 1, false>(list, true, context, true, true);
}

}  // namespace zb10
