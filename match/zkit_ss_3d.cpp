// 3D queries: groups with G_CONSTRAINT values define points, lines and
// planes on atoms and other groups (their G_XYZ) and constrain distances
// and angles between them.  During matching the objects are placed on the
// coordinates of the images of the query atoms, conformer by conformer,
// and a mapping passes when every constraint holds in one conformer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "match/zkit_ss_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

// Bit of the global trace mask that switches on the messages of the 3D test.
constexpr uint32_t kTrace3D = 0x800000u;
// kMaxPoints bounds the points gathered to compute a group. kCheckPoints bounds those gathered for
// a test, which uses four at the most (a torsion, or two lines or planes of two entries each).
constexpr int kMaxPoints = 50, kCheckPoints = 5;

// Callers ask this before they build a message, so the labels in its arguments are not looked up
// for every mapping when tracing is off. The relaxed load gives no ordering with other memory.
bool traced3d() {
    return (__atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED) & kTrace3D) != 0;
}

// Field indexes of the G_CONSTRAINT compound.
struct Fields {
    // -1 stands for a field that has not been looked up.
    int64_t type = -1, range = -1, alist = -1;
};

// The names are resolved once per computation; the accessors of Geo then go by index for each
// group. Without a definition all indexes stay -1.
Fields fields_of(PropDefinitionP ps) {
    Fields f;
    if (!ps) return f;
    f.type = ZBgetNamedCompoundFieldIndex(ps, "type");
    f.range = ZBgetNamedCompoundFieldIndex(ps, "range");
    f.alist = ZBgetNamedCompoundFieldIndex(ps, "alist");
    return f;
}

// One computation of group coordinates: the groups' ensemble and list,
// the constraint and G_XYZ accesses, the coordinate source and conformer.
struct Geo {
    // NULL outside a match; atoms must then be read directly, since there are no images.
    MatchP r = nullptr;
    zkit_ens *e = nullptr;
    // The list the groups live in. Membership is tested by comparing an object's control with this
    // pointer, so a group of another ensemble is not taken for one of ours.
    zkit_control *groups = nullptr;
    // Not owned: points either into the match record or at an access of the caller, which must
    // live as long as this object is used.
    const PropAccess *cons = nullptr;
    PropAccess *gxyz = nullptr;
    const PropAccess *coords = nullptr;
    // Negative: the coordinates are one plain x, y, z triple per atom. Otherwise the index of the
    // conformer to take from a vector that holds several.
    int conformer = -1;
    bool images = false;  // atoms are read through their images
    Fields f;
    // Work space shared by compute_group and test_group. Each call of member_points on it
    // overwrites the points of the call before.
    std::vector<Vec3> pts;

    // The spare cells are needed because a line or plane adds two points at once: with 49 points
    // gathered the limit of 50 still admits one more member, which may bring the count to 51.
    Geo() : pts(kMaxPoints + 2) {}

    const Compound *constraint(zkit_chemobj *g) const { return compound(*cons, g); }
    int type(zkit_chemobj *g) const { return int_field(constraint(g), f.type); }
    // A group without a range value reads as 0 to 0, so an inclusive test on it passes just for a
    // value of exactly 0.
    FloatPair range(zkit_chemobj *g) const {
        const PropValue *v = field(constraint(g), f.range);
        return v ? v->fp : FloatPair{0, 0};
    }
    bool is_group(const zkit_chemobj *m) const { return m && m->control == groups; }
    bool is_atom(const zkit_chemobj *m) const { return m && m->control == &e->a; }
    // NULL when the group has no stored vector. A vector that is there may stem from an earlier
    // conformer; scratch.l, not this, tells whether it is current.
    const FloatVec *xyz(zkit_chemobj *g) const {
        if (!has(*gxyz, g)) return nullptr;
        const FloatVec *v = &obj(g)->pval[gxyz->slot].fv;
        return v->elements ? v : nullptr;
    }
    // The length of the vector is the only mark of what a group is: 3 a point, 4 a plane (offset,
    // then normal), 6 a line (point, then direction). 0 means nothing is stored.
    uint32_t kind(zkit_chemobj *g) const {
        const FloatVec *v = xyz(g);
        return v ? v->size : 0;
    }
};

