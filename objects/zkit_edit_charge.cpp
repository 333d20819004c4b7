// Charge changes in place: moving charge between an atom's formal charge
// and its free electrons, and neutralising an ensemble by removing and
// adding protons and hydrides, turning radical pairs into charge pairs and
// repairing inconsistent hydrogens.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"
#include "objects/zkit_walk_int.h"
#include "properties/zkit_filter_int.h"

using namespace zkedit;

namespace {

struct Pacs {
    PropAccess el, charge, bt, at, val, order, fe, label, group, imp;
    bool has_imp = false;
};

bool normal_atom(const Pacs &p, const zkit_atom *a) { return a && iv(p.at, a) == 1; }
bool normal_bond(const Pacs &p, const zkit_bond *b) { return b && (iv(p.bt, b) & kBondNormal); }

// The highest valence an element takes, or 0 when it has no valence list.
int highest_valence(int z) {
    if (z < 1 || z > ZB_MAXELEMENT) return 0;
    const ValenceList &vl = eldata[z].valences;
    if (vl.count <= 0 || !vl.list || vl.list[0] == -1) return 0;
    int w = 0;
    for (int i = 0; i < vl.count; i++)
        if (vl.list[i] > w) w = vl.list[i];
    return w;
}

// Labels of the lowest-labelled substituents at both ends of a double bond
// with a label descriptor, to tell afterwards whether they changed.
struct BondEnds {
    zkit_bond *bond;
    int32_t low[2];
    bool gone = false;  // deleted with a hydrogen (the address stays: the list stays sorted)
};

int32_t lowest_substituent(const Pacs &p, zkit_bond *b, zkit_atom *end) {
    zkit_atom *partner = other(b, end);
    int32_t low = INT32_MAX;
    for (uint32_t i = 0; i < end->nabonds; i++) {
        zkit_bond *x = end->bonds[i];
        if (!x || x == b || !normal_bond(p, x)) continue;
        zkit_atom *n = other(x, end);
        if (!n || n == partner) continue;
        const int32_t l = iv(p.label, n);
        if (l < low) low = l;
    }
    return low;
}

// Whether an atom of a list is charged, has one free electron or lacks one,
// or is a hydrogen with free electrons, read from the cells of the element,
// charge and free electron slots (Far: a long list, walked asking ahead).
// (an atom with neither a charge nor free electrons, nearly every one, is
// told by two cells read after one bound test).  A long list is walked from
// its last member: the walks before this one (the decoder's last ones) went
// the other way, so it starts among the records they left in the caches.
template <bool Far>
bool any_to_change(const zkit_control *atoms, int el, int charge, int fe) {
    const int last = std::max(el, std::max(charge, fe));
    for (const zkit_chemobj *o = Far ? atoms->last : atoms->first; o; o = Far ? o->prev : o->next) {
        if constexpr (Far) zkwalk::ask_behind(o);
        const PropValue *v = o->pval;
        if (last < o->pvslot_alloc && v) [[likely]] {
            const int32_t c = v[charge].l, f = v[fe].l;
            if ((c | f) == 0) continue;
            if (c != 0 || f == 1 || f == -1 || v[el].l == 1) return true;
            continue;
        }
        const int f = slot_iv(o, fe);
        if (slot_iv(o, charge) != 0 || f == 1 || f == -1 || (f != 0 && slot_iv(o, el) == 1))
            return true;
    }
    return false;
}

// Whether an atom of element 1 is on any of an atom's bonds, the atom
// itself included (more than the passes' proton test asks: it sees every
// bond and atom type, and a bond whose ends are one atom).
bool any_hydrogen_neighbour(const zkit_atom *a, int el) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!b) continue;
        for (uint32_t j = 0; j < b->nbatoms; j++) {
            const zkit_atom *n = b->atoms[j];
            if (n && slot_iv(n, el) == 1) return true;
        }
    }
    return false;
}

// Whether the values of the atom property code, asked for now, would be
// those its stock compiled computation (func) gives on every atom of type 1:
// that computation bound, no indirection, key, backup, timing or
// properties to compute first, a default of 0, and no filter but built-in
// ones on A_TYPE that pass type 1 (so every atom of type 1 is in scope).
bool stock_count(PropArg code, PropComputeFunc func) {
    const PropDefinitionP ps = zb10::code_definition(code);
    if (!ps || ps->pftype != PF_C || __atomic_load_n(&ps->computefunc, __ATOMIC_RELAXED) != func ||
        (ps->pflags & (AUTOBACKUP | TIMING)) ||
        (ps->pprecompute && *ps->pprecompute) || (ps->pindirect && *ps->pindirect) ||
        (ps->keyprop && *ps->keyprop) || (ps->pdefault && *ps->pdefault && std::strcmp(ps->pdefault, "0") != 0))
        return false;
    if (!zb10::any_filter_entry(ps)) return true;
    return zkfilter::only_type1_filters(ps, zb10::code_definition(ZBPROP(kA_TYPE)));
}

