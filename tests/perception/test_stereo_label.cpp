// Ligand registration, tetrahedral handedness and label stereo descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

namespace {

constexpr uint64_t kBold = 0x1, kDashed = 0x4, kHighTip = 0x20, kLowTip = 0x40, kWavy = 0x4000,
                   kCrossed = 0x2000, kFischer = 0x400, kNoStereo = 0x10000000;

LigandPoint lp(double x, double y, double z, int key) { return LigandPoint{x, y, z, key, nullptr}; }

TEST(Handedness, TetrahedronKeysAndDegenerateCases) {
    LigandPoint t[4] = {lp(1, 1, 1, 1), lp(1, -1, -1, 2), lp(-1, 1, -1, 3), lp(-1, -1, 1, 4)};
    LigandPoint a[4];
    std::memcpy(a, t, sizeof a);
    int h = ZBtetraederHandedness(a, 4);
    EXPECT_TRUE(h == 1 || h == -1);
    // swapping two keys flips it
    std::memcpy(a, t, sizeof a);
    std::swap(a[0].key, a[1].key);
    EXPECT_EQ(ZBtetraederHandedness(a, 4), -h);
    // reordering the records with their keys does not
    LigandPoint b[4] = {t[2], t[0], t[3], t[1]};
    EXPECT_EQ(ZBtetraederHandedness(b, 4), h);
    LigandPoint flat[4] = {lp(0, 0, 0, 1), lp(1, 0, 0, 2), lp(0, 1, 0, 3), lp(1, 1, 0, 4)};
    EXPECT_EQ(ZBtetraederHandedness(flat, 4), 0);
    LigandPoint same[4] = {lp(0, 0, 0, 1), lp(0, 0, 0, 2), lp(0, 1, 0, 3), lp(1, 1, 1, 4)};
    EXPECT_EQ(ZBtetraederHandedness(same, 4), 0);
    std::memcpy(a, t, sizeof a);
    EXPECT_EQ(ZBtetraederHandedness(a, 3), 0);
    EXPECT_EQ(ZBtetraederHandedness(a, 5), 0);
    // non-finite positions (a degenerate drawing) give 0, not +1
    std::memcpy(a, t, sizeof a);
    a[2].x = NAN;
    EXPECT_EQ(ZBtetraederHandedness(a, 4), 0);
    EXPECT_EQ(ZBgetASNPseudo3DTetraederHandedness(1, 2, 3, 4), -1);
    EXPECT_EQ(ZBgetASNPseudo3DTetraederHandedness(2, 1, 3, 4), 1);
}

// An ensemble from fixture text with properties set by the test.
struct Ens {
    zbsmi::Built b;
    explicit Ens(const std::string &smi) : b(zbsmi::build(smi)) {}
    ~Ens() {
        for (float *p : owned) ZBfree(p);
        zbsmi::destroy(b.ens);
    }
    std::vector<float *> owned;
    zkit_majorobj *mo() { return reinterpret_cast<zkit_majorobj *>(b.ens); }
    int slot(const char *name) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ZBneedValid(ZBPROP(name), mo(), nullptr, &pac)) return pac.slot;
        if (!ZBgetPropDefinition(ZBPROP(name), 2)) return -1;
        ZBattachProp(ZBPROP(zbsmi::code_of(name)), b.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        return pac.slot;
    }
    zkit_chemobj *atom(int i) { return reinterpret_cast<zkit_chemobj *>(b.atoms[static_cast<size_t>(i)]); }
    zkit_chemobj *bond(int i, int j) {
        zkit_atom *a = b.atoms[static_cast<size_t>(i)], *c = b.atoms[static_cast<size_t>(j)];
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *x = a->bonds[k];
            if (x->atoms[0] == c || x->atoms[1] == c) return reinterpret_cast<zkit_chemobj *>(x);
        }
        return nullptr;
    }
    void xy(int i, double x, double y) {
        int s = slot("A_XY");
        atom(i)->pval[s].fp.fp_x = static_cast<float>(x);
        atom(i)->pval[s].fp.fp_y = static_cast<float>(y);
    }
    void xyz(int i, double x, double y, double z) {
        int s = slot("A_XYZ");
        float *v = static_cast<float *>(ZBmalloc(3 * sizeof(float)));
        v[0] = static_cast<float>(x);
        v[1] = static_cast<float>(y);
        v[2] = static_cast<float>(z);
        owned.push_back(v);
        release_default(atom(i)->pval[s]);
        atom(i)->pval[s].fv.size = 3;
        atom(i)->pval[s].fv.elements = v;
    }
    void detach_xyz() {
        int s = slot("A_XYZ");
        for (size_t i = 0; i < b.atoms.size(); i++) {
            release_default(atom(static_cast<int>(i))->pval[s]);
            atom(static_cast<int>(i))->pval[s].fv = FloatVec{0, nullptr};
        }
    }
    // Frees a coordinate cell that still holds the definition's default (the
    // test's own vectors are freed with the fixture).
    void release_default(PropValue &cell) {
        for (float *p : owned)
            if (cell.fv.elements == p) return;
        ZBfreePropValue(&cell, P_FLOATVEC, b.ens->context, nullptr);
    }
    void setl(zkit_chemobj *o, const char *name, long v) { o->pval[slot(name)].l = static_cast<int32_t>(v); }
    void setu(zkit_chemobj *o, const char *name, uint64_t v) { o->pval[slot(name)].u = v; }
    int label_stereo(int i, int *ok = nullptr) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        int r = ZBneed(ZBPROP("A_LABEL_STEREO"), mo(), NEED_FORCE, nullptr, &pac);
        if (ok) *ok = r;
        return r ? atom(i)->pval[pac.slot].l : -99;
    }
    int bond_stereo(int i, int j) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP("B_LABEL_STEREO"), mo(), NEED_FORCE, nullptr, &pac)) return -99;
        return bond(i, j)->pval[pac.slot].l;
    }
};

