// The search step of substructure matching, shared by every kind of query
// side: it grows a mapping of the query atoms onto the structure atom by
// atom, each query atom after a mapped neighbour, testing every pair with
// the query side's atom and bond comparison and every ring-closing query
// bond against the structure bond between the images.  The search keeps one
// frame per query atom on a heap stack (never recursion as deep as the
// structure), registers and unregisters pairs in the record so its mapping
// state always describes the current path, and hands each complete mapping
// to the query side's full-match step.
//
// A query side (an ensemble, or a compact record) names its atoms and bonds
// by index and provides:
//   size_t atom_slots(), bond_slots();        index bounds
//   const std::vector<int> &atoms();          atoms in list order
//   bool takes_part(int q); int start();      start atom or -1
//   uint32_t nbonds(int q); int bond(int q, uint32_t k); int other(int b, int q);
//   bool usable_bond(int b);                  takes part in the search
//   bool absent_bond(int b);                  a bond whose atoms' images must not be bonded
//   bool counted_bond(int b);                 not excluded (match keys and tables)
//   zkit_atom *atom_ptr(int q); zkit_bond *bond_ptr(int b);   NULL when none
//   long label(int q);
//   bool match_atom(zkit_atom *s, int q, zkit_atom *scentre, int fragment, int memory);
//   bool match_bond(zkit_bond *c, int b, int q, zkit_atom *s);
//   int bond_type(int b), bond_order(int b); bool bond_aromatic(int b);
//   bool tauto_h_counts(const TautoHList &h);  a query tautomeric hydrogen that asks for a partner
//   zkit_atom *pinned_start(int q);           structure atom an anchor binds the
//                                             search's first query atom q to, or NULL
//   int full_match(Run<Q> &run);              1 stored, 0 rejected
#ifndef ZKIT_SS_SEARCH_INT_H
#define ZKIT_SS_SEARCH_INT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "match/zkit_query_symmetry.h"
#include "match/zkit_ss_int.h"
#include "runtime/zkit_perthread_int.h"

