// Deleting minor objects: bonds (one, or all of some types), atoms with
// their bonds and hydrogens, containers and whole molecules, and the
// clean-up of containers that held a deleted object.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "objects/zkit_edit_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kMaxNeighbors = 50;

zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// Frees a linked object: values, unlinking with signalling, the list's
// minima and maxima, the record.  The extremes of the label slot (labelslot,
// -1 for none) that another member still holds are kept, so that deleting
// and adding in turn does not look over the whole list for every new label.
int release_object(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc, int labelslot = -1) {
    // (read before the values go)
    const int32_t label = zklink::get_int(obj, labelslot);
    if (!zklink::free_object_values(list, obj, errfunc)) return 0;
    ContextP ctx = zkobj::father_context(list);
    ZBunlinkChemobjFromChemobjList(list, obj, 1);
    zklink::purge_minmax_but_label(list, labelslot, label);
    zklink::free_record(obj, ctx);
    return 1;
}

// The distinct neighbour atoms of an atom, at most max.
int neighbors(zkit_atom *atom, zkit_atom **out, int max) {
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds && n < max; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        for (uint32_t j = 0; j < b->nbatoms && n < max; j++) {
            zkit_atom *o = b->atoms[j];
            if (!o || o == atom) continue;
            bool seen = false;
            for (int k = 0; k < n && !seen; k++) seen = out[k] == o;
            if (!seen) out[n++] = o;
        }
    }
    return n;
}

// The atom-list label of the molecule that a container member belongs to:
// an atom's own, a bond's first atom's; 0 for anything else.
int32_t member_mol_label(zkit_ens *ens, zkit_chemobj *member, int slot) {
    if (!member) return 0;
    if (member->control == &ens->a) return zklink::get_int(member, slot);
    if (member->control == &ens->b) {
        auto *b = reinterpret_cast<zkit_bond *>(member);
        return b->nbatoms ? zklink::get_int(as_obj(b->atoms[0]), slot) : 0;
    }
    return 0;
}

// Locks a slot for the duration of an edit; remembers its previous state.
struct SlotLock {
    zkit_propdesc *desc = nullptr;
    unsigned was = 0;
    void take(zkit_ens *ens, int code) {
        int slot = zklink::find_slot(ens, code);
        zkit_control *list = zklink::class_list(ens, code);
        if (slot < 0 || !list || !list->propdesc) return;
        desc = &list->propdesc[slot];
        was = desc->status.locked;
        desc->status.locked = 1;
    }
    void restore() {
        if (desc) desc->status.locked = was;
        desc = nullptr;
    }
    ~SlotLock() { restore(); }
};

}  // namespace

extern "C" {

int ZBdeleteAtomBondRefs(zkit_atom *atom, zkit_bond *bond) {
    if (!atom) return 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        if (atom->bonds[i] != bond) continue;
        for (uint32_t k = i + 1; k < atom->nabonds; k++) atom->bonds[k - 1] = atom->bonds[k];
        atom->nabonds--;
        atom->bonds[atom->nabonds] = nullptr;
        return 1;
    }
    return 0;
}

int ZBdeleteBondType(zkit_ens *ens, int typemask, ErrorFuncP errfunc) try {
    if (!ens) return -1;
    const int typeslot = zklink::find_slot(ens, zklink::kB_TYPE);
    if (typeslot < 0) return 0;
    const int labelslot = zklink::find_slot(ens, zklink::kB_LABEL);
    // The bonds of the types go in list order; the containers must not keep
    // their records, and give them all up in one pass over the containers
    // (not one pass per bond).
    std::vector<zkit_chemobj *> doomed;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next)
        if (zklink::get_int(o, typeslot) & typemask) doomed.push_back(o);
    if (doomed.empty()) return 0;
    zklink::remove_all_from_containers(ens, doomed.data(), doomed.size());
    int deleted = 0;
    for (zkit_chemobj *o : doomed) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        for (uint32_t j = b->nbatoms; j-- > 0;)
            if (b->atoms[j]) ZBdeleteAtomBondRefs(b->atoms[j], b);
        if (!release_object(&ens->b, o, errfunc, labelslot)) return -1;
        deleted++;
    }
    return deleted;
} catch (...) {
    zkit::report_exception("ZBdeleteBondType", errfunc);
    return -1;
}

}  // extern "C"

