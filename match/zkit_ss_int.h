// Internal helpers of the substructure matcher: the property codes it
// reads, the bits of the query compounds and cell access through the
// match record's accesses.
#ifndef ZKIT_SS_INT_H
#define ZKIT_SS_INT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "zkit_ss.h"

// Trace area SS (bit 16 of the low word).
#define ZB_TRACE_SS 0x10000u, 0u

namespace zkss {

using zkedit::has;
using zkedit::obj;
using zkedit::setuv;
using zkedit::uv;

// An int cell through an access; an empty access, a missing object or a
// cell beyond the object's cells reads as 0.  (An object with cells has its
// cell block: one unsigned comparison covers an empty access too.)
inline int32_t iv(const PropAccess &p, const void *o) {
    const zkit_chemobj *c = obj(o);
    return c && static_cast<unsigned>(p.slot) < c->pvslot_alloc ? c->pval[p.slot].l : 0;
}

// Property codes not in the shared code table.
enum : int {
    kA_HASH_CODE = 83,
    kA_STEREO_HASH_CODE = 85,
    kB_REACTION_CENTER_CODE = 146,
    kA_ARORING_COUNT_CODE = 172,
    kR_AROMATIC_CODE = 173,
    kB_ARORING_COUNT_CODE = 177,
    kB_ISTAUTOMERIC_CODE = 222,
};

// A_TYPE and B_TYPE codes.
constexpr int kTypeNormal = 1, kTypeSearch = 2, kType3D = 8, kTypeSuper = 16, kTypeOpen = 256;
constexpr int kBondLink = 1, kBondNormal = 2, kBondNobond = 0x100, kBondComplex = 0x400,
              kBondIonic = 0x800;

// A_QUERY "flags" bits.
constexpr uint64_t kAqStereo = 0x1, kAqCharge = 0x2, kAqInsat = 0x4, kAqDontmatch = 0x8,
                   kAqAromatic = 0x10, kAqAliphatic = 0x20, kAqPicenter = 0x80,
                   kAqAroNeighbor = 0x100, kAqNoAroNeighbor = 0x200, kAqSubstituted = 0x400,
                   kAqUnsubstituted = 0x800, kAqFgNeighbor = 0x1000, kAqNoFgNeighbor = 0x2000,
                   kAqNooverlap = 0x400000, kAqNoExtraH = 0x1000000, kAqNoExtraC = 0x2000000,
                   kAqNoExtraX = 0x4000000, kAqInversion = 0x8000000,
                   kAqRetention = 0x10000000, kAqSaturated = 0x20000000,
                   kAqNoChargeOk = 0x100000000ull, kAqExplicitZeroCharge = 0x200000000ull,
                   kAqNoExtraRings = 0x400000000ull, kAqFilledValence = 0x800000000ull,
                   kAqUnfilledValence = 0x1000000000ull,
                   kAqChangeOfPresence = 0x2000000000ull, kAqIsotopeRelax = 0x4000000000ull;

// B_QUERY "flags" bits.
constexpr uint64_t kBqStereo = 0x1, kBqAromatic = 0x2, kBqAliphatic = 0x4, kBqRingsystem = 0x8,
                   kBqDoubleAro = 0x10, kBqSingleAro = 0x20, kBqSymmetric = 0x100,
                   kBqAsymmetric = 0x200, kBqImplicitBO = 0x800, kBqKekule = 0x1000,
                   kBqAny = 0x2000;

// Query tree node type of a query root.
constexpr int kQueryRoot = 10;

inline zkit_atom *as_atom(void *p) { return static_cast<zkit_atom *>(p); }
inline zkit_bond *as_bond(void *p) { return static_cast<zkit_bond *>(p); }
inline zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// The compound value of an object, or NULL.
inline const Compound *compound(const PropAccess &pac, const void *o) {
    if (!has(pac, o)) return nullptr;
    const Compound *c = &obj(o)->pval[pac.slot].c;
    return c->fdata && c->fields ? c : nullptr;
}
// A field cell of a compound value (row 0), or NULL.
inline const PropValue *field(const Compound *c, int64_t idx) {
    if (!c || idx < 0 || idx >= c->fdata->nfields) return nullptr;
    return &c->fields[idx];
}
inline uint64_t bits_field(const Compound *c, int64_t idx) {
    const PropValue *v = field(c, idx);
    return v ? v->u : 0;
}
inline int32_t int_field(const Compound *c, int64_t idx) {
    const PropValue *v = field(c, idx);
    return v ? v->l : 0;
}
inline const IntVec *list_field(const Compound *c, int64_t idx) {
    const PropValue *v = field(c, idx);
    return v ? &v->iv : nullptr;
}

// The query-compound fields of one side.
inline const Compound *aquery(const CoreMatchData &cd, const void *a) {
    return cd.has_aquery ? compound(cd.aquery, a) : nullptr;
}
inline const Compound *bquery(const CoreMatchData &cd, const void *b) {
    return cd.has_bquery ? compound(cd.bquery, b) : nullptr;
}

inline bool traced() {
    return (__atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED) & 0x10000u) != 0;
}

