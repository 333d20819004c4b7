// Bond editing with consistent electron bookkeeping: homolytic and
// heterolytic order changes, deletion and cutting with capping atoms or
// hydrogens; bond changes over atom lists with all bond types; flipping the
// configuration of a double bond and the drawing flags of a bond.
#include <cmath>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"
#include "runtime/zkit_entry_int.h"

using namespace zkedit;

namespace {

// Error codes handed to ZBerror, with arguments that differ by code: kNoElectrons goes with an
// atom label, the electrons needed and the electrons present, kNoBond with two labels and the atom
// count, kOrderRange with the order that was asked for. A new use of a code has to pass the same
// arguments in the same order.
constexpr int kBadBond = 46;
constexpr int kNoElectrons = 230;
constexpr int kNoBond = 243;
constexpr int kClassicAtoms = 244;
constexpr int kOrderRange = 245;
constexpr int kWouldDelete = 246;
constexpr int kHbondAtoms = 247;
constexpr int kDativeAtoms = 248;
constexpr int kThreeCenterAtoms = 249;
constexpr int kAngleAtoms = 250;
constexpr int kTorsionAtoms = 251;
constexpr int kNobondAtoms = 252;
constexpr int kSelfBond = 280;
constexpr int kRadical = 325;
constexpr int kSuperatomNotTerminal = 412;
constexpr int kNullObject = 424;

// A query atom standing for a superatom (query type 18 to 55) takes a
// single bond only: true when `a` is one and already has a bond.
bool bonded_query_superatom(zkit_ens *ens, zkit_atom *a, const PropAccess &at) {
    // The query data is looked up only for a query atom that already has a bond, and only if it is
    // valid now. Without valid query data the answer is false, so the bond is allowed.
    if (iv(at, a) != kAtomQuery || !a->nabonds) return false;
    PropAccess q;
    ZBinitPac(&q, nullptr);
    if (!ZBneedValid(ZBPROP(kA_QUERY), major(ens), nullptr, &q)) return false;
    const int64_t type = zkprop::int_field(q, a, "type", 0);
    return type >= 18 && type <= 55;
}

// The first bond of a that holds b and whose type shares a bit with mask
// (any bond when mask is 0).
zkit_bond *find_bond(zkit_atom *a, zkit_atom *b, const PropAccess &bt, int mask) {
    // Membership is tested against the whole atom list of the bond, so a bond over three or four
    // atoms is found too. With several bonds between the same atoms, the order in a->bonds
    // decides.
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (!x) continue;
        bool holds = false;
        for (uint32_t j = 0; j < x->nbatoms && !holds; j++) holds = x->atoms[j] == b;
        if (holds && (!mask || (iv(bt, x) & mask))) return x;
    }
    return nullptr;
}

// kA_LABEL reads the atom list, and every other code reads the bond list, so `o` has to be an
// object of the matching kind. The result is 0 when the property is not found.
long label_of(zkit_ens *ens, const void *o, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    const zkit_control *list = code == kA_LABEL ? &ens->a : &ens->b;
    if (!ZBfindPropertyOnChemobjList(ZBgetPropDefinitionFromID(code, 0),
                                     const_cast<zkit_control *>(list), 0, nullptr, &pac))
        return 0;
    return iv(pac, o);
}

// The property accesses shared by ZBeditBond and its helpers: free electrons, formal charge, bond
// type, atom type and bond order. They must be bound by ZBneedMulti before a helper reads or
// writes through them.
struct EditPacs {
    PropAccess fe, charge, bt, at, order;
};

// Adds one hydrogen to *a with the electron bookkeeping of a new bond.
bool add_hydrogen(zkit_ens *ens, zkit_atom **a, const EditPacs &p, ErrorFuncP ef) {
    // Nothing is booked unless the hydrogen was made. Each end then pays one electron for the new
    // single bond. `a` is passed on as a pointer to the caller's pointer, so later steps must go
    // on using *a.
    zkit_atom *h = ZBaddSingleHydrogen(ens, a, 0, ef);
    if (!h) return false;
    addiv(p.fe, *a, -1);
    addiv(p.fe, h, -1);
    return true;
}

// A capping atom of element z bonded to *a (mode 5).
zkit_atom *add_cap(zkit_ens *ens, zkit_atom **a, int z, const EditPacs &p, const PropAccess &el,
                   ErrorFuncP ef) {
    zkit_atom *c = ZBcreateLinkedAtom(ens, 4, ef);
    if (!c) return nullptr;
    // The element is set before the table properties, so the cap starts
    // with its own element's electrons.
    setiv(el, c, z);
    setiv(p.at, c, 1);
    ZBinitAtomTableProps(c, 0, ef);
    if (!ZBaddBond(a, &c, kBondNormal, 1, 0, ef, nullptr, nullptr)) {
        ZBdeleteAtom(c, 0, 1, ef);
        return nullptr;
    }
    addiv(p.fe, *a, -1);
    addiv(p.fe, c, -1);
    return c;
}

