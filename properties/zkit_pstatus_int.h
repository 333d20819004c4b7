// Internal helpers of the slot-status, attachment and value modules: list
// classes, member walks, value cells of a slot and the calls into modules
// that are not part of the public interface.
#ifndef ZKIT_PSTATUS_INT_H
#define ZKIT_PSTATUS_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zkit_core.h"
#include "zkit_mol.h"
#include "zkit_malloc.h"
#include "runtime/zkit_malloc_int.h"

// Trace areas (low and high words of the 64-bit area set).
#define ZB10_TR_PCALC 0x2u, 0u
#define ZB10_TR_DELETE 0x200u, 0u
#define ZB10_TR_THREADS 0u, 0x1u

// Filter status bits of an object's byte per slot.
#define ZB_FILTER_DEFINED 0x1u
#define ZB_FILTER_NONDEFAULT 0x2u
#define ZB_FILTER_NONMAGIC 0x4u

namespace zbp {
// A special value's cell of a definition, which threads copy without a
// lock once its "decoded" bit is set, while a decoding may replace it: read
// and written a word at a time, the stores publishing what the value points
// to and the copies acquiring it (plain moves on the usual machines).  What
// a replaced cell held is retired, not freed, while other threads run
// (zbp::retire_value).
using CellWord = uint64_t __attribute__((may_alias));
static_assert(sizeof(PropValue) == 2 * sizeof(CellWord));
inline PropValue load_special(const PropValue *cell) {
    const CellWord *w = reinterpret_cast<const CellWord *>(cell);
    const CellWord v[2] = {__atomic_load_n(&w[0], __ATOMIC_ACQUIRE), __atomic_load_n(&w[1], __ATOMIC_ACQUIRE)};
    PropValue r;
    std::memcpy(static_cast<void *>(&r), v, sizeof r);
    return r;
}
inline void store_special(PropValue *cell, const PropValue &value) {
    CellWord v[2];
    std::memcpy(v, static_cast<const void *>(&value), sizeof v);
    CellWord *w = reinterpret_cast<CellWord *>(cell);
    __atomic_store_n(&w[0], v[0], __ATOMIC_RELEASE);
    __atomic_store_n(&w[1], v[1], __ATOMIC_RELEASE);
}
// Lets go of what a replaced cell held: retired while other threads may
// still copy it, else freed now.  Compound values are freed now: their
// shared record belongs to the definition.
void release_special(PropValue &old, PropValueType type);
// Stores value in cell and lets go of what the cell held before.
inline void replace_special(PropValue *cell, const PropValue &value, PropValueType type) {
    PropValue old = load_special(cell);
    store_special(cell, value);
    release_special(old, type);
}
}  // namespace zbp

