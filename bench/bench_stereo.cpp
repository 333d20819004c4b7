// Possible stereocentres with allenes on polypropylene-like chains of 1,000 to
// 100,000 atoms and on a ring-rich saturated polycycle: A_STEREOGENIC (and
// with it B_STEREOGENIC and A_ALLENE) recomputed every iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;

void set(void *o, const PropAccess &p, long v) {
    auto *c = static_cast<zkit_chemobj *>(o);
    c->pval[p.slot] = PropValue{};
    c->pval[p.slot].l = static_cast<int32_t>(v);
}

// Saturated carbons with their hydrogens.
zkit_ens *build(int natoms, const Edges &edges) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> atoms(natoms);
    for (auto &a : atoms) a = ZBcreateLinkedAtom(ens, 4, nullptr);
    std::vector<int> deg(natoms, 0);
    for (auto [x, y] : edges) {
        ZBaddBond(&atoms[x], &atoms[y], 2, 1, 0, nullptr, nullptr, nullptr);
        deg[x]++, deg[y]++;
    }
    for (int i = 0; i < natoms; i++)
        for (int k = deg[i]; k < 4; k++) {
            zkit_atom *h = ZBcreateLinkedAtom(ens, 1, nullptr);
            ZBaddBond(&atoms[i], &h, 2, 1, 0, nullptr, nullptr, nullptr);
        }
    PropAccess el, ty, ch, fe;
    const int at = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
    ZBattachProp(ZBPROP("A_ELEMENT"), ens, 0, nullptr, &el);
    ZBattachProp(ZBPROP("A_TYPE"), ens, 0, nullptr, &ty);
    ZBattachProp(ZBPROP("A_FORMAL_CHARGE"), ens, at, nullptr, &ch);
    ZBattachProp(ZBPROP("A_FREE_ELECTRONS"), ens, at, nullptr, &fe);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const bool h = reinterpret_cast<zkit_atom *>(o)->nabonds_alloc == 1;
        set(o, el, h ? 1 : 6);
        set(o, ty, 1);
        set(o, ch, 0);
        set(o, fe, 0);
    }
    for (PropAccess *p : {&el, &ty, &ch, &fe}) ZBpacSetPropStatus(p, 1, PROPORIGIN_FILE, -1);
    return ens;
}

// -CH2-CH(CH3)- repeated: n backbone atoms, a methyl on every second one.
std::pair<int, Edges> polypropylene(int n) {
    Edges e;
    int next = n;
    for (int i = 0; i + 1 < n; i++) e.push_back({i, i + 1});
    for (int i = 1; i + 1 < n; i += 2) e.push_back({i, next++});
    return {next, e};
}

// A saturated ladder of fused six-rings with a methyl on every ring.
std::pair<int, Edges> polycycle(int rings) {
    const int w = 2 * rings + 1;
    Edges e;
    for (int r = 0; r < 2; r++)
        for (int i = 0; i + 1 < w; i++) e.push_back({r * w + i, r * w + i + 1});
    for (int i = 0; i < w; i += 2) e.push_back({i, w + i});
    int next = 2 * w;
    for (int i = 1; i < w; i += 2) e.push_back({i, next++});
    return {next, e};
}

void run(benchmark::State &state, std::pair<int, Edges> g) {
    zkit_ens *ens = build(g.first, g.second);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    int ok = 1;
    for (auto _ : state) ok &= ZBneed(ZBPROP("A_STEREOGENIC"), major, NEED_FORCE, nullptr, nullptr);
    state.counters["atoms"] = g.first;
    state.counters["computed"] = ok;
    state.SetItemsProcessed(state.iterations() * g.first);
    ZBdestroyEns(ens, nullptr);
}

void BM_Polypropylene(benchmark::State &state) {
    run(state, polypropylene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Polypropylene)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_Polycycle(benchmark::State &state) { run(state, polycycle(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Polycycle)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The ring of a ring-skip allene with a chain of n carbons on its apex:
// A_ALLENE recomputed every iteration.  The mirror test's environment
// classes are split in place: 20,000 chain atoms take milliseconds, about as
// the polypropylene chains do per atom (whole rounds over all atoms grew
// with the square of the chain and took seconds).
void BM_RingSkipAlleneBesideChain(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::string smiles = "CC=C1CCC(" + std::string(static_cast<size_t>(n), 'C') + ")CC1";
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
    if (!ens) {
        state.SkipWithError("the structure did not decode");
        return;
    }
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    int ok = 1;
    for (auto _ : state) ok &= ZBneed(ZBPROP("A_ALLENE"), major, NEED_FORCE, nullptr, nullptr);
    state.counters["computed"] = ok;
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_RingSkipAlleneBesideChain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The drug-like set decoded once: A_STEREOGENIC (with B_STEREOGENIC)
// recomputed on every structure per iteration.
void BM_DruglikeSet(benchmark::State &state) {
    std::vector<zkit_ens *> set;
    for (const std::string &s : zbbench::druglike_smiles())
        if (zkit_ens *e = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr)) set.push_back(e);
    int ok = 1;
    for (auto _ : state)
        for (zkit_ens *e : set)
            ok &= ZBneed(ZBPROP("A_STEREOGENIC"), reinterpret_cast<zkit_majorobj *>(e), NEED_FORCE, nullptr, nullptr);
    state.counters["computed"] = ok;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.size()));
    for (zkit_ens *e : set) ZBdestroyEns(e, nullptr);
}
BENCHMARK(BM_DruglikeSet)->Unit(benchmark::kMillisecond);

}  // namespace
