// Text output of scalar values: the double and integer StringOutput members
// writing a million values each (items are values).
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

constexpr int kValues = 1000000;

template <typename Fill>
std::vector<PropValue> values(Fill fill) {
    std::vector<PropValue> v(kValues, pv_null);
    for (int i = 0; i < kValues; i++) fill(v[i], i);
    return v;
}

void run(benchmark::State &state, ZBPvStringOutputFunc f, std::vector<PropValue> &v,
         uint32_t flags) {
    char buf[256];
    size_t len;
    for (auto _ : state)
        for (PropValue &x : v) {
            f(buf, sizeof buf, &x, flags, 0, nullptr, 0, nullptr, -1, &len);
            benchmark::DoNotOptimize(buf);
        }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_DoubleOutput(benchmark::State &state) {
    auto v = values([](PropValue &p, int i) { p.d = i * 0.37 - 1000.0; });
    run(state, ZBdoubleStringOutput, v, static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_DoubleOutput)->Arg(0)->Arg(PVOUT_COMPACT)->Unit(benchmark::kMillisecond);

void BM_IntOutput(benchmark::State &state) {
    auto v = values([](PropValue &p, int i) { p.l = i * 7 - 3000000; });
    run(state, ZBintStringOutput, v, 0);
}
BENCHMARK(BM_IntOutput)->Unit(benchmark::kMillisecond);

}  // namespace
