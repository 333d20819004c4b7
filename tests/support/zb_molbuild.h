// Test-only structure builder: ensembles made from atom and bond lists
// through the exported object-model calls (elements, charges, types,
// isotopes, bonds of any type and order), and reading computed values
// through the property engine.
#ifndef ZB_MOLBUILD_H
#define ZB_MOLBUILD_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zb_propslots.h"
#include "zb_start.h"
#include "zorbek.h"

namespace zbmol {

// Built-in property codes the tests read and set.
enum : int {
    E_NAME = 2, E_NATOMS = 8, E_NBONDS = 9, E_NMOLECULES = 11, E_FORMULA = 14,
    M_ATOM_RANGE = 20, M_NATOMS = 21, M_NBONDS = 22, A_TYPE = 23, A_HCOUNT = 24,
    A_NON_HCOUNT = 25, A_ALL_NEIGHBORS = 26, A_MOL_NUMBER = 28, A_ISOTOPE = 29, A_VALENCE = 30,
    A_SHELL_ELECTRONS = 31, A_RADICAL = 32, A_XSYMBOL = 33, A_ELEMENT = 44, A_SYMBOL = 45,
    A_LABEL = 46, A_FORMAL_CHARGE = 47, A_FREE_ELECTRONS = 48, A_SEQUENCE_NUMBER = 49,
    A_NEIGHBORS = 52, A_TOTAL_CHARGE = 54, B_TYPE = 55, B_ORDER = 57, B_MOL_NUMBER = 63,
    A_HYDROGENS_NEEDED = 65, A_IUPAC_GROUP = 66, A_VDW_RADIUS = 67, E_CHARGE = 70,
    M_CHARGE = 71, M_LABEL = 72, E_NORM_ATOMS = 73, A_MOL_LABEL = 77, B_MOL_LABEL = 78,
    A_PICENTER = 81, A_PSE_ROW = 82, A_FREE_VALENCE = 128, A_BONDORDER_COUNT = 154,
    M_NORMAL_ATOM_COUNT = 158, E_NRINGS = 159, R_SIZE = 160, E_NSSSR = 161, E_NESSSR = 162,
    A_RING_COUNT = 163, B_RING_COUNT = 164, R_ATOMS = 167, R_BONDS = 168, R_TYPE = 169,
    A_RINGS = 170, B_RINGS = 171, A_ARORING_COUNT = 172, R_AROMATIC = 173, R_SYSTEM = 174,
    A_SPIRO = 176, A_WEIGHT = 180, M_MOL_NUMBER = 188, B_ISALPHAARO = 196, B_ISAROMATIC = 199,
    A_ISAROMATIC = 200, B_RINGSIZE = 213, E_CONNECTIVITY = 228,
};

// Bond types.
enum : int { LINK = 1, NORMAL = 2, HBOND = 4, DATIVE = 8, THREECENTER = 16, COMPLEX = 1024,
             IONIC = 2048 };

// The library is started once per test program.
inline void start() {
    static const bool started = zbtest::start_library();
    (void)started;
}

inline zkit_chemobj *obj(const void *p) {
    return const_cast<zkit_chemobj *>(static_cast<const zkit_chemobj *>(p));
}

class Mol {
public:
    Mol() {
        start();
        ens = ZBcreateEns(0, nullptr, nullptr);
    }
    ~Mol() {
        if (!ens) return;
        // Values held outside the cells (texts, vectors) are freed slot by
        // slot first: destruction frees the records.
        for (zkit_control *l : {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r})
            zbtest_release_slots(l);
        for (int i = 0; i < ens->nauxctl; i++) zbtest_release_slots(ens->auxctl[i]);
        ZBdestroyEns(ens, nullptr);
    }
    Mol(const Mol &) = delete;
    Mol &operator=(const Mol &) = delete;

    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }

