// The relative configuration of ring substituents, kept on ring bonds: two
// adjacent ring stereocentres mark the bond that joins them (descriptor
// +1 or -1), two ring cis/trans centres further apart mark every bond of
// the shortest ring paths between them (+2 or -2).  The value names the
// labels of the substituents compared: the lower-labelled one of each
// centre first.
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "compute/zkit_xprops1_int.h"
#include "zkit_errfunc.h"
#include "zkit_mol.h"
#include "runtime/zkit_entry_int.h"

using namespace zb18;
using zkprop::atom_of;

namespace {

using namespace zkcodes;

constexpr uint32_t kTraceStereo = 0x80u;  // STEREO
constexpr int kSimpleRing = 1 | 2;       // R_TYPE sssr and esssr
constexpr size_t kMaxCandidates = 50;     // ring cis/trans centres considered
constexpr int kMaxPathAtoms = 100;        // atoms of all paths of one pair
constexpr int kRingCisTrans = 4;          // A_STEREOGENIC "ringct"

// The inputs every step reads.
struct Inputs {
    PropAccess stereo, rtype, label, bt, stereogenic;
    zkit_ens *ens;
};

zkit_chemobj_container *container(zkit_chemobj *o) { return reinterpret_cast<zkit_chemobj_container *>(o); }
zkit_atom *member(const zkit_chemobj_container *r, uint32_t i) { return reinterpret_cast<zkit_atom *>(r->objs[i]); }

// Neighbours over bonds with the normal bit.
std::vector<zkit_atom *> neighbours(const Inputs &in, zkit_atom *a) {
    std::vector<zkit_atom *> out;
    for (uint32_t i = 0; i < a->nabonds; ++i) {
        zkit_bond *b = a->bonds[i];
        if (!b || !(geti(in.bt, b) & kBondNormal)) continue;
        if (zkit_atom *x = ZBfindOtherBondAtom(b, a)) out.push_back(x);
    }
    return out;
}

long label(const Inputs &in, zkit_atom *a) { return a ? geti(in.label, a) : 0; }

// Label stereo usable for a pattern: a defined sense, +1 or -1.
int sense(const Inputs &in, zkit_atom *a) {
    int s = geti(in.stereo, a);
    return s == 1 || s == -1 ? s : 0;
}

// One stereocentre of a pair: its four neighbours, the neighbour toward
// the other centre (t), its ring neighbour on the other side (o) and its
// substituents, the lower-labelled first (NULL when missing).
struct Centre {
    zkit_atom *atom = nullptr, *t = nullptr, *o = nullptr, *primary = nullptr, *secondary = nullptr;
    std::vector<zkit_atom *> nb;
};

// Position of a label among the sorted labels of a centre's neighbours;
// 4 when it is not there.
int position(const Inputs &in, const Centre &c, long l) {
    std::vector<long> labels;
    for (zkit_atom *x : c.nb) labels.push_back(label(in, x));
    std::sort(labels.begin(), labels.end());
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == l) return static_cast<int>(i);
    return 4;
}

// Picks a centre's substituents among its neighbours that pass keep().
template <class Keep> void substituents(const Inputs &in, Centre &c, Keep keep) {
    for (zkit_atom *x : c.nb) {
        if (!keep(x)) continue;
        if (!c.primary) {
            c.primary = x;
        } else if (!c.secondary) {
            c.secondary = x;
            if (label(in, c.secondary) < label(in, c.primary)) std::swap(c.primary, c.secondary);
        }
    }
}

// The sign of the pattern of two centres; far is set for the long-distance
// form, which compares t and o the other way round.
int sign_of(const Inputs &in, const Centre &a, const Centre &b, bool far) {
    int sign = position(in, a, label(in, a.primary)) % 2 ? 1 : -1;
    sign *= sense(in, a.atom) * sense(in, b.atom);
    if (position(in, b, label(in, b.primary)) % 2 == 0) sign = -sign;
    const long s1b = label(in, a.secondary), s2b = label(in, b.secondary);
    const long ta = label(in, a.t), oa = label(in, a.o), tb = label(in, b.t), ob = label(in, b.o);
    const bool flips[] = {s1b < oa, s1b < ta, s2b < ob, s2b < tb, far ? oa < ta : ta < oa, far ? ob < tb : tb < ob};
    for (bool f : flips)
        if (f) sign = -sign;
    return sign;
}