TEST(LabelStereo, ConventionPinIn3D) {
    // F[C@](Cl)(Br)I: Cl, Br and I anticlockwise seen from F; labels in
    // written order (the fixture numbers atoms so).
    Ens e("F[C](Cl)(Br)I");
    const double h = 1.0 / 3;
    e.xyz(0, 0, 0, 1);
    e.xyz(1, 0, 0, 0);
    for (int k = 0; k < 3; k++) {
        double ang = k * 2 * M_PI / 3;
        e.xyz(2 + k, std::cos(ang), std::sin(ang), -h);
    }
    e.setl(e.atom(1), "A_STEREOGENIC", 3);
    EXPECT_EQ(e.label_stereo(1), -1);
    // the writer turns it back into the same mark
    EXPECT_EQ(zbsmi::smiles(e.b.ens), "F[C@](Cl)(Br)I");
    e.detach_xyz();
}

// A tetrahedral carbon drawn in 2D: F up, Cl right, Br down-left, I on a
// wedge or hash bond to the lower right.
struct Drawn {
    Ens e{"FC(Cl)(Br)I"};
    Drawn(uint64_t iflags) {
        e.xy(0, 0, 1);
        e.xy(1, 0, 0);
        e.xy(2, 1, 0.2);
        e.xy(3, -0.8, -0.6);
        e.xy(4, 0.5, -0.9);
        e.setl(e.atom(1), "A_STEREOGENIC", 3);
        for (int i : {0, 2, 3}) e.setu(e.bond(1, i), "B_FLAGS", 0);
        e.setu(e.bond(1, 4), "B_FLAGS", iflags);
    }
};

TEST(LabelStereo, WedgesIn2D) {
    ZBsetWedgeInterpretation(0);
    // the centre (label 2) is the low atom of the bond to I (label 5)
    int wedge = Drawn(kLowTip).e.label_stereo(1);
    EXPECT_TRUE(wedge == 1 || wedge == -1);
    EXPECT_EQ(Drawn(kLowTip | kDashed).e.label_stereo(1), -wedge);
    // a hashed bond without tip bits reads as pointing away at the centre
    EXPECT_EQ(Drawn(kDashed).e.label_stereo(1), -wedge);
    // a bold bond gives no depth
    EXPECT_EQ(Drawn(kBold).e.label_stereo(1), 0);
    // tip at the ligand: nothing under interpretation 0, opposite under 1
    EXPECT_EQ(Drawn(kHighTip).e.label_stereo(1), 0);
    ZBsetWedgeInterpretation(1);
    EXPECT_EQ(Drawn(kHighTip).e.label_stereo(1), -wedge);
    ZBsetWedgeInterpretation(0);
    // a wavy bond at the centre gives 0 even beside a wedge
    {
        Drawn d(kLowTip);
        d.e.setu(d.e.bond(1, 0), "B_FLAGS", kWavy);
        EXPECT_EQ(d.e.label_stereo(1), 0);
    }
    // nostereo gives 0
    {
        Drawn d(kLowTip);
        d.e.setu(d.e.atom(1), "A_FLAGS", kNoStereo);
        EXPECT_EQ(d.e.label_stereo(1), 0);
    }
    // swapping two labels flips it
    {
        Drawn d(kLowTip);
        int s = d.e.slot("A_LABEL");
        std::swap(d.e.atom(0)->pval[s].l, d.e.atom(2)->pval[s].l);
        EXPECT_EQ(d.e.label_stereo(1), -wedge);
    }
    // a ligand drawn on the centre gives no direction: 0, not a guess
    {
        Drawn d(kLowTip);
        d.e.xy(4, 0, 0);
        EXPECT_EQ(d.e.label_stereo(1), 0);
    }
}

