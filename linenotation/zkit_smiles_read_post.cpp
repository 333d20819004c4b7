// SMILES decoding, after the grammar: aromatic marks, hydrogens, atom and
// double-bond stereo relative to the atom labels, and the Kekule form.
#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "compute/zkit_hneed_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "linenotation/zkit_smiles_int.h"
#include "objects/zkit_edit_int.h"
#include "objects/zkit_hbatch_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_walk_int.h"
#include "perception/zkit_aresolv_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"

namespace zbsmi {

namespace {
constexpr int kErrAromatic = 171;

// Calls f with a compile-time form of b, so that a walk made for each
// value of a flag that holds for every record tests it nowhere.
template <typename F>
void with(bool b, F f) {
    if (b) f(std::true_type{});
    else f(std::false_type{});
}
constexpr uint64_t kCrossedBond = 0x2000;  // B_FLAGS "crossed": either configuration

int bond_order(const zkit_bond *b, const Slots &s) { return cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_order); }

// Sum of the orders of an atom's normal bonds.
// A_SHELL_ELECTRONS by its rule: the element table's column, the unknown
// element 0 included (8), 0 past the table.
int shell_electrons(int z) { return z >= 0 && z <= ZB_MAXELEMENT ? eldata[z].shellelectrons : 0; }

int order_sum(const zkit_atom *a, const Slots &s) {
    int sum = 0;
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (normal_bond(a->bonds[i], s)) sum += bond_order(a->bonds[i], s);
    return sum;
}

// Index of a decoder atom from its scratch cell (index + 1), -1 for others.
int rec_of(const zkit_atom *a) {
    return static_cast<int>(reinterpret_cast<const zkit_chemobj *>(a)->scratch.ll) - 1;
}

// Walks over the atom records of a large structure ask for the records some
// positions ahead (and, nearer, for their bonds), so that the misses of
// records that outgrew the cache overlap; the atom list's links are a chain
// of dependent loads that cannot be asked for ahead.
constexpr size_t kRecordsAhead = 16;
constexpr size_t kBondsAhead = 6;
// (walks over this many records and more ask for more than the atoms' heads)
constexpr size_t kLongWalk = 2048;

inline void ask_ahead(const std::vector<AtomRec> &atoms, size_t i, bool bonds) {
    if (i + kRecordsAhead < atoms.size()) __builtin_prefetch(atoms[i + kRecordsAhead].atom, 1);
    if (bonds && i + kBondsAhead < atoms.size()) {
        const zkit_atom *a = atoms[i + kBondsAhead].atom;
        for (uint32_t k = 0; k < a->nabonds && k < 4; k++) __builtin_prefetch(a->bonds[k]);
    }
}

// The same over n records at recs, for walks that hold the records' place
// and count apart (the stores into the cells could be to any of them).
inline void ask_ahead(const AtomRec *recs, size_t n, size_t i, bool bonds) {
    if (i + kRecordsAhead < n) __builtin_prefetch(recs[i + kRecordsAhead].atom, 1);
    if (bonds && i + kBondsAhead < n) {
        const zkit_atom *a = recs[i + kBondsAhead].atom;
        for (uint32_t k = 0; k < a->nabonds && k < 4; k++) __builtin_prefetch(a->bonds[k]);
    }
}

// ask_ahead for a walk from the last record to the first.
inline void ask_behind(const AtomRec *recs, size_t i, bool bonds) {
    if (i >= kRecordsAhead) __builtin_prefetch(recs[i - kRecordsAhead].atom, 1);
    if (bonds && i >= kBondsAhead) {
        const zkit_atom *a = recs[i - kBondsAhead].atom;
        for (uint32_t k = 0; k < a->nabonds && k < 4; k++) __builtin_prefetch(a->bonds[k]);
    }
}

// Whether the records are every atom of the ensemble (a new structure):
// then a walk over them reaches every member.
bool records_cover(const zkit_ens *ens, const std::vector<AtomRec> &atoms) {
    return atoms.size() == ens->a.n;
}

// Scratch cells of the atoms: 1 + the position of each decoder atom, 0 for
// every other atom.
void number_atoms(zkit_ens *ens, const std::vector<AtomRec> &atoms) {
    if (!records_cover(ens, atoms))
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch.ll = 0;
    for (size_t i = 0; i < atoms.size(); i++) {
        ask_ahead(atoms, i, false);
        obj(atoms[i].atom)->scratch.ll = static_cast<int64_t>(i) + 1;
    }
}

// Clears the scratch cells of every bond, and of every atom unless atoms
// tells that the caller has cleared those of the atoms (its records every
// atom).  The walks ask ahead on long lists, whose records lie in the order
// they were made: a bond's cell lies in the line of its link, so that each
// bond costs one line.
void clear_scratch(zkit_ens *ens, bool atoms) {
    auto clear = [](zkit_chemobj *o, auto far) { zkwalk::put(o->scratch.ll, int64_t{0}, far); };
    if (!atoms) zkwalk::each_member(&ens->a, clear);
    zkwalk::each_member(&ens->b, clear);
}

// ZBattachProp of a built-in code; own: the decode made every member of the
// code's list (Slots::own), whose cells of descriptors that never held a
// definition are then known to hold the null value; released: those of
// every free descriptor (see zkobj::attach_to_own_members).
// left: as for zkobj::attach_to_own_members (its nulls false when the
// attach went another way).
[[gnu::always_inline]] inline bool attach_new(zkit_ens *ens, int code, int flags, bool own, ErrorFuncP ef, PropAccess *pac,
                                                bool released = false, zkobj::LeftFill *left = nullptr) {
    PropDefinitionP ps = own ? ZBgetPropDefinitionFromID(static_cast<PropCode>(code), 0) : nullptr;
    if (left) left->done = left->nulls = false;
    if (!ps) return ZBattachProp(ZBPROP(code), ens, flags, ef, pac) != 0;
    return zkobj::attach_to_own_members(ps, ens, flags, ef, pac, released, left) != 0;
}

// attach_prop's body, inlined into the post-processing's own calls.
[[gnu::always_inline]] inline bool attach_prop_here(zkit_ens *ens, int code, ErrorFuncP ef, int *slot, bool own,
                                                    bool released) {
    PropAccess pac;
    // A caller's ensemble that has atoms keeps the values they hold.  (The
    // ensemble's code-to-slot table tells it in place, as the valid question
    // tells it; the question is put where the table cannot tell.)
    if (ens->a.first) {
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        const PropDefinitionP ps = zb10::code_definition(ZBPROP(code));
        const int valid = ps ? zb10::validity_in_place(ps, major, nullptr, &pac)
                             : ZBneedValid(ZBPROP(code), major, nullptr, &pac);
        if (valid && pac.slot >= 0) {
            *slot = pac.slot;
            return true;
        }
    }
    ZBinitPac(&pac, ef);
    if (!attach_new(ens, code, ATTACH_SETDEFAULT | ATTACH_MARKVALID, own, ef, &pac, released)) return false;
    *slot = pac.slot;
    return true;
}

}  // namespace

bool attach_prop(zkit_ens *ens, int code, ErrorFuncP ef, int *slot, bool own, bool released) {
    return attach_prop_here(ens, code, ef, slot, own, released);
}

bool attach_bond_labels(zkit_ens *ens, const Slots &s, ErrorFuncP ef) {
    // The bond labels, attached as the announcing link attaches them.
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(kB_LABEL, 0), &ens->b, 0, nullptr, &pac) ||
        pac.slot < 0) {
        ZBinitPac(&pac, ef);
        if (!ZBattachProp(ZBPROP(kB_LABEL), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &pac)) return false;
    }
    s.b_label = pac.slot >= 0 ? pac.slot : 0;
    return true;
}

int add_hydrogen_atom(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms, bool implicit, ErrorFuncP ef) {
    zkit_atom *h = zklink::make_atom(ens, 1, s.atom_row, &s.hydrogen_image, ef);
    if (!h) return -1;
    set_cell(obj(h), s.a_type, 1);
    set_cell(obj(h), s.a_element, 1);
    set_cell(obj(h), s.a_charge, 0);
    set_cell(obj(h), s.a_isotope, 0);
    AtomRec r;
    r.atom = h;
    r.element = 1;
    r.hydrogen = true;
    r.bracket = true;
    r.implicit = implicit;
    const int hi = static_cast<int>(atoms.size());
    atoms.push_back(r);
    obj(h)->scratch.ll = hi + 1;
    return hi;
}

bool add_hydrogen(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms, int parent,
                  bool implicit, ErrorFuncP ef, bool batched) {
    const int hi = add_hydrogen_atom(ens, s, atoms, implicit, ef);
    if (hi < 0) return false;
    s.orders_off = true;  // (a bond the records do not sum)
    if (batched) return link_new_bond(ens, s, &atoms[parent].atom, 0, &atoms[hi].atom, kBondNormal, 1, ef);
    return ZBaddBond(&atoms[parent].atom, &atoms[hi].atom, kBondNormal, 1, 0, ef, nullptr,
                     nullptr) != nullptr;
}

namespace {

// A_IMPLICIT is one of the extra built-in properties; until start-up
// registers it, a plain definition stands in.
bool attach_implicit(zkit_ens *ens, bool own, ErrorFuncP ef, int *slot, bool released,
                     zkobj::LeftFill *left = nullptr) {
    PropDefinitionP ps = zkedit::implicit_definition();
    if (!ps) {
        if (!ZBdefineSimpleProperty(P_ATOM, "IMPLICIT", P_BOOL, 0, ef)) return false;
        ps = zkedit::implicit_definition();
    }
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ps) return false;
    const int flags = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
    if (left) left->done = false;
    if (!(own ? zkobj::attach_to_own_members(ps, ens, flags, ef, &pac, released, left)
              : ZBattachProp(ZBPROP(ps->pid), ens, flags, ef, &pac)))
        return false;
    *slot = pac.slot;
    return true;
}

// Whether atom a leads its molecule's text (first in the text or right
// after a dot): no bond but a ring closure goes to an atom written before
// it.
bool leading_atom(const zkit_atom *a, const Slots &s, const std::vector<zkit_bond *> &closures) {
    const int al = cell(reinterpret_cast<const zkit_chemobj *>(a), s.a_label);
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!normal_bond(b, s)) continue;
        const zkit_atom *o = other_atom(b, a);
        if (o && cell(reinterpret_cast<const zkit_chemobj *>(o), s.a_label) < al &&
            std::find(closures.begin(), closures.end(), b) == closures.end())
            return false;
    }
    return true;
}

// The stored value of a chirality mark: relative to the neighbours ordered
// by descending atom label.
int normalised_atom_stereo(zkit_ens *ens, const zkit_atom *a, int mark, const Slots &s,
                           const std::vector<zkit_bond *> &closures) {
    int labels[13];
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds && n < 12; i++) {
        const zkit_bond *b = a->bonds[i];
        if (!normal_bond(b, s)) continue;
        const zkit_atom *o = other_atom(b, a);
        if (o) labels[n++] = cell(reinterpret_cast<const zkit_chemobj *>(o), s.a_label);
    }
    if (n == 3) {
        // The missing fourth neighbour (an implicit hydrogen or a lone pair)
        // stands where it was written: first for an atom that leads its
        // molecule's text (the first atom, or one right after a dot), else
        // second, after the atom it was reached from.
        const int at = reinterpret_cast<const zkit_chemobj *>(a) == ens->a.first || leading_atom(a, s, closures)
                           ? 0
                           : 1;
        for (int i = n; i > at; i--) labels[i] = labels[i - 1];
        labels[at] = INT_MAX;
        n = 4;
    }
    return mark * ZBparitySort(labels, n);
}

// An atom with exactly two normal bonds, both double: a possible allene
// centre.
bool cumulated_centre(const zkit_atom *a, const Slots &s) {
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *b = a->bonds[i];
        if (!normal_bond(b, s)) continue;
        if (bond_order(b, s) != 2) return false;
        n++;
    }
    return n == 2;
}

// Whether the last failure may be let go: an optional input that could not
// be had switches its feature off, its failure forgotten.  Short of memory
// (error 1) the structure would silently lack the feature: the decode fails
// with the error instead.
bool let_go_failure() {
    if (ZBgetLastErrorPtr(0, nullptr) == 1) return false;
    ZBresetError(-1);
    return true;
}

// Whether atom x (label xl) is one of the text's own atoms, not a hydrogen
// the decoder made for a bracket count or an implicit one.  The records lie
// in the order their atoms were made, one label after another, so that the
// label finds x's record; else the records are searched.
[[gnu::noinline]] bool written_atom(const std::vector<AtomRec> &atoms, size_t nmade, const zkit_atom *x, int xl,
                                   const Slots &s) {
    if (!nmade) return false;
    const int64_t k = int64_t{xl} - cell(obj(atoms[0].atom), s.a_label);
    if (k >= 0 && k < static_cast<int64_t>(nmade) && atoms[static_cast<size_t>(k)].atom == x)
        return !atoms[static_cast<size_t>(k)].hydrogen;
    for (size_t i = 0; i < nmade; i++)
        if (atoms[i].atom == x) return !atoms[i].hydrogen;
    return false;
}

// The stored value of a chirality mark on an allene centre: relative to the
// four ligands of the chain ends ordered by descending atom label, read from
// the order in which their bonds stand in the text (the bond to the atom an
// end was reached from, a hydrogen or a lone pair at the end itself, ring
// closures in the order of their numbers, branches and the next atom where
// their atoms stand).  A hydrogen written as an atom of its own stands where
// it was written, as any other atom (written_atom).  0 when the atom is no
// allene centre with two ligands at each end (a lone pair may stand for one
// of them).
int allene_stereo(zkit_atom *a, int mark, PropAccess *allene, const Slots &s,
                  const std::vector<zkit_bond *> &closures, const std::vector<AtomRec> &atoms, size_t nmade,
                  zkit_atom *ends[2]) {
    zkit_chemobj *centre = nullptr;
    zkit_atom *end[2] = {nullptr, nullptr}, *va[2] = {nullptr, nullptr}, *vb[2] = {nullptr, nullptr};
    if (!ZBgetAlleneAtoms(a, allene, nullptr, nullptr, &centre, &end[0], &va[0], &vb[0], &end[1], &va[1],
                          &vb[1]) ||
        centre != obj(a))
        return 0;
    ends[0] = end[0];
    ends[1] = end[1];
    struct Ligand {
        int64_t pos, sub;
        int label;
    };
    std::vector<Ligand> lig;
    for (int side = 0; side < 2; side++) {
        const zkit_atom *e = end[side];
        if (!e) return 0;
        const int el = cell(reinterpret_cast<const zkit_chemobj *>(e), s.a_label);
        int found = 0;
        for (uint32_t i = 0; i < e->nabonds; i++) {
            const zkit_bond *b = e->bonds[i];
            if (!normal_bond(b, s)) continue;
            const zkit_atom *x = other_atom(b, e);
            if (!x || x == va[side] || x == vb[side]) continue;
            const int xl = cell(reinterpret_cast<const zkit_chemobj *>(x), s.a_label);
            const bool hydrogen = cell(reinterpret_cast<const zkit_chemobj *>(x), s.a_element) == 1 &&
                                  x->nabonds == 1 && !written_atom(atoms, nmade, x, xl, s);
            const bool closure = std::find(closures.begin(), closures.end(), b) != closures.end();
            Ligand l{el, 2 + static_cast<int64_t>(i), xl};
            if (hydrogen) l.sub = 1;
            else if (xl > el && !closure) l = Ligand{xl, 0, xl};  // a branch or the next atom
            else if (xl < el && !closure) l.sub = 0;              // the atom the end was reached from
            lig.push_back(l);
            found++;
        }
        if (found == 1) lig.push_back(Ligand{el, 1, INT_MAX});  // a lone pair
        else if (found != 2) return 0;
    }
    if (lig.size() != 4) return 0;
    std::stable_sort(lig.begin(), lig.end(), [](const Ligand &x, const Ligand &y) {
        return x.pos != y.pos ? x.pos < y.pos : x.sub < y.sub;
    });
    int labels[4];
    for (int i = 0; i < 4; i++) labels[i] = lig[static_cast<size_t>(i)].label;
    return mark * ZBparitySort(labels, 4);
}

// The end of a chain of cumulated double bonds reached from atom a away
// from its partner, and the chain atom before it (a and the partner when a
// is no cumulated atom).  A cumulated atom has exactly two normal bonds, both
// double: the N of a pentavalent nitrone O=N(C)=C is none.
struct Chain {
    zkit_atom *end, *before;
};
Chain cumulene_end(zkit_atom *a, zkit_atom *partner, const Slots &s) {
    Chain c{a, partner};
    for (int steps = 0; steps < 100000; steps++) {
        zkit_atom *next = nullptr;
        int doubles = 0, normals = 0;
        for (uint32_t i = 0; i < c.end->nabonds; i++) {
            const zkit_bond *b = c.end->bonds[i];
            if (!normal_bond(b, s)) continue;
            normals++;
            if (bond_order(b, s) != 2) continue;
            doubles++;
            zkit_atom *o = other_atom(b, c.end);
            if (o != c.before) next = o;
        }
        if (doubles != 2 || normals != 2 || !next || next == partner) break;
        c.before = c.end;
        c.end = next;
    }
    return c;
}

// One side of a double bond A=B: the direction mark d of the first marked
// single bond and its ligand's label s, the other ligand's label o.
struct Side {
    int d = 0;
    int s = INT_MAX;
    int o = INT_MAX;
    std::vector<zkit_atom *> hydrogens;
};

// The hydrogen atoms (normal, element 1) bonded to atom a.
void hydrogens_at(const zkit_atom *a, const Slots &s, std::vector<zkit_atom *> &out) {
    for (uint32_t i = 0; a && i < a->nabonds; i++) {
        const zkit_bond *b = a->bonds[i];
        if (!normal_bond(b, s)) continue;
        zkit_atom *o = other_atom(b, a);
        if (o && cell(obj(o), s.a_element) == 1 && cell(obj(o), s.a_type) == 1) out.push_back(o);
    }
}

Side bond_side(const zkit_atom *a, const zkit_atom *partner, const Slots &s) {
    Side side;
    const int alabel = cell(reinterpret_cast<const zkit_chemobj *>(a), s.a_label);
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *b = a->bonds[i];
        if (!normal_bond(b, s)) continue;
        zkit_atom *o = other_atom(b, a);
        if (!o || o == partner) continue;
        const int olabel = cell(obj(o), s.a_label);
        if (bond_order(b, s) >= 2) {
            // A ligand over a multiple bond (the oxide O of a pentavalent
            // nitrone N) carries no mark but is the other ligand all the same:
            // the configuration is read against the lowest-labelled ligands.
            side.o = olabel;
            continue;
        }
        const int dir = static_cast<int>(reinterpret_cast<const zkit_chemobj *>(b)->scratch.ll);
        if (!side.d && (dir == 100 || dir == -100)) {
            side.d = dir > 0 ? 1 : -1;
            side.s = olabel;
            // A mark written before A ("F/C=") reads from the ligand's side.
            if (alabel > olabel) side.d = -side.d;
        } else {
            side.o = olabel;
        }
        if (cell(obj(o), s.a_element) == 1 && cell(obj(o), s.a_type) == 1 &&
            globcontrol.keepstereohydrogens)
            side.hydrogens.push_back(o);
    }
    return side;
}

}  // namespace

