// Pi systems, sigma systems and ring systems: the set-up functions of their
// lists and the label and molecule-number properties of those lists and of
// groups.  A pi system collects the atoms conjugated with a multiple bond;
// a sigma system holds the two atoms of one normal bond; a ring system the
// atoms of the rings that share one ring-system number (R_SYSTEM).
#include <vector>

#include "objects/zkit_objects_int.h"
#include "perception/zkit_ring_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTracePcalc = 1u << 1;
constexpr int kInternalError = 30;
constexpr const char *kClassName = "P_CLASS";

enum : int {
    kP_NATOMS = 10,
    kY_LABEL = 205,
    kY_MOL_NUMBER = 211,
    kS_LABEL = 214,
    kP_LABEL = 215,
    kS_MOL_NUMBER = 217,
    kP_MOL_NUMBER = 218,
    kG_MOL_NUMBER = 219,
};

zkit_majorobj *major_of(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
zkit_chemobj_container *container(zkit_chemobj *o) {
    return reinterpret_cast<zkit_chemobj_container *>(o);
}

// The list of a container class of the ensemble, made when missing.
zkit_control *class_list(zkit_ens *ens, int classcode, ErrorFuncP ef) {
    const int row = ZBfindObjectClassRow(classcode);
    return row < 0 ? nullptr : ZBfindChemobjList(row, major_of(ens), 1, ef);
}

bool need(zkit_ens *ens, int code, ErrorFuncP ef, PropAccess *out) {
    ZBinitPac(out, ef);
    return ZBneed(ZBPROP(code), major_of(ens), 0, ef, out) != 0;
}

// A new container of the list holding the given members in order.
zkit_chemobj_container *add_container(zkit_control *list, zkit_chemobj *const *members,
                                      size_t n, ErrorFuncP ef) {
    auto *c = container(ZBlinkChemobj(list, static_cast<int>(n), 0, 1, ef));
    if (!c || c->nobjs_alloc < n) return nullptr;
    for (size_t i = 0; i < n; i++) c->objs[i] = members[i];
    c->nobjs = static_cast<uint32_t>(n);
    return c;
}

// ---- pi systems -----------------------------------------------------------

// The state of one pi-system construction.  Atoms carry their work index
// (plus one) in their scratch cell while it runs; bonds carry 0, or the pass
// whose system holds them.
struct PiBuilder {
    zkit_ens *ens = nullptr;
    ErrorFuncP ef = nullptr;
    PropAccess fe{}, ch{}, aro{}, bt{}, at{}, bo{}, row{}, el{}, cls{};
    std::vector<zkit_atom *> atoms;
    std::vector<uint32_t> stamp;       // system serial that collected the atom
    uint32_t serial = 0;
    std::vector<zkit_chemobj *> members;

    // One step of the walk: the atom, the next of its bonds to look at, and
    // whether it was reached through a multiple bond.
    struct Frame {
        zkit_atom *x;
        uint32_t next;
        bool viamultiple;
    };
    std::vector<Frame> stack;

    int index(const zkit_atom *a) const { return static_cast<int>(a->scratch.l) - 1; }
    bool collected(const zkit_atom *a) const {
        const int i = index(a);
        return i >= 0 && stamp[static_cast<size_t>(i)] == serial;
    }
    void collect(zkit_atom *a) {
        stamp[static_cast<size_t>(index(a))] = serial;
        members.push_back(reinterpret_cast<zkit_chemobj *>(a));
    }
    bool exactly_normal(const zkit_bond *b) const { return geti(bt, b) == kBondNormal; }
    bool has_normal_bit(const zkit_bond *b) const { return (geti(bt, b) & kBondNormal) != 0; }

    // Whether Y has a bond of type exactly normal, other than skip, that is
    // multiple in the sense of the pass.
    bool other_multiple(zkit_atom *y, const zkit_bond *skip, int pass) const {
        for (uint32_t i = 0; i < y->nabonds; i++) {
            zkit_bond *b = y->bonds[i];
            if (!b || b == skip || !exactly_normal(b)) continue;
            const int o = geti(bo, b);
            if (pass == 2 ? o > 2 : (o > 1 || geti(aro, b) != 0)) return true;
        }
        return false;
    }
    bool any_multiple(zkit_atom *y) const {
        for (uint32_t i = 0; i < y->nabonds; i++)
            if (y->bonds[i] && exactly_normal(y->bonds[i]) && geti(bo, y->bonds[i]) > 1) return true;
        return false;
    }
    int single_normal_bonds(zkit_atom *y) const {
        int n = 0;
        for (uint32_t i = 0; i < y->nabonds; i++)
            if (y->bonds[i] && has_normal_bit(y->bonds[i]) && geti(bo, y->bonds[i]) < 2) n++;
        return n;
    }

    // Whether the walk takes Y in, having come from X over U.
    bool joins(const Frame &from, zkit_bond *u, zkit_atom *y, int pass) const {
        const bool aromatic = geti(aro, u) != 0;
        const int order = geti(bo, u);
        if (aromatic) return pass == 1;
        if (order > 1) {
            // Cumulated double bonds of first- and second-row atoms other
            // than nitrogen are not conjugated.
            return !(from.viamultiple && geti(row, from.x) < 3 && geti(el, from.x) != 7);
        }
        const int f = geti(fe, y);
        if (geti(ch, y) == 0) {
            if (f == 0) return order == 1 && other_multiple(y, u, pass);
            return pass == 1 || f > 2;
        }
        if (pass != 1) return false;
        if (f != 0 || any_multiple(y)) return true;
        const int singles = single_normal_bonds(y), z = geti(el, y);
        return !((singles >= 4 && z < 11) || (singles >= 7 && z < 19));
    }

    // Collects the atoms of the system that starts at bond a-b: a and b,
    // then a walk from b and one from a.  The walk keeps its own stack, so
    // long conjugated chains need no deep recursion.
    void trace(zkit_bond *start, int pass) {
        zkit_atom *a = start->atoms[0], *b = start->atoms[1];
        serial++;
        members.clear();
        collect(a);
        collect(b);
        for (zkit_atom *root : {b, a}) {
            stack.clear();
            stack.push_back({root, 0, true});
            while (!stack.empty()) {
                Frame &f = stack.back();
                if (f.next >= f.x->nabonds) {
                    stack.pop_back();
                    continue;
                }
                zkit_bond *u = f.x->bonds[f.next++];
                if (!u || !has_normal_bit(u)) continue;
                zkit_atom *y = ZBfindOtherBondAtom(u, f.x);
                if (!y || index(y) < 0) continue;
                if (u->scratch.l == pass || collected(y)) continue;
                if (!joins(f, u, y, pass)) continue;
                collect(y);
                const bool via = geti(aro, u) == 0 && geti(bo, u) > 1;
                stack.push_back({y, 0, via});
            }
        }
    }
    bool run(zkit_control *list, int pass) {
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            zkit_bond *s = reinterpret_cast<zkit_bond *>(o);
            if (s->scratch.l >= pass || s->nbatoms < 2 || !exactly_normal(s)) continue;
            if (geti(bo, s) <= (pass == 1 ? 1 : 2)) continue;
            if (!s->atoms[0] || !s->atoms[1] || geti(at, s->atoms[0]) != kAtomNormal ||
                geti(at, s->atoms[1]) != kAtomNormal)
                continue;
            trace(s, pass);
            zkit_chemobj_container *p = add_container(list, members.data(), members.size(), ef);
            if (!p) return false;
            seti(cls, p, pass);
            for (zkit_chemobj *m : members) {
                zkit_atom *x = reinterpret_cast<zkit_atom *>(m);
                for (uint32_t i = 0; i < x->nabonds; i++) {
                    zkit_bond *u = x->bonds[i];
                    if (!u || !has_normal_bit(u)) continue;
                    zkit_atom *y = ZBfindOtherBondAtom(u, x);
                    if (y && collected(y)) u->scratch.l = pass;
                }
            }
        }
        return true;
    }
};

}  // namespace

