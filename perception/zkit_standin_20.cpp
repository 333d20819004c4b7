// Stand-in ring perception for the Kekulé resolver, until the ring module
// (zkit_ring) builds the ensemble's ring list: a smallest set of smallest
// rings from shortest-path cycle candidates and an independence test over
// their bond sets.  Rings above the size bound (16 atoms in large
// structures) are not looked for.  The ring
// module replaces this file.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "perception/zkit_aresolv_int.h"

namespace zkaro {
namespace {

// An order-dependent hash over the ints, each one xored in and then multiplied. The same bonds in
// another order would hash and compare as different, so the edge lists must be sorted before they
// go into the set.
struct VecHash {
    size_t operator()(const std::vector<int> &v) const {
        size_t h = 1469598103934665603ull;
        for (int x : v) h = (h ^ static_cast<size_t>(x)) * 1099511628211ull;
        return h;
    }
};

// Each step points x at its grandparent and moves there, which shortens the path for later lookups
// while it searches.
int find_root(std::vector<int> &uf, int x) {
    while (uf[x] != x) x = uf[x] = uf[uf[x]];
    return x;
}

}  // namespace

// Returns rings as atom indices in cyclic order, shortest first. Only bonds sharing a bit with
// typemask count. The result can hold fewer rings than the graph has independent cycles when some
// of them need rings longer than maxsize.
std::vector<std::vector<int>> smallest_rings(const Graph &g, int typemask, int maxsize) {
    const int nv = static_cast<int>(g.atoms.size());
    std::vector<int> edges;  // bond indices taking part
    // Maps a bond index to its compact id in edges, -1 for a bond left out. Candidates and bit
    // rows use these ids, so edges[id] is needed to get back to g.bonds.
    std::vector<int> edgeid(g.bonds.size(), -1);
    for (size_t i = 0; i < g.bonds.size(); i++)
        if (g.bonds[i].type & typemask) {
            edgeid[i] = static_cast<int>(edges.size());
            edges.push_back(static_cast<int>(i));
        }
    std::vector<int> uf(nv);
    std::iota(uf.begin(), uf.end(), 0);
    int comps = nv;
    for (int bi : edges) {
        const int ra = find_root(uf, g.bonds[bi].a), rb = find_root(uf, g.bonds[bi].b);
        if (ra != rb) {
            uf[ra] = rb;
            comps--;
        }
    }
    // The number of independent cycles: bonds minus atoms plus components. Two fused six-rings
    // have 11 bonds, 10 atoms and 1 component, giving 2. An isolated atom adds one to both nv and
    // comps and so changes nothing.
    const long want = static_cast<long>(edges.size()) - nv + comps;
    std::vector<std::vector<int>> rings;
    if (want <= 0) return rings;

    // adjacency over the taking-part bonds
    std::vector<std::vector<std::pair<int, int>>> adj(nv);
    for (int bi : edges) {
        adj[g.bonds[bi].a].push_back({g.bonds[bi].b, edgeid[bi]});
        adj[g.bonds[bi].b].push_back({g.bonds[bi].a, edgeid[bi]});
    }
    // Half the bound is deep enough, since no atom of a ring is further than that from r. With
    // maxsize 16 the depth is 8, and a 16-ring closes between distances 7 and 8.
    const int depth = maxsize / 2;
    std::vector<int> dist(nv, -1), parent(nv, -1), pedge(nv, -1), seen;
    std::vector<std::vector<int>> cands;  // edge id lists, sorted
    std::unordered_set<std::vector<int>, VecHash> known;
    std::vector<int> queue, path1, path2;
    for (int r = 0; r < nv; r++) {
        // An atom with fewer than two such bonds lies on no ring.
        if (adj[r].size() < 2) continue;
        seen.clear();
        queue.clear();
        queue.push_back(r);
        dist[r] = 0;
        seen.push_back(r);
        for (size_t qh = 0; qh < queue.size(); qh++) {
            const int v = queue[qh];
            if (dist[v] >= depth) continue;
            for (auto [w, e] : adj[v]) {
                if (dist[w] >= 0) continue;
                dist[w] = dist[v] + 1;
                parent[w] = v;
                pedge[w] = e;
                seen.push_back(w);
                queue.push_back(w);
            }
        }
        for (int x : seen) {
            for (auto [y, e] : adj[x]) {
                // Tree edges close no cycle, and an end not reached has no path back to r.
                if (dist[y] < 0 || pedge[x] == e || pedge[y] == e) continue;
                // Takes each closing bond from one side only: from the end nearer to r, or from
                // the lower index at equal distance.
                if (dist[y] < dist[x] || (dist[y] == dist[x] && y < x)) continue;
                if (dist[x] + dist[y] + 1 > maxsize) continue;
                // the two tree paths must meet only at r
                path1.clear();
                path2.clear();
                for (int u = x; u != r; u = parent[u]) path1.push_back(u);
                for (int u = y; u != r; u = parent[u]) path2.push_back(u);
                bool disjoint = true;
                // If the paths share an atom below r, they part there and r is not on the cycle
                // they enclose.
                for (int u : path1)
                    if (std::find(path2.begin(), path2.end(), u) != path2.end()) disjoint = false;
                if (!disjoint) continue;
                std::vector<int> cyc;
                for (int u = x; u != r; u = parent[u]) cyc.push_back(pedge[u]);
                for (int u = y; u != r; u = parent[u]) cyc.push_back(pedge[u]);
                cyc.push_back(e);
                // Sorting gives a ring the same list whichever root found it, so a six-ring met
                // from all six atoms is kept once.
                std::sort(cyc.begin(), cyc.end());
                if (known.insert(cyc).second) cands.push_back(std::move(cyc));
            }
        }
        // Resets only the atoms reached, so a root costs its own neighbourhood and not the whole
        // graph. The next search relies on -1 meaning unreached.
        for (int v : seen) dist[v] = parent[v] = pedge[v] = -1;
    }
    // Short candidates must be tested first, as the loop below accepts greedily. The stable sort
    // leaves equal sizes in the order found.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const std::vector<int> &a, const std::vector<int> &b) {
                         return a.size() < b.size();
                     });
    // Independence over GF(2): basis rows reduced by their pivot edge.
    const size_t words = (edges.size() + 63) / 64;
    std::vector<std::vector<uint64_t>> basis;
    std::vector<int> pivots;
    for (const std::vector<int> &c : cands) {
        if (static_cast<long>(rings.size()) >= want) break;
        std::vector<uint64_t> row(words, 0);
        for (int e : c) row[e / 64] ^= 1ull << (e % 64);
        // One pass is enough because no basis row has a bit set at another row's pivot, so
        // clearing one pivot cannot bring back an earlier one.
        for (size_t k = 0; k < basis.size(); k++) {
            const int p = pivots[k];
            if (row[p / 64] >> (p % 64) & 1ull)
                for (size_t w = 0; w < words; w++) row[w] ^= basis[k][w];
        }
        int pivot = -1;
        for (size_t w = 0; w < words && pivot < 0; w++)
            if (row[w]) pivot = static_cast<int>(w * 64 + __builtin_ctzll(row[w]));
        // An empty row means the ring is a sum of rings already accepted. Two six-rings sharing a
        // bond, for example, sum to the ten-ring around them (6 + 6 - 2).
        if (pivot < 0) continue;
        // Clears the new pivot from the older rows, which keeps the single reduction pass above
        // valid.
        for (size_t k = 0; k < basis.size(); k++)
            if (basis[k][pivot / 64] >> (pivot % 64) & 1ull)
                for (size_t w = 0; w < words; w++) basis[k][w] ^= row[w];
        basis.push_back(std::move(row));
        pivots.push_back(pivot);
        // the ring's atoms in cyclic order
        std::vector<int> order;
        // The walk starts at one end of the first bond and goes on over the ring's bonds without
        // stepping straight back, one atom per bond, so the start is not repeated at the end.
        int prev = -1, cur = g.bonds[edges[c[0]]].a;
        for (size_t step = 0; step < c.size() && cur >= 0; step++) {
            order.push_back(cur);
            int next = -1;
            for (int e : c) {
                const Bond &b = g.bonds[edges[e]];
                const int o = b.a == cur ? b.b : (b.b == cur ? b.a : -1);
                if (o >= 0 && o != prev) {
                    next = o;
                    break;
                }
            }
            prev = cur;
            cur = next;
        }
        if (order.size() == c.size()) rings.push_back(std::move(order));
    }
    return rings;
}

}  // namespace zkaro

