// 3D queries: constraint groups (distances, angles, torsions, point-line
// and point-plane distances, line-line and plane-plane angles, exclusion
// spheres) tested on the coordinates of the images, conformer by
// conformer; the group coordinates through the property engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zb_smilesfix.h"
#include "zb_ssquery.h"
#include "zorbek.h"

using zbsmi::Smiles;
using namespace zbss;

namespace {

constexpr unsigned kNoH = ZB_SMILES_NOHYDROGENS;
constexpr int kA_XYZ = 51;

enum : int {
    kDistance = 1, kAngle = 2, kTorsion = 3, kCentroid = 4, kSphere = 5, kPlane = 8, kLine = 9,
    kPointLine = 10, kPointPlane = 11, kLineLine = 12, kPlanePlane = 13, kLinePointVector = 14,
    kPlaneFromLine = 16,
};

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// A_CONFORMER of every atom of e: conformers[k][atom].
void set_conformers(zkit_ens *e, const std::vector<std::vector<P3>> &conformers) {
    const int type = ZBdecodeValueType("conformers", 0);
    ASSERT_GE(type, 0);
    ASSERT_NE(zbtest_def("A_CONFORMER", P_ATOM, static_cast<PropValueType>(type)), nullptr);
    PropAccess pac = access(e, "A_CONFORMER");
    ASSERT_GE(pac.slot, 0);
    size_t i = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next, i++) {
        std::vector<float> f;
        for (const auto &c : conformers) {
            f.push_back(float(c.at(i).x));
            f.push_back(float(c.at(i).y));
            f.push_back(float(c.at(i).z));
        }
        PropValue *v = &o->pval[pac.slot];
        ZBfreePropValue(v, static_cast<PropValueType>(type), e->context, nullptr);
        PropValue t = pv_null;
        t.fv.size = static_cast<uint32_t>(conformers.size());
        t.fv.elements = f.data();
        *v = ZBdupPropValue(&t, static_cast<PropValueType>(type), pac.ps, e->context, nullptr);
    }
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
}

struct Result {
    int result = 0, conformer = -9, matched_conformer = -9;
};

int remember(void *d, MatchP r) {
    static_cast<Result *>(d)->matched_conformer = static_cast<int>(r->matched_conformer);
    return 1;
}

Result match(zkit_ens *s, zkit_ens *q, uint64_t cmpflags = 0) {
    Result res;
    res.result = ZBmatchSS(O(s), O(q), nullptr, 0, 0, 0, 0, cmpflags, 0, 0x40, 0, MATCH_ALL,
                           SSOVERLAP_NONE, 100, 0, 0, 0.0, 0, nullptr, nullptr, remember, &res, nullptr,
                           nullptr, nullptr, &res.conformer);
    return res;
}

// The query and structure: an unsymmetric chain C-C-C-N so that the
// mapping is unique.
constexpr const char *kChain = "CCCN";

P3 on_circle(double r, double degrees) {
    const double a = degrees * M_PI / 180.0;
    return P3{r * std::cos(a), r * std::sin(a), 0};
}

// Torsion t of atoms 0-1-2-3 about the x axis.
std::vector<P3> torsion_points(double t) {
    const double a = t * M_PI / 180.0;
    return {P3{0, 1, 0}, P3{0, 0, 0}, P3{1.5, 0, 0}, P3{1.5, std::cos(a), std::sin(a)}};
}

std::vector<P3> line_points(double d) { return {P3{0, 0, 0}, P3{1, 0, 0}, P3{2, 0, 0}, P3{1, d, 0}}; }

