// Generic group query atoms: a "search" atom whose query type names a kind
// of substituent (any group, alkyl, aryl, ...) is mapped onto the
// attachment atom only; after a complete mapping it claims the whole
// substituent behind its image and checks that the substituent has the
// group's character.  The walk keeps its own stack, so a substituent of any
// size is claimed on a small thread stack.
#include <algorithm>
#include <vector>

#include "match/zkit_ss_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

constexpr int kFirstGeneric = 18, kLastGeneric = 55;

struct GenericRow {
    uint32_t flags;
    uint32_t ordermask;
};

// Expansion flags and bond-order masks of the generic types, from "g".
constexpr GenericRow kRows[kLastGeneric - kFirstGeneric + 1] = {
    {0x0, 0},    {0x2, 0},    {0x1, 0},    {0x3, 0},     // g gh g* gh*
    {0x10, 0},   {0x12, 0},   {0x14, 0},   {0x16, 0},    // acy ach abc abh
    {0x94, 10},  {0x96, 10},  {0x14, 2},   {0x16, 2},    // ayl ayh alk alh
    {0x94, 6},   {0x96, 6},   {0x50, 0},   {0x52, 0},    // ael aeh ahc ahh
    {0x54, 0},   {0x56, 0},   {0x54, 0},   {0x56, 0},    // aox aoh aam aah
    {0x54, 0},   {0x56, 0},   {0x4000, 0}, {0x4002, 0},  // amox amoxh cyc cyh
    {0x200c, 0}, {0x200e, 0}, {0x210c, 0}, {0x210e, 0},  // cbc cbh ary arh
    {0x220c, 2}, {0x220e, 2}, {0x208c, 6}, {0x208e, 6},  // cal cah cel ceh
    {0x2048, 0}, {0x204a, 0}, {0x2148, 0}, {0x214a, 0},  // chc chh har hah
    {0x3048, 0}, {0x304a, 0},                            // cxx cxh
};

bool hydrogen(const CoreMatchData &cd, const zkit_atom *a) {
    return iv(cd.atype, a) == kTypeNormal && iv(cd.element, a) == 1;
}

// The types whose hydrogen placement is checked: the odd types of the
// acyclic and cyclic families ("aah" and "amoxh" are not).
bool hydrogen_checked(int type) {
    if (!(type & 1)) return false;
    return (type >= 23 && type <= 35) || (type >= 41 && type <= 55);
}

// Passes the element restriction of the flags (the first one set).
bool element_ok(uint32_t flags, int z) {
    if (flags & 0x4) return z == 6;
    if (flags & 0x20) return z == 6 || z == 8;
    if (flags & 0x400) return z == 6 || z == 7;
    if (flags & 0x800) return z == 6 || z == 7 || z == 8;
    if (flags & 0x1000) return z != 6;
    return true;
}

}  // namespace

