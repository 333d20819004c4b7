// The ensemble side of stereo perception: the snapshot of atoms, bonds and
// rings the computations work on, and the compute functions of A_STEREOGENIC
// and B_STEREOGENIC.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compute/zkit_picenter_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "compute/zkit_xprops1_int.h"
#include "perception/zkit_aresolv_int.h"
#include "perception/zkit_aroshare_int.h"
#include "perception/zkit_ring_int.h"
#include "perception/zkit_stereo_bounds_int.h"
#include "perception/zkit_stereo_int.h"
#include "objects/zkit_codes_int.h"
#include "perception/zkit_terminal_int.h"
#include "properties/zkit_filter_int.h"
#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace zkst {

void derive_values(Graph &g, const int *ringedges, const int *blocks);  // zkit_stereo_derive.cpp

namespace {

// A slot's integer values read (0 outside the slot range) and written as
// cell() and set_cell() do, with the slot and its width settled once for
// the many objects a load reads and a computation writes.
using Cells = zkaro::CellReader;

// The same, read from rows the load has found to hold the slot (see
// row_end) without a test of the slot: row_end() is past every slot for a
// property without one, so that its rows are never read (the object reads
// give 0).
class RowCells : public Cells {
public:
    explicit RowCells(const PropAccess *pac)
        : Cells(pac), slot_(slot() >= 0 ? slot() : 0), wide_(pac && zkaro::is_64bit(pac)) {}
    [[gnu::always_inline]] long in_row(const PropValue *row) const {
        return wide_ ? static_cast<long>(row[slot_].ll) : row[slot_].l;
    }
    int row_end() const { return slot() >= 0 ? slot() + 1 : kNoRow; }
    // The slot a row is read at, and whether its cells are 64 bits wide.
    int row_slot() const { return slot_; }
    bool wide() const { return wide_; }

private:
    static constexpr int kNoRow = 1 << 30;
    int slot_;
    bool wide_;
};

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// A property computed when needed, with errors reported; the definition is
// found by its code after the first time.  A value valid on the ensemble's
// own lists is answered in place, as the request's fast path answers it.
bool need_one(zkit_ens *ens, zbrank::NameCache &name, ErrorFuncP ef, PropAccess *pac) {
    PropDefinitionP ps = zbrank::definition(name);
    if (zb10::valid_in_place(ps, major(ens), ef, pac)) return true;
    ZBinitPac(pac, ef);
    if (!ps) return ZBneed(ZBPROP(name.name), major(ens), 0, ef, pac) != 0;
    return ZBneedPS(ps, major(ens), nullptr, 0, ef, pac) != 0;
}

// The atom and bond lists of an ensemble as the code-to-slot table tells
// them, seen once for the load's inputs of those classes; a request made
// (one that may compute or set up a list) has them seen again.
struct LoadLists {
    zb10::OwnListSeen atoms, bonds;
    explicit LoadLists(zkit_ens *ens) { see(ens); }
    void see(zkit_ens *ens) {
        atoms = zb10::see_own_list(major(ens), P_ATOM);
        bonds = zb10::see_own_list(major(ens), P_BOND);
    }
    const zb10::OwnListSeen &of(PropDefinitionP ps) const {
        return ps && static_cast<int>(ps->pobjclass) == P_BOND ? bonds : atoms;
    }
};

// A loader input's definition found by name, kept with the generation of
// the names when it did not change meanwhile.
[[gnu::noinline]] PropDefinitionP find_kept(Snapshot::KeptDefinition &k, zbrank::NameCache &name) {
    const uint64_t gen = zbp::names_generation.load(std::memory_order_acquire);
    PropDefinitionP ps = zbrank::definition(name);
    k.def = ps;
    k.text = ps ? ps->author.itemname : nullptr;
    k.gen = k.text && zbp::names_generation.load(std::memory_order_acquire) == gen ? gen : 0;
    return ps;
}
// The definition the look-up by name finds: the kept one while the
// generation is the same and it still bears the name text it bore.
[[gnu::always_inline]] inline PropDefinitionP kept_input(Snapshot::KeptDefinition &k, zbrank::NameCache &name) {
    if (k.gen == zbp::names_generation.load(std::memory_order_acquire) && k.def->author.itemname == k.text)
        return k.def;
    return find_kept(k, name);
}

// The loader's inputs by their places in the snapshot's kept definitions.
enum KeptInput : size_t {
    kElement, kType, kCharge, kLabel, kBondType, kBondOrder, kBondLabel, kIsotope, kFlags,
    kIupacGroup, kVertexDegree, kGeometry, kBridgehead, kRingAromatic, kBondRingCount, kPicenter, kPseRow,
    kRingCount, kAroRingCount, kBondAroRingCount, kValence, kFreeElectrons, kTerminalDistance, kKeptInputs
};
static_assert(kKeptInputs == Snapshot::kKeptDefinitions);

// A property's slot when its values are valid already (nothing computed);
// the definition is the one kept while the names stay the same.  Most of these
// ask for a property the ensemble has no slot of: where the ensemble's
// code-to-slot table tells (no slot named, or a slot of the definition
// whose status is read without wait), the answer is the one the request
// gives on its first test, made here without the call.
// valid_one's answer once the definition's slot is looked up in the code-to-slot
// table (slot and ctl as zb10::own_table_slot gives them); *requested: whether
// the request was made.
[[gnu::always_inline]] inline bool valid_of_slot(zkit_ens *ens, PropDefinitionP ps, int slot, zkit_control *ctl,
                                                 PropAccess *pac, bool *requested) {
    bool ok;
    *requested = false;
    if (slot == -2) {
        zb10::clear_pac(pac, nullptr);
        ok = false;
    } else if (const zkit_propdesc *d = slot >= 0 ? &ctl->propdesc[slot] : nullptr;
               d && !(d->status.underway && (d->tid || d->underwayuntil))) {
        if (d->status.valid) zb10::fill_found_pac(pac, ctl, slot, nullptr);
        else zb10::clear_pac(pac, nullptr);
        ok = d->status.valid && pac->slot >= 0;
    } else {
        // (the request fills the record on every path, found or not)
        ok = ZBneedValidPS(ps, major(ens), nullptr, pac) && pac->slot >= 0;
        *requested = true;
    }
    if (!ok) ZBresetError(-1);
    return ok;
}

bool valid_one(zkit_ens *ens, Snapshot::KeptDefinition &k, zbrank::NameCache &name, PropAccess *pac) {
    PropDefinitionP ps = kept_input(k, name);
    if (!ps) {
        ZBinitPac(pac, nullptr);
        return false;
    }
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_table_slot(ps, major(ens), &ctl);
    bool requested;
    return valid_of_slot(ens, ps, slot, ctl, pac, &requested);
}

// need_one with the lists seen once: a value valid in place is answered as
// need_one answers it; otherwise the request is made and the lists are
// seen again.
[[gnu::always_inline]] inline bool need_seen(zkit_ens *ens, LoadLists &lists, Snapshot::KeptDefinition &k,
                                             zbrank::NameCache &name, ErrorFuncP ef, PropAccess *pac) {
    PropDefinitionP ps = kept_input(k, name);
    if (zb10::valid_in_place(lists.of(ps), ps, major(ens), ef, pac)) return true;
    const bool ok = need_one(ens, name, ef, pac);
    lists.see(ens);
    return ok;
}

// valid_one with the lists seen once (it makes a request only where the
// table does not tell, after which the lists are seen again).
[[gnu::always_inline]] inline bool valid_seen(zkit_ens *ens, LoadLists &lists, Snapshot::KeptDefinition &k,
                                              zbrank::NameCache &name, PropAccess *pac) {
    PropDefinitionP ps = kept_input(k, name);
    if (!ps) {
        ZBinitPac(pac, nullptr);
        return false;
    }
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_table_slot(lists.of(ps), ps, major(ens), &ctl);
    bool requested;
    const bool ok = valid_of_slot(ens, ps, slot, ctl, pac, &requested);
    if (requested) lists.see(ens);
    return ok;
}

// A property asked for by name: computed when needed; false, with the
// error cleared, when it cannot be had (the candidates then go without).
bool need_named(zkit_ens *ens, zbrank::NameCache &name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) return false;
    const bool ok = ZBneedPS(ps, major(ens), nullptr, 0, nullptr, pac) && pac->slot >= 0;
    if (!ok) {
        ZBresetError(-1);
        ZBinitPac(pac, nullptr);
    }
    return ok;
}

// A definition whose built-in rule gives its values as they are to every
// atom of type 1: the bound function, no backup, timing or properties to
// compute first, and no filters but built-in ones on A_TYPE that pass type
// 1.  Its values can then be had by the rule itself on a structure of atoms
// of type 1 only.
bool by_rule(PropDefinitionP ps, PropComputeFunc fn) {
    if (!ps || __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != fn || (ps->pflags & (AUTOBACKUP | TIMING)) ||
        (ps->pprecompute && *ps->pprecompute))
        return false;
    // The rules start from a zero cell (a count rule adds to the default).
    if (ps->pdefault && *ps->pdefault && std::strcmp(ps->pdefault, "0") != 0) return false;
    // (most definitions have no filter: one test over the entries)
    if (!zb10::any_filter_entry(ps)) return true;
    return zkfilter::only_type1_filters(ps, zbrank::definition(ZBNAME("A_TYPE")));
}

// A switch of a definition's parameter list (kept per thread with the list).
bool switch_of(PropDefinitionP ps, zkring::RingSwitch which) {
    char **p = ps ? ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(ps))) : nullptr;
    return zkring::ring_switch(p ? *p : nullptr, which);
}

// The "countenvelopes" switch of a ring count definition (A_RING_COUNT,
// A_ARORING_COUNT or B_ARORING_COUNT: 0-2).
bool count_envelopes(PropDefinitionP ps, int) { return switch_of(ps, zkring::RingSwitch::kCountEnvelopes); }

// The bond of a ring edge as the ring properties take it: the first bond
// of a, in its own order, that joins b and has a type bit of the ring bond
// types (any type when none).
const zkit_chemobj *ring_edge(const zkit_atom *a, const zkit_atom *b, const Cells &btr) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *bd = a->bonds[i];
        if (!bd) continue;
        bool joins = false;
        for (uint32_t j = 0; j < bd->nbatoms && !joins; j++) joins = bd->atoms[j] == b;
        const auto *o = reinterpret_cast<const zkit_chemobj *>(bd);
        if (joins && (!mask || (static_cast<uint32_t>(btr(o)) & mask))) return o;
    }
    return nullptr;
}

