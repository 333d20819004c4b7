// 3D hydrogen placement: one case per local geometry, a terminal carbon at
// the origin with its ligand at (1.5, 0, 0) and bond length 1 unless said
// otherwise, bonds off the xy plane, missing ligands and the status bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zb_editbuild.h"
#include "zorbek.h"

using namespace zbtest;

namespace {

// Checks the library's hydrogen placement routines against positions worked out by hand. Each test
// builds a Placed from a SMILES string, gives chosen heavy atoms coordinates with place(),
// collects the hydrogens of one centre with hs(), calls a routine and compares what at_of() and
// marked() read back. The status bits beside each coordinate carry the state between these steps:
// place() sets one of two bits, while marked() asks for both. Neighbours have to be placed before
// the call, and a hydrogen placed by one call can act as a ligand in the next, so many cases start
// from a fresh Placed.
class Hadd3D : public ::testing::Test {
  protected:
    void SetUp() override { editing_setup(); }
};

// An ensemble whose heavy atoms get positions; hydrogens have none yet.
struct Placed {
    Ens ens;
    PropAccess xyz, btype;
    std::vector<zkit_atom *> at;
    explicit Placed(const char *smiles) : ens(smiles) {
        // The argument list ends at the first null pointer, which therefore has to stay last.
        ZBinitPacs(nullptr, &xyz, &btype, static_cast<PropAccessP>(nullptr));
        EXPECT_GT(ZBattachProp(ZBPROP(kA_XYZ), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                               &xyz),
                  0);
        EXPECT_TRUE(ZBneed(ZBPROP(kB_TYPE), reinterpret_cast<zkit_majorobj *>(ens.e), 0,
                           nullptr, &btype));
        at = heavy(ens);
        // Attaching the property gave each atom a default vector. Clearing both bits on heavy
        // atoms and hydrogens alike makes them count as unplaced until place() or a placement
        // routine sets bits again.
        for (zkit_atom *a : atoms(ens)) O(a)->ok[xyz.slot] &= ~(FILTERSTAT_NONDEFAULT | FILTERSTAT_NONMAGIC);
    }
    static zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }
    // Returns void because ASSERT_EQ leaves the function with a plain return. The vector is
    // resized to three elements before they are written.
    void place(zkit_atom *a, double x, double y, double z) {
        PropValue *c = &O(a)->pval[xyz.slot];
        ASSERT_EQ(ZBresizeVector(c, 3, P_FLOATVEC, ens->context, nullptr), 1);
        c->fv.elements[0] = static_cast<float>(x);
        c->fv.elements[1] = static_cast<float>(y);
        c->fv.elements[2] = static_cast<float>(z);
        // Sets only the NONMAGIC bit, so an atom positioned here still fails marked(). That is how
        // a test can tell a position written by the library from one it supplied itself.
        O(a)->ok[xyz.slot] |= FILTERSTAT_NONMAGIC;
    }
    Vec3 at_of(zkit_atom *a) {
        const FloatVec &f = O(a)->pval[xyz.slot].fv;
        // NaN fails every EXPECT_NEAR and EXPECT_GT, so a vector that is too short cannot pass as
        // a position. An atom that was never placed normally returns its default coordinates
        // instead.
        if (f.size < 3) return Vec3{NAN, NAN, NAN};
        return Vec3{f.elements[0], f.elements[1], f.elements[2]};
    }
    bool marked(zkit_atom *a) {
        return (O(a)->ok[xyz.slot] & (FILTERSTAT_NONDEFAULT | FILTERSTAT_NONMAGIC)) ==
               (FILTERSTAT_NONDEFAULT | FILTERSTAT_NONMAGIC);
    }
    // The hydrogens on a heavy atom.
    std::vector<zkit_atom *> hs(zkit_atom *a) {
        std::vector<zkit_atom *> v;
        // The result follows the order of the atom's bond list, and tests that expect h[0] and
        // h[1] on particular sides depend on that order.
        for (uint32_t i = 0; i < a->nabonds; i++)
            for (uint32_t j = 0; j < a->bonds[i]->nbatoms; j++) {
                zkit_atom *n = a->bonds[i]->atoms[j];
                if (n != a && get(ens, n, kA_ELEMENT) == 1) v.push_back(n);
            }
        return v;
    }
    PropAccessP X() { return &xyz; }
    PropAccessP B() { return &btype; }
};