namespace zb10 {

// Whether the scope bits of a definition's slot on a list can wait until
// something reads them (every reader makes them current first): true when
// no filter of the definition needs another property computed, that is when
// it has none or only filters that pass the list's normal member type.
// Otherwise they are made with every computation, as its filters' inputs
// are computed then.  Most definitions have no filter at all: that is told
// by one test over the filter entries, inline.
bool filters_can_wait(const zkit_propdef *ps, const zkit_control *ctl);
// filters_can_wait of a definition whose entries after the first are all
// empty, told from the first entry (non-null) alone.
bool first_filter_can_wait(const PropFilter *first, const zkit_control *ctl);
// The entries after the first, or-ed: zero when all are empty.
inline uintptr_t later_filter_entries(const zkit_propdef *ps) {
    uintptr_t rest = 0;
    // (asked on most requests: the few entries are read without a loop)
#pragma GCC unroll 16
    for (int i = 1; i < ZB_MAXPROPFILTERS; i++) rest |= reinterpret_cast<uintptr_t>(ps->pfilter[i]);
    return rest;
}
inline bool any_filter_entry(const zkit_propdef *ps) {
    return (reinterpret_cast<uintptr_t>(ps->pfilter[0]) | later_filter_entries(ps)) != 0;
}
inline bool scope_can_wait(const zkit_propdef *ps, const zkit_control *ctl) {
    if (!ps || !ctl) return false;
    // (the entries are read once: the usual definition has none, or its
    // scope filter in the first entry alone)
    if (__builtin_expect(later_filter_entries(ps) != 0, 0)) return filters_can_wait(ps, ctl);
    const PropFilter *first = ps->pfilter[0];
    return !first || first_filter_can_wait(first, ctl);
}
// Whether a definition's scope on a list is every member: it has no filter,
// or only filters that pass the normal member type on a list without
// members of another type.  Then a value computed by the definition's rule
// covers every member.
bool scope_is_every_member(const zkit_propdef *ps, zkit_control *ctl);
// Takes n as the count of the list's members whose type is not `normal`,
// from a caller that made every member and knows their types, when the
// list's count can be told at all (a valid type slot) and has that normal
// type; the count holds until the list's next change, as a counted one.
void note_unusual_members(zkit_control *ctl, int32_t normal, uint32_t n);
// Whether the scope bits of pac's slot (one descriptor, on a list of atoms,
// bonds or other members) can be made by the caller's own walk over every
// member, as ZBpacGetScopeBits makes them when the scope is every member:
// the caller then stores FILTERSTAT_DEFINED into the filter byte of each
// member that has the cell (cells and filter bytes there) and ends with
// scope_made_by_walk and the number of members walked.
bool scope_by_walk(PropAccessP pac);
void scope_made_by_walk(PropAccessP pac, unsigned long members);

// The extremes of a descriptor released, out of the status setting's way
// (most slots hold none).
void purge_extremes(zkit_propdesc *d, const zkit_control *ctl);

// Descriptors at or above used_slots() have held no definition since the
// list was set up, so that scans for definitions stop there.  The mark is
// raised by every store of a definition into a descriptor; a mark of 0 (a
// list not set up by ZBinitChemobjList) or 4095 means every descriptor.
constexpr unsigned kSlotMarkAll = 4095u;
// used_slots of a list known to have descriptors.
// (without branches: a mark of 0 or 4095 stands for no bound, the others
// bound the count at mark - 1)
inline int used_slots_of_described(const zkit_control *list) {
    const unsigned n = list->status.pvslot_alloc;
    unsigned bound = list->status.slotmark - 1u;
    bound = bound >= kSlotMarkAll - 1u ? ~0u : bound;
    return static_cast<int>(bound < n ? bound : n);
}
inline int used_slots(const zkit_control *list) {
    if (!list || !list->propdesc) return 0;
    return used_slots_of_described(list);
}
inline void mark_slot_used(zkit_control *list, int slot) {
    unsigned m = list->status.slotmark;
    if (m == 0 || m == kSlotMarkAll || slot < 0) return;
    unsigned need = static_cast<unsigned>(slot) + 2u;
    if (need > m) list->status.slotmark = need < kSlotMarkAll ? need : kSlotMarkAll;
}

// Frees every descriptor of list that holds a definition as ZBfreePropSlot
// frees one (locked descriptors and a locked list stay), but with one walk
// over the list's objects for all of them.  objects_go: the objects are
// released right after, so cells whose values own nothing are left as they
// are (and no walk is made when no value owns anything).  With a deletion
// callback on any of the definitions the descriptors go one by one, in
// order.  0 when a value could not be freed (the rest are freed all the same).
// descriptors_go: the descriptor vector is released right after (unless
// this fails), so descriptors that hold nothing are left as they are.
// unlock: every descriptor below the slot mark counts as unlocked, as after
// clearing their locks (which is done where the descriptors stay).
int free_prop_slots(zkit_control *list, bool objects_go, ContextP context,
                    bool descriptors_go = false, bool unlock = false);
// free_prop_slots of a list of an ensemble that goes right after with its
// record (ZBdestroyEns), its descriptors unlocked and going: the values
// that own something are freed, other cells are left as they are (also
// those of the ensemble's own list, whose record is freed or kept with its
// cells emptied when taken again), and the ensemble's lookup by code is left
// (a record made again writes it whole).
int free_going_ens_slots(zkit_control *list, ContextP context);

// Frees the values the cells of obj own (texts, vectors), valid or not,
// each after its definition's deletion callback; the cells become null and
// stay with the object.
void free_cell_values(zkit_control *list, zkit_chemobj *obj);
// Frees the n slots of a list (ZBfreePropSlot on each, in order), with
// the values of the slots whose type owns nothing and that have no deletion
// callback released in one walk over the members; 1, or 0 when a release
// failed.  members: the plain slots' cells are cleared in the first members
// of the list only (the caller knows those after them hold null cells and 0
// filter bytes in every plain slot given).
int free_listed_slots(zkit_control *list, const int *slots, int n, ContextP context,
                      size_t members = SIZE_MAX);
// ZBfreePropSlot of a slot whose cells and filter bytes the caller has set to
// null and 0 in every member: when its values own nothing and it has no
// deletion callback, the walk over the members is left out.
int free_cleared_slot(zkit_control *list, int slot, ContextP context);

// Makes md, a descriptor's metadata, hold only a copy of the parameter list
// params (none when NULL) in pool; a copy of the same text it holds already
// stays instead of being made again.
void reset_metadata(PropMetadata *md, const char *params, ContextP pool);
// The parameter list a slot keeps of params (the list it is computed with):
// params itself, held once more, when it is a shared text and the slot's
// texts are not kept in a pool; otherwise a copy of its own.  Either way
// the slot releases it as its own (ZBfreePropMetadata).
inline char *slot_params(const char *params, ContextP pool) {
    if (!pool && zkmem::hold_shared(params)) return const_cast<char *>(params);
    return ZBdupString(params, pool);
}

inline int class_code(const zkit_control *list) {
    return list && list->typedata ? static_cast<int>(list->typedata->pobjclass) : -1;
}

// The member type property of an atom list (A_TYPE) or a bond list (B_TYPE).
constexpr int kAtomTypeCode = 23, kBondTypeCode = 55;
inline bool is_type_property(PropDefinitionP ps) {
    return ps && (ps->pid == kAtomTypeCode || ps->pid == kBondTypeCode);
}
// Drops a list's count of members of an unusual type: the type cells may
// have changed.
inline void forget_unusual_count(zkit_control *list) {
    if (list) list->nunusual = 0;
}
inline bool is_ens_list(const zkit_control *list) { return class_code(list) == P_ENS; }
// The dataset member list keeps its values in its father.
inline bool father_values(const zkit_control *list) {
    return list && list->typedata && (list->typedata->flags & OBJCLASS_FATHERVALUES);
}
inline ContextP father_context(const zkit_control *list) {
    return list && list->father ? list->father->context : nullptr;
}
inline int nslots(const zkit_control *list) {
    return list && list->propdesc ? static_cast<int>(list->status.pvslot_alloc) : 0;
}
inline const char *name(const zkit_propdef *ps) {
    return ps && ps->author.itemname ? ps->author.itemname : "(none)";
}
inline int width(const zkit_propdef *ps) {
    return ps && ps->pslotwidth > 0 ? ps->pslotwidth : 1;
}
// The width read by a caller that holds no reference of the definition
// (an attach before it takes its own): an image read may store another
// meanwhile, see width_changes.
inline int width_unheld(const zkit_propdef *ps) {
    const int32_t w = ps ? __atomic_load_n(&ps->pslotwidth, __ATOMIC_RELAXED) : 0;
    return w > 0 ? w : 1;
}

// The width and type of a definition change only while nothing references
// it (an image read that stores others, under the definition's write lock:
// ZBreadBinPropSlot).  Such a change is counted here from before its look
// at the references until its width and type are stored.  An attach reads
// the width without the lock, claims its run at it and then takes the
// run's references: the width is its own once, after the first of them,
// builtin_width or unbuilt_width_held says so (no change under way, and
// the width the one it used; a change that looked at the references before
// that one went through it and is over, or is under way).  Otherwise the
// attach gives its references back and begins again once no change is
// under way.
extern int width_changes;
inline void begin_width_change() { __atomic_add_fetch(&width_changes, 1, __ATOMIC_SEQ_CST); }
inline void end_width_change() { __atomic_sub_fetch(&width_changes, 1, __ATOMIC_RELEASE); }
// (a built-in definition's width never changes: an image read leaves it
// as it is.  The built-in marks are set as a record is made and by the
// start-up's hooks, before any image is read, and are otherwise only taken
// off: one seen now was there at the image read's look before)
inline bool builtin_width(const zkit_propdef *ps) {
    return __atomic_load_n(&ps->pstatus, __ATOMIC_RELAXED) & (PS_BUILTIN | PS_HEAPBUILTIN);
}
// (a definition that builtin_width did not find built in: no change under
// way, and the width the one the attach used)
inline bool unbuilt_width_held(const zkit_propdef *ps, int w) {
    return __atomic_load_n(&width_changes, __ATOMIC_SEQ_CST) == 0 && width_unheld(ps) == w;
}
void wait_for_width_changes();
// The number of descriptors of the run that starts at slot.
inline int run_width(const zkit_control *list, int slot, const zkit_propdef *ps) {
    int w = width(ps);
    int n = nslots(list);
    if (slot < 0 || slot >= n) return 0;
    return slot + w > n ? n - slot : w;
}
// The status of the run of descriptors that starts at slot (its width from
// ps, the definition there) as ZBsetPropertyStatus sets it for an origin of
// 0 to 7: valid, the origin, and with purge the extremes released.
inline void set_run_status(zkit_control *ctl, int slot, const zkit_propdef *ps, bool valid,
                           unsigned origin, bool purge) {
    const int w = run_width(ctl, slot, ps);
    for (int i = 0; i < w; i++) {
        zkit_propdesc &d = ctl->propdesc[slot + i];
        d.status.valid = valid ? 1 : 0;
        d.status.origin = origin & 7u;
        if (purge && (d.status.maxvalid || d.status.minvalid))
            ZBpurgeMinMaxPropdesc(&d, father_context(ctl));
    }
}

// The status of a descriptor and of a run as ZBsetPropertyStatus sets
// them (valid, origin and extremes; -1 leaves a part as it is); a run of
// one descriptor, the usual one, without the loop.  Inline, for code that
// sets many.
inline void set_desc_status(zkit_propdesc &d, const zkit_control *ctl, int valid, int origin,
                            int minmax) {
    if (valid != -1) d.status.valid = valid ? 1 : 0;
    if (origin == -2) {
        if (d.status.origin == PROPORIGIN_EMPTY) d.status.origin = PROPORIGIN_FILE;
    } else if (origin == -3) {
        if (d.status.origin == PROPORIGIN_EMPTY) d.status.origin = PROPORIGIN_CALC;
    } else if (origin != -1) {
        d.status.origin = static_cast<unsigned>(origin) & 7u;
    }
    if (minmax == 0) {
        // (extremes are made when first asked for: most slots hold none)
        if (d.status.maxvalid || d.status.minvalid) purge_extremes(&d, ctl);
    } else if (minmax != -1) {
        d.status.maxvalid = minmax & 1;
        d.status.minvalid = minmax & 1;
    }
}
// set_status of a run of several descriptors, out of line (the usual slot
// is one descriptor, and its callers then need no frame).
int set_run_status(zkit_control *ctl, int slot, int valid, int origin, int minmax);
inline int set_status(zkit_control *ctl, int slot, int valid, int origin, int minmax) {
    if (slot < 0 || !ctl || !ctl->propdesc || slot >= nslots(ctl)) return 0;
    zkit_propdesc *d = &ctl->propdesc[slot];
    PropDefinitionP ps = d->ps;
    if (!ps) return 0;
    if (ps->pslotwidth > 1) return set_run_status(ctl, slot, valid, origin, minmax);
    set_desc_status(*d, ctl, valid, origin, minmax);
    return 1;
}

// ZBincrPropRefcount and ZBdecrPropRefcount of a count that stays in its
// ordinary range (at least 1 after a decrement, below the maximum after an
// increment) and of a definition that is not traced: one exchange, inline.
// Any other count, or an exchange that meets another thread's change, takes
// the call.
// (sequentially consistent, as ZBincrPropRefcount's: an attach's look at
// width_changes comes after it, as an image read's look at the count comes
// after its own count there)
inline void incr_refcount(PropDefinitionP def) {
    int32_t n = __atomic_load_n(&def->prefcount, __ATOMIC_RELAXED);
    if (n >= 0 && n < INT32_MAX - 1 && def != globcontrol.traceprop &&
        __atomic_compare_exchange_n(&def->prefcount, &n, n + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        return;
    ZBincrPropRefcount(def);
}
// (a built-in definition stays when its count reaches zero, so its last
// reference goes without the call as well)
inline void decr_refcount(PropDefinitionP def) {
    int32_t n = __atomic_load_n(&def->prefcount, __ATOMIC_RELAXED);
    if ((n > 1 || (n == 1 && (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) &
                              (PS_BUILTIN | PS_HEAPBUILTIN)))) &&
        def != globcontrol.traceprop &&
        __atomic_compare_exchange_n(&def->prefcount, &n, n - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        return;
    ZBdecrPropRefcount(def);
}

inline bool is_whole(int idxlo, int idxhi) { return idxlo == -1 && idxhi == -1; }
inline int64_t join_index(int idxlo, int idxhi) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(idxhi)) << 32) |
                                static_cast<uint32_t>(idxlo));
}