// A_RING_COUNT, A_ARORING_COUNT and B_ARORING_COUNT (those asked for) by
// the rules of their computation, from the snapshot's rings, which are all
// the rings of the ensemble in their order: an atom counts the rings that
// are counted (smallest-set rings, envelopes with "countenvelopes") and
// hold it; the aromatic counts take aromatic rings that are counted (for
// atoms also an aromatic ring that holds a whole non-aromatic one, without
// "countenvelopes") and, for the normal bonds, non-aromatic rings other
// than envelopes that lie in a larger aromatic ring.
bool ring_counts(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, const Cells &btr, bool rc, bool arc,
                 bool barc) {
    Graph &g = snap.g;
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelope = 8u;
    if (rc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_RING_COUNT")), 0);
        for (Atom &a : g.atoms) a.ringcount = 0;
        for (const Ring &r : g.rings)
            if ((r.rtype & kSmallest) || (env && (r.rtype & kEnvelope)))
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].ringcount++;
    }
    if (!arc && !barc) return true;
    PropAccess ar;
    if (!need_one(ens, ZBNAME("R_AROMATIC"), ef, &ar)) return false;
    std::vector<int> &aro = g.work;
    aro.clear();
    const Cells arr(&ar);
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) aro.push_back(arr(o) == 1 ? 1 : 0);
    if (aro.size() != g.rings.size()) return false;
    // (kept for a caller that asked for the aromatic atoms, see
    // share_aromatic_atoms: the rings are every ring of the structure)
    snap.aromatic.assign(aro.begin(), aro.end());
    snap.aromaticknown = true;
    if (arc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("A_ARORING_COUNT")), 1);
        for (Atom &a : g.atoms) a.aroringcount = 0;
        for (size_t k = 0; k < g.rings.size(); k++) {
            const Ring &r = g.rings[k];
            if (!aro[k]) continue;
            bool count = (r.rtype & kSmallest) || (env && (r.rtype & kEnvelope));
            for (size_t in = 0; in < g.rings.size() && !count && !env; in++) {
                const Ring &s = g.rings[in];
                if (in == k || aro[in] || r.atoms.size() <= s.atoms.size()) continue;
                bool all = true;
                for (int x : s.atoms)
                    all = all && std::find(r.atoms.begin(), r.atoms.end(), x) != r.atoms.end();
                count = all;
            }
            if (count)
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].aroringcount++;
        }
    }
    if (barc) {
        const bool env = count_envelopes(zbrank::definition(ZBNAME("B_ARORING_COUNT")), 2);
        for (Bond &b : g.bonds) b.aroringcount = 0;
        size_t k = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next, k++) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            const Ring &r = g.rings[k];
            const uint32_t t = r.rtype;
            const bool take = aro[k] ? (t & kSmallest) || (env && (t & kEnvelope))
                                     : !(t & kEnvelope) && ZBringIsInAromaticEnvelope(&ens->r, c, &ar);
            if (!take) continue;
            for (uint32_t i = 0; i < c->nobjs; i++) {
                const uint32_t j = (i + 1) % c->nobjs;
                const zkit_chemobj *b = ring_edge(reinterpret_cast<const zkit_atom *>(c->objs[i]),
                                                  reinterpret_cast<const zkit_atom *>(c->objs[j]), btr);
                if (!b || btr(b) != kTypeNormal) continue;
                // A bond of the snapshot that joins the edge's second atom
                // is one of that atom's bonds in the snapshot (every ring
                // atom is one, the rings being read whole).
                for (int bi : g.atoms[static_cast<size_t>(r.atoms[j])].bonds)
                    if (reinterpret_cast<const zkit_chemobj *>(snap.bonds[static_cast<size_t>(bi)]) == b) {
                        g.bonds[static_cast<size_t>(bi)].aroringcount++;
                        break;
                    }
            }
        }
    }
    return true;
}

// Whether A_GEOMETRY has to be computed for the square-planar atoms (10),
// the only geometry stereo reads: not when its built-in rule can give no
// atom 10 (its group, free electrons and vertex degree, the degree bounded
// by the atom's bonds while its built-in rule has not run).
bool geometry_needed(zkit_ens *ens, Snapshot &snap, bool havefe, bool bytable) {
    PropDefinitionP ps = kept_input(snap.keptdefs[kGeometry], ZBNAME("A_GEOMETRY"));
    if (!ps || __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != ZBgetA_GEOMETRY || !havefe) return true;
    PropAccess grp, vd;
    // The group from the element table, as its rule gives it to atoms of
    // type 1, when it is not valid.
    bool table = false;
    if (!valid_one(ens, snap.keptdefs[kIupacGroup], ZBNAME("A_IUPAC_GROUP"), &grp)) {
        table = bytable && by_rule(kept_input(snap.keptdefs[kIupacGroup], ZBNAME("A_IUPAC_GROUP")), ZBgetTableProp);
        if (!table && !need_named(ens, ZBNAME("A_IUPAC_GROUP"), &grp)) return true;
    }
    const bool vdvalid = valid_one(ens, snap.keptdefs[kVertexDegree], ZBNAME("A_VERTEX_DEGREE"), &vd);
    if (!vdvalid) {
        PropDefinitionP vps = kept_input(snap.keptdefs[kVertexDegree], ZBNAME("A_VERTEX_DEGREE"));
        if (!vps || __atomic_load_n(&vps->computefunc, __ATOMIC_RELAXED) != ZBgetA_VERTEX_DEGREE) return true;
    }
    const Cells vdr(&vd), grpr(&grp);
    // With the table's groups every carbon has one group, and the rule
    // reads free electrons only above neon: one answer for all carbons.
    const bool nocarbon = table && !zb18::may_be_square_planar(kC, eldata[kC].group, 0, 4);
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        const auto *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        const Atom &a = snap.g.atoms[i];
        if (nocarbon && a.element == kC) continue;
        const int degree = vdvalid ? static_cast<int>(vdr(o)) : a.nbonds;
        // (an atom of fewer than four is never square planar: its group is
        // not looked up)
        if (degree < 4) continue;
        const int group = table ? (a.element >= 1 && a.element <= ZB_MAXELEMENT ? eldata[a.element].group : 0)
                                : static_cast<int>(grpr(o));
        if (zb18::may_be_square_planar(a.element, group, a.fe, degree)) return true;
    }
    return false;
}

// The geometries read where they can be other than 0; whether an atom is
// then square planar with two counted hydrogens or more (none is without
// geometries: every atom keeps 0).
bool read_geometry(zkit_ens *ens, Snapshot &snap, bool havefe, bool bytable) {
    PropAccess geo;
    if (!valid_one(ens, snap.keptdefs[kGeometry], ZBNAME("A_GEOMETRY"), &geo) &&
        (!geometry_needed(ens, snap, havefe, bytable) || !need_named(ens, ZBNAME("A_GEOMETRY"), &geo)))
        return false;
    const Cells geor(&geo);
    bool planarh = false;
    for (size_t i = 0; i < snap.atoms.size(); i++) {
        Atom &a = snap.g.atoms[i];
        a.geometry = static_cast<int>(geor(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
        planarh = planarh || (a.geometry == kSquarePlanar && a.nh >= 2);
    }
    return planarh;
}

// A_BRIDGEHEAD decides candidates of nitrogen, phosphorus, arsenic and
// antimony only; its built-in rule gives 1 to atoms in more than two rings
// (A_RING_COUNT) alone, so without such an atom it is not computed.
void read_bridgeheads(zkit_ens *ens, Snapshot &snap) {
    PropAccess bh;
    if (!valid_one(ens, snap.keptdefs[kBridgehead], ZBNAME("A_BRIDGEHEAD"), &bh)) {
        PropDefinitionP ps = kept_input(snap.keptdefs[kBridgehead], ZBNAME("A_BRIDGEHEAD"));
        bool needed = !ps || __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != ZBgetA_BRIDGEHEAD;
        for (size_t i = 0; i < snap.atoms.size() && !needed; i++) {
            const Atom &a = snap.g.atoms[i];
            needed = a.ringcount > 2 && (a.element == kN || a.element == kP || a.element == kAs ||
                                         a.element == kSb);
        }
        if (!needed || !need_named(ens, ZBNAME("A_BRIDGEHEAD"), &bh)) return;
    }
    const Cells bhr(&bh);
    for (size_t i = 0; i < snap.atoms.size(); i++)
        snap.g.atoms[i].bridgehead = bhr(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])) != 0;
}

}  // namespace

void Graph::clear() {
    atoms.clear();
    bonds.clear();
    rings.clear();
    adj.clear();
    bondrings.clear();
    ringatoms.clear();
    isotopes = aromaticsingle = false;
    hashed = false;
}

void Snapshot::clear() {
    g.clear();
    atoms.clear();
    bonds.clear();
    counted.clear();
    countedatoms = 0;
    saved.clear();
    aromaticknown = false;
}

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
// Atoms with more bonds than this keep their hydrogens as atoms: the
// successor limit of a tree node is then never reached with counts.
constexpr uint32_t kCountedMaxBonds = 12;

// kRings: the load without constructed rings cannot give the values (the
// aromaticity of rings it found itself not by the rule it follows).
enum class Loaded { kFailed, kDone, kAgain, kRings };

// A normal bond's order as an atom's valence sums it: an order outside the
// valence's byte counts as one past it, so that no sum of orders wraps and a
// sum holding one fails the byte's check (the valence is then computed).
inline int valence_term(long order) { return order >= 0 && order <= 127 ? static_cast<int>(order) : 128; }

// Whether no bond of the snapshot can be a ring bond: the bonds of the ring
// bond types join the atoms as a forest (a second bond between two atoms
// already joined closes a cycle, or is a second bond of a pair, which adds
// no ring but is taken as one here).
bool no_ring_bond(Graph &g) {
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    std::vector<int> &uf = g.work;
    uf.resize(g.atoms.size());
    for (size_t i = 0; i < uf.size(); i++) uf[i] = static_cast<int>(i);
    auto root = [&](int x) {
        while (uf[static_cast<size_t>(x)] != x) {
            int &up = uf[static_cast<size_t>(x)];
            up = uf[static_cast<size_t>(up)];  // halving the path
            x = up;
        }
        return x;
    };
    for (const Bond &b : g.bonds) {
        if (!(static_cast<uint32_t>(b.type) & mask)) continue;
        const int x = root(b.a), y = root(b.b);
        if (x == y) return false;
        uf[static_cast<size_t>(x)] = y;
    }
    return true;
}

// Whether every ring of the snapshot is a smallest-set one (rtype 1 or 2):
// the "countenvelopes" switches then decide nothing, since such a ring is
// counted whatever they say.
bool only_smallest(const Graph &g) {
    for (const Ring &r : g.rings)
        if (!(r.rtype & (1u | 2u))) return false;
    return true;
}

// Rings found by the loader where the ring builder's rings follow from the
// structure alone: the ring bonds form blocks that share no atom, each a
// cycle, two cycles fused (three paths between two atoms, a <= b <= c bonds
// long) or more rings fused by one bond each (see peel).  A cycle is the one
// ring of its block; of three paths the smallest-set rings are a+b and a+c
// and, under ring-set mode 1, the ring b+c is added, an envelope when a is
// one bond (it then holds the atoms of a+b) and else counted.  The builder
// lists the smallest-set rings by size and the added ones after them; where
// rings of one block are of equal size, or a+c and b+c tie, their order is
// open (openblocks) and the loader goes on only where the order decides
// nothing (see order_decides).  The atoms of a ring in the builder's order:
// the lowest-labelled first, then its lower-labelled neighbour.  Not for
// bonds of other than the normal type, two bonds joining the same atoms, a
// hydrogen in a ring, labels that leave that order open, other ring-set
// modes, mode 0 where a+c and b+c tie, or more rings than the builder keeps.
using OwnRing = OwnRingRec;

