// CIP (R/S, E/Z), D/L and cis/trans descriptors of fixture structures, in
// their written atom order and renumbered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

std::string repeat(const std::string &unit, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += unit;
    return s;
}

// Runs of a descriptor string: a character alone, or followed by its count.
std::string runs(const std::string &s) {
    std::string r;
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        while (j < s.size() && s[j] == s[i]) j++;
        r += s[i];
        if (j - i > 1) r += std::to_string(j - i);
        i = j;
    }
    return r;
}

char sign(int v) { return v > 0 ? '+' : (v < 0 ? '-' : '.'); }

// The CIP descriptors of the atoms in parsed order and of the bonds in the
// order of their first and then second atom, each as runs without the
// trailing zeros.
std::pair<std::string, std::string> cip_runs(const zbsmi::Built &b) {
    std::map<const zkit_atom *, size_t> index;
    for (size_t i = 0; i < b.atoms.size(); i++) index[b.atoms[i]] = i;
    std::string a, bd;
    for (size_t i = 0; i < b.atoms.size(); i++) {
        a += sign(value(b.ens, "A_CIP_STEREO", b.atoms[i]));
        std::vector<std::pair<size_t, zkit_bond *>> later;
        for (uint32_t k = 0; k < b.atoms[i]->nabonds; k++) {
            zkit_bond *x = b.atoms[i]->bonds[k];
            auto at = index.find(ZBfindOtherBondAtom(x, b.atoms[i]));
            if (at != index.end() && at->second > i) later.emplace_back(at->second, x);
        }
        std::sort(later.begin(), later.end());
        for (const auto &l : later) bd += sign(value(b.ens, "B_CIP_STEREO", l.second));
    }
    a.erase(a.find_last_not_of('.') + 1);
    bd.erase(bd.find_last_not_of('.') + 1);
    return {runs(a), runs(bd)};
}

TEST(CipStereo, ChainsRingsAndTreesOfCentres) {
    // Centres whose descriptors come in several passes: each pass tells
    // apart ligands by the descriptors of centres decided before it, one
    // horizon of the tree further from the ends of a chain; pseudo-asymmetric
    // centres between mirror halves, double bonds among centres, rings,
    // branches, an allene and a cumulene.
    const std::string h3 = "[C@H](O)[C@@H](O)[C@@H](O)", s3 = "[C@@H](O)[C@@H](O)[C@H](O)";
    struct Case {
        const char *name;
        std::string smiles;
        const char *atoms, *bonds;
    } cases[] = {
        {"chain of like centres", "C" + repeat("[C@@H](O)", 60),
         ".+.+.+.+.+.+.+.+.+.+.+.+.+.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.-.-"
         ".-.-.-.-.-.-.-.-.-.-.-",
         ""},
        {"chain of alternating centres", "OC" + repeat("[C@H](O)[C@@H](O)", 30) + "CO",
         ".2-.+.-.+.-.+.-.+.-.+.-.+.-.-.+.-.+.-.+.-.+.-.+.-.+.-.+.-.+.-.-.+.-.+.-.+.-.+.-.+.-.+.-.+.-.+.-."
         "-.+.-.+.-.+.-.+.-.+.-.+.-",
         ""},
        {"two runs between acid ends", "OC(=O)" + repeat("[C@H](O)", 30) + repeat("[C@@H](O)", 30) + "C(=O)O",
         ".3+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+.+."
         "+.+.+.+.+.+.+.+.+.+.+.+.+",
         ""},
        {"spaced centres", "O" + repeat("C[C@@H](O)", 40) + "O",
         ".2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2-.2+.2+.2+.2+.2+.2+.2+.2+.2+.2+.2+.2+"
         ".2+.2+.2+.2+.2+.2+.2+",
         ""},
        {"mirror halves, pseudo-asymmetric middle", "OC(=O)" + repeat("[C@@H](O)", 8) + "[C@H](O)" + repeat("[C@@H](O)", 8) + "C(=O)O",
         ".3-.-.-.-.-.-.-.-.-.+.+.+.+.+.+.+.+", ""},
        {"mirror halves, other middle", "OC(=O)" + repeat("[C@@H](O)", 8) + "[C@@H](O)" + repeat("[C@@H](O)", 8) + "C(=O)O",
         ".3-.-.-.-.-.-.-.-.+.+.+.+.+.+.+.+.+", ""},
        {"mirror halves of alternating centres", "OC" + repeat("[C@@H](O)[C@H](O)", 4) + "[C@H](O)" + repeat("[C@H](O)[C@@H](O)", 4) + "CO",
         ".2+.-.+.-.+.-.+.-.-.+.-.+.-.+.-.+.-", ""},
        {"like halves", "OC" + repeat(h3, 6) + "[C@H](O)" + repeat(s3, 6) + "CO",
         ".2-.+.+.-.+.+.-.+.+.-.+.+.-.-.-.+.-.-.-.+.+.-.+.+.+.-.-.+.-.-.+.-.-.+.-.-.+", ""},
        {"double bonds between centres", "C" + repeat("/C=C/[C@@H](O)", 20) + "C",
         ".3+.3+.3+.3+.3-.3-.3-.3-.3-.3+.3+.3+.3+.3+.3+.3-.3-.3-.3-.3-",
         ".4-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-.7-"},
        {"double bonds alone", "C" + repeat("/C=C\\C", 20),
         "",
         ".4+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+.6+"},
        {"mirror double bonds about a centre", "C" + repeat("/C=C/C", 8) + "[C@H](O)" + repeat("C/C=C/", 8) + "C",
         "", ".4-.6-.6-.6-.6-.6-.6-.6-.13-.6-.6-.6-.6-.6-.6-.6-"},
        {"unlike double bonds about a centre", "C" + repeat("/C=C/C", 8) + "[C@H](O)" + repeat("C/C=C\\", 8) + "C",
         ".25-", ".4-.6-.6-.6-.6-.6-.6-.6-.13+.6+.6+.6+.6+.6+.6+.6+"},
        {"ring of like centres", "C1" + repeat("[C@@H](O)", 23) + "[C@@H]1O",
         ".+.+.+.+.+.+.+.+.+.+.+.+.-.-.-.-.-.-.-.-.-.-.-.+", ""},
        {"ring of alternating centres", "C1" + repeat("[C@H](O)[C@@H](O)", 12) + "[C@@H]1O",
         ".-.+.-.+.-.+.-.+.-.+.-.+.+.-.+.-.+.-.+.-.+.-.+.-.+", ""},
        {"branches", "O[C@H]([C@H](O)[C@@H](F)C)[C@@H](O)[C@H](F)C",
         ".+-.-.2+.+", ""},
        {"like branches", "O[C@H]([C@H](O)[C@@H](O)[C@H](O)C)[C@@H](O)[C@H](O)[C@@H](O)C",
         ".-+.-.+.2-.+.-", ""},
        {"centres on both sides of an allene", "C" + repeat("[C@H](O)", 10) + "C=[C@]=C" + repeat("[C@@H](O)", 10) + "C",
         ".-.-.-.-.-.+.+.+.+.+.2+.+.+.+.+.+.-.-.-.-.-", ""},
        {"cumulene at a chain end", "C/C=C=C=C/" + repeat("[C@@H](O)", 12) + "C",
         ".5+.+.+.+.+.+.-.-.-.-.-.-", ".6-"},
        {"double bond between mirror chains", "OC" + repeat("[C@H](O)", 10) + "/C=C/" + repeat("[C@@H](O)", 10) + "CO",
         ".2-.-.-.-.-.+.+.+.+.+.3+.+.+.+.+.-.-.-.-.-", ".45-"},
        {"double bond between like chains", "OC" + repeat("[C@H](O)", 10) + "/C=C/" + repeat("[C@H](O)", 10) + "CO",
         ".2-.-.-.-.-.+.+.+.+.+.3-.-.-.-.-.+.+.+.+.+", ".45-"},
    };
    for (const Case &c : cases) {
        for (unsigned seed = 0; seed < 3; seed++) {
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(seed));
            zbsmi::Built b = seed ? zbsmi::build_shuffled(c.smiles, seed) : zbsmi::build(c.smiles);
            const std::pair<std::string, std::string> got = cip_runs(b);
            EXPECT_EQ(got.first, c.atoms);
            EXPECT_EQ(got.second, c.bonds);
            zbsmi::destroy(b.ens);
        }
    }
}

