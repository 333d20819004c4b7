// A_SMILES_RANK: canonical atom ranks for unique SMILES.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <vector>

#include "compute/zkit_smilesrank_int.h"
#include "objects/zkit_walk_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceHash = 0x2000000u;  // trace area HASH

// The value of a filled access record on an object; 0 when it has none.
// (inlined at every use: it is read for every atom and bond several times)
[[gnu::always_inline]] inline int32_t ival(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || pac.slot >= c->pvslot_alloc || !c->pval) return 0;
    return c->pval[pac.slot].l;
}

// A failed optional input is let go with its error; short of memory
// (error 1), though, the ranks would silently leave its feature out: the
// whole computation fails instead (its guard reports the exception as
// error 1).
void drop_failure() {
    if (ZBgetLastErrorPtr(0, nullptr) == 1) throw std::bad_alloc();
    ZBresetError(-1);
}

// An optional input: used only when it is already valid.
// (ZBneedValidPS fills or clears the record in every case: it is cleared
// here only when there is no definition to ask about)
bool optional(zbrank::NameCache &name, zkit_majorobj *major, ErrorFuncP ef, PropAccess *pac) {
    PropDefinitionP ps = zbrank::definition(name);
    if (!ps) {
        ZBinitPac(pac, ef);
        return false;
    }
    if (!ZBneedValidPS(ps, major, ef, pac)) {
        ZBinitPac(pac, ef);
        return false;
    }
    return true;
}

using zb10::valid_in_place;

// optional() for an input of which only the slot is read, answered in
// place where ZBneedValidPS's own fast path answers without the long way:
// on the ensemble's own list, a slot no other thread is filling and that
// awaits no reply is valid or not, and a list not set up or without a slot
// for it surely holds no valid one (the record then holds the slot alone,
// or is cleared).  Anything else is asked as optional() asks it.
// seen: the ensemble's atom and bond lists as found before, found again
// after a request.
bool optional_slot(zbrank::NameCache &name, PropDefinitionP ps, zkit_majorobj *major, ErrorFuncP ef, PropAccess *pac,
                   zb10::OwnListSeen (&seen)[2]) {
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_table_slot(seen[ps && ps->pobjclass == P_BOND], ps, major, &ctl);
    // (an empty record made in place, as ZBinitPac makes it)
    if (slot == -2) {
        zb10::clear_pac(pac, ef);
        return false;
    }
    if (slot >= 0) {
        const zkit_propdesc &d = ctl->propdesc[slot];
        if (!(d.status.underway && (d.tid || d.underwayuntil))) {
            if (d.status.valid) {
                pac->slot = slot;
                return true;
            }
            zb10::clear_pac(pac, ef);
            return false;
        }
    }
    const bool r = optional(name, major, ef, pac);
    for (zb10::OwnListSeen &l : seen) l = zb10::see_own_list(major, l.cls);
    return r;
}

// The slot of an input answered in place by the checks valid_in_place makes
// (valid on one of the ensemble's own lists, nothing underway in another
// thread, no reply from a server awaited, its scope current or able to
// wait, no failure remembered), without filling a record; -1 leaves the
// request to be made.  (For the atom inputs, of which the loads read the
// slot alone.)
int slot_in_place(const zb10::OwnListSeen &seen, PropDefinitionP ps, zkit_majorobj *major) {
    zkit_control *ctl = nullptr;
    return zb10::valid_slot_in_place(seen, ps, major, &ctl);
}

inline int64_t parity_of(const long *v, size_t n) {
    int64_t sign = 1;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (v[i] > v[j]) sign = -sign;
    return sign;
}

// Normal bonds between ranked atoms, and per atom its entries in bond list
// order (neighbour, bond).
struct BondIn {
    int u, v, order, bls;
    zkit_bond *bond;
};
struct Entry {
    int nb, bond;
};
// What an atom's bonds to ranked-type atoms give: hydrogen and other
// neighbours, and the sums of the bond orders to each.
struct NbSum {
    int hyd = 0, heavy = 0, hydorders = 0, orders = 0;

    // A bond of the given order to a hydrogen or to a heavy neighbour.
    void add(bool hydrogen, int order) {
        if (hydrogen) {
            hyd++;
            hydorders += order;
        } else {
            heavy++;
            orders += order;
        }
    }
};

// What one bond of the given order adds to an atom's initial code (see the
// full load: 10,000,000 per neighbour, 100,000 per order of the bonds to
// them, 1 per hydrogen): a hydrogen neighbour counts as a hydrogen, and as
// any other neighbour as well on an atom that is a hydrogen itself.
[[gnu::always_inline]] inline uint64_t code_share(bool nbhyd, bool selfhyd, int order) {
    const uint64_t nb = 10000000 + 100000 * static_cast<uint64_t>(static_cast<int64_t>(order));
    return (nbhyd ? 1 : 0) + (!nbhyd || selfhyd ? nb : 0);
}

// The arrays of one ranking, kept by every thread between calls so that a
// ranking allocates only while they grow.
struct Kept {
    std::vector<zkit_atom *> atoms;
    std::vector<int32_t> aty, ael, ach, aiso, amap, alab, aals, astg;
    std::vector<BondIn> bin;
    std::vector<int> aoff, fill, graphidx, back, edgeof, geid, ranks, hlab;
    std::vector<int> depth, up, upedge;  // per graph atom: link_edges's ring pass
    int cycles = -1;  // link_edges's graph's independent cycles (-1: not known)
    std::vector<Entry> adj;
    std::vector<NbSum> nbs;
    std::vector<int> counted;  // per graph atom: hydrogens held as counts (counted_load, stereo only)
    std::vector<zbrank::Edge> edges;
    std::vector<uint8_t> ring;
    std::vector<std::pair<int, int>> marked;  // (edge, mark) of marked double bonds (counted_load)
    zbrank::Graph g;
};
constexpr uint32_t kKeptAtoms = 1u << 16;  // atoms of the structures whose arrays are given back after a larger one
// Atoms of the largest structures whose arrays a thread keeps for its next
// request (a larger one's go back to the heap as the request ends).
constexpr uint32_t kHeldAtoms = 1u << 19;

using zbrank::room_for;

// Which edges lie on a cycle, found edge by edge in their order, which
// serves the order most structures list their bonds in (that of a line
// notation): each edge either joins an atom not met before to one met
// already, or starts a tree with two new atoms, or closes a cycle between
// two atoms of one tree, every edge of the tree's path between them lying
// on that cycle.  An edge on no such path is a bridge.  add() is false once
// the pass gives up, the flags then of no use: for an edge that joins two
// trees, for a loop, and once the paths walked come to more than a few
// steps per edge (nested rings, whose paths grow with the structure).
class RingPass {
  public:
    // (rg: m zeros; depth, up and upedge: room for the graph's atoms, depth
    // -1 for every one)
    RingPass(int m, uint8_t *rg, int *depth, int *up, int *upedge)
        : rg_(rg), depth_(depth), up_(up), upedge_(upedge), steps_(4L * m + 64) {}

    // Edge i between u and v.
    [[gnu::always_inline]] bool add(int i, int u, int v) {
        int du = depth_[u], dv = depth_[v];
        if ((du | dv) < 0) {
            if (dv < 0) {
                if (du < 0) {
                    if (u == v) return false;
                    depth_[u] = du = 0;
                    up_[u] = -1;
                }
                depth_[v] = du + 1;
                up_[v] = u;
                upedge_[v] = i;
            } else {
                depth_[u] = dv + 1;
                up_[u] = v;
                upedge_[u] = i;
            }
            return true;
        }
        return close(i, u, v, du, dv);
    }

    // The edges that closed a cycle, once every edge was added: each is one
    // of the graph's independent cycles (see zbrank::Graph::Known).
    int cycles() const { return closes_; }

  private:
    uint8_t *rg_;
    int *depth_, *up_, *upedge_;
    long steps_;
    int closes_ = 0;  // edges that closed a cycle

    // Both ends met: up from the deeper end to the other's depth, then from
    // both to where they meet.
    bool close(int i, int u, int v, int du, int dv) {
        rg_[i] = 1;
        closes_++;
        steps_ -= du > dv ? du - dv : dv - du;
        for (; du > dv; du--) {
            rg_[upedge_[u]] = 1;
            u = up_[u];
        }
        for (; dv > du; dv--) {
            rg_[upedge_[v]] = 1;
            v = up_[v];
        }
        while (u != v) {
            if (up_[u] < 0) return false;  // two roots: two trees
            rg_[upedge_[u]] = 1;
            rg_[upedge_[v]] = 1;
            u = up_[u];
            v = up_[v];
            steps_ -= 2;
        }
        return steps_ >= 0;
    }
};

// The neighbour lists of the ranked graph from its edges, whose ends are
// already counted in g.off (summed: g.off holds the lists' starts already,
// and kp->fill, room for nranked, a copy of them), with the edge of every
// neighbour entry in
// kp->geid; the ring flags of the edges into kp->ring, found in the same
// pass or, where that gives up, by zbrank::ring_edges.  The bond classes
// (for the certificates: bonds whose order may move between Kekule forms
// count alike) are left to the ranking, which needs them only for ties that
// refinement leaves.
void link_edges(Kept *kp, int nranked, bool summed = false) {
    zbrank::Graph &g = kp->g;
    const std::vector<zbrank::Edge> &edges = kp->edges;
    std::vector<int> &geid = kp->geid, &fill = kp->fill;
    if (!summed) {
        for (int k = 0; k < nranked; k++) g.off[static_cast<size_t>(k) + 1] += g.off[static_cast<size_t>(k)];
        fill.assign(g.off.begin(), g.off.begin() + nranked);
    }
    // (the neighbour lists are read up to g.off's last entry)
    room_for(g.nb, static_cast<size_t>(g.off[static_cast<size_t>(nranked)]));
    room_for(geid, g.nb.size());
    const size_t un = static_cast<size_t>(nranked), m = edges.size();
    kp->ring.assign(m, 0);
    room_for(kp->depth, un);
    room_for(kp->up, un);
    room_for(kp->upedge, un);
    if (un) std::memset(kp->depth.data(), 0xff, un * sizeof(int));
    // (the arrays through pointers: the flags' byte stores would make every
    // vector's place be read again)
    int *const nb = g.nb.data(), *const eid = geid.data(), *const fl = fill.data();
    const zbrank::Edge *const ed = edges.data();
    RingPass rings(static_cast<int>(m), kp->ring.data(), kp->depth.data(), kp->up.data(), kp->upedge.data());
    auto place = [&](size_t ei, int u, int v) __attribute__((always_inline)) {
        int k = fl[u]++;
        nb[k] = v;
        eid[k] = static_cast<int>(ei);
        k = fl[v]++;
        nb[k] = u;
        eid[k] = static_cast<int>(ei);
    };
    size_t ei = 0;
    for (; ei < m; ei++) {
        const int u = ed[ei].u, v = ed[ei].v;
        place(ei, u, v);
        if (!rings.add(static_cast<int>(ei), u, v)) break;
    }
    // (the graph's independent cycles are known when the pass went through)
    kp->cycles = ei == m ? rings.cycles() : -1;
    if (ei < m) {
        // (the rest placed alone, the flags then found by the search)
        for (ei++; ei < m; ei++) place(ei, ed[ei].u, ed[ei].v);
        zbrank::ring_edges(nranked, g.off.data(), nb, eid, static_cast<int>(m), kp->ring);
    }
    g.bondclass.clear();
    g.edges = &edges;
    g.ring = &kp->ring;
    g.eid = geid.data();
}

