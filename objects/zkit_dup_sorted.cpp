// Sorted and canonical ensemble copies.
//
// ZBsortedEns orders the atoms of an ensemble by an atom or molecule
// property, in place or into a new ensemble, and can renumber the labels
// while keeping label-based stereo descriptors and wedge flags consistent.
// ZBcanonicEns builds a new ensemble whose atoms and bonds follow a
// deterministic traversal driven by an atom key and a bond key.  Both work
// over one entry per source atom (SortAtomEntry); during the operation each
// source atom's scratch cell holds its entry index, and during the
// canonical traversal a source bond's scratch cell is 1 once the bond is
// copied.  Equal sort keys keep the atoms' list order, and the traversal
// keeps an explicit work stack, so neither depends on the platform's sort
// nor on the depth of the structure.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_dup_int.h"
#include "objects/zkit_objects_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

using namespace zkcodes;

zkit_chemobj *O(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *M(void *p) { return static_cast<zkit_majorobj *>(p); }
zkit_atom *A(zkit_chemobj *o) { return reinterpret_cast<zkit_atom *>(o); }
zkit_bond *B(zkit_chemobj *o) { return reinterpret_cast<zkit_bond *>(o); }

bool holds_handle(const void *major) {
    return major && static_cast<const zkit_majorobj *>(major)->handle[0] != '\0';
}

PropValue *cell(zkit_chemobj *o, int slot) {
    return o && o->pval && slot >= 0 && slot < o->pvslot_alloc ? &o->pval[slot] : nullptr;
}
long cell_l(zkit_chemobj *o, int slot) {
    const PropValue *c = cell(o, slot);
    return c ? c->l : 0;
}

// The access record of a property made valid on a major object.
bool need(zkit_majorobj *major, PropArg prop, int flags, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    return ZBneed(prop, major, flags, ef, pac) && pac->slot >= 0;
}
// The access record of a property when it is valid, without computing.
bool valid(zkit_majorobj *major, PropArg prop, PropAccess *pac) {
    ZBinitPac(pac, nullptr);
    return ZBneedValid(prop, major, nullptr, pac) && pac->slot >= 0;
}

// The partner of atom on a two-atom bond, or NULL.
zkit_atom *partner(zkit_bond *b, zkit_atom *atom) {
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == atom ? b->atoms[1] : (b->atoms[1] == atom ? b->atoms[0] : nullptr);
}

// The copy plan of a list whose first object is being duplicated: the
// destination list takes the source list's descriptors first.
struct ListCopy {
    zkdup::SlotPlan plan;
    bool ready = false;

    bool start(zkit_control *dst, zkit_control *src, ContextP ctx, ErrorFuncP ef) {
        if (!ZBdupPropDescription(dst, src, ctx, ef)) return false;
        dst->bitsused = src->bitsused;
        dst->modcount = src->modcount;
        dst->status.setup = src->status.setup;
        plan.build(dst, src);
        ready = true;
        return true;
    }
};

// The copy plans of the atom and bond lists of one result ensemble (kept
// beside it while the duplicates are added one at a time).
struct CopyPlans {
    zkit_ens *ens = nullptr;
    ListCopy atoms, bonds;
};
thread_local CopyPlans *current_plans = nullptr;

// Installs plans for one result ensemble for the length of a scope.
class PlanScope {
public:
    explicit PlanScope(zkit_ens *ens) : saved_(current_plans) {
        plans_.ens = ens;
        current_plans = &plans_;
    }
    ~PlanScope() { current_plans = saved_; }
    PlanScope(const PlanScope &) = delete;
    PlanScope &operator=(const PlanScope &) = delete;

private:
    CopyPlans plans_;
    CopyPlans *saved_;
};

// The plan of the list for ens, made when the list gets its first object;
// a call outside a scope builds a plan of its own.
const zkdup::SlotPlan *plan_for(zkit_ens *ens, bool bonds, zkit_control *dst, zkit_control *src,
                                ContextP ctx, ErrorFuncP ef, zkdup::SlotPlan *own) {
    ListCopy *lc = nullptr;
    if (current_plans && current_plans->ens == ens)
        lc = bonds ? &current_plans->bonds : &current_plans->atoms;
    if (dst->n == 0) {
        ListCopy fresh;
        ListCopy &target = lc ? *lc : fresh;
        if (!target.start(dst, src, ctx, ef)) return nullptr;
        if (!lc) {
            *own = target.plan;
            return own;
        }
        return &lc->plan;
    }
    if (lc && lc->ready) return &lc->plan;
    own->build(dst, src);
    return own;
}

// Value of a key for comparison: integers are compared directly, other
// types through their comparison operation.
struct Key {
    PropAccess pac;
    PropValueType type = P_INT;
    bool on = false;
    bool integer = false;

    bool bind(zkit_majorobj *major, PropDefinitionP ps, ErrorFuncP ef) {
        if (!ps) return true;
        ZBinitPac(&pac, ef);
        if (!ZBneedPS(ps, major, nullptr, 0, ef, &pac) || pac.slot < 0) return false;
        type = ps->pvtype;
        integer = type == P_INT || type == P_SHORT || type == P_BYTE || type == P_BOOL;
        on = true;
        return true;
    }
    // -1, 0 or 1 between the values of two objects (0 without key).
    int compare(zkit_chemobj *a, zkit_chemobj *b, int offset = 0) const {
        if (!on) return 0;
        PropValue *x = cell(a, pac.slot + offset), *y = cell(b, pac.slot + offset);
        if (!x || !y) return 0;
        if (integer) return x->l < y->l ? -1 : (x->l > y->l ? 1 : 0);
        return ZBcomparePropValues(x, y, type, 0, 0, 0, 0, nullptr);
    }
};

// ---- label renumbering ------------------------------------------------------------

// The parity of a label sequence (ZBparitySort on a copy).
int parity(std::vector<int> v) { return ZBparitySort(v.data(), static_cast<int>(v.size())); }

// Old and new label of every atom of the result (the old ones kept by
// atom, as perception on the way may use the scratch cells).
struct Relabel {
    std::unordered_map<const zkit_atom *, int> old_labels;
    int label_slot = -1;

    int old_of(zkit_atom *a) const {
        auto it = old_labels.find(a);
        return it == old_labels.end() ? INT_MAX : it->second;
    }
    int new_of(zkit_atom *a) const { return static_cast<int>(cell_l(O(a), label_slot)); }
};

// The stereo neighbours of an atom: its partners through normal bonds.
void normal_neighbours(zkit_atom *a, const PropAccess &btype, zkit_atom *skip,
                       std::vector<zkit_atom *> *out) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (!b || !(cell_l(O(b), btype.slot) & kBondNormal)) continue;
        zkit_atom *p = partner(b, a);
        if (p && p != skip) out->push_back(p);
    }
}

