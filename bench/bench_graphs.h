// Carbon skeletons of the benchmarks, made through the exported calls:
// chains, ladders of fused four-membered rings (two rails bonded at every
// step), combs (a chain with one side atom on every other chain atom) and
// pieces (n / 3 three-atom chains).
#ifndef BENCH_GRAPHS_H
#define BENCH_GRAPHS_H

#include <vector>

#include "zorbek.h"

namespace zbbench {

enum class Shape { kChain, kLadder, kComb, kPieces };

// A bond of a carbon skeleton: its atoms' places and its order.
struct CarbonBond {
    int a, b, order;
};

// An ensemble of n carbons with the given bonds (hydrogens implicit).
inline zkit_ens *carbons(int n, const std::vector<CarbonBond> &bonds) {
    constexpr int kA_ELEMENT = 44, kA_FORMAL_CHARGE = 47;
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    PropAccess el, ch;
    ZBinitPac(&el, nullptr);
    ZBinitPac(&ch, nullptr);
    ZBattachProp(kA_ELEMENT, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &el);
    ZBattachProp(kA_FORMAL_CHARGE, ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &ch);
    ZBaddAtomChain(ens, n, 1, nullptr);
    std::vector<zkit_atom *> at;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[el.slot].l = 6;
        at.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    for (const CarbonBond &b : bonds)
        ZBaddBond(&at[static_cast<size_t>(b.a)], &at[static_cast<size_t>(b.b)], 2, b.order, 0, nullptr,
                  nullptr, nullptr);
    return ens;
}

// An ensemble of n carbons of the given shape.
inline zkit_ens *skeleton(int n, Shape shape) {
    std::vector<CarbonBond> bonds;
    auto bond = [&](int i, int j) { bonds.push_back({i, j, 1}); };
    for (int i = 0; i + 1 < n; i++) {
        switch (shape) {
            case Shape::kChain: bond(i, i + 1); break;
            case Shape::kPieces:
                if (i % 3 != 2) bond(i, i + 1);
                break;
            case Shape::kLadder:
                if (i % 2 == 0) bond(i, i + 1);  // rung
                if (i + 2 < n) bond(i, i + 2);   // rail
                break;
            case Shape::kComb:
                // Chain atoms 0, 2, 4 ...; atom 4k + 1 hangs on 4k.
                if (i % 2 == 0 && i + 2 < n) bond(i, i + 2);
                if (i % 4 == 0) bond(i, i + 1);
                break;
        }
    }
    return carbons(n, bonds);
}

// Times ZBneed of a property on a new skeleton per iteration.
template <class State>
void time_property(State &state, int code, Shape shape) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zkit_ens *ens = skeleton(n, shape);
        state.ResumeTiming();
        int r = ZBneed(static_cast<PropArg>(code), reinterpret_cast<zkit_majorobj *>(ens), 0,
                       nullptr, nullptr);
        state.PauseTiming();
        if (!r) state.SkipWithError("the property failed");
        ZBdestroyEns(ens, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace zbbench

#endif
