// Label stereo descriptors: A_LABEL_STEREO, B_LABEL_STEREO, A_MAP_STEREO
// and B_MAP_STEREO from map descriptors, D/L and cis/trans descriptors, 3D
// coordinates and 2D drawings (wedges, Fischer and ring projections,
// square-planar layouts).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "perception/zkit_stereo_bounds_int.h"
#include "perception/zkit_stereo_label_int.h"
#include "zorbek.h"

// The purge module's entry (objects/); declared here until its header
// section exports it.
extern "C" int ZBpurgeProperty(void *major, PropArg prop, int flags, ErrorFuncP ef);

namespace {

// Stands for a missing ligand. Labels are read as 32-bit integers, so this largest value ranks an
// absent neighbour behind the real ones when parities are formed.
constexpr long kPseudo = 2147483647L;
constexpr uint64_t kHighTip = 0x20, kLowTip = 0x40, kBold = 0x1, kWavy = 0x4000, kCrossed = 0x2000;
constexpr uint64_t kFischer = 0x400;
using zkst::kNoStereo;
constexpr int kMaxLigands = 50;
#define LS_TRACE(...)                                                  \
    do {                                                               \
        if (globcontrol.tracemask & (1u << 7)) ZBtrace(1u << 7, 0, __VA_ARGS__); \
    } while (0)

// Returns null when the accessor has no slot, the object has no value array, or the array is too
// short for the slot. ival() and uval() turn that null into 0, so an optional property can be read
// without testing for its presence first.
inline PropValue *cell(PropAccess &pac, void *o) {
    zkit_chemobj *c = static_cast<zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || pac.slot >= c->pvslot_alloc || !c->pval) return nullptr;
    return &c->pval[pac.slot];
}
inline int32_t ival(PropAccess &pac, void *o) {
    PropValue *v = cell(pac, o);
    return v ? v->l : 0;
}
inline uint64_t uval(PropAccess &pac, void *o) {
    PropValue *v = cell(pac, o);
    return v ? v->u : 0;
}
// Gives null for a bond that does not have exactly two atoms, and for an atom that is not part of
// the bond. Callers loop over neighbours and skip these.
inline zkit_atom *other(zkit_bond *b, zkit_atom *a) {
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[1] == a ? b->atoms[0] : nullptr;
}

// On failure the accessor is initialised again, so later reads through cell() find no slot and
// yield 0. Unlike requested() and as_is(), this leaves the error state alone.
bool valid(const char *name, zkit_majorobj *mo, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps || !ZBneedValidPS(ps, mo, nullptr, pac)) {
        ZBinitPac(pac, nullptr);
        return false;
    }
    return true;
}

// An input asked for by name, computed when needed; false, with the error
// cleared, when it cannot be had.
bool requested(const char *name, zkit_majorobj *mo, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps || !ZBneedPS(ps, mo, nullptr, 0, nullptr, pac)) {
        ZBresetError(-1);
        ZBinitPac(pac, nullptr);
        return false;
    }
    return true;
}

// Inputs taken as they stand, defaults where not computed.
bool as_is(const char *name, zkit_majorobj *mo, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 2);
    if (!ps) return false;
    if (!ZBneedPS(ps, mo, nullptr, 1, nullptr, pac)) {
        ZBresetError(-1);
        ZBinitPac(pac, nullptr);
        return false;
    }
    return true;
}

int parity(long *v, int n) { return zb_parity_desc(v, n); }

// State of one ZBgetLabelStereo call, shared by the atom and bond routines. The accessors must
// pass through ZBinitPac before use. The has... flags tell an absent property from one whose
// values are 0, which ival() alone cannot do.
struct Ctx {
    zkit_ens *ens;
    zkit_majorobj *mo;
    PropAccess *target;
    ErrorFuncP ef;
    PropAccess lab, bt, bo, el, stg, bflags, aflags, xy, xyz, allene, geo;
    bool hasxy = false, hasxyz = false, hasaflags = false, hasgeo = false, hasbflags = false;
    bool alleneasked = false;  // A_ALLENE obtained (or tried) for this call
    // Collected while the loops run and turned into error 419 only after the last object, so one
    // untraceable system does not stop the others from getting their values.
    bool tracefailed = false;  // an allene or cumulene could not be traced
    bool ringallene = false;   // a ring allene asks for a second atom pass
    int pass = 0;
    // Drawing depth for wedged bonds, filled on first use by mean_bond_length(). Negative means
    // not yet computed; the computed mean is positive, so the work is done once per call.
    double height = -1;
};

// The availability summary is computed from the descriptors: it goes when
// one of them was computed again.
void purge_info(Ctx &c, bool atoms) {
    ZBpurgeProperty(c.ens, ZBPROP(atoms ? "A_STEREOINFO" : "B_STEREOINFO"), 0, nullptr);
}

// A_ALLENE of an atom; computed on first use, since only stereogenic atoms
// and bonds ask for it (0 everywhere when it cannot be had).
int allene_code(Ctx &c, zkit_atom *a) {
    if (!c.alleneasked) {
        // Set before the attempt, so a failed computation is not repeated for every later atom.
        // The slot test skips the computation when the entry point already found A_ALLENE valid.
        c.alleneasked = true;
        if (c.allene.slot < 0 && !ZBneed(ZBPROP("A_ALLENE"), c.mo, 0, nullptr, &c.allene)) {
            ZBresetError(-1);
            ZBinitPac(&c.allene, nullptr);
        }
    }
    return c.allene.slot >= 0 ? ival(c.allene, a) : 0;
}