namespace {

// Deletes a bond; inside: the containers were cleared of it already.
int delete_bond(zkit_bond *bond, int checkcode, int dropunstable, bool inside, ErrorFuncP errfunc) {
    if (!bond) return 1;
    zkit_ens *ens = zklink::owner_ens(as_obj(bond));
    if (!ens) return 0;
    const int typeslot = zklink::find_slot(ens, zklink::kB_TYPE);
    if (typeslot >= 0) {
        const int t = zklink::get_int(as_obj(bond), typeslot);
        const int stable = zklink::stable_bond_types();
        if (dropunstable && (t & stable) && ZBdeleteBondType(ens, ~stable, errfunc) < 0) return 0;
        const int orderslot = zklink::find_slot(ens, zklink::kB_ORDER);
        const int freeslot = zklink::find_slot(ens, zklink::kA_FREE_ELECTRONS);
        if (t == zklink::kBondNormal && orderslot >= 0 && freeslot >= 0) {
            // The bond's electrons go back to its atoms.
            const int order = zklink::get_int(as_obj(bond), orderslot);
            const int atypeslot = zklink::find_slot(ens, zklink::kA_TYPE);
            for (uint32_t j = 0; j < bond->nbatoms && j < 2; j++) {
                zkit_chemobj *a = as_obj(bond->atoms[j]);
                if (!a || (atypeslot >= 0 && zklink::get_int(a, atypeslot) != 1)) continue;
                zklink::set_int(a, freeslot, zklink::get_int(a, freeslot) + order);
            }
            // (only the free electrons changed: the extremes of the other
            // atom columns stay)
            zkit_propdesc *d = &ens->a.propdesc[freeslot];
            d->status.scopevalid = d->status.nondefvalid = d->status.nonmagicvalid = 0;
            d->status.xfiltervalid = 0;
            d->status.maxvalid = d->status.minvalid = 0;
        }
    }
    for (uint32_t j = 0; j < bond->nbatoms; j++)
        if (bond->atoms[j]) ZBdeleteAtomBondRefs(bond->atoms[j], bond);
    if (!inside) zklink::remove_from_containers(ens, as_obj(bond));
    if (!release_object(&ens->b, as_obj(bond), errfunc, zklink::find_slot(ens, zklink::kB_LABEL))) return 0;
    if (checkcode) zklink::check_ens_props(ens, static_cast<uint32_t>(checkcode), errfunc);
    return 1;
}

// Takes the bonds of the atoms of the list that label(atom) == want says
// out of every container in one pass over the containers (not one pass per
// bond), as deleting them one by one leaves the containers.  (An atom's few
// bonds alone gain nothing by it: each member is compared with each of them
// all the same.)
// False when it was not worth it: with few containers the passes of the
// bonds one by one cost less than the look for the atoms.
template <class Label>
bool clear_bonds_from_containers(zkit_ens *ens, Label label, int32_t want) {
    constexpr uint32_t kFewContainers = 16;
    uint32_t containers = ens->r.n;
    for (int i = 0; i < ens->nauxctl && containers <= kFewContainers; i++)
        if (ens->auxctl[i] && (zkobj::class_flags(ens->auxctl[i]) & OBJCLASS_CONTAINER))
            containers += ens->auxctl[i]->n;
    if (containers <= kFewContainers) return false;
    constexpr size_t kFew = 8;
    zkit_chemobj *few[kFew] = {};
    std::vector<zkit_chemobj *> many;
    size_t n = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (label(o) != want) continue;
        auto *atom = reinterpret_cast<zkit_atom *>(o);
        for (uint32_t i = 0; i < atom->nabonds; i++) {
            zkit_chemobj *b = as_obj(atom->bonds[i]);
            if (!b) continue;
            if (n < kFew) {
                few[n++] = b;
                continue;
            }
            if (many.empty()) many.assign(few, few + n);
            many.push_back(b);
        }
    }
    if (many.empty())
        zklink::remove_all_from_containers(ens, few, n);
    else
        zklink::remove_all_from_containers(ens, many.data(), many.size());
    return true;
}

