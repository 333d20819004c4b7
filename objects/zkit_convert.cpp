// Converting and replacing major objects: casts between ensembles,
// reactions and datasets, replacing an ensemble's structure by the
// structure a property value of it holds, putting the ensembles of a
// reaction into role order and moving the end-of-data mark that dataset
// readers wait on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_objects_int.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_chars.h"

using namespace zkedit;

namespace {

constexpr int kNotImplemented = 24;
constexpr int kUnsupportedType = 220;
constexpr int kNoURLAccess = 429;
constexpr int kCastUnsupported = 470;

// E_REACTION_ROLE values used here.
constexpr int kRoleNone = 0, kRoleReagent = 1, kRoleProduct = 2;
// Sort key of ensembles without a role: after every role.
constexpr int kNoRoleKey = 999;

zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }
zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

int major_class(const zkit_majorobj *obj) { return zkobj::class_code(obj->control); }

// The class name used in messages ("Ens", "Reaction", ...).
const char *class_name(int code) {
    int row = ZBfindObjectClassRow(code);
    if (row < 0 || !objclasstab[row].author.itemname) return "unknown";
    return objclasstab[row].author.itemname;
}

PropDefinitionP role_definition() { return ZBgetPropDefinition(ZBPROP("E_REACTION_ROLE"), 0x2); }

void set_role(zkit_ens *ens, int role, ErrorFuncP ef) {
    zkobj::set_reaction_role(ens, role, role_definition(), ef);
}

// The valid E_REACTION_ROLE of an ensemble, or -1 when there is none.
int valid_role(zkit_ens *ens) {
    PropDefinitionP ps = role_definition();
    if (!ps) return -1;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValidPS(ps, as_major(ens), nullptr, &pac) || pac.slot < 0) return -1;
    const PropValue *c = zb10::cell(as_obj(ens), pac.slot);
    return c ? c->l : -1;
}

// Computes the properties named in a blank-separated list on obj (on every
// member of a dataset for properties of other classes).  Names without a
// definition are passed over; a failed computation does not stop the cast.
void compute_named(zkit_majorobj *obj, const char *propnames, ErrorFuncP ef) {
    if (!propnames) return;
    const char *p = propnames;
    std::string name;
    while (*p) {
        while (*p && zb::is_white(*p)) p++;
        const char *b = p;
        while (*p && !zb::is_white(*p)) p++;
        if (p == b) break;
        name.assign(b, p);
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name.c_str()), 0x2);
        if (!ps) ps = ZBgetPropDefinitionOriginal(name.c_str());
        if (!ps) continue;
        if (major_class(obj) == P_DATASET && ps->pobjclass != P_DATASET) {
            auto *ds = reinterpret_cast<zkit_dataset *>(obj);
            for (zkit_chemobj *m = ds->d.first; m; m = m->next)
                ZBneedPS(ps, as_major(m), nullptr, 0, ef, nullptr);
        } else {
            ZBneedPS(ps, obj, nullptr, 0, ef, nullptr);
        }
    }
}

// A_MAPPING attached valid on an ensemble and set to each atom's A_LABEL.
int map_by_label(zkit_ens *ens, ErrorFuncP ef) {
    PropAccess label, map;
    ZBinitPacs(ef, &label, &map, static_cast<PropAccessP>(nullptr));
    if (!ZBneed(ZBPROP(kA_LABEL), as_major(ens), 0, ef, &label)) return 0;
    if (!ZBattachProp(ZBPROP(kA_MAPPING), ens, ATTACH_SETDEFAULT, ef, &map) || map.slot < 0)
        return 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) setiv(map, a, iv(label, a));
    ZBpacSetPropStatus(&map, 1, PROPORIGIN_CALC, -1);
    return 1;
}

// A new dataset (with a handle when obj has one) holding obj, its mark set.
zkit_majorobj *into_dataset(zkit_majorobj *obj, ErrorFuncP ef) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, ef);
    if (!ds) return nullptr;
    if (obj->handle[0] && !ZBallocateDatasetHandle(nullptr, ds)) {
        ZBdestroyDataset(ds, ef);
        return nullptr;
    }
    if (!ZBappendChemobjList(&ds->d, as_obj(obj), 0, ef)) {
        ZBdestroyDataset(ds, ef);
        return nullptr;
    }
    ZBsetMajorobjEOD(as_major(ds), 0);
    return as_major(ds);
}

