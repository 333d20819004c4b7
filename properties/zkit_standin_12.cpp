// Stand-ins for the calls of the compute driver into modules that have not
// landed yet; each fails cleanly (error 24 where a failure is reported) and
// is replaced by its owner: key
// retrieval (network layer), computation
// threads, 2D layout, alternative
// representations, script interpreters and the dynamic loader.
#include "zkit_core.h"
#include "zkit_mol.h"

extern "C" {

// Key retrieval: nothing can be retrieved.
int ZBgetDataViaKey(PropAccessP) { return 0; }
// Computation threads.
int ZBstartPropComputationThread(zkit_majorobj *, PropAccessP, int, ErrorFuncP ef) {
    return ZBerror(ef, 24);
}
// 2D layout.
int ZBtreeCoordinates(PropAccessP) { return 0; }
void ZBresetA_XY(void) {}
// Alternative representations.
int ZBgetAltRepresentationProperty(const char *, PropAccessP pac) {
    return ZBerror(pac ? pac->errfunc : nullptr, 24);
}
// Script interpreters that are not built in.
int ZBcomputePropWithPythonScript(PropAccessP) { return 0; }
int ZBcomputePropWithJavaScript(PropAccessP) { return 0; }
// Dynamic loader.
int ZBunloadComputeFunction(PropDefinitionP) { return 1; }
int ZBloadComputeFunction(PropDefinitionP, ErrorFuncP ef) { return ZBerror(ef, 24); }

}  // extern "C"

// Value text input and purging after edits, used by the setters until their
// modules land.
#include "properties/zkit_pstatus_int.h"

extern "C" {

// Text input of the value type (the plain numeric and text forms).
int ZBdecodePropString(const char *text, PropDefinitionP ps, int idxlo, int idxhi, ContextP pool,
                       ErrorFuncP ef, PropValueP out) {
    if (!ps || !out) return 0;
    int type = ps->pvtype;
    const char *penum = ps->penum;
    PropDefinitionP fps = ps;
    if (!(idxlo == -1 && idxhi == -1)) {
        // A field of a compound value: its own type and definition.
        type = ZBgetSubfieldType(ps, ps->pvtype, idxlo, idxhi);
        if (type < 0) return 0;
        const int64_t idx = (static_cast<int64_t>(idxhi) << 32) | static_cast<uint32_t>(idxlo);
        const int64_t f = idx & 0x7fff;
        fps = f < ps->cpdinfo.nfields ? ps->cpdinfo.fields[f].ps : nullptr;
        penum = fps ? fps->penum : nullptr;
    }
    ZBPvStringInputFunc input = zb10_input_method(type);
    if (!input) {
        // An empty text is the empty value of any type.
        *out = pv_null;
        return text && *text ? ZBerror(ef, 24) : 1;
    }
    return input(text ? text : "", penum, fps, -1, pool, ef, out);
}


}  // extern "C"