bool own_rings(Snapshot &snap) {
    Graph &g = snap.g;
    const int mode = globcontrol.ringsetmode;
    if (mode != 0 && mode != 1) return false;
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelopeType = 8u, kAdded = 2u;
    for (const Bond &b : g.bonds)
        if (b.type != kTypeNormal) return false;
    const size_t n = g.atoms.size(), nb = g.bonds.size();
    std::vector<int> &w = snap.ringwork;
    // per atom: its bond to the parent in the walk, discovery time and
    // block; per bond: its block (all -1 to start with); per atom: its low
    // point, next bond to look at (its place in adj, up to bend), its number
    // of block bonds, its first two block neighbours (as block_neighbours
    // gives them, for the walks of a block that is not peeled) and the bonds
    // to them (each set before it is read)
    w.resize(11 * n + nb);
    std::fill(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(3 * n + nb), -1);
    int *parent = w.data(), *disc = parent + n, *ablock = disc + n, *bblock = ablock + n, *low = bblock + nb,
        *next = low + n, *bend = next + n, *bdeg = bend + n, *bnb0 = bdeg + n, *bnb1 = bnb0 + n,
        *bond0 = bnb1 + n, *bond1 = bond0 + n;
    const int *const adj = g.adj.data();
    // The walk's stack (each atom is pushed once at most) and its bonds not
    // yet in a block (each bond is put there once at most, from the end
    // found later), sized once and used through pointers.
    std::vector<int> &stackv = g.work, &edgesv = g.edgework;
    stackv.resize(n);
    edgesv.resize(nb);
    int *const stack = stackv.data(), *const edges = edgesv.data();
    size_t sp = 0, ne = 0;
    std::vector<std::pair<int, int>> &blocks = snap.blocks;  // (first bond index in blockbonds, count)
    std::vector<int> &blockbonds = snap.blockbonds;
    // Each block's atoms as its bonds first reach them (from blockstart[id]
    // on in blockorder), counted with their block bonds as the block closes;
    // bnb0 and bnb1 hold an atom's two lowest block bonds until its block is
    // looked at, which gives their other atoms (block_neighbours' first two).
    std::vector<int> &blockorder = snap.blockorder, &blockstart = snap.blockstart;
    blocks.clear();
    blockbonds.clear();
    blockorder.clear();
    blockstart.clear();
    constexpr int kNoBond = 1 << 30;
    const Atom *const atoms = g.atoms.data();
    const Bond *const bonds = g.bonds.data();
    int time = 0;
    for (size_t s = 0; s < n; s++) {
        if (disc[s] >= 0) continue;
        disc[s] = low[s] = time++;
        next[s] = static_cast<int>(atoms[s].bonds.p - adj);
        bend[s] = next[s] + atoms[s].bonds.n;
        stack[sp++] = static_cast<int>(s);
        while (sp) {
            const int x = stack[sp - 1];
            if (next[x] < bend[x]) {
                const int bi = adj[next[x]++];
                if (bi == parent[x]) continue;
                const int y = other(bonds[bi], x);
                if (y == x) return false;
                if (disc[y] < 0) {
                    parent[y] = bi;
                    disc[y] = low[y] = time++;
                    // An atom of one bond (this one) is done as soon as it
                    // is found: pushed, it would look at its parent bond
                    // only and close a block of that one bond, which is no
                    // block and leaves low[x] as it is.
                    const Span &yb = atoms[y].bonds;
                    if (yb.n == 1) continue;
                    next[y] = static_cast<int>(yb.p - adj);
                    bend[y] = next[y] + yb.n;
                    edges[ne++] = bi;
                    stack[sp++] = y;
                } else if (disc[y] < disc[x]) {
                    low[x] = std::min(low[x], disc[y]);
                    edges[ne++] = bi;
                }
                continue;
            }
            sp--;
            if (parent[x] < 0) continue;
            const int p = other(bonds[parent[x]], x);
            low[p] = std::min(low[p], low[x]);
            if (low[x] < disc[p]) continue;
            // The block closed at p: the bonds above parent[x] on the stack.
            size_t k = ne;
            while (edges[k - 1] != parent[x]) k--;
            k--;
            const size_t count = ne - k;
            if (count > 1) {
                const int id = static_cast<int>(blocks.size());
                blocks.emplace_back(static_cast<int>(blockbonds.size()), static_cast<int>(count));
                blockstart.push_back(static_cast<int>(blockorder.size()));
                for (size_t e = k; e < ne; e++) {
                    const int bi = edges[e];
                    blockbonds.push_back(bi);
                    bblock[bi] = id;
                    const int ends[2] = {bonds[bi].a, bonds[bi].b};
                    for (const int z : ends) {
                        if (ablock[z] != id) {
                            if (ablock[z] >= 0) return false;
                            ablock[z] = id;
                            blockorder.push_back(z);
                            bdeg[z] = 0;
                            bnb0[z] = bnb1[z] = kNoBond;
                        }
                        // (the two lowest bonds: an atom's bonds run in
                        // bond order in adj)
                        bdeg[z]++;
                        if (bi < bnb0[z]) {
                            bnb1[z] = bnb0[z];
                            bnb0[z] = bi;
                        } else if (bi < bnb1[z]) {
                            bnb1[z] = bi;
                        }
                    }
                }
            }
            ne = k;
        }
    }
    // The block's bonds of an atom: its neighbours in the block.
    auto block_neighbours = [&](int x, int id, int *out) {
        int k = 0;
        for (int bi : g.atoms[static_cast<size_t>(x)].bonds)
            if (bblock[bi] == id) {
                if (k == 4) return 5;
                out[k++] = other(g.bonds[static_cast<size_t>(bi)], x);
            }
        return k;
    };
    // (the records are kept from load to load with their arrays: the first
    // nring are this load's)
    std::vector<OwnRing> &rings = snap.ownrings;
    size_t nring = 0;
    auto add = [&](const std::vector<int> &atoms, uint32_t t, int id, bool swappable) {
        if (nring == rings.size()) rings.emplace_back();
        OwnRing &r = rings[nring++];
        r.atoms.assign(atoms.begin(), atoms.end());
        r.rtype = t;
        r.block = id;
        r.swappable = swappable;
    };
    std::vector<int> &tmp = snap.peelring;
    std::vector<char> &open = snap.openblocks;
    open.assign(blocks.size(), 0);
    std::vector<int>(&path)[3] = snap.paths;
    // A block of more rings whose atoms have at most three bonds in it:
    // rings fused by one bond each, found by taking off, one at a time, a
    // ring of a path of atoms of two block bonds and the bond that joins
    // its ends (the only shortest ring through the path, so a smallest-set
    // ring, the others those of what is left), up to the last cycle; under
    // mode 1 each joining bond adds the envelope of the two rings beside
    // it.  Those rings are the only smallest set; their order is open.
    constexpr int kMaxPeeled = 64;
    std::vector<int> &blockatoms = snap.blockatoms, &face = snap.face, &p1 = snap.peelpath;
    std::vector<std::pair<int, int>> &chords = snap.chords;  // (joining bond, its ring)
    std::vector<int> &tried = snap.peeltried;
    // (the block's atoms from..to in blockorder, nat of them)
    auto peel = [&](int id, int from, int to, auto &walkf) {
        blockatoms.assign(blockorder.begin() + from, blockorder.begin() + to);
        tried.assign(n, 0);
        const int nat = to - from;
        const int mu = blocks[static_cast<size_t>(id)].second - nat + 1;
        // (bdeg holds each atom's block bonds as counted for the block, one
        // less at each end of every bond taken off below: the count
        // block_neighbours gives)
        auto degree = [&](int z) { return bdeg[z]; };
        auto bond_of = [&](int x, int y) {
            for (int bi : g.atoms[static_cast<size_t>(x)].bonds)
                if (bblock[bi] == id && other(g.bonds[static_cast<size_t>(bi)], x) == y) return bi;
            return -1;
        };
        chords.clear();
        // Whether a path of atoms of two block bonds gives a ring does not
        // depend on the atom of it the walks start from: the atoms of a path
        // that gave none are passed by for the rest of the round (marked
        // with the round's number).
        auto pass = [&](const std::vector<int> &walked, int f) {
            for (int y : walked) tried[static_cast<size_t>(y)] = f + 1;
        };
        for (int f = 0; f + 1 < mu; f++) {
            bool found = false;
            for (size_t i = 0; i < blockatoms.size() && !found; i++) {
                const int z = blockatoms[i];
                if (tried[static_cast<size_t>(z)] == f + 1) continue;
                int nbrs[4];
                if (bdeg[z] != 2) continue;
                block_neighbours(z, id, nbrs);
                walkf(z, nbrs[0], p1);
                const int u = p1.back();
                if (u == z || degree(u) != 3) {
                    pass(p1, f);
                    continue;
                }
                walkf(z, nbrs[1], face);
                const int v = face.back();
                const int chord = v == z || v == u || degree(v) != 3 ? -1 : bond_of(u, v);
                if (chord < 0) {
                    pass(p1, f);
                    pass(face, f);
                    continue;
                }
                // the ring u .. z .. v
                tmp.assign(p1.rbegin(), p1.rend());
                tmp.insert(tmp.end(), face.begin() + 1, face.end());
                for (size_t k = 0; k + 1 < tmp.size(); k++) {
                    bblock[bond_of(tmp[k], tmp[k + 1])] = -3;
                    bdeg[tmp[k]]--;
                    bdeg[tmp[k + 1]]--;
                }
                chords.emplace_back(chord, static_cast<int>(nring));
                add(tmp, kSmallest, id, false);
                found = true;
            }
            if (!found) return false;
        }
        // The cycle left.
        int start = -1, alive = 0;
        for (int z : blockatoms) {
            const int d = degree(z);
            if (d == 0) continue;
            if (d != 2) return false;
            alive++;
            start = z;
        }
        if (start < 0) return false;
        int nbrs[4];
        block_neighbours(start, id, nbrs);
        walkf(start, nbrs[0], face);
        if (static_cast<int>(face.size()) != alive || face.size() < 3) return false;
        add(face, kSmallest, id, false);
        // (the block's bonds again its own)
        for (int e = 0; e < blocks[static_cast<size_t>(id)].second; e++)
            bblock[blockbonds[static_cast<size_t>(blocks[static_cast<size_t>(id)].first + e)]] = id;
        if (mode != 1) return true;
        for (const auto &c : chords) {
            const Bond &b = g.bonds[static_cast<size_t>(c.first)];
            const std::vector<int> &x = rings[static_cast<size_t>(c.second)].atoms;  // b.a or b.b first, the other last
            // The other ring beside the bond: a later one holding both ends
            // one after the other.
            const std::vector<int> *y = nullptr;
            size_t at = 0;
            for (size_t r = static_cast<size_t>(c.second) + 1; r < nring && !y; r++) {
                const std::vector<int> &cand = rings[r].atoms;
                for (size_t k = 0; k < cand.size(); k++) {
                    const int s0 = cand[k], s1 = cand[(k + 1) % cand.size()];
                    if ((s0 == b.a && s1 == b.b) || (s0 == b.b && s1 == b.a)) {
                        y = &cand;
                        at = k;
                        break;
                    }
                }
            }
            if (!y) return false;
            // x runs from one end to the other; y's arc from x's last atom
            // back to its first without the bond.
            std::vector<int> &env = tmp;
            env.assign(x.begin(), x.end());
            const size_t ny = y->size();
            const int xlast = x.back();
            // the position of x's last atom in y, and the direction away from the bond
            const size_t pl = (*y)[at] == xlast ? at : (at + 1) % ny;
            const size_t pf = (*y)[at] == xlast ? (at + 1) % ny : at;
            const bool forward = (pl + 1) % ny != pf;  // walking from pl away from pf
            for (size_t k = 1; k + 1 < ny; k++) {
                const size_t pos = forward ? (pl + k) % ny : (pl + ny - k) % ny;
                env.push_back((*y)[pos]);
            }
            add(env, kEnvelopeType, id, false);
        }
        return true;
    };
    for (size_t id = 0; id < blocks.size(); id++) {
        const int first = blockbonds[static_cast<size_t>(blocks[id].first)];
        const int count = blocks[id].second;
        // The block's atoms: those of its bonds.
        const int from = blockstart[id], to = id + 1 < blocks.size() ? blockstart[id + 1] : static_cast<int>(blockorder.size());
        const int nat = to - from;
        int branch[2] = {-1, -1}, nbranch = 0;
        for (int k = from; k < to; k++) {
            const int z = blockorder[static_cast<size_t>(k)];
            const int d = bdeg[z];
            if (d > 3) return false;
            bond0[z] = bnb0[z];
            bond1[z] = bnb1[z] == kNoBond ? -1 : bnb1[z];
            bnb0[z] = other(bonds[bond0[z]], z);
            bnb1[z] = bond1[z] < 0 ? -1 : other(bonds[bond1[z]], z);
            if (d == 3) {
                if (nbranch < 2) branch[nbranch] = z;
                nbranch++;
            }
            if (atoms[z].element == kH) return false;
        }
        const int mu = count - nat + 1;
        // A walk along the block from x over its neighbour y up to an atom
        // of three block bonds (or round to x), the atoms on the way.
        // (walk_live reads the block bonds as they are, for peel, which
        // takes rings off; walk the block's bonds as found above)
        auto walk_with = [&](int x, int y, std::vector<int> &out, auto neighbours) {
            out.assign(1, x);
            int prev = x, cur = y;
            while (out.size() <= n) {
                if (cur == x) break;
                out.push_back(cur);
                int nbrs[4];
                if (neighbours(cur, nbrs) != 2) break;
                const int nx = nbrs[0] == prev ? nbrs[1] : nbrs[0];
                prev = cur;
                cur = nx;
            }
        };
        // (the neighbours are looked up only for an atom of two block bonds
        // left, the only one the walk goes on from)
        auto walk_live = [&](int x, int y, std::vector<int> &out) {
            walk_with(x, y, out, [&](int z, int *nbrs) {
                return bdeg[z] != 2 ? bdeg[z] : block_neighbours(z, static_cast<int>(id), nbrs);
            });
        };
        auto walk = [&](int x, int y, std::vector<int> &out) {
            walk_with(x, y, out, [&](int z, int *nbrs) {
                nbrs[0] = bnb0[z];
                nbrs[1] = bnb1[z];
                return bdeg[z];
            });
        };
        if (mu == 1 && nbranch == 0) {
            const int x = g.bonds[static_cast<size_t>(first)].a, y = g.bonds[static_cast<size_t>(first)].b;
            walk(x, y, path[0]);
            if (path[0].size() < 3) return false;
            add(path[0], kSmallest, static_cast<int>(id), false);
        } else if (mu == 2 && nbranch == 2) {
            int nbrs[4];
            block_neighbours(branch[0], static_cast<int>(id), nbrs);
            for (int k = 0; k < 3; k++) {
                walk(branch[0], nbrs[k], path[k]);
                if (path[k].back() != branch[1]) return false;
            }
            // (paths ordered by length; those of equal length in any order)
            std::sort(std::begin(path), std::end(path),
                      [](const std::vector<int> &p, const std::vector<int> &q) { return p.size() < q.size(); });
            const size_t la = path[0].size() - 1, lb = path[1].size() - 1, lc = path[2].size() - 1;
            if (la == lb && mode == 0) return false;
            // (open: a+b and a+c of one size, or a+c and b+c, either of
            // them a smallest-set ring; 2 with all three of one size)
            if (la == lb || lb == lc) open[id] = la == lb && lb == lc ? 2 : 1;
            auto cycle = [&](int i, int j) -> const std::vector<int> & {
                tmp.assign(path[i].begin(), path[i].end());
                for (size_t k = path[j].size() - 1; k-- > 1;) tmp.push_back(path[j][k]);
                return tmp;
            };
            const bool one = open[id] == 1 && lb == lc, two = open[id] == 1 && la == lb;
            add(cycle(0, 1), kSmallest, static_cast<int>(id), one);
            add(cycle(0, 2), kSmallest, static_cast<int>(id), one || two);
            if (mode == 1) add(cycle(1, 2), la == 1 ? kEnvelopeType : kAdded, static_cast<int>(id), two);
        } else if (mu >= 3 && nat <= kMaxPeeled) {
            if (!peel(static_cast<int>(id), from, to, walk_live)) return false;
            open[id] = 2;
        } else {
            return false;
        }
    }
    const size_t maxrings = globcontrol.maxrings > 0 ? static_cast<size_t>(globcontrol.maxrings) : 0;
    if (nring > maxrings) return false;
    // The smallest-set rings by size, the added ones after them (a stable
    // insertion sort: few rings).
    auto before = [](const OwnRing &p, const OwnRing &q) {
        const bool pa = p.rtype != 3u, qa = q.rtype != 3u;
        if (pa != qa) return qa;
        return !pa && p.atoms.size() < q.atoms.size();
    };
    for (size_t i = 1; i < nring; i++)
        for (size_t j = i; j > 0 && before(rings[j], rings[j - 1]); j--) std::swap(rings[j], rings[j - 1]);
    g.rings.clear();
    g.ringatoms.clear();
    for (size_t ri = 0; ri < nring; ri++) {
        OwnRing &r = rings[ri];
        const size_t len = r.atoms.size();
        int *cyc = r.atoms.data();
        auto label = [&](size_t i) { return g.atoms[static_cast<size_t>(cyc[i])].label; };
        size_t m = 0;
        long lm = label(0);
        bool tie = false;
        for (size_t i = 1; i < len; i++) {
            const long li = label(i);
            if (li < lm) {
                m = i;
                lm = li;
                tie = false;
            } else if (li == lm) {
                tie = true;
            }
        }
        if (tie) return false;
        std::rotate(cyc, cyc + m, cyc + len);
        if (label(len - 1) == label(1)) return false;
        if (label(len - 1) < label(1)) std::reverse(cyc + 1, cyc + len);
        g.ringatoms.insert(g.ringatoms.end(), cyc, cyc + len);
        Ring gr;
        gr.rtype = r.rtype;
        gr.atoms.n = static_cast<int>(len);
        g.rings.push_back(gr);
    }
    int off = 0;
    for (Ring &r : g.rings) {
        r.atoms.p = g.ringatoms.data() + off;
        off += r.atoms.n;
    }
    // The bond of each ring edge, found once for the values read from the
    // rings below (every edge of these rings is the one bond of its atoms:
    // the one to a first two block neighbour is known).
    std::vector<int> &eb = snap.ownedges;
    eb.resize(g.ringatoms.size());
    for (const Ring &r : g.rings) {
        const size_t base = static_cast<size_t>(r.atoms.p - g.ringatoms.data()), len = r.atoms.size();
        for (size_t i = 0; i < len; i++) {
            const int x = r.atoms[i], y = r.atoms[i + 1 < len ? i + 1 : 0];
            int found = bnb0[x] == y ? bond0[x] : bnb1[x] == y ? bond1[x] : -1;
            if (found < 0)
                for (int bi : g.atoms[static_cast<size_t>(x)].bonds)
                    if (other(g.bonds[static_cast<size_t>(bi)], x) == y) {
                        found = bi;
                        break;
                    }
            if (found < 0) return false;
            eb[base + i] = found;
        }
    }
    snap.ownblock = ablock;
    // Ring counts by their rule (the atoms are those of this load, made with
    // count 0, and nothing before sets one).  The switch decides only for
    // rings other than smallest-set ones: it is read only where there are.
    const bool env = !only_smallest(g) && count_envelopes(zbrank::definition(ZBNAME("A_RING_COUNT")), 0);
    for (const Ring &r : g.rings)
        if ((r.rtype & kSmallest) || (env && (r.rtype & kEnvelopeType)))
            for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].ringcount++;
    return true;
}