    // A stored property attached valid, every object at its default.
    PropAccess stored(int code) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ZBattachProp(static_cast<PropArg>(code), ens, ATTACH_NEWDEFAULT | ATTACH_MARKVALID, nullptr,
                     &pac);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        return pac;
    }
    void set(int code, const void *o, long v) {
        PropAccess pac = stored(code);
        if (pac.slot >= 0) ZBreplaceLongPacValue(&pac, obj(o), v, nullptr);
    }
    void setd(int code, const void *o, double v) {
        PropAccess pac = stored(code);
        if (pac.slot >= 0) ZBreplaceDoublePacValue(&pac, obj(o), v, nullptr);
    }

    // A new atom of element z (type 1 unless given); its index.
    int atom(int z, int charge = 0, int type = 1) {
        zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
        atoms.push_back(a);
        set(A_ELEMENT, a, z);
        set(A_FORMAL_CHARGE, a, charge);
        set(A_TYPE, a, type);
        return static_cast<int>(atoms.size()) - 1;
    }
    // Several atoms; the index of the first.
    int atoms_of(std::initializer_list<int> zs) {
        int first = static_cast<int>(atoms.size());
        for (int z : zs) atom(z);
        return first;
    }
    zkit_bond *bond(int i, int j, int order = 1, int type = NORMAL) {
        zkit_bond *b = ZBaddBond(&atoms[static_cast<size_t>(i)], &atoms[static_cast<size_t>(j)],
                                 type, order, 0, nullptr, nullptr, nullptr);
        refresh();
        return b;
    }
    // Hydrogens on atom i, each a new atom.
    void hydrogens(int i, int n) {
        for (int k = 0; k < n; k++) bond(i, atom(1));
    }
    // Re-reads the atom records in list order (records move when they grow).
    void refresh() {
        size_t k = 0;
        for (zkit_chemobj *o = ens->a.first; o && k < atoms.size(); o = o->next, k++)
            atoms[k] = reinterpret_cast<zkit_atom *>(o);
    }
    zkit_atom *operator[](int i) const { return atoms[static_cast<size_t>(i)]; }

    std::vector<zkit_chemobj *> list(zkit_control *ctl) const {
        std::vector<zkit_chemobj *> v;
        for (zkit_chemobj *o = ctl->first; o; o = o->next) {
            v.push_back(o);
            if (ctl == &ens->e) break;
        }
        return v;
    }
    std::vector<zkit_chemobj *> mols() { return list(&ens->m); }
    std::vector<zkit_chemobj *> bonds() { return list(&ens->b); }
    std::vector<zkit_chemobj *> rings() { return list(&ens->r); }

    // Computed values (through ZBneed, flags 0 unless given); -9999 when the
    // request fails.
    bool need(int code, int flags = 0, PropAccess *out = nullptr) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        int r = ZBneed(static_cast<PropArg>(code), major(), flags, nullptr, &pac);
        if (out) *out = pac;
        return r != 0;
    }
    PropValue *cell(int code, const void *o, int flags = 0) {
        PropAccess pac;
        if (!need(code, flags, &pac) || pac.slot < 0) return nullptr;
        zkit_chemobj *c = obj(o);
        if (pac.slot >= c->pvslot_alloc) return nullptr;
        return &c->pval[pac.slot];
    }
    long get(int code, const void *o, int flags = 0) {
        PropValue *c = cell(code, o, flags);
        return c ? c->l : -9999;
    }
    long eget(int code, int flags = 0) { return get(code, ens, flags); }
    double getd(int code, const void *o, int flags = 0) {
        PropValue *c = cell(code, o, flags);
        return c ? c->d : -9999.0;
    }
    std::string gets(int code, const void *o, int flags = 0) {
        PropValue *c = cell(code, o, flags);
        if (!c) return "<failed>";
        return c->S.s ? c->S.s : "";
    }
    std::string getss(int code, const void *o, int flags = 0) {
        PropValue *c = cell(code, o, flags);
        if (!c) return "<failed>";
        char b[9] = {0};
        std::memcpy(b, c->ss.s, 8);
        return b;
    }

    zkit_ens *ens = nullptr;
    std::vector<zkit_atom *> atoms;
};

// Sets the calling thread's parameter list of a property for one scope.
struct Params {
    Params(const char *prop, const char *text) : name(prop) {
        ZBsetThreadPropertyParameterList(prop, text, nullptr);
    }
    ~Params() { ZBresetPropParameters(reinterpret_cast<PropArg>(name)); }
    const char *name;
};

}  // namespace zbmol

#endif
