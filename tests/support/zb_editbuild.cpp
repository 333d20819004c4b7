/*
 * Turns line-notation text into ensembles for the editing tests and gives access to their property
 * values by numeric code. build() parses the text into atom and bond lists, creates the library
 * objects from them and then attaches and fills the bookkeeping properties. get() and set() find a
 * value through slot_of(), so a property has to be attached before set() can write it.
 * editing_setup() runs first in a test: it starts the library and puts the compute functions below
 * into definitions whose own computation fails on a probe ensemble. signature() reduces an
 * ensemble to sorted text for comparison.
 */
#include "zb_editbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace zbtest {

namespace {

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *M(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// The lookup table holds the slot number plus one, so an entry of 0 comes out as -1, the same
// answer as for a code beyond the table's limit.
int slot_of(zkit_ens *ens, int code) {
    if (code < globcontrol.plookuplimit) return static_cast<int>(ens->plookup[code]) - 1;
    return -1;
}

// The property's object class picks the list to search: bond, ensemble, and the atom list for
// whatever else. On success pac holds the list and slot that callers go on to use.
bool attached_slot(zkit_ens *ens, PropArg prop, PropAccess *pac) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    if (!ps) return false;
    zkit_control *ctl = ps->pobjclass == P_BOND ? &ens->b : ps->pobjclass == P_ENS ? &ens->e
                                                                                  : &ens->a;
    return ZBfindPropertyOnChemobjList(ps, ctl, 0, nullptr, pac) != 0;
}

int element_of(const std::string &sym) {
    for (int z = 1; z <= ZB_MAXELEMENT; z++)
        if (eldata[z].symbol && sym == eldata[z].symbol) return z;
    return -1;
}

// Counts only bonds whose B_TYPE has bit 2 set. Where B_TYPE is not attached, get() gives -9999,
// which has that bit clear, so the bond adds nothing.
int sum_orders(zkit_ens *ens, zkit_atom *a) {
    int s = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (b && (get(ens, b, kB_TYPE) & 2)) s += get(ens, b, kB_ORDER);
    }
    return s;
}

// Test computations for properties whose compute functions are not built
// yet; each fills every atom of the list.
int hneeded_compute(PropAccessP pac) {
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        int n = 0;
        const int z = get(ens, a, kA_ELEMENT);
        // Atoms of another type, with an element outside the table or without a usable valence
        // list, keep a count of 0.
        if (get(ens, a, kA_TYPE) == 1 && z >= 1 && z <= ZB_MAXELEMENT &&
            eldata[z].valences.count > 0 && eldata[z].valences.list[0] >= 0) {
            const int s = sum_orders(ens, a);
            const int c = get(ens, a, kA_FORMAL_CHARGE);
            const int g = eldata[z].group;
            // The charge shifts each listed valence before it is compared with the bond orders,
            // and the first one that holds them wins. A listed valence of 3 in group 15 with
            // charge +1 becomes 4, so bonds summing to 3 leave 1 hydrogen. Group 14 loses one for
            // either sign, while group 13 gains one from a negative charge. If no entry is large
            // enough the count stays 0.
            for (int i = 0; i < eldata[z].valences.count; i++) {
                int v = eldata[z].valences.list[i];
                if (g >= 15 && g <= 17) v += c;
                else if (g == 14 || g <= 2) v -= std::abs(c);
                else if (g == 13) v -= c;
                if (v >= s) {
                    n = v - s;
                    break;
                }
            }
        }
        o->pval[pac->slot] = pv_null;
        o->pval[pac->slot].l = n;
    }
    return 1;
}

// Takes the plain sum of bond orders, so hydrogens present as atoms count and implicit ones do
// not.
int valence_compute(PropAccessP pac) {
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[pac->slot] = pv_null;
        o->pval[pac->slot].l = sum_orders(ens, reinterpret_cast<zkit_atom *>(o));
    }
    return 1;
}