// The old and new labels of ligands appended to o and n, completed with
// the largest int value up to want entries; false when there are more.
bool add_ligands(const Relabel &rl, const std::vector<zkit_atom *> &ligands, size_t want,
                 std::vector<int> *o, std::vector<int> *n) {
    if (ligands.size() > want) return false;
    for (zkit_atom *l : ligands) {
        o->push_back(rl.old_of(l));
        n->push_back(rl.new_of(l));
    }
    for (size_t k = ligands.size(); k < want; k++) {
        o->push_back(INT_MAX);
        n->push_back(INT_MAX);
    }
    return true;
}

// The factor (+1, -1) by which a descriptor over the ligands changes with
// the relabelling; 0 when the ligands are unusable (fewer than want - 1 or
// more than want).
int ligand_factor(const Relabel &rl, const std::vector<zkit_atom *> &ligands, size_t want) {
    if (ligands.size() + 1 < want) return 0;
    std::vector<int> o, n;
    if (!add_ligands(rl, ligands, want, &o, &n)) return 0;
    return parity(o) * parity(n);
}

// The ligands of one end of an allene or cumulene: its partners through
// normal bonds other than the chain atoms it is joined by.
void end_ligands(zkit_atom *end, zkit_atom *via1, zkit_atom *via2, const PropAccess &btype,
                 std::vector<zkit_atom *> *out) {
    out->clear();
    if (!end) return;
    std::vector<zkit_atom *> all;
    normal_neighbours(end, btype, nullptr, &all);
    for (zkit_atom *x : all)
        if (x != via1 && x != via2) out->push_back(x);
}

// The factor of a descriptor over the two ends of an allene or cumulene
// (two ligands at each, one completed): the parity of the four ligands
// together for an allene centre, each end's pair for a cumulene bond.
int allene_factor(const Relabel &rl, zkit_atom *any, PropAccess *allene, PropAccess *btype,
                  bool together) {
    zkit_atom *e1 = nullptr, *e2 = nullptr, *v1a = nullptr, *v1b = nullptr, *v2a = nullptr,
              *v2b = nullptr;
    if (!ZBgetAlleneAtoms(any, allene, btype, nullptr, nullptr, &e1, &v1a, &v1b, &e2, &v2a, &v2b))
        return 0;
    std::vector<zkit_atom *> l1, l2;
    end_ligands(e1, v1a, v1b, *btype, &l1);
    end_ligands(e2, v2a, v2b, *btype, &l2);
    if (l1.empty() || l2.empty()) return 0;
    if (!together) return ligand_factor(rl, l1, 2) * ligand_factor(rl, l2, 2);
    std::vector<int> o, n;
    if (!add_ligands(rl, l1, 2, &o, &n) || !add_ligands(rl, l2, 2, &o, &n)) return 0;
    return parity(o) * parity(n);
}

