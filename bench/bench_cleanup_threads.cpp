// Cleanup throughput of 1 to 8 threads, each cleaning the drug-like set
// through the class Nexula (the C interface underneath), and SMILES decoding
// alone on the same set.  Throughput is items per second of wall time over
// all threads; every thread checks each result against one thread's
// reading, so the figures count only identical results.  BM_CleanupUnguarded
// is one thread's cleanup without the fault guard, for its cost.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/nexula.h"
#include "python/zorbekwrapper.h"

namespace {

struct Fixture {
    std::vector<std::string> smiles;  // the first word of every line
    std::vector<std::string> clean;   // one thread's cleanup of each ("" failed)
};

std::string cleanup(const std::string &smiles) {
    Nexula n;
    n.beginSmiles(smiles);
    std::string out;
    try {
        out = n.getCanForm();
    } catch (const std::exception &) {
        out.clear();
    }
    n.endSmiles();
    return out;
}

const Fixture &fixture() {
    static const Fixture f = [] {
        Fixture r;
        std::ifstream in(ZB_NEXULA_FIXTURE);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            if (words >> first && first[0] != '#') r.smiles.push_back(first);
        }
        ZorbekWrapper::zorbekInit();
        for (const std::string &s : r.smiles) r.clean.push_back(cleanup(s));
        return r;
    }();
    return f;
}

void BM_CleanupThreads(benchmark::State &state) {
    const Fixture &f = fixture();
    if (f.smiles.empty()) {
        state.SkipWithError("no fixture SMILES");
        return;
    }
    size_t i = state.thread_index() * 17 % f.smiles.size(), differ = 0;
    for (auto _ : state) {
        if (cleanup(f.smiles[i]) != f.clean[i]) ++differ;
        if (++i == f.smiles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["differ"] = double(differ);
    if (differ) state.SkipWithError("a result differs from one thread's");
}
BENCHMARK(BM_CleanupThreads)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One thread's cleanups with the compiled computations run unguarded
// (globcontrol.sigguards 0: no fault handlers installed and given back around
// the canonical form's computation), beside BM_CleanupThreads/threads:1: the
// difference is what the fault guard costs a request made alone.
void BM_CleanupUnguarded(benchmark::State &state) {
    const Fixture &f = fixture();
    if (f.smiles.empty()) {
        state.SkipWithError("no fixture SMILES");
        return;
    }
    const int guards = globcontrol.sigguards;
    globcontrol.sigguards = 0;
    size_t i = 0, differ = 0;
    for (auto _ : state) {
        if (cleanup(f.smiles[i]) != f.clean[i]) ++differ;
        if (++i == f.smiles.size()) i = 0;
    }
    globcontrol.sigguards = guards;
    state.SetItemsProcessed(state.iterations());
    state.counters["differ"] = double(differ);
    if (differ) state.SkipWithError("a result differs from the guarded reading");
}
BENCHMARK(BM_CleanupUnguarded)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DecodeThreads(benchmark::State &state) {
    const Fixture &f = fixture();
    if (f.smiles.empty()) {
        state.SkipWithError("no fixture SMILES");
        return;
    }
    size_t i = state.thread_index() * 17 % f.smiles.size();
    for (auto _ : state) {
        const std::string &s = f.smiles[i];
        EnsP ens = ZBdecodeEnsFromString(nullptr, s.c_str(), ssize_t(s.size()), 0x400, nullptr,
                                         nullptr, nullptr);
        if (ens) ZBdestroyEns(ens, nullptr);
        if (++i == f.smiles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeThreads)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