// The writer of one computation: bonds set in it are not set again.
struct Writer {
    PropAccessP pac;
    const Inputs &in;
    std::unordered_set<zkit_bond *> done;

    bool set(zkit_bond *bond, int descriptor, const Centre &a, const Centre &b, const char *form) {
        if (!bond || done.count(bond)) return true;
        auto *o = reinterpret_cast<zkit_chemobj *>(bond);
        const long labels[] = {label(in, a.primary), label(in, a.secondary), label(in, b.primary),
                               label(in, b.secondary)};
        PropValue v = pv_null;
        v.l = descriptor;
        if (!ZBreplaceCompoundField(pac, o, 0, &v, 1)) return false;
        for (int f = 0; f < 4; ++f) {
            v = pv_null;
            v.l = static_cast<int32_t>(labels[f]);
            if (!ZBreplaceCompoundField(pac, o, f + 1, &v, 1)) return false;
        }
        done.insert(bond);
        ZBtrace(kTraceStereo, 0,
                "set %s bond %ld %ld to ring pattern %d with primary substituents %ld %ld secondary substituents %ld %ld",
                form, label(in, bond->atoms[0]), label(in, bond->atoms[1]), descriptor, labels[0], labels[2], labels[1],
                labels[3]);
        return true;
    }
};

// Adjacent ring stereocentres: the ring bond between them.
bool direct_form(Writer &w, const Inputs &in, int markbit) {
    for (zkit_chemobj *r = in.ens->r.first; r; r = r->next) {
        if (!(geti(in.rtype, r) & kSimpleRing)) continue;
        zkit_chemobj_container *ring = container(r);
        const uint32_t n = ring->nobjs;
        if (n < 3) continue;
        for (uint32_t d = 0; d < n; ++d) {
            zkit_atom *a0 = member(ring, d), *a = member(ring, (d + 1) % n), *b = member(ring, (d + 2) % n),
                      *a3 = member(ring, (d + 3) % n);
            if (!a0 || !a || !b || !a3) continue;
            a0->bits |= 1u << markbit;
            zkit_bond *bond = ZBfindBond(a, b, const_cast<PropAccess *>(&in.bt), kBondNormal);
            if (!bond || w.done.count(bond) || !sense(in, a) || !sense(in, b)) continue;
            Centre ca, cb;
            ca.atom = a;
            ca.t = b;
            ca.o = a0;
            ca.nb = neighbours(in, a);
            cb.atom = b;
            cb.t = a;
            cb.o = a3;
            cb.nb = neighbours(in, b);
            if (ca.nb.size() != 4 || cb.nb.size() != 4) continue;
            substituents(in, ca, [&](zkit_atom *x) { return x != b && x != a0; });
            substituents(in, cb, [&](zkit_atom *x) { return x != a && x != a3; });
            if (!w.set(bond, sign_of(in, ca, cb, false), ca, cb, "direct")) return false;
        }
    }
    return true;
}