namespace {

// The working arrays of the Kekule step.  A thread keeps them from one
// decode to the next (a decode inside another, as a property computation
// could start, makes its own).
struct KekuleArrays {
    // An atom of the search whose walk over its bonds waits for a
    // neighbour's: its record, the bond it was reached by, its next bond
    // and its low link.
    struct Frame {
        size_t v;
        const zkit_bond *via;
        uint32_t next;
        int low;
    };
    std::vector<int> disc;
    std::vector<Frame> st;
    std::vector<zkit_bond *> rings, ring;
    std::vector<char> onring;
    // The search over the marked atoms: per ring bond found, the records of
    // its two atoms (two per bond, in the order of rings); per marked
    // record its place among them, and their atoms in order; per record whether it has a bond to a terminal oxygen or
    // sulphur (see plain_given).
    std::vector<int> ends, place;
    std::vector<char> exo;
    std::vector<zkit_atom *> inorder;
    std::vector<char> marks;  // per record: its aromatic mark as the preparation steps leave it
    // The keto step on the records (see keto_in_records): per record its
    // count of ring bonds and the first of its ring neighbours in nbr, a
    // walk's atoms, the records that lose their marks and the marks as
    // they were.
    std::vector<int> cdeg, off, nbr, walk, unmark;
    std::vector<char> saved;
    // Blocks taken apart into their faces (see fused_faces): per record its
    // face where it is in one, -2 where it is in more, -1 elsewhere; the
    // faces' atoms, where each face begins in them; the ring bonds left to
    // a record as its block is taken apart, the nodes still to look at; the
    // searches' distances, ways and atoms before, the atoms they reach; the
    // faces closed by a way as long as their ear, and those ways' atoms.
    std::vector<int> faceof, faceatoms, faceoff, live, work, dist, before, reached, ties, tied;
    std::vector<char> ways;
    // (per record in more than one face: whether one of them has six atoms)
    std::vector<char> insix;
};

// What the search over the marked atoms tells of them when it does not
// fail: how many there are, whether one lies on no ring bond (an atom of no
// bond to another marked atom: every bond between them lies on a cycle),
// whether each has single bonds alone in the records' order sums, whether
// one is of group 1, 2 or 13, and whether one is bracketed without
// hydrogens (the only kind that can lend an electron to its ring: see
// lend_ring_electrons).  Each marked record is counted once, where the
// search first meets it (as a root or reached).
struct MarkedTally {
    size_t nmarked = 0;
    bool chain = false, singles = true, lowgroup = false, lender = false;
    [[gnu::always_inline]] void count(const AtomRec &r) {
        nmarked++;
        if (r.orders != 0) singles = false;
        lender = lender || (r.bracket && r.hcount == 0);
        if (!lowgroup) {
            constexpr uint32_t kLowGroups = 1u << 1 | 1u << 2 | 1u << 13;
            const int z = r.element;
            const auto grp = static_cast<unsigned>((z > 0 && z <= ZB_MAXELEMENT) ? eldata[z].group : 0);
            lowgroup = grp < 32 && ((kLowGroups >> grp) & 1u);
        }
    }
};

// Ring bonds, into rings: the normal bonds among the decoded atoms that are
// no bridge (an iterative low-link search), each once; onring marks the
// records on one.  The atom being walked is held apart from the stack of
// those that wait for it, and the arrays' places and the type slot apart
// from the stores into the arrays.  An atom of one bond (a hydrogen or
// another terminal atom) lies on no ring: the search leaves it out, which
// leaves the order in which it finds the ring bonds as it was.
//
// With kMarked the search runs over the aromatic-marked atoms and the bonds
// between them alone, and fails (false) at the first of these bonds that is
// a bridge among them.  Where it does not fail, every bond between marked
// atoms lies on a cycle of marked atoms, which is a cycle of the whole
// structure: the bonds found are then the ring bonds of the whole search
// between marked atoms, each once, in another order, and onring marks the
// marked atoms on one of them; tally then holds what it counted of them.
template <bool kMarked = false>
bool ring_bonds(const Slots &s, std::vector<AtomRec> &atoms, size_t nmade, KekuleArrays &k,
                MarkedTally *tally = nullptr, size_t nbonds = 0) {
    // (the arrays only grow: the first nmade places are the records', cleared
    // in place)
    if (k.disc.size() < nmade) {
        k.disc.resize(nmade);
        k.onring.resize(nmade);
    }
    int *const disc = k.disc.data();
    std::fill_n(disc, nmade, -1);
    char *const onring = k.onring.data();
    std::fill_n(onring, nmade, char{0});
    // (the search over the marked atoms: the bonds' ends, two per bond
    // found, written in place, and under model 1, which reads them, the
    // marks of terminal oxygens and sulphurs; a bond is found once, and
    // there are no more of them than bonds)
    const bool exos = kMarked && globcontrol.aromaticitymodel == 1;
    if (kMarked) {
        if (exos) {
            if (k.exo.size() < nmade) k.exo.resize(nmade);
            std::fill_n(k.exo.data(), nmade, char{0});
        }
        if (k.ends.size() < 2 * nbonds) k.ends.resize(2 * nbonds);
        if (k.place.size() < nmade) {
            k.place.resize(nmade);
            k.inorder.resize(nmade);
        }
    }
    char *const exo = k.exo.data();
    int *const ends = k.ends.data();
    int *const place = k.place.data();
    zkit_atom **const inorder = k.inorder.data();
    size_t nplaced = 0;
    const int elcell = s.a_element;
    const AtomRec *const recs = atoms.data();
    const int btype = s.b_type;
    // (every bond between records a normal one, as the grammar's plain bond
    // step made it: no step changes a type)
    const bool normal = !s.oddbonds && !s.orders_off;
    std::vector<zkit_bond *> &ring = k.rings;
    ring.clear();
    int timer = 0;
    using Frame = KekuleArrays::Frame;
    // (the stack, grown only: a frame waits for each atom reached but the
    // last, so that it holds fewer than nmade)
    if (k.st.size() < nmade) k.st.resize(nmade);
    Frame *const st = k.st.data();
    size_t depth = 0;
    for (size_t root = 0; root < nmade; root++) {
        if (kMarked) {
            // (the marked records in order, placed as the roots pass them)
            if (!recs[root].arom) continue;
            place[root] = static_cast<int>(nplaced);
            inorder[nplaced++] = recs[root].atom;
        }
        if (disc[root] >= 0) continue;
        if (kMarked) tally->count(recs[root]);
        if (recs[root].hydrogen || recs[root].atom->nabonds < 2) {
            // (a marked atom the search leaves out lies on no ring bond)
            if (kMarked) tally->chain = true;
            continue;
        }
        const int rootdisc = timer;
        Frame f{root, nullptr, 0, timer};
        disc[root] = timer++;
        const zkit_atom *a = recs[root].atom;
        for (;;) {
            if (f.next < a->nabonds) {
                zkit_bond *b = a->bonds[f.next++];
                // (every place of a bond array filled with a two-atom bond
                // where the grammar's plain bond step made them all: the
                // hydrogens' bonds too are such ones, appended)
                if (b == f.via || (!normal && (!b || b->nbatoms != 2))) continue;
                // (the atom first: most bonds left out go to added hydrogens)
                const zkit_atom *y = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
                if (y->nabonds < 2) {
                    if (exos && y->nabonds == 1) {
                        // (oxygen and sulphur)
                        const int ey = cell(reinterpret_cast<const zkit_chemobj *>(y), elcell);
                        if (ey == 8 || ey == 16) exo[f.v] = 1;
                    }
                    continue;
                }
                const int wi = rec_of(y);
                // (a normal bond: b is a two-atom one)
                if (wi < 0 || static_cast<size_t>(wi) >= nmade || (kMarked && !recs[wi].arom) ||
                    (!normal && !(cell(obj(b), btype) & 2)))
                    continue;
                const auto w = static_cast<size_t>(wi);
                const int dw = disc[w];
                if (dw < 0) {
                    st[depth++] = f;
                    f = Frame{w, b, 0, timer};
                    disc[w] = timer++;
                    if (kMarked) tally->count(recs[w]);
                    a = recs[w].atom;
                } else if (dw < disc[f.v]) {
                    f.low = std::min(f.low, dw);
                    if (kMarked) {
                        if (ring.size() >= nbonds) return false;
                        ends[2 * ring.size()] = static_cast<int>(f.v);
                        ends[2 * ring.size() + 1] = wi;
                    }
                    ring.push_back(b);  // back edge
                    onring[f.v] = onring[w] = 1;
                }
            } else {
                if (depth == 0) break;
                const Frame done = f;
                f = st[--depth];
                f.low = std::min(f.low, done.low);
                if (done.low <= disc[f.v]) {
                    if (kMarked) {
                        if (ring.size() >= nbonds) return false;
                        ends[2 * ring.size()] = static_cast<int>(f.v);
                        ends[2 * ring.size() + 1] = static_cast<int>(done.v);
                    }
                    ring.push_back(const_cast<zkit_bond *>(done.via));
                    onring[f.v] = onring[done.v] = 1;
                } else if (kMarked) {
                    return false;
                }
                a = recs[f.v].atom;
            }
        }
        // (a root that reached no other marked atom has no bond to one)
        if (kMarked && timer == rootdisc + 1) tally->chain = true;
    }
    return true;
}

// Whether each descriptor of a list that counts (counts(d), true only of one
// that holds a definition) is one of slots or holds a definition named in
// names.  (Descriptors from the list's mark of used slots up have held no
// definition: the walk stops there.)
template <class Counts>
__attribute__((always_inline)) inline bool only_slots(const zkit_control &l, Counts counts,
                                                      std::initializer_list<int> slots,
                                                      std::initializer_list<const char *> names = {}) {
    const unsigned used = static_cast<unsigned>(zb10::used_slots(&l));
    for (unsigned i = 0; i < used; i++) {
        const zkit_propdesc &d = l.propdesc[i];
        if (!counts(d) || std::find(slots.begin(), slots.end(), static_cast<int>(i)) != slots.end()) continue;
        const char *name = d.ps->author.itemname;
        bool named = false;
        for (const char *n : names) named = named || (name && std::strcmp(name, n) == 0);
        if (!named) return false;
    }
    return true;
}

// The descriptor of a label slot whose extremes the grammar noted, while the
// list has the same members; null otherwise.
zkit_propdesc *noted_label_desc(zkit_control &list, int slot, const Slots::Labels &noted) {
    if (!noted.valid || slot < 0 || !list.propdesc || static_cast<unsigned>(slot) >= list.status.pvslot_alloc ||
        list.n != noted.members)
        return nullptr;
    return &list.propdesc[slot];
}

// The extremes of a label descriptor written as the grammar noted them.
void put_back_extremes(zkit_propdesc &d, const Slots::Labels &noted) {
    d.maxv = pv_null;
    d.maxv.l = noted.max;
    d.status.maxvalid = 1;
    d.minv = pv_null;
    d.minv.l = noted.min;
    d.status.minvalid = 1;
}

// Makes the extremes of a label slot known again as noted when the grammar
// was done, when they were lost since and the list has the same members.
void restore_label_extremes(zkit_control &list, int slot, const Slots::Labels &noted) {
    zkit_propdesc *const d = noted_label_desc(list, slot, noted);
    if (!d || d->status.maxvalid || d->status.minvalid) return;
    put_back_extremes(*d, noted);
}

// The extremes of a label slot that restore_label_extremes would give back
// marked unknown, without being released: the status set of the ensemble
// then leaves them in place (an integer slot owns no value), and
// put_back_extremes writes them as the restore would after a release.
// The descriptor held, or null when restore_label_extremes would do nothing
// after the status set (or the slot's values are not integers).
zkit_propdesc *hold_label_extremes(zkit_control &list, int slot, const Slots::Labels &noted) {
    zkit_propdesc *const d = noted_label_desc(list, slot, noted);
    if (!d || !d->ps || d->ps->pvtype != P_INT) return nullptr;
    d->status.maxvalid = 0;
    d->status.minvalid = 0;
    return d;
}

// Whether the atoms and bonds of the decode's own ensemble hold nothing but
// the values the grammar wrote, its inputs of the counts (element, type,
// charge, bond type and order) valid: then no count, query or radical value
// can be there, and the validity of each need not be asked for.
bool own_inputs_only(const zkit_ens *ens, const Slots &s) {
    auto settled = [](const zkit_propdesc &d) { return d.ps && d.status.valid && !d.status.underway; };
    auto input = [](const zkit_control &l, int slot, const zkit_propdesc *&d) {
        if (slot < 0 || !l.propdesc || static_cast<unsigned>(slot) >= l.status.pvslot_alloc) return false;
        d = &l.propdesc[slot];
        return true;
    };
    const zkit_propdesc *d = nullptr;
    for (int slot : {s.a_type, s.a_element, s.a_charge})
        if (!input(ens->a, slot, d) || !settled(*d)) return false;
    for (int slot : {s.b_type, s.b_order})
        if (!input(ens->b, slot, d) || !settled(*d)) return false;
    auto defined = [](const zkit_propdesc &x) { return x.ps != nullptr; };
    return only_slots(ens->a, defined, {s.a_type, s.a_label, s.a_element, s.a_charge, s.a_isotope, s.a_mapping}) &&
           only_slots(ens->b, defined, {s.b_type, s.b_order, s.b_label});
}

// Whether the valences and hydrogens needed of a new structure can be
// counted directly: every bond a plain two-atom link or normal bond, the
// inputs of the counts (element, type, charge) valid, and no value
// of the counts, of queries or of radicals there to take into account.
bool plain_structure(zkit_ens *ens, const Slots &s, bool owninputs, ErrorFuncP ef) {
    if (s.a_type < 0 || s.a_element < 0 || s.a_charge < 0 || s.b_type < 0 || s.b_order < 0) return false;
    if (!owninputs) {
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        for (int code : {kA_VALENCE, kA_HYDROGENS_NEEDED, kA_QUERY, kB_QUERY, kA_RADICAL})
            if (ZBneedValid(ZBPROP(code), major, ef, nullptr)) return false;
        for (int code : {kA_TYPE, kA_ELEMENT, kA_FORMAL_CHARGE, kB_TYPE, kB_ORDER})
            if (!ZBneedValid(ZBPROP(code), major, ef, nullptr)) return false;
    }
    // (the bonds of the decode's own ensemble holding only the grammar's
    // values are as the grammar made them)
    if (owninputs && s.own && !s.oddbonds) return true;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        const auto *b = reinterpret_cast<const zkit_bond *>(o);
        const int32_t t = cell(o, s.b_type);
        if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1] || (t != kBondLink && t != kBondNormal))
            return false;
    }
    return true;
}

// Attaches a count the direct path fills, with its scope bits made.
// bywalk (when given): the scope is every atom and the caller's walk over
// every atom makes the bits (see in_walked_scope), the scope walk is left
// out; false when the bits are made here.
// nulls (when given): whether every atom's cell holds null after the attach
// (see zkobj::LeftFill).
bool attach_count(zkit_ens *ens, const Slots &s, int code, ErrorFuncP ef, PropAccess *pac,
                  bool *bywalk = nullptr, bool *nulls = nullptr) {
    if (bywalk) *bywalk = false;
    zkobj::LeftFill fill;
    fill.keep = true;
    if (nulls) *nulls = false;
    if (!attach_new(ens, code, ATTACH_SETDEFAULT, s.own, ef, pac, false, nulls ? &fill : nullptr) ||
        pac->slot < 0 || !pac->ctl ||
        !pac->ctl->propdesc)
        return false;
    bool bits = false;  // (scope bits stored in the atoms)
    if (!pac->ctl->propdesc[pac->slot].status.scopevalid) {
        if (bywalk && zb10::scope_by_walk(pac)) *bywalk = true;
        else {
            ZBpacGetScopeBits(pac);
            bits = true;
        }
    }
    if (nulls) *nulls = fill.nulls && !bits;
    return true;
}

bool in_scope(const zkit_chemobj *o, int slot) {
    return o->ok && slot >= 0 && slot < o->pvslot_alloc && (o->ok[slot] & 1);
}

// in_scope for a walk over every atom; bywalk: the walk makes the scope
// bits (the scope is every atom that has the cell).
inline bool in_walked_scope(zkit_chemobj *o, int slot, bool bywalk) {
    if (!bywalk) return in_scope(o, slot);
    if (slot < 0 || slot >= o->pvslot_alloc || !o->pval || !o->ok) return false;
    o->ok[slot] = FILTERSTAT_DEFINED;
    return true;
}

// A_VALENCE by its rule: the orders of the normal bonds added to the value
// of every atom in scope.
// (the walk, over an attached count with its scope bits made by it or
// before: bywalk)
void count_valences(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms, PropAccess *val,
                    bool bywalk) {
    const int slot = val->slot;
    unsigned long walked = 0;
    auto add_orders = [&](zkit_chemobj *o) {
        walked++;
        if (!in_walked_scope(o, slot, bywalk)) return;
        const auto *a = reinterpret_cast<const zkit_atom *>(o);
        int32_t n = o->pval[slot].l;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            const zkit_bond *b = a->bonds[i];
            if (b && cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_type) == kBondNormal)
                n += cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_order);
        }
        o->pval[slot].l = n;
    };
    if (records_cover(ens, atoms)) {
        for (size_t i = 0; i < atoms.size(); i++) {
            ask_ahead(atoms, i, true);
            add_orders(obj(atoms[i].atom));
        }
    } else {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) add_orders(o);
    }
    if (bywalk) zb10::scope_made_by_walk(val, walked);
    ZBpacSetPropStatus(val, 1, PROPORIGIN_CALC, 0);
}

bool direct_valence(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms, ErrorFuncP ef,
                    PropAccess *val) {
    bool bywalk = false;
    if (!attach_count(ens, s, kA_VALENCE, ef, val, &bywalk)) return false;
    count_valences(ens, s, atoms, val, bywalk);
    return true;
}

// A_IUPAC_GROUP from the element table for every atom in scope, as its
// table computation fills it; through the property computation when it is
// valid already or its definition asks for more than the values (a backup,
// timing, properties to compute first).  *hatoms is set false when the
// walk saw every atom and none of A_TYPE 1 and element 1 among them.
// Whether A_IUPAC_GROUP is filled here from the element table: not valid
// yet, and its definition asks for nothing but the values.  absent: the
// atom list is known to hold no descriptor of it (own_inputs_only), so it
// cannot be valid.
bool groups_by_table(zkit_ens *ens, ErrorFuncP ef, bool absent = false) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(kA_IUPAC_GROUP), 2);
    return ps && !(ps->pflags & (AUTOBACKUP | TIMING)) && !(ps->pprecompute && *ps->pprecompute) &&
           (absent || !ZBneedValid(ZBPROP(kA_IUPAC_GROUP), reinterpret_cast<zkit_majorobj *>(ens), ef, nullptr));
}

bool element_groups(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms, ErrorFuncP ef,
                    PropAccess *gr, bool *hatoms) {
    if (!groups_by_table(ens, ef))
        return ZBneed(ZBPROP(kA_IUPAC_GROUP), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, gr) && gr->slot >= 0;
    bool bywalk = false;
    if (!attach_count(ens, s, kA_IUPAC_GROUP, ef, gr, &bywalk)) return false;
    unsigned long walked = 0;
    bool h = false;
    auto group = [&](zkit_chemobj *o) {
        walked++;
        const int z = cell(o, s.a_element);
        h = h || (z == 1 && cell(o, s.a_type) == 1);
        if (!in_walked_scope(o, gr->slot, bywalk)) return;
        o->pval[gr->slot].l = z >= 1 && z <= ZB_MAXELEMENT ? eldata[z].group : 0;
    };
    if (records_cover(ens, atoms)) {
        for (size_t i = 0; i < atoms.size(); i++) {
            ask_ahead(atoms, i, false);
            group(obj(atoms[i].atom));
        }
        *hatoms = h;
    } else {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) group(o);
    }
    if (bywalk) zb10::scope_made_by_walk(gr, walked);
    ZBpacSetPropStatus(gr, 1, PROPORIGIN_CALC, 0);
    return true;
}

// The atoms of a new structure that take hydrogens and how many each; a
// thread keeps the arrays from one decode to the next.
struct HydrogenCounts {
    std::vector<zkit_atom *> parents;
    std::vector<int32_t> counts;
    std::vector<uint32_t> records;  // the decoder's record of each parent
};

// The count the adder is given for decoder atom r (NULL: an atom the grammar
// did not make) from its A_HYDROGENS_NEEDED cell o: none for bracketed atoms,
// hydrogens and others, one less for an aromatic-marked atom, whose pi
// bond takes one.  The cell is set to it; atoms of A_TYPE 1 that take
// hydrogens are noted in hc.
// (recs: the first record, and atype: the A_TYPE slot, for a walk that
// holds them apart from the stores into the cells)
[[gnu::always_inline]] inline int32_t adder_count(zkit_chemobj *o, const AtomRec *r, int32_t n, int atype, int hnslot,
                           const AtomRec *recs, HydrogenCounts *hc) {
    if (!r || r->bracket || r->element <= 1) n = 0;
    else if (r->arom && n > 0) n--;
    set_cell(o, hnslot, n);
    if (hc && n > 0 && cell(o, atype) == 1) {
        hc->parents.push_back(reinterpret_cast<zkit_atom *>(o));
        hc->counts.push_back(n);
        hc->records.push_back(static_cast<uint32_t>(r - recs));
    }
    return n;
}

