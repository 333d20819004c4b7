// Operations on 3D coordinates that the atom editors use to attach 3D
// fragments: the shift of a molecule, the free bonding direction at an atom
// from its neighbours' places, and the rigid turn of a molecule that lays
// one direction onto another.
#include <cmath>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_objects_int.h"
#include "compute/zkit_geo_int.h"
#include "layout/zkit_3d_ops.h"

using namespace zkedit;

namespace {

// Arithmetic is done in double; the stored coordinates are float, so rounding happens when set_xyz
// writes a result back.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so callers can get a result
// of length 0.
V3 unit(V3 a) {
    const double n = norm(a);
    return n > 0 ? a * (1.0 / n) : a;
}

// The coordinates of an atom (false when it has none: no vector, or the
// unset value by the slot's current marks).
bool xyz(const PropAccess &pac, const void *a, V3 *out) {
    // On false *out is untouched, so callers must test the result before they use the point.
    if (!has(pac, a) || !zkgeo::has_coords(pac, a)) return false;
    const FloatVec &v = obj(a)->pval[pac.slot].fv;
    if (v.size < 3 || !v.elements) return false;
    *out = {v.elements[0], v.elements[1], v.elements[2]};
    return true;
}
void set_xyz(const PropAccess &pac, void *a, V3 p) {
    if (!has(pac, a)) return;
    FloatVec &v = obj(a)->pval[pac.slot].fv;
    if (v.size < 3 || !v.elements) return;
    v.elements[0] = static_cast<float>(p.x);
    v.elements[1] = static_cast<float>(p.y);
    v.elements[2] = static_cast<float>(p.z);
}

// The atoms of the molecule of atom, or of the whole ensemble when atom is
// NULL.
void molecule_atoms(zkit_ens *ens, zkit_atom *atom, const PropAccess &molno,
                    std::vector<zkit_atom *> *out) {
    // Atoms belong together when their molecule numbers are equal; with atom NULL the first test
    // settles it and molno is not read.
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (!atom || iv(molno, a) == iv(molno, atom)) out->push_back(reinterpret_cast<zkit_atom *>(a));
}

// Brings the marks of the coordinates that are set up to date.
bool current_marks(PropAccess *xyzpac) {
    return xyzpac->ctl->propdesc[xyzpac->slot].status.nonmagicvalid || ZBpacGetMagicBits(xyzpac);
}

bool coordinates(zkit_ens *ens, PropAccess *xyzpac, PropAccess *molno, ErrorFuncP ef) {
    return ZBneedMulti(major(ens), ef, ZBPROP(kA_XYZ), NEED_MAGICSTATS, xyzpac,
                       ZBPROP(kA_MOL_NUMBER), 0, molno, PropArg(0)) != 0 &&
           current_marks(xyzpac);
}

}  // namespace