// Whether A_VALENCE's values would be its built-in count: from the default,
// the order of every bond of type normal on the atom's list of bonds.
bool valence_by_rule() { return stock_count(ZBPROP(kA_VALENCE), ZBgetAtomProperties); }

// Whether A_IUPAC_GROUP's values would be the element table's groups.
bool group_by_table() { return stock_count(ZBPROP(kA_IUPAC_GROUP), ZBgetTableProp); }

// Fills an atom count by its rule as its computation fills it, for a
// definition whose values the rule gives (valence_by_rule,
// group_by_table): attached with the default in every atom, its scope bits
// made, value(atom) stored in every atom in scope and the slot marked
// computed.  Only for a count the atom list holds no slot of yet (the
// attach claims a fresh one, its filter results and metadata new), so that
// nothing of an earlier slot is left to reset.  False when it was not made
// (a request computes it then, in the slot attached here if any).
template <class Value>
bool fill_by_rule(zkit_ens *ens, PropArg code, ErrorFuncP ef, Value value) {
    const PropDefinitionP ps = zb10::code_definition(code);
    if (!ps || !ens->a.first || !ens->a.status.setup || ZBfindChemobjListPropertySlot(ps, &ens->a, 1, 0) >= 0)
        return false;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBattachPropPS(ps, major(ens), ATTACH_SETDEFAULT, ef, &pac) || pac.slot < 0 || pac.ctl != &ens->a ||
        !pac.ctl->propdesc || pac.ps != ps)
        return false;
    if (!pac.ctl->propdesc[pac.slot].status.scopevalid && !ZBpacGetScopeBits(&pac)) return false;
    const int slot = pac.slot;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        if (o->ok && o->pval && slot < o->pvslot_alloc && (o->ok[slot] & 1)) o->pval[slot].l = value(o);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, 0);
    return true;
}

// An atom's valence by that count from valid bond slots (order, bt), or -1
// when it leaves the property's byte (the property is asked for then).
int32_t valence_of(const zkit_atom *a, int order, int bt) {
    int32_t v = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        const zkit_bond *b = a->bonds[i];
        if (b && slot_iv(b, bt) == kBondNormal) v += slot_iv(b, order);
    }
    return v >= 0 && v <= 127 ? v : -1;
}

// True when the charged atoms that any_to_change found are already what the
// passes leave, read from valid cells (el, charge, fe, val: atom slots; bt:
// the bond slot; with val -1 the valences of atoms of type 1 (slot type)
// are counted by valence_of from the bond slot order, and an atom of
// another type whose valence is looked at gives false); false when a pass
// might change something.  Every change
// of the three passes starts at an atom of one of these kinds, and the test
// refuses a structure holding any that could act:
// - the hydrogen pass edits only hydrogens with a charge or free electrons
//   (and the cation bonded to such a hydride): refused;
// - the radical pass starts only at an atom of one free electron: refused;
// - the main pass looks at charged atoms only (a neutral atom changes only
//   when a pass acting at another atom reaches it):
//   - a cation of group 14, boron or aluminium, or a charged hydrogen:
//     refused (each is always, or nearly always, changed);
//   - nitrogen or phosphorus: changed when a neighbour is a hydrogen (a
//     proton goes) or its valence is at most 3; refused then;
//   - oxygen, sulphur or selenium: changed with a valence of at most 1, or
//     with a hydrogen neighbour and a valence above 2; refused then;
//   - any cation: its electron deficit moves to the charge when it lacks
//     electrons (free electrons below 0) and the charge covers it; refused;
//   - an anion keeps its charge when a normal bond ties it to a cation
//     without a hydrogen neighbour (on its first look and again after the
//     walk, as no cation changes), or, outside the mode that turns charge
//     into electrons, when a proton would take it above its element's
//     highest valence; any other anion is refused.
// The hydrogen tests look at every bond and atom, more than the passes do.
// Since no atom acts, the cells stay as read and each atom's turn sees the
// state this test saw; filters and exclusions only skip atoms.
bool settled(const zkit_control *atoms, int el, int charge, int fe, int val, int type, int order,
             int bt, int flags) {
    for (const zkit_chemobj *o = atoms->first; o; o = o->next) {
        const int32_t c = slot_iv(o, charge), f = slot_iv(o, fe);
        if (f == 1) return false;
        if (c == 0 && f == 0) continue;
        const int z = slot_iv(o, el);
        if (z == 1) return false;
        if (c == 0) continue;
        const auto *a = reinterpret_cast<const zkit_atom *>(o);
        const int32_t v = val >= 0                          ? slot_iv(o, val)
                          : slot_iv(o, type) == kAtomNormal ? valence_of(a, order, bt)
                                                            : -1;
        if (val < 0 && v < 0) return false;
        if (c > 0) {
            switch (z) {
                case 5:
                case 6:
                case 13:
                case 14:
                    return false;
                case 7:
                case 15:
                    if (v <= 3 || any_hydrogen_neighbour(a, el)) return false;
                    break;
                case 8:
                case 16:
                case 34:
                    if (v <= 1 || (v > 2 && any_hydrogen_neighbour(a, el))) return false;
                    break;
                default:
                    break;
            }
            if (f < 0 && c + f >= 0) return false;
            continue;
        }
        bool kept = false;
        for (uint32_t i = 0; i < a->nabonds && !kept; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || !(slot_iv(b, bt) & kBondNormal)) continue;
            const zkit_atom *n = other(b, a);
            kept = n && slot_iv(n, charge) > 0 && !any_hydrogen_neighbour(n, el);
        }
        if (kept) continue;
        const int highest = highest_valence(z);
        if (!(flags & 0x2000) && highest && v + 1 > highest) continue;
        return false;
    }
    return true;
}

