// Kekulé resolution of large aromatic systems: linear polyacenes and
// graphene-like sheets from about 100 atoms to the ring-count limit, and C60.
// The structure is built once; every iteration resolves it again (the
// resolver first sets the marked bonds back to single).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "zorbek.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;

// An ensemble with the access record of its B_ISAROMATIC bond slot, both filled by build. There is
// no destructor, so run has to destroy ens itself, and marker has no use after that.
struct Built {
    zkit_ens *ens = nullptr;
    PropAccess marker{};
};

// Writes straight into the object's value slot and leaves the property's status alone, so build
// marks validity separately. The whole value is cleared first, so nothing of an earlier, wider
// value stays beside the 32-bit integer.
void set(void *o, const PropAccess &p, long v) {
    auto *c = static_cast<zkit_chemobj *>(o);
    c->pval[p.slot] = PropValue{};
    c->pval[p.slot].l = static_cast<int32_t>(v);
}

// Aromatic carbons with their hydrogens, free electrons and a marker on the
// bonds between them (but the first `plain` edges), as a reader leaves them.
Built build(int natoms, const Edges &edges, size_t plain = 0) {
    // Whichever benchmark builds first sets up the library; later builds skip this.
    if (!globcontrol.initialized) ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    globcontrol.aromaticitymodel = 1;
    Built b;
    b.ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> atoms(natoms);
    for (auto &a : atoms) a = ZBcreateLinkedAtom(b.ens, 4, nullptr);
    std::vector<int> deg(natoms, 0);
    for (auto [x, y] : edges) {
        ZBaddBond(&atoms[x], &atoms[y], 2, 1, 0, nullptr, nullptr, nullptr);
        deg[x]++, deg[y]++;
    }
    std::vector<zkit_atom *> hs;
    // Each carbon is filled up to three neighbours. In polyacene(1), a single ring, every carbon
    // has two ring bonds and gets one hydrogen, six in all; in C60 every carbon already has three
    // and gets none.
    for (int i = 0; i < natoms; i++)
        for (int k = deg[i]; k < 3; k++) {
            zkit_atom *h = ZBcreateLinkedAtom(b.ens, 1, nullptr);
            ZBaddBond(&atoms[i], &h, 2, 1, 0, nullptr, nullptr, nullptr);
            hs.push_back(h);
        }
    // hydrogen records may have moved: collect every atom again
    PropAccess el, ty, ch, fe;
    const int at = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
    ZBattachProp(ZBPROP("A_ELEMENT"), b.ens, 0, nullptr, &el);
    ZBattachProp(ZBPROP("A_TYPE"), b.ens, 0, nullptr, &ty);
    ZBattachProp(ZBPROP("A_FORMAL_CHARGE"), b.ens, at, nullptr, &ch);
    ZBattachProp(ZBPROP("A_FREE_ELECTRONS"), b.ens, at, nullptr, &fe);
    ZBattachProp(ZBPROP("B_ISAROMATIC"), b.ens, at, nullptr, &b.marker);
    for (zkit_chemobj *o = b.ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        // By now a carbon has at least three bonds, so having just one is enough to tell a
        // hydrogen.
        const bool h = a->nabonds == 1 && a->nabonds_alloc == 1;
        set(o, el, h ? 1 : 6);
        set(o, ty, 1);
        set(o, ch, 0);
        set(o, fe, h ? 0 : 1);
    }
    // The keys are atom addresses, so the map is filled only after the last bond is added.
    // Hydrogens are left out, which is how the bond loop below recognises the bonds to them.
    std::map<const zkit_atom *, int> index;
    for (int i = 0; i < natoms; i++) index[atoms[i]] = i;
    // Pairs are kept smaller index first, because a bond may hold its atoms in either order; the
    // lookup below sorts its pair the same way.
    std::set<std::pair<int, int>> unmarked;
    for (size_t k = 0; k < plain && k < edges.size(); k++)
        unmarked.insert(std::minmax(edges[k].first, edges[k].second));
    for (zkit_chemobj *o = b.ens->b.first; o; o = o->next) {
        auto *bd = reinterpret_cast<zkit_bond *>(o);
        const auto x = index.find(bd->atoms[0]), y = index.find(bd->atoms[1]);
        const bool ring = x != index.end() && y != index.end() &&
                          !unmarked.count(std::minmax(x->second, y->second));
        set(o, b.marker, ring ? 1 : 0);
    }
    for (PropAccess *p : {&el, &ty, &ch, &fe}) ZBpacSetPropStatus(p, 1, PROPORIGIN_FILE, -1);
    return b;
}

// Two rows of 2n+1 atoms, joined by a rung at every even column; two neighbouring rungs close a
// six-membered ring. For n = 2 that is 10 atoms with 8 row bonds and 3 rungs, which is
// naphthalene.
std::pair<int, Edges> polyacene(int n) {
    const int w = 2 * n + 1;
    Edges e;
    for (int r = 0; r < 2; r++)
        for (int i = 0; i + 1 < w; i++) e.push_back({r * w + i, r * w + i + 1});
    for (int i = 0; i < w; i += 2) e.push_back({i, w + i});
    return {2 * w, e};
}

// n benzene rings in a chain, each joined to the next by an unmarked single
// bond (listed first): n aromatic systems.
std::pair<std::pair<int, Edges>, size_t> benzene_chain(int n) {
    Edges e;
    // Atom 3 of each ring is bonded to atom 0 of the next, so the chain runs through opposite
    // corners. For n = 3 the links are 3-6 and 9-12.
    for (int i = 0; i + 1 < n; i++) e.push_back({6 * i + 3, 6 * (i + 1)});
    // Must be taken before the ring edges are appended: build leaves exactly this many leading
    // edges unmarked.
    const size_t links = e.size();
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 6; k++) e.push_back({6 * i + k, 6 * i + (k + 1) % 6});
    return {{6 * n, e}, links};
}

