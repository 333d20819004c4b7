// Stand-ins for the stereo perception snapshot, until their modules compute
// them on demand: A_VALENCE, A_TERMINAL_DISTANCE (only whether an atom is
// terminal is read), A_RING_COUNT, B_RINGS, ring systems, and the aromatic
// ring counts A_ARORING_COUNT / B_ARORING_COUNT from a pi-electron count of
// each ring of the smallest set.  The computed-property and ring modules
// replace them.
#include <numeric>

#include "perception/zkit_stereo_int.h"

namespace zkst {
namespace {

int find_root(std::vector<int> &uf, int x) {
    while (uf[x] != x) x = uf[x] = uf[uf[x]];
    return x;
}

bool aromatic_ring(const Graph &g, const Ring &r) {
    const size_t n = r.atoms.size();
    if (n < 5 || n > 7) return false;
    int pi = 0;
    for (int x : r.atoms) {
        const Atom &a = g.atoms[x];
        bool dbl = false;
        for (int bi : a.bonds) {
            const Bond &b = g.bonds[bi];
            if ((b.type & kTypeNormal) && b.order == 2 && g.atoms[other(b, x)].nbonds > 1) dbl = true;
        }
        if (dbl) pi += 1;
        else if ((a.element == kN || a.element == kO || a.element == kS) && a.fe >= 2) pi += 2;
        else if (a.element == kC && a.charge == -1) pi += 2;
        else if (a.element == kC && a.charge == 1) pi += 0;
        else return false;
    }
    return pi % 4 == 2;
}

}  // namespace

void derive_values(Graph &g) {
    for (size_t x = 0; x < g.atoms.size(); x++) {
        Atom &a = g.atoms[x];
        a.valence = 0;
        for (int bi : a.bonds)
            if (g.bonds[bi].type & kTypeNormal) a.valence += g.bonds[bi].order;
        a.terminal = a.nbonds <= 1 ? 0 : 1;
    }
    std::vector<int> uf(g.atoms.size());
    std::iota(uf.begin(), uf.end(), 0);
    for (size_t r = 0; r < g.rings.size(); r++) {
        const Ring &ring = g.rings[r];
        if (ring.rtype & 8u) continue;
        const bool aro = aromatic_ring(g, ring);
        const size_t n = ring.atoms.size();
        for (size_t i = 0; i < n; i++) {
            const int x = ring.atoms[i], y = ring.atoms[(i + 1) % n];
            if (ring.rtype & 1u) {
                g.atoms[x].ringcount++;
                if (aro) g.atoms[x].aroringcount++;
            }
            const int bi = find_bond(g, x, y);
            if (bi < 0) continue;
            g.bonds[bi].rings.push_back(static_cast<int>(r));
            if ((ring.rtype & 1u) && aro) g.bonds[bi].aroringcount++;
            const int rx = find_root(uf, x), ry = find_root(uf, y);
            if (rx != ry) uf[rx] = ry;
        }
    }
    for (size_t x = 0; x < g.atoms.size(); x++)
        if (g.atoms[x].ringcount > 0) g.atoms[x].ringsys = find_root(uf, static_cast<int>(x));
}

}  // namespace zkst
