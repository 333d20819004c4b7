// Cleanup through the class Nexula (begin, canonical form, end) on a set of
// drug-like SMILES: molecules per second on one thread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/nexula.h"

namespace {

// The first word of every line of the fixture file.
std::vector<std::string> fixture() {
    std::vector<std::string> out;
    std::ifstream in(ZB_NEXULA_FIXTURE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first[0] != '#') out.push_back(first);
    }
    return out;
}

void BM_NexulaCleanup(benchmark::State &state) {
    static const std::vector<std::string> set = fixture();
    if (set.empty()) {
        state.SkipWithError("no fixture SMILES");
        return;
    }
    // Failures are counted; stderr carries the toolkit's lines for them.
    size_t i = 0, failed = 0;
    for (auto _ : state) {
        Nexula n;
        n.beginSmiles(set[i]);
        try {
            benchmark::DoNotOptimize(n.getCanForm());
        } catch (const std::exception &) {
            ++failed;
        }
        n.endSmiles();
        if (++i == set.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_NexulaCleanup)->Unit(benchmark::kMicrosecond);

}  // namespace
