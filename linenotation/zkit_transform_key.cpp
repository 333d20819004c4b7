// Structure keys of the transform engine's result list.  A key is the sum
// (two 64-bit words, wrapping) of one term per atom and one per bond, each
// over atom labels; a plain hydrogen (one single bond to a heavier atom, no
// charge, isotope or free electron) has no term of its own but counts in
// its neighbour's.  Two structures with equal keys are the same labelled
// structure, so their hash codes agree.
//
// A transform that only moves bonds among its matched atoms changes the
// terms of those atoms, their neighbours and their bonds: the key of the
// would-be result follows from the source's key and that change alone, so a
// known structure is refused before anything is copied.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "linenotation/zkit_transform_int.h"
#include "objects/zkit_codes_int.h"
#include "runtime/zkit_perthread_int.h"

using namespace zkcodes;

namespace {

using zbxform::lval;
using zbxform::major;
using zbxform::StructKey;

inline uint64_t mix(uint64_t x) { return zbxform::mix64(x); }

// Two independent terms of a list of values under a seed.
StructKey term(uint64_t seed, const long *v, int n) {
    uint64_t a = mix(seed), b = mix(seed ^ 0x5851f42d4c957f2dull);
    for (int i = 0; i < n; i++) {
        const uint64_t x = static_cast<uint64_t>(v[i]);
        a = mix(a ^ x);
        b = mix(b + x * 0xd6e8feb86659fd93ull);
    }
    return {a, b};
}

inline void add(StructKey &k, const StructKey &t) {
    k.a += t.a;
    k.b += t.b;
}
inline void sub(StructKey &k, const StructKey &t) {
    k.a -= t.a;
    k.b -= t.b;
}

// The atom and bond properties a key reads.
struct Props {
    PropAccess label, el, type, iso, charge, fe, order, btype;
    bool hasiso = false;
};

bool props_of(zkit_ens *ens, Props *p) {
    ZBinitPacs(nullptr, &p->label, &p->el, &p->type, &p->iso, &p->charge, &p->fe, &p->order,
               &p->btype, static_cast<PropAccessP>(nullptr));
    zkit_majorobj *m = major(ens);
    if (!ZBneedValid(ZBPROP(kA_LABEL), m, nullptr, &p->label) ||
        !ZBneedValid(ZBPROP(kA_ELEMENT), m, nullptr, &p->el) ||
        !ZBneedValid(ZBPROP(kA_TYPE), m, nullptr, &p->type) ||
        !ZBneedValid(ZBPROP(kA_FORMAL_CHARGE), m, nullptr, &p->charge) ||
        !ZBneedValid(ZBPROP(kA_FREE_ELECTRONS), m, nullptr, &p->fe) ||
        !ZBneedValid(ZBPROP(kB_ORDER), m, nullptr, &p->order) ||
        !ZBneedValid(ZBPROP(kB_TYPE), m, nullptr, &p->btype))
        return false;
    for (const PropAccess *x : {&p->label, &p->el, &p->type, &p->charge, &p->fe, &p->order, &p->btype})
        if (x->slot < 0) return false;
    p->hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), m, nullptr, &p->iso) && p->iso.slot >= 0;
    return true;
}

// An atom's own values: label, element, type, isotope, charge, free electrons.
struct AtomValues {
    long v[6];
};

AtomValues values(const Props &p, const zkit_atom *a) {
    return {{lval(p.label, a), lval(p.el, a), lval(p.type, a), p.hasiso ? lval(p.iso, a) : 0,
             lval(p.charge, a), lval(p.fe, a)}};
}

// Whether the atom's own values allow a plain hydrogen.
bool hydrogen_values(const AtomValues &x) {
    return x.v[1] == 1 && x.v[2] == 1 && x.v[3] == 0 && x.v[4] == 0 && x.v[5] == 0;
}

zkit_atom *other_end(const zkit_bond *b, const zkit_atom *a) {
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// A plain hydrogen as the structure stands.
bool plain(const Props &p, const zkit_atom *a) {
    if (a->nabonds != 1 || !hydrogen_values(values(p, a))) return false;
    const zkit_bond *b = a->bonds[0];
    return b && b->nbatoms == 2 && lval(p.btype, b) == kBondNormal && lval(p.order, b) == 1 &&
           lval(p.el, other_end(b, a)) != 1;
}

StructKey atom_term(const AtomValues &x, long hydrogens) {
    const long v[7] = {x.v[0], x.v[1], x.v[2], x.v[3], x.v[4], x.v[5], hydrogens};
    return term(0x243f6a8885a308d3ull, v, 7);
}

StructKey bond_term(long l1, long l2, long order, long type) {
    const long v[4] = {l1 < l2 ? l1 : l2, l1 < l2 ? l2 : l1, order, type};
    return term(0x13198a2e03707344ull, v, 4);
}

// The working records of one prediction.
struct Local {
    zkit_atom *atom;
    AtomValues x;
    bool plain0, plain1;  // before and after the change
};
struct Link {
    int i, j;         // matched atoms (pattern positions), i < j
    long was, now;    // orders before and after, 0 no bond
};

struct Scratch {
    std::vector<Local> loc;
    std::vector<Link> links;
    std::vector<long> labels;
};
constinit zkit::PerThread<Scratch> scratch;

}  // namespace

