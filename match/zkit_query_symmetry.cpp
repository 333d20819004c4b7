// Symmetry of a query in the search (see zkit_query_symmetry.h).
//
// Let the search order be q0, q1, ... and G_i the symmetries of the query
// that keep q0 ... q(i-1) in place.  Every mapping m can be turned, by
// composing it with symmetries, into a mapping of the same image set in
// which m(qi) is the lowest index among the images of the orbit of qi under
// G_i, for every i in turn.  So a run that keeps one match per image set
// loses nothing when it asks m(qi) < m(q) for each q of such an orbit; any
// subset of an orbit will do, which lets a bounded search stop early.
//
// Two query atoms are alike when every value the atom test reads of a plain
// query atom is equal (type, element, charge, isotope, aromaticity, ring
// and ring bond counts, bond count); two bonds when type, ring count,
// aromaticity and (where the bond test compares it) order are.  Queries
// with query compounds, stereo, tautomers, anchors, hydrogen atoms,
// callbacks that may reject one mapping of a set, or more than one
// fragment get no rules.
#include "match/zkit_query_symmetry.h"
#include "runtime/zkit_perthread_int.h"

#include <algorithm>

#include "match/zkit_ss_int.h"

namespace zkss {

namespace {

struct Arc {
    int to;
    int sig;  // index into the bond signatures
};

// The query as a graph of atom and bond signature classes.
struct Shape {
    std::vector<std::vector<long>> atomsig;  // by atom index
    std::vector<std::vector<Arc>> arcs;      // by atom index
    std::vector<std::vector<long>> bondsig;
};

// Switches under which one image set is kept once, whatever the mapping.
bool rules_apply(MatchP r) {
    if (r->mode != MATCH_DISTINCT_STRUCTURE_ATOMS) return false;
    const CoreMatchData &qc = r->ss.cd;
    if (!qc.ep || qc.has_aquery || qc.has_bquery || qc.has_breaction) return false;
    // Stereo (0x4, 0x200000), wedges (0x1), tautomers (0x200), reaction
    // centres (0x40000), pi centres (0x80000), ring sizes of the query
    // (0x10000000000000), hydrogen positions (0x200000000000000), chained
    // segments (0x80000000000000), heavy-atom cover (0x100000000000), whole
    // ring systems (0x400000000000), order estimates.
    const uint64_t off = 0x1ull | 0x4ull | 0x200ull | 0x40000ull | 0x80000ull | 0x200000ull |
                         0x40000000ull | 0x80000000ull | 0x100000000000ull |
                         0x400000000000ull | 0x10000000000000ull | 0x80000000000000ull |
                         0x200000000000000ull;
    if (r->cmpflags & off) return false;
    if (r->atable || r->checkcallback || r->scorefunc || r->n_mcss_structures > 0) return false;
    if (r->tclcheckcallback && r->tclcheckcallback[0]) return false;
    if (r->ss.has_constraint || qc.ntautoh) return false;
    if (r->exclflags & 0x200) return false;  // the first query atom after a first match
    if (r->hitflags & (0x100ul | 0x40000000ul)) return false;
    return true;
}

// Whether the bond test reads the order of an aromatic query bond: with
// orders compared (0x8) it does not, unless one of these switches asks.
bool aromatic_order_free(MatchP r) {
    const uint64_t reads = 0x400ull | 0x2000ull | 0x100000000ull | 0x4000000000ull |
                           0x2000000000000ull;
    return (r->cmpflags & 0x8) && !(r->cmpflags & reads);
}

bool build_shape(MatchP r, Shape *sh) {
    const CoreMatchData &qc = r->ss.cd;
    zkit_ens *e = qc.ep;
    size_t na = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next)
        na = std::max<size_t>(na, static_cast<size_t>(as_atom(o)->idx) + 1);
    sh->atomsig.assign(na, {});
    sh->arcs.assign(na, {});
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (!r->ss.amatch[a->idx].aused || (a->bits & qc.exclslots_atoms)) return false;
        sh->atomsig[a->idx] = {iv(qc.atype, a),     iv(qc.element, a),  iv(qc.chrg, a),
                               r->ss.has_iso ? iv(r->ss.iso, a) : 0,
                               iv(qc.aisaromatic, a), iv(qc.aringcnt, a), iv(qc.arbcount, a),
                               static_cast<long>(a->nabonds)};
    }
    const bool free_order = aromatic_order_free(r);
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (b->nbatoms != 2 || (b->bits & qc.exclslots_bonds) || !r->ss.bmatch[b->idx].bused)
            return false;
        const int type = iv(qc.btype, b);
        if (!(type & (kBondNormal | kBondComplex | kBondIonic))) return false;
        const int aro = iv(qc.bisaromatic, b);
        const long order = aro && free_order ? -1 : iv(qc.border, b);
        std::vector<long> sig{type, order, aro, iv(qc.bringcnt, b)};
        auto it = std::find(sh->bondsig.begin(), sh->bondsig.end(), sig);
        const int k = static_cast<int>(it - sh->bondsig.begin());
        if (it == sh->bondsig.end()) sh->bondsig.push_back(sig);
        const int a0 = b->atoms[0]->idx, a1 = b->atoms[1]->idx;
        if (a0 == a1) return false;
        sh->arcs[static_cast<size_t>(a0)].push_back(Arc{a1, k});
        sh->arcs[static_cast<size_t>(a1)].push_back(Arc{a0, k});
    }
    return true;
}

