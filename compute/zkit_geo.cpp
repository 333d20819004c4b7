// Values derived from atom coordinates: the standard bond length of a 2D
// drawing, the 2D and 3D boxes of ensembles and molecules, and the table of
// interatomic distances.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "compute/zkit_geo_int.h"
#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

// Computes coordinate-derived properties on request and writes each result into the cells the
// caller's property access points at. ZBgetGeoProperties picks a calculator by property code,
// while ZBgetA_DISTANCE is its own entry point. Coordinates are first obtained through need_xy or
// need_xyz, because the per-atom marks that has_coords tests are current only after that call. The
// extent calculators then gather points in Box2 or Box3 and hand the floats to store_floats. A
// failed coordinate request ends the calculation with 0, whereas flags, group brackets and
// annotations are optional and merely leave the box as it is.
constexpr int kE_STDBLE = 5;
constexpr int kM_XYEXTENT = 191;
constexpr int kM_XYZEXTENT = 184;
constexpr uint64_t kInvisible = 0x20;
// The shift needs a 64-bit operand, since bit 39 lies outside a 32-bit int.
constexpr uint64_t kHidden = 1ull << 39;

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// Resets the access record before the request, so one declared without initialisation can be
// passed in.
bool need(zkit_ens *ens, int code, int flags, PropAccess *pac, ErrorFuncP ef) {
    ZBinitPac(pac, ef);
    return ZBneed(ZBPROP(code), major(ens), flags, ef, pac) != 0;
}

// A float vector value of n elements written into an object's cell.
bool store_floats(const PropAccess &pac, zkit_chemobj *o, const float *v, uint32_t n,
                  ErrorFuncP ef) {
    PropValue *c = cell(pac, o);
    if (!c) return false;
    ContextP ctx = pac.ctl && pac.ctl->father ? pac.ctl->father->context : nullptr;
    // The old value is released before the cell is overwritten, as the assignment below would
    // otherwise lose its elements.
    ZBfreePropValue(c, P_FLOATVEC, ctx, ef);
    PropValue tmp = pv_null;
    tmp.fv.size = n;
    // tmp only borrows the caller's array, which the extent functions keep on the stack. The cell
    // must therefore receive the duplicate and never tmp itself.
    tmp.fv.elements = const_cast<float *>(v);
    *c = n ? ZBdupPropValue(&tmp, P_FLOATVEC, pac.ps, ctx, ef) : pv_null;
    // With n of 0 a null vector is the proper result; with n above 0, missing elements mean that
    // the duplication failed.
    if (n && !c->fv.elements) {
        ZBerror(ef, 1);
        return false;
    }
    return true;
}