extern "C" {

int ZBtranslateMol(void *object, const double *vector, ErrorFuncP ef) {
    zkit_chemobj *o = obj(object);
    if (!o || !vector || !o->control) return 0;
    // The class decides how the atoms are picked: an atom stands for its whole molecule through
    // molecule_atoms, while a molecule is matched by its own number in the branch below.
    const int cls = zkobj::class_code(o->control);
    zkit_ens *ens = cls == P_ENS ? reinterpret_cast<zkit_ens *>(o) : ens_of(o);
    if (!ens) return 0;
    PropAccess xyzpac, molno;
    ZBinitPacs(ef, &xyzpac, &molno, static_cast<PropAccessP>(nullptr));
    if (!coordinates(ens, &xyzpac, &molno, ef)) return 0;
    zkit_atom *member = cls == P_ATOM ? reinterpret_cast<zkit_atom *>(o) : nullptr;
    std::vector<zkit_atom *> atoms;
    if (cls == P_MOL) {
        PropAccess mnum;
        ZBinitPac(&mnum, ef);
        if (!ZBneed(ZBPROP(kM_MOL_NUMBER), major(ens), 0, ef, &mnum)) return 0;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            if (iv(molno, a) == iv(mnum, o)) atoms.push_back(reinterpret_cast<zkit_atom *>(a));
    } else {
        molecule_atoms(ens, member, molno, &atoms);
    }
    const V3 d{vector[0], vector[1], vector[2]};
    for (zkit_atom *a : atoms) {
        V3 p;
        // Atoms without coordinates are passed over, and the function still returns 1.
        if (xyz(xyzpac, a, &p)) set_xyz(xyzpac, a, p + d);
    }
    // This comes after the loop, when every new position is in place; ZBalignAtomVec3D ends the
    // same way.
    ZBcheckEnsProps(ens, INVAL_3DABSOLUTE);
    return 1;
}

int ZBgetOpen3DBondingVector(zkit_atom *atom, ErrorFuncP ef, double *vector) {
    // The vector is zeroed before any test, and written again only at the very end, so each return
    // of 0 leaves the zero vector.
    if (vector) vector[0] = vector[1] = vector[2] = 0;
    zkit_ens *ens = ens_of(atom);
    if (!ens || !vector) return 0;
    PropAccess xyzpac, bt, at, order;
    ZBinitPacs(ef, &xyzpac, &bt, &at, &order, static_cast<PropAccessP>(nullptr));
    if (!ZBneedValid(ZBPROP(kA_XYZ), major(ens), ef, &xyzpac) || xyzpac.slot < 0 ||
        !current_marks(&xyzpac))
        return 0;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kB_TYPE), 0, &bt,
                     ZBPROP(kB_ORDER), 0, &order, PropArg(0)))
        return 0;
    V3 c;
    if (!xyz(xyzpac, atom, &c)) return 0;
    std::vector<V3> nb;
    bool dbl = false, tpl = false;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b || !(iv(bt, b) & kBondNormal)) continue;
        zkit_atom *x = other(b, atom);
        V3 p;
        // A neighbour without coordinates is left out of nb, so the cases below count the
        // neighbours that have a known place, not the bonds of the atom.
        if (!x || iv(at, x) != kAtomNormal || !xyz(xyzpac, x, &p)) continue;
        nb.push_back(p);
        if (iv(order, b) == 2) dbl = true;
        else if (iv(order, b) > 2) tpl = true;
    }
    V3 r;
    switch (nb.size()) {
        // Without neighbours no direction is preferred, and the z axis is used.
        case 0: r = {0, 0, 1}; break;
        case 1: {
            const V3 u = unit(c - nb[0]);
            // At a triple bond the new bond continues the line from the neighbour through the
            // atom.
            if (tpl) {
                r = u;
            } else {
                const double t = dbl ? 2.0943951023931953 : 1.911135530933791;
                r = {u.x * std::cos(t) - u.y * std::sin(t), u.x * std::sin(t) + u.y * std::cos(t),
                     u.z};
            }
            break;
        }
        case 2:
            if (dbl) {
                // The sum points away from both neighbours within their plane: with the atom at
                // the origin and neighbours at (1,0,0) and (0,1,0) it is (-1,-1,0), about
                // (-0.71,-0.71,0) once normalised.
                r = (c - nb[0]) + (c - nb[1]);
            } else {
                const V3 e1 = unit(c - nb[0]), e2 = unit(c - nb[1]);
                // One part points away from both neighbours, the other stands upright on their
                // plane. For e1 = (1,0,0) and e2 = (0,1,0) the normalised result is about
                // (0.5,0.5,0.71). Swapping the neighbours flips the sign of the cross product, so
                // their order in the bond list picks the side.
                r = (e1 + e2) * 0.5773502691896258 + cross(e1, e2) * 0.816496580927726;
            }
            break;
        // Unit vectors give each neighbour the same weight whatever its bond length. Neighbours
        // along +x, +y and +z give (-1,-1,-1), about -0.58 in each component after normalising.
        case 3: r = (unit(nb[0] - c) + unit(nb[1] - c) + unit(nb[2] - c)) * -1.0; break;
        // Four or more placed neighbours leave no free direction.
        default: return 0;
    }
    r = unit(r);
    vector[0] = r.x;
    vector[1] = r.y;
    vector[2] = r.z;
    return 1;
}

int ZBalignAtomVec3D(zkit_atom *atom, const double *direction, const double *p, const double *q,
                     ErrorFuncP ef) {
    zkit_ens *ens = ens_of(atom);
    if (!ens || !direction || !p || !q) return 0;
    PropAccess xyzpac, molno;
    ZBinitPacs(ef, &xyzpac, &molno, static_cast<PropAccessP>(nullptr));
    if (!coordinates(ens, &xyzpac, &molno, ef)) return 0;
    // The atom's old place is copied before the loop, since the atom is itself among those moved
    // and every offset must refer to the same origin.
    V3 a;
    if (!xyz(xyzpac, atom, &a)) return 0;
    const V3 v = unit({direction[0], direction[1], direction[2]});
    const V3 P{p[0], p[1], p[2]};
    const V3 t = unit(V3{q[0], q[1], q[2]} - P);
    // The rotation that turns v onto t (Rodrigues' formula about v x t).
    V3 k = cross(v, t);
    // The sine must be taken from the length of k before k is normalised. For v = (1,0,0) and t =
    // (0,1,0) this gives s = 1, c = 0 and the axis (0,0,1), and rotate turns the offset (1,0,0)
    // into (0,1,0).
    const double s = norm(k), c = dot(v, t);
    k = unit(k);
    auto rotate = [&](V3 x) -> V3 {
        // A cross product of nearly zero length gives no usable axis. When p equals q, t is the
        // zero vector, s and c are both 0, and offsets stay as they are, so the molecule is only
        // shifted.
        if (s < 1e-12) return c >= 0 ? x : x * -1.0;
        return x * c + cross(k, x) * s + k * (dot(k, x) * (1 - c));
    };
    std::vector<zkit_atom *> atoms;
    molecule_atoms(ens, atom, molno, &atoms);
    for (zkit_atom *m : atoms) {
        V3 x;
        // For the atom itself the offset x - a is zero, which puts it exactly on P before rounding
        // to float; the others keep their turned offsets from it.
        if (xyz(xyzpac, m, &x)) set_xyz(xyzpac, m, P + rotate(x - a));
    }
    ZBcheckEnsProps(ens, INVAL_3DABSOLUTE);
    return 1;
}

}  // extern "C"
