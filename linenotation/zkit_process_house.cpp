// Ensemble housekeeping around standardisation work: trimming an ensemble
// to its basic structure, dropping every stereo descriptor but the
// label-based ones, making atom labels unique, and choosing the largest
// molecule by a fixed chain of tie-breaks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

namespace {

// Relative weight difference under which two molecules weigh the same.
constexpr double kWeightTolerance = 1e-5;

zkit_majorobj *major_of(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }

// Properties every trimmed ensemble keeps: the basic structure.
bool basic(int code) {
    switch (code) {
    case kA_TYPE: case kA_ISOTOPE: case kA_FLAGS: case kA_LABEL_STEREO: case kA_ELEMENT:
    case kA_LABEL: case kA_FORMAL_CHARGE: case kA_XY: case kA_XYZ: case kB_TYPE: case kB_ORDER:
    case kB_FLAGS: case kB_LABEL_STEREO: case kB_LABEL: case kB_QUERY: case kA_QUERY:
    case kA_SUPERATOMSTRING:
        return true;
    default:
        return false;
    }
}

// A null def matches nothing, which covers both a failed definition lookup and an empty entry in
// the caller's keep array. ps is read without a test, so it must be set.
bool named(PropDefinitionP ps, PropDefinitionP def) {
    return def && (ps == def || ps->pid == def->pid);
}

}  // namespace

extern "C" {

// Values are computed before anything is freed, since a computation may read properties that the
// trimming then removes. A null ensemble counts as done and gives 1.
int ZBtrimEns(zkit_ens *ens, int count, PropDefinitionP *keep, ErrorFuncP ef) try {
    if (!ens) return 1;
    zkit_majorobj *major = major_of(ens);
    // The basic values made valid first; stereo and isotopes default
    // rather than fail.
    ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, nullptr, ZBPROP(kA_FORMAL_CHARGE), 0, nullptr,
                ZBPROP(kA_LABEL_STEREO), NEED_DEFAULTONFAIL, nullptr, ZBPROP(kB_LABEL_STEREO),
                NEED_DEFAULTONFAIL, nullptr, ZBPROP(kB_ORDER), 0, nullptr, ZBPROP(kB_TYPE), 0,
                nullptr, ZBPROP(kA_TYPE), 0, nullptr, ZBPROP(kA_ISOTOPE), NEED_DEFAULTONFAIL,
                nullptr, ZBPROP(0));
    PropDefinitionP mapping = nullptr, role = nullptr;
    // Without ens->x both pointers stay null, named() matches nothing, and mapping and role are
    // then trimmed like any other property unless keep lists them.
    if (ens->x) {
        mapping = ZBgetPropDefinition(ZBPROP(kA_MAPPING), 0x2);
        role = ZBgetPropDefinition(ZBPROP("E_REACTION_ROLE"), 0x2);
    }
    std::vector<zkit_control *> lists = {&ens->a, &ens->b, &ens->e, &ens->m, &ens->r};
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl && ens->auxctl[i]) lists.push_back(ens->auxctl[i]);
    for (zkit_control *list : lists) {
        bool kept = false;
        // The cast comes before the subtraction, so zero slots give -1 and the loop is not
        // entered. propdesc is tested again on every turn because a slot may have been freed in
        // the turn before.
        for (int slot = static_cast<int>(list->status.pvslot_alloc) - 1; list->propdesc && slot >= 0;
             slot--) {
            PropDefinitionP ps = list->propdesc[slot].ps;
            // A property without valid values is neither freed nor counted as kept, so it cannot
            // save its list from being destroyed below.
            if (!ps || !ps->pvalid) continue;
            bool stays = basic(static_cast<int>(ps->pid)) || named(ps, mapping) || named(ps, role);
            for (int k = 0; !stays && keep && k < count; k++) stays = named(ps, keep[k]);
            if (stays) kept = true;
            else ZBfreePropSlot(list, slot, ens->context);
        }
        // A list whose valid properties were all trimmed goes as a whole: molecules carrying just
        // a weight that keep does not name are dropped with it. The ensemble's own list is exempt.
        if (!kept && !(list->typedata && list->typedata->pobjclass == P_ENS))
            ZBdestroyChemobjList(list, list->typedata ? static_cast<int>(list->typedata->invalmode) : 0,
                                 ef);
    }
    // basic() shields these five from the loop above, so they are handled here, after the lists
    // have been judged: a list holding just one of them has already counted as kept.
    for (int code : {kA_LABEL_STEREO, kB_LABEL_STEREO, kA_ISOTOPE, kA_QUERY, kB_QUERY})
        ZBpurgeProperty(major, ZBPROP(code), 0x1, ef);
    ZBresetError(-1);
    return 1;
} catch (...) {
    zkit::report_exception("ZBtrimEns", ef);
    return 0;
}

int ZBpurgeNonLabelStereo(zkit_ens *ens, int mode, ErrorFuncP ef) {
    // Bit 1 selects the atom descriptors and bit 2 the bond descriptors. With neither bit, as in
    // mode 4, nothing is purged, not even the counts.
    if (!ens || !(mode & 3)) return 1;
    static const char *const atoms[] = {"A_CIP_STEREO", "A_DL_STEREO",  "A_HASH_STEREO",
                                        "A_MAP_STEREO", "A_STEREOINFO", "A_STEREO_GROUP"};
    static const char *const bonds[] = {"B_CISTRANS_STEREO", "B_HASH_STEREO", "B_MAP_STEREO",
                                        "B_CIP_STEREO", "B_STEREOINFO"};
    static const char *const counts[] = {"E_STEREO_COUNT", "M_STEREO_COUNT"};
    // Stereo counts have no built-in definition: a name without one is
    // passed over, and nothing is reported.
    auto purge = [&](const char *name) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(name), 0x2);
        if (ps) ZBpurgePropertyPS(major_of(ens), ps, 0x6, ef);
    };
    if (mode & 1)
        for (const char *n : atoms) purge(n);
    if (mode & 2)
        for (const char *n : bonds) purge(n);
    for (const char *n : counts) purge(n);
    return 1;
}

// Labels are compared rather than subtracted, since a difference of two 32-bit values can
// overflow. qsort is not stable, so the position settles equal labels and the first atom in
// ensemble order sorts first.
int ZBqsortCompareLabelData(const void *a, const void *b) {
    const auto *x = static_cast<const LabelSortEntry *>(a);
    const auto *y = static_cast<const LabelSortEntry *>(b);
    if (x->label != y->label) return x->label < y->label ? -1 : 1;
    if (x->position != y->position) return x->position < y->position ? -1 : 1;
    return 0;
}

