// Query tree evaluation per atom: the trees the SMARTS decoder makes for
// typical bracket atoms, evaluated on every atom of aspirin (evaluations
// per second).  BM_TreeEvalCount runs exactly ZB_TREE_EVALS evaluations
// once, for instruction counts.  BM_TreeText* and BM_TreeXdr* write and read
// trees of 10 to 100,000 nodes in the text and XDR forms (time per node).
#include <benchmark/benchmark.h>
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

// Times query trees in two ways: matching them against atoms, and carrying them through their text
// and XDR forms. The matching benchmarks share one fixture, built on first use, which takes a tree
// from each decoded pattern and pairs the trees with the atoms of one molecule; run() then cycles
// over those pairs. The serialisation benchmarks leave the fixture alone: each builds a synthetic
// tree of a chosen node count and releases it itself. The library must be initialised before
// either kind runs.
const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

// The detour through void lets typed object pointers pass without a cast at the call, but it also
// switches off type checking: the caller must hand in something that really is a chemobj.
zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

const char *const kPatterns[] = {
    "[C,N;H1,H2]", "[#6;X3;!R]", "[O;H1,-1]", "[c,n;r6]", "[N;!$(N-C=O)]",
};

// The trees are borrowed, not owned: each points into the A_QUERY value of an atom in the matching
// entry of queries. Those ensembles, and the structure that supplies the atoms, must therefore
// stay alive as long as the fixture is used.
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
        // Looked up once for all patterns. A negative index means the field was not found; the
        // range test in the loop then rejects every pattern and trees stays empty.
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
            // Each pattern is a single bracket atom at its top level, so the tree wanted is the
            // one on the first atom.
            const Compound &c = q->a.first->pval[pac.slot].c;
            if (!c.fdata || field < 0 || field >= c.fdata->nfields) continue;
            auto *top = static_cast<FeatureTreeP>(c.fields[field].qt.tr);
            if (!top) continue;
            // Pushed only after all checks pass, so queries and trees stay parallel and a pattern
            // without a usable tree leaves no gap.
            x.queries.push_back(q);
            x.trees.push_back(top);
            // Prepares the tree against the same structure whose atoms are matched later. This
            // matters for a pattern such as [N;!$(N-C=O)], which nests another pattern.
            ZBrecursiveQueryDataSetup(x.structure, top, 0, nullptr);
        }
        x.record.st.cd.ep = x.structure;
        return x;
    }();
    return f;
}

// Makes n evaluations, with the atom index running fastest: tree 0 on every atom, then tree 1, and
// after the last tree back to tree 0. Each call starts again at the first pair, so equal n means
// equal work. Needs at least one tree and one atom, because both are indexed before any test; the
// callers check for trees.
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
    // Batches of 1,000 keep the loop overhead small beside the matching; the item count is scaled
    // by the same 1,000.
    for (auto _ : state) benchmark::DoNotOptimize(run(f, 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TreeEval);

void BM_TreeEvalCount(benchmark::State &state) {
    Fixture &f = fixture();
    const char *env = std::getenv("ZB_TREE_EVALS");
    // Without the variable 1,000 evaluations are made. Text that does not start with a number
    // gives 0 from atol, and then nothing is evaluated.
    const long n = env ? std::atol(env) : 1000;
    for (auto _ : state) {
        if (f.trees.empty()) break;
        benchmark::DoNotOptimize(run(f, n));
    }
}
BENCHMARK(BM_TreeEvalCount)->Iterations(1);

// A query tree of about n nodes: an AND of ORs of ten comparisons each.
PropValue wide_tree(long n) {
    PropValue v = pv_null;
    v.qt.type = FTREE_QUERYROOT;
    FeatureTreeP top = ZBappendLogicNode(nullptr, nullptr, FTREE_AND, nullptr, nullptr,
                                         static_cast<FeatureTreeP>(nullptr));
    // The AND node counts as the first node. For n = 10: one AND, one OR and eight comparisons;
    // for n = 100: one AND and nine full groups of eleven. The inner loop also tests made, so the
    // total never passes n.
    long made = 1;
    while (made < n) {
        FeatureTreeP o = ZBappendLogicNode(top, nullptr, FTREE_OR, nullptr, nullptr,
                                           static_cast<FeatureTreeP>(nullptr));
        made++;
        for (int i = 0; i < 10 && made < n; i++, made++) {
            PropValue e = pv_null;
            // Values run from 6 to 15 within a group, with not-equal and equal alternating, so
            // neighbouring comparisons differ.
            e.l = 6 + i;
            ZBappendQueryNode(o, nullptr, &e, ZBPROP("A_ELEMENT"), -1, i % 2 ? OP_EQ : OP_NE,
                              nullptr, nullptr);
        }
    }
    v.qt.tr = top;
    return v;
}

std::string tree_text(PropValue &v) {
    std::string buf(64 << 20, '\0');
    size_t len = 0;
    ZBtreeStringOutput(buf.data(), buf.size(), &v, 0, 0, nullptr, 0, nullptr, -1, &len);
    // Cuts the 64 MB working buffer down to the bytes written, so the reader sees no padding.
    buf.resize(len);
    return buf;
}

void BM_TreeTextWrite(benchmark::State &state) {
    PropValue v = wide_tree(state.range(0));
    std::string buf(64 << 20, '\0');
    for (auto _ : state) {
        size_t len = 0;
        benchmark::DoNotOptimize(ZBtreeStringOutput(buf.data(), buf.size(), &v, 0, 0, nullptr, 0,
                                                    nullptr, -1, &len));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}
BENCHMARK(BM_TreeTextWrite)->RangeMultiplier(10)->Range(10, 100000);

void BM_TreeTextRead(benchmark::State &state) {
    PropValue v = wide_tree(state.range(0));
    const std::string text = tree_text(v);
    // The source tree is no longer needed once its text exists; only parsing, and the release of
    // each parsed tree, is timed.
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
    for (auto _ : state) {
        PropValue r = pv_null;
        ZBqueryStringInput(text.c_str(), nullptr, nullptr, -1, nullptr, nullptr, &r);
        ZBfreePropValue(&r, P_QUERY, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeTextRead)->RangeMultiplier(10)->Range(10, 100000);

void BM_TreeXdr(benchmark::State &state) {
    PropValue v = wide_tree(state.range(0));
    std::vector<char> buf(64 << 20);
    for (auto _ : state) {
        XDR x;
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
        // x has no initialiser, so x_public is set explicitly instead of being left with whatever
        // the stack held. The same is done after the stream is set up again for decoding.
        x.x_public = nullptr;
        xdr_tree(&x, &v, nullptr);
        // The position must be read before the stream is destroyed. It limits the decoder to the
        // bytes just written, not the whole buffer.
        const u_int used = xdr_getpos(&x);
        xdr_destroy(&x);
        xdrmem_create(&x, buf.data(), used, XDR_DECODE);
        x.x_public = nullptr;
        PropValue r = pv_null;
        xdr_tree(&x, &r, nullptr);
        xdr_destroy(&x);
        ZBfreePropValue(&r, P_QUERY, nullptr, nullptr);
    }
    // One item is a node both written and read back, so the rate covers the full round trip,
    // including the release of the decoded tree.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ZBfreePropValue(&v, P_QUERY, nullptr, nullptr);
}
BENCHMARK(BM_TreeXdr)->RangeMultiplier(10)->Range(10, 100000);

}  // namespace
