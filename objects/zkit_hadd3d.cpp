// 3D hydrogen placement: one function per local geometry of the heavy atom
// a hydrogen sits on.  Positions are the atoms' A_XYZ float triples; a
// ligand is a neighbour over a normal bond whose position has been set
// (bit NONMAGIC of its status byte for the A_XYZ slot).
#include <cmath>
#include <initializer_list>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_objects_int.h"

namespace {

using namespace zkcodes;

// Bit tested in globcontrol.tracemask before ZBaddTertiaryHydrogen3D reports a flat centre.
constexpr uint32_t kTraceHadd = 1u << 24;
constexpr int kNormalBond = 2;

zkit_chemobj *O(zkit_atom *a) { return reinterpret_cast<zkit_chemobj *>(a); }

// The position of an atom, or false when it has none.
bool pos(PropAccessP xyz, zkit_atom *a, Vec3 *v) {
    // A null atom fails here, so callers can pass a ligand search result straight in. On false *v
    // is left unwritten and must not be read.
    if (!a || !xyz || xyz->slot < 0) return false;
    zkit_chemobj *o = O(a);
    if (!o->pval || xyz->slot >= o->pvslot_alloc) return false;
    const FloatVec &f = o->pval[xyz->slot].fv;
    // Three stored floats are enough to count as a position; the status byte is not consulted
    // here, that is left to the ligand search.
    if (f.size < 3 || !f.elements) return false;
    ZBfillVec3FromFloatArray(v, f.elements);
    return true;
}

// Writes C + w as the hydrogen's position and marks it set.
bool put(PropAccessP xyz, zkit_atom *h, const Vec3 &c, const Vec3 &w) {
    if (!h || !xyz || xyz->slot < 0) return false;
    zkit_chemobj *o = O(h);
    if (!o->pval || !o->ok || xyz->slot >= o->pvslot_alloc) return false;
    PropValue *cell = &o->pval[xyz->slot];
    // A hydrogen without coordinates yet has an empty cell, which gets room for three floats
    // before they are written.
    if (cell->fv.size < 3 || !cell->fv.elements) {
        ContextP ctx = o->control ? zkobj::father_context(o->control) : nullptr;
        if (!ZBresizeVector(cell, 3, P_FLOATVEC, ctx, xyz->errfunc)) return false;
    }
    Vec3 p;
    ZBaddVec3Vec3(&p, &c, &w);
    ZBfillFloatArrayFromVec3(cell->fv.elements, &p);
    // NONMAGIC makes this hydrogen count as a ligand in later searches, so a second hydrogen on
    // the same atom can be placed relative to the first.
    o->ok[xyz->slot] |= FILTERSTAT_NONDEFAULT | FILTERSTAT_NONMAGIC;
    return true;
}

// x1 to x5 are atoms the search must pass over; callers hand in the hydrogen being placed and the
// ligands already found, so repeated calls yield distinct neighbours.
zkit_atom *ligand(PropAccessP xyz, PropAccessP bond, zkit_atom *c, zkit_atom *x1 = nullptr,
                  zkit_atom *x2 = nullptr, zkit_atom *x3 = nullptr, zkit_atom *x4 = nullptr,
                  zkit_atom *x5 = nullptr) {
    return ZBfindLigand(c, x1, x2, x3, x4, x5, bond, kNormalBond, xyz);
}

// The result points from b to a, so diff(C, L) leads away from ligand L and diff(L, C) towards it.
Vec3 diff(const Vec3 &a, const Vec3 &b) {
    Vec3 r;
    return *ZBsubtractVec3Vec3(&r, &a, &b);
}

Vec3 with_len(Vec3 w, double d) { return *ZBsetLengthVec3(&w, d); }

Vec3 unit(Vec3 w) {
    ZBnormalizeVec3(&w);
    return w;
}

// An axis perpendicular to w: the part of the z axis across it, or of the
// x axis when w runs along z.  For w in the xy plane this is the z axis.
Vec3 across(const Vec3 &w) {
    const Vec3 u = unit(w);
    for (Vec3 a : {Vec3{0, 0, 1}, Vec3{1, 0, 0}}) {
        const double k = ZBdotprodVec3(&a, &u);
        Vec3 p{a.x - k * u.x, a.y - k * u.y, a.z - k * u.z};
        // For w = (0,0,2), k is 1 and p becomes zero, so normalizing fails and the x axis is
        // tried, giving (1,0,0).
        if (ZBnormalizeVec3(&p)) return p;
    }
    return Vec3{0, 0, 1};
}

// w turned by the angle (radians) about the unit axis u, right-handed.
Vec3 turn(const Vec3 &w, const Vec3 &u, double a) {
    // Rodrigues' rotation formula: k carries the part of w along u, which does not turn. With u =
    // (0,0,1), w = (1,0,0) and a quarter turn the result is (0,1,0).
    const double c = std::cos(a), s = std::sin(a), k = ZBdotprodVec3(&u, &w) * (1 - c);
    Vec3 x;
    ZBmultiplyVec3Vec3(&x, &u, &w);
    return Vec3{w.x * c + x.x * s + u.x * k, w.y * c + x.y * s + u.y * k,
                w.z * c + x.z * s + u.z * k};
}

Vec3 sum(const Vec3 &a, const Vec3 &b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 neg(const Vec3 &a) { return Vec3{-a.x, -a.y, -a.z}; }

// 120 and 109.5 degrees in radians, the trigonal and tetrahedral angles.
constexpr double k120 = 2.0943951023931953;
constexpr double k109 = 1.911135530933791;

}  // namespace

extern "C" {

// Needs no ligand: the hydrogen goes along the x axis, so an atom at (1,2,3) with x = 1.1 gives
// (2.1,2,3).
int ZBaddArbitraryHydrogen3D(PropAccessP xyzpac, zkit_atom *c, zkit_atom *h, double x) {
    Vec3 C;
    if (!pos(xyzpac, c, &C)) return 0;
    return put(xyzpac, h, C, Vec3{x, 0, 0});
}

int ZBaddSPHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c, zkit_atom *h,
                      double d) {
    Vec3 C, L;
    zkit_atom *l = ligand(xyzpac, bondpac, c, h);
    if (!pos(xyzpac, c, &C) || !pos(xyzpac, l, &L)) return 0;
    // Straight on from the ligand through C, giving an angle of 180 degrees.
    return put(xyzpac, h, C, with_len(diff(C, L), d));
}

int ZBaddSP2Hydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c, zkit_atom *h,
                       double d) {
    Vec3 C, L1, L2;
    zkit_atom *l1 = ligand(xyzpac, bondpac, c, h);
    if (!pos(xyzpac, c, &C) || !pos(xyzpac, l1, &L1)) return 0;
    zkit_atom *l2 = ligand(xyzpac, bondpac, c, h, l1);
    // With two placed ligands the hydrogen goes opposite both, in their plane. The differences are
    // not normalized, so the longer bond has more weight in the direction.
    if (pos(xyzpac, l2, &L2))
        return put(xyzpac, h, C, with_len(sum(diff(C, L1), diff(C, L2)), d));
    // A single ligand leaves the plane open; across() picks the axis, which keeps the hydrogen in
    // the xy plane when the bond lies there.
    const Vec3 w = with_len(diff(L1, C), d);
    return put(xyzpac, h, C, turn(w, across(w), k120));
}

int ZBaddMethylHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c, zkit_atom *h,
                          double d) {
    Vec3 C, L, M;
    zkit_atom *l = ligand(xyzpac, bondpac, c, h);
    if (!pos(xyzpac, c, &C) || !pos(xyzpac, l, &L)) return 0;
    zkit_atom *m = ligand(xyzpac, bondpac, l, c);
    // C to H runs parallel to M to L, so H, C, L and M form a flat zigzag with H trans to M, and
    // the angle at C copies the one at L.
    if (pos(xyzpac, m, &M)) return put(xyzpac, h, C, with_len(diff(L, M), d));
    const Vec3 w = diff(L, C);
    return put(xyzpac, h, C, with_len(turn(w, across(w), k109), d));
}

int ZBaddTertiaryHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c, zkit_atom *h,
                            double d) {
    Vec3 C, L[3];
    zkit_atom *l1 = ligand(xyzpac, bondpac, c, h);
    zkit_atom *l2 = ligand(xyzpac, bondpac, c, h, l1);
    zkit_atom *l3 = ligand(xyzpac, bondpac, c, h, l1, l2);
    if (!l1 || !l2 || !l3 || !pos(xyzpac, c, &C) || !pos(xyzpac, l1, &L[0]) ||
        !pos(xyzpac, l2, &L[1]) || !pos(xyzpac, l3, &L[2]))
        return 0;
    const Vec3 u1 = unit(diff(L[0], C)), u2 = unit(diff(L[1], C)), u3 = unit(diff(L[2], C));
    // The volume spanned by the unit vectors nears 0 as they flatten, and their sum can then
    // vanish and give no direction. The limit grows with d: 0.11 for d = 1.1.
    if (ZBmultiplyVec3Vec3Vec3(&u1, &u2, &u3) > d / 10)
        return put(xyzpac, h, C, with_len(neg(sum(sum(u1, u2), u3)), d));
    if (globcontrol.tracemask & kTraceHadd)
        ZBtrace(kTraceHadd, 0,
                "warning: adding H to normal of flat plane spanned by 3 ligands instead of "
                "tetraeder gap");
    Vec3 n;
    if (ZBgetNormalVector(&L[0], &L[1], &L[2], &n, nullptr)) return put(xyzpac, h, C, with_len(n, d));
    // The ligands lie on one line: across it.
    Vec3 line = diff(L[1], L[0]);
    // If the first two ligands coincide the third gives the line; if all three do, the bond
    // direction u1 serves.
    if (ZBlenVec3(&line) < 1e-7) line = diff(L[2], L[0]);
    if (ZBlenVec3(&line) < 1e-7) line = u1;
    return put(xyzpac, h, C, with_len(across(line), d));
}

int ZBaddQuarternaryHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                               zkit_atom *h, double d) {
    Vec3 C, L;
    zkit_atom *l[4] = {nullptr, nullptr, nullptr, nullptr};
    l[0] = ligand(xyzpac, bondpac, c, h);
    l[1] = ligand(xyzpac, bondpac, c, h, l[0]);
    l[2] = ligand(xyzpac, bondpac, c, h, l[0], l[1]);
    l[3] = ligand(xyzpac, bondpac, c, h, l[0], l[1], l[2]);
    if (!pos(xyzpac, c, &C)) return 0;
    Vec3 s{0, 0, 0};
    for (zkit_atom *a : l) {
        // All four ligands must be placed; a missing one ends the call before anything is written
        // to h.
        if (!a || !pos(xyzpac, a, &L)) return 0;
        s = sum(s, unit(diff(L, C)));
    }
    return put(xyzpac, h, C, with_len(neg(s), d));
}

// The directions are taken at r but the hydrogens are put on c. r is c itself for a plain CH2, or
// the far end of an allene whose geometry is carried over.
int ZBaddMethylene(PropAccessP xyzpac, zkit_atom *c, zkit_atom *h1, zkit_atom *h2, double d,
                   zkit_atom *r, zkit_atom *n1, zkit_atom *n2) {
    Vec3 C, R, N1, N2;
    if (!pos(xyzpac, c, &C) || !pos(xyzpac, r, &R) || !pos(xyzpac, n1, &N1) ||
        !pos(xyzpac, n2, &N2))
        return 0;
    const Vec3 e1 = unit(diff(R, N1)), e2 = unit(diff(R, N2));
    // b points away from both neighbours within their plane and p stands upright on it, so b + p
    // and b - p mirror each other across that plane. with_len sets the length afterwards, so the
    // scale factors only affect the angle.
    Vec3 b = sum(e1, e2), p;
    ZBscaleVec3(&b, 0.5773502691896258);
    ZBmultiplyVec3Vec3(&p, &e1, &e2);
    ZBscaleVec3(&p, 0.816496580927726);
    if (!put(xyzpac, h1, C, with_len(sum(b, p), d))) return 0;
    // h2 may be null to place just one hydrogen. If h2 fails, h1 keeps the position it was given.
    if (h2 && !put(xyzpac, h2, C, with_len(diff(b, p), d))) return 0;
    return 1;
}

int ZBaddMethyleneHydrogens3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                              zkit_atom *h1, zkit_atom *h2, double d) {
    zkit_atom *n1 = ligand(xyzpac, bondpac, c, h1, h2);
    zkit_atom *n2 = ligand(xyzpac, bondpac, c, h1, h2, n1);
    if (!n1 || !n2) return 0;
    return ZBaddMethylene(xyzpac, c, h1, h2, d, c, n1, n2);
}