[[gnu::always_inline]] inline int32_t adder_count(zkit_chemobj *o, const AtomRec *r, int32_t n, const Slots &s, int hnslot,
                           const std::vector<AtomRec> &atoms, HydrogenCounts *hc) {
    return adder_count(o, r, n, s.a_type, hnslot, atoms.data(), hc);
}

// A_HYDROGENS_NEEDED by its rule for the unbracketed heavy atoms decoded
// (the only ones whose count the adder is given; the others' counts are
// set to 0 by the caller).  feslot: the free electrons just attached
// valid, or -1 to look them up.  With hc (the records every atom of the
// ensemble) the adder's counts are made in the same walk (adder_count) and
// *any tells whether one is above 0; *made is false when the counts went
// through the property computation instead (the caller makes the adder's
// counts then).
bool direct_hydrogens_needed(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms,
                             size_t nmade, const PropAccess &val, int feslot, ErrorFuncP ef, PropAccess *hn,
                             HydrogenCounts *hc, bool *any, bool *made) {
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess fe, gr;
    ZBinitPac(&fe, ef);
    ZBinitPac(&gr, ef);
    *made = hc != nullptr;
    if (feslot >= 0) fe.slot = feslot;
    else if (!ZBneedValid(ZBPROP(kA_FREE_ELECTRONS), major, ef, &fe) || fe.slot < 0) {
        *made = false;
        return ZBneed(ZBPROP(kA_HYDROGENS_NEEDED), major, 0, ef, hn) != 0;
    }
    // The group is computed after the count is attached, as the count's
    // own computation has it (it stays with the structure).
    // (in a structure without hydrogen atoms the bonds are only counted)
    bool hatoms = true;
    // (with the records every atom, the walks below make the count's scope
    // bits)
    bool bywalk = false;
    if (!attach_count(ens, s, kA_HYDROGENS_NEEDED, ef, hn, records_cover(ens, atoms) ? &bywalk : nullptr) ||
        !element_groups(ens, s, atoms, ef, &gr, &hatoms))
        return false;
    int maxs = -1;  // read when the first sulphur needs it
    for (size_t i = 0; i < nmade; i++) {
        ask_ahead(atoms, i, true);
        const AtomRec &r = atoms[i];
        zkit_chemobj *o = obj(r.atom);
        const bool inscope = in_walked_scope(o, hn->slot, bywalk);
        if (r.bracket || r.element <= 1 || !inscope) {
            if (hc && adder_count(o, &r, cell(o, hn->slot), s, hn->slot, atoms, hc) > 0) *any = true;
            continue;
        }
        int n = 0, nH = 0;
        for (uint32_t k = 0; k < r.atom->nabonds; k++) {
            const zkit_bond *b = r.atom->bonds[k];
            if (!b) continue;
            n++;
            const zkit_atom *x = hatoms ? other_atom(b, r.atom) : nullptr;
            if (x && cell(obj(const_cast<zkit_atom *>(x)), s.a_type) == 1 &&
                cell(obj(const_cast<zkit_atom *>(x)), s.a_element) == 1)
                nH++;
        }
        const int Z = cell(o, s.a_element), V = cell(o, val.slot);
        if (Z == 16 && maxs < 0) {
            char **pp = ZBgetPropParameterFieldPtr(ZBPROP(kA_HYDROGENS_NEEDED));
            maxs = zkprop::max_sulphur_valence(pp ? *pp : nullptr);
        }
        int H = 0;
        if (zkprop::hneed_group_rule(cell(o, gr.slot), Z, cell(o, s.a_charge), cell(o, fe.slot), V, n, nH,
                                     Z == 16 ? maxs : 0, H) &&
            V + H > 12)
            H = 12 - V;
        if (H < 0) H = 0;
        if (!hc)
            o->pval[hn->slot].l = H;
        else if (adder_count(o, &r, H, s, hn->slot, atoms, hc) > 0)
            *any = true;
    }
    for (size_t i = nmade; i < atoms.size() && (hc || bywalk); i++) {
        zkit_chemobj *o = obj(atoms[i].atom);
        if (bywalk) in_walked_scope(o, hn->slot, true);
        if (hc) adder_count(o, nullptr, 0, s, hn->slot, atoms, hc);
    }
    if (bywalk) zb10::scope_made_by_walk(hn, atoms.size());
    ZBpacSetPropStatus(hn, 1, PROPORIGIN_CALC, 0);
    return true;
}

// Whether a count attached to the decode's own atom list would have every
// atom in its scope by the walk and leave every cell null, as
// attach_count finds it on a descriptor that never held a definition: a
// definition of one slot without filters that keep the walk from telling
// the scope, its default decoded and the null value, of a type whose
// values share nothing.  scope: the answer of the scope test for the last
// first filter asked about, kept over the calls on one list whose members
// do not change meanwhile (the counts' definitions usually share one).
struct ScopeMemo {
    const PropFilter *first = nullptr;
    bool known = false, every = false;
};

bool count_left_null(zkit_ens *ens, int code, PropDefinitionP *def, ScopeMemo &scope) {
    PropDefinitionP ps = *def = ZBgetPropDefinitionFromID(static_cast<PropCode>(code), 0);
    if (!ps || zb10::width(ps) != 1) return false;
    if (zb10::later_filter_entries(ps) != 0) {
        if (!zb10::scope_is_every_member(ps, &ens->a)) return false;
    } else if (!scope.known || scope.first != ps->pfilter[0]) {
        scope.first = ps->pfilter[0];
        scope.every = zb10::scope_is_every_member(ps, &ens->a);
        scope.known = true;
        if (!scope.every) return false;
    } else if (!scope.every) {
        return false;
    }
    const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
    if (!r || (r->flags & PVT_SHARED) || r->duplication || ps->pvtype == P_COMPOUND ||
        !(__atomic_load_n(&ps->pstatus, __ATOMIC_ACQUIRE) & PS_DEFAULTDECODED))
        return false;
    static const PropValue null_value = {};
    return std::memcmp(&ps->default_pval, &null_value, sizeof null_value) == 0;
}

// Empties the descriptors counts_in_one_walk held for the counts it left
// unattached (held: their slots, -1 for none; the valences, the hydrogens
// needed, the element groups), as they were.
void release_held_counts(zkit_ens *ens, const int *held) {
    for (int k = 0; k < 3; k++) {
        if (held[k] < 0) continue;
        zkit_propdesc &d = ens->a.propdesc[held[k]];
        d.ps = nullptr;
        d.status.locked = 0;
    }
}

// The first of the four descriptors of the decode's own atom list that
// counts_in_one_walk's attaches (valences, free electrons, hydrogens
// needed, groups) take in turn, when they can leave A_VALENCE and
// A_HYDROGENS_NEEDED unattached; else -1.  So they can when the four are
// the list's first that never held a definition (every one below them
// holds one, and the list has them), every atom has cells for them, and
// both counts would be left null and walked (count_left_null; the groups'
// attach, which is made, tells it for them): the walk then keeps the counts
// out of the cells, and nothing reads them.  defs: the definitions of
// A_VALENCE and A_HYDROGENS_NEEDED looked at.
int counts_kept_out(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms, PropDefinitionP *defs,
                    ScopeMemo &scope) {
    const zkit_control *l = &ens->a;
    if (!l->propdesc) return -1;
    const int used = zb10::used_slots(l);
    for (int i = 0; i < used; i++)
        if (!l->propdesc[i].ps) return -1;
    const int top = used + 3;
    if (top >= zb10::nslots(l)) return -1;
    // (top is above 0: an atom with more cells than top has both arrays,
    // which every maker of cells sets with their count)
    // The records being the grammar's, none of which was made with top
    // cells or fewer, need no look: their cells have only grown since.
    if (!(atoms.size() == s.grammar_records && s.grammar_cells > top))
        for (const AtomRec &r : atoms)
            if (top >= obj(r.atom)->pvslot_alloc) return -1;
    return count_left_null(ens, kA_VALENCE, &defs[0], scope) &&
                   count_left_null(ens, kA_HYDROGENS_NEEDED, &defs[1], scope)
               ? used
               : -1;
}

// The counts of a new structure of the decode's own, its records every atom
// and only the grammar's values there, with A_IUPAC_GROUP filled from the
// table (groups_by_table): A_VALENCE, A_FREE_ELECTRONS, A_HYDROGENS_NEEDED
// and A_IUPAC_GROUP attached in the order of the steps above, then counted
// by the same rules (direct_valence, the free electrons' rule,
// element_groups, direct_hydrogens_needed) in one walk over the records,
// the adder's counts made on the way.  Neighbours are looked at for
// hydrogens only for the atoms whose rule reads them (tin and lead), when the
// records hold an atom of element 1.  *feslot: the
// free-electron slot; *any: whether an adder's count is above 0; *blank: the
// group slot when no atom holds a value of the three counts (their cells
// left null), else -1.  1 when
// done, -1 on failure, 0 when the free electrons were attached without a
// slot: then only the valences are counted, and the caller goes on from
// there as for any other structure.
int counts_in_one_walk(zkit_ens *ens, const Slots &s, const std::vector<AtomRec> &atoms, size_t nmade,
                        ErrorFuncP ef, PropAccess *val, PropAccess *hn, int *feslot, HydrogenCounts *hc,
                        bool *any, int *blank, PropDefinitionP *groupps, int *held) {
    *blank = -1;
    held[0] = held[1] = held[2] = -1;
    bool vwalk = false, hwalk = false, gwalk = false, vnull = false, hnull = false, gnull = false;
    PropAccess fe, gr;
    ZBinitPac(&fe, ef);
    ZBinitPac(&gr, ef);
    // When all three counts would be left null and in every atom's scope,
    // and every atom has cells for the four slots the attaches would take,
    // the valences and hydrogens needed are not attached at all (they would
    // only be given back after the hydrogens): the walk keeps them out of
    // the cells in any case.  Their descriptors are held by their
    // definitions, locked and not valid, from here to where the counts would
    // be given back (release_held_counts), so that the attaches meanwhile
    // (free electrons, groups, the batch's) take the slots they take after
    // the counts.
    PropDefinitionP defs[3] = {nullptr, nullptr, nullptr};
    // (the atom list's members stay as they are over the three scope tests)
    ScopeMemo scope;
    const int first = counts_kept_out(ens, s, atoms, defs, scope);
    const bool unattached = first >= 0;
    // (the valences at first, the hydrogens needed at first + 2, the groups
    // at first + 3)
    auto hold = [&](int k) {
        held[k] = first + (k == 0 ? 0 : k + 1);
        zkit_propdesc &d = ens->a.propdesc[held[k]];
        d.ps = defs[k];
        d.status.locked = 1;
    };
    auto release = [&]() { release_held_counts(ens, held); };
    if (unattached) hold(0);
    if ((!unattached && !attach_count(ens, s, kA_VALENCE, ef, val, &vwalk, &vnull)) ||
        !attach_new(ens, kA_FREE_ELECTRONS, ATTACH_SETDEFAULT | ATTACH_MARKVALID, s.own, ef, &fe)) {
        release();
        held[0] = -1;
        return -1;
    }
    *feslot = fe.slot;
    if (fe.slot < 0 || (unattached && fe.slot != first + 1)) {
        // (the counts attached after all, in the descriptors held for them)
        release();
        held[0] = -1;
        if (unattached && !attach_count(ens, s, kA_VALENCE, ef, val, &vwalk, &vnull)) return -1;
        if (fe.slot < 0) {
            count_valences(ens, s, atoms, val, vwalk);
            return 0;
        }
    }
    const bool kept = held[0] >= 0;
    if (kept) hold(1);
    // The element groups too are held instead of attached when their attach
    // would leave every cell null and walked in the slot after the counts'
    // (count_left_null): they are attached after the walk when no hydrogen
    // is to be added, else the hydrogens would purge them at once and they
    // are given back with the counts.
    const bool groupheld = kept && count_left_null(ens, kA_IUPAC_GROUP, &defs[2], scope);
    if (groupheld) {
        hold(2);
        gwalk = gnull = true;
    }
    if ((!kept && !attach_count(ens, s, kA_HYDROGENS_NEEDED, ef, hn, &hwalk, &hnull)) ||
        (!groupheld && !attach_count(ens, s, kA_IUPAC_GROUP, ef, &gr, &gwalk, &gnull))) {
        release();
        held[0] = held[1] = held[2] = -1;
        return -1;
    }
    if (kept) {
        vwalk = hwalk = vnull = hnull = true;
        // (the group's attach, the one made, not as foreseen: the counts
        // are attached after all, in the descriptors held for them, and
        // take the values in their cells)
        if (!groupheld && (!(gwalk && gnull) || gr.slot != first + 3)) {
            release();
            held[0] = held[1] = -1;
            if (!attach_count(ens, s, kA_VALENCE, ef, val, &vwalk, &vnull) ||
                !attach_count(ens, s, kA_HYDROGENS_NEEDED, ef, hn, &hwalk, &hnull))
                return -1;
        }
    }
    const int vslot = val->slot, hslot = hn->slot, gslot = groupheld ? held[2] : gr.slot, fslot = fe.slot;
    const bool allwalked = vwalk && hwalk && gwalk;
    // The three counts are the adder's inputs only, their slots given back
    // after it (A_IUPAC_GROUP as the hydrogens purge it): when their cells
    // hold null, the values are kept out of them and the cells stay null,
    // so that giving them back needs no walk.  An atom without every cell
    // takes the values in its cells as they are counted.
    const bool keepout = allwalked && vnull && hnull && gnull;
    bool wrote = false;
    const int top = std::max(std::max(vslot, hslot), std::max(gslot, fslot));
    // (the counts left unattached as foreseen: counts_kept_out found every
    // record's atom with cells up to the groups' slot, the highest)
    const bool celled = allwalked && held[1] >= 0 && top == first + 3;
    // (the records and their count held apart from the stores into the
    // cells)
    const AtomRec *const recs = atoms.data();
    const size_t nrecs = atoms.size();
    const int btype = s.b_type, border = s.b_order, aelement = s.a_element, acharge = s.a_charge, atype = s.a_type;
    // (whether a record is of element 1, looked for when the first atom
    // whose rule reads its hydrogen neighbours needs it: -1 not yet)
    int hatoms = -1;
    int maxs = -1;  // read when the first sulphur needs it
    // (a bond with cells up to the higher of its type and order slots, both
    // set, has its two cells read without their own bounds tests)
    const int btop = btype >= 0 && border >= 0 ? std::max(btype, border) : INT_MAX;
    // (every bond of the records' atoms made by the grammar's plain bond
    // step, each order unchanged since: the records hold the sums)
    const bool summed = !s.oddbonds && !s.orders_off && btype >= 0 && border >= 0;
    // (with every record's cells up to top, the element, charge and type
    // cells below it are read without their bounds tests)
    const bool inplace = celled && aelement >= 0 && acharge >= 0 && atype >= 0 &&
                         std::max(std::max(aelement, acharge), atype) <= top;
    auto atomcell = [inplace](const zkit_chemobj *o, int slot) { return inplace ? o->pval[slot].l : cell(o, slot); };
    // (a long walk asks for the records ahead, and for the cells the count
    // reads and writes of the one kRecordsAhead ahead as well, at the places
    // they have in the atom at hand: the decoder's atoms lay out alike; a
    // short one stays in the caches, where asking costs more than it gains)
    const bool far = nrecs >= kLongWalk && aelement >= 0 && std::min(vslot, fslot) >= 0;
    const uintptr_t low = far ? static_cast<uintptr_t>(std::min(vslot, fslot)) : 0;
    for (size_t i = 0; i < nrecs; i++) {
        const AtomRec &r = recs[i];
        zkit_chemobj *o = obj(r.atom);
        const zkit_atom *a = r.atom;
        if (far) {
            ask_ahead(recs, nrecs, i, !summed);
            if (i + kRecordsAhead < nrecs) {
                const uintptr_t at = reinterpret_cast<uintptr_t>(o);
                const uintptr_t next = reinterpret_cast<uintptr_t>(recs[i + kRecordsAhead].atom);
                const uintptr_t cells = next + (reinterpret_cast<uintptr_t>(o->pval) - at);
                auto ask = [](uintptr_t p) { __builtin_prefetch(reinterpret_cast<const void *>(p), 1); };
                ask(cells + static_cast<uintptr_t>(aelement) * sizeof(PropValue));
                ask(cells + low * sizeof(PropValue));
                ask(cells + static_cast<uintptr_t>(top) * sizeof(PropValue));
                ask(next + (reinterpret_cast<uintptr_t>(o->ok) - at) + low);
            }
        }
        // (the valence and the bonds the count reads)
        int32_t orders = 0;
        int n = 0, nH = 0;
        if (summed) {
            // (the orders as the grammar summed them: its bonds' cells hold
            // them, and nothing changed them since; every place its ring
            // openings held is filled, as the decode stops at an open ring)
            n = static_cast<int>(a->nabonds);
            orders = n + r.orders;
        } else for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!b) continue;
            n++;
            const zkit_chemobj *bo = reinterpret_cast<const zkit_chemobj *>(b);
            if (__builtin_expect(btop < bo->pvslot_alloc, 1)) {
                const PropValue *bv = bo->pval;
                const int32_t t = bv[btype].l, ord = bv[border].l;
                orders += t == kBondNormal ? ord : 0;
            } else if (cell(bo, btype) == kBondNormal) {
                orders += cell(bo, border);
            }
        }
        const int Z = atomcell(o, aelement);
        // The hydrogen neighbours, which the rule reads for tin and lead only
        // (counted when some record is of element 1).
        if (Z == 50 || Z == 82) {
            if (hatoms < 0) {
                hatoms = 0;
                for (size_t j = 0; j < nrecs && !hatoms; j++) hatoms = recs[j].element == 1;
            }
            for (uint32_t k = 0; hatoms && k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                const zkit_atom *x = b ? other_atom(b, a) : nullptr;
                if (x && cell(reinterpret_cast<const zkit_chemobj *>(x), s.a_type) == 1 &&
                    cell(reinterpret_cast<const zkit_chemobj *>(x), s.a_element) == 1)
                    nH++;
            }
        }
        const int32_t G = Z >= 1 && Z <= ZB_MAXELEMENT ? eldata[Z].group : 0;
        int V, F, hcell = hslot;
        int32_t HN;  // the count's value as it stands
        bool inscope;
        if (celled || (allwalked && top < o->pvslot_alloc && o->pval && o->ok)) {
            // (an atom with every cell, all the counts' scopes made here)
            PropValue *pv = o->pval;
            uint8_t *ok = o->ok;
            // (counts not attached hold null)
            V = (vslot >= 0 ? pv[vslot].l : 0) + orders;
            F = shell_electrons(r.element) - V - r.charge;
            pv[fslot].l = F;
            ok[fslot] = 1;
            HN = hslot >= 0 ? pv[hslot].l : 0;
            if (keepout) {
                hcell = -1;
            } else {
                ok[vslot] = ok[gslot] = ok[hslot] = FILTERSTAT_DEFINED;
                pv[vslot].l = V;
                pv[gslot].l = G;
            }
            inscope = true;
        } else {
            wrote = true;
            if (in_walked_scope(o, vslot, vwalk)) o->pval[vslot].l += orders;
            V = cell(o, vslot);
            set_cell(o, fslot, shell_electrons(r.element) - V - r.charge);
            F = cell(o, fslot);
            if (in_walked_scope(o, gslot, gwalk)) o->pval[gslot].l = G;
            inscope = in_walked_scope(o, hslot, hwalk);
            HN = cell(o, hslot);
        }
        if (i >= nmade) {
            adder_count(o, nullptr, 0, atype, hcell, recs, hc);
            continue;
        }
        if (r.bracket || r.element <= 1 || !inscope) {
            if (adder_count(o, &r, HN, atype, hcell, recs, hc) > 0) *any = true;
            continue;
        }
        if (Z == 16 && maxs < 0) {
            char **pp = ZBgetPropParameterFieldPtr(ZBPROP(kA_HYDROGENS_NEEDED));
            maxs = zkprop::max_sulphur_valence(pp ? *pp : nullptr);
        }
        int H = 0;
        if (zkprop::hneed_group_rule(hcell < 0 ? G : cell(o, gslot), Z, atomcell(o, acharge), F, V, n, nH,
                                     Z == 16 ? maxs : 0, H) &&
            V + H > 12)
            H = 12 - V;
        if (H < 0) H = 0;
        if (adder_count(o, &r, H, atype, hcell, recs, hc) > 0) *any = true;
    }
    if (groupheld) {
        // Hydrogens to come purge the groups (their edit invalidates them,
        // with no deletion callback to call): they stay held, and are given
        // back with the counts.  Else they are attached now, in the held
        // descriptor, and take the values counted after the adder (blank).
        const PropDefinitionP ps = defs[2];
        if (*any && (ps->pinvalmode & (INVAL_SHUFFLE | INVAL_HADD)) &&
            !(ps->deletefuncname && *ps->deletefuncname))
            return 1;
        ens->a.propdesc[held[2]].ps = nullptr;
        ens->a.propdesc[held[2]].status.locked = 0;
        held[2] = -1;
        if (!attach_count(ens, s, kA_IUPAC_GROUP, ef, &gr, &gwalk, &gnull)) {
            release();
            held[0] = held[1] = -1;
            return -1;
        }
        if (!gwalk || !gnull || gr.slot != gslot) {
            // (not as foreseen: every atom in scope takes its value now)
            for (const AtomRec &r : atoms) {
                zkit_chemobj *o = obj(r.atom);
                const int z = cell(o, aelement);
                if (in_walked_scope(o, gr.slot, gwalk))
                    o->pval[gr.slot].l = z >= 1 && z <= ZB_MAXELEMENT ? eldata[z].group : 0;
            }
            wrote = true;
        }
    }
    if (keepout && !wrote) {
        *blank = gr.slot;
        *groupps = gr.ps;
    }
    // (ZBpacSetPropStatus of each attached, inline)
    if (val->slot >= 0) {
        if (vwalk) zb10::scope_made_by_walk(val, atoms.size());
        zb10::set_status(val->ctl, val->slot, 1, PROPORIGIN_CALC, 0);
    }
    if (gwalk) zb10::scope_made_by_walk(&gr, atoms.size());
    zb10::set_status(gr.ctl, gr.slot, 1, PROPORIGIN_CALC, 0);
    if (hn->slot >= 0) {
        if (hwalk) zb10::scope_made_by_walk(hn, atoms.size());
        zb10::set_status(hn->ctl, hn->slot, 1, PROPORIGIN_CALC, 0);
    }
    return 1;
}

