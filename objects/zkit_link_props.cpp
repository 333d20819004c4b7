// The property engine as linking, deletion and destruction use it: attaching
// the properties they read and write, giving new objects the defaults of
// their list, the molecule numbering, announcing edits, freeing values and
// slots, and the hooks run when a major object goes.
#include <cstdint>

#include "objects/zkit_link_int.h"
#include "objects/zkit_objects_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_propthread_int.h"

namespace {

PropDefinitionP definition(int code) {
    if (code <= 0 || static_cast<uint32_t>(code) > __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE)) return nullptr;
    return ZBgetPropDefinitionFromID(static_cast<PropCode>(code), 0);
}

zkit_majorobj *as_major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

}  // namespace

namespace zklink {

zkit_control *class_list(zkit_ens *ens, int code) {
    PropDefinitionP ps = definition(code);
    if (!ens || !ps) return nullptr;
    return ZBfindPropertyChemobjList(ps, as_major(ens), 0, nullptr);
}

int attach(zkit_ens *ens, int code, int flags, ErrorFuncP errfunc) {
    if (!ens) return 0;
    // Attached already: the values stay (an attach with defaults would reset
    // them).
    if (find_slot(ens, code) >= 0) return 2;
    return ZBattachProp(static_cast<PropArg>(code), ens, flags, errfunc, nullptr);
}

int need(zkit_ens *ens, int code, ErrorFuncP errfunc) {
    if (!ens) return 0;
    if (code == kM_LABEL) {
        // The molecule labels are given when the molecule set is built.
        if (!need(ens, kA_MOL_LABEL, errfunc)) return 0;
        if (!ens->m.status.setup && !ZBconstructMolecules(ens, errfunc)) return 0;
        return find_slot(ens, kM_LABEL) >= 0 || attach(ens, kM_LABEL, 0x3, errfunc);
    }
    return ZBneed(static_cast<PropArg>(code), as_major(ens), 0, errfunc, nullptr);
}

int nmolecules(zkit_ens *ens, ErrorFuncP errfunc) {
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ens || !ZBneed(static_cast<PropArg>(kE_NMOLECULES), as_major(ens), 0, errfunc, &pac))
        return -1;
    if (pac.slot < 0 || pac.slot >= ens->pvslot_alloc) return -1;
    return ens->pval[pac.slot].l;
}

int add_defaults(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc) {
    return ZBaddDefaultProperties(list, obj, errfunc);
}

int check_ens_props(zkit_ens *ens, uint32_t code, ErrorFuncP) {
    if (!ens || !code) return 1;
    return ZBcheckEnsProps(ens, code);
}

int free_object_values(zkit_control *list, zkit_chemobj *obj, ErrorFuncP) {
    // The cells themselves go with the record.
    zb10::free_cell_values(list, obj);
    return 1;
}

int descriptor_code(const zkit_propdesc *desc) {
    return desc && desc->ps ? static_cast<int>(desc->ps->pid) : -1;
}

int free_prop_slot(zkit_control *list, int slot, ErrorFuncP) {
    if (!list || !list->propdesc || slot < 0 ||
        static_cast<unsigned>(slot) >= list->status.pvslot_alloc)
        return 0;
    list->propdesc[slot].status.locked = 0;
    return ZBfreePropSlot(list, slot, zkobj::father_context(list));
}

void free_list_fields(zkit_control *list) { ZBfreeChemobjListFields(list, 1); }

void free_failure_memory(zkit_majorobj *obj) {
    if (obj) ZBfreeFailureMemory(&obj->failure_memory, obj->context);
}

void release_major_hooks(zkit_majorobj *obj) {
    // The swap store forgets the object first (stage entry and swap file;
    // a write in progress ends before), then workers still computing its
    // slots are joined and the table association hook runs.  Alternative
    // representations do not exist yet.
    switch (obj ? zkobj::class_code(obj->control) : -1) {
        case P_ENS: ZBswapEnsDelete(reinterpret_cast<zkit_ens *>(obj), nullptr); break;
        case P_REACTION: ZBswapReactionDelete(reinterpret_cast<zkit_reaction *>(obj), nullptr); break;
        case P_DATASET: ZBswapDatasetDelete(reinterpret_cast<zkit_dataset *>(obj), nullptr); break;
        default: break;
    }
    zb_wait_for_object_threads(obj);
    ZBremoveTableAssociation(obj);
}

int stable_bond_types() { return globcontrol.stablebondtypes; }

}  // namespace zklink
