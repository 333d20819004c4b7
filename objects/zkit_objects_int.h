// Internal helpers shared by the object-model modules: the settings they
// read, the trace areas they write to and the calls into modules that are
// not part of the public interface of this folder.
#ifndef ZKIT_OBJECTS_INT_H
#define ZKIT_OBJECTS_INT_H

#include <cstddef>
#include <cstdint>

#include "zkit_mol.h"

// Trace areas used here (low and high word of the 64-bit area mask).
#define ZB_TRACE_INIT 0x4u, 0u
#define ZB_TRACE_THREADS 0u, 0x1u

namespace zkobj {

// The class code of a list's members, or -1.
inline int class_code(const zkit_control *list) {
    return list && list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1;
}
inline uint32_t class_flags(const zkit_control *list) {
    return list && list->typedata ? list->typedata->flags : 0u;
}
// The dataset member list: a list whose class keeps its values in its father.
inline bool is_dataset_list(const zkit_control *list) {
    return (class_flags(list) & OBJCLASS_FATHERVALUES) != 0;
}
inline ContextP father_context(const zkit_control *list) {
    return list && list->father ? list->father->context : nullptr;
}

// The bytes of a record of `length` bytes with `cells` value cells and
// filter bytes after it, as allocate_with_cells makes it.
inline size_t record_bytes(size_t length, int cells) {
    if (length < sizeof(zkit_chemobj)) length = sizeof(zkit_chemobj);
    const size_t n = cells < 0 ? 0 : static_cast<size_t>(cells);
    return ((length + 15u) & ~static_cast<size_t>(15u)) + n * sizeof(PropValue) + n;
}
// The bytes of an atom record with room for `bonds` bonds (create_atom).
inline size_t atom_record_bytes(int bonds, int cells) {
    return record_bytes(offsetof(zkit_atom, bonds) + static_cast<size_t>(bonds < 0 ? 4 : bonds) * sizeof(zkit_bond *),
                        cells);
}
// Whether `count` more members of `bytes` each could join the list: its
// member count stays within the range of their labels (32-bit) and the
// records within what the system could ever hold; false with error 1
// otherwise, before anything is made.
bool room_for_members(const zkit_control *list, long count, size_t bytes, ErrorFuncP errfunc);

// A minor object's record of `length` bytes (zeroed) with `cells` value
// cells and filter bytes in the same block after it (ZKIT_CELLS_INLINE);
// NULL with error 1 when memory runs out.
zkit_chemobj *allocate_with_cells(size_t length, int cells, ContextP context, ErrorFuncP errfunc);
// An atom with room for `bonds` bonds, or a bond for `atoms` atoms (at least
// two), each with `cells` value cells in its block; NULL with error 1.
zkit_chemobj *create_atom(int bonds, int cells, ContextP context, ErrorFuncP errfunc);
zkit_chemobj *create_bond(int atoms, int cells, ContextP context, ErrorFuncP errfunc);
// The large heap blocks an ensemble is made of (its record, the descriptor
// vectors of its lists) a thread frees, kept by that thread for the next
// ensemble it makes instead of going back to the C library.  keep_spare
// takes a block of the heap (no pool) as ZBfree would (false: the caller
// frees it); take_spare hands out a kept block of at least `bytes` bytes,
// its contents left as they are, or NULL.
bool keep_spare(void *block);
void *take_spare(size_t bytes);
// keep_spare of a destroyed ensemble's record (no pool, its values released)
// with its cells: those a new ensemble starts with (ZKIT_INITSLOTS, blocks of
// their own) stay in the record for the next ensemble made from it, others
// are released.  The descriptor vectors its lists still hold (their slots
// released, no descriptor naming a definition) stay in it too, for the lists
// of that ensemble, unless one is too large to keep (then it is freed).
// false: nothing kept, the cells and vectors released (the caller frees the
// record).
bool keep_spare_ens(zkit_chemobj *ens);

// The cells a new member of `list` needs: one per descriptor.
inline int member_cells(const zkit_control *list) {
    return list && list->propdesc ? static_cast<int>(list->status.pvslot_alloc) : ZKIT_INITSLOTS;
}
// Lowers the descriptor count of an empty list to `room`, but never below
// the descriptors in use, so that its members are made with fewer cells;
// the descriptor block keeps its size.  Growth later takes the count to
// ZKIT_INITSLOTS first.
void trim_slot_room(zkit_control *list, int room);

// Appends a new record (never linked, cells for every descriptor) to the
// end of an atom, bond or other plain member list as ZBappendChemobjList
// does without clearing filters; false, with nothing changed, for lists it
// does not serve (dataset and ensemble lists, lists with an index array or
// without descriptors), which then go through ZBappendChemobjList.
bool append_new_member(zkit_control *list, zkit_chemobj *obj);

// append_new_member of a record just made with the cells of list, the atom
// or bond list of an ensemble (a plain member list that counts for its
// father): only an index array is left to send it the general way.
inline bool append_made_member(zkit_control *list, zkit_chemobj *obj);

// Links obj, a new record, after the last member of list (the checks of
// append_new_member made by the caller); father_counts: whether the link
// counts as a modification of the list's father.
inline void link_at_tail(zkit_control *list, zkit_chemobj *obj, bool father_counts) {
    zkit_chemobj *after = list->last;
    obj->prev = after;
    if (after) after->next = obj;
    else list->first = obj;
    list->last = obj;
    obj->control = list;
    const uint32_t n = ++list->n;
    if (n > ZKIT_MAXIDX) list->status.hasidx = 0;
    list->modcount++;
    if (list->father && father_counts) list->father->globmodcount++;
    if (list->status.hasidx) obj->idx = after ? static_cast<uint16_t>(after->idx + 1) : 0;
}

inline bool append_made_member(zkit_control *list, zkit_chemobj *obj) {
    if (list->array) return false;
    link_at_tail(list, obj, true);
    return true;
}

// Gives up an object's cells and filter bytes: blocks of their own are
// freed, cells in the record's block are left to the record.  pval and ok
// are NULL afterwards.
void release_cells(zkit_chemobj *obj, ContextP context);
// Copies the head of `from` (its first `headlen` bytes) over `to`, whose
// cells came with its record: cells in the block of `from` are copied into
// those of `to` (or into blocks of their own when they do not fit), so that
// `from` can be freed.  0 with error 1 when memory runs out (`to` unchanged).
int take_over_head(zkit_chemobj *to, const zkit_chemobj *from, size_t headlen, ContextP context,
                   ErrorFuncP errfunc);

// How a maker wants its new ensemble: the descriptor room of the atom and
// bond lists (trim_slot_room) and properties attached with `flags`
// (ZBattachProp), in order.  A maker passes the same recipe for the same
// `which` every time.
struct EnsRecipe {
    int atom_room, bond_room;
    const int *codes;
    int ncodes;
    int flags;
    // Not 0: the maker announces this check (ZBcheckEnsProps) and destroys
    // the molecules and rings first thing, or else calls
    // dress_prepared_ens; the molecule and ring lists may then start as
    // that leaves them.
    uint32_t mol_ring_check;
};
constexpr int kRecipes = 2;  // values of `which`
// A new ensemble as ZBcreateEns makes it, then trimmed and given the
// recipe's properties; slots[i] is the slot of codes[i].  A copy of a
// template made the same way once per `which` when it is current, else the
// ordinary steps.  NULL (error reported) on failure.
// *bare (when given) is set when the molecule and ring lists start bare.
// Rows (when given) become the member rows a first atom and a first
// two-atom bond linked after the recipe would give (MemberRow::take), or
// stay empty.
class MemberRow;
zkit_ens *create_prepared_ens(const EnsRecipe &recipe, int which, int withhandle, ContextP context,
                              ErrorFuncP errfunc, int *slots, bool *bare = nullptr, MemberRow *atom_row = nullptr,
                              MemberRow *bond_row = nullptr);
// Gives the bare molecule and ring lists of such an ensemble what a copy
// without them starts with; 0 (error reported) on failure.
int dress_prepared_ens(zkit_ens *ens, const EnsRecipe &recipe, int which, ErrorFuncP errfunc);

// Stores a reaction role (1 reactant, 2 product, 8 agent) both in the
// ensemble's role field and, when def (the definition of E_REACTION_ROLE)
// is given, in that property.
void set_reaction_role(zkit_ens *ens, int role, PropDefinitionP def, ErrorFuncP errfunc);

// ZBattachPropPS on the atom or bond list (or another member list) of ens,
// for a caller that made every member of that list itself, so that no
// member came from elsewhere with values in its cells: a member's cells of
// descriptors that never held a definition on the list then hold the null
// value (new records and grown cells are zeroed; only cells of attached
// slots are ever written), and a run claimed there whose fill is the null
// value is left as it is instead of walked.  released: the caller knows
// besides that every descriptor that holds no definition now holds null
// cells in every member (those released since the members were made were
// released by ZBfreePropSlot or zb10::free_listed_slots, which clear the
// cells of every member), so that a run claimed in any free descriptor is
// left as it is too.
// left (when given): a fill of every member with a plain default (one slot,
// a value that owns nothing) may be left to the caller, which then stores
// left->value in the slot's cell of every member (left->done says so);
// with left->keep the fill is never left.  left->nulls tells whether the
// attach stored no cell and every member's cell of the slot (one slot)
// holds null, as a null fill of null cells leaves them.
struct LeftFill {
    bool done = false;
    PropValue value = {};
    bool keep = false;
    bool nulls = false;
};
int attach_to_own_members(PropDefinitionP ps, zkit_ens *ens, int flags, ErrorFuncP ef,
                          PropAccessP pac, bool released = false, LeftFill *left = nullptr);

}  // namespace zkobj

#endif  // ZKIT_OBJECTS_INT_H
