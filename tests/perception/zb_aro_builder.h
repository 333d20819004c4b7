// Test builder of aromatic input as the SMILES reader leaves it: the atoms
// and bonds of a small SMILES (organic subset, bracket atoms with hydrogen
// count and charge, branches, ring closures, "=" and "#"), hydrogens as
// atoms of their own, every bond of order 1 except those written "=" or "#",
// lowercase atoms marked in A_ISAROMATIC, A_FREE_ELECTRONS and the charges
// set and valid.  prepare_and_resolve() runs the reader's steps: chain pairs,
// keto and group 13 rings, the bond marker on ring bonds between marked
// atoms, and the resolver.
#ifndef ZB_ARO_BUILDER_H
#define ZB_ARO_BUILDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace zbaro {

// Being an inline variable, this has one definition in the whole program, so ZBinit runs once from
// here however many sources include the header. build_spec() names it only to count it as used.
inline const bool started = [] {
    ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
    return true;
}();

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// Plain result of parse(), free of library objects. An atom's position in atoms is its number
// everywhere else: in bonds, in the creation orders of build_spec() and in the vectors of Mol. The
// h of -1 exists only while parse() runs; its last loop replaces it.
struct Spec {
    struct A {
        int z = 6;
        bool aro = false;
        int charge = 0;
        int h = -1;  // -1: implicit
        int isotope = 0;
    };
    std::vector<A> atoms;
    // A ring closure bond is appended when its second digit is read, opening atom first: "C1CC1"
    // gives (0,1), (1,2), (0,2).
    std::vector<std::pair<std::pair<int, int>, int>> bonds;  // atoms, order
};

// Returns -1 for a symbol not in the table. The bracket branch of parse() relies on that to decide
// whether a second letter belongs to the symbol.
inline int element_of(const std::string &s) {
    static const std::map<std::string, int> z = {
        {"H", 1}, {"B", 5}, {"C", 6}, {"N", 7}, {"O", 8}, {"F", 9}, {"P", 15},
        {"S", 16}, {"Cl", 17}, {"Br", 35}, {"I", 53}, {"Se", 34}, {"Pt", 78},
        {"Si", 14}, {"Ge", 32}, {"As", 33}};
    auto it = z.find(s);
    return it == z.end() ? -1 : it->second;
}

// Outer electrons of the neutral atom, the starting point of the free electron sum in
// build_spec(). Elements without a case count as 4.
inline int shell(int z) {
    switch (z) {
    case 1: return 1;
    case 5: return 3;
    case 6: case 14: case 32: return 4;
    case 33: return 5;
    case 7: case 15: return 5;
    case 8: case 16: case 34: return 6;
    case 9: case 17: case 35: case 53: return 7;
    case 78: return 10;
    default: return 4;
    }
}

// Used only to fill up unbracketed atoms with hydrogens; bracket atoms state their own count.
inline int normal_valence(int z) {
    switch (z) {
    case 1: case 9: case 17: case 35: case 53: return 1;
    case 8: case 16: case 34: return 2;
    case 5: case 7: case 15: return 3;
    case 78: return 0;
    default: return 4;
    }
}