namespace zbxform {

bool structure_key(zkit_ens *ens, StructKey *key) {
    Props p;
    if (!props_of(ens, &p)) return false;
    std::vector<long> &labels = scratch.get().labels;
    labels.clear();
    for (const zkit_chemobj *o = ens->a.first; o; o = o->next) labels.push_back(lval(p.label, o));
    std::sort(labels.begin(), labels.end());
    for (size_t i = 1; i < labels.size(); i++)
        if (labels[i] == labels[i - 1]) return false;
    StructKey k;
    for (const zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const zkit_atom *a = reinterpret_cast<const zkit_atom *>(o);
        if (plain(p, a)) continue;
        long h = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            const zkit_bond *b = a->bonds[i];
            if (!b || b->nbatoms != 2) return false;
            h += plain(p, other_end(b, a));
        }
        add(k, atom_term(values(p, a), h));
    }
    for (const zkit_chemobj *o = ens->b.first; o; o = o->next) {
        const zkit_bond *b = reinterpret_cast<const zkit_bond *>(o);
        if (b->nbatoms != 2) return false;
        if (plain(p, b->atoms[0]) || plain(p, b->atoms[1])) continue;
        add(k, bond_term(lval(p.label, b->atoms[0]), lval(p.label, b->atoms[1]), lval(p.order, o),
                         lval(p.btype, o)));
    }
    *key = k;
    return true;
}

StructKey fold_key(const StructKey &k, uint64_t flags) {
    const uint64_t f = flags & (ZB_TRANSFORM_LOCALCHARGE | ZB_TRANSFORM_USERADICAL |
                                ZB_TRANSFORM_USEISOTOPE | ZB_TRANSFORM_USEBONDORDER);
    return {k.a ^ mix(f ^ 0xa4093822299f31d0ull), k.b ^ mix(f ^ 0x082efa98ec4e6c89ull)};
}