// Deletes an atom and its bonds; inside: the containers were cleared of
// its bonds already.
int delete_atom(zkit_atom *atom, int checkcode, int nobondcode, bool inside, ErrorFuncP errfunc) {
    if (!atom) return 1;
    zkit_ens *ens = zklink::owner_ens(as_obj(atom));
    if (!ens) return 0;
    uint32_t code = static_cast<uint32_t>(checkcode);
    if (!nobondcode && atom->nabonds) code |= zklink::kInvalBondChange;
    bool first = true;
    while (atom->nabonds) {
        zkit_bond *b = atom->bonds[atom->nabonds - 1];
        if (!b) {
            atom->nabonds--;
            continue;
        }
        if (!delete_bond(b, first ? static_cast<int>(code) : 0, 0, inside, errfunc)) return 0;
        first = false;
    }
    if (code) zklink::check_ens_props(ens, code, errfunc);
    return release_object(&ens->a, as_obj(atom), errfunc, zklink::find_slot(ens, zklink::kA_LABEL));
}

}  // namespace

namespace zkedit {

// Deletes molecules of an ensemble, with their atoms, bonds and the
// containers that hold any of them, in one pass over each list however many
// molecules go.
int delete_molecules(zkit_ens *ens, zkit_chemobj *const *mols, size_t nmols, int checkcode,
                     ErrorFuncP errfunc) {
    if (!nmols) return 1;
    if (!zklink::need(ens, zklink::kA_MOL_LABEL, errfunc) || !zklink::need(ens, zklink::kM_LABEL, errfunc))
        return 0;
    // The labels of the other molecules stay true (nothing is renumbered):
    // keep them, and their stereo marks, through every announcement here, so
    // that a caller walking the molecule list keeps a valid list.
    ::SlotLock locks[4];
    locks[0].take(ens, zklink::kA_MOL_LABEL);
    locks[1].take(ens, zklink::kM_LABEL);
    locks[2].take(ens, zklink::kA_LABEL_STEREO);
    locks[3].take(ens, zklink::kB_LABEL_STEREO);
    const int atomslot = zklink::find_slot(ens, zklink::kA_MOL_LABEL);
    const int molslot = zklink::find_slot(ens, zklink::kM_LABEL);
    // (one molecule, the common case, is told by its label alone)
    const int32_t label = zklink::get_int(mols[0], molslot);
    std::unordered_set<int32_t> labels;
    if (nmols > 1)
        for (size_t i = 0; i < nmols; i++) labels.insert(zklink::get_int(mols[i], molslot));
    const auto goes = [&](int32_t l) { return nmols == 1 ? l == label : labels.count(l) != 0; };
    const auto doomed = [&](zkit_chemobj *o) { return goes(zklink::get_int(o, atomslot)) ? 1 : 0; };
    const auto container_doomed = [&](zkit_chemobj *o) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++)
            if (goes(member_mol_label(ens, c->objs[i], atomslot))) return true;
        return false;
    };

    zklink::check_ens_props(ens, zklink::kInvalMerge, errfunc);
    zkit_chemobj *next = nullptr;
    if (ens->r.status.setup) {
        for (zkit_chemobj *o = ens->r.first; o; o = next) {
            next = o->next;
            if (container_doomed(o) && !ZBdeleteGeneric(o, 0, errfunc, nullptr)) return 0;
        }
    }
    for (int i = 0; i < ens->nauxctl; i++) {
        zkit_control *list = ens->auxctl[i];
        if (!list || !list->status.setup || !(zkobj::class_flags(list) & OBJCLASS_CONTAINER) ||
            !list->typedata->destructor)
            continue;
        for (zkit_chemobj *o = list->first; o; o = next) {
            next = o->next;
            if (container_doomed(o) && !list->typedata->destructor(o, 0, errfunc, nullptr)) return 0;
        }
    }
    // The molecules' bonds leave the containers kept in one pass; then
    // their atoms go, each with its bonds (other atoms stay, so `next`
    // stays valid).
    const bool cleared = clear_bonds_from_containers(ens, doomed, 1);
    for (zkit_chemobj *o = ens->a.first; o; o = next) {
        next = o->next;
        if (!doomed(o)) continue;
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (!zkit::guarded_entry("ZBdeleteAtom", errfunc, 0,
                                 [&]() -> int { return delete_atom(a, 0, 1, cleared, errfunc); }))
            return 0;
    }
    for (size_t i = 0; i < nmols; i++) {
        if (!release_object(&ens->m, mols[i], errfunc)) return 0;
        ens->globmodcount++;
    }
    if (checkcode) zklink::check_ens_props(ens, static_cast<uint32_t>(checkcode), errfunc);
    return 1;
}

}  // namespace zkedit

