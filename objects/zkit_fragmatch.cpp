// The matcher of fragment contraction and template hiding until the
// matching engine lands: a small backtracking search, enough for the
// superatom dictionary's patterns and for templates of the same kind.  It compares A_TYPE,
// element, formal charge and bond order; a pattern "any" atom ("[*]",
// A_QUERY type 1) matches every atom but hydrogen, a list atom an atom of
// one of its elements.  Option 0x8 of the low word asks that matched
// atoms have no heavy neighbours beyond the pattern's (the group ends
// where the pattern ends); other options are not read.
//
// Mark bits: a pattern atom without the pattern mark bit may only match a
// structure atom without the structure mark bit, and every such structure
// atom gets the bit once its match has been reported; pattern atoms that
// carry the pattern bit (anchors) match marked atoms too.  Each structure
// atom is tried once as the image of the pattern's root, so symmetric
// patterns report a match once.
#include <cstring>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_expand_int.h"

namespace {

using namespace zkcodes;
using zkexpand::FragmentMatch;
using zkexpand::FragmentMatchCallback;

constexpr int kNotImplemented = 24;
constexpr long kQueryAny = 1;
constexpr long kQueryList = 2;
constexpr uint32_t kOptExactDegree = 0x8u;

zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }
zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The values the search compares, read once per atom.
struct AtomInfo {
    long type = 0, element = 0, charge = 0, query = 0;
    const IntVec *list = nullptr;
    int heavy = 0;  // heavy-atom neighbours over normal bonds
};

struct Side {
    zkit_ens *ens;
    PropAccess type, element, charge, order, btype, query;
    bool hasquery = false;
    int64_t ftype = -1, flist = -1;
    std::vector<zkit_atom *> atoms;
    std::vector<AtomInfo> info;

    long iv(const PropAccess &p, void *o) const {
        zkit_chemobj *c = obj(o);
        return p.slot >= 0 && c->pval && p.slot < c->pvslot_alloc ? c->pval[p.slot].l : 0;
    }
    bool setup(zkit_ens *e, ErrorFuncP ef) {
        ens = e;
        ZBinitPacs(ef, &type, &element, &charge, &order, &btype, &query, nullptr);
        if (!ZBneedMulti(major(e), ef, ZBPROP(kA_TYPE), 0, &type, ZBPROP(kA_ELEMENT), 0, &element,
                         ZBPROP(kA_FORMAL_CHARGE), 0, &charge, ZBPROP(kB_ORDER), 0, &order,
                         ZBPROP(kB_TYPE), 0, &btype, ZBPROP(0)))
            return false;
        hasquery = ZBneedValid(ZBPROP(kA_QUERY), major(e), nullptr, &query) && query.slot >= 0;
        if (hasquery) {
            ftype = ZBgetNamedCompoundFieldIndex(query.ps, "type");
            flist = ZBgetNamedCompoundFieldIndex(query.ps, "list");
        }
        if (!ZBcreateChemobjListIndex(&e->a)) return false;
        atoms.reserve(e->a.n);
        info.reserve(e->a.n);
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            auto *a = reinterpret_cast<zkit_atom *>(o);
            AtomInfo in;
            in.type = iv(type, a);
            in.element = iv(element, a);
            in.charge = iv(charge, a);
            if (hasquery && in.type == kAtomQuery && o->pval && query.slot < o->pvslot_alloc) {
                const Compound &c = o->pval[query.slot].c;
                if (c.fdata && c.fields && ftype >= 0 && ftype < c.fdata->nfields) {
                    in.query = c.fields[ftype].l;
                    if (flist >= 0 && flist < c.fdata->nfields) in.list = &c.fields[flist].iv;
                }
            }
            atoms.push_back(a);
            info.push_back(in);
        }
        for (size_t i = 0; i < atoms.size(); i++)
            for (uint32_t k = 0; k < atoms[i]->nabonds; k++) {
                zkit_atom *n = neighbour(atoms[i]->bonds[k], atoms[i]);
                if (n && (iv(btype, atoms[i]->bonds[k]) & kBondNormal) && info[n->idx].element != 1)
                    info[i].heavy++;
            }
        return true;
    }
    static zkit_atom *neighbour(zkit_bond *b, const zkit_atom *a) {
        if (!b || b->nbatoms != 2) return nullptr;
        return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
    }
    // The bond between two atoms, or NULL.
    static zkit_bond *bond_between(zkit_atom *a, zkit_atom *b) {
        for (uint32_t k = 0; k < a->nabonds; k++)
            if (neighbour(a->bonds[k], a) == b) return a->bonds[k];
        return nullptr;
    }
};

