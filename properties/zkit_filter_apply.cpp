// Applying filters: one object against one filter (directly, through
// related objects, aggregated over atoms or over neighbours), prepared
// filters and filter sets, the scope and default/magic statistics of a
// slot, counting, hydrogen selection and label eligibility.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "objects/zkit_walk_int.h"
#include "properties/zkit_filter_int.h"
#include "properties/zkit_find_int.h"
#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkfilter;

namespace {

constexpr int kA_MOL_LABEL = 77, kM_LABEL = 72;

int obj_class(const zkit_chemobj *o) {
    return o && o->control && o->control->typedata ? static_cast<int>(o->control->typedata->pobjclass)
                                                   : -1;
}

bool has_cell(const zkit_chemobj *o, int slot) {
    return o && slot >= 0 && slot < o->pvslot_alloc && o->pval && o->ok;
}

bool defined(const zkit_chemobj *o, int slot) {
    return has_cell(o, slot) && (o->ok[slot] & FILTERSTAT_DEFINED);
}

// The slot width of the run at pac's slot, within the descriptors.
int run_width(const zkit_control *ctl, int slot, PropDefinitionP ps) {
    int w = ps && ps->pslotwidth > 0 ? ps->pslotwidth : 1;
    int room = static_cast<int>(ctl->status.pvslot_alloc) - slot;
    return w > room ? (room > 0 ? room : 1) : w;
}

// The run of slots a pac names: its list, first slot, definition (the
// pac's own, else the slot's) and width.
struct Run {
    zkit_control *ctl;
    int slot;
    PropDefinitionP ps;
    int w;
};

// False when the pac names no run: no list, slot, descriptors or definition.
bool run_of(PropAccessP pac, Run &r) {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return false;
    r.ctl = pac->ctl;
    r.slot = pac->slot;
    r.ps = pac->ps ? pac->ps : r.ctl->propdesc[r.slot].ps;
    if (!r.ps) return false;
    r.w = run_width(r.ctl, r.slot, r.ps);
    return true;
}

// Calls f on the objects of a list as the statistics visit them.
template <typename F>
void each_member(zkit_control *ctl, F f) {
    if (!ctl) return;
    const int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
    if (cls == P_DATASET) {
        if (ctl->father) f(reinterpret_cast<zkit_chemobj *>(ctl->father));
        return;
    }
    for (zkit_chemobj *o = ctl->first; o; o = o->next) {
        f(o);
        if (cls == P_ENS) break;
    }
}

// The objects of a list as the statistics visit them.
std::vector<zkit_chemobj *> members(zkit_control *ctl) {
    std::vector<zkit_chemobj *> v;
    if (!ctl) return v;
    const int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
    if (cls == P_DATASET) {
        if (ctl->father) v.push_back(reinterpret_cast<zkit_chemobj *>(ctl->father));
        return v;
    }
    for (zkit_chemobj *o = ctl->first; o; o = o->next) {
        v.push_back(o);
        if (cls == P_ENS) break;
    }
    return v;
}

bool bit64_type(int type) { return type == P_BIT || type == P_UINT64 || type == P_INT64; }

// One value against the filter's operator.
bool test_value(const PropFilter *f, PropValue v, int type, ErrorFuncP ef) {
    PropValue a = f->fv1, b = f->fv2;
    auto cmp = [&](PropValue &x, PropValue &y) {
        return ZBcomparePropValues(&x, &y, type, 0, 0, 0, 0, ef);
    };
    auto bits = [&]() {
        return bit64_type(type) ? (v.u & a.u) != 0
                                : (static_cast<uint32_t>(v.l) & static_cast<uint32_t>(a.l)) != 0;
    };
    switch (f->foperator) {
        case FILTER_NONE: return true;
        case FILTER_EXACT: return cmp(v, a) == 0;
        case FILTER_SMALLER: return cmp(v, a) < 0;
        case FILTER_LARGER: return cmp(v, a) > 0;
        case FILTER_RANGE: return cmp(v, a) >= 0 && cmp(v, b) <= 0;
        case FILTER_NOT: return cmp(v, a) != 0;
        case FILTER_BITSET: return bits();
        case FILTER_BITUNSET: return !bits();
        case FILTER_ALTERNATIVE: return cmp(v, a) == 0 || cmp(v, b) == 0;
        case FILTER_NEITHER: return cmp(v, a) != 0 && cmp(v, b) != 0;
        case FILTER_LE: return cmp(v, a) <= 0;
        case FILTER_GE: return cmp(v, a) >= 0;
        case FILTER_UNKNOWN_OPERATOR: break;  // a record's unknown operator passes
    }
    return true;
}

// Members of an unusual type.  The built-in properties' scope filters
// ("Classic Atom", "Classic or Query Atom", "Classic Valence Bond") look at
// the member's own type and pass every member of the normal one, so on a
// list without members of another type they leave nothing out: the scope
// walk skips them there, and the count that tells is kept by the list.

// The type property of the list's members and its normal value: A_TYPE 1
// on atom lists, B_TYPE 2 on bond lists; false for other lists.
bool member_type(const zkit_control *ctl, int *code, int32_t *normal) {
    const int cls = zb10::class_code(ctl);
    if (cls == P_ATOM) {
        *code = zb10::kAtomTypeCode;
        *normal = 1;
    } else if (cls == P_BOND) {
        *code = zb10::kBondTypeCode;
        *normal = 2;
    } else {
        return false;
    }
    return ctl->father != nullptr;
}

// Whether a filter looks at the member type property `code` alone and
// passes its normal value.
inline bool passes_type(const PropFilter *f, int code, int32_t normal) {
    if (f->fcode != static_cast<PropArg>(code) || f->fmode != FILTER_SIMPLE ||
        f->subfieldidx != -1 || !(f->flags & FILTER_FLAG_CONVERTED))
        return false;
    switch (f->foperator) {
        case FILTER_EXACT: return f->fv1.l == normal;
        case FILTER_BITSET: return (static_cast<uint32_t>(f->fv1.l) & static_cast<uint32_t>(normal)) != 0;
        default: {
            PropValue v = pv_null;
            v.l = normal;
            return test_value(f, v, P_INT, nullptr);
        }
    }
}

// Whether a filter of the list's own class looks at the member's type
// alone and passes the normal type.
bool passes_normal_type(const PropFilter *f, const zkit_control *ctl) {
    int code;
    int32_t normal;
    return member_type(ctl, &code, &normal) && passes_type(f, code, normal);
}

// The number of members whose type is not the normal one, counted once per
// change of the list; -1 when it cannot be told (no valid type slot), so
// that the filters are applied one by one.
// The slot of the list's valid type values the count reads, -1 when there
// is none (the count cannot be told) or the count is kept already (-2).
int unusual_count_slot(const zkit_control *ctl, int32_t *normal) {
    if (ctl->nunusual && ctl->unusualmod == ctl->modcount) return -2;
    int code;
    if (!member_type(ctl, &code, normal) || code >= globcontrol.plookuplimit) return -1;
    const zkit_ens *ens = reinterpret_cast<const zkit_ens *>(ctl->father);
    const int slot = static_cast<int>(ens->plookup[code]) - 1;
    if (slot < 0 || slot >= static_cast<int>(ctl->status.pvslot_alloc) || !ctl->propdesc ||
        !ctl->propdesc[slot].ps || ctl->propdesc[slot].ps->pid != static_cast<PropCode>(code) ||
        !ctl->propdesc[slot].status.valid || ctl->propdesc[slot].status.underway)
        return -1;
    return slot;
}

long unusual_members(zkit_control *ctl) {
    if (ctl->nunusual && ctl->unusualmod == ctl->modcount) return static_cast<long>(ctl->nunusual) - 1;
    int32_t normal;
    const int slot = unusual_count_slot(ctl, &normal);
    if (slot < 0) return -1;
    uint32_t n = 0;
    for (const zkit_chemobj *o = ctl->first; o; o = o->next)
        if (slot >= o->pvslot_alloc || !o->pval || o->pval[slot].l != normal) n++;
    ctl->nunusual = n + 1;
    ctl->unusualmod = ctl->modcount;
    return n;
}

// The compared value of an object in a slot: the cell itself or a copy of
// the filter's field, freed by the holder.
struct Value {
    PropValue v = pv_null;
    int owntype = -1;  // >= 0: a copy of that type
    ~Value() {
        if (owntype >= 0) ZBfreePropValue(&v, static_cast<PropValueType>(owntype), nullptr, nullptr);
    }
};

bool fetch(const PropFilter *f, PropDefinitionP ps, zkit_chemobj *o, int slot, Value &out,
           ErrorFuncP ef) {
    if (!has_cell(o, slot)) return false;
    if (f->subfieldidx == -1) {
        out.v = o->pval[slot];
        return true;
    }
    int t = -1;
    if (!ZBgetIndexedPropValue(&o->pval[slot], ps->pvtype, 0,
                               static_cast<int>(f->subfieldidx & 0xffffffff),
                               static_cast<int>(f->subfieldidx >> 32), ps, nullptr, ef, &out.v, &t))
        return false;
    out.owntype = t;
    return true;
}

// The same-class test of one object.
bool test_object(const PropFilter *f, PropAccessP pac, zkit_chemobj *o, int type, ErrorFuncP ef) {
    if (!defined(o, pac->slot)) return false;
    Value x1;
    if (!fetch(f, pac->ps, o, pac->slot, x1, ef)) return false;
    const bool p1 = test_value(f, x1.v, type, ef);
    const int w = run_width(pac->ctl, pac->slot, pac->ps);
    if (w <= 1 || f->foperator == FILTER_NONE) return p1;
    Value x2;
    if (!fetch(f, pac->ps, o, pac->slot + 1, x2, ef)) return false;
    const bool p2 = test_value(f, x2.v, type, ef);
    switch (f->fmode) {
        case FILTER_SIMPLE: return p1 || p2;
        case FILTER_BOTH: return p1 && p2;
        case FILTER_EXACTLYONE: return p1 != p2;
        default: return true;
    }
}

bool equal_values(const PropFilter *f, PropAccessP pac, zkit_chemobj *a, zkit_chemobj *b,
                  int type, ErrorFuncP ef) {
    Value x, y;
    if (!fetch(f, pac->ps, a, pac->slot, x, ef) || !fetch(f, pac->ps, b, pac->slot, y, ef))
        return false;
    return ZBcomparePropValues(&x.v, &y.v, type, 0, 0, 0, 0, ef) == 0;
}

bool equals_fv3(const PropFilter *f, PropAccessP pac, zkit_chemobj *a, int type, ErrorFuncP ef) {
    Value x;
    if (!fetch(f, pac->ps, a, pac->slot, x, ef)) return false;
    PropValue v3 = f->fv3;
    return ZBcomparePropValues(&x.v, &v3, type, 0, 0, 0, 0, ef) == 0;
}

zkit_ens *ens_of(zkit_chemobj *o) {
    if (obj_class(o) == P_ENS) return reinterpret_cast<zkit_ens *>(o);
    return zkfind::owner_ens(o);
}

// The atoms of a molecule: those whose A_MOL_LABEL is the molecule's label.
bool molecule_atoms(zkit_chemobj *mol, std::vector<zkit_chemobj *> &out, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(mol);
    if (!ens) return false;
    int as = zkfind::valid_slot(ens, kA_MOL_LABEL, &ens->a, ef);
    int ms = zkfind::valid_slot(ens, kM_LABEL, &ens->m, ef);
    if (as < 0 || ms < 0) return false;
    const int32_t label = zkfind::cell_int(mol, ms);
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (zkfind::cell_int(a, as) == label) out.push_back(a);
    return true;
}

bool container_has(const zkit_chemobj *c, const zkit_chemobj *m) {
    auto *k = reinterpret_cast<const zkit_chemobj_container *>(c);
    for (uint32_t i = 0; i < k->nobjs; i++)
        if (k->objs[i] == m) return true;
    return false;
}

bool bond_joins(const zkit_bond *b, const zkit_chemobj *x, const zkit_chemobj *y) {
    bool hx = false, hy = false;
    for (uint32_t i = 0; i < b->nbatoms; i++) {
        hx = hx || reinterpret_cast<const zkit_chemobj *>(b->atoms[i]) == x;
        hy = hy || reinterpret_cast<const zkit_chemobj *>(b->atoms[i]) == y;
    }
    return hx && hy && x != y;
}

// A bond joins two consecutive members of a ring (or, with any, two members).
bool container_bond(const zkit_chemobj *c, const zkit_bond *b, bool any) {
    auto *k = reinterpret_cast<const zkit_chemobj_container *>(c);
    const uint32_t n = k->nobjs;
    for (uint32_t i = 0; i < n; i++) {
        if (!any) {
            if (n > 1 && bond_joins(b, k->objs[i], k->objs[(i + 1) % n])) return true;
            continue;
        }
        for (uint32_t j = i + 1; j < n; j++)
            if (bond_joins(b, k->objs[i], k->objs[j])) return true;
    }
    return false;
}

int apply_to(PropFilter *f, PropFilter *live, PropAccessP pac, zkit_chemobj *o, ErrorFuncP ef,
             int nested);

// Related objects of class C: the object passes when one of them passes.
int apply_related(PropFilter *f, PropAccessP pac, zkit_chemobj *o, int C, int K, ErrorFuncP ef) {
    auto any = [&](const std::vector<zkit_chemobj *> &v) {
        for (zkit_chemobj *x : v)
            if (defined(x, pac->slot) && apply_to(f, nullptr, pac, x, ef, 1)) return 1;
        return 0;
    };
    zkit_ens *ens = ens_of(o);
    std::vector<zkit_chemobj *> v;
    switch (C) {
        case P_ENS:
            if (!ens) return 1;
            return apply_to(f, nullptr, pac, reinterpret_cast<zkit_chemobj *>(ens), ef, 1);
        case P_MOL: {
            // The molecule the atom or bond belongs to.
            if (K != P_ATOM && K != P_BOND) return 1;
            zkit_chemobj *m = ZBfindMolecule(o);
            return m ? apply_to(f, nullptr, pac, m, ef, 1) : 0;
        }
        case P_ATOM:
            if (K == P_ENS) return any(members(pac->ctl));
            if (K == P_MOL) return molecule_atoms(o, v, ef) ? any(v) : 0;
            if (K == P_BOND) {
                auto *b = reinterpret_cast<zkit_bond *>(o);
                for (uint32_t i = 0; i < b->nbatoms; i++) v.push_back(reinterpret_cast<zkit_chemobj *>(b->atoms[i]));
                return any(v);
            }
            if (K == P_RING || K == P_SIGMA || K == P_PI || K == P_RINGSYSTEM) {
                auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
                for (uint32_t i = 0; i < c->nobjs; i++) v.push_back(c->objs[i]);
                return any(v);
            }
            return 1;
        case P_BOND:
            if (K == P_ENS) return any(members(pac->ctl));
            if (K == P_MOL) {
                std::vector<zkit_chemobj *> atoms;
                if (!molecule_atoms(o, atoms, ef)) return 0;
                for (zkit_chemobj *a : atoms) {
                    auto *at = reinterpret_cast<zkit_atom *>(a);
                    for (uint32_t i = 0; i < at->nabonds; i++) v.push_back(reinterpret_cast<zkit_chemobj *>(at->bonds[i]));
                }
                return any(v);
            }
            if (K == P_ATOM) {
                auto *at = reinterpret_cast<zkit_atom *>(o);
                for (uint32_t i = 0; i < at->nabonds; i++) v.push_back(reinterpret_cast<zkit_chemobj *>(at->bonds[i]));
                return any(v);
            }
            if (K == P_RING) {
                if (!ens) return 0;
                int ts = zkfind::valid_slot(ens, zkfind::kB_TYPE, &ens->b, ef);
                if (ts < 0) return 0;
                auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
                const uint32_t n = c->nobjs;
                for (uint32_t i = 0; n > 1 && i < n; i++) {
                    zkit_bond *b = ZBfindBond(reinterpret_cast<zkit_atom *>(c->objs[i]),
                                              reinterpret_cast<zkit_atom *>(c->objs[(i + 1) % n]),
                                              nullptr, 0);
                    while (b && !(zkfind::cell_int(reinterpret_cast<zkit_chemobj *>(b), ts) &
                                  globcontrol.connbondtypes))
                        b = nullptr;
                    if (b) v.push_back(reinterpret_cast<zkit_chemobj *>(b));
                }
                return any(v);
            }
            return 1;
        case P_RING:
        case P_GROUP:
        case P_RINGSYSTEM: {
            if (K != P_ENS && K != P_MOL && K != P_ATOM && K != P_BOND) return 1;
            zkit_control *ctl = pac->ctl;
            if (!ctl->status.setup && ctl->father &&
                (!ZBsetupChemobjList(C, ctl, ctl->father, ef) || !ctl->status.setup))
                return C == P_RING ? 0 : 1;
            if (C != P_RING && ctl->n == 0) return 1;
            zkit_chemobj *mymol = K == P_MOL ? o : nullptr;
            for (zkit_chemobj *c = ctl->first; c; c = c->next) {
                bool rel = false;
                if (K == P_ENS) rel = true;
                else if (K == P_ATOM) rel = container_has(c, o);
                else if (K == P_BOND) {
                    auto *b = reinterpret_cast<zkit_bond *>(o);
                    if (C == P_RING) rel = container_bond(c, b, false);
                    else if (C == P_GROUP && container_has(c, o)) rel = true;
                    else rel = container_bond(c, b, true);
                } else {
                    auto *k = reinterpret_cast<zkit_chemobj_container *>(c);
                    for (uint32_t i = 0; i < k->nobjs && !rel; i++)
                        rel = obj_class(k->objs[i]) == P_ATOM && ZBfindMolecule(k->objs[i]) == mymol;
                }
                if (rel) v.push_back(c);
            }
            return any(v);
        }
        default:
            return 1;
    }
}

// Atom filters aggregated over the atoms of a non-atom object.
int apply_atoms(PropFilter *f, PropAccessP pac, zkit_chemobj *o, int K, int type, ErrorFuncP ef) {
    if (K == P_ATOM) {
        auto *at = reinterpret_cast<zkit_atom *>(o);
        for (uint32_t i = 0; i < at->nabonds; i++)
            if (at->bonds[i] && apply_to(f, nullptr, pac, reinterpret_cast<zkit_chemobj *>(at->bonds[i]), ef, 0))
                return 1;
        return 0;
    }
    std::vector<zkit_chemobj *> atoms;
    if (K == P_ENS) atoms = members(pac->ctl);
    else if (K == P_MOL) {
        if (!molecule_atoms(o, atoms, ef)) return 0;
    } else if (K == P_BOND) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        for (uint32_t i = 0; i < b->nbatoms; i++) atoms.push_back(reinterpret_cast<zkit_chemobj *>(b->atoms[i]));
    } else if (K == P_RING) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++) atoms.push_back(c->objs[i]);
    } else {
        return 0;
    }
    bool seen = f->string_fv3 == nullptr, diff = false;
    std::vector<zkit_chemobj *> before;
    for (zkit_chemobj *a : atoms) {
        if (!defined(a, pac->slot)) {
            if (K == P_RING && f->fmode == FILTER_ATOMS_ALL) return 0;
            continue;
        }
        if (!seen) seen = equals_fv3(f, pac, a, type, ef);
        const int r = apply_to(f, nullptr, pac, a, ef, 1);
        switch (f->fmode) {
            case FILTER_ATOMS_ALL:
                if (!r) return 0;
                break;
            case FILTER_ATOMS_SOME:
                if (r && seen) return 1;
                break;
            case FILTER_ATOMS_NONE:
                if (r) return 0;
                break;
            default:  // FILTER_ATOMS_DIFF
                if (!r) return 0;
                for (size_t i = 0; i < before.size() && !diff; i++)
                    diff = !equal_values(f, pac, a, before[i], type, ef);
                break;
        }
        before.push_back(a);
    }
    switch (f->fmode) {
        case FILTER_ATOMS_ALL:
        case FILTER_ATOMS_NONE: return seen ? 1 : 0;
        case FILTER_ATOMS_SOME: return 0;
        default: return diff && seen ? 1 : 0;
    }
}

