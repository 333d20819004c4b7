// Charge and radical normalisation: structures from files and transforms
// carry charges and radicals in forms the rest of the toolkit does not
// expect (a charge stored only for the whole ensemble, metals written as
// neutral unbonded atoms, radicals that stand for ions, over-bonded atoms).
// These operations rewrite A_FORMAL_CHARGE, A_FREE_ELECTRONS and bond
// orders in place so that the structure becomes a closed-shell form.  Every
// change keeps shell electrons = valence + charge + free electrons, and an
// operation that changed free electrons taints their dependants (the
// charges stay as written).
#include <algorithm>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "runtime/zkit_trace_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTraceConnectivity = 1u << 10;
constexpr uint32_t kTraceCharge = 1u << 15;

enum : int { kC = 6, kN = 7, kO = 8, kF = 9, kNa = 11, kMg = 12, kP = 15, kS = 16, kCl = 17,
             kK = 19, kCa = 20, kZn = 30, kBr = 35, kI = 53 };

using zkdiag::trace;

bool odd(int n) { return (n % 2) != 0; }
bool is_metal(int z) { return z > 0 && z <= ZB_MAXELEMENT && eldata[z].ismetal != 0; }

// The access records one operation works through, and the edits it makes.
struct Work {
    zkit_ens *ens;
    zkit_majorobj *major;
    ErrorFuncP ef;
    PropAccess at{}, el{}, ch{}, fe{}, bt{}, bo{}, lab{};
    bool changed = false;  // free electrons were changed

    Work(zkit_ens *e, ErrorFuncP f) : ens(e), major(reinterpret_cast<zkit_majorobj *>(e)), ef(f) {
        ZBinitPacs(ef, &at, &el, &ch, &fe, &bt, &bo, &lab, nullptr);
    }
    // A_TYPE, A_ELEMENT, A_FORMAL_CHARGE, A_FREE_ELECTRONS, B_TYPE, B_ORDER
    // and the atom labels.
    bool need_all() {
        return ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_FORMAL_CHARGE), 0, &ch,
                           ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kA_ELEMENT), 0, &el,
                           ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &bo, ZBPROP(kA_LABEL), 0,
                           &lab, ZBPROP(0)) != 0;
    }
    bool normal(const zkit_atom *a) const { return geti(at, a) == kAtomNormal; }
    int z(const zkit_atom *a) const { return geti(el, a); }
    int charge(const zkit_atom *a) const { return geti(ch, a); }
    int electrons(const zkit_atom *a) const { return geti(fe, a); }
    long label(const zkit_atom *a) const { return geti(lab, a); }
    int order(const zkit_bond *b) const { return geti(bo, b); }
    bool exactly_normal(const zkit_bond *b) const { return b && geti(bt, b) == kBondNormal; }
    // Moves charge and free electrons together: shell electrons stay.
    void shift(zkit_atom *a, int dcharge, int delectrons) {
        seti(ch, a, geti(ch, a) + dcharge);
        seti(fe, a, geti(fe, a) + delectrons);
        if (delectrons) changed = true;
    }
    void add_electrons(zkit_atom *a, int n) {
        seti(fe, a, geti(fe, a) + n);
        if (n) changed = true;
    }
    void set_order(zkit_bond *b, int o) { seti(bo, b, o); }
    zkit_atom *other(zkit_bond *b, zkit_atom *a) const { return ZBfindOtherBondAtom(b, a); }
    // Type-1 carbons bonded to the atom over normal bonds.
    int carbon_neighbours(zkit_atom *a) const {
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || !(geti(bt, b) & kBondNormal)) continue;
            zkit_atom *o = other(b, a);
            if (o && normal(o) && z(o) == kC) n++;
        }
        return n;
    }
    // Bond orders changed: the valences derived from them go.
    void drop_valence() { ZBpurgeProperty(major, ZBPROP(kA_VALENCE), 0, ef); }
    // The dependants of the free electrons are recomputed on their next
    // request; the charges stay as set here.
    void finish() {
        if (changed) ZBtaintedProp(major, ZBPROP(kA_FREE_ELECTRONS), 0, ef);
    }
    template <class F> void each_atom(F f) {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) f(atom_of(o));
    }
};

}  // namespace

