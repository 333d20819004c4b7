// Vector and matrix math for the geometry, layout and depiction code.
//
// Points are row vectors multiplied from the left: a 4x4 matrix keeps its
// translation in elements 12-14, and every matrix built here has 1 in
// element 15.  Quantities below 1e-7 count as zero.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/zkit_cnumeric_int.h"
#include "zorbek.h"

namespace {

// An absolute limit, used alike for lengths, determinants and matrix elements, so the results
// depend on the scale of the input. Where it is compared with a squared length, it cuts off at a
// length of about 3.2e-4.
constexpr double kTiny = 1e-7;

inline Vec3 vec(double x, double y, double z) { return Vec3{x, y, z}; }
inline Vec3 sub(const Vec3 &a, const Vec3 &b) { return vec(a.x - b.x, a.y - b.y, a.z - b.z); }
inline double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline double len(const Vec3 &a) { return std::sqrt(dot(a, a)); }

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Jacobi rotation of two elements of a matrix with row stride 3.
inline void rotate(double *a, int i, int j, int k, int l, double s, double tau) {
    // Both old values are read before either element is written, since each new value depends on
    // both. With tau = s / (1 + c) the update is a small correction to the old value, which loses
    // less precision than forming c * g - s * h.
    double g = a[i * 3 + j], h = a[k * 3 + l];
    a[i * 3 + j] = g - s * (h + g * tau);
    a[k * 3 + l] = h + s * (g - h * tau);
}

// x is negligible against y (both non-negative magnitudes).
inline bool negligible(double x, double y) {
    // Catches an x that is lost in rounding, and also both being zero. The next test then keeps a
    // zero y from reaching the division.
    if (y + x == y) return true;
    if (y == 0) return false;
    return ((y + x) - y) / y < 1e-5;
}

// The cyclic Jacobi method on a symmetric matrix of order n <= 3 (row
// stride 3), in double precision.  v receives the eigenvectors as columns.
int jacobi(double *a, int n, double *d, double *v) {
    // b keeps the diagonal as it stood at the start of a sweep and z sums the sweep's changes to
    // it. d is the running value used meanwhile; at the end of the sweep it is reset from b + z,
    // which keeps rounding errors from piling up.
    double b[3], z[3];
    for (int p = 0; p < n; p++) {
        for (int q = 0; q < n; q++) v[p * 3 + q] = p == q ? 1.0 : 0.0;
        b[p] = d[p] = a[p * 3 + p];
        z[p] = 0;
    }
    int nrot = 0;
    for (int sweep = 1; sweep <= 50; sweep++) {
        double sm = 0;
        // Only the elements above the diagonal are read and rotated, so the lower triangle of a
        // keeps its input values.
        for (int p = 0; p < n - 1; p++)
            for (int q = p + 1; q < n; q++) sm += std::fabs(a[p * 3 + q]);
        if (sm < kTiny) return nrot;
        // The first three sweeps skip small elements and spend their rotations on the large ones.
        // With n = 3 and sm = 9 the limit is 0.2 * 9 / 9 = 0.2; from the fourth sweep on, any
        // nonzero element is rotated.
        const double tresh = sweep < 4 ? 0.2 * sm / (n * n) : 0.0;
        for (int p = 0; p < n - 1; p++) {
            for (int q = p + 1; q < n; q++) {
                const double apq = a[p * 3 + q];
                const double g = 100.0 * std::fabs(apq);
                // After four sweeps an element too small to alter either diagonal value is set to
                // zero without a rotation.
                if (sweep > 4 && negligible(g, std::fabs(d[p])) && negligible(g, std::fabs(d[q]))) {
                    a[p * 3 + q] = 0;
                } else if (std::fabs(apq) > tresh) {
                    double h = d[q] - d[p], t;
                    // t is the tangent of the rotation angle. Where the element is tiny against
                    // the diagonal difference, apq / h is close enough and avoids squaring a huge
                    // theta. h cannot be 0 here, because g is positive and negligible() then
                    // returns false.
                    if (negligible(g, std::fabs(h))) {
                        t = apq / h;
                    } else {
                        const double theta = 0.5 * h / apq;
                        // The smaller root of t * t + 2 * t * theta - 1 = 0, which keeps the
                        // rotation at 45 degrees or less. For equal diagonal values theta is 0 and
                        // t is 1, exactly 45 degrees.
                        t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                        if (theta < 0) t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1 + t * t), s = t * c, tau = s / (1.0 + c);
                    h = t * apq;
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a[p * 3 + q] = 0;
                    // Three loops are needed to stay in the upper triangle: the elements before p,
                    // between p and q, and after q lie at different row and column positions. The
                    // fourth loop applies the same rotation to the eigenvector columns.
                    for (int j = 0; j < p; j++) rotate(a, j, p, j, q, s, tau);
                    for (int j = p + 1; j < q; j++) rotate(a, p, j, j, q, s, tau);
                    for (int j = q + 1; j < n; j++) rotate(a, p, j, q, j, s, tau);
                    for (int j = 0; j < n; j++) rotate(v, j, p, j, q, s, tau);
                    nrot++;
                }
            }
        }
        for (int p = 0; p < n; p++) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0;
        }
    }
    // No convergence within 50 sweeps. d and v then hold the last approximation.
    return -1;
}