// The hydrogens of the unbracketed atoms through the hydrogen adder, in one
// call over the ensemble: A_VALENCE and A_HYDROGENS_NEEDED are made valid and
// locked, the count of every atom the adder must leave alone (bracketed
// atoms, hydrogens, atoms of a caller's ensemble) is set to 0 and that of an
// aromatic-marked atom lowered by the one its pi bond takes.  That adds what
// one call per atom with the aromatic mark as minimum adds, in the same
// order, without a property pass per atom.  The new hydrogens join the
// records; records of atoms that moved are updated.
// *freeslot (when given) is set to the free-electron slot when its values
// are final for every atom (counted here by their rule and kept by the
// batch, one less per hydrogen on it and on its atom), else -1.
bool add_implicit_hydrogens(zkit_ens *ens, const Slots &s, std::vector<AtomRec> &atoms, size_t nmade,
                            ErrorFuncP ef, int *freeslot = nullptr) {
    if (freeslot) *freeslot = -1;
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess val, hn;
    ZBinitPac(&val, ef);
    ZBinitPac(&hn, ef);
    const size_t before = ens->a.n - atoms.size();  // atoms of a caller's ensemble
    // A new structure of plain atoms and bonds counts its valences and
    // hydrogens needed here by the properties' own rules; anything else
    // goes through the property computations.
    // The decode's own ensemble holding only what the grammar wrote has no
    // count or free electrons to look for.
    const bool owninputs = !before && s.own && own_inputs_only(ens, s);
    const bool direct = !before && plain_structure(ens, s, owninputs, ef);
    const bool ownfast = owninputs && direct;  // only the valences attached since
    bool any = false;
    // A new structure takes its hydrogens straight from the counts, the
    // others through the adder, which reads them from the count's cells.
    static constinit zkit::PerThread<HydrogenCounts> keptcounts;
    static thread_local bool lent = false;
    zkit::Lend<HydrogenCounts> kept(keptcounts.get(), lent, direct,
                                    [](const HydrogenCounts &c) { return c.parents.capacity() > (1u << 16); });
    std::unique_ptr<HydrogenCounts> own(direct && !kept.get() ? new HydrogenCounts : nullptr);
    HydrogenCounts *hc = own ? own.get() : kept.get();
    if (hc) {
        hc->parents.clear();
        hc->counts.clear();
        hc->records.clear();
    }
    int ownfe = -1;  // the free electrons attached here to the own ensemble
    // The decode's own structure, its records every atom, is counted in one
    // walk (-2: not tried).
    int onewalk = -2;
    int blank = -1;  // the group slot when the three counts' cells were left null
    PropDefinitionP groupps = nullptr;
    // (the empty descriptors of the counts the walk left unattached)
    int held[3] = {-1, -1, -1};
    // (the own inputs alone on the list: no group there yet)
    if (ownfast && hc && records_cover(ens, atoms) && groups_by_table(ens, ef, true))
        onewalk = counts_in_one_walk(ens, s, atoms, nmade, ef, &val, &hn, &ownfe, hc, &any, &blank, &groupps,
                                     held);
    if (onewalk == -1) return false;
    if (onewalk == -2 &&
        (direct ? !direct_valence(ens, s, atoms, ef, &val) : !ZBneed(ZBPROP(kA_VALENCE), major, 0, ef, &val)))
        return false;
    // The free electrons the hydrogen count and the adder read, by the
    // property's own rule (shell electrons less valence and charge), from the
    // values decoded: nothing else needs computing for them.
    // (attached without a slot by the walk that was tried, they hold nothing)
    if (onewalk == -2 && !before && (ownfast || !ZBneedValid(ZBPROP(kA_FREE_ELECTRONS), major, ef, nullptr))) {
        int feslot = -1;
        if (ownfast) {
            PropAccess pac;
            ZBinitPac(&pac, ef);
            if (!attach_new(ens, kA_FREE_ELECTRONS, ATTACH_SETDEFAULT | ATTACH_MARKVALID, s.own, ef, &pac))
                return false;
            feslot = ownfe = pac.slot;
        } else if (!attach_prop_here(ens, kA_FREE_ELECTRONS, ef, &feslot, s.own, false)) {
            return false;
        }
        for (size_t i = 0; i < atoms.size(); i++) {
            ask_ahead(atoms, i, false);
            const AtomRec &r = atoms[i];
            set_cell(obj(r.atom), feslot,
                     shell_electrons(r.element) - cell(obj(r.atom), val.slot) - r.charge);
        }
    } else if (before) {
        // A caller's ensemble: values computed before the new atoms came are
        // not theirs.  The element group is computed again, and valid free
        // electrons of the new atoms are set by the same rule.
        ZBpurgeProperty(major, ZBPROP(kA_IUPAC_GROUP), 0, ef);
        PropAccess fe;
        ZBinitPac(&fe, ef);
        if (ZBneedValid(ZBPROP(kA_FREE_ELECTRONS), major, ef, &fe) && fe.slot >= 0)
            for (AtomRec &r : atoms)
                set_cell(obj(r.atom), fe.slot,
                         shell_electrons(r.element) - cell(obj(r.atom), val.slot) - r.charge);
    }
    // (a direct count over records of every atom makes the adder's counts
    // as it goes)
    bool counted = onewalk == 1;
    if (!counted &&
        (direct ? !direct_hydrogens_needed(ens, s, atoms, nmade, val, ownfe, ef, &hn,
                                           hc && records_cover(ens, atoms) ? hc : nullptr, &any, &counted)
                : !ZBneed(ZBPROP(kA_HYDROGENS_NEEDED), major, 0, ef, &hn)))
        return false;
    // (counts left unattached by the one walk need no lock)
    if (val.slot >= 0) ZBsetPacLock(&val, 1);
    if (hn.slot >= 0) ZBsetPacLock(&hn, 1);
    if (!counted) {
        auto count = [&](zkit_chemobj *o, const AtomRec *r) {
            any = adder_count(o, r, cell(o, hn.slot), s, hn.slot, atoms, hc) > 0 || any;
        };
        if (!before && records_cover(ens, atoms)) {
            // (the records are the atoms in list order)
            for (size_t i = 0; i < atoms.size(); i++) {
                ask_ahead(atoms, i, false);
                count(obj(atoms[i].atom), i < nmade ? &atoms[i] : nullptr);
            }
        } else {
            size_t pos = 0;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next, pos++)
                count(o, pos >= before && pos - before < nmade ? &atoms[pos - before] : nullptr);
        }
    }
    int added = 0;
    const bool batched = any && hc;
    // (slots the batch's announcement purges, given back with the counts)
    zkedit::LaterPurges later;
    // (the hydrogens asked whether they hold both counts' cells empty)
    zkedit::EmptyCells empty;
    if (hn.slot >= 0 && hn.ctl == &ens->a) empty.slots[empty.n++] = hn.slot;
    if (val.slot >= 0 && val.ctl == &ens->a) empty.slots[empty.n++] = val.slot;
    // (a count left unattached has no slot: the batch is asked about its
    // held descriptor instead, whose cells are given back null below)
    for (int slot : held)
        if (slot >= 0 && empty.n < zkedit::EmptyCells::kRoom) empty.slots[empty.n++] = slot;
    const uint32_t had = ens->a.n;
    s.hydrogens_final = false;
    zkedit::FinalCells fin;
    fin.charge = s.a_charge;
    fin.isotope = s.drop_isotopes ? s.a_isotope : -1;
    if (batched)
        added = zkedit::add_counted_hydrogens(ens, hc->parents.data(), hc->counts.data(), hc->parents.size(),
                                              &s.bond_row, s.own, ef, &later, &empty,
                                              onewalk == 1 ? ownfe : -1, s.hydrogens_asked ? &fin : nullptr);
    else if (any)
        added = ZBaddHydrogens(ens, 0, 0, nullptr, 0, nullptr, 0x1000, ef);
    if (hn.slot >= 0) ZBsetPacLock(&hn, 0);
    if (val.slot >= 0) ZBsetPacLock(&val, 0);
    // (the counts left unattached are given back here too)
    release_held_counts(ens, held);
    bool grouplisted = false;
    for (int k = 0; k < later.n; k++) grouplisted = grouplisted || later.slots[k] == blank;
    if (blank >= 0 && !grouplisted && added >= 0 && ens->a.propdesc && blank < static_cast<int>(ens->a.status.pvslot_alloc) &&
        ens->a.propdesc[blank].ps == groupps) {
        // No hydrogen purged the element groups: they stay, and take the
        // values counted (the records follow the parents the batch moved).
        if (batched && added > 0 && ens->a.n >= before + atoms.size())
            for (size_t k = 0; k < hc->parents.size(); k++) atoms[hc->records[k]].atom = hc->parents[k];
        for (size_t i = 0; i < atoms.size(); i++) {
            zkit_chemobj *o = obj(atoms[i].atom);
            if (blank >= o->pvslot_alloc || !o->pval || !o->ok) continue;
            const int z = cell(o, s.a_element);
            o->pval[blank].l = z >= 1 && z <= ZB_MAXELEMENT ? eldata[z].group : 0;
            o->ok[blank] = FILTERSTAT_DEFINED;
        }
    }
    {
        // (both counts given back in one walk over the atoms, with what
        // the batch left to purge)
        int counts[2 + zkedit::LaterPurges::kRoom], n = 0;
        if (hn.slot >= 0 && hn.ctl == &ens->a) counts[n++] = hn.slot;
        if (val.slot >= 0 && val.ctl == &ens->a) counts[n++] = val.slot;
        for (int k = 0; k < later.n; k++) counts[n++] = later.slots[k];
        // (a slot of the batch's final cells freed here, or cleared as a
        // count left unattached, is not what the last walk finds)
        if (fin.uniform) {
            const int mine[4] = {fin.charge, fin.isotope, fin.implicit, fin.free};
            for (int slot : mine) {
                for (int k = 0; k < n; k++) fin.uniform = fin.uniform && (slot < 0 || counts[k] != slot);
                for (int h : held) fin.uniform = fin.uniform && (slot < 0 || h != slot);
            }
        }
        // (hydrogens of the batch that hold them all empty are linked after
        // the atoms it had, and are left out of the walk; so are the atoms
        // it had when the counts left their cells null and nothing else is
        // to be given back)
        const bool heads = batched && added > 0 && empty.held && ens->a.n >= had;
        bool counts_only = blank >= 0;
        for (int k = 0; k < later.n; k++) counts_only = counts_only && later.slots[k] == blank;
        const size_t members = counts_only && (heads || added == 0) ? 0 : heads ? had : SIZE_MAX;
        zb10::free_listed_slots(&ens->a, counts, n, ens->context, members);
        // The cells of the counts left unattached: the atoms decoded hold
        // null there (the descriptors never held a definition), the
        // hydrogens take what their records held and are cleared (the batch
        // linked them at the list's end; other hydrogens, every atom).
        // Hydrogens of the batch all found holding them empty need nothing.
        if ((held[0] >= 0 || held[1] >= 0 || held[2] >= 0) && added > 0 && !(batched && empty.held)) {
            const bool tail = batched && ens->a.n >= had && ens->a.n - had == static_cast<uint32_t>(added);
            size_t k = 0;
            for (zkit_chemobj *o = tail ? ens->a.last : ens->a.first; o && (!tail || k < static_cast<size_t>(added));
                 o = tail ? o->prev : o->next, k++)
                for (int slot : held) {
                    if (slot < 0 || slot >= o->pvslot_alloc || !o->pval) continue;
                    o->pval[slot] = PropValue{};
                    if (o->ok) o->ok[slot] = 0;
                }
        }
    }
    ZBclearAllEnsFiltersAndMinMax(ens);
    if (added < 0) return false;
    if (freeslot && ownfast && ownfe >= 0 && (batched || !added)) *freeslot = ownfe;
    if (!added) return true;
    if (batched && ens->a.n >= before + atoms.size()) {
        // The batch moved only the parents it gave hydrogens (their new
        // addresses are in the parents array) and linked the hydrogens at
        // the list's end: those are walked back from the end, the other
        // members are left alone.  Their scratch cells are left as they
        // are: each later step that reads the atoms' positions from them
        // numbers the atoms first.
        for (size_t k = 0; k < hc->parents.size(); k++) atoms[hc->records[k]].atom = hc->parents[k];
        const size_t first = atoms.size();
        AtomRec r;
        r.element = 1;
        r.hydrogen = r.bracket = r.implicit = true;
        atoms.resize(ens->a.n - before, r);
        // (the hydrogens' records lie one stride apart, in the order they
        // were made: the walk back asks for those some strides ahead)
        // (the records from the last one back to the first hydrogen's)
        zkit_chemobj *o = ens->a.last;
        AtomRec *rec = atoms.data() + atoms.size();
        AtomRec *const stop = atoms.data() + first;
        if (zkwalk::long_list(&ens->a)) {
            for (; rec != stop && o; o = o->prev) {
                if (o->prev) {
                    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
                    const uintptr_t step = at - reinterpret_cast<uintptr_t>(o->prev);
                    __builtin_prefetch(reinterpret_cast<const void *>(at - zkwalk::kAhead * step), 1);
                }
                (--rec)->atom = reinterpret_cast<zkit_atom *>(o);
            }
        } else {
            // (a short list: the walk alone)
            for (; rec != stop && o; o = o->prev) (--rec)->atom = reinterpret_cast<zkit_atom *>(o);
        }
        if (fin.uniform && first == nmade && atoms.size() - first == static_cast<size_t>(added) &&
            ens->a.n - had == static_cast<uint32_t>(added)) {
            s.hydrogens_final = true;
            s.final_charge = fin.charge;
            s.final_isotope = fin.isotope;
            s.final_implicit = fin.implicit;
            s.final_free = fin.free;
        }
        return true;
    }
    size_t pos = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, pos++) {
        if (pos < before) continue;
        const size_t i = pos - before;
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (i < atoms.size()) {
            atoms[i].atom = a;
            continue;
        }
        AtomRec r;
        r.atom = a;
        r.element = 1;
        r.hydrogen = r.bracket = r.implicit = true;
        atoms.push_back(r);
    }
    for (size_t i = 0; i < atoms.size(); i++) obj(atoms[i].atom)->scratch.ll = static_cast<int64_t>(i) + 1;
    return true;
}

// Ranks of the decoder's atoms that do not depend on their order, for the
// resolutions whose outcome would (see zkaro::Steps::rank_with): the
// canonical ranking of every atom, from the values the resolution starts
// from and from how each atom was written (bracketed or not, in lower
// case), made when first asked for.  Bracketed atoms, whose hydrogens are
// the ones written, rank before the others of their kind, so that the
// resolution comes to them first: where it can, the atom left without a
// double bond is an unbracketed one, which takes a hydrogen, not a
// bracketed one, which would stay a radical.
struct OrderFreeRanks {
    OrderFreeRanks(zkit_ens *e, const Slots &sl, std::vector<AtomRec> &recs, int fe)
        : ens(e), s(sl), atoms(recs), feslot(fe) {}
    zkit_ens *ens;
    const Slots &s;
    std::vector<AtomRec> &atoms;
    int feslot;
    std::vector<int> byrec;  // per record, once made
    bool made = false;

    bool make() {
        if (made) return true;
        if (!records_cover(ens, atoms)) return false;
        number_atoms(ens, atoms);
        const size_t n = atoms.size();
        zbrank::Graph g;
        g.n = static_cast<int>(n);
        g.off.assign(n + 1, 0);
        g.code.resize(n);
        g.key1.resize(n);
        g.key2.resize(n);
        g.listpos.resize(n);
        auto each_bond = [&](size_t i, auto f) {
            const zkit_atom *a = atoms[i].atom;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                if (!b || b->nbatoms != 2) continue;
                const int j = rec_of(other_atom(b, a));
                if (j >= 0 && static_cast<size_t>(j) < n) f(b, static_cast<size_t>(j));
            }
        };
        for (size_t i = 0; i < n; i++) {
            const AtomRec &r = atoms[i];
            const zkit_chemobj *o = obj(r.atom);
            g.code[i] = static_cast<uint64_t>(r.element & 0xff) |
                        static_cast<uint64_t>((cell(o, s.a_charge) + 64) & 0x7f) << 8 |
                        static_cast<uint64_t>(cell(o, feslot) & 0x3f) << 15 | uint64_t{r.arom} << 21 |
                        uint64_t{!r.bracket} << 22 | uint64_t{r.hydrogen} << 23 |
                        static_cast<uint64_t>(cell(o, s.a_type) & 0xff) << 24;
            g.key1[i] = cell(o, s.a_isotope);
            g.key2[i] = cell(o, s.a_mapping);
            g.listpos[i] = static_cast<int>(i);
            each_bond(i, [&](const zkit_bond *, size_t) { g.off[i + 1]++; });
        }
        for (size_t i = 0; i < n; i++) g.off[i + 1] += g.off[i];
        g.nb.resize(static_cast<size_t>(g.off[n]));
        g.bondclass.resize(g.nb.size());
        for (size_t i = 0; i < n; i++) {
            size_t k = static_cast<size_t>(g.off[i]);
            each_bond(i, [&](const zkit_bond *b, size_t j) {
                const int order = std::clamp(bond_order(b, s), 0, 3);
                g.nb[k] = static_cast<int>(j);
                g.bondclass[k++] = static_cast<uint8_t>(order | (atoms[i].arom && atoms[j].arom ? 4 : 0) |
                                                        (normal_bond(b, s) ? 0 : 8));
            });
        }
        zbrank::rank(g, byrec);
        made = byrec.size() == n;
        return made;
    }

    static bool fill(void *ctx, const std::vector<zkit_atom *> &listed, std::vector<long> &out) {
        OrderFreeRanks &r = *static_cast<OrderFreeRanks *>(ctx);
        if (!r.make()) return false;
        number_atoms(r.ens, r.atoms);
        out.resize(listed.size());
        for (size_t k = 0; k < listed.size(); k++) {
            const int j = rec_of(listed[k]);
            if (j < 0 || static_cast<size_t>(j) >= r.byrec.size()) return false;
            out[k] = r.byrec[static_cast<size_t>(j)];
        }
        return true;
    }
};

