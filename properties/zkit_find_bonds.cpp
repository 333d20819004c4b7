// Bonds and neighbours of atoms: the bond between two atoms, a common
// neighbour, ligands with exclusions, neighbour lists by bond type and by
// bond distance, bond type names and bond counts by type.
#include <new>
#include <unordered_map>
#include <vector>

#include "properties/zkit_find_int.h"
#include "zorbek.h"

namespace zkfind {

// Finds what is bonded to an atom by walking the atom's bond list and each bond's atom list. A
// type restriction reads the bond's B_TYPE cell, which must share a bit with the mask; its slot
// comes from the caller's access record or from owner_ens and valid_slot. owner_ens casts the
// father of a list, so it first insists on major class P_ENS. The search over several spheres goes
// breadth first and marks visited atoms with a bit reserved on the atom's list.
zkit_ens *owner_ens(const zkit_chemobj *obj) {
    if (!obj || !obj->control) return nullptr;
    const zkit_control *ctl = obj->control;
    if (!ctl->father || !ctl->typedata || ctl->typedata->pobjclass_major != P_ENS) return nullptr;
    return reinterpret_cast<zkit_ens *>(ctl->father);
}

int valid_slot(zkit_ens *ens, int code, zkit_control *ctl, ErrorFuncP ef) {
    if (!ens || !ctl) return -1;
    if (code < globcontrol.plookuplimit) {
        // plookup holds the slot plus one: an entry of 4 means slot 3, and an entry of 0 gives -1,
        // which the range test rejects.
        int s = static_cast<int>(ens->plookup[code]) - 1;
        if (s >= 0 && s < static_cast<int>(ctl->status.pvslot_alloc) && ctl->propdesc &&
            ctl->propdesc[s].ps && ctl->propdesc[s].status.valid &&
            !ctl->propdesc[s].status.underway)
            return s;
    }
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(static_cast<PropArg>(code), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &pac))
        return -1;
    // A slot number has meaning only on the list it was given for, so a result on another list
    // counts as a failure.
    return pac.ctl == ctl ? pac.slot : -1;
}

}  // namespace zkfind

using namespace zkfind;

namespace {

bool bond_has_atom(const zkit_bond *b, const zkit_atom *a) {
    for (uint32_t j = 0; j < b->nbatoms; j++)
        if (b->atoms[j] == a) return true;
    return false;
}

bool listed(const zkit_atom *a, int n, zkit_atom *const *list) {
    if (!list) return false;
    for (int i = 0; i < n; i++)
        if (list[i] == a) return true;
    return false;
}

bool on_class(const zkit_chemobj *o, int cls) {
    return o->control && o->control->typedata &&
           static_cast<int>(o->control->typedata->pobjclass) == cls;
}

// The slot of a valid B_TYPE for the bonds of an atom's ensemble, -1 when
// it cannot be had.
int atom_bond_type_slot(zkit_atom *atom, ErrorFuncP ef) {
    zkit_ens *ens = owner_ens(as_obj(atom));
    return ens ? valid_slot(ens, kB_TYPE, &ens->b, ef) : -1;
}

}  // namespace

extern "C" {

zkit_bond *ZBfindBond(zkit_atom *atom, zkit_atom *other, PropAccessP pac, int mask) {
    if (!atom || !other) return nullptr;
    // The mask takes effect only with an access record that already has a slot; otherwise a bond
    // of any type matches.
    const bool typed = pac && mask && pac->slot >= 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b || !bond_has_atom(b, other)) continue;
        if (typed && !(cell_int(as_obj(b), pac->slot) & mask)) continue;
        return b;
    }
    return nullptr;
}

zkit_atom *ZBfindBridgeAtom(zkit_atom *atom, zkit_atom *other, zkit_atom *exclude,
                            PropAccessP pac, int mask) {
    if (!atom || !other) return nullptr;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        for (uint32_t j = 0; j < b->nbatoms; j++) {
            zkit_atom *n = b->atoms[j];
            if (!n || n == atom || n == exclude) continue;
            // The mask limits only the bond from n to other; the bond from atom to n may be of any
            // type.
            if (ZBfindBond(n, other, pac, mask)) return n;
        }
    }
    return nullptr;
}

zkit_atom *ZBfindLigand(zkit_atom *atom, zkit_atom *ex1, zkit_atom *ex2, zkit_atom *ex3,
                        zkit_atom *ex4, zkit_atom *ex5, PropAccessP typepac, int mask,
                        PropAccessP filterpac) {
    if (!atom) return nullptr;
    int typeslot = -1;
    if (mask) {
        typeslot = typepac && typepac->slot >= 0 ? typepac->slot
                                                 : atom_bond_type_slot(atom, nullptr);
        if (typeslot < 0) return nullptr;
    }
    const int fslot = filterpac ? filterpac->slot : -1;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        if (mask && !(cell_int(as_obj(b), typeslot) & mask)) continue;
        for (uint32_t j = 0; j < b->nbatoms; j++) {
            zkit_atom *n = b->atoms[j];
            // n is not null at this point, so unused exclusion arguments can be passed as null.
            if (!n || n == atom || n == ex1 || n == ex2 || n == ex3 || n == ex4 || n == ex5)
                continue;
            if (filterpac) {
                const zkit_chemobj *o = as_obj(n);
                // With filterpac an atom passes only if its ok entry for the slot has bit 0x4; a
                // negative slot, or one beyond the atom's allocation, rejects the atom.
                if (fslot < 0 || fslot >= o->pvslot_alloc || !o->ok || !(o->ok[fslot] & 0x4))
                    continue;
            }
            return n;
        }
    }
    return nullptr;
}

