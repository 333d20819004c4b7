// Linking atoms, bonds, containers and molecules into an ensemble, ensembles
// into reactions, and the paging of file-backed datasets; with the slot
// helpers shared by deletion and destruction.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects/zkit_link_int.h"
#include "objects/zkit_molchain_int.h"
#include "objects/zkit_member_row_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_row_image_int.h"
#include "objects/zkit_standin_7.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kSelfBond = 280;
constexpr int kBadOrder = 245;
constexpr int kBadIndex = 321;
constexpr int kBadBond = 46;
constexpr int kNullObject = 424;

zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

// The first bond of atom that also holds other and, when typeslot is given,
// whose type shares a bit with mask.
zkit_bond *find_bond(zkit_atom *atom, zkit_atom *other, int typeslot, int mask) {
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        bool has = false;
        for (uint32_t j = 0; j < b->nbatoms && !has; j++) has = b->atoms[j] == other;
        if (!has) continue;
        if (typeslot >= 0 && mask && !(zklink::get_int(as_obj(b), typeslot) & mask)) continue;
        return b;
    }
    return nullptr;
}

// Applies an order request to a bond: 999 raises it by one, any other
// non-zero value sets its absolute value; orders above 4 are refused and
// leave the bond as it is.
bool apply_order(zkit_bond *bond, int orderslot, int order, ErrorFuncP errfunc) {
    if (!order || orderslot < 0) return true;
    int32_t cur = zklink::get_int(as_obj(bond), orderslot);
    long want = order == 999 ? static_cast<long>(cur) + 1 : std::labs(static_cast<long>(order));
    if (want < 1 || want > 4) {
        ZBerror(errfunc, kBadOrder, static_cast<int>(want));
        return false;
    }
    zklink::set_int(as_obj(bond), orderslot, static_cast<int32_t>(want));
    return true;
}

// The label slot of a class's list, attached when missing.
int label_slot(zkit_ens *ens, int code, int flags, ErrorFuncP errfunc) {
    if (!zklink::attach(ens, code, flags, errfunc)) return -2;
    return zklink::find_slot(ens, code);
}

// The label slot of a container list, attached when missing; the lists of
// the auxiliary classes are not in the ensemble's plookup, so the list itself
// is searched.  -1 when the class has no label definition, -2 on failure.
int container_label_slot(zkit_control *list, int code, ErrorFuncP errfunc) {
    PropDefinitionP ps =
        code > 0 && static_cast<uint32_t>(code) <= __atomic_load_n(&globcontrol.propdb.maxcode, __ATOMIC_ACQUIRE)
            ? ZBgetPropDefinitionFromID(static_cast<PropCode>(code), 0)
            : nullptr;
    if (!ps) return -1;
    const int slot = ZBfindChemobjListPropertySlot(ps, list, 1, 0);
    if (slot >= 0) return slot;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ZBattachPropPS(ps, list->father, 0, errfunc, &pac)) return -2;
    return pac.ctl == list ? pac.slot : -1;
}

void give_next_label(zkit_control *list, int slot, zkit_chemobj *obj) {
    if (slot >= 0) zklink::give_label(list, slot, obj);
}

// ZBlinkAtom; with a row, the defaults are copied from it when it fits the
// list, and a new row is taken from the atom when it did not.
int link_atom_from(zkit_atom *atom, zkit_ens *ens, int clearfilters, int withdefaults,
                   zkobj::MemberRow *row, ErrorFuncP errfunc) {
    if (!atom || !ens) return 0;
    zkit_control *list = &ens->a;
    if (!list->propdesc) {
        if (!ZBenlargePropdescVector(list, ZKIT_INITSLOTS, errfunc)) return 0;
        if (withdefaults && (!zklink::attach(ens, zklink::kA_TYPE, 0x1, errfunc) ||
                             !zklink::attach(ens, zklink::kA_LABEL, 0x1, errfunc)))
            return 0;
    }
    const bool copied = withdefaults && row && row->put(list, as_obj(atom));
    if (withdefaults && !copied && !zklink::add_defaults(list, as_obj(atom), errfunc)) return 0;
    if (!ZBappendChemobjList(list, as_obj(atom), clearfilters, errfunc)) return 0;
    // (the label slot of a row that fits is the one it was taken with)
    int slot = copied && row->slot() >= 0 ? row->slot() : label_slot(ens, zklink::kA_LABEL, 0x1, errfunc);
    if (slot == -2) return 0;
    give_next_label(list, slot, as_obj(atom));
    if (withdefaults && row && !copied && row->take(list, as_obj(atom))) row->set_slot(slot);
    return 1;
}