bool in_list(const IntVec *list, long element) {
    if (!list) return false;
    for (uint32_t i = 0; i < list->size; i++)
        if (list->elements[i] == element) return true;
    return false;
}

struct Search {
    Side p, s;
    int smark = -1, pmark = -1;
    bool exactdegree = false;
    FragmentMatchCallback callback = nullptr;
    void *context = nullptr;
    std::vector<int> order;       // pattern atoms in search order
    std::vector<int> parent;      // per position: pattern index of an earlier neighbour
    std::vector<int> image;       // per pattern atom: structure index or -1
    std::vector<int> preimage;    // per structure atom: pattern index or -1
    int matches = 0;
    bool stop = false;

    bool anchor(int pi) const {
        return pmark >= 0 && (obj(p.atoms[static_cast<size_t>(pi)])->bits & (1u << pmark));
    }
    bool atom_fits(int pi, int si) const {
        const AtomInfo &a = p.info[static_cast<size_t>(pi)], &b = s.info[static_cast<size_t>(si)];
        if (smark >= 0 && !anchor(pi) && (obj(s.atoms[static_cast<size_t>(si)])->bits & (1u << smark)))
            return false;
        if (a.type == kAtomQuery && a.query == kQueryAny) return b.element != 1 || b.type != kAtomNormal;
        if (a.type == kAtomQuery && a.query == kQueryList) {
            if (b.type == kAtomQuery) return b.query == kQueryList;
            return in_list(a.list, b.element);
        }
        if (a.type != b.type || a.element != b.element || a.charge != b.charge) return false;
        if (exactdegree && !anchor(pi) && a.heavy != b.heavy) return false;
        return true;
    }
    bool any_atom(int pi) const {
        const AtomInfo &a = p.info[static_cast<size_t>(pi)];
        return a.type == kAtomQuery && a.query == kQueryAny;
    }
    // The pattern atom at position k agrees with everything mapped before it.
    bool bonds_fit(size_t k, int si) const {
        const int pi = order[k];
        zkit_atom *pa = p.atoms[static_cast<size_t>(pi)];
        zkit_atom *sa = s.atoms[static_cast<size_t>(si)];
        for (uint32_t b = 0; b < pa->nabonds; b++) {
            zkit_atom *pn = Side::neighbour(pa->bonds[b], pa);
            if (!pn) continue;
            const int mapped = image[pn->idx];
            if (mapped < 0) continue;
            zkit_bond *sb = Side::bond_between(sa, s.atoms[static_cast<size_t>(mapped)]);
            if (!sb) return false;
            if (!any_atom(pi) && !any_atom(static_cast<int>(pn->idx)) &&
                p.iv(p.order, pa->bonds[b]) != s.iv(s.order, sb))
                return false;
        }
        return true;
    }
    void report(ErrorFuncP ef) {
        std::vector<zkit_atom *> structure(p.atoms.size(), nullptr);
        for (size_t i = 0; i < p.atoms.size(); i++) structure[i] = s.atoms[static_cast<size_t>(image[i])];
        FragmentMatch m{static_cast<int32_t>(p.atoms.size()), p.atoms.data(), structure.data(),
                  static_cast<int32_t>(s.atoms.size()), preimage.data()};
        matches++;
        if (!callback(context, &m, 0)) stop = true;
        if (smark >= 0)
            for (size_t i = 0; i < p.atoms.size(); i++)
                if (!anchor(static_cast<int>(i))) obj(structure[i])->bits |= 1u << smark;
        (void)ef;
    }
    // Depth-first extension from position k; the depth is the pattern's size.
    bool extend(size_t k, ErrorFuncP ef) {
        if (k == order.size()) {
            report(ef);
            return true;
        }
        const int pi = order[k];
        zkit_atom *from = s.atoms[static_cast<size_t>(image[static_cast<size_t>(parent[k])])];
        for (uint32_t b = 0; b < from->nabonds && !stop; b++) {
            zkit_atom *cand = Side::neighbour(from->bonds[b], from);
            if (!cand) continue;
            const int si = static_cast<int>(cand->idx);
            if (preimage[static_cast<size_t>(si)] >= 0 || !atom_fits(pi, si) || !bonds_fit(k, si))
                continue;
            image[static_cast<size_t>(pi)] = si;
            preimage[static_cast<size_t>(si)] = pi;
            const bool done = extend(k + 1, ef);
            image[static_cast<size_t>(pi)] = -1;
            preimage[static_cast<size_t>(si)] = -1;
            if (done) return true;
        }
        return false;
    }
};

}  // namespace