extern "C" {

int ZBdistributeEnsCharge(zkit_ens *ens, int force, ErrorFuncP ef) {
    if (!ens) return 0;
    Work w(ens, ef);
    PropAccess ec;
    ZBinitPac(&ec, ef);
    if (!ZBneedValid(ZBPROP(kE_CHARGE), w.major, ef, &ec) || !cell(ec, ens)) return 1;
    const long q = geti(ec, ens);
    // The atom sum: E_CHARGE recomputed from the formal charges.
    if (!ZBneedMulti(w.major, ef, ZBPROP(kA_ELEMENT), 0, &w.el, ZBPROP(kE_CHARGE), NEED_FORCE, &ec,
                     ZBPROP(kA_LABEL), 0, &w.lab, ZBPROP(kB_TYPE), 0, &w.bt, ZBPROP(0)))
        return 0;
    long sum = geti(ec, ens);
    if (sum == q) return 1;
    if (!ZBneedMulti(w.major, ef, ZBPROP(kA_FORMAL_CHARGE), 0, &w.ch, ZBPROP(kA_FREE_ELECTRONS), 0,
                     &w.fe, ZBPROP(0)))
        return 0;
    ensure_scope(&w.fe);
    // Ions: unbonded Mg, Ca and Zn give their free electrons up as charge.
    for (zkit_chemobj *o = ens->a.first; o && sum != q; o = o->next) {
        zkit_atom *a = atom_of(o);
        if (!in_scope(w.fe, o)) continue;
        bool bonded = false;
        for (uint32_t i = 0; i < a->nabonds && !bonded; i++) bonded = w.exactly_normal(a->bonds[i]);
        if (bonded) continue;
        const int z = w.z(a);
        if (z != kMg && z != kCa && z != kZn) continue;
        const int e = w.electrons(a);
        w.shift(a, e, -e);
        sum += e;
        trace(kTraceConnectivity, "set +2 charge to ion %ld", w.label(a));
    }
    // Radicals without special bonds, one unit each, towards the stored
    // charge: carbon, oxygen and sulphur for a missing positive charge, and
    // nitrogen and phosphorus unless missing positive with four bonds, only
    // in the second pass.
    for (int pass = 1; pass <= 2 && sum != q; pass++) {
        ensure_scope(&w.fe);
        for (zkit_chemobj *o = ens->a.first; o && sum != q; o = o->next) {
            zkit_atom *a = atom_of(o);
            if (!in_scope(w.fe, o) || !odd(w.electrons(a)) || ZBspecialBondCount(a, &w.bt) != 0)
                continue;
            const bool up = q > sum;
            if (pass == 1) {
                const int z = w.z(a);
                if (z == kC) continue;
                if ((z == kO || z == kS) && up) continue;
                if ((z == kN || z == kP) && !(up && a->nabonds == 4)) continue;
            }
            if (up) {
                w.shift(a, 1, -1);
                sum++;
            } else {
                w.shift(a, -1, 1);
                sum--;
            }
        }
    }
    // E_CHARGE holds the atom sum (with force the stored charge) and stays
    // through the tainting.
    const int oldlock = ZBsetPacLock(&ec, 1);
    w.finish();
    seti(ec, ens, static_cast<int32_t>(force ? q : sum));
    ZBsetPacLock(&ec, oldlock);
    return sum == q ? 1 : 0;
}

int ZBcorrectMultibondExcesses(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return -1;
    Work w(ens, ef);
    if (!ZBneedMulti(w.major, ef, ZBPROP(kA_TYPE), 0, &w.at, ZBPROP(kA_FREE_ELECTRONS), 0, &w.fe,
                     ZBPROP(kB_TYPE), 0, &w.bt, ZBPROP(kB_ORDER), 0, &w.bo, ZBPROP(0)))
        return -1;
    int count = 0;
    w.each_atom([&](zkit_atom *a) {
        if (!w.normal(a) || w.electrons(a) >= 0) return;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!w.exactly_normal(b) || w.order(b) <= 1) continue;
            zkit_atom *t = w.other(b, a);
            if (!t || !w.normal(t) || t->nabonds > 1) continue;
            w.set_order(b, w.order(b) - 1);
            w.add_electrons(a, 1);
            w.add_electrons(t, 1);
            count++;
            return;
        }
    });
    if (count) w.drop_valence();
    w.finish();
    return count;
}

