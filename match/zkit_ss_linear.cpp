// Which atoms a query or structure item stands for, and the chain matcher:
// a yes-or-no embedding test for path- and ring-shaped queries that walks
// the chain along the structure and stops at the first embedding.
#include <vector>

#include "match/zkit_ss_int.h"
#include "match/zkit_ss_search_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

constexpr uint32_t kContainerClass = 0x1;

int item_class(const zkit_chemobj *o) { return o ? zkobj::class_code(o->control) : -1; }
bool is_container(const zkit_chemobj *o) {
    return o && (zkobj::class_flags(o->control) & kContainerClass) && item_class(o) > P_BOND;
}

// The molecule number (position + 1) of a molecule and the A_MOL_NUMBER
// access of its ensemble; false when A_MOL_NUMBER cannot be had.
bool molecule_number(zkit_chemobj *mol, zkit_ens *e, PropAccess *amol, int *number) {
    ZBinitPac(amol, nullptr);
    if (!ZBneed(ZBPROP(zkcodes::kA_MOL_NUMBER), major(e), 0, nullptr, amol)) return false;
    int k = 1;
    for (zkit_chemobj *m = e->m.first; m && m != mol; m = m->next) k++;
    *number = k;
    return true;
}

// Calls f on every atom an item covers; false when the item's class covers
// no atoms or A_MOL_NUMBER cannot be had.  Unknown classes stand for the
// whole ensemble when wholeforothers is set.
template <class F>
bool for_item_atoms(zkit_chemobj *item, bool wholeforothers, F f) {
    const int cls = item_class(item);
    zkit_ens *e = cls == P_ENS ? reinterpret_cast<zkit_ens *>(item) : zkedit::ens_of(item);
    if (!e || zkobj::class_code(obj(e)->control) != P_ENS) return false;
    switch (cls) {
        case P_ENS:
            for (zkit_chemobj *o = e->a.first; o; o = o->next) f(as_atom(o));
            return true;
        case P_MOL: {
            PropAccess amol;
            int number = 0;
            if (!molecule_number(item, e, &amol, &number)) return false;
            for (zkit_chemobj *o = e->a.first; o; o = o->next)
                if (iv(amol, o) == number) f(as_atom(o));
            return true;
        }
        case P_ATOM: f(as_atom(item)); return true;
        case P_BOND: {
            zkit_bond *b = as_bond(item);
            for (uint32_t i = 0; i < b->nbatoms; i++)
                if (b->atoms[i]) f(b->atoms[i]);
            return true;
        }
        default:
            if (is_container(item)) {
                auto *c = reinterpret_cast<zkit_chemobj_container *>(item);
                for (uint32_t i = 0; i < c->nobjs; i++)
                    if (item_class(c->objs[i]) == P_ATOM) f(as_atom(c->objs[i]));
                return true;
            }
            if (!wholeforothers) return false;
            for (zkit_chemobj *o = e->a.first; o; o = o->next) f(as_atom(o));
            return true;
    }
}

}  // namespace

namespace zkss {

int mark_item_atoms(zkit_chemobj *item, int32_t *aused, size_t stride, unsigned long excl) {
    if (!item || !aused) return -1;
    auto entry = [&](const zkit_atom *a) -> int32_t & {
        return *reinterpret_cast<int32_t *>(reinterpret_cast<char *>(aused) + stride * a->idx);
    };
    int n = 0;
    const bool ok = for_item_atoms(item, true, [&](zkit_atom *a) {
        if (obj(a)->bits & excl) return;
        entry(a) = 1;
        n++;
    });
    return ok ? n : -1;
}

}  // namespace zkss