// The double bonds of aromatic systems the resolver left unsolved (their
// bonds single): a maximum matching over the marked ring bonds between atoms
// with an odd number of free electrons.  False when a bracketed atom stays
// without its double bond; unbracketed ones take a hydrogen afterwards.
// With ranks (per record) the matching takes the atoms in rank order, so
// that which atoms stay unmatched does not follow the order of the list.
bool place_double_bonds(const Slots &s, std::vector<AtomRec> &atoms, size_t nmade,
                        const std::vector<zkit_bond *> &ring, const PropAccess &fe,
                        const std::vector<int> *ranks) {
    auto odd = [&](const zkit_atom *a) { return (cell(reinterpret_cast<const zkit_chemobj *>(a), fe.slot) & 1) != 0; };
    std::vector<int> vertex(nmade, -1);
    std::vector<size_t> rec;
    std::vector<std::vector<int>> g;
    // (the ends' records first, their vertices once every end is known)
    std::vector<std::pair<zkit_bond *, std::pair<int, int>>> edges;
    for (zkit_bond *b : ring) {
        if (bond_order(b, s) != 1 || !odd(b->atoms[0]) || !odd(b->atoms[1])) continue;
        const int x = rec_of(b->atoms[0]), y = rec_of(b->atoms[1]);
        for (int r : {x, y})
            if (vertex[static_cast<size_t>(r)] < 0) {
                vertex[static_cast<size_t>(r)] = 0;
                rec.push_back(static_cast<size_t>(r));
            }
        edges.push_back({b, {x, y}});
    }
    if (ranks)
        std::sort(rec.begin(), rec.end(), [&](size_t x, size_t y) { return (*ranks)[x] < (*ranks)[y]; });
    for (size_t v = 0; v < rec.size(); v++) vertex[rec[v]] = static_cast<int>(v);
    g.resize(rec.size());
    for (auto &e : edges) {
        const int x = vertex[static_cast<size_t>(e.second.first)], y = vertex[static_cast<size_t>(e.second.second)];
        e.second = {x, y};
        g[static_cast<size_t>(x)].push_back(y);
        g[static_cast<size_t>(y)].push_back(x);
    }
    if (ranks)
        for (std::vector<int> &l : g) std::sort(l.begin(), l.end());
    const std::vector<int> match = maximum_matching(g);
    for (auto &e : edges) {
        if (match[static_cast<size_t>(e.second.first)] != e.second.second) continue;
        set_cell(obj(e.first), s.b_order, 2);
        for (int k = 0; k < 2; k++) {
            zkit_chemobj *o = obj(e.first->atoms[k]);
            set_cell(o, fe.slot, cell(o, fe.slot) - 1);
        }
    }
    for (size_t v = 0; v < rec.size(); v++)
        if (match[v] < 0 && atoms[rec[v]].bracket) return false;
    return true;
}

// Bracketed aromatic atoms written without hydrogens, with two bonds and two
// free electrons: a centre such as a ring carbon radical, with one electron
// in the ring and one unpaired in its plane (three bonds and two electrons
// are a pair the ring takes whole, as at a substituted ring nitrogen).
// Where the aromatic system of such atoms holds an even count of atoms to
// pair with them in it, each lends one electron to the ring for the
// resolution (its count less one) and is listed in lent;
// give_back_electrons puts them back after it.  Nothing is
// allocated unless there is such an atom.
void lend_ring_electrons(zkit_ens *ens, std::vector<AtomRec> &atoms, size_t nmade, int feslot,
                         std::vector<zkit_atom *> &lent) {
    auto fe = [&](const zkit_atom *a) { return cell(reinterpret_cast<const zkit_chemobj *>(a), feslot); };
    auto candidate = [&](const AtomRec &r) {
        if (!r.arom || !r.bracket || r.hcount != 0 || r.element <= 1 || r.atom->nabonds != 2) return false;
        const int f = fe(r.atom);
        return f == 2;
    };
    size_t i = 0;
    while (i < nmade && !candidate(atoms[i])) i++;
    if (i == nmade) return;
    number_atoms(ens, atoms);
    // The aromatic systems: sets of marked records joined by their bonds.
    std::vector<int> up(nmade);
    for (size_t v = 0; v < nmade; v++) up[v] = static_cast<int>(v);
    auto root = [&](int v) {
        while (up[static_cast<size_t>(v)] != v) {
            up[static_cast<size_t>(v)] = up[static_cast<size_t>(up[static_cast<size_t>(v)])];
            v = up[static_cast<size_t>(v)];
        }
        return v;
    };
    for (size_t v = 0; v < nmade; v++) {
        if (!atoms[v].arom) continue;
        const zkit_atom *a = atoms[v].atom;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!b || b->nbatoms != 2) continue;
            const int w = rec_of(other_atom(b, a));
            if (w < 0 || static_cast<size_t>(w) >= nmade || !atoms[static_cast<size_t>(w)].arom) continue;
            up[static_cast<size_t>(root(static_cast<int>(v)))] = root(w);
        }
    }
    // Per system: the parity of its atoms with an odd count, and of its
    // lending atoms.
    std::vector<uint8_t> oddpar(nmade, 0), lendpar(nmade, 0);
    for (size_t v = 0; v < nmade; v++) {
        if (!atoms[v].arom) continue;
        const auto top = static_cast<size_t>(root(static_cast<int>(v)));
        if (candidate(atoms[v])) lendpar[top] ^= 1;
        else if (fe(atoms[v].atom) & 1) oddpar[top] ^= 1;
    }
    for (size_t v = i; v < nmade; v++) {
        if (!candidate(atoms[v])) continue;
        const auto top = static_cast<size_t>(root(static_cast<int>(v)));
        if (oddpar[top] != lendpar[top]) continue;
        zkit_chemobj *o = obj(atoms[v].atom);
        set_cell(o, feslot, cell(o, feslot) - 1);
        lent.push_back(atoms[v].atom);
    }
}

void give_back_electrons(std::vector<zkit_atom *> &lent, int feslot) {
    for (zkit_atom *a : lent) {
        zkit_chemobj *o = obj(a);
        set_cell(o, feslot, cell(o, feslot) + 1);
    }
    lent.clear();
}

// An atom with a normal double bond to an unmarked neighbour that has no
// other bond.
template <class Marked>
bool daylight_radical(const zkit_atom *a, const Slots &s, Marked marked) {
    for (uint32_t k = 0; k < a->nabonds; k++) {
        const zkit_bond *b = a->bonds[k];
        if (!normal_bond(b, s) || bond_order(b, s) != 2) continue;
        const zkit_atom *o = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
        if (o->nabonds == 1 && !marked(o)) return true;
    }
    return false;
}

// Whether the values an ensemble the decode made itself holds before its
// Kekule form are only those its own steps compute: its input values,
// labels, aromatic marks, hydrogen flags and element groups, and what ring
// perception leaves.  Of these only the aromatic marks are computed from
// bond orders and free electrons, so that a resolution need not look for
// the values it makes stale.
bool only_own_values(zkit_ens *ens, const Slots &s, const PropAccess &amark, const PropAccess &bmark) {
    auto valid = [](const zkit_propdesc &d) { return d.ps && d.status.valid; };
    return only_slots(ens->a, valid,
                      {s.a_type, s.a_label, s.a_element, s.a_charge, s.a_isotope, s.a_mapping, s.a_free, amark.slot},
                      {"A_IMPLICIT", "A_IUPAC_GROUP", "A_FRAMEWORK", "A_RINGHASH"}) &&
           only_slots(ens->b, valid, {s.b_type, s.b_order, s.b_label, bmark.slot}) &&
           only_slots(ens->r, valid, {}, {"R_LABEL", "R_LABEL%", "R_TYPE"}) && only_slots(ens->e, valid, {}) &&
           only_slots(ens->m, valid, {}) && ens->nauxctl == 0 && !ens->d && !ens->naltrepresentations;
}

// The walk from x over its ring neighbour y along atoms of two ring bonds,
// up to the first atom that has not two or round to x (off and nbr: each
// record's ring neighbours; deg: how many ring bonds each record has, or with
// kLive how many it has left as its block is taken apart, 0 for a record
// taken off, its neighbours then looked for among those left).  Each atom
// reached goes to visit, y first and the end last; the end comes back, or -1
// where the way runs out (two ring bonds to one atom) or more than most atoms
// of two are passed.  (Over well-formed ring bonds the way cannot run into a
// cycle it did not start from, as the atom where it entered one would have
// three ring bonds; the bound keeps a broken adjacency from walking on
// forever and keeps the visits within most + 1 places.)
template <bool kLive, class Visit>
[[gnu::always_inline]] inline int along_ring(const int *off, const int *nbr, const int *deg, int x, int y,
                                             size_t most, Visit visit) {
    int prev = x, cur = y;
    for (size_t m = 0;; m++) {
        visit(cur);
        if (cur == x || deg[cur] != 2) return cur;
        if (m >= most) return -1;
        int next = -1;
        if constexpr (kLive) {
            for (int j = off[cur]; j < off[cur + 1]; j++)
                if (deg[nbr[j]] && nbr[j] != prev) {
                    next = nbr[j];
                    break;
                }
            if (next < 0) return -1;
        } else {
            const int *nb = nbr + off[cur];
            if (nb[0] == nb[1]) return -1;
            next = nb[0] == prev ? nb[1] : nb[0];
        }
        prev = cur;
        cur = next;
    }
}

// The faces of the block of ring bonds of node s (an atom of three ring
// bonds; k.cdeg, k.off and k.nbr filled), where they are the block's one
// smallest set of rings.  They are taken off one by one until one cycle is
// left, each an ear P between two atoms u and v of three ring bonds left (a
// way over atoms of two, its bonds p) closed by Q, the one shortest way
// between u and v over the ring bonds left once P's atoms are taken off
// (its bonds q): a chord across the block, or a way round an atom in three
// faces.  P must be longer than Q, or as long where no face taken off later
// holds every bond of Q.  Each face is then shorter than every other cycle
// whose sum of faces takes it, so that no smallest set can hold any other
// cycle (that cycle could be swapped for a face it takes) and the faces are
// the one smallest set, which ring perception finds whichever way it goes.
// That holds of the last cycle alone, and as each face F = P + Q comes
// back: a cycle through P is P and a way R from v to u of r > q bonds (Q is
// the only shortest way), longer than F; R + Q is a sum of cycles D, each of
// bonds of Q and of R (q and r at most, both only where D = Q + R), and a
// face that D's sum takes is no longer than D: longer than it only where
// p = q, D = Q + R and that face is D itself, one taken off later and
// holding all of Q.  The faces' atoms go to k.faceatoms (each face's start
// in k.faceoff), each atom's one face to k.faceof (-2 for an atom in two or
// more, with k.insix telling whether one of them has six atoms).  False
// where no ear can be taken off so, and where the searches for Q reach more
// atoms than a few times the block's (as where its ears are long).
bool fused_faces(int s, KekuleArrays &k) {
    const int *const cdeg = k.cdeg.data(), *const off = k.off.data(), *const nbr = k.nbr.data();
    int *const faceof = k.faceof.data();
    const size_t n = k.cdeg.size();
    k.live.resize(n);
    int *const live = k.live.data();  // (ring bonds left; 0 for an atom taken off)
    // (per atom: its distance from u while Q is looked for, -1 between the
    // searches; how many shortest ways reach it, up to two; the atom before
    // it on the first)
    if (k.dist.size() < n) {
        k.dist.resize(n, -1);
        k.ways.resize(n);
        k.before.resize(n);
    }
    int *const dist = k.dist.data(), *const before = k.before.data();
    char *const ways = k.ways.data();
    std::vector<int> &work = k.work;
    // The block's atoms, from s over ring bonds (the first ncomp of work).
    work.clear();
    work.push_back(s);
    faceof[s] = -3;
    int nodes = 0;
    for (size_t q = 0; q < work.size(); q++) {
        const int x = work[q];
        live[x] = cdeg[x];
        if (cdeg[x] == 3) nodes++;
        for (int j = off[x]; j < off[x + 1]; j++) {
            const int y = nbr[j];
            if (faceof[y] == -1) {
                faceof[y] = -3;
                work.push_back(y);
            }
        }
    }
    const size_t ncomp = work.size();
    auto fail = [&]() {
        for (size_t q = 0; q < ncomp; q++) faceof[work[q]] = -1;
        return false;
    };
    // (two fused cycles are taken apart by keto_in_records itself)
    if (nodes < 4) return fail();
    // (the ring neighbour of x left besides prev, or -1)
    auto other = [&](int x, int prev) {
        for (int j = off[x]; j < off[x + 1]; j++)
            if (live[nbr[j]] && nbr[j] != prev) return nbr[j];
        return -1;
    };
    // (from x over y along atoms of two ring bonds left: the atom of three
    // where the way ends, x where it comes back, -1 where it runs on)
    auto end_of = [&](int x, int y) { return along_ring<true>(off, nbr, live, x, y, ncomp, [](int) {}); };
    // The bonds of the one shortest way from u to v over the atoms left, if
    // it has at most most of them (0 otherwise), the atoms before v on it in
    // before; a search by distance that goes no farther than v, and that
    // sets spent where the searches reach too many atoms.
    std::vector<int> &reached = k.reached;
    size_t budget = 16 * ncomp + 64;
    bool spent = false;
    auto shortest = [&](int u, int v, size_t most) -> size_t {
        reached.clear();
        reached.push_back(u);
        dist[u] = 0;
        ways[u] = 1;
        size_t found = 0;
        for (size_t h = 0; h < reached.size(); h++) {
            const int x = reached[h];
            const auto dx = static_cast<size_t>(dist[x]);
            if ((found && dx >= found) || dx + 1 > most) break;
            for (int j = off[x]; j < off[x + 1]; j++) {
                const int z = nbr[j];
                if (!live[z]) continue;
                if (dist[z] < 0) {
                    if (budget-- == 0) {
                        spent = true;
                        found = 0;
                        h = reached.size();
                        break;
                    }
                    dist[z] = dist[x] + 1;
                    ways[z] = ways[x];
                    before[z] = x;
                    reached.push_back(z);
                    if (z == v) found = dx + 1;
                } else if (static_cast<size_t>(dist[z]) == dx + 1) {
                    ways[z] = static_cast<char>(std::min(2, ways[z] + ways[x]));
                }
            }
        }
        const size_t q = found && ways[v] == 1 ? found : 0;
        for (const int x : reached) dist[x] = -1;
        return q;
    };
    std::vector<int> &fa = k.faceatoms;
    // (the faces taken off with P as long as Q: each face's place and where
    // Q's atoms, u to v, begin in k.tied)
    std::vector<int> &ties = k.ties, &tied = k.tied;
    ties.clear();
    tied.clear();
    const size_t firstface = k.faceoff.size() - 1;
    // Ears closed by a chord first, as long as there are any (for rings
    // fused by single bonds in a chain or a tree there always are); where
    // none is left, every node is looked at once more for one closed by a
    // longer way (wide: the nodes and ears looked at charged to the
    // searches' atoms), and after one of those is taken off, chords again
    // from the nodes where the ways on from its ends stop.
    bool wide = false;
    for (size_t q = 0; q < ncomp; q++)
        if (cdeg[work[q]] == 3) work.push_back(work[q]);
    for (;;) {
        if (work.size() == ncomp) {
            if (wide) break;
            wide = true;
            for (size_t q = 0; q < ncomp; q++)
                if (live[work[q]] == 3) work.push_back(work[q]);
            if (work.size() == ncomp) break;
            if (budget < work.size() - ncomp) return fail();
            budget -= work.size() - ncomp;
        }
        const int u = work.back();
        work.pop_back();
        for (int j = off[u]; j < off[u + 1] && live[u] == 3; j++) {
            const int y = nbr[j];
            if (live[y] != 2) continue;
            // The ear from u over y to v, its atoms of two taken off.
            const size_t from = fa.size();
            fa.push_back(u);
            const int v = along_ring<true>(off, nbr, live, u, y, ncomp, [&](int a) { fa.push_back(a); });
            if (v < 0 || v == u) return fail();
            const size_t p = fa.size() - from - 1;
            bool chord = false;
            for (int i = off[u]; i < off[u + 1] && !chord; i++) chord = nbr[i] == v;
            if (!chord && (!wide || budget < p)) {
                fa.resize(from);
                if (wide && budget < p) return fail();
                continue;
            }
            for (size_t i = from + 1; i + 1 < fa.size(); i++) live[fa[i]] = 0;
            size_t q = 1;
            if (!chord) {
                budget -= p;
                q = shortest(u, v, p);
                if (spent) return fail();
                if (q == 0) {
                    for (size_t i = from + 1; i + 1 < fa.size(); i++) live[fa[i]] = 2;
                    fa.resize(from);
                    continue;
                }
                // (Q's atoms between v and u close the face)
                for (int x = before[v]; x != u; x = before[x]) fa.push_back(x);
            }
            if (q == p) {
                ties.push_back(static_cast<int>(k.faceoff.size() - 1));
                ties.push_back(static_cast<int>(tied.size()));
                tied.push_back(v);
                for (size_t i = from + p + 1; i < fa.size(); i++) tied.push_back(fa[i]);
                tied.push_back(u);
            }
            k.faceoff.push_back(static_cast<int>(fa.size()));
            live[u] = live[v] = 2;
            wide = wide && chord;
            // (the atoms where the ways on from u and v end may have a face
            // to take off now)
            for (const int x : {u, v})
                for (int i = off[x]; i < off[x + 1]; i++) {
                    if (!live[nbr[i]]) continue;
                    const int e = end_of(x, nbr[i]);
                    if (e >= 0 && live[e] == 3) work.push_back(e);
                }
        }
    }
    // The cycle left.
    int left = 0, r = -1;
    for (size_t q = 0; q < ncomp; q++) {
        const int x = work[q];
        if (live[x] == 3) return fail();
        if (live[x]) {
            left++;
            r = x;
        }
    }
    if (r < 0) return fail();
    {
        const size_t from = fa.size();
        fa.push_back(r);
        const int first = other(r, -1);
        const int end = first < 0 ? -1 : along_ring<true>(off, nbr, live, r, first, ncomp, [&](int a) { fa.push_back(a); });
        if (end >= 0) fa.pop_back();
        if (end != r || fa.size() - from != static_cast<size_t>(left)) return fail();
        k.faceoff.push_back(static_cast<int>(fa.size()));
    }
    // No face taken off after one whose P is as long as its Q holds all of
    // that Q (its atoms' places on Q in dist while it is looked for).  A
    // face that holds Q goes through u, Q's last atom: only u's faces are
    // looked at, listed per atom in order (reached, each atom's first in
    // before, their count in live).
    if (!ties.empty()) {
        for (size_t q = 0; q < ncomp; q++) live[work[q]] = 0;
        for (size_t f = firstface; f + 1 < k.faceoff.size(); f++)
            for (int i = k.faceoff[f]; i < k.faceoff[f + 1]; i++) live[fa[static_cast<size_t>(i)]]++;
        int at = 0;
        for (size_t q = 0; q < ncomp; q++) {
            const int x = work[q];
            before[x] = at;
            at += live[x];
            live[x] = 0;
        }
        reached.resize(static_cast<size_t>(at));
        for (size_t f = firstface; f + 1 < k.faceoff.size(); f++)
            for (int i = k.faceoff[f]; i < k.faceoff[f + 1]; i++) {
                const int y = fa[static_cast<size_t>(i)];
                reached[static_cast<size_t>(before[y] + live[y]++)] = static_cast<int>(f);
            }
    }
    for (size_t t = 0; t < ties.size(); t += 2) {
        const auto f0 = static_cast<size_t>(ties[t]);
        const auto q0 = static_cast<size_t>(ties[t + 1]);
        const size_t q1 = t + 2 < ties.size() ? static_cast<size_t>(ties[t + 3]) : tied.size();
        for (size_t i = q0; i < q1; i++) dist[tied[i]] = static_cast<int>(i - q0);
        bool held = false;
        const int u = tied[q1 - 1];
        for (int h = before[u]; h < before[u] + live[u] && !held; h++) {
            const auto f = static_cast<size_t>(reached[static_cast<size_t>(h)]);
            if (f <= f0) continue;
            const int b = k.faceoff[f], e = k.faceoff[f + 1];
            size_t on = 0;
            for (int i = b; i < e; i++) {
                const int x = fa[static_cast<size_t>(i)], y = fa[static_cast<size_t>(i + 1 < e ? i + 1 : b)];
                on += dist[x] >= 0 && dist[y] >= 0 && (dist[x] - dist[y] == 1 || dist[y] - dist[x] == 1);
            }
            held = on + 1 == q1 - q0;
        }
        for (size_t i = q0; i < q1; i++) dist[tied[i]] = -1;
        if (held) return fail();
    }
    // Each atom's faces.
    for (size_t q = 0; q < ncomp; q++) live[work[q]] = 0, k.insix[static_cast<size_t>(work[q])] = 0;
    for (size_t f = firstface; f + 1 < k.faceoff.size(); f++)
        for (int i = k.faceoff[f]; i < k.faceoff[f + 1]; i++) {
            const int y = fa[static_cast<size_t>(i)];
            live[y]++;
            faceof[y] = static_cast<int>(f);
            if (k.faceoff[f + 1] - k.faceoff[f] == 6) k.insix[static_cast<size_t>(y)] = 1;
        }
    for (size_t q = 0; q < ncomp; q++)
        if (live[work[q]] != 1) faceof[work[q]] = -2;
    return true;
}