namespace zkss {
namespace search {

// One query atom in search order: the mapped neighbour it is reached from
// (position, bond; -1 for a fragment's first atom), its fragment and the
// query bonds that close rings to atoms placed before it.
struct Step {
    int q;
    int parent;
    int pbond;
    int fragment;
    uint32_t closefirst, closecount;  // into Run::closures
    bool hydrogen;                    // a normal hydrogen (hydrogen pruning)
    uint32_t degree;                  // usable bonds to other query atoms taking part
};

struct Closure {
    int qb;
    int pos;
};

// The current choice of one search level.
struct Frame {
    uint32_t next;     // candidate cursor (bond of the parent's image, or structure atom)
    zkit_atom *img;    // chosen structure atom, NULL when none
    zkit_bond *bimg;   // structure bond to the parent's image
    zkit_atom *last;   // the candidate tested last since the level was entered
    bool registered;   // a candidate was placed since the level was entered
    bool empty;        // the query atom is left unmapped (an empty slot)
};

// The query side of a search, worked out from the prepared record alone:
// the search order, ring closures, absent bonds, query atoms taking part
// and the symmetry rules.  Kept between runs by the caller (see
// sphere_search_on); valid is set by the run that laid it out.
struct SearchPlan {
    bool valid = false;
    std::vector<Step> steps;
    std::vector<Closure> closures;
    std::vector<int> absent, qatoms;
    OrderRules lower;
    // Room the runs reuse (filled afresh by each run).
    std::vector<zkit_atom *> statoms;
    std::vector<uint32_t> uses;
    std::vector<Frame> frames;
};

template <class Q>
struct Run {
    MatchP r;
    Q *qs;
    std::vector<Step> steps;
    std::vector<Closure> closures;
    std::vector<int> absent;               // query bonds whose images must not be bonded
    std::vector<zkit_atom *> statoms;      // structure atoms taking part, list order
    std::vector<int> qatoms;               // query atoms taking part, list order
    std::vector<uint32_t> uses;            // per structure atom index: query atoms on it
    std::vector<Frame> frames;
    std::unordered_set<std::string> keys;  // distinctness keys of stored matches
    std::vector<std::string> entrykeys;    // the key of each stored match (empty: none)
    // MATCH_UNIQUE: the sorted hash codes of the images, as a key of their
    // own, for the stored matches and the current mapping.
    std::unordered_set<std::string> hashkeys;
    std::vector<std::string> entryhashes;
    std::vector<uint64_t> hashbuf;
    std::string hashkey;
    zkit_atom *chainap = nullptr;          // chained segments: the link of the next stored match
    std::vector<char> claimed;             // MATCH_NOCOMMON: structure atoms of stored matches
    std::vector<long> keybuf;
    // Pairs the query side adds to the highlights of the next stored match
    // (structure atoms and bonds its groups claimed), or NULL.
    const std::vector<AtomPair> *extra_atoms = nullptr;
    const std::vector<BondPair> *extra_bonds = nullptr;
    // Per level, the earlier levels whose images must have lower indexes
    // (symmetric query atoms, zkit_query_symmetry.h); NULL when none.
    OrderRules lower;
    long nsteps = 0, limit = 0;
    bool memory_everywhere = true;         // match memory in the spheres too
    bool failed = false;
};

// Run records are kept per thread for the next run, so that their buffers
// keep their room (a search inside a search, e.g. an MCSS sub-match, takes
// another one).  A record whose buffers grew large is not kept.
template <class Q>
void clear_run(Run<Q> &run) {
    run.steps.clear();
    run.closures.clear();
    run.absent.clear();
    run.statoms.clear();
    run.qatoms.clear();
    run.uses.clear();
    run.frames.clear();
    run.keys.clear();
    run.entrykeys.clear();
    run.hashkeys.clear();
    run.entryhashes.clear();
    run.hashbuf.clear();
    run.hashkey.clear();
    run.chainap = nullptr;
    run.claimed.clear();
    run.keybuf.clear();
    run.extra_atoms = nullptr;
    run.extra_bonds = nullptr;
    run.lower.reset();
    run.nsteps = run.limit = 0;
    run.memory_everywhere = true;
    run.failed = false;
}

// A jump out of a computation (a caught fault or a timeout) may leave a
// search without its destructors: the record it had is then still listed
// as lent, with the address of the lending object, whose frame the jump
// left.  Frames of searches still running enclose the one of a new search
// (the stack grows down), so a lent record whose lender lies at or below a
// new lender's address was left by a jump; it is taken back (freed, its
// buffers may be half changed) before the new one is lent.
template <class Q>
class PooledRun {
  public:
    PooledRun() {
        Kept &k = pool();
        take_back_left(k);
        // (room for every record kept, made here: the destructor, which
        // may run while an exception leaves the search, allocates nothing)
        if (k.runs.capacity() < kKept) k.runs.reserve(kKept);
        if (k.runs.empty()) {
            run_ = new Run<Q>();
        } else {
            run_ = k.runs.back();
            k.runs.pop_back();
        }
        try {
            k.lent.push_back({this, run_});
        } catch (...) {
            delete run_;
            throw;
        }
    }
    ~PooledRun() {
        Kept &k = pool();
        for (size_t i = k.lent.size(); i-- > 0;)
            if (k.lent[i].lender == this) {
                k.lent.erase(k.lent.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        if (k.runs.size() < kKept && k.runs.size() < k.runs.capacity() &&
            run_->uses.capacity() <= 4096 && run_->keys.size() <= 256) {
            clear_run(*run_);
            k.runs.push_back(run_);
        } else {
            delete run_;
        }
    }
    PooledRun(const PooledRun &) = delete;
    PooledRun &operator=(const PooledRun &) = delete;
    Run<Q> &get() { return *run_; }

  private:
    static constexpr size_t kKept = 4;
    struct Lent {
        const void *lender;
        Run<Q> *run;
    };
    struct Kept {
        std::vector<Run<Q> *> runs;  // free for the next search
        std::vector<Lent> lent;      // in use, in the order lent
        ~Kept() {
            for (Run<Q> *r : runs) delete r;
            // (no search runs once the thread has ended: what is still
            // listed was left by a jump)
            for (const Lent &l : lent) delete l.run;
        }
    };
    void take_back_left(Kept &k) const {
        const auto here = reinterpret_cast<std::uintptr_t>(this);
        size_t kept = 0;
        for (const Lent &l : k.lent) {
            if (reinterpret_cast<std::uintptr_t>(l.lender) <= here) delete l.run;
            else k.lent[kept++] = l;
        }
        k.lent.resize(kept);
    }
    static Kept &pool() {
        static constinit zkit::PerThread<Kept> kept;
        return kept.get();
    }
    Run<Q> *run_;
};

inline bool usable_sbond(MatchP r, zkit_bond *c) {
    if (!c || c->nbatoms != 2 || (c->bits & r->st.cd.exclslots_bonds)) return false;
    return !r->st.bmatch || r->st.bmatch[c->idx].bused;
}

inline zkit_bond *bond_between(zkit_atom *a, const zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && other(x, a) == b) return x;
    }
    return nullptr;
}

inline bool trace_reject(const char *why) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "%s", why);
    return false;
}

// Search order: breadth first from the start atom through the query bonds
// taking part, then the further fragments from the next query atom in list
// order that takes part and is not yet placed.
template <class Q>
void build_order(Run<Q> &run) {
    Q &qs = *run.qs;
    run.steps.clear();
    run.closures.clear();
    run.absent.clear();
    run.qatoms.clear();
    for (int q : qs.atoms())
        if (qs.takes_part(q)) run.qatoms.push_back(q);
    std::vector<int> pos(qs.atom_slots(), -1);
    int fragment = 0;
    auto grow = [&](int start) {
        fragment++;
        size_t head = run.steps.size();
        pos[static_cast<size_t>(start)] = static_cast<int>(run.steps.size());
        run.steps.push_back(Step{start, -1, -1, fragment, 0, 0, false, 0});
        while (head < run.steps.size()) {
            const int p = run.steps[head].q;
            const int ppos = static_cast<int>(head++);
            const uint32_t nb = qs.nbonds(p);
            for (uint32_t i = 0; i < nb; i++) {
                const int b = qs.bond(p, i);
                if (!qs.usable_bond(b)) continue;
                const int x = qs.other(b, p);
                if (x < 0 || !qs.takes_part(x) || pos[static_cast<size_t>(x)] >= 0) continue;
                pos[static_cast<size_t>(x)] = static_cast<int>(run.steps.size());
                run.steps.push_back(Step{x, ppos, b, fragment, 0, 0, false, 0});
            }
        }
    };
    const int start = qs.start();
    if (start >= 0 && qs.takes_part(start)) grow(start);
    for (int q : run.qatoms)
        if (pos[static_cast<size_t>(q)] < 0) grow(q);
    // Ring closures: every query bond taking part between two placed atoms
    // other than the bond an atom is reached by, listed at the later atom.
    for (size_t k = 0; k < run.steps.size(); k++) {
        Step &s = run.steps[k];
        s.closefirst = static_cast<uint32_t>(run.closures.size());
        const uint32_t nb = qs.nbonds(s.q);
        s.degree = 0;
        for (uint32_t i = 0; i < nb; i++) {
            const int b = qs.bond(s.q, i);
            if (!qs.usable_bond(b)) continue;
            const int x = qs.other(b, s.q);
            const int j = x >= 0 ? pos[static_cast<size_t>(x)] : -1;
            if (j >= 0 && j != static_cast<int>(k)) s.degree++;
            if (b == s.pbond) continue;
            if (j >= 0 && static_cast<size_t>(j) < k) run.closures.push_back(Closure{b, j});
        }
        s.closecount = static_cast<uint32_t>(run.closures.size()) - s.closefirst;
    }
    const size_t nbs = qs.bond_slots();
    for (size_t b = 0; b < nbs; b++)
        if (qs.absent_bond(static_cast<int>(b))) run.absent.push_back(static_cast<int>(b));
}