namespace zkexpand {

int match_fragment(zkit_ens *structure, zkit_ens *pattern, int smark, int pmark, uint32_t optlo,
                   uint32_t opthi, FragmentMatchCallback callback, void *context, ErrorFuncP ef) {
    (void)opthi;
    if (!structure || !pattern || !callback) return -1;
    if (!pattern->a.first) return 0;
    if (structure->a.n > ZKIT_MAXIDX || pattern->a.n > ZKIT_MAXIDX) {
        ZBerror(ef, kNotImplemented);
        return -1;
    }
    Search q;
    q.smark = smark >= 0 && smark < 32 ? smark : -1;
    q.pmark = pmark >= 0 && pmark < 32 ? pmark : -1;
    q.exactdegree = (optlo & kOptExactDegree) != 0;
    q.callback = callback;
    q.context = context;
    if (!q.p.setup(pattern, ef) || !q.s.setup(structure, ef)) return -1;
    const size_t np = q.p.atoms.size();
    // The root: the first pattern atom that is not "any"; the search order
    // walks the pattern breadth-first from it.
    int root = 0;
    while (static_cast<size_t>(root) < np && q.any_atom(root)) root++;
    if (static_cast<size_t>(root) == np) root = 0;
    std::vector<bool> seen(np, false);
    q.order.push_back(root);
    q.parent.push_back(-1);
    seen[static_cast<size_t>(root)] = true;
    for (size_t k = 0; k < q.order.size(); k++) {
        zkit_atom *a = q.p.atoms[static_cast<size_t>(q.order[k])];
        for (uint32_t b = 0; b < a->nabonds; b++) {
            zkit_atom *n = Side::neighbour(a->bonds[b], a);
            if (!n || seen[n->idx]) continue;
            seen[n->idx] = true;
            q.order.push_back(static_cast<int>(n->idx));
            q.parent.push_back(q.order[k]);
        }
    }
    if (q.order.size() != np) {
        // Patterns in several parts wait for the matching engine.
        ZBerror(ef, kNotImplemented);
        return -1;
    }
    q.image.assign(np, -1);
    q.preimage.assign(q.s.atoms.size(), -1);
    for (size_t si = 0; si < q.s.atoms.size() && !q.stop; si++) {
        if (!q.atom_fits(root, static_cast<int>(si))) continue;
        q.image[static_cast<size_t>(root)] = static_cast<int>(si);
        q.preimage[si] = root;
        q.extend(1, ef);
        q.image[static_cast<size_t>(root)] = -1;
        q.preimage[si] = -1;
    }
    return q.matches;
}

}  // namespace zkexpand
