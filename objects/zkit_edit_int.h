// Internal helpers of the structure editors (hydrogens, bonds, charges,
// nitro-type groups): property codes, cell access through access records,
// list locks and the trace area they write to.
#ifndef ZKIT_EDIT_INT_H
#define ZKIT_EDIT_INT_H

#include <cstddef>
#include <cstdint>

#include "objects/zkit_codes_int.h"
#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"

// Trace area HADD (bit 24 of the low word).
#define ZB_TRACE_HADD 0x1000000u, 0u

namespace zkedit {

using namespace zkcodes;

// B_FLAGS bits.
constexpr uint64_t kFlagDotted = 0x2, kFlagDashed = 0x4, kFlagHighWedge = 0x20,
                   kFlagLowWedge = 0x40, kFlagRight = 0x800, kFlagLeft = 0x1000,
                   kFlagFront = 0x200000, kFlagBack = 0x400000;

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
inline const zkit_chemobj *obj(const void *p) { return static_cast<const zkit_chemobj *>(p); }
inline zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// Cell access through an access record; an empty record or a cell beyond
// the object's cells reads as 0 and is not written.
inline bool has(const PropAccess &p, const void *o) {
    return p.slot >= 0 && o && p.slot < obj(o)->pvslot_alloc && obj(o)->pval;
}
inline int32_t iv(const PropAccess &p, const void *o) {
    return has(p, o) ? obj(o)->pval[p.slot].l : 0;
}
inline void setiv(const PropAccess &p, void *o, int32_t v) {
    if (!has(p, o)) return;
    obj(o)->pval[p.slot] = pv_null;
    obj(o)->pval[p.slot].l = v;
}
inline void addiv(const PropAccess &p, void *o, int32_t d) { setiv(p, o, iv(p, o) + d); }
inline uint64_t uv(const PropAccess &p, const void *o) {
    return has(p, o) ? obj(o)->pval[p.slot].u : 0;
}
inline void setuv(const PropAccess &p, void *o, uint64_t v) {
    if (has(p, o)) obj(o)->pval[p.slot].u = v;
}

// The slot of a valid property of one of an ensemble's own lists, found by
// field reads as the request's fast path finds it, or -1 when only a
// request can tell (no such slot, not valid, being computed elsewhere, or a
// remembered failure).  For a read-only look at values that are there.
inline int valid_own_slot(zkit_ens *ens, PropArg code, const zkit_control *list) {
    if (reinterpret_cast<zkit_majorobj *>(ens)->failure_memory.nused) return -1;
    zkit_control *ctl = nullptr;
    const int slot =
        zb10::own_slot(zb10::code_definition(code), reinterpret_cast<zkit_majorobj *>(ens), &ctl);
    if (slot < 0 || ctl != list) return -1;
    const zkit_propdesc &d = ctl->propdesc[slot];
    if (!d.status.valid || (d.status.underway && d.tid)) return -1;
    return slot;
}

// The integer cell of a slot as iv reads it: one beyond the record's cells
// reads 0.
inline int32_t slot_iv(const void *o, int slot) {
    const zkit_chemobj *c = obj(o);
    return slot < c->pvslot_alloc && c->pval ? c->pval[slot].l : 0;
}

// The ensemble an atom or bond belongs to.
inline zkit_ens *ens_of(const void *o) {
    const zkit_chemobj *c = obj(o);
    if (!c || !c->control || !c->control->father) return nullptr;
    return reinterpret_cast<zkit_ens *>(c->control->father);
}

// The other atom of a two-atom bond.
inline zkit_atom *other(zkit_bond *b, const zkit_atom *a) {
    if (!b || b->nbatoms < 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// The lists of an ensemble in their usual order: atoms, bonds, the
// ensemble list, molecules, rings, then the auxiliary lists.
using zb10::for_each_ens_list;

// Marks every list of an ensemble locked while an edit runs and restores
// each list's previous state when it goes out of scope (or on restore()).
class ListLocks {
  public:
    explicit ListLocks(zkit_ens *ens);
    ~ListLocks() { restore(); }
    void restore();
    ListLocks(const ListLocks &) = delete;
    ListLocks &operator=(const ListLocks &) = delete;

  private:
    zkit_ens *ens_;
    zkit_control **lists_ = nullptr;
    uint8_t *was_ = nullptr;
    int n_ = 0;
    uint8_t inline_was_[16];
    zkit_control *inline_lists_[16];
    bool done_ = false;
};

// Locks a valid slot for the duration of an edit and restores its previous
// lock state afterwards.
class SlotLock {
  public:
    SlotLock() = default;
    // Locks the slot of pac (when it addresses a valid slot).
    void take(const PropAccess &pac);
    // Looks the property up on the ensemble without computing it and locks
    // it when valid; returns whether it was valid.
    bool take_if_valid(zkit_ens *ens, PropArg prop);
    void restore();
    ~SlotLock() { restore(); }
    bool valid() const { return held_; }
    const PropAccess &pac() const { return pac_; }
    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;

  private:
    PropAccess pac_{};
    bool held_ = false;
    int was_ = 0;
};

// A_IMPLICIT belongs to the extra property set; it is looked up by name and
// used only when that set is registered.
PropDefinitionP implicit_definition();

// The element of an atom as a row index of eldata, or -1.
inline int element_row(int z) { return z >= 0 && z <= ZB_MAXELEMENT ? z : -1; }
inline bool is_metal(int z) { return z >= 1 && z <= 110 && eldata[z].ismetal; }

// The neutralisation behind ZBuncharge, which keeps the exceptions of its
// allocations from the library's callers.
int uncharge(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters, int flags, ErrorFuncP ef);

// Deletes the molecules mols[0..n) of ens (as ZBdeleteMolecule does each)
// in one pass over each of its lists.
int delete_molecules(zkit_ens *ens, zkit_chemobj *const *mols, size_t n, int checkcode, ErrorFuncP ef);

// ZBreplaceAtom; owned: the template goes also when the atom's hydrogens
// cannot be stripped.
int replace_atom(zkit_atom *atom, zkit_atom **newatom, int keepgoing, int striph, bool owned,
                 ErrorFuncP ef);

}  // namespace zkedit

#endif  // ZKIT_EDIT_INT_H