// One pass from left to right: prev is the atom the next bond starts from, -1 for none, and order
// is the bond order waiting for its second atom. Hydrogens follow in a second pass, since a later
// ring digit can still add a bond to an early atom. The text has to be well formed, with branches
// balanced and brackets closed.
inline Spec parse(const std::string &s) {
    Spec sp;
    std::vector<int> stack;
    std::map<int, std::pair<int, int>> open;  // ring number -> atom, order
    int prev = -1, order = 1;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // The branch point is saved here and comes back as prev at ")", so in "CC(C)C" atoms 2 and
        // 3 are both bonded to atom 1.
        if (c == '(') { stack.push_back(prev); i++; continue; }
        if (c == ')') { prev = stack.back(); stack.pop_back(); i++; continue; }
        if (c == '=') { order = 2; i++; continue; }
        if (c == '#') { order = 3; i++; continue; }
        if (c == '-') { order = 1; i++; continue; }
        // With prev at -1 the next atom is stored without a bond, which starts a new component.
        if (c == '.') { prev = -1; i++; continue; }
        if (c == '/' || c == '\\') { i++; continue; }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
            int n;
            if (c == '%') { n = std::stoi(s.substr(i + 1, 2)); i += 3; }
            else { n = c - '0'; i++; }
            // The first use of a number stores the atom, the second makes the bond and frees the
            // number for another ring. The order may stand at either end, hence the maximum:
            // "C=1CC1" and "C1CC=1" both get a double bond between atoms 0 and 2.
            auto it = open.find(n);
            if (it == open.end()) {
                open[n] = {prev, order};
            } else {
                sp.bonds.push_back({{it->second.first, prev}, std::max(order, it->second.second)});
                open.erase(it);
            }
            // The bond sign belonged to the ring closure and must not carry over to the next chain
            // atom.
            order = 1;
            continue;
        }
        Spec::A a;
        if (c == '[') {
            size_t j = s.find(']', i);
            std::string in = s.substr(i + 1, j - i - 1);
            size_t k = 0;
            while (k < in.size() && std::isdigit(static_cast<unsigned char>(in[k])))
                a.isotope = a.isotope * 10 + (in[k++] - '0');
            std::string sym;
            sym += in[k++];
            // A second lowercase letter is taken only if both letters together name a known
            // element: "[se]" is tested as "Se" and keeps both, while "[nH]" stops after "n"
            // because "H" is upper case.
            if (k < in.size() && std::islower(static_cast<unsigned char>(in[k])) && in[k] != 'h' &&
                element_of(std::string(1, static_cast<char>(std::toupper(sym[0]))) + in[k]) > 0)
                sym += in[k++];
            // The case of the first letter is the aromatic mark, so it has to be read before the
            // next line capitalizes the letter for the lookup.
            a.aro = std::islower(static_cast<unsigned char>(sym[0]));
            sym[0] = static_cast<char>(std::toupper(sym[0]));
            a.z = element_of(sym);
            // Zero instead of -1 keeps bracket atoms out of the implicit hydrogen pass: without a
            // written H they have none.
            a.h = 0;
            while (k < in.size()) {
                if (in[k] == 'H') {
                    k++;
                    a.h = 1;
                    if (k < in.size() && std::isdigit(static_cast<unsigned char>(in[k]))) a.h = in[k++] - '0';
                } else if (in[k] == '@') {
                    k++;
                } else if (in[k] == '+' || in[k] == '-') {
                    int sign = in[k] == '+' ? 1 : -1;
                    k++;
                    int m = 1;
                    if (k < in.size() && std::isdigit(static_cast<unsigned char>(in[k]))) m = in[k++] - '0';
                    // Repeated signs add up, so "++" and "+2" both give 2.
                    a.charge += sign * m;
                } else {
                    k++;
                }
            }
            i = j + 1;
        } else {
            std::string sym(1, c);
            // Cl and Br are the only two-letter symbols read outside brackets. The extra step of i
            // here takes in the second letter, the i++ below moves past the symbol.
            if (i + 1 < s.size() && ((c == 'C' && s[i + 1] == 'l') || (c == 'B' && s[i + 1] == 'r'))) sym += s[++i];
            a.aro = std::islower(static_cast<unsigned char>(c));
            sym[0] = static_cast<char>(std::toupper(sym[0]));
            a.z = element_of(sym);
            i++;
        }
        const int idx = static_cast<int>(sp.atoms.size());
        sp.atoms.push_back(a);
        if (prev >= 0) sp.bonds.push_back({{prev, idx}, order});
        order = 1;
        prev = idx;
    }
    // implicit hydrogens of unbracketed atoms: aromatic atoms keep one
    // valence for their share of the pi system
    for (size_t x = 0; x < sp.atoms.size(); x++) {
        Spec::A &a = sp.atoms[x];
        if (a.h >= 0) continue;
        int sum = 0;
        for (auto &b : sp.bonds)
            if (b.first.first == static_cast<int>(x) || b.first.second == static_cast<int>(x)) sum += b.second;
        // A benzene carbon has two ring bonds and gets 4 - 2 - 1 = 1 hydrogen, a fusion carbon 4 -
        // 3 - 1 = 0, a pyridine nitrogen 3 - 2 - 1 = 0.
        int v = normal_valence(a.z) - sum - (a.aro ? 1 : 0);
        if (a.aro && (a.z == 8 || a.z == 16)) v = 0;
        // Atoms above their normal valence go negative, such as a sulfone sulfur with 2 - 6 = -4,
        // and get no hydrogen.
        a.h = std::max(0, v);
    }
    return sp;
}