// The label of an atom or bond through the side's key access.
inline long label(const PropAccess &pac, const void *o) { return o ? iv(pac, o) : 0; }

// The tautomeric system of an atom: the first system number of its bonds
// (0 for none) through the side's bond access.  Reads no object class, so
// that it serves ensemble atoms and a record frame's atoms alike.
inline int atom_tauto_system(const zkit_atom *a, const PropAccess &tautobd) {
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (const int v = iv(tautobd, a->bonds[i])) return v;
    return 0;
}

// The other atom of a two-atom bond.
using zkedit::other;

// An object left out of its side by the record's exclusion mask.
inline bool excluded(const CoreMatchData &cd, const void *o) { return (obj(o)->bits & cd.exclslots_atoms) != 0; }

// The bit of fragment 1..64 in the fragbits of structure atoms and bonds
// (none for other numbers).
inline uint64_t fragbit(int fragment) {
    return fragment > 0 && fragment <= 64 ? 1ull << (fragment - 1) : 0;
}

// The cells of a mapped pair.  The query side (query atom q mapped on s)
// and the structure side (s taken by query atom qa of index q, with the
// fragment bits) are written apart, since some pairs write only one side;
// a bond pair writes both (the structure side when the record has bond
// cells).  The counts of the record are the caller's.
inline void set_query_atom(MatchP r, int q, zkit_atom *s) {
    SSAtomMatchData &d = r->ss.amatch[q];
    d.amatched = 1;
    d.apst = s;
    d.aist = static_cast<int>(s->idx);
}
inline void clear_query_atom(MatchP r, int q) {
    SSAtomMatchData &d = r->ss.amatch[q];
    d.amatched = 0;
    d.apst = nullptr;
    d.aist = -1;
}
inline void set_structure_atom(MatchP r, zkit_atom *s, zkit_atom *qa, int q, uint64_t bits) {
    STAtomMatchData &d = r->st.amatch[s->idx];
    d.amatched = 1;
    d.apss = qa;
    d.aiss = q;
    d.fragbits |= bits;
}
inline void clear_structure_atom(MatchP r, zkit_atom *s, uint64_t bits) {
    STAtomMatchData &d = r->st.amatch[s->idx];
    d.amatched = 0;
    d.apss = nullptr;
    d.aiss = -1;
    d.fragbits &= ~bits;
}
inline void set_bond_pair(MatchP r, int q, zkit_bond *qb, zkit_bond *c, uint64_t bits) {
    SSBondMatchData &d = r->ss.bmatch[q];
    d.bmatched = 1;
    d.bpst = c;
    d.bist = static_cast<int>(c->idx);
    if (!r->st.bmatch) return;
    STBondMatchData &sd = r->st.bmatch[c->idx];
    sd.bpss = qb;
    sd.biss = q;
    sd.fragbits |= bits;
}
inline void clear_bond_pair(MatchP r, int q, zkit_bond *c, uint64_t bits) {
    SSBondMatchData &d = r->ss.bmatch[q];
    d.bmatched = 0;
    d.bpst = nullptr;
    d.bist = -1;
    if (!r->st.bmatch) return;
    STBondMatchData &sd = r->st.bmatch[c->idx];
    sd.bpss = nullptr;
    sd.biss = -1;
    sd.fragbits &= ~bits;
}

// Type of the tree held in a query compound's "query" field: a query root
// tree, else NULL.
inline const Tree *query_tree(const Compound *c, int64_t idx) {
    const PropValue *v = field(c, idx);
    return v && v->qt.tr && v->qt.type == kQueryRoot ? &v->qt : nullptr;
}

// Reports a failed script procedure (error 329) with the procedure, the
// handle and label of the own side's object and those of the other's.
void report_script_failure(MatchP r, const char *name, zkit_chemobj *own, zkit_chemobj *other);

