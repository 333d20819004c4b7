// Test helpers of the substructure matcher: query values set through the
// property calls, and a run of the driver that hands its prepared record
// to a test function (so that atom and bond tests see the accesses a real
// run fetches).
#ifndef ZB_SSQUERY_H
#define ZB_SSQUERY_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zb_smilesfix.h"
#include "zorbek.h"

namespace zbss {

constexpr int kA_QUERY = 156, kB_QUERY = 76, kA_TYPE = 23, kB_TYPE = 55, kA_ELEMENT = 44;

inline zkit_chemobj *O(const void *p) {
    return const_cast<zkit_chemobj *>(static_cast<const zkit_chemobj *>(p));
}

// The access of a query compound on an ensemble, attached and valid.
inline PropAccess query_access(zkit_ens *e, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(e), nullptr, &pac) &&
        pac.slot >= 0)
        return pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP(code), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    return pac;
}

// Sets one field of the A_QUERY (atom) or B_QUERY (bond) value of an object.
inline bool set_field(zkit_ens *e, int code, void *o, const char *name, PropValue v) {
    PropAccess pac = query_access(e, code);
    return pac.slot >= 0 && ZBreplaceNamedCompoundField(&pac, O(o), name, &v, 0) == 1;
}
inline bool set_bits(zkit_ens *e, int code, void *o, const char *name, uint64_t bits) {
    PropValue v = pv_null;
    v.u = bits;
    return set_field(e, code, o, name, v);
}
inline bool set_int(zkit_ens *e, int code, void *o, const char *name, int32_t value) {
    PropValue v = pv_null;
    v.l = value;
    return set_field(e, code, o, name, v);
}
inline bool set_list(zkit_ens *e, void *atom, std::vector<int32_t> list) {
    PropValue v = pv_null;
    v.iv.size = static_cast<uint32_t>(list.size());
    v.iv.elements = list.empty() ? nullptr : list.data();
    return set_field(e, kA_QUERY, atom, "list", v);
}

// Writes an int cell of a computed or stored property (A_TYPE, B_TYPE ...).
inline void set_cell(zkit_ens *e, int code, void *o, int32_t value) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBneed(ZBPROP(code), reinterpret_cast<zkit_majorobj *>(e), 0, nullptr, &pac);
    if (pac.slot < 0) return;
    O(o)->pval[pac.slot] = pv_null;
    O(o)->pval[pac.slot].l = value;
    ZBclearFilters(O(o)->control);
}

// A query atom of type "search" with the given A_QUERY type code.
inline void make_search_atom(zkit_ens *e, zkit_atom *a, int typecode) {
    set_cell(e, kA_TYPE, a, 2);
    set_int(e, kA_QUERY, a, "type", typecode);
}

// Runs f inside a driver run of query q on structure s.  Both start with
// a lone helium atom ("[He]." before the rest of their texts), which the
// search maps; every other query atom is left out through the query atom
// mask, so the run reaches the check callback with its structure side
// prepared.  The run stops at the first mapping (under switches that let
// helium pair with other elements it could map elsewhere too).  Returns the
// run's result.
inline int with_record(zkit_ens *s, zkit_ens *q, uint64_t cmpflags, unsigned long exclflags,
                       unsigned long ignoreflags, const std::function<void(MatchP)> &f) {
    const int bit = ZBreserveBitSlot(&q->a, nullptr);
    for (zkit_chemobj *o = q->a.first; o; o = o->next)
        if (o != q->a.first) o->bits |= 1u << bit;
    auto check = [](void *d, MatchP r) {
        (*static_cast<const std::function<void(MatchP)> *>(d))(r);
        return 1;
    };
    const int n = ZBmatchSS(O(s), O(q), nullptr, 0, 0, 1ul << bit, 0, cmpflags, 0, exclflags,
                            ignoreflags, MATCH_FIRST, SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr,
                            nullptr, check, const_cast<std::function<void(MatchP)> *>(&f),
                            nullptr, nullptr, nullptr, nullptr);
    for (zkit_chemobj *o = q->a.first; o; o = o->next) o->bits &= ~(1u << bit);
    ZBreleaseBitSlot(&q->a, bit);
    return n;
}