// Atom filters over the neighbours of an atom across normal bonds.
int apply_neighbours(PropFilter *f, PropAccessP pac, zkit_chemobj *o, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(o);
    int ts = ens ? zkfind::valid_slot(ens, zkfind::kB_TYPE, &ens->b, ef) : -1;
    if (ts < 0) return 0;
    auto *at = reinterpret_cast<zkit_atom *>(o);
    bool pass = false, fail = false;
    for (uint32_t i = 0; i < at->nabonds; i++) {
        zkit_bond *b = at->bonds[i];
        if (!b || !(zkfind::cell_int(reinterpret_cast<zkit_chemobj *>(b), ts) & 2)) continue;
        auto *n = reinterpret_cast<zkit_chemobj *>(ZBfindOtherBondAtom(b, at));
        if (!n || !defined(n, pac->slot)) continue;
        const int r = apply_to(f, nullptr, pac, n, ef, 1);
        switch (f->fmode) {
            case FILTER_NEIGHBORS_ALL:
                if (!r) return 0;
                break;
            case FILTER_NEIGHBORS_SOME:
                if (r) return 1;
                break;
            case FILTER_NEIGHBORS_NONE:
                if (r) return 0;
                break;
            default:
                (r ? pass : fail) = true;
                if (pass && fail) return 1;
                break;
        }
    }
    return f->fmode == FILTER_NEIGHBORS_ALL || f->fmode == FILTER_NEIGHBORS_NONE ? 1 : 0;
}

