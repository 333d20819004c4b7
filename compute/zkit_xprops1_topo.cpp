// Neighbour and ring topology counters of the extra set: substituent
// counts, vertex degree, the explicit degree of SMILES and SMARTS, ring bond
// counts, the smallest ring of an atom and the bridgehead flag; and the
// hybridization label and ideal coordination geometry of atoms, from
// neighbour, lone-pair and multiple-bond counts without coordinates.
// Each counter walks the whole atom list and writes every atom: atoms its
// rule does not cover get the definition's default.
#include <cstdint>
#include <vector>

#include "compute/zkit_xprops1_int.h"
#include "zkit_errfunc.h"
#include "zkit_mol.h"
#include "runtime/zkit_entry_int.h"

using namespace zb18;
using zkprop::atom_of;

namespace {

using namespace zkcodes;

constexpr int kA_IMPLICIT = 271;
constexpr int kA_VERTEX_DEGREE = 236;
constexpr int kR_SIZE = 160;

bool bad_pac(PropAccessP pac) { return !pac || !pac->ctl || pac->slot < 0; }

zkit_majorobj *major_of(PropAccessP pac) { return pac->ctl->father; }

bool is_normal_atom(const PropAccess &type, const void *a) { return a && geti(type, a) == kAtomNormal; }

// Calls f(bond, other atom) for every bond of an atom that has another atom.
template <class F> void each_neighbour(zkit_atom *a, F f) {
    for (uint32_t i = 0; i < a->nabonds; ++i) {
        zkit_bond *b = a->bonds[i];
        if (!b) continue;
        zkit_atom *x = ZBfindOtherBondAtom(b, a);
        if (x) f(b, x);
    }
}

// The two substituent counts: heavy neighbours of normal atoms over bonds
// that are exactly normal; with hetero, carbons do not count either.
int substituent_count(PropAccessP pac, bool hetero) {
    if (bad_pac(pac)) return 0;
    PropAccess type, el, bt;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kA_TYPE), &type}, {ZBPROP(kA_ELEMENT), &el},
                                                   {ZBPROP(kB_TYPE), &bt}}))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int n = 0;
        if (is_normal_atom(type, o))
            each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *x) {
                if (geti(bt, b) != kBondNormal || !is_normal_atom(type, x)) return;
                int z = geti(el, x);
                if (z != 1 && !(hetero && z == 6)) n++;
            });
        seti(*pac, o, n);
    }
    return 1;
}

}  // namespace

extern "C" {

int ZBgetA_SUBSTITUENT_COUNT(PropAccessP pac) { return substituent_count(pac, false); }

int ZBgetA_HETERO_SUBSTITUENT_COUNT(PropAccessP pac) { return substituent_count(pac, true); }

int ZBgetA_VERTEX_DEGREE(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    PropAccess type, bt;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kA_TYPE), &type}, {ZBPROP(kB_TYPE), &bt}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int n = -1;
        if (is_normal_atom(type, o)) {
            n = 0;
            each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *x) {
                if ((geti(bt, b) & (kBondNormal | kBondComplex)) && is_normal_atom(type, x)) n++;
            });
        }
        seti(*pac, o, n);
    }
    return 1;
}

// Neighbours over bonds with the normal bit that were not added
// automatically; "ignorequeryatoms" also passes over atoms that are not
// normal.  Every atom is counted, whatever its own type.
int ZBgetA_DEGREE(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    const int noquery = ZBgetBooleanPropCompParameter(params_of(pac), "ignorequeryatoms", 0, nullptr);
    PropAccess type, bt, imp;
    if (!need_all(major_of(pac), pac->errfunc, 0,
                  {{ZBPROP(kA_TYPE), &type}, {ZBPROP(kB_TYPE), &bt}, {ZBPROP(kA_IMPLICIT), &imp}}))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int n = 0;
        each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *x) {
            if (!(geti(bt, b) & kBondNormal) || geti(imp, x)) return;
            if (noquery > 0 && !is_normal_atom(type, x)) return;
            n++;
        });
        seti(*pac, o, n);
    }
    return 1;
}

