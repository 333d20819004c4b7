// Native text reading of one ensemble of n molecules (three atoms and two
// bonds each, as the writer lays them out) from memory, n from 1,000 to
// 100,000: the time per molecule should stay about constant.  Also an
// ensemble that announces n molecules and lists one, and one value written
// over many lines.
//
// "bench_zascii_read --read N" reads one ensemble of N listed molecules,
// "--announced N" one that announces N and lists one, "--beyond N" one that
// announces one and lists N, and nothing else, for instruction counts per
// molecule:
//   ../shared/tools/instructions.sh 100000 build/bench/bench_zascii_read --read @N@
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

const char kMolecule[] =
    "\tMolecule 3 {\n\t\tBonds 2 {\n\t\t\t<1,2>\n\t\t\t<2,3>\n\t\t} Bonds\n\t} Molecule\n";

// Ensemble header announcing n molecules, then the given number listed.
std::string ensemble_text(long announced, long listed) {
    std::string s = "# Zorbek ZKITAscii\nEnsemble " + std::to_string(announced) + " {\n";
    s.reserve(s.size() + static_cast<size_t>(listed) * (sizeof kMolecule - 1) + 16);
    for (long i = 0; i < listed; i++) s += kMolecule;
    s += "} Ensemble\n";
    return s;
}

// Reads the text's one record; its molecule count, or -1.
long read_text(const std::string &text) {
    zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_ZASCII, nullptr);
    if (!fi) return -1;
    fi->readhint.readscope = READ_ENS;
    zkit_ens *ens = nullptr;
    long n = -1;
    if (ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens) && ens) n = static_cast<long>(ens->m.n);
    if (ens) ZBdestroyEns(ens, nullptr);
    ZBcloseFile(fi, 0);
    return n;
}

void BM_ReadListedMolecules(benchmark::State &state) {
    const std::string text = ensemble_text(state.range(0), state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(read_text(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadListedMolecules)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_ReadAnnouncedMolecules(benchmark::State &state) {
    const std::string text = ensemble_text(state.range(0), 1);
    for (auto _ : state) benchmark::DoNotOptimize(read_text(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadAnnouncedMolecules)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// One value written over n lines (a brace left open): the time per line
// should stay about constant.
void BM_ReadValueOverManyLines(benchmark::State &state) {
    std::string text = "# ZKITAscii\nens 1 {\nmol 1 {\n} mol\nE_NAME 1 {\n{a\n";
    for (long i = 0; i < state.range(0); i++) text += "line\n";
    text += "}\n} E_NAME\n} ens\n";
    for (auto _ : state) {
        zkit_fileinfo *fi = ZBopenMemoryString(text.data(), text.size(), 0, "r", FILE_ZASCII, nullptr);
        zkit_ens *ens = nullptr;
        if (!fi || !ZBnextRecord(fi, nullptr, nullptr, nullptr, &ens) || !ens) {
            if (fi) ZBcloseFile(fi, 0);
            state.SkipWithError("the value did not read");
            break;
        }
        ZBdestroyEns(ens, nullptr);
        ZBcloseFile(fi, 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadValueOverManyLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    const bool listed = argc == 3 && std::strcmp(argv[1], "--read") == 0;
    const bool announced = argc == 3 && std::strcmp(argv[1], "--announced") == 0;
    const bool beyond = argc == 3 && std::strcmp(argv[1], "--beyond") == 0;
    if (listed || announced || beyond) {
        (void)zbbench::started;
        const long n = std::atol(argv[2]);
        // N of 0 gives a record without molecules, which does not read:
        // only the start-up is counted then.
        benchmark::DoNotOptimize(read_text(ensemble_text(beyond ? 1 : n, announced ? 1 : n)));
        return 0;
    }
    return zbbench::run_benchmarks(argc, argv);
}