// Owns the ensemble, and the atom and bond pointers refer into it. Copying is deleted because two
// copies would destroy the same ensemble.
struct Mol {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> atoms;  // heavy atoms by SMILES index
    std::vector<zkit_bond *> bonds;  // heavy bonds by SMILES bond index
    std::vector<std::pair<int, int>> bondatoms;
    std::vector<int> hcount;
    // Access to one property each, filled by build_spec(); bmark alone waits for mark_bonds().
    PropAccess element{}, type{}, charge{}, fe{}, order{}, btype{}, amark{}, bmark{}, rank{};
    int ketobit = -1;
    Mol() = default;
    Mol(const Mol &) = delete;
    Mol &operator=(const Mol &) = delete;
    ~Mol() {
        if (ens) ZBdestroyEns(ens, nullptr);
    }

    // The slot is checked against the object's own allocation, so an object without the property
    // gives -9999 rather than a read out of range.
    long val(void *o, const PropAccess &p) const {
        zkit_chemobj *c = obj(o);
        if (p.slot < 0 || p.slot >= c->pvslot_alloc) return -9999;
        return c->pval[p.slot].l;
    }
    // Unlike val() this does not check the slot: the property must already be attached. The whole
    // value is cleared before its integer member is written.
    void set(void *o, const PropAccess &p, long v) {
        obj(o)->pval[p.slot] = PropValue{};
        obj(o)->pval[p.slot].l = static_cast<int32_t>(v);
    }
    int order_of(int b) const { return static_cast<int>(val(bonds[b], order)); }
    int fe_of(int x) const { return static_cast<int>(val(atoms[x], fe)); }
    // Heavy-atom bonds of order 2 or more, as SMILES atom index pairs.
    std::set<std::pair<int, int>> doubles() const {
        // With the smaller index first, results of molecules built in different atom or bond
        // orders can be compared directly.
        std::set<std::pair<int, int>> s;
        for (size_t b = 0; b < bonds.size(); b++)
            if (order_of(static_cast<int>(b)) >= 2)
                s.insert({std::min(bondatoms[b].first, bondatoms[b].second),
                          std::max(bondatoms[b].first, bondatoms[b].second)});
        return s;
    }
    int ndouble() const { return static_cast<int>(doubles().size()); }
    // Counts atoms left with an odd number of free electrons. Comparing with != 0 also catches
    // negative counts, where the remainder is -1.
    int nodd() const {
        int n = 0;
        for (size_t x = 0; x < atoms.size(); x++) n += fe_of(static_cast<int>(x)) % 2 != 0;
        return n;
    }
    // Counts the neighbours present in the ensemble now, while hcount keeps what the SMILES asked
    // for.
    int hydrogens(int x) const {
        int n = 0;
        zkit_atom *a = atoms[x];
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *o = ZBfindOtherBondAtom(a->bonds[i], a);
            if (o && val(o, element) == 1) n++;
        }
        return n;
    }
};