TEST(CipStereo, LongChainsDecidedPassByPass) {
    // Hundreds of centres, decided a few more in each pass from the ends
    // inwards (each pass works again only the centres that a newly decided
    // one can reach): the chain carbons' descriptors in runs.
    struct Case {
        std::string smiles;
        int first, step, count;  // parsed index of the first chain carbon, step, carbons
        const char *carbons;
    } cases[] = {
        {"C" + repeat("[C@@H](O)", 300), 1, 2, 300, "+13-136+137-13."},
        {"C" + repeat("[C@@H](O)", 600), 1, 2, 600, "+13-286+287-13."},
        {"OC(=O)" + repeat("[C@H](O)", 150) + repeat("[C@@H](O)", 150) + "C(=O)O", 3, 2, 300, "+300"},
        // mirror halves about a pseudo-asymmetric centre, decided in the last pass
        {"OC(=O)" + repeat("[C@@H](O)", 40) + "[C@H](O)" + repeat("[C@@H](O)", 40) + "C(=O)O", 3, 2, 81, "-41+40"},
        {"OC(=O)" + repeat("[C@@H](O)", 40) + "[C@@H](O)" + repeat("[C@@H](O)", 40) + "C(=O)O", 3, 2, 81, "-40+41"},
        {"OC" + repeat("[C@@H](O)[C@H](O)", 20) + "[C@H](O)" + repeat("[C@H](O)[C@@H](O)", 20) + "CO", 2, 2, 81, "+-+-+-+-+-+-+2-+-+-+-+-+-+-+-+-+-+-+-+-+-2+-+-+-+-+-+-+-+-+-+-+-+-+-2+-+-+-+-+-+-"},
        {"OC" + repeat("[C@@H](O)[C@H](O)", 20) + "[C@@H](O)" + repeat("[C@H](O)[C@@H](O)", 20) + "CO", 2, 2, 81, "+-+-+-+-+-+-+2-+-+-+-+-+-+-+-+-+-+-+-+-+2-+-+-+-+-+-+-+-+-+-+-+-+-+-2+-+-+-+-+-+-"},
        {"C" + repeat("/C=C/[C@@H](O)", 200) + "C", 3, 4, 200, "+4-95+96-5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smiles.substr(0, 40) + " " + std::to_string(c.smiles.size()));
        zbsmi::Built b = zbsmi::build(c.smiles);
        std::string carbons;
        for (int k = 0; k < c.count; k++)
            carbons += sign(value(b.ens, "A_CIP_STEREO", b.atoms[static_cast<size_t>(c.first + k * c.step)]));
        EXPECT_EQ(runs(carbons), c.carbons);
        zbsmi::destroy(b.ens);
    }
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