// R_AROMATIC of the snapshot's rings (1 aromatic, -1 antiaromatic, 0 not),
// the rings being every ring of the structure in its order, by the rule of
// its computation followed here: rings looked at one at a time, always the
// first in list order that can be classified, a ring that could not looked
// at again only after a ring through one of its atoms was classified, in
// two stages; each atom's contribution from its values and from the marks
// the rings classified before left on it.  false where the rule reads what
// is not at hand here (more than 64 rings, a pi centre not by its rule,
// ring bond counts held or of another rule, a computation of aromaticity
// held or not by its rule).
bool rings_aromatic(zkit_ens *ens, Snapshot &snap, const Cells &elr, const Cells &btr, const Cells &bor,
                    std::vector<int> &result) {
    Graph &g = snap.g;
    const size_t nr = g.rings.size();
    result.assign(nr, 0);
    if (nr == 0) return true;
    if (nr > 64) return false;
    PropDefinitionP aps = kept_input(snap.keptdefs[kRingAromatic], ZBNAME("R_AROMATIC"));
    PropAccess v;
    if (!by_rule(aps, ZBgetRingProperties) ||
        valid_one(ens, snap.keptdefs[kRingAromatic], ZBNAME("R_AROMATIC"), &v) ||
        valid_one(ens, snap.keptdefs[kBondRingCount], ZBNAME("B_RING_COUNT"), &v))
        return false;
    PropDefinitionP rps = kept_input(snap.keptdefs[kBondRingCount], ZBNAME("B_RING_COUNT"));
    if (!rps || rps->pftype != PF_C ||
        __atomic_load_n(&rps->computefunc, __ATOMIC_RELAXED) != ZBgetRingProperties) return false;
    // (the row is read only where it is held: empty otherwise)
    PropAccess pi, row{};
    const bool piheld = valid_one(ens, snap.keptdefs[kPicenter], ZBNAME("A_PICENTER"), &pi);
    bool rowheld = false;
    if (!piheld) {
        rowheld = valid_one(ens, snap.keptdefs[kPseRow], ZBNAME("A_PSE_ROW"), &row);
        if (!zkprop::plain_rule(zkcodes::kA_PICENTER, ZBgetA_PICENTER, &ens->a) ||
            (!rowheld && !zkprop::plain_rule(zkcodes::kA_PSE_ROW, ZBgetTableProp, &ens->a)))
            return false;
    }
    const Cells pir(&pi), rowr(&row);
    const int model = globcontrol.aromaticitymodel;
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    auto atom_of = [&](int x) { return snap.atoms[static_cast<size_t>(x)]; };
    // The bond of edge k of ring r (from its atom k to the next): every
    // edge of the loader's own rings is the one bond joining its atoms, so
    // it is the first bond of either that joins the other, of any type.
    auto own_edge = [&](const Ring &r, int k) -> const zkit_bond * {
        const size_t at = static_cast<size_t>(r.atoms.p - g.ringatoms.data()) + static_cast<size_t>(k);
        return snap.bonds[static_cast<size_t>(snap.ownedges[at])];
    };
    auto bt = [&](const zkit_bond *b) { return static_cast<uint32_t>(btr(reinterpret_cast<const zkit_chemobj *>(b))); };
    auto bo = [&](const zkit_bond *b) { return static_cast<int>(bor(reinterpret_cast<const zkit_chemobj *>(b))); };
    // (in line at both calls: it is asked for every ring atom)
    auto picenter = [&](int x) __attribute__((always_inline)) {
        const zkit_atom *atom = atom_of(x);
        const Atom &a = g.atoms[static_cast<size_t>(x)];
        if (piheld) return static_cast<int>(pir(reinterpret_cast<const zkit_chemobj *>(atom)));
        auto row = [&]() {
            return rowheld ? static_cast<int>(rowr(reinterpret_cast<const zkit_chemobj *>(atom)))
                           : zkprop::pse_row(a.element);
        };
        if (atom->nabonds != static_cast<uint32_t>(a.bonds.n + a.nh))
            return zkprop::picenter_value(
                a.fe, a.charge, a.element, atom, [&](const zkit_bond *b) { return bt(b) == kTypeNormal ? bo(b) : -1; },
                row);
        // The same rule over the atom's bonds as read into the snapshot,
        // which are all of them with those of its counted hydrogens (normal,
        // single).
        int v = 0;
        if (a.fe == 1)
            v = 1;
        else if ((a.fe > 1 && a.element != kC) || a.charge < 0)
            return 2;
        int sum = a.nh;
        for (int bi : a.bonds) {
            const Bond &b = g.bonds[static_cast<size_t>(bi)];
            if (b.type != kTypeNormal || b.order < 0) continue;
            if (b.order > 1) return 2;
            sum += b.order;
        }
        if (v == 0 && a.charge > 0 && sum > 0 && 2 * sum < (row() <= 2 ? 7 : 13)) v = 1;
        return v;
    };
    auto double_bonds = [&](const zkit_atom *a) {
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (a->bonds[i] && (bt(a->bonds[i]) & kTypeNormal) && bo(a->bonds[i]) > 1) n++;
        return n;
    };
    // Per ring: flags (1 an atom no pi centre, 2 two neighbours without a
    // normal bond, 4 excluded) and the orders of its edges; per atom: the
    // rings through it and its marks (in an aromatic ring, pair, annulene,
    // exocyclic).
    std::vector<int> &flags = snap.ringflags, &eorder = snap.ringorders;
    flags.assign(nr, 0);
    eorder.clear();
    std::vector<uint64_t> &rmask = snap.ringmasks;
    rmask.assign(g.atoms.size(), 0);
    std::vector<uint8_t> &marks = snap.ringmarks;
    marks.assign(g.atoms.size(), 0);
    enum : uint8_t { kArom = 1, kPair = 2, kAnnul = 4, kExo = 8, kNone = 16 };
    std::vector<uint32_t> &pending = snap.ringpending;
    pending.clear();
    // Each ring's edges from off[i] on; the normal bond of each edge of a
    // ring left unflagged is kept for the edge orders below.
    std::vector<int> &off = snap.ringoffs;
    off.resize(nr + 1);
    off[0] = 0;
    for (size_t i = 0; i < nr; i++) off[i + 1] = off[i] + g.rings[i].atoms.n;
    std::vector<const zkit_bond *> &normal = snap.ringedges;
    normal.assign(static_cast<size_t>(off[nr]), nullptr);
    for (size_t i = 0; i < nr; i++) {
        const Ring &r = g.rings[i];
        const int n = r.atoms.n;
        for (int k = 0; k < n && !flags[i]; k++) {
            const int x = r.atoms[static_cast<size_t>(k)];
            if (picenter(x) == 0) {
                flags[i] |= 1;
                break;
            }
            normal[static_cast<size_t>(off[i] + k)] = own_edge(r, k);
            rmask[static_cast<size_t>(x)] |= uint64_t{1} << i;
        }
        // (the orders are read again for the rings looked at)
    }
    // (no ring looked at: none aromatic)
    bool any = false;
    for (size_t i = 0; i < nr && !any; i++) any = flags[i] == 0;
    if (!any) return true;
    // The bonds of the counted rings (those B_RING_COUNT counts), marked per
    // bond of the snapshot: every edge of these rings is one, so a bond of
    // ring atom x is a counted ring bond when it is one of x's bonds in the
    // snapshot and marked.
    std::vector<uint8_t> &countededge = snap.ringbondmarks;
    countededge.assign(g.bonds.size(), 0);
    const bool envelopes = switch_of(rps, zkring::RingSwitch::kCountEnvelopes);
    for (const Ring &r : g.rings) {
        if (!((r.rtype & 3u) || (envelopes && (r.rtype & 8u)))) continue;
        const size_t base = static_cast<size_t>(r.atoms.p - g.ringatoms.data());
        for (int i = 0; i < r.atoms.n; i++) {
            const size_t bi = static_cast<size_t>(snap.ownedges[base + static_cast<size_t>(i)]);
            if (!mask || (static_cast<uint32_t>(g.bonds[bi].type) & mask)) countededge[bi] = 1;
        }
    }
    auto ring_bond = [&](int x, const zkit_bond *b) {
        for (int bi : g.atoms[static_cast<size_t>(x)].bonds)
            if (snap.bonds[static_cast<size_t>(bi)] == b) return countededge[static_cast<size_t>(bi)] != 0;
        return false;
    };
    // Whether another Kekule form puts the double bond of the atom at ring
    // position i of ring ri, which lies off the ring, on one of its ring
    // edges (as the ring properties ask it): the forms differ only on cycles
    // of alternating bonds, searched in the graph of the atoms on one double
    // bond, made the first time.
    // (out of line: asked only under the default model, and rarely)
    bool kekule_ready = false;
    auto kekule_graph = [&]() __attribute__((noinline, cold)) {
        const size_t na = g.atoms.size();
        std::vector<int> &mate = snap.kekulemate, &koff = snap.kekuleoff, &knb = snap.kekulenb;
        mate.resize(na);
        koff.resize(na + 1);
        knb.clear();
        zkring::make_kekule_graph(
            static_cast<int>(na), mate.data(), koff.data(),
            [&](int x) {
                // (the snapshot's bonds, as read, where they are all of the atom's)
                const Atom &a = g.atoms[static_cast<size_t>(x)];
                const zkit_atom *X = atom_of(x);
                const bool whole = X->nabonds == static_cast<uint32_t>(a.bonds.n + a.nh);
                if (whole && a.doubles != 1) return false;
                int multiple = 0;
                if (whole) {
                    for (int bi : a.bonds)
                        if (g.bonds[static_cast<size_t>(bi)].order > 1) multiple++;
                } else {
                    for (uint32_t b = 0; b < X->nabonds; b++)
                        if (X->bonds[b] && bo(X->bonds[b]) > 1) multiple++;
                }
                return multiple == 1;
            },
            [&](int x, auto &&f) {
                for (int bi : g.atoms[static_cast<size_t>(x)].bonds) {
                    const Bond &b = g.bonds[static_cast<size_t>(bi)];
                    if (static_cast<uint32_t>(b.type) & kTypeNormal) f(b.a == x ? b.b : b.a, b.order);
                }
            },
            [&](int q) {
                knb.push_back(q);
                return true;
            });
        snap.kekuleknown.assign(static_cast<size_t>(off[nr]), -1);
        kekule_ready = true;
    };
    // (each answer kept per ring position: a ring is examined again)
    auto double_may_move_in = [&](size_t ri, int i) __attribute__((noinline, cold)) {
        if (!kekule_ready) kekule_graph();
        signed char &known = snap.kekuleknown[static_cast<size_t>(off[ri] + i)];
        if (known >= 0) return known != 0;
        const Ring &r = g.rings[ri];
        const int n = r.atoms.n, x = r.atoms[static_cast<size_t>(i)];
        known = 0;
        if (snap.kekulemate[static_cast<size_t>(x)] < 0) return false;
        const int na = static_cast<int>(g.atoms.size());
        for (int side : {(i + 1) % n, (i + n - 1) % n})
            if (zkring::kekule_move(na, snap.kekuleoff.data(), snap.kekulenb.data(), snap.kekulemate.data(), x,
                                    r.atoms[static_cast<size_t>(side)], snap.kekulework)) {
                known = 1;
                break;
            }
        return known != 0;
    };
    eorder.resize(static_cast<size_t>(off[nr]));
    for (size_t i = 0; i < nr; i++)
        for (int k = off[i]; k < off[i + 1]; k++) {
            const zkit_bond *bd = flags[i] ? nullptr : normal[static_cast<size_t>(k)];
            eorder[static_cast<size_t>(k)] = bd ? bo(bd) : 0;
        }
    // The "strict" switch of R_AROMATIC, read when a ring atom first asks
    // for it (the parameter text stays as it is while the rings are
    // classified).
    int strict = -1;
    auto is_strict = [&]() {
        if (strict < 0) strict = switch_of(aps, zkring::RingSwitch::kStrict) ? 1 : 0;
        return strict == 1;
    };
    // 1 classified, 0 left for later (or excluded).
    auto examine = [&](size_t ri, int stage) -> int {
        const Ring &r = g.rings[ri];
        const int n = r.atoms.n;
        int e = 0, p = 0, a = 0, xc = 0, heavy = 0;
        bool annulflag = false;
        auto exclude = [&]() {
            flags[ri] |= 4;
            return 0;
        };
        for (int i = 0; i < n; i++) {
            const int x = r.atoms[static_cast<size_t>(i)];
            const zkit_atom *X = atom_of(x);
            const Atom &d = g.atoms[static_cast<size_t>(x)];
            const int Z = d.element, C = d.charge, F = d.fe;
            // (the group and the metal mark from the element table, as
            // ZBelementIsMetal reads it)
            const bool known = Z >= 0 && Z <= ZB_MAXELEMENT;
            const int G = known ? eldata[Z].group : 0;
            uint8_t &mk = marks[static_cast<size_t>(x)];
            if (G > 16 || (known && eldata[Z].ismetal)) return exclude();
            if (Z > 10 && ++heavy >= 3) return exclude();
            if (Z > 10 && is_strict() && double_bonds(X) > 1) return exclude();
            if (mk & kArom) {
                if (mk & kPair) {
                    e += 2;
                    if (!is_strict() || double_bonds(X)) p++;
                } else {
                    if (F >= 2 && (mk & kAnnul)) p++;
                    if (!(mk & (kExo | kNone))) e++;
                }
                if (mk & kAnnul) annulflag = true;
                a++;
                continue;
            }
            const bool ringdb = eorder[static_cast<size_t>(off[ri] + i)] >= 2 ||
                                eorder[static_cast<size_t>(off[ri] + (i + n - 1) % n)] >= 2;
            if (ringdb && C >= 0) {
                if (Z == kS && C == 0) return exclude();
                e++;
                continue;
            }
            if (C == 0) {
                if (model != 2 && F > 0 && Z != kC && Z != kSi && Z != 5 && Z != kGe) {
                    const int c = std::min(F, 2);
                    e += c;
                    if (c == 2) {
                        p++;
                        mk |= kPair;
                    }
                    if (model == 1) {
                        int exodb = 0;
                        for (uint32_t b = 0; b < X->nabonds; b++) {
                            const zkit_bond *bd = X->bonds[b];
                            if (bd && bo(bd) > 1 && !ring_bond(x, bd)) exodb++;
                        }
                        if (exodb == 1) xc++;
                    }
                    continue;
                }
                if (model == 1 && Z == kC && picenter(x) != 0) {
                    int endo = 0, exob = 0;
                    for (uint32_t b = 0; b < X->nabonds; b++) {
                        zkit_bond *bd = X->bonds[b];
                        if (!bd || !(bt(bd) & kTypeNormal) || bo(bd) <= 1) continue;
                        if (ring_bond(x, bd)) {
                            e++;
                            endo++;
                        } else {
                            exob++;
                            const zkit_atom *o = ZBfindOtherBondAtom(bd, const_cast<zkit_atom *>(X));
                            if ((o && elr(reinterpret_cast<const zkit_chemobj *>(o)) == kC) ||
                                switch_of(aps, zkring::RingSwitch::kExodb1pe))
                                e++;
                        }
                    }
                    if (exob == 1) {
                        mk |= kExo;
                        xc++;
                        continue;
                    }
                    if (stage == 1 && endo >= 1) continue;
                }
                if (model == 0 && double_may_move_in(ri, i)) {
                    e++;
                    continue;
                }
                return 0;
            }
            if (Z == kN && C > 0) {
                bool ringdouble = false;
                for (uint32_t b = 0; b < X->nabonds; b++) {
                    const zkit_bond *bd = X->bonds[b];
                    if (bd && bo(bd) == 2 && ring_bond(x, bd)) ringdouble = true;
                }
                if (!ringdouble) return exclude();
                if (model == 0 && double_may_move_in(ri, i)) {
                    e++;
                    continue;
                }
                return 0;
            }
            if (Z == kC && C < 0 && ringdb) return exclude();
            if (Z == kS && C > 0 && !ringdb) return exclude();
            const int c = std::min(F, 2);
            if (c <= 0) {
                if (C > 0) {
                    mk |= kNone;
                    continue;
                }
                return exclude();
            }
            e += c;
            if (c == 2) {
                p++;
                mk |= kPair;
            }
        }
        auto aromatic = [&](bool markatoms) {
            result[ri] = 1;
            // (the marks are set when the batch of rings ends)
            if (markatoms)
                for (int x : r.atoms) zkring::pend_mark(pending, static_cast<uint32_t>(x), static_cast<size_t>(n));
            return 1;
        };
        if (e % 4 == 2) {
            if (n < 11 || a >= 2) return aromatic(true);
            return 0;
        }
        if (n == 5 && p == 1 && annulflag) return aromatic(true);
        if (e % 4 == 0 && model != 1) {
            if (n < 7) {
                result[ri] = -1;
                return 1;
            }
            return 0;
        }
        if (stage == 0) return 0;
        if (model == 1) {
            if ((n == 5 || n == 6) && p >= 1 && (e == 7 || e == 8)) return aromatic(false);
            if (n == 6 && xc == 1 && a == 3 && e == 5) return aromatic(false);
        }
        return 0;
    };
    zkring::classify_in_stages(
        nr, [&](size_t i) { return (flags[i] & 7) || result[i] != 0; }, examine,
        [&](size_t i) {
            uint64_t t = 0;
            for (int x : g.rings[i].atoms) t |= rmask[static_cast<size_t>(x)];
            return t;
        },
        [&](size_t i) { return g.rings[i].atoms.n; },
        [&]() {
            zkring::commit_marks(pending, [&](uint32_t x, bool annulene) { marks[x] |= annulene ? kArom | kAnnul : kArom; });
        });
    return true;
}

