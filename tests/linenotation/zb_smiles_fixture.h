// Test fixtures for the SMILES writer: a small reader of SMILES text that
// builds ensembles the way the decoder leaves them (every hydrogen an
// explicit atom, A_HYDROGENS_NEEDED 0, labels in creation order, stereo as
// label stereo descriptors), in any atom order.  Kekule input only: a
// lower-case atom is flagged aromatic but bonds are given explicitly
// ("c1=cc=c[nH]1").
#ifndef ZB_SMILES_FIXTURE_H
#define ZB_SMILES_FIXTURE_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/zb_start.h"
#include "zorbek.h"

namespace zbsmi {

// Turns SMILES text into library ensembles without calling the library's own decoder, so that the
// SMILES writer can be run on structures whose atom order the test controls. Text first becomes a
// Mol, plain vectors linked by index; build then creates the library atoms and bonds from it and
// fills their property slots directly. Stereo marks stay in written form in the Mol and become
// parities in build, since they depend on the labels given there. The resulting ensemble goes to
// smiles and finally to destroy, the sequence write runs in one call. Being an inline variable,
// library_started runs the library start once per program, however many sources include the
// header.
inline const bool library_started = zbtest::start_library();

struct FAtom {
    // Indices, isotopes and map numbers are kept apart from their "none" values: iso 0 means no
    // isotope given and map -1 means no map number, so that ":0" stays distinguishable.
    int el = 0, charge = 0, iso = 0, map = -1;
    bool arom = false, bracket = false;
    int hcount = -1;  // bracket hydrogens; -1 organic subset
    int chir = 0;     // 1 "@", 2 "@@"
    // The order decides the meaning of "@" and "@@". While parsing, -1 holds the place of a ring
    // partner not yet known and -2 that of a bracket hydrogen; both are overwritten with atom
    // indices later.
    std::vector<int> seq;  // neighbours in written order (-3 lone pair marker)
    // Set just for hydrogens that parse adds itself; a hydrogen written as its own "[H]" atom
    // keeps false.
    bool isH = false;
};
struct FBond {
    int a, b;  // a written first
    int order;
    char dir;  // '/' or '\\' as written from a to b, else 0
    bool ring = false;  // written as a ring closure
};
// Atoms come in written order, followed by the added hydrogens, so an index never changes once
// given and bonds can refer to atoms by it.
struct Mol {
    std::vector<FAtom> atoms;
    std::vector<FBond> bonds;
};

inline int element_of(const std::string &s) {
    // The position in the table is the atomic number, so "Cl" is found at 17. The "?" fills
    // position 0 and is skipped by the search.
    static const char *tab[] = {"?",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg",
                                "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn",
                                "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr"};
    for (int i = 1; i < static_cast<int>(sizeof tab / sizeof *tab); i++)
        if (s == tab[i]) return i;
    if (s == "I") return 53;
    if (s == "Pt") return 78;
    throw std::runtime_error("element " + s);
}

// Parses Kekule SMILES with brackets, charges, isotopes, maps, @/@@, / \,
// branches, ring numbers and dots; adds the hydrogens as atoms.
inline Mol parse(const std::string &smi) {
    Mol m;
    std::vector<int> branch;
    int prev = -1;
    // The bond order and direction mark read last wait here for the next atom or ring number,
    // which uses them and resets them to a plain single bond.
    int pendorder = 1;
    char penddir = 0;
    struct Open {
        int atom, slot, order;
        char dir;
    };
    std::map<int, Open> rings;
    // Both ends record each other at the moment the bond is read, which keeps each seq in written
    // order.
    auto addbond = [&](int a, int b, int order, char dir) {
        m.bonds.push_back({a, b, order, dir});
        m.atoms[static_cast<size_t>(a)].seq.push_back(b);
        m.atoms[static_cast<size_t>(b)].seq.push_back(a);
    };
    size_t i = 0;
    while (i < smi.size()) {
        char c = smi[i];
        if (c == '(') {
            // Remembers the atom the branch hangs on; the matching ")" makes it the predecessor
            // again, so in "C(F)Cl" the chlorine bonds to atom 0 and not to the fluorine.
            branch.push_back(prev);
            i++;
        } else if (c == ')') {
            prev = branch.back();
            branch.pop_back();
            i++;
        } else if (c == '.') {
            // Without a predecessor the next atom gets no bond and starts a new component.
            prev = -1;
            i++;
        } else if (c == '-' || c == '=' || c == '#' || c == '/' || c == '\\') {
            if (c == '=') pendorder = 2;
            if (c == '#') pendorder = 3;
            if (c == '/' || c == '\\') penddir = c;
            i++;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
            int num;
            if (c == '%') {
                // The "%" form takes exactly two digits: "%12" gives ring 12 and moves on three
                // characters.
                num = std::stoi(smi.substr(i + 1, 2));
                i += 3;
            } else {
                num = c - '0';
                i++;
            }
            auto it = rings.find(num);
            if (it == rings.end()) {
                FAtom &pa = m.atoms[static_cast<size_t>(prev)];
                // The slot is the position in the opening atom's seq where the ring number stands.
                // The partner counts as a ligand at that place, not where the ring is closed, so
                // the place is reserved now.
                rings[num] = {prev, static_cast<int>(pa.seq.size()), pendorder, penddir};
                pa.seq.push_back(-1);  // filled at closing
            } else {
                // Copied, because erasing the map entry invalidates the iterator. The erase also
                // frees the number for reuse, as in "C1CC1C1CC1".
                Open o = it->second;
                rings.erase(it);
                // The order may be written at either end: "C=1CCC1" and "C1CCC=1" give 2 and 1, or
                // 1 and 2, and the larger one holds.
                int order = std::max(o.order, pendorder);
                char dir = o.dir ? o.dir : penddir;
                // the bond runs from the opening atom to the closing one
                m.bonds.push_back({o.atom, prev, order, dir, true});
                m.atoms[static_cast<size_t>(o.atom)].seq[static_cast<size_t>(o.slot)] = prev;
                m.atoms[static_cast<size_t>(prev)].seq.push_back(o.atom);
            }
            pendorder = 1;
            penddir = 0;
        } else {
            FAtom a;
            if (c == '[') {
                size_t j = smi.find(']', i);
                std::string in = smi.substr(i + 1, j - i - 1);
                i = j + 1;
                a.bracket = true;
                size_t k = 0;
                while (k < in.size() && std::isdigit(static_cast<unsigned char>(in[k]))) k++;
                // Leading digits are the isotope: "13CH4" gives 13 and leaves k at the symbol.
                if (k) a.iso = std::stoi(in.substr(0, k));
                std::string sym;
                if (std::islower(static_cast<unsigned char>(in[k]))) {
                    a.arom = true;
                    sym = std::string(1, static_cast<char>(std::toupper(in[k])));
                    k++;
                } else {
                    sym = in.substr(k, 1);
                    k++;
                    if (k < in.size() && std::islower(static_cast<unsigned char>(in[k]))) sym += in[k++];
                }
                a.el = element_of(sym);
                // From here on the count is explicit: a bracket atom without "H", such as "[C]",
                // keeps 0 and is not filled up to a valence.
                a.hcount = 0;
                while (k < in.size()) {
                    char d = in[k];
                    if (d == '@') {
                        a.chir = 1;
                        k++;
                        if (k < in.size() && in[k] == '@') {
                            a.chir = 2;
                            k++;
                        }
                    } else if (d == 'H') {
                        k++;
                        size_t q = k;
                        while (q < in.size() && std::isdigit(static_cast<unsigned char>(in[q]))) q++;
                        a.hcount = q > k ? std::stoi(in.substr(k, q - k)) : 1;
                        k = q;
                    } else if (d == '+' || d == '-') {
                        int sign = d == '+' ? 1 : -1;
                        k++;
                        size_t q = k;
                        while (q < in.size() && std::isdigit(static_cast<unsigned char>(in[q]))) q++;
                        // Both charge styles are read: "+2" takes the number, while "++" starts at
                        // 1 and adds one for the second sign. Either gives 2.
                        if (q > k) {
                            a.charge = sign * std::stoi(in.substr(k, q - k));
                            k = q;
                        } else {
                            a.charge = sign;
                            while (k < in.size() && in[k] == d) {
                                a.charge += sign;
                                k++;
                            }
                        }
                    } else if (d == ':') {
                        k++;
                        size_t q = k;
                        while (q < in.size() && std::isdigit(static_cast<unsigned char>(in[q]))) q++;
                        a.map = std::stoi(in.substr(k, q - k));
                        k = q;
                    } else {
                        throw std::runtime_error("bracket " + in);
                    }
                }
            } else {
                std::string sym(1, c);
                i++;
                // Cl and Br are the two-letter symbols allowed outside brackets. They must be
                // tested before the single letter, or "Cl" would be read as carbon followed by an
                // unknown "l".
                if ((c == 'C' && i < smi.size() && smi[i] == 'l') || (c == 'B' && i < smi.size() && smi[i] == 'r'))
                    sym += smi[i++];
                if (std::islower(static_cast<unsigned char>(sym[0]))) {
                    a.arom = true;
                    sym[0] = static_cast<char>(std::toupper(sym[0]));
                }
                a.el = element_of(sym);
            }
            int idx = static_cast<int>(m.atoms.size());
            m.atoms.push_back(a);
            if (prev >= 0) addbond(prev, idx, pendorder, penddir);
            pendorder = 1;
            penddir = 0;
            // Bracket hydrogens rank directly after the preceding atom and before ring numbers and
            // branches, so their places are taken before anything else is read. In
            // "N[C@@H](C)C(=O)O" the centre's seq becomes 0, -2, 2, 3.
            if (m.atoms[static_cast<size_t>(idx)].bracket)
                for (int h = 0; h < m.atoms[static_cast<size_t>(idx)].hcount; h++)
                    m.atoms[static_cast<size_t>(idx)].seq.push_back(-2);  // placeholder
            if (m.atoms[static_cast<size_t>(idx)].chir && m.atoms[static_cast<size_t>(idx)].hcount == 0 &&
                false)
                m.atoms[static_cast<size_t>(idx)].seq.push_back(-3);
            prev = idx;
        }
    }
    // Hydrogens: bracket counts and organic-subset fills become atoms.
    const size_t heavy = m.atoms.size();
    // Summed before any hydrogen is appended, so each bond index lies below heavy. This is where
    // Kekule input matters: with "c1ccccc1" every carbon would sum to 2 and receive two hydrogens
    // instead of one.
    std::vector<int> bondsum(heavy, 0);
    for (const FBond &b : m.bonds) {
        bondsum[static_cast<size_t>(b.a)] += b.order;
        bondsum[static_cast<size_t>(b.b)] += b.order;
    }
    for (size_t a = 0; a < heavy; a++) {
        int nh = m.atoms[a].hcount;
        // Reached by atoms written without brackets only.
        if (nh < 0) {
            int sum = bondsum[a];
            std::vector<int> vals;
            switch (m.atoms[a].el) {
                case 5: vals = {3}; break;
                case 6: vals = {4}; break;
                // A neutral nitrogen with four bonds takes no hydrogen (the
                // library's hydrogen count rule).
                case 7: vals = {3}; break;
                case 8: vals = {2}; break;
                case 15: vals = {3, 5}; break;
                case 16: vals = {2, 4, 6}; break;
                default: vals = {1}; break;
            }
            nh = 0;
            // The smallest listed valence that holds the bonds decides: sulfur with bond sum 3 is
            // filled to 4 and gets one hydrogen, with sum 6 it gets none. A sum above all listed
            // valences also leaves 0.
            for (int v : vals)
                if (v >= sum) {
                    nh = v - sum;
                    break;
                }
        }
        for (int h = 0; h < nh; h++) {
            int hi = static_cast<int>(m.atoms.size());
            FAtom H;
            H.el = 1;
            H.isH = true;
            m.atoms.push_back(H);
            m.bonds.push_back({static_cast<int>(a), hi, 1, 0});
            m.atoms[static_cast<size_t>(hi)].seq.push_back(static_cast<int>(a));
            // The reference is taken after the push_back on m.atoms, which may move the atoms and
            // would leave an earlier one dangling.
            auto &seq = m.atoms[a].seq;
            // A bracket atom has one placeholder per hydrogen, so each hydrogen lands at its
            // written place; in the alanine example above the seq ends as 0, 8, 2, 3. Atoms
            // without brackets have no placeholders and no chirality, so appending is enough.
            auto ph = std::find(seq.begin(), seq.end(), -2);
            if (ph != seq.end())
                *ph = hi;
            else
                seq.push_back(hi);
        }
    }
    return m;
}

// Cumulated double bonds: the count at an atom, the next atom of a chain,
// the end of the chain from x away from prev (via: the end's inner
// neighbour), and the end of an allene centre's side (-1 when a is none).
inline int double_bonds(const Mol &m, int x) {
    int n = 0;
    for (const FBond &b : m.bonds)
        if (b.order == 2 && (b.a == x || b.b == x)) n++;
    return n;
}
// Excluding prev keeps a walk along the chain from turning back. Returns -1 when no other double
// bond leaves x.
inline int next_cumulated(const Mol &m, int x, int prev) {
    for (const FBond &b : m.bonds) {
        int o = b.a == x ? b.b : b.b == x ? b.a : -1;
        if (o >= 0 && o != prev && b.order == 2) return o;
    }
    return -1;
}
inline int chain_end(const Mol &m, int x, int prev, int *via) {
    // An atom with two double bonds is inside the chain, so the walk goes on. In "C=C=C=C",
    // starting at atom 1 away from 2, it stops at atom 0 with via 1; a start that is already an
    // end returns at once with via equal to prev.
    while (x >= 0 && double_bonds(m, x) == 2) {
        int nx = next_cumulated(m, x, prev);
        prev = x;
        x = nx;
    }
    if (via) *via = prev;
    return x;
}
// Sides 0 and 1 follow the order of the bonds in m. For "CC=C=CC" and centre 2 they give ends 1
// and 3, both with via 2.
inline int allene_end(const Mol &m, int a, int side, int *via) {
    if (double_bonds(m, a) != 2) return -1;
    int found = 0;
    for (const FBond &b : m.bonds) {
        int o = b.a == a ? b.b : b.b == a ? b.a : -1;
        if (o < 0) continue;
        if (b.order != 2) return -1;
        if (found++ == side) return chain_end(m, o, a, via);
    }
    return -1;
}

inline int code_of(const char *name) { return static_cast<int>(ZBgetPropCode(ZBgetPropDefinition(ZBPROP(name), 2))); }

// Has no destructor: the ensemble lives until the caller hands it to destroy, and the atom
// pointers are valid no longer than that.
struct Built {
    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> atoms;  // by parsed atom index
};

// Builds the molecule with the atoms created in `order` (a permutation of
// the parsed atoms; empty: parsed order) and bonds in `border`.
inline Built build(const Mol &m, std::vector<int> order = {}, std::vector<int> border = {}) {
    Built out;
    const int n = static_cast<int>(m.atoms.size());
    if (order.empty()) {
        order.resize(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
    }
    if (border.empty()) {
        border.resize(m.bonds.size());
        std::iota(border.begin(), border.end(), 0);
    }
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    out.ens = ens;
    out.atoms.assign(static_cast<size_t>(n), nullptr);
    std::vector<int> label(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) {
        // order[k] is the parsed atom created as number k, which gets label k + 1: the order {2,
        // 0, 1} gives parsed atom 2 label 1, atom 0 label 2 and atom 1 label 3. All parities below
        // are computed from these labels, so a reordered ensemble still describes the same
        // stereoisomer.
        int a = order[static_cast<size_t>(k)];
        out.atoms[static_cast<size_t>(a)] = ZBcreateLinkedAtom(ens, 4, nullptr);
        label[static_cast<size_t>(a)] = k + 1;
    }
    std::vector<zkit_bond *> bonds(m.bonds.size());
    for (int bi : border) {
        const FBond &b = m.bonds[static_cast<size_t>(bi)];
        // Created in border order but stored under the parsed index, which the later loops use to
        // pair library bonds with m.bonds.
        bonds[static_cast<size_t>(bi)] =
            ZBaddBond(&out.atoms[static_cast<size_t>(b.a)], &out.atoms[static_cast<size_t>(b.b)], 2, b.order, 0,
                      nullptr, nullptr, nullptr);
    }
    // Adds the property with its default, marked valid, and returns the slot at which the loops
    // below find its value in each object's pval.
    auto attach = [&](const char *name) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBattachProp(ZBPROP(code_of(name)), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        return pac.slot;
    };
    int sty = attach("A_TYPE"), sel = attach("A_ELEMENT"), sch = attach("A_FORMAL_CHARGE");
    int siso = attach("A_ISOTOPE"), smap = attach("A_MAPPING"), shn = attach("A_HYDROGENS_NEEDED");
    int sar = attach("A_ISAROMATIC"), ssym = attach("A_SYMBOL"), slab = attach("A_LABEL");
    int sals = attach("A_LABEL_STEREO");
    int sbt = attach("B_TYPE"), sbo = attach("B_ORDER"), sbar = attach("B_ISAROMATIC");
    int sbls = attach("B_LABEL_STEREO");
    for (int a = 0; a < n; a++) {
        const FAtom &fa = m.atoms[static_cast<size_t>(a)];
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(out.atoms[static_cast<size_t>(a)]);
        o->pval[sty].l = 1;
        o->pval[sel].l = fa.el;
        o->pval[sch].l = fa.charge;
        o->pval[siso].l = fa.iso;
        o->pval[smap].l = fa.map;
        o->pval[shn].l = 0;
        o->pval[sar].l = fa.arom ? 1 : 0;
        // Eight bytes are cleared and at most seven copied, so the symbol is always terminated.
        std::memset(o->pval[ssym].ss.s, 0, 8);
        std::strncpy(o->pval[ssym].ss.s, eldata[fa.el].symbol, 7);
        o->pval[slab].l = label[static_cast<size_t>(a)];
        o->pval[sals].l = 0;
        // Tested before the ordinary centre, because an allene centre's own seq names just its two
        // chain neighbours, while its parity needs the four ligands at the chain ends.
        if (fa.chir && allene_end(m, a, 0, nullptr) >= 0) {
            // An allene centre: the ligands of the two chain ends, keyed by
            // where their bonds stand in the string (the bond an end was
            // reached by before it, its hydrogens at it, ring numbers right
            // after it, branches at their atoms).
            std::vector<std::pair<long, long>> ligs;  // (key, label)
            for (int side = 0; side < 2; side++) {
                int via = -1;
                int end = allene_end(m, a, side, &via);
                for (size_t bi = 0; bi < m.bonds.size(); bi++) {
                    const FBond &b = m.bonds[bi];
                    int x = b.a == end ? b.b : b.b == end ? b.a : -1;
                    if (x < 0 || x == via) continue;
                    // Every atom spans eight units of the key, which leaves room for ranks around
                    // it. For end 3 the neighbour written before it gets 20, its hydrogens 24, a
                    // ring partner 25, and a neighbour written as atom 4 gets 28.
                    long key;
                    if (m.atoms[static_cast<size_t>(x)].isH)
                        key = 8L * end;
                    else if (b.ring)
                        key = 8L * end + 1;
                    else
                        key = x < end ? 8L * end - 4 : 8L * x - 4;
                    ligs.push_back({key, label[static_cast<size_t>(x)]});
                }
            }
            std::sort(ligs.begin(), ligs.end());
            // Counts inversions of the labels in written order: an even permutation gives 1, an
            // odd one -1. "CC=[C@]=CC" in parsed order lists labels 1, 9, 10, 5, which has two
            // inversions, so par is 1 and "@" stores -1.
            int par = 1;
            for (size_t p = 0; p < ligs.size(); p++)
                for (size_t q = p + 1; q < ligs.size(); q++)
                    if (ligs[p].second > ligs[q].second) par = -par;
            // A chain end with fewer than two ligands leaves the total short of four, and no
            // stereo is stored.
            o->pval[sals].l = ligs.size() == 4 ? (fa.chir == 1 ? -1 : 1) * par : 0;
        } else if (fa.chir) {
            std::vector<long> seq;
            for (int x : fa.seq) seq.push_back(x == -3 ? 2147483647L : label[static_cast<size_t>(x)]);
            // A centre with three neighbours gets its missing ligand as the largest label,
            // directly after the first neighbour. That is two places from the last position, so
            // the parity is the same as if it were listed last.
            if (seq.size() == 3) seq.insert(seq.begin() + 1, 2147483647L);
            int par = 1;
            for (size_t p = 0; p < seq.size(); p++)
                for (size_t q = p + 1; q < seq.size(); q++)
                    if (seq[p] > seq[q]) par = -par;
            // "@" with labels in ascending order is -1 and "@@" is 1; each swap of two ligands
            // changes the sign. In the alanine example the labels 1, 9, 3, 4 have two inversions,
            // so "@@" stores 1.
            o->pval[sals].l = (fa.chir == 1 ? -1 : 1) * par;
        }
    }
    for (size_t bi = 0; bi < m.bonds.size(); bi++) {
        const FBond &b = m.bonds[bi];
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(bonds[bi]);
        o->pval[sbt].l = 2;
        o->pval[sbo].l = b.order;
        o->pval[sbar].l = m.atoms[static_cast<size_t>(b.a)].arom && m.atoms[static_cast<size_t>(b.b)].arom;
        o->pval[sbls].l = 0;
    }
    // The inner neighbour at each end of the double bond or chain, index 0 for db.a and 1 for
    // db.b. Set anew for every double bond before the lambdas read it.
    int cumulene_via[2] = {-1, -1};
    // Double-bond stereo from the direction marks; on an even cumulene the
    // centre bond carries it, from the marks at the chain's ends.
    for (size_t bi = 0; bi < m.bonds.size(); bi++) {
        // A copy, because on a cumulene its ends are replaced by the ends of the chain; the result
        // still goes to the bond at bi.
        FBond db = m.bonds[bi];
        if (db.order != 2) continue;
        if (double_bonds(m, db.a) == 2 || double_bonds(m, db.b) == 2) {
            int va = db.b, vb = db.a;
            int ea = chain_end(m, db.a, db.b, &va), eb = chain_end(m, db.b, db.a, &vb);
            // Steps from this bond out to each chain end. In "C=C=C=C" the middle bond counts 1
            // and 1 and is the centre, the first bond counts 0 and 2 and is skipped. With an even
            // number of double-bonded links to share, as in an allene, no bond has equal counts.
            int sa = 0, sb = 0;
            for (int x = db.a, pr = db.b; double_bonds(m, x) == 2; sa++) {
                int nx = next_cumulated(m, x, pr);
                pr = x;
                x = nx;
            }
            for (int x = db.b, pr = db.a; double_bonds(m, x) == 2; sb++) {
                int nx = next_cumulated(m, x, pr);
                pr = x;
                x = nx;
            }
            if (sa != sb || ea < 0 || eb < 0) continue;  // not the centre bond
            db.a = ea;
            db.b = eb;
            cumulene_via[0] = va;
            cumulene_via[1] = vb;
        } else {
            cumulene_via[0] = db.b;
            cumulene_via[1] = db.a;
        }
        // normalised symbol of a marked ligand bond at end x (other end y):
        // left side "L?X", right side "Y?R"
        auto side = [&](int x, int y, bool left, int &lig, char &sym) {
            // The y passed in is replaced by the inner neighbour, which on a cumulene is not the
            // opposite end.
            y = x == db.a ? cumulene_via[0] : cumulene_via[1];
            for (const FBond &b : m.bonds) {
                if (!b.dir || b.order != 1) continue;
                int l = b.a == x ? b.b : b.b == x ? b.a : -1;
                if (l < 0 || l == y) continue;
                char s = b.dir;
                bool ligfirst = b.a == l;
                // A mark reads from the first written atom to the second, so it is mirrored when
                // the ligand stands on the other side than the normal form expects. In "C(/F)=C/F"
                // the left mark becomes a backslash and the right one stays, which makes the
                // fluorines cis.
                if (left != ligfirst) s = s == '/' ? '\\' : '/';
                lig = l;
                sym = s;
                return true;
            }
            return false;
        };
        int l1, l2;
        char s1, s2;
        // Both ends need a marked ligand; with one mark or none the bond keeps the 0 set earlier.
        if (!side(db.a, db.b, true, l1, s1) || !side(db.b, db.a, false, l2, s2)) continue;
        // Equal normalised marks put the two marked ligands on opposite sides, as in "F/C=C/F",
        // and give 1.
        int v = s1 == s2 ? 1 : -1;
        // The stored value relates the lowest-labelled ligand of each end, whereas v so far
        // relates the marked ones. If the other ligand at an end has the lower label, it lies on
        // the opposite side and v changes sign; changes at both ends cancel out.
        auto lowest = [&](int x, int y, int l) {
            y = x == db.a ? cumulene_via[0] : cumulene_via[1];
            for (const FBond &b : m.bonds) {
                int o = b.a == x ? b.b : b.b == x ? b.a : -1;
                if (o < 0 || o == y || o == l) continue;
                if (label[static_cast<size_t>(o)] < label[static_cast<size_t>(l)]) return false;
            }
            return true;
        };
        if (!lowest(db.a, db.b, l1)) v = -v;
        if (!lowest(db.b, db.a, l2)) v = -v;
        reinterpret_cast<zkit_chemobj *>(bonds[bi])->pval[sbls].l = v;
    }
    return out;
}

// In parsed order the hydrogens added by parse carry the highest labels.
inline Built build(const std::string &smi) { return build(parse(smi)); }

// The atoms in a random order (and the bonds too).
inline Built build_shuffled(const std::string &smi, unsigned seed) {
    Mol m = parse(smi);
    // The same seed repeats the same shuffle with one standard library; std::shuffle may give
    // another order with a different one. Atoms and bonds draw from one generator, so swapping the
    // two calls changes both orders.
    std::mt19937 rng(seed);
    std::vector<int> order(m.atoms.size()), border(m.bonds.size());
    std::iota(order.begin(), order.end(), 0);
    std::iota(border.begin(), border.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::shuffle(border.begin(), border.end(), rng);
    return build(m, order, border);
}

// E_SMILES under the given parameters (in the calling thread's list).
inline std::string smiles(zkit_ens *ens, const char *params = "unique 1 usearo 0", int *ok = nullptr) {
    char **list = ZBgetPropParameterFieldPtr(ZBPROP("E_SMILES"));
    // The parameters stay in the thread's list after the call, so later requests for E_SMILES on
    // this thread start from them.
    ZBsetPropCompParameterList(list, params, nullptr);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Forced, so that a string already held from other parameters does not answer the request.
    int r = ZBneed(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), NEED_FORCE, nullptr, &pac);
    if (ok) *ok = r;
    // Failure and a null string are told apart: the first returns "<fail>", the second an empty
    // text.
    if (!r) return "<fail>";
    zkit_chemobj *eo = reinterpret_cast<zkit_chemobj *>(ens);
    const char *s = eo->pval[pac.slot].S.s;
    return s ? s : "";
}

// Destroys an ensemble.  Slot values that own memory are released first:
// destruction does not free them yet.
inline void destroy(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP("E_SMILES"), reinterpret_cast<zkit_majorobj *>(ens), nullptr, &pac))
        ZBsetPropDefault(&pac, 3);
    ZBdestroyEns(ens, nullptr);
}

inline std::string write(const std::string &smi, const char *params = "unique 1 usearo 0") {
    Built b = build(smi);
    // The result is a std::string of its own, so it outlives the ensemble destroyed next.
    std::string s = smiles(b.ens, params);
    destroy(b.ens);
    return s;
}

}  // namespace zbsmi

#endif
