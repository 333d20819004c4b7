// Internal helpers of the compute functions: property codes, the code a
// request is for, scope tests, cell access and parameters.
#ifndef ZKIT_PROP_INT_H
#define ZKIT_PROP_INT_H

#include <cstdint>

#include "zorbek.h"

extern "C" int ZBpacGetScopeBits(PropAccessP pac);

namespace zkprop {

// Built-in property codes (row + 1 of the built-in table).
enum : int {
    kE_NAME = 2,
    kE_NATOMS = 8,
    kE_NBONDS = 9,
    kE_NMOLECULES = 11,
    kE_FORMULA = 14,
    kM_ATOM_RANGE = 20,
    kM_NATOMS = 21,
    kM_NBONDS = 22,
    kA_TYPE = 23,
    kA_HCOUNT = 24,
    kA_NON_HCOUNT = 25,
    kA_ALL_NEIGHBORS = 26,
    kA_MOL_NUMBER = 28,
    kA_VALENCE = 30,
    kA_SHELL_ELECTRONS = 31,
    kA_RADICAL = 32,
    kA_XSYMBOL = 33,
    kA_TERMINAL_DISTANCE = 41,
    kA_ELEMENT = 44,
    kA_SYMBOL = 45,
    kA_LABEL = 46,
    kA_FORMAL_CHARGE = 47,
    kA_FREE_ELECTRONS = 48,
    kA_SEQUENCE_NUMBER = 49,
    kA_NEIGHBORS = 52,
    kA_TOTAL_CHARGE = 54,
    kB_TYPE = 55,
    kB_ORDER = 57,
    kB_MOL_NUMBER = 63,
    kA_HYDROGENS_NEEDED = 65,
    kA_IUPAC_GROUP = 66,
    kA_VDW_RADIUS = 67,
    kA_COVALENCY_RADIUS = 68,
    kE_CHARGE = 70,
    kM_CHARGE = 71,
    kM_LABEL = 72,
    kE_NORM_ATOMS = 73,
    kA_MOL_LABEL = 77,
    kB_MOL_LABEL = 78,
    kA_FRAMEWORK = 80,
    kA_PICENTER = 81,
    kA_PSE_ROW = 82,
    kA_FREE_VALENCE = 128,
    kA_BONDORDER_COUNT = 154,
    kM_NORMAL_ATOM_COUNT = 158,
    kA_RING_COUNT = 163,
    kA_WEIGHT = 180,
    kM_MOL_NUMBER = 188,
    kE_SMILES = 190,
    kA_ISOTOPE = 29,
    kA_XYZ = 51,
    kB_QUERY = 76,
    kA_QUERY = 156,
    kA_SUPERATOMSTRING = 157,
    kR_TYPE = 169,
    kA_TEXTLABEL = 193,
};

// Atom and bond types.
enum : int {
    kAtomUndef = 0,
    kAtomNormal = 1,
    kAtomQuery = 2,
    kAtomPair = 4,
    kAtom3D = 8,
    kAtomSuper = 16,
    kBondLink = 1,
    kBondNormal = 2,
};

inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }
inline zkit_atom *atom_of(zkit_chemobj *o) { return reinterpret_cast<zkit_atom *>(o); }
inline zkit_bond *bond_of(zkit_chemobj *o) { return reinterpret_cast<zkit_bond *>(o); }
inline zkit_chemobj *as_obj(const void *p) {
    return const_cast<zkit_chemobj *>(static_cast<const zkit_chemobj *>(p));
}

// The code a request is for: the base definition's when one is set.
inline int code_of(const PropAccess *pac) {
    PropDefinitionP d = pac->baseps ? pac->baseps : pac->ps;
    return d ? static_cast<int>(d->pid) : 0;
}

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
inline void seti(const PropAccess &pac, void *o, int32_t v) {
    if (PropValue *c = cell(pac, o)) c->l = v;
}
inline void setd(const PropAccess &pac, void *o, double v) {
    if (PropValue *c = cell(pac, o)) c->d = v;
}

// Makes the scope bits of a slot current; objects in scope have bit 1 of
// their filter byte set.
inline void ensure_scope(PropAccessP pac) {
    if (!pac || !pac->ctl || pac->slot < 0 || !pac->ctl->propdesc) return;
    if (!pac->ctl->propdesc[pac->slot].status.scopevalid) ZBpacGetScopeBits(pac);
}
inline bool in_scope(const PropAccess &pac, const zkit_chemobj *o) {
    return o && o->ok && pac.slot >= 0 && pac.slot < o->pvslot_alloc && (o->ok[pac.slot] & 1);
}

// Whether a slot holds valid values.
inline bool valid(const PropAccess &pac) {
    return pac.ctl && pac.slot >= 0 && pac.ctl->propdesc && pac.ps &&
           pac.ctl->propdesc[pac.slot].ps == pac.ps && pac.ctl->propdesc[pac.slot].status.valid;
}

// The parameter list in force for the calling thread for a definition.
inline const char *params(PropDefinitionP ps) {
    if (!ps) return nullptr;
    char **p = ZBgetPropParameterFieldPtr(reinterpret_cast<PropArg>(ps->author.itemname));
    return p ? *p : nullptr;
}

// The ensemble a list belongs to (NULL for lists of other major objects).
inline zkit_ens *ens_of(zkit_control *ctl) {
    return ctl ? reinterpret_cast<zkit_ens *>(ctl->father) : nullptr;
}

// Atom-type and element test of a hydrogen atom.
inline bool is_hydrogen(const PropAccess &type, const PropAccess &element, const void *a) {
    return geti(type, a) == kAtomNormal && geti(element, a) == 1;
}

// A field of an object's compound value at an access record, as a copy the
// caller releases with free_field; false when there is none.
inline bool field(const PropAccess &pac, const void *o, const char *name, PropValue *out,
                  int *type) {
    *out = pv_null;
    *type = -1;
    PropValue *c = cell(pac, o);
    if (!c || !pac.ps || !c->c.fields) return false;
    int64_t idx = ZBgetNamedCompoundFieldIndex(pac.ps, name);
    if (idx < 0) return false;
    return ZBgetIndexedPropValue(c, pac.ps->pvtype, 0, static_cast<int>(idx & 0xffffffff),
                                 static_cast<int>(idx >> 32), pac.ps, nullptr, nullptr, out,
                                 type) != 0;
}
inline void free_field(PropValue *v, int type) {
    if (type >= 0) ZBfreePropValue(v, static_cast<PropValueType>(type), nullptr, nullptr);
    *v = pv_null;
}
// An integer or bit-set field of a compound value; dflt when there is none.
inline int64_t int_field(const PropAccess &pac, const void *o, const char *name, int64_t dflt) {
    PropValue v;
    int t;
    if (!field(pac, o, name, &v, &t)) return dflt;
    int64_t r = (t == P_BIT || t == P_UINT64 || t == P_INT64) ? static_cast<int64_t>(v.u) : v.l;
    free_field(&v, t);
    return r;
}

}  // namespace zkprop

#endif
