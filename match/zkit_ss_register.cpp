// Registration of matched pairs in a match record, for callers that build
// mappings of their own on the record (the search keeps its own counts on
// top of the same cells), and the trace printer of the current mapping.
#include <cstdio>

#include "match/zkit_ss_int.h"

using namespace zkss;

extern "C" {

// Writes both directions of the pair, the query cell of ss and the structure cell of st under the
// fragment's bit, then raises the atom count. A missing argument or cell array returns 0 before
// anything is written. Nothing looks for an earlier registration, so a repeated call counts again.
int ZBregisterAtomMatch(struct zkit_atom *st, struct zkit_atom *ss, MatchP r, int fragment) {
    if (!st || !ss || !r || !r->ss.amatch || !r->st.amatch) return 0;
    set_query_atom(r, static_cast<int>(ss->idx), st);
    set_structure_atom(r, st, ss, static_cast<int>(ss->idx), fragbit(fragment));
    r->ss.namatched++;
    return 1;
}

// Takes the same arguments as the registration it reverses: the bit cleared in the structure cell
// is the one derived from fragment.
int ZBunregisterAtomMatch(struct zkit_atom *st, struct zkit_atom *ss, MatchP r, int fragment) {
    if (!st || !ss || !r || !r->ss.amatch || !r->st.amatch) return 0;
    clear_query_atom(r, static_cast<int>(ss->idx));
    clear_structure_atom(r, st, fragbit(fragment));
    // A stereo group result bound to this structure atom goes with it.
    StereoGroupMatch *g = r->st.stereogroupmatch;
    const int me = static_cast<int>(st->idx);
    // The result is reset only when it is bound to st; one bound to another structure atom stays.
    if (g[0].match_staidx == me) g[0] = StereoGroupMatch{0, -1, 0};
    if (r->ss.cd.has_astereogroup) {
        const int grp = iv(r->ss.cd.astereogroup, ss);
        // Groups -32 to 31 map to entries 0 to 63, so group -3 is entry 29. Group 0 is passed
        // over, and the range test comes before the array access.
        if (grp >= -32 && grp <= 31 && grp != 0 && g[grp + 32].match_staidx == me)
            g[grp + 32] = StereoGroupMatch{0, -1, 0};
    }
    r->ss.namatched--;
    return 1;
}

int ZBregisterBondMatch(struct zkit_bond *st, struct zkit_bond *ss, MatchP r, int fragment) {
    if (!st || !ss || !r || !r->ss.bmatch) return 0;
    set_bond_pair(r, static_cast<int>(ss->idx), ss, st, fragbit(fragment));
    r->ss.nbmatched++;
    return 1;
}

// Touches the bond pair and its count only; the end atoms are unregistered separately.
int ZBunregisterBondMatch(struct zkit_bond *st, struct zkit_bond *ss, MatchP r, int fragment) {
    if (!st || !ss || !r || !r->ss.bmatch) return 0;
    clear_bond_pair(r, static_cast<int>(ss->idx), st, fragbit(fragment));
    r->ss.nbmatched--;
    return 1;
}

void ZBprintMatch(MatchP r, int readpos, int writepos) {
    if (!r || !r->ss.amatch || !r->ss.cd.ep) return;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    std::fprintf(stderr, "Current match SS->ST:\n");
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *q = as_atom(o);
        if (o->bits & qc.exclslots_atoms) continue;
        const SSAtomMatchData &m = r->ss.amatch[q->idx];
        if (!m.amatched) continue;
        // Without an atom pointer the stored index is printed instead, one higher: aist 4 shows as
        // 5.
        if (m.apst) std::fprintf(stderr, "%3ld -> %3ld\n", label(qc.alabel, q), label(sc.alabel, m.apst));
        else std::fprintf(stderr, "%3ld -> %3d\n", label(qc.alabel, q), m.aist + 1);
    }
    std::fprintf(stderr, "read ptr %d, write ptr %d\n", readpos, writepos);
    const long room = r->ss.natoms + 2;
    // The room of natoms + 2 caps the walk even if writepos is larger.
    for (int i = 0; r->ss.toexpand && i < writepos && i < room; i++) {
        const AtomIndexPair &p = r->ss.toexpand[i];
        if (p.ap) std::fprintf(stderr, "%ld", label(qc.alabel, p.ap));
        else std::fprintf(stderr, "%d", p.ai + 1);
        std::fprintf(stderr, i == readpos ? "R " : " ");
    }
    std::fprintf(stderr, "\n%ld atoms of %ld/%ld matched ------\n", r->ss.namatched, r->ss.natomstomatch,
                 r->ss.natoms);
}

}  // extern "C"
