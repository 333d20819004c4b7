// Query fragments of a match: the overlap test between the images of the
// query molecules, the size of a query molecule, the marking of whole
// not-to-match molecules at preparation and the withdrawal of matches that
// a not-to-match finding around their start pair invalidates.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "match/zkit_ss_int.h"
#include "objects/zkit_codes_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

// A triple {query molecule, structure molecule or -1, image label or -1}.
struct Triple {
    int qmol, smol, label;
};
static_assert(sizeof(Triple) == 3 * sizeof(int), "triples are three ints");

int compare_triples(const Triple &a, const Triple &b) {
    if (a.qmol != b.qmol) return a.qmol < b.qmol ? -1 : 1;
    if (a.label != b.label) return a.label < b.label ? -1 : 1;
    return 0;
}

// Compares the images of two query molecules (runs of triples sorted by
// label): false when the overlap mode forbids their relation.  Unmapped
// atoms (label -1) are no part of an image.
bool runs_ok(const Triple *a, int na, const Triple *b, int nb, SSOverlapMode mode) {
    int i = 0, j = 0;
    while (i < na && a[i].label < 0) i++;
    while (j < nb && b[j].label < 0) j++;
    bool alacks = false, blacks = false;  // a has an atom b lacks / the reverse
    const bool mols = mode == SSOVERLAP_DISTINCTMOLS;
    while (!mols && i < na && j < nb && !(alacks && blacks)) {
        if (a[i].label < b[j].label) {
            blacks = true;
            i++;
        } else if (a[i].label > b[j].label) {
            alacks = true;
            j++;
        } else {
            i++;
            j++;
        }
    }
    if (mols) {
        // A connected query molecule has its image in one structure
        // molecule: the first mapped atoms of the two images decide.
        return !(i < na && j < nb && a[i].smol >= 0 && a[i].smol == b[j].smol);
    }
    if (i < na) blacks = true;
    if (j < nb) alacks = true;
    if (mode == SSOVERLAP_PARTIALONLY) return alacks && blacks;
    if (mode == SSOVERLAP_DISTINCTATOMS) return alacks || blacks;
    return true;
}

bool dontmatch(MatchP r, const zkit_atom *a) {
    return (bits_field(aquery(r->ss.cd, a), r->pfcache.aquery_flags_idx) & kAqDontmatch) != 0;
}

}  // namespace

extern "C" {

int ZBqsortCompareOverlap(const void *a, const void *b) {
    return compare_triples(*static_cast<const Triple *>(a), *static_cast<const Triple *>(b));
}

int ZBcheckInitializedOverlapConstraints(MatchP r, int count, int *triples) try {
    if (!r || count < 2 || !triples) return 1;
    const SSOverlapMode mode = r->overlap;
    if (mode != SSOVERLAP_PARTIALONLY && mode != SSOVERLAP_DISTINCTATOMS && mode != SSOVERLAP_DISTINCTMOLS)
        return 1;
    Triple *t = reinterpret_cast<Triple *>(triples);
    std::sort(t, t + count, [](const Triple &a, const Triple &b) { return compare_triples(a, b) < 0; });
    std::vector<std::pair<int, int>> runs;  // first, length
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && t[j].qmol == t[i].qmol) j++;
        runs.emplace_back(i, j - i);
        i = j;
    }
    for (size_t a = 0; a < runs.size(); a++)
        for (size_t b = a + 1; b < runs.size(); b++)
            if (!runs_ok(t + runs[a].first, runs[a].second, t + runs[b].first, runs[b].second, mode))
                return 0;
    return 1;
} catch (...) {
    zkit::report_exception("ZBcheckInitializedOverlapConstraints", nullptr);
    return 0;
}