// ZBlinkBond; with a row, as link_atom_from.
zkit_bond *link_bond_from(zkit_ens *ens, int natoms, zkit_atom **atoms, const int *positions,
                          zkobj::MemberRow *row, ErrorFuncP errfunc) {
    if (!ens || !atoms || natoms < 1) return nullptr;
    // A position may only fill an empty cell within the atom's bonds (a
    // reserved ring closure); anything else is refused before any change.
    for (int i = 0; i < natoms; i++) {
        if (!atoms[i] || as_obj(atoms[i])->control != &ens->a) {
            ZBerror(errfunc, kBadBond, i, i, 0L);
            return nullptr;
        }
        if (positions && positions[i]) {
            long p = static_cast<long>(positions[i]) - 1;
            if (p < 0 || p >= static_cast<long>(atoms[i]->nabonds) || atoms[i]->bonds[p]) {
                ZBerror(errfunc, kBadIndex, static_cast<long>(positions[i]));
                return nullptr;
            }
        }
    }
    zkit_control *list = &ens->b;
    // A row that may fit keeps the label slot it was taken with; the slot
    // is looked up (and attached when missing) only when it does not fit.
    const bool hint = row && row->slot() >= 0 && list->propdesc;
    int labelslot = -1;
    if (!hint) {
        labelslot = label_slot(ens, zklink::kB_LABEL, 0x1, errfunc);
        if (labelslot == -2) return nullptr;
    }
    auto *bond = reinterpret_cast<zkit_bond *>(zkobj::create_bond(
        natoms < 2 ? 2 : natoms, zkobj::member_cells(list), ens->context, errfunc));
    if (!bond) return nullptr;
    // The list's filter results are cleared once, below, when the bond is
    // in place.
    const bool copied = row && list->propdesc && row->put(list, as_obj(bond));
    if (hint) {
        labelslot = copied ? row->slot() : label_slot(ens, zklink::kB_LABEL, 0x1, errfunc);
        if (labelslot == -2) {
            zklink::free_record(as_obj(bond), ens->context);
            return nullptr;
        }
    }
    if ((!copied && !zklink::add_defaults(list, as_obj(bond), errfunc)) ||
        !ZBappendChemobjList(list, as_obj(bond), 0, errfunc)) {
        if (as_obj(bond)->control) ZBunlinkChemobjFromChemobjList(list, as_obj(bond), 0);
        zklink::free_record(as_obj(bond), ens->context);
        return nullptr;
    }
    for (int i = 0; i < natoms; i++) {
        zkit_atom *a = atoms[i];
        const bool placed = positions && positions[i];
        if (!placed && a->nabonds >= a->nabonds_alloc) {
            // (by two, or past four by half again: an atom of very many
            // bonds is not copied again for every other bond)
            const int extra = std::max(2, static_cast<int>(a->nabonds_alloc / 2));
            auto *grown = reinterpret_cast<zkit_atom *>(ZBenlargeAtomBondArea(as_obj(a), extra, errfunc));
            if (!grown) {
                // Leave a consistent ensemble: the half-made bond goes.
                bond->nbatoms = static_cast<uint32_t>(i);
                ZBdeleteBond(bond, 0, 0, errfunc);
                return nullptr;
            }
            // Atoms given twice are the same record.
            for (int j = 0; j < natoms; j++)
                if (atoms[j] == a) atoms[j] = grown;
            a = grown;
        }
        bond->atoms[i] = a;
        bond->nbatoms = static_cast<uint32_t>(i + 1);
        if (placed)
            a->bonds[positions[i] - 1] = bond;
        else
            a->bonds[a->nabonds++] = bond;
    }
    bond->nbatoms = static_cast<uint32_t>(natoms);
    if (labelslot >= 0) {
        give_next_label(list, labelslot, as_obj(bond));
        as_obj(bond)->ok[labelslot] = 1;
    }
    // The new bond makes every filter result of the list stale, the scope
    // of the bond types and labels among them.
    int typeslot = zklink::find_slot(ens, zklink::kB_TYPE);
    ZBclearFilters(list);
    if (typeslot >= 0) as_obj(bond)->ok[typeslot] = 1;
    if (row && !copied && row->take(list, as_obj(bond))) row->set_slot(labelslot);
    return bond;
}

}  // namespace

// ---- shared slot helpers -----------------------------------------------------

namespace zklink {

zkit_ens *owner_ens(const zkit_chemobj *obj) {
    if (!obj || !obj->control || !obj->control->father) return nullptr;
    return reinterpret_cast<zkit_ens *>(obj->control->father);
}

int32_t next_label(zkit_control *list, int slot) {
    zkit_propdesc *d = &list->propdesc[slot];
    if (!d->status.maxvalid) {
        int32_t max = 0;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            int32_t v = get_int(o, slot);
            if (v > max) max = v;
        }
        d->maxv = pv_null;
        d->maxv.l = max;
        d->status.maxvalid = 1;
    }
    // (past the largest label the count goes on round the 32-bit range)
    return static_cast<int32_t>(static_cast<uint32_t>(d->maxv.l) + 1u);
}

void note_label(zkit_control *list, int slot, int32_t label) {
    zkit_propdesc *d = &list->propdesc[slot];
    if (d->status.maxvalid && label > d->maxv.l) d->maxv.l = label;
    if (!d->status.minvalid || label < d->minv.l) {
        // The minimum is only known when every member was seen.
        int32_t min = label;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            int32_t v = get_int(o, slot);
            if (v < min) min = v;
        }
        d->minv = pv_null;
        d->minv.l = min;
        d->status.minvalid = 1;
    }
}