TEST(Constraints3D, OneConstraintTable) {
    struct Row {
        const char *what;
        std::vector<GroupSpec> groups;
        std::vector<P3> xyz;
        int count;
    };
    const std::vector<P3> straight = {P3{0, 0, 0}, P3{1.5, 0, 0}, P3{3, 0, 0}, P3{4.5, 0, 0}};
    auto distance = [](double d) { return std::vector<P3>{P3{0, 0, 0}, P3{d, 0, 0}, P3{d, 2, 0}, P3{d, 2, 2}}; };
    auto with_nan = [](std::vector<P3> v, size_t i) {
        v[i].x = std::nan("");
        return v;
    };
    auto angle = [](double t) { return std::vector<P3>{P3{1.5, 0, 0}, P3{0, 0, 0}, on_circle(1.5, t), P3{5, 5, 5}}; };
    const std::vector<Row> rows = {
        // bounds in either order
        {"distance 2.7", {{kDistance, {0, 1}, 3.0f, 2.5f}}, distance(2.7), 1},
        {"distance 2.5", {{kDistance, {0, 1}, 3.0f, 2.5f}}, distance(2.5), 1},
        {"distance 3.0", {{kDistance, {0, 1}, 3.0f, 2.5f}}, distance(3.0), 1},
        {"distance 2.4", {{kDistance, {0, 1}, 3.0f, 2.5f}}, distance(2.4), 0},
        {"distance 3.1", {{kDistance, {0, 1}, 3.0f, 2.5f}}, distance(3.1), 0},
        {"angle 109.5", {{kAngle, {0, 1, 2}, 100, 120}}, angle(109.5), 1},
        {"angle 90", {{kAngle, {0, 1, 2}, 100, 120}}, angle(90), 0},
        // torsions are signed and their range is an arc
        {"torsion 0 in -60..60", {{kTorsion, {0, 1, 2, 3}, -60, 60}}, torsion_points(0), 1},
        {"torsion 30 in -60..60", {{kTorsion, {0, 1, 2, 3}, -60, 60}}, torsion_points(30), 1},
        {"torsion -30 in -60..60", {{kTorsion, {0, 1, 2, 3}, -60, 60}}, torsion_points(-30), 1},
        {"torsion 180 in -60..60", {{kTorsion, {0, 1, 2, 3}, -60, 60}}, torsion_points(180), 0},
        {"torsion 60 in 50..70", {{kTorsion, {0, 1, 2, 3}, 50, 70}}, torsion_points(60), 1},
        {"torsion -60 in 50..70", {{kTorsion, {0, 1, 2, 3}, 50, 70}}, torsion_points(-60), 0},
        {"torsion -170 in 160..200", {{kTorsion, {0, 1, 2, 3}, 160, 200}}, torsion_points(-170), 1},
        {"torsion of a straight chain", {{kTorsion, {0, 1, 2, 3}, -180, 180}}, straight, 0},
        // point-line distances: a two-point line and a fitted three-point line
        {"point-line 2 points", {{kLine, {0, 2}}, {kPointLine, {3, -1}, 1.9f, 2.1f}}, line_points(2), 1},
        {"point-line 2 points off", {{kLine, {0, 2}}, {kPointLine, {3, -1}, 1.9f, 2.1f}}, line_points(3), 0},
        {"point-line 3 points", {{kLine, {0, 1, 2}}, {kPointLine, {3, -1}, 1.9f, 2.1f}}, line_points(2), 1},
        // a centroid's distance from a best-fit plane
        {"centroid-plane", {{kPlane, {0, 1, 2}}, {kCentroid, {3}}, {kPointPlane, {-2, -1}, 0.9f, 1.1f}},
         {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}, P3{0.3, 0.3, 1}}, 1},
        {"centroid-plane far", {{kPlane, {0, 1, 2}}, {kCentroid, {3}}, {kPointPlane, {-2, -1}, 0.9f, 1.1f}},
         {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}, P3{0.3, 0.3, -2}}, 0},
        // line-line and plane-plane angles
        {"line-line 90", {{kLine, {0, 1}}, {kLine, {2, 3}}, {kLineLine, {-1, -2}, 80, 100}},
         {P3{0, 0, 0}, P3{1, 0, 0}, P3{2, 0, 0}, P3{2, 1, 0}}, 1},
        {"line-line 0", {{kLine, {0, 1}}, {kLine, {2, 3}}, {kLineLine, {-1, -2}, 80, 100}}, straight, 0},
        {"plane-plane 90", {{kPlane, {0, 1, 2}}, {kPlane, {1, 2, 3}}, {kPlanePlane, {-1, -2}, 85, 95}},
         {P3{0, 1, 0}, P3{0, 0, 0}, P3{1, 0, 0}, P3{1, 0, 1}}, 1},
        {"plane-plane 0", {{kPlane, {0, 1, 2}}, {kPlane, {1, 2, 3}}, {kPlanePlane, {-1, -2}, 85, 95}},
         {P3{0, 1, 0}, P3{0, 0, 0}, P3{1, 0, 0}, P3{1, -1, 0}}, 0},
        // exclusion spheres: an empty list never fails
        {"sphere, empty list", {{kSphere, {0}, 100, 0}}, straight, 1},
        {"sphere holding a listed atom", {{kSphere, {0}, 2, 0, {2}}}, straight, 0},
        {"sphere missing the listed atom", {{kSphere, {0}, 1, 0, {2}}}, straight, 1},
        // a coordinate that is not a number is never inside a sphere or a
        // range
        {"sphere, listed atom not a number", {{kSphere, {0}, 2, 0, {2}}}, with_nan(straight, 1), 1},
        {"sphere, centre not a number", {{kSphere, {0}, 2, 0, {2}}}, with_nan(straight, 0), 1},
        {"distance not a number", {{kDistance, {0, 1}, 0, 100}}, with_nan(straight, 1), 0},
        // a distance group of three members rejects at once
        {"distance of three members", {{kDistance, {0, 1, 2}, 0, 100}}, straight, 0},
        // a vector point on a line listed after it: computed in a later pass
        {"linepoint_vector forward", {{kLinePointVector, {0, -2}, 2, 0}, {kLine, {1, 2}}, {kDistance, {-1, 3}, 0, 0.01f}},
         {P3{0, 0, 0}, P3{0, 1, 0}, P3{0, 2, 0}, P3{0, 2, 0}}, 1},
        {"linepoint_vector forward off", {{kLinePointVector, {0, -2}, 2, 0}, {kLine, {1, 2}}, {kDistance, {-1, 3}, 0, 0.01f}},
         {P3{0, 0, 0}, P3{0, 1, 0}, P3{0, 2, 0}, P3{0, 3, 0}}, 0},
        // a plane through a point, normal to a line: the offset is that of
        // the plane through the point
        {"plane_from_line", {{kLine, {1, 2}}, {kPlaneFromLine, {0, -1}}, {kPointPlane, {3, -2}, 1.9f, 2.1f}},
         {P3{5, 5, 5}, P3{0, 0, 0}, P3{1, 0, 0}, P3{7, 0, 3}}, 1},
        {"plane_from_line off", {{kLine, {1, 2}}, {kPlaneFromLine, {0, -1}}, {kPointPlane, {3, -2}, 1.9f, 2.1f}},
         {P3{5, 5, 5}, P3{0, 0, 0}, P3{1, 0, 0}, P3{9, 0, 3}}, 0},
    };
    for (const Row &row : rows) {
        Smiles q(kChain, kNoH), s(kChain, kNoH);
        ASSERT_EQ(add_groups(q.ens, row.groups).size(), row.groups.size()) << row.what;
        set_xyz(s.ens, row.xyz);
        const Result r = match(s.ens, q.ens);
        EXPECT_EQ(r.result, row.count) << row.what;
        if (row.count) {
            EXPECT_EQ(r.conformer, -1) << row.what;
        }
    }
}