// Calls f on every member of a list, only the first of an ensemble list.
template <typename F>
void for_each_member(zkit_control *list, F f) {
    if (!list) return;
    bool ens = is_ens_list(list);
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        f(o);
        if (ens) break;
    }
}

// Calls f on every object that holds the list's value cells: the father for
// a list whose values live there, else each member (the first of an
// ensemble list).
template <typename F>
void for_each_holder(zkit_control *list, F f) {
    if (!list) return;
    if (father_values(list)) {
        if (list->father) f(reinterpret_cast<zkit_chemobj *>(list->father));
        return;
    }
    for_each_member(list, f);
}

inline PropValue *cell(zkit_chemobj *o, int slot) {
    return o && o->pval && slot >= 0 && slot < o->pvslot_alloc ? &o->pval[slot] : nullptr;
}

// The major object that owns a list.
inline zkit_majorobj *owner(const zkit_control *list) { return list ? list->father : nullptr; }

// Whether major is an ensemble (its own list is its e list).
inline bool is_ensemble(const zkit_majorobj *major) {
    return major && class_code(major->control) == P_ENS &&
           major->control == &reinterpret_cast<const zkit_ens *>(major)->e;
}

// Value type helpers over the registry.
inline zkit_valuetypedesc *row(int type) {
    return type >= 0 && type < ZB_MAX_VALUE_TYPES && pvtab[type].author.itemname ? &pvtab[type]
                                                                                : nullptr;
}
inline bool numeric_type(int type) {
    const zkit_valuetypedesc *r = row(type);
    return r && (r->flags & PVT_NUMERIC);
}