// A filter applied to one object.  f is the record the tests read: the
// live one where it may be read in place, else a consistent copy of it (a
// table record another thread may replace); live is the record converted
// when f is not converted yet (f is then taken again), NULL for an f
// already converted (the related objects of an application).
int apply_to(PropFilter *f, PropFilter *live, PropAccessP pac, zkit_chemobj *o, ErrorFuncP ef,
             int nested) {
    if (!pac || !o) return 1;
    if (!pac->ps || !pac->ctl || pac->slot < 0)
        return (f->flags & FILTER_FLAG_NOTAVAIL_FAIL) ? 0 : 1;
    if (!f->fcode || f->foperator == FILTER_NONE) return 1;
    if (!(f->flags & FILTER_FLAG_CONVERTED)) {
        if (!live) return 0;
        // A copy is converted and taken again in one hold of the table
        // lock: a record another thread publishes in between is converted
        // before it is copied, never copied unconverted.
        const bool copy = f != live;
        std::optional<TableLock> lock;
        if (copy) lock.emplace();
        if (!ZBconvertFilter(live, ef)) return 0;
        if (copy) *f = *live;
        lock.reset();
        if (!(f->flags & FILTER_FLAG_CONVERTED)) return 0;
    }
    const int type = filter_type(f, pac->ps);
    if (type < 0) return 0;
    if (!pac->ctl->propdesc[pac->slot].status.scopevalid && !ZBpacGetScopeBits(pac)) return 0;
    const int C = static_cast<int>(pac->ps->pobjclass), K = obj_class(o);
    const bool atomsmode = f->fmode >= FILTER_ATOMS_ALL && f->fmode <= FILTER_ATOMS_DIFF;
    const bool nbmode = f->fmode >= FILTER_NEIGHBORS_ALL && f->fmode <= FILTER_NEIGHBORS_DIFF;
    if (C == P_ATOM && !nested && atomsmode) return apply_atoms(f, pac, o, K, type, ef);
    if (C == P_ATOM && K == P_ATOM && !nested && nbmode) return apply_neighbours(f, pac, o, ef);
    if (C != K) return apply_related(f, pac, o, C, K, ef);
    return test_object(f, pac, o, type, ef) ? 1 : 0;
}