// Result of following a cumulated system to its two terminal atoms. excl[s] holds the neighbours
// of end[s] that must not count as substituents. centre is a general object, so callers compare
// its address with the atom in hand.
struct AlleneTrace {
    zkit_chemobj *centre = nullptr;
    zkit_atom *end[2] = {nullptr, nullptr};
    zkit_atom *excl[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
};

// Success also requires both terminal atoms, since callers dereference end[0] and end[1] without a
// further test.
bool trace_allene(Ctx &c, zkit_atom *a, AlleneTrace &t) {
    return ZBgetAlleneAtoms(a, &c.allene, &c.bt, &c.bo, &t.centre, &t.end[0], &t.excl[0][0], &t.excl[0][1],
                            &t.end[1], &t.excl[1][0], &t.excl[1][1]) != 0 &&
           t.end[0] && t.end[1];
}

// Averages the drawn lengths of two-atom bonds. Missing coordinates and zero or non-finite lengths
// are left out, so they cannot spoil the scale. With no usable bond the result is 1.0, which keeps
// the depth positive.
double mean_bond_length(Ctx &c) {
    double sum = 0;
    int n = 0;
    for (zkit_chemobj *o = c.ens->b.first; o; o = o->next) {
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if (b->nbatoms != 2) continue;
        PropValue *p = cell(c.xy, b->atoms[0]), *q = cell(c.xy, b->atoms[1]);
        if (!p || !q) continue;
        double d = std::hypot(p->fp.fp_x - q->fp.fp_x, p->fp.fp_y - q->fp.fp_y);
        if (std::isfinite(d) && d > 0) {
            sum += d;
            n++;
        }
    }
    return n ? sum / n : 1.0;
}

// Map and label descriptors convert into each other by the parities of the
// neighbours' labels and mapping numbers.
int map_atom(Ctx &c, zkit_atom *a, int value, PropAccess &map) {
    // The product changes sign when label order and mapping order differ by an odd permutation.
    // Neighbours labelled 1, 2, 3, 4 with mapping numbers 1, 2, 4, 3 differ by one swap, so the
    // value is negated. Because the product is symmetric, the same code converts in both
    // directions.
    if (!value) return 0;
    if (c.hasaflags && (uval(c.aflags, a) & kNoStereo)) return 0;
    if (a->nabonds > 4) return 0;
    long labels[4] = {kPseudo, kPseudo, kPseudo, kPseudo}, maps[4] = {kPseudo, kPseudo, kPseudo, kPseudo};
    int n = 0, neg = 0;
    for (uint32_t k = 0; k < a->nabonds; k++) {
        zkit_bond *b = a->bonds[k];
        if (!b || ival(c.bt, b) != 2) continue;
        zkit_atom *x = other(b, a);
        if (!x) continue;
        if (n >= 4) return 0;
        labels[n] = ival(c.lab, x);
        maps[n] = ival(map, x);
        // One neighbour with a negative mapping number still has a distinct rank. Two of them have
        // no meaningful order between them, so the descriptor is dropped.
        if (maps[n] < 0 && ++neg > 1) return 0;
        n++;
    }
    return value * parity(labels, 4) * parity(maps, 4);
}

int map_bond(Ctx &c, zkit_bond *b, int value, PropAccess &map) {
    if (!value || b->nbatoms != 2) return 0;
    // Each end contributes its own sign. If labels 3, 7 carry mapping numbers 9, 5 at one end,
    // while 4, 8 carry 1, 2 at the other, only the first order is reversed and the value is
    // negated. Reversals at both ends cancel.
    int r = value;
    for (int s = 0; s < 2; s++) {
        zkit_atom *e = b->atoms[s], *f = b->atoms[1 - s];
        long labels[2] = {kPseudo, kPseudo}, maps[2] = {kPseudo, kPseudo};
        int n = 0, neg = 0;
        for (uint32_t k = 0; k < e->nabonds; k++) {
            zkit_bond *lb = e->bonds[k];
            // Leaves out the stereo bond itself, so only the substituents enter the parity. An end
            // with a single substituent keeps kPseudo in its second place in both arrays.
            if (!lb || lb == b || !(ival(c.bt, lb) & 2)) continue;
            zkit_atom *x = other(lb, e);
            if (!x || x == f) continue;
            if (n >= 2) return 0;
            labels[n] = ival(c.lab, x);
            maps[n] = ival(map, x);
            if (maps[n] < 0 && ++neg > 1) return 0;
            n++;
        }
        r *= parity(labels, 2) * parity(maps, 2);
    }
    return r;
}

// Square-planar form from the four ligands in angular order around the
// centre: the label-rank diagonal partner of the lowest label decides
// (rank 3: U, rank 4: Z, rank 2: X).
int square_planar(Ctx &c, zkit_atom *a) {
    PropValue *pc = cell(c.xy, a);
    if (!pc) return 0;
    struct L {
        double ang;
        long label;
    };
    std::vector<L> l;
    for (uint32_t k = 0; k < a->nabonds; k++) {
        zkit_bond *b = a->bonds[k];
        if (!b || !(ival(c.bt, b) & 2)) continue;
        if (c.hasbflags && (uval(c.bflags, b) & kWavy)) return 0;
        zkit_atom *x = other(b, a);
        PropValue *px = x ? cell(c.xy, x) : nullptr;
        if (!px) return 0;
        double dx = px->fp.fp_x - pc->fp.fp_x, dy = px->fp.fp_y - pc->fp.fp_y;
        // A ligand drawn on top of the centre has no angle, so the angular order would be
        // arbitrary.
        if (std::hypot(dx, dy) < 1e-7) return 0;
        l.push_back({std::atan2(dy, dx), ival(c.lab, x)});
    }
    if (l.size() != 4) return 0;
    // Neither the starting angle nor the direction of rotation matters, because only the opposite
    // position, two steps on, is read afterwards.
    std::sort(l.begin(), l.end(), [](const L &x, const L &y) { return x.ang < y.ang; });
    int lowest = 0;
    for (int i = 1; i < 4; i++)
        if (l[static_cast<size_t>(i)].label < l[static_cast<size_t>(lowest)].label) lowest = i;
    // With labels 5, 2, 9, 7 in angular order, the lowest is 2 at index 1 and its partner is 7 at
    // index 3. Two labels are smaller than 7, so the rank is 3 and the function returns 2.
    long diag = l[static_cast<size_t>((lowest + 2) % 4)].label;
    int rank = 1;
    for (const L &x : l)
        if (x.label < diag) rank++;
    return rank == 3 ? 2 : rank == 4 ? 3 : 4;
}

// An allene centre: the substituents of both ends, placed about the centre.
// In 2D without depth a ring allene whose end is reached across a ring
// takes, in the second pass, the value of a stereocentre next to that end.
int allene_atom(Ctx &c, zkit_atom *a, bool use3d, PropAccess *coords, double height, int wedge) {
    AlleneTrace t;
    if (!trace_allene(c, a, t)) {
        c.tracefailed = true;
        return 0;
    }
    // Other atoms of the cumulated system may trace to the same centre. The descriptor is stored
    // on the centre alone, so they get 0.
    if (t.centre != reinterpret_cast<zkit_chemobj *>(a)) return 0;
    LigandPoint lig[kMaxLigands];
    int n = 0, depth = 0;
    const long centrelabel = ival(c.lab, a);
    for (int s = 0; s < 2; s++) {
        zkit_atom *e = t.end[s];
        for (uint32_t k = 0; k < e->nabonds && n < kMaxLigands; k++) {
            zkit_bond *b = e->bonds[k];
            if (!b || !(ival(c.bt, b) & 2)) continue;
            zkit_atom *x = other(b, e);
            if (!x || x == t.excl[s][0] || x == t.excl[s][1]) continue;
            if (!cell(*coords, x)) return 0;
            uint64_t bf = c.hasbflags ? uval(c.bflags, b) : 0;
            if (bf & kWavy) {
                bool low = centrelabel < ival(c.lab, x);
                bool tipcentre = ((bf & kLowTip) && low) || ((bf & kHighTip) && !low);
                if (!(bf & (kHighTip | kLowTip)) || tipcentre) return 0;
            }
            // The centre is passed as the origin although x is bonded to the end atom. That lets
            // the four terminal substituents be treated as the corners of a tetrahedron around the
            // centre.
            if (!ZBregisterLigand(lig, &n, a, x, b, coords, &c.lab, &c.lab, &c.stg,
                                  c.hasaflags ? &c.aflags : nullptr, bf, wedge, 0, 0, 0, height, &depth))
                return 0;
        }
    }
    // depth is still 0 when no ligand supplied a third dimension, and a flat arrangement has no
    // handedness. Three ligands are completed by an electron pair, since the handedness call is
    // given four.
    if (depth && (n == 3 || n == 4)) {
        if (n == 3) ZBregisterElectronPair(lig, &n, a, height, coords, &c.bt);
        return ZBtetraederHandedness(lig, 4);
    }
    if (!use3d) {
        for (int s = 0; s < 2; s++) {
            zkit_atom *p = t.excl[s][0], *q = t.excl[s][1];
            if (!p || !q || p == q || (ival(c.stg, p) != 3 && ival(c.stg, q) != 3)) continue;
            LS_TRACE("replace terminal ligands of ring allene by alpha in-ring atoms?!");
            // The neighbours' own descriptors may not exist yet, because atoms are handled in list
            // order. The first pass therefore only asks for a second one, in which the values of p
            // and q can be read from the target.
            if (c.pass == 0) {
                c.ringallene = true;
                return 0;
            }
            // p is asked first and q serves when p has no value. The first end with a suitable
            // pair decides, even if both values are 0.
            int vp = ival(*c.target, p);
            return vp ? vp : ival(*c.target, q);
        }
    }
    if (c.hasgeo && ival(c.geo, a) == zkst::kSquarePlanar && c.hasxy) return square_planar(c, a);
    return 0;
}

int coordinate_atom(Ctx &c, zkit_atom *a, const std::vector<int> &ringpos, bool haworth, int wedge) {
    int stg = ival(c.stg, a);
    if (!c.hasxy && stg != 3 && stg != 4) return 0;
    // 3D coordinates serve atoms with stereo code 3 or 4. Other atoms are judged from the drawing:
    // with both sets present, a code 3 atom reads A_XYZ and a code 0 atom reads A_XY.
    bool use3d = c.hasxyz && !(stg != 3 && stg != 4 && c.hasxy);
    PropAccess *coords = use3d ? &c.xyz : &c.xy;
    if (!use3d && !c.hasxy) return 0;
    if (!use3d && c.height < 0) c.height = mean_bond_length(c);
    // A height of -1 goes with real 3D coordinates; a drawing uses the mean bond length, so the
    // depth given to wedges matches its scale.
    double height = use3d ? -1.0 : c.height;
    int depth = 0;
    bool fischer = !use3d && c.hasaflags && (uval(c.aflags, a) & kFischer);
    // A Fischer projection implies depth by convention and needs no wedges. Presetting depth lets
    // such a centre pass the test below even when no ligand sets it.
    if (fischer) depth = 1;
    // The test in front of allene_code() keeps A_ALLENE from being computed for ordinary atoms. If
    // the property is already there, asking costs nothing and every atom is checked.
    if ((stg == 3 || stg == 4 || c.allene.slot >= 0) && allene_code(c, a) == 2)
        return allene_atom(c, a, use3d, coords, height, wedge);
    LigandPoint lig[kMaxLigands];
    int n = 0;
    int centrelabel = ival(c.lab, a);
    for (uint32_t k = 0; k < a->nabonds && n < kMaxLigands; k++) {
        zkit_bond *b = a->bonds[k];
        if (!b || !(ival(c.bt, b) & 2)) continue;
        zkit_atom *x = other(b, a);
        if (!x) continue;
        if (!cell(*coords, x)) return 0;
        uint64_t bf = c.hasbflags ? uval(c.bflags, b) : 0;
        // A wavy bond leaves the configuration open at its tip, or at both ends if no tip is
        // marked. With centre label 3 and ligand label 8, kLowTip puts the tip at the centre and
        // gives 0, while kHighTip puts it at the ligand and the bond is used.
        if (bf & kWavy) {
            bool notip = !(bf & (kHighTip | kLowTip));
            bool low = centrelabel < ival(c.lab, x);
            bool tipcentre = ((bf & kLowTip) && low) || ((bf & kHighTip) && !low);
            if (notip || tipcentre) return 0;
        }
        // scratch.l is the atom's index as set by atom_label_stereo(). Positions run from 1 to 6
        // in a recognised ring projection, and 0 means the atom is not in one.
        int cp = haworth ? ringpos[static_cast<size_t>(a->scratch.l)] : 0;
        int lp = haworth ? ringpos[static_cast<size_t>(x->scratch.l)] : 0;
        if (!ZBregisterLigand(lig, &n, a, x, b, coords, &c.lab, &c.lab, &c.stg, c.hasaflags ? &c.aflags : nullptr,
                              bf, wedge, fischer ? 1 : 0, cp, lp, height, &depth))
            return 0;  // a ligand without a direction: no descriptor
    }
    // Five or more ligands, two or fewer, and a drawing without depth do not form a tetrahedron
    // here. They fall through to the square-planar test, which needs the geometry code as well as
    // 2D coordinates.
    if (depth && (n == 3 || n == 4)) {
        if (n == 3) ZBregisterElectronPair(lig, &n, a, height, coords, &c.bt);
        return ZBtetraederHandedness(lig, 4);
    }
    if (c.hasgeo && ival(c.geo, a) == zkst::kSquarePlanar && c.hasxy) return square_planar(c, a);
    return 0;
}

// CIP descriptor to label descriptor: the labels of the stereo tree's first
// branches (descending CIP rank) give the parity.  The descriptor's sign is
// used, so "RR" and "SS" (2, -2) convert like R and S.
int cip_atom(Ctx &c, zkit_atom *a, int cip) {
    const int sign = cip > 0 ? 1 : -1;
    if (allene_code(c, a) == 2) {
        // Axial stereo: the substituent trees of the two allene ends.
        AlleneTrace t;
        if (!trace_allene(c, a, t)) {
            ZBerror(c.ef, 419);
            return 0;
        }
        int par = 0;
        if (t.centre == reinterpret_cast<zkit_chemobj *>(a) &&
            ZBcollectBondSubstituentLabelParity(1, t.end[0], t.excl[0][0], t.excl[0][1], t.end[1], t.excl[1][0],
                                                t.excl[1][1], &c.lab, &par) &&
            par)
            return par * sign;
        return 0;
    }
    // The tree builder hands its result back through a->scratch, which already holds the atom's
    // index. The old content is put aside and restored once the tree has been freed.
    PropValue saved = a->scratch;
    a->scratch = pv_null;
    int unsolved = 0, undecidable = 0;
    int r = ZBbuildAtomStereoTree(a, &unsolved, &undecidable, 1, &c.lab, nullptr, nullptr, nullptr);
    StereoTree *t = static_cast<StereoTree *>(a->scratch.v);
    int value = 0;
    // Ties the tree could not settle leave the branch order without meaning, so no descriptor is
    // derived from it. The limit of four successors also keeps the loop inside keys.
    if (r && !unsolved && !undecidable && t && t->nsucc <= 4) {
        // Branch i keeps place i, and a missing branch keeps the largest integer, so it counts as
        // the highest label. Labels 7, 2, 9 plus a missing branch need one swap to sort, an odd
        // permutation.
        int keys[4] = {2147483647, 2147483647, 2147483647, 2147483647};
        for (int i = 0; i < t->nsucc; i++)
            if (t->succ[i] && t->succ[i]->atom) keys[i] = ival(c.lab, t->succ[i]->atom);
        value = ZBparitySort(keys, 4) * sign;
    }
    if (t) ZBdestroyStereoTree(t);
    a->scratch = saved;
    return value;
}

int atom_label_stereo(Ctx &c) {
    zkit_majorobj *mo = c.mo;
    PropAccess amap, mapping;
    // Map descriptors with their mapping numbers outrank every other source. When both properties
    // are valid, the whole ensemble is converted from them and nothing else is consulted.
    if (valid("A_MAP_STEREO", mo, &amap) && valid("A_MAPPING", mo, &mapping)) {
        for (zkit_chemobj *o = c.ens->a.first; o; o = o->next) {
            PropValue *v = cell(*c.target, o);
            if (v) v->l = map_atom(c, reinterpret_cast<zkit_atom *>(o), ival(amap, o), mapping);
        }
        return 1;
    }
    PropAccess cip, dl;
    c.hasxy = valid("A_XY", mo, &c.xy);
    c.hasxyz = valid("A_XYZ", mo, &c.xyz);
    bool hascip = valid("A_CIP_STEREO", mo, &cip);
    bool hasdl = valid("A_DL_STEREO", mo, &dl);
    // Without any source every atom gets 0. That is a correct answer if no atom has stereo code 3;
    // otherwise error 447 reports the label of the first such atom.
    if (!c.hasxy && !c.hasxyz && !hascip && !hasdl) {
        long first = -1;
        for (zkit_chemobj *o = c.ens->a.first; o; o = o->next) {
            PropValue *v = cell(*c.target, o);
            if (v) v->l = 0;
            if (first < 0 && ival(c.stg, o) == 3) first = ival(c.lab, o);
        }
        if (first >= 0) return ZBerror(c.ef, 447, first);
        return 1;
    }
    // Ring projections of six-membered rings drawn as Haworth or chair
    // forms: only with a drawing and no other source.
    std::vector<int> ringpos;
    bool haworth = false;
    int idx = 0;
    // Numbers the atoms through scratch so that ringpos can be indexed by atom. Clearing the whole
    // value first leaves no old bits beside the index.
    for (zkit_chemobj *o = c.ens->a.first; o; o = o->next) {
        o->scratch = pv_null;
        o->scratch.l = idx++;
    }
    ringpos.assign(static_cast<size_t>(idx), 0);
    if (c.hasxy && !c.hasxyz && !hascip && !hasdl && c.hasbflags) {
        PropAccess raro;
        bool rings = as_is("R_AROMATIC", mo, &raro);
        for (zkit_chemobj *ro = rings ? c.ens->r.first : nullptr; ro; ro = ro->next) {
            zkit_chemobj_container *ring = reinterpret_cast<zkit_chemobj_container *>(ro);
            if (ring->nobjs != 6 || ival(raro, ring) != 0) continue;
            auto bond_between = [&](zkit_atom *x, zkit_atom *y) -> zkit_bond * {
                for (uint32_t k = 0; k < x->nabonds; k++)
                    if (other(x->bonds[k], x) == y) return x->bonds[k];
                return nullptr;
            };
            // The ring list may start anywhere, so all six rotations are tried. The pattern is a
            // bold bond r[1]-r[2] flanked by two wedges. It reads the same backwards, so the
            // opposite direction needs no search.
            for (int i = 0; i < 6; i++) {
                zkit_atom *r[6];
                for (int j = 0; j < 6; j++) r[j] = reinterpret_cast<zkit_atom *>(ring->objs[(i + j) % 6]);
                zkit_bond *b12 = bond_between(r[1], r[2]), *b01 = bond_between(r[0], r[1]),
                          *b23 = bond_between(r[2], r[3]);
                if (!b12 || !b01 || !b23) continue;
                uint64_t f12 = uval(c.bflags, b12), f01 = uval(c.bflags, b01), f23 = uval(c.bflags, b23);
                if (!(f12 & kBold) || (f12 & kWavy)) continue;
                // The tip flags name an end by label order. For a bond between labels 4 and 9,
                // kLowTip puts the tip at 4 and kHighTip at 9.
                auto tip_at = [&](zkit_bond *b, uint64_t f, zkit_atom *x) {
                    zkit_atom *y = other(b, x);
                    bool xlow = ival(c.lab, x) < ival(c.lab, y);
                    return ((f & kLowTip) && xlow) || ((f & kHighTip) && !xlow);
                };
                // Each flanking wedge must have its tip away from the bold bond, so that its wide
                // end meets the front edge. A wavy bond or one without a tip flag does not
                // qualify.
                if (!(f01 & (kHighTip | kLowTip)) || (f01 & kWavy) || tip_at(b01, f01, r[1])) continue;
                if (!(f23 & (kHighTip | kLowTip)) || (f23 & kWavy) || tip_at(b23, f23, r[2])) continue;
                // Positions are counted from r[0], which puts the bold bond between positions 2
                // and 3. If it joins ring entries 3 and 4, counted from 0, the match comes at i =
                // 2 and entry 2 gets position 1.
                for (int j = 0; j < 6; j++) ringpos[static_cast<size_t>(r[j]->scratch.l)] = j + 1;
                haworth = true;
            }
        }
    }
    int wedge = globcontrol.wedgemode;
    // The second pass runs only when allene_atom() asked for it. By then the stereocentres next to
    // a ring allene have their values.
    for (c.pass = 0; c.pass < 2; c.pass++) {
    if (c.pass == 1 && !c.ringallene) break;
    for (zkit_chemobj *o = c.ens->a.first; o; o = o->next) {
        zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
        PropValue *v = cell(*c.target, o);
        if (!v) continue;
        // A non-zero value from the first pass is final. Atoms still at 0 are worked out again,
        // among them the waiting ring allenes.
        if (c.pass == 1 && v->l != 0) continue;
        v->l = 0;
        if (c.hasaflags && (uval(c.aflags, a) & kNoStereo)) continue;
        int stg = ival(c.stg, a);
        // A non-zero CIP descriptor decides the atom even if its conversion yields 0; coordinates
        // are not tried as a fallback. The same holds for D/L below, where only the sign is used.
        if (stg == 3 && hascip && ival(cip, a) != 0) {
            v->l = cip_atom(c, a, ival(cip, a));
            continue;
        }
        if (stg == 3 && hasdl && ival(dl, a) != 0) {
            v->l = ZBgetPMAtomFromDL(a, ival(dl, a) > 0 ? 1 : -1);
            continue;
        }
        v->l = coordinate_atom(c, a, ringpos, haworth, wedge);
    }
    }
    for (zkit_chemobj *o = c.ens->a.first; o; o = o->next)
        if (!haworth) o->scratch = pv_null;
    // Values already written to the target stay there, but the call reports the failure and leaves
    // the availability summary in place.
    if (c.tracefailed) return ZBerror(c.ef, 419);
    purge_info(c, true);
    return 1;
}

// Cis/trans descriptor to label descriptor.  Element counts are bounded by
// the element table.
int cistrans_bond(Ctx &c, zkit_bond *b, int code) {
    if (b->nbatoms != 2) return 0;
    zkit_atom *ends[2], *excl[2][2];
    // Called for its side effect: it makes c.allene available before the accessor is handed to
    // zb_double_bond_ends(). The returned code is not needed here.
    allene_code(c, b->atoms[0]);
    if (!zb_double_bond_ends(b, &c.allene, &c.bt, &c.bo, ends, excl)) return 0;
    // What is known of one end: its lowest-labelled substituent, and at most one representative
    // substituent per element. byel may be null where count is 1, which marks an implied hydrogen.
    struct End {
        zkit_atom *lowest = nullptr;
        long lowlabel = 0;
        int count[ZB_NELEMENTS] = {};
        zkit_atom *byel[ZB_NELEMENTS] = {};
        int chain = 0;
        bool chainunique = true;
        zkit_atom *carbon = nullptr;
    } e[2];
    for (int s = 0; s < 2; s++) {
        zkit_atom *a = ends[s];
        int n = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *lb = a->bonds[k];
            if (!lb || lb == b || !(ival(c.bt, lb) & 2)) continue;
            zkit_atom *x = other(lb, a);
            if (!x || x == excl[s][0] || x == excl[s][1]) continue;
            n++;
            long l = ival(c.lab, x);
            if (!e[s].lowest || l < e[s].lowlabel) {
                e[s].lowest = x;
                e[s].lowlabel = l;
            }
            int el = ival(c.el, x);
            if (el < 0 || el >= ZB_NELEMENTS) return 0;
            if (el == 6) {
                int len = ZBcarbonChainLength(a, x, &c.bt, &c.el);
                // Carbons compete by chain length. A shorter chain is ignored, an equal one clears
                // chainunique, and a longer one takes over and sets it. Lengths 3 and 1 leave the
                // first as representative, while 3 and 3 make carbon unusable as a reference.
                if (len < e[s].chain) continue;
                e[s].chainunique = len > e[s].chain;
                e[s].chain = len;
                e[s].carbon = x;
                e[s].count[6] = 1;
                e[s].byel[6] = x;
                continue;
            }
            // Two substituents of the same element other than carbon cannot be told apart by this
            // rule, so cis and trans have no defined reference.
            if (e[s].count[el]++) return 0;
            e[s].byel[el] = x;
        }
        // A lone substituent implies a hydrogen on the other side, counted here without an atom.
        // If the lone substituent is itself a hydrogen, both sides are equal and there is no
        // descriptor.
        if (n == 1 && e[s].count[1]++) return 0;
    }
    int ref = -1;
    // The reference is the element of lowest number present at both ends. For ends bearing H and C
    // against H and Cl it is hydrogen.
    for (int el = 1; el < ZB_NELEMENTS; el++)
        if (e[0].count[el] && e[0].count[el] == e[1].count[el]) {
            ref = el;
            break;
        }
    if (ref < 0) return 0;
    if (ref == 6 && (!e[0].chainunique || !e[1].chainunique)) return 0;
    // second is inverted on purpose, so the test below holds when the reference substituents are
    // the lowest-labelled at both ends or at neither. If that is true of one end only, the
    // reference changes sides once and the code is negated. An implied hydrogen never counts as
    // lowest.
    bool first = e[0].lowest == e[0].byel[ref];
    bool second = e[1].lowest != e[1].byel[ref];
    return first != second ? code : -code;
}