template <class Q>
void register_atom(Run<Q> &run, zkit_atom *s, int q, int fragment) {
    MatchP r = run.r;
    set_query_atom(r, q, s);
    set_structure_atom(r, s, run.qs->atom_ptr(q), q, fragbit(fragment));
    run.uses[s->idx]++;
    r->ss.namatched++;
}

// The structure side stays taken while another query atom is on it.
template <class Q>
void unregister_atom(Run<Q> &run, zkit_atom *s, int q, int fragment) {
    MatchP r = run.r;
    clear_query_atom(r, q);
    r->st.amatch[s->idx].fragbits &= ~fragbit(fragment);
    if (--run.uses[s->idx] == 0) clear_structure_atom(r, s, 0);
    r->ss.namatched--;
}

template <class Q>
void register_bond(Run<Q> &run, zkit_bond *c, int qb, int fragment, bool on) {
    MatchP r = run.r;
    if (on) set_bond_pair(r, qb, run.qs->bond_ptr(qb), c, fragbit(fragment));
    else clear_bond_pair(r, qb, c, fragbit(fragment));
    r->ss.nbmatched += on ? 1 : -1;
}

// Registers (on) or takes back the pair of level k with its bonds.
template <class Q>
void place(Run<Q> &run, size_t k, bool on) {
    const Step &s = run.steps[k];
    Frame &f = run.frames[k];
    if (on) register_atom(run, f.img, s.q, s.fragment);
    if (f.bimg) register_bond(run, f.bimg, s.pbond, s.fragment, on);
    for (uint32_t i = 0; i < s.closecount; i++) {
        const Closure &c = run.closures[s.closefirst + i];
        zkit_atom *to = run.frames[static_cast<size_t>(c.pos)].img;
        zkit_bond *sb = to ? bond_between(f.img, to) : nullptr;
        if (sb) register_bond(run, sb, c.qb, s.fragment, on);
    }
    if (!on) {
        unregister_atom(run, f.img, s.q, s.fragment);
        f.img = nullptr;
        f.bimg = nullptr;
    }
}

// Puts the candidate cursor of a level back to its first candidate.
inline void restart(Frame &f) {
    f.next = 0;
    f.last = nullptr;
    f.registered = false;
}

// Takes back the choice of level k, empty slot included, so that the level
// starts again from its first candidate.
template <class Q>
void clear_level(Run<Q> &run, size_t k) {
    Frame &f = run.frames[k];
    if (f.img) place(run, k, false);
    if (f.empty) run.r->nssunmapped--;
    f.empty = false;
    restart(f);
}

// May structure atom y (reached over bond c, or a fragment start) take the
// query atom of level k?
template <class Q>
bool pair_ok(Run<Q> &run, size_t k, zkit_atom *y, zkit_bond *c) {
    MatchP r = run.r;
    const Step &s = run.steps[k];
    if (!r->st.amatch[y->idx].aused || (y->bits & r->st.cd.exclslots_atoms)) return false;
    if (run.uses[y->idx]) {
        const STAtomMatchData &sd = r->st.amatch[y->idx];
        if (sd.fragbits & fragbit(s.fragment)) return false;
        if (r->overlap < SSOVERLAP_ANY || r->overlap > SSOVERLAP_DISTINCTATOMS) return false;
        if (s.fragment > 64) return false;
    }
    if (c && r->overlap == SSOVERLAP_NOBONDS && r->st.bmatch &&
        (r->st.bmatch[c->idx].fragbits & ~fragbit(s.fragment)))
        return false;
    // Structure first, as it costs least: every query neighbour to map
    // needs a structure neighbour of its own (unless query atoms may stay
    // unmapped), and every ring closure a structure bond.
    if (s.degree > 1 && r->maxssunmapped == 0) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < y->nabonds && n < s.degree; i++) {
            zkit_bond *b = y->bonds[i];
            if (!usable_sbond(r, b)) continue;
            const zkit_atom *x = other(b, y);
            if (x && r->st.amatch[x->idx].aused && !(x->bits & r->st.cd.exclslots_atoms)) n++;
        }
        if (n < s.degree) return false;
    }
    for (uint32_t i = 0; i < s.closecount; i++) {
        zkit_atom *to = run.frames[static_cast<size_t>(run.closures[s.closefirst + i].pos)].img;
        if (to && !usable_sbond(r, bond_between(y, to))) return false;
    }
    zkit_atom *sc = s.parent >= 0 ? run.frames[static_cast<size_t>(s.parent)].img : nullptr;
    const int memory = s.parent < 0 || run.memory_everywhere ? 1 : 0;
    Q &qs = *run.qs;
    if (!qs.match_atom(y, s.q, sc, s.fragment, memory)) return false;
    if (c && !qs.match_bond(c, s.pbond, s.q, y)) return false;
    for (uint32_t i = 0; i < s.closecount; i++) {
        const Closure &cl = run.closures[s.closefirst + i];
        zkit_atom *to = run.frames[static_cast<size_t>(cl.pos)].img;
        if (!to) continue;  // towards a query atom left unmapped
        zkit_bond *sb = bond_between(y, to);
        if (!usable_sbond(r, sb) || !qs.match_bond(sb, cl.qb, s.q, y)) return false;
    }
    return true;
}