// Ring cis/trans centres further apart: every bond of the shortest ring
// paths between two of them.
bool long_distance_form(Writer &w, const Inputs &in, int markbit) {
    std::vector<zkit_atom *> cand;
    for (zkit_chemobj *o = in.ens->a.first; o && cand.size() < kMaxCandidates; o = o->next)
        if (geti(in.stereogenic, o) == kRingCisTrans && sense(in, atom_of(o))) cand.push_back(atom_of(o));
    PropAccess *bt = const_cast<PropAccess *>(&in.bt);
    PropAccess *rt = const_cast<PropAccess *>(&in.rtype);
    zkit_atom *buf[kMaxPathAtoms];
    for (size_t i = 0; i < cand.size(); ++i)
        for (size_t j = i + 1; j < cand.size(); ++j) {
            // All shortest paths of the pair, each search avoiding the inner
            // atoms of the paths before it.
            std::vector<std::vector<zkit_atom *>> paths;
            std::vector<zkit_atom *> inner;
            int total = 0, limit = kMaxPathAtoms;
            bool overflow = false;
            for (;;) {
                const int len = ZBfindShortestPath(cand[i], cand[j], bt, kBondNormal, markbit, nullptr, nullptr,
                                                   static_cast<int>(inner.size()), inner.data(), limit, 0, nullptr, buf);
                if (len < 2) break;
                if (total + len > kMaxPathAtoms) {
                    overflow = true;
                    break;
                }
                total += len;
                paths.emplace_back(buf, buf + len);
                if (len == 2) break;
                inner.insert(inner.end(), buf + 1, buf + len - 1);
                limit = len;
            }
            if (overflow) continue;
            auto on_path = [&](zkit_atom *x) {
                for (const auto &p : paths)
                    if (std::find(p.begin(), p.end(), x) != p.end()) return true;
                return false;
            };
            for (const auto &p : paths) {
                Centre ca, cb;
                ca.atom = p.front();
                ca.t = p[1];
                cb.atom = p.back();
                cb.t = p[p.size() - 2];
                ca.o = ZBfindRingAtomPairNeighbor(ca.atom, ca.t, rt);
                cb.o = ZBfindRingAtomPairNeighbor(cb.atom, cb.t, rt);
                if (!ca.o || !cb.o) continue;
                ca.nb = neighbours(in, ca.atom);
                cb.nb = neighbours(in, cb.atom);
                if (ca.nb.size() != 4 || cb.nb.size() != 4) continue;
                substituents(in, ca, [&](zkit_atom *x) { return x != ca.o && !on_path(x); });
                substituents(in, cb, [&](zkit_atom *x) { return x != cb.o && !on_path(x); });
                if (!ca.secondary || !cb.secondary) continue;
                const int sign = 2 * sign_of(in, ca, cb, true);
                for (size_t k = 0; k + 1 < p.size(); ++k)
                    if (!w.set(ZBfindBond(p[k], p[k + 1], bt, kBondNormal), sign, ca, cb, "indirect")) return false;
            }
        }
    return true;
}

}  // namespace

extern "C" {

zkit_atom *ZBfindRingAtomPairNeighbor(zkit_atom *a, zkit_atom *b, PropAccessP rtypepac) {
    if (!a || !b || !rtypepac || !rtypepac->ctl) return nullptr;
    for (zkit_chemobj *r = rtypepac->ctl->first; r; r = r->next) {
        if (!(geti(*rtypepac, r) & kSimpleRing)) continue;
        zkit_chemobj_container *ring = container(r);
        const uint32_t n = ring->nobjs;
        for (uint32_t i = 0; i < n; ++i) {
            if (member(ring, i) != a) continue;
            zkit_atom *next = member(ring, (i + 1) % n), *prev = member(ring, (i + n - 1) % n);
            if (next == b) return prev;
            if (prev == b) return next;
        }
    }
    return nullptr;
}

int ZBgetB_RING_SUBSTITUENT_PATTERN(PropAccessP pac) try {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ps) return 0;
    zkit_majorobj *major = pac->ctl->father;
    Inputs in;
    in.ens = ens_of(pac);
    if (!need_all(major, pac->errfunc, 0,
                  {{ZBPROP(kA_LABEL_STEREO), &in.stereo}, {ZBPROP(kR_TYPE), &in.rtype}, {ZBPROP(kA_LABEL), &in.label},
                   {ZBPROP(kB_TYPE), &in.bt}, {ZBPROP(kA_STEREOGENIC), &in.stereogenic}}))
        return 0;
    // A recomputation starts from the default on every bond.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        if (PropValue *c = cell(*pac, o)) ZBsetPropValueToDefault(c, pac->ps, in.ens->context, pac->errfunc);
    const int markbit = ZBreserveBitSlot(&in.ens->a, nullptr);
    if (markbit < 0 || markbit > 31) return ZBerror(pac->errfunc, 30, "ZBgetB_RING_SUBSTITUENT_PATTERN", 1);
    ZBinitBitSlot(&in.ens->a, markbit, 0);
    Writer w{pac, in, {}};
    const bool ok = direct_form(w, in, markbit) && long_distance_form(w, in, markbit);
    ZBreleaseBitSlot(&in.ens->a, markbit);
    return ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBgetB_RING_SUBSTITUENT_PATTERN", pac ? pac->errfunc : nullptr);
    return 0;
}

}  // extern "C"