int ZBprotonateToNeutral(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    Work w(ens, ef);
    if (!ZBneedMulti(w.major, ef, ZBPROP(kA_TYPE), 0, &w.at, ZBPROP(kA_FORMAL_CHARGE), 0, &w.ch,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &w.fe, ZBPROP(kA_ELEMENT), 0, &w.el,
                     ZBPROP(kB_TYPE), 0, &w.bt, ZBPROP(kB_ORDER), 0, &w.bo, ZBPROP(0)))
        return 0;
    long neg = 0, pos = 0;
    w.each_atom([&](zkit_atom *a) {
        if (!w.normal(a)) return;
        const int c = w.charge(a);
        if (c < 0) neg += c;
        else pos += c;
    });
    if (neg + pos == 0 || neg == 0) return 1;
    // The anions, in atom order; the atoms the hydrogens make come after
    // the last one, so the walk stops before them.
    std::vector<zkit_chemobj *> atoms = members_of(&ens->a);
    // Each hydrogen added with its anion, room for all made first: when a
    // hydrogen cannot be made, those added before it go again and the
    // anions take their charges and electrons back.
    struct Added {
        zkit_atom *anion, *h;
        int charge, electrons;  // the anion's before
    };
    std::vector<Added> added;
    added.reserve(static_cast<size_t>(-neg));
    for (zkit_chemobj *o : atoms) {
        zkit_atom *a = atom_of(o);
        if (!w.normal(a) || is_metal(w.z(a))) continue;
        // One hydrogen at a time: its bond takes an electron pair of the
        // anion's free electrons and one unit of its charge.
        while (w.charge(a) < 0 && w.electrons(a) >= 2 && neg + pos != 0 && neg != 0) {
            zkit_atom *const was = a;
            const int charge = w.charge(a), electrons = w.electrons(a);
            zkit_atom *h = ZBaddSingleHydrogen(ens, &a, 0, ef);
            if (!h) {
                // (the deletion hands the bond's electrons back: the values
                // are set as they were, not moved)
                for (size_t i = added.size(); i-- > 0;) {
                    ZBdeleteAtom(added[i].h, 0, 0, ef);
                    seti(w.ch, added[i].anion, added[i].charge);
                    seti(w.fe, added[i].anion, added[i].electrons);
                }
                if (!added.empty()) w.drop_valence();
                w.finish();
                return 0;
            }
            // (a record that ran out of bond cells has moved)
            if (a != was)
                for (Added &x : added)
                    if (x.anion == was) x.anion = a;
            added.push_back({a, h, charge, electrons});
            w.shift(a, 1, -2);
            neg++;
        }
        if (neg + pos == 0 || neg == 0) break;
    }
    if (!added.empty()) w.drop_valence();
    w.finish();
    return 1;
} catch (...) {
    zkit::report_exception("ZBprotonateToNeutral", ef);
    return 0;
}

