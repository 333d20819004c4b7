// Molecular weights, element counts and molecular formulas of an ensemble
// and of each of its molecules.  Weights add the atomic weights and, by
// default, the implicit hydrogens; formulas list carbon and hydrogen first
// when carbon is present and the other elements alphabetically, deuterium
// and tritium apart, with an optional charge suffix, as plain text or HTML.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "compute/zkit_prop_int.h"
#include "types/zkit_types_internal.h"

using namespace zkprop;

namespace {

// Atoms outside every molecule (number 0) belong to none.
inline bool in_mol(int k, size_t nmols) { return k >= 1 && static_cast<size_t>(k) <= nmols; }

// The per-ensemble or per-molecule sums a formula adds to the counts.
struct FormulaSums {
    long implicith;  // implicit hydrogens
    long charge;     // formal charges of the normal atoms
    long deuterium;  // normal hydrogen atoms of isotope 2
    long tritium;    // normal hydrogen atoms of isotope 3
};

// The largest count each vector kind holds; a count past it is stored as
// this ceiling, so a stored ceiling means "this many or more".
constexpr int32_t kShortCountCeiling = INT16_MAX;
constexpr int32_t kSparseCountCeiling = static_cast<int32_t>(kSparseValueLimit - 1);

// Atom counts by element, read from a short vector or from a sparse vector
// whose words hold the element in the low 10 bits and the count above them.
// A count held at its ceiling is taken from the exact row when one is given.
struct ElementCounts {
    const PropValue *v;
    bool sparse;
    const int32_t *exact = nullptr;  // counted from the atoms, entries 0 .. size() - 1
    // A sparse word's element and count.
    static int element_of(int32_t word) { return word & 1023; }
    static long count_of(int32_t word) { return word >> 10; }
    long ceiling() const { return sparse ? kSparseCountCeiling : kShortCountCeiling; }
    // One more than the largest element counted.
    int size() const {
        if (!v) return 0;
        if (!sparse) return static_cast<int>(v->sv.size);
        return v->siv.size ? element_of(v->siv.elements[v->siv.size - 1]) + 1 : 0;
    }
    long count(int z) const {
        const long n = stored(z);
        return exact && n == ceiling() ? exact[z] : n;
    }
    long stored(int z) const {
        if (!v) return 0;
        if (!sparse) return z >= 0 && static_cast<uint32_t>(z) < v->sv.size ? v->sv.elements[z] : 0;
        for (uint32_t i = 0; i < v->siv.size; i++)
            if (element_of(v->siv.elements[i]) == z) return count_of(v->siv.elements[i]);
        return 0;
    }
    // Whether some count is held at the ceiling of its vector kind.
    bool held() const {
        if (!v) return false;
        if (!sparse) return std::find(v->sv.elements, v->sv.elements + v->sv.size, kShortCountCeiling) !=
                            v->sv.elements + v->sv.size;
        for (uint32_t i = 0; i < v->siv.size; i++)
            if (count_of(v->siv.elements[i]) == ceiling()) return true;
        return false;
    }
};

// Writes n after a symbol: nothing for 1, the number otherwise, as a
// subscript in HTML.
void append_count(std::string &s, long n, bool html) {
    if (n < 2) return;
    char buf[48];
    std::snprintf(buf, sizeof buf, html ? "<SUB>%ld</SUB>" : "%ld", n);
    s += buf;
}

std::string formula_text(const ElementCounts &counts, const FormulaSums &sums, bool usecharges,
                         bool html) {
    const int size = counts.size();
    const bool organic = size > 6 && counts.count(6) > 0;
    const int32_t *order = organic ? organic_esymbol_sequence : inorganic_esymbol_sequence;
    std::string s;
    for (int i = 0; order[i] >= 0; i++) {
        const int z = order[i];
        if (z >= size) continue;
        long n = counts.count(z);
        if (z == 1) n += sums.implicith;
        if (n <= 0) continue;
        if (z != 1) {
            s += eldata[z].symbol ? eldata[z].symbol : "?";
            append_count(s, n, html);
            continue;
        }
        const long h = n - sums.deuterium - sums.tritium;
        if (h != 0) {
            s += "H";
            append_count(s, h, html);
        }
        if (sums.deuterium > 0) {
            s += "D";
            append_count(s, sums.deuterium, html);
        }
        if (sums.tritium > 0) {
            s += "T";
            append_count(s, sums.tritium, html);
        }
    }
    if (usecharges && sums.charge != 0) {
        if (html) s += "<SUP>";
        const char sign = sums.charge > 0 ? '+' : '-';
        const long q = sums.charge > 0 ? sums.charge : -sums.charge;
        if (q <= 3) {
            s.append(static_cast<size_t>(q), sign);
        } else {
            char buf[48];
            std::snprintf(buf, sizeof buf, "%c%ld", sign, q);
            s += buf;
        }
        if (html) s += "</SUP>";
    }
    return s;
}

// The inputs every computation here reads, with the molecules in list order.
struct WeightInputs {
    zkit_ens *ens;
    ErrorFuncP ef;
    bool permol;
    PropAccess el, at, mn;
    zkit_chemobj **mols = nullptr;  // the molecules in list order (per-molecule values)
    size_t nm = 0;                  // their number
    WeightInputs(zkit_ens *e, ErrorFuncP f, bool per) : ens(e), ef(f), permol(per) {}
    ~WeightInputs() { ZBfree(mols); }
    WeightInputs(const WeightInputs &) = delete;
    WeightInputs &operator=(const WeightInputs &) = delete;
    size_t nmols() const { return permol ? nm : 1; }
    // The slot an atom adds to, -1 for none; always 0 for the ensemble.
    long slot_of(const zkit_chemobj *a) const {
        if (!permol) return 0;
        const int k = geti(mn, a);
        return in_mol(k, nm) ? k - 1 : -1;
    }
    int fetch() {
        zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
        ZBinitPacs(ef, &el, &at, &mn, nullptr);
        if (!ZBneedMulti(major, ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at,
                         ZBPROP(0)))
            return 0;
        if (permol) {
            if (!ZBneed(ZBPROP(kA_MOL_NUMBER), major, 0, ef, &mn)) return 0;
            if (ens->a.n && !ens->m.n && !ZBconstructMolecules(ens, ef)) return 0;
            nm = ens->m.n;
            mols = static_cast<zkit_chemobj **>(ZBcalloc((nm ? nm : 1) * sizeof *mols));
            if (!mols) return ZBerror(ef, 1);
            size_t i = 0;
            for (zkit_chemobj *m = ens->m.first; m && i < nm; m = m->next) mols[i++] = m;
            nm = i;
        }
        ensure_scope(&el);
        return 1;
    }
    zkit_chemobj *target(size_t i) const {
        return permol ? mols[i] : reinterpret_cast<zkit_chemobj *>(ens);
    }
    // Counts the atoms by element into rows of `size` entries, one row per
    // target: entry z for a normal atom of element z below size, entry 0
    // for every other atom.
    void count_elements(int size, HeapArray<int32_t> &counts) const {
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            const long k = slot_of(o);
            if (k < 0) continue;
            const int z = geti(el, o);
            const bool normal = geti(at, o) == kAtomNormal && z >= 1 && z < size;
            counts[static_cast<size_t>(k) * static_cast<size_t>(size) + (normal ? z : 0)]++;
        }
    }
};

