// Ring properties: labels, sizes and counts, ring atoms and bonds, ring
// systems, spiro joins, ring-size bits, and aromaticity of rings, atoms and
// bonds by pi-electron counting under the aromaticity models.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

#include "compute/zkit_picenter_int.h"
#include "perception/zkit_ring_int.h"
#include "runtime/zkit_kept_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_trace_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;
using namespace zkring;

namespace {

constexpr uint64_t kTraceRing = 1u << 12;

__attribute__((format(printf, 1, 2))) void trace(const char *fmt, ...) {
    if (!zkdiag::traced(static_cast<uint32_t>(kTraceRing))) return;
    va_list ap;
    va_start(ap, fmt);
    zkdiag::vtrace(static_cast<uint32_t>(kTraceRing), fmt, ap);
    va_end(ap);
}

// The first bond of `a` that joins it to `b` and has a type bit of `mask`
// (any type with 0), as zkring::bond_between finds it: the atoms are
// compared first, so the type is read only for the bond that joins them.
[[gnu::always_inline]] inline zkit_bond *edge(zkit_atom *a, zkit_atom *b, const PropAccess &bt, uint32_t mask) {
    if (!a || !b) return nullptr;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *bd = a->bonds[i];
        if (!bd) continue;
        bool joins = false;
        if (bd->nbatoms == 2) {
            joins = bd->atoms[0] == b || bd->atoms[1] == b;
        } else {
            for (uint32_t j = 0; j < bd->nbatoms && !joins; j++) joins = bd->atoms[j] == b;
        }
        if (joins && (!mask || (static_cast<uint32_t>(geti(bt, bd)) & mask))) return bd;
    }
    return nullptr;
}

// The list of a call's rings: a thread's calls share one (a call inside
// another, for a property the outer one reads, makes its own).
using RingList = std::vector<zkit_chemobj_container *>;
RingList &kept_rings() {
    static constinit zkit::PerThread<RingList> v;
    return v.get();
}
bool &kept_rings_lent() {
    static thread_local bool lent = false;
    return lent;
}
bool too_many_rings(const RingList &v) { return v.capacity() > (1u << 16); }

struct Ctx {
    zkit_ens *ens;
    zkit_majorobj *major;
    ErrorFuncP ef;
    PropAccess rtype{}, bt{};
    RingList own;
    zkit::Lend<RingList> lend{kept_rings(), kept_rings_lent(), true, too_many_rings};
    RingList &rings = lend.get() ? *lend.get() : own;
    uint32_t mask;

    bool init(zkit_ens *e, ErrorFuncP f) {
        ens = e;
        major = reinterpret_cast<zkit_majorobj *>(e);
        ef = f;
        mask = static_cast<uint32_t>(globcontrol.ringbondtypes);
        ZBinitPacs(ef, &rtype, &bt, nullptr);
        if (!ZBneed(ZBPROP(kR_TYPE), major, 1, ef, &rtype)) return false;
        if (!ZBneed(ZBPROP(kB_TYPE), major, 0, ef, &bt)) return false;
        rings.clear();
        rings.reserve(ens->r.n);
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) rings.push_back(ring_of(o));
        return true;
    }
    uint64_t type(const zkit_chemobj_container *r) const {
        const PropValue *c = cell(rtype, r);
        return c ? c->u : 0;
    }
    bool counted(const zkit_chemobj_container *r, bool envelopes) const {
        uint64_t t = type(r);
        return (t & (kSSSR | kESSSR)) || (envelopes && (t & kEnvelope));
    }
    zkit_bond *ring_bond(const zkit_chemobj_container *r, uint32_t i) const {
        return edge(ring_atom(r, i), ring_atom(r, (i + 1) % r->nobjs), bt, mask);
    }
    bool need(int code, int flags, PropAccess *out) {
        ZBinitPac(out, ef);
        return ZBneed(ZBPROP(code), major, flags, ef, out) != 0;
    }
};

bool contains_all(const zkit_chemobj_container *big, const zkit_chemobj_container *small) {
    if (big->nobjs <= small->nobjs) return false;
    // (rings of usual sizes are searched through; a set only for large ones)
    if (static_cast<uint64_t>(big->nobjs) * small->nobjs <= 1024) {
        const zkit_chemobj *const *b = big->objs, *const *e = big->objs + big->nobjs;
        for (uint32_t i = 0; i < small->nobjs; i++)
            if (std::find(b, e, small->objs[i]) == e) return false;
        return true;
    }
    std::unordered_set<const zkit_chemobj *> s(big->objs, big->objs + big->nobjs);
    for (uint32_t i = 0; i < small->nobjs; i++)
        if (!s.count(small->objs[i])) return false;
    return true;
}

int compare(const zkit_chemobj_container *a, const zkit_chemobj_container *b) {
    return ZBcompareRings(static_cast<int>(a->nobjs), reinterpret_cast<zkit_atom **>(const_cast<zkit_chemobj **>(a->objs)),
                          static_cast<int>(b->nobjs), reinterpret_cast<zkit_atom **>(const_cast<zkit_chemobj **>(b->objs)), 1);
}

bool set_intvec(PropAccessP pac, zkit_chemobj *o, const std::vector<int32_t> &v, ErrorFuncP ef) {
    PropValue *c = cell(*pac, o);
    if (!c) return false;
    ContextP ctx = pac->ctl && pac->ctl->father ? pac->ctl->father->context : nullptr;
    ZBfreePropValue(c, P_INTVEC, ctx, ef);
    PropValue tmp = pv_null;
    tmp.iv.size = static_cast<uint32_t>(v.size());
    tmp.iv.elements = const_cast<int32_t *>(v.data());
    *c = v.empty() ? pv_null : ZBdupPropValue(&tmp, P_INTVEC, pac->ps, ctx, ef);
    return v.empty() || c->iv.elements;
}

// ---- aromaticity --------------------------------------------------------------

// What the aromaticity test reads of a ring atom, loaded once per call.
struct AroAtom {
    int element, charge, free;
    bool excluded;  // an exotic element or a metal
    bool loaded;
};

