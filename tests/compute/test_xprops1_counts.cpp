// Counters and stereo status of the extra set on stored structures: implicit
// atoms and their hydrogen count, aromatic bond counts, heavy-atom counts,
// molecule and ensemble chirality with stereo values supplied by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zb_storedmol.h"
#include "zb_tracecapture.h"

using namespace zbstored;

namespace {

class Counters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
    static long value(Structure &s, const char *prop, void *o) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), s.major(), 0x10, nullptr, &pac)) return -9999;
        return static_cast<zkit_chemobj *>(o)->pval[pac.slot].l;
    }
};

const AtomSpec H{1};
const AtomSpec C{6};

// Butane with explicit hydrogens, atoms 0-3 the carbons.
Structure *butane() {
    std::vector<AtomSpec> at{C, C, C, C};
    std::vector<BondSpec> bd{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}};
    int h = 4;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < (c == 0 || c == 3 ? 3 : 2); ++k) {
            at.push_back(H);
            bd.push_back({c, h++, 1});
        }
    return new Structure(at, bd);
}

TEST_F(Counters, ImplicitHydrogens) {
    Structure s({C, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
    EXPECT_EQ(value(s, "A_IMPLICIT", s.a[1]), 0);
    // Two hydrogens marked as added automatically; drawn ones do not count.
    s.set(271, s.a[1], 1);
    s.set(271, s.a[2], 1);
    s.set(271, s.a[3], 0);
    s.set(271, s.a[4], 0);
    EXPECT_EQ(value(s, "A_IMPLICIT_HCOUNT", s.a[0]), 2);
    EXPECT_EQ(value(s, "A_IMPLICIT_HCOUNT", s.a[1]), 0);
}

TEST_F(Counters, AromaticBondsAndHeavyAtoms) {
    Structure s({C, C, C, {8, 0, 0, 4}, H}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}});
    int k = 0;
    for (zkit_chemobj *b = s.ens->b.first; b; b = b->next, ++k) s.set(199, b, k < 2 ? 1 : 0);
    EXPECT_EQ(value(s, "A_AROBOND_COUNT", s.a[1]), 2);
    EXPECT_EQ(value(s, "A_AROBOND_COUNT", s.a[3]), 0);
    EXPECT_EQ(value(s, "M_HEAVY_ATOM_COUNT", s.ens->m.first), 4);
}

TEST_F(Counters, MoleculeChirality) {
    Structure *b = butane();
    // No stereogenic atom: none.
    for (zkit_atom *a : b->a) b->set(zbtest_def("A_STEREOGENIC", P_ATOM, P_BYTE)->pid, a, 0);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 0);
    PropCode sg = ZBgetPropDefinition(ZBPROP("A_STEREOGENIC"), 2)->pid;
    PropCode hs = ZBgetPropDefinition(ZBPROP("A_HASH_STEREO"), 2)->pid;
    for (zkit_atom *a : b->a) b->set(hs, a, 0);
    // A stereocentre without hash stereo: unspecified.
    b->set(sg, b->a[1], 3);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 2);
    // One defined centre: chiral.
    b->set(hs, b->a[1], 1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 3);
    // Two symmetric centres of opposite hash stereo: meso.
    b->set(sg, b->a[2], 3);
    b->set(hs, b->a[2], -1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 1);
    EXPECT_EQ(value(*b, "E_CHIRALITY", b->ens), 1);
    // Hash stereo on a non-stereogenic atom: contradictory.
    b->set(hs, b->a[0], 1);
    EXPECT_EQ(value(*b, "M_CHIRALITY", b->ens->m.first), 4);
    EXPECT_EQ(value(*b, "E_CHIRALITY", b->ens), 4);
    delete b;
    // Without molecules the ensemble value stays -1.
    zkit_ens *empty = ZBcreateEns(0, nullptr, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("E_CHIRALITY"), reinterpret_cast<zkit_majorobj *>(empty), 0, nullptr, &pac), 1);
    EXPECT_EQ(empty->pval[pac.slot].l, -1);
    zbtest_release_ens(empty);
}

}  // namespace

