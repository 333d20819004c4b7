// Objects inside a major object: positions in a list, the object at a
// position, the other atom of a bond and a quick ligand count.
#include "properties/zkit_find_int.h"
#include "zorbek.h"

using zkfind::single_member;

extern "C" {

// A list not yet set up is set up first, and the status is tested again afterwards, since the walk
// needs the members linked. Gives -1 for an object that is not on the list.
int ZBgetChemobjListIndex(zkit_control *ctl, zkit_chemobj *obj) {
    if (!ctl || !obj) return -1;
    if (!ctl->status.setup) {
        int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
        if (cls < 0 || !ZBsetupChemobjList(cls, ctl, ctl->father, nullptr) || !ctl->status.setup)
            return -1;
    }
    int i = 0;
    for (zkit_chemobj *o = ctl->first; o; o = o->next, i++) {
        if (o == obj) return i;
        if (single_member(ctl)) break;
    }
    return -1;
}

zkit_chemobj *ZBfindIndexedChemobjListObject(zkit_control *ctl, int index) {
    if (!ctl || index < 0) return nullptr;
    // When the item array exists it settles the answer in one step, bounded by the list's count;
    // the walk below serves lists without one.
    if (ctl->array) return static_cast<uint32_t>(index) < ctl->n ? ctl->array[index] : nullptr;
    int i = 0;
    for (zkit_chemobj *o = ctl->first; o; o = o->next, i++) {
        if (i == index) return o;
        if (single_member(ctl)) break;
    }
    return nullptr;
}

zkit_atom *ZBfindOtherBondAtom(zkit_bond *bond, zkit_atom *atom) {
    return zkfind::other_bond_atom(bond, atom);
}

// Adds the atoms of each bond less one, without looking for repeats: two bonds of two atoms and
// one of three give 1 + 1 + 2 = 4.
int ZBestimateNumberOfLigands(zkit_atom *atom) {
    if (!atom) return 0;
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds; i++)
        if (atom->bonds[i] && atom->bonds[i]->nbatoms > 0)
            n += static_cast<int>(atom->bonds[i]->nbatoms) - 1;
    return n;
}

}  // extern "C"
