// Stereo in substructure matching (cmpflags 0x4): tetrahedral centres and
// double bonds of the query against their images' label stereo.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

int count(const char *query, const char *structure, uint64_t cmpflags) {
    // Query hydrogens are atoms of the query, left out of the match (0x40):
    // the double bonds' descriptors need them.
    Smiles q(query), s(structure);
    // Bond orders compared (0x8) throughout.
    return ZBmatchSS(O(s.ens), O(q.ens), nullptr, 0, 0, 0, 0, cmpflags | 0x8, 0, 0x40, 0,
                     MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

struct Row {
    const char *query, *structure;
    int with, without;  // matches with cmpflags 0x4, and without
};

const Row kRows[] = {
        {"N[C@@H](C)C(=O)O", "N[C@@H](C)C(=O)O", 1, 1},
        {"N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", 0, 1},
        {"N[C@@H](C)C(=O)O", "OC(=O)[C@H](C)N", 1, 1},   // the same enantiomer written backwards
        {"N[C@@H](C)C(=O)O", "OC(=O)[C@@H](C)N", 0, 1},
        {"N[C@@H](C)C(=O)O", "N[C@@H](CC)C(=O)O", 1, 1},  // a centre inside a larger structure
        {"N[C@@H](C)C(=O)O", "CC[C@@H](N)C(=O)O", 0, 1},
        {"N[C@@H](C)C(=O)O", "NC(C)C(=O)O", 0, 1},        // no stereo on the structure
        {"C/C=C\\C", "C/C=C\\C", 1, 1},
        {"C/C=C\\C", "C/C=C/C", 0, 1},
        {"C/C=C\\C", "C\\C=C/C", 1, 1},
        {"C/C=C\\C", "CC/C=C\\CC", 1, 1},
        {"C/C=C\\C", "CC/C=C/CC", 0, 1},
        {"CC=CC", "C/C=C/C", 1, 1},  // a query without stereo matches any
        // square-planar forms: the two chlorines cis (U and Z forms) or trans
        {"Cl[Pt@SP1](Cl)(N)N", "Cl[Pt@SP1](Cl)(N)N", 1, 1},
        {"Cl[Pt@SP1](Cl)(N)N", "Cl[Pt@SP2](Cl)(N)N", 0, 1},
        {"Cl[Pt@SP1](Cl)(N)N", "Cl[Pt@SP3](N)(Cl)N", 1, 1},
        {"Cl[Pt@SP2](Cl)(N)N", "N[Pt@SP1](Cl)(N)Cl", 1, 1},
        {"Cl[Pt@SP2](Cl)(N)N", "Cl[Pt@SP2](N)(N)Cl", 0, 1},
        // an allene centre
        {"NC(Br)=[C@]=C(O)C", "NC(Br)=[C@]=C(O)C", 1, 1},
        {"NC(Br)=[C@]=C(O)C", "NC(Br)=[C@@]=C(O)C", 0, 1},
        {"NC(Br)=[C@]=C(O)C", "CC(O)=[C@]=C(Br)N", 1, 1},
};

// Replaces each cell of a descriptor of one structure that is +-1 by f of it.
void scale_cells(zkit_ens *e, const char *prop, bool bonds, int32_t (*f)(int32_t)) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac) || pac.slot < 0) return;
    for (zkit_chemobj *o = bonds ? e->b.first : e->a.first; o; o = o->next)
        if (pac.slot < o->pvslot_alloc && (o->pval[pac.slot].l == 1 || o->pval[pac.slot].l == -1))
            o->pval[pac.slot].l = f(o->pval[pac.slot].l);
}

TEST(SubstructureStereo, CentresAndDoubleBonds) {
    for (const Row &row : kRows) {
        EXPECT_EQ(count(row.query, row.structure, 0x4), row.with) << row.query << " on " << row.structure;
        EXPECT_EQ(count(row.query, row.structure, 0), row.without) << row.query << " on " << row.structure;
    }
    // A structure centre without stereo passes with cmpflags 0x800000000000.
    EXPECT_EQ(count("N[C@@H](C)C(=O)O", "NC(C)C(=O)O", 0x4 | 0x800000000000ull), 1);
    EXPECT_EQ(count("C/C=C\\C", "CC=CC", 0x4 | 0x1000000000000ull), 1);
    EXPECT_EQ(count("C/C=C\\C", "CC=CC", 0x4), 0);
}

// Descriptor cells far past +-1 (a cell holds any int, as an XDR image or a
// text fills it) compare by their signs: the query's centres at INT_MIN and
// INT_MAX, and the double bonds of both sides at +-65536, whose products
// wrapped to another sign or to none.
TEST(SubstructureStereo, DescriptorsFarPastOneCompareByTheirSigns) {
    for (const Row &row : kRows) {
        if (std::strstr(row.query, "SP")) continue;  // (square-planar forms are not signs)
        Smiles q(row.query), st(row.structure);
        scale_cells(q.ens, "A_LABEL_STEREO", false, [](int32_t v) { return v < 0 ? INT_MIN : INT_MAX; });
        for (zkit_ens *e : {q.ens, st.ens})
            scale_cells(e, "B_LABEL_STEREO", true, [](int32_t v) { return v * 65536; });
        const int n = ZBmatchSS(O(st.ens), O(q.ens), nullptr, 0, 0, 0, 0, 0x4 | 0x8, 0, 0x40, 0,
                                MATCH_DISTINCT_STRUCTURE_ATOMS, SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, row.with) << row.query << " on " << row.structure;
    }
}

}  // namespace
