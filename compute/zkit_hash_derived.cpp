// Hash codes computed twice under different parameters: the perturbed
// codes with isotope labels (E_HASHIY, E_HASHISY with M_HASHIY, M_HASHISY)
// and the codes that do not tell a structure from its mirror image
// (M_RACEMIC_STEREO_HASH, its groups and E_RACEMIC_STEREO_HASH).  The
// borrowed codes keep the values of the parameters in force when the
// computation started, and every parameter list changed for it is given
// back on every exit; changes go only to the calling thread's own lists.
#include <cstring>
#include <vector>

#include "compute/zkit_hash_int.h"
#include "compute/zkit_prop_int.h"
#include "properties/zkit_propdata.h"

using namespace zkprop;

namespace {

// A parameter list of the calling thread, with its text kept so that it
// is given back when the computation ends, however it ends.
class BorrowedParams {
public:
    // The thread gets its own list first (copied from the defaults): the
    // default list, which other threads read, is never changed.
    bool take(const char *prop, ErrorFuncP ef) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(prop), 1);
        if (!ps) return false;
        const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
        if (slot < 0) {
            ZBerror(ef, 451, ZB_MAXPROPTHREADS);
            return false;
        }
        char **list = &ps->ptdata[slot].parameters;
        // The copy given back is made now, so that giving it back cannot
        // fail and leave the list changed.
        if (*list) {
            const size_t n = std::strlen(*list) + 1;
            kept_ = static_cast<char *>(ZBmalloc(n));
            if (!kept_) {
                ZBerror(ef, 1);
                return false;
            }
            std::memcpy(kept_, *list, n);
        }
        list_ = list;
        return true;
    }
    ~BorrowedParams() { restore(); }
    BorrowedParams() = default;
    BorrowedParams(const BorrowedParams &) = delete;
    BorrowedParams &operator=(const BorrowedParams &) = delete;
    void restore() {
        if (!list_) return;
        ZBfree(*list_);
        *list_ = kept_;
        kept_ = nullptr;
        zbp::parameters_changed();
        list_ = nullptr;
    }
    const char *list() const { return list_ ? *list_ : nullptr; }
    bool set(const char *name, int value) { return list_ && ZBsetBooleanPropCompParameter(list_, name, value); }

private:
    char **list_ = nullptr;
    char *kept_ = nullptr;  // owned until given back
};

// Codes of one property kept in list order, written back on every exit
// unless the computation released them.
class KeptCodes {
public:
    bool take(zkit_majorobj *major, const char *prop, ErrorFuncP ef) {
        ZBinitPac(&pac_, ef);
        if (!ZBneedValid(ZBPROP(prop), major, ef, &pac_)) return false;
        values_.clear();
        for (zkit_chemobj *o = pac_.ctl->first; o; o = o->next) {
            values_.push_back(getu(pac_, o));
            if (pac_.ctl->typedata && pac_.ctl->typedata->pobjclass == P_ENS) break;
        }
        armed_ = true;
        return true;
    }
    ~KeptCodes() { put_back(); }
    // Writes the kept values back into the slot (if it is still there).
    void put_back() {
        if (!armed_) return;
        armed_ = false;
        if (!pac_.ctl || pac_.slot < 0) return;
        size_t i = 0;
        for (zkit_chemobj *o = pac_.ctl->first; o && i < values_.size(); o = o->next) setu(pac_, o, values_[i++]);
        ZBpacSetPropStatus(&pac_, 1, PROPORIGIN_CALC, -1);
    }
    uint64_t at(size_t i) const { return i < values_.size() ? values_[i] : 0; }

private:
    PropAccess pac_{};
    std::vector<uint64_t> values_;
    bool armed_ = false;
};