// An atom's hydrogen neighbours (its counted ones among them) in the high
// half, its carbon neighbours in the low half: neighbours of type 1 by
// normal bonds.
int h_and_c_neighbours(const Graph &g, int x) {
    int h = g.atoms[static_cast<size_t>(x)].nh, c = 0;
    for (int bi : g.atoms[static_cast<size_t>(x)].bonds) {
        const Bond &b = g.bonds[static_cast<size_t>(bi)];
        if (!(b.type & kTypeNormal)) continue;
        const Atom &y = g.atoms[static_cast<size_t>(other(b, x))];
        if (y.type != 1) continue;
        if (y.element == kH) h++;
        else if (y.element == kC) c++;
    }
    return h << 16 | c;
}

// Whether the order of the rings own_rings found could decide a value where
// that order is open (rings of one block of equal size): with two rings of
// the block that aromaticity looks at (every atom a pi centre), or an atom
// with two even counted rings of the block that mirror the ring about it
// (the rings an allene walk continues through, the first found).
// (computed: snap.aromatic holds the aromaticity of the rings in their order)
bool order_decides(zkit_ens *ens, Snapshot &snap, const Cells &elr, const Cells &btr, const Cells &bor,
                   bool &computed) {
    Graph &g = snap.g;
    const std::vector<OwnRing> &rings = snap.ownrings;
    bool anyopen = false;
    for (char o : snap.openblocks) anyopen = anyopen || o;
    if (!anyopen) return false;
    // (which rings aromaticity looks at: the flags of rings_aromatic)
    std::vector<int> &first = snap.aromatic;
    if (!rings_aromatic(ens, snap, elr, btr, bor, first)) return true;
    computed = true;
    std::vector<int> &perblock = g.work;
    perblock.assign(snap.openblocks.size(), 0);
    for (size_t k = 0; k < g.rings.size(); k++)
        if (!(snap.ringflags[k] & 3)) perblock[static_cast<size_t>(rings[k].block)]++;
    // A block with two rings looked at: aromaticity as the rings of the
    // other order give it (the two open rings in each other's places) must
    // be the same.
    std::vector<int> &kept = g.edgework, &other = snap.otherorder;
    kept = first;
    for (size_t id = 0; id < snap.openblocks.size(); id++) {
        if (!snap.openblocks[id] || perblock[id] < 2) continue;
        if (snap.openblocks[id] == 2) return true;
        size_t p = g.rings.size(), q = g.rings.size();
        for (size_t k = 0; k < g.rings.size(); k++)
            if (static_cast<size_t>(rings[k].block) == id && rings[k].swappable) (p == g.rings.size() ? p : q) = k;
        if (q == g.rings.size()) return true;
        std::swap(g.rings[p], g.rings[q]);
        const bool ok = rings_aromatic(ens, snap, elr, btr, bor, other);
        std::swap(g.rings[p], g.rings[q]);
        if (!ok) return true;
        std::swap(other[p], other[q]);
        if (other != kept) return true;
    }
    // (per atom the mirroring rings met, counted ring by ring)
    std::vector<int> &mirrors = g.work;
    mirrors.assign(g.atoms.size(), 0);
    // An atom's hydrogen and carbon neighbours, counted when first compared
    // (-1 before).
    std::vector<int> &nbc = snap.neighbourcounts;
    nbc.assign(g.atoms.size(), -1);
    auto counts = [&](int x) {
        int &c = nbc[static_cast<size_t>(x)];
        if (c < 0) c = h_and_c_neighbours(g, x);
        return c;
    };
    for (size_t k = 0; k < g.rings.size(); k++) {
        const Ring &ring = g.rings[k];
        const int nr = ring.atoms.n;
        if (!snap.openblocks[static_cast<size_t>(rings[k].block)] || !(ring.rtype & 3u) || nr % 2) continue;
        for (int p = 0; p < nr; p++) {
            bool mirror = true;
            for (int i = 1; i < nr / 2 && mirror; i++) {
                const int ui = ring.atoms[static_cast<size_t>((p + i) % nr)], vi = ring.atoms[static_cast<size_t>((p - i + nr) % nr)];
                const Atom &u = g.atoms[static_cast<size_t>(ui)], &v = g.atoms[static_cast<size_t>(vi)];
                mirror = u.type == 1 && v.type == 1 && u.element == v.element && u.valence == v.valence &&
                         counts(ui) == counts(vi);
            }
            if (mirror && ++mirrors[static_cast<size_t>(ring.atoms[static_cast<size_t>(p)])] > 1) return true;
        }
    }
    return false;
}