// Keeps wedge directions and label stereo descriptors meaning what they
// meant under the old labels.
void fix_label_stereo(zkit_ens *ens, const Relabel &rl) {
    zkit_majorobj *major = M(ens);
    PropAccess flags, btype, astereo, bstereo, allene;
    const bool hb = valid(major, ZBPROP(kB_TYPE), &btype);
    if (valid(major, ZBPROP(kB_FLAGS), &flags)) {
        // lowarrow/higharrow, lowwedgetip/highwedgetip and the parallel
        // arrows are exchanged where a bond's atoms change label order.
        static const uint64_t pairs[3][2] = {{8, 16}, {64, 32}, {512, 1024}};
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            zkit_bond *b = B(o);
            if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) continue;
            const bool before = rl.old_of(b->atoms[0]) < rl.old_of(b->atoms[1]);
            const bool after = rl.new_of(b->atoms[0]) < rl.new_of(b->atoms[1]);
            if (before == after) continue;
            PropValue *c = cell(o, flags.slot);
            if (!c) continue;
            uint64_t v = c->u;
            for (const auto &p : pairs) {
                const bool lo = (v & p[0]) != 0, hi = (v & p[1]) != 0;
                v &= ~(p[0] | p[1]);
                if (lo) v |= p[1];
                if (hi) v |= p[0];
            }
            c->u = v;
        }
    }
    if (!hb) return;
    // Allene centres and cumulene bonds take their ligands from the ends.
    const bool ha = need(major, ZBPROP(kA_ALLENE), 0, nullptr, &allene);
    if (valid(major, ZBPROP(kA_LABEL_STEREO), &astereo)) {
        std::vector<zkit_atom *> lig;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            PropValue *c = cell(o, astereo.slot);
            if (!c || !c->l) continue;
            if (ha && cell_l(o, allene.slot) == 2) {
                c->l *= allene_factor(rl, A(o), &allene, &btype, true);
                continue;
            }
            lig.clear();
            normal_neighbours(A(o), btype, nullptr, &lig);
            const int f = lig.size() == 3 || lig.size() == 4 ? ligand_factor(rl, lig, 4) : 0;
            c->l *= f;
        }
    }
    if (valid(major, ZBPROP(kB_LABEL_STEREO), &bstereo)) {
        std::vector<zkit_atom *> l1, l2;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            PropValue *c = cell(o, bstereo.slot);
            zkit_bond *b = B(o);
            if (!c || !c->l || b->nbatoms != 2) continue;
            l1.clear();
            l2.clear();
            zkit_atom *e1 = b->atoms[0], *e2 = b->atoms[1];
            if (ha && cell_l(O(e1), allene.slot) == 3 && cell_l(O(e2), allene.slot) == 3) {
                c->l *= allene_factor(rl, e1, &allene, &btype, false);
                continue;
            } else {
                normal_neighbours(e1, btype, e2, &l1);
                normal_neighbours(e2, btype, e1, &l2);
            }
            c->l *= ligand_factor(rl, l1, 2) * ligand_factor(rl, l2, 2);
        }
    }
}

// Computes a list's key property again: the labels 1, 2, 3 ... in list
// order.  A class whose label computation is not there is numbered here.
bool renumber(zkit_ens *ens, zkit_control *list, PropArg key, ErrorFuncP ef, PropAccess *pac) {
    if (need(M(ens), key, NEED_FORCE | NEED_QUIET, nullptr, pac) && pac->ctl == list) return true;
    ZBinitPac(pac, ef);
    if (ZBattachProp(key, ens, 0, ef, pac) == 0 || pac->slot < 0 || pac->ctl != list) return false;
    int32_t n = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        PropValue *c = cell(o, pac->slot);
        if (c) c->l = ++n;
    }
    list->modcount++;
    ZBpacSetPropStatus(pac, 1, PROPORIGIN_CALC, 0);
    return true;
}

// Renumbers the key properties of the result's set-up lists: the old atom
// labels are kept as the backup property ("A_LABEL%" and its kin) and used
// to keep the stereo meaning; tainted dependants go.
bool relabel_lists(zkit_ens *ens, ErrorFuncP ef) {
    zkit_majorobj *major = M(ens);
    Relabel rl;
    PropAccess label;
    if (valid(major, ZBPROP(kA_LABEL), &label)) {
        rl.old_labels.reserve(ens->a.n);
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            rl.old_labels.emplace(A(o), static_cast<int>(cell_l(o, label.slot)));
    }
    std::vector<zkit_control *> lists = {&ens->a, &ens->b, &ens->m, &ens->r};
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl && ens->auxctl[i]) lists.push_back(ens->auxctl[i]);
    for (zkit_control *list : lists) {
        if (!list->status.setup || !list->typedata || !list->typedata->keyprop) continue;
        const PropArg key = ZBPROP(list->typedata->keyprop);
        PropAccess pac;
        if (valid(major, key, &pac)) ZBbackupProperty(key, major, ef, nullptr);
        if (!renumber(ens, list, key, ef, &pac)) return false;
        ZBtaintedProp(ens, key, 0, ef);
        if (list == &ens->a) rl.label_slot = pac.slot;
    }
    if (rl.label_slot >= 0 && !rl.old_labels.empty()) fix_label_stereo(ens, rl);
    for (const char *name : {"R_ATOMS", "R_BONDS", "B_ATOMS"}) ZBtaintedProp(ens, ZBPROP(name), 0, ef);
    return true;
}

