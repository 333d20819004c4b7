// Mapped reaction transforms: a keto/enol hydrogen shift applied in both
// directions, repeated until nothing new appears, to the drug-like fixture
// set (molecules and results per second), and to chains of k independent
// keto groups (2^k results; the time per result should stay about
// constant).  BM_ShiftMolecules/N transforms the first N fixture molecules
// once, for instruction counts.  BM_DeleteChain/k takes an unmapped chain
// off a chlorine: thousands of matches that all give one structure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

using zbbench::druglike_smiles;

const char *const kShift = "[O:1]=[C:2][C:3][#1:4]>>[#1:4][O:1][C:2]=[C:3] keto enol";

struct Inputs {
    std::vector<zkit_ens *> ens;
    zkit_reaction *rx = nullptr;
    TransformControl t{};
};

const Inputs &fixture() {
    static const Inputs in = [] {
        Inputs v;
        for (const std::string &s : druglike_smiles()) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, s.c_str(), 0, nullptr, nullptr, nullptr);
            if (e) v.ens.push_back(e);
        }
        v.rx = ZBdecodeReactionSmiles(nullptr, kShift, 0x40, nullptr, nullptr, nullptr);
        ZBinitTransformControl(&v.t, v.rx, 2, 0);
        return v;
    }();
    return in;
}

int transform(zkit_ens *e, const TransformControl &t) {
    zkit_ens **out = nullptr;
    const int n = ZBtransformSMIRKS(1, &e, nullptr, 1, &t, TRANSFORM_APPLY_MULTISTEP,
                                    TRANSFORM_SELECT_ALL, 0, 0, nullptr, nullptr, -1, -1, 1,
                                    nullptr, &out);
    for (int i = 0; i < n; i++) {
        // A result wrapped in a reaction goes with it.
        if (out[i]->x)
            ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(out[i]->x->father), nullptr);
        else
            ZBdestroyEns(out[i], nullptr);
    }
    ZBfree(out);
    return n;
}

