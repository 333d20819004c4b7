// Hydrogen wedges: before a hydrogen on a wedged bond goes, its wedge moves
// to a heavy ligand of the stereo centre, or the other wedge at the centre
// is settled.  Both read the 2D coordinates and never compute them.
#include <algorithm>
#include <cmath>

#include "objects/zkit_edit_int.h"
#include "zorbek.h"

using namespace zkedit;

namespace {

constexpr uint64_t kWavy = 0x4000;
constexpr uint64_t kHash = kFlagDotted | kFlagDashed;
// Either bit makes a bond a wedge; which of the two is set tells at which end, judged by atom
// label, the wedge is narrow.
constexpr uint64_t kTips = kFlagHighWedge | kFlagLowWedge;
constexpr double kTwoPi = 6.283185307179586;

// One ligand of a centre as collect_ligands fills it. The angle starts at 0 in the direction of
// the reference bond and grows through a full turn, so after sorting the first and last entries
// lie on either side of that bond. The hydrogen field is also 0 when no element access record was
// handed in.
struct Ligand {
    double angle;
    zkit_atom *atom;
    zkit_bond *bond;
    int hydrogen;
};

bool is_wedge(uint64_t f) { return (f & kTips) != 0; }
bool is_hashed(uint64_t f) { return (f & kHash) != 0; }

// The narrow end of a wedge: worked out from the atoms' labels and the tip
// bit, never from the order the bond stores its atoms in.
zkit_atom *wedge_tip(zkit_bond *b, uint64_t f, const PropAccess &label) {
    // With labels 7 and 3 in storage order lower_first is false: kFlagLowWedge then gives
    // atoms[1], the atom labelled 3, and without that bit the result is atoms[0], labelled 7.
    if (!b || b->nbatoms < 2) return nullptr;
    const bool lower_first = iv(label, b->atoms[0]) < iv(label, b->atoms[1]);
    return ((f & kFlagLowWedge) != 0) == lower_first ? b->atoms[0] : b->atoms[1];
}

const FloatPair *xy_of(const PropAccess &xy, const zkit_atom *a) {
    return has(xy, a) ? &obj(a)->pval[xy.slot].fp : nullptr;
}

// The centre's ligands over normal bonds to normal atoms, except over
// `ref`, sorted by their angle at the centre from `ref`'s direction.
int collect_ligands(zkit_atom *centre, zkit_bond *ref, const PropAccess &bt, const PropAccess &at,
                    const PropAccess &xy, const PropAccess *element, int max, Ligand *out) {
    const FloatPair *c = xy_of(xy, centre);
    const FloatPair *r = xy_of(xy, other(ref, centre));
    if (!c || !r) return 0;
    // This angle and those of the ligands are taken from the outer atom towards the centre; the
    // half turn this adds to each cancels in the difference.
    const double refangle = std::atan2(c->fp_y - r->fp_y, c->fp_x - r->fp_x);
    int n = 0;
    for (uint32_t i = 0; i < centre->nabonds && n < max; i++) {
        zkit_bond *b = centre->bonds[i];
        if (!b || b == ref || !(iv(bt, b) & kBondNormal)) continue;
        zkit_atom *l = other(b, centre);
        const FloatPair *p = xy_of(xy, l);
        if (!l || !p || iv(at, l) != kAtomNormal) continue;
        double angle = std::atan2(c->fp_y - p->fp_y, c->fp_x - p->fp_x) - refangle;
        // The difference of two atan2 results can be negative; -0.5 becomes about 5.78, which
        // sorts that ligand last, next to the reference bond on its other side.
        if (angle < 0) angle += kTwoPi;
        out[n++] = {angle, l, b, element && iv(*element, l) == 1};
    }
    std::stable_sort(out, out + n, [](const Ligand &x, const Ligand &y) { return x.angle < y.angle; });
    return n;
}

// Gives `to` the wedge of `from` with its tip on the atom the two bonds
// share; with invert a hashed wedge becomes plain and a plain one hashed.
void transfer_wedge(zkit_bond *from, zkit_bond *to, zkit_atom *centre, bool invert,
                    const PropAccess &label, const PropAccess &flags) {
    const uint64_t src = uv(flags, from);
    // The target's own wedge, hash and wavy bits go first because the new ones are only ORed in;
    // its other flags stay. The source bond is not written.
    uint64_t f = uv(flags, to) & ~(kHash | kTips | kWavy);
    if (src & kWavy) f |= kWavy;
    const bool lower_first = iv(label, to->atoms[0]) < iv(label, to->atoms[1]);
    // With the centre as atoms[1], labelled 9, and atoms[0] labelled 2, low is false and the high
    // bit is set, which wedge_tip reads back as atoms[1].
    const bool low = (to->atoms[0] == centre) == lower_first;
    f |= low ? kFlagLowWedge : kFlagHighWedge;
    if (!invert)
        f |= src & kHash;
    else if (!is_hashed(src))
        f |= kHash;
    setuv(flags, to, f);
}

zkit_bond *bond_to(zkit_atom *a, zkit_atom *b) {
    for (uint32_t i = 0; a && i < a->nabonds; i++)
        if (a->bonds[i] && other(a->bonds[i], a) == b) return a->bonds[i];
    return nullptr;
}

int class_of(void *o) {
    const zkit_chemobj *c = obj(o);
    return c && c->control && c->control->typedata ? c->control->typedata->pobjclass : -1;
}

}  // namespace