void give_label_slow(zkit_control *list, int slot, zkit_chemobj *obj) {
    const int32_t label = next_label(list, slot);
    set_int(obj, slot, label);
    note_label(list, slot, label);
    // A label that went round the range is the maximum the next one follows,
    // as for a chain of new molecules.
    if (label == INT32_MIN) list->propdesc[slot].maxv.l = label;
}

void free_record(zkit_chemobj *obj, ContextP context) {
    if (!obj) return;
    // Cells in the record's own block go with it.
    if (!(obj->cellflags & ZKIT_CELLS_INLINE)) zkobj::release_cells(obj, context);
    ZBcontextFree(obj, context);
}

void purge_minmax_but_label(zkit_control *list, int labelslot, int32_t label) {
    if (!list || !list->propdesc) return;
    const int n = zb10::used_slots(list);
    for (int i = 0; i < n; i++) {
        auto &st = list->propdesc[i].status;
        if (i == labelslot) {
            // (a maximum of 0 with no member above it is what a new look
            // finds again)
            if (st.maxvalid && label >= list->propdesc[i].maxv.l) st.maxvalid = 0;
            if (st.minvalid && label <= list->propdesc[i].minv.l) st.minvalid = 0;
            continue;
        }
        st.maxvalid = 0;
        st.minvalid = 0;
    }
}

void purge_minmax(zkit_control *list) { purge_minmax_but_label(list, -1, 0); }

namespace {

// Takes the members gone(member) says out of every container of the
// ensemble, keeping the others in their order; the count taken out.
template <class Gone>
int sweep_containers(zkit_ens *ens, const Gone &gone) {
    int removed = 0;
    auto sweep = [&](zkit_control *list) {
        // Every container list, set up or still being filled: none may keep
        // a pointer to a freed record.
        if (!list || !(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) return;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            // Most containers hold none of them: a plain search first, the
            // members move only from the first one gone on.
            uint32_t k = 0;
            while (k < c->nobjs && !gone(c->objs[k])) k++;
            if (k == c->nobjs) continue;
            for (uint32_t i = k + 1; i < c->nobjs; i++)
                if (!gone(c->objs[i])) c->objs[k++] = c->objs[i];
            removed += static_cast<int>(c->nobjs - k);
            for (uint32_t i = k; i < c->nobjs; i++) c->objs[i] = nullptr;
            c->nobjs = k;
        }
    };
    sweep(&ens->r);
    for (int i = 0; i < ens->nauxctl; i++) sweep(ens->auxctl[i]);
    return removed;
}

}  // namespace

int remove_from_containers(zkit_ens *ens, const zkit_chemobj *obj) {
    if (!ens || !obj) return 0;
    return sweep_containers(ens, [obj](const zkit_chemobj *o) { return o == obj; });
}

int remove_all_from_containers(zkit_ens *ens, const zkit_chemobj *const *doomed, size_t n) {
    if (!ens || !doomed || !n) return 0;
    if (n == 1) return remove_from_containers(ens, doomed[0]);
    // A few (an atom's bonds): looked for in place, without a copy.
    if (n <= 8)
        return sweep_containers(ens, [doomed, n](const zkit_chemobj *o) {
            if (!o) return false;
            for (size_t i = 0; i < n; i++)
                if (doomed[i] == o) return true;
            return false;
        });
    std::vector<const zkit_chemobj *> set(doomed, doomed + n);
    std::sort(set.begin(), set.end());
    return sweep_containers(ens, [&set](const zkit_chemobj *o) {
        return o && std::binary_search(set.begin(), set.end(), o);
    });
}

int link_atom(zkit_atom *atom, zkit_ens *ens, int clearfilters, zkobj::MemberRow &row,
              ErrorFuncP errfunc) {
    // A row that fits and a plain list: the atom goes to the end of the list
    // as the general link puts it there, without its checks for index
    // arrays, datasets and cells to grow.
    if (atom && ens) {
        zkit_control *list = &ens->a;
        const int slot = row.slot();
        if (slot >= 0 && list->propdesc && row.put(list, as_obj(atom)) &&
            zkobj::append_new_member(list, as_obj(atom))) {
            if (clearfilters) ZBclearFilters(list);
            give_next_label(list, slot, as_obj(atom));
            return 1;
        }
    }
    return link_atom_from(atom, ens, clearfilters, 1, &row, errfunc);
}

zkit_atom *make_atom_general(zkit_ens *ens, int bonds, zkobj::MemberRow &row, ErrorFuncP errfunc) {
    if (!ens || bonds < 0) return nullptr;
    zkit_control *list = &ens->a;
    auto *atom = reinterpret_cast<zkit_atom *>(
        zkobj::create_atom(bonds, zkobj::member_cells(list), ens->context, errfunc));
    if (!atom) return nullptr;
    if (!link_atom(atom, ens, 0, row, errfunc)) {
        if (as_obj(atom)->control) ZBunlinkChemobjFromChemobjList(list, as_obj(atom), 0);
        ZBfreeChemobj(as_obj(atom), ens->context);
        return nullptr;
    }
    return atom;
}