extern "C" {

int ZBdeleteBond(zkit_bond *bond, int checkcode, int dropunstable, ErrorFuncP errfunc) {
    return delete_bond(bond, checkcode, dropunstable, false, errfunc);
}

int ZBdeleteAtom(zkit_atom *atom, int checkcode, int nobondcode, ErrorFuncP errfunc) {
    return zkit::guarded_entry("ZBdeleteAtom", errfunc, 0,
                               [&]() -> int { return delete_atom(atom, checkcode, nobondcode, false, errfunc); });
}

int ZBdeleteAtomPlusH(zkit_atom *atom, int nkeep, zkit_atom **keep, int maxout,
                      ErrorFuncP errfunc, zkit_atom **deleted) {
    if (!atom) return 0;
    zkit_ens *ens = zklink::owner_ens(as_obj(atom));
    zkit_atom *nb[kMaxNeighbors];
    const int n = neighbors(atom, nb, kMaxNeighbors);
    if (!ZBdeleteAtom(atom, zklink::kInvalAtomChange, 0, errfunc)) return 0;
    int result = 1;
    if (!n) return result;
    if (!zklink::need(ens, zklink::kA_ELEMENT, errfunc) || !zklink::need(ens, zklink::kA_TYPE, errfunc))
        return result;
    const int elslot = zklink::find_slot(ens, zklink::kA_ELEMENT);
    const int typeslot = zklink::find_slot(ens, zklink::kA_TYPE);
    int nout = 0;
    for (int i = 0; i < n; i++) {
        bool kept = false;
        for (int k = 0; k < nkeep && keep && !kept; k++) kept = keep[k] == nb[i];
        if (kept) continue;
        if (zklink::get_int(as_obj(nb[i]), typeslot) != 1 || zklink::get_int(as_obj(nb[i]), elslot) != 1)
            continue;
        if (deleted && nout < maxout) deleted[nout++] = nb[i];
        if (!ZBdeleteAtom(nb[i], 0, 0, errfunc)) return result;
        result++;
    }
    return result;
}

int ZBdeleteHydrogenNeighbors(zkit_atom *atom, int count, ErrorFuncP errfunc) {
    if (!atom) return 0;
    if (count <= 0) return 1;
    zkit_ens *ens = zklink::owner_ens(as_obj(atom));
    zkit_atom *nb[kMaxNeighbors];
    const int n = neighbors(atom, nb, kMaxNeighbors);
    if (n < count) return 0;
    if (!zklink::need(ens, zklink::kA_ELEMENT, errfunc)) return 0;
    const int elslot = zklink::find_slot(ens, zklink::kA_ELEMENT);
    int found = 0;
    for (int i = n - 1; i >= 0; i--) {
        if (zklink::get_int(as_obj(nb[i]), elslot) != 1) continue;
        found++;
        const bool last = found == count;
        if (!ZBdeleteAtom(nb[i], last ? static_cast<int>(zklink::kInvalAtomChange) : 0, 0, errfunc))
            return 0;
        if (last) return 1;
    }
    return 0;
}

int ZBdeleteGeneric(zkit_chemobj *obj, int checkcode, ErrorFuncP errfunc, void *) {
    return zkit::guarded_entry("ZBdeleteGeneric", errfunc, 0, [&]() -> int {
        if (!obj || !obj->control) return 0;
        zkit_control *list = obj->control;
        if (checkcode && list->father && zkobj::class_code(list) != P_REACTION &&
            zkobj::class_code(list) != P_DATASET)
            zklink::check_ens_props(reinterpret_cast<zkit_ens *>(list->father),
                                    static_cast<uint32_t>(checkcode), errfunc);
        return release_object(list, obj, errfunc);
    });
}

int ZBdeleteMolecule(zkit_chemobj *mol, int checkcode, ErrorFuncP errfunc, void *) {
    return zkit::guarded_entry("ZBdeleteMolecule", errfunc, 0, [&]() -> int {
        zkit_ens *ens = zklink::owner_ens(mol);
        if (!ens || mol->control != &ens->m) return 0;
        return zkedit::delete_molecules(ens, &mol, 1, checkcode, errfunc);
    });
}

int ZBmarkContainedObjects(zkit_control *list, const zkit_chemobj *target, uint32_t bit) {
    if (!list || !target) return 0;
    int marked = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++) {
            if (c->objs[i] != target || (o->bits & bit)) continue;
            o->bits |= bit;
            marked += 1 + ZBmarkContainedObjects(list, o, bit);
            break;
        }
    }
    return marked;
}

