// Bond and charge normalisation: rules that rewrite the metal bonds, dative
// bonds, nitrate groups, hypervalent first-period centres, separated charges
// and enols of structures read from files into forms the valence model
// accepts.  Each rule works on a whole ensemble in place, moving free
// electrons (A_FREE_ELECTRONS) with every bond-order and charge change, and
// returns the number of changes it made.
#include <array>
#include <vector>

#include "perception/zkit_ring_int.h"
#include "runtime/zkit_trace_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

constexpr uint32_t kTraceConnectivity = 1u << 10;
constexpr uint32_t kTraceAresolv = 1u << 8;

using zkdiag::trace;

enum : int { kH = 1, kB = 5, kC = 6, kN = 7, kO = 8, kP = 15, kS = 16, kCl = 17, kAs = 33,
             kBr = 35, kSb = 51, kTe = 52, kI = 53 };

// Tellurium counts as a metal whatever the element table says. The range test comes before the
// lookup, so zero, negative and too large element numbers give false without indexing eldata.
bool is_metal(int z) {
    return z == kTe || (z > 0 && z <= ZB_MAXELEMENT && eldata[z].ismetal != 0);
}
// Comparing with 0 and not with 1 matters for negative counts: -1 % 2 is -1 in C++, and an atom at
// -1 free electrons must still count as odd.
bool odd(int n) { return (n % 2) != 0; }

// The access records of one rule run and the small walks they share.
struct Rules {
    zkit_ens *ens;
    zkit_majorobj *major;
    ErrorFuncP ef;
    // A rule must list in need_all each record that its helpers use. The helpers read without a
    // check, apart from label(), which tests its slot.
    PropAccess at{}, el{}, fe{}, ch{}, bt{}, bo{}, lab{}, aro{};
    // Cleared by ZBsetBondsComplex when the charges cannot be had. add_charge() then does nothing
    // while the electron moves still take place.
    bool charges = true;  // A_FORMAL_CHARGE may be changed

    Rules(zkit_ens *e, ErrorFuncP f) : ens(e), major(reinterpret_cast<zkit_majorobj *>(e)), ef(f) {
        ZBinitPacs(ef, &at, &el, &fe, &ch, &bt, &bo, &lab, &aro, nullptr);
    }
    bool need(int code, PropAccess *pac) {
        return ZBneed(ZBPROP(code), major, 0, ef, pac) != 0;
    }
    // Needs every (code, access) pair; false when one cannot be had.
    bool need_all(std::initializer_list<std::pair<int, PropAccess *>> l) {
        // Stops at the first property that cannot be had. The rules call this before their first
        // edit, so a failure leaves bonds, charges and electrons as they were.
        for (auto &p : l)
            if (!need(p.first, p.second)) return false;
        return true;
    }
    // Valences stored before the edits no longer fit the new orders and charges, so a rule drops
    // them once its edits are done.
    void drop_valence() { ZBpurgeProperty(major, ZBPROP(kA_VALENCE), 0, ef); }