// The coordinates of a structure (or, outside a match, query) atom in the
// conformer of the computation.
bool point_of(const Geo &G, zkit_atom *x, Vec3 *p) {
    // x is NULL for a query atom without an image, which makes the group that uses it fail rather
    // than the read.
    if (!x || !has(*G.coords, x)) return false;
    PropValue *v = &obj(x)->pval[G.coords->slot];
    if (!v->fv.elements || v->fv.size == 0) return false;
    // A plain triple is read straight from the vector; fewer than three values count as no
    // coordinates.
    if (G.conformer < 0) {
        if (v->fv.size < 3) return false;
        *p = Vec3{v->fv.elements[0], v->fv.elements[1], v->fv.elements[2]};
        return true;
    }
    // The conformer index is passed inside the pointer argument, and the triple is read back from
    // buf, which rec wraps. A failed query leaves *p untouched.
    float buf[3];
    FloatVec rec{3, buf};
    if (!ZBqueryValueType(v, G.coords->ps, 10, reinterpret_cast<void *>(static_cast<intptr_t>(G.conformer)),
                          &rec))
        return false;
    *p = Vec3{buf[0], buf[1], buf[2]};
    return true;
}

// Gathers the points of a group's members in member order and returns their number. 0 means that a
// member could not be read, whatever was written to out before. Lines and planes give no point
// unless expand is set, so callers compare the result with the exact number they need instead of
// trusting nobjs.
int member_points(Geo &G, zkit_chemobj_container *g, bool expand, int maximum, Vec3 *out) {
    int n = 0, extra = 0;
    // extra counts the second entries of expanded members, so the limit applies to points and not
    // to members. The check comes before a member is read, so an expanded last member can end one
    // point past maximum.
    for (uint32_t i = 0; i < g->nobjs && static_cast<int>(i) + extra < maximum; i++) {
        zkit_chemobj *m = g->objs[i];
        if (G.is_atom(m)) {
            zkit_atom *a = as_atom(m);
            zkit_atom *x = G.images ? G.r->ss.amatch[a->idx].apst : a;
            if (!point_of(G, x, &out[n])) return 0;
            n++;
        } else if (G.is_group(m)) {
            // Only groups marked done by compute_all may be used. The 0 makes compute_group report
            // "not yet", and the group is tried again in a later pass.
            if (!m->scratch.l) return 0;
            const FloatVec *v = G.xyz(m);
            const uint32_t k = v ? v->size : 0;
            const float *e = v ? v->elements : nullptr;
            if (k == 3) {
                out[n++] = Vec3{e[0], e[1], e[2]};
            } else if (k == 4 && expand) {
                // A plane becomes two entries: its offset in the x of a pseudo point, then its
                // normal. The users of expanded points rely on this layout.
                out[n++] = Vec3{e[0], 0, 0};
                out[n++] = Vec3{e[1], e[2], e[3]};
                extra++;
            } else if (k == 6 && expand) {
                // A line becomes a point on it and its direction, the second not being a position.
                out[n++] = Vec3{e[0], e[1], e[2]};
                out[n++] = Vec3{e[3], e[4], e[5]};
                extra++;
            }
        } else {
            return 0;
        }
    }
    return n;
}

