// The ordered value index: insert, find and delete of n integer keys in
// random order; the time per operation should grow as log n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "zorbek.h"

namespace {

std::vector<PropValue> shuffled_keys(int64_t n) {
    std::vector<PropValue> v(static_cast<size_t>(n), pv_null);
    for (int64_t i = 0; i < n; i++) v[static_cast<size_t>(i)].l = static_cast<int32_t>(i * 7);
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
}

void BM_PropTreeInsertFindDelete(benchmark::State &state) {
    const int64_t n = state.range(0);
    std::vector<PropValue> keys = shuffled_keys(n);
    for (auto _ : state) {
        PropNodeTree t;
        ZBinitPropNodeTree(&t, nullptr, P_INT, 0, 1, nullptr, nullptr);
        for (size_t i = 0; i < keys.size(); i++) ZBpropTreeSearch(&keys[i], &t, static_cast<int>(i), nullptr);
        for (PropValue &k : keys) benchmark::DoNotOptimize(ZBpropTreeFind(&k, &t));
        for (PropValue &k : keys) ZBpropTreeDelete(&k, &t, -1);
        ZBdeletePropNodeTree(&t);
    }
    // Three operations per key.
    state.SetItemsProcessed(state.iterations() * n * 3);
}
BENCHMARK(BM_PropTreeInsertFindDelete)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