void ZBreleaseBitSlot(zkit_control *list, int bit) {
    if (!list || bit < 0 || bit >= 32) return;
    list->bitsused &= ~(1u << bit);
}

int ZBcleanupContainers(zkit_ens *ens, const zkit_chemobj *obj, int prune, ErrorFuncP errfunc) {
    if (!ens) return 0;
    for (int i = 0; i < ens->nauxctl; i++) {
        zkit_control *list = ens->auxctl[i];
        if (!list) continue;
        const uint32_t inval = list->typedata ? list->typedata->invalmode : 0;
        if (!obj) {
            if (!ZBdestroyChemobjList(list, static_cast<int>(inval), errfunc)) return 0;
            continue;
        }
        if (prune && !(zkobj::class_flags(list) & OBJCLASS_PRUNE) && !list->status.locked) {
            if (!ZBdestroyChemobjList(list, static_cast<int>(inval), errfunc)) return 0;
            continue;
        }
        if (!(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) continue;
        int bit = ZBreserveBitSlot(list, nullptr);
        if (bit < 0) return 0;
        const uint32_t mask = 1u << bit;
        ZBmarkContainedObjects(list, obj, mask);
        zkit_chemobj *next = nullptr;
        int ok = 1;
        for (zkit_chemobj *o = list->first; o && ok; o = next) {
            next = o->next;
            if (!(o->bits & mask)) continue;
            if (!zklink::free_object_values(list, o, errfunc)) {
                ok = 0;
                break;
            }
            ZBunlinkChemobjFromChemobjList(list, o, 1);
            zklink::free_record(o, ens->context);
        }
        zklink::purge_minmax(list);
        ZBreleaseBitSlot(list, bit);
        if (!ok) return 0;
    }
    return 1;
}

int ZBdestroySecondaryAttachments(zkit_ens *ens, const zkit_chemobj *obj, ErrorFuncP errfunc,
                                  void *) {
    if (!ZBdestroyMoleculesAndRings(ens, errfunc)) return 0;
    return ZBcleanupContainers(ens, obj, 1, errfunc);
}

}  // extern "C"