// Sorts the entries: primary values, secondary keys, hashes, then the
// source list position.
bool entry_less(const SortAtomEntry &a, const SortAtomEntry &b) {
    int c = 0;
    // Plain integers under plain comparison are compared here; every other
    // value through its type's comparison.
    const PropValueType t = a.valuetype;
    if (t == b.valuetype && !a.cmpflags && !b.cmpflags &&
        (t == P_INT || t == P_SHORT || t == P_BYTE || t == P_BOOL || t == P_INT64 || t == P_UINT64)) {
        if (t == P_INT64) c = a.value.ll < b.value.ll ? -1 : (a.value.ll > b.value.ll ? 1 : 0);
        else if (t == P_UINT64) c = a.value.u < b.value.u ? -1 : (a.value.u > b.value.u ? 1 : 0);
        else c = a.value.l < b.value.l ? -1 : (a.value.l > b.value.l ? 1 : 0);
        if (!c && a.key != b.key) c = a.key < b.key ? -1 : 1;
        if (!c && a.hash != b.hash) c = a.hash < b.hash ? -1 : 1;
    } else {
        c = ZBcompareSortAtoms(&a, &b);
    }
    return c ? c < 0 : a.position < b.position;
}

// The molecule of each source atom, 1-based in list order, or 0.
bool atom_molecules(zkit_ens *src, ErrorFuncP ef, PropAccess *molnum) {
    return need(M(src), ZBPROP(kA_MOL_NUMBER), 0, ef, molnum);
}

// Relinks a list in the order of objs.
void relink(zkit_control *list, const std::vector<zkit_chemobj *> &objs) {
    zkit_chemobj *prev = nullptr;
    for (zkit_chemobj *o : objs) {
        o->prev = prev;
        o->next = nullptr;
        if (prev) prev->next = o;
        prev = o;
    }
    list->first = objs.empty() ? nullptr : objs.front();
    list->last = objs.empty() ? nullptr : objs.back();
    list->status.hasidx = 0;
    if (list->array)
        for (size_t i = 0; i < objs.size() && i < list->array_alloc; i++) list->array[i] = objs[i];
}

// Undoes a failed new copy.
zkit_ens *discard(zkit_ens *res, ErrorFuncP ef) {
    if (res) ZBdestroyEns(res, ef);
    return nullptr;
}

}  // namespace

