// Hash-table lookups with string keys at a fixed load of about two entries
// per bucket: time per lookup should stay about constant from 100 to
// 100,000 entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Property-name-like keys of varying length from a fixed pseudo-random
// sequence.
std::vector<std::string> make_keys(int n) {
    std::vector<std::string> keys;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    for (int i = 0; i < n; i++) {
        std::string k;
        int len = 6 + (int)(x % 12);
        for (int j = 0; j < len; j++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            k += alphabet[x % (sizeof alphabet - 1)];
        }
        keys.push_back(k + std::to_string(i));
    }
    return keys;
}

void BM_hashTableFind(benchmark::State &state) {
    const int n = (int)state.range(0);
    const std::vector<std::string> keys = make_keys(n);
    int buckets = 4;
    while (buckets * 2 <= n / 2) buckets *= 2;  // about two entries per bucket
    HashTableP t = ZBcreateHashTable(buckets, -1, n, nullptr, nullptr);
    for (const std::string &k : keys) ZBhashTableAdd(t, k.c_str(), k.c_str(), nullptr);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZBhashTableFind(t, keys[i].c_str(), nullptr, nullptr));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["buckets"] = t->nbuckets;
    ZBfreeHashTable(t);
}
BENCHMARK(BM_hashTableFind)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