int ZBchargeStrangeRadicals(zkit_ens *ens, int skiparo, ErrorFuncP ef) try {
    if (!ens) return 0;
    Work w(ens, ef);
    if (!w.need_all()) return 0;
    // The aromatic case: bond aromaticity and, per ring system, the
    // nitrogens of three bonds and at most one free electron not yet taken,
    // all obtained once when first needed.
    PropAccess aro;
    ZBinitPac(&aro, nullptr);
    bool aro_tried = false, aro_ok = false;
    // Each atom's ring system (1-based, 0 none) is kept in its scratch
    // field while the operation runs.
    std::vector<int> acceptors;  // per ring system
    auto aromatic_setup = [&]() {
        if (aro_tried) return aro_ok;
        aro_tried = true;
        if (skiparo) return false;
        if (!ZBneed(ZBPROP(kB_ISAROMATIC), w.major, 0, nullptr, &aro) || aro.slot < 0) return false;
        zkit_control *systems = ZBconstructRingsystems(ens, nullptr);
        if (!systems) return false;
        ZBclearScratchFields(&ens->a);
        int k = 0;
        for (zkit_chemobj *s = systems->first; s; s = s->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(s);
            int n = 0;
            k++;
            for (uint32_t i = 0; i < c->nobjs; i++) {
                zkit_atom *a = atom_of(c->objs[i]);
                if (!a) continue;
                obj(a)->scratch.l = k;
                if (w.normal(a) && w.z(a) == kN && w.electrons(a) <= 1 && a->nabonds == 3) n++;
            }
            acceptors.push_back(n);
        }
        aro_ok = true;
        return true;
    };
    auto neighbour = [&](zkit_atom *a) -> zkit_atom * {
        return a->nabonds == 1 && a->bonds[0] ? w.other(a->bonds[0], a) : nullptr;
    };
    int balance = 0;
    for (bool again = true; again;) {
        again = false;
        balance = 0;
        w.each_atom([&](zkit_atom *a) {
            const int f = w.electrons(a);
            const int n = static_cast<int>(a->nabonds);
            if (w.normal(a) && odd(f)) {
                const long l = w.label(a);
                const int z = w.z(a);
                zkit_atom *nb = neighbour(a);
                bool hit = false;
                if (z == kN && f == 1) {
                    w.shift(a, 1, -1);
                    trace(kTraceCharge, "charge N(.) to N(+) on atom %ld", l);
                    hit = true;
                } else if (z == kN && f == 3 && n == 1 && nb && w.z(nb) == kN && w.charge(nb) == 1) {
                    w.shift(a, -1, 1);
                    trace(kTraceCharge, "charge terminal =N(3.) to =N(-) on atom %ld", l);
                    hit = true;
                } else if (z == kN && f == 3 && n == 2 && a->bonds[0] && a->bonds[1] &&
                           aromatic_setup() && geti(aro, a->bonds[0]) && geti(aro, a->bonds[1])) {
                    const int s = obj(a)->scratch.l;
                    if (s > 0 && acceptors[static_cast<size_t>(s - 1)] > 0) {
                        acceptors[static_cast<size_t>(s - 1)]--;
                        w.shift(a, -1, 1);
                        trace(kTraceCharge,
                              "charge single aro -N(3.)- to -N(-)- in aromatic ring on atom %ld", l);
                        hit = true;
                    }
                } else if (z == kO && f == 5 && n == 1 && nb &&
                           ((w.z(nb) == kN && w.charge(nb) == 1) ||
                            (w.z(nb) == kO && odd(w.electrons(nb))))) {
                    w.shift(a, -1, 1);
                    hit = true;
                } else if ((z == kO || z == kS) && f == 3 &&
                           (n == 3 || (n == 2 && a->bonds[0] && a->bonds[1] &&
                                       (w.order(a->bonds[0]) == 2 || w.order(a->bonds[1]) == 2)))) {
                    w.shift(a, 1, -1);
                    hit = true;
                } else if ((z == kF || z == kCl || z == kBr || z == kI) && f == 7 && n == 0) {
                    w.shift(a, -1, 1);
                    hit = true;
                } else if ((z == kNa || z == kK) && f == 1 && n == 0) {
                    w.shift(a, 1, -1);
                    hit = true;
                }
                if (hit) again = true;
            }
            const int c = w.charge(a);
            if (c < 0) balance--;
            else if (c > 0) balance++;
        });
    }
    if (aro_ok) ZBclearScratchFields(&ens->a);
    // Balancing: a negative excess charges the neutral nitrogen with the
    // most carbon neighbours, a positive one the oxygen of one single bond
    // with the fewest (the first of equals); four or more such oxygens
    // leave the choice open.  Charging one candidate changes no other's
    // standing, so the candidates are taken in that order from one list.
    struct Candidate {
        zkit_atom *atom;
        int carbons;
    };
    std::vector<Candidate> cands;
    if (balance < 0) {
        w.each_atom([&](zkit_atom *a) {
            if (w.normal(a) && w.z(a) == kN && w.charge(a) == 0)
                cands.push_back({a, w.carbon_neighbours(a)});
        });
        std::stable_sort(cands.begin(), cands.end(),
                         [](const Candidate &x, const Candidate &y) { return x.carbons > y.carbons; });
        for (size_t i = 0; i < cands.size() && balance < 0; i++, balance++) {
            w.shift(cands[i].atom, 1, -1);
            trace(kTraceCharge, "in ens charge balancing, increase charge on %ld to %ld",
                  w.label(cands[i].atom), static_cast<long>(w.charge(cands[i].atom)));
        }
    } else if (balance > 0) {
        w.each_atom([&](zkit_atom *a) {
            if (!w.normal(a) || w.z(a) != kO || w.charge(a) != 0 || a->nabonds != 1) return;
            zkit_bond *b = a->bonds[0];
            if (!b || (w.exactly_normal(b) && w.order(b) != 1)) return;
            cands.push_back({a, w.carbon_neighbours(a)});
        });
        if (cands.size() < 4) {
            std::stable_sort(cands.begin(), cands.end(), [](const Candidate &x, const Candidate &y) {
                return x.carbons < y.carbons;
            });
            for (size_t i = 0; i < cands.size() && balance > 0; i++, balance--) {
                w.shift(cands[i].atom, -1, 1);
                trace(kTraceCharge, "in ens charge balancing, decrease charge on %ld to %ld",
                      w.label(cands[i].atom), static_cast<long>(w.charge(cands[i].atom)));
            }
        }
    }
    w.finish();
    return 1;
} catch (...) {
    zkit::report_exception("ZBchargeStrangeRadicals", ef);
    return 0;
}

