// Molfile writing into memory: the drug-like fixture set (one record per
// structure, hydrogens included) and carbon chains of 10 to 999 atoms.
// Records per second and bytes per second; time per atom should stay flat.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "zorbek.h"

namespace {

// An output record writing into its memory string, which is kept between
// records (only its length is reset).
struct Sink {
    zkit_fileinfo fi{};
    // The same write flags as for the chain records of the large-input benchmarks, which also take
    // their text from the memory string.
    Sink() { fi.writehint.wflags = 0x200; }
    // The Sink owns the output string and frees it at the end. It must not be copied, since both
    // copies would free the same string.
    ~Sink() { ZBfree(fi.stringout); }
    // Must be called before each timed write, so that the length afterwards is that of one record.
    // Before the first write there is no string yet, hence the null test.
    void reset() {
        fi.stringoutlen = 0;
        if (fi.stringout) fi.stringout[0] = 0;
    }
};

// Flag 0 keeps the hydrogens. The result may be null, so the callers that build sets from many
// strings leave out what did not decode.
zkit_ens *decode(const std::string &smi) {
    return ZBdecodeSmilesString(nullptr, smi.c_str(), 0, nullptr, nullptr, nullptr);
}

// Writes the whole set once in each iteration, after an untimed pass, so that values computed on
// first use do not count.
void run(benchmark::State &state, const std::vector<zkit_ens *> &set) {
    Sink s;
    long atoms = 0;
    for (zkit_ens *e : set) {
        atoms += static_cast<long>(e->a.n);
        ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr);  // computes once
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // Starts again at zero in each iteration, so that after the loop it holds the bytes of one
        // pass. The total is then this number times the iterations.
        bytes = 0;
        for (zkit_ens *e : set) {
            s.reset();
            const int r = ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr);
            benchmark::DoNotOptimize(r);
            bytes += s.fi.stringoutlen;
        }
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(set.size()) * it,
                                                     benchmark::Counter::kIsRate);
    // Rate and inversion together give seconds per atom, hydrogens included.
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(atoms) * it,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["atoms"] = static_cast<double>(atoms) / static_cast<double>(set.size());
}

void BM_MolfileDruglike(benchmark::State &state) {
    // Decoded on the first call and kept for the life of the process, so repeated calls of the
    // benchmark function do not decode again.
    static const std::vector<zkit_ens *> set = [] {
        std::vector<zkit_ens *> v;
        for (const std::string &smi : zbbench::druglike_smiles())
            if (zkit_ens *e = decode(smi)) v.push_back(e);
        return v;
    }();
    run(state, set);
}
BENCHMARK(BM_MolfileDruglike)->Unit(benchmark::kMillisecond);

// The 500-record ZINC set of the peer data, read by the molfile reader.
void BM_MolfileZinc(benchmark::State &state) {
    static const std::vector<zkit_ens *> set = [] {
        std::vector<zkit_ens *> v;
        std::ifstream in(std::string(ZB_PEER_DATA) +
                             "/rdkit/Code/GraphMol/FileParsers/test_data/zinc.leads.500.q.sdf",
                         std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) return v;
        zkit_fileinfo *fi = zbbench::memory_molfile(text);
        for (;;) {
            // Each record gets an ensemble of its own, because the set keeps them all. The one
            // made for a read that fails is destroyed at once.
            zkit_ens *e = ZBcreateEns(0, nullptr, nullptr);
            if (!ZBreadMolfile(fi, e, nullptr)) {
                ZBdestroyEns(e, nullptr);
                break;
            }
            v.push_back(e);
            // The last record may already have reached the end of the text; stopping here saves
            // another read.
            if (fi->status.eof) break;
        }
        zbbench::drop_memory_molfile(fi);
        return v;
    }();
    // An empty set means that the file was missing or gave no record, and it would make the mean
    // atom count a division by zero.
    if (set.empty()) {
        state.SkipWithError("peer data absent: ../shared/peer-data beside the checkout");
        return;
    }
    run(state, set);
}
BENCHMARK(BM_MolfileZinc)->Unit(benchmark::kMillisecond);

void BM_MolfileChain(benchmark::State &state) {
    zkit_ens *e = decode(std::string(static_cast<size_t>(state.range(0)), 'C'));
    // Hydrogens come with the decoded chain: keep the heavy atoms only when
    // the chain would pass the format's 999 atoms.
    Sink s;
    // The filter is set for every length, so the record holds the carbons only. With hydrogens a
    // chain of 999 carbons would have 2,999 atoms.
    s.fi.writehint.hfilter = HYDROGEN_FILTER_PASS_NONE;
    ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        s.reset();
        const int r = ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr);
        benchmark::DoNotOptimize(r);
        // Every iteration writes the same structure, so the length of the last record stands for
        // all of them.
        bytes = s.fi.stringoutlen;
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["records/s"] = benchmark::Counter(it, benchmark::Counter::kIsRate);
    // The time is divided by the number of carbons, as the hydrogens are not written.
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(state.range(0)) * it,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    ZBdestroyEns(e, nullptr);
}
BENCHMARK(BM_MolfileChain)->Arg(10)->Arg(100)->Arg(999)->Unit(benchmark::kMicrosecond);

// A fixed number of drug-like records for instruction counts
// (ZB_MDLW_RECORDS=N; the set repeats): registered only when asked for.
const bool fixed_registered = [] {
    const char *n = std::getenv("ZB_MDLW_RECORDS");
    if (!n) return false;
    // Text that is not a number gives 0, and the benchmark then writes no records in its loop.
    const long records = std::strtol(n, nullptr, 10);
    // The count is captured by value, because the benchmark runs long after this initializer has
    // returned.
    benchmark::RegisterBenchmark("BM_MolfileFixedRecords", [records](benchmark::State &state) {
        std::vector<zkit_ens *> set;
        long atoms = 0;
        for (const std::string &smi : zbbench::druglike_smiles())
            if (zkit_ens *e = decode(smi)) set.push_back(e);
        Sink s;
        for (zkit_ens *e : set) ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr);
        for (auto _ : state) {
            for (long i = 0; i < records; i++) {
                // The index wraps round the set: with 200 structures, record 205 is structure 5
                // again.
                zkit_ens *e = set[static_cast<size_t>(i) % set.size()];
                atoms += static_cast<long>(e->a.n);
                s.reset();
                benchmark::DoNotOptimize(ZBwriteMolfile(&s.fi, reinterpret_cast<zkit_chemobj *>(e), nullptr));
            }
        }
        // With the single iteration set below, this is the total over all records written, not a
        // mean per record.
        state.counters["atoms"] = static_cast<double>(atoms);
    })->Iterations(1);
    return true;
}();

}  // namespace