// Whether record pos lies in a smallest-set ring of six atoms, from the ring
// bonds as keto_in_records found them (k, its block shapes settled): a
// face's size, a cycle's, or for a block of two fused cycles whose paths
// between its nodes have la < lb <= lc bonds, la + lb or la + lc (an atom of
// the shortest path or a node in both, of another path of l bonds in
// la + l).  -1 for a record out of range.
int six_of_records(const void *ctx, int64_t pos) {
    const KekuleArrays &k = *static_cast<const KekuleArrays *>(ctx);
    const size_t n = k.cdeg.size();
    if (pos < 0 || static_cast<uint64_t>(pos) >= n) return -1;
    const int x = static_cast<int>(pos);
    const int *const cdeg = k.cdeg.data(), *const off = k.off.data(), *const nbr = k.nbr.data();
    if (cdeg[x] == 0) return 0;
    const int f = k.faceof[static_cast<size_t>(x)];
    auto face_size = [&](size_t i) { return k.faceoff[i + 1] - k.faceoff[i]; };
    if (f >= 0) return face_size(static_cast<size_t>(f)) == 6;
    if (f == -2) return k.insix[static_cast<size_t>(x)];
    // (the bonds from a over b along atoms of two ring bonds to a node, or
    // round to a; the end into end)
    auto run = [&](int a, int b, int &end) {
        int len = 0;
        end = along_ring<false>(off, nbr, cdeg, a, b, n, [&](int) { len++; });
        return len;
    };
    int node = x, own = -1;
    if (cdeg[x] == 2) {
        int u = -1, v = -1;
        const int l0 = run(x, nbr[off[x]], u);
        if (u < 0) return -1;
        if (u == x) return l0 == 6;
        const int l1 = run(x, nbr[off[x] + 1], v);
        own = l0 + l1;
        node = u;
    }
    if (cdeg[node] != 3) return -1;
    int len[3];
    for (int j = 0; j < 3; j++) {
        int e = -1;
        len[j] = run(node, nbr[off[node] + j], e);
    }
    std::sort(len, len + 3);
    if (own < 0 || own == len[0]) return len[0] + len[1] == 6 || len[0] + len[2] == 6;
    return len[0] + own == 6;
}

// The keto step of the resolver's preparation done on the records, with the
// ring bonds of the whole search (rings), where the smallest-set rings and
// their counts at each atom follow from those bonds: every block of ring
// bonds is one cycle, two cycles fused (three paths between two atoms of
// three ring bonds, the shortest strictly shorter than the others) or a
// block that fused_faces takes apart into faces that are its one smallest
// set (rings fused in a chain or a tree, peri-fused about atoms in three
// faces, bridged ones; an atom in one face is in that ring alone), no atom
// has more than three ring bonds or is a hydrogen, and the labels are the
// records' places (no tie in the ring list's order).  The smallest set,
// each atom's ring count and its first ring are then those the snapshot's
// steps read, whether their own ring search finds the list or ring
// perception builds it; here no list is built.  An atom of two ring bonds
// of the other blocks then lies on one
// path between the block's two nodes (or round its one cycle): on the
// shortest path it is in both smallest rings, on another in the one ring
// that path makes with the shortest; a node is in both.  So an atom of the
// keto step (marked, without free electrons, in one ring, with a multiple
// bond to an atom on no ring) takes the marks of that ring's atoms of one
// ring (those of its own path, or of the whole cycle) without free
// electrons, and which of these atoms comes first changes nothing.  Each
// such keto ring's electron count must be one the resolution cannot fail
// (five or six atoms with a nitrogen of three bonds and two free electrons,
// or an oxygen or sulphur of two and four, without a double bond; seven or
// more than ten atoms).  The records to unmark into k.unmark; false where
// any of this does not hold (or an atom of group 1, 2 or 13 is marked): the
// snapshot's steps then.  The atoms are numbered; mk holds the marks.
bool keto_in_records(const Slots &s, const std::vector<AtomRec> &atoms, size_t nmade, KekuleArrays &k) {
    const size_t n = nmade;
    const std::vector<zkit_bond *> &rings = k.rings;
    const char *const mk = k.marks.data();
    k.cdeg.assign(n, 0);
    k.off.assign(n + 1, 0);
    int *const cdeg = k.cdeg.data();
    for (const zkit_bond *b : rings) {
        cdeg[rec_of(b->atoms[0])]++;
        cdeg[rec_of(b->atoms[1])]++;
    }
    size_t nodes = 0;
    for (size_t i = 0; i < n; i++) {
        if (cdeg[i] == 0) continue;
        if (cdeg[i] > 3 || atoms[i].element == 1 || atoms[i].hydrogen ||
            cell(obj(atoms[i].atom), s.a_label) != static_cast<long>(i) + 1)
            return false;
        nodes += cdeg[i] == 3;
    }
    // (ring perception, where the snapshot's steps would take the list from
    // it, keeps the smallest set, no more rings than the ring bonds, and an
    // added ring for at most each two paths at a node, all well within its
    // limit and listed smallest first)
    const bool within = 2 * (rings.size() + 3 * nodes) <= static_cast<size_t>(std::max(globcontrol.maxrings, 0));
    for (size_t i = 0; i < n; i++) k.off[i + 1] = k.off[i] + cdeg[i];
    k.nbr.resize(static_cast<size_t>(k.off[n]));
    int *const nbr = k.nbr.data();
    {
        int *const fill = cdeg;  // (the counts are given back below)
        for (size_t i = 0; i < n; i++) fill[i] = 0;
        for (const zkit_bond *b : rings) {
            const int x = rec_of(b->atoms[0]), y = rec_of(b->atoms[1]);
            nbr[k.off[x] + fill[x]++] = y;
            nbr[k.off[y] + fill[y]++] = x;
        }
    }
    // The walk from x over its ring neighbour y along atoms of two ring
    // bonds, up to one of three or round to x: its atoms (x first, the end
    // last) into walk from place at; the end, or -1 where the ring bonds
    // are not as they should be.
    k.walk.resize(4 * n + 4);
    int *const wk = k.walk.data();
    auto walk = [&](int x, int y, size_t at, size_t &len) {
        size_t m = 0;
        wk[at + m++] = x;
        const int end = along_ring<false>(k.off.data(), nbr, cdeg, x, y, n, [&](int a) { wk[at + m++] = a; });
        len = m;
        return end;
    };
    // Every node of two fused cycles: its three paths end at one other node.
    // A node of any other block: its block's faces found by fused_faces.
    k.faceof.assign(n, -1);
    k.insix.resize(n);
    k.faceatoms.clear();
    k.faceoff.assign(1, 0);
    const int *const faceof = k.faceof.data();
    for (size_t i = 0; i < n; i++) {
        if (cdeg[i] != 3 || faceof[i] != -1) continue;
        size_t len[3];
        int end = -2;
        bool two = true;
        for (int j = 0; j < 3 && two; j++) {
            const int e = walk(static_cast<int>(i), nbr[k.off[i] + j], 0, len[j]);
            if (e < 0) return false;
            two = e != static_cast<int>(i) && cdeg[e] == 3 && (end == -2 || e == end);
            end = e;
        }
        if (!two) {
            if (!within || !fused_faces(static_cast<int>(i), k)) return false;
            continue;
        }
        std::sort(len, len + 3);
        if (len[0] == len[1]) return false;
    }
    auto double_count = [&](const zkit_atom *a) {
        int d = 0;
        for (uint32_t j = 0; j < a->nabonds; j++)
            if (normal_bond(a->bonds[j], s) && bond_order(a->bonds[j], s) > 1) d++;
        return d;
    };
    auto fe = [&](size_t i) { return cell(obj(atoms[i].atom), s.a_free); };
    // A keto ring's electron count, from its atoms.
    auto ring_passes = [&](const int *ra, size_t m) {
        bool passes = m == 7 || m > 10;
        if (!passes && m != 5 && m != 6) return false;
        for (size_t j = 0; j < m && !passes; j++) {
            const size_t y = static_cast<size_t>(ra[j]);
            const zkit_atom *ya = atoms[y].atom;
            const int el = atoms[y].element;
            const long f = fe(y);
            if (!(el == 7 && f == 2 && ya->nabonds == 3) && !((el == 8 || el == 16) && f == 4 && ya->nabonds == 2))
                continue;
            passes = double_count(ya) == 0;
        }
        return passes;
    };
    k.unmark.clear();
    for (size_t x = 0; x < n; x++) {
        if (!mk[x]) continue;
        const int z = atoms[x].element;
        const auto grp = (z >= 1 && z <= ZB_MAXELEMENT) ? eldata[z].group : 0;
        if (grp == 13 || (grp >= 1 && grp <= 2)) return false;
        if (cdeg[x] != 2 || fe(x) != 0) continue;
        bool keto = false;
        const zkit_atom *a = atoms[x].atom;
        for (uint32_t j = 0; j < a->nabonds && !keto; j++) {
            const zkit_bond *b = a->bonds[j];
            if (!normal_bond(b, s) || bond_order(b, s) <= 1) continue;
            const int y = rec_of(other_atom(b, a));
            keto = y < 0 || static_cast<size_t>(y) >= n || cdeg[y] == 0;
        }
        if (!keto || faceof[x] == -2) continue;
        if (faceof[x] >= 0) {
            // (a face of a block taken apart: its atoms in one face are in
            // that ring alone)
            const int *const fa = k.faceatoms.data() + k.faceoff[static_cast<size_t>(faceof[x])];
            const size_t fm = static_cast<size_t>(k.faceoff[static_cast<size_t>(faceof[x]) + 1] -
                                                  k.faceoff[static_cast<size_t>(faceof[x])]);
            if (!ring_passes(fa, fm)) return false;
            for (size_t j = 0; j < fm; j++) {
                const int y = fa[j];
                if (faceof[y] >= 0 && mk[y] && fe(static_cast<size_t>(y)) == 0) k.unmark.push_back(y);
            }
            continue;
        }
        // The atom's path (both ways from it) and its ring.
        const int *nb = nbr + k.off[x];
        size_t l0 = 0, l1 = 0;
        const int u = walk(static_cast<int>(x), nb[0], 0, l0);
        if (u < 0) return false;
        // (the ring's atoms from place 2n + 2: the path's, then those of
        // the shortest other path between the nodes)
        const size_t rb = 2 * n + 2;
        size_t m = 0;
        size_t pathatoms = 0;  // the ring's atoms of one ring, first in it
        if (u == static_cast<int>(x)) {
            for (size_t j = 0; j + 1 < l0; j++) wk[rb + m++] = wk[j];
            pathatoms = m;
        } else {
            const int v = walk(static_cast<int>(x), nb[1], n + 1, l1);
            if (v < 0 || v == u) return false;
            // (the interior: the second walk reversed, then the first)
            for (size_t j = l1 - 1; j-- > 1;) wk[rb + m++] = wk[n + 1 + j];
            for (size_t j = 0; j + 1 < l0; j++) wk[rb + m++] = wk[j];
            pathatoms = m;
            const size_t plen = m + 1;  // (bonds)
            // The other two paths from u: the shortest of the three is
            // the ring's other half, unless it is this one.
            const int near = l0 >= 2 ? wk[l0 - 2] : static_cast<int>(x);
            size_t bestlen = 0;
            int bestnb = -1;
            for (int j = 0; j < 3; j++) {
                const int y = nbr[k.off[u] + j];
                if (y == near) continue;
                size_t len = 0;
                const int e = walk(u, y, 0, len);
                if (e != v) return false;
                if (bestnb < 0 || len < bestlen) {
                    bestnb = y;
                    bestlen = len;
                }
            }
            if (bestnb < 0) return false;
            if (bestlen - 1 < plen) {
                // (the atom in the one ring of its path and the shortest)
                size_t len = 0;
                walk(u, bestnb, 0, len);
                for (size_t j = 0; j < len; j++) wk[rb + m++] = wk[j];
            } else {
                continue;  // (the atom is on the shortest path: in two rings)
            }
        }
        if (!ring_passes(wk + rb, m)) return false;
        for (size_t j = 0; j < pathatoms; j++) {
            const int y = wk[rb + j];
            if (mk[y] && fe(static_cast<size_t>(y)) == 0) k.unmark.push_back(y);
        }
    }
    return true;
}

// The atoms of the ring bonds the search over the marked atoms found, as
// the one-pass resolution reads them (see zkaro::PlainGiven), where no
// marked record lies on none of them (every marked record is then one, and
// their places among the marked records are their places in list order),
// with the search's ends of those bonds and (under model 1, which reads
// them) its marks of bonds to terminal oxygens and sulphurs: nmarked the
// marked records (the search that succeeded placed each of them once, as it
// counted them).
bool plain_given(const Slots &s, size_t nmarked, const KekuleArrays &k, zkaro::PlainGiven &given) {
    given.atoms = k.inorder.data();
    given.natoms = nmarked;
    given.ends = k.ends.data();
    given.place = k.place.data();
    given.exo = globcontrol.aromaticitymodel == 1 ? k.exo.data() : nullptr;
    given.elementslot = s.a_element;
    return true;
}

// The Kekule form of the aromatic-marked atoms (some atom is one): chain
// pairs first, keto and other rings that cannot take part set aside, ring
// bonds between marked atoms resolved; a reported failure fails the decode.
// numbered: the atoms' scratch cells are as number_atoms leaves them.
// Whether hydrogen h of the batch (all of whose hydrogens hold the same
// cells in the slots the batch was asked about) holds what the last walk
// over the records would write on it: the implicit mark 1 over the default
// (implicitcell >= 0: the whole default, else the mark alone), the charge 0,
// the free electrons' ok byte, scratch 0 when cleared (clear) and a null
// isotope cell when the isotopes are dropped (isotopes >= 0).
bool skip_hydrogens(const Slots &s, const zkit_chemobj *h, int implicitcell, PropValue implicitvalue,
                    int isotopes, bool clear) {
    const int cells = h->pvslot_alloc;
    if (!h->pval || !h->ok || s.a_charge < 0 || s.a_charge != s.final_charge || s.a_free < 0 ||
        s.a_free != s.final_free || s.a_implicit < 0 || s.a_implicit != s.final_implicit ||
        (implicitcell >= 0 && implicitcell != s.a_implicit) || isotopes != s.final_isotope ||
        s.a_charge >= cells || s.a_free >= cells || s.a_implicit >= cells || isotopes >= cells)
        return false;
    if (clear && h->scratch.ll != 0) return false;
    if (h->pval[s.a_charge].l != 0 || h->ok[s.a_charge] != 1 || h->ok[s.a_free] != 1 || h->ok[s.a_implicit] != 1)
        return false;
    PropValue v = h->pval[s.a_implicit];
    if (v.l != 1) return false;
    if (implicitcell >= 0) {
        implicitvalue.l = 1;
        if (std::memcmp(&v, &implicitvalue, sizeof v) != 0) return false;
    }
    if (isotopes >= 0 &&
        (std::memcmp(&h->pval[isotopes], &pv_null, sizeof pv_null) != 0 || h->ok[isotopes] != 0))
        return false;
    return true;
}

