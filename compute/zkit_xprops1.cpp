// Registration of the extra built-in property set at start-up.
#include "compute/zkit_xprops1_int.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/zkit_standin_6.h"
#include "zkit_errfunc.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kTraceInit = 0x4u;

// The heavy-atom count that the hash codes read with "ignoreh": a
// built-in molecule property registered after the 77, so their codes stay.
const char *const heavy_atom_count[] = {
    "NAME M_HEAVY_ATOM_COUNT",
    "DESCRIPTION \"Number of normal atoms other than hydrogen\"",
    "MENUNAME \"Heavy Atoms\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_ELEMENT A_TYPE A_MOL_NUMBER\"",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetM_HEAVY_ATOM_COUNT",
    nullptr};

// The class of a pi system, written by the pi-system set-up: 1 for the
// system found from a double or higher bond, 2 for the second system of a
// triple bond.  Without it no pi system can be built.
const char *const pi_class[] = {
    "NAME P_CLASS",
    "DESCRIPTION \"Pi system class: 1 from a multiple bond, 2 second system of a triple bond\"",
    "MENUNAME \"Pi System Class\"",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_PI",
    "ATTACHMENT P_PI",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

}  // namespace

extern "C" {

int ZBinitExtraProps1(PropDatabase *db, ErrorFuncP ef) try {
    if (!db) db = &globcontrol.propdb;
    std::string failed;
    for (const zb18::ExtraDefinition &d : zb18::extra_definitions) {
        ZBtrace(kTraceInit, 0, "load %s", d.name);
        // A value type served by a type extension that is not loaded (the
        // coordinate vector) is left out: the definition keeps its code and
        // gets the type when the extension comes.
        std::vector<std::string> copy;
        bool substituted = false;
        for (const char *const *l = d.lines; *l; ++l) {
            if (!std::strncmp(*l, "VALTYPE ", 8) && ZBdecodeValueType(*l + 8, 0) < 0) {
                copy.emplace_back("VALTYPE P_UNKNOWN");
                substituted = true;
            } else {
                copy.emplace_back(*l);
            }
        }
        std::vector<const char *> ptrs;
        for (const std::string &c : copy) ptrs.push_back(c.c_str());
        ptrs.push_back(nullptr);
        if (substituted) ZBtrace(kTraceInit, 0, "value type of %s not available, registered without it", d.name);
        PropDefinitionP def = ZBreadPropDefinitionStrings(ptrs.data(), db, d.func, ef);
        if (!def) {
            // Every definition is tried; the failures are named together.
            ZBtrace(kTraceInit, 0, "built-in property %s not registered", d.name);
            std::fprintf(stderr, "built-in property %s not registered\n", d.name);
            failed += failed.empty() ? d.name : std::string(" ") + d.name;
        }
    }
    ZBtrace(kTraceInit, 0, "load M_HEAVY_ATOM_COUNT");
    if (!ZBreadPropDefinitionStrings(heavy_atom_count, db, ZBgetM_HEAVY_ATOM_COUNT, ef)) {
        std::fprintf(stderr, "built-in property M_HEAVY_ATOM_COUNT not registered\n");
        failed += failed.empty() ? "M_HEAVY_ATOM_COUNT" : " M_HEAVY_ATOM_COUNT";
    }
    ZBtrace(kTraceInit, 0, "load P_CLASS");
    if (!ZBreadPropDefinitionStrings(pi_class, db, nullptr, ef)) {
        std::fprintf(stderr, "built-in property P_CLASS not registered\n");
        failed += failed.empty() ? "P_CLASS" : " P_CLASS";
    }
    return failed.empty() ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBinitExtraProps1", ef);
    return 0;
}

int ZBinitExtraProps2(PropDatabase *, ErrorFuncP) { return 1; }
int ZBinitExtraProps3(PropDatabase *, ErrorFuncP) { return 1; }
int ZBinitExtraTableXModules(void *) { return 1; }

}  // extern "C"

// Start-up step: the extra set and its two extension hooks.
void zb_hook_init_extra_props(void) {
    ZBinitExtraProps1(&globcontrol.propdb, nullptr);
    ZBinitExtraProps2(&globcontrol.propdb, nullptr);
    ZBinitExtraProps3(&globcontrol.propdb, nullptr);
}