// Frees the arrays of one stored match.
void free_match_arrays(MatchTab *t);

// Marks the atoms an item covers (not excluded by the mask) as taking part
// in the atom match data of one side: aused points into the first entry,
// stride is the entry size.  The number marked, or -1.
int mark_item_atoms(zkit_chemobj *item, int32_t *aused, size_t stride, unsigned long excl);
template <class T>
int mark_atoms(zkit_chemobj *item, T *amatch, unsigned long excl) {
    return mark_item_atoms(item, amatch ? &amatch->aused : nullptr, sizeof(T), excl);
}

// The match memory of a query atom cell (two bits per structure atom
// index: known, result), shared by the query kinds; memory_prepare
// allocates it.
bool memory_lookup(const SSAtomMatchData &m, int i, int *result);
void memory_store(SSAtomMatchData &m, MatchP r, int i, int result);
bool memory_prepare(SSAtomMatchData &m, MatchP r);
// The aromatic measure of a structure atom: ring count x pi centre with
// cmpflags 0x80000, else its aromatic ring count.
int aromatic_measure(MatchP r, zkit_atom *s);

// Fetches the structure side's properties of a run; false on failure.
bool prepare_structure(MatchP r, zkit_ens *e);

// Ligand constraints of the flags f on the atom x of one side.
int ligand_constraints(MatchP r, CoreMatchData &cd, bool queryside, void *sphere, zkit_atom *x,
                       uint64_t f);

// The search step of a run: maps the query of the prepared record onto the
// structure whose match data ZBinitSTMatchInfo set up, storing each accepted
// match in the record's match table.  The number of matches stored, -1 on
// failure (the record's abort set), interrupt or step limit.
int sphere_search(MatchP r, zkit_chemobj *structure);
// The structure lists of the compact record matched on this thread (laid
// out without an ensemble), or NULL outside such a run.
struct RecordLists {
    zkit_control *atoms, *bonds, *rings;
};
const RecordLists *record_lists();
// Binds a query-tree property node (its value access, and its type
// accesses when it walks neighbours) to the record's cells; false when the
// record cannot supply the property.
bool bind_record_property(FeatureTreeP n, MatchP r);
bool bind_record_types(FeatureTreeP n, MatchP r);
// The recursive structure node on a record atom: 1 when the node's
// structure matches with its first atom there, else 0 (a refusal or
// failure of the inner match ends the outer run through its abort).
int record_structure_node(FeatureTreeP n, zkit_atom *atom, MatchP r);

// The same on structure atoms given as a list, with no structure ensemble
// (a compact record laid out for matching).  A caller running one prepared
// record on structure after structure may keep the query side's search
// plan (search::SearchPlan) between the runs: laid out by the first run,
// taken as it is by the next ones while it is valid.
namespace search {
struct SearchPlan;
}
// (counted: the caller ran the count check on the structure already.)
int sphere_search_on(MatchP r, zkit_control *targets, search::SearchPlan *plan = nullptr,
                     bool counted = false);
// A number that changes whenever any match record is prepared or freed:
// a plan kept for a record is valid only while it stays the same.
unsigned long match_record_generation();

// Generic group query atoms.  The claims of one complete mapping: per
// structure atom the query atom that claimed it, per structure bond
// whether it is claimed, and the entries set (so that clearing costs what
// was claimed).
struct GenericClaims {
    std::vector<zkit_atom *> atoms;
    std::vector<unsigned char> bonds;
    std::vector<zkit_atom *> atomset;
    std::vector<zkit_bond *> bondset;
    // Sized for the structure's atom and bond lists (an ensemble's or a
    // compact record's).
    void prepare(const zkit_control *atomlist, const zkit_control *bondlist);
    void clear();
};
// The count check before a search: without overlap between fragments
// every query atom to map needs a structure atom of its own that passes the
// atom test.  The plain query atoms (no query attributes on either side)
// need, by element, enough structure atoms (search atoms of the structure
// take any), and where the aromatic rule of the atom test holds, enough of
// at least their aromatic ring count.
class CoverCheck {
public:
    // Counts the query atoms to map (structure_queries: the structure
    // carries query attributes); false when the check does not apply to
    // the run (every structure may then match).
    bool start(MatchP r, bool structure_queries);
    // One structure atom taking part: its A_TYPE bit code, element and
    // aromatic ring count.
    void add(int type, int element, int aromatic) {
        if (type == kTypeSearch) {
            wild_++;
            return;
        }
        if (type != kTypeNormal) return;
        for (int k = 0; k < n_; k++)
            if (need_[k].z == element) {
                // It serves query atoms of its ring count or lower.
                need_[k].count[level(aromatic)]--;
                return;
            }
    }
    // False when no mapping can exist.
    bool possible() const;

private:
    static constexpr int kLevels = 4;  // ring counts from 3 up count as 3
    static constexpr int kElements = 8;
    struct Need {
        int z;
        int count[kLevels];  // query atoms less structure atoms, by ring count
    };
    int level(int aromatic) const {
        if (!aromatic_) return 0;
        return aromatic < 0 ? 0 : aromatic >= kLevels ? kLevels - 1 : aromatic;
    }
    Need need_[kElements];
    int n_ = 0, wild_ = 0;
    bool aromatic_ = false;
};

