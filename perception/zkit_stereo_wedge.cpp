// Wedges of a 2D drawing: for every stereocentre with coordinates, the bond
// best drawn as a wedge (ZBwedgeRating) gets one, solid or hashed so that
// the drawing gives A_LABEL_STEREO back, and the bonds of square-planar
// centres are marked; after a file was read, descriptors of atoms and bonds
// that cannot be stereocentres go and wedges drawn with their wide end at
// a stereocentre are turned around.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "perception/zkit_stereo_bounds_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kAreaStereo = 1u << 7;
constexpr uint64_t kDotted = 0x2, kDashed = 0x4, kHighTip = 0x20, kLowTip = 0x40, kCrossed = 0x2000,
                   kWavy = 0x4000, kWedgeLocation = 0x80000, kWedgeBits = 0x66, kDrawn = 0x4066;
using zkst::kNoStereo;
constexpr int kNormal = 2, kNormalOrComplex = 0x402;
constexpr int kMaxLigands = 50;
constexpr double kTwoPi = 6.283185307179586;

#define WG_TRACE(...)                                                   \
    do {                                                                \
        if (globcontrol.tracemask & kAreaStereo) ZBtrace(kAreaStereo, 0, __VA_ARGS__); \
    } while (0)

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

PropValue *cell(const PropAccess *pac, void *o) {
    zkit_chemobj *c = obj(o);
    if (!pac || pac->slot < 0 || !c || pac->slot >= c->pvslot_alloc || !c->pval) return nullptr;
    return &c->pval[pac->slot];
}
long ival(const PropAccess *pac, void *o) {
    const PropValue *v = cell(pac, o);
    return v ? v->l : 0;
}
uint64_t uval(const PropAccess *pac, void *o) {
    const PropValue *v = cell(pac, o);
    return v ? v->u : 0;
}
void setu(const PropAccess *pac, void *o, uint64_t v) {
    if (PropValue *c = cell(pac, o)) c->u = v;
}

// A property valid already (nothing computed), else an empty record.
bool valid(zkit_ens *ens, const char *name, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    if (ZBneedValid(ZBPROP(name), major(ens), nullptr, pac) && pac->slot >= 0) return true;
    ZBresetError(-1);
    ZBinitPac(pac, nullptr);
    return false;
}

int element_bonus(long z) {
    switch (z) {
        case 1: return 5;
        case 6: return 19;
        case 7: return 25;
        case 8: return 26;
        case 9: return 20;
        case 15: return 17;
        case 16: return 18;
        case 17: return 21;
        case 35: return 22;
        case 53: return 23;
        default: return 0;
    }
}

// The wedge tip bit of a bond for its narrow end at atom tip (the low atom
// of a bond has the smaller label; ZBisLowHighView is 1 for the high one).
uint64_t tip_bit(const PropAccess *label, zkit_atom *tip, zkit_bond *b) {
    return ZBisLowHighView(const_cast<PropAccess *>(label), tip, b) ? kHighTip : kLowTip;
}

struct Wedges {
    zkit_ens *ens = nullptr;
    ErrorFuncP ef = nullptr;
    PropAccess *flags = nullptr;
    PropAccess bt, at, bo, xy, el, td, lab, brs, brc, arc, als, all, stg, afl;
    bool hasflags = false;
    int wi = 0;
    double height = 1.0;

    bool has_xy(zkit_atom *a) const {
        const zkit_chemobj *o = obj(a);
        return xy.slot >= 0 && xy.slot < o->pvslot_alloc && (o->ok[xy.slot] & FILTERSTAT_NONMAGIC);
    }
    int rating(zkit_atom *x, zkit_bond *b) {
        return ZBwedgeRating(x, b, &lab, &at, &el, &stg, &als, hasflags ? &afl : nullptr, &arc, &brc, &bt,
                             &bo, &td, &brs);
    }

