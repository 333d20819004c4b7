// Small helpers of the linking, deletion and destruction tests: property
// codes, slot access through plookup, and structure builders.
#ifndef ZB_LINK_HELPERS_H
#define ZB_LINK_HELPERS_H

#include <vector>

#include "zb_start.h"
#include "zorbek.h"

namespace zbtest {

// The property engine needs its database: start the library once.
inline const bool library_started = zbtest::start_library();

enum : int {
    A_TYPE = 23,
    A_LABEL_STEREO = 36,
    A_ELEMENT = 44,
    A_LABEL = 46,
    A_FREE_ELECTRONS = 48,
    B_TYPE = 55,
    B_ORDER = 57,
    B_LABEL_STEREO = 60,
    B_LABEL = 64,
    A_IUPAC_GROUP = 66,
    A_VDW_RADIUS = 67,
    A_COVALENCY_RADIUS = 68,
    M_LABEL = 72,
    A_MOL_LABEL = 77,
    A_PSE_ROW = 82,
    A_WEIGHT = 180,
    A_SHELL_ELECTRONS = 31,
};

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

inline int slot(zkit_ens *ens, int code) { return static_cast<int>(ens->plookup[code]) - 1; }

inline int ival(zkit_ens *ens, void *o, int code) {
    int s = slot(ens, code);
    return s < 0 ? -9999 : obj(o)->pval[s].l;
}
inline double dval(zkit_ens *ens, void *o, int code) {
    int s = slot(ens, code);
    return s < 0 ? -9999 : obj(o)->pval[s].d;
}
inline void setival(zkit_ens *ens, void *o, int code, int v) {
    obj(o)->pval[slot(ens, code)].l = v;
}

inline std::vector<zkit_atom *> atoms_of(zkit_ens *ens) {
    std::vector<zkit_atom *> v;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) v.push_back(reinterpret_cast<zkit_atom *>(o));
    return v;
}

// Atoms with the given elements (A_ELEMENT attached and set).
inline std::vector<zkit_atom *> add_atoms(zkit_ens *ens, std::vector<int> elements) {
    ZBattachProp(A_TYPE, ens, 0x3, nullptr, nullptr);
    ZBattachProp(A_ELEMENT, ens, 0x3, nullptr, nullptr);
    std::vector<zkit_atom *> v;
    for (int z : elements) {
        zkit_atom *a = ZBcreateLinkedAtom(ens, 4, nullptr);
        setival(ens, a, A_ELEMENT, z);
        v.push_back(a);
    }
    return v;
}

inline zkit_bond *bond(zkit_atom *&a, zkit_atom *&b, int order = 1, int type = 2) {
    return ZBaddBond(&a, &b, type, order, 0, nullptr, nullptr, nullptr);
}

}  // namespace zbtest

#endif  // ZB_LINK_HELPERS_H