TEST(Constraints3D, Conformers) {
    // Only the third of three conformers has the two end atoms 2.5 apart.
    Smiles q(kChain, kNoH), s(kChain, kNoH);
    ASSERT_EQ(add_groups(q.ens, {{kDistance, {0, 3}, 2.4f, 2.6f}}).size(), 1u);
    auto conf = [](double d) { return std::vector<P3>{P3{0, 0, 0}, P3{1, 1, 0}, P3{2, 1, 0}, P3{d, 0, 0}}; };
    set_conformers(s.ens, {conf(4), conf(3), conf(2.5)});
    Result r = match(s.ens, q.ens);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.matched_conformer, 2);
    EXPECT_EQ(r.conformer, 2);
    // The exclusion sphere reads the conformer tried: it fails while atom
    // 3 (label 4) lies within 3 of atom 0.
    Smiles q2(kChain, kNoH);
    ASSERT_EQ(add_groups(q2.ens, {{kSphere, {0}, 3.0f, 0, {4}}}).size(), 1u);
    r = match(s.ens, q2.ens);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.conformer, 0);
    Smiles s2(kChain, kNoH);
    set_conformers(s2.ens, {conf(2.5), conf(2), conf(4)});
    r = match(s2.ens, q2.ens);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.conformer, 2);
    // A distance group of three members rejects at once, conformers or not.
    Smiles q3(kChain, kNoH);
    ASSERT_EQ(add_groups(q3.ens, {{kDistance, {0, 1, 3}, 0, 100}}).size(), 1u);
    EXPECT_EQ(match(s.ens, q3.ens).result, 0);
    // Without constraints: conformer 0 with conformers, -1 without.
    Smiles plain(kChain, kNoH), bare(kChain, kNoH);
    r = match(s.ens, plain.ens);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.matched_conformer, 0);
    EXPECT_EQ(r.conformer, 0);
    r = match(bare.ens, plain.ens);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.matched_conformer, -1);
    EXPECT_EQ(r.conformer, -1);
}