// Coordinates are stored as floats while the expected values are doubles, hence a tolerance rather
// than equality.
void expect_at(const Vec3 &v, double x, double y, double z, double tol = 1e-5) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The vertex is the middle argument, c. The result is in degrees, as the comparisons with 120 and
// 109.5 require.
double angle(const Vec3 &a, const Vec3 &c, const Vec3 &b) {
    Vec3 u, w;
    ZBsubtractVec3Vec3(&u, &a, &c);
    ZBsubtractVec3Vec3(&w, &b, &c);
    return ZBangleVec3(&u, &w, 0);
}

TEST_F(Hadd3D, TerminalPlacementsFromOneLigand) {
    Placed p("CC");
    zkit_atom *c = p.at[0], *l = p.at[1];
    p.place(c, 0, 0, 0);
    p.place(l, 1.5, 0, 0);
    auto h = p.hs(c);
    ASSERT_EQ(h.size(), 3u);
    const Vec3 C{0, 0, 0}, L{1.5, 0, 0};

    ASSERT_EQ(ZBaddSPHydrogen3D(p.X(), p.B(), c, h[0], 1.0), 1);
    expect_at(p.at_of(h[0]), -1, 0, 0);
    EXPECT_TRUE(p.marked(h[0]));

    // A new molecule, because h[0] of p now has a position and would count as a second ligand.
    Placed q("CC");
    q.place(q.at[0], 0, 0, 0);
    q.place(q.at[1], 1.5, 0, 0);
    auto qh = q.hs(q.at[0]);
    ASSERT_EQ(ZBaddSP2Hydrogen3D(q.X(), q.B(), q.at[0], qh[0], 1.0), 1);
    expect_at(q.at_of(qh[0]), -0.5, std::sqrt(3.0) / 2, 0);
    EXPECT_NEAR(angle(q.at_of(qh[0]), C, L), 120, 1e-3);
    // The next trigonal hydrogen has two ligands now: along the sum of the
    // bond vectors from them (not of unit vectors), (-1.5, 0, 0) + (0.5, -0.866, 0).
    ASSERT_EQ(ZBaddSP2Hydrogen3D(q.X(), q.B(), q.at[0], qh[1], 1.0), 1);
    // The sum (-1, -0.866, 0) has length 1.323, which gives about (-0.756, -0.655, 0). Summing
    // unit vectors would give (-0.5, -0.866, 0) instead, so this case tells the two rules apart.
    Vec3 want{-1.0, -std::sqrt(3.0) / 2, 0};
    ZBnormalizeVec3(&want);
    expect_at(q.at_of(qh[1]), want.x, want.y, want.z);

    Placed m("CC");
    m.place(m.at[0], 0, 0, 0);
    m.place(m.at[1], 1.5, 0, 0);
    auto mh = m.hs(m.at[0]);
    ASSERT_EQ(ZBaddMethylHydrogen3D(m.X(), m.B(), m.at[0], mh[0], 1.0), 1);
    EXPECT_NEAR(angle(m.at_of(mh[0]), C, L), 109.5, 1e-3);
    EXPECT_NEAR(m.at_of(mh[0]).z, 0, 1e-6);

    // The expected point lies on the +x axis, the same side as the ligand, at the requested length
    // of 0.7.
    ASSERT_EQ(ZBaddArbitraryHydrogen3D(p.X(), c, h[1], 0.7), 1);
    expect_at(p.at_of(h[1]), 0.7, 0, 0);
    EXPECT_TRUE(p.marked(h[1]));
}