extern "C" {

// Returns the number of wedges moved; 0 also when the object is no ensemble, molecule or atom, or
// when valid flags or 2D coordinates cannot be had, and -1 when one of the further properties
// fails.
int ZBtransferHydrogenWedges(void *object, ErrorFuncP ef) {
    const int cls = class_of(object);
    zkit_ens *ens = cls == P_ENS ? static_cast<zkit_ens *>(object) : ens_of(object);
    if (!ens || (cls != P_ENS && cls != P_MOL && cls != P_ATOM)) return 0;
    PropAccess flags, xy, at, el, bt, rc, label, molnum, mlabel;
    ZBinitPacs(ef, &flags, &xy, &at, &el, &bt, &rc, &label, &molnum, &mlabel,
               static_cast<PropAccessP>(nullptr));
    if (!ZBneedValid(ZBPROP(kB_FLAGS), major(ens), nullptr, &flags) ||
        !ZBneedValid(ZBPROP(kA_XY), major(ens), nullptr, &xy))
        return 0;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kA_RING_COUNT), 0, &rc, ZBPROP(kA_LABEL), 0,
                     &label, PropArg(0)))
        return -1;
    if (cls == P_MOL && !ZBneedMulti(major(ens), ef, ZBPROP(kA_MOL_NUMBER), 0, &molnum,
                                     ZBPROP(kM_LABEL), 0, &mlabel, PropArg(0)))
        return -1;
    // A nonzero scratch value marks a bond that received a wedge in this run, so old values must
    // be cleared or the loop would skip their bonds.
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
    int moved = 0;
    Ligand lig[50];
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        const uint64_t f = uv(flags, b);
        if (o->scratch.l || iv(bt, b) != kBondNormal || !is_wedge(f) || b->nbatoms < 2) continue;
        if (iv(el, b->atoms[0]) != 1 && iv(el, b->atoms[1]) != 1) continue;
        zkit_atom *tip = wedge_tip(b, f, label);
        // The tip is taken as the stereo centre, so a wedge that is narrow at the hydrogen is left
        // alone.
        if (!tip || iv(el, tip) == 1) continue;
        if (cls == P_ATOM && tip != object) continue;
        if (cls == P_MOL && iv(mlabel, object) != iv(molnum, tip)) continue;
        const int n = collect_ligands(tip, b, bt, at, xy, &el, 50, lig);
        // Candidates alternately from both ends of the angle order.
        int order[50];
        // For n = 5 the order is 0, 4, 1, 3, 2: ligands beside the hydrogen come first, those
        // across from it last.
        for (int i = 0, lo = 0, hi = n - 1; i < n; i++) order[i] = (i % 2 == 0) ? lo++ : hi--;
        // The bond back to the tip is among those tested, so a ligand already joined to the centre
        // by a wedge is not free either.
        auto free_of_wedges = [&](zkit_atom *a) {
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *x = a->bonds[i];
                if (x && (iv(bt, x) & kBondNormal) && is_wedge(uv(flags, x))) return false;
            }
            return true;
        };
        int chosen = -1;
        for (int i = 0; i < n && chosen < 0; i++) {
            const Ligand &e = lig[order[i]];
            if (!e.hydrogen && iv(rc, e.atom) == 0 && free_of_wedges(e.atom)) chosen = order[i];
        }
        // When no ligand outside the rings is free of wedges, the first heavy one in the same
        // order is taken, in a ring or not.
        for (int i = 0; i < n && chosen < 0; i++)
            if (!lig[order[i]].hydrogen) chosen = order[i];
        if (chosen < 0) continue;
        // Around four drawn bonds, a wedge next to the hydrogen must be of the opposite kind to
        // show the same configuration, one across from it of the same kind. With n = 3, indexes 0
        // and 2 invert and index 1 keeps the hash state.
        transfer_wedge(b, lig[chosen].bond, tip, chosen == 0 || chosen == n - 1, label, flags);
        obj(lig[chosen].bond)->scratch.l = 1;
        moved++;
    }
    return moved;
}