class Neutraliser {
  public:
    Neutraliser(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters, int flags,
                ErrorFuncP ef)
        : ens_(ens), nfilters_(nfilters), nrequired_(nrequired), filters_(filters),
          flags_(flags), ef_(ef) {}

    int run();

  private:
    bool nothing_to_change();
    void own_counts();
    void hydrogen_pass();
    void radical_pass();
    void main_pass();
    // Treat one atom; next is moved on when the atom's successor goes.
    void cation(zkit_atom *&a, zkit_chemobj *&next);
    void anion(zkit_atom *&a);
    bool excluded(zkit_atom *a);
    zkit_atom *add_hydrogen(zkit_atom *&a);
    void remove_proton(zkit_atom *a, zkit_atom *h, zkit_chemobj *&next, bool trace);
    bool delete_hydrogen(zkit_atom *h, zkit_chemobj *&next);
    // Room for one more note, made before an edit: the note taken after
    // it cannot throw then, half way through an atom's change.
    void room_for_note() {
        if (touched_.size() == touched_.capacity()) touched_.reserve(2 * touched_.size() + 16);
    }
    void touched(zkit_atom *a) { touched_.push_back(a); }

    zkit_ens *ens_;
    int nfilters_, nrequired_;
    FilterSetEntry *filters_;
    int flags_;
    ErrorFuncP ef_;
    Pacs p_;
    int count_ = 0;
    bool changed_ = false;
    // An edit failed (memory ran short): nothing more is changed, and the
    // call fails once what changed so far is announced.
    bool failed_ = false;
    std::vector<zkit_atom *> touched_;  // atoms that gained or lost a hydrogen
    // Double bonds with a label descriptor, in address order; one that goes
    // with a deleted hydrogen is marked gone.
    std::vector<BondEnds> ends_;
    std::vector<int32_t> deferred_;     // labels of anions kept by a cation
    bool first_look_ = true;
    zkit_chemobj *last_ = nullptr;      // last atom when the main pass began
};

bool Neutraliser::excluded(zkit_atom *a) {
    const int z = iv(p_.el, a);
    const int charge = iv(p_.charge, a);
    if ((flags_ & 0x10) && is_metal(z)) return true;
    if ((flags_ & 0x40) && is_metal(z) && !a->nabonds && ens_->m.status.setup &&
        ens_->m.n == ens_->a.n)
        return true;
    if ((flags_ & 0x80) && charge > 0) return true;
    if ((flags_ & 0x100) && charge < 0) return true;
    if ((flags_ & 0x200) && z >= 1 && z <= 110 && eldata[z].valences.count > 0 &&
        eldata[z].valences.list[0] != -1 &&
        iv(p_.val, a) - charge > eldata[z].valences.list[0])
        return true;
    if ((flags_ & 0x400) && !a->nabonds) return true;
    return false;
}