    // The next pointer is read after the callback has run, so the callback must not remove the
    // current atom from the list. A return inside the callback only moves on to the next atom.
    template <class F> void each_atom(F f) {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) f(atom_of(o));
    }
    // Accepts null, so the result of other() can be passed straight in.
    bool normal_atom(const zkit_atom *a) const { return a && geti(at, a) == kAtomNormal; }
    int z(const zkit_atom *a) const { return geti(el, a); }
    int electrons(const zkit_atom *a) const { return geti(fe, a); }
    // There is no lower limit. Negative counts are meaningful here: they mark an atom with more
    // bonds than it has electrons for, and some rules test for them.
    void add_electrons(zkit_atom *a, int n) { seti(fe, a, geti(fe, a) + n); }
    void add_charge(zkit_atom *a, int n) {
        if (charges) seti(ch, a, geti(ch, a) + n);
    }
    int charge(const zkit_atom *a) const { return geti(ch, a); }
    // Tests one bit, so a bond whose type carries further bits also passes; exactly_normal() below
    // refuses such a bond.
    bool normal_bit(const zkit_bond *b) const { return b && (geti(bt, b) & kBondNormal); }
    bool exactly_normal(const zkit_bond *b) const { return b && geti(bt, b) == kBondNormal; }
    int order(const zkit_bond *b) const { return geti(bo, b); }
    long label(const zkit_atom *a) const { return lab.slot >= 0 ? geti(lab, a) : 0; }
    zkit_atom *other(zkit_bond *b, zkit_atom *a) const { return ZBfindOtherBondAtom(b, a); }

    // Turns a bond complex: order 0, and each atom gets the electrons of the
    // order back.
    void make_complex(zkit_bond *b) {
        // The order has to be read before complex_type() sets it to 0. Breaking a double bond
        // gives 2 electrons back to each atom.
        const int o = order(b);
        for (uint32_t i = 0; i < b->nbatoms; i++)
            if (b->atoms[i]) add_electrons(b->atoms[i], o);
        complex_type(b);
    }
    // The type and order of a complex bond, electrons left as they are.
    void complex_type(zkit_bond *b) {
        seti(bt, b, kBondComplex);
        seti(bo, b, 0);
    }
    void bond_labels(zkit_bond *b, long *l1, long *l2) const {
        *l1 = b->nbatoms > 0 ? label(b->atoms[0]) : 0;
        *l2 = b->nbatoms > 1 ? label(b->atoms[1]) : 0;
    }
};

}  // namespace

