// Internal helpers of the object finders: the ensemble an atom or bond
// belongs to and quick slot access for the few properties they read.
#ifndef ZKIT_FIND_INT_H
#define ZKIT_FIND_INT_H

#include "zorbek.h"

namespace zkfind {

enum : int {
    kM_NATOMS = 21,
    kA_TYPE = 23,
    kA_ELEMENT = 44,
    kB_TYPE = 55,
};

// The ensemble of an object on an atom, bond, molecule or ring list of an
// ensemble, else NULL.
zkit_ens *owner_ens(const zkit_chemobj *obj);

// The slot of a property on the ensemble's list of its class when it is
// attached and valid (read through plookup), else computed with ZBneed;
// -1 when it cannot be had.  ctl receives the list of the slot.
int valid_slot(zkit_ens *ens, int code, zkit_control *ctl, ErrorFuncP ef);

// The 32-bit value of a slot, 0 for a cell the object does not have.
inline int32_t cell_int(const zkit_chemobj *obj, int slot) {
    if (!obj || slot < 0 || slot >= obj->pvslot_alloc || !obj->pval) return 0;
    return obj->pval[slot].l;
}

inline zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }
inline const zkit_chemobj *as_obj(const void *p) { return static_cast<const zkit_chemobj *>(p); }

// ZBfindOtherBondAtom, inline for the per-bond loops that call it.
inline zkit_atom *other_bond_atom(zkit_bond *bond, zkit_atom *atom) {
    if (!bond || !atom || bond->nbatoms < 2) return nullptr;
    if (bond->atoms[0] == atom) return bond->atoms[1];
    for (uint32_t i = 1; i < bond->nbatoms; i++)
        if (bond->atoms[i] == atom) return bond->atoms[0];
    return nullptr;
}

inline bool single_member(const zkit_control *ctl) {
    return ctl->typedata && ctl->typedata->pobjclass == P_ENS;
}

}  // namespace zkfind

#endif  // ZKIT_FIND_INT_H