zkit_atom *Neutraliser::add_hydrogen(zkit_atom *&a) {
    room_for_note();
    zkit_atom *const before = a;
    zkit_atom *h = ZBaddSingleHydrogen(ens_, &a, flags_ & 0x1000, ef_);
    if (!h) {
        failed_ = true;
        return nullptr;
    }
    // A record that ran out of bond cells has moved: earlier notes of it
    // must follow.
    if (a != before)
        for (zkit_atom *&t : touched_)
            if (t == before) t = a;
    addiv(p_.fe, h, -1);
    setiv(p_.val, h, 1);
    if (p_.has_imp) setiv(p_.imp, h, 1);
    touched(a);
    changed_ = true;
    return h;
}

bool Neutraliser::delete_hydrogen(zkit_atom *h, zkit_chemobj *&next) {
    room_for_note();
    // Never leave the walk on a freed atom.
    if (obj(h) == next) next = next->next;
    if (obj(h) == last_) last_ = last_->prev;
    // A hydrogen with more than one bond can lie on rings, which would keep
    // pointing at it.
    const bool bridging = h->nabonds > 1;
    for (uint32_t i = 0; i < h->nabonds && !ends_.empty(); i++) {
        auto at = std::lower_bound(ends_.begin(), ends_.end(), h->bonds[i],
                                   [](const BondEnds &e, const zkit_bond *b) { return std::less<>()(e.bond, b); });
        if (at != ends_.end() && at->bond == h->bonds[i]) at->gone = true;
    }
    ZBdeleteFromAllGroups(ens_, h);
    if (!ZBdeleteAtom(h, 0, 0, ef_) || (bridging && !ZBdestroyMoleculesAndRings(ens_, ef_))) {
        failed_ = true;
        return false;
    }
    return true;
}

void Neutraliser::remove_proton(zkit_atom *a, zkit_atom *h, zkit_chemobj *&next, bool trace) {
    if (trace)
        ZBtrace(ZB_TRACE_HADD, "remove hydrogen atom %d as proton from %ld",
                static_cast<int>(iv(p_.label, h)), static_cast<long>(iv(p_.label, a)));
    if (!delete_hydrogen(h, next)) return;
    addiv(p_.charge, a, -1);
    addiv(p_.fe, a, 1);
    addiv(p_.val, a, -1);
    touched(a);
    changed_ = true;
    count_++;
}

void Neutraliser::hydrogen_pass() {
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
        auto *h = reinterpret_cast<zkit_atom *>(o);
        if (!normal_atom(p_, h) || iv(p_.el, h) != 1 || h->nabonds != 1 || !h->bonds[0] ||
            iv(p_.bt, h->bonds[0]) != kBondNormal)
            continue;
        const int charge = iv(p_.charge, h);
        if (!(flags_ & (0x80 | 0x100)) && charge < 0) {
            zkit_atom *n = other(h->bonds[0], h);
            if (normal_atom(p_, n) && iv(p_.charge, n) > 0) {
                addiv(p_.fe, n, 1);
                addiv(p_.charge, n, -1);
                addiv(p_.fe, h, -1);
                addiv(p_.charge, h, 1);
                ZBtrace(ZB_TRACE_HADD, "shift negative charge from %ld to %ld",
                        static_cast<long>(iv(p_.label, h)), static_cast<long>(iv(p_.label, n)));
                changed_ = true;
                count_++;
            }
        } else if (charge == 0 && iv(p_.fe, h) != 0) {
            setiv(p_.fe, h, 0);
            changed_ = true;
            count_++;
        }
    }
}

void Neutraliser::radical_pass() {
    auto candidate = [&](zkit_atom *a) {
        const int z = iv(p_.el, a);
        return normal_atom(p_, a) && z != 6 && z != 1 && !((flags_ & 0x10) && is_metal(z));
    };
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (!candidate(a) || iv(p_.fe, a) != 1) continue;
        int sum = 0;
        for (uint32_t i = 0; i < a->nabonds; i++)
            if (normal_bond(p_, a->bonds[i])) sum += iv(p_.order, a->bonds[i]);
        if (sum <= 3) continue;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!normal_bond(p_, b)) continue;
            zkit_atom *n = other(b, a);
            if (!n || !candidate(n) || iv(p_.fe, n) != -1) continue;
            ZBtrace(ZB_TRACE_HADD,
                    "make charge pair from radical pair with positive center at %ld and negative "
                    "center at %ld",
                    static_cast<long>(iv(p_.label, a)), static_cast<long>(iv(p_.label, n)));
            addiv(p_.charge, n, -1);
            addiv(p_.fe, n, 1);
            addiv(p_.charge, a, 1);
            addiv(p_.fe, a, -1);
            changed_ = true;
            count_++;
            break;
        }
    }
}

