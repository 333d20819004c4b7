// Property definitions: lookup by code, the definition lock and the
// per-thread data slot of the calling thread, reference counting.
#include <benchmark/benchmark.h>

#include "zorbek.h"

namespace {

PropDefinitionP bench_definition() {
    // The definition is made once, on the first call, and shared by all benchmarks here, so none
    // of them may delete it or leave it changed.
    static PropDefinitionP d = [] {
        if (!globcontrol.propdb.codes) ZBinitPropertyDatabase(&globcontrol.propdb, nullptr, nullptr);
        return ZBcreatePropDefinition(ZBPROP("E_BENCH_DEF"), 1, 1, nullptr);
    }();
    return d;
}

void BM_LookupByCode(benchmark::State &state) {
    PropCode code = bench_definition()->pid;
    for (auto _ : state) benchmark::DoNotOptimize(ZBgetPropDefinition(code, 0));
}
BENCHMARK(BM_LookupByCode);

void BM_ReadLockUnlock(benchmark::State &state) {
    PropDefinitionP d = bench_definition();
    // Asking for the slot once beforehand keeps the cost of the first request out of the timed
    // loop.
    ZBgetCurrentPropertyThreadDataSlot(d);
    // The result of the lock call is what the unlock call takes, so the lock is always taken first
    // and one iteration times the pair.
    for (auto _ : state) ZBunlockPropertyMutex(d, ZBlockPropertyMutex(d, 0));
}
BENCHMARK(BM_ReadLockUnlock);

void BM_ThreadDataSlot(benchmark::State &state) {
    PropDefinitionP d = bench_definition();
    for (auto _ : state) benchmark::DoNotOptimize(ZBgetCurrentPropertyThreadDataSlot(d));
}
BENCHMARK(BM_ThreadDataSlot);

void BM_RefcountPair(benchmark::State &state) {
    PropDefinitionP d = bench_definition();
    for (auto _ : state) {
        // Incrementing first means the count never falls below its starting value, and each
        // iteration ends where it began.
        ZBincrPropRefcount(d);
        ZBdecrPropRefcount(d);
    }
}
BENCHMARK(BM_RefcountPair);

}  // namespace