int group_compute(PropAccessP pac) {
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int z = get(ens, o, kA_ELEMENT);
        o->pval[pac->slot] = pv_null;
        // The range test also catches the -9999 that get() returns for an unattached element,
        // which must not index the table.
        o->pval[pac->slot].l = z >= 0 && z <= ZB_MAXELEMENT ? eldata[z].group : 0;
    }
    return 1;
}

// Numbers connected components from 1, in the order their first atoms appear in the list. If the
// atoms of "CC.O" are listed in text order, the carbons get 1 and the oxygen 2. A bond joins all
// its atoms, also when it has more than two.
int molnumber_compute(PropAccessP pac) {
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    std::map<zkit_chemobj *, int> num;
    int next = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (num.count(o)) continue;
        ++next;
        std::vector<zkit_atom *> q{reinterpret_cast<zkit_atom *>(o)};
        num[o] = next;
        // The queue grows while it is scanned, so it is walked by index: push_back may move the
        // elements and would invalidate iterators.
        for (size_t i = 0; i < q.size(); i++)
            for (uint32_t j = 0; j < q[i]->nabonds; j++) {
                zkit_bond *b = q[i]->bonds[j];
                if (!b) continue;
                for (uint32_t k = 0; k < b->nbatoms; k++) {
                    zkit_atom *x = b->atoms[k];
                    if (x && !num.count(O(x))) {
                        num[O(x)] = next;
                        q.push_back(x);
                    }
                }
            }
    }
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->pval[pac->slot] = pv_null;
        o->pval[pac->slot].l = num[o];
    }
    return 1;
}

// Installs f for code when the library cannot compute it yet.
void install_if_missing(int code, PropComputeFunc f) {
    // The result is written to the shared property definition, not to the probe, so it outlives
    // the probe and serves ensembles made later. A computation that already works is left in
    // place.
    zkit_ens *probe = build("CC");
    PropDefinitionP ps = ZBgetPropDefinitionFromID(code, 0);
    // Drop the fixture's own value so the library computes it.
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (attached_slot(probe, ZBPROP(code), &pac)) ZBfreePropSlot(pac.ctl, pac.slot, nullptr);
    ErrorFuncP quiet = nullptr;
    if (!ZBneed(ZBPROP(code), M(probe), 0x80, quiet, nullptr)) ps->computefunc = f;
    // Clears the error a failed request may have left, so that it does not show up in the test
    // that follows.
    ZBresetError(ZBgetCurrentThreadComputationSlot(0, 0));
    ZBdestroyEns(probe, nullptr);
}

}  // namespace

void editing_setup() {
    // The static initialiser runs once per process, so each test may call this freely. ZBinit has
    // to come first because the steps after it look up property definitions and build a probe.
    static const bool done = [] {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        if (!ZBgetPropDefinition(ZBPROP("A_IMPLICIT"), 2))
            ZBdefineSimpleProperty(P_ATOM, "IMPLICIT", P_BOOL, 0, nullptr);
        install_if_missing(kA_HYDROGENS_NEEDED, hneeded_compute);
        install_if_missing(kA_VALENCE, valence_compute);
        install_if_missing(kA_MOL_NUMBER, molnumber_compute);
        install_if_missing(kA_IUPAC_GROUP, group_compute);
        return true;
    }();
    (void)done;
}

// The second test covers an object whose slot array is shorter than the slot number; it reads as
// not attached instead of past the end.
int get(zkit_ens *ens, void *object, int code) {
    int s = slot_of(ens, code);
    if (s < 0 || s >= O(object)->pvslot_alloc) return -9999;
    return O(object)->pval[s].l;
}
void set(zkit_ens *ens, void *object, int code, int value) {
    int s = slot_of(ens, code);
    // A failed ASSERT records a fatal failure and leaves only this function; the caller carries on
    // with the value unwritten.
    ASSERT_GE(s, 0) << "property " << code << " not attached";
    O(object)->pval[s] = pv_null;
    O(object)->pval[s].l = value;
}
// Returns 0 for an unattached property, which cannot be told from a stored 0.
uint64_t getu(zkit_ens *ens, void *object, int code) {
    int s = slot_of(ens, code);
    return s < 0 ? 0 : O(object)->pval[s].u;
}
void setu(zkit_ens *ens, void *object, int code, uint64_t value) {
    int s = slot_of(ens, code);
    ASSERT_GE(s, 0);
    O(object)->pval[s].u = value;
}

