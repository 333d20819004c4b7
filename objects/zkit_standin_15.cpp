// Stand-ins for the property engine as linking, deletion and destruction use
// it: attaching the few integer and real properties they read and write,
// giving new objects their defaults, "computing" the labels and the molecule
// numbering (through the molecule properties), purging after edits, freeing slots.
// Each goes when its owner lands: attaching and defaults (ZBattachProp,
// ZBaddDefaultProperties), on-demand computation (ZBneed; E_NMOLECULES and
// A_MOL_LABEL come from the molecule properties), slot status and purging
// (ZBcheckEnsProps, ZBfreePropSlot, ZBfreeChemobjListFields), the failure
// memory, the swap store, alternative representations, handles and pools.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "objects/zkit_link_int.h"
#include "properties/zkit_pstatus_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"

namespace {

// A stand-in definition: the code, whether values are reals, the default.
struct StandinDef {
    int code;
    int listclass;  // P_ENS, P_MOL, P_ATOM, P_BOND, P_RING
    bool real;
    double def;
    bool stored;    // stored data: "computing" it means attaching it
};

const StandinDef kDefs[] = {
    {zklink::kA_TYPE, P_ATOM, false, 1, true},
    {zklink::kA_ELEMENT, P_ATOM, false, 1, true},
    {zklink::kA_LABEL, P_ATOM, false, 0, false},
    {zklink::kA_FREE_ELECTRONS, P_ATOM, false, 0, true},
    {zklink::kA_SHELL_ELECTRONS, P_ATOM, false, 0, true},
    {zklink::kA_IUPAC_GROUP, P_ATOM, false, 0, true},
    {zklink::kA_PSE_ROW, P_ATOM, false, 0, true},
    {zklink::kA_WEIGHT, P_ATOM, true, 0, true},
    {zklink::kA_VDW_RADIUS, P_ATOM, true, 0, true},
    {zklink::kA_COVALENCY_RADIUS, P_ATOM, true, 0, true},
    {zklink::kA_MOL_LABEL, P_ATOM, false, 0, false},
    {zklink::kA_LABEL_STEREO, P_ATOM, false, 0, false},
    {zklink::kB_TYPE, P_BOND, false, 2, true},
    {zklink::kB_ORDER, P_BOND, false, 1, true},
    {zklink::kB_LABEL, P_BOND, false, 0, false},
    {zklink::kB_LABEL_STEREO, P_BOND, false, 0, false},
    {zklink::kM_LABEL, P_MOL, false, 0, false},
    {zklink::kR_LABEL, P_RING, false, 0, false},
};

constexpr int kNDefs = static_cast<int>(sizeof kDefs / sizeof kDefs[0]);

// Codes to records, made once (this runs for every slot of every object
// added); the first record of a code wins.
constexpr int kCodeTable = 1024;
struct CodeTable {
    const StandinDef *at[kCodeTable] = {};
    CodeTable() {
        for (int i = kNDefs - 1; i >= 0; i--)
            if (kDefs[i].code >= 0 && kDefs[i].code < kCodeTable) at[kDefs[i].code] = &kDefs[i];
    }
};
const CodeTable code_table;

const StandinDef *find_def(int code) {
    if (code >= 0 && code < kCodeTable) return code_table.at[code];
    for (const StandinDef &d : kDefs)
        if (d.code == code) return &d;
    return nullptr;
}

PropDefinitionP as_ps(const StandinDef *d) {
    return reinterpret_cast<PropDefinitionP>(const_cast<StandinDef *>(d));
}

// The stand-in record a definition pointer is, or NULL.
const StandinDef *standin_record(PropDefinitionP ps) {
    auto p = reinterpret_cast<uintptr_t>(ps);
    auto lo = reinterpret_cast<uintptr_t>(&kDefs[0]), hi = reinterpret_cast<uintptr_t>(&kDefs[kNDefs]);
    if (p < lo || p >= hi || (p - lo) % sizeof(StandinDef)) return nullptr;
    return &kDefs[(p - lo) / sizeof(StandinDef)];
}

// The definition a slot is bound to: the database's when start-up built it,
// else the stand-in record.
PropDefinitionP definition_for(const StandinDef *d) {
    PropDefinitionP real = ZBgetPropDefinitionFromID(static_cast<PropCode>(d->code), 0);
    return real ? real : as_ps(d);
}

const StandinDef *def_of(const zkit_propdesc *desc) {
    if (!desc || !desc->ps) return nullptr;
    if (const StandinDef *d = standin_record(desc->ps)) return d;
    // A real definition is known by its code (no database lookup: this runs
    // for every slot of every object added).
    return find_def(static_cast<int>(desc->ps->pid));
}

bool is_standin(PropDefinitionP ps) { return standin_record(ps) != nullptr; }

void store_default(zkit_chemobj *obj, int slot, const StandinDef *d) {
    if (d->real)
        zklink::set_double(obj, slot, d->def);
    else
        zklink::set_int(obj, slot, static_cast<int32_t>(d->def));
}

zkit_propdesc *desc_of(zkit_ens *ens, int code) {
    int slot = zklink::find_slot(ens, code);
    zkit_control *list = zklink::class_list(ens, code);
    if (slot < 0 || !list || !list->propdesc) return nullptr;
    return &list->propdesc[slot];
}

bool is_valid(zkit_ens *ens, int code) {
    zkit_propdesc *d = desc_of(ens, code);
    return d && d->status.valid;
}

void mark_valid(zkit_ens *ens, int code, int origin) {
    zkit_propdesc *d = desc_of(ens, code);
    if (!d) return;
    d->status.valid = 1;
    d->status.origin = static_cast<unsigned>(origin) & 7u;
}

// Numbers the members of a list 1, 2, ... in list order.
void number_members(zkit_ens *ens, int code) {
    zkit_control *list = zklink::class_list(ens, code);
    int slot = zklink::find_slot(ens, code);
    if (!list || slot < 0) return;
    int32_t label = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) zklink::set_int(o, slot, ++label);
    list->propdesc[slot].maxv.l = label;
    list->propdesc[slot].status.maxvalid = 1;
    mark_valid(ens, code, PROPORIGIN_CALC);
}

}  // namespace