// Multiple-bond excess over non-aromatic bonds to normal atoms.
int ZBgetA_INSATURATION(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    PropAccess type, bt, bo, aro;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kA_TYPE), &type}, {ZBPROP(kB_TYPE), &bt},
                                                   {ZBPROP(kB_ORDER), &bo}, {ZBPROP(kB_ISAROMATIC), &aro}}))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int n = 0;
        if (is_normal_atom(type, o))
            each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *x) {
                if ((geti(bt, b) & kBondNormal) && is_normal_atom(type, x) && !geti(aro, b)) n += geti(bo, b) - 1;
            });
        seti(*pac, o, n);
    }
    return 1;
}

int ZBgetA_RING_BOND_COUNT(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    PropAccess rc;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kB_RING_COUNT), &rc}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int n = 0;
        zkit_atom *a = atom_of(o);
        for (uint32_t i = 0; i < a->nabonds; ++i)
            if (a->bonds[i] && geti(rc, a->bonds[i])) n++;
        seti(*pac, o, n);
    }
    return 1;
}

int ZBgetA_SMALLEST_RING(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    PropAccess size;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kR_SIZE), &size}})) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, 0);
    for (zkit_chemobj *r = ens_of(pac)->r.first; r; r = r->next) {
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(r);
        const int n = static_cast<int>(ring->nobjs);
        for (int i = 0; i < n; ++i) {
            zkit_chemobj *m = ring->objs[i];
            if (!m || m->control != pac->ctl) continue;
            int v = geti(*pac, m);
            if (v == 0 || v > n) seti(*pac, m, n);
        }
    }
    return 1;
}

// A bridgehead lies in more than two rings, and at least three pairs of its
// ring neighbours (six ordered pairs) each share a simple ring with it.
// Only the rings through the atom can hold the atom and both neighbours,
// so each atom scans its own rings, in ring-list order.
int ZBgetA_BRIDGEHEAD(PropAccessP pac) try {
    if (bad_pac(pac)) return 0;
    PropAccess arc, brc, bt, rt;
    if (!need_all(major_of(pac), pac->errfunc, 0, {{ZBPROP(kA_RING_COUNT), &arc}, {ZBPROP(kB_RING_COUNT), &brc},
                                                   {ZBPROP(kB_TYPE), &bt}, {ZBPROP(kR_TYPE), &rt}}))
        return 0;
    zkit_ens *ens = ens_of(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, 0);
    // The simple rings of each examined atom, in list order: atoms are
    // numbered through their scratch cells, which are given back after.
    std::vector<zkit_chemobj *> atoms;
    std::vector<PropValue> saved;
    // (given back also when a list cannot grow)
    zkit::ScopeExit give_back([&] {
        size_t k = 0;
        for (zkit_chemobj *o = pac->ctl->first; o && k < saved.size(); o = o->next) o->scratch = saved[k++];
    });
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        saved.push_back(o->scratch);
        o->scratch = pv_null;
        if (geti(arc, o) > 2) {
            atoms.push_back(o);
            o->scratch.ll = static_cast<int64_t>(atoms.size());
        }
    }
    std::vector<std::vector<zkit_chemobj_container *>> rings(atoms.size());
    for (zkit_chemobj *r = ens->r.first; r; r = r->next) {
        if (geti(rt, r) & 8) continue;
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(r);
        for (uint32_t i = 0; i < ring->nobjs; ++i) {
            zkit_chemobj *m = ring->objs[i];
            if (m && m->control == pac->ctl && m->scratch.ll > 0)
                rings[static_cast<size_t>(m->scratch.ll - 1)].push_back(ring);
        }
    }
    give_back.run();
    std::vector<zkit_chemobj *> nb;
    for (size_t k = 0; k < atoms.size(); ++k) {
        nb.clear();
        each_neighbour(atom_of(atoms[k]), [&](zkit_bond *b, zkit_atom *x) {
            if ((geti(bt, b) & kBondNormal) && geti(brc, b)) nb.push_back(reinterpret_cast<zkit_chemobj *>(x));
        });
        int pairs = 0;
        for (size_t i = 0; i < nb.size() && pairs <= 5; ++i)
            for (size_t j = 0; j < nb.size(); ++j) {
                if (nb[i] == nb[j]) continue;
                for (zkit_chemobj_container *ring : rings[k]) {
                    int hits = 0;
                    for (uint32_t m = 0; m < ring->nobjs; ++m)
                        hits += ring->objs[m] == atoms[k] || ring->objs[m] == nb[i] || ring->objs[m] == nb[j];
                    if (hits == 3) {
                        pairs++;
                        break;
                    }
                }
            }
        if (pairs > 5) seti(*pac, atoms[k], 1);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_BRIDGEHEAD", pac->errfunc);
    return 0;
}

}  // extern "C"