zkit_majorobj *ens_to_reaction(zkit_ens *ens, ErrorFuncP ef) {
    zkit_ens *product = ZBdupEnsSimple(ens, nullptr, ef);
    if (!product) return nullptr;
    zkit_reaction *rx = ZBcreateReaction(10, ens->handle[0] != '\0', nullptr, ef);
    if (!rx) {
        ZBdestroyEns(product, ef);
        return nullptr;
    }
    if (!ZBlinkEnsToReaction(ens, &rx->x, nullptr, ef)) {
        ZBdestroyEns(product, ef);
        ZBdestroyReactionEx(rx, 1, ef);
        return nullptr;
    }
    if (!ZBlinkEnsToReaction(product, &rx->x, nullptr, ef)) {
        ZBdestroyEns(product, ef);
        ZBremoveEnsFromReaction(ens, ef, 1);
        ZBdestroyReactionEx(rx, 1, ef);
        return nullptr;
    }
    set_role(ens, kRoleReagent, ef);
    set_role(product, kRoleProduct, ef);
    if (!map_by_label(ens, ef) || !map_by_label(product, ef)) {
        ZBremoveEnsFromReaction(ens, ef, 1);
        ZBdestroyReaction(rx, ef);
        return nullptr;
    }
    return as_major(rx);
}

// Reaction to ensemble: the first product (by a valid role), else the first
// ensemble, taken out; the reaction goes.
zkit_majorobj *reaction_to_ens(zkit_reaction *rx, ErrorFuncP ef, int *consumed) {
    zkit_ens *pick = nullptr;
    for (uint32_t i = 0; i < rx->nens && !pick; i++)
        if (rx->e[i] && valid_role(rx->e[i]) == kRoleProduct) pick = rx->e[i];
    if (!pick && rx->nens) pick = rx->e[0];
    if (pick && !ZBremoveEnsFromReaction(pick, ef, 1)) return nullptr;
    if (!pick) {
        pick = ZBcreateEns(rx->handle[0] != '\0', nullptr, ef);
        if (!pick) return nullptr;
    }
    ZBdestroyReaction(rx, ef);
    if (consumed) *consumed = 1;
    return as_major(pick);
}

// Dataset to ensemble or reaction: the first member of that class taken out,
// else a new empty object; the dataset goes.
zkit_majorobj *dataset_to(zkit_dataset *ds, int target, ErrorFuncP ef, int *consumed) {
    zkit_chemobj *pick = nullptr;
    for (zkit_chemobj *m = ds->d.first; m && !pick; m = m->next)
        if (zkobj::class_code(m->control) == target) pick = m;
    if (pick) {
        if (!ZBunlinkMajorobjFromDataset(pick, ef)) return nullptr;
    } else if (target == P_ENS) {
        pick = as_obj(ZBcreateEns(ds->handle[0] != '\0', nullptr, ef));
    } else {
        pick = as_obj(ZBcreateReaction(10, ds->handle[0] != '\0', nullptr, ef));
    }
    if (!pick) return nullptr;
    ZBdestroyDataset(ds, ef);
    if (consumed) *consumed = 1;
    return as_major(pick);
}

// ---- replacing an ensemble's structure ---------------------------------------

// One record read from bytes in memory, its format found from the content,
// as a new heap ensemble.
zkit_ens *record_from_memory(const char *bytes, size_t n, ErrorFuncP ef) {
    return static_cast<zkit_ens *>(
        ZBreadSingleStringRecord(nullptr, 0, 0, READ_ENS, nullptr, bytes, n, ef));
}