// A 2D box grown point by point.
struct Box2 {
    // Tells an empty box from one that holds only the origin, as both have zero bounds. Callers
    // test it before they take the bounds.
    bool set = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    void add(double x, double y) {
        // The first point replaces the zero bounds. Without this, a drawing lying wholly at x 5 to
        // 8 would get a box that starts at 0.
        if (!set) {
            x0 = x1 = x;
            y0 = y1 = y;
            set = true;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // The order is min x, max x, min y, max y: the points (1, 5) and (3, 2) give 1, 3, 2, 5. The
    // group extent code reads and writes its vectors in the same order.
    void floats(float *out) const {
        out[0] = static_cast<float>(x0);
        out[1] = static_cast<float>(x1);
        out[2] = static_cast<float>(y0);
        out[3] = static_cast<float>(y1);
    }
};

// The 3D counterpart of Box2, written out as min and max for x, then y, then z.
struct Box3 {
    bool set = false;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    void add(const float *p) {
        for (int k = 0; k < 3; k++) {
            const double v = p[k];
            if (!set || v < lo[k]) lo[k] = v;
            if (!set || v > hi[k]) hi[k] = v;
        }
        // Set only after the loop, so that the first point initialises all three axes. Set inside
        // it, y and z would be compared with the initial zeros.
        set = true;
    }
    void floats(float *out) const {
        for (int k = 0; k < 3; k++) {
            out[2 * k] = static_cast<float>(lo[k]);
            out[2 * k + 1] = static_cast<float>(hi[k]);
        }
    }
};

// The 3D point of an atom, NULL when it has none.
const float *point3(const PropAccess &xyz, const zkit_chemobj *o) {
    if (!zkgeo::has_coords(xyz, o)) return nullptr;
    const PropValue *c = cell(xyz, o);
    return c && c->fv.elements && c->fv.size >= 3 ? c->fv.elements : nullptr;
}

// Half the smallest distance between two of the points, by a sweep over
// the points in x order with the points of the current strip kept in y
// order: n log n.
double half_closest(std::vector<std::pair<double, double>> pts) {
    std::sort(pts.begin(), pts.end());
    // Keyed by y first, so that lower_bound can jump to the band around the current point.
    // Coinciding points share one entry, which does no harm: the second finds the first at
    // distance 0 before it is inserted.
    std::set<std::pair<double, double>> strip;  // (y, x)
    double best = INFINITY;
    size_t left = 0;
    for (const auto &p : pts) {
        // Infinite until a first pair has been measured, so nothing is dropped and the whole strip
        // is scanned. It stays fixed for this point even if best shrinks, which makes the band
        // wider than needed but never too narrow.
        const double d = std::sqrt(best);
        // Points further left than the best distance cannot improve on it. As x only grows along
        // the sweep, a dropped point never has to come back.
        while (left < pts.size() && pts[left].first < p.first - d) {
            strip.erase({pts[left].second, pts[left].first});
            left++;
        }
        for (auto it = strip.lower_bound({p.second - d, -INFINITY});
             it != strip.end() && it->first <= p.second + d; ++it) {
            const double dx = p.first - it->second, dy = p.second - it->first;
            best = std::min(best, dx * dx + dy * dy);
        }
        strip.insert({p.second, p.first});
    }
    return std::sqrt(best) / 2;
}

// Averages drawn bond lengths, choosing the best class of bonds that has a member, and falls back
// on point spacing and then on the property's default.
int standard_bond_length(zkit_ens *ens, PropAccessP pac, ErrorFuncP ef) {
    PropAccess xy, bt, el, at;
    if (!zkgeo::need_xy(ens, &xy, ef) || !need(ens, kB_TYPE, 0, &bt, ef) ||
        !need(ens, kA_ELEMENT, 0, &el, ef) || !need(ens, kA_TYPE, 0, &at, ef))
        return 0;
    // When this holds, bonds to hydrogen count as ordinary ones below, so their mean is used
    // without scaling.
    const bool honly = ZBhydrogenOnlyEns(&at, &el) != 0;
    // Sums and counts per class: sa for bonds between two normal atoms, sb for those of them that
    // also pass the hydrogen test, sc for bonds with a query atom at either end.
    double sa = 0, sb = 0, sc = 0;
    long na = 0, nb = 0, nc = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        zkit_bond *b = bond_of(o);
        // The atom count is checked because both ends are read next.
        if (geti(bt, b) != kBondNormal || b->nbatoms < 2) continue;
        zkit_atom *a1 = b->atoms[0], *a2 = b->atoms[1];
        if (!zkgeo::has_coords(xy, a1) || !zkgeo::has_coords(xy, a2)) continue;
        const FloatPair p = cell(xy, a1)->fp, q = cell(xy, a2)->fp;
        const double l = std::hypot(static_cast<double>(p.fp_x) - q.fp_x,
                                    static_cast<double>(p.fp_y) - q.fp_y);
        const int t1 = geti(at, a1), t2 = geti(at, a2);
        if (t1 == kAtomNormal && t2 == kAtomNormal) {
            sa += l;
            na++;
            if (honly || (geti(el, a1) != 1 && geti(el, a2) != 1)) {
                sb += l;
                nb++;
            }
        } else if (t1 == kAtomQuery || t2 == kAtomQuery) {
            sc += l;
            nc++;
        }
    }
    // Reaching the na case means nb is 0, so each bond summed in sa has a hydrogen end. Their mean
    // is stretched by 1 / 0.62: a mean of 0.93 gives 1.5.
    double v;
    if (nb)
        v = sb / static_cast<double>(nb);
    else if (nc)
        v = sc / static_cast<double>(nc);
    else if (na)
        v = sa / static_cast<double>(na) / 0.62;
    else {
        // No usable bond was found, so unconnected atoms are judged by how closely they are
        // placed.
        std::vector<std::pair<double, double>> pts;
        // (a coordinate that is not a number has no distance to anything and
        // would break the x order the sweep relies on)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            if (!zkgeo::has_coords(xy, o)) continue;
            const FloatPair p = cell(xy, o)->fp;
            if (!std::isnan(p.fp_x) && !std::isnan(p.fp_y)) pts.emplace_back(p.fp_x, p.fp_y);
        }
        if (pts.size() < 2) {
            PropValue d = pv_null;
            if (!ZBpropDefault(pac->ps, ef, &d)) return 0;
            v = d.d;
        } else {
            v = half_closest(std::move(pts));
        }
    }
    setd(*pac, ens, static_cast<float>(v));
    return 1;
}