namespace {

// The ring-dependent counters on decoded structures, with the rings of the
// ring module.
struct Decoded {
    zkit_ens *ens;
    explicit Decoded(const char *smi) : ens(ZBdecodeSmilesString(nullptr, smi, 0, nullptr, nullptr, nullptr)) {
        if (ens) {
            ZBconstructMolecules(ens, nullptr);
            ZBconstructRings(ens, nullptr);
        }
    }
    ~Decoded() {
        if (ens) zbtest_release_ens(ens);
    }
    long get(const char *prop, void *o, const char *params = nullptr) const {
        char **list = ZBgetPropParameterFieldPtr(ZBPROP(prop));
        if (list) ZBsetPropCompParameterList(list, params ? params : "", nullptr);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), reinterpret_cast<zkit_majorobj *>(ens), 0x10, nullptr, &pac)) return -9999;
        const PropValue &v = static_cast<zkit_chemobj *>(o)->pval[pac.slot];
        return std::strcmp(prop, "A_RING_SIZE_BITS") == 0 ? static_cast<long>(v.ll) : v.l;  // 64 bits only there
    }
    std::vector<zkit_chemobj *> heavy() const {
        std::vector<zkit_chemobj *> out;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            if (reinterpret_cast<zkit_atom *>(a)->nabonds > 1) out.push_back(a);
        return out;
    }
};

TEST_F(Counters, RingSizeBitsAndRingCounts) {
    Decoded naph("c1ccc2ccccc2c1");
    ASSERT_NE(naph.ens, nullptr);
    int fusion = 0;
    for (zkit_chemobj *a : naph.heavy()) {
        EXPECT_TRUE(naph.get("A_RING_SIZE_BITS", a) & (1L << 6));
        long n = naph.get("A_AROBOND_COUNT", a);
        EXPECT_TRUE(n == 2 || n == 3);
        fusion += n == 3;
    }
    EXPECT_EQ(fusion, 2);
    EXPECT_EQ(naph.get("E_ARORING_COUNT", naph.ens), 2);
    // An unknown ring set fails; "sssr" leaves out the envelope.
    EXPECT_EQ(naph.get("A_RING_SIZE_BITS", naph.heavy()[0], "ringset bogus"), -9999);
    ZBresetError(-1);
    EXPECT_EQ(naph.get("A_RING_SIZE_BITS", naph.heavy()[0], "ringset sssr"), 1L << 6);
    Decoded two("C1CC1.C1CCCCC1");
    ASSERT_NE(two.ens, nullptr);
    std::vector<zkit_chemobj *> h = two.heavy();
    ASSERT_EQ(h.size(), 9u);
    for (size_t i = 0; i < h.size(); i++) EXPECT_EQ(two.get("A_RING_SIZE_BITS", h[i]), i < 3 ? 1L << 3 : 1L << 6);
    std::vector<long> nrings;
    for (zkit_chemobj *m = two.ens->m.first; m; m = m->next) nrings.push_back(two.get("M_NRINGS", m));
    EXPECT_EQ(nrings, (std::vector<long>{1, 1}));
}