// The ensemble's five lists in visiting order, then the auxiliary lists.
template <typename F>
void for_each_ens_list(zkit_ens *ens, F f) {
    if (!ens) return;
    f(&ens->a);
    f(&ens->b);
    f(&ens->e);
    f(&ens->m);
    f(&ens->r);
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl && ens->auxctl[i]) f(ens->auxctl[i]);
}

// The ensemble's own list of a class (ensemble, molecule, atom, bond,
// ring), or NULL for other classes.
// (read from a table of the lists' places in the ensemble, not through a
// jump: it is asked on most requests)
inline zkit_control *own_list(zkit_ens *ens, int cls) {
    static constexpr size_t kPlace[] = {offsetof(zkit_ens, e), offsetof(zkit_ens, m), offsetof(zkit_ens, a),
                                        offsetof(zkit_ens, b), offsetof(zkit_ens, r)};
    static_assert(P_ENS == 0 && P_MOL == 1 && P_ATOM == 2 && P_BOND == 3 && P_RING == 4);
    if (static_cast<unsigned>(cls) > static_cast<unsigned>(P_RING)) return nullptr;
    return reinterpret_cast<zkit_control *>(reinterpret_cast<char *>(ens) + kPlace[cls]);
}

// ZBfindPropertyChemobjList without the call for a definition of one of an
// ensemble's own lists, which are part of the ensemble.
inline zkit_control *find_list(PropDefinitionP ps, zkit_majorobj *major, int create,
                               ErrorFuncP ef) {
    if (ps && is_ensemble(major))
        if (zkit_control *c = own_list(reinterpret_cast<zkit_ens *>(major), ps->pobjclass))
            return c;
    return ZBfindPropertyChemobjList(ps, major, create, ef);
}