// Brick-wall hexagon lattice of rows x cols rings, dangling ends removed.
std::pair<int, Edges> sheet(int rows, int cols) {
    // Rungs sit on alternate columns and shift by one from row to row, so each brick has six
    // corners. A 1 x 1 sheet starts as 2 rows of 4 atoms with rungs at columns 0 and 2; column 3
    // dangles in both rows and is removed, leaving one hexagon.
    const int w = 2 * cols + 2, h = rows + 1;
    Edges all;
    for (int r = 0; r < h; r++)
        for (int c = 0; c + 1 < w; c++) all.push_back({r * w + c, r * w + c + 1});
    for (int r = 0; r + 1 < h; r++)
        for (int c = 0; c < w; c++)
            if ((c + r) % 2 == 0) all.push_back({r * w + c, (r + 1) * w + c});
    std::vector<int> deg(w * h, 0);
    for (auto &e : all) deg[e.first]++, deg[e.second]++;
    std::vector<char> dead(w * h, 0);
    // Removing an atom can leave its neighbour with a single bond, so the sweep repeats until a
    // pass removes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (int v = 0; v < w * h; v++)
            if (!dead[v] && deg[v] <= 1) {
                dead[v] = 1;
                changed = true;
                for (auto &e : all)
                    if ((e.first == v && !dead[e.second]) || (e.second == v && !dead[e.first]))
                        deg[e.first == v ? e.second : e.first]--;
            }
    }
    // The survivors are renumbered without gaps, since build uses the edge ends as indexes into an
    // array of n atoms.
    std::vector<int> id(w * h, -1);
    int n = 0;
    for (int v = 0; v < w * h; v++)
        if (!dead[v]) id[v] = n++;
    Edges e;
    for (auto &x : all)
        if (!dead[x.first] && !dead[x.second]) e.push_back({id[x.first], id[x.second]});
    return {n, e};
}

// Builds the corners of a truncated icosahedron from three base points, taking all sign changes
// and cyclic shifts of the coordinates. The first point gives 12 corners and the other two 24
// each, 60 in all.
std::pair<int, Edges> c60() {
    const double p = (1 + std::sqrt(5.0)) / 2;
    const double base[3][3] = {{0, 1, 3 * p}, {1, 2 + p, 2 * p}, {p, 2, 2 * p + 1}};
    std::vector<std::array<double, 3>> pts;
    for (auto &b : base)
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2)
                for (int sz = -1; sz <= 1; sz += 2)
                    for (int k = 0; k < 3; k++) {
                        // Flipping the sign of the zero coordinate yields the same point again,
                        // which the distance test below drops.
                        const double v[3] = {b[0] * sx, b[1] * sy, b[2] * sz};
                        std::array<double, 3> q = {v[k % 3], v[(k + 1) % 3], v[(k + 2) % 3]};
                        bool dup = false;
                        for (auto &o : pts)
                            dup = dup || std::fabs(o[0] - q[0]) + std::fabs(o[1] - q[1]) +
                                                 std::fabs(o[2] - q[2]) < 1e-9;
                        if (!dup) pts.push_back(q);
                    }
    Edges e;
    for (size_t i = 0; i < pts.size(); i++)
        for (size_t j = i + 1; j < pts.size(); j++) {
            // This is the squared distance. Bonded corners are 2 apart, for example (0, 1, 3p) and
            // (0, -1, 3p), hence the comparison with 4.
            double d = 0;
            for (int k = 0; k < 3; k++) d += (pts[i][k] - pts[j][k]) * (pts[i][k] - pts[j][k]);
            if (std::fabs(d - 4) < 1e-6) e.push_back({static_cast<int>(i), static_cast<int>(j)});
        }
    return {static_cast<int>(pts.size()), e};
}

void run(benchmark::State &state, std::pair<int, Edges> g, size_t plain = 0) {
    Built b = build(g.first, g.second, plain);
    int ok = ZBresolveArobonds(&b.marker, 0, 4, 1, -1);  // rings are made on the first call
    // Results are combined with a bitwise and, so one call returning 0 leaves the "resolved"
    // counter at 0 for the whole run.
    for (auto _ : state) ok &= ZBresolveArobonds(&b.marker, 0, 4, 1, -1);
    state.counters["atoms"] = g.first;
    state.counters["resolved"] = ok;
    // Only the carbons are counted, not the hydrogens that build adds.
    state.SetItemsProcessed(state.iterations() * g.first);
    ZBdestroyEns(b.ens, nullptr);
}

void BM_Polyacene(benchmark::State &state) { run(state, polyacene(static_cast<int>(state.range(0)))); }
// An argument of n rings gives 4n + 2 carbons, so these run from 102 to 4,002.
BENCHMARK(BM_Polyacene)->Arg(25)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

// Many small systems: the work per system follows the system, not the
// structure (up to the ring-count limit).
void BM_BenzeneChain(benchmark::State &state) {
    auto [g, links] = benzene_chain(static_cast<int>(state.range(0)));
    run(state, g, links);
}
BENCHMARK(BM_BenzeneChain)->Arg(10)->Arg(100)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond);

void BM_Sheet(benchmark::State &state) {
    run(state, sheet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
// The smallest sheet has 25 rings and 70 carbons, the largest 1,440 rings and 3,036 carbons.
BENCHMARK(BM_Sheet)->Args({5, 5})->Args({10, 10})->Args({20, 20})->Args({30, 48})->Unit(benchmark::kMillisecond);

void BM_C60(benchmark::State &state) { run(state, c60()); }
BENCHMARK(BM_C60)->Unit(benchmark::kMicrosecond);

}  // namespace