// Stores n floats as the group's G_XYZ (reusing its block when the size
// agrees); false when memory runs out.
bool set_xyz(Geo &G, zkit_chemobj *g, const double *vals, uint32_t n) {
    // The group must already have a slot for the property; none is made here.
    if (!has(*G.gxyz, g)) return false;
    PropValue *v = &obj(g)->pval[G.gxyz->slot];
    if (v->fv.size != n || !v->fv.elements) {
        // The old value is released before the new one is made, as a group may hold a vector of
        // another length. tmp has room for the longest kind, a line with 6 values, and serves only
        // to shape the new value: the loop at the end writes the real numbers.
        ContextP ctx = G.e->context;
        ZBfreePropValue(v, P_FLOATVEC, ctx, nullptr);
        float tmp[6] = {0, 0, 0, 0, 0, 0};
        PropValue t = pv_null;
        t.fv.size = n;
        t.fv.elements = tmp;
        *v = ZBdupPropValue(&t, P_FLOATVEC, G.gxyz->ps, ctx, G.gxyz->errfunc);
        if (!v->fv.elements) {
            *v = pv_null;
            // The slot was set to null first, so a failure leaves neither the freed block nor a
            // partial value behind.
            return false;
        }
    }
    // Values are narrowed to float here, so groups built on other groups work with float
    // precision.
    for (uint32_t i = 0; i < n; i++) v->fv.elements[i] = static_cast<float>(vals[i]);
    return true;
}