extern "C" {

// Works in three stages: single metal bonds picked by electron parity, then metals over connected
// carbons, then boron and carbonyl bonds. The later stages read the bond types and electron counts
// left by the earlier ones, so their order matters.
int ZBsetBondsComplex(zkit_ens *ens, PropAccessP flag, ErrorFuncP ef) try {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kA_TYPE, &r.at}, {kB_TYPE, &r.bt}, {kB_ORDER, &r.bo},
                     {kA_FREE_ELECTRONS, &r.fe}, {kA_ELEMENT, &r.el}, {kA_LABEL, &r.lab}}))
        return 0;
    // Charges are optional here, unlike the other properties: without them the bonds and electrons
    // are still changed.
    r.charges = ZBneedValid(ZBPROP(kA_FORMAL_CHARGE), r.major, ef, &r.ch) != 0;
    // h and n feed the hydrogen share test below and m decides whether the main loop runs at all;
    // rad is only traced.
    int h = 0, m = 0, rad = 0, n = 0;
    r.each_atom([&](zkit_atom *a) {
        if (!r.normal_atom(a)) return;
        n++;
        if (r.z(a) == kH) h++;
        else if (is_metal(r.z(a))) m++;
        else if (odd(r.electrons(a))) rad++;
    });
    trace(kTraceAresolv, "complex bond type change started: hydrogens %d metals %d radicals %d", h,
          m, rad);
    // True when some bond of y has a nonzero value in the caller's flag property. With no flag
    // property it is false for each atom, and the test below then depends on parity alone.
    auto flagged = [&](zkit_atom *y) {
        if (!flag || flag->slot < 0) return 0;
        for (uint32_t i = 0; i < y->nabonds; i++)
            if (y->bonds[i] && geti(*flag, y->bonds[i])) return 1;
        return 0;
    };
    int count = 0;
    // Repeats until a pass changes nothing, because giving a single bond's electron back flips the
    // parity of y and can change the outcome for another metal bonded to it.
    for (bool changed = true; changed && m;) {
        changed = false;
        r.each_atom([&](zkit_atom *x) {
            if (!r.normal_atom(x) || !is_metal(r.z(x))) return;
            trace(kTraceAresolv, "resolve potential complex bond atom %ld", r.label(x));
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *u = x->bonds[i];
                if (!r.normal_bit(u)) continue;
                zkit_atom *y = r.other(u, x);
                // A carbon whose only bond is the one to this metal keeps it.
                if (!y || (r.z(y) == kC && y->nabonds == 1)) continue;
                long l1, l2;
                r.bond_labels(u, &l1, &l2);
                const int o = r.order(u);
                // Equal means y is either unflagged with an even count or flagged with an odd one.
                // Such a bond is left alone unless y is a nitrogen or phosphorus with four or more
                // bonds. An unflagged radical or a flagged even atom goes to the else branch.
                if (odd(r.electrons(y)) == (flagged(y) != 0)) {
                    if (!((r.z(y) == kN || r.z(y) == kP) && y->nabonds >= 4)) continue;
                    r.add_electrons(y, o);
                    // Completes the lone pair on y. A nitrogen at +1 with four single bonds has 0
                    // free electrons: it gets 1 back, is odd, takes one more, and ends with 2
                    // electrons and charge 0.
                    if (odd(r.electrons(y))) {
                        r.add_electrons(y, 1);
                        r.add_charge(y, -1);
                        // The flag is tested first because charge(x) may be read only when the
                        // charges were obtained. A metal at zero or above is not raised.
                        if (r.charges && r.charge(x) < 0) r.add_charge(x, 1);
                    }
                    r.add_electrons(x, o);
                    // Both atoms already have their electrons here; make_complex() would add them
                    // a second time.
                    r.complex_type(u);
                    trace(kTraceAresolv, "make nitrogen/phosphorus bond %ld-%ld complex", l1, l2);
                } else {
                    // Keeps the bond of a metal with one or two bonds to a nonmetal when hydrogens
                    // are under a third of the normal atoms. With 12 atoms, 3 hydrogens give 9 <
                    // 12 and the bond stays, while 4 give 12 < 12, which is false, and it is made
                    // complex.
                    if (!is_metal(r.z(y)) && x->nabonds < 3 && 3 * h < n) continue;
                    r.make_complex(u);
                    trace(kTraceAresolv, "make radical bond %ld-%ld complex", l1, l2);
                }
                count++;
                changed = true;
                // The change may have altered the counts that other atoms are judged by, so the
                // rest of this metal's bonds wait for the next pass.
                return;  // one change per atom and pass
            }
        });
    }
    // Pi complexes: a metal bonded to three or more carbons some of which
    // are bonded to each other holds them through complex bonds.
    r.each_atom([&](zkit_atom *x) {
        if (!r.normal_atom(x) || !is_metal(r.z(x))) return;
        std::vector<zkit_bond *> cb;
        // At most 25 metal-carbon bonds are collected, which bounds the pair search below.
        for (uint32_t i = 0; i < x->nabonds && cb.size() < 25; i++) {
            zkit_bond *u = x->bonds[i];
            zkit_atom *y = r.normal_bit(u) ? r.other(u, x) : nullptr;
            if (y && r.normal_atom(y) && r.z(y) == kC) cb.push_back(u);
        }
        if (cb.size() <= 2) return;
        for (size_t i = 0; i < cb.size(); i++)
            for (size_t j = i + 1; j < cb.size(); j++) {
                zkit_atom *c1 = r.other(cb[i], x), *c2 = r.other(cb[j], x);
                if (!ZBfindBond(c1, c2, nullptr, 0)) continue;
                // A bond can occur in several pairs, and this test passes over one that is already
                // complex. For a chain C1-C2-C3 on the metal, pair 1-2 converts two bonds, pair
                // 1-3 is not bonded, and pair 2-3 converts just the third.
                if (r.exactly_normal(cb[i])) r.make_complex(cb[i]);
                if (r.exactly_normal(cb[j])) r.make_complex(cb[j]);
            }
    });
    // Dative bonds: four-bonded boron takes an electron from a radical
    // neighbour; a metal carbonyl becomes a complex bond to carbon monoxide.
    r.each_atom([&](zkit_atom *x) {
        if (!r.normal_atom(x)) return;
        // Four single bonds leave neutral boron at 3 - 4 = -1 electrons. A neutral nitrogen with
        // four single bonds has 5 - 4 = 1. Moving one electron brings both to 0, with boron at -1
        // and nitrogen at +1.
        if (r.z(x) == kB && x->nabonds == 4 && r.electrons(x) < 0) {
            for (uint32_t i = 0; i < x->nabonds; i++) {
                zkit_bond *u = x->bonds[i];
                zkit_atom *y = r.normal_bit(u) ? r.other(u, x) : nullptr;
                if (!r.normal_atom(y) || !odd(r.electrons(y))) continue;
                r.add_electrons(x, 1);
                r.add_electrons(y, -1);
                r.add_charge(x, -1);
                r.add_charge(y, 1);
                // Boron lacks a single electron, so the first radical neighbour is enough.
                break;
            }
            return;
        }
        if (!is_metal(r.z(x))) return;
        for (uint32_t i = 0; i < x->nabonds; i++) {
            zkit_bond *u = x->bonds[i];
            if (!r.normal_bit(u) || r.order(u) != 1) continue;
            zkit_atom *y = r.other(u, x);
            // Two bonds and no free electrons describe the carbon of M-C#O, with one single and
            // one triple bond. The checks that follow make sure of the triple bond and of an outer
            // atom with nothing else attached.
            if (!r.normal_atom(y) || r.z(y) != kC || r.electrons(y) != 0 || y->nabonds != 2) continue;
            zkit_bond *v = y->bonds[0] == u ? y->bonds[1] : y->bonds[0];
            zkit_atom *zt = v ? r.other(v, y) : nullptr;
            if (!zt || r.order(v) != 3 || zt->nabonds >= 2 || !odd(r.electrons(zt))) continue;
            // The carbon keeps both electrons of the metal bond and the metal gets one, the
            // balance coming from the outer atom. Carbon goes from 0 to 2 and a neutral oxygen
            // from 6 - 3 = 3 to 2, which is [C-]#[O+]. An even split by make_complex() would not
            // give this.
            r.complex_type(u);
            r.add_electrons(x, 1);
            r.add_electrons(y, 2);
            r.add_electrons(zt, -1);
            r.add_charge(zt, 1);
            r.add_charge(y, -1);
        }
    });
    r.drop_valence();
    return count;
} catch (...) {
    // The exception is reported and turned into 0 so that it does not pass through the C
    // interface.
    zkit::report_exception("ZBsetBondsComplex", ef);
    return 0;
}

}  // extern "C"