zkit_bond *link_bond(zkit_ens *ens, int natoms, zkit_atom **atoms, const int *positions,
                     zkobj::MemberRow &row, ErrorFuncP errfunc) {
    zkit_bond *bond = nullptr;
    if (natoms == 2 && ens && atoms && !(positions && positions[1]) &&
        link_pair_in_place(ens, atoms[0], positions ? positions[0] : 0, atoms[1], row, nullptr, errfunc, &bond))
        return bond;
    return link_bond_from(ens, natoms, atoms, positions, &row, errfunc);
}

zkit_bond *link_pair_general(zkit_ens *ens, zkit_atom **first, int firstpos, zkit_atom **second,
                             zkobj::MemberRow &row, ErrorFuncP errfunc) {
    zkit_bond *bond = nullptr;
    zkit_atom *ends[2] = {*first, *second};
    const int positions[2] = {firstpos, 0};
    bond = link_bond_from(ens, 2, ends, firstpos ? positions : nullptr, &row, errfunc);
    *first = ends[0];
    *second = ends[1];
    return bond;
}

zkit_chemobj *link_containers(zkit_control *list, const uint32_t *cells, size_t n, int withlabel,
                              ErrorFuncP errfunc) {
    if (!n || !cells) return nullptr;
    auto as_cells = [](uint32_t c) { return c > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(c); };
    // The first record as the single link makes it: the list's descriptors
    // and label slot are set up there.
    zkit_chemobj *first = ZBlinkChemobj(list, as_cells(cells[0]), 0, withlabel, errfunc);
    if (!first || n == 1) return first;
    const zkit_objclassdesc *row = list->typedata;
    auto *ens = reinterpret_cast<zkit_ens *>(list->father);
    ContextP ctx = zkobj::father_context(list);
    const int labelcode = withlabel ? row->keyprop : 0;
    const int slot = labelcode ? container_label_slot(list, labelcode, errfunc) : -1;
    auto fail = [&](zkit_chemobj *obj) -> zkit_chemobj * {
        if (obj) {
            if (obj->control == list) ZBunlinkChemobjFromChemobjList(list, obj, 0);
            zklink::free_record(obj, ctx);
        }
        if (row->cleanupfunc) row->cleanupfunc(ens, 0, errfunc);
        return nullptr;
    };
    if (slot == -2) return fail(nullptr);
    // (the defaults and the label cell of the first record: the label is
    // written over in each copy)
    zkobj::MemberRow member;
    const bool rowed = member.take(list, first);
    const bool container = (row->flags & OBJCLASS_CONTAINER) != 0;
    for (size_t i = 1; i < n; i++) {
        zkit_chemobj *obj = row->allocator(as_cells(cells[i]), ctx, errfunc);
        if (!obj) return fail(nullptr);
        if (!(rowed && member.put(list, obj)) && !zklink::add_defaults(list, obj, errfunc)) return fail(obj);
        if (!zkobj::append_new_member(list, obj) && !ZBappendChemobjList(list, obj, 0, errfunc)) return fail(obj);
        if (slot >= 0) {
            list->propdesc[slot].status.valid = 1;
            give_next_label(list, slot, obj);
        }
        if (container) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(obj);
            c->nobjs = cells[i] <= c->nobjs_alloc ? cells[i] : c->nobjs_alloc;
        }
    }
    ZBclearFilters(list);
    return first;
}

}  // namespace zklink

