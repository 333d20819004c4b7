// Graph classifications of atoms: the distance to the nearest chain end
// (A_TERMINAL_DISTANCE), ring, side-chain or linker membership
// (A_FRAMEWORK) and the largest substituent on a ring atom
// (A_RING_SUBSTITUENT_SIZE).  The walks use queues, so their time grows with
// the atoms they reach, not with the square of the atom count.
#include <algorithm>
#include <span>
#include <vector>

#include "compute/zkit_prop_int.h"

namespace zkprop {

namespace {

// The atoms of a list in order; each atom's scratch cell holds its index
// while a computation runs and is given back empty afterwards.
struct Indexed {
    std::vector<zkit_atom *> atoms;
    explicit Indexed(zkit_control *ctl) {
        for (zkit_chemobj *o = ctl->first; o; o = o->next) {
            o->scratch = pv_null;
            o->scratch.l = static_cast<int32_t>(atoms.size());
            atoms.push_back(atom_of(o));
        }
    }
    ~Indexed() {
        for (zkit_atom *a : atoms) a->scratch = pv_null;
    }
    // (an atom of the list is found at the place its cell names; any other
    // atom, whatever its cell holds, is not)
    int index(const zkit_atom *a) const {
        if (!a) return -1;
        const int i = a->scratch.l;
        return static_cast<size_t>(i) < atoms.size() && atoms[static_cast<size_t>(i)] == a ? i : -1;
    }
};

// The bond types both walks pass bonds by: 0 when they cannot be computed,
// 1 when the list is empty (nothing to do), 2 to go on.
int begin_walk(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef, PropAccess &bt) {
    ZBinitPac(&bt, ef);
    if (!ZBneed(ZBPROP(kB_TYPE), major, 0, ef, &bt)) return 0;
    ensure_scope(pac);
    return pac->ctl->first ? 2 : 1;
}

}  // namespace

int atom_terminal_distance(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess bt;
    if (const int r = begin_walk(major, pac, ef, bt); r < 2) return r;
    Indexed ix(pac->ctl);
    const size_t n = ix.atoms.size();
    std::vector<int> dist(n, -1);
    std::vector<int> queue;
    queue.reserve(n);
    const uint32_t mask = static_cast<uint32_t>(globcontrol.connbondtypes);
    size_t assigned = 0;
    while (assigned < n) {
        // Seeding: the atoms still unassigned with the fewest bonds (at
        // least one counted) start at that count less one.
        uint32_t k = UINT32_MAX;
        for (size_t i = 0; i < n; i++)
            if (dist[i] < 0 && ix.atoms[i]->nabonds < k) k = ix.atoms[i]->nabonds;
        if (k < 1) k = 1;
        queue.clear();
        for (size_t i = 0; i < n; i++)
            if (dist[i] < 0 && ix.atoms[i]->nabonds <= k) {
                dist[i] = static_cast<int>(k) - 1;
                queue.push_back(static_cast<int>(i));
                assigned++;
            }
        // Spreading level by level: an atom in scope passes its value plus
        // one to the unassigned atoms of its bonds that pass the mask.
        for (size_t q = 0; q < queue.size() && assigned < n; q++) {
            zkit_atom *a = ix.atoms[queue[q]];
            if (!in_scope(*pac, obj(a))) continue;
            for (uint32_t j = 0; j < a->nabonds; j++) {
                zkit_bond *b = a->bonds[j];
                if (!b || !ZBbondPassesMask(b, mask, &bt)) continue;
                for (uint32_t m = 0; m < b->nbatoms; m++) {
                    const int x = ix.index(b->atoms[m]);
                    if (x < 0 || dist[x] >= 0) continue;
                    dist[x] = dist[queue[q]] + 1;
                    queue.push_back(x);
                    assigned++;
                }
            }
        }
    }
    for (size_t i = 0; i < n; i++)
        if (in_scope(*pac, obj(ix.atoms[i]))) seti(*pac, ix.atoms[i], dist[i]);
    return 1;
}

int atom_framework(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess bt;
    if (const int r = begin_walk(major, pac, ef, bt); r < 2) return r;
    Indexed ix(pac->ctl);
    const size_t n = ix.atoms.size();
    const uint32_t mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
    auto passes = [&](const zkit_bond *b) { return bond_passes_mask(b, mask, bt); };
    std::vector<char> scope(n);
    for (size_t i = 0; i < n; i++) scope[i] = in_scope(*pac, obj(ix.atoms[i]));
    // Ring-mask neighbours of each atom, one entry per bond and atom, the
    // entries of atom i from first[i] to first[i + 1] - 1 of one list.
    std::vector<std::pair<int, int>> entries;  // (atom, bond number)
    std::vector<size_t> first(n + 1, 0);
    entries.reserve(3 * n);
    int nbonds = 0;
    for (size_t i = 0; i < n; i++) {
        first[i] = entries.size();
        zkit_atom *a = ix.atoms[i];
        for (uint32_t j = 0; j < a->nabonds; j++) {
            zkit_bond *b = a->bonds[j];
            if (!b || !passes(b)) continue;
            for (uint32_t m = 0; m < b->nbatoms; m++) {
                const int x = ix.index(b->atoms[m]);
                if (x >= 0 && x != static_cast<int>(i)) entries.push_back({x, nbonds});
            }
            nbonds++;
        }
    }
    first[n] = entries.size();
    auto nb = [&](int i) {
        return std::span<const std::pair<int, int>>(entries.data() + first[static_cast<size_t>(i)],
                                                    entries.data() + first[static_cast<size_t>(i) + 1]);
    };
    // Pruning: an atom in scope stays in the core only while at least two
    // of its ring-mask bonds lead to other core atoms (a bond counts once).
    std::vector<int> value(n, 0);
    auto core_bonds = [&](int i) {
        int count = 0, last = -1;
        for (auto [x, bond] : nb(i))
            if (value[x] == 0 && bond != last) {
                count++;
                last = bond;
            }
        return count;
    };
    std::vector<int> stack;
    for (size_t i = 0; i < n; i++)
        if (scope[i] && core_bonds(static_cast<int>(i)) < 2) {
            value[i] = 1;
            stack.push_back(static_cast<int>(i));
        }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        for (auto [x, bond] : nb(i)) {
            (void)bond;
            if (scope[x] && value[x] == 0 && core_bonds(x) < 2) {
                value[x] = 1;
                stack.push_back(x);
            }
        }
    }
    // Ring detection on the core: an atom is a ring atom (2) when one of
    // its core neighbours is joined to it other than by a bridge, i.e. a
    // cycle passes both.  Bonds between the same two atoms count as one.
    // Bridges by the low marks of a depth-first walk (iterative): a walk
    // step to a neighbour met before, neither the atom's parent nor its
    // child, closes a cycle through both; a tree step (p, c) lies on one
    // unless nothing below c reaches back above c.
    std::vector<int> parent(n, -1), disc(n, -1), low(n, 0);
    struct Frame {
        int v;
        size_t next;
    };
    std::vector<Frame> walk;
    int t = 0;
    for (size_t s = 0; s < n; s++) {
        if (value[s] == 1 || disc[s] >= 0) continue;
        disc[s] = low[s] = t++;
        walk.assign(1, Frame{static_cast<int>(s), first[s]});
        while (!walk.empty()) {
            Frame &f = walk.back();
            const int v = f.v;
            if (f.next < first[static_cast<size_t>(v) + 1]) {
                const int x = entries[f.next++].first;
                if (value[x] == 1 || x == parent[v]) continue;
                if (disc[x] < 0) {
                    parent[x] = v;
                    disc[x] = low[x] = t++;
                    walk.push_back(Frame{x, first[static_cast<size_t>(x)]});
                } else if (parent[x] != v) {
                    low[v] = std::min(low[v], disc[x]);
                    value[v] = value[x] = 2;
                }
                continue;
            }
            walk.pop_back();
            const int p = parent[v];
            if (p < 0) continue;
            low[p] = std::min(low[p], low[v]);
            if (low[v] <= disc[p]) value[p] = value[v] = 2;
        }
    }
    for (size_t i = 0; i < n; i++)
        if (scope[i]) seti(*pac, ix.atoms[i], 2 - value[i]);
    return 1;
}