int ZBaddVinylHydrogens3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c, zkit_atom *h1,
                          zkit_atom *h2, double d) {
    Vec3 C, L, M1, M2;
    zkit_atom *l = ligand(xyzpac, bondpac, c, h1, h2);
    if (!pos(xyzpac, c, &C) || !pos(xyzpac, l, &L)) return 0;
    zkit_atom *m1 = ligand(xyzpac, bondpac, l, c);
    zkit_atom *m2 = m1 ? ligand(xyzpac, bondpac, l, c, m1) : nullptr;
    // Both substituents of l are placed: each hydrogen runs parallel to one bond from M to L,
    // which keeps the group flat and each hydrogen trans to one of them.
    if (pos(xyzpac, m1, &M1) && pos(xyzpac, m2, &M2))
        return put(xyzpac, h1, C, with_len(diff(L, M1), d)) &&
               put(xyzpac, h2, C, with_len(diff(L, M2), d));
    if (m1) {
        zkit_ens *ens = c->control ? reinterpret_cast<zkit_ens *>(c->control->father) : nullptr;
        PropAccess allene, order;
        ZBinitPacs(nullptr, &allene, &order, static_cast<PropAccessP>(nullptr));
        zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
        // If either property cannot be had, kind stays 0 and the atom is treated as an ordinary
        // double bond end.
        const bool have = ens && ZBneed(ZBPROP(kA_ALLENE), major, 0, nullptr, &allene) &&
                          ZBneed(ZBPROP(kB_ORDER), major, 0, nullptr, &order);
        const int kind = have && allene.slot >= 0 && allene.slot < O(c)->pvslot_alloc
                             ? O(c)->pval[allene.slot].l
                             : 0;
        // The order matters: h1 is set trans to a neighbour of l, then the trigonal step finds h1
        // as a second ligand and puts h2 in the same plane.
        if (kind <= 1)
            return ZBaddMethylHydrogen3D(xyzpac, bondpac, c, h1, d) &&
                   ZBaddSP2Hydrogen3D(xyzpac, bondpac, c, h2, d);
        zkit_atom *end1 = nullptr, *via1 = nullptr, *end2 = nullptr, *via2 = nullptr;
        ZBgetAlleneAtoms(c, &allene, bondpac, &order, nullptr, &end1, &via1, nullptr, &end2,
                         &via2, nullptr);
        // Picks the chain end that is not c, and the atom next to it, which is skipped when
        // looking for that end's substituents.
        zkit_atom *e = end1 == c ? end2 : end1, *f = end1 == c ? via2 : via1;
        zkit_atom *n1 = e ? ligand(xyzpac, bondpac, e, f) : nullptr;
        zkit_atom *n2 = n1 ? ligand(xyzpac, bondpac, e, f, n1) : nullptr;
        if (n1) {
            if (kind == 2) {
                if (!n2) {
                    // The other substituent of the far end has no place yet:
                    // give it the trigonal one first.
                    zkit_atom *x = ZBfindLigand(e, f, n1, nullptr, nullptr, nullptr, bondpac,
                                                kNormalBond, nullptr);
                    // x was searched for without a position requirement. It keeps the place it
                    // gets here, so this call can also position an atom other than h1 and h2.
                    if (x && ZBaddSP2Hydrogen3D(xyzpac, bondpac, e, x, d)) n2 = x;
                }
                // With e as the reference, the hydrogens on c stand across the plane of e's
                // substituents.
                if (n2) return ZBaddMethylene(xyzpac, c, h1, h2, d, e, n1, n2);
            } else {
                Vec3 E, N1;
                if (!pos(xyzpac, e, &E) || !pos(xyzpac, n1, &N1)) return 0;
                // Here the two ends share a plane, so h1 goes trans to n1 and h2 follows from the
                // ligands of c, h1 among them.
                return put(xyzpac, h1, C, with_len(diff(E, N1), d)) &&
                       ZBaddSP2Hydrogen3D(xyzpac, bondpac, c, h2, d);
            }
        }
    }
    // Reached when no neighbour of l is placed, or the far end yields too few substituents.
    // Turning the bond by plus and minus 120 degrees about one axis keeps both hydrogens and l in
    // a plane.
    const Vec3 w = with_len(diff(L, C), d), axis = across(w);
    return put(xyzpac, h1, C, turn(w, axis, k120)) && put(xyzpac, h2, C, turn(w, axis, -k120));
}

}  // extern "C"
