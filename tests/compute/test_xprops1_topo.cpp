// Neighbour and ring topology counters, hybridization and geometry, and
// ring substituent patterns, on structures from the SMILES decoder (with
// hydrogens as atoms unless a case says otherwise) and on stored
// structures whose atom and bond types the test sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zb_storedmol.h"

using namespace zbstored;

namespace {

constexpr int kA_IMPLICIT = 271;
constexpr int kA_LABEL_STEREO = 36;
constexpr int kA_STEREOGENIC = 132;

class Topology : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
};

// The parameter list of a definition for one scope.
struct ParamList {
    char **list;
    ParamList(const char *prop, const char *text) : list(ZBgetPropParameterFieldPtr(ZBPROP(prop))) {
        if (list && text) ZBsetPropCompParameterList(list, text, nullptr);
    }
    ~ParamList() {
        if (list) ZBsetPropCompParameterList(list, "", nullptr);
    }
};

// A decoded structure with its molecules and rings.
struct Decoded {
    zkit_ens *ens;
    explicit Decoded(const char *smi, unsigned flags = 0)
        : ens(ZBdecodeSmilesString(nullptr, smi, flags, nullptr, nullptr, nullptr)) {
        if (ens) {
            ZBconstructMolecules(ens, nullptr);
            ZBconstructRings(ens, nullptr);
        }
    }
    ~Decoded() {
        if (ens) zbtest_release_ens(ens);
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }
    // The value of an atom or bond property; -9999 when it fails.
    long get(const char *prop, void *o, const char *params = nullptr, int flags = 0) const {
        ParamList p(prop, params);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), major(), flags, nullptr, &pac)) return -9999;
        return static_cast<zkit_chemobj *>(o)->pval[pac.slot].l;
    }
    // The i-th atom that is no hydrogen, in list order.
    zkit_atom *heavy(int i) const {
        PropAccess el;
        ZBinitPac(&el, nullptr);
        ZBneed(ZBPROP(44), major(), 0, nullptr, &el);
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            if (a->pval[el.slot].l != 1 && i-- == 0) return reinterpret_cast<zkit_atom *>(a);
        return nullptr;
    }
    int heavy_degree(zkit_atom *a) const {
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *x = a->bonds[i] ? ZBfindOtherBondAtom(a->bonds[i], a) : nullptr;
            if (x && get("A_ELEMENT", x) != 1) n++;
        }
        return n;
    }
    // Stores a value valid on every atom (values[i] for the i-th atom, the
    // rest 0).
    void store(int code, const std::vector<std::pair<zkit_atom *, long>> &values) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBattachProp(static_cast<PropArg>(code), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        for (zkit_chemobj *a = ens->a.first; a; a = a->next) ZBreplaceLongPacValue(&pac, a, 0, nullptr);
        for (auto &v : values) ZBreplaceLongPacValue(&pac, reinterpret_cast<zkit_chemobj *>(v.first), v.second, nullptr);
    }
};

const AtomSpec H{1};
const AtomSpec C{6};

// ---- counters --------------------------------------------------------------

struct CountCase {
    const char *smiles;
    int atom;  // heavy-atom index
    const char *prop;
    long expect;
};