// Centroid and covariance (row stride 3) of a point set.
void scatter(int count, const Vec3 *pts, Vec3 *centre, double *cov) {
    // The sums in cov are not divided by count, so the eigenvalues grow with the number of points.
    // count must be above 0, since the centroid is divided by it.
    Vec3 c{0, 0, 0};
    for (int i = 0; i < count; i++) {
        c.x += pts[i].x;
        c.y += pts[i].y;
        c.z += pts[i].z;
    }
    c.x /= count;
    c.y /= count;
    c.z /= count;
    std::memset(cov, 0, 9 * sizeof(double));
    for (int i = 0; i < count; i++) {
        const double r[3] = {pts[i].x - c.x, pts[i].y - c.y, pts[i].z - c.z};
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) cov[j * 3 + k] += r[j] * r[k];
    }
    *centre = c;
}

// Order of the eigenvalues of a 3x3 scatter matrix, smallest first.
void order3(const double *d, int *idx) {
    // Sorts the subscripts and leaves d in place, so that idx[k] still names the matching
    // eigenvector column. Values 5, 1, 3 give idx 1, 2, 0.
    idx[0] = 0, idx[1] = 1, idx[2] = 2;
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (d[idx[j]] < d[idx[i]]) std::swap(idx[i], idx[j]);
}

// The centroid and the principal axes of a point set's scatter: val the
// eigenvalues, vecs the eigenvectors (column k that of val[k]), idx their
// order by value, smallest first; false when they cannot be had.
bool principal_axes(int count, const Vec3 *pts, Vec3 *centre, double *val, double *vecs, int *idx) {
    // The centroid in centre is written even when the function returns false.
    double cov[9];
    scatter(count, pts, centre, cov);
    if (jacobi(cov, 3, val, vecs) < 0) return false;
    order3(val, idx);
    return true;
}

// Column k of a 3x3 matrix of row stride 3.
Vec3 column(const double *m, int k) { return vec(m[0 * 3 + k], m[1 * 3 + k], m[2 * 3 + k]); }

}  // namespace

extern "C" {

// Reads a keyword, one number or three numbers, optionally in brackets. Null or blank text gives
// the zero vector. On a syntax error the result is nullptr, and *v has by then been set to zero,
// so its old value is lost.
Vec3 *ZBdecodeVec3(Vec3 *v, const char *text) {
    if (!v) return nullptr;
    *v = vec(0, 0, 0);
    if (!text) return v;
    const char *p = text;
    while (*p && (is_space(*p) || *p == ',' || *p == ':' || *p == ';')) p++;
    if (*p == '{' || *p == '[' || *p == '(') {
        p++;
        while (is_space(*p)) p++;
    }
    if (!*p) return v;
    // The sign is split off for the keyword comparison only: "-x" gives (-1, 0, 0). p still points
    // at the minus, so a negative number reaches c_strtod with its sign.
    const double s = *p == '-' ? -1.0 : 1.0;
    const char *kw = *p == '-' ? p + 1 : p;
    static const struct {
        const char *name;
        double x, y, z;
    } keywords[] = {
        {"x", 1, 0, 0},
        {"y", 0, 1, 0},
        {"z", 0, 0, 1},
        {"xy", 0.7071067811865476, 0.7071067811865476, 0},
        {"xz", 0.7071067811865476, 0, 0.7071067811865476},
        {"yz", 0, 0.7071067811865476, 0.7071067811865476},
        {"xyz", 0.5773502691896257, 0.5773502691896257, 0.5773502691896257},
        {"o", 0, 0, 0},
        {"origin", 0, 0, 0},
    };
    for (const auto &k : keywords)
        if (strlazycmp(kw, k.name) == 0) {
            // Signed zeros would print as "-0": the origin is unsigned.
            *v = vec(k.x ? s * k.x : 0, k.y ? s * k.y : 0, k.z ? s * k.z : 0);
            return v;
        }
    double num[3];
    int n = 0;
    for (;;) {
        while (is_space(*p)) p++;
        if (!*p || *p == '}' || *p == ']' || *p == ')') break;
        char *end = nullptr;
        const double x = zkit::c_strtod(p, &end);
        // Stops at text that is no number and at a fourth number, before num could overflow.
        if (end == p || n == 3) return nullptr;
        num[n++] = x;
        p = end;
    }
    if (*p) {
        // After the closing bracket only white space may follow.
        p++;
        while (is_space(*p)) p++;
        if (*p) return nullptr;
    }
    // A single number fills all three components: "2" gives (2, 2, 2). Two numbers, or an empty
    // pair of brackets, are an error.
    if (n == 1)
        *v = vec(num[0], num[0], num[0]);
    else if (n == 3)
        *v = vec(num[0], num[1], num[2]);
    else
        return nullptr;
    return v;
}

Vec3 *ZBfillVec3FromFloatArray(Vec3 *v, const float *f) {
    *v = vec(f[0], f[1], f[2]);
    return v;
}

Vec3 *ZBfillVec3FromDoubleArray(Vec3 *v, const double *d) {
    *v = vec(d[0], d[1], d[2]);
    return v;
}

float *ZBfillFloatArrayFromVec3(float *f, const Vec3 *v) {
    f[0] = static_cast<float>(v->x);
    f[1] = static_cast<float>(v->y);
    f[2] = static_cast<float>(v->z);
    return f;
}

// The operands are widened to double before subtracting, so the difference of two nearly equal
// floats is not rounded to float again.
Vec3 *ZBfillVec3FromFloatArrayDifference(Vec3 *v, const float *a, const float *b) {
    *v = vec(static_cast<double>(a[0]) - b[0], static_cast<double>(a[1]) - b[1],
             static_cast<double>(a[2]) - b[2]);
    return v;
}

float *ZBsumFloatArrayVec3(float *f, const float *g, const Vec3 *v) {
    f[0] = static_cast<float>(g[0] + v->x);
    f[1] = static_cast<float>(g[1] + v->y);
    f[2] = static_cast<float>(g[2] + v->z);
    return f;
}

Vec3 *ZBaddVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b) {
    *r = vec(a->x + b->x, a->y + b->y, a->z + b->z);
    return r;
}