bool predict_key(const Direction &d, const ssmatch *match, zkit_ens *src, const StructKey &srckey,
                 StructKey *out) {
    if (!d.keyed) return false;
    Props p;
    if (!props_of(src, &p)) return false;
    const size_t nb = d.batoms.size();
    Scratch &sc = scratch.get();
    std::vector<Local> &loc = sc.loc;
    std::vector<Link> &links = sc.links;
    loc.clear();
    links.clear();
    auto find = [&](const zkit_atom *a, size_t upto) {
        for (size_t i = 0; i < upto; i++)
            if (loc[i].atom == a) return static_cast<int>(i);
        return -1;
    };
    // The matched atoms, in pattern order.
    for (size_t i = 0; i < nb; i++) {
        zkit_atom *a = match->ss.amatch[i].apst;
        if (!a) return false;
        const AtomValues x = values(p, a);
        if (x.v[5] < 0) return false;
        if (!(d.flags & ZB_TRANSFORM_KEEPCHARGE) && d.pcharge[i] != x.v[4]) return false;
        loc.push_back({a, x, false, false});
    }
    // Their bonds among themselves; all their bonds are plain two-atom bonds.
    for (size_t i = 0; i < nb; i++) {
        const zkit_atom *a = loc[i].atom;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!b || b->nbatoms != 2 || lval(p.btype, b) != kBondNormal) return false;
            const int j = find(other_end(b, a), nb);
            if (j > static_cast<int>(i)) links.push_back({static_cast<int>(i), j, lval(p.order, b), lval(p.order, b)});
        }
    }
    auto link = [&](int i, int j) -> Link * {
        if (i > j) std::swap(i, j);
        for (Link &l : links)
            if (l.i == i && l.j == j) return &l;
        return nullptr;
    };
    // The change: dropped bonds, then the product's orders (a product query
    // that allows the present order keeps it).
    for (const PatternBond &c : d.cut)
        if (Link *l = link(c.i, c.j)) l->now = 0;
    for (const PatternBond &m : d.made) {
        if (m.order <= 0) continue;
        Link *l = link(m.i, m.j);
        if (l && l->now > 0 && l->now < 64 && ((m.keep >> l->now) & 1)) continue;
        if (l)
            l->now = m.order;
        else
            links.push_back({m.i < m.j ? m.i : m.j, m.i < m.j ? m.j : m.i, 0, m.order});
    }
    // Every matched atom keeps its valence: no hydrogens come or go and no
    // electrons move.
    for (size_t i = 0; i < nb; i++) {
        long was = 0, now = 0;
        for (const Link &l : links)
            if (l.i == static_cast<int>(i) || l.j == static_cast<int>(i)) {
                was += l.was;
                now += l.now;
            }
        if (was != now) return false;
    }
    // The neighbours outside the match.
    for (size_t i = 0; i < nb; i++) {
        const zkit_atom *a = loc[i].atom;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_atom *o = other_end(a->bonds[k], a);
            if (find(o, loc.size()) < 0) loc.push_back({o, values(p, o), false, false});
        }
    }
    for (Local &l : loc) l.plain0 = l.plain1 = plain(p, l.atom);
    // Plain hydrogens after the change, among the matched atoms.
    for (size_t i = 0; i < nb; i++) {
        Local &l = loc[i];
        if (!hydrogen_values(l.x)) continue;
        int n = 0;
        bool single = true;
        for (uint32_t k = 0; k < l.atom->nabonds; k++) {
            const zkit_bond *b = l.atom->bonds[k];
            const zkit_atom *o = other_end(b, l.atom);
            if (find(o, nb) >= 0) continue;
            n++;
            single = single && lval(p.order, b) == 1 && lval(p.el, o) != 1;
        }
        for (const Link &k : links) {
            if (k.now <= 0 || (k.i != static_cast<int>(i) && k.j != static_cast<int>(i))) continue;
            const int o = k.i == static_cast<int>(i) ? k.j : k.i;
            n++;
            single = single && k.now == 1 && loc[static_cast<size_t>(o)].x.v[1] != 1;
        }
        l.plain1 = n == 1 && single;
    }
    auto plain_at = [&](const zkit_atom *a, bool after) {
        const int j = find(a, loc.size());
        if (j < 0) return plain(p, a);
        return after ? loc[static_cast<size_t>(j)].plain1 : loc[static_cast<size_t>(j)].plain0;
    };
    StructKey k = srckey;
    for (size_t li = 0; li < loc.size(); li++) {
        const Local &l = loc[li];
        const bool matched = li < nb;
        long h0 = 0, h1 = 0;
        for (uint32_t q = 0; q < l.atom->nabonds; q++) {
            const zkit_atom *o = other_end(l.atom->bonds[q], l.atom);
            h0 += plain_at(o, false);
            if (!matched || find(o, nb) < 0) h1 += plain_at(o, true);
        }
        if (matched)
            for (const Link &n : links) {
                if (n.now <= 0 || (n.i != static_cast<int>(li) && n.j != static_cast<int>(li))) continue;
                h1 += loc[static_cast<size_t>(n.i == static_cast<int>(li) ? n.j : n.i)].plain1;
            }
        if (!l.plain0) sub(k, atom_term(l.x, h0));
        if (!l.plain1) add(k, atom_term(l.x, h1));
    }
    // Bonds of the matched atoms to the rest: unchanged, but an end may
    // turn plain or stop being so.
    for (size_t i = 0; i < nb; i++) {
        const Local &l = loc[i];
        for (uint32_t q = 0; q < l.atom->nabonds; q++) {
            const zkit_bond *b = l.atom->bonds[q];
            const zkit_atom *o = other_end(b, l.atom);
            if (find(o, nb) >= 0) continue;
            const StructKey t = bond_term(l.x.v[0], lval(p.label, o), lval(p.order, b), kBondNormal);
            const bool op = plain_at(o, false);
            if (!l.plain0 && !op) sub(k, t);
            if (!l.plain1 && !op) add(k, t);
        }
    }
    for (const Link &n : links) {
        const Local &x = loc[static_cast<size_t>(n.i)], &y = loc[static_cast<size_t>(n.j)];
        if (n.was > 0 && !x.plain0 && !y.plain0) sub(k, bond_term(x.x.v[0], y.x.v[0], n.was, kBondNormal));
        if (n.now > 0 && !x.plain1 && !y.plain1) add(k, bond_term(x.x.v[0], y.x.v[0], n.now, kBondNormal));
    }
    *out = k;
    return true;
}

}  // namespace zbxform