extern "C" {

// For a terminal atom x held to y by a complex or link bond, makes x-y a normal single bond and
// turns a bond from y to a radical z complex instead. The weak bond so moves from the end of the
// chain to its inside.
int ZBterminalLinkShift(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kB_TYPE, &r.bt}, {kA_TYPE, &r.at}, {kB_ORDER, &r.bo},
                     {kA_FREE_ELECTRONS, &r.fe}}))
        return 0;
    long count = 0;
    r.each_atom([&](zkit_atom *x) {
        if (!r.normal_atom(x) || x->nabonds != 1 || !x->bonds[0]) return;
        zkit_bond *u = x->bonds[0];
        const int t = geti(r.bt, u);
        if (t != kBondComplex && t != kBondLink) return;
        zkit_atom *y = r.other(u, x);
        if (!r.normal_atom(y)) return;
        for (uint32_t i = 0; i < y->nabonds; i++) {
            zkit_bond *v = y->bonds[i];
            if (v == u || !r.normal_bit(v)) continue;
            zkit_atom *z = r.other(v, y);
            // z must have at least three bonds and an odd electron count; the electron it gets
            // back from the broken bond then makes the count even.
            if (!r.normal_atom(z) || z->nabonds <= 2 || !odd(r.electrons(z))) continue;
            seti(r.bt, u, kBondNormal);
            seti(r.bo, u, 1);
            r.complex_type(v);
            // x pays one electron for its new bond and z gets one back. y loses one bond and gains
            // another, so its count is not touched.
            r.add_electrons(x, -1);
            r.add_electrons(z, 1);
            count++;
            // One shift uses up the weak bond of x, so no second neighbour may be tried.
            return;
        }
    });
    trace(kTraceConnectivity, "%ld terminal shifts", count);
    r.drop_valence();
    return static_cast<int>(count);
}

