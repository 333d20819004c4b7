// Internal model of the Kekulé resolver: a plain snapshot of the atoms,
// bonds and rings of an ensemble that the resolution works on, and the
// resolution itself.  The ensemble adaptor (zkit_aresolv.cpp) fills the
// snapshot from property values and writes orders and free electrons back.
#ifndef ZKIT_ARESOLV_INT_H
#define ZKIT_ARESOLV_INT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zorbek.h"

namespace zkaro {

// Bond type bits of B_TYPE.
enum : int { kTypeNormal = 2, kTypeComplex = 1024 };

// Bond states during one resolution (the bond scratch cell of the design).
enum : int { kOpen = 0, kAssigned = 1, kDecided = -1, kSolved = 2 };

// A short list of ints held in place (an atom's bonds: usually four or
// fewer), on the heap only when longer.
class SmallInts {
public:
    SmallInts() = default;
    void push_back(int v) {
        if (n_ < kInline) buf_[n_++] = v;
        else grow(v);
    }
    // Empties the list; room taken on the heap stays for the next filling.
    void clear() { n_ = 0; }
    size_t size() const { return static_cast<size_t>(n_); }
    bool empty() const { return n_ == 0; }
    int *begin() { return n_ > kInline ? heap_.data() : buf_; }
    int *end() { return begin() + n_; }
    const int *begin() const { return n_ > kInline ? heap_.data() : buf_; }
    const int *end() const { return begin() + n_; }
    int &operator[](size_t i) { return begin()[i]; }
    int operator[](size_t i) const { return begin()[i]; }

private:
    // The list past its room in place (defined out of line: rare).
    void grow(int v);
    static constexpr int kInline = 6;
    int buf_[kInline] = {};
    int n_ = 0;
    std::vector<int> heap_;
};

struct Atom {
    int element = 0;
    int charge = 0;
    int fe = 0;          // free (non-bonding) electrons, changed in place
    int fe0 = 0;         // free electrons as the ensemble holds them
    int type = 1;        // A_TYPE
    int nbonds = 0;      // all bonds of the atom
    int hbonds = 0;      // of them, plain bonds to hydrogens left out of the snapshot
    long label = 0;      // A_LABEL, for trace lines
    long rank = 0;       // ordering key: rank when given, else list position
    int ringcount = 0;   // rings of the ring set holding the atom
    uint32_t sizebits = 0; // bit k: the atom lies in a ring of k atoms (k < 32)
    SmallInts bonds;        // indices of its two-atom bonds, ordered by the rank of the other atom
};

struct Bond {
    int a = -1, b = -1;  // atom indices
    int type = 0;        // B_TYPE
    int order = 1;       // B_ORDER, changed in place
    int order0 = 1;      // B_ORDER as the ensemble holds it
    bool marked = false; // the marker property is set
    bool unmarked_now = false; // taken out of the aromatic set by the resolver
    int ringcount = 0;   // rings of the ring set holding the bond
    int state = kOpen;
    int sys = -1;        // system being solved, -1 none
    long key1 = 0, key2 = 0; // ordering keys: the ranks of its atoms, low first
};

struct Ring {
    std::vector<int> atoms; // in cyclic order
    std::vector<int> bonds; // bonds[i]: the normal bond from atoms[i] to the next atom, or -1
    uint32_t rtype = 1;     // R_TYPE bits (1 sssr, 2 esssr, 8 envelope)
    bool keto = false;      // carries the keto-ring bit
};

struct Graph {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Ring> rings;
    int model = 0;          // aromaticity model
    bool sizebits_ok = true; // ring sizes known (six-ring exception usable)
    // False when the ring list was not loaded: a resolution then answers
    // every ring question it can from the bonds of the marked systems and
    // sets uncertain (and gives up) at the first it cannot.
    bool rings_known = true;
    bool uncertain = false;
    // Set where only part of the structure is loaded (the marked bonds'
    // atoms, their neighbours, and the bonds of the marked bonds' atoms):
    // the ensemble's atom of each snapshot atom, for the questions that
    // look further (cycles through an atom over any bonds).
    const zkit_atom *const *whole = nullptr;
};

// Fills ring counts, ring size bits, ring bonds and bond ordering keys, and
// sorts each atom's bonds by the rank of the other atom.  Call after filling.
void prepare(Graph &g);
// The part of prepare that sorts each atom's bonds (the bonds' keys set).
void order_bonds(Graph &g);
// The part of prepare that sets the bonds' keys from their atoms' ranks,
// then sorts each atom's bonds (order_bonds).
void key_bonds(Graph &g);
// The part of prepare that reads the rings (ring counts, size bits, the
// bonds' ring counts), for rings put into a prepared graph with their bonds.
void prepare_rings(Graph &g);

// The bond between atoms x and y with the normal type bit, or -1.
int find_bond(const Graph &g, int x, int y);
// Number of x's bonds with the normal bit and order above 1; with terminal,
// raised for each such bond to a one-bonded atom.
int double_count(const Graph &g, int x, int *terminal = nullptr);

struct Outcome {
    int result = 1;          // 1 every system solved (or none needed), else 0
    bool changed = false;    // a bond was decided or a system attempted
    int attempts = 0;        // systems attempted
    int predecided = 0;      // bonds decided by the first pre-resolution
    bool uncertain = false;  // without the ring list, a ring question was left open
};

// Resolves the marked bonds: ultimate mode 0-5, six-ring exception switch.
Outcome resolve(Graph &g, int ultimate, bool sixring);
// Whether the electron count resolve() asks of a ring with the keto bit
// passes whatever a resolution that resolve_plain settles places (the
// orders and free electrons as loaded): a ring of a size the check passes
// over, or a five- or six-ring with a nitrogen of three bonds and two free
// electrons or an oxygen or sulphur of two bonds and four, every normal
// bond single, which marks the ring all-single-bond and so passes over the
// count.  Such an atom keeps its values through every step of a
// resolution that resolve_plain settles: its marked bonds are decided
// single by the pre-resolution or (a nitrogen under the six-ring
// exception) left open, where a double bond would leave it an odd count,
// which resolve_plain does not settle; the placement pairs only atoms
// with odd counts; and a bond of no system is raised only at an atom with
// an odd count.
bool keto_ring_passes(const Graph &g, const Ring &ring);

// ---- ensemble adaptor (zkit_aresolv.cpp) ------------------------------------

// The access records of the properties the resolver and its preparation read.
struct Access {
    zkit_ens *ens = nullptr;
    ErrorFuncP ef = nullptr;
    PropAccess order{}, type{}, atype{}, fe{}, charge{}, element{}, label{}, rtype{};
};

// A loaded snapshot with the objects its indices stand for.
struct Snapshot {
    Graph g;
    std::vector<zkit_atom *> atoms;
    std::vector<zkit_bond *> bonds;
    std::vector<zkit_chemobj_container *> rings;
    std::vector<PropValue> saved;           // the atoms' work cells while loading
    std::vector<PropValue> bsaved;          // the listed bonds' work cells while loading
    std::vector<zkit_atom *> touched;       // a partial load's atoms as they are found
    std::vector<int> place;                 // per found atom: its index, or -1
    std::vector<int> last;                  // per found atom: the atom of the last bond taken to it
    std::vector<int> hbonds;                // per found atom: its bonds to hydrogens left out
    std::vector<int> walk;                  // the search for the bonds on cycles (per atom, per bond)
    // The paths between two atoms of three cycle bonds and their bonds, in
    // path order, and the atoms and bonds of a cycle of two paths (each
    // pair of one size, grown only).
    std::vector<int> paths[3], pathbonds[3];
    std::vector<int> cycleatoms, cyclebonds;
    // A block of fused cycles: per atom and bond its node, path, place and
    // mark; the paths between its atoms of three cycle bonds and its
    // boundary cycle, their atoms and bonds (grown only).
    std::vector<int> fused, fusedatoms, fusedbonds;
    std::vector<Ring> spare;                // rings of earlier uses, their lists keeping their room
    // Takes the rings past the first keep out of g.rings, into spare.
    void shelve_rings(size_t keep) {
        for (size_t r = keep; r < g.rings.size(); r++) spare.push_back(std::move(g.rings[r]));
        g.rings.resize(keep);
    }
    // A ring added at the end of g.rings, a spare one where there is one
    // (its lists emptied).
    Ring &add_ring() {
        if (spare.empty()) return g.rings.emplace_back();
        Ring &r = g.rings.emplace_back(std::move(spare.back()));
        spare.pop_back();
        r.atoms.clear();
        r.bonds.clear();
        return r;
    }
};

// The snapshot of the calling thread, kept from one use to the next so that
// its arrays keep their room; a use inside another (or on another thread)
// gets one of its own.  Very large snapshots are not kept.
class KeptSnapshot {
public:
    KeptSnapshot();
    ~KeptSnapshot();
    KeptSnapshot(const KeptSnapshot &) = delete;
    KeptSnapshot &operator=(const KeptSnapshot &) = delete;
    Snapshot &get() { return *snap_; }

private:
    std::unique_ptr<Snapshot> own_;
    Snapshot *snap_;
};

// Makes the resolver's properties valid (with fe also A_FREE_ELECTRONS) and
// the ring list available; false when one cannot be had.
bool need(zkit_ens *ens, ErrorFuncP ef, bool fe, Access &acc);
// The same without the ring list (rtype left without a slot).
bool need_values(zkit_ens *ens, ErrorFuncP ef, bool fe, Access &acc);
// Fills the snapshot (emptied first); marker (bond property) and rank (atom
// property) may be null; ketobit -1 for none.  A heavy load (no ranks only)
// leaves out the hydrogens that no step can tell from a count: one plain
// single bond, unmarked, no free electrons and, with an atom mark given,
// an empty mark cell.  Their atoms keep them in nbonds and hbonds.
// listmarks (one per atom in list order) stands for the mark cells where
// given: an atom marked there is loaded.
void load(Access &acc, const PropAccess *marker, const PropAccess *rank, int ketobit,
          Snapshot &snap, bool heavy = false, const PropAccess *atommark = nullptr,
          const char *listmarks = nullptr);

// Fills the snapshot (emptied first) with the atoms of the listed bonds,
// the atoms bonded to them and the bonds of the listed bonds' atoms, marked
// where listed, without the ring list: a resolution of it gives what one of
// a heavy load with these marks gives.  False, the snapshot unusable, where
// the structure needs the heavy load (a bond of more or fewer than two
// atoms, or to an atom of no list or of another, at a listed bond's atom;
// two bonds between one pair of atoms there).
bool load_listed(Access &acc, const std::vector<zkit_bond *> &marked, Snapshot &snap,
                 const PropAccess *atommark);

// Adds the ring list (rtype's slot read) to a snapshot loaded without it,
// every value as the load found it.
void load_rings(Access &acc, Snapshot &snap);
// The ring list into a snapshot whose atoms' work cells hold their indices.
class CellReader;
void read_rings(zkit_ens *ens, const CellReader &rtype, int ketobit, Snapshot &snap);

// What a partial load of the listed bonds (load_listed) and resolve() of it
// in any ultimate mode write, for the usual systems: single bonds of
// neutral carbon, nitrogen, oxygen and sulphur atoms of at most four bonds,
// read straight from the ensemble, every system solved by the first
// placement of the first mode and left without a radical.  -1, nothing
// written, for any other (a resolution of the loaded snapshot then).
// (defined in zkit_aresolv_core.cpp, beside the resolver whose rules it
// follows)
// numbered: every atom of a listed bond holds 1 + its place in list order
// in its scratch cell, a place below numbered (the cells are read, not
// used); -1 where it is 0.  plainbonds: the caller knows that every bond of
// every listed bond's atom is a normal single bond of the ensemble's bond
// list between two different atoms of its atom list (their types, orders
// and other atoms are then not checked).  outcome (when given) is filled
// where the systems are solved.  rings (when given): a snapshot of the
// ensemble loaded without ranks, with its ring list, that answers the
// six-ring question of the pre-resolution as resolve() of it does (the
// resolution then gives what resolve() of that snapshot with these bonds
// marked gives); -1 then too where an atom is left with an odd number of
// free electrons, which has a resolution done again in rank order (see
// Steps::rank_with).
struct PlainOutcome {
    size_t atoms = 0;  // the atoms of the listed bonds (0: no one-pass resolution)
    bool odd = false;  // one of them left with an odd number of free electrons
    int feslot = -1;   // the free-electron slot read and written
};
// even: -1, nothing written, where an atom is left with an odd number of
// free electrons, as with rings.  six (without rings): the six-ring
// question answered by the caller for the atom numbered pos + 1 (1 where a
// smallest-set ring of six atoms holds it, 0 where none does, -1 where it
// cannot tell), as the rings would answer it.
using SixQuestion = int (*)(const void *ctx, int64_t pos);
// The listed bonds' atoms as the list's maker already holds them, so that
// they need not be found through their scratch cells: every atom of a
// listed bond once, in the order of the numbers in those cells (its place),
// per listed bond the numbers less one of its two atoms (two per bond, in
// the order of the list), and per number less one the place of its atom.
// exo (when given, per number less one): whether the atom has a bond to
// an atom of no other bond whose element, in the 32-bit cells of
// elementslot, is oxygen or sulphur (read where elementslot is the slot of
// the resolver's elements).  Given only with plainbonds, where the maker
// also knows that no two bonds of a listed bond's atom go to one other
// atom.
struct PlainGiven {
    zkit_atom *const *atoms = nullptr;
    size_t natoms = 0;
    const int *ends = nullptr;
    const int *place = nullptr;
    const char *exo = nullptr;
    int elementslot = -1;
};
int resolve_plain(Access &acc, const std::vector<zkit_bond *> &marked, bool sixring, bool *changed,
                  size_t numbered, bool plainbonds = false, PlainOutcome *outcome = nullptr,
                  const Graph *rings = nullptr, bool even = false, SixQuestion six = nullptr,
                  const void *sixctx = nullptr, const PlainGiven *given = nullptr);

// The atom marks the preparation steps read and clear: the cells of an atom
// property, or (inlist given) one char per atom of the ensemble in list
// order, read and cleared in place.  The steps run on snapshots loaded
// without ranks, whose atoms' ranks are their list positions.
struct AtomMarks {
    PropAccessP prop = nullptr;
    char *inlist = nullptr;
    // The mark of the snapshot's atom i, and its clearing.
    inline bool get(const Snapshot &snap, size_t i) const;
    inline void clear(Snapshot &snap, size_t i) const;
};

// The preparation steps and the resolution on a loaded snapshot (the public
// functions are need, load and one of these).  Each leaves the snapshot as
// a fresh load would find the ensemble after it, so that the steps can run
// one after the other on one load.
// Ranks of the listed atoms that do not depend on their order, for steps
// whose outcome would (see Steps::rank_with); false when none are given.
using RankFill = bool (*)(void *ctx, const std::vector<zkit_atom *> &atoms, std::vector<long> &ranks);
// With rankfill, pairs left open (a marked chain atom beside another chain
// atom with free electrons) are made again in the order of the ranks.
void chain_step(Access &acc, Snapshot &snap, const AtomMarks &mark, PropAccessP bondprop,
                RankFill rankfill = nullptr, void *rankctx = nullptr);
// With table_groups the element groups are read from the element table
// (as their table computation fills them) and not asked for.
int keto_step(Access &acc, Snapshot &snap, const AtomMarks &mark, bool table_groups = false);
int resolve_step(Access &acc, Snapshot &snap, PropAccessP marker, int purge, int ultimate, int sixring,
                 bool dependants, bool *changed);
// The end of resolve_step after its resolution: stores, purges, taints.
void finish(Access &acc, Snapshot &snap, PropAccessP marker, int purge, const Outcome &out, bool dependants,
            bool *changed);

// The decoder's Kekulé steps on one heavy-atom snapshot: the resolver's
// properties and rings are asked for once, the snapshot loaded once.
class Steps {
public:
    // atommark: the atom marks the preparation steps read and clear; with
    // inlist, these are one char per atom in list order instead (see
    // AtomMarks), and atommark is read by nothing else.
    Steps(zkit_ens *ens, ErrorFuncP ef, PropAccessP atommark, char *inlist = nullptr)
        : ens_(ens), ef_(ef), mark_(atommark), inlist_(inlist) {}
    // ZBresolveChainSP2Atoms(mark, nullptr).
    void chain() {
        if (ready()) chain_step(acc_, snapshot(), AtomMarks{mark_, inlist_}, nullptr, rankfill_, rankctx_);
    }
    // ZBresetDaylightKetoAroRings(mark).
    int keto(bool table_groups = false) {
        return ready() ? keto_step(acc_, snapshot(), AtomMarks{mark_, inlist_}, table_groups) : -1;
    }
    // Whether the ring list of the snapshot was found from the structure
    // (no ring perception ran).
    bool structure_rings() const { return structure_rings_; }
    // The properties and rings asked for and the snapshot loaded, as the
    // first of the two steps above does first; false where they cannot be
    // had.
    bool loaded() { return ready(); }
    // Lets the first load take its ring list from the structure, without
    // building the ensemble's, where that gives the steps and the
    // resolution what the built list gives (see own_cycles): for a caller
    // that reads nothing else of the rings.
    void rings_from_structure() { cycles_ = true; }
    // resolve_marked(marker, 0, ultimate, sixring, ketobit, nullptr, ...): the
    // keto bit is read from the rings as the resolver's own load reads it.
    int resolve(PropAccessP marker, int ultimate, int sixring, int ketobit, bool dependants, bool *changed);
    // The same with the marked bonds given as a list instead of a bond
    // property (none is attached).  The values computed from the orders and
    // free electrons are not purged (the caller frees those it made).
    int resolve(const std::vector<zkit_bond *> &marked, int ultimate, int sixring, int ketobit, bool *changed);
    // The same as the first step, without building the ring list, for
    // systems whose resolution asks nothing of it that their bonds cannot
    // answer (-1, the ensemble untouched, for any other: resolve then).
    // With plain_only, only the one-pass resolution (resolve_plain) is
    // tried, whose outcome does not depend on the order of the list:
    // kNotPlain, the ensemble untouched, where it does not settle the
    // systems but the other ways of this may (for a list whose order is
    // not the one the caller's choices are to follow).  numbered: as for
    // resolve_plain (without it, the systems are loaded); plainbonds and
    // given: as for resolve_plain.
    static constexpr int kNotPlain = -2;
    int resolve_without_rings(const std::vector<zkit_bond *> &marked, int ultimate, int sixring, bool *changed,
                              bool plain_only = false, size_t numbered = 0, bool plainbonds = false,
                              const PlainGiven *given = nullptr);
    // resolve(marked, ...) after the preparation steps, by the one-pass
    // resolution (resolve_plain) where that gives what the resolution of the
    // loaded snapshot gives: where the keto rings' electron count, the one
    // question the resolution asks of the steps' ring bits, cannot fail
    // whatever is placed.  -1, the ensemble untouched, for any other
    // (resolve then).  numbered: as for resolve_plain.
    int resolve_after_steps(const std::vector<zkit_bond *> &marked, int sixring, int ketobit, bool *changed,
                            size_t numbered);
    // The same before any step, for a caller that has taken the keto rings'
    // atoms out of the marks itself, found each keto ring's electron count
    // passing and knows that no ring list would be built: the one-pass
    // resolution without the snapshot, where no three-bonded nitrogen's
    // six-ring question arises and no atom is left with an odd count (-1,
    // the ensemble untouched, otherwise).
    // six, sixctx: as for resolve_plain (null: a six-ring question fails).
    int resolve_keto_plain(const std::vector<zkit_bond *> &marked, int sixring, bool *changed, size_t numbered,
                           SixQuestion six = nullptr, const void *sixctx = nullptr);
    // What the last resolve_without_rings left where its one-pass
    // resolution solved the systems (no atoms otherwise).
    const PlainOutcome &plain_outcome() const { return plain_; }
    // Ranks that do not depend on the order of the atoms, for a resolution
    // that leaves a system unsolved or an atom of a marked bond with an odd
    // number of free electrons: which atoms stay without a double bond then
    // follows the order the resolution goes through them, so it is done
    // again from the values it found, in the order of these ranks (and so
    // are the chain pairs of chain(), where they leave a marked atom
    // beside a chain atom with free electrons).  fill gives the rank of
    // each atom listed (false: none to give, the first outcome stands).
    // Without it every step follows list order.
    void rank_with(RankFill fill, void *ctx) {
        rankfill_ = fill;
        rankctx_ = ctx;
    }

private:
    bool ready();
    // The resolution of the loaded snapshot, done again in rank order where
    // it leaves a system open (see rank_with).
    Outcome solve(int ultimate, int sixring);
    RankFill rankfill_ = nullptr;
    void *rankctx_ = nullptr;
    // The marks of a fresh load from the listed bonds; ring keto bits.
    void mark_listed(const std::vector<zkit_bond *> &marked, int ketobit);
    zkit_ens *ens_;
    ErrorFuncP ef_;
    PropAccessP mark_;
    char *inlist_;
    bool structure_rings_ = false;
    Access acc_{};
    // The snapshot, taken when a step first loads one (the one-pass
    // resolution needs none).
    Snapshot &snapshot() {
        if (!kept_) kept_.emplace();
        return kept_->get();
    }
    std::optional<KeptSnapshot> kept_;
    PlainOutcome plain_{};
    bool cycles_ = false;
    int state_ = 0;  // 0 not loaded, 1 loaded, 2 loaded without rings, -1 the properties could not be had
};
// Writes changed orders and free electrons back and clears the marker of
// bonds the resolver took out of the aromatic set.
void store(Access &acc, Snapshot &snap, const PropAccess *marker);
// Whether a slot's values are 64-bit integers.
inline bool is_64bit(const PropAccess *pac) {
    if (!pac->ps) return false;
    const int t = pac->ps->pvtype;
    return t == P_INT64 || t == P_UINT64 || t == P_BIT;
}
// The integer value of an object's slot (0 outside the slot range).  Read
// per atom and bond by every snapshot, so defined here to be inlined.
inline long cell(const zkit_chemobj *obj, const PropAccess *pac) {
    if (!obj || !pac || pac->slot < 0 || pac->slot >= obj->pvslot_alloc || !obj->pval) return 0;
    if (is_64bit(pac)) return static_cast<long>(obj->pval[pac->slot].ll);
    return obj->pval[pac->slot].l;
}
// The reading and writing of one slot's integer values as cell() and
// set_cell() do, with the slot and its width settled once for the many
// objects a snapshot reads and a computation writes.
class CellReader {
public:
    explicit CellReader(const PropAccess *pac)
        : slot_(pac && pac->slot >= 0 ? pac->slot : -1), wide_(pac && is_64bit(pac)) {}
    [[gnu::always_inline]] long operator()(const zkit_chemobj *obj) const {
        if (slot_ < 0 || !obj || slot_ >= obj->pvslot_alloc || !obj->pval) return 0;
        return wide_ ? static_cast<long>(obj->pval[slot_].ll) : obj->pval[slot_].l;
    }
    // The same for an object known to hold every slot up to slot().
    [[gnu::always_inline]] long in_row(const zkit_chemobj *obj) const { return in_row(obj->pval); }
    // The value in a row known to hold every slot below row_end().
    [[gnu::always_inline]] long in_row(const PropValue *row) const {
        if (slot_ < 0) return 0;
        return wide_ ? static_cast<long>(row[slot_].ll) : row[slot_].l;
    }
    int slot() const { return slot_; }
    int row_end() const { return slot_ + 1; }
    // set_cell() with the slot and width settled.
    [[gnu::always_inline]] void set(zkit_chemobj *obj, long v) const {
        if (slot_ < 0 || !obj || slot_ >= obj->pvslot_alloc || !obj->pval) return;
        PropValue &c = obj->pval[slot_];
        c = PropValue{};
        if (wide_) c.ll = v;
        else c.l = static_cast<int32_t>(v);
    }

private:
    int slot_;
    bool wide_;
};
inline void set_cell(zkit_chemobj *obj, const PropAccess *pac, long v) {
    if (!obj || !pac || pac->slot < 0 || pac->slot >= obj->pvslot_alloc || !obj->pval) return;
    obj->pval[pac->slot] = PropValue{};
    if (is_64bit(pac)) obj->pval[pac->slot].ll = v;
    else obj->pval[pac->slot].l = static_cast<int32_t>(v);
}
bool AtomMarks::get(const Snapshot &snap, size_t i) const {
    if (inlist) return inlist[snap.g.atoms[i].rank] != 0;
    return cell(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]), prop) != 0;
}
void AtomMarks::clear(Snapshot &snap, size_t i) const {
    if (inlist) inlist[snap.g.atoms[i].rank] = 0;
    else set_cell(reinterpret_cast<zkit_chemobj *>(snap.atoms[i]), prop, 0);
}
// Marks a slot's values as changed in place, so that dependent values follow
// (with dependants false only its statistics go: the caller purges what was
// computed from it).
void taint(PropAccess *pac, bool dependants = true);
// ZBresolveArobondsEx.  With dependants false the values computed from the
// bond orders and free electrons are not looked for and purged: the caller,
// which knows every value its ensemble holds, purges those it made itself
// when *changed tells that the resolver changed something.
int resolve_marked(PropAccessP marker, int purge, int ultimate, int sixring, int ketobit, PropAccessP rank,
                   bool dependants, bool *changed);
// Makes the ring list and R_TYPE available (rtype addresses R_TYPE after).
bool rings(zkit_ens *ens, ErrorFuncP ef, PropAccess *rtype);

}  // namespace zkaro

#endif  // ZKIT_ARESOLV_INT_H