int ZBaddMetalChargePairs(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    Work w(ens, ef);
    if (!w.need_all()) return 0;
    bool orders = false;
    std::vector<zkit_atom *> radicals;
    for (int pass = 0; pass <= 2; pass++) {
        long neg = 0, pos = 0;
        zkit_atom *metal = nullptr, *radical = nullptr;
        w.each_atom([&](zkit_atom *a) {
            if (!w.normal(a)) return;
            const int z = w.z(a);
            const int c = w.charge(a);
            if (c != 0) {
                if (c < 0) neg -= c;
                else pos += c;
                if (c > 0 && is_metal(z) && a->nabonds == 0) metal = a;
                return;
            }
            if (is_metal(z) && a->nabonds == 0) {
                const int g = z <= ZB_MAXELEMENT ? eldata[z].group : 0;
                const int k = g == 1 ? 1 : g == 2 ? 2 : g == 13 ? 3 : 0;
                if (k) {
                    static const char *const how[] = {
                        nullptr, "add single charge to neutral metal atom %ld element %ld",
                        "add double charge to neutral metal atom %ld element %ld",
                        "add triple charge to neutral metal atom %ld element %ld"};
                    w.shift(a, k, -k);
                    pos += k;
                    metal = a;
                    if (globcontrol.tracemask & kTraceCharge)
                        ZBtrace(kTraceCharge, 0, how[k], w.label(a), static_cast<long>(z));
                }
                return;
            }
            const int f = w.electrons(a);
            if ((z == kN || z == kO) && odd(f)) {
                radical = a;
                return;
            }
            if (pass == 1 && z == kS && odd(f)) {
                for (uint32_t i = 0; i < a->nabonds; i++) {
                    zkit_bond *b = a->bonds[i];
                    zkit_atom *o = b ? w.other(b, a) : nullptr;
                    if (!o || w.z(o) != kO || w.order(b) != 2) continue;
                    w.set_order(b, 1);
                    w.add_electrons(a, 1);
                    w.add_electrons(o, 1);
                    orders = true;
                    radical = o;
                    trace(kTraceCharge,
                          "move radical on sulphur atom %ld with =O to O atom %ld for later "
                          "negative O charge",
                          w.label(a), w.label(o));
                    break;
                }
                return;
            }
            if (pass == 2 && z == kO && a->nabonds == 1 && !odd(f) && a->bonds[0] &&
                w.order(a->bonds[0]) == 2) {
                zkit_bond *co = a->bonds[0];
                zkit_atom *x = w.other(co, a);
                if (!x) return;
                zkit_atom *enol = nullptr;
                zkit_bond *cc = nullptr;
                for (uint32_t i = 0; i < x->nabonds; i++) {
                    zkit_bond *b = x->bonds[i];
                    zkit_atom *c = b ? w.other(b, x) : nullptr;
                    if (!c || c == a || !w.normal(c) || w.z(c) != kC || c->nabonds != 3 ||
                        !odd(w.electrons(c)) || !w.exactly_normal(b) || w.order(b) != 1)
                        continue;
                    enol = c;
                    cc = b;
                }
                if (!enol) return;
                w.set_order(co, 1);
                w.set_order(cc, 2);
                w.add_electrons(enol, -1);
                w.add_electrons(a, 1);
                orders = true;
                radical = a;
                trace(kTraceCharge,
                      "move radical on enol carbon atom %ld with -C=C to O atom %ld for later "
                      "negative O charge",
                      w.label(enol), w.label(a));
            }
        });
        if (radical && metal && neg != pos) {
            w.shift(radical, -1, 1);
            neg++;
            trace(kTraceCharge, "add negative charge on radical %ld to compensate for metal %ld",
                  w.label(radical), w.label(metal));
        }
        if (radical) {
            if (!metal) break;
            // The pass again while the sums differ: each time the last
            // neutral N or O radical takes a negative charge, until none is
            // left.  The moves of the pass are all made, so the radicals
            // are those of one list, taken from its end.
            if (neg != pos) {
                radicals.clear();
                w.each_atom([&](zkit_atom *a) {
                    if (w.normal(a) && w.charge(a) == 0 && (w.z(a) == kN || w.z(a) == kO) &&
                        odd(w.electrons(a)))
                        radicals.push_back(a);
                });
                while (neg != pos && !radicals.empty()) {
                    zkit_atom *r = radicals.back();
                    radicals.pop_back();
                    w.shift(r, -1, 1);
                    neg++;
                    trace(kTraceCharge,
                          "add negative charge on radical %ld to compensate for metal %ld",
                          w.label(r), w.label(metal));
                }
            }
        }
        if (!metal || neg == pos) break;
    }
    if (orders) w.drop_valence();
    w.finish();
    return 1;
} catch (...) {
    zkit::report_exception("ZBaddMetalChargePairs", ef);
    return 0;
}

}  // extern "C"
