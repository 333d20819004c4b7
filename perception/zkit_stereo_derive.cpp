// Values the stereo perception snapshot derives itself.  Whether an atom is
// terminal: its A_TERMINAL_DISTANCE is 0 exactly when it has at most one
// bond, so the bond count answers without computing the distances of every
// atom.  From the snapshot's own ring list: the rings that hold each bond and
// the ring systems, and which atoms lie in even rings (the ring apices of
// allene walks).  The bonds of the ring edges, where the loader found them
// with its own rings (the one bond of each edge, a normal bond), are given,
// and so are the ring systems: each of those is one ring block, which the
// loader numbered (a system is only told apart from the others).
#include <numeric>

#include "perception/zkit_stereo_int.h"

namespace zkst {
namespace {

int find_root(std::vector<int> &uf, int x) {
    while (uf[x] != x) x = uf[x] = uf[uf[x]];
    return x;
}

}  // namespace

void derive_values(Graph &g, const int *ringedges, const int *blocks) {
    std::vector<int> &uf = g.work;
    if (blocks) {
        // (the ring systems given: set in the same pass)
        Atom *const atoms = g.atoms.data();
        for (size_t x = 0; x < g.atoms.size(); x++) {
            Atom &a = atoms[x];
            a.terminal = a.nbonds <= 1 ? 0 : 1;
            if (a.ringcount > 0) a.ringsys = blocks[x];
        }
    } else {
        for (Atom &a : g.atoms) a.terminal = a.nbonds <= 1 ? 0 : 1;
        uf.resize(g.atoms.size());
        std::iota(uf.begin(), uf.end(), 0);
    }
    // One pass over the rings: the count of rings per bond, with each ring
    // edge's bond kept; then each bond's run of bondrings in ring order.
    // (a ring gives at most one edge per atom: the array is sized once, and
    // cut to the edges found after)
    std::vector<int> &edges = g.edgework;  // (bond, ring) per ring edge
    size_t most = 0;
    for (const Ring &ring : g.rings) most += ring.atoms.size();
    edges.resize(2 * most);
    int *const edge0 = edges.data();
    int *edge = edge0;
    for (size_t r = 0; r < g.rings.size(); r++) {
        const Ring &ring = g.rings[r];
        if (ring.rtype & 8u) continue;
        const size_t n = ring.atoms.size();
        if (ringedges) {
            // The bonds given, and the ring systems too where blocks are.
            const int *given = ringedges + (ring.atoms.p - g.ringatoms.data());
            for (size_t i = 0; i < n; i++) {
                const int bi = given[i];
                if (bi < 0) continue;
                g.bonds[static_cast<size_t>(bi)].rings.n++;
                *edge++ = bi;
                *edge++ = static_cast<int>(r);
                if (blocks) continue;
                const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
                const int rx = find_root(uf, x), ry = find_root(uf, y);
                if (rx != ry) uf[rx] = ry;
            }
            continue;
        }
        for (size_t i = 0; i < n; i++) {
            const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
            int bi = -1;  // the first normal bond of x to y
            for (int xb : g.atoms[static_cast<size_t>(x)].bonds) {
                const Bond &e = g.bonds[static_cast<size_t>(xb)];
                if ((e.type & kTypeNormal) && other(e, x) == y) {
                    bi = xb;
                    break;
                }
            }
            if (bi < 0) continue;
            g.bonds[static_cast<size_t>(bi)].rings.n++;
            *edge++ = bi;
            *edge++ = static_cast<int>(r);
            if (blocks) continue;
            const int rx = find_root(uf, x), ry = find_root(uf, y);
            if (rx != ry) uf[rx] = ry;
        }
    }
    edges.resize(static_cast<size_t>(edge - edge0));
    g.bondrings.resize(0);
    g.bondrings.resize(edges.size() / 2);
    int off = 0;
    for (Bond &b : g.bonds) {
        b.rings.p = g.bondrings.data() + off;
        off += b.rings.n;
        b.rings.n = 0;
    }
    for (size_t k = 0; k < edges.size(); k += 2) {
        Span &sp = g.bonds[static_cast<size_t>(edges[k])].rings;
        g.bondrings[static_cast<size_t>(sp.p - g.bondrings.data()) + static_cast<size_t>(sp.n++)] = edges[k + 1];
    }
    if (!blocks)
        for (size_t x = 0; x < g.atoms.size(); x++)
            if (g.atoms[x].ringcount > 0) g.atoms[x].ringsys = find_root(uf, static_cast<int>(x));
    for (const Ring &ring : g.rings)
        if ((ring.rtype & 3u) && ring.atoms.size() % 2 == 0)
            for (int x : ring.atoms) g.atoms[static_cast<size_t>(x)].evenrings++;
}

}  // namespace zkst
