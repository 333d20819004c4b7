// Vector and matrix math: text decoding, vector operations, transforms,
// intersections, plane fits, the eigen solver and axis labels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zorbek.h"

namespace {

// Compares the vector, matrix and axis-label functions with results worked out by hand, mostly
// within this absolute tolerance. Results come back through pointer arguments, while the return
// value (null or 0) reports input that has no answer, such as collinear points for a plane.
// Several tests reuse one matrix or vector from step to step, so the order of their statements
// matters.
constexpr double kTol = 1e-9;

void expect_vec(const Vec3 &v, double x, double y, double z, double tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(Vec3Text, DecodesNumbersAndKeywords) {
    // Rows with ok false carry zeros only as filler: the loop checks the null return and skips the
    // comparison.
    struct Case {
        const char *text;
        bool ok;
        double x, y, z;
    } cases[] = {
        {"[1 2 3]", true, 1, 2, 3},
        {"2.5", true, 2.5, 2.5, 2.5},
        {"1 2", false, 0, 0, 0},
        {"-Y", true, 0, -1, 0},
        {"xyz", true, 0.5773502691896257, 0.5773502691896257, 0.5773502691896257},
        {"-xz", true, -0.7071067811865476, 0, -0.7071067811865476},
        {"origin", true, 0, 0, 0},
        {"O", true, 0, 0, 0},
        {", (-1.5 0 4)", true, -1.5, 0, 4},
        {"", true, 0, 0, 0},
        {"   ", true, 0, 0, 0},
        {"1 2 3 4", false, 0, 0, 0},
        {"1,2,3", false, 0, 0, 0},
        {"north", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from 9 shows that blank text and "origin" really store zeros instead of leaving
        // the vector alone.
        Vec3 v{9, 9, 9};
        Vec3 *r = ZBdecodeVec3(&v, c.text);
        if (!c.ok) {
            EXPECT_EQ(r, nullptr) << c.text;
            continue;
        }
        ASSERT_EQ(r, &v) << c.text;
        expect_vec(v, c.x, c.y, c.z);
    }
    Vec3 v{9, 9, 9};
    // Null text counts as empty text: it succeeds and gives the zero vector.
    EXPECT_EQ(ZBdecodeVec3(&v, nullptr), &v);
    expect_vec(v, 0, 0, 0);
}

TEST(Vec3Ops, LengthsAnglesAndRounding) {
    Vec3 tiny{0, 0, 5e-8};
    // A length of 5e-8 is too short to give a direction, so the call returns null and leaves the
    // vector as it was.
    EXPECT_EQ(ZBnormalizeVec3(&tiny), nullptr);
    expect_vec(tiny, 0, 0, 5e-8);
    Vec3 zero{0, 0, 0};
    // A zero vector has no direction to keep, so the requested length is laid along x.
    ZBsetLengthVec3(&zero, 2);
    expect_vec(zero, 2, 0, 0);
    Vec3 v{3, 0, 4};
    ZBsetLengthVec3(&v, 10);
    expect_vec(v, 6, 0, 8);

    const Vec3 x{1, 0, 0}, y{0, 1, 0}, x2{2, 0, 0};
    EXPECT_NEAR(ZBangleVec3(&x, &y, 0), 90, kTol);
    EXPECT_NEAR(ZBangleVec3(&x, &x2, 1), 0, kTol);  // the dot product 2 is clamped
    // By now zero holds (2, 0, 0) from the call above, so this measures two parallel vectors; z0
    // below is a true zero vector.
    EXPECT_NEAR(ZBangleVec3(&x, &zero, 0), 0, kTol);
    Vec3 z0{0, 0, 0};
    EXPECT_EQ(ZBcosAngleVec3(&x, &z0, 0), 0);

    Vec3 c;
    ZBmultiplyVec3Vec3(&c, &x, &y);
    expect_vec(c, 0, 0, 1);
    const Vec3 z{0, 0, 2};
    // The sign depends on the argument order: 2 is the second argument dotted with the cross
    // product of the first and third, x . (y x z) = (1, 0, 0) . (2, 0, 0).
    EXPECT_NEAR(ZBmultiplyVec3Vec3Vec3(&y, &x, &z), 2, kTol);

    // Angles are brought into one positive turn: 3.5 pi loses 2 pi, -1.5 pi gains 2 pi.
    EXPECT_NEAR(ZBnormalizeAngle(3.5 * M_PI), 1.5 * M_PI, kTol);
    EXPECT_NEAR(ZBnormalizeAngle(-1.5 * M_PI), 0.5 * M_PI, kTol);
    // Halves round away from zero; rounding to even would give -2 and 2 here.
    EXPECT_EQ(irint(-2.5), -3);
    EXPECT_EQ(irint(2.5), 3);
    EXPECT_EQ(irint(2.4), 2);
    EXPECT_EQ(ZBcheckDoubleEquality(99.5, 100, 1), 1);
    // The bound is exclusive: a difference of exactly 1 already counts as unequal.
    EXPECT_EQ(ZBcheckDoubleEquality(99, 100, 1), 0);

    float f[3] = {1, 2, 3}, g[3] = {0.5f, 0.5f, 0.5f}, out[3];
    Vec3 d;
    ZBfillVec3FromFloatArrayDifference(&d, f, g);
    expect_vec(d, 0.5, 1.5, 2.5);
    ZBsumFloatArrayVec3(out, g, &d);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
}

TEST(Vec3Matrix, RotationsScalingAndTranslation) {
    double m[16];
    const Vec3 axis{0, 0, 1};
    // A null second point puts the axis through the origin. The angle is in degrees, and a
    // positive one turns x towards y about +z.
    ZBmake4x4RotationMatrix(m, &axis, nullptr, 90);
    EXPECT_EQ(m[15], 1);
    Vec3 r;
    const Vec3 px{1, 0, 0};
    ASSERT_NE(ZBrotateVec3(&r, m, &px), nullptr);
    expect_vec(r, 0, 1, 0);

    // About the vertical axis through (1, 1, 0): its points stay where they are.
    const Vec3 a{1, 1, 1}, b{1, 1, 0};
    ZBmake4x4RotationMatrix(m, &a, &b, 37);
    // The values of t reach beyond both defining points, since the axis is the whole line and not
    // just the stretch between them.
    for (double t : {-2.0, 0.0, 0.5, 3.0}) {
        const Vec3 p{1, 1, t};
        ZBrotateVec3(&r, m, &p);
        expect_vec(r, 1, 1, t);
    }
    const Vec3 off{2, 1, 0};
    ZBrotateVec3(&r, m, &off);
    // The point starts 1 away from the axis at the height of b, and a rotation keeps that distance
    // whatever the angle.
    EXPECT_NEAR(ZBdistancePoint3Point3(&r, &b), 1, kTol);

    const Vec3 t{1, -2, 3};
    ZBmake4x4TranslationMatrix(m, &t);
    // The translation sits in elements 12 to 14, which fixes the storage order that the other
    // matrix functions must share.
    EXPECT_EQ(m[12], 1);
    EXPECT_EQ(m[13], -2);
    EXPECT_EQ(m[14], 3);
    ZBrotateVec3(&r, m, &px);
    expect_vec(r, 2, -2, 3);

    // Scaling by the identity matrix builder is not cancelled by w.
    ZBmake4x4IdentityMatrix(m, 3);
    EXPECT_EQ(m[0], 3);
    EXPECT_EQ(m[10], 3);
    EXPECT_EQ(m[15], 1);
    ZBrotateVec3(&r, m, &px);
    expect_vec(r, 3, 0, 0);

    ZBmake4x4TranslationAndScalingMatrix(m, 1, 2, 3, 2, 3, 4);
    const Vec3 one{1, 1, 1};
    ZBrotateVec3(&r, m, &one);
    // Scaling applies before translation: 1*2+1 = 3, 1*3+2 = 5, 1*4+3 = 7. The other order would
    // give 4, 9, 16.
    expect_vec(r, 3, 5, 7);

    double w0[16] = {0};
    // With a zero matrix the homogeneous w comes out as 0, so no point can be formed and the call
    // returns null.
    EXPECT_EQ(ZBrotateVec3(&r, w0, &px), nullptr);

    double id[16], prod[16];
    ZBmake4x4IdentityMatrix(id, 1);
    ZBmake4x4RotationMatrix(m, &axis, nullptr, 30);
    ZBmultiply4x4Matrix(prod, m, id);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(prod[i], m[i], kTol);
    double tr[16];
    std::copy(m, m + 16, tr);
    ZBtranspose4x4Matrix(tr);
    EXPECT_NEAR(tr[1], m[4], kTol);

    EXPECT_NEAR(ZBsolve3x3Determinant(1, 0, 0, 0, 1, 0, 0, 0, 1), 1, kTol);
    EXPECT_NEAR(ZBsolve3x3Determinant(2, 0, 0, 0, 3, 0, 0, 0, 4), 24, kTol);
}

TEST(Vec3Geometry, SegmentsLinesAndPlanes) {
    double x = 0, y = 0;
    EXPECT_EQ(ZBlineSegmentIntersection(0, 0, 2, 2, 0, 2, 2, 0, &x, &y), 1);
    EXPECT_NEAR(x, 1, kTol);
    EXPECT_NEAR(y, 1, kTol);
    // Touching at an end point counts as an intersection, and null may be passed when the crossing
    // point is not wanted.
    EXPECT_EQ(ZBlineSegmentIntersection(0, 0, 2, 0, 2, 0, 2, 5, nullptr, nullptr), 1);
    EXPECT_EQ(ZBlineSegmentIntersection(0, 0, 2, 0, 0, 1, 2, 1, &x, &y), 0);
    // The lines would meet at (3, 3), which lies on the second segment but past the end of the
    // first.
    EXPECT_EQ(ZBlineSegmentIntersection(0, 0, 1, 1, 3, 0, 3, 5, &x, &y), 0);

    double x1 = 0, y1 = 0, x2 = 2, y2 = 0;
    ZBshiftVector(&x1, &y1, &x2, &y2, 1);
    // A positive shift moves a segment running along +x towards -y, so swapping the end points
    // would reverse the side.
    EXPECT_NEAR(y1, -1, kTol);
    EXPECT_NEAR(y2, -1, kTol);
    x1 = 0, y1 = 0, x2 = 4, y2 = 0;
    ZBshortenVector(&x1, &y1, &x2, &y2, 0.25);
    // The fraction is cut from each end: 0.25 of length 4 takes 1 off both, leaving 1 to 3.
    EXPECT_NEAR(x1, 1, kTol);
    EXPECT_NEAR(x2, 3, kTol);

    const Vec3 p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 0, 0}, p3{0, 1, 0};
    const Vec3 line3[3] = {p0, p1, p2};
    Vec3 n;
    double d = 0;
    EXPECT_EQ(ZBgetBestFitPlane(&n, &d, 3, line3), nullptr);
    EXPECT_EQ(ZBgetBestFitPlane(&n, &d, 2, line3), nullptr);
    const Vec3 tri[3] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    ASSERT_NE(ZBgetBestFitPlane(&n, &d, 3, tri), nullptr);
    expect_vec(n, 0, 0, 1);
    // The plane is stored as n . p + d = 0, so z = 2 with normal +z has d = -2.
    EXPECT_NEAR(d, -2, kTol);

    // More points: the least-squares plane z = 1 with a unit normal.
    const Vec3 many[5] = {{0, 0, 1.1}, {1, 0, 0.9}, {0, 1, 0.9}, {1, 1, 1.1}, {0.5, 0.5, 1}};
    ASSERT_NE(ZBgetBestFitPlane(&n, &d, 5, many), nullptr);
    EXPECT_NEAR(ZBlenVec3(&n), 1, kTol);
    // The fit may return either of the two opposite normals, hence the absolute value; the next
    // check holds for both because d changes sign along with n.
    EXPECT_NEAR(std::fabs(n.z), 1, 1e-6);
    EXPECT_NEAR(n.z * 1 + d, 0, 1e-6);
    const Vec3 collinear[4] = {p0, p1, p2, {3, 0, 0}};
    EXPECT_EQ(ZBgetBestFitPlane(&n, &d, 4, collinear), nullptr);

    Vec3 dir, pt;
    const Vec3 two[2] = {p1, p3};
    ASSERT_NE(ZBgetBestFitLine(&dir, &pt, 2, two), nullptr);
    // With two points the result is the first point and the plain difference to the second, not
    // normalized. With more points it is the mean and a unit direction, as the chain below shows.
    expect_vec(pt, 1, 0, 0);
    expect_vec(dir, -1, 1, 0);
    const Vec3 chain[4] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
    ASSERT_NE(ZBgetBestFitLine(&dir, &pt, 4, chain), nullptr);
    expect_vec(dir, M_SQRT1_2, M_SQRT1_2, 0, 1e-9);
    expect_vec(pt, 1.5, 1.5, 0);

    EXPECT_EQ(ZBgetNormalVector(&p0, &p1, &p2, &n, &d), 0);
    ASSERT_EQ(ZBgetNormalVector(&p0, &p1, &p3, &n, &d), 1);
    expect_vec(n, 0, 0, 1);

    Vec3 r;
    const Vec3 q{1, 1, 5}, up{0, 0, 1}, dirx{1, 0, 0};
    ASSERT_NE(ZBclosestPointOnPlane(&r, &q, -2, &up), nullptr);
    expect_vec(r, 1, 1, 2);
    EXPECT_NEAR(ZBdistancePointToPlane(&q, -2, &up), 3, kTol);
    // A zero normal defines no plane; -1 reports that, as a real distance is not negative.
    EXPECT_NEAR(ZBdistancePointToPlane(&q, -2, &p0), -1, kTol);
    ASSERT_NE(ZBclosestPointOnLine(&r, &q, &p0, &dirx), nullptr);
    expect_vec(r, 1, 0, 0);
    EXPECT_NEAR(ZBdistancePointToLine(&q, &p0, &dirx), std::sqrt(26.0), kTol);
    // A zero direction reduces the line to its point p1, and q - p1 = (0, 1, 5) has length
    // sqrt(26).
    EXPECT_NEAR(ZBdistancePointToLine(&q, &p1, &p0), std::sqrt(26.0), kTol);
    // The line runs parallel to the plane z = 2 and does not lie in it, so there is no crossing
    // point.
    EXPECT_EQ(ZBintersectLineAndPlane(&r, &p0, &dirx, -2, &up), nullptr);
}

TEST(Vec3Matrix, EigenSolverAndLU) {
    float diag[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2}, val[3], vec[9];
    // The matrix is already diagonal, so the count returned is 0 and the values stay in diagonal
    // order until they are sorted.
    EXPECT_EQ(ZBgetEigenVectors(diag, 3, val, vec), 0);
    EXPECT_FLOAT_EQ(val[0], 3);
    EXPECT_FLOAT_EQ(val[1], 1);
    EXPECT_FLOAT_EQ(val[2], 2);
    ZBsortEigenValues(val, vec, 3);
    EXPECT_FLOAT_EQ(val[0], 3);
    EXPECT_FLOAT_EQ(val[1], 2);
    EXPECT_FLOAT_EQ(val[2], 1);
    // Eigenvector k is column k: the one of 2 is the z axis.
    EXPECT_FLOAT_EQ(vec[0 * 3 + 0], 1);
    EXPECT_FLOAT_EQ(vec[2 * 3 + 1], 1);
    EXPECT_FLOAT_EQ(vec[1 * 3 + 2], 1);

    const float a[9] = {4, 1, 2, 1, 3, 0.5f, 2, 0.5f, 5};
    float work[9];
    // The solver gets a copy, because the check below needs the original matrix to test a * v =
    // value * v.
    std::copy(a, a + 9, work);
    ASSERT_GT(ZBgetEigenVectors(work, 3, val, vec), 0);
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) {
            double av = 0;
            for (int j = 0; j < 3; j++) av += a[i * 3 + j] * vec[j * 3 + k];
            EXPECT_NEAR(av, val[k] * vec[i * 3 + k], 1e-4);
        }

    double m[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 4};
    int index[4];
    EXPECT_EQ(ZBdecompose4x4MatrixLU(m, index), 1);
    EXPECT_EQ(index[0], 0);
    // Column 1 has a zero on the diagonal, so the pivot must come from row 2.
    EXPECT_EQ(index[1], 2);
    double singular[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ZBdecompose4x4MatrixLU(singular, index), 0);
}

TEST(AxisLabels, LooseLabellingAndNiceNumbers) {
    double lo = -1, hi = -1;
    int dec = -1;
    // The limits widen outwards to multiples of the step 2: 0.13 goes down to 0 and 9.7 up to 10.
    EXPECT_NEAR(ZBgraphLabelRange(0.13, 9.7, 5, &lo, &hi, &dec), 2, kTol);
    EXPECT_NEAR(lo, 0, kTol);
    EXPECT_NEAR(hi, 10, kTol);
    EXPECT_EQ(dec, 0);
    EXPECT_NEAR(ZBgraphLabelRange(0, 0.37, 5, &lo, &hi, &dec), 0.1, kTol);
    EXPECT_EQ(dec, 1);
    EXPECT_NEAR(ZBgraphLabelRange(9.7, 0.13, 5, &lo, &hi, &dec), 2, kTol);

    // Results are 1, 2, 5 or 10 times a power of ten. With round 0 the value goes up to the next
    // one, 290 to 500. With round 1 it is rounded by thresholds, not to the nearest: 7.1 gives 10
    // although 5 is closer.
    struct Case {
        double x;
        int round;
        double nice;
    } cases[] = {{1.4, 1, 1}, {1.4, 0, 2},  {2.9, 1, 2},  {2.9, 0, 5},
                 {6.9, 1, 5}, {6.9, 0, 10}, {7.1, 1, 10}, {7.1, 0, 10},
                 {0.029, 1, 0.02}, {290, 0, 500}};
    for (const Case &c : cases) EXPECT_NEAR(ZBniceNumber(c.x, c.round), c.nice, 1e-12) << c.x;

    // Degenerate input stays finite.
    EXPECT_EQ(ZBniceNumber(0, 1), 0);
    EXPECT_NEAR(ZBniceNumber(-2.9, 1), -2, kTol);
    for (int ticks : {-3, 0, 1}) {
        const double step = ZBgraphLabelRange(0, 10, ticks, &lo, &hi, &dec);
        EXPECT_TRUE(std::isfinite(step) && std::isfinite(lo) && std::isfinite(hi)) << ticks;
        EXPECT_GT(step, 0);
    }
    const double step = ZBgraphLabelRange(5, 5, 5, &lo, &hi, &dec);
    EXPECT_TRUE(std::isfinite(step) && step > 0);
    EXPECT_LE(lo, 5);
    EXPECT_GE(hi, 5);
}

TEST(AxisLabels, SpansPastWhatANiceNumberExpresses) {
    // A span whose nice number underflows is labelled as an empty one; an
    // infinite step has no decimals.
    const double inf = std::numeric_limits<double>::infinity(), big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        double min, max, step;
        int decimals;
    } cases[] = {{0, tiny, 0.2, 1},   {0, 4 * tiny, 0.2, 1}, {-tiny, tiny, 0.2, 1},
                 {-big, big, inf, 0}, {0, inf, inf, 0},      {-inf, inf, inf, 0}};
    for (const Case &c : cases) {
        double lo = -1, hi = -1;
        int dec = -1;
        const double step = ZBgraphLabelRange(c.min, c.max, 5, &lo, &hi, &dec);
        // This comparison accepts two equal infinities, whose difference would be NaN.
        EXPECT_DOUBLE_EQ(step, c.step) << c.min << " " << c.max;
        EXPECT_EQ(dec, c.decimals) << c.min << " " << c.max;
        // Limits are multiples of the step, which has no useful meaning when the step is infinite.
        if (std::isfinite(step)) {
            EXPECT_LE(lo, c.min) << c.min << " " << c.max;
            EXPECT_GE(hi, c.max) << c.min << " " << c.max;
        }
    }
}

}  // namespace