PropDefinitionP def(int code) { return ZBgetPropDefinitionFromID(code, 0); }

// Declares a change of `changed` while `keep` stays locked: false when
// the values that depend on it could not all be let go.
bool taint_keeping(zkit_ens *ens, int changed, const PropAccess &keep, ErrorFuncP ef) {
    // The lock is a local object and has to outlive the call below it: `keep` holds values the
    // edit has just written by hand, which must not go together with the values that depend on
    // `changed`.
    SlotLock lock;
    lock.take(keep);
    return ZBtaintedPropPS(ens, def(changed), 0, ef) != 0;
}

void purge_keeping(zkit_ens *ens, int purged, const PropAccess &keep, ErrorFuncP ef) {
    SlotLock lock;
    lock.take(keep);
    ZBpurgeProperty(ens, ZBPROP(purged), 0x6, ef);
}

}  // namespace

extern "C" {

// Finds the bond, runs one mode, then lets go of the values that depend on order and electrons.
// Modes 0 and 1 lower and raise the order with electrons shared evenly, 2 and 3 do so with a pair
// going to or coming from a2, 4 deletes, 5 and 6 cut and fill the open ends with capping atoms or
// hydrogens. A negative n means the whole order in modes 0, 2 and 6. Returns 1 on success and 0 on
// failure; an unknown mode returns 1 with the bond unchanged.
int ZBeditBond(zkit_atom **a1, zkit_atom **a2, int mode, int rebuild, int n, int btype,
               ErrorFuncP ef) {
    if (!a1 || !a2 || !*a1 || !*a2) return ZBerror(ef, kNullObject);
    if (*a1 == *a2) return ZBerror(ef, kSelfBond);
    zkit_ens *ens = ens_of(*a1);
    if (!ens || ens_of(*a2) != ens) return ZBerror(ef, kBadBond, 0, 0, 0L);
    EditPacs p;
    ZBinitPacs(ef, &p.fe, &p.charge, &p.bt, &p.at, &p.order, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_FREE_ELECTRONS), 0, &p.fe,
                     ZBPROP(kA_FORMAL_CHARGE), 0, &p.charge, ZBPROP(kB_TYPE), 0, &p.bt,
                     ZBPROP(kA_TYPE), 0, &p.at, ZBPROP(kB_ORDER), 0, &p.order, PropArg(0)))
        return 0;
    // A btype of 0 accepts a bond of any type. `b` may stay null: modes 1 and 3 then create the
    // bond, while the other known modes return 0.
    zkit_bond *b = find_bond(*a1, *a2, p.bt, btype);
    const bool normal = b && (iv(p.bt, b) & kBondNormal);
    bool tainted = true;
    // A cut that fails once it changed the bond still lets go of what was
    // computed from the old bond, then fails.
    bool cut_short = false;
    switch (mode) {
        case 0: {
            if (!b) return 0;
            const int order = iv(p.order, b);
            if (n < 0) n = order;
            // Lowering a triple bond by n = 1 leaves order 2 and gives each atom one electron
            // back. When n reaches the order, or the bond is not a normal one, the bond goes
            // altogether.
            if (normal && n < order) {
                setiv(p.order, b, order - n);
                addiv(p.fe, *a1, n);
                addiv(p.fe, *a2, n);
            } else if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) {
                return 0;
            }
            break;
        }
        case 1: {
            // Only a normal bond uses up free electrons. For another requested type n becomes 0,
            // so the check below asks for none and nothing is subtracted.
            if (btype != 0 && btype != kBondNormal) n = 0;
            // Both atoms are checked before anything is written, so a refusal leaves bond and
            // electrons as they were. The superatom test below follows the same rule.
            for (zkit_atom *a : {*a1, *a2}) {
                const int have = iv(p.fe, a);
                if (have < n)
                    return ZBerror(ef, kNoElectrons, label_of(ens, a, kA_LABEL), n,
                                   static_cast<long>(have));
            }
            for (zkit_atom *a : {*a1, *a2})
                if (bonded_query_superatom(ens, a, p.at))
                    return ZBerror(ef, kSuperatomNotTerminal, label_of(ens, a, kA_LABEL));
            bool isnormal = normal;
            if (!b) {
                b = ZBaddBond(a1, a2, btype ? btype : kBondNormal, 1, 0, ef, nullptr, nullptr);
                if (!b) return 0;
                if (n > 1) setiv(p.order, b, n);
                // `normal` was worked out while there was no bond, so the type is read back from
                // the new one. Otherwise a freshly made normal bond would cost its atoms no
                // electrons.
                isnormal = iv(p.bt, b) & kBondNormal;
            } else {
                addiv(p.order, b, n);
            }
            if (isnormal) {
                addiv(p.fe, *a1, -n);
                addiv(p.fe, *a2, -n);
            }
            break;
        }
        case 2: {
            if (!b) return 0;
            const int order = iv(p.order, b);
            if (n < 0) n = order;
            if (normal && n < order) {
                setiv(p.order, b, order - n);
                // The pair goes to a2. Taking a double bond down by n = 1 gives a1 0 electrons and
                // a2 2, where an even split would give 1 each; the charges below become one higher
                // on a1 and one lower on a2.
                addiv(p.fe, *a1, n - 1);
                addiv(p.fe, *a2, n + 1);
            } else {
                if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
                // After a deletion only the shift of one electron from a1 to a2 is booked here,
                // not the n - 1 and n + 1 of the partial case above.
                addiv(p.fe, *a2, 1);
                addiv(p.fe, *a1, -1);
            }
            addiv(p.charge, *a1, 1);
            addiv(p.charge, *a2, -1);
            break;
        }
        case 3: {
            if (btype != 0 && btype != kBondNormal) n = 0;
            // The reverse of mode 2: a2 brings the pair. For n = 1, a1 needs 0 free electrons and
            // a2 needs 2; for n = 2 they need 1 and 3. Both are checked before the bond is
            // touched.
            if (iv(p.fe, *a1) < n - 1)
                return ZBerror(ef, kNoElectrons, label_of(ens, *a1, kA_LABEL), n - 1,
                               static_cast<long>(iv(p.fe, *a1)));
            if (iv(p.fe, *a2) < n + 1)
                return ZBerror(ef, kNoElectrons, label_of(ens, *a2, kA_LABEL), n + 1,
                               static_cast<long>(iv(p.fe, *a2)));
            if (!b) {
                b = ZBaddBond(a1, a2, kBondNormal, 1, 0, ef, nullptr, nullptr);
                if (!b) return 0;
                if (n > 1) setiv(p.order, b, n);
            } else {
                addiv(p.order, b, n);
            }
            addiv(p.fe, *a1, 1 - n);
            addiv(p.fe, *a2, -(n + 1));
            addiv(p.charge, *a1, -1);
            addiv(p.charge, *a2, 1);
            // The electron counts were just set by hand together with the charges, so they stay
            // locked while the values that depend on the charge go. The result is kept rather than
            // returned at once, so that the common steps after the switch still run.
            tainted = taint_keeping(ens, kA_FORMAL_CHARGE, p.fe, ef);
            break;
        }
        case 4:
            if (!b) return 0;
            if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
            break;
        case 5: {
            if (!b) return 0;
            PropAccess el;
            ZBinitPac(&el, ef);
            if (!ZBneed(ZBPROP(kA_ELEMENT), major(ens), 0, ef, &el)) return 0;
            // Order and elements are read before the deletion, because `b` must not be used
            // afterwards. A bond that is not normal gets no caps.
            const int k = normal ? iv(p.order, b) : 0;
            const int z1 = iv(el, *a1), z2 = iv(el, *a2);
            if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
            for (int i = 0; i < k && !cut_short; i++) {
                // Each end is capped with the element of its lost partner, one singly bonded cap
                // for each unit of order. Cutting C=O gives the carbon two oxygen caps and the
                // oxygen two carbon caps, which are then filled up with hydrogens.
                zkit_atom *c1 = add_cap(ens, a1, z2, p, el, ef);
                zkit_atom *c2 = c1 ? add_cap(ens, a2, z1, p, el, ef) : nullptr;
                // The caps' hydrogen counts are computed afresh.
                cut_short = !c2 || !ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE) ||
                            ZBaddHydrogens(c1, 0, 0, nullptr, 0, nullptr, 0, ef) < 0 ||
                            ZBaddHydrogens(c2, 0, 0, nullptr, 0, nullptr, 0, ef) < 0;
            }
            ZBclearFilters(&ens->a);
            break;
        }
        case 6: {
            if (!b) return 0;
            if (!normal) {
                if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
                break;
            }
            const int order = iv(p.order, b);
            if (n < 0) n = order;
            int k = n;
            // With n below the order the bond survives and n hydrogens go on each atom. For order
            // 2 and n = 1, each atom gets one electron back here and spends it again in
            // add_hydrogen, so its count ends where it began.
            if (n < order) {
                setiv(p.order, b, order - n);
                addiv(p.fe, *a1, n);
                addiv(p.fe, *a2, n);
            } else {
                // Asking for more than the bond holds is cut down to its order: n = 5 on a double
                // bond adds two hydrogens to each atom.
                k = order;
                if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
            }
            for (int i = 0; i < k && !cut_short; i++)
                cut_short = !add_hydrogen(ens, a1, p, ef) || !add_hydrogen(ens, a2, p, ef);
            break;
        }
        default:
            return 1;
    }
    // (values left computed from the old bonds would pass for valid: a
    // failure to let them go fails the edit, once the others went)
    tainted = ZBtaintedPropPS(ens, def(kB_ORDER), 0, ef) && tainted;
    // The call stands left of && on purpose: it has to run even when an earlier one failed, and
    // `tainted` still remembers that failure.
    tainted = ZBtaintedPropPS(ens, def(kA_FREE_ELECTRONS), 0, ef) && tainted;
    // The bookkeeping slots may have been detached by the purges; look
    // them up again before resetting their filter status.
    for (int code : {kA_FREE_ELECTRONS, kA_FORMAL_CHARGE, kB_ORDER}) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // Only values that are still valid are looked at. Asking for them in a way that computes
        // them would bring back what the steps above let go.
        if (ZBneedValid(ZBPROP(code), major(ens), nullptr, &pac)) ZBpacResetFilters(&pac, 0);
    }
    if (!tainted || cut_short) return 0;
    if (rebuild) return ZBdestroyMoleculesAndRings(ens, ef);
    return 1;
}