// Is the structure atom terminal (at most one heavy neighbour over normal
// bonds)?
inline bool terminal(MatchP r, zkit_atom *s) {
    int heavy = 0;
    for (uint32_t i = 0; i < s->nabonds; i++) {
        zkit_bond *b = s->bonds[i];
        if (b && b->nbatoms == 2 && (iv(r->st.cd.btype, b) & kBondNormal) &&
            iv(r->st.cd.element, other(b, s)) != 1)
            heavy++;
    }
    return heavy < 2;
}

// The absent-bond rule: no two images of the atoms of an absent query bond
// may be joined by a normal structure bond.
template <class Q>
bool absent_bonds_ok(Run<Q> &run, int (*ends)(Q &, int, int)) {
    MatchP r = run.r;
    for (int b : run.absent) {
        const int a0 = ends(*run.qs, b, 0), a1 = ends(*run.qs, b, 1);
        if (a0 < 0 || a1 < 0) continue;
        zkit_atom *x = r->ss.amatch[a0].apst, *y = r->ss.amatch[a1].apst;
        zkit_bond *c = x && y ? bond_between(x, y) : nullptr;
        if (c && (iv(r->st.cd.btype, c) & kBondNormal)) return false;
    }
    return true;
}

// The terminal rule: open heavy neighbours of the images (cmpflags 0x10,
// bits 59 and 60).
template <class Q>
bool terminal_rule_ok(Run<Q> &run) {
    MatchP r = run.r;
    if (!(r->cmpflags & (0x10ull | 0x800000000000000ull | 0x1000000000000000ull))) return true;
    const bool two = (r->cmpflags & 0x800000000000000ull) != 0;
    const bool more = two && (r->cmpflags & 0x1000000000000000ull);
    int open = 0;
    for (int q : run.qatoms) {
        zkit_atom *s = r->ss.amatch[q].apst;
        if (!s) continue;
        int n = 0;
        for (uint32_t i = 0; i < s->nabonds; i++) {
            zkit_bond *b = s->bonds[i];
            if (!b || b->nbatoms != 2 || !(iv(r->st.cd.btype, b) & kBondNormal)) continue;
            zkit_atom *x = other(b, s);
            const bool hydrogen =
                iv(r->st.cd.atype, x) == kTypeNormal && iv(r->st.cd.element, x) == 1;
            if (!hydrogen && !r->st.amatch[x->idx].amatched) n++;
        }
        if ((n == 2 && !two) || (n >= 3 && !more))
            return trace_reject("match rejected because it is not terminal");
        open += n > 0;
    }
    if (open > r->maxopenlinks) return trace_reject("match rejected because it is not terminal");
    return true;
}

// The tautomer rules (cmpflags 0x200): the unsaturation of the mapped
// normal bonds must agree within 0.6 (aromatic bonds left out on both
// sides: their Kekule orders are one of several equal forms), and each
// query tautomeric hydrogen taking part needs a structure tautomeric
// hydrogen of the same system on a matched heavy atom (the system of the
// image of the query hydrogen's heavy atom).
template <class Q>
bool tautomer_rules_ok(Run<Q> &run) {
    MatchP r = run.r;
    if (!(r->cmpflags & 0x200)) return true;
    Q &qs = *run.qs;
    CoreMatchData &sc = r->st.cd;
    double qsum = 0, ssum = 0;
    const size_t nbs = qs.bond_slots();
    for (size_t b = 0; b < nbs; b++) {
        zkit_bond *c = r->ss.bmatch[b].bpst;
        const int bi = static_cast<int>(b);
        if (!c || qs.bond_type(bi) != kBondNormal || qs.bond_aromatic(bi) ||
            iv(sc.bisaromatic, c))
            continue;
        qsum += qs.bond_order(bi) - 1;
        ssum += iv(sc.border, c) - 1;
    }
    if (qsum - ssum > 0.6 || ssum - qsum > 0.6)
        return trace_reject("match rejected because of tautomer system insaturation mismatch");
    CoreMatchData &qc = r->ss.cd;
    if (!qc.ntautoh) return true;
    for (int k = 0; k < sc.ntautoh; k++) sc.tautohlist[k].used = 0;
    for (int k = 0; k < qc.ntautoh; k++) {
        const TautoHList &h = qc.tautohlist[k];
        if (!qs.tauto_h_counts(h)) continue;
        // The system is the structure's: the one of the image of the
        // hydrogen's heavy atom (numbers of the two sides are unrelated),
        // read from its bonds as they are, ensemble atoms or those of a
        // record's frame.
        const zkit_atom *lig = h.ailig >= 0 ? r->ss.amatch[h.ailig].apst : nullptr;
        const int sys = lig ? atom_tauto_system(lig, sc.tautobd) : 0;
        bool found = false;
        for (int j = 0; sys && j < sc.ntautoh && !found; j++) {
            TautoHList &t = sc.tautohlist[j];
            if (t.used || t.tautosysid != sys || t.ailig < 0 ||
                !r->st.amatch[t.ailig].amatched)
                continue;
            t.used = 1;
            found = true;
        }
        if (!found)
            return trace_reject("match rejected because of tautomer system hydrogen mismatch");
    }
    return true;
}