int ZBresolveFirstPeriodMultiDb(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kB_TYPE, &r.bt}, {kA_TYPE, &r.at}, {kB_ORDER, &r.bo}, {kA_ELEMENT, &r.el},
                     {kA_FREE_ELECTRONS, &r.fe}, {kA_FORMAL_CHARGE, &r.ch}}))
        return 0;
    int count = 0;
    r.each_atom([&](zkit_atom *x) {
        const int zx = r.z(x);
        // Carbon is left out because two double bonds are normal for it, as in C=C=C. Nitrogen is
        // passed over too, as are elements beyond number 10.
        if (!r.normal_atom(x) || x->nabonds < 2 || zx > 10 || zx == kC || zx == kN) return;
        zkit_bond *u1 = nullptr, *u2 = nullptr;
        for (uint32_t i = 0; i < x->nabonds && !u2; i++) {
            zkit_bond *u = x->bonds[i];
            if (!r.normal_bit(u) || r.order(u) != 2 || !r.normal_atom(r.other(u, x))) continue;
            (u1 ? u2 : u1) = u;
        }
        if (!u2) return;
        // Two double bonds at a first-period centre: the first becomes a
        // dative single bond, the pair going to the outer atom (O=O=O gives
        // O=[O+]-[O-]).  The other stays double, so no outer atom is left
        // a cation with one bond.
        zkit_atom *y1 = r.other(u1, x);
        seti(r.bo, u1, 1);
        // The outer atom gains its own electron from the broken bond and one from the centre. In
        // O=O=O it goes from 4 to 6 with charge -1, while the middle oxygen keeps 2, since the
        // electron it gets back is the one it gives away.
        r.add_electrons(y1, 2);
        seti(r.ch, y1, r.charge(y1) - 1);
        seti(r.ch, x, r.charge(x) + 1);
        count++;
    });
    r.drop_valence();
    return count;
}