extern "C" {

int ZBitemAtomCount(zkit_chemobj *item, PropAccessP field, int64_t fieldindex, int required,
                    int forbidden, PropAccessP type, unsigned long typemask, unsigned long excl,
                    zkit_atom **first) {
    if (!item) return -1;
    const int cls = item_class(item);
    if (!field && !type) {
        if (cls == P_ENS) {
            zkit_ens *e = reinterpret_cast<zkit_ens *>(item);
            if (first) *first = as_atom(e->a.first);
            return static_cast<int>(e->a.n);
        }
        if (cls == P_MOL) {
            zkit_ens *e = zkedit::ens_of(item);
            if (e && zkobj::class_code(obj(e)->control) != P_ENS) e = nullptr;
            PropAccess na;
            ZBinitPac(&na, nullptr);
            if (!e || !ZBneed(ZBPROP(zkcodes::kM_NATOMS), major(e), 0, nullptr, &na)) return -1;
            if (first) {
                PropAccess amol;
                int number = 0;
                *first = nullptr;
                if (molecule_number(item, e, &amol, &number))
                    for (zkit_chemobj *o = e->a.first; o && !*first; o = o->next)
                        if (iv(amol, o) == number) *first = as_atom(o);
            }
            return iv(na, item);
        }
    }
    auto passes = [&](const zkit_atom *a) {
        if (obj(a)->bits & excl) return false;
        if (type && !(static_cast<uint32_t>(iv(*type, a)) & typemask)) return false;
        if (field) {
            const uint64_t v = bits_field(compound(*field, a), fieldindex);
            if (required >= 0 && !(v & (1ull << required))) return false;
            if (forbidden >= 0 && (v & (1ull << forbidden))) return false;
        }
        return true;
    };
    int n = 0;
    zkit_atom *firstatom = nullptr;
    const bool ok = for_item_atoms(item, false, [&](zkit_atom *a) {
        if (!passes(a)) return;
        if (!firstatom) firstatom = a;
        n++;
    });
    if (!ok) return -1;
    if (first && (cls != P_ATOM || field)) *first = firstatom;
    return n;
}

int ZBmarkItemAtoms(zkit_chemobj *item, SSAtomMatchData *amatch, unsigned long excl) {
    return mark_atoms(item, amatch, excl);
}

int ZBmarkUsedBonds(PropAccessP btype, SSAtomMatchData *amatch, unsigned long mask,
                    SSBondMatchData *bmatch) {
    if (!btype || !btype->ctl || !amatch || !bmatch) return 0;
    int n = 0;
    for (zkit_chemobj *o = btype->ctl->first; o; o = o->next) {
        if (!(static_cast<uint32_t>(iv(*btype, o)) & mask)) continue;
        zkit_bond *b = as_bond(o);
        bool all = true;
        if (b->nbatoms >= 1 && b->nbatoms <= 4)
            for (uint32_t i = 0; i < b->nbatoms && all; i++)
                all = b->atoms[i] && amatch[b->atoms[i]->idx].aused;
        if (!all) continue;
        bmatch[b->idx].bused = 1;
        n++;
    }
    return n;
}

}  // extern "C"

// ---- the chain matcher -----------------------------------------------------------------