int ZBgetNeighbors(zkit_atom *atom, int mask, int nexclude, zkit_atom **exclude, int max,
                   zkit_atom **out) {
    if (!atom || max <= 0) return 0;
    const bool isatom = on_class(as_obj(atom), P_ATOM);
    const bool isvertex = on_class(as_obj(atom), P_VERTEX);
    int typeslot = -1;
    // The mask applies only to objects of class P_ATOM; for others typeslot stays -1 and the type
    // test below is skipped.
    if (isatom && mask) {
        typeslot = atom_bond_type_slot(atom, nullptr);
        if (typeslot < 0) return 0;
    }
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds && n < max; i++) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        if (typeslot >= 0 && !(cell_int(as_obj(b), typeslot) & mask)) continue;
        if (isvertex) {
            // A loop is listed twice by its vertex: its partner counts once.
            bool seen = false;
            for (uint32_t k = 0; k < i && !seen; k++) seen = atom->bonds[k] == b;
            if (seen) continue;
        }
        for (uint32_t j = 0; j < b->nbatoms && n < max; j++) {
            zkit_atom *o = b->atoms[j];
            if (!o || o == atom || listed(o, nexclude, exclude)) continue;
            if (out) out[n] = o;
            n++;
        }
    }
    return n;
}

int ZBgetExtendedNeighbors(zkit_atom *atom, int depth, int flags, int *exflags, int mask,
                           int nexclude, zkit_atom **exclude, ErrorFuncP errfunc, int max,
                           zkit_atom **out, int *spheres) {
    if (!atom || depth <= 0 || max <= 0) return 0;
    const int ex = exflags ? *exflags : 0;
    // A single sphere without type or direction limits is a plain neighbour list and needs no
    // visited bit.
    if (depth == 1 && !(flags & 0xC) && !(ex & 0x60)) {
        int n = ZBgetNeighbors(atom, mask, nexclude, exclude, max, out);
        // The caller's sphere array is max entries long: all of them say 1.
        if (spheres)
            for (int i = 0; i < max; i++) spheres[i] = 1;
        return n;
    }
    zkit_control *ctl = as_obj(atom)->control;
    if (!ctl) return 0;
    const bool isatom = on_class(as_obj(atom), P_ATOM);
    const bool isvertex = on_class(as_obj(atom), P_VERTEX);
    int typeslot = -1, elslot = -1, atypeslot = -1;
    const bool typed = isatom && (flags & 0xC);
    if (isatom && (mask || typed)) {
        zkit_ens *ens = owner_ens(as_obj(atom));
        if (!ens) return 0;
        if (mask && (typeslot = valid_slot(ens, kB_TYPE, &ens->b, errfunc)) < 0) return 0;
        if (typed && ((atypeslot = valid_slot(ens, kA_TYPE, &ens->a, errfunc)) < 0 ||
                      (elslot = valid_slot(ens, kA_ELEMENT, &ens->a, errfunc)) < 0))
            return 0;
    }
    // The bit marks visited atoms during this call; slot 3 gives the mask 8. The returns for
    // missing properties all come earlier, so none of them leaves the bit reserved.
    const int bit = ZBreserveBitSlot(ctl, nullptr);
    if (bit < 0) return 0;
    const uint32_t vmask = 1u << bit;
    int n = 0;
    // Running out of memory is caught below so that the bit slot is still released.
    try {
        std::vector<zkit_atom *> found;
        std::vector<int> sph;
        // Where visited atoms may be listed again: per atom found, the
        // first and the last sphere it was found in, so that whether it is
        // among the atoms of earlier spheres or of this one is looked up,
        // not searched for.
        struct Seen {
            int first, last;
        };
        const bool again = spheres && (flags & 0x3);
        std::unordered_map<const zkit_atom *, Seen> seen;
        // Marking the start atom keeps it out of the result when a path leads back to it, except
        // through a vertex loop or with relisting on, as seen has no entry for it.
        as_obj(atom)->bits |= vmask;
        size_t prevbegin = 0, prevend = 0;  // the previous sphere in found
        bool done = false;
        for (int s = 1; s <= depth && !done; s++) {
            const size_t curbegin = found.size();
            // Sphere s expands the atoms of sphere s - 1, held as an index range because push_back
            // may move the vector. If sphere 1 found 3 atoms, sphere 2 expands found[0] to
            // found[2] and appends from found[3].
            const size_t nfrom = s == 1 ? 1 : prevend - prevbegin;
            for (size_t f = 0; f < nfrom && !done; f++) {
                zkit_atom *cur = s == 1 ? atom : found[prevbegin + f];
                for (uint32_t i = 0; i < cur->nabonds && !done; i++) {
                    zkit_bond *b = cur->bonds[i];
                    if (!b || b->nbatoms == 0) continue;
                    if (typeslot >= 0 && !(cell_int(as_obj(b), typeslot) & mask)) continue;
                    zkit_atom *firsta = b->atoms[0], *lasta = b->atoms[b->nbatoms - 1];
                    // Direction follows the atom order in the bond: 0x40 goes from A to B in a
                    // bond {A, B}, 0x20 from B to A, and 0x40 wins when both are set. The first
                    // sphere demands the starting end, while later ones only refuse the far end,
                    // so a bond of three atoms with cur in the middle still passes there.
                    if (ex & 0x40) {
                        if (s == 1 ? firsta != cur : lasta == cur) continue;
                    } else if (ex & 0x20) {
                        if (s == 1 ? lasta != cur : firsta == cur) continue;
                    }
                    const bool loop = isvertex && b->nbatoms == 2 && firsta == b->atoms[1];
                    for (uint32_t j = 0; j < b->nbatoms && !done; j++) {
                        zkit_atom *o = b->atoms[j];
                        if (!o) continue;
                        // Both entries of a loop are the vertex itself; the second stands for the
                        // neighbour and is taken below although it is already marked.
                        if (o == cur && !(loop && j == 1)) continue;
                        if (listed(o, nexclude, exclude)) continue;
                        // Atoms refused here are neither marked nor expanded, so the search does
                        // not pass through them; the same holds for the excluded atoms above.
                        if (typed) {
                            if (cell_int(as_obj(o), atypeslot) != 1) continue;
                            if ((flags & 0x8) && cell_int(as_obj(o), elslot) == 1) continue;
                        }
                        bool take = !(as_obj(o)->bits & vmask);
                        if (!take && again && o != cur) {
                            // (with 0x1: not yet found in this sphere; else
                            // not found in an earlier one)
                            const auto it = seen.find(o);
                            // An atom found in sphere 1 and reached again in sphere 2 has first
                            // and last both 1. With 0x1 it is taken again, as last is not 2, but
                            // once per sphere. With 0x2 alone it is refused, as first is not 2,
                            // though a second path within sphere 1 would have listed it twice.
                            take = it == seen.end() ||
                                   ((flags & 0x1) ? it->second.last != s : it->second.first == s);
                        }
                        if (!take && loop && j == 1) take = true;
                        if (!take) continue;
                        found.push_back(o);
                        sph.push_back(s);
                        if (again) {
                            const auto [it, fresh] = seen.try_emplace(o, Seen{s, s});
                            if (!fresh) it->second.last = s;
                        }
                        as_obj(o)->bits |= vmask;
                        if (static_cast<int>(found.size()) >= max) done = true;
                    }
                }
            }
            if (found.size() == curbegin) break;
            prevbegin = curbegin;
            prevend = found.size();
        }
        n = static_cast<int>(found.size());
        // Results are copied only after the search has ended, so a failed allocation in it leaves
        // both arrays untouched.
        for (int i = 0; i < n; i++) {
            if (out) out[i] = found[static_cast<size_t>(i)];
            if (spheres) spheres[i] = sph[static_cast<size_t>(i)];
        }
    } catch (const std::bad_alloc &) {
        ZBerror(errfunc, 1);
        n = 0;
    }
    ZBreleaseBitSlot(ctl, bit);
    return n;
}

int ZBdecodeBondTypeSpec(const char *text) {
    if (!text) return -1;
    PropDefinitionP ps = ZBgetPropDefinition(static_cast<PropArg>(kB_TYPE), 0);
    if (!ps || !ps->penum) return -1;
    return ZBdecodeBitsetEnum(text, ps->penum);
}

int ZBcountBondsOfType(zkit_ens *ens, int mask, zkit_bond **firstbond, ErrorFuncP errfunc) {
    // Cleared before any return, so the caller does not see an old bond after a failure.
    if (firstbond) *firstbond = nullptr;
    if (!ens) return -1;
    const int slot = valid_slot(ens, kB_TYPE, &ens->b, errfunc);
    if (slot < 0) return -1;
    int n = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
        // A zero mask matches nothing here, whereas in ZBgetNeighbors it lifts the restriction. A
        // count of 0 also differs from -1, which means no ensemble or no usable B_TYPE.
        if (!(cell_int(o, slot) & mask)) continue;
        if (!n && firstbond) *firstbond = reinterpret_cast<zkit_bond *>(o);
        n++;
    }
    return n;
}

}  // extern "C"
