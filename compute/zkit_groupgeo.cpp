// Group geometry: multiple groups found from atoms drawn stacked on one
// position (copies of a repeated fragment), the 2D box of a group's
// elements and the group size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "compute/zkit_geo_int.h"
#include "compute/zkit_prop_int.h"
#include "types/zkit_types_internal.h"

using namespace zkprop;

namespace {

constexpr uint64_t kInvisible = 0x20;

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }
zkit_chemobj_container *container(zkit_chemobj *o) {
    return reinterpret_cast<zkit_chemobj_container *>(o);
}

bool same_coordinate(double a, double b) {
    return a == b || (b != 0 && std::fabs((a - b) / b) < 1e-5);
}

FloatPair point(const PropAccess &xy, const void *a) { return cell(xy, a)->fp; }

bool same_position(const PropAccess &xy, const void *a, const void *b) {
    const FloatPair p = point(xy, a), q = point(xy, b);
    return same_coordinate(p.fp_x, q.fp_x) && same_coordinate(p.fp_y, q.fp_y);
}

// The inputs of the layer growth.
struct Inputs {
    PropAccess *type, *element, *xy, *flags, *btype, *border;
};

void set_visible(PropAccess *flags, zkit_atom *a, bool visible) {
    if (!flags) return;
    const uint64_t f = getu(*flags, a);
    setu(*flags, a, visible ? (f & ~kInvisible) : (f | kInvisible));
}

bool marked(const zkit_atom *a) { return reinterpret_cast<const zkit_chemobj *>(a)->scratch.l != 0; }
void mark(zkit_atom *a) { obj(a)->scratch.l = 1; }

// One step of the layer growth: the next layer reached from the layer
// through the bond b of its first atom, empty when some copy has no
// matching atom.
bool next_layer(const Inputs &in, zkit_atom *const *layer, int n, zkit_bond *b,
                std::vector<zkit_atom *> &out) {
    out.clear();
    zkit_atom *first = ZBfindOtherBondAtom(b, layer[0]);
    if (!first || marked(first) || !zkgeo::has_coords(*in.xy, first)) return false;
    out.push_back(first);
    const int32_t t = geti(*in.btype, b), o = geti(*in.border, b);
    for (int k = 1; k < n; k++) {
        zkit_atom *found = nullptr;
        zkit_atom *c = layer[k];
        for (uint32_t i = 0; i < c->nabonds && !found; i++) {
            zkit_bond *cb = c->bonds[i];
            if (!cb || geti(*in.btype, cb) != t || geti(*in.border, cb) != o) continue;
            zkit_atom *x = ZBfindOtherBondAtom(cb, c);
            if (!x || marked(x) || !zkgeo::has_coords(*in.xy, x)) continue;
            if (std::find(out.begin(), out.end(), x) != out.end()) continue;
            if (same_position(*in.xy, x, first)) found = x;
        }
        if (!found) return false;
        out.push_back(found);
    }
    return true;
}

// The planned groups of a detection: the atoms of each, copy by copy after
// reordering, and their copy count.
struct Plan {
    std::vector<zkit_atom *> atoms;
    int copies = 0;
};

// Grows the atoms of a multiple group (the first layer, one atom per copy,
// already in it) by the layers reached from that layer.
void grow(const Inputs &in, std::vector<zkit_atom *> &group, int n);


}  // namespace

extern "C" {

// Grows a multiple group by the layers of bonded stacked atoms reached from
// the layer (one atom per copy), depth first; the group may move when it
// grows (*group follows).  1, or 0 when memory runs out.
int ZBexpandMultiGroups(PropAccessP pac, PropAccessP type, PropAccessP element, PropAccessP xy,
                        PropAccessP flags, PropAccessP btype, PropAccessP border,
                        zkit_chemobj_container **group, int n, zkit_atom **layer) {
    (void)pac;
    if (!group || !*group || n < 1 || !layer || !type || !element || !xy || !btype || !border)
        return 0;
    const Inputs in{type, element, xy, flags, btype, border};
    std::vector<zkit_atom *> atoms(layer, layer + n);
    grow(in, atoms, n);
    zkit_chemobj_container *g = *group;
    const size_t add = atoms.size() - static_cast<size_t>(n);
    if (g->nobjs + add > g->nobjs_alloc) {
        zkit_chemobj *o = obj(g);
        ContextP ctx = o->control && o->control->father ? o->control->father->context : nullptr;
        g = ZBresizeGroup(g, static_cast<int>(g->nobjs + add), ctx, pac ? pac->errfunc : nullptr);
        if (!g) return 0;
        *group = g;
    }
    for (size_t i = static_cast<size_t>(n); i < atoms.size(); i++) g->objs[g->nobjs++] = obj(atoms[i]);
    return 1;
}

}  // extern "C"

