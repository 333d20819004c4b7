// Ligand registration and tetrahedral handedness: the geometric and
// combinatorial routines of label-based stereo perception.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "perception/zkit_stereo_bounds_int.h"
#include "perception/zkit_stereo_label_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Largest 32-bit signed value. An electron pair or absent substituent that carries it sorts after
// real labels in ascending order and comes first in a descending parity.
constexpr int32_t kPseudoKey = 2147483647;
// Dotted and dashed are treated alike as hashed. A raised wedge is recognised from a tip bit
// without either of them.
constexpr uint64_t kBold = 0x1, kDotted = 0x2, kDashed = 0x4, kHighTip = 0x20, kLowTip = 0x40;
using zkst::kNoStereo;

// Null when there is no access, no slot, no object, or the object's value row is too short to hold
// the slot.
inline const PropValue *cell(PropAccessP pac, const void *o) {
    if (!pac || pac->slot < 0 || !o) return nullptr;
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac->slot >= c->pvslot_alloc || !c->pval) return nullptr;
    return &c->pval[pac->slot];
}
// An absent value reads as 0, so callers cannot tell it from a stored 0.
inline int32_t ival(PropAccessP pac, const void *o) {
    const PropValue *v = cell(pac, o);
    return v ? v->l : 0;
}
// Null for bonds that do not have exactly two atoms, and for an atom that is not on the bond.
inline zkit_atom *other(zkit_bond *b, zkit_atom *a) {
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[1] == a ? b->atoms[0] : nullptr;
}
inline bool normal(PropAccessP bt, zkit_bond *b) { return (ival(bt, b) & 2) != 0; }

// Whether the coordinate access holds 2D drawing coordinates.
bool is_2d(PropAccessP coords) {
    // Without a definition the coordinates count as a drawing. Otherwise the base definition's
    // name, where there is one, decides.
    if (!coords || !coords->ps) return true;
    PropDefinitionP ps = coords->baseps ? coords->baseps : coords->ps;
    const char *n = ps->author.itemname;
    return n && std::strcmp(n, "A_XY") == 0;
}

// Position of an atom: 2D with z 0, or the first three elements of A_XYZ.
bool position(PropAccessP coords, const zkit_atom *a, double p[3]) {
    const PropValue *v = cell(coords, a);
    // Zeroed before the first exit, because callers here ignore the result and then work with the
    // origin.
    p[0] = p[1] = p[2] = 0;
    if (!v) return false;
    if (is_2d(coords)) {
        p[0] = v->fp.fp_x;
        p[1] = v->fp.fp_y;
        return true;
    }
    if (!v->fv.elements || v->fv.size < 3) return false;
    for (int i = 0; i < 3; i++) p[i] = v->fv.elements[i];
    return true;
}

// Angle between two plane vectors, 0 to 180 degrees. A vector of almost no length gives 0, which
// the caller below treats as too flat to decide.
double angle_deg(const double u[2], const double v[2]) {
    double lu = std::hypot(u[0], u[1]), lv = std::hypot(v[0], v[1]);
    if (lu < 1e-7 || lv < 1e-7) return 0;
    double c = (u[0] * v[0] + u[1] * v[1]) / (lu * lv);
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c) * 180.0 / M_PI;
}

// Solves p1 + t*r = q1 + u*s and accepts t and u from 0 to 1, ends included. For (0,0)-(2,2) and
// (0,2)-(2,0), det is -8 and both t and u are 0.5, so they cross. Parallel segments, even
// overlapping ones, count as not crossing.
bool segments_intersect(const double p1[2], const double p2[2], const double q1[2], const double q2[2]) {
    double r[2] = {p2[0] - p1[0], p2[1] - p1[1]}, s[2] = {q2[0] - q1[0], q2[1] - q1[1]};
    double det = r[0] * s[1] - r[1] * s[0];
    if (std::fabs(det) < 1e-7) return false;
    double qp[2] = {q1[0] - p1[0], q1[1] - p1[1]};
    double t = (qp[0] * s[1] - qp[1] * s[0]) / det;
    double u = (qp[0] * r[1] - qp[1] * r[0]) / det;
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

}  // namespace