// The availability summary is computed again after the descriptors were.
TEST(LabelStereo, RecomputationPurgesTheSummary) {
    Drawn d(kLowTip);
    ASSERT_NE(d.e.label_stereo(1), 0);
    PropAccess info;
    ZBinitPac(&info, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_STEREOINFO"), d.e.mo(), 0, nullptr, &info));
    EXPECT_EQ(d.e.atom(1)->pval[info.slot].l & 1, 1);
    d.e.label_stereo(1);
    PropAccess again;
    ZBinitPac(&again, nullptr);
    EXPECT_FALSE(ZBneedValid(ZBPROP("A_STEREOINFO"), d.e.mo(), nullptr, &again));
    ZBresetError(-1);
}

// The view of a bond from an atom is low-high when the bond's other atom has
// the smaller label.
TEST(LabelStereo, LowHighViewOfABond) {
    Ens e("FC(Cl)Br");
    PropAccess lab;
    ZBinitPac(&lab, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL"), e.mo(), 0, nullptr, &lab));
    auto *b = reinterpret_cast<zkit_bond *>(e.bond(0, 1));  // F (label 1) to C (label 2)
    EXPECT_EQ(ZBisLowHighView(&lab, e.b.atoms[1], b), 1);   // from C: F is lower
    EXPECT_EQ(ZBisLowHighView(&lab, e.b.atoms[0], b), 0);   // from F: C is higher
    EXPECT_EQ(ZBisLowHighView(&lab, e.b.atoms[2], b), 0);   // not on the bond
}

TEST(LabelStereo, FischerAndElectronPair) {
    // Fischer: horizontal ligands in front, vertical (and 45 degrees) behind
    Ens e("FC(Cl)(Br)I");
    e.xy(1, 0, 0);
    PropAccess xy, lab;
    ZBinitPac(&xy, nullptr);
    ZBinitPac(&lab, nullptr);
    e.slot("A_XY");
    ZBneedValid(ZBPROP("A_XY"), e.mo(), nullptr, &xy);
    ZBneedValid(ZBPROP("A_LABEL"), e.mo(), nullptr, &lab);
    e.xy(0, 1, 0);   // horizontal
    e.xy(2, 1, 1);   // 45 degrees
    LigandPoint l[50];
    int n = 0, depth = 0;
    zkit_atom *c = e.b.atoms[1];
    ZBregisterLigand(l, &n, c, e.b.atoms[0], reinterpret_cast<zkit_bond *>(e.bond(1, 0)), &xy, &lab, &lab, nullptr,
                     nullptr, 0, 0, 1, 0, 0, 1.0, &depth);
    ZBregisterLigand(l, &n, c, e.b.atoms[2], reinterpret_cast<zkit_bond *>(e.bond(1, 2)), &xy, &lab, &lab, nullptr,
                     nullptr, 0, 0, 1, 0, 0, 1.0, &depth);
    EXPECT_GT(l[0].z, 0);
    EXPECT_LT(l[1].z, 0);
    // a third ligand, then the electron pair beyond the centroid
    e.xy(3, -1, 0);
    ZBregisterLigand(l, &n, c, e.b.atoms[3], reinterpret_cast<zkit_bond *>(e.bond(1, 3)), &xy, &lab, &lab, nullptr,
                     nullptr, 0, 0, 0, 0, 0, 1.0, &depth);
    PropAccess bt;
    ZBinitPac(&bt, nullptr);
    ZBneedValid(ZBPROP("B_TYPE"), e.mo(), nullptr, &bt);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ZBregisterElectronPair(l, &n, c, 1.0, &xy, &bt), 1);
    EXPECT_EQ(l[3].key, 2147483647);
    EXPECT_EQ(ZBregisterElectronPair(l, &n, c, 1.0, &xy, &bt), 0);
    // double-bond pseudo-ligand: refused at two
    LigandPoint d[50];
    int m = 2;
    EXPECT_EQ(ZBregisterDoubleBondElectronPair(d, &m, c, &xy, &bt), 0);
    m = 1;
    EXPECT_EQ(ZBregisterDoubleBondElectronPair(d, &m, c, &xy, &bt), 1);
    EXPECT_EQ(m, 2);
}

// The first hydrogen bonded to atom i, as a fixture index.
int hydrogen_on(Ens &e, int i) {
    zkit_atom *a = e.b.atoms[static_cast<size_t>(i)];
    for (uint32_t k = 0; k < a->nabonds; k++) {
        zkit_atom *x = ZBfindOtherBondAtom(a->bonds[k], a);
        for (size_t j = 0; j < e.b.atoms.size(); j++)
            if (e.b.atoms[j] == x && x->nabonds == 1 && j >= 5) return static_cast<int>(j);
    }
    return -1;
}

// Penta-2,3-diene: the centre's axial stereo from 3D, from a 2D wedge and
// from a CIP descriptor; mirror images and opposite descriptors differ.
TEST(LabelStereo, AlleneCentre) {
    auto built = [](Ens &e, double z) {
        const int h1 = hydrogen_on(e, 1), h3 = hydrogen_on(e, 3);
        e.xyz(0, -2, 1, 0);
        e.xyz(h1, -2, -1, 0);
        e.xyz(1, -1.3, 0, 0);
        e.xyz(2, 0, 0, 0);
        e.xyz(3, 1.3, 0, 0);
        e.xyz(4, 2, 0, z);
        e.xyz(h3, 2, 0, -z);
        for (size_t i = 0; i < e.b.atoms.size(); i++)
            if (e.atom(static_cast<int>(i))->pval[e.slot("A_XYZ")].fv.size == 0) e.xyz(static_cast<int>(i), 9, 9, 9);
        e.setl(e.atom(2), "A_STEREOGENIC", 3);
    };
    int v3d = 0;
    {
        Ens e("CC=C=CC");
        built(e, 1);
        v3d = e.label_stereo(2);
        EXPECT_TRUE(v3d == 1 || v3d == -1);
        e.detach_xyz();
    }
    {
        Ens e("CC=C=CC");
        built(e, -1);
        EXPECT_EQ(e.label_stereo(2), -v3d);
        e.detach_xyz();
    }
    // 2D: the first end in the drawing plane, the second's methyl on a wedge
    // (tip at the end) or a hash
    int first = 0;
    for (uint64_t hashed : {uint64_t{0}, kDashed}) {
        Ens e("CC=C=CC");
        const int h1 = hydrogen_on(e, 1), h3 = hydrogen_on(e, 3);
        e.xy(0, -2, 1);
        e.xy(h1, -2, -1);
        e.xy(1, -1, 0);
        e.xy(2, 0, 0);
        e.xy(3, 1, 0);
        e.xy(4, 2, 1);
        e.xy(h3, 2, -1);
        e.setl(e.atom(2), "A_STEREOGENIC", 3);
        for (size_t i = 0; i < e.b.atoms.size(); i++)
            for (uint32_t k = 0; k < e.b.atoms[i]->nabonds; k++)
                e.setu(reinterpret_cast<zkit_chemobj *>(e.b.atoms[i]->bonds[k]), "B_FLAGS", 0);
        e.setu(e.bond(3, 4), "B_FLAGS", kLowTip | hashed);  // tip at atom 3, the bond's low atom
        int v = e.label_stereo(2);
        EXPECT_TRUE(v == 1 || v == -1);
        if (!hashed) first = v;
        else EXPECT_EQ(v, -first);
    }
    // from the CIP descriptor: R and S give opposite, nonzero values
    int r = 0, s = 0;
    for (int cip : {1, -1}) {
        Ens e("CC=C=CC");
        e.setl(e.atom(2), "A_STEREOGENIC", 3);
        e.setl(e.atom(2), "A_CIP_STEREO", cip);
        (cip > 0 ? r : s) = e.label_stereo(2);
    }
    EXPECT_TRUE(r == 1 || r == -1);
    EXPECT_EQ(s, -r);
}

// (E)-but-2-ene from B_CIP_STEREO: the methyl carbons are the lowest-labelled
// substituents and the CIP-preferred ones, so E is trans (+1) and Z cis.
TEST(LabelStereo, BondFromCIPDescriptor) {
    for (int cip : {-1, 1}) {
        Ens e("CC=CC");
        e.setl(e.bond(1, 2), "B_STEREOGENIC", 3);
        e.setl(e.bond(1, 2), "B_CIP_STEREO", cip);
        EXPECT_EQ(e.bond_stereo(1, 2), -cip);
    }
    // hexa-2,3,4-triene: the cumulene's ends take the place of the bond's atoms
    Ens e("CC=C=C=CC");
    e.setl(e.bond(2, 3), "B_STEREOGENIC", 3);
    e.setl(e.bond(2, 3), "B_CIP_STEREO", -1);
    EXPECT_EQ(e.bond_stereo(2, 3), 1);
}

TEST(LabelStereo, NoSourceWithDefiniteCentreFails447) {
    Ens e("FC(Cl)(Br)I");
    e.setl(e.atom(1), "A_STEREOGENIC", 3);
    int ok = 1;
    e.label_stereo(1, &ok);
    EXPECT_EQ(ok, 0);
    char buf[256];
    EXPECT_EQ(ZBgetLastError(0, buf, sizeof buf), 447);
    Ens f("FC(Cl)(Br)I");
    f.label_stereo(1, &ok);
    EXPECT_EQ(ok, 1);
}

TEST(LabelStereo, StoredValueKeptAndMapRoundTrip) {
    // the fixture stores label stereo as the reader does: kept as it is
    Ens e("N[C@@H](C)C(=O)O");
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), e.mo(), 0, nullptr, &pac));
    int stored = e.atom(1)->pval[pac.slot].l;
    EXPECT_NE(stored, 0);
    // map descriptors from the labels and labels from the maps again
    int smap = e.slot("A_MAPPING");
    for (size_t i = 0; i < e.b.atoms.size(); i++) e.atom(static_cast<int>(i))->pval[smap].l = static_cast<int>(20 - i);
    PropAccess mp;
    ZBinitPac(&mp, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_MAP_STEREO"), e.mo(), NEED_FORCE, nullptr, &mp));
    int mapv = e.atom(1)->pval[mp.slot].l;
    EXPECT_TRUE(mapv == 1 || mapv == -1);
    EXPECT_EQ(e.label_stereo(1), stored);
}