int apply(PropFilter *live, PropAccessP pac, zkit_chemobj *o, ErrorFuncP ef, int nested) {
    if (!live || !pac || !o) return 1;
    if (read_in_place(live)) return apply_to(live, live, pac, o, ef, nested);
    PropFilter copy = snapshot(live);
    return apply_to(&copy, live, pac, o, ef, nested);
}

// The property a filter tests, with its scope bits current (the tests read
// them); false when it cannot be had.
bool need_filter_property(PropFilter *f, zkit_majorobj *major, ErrorFuncP ef, PropAccess *fpac) {
    ZBinitPac(fpac, ef);
    if (!ZBneed(snapshot(f).fcode, major, 2, ef, fpac) || !fpac->ps) return false;
    if (fpac->ctl && fpac->ctl->propdesc && fpac->slot >= 0 &&
        !fpac->ctl->propdesc[fpac->slot].status.scopevalid)
        ZBpacGetScopeBits(fpac);
    return true;
}

int class_of_filter(const FilterSetEntry &e) {
    if (e.pac.ps) return static_cast<int>(e.pac.ps->pobjclass);
    PropDefinitionP ps = filter_def(e.filter);
    return ps ? static_cast<int>(ps->pobjclass) : -1;
}

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!std::isspace(static_cast<unsigned char>(*s))) return false;
    return true;
}