// The entry of a code in the code array as ZBgetPropDefinitionFromID
// reads it.  (The length before the array: a grown array is stored before
// its length, so the array read after a length holds at least that many.)
inline PropDefinitionP coded_definition(PropArg prop) {
    const uint32_t alloc = __atomic_load_n(&globcontrol.propdb.codealloc, __ATOMIC_ACQUIRE);
    PropDefinitionP *codes = __atomic_load_n(&globcontrol.propdb.codes, __ATOMIC_ACQUIRE);
    if (!codes || prop >= alloc) return nullptr;
    return __atomic_load_n(&codes[prop], __ATOMIC_ACQUIRE);
}

// The definition of a code as ZBgetPropDefinition finds it, read from the
// code array without the calls.
inline PropDefinitionP code_definition(PropArg prop) {
    const uint32_t max = __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE);
    if (prop == 0 || prop > max) return nullptr;
    return coded_definition(prop);
}

// ZBgetCurrentPropertyThreadDataSlot without the call for a thread that
// holds a slot of the definition already.
inline int thread_data_slot(PropDefinitionP def) {
    if (def) {
        const pthread_t self = pthread_self();
        for (int i = 0; i < ZB_MAXPROPTHREADS; ++i)
            if (__atomic_load_n(&def->ptdata[i].tid, __ATOMIC_ACQUIRE) == self) return i;
    }
    return ZBgetCurrentPropertyThreadDataSlot(def);
}