namespace zkaro {

// Fills rtype for R_TYPE on both paths. The ring list is built only while its setup flag is unset,
// and the flag is set last, once every ring has its R_TYPE value.
bool standin_rings(zkit_ens *ens, ErrorFuncP ef, PropAccess *rtype) {
    if (!ens) return false;
    if (!ens->r.status.setup) {
        // A graph of the ring-forming bonds only.
        Graph g;
        std::unordered_map<const zkit_chemobj *, int> index;
        PropAccess type;
        ZBinitPac(&type, ef);
        if (!ZBneed(ZBPROP("B_TYPE"), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &type))
            return false;
        // The inverse of index: position i holds the atom of graph node i, used to turn ring
        // indices back into objects.
        std::vector<zkit_atom *> atoms;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            index[o] = static_cast<int>(g.atoms.size());
            g.atoms.emplace_back();
            atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        }
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            auto *bond = reinterpret_cast<zkit_bond *>(o);
            if (bond->nbatoms != 2) continue;
            auto ia = index.find(reinterpret_cast<zkit_chemobj *>(bond->atoms[0]));
            auto ib = index.find(reinterpret_cast<zkit_chemobj *>(bond->atoms[1]));
            // Both ends must be in this ens's atom list, since the graph has no node for any other
            // atom.
            if (ia == index.end() || ib == index.end()) continue;
            Bond b;
            b.a = ia->second;
            b.b = ib->second;
            b.type = static_cast<int>(cell(o, &type));
            g.bonds.push_back(b);
        }
        // Up to 256 atoms the search may go 32 bonds deep from each atom, above that only 8, which
        // bounds the work in large structures.
        const std::vector<std::vector<int>> rings = smallest_rings(g, 3098, g.atoms.size() <= 256 ? 64 : 16);
        for (const std::vector<int> &r : rings) {
            zkit_chemobj *c = ZBlinkChemobj(&ens->r, static_cast<int>(r.size()), 0, 0, ef);
            if (!c) return false;
            auto *cont = reinterpret_cast<zkit_chemobj_container *>(c);
            for (size_t i = 0; i < r.size() && i < cont->nobjs; i++)
                cont->objs[i] = reinterpret_cast<zkit_chemobj *>(atoms[r[i]]);
        }
        ZBinitPac(rtype, ef);
        if (!ZBattachProp(ZBPROP("R_TYPE"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, rtype))
            return false;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) set_cell(o, rtype, 1);
        ens->r.status.setup = 1;
        return true;
    }
    // An existing ring list is left as it is, and no R_TYPE values are written here.
    ZBinitPac(rtype, ef);
    return ZBattachProp(ZBPROP("R_TYPE"), ens, 0, ef, rtype) != 0;
}

}  // namespace zkaro