int coordinate_bond(Ctx &c, zkit_bond *b, PropAccess *coords, bool use3d, int current) {
    // current is the value already stored for the bond. It is handed back where the geometry
    // cannot be evaluated, so the caller's assignment leaves the bond unchanged.
    if (b->nbatoms != 2) return current;
    zkit_atom *end[2], *excl[2][2];
    if (!zb_double_bond_ends(b, allene_code(c, b->atoms[0]) == 3 ? &c.allene : nullptr, &c.bt, &c.bo, end,
                             excl)) {
        c.tracefailed = true;
        return current;
    }
    if (!use3d && c.height < 0) c.height = mean_bond_length(c);
    double height = use3d ? -1.0 : c.height;
    LigandPoint lig[2][kMaxLigands];
    int n[2] = {0, 0};
    for (int s = 0; s < 2; s++) {
        zkit_atom *a = end[s];
        for (uint32_t k = 0; k < a->nabonds && n[s] < kMaxLigands; k++) {
            zkit_bond *lb = a->bonds[k];
            if (!lb || lb == b || !(ival(c.bt, lb) & 2)) continue;
            zkit_atom *x = other(lb, a);
            if (!x || x == excl[s][0] || x == excl[s][1]) continue;
            uint64_t bf = c.hasbflags ? uval(c.bflags, lb) : 0;
            if (bf & kWavy) {
                bool low = ival(c.lab, a) < ival(c.lab, x);
                bool tipend = ((bf & kLowTip) && low) || ((bf & kHighTip) && !low);
                if (!(bf & (kHighTip | kLowTip)) || tipend) return current;
            }
            if (!cell(*coords, x)) return current;
            // Bond flags and wedge mode are passed as 0 and no depth is requested, because wedges
            // on the substituents have no bearing on which side of the double bond they lie.
            if (!ZBregisterLigand(lig[s], &n[s], a, x, lb, coords, &c.lab, &c.lab, nullptr, nullptr, 0, 0, 0, 0, 0,
                                  height, nullptr))
                return current;
        }
        // An end with one substituent gets an electron pair in the free position, so that both
        // ends can meet the requirement of exactly two ligands.
        if (n[s] == 1) ZBregisterDoubleBondElectronPair(lig[s], &n[s], a, coords, &c.bt);
    }
    if (n[0] != 2 || n[1] != 2) return current;
    // After sorting, index 0 is the reference ligand of its end in the 3D and the 2D branch alike.
    for (int s = 0; s < 2; s++) std::qsort(lig[s], 2, sizeof(LigandPoint), ZBcompareLigands);
    if (use3d) {
        auto sub = [](const LigandPoint &p, const LigandPoint &q, double v[3]) {
            v[0] = p.x - q.x;
            v[1] = p.y - q.y;
            v[2] = p.z - q.z;
        };
        // The angles are measured at the first ligand of end 0. With its ligands at (0,1) and
        // (0,-1) and those of end 1 at (2,1) and (2,-1), u is (0,-2). The angle to v1 is 90
        // degrees and to v2 45, so a1 > a2 gives -1: the reference ligands share a side.
        double u[3], v1[3], v2[3];
        sub(lig[0][1], lig[0][0], u);
        sub(lig[1][0], lig[0][0], v1);
        sub(lig[1][1], lig[0][0], v2);
        auto ang = [](const double x[3], const double y[3]) {
            double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
            if (lx < 1e-7 || ly < 1e-7) return 0.0;
            // Rounding can push the cosine slightly beyond 1 or -1, where acos would return NaN;
            // the clamp prevents that.
            return std::acos(std::clamp((x[0] * y[0] + x[1] * y[1] + x[2] * y[2]) / (lx * ly), -1.0, 1.0)) * 180 / M_PI;
        };
        // (a ligand not at a finite place leaves the side undecided, as
        // equal angles do)
        bool finite = true;
        for (int k = 0; k < 3; k++)
            finite = finite && std::isfinite(u[k]) && std::isfinite(v1[k]) && std::isfinite(v2[k]);
        double a1 = finite ? ang(u, v1) : 0, a2 = finite ? ang(u, v2) : 0;
        // Angles that agree within a relative 1e-5 leave the side open. The bond is then flagged
        // as crossed, a lasting change to B_FLAGS that makes bond_label_stereo() skip it in later
        // calls. Testing a2 first avoids a division by zero.
        if (a1 == a2 || (a2 != 0 && std::fabs((a1 - a2) / a2) < 1e-5)) {
            if (c.hasbflags) {
                PropValue *f = cell(c.bflags, b);
                if (f) f->u |= kCrossed;
            }
            return 0;
        }
        return a1 > a2 ? -1 : 1;
    }
    zkit_atom *x1 = lig[0][0].atom, *x2 = lig[0][1].atom, *y1 = lig[1][0].atom, *y2 = lig[1][1].atom;
    auto cross = [&]() {
        if (c.hasbflags) {
            PropValue *f = cell(c.bflags, b);
            if (f) f->u |= kCrossed;
        }
    };
    // The sketch test needs real atoms. An electron pair has no atom to offer, so a reference
    // place without one leaves the bond as it was.
    if (!x1 || !y1) return current;
    int r = ZBatomsOnSameSideOfBondSketch(x1, end[0], end[1], y1, coords);
    if (!r) {
        cross();
        return current;
    }
    // When both second ligands are real atoms, they must also give a definite answer. Otherwise
    // the drawing is ambiguous, and the bond is flagged as crossed although the first pair was
    // decided.
    if (x2 && y2 && !ZBatomsOnSameSideOfBondSketch(x2, end[0], end[1], y2, coords)) {
        cross();
        return current;
    }
    return r;
}