// Work arrays of the aromaticity test, kept per thread between calls.
struct AroArrays {
    std::vector<zkit_atom *> atoms;
    std::vector<AroAtom> in;          // per ring atom
    std::vector<uint64_t> rmask;      // per ring atom, up to 64 rings: the rings through it
    // per ring atom: in an aromatic ring, pair, annulene, exocyclic, none
    // (a cation without free electrons, which contributes no electron)
    struct Marks {
        char arom, pair, annul, exo, none;
    };
    std::vector<Marks> marks;
    std::vector<char> queued;
    std::vector<signed char> pic;     // per atom: pi centre, -1 not yet known
    std::vector<int> flags, result;
    std::vector<int> eorder;          // per ring position: the order of the normal bond to the next atom, 0 without one
    std::vector<uint32_t> eoff;       // per ring: its first position in eorder
    std::vector<const zkit_bond *> ringbonds;  // bonds of the counted rings
    std::vector<const zkit_bond *> bondtable;  // ringbonds as an open table (past 32 of them)
    size_t bondmask = 0;
    std::vector<uint32_t> first, through, fill;
    std::vector<size_t> todo;         // a heap, smallest ring index on top
    std::vector<uint32_t> pending;    // marks set when a batch ends (zkring::pend_mark)
    std::vector<char> waiting;        // per ring: in the heap, to be examined
    std::vector<std::vector<uint32_t>> bysize;  // per ring size: the rings that were put in the heap
    std::vector<uint32_t> batch, same;
    // the Kekule graph of the ring atoms on one double bond: partner, bonds
    std::vector<int> kmate, koff, knb;
    std::vector<signed char> kknown;  // per ring position: -1 not asked, else the answer
    zkring::KekuleScratch kscratch;
};

// (the Kekule graph's arrays with them: its per-atom arrays and search
// scratch are as long as the atoms, its answers as eorder; its neighbours
// are told apart)
bool too_big(const AroArrays &w) { return w.atoms.capacity() > (1u << 16) || w.eorder.capacity() > (1u << 17) ||
                                          w.bondtable.capacity() > (1u << 18) || w.bysize.size() > (1u << 16) ||
                                          w.knb.capacity() > (1u << 18); }

struct Aro {
    Ctx &x;
    AroArrays &w;
    PropAccess el{}, ch{}, fe{}, pi{}, bo{}, rc{}, row{};
    PropAccessP out = nullptr;
    // (the switches are read where a rule asks for them)
    signed char strict_ = -1, exodb1pe_ = -1;
    PropDefinitionP rc_ps = nullptr;
    bool pi_held = true, row_held = true, rc_held = true;
    bool ringbonds_ready = false, kekule_ready = false;
    int model = 0;
    // flags per ring: 1 no pi atom, 2 odd bond, 4 excluded; result: R_AROMATIC.
    // Per ring atom (index in scratch): in an aromatic ring, pair, annulene, exocyclic.

    Aro(Ctx &c, AroArrays &arrays) : x(c), w(arrays) {}
    Aro(const Aro &) = delete;
    Aro &operator=(const Aro &) = delete;

    bool strict() {
        if (strict_ < 0) strict_ = ring_switch(params(out->ps), RingSwitch::kStrict) ? 1 : 0;
        return strict_ != 0;
    }
    bool exodb1pe() {
        if (exodb1pe_ < 0) exodb1pe_ = ring_switch(params(out->ps), RingSwitch::kExodb1pe) ? 1 : 0;
        return exodb1pe_ != 0;
    }