    // Registers the substituents of `from` (leaving out ex1 and ex2) as
    // ligands of centre and keeps the best wedge candidate; false when a
    // bond or ligand forbids a wedge at the centre.
    struct Best {
        int score = 0, index = -1;
        zkit_bond *bond = nullptr;
        zkit_atom *end = nullptr;
    };
    bool collect(zkit_atom *centre, zkit_atom *from, zkit_atom *ex1, zkit_atom *ex2, LigandPoint *lig,
                 int &n, Best &best) {
        for (uint32_t i = 0; i < from->nabonds; i++) {
            zkit_bond *b = from->bonds[i];
            if (!b || !(ival(&bt, b) & kNormal)) continue;
            zkit_atom *x = ZBfindOtherBondAtom(b, from);
            if (!x || x == ex1 || x == ex2) continue;
            const uint64_t f = uval(flags, b);
            if ((f & (kCrossed | kWavy)) || !has_xy(x)) return false;
            if (n >= kMaxLigands) break;
            if (!ZBregisterLigand(lig, &n, centre, x, b, &xy, &lab, &lab, nullptr, nullptr, 0, wi, 0, 0, 0,
                                  height, nullptr))
                return false;
            if ((f & kDrawn) || ival(&bo, b) >= 2) continue;
            const int score = (f & kWedgeLocation) && ival(&als, x) == 0 ? 999999 : rating(x, b);
            if (score > best.score) best = {score, n - 1, b, from};
        }
        return true;
    }

    // The handedness of the drawing with the best ligand behind the plane.
    int handedness(zkit_atom *centre, LigandPoint *lig, int n, bool added, int best) {
        if (n != 4) return 0;
        lig[best].z = -height;
        LigandPoint sorted[4];
        std::copy(lig, lig + 4, sorted);
        int h = ZBtetraederHandedness(sorted, 4);
        if (!added || !h) return h;
        const FloatPair &c = obj(centre)->pval[xy.slot].fp;
        const LigandPoint &e = lig[3];
        if (std::hypot(e.x - c.fp_x, e.y - c.fp_y) < 0.1 * height) {
            WG_TRACE("epair registered coords coincide with center atom, add z offset");
            return h;
        }
        const double ref = std::atan2(c.fp_y - e.y, c.fp_x - e.x);
        struct A {
            double angle;
            int index;
        } a[3];
        for (int i = 0; i < 3; i++) {
            double v = std::atan2(lig[i].y - c.fp_y, lig[i].x - c.fp_x) - ref;
            if (v < 0) v += kTwoPi;
            a[i] = {v, i};
        }
        std::sort(a, a + 3, [](const A &p, const A &q) { return p.angle < q.angle; });
        if (a[1].index == best && std::fabs(e.y - c.fp_y) >= height / 10 && std::fabs(e.x - c.fp_x) >= height / 10) {
            WG_TRACE("epair spuriously inserted opposite to wedge ligand, invert - center coords (%g,%g), best "
                     "ligand coords (%g,%g), epair coords (%g,%g)",
                     static_cast<double>(c.fp_x), static_cast<double>(c.fp_y), lig[best].x, lig[best].y, e.x, e.y);
            h = -h;
        }
        return h;
    }