// The distinctness key of the current mapping in the record's mode (the
// labels of the images of the query atoms in list order, sorted except in
// MATCH_ALL); false in the modes that keep every mapping.
template <class Q>
bool make_key(Run<Q> &run, std::string *key) {
    MatchP r = run.r;
    Q &qs = *run.qs;
    std::vector<long> &v = run.keybuf;
    v.clear();
    run.hashbuf.clear();
    switch (r->mode) {
    case MATCH_FIRST:
    case MATCH_ALL:
    case MATCH_BEST_SCORE:
    case MATCH_BEST_SCORES:
        return false;
    case MATCH_DISTINCT_STRUCTURE_BONDS: {
        const size_t nb = qs.bond_slots();
        for (size_t b = 0; b < nb; b++) {
            if (!qs.counted_bond(static_cast<int>(b))) continue;
            zkit_bond *c = r->ss.bmatch[b].bpst;
            if (c) v.push_back(label(r->st.cd.blabel, c));
        }
        break;
    }
    default:
        for (int q : run.qatoms) {
            zkit_atom *s = r->ss.amatch[q].apst;
            if (!s) continue;
            if (r->mode == MATCH_DISTINCT_NONH_STRUCTURE_ATOMS && iv(r->st.cd.element, s) == 1 &&
                iv(r->st.cd.atype, s) == kTypeNormal)
                continue;
            if (r->mode == MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS && terminal(r, s)) continue;
            if (r->mode == MATCH_SSDISTINCT) {
                v.push_back(qs.label(q));
            } else if (r->mode == MATCH_DUALDISTINCT) {
                // The pair, compared exactly (not packed into one long).
                v.push_back(qs.label(q));
                v.push_back(label(r->st.cd.alabel, s));
            } else if (r->mode == MATCH_MOLDISTINCT) {
                v.push_back(iv(r->st.cd.amolnr, s));
            } else {
                v.push_back(label(r->st.cd.alabel, s));
                if (r->mode == MATCH_UNIQUE && r->st.has_ahash) run.hashbuf.push_back(uv(r->st.ahash, s));
            }
            if (r->mode == MATCH_DISTINCT_FIRST_STRUCTURE_ATOM) break;
        }
        break;
    }
    if (r->mode == MATCH_DUALDISTINCT) {
        // Sort the pairs as pairs.
        std::vector<std::pair<long, long>> pairs;
        for (size_t i = 0; i + 1 < v.size(); i += 2) pairs.emplace_back(v[i], v[i + 1]);
        std::sort(pairs.begin(), pairs.end());
        for (size_t i = 0; i < pairs.size(); i++) v[2 * i] = pairs[i].first, v[2 * i + 1] = pairs[i].second;
    } else {
        std::sort(v.begin(), v.end());
    }
    key->assign(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(long));
    if (r->mode == MATCH_UNIQUE) {
        std::sort(run.hashbuf.begin(), run.hashbuf.end());
        run.hashkey.assign(reinterpret_cast<const char *>(run.hashbuf.data()), run.hashbuf.size() * sizeof(uint64_t));
    }
    return true;
}

inline bool grow_table(MatchP r) {
    if (r->matchcnt < r->matchtab_alloc) return true;
    const int n = r->matchtab_alloc ? 2 * r->matchtab_alloc : 4;
    auto *t = static_cast<MatchTab *>(ZBrealloc(r->matchtab, sizeof(MatchTab) * static_cast<size_t>(n)));
    if (!t) return false;
    r->matchtab = t;
    r->matchtab_alloc = n;
    return true;
}

// Stores the current mapping as a match table entry and tells the match
// callback; false (error 1) when memory runs out.
template <class Q>
bool store(Run<Q> &run, int score) {
    MatchP r = run.r;
    Q &qs = *run.qs;
    if (!grow_table(r)) {
        ZBerror(r->errfunc, 1);
        return false;
    }
    MatchTab t{};
    const size_t np = run.qatoms.size();
    const size_t nbs = qs.bond_slots();
    size_t nb = 0;
    for (size_t b = 0; b < nbs; b++)
        if (r->ss.bmatch[b].bpst) nb++;
    const size_t xa = run.extra_atoms ? run.extra_atoms->size() : 0;
    const size_t xb = run.extra_bonds ? run.extra_bonds->size() : 0;
    t.nap = static_cast<int>(np);
    t.ap = static_cast<zkit_atom **>(ZBmalloc(sizeof(zkit_atom *) * (np + 1)));
    t.highlightatoms = static_cast<AtomPair *>(ZBmalloc(sizeof(AtomPair) * (np + xa + 1)));
    t.labels = static_cast<long *>(ZBmalloc(sizeof(long) * (np + 1)));
    if (nb + xb) t.highlightbonds = static_cast<BondPair *>(ZBmalloc(sizeof(BondPair) * (nb + xb)));
    const size_t nh = r->mode == MATCH_UNIQUE ? run.hashbuf.size() : 0;
    if (nh) {
        t.hash = static_cast<uint64_t *>(ZBmalloc(sizeof(uint64_t) * nh));
        if (t.hash) std::copy(run.hashbuf.begin(), run.hashbuf.end(), t.hash);
    }
    if (!t.ap || !t.highlightatoms || !t.labels || (nb + xb && !t.highlightbonds) || (nh && !t.hash)) {
        free_match_arrays(&t);
        ZBerror(r->errfunc, 1);
        return false;
    }
    int na = 0;
    for (size_t i = 0; i < np; i++) {
        const int q = run.qatoms[i];
        zkit_atom *s = r->ss.amatch[q].apst;
        t.ap[i] = s;
        if (!s) continue;
        t.highlightatoms[na] = AtomPair{s, qs.atom_ptr(q), static_cast<int>(s->idx)};
        t.labels[na++] = label(r->st.cd.alabel, s);
    }
    t.nhighlightatoms = t.nlabels = na;
    for (size_t i = 0; i < xa; i++) t.highlightatoms[t.nhighlightatoms++] = (*run.extra_atoms)[i];
    if (r->mode != MATCH_ALL) std::sort(t.labels, t.labels + na);
    int k = 0;
    for (size_t b = 0; b < nbs; b++) {
        zkit_bond *c = r->ss.bmatch[b].bpst;
        if (c)
            t.highlightbonds[k++] =
                BondPair{c, qs.bond_ptr(static_cast<int>(b)), static_cast<int>(c->idx)};
    }
    for (size_t i = 0; i < xb; i++) t.highlightbonds[k++] = (*run.extra_bonds)[i];
    t.nhighlightbonds = k;
    t.score = score;
    t.chainap = run.chainap;
    t.ss_startatom_idx = r->ss.cd.startatom_idx;
    t.st_startatom_idx = r->st.cd.startatom_idx;
    r->matchtab[r->matchcnt++] = t;
    if (r->matchcallback)
        r->matchcallback(r->matchcallbackdata, r, SSCALLBACK_REGISTER, r->matchcnt - 1);
    return true;
}

