// Objects by label: the object of a list with a label value, the labelled
// atoms, bonds, molecules, rings and groups of an ensemble (or by their
// backup labels), the container whose members carry given labels, and the
// bond of two atom indices.
#include <string>
#include <vector>

#include "properties/zkit_find_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkfind;

namespace {

// Turns labels or a pair of atom indices into an object by scanning a list up to the first match.
// The label property comes from the list's class definition, or from a fixed name for groups, with
// a percent sign added for the backup copy; an empty name ends the search with null. The container
// search compares the labels of the members once more than one label is given, and may rewrite the
// caller's labels and flags.
constexpr int kB_ATOMS = 58;

// The label property of a list's class, or its backup copy.
std::string label_name(const zkit_control *ctl, bool backup) {
    if (!ctl || !ctl->typedata || !ctl->typedata->keyprop) return {};
    PropDefinitionP ps = ZBgetPropDefinition(static_cast<PropArg>(ctl->typedata->keyprop), 0x2);
    if (!ps || !ps->author.itemname) return {};
    std::string n = ps->author.itemname;
    if (backup) n += "%";
    return n;
}

zkit_chemobj *find_label(const std::string &name, zkit_control *ctl, int label, ErrorFuncP ef) {
    if (name.empty() || !ctl) return nullptr;
    // PropArg carries either a numeric code or, as here, a pointer to the name, so the string has
    // to live through the call.
    return ZBfindLabelChemobj(reinterpret_cast<PropArg>(name.c_str()), ctl, label, ef);
}

}  // namespace

extern "C" {

zkit_chemobj *ZBfindLabelChemobj(PropArg prop, zkit_control *ctl, int label, ErrorFuncP errfunc) {
    if (!ctl || !ctl->father) return nullptr;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ZBneed(prop, ctl->father, 0, errfunc, &pac) || !pac.ctl || pac.slot < 0) return nullptr;
    // The slot belongs to pac.ctl, so that list is walked, even where it is not the one passed in.
    for (zkit_chemobj *o = pac.ctl->first; o; o = o->next) {
        if (cell_int(o, pac.slot) == label) return o;
        // On a list of class P_ENS only the first object is tested and its next link is not
        // followed.
        if (single_member(pac.ctl)) break;
    }
    return nullptr;
}

zkit_atom *ZBfindLabelAtom(zkit_ens *ens, int label, int backup, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    return reinterpret_cast<zkit_atom *>(find_label(label_name(&ens->a, backup), &ens->a, label, errfunc));
}

zkit_bond *ZBfindLabelBond(zkit_ens *ens, int label, int backup, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    return reinterpret_cast<zkit_bond *>(find_label(label_name(&ens->b, backup), &ens->b, label, errfunc));
}

zkit_chemobj *ZBfindLabelMol(zkit_ens *ens, int label, int backup, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    return find_label(label_name(&ens->m, backup), &ens->m, label, errfunc);
}

zkit_chemobj *ZBfindLabelRing(zkit_ens *ens, int label, int backup, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    return find_label(label_name(&ens->r, backup), &ens->r, label, errfunc);
}

zkit_chemobj *ZBfindLabelGroup(zkit_ens *ens, int label, int backup, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    zkit_control *groups =
        ZBfindNamedChemobjList("group", reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr);
    if (!groups) return nullptr;
    return find_label(backup ? "G_LABEL%" : "G_LABEL", groups, label, errfunc);
}