Vec3 *ZBsubtractVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b) {
    *r = sub(*a, *b);
    return r;
}

Vec3 *ZBmidpointPoint3Point3(Vec3 *r, const Vec3 *a, const Vec3 *b) {
    *r = vec((a->x + b->x) / 2, (a->y + b->y) / 2, (a->z + b->z) / 2);
    return r;
}

Vec3 *ZBscaleVec3(Vec3 *v, double s) {
    v->x *= s;
    v->y *= s;
    v->z *= s;
    return v;
}

double ZBlenVec3(const Vec3 *v) { return len(*v); }

double ZBdotprodVec3(const Vec3 *a, const Vec3 *b) { return dot(*a, *b); }

// The cross product. It is complete before *r is assigned, so r may be the same object as a or b.
Vec3 *ZBmultiplyVec3Vec3(Vec3 *r, const Vec3 *a, const Vec3 *b) {
    *r = cross(*a, *b);
    return r;
}

// The absolute value of the triple product, which is the volume of the box spanned by the three
// vectors; the handedness of a, b, c is lost.
double ZBmultiplyVec3Vec3Vec3(const Vec3 *a, const Vec3 *b, const Vec3 *c) {
    return std::fabs(dot(cross(*a, *b), *c));
}

double ZBdistancePoint3Point3(const Vec3 *a, const Vec3 *b) { return len(sub(*a, *b)); }

Vec3 *ZBsetLengthVec3(Vec3 *v, double l) {
    const double cur = len(*v);
    // A vector too short to have a usable direction is pointed along x, so the caller gets length
    // l in any case. A negative l reverses a longer vector.
    if (cur < kTiny) {
        *v = vec(l, 0, 0);
        return v;
    }
    return ZBscaleVec3(v, l / cur);
}

Vec3 *ZBnormalizeVec3(Vec3 *v) {
    const double cur = len(*v);
    // The vector is left unchanged when nullptr is returned, which lets callers substitute a
    // default axis.
    if (cur < kTiny) return nullptr;
    return ZBscaleVec3(v, 1.0 / cur);
}

// A nonzero unit promises that both vectors have length 1 already, and the division by the lengths
// is skipped.
double ZBcosAngleVec3(const Vec3 *a, const Vec3 *b, int unit) {
    double c = dot(*a, *b);
    if (!unit) {
        const double la = len(*a), lb = len(*b);
        if (la < kTiny || lb < kTiny) return 0;
        c /= la * lb;
    }
    // Rounding can push the quotient just past 1, for which acos would return NaN in ZBangleVec3.
    return c > 1 ? 1 : c < -1 ? -1 : c;
}

double ZBangleVec3(const Vec3 *a, const Vec3 *b, int unit) {
    // Repeats the length test because the cosine function returns 0 for a vanishing vector, which
    // acos would turn into 90 degrees rather than 0.
    if (!unit && (len(*a) < kTiny || len(*b) < kTiny)) return 0;
    return std::acos(ZBcosAngleVec3(a, b, unit)) * 180.0 / M_PI;
}