// The check for extra small rings goes over the ring atoms once, in list
// order, and names each by its place: a structure of 100,000 ring atoms takes
// no longer than its rings do.
TEST_F(Counters, RingSizeBitsOfALargeRing) {
    {
        Decoded two("C1CC1.C1CCCCC1");
        ASSERT_NE(two.ens, nullptr);
        zbtest::TraceCapture trace(0x1000u);
        two.get("A_RING_SIZE_BITS", two.ens->a.first, "ringset full");
        std::string want;
        for (int i = 1; i <= 9; i++) want += "check extra ESSSR rings on atom " + std::to_string(i) + ".\n";
        std::string got;
        const std::string text = trace.text();
        for (size_t p = 0; (p = text.find("check extra", p)) != std::string::npos; p = text.find('\n', p))
            got += text.substr(p, text.find('\n', p) + 1 - p);
        EXPECT_EQ(got, want);
    }
    const int n = 100000;
    const std::string smi = "C2CC2C1" + std::string(n - 2, 'C') + "C1";
    Decoded big(smi.c_str());
    ASSERT_NE(big.ens, nullptr);
    const std::vector<zkit_chemobj *> h = big.heavy();
    ASSERT_EQ(h.size(), static_cast<size_t>(n + 3));
    for (size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{n / 2}, h.size() - 1})
        EXPECT_EQ(big.get("A_RING_SIZE_BITS", h[i], "ringset full"), i < 3 ? 1L << 3 : 0L) << i;
}

TEST_F(Counters, RingPiElectrons) {
    for (const char *smi : {"C1=CC=CC=C1", "C1=CC=CN1", "c1cc[nH]c1"}) {
        Decoded d(smi);
        ASSERT_NE(d.ens, nullptr);
        ASSERT_NE(d.ens->r.first, nullptr) << smi;
        EXPECT_EQ(d.get("R_PI_ELECTRON_COUNT", d.ens->r.first), 6) << smi;
    }
    // A query atom in the ring: -1.
    Decoded q("C1=CC=CC=C1");
    ASSERT_NE(q.ens->r.first, nullptr);
    PropAccess type;
    ZBinitPac(&type, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_TYPE"), reinterpret_cast<zkit_majorobj *>(q.ens), 0, nullptr, &type), 1);
    q.ens->a.first->pval[type.slot].l = 2;
    EXPECT_EQ(q.get("R_PI_ELECTRON_COUNT", q.ens->r.first), -1);
}

}  // namespace

namespace {

// 2,3,4-Trihydroxyglutaric acid with stereo values supplied by the test:
// equal outer centres make it chiral; opposite ones make the middle centre
// pseudo-asymmetric, which the stereo tree finds undecidable, so it is meso
// although the hash sum is not zero.
TEST_F(Counters, MoleculeChiralityThroughTheStereoTree) {
    const int values[][3] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}};
    const int expect[] = {3, 1, 3};
    for (int k = 0; k < 3; k++) {
        Decoded d("OC(=O)C(O)C(O)C(O)C(=O)O");
        ASSERT_NE(d.ens, nullptr);
        auto slot = [&](const char *name) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (!ZBneed(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(d.ens), 0, nullptr, &pac)) {
                ZBresetError(-1);
                ZBinitPac(&pac, nullptr);
                ZBattachProp(ZBPROP(name), d.ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
            }
            return pac.slot;
        };
        int sg = slot("A_STEREOGENIC"), hs = slot("A_HASH_STEREO");
        ASSERT_GE(sg, 0);
        ASSERT_GE(hs, 0);
        std::vector<zkit_chemobj *> atoms;
        for (zkit_chemobj *a = d.ens->a.first; a; a = a->next) {
            a->pval[sg].l = 0;
            a->pval[hs].l = 0;
            atoms.push_back(a);
        }
        const int centres[] = {3, 5, 7};  // C2, C3, C4 in the decoded order
        for (int c = 0; c < 3; c++) {
            atoms[static_cast<size_t>(centres[c])]->pval[sg].l = 3;
            atoms[static_cast<size_t>(centres[c])]->pval[hs].l = values[k][c];
        }
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_EQ(ZBneed(ZBPROP("M_CHIRALITY"), reinterpret_cast<zkit_majorobj *>(d.ens), NEED_FORCE, nullptr, &pac), 1);
        EXPECT_EQ(d.ens->m.first->pval[pac.slot].l, expect[k]) << k;
    }
}

}  // namespace
