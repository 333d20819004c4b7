// Bond codes, perturbed molecule codes and perturbed ensemble codes on
// carbon chains, ladders of fused four-membered rings and combs: time per
// atom should stay flat with size (the ring paths are bounded by the path
// length and cut short on ring-rich structures).
#include <benchmark/benchmark.h>

#include "bench/bench_graphs.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

using zbbench::Shape;
constexpr int kB_HASH = 87, kM_HASHY = 140, kE_HASHY = 141;

void BM_BondHashChain(benchmark::State &s) { zbbench::time_property(s, kB_HASH, Shape::kChain); }
void BM_BondHashLadder(benchmark::State &s) { zbbench::time_property(s, kB_HASH, Shape::kLadder); }
void BM_BondHashComb(benchmark::State &s) { zbbench::time_property(s, kB_HASH, Shape::kComb); }
void BM_MolHashYChain(benchmark::State &s) { zbbench::time_property(s, kM_HASHY, Shape::kChain); }
void BM_MolHashYLadder(benchmark::State &s) { zbbench::time_property(s, kM_HASHY, Shape::kLadder); }
void BM_MolHashYComb(benchmark::State &s) { zbbench::time_property(s, kM_HASHY, Shape::kComb); }
void BM_EnsHashYChain(benchmark::State &s) { zbbench::time_property(s, kE_HASHY, Shape::kChain); }
void BM_EnsHashYLadder(benchmark::State &s) { zbbench::time_property(s, kE_HASHY, Shape::kLadder); }
void BM_EnsHashYComb(benchmark::State &s) { zbbench::time_property(s, kE_HASHY, Shape::kComb); }

#define ZB_SIZES ->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BondHashChain) ZB_SIZES;
BENCHMARK(BM_BondHashLadder) ZB_SIZES;
BENCHMARK(BM_BondHashComb) ZB_SIZES;
BENCHMARK(BM_MolHashYChain) ZB_SIZES;
BENCHMARK(BM_MolHashYLadder) ZB_SIZES;
BENCHMARK(BM_MolHashYComb) ZB_SIZES;
BENCHMARK(BM_EnsHashYChain) ZB_SIZES;
BENCHMARK(BM_EnsHashYLadder) ZB_SIZES;
BENCHMARK(BM_EnsHashYComb) ZB_SIZES;

}  // namespace