    // Returns false when an allene cannot be traced.
    bool tetrahedral(zkit_atom *centre, long d) {
        LigandPoint lig[kMaxLigands];
        int n = 0;
        Best best;
        zkit_atom *ends[2] = {nullptr, nullptr}, *vias[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
        const bool allene = ival(&all, centre) == 2;
        if (!allene) {
            WG_TRACE("assign wedges for simple atom %ld", ival(&lab, centre));
            if (!collect(centre, centre, nullptr, nullptr, lig, n, best)) return true;
        } else {
            WG_TRACE("assign wedges for allene atom %ld", ival(&lab, centre));
            zkit_chemobj *mid = nullptr;
            if (!ZBgetAlleneAtoms(centre, &all, &bt, &bo, &mid, &ends[0], &vias[0][0], &vias[0][1], &ends[1],
                                  &vias[1][0], &vias[1][1]) ||
                !ends[0] || !ends[1]) {
                ZBerror(ef, 419);
                return false;
            }
            for (int e = 0; e < 2; e++)
                if (!collect(centre, ends[e], vias[e][0], vias[e][1], lig, n, best)) return true;
        }
        if (best.index < 0) return true;
        WG_TRACE("best rating is for bond to ligand atom %ld (score %d)",
                 ival(&lab, lig[best.index].atom), best.score);
        bool added = false;
        if (n == 3) added = ZBregisterElectronPair(lig, &n, centre, height, &xy, &bt) != 0;
        const int h = handedness(centre, lig, n, added, best.index);
        if (!h) {
            if (n == 4)
                WG_TRACE("cannot determine pseudo-3D tetraeader handedness around atom %ld", ival(&lab, centre));
            return true;
        }
        zkit_atom *tip = best.end;
        const bool hashed = h == d;
        setu(flags, best.bond, uval(flags, best.bond) | tip_bit(&lab, tip, best.bond) | (hashed ? kDashed : 0));
        if (!allene) return true;
        // A second wedge on the other substituent of the same allene end.
        const int e = tip == ends[0] ? 0 : 1;
        for (uint32_t i = 0; i < tip->nabonds; i++) {
            zkit_bond *b = tip->bonds[i];
            if (!b || b == best.bond || !(ival(&bt, b) & kNormal)) continue;
            zkit_atom *x = ZBfindOtherBondAtom(b, tip);
            if (!x || x == vias[e][0] || x == vias[e][1] || ival(&arc, x) != 0 || ival(&all, x) == 2) continue;
            WG_TRACE("add supplementary wedge on odd allene substituent %ld", ival(&lab, x));
            setu(flags, b, uval(flags, b) | tip_bit(&lab, tip, b) | (hashed ? 0 : kDashed));
            break;
        }
        return true;
    }

    void square_planar(zkit_atom *centre) {
        const float cy = obj(centre)->pval[xy.slot].fp.fp_y;
        for (uint32_t i = 0; i < centre->nabonds; i++) {
            zkit_bond *b = centre->bonds[i];
            if (!b || !(ival(&bt, b) & kNormalOrComplex)) continue;
            zkit_atom *x = ZBfindOtherBondAtom(b, centre);
            if (!x) continue;
            const bool up = has_xy(x) && obj(x)->pval[xy.slot].fp.fp_y > cy;
            setu(flags, b, uval(flags, b) | tip_bit(&lab, centre, b) | (up ? kDotted | kDashed : 0));
        }
    }
};

// The mean bond length of the drawing, the height of the pseudo-3D frame
// when the standard bond length cannot be had.
double mean_bond(zkit_ens *ens, const Wedges &w) {
    double sum = 0;
    int n = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2 || !w.has_xy(b->atoms[0]) || !w.has_xy(b->atoms[1])) continue;
        const FloatPair &p = obj(b->atoms[0])->pval[w.xy.slot].fp, &q = obj(b->atoms[1])->pval[w.xy.slot].fp;
        const double d = std::hypot(p.fp_x - q.fp_x, p.fp_y - q.fp_y);
        if (std::isfinite(d) && d > 0) {
            sum += d;
            n++;
        }
    }
    return n ? sum / n : 1.0;
}

}  // namespace

