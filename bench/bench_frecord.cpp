// Records of SMILES files: reading files of 1,000 to 1,000,000 records
// (mapped and through the stream) should cost the same per record and per
// byte over the range; writing records; positioning to a registered record
// costs the same at record 10 and at record 1,000,000.  The records repeat
// the molecules of tests/data/druglike.smi.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_setup.h"

namespace {

// Whole lines of the fixture set ("SMILES name").
std::vector<std::string> druglike() {
    std::vector<std::string> v;
    for (const std::string &m : zbbench::druglike_smiles()) v.push_back(m + " " + std::to_string(v.size()));
    if (v.empty()) v.push_back("CCO ethanol");
    return v;
}

std::string dir() {
    static std::string d;
    if (d.empty()) {
        char pattern[] = "/tmp/zbbenchfrecXXXXXX";
        d = mkdtemp(pattern) ? pattern : "/tmp";
    }
    return d;
}

// A SMILES file of n records, made once per size; its size in bytes.
std::string fixture(long n, const char *kind, int64_t *bytes) {
    const std::string path = dir() + "/" + kind + std::to_string(n) + ".smi";
    static const std::vector<std::string> mols = druglike();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        f = std::fopen(path.c_str(), "wb");
        for (long i = 0; i < n; i++) {
            if (kind[0] == 'c')
                std::fputs("C\n", f);
            else
                std::fprintf(f, "%s\n", mols[static_cast<size_t>(i) % mols.size()].c_str());
        }
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
    }
    std::fseek(f, 0, SEEK_END);
    *bytes = std::ftell(f);
    std::fclose(f);
    return path;
}

void BM_ReadSmilesFile(benchmark::State &state) {
    const long n = state.range(0);
    const bool mapped = state.range(1) != 0;
    int64_t bytes = 0;
    const std::string path = fixture(n, "drug", &bytes);
    int64_t records = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
        if (!fi) {
            state.SkipWithError("open failed");
            return;
        }
        if (!mapped && fi->mapaddr) ZBunmapFile(fi, 1);
        zkit_ens *ens = nullptr;
        while (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens)) records++;
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSmilesFile)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_WriteSmilesFile(benchmark::State &state) {
    const long n = state.range(0);
    static const std::vector<std::string> mols = druglike();
    std::vector<zkit_ens *> ens;
    for (const std::string &m : mols) {
        const std::string word = m.substr(0, m.find_first_of(" \t"));
        if (zkit_ens *e = ZBdecodeSmilesString(nullptr, word.c_str(), 0x28, nullptr, nullptr, nullptr))
            ens.push_back(e);
    }
    const std::string path = dir() + "/out.smi";
    int64_t records = 0;
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenFile(path.c_str(), "w", nullptr, 0, nullptr);
        for (long i = 0; i < n; i++)
            records += ZBwriteRecord(fi, ens[static_cast<size_t>(i) % ens.size()], nullptr);
        ZBcloseFile(fi, 1);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                     benchmark::Counter::kIsRate);
    for (zkit_ens *e : ens) ZBdestroyEns(e, nullptr);
}
BENCHMARK(BM_WriteSmilesFile)->Arg(10000)->Unit(benchmark::kMillisecond);

// The register is filled by one pass of skipping; then each iteration
// seeks to the record.
void BM_PositionFile(benchmark::State &state) {
    const unsigned long target = static_cast<unsigned long>(state.range(0));
    int64_t bytes = 0;
    const std::string path = fixture(1000001, "carbon", &bytes);
    zkit_fileinfo *fi = ZBopenFile(path.c_str(), "r", nullptr, 0, nullptr);
    if (!fi || !ZBpositionFile(fi, 1000001, nullptr)) {
        state.SkipWithError("no register");
        return;
    }
    unsigned long other = target == 10 ? 11 : target - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZBpositionFile(fi, target, nullptr));
        benchmark::DoNotOptimize(ZBpositionFile(fi, other, nullptr));
    }
    state.SetItemsProcessed(2 * static_cast<int64_t>(state.iterations()));
    ZBcloseFile(fi, 0);
}
BENCHMARK(BM_PositionFile)->Arg(10)->Arg(1000000);

}  // namespace
