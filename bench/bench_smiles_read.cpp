// SMILES decoding speed: the drug-like fixture set through the whole decode
// the cleanup makes (ZBdecodeEnsFromString with flags 0x400, hydrogens,
// Kekule form and stereo, then ZBdestroyEns), the bare SMILES decoder on the
// same set, the whole decode followed by the unique SMILES on that set, and
// chains and ring chains from 100 to 100,000 atoms, where the time per atom
// should stay about constant; the whole decode of a chain with
// its hydrogens, with the peak memory it takes per atom, and the time per
// atom of the 300,002-atom chain over that of the 302-atom one.
//
// "bench_smiles_read --decode N" makes N whole decodes over the drug-like
// set (cycling) and nothing else, for instruction counts:
//   ../shared/tools/instructions.sh 418 build/bench/bench_smiles_read --decode @N@
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

void decode_set(benchmark::State &state, bool whole) {
    const auto &set = druglike_smiles();
    size_t atoms = 0, molecules = 0;
    for (auto _ : state) {
        for (const std::string &s : set) {
            zkit_ens *ens = whole ? ZBdecodeEnsFromString(nullptr, s.c_str(), ssize_t(s.size()),
                                                          0x400, nullptr, nullptr, nullptr)
                                  : ZBdecodeSmilesString(nullptr, s.c_str(), 0x400, nullptr,
                                                         nullptr, nullptr);
            if (!ens) continue;
            atoms += ens->a.n;
            molecules++;
            ZBdestroyEns(ens, nullptr);
        }
    }
    state.counters["atoms/s"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsRate);
    state.counters["molecules/s"] =
        benchmark::Counter(double(molecules), benchmark::Counter::kIsRate);
}

void BM_DecodeDruglikeWhole(benchmark::State &state) { decode_set(state, true); }
void BM_DecodeDruglikeSmiles(benchmark::State &state) { decode_set(state, false); }
BENCHMARK(BM_DecodeDruglikeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDruglikeSmiles)->Unit(benchmark::kMillisecond);

// The unique SMILES of every text of the drug-like set, read the way a host
// without the cleanup's steps reads it: the whole decode (flags 0x400), the
// unique Kekule E_SMILES ("usearo 0 unique 1", computed afresh), then the
// ensemble destroyed.  "" when the text cannot be decoded or written.
std::string unique_smiles(const std::string &s) {
    std::string out;
    zkit_ens *ens = ZBdecodeEnsFromString(nullptr, s.c_str(), ssize_t(s.size()), 0x400, nullptr, nullptr,
                                          nullptr);
    if (!ens) return out;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedMulti(reinterpret_cast<zkit_majorobj *>(ens), nullptr, PropArg(190), NEED_FORCE, &pac,
                    PropArg(0)) == 1 &&
        pac.slot >= 0 && pac.ctl && pac.ctl->first && pac.ctl->first->pval[pac.slot].S.s)
        out = pac.ctl->first->pval[pac.slot].S.s;
    ZBdestroyEns(ens, nullptr);
    return out;
}

// Decode and unique SMILES per second over the drug-like set.  The results
// of a first pass are the reference: every timed result must equal it, and
// each reference, decoded once more, must give itself back (a unique SMILES
// is its own unique SMILES), so that the figure counts only right answers.
void BM_DecodeUniqueSmiles(benchmark::State &state) {
    const auto &set = druglike_smiles();
    ZBsetThreadPropertyParameterList("E_SMILES", "usearo 0 unique 1", nullptr);
    std::vector<std::string> ref;
    size_t unwritten = 0, unstable = 0;
    for (const std::string &s : set) {
        ref.push_back(unique_smiles(s));
        if (ref.back().empty())
            ++unwritten;
        else if (unique_smiles(ref.back()) != ref.back())
            ++unstable;
    }
    size_t molecules = 0, differ = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < set.size(); i++) {
            if (unique_smiles(set[i]) != ref[i]) ++differ;
            molecules++;
        }
    }
    state.counters["molecules/s"] = benchmark::Counter(double(molecules), benchmark::Counter::kIsRate);
    state.counters["differ"] = double(differ);
    state.counters["unwritten"] = double(unwritten);
    state.counters["unstable"] = double(unstable);
    if (differ) state.SkipWithError("a unique SMILES differs from the first pass's");
    else if (unwritten || unstable) state.SkipWithError("a unique SMILES is missing or not its own");
}
BENCHMARK(BM_DecodeUniqueSmiles)->Unit(benchmark::kMillisecond);