extern "C" {

int ZBwedgeRating(zkit_atom *x, zkit_bond *bond, PropAccessP label, PropAccessP atype, PropAccessP element,
                  PropAccessP stereogenic, PropAccessP labelstereo, PropAccessP flags, PropAccessP aringcount,
                  PropAccessP bringcount, PropAccessP btype, PropAccessP border, PropAccessP termdist,
                  PropAccessP bringsize) {
    if (!x || !bond) return 0;
    int score = labelstereo && ival(labelstereo, x) == 0 ? 50 : 0;
    if (stereogenic && !(flags && (uval(flags, x) & kNoStereo)) && ival(stereogenic, x) == 0)
        score += globcontrol.wedgemode == 1 ? 500 : 10;
    if (ival(atype, x) == 1) score += 500;
    score += element_bonus(ival(element, x));
    score -= static_cast<int>(10 * ival(aringcount, x) + 10 * ival(bringcount, bond) + ival(termdist, x));
    for (uint32_t i = 0; i < x->nabonds; i++) {
        zkit_bond *b = x->bonds[i];
        if (b && (ival(btype, b) & kNormal)) score -= static_cast<int>(ival(termdist, ZBfindOtherBondAtom(b, x)));
    }
    if (ival(border, bond) == 1 && ival(btype, bond) == kNormal) {
        const uint64_t rs = uval(bringsize, bond);
        score += rs & 4 ? 2 : rs & 8 ? 1 : 0;
    } else {
        score = 0;
    }
    WG_TRACE("wedge rating for bond %ld %ld is %d", ival(label, ZBfindOtherBondAtom(bond, x)), ival(label, x), score);
    return score;
}

int ZBgetB_FLAGS(PropAccess *pac) {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    zkit_ens *ens = pac && pac->ctl && pac->ctl->father ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
    if (!ens) return 0;
    Wedges w;
    w.ens = ens;
    w.ef = ef;
    w.flags = pac;
    PropAccess probe;
    const bool xyvalid = valid(ens, "A_XY", &probe);
    ZBinitPacs(ef, &w.bt, &w.at, &w.bo, &w.xy, &w.el, &w.td, &w.lab, &w.brs, &w.brc, &w.arc, &w.als, &w.all,
               &w.stg, &w.afl, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP("B_TYPE"), 0, &w.bt, ZBPROP("A_TYPE"), 0, &w.at, ZBPROP("B_ORDER"), 0,
                     &w.bo, ZBPROP("A_XY"), NEED_MAGICSTATS, &w.xy, ZBPROP("A_ELEMENT"), 0, &w.el,
                     ZBPROP("A_TERMINAL_DISTANCE"), 0, &w.td, ZBPROP("A_LABEL"), 0, &w.lab, ZBPROP("B_RINGSIZE"), 0,
                     &w.brs, ZBPROP("B_RING_COUNT"), 0, &w.brc, ZBPROP("A_RING_COUNT"), 0, &w.arc,
                     ZBPROP("A_LABEL_STEREO"), 0, &w.als, ZBPROP("A_ALLENE"), 0, &w.all, ZBPROP("A_STEREOGENIC"), 0,
                     &w.stg, PropArg(0)))
        return 0;
    w.wi = globcontrol.wedgemode;
    if (w.wi == 1) {
        if (!ZBneed(ZBPROP("A_FLAGS"), major(ens), 0, ef, &w.afl)) return 0;
        w.hasflags = true;
    } else {
        w.hasflags = valid(ens, "A_FLAGS", &w.afl);
    }
    // The standard bond length of the drawing, or its mean bond length.
    PropAccess stdble;
    ZBinitPac(&stdble, nullptr);
    const bool hasstd = ZBneed(ZBPROP("E_STDBLE"), major(ens), NEED_QUIET, nullptr, &stdble) != 0;
    if (!hasstd) ZBresetError(-1);
    if (!w.xy.ctl->propdesc[w.xy.slot].status.nonmagicvalid) ZBpacGetMagicBits(&w.xy);
    w.height = hasstd ? static_cast<double>(obj(ens)->pval[stdble.slot].d) : mean_bond(ens, w);
    if (!(w.height > 0) || !std::isfinite(w.height)) w.height = mean_bond(ens, w);
    // One-object runs: an atom clears and draws its own bonds only.
    zkit_chemobj *single = pac->localcp;
    zkit_atom *one = single && single->control == &ens->a ? reinterpret_cast<zkit_atom *>(single) : nullptr;
    if (!single) {
        ZBclearPropertyBits(pac, static_cast<uint32_t>(kWedgeBits), 0);
    } else if (one) {
        for (uint32_t i = 0; i < one->nabonds; i++) setu(pac, one->bonds[i], uval(pac, one->bonds[i]) & ~kWedgeBits);
    }
    if (!single || one) {
        for (zkit_chemobj *o = one ? single : ens->a.first; o; o = one ? nullptr : o->next) {
            auto *a = reinterpret_cast<zkit_atom *>(o);
            if (!w.has_xy(a)) continue;
            const long d = ival(&w.als, a);
            if (d == 1 || d == -1) {
                if (!w.tetrahedral(a, d)) return 0;
            } else if (d >= 2 && d <= 4) {
                w.square_planar(a);
            }
        }
    }
    ZBpurgeProperty(ens, ZBPROP("A_HSPECIAL"), 0, nullptr);
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) setu(pac, o, uval(pac, o) & ~kWedgeLocation);
    if (!xyvalid) {
        char **params = ZBgetPropParameterFieldPtr(ZBPROP("A_XY"));
        const char *text = params && *params ? *params : "";
        const int pairs = ZBgetEnumPropCompParameter(text, "wedgepairs",
                                                     "no,none:yes,full,all:hydrogen,hydrogens,honly,h:unconnected,noconnect",
                                                     0, nullptr);
        const int style = ZBgetEnumPropCompParameter(text, "wedgestyle", "default:opposite", 0, nullptr);
        const int pseudo3d = ZBgetBooleanPropCompParameter(text, "pseudo3d", 0, nullptr);
        // Wedge pairs and restyled wedges belong to the 2D layout, which
        // this build does not have yet.
        if (pseudo3d || pairs > 0 || style > 0) return ZBerror(ef, 24);
    }
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_CALC, -1);
    if (single) return 1;
    return ZBputDoubleBondsInside(ens, 0, ef);
}