// The distinctness rules of a complete mapping: 0 rejected (silently under
// MATCH_NOCOMMON), else 1 with the key to keep in *key when *keyed.
template <class Q>
int distinct(Run<Q> &run, std::string *key, bool *keyed) {
    MatchP r = run.r;
    *keyed = false;
    if (r->mode == MATCH_NOCOMMON) {
        for (const Frame &f : run.frames)
            if (f.img && run.claimed[f.img->idx]) return 0;
        return 1;
    }
    *keyed = make_key(run, key);
    if (*keyed && run.keys.count(*key)) {
        trace_reject("match rejected because no new labels were found");
        return 0;
    }
    if (*keyed && r->mode == MATCH_UNIQUE && run.hashkeys.count(run.hashkey)) {
        trace_reject("match rejected because no new hash codes were found");
        return 0;
    }
    return 1;
}

// After a stored match: its atoms and bonds may be taken out of later
// matches (hit flags 0x100 and 0x40000000), and MATCH_NOCOMMON claims them.
template <class Q>
void after_store(Run<Q> &run, std::string *key, bool keyed) {
    MatchP r = run.r;
    Q &qs = *run.qs;
    run.entrykeys.resize(static_cast<size_t>(r->matchcnt));
    if (keyed) {
        run.entrykeys.back() = *key;
        run.keys.insert(std::move(*key));
    }
    if (keyed && r->mode == MATCH_UNIQUE) {
        run.entryhashes.resize(static_cast<size_t>(r->matchcnt));
        run.entryhashes.back() = run.hashkey;
        run.hashkeys.insert(run.hashkey);
    }
    if ((r->hitflags & 0x100) && r->st.cd.exclslots_atoms)
        for (int q : run.qatoms)
            if (zkit_atom *s = r->ss.amatch[q].apst) s->bits |= static_cast<uint32_t>(r->st.cd.exclslots_atoms);
    if ((r->hitflags & 0x40000000) && r->st.cd.exclslots_bonds) {
        const size_t nbs = qs.bond_slots();
        for (size_t b = 0; b < nbs; b++)
            if (zkit_bond *c = r->ss.bmatch[b].bpst)
                if (qs.counted_bond(static_cast<int>(b))) c->bits |= static_cast<uint32_t>(r->st.cd.exclslots_bonds);
    }
    if (r->mode == MATCH_NOCOMMON)
        for (const Frame &f : run.frames)
            if (f.img) run.claimed[f.img->idx] = 1;
}

// The chained-segment rule (cmpflags 0x80000000000000): after the first
// match, a mapping must share no structure atom with a stored match and
// be bonded to one of them; the first such neighbour is the link.
template <class Q>
bool chained_ok(Run<Q> &run) {
    MatchP r = run.r;
    run.chainap = nullptr;
    if (!(r->cmpflags & 0x80000000000000ull) || r->matchcnt <= 0) return true;
    // Entries keep their images only in the modes with a distinctness key.
    const bool kept = r->mode != MATCH_FIRST && r->mode != MATCH_BEST_SCORE && r->mode != MATCH_BEST_SCORES;
    const CoreMatchData &sc = r->st.cd;
    for (int m = 0; kept && m < r->matchcnt; m++) {
        const MatchTab &t = r->matchtab[m];
        for (int i = 0; i < t.nap; i++) {
            zkit_atom *a = t.ap[i];
            if (!a) continue;
            if (r->st.amatch[a->idx].amatched) {
                if (traced())
                    ZBtrace(ZB_TRACE_SS, "structure atom %ld has been previously matched in match %d",
                            label(sc.alabel, a), m);
                return trace_reject("match rejected because no fragment chain connection was found");
            }
            for (uint32_t k = 0; !run.chainap && k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                if (!b || b->nbatoms != 2 || !(iv(sc.btype, b) & kBondNormal)) continue;
                zkit_atom *x = other(b, a);
                if (!x || !r->st.amatch[x->idx].amatched) continue;
                if (std::find(t.ap, t.ap + t.nap, x) == t.ap + t.nap) {
                    run.chainap = x;
                    if (traced())
                        ZBtrace(ZB_TRACE_SS, "found chained, previously matched structure atom %ld",
                                label(sc.alabel, x));
                }
                break;
            }
        }
    }
    if (!run.chainap) return trace_reject("match rejected because no fragment chain connection was found");
    return true;
}