// The slot of ps on its own list of an ensemble read from the ensemble's
// code-to-slot table (>= 0, *ctlp the list), -2 when the table shows that
// it surely has none (the list not set up, or no slot named), -1 when the
// long way must tell.
__attribute__((always_inline)) inline int own_table_slot(PropDefinitionP ps, zkit_majorobj *major,
                                                         zkit_control **ctlp) {
    if (!ps || ps->instance > 1 || !is_ensemble(major) || ps->pid == 0 ||
        static_cast<int64_t>(ps->pid) >= globcontrol.plookuplimit)
        return -1;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    zkit_control *ctl = own_list(ens, ps->pobjclass);
    if (!ctl) return -1;
    if (!ctl->status.setup || !ctl->propdesc) return -2;
    if (!ctl->typedata || ctl->father != major ||
        ctl->typedata->pobjclass != static_cast<int>(ps->pobjclass))
        return -1;
    const int e = ens->plookup[ps->pid];
    if (e <= 0 || e > nslots(ctl)) return -2;
    if (ctl->propdesc[e - 1].ps != ps) return -1;
    *ctlp = ctl;
    return e - 1;
}

// The slot of a code on one of an ensemble's own lists (ensemble, molecule,
// atom, bond, ring), found through the ensemble's code-to-slot table: the
// slot when the table names one whose descriptor holds ps itself on a list
// that is set up, else -1 (the caller then takes the general search, which
// also finds instances and the other classes).  *ctlp is the list.
inline int own_slot(PropDefinitionP ps, zkit_majorobj *major, zkit_control **ctlp) {
    const int slot = own_table_slot(ps, major, ctlp);
    return slot >= 0 ? slot : -1;
}

// An empty access record (what ZBinitPac makes): slot -1, everything else
// zero, the caller's error record.
inline void clear_pac(PropAccessP pac, ErrorFuncP ef) {
    std::memset(static_cast<void *>(pac), 0, sizeof *pac);
    pac->slot = -1;
    pac->errfunc = ef;
}