// Widens a box by the brackets of the groups' G_SGROUP values; each
// bracket goes to the box that box_of gives for its group.
template <class BoxOf>
void add_brackets(zkit_ens *ens, BoxOf box_of) {
    zkit_control *groups = ZBfindChemobjList(zkgeo::kGroupClassRow, major(ens), 0, nullptr);
    PropAccess sg;
    ZBinitPac(&sg, nullptr);
    if (!groups || !ZBneedValid(ZBPROP("G_SGROUP"), major(ens), nullptr, &sg)) {
        // Having no groups or no valid group data is normal here, so the error state is cleared
        // and the box stays unchanged.
        ZBresetError(-1);
        return;
    }
    for (zkit_chemobj *g = groups->first; g; g = g->next) {
        Box2 *box = box_of(g);
        if (!box) continue;
        for (const char *f : {"bracket1", "bracket2"}) {
            PropValue v;
            int t;
            if (!field(sg, g, f, &v, &t)) continue;
            if (t == P_XYVEC && v.xy.size >= 2 && v.xy.elements &&
                !zkgeo::unset_coordinate(v.xy.elements[0].x)) {
                box->add(v.xy.elements[0].x, v.xy.elements[0].y);
                box->add(v.xy.elements[0].x, v.xy.elements[1].y);
            }
            // Runs for a value of any type once field has succeeded, including those the test
            // above passes over.
            free_field(&v, t);
        }
    }
}

// The ensemble property "E_ANNOTATION": a choice vector whose items of the
// first kind are records with the fields coords, width, align, height and
// valign; each widens the box.
void add_annotations(zkit_ens *ens, Box2 &box) {
    PropAccess an;
    ZBinitPac(&an, nullptr);
    if (!ZBneedValid(ZBPROP("E_ANNOTATION"), major(ens), nullptr, &an) || !an.ps ||
        an.ps->pvtype != P_CHOICEVEC) {
        ZBresetError(-1);
        return;
    }
    const PropValue *c = cell(an, ens);
    if (!c || !c->chv.elements) return;
    for (uint32_t i = 0; i < c->chv.size; i++) {
        const Choice &ch = c->chv.elements[i].ch;
        if (!ch.cdata || ch.cdata->choiceidx != 0 || ch.cdata->pt != P_COMPOUND || !ch.pv) continue;
        const CompoundData *fd = ch.pv->c.fdata;
        if (!fd || !fd->ps || !ch.pv->c.fields || fd->nvec < 1) continue;
        // Gives NULL when the record type lacks the field or the index falls outside the record,
        // so the callers below can treat each field as optional.
        auto fld = [&](const char *name) -> const PropValue * {
            const int64_t idx = ZBgetNamedCompoundFieldIndex(fd->ps, name);
            if (idx < 0 || idx >= fd->nfields) return nullptr;
            return &ch.pv->c.fields[idx];
        };
        const PropValue *co = fld("coords");
        if (!co) continue;
        const double x = co->fp.fp_x, y = co->fp.fp_y;
        box.add(x, y);
        const PropValue *w = fld("width"), *al = fld("align");
        const PropValue *h = fld("height"), *va = fld("valign");
        // A missing size counts as 0 and adds nothing beyond the anchor point; a missing alignment
        // counts as 0, which is centred.
        const double wv = w ? w->d : 0, hv = h ? h->d : 0;
        const int a = al ? al->l : 0, vaa = va ? va->l : 0;
        if (wv > 0) {
            // With x = 10 and a width of 4, align 0 covers 8 to 12, align 1 covers 10 to 14, and
            // align 2 covers 6 to 10.
            if (a == 0) {
                box.add(x - wv / 2, y);
                box.add(x + wv / 2, y);
            } else if (a == 1) {
                box.add(x + wv, y);
            } else if (a == 2) {
                box.add(x - wv, y);
            }
        }
        if (hv > 0) {
            // Likewise for y: 0 centres the height on the anchor, 1 extends towards smaller y and
            // 2 towards larger y.
            if (vaa == 0) {
                box.add(x, y - hv / 2);
                box.add(x, y + hv / 2);
            } else if (vaa == 1) {
                box.add(x, y - hv);
            } else if (vaa == 2) {
                box.add(x, y + hv);
            }
        }
    }
}

// Either bit hides an atom. A NULL flags access means the ensemble has no valid flags, and then
// each atom counts as shown.
bool shown(const PropAccess *flags, const zkit_chemobj *a) {
    return !flags || !(getu(*flags, a) & (kInvisible | kHidden));
}