TEST_F(Topology, CountersOnDecodedStructures) {
    const CountCase cases[] = {
        {"OCC", 0, "A_SUBSTITUENT_COUNT", 1},          // ethanol oxygen
        {"OCC", 0, "A_HETERO_SUBSTITUENT_COUNT", 0},
        {"OCC", 1, "A_SUBSTITUENT_COUNT", 2},          // its carbon
        {"OCC", 1, "A_HETERO_SUBSTITUENT_COUNT", 1},
        {"OCC", 1, "A_VERTEX_DEGREE", 4},
        {"[H]C([H])([H])[H]", 0, "A_DEGREE", 4},        // methane, hydrogens drawn
        {"C", 0, "A_DEGREE", 0},                        // hydrogens added by the decoder
        {"C=C=C", 1, "A_INSATURATION", 2},              // allene centre
        {"C=C=C", 0, "A_INSATURATION", 1},
        {"c1ccccc1", 0, "A_INSATURATION", 0},           // aromatic bonds
        {"CC#N", 1, "A_INSATURATION", 2},               // nitrile carbon
        {"c1ccc2ccccc2c1C", 3, "A_SMALLEST_RING", 6},   // fusion atom
        {"c1ccc2ccccc2c1C", 3, "A_RING_BOND_COUNT", 3},
        {"c1ccc2ccccc2c1C", 0, "A_RING_BOND_COUNT", 2},
        {"c1ccc2ccccc2c1C", 10, "A_SMALLEST_RING", 0},  // methyl
        {"c1ccc2ccccc2c1C", 10, "A_RING_BOND_COUNT", 0},
        {"C1CC1C1CCCC1", 1, "A_SMALLEST_RING", 3},
        {"C1CC1C1CCCC1", 4, "A_SMALLEST_RING", 5},
    };
    for (const CountCase &c : cases) {
        Decoded d(c.smiles);
        ASSERT_NE(d.ens, nullptr) << c.smiles;
        zkit_atom *a = d.heavy(c.atom);
        ASSERT_NE(a, nullptr) << c.smiles;
        EXPECT_EQ(d.get(c.prop, a), c.expect) << c.smiles << " " << c.prop << " atom " << c.atom;
    }
}

TEST_F(Topology, BridgeheadsShareSimpleRingsWithThreeNeighbourPairs) {
    struct Case {
        const char *smiles;
        int bridgeheads;
    } cases[] = {
        {"C1CC2CCC1CC2", 2},        // bicyclo[2.2.2]octane
        {"C1CCC2CCCCC2C1", 0},      // decalin
        {"c1ccc2ccccc2c1", 0},      // naphthalene
        {"C1CC2CCC1C2", 2},         // norbornane
        {"CCCC", 0},
    };
    for (const Case &c : cases) {
        Decoded d(c.smiles);
        ASSERT_NE(d.ens, nullptr);
        int n = 0;
        for (zkit_chemobj *a = d.ens->a.first; a; a = a->next) n += d.get("A_BRIDGEHEAD", a) == 1;
        EXPECT_EQ(n, c.bridgeheads) << c.smiles;
    }
}

// Atom and bond types the decoder does not make: electron pairs, query
// atoms, complex bonds, hydrogens marked as added automatically.
TEST_F(Topology, CountersFollowAtomAndBondTypes) {
    // C0 bonded to an electron pair (1) and a query atom (2); C3-C4 complex.
    Structure s({C, C, C, C, C}, {{0, 1, 1}, {0, 2, 1}, {3, 4, 1}});
    s.set(A_TYPE, s.a[1], 4);
    s.set(A_TYPE, s.a[2], 2);
    s.set(B_TYPE, s.ens->b.first->next->next, 1024);
    auto get = [&](const char *prop, zkit_atom *a, const char *params = nullptr) {
        ParamList p(prop, params);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(ZBPROP(prop), s.major(), NEED_FORCE, nullptr, &pac)) return -9999L;
        return static_cast<long>(reinterpret_cast<zkit_chemobj *>(a)->pval[pac.slot].l);
    };
    EXPECT_EQ(get("A_VERTEX_DEGREE", s.a[0]), 0);
    EXPECT_EQ(get("A_VERTEX_DEGREE", s.a[1]), -1);
    EXPECT_EQ(get("A_VERTEX_DEGREE", s.a[3]), 1);
    EXPECT_EQ(get("A_SUBSTITUENT_COUNT", s.a[3]), 0);
    EXPECT_EQ(get("A_SUBSTITUENT_COUNT", s.a[0]), 0);
    EXPECT_EQ(get("A_SUBSTITUENT_COUNT", s.a[2]), 0);  // not a normal atom: the default
    EXPECT_EQ(get("A_DEGREE", s.a[0]), 2);             // every neighbour over a normal bond
    EXPECT_EQ(get("A_DEGREE", s.a[0], "ignorequeryatoms 1"), 0);
    EXPECT_EQ(get("A_DEGREE", s.a[3]), 0);             // the complex bond lacks the normal bit

    // Methane whose hydrogens were added automatically.
    Structure m({C, H, H, H, H}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
    for (int i = 1; i <= 4; i++) m.set(kA_IMPLICIT, m.a[static_cast<size_t>(i)], 1);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_DEGREE"), m.major(), 0, nullptr, &pac), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(m.a[0])->pval[pac.slot].l, 0);
}