// Turning a bond about the z axis leaves a bond along z where it was, so a rotation confined to
// the xy plane would put the hydrogens on the bond itself. Only angles and distances are checked,
// since the direction around the bond is not fixed here.
TEST_F(Hadd3D, BondsAlongZGetDistinctHydrogensOffTheBond) {
    Placed p("C=C");
    zkit_atom *c = p.at[0], *l = p.at[1];
    p.place(c, 0, 0, 0);
    p.place(l, 0, 0, 1.5);
    const Vec3 C{0, 0, 0}, L{0, 0, 1.5};
    auto h = p.hs(c);
    ASSERT_EQ(h.size(), 2u);
    ASSERT_EQ(ZBaddVinylHydrogens3D(p.X(), p.B(), c, h[0], h[1], 1.0), 1);
    const Vec3 h0 = p.at_of(h[0]), h1 = p.at_of(h[1]);
    EXPECT_NEAR(angle(h0, C, L), 120, 1e-3);
    EXPECT_NEAR(angle(h1, C, L), 120, 1e-3);
    // Two unit bonds on opposite sides, each at 120 degrees to the axis, end sqrt(3) = 1.732
    // apart. Coinciding hydrogens would meet both angle checks but give 0 here.
    EXPECT_GT(ZBdistancePoint3Point3(&h0, &h1), 1.5);

    Placed q("CC");
    q.place(q.at[0], 0, 0, 0);
    q.place(q.at[1], 0, 0, 1.5);
    auto qh = q.hs(q.at[0]);
    ASSERT_EQ(ZBaddSP2Hydrogen3D(q.X(), q.B(), q.at[0], qh[0], 1.0), 1);
    EXPECT_NEAR(angle(q.at_of(qh[0]), C, L), 120, 1e-3);
    ASSERT_EQ(ZBaddMethylHydrogen3D(q.X(), q.B(), q.at[0], qh[1], 1.0), 1);
    EXPECT_NEAR(angle(q.at_of(qh[1]), C, L), 109.5, 1e-3);

    // A bond off every plane: still 120 degrees from it.
    Placed r("CC");
    r.place(r.at[0], 0, 0, 0);
    // The length is again 1.5: sqrt(0.25 + 1 + 1).
    r.place(r.at[1], 0.5, 1, 1);
    auto rh = r.hs(r.at[0]);
    ASSERT_EQ(ZBaddSP2Hydrogen3D(r.X(), r.B(), r.at[0], rh[0], 1.0), 1);
    EXPECT_NEAR(angle(r.at_of(rh[0]), C, Vec3{0.5, 1, 1}), 120, 1e-3);
}