TEST(Constraints3D, MissingCoordinates) {
    // No A_XYZ and no conformers: the match is rejected.  With cmpflags
    // 0x100000000000000 nothing is computed (A_XYZ stays unattached).
    Smiles q(kChain, kNoH), s(kChain, kNoH), t(kChain, kNoH);
    ASSERT_EQ(add_groups(q.ens, {{kDistance, {0, 1}, 0, 100}}).size(), 1u);
    EXPECT_EQ(match(s.ens, q.ens, 0x100000000000000ull).result, 0);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneedValid(ZBPROP(kA_XYZ), major(s.ens), nullptr, &pac), 0);
    EXPECT_EQ(match(t.ens, q.ens).result, 0);
    ZBresetError(-1);
}

TEST(Constraints3D, GroupCoordinatesThroughThePropertyEngine) {
    // Outside a match G_XYZ is computed on the ensemble's own A_XYZ.
    Smiles e(kChain, kNoH);
    auto groups = add_groups(e.ens, {{kCentroid, {0, 1}}, {kPlane, {0, 1, 2}}, {kLine, {0, 1, 2}},
                                     {kDistance, {0, 1}, 0, 1}});
    ASSERT_EQ(groups.size(), 4u);
    set_xyz(e.ens, {P3{0, 0, 1}, P3{2, 0, 1}, P3{4, 2, 1}, P3{9, 9, 9}});
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("G_XYZ"), major(e.ens), 0, nullptr, &pac), 1);
    auto value = [&](zkit_chemobj_container *g) {
        const FloatVec &v = O(g)->pval[pac.slot].fv;
        return std::vector<float>(v.elements, v.elements + v.size);
    };
    EXPECT_EQ(value(groups[0]), (std::vector<float>{1, 0, 1}));
    const std::vector<float> plane = value(groups[1]);
    ASSERT_EQ(plane.size(), 4u);
    // the plane z = 1 in the form n.x + d = 0
    EXPECT_NEAR(std::fabs(plane[3]), 1.0, 1e-6);
    EXPECT_NEAR(plane[0] * plane[3], -1.0, 1e-6);
    const std::vector<float> line = value(groups[2]);
    ASSERT_EQ(line.size(), 6u);
    // the least-squares line through the three points: their centroid
    EXPECT_NEAR(line[0], 2.0, 1e-5);
    EXPECT_NEAR(line[1], 2.0 / 3, 1e-5);
    EXPECT_NEAR(line[2], 1.0, 1e-5);
    EXPECT_NEAR(line[5], 0.0, 1e-5);
    EXPECT_GT(line[3], 0.8);
    // Without coordinates G_XYZ cannot be computed.
    Smiles bare(kChain, kNoH);
    ASSERT_EQ(add_groups(bare.ens, {{kCentroid, {0}}}).size(), 1u);
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP("G_XYZ"), major(bare.ens), 0, nullptr, &pac), 0);
    ZBresetError(-1);
}

// The group coordinates read the images of a record's query atoms only for
// the groups of that query: the groups of another ensemble have atoms the
// record holds no cells for, and give no points.
TEST(Constraints3D, GroupsOfAnotherEnsembleThanTheRecordsQueryGiveNoPoints) {
    Smiles q("C", kNoH), s(kChain, kNoH), other(std::string(65000, 'C').c_str(), kNoH);
    ASSERT_NE(other.ens, nullptr);
    set_xyz(s.ens, {P3{0, 0, 0}, P3{1, 0, 0}, P3{2, 0, 0}, P3{3, 0, 0}});
    auto groups = add_groups(other.ens, {{kCentroid, {64999}}});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(ZBcreateChemobjListIndex(&other.ens->a), 1);
    ssmatch rec;
    ASSERT_NE(ZBinitSSMatchInfo(&rec, O(q.ens), nullptr, 0, 0, 0, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE, 10, 0, 0,
                                0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    PropAccess xyz = access(s.ens, "A_XYZ"), gxyz = access(other.ens, "G_XYZ");
    ASSERT_GE(xyz.slot, 0);
    ASSERT_GE(gxyz.slot, 0);
    rec.st.xyz = xyz;
    rec.st.has_xyz = 1;
    Vec3 points[2];
    EXPECT_EQ(ZBgetSingleGroupCoordinates(&rec, groups[0], &xyz, &gxyz, -1, 0, 1, points), 0);
    EXPECT_EQ(ZBgetAllGroupCoordinates(&rec, other.ens, &gxyz, -1), 0);
    ZBfreeSSMatchInfo(&rec);
}

}  // namespace
