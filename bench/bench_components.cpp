// The components rule of a complete substructure mapping, on its own: a
// carbon chain query of N atoms, every atom of component 1, mapped onto the
// same chain; the rule is checked on the first mapping the driver finds, as
// often as the benchmark asks (its time should grow with N, not N squared).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

constexpr int kA_QUERY = 156;

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

// Gives every atom of the query the component number 1.
bool set_components(zkit_ens *q) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(kA_QUERY), reinterpret_cast<zkit_majorobj *>(q), nullptr, &pac) || pac.slot < 0) {
        ZBinitPac(&pac, nullptr);
        ZBattachProp(ZBPROP(kA_QUERY), q, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    if (pac.slot < 0) return false;
    PropValue v = pv_null;
    v.l = 1;
    for (zkit_chemobj *o = q->a.first; o; o = o->next)
        if (ZBreplaceNamedCompoundField(&pac, o, "component", &v, 0) != 1) return false;
    return true;
}

struct Run {
    benchmark::State *state;
    bool done = false;
    int last = 0;
};

int check_on_first(void *data, MatchP r) {
    auto *run = static_cast<Run *>(data);
    if (run->done) return 1;
    run->done = true;
    for (auto _ : *run->state) {
        run->last = ZBcheckComponents(r);
        benchmark::DoNotOptimize(run->last);
    }
    return 1;
}

void BM_ComponentsRule(benchmark::State &state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'C');
    zkit_ens *q = ZBdecodeSmilesString(nullptr, text.c_str(), ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    zkit_ens *s = ZBdecodeSmilesString(nullptr, text.c_str(), ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    if (!q || !s || !set_components(q)) {
        state.SkipWithError("no query");
    } else {
        Run run{&state};
        ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, 0, 0, 0x40, 0, MATCH_FIRST, SSOVERLAP_NONE, 1, 0, 0, 0.0, 0,
                  nullptr, nullptr, check_on_first, &run, nullptr, nullptr, nullptr, nullptr);
        if (!run.done) state.SkipWithError("no mapping");
        else if (run.last != 1) state.SkipWithError("rule rejected the mapping");
        state.counters["atoms"] = static_cast<double>(state.range(0));
    }
    ZBdestroyEns(q, nullptr);
    ZBdestroyEns(s, nullptr);
}
BENCHMARK(BM_ComponentsRule)->Arg(64)->Arg(512);

}  // namespace