TEST_F(Hadd3D, ChainsAndVinylGroups) {
    // Methyl on M-L-C: parallel to M-L.
    Placed p("CCC");
    p.place(p.at[2], 0, 0, 0);
    p.place(p.at[1], 1.5, 0, 0);
    p.place(p.at[0], 2.0, 1.4, 0);
    auto h = p.hs(p.at[2]);
    ASSERT_EQ(ZBaddMethylHydrogen3D(p.X(), p.B(), p.at[2], h[0], 1.0), 1);
    // L minus M is (1.5 - 2.0, 0 - 1.4, 0). Scaled to length 1 it is about (-0.336, -0.942, 0),
    // which puts the hydrogen on the side of the chain away from M.
    Vec3 w{-0.5, -1.4, 0};
    ZBnormalizeVec3(&w);
    expect_at(p.at_of(h[0]), w.x, w.y, w.z);

    // Vinyl on a centre with two substituents: parallel to L-M1 and L-M2.
    Placed v("C=C(C)C");
    v.place(v.at[0], 0, 0, 0);
    v.place(v.at[1], 1.5, 0, 0);
    v.place(v.at[2], 2.25, 1.3, 0);
    v.place(v.at[3], 2.25, -1.3, 0);
    auto vh = v.hs(v.at[0]);
    ASSERT_EQ(vh.size(), 2u);
    ASSERT_EQ(ZBaddVinylHydrogens3D(v.X(), v.B(), v.at[0], vh[0], vh[1], 1.0), 1);
    // Each hydrogen points away from one substituent: vh[0] gets L - M1 = (1.5 - 2.25, 0 - 1.3, 0)
    // and vh[1] its mirror image. Swapping the two substituents would swap the expected values.
    Vec3 a{-0.75, -1.3, 0}, b{-0.75, 1.3, 0};
    ZBnormalizeVec3(&a);
    ZBnormalizeVec3(&b);
    expect_at(v.at_of(vh[0]), a.x, a.y, a.z);
    expect_at(v.at_of(vh[1]), b.x, b.y, b.z);

    // Vinyl without a second shell: +-120 degrees in the xy plane.
    Placed e("C=C");
    e.place(e.at[0], 0, 0, 0);
    e.place(e.at[1], 1.5, 0, 0);
    auto eh = e.hs(e.at[0]);
    ASSERT_EQ(ZBaddVinylHydrogens3D(e.X(), e.B(), e.at[0], eh[0], eh[1], 1.0), 1);
    expect_at(e.at_of(eh[0]), -0.5, std::sqrt(3.0) / 2, 0);
    expect_at(e.at_of(eh[1]), -0.5, -std::sqrt(3.0) / 2, 0);

    // Methylene between two ligands: the two tetrahedral positions.
    Placed m("CCC");
    m.place(m.at[1], 0, 0, 0);
    m.place(m.at[0], 1.5, 0, 0);
    m.place(m.at[2], -0.5, 1.4, 0);
    auto mh = m.hs(m.at[1]);
    ASSERT_EQ(mh.size(), 2u);
    ASSERT_EQ(ZBaddMethyleneHydrogens3D(m.X(), m.B(), m.at[1], mh[0], mh[1], 1.0), 1);
    const Vec3 C{0, 0, 0}, h0 = m.at_of(mh[0]), h1 = m.at_of(mh[1]);
    EXPECT_NEAR(ZBlenVec3(&h0), 1, 1e-5);
    // Equal x and y with opposite z means the pair is mirrored in the xy plane, which holds the
    // centre and both ligands.
    EXPECT_NEAR(h0.x, h1.x, 1e-5);
    EXPECT_NEAR(h0.y, h1.y, 1e-5);
    EXPECT_NEAR(h0.z, -h1.z, 1e-5);
    // Two hydrogens lying in the ligand plane would have z = 0 and still pass the mirror checks;
    // this bound rules them out.
    EXPECT_GT(std::fabs(h0.z), 0.5);
    for (const Vec3 &hv : {h0, h1}) {
        EXPECT_GT(angle(hv, C, Vec3{1.5, 0, 0}), 105);
        EXPECT_GT(angle(hv, C, Vec3{-0.5, 1.4, 0}), 105);
    }
}