zkit_chemobj *ZBfindLabelContainer(zkit_control *ctl, zkit_control *memberctl, int n, int *labels,
                                   int *flags, ErrorFuncP errfunc) try {
    if (!ctl || !labels || n <= 0) return nullptr;
    if (n == 1) {
        // A single label names the wanted object itself, not a member: flag 0x2 makes it a
        // position, 0x1 picks the backup label.
        const int f = flags ? flags[0] : 0;
        if (f & 0x2) return ZBfindIndexedChemobjListObject(ctl, labels[0]);
        return find_label(label_name(ctl, f & 0x1), ctl, labels[0], errfunc);
    }
    if (!memberctl || !memberctl->father) return nullptr;
    const std::string lname = label_name(memberctl, false);
    if (lname.empty()) return nullptr;
    PropAccess lpac, bpac;
    ZBinitPac(&lpac, errfunc);
    ZBinitPac(&bpac, errfunc);
    // Cells are read straight from the members below, so the property must lie on memberctl
    // itself.
    if (!ZBneed(reinterpret_cast<PropArg>(lname.c_str()), memberctl->father, 0, errfunc, &lpac) ||
        lpac.ctl != memberctl)
        return nullptr;
    const std::string bname = lname + "%";
    // The backup property is optional: no error function is passed, and its absence matters only
    // when a pair asks for it.
    const bool backupvalid =
        ZBneedValid(reinterpret_cast<PropArg>(bname.c_str()), memberctl->father, nullptr, &bpac) &&
        bpac.ctl == memberctl;
    // Positions become labels.
    std::vector<int32_t> want(labels, labels + n);
    for (int i = 0; i < n; i++) {
        if (!flags || !(flags[i] & 0x2)) continue;
        zkit_chemobj *m = ZBfindIndexedChemobjListObject(memberctl, labels[i]);
        if (!m) return nullptr;
        // The caller sees this conversion, even if no container matches later: position 3 with
        // flag 0x2, holding an object labelled 7, comes back as label 7 with the flag cleared.
        want[static_cast<size_t>(i)] = cell_int(m, lpac.slot);
        labels[i] = want[static_cast<size_t>(i)];
        flags[i] &= ~0x2;
    }
    auto label_of = [&](zkit_chemobj *m, bool backup) {
        return cell_int(m, backup ? bpac.slot : lpac.slot);
    };
    int32_t key = 0;
    // XOR ignores order, which makes it a cheap first test: labels 1, 2, 4 give 7, as do members
    // 4, 1, 2, while members 1, 2, 5 give 6 and are passed over.
    for (int32_t l : want) key ^= l;
    for (zkit_chemobj *o = ctl->first; o; o = o->next) {
        zkit_chemobj **members = nullptr;
        uint32_t count = 0;
        const int cls = ctl->typedata ? static_cast<int>(ctl->typedata->pobjclass) : -1;
        if (cls == P_BOND) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            members = reinterpret_cast<zkit_chemobj **>(b->atoms);
            count = b->nbatoms;
        } else if (ctl->typedata && (ctl->typedata->flags & OBJCLASS_CONTAINER)) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            members = c->objs;
            count = c->nobjs;
        } else {
            return nullptr;
        }
        // The size must agree exactly: a container of six members is not found by five labels.
        if (count != static_cast<uint32_t>(n)) continue;
        if (n == 2) {
            const bool b0 = flags && (flags[0] & 0x1), b1 = flags && (flags[1] & 0x1);
            if ((b0 || b1) && !backupvalid) return nullptr;
            if (label_of(members[0], b0) == want[0] && label_of(members[1], b1) == want[1]) return o;
            // The pair may be stored the other way round: labels 5, 9 against members 9, 5 return
            // the object and set 0x8 in both flags.
            if (label_of(members[1], b0) == want[0] && label_of(members[0], b1) == want[1]) {
                if (flags) {
                    flags[0] |= 0x8;
                    flags[1] |= 0x8;
                }
                return o;
            }
            continue;
        }
        int32_t k = 0;
        for (uint32_t i = 0; i < count; i++) k ^= label_of(members[i], false);
        if (k != key) continue;
        int hits = 0;
        for (uint32_t i = 0; i < count; i++)
            for (int32_t l : want) hits += label_of(members[i], false) == l;
        // Equal keys do not prove equal sets, as 1, 3, 5 also give 7. Against labels 1, 2, 4 the
        // members 4, 1, 2 score 3 hits, but 1, 3, 5 score only 1.
        if (hits == n) return o;
    }
    return nullptr;
} catch (...) {
    zkit::report_exception("ZBfindLabelContainer", errfunc);
    return nullptr;
}

zkit_bond *ZBfindIndexBond(zkit_ens *ens, int i, int j, ErrorFuncP errfunc) {
    if (!ens) return nullptr;
    PropAccess pac;
    ZBinitPac(&pac, errfunc);
    if (!ZBneedValid(static_cast<PropArg>(kB_ATOMS), reinterpret_cast<zkit_majorobj *>(ens), errfunc,
                     &pac) ||
        pac.ctl != &ens->b)
        return nullptr;
    // Cells are compared with the smaller index in ip_x, so the arguments are ordered first: 7 and
    // 3 look for 3, 7.
    const int lo = i < j ? i : j, hi = i < j ? j : i;
    // A property wider than one slot has its second cell tested as well.
    const int w = pac.ps && pac.ps->pslotwidth > 1 ? 2 : 1;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next)
        for (int s = 0; s < w; s++) {
            const int slot = pac.slot + s;
            if (slot >= o->pvslot_alloc || !o->pval) continue;
            if (o->pval[slot].ip.ip_x == lo && o->pval[slot].ip.ip_y == hi)
                return reinterpret_cast<zkit_bond *>(o);
        }
    return nullptr;
}

}  // extern "C"