// The valid property that a count of filled slots reads, at p; false
// when it is not valid (its slot then, where it has one, counts nothing).
bool valid_to_count(PropArg prop, zkit_majorobj *major, PropAccessP p) {
    ZBinitPac(p, nullptr);
    if (ZBneedValid(prop, major, nullptr, p)) return true;
    if (p->ctl && p->slot >= 0) {
        zkit_propdesc &d = p->ctl->propdesc[p->slot];
        d.status.nondefvalid = d.status.nonmagicvalid = 1;
        d.nnondefault = d.nnonmagic = 0;
    }
    return false;
}

}  // namespace

namespace {

// A filter record as it can be read now: in place when that is safe, else
// through a copy taken into copy.
inline const PropFilter *readable(const PropFilter *live, PropFilter &copy) {
    if (read_in_place(live)) return live;
    copy = snapshot(live);
    return &copy;
}

}  // namespace

namespace {

// Whether a filter entry lets the scope bits wait (see filters_can_wait):
// it has no property, or it passes the list's normal member type.  A record
// that cannot be read in place is read through a copy, out of line, so that
// the usual test needs no room for one.
__attribute__((noinline)) bool copy_waits(const PropFilter *live, bool typed, int code,
                                          int32_t normal) {
    const PropFilter copy = snapshot(live);
    return !copy.fcode || (typed && passes_type(&copy, code, normal));
}
inline bool entry_waits(const PropFilter *live, bool typed, int code, int32_t normal) {
    if (!read_in_place(live)) return copy_waits(live, typed, code, normal);
    return !live->fcode || (typed && passes_type(live, code, normal));
}

// The entries after the first, out of line (few definitions have any).
__attribute__((noinline)) bool others_wait(const zkit_propdef *ps, bool typed, int code,
                                           int32_t normal) {
    for (int i = 1; i < ZB_MAXPROPFILTERS; i++)
        if (const PropFilter *live = ps->pfilter[i]; live && !entry_waits(live, typed, code, normal))
            return false;
    return true;
}

// filters_can_wait of a definition with entries after the first.
__attribute__((noinline)) bool all_entries_wait(const zkit_propdef *ps, const zkit_control *ctl) {
    // (the list's member type is told once for all the filters)
    int code = 0;
    int32_t normal = 0;
    const bool typed = member_type(ctl, &code, &normal);
    if (const PropFilter *first = ps->pfilter[0]; first && !entry_waits(first, typed, code, normal))
        return false;
    return others_wait(ps, typed, code, normal);
}

// filters_can_wait of a definition with the first entry alone, the way that
// copies the record or compares through the value type.
__attribute__((noinline)) bool first_entry_waits(const PropFilter *first, const zkit_control *ctl) {
    int code = 0;
    int32_t normal = 0;
    const bool typed = member_type(ctl, &code, &normal);
    return entry_waits(first, typed, code, normal);
}

}  // namespace

bool zb10::filters_can_wait(const zkit_propdef *ps, const zkit_control *ctl) {
    // Most definitions hold one entry at most, the first (their scope
    // filter): the others are told empty in one test.
    if (__builtin_expect(later_filter_entries(ps) != 0, 0)) return all_entries_wait(ps, ctl);
    const PropFilter *first = ps->pfilter[0];
    return !first || first_filter_can_wait(first, ctl);
}

bool zb10::first_filter_can_wait(const PropFilter *first, const zkit_control *ctl) {
    // (the usual first entry, a built-in scope filter read in place that
    // asks for the member type exactly or by bits, is told here without a
    // call: as entry_waits tells it).  Its place is told by one offset from
    // the table's start: a record outside the table is read in place, a
    // built-in row when it is converted (and then needs no second test of
    // its conversion), any other row of the table through a copy.
    const uintptr_t off = reinterpret_cast<uintptr_t>(first) - reinterpret_cast<uintptr_t>(filtertab);
    const bool in_table = off < sizeof filtertab;
    if (in_table && (off >= ZB_NBUILTINFILTERS * sizeof(PropFilter) ||
                     !(__atomic_load_n(&first->flags, __ATOMIC_ACQUIRE) & FILTER_FLAG_CONVERTED)))
        return first_entry_waits(first, ctl);
    if (!first->fcode) return true;
    int code;
    int32_t normal;
    if (!member_type(ctl, &code, &normal)) return false;
    if (first->fcode != static_cast<PropArg>(code) || first->fmode != FILTER_SIMPLE || first->subfieldidx != -1 ||
        (!in_table && !(first->flags & FILTER_FLAG_CONVERTED)))
        return false;
    if (first->foperator == FILTER_EXACT) return first->fv1.l == normal;
    if (first->foperator == FILTER_BITSET)
        return (static_cast<uint32_t>(first->fv1.l) & static_cast<uint32_t>(normal)) != 0;
    return first_entry_waits(first, ctl);
}

