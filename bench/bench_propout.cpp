// Value text conversion over the atoms of a 100,000-atom ensemble: values
// formatted into a buffer and appended to an output string, and value texts
// decoded.  With "--count N" the program formats and decodes N values once
// and exits (for instruction counts per value).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Formats and decodes values over one shared ensemble that is built on first use and kept until
// the process ends. The fixture defines an integer and a double atom property, attaches both and
// writes the values straight into the atoms' slots. The timed loops then walk the cached atom
// pointers instead of the linked list. main chooses between the single counting pass and the
// normal benchmark run.
constexpr int kAtoms = 100000;

struct Fixture {
    zkit_ens *ens = nullptr;
    PropDefinitionP ips = nullptr, dps = nullptr;
    PropAccess ipac{}, dpac{};
    // atoms[i] and texts[i] belong to the same atom, as one pass fills both. The pointers are
    // borrowed from ens, so they hold only while it exists.
    std::vector<zkit_chemobj *> atoms;
    std::vector<std::string> texts;

    Fixture() {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        ips = define("A_BENCHCOUNT", P_INT);
        dps = define("A_BENCHCHARGE", P_DOUBLE);
        ens = ZBcreateEns(0, nullptr, nullptr);
        ZBaddAtomChain(ens, kAtoms, 1, nullptr);
        ZBinitPac(&ipac, nullptr);
        ZBinitPac(&dpac, nullptr);
        const unsigned flags = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
        // Attaching comes before the value loop because the loop indexes pval with the slot held
        // in each access record.
        ZBattachPropPS(ips, reinterpret_cast<zkit_majorobj *>(ens), flags, nullptr, &ipac);
        ZBattachPropPS(dps, reinterpret_cast<zkit_majorobj *>(ens), flags, nullptr, &dpac);
        int i = 0;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next, i++) {
            // The factor 37 scatters the values without repeats over 0 to 100002: atom 3000 gets
            // 111000 - 100003 = 10997. The largest product, 99999 * 37, still fits an int.
            a->pval[ipac.slot].l = i * 37 % 100003;
            // Runs from -1000/7 to 1000/7, so signs and long fractions both occur: atom 0 gets
            // about -142.857 and atom 1000 gets 0.
            a->pval[dpac.slot].d = (i % 2001 - 1000) / 7.0;
            atoms.push_back(a);
            texts.push_back(std::to_string(i * 37 % 100003));
        }
    }
    static PropDefinitionP define(const char *name, PropValueType type) {
        PropDefinitionP d = ZBgetPropDefinition(ZBPROP(name), 2);
        // A definition that already exists is returned as it is; the settings below apply only to
        // a newly created one.
        if (d) return d;
        d = ZBcreatePropDefinition(ZBPROP(name), 1, 1, nullptr);
        ZBdynamizePropDefinition(d, 0);
        d->pobjclass = P_ATOM;
        d->pvtype = type;
        d->precision = 3;
        // The old default text is released before its pointer is overwritten, otherwise it would
        // leak.
        ZBfree(d->pdefault);
        d->pdefault = ZBdupString("0", nullptr);
        ZBfreeDecodedPropValues(d);
        return d;
    }
};

Fixture &fixture() {
    // Built by the first caller only. Each benchmark calls this ahead of its timed loop, so the
    // set-up is not measured.
    static Fixture f;
    return f;
}

void BM_ValueToStringInt(benchmark::State &state) {
    Fixture &f = fixture();
    char buf[64];
    size_t len = 0;
    for (auto _ : state)
        for (zkit_chemobj *a : f.atoms) {
            ZBpropValueToString(buf, sizeof buf, &f.ipac, a, ',', 0, 0, -1, -1, &len);
            benchmark::DoNotOptimize(len);
        }
    state.SetItemsProcessed(state.iterations() * kAtoms);
}
BENCHMARK(BM_ValueToStringInt)->Unit(benchmark::kMillisecond);

void BM_ValueToStringDouble(benchmark::State &state) {
    Fixture &f = fixture();
    char buf[64];
    size_t len = 0;
    for (auto _ : state)
        for (zkit_chemobj *a : f.atoms) {
            ZBpropValueToString(buf, sizeof buf, &f.dpac, a, 0, 0, 0, -1, -1, &len);
            benchmark::DoNotOptimize(len);
        }
    state.SetItemsProcessed(state.iterations() * kAtoms);
}
BENCHMARK(BM_ValueToStringDouble)->Unit(benchmark::kMillisecond);

void BM_ValueToOutputString(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // A zeroed record each round makes the output start empty; its buffer is freed at the end
        // of the round, so memory does not add up over iterations.
        zkit_fileinfo t{};
        for (zkit_chemobj *a : f.atoms)
            ZBpropValueToFile(&t, &f.dpac, a, "\n", 0, 0, nullptr, 0, -1, 0, nullptr);
        benchmark::DoNotOptimize(t.stringoutlen);
        ZBfree(t.stringout);
    }
    state.SetItemsProcessed(state.iterations() * kAtoms);
}
BENCHMARK(BM_ValueToOutputString)->Unit(benchmark::kMillisecond);

void BM_DecodePropString(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state)
        for (int i = 0; i < kAtoms; i++) {
            PropValue v = pv_null;
            ZBdecodePropString(f.texts[i].c_str(), f.ips, -1, f.atoms[i], nullptr, &v);
            benchmark::DoNotOptimize(v.l);
        }
    state.SetItemsProcessed(state.iterations() * kAtoms);
}
BENCHMARK(BM_DecodePropString)->Unit(benchmark::kMillisecond);

// One pass over n values: format each integer value, then decode its text.
int count_mode(long n) {
    Fixture &f = fixture();
    char buf[64];
    size_t len = 0;
    long sum = 0;
    for (long i = 0; i < n; i++) {
        // Counts above kAtoms wrap round: value 100000 uses atom 0 again.
        zkit_chemobj *a = f.atoms[static_cast<size_t>(i % kAtoms)];
        ZBpropValueToString(buf, sizeof buf, &f.ipac, a, 0, 0, 0, -1, -1, &len);
        PropValue v = pv_null;
        ZBdecodePropString(buf, f.ips, -1, a, nullptr, &v);
        sum += v.l;
    }
    // Printing the sum keeps the decoded values in use and gives a figure to compare between runs:
    // for n = 3 it is 0 + 37 + 74 = 111.
    std::printf("%ld\n", sum);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
        // The fixture is built even for a count of 0, so the cost of such a run can be subtracted
        // to leave that of the values alone.
        fixture();
        return count_mode(std::atol(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