// The structure a property value holds, as a new heap ensemble; NULL with
// *empty set when the value holds none, NULL with an error otherwise.
zkit_ens *structure_of(zkit_ens *ens, PropDefinitionP ps, const PropAccess &pac, bool *empty,
                       ErrorFuncP ef) {
    *empty = false;
    PropValue *c = zb10::cell(as_obj(ens), pac.slot);
    if (!c) {
        *empty = true;
        return nullptr;
    }
    switch (ps->pvtype) {
        case P_STRING:
        case P_XMLSTRING: {
            if (!c->S.s || !ZB_STRLEN(c->S)) {
                *empty = true;
                return nullptr;
            }
            return ZBdecodeEnsFromString(nullptr, c->S.s, -1, 0, nullptr, nullptr, ef);
        }
        case P_STRUCTURE: {
            zkit_ens *s = c->ep;
            if (!s) *empty = true;
            *c = pv_null;
            return s;
        }
        case P_URL:
            if (!c->S.s || !ZB_STRLEN(c->S)) {
                *empty = true;
                return nullptr;
            }
            // A URL named by input is fetched only where the host allowed
            // network reads, and opens as a name from data: never a command.
            if (globcontrol.netaccess < 2) {
                ZBerror(ef, kNoURLAccess);
                return nullptr;
            }
            return static_cast<zkit_ens *>(ZBreadSingleFileRecord(nullptr, 0, READ_ENS, c->S.s, ef));
        case P_BLOB:
        case P_DISKFILE:
        case P_MAPFILE:
            // Records are read through the file layer's plain readers.
            if ((ps->pvtype == P_BLOB && !c->b.data) ||
                (ps->pvtype != P_BLOB && !c->f.name)) {
                *empty = true;
                return nullptr;
            }
            if (ps->pvtype == P_BLOB)
                return record_from_memory(reinterpret_cast<const char *>(c->b.data), c->b.size, ef);
            {
                // The mapped data when present, else the file's content; the
                // file value decides which files it may read.
                int64_t size = 0;
                char *content = ZBgetFileContent(c, &size, 2);
                if (!content) {
                    if (ZBgetLastError(0, nullptr, 0) == 0) ZBerror(ef, 2, c->f.name, "read", "cannot be read");
                    return nullptr;
                }
                zkit_ens *e = record_from_memory(content, static_cast<size_t>(size), ef);
                ZBfree(content);
                return e;
            }
        default: ZBerror(ef, kUnsupportedType); return nullptr;
    }
}

// Moves the value of one ensemble property slot of ens onto fresh, keeping
// its origin.
void carry_over(zkit_ens *ens, int slot, zkit_ens *fresh, ErrorFuncP ef) {
    zkit_propdesc &d = ens->e.propdesc[slot];
    PropDefinitionP ps = d.ps;
    if (!ps || ps->pobjclass != P_ENS) return;
    PropAccess to;
    ZBinitPac(&to, ef);
    if (!ZBattachPropPS(ps, as_major(fresh), 0, ef, &to) || to.slot < 0) return;
    const int w = zb10::run_width(&ens->e, slot, ps);
    for (int k = 0; k < w; k++) {
        PropValue *src = zb10::cell(as_obj(ens), slot + k);
        PropValue *dst = zb10::cell(as_obj(fresh), to.slot + k);
        if (!src || !dst) continue;
        // A value the new structure brought along (a read record's own
        // name, say) gives way to the carried one.
        ZBfreePropValue(dst, ps->pvtype, fresh->context, ef);
        *dst = *src;
        *src = pv_null;
        zkit_propdesc &nd = fresh->e.propdesc[to.slot + k];
        nd.status.scopevalid = 1;
        nd.nok = fresh->e.n;
    }
    ZBpacSetPropStatus(&to, 1, static_cast<int>(d.status.origin), -1);
}

}  // namespace

extern "C" {

zkit_majorobj *ZBcastMajorobj(zkit_majorobj *obj, int targetclass, const char *propnames,
                              ErrorFuncP ef, int *consumed) {
    if (consumed) *consumed = 0;
    if (!obj || !obj->control) return nullptr;
    compute_named(obj, propnames, ef);
    const int from = major_class(obj);
    if (from == targetclass) return obj;
    // Tables are not part of this library yet.
    if (from == P_TABLE || targetclass == P_TABLE) {
        ZBerror(ef, kNotImplemented);
        return nullptr;
    }
    switch (from) {
        case P_ENS:
            if (targetclass == P_REACTION)
                return ens_to_reaction(reinterpret_cast<zkit_ens *>(obj), ef);
            if (targetclass == P_DATASET) return into_dataset(obj, ef);
            break;
        case P_REACTION:
            if (targetclass == P_ENS)
                return reaction_to_ens(reinterpret_cast<zkit_reaction *>(obj), ef, consumed);
            if (targetclass == P_DATASET) return into_dataset(obj, ef);
            break;
        case P_DATASET:
            if (targetclass == P_ENS || targetclass == P_REACTION)
                return dataset_to(reinterpret_cast<zkit_dataset *>(obj), targetclass, ef,
                                  consumed);
            break;
        default: break;
    }
    ZBerror(ef, kCastUnsupported, class_name(from), class_name(targetclass));
    return nullptr;
}

int ZBreplaceEns(zkit_ens *ens, PropDefinitionP def, int count, const int *codes,
                 ErrorFuncP ef) {
    if (!ens || !def) return 0;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneedPS(def, as_major(ens), nullptr, 0, ef, &pac) || pac.slot < 0) return 0;
    bool empty = false;
    zkit_ens *fresh = structure_of(ens, def, pac, &empty, ef);
    if (!fresh) return 0;
    ZBpurgePropertyPS(ens, def, 0, ef);
    ZBcheckEnsProps(ens, INVAL_ATOMCHANGE | INVAL_BONDCHANGE | INVAL_STEREOCHANGE |
                             INVAL_GROUPCHANGE | INVAL_3DRELATIVE | INVAL_3DABSOLUTE |
                             INVAL_SHUFFLE | INVAL_MOL | INVAL_ATOM | INVAL_BOND | INVAL_RING |
                             INVAL_GROUP | INVAL_RINGSYSTEM);
    if (count < 0) {
        const int n = zb10::nslots(&ens->e);
        for (int s = 0; s < n; s++) {
            const zkit_propdesc &d = ens->e.propdesc[s];
            if (d.ps && !d.status.nthofset) carry_over(ens, s, fresh, ef);
        }
    } else {
        for (int i = 0; codes && i < count; i++) {
            PropDefinitionP ps = ZBgetPropDefinitionFromID(codes[i], 0);
            if (!ps || ps->pobjclass != P_ENS) continue;
            const int s = ZBfindChemobjListPropertySlot(ps, &ens->e, 1, 1);
            if (s >= 0) carry_over(ens, s, fresh, ef);
        }
    }
    zkit_ens *done = ZBdupEns2(ens, fresh, 0x1, nullptr, 0, 0, nullptr, 0, 0, 0, ens->context, ef);
    ZBsetObjectDeletability(fresh, 1, 1);
    ZBdestroyEns(fresh, ef);
    return done ? 1 : 0;
}