void Neutraliser::cation(zkit_atom *&a, zkit_chemobj *&next) {
    int neighbours = 0, nh = 0;
    zkit_atom *proton = nullptr, *negative = nullptr;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!normal_bond(p_, b)) continue;
        zkit_atom *n = other(b, a);
        if (!n) continue;
        neighbours++;
        if (normal_atom(p_, n) && iv(p_.el, n) == 1) {
            nh++;
            if (!proton || n->nabonds < proton->nabonds) proton = n;
        }
        if (normal_atom(p_, n) && iv(p_.charge, n) < 0) negative = n;
    }
    const int z = iv(p_.el, a);
    switch (z) {
        case 5:
        case 13:
            // Four neighbours make an anion, which a proton then leaves.
            // The proton goes first, so that a deletion that fails leaves
            // the atom as it was; the electrons of its bond come back.
            if (neighbours == 4 && proton) {
                const int before = iv(p_.fe, a);
                if (!delete_hydrogen(proton, next)) return;
                setiv(p_.fe, a, iv(p_.fe, a) - before - 1);
                setiv(p_.charge, a, 0);
                addiv(p_.val, a, -1);
                touched(a);
                changed_ = true;
                count_++;
            } else if (neighbours == 4) {
                setiv(p_.fe, a, 0);
                setiv(p_.charge, a, -1);
                changed_ = true;
            }
            break;
        case 6:
        case 14: {
            int added = 0;
            while (iv(p_.val, a) <= 3 && added < iv(p_.charge, a)) {
                if (!add_hydrogen(a)) return;
                addiv(p_.charge, a, -1);
                addiv(p_.val, a, 1);
                added++;
                count_++;
            }
            if (iv(p_.charge, a) != 0) {
                addiv(p_.fe, a, iv(p_.charge, a));
                setiv(p_.charge, a, 0);
                changed_ = true;
            }
            break;
        }
        case 7:
        case 15:
            if (negative && iv(p_.el, negative) == 5) return;  // an ammonium-borate pair
            if (proton) {
                remove_proton(a, proton, next, true);
            } else if (iv(p_.val, a) <= 3) {
                addiv(p_.charge, a, -1);
                addiv(p_.fe, a, 1);
                changed_ = true;
            }
            break;
        case 8:
        case 16:
        case 34:
            if (iv(p_.val, a) > 2 && proton) {
                remove_proton(a, proton, next, false);
            } else if (iv(p_.val, a) <= 1) {
                if (add_hydrogen(a)) {
                    addiv(p_.charge, a, -1);
                    addiv(p_.val, a, 1);
                    count_++;
                }
            }
            break;
        default:
            break;
    }
    if (failed_) return;
    // Too many bonds for the electrons left: the deficit comes off the
    // charge, but never past zero (a bridging [H+] or a [Na+] with two bonds
    // would become an anion); such a cation keeps its charge.
    if (iv(p_.fe, a) < 0 && iv(p_.charge, a) + iv(p_.fe, a) >= 0) {
        addiv(p_.charge, a, iv(p_.fe, a));
        setiv(p_.fe, a, 0);
        changed_ = true;
        count_++;
    }
}

void Neutraliser::anion(zkit_atom *&a) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!normal_bond(p_, b)) continue;
        zkit_atom *n = other(b, a);
        if (!n || iv(p_.charge, n) <= 0) continue;
        bool hashydrogen = false;
        for (uint32_t j = 0; j < n->nabonds && !hashydrogen; j++) {
            zkit_bond *x = n->bonds[j];
            if (!normal_bond(p_, x)) continue;
            zkit_atom *m = other(x, n);
            hashydrogen = normal_atom(p_, m) && iv(p_.el, m) == 1;
        }
        if (!hashydrogen) {
            ZBtrace(ZB_TRACE_HADD, "found hydrogen-less cation bonded to anion %ld",
                    static_cast<long>(iv(p_.label, a)));
            if (first_look_) deferred_.push_back(iv(p_.label, a));
            return;
        }
    }
    const int z = iv(p_.el, a);
    const int group = iv(p_.group, a);
    if (z == 1) {
        // A hydride ion without bonds becomes a neutral hydrogen atom with
        // its own electron.
        setiv(p_.fe, a, a->nabonds ? 0 : 1);
        setiv(p_.charge, a, 0);
        changed_ = true;
        return;
    }
    if (group <= 2 || group == 13) {
        ZBtrace(ZB_TRACE_HADD, "leave negative charge on group 1/2/13 atom %ld",
                static_cast<long>(iv(p_.label, a)));
        return;
    }
    if (flags_ & 0x2000) {
        addiv(p_.fe, a, iv(p_.charge, a));
        setiv(p_.charge, a, 0);
        changed_ = true;
        return;
    }
    // A proton must not build an atom above its element's highest valence
    // (hexafluorophosphate stays an anion).
    const int highest = highest_valence(z);
    if (highest && iv(p_.val, a) + 1 > highest) return;
    int added = 0;
    while (added < -iv(p_.charge, a)) {
        if (!add_hydrogen(a)) break;
        ZBtrace(ZB_TRACE_HADD, "add hydrogen to anion %ld", static_cast<long>(iv(p_.label, a)));
        addiv(p_.fe, a, -2);
        addiv(p_.charge, a, 1);
        addiv(p_.val, a, 1);
        added++;
        count_++;
    }
}