extern "C" {

int ZBcompareSortAtoms(const void *e1, const void *e2) {
    const auto *a = static_cast<const SortAtomEntry *>(e1);
    const auto *b = static_cast<const SortAtomEntry *>(e2);
    int c = ZBcomparePropValues(const_cast<PropValue *>(&a->value), const_cast<PropValue *>(&b->value),
                                a->valuetype, a->cmpflags, 0, 0, 0, nullptr);
    if (c) return c;
    if (a->key != b->key) return a->key < b->key ? -1 : 1;
    if (a->hash != b->hash) return a->hash < b->hash ? -1 : 1;
    return 0;
}

zkit_atom *ZBaddAtomDuplicate(zkit_ens *ens, zkit_atom *atom, ErrorFuncP ef) try {
    if (!ens || !atom || !O(atom)->control) return nullptr;
    ContextP ctx = ens->context;
    zkdup::SlotPlan own;
    const zkdup::SlotPlan *plan = plan_for(ens, false, &ens->a, O(atom)->control, ctx, ef, &own);
    if (!plan) return nullptr;
    const int cap = atom->nabonds > 2 ? static_cast<int>(atom->nabonds) : 2;
    auto *na = A(ZBcreateAtom(cap, ctx, ef));
    if (!na) return nullptr;
    O(na)->bits = O(atom)->bits;
    if (!ZBappendChemobjList(&ens->a, O(na), 0, ef) ||
        !ZBenlargePropColumn(O(na), &ens->a, plan->nslots, ef) ||
        !plan->copy(O(na), O(atom), ctx, ef)) {
        if (O(na)->control) ZBunlinkChemobjFromChemobjList(&ens->a, O(na), 0);
        ZBfreeChemobj(O(na), ctx);
        return nullptr;
    }
    return na;
} catch (...) {
    zkit::report_exception("ZBaddAtomDuplicate", ef);
    return nullptr;
}

zkit_bond *ZBaddBondDuplicate(zkit_ens *ens, zkit_bond *bond, SortAtomEntry *entries,
                              ErrorFuncP ef) try {
    if (!ens || !bond || !O(bond)->control || !entries) return nullptr;
    ContextP ctx = ens->context;
    zkdup::SlotPlan own;
    const zkdup::SlotPlan *plan = plan_for(ens, true, &ens->b, O(bond)->control, ctx, ef, &own);
    if (!plan) return nullptr;
    auto *nb = B(ZBcreateBond(static_cast<int>(bond->nbatoms), ctx, ef));
    if (!nb) return nullptr;
    O(nb)->bits = O(bond)->bits;
    if (!ZBappendChemobjList(&ens->b, O(nb), 0, ef) ||
        !ZBenlargePropColumn(O(nb), &ens->b, plan->nslots, ef) ||
        !plan->copy(O(nb), O(bond), ctx, ef)) {
        if (O(nb)->control) ZBunlinkChemobjFromChemobjList(&ens->b, O(nb), 0);
        ZBfreeChemobj(O(nb), ctx);
        return nullptr;
    }
    for (uint32_t i = 0; i < bond->nbatoms; i++) {
        zkit_atom *sa = bond->atoms[i];
        SortAtomEntry *e = sa ? &entries[O(sa)->scratch.l] : nullptr;
        zkit_atom *na = e ? e->copy : nullptr;
        nb->atoms[i] = na;
        if (!na) continue;
        zkit_atom *moved = ZBaddBondToAtom(na, nb, ef, 0);
        if (!moved) return nullptr;
        e->copy = moved;
    }
    nb->nbatoms = bond->nbatoms;
    return nb;
} catch (...) {
    zkit::report_exception("ZBaddBondDuplicate", ef);
    return nullptr;
}

int ZBcloneEnsAndMolProperties(zkit_ens *dst, zkit_ens *src, SortAtomEntry *entries,
                               ErrorFuncP ef) try {
    if (!dst || !src) return 0;
    ContextP ctx = dst->context;
    if (!ZBdupChemobjListProperties(&dst->e, &src->e, ctx, nullptr, 0, nullptr, -1, ef)) return 0;
    if (!src->m.status.setup || !entries) return 1;
    PropAccess srcmol, dstmol;
    if (!atom_molecules(src, ef, &srcmol)) return 0;
    if (!dst->m.status.setup && !ZBconstructMolecules(dst, ef)) return 0;
    if (!need(M(dst), ZBPROP(kA_MOL_NUMBER), NEED_FORCE, ef, &dstmol)) return 0;
    // Each source molecule's values go to the molecule that holds the copy
    // of one of its atoms.
    std::vector<zkit_chemobj *> srcmols, dstmols;
    for (zkit_chemobj *o = src->m.first; o; o = o->next) srcmols.push_back(o);
    for (zkit_chemobj *o = dst->m.first; o; o = o->next) dstmols.push_back(o);
    std::vector<zkit_chemobj *> target(srcmols.size(), nullptr);
    long i = 0;
    for (zkit_chemobj *o = src->a.first; o; o = o->next, i++) {
        zkit_atom *copy = entries[i].copy;
        const long s = cell_l(o, srcmol.slot), d = copy ? cell_l(O(copy), dstmol.slot) : 0;
        if (s >= 1 && static_cast<size_t>(s) <= target.size() && !target[s - 1] && d >= 1 &&
            static_cast<size_t>(d) <= dstmols.size())
            target[s - 1] = dstmols[d - 1];
    }
    if (!ZBdupPropDescription(&dst->m, &src->m, ctx, ef)) return 0;
    dst->m.bitsused = src->m.bitsused;
    if (!ZBenlargeChemobjListPropertyArena(&dst->m, src->m.propdesc ? static_cast<int>(src->m.status.pvslot_alloc) : 0, ef)) return 0;
    zkdup::SlotPlan plan;
    plan.build(&dst->m, &src->m);
    for (size_t k = 0; k < srcmols.size(); k++)
        if (target[k] && !plan.copy(target[k], srcmols[k], ctx, ef)) return 0;
    dst->m.status.setup = 1;
    ZBupdateChemobjListProps(&dst->m, INVAL_MERGE);
    return 1;
} catch (...) {
    zkit::report_exception("ZBcloneEnsAndMolProperties", ef);
    return 0;
}

zkit_ens *ZBsortedEns(zkit_ens *ens, PropDefinitionP sortdef, int index1, int index2,
                      uint32_t cmpflags, int relabel, int newcopy, ErrorFuncP ef) try {
    if (!ens) return nullptr;
    zkit_majorobj *major = M(ens);
    if (!sortdef) {
        sortdef = ZBgetPropDefinition(ZBPROP(kA_LABEL), 0x2);
        index1 = index2 = -1;
    }
    if (!sortdef || (sortdef->pobjclass != P_ATOM && sortdef->pobjclass != P_MOL)) {
        ZBerror(ef, 467, "atom or molecule property");
        return nullptr;
    }
    const bool molprop = sortdef->pobjclass == P_MOL;
    PropAccess sortpac, hash, btype, molnum, label;
    ZBinitPac(&sortpac, ef);
    if (!ZBneedPS(sortdef, major, nullptr, 0, ef, &sortpac) || sortpac.slot < 0) return nullptr;
    if (!need(major, ZBPROP("A_HASH"), 0, ef, &hash) || !need(major, ZBPROP(kB_TYPE), 0, ef, &btype) ||
        !need(major, ZBPROP(kA_MOL_NUMBER), 0, ef, &molnum))
        return nullptr;
    if (molprop && !need(major, ZBPROP(kA_LABEL), 0, ef, &label)) return nullptr;
    // The sort value may have been invalidated by a later computation.
    ZBinitPac(&sortpac, ef);
    if (!ZBneedPS(sortdef, major, nullptr, 0, ef, &sortpac) || sortpac.slot < 0) return nullptr;
    ZBmajorObjMutexLock(ens);
    zkit::ScopeExit held([ens] { ZBmajorObjMutexUnlock(ens); });
    std::vector<zkit_chemobj *> mols;
    for (zkit_chemobj *o = ens->m.first; o; o = o->next) mols.push_back(o);
    const bool extract = index1 != -1 || index2 != -1;
    const PropValueType fulltype = sortdef->pvtype;
    std::vector<SortAtomEntry> entries;
    entries.reserve(ens->a.n);
    bool ok = true;
    int32_t pos = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, pos++) {
        SortAtomEntry e;
        std::memset(&e, 0, sizeof e);
        e.atom = A(o);
        e.position = pos;
        e.cmpflags = cmpflags;
        zkit_chemobj *holder = o;
        if (molprop) {
            const long m = cell_l(o, molnum.slot);
            holder = m >= 1 && static_cast<size_t>(m) <= mols.size() ? mols[m - 1] : nullptr;
            e.key = static_cast<int32_t>(cell_l(o, label.slot));
        }
        const PropValue *v = holder ? cell(holder, sortpac.slot) : nullptr;
        e.valuetype = fulltype;
        if (v) {
            if (extract) {
                int t = fulltype;
                if (!ZBgetIndexedPropValue(const_cast<PropValue *>(v), fulltype, 0, index1, index2,
                                           sortdef, nullptr, ef, &e.value, &t))
                    ok = false;
                e.valuetype = static_cast<PropValueType>(t);
                e.extracted = 1;
            } else {
                e.value = *v;
            }
        }
        const PropValue *h = cell(o, hash.slot);
        e.hash = h ? h->u : 0;
        o->scratch = pv_null;
        o->scratch.l = pos;
        entries.push_back(e);
    }
    if (ok) std::sort(entries.begin(), entries.end(), entry_less);
    for (SortAtomEntry &e : entries)
        if (e.extracted) ZBfreePropValue(&e.value, e.valuetype, nullptr, nullptr);
    if (!ok) return nullptr;
    // Back to source list order, so that an atom's scratch names its entry.
    std::vector<SortAtomEntry> byatom(entries.size());
    std::vector<int32_t> rank(entries.size());
    for (size_t k = 0; k < entries.size(); k++) {
        byatom[entries[k].position] = entries[k];
        rank[entries[k].position] = static_cast<int32_t>(k);
    }
    zkit_ens *res = ens;
    if (newcopy) {
        res = ZBcreateEns(holds_handle(ens), ens->context, ef);
        if (!res) return nullptr;
        ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(res),
                               reinterpret_cast<zkit_factoryobj *>(ens));
        PlanScope scope(res);
        for (const SortAtomEntry &e : entries) {
            zkit_atom *na = ZBaddAtomDuplicate(res, e.atom, ef);
            if (!na) {
                held.run();
                return discard(res, ef);
            }
            byatom[e.position].copy = na;
        }
        // Bonds in sorted atom order, each atom's to the neighbour with the
        // smallest sorted position first; a bond is copied once.
        std::vector<char> done(ens->b.n, 0);
        long bi = 0;
        for (zkit_chemobj *o = ens->b.first; o; o = o->next, bi++) {
            o->scratch = pv_null;
            o->scratch.l = static_cast<int32_t>(bi);
        }
        std::vector<std::pair<int32_t, zkit_bond *>> order;
        for (const SortAtomEntry &e : entries) {
            order.clear();
            for (uint32_t i = 0; i < e.atom->nabonds; i++) {
                zkit_bond *b = e.atom->bonds[i];
                if (!b || done[O(b)->scratch.l]) continue;
                int32_t best = INT32_MAX;
                for (uint32_t k = 0; k < b->nbatoms; k++)
                    if (b->atoms[k] && b->atoms[k] != e.atom)
                        best = std::min(best, rank[O(b->atoms[k])->scratch.l]);
                order.emplace_back(best, b);
            }
            std::stable_sort(order.begin(), order.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            for (const auto &ob : order) {
                if (done[O(ob.second)->scratch.l]) continue;
                done[O(ob.second)->scratch.l] = 1;
                if (!ZBaddBondDuplicate(res, ob.second, byatom.data(), ef)) {
                    held.run();
                    return discard(res, ef);
                }
            }
        }
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
        if (!ens->b.status.setup) res->b.status.setup = 0;
        if (!ZBcloneEnsAndMolProperties(res, ens, byatom.data(), ef)) {
            held.run();
            return discard(res, ef);
        }
        // Values that follow the source's atom order do not hold in the copy.
        ZBcheckEnsProps(res, INVAL_SHUFFLE);
    } else {
        std::vector<zkit_chemobj *> atoms;
        atoms.reserve(entries.size());
        for (const SortAtomEntry &e : entries) atoms.push_back(O(e.atom));
        relink(&ens->a, atoms);
        if (mols.size() > 1) {
            std::vector<char> seen(mols.size(), 0);
            std::vector<zkit_chemobj *> order;
            for (zkit_chemobj *a : atoms) {
                const long m = cell_l(a, molnum.slot);
                if (m >= 1 && static_cast<size_t>(m) <= mols.size() && !seen[m - 1]) {
                    seen[m - 1] = 1;
                    order.push_back(mols[m - 1]);
                }
            }
            for (size_t k = 0; k < mols.size(); k++)
                if (!seen[k]) order.push_back(mols[k]);
            relink(&ens->m, order);
        }
        ZBcheckEnsProps(ens, INVAL_SHUFFLE);
        // Molecule numbers follow the new atom order, as the molecules do.
        PropAccess renumbered;
        if (!need(major, ZBPROP(kA_MOL_NUMBER), NEED_FORCE, ef, &renumbered)) return nullptr;
    }
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    held.run();
    if (relabel && !relabel_lists(res, ef)) return newcopy ? discard(res, ef) : nullptr;
    return res;
} catch (...) {
    zkit::report_exception("ZBsortedEns", ef);
    return nullptr;
}

}  // extern "C"

