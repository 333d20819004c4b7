// Stand-ins for calls into modules that are being built elsewhere; each
// group names the module that replaces it.  They are weak, so the owner's
// definition wins as soon as it is linked in, and they do the least their
// callers need or nothing at all.
#include "objects/zkit_edit_int.h"
#include "objects/zkit_standin_19.h"

#define ZB_WEAK __attribute__((weak))

namespace {

bool depends_on(PropDefinitionP q, PropCode code) {
    for (int i = 0; i < q->ndep; i++)
        if (q->depend_props[i] == code) return true;
    return false;
}

// Detaches, on every list of the ensemble, the valid and unlocked slots
// whose definition depends on code, and then their own dependants.
int taint(zkit_ens *ens, PropCode code, int depth) {
    if (depth > 32) return 0;
    int n = 0;
    PropCode found[64];
    int nfound = 0;
    zkedit::for_each_list(ens, [&](zkit_control *c) {
        if (!c->propdesc || c->status.locked) return;
        for (unsigned i = 0; i < c->status.pvslot_alloc; i++) {
            zkit_propdesc &d = c->propdesc[i];
            if (!d.ps || !d.status.valid || d.status.locked || d.ps->pid == code) continue;
            if (!depends_on(d.ps, code)) continue;
            if (nfound < 64) found[nfound++] = d.ps->pid;
            ZBfreePropSlot(c, static_cast<int>(i), ens->context);
            n++;
        }
    });
    for (int i = 0; i < nfound; i++) n += taint(ens, found[i], depth + 1);
    return n;
}

}  // namespace

extern "C" {

// ---- purging after edits (replaced by the purge module).
ZB_WEAK int ZBtaintedPropPS(void *major, PropDefinitionP ps, int, ErrorFuncP) {
    if (!ps || !major) return 0;
    auto *m = static_cast<zkit_majorobj *>(major);
    if (!m->control || !m->control->typedata || m->control->typedata->pobjclass != P_ENS) return 0;
    taint(reinterpret_cast<zkit_ens *>(m), ps->pid, 0);
    return 1;
}

ZB_WEAK int ZBtaintedProp(void *major, PropArg prop, int force, ErrorFuncP ef) {
    return ZBtaintedPropPS(major, ZBgetPropDefinition(prop, 2), force, ef);
}

ZB_WEAK int ZBpurgeProperty(void *major, PropArg prop, int flags, ErrorFuncP ef) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    auto *m = static_cast<zkit_majorobj *>(major);
    if (!ps || !m || !m->control || !m->control->typedata ||
        m->control->typedata->pobjclass != P_ENS)
        return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(m);
    int purged = 0;
    zkedit::for_each_list(ens, [&](zkit_control *c) {
        if (!c->propdesc || !c->typedata || c->typedata->pobjclass != ps->pobjclass) return;
        for (unsigned i = 0; i < c->status.pvslot_alloc; i++) {
            if (c->propdesc[i].ps != ps) continue;
            c->propdesc[i].status.locked = 0;
            ZBfreePropSlot(c, static_cast<int>(i), ens->context);
            purged = 1;
        }
    });
    if (flags & 0x4) ZBtaintedPropPS(major, ps, 1, ef);
    return purged;
}

// ---- layout (replaced by 2D and 3D geometry): nothing is placed.
ZB_WEAK int ZBaddMissing2DCoordinates(zkit_ens *, ErrorFuncP) { return 0; }
ZB_WEAK int ZBaddMissing3DCoordinates(zkit_ens *, ErrorFuncP) { return 0; }
ZB_WEAK int ZBtransferHydrogenWedges(void *, ErrorFuncP) { return 0; }
ZB_WEAK int ZBnormalizeHydrogenWedges(zkit_atom *, zkit_atom *, PropAccessP, PropAccessP,
                                      PropAccessP, PropAccessP, PropAccessP, PropAccessP,
                                      ErrorFuncP) {
    return 0;
}

}  // extern "C"
