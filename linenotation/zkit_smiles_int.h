// Internal interface of the SMILES decoder: the state one decode shares
// between the grammar and the post-processing, and the perception steps it
// calls.
#ifndef ZKIT_SMILES_INT_H
#define ZKIT_SMILES_INT_H

#include <cstdint>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_member_row_int.h"
#include "objects/zkit_row_image_int.h"
#include "zorbek.h"

namespace zbsmi {

using namespace zkcodes;

// Slots of the properties the decoder writes (-1 when not attached).
struct Slots {
    // With the record images of its own, or with the three images at kept
    // (atom, hydrogen, bond) that the caller keeps from one decode to the
    // next.
    explicit Slots(zkobj::RowImage *kept = nullptr)
        : atom_image(kept ? kept[0] : own_images_[0]), hydrogen_image(kept ? kept[1] : own_images_[1]),
          bond_image(kept ? kept[2] : own_images_[2]) {}
    Slots(const Slots &) = delete;
    Slots &operator=(const Slots &) = delete;

    int a_type = -1, a_label = -1, a_element = -1, a_charge = -1, a_isotope = -1;
    int a_lstereo = -1, a_mapping = -1, a_implicit = -1, a_cip = -1, a_free = -1;
    int b_type = -1, b_order = -1, b_lstereo = -1;
    mutable int b_label = -1;  // set when link_new_bond has attached the bond labels
    // The cells of the decode's first atom and bond once linked, copied into
    // the further ones (their own values are set after the copy).
    mutable zkobj::MemberRow atom_row, bond_row;
    // The whole records that further atoms (of four bonds' room and, for
    // hydrogens, of one), and bonds are copied from.
    mutable zkobj::RowImage own_images_[3];
    zkobj::RowImage &atom_image, &hydrogen_image, &bond_image;
    // The ensemble was made for the decode (no values of a caller's in it).
    bool own = false;
    // A bond the grammar made may be of order 2 or more (false: every one is
    // of order 0 or 1).
    mutable bool multiple = false;
    // A bond the grammar made may be other than a two-atom normal bond or
    // link between two atoms (false: every one is such a bond).
    mutable bool oddbonds = false;
    // A bond was made, or its order changed, other than by the grammar's
    // plain bond step: the records' order sums are not the cells' then.
    mutable bool orders_off = false;
    // The isotope slot goes when the decode is done (no atom has one): its
    // cells are cleared in the last walk over the records, which then sets
    // isotopes_cleared when it reached every atom.
    bool drop_isotopes = false;
    mutable bool isotopes_cleared = false;
    // The hydrogen step's batch gave every hydrogen it made the cells the
    // last walk writes on them (zkedit::FinalCells, for these slots), and
    // those hydrogens are the records past the grammar's (asked: the batch
    // was asked for them).
    mutable bool hydrogens_asked = false, hydrogens_final = false;
    mutable int final_charge = -1, final_isotope = -1, final_implicit = -1, final_free = -1;
    // The extremes of the atom and bond labels when the grammar was done
    // (valid: known then), with the members counted then.
    struct Labels {
        bool valid = false;
        int32_t min = 0, max = 0;
        uint32_t members = 0;
    } atom_labels, bond_labels;
    // Atoms the grammar made of a type other than the normal one.
    mutable uint32_t unusual = 0;
    // The records the grammar made, and a count of cells that none of them
    // had fewer of when made (cells only grow while a record lives, and a
    // record that moves keeps at least its cells): -1 when unknown.  The
    // later steps tell the grammar's records by their number alone: every
    // step after the grammar only adds records (hydrogens) or moves them,
    // so a step that removed one and made another would have to lower
    // grammar_records or set grammar_cells to -1.
    size_t grammar_records = 0;
    int grammar_cells = -1;
};

// One atom the decode made, by creation index.  Records move when their bond
// arrays grow: `atom` is always the current address.
struct AtomRec {
    zkit_atom *atom = nullptr;
    int element = 0;       // A_ELEMENT, 0 for any-atom symbols
    int charge = 0;
    int hcount = 0;        // bracket hydrogens (explicit atoms) or implicit ones added
    int chiral = 0;        // chirality mark as written
    bool arom = false;     // written in lower case
    bool bracket = false;  // written in brackets
    bool hydrogen = false; // a hydrogen atom the decoder added for another atom
    bool implicit = false; // A_IMPLICIT of such a hydrogen
    // The sum of the orders of the atom's bonds less their count, where the
    // grammar's plain bond step made every bond as a normal one of order 0
    // to 4 with that order in its cells (read in place of the cells unless
    // Slots::orders_off or Slots::oddbonds): single bonds add nothing.
    int orders = 0;
};

// The pending bond from the previous atom to the next one.
struct Pending {
    int order = -1;  // -1 not written, 0 no bond
    int dir = 0;     // +100 "/", -100 "\", 1 {E}, 2 {Z}, 5 {C}, 6 {T}
    int type = 2;    // B_TYPE
    int prev = -1;   // creation index of the previous atom, -1 none
    bool written = false;  // a bond symbol was read
    int query = -1;  // its query (SMARTS), -1 none
};

// One bracket or organic-subset atom as read.
struct ParsedAtom {
    int element = 0;
    int type = 1;      // A_TYPE
    int isotope = 0;
    int charge = 0;
    int hcount = 0;
    int chiral = 0;
    long mapping = -1;
    int cip = 0;
    bool arom = false;
    bool bracket = false;
    int query = -1;    // its query (SMARTS), -1 none
    // Name of a named superatom of the extended notation: a piece of the
    // decoded text, namelen 0 for none.
    const unsigned char *name = nullptr;
    int namelen = 0;
};

// Adds one hydrogen atom bonded to atoms[parent] by a normal single bond;
// false on failure (the callee's error recorded).  With batched, the bond is
// linked without announcing the edit (see link_new_bond).
bool add_hydrogen(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms, int parent,
                  bool implicit, ErrorFuncP ef, bool batched = false);
// The hydrogen atom of add_hydrogen alone, with its record: its place in
// the records, -1 on failure (the callee's error recorded).
int add_hydrogen_atom(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms, bool implicit, ErrorFuncP ef);

// Value of a cell (0 beyond the object's cells or without a slot).
inline int32_t cell(const zkit_chemobj *o, int slot) {
    return (slot >= 0 && slot < o->pvslot_alloc) ? o->pval[slot].l : 0;
}
inline void set_cell(zkit_chemobj *o, int slot, int32_t v) {
    if (slot >= 0 && slot < o->pvslot_alloc) {
        o->pval[slot].l = v;
        o->ok[slot] = 1;
    }
}
inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
inline zkit_atom *other_atom(const zkit_bond *b, const zkit_atom *a) {
    return b->nbatoms == 2 ? (b->atoms[0] == a ? b->atoms[1] : b->atoms[0]) : nullptr;
}
// A normal two-centre bond (B_TYPE has the normal bit).
inline bool normal_bond(const zkit_bond *b, const Slots &s) {
    return b && b->nbatoms == 2 && (cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_type) & 2);
}