extern "C" {

zkit_control *ZBconstructPis(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return nullptr;
    zkit_control *list = class_list(ens, P_PI, ef);
    if (!list) return nullptr;
    if (list->status.setup) return list;
    if (globcontrol.tracemask & kTracePcalc) ZBtrace(kTracePcalc, 0, "finding pi systems");
    if (!ZBdestroyPi(ens, 0, ef)) return nullptr;
    PiBuilder pb;
    pb.ens = ens;
    pb.ef = ef;
    if (!need(ens, kA_FREE_ELECTRONS, ef, &pb.fe) || !need(ens, kA_FORMAL_CHARGE, ef, &pb.ch) ||
        !need(ens, kB_ISAROMATIC, ef, &pb.aro) || !need(ens, kB_TYPE, ef, &pb.bt) ||
        !need(ens, kA_TYPE, ef, &pb.at) || !need(ens, kB_ORDER, ef, &pb.bo) ||
        !need(ens, kA_PSE_ROW, ef, &pb.row) || !need(ens, kA_ELEMENT, ef, &pb.el))
        return nullptr;
    ZBinitPac(&pb.cls, ef);
    if (!ZBattachProp(reinterpret_cast<PropArg>(kClassName), ens, ATTACH_SETDEFAULT, ef, &pb.cls))
        return nullptr;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        pb.atoms.push_back(reinterpret_cast<zkit_atom *>(o));
        o->scratch = pv_null;
        o->scratch.l = static_cast<int32_t>(pb.atoms.size());
    }
    pb.stamp.assign(pb.atoms.size(), 0);
    bool ok = false;
    try {
        ok = pb.run(list, 1) && pb.run(list, 2);
    } catch (...) {
        ZBerror(ef, 1);
    }
    for (zkit_atom *a : pb.atoms) a->scratch = pv_null;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
    if (!ok) {
        ZBdestroyPi(ens, 0, ef);
        list->status.setup = 0;
        return nullptr;
    }
    ZBpacSetPropStatus(&pb.cls, 1, PROPORIGIN_CALC, -1);
    list->status.setup = 1;
    ZBsetChemobjListPropsValid(list);
    return list;
}