int ZBreorderReaction(zkit_reaction *rx, ErrorFuncP ef) {
    if (!rx) return 0;
    PropDefinitionP ps = role_definition();
    bool reagent = false, product = false;
    for (uint32_t i = 0; i < rx->nens; i++) {
        zkit_ens *e = rx->e[i];
        if (!e) continue;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        if (ps && ZBneedPS(ps, as_major(e), nullptr, NEED_QUIET, nullptr, &pac) && pac.slot >= 0) {
            const PropValue *c = zb10::cell(as_obj(e), pac.slot);
            e->reaction = static_cast<int16_t>(c ? c->l : 0);
        } else {
            set_role(e, e->reaction, ef);
        }
        reagent |= e->reaction == kRoleReagent;
        product |= e->reaction == kRoleProduct;
    }
    for (int role : {kRoleReagent, kRoleProduct}) {
        if (role == kRoleReagent ? reagent : product) continue;
        zkit_ens *e = ZBlinkEnsToReaction(nullptr, &rx->x, rx->context, ef);
        if (!e) return 0;
        set_role(e, role, ef);
    }
    if (rx->nens < 2) return 1;
    ZBmajorObjMutexLock(rx);
    // Equal roles keep the order they had.
    std::stable_sort(rx->e, rx->e + rx->nens, [](const zkit_ens *a, const zkit_ens *b) {
        const int ka = a->reaction == kRoleNone ? kNoRoleKey : a->reaction;
        const int kb = b->reaction == kRoleNone ? kNoRoleKey : b->reaction;
        return ka < kb;
    });
    rx->globmodcount++;
    ZBmajorObjMutexUnlock(rx);
    return 1;
}

void ZBsetMajorobjEOD(zkit_majorobj *obj, int mode) {
    if (!obj || !obj->control || major_class(obj) != P_DATASET) return;
    auto *ds = reinterpret_cast<zkit_dataset *>(obj);
    // Readers wait on cond_insert under the dataset's mutex: the counts
    // change and the signal goes under it too, so no wake-up is lost.
    ZBmajorObjMutexLock(ds);
    const int32_t was = ds->eod;
    switch (mode) {
        case 0: ds->eod = ds->targeteod; break;
        case 1:
            if (ds->eod < ds->targeteod) ds->eod++;
            break;
        case 2: ds->eod = 0; break;
        case 3:
            if (ds->eod > 0) ds->eod--;
            break;
        case 4:
            ds->eod = 0;
            ds->targeteod = 1;
            break;
        default: break;
    }
    if (mode == 0 || ds->eod != was) pthread_cond_broadcast(&ds->cond_insert);
    ZBmajorObjMutexUnlock(ds);
}

}  // extern "C"

// Stores a role both in the ensemble's role field and in E_REACTION_ROLE.
void zkobj::set_reaction_role(zkit_ens *ens, int role, PropDefinitionP def, ErrorFuncP ef) {
    ens->reaction = static_cast<int16_t>(role);
    if (!def) return;
    PropValue v = pv_null;
    v.l = role;
    ZBensProp(ZBPROP(ZBgetPropCode(def)), ens, &v, 0, ef, nullptr);
}