void Neutraliser::main_pass() {
    last_ = ens_->a.last;
    zkit_chemobj *next = nullptr;
    for (zkit_chemobj *o = ens_->a.first; o; o = next) {
        const bool was_last = o == last_;
        next = o->next;
        auto *a = reinterpret_cast<zkit_atom *>(o);
        do {
            if (!normal_atom(p_, a) || excluded(a)) break;
            if (nrequired_ &&
                !ZBapplyFilterSet(nfilters_, nrequired_, filters_, obj(a), nullptr, nullptr))
                break;
            const int group = iv(p_.group, a);
            if (!(group == 1 || group == 2 || (group >= 13 && group <= 17))) break;
            const int charge = iv(p_.charge, a);
            if (charge > 0)
                cation(a, next);
            else if (charge < 0)
                anion(a);
        } while (false);
        // A hydrogen added to the last atom follows it: the walk ends there.
        if (failed_ || was_last || obj(a) == last_) break;
        next = obj(a)->next;
    }
    // An anion kept for its cation neighbour is looked at again once every
    // atom had its turn: a cation that came later in the list and lost its
    // charge no longer keeps it, so the result does not depend on the
    // order of the atoms.
    if (failed_ || deferred_.empty()) return;
    first_look_ = false;
    std::sort(deferred_.begin(), deferred_.end());
    std::vector<zkit_atom *> again;
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next)
        if (std::binary_search(deferred_.begin(), deferred_.end(), iv(p_.label, o)) &&
            iv(p_.charge, o) < 0)
            again.push_back(reinterpret_cast<zkit_atom *>(o));
    for (zkit_atom *a : again) {
        anion(a);
        if (failed_) return;
    }
}

// True when no pass can change anything: no atom is charged, no hydrogen
// has free electrons and no atom has one free electron or lacks one (most
// structures); then nothing else need be computed.
bool Neutraliser::nothing_to_change() {
    // (valid values are read from their cells without a request)
    const int elslot = valid_own_slot(ens_, ZBPROP(kA_ELEMENT), &ens_->a);
    const int chargeslot = elslot < 0 ? -1 : valid_own_slot(ens_, ZBPROP(kA_FORMAL_CHARGE), &ens_->a);
    const int feslot = chargeslot < 0 ? -1 : valid_own_slot(ens_, ZBPROP(kA_FREE_ELECTRONS), &ens_->a);
    if (feslot >= 0) {
        if (zkwalk::long_list(&ens_->a) ? !any_to_change<true>(&ens_->a, elslot, chargeslot, feslot)
                                        : !any_to_change<false>(&ens_->a, elslot, chargeslot, feslot))
            return true;
        // Charged atoms that every pass leaves as they are (nitro-type
        // groups, quaternary cations) need no run either.
        // The valences are read where valid, else counted by their rule
        // from valid orders, else asked for (the run would compute them).
        int valslot = valid_own_slot(ens_, ZBPROP(kA_VALENCE), &ens_->a);
        const bool rule = valslot < 0 && valence_by_rule();
        const int typeslot = rule ? valid_own_slot(ens_, ZBPROP(kA_TYPE), &ens_->a) : -1;
        const int orderslot = typeslot >= 0 ? valid_own_slot(ens_, ZBPROP(kB_ORDER), &ens_->b) : -1;
        if (valslot < 0 && orderslot < 0) {
            PropAccess val;
            ZBinitPac(&val, ef_);
            if (!ZBneed(ZBPROP(kA_VALENCE), major(ens_), 0, ef_, &val)) return false;
            valslot = valid_own_slot(ens_, ZBPROP(kA_VALENCE), &ens_->a);
            if (valslot < 0) return false;
        }
        const int btslot = valid_own_slot(ens_, ZBPROP(kB_TYPE), &ens_->b);
        return btslot >= 0 &&
               settled(&ens_->a, elslot, chargeslot, feslot, valslot, typeslot, orderslot, btslot,
                       flags_);
    }
    PropAccess el, charge, fe;
    ZBinitPacs(ef_, &el, &charge, &fe, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens_), ef_, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_FORMAL_CHARGE), 0,
                     &charge, ZBPROP(kA_FREE_ELECTRONS), 0, &fe, PropArg(0)))
        return false;
    const bool far = zkwalk::long_list(&ens_->a);
    for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
        if (far) zkwalk::ask_ahead(o);
        const int f = iv(fe, o);
        if (iv(charge, o) != 0 || f == 1 || f == -1 || (f != 0 && iv(el, o) == 1)) return false;
    }
    return true;
}