    int idx(zkit_atom *a) const { return static_cast<int>(a->scratch.l) - 1; }
    // The order of the normal bond from ring position i to the next atom; 0 without one.
    int edge_order(size_t ri, uint32_t i) const { return w.eorder[w.eoff[ri] + i]; }
    int double_bonds(zkit_atom *a) const {
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (a->bonds[i] && (geti(x.bt, a->bonds[i]) & kBondNormal) && geti(bo, a->bonds[i]) > 1) n++;
        return n;
    }
    // Whether another Kekule form puts the double bond of the atom at ring
    // position i, which lies off the ring, on one of its two ring edges: the
    // same atom then gives that edge's electron in every form.  The forms
    // of a structure differ only on cycles of alternating bonds, searched in
    // the graph of the ring atoms on one double bond (made the first time).
    [[gnu::noinline, gnu::cold]] bool double_may_move_in(size_t ri, uint32_t i) {
        if (!kekule_ready) kekule_graph();
        // (each answer kept per ring position: a ring is examined again)
        signed char &known = w.kknown[w.eoff[ri] + i];
        if (known >= 0) return known != 0;
        known = 0;
        zkit_chemobj_container *r = x.rings[ri];
        const uint32_t n = r->nobjs;
        const int k = idx(ring_atom(r, i));
        if (k < 0 || w.kmate[static_cast<size_t>(k)] < 0) return false;
        const int na = static_cast<int>(w.atoms.size());
        for (uint32_t side : {(i + 1) % n, (i + n - 1) % n}) {
            const int z = idx(ring_atom(r, side));
            if (z >= 0 && zkring::kekule_move(na, w.koff.data(), w.knb.data(), w.kmate.data(), k, z, w.kscratch)) {
                known = 1;
                break;
            }
        }
        return known != 0;
    }
    [[gnu::noinline, gnu::cold]] void kekule_graph() {
        const size_t na = w.atoms.size();
        // (the graph's vertices are the ring atoms, by their numbers)
        w.kmate.resize(na);
        w.koff.resize(na + 1);
        w.knb.clear();
        zkring::make_kekule_graph(
            static_cast<int>(na), w.kmate.data(), w.koff.data(),
            [&](int k) {
                zkit_atom *a = w.atoms[static_cast<size_t>(k)];
                int multiple = 0;
                for (uint32_t b = 0; b < a->nabonds; b++)
                    if (a->bonds[b] && geti(bo, a->bonds[b]) > 1) multiple++;
                return multiple == 1;
            },
            [&](int k, auto &&f) {
                zkit_atom *a = w.atoms[static_cast<size_t>(k)];
                for (uint32_t b = 0; b < a->nabonds; b++) {
                    zkit_bond *bd = a->bonds[b];
                    if (!bd || !(geti(x.bt, bd) & kBondNormal)) continue;
                    zkit_atom *o = ZBfindOtherBondAtom(bd, a);
                    f(o ? idx(o) : -1, geti(bo, bd));
                }
            },
            [&](int q) {
                w.knb.push_back(q);
                return true;
            });
        w.kknown.assign(w.eoff[x.rings.size()], -1);
        kekule_ready = true;
    }
    bool ring_bond(const zkit_bond *bd) {
        if (rc_held) return geti(rc, bd) != 0;
        // (a bond of two atoms is a bond of a ring only when both are ring
        // atoms, which are the numbered ones)
        if (bd->nbatoms == 2 && (!bd->atoms[0] || !bd->atoms[1] || !bd->atoms[0]->scratch.l || !bd->atoms[1]->scratch.l))
            return false;
        if (!ringbonds_ready) {
            // (asked only by some rules: the counted rings' bonds are
            // gathered the first time)
            w.ringbonds.clear();
            const bool envelopes = ring_switch(params(rc_ps), RingSwitch::kCountEnvelopes);
            for (auto *r : x.rings) {
                if (!x.counted(r, envelopes)) continue;
                for (uint32_t i = 0; i < r->nobjs; i++)
                    if (zkit_bond *b = x.ring_bond(r, i)) w.ringbonds.push_back(b);
            }
            // (a few are searched through, more go into a table)
            if (w.ringbonds.size() > 32) fill_bond_table();
            ringbonds_ready = true;
        }
        if (w.ringbonds.size() <= 32) return std::find(w.ringbonds.begin(), w.ringbonds.end(), bd) != w.ringbonds.end();
        for (size_t h = bond_slot(bd);; h = (h + 1) & w.bondmask) {
            if (w.bondtable[h] == bd) return true;
            if (!w.bondtable[h]) return false;
        }
    }
    // The counted rings' bonds in an open table of at least twice as many
    // cells (a bond is entered once, however many rings hold it).
    size_t bond_slot(const zkit_bond *bd) const {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(bd) >> 4) * 0x9e3779b97f4a7c15ULL >> 32) & w.bondmask;
    }
    void fill_bond_table() {
        size_t cells = 64;
        while (cells < 2 * w.ringbonds.size()) cells *= 2;
        w.bondtable.assign(cells, nullptr);
        w.bondmask = cells - 1;
        for (const zkit_bond *bd : w.ringbonds)
            for (size_t h = bond_slot(bd);; h = (h + 1) & w.bondmask) {
                if (w.bondtable[h] == bd) break;
                if (!w.bondtable[h]) {
                    w.bondtable[h] = bd;
                    break;
                }
            }
    }
    [[gnu::always_inline]] int picenter(zkit_atom *a) {
        if (pi_held) return geti(pi, a);
        const int k = idx(a);
        if (k >= 0 && w.pic[static_cast<size_t>(k)] >= 0) return w.pic[static_cast<size_t>(k)];
        const AroAtom *d = k >= 0 ? &in(k, a) : nullptr;
        const int Z = d ? d->element : geti(el, a);
        const int v = picenter_value(
            d ? d->free : geti(fe, a), d ? d->charge : geti(ch, a), Z, a,
            [&](const zkit_bond *b) { return geti(x.bt, b) == kBondNormal ? geti(bo, b) : -1; },
            [&]() {
                if (row_held) return static_cast<int>(geti(row, a));
                return pse_row(Z);
            });
        if (k >= 0) w.pic[static_cast<size_t>(k)] = static_cast<signed char>(v);
        return v;
    }

    AroAtom load(zkit_atom *a) const {
        AroAtom d{geti(el, a), geti(ch, a), geti(fe, a), false, true};
        const int G = d.element >= 0 && d.element <= ZB_MAXELEMENT ? eldata[d.element].group : 0;
        d.excluded = G > 16 || ZBelementIsMetal(d.element);
        return d;
    }

    // A ring atom's values, read the first time they are asked for (the
    // atoms of rings that are never looked at are not read).
    const AroAtom &in(int k, zkit_atom *a) {
        AroAtom &d = w.in[static_cast<size_t>(k)];
        if (!d.loaded) d = load(a);
        return d;
    }

    // 1 classified, 0 left for later.
    int examine(size_t ri, int stage) {
        zkit_chemobj_container *r = x.rings[ri];
        const uint32_t n = r->nobjs;
        // (the trace lines are made only while the rings are traced)
        const bool traced = zkdiag::traced(static_cast<uint32_t>(kTraceRing));
        if (traced) trace("check ring %ld size %d for aromaticity", static_cast<long>(ri + 1), static_cast<int>(n));
        int e = 0, p = 0, a = 0, xc = 0, heavy = 0;
        bool annulflag = false;
        auto exclude = [&](const char *why) {
            if (traced) trace("%s", why);
            w.flags[ri] |= 4;
            return 0;
        };
        for (uint32_t i = 0; i < n; i++) {
            zkit_atom *X = ring_atom(r, i);
            const int k = idx(X);
            const AroAtom d = k >= 0 ? in(k, X) : load(X);
            const int Z = d.element, C = d.charge, F = d.free;
            if (d.excluded) {
                const int G = Z >= 0 && Z <= ZB_MAXELEMENT ? eldata[Z].group : 0;
                if (G > 16) return exclude("ring contains exotic element");
                return exclude("ring contains metal");
            }
            if (Z > 10 && ++heavy >= 3) return exclude("ring contains too many heavy atoms");
            if (Z > 10 && strict() && double_bonds(X) > 1)
                return exclude("ring contains multi-db heavy atom");
            if (k >= 0 && w.marks[static_cast<size_t>(k)].arom) {
                if (w.marks[static_cast<size_t>(k)].pair) {
                    e += 2;
                    if (!strict() || double_bonds(X)) p++;
                } else {
                    if (F >= 2 && w.marks[static_cast<size_t>(k)].annul) p++;
                    if (!w.marks[static_cast<size_t>(k)].exo && !w.marks[static_cast<size_t>(k)].none) e++;
                }
                if (w.marks[static_cast<size_t>(k)].annul) annulflag = true;
                a++;
                continue;
            }
            const bool ringdb = edge_order(ri, i) >= 2 || edge_order(ri, (i + n - 1) % n) >= 2;
            if (ringdb && C >= 0) {
                if (Z == 16 && C == 0)
                    return exclude("ring contains neutral sulphur without charge and with ring double bond");
                e++;
                continue;
            }
            if (C == 0) {
                if (model != 2 && F > 0 && Z != 6 && Z != 14 && Z != 5 && Z != 32) {
                    int c = std::min(F, 2);
                    e += c;
                    if (c == 2) {
                        p++;
                        if (k >= 0) w.marks[static_cast<size_t>(k)].pair = 1;
                    }
                    if (model == 1) {
                        int exodb = 0;
                        for (uint32_t b = 0; b < X->nabonds; b++) {
                            zkit_bond *bd = X->bonds[b];
                            if (bd && geti(bo, bd) > 1 && !ring_bond(bd)) exodb++;
                        }
                        if (exodb == 1) xc++;
                    }
                    continue;
                }
                if (model == 1 && Z == 6 && picenter(X) != 0) {
                    int endo = 0, exob = 0;
                    for (uint32_t b = 0; b < X->nabonds; b++) {
                        zkit_bond *bd = X->bonds[b];
                        if (!bd || !(geti(x.bt, bd) & kBondNormal) || geti(bo, bd) <= 1) continue;
                        if (ring_bond(bd)) {
                            e++;
                            endo++;
                        } else {
                            exob++;
                            zkit_atom *o = ZBfindOtherBondAtom(bd, X);
                            if ((o && geti(el, o) == 6) || exodb1pe()) e++;
                        }
                    }
                    if (exob == 1) {
                        if (k >= 0) w.marks[static_cast<size_t>(k)].exo = 1;
                        xc++;
                        continue;
                    }
                    if (stage == 1 && endo >= 1) continue;
                }
                if (model == 0 && double_may_move_in(ri, i)) {
                    e++;
                    continue;
                }
                if (traced) trace("cannot decide whether atom contributes electrons, check again later");
                return 0;
            }
            // Charged atom.
            if (Z == 7 && C > 0) {
                bool ringdouble = false;
                for (uint32_t b = 0; b < X->nabonds; b++) {
                    zkit_bond *bd = X->bonds[b];
                    if (bd && geti(bo, bd) == 2 && ring_bond(bd)) ringdouble = true;
                }
                if (!ringdouble) return exclude("ring contains pos. charged N without double bond");
                if (model == 0 && double_may_move_in(ri, i)) {
                    e++;
                    continue;
                }
                return 0;
            }
            if (Z == 6 && C < 0 && ringdb) return exclude("ring contains neg. charged C with double bond");
            if (Z == 16 && C > 0 && !ringdb)
                return exclude("ring contains pos. charged S without double bond");
            int c = std::min(F, 2);
            if (c <= 0) {
                // A cation without free electrons (the carbon of a carbenium
                // ion) contributes no electron; the ring is still counted,
                // and so are the other rings through it once it is aromatic.
                if (C > 0) {
                    if (k >= 0) w.marks[static_cast<size_t>(k)].none = 1;
                    continue;
                }
                return exclude("ring contains neg. charged atom without free electrons");
            }
            e += c;
            if (c == 2) {
                p++;
                if (k >= 0) w.marks[static_cast<size_t>(k)].pair = 1;
            }
        }
        if (traced) trace("found %d electrons, %d electron pairs in aromatic system", e, p);
        auto aromatic = [&](bool markatoms) {
            w.result[ri] = 1;
            // (the marks are set when the batch of rings ends, commit())
            if (markatoms)
                for (uint32_t i = 0; i < n; i++) {
                    int k = idx(ring_atom(r, i));
                    if (k >= 0) zkring::pend_mark(w.pending, static_cast<uint32_t>(k), n);
                }
            if (traced) trace("ring %ld classfied as aromatic", static_cast<long>(ri + 1));
            return 1;
        };
        if (e % 4 == 2) {
            if (n < 11 || a >= 2) return aromatic(true);
            return 0;
        }
        if (n == 5 && p == 1 && annulflag) return aromatic(true);
        if (e % 4 == 0 && model != 1) {
            if (n < 7) {
                w.result[ri] = -1;
                if (traced) trace("ring %ld classfied as antiaromatic", static_cast<long>(ri + 1));
                return 1;
            }
            return 0;
        }
        if (stage == 0) return 0;
        if (model == 1) {
            if ((n == 5 || n == 6) && p >= 1 && (e == 7 || e == 8)) return aromatic(false);
            if (n == 6 && xc == 1 && a == 3 && e == 5) return aromatic(false);
        }
        return 0;
    }

    // The inputs: read where the structure holds them; the pi centres and
    // the ring-bond marks, when not held, by their own rules from what is
    // at hand (the values their computation would give), without making
    // them properties of the structure.
    bool inputs() {
        ZBinitPacs(x.ef, &el, &ch, &fe, &pi, &bo, &rc, &row, nullptr);
        if (!ZBneedMulti(x.major, x.ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_FORMAL_CHARGE), 0, &ch,
                         ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kB_ORDER), 0, &bo, ZBPROP(0)))
            return false;
        pi_held = ZBneedValid(ZBPROP(kA_PICENTER), x.major, x.ef, &pi) != 0;
        if (!pi_held) {
            row_held = ZBneedValid(ZBPROP(kA_PSE_ROW), x.major, x.ef, &row) != 0;
            if (!plain_rule(kA_PICENTER, ZBgetA_PICENTER, &x.ens->a) ||
                (!row_held && !plain_rule(kA_PSE_ROW, ZBgetTableProp, &x.ens->a))) {
                if (!x.need(kA_PICENTER, 0, &pi)) return false;
                pi_held = true;
            }
        }
        rc_held = ZBneedValid(ZBPROP(kB_RING_COUNT), x.major, x.ef, &rc) != 0;
        if (!rc_held) {
            PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(kB_RING_COUNT), 0);
            if (!ps || ps->pftype != PF_C ||
                __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != ZBgetRingProperties) {
                if (!x.need(kB_RING_COUNT, 0, &rc)) return false;
                rc_held = true;
            } else {
                rc_ps = ps;
                ringbonds_ready = false;
            }
        }
        return true;
    }

    bool run(PropAccessP pac) {
        out = pac;
        if (!inputs()) return false;
        model = globcontrol.aromaticitymodel;
        // Every atom's work cell starts empty; the ring atoms are numbered
        // (only they are looked at) and theirs are emptied again at the end.
        for (zkit_chemobj *o = x.ens->a.first; o; o = o->next) o->scratch = pv_null;
        w.atoms.clear();
        w.in.clear();
        for (auto *r : x.rings)
            for (uint32_t k = 0; k < r->nobjs; k++) {
                zkit_atom *a = ring_atom(r, k);
                if (!a || a->scratch.l) continue;
                a->scratch.l = static_cast<int32_t>(w.atoms.size()) + 1;
                w.atoms.push_back(a);
                w.in.push_back(AroAtom{});
            }
        const size_t na = w.atoms.size();
        w.marks.assign(na, AroArrays::Marks{0, 0, 0, 0, 0});
        if (!pi_held) w.pic.assign(na, -1);
        const size_t nr = x.rings.size();
        w.flags.assign(nr, 0);
        w.result.assign(nr, 0);
        w.eoff.resize(nr + 1);
        w.eorder.clear();
        // (up to 64 rings, the rings through each atom are a bit mask)
        const bool few = nr <= 64;
        if (few) w.rmask.assign(na, 0);
        for (size_t i = 0; i < nr; i++) {
            zkit_chemobj_container *r = x.rings[i];
            w.eoff[i] = static_cast<uint32_t>(w.eorder.size());
            // A ring with an atom that is no pi centre, or without a normal
            // bond between two of its atoms, is never looked at: its other
            // atoms and bonds are not read.
            for (uint32_t k = 0; k < r->nobjs && !w.flags[i]; k++) {
                zkit_atom *a = ring_atom(r, k);
                if (picenter(a) == 0) {
                    w.flags[i] |= 1;
                    break;
                }
                zkit_bond *bd = edge(a, ring_atom(r, (k + 1) % r->nobjs), x.bt, kBondNormal);
                if (!bd) w.flags[i] |= 2;
                w.eorder.push_back(bd ? geti(bo, bd) : 0);
                const int ka = idx(a);
                if (few && ka >= 0) w.rmask[static_cast<size_t>(ka)] |= uint64_t{1} << i;
            }
            w.eorder.resize(w.eoff[i] + r->nobjs, 0);
        }
        w.eoff[nr] = static_cast<uint32_t>(w.eorder.size());
        // Rings are classified one at a time, always the first in list order
        // that can be: a ring that could not be classified is looked at again
        // only after a ring through one of its atoms has been, since only
        // the marks of its atoms can change its outcome.
        if (few) {
            zkring::classify_in_stages(
                nr, [&](size_t i) { return (w.flags[i] & 7) || w.result[i] != 0; },
                [&](size_t i, int stage) { return examine(i, stage) != 0; },
                [&](size_t i) {
                    uint64_t t = 0;
                    for (uint32_t k = 0; k < x.rings[i]->nobjs; k++) {
                        const int a = idx(ring_atom(x.rings[i], k));
                        if (a >= 0) t |= w.rmask[static_cast<size_t>(a)];
                    }
                    return t;
                },
                [&](size_t i) { return x.rings[i]->nobjs; }, [&]() { commit(); });
            finish(pac);
            return true;
        }
        w.first.assign(na + 1, 0);
        for (size_t i = 0; i < nr; i++)
            for (uint32_t k = 0; k < x.rings[i]->nobjs; k++) {
                const int a = idx(ring_atom(x.rings[i], k));
                if (a >= 0) w.first[static_cast<size_t>(a) + 1]++;
            }
        for (size_t a = 0; a < na; a++) w.first[a + 1] += w.first[a];
        w.through.resize(w.first.back());
        w.fill.assign(w.first.begin(), w.first.end() - 1);
        for (size_t i = 0; i < nr; i++)
            for (uint32_t k = 0; k < x.rings[i]->nobjs; k++) {
                const int a = idx(ring_atom(x.rings[i], k));
                if (a >= 0) w.through[w.fill[static_cast<size_t>(a)]++] = static_cast<uint32_t>(i);
            }
        // (held: queued, or never to be examined again as it is classified
        // or left out; the rings through a classified ring's atoms are
        // mostly held, so this is the one test made for each of them)
        w.queued.resize(nr);
        for (size_t i = 0; i < nr; i++) w.queued[i] = (w.flags[i] & 7) || w.result[i] != 0;
        // The rings to examine are in a heap, smallest index on top, and in
        // a list per ring size; when the top ring is classified, every ring
        // of its size waiting is examined against the same marks before any
        // of theirs are set (as classify_in_stages does).  Entries of rings
        // examined already are passed over.
        w.todo.clear();
        w.waiting.assign(nr, 0);
        size_t maxsize = 0;
        for (size_t i = 0; i < nr; i++) maxsize = std::max<size_t>(maxsize, x.rings[i]->nobjs);
        if (w.bysize.size() < maxsize + 1) w.bysize.resize(maxsize + 1);
        for (auto &v : w.bysize) v.clear();
        w.pending.clear();
        auto enqueue = [&](size_t i) {
            w.queued[i] = 1;
            w.waiting[i] = 1;
            w.todo.push_back(i);
            std::push_heap(w.todo.begin(), w.todo.end(), std::greater<size_t>());
            w.bysize[x.rings[i]->nobjs].push_back(static_cast<uint32_t>(i));
        };
        auto touch = [&](size_t i) {
            for (uint32_t k = 0; k < x.rings[i]->nobjs; k++) {
                const int a = idx(ring_atom(x.rings[i], k));
                if (a < 0) continue;
                for (uint32_t t = w.first[static_cast<size_t>(a)]; t < w.first[static_cast<size_t>(a) + 1]; t++)
                    if (!w.queued[w.through[t]]) enqueue(w.through[t]);
            }
        };
        std::vector<uint32_t> &batch = w.batch, &same = w.same;
        for (int stage = 0; stage < 2; stage++) {
            for (size_t i = 0; i < nr; i++)
                if (!w.queued[i]) enqueue(i);
            while (!w.todo.empty()) {
                std::pop_heap(w.todo.begin(), w.todo.end(), std::greater<size_t>());
                const size_t i = w.todo.back();
                w.todo.pop_back();
                if (!w.waiting[i]) continue;
                w.waiting[i] = 0;
                if (!examine(i, stage)) {
                    w.queued[i] = (w.flags[i] & 7) != 0;
                    continue;
                }
                batch.assign(1, static_cast<uint32_t>(i));
                same.swap(w.bysize[x.rings[i]->nobjs]);
                for (uint32_t j : same) {
                    if (!w.waiting[j]) continue;
                    w.waiting[j] = 0;
                    if (examine(j, stage)) batch.push_back(j);
                    else w.queued[j] = (w.flags[j] & 7) != 0;
                }
                same.clear();
                commit();
                for (uint32_t b : batch) touch(b);
            }
            for (auto &v : w.bysize) v.clear();
        }
        finish(pac);
        return true;
    }

    // Sets the marks the rings of a batch made.
    void commit() {
        zkring::commit_marks(w.pending, [&](uint32_t k, bool annulene) {
            AroArrays::Marks &m = w.marks[k];
            m.arom = 1;
            if (annulene) m.annul = 1;
        });
    }

    void finish(PropAccessP pac) {
        for (size_t i = 0; i < x.rings.size(); i++) seti(*pac, x.rings[i], w.result[i]);
        for (zkit_atom *a : w.atoms) a->scratch = pv_null;
    }
};

}  // namespace

