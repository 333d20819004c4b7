// Internal helpers of the compute functions: property codes, the code a
// request is for, scope tests, cell access and parameters.
#ifndef ZKIT_PROP_INT_H
#define ZKIT_PROP_INT_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "zorbek.h"

extern "C" int ZBpacGetScopeBits(PropAccessP pac);
// 1 when mask is 0 or shares a bit with the bond's value at the B_TYPE
// access (a bond is taken as normal when the access is empty).
extern "C" int ZBbondPassesMask(zkit_bond *bond, uint32_t mask, PropAccessP btypepac);

namespace zkprop {

using namespace zkcodes;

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
// The cell of the k-th value of a property with several values per object
// (they sit in consecutive slots).
inline PropValue *cell_n(const PropAccess &pac, const void *o, int k) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    const int slot = pac.slot + k;
    if (pac.slot < 0 || !c || !c->pval || slot >= c->pvslot_alloc) return nullptr;
    return &c->pval[slot];
}
inline int32_t geti(const PropAccess &pac, const void *o) {
    const PropValue *c = cell(pac, o);
    return c ? c->l : 0;
}
// ZBbondPassesMask's test, for walks that make it for every bond: mask 0
// passes every bond; without a B_TYPE access a bond is taken as normal.
inline bool bond_passes_mask(const zkit_bond *b, uint32_t mask, const PropAccess &bt) {
    if (!mask) return true;
    if (bt.slot < 0) return (mask & kBondNormal) != 0;
    return (static_cast<uint32_t>(geti(bt, b)) & mask) != 0;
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

// A zeroed heap array of n records sized by the input, given back when it
// goes out of scope; ok() is false when the allocation failed, which the
// caller reports as error 1.
template <class T>
class HeapArray {
public:
    explicit HeapArray(size_t n) : n_(n), p_(static_cast<T *>(ZBcalloc((n ? n : 1) * sizeof(T)))) {}
    ~HeapArray() { ZBfree(p_); }
    HeapArray(const HeapArray &) = delete;
    HeapArray &operator=(const HeapArray &) = delete;
    bool ok() const { return p_ != nullptr; }
    size_t size() const { return n_; }
    T *data() { return p_; }
    T &operator[](size_t i) { return p_[i]; }
    const T &operator[](size_t i) const { return p_[i]; }

private:
    size_t n_;
    T *p_;
};

// The members of a list in list order.
inline std::vector<zkit_chemobj *> members_of(zkit_control *ctl) {
    std::vector<zkit_chemobj *> v;
    if (!ctl) return v;
    v.reserve(ctl->n);
    for (zkit_chemobj *o = ctl->first; o; o = o->next) v.push_back(o);
    return v;
}

// A_TERMINAL_DISTANCE and A_FRAMEWORK (zkit_prop_framework.cpp).
int atom_terminal_distance(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef);
int atom_framework(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef);
// Hash groups (zkit_hash_mol.cpp): numbers the equal codes of a list at
// codes (nvalues code slots per object) into the P_IDX cells at groups;
// atoms and bonds (permol) are grouped per molecule by their number at
// molnum, molecules accept the first entry of a code.
int number_groups(PropAccess &codes, int nvalues, PropAccessP groups, bool permol,
                  const PropAccess *molnum, size_t nmols, ErrorFuncP ef);
// A_RING_SUBSTITUENT_SIZE (zkit_prop_framework.cpp).
int atom_ring_substituent_size(zkit_majorobj *major, PropAccessP pac, ErrorFuncP ef);

// Many path walks (ZBwalkPaths from level 0) over one atom list: the walks'
// bit slot is reserved at the first walk and released with this record, not
// cleared over the whole list for every walk (each walk leaves it clear);
// the walks' frames keep their room from walk to walk (one walk at a time:
// no callback of a walk walks with the same record).
struct PathFrame;
class PathSlot {
public:
    explicit PathSlot(PathControl *pc);
    ~PathSlot();
    PathSlot(const PathSlot &) = delete;
    PathSlot &operator=(const PathSlot &) = delete;
    // As ZBwalkPaths(start, target, pc, 0).
    int walk(zkit_atom *start, zkit_atom *target);

private:
    PathControl *pc_;
    zkit_control *list_ = nullptr;
    std::vector<PathFrame> frames_;
};

}  // namespace zkprop

#endif