TEST(LabelStereo, DLDescriptor) {
    // L-alanine-like centre from A_DL_STEREO: one value, and D the other
    Ens e("NC(C)C(=O)O");
    e.setl(e.atom(1), "A_STEREOGENIC", 3);
    int s = e.slot("A_DL_STEREO");
    e.atom(1)->pval[s].l = -1;
    int l = e.label_stereo(1);
    e.atom(1)->pval[s].l = 1;
    int d = e.label_stereo(1);
    EXPECT_TRUE(l == 1 || l == -1);
    EXPECT_EQ(d, -l);
    // classes that do not multiply to 120 give 0
    EXPECT_EQ(ZBgetPMAtomFromDL(e.b.atoms[0], 1), 0);
}

// (S)-alanine: the decoder's stored value, A_CIP_STEREO -1 ("S") and, as
// L-alanine, A_DL_STEREO -1 give one value; "SS" converts like "S".
TEST(LabelStereo, AlanineCrossCheck) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, "N[C@@H](C)C(=O)O", 0, nullptr, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess ls, stg;
    ZBinitPac(&ls, nullptr);
    ZBinitPac(&stg, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), mo, 0, nullptr, &ls));
    zkit_chemobj *centre = ens->a.first->next;  // the carbon after N
    int stored = centre->pval[ls.slot].l;
    ASSERT_NE(stored, 0);
    ZBattachProp(ZBPROP(zbsmi::code_of("A_STEREOGENIC")), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &stg);
    centre->pval[stg.slot].l = 3;
    PropAccess cip;
    ZBinitPac(&cip, nullptr);
    ZBattachProp(ZBPROP(zbsmi::code_of("A_CIP_STEREO")), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &cip);
    centre->pval[cip.slot].l = -1;
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), mo, NEED_FORCE, nullptr, &ls));
    EXPECT_EQ(centre->pval[ls.slot].l, stored);
    centre->pval[cip.slot].l = -2;
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), mo, NEED_FORCE, nullptr, &ls));
    EXPECT_EQ(centre->pval[ls.slot].l, stored);
    centre->pval[cip.slot].l = 0;
    PropAccess dl;
    ZBinitPac(&dl, nullptr);
    ZBattachProp(ZBPROP(zbsmi::code_of("A_DL_STEREO")), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &dl);
    centre->pval[dl.slot].l = -1;
    ASSERT_TRUE(ZBneed(ZBPROP("A_LABEL_STEREO"), mo, NEED_FORCE, nullptr, &ls));
    EXPECT_EQ(centre->pval[ls.slot].l, stored);
    zbsmi::destroy(ens);
}

