// Copying and merging: ZBdupEnsSimple and ZBmergeEns of carbon chains of
// 1,000 to 100,000 atoms (with their hydrogens as atoms, as decoded, and a
// few computed properties), and ZBdupEnsSimple of the drug-like set as
// decoded with its hydrogens and stereo descriptors, and ZBreplicateMol of
// a 20-atom chain.  The time per atom should stay about constant.
//
// For exact instruction counts under callgrind the program also runs
//   bench_dup --copy n k      (k copies of an n-atom chain)
//   bench_dup --merge n k     (k merges of two copies of an n/2-atom chain)
//   bench_dup --druglike k    (k copies of every drug-like ensemble)
//   bench_dup --replicate n k (k copies of an n-atom chain appended to it
//                              by ZBreplicateMol, in one call)
//   bench_dup --atoms         (prints the drug-like set's atom count)
// so that ../shared/tools/instructions.sh 5 build/bench/bench_dup --copy
// 10000 @N@ gives the instructions of one copy; divide by n for one atom.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "zorbek.h"

namespace {

// The library is started by the shared set-up, once.
void start() { (void)zbbench::started; }

// A chain of n carbon atoms (n >= 1) as decoded from SMILES, hydrogens
// excluded, with the basic atom and bond properties computed.
zkit_ens *chain(int n) {
    start();
    std::string smiles(static_cast<size_t>(n > 0 ? n : 1), 'C');
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, smiles.c_str(), ZB_SMILES_NOHYDROGENS, nullptr,
                                         nullptr, nullptr);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    ZBneed(ZBPROP("A_HCOUNT"), major, 0, nullptr, nullptr);
    ZBneed(ZBPROP("A_VALENCE"), major, 0, nullptr, nullptr);
    return ens;
}

void BM_dupEnsSimple(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *src = chain(n);
    for (auto _ : state) {
        zkit_ens *copy = ZBdupEnsSimple(src, nullptr, nullptr);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        ZBdestroyEns(copy, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(src, nullptr);
}
BENCHMARK(BM_dupEnsSimple)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_mergeEns(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *src = chain(n / 2);
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *a = ZBdupEnsSimple(src, nullptr, nullptr);
        zkit_ens *b = ZBdupEnsSimple(src, nullptr, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBmergeEns(a, b, 0, nullptr));
        state.PauseTiming();
        ZBdestroyEns(a, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    ZBdestroyEns(src, nullptr);
}
BENCHMARK(BM_mergeEns)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// k copies of a 20-atom chain appended to it by one ZBreplicateMol call;
// the time per copied atom shows whether a copy costs the ensemble's size.
void BM_replicateMol(benchmark::State &state) {
    constexpr int kAtoms = 20;
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = chain(kAtoms);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            ZBreplicateMol(reinterpret_cast<zkit_chemobj *>(ens->a.first), k, nullptr));
        state.PauseTiming();
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k * kAtoms);
}
BENCHMARK(BM_replicateMol)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The drug-like set as decoded (hydrogens as atoms) with the stereo
// descriptors and a few atom and bond properties computed.
const std::vector<zkit_ens *> &druglike() {
    static const std::vector<zkit_ens *> set = [] {
        start();
        std::vector<zkit_ens *> v;
        for (const std::string &smi : zbbench::druglike_smiles()) {
            zkit_ens *ens = ZBdecodeSmilesString(nullptr, smi.c_str(), 0, nullptr, nullptr, nullptr);
            if (!ens) continue;
            auto *major = reinterpret_cast<zkit_majorobj *>(ens);
            for (const char *p : {"A_HCOUNT", "A_VALENCE", "B_ORDER", "A_LABEL_STEREO", "M_NATOMS"})
                ZBneed(ZBPROP(p), major, 0, nullptr, nullptr);
            v.push_back(ens);
        }
        return v;
    }();
    return set;
}

long druglike_atoms() {
    long n = 0;
    for (zkit_ens *e : druglike()) n += static_cast<long>(e->a.n);
    return n;
}

void BM_dupDruglike(benchmark::State &state) {
    const std::vector<zkit_ens *> &set = druglike();
    size_t i = 0;
    long atoms = 0;
    for (auto _ : state) {
        zkit_ens *src = set[i++ % set.size()];
        zkit_ens *copy = ZBdupEnsSimple(src, nullptr, nullptr);
        benchmark::DoNotOptimize(copy);
        atoms += static_cast<long>(src->a.n);
        state.PauseTiming();
        ZBdestroyEns(copy, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(atoms);
}
BENCHMARK(BM_dupDruglike)->Unit(benchmark::kMicrosecond);

// For instruction counts: k copies of one n-atom chain, or k merges of
// two copies of an (n/2)-atom chain (five pairs are always made).
int run_counted(const char *what, int n, int k) {
    if (std::strcmp(what, "--druglike") == 0) {
        const std::vector<zkit_ens *> &set = druglike();
        for (int i = 0; i < k; i++)
            for (zkit_ens *src : set)
                if (!ZBdupEnsSimple(src, nullptr, nullptr)) return 1;
        return 0;
    }
    if (std::strcmp(what, "--copy") == 0) {
        zkit_ens *src = chain(n);
        for (int i = 0; i < k; i++)
            if (!ZBdupEnsSimple(src, nullptr, nullptr)) return 1;
        return 0;
    }
    if (std::strcmp(what, "--replicate") == 0) {
        zkit_ens *ens = chain(n);
        return k > 0 && !ZBreplicateMol(reinterpret_cast<zkit_chemobj *>(ens->a.first), k, nullptr);
    }
    constexpr int kPairs = 5;
    zkit_ens *half = chain(n / 2);
    zkit_ens *pairs[kPairs][2];
    for (auto &p : pairs) {
        p[0] = ZBdupEnsSimple(half, nullptr, nullptr);
        p[1] = ZBdupEnsSimple(half, nullptr, nullptr);
    }
    for (int i = 0; i < k && i < kPairs; i++)
        if (!ZBmergeEns(pairs[i][0], pairs[i][1], 0, nullptr)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--atoms") == 0) {
        std::printf("%ld atoms in %zu ensembles\n", druglike_atoms(), druglike().size());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--druglike") == 0)
        return run_counted(argv[1], 0, std::atoi(argv[2]));
    if (argc == 4 && (std::strcmp(argv[1], "--copy") == 0 || std::strcmp(argv[1], "--merge") == 0 ||
                      std::strcmp(argv[1], "--replicate") == 0))
        return run_counted(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
    return zbbench::run_benchmarks(argc, argv);
}
