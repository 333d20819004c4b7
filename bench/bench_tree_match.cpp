// Query tree evaluation per atom: the trees the SMARTS decoder makes for
// typical bracket atoms, evaluated on every atom of aspirin (evaluations
// per second).  BM_TreeEvalCount runs exactly ZB_TREE_EVALS evaluations
// once, for instruction counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

const char *const kPatterns[] = {
    "[C,N;H1,H2]", "[#6;X3;!R]", "[O;H1,-1]", "[c,n;r6]", "[N;!$(N-C=O)]",
};

struct Fixture {
    zkit_ens *structure = nullptr;
    std::vector<zkit_ens *> queries;
    std::vector<FeatureTreeP> trees;
    std::vector<zkit_atom *> atoms;
    ssmatch record{};
};

Fixture &fixture() {
    static Fixture f = [] {
        Fixture x;
        x.structure = ZBdecodeSmilesString(nullptr, "CC(=O)Oc1ccccc1C(=O)O", 0, nullptr,
                                           nullptr, nullptr);
        for (zkit_chemobj *o = x.structure->a.first; o; o = o->next)
            x.atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_QUERY"), 0x2);
        const int64_t field = ZBgetNamedCompoundFieldIndex(ps, "query");
        for (const char *p : kPatterns) {
            zkit_ens *q = ZBdecodeSmilesString(nullptr, p, 0x40 | ZB_SMILES_NOHYDROGENS, nullptr,
                                               nullptr, nullptr);
            if (!q) continue;
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (!ZBneedValid(ZBPROP("A_QUERY"), reinterpret_cast<zkit_majorobj *>(q), nullptr,
                             &pac) ||
                pac.slot < 0)
                continue;
            const Compound &c = q->a.first->pval[pac.slot].c;
            if (!c.fdata || field < 0 || field >= c.fdata->nfields) continue;
            auto *top = static_cast<FeatureTreeP>(c.fields[field].qt.tr);
            if (!top) continue;
            x.queries.push_back(q);
            x.trees.push_back(top);
            ZBrecursiveQueryDataSetup(x.structure, top, 0, nullptr);
        }
        x.record.st.cd.ep = x.structure;
        return x;
    }();
    return f;
}

long run(Fixture &f, long n) {
    long hits = 0;
    size_t t = 0, a = 0;
    for (long i = 0; i < n; i++) {
        FeatureTreeP top = f.trees[t];
        hits += ZBmatchQueryTree(top, nullptr, O(f.atoms[a]), top->flags, 0, 0, &f.record);
        if (++a == f.atoms.size()) {
            a = 0;
            if (++t == f.trees.size()) t = 0;
        }
    }
    return hits;
}

void BM_TreeEval(benchmark::State &state) {
    Fixture &f = fixture();
    if (f.trees.empty()) {
        state.SkipWithError("no trees");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(run(f, 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TreeEval);

void BM_TreeEvalCount(benchmark::State &state) {
    Fixture &f = fixture();
    const char *env = std::getenv("ZB_TREE_EVALS");
    const long n = env ? std::atol(env) : 1000;
    for (auto _ : state) {
        if (f.trees.empty()) break;
        benchmark::DoNotOptimize(run(f, n));
    }
}
BENCHMARK(BM_TreeEvalCount)->Iterations(1);

}  // namespace