TEST(LabelStereo, PMFromDLClasses) {
    // serine-like: COOH and CH2OH carbons, the CH2OH one demoted
    Ens ser("NC(CO)C(=O)O");
    int a = ZBgetPMAtomFromDL(ser.b.atoms[1], 1);
    EXPECT_TRUE(a == 1 || a == -1);
    // glyceraldehyde-like: CHO, CH2OH, OH, H
    Ens gly("OC(CO)C=O");
    int g = ZBgetPMAtomFromDL(gly.b.atoms[1], 1);
    EXPECT_TRUE(g == 1 || g == -1);
    EXPECT_EQ(ZBgetPMAtomFromDL(gly.b.atoms[1], -1), -g);
}

TEST(LabelStereo, SameSideAndChainLength) {
    // F/C=C/F drawn trans, cis, and with a substituent along the bond
    Ens e("FC=CF");
    PropAccess xy;
    e.xy(0, -1, 1);
    e.xy(1, 0, 0);
    e.xy(2, 1, 0);
    e.xy(3, 2, -1);
    ZBinitPac(&xy, nullptr);
    ZBneedValid(ZBPROP("A_XY"), e.mo(), nullptr, &xy);
    zkit_atom **a = e.b.atoms.data();
    EXPECT_EQ(ZBatomsOnSameSideOfBondSketch(a[0], a[1], a[2], a[3], &xy), 1);
    e.xy(3, 2, 1);
    EXPECT_EQ(ZBatomsOnSameSideOfBondSketch(a[0], a[1], a[2], a[3], &xy), -1);
    e.xy(3, 2, 0);
    EXPECT_EQ(ZBatomsOnSameSideOfBondSketch(a[0], a[1], a[2], a[3], &xy), 0);
    Ens c("CCCCCCCC");
    PropAccess bt, el;
    ZBinitPac(&bt, nullptr);
    ZBinitPac(&el, nullptr);
    ZBneedValid(ZBPROP("B_TYPE"), c.mo(), nullptr, &bt);
    ZBneedValid(ZBPROP("A_ELEMENT"), c.mo(), nullptr, &el);
    EXPECT_EQ(ZBcarbonChainLength(c.b.atoms[0], c.b.atoms[1], &bt, &el), 3);
    EXPECT_EQ(ZBcarbonChainLength(c.b.atoms[1], c.b.atoms[0], &bt, &el), 1);
}

