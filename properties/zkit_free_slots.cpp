// Releasing all the slots of a list at once, for the destruction of its
// objects: one walk over the objects instead of one per slot.
#include <cstring>
#include <vector>

#include "properties/zkit_pstatus_int.h"

namespace {

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\v' && *s != '\f')
            return false;
    return true;
}

// Clears a descriptor as ZBclearPropdescEntry clears it, for the usual one
// that holds nothing to wait for or release (no computing thread, no
// extremes, no key value, no metadata texts); false, with the descriptor
// untouched, for any other.
bool clear_plain(zkit_propdesc &d) {
    const PropMetadata &md = d.metadata;
    if (d.tid || d.status.maxvalid || d.status.minvalid || d.status.keyvalid || md.parameters ||
        md.info || md.comments || md.dim)
        return false;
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
    return true;
}

struct Job {
    int slot;
    zkit_valuetypedesc *row;
};

}  // namespace

namespace zb10 {

int free_prop_slots(zkit_control *list, bool objects_go, ContextP context) {
    if (!list || !list->propdesc || list->status.locked) return 1;
    const int n = used_slots(list);
    bool callbacks = false;
    for (int i = 0; i < n && !callbacks; i++) {
        const zkit_propdesc &d = list->propdesc[i];
        callbacks = d.ps && !d.status.locked && !blank(d.ps->deletefuncname);
    }
    if (callbacks) {
        int result = 1;
        for (int i = 0; i < n; i++)
            if (list->propdesc[i].ps && !ZBfreePropSlot(list, i, context)) result = 0;
        return result;
    }
    // The descriptors first (as ZBfreePropSlot clears its descriptor before
    // the values), the definitions' references last.
    // At most one entry per used descriptor: a list of ordinary size keeps
    // them on the stack, a larger one on the heap.
    constexpr int kOnStack = 64;
    Job walk_stack[kOnStack];
    PropDefinitionP released_stack[kOnStack];
    std::vector<Job> walk_heap;
    std::vector<PropDefinitionP> released_heap;
    if (n > kOnStack) {
        walk_heap.resize(static_cast<size_t>(n));
        released_heap.resize(static_cast<size_t>(n));
    }
    Job *walk = n > kOnStack ? walk_heap.data() : walk_stack;
    PropDefinitionP *released = n > kOnStack ? released_heap.data() : released_stack;
    int nwalk = 0, nreleased = 0;
    const bool ens = is_ensemble(list->father);
    for (int i = 0; i < n; i++) {
        zkit_propdesc &d = list->propdesc[i];
        PropDefinitionP ps = d.ps;
        if (!ps || d.status.locked) continue;
        if (ens && static_cast<int64_t>(ps->pid) < globcontrol.plookuplimit)
            reinterpret_cast<zkit_ens *>(list->father)->plookup[ps->pid] = 0;
        if (!clear_plain(d)) ZBclearPropdescEntry(&d, context);
        zkit_valuetypedesc *r = row(ps->pvtype);
        if (!r || !r->freevalue) r = nullptr;
        if (r || !objects_go) walk[nwalk++] = {i, r};
        released[nreleased++] = ps;
    }
    int result = 1;
    if (nwalk)
        for_each_holder(list, [&](zkit_chemobj *o) {
            if (!o->pval) return;
            for (int k = 0; k < nwalk; k++) {
                const Job &j = walk[k];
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
    for (int k = 0; k < nreleased; k++) decr_refcount(released[k]);
    return result;
}

}  // namespace zb10