// The valences and element groups, when not valid, are filled here by
// their rules from the valid bond types, orders and elements, as their
// computations would fill them: the run then starts without a compiled
// computation (each of which runs under the fault guards, the first one of
// a call installing the handlers and the call's end giving them back).
// What is not filled so is computed by the run's request.
void Neutraliser::own_counts() {
    const int el = valid_own_slot(ens_, ZBPROP(kA_ELEMENT), &ens_->a);
    if (el < 0 || valid_own_slot(ens_, ZBPROP(kA_TYPE), &ens_->a) < 0) return;
    if (valid_own_slot(ens_, ZBPROP(kA_VALENCE), &ens_->a) < 0 && valence_by_rule()) {
        const int bt = valid_own_slot(ens_, ZBPROP(kB_TYPE), &ens_->b);
        const int order = bt < 0 ? -1 : valid_own_slot(ens_, ZBPROP(kB_ORDER), &ens_->b);
        // (not where a valence leaves the property's byte: the request
        // computes them then)
        bool fits = order >= 0;
        for (const zkit_chemobj *o = ens_->a.first; fits && o; o = o->next)
            fits = valence_of(reinterpret_cast<const zkit_atom *>(o), order, bt) >= 0;
        if (fits)
            fill_by_rule(ens_, ZBPROP(kA_VALENCE), ef_, [&](const zkit_chemobj *o) {
                return valence_of(reinterpret_cast<const zkit_atom *>(o), order, bt);
            });
    }
    if (valid_own_slot(ens_, ZBPROP(kA_IUPAC_GROUP), &ens_->a) < 0 && group_by_table())
        fill_by_rule(ens_, ZBPROP(kA_IUPAC_GROUP), ef_, [&](const zkit_chemobj *o) {
            const int32_t z = slot_iv(o, el);
            return z >= 1 && z <= ZB_MAXELEMENT ? static_cast<int32_t>(eldata[z].group) : 0;
        });
}