bool kekule(zkit_ens *ens, Slots &s, std::vector<AtomRec> &atoms, size_t nmade, bool fresh, bool numbered,
            const std::vector<int> &multiples, ErrorFuncP ef) {
    bool ok = true;
    if (!numbered) number_atoms(ens, atoms);
    // Ring bonds of the whole structure; those between marked atoms go to
    // the resolver.
    static constinit zkit::PerThread<KekuleArrays> keptarrays;
    static thread_local bool lent = false;
    zkit::Lend<KekuleArrays> kept(keptarrays.get(), lent, true,
                                  [](const KekuleArrays &a) { return a.disc.capacity() > (1u << 16); });
    std::unique_ptr<KekuleArrays> own(kept.get() ? nullptr : new KekuleArrays);
    KekuleArrays &k = own ? *own : *kept.get();
    // Usually the search over the marked atoms alone finds them (in another
    // order: see in_search_order below).
    MarkedTally tally;
    bool marked_search = ring_bonds<true>(s, atoms, nmade, k, &tally, ens->b.n);
    // (the tally holds every marked record when the search did not fail)
    const bool tallied = marked_search;
    if (!marked_search) ring_bonds(s, atoms, nmade, k);
    const std::vector<zkit_bond *> &rings = k.rings;
    const std::vector<char> &onring = k.onring;
    // The two preparation steps change nothing unless a marked atom lies on
    // no ring bond (a chain atom), or carries a multiple bond or is of group
    // 1, 2 or 13 (a keto or electron-poor ring atom).
    bool chain = false, keto = false;
    // Whether the records' order sums of the marked atoms are all 0: where
    // every bond the grammar made is a normal one of order 0 to 4, summed in
    // the records, and no marked atom has one of order 2 or more (no keto
    // atom below), such an atom has single bonds alone.
    bool singles = true;
    size_t nmarked = 0;  // the marked records (all of them unless chain and keto)
    {
        // (the records and the grammar's note held apart; groups 1, 2 and
        // 13 as bits)
        const AtomRec *const recs = atoms.data();
        const int ordercell = s.b_order;
        constexpr uint32_t kLowGroups = 1u << 1 | 1u << 2 | 1u << 13;
        // Whether a marked atom has a normal bond of order 2 or more.  Every
        // such bond is one the grammar made (hydrogens are single, and
        // orders have only gone down since), listed at the lower of its two
        // records in multiples: those bonds are looked at, not every bond
        // of every marked atom.  (The atoms are numbered.)
        bool multibond = false;
        for (size_t m = 0; s.multiple && m < multiples.size() && !multibond; m++) {
            const auto i = static_cast<size_t>(multiples[m]);
            if (i >= nmade) continue;
            const zkit_atom *a = recs[i].atom;
            zkit_bond *const *const bonds = a->bonds;
            const uint32_t n = a->nabonds;
            // (the order looked at first: most bonds are single)
            for (uint32_t j = 0; j < n && !multibond; j++) {
                const zkit_bond *b = bonds[j];
                if (!b || cell(reinterpret_cast<const zkit_chemobj *>(b), ordercell) <= 1 || !normal_bond(b, s)) continue;
                const zkit_atom *o = other_atom(b, a);
                const int oi = o ? rec_of(o) : -1;
                multibond = recs[i].arom || (oi >= 0 && static_cast<size_t>(oi) < nmade && recs[oi].arom);
            }
        }
        if (marked_search) {
            // (the search over the marked atoms counted them)
            nmarked = tally.nmarked;
            chain = tally.chain;
            singles = tally.singles;
            keto = tally.lowgroup || (multibond && nmarked > 0);
        }
        for (size_t i = 0; i < (marked_search ? 0 : nmade); i++) {
            const AtomRec &r = recs[i];
            if (!r.arom) continue;
            nmarked++;
            if (!onring[i]) chain = true;
            if (r.orders != 0) singles = false;
            if (!keto) {
                const int z = r.element;
                const auto grp = static_cast<unsigned>((z > 0 && z <= ZB_MAXELEMENT) ? eldata[z].group : 0);
                // (a multiple bond at any marked atom sets it at the first:
                // the walk stops early only once chain is set too, and
                // keto then leaves the counts of the walk unread)
                if ((grp < 32 && ((kLowGroups >> grp) & 1u)) || multibond) keto = true;
            }
            if (chain && keto) break;
        }
    }
    if (marked_search && chain) {
        // A marked atom on no cycle of marked atoms may lie on one through
        // others: the whole search tells.
        marked_search = false;
        ring_bonds(s, atoms, nmade, k);
        chain = false;
        for (size_t i = 0; i < nmade && !chain; i++) chain = atoms[i].arom && !onring[i];
    }
    std::vector<zkit_bond *> &ring = k.ring;
    ring.clear();
    PropAccess amark, bmark, fe;
    ZBinitPac(&amark, ef);
    ZBinitPac(&bmark, ef);
    int ketobit = -1;
    // The aromatic marks and the keto step's ring bit are the resolution's
    // alone: whatever ends it (a failure or an exception out of its steps),
    // the ensemble is left without them, as a finished resolution leaves it.
    struct Held {
        zkit_ens *ens;
        PropAccess &amark, &bmark;
        int &ketobit;
        ~Held() {
            if (ketobit >= 0) ZBreleaseBitSlot(&ens->r, ketobit);
            if (bmark.slot >= 0) ZBfreePropSlot(&ens->b, bmark.slot, ens->context);
            if (amark.slot >= 0) {
                ZBsetPacLock(&amark, 0);
                ZBfreePropSlot(&ens->a, amark.slot, ens->context);
            }
        }
    } held{ens, amark, bmark, ketobit};
    // Without the preparation steps the marks stay as written.  In the
    // decode's own ensemble with its own electron values, whose ring bonds
    // between marked atoms go to the resolver as a list, the marks are read
    // from the decoder's records and no atom property is attached for them.
    const bool ownslots = s.own && s.a_free >= 0 && s.a_charge >= 0;
    // The ring bonds of the whole search between atoms marked in the
    // records.
    auto marked_in_records = [&] {
        for (zkit_bond *b : rings)
            if (atoms[static_cast<size_t>(rec_of(b->atoms[0]))].arom && atoms[static_cast<size_t>(rec_of(b->atoms[1]))].arom)
                ring.push_back(b);
    };
    if (fresh && ownslots && !chain && !keto) {
        if (marked_search) {
            // (the list of the marked search is taken over as it is: the
            // whole search fills its own again where it is wanted)
            if (!rings.empty() && only_own_values(ens, s, amark, bmark)) ring.swap(k.rings);
        } else {
            marked_in_records();
            if (ring.empty() || !only_own_values(ens, s, amark, bmark)) ring.clear();
        }
    }
    const bool recmarks = !ring.empty();
    // Otherwise, in the decode's own ensemble, whose atoms are the records in
    // list order, the marks are copied from the records into an array the
    // preparation steps read and clear in place, and no atom property is
    // attached for them either.
    std::vector<char> &mk = k.marks;
    const bool listmarks = !recmarks && fresh && ownslots && records_cover(ens, atoms);
    if (listmarks) {
        mk.assign(atoms.size(), 0);
        for (size_t i = 0; i < nmade; i++) mk[i] = atoms[i].arom;
    }
    // The ring bonds between atoms marked in that array (the atoms numbered).
    auto marked_in_list = [&] {
        for (zkit_bond *b : rings)
            if (mk[static_cast<size_t>(rec_of(b->atoms[0]))] && mk[static_cast<size_t>(rec_of(b->atoms[1]))])
                ring.push_back(b);
    };
    // The ring bonds between atoms marked in the property.
    auto marked_in_property = [&] {
        for (zkit_bond *b : rings)
            if (cell(obj(b->atoms[0]), amark.slot) && cell(obj(b->atoms[1]), amark.slot)) ring.push_back(b);
    };
    // The resolution's choices between equal candidates, where it loads
    // only the listed bonds' atoms and their neighbours, and the placement
    // of the double bonds it leaves follow the order of the list: that of
    // the whole search.  The list of the marked search is the same set in
    // another order; it is put into that of the whole search before either
    // (the atoms numbered again: ring perception or a load may have used
    // the scratch cells).
    auto in_search_order = [&] {
        if (!marked_search) return;
        marked_search = false;
        number_atoms(ens, atoms);
        ring_bonds(s, atoms, nmade, k);
        ring.clear();
        if (recmarks) marked_in_records();
        else if (listmarks) marked_in_list();
        else marked_in_property();
    };
    if (!recmarks && !listmarks) {
        if (!ZBattachProp(ZBPROP(kA_ISAROMATIC), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &amark))
            return false;
        for (size_t i = 0; i < nmade; i++) set_cell(obj(atoms[i].atom), amark.slot, atoms[i].arom ? 1 : 0);
        // The marks are locked: the resolution's purges leave them for the
        // radical check after it.
        ZBsetPacLock(&amark, 1);
    }
    ZBinitPac(&fe, ef);
    if (ownslots) {
        // The decode's own slots, valid input values since the electron
        // bookkeeping.
        fe.ctl = &ens->a;
        fe.slot = s.a_free;
    } else {
        if (!ZBattachProp(ZBPROP(kA_FREE_ELECTRONS), ens, 0, ef, &fe)) return false;
        ZBpacSetPropStatus(&fe, 1, PROPORIGIN_FILE, -1);
        PropAccess charge;
        ZBinitPac(&charge, ef);
        if (ZBattachProp(ZBPROP(kA_FORMAL_CHARGE), ens, 0, ef, &charge))
            ZBpacSetPropStatus(&charge, 1, PROPORIGIN_FILE, -1);
    }
    // (radical centres of the rings take part in their double bonds)
    std::vector<zkit_atom *> lenders;
    if (!tallied || tally.lender) lend_ring_electrons(ens, atoms, nmade, fe.slot, lenders);
    // The preparation steps and the resolution share one snapshot of the
    // heavy atoms, loaded when the first of them runs.
    zkaro::Steps steps(ens, ef, &amark, listmarks ? mk.data() : nullptr);
    OrderFreeRanks ranks{ens, s, atoms, fe.slot};
    steps.rank_with(&OrderFreeRanks::fill, &ranks);
    // (nothing here reads the rings but the steps and the resolution)
    steps.rings_from_structure();
    if (chain) steps.chain();
    bool table = false;
    // (the keto step and the resolution done on the records: see below)
    bool ketodone = false, prechanged = false;
    int presolved = -1;
    if (keto) {
        // The keto step reads the element groups.  Where their table
        // computation would fill them (not valid yet, and their definition
        // asks for nothing but the values), it reads the element table
        // itself and none are attached; otherwise they are asked for once
        // the snapshot is loaded (through their definition).
        table = groups_by_table(ens, ef);
        // Usually the keto rings follow from the ring bonds: the keto step
        // is done on the records and the one-pass resolution follows, with
        // no snapshot loaded (where it does not settle the systems, the
        // marks go back and the steps run as below).  The ring blocks there
        // have one smallest set, which the records show: no ring list is
        // built.
        if (table && !chain && listmarks && !globcontrol.tracemask && !s.oddbonds && !s.orders_off &&
            (globcontrol.ringsetmode == 0 || globcontrol.ringsetmode == 1) &&
            (static_cast<uint32_t>(globcontrol.ringbondtypes) & 2u) && !ens->r.first && !ens->r.n &&
            !ens->r.status.setup && globcontrol.maxrings >= 0 &&
            ens->b.n <= static_cast<uint32_t>(globcontrol.maxrings)) {
            if (marked_search) {
                // (the ring bonds of the whole structure, in its order)
                marked_search = false;
                ring_bonds(s, atoms, nmade, k);
            }
            if (keto_in_records(s, atoms, nmade, k)) {
                k.saved.assign(mk.begin(), mk.end());
                for (int y : k.unmark) mk[static_cast<size_t>(y)] = 0;
                marked_in_list();
                if (ring.empty()) {
                    ketodone = true;
                } else if (fresh && only_own_values(ens, s, amark, bmark)) {
                    presolved = steps.resolve_keto_plain(ring, 1, &prechanged, nmade, six_of_records, &k);
                    ketodone = presolved >= 0;
                }
                if (!ketodone) {
                    std::copy(k.saved.begin(), k.saved.end(), mk.begin());
                    ring.clear();
                }
            }
        }
    }
    if (keto && !ketodone) {
        if (!table && steps.loaded()) {
            PropAccess groups;
            ZBinitPac(&groups, ef);
            bool hatoms = true;
            if (!element_groups(ens, s, atoms, ef, &groups, &hatoms) && !let_go_failure()) return false;
        }
        ketobit = steps.keto(table);
        // (the step's own inputs could not be had short of memory)
        if (ketobit < 0 && ZBgetLastErrorPtr(0, nullptr) == 1) return false;
    }
    if (ketodone) {
        // (the list made above)
    } else if (listmarks) {
        // (ring perception and the element groups' computation may have
        // used the scratch cells)
        if (!steps.structure_rings() || (keto && !table)) number_atoms(ens, atoms);
        marked_in_list();
    } else if (!recmarks) {
        marked_in_property();
    }
    // The decode's own ensemble: the resolver takes the marked bonds as a
    // list, and no bond property is attached for them.
    const bool ownlist = recmarks || (!ring.empty() && fresh && only_own_values(ens, s, amark, bmark));
    // Where the resolver leaves the system unsolved, the double bonds are
    // placed here (ring perception inside the resolver used the scratch
    // cells: the atoms are numbered again first).
    auto place_unsolved = [&] {
        in_search_order();
        number_atoms(ens, atoms);
        if (!place_double_bonds(s, atoms, nmade, ring, fe, ranks.made ? &ranks.byrec : nullptr)) {
            ZBresetError(-1);
            ZBerror(ef, kErrAromatic);
            ok = false;
        }
    };
    if (ownlist) {
        ZBresetError(-1);
        bool changed = prechanged;
        // Without the preparation steps, systems whose resolution needs no
        // ring list (most benzenoid ones) are resolved without building it;
        // whoever asks for the rings later builds them.
        int solved = presolved;
        if (!chain && !keto) {
            // (with the list of the marked search, the one-pass resolution
            // alone, whose outcome does not depend on the order)
            // (the list's atoms are records, numbered: the records are
            // the decode's own atoms, in list order)
            const size_t places = recmarks ? nmade : 0;
            // (the resolver is told where every bond of a marked atom is a
            // plain single one, as the records show: see singles above)
            const bool plainbonds = recmarks && !s.oddbonds && !s.orders_off && singles;
            // (with the list of the marked search, its atoms and their
            // places are known from it and the records)
            zkaro::PlainGiven given;
            const bool known = plainbonds && marked_search && plain_given(s, nmarked, k, given);
            solved = steps.resolve_without_rings(ring, 4, 1, &changed, marked_search, places, plainbonds,
                                                 known ? &given : nullptr);
            if (solved == zkaro::Steps::kNotPlain) {
                in_search_order();
                solved = steps.resolve_without_rings(ring, 4, 1, &changed, false, places, plainbonds);
            }
        }
        // (after the keto step, the list's atoms numbered in list order)
        if (solved < 0 && keto && !chain && listmarks)
            solved = steps.resolve_after_steps(ring, 1, ketobit, &changed, nmade);
        if (solved < 0) solved = steps.resolve(ring, 4, 1, ketobit, &changed);
        if (changed) {
            // Edits forget earlier computation failures; the marks go as
            // their purge would take them.
            ZBfreeFailureMemory(&ens->failure_memory, ens->context);
            PropDefinitionP ps = ZBgetPropDefinitionFromID(kB_ISAROMATIC, 0);
            if (ps && (ps->pflags & IMAGEUPDATE)) ens->gflags |= GFLAGS_CHANGED;
        }
        if (!solved) place_unsolved();
    } else if (!ring.empty()) {
        if (!ZBattachProp(ZBPROP(kB_ISAROMATIC), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &bmark)) {
            ok = false;
        } else {
            for (zkit_bond *b : ring) set_cell(obj(b), bmark.slot, 1);
            ZBresetError(-1);
            // The resolution purges the values computed from the orders and
            // electrons it changes: in the decode's own ensemble these are the
            // aromatic marks alone, which go here as the purge takes them.
            const bool own = fresh && only_own_values(ens, s, amark, bmark);
            bool changed = false;
            const int solved = steps.resolve(&bmark, 4, 1, ketobit, !own, &changed);
            if (own && changed) {
                // Edits forget earlier computation failures.
                ZBfreeFailureMemory(&ens->failure_memory, ens->context);
                if (bmark.slot >= 0) {
                    PropDefinitionP ps = bmark.ctl->propdesc[bmark.slot].ps;
                    if (ps && (ps->pflags & IMAGEUPDATE)) ens->gflags |= GFLAGS_CHANGED;
                    ZBfreePropSlot(bmark.ctl, bmark.slot, ens->context);
                    bmark.slot = -1;
                }
            }
            if (!solved) place_unsolved();
        }
    }
    give_back_electrons(lenders, fe.slot);
    if (bmark.slot >= 0) {
        ZBfreePropSlot(&ens->b, bmark.slot, ens->context);
        bmark.slot = -1;
    }
    if (ketobit >= 0) {
        ZBreleaseBitSlot(&ens->r, ketobit);
        ketobit = -1;
    }
    // Failed lookups inside ring perception leave no message behind.
    if (ok) ZBresetError(-1);
    if (ok) {
        // An unbracketed aromatic atom left with an odd electron takes a hydrogen.
        // (with the marks in the records, the atoms numbered again: ring
        // perception may have used the scratch cells)
        const bool inrecs = recmarks || listmarks;
        numbered = !inrecs;
        auto marked = [&](const zkit_atom *a) {
            if (!inrecs) return cell(reinterpret_cast<const zkit_chemobj *>(a), amark.slot) != 0;
            if (!numbered) {
                number_atoms(ens, atoms);
                numbered = true;
            }
            const int r = rec_of(a);
            if (r < 0 || static_cast<size_t>(r) >= nmade) return false;
            return recmarks ? atoms[static_cast<size_t>(r)].arom : mk[static_cast<size_t>(r)] != 0;
        };
        // (the records and the free-electron slot held apart; the records
        // are taken again after each hydrogen added, which may move them)
        const AtomRec *recs = atoms.data();
        const int freeslot = s.a_free;
        bool added = false;
        // (none to look for where the one-pass resolution had every marked
        // record's atom, the marks' own list, and left each with an even
        // count in this slot)
        const zkaro::PlainOutcome &plain = steps.plain_outcome();
        const bool even = recmarks && plain.atoms == nmarked && !plain.odd && plain.feslot == freeslot;
        for (size_t i = 0; i < (even ? 0 : nmade); i++) {
            const AtomRec &r = recs[i];
            if (r.bracket || !(recmarks ? r.arom : listmarks ? mk[i] != 0 : marked(r.atom))) continue;
            const int f = cell(obj(r.atom), freeslot);
            if (f % 2 == 0) continue;
            // Daylight-style input may leave such a radical beside a
            // terminal double-bonded atom.
            if (globcontrol.aromaticitymodel == 1 && daylight_radical(r.atom, s, marked)) continue;
            if (!add_hydrogen(ens, s, atoms, static_cast<int>(i), true, ef)) {
                ok = false;
                break;
            }
            set_cell(obj(atoms[i].atom), s.a_free, f - 1);
            set_cell(obj(atoms.back().atom), s.a_free, 0);
            atoms[i].hcount++;
            recs = atoms.data();
            added = true;
        }
        // The element groups, when the keto step (or a caller) left them
        // valid, do not cover these hydrogens: they are computed again when
        // asked for, as after the new atoms of a caller's ensemble.
        if (ok && added) {
            auto *major = reinterpret_cast<zkit_majorobj *>(ens);
            if (ZBneedValid(ZBPROP(kA_IUPAC_GROUP), major, ef, nullptr)) ZBpurgeProperty(major, ZBPROP(kA_IUPAC_GROUP), 0, ef);
        }
    }
    return ok;
}

}  // namespace

