// Atom hash codes and ring-size bits of carbon chains and of fused-ring
// ladders from 100 to 100,000 atoms, the inputs stored on the objects: the
// time per atom should stay roughly constant.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

void start() {
    static bool done = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)done;
}

PropAccess stored(zkit_ens *ens, PropArg code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(code, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return pac;
}

// n carbons; ladder: two chains joined at every second rung (six-rings).
zkit_ens *build(int n, bool ladder) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> a;
    for (int i = 0; i < n; ++i) a.push_back(ZBcreateLinkedAtom(ens, 4, nullptr));
    // Adding a bond may move its two atom records; it updates both entries.
    int half = ladder ? n / 2 : n;
    for (int i = 0; i + 1 < half; ++i) {
        ZBaddBond(&a[static_cast<size_t>(i)], &a[static_cast<size_t>(i + 1)], 2, 1, 0, nullptr, nullptr, nullptr);
        if (ladder) {
            ZBaddBond(&a[static_cast<size_t>(half + i)], &a[static_cast<size_t>(half + i + 1)], 2, 1, 0, nullptr,
                      nullptr, nullptr);
            }
    }
    if (ladder)
        for (int i = 0; i < half; i += 2) {
            ZBaddBond(&a[static_cast<size_t>(i)], &a[static_cast<size_t>(half + i)], 2, 1, 0, nullptr, nullptr, nullptr);
            }
    ZBcreateMoleculeChain(1, ens, nullptr);
    struct {
        const char *name;
        long value;
    } atomvals[] = {{"A_ELEMENT", 6}, {"A_TYPE", 1}, {"A_FORMAL_CHARGE", 0}, {"A_HCOUNT", 2},
                    {"A_MOL_NUMBER", 1}, {"A_RING_SIZE_BITS", ladder ? 64 : 0}};
    for (auto &v : atomvals) {
        PropAccess pac = stored(ens, ZBPROP(v.name));
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) ZBreplaceLongPacValue(&pac, o, v.value, nullptr);
    }
    PropAccess q = stored(ens, ZBPROP("A_EQUILIBRATED_CHARGE"));
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) ZBreplaceDoublePacValue(&q, o, 0.0, nullptr);
    for (const char *b : {"B_TYPE", "B_ORDER"}) {
        PropAccess pac = stored(ens, ZBPROP(b));
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) ZBreplaceLongPacValue(&pac, o, b[2] == 'T' ? 2 : 1, nullptr);
    }
    PropAccess m = stored(ens, ZBPROP("M_NATOMS"));
    ZBreplaceLongPacValue(&m, ens->m.first, n, nullptr);
    return ens;
}

void run(benchmark::State &state, bool ladder, const char *prop = "A_HASH") {
    start();
    zkit_ens *ens = build(static_cast<int>(state.range(0)), ladder);
    // The rings (for the ring-size bits) are perceived once, before the loop.
    if (prop[2] == 'R') ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(ens), 0x10, nullptr, nullptr);
    for (auto _ : state) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        int ok = ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(ens), 0x10, nullptr, &pac);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ZBdestroyEns(ens, nullptr);
}

void BM_AtomHashChain(benchmark::State &state) { run(state, false); }
void BM_AtomHashLadder(benchmark::State &state) { run(state, true); }

BENCHMARK(BM_AtomHashChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtomHashLadder)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

// Ring-size bits, recomputed on perceived rings.
void BM_RingSizeBitsChain(benchmark::State &state) { run(state, false, "A_RING_SIZE_BITS"); }
void BM_RingSizeBitsLadder(benchmark::State &state) { run(state, true, "A_RING_SIZE_BITS"); }
BENCHMARK(BM_RingSizeBitsChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingSizeBitsLadder)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace
