// Atoms and bonds next to a bond, selected by bond type, a filter set, a
// partner atom and a label restriction.
#include <vector>

#include "properties/zkit_find_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkfind;

namespace {

// Walks outward from one bond: from its atoms through their other bonds and, when atoms are
// wanted, on to the far members of those bonds. Property slots and the filter set are resolved
// once before the walk, so the type and label tests only read cells. Both searches stop at max
// results, accept a null output array for counting alone, and turn an exception into a report and
// a result of 0.
constexpr int kB_LABEL = 64;

// The B_TYPE and B_LABEL slots a selection needs (-1 when not needed).
bool bond_slots(zkit_ens *ens, int mask, const LabelEligibility *labelspec, ErrorFuncP ef,
                int &typeslot, int &labelslot) {
    // A slot left at -1 tells bond_selected to skip that test, so a zero mask or a null labelspec
    // restricts nothing; false means that a needed property could not be had.
    typeslot = labelslot = -1;
    if (mask && (typeslot = valid_slot(ens, kB_TYPE, &ens->b, ef)) < 0) return false;
    if (labelspec && (labelslot = valid_slot(ens, kB_LABEL, &ens->b, ef)) < 0) return false;
    return true;
}

bool bond_selected(zkit_bond *b, int mask, int typeslot, const LabelEligibility *labelspec,
                   int labelslot) {
    // Value and mask need one common bit: with mask 3 a bond of value 2 passes (2 & 3 is 2), one
    // of value 4 does not.
    if (typeslot >= 0 && !(cell_int(as_obj(b), typeslot) & mask)) return false;
    if (labelslot >= 0 && !ZBcheckLabelEligibility(cell_int(as_obj(b), labelslot), labelspec))
        return false;
    return true;
}

}  // namespace

extern "C" {

int ZBadjacentAtoms(zkit_bond *bond, int mask, zkit_atom *partner, int nfilters, char **filters,
                    const LabelEligibility *labelspec, ErrorFuncP errfunc, int max,
                    zkit_atom **out, int *counts) try {
    if (!bond || max <= 0) return 0;
    zkit_ens *ens = owner_ens(as_obj(bond));
    if (!ens) return 0;
    int typeslot, labelslot;
    if (!bond_slots(ens, mask, labelspec, errfunc, typeslot, labelslot)) return 0;
    std::vector<FilterSetEntry> entries(nfilters > 0 ? static_cast<size_t>(nfilters) : 1);
    int count = nfilters > 0 ? nfilters : 0, required = 0;
    if (count) {
        // count is passed by address and may come back changed, so the filter calls below use it
        // and not nfilters.
        required = ZBprepareFilterSet(reinterpret_cast<zkit_majorobj *>(ens), &count, filters,
                                      entries.data(), errfunc, nullptr);
        if (required < 0) return 0;
    }
    int n = 0;
    for (uint32_t j = 0; j < bond->nbatoms && n < max; j++) {
        zkit_atom *a = bond->atoms[j];
        if (counts) counts[j] = 0;
        if (!a) continue;
        for (uint32_t i = 0; i < a->nabonds && n < max; i++) {
            zkit_bond *ob = a->bonds[i];
            if (!ob || ob == bond || !bond_selected(ob, mask, typeslot, labelspec, labelslot))
                continue;
            // Nothing is checked for duplicates: in a three-membered ring the atom opposite the
            // bond is reached from both ends, so without filters it is listed twice and counts
            // holds 1 and 1.
            for (uint32_t k = 0; k < ob->nbatoms && n < max; k++) {
                zkit_atom *c = ob->atoms[k];
                if (!c || c == a) continue;
                if (count && !ZBapplyFilterSet(count, required, entries.data(), as_obj(c), nullptr,
                                               errfunc))
                    continue;
                // With no access record and a zero mask, a bond of any type between c and partner
                // will do.
                if (partner && !ZBfindBond(c, partner, nullptr, 0)) continue;
                if (out) out[n] = c;
                n++;
                if (counts) counts[j]++;
            }
        }
    }
    return n;
} catch (...) {
    zkit::report_exception("ZBadjacentAtoms", errfunc);
    return 0;
}

int ZBadjacentBonds(zkit_bond *bond, int mask, const LabelEligibility *labelspec,
                    ErrorFuncP errfunc, int max, zkit_bond **out) try {
    if (!bond || max <= 0) return 0;
    zkit_ens *ens = owner_ens(as_obj(bond));
    if (!ens) return 0;
    int typeslot, labelslot;
    if (!bond_slots(ens, mask, labelspec, errfunc, typeslot, labelslot)) return 0;
    std::vector<zkit_bond *> found;
    for (uint32_t j = 0; j < bond->nbatoms && static_cast<int>(found.size()) < max; j++) {
        zkit_atom *a = bond->atoms[j];
        if (!a) continue;
        for (uint32_t i = 0; i < a->nabonds && static_cast<int>(found.size()) < max; i++) {
            zkit_bond *ob = a->bonds[i];
            if (!ob || ob == bond || !bond_selected(ob, mask, typeslot, labelspec, labelslot))
                continue;
            bool dup = false;
            // A bond that touches two atoms of the start bond is reached from both, hence the
            // search through those already found.
            for (zkit_bond *f : found) dup = dup || f == ob;
            if (!dup) found.push_back(ob);
        }
    }
    for (size_t i = 0; out && i < found.size(); i++) out[i] = found[i];
    return static_cast<int>(found.size());
} catch (...) {
    zkit::report_exception("ZBadjacentBonds", errfunc);
    return 0;
}

}  // extern "C"
