// Molecules and datasets: the molecule of an object, molecule membership of
// atoms and bonds, counting equal values and the first member of a class.
#include <cstring>
#include <string>

#include "properties/zkit_find_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkfind;

namespace {

constexpr int kA_MOL_NUMBER = 28;

// An object that is null, or whose list or class row is absent, gives -1 and is then taken for
// neither a molecule nor an ensemble.
int class_of(const zkit_chemobj *o) {
    return o && o->control && o->control->typedata ? static_cast<int>(o->control->typedata->pobjclass)
                                                   : -1;
}

// Walks the dataset's members in list order, so the first of several members of one class wins.
// The four typed lookups at the end cast this result, which the class test makes valid.
zkit_chemobj *dataset_member(zkit_dataset *ds, int cls) {
    if (!ds) return nullptr;
    for (zkit_chemobj *o = ds->d.first; o; o = o->next)
        if (class_of(o) == cls) return o;
    return nullptr;
}

// The molecule list entry n (1 the first), NULL for 0 or beyond the end.
zkit_chemobj *nth_molecule(zkit_ens *ens, int32_t n) {
    if (n <= 0) return nullptr;
    // Molecule numbers start at 1 and list positions at 0, so molecule 3 is looked up at index 2.
    return ZBfindIndexedChemobjListObject(&ens->m, n - 1);
}

}  // namespace

extern "C" {

// A molecule answers for itself and an ensemble gives its first molecule once the count property
// has been obtained. Another object goes through a number held in a property of its own list, and
// that number selects the entry of the ensemble's molecule list.
zkit_chemobj *ZBfindMolecule(zkit_chemobj *obj) try {
    const int cls = class_of(obj);
    if (cls == P_MOL) return obj;
    if (cls == P_ENS) {
        auto *ens = reinterpret_cast<zkit_ens *>(obj);
        if (!ZBneed(static_cast<PropArg>(kM_NATOMS), reinterpret_cast<zkit_majorobj *>(ens), 0,
                    nullptr, nullptr))
            return nullptr;
        return ens->m.first;
    }
    zkit_ens *ens = owner_ens(obj);
    if (!ens || !obj->control->typedata->prefix) return nullptr;
    // The property name is built from the class prefix: a prefix of A asks for A_MOL_NUMBER.
    std::string name = std::string(obj->control->typedata->prefix) + "_MOL_NUMBER";
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // The slot in pac is an index into the cells of one list. If the property turns out to live on
    // another list than the object's own, the slot would address an unrelated cell, so the lookup
    // gives NULL.
    if (!ZBneed(reinterpret_cast<PropArg>(name.c_str()), reinterpret_cast<zkit_majorobj *>(ens), 0,
                nullptr, &pac) ||
        pac.ctl != obj->control)
        return nullptr;
    return nth_molecule(ens, cell_int(obj, pac.slot));
} catch (...) {
    zkit::report_exception("ZBfindMolecule", nullptr);
    return nullptr;
}

int ZBmarkAtomMolMembership(zkit_ens *ens) {
    if (!ens) return 0;
    const int slot = valid_slot(ens, kA_MOL_NUMBER, &ens->a, nullptr);
    // With the item array in place, nth_molecule indexes directly instead of walking the molecule
    // list once per atom.
    if (slot < 0 || !ZBcreateChemobjListItemArray(&ens->m, nullptr)) return 0;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        // The whole value is reset before its pointer member is set. An atom whose number is 0 or
        // beyond the last molecule ends up with NULL.
        a->scratch = pv_null;
        a->scratch.v = nth_molecule(ens, cell_int(a, slot));
    }
    return 1;
}

// Bonds take their membership from their atoms, so the slot is looked up on the atom list. A bond
// gets a molecule when all its atoms carry the same number; with atoms numbered 1 and 2 its
// scratch pointer stays null.
int ZBmarkBondMolMembership(zkit_ens *ens) {
    if (!ens) return 0;
    const int slot = valid_slot(ens, kA_MOL_NUMBER, &ens->a, nullptr);
    if (slot < 0 || !ZBcreateChemobjListItemArray(&ens->m, nullptr)) return 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        o->scratch = pv_null;
        // The first atom supplies the number for the comparison, so a bond without atoms has to
        // leave here, with its scratch value already cleared.
        if (b->nbatoms == 0) continue;
        const int32_t n = cell_int(as_obj(b->atoms[0]), slot);
        bool same = true;
        for (uint32_t i = 1; i < b->nbatoms && same; i++)
            same = cell_int(as_obj(b->atoms[i]), slot) == n;
        if (same) o->scratch.v = nth_molecule(ens, n);
    }
    return 1;
}

// Delivers two totals: *count takes all members with the value, the result those that also pass
// the filter. With three matches of which one has bit 0x2 set in the filter slot, *count is 3 and
// the result 1. A filterslot of 0 filters nothing, a negative one lets nothing into the result.
int ZBcountPacIntValues(PropAccessP pac, int value, int filterslot, int *count) {
    if (count) *count = 0;
    if (!pac || !pac->ctl || pac->slot < 0) return 0;
    int n = 0, all = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (cell_int(o, pac->slot) == value) {
            all++;
            if (!filterslot ||
                (filterslot > 0 && filterslot < o->pvslot_alloc && o->ok && (o->ok[filterslot] & 0x2)))
                n++;
        }
        if (single_member(pac->ctl)) break;
    }
    if (count) *count = all;
    return n;
}

// Positions count from 0. The member at skip is passed over and last is the final position looked
// at, with a negative last meaning no bound. With skip 0 and last 2, members 1 and 2 are compared.
zkit_chemobj *ZBfindObjectWithPropValue(PropAccessP pac, PropValueP value, int skip, int last) {
    if (!pac || !pac->ctl || pac->slot < 0 || !value) return nullptr;
    // (without its definition the record's slot names the list's descriptor:
    // none past those the list holds)
    const zkit_control *ctl = pac->ctl;
    PropDefinitionP ps = pac->ps;
    if (!ps && ctl->propdesc && static_cast<uint32_t>(pac->slot) < ctl->status.pvslot_alloc)
        ps = ctl->propdesc[pac->slot].ps;
    if (!ps) return nullptr;
    int i = 0;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next, i++) {
        if (last >= 0 && i > last) break;
        if (i != skip && pac->slot < o->pvslot_alloc && o->pval &&
            ZBcomparePropValues(&o->pval[pac->slot], value, ps->pvtype, 0, 0, 0, 0, nullptr) == 0)
            return o;
        if (single_member(pac->ctl)) break;
    }
    return nullptr;
}

zkit_ens *ZBfindDatasetEns(zkit_dataset *dataset) {
    return reinterpret_cast<zkit_ens *>(dataset_member(dataset, P_ENS));
}
zkit_reaction *ZBfindDatasetReaction(zkit_dataset *dataset) {
    return reinterpret_cast<zkit_reaction *>(dataset_member(dataset, P_REACTION));
}
zkit_dataset *ZBfindDatasetDataset(zkit_dataset *dataset) {
    return reinterpret_cast<zkit_dataset *>(dataset_member(dataset, P_DATASET));
}
void *ZBfindDatasetTable(zkit_dataset *dataset) { return dataset_member(dataset, P_TABLE); }

}  // extern "C"