// Builds the reader's state.  atomorder/bondorder, when given, permute the
// order in which heavy atoms and bonds are created (ranks stay the SMILES
// indices, kept in the test property A_TESTARORANK).
inline void build_spec(Mol &m, const Spec &sp, std::vector<int> atomorder = {},
                       std::vector<int> bondorder = {}) {
    (void)started;
    // A failing ASSERT leaves only this function; the caller goes on with a partly filled Mol
    // unless it checks for the failure.
    m.ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(m.ens, nullptr);
    zkit_ens *ens = m.ens;
    const int n = static_cast<int>(sp.atoms.size());
    // A given order has to name every index once: an atom left out would stay a null pointer in
    // m.atoms.
    if (atomorder.empty())
        for (int i = 0; i < n; i++) atomorder.push_back(i);
    if (bondorder.empty())
        for (size_t i = 0; i < sp.bonds.size(); i++) bondorder.push_back(static_cast<int>(i));
    // Structure first: edits discard dependent values, so values come after.
    m.atoms.assign(n, nullptr);
    for (int i : atomorder) {
        m.atoms[i] = ZBcreateLinkedAtom(ens, 8, nullptr);
        ASSERT_NE(m.atoms[i], nullptr);
    }
    m.bonds.assign(sp.bonds.size(), nullptr);
    m.bondatoms.assign(sp.bonds.size(), {0, 0});
    for (int b : bondorder) {
        auto [ab, ord] = sp.bonds[b];
        m.bondatoms[b] = ab;
        m.bonds[b] = ZBaddBond(&m.atoms[ab.first], &m.atoms[ab.second], 2, ord, 0, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(m.bonds[b], nullptr);
    }
    std::vector<zkit_atom *> hs;
    m.hcount.assign(n, 0);
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < sp.atoms[i].h; k++) {
            zkit_atom *h = ZBcreateLinkedAtom(ens, 1, nullptr);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(ZBaddBond(&m.atoms[i], &h, 2, 1, 0, nullptr, nullptr, nullptr), nullptr);
            hs.push_back(h);
        }
        m.hcount[i] = sp.atoms[i].h;
    }
    // Bonds may have moved hydrogen records: take them from their bonds.
    hs.clear();
    for (int i = 0; i < n; i++)
        for (uint32_t k = 0; k < m.atoms[i]->nabonds; k++) {
            // The only atoms added besides those in m.atoms are the hydrogens above, so any
            // neighbour not found there is one of them.
            zkit_atom *o = ZBfindOtherBondAtom(m.atoms[i]->bonds[k], m.atoms[i]);
            if (std::find(m.atoms.begin(), m.atoms.end(), o) == m.atoms.end()) hs.push_back(o);
        }
    const int attach = ATTACH_SETDEFAULT | ATTACH_MARKVALID;
    zbtest_def("A_TESTARORANK", P_ATOM, P_INT, "0");
    ZBattachProp(ZBPROP("A_ELEMENT"), ens, 0, nullptr, &m.element);
    ZBattachProp(ZBPROP("A_TYPE"), ens, 0, nullptr, &m.type);
    ZBattachProp(ZBPROP("A_FORMAL_CHARGE"), ens, attach, nullptr, &m.charge);
    ZBattachProp(ZBPROP("A_FREE_ELECTRONS"), ens, attach, nullptr, &m.fe);
    ZBattachProp(ZBPROP("A_ISAROMATIC"), ens, attach, nullptr, &m.amark);
    ZBattachProp(ZBPROP("A_TESTARORANK"), ens, attach, nullptr, &m.rank);
    ZBattachProp(ZBPROP("B_ORDER"), ens, 0, nullptr, &m.order);
    ZBattachProp(ZBPROP("B_TYPE"), ens, 0, nullptr, &m.btype);
    for (int i = 0; i < n; i++) {
        m.set(m.atoms[i], m.element, sp.atoms[i].z);
        m.set(m.atoms[i], m.type, 1);
        m.set(m.atoms[i], m.charge, sp.atoms[i].charge);
        m.set(m.atoms[i], m.amark, sp.atoms[i].aro ? 1 : 0);
        // Ranks run from 1 by SMILES index and the hydrogens continue at n + 1, so no two atoms
        // share a rank.
        m.set(m.atoms[i], m.rank, i + 1);
    }
    for (size_t k = 0; k < hs.size(); k++) {
        m.set(hs[k], m.element, 1);
        m.set(hs[k], m.type, 1);
        m.set(hs[k], m.charge, 0);
        m.set(hs[k], m.amark, 0);
        m.set(hs[k], m.rank, n + 1 + static_cast<int>(k));
    }
    // free electrons: shell electrons less charge and bond orders
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        long sum = 0;
        for (uint32_t i = 0; i < a->nabonds; i++) sum += m.val(a->bonds[i], m.order);
        // An aromatic CH carbon gets 4 - 0 - 3 = 1, since its ring bonds still have order 1; a
        // pyrrole nitrogen with its hydrogen gets 5 - 0 - 3 = 2. B_ORDER must hold the orders by
        // now.
        m.set(a, m.fe, shell(static_cast<int>(m.val(a, m.element))) - m.val(a, m.charge) - sum);
    }
    for (PropAccess *p : {&m.element, &m.type, &m.charge, &m.fe, &m.amark, &m.rank, &m.order,
                          &m.btype})
        ZBpacSetPropStatus(p, 1, PROPORIGIN_FILE, -1);
    bool isotopes = false;
    for (const Spec::A &a : sp.atoms) isotopes = isotopes || a.isotope != 0;
    // A_ISOTOPE is attached only when some atom states an isotope; atoms without one then get 0.
    if (isotopes) {
        PropAccess iso;
        ZBattachProp(ZBPROP("A_ISOTOPE"), ens, attach, nullptr, &iso);
        for (int i = 0; i < n; i++) m.set(m.atoms[i], iso, sp.atoms[i].isotope);
        ZBpacSetPropStatus(&iso, 1, PROPORIGIN_FILE, -1);
    }
}