// The last ranking's normal bonds and their ring flags (see
// zbrank::shared_ring_edges).  Terminal hydrogens left out of the ranked
// graph are leaves of the full one, so their bonds lie on no cycle and
// leaving them out changes no other bond's flag.
struct RingShare {
    struct Bond {
        int u, v;
        uint8_t ring;
    };
    int atoms = -1;  // -1: nothing kept
    std::vector<Bond> bonds;  // the first nbonds hold them (the vector only grows)
    size_t nbonds = 0;
    // Or, when not null, a bond's ring member tells whether it is an edge of
    // the ranked graph, whose flags, in the same order, are these: the
    // thread's kept ring flags of the last ranking, which stay until the
    // next one, and that one drops the share first.
    const uint8_t *edgering = nullptr;
    // With edgering, the graph's edges (the thread's kept ones, which stay
    // as edgering does) and the ranking that ranked them, whose bond
    // classes, when it made them, it gives while no other has begun
    // (zbrank::classes_of_run); classrun 0: none asked for.
    const zbrank::Edge *gedges = nullptr;
    size_t ngedges = 0;
    unsigned long classrun = 0;
    // With edgering, the writer's bond records the pass read (null: none)
    // and the count of the graph's edges.  Every edge is one of the records
    // of a type with bit 2 set between two listed atoms, in their order, and
    // none the bond of a hydrogen counted on its atom: as many edges as
    // there are such records less some of those bonds are those records.
    // (the bonds are then not kept: nbonds 0)
    const void *records = nullptr;
    size_t nrecedges = 0;
};
constinit zkit::PerThread<RingShare> ring_share;

// The ranks the last ranking of a very large structure wrote (see
// zbrank::shared_ranks); its room stays as the kept arrays' does.
struct RankShare {
    const void *ens = nullptr;  // null: nothing to give
    int slot = -1;
    size_t n = 0;
    std::vector<int> ranks;
};
constinit zkit::PerThread<RankShare> rank_share;

// The writer's records offered to the next ranking (see zbrank::LoadShare).
constinit zkit::PerThread<zbrank::LoadShare> load_share;

// The value of an int field at an offset in a record.
[[gnu::always_inline]] inline int32_t field(const char *rec, size_t off) {
    int32_t v;
    std::memcpy(&v, rec + off, sizeof v);
    return v;
}

// The room a very large structure left in the thread's arrays, in the ring
// share and in the ranking's own buffers, given back (see ZBgetA_SMILES_RANK).
[[gnu::noinline, gnu::cold]] void give_back_large(Kept &kept) {
    kept = Kept{};
    RingShare &sh = ring_share.get();
    sh.atoms = -1;
    // (swapped with an empty one: assigning {} would keep the room)
    std::vector<RingShare::Bond>().swap(sh.bonds);
    sh.nbonds = 0;
    sh.edgering = nullptr;
    sh.records = nullptr;
    sh.classrun = 0;
    rank_share.get() = RankShare{};
    zbrank::give_back_large_scratch();
}

// The ring share and the rank share of a large structure forgotten as its
// request ends, their room kept with the thread's arrays.
[[gnu::noinline, gnu::cold]] void forget_large_shares() {
    RingShare &sh = ring_share.get();
    sh.atoms = -1;
    sh.nbonds = 0;
    sh.edgering = nullptr;
    sh.records = nullptr;
    sh.classrun = 0;
    RankShare &rs = rank_share.get();
    rs.ens = nullptr;
    rs.slot = -1;
    rs.n = 0;
}

// Normal atoms and atoms of unknown element ("*", "[?]") are ranked: the
// writer writes both, so both must take part for the string to be unique.
inline bool ranked_type(int32_t type) { return type == 1 || type == 2; }

// The inputs the loads read, as named to a read from the writer's records.
enum : int { kFTy, kFEl, kFCh, kFIso, kFMap, kFLab, kFAls, kFStg, kFBt, kFBo, kFBls };

// The shared bonds of the ranked graph (those with the ring mark) walked in
// order against the first edges, the other bonds passed over: each(j) for
// every edge j whose ends are the bond's, up to the first that differs.  The
// bonds walked and the edges matched.
template <class Each>
inline std::pair<size_t, size_t> walk_graph_bonds(const RingShare::Bond *b, size_t nb, const zbrank::Edge *e,
                                                  size_t m, Each each) {
    size_t i = 0, j = 0;
    for (; i < nb; i++) {
        if (!b[i].ring) continue;
        uint64_t x, y;
        std::memcpy(&x, &b[i].u, sizeof x);
        if (j == m) break;
        std::memcpy(&y, &e[j].u, sizeof y);
        if (x != y) break;
        each(j++);
    }
    return {i, j};
}

}  // namespace

bool zbrank::shared_ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring) {
    RingShare &sh = ring_share.get();
    if (sh.atoms < 0 || sh.atoms != n || sh.nbonds < edges.size()) return false;
    // (checked and copied in one pass)
    ring.resize(edges.size());
    const RingShare::Bond *b = sh.bonds.data();
    const zbrank::Edge *e = edges.data();
    uint8_t *r = ring.data();
    if (sh.nbonds != edges.size()) {
        // Fewer edges: the bonds of counted hydrogens (those the edge flags
        // leave out of the ranked graph) may be missing.  Every edge of the
        // ranked graph must be there, in order; a counted hydrogen's bond,
        // when there, lies on no cycle.
        const uint8_t *er = sh.edgering;
        if (!er) return false;  // (the flags no longer tell the counted bonds)
        const size_t m = edges.size(), nb = sh.nbonds;
        // (first as the callers leave them out: every counted bond missing)
        {
            const auto [i, matched] = walk_graph_bonds(b, nb, e, m, [&](size_t j) { r[j] = er[j]; });
            if (i == nb) return matched == m;
        }
        size_t j = 0;
        er = sh.edgering;
        for (size_t i = 0; i < nb; i++) {
            uint64_t x, y = 0;
            std::memcpy(&x, &b[i].u, sizeof x);
            if (j < m) std::memcpy(&y, &e[j].u, sizeof y);
            if (b[i].ring) {
                if (j == m || x != y) return false;
                r[j++] = *er++;
            } else if (j < m && x == y) {
                r[j++] = 0;
            }
        }
        return j == m;
    }
    // (both ends compared as one word: u and v lie side by side in both)
    static_assert(offsetof(RingShare::Bond, v) == offsetof(RingShare::Bond, u) + sizeof(int) &&
                  offsetof(zbrank::Edge, v) == offsetof(zbrank::Edge, u) + sizeof(int));
    auto same_ends = [&](size_t i) {
        uint64_t x, y;
        std::memcpy(&x, &b[i].u, sizeof x);
        std::memcpy(&y, &e[i].u, sizeof y);
        return x == y;
    };
    if (const uint8_t *er = sh.edgering) {
        for (size_t i = 0, m = edges.size(); i < m; i++) {
            if (!same_ends(i)) return false;
            r[i] = b[i].ring ? *er++ : uint8_t{0};
        }
        return true;
    }
    for (size_t i = 0, m = edges.size(); i < m; i++) {
        if (!same_ends(i)) return false;
        r[i] = b[i].ring;
    }
    // The share of a very large structure serves this one use (its room
    // goes with the kept arrays': see ZBgetA_SMILES_RANK).
    if (sh.nbonds > kKeptAtoms) {
        sh.atoms = -1;
        sh.nbonds = 0;
    }
    return true;
}

// The Kekule flags of m edges from their classes (a class is 4 for a
// Kekule bond, else at most 3: its bit 2, eight at a time).
static void kekule_of_classes(const uint8_t *cls, size_t m, uint8_t *w) {
    size_t q = 0;
    for (; q + 8 <= m; q += 8) {
        uint64_t c;
        std::memcpy(&c, cls + q, sizeof c);
        c = c >> 2 & 0x0101010101010101u;
        std::memcpy(w + q, &c, sizeof c);
    }
    for (; q < m; q++) w[q] = cls[q] >> 2 & 1;
}

bool zbrank::shared_ring_edges(int n, const std::vector<Edge> &edges, std::vector<uint8_t> &ring,
                               std::vector<uint8_t> &kek, bool &kekule, const void *records) {
    kekule = false;
    RingShare &sh = ring_share.get();
    const uint8_t *const cls = sh.classrun && sh.edgering ? classes_of_run(sh.classrun) : nullptr;
    // (edges made one per bond record of a type with bit 2 set between two
    // listed atoms but for counted hydrogens' bonds, of the records the
    // ranking read: as many as its graph's, they are its edges, in its order
    // and with its orders)
    if (records && records == sh.records && sh.atoms == n && edges.size() == sh.nrecedges) {
        const size_t m = edges.size();
        ring.resize(m);
        if (m) std::memcpy(ring.data(), sh.edgering, m);
        if (cls && m == sh.ngedges) {
            kek.resize(m);
            kekule_of_classes(cls, m, kek.data());
            kekule = true;
        }
        return true;
    }
    if (!cls) return shared_ring_edges(n, edges, ring);
    if (sh.atoms != n || sh.nbonds < edges.size()) return false;
    // (one walk for both: every bond of the share in order, each edge of
    // the ranked graph one of `edges`, the others there or not)
    const size_t m = edges.size(), nb = sh.nbonds;
    ring.resize(m);
    kek.resize(m);
    const RingShare::Bond *const b = sh.bonds.data();
    const zbrank::Edge *const e = edges.data();
    const zbrank::Edge *const ge = sh.gedges;
    const uint8_t *const er = sh.edgering;
    uint8_t *const r = ring.data();
    uint8_t *const w = kek.data();
    // (first as the callers leave them out: every bond that is no edge of
    // the ranked graph missing, when the edges are the graph's own, whose
    // flags and classes are then read in their order)
    if (m == sh.ngedges) {
        int diff = 0;  // (any order not the graph's)
        const auto [i, j] = walk_graph_bonds(b, nb, e, m, [&](size_t k) { diff |= e[k].order ^ ge[k].order; });
        if (i == nb && j == m) {
            if (m) std::memcpy(r, er, m);
            kekule_of_classes(cls, m, w);
            kekule = diff == 0;
            return true;
        }
    }
    size_t j = 0, k = 0;
    bool same = true;
    for (size_t i = 0; i < nb; i++) {
        uint64_t x, y = 0;
        std::memcpy(&x, &b[i].u, sizeof x);
        if (j < m) std::memcpy(&y, &e[j].u, sizeof y);
        if (b[i].ring) {
            if (j == m || x != y || k == sh.ngedges) return false;
            r[j] = er[k];
            w[j] = cls[k] == 4;
            same = same && e[j].order == ge[k].order;
            j++;
            k++;
        } else if (j < m && x == y) {
            r[j] = 0;
            w[j] = 0;
            same = same && e[j].order < 3;
            j++;
        }
    }
    if (j != m) return false;
    kekule = same && k == sh.ngedges;
    return true;
}