// E/Z descriptor to label descriptor: the CIP-preferred substituent of each
// end is the atom of its tree's first branch when that end's ligand
// comparison is 1, else of the second; the descriptor keeps its sign when
// exactly one end's lowest-labelled substituent is the preferred one.
int cip_bond(Ctx &c, zkit_bond *b, int cip) {
    if (b->nbatoms != 2) return 0;
    LS_TRACE("get bond label stereo for bond %ld %ld from CIP descriptor",
            static_cast<long>(ival(c.lab, b->atoms[0])), static_cast<long>(ival(c.lab, b->atoms[1])));
    zkit_atom *end[2], *excl[2][2];
    allene_code(c, b->atoms[0]);
    if (!zb_double_bond_ends(b, &c.allene, &c.bt, &c.bo, end, excl)) return 0;
    // Both trees come back through the scratch fields of the end atoms, so the previous contents
    // are kept and put back after the trees are destroyed.
    const PropValue saved[2] = {end[0]->scratch, end[1]->scratch};
    end[0]->scratch = pv_null;
    end[1]->scratch = pv_null;
    int r[2] = {0, 0};
    const int ok = ZBbuildBondStereoTree(end[0], excl[0][0], excl[0][1], end[1], excl[1][0], excl[1][1], &r[0],
                                         &r[1], 1);
    StereoTree *t[2] = {static_cast<StereoTree *>(end[0]->scratch.v), static_cast<StereoTree *>(end[1]->scratch.v)};
    int value = 0;
    if (ok && t[0] && t[1]) {
        bool lowpreferred[2];
        bool fine = true;
        for (int s = 0; s < 2 && fine; s++) {
            const int pick = r[s] == 1 ? 0 : 1;
            // Guards against a tree with fewer branches than the comparison result points to. A
            // null here clears fine and ends in value 0.
            zkit_atom *pref = pick < t[s]->nsucc && t[s]->succ[pick] ? t[s]->succ[pick]->atom : nullptr;
            zkit_atom *low = nullptr;
            long lowlabel = 0;
            for (uint32_t k = 0; k < end[s]->nabonds; k++) {
                zkit_bond *lb = end[s]->bonds[k];
                if (!lb || !(ival(c.bt, lb) & 2)) continue;
                zkit_atom *x = other(lb, end[s]);
                if (!x || x == excl[s][0] || x == excl[s][1]) continue;
                const long l = ival(c.lab, x);
                if (!low || l < lowlabel) {
                    low = x;
                    lowlabel = l;
                }
            }
            fine = pref && low;
            lowpreferred[s] = low == pref;
        }
        if (fine) {
            LS_TRACE("CIP priority bond ligand atoms are %ld and %ld",
                    static_cast<long>(ival(c.lab, t[0]->succ[r[0] == 1 ? 0 : 1]->atom)),
                    static_cast<long>(ival(c.lab, t[1]->succ[r[1] == 1 ? 0 : 1]->atom)));
            const int sign = cip > 0 ? 1 : -1;
            // Changing the reference substituent at one end moves it across the double bond and
            // flips the sign once; doing so at both ends cancels. For a positive descriptor, a
            // preferred atom that is lowest at one end only gives 1, and at both ends or neither
            // -1.
            value = lowpreferred[0] != lowpreferred[1] ? sign : -sign;
        }
    }
    ZBdestroyStereoTree(t[0]);
    ZBdestroyStereoTree(t[1]);
    end[0]->scratch = saved[0];
    end[1]->scratch = saved[1];
    LS_TRACE("result is label-based descriptor %d from CIP %ld", value, static_cast<long>(cip));
    return value;
}

