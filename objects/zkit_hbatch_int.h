// Hydrogens for a structure its maker has just built, added in one batch
// from counts the maker already knows.
#ifndef ZKIT_HBATCH_INT_H
#define ZKIT_HBATCH_INT_H

#include <cstddef>
#include <cstdint>

#include "objects/zkit_member_row_int.h"
#include "zkit_mol.h"

namespace zkedit {

// Adds counts[i] hydrogens to atoms[i] of ens (each an atom of A_TYPE 1), as
// ZBaddHydrogens with flags 0x1000 adds what A_HYDROGENS_NEEDED asks on the
// whole ensemble: in list order, each with A_IMPLICIT 1 and one free
// electron less on it and on its atom, one announcement for the batch.
// For a structure without coordinates, display flags, text labels or
// groups, whose A_FREE_ELECTRONS are valid.  atoms[i] follows its record
// when a bond moved it.  bondrow: a row of the bond list the maker took
// from a bond it linked (defaults, label and type flag as a linked bond has
// them), used for the first bond when it still fits; or NULL.  own: the
// maker made every atom of ens itself (zkobj::attach_to_own_members).  The
// hydrogens added, -1 on failure.
// Slots of the atom list the batch's announcement leaves to its maker to
// free (with slots of its own, in one walk over the atoms).
struct LaterPurges {
    static constexpr int kRoom = 8;
    int slots[kRoom];
    int n = 0;
};

// Slots of the atom list the caller asks about: held stays true when every
// hydrogen the batch made holds null cells and 0 filter bytes in them.
struct EmptyCells {
    static constexpr int kRoom = 3;
    int slots[kRoom];
    int n = 0;
    bool held = true;
    void look(const zkit_chemobj *o);
};

// Cells the maker's last walk writes on every hydrogen, asked of the batch
// (charge, isotope: in): each hydrogen made holds the charge 0 and the ok
// byte 1 there, in its implicit mark and in its free electrons.  uniform
// (out): every hydrogen made holds the same cells in those slots (the
// implicit mark's and free electrons' given back), a null isotope cell when
// that slot is given, and scratch 0; no slot of them was purged.
struct FinalCells {
    int charge = -1, isotope = -1;
    bool uniform = false;
    int implicit = -1, free = -1;
};

// later: when given, the plain slots of the atom list the announcement
// purges are not freed but listed there (nothing reads them before the
// maker frees them); NULL: freed as every announcement frees them.
// feslot: the slot of the free electrons when the caller knows them valid
// there (-1: looked up).
int add_counted_hydrogens(zkit_ens *ens, zkit_atom **atoms, const int32_t *counts, size_t n,
                          const zkobj::MemberRow *bondrow, bool own, ErrorFuncP ef,
                          LaterPurges *later = nullptr, EmptyCells *empty = nullptr, int feslot = -1,
                          FinalCells *fin = nullptr);

}  // namespace zkedit

#endif  // ZKIT_HBATCH_INT_H
