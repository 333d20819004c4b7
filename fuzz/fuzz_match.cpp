// Fuzz target of the bytes the matching subsystem reads: the first byte
// picks the road (a terse compact record, expanded, decoded and matched
// both ways; a full-layout compact record, checked, decoded and matched;
// the XDR form of a query or data tree, read, written again and printed;
// the text form of a data or query tree, read and written again), the
// rest is the input.  Query trees are also evaluated on a small structure
// before and after the optimiser.  Failures are answers; only a crash, a
// sanitizer report or a hang is a finding.
#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zorbek.h"

namespace {

zkit_ens *g_benzene;  // a small structure and query for the matchers
zkit_ens *g_amide;

zkit_ens *smiles(const char *s) {
    return ZBdecodeSmilesString(nullptr, s, 0, nullptr, nullptr, nullptr);
}

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    // A query of many unbonded atoms has factorially many assignments on
    // any target; the search's own step limit ends it (error 503), here
    // sooner than by default so that a run is not spent on one input.
    globcontrol.ssmatchsteplimit = 20000;
    g_benzene = smiles("c1ccccc1O");
    g_amide = smiles("CC(=O)N");
    return true;
}

// Matches a checked full-layout record as the query and as the structure.
void match_record(const CompactEns *rec) {
    zkit_ens *e = ZBdecodeCompactEns(nullptr, rec, 0, nullptr);
    if (e) ZBdestroyEns(e, nullptr);
    ZBmatchMinimolSubstructure(g_benzene, rec, nullptr, 0, 0, 0, 0, MATCH_ALL, 0, 20, nullptr,
                               nullptr, nullptr);
    ZBmatchMinimolStructure(rec, g_amide, nullptr, 0, 0, 0, 0, MATCH_ALL, 0, 20, nullptr,
                            nullptr, nullptr);
}

// Evaluates a query tree on each atom and bond of the small structure,
// then again after the optimiser.
void evaluate(PropValue *v) {
    for (int pass = 0; pass < 2; pass++) {
        auto *top = static_cast<FeatureTreeP>(v->qt.tr);
        if (!top) return;
        if (pass && !ZBoptimizeQueryTree(top, v, nullptr)) return;
        top = static_cast<FeatureTreeP>(v->qt.tr);
        if (!top) return;
        ZBrecursiveQueryDataSetup(g_benzene, top, 0x4000000 | 0x8000000, nullptr);
        ssmatch rec{};
        for (zkit_chemobj *o = g_benzene->a.first; o; o = o->next)
            ZBmatchQueryTree(top, nullptr, o, top->flags, 0, 0, &rec);
        for (zkit_chemobj *o = g_benzene->b.first; o; o = o->next)
            ZBmatchQueryTree(top, nullptr, o, top->flags, 0, 0, &rec);
    }
}

void tree_out(PropValue *v, PropValueType type) {
    std::vector<char> buf(1 << 16);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    x.x_public = nullptr;
    pvtab[type].xdr(&x, v, nullptr);
    xdr_destroy(&x);
    size_t len = 0;
    ZBtreeStringOutput(buf.data(), buf.size(), v, 0, 0, nullptr, 0, nullptr, 0, &len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < 1) return 0;
    const unsigned road = data[0] % 6;
    const uint8_t *in = data + 1;
    const size_t n = size - 1;
    if (road == 0) {
        // A terse record of n bytes (never 0: that length trusts the caller).
        std::vector<uint8_t> copy(in, in + n);
        CompactEns *full = n ? ZBexpandCompressedMiniEns(copy.data(), n, nullptr, nullptr, nullptr)
                             : nullptr;
        if (full) {
            match_record(full);
            ZBfree(full);
        }
    } else if (road == 1) {
        std::vector<uint8_t> copy(in, in + n);
        const auto *rec = reinterpret_cast<const CompactEns *>(copy.data());
        if (n && ZBvalidateCompactEns(rec, n, nullptr)) match_record(rec);
    } else if (road <= 3) {
        const PropValueType type = road == 2 ? P_QUERY : P_TREE;
        std::vector<char> copy(in, in + n);
        XDR x;
        xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
        x.x_public = nullptr;
        PropValue v = pv_null;
        const int ok = pvtab[type].xdr(&x, &v, nullptr);
        xdr_destroy(&x);
        if (ok) tree_out(&v, type);
        if (ok && type == P_QUERY) evaluate(&v);
        ZBfreePropValue(&v, type, nullptr, nullptr);
    } else {
        const PropValueType type = road == 4 ? P_QUERY : P_TREE;
        std::string text(reinterpret_cast<const char *>(in), n);
        PropValue v = pv_null;
        const int ok = type == P_QUERY
                           ? ZBqueryStringInput(text.c_str(), nullptr, nullptr, 0, nullptr, nullptr, &v)
                           : ZBtreeStringInput(text.c_str(), nullptr, nullptr, 0, nullptr, nullptr, &v);
        if (ok) tree_out(&v, type);
        if (ok && type == P_QUERY) evaluate(&v);
        ZBfreePropValue(&v, type, nullptr, nullptr);
    }
    ZBresetError(-1);
    return 0;
}