int bond_label_stereo(Ctx &c) {
    zkit_majorobj *mo = c.mo;
    PropAccess bstg, bmap, mapping, bcip, bct;
    if (!as_is("B_STEREOGENIC", mo, &bstg)) return 0;
    bool hasmap = valid("B_MAP_STEREO", mo, &bmap);
    bool hasmapping = valid("A_MAPPING", mo, &mapping);
    // Map descriptors cannot be read without the mapping numbers they refer to, so the call fails
    // here instead of falling back to other sources.
    if (hasmap && !hasmapping) return 0;
    c.hasxy = valid("A_XY", mo, &c.xy);
    c.hasxyz = valid("A_XYZ", mo, &c.xyz);
    bool hascip = valid("B_CIP_STEREO", mo, &bcip);
    bool hasct = valid("B_CISTRANS_STEREO", mo, &bct);
    for (zkit_chemobj *o = c.ens->b.first; o; o = o->next) {
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        PropValue *v = cell(*c.target, o);
        if (!v) continue;
        // Bonds passed over here keep the value already in the target; unlike the atom loop,
        // nothing is reset to 0 first.
        if (ival(bstg, b) != 3) continue;
        if (c.hasbflags && (uval(c.bflags, b) & kCrossed)) continue;
        // Sources are tried in fixed order: CIP, cis/trans, map descriptor, 3D, then 2D
        // coordinates. The first non-zero descriptor settles the bond even if its conversion gives
        // 0, and coordinates serve only when there is none.
        if (hascip && ival(bcip, b) != 0) {
            v->l = cip_bond(c, b, ival(bcip, b));
            continue;
        }
        if (hasct && ival(bct, b) != 0) {
            v->l = cistrans_bond(c, b, ival(bct, b) > 0 ? 1 : -1);
            continue;
        }
        if (hasmap && ival(bmap, b) != 0) {
            v->l = ZBgetLabelBondDescriptorFromLabel(b, ival(bmap, b), &mapping, &c.lab);
            continue;
        }
        if (c.hasxyz)
            v->l = coordinate_bond(c, b, &c.xyz, true, v->l);
        else if (c.hasxy)
            v->l = coordinate_bond(c, b, &c.xy, false, v->l);
    }
    if (c.tracefailed) return ZBerror(c.ef, 419);
    purge_info(c, false);
    return 1;
}

}  // namespace