inline void build(Mol &m, const std::string &smiles, std::vector<int> atomorder = {},
                  std::vector<int> bondorder = {}) {
    build_spec(m, parse(smiles), std::move(atomorder), std::move(bondorder));
}

// The bond marker: ring bonds whose atoms are both marked.
inline void mark_bonds(Mol &m) {
    zkit_ens *ens = m.ens;
    ZBattachProp(ZBPROP("B_ISAROMATIC"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                 &m.bmark);
    // Neighbours in a ring's atom list, each pair smaller pointer first. Asking for a common ring
    // bond and not just two marked atoms leaves out the bond between the rings of biphenyl.
    std::set<std::pair<zkit_chemobj *, zkit_chemobj *>> ringpairs;
    for (zkit_chemobj *o = ens->r.first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++) {
            // The modulo pairs the last atom with the first and so closes the ring.
            zkit_chemobj *x = c->objs[i], *y = c->objs[(i + 1) % c->nobjs];
            ringpairs.insert({std::min(x, y), std::max(x, y)});
        }
    }
    for (size_t b = 0; b < m.bonds.size(); b++) {
        zkit_chemobj *x = obj(m.bonds[b]->atoms[0]), *y = obj(m.bonds[b]->atoms[1]);
        const bool ring = ringpairs.count({std::min(x, y), std::max(x, y)}) != 0;
        m.set(m.bonds[b], m.bmark, ring && m.val(x, m.amark) && m.val(y, m.amark) ? 1 : 0);
    }
}

// The reader's steps; ultimate mode 4, six-ring switch 1.  With rank the
// canonical form is used.
inline int prepare_and_resolve(Mol &m, int ultimate = 4, bool withrank = false) {
    // The order matters: the bond marks are derived from A_ISAROMATIC, so mark_bonds() has to come
    // after the two calls that work on that property.
    EXPECT_EQ(ZBresolveChainSP2Atoms(&m.amark, nullptr), 1);
    m.ketobit = ZBresetDaylightKetoAroRings(&m.amark);
    EXPECT_GE(m.ketobit, 0);
    mark_bonds(m);
    const int res = withrank ? ZBresolveArobondsEx(&m.bmark, 0, ultimate, 1, m.ketobit, &m.rank)
                             : ZBresolveArobonds(&m.bmark, 0, ultimate, 1, m.ketobit);
    // The resolver is given the bit slot, so the slot is released only after it returns. The guard
    // is needed because a failed EXPECT does not stop the function.
    if (m.ketobit >= 0) ZBreleaseBitSlot(&m.ens->r, m.ketobit);
    return res;
}

}  // namespace zbaro

#endif  // ZB_ARO_BUILDER_H