// With permol false it stores one box for the ensemble, otherwise one per molecule. Annotations
// widen the ensemble box alone, as they are not tied to a molecule here.
int xy_extent(zkit_ens *ens, PropAccessP pac, bool permol, ErrorFuncP ef) {
    PropAccess xy, fl, mn;
    if (!zkgeo::need_xy(ens, &xy, ef)) return 0;
    ZBinitPac(&fl, nullptr);
    const bool hasflags = ZBneedValid(ZBPROP(kA_FLAGS), major(ens), nullptr, &fl) != 0;
    if (!hasflags) ZBresetError(-1);
    const PropAccess *flags = hasflags ? &fl : nullptr;
    if (!permol) {
        Box2 box;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (zkgeo::has_coords(xy, o) && shown(flags, o))
                box.add(cell(xy, o)->fp.fp_x, cell(xy, o)->fp.fp_y);
        add_brackets(ens, [&](zkit_chemobj *) { return &box; });
        add_annotations(ens, box);
        // An empty box is stored as four zeros, so the value has four elements in either case.
        float v[4] = {0, 0, 0, 0};
        if (box.set) box.floats(v);
        return store_floats(*pac, obj(ens), v, 4, ef) ? 1 : 0;
    }
    if (!need(ens, kA_MOL_NUMBER, 0, &mn, ef)) return 0;
    std::vector<zkit_chemobj *> mols = members_of(&ens->m);
    std::vector<Box2> boxes(mols.size());
    // Molecule numbers are taken as one-based positions in the molecule list: 1 selects boxes[0].
    // Number 0 or one past the end gives NULL, and the atom or group is left out.
    auto box_at = [&](int32_t k) -> Box2 * {
        return k >= 1 && static_cast<size_t>(k) <= boxes.size() ? &boxes[static_cast<size_t>(k - 1)]
                                                                : nullptr;
    };
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        Box2 *b = box_at(geti(mn, o));
        if (b && zkgeo::has_coords(xy, o) && shown(flags, o))
            b->add(cell(xy, o)->fp.fp_x, cell(xy, o)->fp.fp_y);
    }
    add_brackets(ens, [&](zkit_chemobj *g) -> Box2 * {
        auto *grp = reinterpret_cast<zkit_chemobj_container *>(g);
        int32_t k = 0;
        for (uint32_t i = 0; i < grp->nobjs; i++) {
            zkit_chemobj *m = grp->objs[i];
            // The control test keeps bonds and nested groups away from an atom property. If a
            // group spans several molecules, the last atom with a nonzero number decides which box
            // its brackets widen.
            if (m && m->control == &ens->a && geti(mn, m) != 0) k = geti(mn, m);
        }
        return box_at(k);
    });
    for (size_t i = 0; i < mols.size(); i++) {
        float v[4] = {0, 0, 0, 0};
        if (boxes[i].set) boxes[i].floats(v);
        if (!store_floats(*pac, mols[i], v, 4, ef)) return 0;
    }
    return 1;
}

// Works like xy_extent, but from 3D points alone: flags, brackets and annotations play no part, so
// hidden atoms count too.
int xyz_extent(zkit_ens *ens, PropAccessP pac, bool permol, ErrorFuncP ef) {
    PropAccess xyz, mn;
    if (!zkgeo::need_xyz(ens, &xyz, ef)) return 0;
    if (!permol) {
        Box3 box;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            if (const float *p = point3(xyz, o)) box.add(p);
        float v[6] = {0, 0, 0, 0, 0, 0};
        if (box.set) box.floats(v);
        return store_floats(*pac, obj(ens), v, 6, ef) ? 1 : 0;
    }
    if (!need(ens, kA_MOL_NUMBER, 0, &mn, ef)) return 0;
    std::vector<zkit_chemobj *> mols = members_of(&ens->m);
    std::vector<Box3> boxes(mols.size());
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int32_t k = geti(mn, o);
        const float *p = point3(xyz, o);
        if (p && k >= 1 && static_cast<size_t>(k) <= boxes.size()) boxes[static_cast<size_t>(k - 1)].add(p);
    }
    for (size_t i = 0; i < mols.size(); i++) {
        float v[6] = {0, 0, 0, 0, 0, 0};
        if (boxes[i].set) boxes[i].floats(v);
        if (!store_floats(*pac, mols[i], v, 6, ef)) return 0;
    }
    return 1;
}

}  // namespace

