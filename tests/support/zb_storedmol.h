// Test-only structures whose input values are stored on the objects:
// atoms, normal bonds and one molecule made through the object model's
// creation calls, with element, type, charges, electrons, isotope,
// hydrogen count, molecule number and molecule size stored valid, so that
// compute functions read them without computing them.
#ifndef ZB_STOREDMOL_H
#define ZB_STOREDMOL_H

#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"

namespace zbstored {

// Builds an ensemble from plain atom and bond lists and reads results back from it. The
// constructor links atoms, adds bonds, makes the molecule and then stores the inputs through set
// and setd, which both get their access record from stored. codes and charges then request a
// property from the engine and return its values in atom list order. The enumerators are the
// numeric property codes passed to these calls. Params holds thread parameters that a computation
// may need and resets them when its scope ends.
enum : int {
    M_NATOMS = 21, A_TYPE = 23, A_HCOUNT = 24, A_MOL_NUMBER = 28, A_ISOTOPE = 29, A_ELEMENT = 44,
    A_FORMAL_CHARGE = 47, A_FREE_ELECTRONS = 48, B_TYPE = 55, B_ORDER = 57, A_EQCHARGE = 79,
    A_PICENTER = 81, A_HASH = 83, A_FRAMEWORK = 80, A_RINGHASH = 221, A_RING_SIZE_BITS = 301,
};

// Trailing fields may be left out: {6} is element 6 with zeros elsewhere, and {8, -0.5, -1} stores
// -0.5 as A_EQCHARGE and -1 as A_FORMAL_CHARGE.
struct AtomSpec {
    int el;
    double q = 0;
    int fc = 0;
    int fe = 0;
    int iso = 0;
};
// i and j are zero-based positions in the atom list given to Structure.
struct BondSpec {
    int i, j, order;
};

// A one-molecule structure with its inputs stored valid.
class Structure {
public:
    Structure(const std::vector<AtomSpec> &atoms, const std::vector<BondSpec> &bonds, bool storecharge = true) {
        ens = ZBcreateEns(0, nullptr, nullptr);
        for (size_t k = 0; k < atoms.size(); ++k) a.push_back(ZBcreateLinkedAtom(ens, 4, nullptr));
        for (const BondSpec &b : bonds) {
            ZBaddBond(&a[static_cast<size_t>(b.i)], &a[static_cast<size_t>(b.j)], 2, b.order, 0, nullptr, nullptr, nullptr);
            // ZBaddBond gets the addresses of entries of a, so the pointers are read again from
            // the list before the next bond uses them.
            refresh();
        }
        // The molecule must exist before M_NATOMS is stored on ens->m.first below.
        ZBcreateMoleculeChain(1, ens, nullptr);
        std::vector<int> hcount(atoms.size(), 0);
        for (const BondSpec &b : bonds) {
            // Each bond is looked at from both ends. Atoms {8}, {1}, {1} with bonds 0-1 and 0-2
            // give counts 2, 0, 0; two bonded hydrogens give 1 and 1.
            if (atoms[static_cast<size_t>(b.j)].el == 1) hcount[static_cast<size_t>(b.i)]++;
            if (atoms[static_cast<size_t>(b.i)].el == 1) hcount[static_cast<size_t>(b.j)]++;
        }
        for (size_t k = 0; k < atoms.size(); ++k) {
            set(A_ELEMENT, a[k], atoms[k].el);
            set(A_TYPE, a[k], 1);
            set(A_FORMAL_CHARGE, a[k], atoms[k].fc);
            set(A_FREE_ELECTRONS, a[k], atoms[k].fe);
            set(A_ISOTOPE, a[k], atoms[k].iso);
            set(A_HCOUNT, a[k], hcount[k]);
            set(A_MOL_NUMBER, a[k], 1);
            set(A_RING_SIZE_BITS, a[k], 0);
            // Without storecharge the q values go unused and A_EQCHARGE is not stored here.
            if (storecharge) setd(A_EQCHARGE, a[k], atoms[k].q);
        }
        for (zkit_chemobj *b = ens->b.first; b; b = b->next) set(B_TYPE, b, 2);
        size_t k = 0;
        // Pairs bonds with their specs by position, which relies on the list keeping the order in
        // which they were added.
        for (zkit_chemobj *b = ens->b.first; b; b = b->next, ++k) set(B_ORDER, b, bonds[k].order);
        set(M_NATOMS, ens->m.first, static_cast<long>(atoms.size()));
    }
    ~Structure() { zbtest_release_ens(ens); }
    Structure(const Structure &) = delete;
    Structure &operator=(const Structure &) = delete;

    zkit_majorobj *major() { return reinterpret_cast<zkit_majorobj *>(ens); }
    // Entry k becomes the k-th atom of the list, so list order has to match the order of the
    // specs.
    void refresh() {
        size_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o && k < a.size(); o = o->next, ++k) a[k] = reinterpret_cast<zkit_atom *>(o);
    }
    PropAccess stored(int code) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBattachProp(static_cast<PropArg>(code), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
        // The whole property is marked valid with file origin before the caller writes its one
        // cell.
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        return pac;
    }
    void set(int code, void *o, long v) {
        PropAccess pac = stored(code);
        ZBreplaceLongPacValue(&pac, static_cast<zkit_chemobj *>(o), v, nullptr);
    }
    void setd(int code, void *o, double v) {
        PropAccess pac = stored(code);
        ZBreplaceDoublePacValue(&pac, static_cast<zkit_chemobj *>(o), v, nullptr);
    }
    // The codes of every atom, or an empty list when the request fails.
    std::vector<uint64_t> codes(PropArg prop = A_HASH, int flags = 0x10) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::vector<uint64_t> out;
        if (!ZBneed(prop, major(), flags, nullptr, &pac)) return out;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) out.push_back(o->pval[pac.slot].u);
        return out;
    }
    // Reads the cells as doubles, where codes reads unsigned integers; a failed request gives an
    // empty list.
    std::vector<double> charges() {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        std::vector<double> out;
        if (!ZBneed(ZBPROP(A_EQCHARGE), major(), 0x10, nullptr, &pac)) return out;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) out.push_back(o->pval[pac.slot].d);
        return out;
    }

    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> a;
};

// Parameters of the calling thread for one scope.
struct Params {
    // A null text sets nothing, yet the destructor still resets the parameters of prop. Only the
    // pointer is kept, so the name must outlive this object.
    Params(const char *prop, const char *text) : name(prop) {
        if (text) ZBsetThreadPropertyParameterList(prop, text, nullptr);
    }
    ~Params() { ZBresetPropParameters(ZBPROP(name)); }
    const char *name;
};

}  // namespace zbstored

#endif