extern "C" {

int ZBringIsInAromaticEnvelope(zkit_control *rings, zkit_chemobj_container *ring,
                               PropAccessP aropac) {
    if (!rings || !ring || !aropac) return 0;
    for (zkit_chemobj *o = rings->first; o; o = o->next) {
        auto *r = ring_of(o);
        if (r == ring || geti(*aropac, r) != 1) continue;
        if (contains_all(r, ring)) return 1;
    }
    return 0;
}

int ZBgetRingProperties(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    if (!ens) return 0;
    ErrorFuncP ef = pac->errfunc;
    if (!ZBconstructRings(ens, ef)) return 0;
    const int code = code_of(pac);
    if (code == kR_LABEL) {
        // The key of the ring class, asked for after every construction:
        // the list alone numbers the rings.
        int32_t n = 0;
        for (zkit_chemobj *o = ens->r.first; o; o = o->next) seti(*pac, o, ++n);
        pac->ctl->modcount++;
        return 1;
    }
    Ctx x;
    if (!x.init(ens, ef)) return 0;
    const char *pl = params(pac->ps);
    auto envelopes = [&]() { return ring_switch(pl, RingSwitch::kCountEnvelopes); };
    switch (code) {
        case kE_NRINGS: seti(*pac, ens, static_cast<int32_t>(x.rings.size())); return 1;
        case kR_SIZE:
            for (auto *r : x.rings) seti(*pac, r, static_cast<int32_t>(r->nobjs));
            return 1;
        case kE_NSSSR:
        case kE_NESSSR:
        case kE_NENVELOPE: {
            uint64_t bit = code == kE_NSSSR ? kSSSR : code == kE_NESSSR ? kESSSR : kEnvelope;
            int32_t n = 0;
            for (auto *r : x.rings)
                if (x.type(r) & bit) n++;
            seti(*pac, ens, n);
            return 1;
        }
        case kA_RING_COUNT:
        case kB_RING_COUNT: {
            const bool env = envelopes();
            for (auto *r : x.rings) {
                if (!x.counted(r, env)) continue;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_chemobj *o = code == kA_RING_COUNT ? r->objs[i] : as_obj(x.ring_bond(r, i));
                    if (o) seti(*pac, o, geti(*pac, o) + 1);
                }
            }
            return 1;
        }
        case kR_INSATURATED: {
            PropAccess ar, bo;
            if (!x.need(kB_ISAROMATIC, 0, &ar) || !x.need(kB_ORDER, 0, &bo)) return 0;
            for (auto *r : x.rings) {
                int32_t n = 0;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_bond *b = x.ring_bond(r, i);
                    if (b && !geti(ar, b) && geti(x.bt, b) == kBondNormal && geti(bo, b) > 1) n++;
                }
                seti(*pac, r, n);
            }
            return 1;
        }
        case kR_HETERO: {
            PropAccess at, el;
            if (!x.need(kA_TYPE, 0, &at) || !x.need(kA_ELEMENT, 0, &el)) return 0;
            for (auto *r : x.rings) {
                int32_t n = 0;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_chemobj *a = r->objs[i];
                    int z = geti(el, a);
                    if (geti(at, a) == kAtomNormal && z != 6 && z != 1) n++;
                }
                seti(*pac, r, n);
            }
            return 1;
        }
        case kR_ATOMS:
        case kR_BONDS: {
            PropAccess lab;
            if (!x.need(code == kR_ATOMS ? static_cast<int>(kA_LABEL) : static_cast<int>(kB_LABEL), 0, &lab)) return 0;
            for (auto *r : x.rings) {
                std::vector<int32_t> v;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_chemobj *o = code == kR_ATOMS ? r->objs[i] : as_obj(x.ring_bond(r, i));
                    v.push_back(o ? geti(lab, o) : 0);
                }
                if (!set_intvec(pac, as_obj(r), v, ef)) return 0;
            }
            return 1;
        }
        case kA_RINGS:
        case kB_RINGS: {
            PropAccess rl;
            if (!x.need(kR_LABEL, 0, &rl)) return 0;
            const bool atoms = code == kA_RINGS;
            std::vector<std::vector<int32_t>> lists;
            std::vector<zkit_chemobj *> objs;
            zkit_control *ctl = atoms ? &ens->a : &ens->b;
            for (zkit_chemobj *o = ctl->first; o; o = o->next) {
                o->scratch = pv_null;
                o->scratch.l = static_cast<int32_t>(objs.size());
                objs.push_back(o);
            }
            lists.resize(objs.size());
            for (auto *r : x.rings) {
                if (!(x.type(r) & (kSSSR | kESSSR))) continue;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_chemobj *o = atoms ? r->objs[i] : as_obj(x.ring_bond(r, i));
                    if (o) lists[static_cast<size_t>(o->scratch.l)].push_back(geti(rl, r));
                }
            }
            for (size_t i = 0; i < objs.size(); i++) {
                if (!set_intvec(pac, objs[i], lists[i], ef)) return 0;
                objs[i]->scratch = pv_null;
            }
            return 1;
        }
        case kR_AROMATIC: {
            static constinit zkit::PerThread<AroArrays> keptarrays;
            static thread_local bool lent = false;
            zkit::Lend<AroArrays> kept(keptarrays.get(), lent, true, too_big);
            std::unique_ptr<AroArrays> own(kept.get() ? nullptr : new AroArrays);
            Aro aro(x, own ? *own : *kept.get());
            return aro.run(pac) ? 1 : 0;
        }
        case kA_ARORING_COUNT:
        case kB_ARORING_COUNT:
        case kB_ISAROMATIC:
        case kA_ISAROMATIC: {
            PropAccess ar;
            if (!x.need(kR_AROMATIC, 0, &ar)) return 0;
            const bool env = envelopes();
            auto add_bonds = [&](zkit_chemobj_container *r, bool set) {
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_bond *b = x.ring_bond(r, i);
                    if (!b || geti(x.bt, b) != kBondNormal) continue;
                    seti(*pac, b, set ? 1 : geti(*pac, b) + 1);
                }
            };
            for (auto *r : x.rings) {
                const bool aromatic = geti(ar, r) == 1;
                const uint64_t t = x.type(r);
                if (code == kA_ISAROMATIC) {
                    if (aromatic)
                        for (uint32_t i = 0; i < r->nobjs; i++) seti(*pac, r->objs[i], 1);
                } else if (code == kB_ISAROMATIC) {
                    if (aromatic || (!(t & kEnvelope) && ZBringIsInAromaticEnvelope(&ens->r, r, &ar)))
                        add_bonds(r, true);
                } else if (code == kA_ARORING_COUNT) {
                    bool count = aromatic && x.counted(r, env);
                    if (!count && aromatic && !env) {
                        for (auto *in : x.rings)
                            if (in != r && geti(ar, in) != 1 && contains_all(r, in)) {
                                trace("special case: count outer aromatic envelope ring with inner "
                                      "non-aromatic rings");
                                count = true;
                                break;
                            }
                    }
                    if (count)
                        for (uint32_t i = 0; i < r->nobjs; i++)
                            seti(*pac, r->objs[i], geti(*pac, r->objs[i]) + 1);
                } else {
                    if ((aromatic && x.counted(r, env)) ||
                        (!aromatic && !(t & kEnvelope) && ZBringIsInAromaticEnvelope(&ens->r, r, &ar)))
                        add_bonds(r, false);
                }
            }
            return 1;
        }
        case kB_ISALPHAARO: {
            PropAccess bc, ac;
            if (!x.need(kB_ARORING_COUNT, 0, &bc) || !x.need(kA_ARORING_COUNT, 0, &ac)) return 0;
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                zkit_bond *b = bond_of(o);
                if (geti(x.bt, b) != kBondNormal || geti(bc, b) != 0) continue;
                bool next = false;
                for (uint32_t i = 0; i < b->nbatoms; i++)
                    if (b->atoms[i] && geti(ac, b->atoms[i]) != 0) next = true;
                if (next) seti(*pac, o, 1);
            }
            return 1;
        }
        case kR_MOL_NUMBER: {
            PropAccess mn;
            if (!x.need(kA_MOL_NUMBER, 0, &mn)) return 0;
            for (auto *r : x.rings) {
                if (!r->nobjs) continue;
                int32_t k = geti(mn, r->objs[0]);
                for (uint32_t i = 1; i < r->nobjs; i++)
                    if (geti(mn, r->objs[i]) != k) k = 0;
                seti(*pac, r, k);
            }
            return 1;
        }
        case kR_SYSTEM: {
            const size_t nr = x.rings.size();
            std::vector<int32_t> sys(nr, 0);
            int32_t next = 0;
            for (size_t i = 0; i < nr; i++) {
                if (sys[i]) continue;
                sys[i] = ++next;
                trace("start new ringsystem with ring %ld", static_cast<long>(i + 1));
                std::vector<size_t> q{i};
                for (size_t qi = 0; qi < q.size(); qi++)
                    for (size_t j = 0; j < nr; j++) {
                        if (sys[j] || compare(x.rings[q[qi]], x.rings[j]) < 2) continue;
                        sys[j] = next;
                        trace("merge ring %ld into same system", static_cast<long>(j + 1));
                        q.push_back(j);
                    }
            }
            for (size_t i = 0; i < nr; i++) seti(*pac, x.rings[i], sys[i]);
            return 1;
        }
        case kA_SPIRO: {
            PropAccess rc;
            if (!x.need(kA_RING_COUNT, 0, &rc)) return 0;
            std::vector<std::vector<zkit_chemobj_container *>> per;
            std::vector<zkit_chemobj *> objs;
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                o->scratch = pv_null;
                o->scratch.l = static_cast<int32_t>(objs.size());
                objs.push_back(o);
            }
            per.resize(objs.size());
            for (auto *r : x.rings) {
                if (x.type(r) & kEnvelope) continue;
                for (uint32_t i = 0; i < r->nobjs; i++) per[static_cast<size_t>(r->objs[i]->scratch.l)].push_back(r);
            }
            for (size_t k = 0; k < objs.size(); k++) {
                if (geti(rc, objs[k]) > 1) {
                    int32_t n = 0;
                    for (size_t i = 0; i < per[k].size(); i++)
                        for (size_t j = i + 1; j < per[k].size(); j++)
                            if (compare(per[k][i], per[k][j]) == 1) n++;
                    seti(*pac, objs[k], geti(*pac, objs[k]) + n);
                }
                objs[k]->scratch = pv_null;
            }
            return 1;
        }
        case kB_RINGSIZE: {
            int found = 0;
            int set = ZBgetEnumPropCompParameter(pl, "ringset", "sssr:esssr,triple:k:full", 1, &found);
            if (set < 0) return 0;
            for (auto *r : x.rings) {
                const uint64_t t = x.type(r);
                bool in = set == 0 ? (t & kSSSR) != 0
                        : set == 1 ? (t & (kSSSR | kESSSR)) != 0
                        : set == 2 ? (t & (kSSSR | kESSSR | kK)) != 0
                                   : true;
                if (!in || r->nobjs >= 64) continue;
                for (uint32_t i = 0; i < r->nobjs; i++) {
                    zkit_bond *b = x.ring_bond(r, i);
                    if (!b || geti(x.bt, b) != kBondNormal) continue;
                    PropValue *c = cell(*pac, b);
                    if (c) c->u |= 1ULL << (r->nobjs - 1);
                }
            }
            return 1;
        }
        default: return ZBerror(ef, 30, "ZBgetRingProperties", 1);
    }
} catch (...) {
    zkit::report_exception("ZBgetRingProperties", pac->errfunc);
    // (the scratch cells that number the objects of some codes left clear,
    // as on return)
    const int code = code_of(pac);
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    zkit_control *ctl = code == kA_RINGS || code == kA_SPIRO ? &ens->a : code == kB_RINGS ? &ens->b : nullptr;
    if (ctl)
        for (zkit_chemobj *o = ctl->first; o; o = o->next) o->scratch = pv_null;
    return 0;
}

