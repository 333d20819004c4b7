// Subscript parsing: 100,000 subscripts of the common kinds (elements,
// slices, names) through the Parse members.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zorbek.h"

namespace {

void BM_ParseSubscripts(benchmark::State &state) {
    std::vector<std::string> subs;
    subs.reserve(100000);
    const char *names[] = {"length", "size", "tail", "x", "year", "smiles"};
    for (int i = 0; i < 100000; i++) {
        // A quarter of the subscripts are elements, a quarter slices and half names; all are built
        // before the loop, so making the strings is not timed.
        switch (i % 4) {
            case 0: subs.push_back(std::to_string(i % 977)); break;
            // The upper bound is always 50 above the lower one: i = 1 gives "1:51".
            case 1: subs.push_back(std::to_string(i % 50) + ":" + std::to_string(50 + i % 50)); break;
            default: subs.push_back(names[i % 6]); break;
        }
    }
    // Names and parsers are both picked by i % 6, so the two arrays must keep the same order: i =
    // 10 parses "year" with ZBdateParse, i = 11 "smiles" with ZBstructureParse.
    const ZBPvParseFunc fns[] = {ZBarrayParse, ZBarrayParse, ZBstringParse, ZBintpairParse,
                                 ZBdateParse, ZBstructureParse};
    for (auto _ : state)
        for (size_t i = 0; i < subs.size(); i++) {
            const ZBPvParseFunc fn = (i % 4 < 2) ? ZBarrayParse : fns[i % 6];
            benchmark::DoNotOptimize(fn(nullptr, nullptr, subs[i].c_str(), nullptr));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subs.size()));
}
BENCHMARK(BM_ParseSubscripts)->Unit(benchmark::kMillisecond);

}  // namespace