// The aromatic ring counts of atoms and bonds (A_ARORING_COUNT and
// B_ARORING_COUNT by their rules, see ring_counts) for the rings of
// own_rings, with their aromaticity by rings_aromatic; false where that
// cannot be had here.
bool own_aromaticity(zkit_ens *ens, Snapshot &snap, const Cells &elr, const Cells &btr, const Cells &bor,
                     bool computed) {
    Graph &g = snap.g;
    constexpr uint32_t kSmallest = 1u | 2u, kEnvelopeType = 8u;
    std::vector<int> &aro = snap.aromatic;
    if (!computed && !rings_aromatic(ens, snap, elr, btr, bor, aro)) return false;
    // (the switches decide only for aromatic rings other than smallest-set
    // ones, see below: they are read only where there are such rings)
    const bool other = !only_smallest(g);
    const bool aenv = other && count_envelopes(zbrank::definition(ZBNAME("A_ARORING_COUNT")), 1);
    const bool benv = other && count_envelopes(zbrank::definition(ZBNAME("B_ARORING_COUNT")), 2);
    // Whether ring s lies whole in ring r, a larger one.
    auto holds = [&](const Ring &r, const Ring &s) {
        if (r.atoms.size() <= s.atoms.size()) return false;
        for (int x : s.atoms)
            if (std::find(r.atoms.begin(), r.atoms.end(), x) == r.atoms.end()) return false;
        return true;
    };
    for (Atom &a : g.atoms) a.aroringcount = 0;
    for (Bond &b : g.bonds) b.aroringcount = 0;
    const size_t nr = g.rings.size();
    for (size_t k = 0; k < nr; k++) {
        const Ring &r = g.rings[k];
        const bool aromatic = aro[k] == 1;
        const uint32_t t = r.rtype;
        if (aromatic) {
            bool count = (t & kSmallest) || (aenv && (t & kEnvelopeType));
            for (size_t in = 0; in < nr && !count && !aenv; in++)
                count = in != k && aro[in] != 1 && holds(r, g.rings[in]);
            if (count)
                for (int x : r.atoms) g.atoms[static_cast<size_t>(x)].aroringcount++;
        }
        bool take = aromatic && ((t & kSmallest) || (benv && (t & kEnvelopeType)));
        if (!aromatic && !(t & kEnvelopeType))
            for (size_t in = 0; in < nr && !take; in++) take = in != k && aro[in] == 1 && holds(g.rings[in], r);
        if (!take) continue;
        const int n = r.atoms.n;
        for (int i = 0; i < n; i++) {
            const int bi = snap.ownedges[static_cast<size_t>(r.atoms.p - g.ringatoms.data()) + static_cast<size_t>(i)];
            if (g.bonds[static_cast<size_t>(bi)].type == kTypeNormal)
                g.bonds[static_cast<size_t>(bi)].aroringcount++;
        }
    }
    return true;
}