// Cancels opposite charges on bonded atoms by moving one electron at a time from the negative to
// the positive one, so the total charge and electron count stay the same. Bond orders are not
// changed.
int ZBcombineCharges(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kA_FORMAL_CHARGE, &r.ch}, {kA_FREE_ELECTRONS, &r.fe}, {kA_ELEMENT, &r.el},
                     {kB_TYPE, &r.bt}, {kA_TYPE, &r.at}, {kB_ORDER, &r.bo}}))
        return 0;
    // Each atom remembers the charge it started with (once it matters) in
    // the work cells; index = scratch - 1.
    std::vector<zkit_atom *> atoms;
    r.each_atom([&](zkit_atom *a) {
        atoms.push_back(a);
        a->scratch = pv_null;
        a->scratch.l = static_cast<int32_t>(atoms.size());
    });
    // Memory holds the charge by which an atom is judged, which may differ from its present one.
    // It counts only while the matching remembered entry is set.
    std::vector<int> memory(atoms.size(), 0);
    std::vector<char> remembered(atoms.size(), 0);
    auto idx = [](const zkit_atom *a) { return static_cast<size_t>(a->scratch.l - 1); };
    // A carbon neighbour may take part only when x is one of these elements.
    auto takes_carbon = [&](int z) { return z == kB || z == kP || z == kAs || z == kSb || is_metal(z); };
    int count = 0;
    for (zkit_atom *x : atoms) {
        if (!r.normal_atom(x)) continue;
        const int zx = r.z(x);
        if (zx == kC) {
            // A carbon is considered as x only beside a charged boron.
            bool boron = false;
            for (uint32_t i = 0; i < x->nabonds && !boron; i++) {
                zkit_atom *y = r.normal_bit(x->bonds[i]) ? r.other(x->bonds[i], x) : nullptr;
                boron = y && r.z(y) == kB && r.charge(y) != 0;
            }
            if (!boron) continue;
        }
        const size_t k = idx(x);
        // An atom starts an exchange only if it is charged and its electron count is odd or
        // negative; a charged atom with a regular even count is left alone. An atom already
        // remembered as a neighbour keeps that value.
        if (r.charge(x) != 0 && (odd(r.electrons(x)) || r.electrons(x) < 0) && !remembered[k]) {
            memory[k] = r.charge(x);
            remembered[k] = 1;
        }
        if (!remembered[k]) continue;
        const int ref = memory[k];
        // Ends as soon as x is neutral. An x at +2 with two suitable neighbours at -1 goes to +1
        // and then to 0, adding 2 to the count.
        for (uint32_t i = 0; i < x->nabonds && r.charge(x) != 0; i++) {
            zkit_bond *u = x->bonds[i];
            zkit_atom *y = r.normal_bit(u) ? r.other(u, x) : nullptr;
            if (!r.normal_atom(y) || (r.z(y) == kC && !takes_carbon(zx))) continue;
            const size_t j = idx(y);
            const int yref = remembered[j] ? memory[j] : r.charge(y);
            if (!((ref > 0 && yref < 0) || (ref < 0 && yref > 0))) continue;
            const int step = yref < 0 ? 1 : -1;  // the charge y gains
            seti(r.ch, y, r.charge(y) + step);
            // Electrons move against the charge. With x at +1 and 1 electron and y at -1 and 6,
            // step is 1: y ends at 0 with 5 and x at 0 with 2.
            r.add_electrons(y, -step);
            seti(r.ch, x, r.charge(x) - step);
            r.add_electrons(x, step);
            if (!remembered[j]) {
                // Stores what is left of y's charge after this step. A y that began at -1 is
                // remembered as 0, so it fails the sign test for a later x.
                memory[j] = yref + step;
                remembered[j] = 1;
            }
            count++;
        }
        // A neutralised atom is forgotten, so later neighbours see its present charge of 0 and not
        // the one it began with.
        if (r.charge(x) == 0) remembered[k] = 0;
    }
    for (zkit_atom *a : atoms) a->scratch = pv_null;
    r.drop_valence();
    return count;
} catch (...) {
    zkit::report_exception("ZBcombineCharges", ef);
    return 0;
}