extern "C" {

// ---- atoms -----------------------------------------------------------------

int ZBlinkAtom(zkit_atom *atom, zkit_ens *ens, int clearfilters, int withdefaults,
               ErrorFuncP errfunc) {
    return link_atom_from(atom, ens, clearfilters, withdefaults, nullptr, errfunc);
}

zkit_atom *ZBcreateLinkedAtom(zkit_ens *ens, int cells, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    auto *atom = reinterpret_cast<zkit_atom *>(
        zkobj::create_atom(cells, zkobj::member_cells(&ens->a), ens->context, errfunc));
    if (!atom) return nullptr;
    if (!ZBlinkAtom(atom, ens, 1, 1, errfunc)) {
        if (atom->control) ZBunlinkChemobjFromChemobjList(&ens->a, as_obj(atom), 0);
        zklink::free_record(as_obj(atom), ens->context);
        return nullptr;
    }
    return atom;
}

namespace {

// A_COLOR from the element row: the colour for light backgrounds (mode
// "light", the default), for dark ones ("dark"), else the slot's
// "defaultcolor".  The old colour is released first; a name the colour
// decoder does not know leaves the cell empty.
void set_color(zkit_ens *ens, zkit_chemobj *atom, const ElementData &row) {
    const int slot = zklink::find_slot(ens, zklink::kA_COLOR);
    if (slot < 0 || slot >= atom->pvslot_alloc || !atom->pval) return;
    PropDefinitionP ps = ens->a.propdesc ? ens->a.propdesc[slot].ps : nullptr;
    if (!ps || ps->pvtype != P_COLOR) return;
    PropValue *cell = &atom->pval[slot];
    ZBfreePropValue(cell, P_COLOR, ens->context, nullptr);
    *cell = pv_null;
    char **pp = ZBgetPropParameterFieldPtr(reinterpret_cast<PropArg>(ps->author.itemname));
    const char *params = pp ? *pp : nullptr;
    const int mode = ZBgetEnumPropCompParameter(
        params, "mode", "mol:group:atom:light,bright,element:dark:fixed", 3, nullptr);
    const char *name = mode == 3 ? row.color1 : mode == 4 ? row.color2 : nullptr;
    char *fallback = nullptr;
    if (!name) name = fallback = ZBgetStringPropCompParameter(params, "defaultcolor", "gray20", nullptr);
    if (name && !ZBdecodeColorBytes(name, static_cast<int>(std::strlen(name)), ens->context, cell))
        *cell = pv_null;
    ZBfree(fallback);
}

}  // namespace

zkit_atom *ZBaddAtomChain(zkit_ens *ens, int count, int withdefaults, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    // (a count that could never be held fails at once, the ensemble as it was)
    const int cells = zkobj::member_cells(&ens->a);
    if (!zkobj::room_for_members(&ens->a, count, zkobj::atom_record_bytes(4, cells), errfunc)) return nullptr;
    zkit_atom *first = nullptr;
    bool failed = false;
    for (int i = 0; i < count; i++) {
        auto *atom = reinterpret_cast<zkit_atom *>(
            zkobj::create_atom(4, zkobj::member_cells(&ens->a), ens->context, errfunc));
        if (!atom) {
            failed = true;
            break;
        }
        if (!ZBlinkAtom(atom, ens, 0, withdefaults, errfunc)) {
            if (atom->control) ZBunlinkChemobjFromChemobjList(&ens->a, as_obj(atom), 0);
            zklink::free_record(as_obj(atom), ens->context);
            failed = true;
            break;
        }
        if (!first) first = atom;
    }
    // The atoms linked before a failure stay: the ensemble's properties and
    // molecules learn of them all the same.
    if (failed && !first) return nullptr;
    zklink::check_ens_props(ens, zklink::kInvalAtomChange | zklink::kInvalMol, errfunc);
    ZBclearFilters(&ens->a);
    if (!ZBdestroyMolecules(ens, 0, errfunc) || failed) return nullptr;
    return first;
}

int ZBinitAtomTableProps(zkit_atom *atom, int keepshell, ErrorFuncP) {
    zkit_ens *ens = zklink::owner_ens(as_obj(atom));
    if (!ens) return 1;
    const int elslot = zklink::find_slot(ens, zklink::kA_ELEMENT);
    if (elslot < 0 || zklink::find_slot(ens, zklink::kA_TYPE) < 0) return 1;
    const int z = zklink::get_int(as_obj(atom), elslot);
    if (z < 0 || z > ZB_MAXELEMENT) return 1;  // no element row to read
    const ElementData &row = eldata[z];
    auto put_int = [&](int code, int32_t v) {
        zklink::set_int(as_obj(atom), zklink::find_slot(ens, code), v);
    };
    auto put_real = [&](int code, double v) {
        zklink::set_double(as_obj(atom), zklink::find_slot(ens, code), v);
    };
    put_int(zklink::kA_FREE_ELECTRONS, row.shellelectrons);
    if (!keepshell) put_int(zklink::kA_SHELL_ELECTRONS, row.shellelectrons);
    put_real(zklink::kA_WEIGHT, row.weight);
    put_int(zklink::kA_IUPAC_GROUP, row.group);
    put_int(zklink::kA_PSE_ROW, row.pserow);
    put_real(zklink::kA_VDW_RADIUS, row.vdwradius);
    put_real(zklink::kA_COVALENCY_RADIUS, row.covradius);
    set_color(ens, as_obj(atom), row);
    return 1;
}

// ---- containers --------------------------------------------------------------

zkit_chemobj *ZBlinkChemobj(zkit_control *list, int cells, int checkcode, int withlabel,
                            ErrorFuncP errfunc) {
    if (!list || !list->typedata || !list->typedata->allocator) return nullptr;
    const zkit_objclassdesc *row = list->typedata;
    auto *ens = reinterpret_cast<zkit_ens *>(list->father);
    ContextP ctx = zkobj::father_context(list);
    auto fail = [&](zkit_chemobj *obj) -> zkit_chemobj * {
        if (obj) {
            if (obj->control == list) ZBunlinkChemobjFromChemobjList(list, obj, 0);
            zklink::free_record(obj, ctx);
        }
        if (row->cleanupfunc) row->cleanupfunc(ens, checkcode, errfunc);
        return nullptr;
    };
    const int labelcode = withlabel ? row->keyprop : 0;
    if (!list->propdesc) {
        if (!ZBenlargePropdescVector(list, ZKIT_INITSLOTS, errfunc)) return fail(nullptr);
        if (labelcode && container_label_slot(list, labelcode, errfunc) == -2) return fail(nullptr);
    }
    zkit_chemobj *obj = row->allocator(cells, ctx, errfunc);
    if (!obj) return fail(nullptr);
    if (!zklink::add_defaults(list, obj, errfunc)) return fail(obj);
    if (!ZBappendChemobjList(list, obj, 1, errfunc)) return fail(obj);
    if (labelcode) {
        int slot = container_label_slot(list, labelcode, errfunc);
        if (slot == -2) return fail(obj);
        if (slot >= 0) {
            list->propdesc[slot].status.valid = 1;
            give_next_label(list, slot, obj);
        }
    }
    if (cells >= 0 && (row->flags & OBJCLASS_CONTAINER)) {
        auto *c = reinterpret_cast<zkit_chemobj_container *>(obj);
        c->nobjs = static_cast<uint32_t>(cells) <= c->nobjs_alloc ? static_cast<uint32_t>(cells)
                                                                 : c->nobjs_alloc;
    }
    ZBclearFilters(list);
    return obj;
}

// ---- bonds -------------------------------------------------------------------

namespace {

// Whether an atom stands twice among a bond's atoms (empty entries aside):
// 1 or 0, -1 when there is no room to tell (a long list is sorted in a
// copy; no exception leaves the C entry).
int repeats_atom(int natoms, zkit_atom *const *atoms) {
    if (natoms <= 8) {
        for (int i = 1; i < natoms; i++)
            for (int j = 0; j < i; j++)
                if (atoms[i] && atoms[i] == atoms[j]) return 1;
        return 0;
    }
    auto *sorted = static_cast<zkit_atom **>(ZBmalloc(sizeof(zkit_atom *) * static_cast<size_t>(natoms)));
    if (!sorted) return -1;
    std::copy(atoms, atoms + natoms, sorted);
    std::sort(sorted, sorted + natoms);
    const bool twice = std::adjacent_find(sorted, sorted + natoms, [](zkit_atom *a, zkit_atom *b) {
                           return a && a == b;
                       }) != sorted + natoms;
    ZBfree(sorted);
    return twice ? 1 : 0;
}

}  // namespace

zkit_bond *ZBlinkBond(zkit_ens *ens, struct PropAccess *, int natoms, zkit_atom **atoms,
                      const int *positions, ErrorFuncP errfunc) {
    if (atoms && natoms > 1) {
        if (const int twice = repeats_atom(natoms, atoms)) {
            ZBerror(errfunc, twice < 0 ? 1 : kSelfBond);
            return nullptr;
        }
    }
    return link_bond_from(ens, natoms, atoms, positions, nullptr, errfunc);
}

zkit_bond *ZBaddBondEx(zkit_atom **firstatom, int firstpos, zkit_atom **secondatom,
                       int secondpos, int type, int order, int deltypes, ErrorFuncP errfunc,
                       struct PropAccess *, struct PropAccess *) try {
    if (!firstatom || !secondatom || !*firstatom || !*secondatom) {
        ZBerror(errfunc, kNullObject);
        return nullptr;
    }
    if (*firstatom == *secondatom) {
        ZBerror(errfunc, kSelfBond);
        return nullptr;
    }
    zkit_ens *ens = zklink::owner_ens(as_obj(*firstatom));
    if (!ens || zklink::owner_ens(as_obj(*secondatom)) != ens ||
        as_obj(*firstatom)->control != &ens->a || as_obj(*secondatom)->control != &ens->a) {
        ZBerror(errfunc, kBadBond, 0, 0, 0L);
        return nullptr;
    }
    if (!zklink::attach(ens, zklink::kB_TYPE, 0x3, errfunc) ||
        !zklink::attach(ens, zklink::kB_ORDER, 0x3, errfunc) ||
        !zklink::attach(ens, zklink::kB_LABEL, 0x3, errfunc))
        return nullptr;
    const int typeslot = zklink::find_slot(ens, zklink::kB_TYPE);
    const int orderslot = zklink::find_slot(ens, zklink::kB_ORDER);

    zkit_bond *bond = find_bond(*firstatom, *secondatom, typeslot, type);
    if (bond) {
        if (type == zklink::kBondNormal && !apply_order(bond, orderslot, order, errfunc)) return nullptr;
        return bond;
    }
    // Refuse an impossible order before anything is made.
    if (order && order != 999 && std::labs(static_cast<long>(order)) > 4) {
        ZBerror(errfunc, kBadOrder, order);
        return nullptr;
    }
    zkit_atom *atoms[2] = {*firstatom, *secondatom};
    const int positions[2] = {firstpos, secondpos};
    bond = ZBlinkBond(ens, nullptr, 2, atoms, (firstpos || secondpos) ? positions : nullptr, errfunc);
    *firstatom = atoms[0];
    *secondatom = atoms[1];
    if (!bond) return nullptr;
    if (typeslot >= 0) zklink::set_int(as_obj(bond), typeslot, type);
    if (!apply_order(bond, orderslot, order, errfunc)) {
        ZBdeleteBond(bond, 0, 0, errfunc);
        return nullptr;
    }
    // One announcement for the new bond and for the molecules and rings it
    // makes stale (a locked molecule set stays, and its code is not sent).
    uint32_t code = zklink::kInvalBondChange;
    if (!ens->m.status.locked) code |= zklink::kInvalMol | zklink::kInvalRing;
    zklink::check_ens_props(ens, code, errfunc);
    if (!ZBdestroyMolecules(ens, 0, errfunc) || !ZBdestroyRings(ens, 0, errfunc)) return nullptr;
    if (deltypes && ZBdeleteBondType(ens, deltypes, errfunc) < 0) return nullptr;
    // Moved atom records were redirected everywhere (list, index array,
    // bonds, containers) when they grew.
    return bond;
} catch (...) {
    zkit::report_exception("ZBaddBondEx", errfunc);
    return nullptr;
}

zkit_bond *ZBaddBond(zkit_atom **firstatom, zkit_atom **secondatom, int type, int order,
                     int deltypes, ErrorFuncP errfunc, struct PropAccess *typepac,
                     struct PropAccess *orderpac) {
    return ZBaddBondEx(firstatom, 0, secondatom, 0, type, order, deltypes, errfunc, typepac,
                       orderpac);
}

zkit_atom *ZBaddBondToAtom(zkit_atom *atom, zkit_bond *bond, ErrorFuncP errfunc, int unique) {
    if (!atom || !bond) return nullptr;
    if (unique)
        for (uint32_t i = 0; i < atom->nabonds; i++)
            if (atom->bonds[i] == bond) return atom;
    if (atom->nabonds >= atom->nabonds_alloc) {
        auto *grown = reinterpret_cast<zkit_atom *>(ZBenlargeAtomBondArea(as_obj(atom), 2, errfunc));
        if (!grown) {
            ZBerror(errfunc, kNoMemory);
            return nullptr;
        }
        atom = grown;
    }
    atom->bonds[atom->nabonds++] = bond;
    return atom;
}

zkit_bond *ZBaddAtomToBond(zkit_bond *bond, zkit_atom *atom, ErrorFuncP errfunc, int unique) {
    if (!bond || !atom) return nullptr;
    if (unique)
        for (uint32_t i = 0; i < bond->nbatoms; i++)
            if (bond->atoms[i] == atom) return bond;
    if (bond->nbatoms >= bond->nbatoms_alloc) {
        auto *grown = reinterpret_cast<zkit_bond *>(ZBenlargeAtomBondArea(as_obj(bond), 2, errfunc));
        if (!grown) {
            ZBerror(errfunc, kNoMemory);
            return nullptr;
        }
        bond = grown;
    }
    bond->atoms[bond->nbatoms++] = atom;
    return bond;
}

// ---- molecules ---------------------------------------------------------------

zkit_control *ZBconstructMolecules(zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    int n = zklink::nmolecules(ens, errfunc);
    if (n < 0) return nullptr;
    if (!ZBcreateMoleculeChain(n, ens, errfunc)) return nullptr;
    // The atoms carry the labels of the molecules just made.
    if (!zklink::need(ens, zklink::kA_MOL_LABEL, errfunc)) return nullptr;
    return &ens->m;
}

int ZBcreateMoleculeChain(int count, zkit_ens *ens, ErrorFuncP errfunc) {
    if (!ens) return 0;
    if (static_cast<long>(ens->m.n) != count || !ens->m.status.setup) {
        if (!ZBdestroyMolecules(ens, 0, errfunc)) return 0;
    }
    long missing = static_cast<long>(count) - static_cast<long>(ens->m.n);
    if (missing <= 0) {
        if (!ens->m.status.setup) ens->m.status.setup = 1;
        return 1;
    }
    return ZBaddMoleculeChain(static_cast<int>(missing), ens, errfunc);
}

int ZBaddMoleculeChain(int count, zkit_ens *ens, ErrorFuncP errfunc) {
    return zklink::add_molecule_chain(count, ens, -1, errfunc);
}

}  // extern "C"