// The structure's atom and bond lists of a run: the ensemble's, or those
// of the compact record matched on this thread; NULL when there are none.
const zkit_control *structure_atoms(MatchP r);
const zkit_control *structure_bonds(MatchP r);
struct ExpandFrame {
    zkit_atom *atom;
    uint32_t next;
};
// The generic type (18..55) of a query atom of type "search", else 0.
int generic_type(MatchP r, const zkit_atom *q);
// Claims the substituent behind cur for query atom q (start: the image of
// q); the number of atoms claimed, -1 when the substituent breaks a rule of
// the flags.  record, when given, notes the entries set.
int expand_generic(MatchP r, zkit_atom *q, zkit_atom *start, zkit_atom *cur, zkit_atom **aclaims,
                   unsigned char *bclaims, uint32_t flags, uint32_t ordermask, int *nhetero,
                   int *nmulti, int *nring, std::vector<ExpandFrame> &stack, GenericClaims *record);
// The generic groups of the current mapping (the query's generic atoms in
// list order): the hydrogen check, then each group's claims; false rejects.
bool generic_groups_ok(MatchP r, const std::vector<zkit_atom *> &generic, GenericClaims &claims,
                       std::vector<ExpandFrame> &stack);

// Acceptance rules of a complete mapping with an ensemble query (false
// rejects, with the rule's trace) and the hit properties of an accepted
// one (claimed: the atoms generic groups claimed, or NULL).
bool mustmap_ok(MatchP r);
bool alkyl_links_ok(MatchP r);
bool components_ok(MatchP r);
bool whole_ok(MatchP r);
bool symmetry_ok(MatchP r);
// The MCSS rule: 1 passes, 0 rejects, -1 when a sub-match fails.
int mcss_ok(MatchP r);
bool varbo_ok(MatchP r);
void record_hits(MatchP r, const std::vector<AtomPair> *claimed);
// Open query atoms and R-group bonds of the current mapping, registered
// with fragment 64 (false rejects; ZBunregisterOpenValencesAndRgroups
// undoes them either way).
bool open_valences_ok(MatchP r);
// Superatom expansion (hit flags 0x4000000, 0x8000000): the structure
// atoms claimed, in claim order, to hand to undo_superatoms; false rejects.
bool expand_superatoms(MatchP r, std::vector<zkit_atom *> &claimed);
void undo_superatoms(MatchP r, std::vector<zkit_atom *> &claimed);

// exclflags 0x200 with an ensemble query: after the first stored match the
// first query atom leaves the query (it gets the first-atom slot bit and no
// longer counts in natomstomatch); a reset of the record takes both back.
void exclude_first_atom(MatchP r);
void restore_first_atom(MatchP r);

// Gives back the structure side and the work queue a run left in the
// record when a jump (a caught fault, a timeout) ended it without its
// clean-up; what a compact-record run lent it is only forgotten.
void free_run_arrays(MatchP r);
// The same as a step a jump takes (zkit_jump_undo_int.h), for the record r:
// what a run stored or allocated in the record goes with the jump, before
// the owner's reset (which leaves the match table to whoever holds it)
// can drop it.
void free_run_arrays_on_jump(void *r, void *, void *, long);

// Gives back a bit slot taken on the structure's atoms, its bits cleared
// first (nothing for a null structure or a negative slot); the same as a
// jump's step, with the slot as its number.
void release_slot(zkit_ens *e, int slot);
void release_slot_on_jump(void *e, void *, void *, long slot);

// 3D constraints of the current mapping (the query's groups with
// G_CONSTRAINT values): false rejects.
bool constraints_ok(MatchP r);

}  // namespace zkss

#endif  // ZKIT_SS_INT_H
