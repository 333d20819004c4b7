// Internal helpers of linking, deletion and destruction: property codes they
// touch, slot access through the ensemble's plookup, record freeing, and the
// calls into the property engine (zkit_link_props.cpp).
#ifndef ZKIT_LINK_INT_H
#define ZKIT_LINK_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_row_image_int.h"
#include "zorbek.h"

namespace zklink {

using namespace zkcodes;

// Edit codes announced here.
enum : uint32_t {
    kInvalAtomChange = 0x1,
    kInvalBondChange = 0x2,
    kInvalMerge = 0x10,
    kInvalMol = 0x400,
    kInvalRing = 0x2000,
    kInvalReaction = 0x20000,
};

constexpr int kDefaultStableBondTypes = 0xd9a;

// The ensemble an atom, bond, molecule or container belongs to.
zkit_ens *owner_ens(const zkit_chemobj *obj);

// The slot of a property on the list of its class, -1 when not attached.
inline int find_slot(zkit_ens *ens, int code) {
    if (!ens || code < 0 || code >= globcontrol.plookuplimit) return -1;
    return static_cast<int>(ens->plookup[code]) - 1;
}
// The list that holds the objects of a property's class in an ensemble.
zkit_control *class_list(zkit_ens *ens, int code);

// Cell access; a cell beyond the object's cells reads as 0.
inline int32_t get_int(const zkit_chemobj *obj, int slot) {
    if (!obj || slot < 0 || slot >= obj->pvslot_alloc || !obj->pval) return 0;
    return obj->pval[slot].l;
}
inline void set_int(zkit_chemobj *obj, int slot, int32_t v) {
    if (!obj || slot < 0 || slot >= obj->pvslot_alloc || !obj->pval) return;
    obj->pval[slot] = pv_null;
    obj->pval[slot].l = v;
}
inline void set_double(zkit_chemobj *obj, int slot, double v) {
    if (!obj || slot < 0 || slot >= obj->pvslot_alloc || !obj->pval) return;
    obj->pval[slot] = pv_null;
    obj->pval[slot].d = v;
}

// The next free label of a list's label slot (largest label + 1), keeping the
// descriptor's maximum current so that linking stays O(1) per object.
int32_t next_label(zkit_control *list, int slot);
void note_label(zkit_control *list, int slot, int32_t label);
// Gives obj the next label of the list's label slot (as next_label, set_int
// and note_label do one after the other).
void give_label_slow(zkit_control *list, int slot, zkit_chemobj *obj);
inline void give_label(zkit_control *list, int slot, zkit_chemobj *obj) {
    zkit_propdesc *d = &list->propdesc[slot];
    // With both extremes known the next label is above them both: the
    // maximum moves and nothing else changes.
    if (d->status.maxvalid && d->status.minvalid && d->maxv.l < INT32_MAX && d->maxv.l >= d->minv.l &&
        slot < obj->pvslot_alloc && obj->pval) {
        const int32_t label = d->maxv.l + 1;
        PropValue *c = obj->pval + slot;
        std::memset(static_cast<void *>(c), 0, sizeof *c);  // (pv_null, without reading it)
        c->l = label;
        d->maxv.l = label;
        return;
    }
    give_label_slow(list, slot, obj);
}

// ZBlinkAtom (with defaults) and ZBlinkBond for code that links many new
// records one after the other: the first record's cells are taken into row
// once it is linked, and each further record starts from a copy of them
// instead of the defaults made slot by slot, as long as the list's
// descriptors are those of the row (else the row is taken again).  The
// records come out as the plain calls make them.
int link_atom(zkit_atom *atom, zkit_ens *ens, int clearfilters, zkobj::MemberRow &row,
              ErrorFuncP errfunc);
zkit_bond *link_bond(zkit_ens *ens, int natoms, zkit_atom **atoms, const int *positions,
                     zkobj::MemberRow &row, ErrorFuncP errfunc);
// Frees an unlinked record with its cells (the pool of its major object).
void free_record(zkit_chemobj *obj, ContextP context);

// A two-atom bond made as link_bond_from makes it with a row that fits,
// when both atoms have room for it (or the first a reserved cell pa,
// 1-based) and the bond list is plain; false leaves it to the general link
// (nothing made).  *out is NULL when memory ran out (error 1 recorded).
[[gnu::always_inline]] inline bool link_pair_in_place(zkit_ens *ens, zkit_atom *a, int pa, zkit_atom *b,
                                                      zkobj::MemberRow &row, zkobj::RowImage *image,
                                                      ErrorFuncP errfunc, zkit_bond **out) {
    zkit_control *list = &ens->b;
    const int labelslot = row.slot();
    if (labelslot < 0 || !list->propdesc) return false;
    if (!a || !b || a == b || a->control != &ens->a || b->control != &ens->a) return false;
    if (pa) {
        if (pa < 1 || static_cast<uint32_t>(pa) > a->nabonds || a->bonds[pa - 1]) return false;
    } else if (a->nabonds >= a->nabonds_alloc) {
        return false;
    }
    if (b->nabonds >= b->nabonds_alloc) return false;
    const int cells = zkobj::member_cells(list);
    zkit_bond *bond = nullptr;
    if (image) {
        // The record as create_bond and put make it, in one copy.
        if (!row.fits_new(list, cells)) return false;
        bool fell = false;
        bond = reinterpret_cast<zkit_bond *>(image->make(
            row, offsetof(zkit_bond, atoms) + ZKIT_MINCAP_BOND * sizeof(zkit_atom *), cells, ens->context, errfunc,
            &fell));
        if (bond) {
            bond->nbatoms_alloc = ZKIT_MINCAP_BOND;
        } else if (!fell) {
            *out = nullptr;
            return true;
        }
    }
    if (!bond) {
        bond = reinterpret_cast<zkit_bond *>(zkobj::create_bond(2, cells, ens->context, errfunc));
        if (!bond) {
            *out = nullptr;
            return true;
        }
        if (!row.put(list, reinterpret_cast<zkit_chemobj *>(bond))) {
            free_record(reinterpret_cast<zkit_chemobj *>(bond), ens->context);
            return false;
        }
    }
    zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(bond);
    if (!zkobj::append_made_member(list, o)) {
        free_record(o, ens->context);
        return false;
    }
    bond->atoms[0] = a;
    bond->atoms[1] = b;
    bond->nbatoms = 2;
    if (pa)
        a->bonds[pa - 1] = bond;
    else
        a->bonds[a->nabonds++] = bond;
    b->bonds[b->nabonds++] = bond;
    give_label(list, labelslot, o);
    o->ok[labelslot] = 1;
    // The new bond makes every filter result of the list stale.
    const int typeslot = find_slot(ens, kB_TYPE);
    if (row.filters_deferred())
        row.note_stale();
    else
        ZBclearFilters(list);
    if (typeslot >= 0) o->ok[typeslot] = 1;
    *out = bond;
    return true;
}

// link_bond of a two-atom bond whose ends are given in place (firstpos: a
// reserved cell of the first, 1-based, or 0): moved atom records are
// written back.
// image (may be NULL) keeps the block that new records are copied from.
// link_pair_general is the way when the bond cannot be made in place.
zkit_bond *link_pair_general(zkit_ens *ens, zkit_atom **first, int firstpos, zkit_atom **second,
                             zkobj::MemberRow &row, ErrorFuncP errfunc);
inline zkit_bond *link_pair(zkit_ens *ens, zkit_atom **first, int firstpos, zkit_atom **second,
                            zkobj::MemberRow &row, zkobj::RowImage *image, ErrorFuncP errfunc) {
    zkit_bond *bond = nullptr;
    if (ens && link_pair_in_place(ens, *first, firstpos, *second, row, image, errfunc, &bond)) return bond;
    return link_pair_general(ens, first, firstpos, second, row, errfunc);
}
// A new atom with room for `bonds` bonds and the cells of the atom list,
// linked with link_atom (filters left as they are); image as for link_pair.
// NULL on failure (nothing left behind).  make_atom_general is the way
// without an image.
zkit_atom *make_atom_general(zkit_ens *ens, int bonds, zkobj::MemberRow &row, ErrorFuncP errfunc);
inline zkit_atom *make_atom(zkit_ens *ens, int bonds, zkobj::MemberRow &row, zkobj::RowImage *image,
                            ErrorFuncP errfunc) {
    if (!ens || bonds < 0) return nullptr;
    zkit_control *list = &ens->a;
    const int cells = zkobj::member_cells(list);
    const int slot = row.slot();
    if (image && slot >= 0 && list->propdesc && row.fits_new(list, cells)) {
        // The record as create_atom and put make it, in one copy.
        bool fell = false;
        const size_t length = offsetof(zkit_atom, bonds) + static_cast<size_t>(bonds) * sizeof(zkit_bond *);
        zkit_chemobj *o = image->make(row, length, cells, ens->context, errfunc, &fell);
        if (!o && !fell) return nullptr;
        if (o) {
            auto *atom = reinterpret_cast<zkit_atom *>(o);
            atom->nabonds_alloc = static_cast<uint32_t>(bonds);
            if (zkobj::append_made_member(list, o)) {
                give_label(list, slot, o);
                return atom;
            }
            free_record(o, ens->context);
        }
    }
    return make_atom_general(ens, bonds, row, errfunc);
}

// ZBlinkChemobj(list, cells[i], 0, withlabel, errfunc) for i = 0 .. n-1, one
// after the other, as one batch: the records come out linked, labelled and
// counted as those calls leave them (the list's filters cleared once at the
// end).  The label slot is looked up once, each record after the first
// starts from a copy of the first one's cells where the list's descriptors
// allow it, and a plain list takes them without its general link.  The
// first new record (the others follow it), NULL on failure, after which the
// list is left as a failed ZBlinkChemobj leaves it.
zkit_chemobj *link_containers(zkit_control *list, const uint32_t *cells, size_t n, int withlabel,
                              ErrorFuncP errfunc);

// Purges the minima and maxima of every slot of a list.
void purge_minmax(zkit_control *list);
// As purge_minmax, after a member of label label in the label slot labelslot
// (-1 for none) left the list: an extreme of that slot stays where the label
// lay strictly on the inside of it, as another member then holds it.
void purge_minmax_but_label(zkit_control *list, int labelslot, int32_t label);
// Removes every occurrence of obj from the members of the container lists
// of the ensemble; returns how many were removed.
int remove_from_containers(zkit_ens *ens, const zkit_chemobj *obj);

// Removes every occurrence of any of the n objects of doomed from the same
// containers in one pass over them: each container keeps its other members
// in their order, as n calls of remove_from_containers leave it.  Returns
// how many were removed.
int remove_all_from_containers(zkit_ens *ens, const zkit_chemobj *const *doomed, size_t n);

// ---- property engine ----------------------------------------------------------

// Attaches a property to the list of its class when it is not attached yet
// (attach flags: 0x1 defaults in every member, 0x2 mark valid); 1 new, 2
// already attached (values kept), 0 failure.
int attach(zkit_ens *ens, int code, int flags, ErrorFuncP errfunc);
// Makes a property valid on the ensemble, computing it when needed (M_LABEL:
// through the molecule set); 1 or 0.
int need(zkit_ens *ens, int code, ErrorFuncP errfunc);
// E_NMOLECULES: numbers the connected fragments into A_MOL_LABEL and
// returns their count, -1 on failure.
int nmolecules(zkit_ens *ens, ErrorFuncP errfunc);
// Gives a new object the defaults of the slots its list has.
int add_defaults(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc);
// Announces an edit code: purges the properties it invalidates.
int check_ens_props(zkit_ens *ens, uint32_t code, ErrorFuncP errfunc);
// Frees the values an object holds in its cells.
int free_object_values(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc);
// Detaches slot i of a list (clears its descriptor).
int free_prop_slot(zkit_control *list, int slot, ErrorFuncP errfunc);
// The property code a descriptor holds, -1 when none.
int descriptor_code(const zkit_propdesc *desc);
// Empties a list record: descriptors, index array, members, status.
void free_list_fields(zkit_control *list);
// Releases an object's failure memory.
void free_failure_memory(zkit_majorobj *obj);
// Hooks run when a major object goes or is reset: table association, swap
// file, alternative representations.
void release_major_hooks(zkit_majorobj *obj);
// The global mask of stable bond types.
int stable_bond_types();

}  // namespace zklink

#endif  // ZKIT_LINK_INT_H