namespace {

void grow(const Inputs &in, std::vector<zkit_atom *> &group, int n) {
    // An explicit stack of (layer, next bond of its first atom) keeps the
    // depth of the walk off the machine stack.
    struct Frame {
        std::vector<zkit_atom *> layer;
        uint32_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({std::vector<zkit_atom *>(group.end() - n, group.end()), 0});
    std::vector<zkit_atom *> found;
    while (!stack.empty()) {
        Frame &f = stack.back();
        zkit_atom *head = f.layer[0];
        if (f.next >= head->nabonds) {
            stack.pop_back();
            continue;
        }
        zkit_bond *b = head->bonds[f.next++];
        if (!b || !next_layer(in, f.layer.data(), n, b, found)) continue;
        for (int k = 0; k < n; k++) {
            zkit_atom *a = found[static_cast<size_t>(k)];
            group.push_back(a);
            mark(a);
            set_visible(in.flags, a, k == 0);
        }
        stack.push_back({found, 0});
    }
}

// Finds the multiple groups of a drawing.  Atoms at one position must agree
// in type and element; false (error 0) when they do not.  The groups are
// planned on work records only; flags of the atoms are set on success.
bool plan_groups(zkit_ens *ens, const Inputs &in, std::vector<Plan> &plans, bool &mismatch) {
    std::vector<zkit_atom *> atoms;
    std::unordered_map<const zkit_atom *, size_t> pos;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->scratch = pv_null;
        pos[atom_of(o)] = atoms.size();
        atoms.push_back(atom_of(o));
    }
    // Atoms with coordinates in x order, to find the stacked ones without
    // comparing every pair.
    std::vector<size_t> byx;
    for (size_t i = 0; i < atoms.size(); i++)
        if (zkgeo::has_coords(*in.xy, atoms[i])) byx.push_back(i);
    std::sort(byx.begin(), byx.end(), [&](size_t a, size_t b) {
        const float xa = point(*in.xy, atoms[a]).fp_x, xb = point(*in.xy, atoms[b]).fp_x;
        return xa < xb || (xa == xb && a < b);
    });
    std::vector<size_t> rank(atoms.size(), 0);
    for (size_t r = 0; r < byx.size(); r++) rank[byx[r]] = r;
    auto stacked_later = [&](size_t u, std::vector<zkit_atom *> &out) {
        out.clear();
        const float x = point(*in.xy, atoms[u]).fp_x;
        auto visit = [&](size_t r) {
            const size_t v = byx[r];
            if (v > u && !marked(atoms[v]) && same_position(*in.xy, atoms[v], atoms[u])) out.push_back(atoms[v]);
        };
        for (size_t r = rank[u]; r-- > 0;) {
            if (!same_coordinate(point(*in.xy, atoms[byx[r]]).fp_x, x)) break;
            visit(r);
        }
        for (size_t r = rank[u] + 1; r < byx.size(); r++) {
            if (!same_coordinate(point(*in.xy, atoms[byx[r]]).fp_x, x)) break;
            visit(r);
        }
        std::sort(out.begin(), out.end(), [&](zkit_atom *a, zkit_atom *b) { return pos[a] < pos[b]; });
    };
    std::vector<zkit_atom *> stack;
    for (size_t u = 0; u < atoms.size(); u++) {
        zkit_atom *au = atoms[u];
        if (!zkgeo::has_coords(*in.xy, au) || marked(au)) continue;
        stacked_later(u, stack);
        if (stack.empty()) continue;
        for (zkit_atom *v : stack)
            if (geti(*in.type, v) != geti(*in.type, au) || geti(*in.element, v) != geti(*in.element, au)) {
                mismatch = true;
                return false;
            }
        const int n = static_cast<int>(stack.size()) + 1;
        std::vector<zkit_atom *> g;
        g.push_back(au);
        mark(au);
        set_visible(in.flags, au, true);
        for (zkit_atom *v : stack) {
            g.push_back(v);
            mark(v);
            set_visible(in.flags, v, false);
        }
        grow(in, g, n);
        // The atoms of one copy become contiguous: with p atoms per copy,
        // position i * p + j takes old position i + j * n.
        const size_t m = g.size(), nn = static_cast<size_t>(n), p = m / nn;
        Plan plan;
        plan.copies = n;
        plan.atoms.resize(m);
        for (size_t i = 0; i < nn; i++)
            for (size_t j = 0; j < p; j++) plan.atoms[i * p + j] = g[i + j * nn];
        plans.push_back(std::move(plan));
    }
    return true;
}

// Whether a group holds exactly the given atoms, in any order.
bool same_members(const zkit_chemobj_container *g, std::vector<zkit_atom *> atoms) {
    if (g->nobjs != atoms.size()) return false;
    std::vector<zkit_chemobj *> m(g->objs, g->objs + g->nobjs);
    std::vector<zkit_chemobj *> a;
    for (zkit_atom *x : atoms) a.push_back(obj(x));
    std::sort(m.begin(), m.end());
    std::sort(a.begin(), a.end());
    return m == a;
}

bool set_int_field(PropAccess &sg, zkit_chemobj *g, const char *name, int32_t v) {
    PropValue x = pv_null;
    x.l = v;
    return ZBreplaceNamedCompoundField(&sg, g, name, &x, 0) != 0;
}

bool set_bracket(PropAccess &sg, zkit_chemobj *g, const char *name, double x1, double y1, double x2,
                 double y2) {
    CoXY pts[2] = {{x1, y1}, {x2, y2}};
    PropValue v = pv_null;
    v.xy.size = 2;
    v.xy.elements = pts;
    return ZBreplaceNamedCompoundField(&sg, g, name, &v, 0) != 0;
}

int sgroup(zkit_ens *ens, PropAccessP pac, ErrorFuncP ef) {
    PropAccess xy;
    ZBinitPac(&xy, ef);
    if (!ZBneedValid(ZBPROP(kA_XY), major(ens), nullptr, &xy)) return 0;
    if (!zkgeo::need_xy(ens, &xy, ef)) return 0;
    ZBcheckEnsProps(ens, INVAL_GROUPCHANGE);
    PropAccess flags, at, el, bt, bo, sb, gtype;
    ZBinitPacs(ef, &flags, &at, &el, &bt, &bo, &sb, &gtype, static_cast<PropAccessP>(nullptr));
    if (!ZBneed(ZBPROP(kA_FLAGS), major(ens), NEED_QUIET, nullptr, &flags)) {
        ZBresetError(-1);
        ZBinitPac(&flags, ef);
        if (ZBattachProp(ZBPROP(kA_FLAGS), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &flags) <= 0)
            return 0;
    }
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &bo, ZBPROP("E_STDBLE"), 0, &sb,
                     PropArg(0)))
        return 0;
    const double d = cell(sb, ens) ? cell(sb, ens)->d : 1.0;
    zkit_control *groups = ZBconstructGroups(ens, ef);
    if (!groups) return 0;
    if (ZBattachProp(ZBPROP("G_TYPE"), ens, ATTACH_MARKVALID, ef, &gtype) <= 0) return 0;
    const char *genum = gtype.ps ? gtype.ps->penum : nullptr;
    const int mul = genum ? ZBdecodeNocaseEnum("MUL", genum) : 2;
    // Plan first; the atoms' flags are kept to be restored on failure.
    std::vector<uint64_t> oldflags;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) oldflags.push_back(getu(flags, o));
    const Inputs in{&at, &el, &xy, &flags, &bt, &bo};
    std::vector<Plan> plans;
    bool mismatch = false;
    auto restore = [&]() {
        size_t i = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) setu(flags, o, oldflags[i++]);
    };
    if (!plan_groups(ens, in, plans, mismatch)) {
        restore();
        return 0;
    }
    // The groups an earlier detection made are those of the multiple-group
    // type that hold exactly the atoms of a group found now: they are
    // replaced; every other group stays.
    std::vector<zkit_chemobj *> stale;
    for (zkit_chemobj *g = groups->first; g; g = g->next) {
        if (geti(gtype, g) != mul) continue;
        for (const Plan &p : plans)
            if (same_members(container(g), p.atoms)) {
                stale.push_back(g);
                break;
            }
    }
    // Build the new groups; on failure the ones made so far go again.
    std::vector<zkit_chemobj *> made;
    auto undo = [&]() {
        for (zkit_chemobj *g : made) ZBdeleteGeneric(g, 0, nullptr, nullptr);
        restore();
    };
    for (const Plan &p : plans) {
        zkit_chemobj *g = ZBlinkChemobj(groups, static_cast<int>(p.atoms.size()), 0, 1, ef);
        if (!g) {
            undo();
            return 0;
        }
        made.push_back(g);
        zkit_chemobj_container *c = container(g);
        c->nobjs = 0;
        for (zkit_atom *a : p.atoms) c->objs[c->nobjs++] = obj(a);
        if (!ZBsetPropValueToDefault(cell(*pac, g), pac->ps, groups->father->context, ef)) {
            undo();
            return 0;
        }
        // (a value still shared is not written: its other holders keep it)
        if (!zb_unshare_compound_value(cell(*pac, g), groups->father->context, ef)) {
            undo();
            return 0;
        }
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        bool first = true;
        for (zkit_atom *a : p.atoms) {
            const FloatPair q = point(xy, a);
            if (first || q.fp_x < x0) x0 = q.fp_x;
            if (first || q.fp_x > x1) x1 = q.fp_x;
            if (first || q.fp_y < y0) y0 = q.fp_y;
            if (first || q.fp_y > y1) y1 = q.fp_y;
            first = false;
        }
        seti(gtype, g, mul);
        if (!set_int_field(*pac, g, "minmultiplier", p.copies) ||
            !set_int_field(*pac, g, "maxmultiplier", p.copies) || !set_int_field(*pac, g, "type", mul) ||
            !set_bracket(*pac, g, "bracket1", x0 - d / 2, y0 - d / 2, x0 - d / 2, y1 + d / 2) ||
            !set_bracket(*pac, g, "bracket2", x1 + d / 2, y1 + d / 2, x1 + d / 2, y0 - d / 2)) {
            undo();
            return 0;
        }
    }
    for (zkit_chemobj *g : stale) ZBdeleteGeneric(g, 0, ef, nullptr);
    return 1;
}