namespace zkss {

int generic_type(MatchP r, const zkit_atom *q) {
    if (iv(r->ss.cd.atype, q) != kTypeSearch) return 0;
    const int t = int_field(aquery(r->ss.cd, q), r->pfcache.aquery_type_idx);
    return t >= kFirstGeneric && t <= kLastGeneric ? t : 0;
}

const zkit_control *structure_atoms(MatchP r) {
    if (r->st.cd.ep) return &r->st.cd.ep->a;
    const RecordLists *rl = record_lists();
    return rl ? rl->atoms : nullptr;
}

const zkit_control *structure_bonds(MatchP r) {
    if (r->st.cd.ep) return &r->st.cd.ep->b;
    const RecordLists *rl = record_lists();
    return rl ? rl->bonds : nullptr;
}

void GenericClaims::prepare(const zkit_control *atomlist, const zkit_control *bondlist) {
    size_t na = 0, nb = 0;
    for (zkit_chemobj *o = atomlist ? atomlist->first : nullptr; o; o = o->next)
        na = std::max<size_t>(na, as_atom(o)->idx + 1u);
    for (zkit_chemobj *o = bondlist ? bondlist->first : nullptr; o; o = o->next)
        nb = std::max<size_t>(nb, as_bond(o)->idx + 1u);
    atoms.assign(na, nullptr);
    bonds.assign(nb, 0);
    atomset.clear();
    bondset.clear();
}

void GenericClaims::clear() {
    for (zkit_atom *a : atomset) atoms[a->idx] = nullptr;
    for (zkit_bond *b : bondset) bonds[b->idx] = 0;
    atomset.clear();
    bondset.clear();
}

int expand_generic(MatchP r, zkit_atom *q, zkit_atom *start, zkit_atom *cur, zkit_atom **aclaims,
                   unsigned char *bclaims, uint32_t flags, uint32_t ordermask, int *nhetero,
                   int *nmulti, int *nring, std::vector<ExpandFrame> &stack, GenericClaims *record) {
    const CoreMatchData &cd = r->st.cd;
    auto claim = [&](zkit_atom *o, zkit_bond *b) {
        aclaims[o->idx] = q;
        bclaims[b->idx] = 1;
        if (record) {
            record->atomset.push_back(o);
            record->bondset.push_back(b);
        }
    };
    if (cur == start && iv(cd.atype, cur) == kTypeNormal) {
        const int z = iv(cd.element, cur);
        if (z != 1 && z != 6) ++*nhetero;
    }
    stack.clear();
    stack.push_back(ExpandFrame{cur, 0});
    int sum = 0;
    while (!stack.empty()) {
        ExpandFrame &f = stack.back();
        zkit_atom *a = f.atom;
        if (f.next >= a->nabonds) {
            stack.pop_back();
            continue;
        }
        zkit_bond *b = a->bonds[f.next++];
        zkit_atom *o = b ? other(b, a) : nullptr;
        if (!o || aclaims[o->idx] || bclaims[b->idx]) continue;
        const bool h = hydrogen(cd, o);
        if (h && !(flags & 0x2)) {
            claim(o, b);
            continue;
        }
        if (r->st.amatch[o->idx].amatched) {
            if (a == start || o == start) continue;
            if (!(flags & 0x1)) return -1;
        }
        const bool aring = iv(cd.aringcnt, a) != 0, oring = iv(cd.aringcnt, o) != 0;
        if ((flags & 0x2000) && aring && !oring) continue;
        const int order = iv(cd.border, b);
        if (!h) {
            const bool normal = iv(cd.atype, o) == kTypeNormal;
            const int z = iv(cd.element, o);
            if (normal && !element_ok(flags, z)) return -1;
            if (normal && z != 6) ++*nhetero;
            if (order > 1) ++*nmulti;
            if (normal && oring) ++*nring;
            if ((flags & 0x8) && !oring) return -1;
            if ((flags & 0x10) && oring) return -1;
            const bool aro = iv(cd.aisaromatic, o) != 0;
            if ((flags & 0x100) && !aro) return -1;
            if ((flags & 0x200) && aro) return -1;
        }
        if (ordermask && (order < 0 || order > 31 || !(ordermask & (1u << order)))) return -1;
        claim(o, b);
        sum++;
        stack.push_back(ExpandFrame{o, 0});  // f is not used past this point
    }
    return sum;
}

bool generic_groups_ok(MatchP r, const std::vector<zkit_atom *> &generic, GenericClaims &claims,
                       std::vector<ExpandFrame> &stack) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    auto fail = [&]() {
        if (traced()) ZBtrace(ZB_TRACE_SS, "%s", "match rejected because Beilstein fragment postprocessing failed");
        return false;
    };
    // A hydrogen-admitting group on a hydrogen although its heavy
    // neighbour's image carries a free heavy atom.
    for (zkit_atom *p : generic) {
        zkit_atom *s = r->ss.amatch[p->idx].apst;
        if (!s || !hydrogen(sc, s)) continue;
        zkit_bond *pb = nullptr;
        for (uint32_t i = 0; i < p->nabonds && !pb; i++)
            if (p->bonds[i] && (iv(qc.btype, p->bonds[i]) & kBondNormal)) pb = p->bonds[i];
        if (!pb) continue;
        zkit_atom *n = other(pb, p);
        zkit_atom *w = n ? r->ss.amatch[n->idx].apst : nullptr;
        if (!w || !hydrogen_checked(generic_type(r, p))) continue;
        for (uint32_t i = 0; i < w->nabonds; i++) {
            zkit_bond *b = w->bonds[i];
            if (!b || !(iv(sc.btype, b) & kBondNormal)) continue;
            zkit_atom *x = other(b, w);
            if (!x || r->st.amatch[x->idx].amatched || hydrogen(sc, x)) continue;
            if (traced())
                ZBtrace(ZB_TRACE_SS,
                        "Beilstein SS atom %ld could be matched on non-hydrogen unmatched atom %ld "
                        "instead of %ld",
                        label(qc.alabel, p), label(sc.alabel, x), label(sc.alabel, w));
            return fail();
        }
    }
    for (zkit_atom *p : generic) {
        zkit_atom *s = r->ss.amatch[p->idx].apst;
        if (!s || hydrogen(sc, s)) continue;
        const GenericRow &row = kRows[generic_type(r, p) - kFirstGeneric];
        int het = 0, multi = 0, ring = 0;
        const int n = expand_generic(r, p, s, s, claims.atoms.data(), claims.bonds.data(), row.flags,
                                     row.ordermask, &het, &multi, &ring, stack, &claims);
        if (n < 0 || ((row.flags & 0x40) && !het) || ((row.flags & 0x80) && !multi) ||
            ((row.flags & 0x4000) && !ring))
            return fail();
    }
    return true;
}

}  // namespace zkss

extern "C" {

int ZBexpandBeilsteinQueryAtoms(MatchP r, zkit_atom *q, zkit_atom *start, zkit_atom *cur,
                                zkit_atom **aclaims, unsigned char *bclaims, uint32_t flags,
                                uint32_t ordermask, int *nhetero, int *nmulti, int *nring) try {
    if (!r || !q || !start || !cur || !aclaims || !bclaims || !nhetero || !nmulti || !nring ||
        !r->st.amatch)
        return -1;
    std::vector<ExpandFrame> stack;
    return expand_generic(r, q, start, cur, aclaims, bclaims, flags, ordermask, nhetero, nmulti,
                          nring, stack, nullptr);
} catch (...) {
    zkit::report_exception("ZBexpandBeilsteinQueryAtoms", nullptr);
    return -1;
}

}  // extern "C"