// The attach call fills pac, and the status call and the loop both depend on it. For an ensemble
// property the loop stops after the first object.
void attach_valid(zkit_ens *ens, int code, int value) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    ASSERT_GT(ZBattachProp(ZBPROP(code), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac),
              0);
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    for (zkit_chemobj *o = pac.ctl->first; o; o = o->next) {
        o->pval[pac.slot].l = value;
        if (pac.ctl == &ens->e) break;
    }
}

bool is_valid(zkit_ens *ens, int code) {
    return ZBneedValid(ZBPROP(code), M(ens), nullptr, nullptr) != 0;
}
// An unattached property reads as unlocked, and set_locked() silently does nothing for one, so a
// test should attach it before relying on either.
bool is_locked(zkit_ens *ens, int code) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!attached_slot(ens, ZBPROP(code), &pac)) return false;
    return pac.ctl->propdesc[pac.slot].status.locked;
}
void set_locked(zkit_ens *ens, int code, bool locked) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (attached_slot(ens, ZBPROP(code), &pac)) ZBsetPacLock(&pac, locked ? 1 : 0);
}

std::vector<zkit_atom *> atoms(zkit_ens *ens) {
    std::vector<zkit_atom *> v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}
std::vector<zkit_atom *> heavy(zkit_ens *ens) {
    std::vector<zkit_atom *> v;
    for (zkit_atom *a : atoms(ens))
        if (get(ens, a, kA_ELEMENT) > 1) v.push_back(a);
    return v;
}

// Looks only at two-atom bonds, where the other end is well defined.
int hcount(zkit_ens *ens, zkit_atom *a) {
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!b || b->nbatoms != 2) continue;
        zkit_atom *x = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
        if (get(ens, x, kA_ELEMENT) == 1) n++;
    }
    return n;
}