int ZBremoveImpossibleStereo(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 1;
    // The descriptors valid now; an object is purged only when it carries
    // one of them or a wedge, since every purge announces a stereo edit.
    PropAccess ad[3], bd[3], aflags, bflags, label;
    const char *anames[3] = {"A_LABEL_STEREO", "A_CIP_STEREO", "A_DL_STEREO"};
    const char *bnames[3] = {"B_LABEL_STEREO", "B_CIP_STEREO", "B_CISTRANS_STEREO"};
    bool atomdesc = false, bonddesc = false;
    for (int k = 0; k < 3; k++) {
        atomdesc = valid(ens, anames[k], &ad[k]) || atomdesc;
        bonddesc = valid(ens, bnames[k], &bd[k]) || bonddesc;
    }
    const bool hasaflags = valid(ens, "A_FLAGS", &aflags);
    bool hasbflags = valid(ens, "B_FLAGS", &bflags);
    if (hasbflags && !ZBneed(ZBPROP("A_LABEL"), major(ens), 0, ef, &label)) return 0;
    auto carries = [&](zkit_chemobj *o, PropAccess *d) {
        for (int k = 0; k < 3; k++)
            if (ival(&d[k], o)) return true;
        return false;
    };
    auto wedged_at = [&](zkit_atom *a) {
        for (uint32_t i = 0; hasbflags && i < a->nabonds; i++)
            if (a->bonds[i] && (uval(&bflags, a->bonds[i]) & tip_bit(&label, a, a->bonds[i]))) return true;
        return false;
    };
    std::vector<zkit_chemobj *> purge;
    if (atomdesc) {
        PropAccess stg;
        ZBinitPac(&stg, ef);
        if (!ZBneed(ZBPROP("A_STEREOGENIC"), major(ens), 0, ef, &stg)) return 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            const long s = ival(&stg, o);
            if ((s == 0 || s == 2 || (hasaflags && (uval(&aflags, o) & kNoStereo))) &&
                (carries(o, ad) || wedged_at(reinterpret_cast<zkit_atom *>(o))))
                purge.push_back(o);
        }
        for (zkit_chemobj *o : purge) ZBpurgeAtomStereo(reinterpret_cast<zkit_atom *>(o), ef);
    }
    // Purged atoms announce a stereo edit, which may drop values read
    // above: the bond inputs are read again.
    if (!purge.empty()) {
        bonddesc = false;
        for (int k = 0; k < 3; k++) bonddesc = valid(ens, bnames[k], &bd[k]) || bonddesc;
        hasbflags = valid(ens, "B_FLAGS", &bflags);
    }
    if (bonddesc || hasbflags) {
        PropAccess stg;
        ZBinitPac(&stg, ef);
        if (!ZBneed(ZBPROP("B_STEREOGENIC"), major(ens), 0, ef, &stg)) return 0;
        purge.clear();
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            const long s = ival(&stg, o);
            if ((s == 0 || s == 2 || (hasbflags && (uval(&bflags, o) & kCrossed))) && carries(o, bd))
                purge.push_back(o);
        }
        for (zkit_chemobj *o : purge) ZBpurgeBondStereo(reinterpret_cast<zkit_bond *>(o), ef);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBremoveImpossibleStereo", ef);
    return 0;
}

int ZBrecodeBaseAttachWedges(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 1;
    PropAccess flags, stg, lab, bt;
    if (!valid(ens, "B_FLAGS", &flags)) return 1;
    ZBinitPacs(ef, &stg, &lab, &bt, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP("A_STEREOGENIC"), 0, &stg, ZBPROP("A_LABEL"), 0, &lab, ZBPROP("B_TYPE"), 0,
                     &bt, PropArg(0)))
        return 0;
    zkit_bond *turn[kMaxLigands];
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (ival(&stg, o) != 3) continue;
        auto *a = reinterpret_cast<zkit_atom *>(o);
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            const uint64_t f = uval(&flags, b);
            if (!b || !(ival(&bt, b) & kNormal) || !(f & (kLowTip | kHighTip))) continue;
            const bool atcentre = (f & tip_bit(&lab, a, b)) != 0;
            if (atcentre) {
                n = 0;  // a wedge attached properly: the others stay as drawn
                break;
            }
            if (n < kMaxLigands) turn[n++] = b;
        }
        for (int i = 0; i < n; i++) {
            uint64_t f = uval(&flags, turn[i]);
            const uint64_t tips = f & (kLowTip | kHighTip);
            f &= ~(kLowTip | kHighTip);
            if (tips & kLowTip) f |= kHighTip;
            if (tips & kHighTip) f |= kLowTip;
            f = (f & (kDotted | kDashed)) ? f & ~(kDotted | kDashed) : f | kDotted | kDashed;
            setu(&flags, turn[i], f);
        }
    }
    return 1;
}

}  // extern "C"