// Computes whichever of the four descriptors the target accessor names. The map forms are
// converted from the label forms and finish here, while the label forms load further inputs and go
// to the atom or bond routine. The result is 1 on success; a required input that cannot be had
// gives 0.
extern "C" int ZBgetLabelStereo(PropAccess *target) {
    ErrorFuncP ef = target ? target->errfunc : nullptr;
    zkit_majorobj *major = target && target->ctl ? target->ctl->father : nullptr;
    if (!major || !target->ps) return ZBerror(ef, 30, "ZBgetLabelStereo", 1);
    PropDefinitionP ps = target->baseps ? target->baseps : target->ps;
    const char *name = ps->author.itemname ? ps->author.itemname : "";
    Ctx c{};
    c.ens = reinterpret_cast<zkit_ens *>(major);
    c.mo = major;
    c.target = target;
    c.ef = ef;
    // cell() accepts slot 0 as a real slot, so each accessor needs its proper empty state before
    // the optional inputs are tried.
    for (PropAccess *p : {&c.lab, &c.bt, &c.bo, &c.el, &c.stg, &c.bflags, &c.aflags, &c.xy, &c.xyz, &c.allene, &c.geo})
        ZBinitPac(p, nullptr);
    bool atomprop = std::strcmp(name, "A_LABEL_STEREO") == 0 || std::strcmp(name, "A_MAP_STEREO") == 0;
    bool bondprop = std::strcmp(name, "B_LABEL_STEREO") == 0 || std::strcmp(name, "B_MAP_STEREO") == 0;
    if (!atomprop && !bondprop) return ZBerror(ef, 30, "ZBgetLabelStereo", 1);
    if (!ZBneedMulti(c.mo, ef, ZBPROP("A_LABEL"), 0, &c.lab, ZBPROP("B_TYPE"), 0, &c.bt, ZBPROP(0))) return 0;
    c.hasaflags = valid("A_FLAGS", c.mo, &c.aflags);
    if (std::strcmp(name, "A_MAP_STEREO") == 0 || std::strcmp(name, "B_MAP_STEREO") == 0) {
        PropAccess mapping, src;
        bool atom = name[0] == 'A';
        // Mapping numbers are required, but the label descriptor is asked for with defaults on
        // failure, so a missing source need not end the call.
        if (!ZBneedMulti(c.mo, ef, ZBPROP("A_MAPPING"), 0, &mapping, ZBPROP(atom ? "A_LABEL_STEREO" : "B_LABEL_STEREO"),
                         NEED_DEFAULTONFAIL, &src, ZBPROP(0)))
            return 0;
        if (atom) {
            for (zkit_chemobj *o = c.ens->a.first; o; o = o->next) {
                PropValue *v = cell(*target, o);
                if (v) v->l = map_atom(c, reinterpret_cast<zkit_atom *>(o), ival(src, o), mapping);
            }
        } else {
            for (zkit_chemobj *o = c.ens->b.first; o; o = o->next) {
                PropValue *v = cell(*target, o);
                if (v) v->l = map_bond(c, reinterpret_cast<zkit_bond *>(o), ival(src, o), mapping);
            }
        }
        purge_info(c, atom);
        return 1;
    }
    // The results of these three calls are ignored. If one fails, its values read as 0 through
    // ival().
    as_is("A_STEREOGENIC", c.mo, &c.stg);
    as_is("B_ORDER", c.mo, &c.bo);
    as_is("A_ELEMENT", c.mo, &c.el);
    c.hasbflags = valid("B_FLAGS", c.mo, &c.bflags);
    // Picks up A_ALLENE if it is already valid. Otherwise allene_code() computes it when an atom
    // or bond first needs it.
    valid("A_ALLENE", c.mo, &c.allene);
    c.hasgeo = requested("A_GEOMETRY", c.mo, &c.geo);
    return atomprop ? atom_label_stereo(c) : bond_label_stereo(c);
}