// Everything the rules depend on, flat: the search order, the atom and bond
// values and the bonds' atoms.  false when the query is not one for rules.
bool flat_key(MatchP r, const std::vector<int> &order, const std::vector<int> &parent,
              std::vector<long> *key) {
    const CoreMatchData &qc = r->ss.cd;
    key->clear();
    key->push_back(aromatic_order_free(r));
    key->push_back(static_cast<long>(order.size()));
    key->insert(key->end(), order.begin(), order.end());
    key->insert(key->end(), parent.begin(), parent.end());
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (!r->ss.amatch[a->idx].aused || (a->bits & qc.exclslots_atoms)) return false;
        // Query hydrogens: the search has rules of its own for them.
        if (iv(qc.element, a) == 1 && iv(qc.atype, a) == kTypeNormal) return false;
        const long v[] = {a->idx, iv(qc.atype, a), iv(qc.element, a), iv(qc.chrg, a),
                          r->ss.has_iso ? iv(r->ss.iso, a) : 0, iv(qc.aisaromatic, a),
                          iv(qc.aringcnt, a), iv(qc.arbcount, a), static_cast<long>(a->nabonds)};
        key->insert(key->end(), v, v + 9);
    }
    for (zkit_chemobj *o = qc.ep->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (b->nbatoms != 2) return false;
        const long v[] = {b->atoms[0]->idx, b->atoms[1]->idx, iv(qc.btype, b), iv(qc.border, b),
                          iv(qc.bisaromatic, b), iv(qc.bringcnt, b),
                          static_cast<long>(b->bits & qc.exclslots_bonds), r->ss.bmatch[b->idx].bused};
        key->insert(key->end(), v, v + 8);
    }
    return true;
}

int arc_sig(const Shape &sh, int from, int to) {
    for (const Arc &a : sh.arcs[static_cast<size_t>(from)])
        if (a.to == to) return a.sig;
    return -1;
}