namespace {

// One level of the chain walk: the structure and query atoms placed there,
// their predecessors, the query bond to the next query atom and the next
// structure bond to try.
struct Level {
    zkit_atom *s, *q, *sprev, *qprev;
    zkit_bond *qbond;
    zkit_atom *qnext;
    uint32_t next;
};

bool skip_rgmember(MatchP r, const zkit_atom *a) {
    return (r->exclflags & 0x10) && r->st.cd.has_aquery &&
           int_field(aquery(r->st.cd, a), r->pfcache.aquery_rgmember_idx) != 0;
}

// The query bonds from the new query atom x to query atoms mapped before,
// other than its predecessor, must have counterparts between their images.
bool closures_match(MatchP r, zkit_atom *x, zkit_atom *qprev, zkit_atom *y) {
    for (uint32_t i = 0; i < x->nabonds; i++) {
        zkit_bond *b = x->bonds[i];
        zkit_atom *z = other(b, x);
        if (!z || z == qprev || !r->ss.amatch[z->idx].amatched) continue;
        zkit_atom *image = r->ss.amatch[z->idx].apst;
        zkit_bond *c = nullptr;
        for (uint32_t k = 0; k < y->nabonds && !c; k++)
            if (other(y->bonds[k], y) == image) c = y->bonds[k];
        if (!c || !ZBmatchBond(c, b, x, y, r)) return false;
    }
    return true;
}

void place(MatchP r, zkit_atom *s, zkit_atom *q, zkit_atom **chain) {
    chain[r->ss.namatched++] = s;
    r->ss.amatch[q->idx].amatched = 1;
    r->ss.amatch[q->idx].apst = s;
    r->st.amatch[s->idx].amatched = 1;
}

void unplace(MatchP r, zkit_atom *s, zkit_atom *q) {
    r->ss.namatched--;
    r->ss.amatch[q->idx].amatched = 0;
    r->ss.amatch[q->idx].apst = nullptr;
    r->st.amatch[s->idx].amatched = 0;
}

// The first bond of q leading elsewhere than qprev, or NULL.
zkit_bond *next_query_bond(zkit_atom *q, zkit_atom *qprev, zkit_atom **x) {
    for (uint32_t i = 0; i < q->nabonds; i++) {
        zkit_atom *a = other(q->bonds[i], q);
        if (a && a != qprev) {
            *x = a;
            return q->bonds[i];
        }
    }
    return nullptr;
}

// The steps of one walk (over all its starts) and their limit, as in the
// full search.
struct Budget {
    long steps = 0;
    long limit = __atomic_load_n(&globcontrol.ssmatchsteplimit, __ATOMIC_RELAXED);
};

// False, with the record's abort set, past the step limit (error 503) or on
// an interrupt.
bool step(MatchP r, Budget &b) {
    if (search::past_step_limit(r, b.limit, &b.steps)) return false;
    if (search::interrupted(r)) {
        r->abort = 1;
        return false;
    }
    return true;
}

// The walk from a placed pair, without recursion: levels holds room for
// the query's atom count.  0 also when the walk stops (the record's abort
// set).
int extend(MatchP r, zkit_atom *s0, zkit_atom *q0, zkit_atom *sprev0, zkit_atom *qprev0,
           zkit_atom **chain, Level *levels, Budget &budget) {
    const bool tauto = (r->cmpflags & 0x200) != 0;
    const long base = r->ss.namatched;
    int depth = 0;
    levels[0] = Level{s0, q0, sprev0, qprev0, nullptr, nullptr, 0};
    while (depth >= 0 && !r->abort) {
        Level &L = levels[depth];
        if (r->ss.namatched >= r->ss.natomstomatch) return 1;
        if (L.next == 0 && !L.qbond) {
            L.qbond = next_query_bond(L.q, L.qprev, &L.qnext);
            if (!L.qbond) L.next = L.s->nabonds;  // nothing to extend to
        }
        bool descended = false;
        while (L.next < L.s->nabonds) {
            zkit_bond *c = L.s->bonds[L.next++];
            zkit_atom *y = other(c, L.s);
            if (!y || y == L.sprev || r->st.amatch[y->idx].amatched) continue;
            const bool ctauto = tauto && iv(r->st.cd.tautobd, c) != 0;
            if (ctauto && (r->exclflags & 0x4)) continue;
            if (skip_rgmember(r, y)) continue;
            if (ctauto && iv(r->st.cd.element, y) == 1) continue;
            if (!step(r, budget)) break;
            if (!ZBmatchAtom(y, L.qnext, L.s, L.q, r, 1, 1)) continue;
            if (!ZBmatchBond(c, L.qbond, L.qnext, y, r)) continue;
            if (!closures_match(r, L.qnext, L.q, y)) continue;
            place(r, y, L.qnext, chain);
            levels[depth + 1] = Level{y, L.qnext, L.s, L.q, nullptr, nullptr, 0};
            depth++;
            descended = true;
            break;
        }
        if (descended) continue;
        // Nothing more from this level: take its pair back (not the first).
        if (depth == 0) break;
        unplace(r, L.s, L.q);
        depth--;
    }
    // (a stopped walk takes back the pairs it still holds)
    for (; depth > 0; depth--) unplace(r, levels[depth].s, levels[depth].q);
    r->ss.namatched = base;
    return 0;
}

// Whether the chain walk covers the query: connected, no atom with more
// than two neighbours.
bool chain_shaped(zkit_ens *q) {
    if (!q->a.first) return true;
    for (zkit_chemobj *o = q->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (other(a->bonds[i], a)) n++;
        if (n > 2) return false;
    }
    // Connected: a walk from the first atom reaches every atom.
    std::vector<char> seen(q->a.n, 0);
    std::vector<zkit_atom *> stack{as_atom(q->a.first)};
    seen[as_atom(q->a.first)->idx] = 1;
    uint32_t reached = 1;
    while (!stack.empty()) {
        zkit_atom *a = stack.back();
        stack.pop_back();
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *b = other(a->bonds[i], a);
            if (b && !seen[b->idx]) {
                seen[b->idx] = 1;
                reached++;
                stack.push_back(b);
            }
        }
    }
    return reached == q->a.n;
}

}  // namespace