Loaded load_once(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    PropAccess el, ty, ch, fe, la, bt, bo, bl, rt, iso, fl;
    LoadLists lists(ens);
    Snapshot::KeptDefinition *kd = snap.keptdefs;
    if (!need_seen(ens, lists, kd[kElement], ZBNAME("A_ELEMENT"), ef, &el) ||
        !need_seen(ens, lists, kd[kType], ZBNAME("A_TYPE"), ef, &ty) ||
        !need_seen(ens, lists, kd[kCharge], ZBNAME("A_FORMAL_CHARGE"), ef, &ch) ||
        !need_seen(ens, lists, kd[kLabel], ZBNAME("A_LABEL"), ef, &la) ||
        !need_seen(ens, lists, kd[kBondType], ZBNAME("B_TYPE"), ef, &bt) ||
        !need_seen(ens, lists, kd[kBondOrder], ZBNAME("B_ORDER"), ef, &bo) ||
        !need_seen(ens, lists, kd[kBondLabel], ZBNAME("B_LABEL"), ef, &bl))
        return Loaded::kFailed;
    if (!ringfree) {
        if (!zkaro::rings(ens, ef, &rt)) return Loaded::kFailed;
        lists.see(ens);
    }
    snap.clear();
    Graph &g = snap.g;
    g.isotopes = valid_seen(ens, lists, kd[kIsotope], ZBNAME("A_ISOTOPE"), &iso);
    const bool flags = valid_seen(ens, lists, kd[kFlags], ZBNAME("A_FLAGS"), &fl);
    // The atoms' work cells hold their indices (index + 1) while the atoms,
    // bonds and rings are read; the callers' values are given back after.
    std::vector<PropValue> &saved = snap.saved;
    saved.reserve(ens->a.n);
    g.atoms.reserve(ens->a.n);
    snap.atoms.reserve(ens->a.n);
    g.bonds.reserve(ens->b.n);
    snap.bonds.reserve(ens->b.n);
    // Every atom of the ensemble's list has its work cell set by then (and
    // nsnap is the number of atoms of the snapshot); a cell below 1, a
    // counted hydrogen's among them, is no index (one unsigned compare).
    size_t nsnap = 0;
    auto index_of = [&](const zkit_chemobj *o) -> int {
        if (!o || o->control != &ens->a) return -1;
        const uint64_t i = static_cast<uint64_t>(o->scratch.ll) - 1u;
        return i < nsnap ? static_cast<int>(i) : -1;
    };
    const RowCells elr(&el), tyr(&ty), chr(&ch), lar(&la), isor(&iso), flr(&fl);
    bool alltype1 = true;  // every atom of the snapshot of type 1
    const RowCells btr(&bt), bor(&bo), blr(&bl);
    // A plain hydrogen, held as a count of its atom: neutral, no isotope,
    // with one normal single bond to an atom other than hydrogen.  Counts
    // are used only when every hydrogen of type 1 is plain and every other
    // atom of type 1 has an element above hydrogen (its tree nodes then sort
    // before the hydrogens) and at most kCountedMaxBonds bonds.
    enum : int64_t { kCounted = -1 };
    // An atom's values read from its row when it holds every slot read
    // (their values as read one by one otherwise).
    const int arow = std::max({elr.row_end(), tyr.row_end(), chr.row_end(), lar.row_end(),
                               g.isotopes ? isor.row_end() : 0, flags ? flr.row_end() : 0});
    const PropValue *row = nullptr;
    const zkit_chemobj *rowobj = nullptr;
    // (rd and plain_h in line where the walks call them, as count below)
    auto rd = [&](const RowCells &c) __attribute__((always_inline)) { return row ? c.in_row(row) : c(rowobj); };
    // Every slot read 32 bits wide (the usual case; the flags, 64 bits
    // wide, are read by their width): a row is then read at slots held in
    // locals, each value once.
    const bool isotopes = g.isotopes, wideflags = flr.wide();
    const bool narrow = !elr.wide() && !tyr.wide() && !chr.wide() && !lar.wide() && !(isotopes && isor.wide());
    const int sel = elr.row_slot(), sty = tyr.row_slot(), sch = chr.row_slot(), sla = lar.row_slot(),
              siso = isor.row_slot(), sfl = flr.row_slot();
    // (type, charge and isotope as read for the atom)
    auto plain_h = [&](const zkit_atom *atom, long type, long charge, long isotope) __attribute__((always_inline)) {
        if (type != 1 || charge != 0 || (isotopes && isotope != 0)) return false;
        const zkit_bond *b = zkterm::sole_bond(atom);
        if (!b) return false;
        const auto *bo_ = reinterpret_cast<const zkit_chemobj *>(b);
        if (btr(bo_) != kTypeNormal || bor(bo_) != 1) return false;
        const auto *y = reinterpret_cast<const zkit_chemobj *>(zkterm::partner_on_list(b, atom));
        return y && elr(y) != kH;
    };
    // (an entry of the counted hydrogens and their bonds, written in line:
    // the loop bodies below are past the size the compiler inlines into)
    // (the array is cut to the nc entries made at the end of the bond walk,
    // and where the atom walk gives up)
    // (room for every atom and bond of the lists, made at once: each is
    // counted at most once; the array grows should the lists' counts be
    // short)
    size_t nc = 0;
    if (hcounts) snap.counted.resize(static_cast<size_t>(ens->a.n) + static_cast<size_t>(ens->b.n));
    auto count = [&snap, &nc](zkit_chemobj *o) __attribute__((always_inline)) {
        std::vector<zkit_chemobj *> &v = snap.counted;
        if (nc == v.size()) [[unlikely]]
            v.resize(2 * nc + 16);
        v[nc++] = o;
    };
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        // (each atom's value kept as the walk reaches it, before its cell
        // is written)
        saved.push_back(o->scratch);
        row = o->pval && o->pvslot_alloc >= arow ? o->pval : nullptr;
        rowobj = o;
        // (each value read once, those of a counted hydrogen among them)
        int element;
        long type, charge, label, isotope = 0, atomflags = 0;
        if (row && narrow) {
            element = row[sel].l;
            type = row[sty].l;
            charge = row[sch].l;
            label = row[sla].l;
            if (isotopes) isotope = row[siso].l;
            if (flags) atomflags = wideflags ? static_cast<long>(row[sfl].ll) : row[sfl].l;
        } else {
            element = static_cast<int>(rd(elr));
            type = rd(tyr);
            charge = rd(chr);
            label = rd(lar);
            if (isotopes) isotope = rd(isor);
            if (flags) atomflags = rd(flr);
        }
        if (hcounts) {
            if (element == kH && plain_h(atom, type, charge, isotope)) {
                o->scratch = PropValue{};
                o->scratch.ll = kCounted;
                count(o);
                continue;
            }
            if (atom->nabonds > kCountedMaxBonds || (type == 1 && (element & 0xff) <= kH)) {
                // (the atoms up to this one: the rest still hold their own)
                size_t k = 0;
                for (zkit_chemobj *q = ens->a.first; q && k < saved.size(); q = q->next) q->scratch = saved[k++];
                snap.counted.resize(nc);
                return Loaded::kAgain;
            }
        }
        // Counted hydrogens above are no atoms of the snapshot.
        o->scratch = PropValue{};
        o->scratch.ll = static_cast<int64_t>(g.atoms.size()) + 1;
        Atom &a = g.atoms.emplace_back();
        a.element = element;
        a.type = static_cast<int>(type);
        alltype1 = alltype1 && a.type == 1;
        a.charge = static_cast<int>(charge);
        a.label = label;
        a.nbonds = static_cast<int>(atom->nabonds);
        if (isotopes) a.isotope = static_cast<int>(isotope);
        if (flags) a.nostereo = (static_cast<uint64_t>(atomflags) & kNoStereo) != 0;
        snap.atoms.push_back(atom);
    }
    snap.countedatoms = nc;
    nsnap = snap.atoms.size();
    // Every atom of the list of type 1 (the counted hydrogens among them)
    // in the list's own type slot: the count of members of other types,
    // which the scopes of the rules asked for below read, is 0 (the walk
    // that counts them reads the same cells).
    constexpr int kTypeCode = zb10::kAtomTypeCode;
    if (alltype1 && ty.ctl == &ens->a && ty.ps && ty.ps->pid == static_cast<PropCode>(kTypeCode) &&
        kTypeCode < globcontrol.plookuplimit && ty.slot == static_cast<int>(ens->plookup[kTypeCode]) - 1)
        zb10::note_unusual_members(&ens->a, 1, 0);
    const int brow = std::max({btr.row_end(), bor.row_end(), blr.row_end()});
    // (rows of 32-bit cells read at slots held in locals, as the atoms')
    const bool bnarrow = !btr.wide() && !bor.wide() && !blr.wide();
    const int sbt = btr.row_slot(), sbo = bor.row_slot(), sbl = blr.row_slot();
    bool whole = true;  // every bond in the snapshot or one of a counted hydrogen
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *bond = reinterpret_cast<zkit_bond *>(o);
        if (bond->nbatoms != 2 || !bond->atoms[0] || !bond->atoms[1]) {
            whole = false;
            continue;
        }
        const int ia = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[0]));
        const int ib = index_of(reinterpret_cast<zkit_chemobj *>(bond->atoms[1]));
        if (hcounts && (ia < 0) != (ib < 0)) {
            // The bond of a counted hydrogen: one more on its atom.
            const auto *h = reinterpret_cast<const zkit_chemobj *>(ia < 0 ? bond->atoms[0] : bond->atoms[1]);
            if (h->control == &ens->a && h->scratch.ll == kCounted) {
                Atom &x = g.atoms[static_cast<size_t>(ia < 0 ? ib : ia)];
                if (x.nh++ == 0) x.hpos = x.bonds.n;
                count(o);
                continue;
            }
        }
        if (ia < 0 || ib < 0) {
            whole = false;
            continue;
        }
        Bond &b = g.bonds.emplace_back();
        b.a = ia;
        b.b = ib;
        if (o->pval && o->pvslot_alloc >= brow) {
            if (bnarrow) {
                b.type = o->pval[sbt].l;
                b.order = o->pval[sbo].l;
                b.label = o->pval[sbl].l;
            } else {
                b.type = static_cast<int>(btr.in_row(o->pval));
                b.order = static_cast<int>(bor.in_row(o->pval));
                b.label = blr.in_row(o->pval);
            }
        } else {
            b.type = static_cast<int>(btr(o));
            b.order = static_cast<int>(bor(o));
            b.label = blr(o);
        }
        // (the orders of an atom's normal bonds summed for its valence, see
        // below)
        Atom &ba = g.atoms[static_cast<size_t>(b.a)], &bb = g.atoms[static_cast<size_t>(b.b)];
        ba.bonds.n++;
        bb.bonds.n++;
        if (b.type == kTypeNormal) {
            ba.valence += valence_term(b.order);
            bb.valence += valence_term(b.order);
            if (b.order == 2) {
                ba.doubles++;
                bb.doubles++;
            }
        }
        snap.bonds.push_back(bond);
    }
    snap.counted.resize(nc);
    // Each atom's bonds in bond order, one run of adj per atom.
    g.adj.resize(2 * g.bonds.size());
    {
        std::vector<int> &pos = g.work;
        pos.resize(g.atoms.size());
        int off = 0;
        for (size_t i = 0; i < g.atoms.size(); i++) {
            pos[i] = off;
            g.atoms[i].bonds.p = g.adj.data() + off;
            off += g.atoms[i].bonds.n;
        }
        for (size_t bi = 0; bi < g.bonds.size(); bi++) {
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].a)]++)] = static_cast<int>(bi);
            g.adj[static_cast<size_t>(pos[static_cast<size_t>(g.bonds[bi].b)]++)] = static_cast<int>(bi);
        }
    }
    // Without constructed rings the ring counts are those of their rules (0
    // without rings): not where they are valid or computed otherwise, nor
    // for rings other than those own_rings finds.  Otherwise the rings are
    // constructed now.
    const bool byrule = hcounts && !globcontrol.tracemask && alltype1;
    bool ownrings = false;  // rings found here (see own_rings)
    if (ringfree) {
        PropAccess v;
        const std::pair<KeptInput, zbrank::NameCache *> counted[] = {{kRingCount, &ZBNAME("A_RING_COUNT")},
                                                                     {kAroRingCount, &ZBNAME("A_ARORING_COUNT")},
                                                                     {kBondAroRingCount, &ZBNAME("B_ARORING_COUNT")}};
        for (const auto &[at, name] : counted)
            if (!byrule || valid_one(ens, kd[at], *name, &v) ||
                !by_rule(kept_input(kd[at], *name), ZBgetRingProperties))
                ringfree = false;
        if (ringfree && !no_ring_bond(g)) {
            ownrings = whole && !ens->r.status.setup && own_rings(snap);
            ringfree = ownrings;
        }
        if (!ringfree) {
            g.rings.clear();
            g.ringatoms.clear();
            const bool built = zkaro::rings(ens, ef, &rt);
            // (the builder empties the atoms' work cells: their indices again)
            for (size_t i = 0; i < snap.atoms.size(); i++) {
                auto *o = reinterpret_cast<zkit_chemobj *>(snap.atoms[i]);
                o->scratch = PropValue{};
                o->scratch.ll = static_cast<int64_t>(i) + 1;
            }
            if (!built) {
                size_t k = 0;
                for (zkit_chemobj *q = ens->a.first; q; q = q->next) q->scratch = saved[k++];
                return Loaded::kFailed;
            }
        }
    }
    // The rings' atoms one run after the other in ringatoms; the runs are
    // pointed at once the array is complete.
    bool allrings = true;  // every ring of the ensemble in the snapshot
    for (zkit_chemobj *o = ringfree ? nullptr : ens->r.first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        const size_t start = g.ringatoms.size();
        bool ok = c->nobjs >= 3;
        for (uint32_t i = 0; i < c->nobjs && ok; i++) {
            const int x = index_of(c->objs[i]);
            if (x < 0) ok = false;
            else g.ringatoms.push_back(x);
        }
        if (!ok) {
            g.ringatoms.resize(start);
            allrings = false;
            continue;
        }
        Ring r;
        r.rtype = static_cast<uint32_t>(cell(o, &rt));
        r.atoms.n = static_cast<int>(g.ringatoms.size() - start);
        g.rings.push_back(r);
    }
    {
        int off = 0;
        for (Ring &r : g.rings) {
            r.atoms.p = g.ringatoms.data() + off;
            off += r.atoms.n;
        }
    }
    {
        size_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = saved[k++];
    }
    // Valence and free electrons as their rules give them, where they are
    // not valid and the rules can be followed here (no trace, atoms of type
    // 1 only, built-in definitions): the valence is the sum of the orders of
    // an atom's normal bonds, its free electrons the shell electrons less
    // valence and charge.  Otherwise both as computed, the free electrons
    // (should they fail) from the same rule.
    PropAccess va, rc, arc, barc;
    bool vavalid = byrule && valid_one(ens, kd[kValence], ZBNAME("A_VALENCE"), &va);
    bool vabyrule =
        byrule && !vavalid && by_rule(kept_input(kd[kValence], ZBNAME("A_VALENCE")), ZBgetAtomProperties);
    bool havefe = byrule && valid_one(ens, kd[kFreeElectrons], ZBNAME("A_FREE_ELECTRONS"), &fe);
    const bool febyrule = byrule && !havefe && (vavalid || vabyrule) &&
                          by_rule(kept_input(kd[kFreeElectrons], ZBNAME("A_FREE_ELECTRONS")), ZBgetA_FREE_ELECTRONS) &&
                          by_rule(zbrank::definition(ZBNAME("A_SHELL_ELECTRONS")), ZBgetTableProp);
    if (!havefe && !febyrule) {
        havefe = need_one(ens, ZBNAME("A_FREE_ELECTRONS"), nullptr, &fe);
        if (!havefe) ZBresetError(-1);
    }
    if (vabyrule) {
        for (size_t i = 0; i < snap.atoms.size() && vabyrule; i++) {
            const zkit_atom *atom = snap.atoms[i];
            Atom &x = g.atoms[i];
            int v = 0;
            if (atom->nabonds == static_cast<uint32_t>(x.bonds.n + x.nh)) {
                // Every bond of the atom is a bond of the snapshot or of a
                // counted hydrogen (normal, single): their values as read,
                // the snapshot's summed as its bonds were read.
                v = x.nh + x.valence;
            } else {
                for (uint32_t k = 0; k < atom->nabonds; k++) {
                    const auto *b = reinterpret_cast<const zkit_chemobj *>(atom->bonds[k]);
                    if (b && btr(b) == kTypeNormal) v += valence_term(bor(b));
                }
            }
            vabyrule = v >= 0 && v <= 127;  // within the property's byte
            x.valence = v;
        }
    }
    if (!vavalid && !vabyrule && !need_one(ens, ZBNAME("A_VALENCE"), ef, &va)) return Loaded::kFailed;
    // Ring counts as read, by the ring properties' rules (see ring_counts),
    // or computed.
    const bool ringrule = byrule && allrings;
    auto counts = [&](KeptInput at, zbrank::NameCache &name, PropAccess *pac, bool &rule) {
        rule = false;
        if (ringrule && valid_one(ens, kd[at], name, pac)) return true;
        rule = ringrule && by_rule(kept_input(kd[at], name), ZBgetRingProperties);
        return rule || need_one(ens, name, ef, pac);
    };
    // (without constructed rings: no ring, every ring count 0)
    bool rcrule = ringfree, arcrule = ringfree, barcrule = ringfree;
    if (ringfree) ZBinitPacs(nullptr, &rc, &arc, &barc, nullptr);
    if (!ringfree &&
        (!counts(kRingCount, ZBNAME("A_RING_COUNT"), &rc, rcrule) ||
         !counts(kAroRingCount, ZBNAME("A_ARORING_COUNT"), &arc, arcrule) ||
         !counts(kBondAroRingCount, ZBNAME("B_ARORING_COUNT"), &barc, barcrule)))
        return Loaded::kFailed;
    if (!ringfree && (rcrule || arcrule || barcrule) &&
        !ring_counts(ens, ef, snap, btr, rcrule, arcrule, barcrule))
        return Loaded::kFailed;
    const Cells var(&va), fer(&fe), rcr(&rc), arcr(&arc), barcr(&barc);
    // (nothing to read where all three are by their rules)
    for (size_t i = 0, n = !vabyrule || !rcrule || !arcrule ? snap.atoms.size() : 0; i < n; i++) {
        const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(snap.atoms[i]);
        Atom &a = g.atoms[i];
        if (!vabyrule) a.valence = static_cast<int>(var(o));
        if (!rcrule) a.ringcount = static_cast<int>(rcr(o));
        if (!arcrule) a.aroringcount = static_cast<int>(arcr(o));
    }
    // Free electrons as read, else by their rule (also when computing them
    // failed).
    if (havefe)
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].fe = static_cast<int>(fer(reinterpret_cast<const zkit_chemobj *>(snap.atoms[i])));
    if (!barcrule)
        for (size_t i = 0; i < snap.bonds.size(); i++)
            g.bonds[i].aroringcount = static_cast<int>(barcr(reinterpret_cast<const zkit_chemobj *>(snap.bonds[i])));
    derive_values(g, ownrings ? snap.ownedges.data() : nullptr, ownrings ? snap.ownblock : nullptr);
    if (!havefe)
        for (Atom &a : g.atoms)
            a.fe = (a.element >= 0 && a.element <= ZB_MAXELEMENT ? eldata[a.element].shellelectrons : 0) -
                   a.valence - a.charge;
    // The aromatic ring counts of rings found here, from the free electrons
    // aromaticity would read (computed or by their rule).
    bool computed = false;
    if (ownrings && (!(havefe || febyrule) || order_decides(ens, snap, elr, btr, bor, computed) ||
                     !own_aromaticity(ens, snap, elr, btr, bor, computed)))
        return Loaded::kRings;
    if (ownrings) snap.aromaticknown = true;
    // A square-planar centre compares its hydrogens pairwise: they stay atoms.
    if (read_geometry(ens, snap, havefe || febyrule, byrule) && hcounts) return Loaded::kAgain;
    read_bridgeheads(ens, snap);
    PropAccess v;
    if (valid_one(ens, kd[kTerminalDistance], ZBNAME("A_TERMINAL_DISTANCE"), &v)) {
        const Cells tr(&v);
        for (size_t i = 0; i < snap.atoms.size(); i++)
            g.atoms[i].terminal = static_cast<int>(tr(reinterpret_cast<zkit_chemobj *>(snap.atoms[i])));
    }
    return Loaded::kDone;
}

}  // namespace