// Flips the sign once for each pair standing in ascending order. {2,3,1} has one such pair, 2
// before 3, and gives -1. Equal values flip nothing, so duplicates leave the sign dependent on the
// remaining pairs only.
int zb_parity_desc(const long *v, int n) {
    // +1 or -1 for the permutation that sorts the list descending.
    int s = 1;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (v[i] < v[j]) s = -s;
    return s;
}

extern "C" {

// Ascending by key, for qsort. Comparing rather than subtracting avoids overflow when keys lie far
// apart.
int ZBcompareLigands(const void *a, const void *b) {
    const LigandPoint *x = static_cast<const LigandPoint *>(a), *y = static_cast<const LigandPoint *>(b);
    return x->key > y->key ? 1 : x->key < y->key ? -1 : 0;
}

// Sign of the triple product of the edges from the lowest-key point to the other three, taken in
// key order. Points (0,0,0), (1,0,0), (0,1,0), (0,0,1) with keys 1 to 4 give 1; exchanging two
// keys gives -1. The caller's array is left sorted. Keys should differ, since qsort leaves the
// order of equal ones open and the sign depends on it.
int ZBtetraederHandedness(LigandPoint *l, int n) {
    if (!l || n != 4) return 0;
    // Ligands drawn on their centre are registered with NAN coordinates; this test turns them into
    // "undecided" before any arithmetic.
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(l[i].x) || !std::isfinite(l[i].y) || !std::isfinite(l[i].z)) return 0;
    std::qsort(l, 4, sizeof *l, ZBcompareLigands);
    double p[3] = {l[1].x - l[0].x, l[1].y - l[0].y, l[1].z - l[0].z};
    double q[3] = {l[2].x - l[0].x, l[2].y - l[0].y, l[2].z - l[0].z};
    double r[3] = {l[3].x - l[0].x, l[3].y - l[0].y, l[3].z - l[0].z};
    double c[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    double lr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double cosv = 0;
    // Dividing by both lengths makes the flatness threshold below independent of the drawing's
    // scale. Degenerate edges keep 0 and so end as undecided.
    if (lc >= 1e-7 && lr >= 1e-7) cosv = std::clamp((c[0] * r[0] + c[1] * r[1] + c[2] * r[2]) / (lc * lr), -1.0, 1.0);
    if (!std::isfinite(cosv) || std::fabs(cosv) < 1e-7) return 0;
    return cosv < 0 ? -1 : 1;
}

// Places the four keys at fixed corners of a distorted tetrahedron, so only their relative order
// matters. Keys 1, 2, 3, 4 give a cross product of (0.5, 0, -1) against (-1, 0, 0.5), hence -1.
// Any single exchange of two distinct keys reverses it.
int ZBgetASNPseudo3DTetraederHandedness(int k0, int k1, int k2, int k3) {
    LigandPoint l[4] = {{0.5, 0.5, 0, k0, nullptr},
                        {0.5, -0.5, 0, k1, nullptr},
                        {-0.5, -0.5, -0.5, k2, nullptr},
                        {-0.5, 0.5, 0.5, k3, nullptr}};
    return ZBtetraederHandedness(l, 4);
}

// 1 when the atom across the bond has the smaller value. Equal values give 0, and so does a bond
// that does not join the atom.
int ZBisLowHighView(PropAccessP access, zkit_atom *atom, zkit_bond *bond) {
    zkit_atom *o = other(bond, atom);
    if (!o) return 0;
    return ival(access, o) < ival(access, atom) ? 1 : 0;
}

// Appends one ligand at ligands[*count]; the caller must provide room, as no limit is tested here.
// For drawings, z is made up from the bond's depiction. depthflag is only ever set to 1, never
// cleared, so one flag can collect the answer over several calls.
int ZBregisterLigand(LigandPoint *ligands, int *count, zkit_atom *centre, zkit_atom *ligand, zkit_bond *bond,
                     PropAccessP coords, PropAccessP key, PropAccessP lowhigh, PropAccessP stereogenic,
                     PropAccessP flags, uint64_t bondflags, int wedgeinterp, int fischer, int centrepos,
                     int ligandpos, double height, int *depthflag) {
    if (!ligands || !count || !centre || !ligand) return 0;
    LigandPoint &rec = ligands[*count];
    rec.key = ival(key, ligand);
    rec.atom = ligand;
    int ok = 1;
    // Spatial coordinates already hold the depth, so height, wedge bits and drawing conventions
    // are not consulted.
    if (!is_2d(coords)) {
        double p[3];
        position(coords, ligand, p);
        rec.x = p[0];
        rec.y = p[1];
        rec.z = p[2];
        if (depthflag) *depthflag = 1;
        (*count)++;
        return 1;
    }
    // The centre is the low atom of the bond when the ligand's label is larger;
    // for an allene centre the bond's other atom (the allene end) stands in.
    int e = ZBisLowHighView(lowhigh, ligand, bond);
    double c[3], p[3];
    position(coords, centre, c);
    position(coords, ligand, p);
    double dx = p[0] - c[0], dy = p[1] - c[1];
    double len = std::hypot(dx, dy);
    rec.x = p[0];
    rec.y = p[1];
    rec.z = 0;
    // Written as a negated comparison so that a NaN length is caught too. The record still counts,
    // keeping its key and atom, while the return value of 0 reports the failure.
    if (!(len >= 1e-7) || !std::isfinite(len)) {
        // A ligand drawn on the centre has no direction: no position, no depth.
        rec.x = rec.y = rec.z = NAN;
        (*count)++;
        return 0;
    }
    // Puts the ligand at a uniform distance while keeping its direction. With the centre at (0,0),
    // a ligand at (3,4) and height 2, the length is 5 and the position becomes (1.2, 1.6).
    if (height > 0) {
        rec.x = c[0] + height * dx / len;
        rec.y = c[1] + height * dy / len;
    }
    uint64_t bf = bondflags;
    // A hashed bond with no tip given is taken to start at the centre: e is 1 when the centre has
    // the lower value, and the matching tip bit is chosen.
    if ((bf & (kDotted | kDashed)) && !(bf & (kHighTip | kLowTip))) bf |= e ? kLowTip : kHighTip;
    double h = height > 0 ? height : 1.0;
    bool hashed = (bf & (kDotted | kDashed)) != 0;
    // Fischer convention: mostly horizontal bonds point forward and mostly vertical ones backward.
    // An exact diagonal counts as vertical.
    if (fischer) {
        rec.z = std::fabs(dx) > std::fabs(dy) ? h : -h;
    } else if (centrepos == 2 || centrepos == 3 || centrepos == 5 || centrepos == 6) {
        if ((centrepos == 2 && ligandpos == 1) || (centrepos == 3 && ligandpos == 4)) {
            rec.z = -h;
            if (depthflag) *depthflag = 1;
        } else if ((centrepos == 5 && ligandpos == 4) || (centrepos == 6 && ligandpos == 1)) {
            rec.z = h;
            if (depthflag) *depthflag = 1;
        }
    } else {
        // Both tests combine the tip bit with e. A high tip with e equal to 1 means the centre is
        // the low atom, so the tip is at the ligand.
        bool tipcentre = ((bf & kLowTip) && e == 1) || ((bf & kHighTip) && e == 0);
        bool tipligand = ((bf & kLowTip) && e == 0) || ((bf & kHighTip) && e == 1);
        bool definite = stereogenic && stereogenic->slot >= 0 && ival(stereogenic, centre) == 3;
        bool blocked = flags && flags->slot >= 0 && (static_cast<uint64_t>(cell(flags, centre)->u) & kNoStereo);
        // A tip at the centre gives depth unless wedgeinterp is 1 and the centre's stereogenic
        // value is not 3.
        if (tipcentre && !blocked && (wedgeinterp != 1 || definite)) {
            rec.z = hashed ? -h : h;
            if (depthflag) *depthflag = 1;
        } else if (tipligand && wedgeinterp == 1 && definite && !blocked) {
            rec.z = hashed ? h : -h;
            if (depthflag) *depthflag = 1;
        }
    }
    (void)kBold;
    (*count)++;
    return ok;
}

int ZBregisterElectronPair(LigandPoint *ligands, int *count, zkit_atom *centre, double height, PropAccessP coords,
                           PropAccessP bondtype) {
    (void)height;
    if (!ligands || !count || *count >= 4 || !centre) return 0;
    int n = *count;
    int m = 0;
    for (uint32_t k = 0; k < centre->nabonds; k++)
        if (centre->bonds[k] && normal(bondtype, centre->bonds[k])) m++;
    // Bonds may outnumber the records filled so far; the limit keeps the loop below within them.
    m = std::min(m, n);
    double c[3];
    position(coords, centre, c);
    if (is_2d(coords)) c[2] = 0;
    LigandPoint &rec = ligands[n];
    rec.x = (n + 1) * c[0];
    rec.y = (n + 1) * c[1];
    rec.z = (n + 1) * c[2];
    for (int i = 0; i < m; i++) {
        rec.x -= ligands[i].x;
        rec.y -= ligands[i].y;
        rec.z -= ligands[i].z;
    }
    rec.key = kPseudoKey;
    rec.atom = nullptr;
    (*count)++;
    return 1;
}

// Starts at the atom and steps away from each neighbour on a normal bond. For an atom at the
// origin with neighbours (1,0) and (-0.5,0.87), the pair lands at (-0.5,-0.87). At most two
// records are kept per end.
int ZBregisterDoubleBondElectronPair(LigandPoint *ligands, int *count, zkit_atom *atom, PropAccessP coords,
                                     PropAccessP bondtype) {
    if (!ligands || !count || *count >= 2 || !atom) return 0;
    double a[3];
    position(coords, atom, a);
    LigandPoint &rec = ligands[*count];
    rec.x = a[0];
    rec.y = a[1];
    rec.z = a[2];
    for (uint32_t k = 0; k < atom->nabonds; k++) {
        zkit_bond *b = atom->bonds[k];
        if (!b || !normal(bondtype, b)) continue;
        zkit_atom *o = other(b, atom);
        if (!o) continue;
        double p[3];
        position(coords, o, p);
        rec.x += a[0] - p[0];
        rec.y += a[1] - p[1];
        rec.z += a[2] - p[2];
    }
    rec.key = kPseudoKey;
    rec.atom = nullptr;
    (*count)++;
    return 1;
}

// Gives 1 when the segment X-Y crosses the stretched line through A and B, -1 when it does not,
// and 0 when undecided. With A (0,0), B (1,0), X (-0.5,1) and Y (1.5,-1), the crossing is at
// (0.5,0), so 1. Only x and y are used.
int ZBatomsOnSameSideOfBondSketch(zkit_atom *x, zkit_atom *a, zkit_atom *b, zkit_atom *y, PropAccessP coords) {
    double X[3], A[3], B[3], Y[3];
    if (!x || !a || !b || !y) return 0;
    position(coords, x, X);
    position(coords, a, A);
    position(coords, b, B);
    position(coords, y, Y);
    double ax[2] = {A[0] - X[0], A[1] - X[1]}, ab[2] = {A[0] - B[0], A[1] - B[1]};
    double by[2] = {B[0] - Y[0], B[1] - Y[1]};
    double a1 = angle_deg(ax, ab), a2 = angle_deg(by, ab);
    if (!std::isfinite(a1) || !std::isfinite(a2)) return 0;
    // The cast drops the fraction, so 5.9 degrees is rejected and 6.0 passes. Coincident atoms end
    // here too, as their angle is 0.
    if (static_cast<long>(a1) % 180 <= 5 || static_cast<long>(a2) % 180 <= 5) return 0;
    // The stretched segment starts one bond length before A and ends two beyond B, so X-Y can also
    // cross outside the bond itself.
    double A2[2] = {A[0] - (B[0] - A[0]), A[1] - (B[1] - A[1])};
    double B2[2] = {B[0] + 2 * (B[0] - A[0]), B[1] + 2 * (B[1] - A[1])};
    double X2[2] = {X[0], X[1]}, Y2[2] = {Y[0], Y[1]};
    return segments_intersect(X2, Y2, A2, B2) ? 1 : -1;
}

// Breadth-first walk from first over normal bonds to carbons, with levels counted from 1 and
// capped at 3. A propyl group gives 3. The element of first is not tested; the caller chooses it.
// An exception gives 0, a missing atom 1.
int ZBcarbonChainLength(zkit_atom *start, zkit_atom *first, PropAccessP bondtype, PropAccessP element) try {
    if (!start || !first) return 1;
    struct Item {
        zkit_atom *a;
        int level;
    };
    // Serves as both queue and visited list. The walk begins at index 1, so start is never
    // expanded and the path cannot lead back through it.
    std::vector<Item> seen;
    seen.reserve(100);
    seen.push_back({start, 0});
    seen.push_back({first, 1});
    int best = 1;
    for (size_t i = 1; i < seen.size(); i++) {
        Item it = seen[i];
        best = std::max(best, it.level);
        if (it.level >= 3) continue;
        for (uint32_t k = 0; k < it.a->nabonds; k++) {
            zkit_bond *b = it.a->bonds[k];
            if (!b || !normal(bondtype, b)) continue;
            zkit_atom *o = other(b, it.a);
            if (!o || ival(element, o) != 6) continue;
            bool known = false;
            for (const Item &s : seen)
                if (s.a == o) {
                    known = true;
                    break;
                }
            if (known) continue;
            if (seen.size() >= 100) return best;
            seen.push_back({o, it.level + 1});
        }
    }
    return best;
} catch (...) {
    zkit::report_exception("ZBcarbonChainLength", nullptr);
    return 0;
}

// Relates the neighbours' label order to a ranking by kind: 2 hydrogen, 3 acid-like carbon or CH2
// with one heteroatom, 4 heteroatom, 5 other carbon. Labels 1, 2, 3, 4 with classes 4, 3, 5, 2
// have six and two ascending pairs, both parities are 1, and dl is returned unchanged. Hydrogens
// must be present as atoms, since exactly four neighbours are required.
int ZBgetPMAtomFromDL(zkit_atom *atom, int dl) {
    if (!atom || !dl || !atom->control || !atom->control->father) return 0;
    zkit_majorobj *mo = atom->control->father;
    PropAccess plab, pbt, pbo, pel;
    if (!ZBneedMulti(mo, nullptr, ZBPROP("A_LABEL"), 0, &plab, ZBPROP("B_TYPE"), 0, &pbt, ZBPROP("B_ORDER"), 0,
                     &pbo, ZBPROP("A_ELEMENT"), 0, &pel, ZBPROP(0)))
        return 0;
    long labels[4], classes[4];
    int n = 0, acid = -1, ch2 = -1;
    for (uint32_t k = 0; k < atom->nabonds; k++) {
        zkit_bond *b = atom->bonds[k];
        if (!b || !normal(&pbt, b)) continue;
        zkit_atom *x = other(b, atom);
        if (!x) continue;
        if (n >= 4) return 0;
        int el = ival(&pel, x);
        int cls;
        if (el == 1)
            cls = 2;
        else if (el != 6)
            cls = 4;
        else {
            int j = 0, f = 0;
            for (uint32_t q = 0; q < x->nabonds; q++) {
                zkit_bond *xb = x->bonds[q];
                if (!xb || !normal(&pbt, xb)) continue;
                zkit_atom *y = other(xb, x);
                if (!y) continue;
                int ye = ival(&pel, y);
                if (ye == 1)
                    j++;
                else if (ye != 6)
                    f += ival(&pbo, xb);
            }
            // f sums bond orders to heteroatoms, so a double and a single bond to oxygen give 3
            // and qualify.
            if (f > 2) {
                cls = 3;
                acid = n;
            } else if (f == 1 && j == 2) {
                cls = 3;
                ch2 = n;
            } else {
                cls = 5;
            }
        }
        labels[n] = ival(&plab, x);
        classes[n] = cls;
        n++;
    }
    if (n != 4) return 0;
    // Beside an acid-like carbon, the CH2 group counts as an ordinary side chain, and the sign
    // change below no longer applies.
    if (acid >= 0 && ch2 >= 0) {
        classes[ch2] = 5;
        ch2 = -1;
    }
    // 120 is 2*3*4*5, and no other choice of four values from 2 to 5 has this product, so the test
    // proves that each class occurs once.
    if (classes[0] * classes[1] * classes[2] * classes[3] != 120) return 0;
    int r = dl * zb_parity_desc(labels, 4) * zb_parity_desc(classes, 4);
    if (ch2 >= 0) r = -r;
    return r;
}

}  // extern "C"