// ---- hybridization and geometry ---------------------------------------------

struct GeoCase {
    const char *smiles;
    int atom;
    long hybrid;    // 1 s, 2 sp3, 3 sp2, 4 sp, 5 sp3d, 6 sp3d2
    long geometry;  // 1 terminal, 2 linear, 3 trigonal planar, 4 tetrahedral, 5 bipyramidal,
                    // 6 sawhorse, 7 T-shaped, 8 octahedral, 9 square pyramidal, 10 square planar
};

TEST_F(Topology, HybridizationAndGeometry) {
    const GeoCase cases[] = {
        {"[He]", 0, 1, 1},
        {"[Cl-]", 0, 2, 4},
        {"O=C=O", 1, 4, 2},
        {"C=O", 0, 3, 3},
        {"CC(=O)N", 3, 2, 3},  // amide nitrogen: planar through the carbonyl
        {"CN", 1, 2, 4},       // amine nitrogen stays tetrahedral
        {"FS(F)(F)(F)(F)F", 1, 6, 8},
        {"F[Xe](F)(F)F", 1, 6, 10},
        {"FS(F)(F)F", 1, 5, 6},
        {"FCl(F)F", 1, 5, 7},
        {"F[Xe]F", 1, 5, 2},
        {"ClP(Cl)(Cl)(Cl)Cl", 1, 5, 5},
        {"FBr(F)(F)(F)F", 1, 6, 9},
        {"c1ccccc1", 0, 3, 3},
    };
    for (const GeoCase &c : cases) {
        Decoded d(c.smiles);
        ASSERT_NE(d.ens, nullptr) << c.smiles;
        zkit_atom *a = d.heavy(c.atom);
        ASSERT_NE(a, nullptr) << c.smiles;
        EXPECT_EQ(d.get("A_HYBRIDIZATION", a), c.hybrid) << c.smiles;
        EXPECT_EQ(d.get("A_GEOMETRY", a), c.geometry) << c.smiles;
    }
    // Hydrogens: s, and terminal when bonded once.
    Decoded h2("[H][H]");
    ASSERT_NE(h2.ens, nullptr);
    zkit_atom *h = reinterpret_cast<zkit_atom *>(h2.ens->a.first);
    EXPECT_EQ(h2.get("A_HYBRIDIZATION", h), 1);
    EXPECT_EQ(h2.get("A_GEOMETRY", h), 1);
}

// Metals by coordination number, terminal carbons by their domain count,
// and atoms that are not normal.
TEST_F(Topology, GeometryOfMetalsAndSpecialAtoms) {
    struct Case {
        int element;
        int normalbonds;  // of the four, the rest complex
        long geometry;
    } cases[] = {
        {28, 0, 4}, {28, 1, 10},  // nickel
        {30, 1, 4},               // zinc: domain count
        {22, 1, 4},               // titanium: domain count
    };
    for (const Case &c : cases) {
        Structure s({{c.element}, C, C, C, C}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
        int k = 0;
        for (zkit_chemobj *b = s.ens->b.first; b; b = b->next, k++) s.set(B_TYPE, b, k < c.normalbonds ? 2 : 1024);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_EQ(ZBneed(ZBPROP("A_GEOMETRY"), s.major(), 0, nullptr, &pac), 1);
        EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(s.a[0])->pval[pac.slot].l, c.geometry) << c.element;
    }
    // A carbon with one neighbour and no lone pairs; a query atom.
    Structure t({C, C, C}, {{0, 1, 3}, {1, 2, 1}});
    t.set(A_TYPE, t.a[2], 2);
    PropAccess geo, hyb;
    ZBinitPac(&geo, nullptr);
    ZBinitPac(&hyb, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_GEOMETRY"), t.major(), 0, nullptr, &geo), 1);
    ASSERT_EQ(ZBneed(ZBPROP("A_HYBRIDIZATION"), t.major(), 0, nullptr, &hyb), 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(t.a[0])->pval[geo.slot].l, 1);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(t.a[2])->pval[geo.slot].l, 0);
    EXPECT_EQ(reinterpret_cast<zkit_chemobj *>(t.a[2])->pval[hyb.slot].l, 0);
}