int ZBringIsFlatLikeAromat(zkit_chemobj_container *ring, PropAccessP xyz, PropAccessP element,
                           PropAccessP label, double tol5, double tolother) try {
    (void)label;
    if (!ring || ring->nobjs < 5 || ring->nobjs > 8 || !xyz) return 0;
    const uint32_t n = ring->nobjs;
    auto pos = [&](uint32_t i, double p[3]) {
        const PropValue *c = cell(*xyz, ring->objs[i % n]);
        if (!c || !c->fv.elements || c->fv.size < 3) return false;
        for (int k = 0; k < 3; k++) p[k] = c->fv.elements[k];
        return true;
    };
    auto isS = [&](uint32_t i) { return element && geti(*element, ring->objs[i % n]) == 16; };
    auto isM = [&](uint32_t i) { return element && ZBelementIsMetal(geti(*element, ring->objs[i % n])); };
    std::vector<double> ang(n);
    bool metal = false;
    double sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        double a[3], b[3], c[3];
        if (!pos(i, a) || !pos(i + 1, b) || !pos(i + 2, c)) return 0;
        double u[3], v[3], uu = 0, vv = 0, uv = 0;
        for (int k = 0; k < 3; k++) {
            u[k] = a[k] - b[k];
            v[k] = c[k] - b[k];
            uu += u[k] * u[k];
            vv += v[k] * v[k];
            uv += u[k] * v[k];
        }
        if (uu <= 0 || vv <= 0) return 0;
        double cs = std::max(-1.0, std::min(1.0, uv / std::sqrt(uu * vv)));
        ang[i] = std::acos(cs) * 180.0 / M_PI;
        sum += ang[i];
        if (isM(i) || isM(i + 1) || isM(i + 2)) metal = true;
    }
    const double ideal = 180.0 - 360.0 / n;
    if (std::fabs(sum - n * ideal) <= 2.0) return 1;
    for (uint32_t i = 0; i < n; i++) {
        double tol = (n == 5 ? tol5 : tolother) + ((isS(i) || isS(i + 1) || isS(i + 2)) ? 1.0 : 0.0) +
                     (metal ? 2.5 : 0.0);
        if (std::fabs(ang[i] - ideal) > tol) return 0;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBringIsFlatLikeAromat", nullptr);
    return 0;
}

}  // extern "C"