int zklink::add_molecule_chain(int count, zkit_ens *ens, long after, ErrorFuncP errfunc) {
    if (!ens) return 0;
    zkit_control *list = &ens->m;
    if (!zkobj::room_for_members(list, count, zkobj::record_bytes(sizeof(zkit_mol), ZKIT_INITSLOTS), errfunc))
        return 0;
    if (!list->propdesc) {
        if (!ZBenlargePropdescVector(list, ZKIT_INITSLOTS, errfunc) ||
            !zklink::attach(ens, zklink::kM_LABEL, 0, errfunc)) {
            ZBdestroyMolecules(ens, zklink::kInvalMol, errfunc);
            return 0;
        }
    }
    zkit_chemobj *firstnew = nullptr;
    for (int i = 0; i < count; i++) {
        zkit_chemobj *mol = ZBcreateMolecule(ens->context, errfunc);
        if (!mol || !zklink::add_defaults(list, mol, errfunc) ||
            !ZBappendChemobjList(list, mol, 0, errfunc)) {
            if (mol && mol->control == list) ZBunlinkChemobjFromChemobjList(list, mol, 0);
            zklink::free_record(mol, ens->context);
            ZBdestroyMolecules(ens, zklink::kInvalMol, errfunc);
            return 0;
        }
        if (!firstnew) firstnew = mol;
    }
    int slot = label_slot(ens, zklink::kM_LABEL, 0x1, errfunc);
    if (slot == -2) return 0;
    if (slot >= 0 && firstnew) {
        // Molecules that were there keep their labels; the new ones follow
        // the largest of those (or after, when the caller knows it).
        int32_t max = 0;
        if (after >= 0) {
            max = static_cast<int32_t>(after);
        } else {
            for (zkit_chemobj *o = list->first; o && o != firstnew; o = o->next) {
                int32_t v = zklink::get_int(o, slot);
                if (v > max) max = v;
            }
        }
        // (past the largest label the count goes on round the 32-bit range,
        // as an atom's next label does)
        for (zkit_chemobj *o = firstnew; o; o = o->next) {
            max = static_cast<int32_t>(static_cast<uint32_t>(max) + 1u);
            zklink::set_int(o, slot, max);
        }
        list->propdesc[slot].maxv = pv_null;
        list->propdesc[slot].maxv.l = max;
        list->propdesc[slot].status.maxvalid = 1;
        list->propdesc[slot].status.minvalid = 0;
        list->propdesc[slot].status.valid = 1;
    }
    list->modcount++;
    ZBclearFilters(list);
    list->status.setup = 1;
    return 1;
}