bool zb10::scope_is_every_member(const zkit_propdef *ps, zkit_control *ctl) {
    if (!ps || !ctl) return false;
    if (__builtin_expect(later_filter_entries(ps) != 0, 0))
        return all_entries_wait(ps, ctl) && unusual_members(ctl) == 0;
    const PropFilter *first = ps->pfilter[0];
    return !first || (first_filter_can_wait(first, ctl) && unusual_members(ctl) == 0);
}

void zb10::note_unusual_members(zkit_control *ctl, int32_t normal, uint32_t n) {
    int32_t listnormal;
    if (!ctl || unusual_count_slot(ctl, &listnormal) < 0 || listnormal != normal) return;
    ctl->nunusual = n + 1;
    ctl->unusualmod = ctl->modcount;
}

bool zb10::scope_by_walk(PropAccessP pac) {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return false;
    zkit_control *ctl = pac->ctl;
    PropDefinitionP ps = pac->ps ? pac->ps : ctl->propdesc[pac->slot].ps;
    if (!ps || run_width(ctl, pac->slot, ps) != 1) return false;
    const int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
    return cls != P_DATASET && cls != P_ENS && scope_is_every_member(ps, ctl);
}

void zb10::scope_made_by_walk(PropAccessP pac, unsigned long members) {
    zkit_propdesc &d = pac->ctl->propdesc[pac->slot];
    d.status.scopevalid = 1;
    d.nok = members;
}

