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
    int buckets = 4;  // the power of two nearest n / 2: about two entries per bucket
    while (buckets * 3 <= n && buckets < 32768) buckets *= 2;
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
// 128 to 65,536 give exactly two entries per bucket; 100,000 meets the
// 32,768-bucket limit (about three).
BENCHMARK(BM_hashTableFind)->Arg(100)->Arg(128)->Arg(1024)->Arg(8192)->Arg(65536)->Arg(100000);

}  // namespace
