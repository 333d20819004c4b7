// CIP (R/S, E/Z), D/L and cis/trans descriptors of fixture structures, in
// their written atom order and renumbered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/perception/zb_stereo_util.h"

namespace {

using namespace zbst;

struct AtomCase {
    const char *name, *smiles;
    int centre;    // parsed atom index
    int cip, dl;   // expected
};

const AtomCase kAtoms[] = {
    {"L-alanine", "N[C@@H](C)C(=O)O", 1, -1, -1},
    {"D-alanine", "N[C@H](C)C(=O)O", 1, 1, 1},
    {"D-glyceraldehyde", "O=C[C@H](O)CO", 2, 1, 1},
    {"L-glyceraldehyde", "O=C[C@@H](O)CO", 2, -1, -1},
    {"L-serine", "N[C@@H](CO)C(=O)O", 1, -1, -1},
    {"no hydrogen: no D/L", "N[C@@](C)(CC)C(=O)O", 1, -1, 0},
    {"bromochlorofluoromethane", "F[C@](Cl)(Br)[H]", 1, 1, 0},
    // a lone pair ranks below every atom
    {"sulfoxide", "C[S@@](=O)CC", 1, 1, 0},
};

TEST(CipStereo, AtomDescriptorsUnderRenumbering) {
    for (const AtomCase &c : kAtoms) {
        for (unsigned seed = 0; seed < 6; seed++) {
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(seed));
            zbsmi::Built b = seed ? zbsmi::build_shuffled(c.smiles, seed) : zbsmi::build(c.smiles);
            zkit_atom *x = b.atoms[static_cast<size_t>(c.centre)];
            EXPECT_EQ(value(b.ens, "A_STEREOGENIC", x), 3);
            EXPECT_EQ(value(b.ens, "A_CIP_STEREO", x), c.cip);
            EXPECT_EQ(value(b.ens, "A_DL_STEREO", x), c.dl);
            // nothing else is a centre
            for (size_t i = 0; i < b.atoms.size(); i++)
                EXPECT_EQ(value(b.ens, "A_CIP_STEREO", b.atoms[i]), static_cast<int>(i) == c.centre ? c.cip : 0);
            zbsmi::destroy(b.ens);
        }
    }
}

TEST(CipStereo, ImplicitHydrogenRanksLowest) {
    // L-alanine whose centre lost its hydrogen atom, taken as a centre: three
    // ligands, the missing one ranked below them all, the descriptor
    // unchanged.
    for (unsigned seed = 0; seed < 4; seed++) {
        SCOPED_TRACE(seed);
        zbsmi::Built b = seed ? zbsmi::build_shuffled("N[C@@H](C)C(=O)O", seed) : zbsmi::build("N[C@@H](C)C(=O)O");
        zkit_atom *x = b.atoms[1], *h = nullptr;
        for (uint32_t k = 0; k < x->nabonds; k++) {
            zkit_atom *y = ZBfindOtherBondAtom(x->bonds[k], x);
            if (value(b.ens, "A_ELEMENT", y) == 1) h = y;
        }
        ASSERT_NE(h, nullptr);
        // keep the label descriptor right for three ligands: the missing
        // one takes the highest label
        const int before = value(b.ens, "A_LABEL_STEREO", x);
        int higher = 0;
        for (uint32_t k = 0; k < x->nabonds; k++)
            higher += value(b.ens, "A_LABEL", ZBfindOtherBondAtom(x->bonds[k], x)) > value(b.ens, "A_LABEL", h);
        ASSERT_EQ(ZBdeleteAtom(h, 0, 0, nullptr), 1);
        PropAccess ls = hand_set(b.ens, "A_LABEL_STEREO");
        obj(x)->pval[ls.slot].l = higher % 2 ? -before : before;
        // (possible-stereocentre perception wants four ligands on carbon)
        obj(x)->pval[hand_set(b.ens, "A_STEREOGENIC").slot].l = 3;
        hand_set(b.ens, "B_STEREOGENIC");
        EXPECT_EQ(value(b.ens, "A_CIP_STEREO", x), -1);
        zbsmi::destroy(b.ens);
    }
}