void BM_ShiftDruglike(benchmark::State &state) {
    const Inputs &in = fixture();
    size_t mols = 0, results = 0;
    for (auto _ : state) {
        for (zkit_ens *e : in.ens) {
            const int n = transform(e, in.t);
            if (n > 0) results += static_cast<size_t>(n);
            mols++;
        }
    }
    state.counters["molecules/s"] = benchmark::Counter(double(mols), benchmark::Counter::kIsRate);
    state.counters["results/s"] = benchmark::Counter(double(results), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShiftDruglike)->Unit(benchmark::kMillisecond);

void BM_ShiftMolecules(benchmark::State &state) {
    const Inputs &in = fixture();
    const size_t n = std::min(in.ens.size(), static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(transform(in.ens[i], in.t));
}
BENCHMARK(BM_ShiftMolecules)->Arg(0)->Arg(100)->Iterations(1);

// A chain of quaternary carbons, each carrying an acetyl group: the k
// groups tautomerise independently.
std::string keto_chain(int k) {
    std::string s = "C";
    for (int i = 0; i < k; i++) s += "C(C)(C(C)=O)";
    return s + "C";
}

// BM_ShiftKetoChain/k/1 wraps every result in a reaction with a copy of
// its source.
void BM_ShiftKetoChain(benchmark::State &state) {
    const Inputs &in = fixture();
    TransformControl t = in.t;
    if (state.range(1)) t.flags |= ZB_TRANSFORM_REACTIONS;
    zkit_ens *e = ZBdecodeSmilesString(nullptr, keto_chain(static_cast<int>(state.range(0))).c_str(),
                                       0, nullptr, nullptr, nullptr);
    size_t results = 0;
    for (auto _ : state) {
        const int n = transform(e, t);
        if (n > 0) results += static_cast<size_t>(n);
    }
    ZBdestroyEns(e, nullptr);
    state.counters["results/s"] = benchmark::Counter(double(results), benchmark::Counter::kIsRate);
    state.counters["s/result"] = benchmark::Counter(
        double(results), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShiftKetoChain)
    ->ArgsProduct({benchmark::CreateDenseRange(2, 10, 2), {0, 1}})
    ->Unit(benchmark::kMillisecond);

// An unmapped chain of k carbons taken off a chlorine, in both directions,
// on the same chain: the pattern's hydrogens pair with the structure's in
// every order (2^(k-1)·6 matches, at most 65,535 reported), and all of
// them give one structure.
void BM_DeleteChain(benchmark::State &state) {
    const int k = static_cast<int>(state.range(0));
    const std::string chain = "Cl" + std::string(static_cast<size_t>(k), 'C');
    const std::string text = "[Cl:1]" + std::string(static_cast<size_t>(k), 'C') + ">>[Cl:1]";
    zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, text.c_str(), 0x40, nullptr, nullptr, nullptr);
    zkit_ens *e = ZBdecodeSmilesString(nullptr, chain.c_str(), 0, nullptr, nullptr, nullptr);
    TransformControl t{};
    ZBinitTransformControl(&t, rx, 2, 0);
    size_t results = 0;
    for (auto _ : state) {
        const int n = transform(e, t);
        if (n > 0) results += static_cast<size_t>(n);
    }
    ZBdestroyEns(e, nullptr);
    ZBdestroyReaction(rx, nullptr);
    state.counters["results"] = double(results) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_DeleteChain)->Arg(4)->Arg(8)->Arg(12)->Arg(52)->Unit(benchmark::kMillisecond);

// The tautomer set needs a score definition: the number of C=O bonds.
int carbonyls(PropAccess *pa) {
    auto *ens = reinterpret_cast<zkit_ens *>(pa->ctl->father);
    PropAccess el, bo;
    ZBinitPacs(pa->errfunc, &el, &bo, static_cast<PropAccessP>(nullptr));
    if (!ZBneed(ZBPROP("A_ELEMENT"), reinterpret_cast<zkit_majorobj *>(ens), 0, pa->errfunc, &el) ||
        !ZBneed(ZBPROP("B_ORDER"), reinterpret_cast<zkit_majorobj *>(ens), 0, pa->errfunc, &bo))
        return 0;
    long n = 0;
    for (zkit_chemobj *b = ens->b.first; b; b = b->next) {
        auto *bd = reinterpret_cast<zkit_bond *>(b);
        if (bd->nbatoms != 2 || b->pval[bo.slot].l != 2) continue;
        const long e1 = bd->atoms[0]->pval[el.slot].l, e2 = bd->atoms[1]->pval[el.slot].l;
        n += (e1 == 6 && e2 == 8) || (e1 == 8 && e2 == 6);
    }
    return ZBreplaceLongPacValue(pa, reinterpret_cast<zkit_chemobj *>(ens), n, pa->errfunc);
}

bool score_defined() {
    static const bool ok = [] {
        const char *lines[] = {"NAME E_TAUTOMER_SCORE", "VALTYPE P_INT", "ATTACHMENT P_ENS",
                               "DEFAULT 0", "FUNCTYPE PF_C", nullptr};
        return ZBreadPropDefinitionStrings(lines, &globcontrol.propdb, carbonyls, nullptr) != nullptr;
    }();
    return ok;
}

size_t tautoset_size(zkit_ens *e) {
    zkit_dataset *ds = ZBmakeTautoset(e, 1024 + 1, -1, 0, ZBPROP("E_NAME"), 0, nullptr);
    if (!ds) return 0;
    size_t n = 0;
    for (zkit_chemobj *m = ds->d.first; m; m = m->next) n++;
    ZBdestroyDataset(ds, nullptr);
    return n;
}

void BM_TautosetDruglike(benchmark::State &state) {
    if (!score_defined()) {
        state.SkipWithError("no score definition");
        return;
    }
    const Inputs &in = fixture();
    size_t mols = 0, results = 0;
    for (auto _ : state)
        for (zkit_ens *e : in.ens) {
            results += tautoset_size(e);
            mols++;
        }
    state.counters["molecules/s"] = benchmark::Counter(double(mols), benchmark::Counter::kIsRate);
    state.counters["results/s"] = benchmark::Counter(double(results), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TautosetDruglike)->Unit(benchmark::kMillisecond);

void BM_TautosetKetoChain(benchmark::State &state) {
    if (!score_defined()) {
        state.SkipWithError("no score definition");
        return;
    }
    zkit_ens *e = ZBdecodeSmilesString(nullptr, keto_chain(static_cast<int>(state.range(0))).c_str(),
                                       0, nullptr, nullptr, nullptr);
    size_t results = 0;
    for (auto _ : state) results += tautoset_size(e);
    ZBdestroyEns(e, nullptr);
    state.counters["results/s"] = benchmark::Counter(double(results), benchmark::Counter::kIsRate);
    state.counters["s/result"] = benchmark::Counter(
        double(results), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TautosetKetoChain)->DenseRange(2, 10, 2)->Unit(benchmark::kMillisecond);

}  // namespace