extern "C" {

int ZBextendLinearSSMatch(zkit_atom *s, zkit_atom *q, zkit_atom *sprev, zkit_atom *qprev,
                          zkit_atom **chain, MatchP r) try {
    if (!s || !q || !chain || !r || !r->ss.amatch || !r->st.amatch) return 0;
    std::vector<Level> levels(static_cast<size_t>(r->ss.natomstomatch) + 1);
    Budget budget;
    return extend(r, s, q, sprev, qprev, chain, levels.data(), budget);
} catch (...) {
    zkit::report_exception("ZBextendLinearSSMatch", nullptr);
    return 0;
}

int ZBmatchLinearSS(zkit_ens *st, zkit_ens *ss, uint64_t cmpflags, unsigned long hitflags,
                    unsigned long exclflags, ErrorFuncP ef) try {
    if (!st || !ss) return -1;
    if (ss->a.n > st->a.n) return 0;
    if (ss->a.n == 0) return 1;
    if (!ZBcreateChemobjListIndex(&ss->a) || !ZBcreateChemobjListIndex(&ss->b)) return -1;
    if (!chain_shaped(ss)) {
        // Branches and several fragments are beyond the walk.
        const int n = ZBmatchSS(reinterpret_cast<zkit_chemobj *>(st),
                                reinterpret_cast<zkit_chemobj *>(ss), nullptr, 0, 0, 0, 0,
                                cmpflags, hitflags, exclflags, 0, MATCH_FIRST, SSOVERLAP_NONE, 1,
                                0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, ef, nullptr);
        return n < 0 ? -1 : n > 0 ? 1 : 0;
    }
    ssmatch rec;
    if (!ZBinitSSMatchInfo(&rec, reinterpret_cast<zkit_chemobj *>(ss), nullptr, cmpflags,
                           hitflags, exclflags, 0, 0, 0, MATCH_FIRST, SSOVERLAP_NONE, 1, 0, 1,
                           0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ef))
        return -1;
    int result = -1;
    if (ZBinitSTMatchInfo(&rec, st) && prepare_structure(&rec, st) && ZBprepareTauto(&rec, ef)) {
        rec.ss.natoms = rec.ss.natomstomatch = static_cast<long>(ss->a.n);
        zkit_atom *start = nullptr;
        for (zkit_chemobj *o = ss->a.first; o && !start; o = o->next)
            if (as_atom(o)->nabonds == 1) start = as_atom(o);
        if (!start) start = as_atom(ss->a.first);
        zkit_atom *inline_chain[32];
        Level inline_levels[33];
        std::vector<zkit_atom *> heap_chain;
        std::vector<Level> heap_levels;
        zkit_atom **chain = inline_chain;
        Level *levels = inline_levels;
        if (ss->a.n > 32) {
            heap_chain.resize(ss->a.n);
            heap_levels.resize(ss->a.n + 1);
            chain = heap_chain.data();
            levels = heap_levels.data();
        }
        result = 0;
        Budget budget;
        for (zkit_chemobj *o = st->a.first; o && !result && !rec.abort; o = o->next) {
            zkit_atom *a = as_atom(o);
            if (skip_rgmember(&rec, a)) continue;
            if (!ZBmatchAtom(a, start, nullptr, nullptr, &rec, 1, 1)) continue;
            rec.ss.namatched = 0;
            place(&rec, a, start, chain);
            if (extend(&rec, a, start, nullptr, nullptr, chain, levels, budget)) result = 1;
            else unplace(&rec, a, start);
        }
        if (rec.abort) result = -1;
    }
    ZBfreeSTMatchInfo(&rec);
    ZBfreeSSMatchInfo(&rec);
    return result;
} catch (...) {
    zkit::report_exception("ZBmatchLinearSS", ef);
    return -1;
}

}  // extern "C"