TEST(CipStereo, LabelDescriptorChangesDescriptorsDoNot) {
    // Over a few orders the label descriptor takes both values while the
    // CIP and D/L descriptors stay.
    bool seen[2] = {false, false};
    for (unsigned seed = 1; seed < 12; seed++) {
        zbsmi::Built b = zbsmi::build_shuffled("N[C@@H](C)C(=O)O", seed);
        zkit_atom *x = b.atoms[1];
        seen[value(b.ens, "A_LABEL_STEREO", x) > 0] = true;
        EXPECT_EQ(value(b.ens, "A_CIP_STEREO", x), -1);
        EXPECT_EQ(value(b.ens, "A_DL_STEREO", x), -1);
        zbsmi::destroy(b.ens);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(CipStereo, OddAllenesUnderRenumbering) {
    // Axial centres: CIP and hash descriptors nonzero, the same for every
    // atom order, opposite for the two forms.
    for (const char *smi : {"CC=[C@]=CC", "FC(Cl)=[C@]=C(Br)I", "OC(=O)C=[C@]=CC"}) {
        SCOPED_TRACE(smi);
        std::string other = smi;
        other.replace(other.find('@'), 1, "@@");
        const int centre = smi[0] == 'C' && smi[1] == 'C' ? 2 : (smi[0] == 'F' ? 3 : 4);
        int v[2][2];  // form, descriptor (CIP, hash)
        for (int k = 0; k < 2; k++) {
            for (unsigned seed = 0; seed < 6; seed++) {
                zbsmi::Built b = seed ? zbsmi::build_shuffled(k ? other : smi, seed) : zbsmi::build(k ? other : smi);
                zkit_atom *x = b.atoms[static_cast<size_t>(centre)];
                const int got[2] = {value(b.ens, "A_CIP_STEREO", x), value(b.ens, "A_HASH_STEREO", x)};
                for (int d = 0; d < 2; d++) {
                    if (!seed) v[k][d] = got[d];
                    EXPECT_EQ(got[d], v[k][d]) << "order " << seed << (d ? " hash" : " CIP");
                }
                zbsmi::destroy(b.ens);
            }
        }
        for (int d = 0; d < 2; d++) {
            EXPECT_NE(v[0][d], 0);
            EXPECT_EQ(v[1][d], -v[0][d]);
        }
    }
}

struct BondCase {
    const char *name, *smiles;
    int a, b;          // parsed atom indices of the double bond
    int cip, cistrans;
};

const BondCase kBonds[] = {
    {"(E)-but-2-ene", "C/C=C/C", 1, 2, -1, 1},
    {"(Z)-but-2-ene", "C/C=C\\C", 1, 2, 1, -1},
    {"(E)-2-chlorobut-2-ene", "C/C(Cl)=C/C", 1, 3, 1, 1},
    {"no common substituent element", "F/C(Cl)=C(/Br)I", 1, 3, -1, 0},
    {"no common substituent element, other form", "F/C(Cl)=C(\\Br)I", 1, 3, 1, 0},
    {"two chains on each end: the longer decides", "CC/C(C)=C(C)/CC", 2, 4, -1, 1},
    {"cis chains", "CC/C(C)=C(C)\\CC", 2, 4, 1, -1},
};

TEST(CipStereo, CumuleneCentreBondUnderRenumbering) {
    // hexa-2,3,4-triene: the centre bond carries the configuration of its
    // chain ends; E/Z, cis/trans and hash descriptors keep under
    // renumbering and change between the forms.
    int v[2][3];
    for (int k = 0; k < 2; k++) {
        const char *smi = k ? "C/C=C=C=C\\C" : "C/C=C=C=C/C";
        for (unsigned seed = 0; seed < 6; seed++) {
            SCOPED_TRACE(std::string(smi) + " order " + std::to_string(seed));
            zbsmi::Built b = seed ? zbsmi::build_shuffled(smi, seed) : zbsmi::build(smi);
            zkit_bond *db = bond_between(b.atoms[2], b.atoms[3]);
            ASSERT_NE(value(b.ens, "B_LABEL_STEREO", db), 0);
            const int got[3] = {value(b.ens, "B_CIP_STEREO", db), value(b.ens, "B_CISTRANS_STEREO", db),
                                value(b.ens, "B_HASH_STEREO", db)};
            for (int d = 0; d < 3; d++) {
                if (!seed) v[k][d] = got[d];
                EXPECT_EQ(got[d], v[k][d]) << "descriptor " << d;
            }
            zbsmi::destroy(b.ens);
        }
    }
    EXPECT_EQ(v[0][0], -1);  // E
    EXPECT_EQ(v[0][1], 1);   // trans
    for (int d = 0; d < 3; d++) {
        EXPECT_NE(v[0][d], 0);
        EXPECT_EQ(v[1][d], -v[0][d]);
    }
}

TEST(CipStereo, BondDescriptorsUnderRenumbering) {
    for (const BondCase &c : kBonds) {
        for (unsigned seed = 0; seed < 6; seed++) {
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(seed));
            zbsmi::Built b = seed ? zbsmi::build_shuffled(c.smiles, seed) : zbsmi::build(c.smiles);
            zkit_bond *db = bond_between(b.atoms[static_cast<size_t>(c.a)], b.atoms[static_cast<size_t>(c.b)]);
            ASSERT_NE(db, nullptr);
            EXPECT_EQ(value(b.ens, "B_STEREOGENIC", db), 3);
            EXPECT_EQ(value(b.ens, "B_CIP_STEREO", db), c.cip);
            EXPECT_EQ(value(b.ens, "B_CISTRANS_STEREO", db), c.cistrans);
            zbsmi::destroy(b.ens);
        }
    }
}

TEST(CipStereo, PseudoAsymmetricCentreDecidedInALaterPass) {
    // 2,3,4-trihydroxyglutaric acid in all eight written forms: where C2 and
    // C4 differ (the two meso forms) C3 is a centre, undecided in the first
    // pass and decided once C2 and C4 have descriptors, with opposite
    // descriptors in the two forms.
    int decided[2] = {0, 0};
    for (int f = 0; f < 8; f++) {
        std::string smi = std::string("OC(=O)[C") + (f & 1 ? "@@" : "@") + "H](O)[C" +
                          (f & 2 ? "@@" : "@") + "H](O)[C" + (f & 4 ? "@@" : "@") + "H](O)C(=O)O";
        SCOPED_TRACE(smi);
        zbsmi::Built b = zbsmi::build(smi);
        zkit_atom *c2 = b.atoms[3], *c3 = b.atoms[5], *c4 = b.atoms[7];
        const std::vector<std::string> lines = traced(b.ens, "A_CIP_STEREO");
        const int v2 = value(b.ens, "A_CIP_STEREO", c2), v4 = value(b.ens, "A_CIP_STEREO", c4);
        const int v3 = value(b.ens, "A_CIP_STEREO", c3);
        ASSERT_NE(v2, 0);
        ASSERT_NE(v4, 0);
        if (v2 == v4) {
            EXPECT_EQ(v3, 0);
        } else {
            ASSERT_EQ(value(b.ens, "A_STEREOGENIC", c3), 3);
            const std::vector<int> r = traced_numbers(
                lines, "got CIP atom descriptor from label for atom " + std::to_string(value(b.ens, "A_LABEL", c3)) + " ",
                "result ");
            ASSERT_EQ(r.size(), 2u);
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(r[1], v3);
            ASSERT_NE(v3, 0);
            decided[v3 > 0]++;
        }
        zbsmi::destroy(b.ens);
    }
    EXPECT_GT(decided[0], 0);
    EXPECT_GT(decided[1], 0);
}

TEST(CipStereo, SiblingsValidAndSummaryRecomputed) {
    zbsmi::Built b = zbsmi::build("N[C@@H](C)/C=C/C");
    // The summary computed before the descriptors knows only the label.
    EXPECT_EQ(value(b.ens, "A_STEREOINFO", b.atoms[1]), 1);
    EXPECT_EQ(value(b.ens, "B_STEREOINFO", bond_between(b.atoms[3], b.atoms[4])), 1);
    EXPECT_EQ(value(b.ens, "A_CIP_STEREO", b.atoms[1]), -1);
    PropAccess sib;
    ZBinitPac(&sib, nullptr);
    EXPECT_TRUE(ZBneedValid(ZBPROP("B_CIP_STEREO"), major(b.ens), nullptr, &sib));
    ZBresetError(-1);
    // purged, so recomputed with the CIP bit
    EXPECT_EQ(value(b.ens, "A_STEREOINFO", b.atoms[1]), 3);
    EXPECT_EQ(value(b.ens, "B_STEREOINFO", bond_between(b.atoms[3], b.atoms[4])), 3);
    zbsmi::destroy(b.ens);
}

TEST(CipStereo, OtherPropertyIsAnInternalError) {
    zbsmi::Built b = zbsmi::build("CC");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_ELEMENT"), major(b.ens), 0, nullptr, &pac));
    ZBresetError(-1);
    EXPECT_EQ(ZBgetCIPStereo(&pac), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 30);
    ZBresetError(-1);
    EXPECT_EQ(ZBgetDLCisTransStereo(&pac), 0);
    EXPECT_EQ(ZBgetLastError(1, nullptr, 0), 30);
    ZBresetError(-1);
    zbsmi::destroy(b.ens);
}

}  // namespace