// The current values of a property in list order.
std::vector<uint64_t> values_of(zkit_majorobj *major, const char *prop, int flags, ErrorFuncP ef, bool *ok) {
    PropAccess pac;
    ZBinitPac(&pac, ef);
    std::vector<uint64_t> v;
    *ok = ZBneed(ZBPROP(prop), major, flags, ef, &pac) != 0;
    if (!*ok) return v;
    for (zkit_chemobj *o = pac.ctl->first; o; o = o->next) {
        v.push_back(getu(pac, o));
        if (pac.ctl->typedata && pac.ctl->typedata->pobjclass == P_ENS) break;
    }
    return v;
}

// E_HASHIY and E_HASHISY: the perturbed codes with isotope labels.
int isotope_codes(PropAccessP pac, const char *enscode, const char *molcode, const char *molresult,
                  ErrorFuncP ef) {
    zkit_majorobj *major = pac->ctl->father;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    const bool stereo = std::strstr(enscode, "SY") != nullptr;
    BorrowedParams epar, mpar, apar, spar;
    if (!epar.take(enscode, ef) || !mpar.take(molcode, ef) || !apar.take("A_HASH", ef)) return 0;
    if (stereo && !spar.take("A_STEREO_HASH", ef)) return 0;
    if (!epar.set("useisotope", 0) || !mpar.set("useisotope", 0)) return ZBerror(ef, 1);
    bool ok;
    values_of(major, molcode, NEED_PARAMCHECK, ef, &ok);
    if (!ok) return 0;
    values_of(major, enscode, NEED_PARAMCHECK, ef, &ok);
    if (!ok) return 0;
    KeptCodes ekept, mkept;
    if (!ekept.take(major, enscode, ef) || !mkept.take(major, molcode, ef)) return 0;
    if (!epar.set("useisotope", 1) || !mpar.set("useisotope", 1)) return ZBerror(ef, 1);
    std::vector<uint64_t> mols = values_of(major, molcode, NEED_PARAMCHECK, ef, &ok);
    if (!ok) return 0;
    std::vector<uint64_t> e = values_of(major, enscode, NEED_PARAMCHECK, ef, &ok);
    if (!ok || e.empty()) return 0;
    PropAccess mres;
    ZBinitPac(&mres, ef);
    if (!ZBattachProp(ZBPROP(molresult), ens, ATTACH_NEWDEFAULT, ef, &mres)) return 0;
    size_t i = 0;
    for (zkit_chemobj *m = ens->m.first; m && i < mols.size(); m = m->next) setu(mres, m, mols[i++]);
    ZBpacSetPropStatus(&mres, 1, PROPORIGIN_CALC, -1);
    setu(*pac, ens, e[0]);
    // The borrowed codes get their values back, and the atom codes are
    // brought back in line with the lists in force before.
    ekept.put_back();
    mkept.put_back();
    epar.restore();
    mpar.restore();
    apar.restore();
    spar.restore();
    values_of(major, "A_HASH", NEED_PARAMCHECK, ef, &ok);
    if (stereo && ok) values_of(major, "A_STEREO_HASH", NEED_PARAMCHECK, ef, &ok);
    return ok ? 1 : 0;
}

// M_RACEMIC_STEREO_HASH: the smaller of the stereo code of a molecule and
// of its mirror image.
int racemic_codes(PropAccessP pac, ErrorFuncP ef) {
    zkit_majorobj *major = pac->ctl->father;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    BorrowedParams spar;
    if (!spar.take("A_STEREO_HASH", ef)) return 0;
    const int u = ZBgetBooleanPropCompParameter(spar.list(), "useenantiomer", 0, nullptr);
    bool ok;
    values_of(major, "A_STEREO_HASH", 0, ef, &ok);
    if (!ok) return 0;
    values_of(major, "M_HASHSY", 0, ef, &ok);
    if (!ok) return 0;
    KeptCodes akept, mkept;
    if (!akept.take(major, "A_STEREO_HASH", ef) || !mkept.take(major, "M_HASHSY", ef)) return 0;
    if (!spar.set("useenantiomer", !u)) return ZBerror(ef, 1);
    values_of(major, "A_STEREO_HASH", NEED_FORCE, ef, &ok);
    if (!ok) return 0;
    std::vector<uint64_t> mirror = values_of(major, "M_HASHSY", NEED_FORCE, ef, &ok);
    if (!ok) return 0;
    size_t i = 0;
    for (zkit_chemobj *m = ens->m.first; m && i < mirror.size(); m = m->next, i++) {
        const uint64_t kept = mkept.at(i);
        setu(*pac, m, kept < mirror[i] ? kept : mirror[i]);
    }
    return 1;  // the lists and the borrowed codes are given back on leaving
}