// Works in radians and adds or subtracts one full turn at most, so the result lies within -pi to
// pi only for input between -3 pi and 3 pi.
double ZBnormalizeAngle(double a) {
    if (a > M_PI) a -= 2 * M_PI;
    if (a < -M_PI) a += 2 * M_PI;
    return a;
}

int irint(double x) { return static_cast<int>(std::round(x)); }

int ZBcheckDoubleEquality(double a, double b, double percent) {
    // The tolerance is a percentage of the mean's magnitude. For 100 and 102 at 2 percent it is
    // 101 * 0.02 = 2.02, so they count as equal. For a = -b it is 0.
    const double allowance = std::fabs(a + b) / 2 * (percent / 100);
    return a >= b - allowance && a <= b + allowance;
}

// The plane is the set of points x with n.x + d = 0; n need not have length 1. Putting p + t * dir
// into that equation gives t. A line parallel to the plane gives nullptr, even if it lies in it.
Vec3 *ZBintersectLineAndPlane(Vec3 *r, const Vec3 *p, const Vec3 *dir, double d, const Vec3 *n) {
    const double nd = dot(*n, *dir);
    if (std::fabs(nd) < kTiny) return nullptr;
    const double t = -(dot(*n, *p) + d) / nd;
    *r = vec(p->x + t * dir->x, p->y + t * dir->y, p->z + t * dir->z);
    return r;
}

Vec3 *ZBclosestPointOnLine(Vec3 *r, const Vec3 *q, const Vec3 *p, const Vec3 *dir) {
    // Cuts the line with the plane through q at right angles to it. For q = (1, 2, 0), p the
    // origin and dir = (2, 0, 0), d is -2 and t is 2 / 4, which gives (1, 0, 0).
    return ZBintersectLineAndPlane(r, p, dir, -dot(*dir, *q), dir);
}

Vec3 *ZBclosestPointOnPlane(Vec3 *r, const Vec3 *q, double d, const Vec3 *n) {
    const double nn = dot(*n, *n);
    if (std::fabs(nn) < kTiny) return nullptr;
    // Moves q along the normal onto the plane n.x + d = 0. Dividing by n.n makes the length of n
    // cancel out.
    const double t = -(dot(*n, *q) + d) / nn;
    *r = vec(q->x + t * n->x, q->y + t * n->y, q->z + t * n->z);
    return r;
}

double ZBdistancePointToLine(const Vec3 *q, const Vec3 *p, const Vec3 *dir) {
    Vec3 f;
    // A direction too short to define a line reduces the line to the point p.
    if (!ZBclosestPointOnLine(&f, q, p, dir)) return len(sub(*q, *p));
    return len(sub(*q, f));
}

double ZBdistancePointToPlane(const Vec3 *q, double d, const Vec3 *n) {
    Vec3 f;
    // Distances are not negative, so -1 can stand for a normal too short to define a plane.
    if (!ZBclosestPointOnPlane(&f, q, d, n)) return -1;
    return len(sub(*q, f));
}

int ZBgetNormalVector(const Vec3 *a, const Vec3 *b, const Vec3 *c, Vec3 *n, double *d) {
    Vec3 w = cross(sub(*b, *a), sub(*c, *a));
    // The cross product vanishes for coincident or collinear points; then n and d stay unwritten.
    // Otherwise the normal has length 1, follows the order a, b, c by the right-hand rule, and d
    // receives n.a.
    if (!ZBnormalizeVec3(&w)) return 0;
    if (n) *n = w;
    if (d) *d = dot(w, *a);
    return 1;
}

Vec3 *ZBgetBestFitPlane(Vec3 *n, double *d, int count, const Vec3 *pts) {
    if (!n || !pts || count < 3) return nullptr;
    const Vec3 &p = pts[0], &q = pts[1], &r = pts[2];
    if (count == 3) {
        // Three points have an exact plane. A, B, C are the components of the cross product of q -
        // p and r - p, and D is chosen so that A x + B y + C z + D = 0. L, twice the triangle's
        // area, is near 0 for collinear points.
        const double A = ZBsolve3x3Determinant(p.y, p.z, 1, q.y, q.z, 1, r.y, r.z, 1);
        const double B = ZBsolve3x3Determinant(-p.x, -p.z, -1, -q.x, -q.z, -1, -r.x, -r.z, -1);
        const double C = ZBsolve3x3Determinant(p.x, p.y, 1, q.x, q.y, 1, r.x, r.y, 1);
        const double D =
            ZBsolve3x3Determinant(-p.x, -p.y, -p.z, -q.x, -q.y, -q.z, -r.x, -r.y, -r.z);
        const double L = std::sqrt(A * A + B * B + C * C);
        if (L < kTiny) return nullptr;
        *n = vec(A / L, B / L, C / L);
        if (d) *d = D / L;
        return n;
    }
    // Least squares: the normal is the direction of least scatter about the
    // centroid.  Points on one line (two vanishing scatters) have no plane.
    Vec3 c;
    double val[3], vecs[9];
    int idx[3];
    if (!principal_axes(count, pts, &c, val, vecs, idx)) return nullptr;
    const double scale = std::fabs(val[idx[2]]);
    // The middle scatter is judged relative to the largest one, so that the test for collinear
    // points does not depend on the size of the point set.
    if (scale < kTiny || std::fabs(val[idx[1]]) < kTiny * scale) return nullptr;
    Vec3 w = column(vecs, idx[0]);
    if (!ZBnormalizeVec3(&w)) return nullptr;
    // Orient as the plane through the first three points would be, where
    // they span one; else make the largest component positive.
    Vec3 ref = cross(sub(q, p), sub(r, p));
    if (len(ref) < kTiny) ref = w.x * w.x >= w.y * w.y && w.x * w.x >= w.z * w.z ? vec(1, 0, 0)
                               : w.y * w.y >= w.z * w.z                     ? vec(0, 1, 0)
                                                                            : vec(0, 0, 1);
    if (dot(w, ref) < 0) ZBscaleVec3(&w, -1);
    *n = w;
    // Places the plane n.x + d = 0 through the centroid, the same sign convention as in the case
    // of three points.
    if (d) *d = -dot(w, c);
    return n;
}

