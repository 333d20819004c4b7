// Small helpers of the stereo descriptor tests: property values on demand,
// bonds between fixture atoms and the STEREO trace of one computation.
#ifndef ZB_STEREO_UTIL_H
#define ZB_STEREO_UTIL_H

#include <cstdio>
#include <string>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

namespace zbst {

inline zkit_majorobj *major(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }
inline zkit_chemobj *obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// A property's value on an object, computed on demand (-99 on failure).
inline int value(zkit_ens *ens, const char *prop, void *o, int flags = 0) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneed(ZBPROP(prop), major(ens), flags, nullptr, &pac)) return -99;
    return obj(o)->pval[pac.slot].l;
}

// The slot of a property for values set by hand: as it is when valid, else
// attached with defaults and marked valid.
inline PropAccess hand_set(zkit_ens *ens, const char *prop) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValid(ZBPROP(prop), major(ens), nullptr, &pac) && pac.slot >= 0) return pac;
    ZBresetError(-1);
    ZBinitPac(&pac, nullptr);
    ZBattachProp(ZBPROP(zbsmi::code_of(prop)), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr, &pac);
    return pac;
}

inline zkit_bond *bond_between(zkit_atom *a, zkit_atom *b) {
    for (uint32_t k = 0; k < a->nabonds; k++)
        if (ZBfindOtherBondAtom(a->bonds[k], a) == b) return a->bonds[k];
    return nullptr;
}

// The STEREO trace lines written while prop is computed.
inline std::vector<std::string> traced(zkit_ens *ens, const char *prop) {
    FILE *fp = tmpfile();
    FILE *was = globcontrol.tracefp;
    globcontrol.tracefp = fp;
    ZBsetTrace(1u << 7);
    value(ens, prop, ens->a.first);
    ZBsetTrace(0);
    globcontrol.tracefp = was;
    std::vector<std::string> lines;
    rewind(fp);
    char buf[512];
    while (fgets(buf, sizeof buf, fp)) lines.emplace_back(buf);
    fclose(fp);
    return lines;
}

// The numbers that follow `after` in the lines holding `key`, in order.
inline std::vector<int> traced_numbers(const std::vector<std::string> &lines, const std::string &key,
                                       const std::string &after) {
    std::vector<int> r;
    for (const std::string &l : lines) {
        size_t p = l.find(key);
        if (p == std::string::npos) continue;
        p = l.find(after, p + key.size());
        if (p != std::string::npos) r.push_back(std::stoi(l.substr(p + after.size())));
    }
    return r;
}

}  // namespace zbst

#endif