// Is there a symmetry that keeps the atoms of the levels before i in
// place and takes order[i] to target?  Levels are placed in search order;
// each later level's image is a neighbour of its parent's image.  false
// when none is found within the step budget.
bool symmetry_exists(const Shape &sh, const std::vector<int> &order,
                     const std::vector<int> &parent, size_t i, int target, long *budget) {
    const size_t n = order.size();
    std::vector<int> img(n, -1);
    std::vector<char> used(sh.atomsig.size(), 0);
    for (size_t k = 0; k < i; k++) {
        img[k] = order[k];
        used[static_cast<size_t>(order[k])] = 1;
    }
    if (used[static_cast<size_t>(target)]) return false;
    std::vector<size_t> cursor(n, 0);
    // Levels from i on; level i has the one candidate target.
    size_t level = i;
    auto fits = [&](size_t k, int y) {
        if (used[static_cast<size_t>(y)] || sh.atomsig[static_cast<size_t>(y)] !=
                                                sh.atomsig[static_cast<size_t>(order[k])])
            return false;
        // Every bond of order[k] to an earlier level has its like between
        // the images.
        for (const Arc &a : sh.arcs[static_cast<size_t>(order[k])]) {
            const auto at = std::find(order.begin(), order.begin() + static_cast<long>(k), a.to);
            if (at == order.begin() + static_cast<long>(k)) continue;
            const int other = img[static_cast<size_t>(at - order.begin())];
            if (arc_sig(sh, y, other) != a.sig) return false;
        }
        return true;
    };
    while (true) {
        if (--*budget < 0) return false;
        if (img[level] >= 0) {
            used[static_cast<size_t>(img[level])] = 0;
            img[level] = -1;
        }
        int found = -1;
        if (level == i) {
            if (cursor[level]++ == 0 && fits(level, target)) found = target;
        } else if (parent[level] >= 0) {
            const std::vector<Arc> &arcs =
                sh.arcs[static_cast<size_t>(img[static_cast<size_t>(parent[level])])];
            while (found < 0 && cursor[level] < arcs.size()) {
                const int y = arcs[cursor[level]++].to;
                if (fits(level, y)) found = y;
            }
        }
        if (found < 0) {
            cursor[level] = 0;
            if (level == i) return false;
            level--;
            continue;
        }
        img[level] = found;
        used[static_cast<size_t>(found)] = 1;
        if (level + 1 == n) return true;
        level++;
        cursor[level] = 0;
    }
}

// Rules of the last queries seen on this thread, by their shape: a
// prepared query scanned over many structures works them out once.
struct Cached {
    std::vector<long> key;
    OrderRules rules;  // NULL: none
};

// A query without rules is remembered as such.
void out_of_rules(const std::vector<long> &key, std::vector<Cached> *cache) {
    if (cache->size() >= 8) cache->erase(cache->begin());
    cache->push_back(Cached{key, nullptr});
}

}  // namespace

OrderRules query_order_rules(MatchP r, const std::vector<int> &order,
                             const std::vector<int> &parent) {
    if (!r || order.size() < 2 || !rules_apply(r)) return nullptr;
    for (size_t k = 1; k < parent.size(); k++)
        if (parent[k] < 0) return nullptr;  // more than one fragment
    static constinit zkit::PerThread<std::vector<long>> keys;
    std::vector<long> &key = keys.get();
    if (!flat_key(r, order, parent, &key)) return nullptr;
    static constinit zkit::PerThread<std::vector<Cached>> caches;
    std::vector<Cached> &cache = caches.get();
    for (const Cached &c : cache)
        if (c.key == key) return c.rules;
    Shape shape;
    if (!build_shape(r, &shape) ||
        order.size() != static_cast<size_t>(std::count_if(
                            shape.atomsig.begin(), shape.atomsig.end(),
                            [](const std::vector<long> &s) { return !s.empty(); }))) {
        out_of_rules(key, &cache);
        return nullptr;
    }
    const size_t n = order.size();
    std::vector<std::vector<uint32_t>> out(n);
    bool any = false;
    long budget = 20000;  // symmetry search steps per query
    for (size_t i = 0; i + 1 < n && budget > 0; i++) {
        for (size_t k = i + 1; k < n && budget > 0; k++) {
            if (shape.atomsig[static_cast<size_t>(order[k])] !=
                shape.atomsig[static_cast<size_t>(order[i])])
                continue;
            if (symmetry_exists(shape, order, parent, i, order[k], &budget)) {
                out[k].push_back(static_cast<uint32_t>(i));
                any = true;
            }
        }
    }
    OrderRules rules;
    if (any) rules = std::make_shared<const std::vector<std::vector<uint32_t>>>(std::move(out));
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back(Cached{key, rules});
    return rules;
}

}  // namespace zkss
