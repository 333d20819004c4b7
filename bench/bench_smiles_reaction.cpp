// Reaction SMILES decoding and the decoder cache: reactions built from the
// drug-like fixture set (two reactants, one agent, one product), chain
// reactions from 100 to 100,000 atoms per part, where the time per atom
// should stay about constant, and cache lookups in a cache of 500 full
// slots (hits at the first and last slot, and misses, which scan all); the
// charge and radical normalisations and the largest-molecule search on
// salts of n formula units (time per atom about constant).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

// Reactions of the fixture set: molecules i and i+1 react to i+2 over water.
const std::vector<std::string> &reactions() {
    static const std::vector<std::string> set = [] {
        const auto &m = druglike_smiles();
        std::vector<std::string> v;
        for (size_t i = 0; i + 2 < m.size(); i += 3) v.push_back(m[i] + "." + m[i + 1] + ">O>" + m[i + 2]);
        return v;
    }();
    return set;
}

size_t atoms_of(zkit_reaction *rx) {
    size_t n = 0;
    for (uint32_t i = 0; i < rx->nens; i++) n += rx->e[i]->a.n;
    return n;
}

void BM_DecodeReactionDruglike(benchmark::State &state) {
    const auto &set = reactions();
    size_t atoms = 0, count = 0;
    for (auto _ : state) {
        for (const std::string &s : set) {
            zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, s.c_str(), 0x400, nullptr, nullptr, nullptr);
            if (!rx) continue;
            atoms += atoms_of(rx);
            count++;
            ZBdestroyReaction(rx, nullptr);
        }
    }
    state.counters["reactions/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    state.counters["atoms/s"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsRate);
    state.counters["ns/atom"] = benchmark::Counter(
        double(atoms), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeReactionDruglike)->Unit(benchmark::kMillisecond);

void BM_DecodeReactionChain(benchmark::State &state) {
    const std::string chain(static_cast<size_t>(state.range(0)), 'C');
    const std::string text = chain + ">>" + chain;
    size_t atoms = 0;
    for (auto _ : state) {
        zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
        if (!rx) continue;
        atoms += atoms_of(rx);
        ZBdestroyReaction(rx, nullptr);
    }
    state.counters["ns/atom"] = benchmark::Counter(
        double(atoms), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeReactionChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// The cache with its 500 slots full of copies of a small structure under
// texts "k0" .. "k499"; range(0) names the text looked up: a slot number,
// or 500 for a text that is not there.
void BM_CacheLookup(benchmark::State &state) {
    ZBflushSMILESCache();
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "CCO", 0xd6 & ~0xd0u, nullptr, nullptr, nullptr);
    for (int i = 0; i < 500; i++)
        ZBregisterInSMILESCache(("k" + std::to_string(i)).c_str(), reinterpret_cast<zkit_majorobj *>(ens),
                                0xd6, nullptr);
    const std::string text = "k" + std::to_string(state.range(0));
    size_t found = 0;
    for (auto _ : state) {
        zkit_majorobj *o = ZBfindInSMILESCache(text.c_str(), 0xd6, nullptr);
        if (o) {
            found++;
            ZBmajorObjMutexUnlock(o);
        }
        benchmark::DoNotOptimize(o);
    }
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found"] = double(found) / double(state.iterations() ? state.iterations() : 1);
    ZBflushSMILESCache();
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_CacheLookup)->Arg(0)->Arg(499)->Arg(500);

// n units of a salt text joined by "."; the operation runs on a fresh
// decode each time (the decode is not timed).
void normalise(benchmark::State &state, const char *unit, int (*op)(zkit_ens *)) {
    std::string text;
    for (long i = 0; i < state.range(0); i++) {
        if (i) text += '.';
        text += unit;
    }
    size_t atoms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(op(ens));
        atoms += ens->a.n;
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.counters["ns/atom"] = benchmark::Counter(
        double(atoms), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChargeStrangeRadicals(benchmark::State &state) {
    normalise(state, "[Cl].CN(C)C.C[N](C)(C)C.C[O]",
              [](zkit_ens *e) { return ZBchargeStrangeRadicals(e, 0, nullptr); });
}
BENCHMARK(BM_ChargeStrangeRadicals)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond);

void BM_AddMetalChargePairs(benchmark::State &state) {
    normalise(state, "[Mg].C[O].CC[N]C",
              [](zkit_ens *e) { return ZBaddMetalChargePairs(e, nullptr); });
}
BENCHMARK(BM_AddMetalChargePairs)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond);

void BM_DistributeEnsCharge(benchmark::State &state) {
    normalise(state, "[Mg].C[N](C)(C)C", [](zkit_ens *e) {
        PropValue v = pv_null;
        v.l = static_cast<int32_t>(3 * (e->a.n / 18));  // two for Mg, one for N per unit
        ZBensProp(ZBPROP("E_CHARGE"), e, &v, 0, nullptr, nullptr);
        return ZBdistributeEnsCharge(e, 0, nullptr);
    });
}
BENCHMARK(BM_DistributeEnsCharge)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond);

void BM_GetLargestMol(benchmark::State &state) {
    normalise(state, "CCO", [](zkit_ens *e) { return ZBgetLargestMol(e, nullptr) ? 1 : 0; });
}
BENCHMARK(BM_GetLargestMol)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