// ---- canonical copies ------------------------------------------------------------------

namespace {

// One canonical copy in progress.
class Canonic {
public:
    Canonic(zkit_ens *src, ErrorFuncP ef) : src_(src), ef_(ef) {}

    zkit_ens *run(int relabel, PropDefinitionP atomkey, PropDefinitionP bondkey) {
        zkit_majorobj *major = M(src_);
        if (!akey_.bind(major, atomkey, ef_) || !bkey_.bind(major, bondkey, ef_) ||
            !need(major, ZBPROP(kB_ORDER), 0, ef_, &order_))
            return nullptr;
        // A later computation may have invalidated an earlier one.
        if (!akey_.bind(major, atomkey, ef_) || !bkey_.bind(major, bondkey, ef_)) return nullptr;
        bkey_width_ = bondkey && bondkey->pslotwidth >= 2 ? 2 : 1;
        ZBmajorObjMutexLock(src_);
        zkit_ens *res = copy(relabel);
        ZBmajorObjMutexUnlock(src_);
        return res;
    }

private:
    zkit_ens *src_;
    ErrorFuncP ef_;
    Key akey_, bkey_;
    PropAccess order_;
    int bkey_width_ = 1;
    zkit_ens *res_ = nullptr;
    std::vector<SortAtomEntry> entries_;
    long remaining_bonds_ = 0;

