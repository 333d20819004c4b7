// Comparison of the parameter list a caller wants with the list a valid
// value was computed with.  Names are matched without regard to case;
// values must be equal exactly, so a value asked with "C" is never answered
// with one computed with "c" (patterns, file names and property lists are
// case-sensitive).
#include <cstring>
#include <strings.h>

#include <string>

#include "runtime/zkit_malloc_int.h"
#include "properties/zkit_param_int.h"
#include "properties/zkit_propdata.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

using zb11::blank;

struct CheckContext {
    PropDefinitionP ps;
    char **mine;       // the calling thread's list
    const char *want;  // the list asked for (a private copy)
    int *newname;
};

// Merges the wanted list into the thread's list; the thread that writes the
// standard list also makes it the definition's list and reparses it.  False
// when memory ran short on the way: the lists may not ask for the wanted
// values then.
bool install_lists(CheckContext &c) {
    if (!blank(c.want) && !(*c.mine && std::strcmp(*c.mine, c.want) == 0)) {
        int fresh = 0;
        ZBsetPropCompParameterList(c.mine, c.want, &fresh);
        if (fresh && c.newname) *c.newname = 1;
    }
    if (!zb11::writes_standard_list()) return true;
    const char *cur = c.ps->parameters ? c.ps->parameters : "";
    const char *own = *c.mine ? *c.mine : "";
    if (std::strcmp(cur, own) == 0) return true;
    // (a list the definition could not own stays as it was)
    if (!ZBdynamizePropDefinition(c.ps, PS_PARAMSOWNED)) return false;
    char *copy = zb11::dup_text(own);
    if (!copy) return false;
    ZBfree(c.ps->parameters);
    c.ps->parameters = copy;
    zbp::parameters_changed();
    ZBreparsePropParameters(c.ps, nullptr);
    return true;
}

// The answer of a check that installed the wanted list: short of memory it
// is no answer (error 1).
int installed(CheckContext &c, int answer, ErrorFuncP ef) {
    const unsigned failed_before = zkmem::failed_allocations();
    if (install_lists(c) && zkmem::failed_allocations() == failed_before) return answer;
    return ZBerror(ef, 1), -1;
}

int check(CheckContext &c, zkit_majorobj *major, int force, ErrorFuncP ef) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneedValidPS(c.ps, major, ef, &pac) != 1 || !pac.ctl || pac.slot < 0 ||
        !pac.ctl->propdesc)
        return installed(c, 2, ef);
    const char *used = pac.ctl->propdesc[pac.slot].metadata.parameters;
    if (force && !blank(c.want) && blank(used)) return installed(c, 0, ef);
    if (blank(c.want) || blank(used)) return 1;
    int nw = 0, nu = 0;
    char **w = nullptr, **u = nullptr;
    // (a split that found no room is no malformed list: error 1)
    const unsigned failed_before = zkmem::failed_allocations();
    auto refuse = [&] {
        return ZBerror(ef, zkmem::failed_allocations() != failed_before ? 1 : 332, c.want), -1;
    };
    if (!zb11::split_pairs(c.want, &nw, &w)) return refuse();
    if (!zb11::split_pairs(used, &nu, &u)) {
        ZBfree(w);
        return refuse();
    }
    int result = 1;
    for (int i = 0; i + 1 < nw && result == 1; i += 2) {
        const char *uv = nullptr;
        for (int j = 0; j + 1 < nu; j += 2)
            if (strcasecmp(u[j], w[i]) == 0) {
                uv = u[j + 1];
                break;
            }
        if (uv) {
            if (std::strcmp(uv, w[i + 1]) != 0) result = 0;
        } else {
            ZBsetStringPropCompParameter(c.mine, w[i], w[i + 1]);
            if (c.newname) *c.newname = 1;
        }
    }
    ZBfree(w);
    ZBfree(u);
    return result == 0 ? installed(c, 0, ef) : result;
}

}  // namespace

extern "C" int ZBcheckParameterSet(PropDefinitionP ps, zkit_majorobj *major, const char *list,
                                   int force, ErrorFuncP ef, int *newname) try {
    if (newname) *newname = 0;
    if (!ps) return -1;
    int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    if (slot < 0) return -1;
    int token = ZBlockPropertyMutex(ps, zb11::writes_standard_list() ? 1 : 0);
    if (token == ZB_LOCK_REFUSED) {
        ZBerror(ef, 451, ZB_MAXPROPTHREADS);
        return -1;
    }
    char **mine = &ps->ptdata[slot].parameters;
    // The wanted list may be the thread's own list, which the merges replace.
    std::string want = list ? list : (*mine ? *mine : "");
    CheckContext c{ps, mine, want.c_str(), newname};
    int r = check(c, major, force, ef);
    ZBunlockPropertyMutex(ps, token);
    return r;
} catch (...) {
    zkit::report_exception("ZBcheckParameterSet", ef);
    return -1;
}