Vec3 *ZBgetBestFitLine(Vec3 *dir, Vec3 *point, int count, const Vec3 *pts) {
    if (!dir || !pts || count < 2) return nullptr;
    if (count == 2) {
        // With two points, point is the first of them and dir keeps their distance as its length.
        // With more, point is the centroid and dir has length 1.
        if (point) *point = pts[0];
        *dir = sub(pts[1], pts[0]);
        return dir;
    }
    Vec3 c;
    double val[3], vecs[9];
    int idx[3];
    if (!principal_axes(count, pts, &c, val, vecs, idx)) return nullptr;
    if (std::fabs(val[idx[2]]) < kTiny) return nullptr;
    Vec3 w = column(vecs, idx[2]);
    if (!ZBnormalizeVec3(&w)) return nullptr;
    // An eigenvector's sign is arbitrary; this makes the line run from the first point towards the
    // last.
    if (dot(w, sub(pts[count - 1], pts[0])) < 0) ZBscaleVec3(&w, -1);
    *dir = w;
    if (point) *point = c;
    return dir;
}

int ZBlineSegmentIntersection(double x1, double y1, double x2, double y2, double x3, double y3,
                              double x4, double y4, double *x, double *y) {
    // ua and ub are the fractions along the two segments at which their lines meet. For
    // (0,0)-(2,2) and (0,2)-(2,0), D is -8, both fractions are 0.5 and the result is (1, 1).
    // Parallel segments give 0 even when they overlap.
    const double D = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
    if (std::fabs(D) < kTiny) return 0;
    const double ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / D;
    const double ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / D;
    // Touching at an end point counts as an intersection. x and y are written only on success.
    if (ua < 0 || ua > 1 || ub < 0 || ub > 1) return 0;
    if (x) *x = x1 + ua * (x2 - x1);
    if (y) *y = y1 + ua * (y2 - y1);
    return 1;
}

void ZBshiftVector(double *x1, double *y1, double *x2, double *y2, double distance) {
    // Moves both ends sideways by the same step, (-dy, dx) scaled to length distance. For (2,0)
    // and (0,0) with distance 1 both y values rise by 1; a negative distance moves to the other
    // side.
    const double dx = *x1 - *x2, dy = *y1 - *y2;
    if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) return;
    const double f = distance / std::sqrt(dx * dx + dy * dy);
    *x1 += -dy * f;
    *y1 += dx * f;
    *x2 += -dy * f;
    *y2 += dx * f;
}

void ZBshortenVector(double *x1, double *y1, double *x2, double *y2, double fraction) {
    // Both ends move inward by fraction of the full length: 0.1 leaves 80 percent, and 0.5
    // collapses the segment to its midpoint. The steps are computed before any coordinate changes.
    const double dx = (*x1 - *x2) * fraction, dy = (*y1 - *y2) * fraction;
    *x1 -= dx;
    *y1 -= dy;
    *x2 += dx;
    *y2 += dy;
}

}  // extern "C"

namespace {

// The value cell of an object in an access record's slot, or NULL.
const PropValue *cell_of(const zkit_chemobj *o, const PropAccess *pac) {
    // The slot must lie inside the object's allocated value array, as an object may have fewer
    // slots than the access record asks for.
    if (!o || !pac || pac->slot < 0 || pac->slot >= o->pvslot_alloc || !o->pval) return nullptr;
    return &o->pval[pac->slot];
}

int bond_layer(uint64_t flags) {
    // Flag 0x200000 wins over 0x400000 when both are set, and a bond with neither lies in the
    // middle layer.
    if (flags & 0x200000u) return 2;
    if (!(flags & 0x400000u)) return 1;
    return 0;
}

bool drawn(const zkit_atom *a, const BondCrossingContext *ctx) {
    const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(a);
    // The null test comes first in this chain, so o is read only for a real atom. The range check
    // on drawnbit keeps the shift within 32 bits.
    if (!a || ctx->drawnbit < 0 || ctx->drawnbit > 31 || !((o->bits >> ctx->drawnbit) & 1u))
        return false;
    const PropValue *f = cell_of(o, ctx->aflags);
    if (f && (f->u & (0x20ull | (1ull << 39)))) return false;
    // The callers rely on this: once drawn() is true, the coordinate cell can be read without a
    // further null test.
    return cell_of(o, ctx->axy) != nullptr;
}

}  // namespace