int xyextent(zkit_ens *ens, PropAccessP pac, ErrorFuncP ef) {
    PropAccess xy, fl;
    if (!zkgeo::need_xy(ens, &xy, ef)) return 0;
    ZBinitPac(&fl, nullptr);
    const bool hasflags = ZBneedValid(ZBPROP(kA_FLAGS), major(ens), nullptr, &fl) != 0;
    if (!hasflags) ZBresetError(-1);
    zkit_control *groups = pac->ctl;
    ContextP ctx = groups->father ? groups->father->context : nullptr;
    for (zkit_chemobj *g = groups->first; g; g = g->next) g->scratch = pv_null;
    auto shown = [&](zkit_chemobj *a) { return !hasflags || !(getu(fl, a) & kInvisible); };
    bool progress = true;
    while (progress) {
        progress = false;
        for (zkit_chemobj *g = groups->first; g; g = g->next) {
            if (g->scratch.l) continue;
            zkit_chemobj_container *c = container(g);
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            bool seen = false, done = true;
            auto add = [&](double x, double y) {
                if (!seen || x < x0) x0 = x;
                if (!seen || x > x1) x1 = x;
                if (!seen || y < y0) y0 = y;
                if (!seen || y > y1) y1 = y;
                seen = true;
            };
            auto add_atom = [&](zkit_chemobj *a) {
                if (zkgeo::has_coords(xy, a)) add(point(xy, a).fp_x, point(xy, a).fp_y);
            };
            for (uint32_t i = 0; i < c->nobjs && done; i++) {
                zkit_chemobj *m = c->objs[i];
                if (!m) continue;
                if (m->control == &ens->a) {
                    if (shown(m)) add_atom(m);
                } else if (m->control == &ens->b) {
                    zkit_bond *b = bond_of(m);
                    for (uint32_t k = 0; k < b->nbatoms; k++) add_atom(obj(b->atoms[k]));
                } else if (m->control == groups) {
                    if (!m->scratch.l) {
                        done = false;
                    } else if (const PropValue *v = cell(*pac, m); v && v->fv.size >= 4 && v->fv.elements) {
                        add(v->fv.elements[0], v->fv.elements[2]);
                        add(v->fv.elements[1], v->fv.elements[3]);
                    }
                }
            }
            if (!done) continue;
            g->scratch.l = 1;
            progress = true;
            PropValue *v = cell(*pac, g);
            if (!v) continue;
            if (!seen) {
                if (!ZBsetPropValueToDefault(v, pac->ps, ctx, ef)) return 0;
                continue;
            }
            const float box[4] = {static_cast<float>(x0), static_cast<float>(x1), static_cast<float>(y0),
                                  static_cast<float>(y1)};
            ZBfreePropValue(v, P_FLOATVEC, ctx, ef);
            PropValue tmp = pv_null;
            tmp.fv.size = 4;
            tmp.fv.elements = const_cast<float *>(box);
            *v = ZBdupPropValue(&tmp, P_FLOATVEC, pac->ps, ctx, ef);
            if (!v->fv.elements) return ZBerror(ef, 1);
        }
    }
    // Groups in a cycle of member groups keep their default extent.
    for (zkit_chemobj *g = groups->first; g; g = g->next)
        if (!g->scratch.l && cell(*pac, g) && !ZBsetPropValueToDefault(cell(*pac, g), pac->ps, ctx, ef))
            return 0;
    return 1;
}

}  // namespace

extern "C" {

int ZBgetG_SGROUP(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_ens *ens = ens_of(pac->ctl);
    return ens ? sgroup(ens, pac, pac->errfunc) : 0;
}

int ZBgetG_XYEXTENT(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_ens *ens = ens_of(pac->ctl);
    return ens ? xyextent(ens, pac, pac->errfunc) : 0;
}

int ZBgetG_SIZE(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    for (zkit_chemobj *g = pac->ctl->first; g; g = g->next)
        seti(*pac, g, static_cast<int32_t>(container(g)->nobjs));
    return 1;
}

}  // extern "C"