namespace {
// Room in a reaction's array for one more ensemble: a full array doubles
// (a capacity of 0 or 1 becomes 4); false when it cannot grow.  The
// reaction's mutex is held.
bool room_for_one(zkit_reaction *rx) {
    if (rx->nens < rx->nens_alloc) return true;
    uint32_t cap = rx->nens_alloc <= 1 ? 4 : rx->nens_alloc * 2;
    auto *grown = static_cast<zkit_ens **>(ZBcontextRealloc(rx->e, cap * sizeof(zkit_ens *), rx->context));
    if (!grown) return false;
    for (uint32_t i = rx->nens; i < cap; i++) grown[i] = nullptr;
    rx->e = grown;
    rx->nens_alloc = cap;
    return true;
}
}  // namespace

extern "C" {

// ---- reactions and datasets ------------------------------------------------------

zkit_ens *ZBlinkEnsToReaction(zkit_ens *ens, zkit_control *list, ContextP context,
                              ErrorFuncP errfunc) {
    bool madeens = false;
    if (!ens) {
        ens = ZBcreateEns(1, context, errfunc);
        if (!ens) return nullptr;
        madeens = true;
        for (unsigned i = 0; ens->e.propdesc && i < ens->e.status.pvslot_alloc; i++)
            if (ens->e.propdesc[i].ps) ens->e.propdesc[i].status.valid = 1;
    }
    zkit_reaction *rx = nullptr, *maderx = nullptr;
    if (!list) {
        rx = ZBcreateReaction(10, ens->handle[0] != '\0', context, errfunc);
        if (!rx) {
            if (madeens) ZBdestroyEns(ens, errfunc);
            return nullptr;
        }
        maderx = rx;
        list = &rx->x;
    } else {
        rx = reinterpret_cast<zkit_reaction *>(list->father);
    }
    // What this call made on the heap goes again when the link fails (a
    // memory context is given back whole by its owner: destroying one object
    // in it would reset it under the others).
    auto fail = [&]() -> zkit_ens * {
        if (maderx && !maderx->context) ZBdestroyReaction(maderx, nullptr);
        if (madeens && !ens->context) ZBdestroyEns(ens, nullptr);
        return nullptr;
    };
    if (!rx) return fail();
    if (ens->x == list) return ens;
    // Room is made before the ensemble leaves its old reaction, so that one
    // that cannot join stays where it was.  (The two reactions are not held
    // at once: two threads moving ensembles between them in opposite ways
    // would wait for each other.)
    ZBmajorObjMutexLock(rx);
    const bool room = room_for_one(rx);
    ZBmajorObjMutexUnlock(rx);
    if (!room) {
        ZBerror(errfunc, kNoMemory);
        return fail();
    }
    zkit_control *const old = ens->x;
    if (old && !ZBremoveEnsFromReaction(ens, errfunc, 1)) return fail();
    ZBmajorObjMutexLock(rx);
    if (!room_for_one(rx)) {
        // (another thread filled the room meanwhile and the array cannot
        // grow: the ensemble goes back to its old reaction, where it left
        // room.  Should that room be gone too, the ensemble stays free of
        // any reaction, whole and the caller's: the failure is reported
        // here once, so the return of the way back is not looked at.)
        ZBmajorObjMutexUnlock(rx);
        ZBerror(errfunc, kNoMemory);
        if (old) ZBlinkEnsToReaction(ens, old, context, nullptr);
        return fail();
    }
    ens->x = list;
    rx->e[rx->nens++] = ens;
    ZBmajorObjMutexUnlock(rx);
    return ens;
}

int ZBchangeDatasetPageSize(zkit_dataset *dataset, int pagesize, ErrorFuncP errfunc) {
    if (!dataset) return 0;
    if (pagesize < 0) pagesize = 0;
    int result = 1;
    if (dataset->f) {
        // Only file-backed datasets page: extra members go; reading further
        // records waits for the file layer.
        while (dataset->d.n > static_cast<uint32_t>(pagesize) && dataset->d.last) {
            zkit_chemobj *last = dataset->d.last;
            const zkit_objclassdesc *row = last->control ? last->control->typedata : nullptr;
            if (!row || !row->mdestructor ||
                !row->mdestructor(reinterpret_cast<zkit_majorobj *>(last), errfunc) ||
                dataset->d.last == last) {
                result = 0;
                break;
            }
        }
    }
    if (static_cast<uint32_t>(pagesize) != dataset->pagesize) ZBinvalidateDatasetProps(&dataset->d);
    dataset->pagesize = static_cast<uint32_t>(pagesize);
    return result;
}

}  // extern "C"