extern "C" {

int ZBcheckBondIntersection(zkit_bond *bond, double x1, double y1, double x2, double y2,
                            const BondCrossingContext *ctx, double *x, double *y) {
    if (!bond || !ctx) return 0;
    const zkit_chemobj *bo = reinterpret_cast<const zkit_chemobj *>(bond);
    if (!bo->control) return 0;
    const PropValue *bf = cell_of(bo, ctx->bflags);
    const int layer = bond_layer(bf ? bf->u : 0);
    const PropValue *bk = cell_of(bo, ctx->bkey);
    const int64_t key = bk ? bk->l : 0;
    // Returns at the first bond in list order that qualifies and crosses the given segment, which
    // need not be the crossing nearest to either end.
    for (const zkit_chemobj *o = bo->control->first; o; o = o->next) {
        if (o == bo) continue;
        const zkit_bond *b = reinterpret_cast<const zkit_bond *>(o);
        const PropValue *f = cell_of(o, ctx->bflags);
        const uint64_t flags = f ? f->u : 0;
        if (flags & (0x20u | 0x40u | 0x40000000u)) continue;
        if (b->nbatoms != 2) continue;
        const zkit_atom *a0 = b->atoms[0], *a1 = b->atoms[1];
        if (!drawn(a0, ctx) || !drawn(a1, ctx)) continue;
        bool shares = false;
        // Bonds with a common atom meet at that atom, which would otherwise be reported as a
        // crossing.
        for (uint32_t i = 0; i < bond->nbatoms; i++)
            if (bond->atoms[i] == a0 || bond->atoms[i] == a1) shares = true;
        if (shares) continue;
        const int l = bond_layer(flags);
        // Only bonds in a higher layer, or in the same layer with an equal or larger key, are
        // considered. A missing key counts as 0. With keys 3 and 7 in one layer, the crossing is
        // found for the bond with key 3 and not for the other.
        if (l < layer) continue;
        if (l == layer) {
            const PropValue *k = cell_of(o, ctx->bkey);
            if ((k ? k->l : 0) < key) continue;
        }
        const FloatPair p = cell_of(reinterpret_cast<const zkit_chemobj *>(a0), ctx->axy)->fp;
        const FloatPair q = cell_of(reinterpret_cast<const zkit_chemobj *>(a1), ctx->axy)->fp;
        // The stored coordinates are scaled and shifted, with y flipped by subtracting from oy0.
        // The segment passed in must already be in this transformed system.
        const double X3 = ctx->scale * p.fp_x + ctx->ox, Y3 = ctx->oy0 - (ctx->scale * p.fp_y + ctx->oy);
        const double X4 = ctx->scale * q.fp_x + ctx->ox, Y4 = ctx->oy0 - (ctx->scale * q.fp_y + ctx->oy);
        if (ZBlineSegmentIntersection(x1, y1, x2, y2, X3, Y3, X4, Y4, x, y)) return 1;
    }
    return 0;
}

Vec3 *ZBmultiplyMat3Vec3(Vec3 *r, const double *m, const Vec3 *v) {
    *r = vec(m[0] * v->x + m[3] * v->y + m[6] * v->z, m[1] * v->x + m[4] * v->y + m[7] * v->z,
             m[2] * v->x + m[5] * v->y + m[8] * v->z);
    return r;
}

Vec3 *ZBrotateVec3(Vec3 *r, const double *m, const Vec3 *v) {
    const double x = m[0] * v->x + m[4] * v->y + m[8] * v->z + m[12];
    const double y = m[1] * v->x + m[5] * v->y + m[9] * v->z + m[13];
    const double z = m[2] * v->x + m[6] * v->y + m[10] * v->z + m[14];
    const double w = m[3] * v->x + m[7] * v->y + m[11] * v->z + m[15];
    // w is 1 for the matrices built here, and the division is then skipped. It matters only for a
    // matrix with a projective fourth column; a w near 0 has no finite image.
    if (std::fabs(w) < kTiny) return nullptr;
    *r = std::fabs(w - 1) >= 1e-5 ? vec(x / w, y / w, z / w) : vec(x, y, z);
    return r;
}

float *ZBrotateFloatVector(float *r, const double *m, const float *v) {
    Vec3 in = vec(v[0], v[1], v[2]), out;
    if (!ZBrotateVec3(&out, m, &in)) return nullptr;
    return ZBfillFloatArrayFromVec3(r, &out);
}

// With row vectors the product applies a first and then b. r must be a separate array, because
// elements of a and b are still read after the first results are stored.
double *ZBmultiply4x4Matrix(double *r, const double *a, const double *b) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return r;
}