// Returns 1 when the hydrogen bond was stripped of its wedge bits, else 0 with no flag written.
// The access records must be ready for use, as only the coordinates are requested here. hspecial
// may be NULL, and so may element, because the hydrogen field it fills is not read in this
// function.
int ZBnormalizeHydrogenWedges(zkit_atom *centre, zkit_atom *hydrogen, PropAccessP atype,
                              PropAccessP element, PropAccessP hspecial, PropAccessP label,
                              PropAccessP btype, PropAccessP flags, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(centre);
    if (!ens || !hydrogen || !atype || !label || !btype || !flags) return 0;
    PropAccess xy;
    ZBinitPac(&xy, ef);
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_XY), 0, &xy, PropArg(0))) return 0;
    zkit_bond *h = bond_to(hydrogen, centre);
    if (!h) return 0;
    Ligand lig[20];
    const int n = collect_ligands(centre, h, *btype, *atype, xy, element, 20, lig);
    // The one wedge of the centre among its other bonds.
    int j = -1, wedges = 0;
    for (int i = 0; i < n; i++) {
        const uint64_t f = uv(*flags, lig[i].bond);
        // A wedge that is narrow at its far end belongs to the other atom and is not counted. With
        // several hits j is merely the last one, hence the test for exactly one below.
        if (is_wedge(f) && wedge_tip(lig[i].bond, f, *label) == centre) {
            wedges++;
            j = i;
        }
    }
    if (wedges != 1) return 0;
    zkit_bond *w = lig[j].bond;
    const uint64_t hf = uv(*flags, h), wf = uv(*flags, w);
    const bool same_kind = is_hashed(hf) == is_hashed(wf);
    // A wedge of the other kind next to the hydrogen bond already tells what the hydrogen's wedge
    // does, so that one can go and the other stays as it is; with n = 3 this means j = 0 or 2.
    const bool beside = !same_kind && (j == 0 || j == n - 1);
    const bool second = same_kind && j == 1;
    if (!beside && !second) return 0;
    setuv(*flags, h, hf & ~(kHash | kTips));
    if (hspecial) setiv(*hspecial, hydrogen, 0);
    if (second) setuv(*flags, w, is_hashed(wf) ? (wf & ~kHash) : (wf | kHash));
    return 1;
}

}  // extern "C"
