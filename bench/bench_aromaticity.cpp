// Aromaticity of the drug-like set as the SMILES writer asks for it: the
// atom flags (A_ISAROMATIC) over the ring aromaticity (R_AROMATIC), on
// structures decoded once whose rings are already perceived.  Each round
// purges both and asks again; time per molecule.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_setup.h"

namespace {

struct Set {
    std::vector<zkit_ens *> ens;
    explicit Set(const std::vector<std::string> &texts) {
        for (const std::string &t : texts)
            if (zkit_ens *e = ZBdecodeSmilesString(nullptr, t.c_str(), 0, nullptr, nullptr, nullptr)) {
                ZBconstructRings(e, nullptr);
                ens.push_back(e);
            }
    }
    ~Set() {
        for (zkit_ens *e : ens) ZBdestroyEns(e, nullptr);
    }
};

void BM_AtomAromaticityDruglike(benchmark::State &state) {
    static const Set set(zbbench::druglike_smiles());
    for (auto _ : state)
        for (zkit_ens *e : set.ens) {
            ZBpurgeProperty(e, ZBPROP("A_ISAROMATIC"), 0, nullptr);
            ZBpurgeProperty(e, ZBPROP("R_AROMATIC"), 0, nullptr);
            benchmark::DoNotOptimize(
                ZBneed(ZBPROP("A_ISAROMATIC"), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, nullptr));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.ens.size()));
}
BENCHMARK(BM_AtomAromaticityDruglike)->Unit(benchmark::kMicrosecond);

}  // namespace