Vec3 add_scaled(const Vec3 &p, const Vec3 &d, double s) {
    return Vec3{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}
Vec3 minus(const Vec3 &a, const Vec3 &b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross3(const Vec3 &a, const Vec3 &b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Computes one geometric group: 1 done, 0 not (yet) computable, -1 out of
// memory.
int compute_group(Geo &G, zkit_chemobj *go) {
    // Results are written to the group's G_XYZ through store, where later groups and test_group
    // find them. A member that is not done or has no coordinates gives 0, not an error, so
    // compute_all can come back to the group.
    auto *g = reinterpret_cast<zkit_chemobj_container *>(go);
    Vec3 *p = G.pts.data();
    const int type = G.type(go);
    double out[6];
    auto store = [&](uint32_t n) { return set_xyz(G, go, out, n) ? 1 : -1; };
    auto point = [&](const Vec3 &v) {
        out[0] = v.x, out[1] = v.y, out[2] = v.z;
        return store(3);
    };
    // The second member of the vector-based types: a done group of the kind.
    auto second_is = [&](uint32_t kind) {
        // Checked before the points are expanded: a plane and a line both give two entries and
        // could not be told apart by the count of points.
        return g->nobjs == 2 && G.is_group(g->objs[1]) && g->objs[1]->scratch.l &&
               G.kind(g->objs[1]) == kind;
    };
    switch (type) {
        // Pure constraints define no geometry. They count as done at once, or compute_all could
        // not reach its total.
        case 0: case 1: case 2: case 3: case 10: case 11: case 12: case 13:
            return 1;
        // The centroid of the members, unweighted: (0,0,0) and (2,0,0) give (1,0,0). Line and
        // plane members add no point and do not enter n.
        case 4: {
            const int n = member_points(G, g, false, kMaxPoints, p);
            if (n <= 0) return 0;
            Vec3 c{0, 0, 0};
            for (int i = 0; i < n; i++) c = add_scaled(c, p[i], 1.0);
            return point(Vec3{c.x / n, c.y / n, c.z / n});
        }
        // A copy of one point; test_group later uses it as the centre of a sphere.
        case 5:
            if (member_points(G, g, false, kMaxPoints, p) != 1) return 0;
            return point(p[0]);
        // A point on the line from the first member to the second. Type 6 takes the range's first
        // value as a length, type 7 as a fraction of the distance: for (0,0,0), (4,0,0) and 0.5
        // type 6 gives (0.5,0,0) and type 7 (2,0,0).
        case 6: case 7: {
            if (g->nobjs != 2 || member_points(G, g, false, kMaxPoints, p) != 2) return 0;
            const double r = G.range(go).fp_x;
            Vec3 d = minus(p[1], p[0]);
            if (type == 6 && !ZBnormalizeVec3(&d)) return 0;
            return point(add_scaled(p[0], d, r));
        }
        // A plane fitted to at least three points, stored with the offset first and the normal
        // after it.
        case 8: {
            const int n = member_points(G, g, false, kMaxPoints, p);
            Vec3 nv;
            double d = 0;
            if (n < 3 || !ZBgetBestFitPlane(&nv, &d, n, p)) return 0;
            out[0] = d, out[1] = nv.x, out[2] = nv.y, out[3] = nv.z;
            return store(4);
        }
        // A line fitted to at least two points, stored as position and then direction, the reverse
        // of the order in which the fit returns them.
        case 9: {
            const int n = member_points(G, g, false, kMaxPoints, p);
            Vec3 dir, at;
            if (n < 2 || !ZBgetBestFitLine(&dir, &at, n, p)) return 0;
            out[0] = at.x, out[1] = at.y, out[2] = at.z, out[3] = dir.x, out[4] = dir.y, out[5] = dir.z;
            return store(6);
        }
        // The first member moved along the direction of a line by the range's first value. p[0] is
        // the point, p[1] the line's own position (not used) and p[2] its direction. A first
        // member that is itself a line or plane makes four entries and is refused.
        case 14: {
            if (!second_is(6) || member_points(G, g, true, kMaxPoints, p) != 3) return 0;
            Vec3 v = p[2];
            if (!ZBnormalizeVec3(&v)) return 0;
            return point(add_scaled(p[0], v, G.range(go).fp_x));
        }
        // The line through a point at right angles to a plane: the plane's normal, p[2], becomes
        // the direction.
        case 15:
            if (!second_is(4) || member_points(G, g, true, kMaxPoints, p) != 3) return 0;
            out[0] = p[0].x, out[1] = p[0].y, out[2] = p[0].z;
            out[3] = p[2].x, out[4] = p[2].y, out[5] = p[2].z;
            return store(6);
        case 16:
            if (!second_is(6) || member_points(G, g, true, kMaxPoints, p) != 3) return 0;
            // The plane through the point with the line's direction as its
            // normal, in the form n.x + d = 0 of the fitted planes.
            out[0] = -dot3(p[2], p[0]);
            out[1] = p[2].x, out[2] = p[2].y, out[3] = p[2].z;
            return store(4);
        // A type not known here is never done, so compute_all returns 0 and no conformer can pass.
        default:
            return 0;
    }
}

// Computes every geometric group: 1 when all are done, 0 when some cannot
// be, -1 when memory runs out.
int compute_all(Geo &G) {
    // The done marks belong to one conformer. Without the reset, groups would keep the coordinates
    // of the conformer before.
    ZBclearScratchFields(G.groups);
    const uint32_t total = G.groups->n;
    uint32_t done = 0;
    bool progress = true;
    // Groups may refer to groups further down the list, so passes repeat until all are done or one
    // pass adds nothing. If the first group is the centroid of the second and the second that of
    // atoms, pass one does the second and pass two the first. Groups that refer to each other in a
    // circle end the loop through progress.
    while (progress && done < total) {
        progress = false;
        for (zkit_chemobj *g = G.groups->first; g && done < total; g = g->next) {
            if (g->scratch.l) continue;
            const int k = compute_group(G, g);
            // Lack of memory ends the computation, as another pass would not help; 0 merely leaves
            // the group for the next one.
            if (k < 0) return -1;
            if (!k) continue;
            g->scratch.l = 1;
            done++;
            progress = true;
        }
    }
    return done == total ? 1 : 0;
}

// The ensemble's group list, or NULL.
zkit_control *group_list(zkit_ens *e) {
    return e ? ZBfindChemobjList(P_GROUP, major(e), 0, nullptr) : nullptr;
}

char member_kind(const Geo &G, const zkit_chemobj *m) { return G.is_group(m) ? 'G' : 'A'; }
long member_label(zkit_chemobj *m) { return m ? ZBgetObjectLabel(m) : -1; }

// The torsion angle of four points in (-180, 180]; false when a normal
// cannot be formed.
bool torsion(const Vec3 *p, double *angle) {
    // The angle is taken between the normals of the planes p0 p1 p2 and p1 p2 p3, so three points
    // in a line leave it undefined.
    Vec3 n1, n2;
    if (!ZBgetNormalVector(&p[0], &p[1], &p[2], &n1, nullptr) ||
        !ZBgetNormalVector(&p[1], &p[2], &p[3], &n2, nullptr))
        return false;
    double a = ZBangleVec3(&n1, &n2, 1);
    // The angle between the normals has no sign; the side to which their cross product points
    // along the middle axis p1 to p2 supplies it. 180 is kept positive, so that a flat trans
    // arrangement has one value.
    if (dot3(cross3(n1, n2), minus(p[2], p[1])) < 0 && a < 180.0) a = -a;
    *angle = a;
    return true;
}

// Whether an angle lies on the arc from low up to high (degrees, taken
// modulo 360).
bool on_arc(double angle, double low, double high) {
    // Needed as a case of its own: an arc of exactly 360 would be reduced to 0 below and admit one
    // angle only.
    if (high - low >= 360.0) return true;
    auto mod = [](double x) {
        double m = std::fmod(x, 360.0);
        return m < 0 ? m + 360.0 : m;
    };
    // Both sides are measured upwards from low, which makes arcs across 180 work: for 170 to 190
    // an angle of -175 gives 15 against 20 and passes, though -175 is not between the two numbers.
    // The small term absorbs rounding at the upper end.
    return mod(angle - low) <= mod(high - low) + 1e-9;
}

// Tests one constraint group of the current attempt: 1 passes, 0 fails
// the attempt, -1 rejects the mapping.
int test_group(Geo &G, zkit_chemobj *go) {
    // Needs a compute_all for the same conformer before it, because group members are read from
    // their stored coordinates. A wrong number or kind of members gives -1, since no other
    // conformer can change that; a value out of range gives 0, and the next conformer may still
    // pass.
    auto *g = reinterpret_cast<zkit_chemobj_container *>(go);
    const int type = G.type(go);
    // These types only define geometry, or are not known, and have nothing to test. Type 5 is
    // absent because it both defines a point and tests it.
    if (type == 0 || type == 4 || (type >= 6 && type <= 9) || type > 13 || type < 0) return 1;
    FloatPair rg = G.range(go);
    double low = rg.fp_x, high = rg.fp_y;
    // Lets a range be given in either order. Type 5 reads its radius from rg, which the swap does
    // not touch.
    if (low > high) std::swap(low, high);
    Vec3 *p = G.pts.data();
    const int shown = G.conformer < 0 ? 0 : G.conformer;
    // Both ends belong to the range.
    auto in_range = [&](double v) { return v >= low && v <= high; };
    auto group_of = [&](uint32_t i, uint32_t kind) {
        return G.is_group(g->objs[i]) && G.kind(g->objs[i]) == kind;
    };
    zkit_chemobj **m = g->objs;
    switch (type) {
        case 1: {
            if (g->nobjs != 2) return -1;
            if (member_points(G, g, false, kCheckPoints, p) != 2) return 0;
            // A member that is a line or plane gives no point here, so the count falls short and
            // the attempt fails.
            const double d = ZBdistancePoint3Point3(&p[0], &p[1]);
            if (!in_range(d)) return 0;
            if (traced3d())
                ZBtrace(kTrace3D, 0u,
                        "matched distance constraint between %c%ld %c%ld distance is %.2f, range "
                        "%.2f %.2f, conformer %d",
                        member_kind(G, m[0]), member_label(m[0]), member_kind(G, m[1]),
                        member_label(m[1]), d, low, high, shown);
            return 1;
        }
        case 2: {
            if (g->nobjs != 3) return -1;
            if (member_points(G, g, false, kCheckPoints, p) != 3) return 0;
            // The second member is the vertex: both vectors start from it.
            const Vec3 a = minus(p[0], p[1]), b = minus(p[2], p[1]);
            const double v = ZBangleVec3(&a, &b, 0);
            if (!in_range(v)) return 0;
            if (traced3d())
                ZBtrace(kTrace3D, 0u,
                        "matched point/point angle constraint between %c%ld %c%ld %c%ld angle is "
                        "%.2f, range %.2f %.2f, conformer %d",
                        member_kind(G, m[0]), member_label(m[0]), member_kind(G, m[1]),
                        member_label(m[1]), member_kind(G, m[2]), member_label(m[2]), v, low, high,
                        shown);
            return 1;
        }
        case 3: {
            if (g->nobjs != 4) return -1;
            if (member_points(G, g, false, kCheckPoints, p) != 4) return 0;
            double v = 0;
            if (!torsion(p, &v)) return -1;
            // Angles are compared on the circle, not with in_range, because they wrap at 180.
            if (!on_arc(v, low, high)) return 0;
            if (traced3d())
                ZBtrace(kTrace3D, 0u,
                        "matched point/point torsion angle constraint between %c%ld %c%ld %c%ld "
                        "%c%ld angle is %.2f, range %.2f %.2f, conformer %d",
                        member_kind(G, m[0]), member_label(m[0]), member_kind(G, m[1]),
                        member_label(m[1]), member_kind(G, m[2]), member_label(m[2]),
                        member_kind(G, m[3]), member_label(m[3]), v, low, high, shown);
            return 1;
        }
        // Keeps listed query atoms out of a sphere: the group's point is the centre, the range's
        // first value the radius. The attempt fails when the image of an atom whose label is in
        // alist lies closer than that; at exactly the radius it passes. Without a list there is
        // nothing to keep out.
        case 5: {
            if (g->nobjs != 1) return -1;
            if (member_points(G, g, false, kCheckPoints, p) != 1) return 0;
            const IntVec *alist = list_field(G.constraint(go), G.f.alist);
            if (!alist || !alist->elements || !alist->size) return 1;
            const double radius = rg.fp_x;
            MatchP r = G.r;
            zkit_ens *q = r->ss.cd.ep;
            for (zkit_chemobj *o = q->a.first; o; o = o->next) {
                zkit_atom *a = as_atom(o);
                // Excluded query atoms and those without an image take no part.
                if (o->bits & r->ss.cd.exclslots_atoms) continue;
                zkit_atom *img = r->ss.amatch[a->idx].apst;
                if (!img) continue;
                const long lab = label(r->ss.cd.alabel, a);
                bool listed = false;
                for (uint32_t k = 0; k < alist->size && !listed; k++) listed = alist->elements[k] == lab;
                Vec3 x;
                // An image without coordinates in this conformer is passed over and does not fail
                // the test.
                if (!listed || !point_of(G, img, &x)) continue;
                if (ZBdistancePoint3Point3(&x, &p[0]) < radius) return 0;
            }
            return 1;
        }
        case 10: case 11: {
            if (g->nobjs != 2 || !group_of(1, type == 10 ? 6 : 4)) return -1;
            if (member_points(G, g, true, kCheckPoints, p) != 3) return 0;
            // After expansion p[0] is the point. For a line p[1] and p[2] are its position and
            // direction; for a plane p[1].x is the offset and p[2] the normal.
            const double d = type == 10 ? ZBdistancePointToLine(&p[0], &p[1], &p[2])
                                        : ZBdistancePointToPlane(&p[0], p[1].x, &p[2]);
            // A negative distance fails whatever the range allows.
            if (d < 0 || !in_range(d)) return 0;
            if (traced3d())
                ZBtrace(kTrace3D, 0u,
                        type == 10 ? "matched point/line distance constraint between  %c%ld G%ld "
                                     "dist is %.2f, range %.2f %.2f, conformer %d"
                                   : "matched point/plane distance constraint between  %c%ld G%ld "
                                     "dist is %.2f, range %.2f %.2f, conformer %d",
                        member_kind(G, m[0]), member_label(m[0]), member_label(m[1]), d, low, high,
                        shown);
            return 1;
        }
        case 12: case 13: {
            const uint32_t kind = type == 12 ? 6 : 4;
            if (g->nobjs != 2 || !group_of(0, kind) || !group_of(1, kind)) return -1;
            if (member_points(G, g, true, kCheckPoints, p) != 4) return 0;
            // Each group gives two entries, so p[1] and p[3] are the two directions, or for planes
            // the two normals. The angle between planes is thus the one between their normals.
            const double v = ZBangleVec3(&p[1], &p[3], 0);
            if (!in_range(v)) return 0;
            if (traced3d())
                ZBtrace(kTrace3D, 0u,
                        "matched line/line angle constraint between lines G%ld G%ld angle is %.2f, "
                        "range %.2f %.2f, conformer %d",
                        member_label(m[0]), member_label(m[1]), v, low, high, shown);
            return 1;
        }
        default:
            return 1;
    }
}

// Prepares a computation on the groups of ensemble e; false when e has no
// groups or no constraint values.
bool setup(Geo &G, MatchP r, zkit_ens *e, PropAccess *gxyz, PropAccess *cons) {
    G.r = r;
    G.e = e;
    G.gxyz = gxyz;
    // The list bound to the G_XYZ access goes first; the ensemble is searched only when the access
    // has none.
    G.groups = gxyz && gxyz->ctl ? gxyz->ctl : group_list(e);
    if (!G.groups || G.gxyz->slot < 0) return false;
    // The match record has the constraint access of its query ready. For another ensemble the
    // caller's cons is filled instead, and G keeps a pointer to it.
    if (r && r->ss.has_constraint && r->ss.cd.ep == e) {
        G.cons = &r->ss.constraint;
    } else {
        ZBinitPac(cons, gxyz->errfunc);
        if (!ZBneed(ZBPROP("G_CONSTRAINT"), major(e), 2, gxyz->errfunc, cons) ||
            cons->slot < 0)
            return false;
        G.cons = cons;
    }
    G.f = fields_of(G.cons->ps);
    return true;
}

// Whether the images of e's atoms can be read: they are those of the
// record's query atoms, so another ensemble has atoms the record holds no
// cells for.
bool images_readable(MatchP r, const zkit_ens *e) { return r->ss.amatch && e == r->ss.cd.ep; }

}  // namespace

namespace zkss {

// Accepts a mapping as soon as one conformer meets all constraints; constraints met in different
// conformers do not add up. The G_XYZ values of the query's groups are rewritten for each
// conformer tried, and after a success they are those of the one that passed.
bool constraints_ok(MatchP r) {
    zkit_ens *q = r->ss.cd.ep;
    if (traced3d()) ZBtrace(kTrace3D, 0u, "start matching 3D constraints");
    Geo G;
    PropAccess cons;
    bool ok = setup(G, r, q, &r->ss.gxyz, &cons);
    // The groups sit on query atoms while the coordinates are the structure's, so each atom is
    // read through its image.
    G.images = true;
    int attempts = 1;
    if (r->st.has_conformers) {
        G.coords = &r->st.conformers;
        zkit_chemobj *first = r->st.cd.ep->a.first;
        // The number of conformers is taken from the first structure atom alone. If it has no
        // conformer data there are no attempts, and the mapping is rejected.
        attempts = first && has(r->st.conformers, first)
                       ? static_cast<int>(first->pval[r->st.conformers.slot].fv.size)
                       : 0;
    } else {
        G.coords = &r->st.xyz;
        // Without coordinates the loop is not entered and the mapping is rejected.
        if (!r->st.has_xyz) ok = false;
    }
    for (int k = 0; ok && k < attempts; k++) {
        G.conformer = r->st.has_conformers ? k : -1;
        const int all = compute_all(G);
        // Running out of memory ends as a rejection. A group that cannot be placed in this
        // conformer only moves on to the next.
        if (all < 0) break;
        if (!all) continue;
        bool passed = true;
        for (zkit_chemobj *g = G.groups->first; g && passed; g = g->next) {
            const int t = test_group(G, g);
            if (t < 0) {
                // Clearing ok ends the conformer loop as well, while a plain failure leaves it
                // running.
                ok = false;
                passed = false;
            } else if (t == 0) {
                passed = false;
            }
        }
        if (passed) {
            // -1 when the match used plain coordinates instead of conformers.
            r->matched_conformer = G.conformer;
            if (traced3d()) ZBtrace(kTrace3D, 0u, "3D constraints successfully matched");
            return true;
        }
    }
    if (traced3d()) ZBtrace(kTrace3D, 0u, "3D constraints not matched");
    if (traced()) ZBtrace(ZB_TRACE_SS, "%s", "match rejected because of 3D constraints mismatch");
    return false;
}

}  // namespace zkss

extern "C" {

int ZBgetSingleGroupCoordinates(MatchP r, zkit_chemobj_container *group, PropAccessP coords,
                                PropAccessP gxyz, int conformer, int expand, int maximum,
                                Vec3 *points) try {
    // Member groups must have been computed before, by ZBgetAllGroupCoordinates for instance,
    // since this call reads their stored points and does not work them out.
    if (!group || !coords || !gxyz || !points || maximum < 0) return 0;
    zkit_ens *e = zkedit::ens_of(group);
    if (!e) return 0;
    Geo G;
    G.r = r;
    G.e = e;
    G.groups = obj(group)->control;
    G.gxyz = gxyz;
    G.coords = coords;
    G.conformer = conformer;
    // Coordinates bound to another atom list than that of the group's ensemble belong to the other
    // side of the match, so atoms have to be followed to their images.
    G.images = r && coords->ctl && coords->ctl != &e->a;
    if (G.images && !images_readable(r, e)) return 0;
    return member_points(G, group, expand != 0, maximum, points);
} catch (...) {
    // The function is called through a C interface, so exceptions, such as a failed allocation of
    // the point buffer, stop here and read as no points.
    zkit::report_exception("ZBgetSingleGroupCoordinates", nullptr);
    return 0;
}

int ZBgetAllGroupCoordinates(MatchP r, zkit_ens *e, PropAccessP gxyz, int conformer) try {
    if (!e || !gxyz) return 0;
    Geo G;
    PropAccess cons, own;
    if (!setup(G, r, e, gxyz, &cons)) return 0;
    G.conformer = conformer;
    if (r) {
        // The record must hold the kind of coordinates asked for: plain ones for a negative
        // conformer, conformer data otherwise.
        if (conformer < 0 ? !r->st.has_xyz : !r->st.has_conformers) return 0;
        G.coords = conformer < 0 ? &r->st.xyz : &r->st.conformers;
        // When e is the structure itself its atoms are read directly; otherwise they are query
        // atoms and stand for their images.
        G.images = r->st.cd.ep != e;
        if (G.images && !images_readable(r, e)) return 0;
    } else {
        // Outside a match the ensemble's own coordinates serve.
        ZBinitPac(&own, gxyz->errfunc);
        if (!ZBneed(ZBPROP(zkcodes::kA_XYZ), major(e), 0, gxyz->errfunc, &own) || own.slot < 0) return 0;
        G.coords = &own;
        // The conformer asked for is dropped, because these coordinates are a single triple per
        // atom.
        G.conformer = -1;
    }
    // Groups that cannot be placed and lack of memory both come out as 0. Groups done before that
    // keep their new values.
    return compute_all(G) == 1 ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBgetAllGroupCoordinates", nullptr);
    return 0;
}

// Computes G_XYZ for the ensemble that owns the group list of the access, from that ensemble's own
// coordinates.
int ZBgetG_XYZ(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    zkit_ens *e = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    // The owner of the list is only treated as an ensemble once its class confirms it.
    if (zkobj::class_code(obj(e)->control) != P_ENS) return 0;
    return ZBgetAllGroupCoordinates(nullptr, e, pac, -1);
}

}  // extern "C"