// Charges neutral atoms until the total q of the ensemble is zero or no candidate is left. Each
// step moves q towards zero without crossing it, so one call adds either positive or negative
// charges, not both.
int ZBinventCounterCharges(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kA_FORMAL_CHARGE, &r.ch}, {kA_FREE_ELECTRONS, &r.fe}, {kA_ELEMENT, &r.el},
                     {kA_TYPE, &r.at}}))
        return 0;
    int q = 0, metals = 0;
    r.each_atom([&](zkit_atom *a) {
        if (!r.normal_atom(a)) return;
        q += r.charge(a);
        if (is_metal(r.z(a))) metals++;
    });
    int count = 0;
    // Writes the charge outright, which is right only for atoms now at 0; the loop below makes
    // sure of that. A positive charge takes an electron away and a negative one adds it.
    auto set = [&](zkit_atom *a, int charge) {
        seti(r.ch, a, charge);
        r.add_electrons(a, -charge);
        q += charge;
        count++;
    };
    // Whether an oxygen is the terminal oxygen of an oxo acid group.
    auto oxo_anion_site = [&](zkit_atom *o) {
        // A neutral oxygen with one single bond has 6 - 1 = 5 free electrons, while a
        // double-bonded one has 4 and is refused. The neighbour must be something other than
        // carbon with at least three bonds.
        if (r.z(o) != kO || o->nabonds != 1 || r.electrons(o) != 5 || !o->bonds[0]) return false;
        zkit_atom *y = r.other(o->bonds[0], o);
        return y && r.z(y) != kC && y->nabonds > 2;
    };
    // The passes set the priority: a later pass's candidates are used only when the earlier ones,
    // taken in list order, did not bring q to zero.
    for (int pass = 1; pass <= 3 && q != 0; pass++) {
        for (zkit_chemobj *o = ens->a.first; o && q != 0; o = o->next) {
            zkit_atom *a = atom_of(o);
            if (!r.normal_atom(a) || r.charge(a) != 0) continue;
            const int z = r.z(a), n = static_cast<int>(a->nabonds);
            if (q < 0) {
                if ((pass == 1 && z == kN && r.electrons(a) > 0) || (pass == 2 && z == kS) ||
                    (pass == 3 && z == kI && n == 2)) {
                    set(a, 1);
                } else if (pass == 3 && metals == 1 && is_metal(z) && r.electrons(a) >= -q) {
                    // A sole metal takes the whole remaining charge in one change, if it has the
                    // electrons for it. With q at -3 it gains +3 and loses 3 electrons. q may be
                    // cleared only after both lines have used it.
                    seti(r.ch, a, r.charge(a) - q);
                    r.add_electrons(a, q);
                    q = 0;
                    count++;
                }
            } else if ((pass == 1 && (z == kCl || z == kBr || z == kI) && n == 0) ||
                       (pass == 2 && z == kB && n == 4) || (pass == 3 && oxo_anion_site(a))) {
                set(a, -1);
            }
        }
    }
    r.drop_valence();
    return count;
}

// Rewrites a neutral nitrogen with three single bonds to oxygen as a charge-separated group with
// one N=O, one N-[O-] and a positive nitrogen. The third oxygen stays as it is.
int ZBcorrectNitrate(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kA_ELEMENT, &r.el}, {kB_TYPE, &r.bt}, {kB_ORDER, &r.bo}, {kA_TYPE, &r.at},
                     {kA_FORMAL_CHARGE, &r.ch}, {kA_FREE_ELECTRONS, &r.fe}}))
        return 0;
    int count = 0;
    r.each_atom([&](zkit_atom *n) {
        if (!r.normal_atom(n) || r.z(n) != kN || r.charge(n) != 0 || n->nabonds != 3) return;
        zkit_atom *o[3];
        for (uint32_t i = 0; i < 3; i++) {
            zkit_bond *b = n->bonds[i];
            // An unsuitable bond gives null, which the next test refuses. All three oxygens are
            // checked before the first edit, so a group that does not fit is not half changed.
            o[i] = r.normal_bit(b) && r.order(b) == 1 ? r.other(b, n) : nullptr;
            if (!r.normal_atom(o[i]) || r.z(o[i]) != kO) return;
        }
        int step = 0;
        for (uint32_t i = 0; i < 3 && step < 2; i++) {
            // An oxygen that is already charged, as in a nitrate ion, keeps its charge, and the
            // two changes go to the other oxygens.
            if (r.charge(o[i]) != 0) continue;
            if (step == 0) {
                // The first uncharged oxygen gets the double bond and the second the negative
                // charge. Nitrogen goes from 2 electrons to 1 and then 0, while the oxygens go
                // from 5 to 4 and from 5 to 6.
                seti(r.bo, n->bonds[i], 2);
                r.add_electrons(o[i], -1);
                r.add_electrons(n, -1);
            } else {
                seti(r.ch, o[i], -1);
                r.add_electrons(o[i], 1);
                seti(r.ch, n, 1);
                r.add_electrons(n, -1);
            }
            step++;
        }
        count++;
    });
    r.drop_valence();
    return count;
}