TEST_F(Hadd3D, TertiaryAndQuaternaryCentres) {
    // Makes (s, s, s) a vector of length 1.5. The three ligands take three corners of a
    // tetrahedron, their sum is (s, s, -s), and the opposite direction (-u, -u, u) is the free
    // corner.
    const double s = 1.5 / std::sqrt(3.0);
    Placed t("CC(C)C");
    t.place(t.at[1], 0, 0, 0);
    t.place(t.at[0], s, s, s);
    t.place(t.at[2], s, -s, -s);
    t.place(t.at[3], -s, s, -s);
    auto h = t.hs(t.at[1]);
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(ZBaddTertiaryHydrogen3D(t.X(), t.B(), t.at[1], h[0], 1.0), 1);
    const double u = 1 / std::sqrt(3.0);
    expect_at(t.at_of(h[0]), -u, -u, u);

    // Three ligands in one plane: along its normal, with the warning.
    Placed f("CC(C)C");
    // The three bond vectors add up to zero, (1.5 - 0.75 - 0.75, 1.3 - 1.3, 0), so their sum gives
    // no direction to point away from. Either side of the plane is accepted, hence the fabs on z
    // below.
    f.place(f.at[1], 0, 0, 0);
    f.place(f.at[0], 1.5, 0, 0);
    f.place(f.at[2], -0.75, 1.3, 0);
    f.place(f.at[3], -0.75, -1.3, 0);
    auto fh = f.hs(f.at[1]);
    FILE *trace = std::tmpfile();
    FILE *oldfp = globcontrol.tracefp;
    const uint64_t oldmask = globcontrol.tracemask;
    // The trace settings are global, so they are redirected for this one call and restored before
    // the ASSERT, which would otherwise leave the test with them still changed.
    globcontrol.tracefp = trace;
    globcontrol.tracemask = 1u << 24;
    const int placed = ZBaddTertiaryHydrogen3D(f.X(), f.B(), f.at[1], fh[0], 1.0);
    globcontrol.tracefp = oldfp;
    globcontrol.tracemask = oldmask;
    ASSERT_EQ(placed, 1);
    const Vec3 n = f.at_of(fh[0]);
    EXPECT_NEAR(std::fabs(n.z), 1, 1e-5);
    // A stream that was just written has to be repositioned before it can be read.
    std::rewind(trace);
    char line[512] = "";
    std::string text;
    while (std::fgets(line, sizeof line, trace)) text += line;
    std::fclose(trace);
    EXPECT_NE(text.find("warning: adding H to normal of flat plane spanned by 3 ligands instead "
                        "of tetraeder gap"),
              std::string::npos)
        << text;

    // Three ligands on one line: across it.
    Placed c("CC(C)C");
    // Ligands at 1.5, -1.5 and 3.0 on the x axis span no plane and so have no normal. Any
    // direction across the line is accepted: x is 0 and the length is 1.
    c.place(c.at[1], 0, 0, 0);
    c.place(c.at[0], 1.5, 0, 0);
    c.place(c.at[2], -1.5, 0, 0);
    c.place(c.at[3], 3.0, 0, 0);
    auto ch = c.hs(c.at[1]);
    ASSERT_EQ(ZBaddTertiaryHydrogen3D(c.X(), c.B(), c.at[1], ch[0], 1.0), 1);
    const Vec3 cv = c.at_of(ch[0]);
    EXPECT_NEAR(cv.x, 0, 1e-6);
    EXPECT_NEAR(ZBlenVec3(&cv), 1, 1e-5);

    Placed q("[PH](C)(C)(C)C");
    q.place(q.at[0], 0, 0, 0);
    q.place(q.at[1], 1.5, 0, 0);
    q.place(q.at[2], -1.5, 0, 0);
    q.place(q.at[3], 0, 1.5, 0);
    q.place(q.at[4], 0, 0, 1.5);
    auto qh = q.hs(q.at[0]);
    ASSERT_EQ(qh.size(), 1u);
    ASSERT_EQ(ZBaddQuarternaryHydrogen3D(q.X(), q.B(), q.at[0], qh[0], 1.0), 1);
    // The ligands on +x and -x cancel, leaving the sum (0, 1.5, 1.5). The hydrogen points the
    // opposite way, at unit length.
    expect_at(q.at_of(qh[0]), 0, -M_SQRT1_2, -M_SQRT1_2);
}