void zbrank::offer_load(const LoadShare &share) {
    LoadShare &ls = load_share.get();
    ls = share;
    ls.jumps = zb10::guard_jumps();
    // (only a ranking that takes these records tells the ring share they
    // were read)
    ring_share.get().records = nullptr;
}

void zbrank::withdraw_load() { load_share.get().ens = nullptr; }

bool zbrank::ranks_in_records(const void *ens, int slot) {
    zbrank::LoadShare &ls = load_share.get();
    const bool in = ens && ls.ranked == ens && ls.rankedslot == slot;
    ls.ranked = nullptr;
    return in;
}

void zbrank::drop_shared_ranks() { rank_share.get().ens = nullptr; }

const int *zbrank::shared_ranks(const void *ens, int slot, size_t n) {
    RankShare &sh = rank_share.get();
    if (!sh.ens || sh.ens != ens || sh.slot != slot || sh.n != n) return nullptr;
    sh.ens = nullptr;
    return sh.ranks.data();
}

extern "C" int ZBcompareSmilesRank(const void *a, const void *b) {
    const SmilesRankEntry *x = static_cast<const SmilesRankEntry *>(a);
    const SmilesRankEntry *y = static_cast<const SmilesRankEntry *>(b);
    if (x->rank != y->rank) return x->rank < y->rank ? -1 : 1;
    if (x->code != y->code) return x->code < y->code ? -1 : 1;
    if (x->listpos != y->listpos) return x->listpos < y->listpos ? -1 : 1;
    return 0;
}

namespace {

// The definitions of the inputs every ranking asks about (A_LABEL, asked
// about only with stereo marks, is looked up when needed), as found under one
// generation of the property names (see zbrank::NameCache), with the name
// text each bore then.  While the generation is the same and every
// definition still bears that text, they are the ones the look-ups by name
// would find; otherwise they are looked up again (and kept again when all
// of them are found while the generation stays).
enum : int { kDEl, kDCh, kDTy, kDBt, kDBo, kDIso, kDMap, kDAls, kDBls, kNDefs };
struct InputDefs {
    uint64_t gen = 0;  // 0: none kept
    PropDefinitionP def[kNDefs] = {};
    const char *text[kNDefs] = {};
};

// The parameters read from one list text.
struct ListSeen {
    char text[128] = {};  // empty: none
    int useh = 0, checkstereo = 0;
};
// What a thread keeps between its rankings: the arrays, the parameters read
// from the last two list texts it saw (the writer sets one of two lists,
// with and without "checkstereo", for its rankings) and the inputs'
// definitions, in one record: its place is looked up once.
struct ThreadKept {
    Kept kept;
    bool busy = false;
    bool large = false;  // the arrays are a structure's over kKeptAtoms atoms
    bool huge = false;   // and over kHeldAtoms atoms
    // A request that reads what a ranking of a very large structure shares
    // holds the arrays from its ranking to its own end (see
    // zbrank::hold_large_arrays).
    bool held = false;
    ListSeen seen[2];  // the later one first
    InputDefs defs;
};
constinit zkit::PerThread<ThreadKept> thread_kept;

// A very large structure's shares forgotten as its request ends, and the
// arrays of one over kHeldAtoms atoms given back, unless a request holds
// them (the holder does this as it ends).  (given back and faulted in
// again, a large structure's next request would spend much of its time on
// fresh pages)
[[gnu::noinline, gnu::cold]] void end_large(ThreadKept &t) {
    if (t.held) return;
    if (t.huge)
        give_back_large(t.kept);
    else
        forget_large_shares();
    t.large = t.huge = false;
}

[[gnu::noinline]] const InputDefs &find_input_defs(InputDefs &kept, uint64_t gen) {
    kept.gen = 0;
    kept.def[kDEl] = zbrank::definition(ZBNAME("A_ELEMENT"));
    kept.def[kDCh] = zbrank::definition(ZBNAME("A_FORMAL_CHARGE"));
    kept.def[kDTy] = zbrank::definition(ZBNAME("A_TYPE"));
    kept.def[kDBt] = zbrank::definition(ZBNAME("B_TYPE"));
    kept.def[kDBo] = zbrank::definition(ZBNAME("B_ORDER"));
    kept.def[kDIso] = zbrank::definition(ZBNAME("A_ISOTOPE"));
    kept.def[kDMap] = zbrank::definition(ZBNAME("A_MAPPING"));
    kept.def[kDAls] = zbrank::definition(ZBNAME("A_LABEL_STEREO"));
    kept.def[kDBls] = zbrank::definition(ZBNAME("B_LABEL_STEREO"));
    bool all = true;
    for (int i = 0; i < kNDefs; i++) {
        const PropDefinitionP ps = kept.def[i];
        kept.text[i] = ps ? ps->author.itemname : nullptr;
        all = all && ps && kept.text[i];
    }
    if (all && zbp::names_generation.load(std::memory_order_acquire) == gen) kept.gen = gen;
    return kept;
}

// The inputs' definitions, kept or found again.
[[gnu::always_inline]] inline const InputDefs &input_defs(InputDefs &kept) {
    const uint64_t gen = zbp::names_generation.load(std::memory_order_acquire);
    if (kept.gen != gen) return find_input_defs(kept, gen);
    for (int i = 0; i < kNDefs; i++)
        if (kept.def[i]->author.itemname != kept.text[i]) return find_input_defs(kept, gen);
    return kept;
}

}  // namespace

void zbrank::hold_large_arrays() { thread_kept.get().held = true; }

void zbrank::give_back_large_arrays() {
    ThreadKept &t = thread_kept.get();
    t.held = false;
    if (t.large && !t.busy) end_large(t);
}

// An atom's rank cell: the whole cell is stored (the null value with the
// rank), as the property driver leaves the default fill of these cells to
// the ranking (see need_ps).
// (made from zero bits, which pv_null is, rather than read from pv_null:
// the cell stores of the write-back would make that be read again for
// every atom)
// (put_rank: the same written in place, the cell cleared and the rank
// stored, without a copy made on the stack first)
static inline void put_rank(PropValue *cell, int rank) {
    std::memset(static_cast<void *>(cell), 0, sizeof *cell);
    cell->l = rank;
}
static inline PropValue rank_cell(int rank) {
    PropValue c;
    std::memset(&c, 0, sizeof c);
    c.l = rank;
    return c;
}