// Finds all enols first and then edits them. The result is a status: 1 when the run completes,
// even with no enol found, and 0 when a property or an edit fails.
int ZBketonize(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    Rules r(ens, ef);
    if (!r.need_all({{kA_ELEMENT, &r.el}, {kA_ISAROMATIC, &r.aro}, {kA_TYPE, &r.at},
                     {kB_TYPE, &r.bt}, {kB_ORDER, &r.bo}, {kA_FREE_ELECTRONS, &r.fe}}))
        return 0;
    // The enols first, by list position: the edits move atom records.
    std::vector<zkit_atom *> atoms;
    r.each_atom([&](zkit_atom *a) {
        atoms.push_back(a);
        a->scratch = pv_null;
        a->scratch.l = static_cast<int32_t>(atoms.size()) - 1;
    });
    // Positions and not pointers are kept, so that an atom shared by two enols is looked up
    // through the same slot of atoms.
    std::vector<std::array<int32_t, 4>> enols;  // X, H, C, Z
    for (zkit_atom *x : atoms) {
        if (!r.normal_atom(x) || (r.z(x) != kO && r.z(x) != kS) || x->nabonds != 2) continue;
        zkit_atom *h = nullptr, *c = nullptr;
        for (uint32_t i = 0; i < 2; i++) {
            zkit_atom *y = x->bonds[i] ? r.other(x->bonds[i], x) : nullptr;
            if (!y) continue;
            if (r.z(y) == kH && y->nabonds == 1) h = y;
            else if (r.normal_atom(y) && r.z(y) == kC && !geti(r.aro, y) && y->nabonds == 3) c = y;
        }
        if (!h || !c) continue;
        for (uint32_t i = 0; i < c->nabonds; i++) {
            zkit_bond *b = c->bonds[i];
            if (!r.normal_bit(b) || r.order(b) != 2) continue;
            zkit_atom *z = r.other(b, c);
            // Z must have room for the hydrogen: a nitrogen with at least two free electrons, or a
            // carbon with three neighbours, which will then have four.
            if (!z || !((r.z(z) == kN && r.electrons(z) > 1) || (r.z(z) == kC && z->nabonds == 3)))
                continue;
            enols.push_back({x->scratch.l, h->scratch.l, c->scratch.l, z->scratch.l});
            // One double bond per enol is enough, as there is a single hydrogen to move.
            break;
        }
    }
    // The positions are already copied into enols, so the work cells can be cleared before the
    // edits begin.
    for (zkit_atom *a : atoms) a->scratch = pv_null;
    // C=Z drops, X-H goes, X-C rises and H-Z is made: the hydrogen moves
    // to Z and the enol becomes the keto form.
    for (const auto &e : enols) {
        zkit_atom **x = &atoms[static_cast<size_t>(e[0])], **h = &atoms[static_cast<size_t>(e[1])];
        zkit_atom **c = &atoms[static_cast<size_t>(e[2])], **z = &atoms[static_cast<size_t>(e[3])];
        // Both reductions come before both increases, so no valence is exceeded on the way: the
        // bond orders at C sum to 4, 3 and 4 again, and those at H to 1, 0 and 1. The chain stops
        // at the first edit that fails.
        if (!ZBeditBond(c, z, 0, 0, 1, kBondNormal, ef) || !ZBeditBond(x, h, 0, 0, 1, kBondNormal, ef) ||
            !ZBeditBond(x, c, 1, 0, 1, kBondNormal, ef) || !ZBeditBond(h, z, 1, 0, 1, kBondNormal, ef))
            return 0;
    }
    if (!enols.empty()) r.drop_valence();
    return 1;
} catch (...) {
    zkit::report_exception("ZBketonize", ef);
    return 0;
}

}  // extern "C"
