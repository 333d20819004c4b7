// Stereo in substructure matching (cmpflags 0x4): tetrahedral centres and
// double bonds of the query against their images' label stereo.
#include <gtest/gtest.h>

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

TEST(SubstructureStereo, CentresAndDoubleBonds) {
    struct Row {
        const char *query, *structure;
        int with, without;  // matches with cmpflags 0x4, and without
    } rows[] = {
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
    for (const Row &row : rows) {
        EXPECT_EQ(count(row.query, row.structure, 0x4), row.with) << row.query << " on " << row.structure;
        EXPECT_EQ(count(row.query, row.structure, 0), row.without) << row.query << " on " << row.structure;
    }
    // A structure centre without stereo passes with cmpflags 0x800000000000.
    EXPECT_EQ(count("N[C@@H](C)C(=O)O", "NC(C)C(=O)O", 0x4 | 0x800000000000ull), 1);
    EXPECT_EQ(count("C/C=C\\C", "CC=CC", 0x4 | 0x1000000000000ull), 1);
    EXPECT_EQ(count("C/C=C\\C", "CC=CC", 0x4), 0);
}

}  // namespace