TEST_F(Hadd3D, MissingLigandsWriteNothing) {
    Placed p("CC(C)C");
    p.place(p.at[1], 0, 0, 0);
    p.place(p.at[0], 1.5, 0, 0);  // one ligand of three placed
    auto h = p.hs(p.at[1]);
    EXPECT_EQ(ZBaddTertiaryHydrogen3D(p.X(), p.B(), p.at[1], h[0], 1.0), 0);
    EXPECT_EQ(ZBaddQuarternaryHydrogen3D(p.X(), p.B(), p.at[1], h[0], 1.0), 0);
    EXPECT_EQ(ZBaddMethyleneHydrogens3D(p.X(), p.B(), p.at[1], h[0], nullptr, 1.0), 0);
    EXPECT_FALSE(p.marked(h[0]));
    // Exact comparison works because 123456 is a whole number that a float holds without rounding.
    EXPECT_EQ(p.at_of(h[0]).x, 123456.0);  // still the default: no coordinates

    Placed lone("CC");
    lone.place(lone.at[0], 0, 0, 0);  // its neighbour has no position
    auto lh = lone.hs(lone.at[0]);
    // These three share one signature and can run in a loop; the vinyl routine takes two hydrogens
    // and is called separately.
    for (auto fn : {ZBaddSPHydrogen3D, ZBaddSP2Hydrogen3D, ZBaddMethylHydrogen3D})
        EXPECT_EQ(fn(lone.X(), lone.B(), lone.at[0], lh[0], 1.0), 0);
    EXPECT_EQ(ZBaddVinylHydrogens3D(lone.X(), lone.B(), lone.at[0], lh[0], lh[1], 1.0), 0);
    EXPECT_FALSE(lone.marked(lh[0]));
    EXPECT_FALSE(lone.marked(lh[1]));
}

}  // namespace

namespace {

TEST_F(Hadd3D, AlleneEndsLieAcrossTheFarEndsPlane) {
    // H2C=C=C(CH3)2: the far end's substituents lie in the xy plane, so the
    // hydrogens of the near end lie in the plane across it (here xz).
    Placed p("C=C=C(C)C");
    p.place(p.at[0], 0, 0, 0);
    p.place(p.at[1], 1.3, 0, 0);
    p.place(p.at[2], 2.6, 0, 0);
    p.place(p.at[3], 3.35, 1.3, 0);
    p.place(p.at[4], 3.35, -1.3, 0);
    PropAccess allene;
    ZBinitPac(&allene, nullptr);
    ASSERT_TRUE(ZBneed(ZBPROP(131), reinterpret_cast<zkit_majorobj *>(p.ens.e), 0, nullptr,
                       &allene));
    ASSERT_EQ(get(p.ens, p.at[0], 131), 2);  // an odd allene
    auto h = p.hs(p.at[0]);
    ASSERT_EQ(h.size(), 2u);
    ASSERT_EQ(ZBaddVinylHydrogens3D(p.X(), p.B(), p.at[0], h[0], h[1], 1.0), 1);
    // hx is -1/sqrt(3) and hz is sqrt(2/3) * sqrt(3)/2 = 0.7071, so l is 0.9129 and the expected
    // points are about (-0.632, 0, -0.775) and (-0.632, 0, 0.775). That is some 129 degrees from
    // the double bond, not 120.
    const double hx = -0.5773502691896258, hz = 0.816496580927726 * std::sqrt(3.0) / 2;
    const double l = std::sqrt(hx * hx + hz * hz);
    expect_at(p.at_of(h[0]), hx / l, 0, -hz / l, 1e-4);
    expect_at(p.at_of(h[1]), hx / l, 0, hz / l, 1e-4);

    // With one substituent of the far end still unplaced, it is placed
    // first (trigonal at the far end) and the near end follows it.
    Placed q("C=C=C(C)C");
    q.place(q.at[0], 0, 0, 0);
    q.place(q.at[1], 1.3, 0, 0);
    q.place(q.at[2], 2.6, 0, 0);
    q.place(q.at[3], 3.35, 1.3, 0);
    auto qh = q.hs(q.at[0]);
    ASSERT_EQ(ZBaddVinylHydrogens3D(q.X(), q.B(), q.at[0], qh[0], qh[1], 1.0), 1);
    // The test never calls place() for at[4], so both bits being set shows that the vinyl call
    // gave it a position. Its z stays 0 because the far end's other atoms all lie in the xy plane.
    EXPECT_TRUE(q.marked(q.at[4]));
    EXPECT_NEAR(q.at_of(q.at[4]).z, 0, 1e-5);
    EXPECT_NEAR(q.at_of(qh[0]).z, -q.at_of(qh[1]).z, 1e-5);
}

}  // namespace