// ---- hybridization and geometry ------------------------------------------------

namespace {

// Atomic numbers whose standard valence is 1: only these entries of the
// valence table decide whether a singly bonded atom is terminal.
bool univalent(int z) {
    switch (z) {
    case 1: case 3: case 9: case 11: case 17: case 19: case 25: case 29: case 35: case 37:
    case 43: case 47: case 53: case 55: case 75: case 79: case 85: case 87: case 88:
        return true;
    default:
        return z >= 105 && z <= 130;
    }
}

enum Geometry : int {
    kGeoNone = 0, kGeoTerminal = 1, kGeoLinear = 2, kGeoTrigonal = 3, kGeoTetrahedral = 4,
    kGeoBipyramidal = 5, kGeoSawhorse = 6, kGeoTShaped = 7, kGeoOctahedral = 8,
    kGeoSquarePyramidal = 9, kGeoSquarePlanar = 10, kGeoOther = 11,
};

// The inputs of one geometry classification, in the order of its
// definition's dependencies.
struct AtomGeometryInputs {
    PropAccess vdeg, fe, type, bt, charge, el, aro, pic, group;
};

// Ideal geometry of one atom: transition metals by their coordination
// number, everything else by its electron domains (neighbours and lone
// pairs, an odd electron counting as a pair).
int ZBgetAtomGeometry(zkit_atom *atom, const AtomGeometryInputs &in) {
    const int v = geti(in.vdeg, atom), e = geti(in.fe, atom), g = geti(in.group, atom);
    const int z = geti(in.el, atom), q = geti(in.charge, atom);
    if (v == 1 && univalent(z)) return kGeoTerminal;
    if (g >= 3 && g <= 12) {
        const int x = q < 3 ? 2 : q;
        if (g - x >= 5 && g - x <= 9) {
            int n = 0;
            each_neighbour(atom, [&](zkit_bond *b, zkit_atom *) { n += geti(in.bt, b) == kBondNormal; });
            switch (v) {
            case 2: return kGeoLinear;
            case 3: return kGeoTrigonal;
            case 4: return n ? kGeoSquarePlanar : kGeoTetrahedral;
            case 5: return kGeoBipyramidal;
            case 6: return kGeoOctahedral;
            default: break;
            }
        }
    }
    switch (v + (e + 1) / 2) {
    case 0: return kGeoNone;
    case 1: return kGeoTerminal;
    case 2: return kGeoLinear;
    case 3: return kGeoTrigonal;
    case 4: return kGeoTetrahedral;
    case 5:
        if (z <= 10) return kGeoTetrahedral;
        switch (e) {
        case 1: return z == 15 ? kGeoTetrahedral : kGeoSawhorse;
        case 2: return kGeoSawhorse;
        case 3: case 4: return kGeoTShaped;
        case 5: case 6: return kGeoLinear;
        default: return kGeoBipyramidal;
        }
    case 6:
        if (z <= 10) return kGeoTetrahedral;
        switch (e) {
        case 1: case 2: return kGeoSquarePyramidal;
        case 3: case 4: return kGeoSquarePlanar;
        case 5: case 6: case 7: case 8: return v == 4 ? kGeoSquarePlanar : kGeoOctahedral;
        default: return kGeoOctahedral;
        }
    default: return kGeoOther;
    }
}

}  // namespace