zkit_control *ZBconstructSigmas(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return nullptr;
    zkit_control *list = class_list(ens, P_SIGMA, ef);
    if (!list) return nullptr;
    if (list->status.setup) return list;
    if (globcontrol.tracemask & kTracePcalc) ZBtrace(kTracePcalc, 0, "finding sigma systems");
    if (!ZBdestroySigma(ens, 0, ef)) return nullptr;
    PropAccess bt;
    if (!need(ens, kB_TYPE, ef, &bt)) return nullptr;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if (geti(bt, b) != kBondNormal) continue;
        if (!add_container(list, reinterpret_cast<zkit_chemobj *const *>(b->atoms), b->nbatoms, ef)) {
            ZBdestroySigma(ens, 0, ef);
            return nullptr;
        }
    }
    list->status.setup = 1;
    return list;
}

zkit_control *ZBconstructRingsystems(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return nullptr;
    zkit_control *list = class_list(ens, P_RINGSYSTEM, ef);
    if (!list) return nullptr;
    if (list->status.setup) return list;
    if (globcontrol.tracemask & kTracePcalc) ZBtrace(kTracePcalc, 0, "finding ringsystems");
    if (!ZBdestroyRingsystems(ens, 0, ef)) return nullptr;
    PropAccess sys;
    if (!need(ens, zkring::kR_SYSTEM, ef, &sys)) return nullptr;
    // The rings of each system, in ring-list order.
    std::vector<std::vector<zkit_chemobj_container *>> systems;
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
        const int s = geti(sys, o);
        if (s <= 0) continue;
        if (systems.size() < static_cast<size_t>(s)) systems.resize(static_cast<size_t>(s));
        systems[static_cast<size_t>(s - 1)].push_back(container(o));
    }
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    std::vector<zkit_chemobj *> members;
    bool ok = true;
    int32_t serial = 0;
    for (const auto &rings : systems) {
        // Distinct atoms of the system; the first met ends in the last slot.
        serial++;
        members.clear();
        for (zkit_chemobj_container *r : rings)
            for (uint32_t i = 0; i < r->nobjs; i++) {
                zkit_chemobj *a = r->objs[i];
                if (!a || a->scratch.l == serial) continue;
                a->scratch.l = serial;
                members.push_back(a);
            }
        std::vector<zkit_chemobj *> slots(members.rbegin(), members.rend());
        if (!add_container(list, slots.data(), slots.size(), ef)) {
            ok = false;
            break;
        }
    }
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    if (!ok) {
        ZBdestroyRingsystems(ens, 0, ef);
        list->status.setup = 0;
        return nullptr;
    }
    list->status.setup = 1;
    return list;
} catch (...) {
    zkit::report_exception("ZBconstructRingsystems", ef);
    return nullptr;
}

}  // extern "C"

