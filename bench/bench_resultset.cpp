// Property result sets over chains of 10 to 10,000 atoms (one value per
// atom, and the bonds of one atom), and the property-server request record
// encoded into and decoded from memory.  Time per atom should stay about
// constant over the sizes: building a set is linear in the objects.
#include <benchmark/benchmark.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <string>
#include <vector>

#include "bench/bench_setup.h"

namespace {

const bool kStarted = zbbench::started;

zkit_ens *chain(int n) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    std::vector<zkit_atom *> atoms;
    for (int i = 0; i < n; i++) atoms.push_back(ZBcreateLinkedAtom(ens, 4, nullptr));
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP("A_ELEMENT"), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        ZBreplaceLongPacValue(&pac, o, 6, nullptr);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    return ens;
}

void BM_ResultSetAllAtoms(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    zkit_ens *ens = chain(n);
    const PropArg props[] = {ZBPROP("A_ELEMENT")};
    for (auto _ : state) {
        PropResultSet *set = ZBgetPropertyResultSet(reinterpret_cast<zkit_chemobj *>(ens), 1,
                                                    props, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(set);
        ZBfreePropertyResultSet(set, nullptr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    ZBdestroyEns(ens, nullptr);
}
BENCHMARK(BM_ResultSetAllAtoms)->Arg(10)->Arg(1000)->Arg(10000);

// For instruction counts: "--benchmark_filter=BM_ResultSetFixed/N" builds
// and frees N result sets over a chain of 100 atoms in one iteration, so
// that the counts of N and of 0 differ by the sets alone.
const bool fixed_registered = [] {
    const int sets = zbbench::filter_number("BM_ResultSetFixed/");
    if (sets < 0) return false;
    benchmark::RegisterBenchmark(("BM_ResultSetFixed/" + std::to_string(sets)).c_str(), [sets](benchmark::State &state) {
        zkit_ens *ens = chain(100);
        const PropArg props[] = {ZBPROP("A_ELEMENT")};
        for (auto _ : state) {
            for (int i = 0; i < sets; i++) {
                PropResultSet *set = ZBgetPropertyResultSet(reinterpret_cast<zkit_chemobj *>(ens), 1, props,
                                                            nullptr, nullptr, nullptr);
                benchmark::DoNotOptimize(set);
                ZBfreePropertyResultSet(set, nullptr);
            }
        }
        ZBdestroyEns(ens, nullptr);
    })->Iterations(1);
    return true;
}();

void BM_ServerRequestRoundTrip(benchmark::State &state) {
    ServerRequest r;
    ZBinitServerRequest(&r);
    r.propname = ZBdupString("E_SOMEPROPERTY", nullptr);
    r.user = ZBdupString("someone", nullptr);
    r.clientaddr = ZBdupString("127.0.0.1", nullptr);
    r.sessionid = ZBdupString("someone1700000000", nullptr);
    char buf[1024];
    ServerRequest *back = nullptr;
    for (auto _ : state) {
        XDR x{};
        xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
        ServerRequest *rp = &r;
        xdr_serverrequest(&x, &rp);
        const u_int used = xdr_getpos(&x);
        XDR y{};
        xdrmem_create(&y, buf, used, XDR_DECODE);
        benchmark::DoNotOptimize(xdr_serverrequest(&y, &back));
    }
    XDR f{};
    f.x_op = XDR_FREE;
    xdr_serverrequest(&f, &back);
    ZBfreeServerRequest(&r);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ServerRequestRoundTrip);

}  // namespace