extern "C" int ZBgetA_SMILES_RANK(PropAccess *target) try {
    ErrorFuncP ef = target ? target->errfunc : nullptr;
    zkit_ens *ens = target && target->ctl ? reinterpret_cast<zkit_ens *>(target->ctl->father) : nullptr;
    if (!ens) return ZBerror(ef, 30, "ZBgetA_SMILES_RANK", 1);
    // A ranking whose tie search ran out of its budget and had to take a
    // member of a tied cell that nothing showed to be like the others could
    // give other ranks in another atom order: the property fails then
    // rather than give ranks that are not unique (the atoms' scratch cells
    // cleared as on success).
    auto undecided_fails = [&]() {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
        return ZBerror(ef, 30, "ZBgetA_SMILES_RANK", 2);
    };
    bool undecided = false;
    // (the writer's records, when offered, are taken by the first ranking
    // that starts: one inside this one sees none)
    zbrank::LoadShare offered;
    {
        zbrank::LoadShare &ls = load_share.get();
        if (ls.ens) {
            if (ls.jumps == zb10::guard_jumps()) offered = ls;
            ls.ens = nullptr;
        }
    }
    if (!ens->a.n) return 1;
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
    ThreadKept &tls = thread_kept.get();
    const InputDefs &defs = input_defs(tls.defs);
    PropAccess pel, pch, pty, pbt, pbo;
    // (valid as they usually are, they are read in place; otherwise asked
    // for.  Of the atom inputs only the slots are read: their records are
    // left unfilled then; the bond records go to the allene walk whole.)
    // (the atom and bond lists checked once for all the inputs on them)
    zb10::OwnListSeen seen[2] = {zb10::see_own_list(mo, P_ATOM), zb10::see_own_list(mo, P_BOND)};
    const bool inplace = (pel.slot = slot_in_place(seen[0], defs.def[kDEl], mo)) >= 0 &&
                         (pch.slot = slot_in_place(seen[0], defs.def[kDCh], mo)) >= 0 &&
                         (pty.slot = slot_in_place(seen[0], defs.def[kDTy], mo)) >= 0 &&
                         valid_in_place(seen[1], defs.def[kDBt], mo, ef, &pbt) &&
                         valid_in_place(seen[1], defs.def[kDBo], mo, ef, &pbo);
    if (!inplace && !ZBneedMulti(mo, ef, zbrank::arg(ZBNAME("A_ELEMENT")), 0, &pel, zbrank::arg(ZBNAME("A_FORMAL_CHARGE")), 0, &pch,
                     zbrank::arg(ZBNAME("A_TYPE")), 0, &pty, zbrank::arg(ZBNAME("B_TYPE")), 0, &pbt, zbrank::arg(ZBNAME("B_ORDER")), 0,
                     &pbo, ZBPROP(0)))
        return 0;
    if (!inplace)
        for (zb10::OwnListSeen &l : seen) l = zb10::see_own_list(mo, l.cls);
    PropAccess piso, pmap, pals, pbls, plab;
    // (of these only the slots are read)
    bool iso = optional_slot(ZBNAME("A_ISOTOPE"), defs.def[kDIso], mo, ef, &piso, seen);
    bool map = optional_slot(ZBNAME("A_MAPPING"), defs.def[kDMap], mo, ef, &pmap, seen);
    bool als = optional_slot(ZBNAME("A_LABEL_STEREO"), defs.def[kDAls], mo, ef, &pals, seen);
    bool bls = optional_slot(ZBNAME("B_LABEL_STEREO"), defs.def[kDBls], mo, ef, &pbls, seen);
    bool lab = false;
    if (als || bls) {
        zbrank::NameCache &name = ZBNAME("A_LABEL");
        lab = optional_slot(name, zbrank::definition(name), mo, ef, &plab, seen);
    }
    if (!lab) als = bls = false;

    // The thread's kept arrays (below) and the parameters read from the last
    // two list texts this thread saw (the writer sets one of two lists,
    // with and without "checkstereo", for its rankings), in one record: its
    // place is looked up once.
    int useh = 0, checkstereo = 0;
    if (target->ps) {
        char **list = ZBgetPropParameterFieldPtr(ZBPROP(ZBgetPropCode(target->ps)));
        if (list && *list) {
            ListSeen *seen = tls.seen;
            if (seen[0].text[0] && std::strcmp(*list, seen[0].text) == 0) {
                useh = seen[0].useh;
                checkstereo = seen[0].checkstereo;
            } else if (seen[1].text[0] && std::strcmp(*list, seen[1].text) == 0) {
                useh = seen[1].useh;
                checkstereo = seen[1].checkstereo;
            } else {
                useh = ZBgetBooleanPropCompParameter(*list, "useh", 0, nullptr);
                checkstereo = ZBgetBooleanPropCompParameter(*list, "checkstereo", 0, nullptr);
                const size_t len = std::strlen(*list);
                seen[1] = seen[0];
                if (len > 0 && len < sizeof seen[0].text) {
                    std::memcpy(seen[0].text, *list, len + 1);
                    seen[0].useh = useh;
                    seen[0].checkstereo = checkstereo;
                } else {
                    seen[0].text[0] = 0;
                }
            }
        }
    }
    // With "checkstereo" (set by the writer, which then writes marks only on
    // stereogenic atoms) a mark the string will not show takes no part in
    // the ranks, so that such marks cannot change the string.
    PropAccess pstg;
    bool stg = false, stgran = false;
    if (als && checkstereo) {
        zbrank::NameCache &name = ZBNAME("A_STEREOGENIC");
        stg = optional_slot(name, zbrank::definition(name), mo, ef, &pstg, seen);
        if (!stg) {
            stgran = true;
            ZBinitPac(&pstg, nullptr);
            PropDefinitionP sps = zbrank::definition(ZBNAME("A_STEREOGENIC"));
            stg = sps && ZBneedPS(sps, mo, nullptr, 0, nullptr, &pstg);
            if (!stg) drop_failure();
        }
    }

    // The writer's records serve in place of the objects when they are this
    // ensemble's, every input here was answered in place (nothing was
    // computed since the writer read them) and the writer read each one
    // read here from the same slot.
    const zbrank::LoadShare *rec = nullptr;
    if (offered.ens == ens && inplace && !stgran && offered.natoms + offered.nhyd == static_cast<size_t>(ens->a.n)) {
        auto same = [](bool on, int here, int there) { return !on || (here >= 0 && here == there); };
        if (same(true, pty.slot, offered.sty) && same(true, pel.slot, offered.sel) &&
            same(true, pch.slot, offered.sch) && same(true, pbt.slot, offered.sbt) &&
            same(true, pbo.slot, offered.sbo) && same(iso, piso.slot, offered.siso) &&
            same(map, pmap.slot, offered.smap) && same(lab, plab.slot, offered.slab) &&
            same(als, pals.slot, offered.sals) && same(stg, pstg.slot, offered.sstg) &&
            same(bls, pbls.slot, offered.sbls))
            rec = &offered;
    }

    // One pass over the atoms and one over the bonds read every input into
    // contiguous arrays (the atoms' scratch cells hold their index meanwhile);
    // everything after works on those, so large ensembles are not walked
    // through their objects again and again.
    int natoms = static_cast<int>(ens->a.n);
    // The thread's kept arrays, or arrays of its own for a ranking inside
    // another one.  The shares of an ensemble over kKeptAtoms atoms are
    // forgotten when its request ends, and its arrays go back to the heap
    // past kHeldAtoms atoms: this ranking's, or the one that holds them (the
    // writer, which reads the shares after its ranking).  Those left by a
    // request that ended otherwise go when the thread's next smaller
    // ensemble comes.
    Kept &kept = tls.kept;
    bool &kept_busy = tls.busy;
    std::unique_ptr<Kept> own;
    Kept *kp = &kept;
    if (kept_busy) {
        own = std::make_unique<Kept>();
        kp = own.get();
    } else {
        kept_busy = true;
        const bool large = ens->a.n > kKeptAtoms;
        if (tls.large != large) [[unlikely]] {
            if (!large) give_back_large(kept);
            tls.large = large;
        }
        tls.huge = ens->a.n > kHeldAtoms;
        // (a very large structure's ranks are shared when this ranking
        // writes them: see the end of counted_load)
        if (large) zbrank::drop_shared_ranks();
    }
    struct Release {
        ThreadKept *t;  // (null: arrays of its own)
        ~Release() {
            if (t) {
                t->busy = false;
                if (t->large) [[unlikely]]
                    end_large(*t);
            }
        }
    } release{kp == &kept ? &tls : nullptr};
    std::vector<zkit_atom *> &atoms = kp->atoms;
    std::vector<int32_t> &aty = kp->aty, &ael = kp->ael, &ach = kp->ach, &aiso = kp->aiso, &amap = kp->amap,
                         &alab = kp->alab, &aals = kp->aals, &astg = kp->astg;
    const size_t na = static_cast<size_t>(natoms);
    room_for(atoms, na);
    // (the types, isotopes and mappings are kept by the full load only: see
    // there)
    room_for(ael, na);
    if (lab) room_for(alab, na);
    if (als) room_for(aals, na);
    if (stg) room_for(astg, na);
    // An atom with room for every slot read gives its values directly.
    int lowslot = std::min({pty.slot, pel.slot, pch.slot}), highslot = std::max({pty.slot, pel.slot, pch.slot});
    for (const auto &[on, p] : {std::pair<bool, const PropAccess *>{iso, &piso}, {map, &pmap}, {lab, &plab},
                                {als, &pals}, {stg, &pstg}})
        if (on) {
            lowslot = std::min(lowslot, p->slot);
            highslot = std::max(highslot, p->slot);
        }
    // (the marks of allene centres and cumulene middle bonds are found with
    // these)
    auto normal_double = [&](zkit_bond *b) { return b && (ival(pbt, b) & 2) && b->nbatoms == 2; };
    // an atom whose normal bonds are exactly two double bonds
    auto cumulated = [&](zkit_atom *a) {
        int n = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (!normal_double(b)) continue;
            if (ival(pbo, b) != 2) return false;
            n++;
        }
        return n == 2;
    };
    auto has_other_double = [&](zkit_atom *a, zkit_bond *self) {
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (b != self && normal_double(b) && ival(pbo, b) == 2) return true;
        }
        return false;
    };
    // Hydrogens as counts.  A neutral hydrogen without isotope whose one
    // bond is a normal bond to a ranked atom other than hydrogen is left out
    // of the ranked graph, and its rank is the one of every left-out atom;
    // what the graph needs of it is a count on its atom (its neighbour's
    // initial code, and a stereo centre's unranked ligand with its label).
    // So such hydrogens are counted where their bond is met, with no entry
    // of their own.  Anything else that concerns a hydrogen of that kind (a
    // second bond, a bond to a hydrogen, a bond that does not count), a
    // marked double bond or allene centre, "useh" and the trace take the
    // full load below, which then starts over.
    const bool iso_ = iso, map_ = map, lab_ = lab, als_ = als, bls_ = bls, stg_ = stg;
    const int lowslot_ = lowslot, highslot_ = highslot;
    auto counted_load = [&]() -> bool {
        constexpr int kPending = -2, kCounted = -3;  // graph index of a hydrogen before and after its bond
        std::vector<int> &graphidx = kp->graphidx, &hlab = kp->hlab;
        zbrank::Graph &g = kp->g;
        // (the graph's per-atom arrays are read for its n atoms only; the
        // list positions are each ranked atom's index here)
        room_for(graphidx, na);
        room_for(g.key1, na);
        room_for(g.key2, na);
        room_for(g.listpos, na);
        room_for(g.code, na);
        bool anyals = false, anyexcluded = false;
        int nranked = 0, pending = 0;
        size_t i = 0;
        // (the slots and arrays in locals, read once: the pass stores
        // through none of them)
        const int sel = pel.slot, sty = pty.slot, sch = pch.slot, siso = piso.slot, smap = pmap.slot,
                  slab = plab.slot, sals = pals.slot, sstg = pstg.slot;
        int32_t *const wel = ael.data(), *const wlab = alab.data(), *const wals = aals.data(),
                       *const wstg = astg.data();
        int *const wgi = graphidx.data(), *const wlp = g.listpos.data();
        int64_t *const wk1 = g.key1.data(), *const wk2 = g.key2.data();
        // (each ranked atom's initial code: its own part made here, its
        // bonds' parts added as they are read)
        uint64_t *const wcode = g.code.data();
        // (every key1 and key2 or'ed together)
        uint64_t kwide = 0;
        zkit_atom **const wat = atoms.data();
        const PropValue null = pv_null;
        // (the switches in locals as well: read through the closure they
        // would be read again after every store)
        const bool iso = iso_, map = map_, lab = lab_, als = als_, bls = bls_, stg = stg_;
        const int lowslot = lowslot_, highslot = highslot_;
        // (the counts of hydrogens, which only stereo records read, kept
        // only when there may be such records: each ranked atom's written
        // with its own part, its hydrogens' bonds counted later)
        const bool cnt = als || bls;
        std::vector<int> &counted = kp->counted;
        if (cnt) room_for(counted, na);
        int *const wcnt = counted.data();
        // (the hydrogens the writer holds as counts, as the atoms' records
        // count them)
        size_t hsum = 0;
        // (one body, read through the cells directly when the atom has room
        // for every slot, else value by value; false: the full load)
        // (rd's last argument names the input, for reads from the writer's
        // records; onebond: whether the atom has one bond entry; hcount: the
        // hydrogens the writer holds as counts on it, each counted as its
        // bond would be below)
        // (fl: the switches, as read here or as constants where the loop is
        // made for one set of them; keys: whether the keys are written, else
        // they are all 0 and written after the pass)
        auto atom = [&](zkit_chemobj *o, size_t i, auto rd, auto onebond, auto hcount, auto fl)
                        __attribute__((always_inline)) -> bool {
            const bool iso = fl.iso(), map = fl.map(), lab = fl.lab(), als = fl.als(), cnt = fl.cnt();
            const int32_t el = rd(sel, pel, kFEl);
            wel[i] = el;
            if (lab) wlab[i] = rd(slab, plab, kFLab);
            if (als) {
                const int32_t v = rd(sals, pals, kFAls);
                wals[i] = v;
                if (v == 1 || v == -1) {
                    // (whether the atom is stereogenic is asked only of
                    // marked atoms, here and for the parities)
                    if (stg) wstg[i] = rd(sstg, pstg, kFStg);
                    // a marked allene centre
                    if (cumulated(reinterpret_cast<zkit_atom *>(o)) && (!stg || wstg[i] > 2)) return false;
                    anyals = true;
                }
            }
            // (a hydrogen held as a count on an atom left out of the graph or
            // on a hydrogen takes the full load)
            const int32_t hc = hcount();
            if (!ranked_type(rd(sty, pty, kFTy))) {
                if (hc) return false;
                wgi[i] = -1;
                anyexcluded = true;
                return true;
            }
            const int32_t ch = rd(sch, pch, kFCh), is = iso ? rd(siso, piso, kFIso) : 0;
            if (hc && el == 1) return false;
            if (el == 1 && ch == 0 && is == 0) {
                if (!onebond()) return false;
                wgi[i] = kPending;
                pending++;
                return true;
            }
            const int gi = nranked++;
            wgi[i] = gi;
            if (iso || map) {
                const int32_t mp = map ? rd(smap, pmap, kFMap) : 0;
                wk1[gi] = is;
                wk2[gi] = mp;
                kwide |= static_cast<uint64_t>(static_cast<int64_t>(is)) |
                         static_cast<uint64_t>(static_cast<int64_t>(mp));
            }
            // (the charge's part, 100 or 200 by its sign and 10 per unit,
            // for the few charged atoms only)
            int64_t own = 1000 * static_cast<int64_t>(el);
            if (ch != 0) [[unlikely]] {
                const int64_t q = ch;
                own += (q > 0 ? 100 : 200) + 10 * std::llabs(q);
            }
            wcode[gi] = static_cast<uint64_t>(own + hc);
            if (cnt) wcnt[gi] = hc;
            hsum += static_cast<size_t>(hc);
            wlp[gi] = static_cast<int>(i);
            return true;
        };
        // The switches as read, and as the writer's rankings for the cleanup
        // mostly have them (no isotopes or mappings, the stereo marks and
        // labels read), for which the pass over its records is made apart.
        struct Read {
            bool i, m, l, a, c;
            bool iso() const { return i; }
            bool map() const { return m; }
            bool lab() const { return l; }
            bool als() const { return a; }
            bool cnt() const { return c; }
        };
        struct Usual {
            static constexpr bool iso() { return false; }
            static constexpr bool map() { return false; }
            static constexpr bool lab() { return true; }
            static constexpr bool als() { return true; }
            static constexpr bool cnt() { return true; }
        };
        const Read read{iso, map, lab, als, cnt};
        const bool far = zkwalk::long_list(&ens->a) || zkwalk::long_list(&ens->b);
        if (rec) {
            // From the writer's records, which hold the values of the same
            // cells (the scratch cells are not needed: the bond records
            // hold their atoms' indices).
            const char *r = rec->atoms;
            // (the fields side by side read from two offsets)
            const size_t stride = rec->atomstride, oobj = rec->aobj, oty = rec->atype, omap = rec->amapping,
                         oals = rec->astereo;
            constexpr size_t w = sizeof(int32_t);
            const size_t oel = oty + w, och = oty + 2 * w, oiso = oty + 3 * w, ohc = oty + 4 * w, ostg = oals + w,
                         olab = oals + 2 * w;
            const uint8_t *const hl = rec->hleaf;
            auto records = [&](auto fl) __attribute__((always_inline)) -> bool {
                for (const size_t nrec = rec->natoms; i < nrec; i++, r += stride) {
                    zkit_chemobj *o;
                    std::memcpy(&o, r + oobj, sizeof o);
                    wat[i] = reinterpret_cast<zkit_atom *>(o);
                    auto rd = [&, r](int, const PropAccess &, int f) {
                        return field(r, f == kFTy    ? oty
                                        : f == kFEl  ? oel
                                        : f == kFCh  ? och
                                        : f == kFIso ? oiso
                                        : f == kFMap ? omap
                                        : f == kFLab ? olab
                                        : f == kFAls ? oals
                                                     : ostg);
                    };
                    if (!atom(o, i, rd, [hl, i]() { return hl[i] != 0; }, [r, ohc]() { return field(r, ohc); }, fl))
                        return false;
                }
                return true;
            };
            if (!(!iso && !map && lab && als && cnt ? records(Usual{}) : records(read))) return false;
        } else {
            for (zkit_chemobj *o = ens->a.first; o && i < na; o = o->next, i++) {
                if (far) zkwalk::ask_ahead(o);
                o->scratch = null;
                o->scratch.l = static_cast<int32_t>(i);
                wat[i] = reinterpret_cast<zkit_atom *>(o);
                const PropValue *pv = o->pval;
                auto onebond = [o]() { return reinterpret_cast<zkit_atom *>(o)->nabonds == 1; };
                auto none = []() { return int32_t{0}; };
                const bool ok =
                    lowslot >= 0 && pv && highslot < o->pvslot_alloc
                        ? atom(o, i, [pv](int slot, const PropAccess &, int) { return pv[slot].l; }, onebond, none, read)
                        : atom(o, i, [o](int, const PropAccess &p, int) { return ival(p, o); }, onebond, none, read);
                if (!ok) return false;
            }
        }
        const int nat = static_cast<int>(i);
        if (!iso && !map && nranked) {
            // (no atom wrote its keys: all 0)
            std::memset(wk1, 0, static_cast<size_t>(nranked) * sizeof *wk1);
            std::memset(wk2, 0, static_cast<size_t>(nranked) * sizeof *wk2);
        }
        if (pending || (rec && rec->nhyd)) anyexcluded = true;
        // The bonds: those of counted hydrogens counted, the others the
        // graph's edges in bond list order (the ring share keeps both).
        // (the offsets cleared where they are)
        // (the records' counts are those of the hydrogens held as counts
        // when each of them is counted on one record: otherwise the full
        // load)
        if (rec && hsum != rec->nhyd) return false;
        if (rec && rec->nhyd) {
            // (the hydrogens the writer holds as counts, counted on their
            // atoms' records above: each one's rank, that of every atom
            // left out, is known already and written to its cell here;
            // should the full load be taken instead, it writes every atom's
            // cell again)
            const int hslot = target->slot;
            const PropValue hcell = rank_cell(nranked + 1);
            const char *h = rec->hyd;
            const size_t hobj = rec->hobj, nhyd = rec->nhyd, hstride = rec->hstride;
            for (size_t k = 0; k < nhyd; k++, h += hstride) {
                zkit_atom *a;
                std::memcpy(&a, h + hobj, sizeof a);
                if (hslot >= 0 && hslot < a->pvslot_alloc) a->pval[hslot] = hcell;
            }
        }
        if (lab) room_for(hlab, static_cast<size_t>(nranked));
        std::vector<zbrank::Edge> &edges = kp->edges;
        room_for(g.off, static_cast<size_t>(nranked) + 1);
        std::memset(g.off.data(), 0, (static_cast<size_t>(nranked) + 1) * sizeof(int));
        RingShare &sh = ring_share.get();
        sh.atoms = -1;
        sh.edgering = nullptr;
        sh.records = nullptr;
        sh.classrun = 0;
        // (made for every size: see zbrank::shared_ring_edges)
        const bool share = ens->b.n > 0;
        // (both lists written in place, room for every bond of the list's
        // count made first and more made should the list be longer; the
        // share's bonds, where a ranking keeps them (see keepshare below),
        // are written even when the share is not kept, which spares the
        // pass a test per bond)
        size_t room = ens->b.n, nedges = 0, nshared = 0;
        // (the edges are written in place and the list is cut to them at
        // the end: the room it grows by is left unset, see zbrank::Edge)
        if (edges.size() < room) edges.resize(room);
        if (sh.bonds.size() < room) sh.bonds.resize(room);
        zbrank::Edge *wed = edges.data();
        RingShare::Bond *wsh = sh.bonds.data();
        int *const woff = g.off.data();
        int *const whl = hlab.data();
        const int sbt = pbt.slot, sbo = pbo.slot, sbls = pbls.slot;
        std::vector<std::pair<int, int>> &marked = kp->marked;
        marked.clear();
        const int blow = std::min({sbt, sbo, bls ? sbls : sbt}), bhigh = std::max({sbt, sbo, bls ? sbls : sbt});
        // (one body, read through the cells directly when the bond has room
        // for every slot read, else value by value; false: the full load)
        // (a0 and a1: the bond's two atoms, read once)
        const unsigned unat = static_cast<unsigned>(nat);
        // (ends: the indices of the bond's two atoms, false for a bond not
        // between two listed atoms)
        // (bondof: the bond, read only for a marked double bond; keep: the
        // share's bonds are written, see below)
        auto bond = [&](auto bondof, auto ends, auto rd, auto keep) __attribute__((always_inline)) -> bool {
            if (!(rd(sbt, pbt, kFBt) & 2)) return true;
            unsigned su, sv;
            if (!ends(su, sv)) return true;
            const int u = static_cast<int>(su), v = static_cast<int>(sv);
            const int gu = wgi[u], gv = wgi[v];
            // (every edge is a shared bond too: nedges <= nshared)
            auto grow = [&]() {
                room = 2 * room + 8;
                if (edges.size() < room) edges.resize(room);
                wed = edges.data();
                if (sh.bonds.size() < room) sh.bonds.resize(room);
                wsh = sh.bonds.data();
            };
            if ((gu | gv) >= 0) {
                // both ends in the graph: an edge (the usual case, first)
                const int order = rd(sbo, pbo, kFBo);
                if constexpr (decltype(keep)::value) {
                    if (nshared == room) [[unlikely]]
                        grow();
                    // (the share's flag stands for "an edge of the graph"
                    // until the ring flags are known)
                    wsh[nshared++] = {u, v, 1};
                } else if (nedges == room) [[unlikely]] {
                    grow();
                }
                // (only a double bond's mark is read: no other makes a record)
                if (bls && order == 2) {
                    const int mark = rd(sbls, pbls, kFBls);
                    if (mark == 1 || mark == -1) {
                        // (the middle bond of an even cumulene takes the
                        // ligands of the chain ends: the full load)
                        zkit_bond *const b = bondof();
                        if (has_other_double(b->atoms[0], b) && has_other_double(b->atoms[1], b)) return false;
                        marked.emplace_back(static_cast<int>(nedges), mark);
                    }
                }
                {
                    // (the edge's fields stored on their own)
                    zbrank::Edge &e = wed[nedges++];
                    e.u = gu;
                    e.v = gv;
                    e.order = order;
                }
                woff[gu + 1]++;
                woff[gv + 1]++;
                const bool hu = wel[u] == 1, hv = wel[v] == 1;
                wcode[gu] += code_share(hv, hu, order);
                wcode[gv] += code_share(hu, hv, order);
                return true;
            }
            if (gu == -1 || gv == -1) return true;  // an atom of another type
            const int order = rd(sbo, pbo, kFBo);
            if constexpr (decltype(keep)::value) {
                if (nshared == room) [[unlikely]]
                    grow();
                wsh[nshared++] = {u, v, 0};
            }
            if (gu == kPending || gv == kPending) {
                const int h = gu == kPending ? u : v, x = gu == kPending ? gv : gu;
                if (x < 0 || wel[gu == kPending ? v : u] == 1) return false;
                wgi[h] = kCounted;
                pending--;
                wcode[x] += code_share(true, false, order);
                if (cnt) wcnt[x]++;
                if (lab) whl[x] = wlab[h];
                return true;
            }
            return false;  // a counted hydrogen's second bond
        };
        // A ranking of the writer's records with the thread's arrays leaves
        // the ring flags of its edges for the writer's records, which are
        // read with the records (see zbrank::shared_ring_edges): the share
        // then keeps no bonds.  Every other keeps them, for the bonds'
        // walk.
        const bool keepshare = !(rec && kp == &kept && rec->nbonds <= kKeptAtoms);
        // (from record j0 on)
        auto recbonds = [&](auto keep, size_t j0) __attribute__((always_inline)) -> bool {
            const size_t stride = rec->bondstride, oobj = rec->bobj, oa0 = rec->ba0, obls = rec->blabelstereo;
            const char *r = rec->bonds + j0 * stride;
            constexpr size_t w = sizeof(int32_t);
            const size_t oa1 = oa0 + w, obt = oa0 + 2 * w, obo = oa0 + 3 * w;
            for (size_t j = j0, nb = rec->nbonds; j < nb; j++, r += stride) {
                auto bondof = [r, oobj]() {
                    zkit_bond *b;
                    std::memcpy(&b, r + oobj, sizeof b);
                    return b;
                };
                auto ends = [r, oa0, oa1, unat](unsigned &su, unsigned &sv) {
                    // (a negative index is a large unsigned one)
                    su = static_cast<unsigned>(field(r, oa0));
                    sv = static_cast<unsigned>(field(r, oa1));
                    return su < unat && sv < unat;
                };
                auto rd = [r, obt, obo, obls](int, const PropAccess &, int f) {
                    return field(r, f == kFBt ? obt : f == kFBo ? obo : obls);
                };
                if (!bond(bondof, ends, rd, keep)) return false;
            }
            return true;
        };
        // The writer's records on the thread's arrays, whose share keeps no
        // bonds (the usual case): a bond between two atoms of the graph that
        // needs no more room and whose mark, when read, makes no record is
        // made an edge here, with the pass's counts and arrays in locals, up
        // to the first record of another kind, from which the step above
        // takes the rest.  (the record it stopped at)
        auto plainbonds = [&]() __attribute__((always_inline)) -> size_t {
            const size_t stride = rec->bondstride, oa0 = rec->ba0, obls = rec->blabelstereo;
            constexpr size_t w = sizeof(int32_t);
            const size_t oa1 = oa0 + w, obt = oa0 + 2 * w, obo = oa0 + 3 * w;
            const int *const gidx = wgi;
            const int32_t *const els = wel;
            int *const offs = woff;
            uint64_t *const codes = wcode;
            zbrank::Edge *const ed = wed;
            size_t ne = nedges;
            const size_t rm = room;
            const bool marks = bls;
            const char *r = rec->bonds;
            size_t j = 0;
            for (const size_t nb = rec->nbonds; j < nb; j++, r += stride) {
                if (!(field(r, obt) & 2)) continue;
                // (a negative index is a large unsigned one)
                const unsigned su = static_cast<unsigned>(field(r, oa0)), sv = static_cast<unsigned>(field(r, oa1));
                if (su >= unat || sv >= unat) continue;
                const int gu = gidx[su], gv = gidx[sv];
                if ((gu | gv) < 0 || ne == rm) break;
                const int order = field(r, obo);
                if (marks && order == 2) {
                    const int mark = field(r, obls);
                    if (mark == 1 || mark == -1) break;
                }
                zbrank::Edge &e = ed[ne++];
                e.u = gu;
                e.v = gv;
                e.order = order;
                offs[gu + 1]++;
                offs[gv + 1]++;
                const bool hu = els[su] == 1, hv = els[sv] == 1;
                codes[gu] += code_share(hv, hu, order);
                codes[gv] += code_share(hu, hv, order);
            }
            nedges = ne;
            return j;
        };
        if (rec) {
            if (keepshare) {
                if (!recbonds(std::true_type{}, 0)) return false;
            } else {
                const size_t j = plainbonds();
                if (j < rec->nbonds && !recbonds(std::false_type{}, j)) return false;
            }
        } else {
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
                if (far) zkwalk::ask_ahead(o);
                if (b->nbatoms != 2) continue;
                zkit_atom *const a0 = b->atoms[0], *const a1 = b->atoms[1];
                if (!a0 || !a1) continue;
                // (the atoms of bonds made in one run lie in runs of their own)
                if (far) zkwalk::ask_ahead(reinterpret_cast<zkit_chemobj *>(a1));
                auto ends = [a0, a1, unat, wat](unsigned &su, unsigned &sv) {
                    // (a negative index is a large unsigned one)
                    su = static_cast<unsigned>(a0->scratch.l);
                    sv = static_cast<unsigned>(a1->scratch.l);
                    return su < unat && sv < unat && wat[su] == a0 && wat[sv] == a1;
                };
                const PropValue *pv = o->pval;
                auto bondof = [b]() { return b; };
                const bool ok = blow >= 0 && pv && bhigh < o->pvslot_alloc
                                    ? bond(bondof, ends, [pv](int slot, const PropAccess &, int) { return pv[slot].l; },
                                           std::true_type{})
                                    : bond(bondof, ends, [o](int, const PropAccess &p, int) { return ival(p, o); },
                                           std::true_type{});
                if (!ok) return false;
            }
        }
        edges.resize(nedges);
        if (share) sh.nbonds = nshared;
        if (pending) return false;  // a hydrogen whose bond does not count is ranked
        // The initial codes are the full load's, made up of the atoms' and
        // their bonds' parts.  (with the figures the ranking would work out
        // from the graph: the highest degree, each atom's still counted in
        // g.off, and whether the keys and codes fit in the packed initial
        // order; the list positions rise with the graph's atoms here)
        g.n = nranked;
        int maxdeg = 0;
        uint64_t codes = 0;
        // (in the same pass the counts in g.off become the lists' starts,
        // copied to the fill positions of link_edges)
        room_for(kp->fill, static_cast<size_t>(nranked));
        int *const wfill = kp->fill.data();
        for (int gi = 0, start = 0; gi < nranked; gi++) {
            const int deg = woff[gi + 1];
            maxdeg = std::max(maxdeg, deg);
            codes |= wcode[gi];
            wfill[gi] = start;
            start += deg;
            woff[gi + 1] = start;
        }
        const uint64_t wide = kwide | codes >> 32;
        // The graph, its ring and Kekule bonds, the ring share.
        link_edges(kp, nranked, true);
        const std::vector<uint8_t> &ring = kp->ring;
        if (share) {
            // (the flags through a pointer: each byte stored would make the
            // vector's place be read again)
            // (the thread's own arrays are read where they are, until its
            // next ranking; a ranking's arrays of its own are gone after it)
            const uint8_t *rg = ring.data();
            if (kp == &kept && sh.nbonds <= kKeptAtoms) {
                sh.edgering = rg;
                if (rec) {
                    sh.records = rec->bonds;
                    sh.nrecedges = edges.size();
                }
            } else
                for (RingShare::Bond *x = sh.bonds.data(), *xe = x + sh.nbonds; x != xe; x++)
                    if (x->ring) x->ring = *rg++;
            sh.atoms = nat;
        } else {
            sh.bonds = {};
            sh.nbonds = 0;
        }
        // Stereo parities, relative to the graph's neighbour order followed
        // by the one counted hydrogen (or the free position).
        g.atomparity.clear();
        g.bondstereo.clear();
        g.allenestereo.clear();
        const int *const back = wlp;  // graph atom -> atom index
        if (anyals) {
            g.atomparity.assign(static_cast<size_t>(nranked), 0);
            for (int gi = 0; gi < nranked; gi++) {
                const size_t si = static_cast<size_t>(back[static_cast<size_t>(gi)]);
                const int v = aals[si];
                if (v != 1 && v != -1) continue;
                if (stg && astg[si] <= 2) continue;
                const int e0 = g.off[static_cast<size_t>(gi)], e1 = g.off[static_cast<size_t>(gi) + 1];
                const size_t nl0 = static_cast<size_t>(e1 - e0);
                const int nunranked = counted[static_cast<size_t>(gi)];
                if (nunranked > 1 || nl0 + static_cast<size_t>(nunranked) > 4 || nl0 < 3) continue;
                long labels[4];
                size_t nl = 0;
                for (int e = e0; e < e1; e++)
                    labels[nl++] = alab[static_cast<size_t>(back[static_cast<size_t>(g.nb[static_cast<size_t>(e)])])];
                if (nl == 3) labels[nl++] = nunranked ? hlab[static_cast<size_t>(gi)] : 2147483647L;
                g.atomparity[static_cast<size_t>(gi)] = static_cast<int8_t>(v * parity_of(labels, nl));
            }
        }
        // Marked double bonds, as the full load records them: at each end
        // the lowest-labelled ligand and the other one (a counted hydrogen
        // is an unranked ligand, -1), the bond itself and any other bond to
        // the far end left out; an end with no ligand or more than two
        // makes no record.  (A counted hydrogen labelled like another
        // ligand, whose order among the bonds decides, takes the full load.)
        for (const auto &[ei, mark] : marked) {
            const zbrank::Edge &e = edges[static_cast<size_t>(ei)];
            constexpr int kNone = -3;
            // 1: made; 0: no record; -1: the full load
            auto side = [&](int end, int far, int &lig, int &oth) -> int {
                lig = oth = -2;
                int best = kNone, second = kNone, count = 0;
                long bestlab = 0;
                bool tie = false;
                auto take = [&](int x, long l) {
                    count++;
                    if (best == kNone || l < bestlab) {
                        second = best;
                        best = x;
                        bestlab = l;
                    } else {
                        second = x;
                    }
                };
                const int *const gnb = g.nb.data();
                for (int k = g.off[static_cast<size_t>(end)]; k < g.off[static_cast<size_t>(end) + 1]; k++) {
                    const int x = gnb[k];
                    if (x != far) take(x, alab[static_cast<size_t>(back[static_cast<size_t>(x)])]);
                }
                const int hs = counted[static_cast<size_t>(end)];
                if (hs == 1) {
                    const long hl = hlab[static_cast<size_t>(end)];
                    for (int k = g.off[static_cast<size_t>(end)]; k < g.off[static_cast<size_t>(end) + 1]; k++) {
                        const int x = gnb[k];
                        if (x != far && alab[static_cast<size_t>(back[static_cast<size_t>(x)])] == hl) tie = true;
                    }
                    take(-1, hl);
                } else if (hs > 1) {
                    for (int h = 0; h < hs; h++) take(-1, 0);  // (both unranked: their labels tell nothing)
                }
                if (best == kNone || count > 2) return 0;
                if (tie) return -1;
                lig = best;
                if (second != kNone) oth = second;
                return 1;
            };
            zbrank::Graph::BondStereo bs{};
            bs.end1 = e.u;
            bs.end2 = e.v;
            const int r1 = side(e.u, e.v, bs.lig1, bs.oth1);
            if (r1 < 0) return false;
            if (r1 == 0) continue;
            const int r2 = side(e.v, e.u, bs.lig2, bs.oth2);
            if (r2 < 0) return false;
            if (r2 == 0) continue;
            bs.parity = mark;
            g.bondstereo.push_back(bs);
        }
        std::vector<int> &ranks = kp->ranks;
        g.known = {true, wide == 0, maxdeg, kp->cycles};
        zbrank::Stats made;
        zbrank::rank(g, ranks, &made);
        g.known.given = false;
        if (made.undecided) {
            undecided = true;
            return true;
        }
        // (the classes the ranking made, if it did, are the writer's Kekule
        // bonds as well: see zbrank::shared_ring_edges)
        if (made.classes && sh.edgering) {
            sh.gedges = edges.data();
            sh.ngedges = edges.size();
            sh.classrun = made.run;
        }
        const int highest = nranked + (anyexcluded ? 1 : 0);
        const int slot = target->slot;
        // (on a long list the record and its rank cell a few atoms ahead are
        // asked for, the cell guessed at the place it has in this one)
        constexpr int kAhead = static_cast<int>(zkwalk::kAhead);
        // (the lists through pointers and the empty value in a local, read
        // once: the scratch cell's store would make them be read again)
        const int *const rk = ranks.data();
        // (a very large structure's ranks go into the share as well, by a
        // copy of the loop of its own: see zbrank::shared_ranks)
        auto write_back = [&](int *const sr) __attribute__((always_inline)) {
            for (int k = 0; k < nat; k++) {
                zkit_atom *a = wat[k];
                if (far && k + kAhead < nat) {
                    const zkit_atom *next = wat[k + kAhead];
                    if (slot >= 0 && slot < a->pvslot_alloc && a->pval)
                        zkwalk::ask_for_alike(next, a, a->pval + slot);
                    else
                        zkwalk::ask_for(next);
                }
                const int gi = wgi[k];
                const int v = gi >= 0 ? rk[gi] : highest;
                const bool room = slot >= 0 && slot < a->pvslot_alloc;
                if (room) put_rank(a->pval + slot, v);
                if (sr) sr[k] = room ? v : 0;
                a->scratch = null;
            }
        };
        if (kp == &kept && slot >= 0 && static_cast<size_t>(nat) > zbrank::kRankShareAtoms && nat == natoms) {
            RankShare &rs = rank_share.get();
            rs.ranks.resize(static_cast<size_t>(nat));
            write_back(rs.ranks.data());
            rs.ens = ens;
            rs.slot = slot;
            rs.n = static_cast<size_t>(nat);
        } else if (!far) {
            // (the usual short list, asking for nothing ahead: the loop above
            // without its tests of the look-ahead and the share)
            const PropValue none = pv_null;
            if (rec && rec->rankrec && static_cast<size_t>(nat) == rec->natoms) {
                // (the writer's records take each rank as its cell holds it,
                // so that it reads none of the cells back)
                char *rr = rec->rankrec + rec->arank;
                const size_t stride = rec->atomstride;
                for (int k = 0; k < nat; k++, rr += stride) {
                    zkit_atom *a = wat[k];
                    const int gi = wgi[k];
                    int32_t v = 0;
                    if (slot >= 0 && slot < a->pvslot_alloc) {
                        v = gi >= 0 ? rk[gi] : highest;
                        put_rank(a->pval + slot, v);
                    }
                    std::memcpy(rr, &v, sizeof v);
                    a->scratch = none;
                }
                zbrank::LoadShare &ls = load_share.get();
                ls.ranked = ens;
                ls.rankedslot = slot;
            } else {
                for (int k = 0; k < nat; k++) {
                    zkit_atom *a = wat[k];
                    const int gi = wgi[k];
                    if (slot >= 0 && slot < a->pvslot_alloc) put_rank(a->pval + slot, gi >= 0 ? rk[gi] : highest);
                    a->scratch = none;
                }
            }
        } else {
            write_back(nullptr);
        }
        // (the cells of the hydrogens the writer holds as counts were
        // written as they were counted; their scratch cells the writer
        // cleared)
        return true;
    };
    if (!useh && !(globcontrol.tracemask & kTraceHash)) {
        if (counted_load()) return undecided ? undecided_fails() : 1;
        // (the share a very large structure's pass wrote is not used)
        if (ens->a.n > kKeptAtoms) {
            RingShare &sh = ring_share.get();
            sh.atoms = -1;
            sh.nbonds = 0;
        }
        // (the full load starts where the ranking did)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    }

    aty.resize(na);
    room_for(ach, na);
    aiso.resize(iso ? na : 0);
    amap.resize(map ? na : 0);
    // Marked allene centres and middle bonds of even cumulenes: their
    // configuration refers to the ligands of the chain's end atoms, which
    // the allene walk finds (before the scratch cells hold indices).
    struct ChainIn {
        zkit_chemobj *centre;  // the marked atom or bond
        zkit_atom *e[2], *va[2], *vb[2];
    };
    std::vector<ChainIn> chains;
    if (als || bls) {
        std::vector<zkit_chemobj *> cand;
        if (als)
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                int v = ival(pals, o);
                if ((v == 1 || v == -1) && cumulated(reinterpret_cast<zkit_atom *>(o)) && (!stg || ival(pstg, o) > 2))
                    cand.push_back(o);
            }
        if (bls)
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
                int v = ival(pbls, o);
                if ((v == 1 || v == -1) && normal_double(b) && ival(pbo, b) == 2 && b->atoms[0] && b->atoms[1] &&
                    has_other_double(b->atoms[0], b) && has_other_double(b->atoms[1], b))
                    cand.push_back(o);
            }
        PropAccess pall;
        bool hall = !cand.empty() && optional(ZBNAME("A_ALLENE"), mo, ef, &pall);
        if (!cand.empty() && !hall) {
            ZBinitPac(&pall, nullptr);
            PropDefinitionP aps = zbrank::definition(ZBNAME("A_ALLENE"));
            hall = aps && ZBneedPS(aps, mo, nullptr, 0, nullptr, &pall);
            if (!hall) drop_failure();
        }
        for (zkit_chemobj *o : cand) {
            if (!hall) break;
            zkit_atom *start = o->control == &ens->a ? reinterpret_cast<zkit_atom *>(o)
                                                     : reinterpret_cast<zkit_bond *>(o)->atoms[0];
            ChainIn c{};
            c.centre = o;
            zkit_chemobj *mid = nullptr;
            if (!ZBgetAlleneAtoms(start, &pall, &pbt, &pbo, &mid, &c.e[0], &c.va[0], &c.vb[0], &c.e[1], &c.va[1],
                                  &c.vb[1])) {
                drop_failure();
                continue;
            }
            if (mid == o && c.e[0] && c.e[1]) chains.push_back(c);
        }
    }


    // (only marks of +1 or -1 make stereo records: whether any is there is
    // noted as the marks are read)
    bool anyals = false, anybls = false;
    size_t i = 0;
    for (zkit_chemobj *o = ens->a.first; o && i < na; o = o->next, i++) {
        o->scratch = pv_null;
        o->scratch.l = static_cast<int32_t>(i);
        atoms[i] = reinterpret_cast<zkit_atom *>(o);
        const PropValue *pv = lowslot >= 0 && o->pval && highslot < o->pvslot_alloc ? o->pval : nullptr;
        auto rd = [&](const PropAccess &p) { return pv ? pv[p.slot].l : ival(p, o); };
        aty[i] = rd(pty);
        ael[i] = rd(pel);
        ach[i] = rd(pch);
        if (iso) aiso[i] = rd(piso);
        if (map) amap[i] = rd(pmap);
        if (lab) alab[i] = rd(plab);
        if (als) {
            const int32_t v = rd(pals);
            aals[i] = v;
            anyals = anyals || v == 1 || v == -1;
        }
        if (stg) astg[i] = rd(pstg);
    }
    natoms = static_cast<int>(i);  // (the list's own length, should its count be off)
    // Normal bonds between normal atoms; per atom what the exclusion and
    // the initial code read of its neighbours (hydrogen and other
    // neighbours, the bond orders to each), summed as the bonds are read.
    std::vector<BondIn> &bin = kp->bin;
    bin.clear();
    bin.reserve(ens->b.n);
    std::vector<NbSum> &nbs = kp->nbs;
    nbs.assign(static_cast<size_t>(natoms), NbSum{});
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1] || !(ival(pbt, b) & 2)) continue;
        int u = static_cast<int>(b->atoms[0]->scratch.l), v = static_cast<int>(b->atoms[1]->scratch.l);
        if (u < 0 || v < 0 || u >= natoms || v >= natoms || atoms[static_cast<size_t>(u)] != b->atoms[0] ||
            atoms[static_cast<size_t>(v)] != b->atoms[1])
            continue;
        if (!ranked_type(aty[static_cast<size_t>(u)]) || !ranked_type(aty[static_cast<size_t>(v)])) continue;
        const int order = ival(pbo, b);
        const int mark = bls ? ival(pbls, b) : 0;
        anybls = anybls || mark == 1 || mark == -1;
        bin.push_back({u, v, order, mark, b});
        // (each end counts the other: a hydrogen or a heavy neighbour)
        nbs[static_cast<size_t>(u)].add(ael[static_cast<size_t>(v)] == 1, order);
        nbs[static_cast<size_t>(v)].add(ael[static_cast<size_t>(u)] == 1, order);
    }

    // Exclusion of terminal hydrogens that the writer leaves implicit, and
    // the initial code of every ranked atom, in one pass (the arrays sized
    // for every atom first, cut to the ranked ones after).
    std::vector<int> &graphidx = kp->graphidx;
    graphidx.resize(static_cast<size_t>(natoms));
    bool anyexcluded = false;
    int nranked = 0;
    zbrank::Graph &g = kp->g;
    g.code.resize(static_cast<size_t>(natoms));
    g.key1.resize(static_cast<size_t>(natoms));
    g.key2.resize(static_cast<size_t>(natoms));
    g.listpos.resize(static_cast<size_t>(natoms));
    std::vector<int> &back = kp->back;
    back.resize(static_cast<size_t>(natoms));
    for (int i = 0; i < natoms; i++) {
        const size_t si = static_cast<size_t>(i);
        bool excluded = !ranked_type(aty[si]);
        if (!excluded && !useh && ael[si] == 1 && ach[si] == 0 && (!iso || aiso[si] == 0))
            // (a hydrogen bridging two atoms is written as an atom, so ranked)
            excluded = nbs[si].heavy == 1 && nbs[si].hyd == 0;
        if (excluded) {
            anyexcluded = true;
            graphidx[si] = -1;
            continue;
        }
        const int gi = nranked++;
        graphidx[si] = gi;
        back[static_cast<size_t>(gi)] = i;
        const NbSum &su = nbs[si];
        // a hydrogen counts its hydrogen neighbours as any other neighbour
        const bool selfh = ael[si] == 1;
        const int64_t N = su.heavy + (selfh ? su.hyd : 0), S = su.orders + (selfh ? su.hydorders : 0), H = su.hyd;
        int64_t q = ach[si];
        int64_t C = q == 0 ? 0 : q > 0 ? 100 : 200;
        int64_t code = 10000000 * N + 100000 * S + 1000 * static_cast<int64_t>(ael[si]) + C + 10 * std::llabs(q) + H;
        g.code[static_cast<size_t>(gi)] = static_cast<uint64_t>(code);
        if (globcontrol.tracemask & kTraceHash)
            ZBtrace(kTraceHash, 0, "initial code for idx %d %08X%08X label %ld", i,
                    static_cast<unsigned>(static_cast<uint64_t>(code) >> 32),
                    static_cast<unsigned>(static_cast<uint64_t>(code) & 0xFFFFFFFFu),
                    static_cast<long>(lab ? alab[si] : i + 1));
        g.key1[static_cast<size_t>(gi)] = iso ? aiso[si] : 0;
        g.key2[static_cast<size_t>(gi)] = map ? amap[si] : 0;
        g.listpos[static_cast<size_t>(gi)] = i;
    }
    g.n = nranked;
    g.code.resize(static_cast<size_t>(nranked));
    g.key1.resize(static_cast<size_t>(nranked));
    g.key2.resize(static_cast<size_t>(nranked));
    g.listpos.resize(static_cast<size_t>(nranked));
    back.resize(static_cast<size_t>(nranked));
    g.off.assign(static_cast<size_t>(nranked) + 1, 0);
    // The ranked graph: per atom its neighbours in bond list order, with
    // the edge of each entry.
    std::vector<zbrank::Edge> &edges = kp->edges;
    edges.clear();
    edges.reserve(bin.size());
    std::vector<int> &edgeof = kp->edgeof;
    edgeof.resize(bin.size());
    for (size_t j = 0; j < bin.size(); j++) {
        int u = graphidx[static_cast<size_t>(bin[j].u)], v = graphidx[static_cast<size_t>(bin[j].v)];
        if (u < 0 || v < 0) {
            edgeof[j] = -1;
            continue;
        }
        edgeof[j] = static_cast<int>(edges.size());
        edges.push_back({u, v, bin[j].order});
        g.off[static_cast<size_t>(u) + 1]++;
        g.off[static_cast<size_t>(v) + 1]++;
    }
    link_edges(kp, nranked);
    std::vector<int> &fill = kp->fill;
    // The ring share.
    const std::vector<uint8_t> &ring = kp->ring;
    {
        RingShare &sh = ring_share.get();
        sh.atoms = -1;
        sh.edgering = nullptr;
        sh.records = nullptr;
        sh.classrun = 0;
        if (!bin.empty()) {
            if (sh.bonds.size() < bin.size()) sh.bonds.resize(bin.size());
            sh.nbonds = bin.size();
            for (size_t j = 0; j < bin.size(); j++) {
                const int e = edgeof[j];
                sh.bonds[j] = {bin[j].u, bin[j].v, e >= 0 ? ring[static_cast<size_t>(e)] : uint8_t{0}};
            }
            sh.atoms = natoms;
        } else {
            sh.bonds = {};
            sh.nbonds = 0;
        }
    }
    // Every atom's entries in bond list order (neighbour, bond), for the
    // stereo records, which count the ligands left out of the graph too.
    // (only when a mark of +1 or -1 is there, see the passes above)
    std::vector<int> &aoff = kp->aoff;
    std::vector<Entry> &adj = kp->adj;
    if (anyals || anybls || !chains.empty()) {
        aoff.assign(static_cast<size_t>(natoms) + 1, 0);
        for (const BondIn &b : bin) {
            aoff[static_cast<size_t>(b.u) + 1]++;
            aoff[static_cast<size_t>(b.v) + 1]++;
        }
        for (int i = 0; i < natoms; i++) aoff[static_cast<size_t>(i) + 1] += aoff[static_cast<size_t>(i)];
        adj.resize(static_cast<size_t>(aoff[static_cast<size_t>(natoms)]));
        fill.assign(aoff.begin(), aoff.end() - 1);
        for (size_t j = 0; j < bin.size(); j++) {
            adj[static_cast<size_t>(fill[static_cast<size_t>(bin[j].u)]++)] = {bin[j].v, static_cast<int>(j)};
            adj[static_cast<size_t>(fill[static_cast<size_t>(bin[j].v)]++)] = {bin[j].u, static_cast<int>(j)};
        }
    }
    // Stereo parities, relative to the graph's neighbour order.
    g.atomparity.clear();
    g.bondstereo.clear();
    g.allenestereo.clear();
    if (anyals) {
        g.atomparity.assign(static_cast<size_t>(nranked), 0);
        for (int gi = 0; gi < nranked; gi++) {
            const size_t si = static_cast<size_t>(back[static_cast<size_t>(gi)]);
            int v = aals[si];
            if (v != 1 && v != -1) continue;
            if (stg && astg[si] <= 2) continue;
            long labels[5];
            size_t nl = 0;
            long unranked = -1;
            int nunranked = 0;
            for (int e = aoff[si]; e < aoff[si + 1]; e++) {
                const size_t x = static_cast<size_t>(adj[static_cast<size_t>(e)].nb);
                if (graphidx[x] >= 0) {
                    if (nl < 5) labels[nl] = alab[x];
                    nl++;
                } else {
                    unranked = alab[x];
                    nunranked++;
                }
            }
            if (nunranked > 1 || nl + static_cast<size_t>(nunranked) > 4 || nl < 3) continue;
            if (nl == 3) labels[nl++] = nunranked ? unranked : 2147483647L;
            g.atomparity[static_cast<size_t>(gi)] = static_cast<int8_t>(v * parity_of(labels, nl));
        }
    }
    // The index of an atom met by the allene walk (-1 when not in the list).
    auto index_of = [&](zkit_atom *a) -> int {
        if (!a) return -1;
        int i = static_cast<int>(reinterpret_cast<zkit_chemobj *>(a)->scratch.l);
        return i >= 0 && i < natoms && atoms[static_cast<size_t>(i)] == a ? i : -1;
    };
    // Middle bonds of even cumulenes take their ligands at the chain ends.
    struct ChainEnds {
        int e[2], ex[2][2];
    };
    std::vector<std::pair<zkit_chemobj *, ChainEnds>> chainends;
    for (const ChainIn &c : chains) {
        ChainEnds ce{};
        bool ok = true;
        for (int k = 0; k < 2; k++) {
            ce.e[k] = index_of(c.e[k]);
            ce.ex[k][0] = index_of(c.va[k]);
            ce.ex[k][1] = index_of(c.vb[k]);
            ok = ok && ce.e[k] >= 0;
        }
        if (ok) chainends.emplace_back(c.centre, ce);
    }
    if (als && !chainends.empty()) {
        for (const auto &[centre, ce] : chainends) {
            if (centre->control != &ens->a) continue;
            const int ci = static_cast<int>(centre->scratch.l);
            if (ci < 0 || ci >= natoms || reinterpret_cast<zkit_chemobj *>(atoms[static_cast<size_t>(ci)]) != centre ||
                graphidx[static_cast<size_t>(ci)] < 0)
                continue;
            zbrank::Graph::AlleneStereo as{};
            as.centre = graphidx[static_cast<size_t>(ci)];
            long labels[4];
            int nl = 0, lonepairs = 0;
            bool ok = true;
            for (int k = 0; k < 2 && ok; k++) {
                const size_t end = static_cast<size_t>(ce.e[k]);
                int found = 0;
                for (int e = aoff[end]; e < aoff[end + 1]; e++) {
                    const int x = adj[static_cast<size_t>(e)].nb;
                    if (x == ce.ex[k][0] || x == ce.ex[k][1]) continue;
                    if (nl >= 4 || found >= 2) {
                        ok = false;
                        break;
                    }
                    as.lig[nl] = graphidx[static_cast<size_t>(x)] >= 0 ? graphidx[static_cast<size_t>(x)] : -1;
                    as.end[nl] = graphidx[end];
                    labels[nl++] = alab[static_cast<size_t>(x)];
                    found++;
                }
                if (found == 1 && ok && nl < 4) {
                    // a lone pair stands for the missing ligand
                    as.lig[nl] = -2;
                    as.end[nl] = graphidx[end];
                    labels[nl++] = 2147483647L;
                    lonepairs++;
                }
                if (found == 0 || graphidx[end] < 0) ok = false;
            }
            if (!ok || nl != 4 || lonepairs > 1) continue;
            as.parity = static_cast<int>(aals[static_cast<size_t>(ci)] * parity_of(labels, 4));
            g.allenestereo.push_back(as);
        }
    }
    if (anybls) {
        for (size_t j = 0; j < bin.size(); j++) {
            const BondIn &b = bin[j];
            if ((b.bls != 1 && b.bls != -1) || edgeof[j] < 0 || b.order != 2) continue;
            // The ends whose ligands count: the bond's atoms, or the chain
            // ends of an even cumulene (without their chain neighbours).
            int endu = b.u, endv = b.v, exu[2] = {b.v, -1}, exv[2] = {b.u, -1};
            for (const auto &[centre, ce] : chainends) {
                if (centre != reinterpret_cast<zkit_chemobj *>(b.bond)) continue;
                endu = ce.e[0];
                endv = ce.e[1];
                exu[0] = ce.ex[0][0], exu[1] = ce.ex[0][1];
                exv[0] = ce.ex[1][0], exv[1] = ce.ex[1][1];
            }
            // The lowest-labelled ligand and the other one at each end.
            auto side = [&](int end, const int *ex, int &lig, int &oth) {
                lig = oth = -2;
                int best = -1, count = 0, second = -1;
                for (int e = aoff[static_cast<size_t>(end)]; e < aoff[static_cast<size_t>(end) + 1]; e++) {
                    const Entry &en = adj[static_cast<size_t>(e)];
                    if (en.bond == static_cast<int>(j) || en.nb == ex[0] || en.nb == ex[1]) continue;
                    count++;
                    if (best < 0 || alab[static_cast<size_t>(en.nb)] < alab[static_cast<size_t>(best)]) {
                        second = best;
                        best = en.nb;
                    } else {
                        second = en.nb;
                    }
                }
                if (best < 0 || count > 2) return false;
                lig = graphidx[static_cast<size_t>(best)];
                if (lig < 0) lig = -1;
                if (second >= 0) oth = graphidx[static_cast<size_t>(second)] < 0 ? -1 : graphidx[static_cast<size_t>(second)];
                return true;
            };
            zbrank::Graph::BondStereo bs{};
            bs.end1 = graphidx[static_cast<size_t>(b.u)];
            bs.end2 = graphidx[static_cast<size_t>(b.v)];
            if (!side(endu, exu, bs.lig1, bs.oth1) || !side(endv, exv, bs.lig2, bs.oth2)) continue;
            bs.parity = b.bls;
            g.bondstereo.push_back(bs);
        }
    }

    std::vector<int> &ranks = kp->ranks;
    zbrank::Stats stats;
    if (globcontrol.tracemask & kTraceHash) {
        // classes of the initial keys (excluded atoms form one more)
        std::vector<std::tuple<uint64_t, int64_t, int64_t>> k;
        for (int gi = 0; gi < nranked; gi++)
            k.emplace_back(g.code[static_cast<size_t>(gi)], g.key1[static_cast<size_t>(gi)], g.key2[static_cast<size_t>(gi)]);
        std::sort(k.begin(), k.end());
        long classes = static_cast<long>(std::unique(k.begin(), k.end()) - k.begin()) + (anyexcluded ? 1 : 0);
        ZBtrace(kTraceHash, 0, "%ld distinct atom ranks", classes);
    }
    zbrank::rank(g, ranks, &stats);
    if (globcontrol.tracemask & kTraceHash)
        ZBtrace(kTraceHash, 0, stats.tiebreaks ? "%ld distinct atom ranks after tie breaker"
                                               : "%ld distinct atom ranks after neighbor phase",
                static_cast<long>(nranked + (anyexcluded ? 1 : 0)));
    if (stats.undecided) {
        if (globcontrol.tracemask & kTraceHash)
            ZBtrace(kTraceHash, 0, "atom ranks may depend on the atom order (tie search out of its budget)");
        return undecided_fails();
    }
    const int highest = nranked + (anyexcluded ? 1 : 0);
    for (int i = 0; i < natoms; i++) {
        zkit_atom *a = atoms[static_cast<size_t>(i)];
        int gi = graphidx[static_cast<size_t>(i)];
        int r = gi >= 0 ? ranks[static_cast<size_t>(gi)] : highest;
        if (target->slot >= 0 && target->slot < a->pvslot_alloc) a->pval[target->slot] = rank_cell(r);
        a->scratch = pv_null;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_SMILES_RANK", target ? target->errfunc : nullptr);
    return 0;
}
