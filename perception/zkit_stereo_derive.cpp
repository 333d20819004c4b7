// Values the stereo perception snapshot derives itself.  Whether an atom is
// terminal: its A_TERMINAL_DISTANCE is 0 exactly when it has at most one
// bond, so the bond count answers without computing the distances of every
// atom.  From the snapshot's own ring list: the rings that hold each bond and
// the ring systems, and which atoms lie in even rings (the ring apices of
// allene walks).
#include <numeric>

#include "perception/zkit_stereo_int.h"

namespace zkst {
namespace {

int find_root(std::vector<int> &uf, int x) {
    while (uf[x] != x) x = uf[x] = uf[uf[x]];
    return x;
}

}  // namespace

void derive_values(Graph &g) {
    for (Atom &a : g.atoms) a.terminal = a.nbonds <= 1 ? 0 : 1;
    std::vector<int> &uf = g.work;
    uf.resize(g.atoms.size());
    std::iota(uf.begin(), uf.end(), 0);
    // Two passes over the rings: the count of rings per bond, then each
    // bond's run of bondrings in ring order.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            g.bondrings.resize(0);
            size_t total = 0;
            for (const Bond &b : g.bonds) total += b.rings.size();
            g.bondrings.resize(total);
            int off = 0;
            for (Bond &b : g.bonds) {
                b.rings.p = g.bondrings.data() + off;
                off += b.rings.n;
                b.rings.n = 0;
            }
        }
        for (size_t r = 0; r < g.rings.size(); r++) {
            const Ring &ring = g.rings[r];
            if (ring.rtype & 8u) continue;
            const size_t n = ring.atoms.size();
            for (size_t i = 0; i < n; i++) {
                const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
                const int bi = find_bond(g, x, y);
                if (bi < 0) continue;
                Span &sp = g.bonds[static_cast<size_t>(bi)].rings;
                if (pass == 0) {
                    sp.n++;
                    const int rx = find_root(uf, x), ry = find_root(uf, y);
                    if (rx != ry) uf[rx] = ry;
                } else {
                    g.bondrings[static_cast<size_t>(sp.p - g.bondrings.data()) + static_cast<size_t>(sp.n++)] =
                        static_cast<int>(r);
                }
            }
        }
    }
    for (size_t x = 0; x < g.atoms.size(); x++)
        if (g.atoms[x].ringcount > 0) g.atoms[x].ringsys = find_root(uf, static_cast<int>(x));
    for (const Ring &ring : g.rings)
        if ((ring.rtype & 3u) && ring.atoms.size() % 2 == 0)
            for (int x : ring.atoms) g.atoms[static_cast<size_t>(x)].evenring = true;
}

}  // namespace zkst