extern "C" {

int ZBapplyFilter(PropFilter *filter, PropAccessP pac, zkit_chemobj *obj, ErrorFuncP ef,
                  int nested) try {
    return apply(filter, pac, obj, ef, nested);
} catch (...) {
    zkit::report_exception("ZBapplyFilter", ef);
    return 0;
}

int ZBpacGetScopeBits(PropAccessP pac) try {
    Run run;
    if (!run_of(pac, run)) return 0;
    // (plain names, not a structured binding: the walks' lambdas capture them)
    zkit_control *const ctl = run.ctl;
    const int slot = run.slot;
    const PropDefinitionP ps = run.ps;
    const int w = run.w;
    auto set_bytes = [&](zkit_chemobj *o, uint8_t v) {
        for (int i = 0; i < w; i++)
            if (has_cell(o, slot + i)) o->ok[slot + i] = v;
    };
    // (the filters are told from their records alone, before the walk)
    bool anyfilter = false, typesonly = true;
    for (PropFilter *live : ps->pfilter) {
        if (!live) continue;
        PropFilter copy;
        const PropFilter *f = readable(live, copy);
        if (!f->fcode) continue;
        anyfilter = true;
        typesonly = typesonly && passes_normal_type(f, ctl);
    }
    unsigned long count = 0;
    const int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
    int32_t normal = 0;
    // Type filters alone on a list whose members of an unusual type are not
    // counted yet: the count is taken in the same walk.
    const int typeslot = anyfilter && typesonly ? unusual_count_slot(ctl, &normal) : -1;
    if (w == 1 && cls != P_DATASET && cls != P_ENS && typeslot >= 0) {
        uint32_t unusual = 0;
        zkwalk::each_member(ctl, [&](zkit_chemobj *o, auto far) {
            if (slot < o->pvslot_alloc && o->pval && o->ok) zkwalk::put(o->ok[slot], uint8_t{FILTERSTAT_DEFINED}, far);
            if (typeslot >= o->pvslot_alloc || !o->pval || o->pval[typeslot].l != normal) unusual++;
            count++;
        });
        ctl->nunusual = unusual + 1;
        ctl->unusualmod = ctl->modcount;
    } else if (w == 1 && cls != P_DATASET && cls != P_ENS) {
        // The usual run of one slot over a list of many objects, in one
        // tight walk.
        zkwalk::each_member(ctl, [&](zkit_chemobj *o, auto far) {
            if (slot < o->pvslot_alloc && o->pval && o->ok) zkwalk::put(o->ok[slot], uint8_t{FILTERSTAT_DEFINED}, far);
            count++;
        });
    } else {
        each_member(ctl, [&](zkit_chemobj *o) {
            set_bytes(o, FILTERSTAT_DEFINED);
            count++;
        });
    }
    for (int i = 0; i < w; i++) {
        ctl->propdesc[slot + i].status.scopevalid = 1;
        ctl->propdesc[slot + i].nok = count;
    }
    if (!anyfilter) return 1;
    if (typesonly && unusual_members(ctl) == 0) return 1;
    // The members as they were before the filters' properties are computed.
    std::vector<zkit_chemobj *> objs = members(ctl);
    for (PropFilter *f : ps->pfilter) {
        if (!f) continue;
        PropFilter copy = snapshot(f);
        if (!copy.fcode) continue;
        PropAccess fpac;
        if (!need_filter_property(&copy, ctl->father, pac->errfunc, &fpac)) return 0;
        const bool otherclass = fpac.ps->pobjclass != ps->pobjclass;
        for (zkit_chemobj *o : objs) {
            if (!defined(o, slot)) continue;
            if (!otherclass && !defined(o, fpac.slot)) continue;
            if (apply_to(&copy, f, &fpac, o, pac->errfunc, 0)) continue;
            set_bytes(o, 0);
            for (int i = 0; i < w; i++)
                if (ctl->propdesc[slot + i].nok) ctl->propdesc[slot + i].nok--;
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBpacGetScopeBits", nullptr);
    return 0;
}

int ZBpacGetMagicBits(PropAccessP pac) try {
    Run run;
    if (!run_of(pac, run)) return 0;
    // (plain names, not a structured binding: the walks' lambdas capture them)
    zkit_control *const ctl = run.ctl;
    const int slot = run.slot;
    const PropDefinitionP ps = run.ps;
    const int w = run.w;
    for (int i = 0; i < w; i++) {
        zkit_propdesc &d = ctl->propdesc[slot + i];
        d.status.nondefvalid = d.status.nonmagicvalid = 1;
        d.nnondefault = d.nnonmagic = 0;
    }
    if (!ctl->propdesc[slot].status.scopevalid && !ZBpacGetScopeBits(pac)) return 0;
    PropValue def = pv_null, mag = pv_null;
    if (!ZBpropDefault(ps, pac->errfunc, &def) || !ZBpropMagic(ps, pac->errfunc, &mag)) return 0;
    const int type = ps->pvtype;
    for (zkit_chemobj *o : members(ctl)) {
        bool nondef = false, nonmagic = false;
        for (int i = 0; i < w; i++)
            if (has_cell(o, slot + i)) o->ok[slot + i] &= ~(FILTERSTAT_NONDEFAULT | FILTERSTAT_NONMAGIC);
        if (!defined(o, slot)) continue;
        for (int i = 0; i < w; i++) {
            if (!has_cell(o, slot + i)) continue;
            nondef = nondef || ZBcomparePropValues(&o->pval[slot + i], &def, type, 0, 0, 0, 0,
                                                   pac->errfunc) != 0;
            nonmagic = nonmagic || ZBcomparePropValues(&o->pval[slot + i], &mag, type, 0, 0, 0, 0,
                                                       pac->errfunc) != 0;
        }
        for (int i = 0; i < w; i++) {
            if (!has_cell(o, slot + i)) continue;
            if (nondef) o->ok[slot + i] |= FILTERSTAT_NONDEFAULT;
            if (nonmagic) o->ok[slot + i] |= FILTERSTAT_NONMAGIC;
        }
        for (int i = 0; i < w; i++) {
            if (nondef) ctl->propdesc[slot + i].nnondefault++;
            if (nonmagic) ctl->propdesc[slot + i].nnonmagic++;
        }
    }
    return 1;
} catch (...) {
    // (counts cut short are not kept as valid)
    zkit::report_exception("ZBpacGetMagicBits", pac->errfunc);
    Run run;
    if (run_of(pac, run))
        for (int i = 0; i < run.w; i++) {
            zkit_propdesc &d = run.ctl->propdesc[run.slot + i];
            d.status.nondefvalid = d.status.nonmagicvalid = 0;
        }
    return 0;
}

PropFilter *ZBprepareFilterPac(const char *text, zkit_majorobj *major, int needflags,
                               PropAccessP pac, ErrorFuncP ef) {
    if (blank(text)) return nullptr;
    PropFilter *f = ZBdecodeFilter(text, 1);
    if (!f) {
        ZBerror(ef, 119, text);
        return nullptr;
    }
    if (pac) ZBinitPac(pac, ef);
    if (!snapshot(f).fcode) return f;
    if (!ZBconvertFilter(f, ef)) {
        ZBerror(ef, 119, text);
        return nullptr;
    }
    const PropFilter copy = snapshot(f);
    PropAccess local;
    PropAccessP p = pac ? pac : &local;
    ZBinitPac(p, ef);
    int ok;
    if (copy.flags & FILTER_FLAG_NOCOMPUTE)
        ok = ZBneedValid(copy.fcode, major, ef, p);
    else
        ok = ZBneed(copy.fcode, major,
                    (needflags & ~NEED_DEFAULTMODE) | 2 |
                        ((copy.flags & FILTER_FLAG_RECOMPUTE) ? NEED_FORCE : 0),
                    ef, p);
    if (ok) return f;
    if (copy.flags & (FILTER_FLAG_NOCOMPUTE | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOTAVAIL_PASS)) {
        ZBinitPac(p, ef);
        return f;
    }
    return nullptr;
}

int ZBprepareFilterSet(zkit_majorobj *major, int *count, char **names, FilterSetEntry *entries,
                       ErrorFuncP ef, int *hasbondfilter) {
    if (hasbondfilter) *hasbondfilter = 0;
    if (!count || *count <= 0 || !names) {
        if (count) *count = 0;
        return 0;
    }
    int n = *count, first = 0, required = -1;
    if (names[0]) {
        char *end = nullptr;
        long r = std::strtol(names[0], &end, 10);
        if (end != names[0] && end && blank(end)) {
            // (a number beyond the integers is the largest or smallest one,
            // never its low bits)
            required = static_cast<int>(std::clamp<long>(r, INT_MIN, INT_MAX));
            first = 1;
        }
    }
    int k = 0;
    for (int i = first; i < n; i++) {
        const char *name = names[i];
        if (blank(name)) continue;
        while (std::isspace(static_cast<unsigned char>(*name))) name++;
        int negated = 0, flags = 0;
        for (int j = 0; j < 2; j++) {
            if (*name == '!' && !negated) {
                negated = 1;
                name++;
            } else if (*name == '$' && !flags) {
                flags = NEED_FORCE;
                name++;
            }
        }
        if (!entries) {
            ZBerror(ef, 119, name);
            *count = 0;
            return -1;
        }
        PropFilter *f = ZBprepareFilterPac(name, major, flags, &entries[k].pac, ef);
        if (!f) {
            if (blank(name)) ZBerror(ef, 119, names[i]);
            *count = 0;
            return -1;
        }
        entries[k].filter = f;
        entries[k].negated = negated;
        if (hasbondfilter && class_of_filter(entries[k]) == P_BOND) *hasbondfilter = 1;
        k++;
    }
    *count = k;
    return required >= 0 ? required : k;
}

int ZBapplyFilterSet(int count, int required, FilterSetEntry *entries, zkit_chemobj *obj,
                     zkit_chemobj *other, ErrorFuncP ef) {
    if (required <= 0) return 1;
    if (count <= 0 || !entries) return 0;
    const int K = obj_class(obj);
    int passed = 0;
    for (int i = 0; i < count; i++) {
        zkit_chemobj *target = obj;
        if (other) {
            int C = class_of_filter(entries[i]);
            if (C != K && C == obj_class(other)) target = other;
        }
        int r = ZBapplyFilter(entries[i].filter, &entries[i].pac, target, ef, 0) ? 1 : 0;
        if (r != (entries[i].negated ? 1 : 0)) {
            if (++passed >= required) return 1;
        } else if (required >= count) {
            return 0;
        }
    }
    return 0;
}

int ZBcountFilteredChemobjListItems(zkit_control *list, int count, int required,
                                    FilterSetEntry *entries, ErrorFuncP ef) {
    if (!list) return 0;
    int n = 0;
    const bool single = list->typedata && list->typedata->pobjclass == P_ENS;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        if (ZBapplyFilterSet(count, required, entries, o, nullptr, ef)) n++;
        if (single) break;
    }
    return n;
}

int ZBpropDefinedForObj(zkit_chemobj *obj, PropDefinitionP ps) {
    if (!obj || !ps) return 0;
    zkit_majorobj *major = obj->control ? obj->control->father : nullptr;
    if (obj_class(obj) == P_ENS || obj_class(obj) == P_REACTION || obj_class(obj) == P_DATASET)
        major = reinterpret_cast<zkit_majorobj *>(obj);
    for (PropFilter *f : ps->pfilter) {
        if (!f) continue;
        const PropArg code = snapshot(f).fcode;
        if (!code) continue;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!major || !ZBneed(code, major, 2, nullptr, &pac)) return 0;
        if (!ZBapplyFilter(f, &pac, obj, nullptr, 0)) return 0;
    }
    return 1;
}

int ZBcountFilledPropSlots(PropArg prop, zkit_majorobj *major, PropAccessP pac) {
    PropAccess local;
    PropAccessP p = pac ? pac : &local;
    if (!valid_to_count(prop, major, p)) return -1;
    if (!ZBpacGetMagicBits(p)) return -1;
    return static_cast<int>(p->ctl->propdesc[p->slot].nnondefault);
}

int ZBcountFilledFilteredPropSlots(PropArg prop, zkit_majorobj *major, PropAccessP pac,
                                   const char *filtertext, uint32_t bits) try {
    PropAccess local;
    PropAccessP p = pac ? pac : &local;
    if (!valid_to_count(prop, major, p)) return -1;
    zkit_control *ctl = p->ctl;
    const int slot = p->slot;
    const int w = run_width(ctl, slot, p->ps);
    bits &= 0xF8u;
    for (int i = 0; i < w; i++) {
        ctl->propdesc[slot + i].status.xfiltervalid = 1;
        ctl->propdesc[slot + i].nxfilter = 0;
    }
    if (!ctl->propdesc[slot].status.nonmagicvalid && !ZBpacGetMagicBits(p)) return -1;
    PropFilter *f = blank(filtertext) ? nullptr : ZBdecodeFilter(filtertext, 1);
    // One consistent copy serves every member.
    PropFilter copy = f ? snapshot(f) : PropFilter{};
    const PropArg fcode = f ? copy.fcode : 0;
    std::vector<zkit_chemobj *> objs = members(ctl);
    auto mark = [&](zkit_chemobj *o, bool on) {
        for (int i = 0; i < w; i++) {
            if (!has_cell(o, slot + i)) continue;
            if (on) o->ok[slot + i] |= static_cast<uint8_t>(bits);
            else o->ok[slot + i] &= static_cast<uint8_t>(~bits);
        }
    };
    if (!f || !fcode) {
        for (zkit_chemobj *o : objs) mark(o, true);
        for (int i = 0; i < w; i++) ctl->propdesc[slot + i].nxfilter = objs.size();
        return static_cast<int>(ctl->propdesc[slot].nnondefault);
    }
    for (zkit_chemobj *o : objs) mark(o, false);
    PropAccess fpac;
    if (!need_filter_property(f, major, nullptr, &fpac)) return 0;
    const bool otherclass = fpac.ps->pobjclass != p->ps->pobjclass;
    int n = 0;
    for (zkit_chemobj *o : objs) {
        if (!otherclass && !defined(o, fpac.slot)) continue;
        if (!apply_to(&copy, f, &fpac, o, nullptr, 0)) continue;
        mark(o, true);
        for (int i = 0; i < w; i++) ctl->propdesc[slot + i].nxfilter++;
        if (has_cell(o, slot) && (o->ok[slot] & FILTERSTAT_NONDEFAULT)) n++;
    }
    return n;
} catch (...) {
    zkit::report_exception("ZBcountFilledFilteredPropSlots", nullptr);
    return -1;
}

int ZBfilterHydrogens(zkit_atom *atom, HydrogenFilter mode, int *elementslot, int *typeslot,
                      int *specialslot) {
    if (!atom) return -1;
    auto *o = reinterpret_cast<zkit_chemobj *>(atom);
    zkit_ens *ens = zkfind::owner_ens(o);
    auto slot_of = [&](int *sp, PropArg prop) {
        if (sp && *sp >= 0) return *sp;
        int s = -1;
        if (ens) {
            PropAccess pac;
            ZBinitPac(&pac, nullptr);
            if (ZBneed(prop, reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac) &&
                pac.ctl == &ens->a)
                s = pac.slot;
        }
        if (sp) *sp = s;
        return s;
    };
    const int es = slot_of(elementslot, static_cast<PropArg>(zkfind::kA_ELEMENT));
    const int ts = slot_of(typeslot, static_cast<PropArg>(zkfind::kA_TYPE));
    if (zkfind::cell_int(o, es) != 1 || zkfind::cell_int(o, ts) != 1) return 1;
    switch (mode) {
        case HYDROGEN_FILTER_PASS_NONE: return -1;
        case HYDROGEN_FILTER_PASS_ALL: return 1;
        case HYDROGEN_FILTER_PASS_SPECIAL: {
            const int ss = slot_of(specialslot, reinterpret_cast<PropArg>("A_HSPECIAL"));
            return zkfind::cell_int(o, ss) ? 1 : -1;
        }
        default: return 0;
    }
}

int ZBcheckLabelEligibility(int label, const LabelEligibility *e) {
    if (!e) return 1;
    if (e->flags & LABELELIG_INCLUDE) {
        bool found = false;
        for (int i = 0; i < e->nincluded && !found; i++) found = e->included && e->included[i] == label;
        if (!found) return 0;
    }
    if (e->flags & LABELELIG_EXCLUDE)
        for (int i = 0; i < e->nexcluded; i++)
            if (e->excluded && e->excluded[i] == label) return 0;
    return 1;
}

}  // extern "C"
