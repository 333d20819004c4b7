// List splitting: time per element should stay about constant from 10 to
// 100,000 elements (one pass to count, one to split, one allocation).
#include <benchmark/benchmark.h>

#include <string>

#include "zorbek.h"

namespace {

std::string make_list(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        switch (i % 4) {
            case 0: s += "plain" + std::to_string(i); break;
            case 1: s += "{braced " + std::to_string(i) + "}"; break;
            case 2: s += "\"quoted\\t" + std::to_string(i) + "\""; break;
            default: s += "esc\\ aped"; break;
        }
        s += ' ';
    }
    return s;
}

void BM_strsplit(benchmark::State &state) {
    const int n = (int)state.range(0);
    const std::string list = make_list(n);
    for (auto _ : state) {
        int count;
        char **array;
        strsplit(list.c_str(), nullptr, &count, &array);
        benchmark::DoNotOptimize(array);
        ZBfree(array);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_strsplit)->RangeMultiplier(10)->Range(10, 100000);

}  // namespace