int Neutraliser::run() {
    if (nothing_to_change()) return 0;
    own_counts();
    ZBinitPacs(ef_, &p_.el, &p_.charge, &p_.bt, &p_.at, &p_.val, &p_.order, &p_.fe, &p_.label,
               &p_.group, &p_.imp, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens_), ef_, ZBPROP(kA_ELEMENT), 0, &p_.el, ZBPROP(kA_FORMAL_CHARGE), 0,
                     &p_.charge, ZBPROP(kB_TYPE), 0, &p_.bt, ZBPROP(kA_TYPE), 0, &p_.at,
                     ZBPROP(kA_VALENCE), 0, &p_.val, ZBPROP(kB_ORDER), 0, &p_.order,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &p_.fe, ZBPROP(kA_LABEL), 0, &p_.label,
                     ZBPROP(kA_IUPAC_GROUP), 0, &p_.group, PropArg(0)))
        return -1;
    // Slots kept through the purge at the end (their lock states come back
    // as they were).
    SlotLock implicit, xy, xyz, bflags, astereo, bstereo;
    if (PropDefinitionP ps = implicit_definition()) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ZBneedValidPS(ps, major(ens_), nullptr, &pac)) {
            implicit.take(pac);
            p_.imp = pac;
            p_.has_imp = true;
        }
    }
    const bool hadxy = xy.take_if_valid(ens_, ZBPROP(kA_XY));
    const bool hadxyz = xyz.take_if_valid(ens_, ZBPROP(kA_XYZ));
    bflags.take_if_valid(ens_, ZBPROP(kB_FLAGS));
    // Stereo marks of centres that do not change survive.
    const bool hasastereo = astereo.take_if_valid(ens_, ZBPROP(kA_LABEL_STEREO));
    const bool hasbstereo = bstereo.take_if_valid(ens_, ZBPROP(kB_LABEL_STEREO));
    if (hasbstereo) {
        for (zkit_chemobj *o = ens_->b.first; o; o = o->next) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            if (b->nbatoms != 2 || iv(bstereo.pac(), b) == 0) continue;
            ends_.push_back({b, {lowest_substituent(p_, b, b->atoms[0]),
                                 lowest_substituent(p_, b, b->atoms[1])}});
        }
        std::sort(ends_.begin(), ends_.end(),
                  [](const BondEnds &x, const BondEnds &y) { return std::less<>()(x.bond, y.bond); });
    }
    {
        SlotLock valence;
        valence.take(p_.val);
        hydrogen_pass();
        radical_pass();
        try {
            main_pass();
        } catch (const std::bad_alloc &) {
            // (no note of the walk throws in the middle of an atom's change)
            ZBerror(ef_, 1);
            failed_ = true;
        }
    }
    if (hasastereo)
        for (zkit_atom *a : touched_) setiv(astereo.pac(), a, 0);
    for (const BondEnds &e : ends_) {
        if (e.gone) continue;
        zkit_bond *b = e.bond;
        if (lowest_substituent(p_, b, b->atoms[0]) != e.low[0] ||
            lowest_substituent(p_, b, b->atoms[1]) != e.low[1])
            setiv(bstereo.pac(), b, 0);
    }
    // Every change is announced, counted or not, so that nothing computed
    // from the old charges stays; an announcement that fails (its values
    // would pass for valid) fails the call, once the others are made.
    if (changed_ || count_) {
        ZBdeleteBondType(ens_, kBondAngle | kBondTorsion, ef_);
        if (!ZBtaintedProp(ens_, ZBPROP(kA_VALENCE), 0, ef_)) failed_ = true;
        if (!ZBcheckEnsProps(ens_, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_SHUFFLE | INVAL_HADD)) failed_ = true;
        if (hadxy) ZBaddMissing2DCoordinates(ens_, ef_);
        if (hadxyz) ZBaddMissing3DCoordinates(ens_, ef_);
        ZBclearAllEnsFiltersAndMinMax(ens_);
        ZBdestroyPi(ens_, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_SHUFFLE | INVAL_HADD, ef_);
        ens_->globmodcount++;
        if (!ZBdestroyMolecules(ens_, INVAL_MOL, ef_)) failed_ = true;
        for (int i = ens_->nauxctl - 1; i >= 0; i--) {
            zkit_control *list = ens_->auxctl[i];
            if (list && list->typedata)
                ZBdestroyChemobjList(list, static_cast<int>(list->typedata->invalmode), ef_);
        }
    }
    return failed_ ? -1 : count_;
}

}  // namespace

extern "C" {

int ZBchangeAtomCharge(zkit_atom *atom, int delta, ErrorFuncP ef) {
    zkit_ens *ens = ens_of(atom);
    if (!ens) return 0;
    PropAccess charge, fe;
    ZBinitPacs(ef, &charge, &fe, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_FORMAL_CHARGE), 0, &charge,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &fe, PropArg(0)))
        return 0;
    // (in 64 bits: a delta near the ends of int cannot wrap round)
    const int64_t f = int64_t{iv(fe, atom)} - delta;
    const int64_t c = int64_t{iv(charge, atom)} + delta;
    if (f < 0 || f > INT32_MAX || c < -3 || c > 3) return 0;
    setiv(fe, atom, static_cast<int32_t>(f));
    setiv(charge, atom, static_cast<int32_t>(c));
    // (a failure to let go of what was computed from the old values fails
    // the change, once both were let go)
    bool tainted = ZBtaintedPropPS(ens, ZBgetPropDefinitionFromID(kA_FREE_ELECTRONS, 0), 0, ef) != 0;
    {
        // What is computed from the charges goes too; the electrons stay.
        SlotLock keep;
        keep.take(fe);
        tainted = ZBtaintedPropPS(ens, ZBgetPropDefinitionFromID(kA_FORMAL_CHARGE, 0), 0, ef) && tainted;
    }
    ZBpacResetFilters(&charge, 0);
    ZBpacResetFilters(&fe, 0);
    return tainted ? 1 : 0;
}

}  // extern "C"

int zkedit::uncharge(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters, int flags,
                     ErrorFuncP ef) {
    if (!ens) return -1;
    Neutraliser n(ens, nfilters, nrequired, filters, flags, ef);
    return n.run();
}