namespace zkgeo {

bool unset_coordinate(double v) {
    // The tolerance is about 1.23 either side of the magic value: 123457 still counts as unset,
    // 123458 does not.
    return v == kMagicXY || std::fabs((v - kMagicXY) / kMagicXY) < 1e-5;
}

bool need_xy(zkit_ens *ens, PropAccess *xy, ErrorFuncP ef) {
    ZBinitPac(xy, ef);
    if (!ZBneed(ZBPROP(kA_XY), major(ens), NEED_MAGICSTATS, ef, xy)) return false;
    // The values can be valid while their non-magic marks are out of date. The marks are then
    // rebuilt, since has_coords would otherwise judge atoms by old bits.
    if (!xy->ctl->propdesc[xy->slot].status.nonmagicvalid && !ZBpacGetMagicBits(xy)) return false;
    return true;
}

bool need_xyz(zkit_ens *ens, PropAccess *xyz, ErrorFuncP ef) {
    ZBinitPac(xyz, ef);
    if (!ZBneed(ZBPROP(kA_XYZ), major(ens), NEED_MAGICSTATS, ef, xyz)) return false;
    if (!xyz->ctl->propdesc[xyz->slot].status.nonmagicvalid && !ZBpacGetMagicBits(xyz)) return false;
    return true;
}

}  // namespace zkgeo

extern "C" {

// Several properties share this entry point, so a new one needs its code added to the switch; an
// unlisted code ends in an error.
int ZBgetGeoProperties(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_ens *ens = ens_of(pac->ctl);
    if (!ens) return 0;
    switch (code_of(pac)) {
        case kE_STDBLE: return standard_bond_length(ens, pac, ef);
        case kE_XYEXTENT: return xy_extent(ens, pac, false, ef);
        case kM_XYEXTENT: return xy_extent(ens, pac, true, ef);
        case kE_XYZEXTENT: return xyz_extent(ens, pac, false, ef);
        case kM_XYZEXTENT: return xyz_extent(ens, pac, true, ef);
        default: return ZBerror(ef, 30, "ZBgetGeoProperties", 1);
    }
}

// The function-level try keeps C++ exceptions, such as a failed vector allocation, from crossing
// the C interface; they are reported and become a 0 result.
int ZBgetA_DISTANCE(PropAccessP pac) try {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    ErrorFuncP ef = pac->errfunc;
    zkit_ens *ens = ens_of(pac->ctl);
    if (!ens) return 0;
    PropAccess xyz;
    if (!zkgeo::need_xyz(ens, &xyz, ef)) return 0;
    std::vector<zkit_chemobj *> atoms = members_of(&ens->a);
    const size_t n = atoms.size();
    std::vector<const float *> pts(n);
    for (size_t i = 0; i < n; i++) pts[i] = point3(xyz, atoms[i]);
    ContextP ctx = pac->ctl->father->context;
    // Serves as the source for each duplicated row, which gives the row its full length of n
    // before any distance is known.
    std::vector<float> zero(n, 0.0f);
    // Each atom's row is allocated once at its full size and filled in
    // place: every pair is computed once and written to both rows.
    std::vector<float *> rows(n, nullptr);
    for (size_t i = 0; i < n; i++) {
        PropValue *c = cell(*pac, atoms[i]);
        if (!c) return 0;
        ZBfreePropValue(c, P_FLOATVEC, ctx, ef);
        PropValue tmp = pv_null;
        tmp.fv.size = static_cast<uint32_t>(n);
        tmp.fv.elements = zero.data();
        *c = ZBdupPropValue(&tmp, P_FLOATVEC, pac->ps, ctx, ef);
        if (!c->fv.elements) return ZBerror(ef, 1);
        rows[i] = c->fv.elements;
    }
    // Starts only when all rows exist, because handling atom a also writes into the rows of later
    // atoms. Points (0, 0, 0) and (1, 2, 2) put 3 into both rows[0][1] and rows[1][0].
    for (size_t a = 0; a < n; a++) {
        rows[a][a] = 0.0f;
        for (size_t b = a + 1; b < n; b++) {
            // Stays -1 when either atom has no 3D point, which no real distance can equal. The
            // diagonal is 0 even for such an atom.
            float d = -1.0f;
            if (pts[a] && pts[b]) {
                const double dx = static_cast<double>(pts[a][0]) - pts[b][0];
                const double dy = static_cast<double>(pts[a][1]) - pts[b][1];
                const double dz = static_cast<double>(pts[a][2]) - pts[b][2];
                d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            rows[a][b] = rows[b][a] = d;
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_DISTANCE", pac ? pac->errfunc : nullptr);
    return 0;
}

}  // extern "C"