// Fills pac for slot of ctl as a successful slot search fills it.
inline void fill_found_pac(PropAccessP pac, zkit_control *ctl, int slot, ErrorFuncP ef) {
    std::memset(static_cast<void *>(pac), 0, sizeof *pac);
    pac->slot = slot;
    pac->ctl = ctl;
    pac->iteratorcp = ctl->first;
    pac->ps = ctl->propdesc[slot].ps;
    pac->modcount = ctl->modcount;
    pac->globmodcount = ctl->typedata->pobjclass_major == ctl->typedata->pobjclass && ctl->father
                            ? ctl->father->globmodcount
                            : 0;
    pac->errfunc = ef;
}

// The validity of ps on an ensemble's own list as the code-to-slot table
// tells it, for slot as own_table_slot (or a search of its kind) gave it:
// 1 when the slot is valid (pac, when given, filled), 0 when it surely is
// not or the list surely has none (slot -2; pac cleared), -1 when the long
// way must tell (slot -1, or a slot a thread is filling or one waiting for
// a remote reply).
__attribute__((always_inline)) inline int table_validity(zkit_control *ctl, int slot, ErrorFuncP ef,
                                                         PropAccessP pac) {
    if (slot == -1) return -1;
    if (slot >= 0) {
        const zkit_propdesc &d = ctl->propdesc[slot];
        if (d.status.underway && (d.tid || d.underwayuntil)) return -1;
        if (d.status.valid) {
            if (pac) fill_found_pac(pac, ctl, slot, ef);
            return 1;
        }
    }
    if (pac) clear_pac(pac, ef);
    return 0;
}

// ZBneedValidPS as it answers for a slot the ensemble's code-to-slot table
// names, or for one the table shows to be absent, without the call; any
// other case is put to the call.
__attribute__((always_inline)) inline int validity_in_place(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    zkit_control *ctl = nullptr;
    const int slot = own_table_slot(ps, major, &ctl);
    const int r = table_validity(ctl, slot, ef, pac);
    return r >= 0 ? r : ZBneedValidPS(ps, major, ef, pac);
}

// The slot of an input answered in place as a request's fast path answers
// it: valid on one of the ensemble's own lists, nothing underway in another
// thread and no reply from a server awaited, its scope current (or able to
// wait) and no failure remembered; -1 leaves the request to be made.
inline int valid_slot_in_place(PropDefinitionP ps, zkit_majorobj *major, zkit_control **ctlp) {
    if (!ps || !major || major->failure_memory.nused) return -1;
    const int slot = own_slot(ps, major, ctlp);
    if (slot < 0) return -1;
    const zkit_propdesc &d = (*ctlp)->propdesc[slot];
    if (!d.status.valid || (d.status.underway && (d.tid || d.underwayuntil))) return -1;
    if (!d.status.scopevalid && !scope_can_wait(ps, *ctlp)) return -1;
    return slot;
}

// What own_table_slot finds of an ensemble and of its own list of one
// class, found once for a group of inputs of that class: for each of them
// own_table_slot(seen, ps, major) and valid_slot_in_place(seen, ps, major)
// then check only the definition and its table entry.  It holds while the
// ensemble and the list are not changed: a request made in between (one
// that may compute, set up the list or free a slot) calls for a new one.
struct OwnListSeen {
    zkit_control *ctl = nullptr;  // the list, when the table tells
    int cls = -1;                 // the class it was found for
    int list = -1;                // -1 the long way tells, -2 no slot, 0 the table tells
    bool failures = true;         // a failure remembered (or no ensemble)
};
inline OwnListSeen see_own_list(zkit_majorobj *major, int cls) {
    OwnListSeen seen;
    seen.cls = cls;
    if (!is_ensemble(major)) return seen;
    seen.failures = major->failure_memory.nused != 0;
    zkit_control *ctl = own_list(reinterpret_cast<zkit_ens *>(major), cls);
    if (!ctl) return seen;
    if (!ctl->status.setup || !ctl->propdesc) {
        seen.list = -2;
        return seen;
    }
    if (!ctl->typedata || ctl->father != major || ctl->typedata->pobjclass != cls) return seen;
    seen.ctl = ctl;
    seen.list = 0;
    return seen;
}