inline bool interrupted(MatchP r) {
    return globcontrol.interruptflag && !(r->ignoreflags & 0x8);
}

// Counts a step; true, with error 503 and the record's abort set, once the
// count passes a limit above 0.
inline bool past_step_limit(MatchP r, long limit, long *steps) {
    if (limit > 0 && ++*steps > limit) {
        ZBcustomCodeError(r->errfunc, 503, "Substructure match step limit %ld exceeded", limit);
        r->abort = 1;
        return true;
    }
    return false;
}

// Runs the search of the prepared record with the query side qs.  The
// structure atoms are those of the structure ensemble, or of the list
// targets when given (a structure laid out without an ensemble).  The
// number of matches stored, -1 on failure (the record's abort set),
// interrupt or step limit.
template <class Q>
int run_search(MatchP r, Q &qs, zkit_control *targets = nullptr, SearchPlan *plan = nullptr) {
    if (!r || !r->ss.amatch || !r->st.amatch || (!r->st.cd.ep && !targets)) return -1;
    PooledRun<Q> pooled;
    Run<Q> &run = pooled.get();
    run.r = r;
    run.qs = &qs;
    // A kept plan lends its vectors to the run and gets them back on every
    // way out.
    struct Lend {
        Run<Q> &run;
        SearchPlan *plan;
        bool stale = false;  // the run changed the query side (first atom left out)
        void swap() {
            run.steps.swap(plan->steps);
            run.closures.swap(plan->closures);
            run.absent.swap(plan->absent);
            run.qatoms.swap(plan->qatoms);
            run.statoms.swap(plan->statoms);
            run.uses.swap(plan->uses);
            run.frames.swap(plan->frames);
        }
        ~Lend() {
            if (!plan) return;
            swap();
            plan->lower = run.lower;
            plan->valid = !stale;
        }
    } lend{run, plan};
    if (plan && plan->valid) {
        lend.swap();
        run.lower = plan->lower;
        for (Step &s : run.steps) s.hydrogen = false;
    } else {
        if (plan) {
            plan->valid = false;
            plan->steps.clear();
            plan->closures.clear();
            plan->absent.clear();
            plan->qatoms.clear();
            run.statoms.swap(plan->statoms);
            run.uses.swap(plan->uses);
            run.frames.swap(plan->frames);
        }
        build_order(run);
        const size_t n = run.steps.size();
        std::vector<int> order(n), parent(n);
        for (size_t k = 0; k < n; k++) order[k] = run.steps[k].q, parent[k] = run.steps[k].parent;
        if (n > 0) run.lower = query_order_rules(r, order, parent);
    }
    size_t n = run.steps.size();
    if (n == 0) return 0;
    // An anchor binding the first query atom leaves one start candidate.
    zkit_atom *pinned = qs.pinned_start(run.steps[0].q);
    // The order rules put each level's image after those of the earlier
    // levels it is symmetric to, the symmetries of a level fixing the levels
    // before it.  A pinned first level is not free to take the lowest image
    // of its kind: the rules that order a level after the first are left
    // out, the others hold (their symmetries keep the first level's image).
    auto in_order = [&](size_t k, const zkit_atom *y) {
        if (!run.lower) return true;
        for (uint32_t j : (*run.lower)[k])
            if ((j != 0 || !pinned) && run.frames[j].img && y->idx <= run.frames[j].img->idx)
                return false;
        return true;
    };
    zkit_control *tl = targets ? targets : &r->st.cd.ep->a;
    run.statoms.clear();
    size_t maxidx = 0;
    for (zkit_chemobj *o = tl->first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        maxidx = std::max<size_t>(maxidx, a->idx + 1);
        if (r->st.amatch[a->idx].aused && !(a->bits & r->st.cd.exclslots_atoms))
            run.statoms.push_back(a);
    }
    if (run.statoms.empty()) return 0;
    run.uses.assign(maxidx, 0);
    if (r->mode == MATCH_NOCOMMON) run.claimed.assign(maxidx, 0);
    run.frames.assign(n, Frame{0, nullptr, nullptr, nullptr, false, false});
    // The match memory holds two bits per (query atom, structure atom): for
    // large pairs (a structure matched on itself) it is kept for the start
    // pairs only, so that memory stays linear in the structure.
    run.memory_everywhere = static_cast<double>(n) * static_cast<double>(maxidx) <= 16777216.0;
    run.limit = __atomic_load_n(&globcontrol.ssmatchsteplimit, __ATOMIC_RELAXED);
    const bool first_only = r->mode == MATCH_FIRST;
    // Hydrogen pruning: a query hydrogen level that has placed a candidate
    // skips a structure hydrogen after a structure hydrogen (the mapping
    // would differ only by swapping hydrogens).  In the modes that keep
    // hydrogen images apart it holds only until the first match.
    const bool anchored = r->atable && r->atable->nanchor > 0 &&
                          (r->atable->stanchorcnt > 0 || r->atable->ssanchorcnt > 0);
    const bool prune_always = r->mode == MATCH_FIRST || r->mode == MATCH_DISTINCT_NONH_STRUCTURE_ATOMS ||
                              r->mode == MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS;
    bool prune = false;
    // (Query hydrogens left out by exclflags 0x40 are no steps.)
    const bool hfree = (r->exclflags & 0x40) && r->ss.exclslot_ss_h >= 0;
    auto mark_hydrogens = [&]() {
        prune = false;
        for (size_t k = 0; k < n && !anchored && !hfree; k++) {
            const zkit_atom *qa = qs.atom_ptr(run.steps[k].q);
            run.steps[k].hydrogen = qa && iv(r->ss.cd.element, qa) == 1 && iv(r->ss.cd.atype, qa) == kTypeNormal;
            prune |= run.steps[k].hydrogen;
        }
    };
    mark_hydrogens();
    // A query atom that leaves the query when a match is stored (the first
    // atom under exclflags 0x200): the search starts again from nothing on
    // the query without it, so the later matches are every mapping of the
    // smaller query, whatever the atom order.
    auto done = [&]() {
        return r->abort || r->matchcnt >= r->maxmatch || (first_only && r->matchcnt > 0);
    };
    bool shrunk = false;
    auto shrink = [&]() {
        if (shrunk || done()) return false;
        bool gone = false;
        for (size_t j = 0; j < n && !gone; j++) gone = !qs.takes_part(run.steps[j].q);
        if (!gone) return false;
        shrunk = true;
        lend.stale = true;
        for (size_t j = n; j-- > 0;) clear_level(run, j);
        // Stored matches keep one image slot per query atom of the whole
        // query (the atom left out has none).
        std::vector<int> all = std::move(run.qatoms);
        build_order(run);
        run.qatoms = std::move(all);
        n = run.steps.size();
        run.lower = nullptr;
        run.frames.assign(n, Frame{0, nullptr, nullptr, nullptr, false, false});
        if (n) pinned = qs.pinned_start(run.steps[0].q);
        mark_hydrogens();
        return true;
    };
    auto hydrogen = [&](const zkit_atom *a) {
        return iv(r->st.cd.atype, a) == kTypeNormal && iv(r->st.cd.element, a) == 1;
    };

    long level = 0;
    int result = 0;
    while (level >= 0) {
        const size_t k = static_cast<size_t>(level);
        Frame &f = run.frames[k];
        const Step &s = run.steps[k];
        if (f.img) place(run, k, false);
        if (f.empty) {
            // The empty slot is the level's last choice.
            clear_level(run, k);
            level--;
            continue;
        }
        if (done()) {
            level--;
            continue;
        }
        zkit_atom *y = nullptr;
        zkit_bond *c = nullptr;
        bool found = false;
        zkit_atom *from = s.parent >= 0 ? run.frames[static_cast<size_t>(s.parent)].img : nullptr;
        // A query atom reached from one left unmapped has no candidates.
        const bool unreached = s.parent >= 0 && !from;
        while (!found && !unreached) {
            if (from) {
                if (f.next >= from->nabonds) break;
                c = from->bonds[f.next++];
                if (!usable_sbond(r, c)) continue;
                y = other(c, from);
            } else {
                if (f.next >= run.statoms.size()) break;
                y = run.statoms[f.next++];
                c = nullptr;
                if (pinned && k == 0 && y != pinned) continue;
            }
            if (prune) {
                if (s.hydrogen && f.registered && f.last && (prune_always || r->matchcnt == 0) &&
                    hydrogen(f.last) && hydrogen(y))
                    continue;
                f.last = y;
            }
            if (past_step_limit(r, run.limit, &run.nsteps)) {
                result = -1;
                break;
            }
            if (interrupted(r)) {
                result = -1;
                break;
            }
            found = in_order(k, y) && pair_ok(run, k, y, c);
        }
        if (result < 0) break;
        if (!found && s.parent >= 0 && r->nssunmapped < r->maxssunmapped) {
            // Up to maxssunmapped query atoms may stay unmapped (on empty
            // slots of their spheres).
            f.empty = true;
            r->nssunmapped++;
        } else if (!found) {
            restart(f);
            level--;
            continue;
        }
        if (found) {
            f.img = y;
            f.bimg = c;
            f.registered = true;
            place(run, k, true);
        }
        if (k == 0) {
            r->fragmenthadbadmatch = 0;
            r->ss.cd.startatom = qs.atom_ptr(s.q);
            r->ss.cd.startatom_idx = s.q;
            r->st.cd.startatom = y;
            r->st.cd.startatom_idx = static_cast<int>(y->idx);
        }
        if (k + 1 < n) {
            restart(run.frames[k + 1]);
            level++;
            continue;
        }
        const int accepted = qs.full_match(run);
        if (accepted && (r->exclflags & 0x200) && shrink()) {
            level = n ? 0 : -1;
            continue;
        }
        if (r->fragmenthadbadmatch && (r->cmpflags & 0x4000)) {
            // Not-to-match atoms found around this start pair: no further
            // mapping from it.
            for (size_t j = n; j-- > 1;) clear_level(run, j);
            level = 0;
            continue;
        }
        if (accepted && r->st.cd.exclslots_atoms) {
            // Atoms that the stored match excluded (hit flag 0x100, or a
            // match callback marking them) are out for later matches: the
            // levels placed on them give up at once.
            size_t cut = n;
            for (size_t j = 0; j < n && cut == n; j++)
                if (run.frames[j].img && (run.frames[j].img->bits & r->st.cd.exclslots_atoms)) cut = j;
            if (cut < n) {
                for (size_t j = n; j-- > cut + 1;) clear_level(run, j);
                level = static_cast<long>(cut);
            }
        }
    }
    // Take back whatever the path still holds.
    for (size_t k = n; k-- > 0;) clear_level(run, k);
    if (result < 0 || run.failed) return -1;
    return r->matchcnt;
}

}  // namespace search
}  // namespace zkss

#endif  // ZKIT_SS_SEARCH_INT_H