int ZBcheckOverlapConstraints(MatchP r) try {
    if (!r || !r->ss.cd.ep || !r->ss.amatch) return 1;
    if (r->overlap != SSOVERLAP_PARTIALONLY && r->overlap != SSOVERLAP_DISTINCTATOMS &&
        r->overlap != SSOVERLAP_DISTINCTMOLS)
        return 1;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    std::vector<Triple> t;
    t.reserve(qc.ep->a.n);
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *s = r->ss.amatch[as_atom(o)->idx].apst;
        t.push_back(Triple{iv(qc.amolnr, o), s ? iv(sc.amolnr, s) : -1,
                           s ? static_cast<int>(label(sc.alabel, s)) : -1});
    }
    return ZBcheckInitializedOverlapConstraints(r, static_cast<int>(t.size()),
                                                reinterpret_cast<int *>(t.data()));
} catch (...) {
    zkit::report_exception("ZBcheckOverlapConstraints", nullptr);
    return 0;
}

int ZBgetSubstructureFragmentSize(MatchP r, struct zkit_atom *q, int kind, int *tautoh) {
    if (tautoh) *tautoh = 0;
    if (!r || !q || !r->ss.cd.ep || !r->ss.amatch) return 0;
    const CoreMatchData &qc = r->ss.cd;
    const int mol = iv(qc.amolnr, q);
    int n = 0;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (iv(qc.amolnr, a) != mol || !(iv(qc.atype, a) & 19) || !r->ss.amatch[a->idx].aused) continue;
        if (qc.has_aquery && (kind == 1 || kind == 2) && dontmatch(r, a) != (kind == 2)) continue;
        n++;
        if (tautoh && iv(qc.element, a) == 1)
            for (int k = 0; k < qc.ntautoh; k++)
                if (qc.tautohlist[k].aph == a) {
                    (*tautoh)++;
                    break;
                }
    }
    return n;
}

int ZBmarkExclusiveNoMatchFragments(MatchP r) try {
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->ss.cd.has_aquery) return 0;
    const CoreMatchData &qc = r->ss.cd;
    // Per query molecule: its atoms and the not-to-match ones among them
    // (of the searchable types, not excluded), with the first of those.
    struct Mol {
        int atoms = 0, avoid = 0;
        zkit_atom *first = nullptr;
    };
    std::vector<Mol> mols;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        const int m = iv(qc.amolnr, o);
        if (m < 0) continue;
        if (static_cast<size_t>(m) >= mols.size()) mols.resize(static_cast<size_t>(m) + 1);
        Mol &x = mols[static_cast<size_t>(m)];
        x.atoms++;
        zkit_atom *a = as_atom(o);
        if (excluded(qc, a) || !(iv(qc.atype, a) & 19) || !dontmatch(r, a)) continue;
        if (!x.avoid++) x.first = a;
    }
    int n = 0;
    for (const Mol &x : mols) {
        if (!x.avoid || x.avoid != x.atoms) continue;
        if (traced())
            ZBtrace(ZB_TRACE_SS, "exclusive not-to-match fragment found, start atom is %ld",
                    label(qc.alabel, x.first));
        r->ss.amatch[x.first->idx].anomatchstart = 1;
        n++;
    }
    return n;
} catch (...) {
    zkit::report_exception("ZBmarkExclusiveNoMatchFragments", nullptr);
    return 0;
}

int ZBremoveBadNotToMatchHits(MatchP r) {
    if (!r || !(r->cmpflags & 0x4000) || !r->matchtab) return 0;
    const int ss = r->ss.cd.startatom_idx, st = r->st.cd.startatom_idx;
    int kept = 0, withdrawn = 0;
    for (int i = 0; i < r->matchcnt; i++) {
        MatchTab &t = r->matchtab[i];
        if (t.ss_startatom_idx == ss && t.st_startatom_idx == st) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "remove previously accepted hit %d", i);
            // The callback is told the index in the closed-up table and may
            // read the entry there: it is moved to that place (free, as the
            // entries kept so far lie below it) and freed after the call.
            if (kept != i) r->matchtab[kept] = t;
            if (r->matchcallback) r->matchcallback(r->matchcallbackdata, r, SSCALLBACK_UNREGISTER, kept);
            free_match_arrays(&r->matchtab[kept]);
            withdrawn++;
            continue;
        }
        if (kept != i) r->matchtab[kept] = t;
        kept++;
    }
    r->matchcnt = kept;
    return withdrawn;
}

}  // extern "C"