namespace zkring {

bool kekule_move(int n, const int *off, const int *nb, const int *mate, int x, int z, KekuleScratch &s) {
    if (x < 0 || z < 0 || x >= n || z >= n || mate[x] < 0 || mate[z] < 0) return false;
    const int y = mate[x], w = mate[z];
    if (y == z) return true;
    const size_t un = static_cast<size_t>(n);
    if (s.parent.size() < un) {
        const size_t old = s.base.size();
        s.parent.resize(un, -1);
        s.base.resize(un);
        for (size_t v = old; v < un; v++) s.base[v] = static_cast<int>(v);
        s.reached.resize(un, 0);
        s.used.resize(un, 0);
        s.blossom.resize(un, 0);
        s.seen.resize(un, 0);
    }
    int *parent = s.parent.data(), *base = s.base.data();
    char *reached = s.reached.data(), *used = s.used.data(), *blossom = s.blossom.data(), *seen = s.seen.data();
    // The partners of the search: x and z are out, their partners unpaired.
    auto match = [&](int v) { return v == x || v == z ? -2 : v == y || v == w ? -1 : mate[v]; };
    s.queue.clear();
    s.touched.clear();
    auto touch = [&](int v) {
        if (!reached[v]) {
            reached[v] = 1;
            s.touched.push_back(v);
        }
    };
    // (an atom searched from: in the queue once)
    auto enqueue = [&](int v) {
        touch(v);
        if (!used[v]) {
            used[v] = 1;
            s.queue.push_back(v);
        }
    };
    auto lca = [&](int a, int b) {
        s.marked.clear();
        for (;;) {
            a = base[a];
            seen[a] = 1;
            s.marked.push_back(a);
            if (match(a) < 0) break;
            a = parent[match(a)];
        }
        for (;;) {
            b = base[b];
            if (seen[b]) break;
            b = parent[match(b)];
        }
        for (int v : s.marked) seen[v] = 0;
        return b;
    };
    auto mark_path = [&](int v, int b, int child) {
        while (base[v] != b) {
            blossom[base[v]] = blossom[base[match(v)]] = 1;
            parent[v] = child;
            child = match(v);
            v = parent[match(v)];
        }
    };
    bool found = false;
    enqueue(y);
    for (size_t qi = 0; qi < s.queue.size() && !found; qi++) {
        const int v = s.queue[qi];
        for (int e = off[v]; e < off[v + 1] && !found; e++) {
            const int to = nb[e];
            if (match(to) == -2 || mate[to] < 0 || base[v] == base[to] || match(v) == to) continue;
            if (to == y || (match(to) >= 0 && parent[match(to)] != -1)) {
                const int cb = lca(v, to);
                mark_path(v, cb, to);
                mark_path(to, cb, v);
                // (every atom of a blossom has been reached)
                for (size_t t = 0, nt = s.touched.size(); t < nt; t++) {
                    const int i = s.touched[t];
                    if (!blossom[base[i]]) continue;
                    base[i] = cb;
                    enqueue(i);
                }
                for (int i : s.touched) blossom[i] = 0;
            } else if (parent[to] == -1) {
                parent[to] = v;
                touch(to);
                if (match(to) == -1) {
                    found = true;  // (w: the only other unpaired atom)
                    break;
                }
                enqueue(match(to));
            }
        }
    }
    for (int v : s.touched) {
        parent[v] = -1;
        base[v] = v;
        reached[v] = used[v] = blossom[v] = 0;
    }
    return found;
}

}  // namespace zkring