namespace zklink {

zkit_control *class_list(zkit_ens *ens, int code) {
    const StandinDef *d = find_def(code);
    if (!ens || !d) return nullptr;
    switch (d->listclass) {
        case P_ENS: return &ens->e;
        case P_MOL: return &ens->m;
        case P_ATOM: return &ens->a;
        case P_BOND: return &ens->b;
        case P_RING: return &ens->r;
        default: return nullptr;
    }
}

int attach(zkit_ens *ens, int code, int flags, ErrorFuncP errfunc) {
    if (!ens) return 0;
    if (find_slot(ens, code) >= 0) return 2;
    const StandinDef *d = find_def(code);
    if (!d) return 1;  // nothing to attach it to yet
    zkit_control *list = class_list(ens, code);
    if (!list) return 0;
    if (!list->propdesc && !ZBenlargePropdescVector(list, ZKIT_INITSLOTS, errfunc)) return 0;
    int slot = -1;
    for (unsigned i = 0; i < list->status.pvslot_alloc; i++)
        if (!list->propdesc[i].ps) {
            slot = static_cast<int>(i);
            break;
        }
    if (slot < 0) {
        slot = static_cast<int>(list->status.pvslot_alloc);
        if (!ZBenlargeChemobjListPropertyArena(list, slot + 32, errfunc)) return 0;
    }
    zkit_propdesc *desc = &list->propdesc[slot];
    desc->ps = definition_for(d);
    zb10::mark_slot_used(list, slot);
    // A slot holds one reference to a real definition.
    if (!is_standin(desc->ps)) ZBincrPropRefcount(desc->ps);
    desc->status.valid = 0;
    desc->status.origin = PROPORIGIN_EMPTY;
    desc->status.maxvalid = desc->status.minvalid = 0;
    if (code < globcontrol.plookuplimit) ens->plookup[code] = static_cast<uint16_t>(slot + 1);
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        if (o->pvslot_alloc <= slot &&
            !ZBenlargePropColumn(o, nullptr, list->status.pvslot_alloc, errfunc))
            return 0;
        if (flags & 0x1)
            store_default(o, slot, d);
        else
            o->pval[slot] = pv_null;
        if (list == &ens->e) break;
    }
    if (flags & 0x2) {
        desc->status.valid = 1;
        desc->status.origin = (flags & 0x1) ? PROPORIGIN_DEFAULT : PROPORIGIN_EMPTY;
    }
    return 1;
}

int need(zkit_ens *ens, int code, ErrorFuncP errfunc) {
    if (!ens) return 0;
    const StandinDef *d = find_def(code);
    switch (code) {
        case kA_MOL_LABEL:
            return ZBneed(static_cast<PropArg>(kA_MOL_LABEL), reinterpret_cast<zkit_majorobj *>(ens),
                          0, errfunc, nullptr);
        case kM_LABEL:
            if (!need(ens, kA_MOL_LABEL, errfunc)) return 0;
            if (!ens->m.status.setup && !ZBconstructMolecules(ens, errfunc)) return 0;
            return find_slot(ens, kM_LABEL) >= 0 || attach(ens, kM_LABEL, 0x3, errfunc);
        case kA_LABEL:
        case kB_LABEL:
            if (is_valid(ens, code)) return 1;
            if (!attach(ens, code, 0, errfunc)) return 0;
            number_members(ens, code);
            return 1;
        default: break;
    }
    if (d && d->stored) {
        if (find_slot(ens, code) >= 0) return 1;
        return attach(ens, code, 0x3, errfunc) != 0;
    }
    if (d && is_valid(ens, code)) return 1;
    return ZBerror(errfunc, 24);
}

