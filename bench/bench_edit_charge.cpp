// Neutralisation and nitro recoding of chains of 100 to 100,000 heavy atoms
// carrying a charged group about every ten atoms (an ionic nitro group that
// is recoded and an alkoxide that is protonated, or an ammonium group that
// loses a proton in turn with the alkoxide gaining one): the time per atom
// should stay flat.
#include <benchmark/benchmark.h>

#include <vector>

#include "zorbek.h"

namespace {

const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "bench", "bench", nullptr, 7);
    return true;
}();

enum : int { kElement = 44, kCharge = 47, kFree = 48, kValence = 30, kGroup = 66, kOrder = 57 };

int slot(zkit_ens *e, int code) { return static_cast<int>(e->plookup[code]) - 1; }

// Units of seven chain carbons, a nitro group (or with ammonium, an
// ammonium group with its hydrogens) on the last one and an alkoxide oxygen
// on the fourth.
zkit_ens *structure(int n, bool ammonium = false) {
    zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
    ZBattachProp(ZBPROP(kElement), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, nullptr);
    std::vector<zkit_atom *> at;
    std::vector<int> charge;
    auto atom = [&](int z, int c) {
        zkit_atom *a = ZBcreateLinkedAtom(e, 4, nullptr);
        a->pval[slot(e, kElement)].l = z;
        at.push_back(a);
        charge.push_back(c);
        return static_cast<int>(at.size()) - 1;
    };
    auto bond = [&](int i, int j, int order) {
        ZBaddBond(&at[i], &at[j], 2, order, 0, nullptr, nullptr, nullptr);
    };
    int prev = -1;
    while (static_cast<int>(at.size()) < n) {
        int c[7];
        for (int k = 0; k < 7; k++) {
            c[k] = atom(6, 0);
            if (k) bond(c[k - 1], c[k], 1);
        }
        if (prev >= 0) bond(prev, c[0], 1);
        prev = c[6];
        const int nit = atom(7, 1);
        bond(c[6], nit, 1);
        if (ammonium) {
            for (int k = 0; k < 3; k++) bond(nit, atom(1, 0), 1);
        } else {
            const int o1 = atom(8, 0), o2 = atom(8, -1);
            bond(nit, o1, 2);
            bond(nit, o2, 1);
        }
        bond(c[3], atom(8, -1), 1);
    }
    for (int code : {kCharge, kFree, kValence, kGroup}) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBattachProp(ZBPROP(code), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    for (size_t i = 0; i < at.size(); i++) {
        zkit_atom *a = at[i];
        int valence = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) valence += a->bonds[k]->pval[slot(e, kOrder)].l;
        const int z = a->pval[slot(e, kElement)].l;
        a->pval[slot(e, kCharge)].l = charge[i];
        a->pval[slot(e, kValence)].l = valence;
        a->pval[slot(e, kGroup)].l = eldata[z].group;
        a->pval[slot(e, kFree)].l = eldata[z].shellelectrons - valence - charge[i];
    }
    return e;
}

// Neutralisation of a structure of n atoms (with ammonium groups that lose a
// proton while alkoxides gain one), the structure made outside the timing.
void uncharge(benchmark::State &state, bool ammonium) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *e = structure(n, ammonium);
        state.ResumeTiming();
        if (ZBuncharge(e, 0, 0, nullptr, 0, nullptr) < 0) state.SkipWithError("neutralisation failed");
        state.PauseTiming();
        ZBdestroyEns(e, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Uncharge(benchmark::State &state) { uncharge(state, false); }
void BM_UnchargeAmmonium(benchmark::State &state) { uncharge(state, true); }

void BM_RecodeNitro(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *e = structure(n);
        state.ResumeTiming();
        if (ZBrecodeNitro(e, NITROSTYLE_PENTA, 0, nullptr) != 1) state.SkipWithError("recoding failed");
        state.PauseTiming();
        ZBdestroyEns(e, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Uncharge)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchargeAmmonium)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecodeNitro)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