int zb_double_bond_ends(zkit_bond *bond, PropAccess *allene, PropAccess *btype, PropAccess *border,
                        zkit_atom *end[2], zkit_atom *excl[2][2]) {
    end[0] = bond->atoms[0];
    end[1] = bond->atoms[1];
    // Set first as the plain double bond, which remains the answer when the atoms are no cumulene
    // or the traced centre is another object.
    excl[0][0] = excl[0][1] = end[1];
    excl[1][0] = excl[1][1] = end[0];
    if (!allene || allene->slot < 0 || ival(allene, end[0]) != 3 || ival(allene, end[1]) != 3) return 1;
    zkit_chemobj *centre = nullptr;
    zkit_atom *e1, *v1a, *v1b, *e2, *v2a, *v2b;
    if (!ZBgetAlleneAtoms(end[0], allene, btype, border, &centre, &e1, &v1a, &v1b, &e2, &v2a, &v2b))
        return 0;
    if (centre != reinterpret_cast<zkit_chemobj *>(bond) || !e1 || !e2) return 1;
    end[0] = e1;
    end[1] = e2;
    excl[0][0] = v1a;
    excl[0][1] = v1b;
    excl[1][0] = v2a;
    excl[1][1] = v2b;
    return 1;
}

extern "C" {

// Re-expresses a double bond descriptor under another label property. An end reverses the sign
// when its two substituents rank differently: from-labels 5, 9 and to-labels 7, 3 have parities -1
// and 1, so the value flips. Reversals at both ends cancel. 0 means an end has no substituent or
// more than two, or that the data could not be had.
int ZBgetLabelBondDescriptorFromLabel(zkit_bond *bond, int value, PropAccessP from, PropAccessP to) {
    if (!bond || bond->nbatoms != 2 || !bond->control || !bond->control->father) return 0;
    zkit_majorobj *mo = bond->control->father;
    PropAccess pbt, pel, pbo;
    if (!ZBneedMulti(mo, nullptr, ZBPROP("B_TYPE"), 0, &pbt, ZBPROP("A_ELEMENT"), 0, &pel, ZBPROP("B_ORDER"), 0,
                     &pbo, ZBPROP(0)))
        return 0;
    PropAccess pal;
    ZBinitPac(&pal, nullptr);
    bool hasallene = ZBneedValid(ZBPROP("A_ALLENE"), mo, nullptr, &pal) != 0;
    zkit_atom *end[2], *excl[2][2];
    if (!zb_double_bond_ends(bond, hasallene ? &pal : nullptr, &pbt, &pbo, end, excl)) return 0;
    int result = value;
    for (int s = 0; s < 2; s++) {
        // A single substituent is compared with the placeholder in both lists, giving the same
        // parity twice and thus no change.
        long kf[2] = {kPseudoKey, kPseudoKey}, kt[2] = {kPseudoKey, kPseudoKey};
        int m = 0;
        for (uint32_t k = 0; k < end[s]->nabonds; k++) {
            zkit_bond *b = end[s]->bonds[k];
            if (!b || b == bond || !normal(&pbt, b)) continue;
            zkit_atom *x = other(b, end[s]);
            if (!x || x == excl[s][0] || x == excl[s][1]) continue;
            if (m >= 2) return 0;
            kf[m] = ival(from, x);
            kt[m] = ival(to, x);
            m++;
        }
        if (!m) return 0;
        result *= zb_parity_desc(kf, 2) * zb_parity_desc(kt, 2);
    }
    return result;
}

}  // extern "C"