int atom_ring_substituent_size(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef) {
    PropAccess brc, arc, el, bt, at;
    ZBinitPacs(ef, &brc, &arc, &el, &bt, &at, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kB_RING_COUNT), 0, &brc, ZBPROP(kA_RING_COUNT), 0, &arc,
                     ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kA_TYPE), 0, &at,
                     ZBPROP(0)))
        return 0;
    if (!pac->ctl->first) return 1;
    Indexed ix(pac->ctl);
    const size_t n = ix.atoms.size();
    // stamp[i] == walk number: atom i is in the current walk's queue.
    std::vector<uint32_t> stamp(n, 0);
    std::vector<int> queue, depth;
    queue.reserve(n);
    depth.reserve(n);
    uint32_t walk = 0;
    auto normal = [&](zkit_bond *b) { return b && (geti(bt, b) & kBondNormal); };
    auto heavy = [&](int x) { return x >= 0 && !is_hydrogen(at, el, ix.atoms[x]); };
    for (size_t r = 0; r < n; r++) {
        zkit_atom *ra = ix.atoms[r];
        if (!geti(arc, ra)) continue;
        int32_t size = 0, deepest = 0;
        for (uint32_t j = 0; j < ra->nabonds; j++) {
            zkit_bond *b = ra->bonds[j];
            if (!normal(b) || geti(brc, b)) continue;
            const int x = ix.index(ZBfindOtherBondAtom(b, ra));
            if (!heavy(x)) continue;
            walk++;
            queue.assign({static_cast<int>(r), x});
            depth.assign({0, 1});
            stamp[r] = stamp[static_cast<size_t>(x)] = walk;
            for (size_t q = 1; q < queue.size(); q++) {
                zkit_atom *a = ix.atoms[static_cast<size_t>(queue[q])];
                for (uint32_t k = 0; k < a->nabonds; k++) {
                    zkit_bond *nb = a->bonds[k];
                    if (!normal(nb)) continue;
                    for (uint32_t m = 0; m < nb->nbatoms; m++) {
                        const int y = ix.index(nb->atoms[m]);
                        if (!heavy(y) || stamp[static_cast<size_t>(y)] == walk) continue;
                        stamp[static_cast<size_t>(y)] = walk;
                        queue.push_back(y);
                        depth.push_back(depth[q] + 1);
                    }
                }
            }
            size = std::max(size, static_cast<int32_t>(queue.size() - 1));
            deepest = std::max(deepest, static_cast<int32_t>(depth.back()));
        }
        if (PropValue *c = cell(*pac, ra)) c->ip = {size, deepest};
    }
    return 1;
}

}  // namespace zkprop

extern "C" int ZBgetA_RING_SUBSTITUENT_SIZE(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (zkprop::code_of(pac) != zkprop::kA_RING_SUBSTITUENT_SIZE)
        return ZBerror(pac->errfunc, 30, "ZBgetA_RING_SUBSTITUENT_SIZE", 1);
    return zkprop::atom_ring_substituent_size(pac->ctl->father, pac, pac->errfunc);
}