// "CCO" with explicit hydrogens gives "CH2(1,1) CH3(1) OH1(1)", and "[NH4+]" gives "N+1H4()". Only
// the direct surroundings of each heavy atom enter, so 2-methylpentane and 3-methylpentane share
// one signature: equal text does not prove equal connectivity.
std::string signature(zkit_ens *ens) {
    std::vector<std::string> parts;
    for (zkit_atom *a : heavy(ens)) {
        std::vector<int> orders;
        int h = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b || b->nbatoms != 2) continue;
            zkit_atom *x = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
            if (get(ens, x, kA_ELEMENT) == 1)
                h++;
            else
                orders.push_back(get(ens, b, kB_ORDER));
        }
        std::sort(orders.begin(), orders.end());
        std::string s = eldata[get(ens, a, kA_ELEMENT)].symbol;
        int c = get(ens, a, kA_FORMAL_CHARGE);
        // A negative number brings its own minus sign, so only positive charges need a sign added;
        // zero adds nothing.
        s += c > 0 ? "+" + std::to_string(c) : c < 0 ? std::to_string(c) : "";
        s += "H" + std::to_string(h) + "(";
        for (size_t i = 0; i < orders.size(); i++) s += (i ? "," : "") + std::to_string(orders[i]);
        s += ")";
        parts.push_back(s);
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (auto &p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Parsing fills only the lists as and bs; library objects are created once the whole text is read.
// at[i] is made from as[i], so the atom indices in bs serve for both. The caller owns the result
// and has to destroy it, as Ens does.
zkit_ens *build(const char *smiles, bool implicit_h) {
    struct A {
        int z, charge, h, stereo, isotope;
        bool bracket;
    };
    struct B {
        int a, b, order;
    };
    std::vector<A> as;
    std::vector<B> bs;
    std::vector<int> stack;
    // Maps an open ring number to the atom that opened it and the bond order given there.
    std::map<int, std::pair<int, int>> rings;
    // prev is the atom the next one bonds to, -1 for none; pending is the order of that bond and
    // falls back to 1 after each atom or ring digit.
    int prev = -1, pending = 1;
    const char *p = smiles;
    auto add_bond = [&](int a, int b, int order) { bs.push_back({a, b, order}); };
    while (*p) {
        char c = *p;
        if (c == '(') {
            // Saves the branching atom so that the matching ')' can return to it. Parentheses must
            // balance, since ')' pops without a test.
            stack.push_back(prev);
            p++;
        } else if (c == ')') {
            prev = stack.back();
            stack.pop_back();
            p++;
        } else if (c == '-' || c == '/' || c == '\\') {
            pending = 1;
            p++;
        } else if (c == '=') {
            pending = 2;
            p++;
        } else if (c == '#') {
            pending = 3;
            p++;
        } else if (c == '.') {
            // With no previous atom, the next one starts a new, unbonded fragment.
            prev = -1;
            p++;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
            int n;
            if (c == '%') {
                // Exactly two digits must follow, so "%12" is ring 12.
                n = (p[1] - '0') * 10 + (p[2] - '0');
                p += 3;
            } else {
                n = c - '0';
                p++;
            }
            auto it = rings.find(n);
            if (it == rings.end()) {
                rings[n] = {prev, pending};
            } else {
                // The order may stand at either end of the ring bond, and the larger one wins:
                // "C=1CC1" closes with a double bond. Erasing the entry frees the number for
                // another ring.
                add_bond(it->second.first, prev, std::max(pending, it->second.second));
                rings.erase(it);
            }
            pending = 1;
        } else {
            // The hydrogen count of -1 is a placeholder for atoms outside brackets, whose count is
            // worked out from their bonds later.
            A a{0, 0, -1, 0, 0, false};
            if (c == '[') {
                p++;
                a.bracket = true;
                while (std::isdigit(static_cast<unsigned char>(*p))) a.isotope = a.isotope * 10 + (*p++ - '0');
                std::string sym(1, *p++);
                // The second letter is taken only when the pair is a known element symbol.
                if (std::islower(static_cast<unsigned char>(*p)) && element_of(sym + *p) > 0) sym += *p++;
                a.z = element_of(sym);
                if (*p == '@') {
                    p++;
                    a.stereo = -1;
                    if (*p == '@') {
                        p++;
                        a.stereo = 1;
                    }
                }
                // Inside brackets hydrogens are as written, so none given means none, and the
                // count is at most one digit. The parts must come in the order isotope, symbol, @
                // marks, hydrogens, charge.
                a.h = 0;
                if (*p == 'H') {
                    p++;
                    a.h = 1;
                    if (std::isdigit(static_cast<unsigned char>(*p))) a.h = *p++ - '0';
                }
                // Signs add up, so "++" and "+2" both give 2.
                while (*p == '+' || *p == '-') {
                    int sign = *p++ == '+' ? 1 : -1;
                    if (std::isdigit(static_cast<unsigned char>(*p)))
                        a.charge += sign * (*p++ - '0');
                    else
                        a.charge += sign;
                }
                if (*p == ']') p++;
            } else {
                std::string sym(1, c);
                p++;
                // Cl and Br are the only two-letter symbols read without brackets.
                if ((c == 'C' && *p == 'l') || (c == 'B' && *p == 'r')) sym += *p++;
                a.z = element_of(sym);
            }
            as.push_back(a);
            int idx = static_cast<int>(as.size()) - 1;
            if (prev >= 0) add_bond(prev, idx, pending);
            pending = 1;
            prev = idx;
        }
    }
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    // Attached before the first atom exists, because set() below needs the slot.
    ZBattachProp(ZBPROP(kA_ELEMENT), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, nullptr);
    std::vector<zkit_atom *> at;
    for (const A &a : as) {
        zkit_atom *x = ZBcreateLinkedAtom(ens, 4, nullptr);
        set(ens, x, kA_ELEMENT, a.z);
        at.push_back(x);
    }
    for (const B &b : bs) ZBaddBond(&at[b.a], &at[b.b], 2, b.order, 0, nullptr, nullptr, nullptr);
    // Hydrogen counts of organic-subset atoms: the smallest normal valence
    // that holds the bonds.
    std::vector<int> hs(as.size());
    // In "C=O" both atoms have a bond sum of 2: carbon with valence 4 gets 2 hydrogens, oxygen
    // with valence 2 gets none. An atom whose bonds exceed the listed valences also gets none.
    for (size_t i = 0; i < as.size(); i++) {
        const A &a = as[i];
        if (a.bracket) {
            hs[i] = a.h;
            continue;
        }
        int s = 0;
        for (const B &b : bs)
            if (b.a == static_cast<int>(i) || b.b == static_cast<int>(i)) s += b.order;
        hs[i] = 0;
        const ValenceList &vl = eldata[a.z].valences;
        for (int k = 0; k < vl.count; k++)
            if (vl.list[k] >= s) {
                hs[i] = vl.list[k] - s;
                break;
            }
    }
    std::vector<int> hneeded(as.size(), 0);
    for (size_t i = 0; i < as.size(); i++) {
        // Only atoms outside brackets keep their hydrogens implicit. Those written in brackets
        // become atoms in either mode.
        if (implicit_h && !as[i].bracket) {
            hneeded[i] = hs[i];
            continue;
        }
        for (int k = 0; k < hs[i]; k++) {
            zkit_atom *h = ZBcreateLinkedAtom(ens, 1, nullptr);
            set(ens, h, kA_ELEMENT, 1);
            ZBaddBond(&at[i], &h, 2, 1, 0, nullptr, nullptr, nullptr);
        }
    }
    // Done after the hydrogens are created, so that the loop in attach_valid() reaches them too.
    for (int code : {kA_FORMAL_CHARGE, kA_FREE_ELECTRONS, kA_VALENCE, kA_IUPAC_GROUP,
                     kA_HYDROGENS_NEEDED})
        attach_valid(ens, code);
    for (size_t i = 0; i < as.size(); i++) {
        set(ens, at[i], kA_FORMAL_CHARGE, as[i].charge);
        set(ens, at[i], kA_HYDROGENS_NEEDED, hneeded[i]);
    }
    // The stereo property is attached only if some atom is marked, so other ensembles lack it;
    // once attached, unmarked atoms hold 0. Isotopes below follow the same rule.
    bool stereo = false;
    for (const A &a : as) stereo = stereo || a.stereo;
    if (stereo) {
        attach_valid(ens, kA_LABEL_STEREO);
        for (size_t i = 0; i < as.size(); i++) set(ens, at[i], kA_LABEL_STEREO, as[i].stereo);
    }
    bool iso = false;
    for (const A &a : as) iso = iso || a.isotope;
    if (iso) {
        attach_valid(ens, kA_ISOTOPE);
        for (size_t i = 0; i < as.size(); i++) set(ens, at[i], kA_ISOTOPE, as[i].isotope);
    }
    // Runs last because it needs the finished bonds and the charges. With 5 shell electrons, the
    // nitrogen of "[NH4+]" keeps 5 - 4 - 1 = 0 free electrons. Implicit hydrogens are not in the
    // sum, so their electrons still count as free: a lone implicit "C" with 4 shell electrons
    // shows 4.
    for (zkit_atom *a : atoms(ens)) {
        const int z = get(ens, a, kA_ELEMENT);
        const int v = sum_orders(ens, a);
        set(ens, a, kA_VALENCE, v);
        set(ens, a, kA_IUPAC_GROUP, eldata[z].group);
        set(ens, a, kA_FREE_ELECTRONS,
            eldata[z].shellelectrons - v - get(ens, a, kA_FORMAL_CHARGE));
    }
    return ens;
}

}  // namespace zbtest