bool load(zkit_ens *ens, ErrorFuncP ef, Snapshot &snap, bool hcounts, bool ringfree) {
    if (!ens) return false;
    // Traces name every atom met, hydrogens included.
    if (globcontrol.tracemask & kAreaStereo) hcounts = false;
    // (a forest has fewer bonds than atoms: with more, and rings already
    // constructed, those are read)
    ringfree = ringfree && hcounts && (ens->b.n < ens->a.n || !ens->r.status.setup);
    snap.saved.clear();
    Loaded r;
    try {
        r = load_once(ens, ef, snap, hcounts, ringfree);
        if (r == Loaded::kRings) r = load_once(ens, ef, snap, hcounts, false);
        if (r == Loaded::kAgain) r = load_once(ens, ef, snap, false, false);
    } catch (...) {
        // The atoms' cells number them while a load runs: an exception (no
        // room for the graph) gives the atoms reached their own values
        // back, as every other way out does.
        size_t k = 0;
        for (zkit_chemobj *q = ens->a.first; q && k < snap.saved.size(); q = q->next) q->scratch = snap.saved[k++];
        throw;
    }
    return r == Loaded::kDone;
}

constinit zkit::PerThread<AromaticAtoms> aromatic_share;

}  // namespace zkst

namespace {

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// The atoms of the aromatic rings of a load that knows the aromaticity of
// every ring (its own rings, or the constructed ones whose aromaticity the
// ring counts read), left for the caller that asked for them for this
// structure (see zkit_aroshare_int.h); any earlier answer for it goes.
// (no room for the list leaves no answer: the stereo values do not wait on it)
void share_aromatic_atoms(zkit_ens *ens, const zkst::Snapshot &snap) noexcept {
    zkst::AromaticAtoms *a = zkst::aromatic_share.peek();
    if (!a || a->ens != ens) return;
    a->ready = false;
    if (!snap.aromaticknown) return;
    const zkst::Graph &g = snap.g;
    if (snap.aromatic.size() != g.rings.size()) return;
    try {
        // (each atom once, in the order of the snapshot, which is that of
        // the atom list)
        std::vector<uint8_t> &in = a->marks;
        in.assign(g.atoms.size(), 0);
        for (size_t k = 0; k < g.rings.size(); k++)
            if (snap.aromatic[k] == 1)
                for (int x : g.rings[k].atoms) in[static_cast<size_t>(x)] = 1;
        a->atoms.clear();
        for (size_t x = 0; x < in.size(); x++)
            if (in[x]) a->atoms.push_back(snap.atoms[x]);
    } catch (...) {
        return;
    }
    a->globmod = ens->globmodcount;
    a->ready = true;
}

// What one computation of possible stereocentres works in.
struct Work {
    zkst::Snapshot snap;
    zkst::TreeMarks tm;
};
constexpr size_t kKeptAtoms = 4096;
bool too_big(const Work &w) { return w.snap.g.atoms.capacity() > kKeptAtoms || w.tm.nodes.capacity() > 8 * kKeptAtoms; }

// The parameters in force for the calling thread, read again only when the
// text of the list changed.
zkst::StereoParams params() {
    struct Memo {
        std::string text;
        zkst::StereoParams params;
        bool read = false;
    };
    static constinit zkit::PerThread<Memo> memo;
    Memo &m = memo.get();
    std::string &lasttext = m.text;
    zkst::StereoParams &last = m.params;
    bool &read = m.read;
    char **list = ZBgetPropParameterFieldPtr(zbrank::arg(ZBNAME("B_STEREOGENIC")));
    const char *text = list && *list ? *list : "";
    if (read && std::strcmp(lasttext.c_str(), text) == 0) return last;
    zkst::StereoParams p;
    p.simple = ZBgetBooleanPropCompParameter(text, "simple", 0, nullptr) != 0;
    p.ringsizecheck = ZBgetBooleanPropCompParameter(text, "ringsizecheck", 1, nullptr) != 0;
    p.electronegativitycheck = ZBgetBooleanPropCompParameter(text, "electronegativitycheck", 1, nullptr) != 0;
    lasttext = text;
    last = p;
    read = true;
    return p;
}

// Marks the own and the sibling slot valid before computing, so that nested
// requests receive the values being computed.  The sibling is named by its
// code once its definition was found by name (the name is looked up again
// only when the names change).
int compute_pair(zkit_ens *ens, PropAccess *own, zbrank::NameCache &sibling, bool ownisatom,
                 ErrorFuncP ef) {
    PropAccess sib;
    ZBinitPac(&sib, ef);
    if (!ens || !own || !ZBattachProp(zbrank::arg(sibling), ens, 0, ef, &sib)) return 0;
    ZBpacSetPropStatus(own, 1, PROPORIGIN_CALC, -1);
    ZBpacSetPropStatus(&sib, 1, PROPORIGIN_CALC, -1);
    const int res = ownisatom ? ZBgetPossibleStereoCenters(own, &sib)
                              : ZBgetPossibleStereoCenters(&sib, own);
    if (!res) ZBpacSetPropStatus(&sib, 0, -1, -1);
    return res;
}

}  // namespace

extern "C" {

int ZBgetPossibleStereoCenters(PropAccessP atompac, PropAccessP bondpac) try {
    if (!atompac || !bondpac || !atompac->ctl || !atompac->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(atompac->ctl->father);
    // The thread's kept snapshot and tree arrays (own ones for a call inside
    // another, or for a very large structure, whose arrays are not kept).
    static constinit zkit::PerThread<Work> kept;
    static thread_local bool lent = false;
    zkit::Lend<Work> lend(kept.get(), lent, true, too_big);
    // (made only when the kept arrays are in use: an empty optional of the
    // arrays was cleared, some 1,100 bytes, on every call)
    std::unique_ptr<Work> own;
    Work &w = lend.get() ? *lend.get() : *(own = std::make_unique<Work>());
    zkst::Snapshot &snap = w.snap;
    // No rings are constructed for a structure that can have none, nor for
    // one whose ring blocks the loader finds itself.
    if (!zkst::load(ens, atompac->errfunc, snap, true, true)) return 0;
    share_aromatic_atoms(ens, snap);
    const zkst::StereoParams p = params();
    zkst::compute_allene(snap.g);
    snap.g.aromaticsingle = true;
    zkst::possible_stereocentres(snap.g, p, w.tm);
    // The whole ensemble is written, whatever object was asked for: each
    // object's cell as set_cell() writes it, with the slot and its width
    // settled once per list (the objects are the snapshot's, none null).
    {
        auto write = [](const PropAccess *pac, size_t from, size_t to, auto object, auto value) {
            const int slot = pac->slot;
            if (slot < 0) return;
            auto each = [&](auto wide) {
                for (size_t i = from; i < to; i++) {
                    zkit_chemobj *o = object(i);
                    if (slot >= o->pvslot_alloc || !o->pval) continue;
                    PropValue &c = o->pval[slot];
                    c = PropValue{};
                    if constexpr (decltype(wide)::value) c.ll = value(i);
                    else c.l = static_cast<int32_t>(value(i));
                }
            };
            if (zkaro::is_64bit(pac)) each(std::true_type{});
            else each(std::false_type{});
        };
        zkit_atom *const *atoms = snap.atoms.data();
        const zkst::Atom *ga = snap.g.atoms.data();
        write(atompac, 0, snap.atoms.size(), [atoms](size_t i) { return reinterpret_cast<zkit_chemobj *>(atoms[i]); },
              [ga](size_t i) { return static_cast<long>(ga[i].stereo); });
        zkit_bond *const *bonds = snap.bonds.data();
        const zkst::Bond *gb = snap.g.bonds.data();
        write(bondpac, 0, snap.bonds.size(), [bonds](size_t i) { return reinterpret_cast<zkit_chemobj *>(bonds[i]); },
              [gb](size_t i) { return static_cast<long>(gb[i].stereo); });
        // Counted hydrogens and their single bonds carry no stereo.
        zkit_chemobj *const *counted = snap.counted.data();
        auto none = [](size_t) { return 0L; };
        auto cobj = [counted](size_t i) { return counted[i]; };
        write(atompac, 0, snap.countedatoms, cobj, none);
        write(bondpac, snap.countedatoms, snap.counted.size(), cobj, none);
    }
    (void)major;
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetPossibleStereoCenters", nullptr);
    return 0;
}

int ZBgetA_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, ZBNAME("B_STEREOGENIC"), true,
                        pac->errfunc);
}

int ZBgetB_STEREOGENIC(PropAccess *pac) {
    if (!pac || !pac->ctl) return 0;
    return compute_pair(reinterpret_cast<zkit_ens *>(pac->ctl->father), pac, ZBNAME("A_STEREOGENIC"), false,
                        pac->errfunc);
}

}  // extern "C"