int nmolecules(zkit_ens *ens, ErrorFuncP errfunc) {
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ens || !ZBneed(static_cast<PropArg>(kE_NMOLECULES), reinterpret_cast<zkit_majorobj *>(ens),
                        0, errfunc, &pac))
        return -1;
    if (pac.slot < 0 || pac.slot >= ens->pvslot_alloc) return -1;
    return ens->pval[pac.slot].l;
}

int add_defaults(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc) {
    if (!list || !obj || !list->propdesc || obj->control == list) return 1;
    if (obj->pvslot_alloc < list->status.pvslot_alloc &&
        !ZBenlargePropColumn(obj, nullptr, list->status.pvslot_alloc, errfunc))
        return 0;
    if (obj->control) {
        fputs("prop shift in list linking nyi\n", stderr);
        obj->control = nullptr;
        return 1;
    }
    const unsigned used = static_cast<unsigned>(zb10::used_slots(list));
    for (unsigned i = 0; i < used; i++) {
        const StandinDef *d = def_of(&list->propdesc[i]);
        if (!list->propdesc[i].ps) continue;
        obj->pval[i] = pv_null;
        if (d) store_default(obj, static_cast<int>(i), d);
        obj->ok[i] = 0;
    }
    return 1;
}

int check_ens_props(zkit_ens *ens, uint32_t code, ErrorFuncP) {
    if (!ens || !code) return 1;
    // The derived labels that structure edits invalidate; locked slots keep
    // their values.
    struct {
        int prop;
        uint32_t mask;
    } purged[] = {
        {kA_MOL_LABEL, kInvalAtomChange | kInvalBondChange | kInvalMerge | kInvalMol},
        {kM_LABEL, kInvalAtomChange | kInvalBondChange | kInvalMerge | kInvalMol},
        {kA_LABEL_STEREO, kInvalAtomChange | kInvalBondChange | 0x4 | kInvalMerge | kInvalMol},
        {kB_LABEL_STEREO, kInvalAtomChange | kInvalBondChange | 0x4 | kInvalMerge | kInvalMol},
    };
    for (auto &p : purged) {
        if (!(code & p.mask)) continue;
        zkit_propdesc *d = desc_of(ens, p.prop);
        if (d && !d->status.locked) d->status.valid = 0;
    }
    // Everything else that depends on the edit is purged by the engine.
    return ZBcheckEnsProps(ens, code);
}

int free_object_values(zkit_control *list, zkit_chemobj *obj, ErrorFuncP) {
    // Stand-in definitions hold plain numbers; the cells of real definitions
    // own their values (texts, vectors), valid or not.
    if (!list || !obj || !list->propdesc || !obj->pval) return 1;
    ContextP ctx = zkobj::father_context(list);
    unsigned n = list->status.pvslot_alloc;
    if (n > obj->pvslot_alloc) n = obj->pvslot_alloc;
    for (unsigned i = 0; i < n; i++) {
        PropDefinitionP ps = list->propdesc[i].ps;
        if (!ps || is_standin(ps)) continue;
        ZBpropDeletionCallback(list->father, ps, &obj->pval[i]);
        ZBfreePropValue(&obj->pval[i], ps->pvtype, ctx, nullptr);
        obj->pval[i] = pv_null;
    }
    return 1;
}

int descriptor_code(const zkit_propdesc *desc) {
    const StandinDef *d = def_of(desc);
    return d ? d->code : -1;
}

int free_prop_slot(zkit_control *list, int slot, ErrorFuncP) {
    if (!list || !list->propdesc || slot < 0 ||
        static_cast<unsigned>(slot) >= list->status.pvslot_alloc)
        return 0;
    zkit_propdesc *desc = &list->propdesc[slot];
    // A real definition's slot goes through the engine, which also frees the
    // values its cells own.
    if (desc->ps && !is_standin(desc->ps)) {
        desc->status.locked = 0;
        return ZBfreePropSlot(list, slot, zkobj::father_context(list));
    }
    int code = descriptor_code(desc);
    zkit_majorobj *father = list->father;
    // Only the five built-in lists of an ensemble are in its plookup.
    if (code >= 0 && code < globcontrol.plookuplimit && father && zkobj::class_code(list) >= 0 &&
        zkobj::class_code(list) < 5) {
        auto *ens = reinterpret_cast<zkit_ens *>(father);
        if (ens->plookup[code] == slot + 1) ens->plookup[code] = 0;
    }
    return ZBclearPropdescEntry(desc, father ? father->context : nullptr);
}

void free_list_fields(zkit_control *list) { ZBfreeChemobjListFields(list, 1); }

void free_failure_memory(zkit_majorobj *obj) {
    if (obj) ZBfreeFailureMemory(&obj->failure_memory, obj->context);
}

void release_major_hooks(zkit_majorobj *obj) {
    // The table association hook runs; swap files and alternative
    // representations do not exist yet.
    ZBremoveTableAssociation(obj);
}

int stable_bond_types() { return globcontrol.stablebondtypes; }

}  // namespace zklink