// The first atom with a label keeps it and later ones are renumbered above the maximum: 1, 2, 2,
// 5, 2 becomes 1, 2, 6, 5, 7. Unlike the other calls here, a null ensemble gives 0.
int ZBfixDuplicateLabels(zkit_ens *ens, ErrorFuncP ef) try {
    if (!ens) return 0;
    if (ens->a.n <= 1) return 1;
    PropAccess lab;
    ZBinitPac(&lab, ef);
    if (!ZBneed(ZBPROP(kA_LABEL), major_of(ens), NEED_MINMAX, ef, &lab) || lab.slot < 0) return 0;
    std::vector<LabelSortEntry> entries;
    entries.reserve(ens->a.n);
    int32_t pos = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        entries.push_back({geti(lab, o), pos++, atom_of(o)});
    std::qsort(entries.data(), entries.size(), sizeof(LabelSortEntry), ZBqsortCompareLabelData);
    int32_t max = entries.back().label;
    // Once the labels above the old maximum run out, the smallest positive
    // labels that no atom had are taken in their order.
    const int32_t oldmax = max;
    int32_t unused = 0;
    size_t taken = 0;  // the first sorted entry whose label may equal unused
    // Example: with labels 1, 1, INT32_MAX, INT32_MAX the first call passes over 1 and yields 2,
    // the next yields 3. Both counters only move forward, and the test against oldmax comes before
    // the increment, so unused cannot overflow. Zero and negative labels are not handed out.
    auto next_unused = [&]() {
        for (;;) {
            if (unused >= oldmax) return false;
            unused++;
            while (taken < entries.size() && entries[taken].label < unused) taken++;
            if (taken == entries.size() || entries[taken].label != unused) return true;
        }
    };
    bool changed = false;
    for (size_t i = 1; i < entries.size(); i++) {
        // entries holds the labels as they were read, not those just stored, so in a run of three
        // equal labels the third still matches the second.
        if (entries[i].label != entries[i - 1].label) continue;
        if (max < INT32_MAX) {
            seti(lab, entries[i].atom, ++max);
        } else {
            if (!next_unused()) return 0;
            seti(lab, entries[i].atom, unused);
        }
        changed = true;
    }
    if (changed && lab.ctl && lab.ctl->propdesc) {
        // The largest label, which the next linked atom's label follows.
        zkit_propdesc &d = lab.ctl->propdesc[lab.slot];
        d.maxv = pv_null;
        d.maxv.l = max;
        d.status.maxvalid = 1;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBfixDuplicateLabels", ef);
    return 0;
}

// Heavy atoms decide first, then all atoms, weight and hash code. The costlier values are asked
// for at the first tie that needs them. Null means no atoms or a property that could not be had.
zkit_chemobj *ZBgetLargestMol(zkit_ens *ens, ErrorFuncP ef) {
    if (!ens || !ens->a.n) return nullptr;
    zkit_majorobj *major = major_of(ens);
    PropAccess natoms, heavy, weight, hash;
    ZBinitPacs(ef, &natoms, &heavy, &weight, &hash, nullptr);
    if (!ZBneed(ZBPROP(kM_NATOMS), major, 0, ef, &natoms)) return nullptr;
    if (ens->m.n == 1) return ens->m.first;
    if (!ZBneed(ZBPROP("M_HEAVY_ATOM_COUNT"), major, 0, ef, &heavy)) return nullptr;
    bool weights = false, hashes = false;
    zkit_chemobj *best = ens->m.first;
    for (zkit_chemobj *m = best ? best->next : nullptr; m; m = m->next) {
        const int h = geti(heavy, m), hb = geti(heavy, best);
        if (h != hb) {
            if (h > hb) best = m;
            continue;
        }
        const int n = geti(natoms, m), nb = geti(natoms, best);
        if (n != nb) {
            if (n > nb) best = m;
            continue;
        }
        if (!weights) {
            if (!ZBneed(ZBPROP(kM_WEIGHT), major, 0, ef, &weight)) return nullptr;
            weights = true;
        }
        const double w = getd(weight, m), wb = getd(weight, best);
        // For a best weight of 200, differences under 0.002 are a tie. The plain inequality is
        // needed for two zero weights: the tolerance is then zero, and 0 < 0 would make them count
        // as different.
        if (w != wb && !(std::fabs(w - wb) < kWeightTolerance * std::fabs(wb))) {
            if (w > wb) best = m;
            continue;
        }
        if (!hashes) {
            // The molecule codes come with the ensemble code, which stores
            // them: asked for alone they have no computation.
            if (!ZBneedValid(ZBPROP("M_HASHISY"), major, nullptr, &hash))
                ZBneed(ZBPROP("E_HASHISY"), major, 0, ef, nullptr);
            if (!ZBneedValid(ZBPROP("M_HASHISY"), major, nullptr, &hash) &&
                !ZBneed(ZBPROP("M_HASHISY"), major, 0, ef, &hash))
                return nullptr;
            hashes = true;
        }
        // Strictly greater, so on a complete tie the earlier molecule stays.
        if (getu(hash, m) > getu(hash, best)) best = m;
    }
    return best;
}

}  // extern "C"