int weights(zkit_ens *ens, PropAccessP pac, bool permol, ErrorFuncP ef) {
    WeightInputs in(ens, ef, permol);
    if (!in.fetch()) return 0;
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    const bool implicith = ZBgetBooleanPropCompParameter(params(pac->ps), "useimplicith", 1, nullptr);
    PropAccess w, hn;
    ZBinitPacs(ef, &w, &hn, nullptr);
    if (!ZBneed(ZBPROP(kA_WEIGHT), major, 0, ef, &w)) return 0;
    if (implicith && !ZBneed(ZBPROP(kA_HYDROGENS_NEEDED), major, 0, ef, &hn)) return 0;
    HeapArray<double> sum(in.nmols());
    if (!sum.ok()) return ZBerror(ef, 1);
    const double hw = eldata[1].weight;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        if (!in_scope(in.el, o)) continue;
        const long k = in.slot_of(o);
        if (k < 0) continue;
        sum[static_cast<size_t>(k)] += getd(w, o);
        if (implicith && geti(hn, o) > 0) sum[static_cast<size_t>(k)] += geti(hn, o) * hw;
    }
    for (size_t i = 0; i < in.nmols(); i++) setd(*pac, in.target(i), sum[i]);
    return 1;
}

int element_counts(zkit_ens *ens, PropAccessP pac, bool permol, ErrorFuncP ef) {
    WeightInputs in(ens, ef, permol);
    if (!in.fetch()) return 0;
    // Every vector has one entry more than the largest element of the
    // ensemble's normal atoms.  A stored element number past the table
    // counts as unknown (entry 0) and does not size the vectors.
    int size = 1;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int z = geti(in.el, o);
        if (geti(in.at, o) == kAtomNormal && z <= ZB_MAXELEMENT && z + 1 > size) size = z + 1;
    }
    const PropValueType type = pac->ps ? pac->ps->pvtype : P_SHORTVEC;
    const bool sparse = type == P_SPARSEINTVEC;
    HeapArray<int32_t> counts(in.nmols() * static_cast<size_t>(size));
    if (!counts.ok()) return ZBerror(ef, 1);
    in.count_elements(size, counts);
    ContextP ctx = ens->context;
    for (size_t i = 0; i < in.nmols(); i++) {
        PropValue *v = cell(*pac, in.target(i));
        if (!v) continue;
        const int32_t *row = &counts[i * static_cast<size_t>(size)];
        if (!sparse) {
            if (!ZBresizeVector(v, size, P_SHORTVEC, ctx, ef)) return 0;
            for (int z = 0; z < size; z++)
                v->sv.elements[z] = static_cast<int16_t>(std::min(row[z], kShortCountCeiling));
            continue;
        }
        int present = 0;
        for (int z = 0; z < size; z++) present += row[z] > 0;
        if (!ZBresizeVector(v, present, P_SPARSEINTVEC, ctx, ef)) return 0;
        int j = 0;
        for (int z = 0; z < size; z++)
            if (row[z] > 0) v->siv.elements[j++] = z + std::min(row[z], kSparseCountCeiling) * 1024;
    }
    return 1;
}