// own_table_slot of ps on major, seen as above (a definition of another
// class is looked at the long way).
__attribute__((always_inline)) inline int own_table_slot(const OwnListSeen &seen, PropDefinitionP ps,
                                                         zkit_majorobj *major, zkit_control **ctlp) {
    if (!ps || ps->instance > 1 || ps->pid == 0 || static_cast<int64_t>(ps->pid) >= globcontrol.plookuplimit)
        return -1;
    if (__builtin_expect(static_cast<int>(ps->pobjclass) != seen.cls, 0)) return own_table_slot(ps, major, ctlp);
    if (seen.list < 0) return seen.list;
    zkit_control *ctl = seen.ctl;
    const int e = reinterpret_cast<zkit_ens *>(major)->plookup[ps->pid];
    if (e <= 0 || e > nslots(ctl)) return -2;
    if (ctl->propdesc[e - 1].ps != ps) return -1;
    *ctlp = ctl;
    return e - 1;
}

// valid_slot_in_place of ps on major, seen as above.
inline int valid_slot_in_place(const OwnListSeen &seen, PropDefinitionP ps, zkit_majorobj *major,
                               zkit_control **ctlp) {
    if (!ps || seen.failures) return -1;
    const int slot = own_table_slot(seen, ps, major, ctlp);
    if (slot < 0) return -1;
    const zkit_propdesc &d = (*ctlp)->propdesc[slot];
    if (!d.status.valid || (d.status.underway && (d.tid || d.underwayuntil))) return -1;
    if (!d.status.scopevalid && !scope_can_wait(ps, *ctlp)) return -1;
    return slot;
}

// valid_slot_in_place with pac filled as the request fills it.
inline bool valid_in_place(PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    zkit_control *ctl = nullptr;
    const int slot = valid_slot_in_place(ps, major, &ctl);
    if (slot < 0) return false;
    fill_found_pac(pac, ctl, slot, ef);
    return true;
}

// valid_in_place of ps on major, seen as above.
inline bool valid_in_place(const OwnListSeen &seen, PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef,
                           PropAccessP pac) {
    zkit_control *ctl = nullptr;
    const int slot = valid_slot_in_place(seen, ps, major, &ctl);
    if (slot < 0) return false;
    fill_found_pac(pac, ctl, slot, ef);
    return true;
}


// Whether a failure memory holds anything to free (an empty one is all
// zeroes, as ZBfreeFailureMemory leaves it).
inline bool holds_failures(const PropertyFailureMemory &fm) {
    return fm.nalloc || fm.nused || fm.history || fm.modcounts;
}

// The jumps back from a fault or a timeout the calling thread's guards have
// made so far: per-thread state that a computation hands to one nested in
// it (which a jump out of the outer one skips) notes it, and the nested one
// takes that state only while no jump has been made since.
unsigned guard_jumps();

}  // namespace zb10

// Calls that are not part of the public interface (properties/zkit_pstatus.cpp).
extern "C" {
// The StringOutput and the StringInput operation of a value type's row;
// NULL for a type without a row or a row without that operation.
ZBPvStringOutputFunc zb10_output_method(int type);
ZBPvStringInputFunc zb10_input_method(int type);

// Copies the special values of src into def, a new definition no other
// thread sees yet: the default, magic, minimum, maximum and null texts and
// their decoded values, with the value type, all under the special-value
// lock, which is the one their writers hold.
void zb_copy_special_values(PropDefinitionP def, PropDefinitionP src, ErrorFuncP ef);
// Gives def the value type and the special-value texts of other, and other
// those of def, under the special-value lock: def's decoded values are
// freed first (by the type they were decoded for), other's are left alone.
// The caller holds def's write lock.
void zb_swap_special_texts(PropDefinitionP def, PropDefinitionP other);
// On-demand computation (compute driver).
int ZBneedPS(PropDefinitionP ps, zkit_majorobj *major, zkit_chemobj *single, int flags,
             ErrorFuncP ef, PropAccessP pac);
// Asynchronous computation: joins the thread filling a slot.
int ZBwaitForPropertyThreadComputation(zkit_propdesc *desc);
// Filters: the scope bits of a slot.
int ZBpacGetScopeBits(PropAccessP pac);
}

#endif