namespace {

// Numbers the objects of the request's list 1, 2, ... in list order.
int label_list(PropAccessP pac) {
    int32_t n = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) seti(*pac, o, ++n);
    pac->ctl->modcount++;
    return 1;
}

// Gives every container the molecule number its atom members share.
int mol_numbers(PropAccessP pac, zkit_ens *ens) {
    PropAccess mn;
    if (!need(ens, kA_MOL_NUMBER, pac->errfunc, &mn)) return 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        zkit_chemobj_container *c = container(o);
        if (!c->nobjs) continue;
        const int32_t k = geti(mn, c->objs[0]);
        bool same = true;
        for (uint32_t i = 1; i < c->nobjs && same; i++) same = geti(mn, c->objs[i]) == k;
        if (same) seti(*pac, c, k);
    }
    return 1;
}

// Group molecule numbers: a group takes the number its members agree on;
// member groups must have theirs first, so passes repeat until one sets
// nothing.
int group_mol_numbers(PropAccessP pac, zkit_ens *ens) {
    PropAccess mn;
    if (!need(ens, kA_MOL_NUMBER, pac->errfunc, &mn)) return 0;
    auto value = [&](zkit_chemobj *m) -> int32_t {
        if (!m || !m->control) return 0;
        const int cls = zkobj::class_code(m->control);
        if (cls == P_ATOM) return geti(mn, m);
        if (cls == P_GROUP && m->control == pac->ctl) return geti(*pac, m);
        return 0;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
            zkit_chemobj_container *g = container(o);
            if (!g->nobjs || geti(*pac, g) != 0) continue;
            const int32_t k = value(g->objs[0]);
            if (k == 0) continue;
            bool same = true;
            for (uint32_t i = 1; i < g->nobjs && same; i++) same = value(g->objs[i]) == k;
            if (!same) continue;
            seti(*pac, g, k);
            changed = true;
        }
    }
    return 1;
}

int unknown_property(PropAccessP pac, const char *routine) {
    return ZBerror(pac->errfunc, kInternalError, routine, 1);
}

zkit_ens *request_ens(PropAccessP pac) {
    return pac && pac->ctl ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
}

}  // namespace

extern "C" {

int ZBgetPiProperties(PropAccessP pac) {
    zkit_ens *ens = request_ens(pac);
    if (!ens || !ZBconstructPis(ens, pac->errfunc)) return 0;
    switch (code_of(pac)) {
        case kP_LABEL: return label_list(pac);
        case kP_MOL_NUMBER: return mol_numbers(pac, ens);
        case kP_NATOMS:
            for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
                seti(*pac, o, static_cast<int32_t>(container(o)->nobjs));
            return 1;
        default: return unknown_property(pac, "ZBgetPiProperties");
    }
}

int ZBgetSigmaProperties(PropAccessP pac) {
    zkit_ens *ens = request_ens(pac);
    if (!ens || !ZBconstructSigmas(ens, pac->errfunc)) return 0;
    switch (code_of(pac)) {
        case kS_LABEL: return label_list(pac);
        case kS_MOL_NUMBER: return mol_numbers(pac, ens);
        default: return unknown_property(pac, "ZBgetSigmaProperties");
    }
}

int ZBgetGroupProperties(PropAccessP pac) {
    zkit_ens *ens = request_ens(pac);
    if (!ens || !ZBconstructGroups(ens, pac->errfunc)) return 0;
    switch (code_of(pac)) {
        case kG_LABEL: return label_list(pac);
        case kG_MOL_NUMBER: return group_mol_numbers(pac, ens);
        default: return unknown_property(pac, "ZBgetGroupProperties");
    }
}

int ZBgetRingsystemProperties(PropAccessP pac) {
    zkit_ens *ens = request_ens(pac);
    if (!ens || !ZBconstructRingsystems(ens, pac->errfunc)) return 0;
    switch (code_of(pac)) {
        case kY_LABEL: return label_list(pac);
        case kY_MOL_NUMBER: return mol_numbers(pac, ens);
        default: return unknown_property(pac, "ZBgetRingsystemProperties");
    }
}

}  // extern "C"