// The trace lines of the matcher's area written while f runs.
template <class F>
std::string traced(F f) {
    FILE *trace = std::tmpfile();
    FILE *oldfp = globcontrol.tracefp;
    const uint64_t oldmask = globcontrol.tracemask;
    globcontrol.tracefp = trace;
    globcontrol.tracemask = 0x10000u;
    f();
    globcontrol.tracefp = oldfp;
    globcontrol.tracemask = oldmask;
    std::string text;
    std::rewind(trace);
    char line[512];
    while (std::fgets(line, sizeof line, trace)) text += line;
    std::fclose(trace);
    return text;
}

// A group description: its constraint type, members (k >= 0 query atom
// k, k < 0 the group -k - 1 of the same list), range and exclusion list
// (query atom labels).
struct GroupSpec {
    int type;
    std::vector<int> members;
    float low = 0, high = 0;
    std::vector<int32_t> alist = {};
};

// The access of a property on an ensemble, attached with its default
// values and marked valid.
inline PropAccess access(zkit_ens *e, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP(name), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    return pac;
}

// Adds the groups to the ensemble, in order (none when one cannot be made).
inline std::vector<zkit_chemobj_container *> add_groups(zkit_ens *e, const std::vector<GroupSpec> &specs) {
    zkit_control *list = ZBfindChemobjList(P_GROUP, reinterpret_cast<zkit_majorobj *>(e), 1, nullptr);
    std::vector<zkit_chemobj_container *> groups;
    if (!list) return groups;
    list->status.setup = 1;
    for (const GroupSpec &g : specs) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(
            ZBlinkChemobj(list, static_cast<int>(g.members.size()), 0, 0, nullptr));
        if (!c) return {};
        groups.push_back(c);
    }
    PropAccess cons = access(e, "G_CONSTRAINT");
    if (cons.slot < 0) return {};
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) atoms.push_back(o);
    for (size_t i = 0; i < specs.size(); i++) {
        zkit_chemobj_container *c = groups[i];
        const GroupSpec &g = specs[i];
        c->nobjs = 0;
        for (int m : g.members)
            c->objs[c->nobjs++] = m >= 0 ? atoms.at(static_cast<size_t>(m))
                                         : reinterpret_cast<zkit_chemobj *>(groups.at(static_cast<size_t>(-m - 1)));
        PropValue *cell = &O(c)->pval[cons.slot];
        ZBfreePropValue(cell, P_COMPOUND, e->context, nullptr);
        *cell = pv_null;
        if (!ZBallocateEmptyCompoundValue(cell, cons.ps, 1, e->context)) return {};
        PropValue v = pv_null;
        v.l = g.type;
        ZBreplaceNamedCompoundField(&cons, O(c), "type", &v, 0);
        v = pv_null;
        v.fp.fp_x = g.low;
        v.fp.fp_y = g.high;
        ZBreplaceNamedCompoundField(&cons, O(c), "range", &v, 0);
        if (!g.alist.empty()) {
            std::vector<int32_t> list = g.alist;
            v = pv_null;
            v.iv.size = static_cast<uint32_t>(list.size());
            v.iv.elements = list.data();
            ZBreplaceNamedCompoundField(&cons, O(c), "alist", &v, 0);
        }
    }
    ZBpacSetPropStatus(&cons, 1, PROPORIGIN_CALC, -1);
    return groups;
}

// A point of 3D space.
struct P3 {
    double x, y, z;
};

// Sets A_XYZ of every atom of e, in order.
inline void set_xyz(zkit_ens *e, const std::vector<P3> &pts) {
    PropAccess pac = access(e, "A_XYZ");
    ASSERT_GE(pac.slot, 0);
    size_t i = 0;
    for (zkit_chemobj *o = e->a.first; o && i < pts.size(); o = o->next, i++) {
        PropValue *v = &o->pval[pac.slot];
        ZBfreePropValue(v, P_FLOATVEC, e->context, nullptr);
        float f[3] = {float(pts[i].x), float(pts[i].y), float(pts[i].z)};
        PropValue t = pv_null;
        t.fv.size = 3;
        t.fv.elements = f;
        *v = ZBdupPropValue(&t, P_FLOATVEC, pac.ps, e->context, nullptr);
    }
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
}

// Free bit slots of a list.
inline int free_slots(const zkit_control *list) { return 32 - __builtin_popcount(list->bitsused); }

}  // namespace zbss

#endif
