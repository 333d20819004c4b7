// The property database: lookup by code and by a cached name with the 228
// built-in definitions and with 10,000 definitions in the database, the
// cost per link while the database grows from 1,000 to 10,000 definitions,
// and the cost per definition of reading a file of 1,000 to 20,000 new
// ones, every tenth waiting for the file's last definition, and of reading
// a file again whose records replace those it gave before.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

void start() {
    static bool done = [] {
        ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
        return true;
    }();
    (void)done;
}

// Brings the database to at least n definitions.
void grow_to(int n) {
    start();
    static int made = 0;
    while (globcontrol.propdb.defcount < n) {
        char name[32];
        std::snprintf(name, sizeof name, "E_BULK%d", made++);
        ZBcreatePropDefinition(reinterpret_cast<PropArg>(name), 3, 1, nullptr);
    }
}

void BM_LookupCode(benchmark::State &state) {
    grow_to(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ZBgetPropDefinition(190, 0));
}
BENCHMARK(BM_LookupCode)->Arg(228)->Arg(10000);

void BM_LookupCachedName(benchmark::State &state) {
    grow_to(static_cast<int>(state.range(0)));
    const char *name = "E_SMILES";
    ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 0);
    for (auto _ : state) benchmark::DoNotOptimize(ZBgetPropDefinition(reinterpret_cast<PropArg>(name), 0));
}
BENCHMARK(BM_LookupCachedName)->Arg(228)->Arg(10000);

// Links state.range(0) further definitions (their codes above all others)
// into a database of that many; reported per link.
void BM_LinkDefinitions(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    grow_to(n);
    std::vector<PropDefinitionP> defs;
    for (auto _ : state) {
        state.PauseTiming();
        defs.clear();
        for (int i = 0; i < n; ++i) {
            PropDefinitionP d = ZBallocatePropDefinition(nullptr, 1);
            d->pid = globcontrol.propdb.maxcode + 1 + static_cast<PropCode>(i);
            defs.push_back(d);
        }
        state.ResumeTiming();
        for (PropDefinitionP d : defs) ZBlinkPropertyDefinition(d, &globcontrol.propdb, 1, nullptr);
        state.PauseTiming();
        for (PropDefinitionP d : defs) ZBdeletePropDefinition(d, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinkDefinitions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Reads a keyword file of state.range(0) definitions of new names; every
// tenth depends on the file's last one and waits for it.  The definitions
// are deleted again between the runs.
void BM_ReadDefinitionFile(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    start();
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string prefix = "E_FILE" + std::to_string(round++) + "_";
        std::string text = "# ZORBEK Property Definition by bench 12/27/2026 10:00 host\n";
        for (int i = 0; i < n; ++i) {
            text += "NAME " + prefix + std::to_string(i) + "\nVALTYPE P_INT\nATTACHMENT P_ENS\n";
            if (i % 10 == 0) text += "DEPENDS \"E_SMILES " + prefix + std::to_string(n - 1) + "\"\n";
            text += "-----\n";
        }
        FILE *fp = fmemopen(text.data(), text.size(), "r");
        state.ResumeTiming();
        const int got = ZBreadPropDefinitionFile(fp, "bench.prop", 0, nullptr, nullptr);
        state.PauseTiming();
        std::fclose(fp);
        if (got != n) {
            state.SkipWithError("not read");
            break;
        }
        for (int i = 0; i < n; ++i) {
            const std::string name = prefix + std::to_string(i);
            if (PropDefinitionP d = ZBgetPropDefinition(reinterpret_cast<PropArg>(name.c_str()), 2))
                ZBdeletePropDefinition(d, nullptr);
        }
        state.ResumeTiming();
    }
    state.counters["per_definition"] = benchmark::Counter(
        double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadDefinitionFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Reads a keyword file of state.range(0) definitions again and again: from
// the second read on every record replaces the definition of its name read
// the time before.
void BM_ReplaceDefinitionFile(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    start();
    static int round = 0;
    const std::string prefix = "E_AGAIN" + std::to_string(round++) + "_";
    std::string text = "# ZORBEK Property Definition by bench 12/27/2026 10:00 host\n";
    for (int i = 0; i < n; ++i)
        text += "NAME " + prefix + std::to_string(i) + "\nVALTYPE P_INT\nATTACHMENT P_ENS\n-----\n";
    auto read = [&] {
        FILE *fp = fmemopen(text.data(), text.size(), "r");
        const int got = ZBreadPropDefinitionFile(fp, "again.prop", 0, nullptr, nullptr);
        std::fclose(fp);
        return got;
    };
    if (read() != n) state.SkipWithError("not read");
    for (auto _ : state)
        if (read() != n) {
            state.SkipWithError("not read again");
            break;
        }
    state.counters["per_definition"] = benchmark::Counter(
        double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaceDefinitionFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