void decode_text(benchmark::State &state, const std::string &text) {
    size_t atoms = 0;
    for (auto _ : state) {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), 0, nullptr, nullptr, nullptr);
        if (ens) {
            atoms += ens->a.n;
            ZBdestroyEns(ens, nullptr);
        }
    }
    state.counters["atoms/s"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsRate);
}

void BM_DecodeChain(benchmark::State &state) {
    decode_text(state, std::string(static_cast<size_t>(state.range(0)), 'C'));
}
BENCHMARK(BM_DecodeChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// The whole decode of C x n, hydrogens included (3n + 2 atoms): time per
// atom, and the peak resident memory per atom the decodes add to what the
// process held before.  The kernel's peak mark is reset first (clear_refs
// 5), so that earlier runs of the benchmark do not hide the figure; without
// that file the counter is left out.
long status_kb(const char *field) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, field, n) && line[n] == ':') {
            v = std::atol(line + n + 1);
            break;
        }
    std::fclose(f);
    return v;
}

bool reset_peak_rss() {
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

void BM_DecodeChainWhole(benchmark::State &state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'C');
    const bool peak = reset_peak_rss();
    const long before = status_kb("VmRSS");
    size_t atoms = 0, largest = 0;
    for (auto _ : state) {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), ssize_t(text.size()), 0x400,
                                              nullptr, nullptr, nullptr);
        if (!ens) continue;
        atoms += ens->a.n;
        if (ens->a.n > largest) largest = ens->a.n;
        ZBdestroyEns(ens, nullptr);
    }
    const long high = status_kb("VmHWM");
    state.counters["atoms/s"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsRate);
    state.counters["s/atom"] = benchmark::Counter(
        double(atoms), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (largest && peak && before >= 0 && high >= before)
        state.counters["peak_rss_growth_bytes/atom"] =
            double(high - before) * 1024.0 / double(largest);
}
BENCHMARK(BM_DecodeChainWhole)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole decode of C x 100,000 (300,002 atoms) against that of C x 100
// (302 atoms), taken in turns within each iteration so that both see the
// same machine: ratio is the time per atom of the large one over that of
// the small one.
void BM_DecodeChainWholeRatio(benchmark::State &state) {
    const std::string large(100000, 'C'), small(100, 'C');
    constexpr int kSmallRuns = 1000;
    double tlarge = 0, tsmall = 0;
    size_t alarge = 0, asmall = 0;
    auto run = [](const std::string &text, size_t &atoms) {
        const auto t0 = std::chrono::steady_clock::now();
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.c_str(), ssize_t(text.size()), 0x400, nullptr,
                                              nullptr, nullptr);
        if (ens) {
            atoms += ens->a.n;
            ZBdestroyEns(ens, nullptr);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        tlarge += run(large, alarge);
        for (int i = 0; i < kSmallRuns; i++) tsmall += run(small, asmall);
    }
    if (alarge && asmall && tsmall > 0) {
        state.counters["ns/atom_large"] = tlarge / double(alarge) * 1e9;
        state.counters["ns/atom_small"] = tsmall / double(asmall) * 1e9;
        state.counters["ratio"] = (tlarge / double(alarge)) / (tsmall / double(asmall));
    }
}
BENCHMARK(BM_DecodeChainWholeRatio)->Unit(benchmark::kMillisecond);

void BM_DecodeRingChain(benchmark::State &state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0))) text += "C1CCCCC1";
    decode_text(state, text);
}
BENCHMARK(BM_DecodeRingChain)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

void BM_DecodeAromaticChain(benchmark::State &state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0))) text += "c1ccccc1";
    decode_text(state, text);
}
BENCHMARK(BM_DecodeAromaticChain)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) {
        const auto &set = druglike_smiles();
        const long n = std::atol(argv[2]);
        for (long i = 0; i < n && !set.empty(); i++) {
            const std::string &s = set[static_cast<size_t>(i) % set.size()];
            zkit_ens *ens = ZBdecodeEnsFromString(nullptr, s.c_str(), ssize_t(s.size()), 0x400,
                                                  nullptr, nullptr, nullptr);
            if (ens) ZBdestroyEns(ens, nullptr);
        }
        return 0;
    }
    return zbbench::run_benchmarks(argc, argv);
}