int formulas(zkit_ens *ens, PropAccessP pac, bool permol, ErrorFuncP ef) {
    WeightInputs in(ens, ef, permol);
    if (!in.fetch()) return 0;
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    const char *list = params(pac->ps);
    const bool usecharges = ZBgetBooleanPropCompParameter(list, "usecharges", 0, nullptr);
    const bool implicith = ZBgetBooleanPropCompParameter(list, "useimplicith", 1, nullptr);
    const bool html = ZBgetEnumPropCompParameter(list, "format", "ascii:html", 0, nullptr) == 1;
    PropAccess cnt, ch, hn, iso;
    ZBinitPacs(ef, &cnt, &ch, &hn, &iso, nullptr);
    if (!ZBneed(ZBPROP(permol ? kM_ELEMENT_COUNT : kE_ELEMENT_COUNT), major, 0, ef, &cnt)) return 0;
    if (usecharges && !ZBneed(ZBPROP(kA_FORMAL_CHARGE), major, 0, ef, &ch)) return 0;
    if (implicith && !ZBneed(ZBPROP(kA_HYDROGENS_NEEDED), major, 0, ef, &hn)) return 0;
    const bool isotopes = ZBneedValid(ZBPROP(kA_ISOTOPE), major, ef, &iso) != 0;
    if (implicith) ensure_scope(&hn);
    HeapArray<FormulaSums> sums(in.nmols());
    if (!sums.ok()) return ZBerror(ef, 1);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const long k = in.slot_of(o);
        if (k < 0) continue;
        FormulaSums &s = sums[static_cast<size_t>(k)];
        if (implicith && in_scope(hn, o) && geti(hn, o) > 0) s.implicith += geti(hn, o);
        if (geti(in.at, o) != kAtomNormal) continue;
        if (usecharges) s.charge += geti(ch, o);
        if (isotopes && geti(in.el, o) == 1) {
            const int i = geti(iso, o);
            s.deuterium += i == 2;
            s.tritium += i == 3;
        }
    }
    const bool sparse = cnt.ps && cnt.ps->pvtype == P_SPARSEINTVEC;
    // A count held at its vector's ceiling stands for more atoms than the
    // vector holds; such formulas take their counts from the atoms.
    int size = 0;
    bool held = false;
    for (size_t i = 0; i < in.nmols(); i++) {
        const ElementCounts counts{cell(cnt, in.target(i)), sparse};
        size = std::max(size, counts.size());
        held = held || counts.held();
    }
    std::optional<HeapArray<int32_t>> exact;
    if (held) {
        exact.emplace(in.nmols() * static_cast<size_t>(size));
        if (!exact->ok()) return ZBerror(ef, 1);
        in.count_elements(size, *exact);
    }
    for (size_t i = 0; i < in.nmols(); i++) {
        ElementCounts counts{cell(cnt, in.target(i)), sparse};
        if (exact) counts.exact = &(*exact)[i * static_cast<size_t>(size)];
        const std::string text = formula_text(counts, sums[i], usecharges, html);
        if (!ZBreplaceStringPacValue(pac, in.target(i), text.c_str(), ef)) return 0;
    }
    return 1;
}

}  // namespace

extern "C" int ZBgetMolWeights(PropAccessP pac) {
    if (!pac || !pac->ctl || !pac->ctl->father) return 0;
    auto *ens = reinterpret_cast<zkit_ens *>(pac->ctl->father);
    ErrorFuncP ef = pac->errfunc;
    switch (code_of(pac)) {
        case kE_WEIGHT: return weights(ens, pac, false, ef);
        case kM_WEIGHT: return weights(ens, pac, true, ef);
        case kE_ELEMENT_COUNT: return element_counts(ens, pac, false, ef);
        case kM_ELEMENT_COUNT: return element_counts(ens, pac, true, ef);
        case kE_FORMULA: return formulas(ens, pac, false, ef);
        case kM_FORMULA: return formulas(ens, pac, true, ef);
        default: return 0;  // not served here, without a message
    }
}