namespace zb18 {

// ZBgetAtomGeometry makes an atom square planar only with a vertex degree
// of exactly 4: by the coordination number of a transition metal (groups 3
// to 12), or with six electron domains of which two are lone pairs (3 or 4
// free electrons) beyond the second period.
bool may_be_square_planar(int element, int group, int fe, int maxdegree) {
    return maxdegree >= 4 && ((group >= 3 && group <= 12) || (element > 10 && (fe == 3 || fe == 4)));
}

}  // namespace zb18

extern "C" {

// Hybridization labels: 1 s, 2 sp3, 3 sp2, 4 sp, 5 sp3d, 6 sp3d2.
int ZBgetA_HYBRIDIZATION(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    PropAccess type, el, bt, bo, aro, fe;
    if (!need_all(major_of(pac), pac->errfunc, 0,
                  {{ZBPROP(kA_TYPE), &type}, {ZBPROP(kA_ELEMENT), &el}, {ZBPROP(kB_TYPE), &bt},
                   {ZBPROP(kB_ORDER), &bo}, {ZBPROP(kA_ISAROMATIC), &aro}, {ZBPROP(kA_FREE_ELECTRONS), &fe}}))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!is_normal_atom(type, o)) {
            seti(*pac, o, 0);
            continue;
        }
        const int z = geti(el, o);
        int h;
        if (z == 1 || z == 2) {
            h = 1;
        } else if (geti(aro, o)) {
            h = 3;
        } else {
            int n = 0, d = 0, t = 0;
            each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *) {
                if (!(geti(bt, b) & kBondNormal)) return;
                n++;
                d += geti(bo, b) == 2;
                t += geti(bo, b) == 3;
            });
            const int domains = (geti(fe, o) + 1) / 2 + n;
            h = domains >= 6 ? 6 : domains == 5 ? 5 : (t > 0 || d > 1) ? 4 : d == 1 ? 3 : 2;
        }
        seti(*pac, o, h);
    }
    return 1;
}

// Geometry of every normal atom; a tetrahedral atom with at most three
// neighbours that is aromatic or conjugated to a pi centre is planar.
int ZBgetA_GEOMETRY(PropAccessP pac) {
    if (bad_pac(pac)) return 0;
    AtomGeometryInputs in;
    if (!need_all(major_of(pac), pac->errfunc, 0,
                  {{ZBPROP(kA_VERTEX_DEGREE), &in.vdeg}, {ZBPROP(kA_FREE_ELECTRONS), &in.fe},
                   {ZBPROP(kA_TYPE), &in.type}, {ZBPROP(kB_TYPE), &in.bt},
                   {ZBPROP(kA_FORMAL_CHARGE), &in.charge}, {ZBPROP(kA_ELEMENT), &in.el},
                   {ZBPROP(kA_ISAROMATIC), &in.aro}, {ZBPROP(kA_PICENTER), &in.pic},
                   {ZBPROP(kA_IUPAC_GROUP), &in.group}}))
        return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        seti(*pac, o, is_normal_atom(in.type, o) ? ZBgetAtomGeometry(atom_of(o), in) : kGeoNone);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!is_normal_atom(in.type, o) || geti(*pac, o) != kGeoTetrahedral || geti(in.vdeg, o) > 3) continue;
        bool planar = geti(in.aro, o) != 0;
        if (!planar)
            each_neighbour(atom_of(o), [&](zkit_bond *b, zkit_atom *x) {
                if ((geti(in.bt, b) & kBondNormal) && is_normal_atom(in.type, x) && geti(in.pic, x)) planar = true;
            });
        if (planar) seti(*pac, o, kGeoTrigonal);
    }
    return 1;
}

}  // extern "C"
