// Internal interface of the extra built-in property set and the hash-code
// modules: the definition table and cell access of compute functions.
#ifndef ZKIT_XPROPS1_INT_H
#define ZKIT_XPROPS1_INT_H

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "compute/zkit_prop_int.h"
#include "zkit_core.h"
#include "zkit_mol.h"

namespace zb18 {

struct ExtraDefinition {
    const char *name;          // property name
    const char *const *lines;  // definition text, NULL-terminated
    PropComputeFunc func;      // bound compute function or NULL
};

extern const ExtraDefinition extra_definitions[ZB_NEXTRAPROPS];

// Slot cells through an access record: the computing module's helpers.
using zkprop::cell;
using zkprop::getd;
using zkprop::geti;
using zkprop::getu;
using zkprop::setd;
using zkprop::seti;
using zkprop::setu;

// Makes the listed properties valid on the major object, each into its
// access record; false at the first failure.
inline bool need_all(zkit_majorobj *major, ErrorFuncP ef, int flags,
                     std::initializer_list<std::pair<PropArg, PropAccess *>> props) {
    for (auto &p : props) {
        ZBinitPac(p.second, ef);
        if (!ZBneed(p.first, major, flags, ef, p.second)) return false;
    }
    return true;
}

// The ensemble an access record's list belongs to.
inline zkit_ens *ens_of(const PropAccess *pac) {
    return pac && pac->ctl ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
}

// The parameter list in force for the calling thread of a definition.
inline const char *params_of(const PropAccess *pac) {
    if (!pac || !pac->ps) return nullptr;
    char **p = ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid));
    return p ? *p : nullptr;
}

// Whether the built-in A_GEOMETRY rule can make an atom square planar (10),
// from its element, IUPAC group and free electrons and an upper bound of its
// vertex degree: false means it never does.
bool may_be_square_planar(int element, int group, int fe, int maxdegree);

// Bond-type mask of walks and of ring bonds while the global settings do
// not carry them: normal, dative, three-centre, complex and ionic bonds.
constexpr int kWalkMask = 3098;

}  // namespace zb18

#endif