int racemic_groups(PropAccessP pac, ErrorFuncP ef) {
    zkit_majorobj *major = pac->ctl->father;
    PropAccess codes, mn;
    ZBinitPacs(ef, &codes, &mn, nullptr);
    if (!ZBneed(ZBPROP("M_RACEMIC_STEREO_HASH"), major, 0, ef, &codes) ||
        !ZBneed(ZBPROP(kA_MOL_NUMBER), major, 0, ef, &mn))
        return 0;
    return number_groups(codes, 1, pac, false, nullptr, 0, ef);
}

int racemic_ensemble(PropAccessP pac, ErrorFuncP ef) {
    zkit_majorobj *major = pac->ctl->father;
    auto *ens = reinterpret_cast<zkit_ens *>(major);
    PropAccess codes, groups;
    ZBinitPacs(ef, &codes, &groups, nullptr);
    if (!ZBneed(ZBPROP("M_RACEMIC_STEREO_HASH"), major, 0, ef, &codes) ||
        !ZBneed(ZBPROP("M_RACEMIC_STEREO_HASH_GROUP"), major, 0, ef, &groups))
        return 0;
    uint64_t value = 0;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
        uint64_t v = getu(codes, m);
        const PropValue *g = cell(groups, m);
        // No reduction of the ordinal here, unlike the ensemble codes.
        if (g && g->ix.e_nth > 1) v = zbhash::rotate(v, g->ix.e_nth - 1u);
        value ^= v;
    }
    setu(*pac, ens, value);
    return 1;
}

bool serves(const PropAccess *pac, const char *name) {
    const PropDefinitionP ps = pac->baseps ? pac->baseps : pac->ps;
    return ps && ps->author.itemname && !std::strcmp(ps->author.itemname, name);
}

}  // namespace

extern "C" {

int ZBgetE_HASHIY(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (!serves(pac, "E_HASHIY")) return ZBerror(pac->errfunc, 30, "ZBgetE_HASHIY", 1);
    return isotope_codes(pac, "E_HASHY", "M_HASHY", "M_HASHIY", pac->errfunc);
}

int ZBgetE_HASHISY(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (!serves(pac, "E_HASHISY")) return ZBerror(pac->errfunc, 30, "ZBgetE_HASHISY", 1);
    return isotope_codes(pac, "E_HASHSY", "M_HASHSY", "M_HASHISY", pac->errfunc);
}

int ZBgetM_RACEMIC_STEREO_HASH(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (!serves(pac, "M_RACEMIC_STEREO_HASH"))
        return ZBerror(pac->errfunc, 30, "ZBgetM_RACEMIC_STEREO_HASH", 1);
    return racemic_codes(pac, pac->errfunc);
}

int ZBgetM_RACEMIC_STEREO_HASH_GROUP(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (!serves(pac, "M_RACEMIC_STEREO_HASH_GROUP"))
        return ZBerror(pac->errfunc, 30, "ZBgetM_RACEMIC_STEREO_HASH_GROUP", 1);
    return racemic_groups(pac, pac->errfunc);
}

int ZBgetE_RACEMIC_STEREO_HASH(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    if (!serves(pac, "E_RACEMIC_STEREO_HASH"))
        return ZBerror(pac->errfunc, 30, "ZBgetE_RACEMIC_STEREO_HASH", 1);
    return racemic_ensemble(pac, pac->errfunc);
}

}  // extern "C"