TEST(LabelStereo, DoubleBondsFromDrawingsAndDescriptors) {
    // atoms F0 C1 C2 F3, hydrogens H4 on C1 and H5 on C2
    auto drawn = [](double y3) {
        Ens *e = new Ens("FC=CF");
        e->xy(0, -1, 1);
        e->xy(1, 0, 0);
        e->xy(2, 1, 0);
        e->xy(3, 2, y3);
        e->xy(4, -1, -1);
        e->xy(5, 2, y3 == 0 ? 1 : -y3);
        e->setl(e->bond(1, 2), "B_STEREOGENIC", 3);
        for (auto [i, j] : {std::pair{0, 1}, {1, 2}, {2, 3}}) e->setu(e->bond(i, j), "B_FLAGS", 0);
        return e;
    };
    {
        Ens *e = drawn(-1);
        EXPECT_EQ(e->bond_stereo(1, 2), 1);  // trans
        delete e;
        e = drawn(1);
        EXPECT_EQ(e->bond_stereo(1, 2), -1);  // cis
        delete e;
        e = drawn(0);  // along the axis: crossed, value left
        EXPECT_EQ(e->bond_stereo(1, 2), 0);
        EXPECT_TRUE(e->bond(1, 2)->pval[e->slot("B_FLAGS")].u & kCrossed);
        delete e;
    }
    {
        // 3D trans and cis
        Ens e("FC=CF");
        e.xyz(0, -1, 1, 0);
        e.xyz(1, 0, 0, 0);
        e.xyz(2, 1, 0, 0);
        e.xyz(3, 2, -1, 0);
        e.xyz(4, -1, -1, 0);
        e.xyz(5, 2, 1, 0);
        e.setl(e.bond(1, 2), "B_STEREOGENIC", 3);
        EXPECT_EQ(e.bond_stereo(1, 2), 1);
        e.detach_xyz();
    }
    {
        // cis/trans descriptor: trans-but-2-ene gives +1
        Ens e("CC=CC");
        e.setl(e.bond(1, 2), "B_STEREOGENIC", 3);
        e.setl(e.bond(1, 2), "B_CISTRANS_STEREO", 1);
        EXPECT_EQ(e.bond_stereo(1, 2), 1);
        e.setl(e.bond(1, 2), "B_CISTRANS_STEREO", -1);
        EXPECT_EQ(e.bond_stereo(1, 2), -1);
        // ends F/Cl and Br/I share no element: 0
        Ens f("FC(Cl)=C(Br)I");
        f.setl(f.bond(1, 3), "B_STEREOGENIC", 3);
        f.setl(f.bond(1, 3), "B_CISTRANS_STEREO", 1);
        EXPECT_EQ(f.bond_stereo(1, 3), 0);
    }
}

