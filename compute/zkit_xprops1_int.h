// Internal interface of the extra built-in property set and the hash-code
// modules: the definition table and cell access of compute functions.
#ifndef ZKIT_XPROPS1_INT_H
#define ZKIT_XPROPS1_INT_H

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "zkit_core.h"
#include "zkit_mol.h"

namespace zb18 {

struct ExtraDefinition {
    const char *name;          // property name
    const char *const *lines;  // definition text, NULL-terminated
    PropComputeFunc func;      // bound compute function or NULL
};

extern const ExtraDefinition extra_definitions[ZB_NEXTRAPROPS];

// The cell of an object at an access record's slot; NULL when the record is
// empty or the object has no such cell.
inline PropValue *cell(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || !c->pval || pac.slot >= c->pvslot_alloc) return nullptr;
    return &c->pval[pac.slot];
}
inline int32_t geti(const PropAccess &pac, const void *o) {
    const PropValue *c = cell(pac, o);
    return c ? c->l : 0;
}
inline double getd(const PropAccess &pac, const void *o) {
    const PropValue *c = cell(pac, o);
    return c ? c->d : 0.0;
}
inline uint64_t getu(const PropAccess &pac, const void *o) {
    const PropValue *c = cell(pac, o);
    return c ? c->u : 0;
}
inline void seti(const PropAccess &pac, void *o, int32_t v) {
    if (PropValue *c = cell(pac, o)) c->l = v;
}
inline void setd(const PropAccess &pac, void *o, double v) {
    if (PropValue *c = cell(pac, o)) c->d = v;
}
inline void setu(const PropAccess &pac, void *o, uint64_t v) {
    if (PropValue *c = cell(pac, o)) c->u = v;
}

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
inline zkit_ens *ens_of(void *major, const PropAccess *pac) {
    if (pac && pac->ctl && pac->ctl->father) return reinterpret_cast<zkit_ens *>(pac->ctl->father);
    return static_cast<zkit_ens *>(major);
}

// The parameter list in force for the calling thread of a definition.
inline const char *params_of(const PropAccess *pac) {
    if (!pac || !pac->ps) return nullptr;
    char **p = ZBgetPropParameterFieldPtr(ZBPROP(pac->ps->pid));
    return p ? *p : nullptr;
}

// Bond-type mask of walks and of ring bonds while the global settings do
// not carry them: normal, dative, three-centre, complex and ionic bonds.
constexpr int kWalkMask = 3098;

}  // namespace zb18

#endif