    zkit_ens *fail() {
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) o->scratch = pv_null;
        for (zkit_chemobj *o = src_->b.first; o; o = o->next) o->scratch = pv_null;
        return discard(res_, ef_);
    }

    // The bond key pair of a bond, smaller value first: the two members of
    // an integer pair, the two cells of a two-cell slot, or one value twice.
    struct Pair {
        bool numeric = true;
        int64_t lo = 0, hi = 0;
        PropValue *clo = nullptr, *chi = nullptr;
    };
    Pair key_pair(zkit_bond *b) const {
        Pair p;
        if (!bkey_.on) return p;
        PropValue *x = cell(O(b), bkey_.pac.slot);
        if (!x) return p;
        if (bkey_.type == P_INTPAIR) {
            p.lo = std::min(x->ip.ip_x, x->ip.ip_y);
            p.hi = std::max(x->ip.ip_x, x->ip.ip_y);
            return p;
        }
        PropValue *y = bkey_width_ == 2 ? cell(O(b), bkey_.pac.slot + 1) : x;
        if (!y) y = x;
        if (bkey_.integer) {
            p.lo = std::min<int64_t>(x->l, y->l);
            p.hi = std::max<int64_t>(x->l, y->l);
            return p;
        }
        p.numeric = false;
        const int c = ZBcomparePropValues(x, y, bkey_.type, 0, 0, 0, 0, nullptr);
        p.clo = c <= 0 ? x : y;
        p.chi = c <= 0 ? y : x;
        return p;
    }
    int compare_cells(PropValue *x, PropValue *y) const {
        if (!x || !y) return 0;
        return ZBcomparePropValues(x, y, bkey_.type, 0, 0, 0, 0, nullptr);
    }
    // Whether bond a ranks above bond b: the key pair's smaller value, then
    // its larger one, then the higher order.
    bool bond_greater(zkit_bond *a, zkit_bond *b) const {
        const Pair x = key_pair(a), y = key_pair(b);
        int c;
        if (x.numeric && y.numeric) {
            c = x.lo < y.lo ? -1 : (x.lo > y.lo ? 1 : 0);
            if (!c) c = x.hi < y.hi ? -1 : (x.hi > y.hi ? 1 : 0);
        } else {
            c = compare_cells(x.clo, y.clo);
            if (!c) c = compare_cells(x.chi, y.chi);
        }
        if (c) return c > 0;
        return cell_l(O(a), order_.slot) > cell_l(O(b), order_.slot);
    }