TEST(LabelStereo, SquarePlanarDiagonalAndCross) {
    auto form = [](bool cross, std::vector<int> order) {
        Ens e("[Pt](F)(Cl)(Br)I");
        e.xy(0, 0, 0);
        const double pos[2][4][2] = {{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
        for (int k = 0; k < 4; k++)
            e.xy(order[static_cast<size_t>(k)], pos[cross][k][0], pos[cross][k][1]);
        e.setl(e.atom(0), "A_STEREOGENIC", 3);
        int s = e.slot("A_GEOMETRY");
        if (s < 0) return -100;
        e.atom(0)->pval[s].l = 10;
        return e.label_stereo(0);
    };
    // around the square: F Cl Br I (U), F Cl I Br (Z), F Br Cl I (X)
    std::vector<std::vector<int>> orders = {{1, 2, 3, 4}, {1, 2, 4, 3}, {1, 3, 2, 4}};
    int expect[] = {2, 3, 4};
    for (size_t i = 0; i < orders.size(); i++) {
        int d = form(false, orders[i]);
        if (d == -100) GTEST_SKIP() << "A_GEOMETRY is not defined yet";
        EXPECT_EQ(d, expect[i]);
        EXPECT_EQ(form(true, orders[i]), expect[i]);
    }
}

TEST(LabelStereo, DoubleBondIn3DWithoutAFiniteSubstituentPositionHasNoLabel) {
    // The trans difluoroethene of the 3D case above with one substituent
    // (or its hydrogen) not at a finite place: no side can be told.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        int atom;
        double x, y, z;
    } odd[] = {{0, nan, 1, 0}, {0, -1, 1, nan}, {3, inf, -1, 0}, {4, -inf, -inf, -inf}, {5, 2, nan, 0}};
    for (const auto &p : odd) {
        Ens e("FC=CF");
        e.xyz(0, -1, 1, 0);
        e.xyz(1, 0, 0, 0);
        e.xyz(2, 1, 0, 0);
        e.xyz(3, 2, -1, 0);
        e.xyz(4, -1, -1, 0);
        e.xyz(5, 2, 1, 0);
        e.xyz(p.atom, p.x, p.y, p.z);
        e.setl(e.bond(1, 2), "B_STEREOGENIC", 3);
        EXPECT_EQ(e.bond_stereo(1, 2), 0) << p.atom << " " << p.x << " " << p.y << " " << p.z;
        e.detach_xyz();
    }
}

}  // namespace