// Finds or creates the bond over the given atoms, changes its order by `delta`, and moves
// `transfer` electrons from atoms[0] to atoms[1] (the other way when negative). Returns -1 on
// failure, 0 when there is no bond at the end, else the bond's label. In `flags`, 1 allows
// creation, 2 deletion, 4 keeps the ring set, 8 the molecule set, 16 lets opposite charges cancel.
// In `options`, the low two bits control hydrogen removal, 4 spares mapped hydrogens, 8 refuses
// odd electron counts.
int ZBchangeBond(zkit_ens *ens, int natoms, zkit_atom **atoms, int btype, int delta, int transfer,
                 int flags, int options, ErrorFuncP ef) {
    if (!ens || !atoms || natoms < 2) return -1;
    for (int i = 0; i < natoms; i++)
        if (!atoms[i] || ens_of(atoms[i]) != ens) return -1;
    const int hmode = options & 0x3;
    PropAccess bt, order, at, fe, label, blabel, el, mapping;
    ZBinitPacs(ef, &bt, &order, &at, &fe, &label, &blabel, &el, &mapping,
               static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &order,
                     ZBPROP(kA_TYPE), 0, &at, ZBPROP(kA_FREE_ELECTRONS), 0, &fe,
                     ZBPROP(kA_LABEL), 0, &label, ZBPROP(kB_LABEL), 0, &blabel, PropArg(0)))
        return -1;
    if (hmode && !ZBneed(ZBPROP(kA_ELEMENT), major(ens), 0, ef, &el)) return -1;
    ZBpurgeProperty(ens, ZBPROP(kA_RADICAL), 0, ef);
    const bool usemap =
        (options & 4) && ZBneedValid(ZBPROP(kA_MAPPING), major(ens), nullptr, &mapping);

    // The bond: exactly the given atoms, of the asked type (a normal bond
    // also answers for another type).
    zkit_bond *bond = nullptr;
    // Equal atom counts plus every member being in the list make the match exact, whatever the
    // order of the atoms. A request for a complex bond thus also finds a normal bond between the
    // same two atoms, which is converted further down.
    for (uint32_t i = 0; i < atoms[0]->nabonds && !bond; i++) {
        zkit_bond *b = atoms[0]->bonds[i];
        if (!b || b->nbatoms != static_cast<uint32_t>(natoms)) continue;
        bool all = true;
        for (uint32_t j = 0; j < b->nbatoms && all; j++) {
            bool in = false;
            for (int k = 0; k < natoms && !in; k++) in = b->atoms[j] == atoms[k];
            all = in;
        }
        const int t = iv(bt, b);
        if (all && (t == btype || ((t & kBondNormal) && btype != kBondNormal))) bond = b;
    }
    bool created = false;
    bool deleted = false;
    // Electrons moved between a charged pair, or hydrogens removed, before
    // the change was refused: a failure announces them as the end of a
    // change does, so that nothing computed from the old state stays valid.
    bool moved = false;
    // Refusals after a bond may have been created have to leave through here: a bond made by this
    // call is removed again. The result is -1 whatever value is passed in.
    auto fail = [&](int r) {
        if (created && bond) ZBdeleteBond(bond, INVAL_BONDCHANGE, 0, ef);
        if (moved) {
            ZBcheckEnsProps(ens, INVAL_BONDCHANGE);
            ZBclearFilters(&ens->b);
            ZBclearFilters(&ens->a);
        }
        (void)r;
        return -1;
    };
    auto need_error = [&](zkit_atom *a, int need) {
        ZBerror(ef, kNoElectrons, static_cast<long>(iv(label, a)), need,
                static_cast<long>(iv(fe, a)));
        return fail(0);
    };
    auto drop_unstable = [&]() {
        ZBdeleteBondType(ens, ~globcontrol.stablebondtypes, ef);
    };

    if (!bond) {
        if (btype == kBondNormal && delta == 0) return 0;
        // A new bond starts at order 0, so the code below treats it like an existing one and
        // `delta` becomes its order. A negative delta has nothing to lower and counts as done.
        if (flags & 1) {
            if (delta < 0) return 0;
            bond = ZBlinkBond(ens, nullptr, natoms, atoms, nullptr, ef);
            if (!bond) return -1;
            created = true;
            setiv(bt, bond, btype);
            setiv(order, bond, 0);
        } else if (transfer == 0) {
            ZBerror(ef, kNoBond, static_cast<long>(iv(label, atoms[0])),
                    static_cast<long>(iv(label, atoms[natoms - 1])), natoms);
            return -1;
        } else {
            // With no bond and no leave to make one, only the electrons move. For transfer = -1
            // the first test passes for any count from 0 up, and the second asks y for one
            // electron.
            zkit_atom *x = atoms[0], *y = atoms[1];
            if (iv(fe, x) < transfer) return need_error(x, transfer);
            if (iv(fe, y) < -transfer) return need_error(y, -transfer);
            addiv(fe, x, -transfer);
            addiv(fe, y, transfer);
            drop_unstable();
            purge_keeping(ens, kA_FORMAL_CHARGE, fe, ef);
            return 0;
        }
    }

    if (btype == kBondNormal) {
        if (natoms != 2) {
            ZBerror(ef, kClassicAtoms, natoms);
            return fail(0);
        }
        zkit_atom *x = atoms[0], *y = atoms[1];
        const int k = iv(order, bond);
        // What each atom keeps once the change is made (the second atom
        // receives what is transferred).
        auto rest = [&](int &r1, int &r2) {
            r1 = iv(fe, x) - delta - transfer;
            r2 = iv(fe, y) - delta + transfer;
        };
        int r1, r2;
        rest(r1, r2);
        // Cancels a charge pair when one atom would run short. With x at 0 electrons and charge
        // +1, y at 2 and charge -1, and delta = 1, the forecast is -1 and 1. Moving one electron
        // from y to x makes both neutral with one electron each, and the new forecast is 0 and 0.
        if ((flags & 0x10) && ((delta == 1 && transfer == 0 && r1 < 0 && r2 > 0) ||
                               (r1 > 0 && r2 < 0))) {
            PropAccess ch;
            ZBinitPac(&ch, nullptr);
            if (ZBneed(ZBPROP(kA_FORMAL_CHARGE), major(ens), 0, ef, &ch)) {
                if (r1 < 0 && iv(ch, x) > 0 && iv(ch, y) < 0) {
                    addiv(fe, x, 1);
                    addiv(ch, x, -1);
                    addiv(fe, y, -1);
                    addiv(ch, y, 1);
                    moved = true;
                } else if (r2 < 0 && iv(ch, y) > 0 && iv(ch, x) < 0) {
                    addiv(fe, y, 1);
                    addiv(ch, y, -1);
                    addiv(fe, x, -1);
                    addiv(ch, x, 1);
                    moved = true;
                }
                rest(r1, r2);
            }
        }
        if (hmode && (delta || transfer)) {
            // Removes plain hydrogens from `a` until its forecast `r` is good enough. Mode 1 stops
            // once r is not negative, modes 2 and 3 also want it even: r = 1 loses one hydrogen
            // and ends at 2. The partner is skipped, so the bond being changed is never stripped
            // away.
            auto strip = [&](zkit_atom *a, zkit_atom *partner, int &r) {
                auto short_of = [&](int v) { return v < 0 || (hmode >= 2 && (v & 1)); };
                if (iv(at, a) != 1 || !short_of(r)) return;
                zkit_atom *hs[10];
                int nh = 0;
                // The candidates are collected first, because deleting an atom changes the bond
                // list this loop walks. At most ten are taken.
                for (uint32_t i = 0; i < a->nabonds && nh < 10; i++) {
                    zkit_bond *b = a->bonds[i];
                    if (!b || !(iv(bt, b) & kBondNormal)) continue;
                    zkit_atom *h = other(b, a);
                    if (!h || h == partner || iv(at, h) != 1 || iv(el, h) != 1) continue;
                    if (usemap && iv(mapping, h) >= 0) continue;
                    hs[nh++] = h;
                }
                while (nh > 0 && short_of(r)) {
                    zkit_atom *h = hs[--nh];
                    // Taken out of every container first, so no group
                    // keeps a freed member.
                    ZBdeleteFromAllGroups(ens, h);
                    if (!ZBdeleteAtom(h, 0, 1, ef)) return;
                    moved = true;
                    r++;
                }
            };
            strip(x, y, r1);
            strip(y, x, r2);
        }
        if (delta) {
            // Uses the forecast after hydrogen removal, so an odd count that was repaired above is
            // accepted. Nothing in the bond order has been written yet.
            if ((options & 8) && ((r1 & 1) || (r2 & 1))) {
                ZBerror(ef, kRadical);
                return fail(0);
            }
            // Orders 1 to 4 are accepted. A double bond with delta = 3 asks for 5 and is refused;
            // with delta = -2 it reaches 0 and is deleted, provided flag 2 is set.
            const int want = k + delta;
            if (want >= 5) {
                ZBerror(ef, kOrderRange, want);
                return fail(0);
            }
            if (want <= 0) {
                if (!(flags & 2)) {
                    ZBerror(ef, kWouldDelete);
                    return fail(0);
                }
                if (!ZBdeleteBond(bond, 0, 0, ef)) return fail(0);
                bond = nullptr;
                deleted = true;
            } else {
                if (transfer == 0)
                    for (zkit_atom *a : {x, y})
                        if (iv(at, a) == 1 && iv(fe, a) < delta) return need_error(a, delta);
                setiv(order, bond, want);
                // A negative delta gives electrons back: going from double to single adds one to
                // each atom. Atoms whose type is not 1 are left out of the bookkeeping here and in
                // the transfer below.
                for (zkit_atom *a : {x, y})
                    if (iv(at, a) == 1) addiv(fe, a, -delta);
            }
        }
        if (transfer) {
            if (iv(at, x) == 1 && iv(fe, x) < transfer) return need_error(x, transfer);
            if (iv(at, y) == 1 && iv(fe, y) < -transfer) return need_error(y, -transfer);
            if (iv(at, x) == 1) addiv(fe, x, -transfer);
            if (iv(at, y) == 1) addiv(fe, y, transfer);
            purge_keeping(ens, kA_FORMAL_CHARGE, fe, ef);
        }
        if (delta || transfer) {
            drop_unstable();
            if (bond) setiv(bt, bond, kBondNormal);
        }
    } else {
        // For the other bond types `delta` is no order: a negative value deletes an existing bond,
        // anything else sets the type.
        if (!created && delta < 0) {
            if (!ZBdeleteBond(bond, 0, 0, ef)) return -1;
            bond = nullptr;
            deleted = true;
        } else {
            // A normal bond that changes type first returns its electrons, since the other types
            // are kept at order 0. A double bond gives two back to each of its atoms.
            if (!created && (iv(bt, bond) & kBondNormal)) {
                const int k = iv(order, bond);
                for (uint32_t j = 0; j < bond->nbatoms; j++) addiv(fe, bond->atoms[j], k);
                setiv(order, bond, 0);
                ZBpurgeProperty(ens, ZBPROP(kA_VALENCE), 0, ef);
            }
            // Atom counts that go with certain bond types, and the error for a mismatch. A type
            // that is not in the table is accepted with any number of atoms.
            struct Rule {
                int type, count, code;
            };
            static const Rule rules[] = {
                {kBondAngle, 3, kAngleAtoms},     {kBondTorsion, 4, kTorsionAtoms},
                {kBondNobond, 2, kNobondAtoms},   {kBondDative, 2, kDativeAtoms},
                {kBondComplex, 2, kDativeAtoms},  {kBondIonic, 2, kDativeAtoms},
                {kBondHbond, 2, kHbondAtoms},     {kBond3Center, 3, kThreeCenterAtoms},
            };
            for (const Rule &r : rules) {
                if (btype == r.type && natoms != r.count) {
                    ZBerror(ef, r.code, natoms);
                    return fail(0);
                }
            }
            setiv(bt, bond, btype);
            setiv(order, bond, 0);
        }
    }

    ZBcheckEnsProps(ens, INVAL_BONDCHANGE);
    ZBclearFilters(&ens->b);
    ZBclearFilters(&ens->a);
    // A mere change of order or type leaves the connections alone, so molecules and rings are
    // given up only when a bond came or went. Flags 8 and 4 let a caller keep them.
    if (created || deleted) {
        if (!(flags & 8)) ZBdestroyMolecules(ens, INVAL_MOL, ef);
        if (!(flags & 4)) ZBdestroyRings(ens, INVAL_RING, ef);
    }
    if (!bond) return 0;
    ZBcleanupContainers(ens, obj(bond), 1, ef);
    return static_cast<int>(label_of(ens, bond, kB_LABEL));
}

// Mirrors the drawing flags in place, each group on its own. Returns 1 if the bond had a flag that
// takes part in mirroring, even when the value stays the same: with both left and right set, the
// swap yields both again and nothing is written.
int ZBflipBondFlags(zkit_bond *bond, PropAccessP pac) {
    if (!bond || !pac || !has(*pac, bond)) return 0;
    uint64_t f = uv(*pac, bond);
    const uint64_t was = f;
    bool flipped = false;
    if (f & (kFlagHighWedge | kFlagLowWedge)) {
        // A plain wedge becomes dashed, and a dotted or dashed one becomes plain; whether it is a
        // high or a low wedge does not change.
        if (f & (kFlagDotted | kFlagDashed))
            f &= ~(kFlagDotted | kFlagDashed);
        else
            f |= kFlagDashed;
        flipped = true;
    }
    if (f & (kFlagRight | kFlagLeft)) {
        // Both old bits are saved and cleared before either new one is set. Swapping them one at a
        // time would let the second test see the result of the first. The front and back pair
        // below works alike.
        const uint64_t side = f & (kFlagRight | kFlagLeft);
        f &= ~(kFlagRight | kFlagLeft);
        if (side & kFlagRight) f |= kFlagLeft;
        if (side & kFlagLeft) f |= kFlagRight;
        flipped = true;
    }
    if (f & (kFlagFront | kFlagBack)) {
        const uint64_t fb = f & (kFlagFront | kFlagBack);
        f &= ~(kFlagFront | kFlagBack);
        if (fb & kFlagFront) f |= kFlagBack;
        if (fb & kFlagBack) f |= kFlagFront;
        flipped = true;
    }
    if (f != was) setuv(*pac, bond, f);
    return flipped ? 1 : 0;
}