    bool place(SortAtomEntry &e) {
        e.copy = ZBaddAtomDuplicate(res_, e.atom, ef_);
        if (!e.copy) return false;
        e.state = e.atom->nabonds ? 1 : 2;
        return true;
    }

    // Copies the bonds of one atom, greatest first; the neighbours placed
    // on the way are appended to placed in the order they were placed.
    bool expand_one(SortAtomEntry &e, std::vector<int32_t> *placed) {
        e.state = 2;
        for (;;) {
            zkit_bond *best = nullptr;
            for (uint32_t i = 0; i < e.atom->nabonds; i++) {
                zkit_bond *b = e.atom->bonds[i];
                if (!b || O(b)->scratch.l) continue;
                if (!best || bond_greater(b, best)) best = b;
            }
            if (!best) return true;
            for (uint32_t k = 0; k < best->nbatoms; k++) {
                zkit_atom *other = best->atoms[k];
                if (!other || other == e.atom) continue;
                SortAtomEntry &oe = entries_[O(other)->scratch.l];
                if (oe.state == 0) {
                    if (!place(oe)) return false;
                    oe.state = 1;
                    placed->push_back(O(other)->scratch.l);
                }
            }
            if (!ZBaddBondDuplicate(res_, best, entries_.data(), ef_)) return false;
            O(best)->scratch.l = 1;
            remaining_bonds_--;
        }
    }

    // Expands an atom and then, depth first over the spheres, every atom
    // placed during an expansion in the order placed: a work stack in
    // place of one call per sphere.
    bool expand_sphere(int32_t start) {
        std::vector<int32_t> stack = {start}, placed;
        while (!stack.empty()) {
            const int32_t i = stack.back();
            stack.pop_back();
            if (entries_[i].state == 2) continue;
            placed.clear();
            if (!expand_one(entries_[i], &placed)) return false;
            for (auto it = placed.rbegin(); it != placed.rend(); ++it) stack.push_back(*it);
        }
        return true;
    }

    zkit_ens *copy(int relabel) {
        entries_.clear();
        entries_.reserve(src_->a.n);
        int32_t pos = 0;
        for (zkit_chemobj *o = src_->a.first; o; o = o->next, pos++) {
            SortAtomEntry e;
            std::memset(&e, 0, sizeof e);
            e.atom = A(o);
            e.position = pos;
            o->scratch = pv_null;
            o->scratch.l = pos;
            entries_.push_back(e);
        }
        for (zkit_chemobj *o = src_->b.first; o; o = o->next) o->scratch = pv_null;
        remaining_bonds_ = static_cast<long>(src_->b.n);
        res_ = ZBcreateEns(holds_handle(src_), src_->context, ef_);
        if (!res_) return fail();
        ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(res_),
                               reinterpret_cast<zkit_factoryobj *>(src_));
        PlanScope scope(res_);
        // Fragment starts: the unplaced atom with the largest key, the
        // first of equals.
        std::vector<int32_t> starts(entries_.size());
        for (size_t k = 0; k < starts.size(); k++) starts[k] = static_cast<int32_t>(k);
        std::stable_sort(starts.begin(), starts.end(), [&](int32_t a, int32_t b) {
            return akey_.compare(O(entries_[a].atom), O(entries_[b].atom)) > 0;
        });
        for (size_t next = 0; next < starts.size(); next++) {
            SortAtomEntry &e = entries_[starts[next]];
            if (e.state != 0) continue;
            if (!place(e)) return fail();
            if (e.state == 1 && !expand_sphere(starts[next])) return fail();
        }
        if (!src_->b.status.setup) res_->b.status.setup = 0;
        for (zkit_chemobj *o = src_->b.first; o; o = o->next) o->scratch = pv_null;
        if (!ZBcloneEnsAndMolProperties(res_, src_, entries_.data(), ef_)) return fail();
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) o->scratch = pv_null;
        // Values that follow the source's atom order do not hold in the copy.
        ZBcheckEnsProps(res_, INVAL_SHUFFLE);
        if (relabel) {
            std::vector<zkit_control *> lists = {&res_->a, &res_->b, &res_->m, &res_->r};
            for (int i = 0; i < res_->nauxctl; i++)
                if (res_->auxctl && res_->auxctl[i]) lists.push_back(res_->auxctl[i]);
            for (zkit_control *list : lists) {
                if (!list->status.setup || !list->typedata || !list->typedata->keyprop) continue;
                PropAccess pac;
                if (!renumber(res_, list, ZBPROP(list->typedata->keyprop), ef_, &pac))
                    return discard(res_, ef_);
            }
        }
        zkit_ens *res = res_;
        res_ = nullptr;
        return res;
    }
};

}  // namespace

extern "C" zkit_ens *ZBcanonicEns(zkit_ens *ens, int relabel, PropDefinitionP atomkey,
                                  PropDefinitionP bondkey, ErrorFuncP ef) try {
    if (!ens) return nullptr;
    Canonic c(ens, ef);
    return c.run(relabel, atomkey, bondkey);
} catch (...) {
    zkit::report_exception("ZBcanonicEns", ef);
    return nullptr;
}
