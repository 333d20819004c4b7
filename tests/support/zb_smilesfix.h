// Test-only structures read by the SMILES decoder (every hydrogen an atom
// unless the decoder is told to add none), with their atoms, bonds and
// molecules in list order and computed values read through the engine.
#ifndef ZB_SMILESFIX_H
#define ZB_SMILESFIX_H

#include <cstdint>
#include <string>
#include <vector>

#include "zb_molbuild.h"
#include "zb_propslots.h"
#include "zorbek.h"

namespace zbsmi {

class Smiles {
public:
    explicit Smiles(const char *text, unsigned flags = 0) {
        zbmol::start();
        ens = ZBdecodeSmilesString(nullptr, text, flags, nullptr, nullptr, nullptr);
        if (ens && ens->a.n && !ens->m.n) ZBconstructMolecules(ens, nullptr);
    }
    ~Smiles() {
        if (ens) zbtest_release_ens(ens);
    }
    Smiles(const Smiles &) = delete;
    Smiles &operator=(const Smiles &) = delete;

    zkit_majorobj *major() const { return reinterpret_cast<zkit_majorobj *>(ens); }
    static std::vector<zkit_chemobj *> list(zkit_control *ctl) {
        std::vector<zkit_chemobj *> v;
        for (zkit_chemobj *o = ctl ? ctl->first : nullptr; o; o = o->next) v.push_back(o);
        return v;
    }
    std::vector<zkit_chemobj *> atoms() const { return list(&ens->a); }
    std::vector<zkit_chemobj *> bonds() const { return list(&ens->b); }
    std::vector<zkit_chemobj *> mols() const { return list(&ens->m); }
    zkit_atom *atom(size_t i) const { return reinterpret_cast<zkit_atom *>(atoms().at(i)); }

    // The access record of a computed property; slot -1 when it fails.
    PropAccess need(PropArg prop, int flags = 0) const {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (!ZBneed(prop, major(), flags, nullptr, &pac)) pac.slot = -1;
        return pac;
    }
    // The k-th value cell of an object (properties with several values per
    // object use consecutive slots); NULL when the request fails.
    PropValue *cell(PropArg prop, const void *o, int k = 0, int flags = 0) const {
        PropAccess pac = need(prop, flags);
        const auto *c = static_cast<const zkit_chemobj *>(o);
        if (pac.slot < 0 || pac.slot + k >= c->pvslot_alloc) return nullptr;
        return &c->pval[pac.slot + k];
    }
    long get(PropArg prop, const void *o, int k = 0) const {
        PropValue *c = cell(prop, o, k);
        return c ? c->l : -9999;
    }
    uint64_t getu(PropArg prop, const void *o) const {
        PropValue *c = cell(prop, o);
        return c ? c->u : ~0ull;
    }
    double getd(PropArg prop, const void *o) const {
        PropValue *c = cell(prop, o);
        return c ? c->d : -9999.0;
    }
    std::string gets(PropArg prop, const void *o) const {
        PropValue *c = cell(prop, o);
        if (!c) return "<failed>";
        return c->S.s ? c->S.s : "";
    }
    // The values of every atom (or bond) in list order.
    std::vector<long> each(PropArg prop, const std::vector<zkit_chemobj *> &objs, int k = 0) const {
        std::vector<long> v;
        for (zkit_chemobj *o : objs) v.push_back(get(prop, o, k));
        return v;
    }

    zkit_ens *ens = nullptr;
};

// The name the colour database gives a colour text ("slategrey" reads
// as "slate gray").
inline std::string color_name(const char *text) {
    PropValue v = pv_null;
    if (!ZBcolorStringInput(text, nullptr, nullptr, -1, nullptr, nullptr, &v)) return "<no colour>";
    std::string n = v.color.name ? v.color.name : "";
    ZBfree(v.color.name);
    return n;
}

// Property arguments by name.
inline PropArg P(const char *name) { return ZBPROP(name); }

}  // namespace zbsmi

#endif