// Turns the stereo descriptors of the bond round, then adapts the drawing if there are 2D
// coordinates, and at the end drops the stereo values derived from the old state. Returns 0 for
// anything but a normal two-atom bond of order 2.
int ZBflipDoubleBond(zkit_bond *bond, ErrorFuncP ef) try {
    zkit_ens *ens = ens_of(bond);
    if (!ens || bond->nbatoms != 2) return 0;
    PropAccess bt, order, stereo, rings;
    ZBinitPacs(ef, &bt, &order, &stereo, &rings, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_TYPE), 0, &bt, ZBPROP(kB_ORDER), 0, &order,
                     PropArg(0)))
        return 0;
    if (!(iv(bt, bond) & kBondNormal) || iv(order, bond) != 2) return 0;
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kB_LABEL_STEREO), NEED_DEFAULTONFAIL, &stereo,
                     ZBPROP(kB_RING_COUNT), 0, &rings, PropArg(0)))
        return 0;
    auto invert = [&](const PropAccess &p) {
        // Only 1 and -1 are configurations that can be swapped; any other value is left as it is.
        const int v = iv(p, bond);
        if (v == 1 || v == -1) setiv(p, bond, -v);
    };
    invert(stereo);
    // These are inverted only where they are already valid. The label descriptor above is asked
    // for instead, so it takes part even if it had not been computed.
    for (int code : {kB_CIP_STEREO, kB_CISTRANS_STEREO, kB_HASH_STEREO, kB_MAP_STEREO}) {
        PropAccess p;
        ZBinitPac(&p, nullptr);
        if (ZBneedValid(ZBPROP(code), major(ens), nullptr, &p)) invert(p);
    }
    PropAccess xy, flagspac;
    ZBinitPacs(nullptr, &xy, &flagspac, static_cast<PropAccessP>(nullptr));
    if (ZBneedValid(ZBPROP(kA_XY), major(ens), nullptr, &xy)) {
        PropAccess sg;
        ZBinitPac(&sg, nullptr);
        const bool stereogenic = ZBneed(ZBPROP(kB_STEREOGENIC), major(ens), NEED_DEFAULTONFAIL,
                                        nullptr, &sg) &&
                                 iv(sg, bond) != 0;
        const bool flags = ZBneedValid(ZBPROP(kB_FLAGS), major(ens), nullptr, &flagspac) != 0;
        // In a ring the two ends are also joined the other way round, so one side cannot be
        // mirrored alone. A stereogenic bond gives up the coordinates instead; otherwise only the
        // flags of this bond are flipped.
        if (iv(rings, bond) != 0) {
            if (stereogenic)
                ZBpurgeProperty(ens, ZBPROP(kA_XY), 0, ef);
            else if (flags)
                ZBflipBondFlags(bond, &flagspac);
        } else {
            PropAccess td;
            ZBinitPac(&td, ef);
            if (!ZBneed(ZBPROP(kA_TERMINAL_DISTANCE), major(ens), 0, ef, &td)) return 0;
            zkit_atom *p0 = bond->atoms[0], *q0 = bond->atoms[1];
            // The end with the smaller terminal distance is the one whose side is moved; on a tie
            // it is atoms[1].
            zkit_atom *P = iv(td, p0) < iv(td, q0) ? p0 : q0;
            zkit_atom *Q = P == p0 ? q0 : p0;
            // Breadth first from P without passing through Q.
            std::vector<zkit_atom *> side{P};
            ZBclearScratchFields(&ens->a);
            obj(P)->scratch.l = 1;
            // Marking Q as seen beforehand keeps the walk on P's side. As the bond is in no ring,
            // what is reached from P is exactly the part that hangs on that end.
            obj(Q)->scratch.l = 1;
            // The list grows while it is walked, so the loop uses an index and reads size()
            // afresh; push_back may move the storage and would invalidate iterators.
            for (size_t i = 0; i < side.size(); i++) {
                zkit_atom *a = side[i];
                for (uint32_t j = 0; j < a->nabonds; j++) {
                    zkit_bond *b = a->bonds[j];
                    if (!b || b == bond) continue;
                    zkit_atom *x = other(b, a);
                    if (!x || obj(x)->scratch.l) continue;
                    obj(x)->scratch.l = 1;
                    side.push_back(x);
                    // Flags are flipped when the far atom is first reached, so no bond is flipped
                    // twice, which would undo the change.
                    if (flags) ZBflipBondFlags(b, &flagspac);
                }
            }
            const FloatPair pp = obj(P)->pval[xy.slot].fp, qp = obj(Q)->pval[xy.slot].fp;
            const double theta = std::atan2(static_cast<double>(pp.fp_y) - qp.fp_y,
                                            static_cast<double>(pp.fp_x) - qp.fp_x);
            // Mirrors each atom across the line through Q and P; P itself, at index 0, stays.
            // Turning by -2(phi - theta) takes direction phi to 2 theta - phi. With Q at (0, 0), P
            // at (1, 0) and an atom at (2, 1), theta is 0 and phi 45 degrees, so the atom lands at
            // (2, -1). An atom lying on P does not move.
            for (size_t i = 1; i < side.size(); i++) {
                FloatPair &ap = obj(side[i])->pval[xy.slot].fp;
                const double dx = static_cast<double>(ap.fp_x) - pp.fp_x;
                const double dy = static_cast<double>(ap.fp_y) - pp.fp_y;
                const double phi = std::atan2(dy, dx);
                const double alpha = 2 * (phi - theta);
                ap.fp_x = static_cast<float>(pp.fp_x + dx * std::cos(alpha) + dy * std::sin(alpha));
                ap.fp_y = static_cast<float>(pp.fp_y - dx * std::sin(alpha) + dy * std::cos(alpha));
            }
            ZBtaintedPropPS(ens, def(kA_XY), 0, ef);
        }
    }
    // Has to come after the drawing step, which still asks for kB_STEREOGENIC to decide what
    // happens to a ring bond.
    for (int code : {kB_STEREOINFO, kA_STEREOINFO, kA_STEREOGENIC, kB_STEREOGENIC})
        ZBpurgeProperty(ens, ZBPROP(code), 0, ef);
    ZBcheckEnsProps(ens, INVAL_STEREOCHANGE);
    return 1;
} catch (...) {
    // The atom list can throw when memory runs out. The exception is stopped here, so callers of
    // this C interface see a result of 0 instead.
    zkit::report_exception("ZBflipDoubleBond", ef);
    return 0;
}

}  // extern "C"
