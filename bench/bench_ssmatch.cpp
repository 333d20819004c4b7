// Substructure matching speed: the chain matcher with carbon chains of 3 to
// 8 atoms over the drug-like fixture set (structures per second), and the
// atom test per (query atom, structure atom) pair on a record prepared by
// the driver.  BM_AtomPairCount runs exactly ZB_SS_PAIRS atom tests once,
// for instruction counts (one command line; BM_LinearChainCount likewise
// with ZB_SS_ROUNDS passes of a ZB_SS_CHAIN-atom chain):
//   /work/shared/tools/instructions.sh 100000 env ZB_SS_PAIRS=@N@
//       build/bench/bench_ssmatch --benchmark_filter=AtomPairCount
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "zorbek.h"

namespace {

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }

// The drug-like set, decoded once with its hydrogens.
const std::vector<zkit_ens *> &structures() {
    static const std::vector<zkit_ens *> set = [] {
        std::vector<zkit_ens *> v;
        for (const std::string &smiles : zbbench::druglike_smiles()) {
            zkit_ens *e = ZBdecodeSmilesString(nullptr, smiles.c_str(), 0, nullptr, nullptr, nullptr);
            if (e) v.push_back(e);
        }
        return v;
    }();
    return set;
}

void BM_LinearChain(benchmark::State &state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'C');
    zkit_ens *q = ZBdecodeSmilesString(nullptr, text.c_str(), ZB_SMILES_NOHYDROGENS, nullptr,
                                       nullptr, nullptr);
    const auto &set = structures();
    size_t n = 0, hits = 0;
    for (auto _ : state) {
        for (zkit_ens *s : set) {
            hits += ZBmatchLinearSS(s, q, 0, 0, 0, nullptr) > 0;
            n++;
        }
    }
    state.counters["structures/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] = n ? double(hits) / double(n) : 0.0;
    ZBdestroyEns(q, nullptr);
}
BENCHMARK(BM_LinearChain)->DenseRange(3, 8);

// ZB_SS_ROUNDS passes of a ZB_SS_CHAIN-atom chain over the set, once, for
// instruction counts per structure (rounds 0: decoding only).
void BM_LinearChainCount(benchmark::State &state) {
    const char *r = std::getenv("ZB_SS_ROUNDS"), *c = std::getenv("ZB_SS_CHAIN");
    const long rounds = r ? std::atol(r) : 1, length = c ? std::atol(c) : 5;
    const std::string text(static_cast<size_t>(length > 0 ? length : 5), 'C');
    zkit_ens *q = ZBdecodeSmilesString(nullptr, text.c_str(), ZB_SMILES_NOHYDROGENS, nullptr,
                                       nullptr, nullptr);
    const auto &set = structures();
    size_t hits = 0;
    for (auto _ : state)
        for (long k = 0; k < rounds; k++)
            for (zkit_ens *s : set) hits += ZBmatchLinearSS(s, q, 0, 0, 0, nullptr) > 0;
    benchmark::DoNotOptimize(hits);
    ZBdestroyEns(q, nullptr);
}
BENCHMARK(BM_LinearChainCount)->Iterations(1);

// Runs f inside a driver run: query and structure start with a helium atom
// that the search maps; the other query atoms are left out of the search
// through the query atom mask, so the check callback sees a record with
// both sides prepared.
void with_record(zkit_ens *s, zkit_ens *q, const std::function<void(MatchP)> &f) {
    const int bit = ZBreserveBitSlot(&q->a, nullptr);
    for (zkit_chemobj *o = q->a.first; o; o = o->next)
        if (o != q->a.first) o->bits |= 1u << bit;
    auto check = [](void *d, MatchP r) {
        (*static_cast<const std::function<void(MatchP)> *>(d))(r);
        return 1;
    };
    ZBmatchSS(O(s), O(q), nullptr, 0, 0, 1ul << bit, 0, 0, 0, 0, 0, MATCH_FIRST, SSOVERLAP_NONE,
              1, 0, 0, 0.0, 0, nullptr, nullptr, check,
              const_cast<std::function<void(MatchP)> *>(&f), nullptr, nullptr, nullptr, nullptr);
    for (zkit_chemobj *o = q->a.first; o; o = o->next) o->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&q->a, bit);
}

// Pairs of a drug-like structure (with hydrogens) and a small query.
void atom_pairs(long count, benchmark::State *state) {
    zkit_ens *s = ZBdecodeSmilesString(nullptr, "[He].CC(=O)Oc1ccccc1C(=O)O", 0, nullptr,
                                       nullptr, nullptr);
    zkit_ens *q = ZBdecodeSmilesString(nullptr, "[He].C(=O)O", ZB_SMILES_NOHYDROGENS, nullptr,
                                       nullptr, nullptr);
    std::vector<zkit_atom *> sa, qa;
    for (zkit_chemobj *o = s->a.first->next; o; o = o->next) sa.push_back(reinterpret_cast<zkit_atom *>(o));
    for (zkit_chemobj *o = q->a.first->next; o; o = o->next) qa.push_back(reinterpret_cast<zkit_atom *>(o));
    size_t pairs = 0, hits = 0;
    with_record(s, q, [&](MatchP r) {
        auto one_pass = [&](long limit) {
            for (zkit_atom *x : qa)
                for (zkit_atom *y : sa) {
                    if (limit >= 0 && static_cast<long>(pairs) >= limit) return;
                    hits += ZBmatchAtom(y, x, nullptr, nullptr, r, 0, 0);
                    pairs++;
                }
        };
        if (state) {
            for (auto _ : *state) one_pass(-1);
        } else {
            while (static_cast<long>(pairs) < count) one_pass(count);
        }
    });
    if (state) {
        state->counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
    }
    benchmark::DoNotOptimize(hits);
    ZBdestroyEns(s, nullptr);
    ZBdestroyEns(q, nullptr);
}

void BM_AtomPair(benchmark::State &state) { atom_pairs(-1, &state); }
BENCHMARK(BM_AtomPair);

void BM_AtomPairCount(benchmark::State &state) {
    const char *env = std::getenv("ZB_SS_PAIRS");
    const long n = env ? std::atol(env) : 1000;
    for (auto _ : state) atom_pairs(n, nullptr);
}
BENCHMARK(BM_AtomPairCount)->Iterations(1);

}  // namespace