double *ZBadd3x3Matrix(double *a, const double *b) {
    for (int i = 0; i < 9; i++) a[i] += b[i];
    return a;
}

double *ZBadd4x4Matrix(double *a, const double *b) {
    for (int i = 0; i < 16; i++) a[i] += b[i];
    return a;
}

double *ZBscale3x3Matrix(double *m, double s) {
    for (int i = 0; i < 9; i++) m[i] *= s;
    return m;
}

double *ZBtranspose4x4Matrix(double *m) {
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) std::swap(m[i * 4 + j], m[j * 4 + i]);
    return m;
}

double *ZBmake4x4IdentityMatrix(double *m, double s) {
    // Element 15 stays 1: a w of s would divide the scaling away again.
    return ZBmake4x4ScalingMatrix(m, s, s, s);
}

double *ZBmake4x4UniformScalingMatrix(double *m, double s) {
    return ZBmake4x4ScalingMatrix(m, s, s, s);
}

double *ZBmake4x4ScalingMatrix(double *m, double sx, double sy, double sz) {
    std::memset(m, 0, 16 * sizeof(double));
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
    m[15] = 1;
    return m;
}

double *ZBmake4x4TranslationMatrix(double *m, const Vec3 *t) {
    return ZBmake4x4TranslationAndScalingMatrix(m, t->x, t->y, t->z, 1, 1, 1);
}

double *ZBmake4x4TranslationAndUniformScalingMatrix(double *m, double tx, double ty, double tz,
                                                    double s) {
    return ZBmake4x4TranslationAndScalingMatrix(m, tx, ty, tz, s, s, s);
}

double *ZBmake4x4TranslationAndScalingMatrix(double *m, double tx, double ty, double tz,
                                             double sx, double sy, double sz) {
    ZBmake4x4ScalingMatrix(m, sx, sy, sz);
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    return m;
}

void ZBmake4x4RotationMatrix(double *m, const Vec3 *a, const Vec3 *b, double degrees) {
    const Vec3 A = a ? *a : vec(0, 0, 0), B = b ? *b : vec(0, 0, 0);
    Vec3 u = sub(A, B);
    // The axis points from b to a, and a null pointer stands for the origin. Coinciding points
    // leave no direction, so the z axis is used.
    if (!ZBnormalizeVec3(&u)) u = vec(0, 0, 1);
    const double rad = degrees * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
    const double K[9] = {0, u.z, -u.y, -u.z, 0, u.x, u.y, -u.x, 0};
    const double U[3] = {u.x, u.y, u.z};
    std::memset(m, 0, 16 * sizeof(double));
    // Rodrigues' formula, with K laid out for row vectors. A positive angle turns counterclockwise
    // seen from the axis tip: about z, 90 degrees takes (1, 0, 0) to (0, 1, 0).
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i * 4 + j] = (i == j ? c : 0) + (1 - c) * U[i] * U[j] + s * K[i * 3 + j];
    m[15] = 1;
    Vec3 ra;
    // The translation is still zero here, so ra is A under rotation alone. Adding A - ra keeps A
    // in place: with A = (1, 0, 0) and 90 degrees about z, ra is (0, 1, 0) and the translation (1,
    // -1, 0).
    ZBrotateVec3(&ra, m, &A);
    m[12] = A.x - ra.x;
    m[13] = A.y - ra.y;
    m[14] = A.z - ra.z;
}

void ZBmake4x4RotationAndTranslationMatrix(double *m, const Vec3 *a, const Vec3 *b,
                                           double degrees, const Vec3 *t) {
    ZBmake4x4RotationMatrix(m, a, b, degrees);
    // Replaces the translation that kept a in place. The points thus supply only the axis
    // direction, and the rotation is about the origin, followed by t.
    m[12] = t ? t->x : 0;
    m[13] = t ? t->y : 0;
    m[14] = t ? t->z : 0;
}