// Attaches the bond labels to the bond list of an ensemble the decode is
// building, as the announcing link attaches them, and notes their slot.
bool attach_bond_labels(zkit_ens *ens, const Slots &s, ErrorFuncP ef);

// Links a new bond between two atoms of an ensemble the decode is building
// (no molecules, rings or computed values yet) with its type and order (an
// order of 0 keeps the default), without announcing the edit: the decode
// announces all its bonds once when the grammar is done.  firstpos names a
// reserved cell of the first atom (1-based), 0 appends.  Moved atom records
// are written back.
inline zkit_bond *link_new_bond(zkit_ens *ens, const Slots &s, zkit_atom **first, int firstpos,
                                zkit_atom **second, int type, int order, ErrorFuncP ef) {
    if (s.b_label < 0 && !attach_bond_labels(ens, s, ef)) return nullptr;
    zkit_bond *bond = zklink::link_pair(ens, first, firstpos, second, s.bond_row, &s.bond_image, ef);
    if (!bond) return nullptr;
    set_cell(obj(bond), s.b_type, type);
    if (order > 0) set_cell(obj(bond), s.b_order, order);
    return bond;
}

// Attaches a property, given by its built-in code (defaults in every
// object, marked valid); its slot.
bool attach_prop(zkit_ens *ens, int code, ErrorFuncP ef, int *slot, bool own = false, bool released = false);

// A maximum matching of the graph given by its adjacency lists: the partner
// of every vertex, -1 for unmatched ones.
std::vector<int> maximum_matching(const std::vector<std::vector<int>> &g);

// The SMILES decoder behind ZBdecodeSmilesString, which keeps the
// exceptions of its allocations from the library's callers.
zkit_ens *decode_smiles_string(zkit_ens *ens, const char *text, unsigned int flags,
                               const char *macroset, ContextP pool, ErrorFuncP errfunc);

}  // namespace zbsmi

#endif
