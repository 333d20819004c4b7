// Building an ensemble: creating and appending atoms, each with one bond to
// the atom before it, from 100 to 100,000 atoms, on the heap and in a pool.
// The time per atom should stay about constant.
#include <benchmark/benchmark.h>

#include "zorbek.h"

namespace {

void free_chemobj(zkit_chemobj *o) {
    ZBfreeChemobj(o, nullptr);
}

void free_heap_ens(zkit_ens *ens) {
    for (zkit_control *l : {&ens->a, &ens->b, &ens->m, &ens->r}) {
        for (zkit_chemobj *o = l->first; o;) {
            zkit_chemobj *next = o->next;
            free_chemobj(o);
            o = next;
        }
        ZBfree(l->propdesc);
        ZBfree(l->array);
    }
    ZBfree(ens->e.propdesc);
    ZBmajorObjMutexDestroy(ens);
    free_chemobj(reinterpret_cast<zkit_chemobj *>(ens));
}

// A chain of n atoms with one bond from each atom to its predecessor.
void build_chain(zkit_ens *ens, int n, ContextP pool) {
    zkit_atom *prev = nullptr;
    for (int i = 0; i < n; i++) {
        auto *a = reinterpret_cast<zkit_atom *>(ZBcreateAtom(2, pool, nullptr));
        ZBappendChemobjList(&ens->a, reinterpret_cast<zkit_chemobj *>(a), 0, nullptr);
        if (prev) {
            auto *b = reinterpret_cast<zkit_bond *>(ZBcreateBond(2, pool, nullptr));
            b->atoms[b->nbatoms++] = prev;
            b->atoms[b->nbatoms++] = a;
            prev->bonds[prev->nabonds++] = b;
            a->bonds[a->nabonds++] = b;
            ZBappendChemobjList(&ens->b, reinterpret_cast<zkit_chemobj *>(b), 0, nullptr);
        }
        prev = a;
    }
}

void BM_buildChainHeap(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
        build_chain(ens, n, nullptr);
        benchmark::DoNotOptimize(ens->a.n);
        state.PauseTiming();
        free_heap_ens(ens);
        globcontrol.nens--;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_buildChainPool(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ContextP pool = ZBcreateContext(static_cast<size_t>(n) * 2048 + (1 << 20), 0);
        state.ResumeTiming();
        zkit_ens *ens = ZBcreateEns(0, pool, nullptr);
        build_chain(ens, n, pool);
        benchmark::DoNotOptimize(ens->a.n);
        state.PauseTiming();
        ZBmajorObjMutexDestroy(ens);
        ZBfreeContext(pool);
        globcontrol.nens--;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_buildChainHeap)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_buildChainPool)->RangeMultiplier(10)->Range(100, 100000);