double ZBsolve3x3Determinant(double a, double b, double c, double d, double e, double f, double g,
                             double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Factors m in place: U on and above the diagonal, L below it with its unit diagonal not stored. A
// row of near-zero elements gives 0 before anything is changed.
int ZBdecompose4x4MatrixLU(double *m, int *index) {
    double vv[4];
    for (int i = 0; i < 4; i++) {
        double big = 0;
        for (int j = 0; j < 4; j++) big = std::fmax(big, std::fabs(m[i * 4 + j]));
        if (big < kTiny) return 0;
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < j; i++) {
            double sum = m[i * 4 + j];
            for (int k = 0; k < i; k++) sum -= m[i * 4 + k] * m[k * 4 + j];
            m[i * 4 + j] = sum;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i < 4; i++) {
            double sum = m[i * 4 + j];
            for (int k = 0; k < j; k++) sum -= m[i * 4 + k] * m[k * 4 + j];
            m[i * 4 + j] = sum;
            // Pivots are weighed against the largest original element of their row. A candidate 10
            // in a row with maximum 1000 scores 0.01 and loses to a 1 in a row with maximum 2,
            // which scores 0.5.
            const double dum = vv[i] * std::fabs(sum);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (imax != j) {
            for (int k = 0; k < 4; k++) std::swap(m[imax * 4 + k], m[j * 4 + k]);
            vv[imax] = vv[j];
        }
        // Records the swap made at step j, not a final permutation; a solver must apply the swaps
        // in the order of j.
        if (index) index[j] = imax;
        // Keeps the division below finite. A singular matrix may therefore still return 1.
        if (std::fabs(m[j * 4 + j]) < kTiny) m[j * 4 + j] = kTiny;
        if (j != 3) {
            const double dum = 1.0 / m[j * 4 + j];
            for (int i = j + 1; i < 4; i++) m[i * 4 + j] *= dum;
        }
    }
    return 1;
}

int ZBgetEigenVectors(float *matrix, int n, float *values, float *vectors) {
    if (!matrix || !values || !vectors || n < 1 || n > 3) return -1;
    // Works on a double copy, reading rows with stride 3 even for n below 3. The matrix must be
    // symmetric, as only its diagonal and upper triangle affect the result.
    double a[9] = {0}, d[3], v[9];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) a[i * 3 + j] = matrix[i * 3 + j];
    const int nrot = jacobi(a, n, d, v);
    for (int i = 0; i < n; i++) {
        // The upper triangle of the caller's matrix is overwritten with what the iteration left
        // there. Values and vectors are stored even when the return value is -1.
        for (int j = i + 1; j < n; j++) matrix[i * 3 + j] = static_cast<float>(a[i * 3 + j]);
        values[i] = static_cast<float>(d[i]);
        for (int j = 0; j < n; j++) vectors[i * 3 + j] = static_cast<float>(v[i * 3 + j]);
    }
    return nrot;
}

// Selection sort, largest value first. The eigenvectors are columns with row stride 3, so columns
// are swapped along with their values; vectors may be null.
void ZBsortEigenValues(float *values, float *vectors, int n) {
    if (!values || n < 2) return;
    for (int i = 0; i < n - 1; i++) {
        int k = i;
        float p = values[i];
        for (int j = i + 1; j < n; j++)
            if (values[j] >= p) p = values[k = j];
        if (k != i) {
            values[k] = values[i];
            values[i] = p;
            if (vectors)
                for (int j = 0; j < n; j++) std::swap(vectors[j * 3 + i], vectors[j * 3 + k]);
        }
    }
}

double ZBniceNumber(double x, int round) {
    // Negative input is mirrored; zero and NaN give 0, which keeps them out of the logarithm.
    if (!(x > 0)) return x < 0 ? -ZBniceNumber(-x, round) : 0;
    const double e = std::floor(std::log10(x));
    const double p = std::pow(10.0, e);
    // f lies between 1 and 10, and the result is 1, 2, 5 or 10 times the power of ten. For 130, f
    // is 1.3: rounding gives 100, while without it the next nice number up, 200, is chosen.
    const double f = x / p;
    double nf;
    if (round)
        nf = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    else
        nf = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return nf * p;
}

double ZBgraphLabelRange(double min, double max, int ticks, double *low, double *high,
                         int *decimals) {
    if (min > max) std::swap(min, max);
    if (ticks < 2) ticks = 2;
    double span = max - min;
    if (!(span > 0)) span = 1;
    // ticks is a target, not an exact count. For 3 to 97 with 5 ticks, the span 94 becomes 100,
    // 100 / 4 = 25 rounds to step 20, and the range widens to 0 to 100, which has six labels.
    double step = ZBniceNumber(ZBniceNumber(span, 0) / (ticks - 1), 1);
    // A span too small for a nice number (its power of ten underflows)
    // is labelled as an empty one.
    if (!(step > 0)) step = ZBniceNumber(ZBniceNumber(1, 0) / (ticks - 1), 1);
    if (low) *low = std::floor(min / step) * step;
    if (high) *high = std::ceil(max / step) * step;
    if (decimals) {
        // A step such as 0.1 is not exact in binary: its logarithm may fall
        // a hair below the power it names.  An infinite step (a span past
        // the largest number) needs no decimals.
        const double dec = std::isfinite(step) ? -std::floor(std::log10(step) + 1e-9) : 0;
        *decimals = dec > 0 ? static_cast<int>(dec) : 0;
    }
    return step;
}

}  // extern "C"