int postprocess(zkit_ens *ens, unsigned flags, Slots &s, std::vector<AtomRec> &atoms,
                const std::vector<std::pair<zkit_bond *, int>> &dirbonds,
                const std::vector<zkit_bond *> &closures, std::vector<int> &multiples, bool anychiral,
                ErrorFuncP ef) {
    const bool addh = !(flags & ZB_SMILES_NOHYDROGENS);
    int freeslot = -1;  // the free electrons are final there (see add_implicit_hydrogens)
    // The label extremes the grammar noted are put back as soon as the
    // status set has run instead of released by it: no label changes before
    // the hydrogens follow them (see restore_label_extremes).
    zkit_propdesc *heldatoms = nullptr, *heldbonds = nullptr;
    if (addh) {
        heldatoms = hold_label_extremes(ens->a, s.a_label, s.atom_labels);
        heldbonds = hold_label_extremes(ens->b, s.b_label, s.bond_labels);
    }
    ZBsetEnsPropsValid(ens);
    if (addh) {
        if (heldatoms) put_back_extremes(*heldatoms, s.atom_labels);
        else restore_label_extremes(ens->a, s.a_label, s.atom_labels);
        if (heldbonds) put_back_extremes(*heldbonds, s.bond_labels);
        else restore_label_extremes(ens->b, s.b_label, s.bond_labels);
    }
    // (the atoms are numbered as number_atoms numbers them: the grammar
    // gave each its place when it made its record)

    // Aromatic marks: multiple bonds between non-terminal atoms take them
    // away; an aromatic N=O with a terminal oxygen is an N-oxide.
    // (without a bond of order 2 or more there is nothing to look at)
    const size_t nmade = atoms.size();
    // (the bond slots held apart from the stores; a bond's order is looked
    // at first, as most bonds are single)
    const int ordercell = s.b_order, typecell = s.b_type;
    // (only the lower atoms of the bonds that set the flag have one to look
    // at, taken in the order of the records as a walk over all of them
    // takes them: a bond's step reads the marks and charges the steps
    // before it left)
    if (s.multiple && multiples.size() > 1) {
        std::sort(multiples.begin(), multiples.end());
        multiples.erase(std::unique(multiples.begin(), multiples.end()), multiples.end());
    }
    for (size_t m = 0; m < multiples.size() && s.multiple; m++) {
        const size_t i = static_cast<size_t>(multiples[m]);
        if (i >= nmade) continue;
        zkit_atom *a = atoms[i].atom;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (!b || cell(obj(b), ordercell) < 2 || b->nbatoms != 2 || !(cell(obj(b), typecell) & 2)) continue;
            zkit_atom *o = other_atom(b, a);
            const int oi = o ? rec_of(o) : -1;
            if (oi < static_cast<int>(i)) continue;  // each bond once, from its first atom
            AtomRec &ra = atoms[i], &ro = atoms[oi];
            const bool aterm = a->nabonds == 1, oterm = o->nabonds == 1;
            if (!aterm && !oterm) {
                ra.arom = ro.arom = false;
                continue;
            }
            AtomRec &n = aterm ? ro : ra;
            AtomRec &t = aterm ? ra : ro;
            if (globcontrol.aromaticitymodel != 1 && t.element == 8 && n.element == 7 && n.arom &&
                n.charge <= 0) {
                set_cell(obj(b), s.b_order, bond_order(b, s) - 1);
                s.orders_off = true;
                n.charge += 1;
                t.charge -= 1;
                set_cell(obj(n.atom), s.a_charge, n.charge);
                set_cell(obj(t.atom), s.a_charge, t.charge);
            }
        }
    }
    // (whether an atom keeps its mark is noted on the way: no later step
    // before the Kekule step marks one)
    bool anyarom = false;
    // (every bond a normal one where the grammar's plain bond step made them
    // all: see ring_bonds)
    const bool normal = !s.oddbonds && !s.orders_off;
    for (size_t i = 0; i < nmade; i++) {
        AtomRec &r = atoms[i];
        if (!r.arom) continue;
        bool partner = false;
        const zkit_atom *a = r.atom;
        for (uint32_t k = 0; k < a->nabonds && !partner; k++) {
            const zkit_bond *b = a->bonds[k];
            // (where every bond is a normal one, every place of the array
            // holds a two-atom bond: the decode stops at an open ring)
            if (!normal && (!b || b->nbatoms != 2 || !(cell(reinterpret_cast<const zkit_chemobj *>(b), typecell) & 2)))
                continue;
            const int oi = rec_of(b->atoms[0] == a ? b->atoms[1] : b->atoms[0]);
            partner = oi >= 0 && atoms[oi].arom;
        }
        if (!partner) r.arom = false;
        anyarom = anyarom || partner;
    }

    // Hydrogens of the unbracketed atoms.
    if (addh) {
        // (the decode's own atoms, all of types the grammar gave, need no
        // walk to be counted for the scopes of the counts)
        if (s.own && !(flags & ZB_SMILES_SMARTSMODES) && records_cover(ens, atoms))
            zb10::note_unusual_members(&ens->a, kAtomNormal, s.unusual);
        // (nor to find the extremes of the labels the new hydrogens and
        // their bonds follow: they were put back after the status set)
        // (the batch is asked for the last walk's cells only where that walk
        // may leave the hydrogens out: the cells cost the copies of the
        // hydrogens' image more)
        s.hydrogens_asked = !anyarom && dirbonds.empty();
        if (!add_implicit_hydrogens(ens, s, atoms, nmade, ef, &freeslot)) return 0;
    } else {
        for (size_t i = 0; i < nmade; i++) atoms[i].arom = false;
        anyarom = false;
    }

    // Atom stereo, relative to the labels.
    std::vector<std::pair<int, int>> atomstereo;
    std::vector<zkit_atom *> stereoh;  // hydrogens that carry stereo: A_IMPLICIT 0
    bool perceived = false;            // values computed from the bonds (allenes)
    if (anychiral) {
        PropAccess allene;
        ZBinitPac(&allene, ef);
        bool alleneok = false, allenetried = false;
        for (size_t i = 0; i < nmade; i++) {
            const int m = atoms[i].chiral;
            if (!m) continue;
            if ((m == 1 || m == -1) && cumulated_centre(atoms[i].atom, s)) {
                // Allene perception only where a marked atom is cumulated.
                if (!allenetried) {
                    allenetried = perceived = true;
                    alleneok = ZBneed(ZBPROP(kA_ALLENE), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &allene) != 0;
                    if (!alleneok && !let_go_failure()) return 0;
                }
                zkit_atom *ends[2] = {nullptr, nullptr};
                const int v =
                    alleneok ? allene_stereo(atoms[i].atom, m, &allene, s, closures, atoms, nmade, ends) : 0;
                // (the centre's atoms could not be had short of memory)
                if (v == 0 && alleneok && ZBgetLastErrorPtr(0, nullptr) == 1) return 0;
                atomstereo.emplace_back(static_cast<int>(i), v);
                // The hydrogens at the ends of a stereo allene carry its
                // configuration: they stay visible.
                if (globcontrol.keepstereohydrogens)
                    for (zkit_atom *e : ends) hydrogens_at(e, s, stereoh);
                continue;
            }
            atomstereo.emplace_back(static_cast<int>(i),
                                    (m == 1 || m == -1) ? normalised_atom_stereo(ens, atoms[i].atom, m, s, closures) : m);
        }
        if (allenetried) {
            // Allene perception used the scratch cells.
            number_atoms(ens, atoms);
        }
    }

    // Electron bookkeeping: free electrons from the charges and bond orders.
    // With nothing below to read them (no aromatic atom for the Kekule step,
    // no direction marks for the stereo perception) they are written by the
    // last walk over the records.
    if (!attach_prop_here(ens, kA_FREE_ELECTRONS, ef, &s.a_free, s.own, false)) return 0;
    const bool latefree = !anyarom && dirbonds.empty();
    // (their values as the hydrogen step left them, then)
    const bool knownfree = latefree && s.a_free >= 0 && s.a_free == freeslot;
    // (and here too, when no perception ran since: the values are those the
    // rule gives)
    const bool keptfree = !latefree && !perceived && s.a_free >= 0 && s.a_free == freeslot;
    // (the walk numbers the atoms for the Kekule step when the records are
    // every atom)
    const bool numbered = !latefree && records_cover(ens, atoms);
    {
        // (the records, their count and the slots held apart from the
        // stores into the cells)
        // (made for whether the atoms are numbered and the free electrons
        // kept, which hold for every record)
        auto walk = [&](auto numbering, auto kept) {
            constexpr bool kNumbered = decltype(numbering)::value, kKept = decltype(kept)::value;
            const AtomRec *recs = atoms.data();
            const size_t nrecs = latefree ? 0 : atoms.size();
            const int chargeslot = s.a_charge, freecell = s.a_free;
            // (roomy: the record has cells for both slots, so that they are
            // stored without a test of its count)
            auto one = [&](size_t i, auto roomy) {
                constexpr bool kRoomy = decltype(roomy)::value;
                ask_ahead(recs, nrecs, i, !kKept);
                const AtomRec &r = recs[i];
                zkit_chemobj *o = obj(r.atom);
                if (kNumbered) o->scratch.ll = static_cast<int64_t>(i) + 1;
                // (the atom's cells, which the stores into them leave where
                // they are)
                PropValue *const pv = o->pval;
                uint8_t *const okc = o->ok;
                const int cells = kRoomy ? INT_MAX : o->pvslot_alloc;
                if (kRoomy || (chargeslot >= 0 && chargeslot < cells)) {
                    pv[chargeslot].l = r.charge;
                    okc[chargeslot] = 1;
                }
                // A hypervalent atom ("[CH+](C)(C)C") keeps its negative count,
                // as the property's own rule gives it.
                if (!kKept)
                    set_cell(o, freecell, shell_electrons(r.element) - r.charge - order_sum(r.atom, s));
                else if (kRoomy || freecell < cells)
                    okc[freecell] = 1;
            };
            // The grammar's records first: none was made with fewer cells
            // than s.grammar_cells, and cells only grow (as in the last walk
            // below).
            size_t i = 0;
            const int high = kKept ? std::max(chargeslot, freecell) : chargeslot;
            if (nmade <= nrecs && nmade == s.grammar_records && chargeslot >= 0 && high < s.grammar_cells)
                for (; i < nmade; i++) one(i, std::true_type{});
            for (; i < nrecs; i++) one(i, std::false_type{});
        };
        if (!latefree)
            with(numbered, [&](auto numbering) { with(keptfree, [&](auto kept) { walk(numbering, kept); }); });
    }
    // Charges and free electrons are input values: edits that taint them keep
    // them unless forced.
    zb10::set_status(&ens->a, s.a_free, 1, PROPORIGIN_FILE, -1);
    zb10::set_status(&ens->a, s.a_charge, 1, PROPORIGIN_FILE, -1);

    // Kekule form through the aromatic-bond resolver, then a hydrogen for
    // every unbracketed atom the pi system left with an odd electron.
    const bool fresh = s.own && !perceived && !(flags & ZB_SMILES_SMARTSMODES);
    if (addh && anyarom && !kekule(ens, s, atoms, nmade, fresh, numbered, multiples, ef)) return 0;

    // Double-bond stereo from the direction marks, on the bonds stereo
    // perception finds stereogenic (B_STEREOGENIC 3 or 4) in the Kekule form.
    // A query leaves the hydrogens of its atoms open, so there every double
    // bond marked on both sides takes the configuration as written.
    const bool query = (flags & ZB_SMILES_SMARTSMODES) != 0;
    std::vector<std::pair<zkit_bond *, int>> bondstereo;
    std::vector<zkit_bond *> crossed;
    PropAccess stg;
    ZBinitPac(&stg, ef);
    if (!dirbonds.empty() &&
        !ZBneed(ZBPROP(kB_STEREOGENIC), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &stg) && !let_go_failure())
        return 0;
    if (!dirbonds.empty() && (stg.slot >= 0 || query)) {
        number_atoms(ens, atoms);
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch.ll = 0;
        for (auto &db : dirbonds) obj(db.first)->scratch.ll = db.second;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            if (!normal_bond(b, s) || bond_order(b, s) != 2) continue;
            const int32_t g = stg.slot >= 0 ? cell(o, stg.slot) : 0;
            if (g != 3 && g != 4 && !query) continue;
            // The middle bond of a cumulene takes the ligands of the chain's
            // end atoms; their hydrogens stay implicit.
            const Chain ca = cumulene_end(b->atoms[0], b->atoms[1], s);
            const Chain cb = cumulene_end(b->atoms[1], b->atoms[0], s);
            const bool cumulene = ca.end != b->atoms[0] || cb.end != b->atoms[1];
            Side x = bond_side(ca.end, ca.before, s);
            Side y = bond_side(cb.end, cb.before, s);
            for (Side *side : {&x, &y})
                if (side->d && !cumulene)
                    stereoh.insert(stereoh.end(), side->hydrogens.begin(), side->hydrogens.end());
            // A cumulene's configuration lies in the ligands of its ends.
            if (cumulene && globcontrol.keepstereohydrogens) {
                hydrogens_at(ca.end, s, stereoh);
                hydrogens_at(cb.end, s, stereoh);
            }
            if (!x.d || !y.d) {
                // A stereogenic double bond the text left open is drawn and
                // written as either configuration.
                if (g == 3 && !cumulene) crossed.push_back(b);
                continue;
            }
            int p = x.d == y.d ? 1 : -1;
            if (x.s >= x.o) p = -p;
            if (y.s >= y.o) p = -p;
            // +1: the lowest-labelled ligands lie on opposite sides.
            bondstereo.emplace_back(b, -p);
        }
    }
    for (zkit_atom *h : stereoh) {
        const int hi = rec_of(h);
        if (hi >= 0) atoms[hi].implicit = false;
    }


    // Values that edits above would have invalidated are written last.  In
    // the decode's own ensemble the descriptors the steps above released
    // went through the releases that clear every member's cells.
    // (the default of the implicit marks, when every atom is in the records,
    // is stored by the last walk over them instead of a walk of its own)
    const bool cover = records_cover(ens, atoms);
    zkobj::LeftFill implicits;
    const bool leave = cover;
    if (!attach_prop_here(ens, kA_LABEL_STEREO, ef, &s.a_lstereo, s.own, s.own) ||
        !attach_prop_here(ens, kB_LABEL_STEREO, ef, &s.b_lstereo, s.own, s.own) ||
        !attach_implicit(ens, s.own, ef, &s.a_implicit, s.own, leave ? &implicits : nullptr))
        return 0;
    for (auto &as : atomstereo) set_cell(obj(atoms[as.first].atom), s.a_lstereo, as.second);
    for (auto &bs : bondstereo) set_cell(obj(bs.first), s.b_lstereo, bs.second);
    if (!crossed.empty()) {
        PropAccess bflags;
        ZBinitPac(&bflags, ef);
        // Display flags as they are, or their defaults (no wedges computed).
        if ((!ZBneedValid(ZBPROP(kB_FLAGS), reinterpret_cast<zkit_majorobj *>(ens), ef, &bflags) &&
             !ZBattachProp(ZBPROP(kB_FLAGS), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &bflags)) ||
            bflags.slot < 0)
            return 0;
        for (zkit_bond *b : crossed)
            if (bflags.slot < obj(b)->pvslot_alloc) obj(b)->pval[bflags.slot].u |= kCrossedBond;
    }
    // (the scratch cells of the atoms cleared on the way when the records
    // are every atom)
    const int isotopes = cover && s.drop_isotopes ? s.a_isotope : -1;
    const int implicit = implicits.done ? s.a_implicit : -1;
    // The batch's hydrogens already hold what the last walk writes on them
    // when they are the records past the grammar's, all made alike with the
    // final cells for the walk's slots, nothing since wrote them one by one
    // (no Kekule step or electron walk, no direction marks, no allene
    // perception, no stereo hydrogens), the free electrons are the ones the
    // hydrogen step left, and one of them holds those values now.
    const bool skiph = latefree && knownfree && !perceived && stereoh.empty() && s.hydrogens_final &&
                       atoms.size() > nmade &&
                       skip_hydrogens(s, obj(atoms[nmade].atom), implicit, implicits.value, isotopes, cover);
    {
        // (the records, their count, the slots and the default held apart
        // from the stores into the cells)
        // (the walk made for the flags that hold for every record: the
        // default of the implicit marks stored, the charges and free
        // electrons written here, the scratch cells and the isotopes
        // cleared)
        auto walk = [&](auto implicitset, auto late, auto clear, auto dropped) {
            constexpr bool kImplicit = decltype(implicitset)::value, kLate = decltype(late)::value;
            constexpr bool kClear = decltype(clear)::value, kDropped = decltype(dropped)::value;
            // (the walk's own copies, which no store into a cell can reach)
            const AtomRec *const recs = atoms.data();
            const size_t nrecs = atoms.size(), made = nmade;
            const int chargeslot = s.a_charge, freecell = s.a_free, implicitslot = s.a_implicit;
            const int implicitcell = implicit, isotopecell = isotopes;
            const PropValue implicitvalue = implicits.value;
            const bool ahead = latefree && !knownfree, known = knownfree;
            // (the cells of one record, which the stores into them leave
            // where they are; set_cell's stores)
            struct Cells {
                PropValue *pv;
                uint8_t *okc;
                int cells;
                void put(int slot, int32_t v) const {
                    if (slot >= 0 && slot < cells) {
                        pv[slot].l = v;
                        okc[slot] = 1;
                    }
                }
            };
            auto common = [&](zkit_chemobj *o, const Cells &c) {
                if (kClear) o->scratch.ll = 0;
                // (a record with cells has both arrays: every maker of
                // cells sets them with the count, as put() relies on too)
                if (kDropped && isotopecell < c.cells) {
                    std::memset(static_cast<void *>(&c.pv[isotopecell]), 0, sizeof c.pv[isotopecell]);  // (pv_null)
                    c.okc[isotopecell] = 0;
                }
            };
            // (the hydrogens' loop is left out when each of them holds what
            // it would write: see skip_hydrogens)
            const size_t hfrom = skiph ? made : nrecs;
            // (from the last record: the hydrogens were made last, and their
            // records are still in the caches)
            // The records past the grammar's are the hydrogens added since:
            // element 1, no charge, each one's implicit mark its own value
            // over the default (the default's cell is the mark's).
            for (size_t i = hfrom; i-- > made;) {
                ask_behind(recs, i, ahead);
                const AtomRec &r = recs[i];
                zkit_chemobj *o = obj(r.atom);
                const Cells c{o->pval, o->ok, o->pvslot_alloc};
                if (kImplicit) {
                    if (implicitcell < c.cells) {
                        PropValue v = implicitvalue;
                        v.l = r.implicit ? 1 : 0;
                        c.pv[implicitcell] = v;
                        c.okc[implicitcell] = 1;
                    }
                } else {
                    c.put(implicitslot, r.implicit ? 1 : 0);
                }
                if (kLate) {
                    c.put(chargeslot, 0);
                    if (!known)
                        c.put(freecell, shell_electrons(1) - order_sum(r.atom, s));
                    else if (freecell < c.cells)
                        c.okc[freecell] = 1;
                }
                common(o, c);
            }
            // The grammar's records, none made with fewer cells than
            // s.grammar_cells (and cells only grow), have a cell for every
            // slot written here when each is below that count: the same
            // stores, in the same order, without the tests of the count.
            const int low = std::min(std::min(chargeslot, implicitslot),
                                     std::min(kLate ? freecell : chargeslot, kDropped ? isotopecell : chargeslot));
            const int high = std::max(std::max(chargeslot, implicitslot),
                                      std::max(std::max(kLate ? freecell : chargeslot, kDropped ? isotopecell : chargeslot),
                                               kImplicit ? implicitcell : chargeslot));
            if (made <= nrecs && made == s.grammar_records && low >= 0 && high < s.grammar_cells) {
                for (size_t i = made; i-- > 0;) {
                    ask_behind(recs, i, ahead);
                    const AtomRec &r = recs[i];
                    zkit_chemobj *o = obj(r.atom);
                    PropValue *const pv = o->pval;
                    uint8_t *const okc = o->ok;
                    if (kImplicit) pv[implicitcell] = implicitvalue;
                    pv[chargeslot].l = r.charge;
                    okc[chargeslot] = 1;
                    if (kLate) {
                        if (!known) pv[freecell].l = shell_electrons(r.element) - r.charge - order_sum(r.atom, s);
                        okc[freecell] = 1;
                    }
                    if (r.hydrogen) {
                        pv[implicitslot].l = r.implicit ? 1 : 0;
                        okc[implicitslot] = 1;
                    }
                    if (kClear) o->scratch.ll = 0;
                    if (kDropped) {
                        std::memset(static_cast<void *>(&pv[isotopecell]), 0, sizeof pv[isotopecell]);  // (pv_null)
                        okc[isotopecell] = 0;
                    }
                }
                return;
            }
            for (size_t i = made < nrecs ? made : nrecs; i-- > 0;) {
                ask_behind(recs, i, ahead);
                const AtomRec &r = recs[i];
                zkit_chemobj *o = obj(r.atom);
                const Cells c{o->pval, o->ok, o->pvslot_alloc};
                if (kImplicit && implicitcell < c.cells) c.pv[implicitcell] = implicitvalue;
                c.put(chargeslot, r.charge);
                if (kLate) {
                    if (!known)
                        c.put(freecell, shell_electrons(r.element) - r.charge - order_sum(r.atom, s));
                    else if (freecell < c.cells)
                        c.okc[freecell] = 1;
                }
                if (r.hydrogen) c.put(implicitslot, r.implicit ? 1 : 0);
                common(o, c);
            }
        };
        // (the isotopes are dropped only where the records are every atom)
        with(implicit >= 0, [&](auto implicitset) {
            with(latefree, [&](auto late) {
                if (isotopes >= 0) walk(implicitset, late, std::true_type{}, std::true_type{});
                else with(cover, [&](auto clear) { walk(implicitset, late, clear, std::false_type{}); });
            });
        });
    }
    s.isotopes_cleared = isotopes >= 0;
    clear_scratch(ens, cover);
    // The decoded values are input values: origin "File", and no taint mark
    // left behind by the steps above.
    for (int slot : {s.a_type, s.a_element, s.a_charge, s.a_isotope, s.a_free})
        if (slot >= 0) zb10::set_status(&ens->a, slot, 1, PROPORIGIN_FILE, -1);
    for (int slot : {s.b_type, s.b_order})
        if (slot >= 0) zb10::set_status(&ens->b, slot, 1, PROPORIGIN_FILE, -1);
    for (zkit_control *l : {&ens->a, &ens->b})
        if (zkit_propdesc *const pd = l->propdesc) {
            // (the descriptors and their count held apart from the marks'
            // stores)
            const unsigned nd = l->status.pvslot_alloc;
            // (one store a descriptor: the loop's own steps shared by eight)
#pragma GCC unroll 8
            for (unsigned i = 0; i < nd; i++) pd[i].status.tainted = 0;
        }
    ZBclearAllEnsFiltersAndMinMax(ens);
    return 1;
}

}  // namespace zbsmi