// A bond edit makes the hybridization stale like the geometry.
TEST_F(Topology, HybridizationFollowsBondEdits) {
    Decoded d("C=O");
    ASSERT_NE(d.ens, nullptr);
    zkit_atom *c = d.heavy(0), *o = d.heavy(1);
    EXPECT_EQ(d.get("A_HYBRIDIZATION", c), 3);
    ASSERT_EQ(ZBeditBond(&c, &o, 0, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(d.get("A_HYBRIDIZATION", d.heavy(0)), 2);
}

// ---- ring substituent patterns ----------------------------------------------

struct Pattern {
    long descriptor, l1a, l1b, l2a, l2b;
};

Pattern pattern_of(const Decoded &d, zkit_bond *b) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    Pattern p{-9999, 0, 0, 0, 0};
    if (!ZBneed(ZBPROP("B_RING_SUBSTITUENT_PATTERN"), d.major(), 0, nullptr, &pac)) return p;
    const PropValue &v = reinterpret_cast<zkit_chemobj *>(b)->pval[pac.slot];
    if (!v.c.fields) return Pattern{0, 0, 0, 0, 0};
    return Pattern{static_cast<signed char>(v.c.fields[0].l), v.c.fields[1].l, v.c.fields[2].l, v.c.fields[3].l,
                   v.c.fields[4].l};
}

std::vector<long> descriptors(const Decoded &d) {
    std::vector<long> out;
    for (zkit_chemobj *b = d.ens->b.first; b; b = b->next) out.push_back(pattern_of(d, reinterpret_cast<zkit_bond *>(b)).descriptor);
    return out;
}

long count_nonzero(const std::vector<long> &v) {
    long n = 0;
    for (long x : v) n += x != 0;
    return n;
}

TEST_F(Topology, AdjacentRingStereocentres) {
    long signs[2];
    int k = 0;
    for (const char *smi : {"C[C@H]1CCCC[C@@H]1C", "C[C@H]1CCCC[C@H]1C"}) {
        Decoded d(smi);
        ASSERT_NE(d.ens, nullptr);
        zkit_atom *c1 = d.heavy(1), *c2 = d.heavy(6);
        ASSERT_NE(d.get("A_LABEL_STEREO", c1), 0) << smi;
        zkit_bond *b = ZBfindBond(c1, c2, nullptr, 0);
        ASSERT_NE(b, nullptr);
        Pattern p = pattern_of(d, b);
        ASSERT_TRUE(p.descriptor == 1 || p.descriptor == -1) << smi << " " << p.descriptor;
        signs[k++] = p.descriptor;
        // The substituents: methyl and hydrogen of each centre, lower
        // label first.
        EXPECT_LT(p.l1a, p.l1b);
        EXPECT_LT(p.l2a, p.l2b);
        const long m1 = d.get("A_LABEL", d.heavy(0)), m2 = d.get("A_LABEL", d.heavy(7));
        const bool first = p.l1a == m1 || p.l1b == m1;
        EXPECT_TRUE(first ? (p.l2a == m2 || p.l2b == m2) : ((p.l1a == m2 || p.l1b == m2) && (p.l2a == m1 || p.l2b == m1)))
            << smi;
        // Only that bond.
        EXPECT_EQ(count_nonzero(descriptors(d)), 1) << smi;
    }
    EXPECT_EQ(signs[0], -signs[1]);
    // Hydrogens as counts: the centres lack four neighbours.
    Decoded implicit("CC1CCCCC1C", ZB_SMILES_NOHYDROGENS);
    ASSERT_NE(implicit.ens, nullptr);
    implicit.store(kA_LABEL_STEREO, {{implicit.heavy(1), 1}, {implicit.heavy(6), 1}});
    EXPECT_EQ(count_nonzero(descriptors(implicit)), 0);
}

// Ring cis/trans centres set by the test on cyclohexanes.
TEST_F(Topology, DistantRingCisTransCentres) {
    long values[2];
    for (int k = 0; k < 2; k++) {
        Decoded d("CC1CCC(C)CC1");
        ASSERT_NE(d.ens, nullptr);
        zkit_atom *c1 = d.heavy(1), *c4 = d.heavy(4);
        d.store(kA_STEREOGENIC, {{c1, 4}, {c4, 4}});
        d.store(kA_LABEL_STEREO, {{c1, 1}, {c4, k ? 1 : -1}});
        std::vector<long> v = descriptors(d);
        long ring = 0, value = 0;
        for (zkit_chemobj *b = d.ens->b.first; b; b = b->next) {
            long x = pattern_of(d, reinterpret_cast<zkit_bond *>(b)).descriptor;
            if (x) {
                ring++;
                if (value) {
                    EXPECT_EQ(x, value);
                }
                value = x;
            }
        }
        EXPECT_EQ(ring, 6);
        EXPECT_TRUE(value == 2 || value == -2) << value;
        values[k] = value;
    }
    EXPECT_EQ(values[0], -values[1]);
    // One ring stereocentre: nothing.
    Decoded one("CC1CCC(C)CC1");
    one.store(kA_STEREOGENIC, {{one.heavy(1), 4}});
    one.store(kA_LABEL_STEREO, {{one.heavy(1), 1}});
    EXPECT_EQ(count_nonzero(descriptors(one)), 0);
}

// A ring of n atoms with ring cis/trans centres at the given positions
// (each carrying a methyl), label stereo +1 on all.
std::string ring_smiles(int n, const std::vector<int> &centres) {
    std::string s;
    for (int i = 0; i < n; i++) {
        s += "C";
        if (i == 0) s += "1";
        for (int c : centres)
            if (c == i) s += "(C)";
    }
    return s + "1";
}

void mark_centres(Decoded &d, int n, const std::vector<int> &centres) {
    // Heavy atoms in SMILES order: each centre is followed by its methyl.
    std::vector<std::pair<zkit_atom *, long>> sg, ls;
    int idx = 0;
    for (int i = 0; i < n; i++) {
        bool centre = false;
        for (int c : centres) centre |= c == i;
        if (centre) {
            sg.push_back({d.heavy(idx), 4});
            ls.push_back({d.heavy(idx), 1});
            idx++;
        }
        idx++;
    }
    d.store(kA_STEREOGENIC, sg);
    d.store(kA_LABEL_STEREO, ls);
}

TEST_F(Topology, LongDistanceLimits) {
    struct Case {
        int n;
        std::vector<int> centres;
        long bonds;  // bonds that get a value
    } cases[] = {
        {60, {0, 30}, 60},    // two paths of 31 atoms
        {240, {0, 50}, 50},   // one path of 51 atoms
        {240, {0, 120}, 0},   // two paths of 121 atoms: past the limit
        {250, {0, 125}, 0},
    };
    for (const Case &c : cases) {
        std::string smi = ring_smiles(c.n, c.centres);
        Decoded d(smi.c_str());
        ASSERT_NE(d.ens, nullptr);
        mark_centres(d, c.n, c.centres);
        EXPECT_EQ(count_nonzero(descriptors(d)), c.bonds) << c.n << " " << c.centres[1];
    }
    // 50 candidates in a first ring, a 1,4-pair beyond them in a second.
    std::vector<int> many;
    for (int i = 0; i < 50; i++) many.push_back(2 * i);
    std::string smi = ring_smiles(100, many) + "." + "CC1CCC(C)CC1";
    Decoded d(smi.c_str());
    ASSERT_NE(d.ens, nullptr);
    // The first ring's centres, then the pair of the second ring.
    zkit_atom *p1 = d.heavy(151), *p4 = d.heavy(154);
    std::vector<std::pair<zkit_atom *, long>> sg, ls;
    {
        int idx = 0;
        for (int i = 0; i < 100; i++) {
            if (i % 2 == 0) {
                sg.push_back({d.heavy(idx), 4});
                ls.push_back({d.heavy(idx), 1});
                idx++;
            }
            idx++;
        }
    }
    sg.push_back({p1, 4});
    sg.push_back({p4, 4});
    ls.push_back({p1, 1});
    ls.push_back({p4, 1});
    d.store(kA_STEREOGENIC, sg);
    d.store(kA_LABEL_STEREO, ls);
    ASSERT_NE(pattern_of(d, ZBfindBond(d.heavy(0), d.heavy(2), nullptr, 0)).descriptor, -9999);
    for (zkit_chemobj *b = d.ens->b.first; b; b = b->next) {
        zkit_bond *bond = reinterpret_cast<zkit_bond *>(b);
        bool second = bond->atoms[0] == p1 || bond->atoms[1] == p1 || bond->atoms[0] == p4 || bond->atoms[1] == p4;
        if (second) {
            EXPECT_EQ(pattern_of(d, bond).descriptor, 0);
        }
    }
    // The same pair alone gets its values.
    Decoded alone("CC1CCC(C)CC1");
    alone.store(kA_STEREOGENIC, {{alone.heavy(1), 4}, {alone.heavy(4), 4}});
    alone.store(kA_LABEL_STEREO, {{alone.heavy(1), 1}, {alone.heavy(4), 1}});
    EXPECT_EQ(count_nonzero(descriptors(alone)), 6);
}

TEST_F(Topology, PatternTraceLines) {
    FILE *fp = tmpfile();
    globcontrol.tracefp = fp;
    globcontrol.tracemask = 0x80;  // STEREO
    {
        Decoded d("C[C@H]1CCCC[C@@H]1C");
        descriptors(d);
        Decoded far("CC1CCC(C)CC1");
        far.store(kA_STEREOGENIC, {{far.heavy(1), 4}, {far.heavy(4), 4}});
        far.store(kA_LABEL_STEREO, {{far.heavy(1), 1}, {far.heavy(4), 1}});
        descriptors(far);
    }
    globcontrol.tracemask = 0;
    globcontrol.tracefp = nullptr;
    rewind(fp);
    std::string text;
    for (int c; (c = fgetc(fp)) != EOF;) text.push_back(static_cast<char>(c));
    fclose(fp);
    EXPECT_NE(text.find("set direct bond "), std::string::npos) << text;
    EXPECT_NE(text.find("set indirect bond "), std::string::npos) << text;
    const size_t far = text.find("set indirect bond ");
    ASSERT_NE(far, std::string::npos);
    EXPECT_NE(text.find(" to ring pattern -2 with primary substituents ", far), std::string::npos) << text;
}

TEST_F(Topology, RingAtomPairNeighbour) {
    Decoded d("C1CCCCC1CC");
    ASSERT_NE(d.ens, nullptr);
    PropAccess rt;
    ZBinitPac(&rt, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("R_TYPE"), d.major(), 0, nullptr, &rt), 1);
    auto *ring = reinterpret_cast<zkit_chemobj_container *>(d.ens->r.first);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->nobjs, 6u);
    auto m = [&](int i) { return reinterpret_cast<zkit_atom *>(ring->objs[i]); };
    // Across the wrap-around of the ring order, both ways.
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(0), m(1), &rt), m(5));
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(0), m(5), &rt), m(1));
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(5), m(0), &rt), m(4));
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(2), m(3), &rt), m(1));
    // Not adjacent in a ring, or outside it.
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(0), m(2), &rt), nullptr);
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(d.heavy(6), d.heavy(7), &rt), nullptr);
    EXPECT_EQ(ZBfindRingAtomPairNeighbor(m(0), m(1), nullptr), nullptr);
}

}  // namespace
