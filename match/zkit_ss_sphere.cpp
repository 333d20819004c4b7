// The search step of substructure matching with an ensemble as the query:
// the query side of the shared search (zkit_ss_search_int.h) over the query
// ensemble's atoms and bonds, and its full-match step, which applies the
// first-atom, absent-bond and terminal rules, the mode's distinctness, the
// check callback and the scored modes, and stores the match.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "match/zkit_ss_phase2_int.h"
#include "match/zkit_ss_search_int.h"
#include "objects/zkit_objects_int.h"
#include "zkit_ss.h"
#include "runtime/zkit_entry_int.h"

namespace zkss {

namespace {

using namespace search;

// Every anchored pair of atoms is part of the mapping: a query anchor is
// mapped, a structure anchor matched, and a pair given on both sides maps
// the one onto the other.  Pairs given by labels alone are not checked here.
bool anchors_hold(MatchP r) {
    const AnchorTable *t = r->atable;
    for (int i = 0; t && t->anchors && i < t->nanchor; i++) {
        const AnchorAtomPair &p = t->anchors[i];
        if (p.ssatom && zkedit::ens_of(p.ssatom) != r->ss.cd.ep) return false;
        if (p.statom && zkedit::ens_of(p.statom) != r->st.cd.ep) return false;
        if (p.ssatom && !r->ss.amatch[p.ssatom->idx].amatched) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "anchor ss atom %ld is not matched", zkss::label(r->ss.cd.alabel, p.ssatom));
            return false;
        }
        if (p.statom && !r->st.amatch[p.statom->idx].amatched) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "anchor st atom %ld is not matched", zkss::label(r->st.cd.alabel, p.statom));
            return false;
        }
        if (p.ssatom && p.statom) {
            zkit_atom *img = r->ss.amatch[p.ssatom->idx].apst;
            if (img != p.statom) {
                if (traced())
                    ZBtrace(ZB_TRACE_SS, "anchor ss atom %ld is not mapped on anchor st atom %ld, but on st atom %ld",
                            zkss::label(r->ss.cd.alabel, p.ssatom), zkss::label(r->st.cd.alabel, p.statom),
                            img ? zkss::label(r->st.cd.alabel, img) : -1L);
                return false;
            }
        }
    }
    return true;
}

constexpr int kPad = 2147483647;

// The sign of a descriptor cell (-1, 0 or 1): a cell holds any int, as an
// XDR image or a text fills it, and the products of the stereo tests are
// taken of the signs, which cannot wrap.
int sign(int v) { return (v > 0) - (v < 0); }

// The parity of the labels of the other normal neighbours of query atom q
// (skipping bond skip) that are mapped, times that of their images' labels
// in the same order; the lists padded to `pad` entries.  n receives the
// number of mapped neighbours, ranks the rank pairs when asked for.
int neighbour_parity(MatchP r, zkit_atom *q, const zkit_bond *skip, int pad, int *n,
                     int (*ranks)[2] = nullptr) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    int ql[8], sl[8];
    int k = 0;
    for (uint32_t i = 0; i < q->nabonds && k < 6; i++) {
        zkit_bond *b = q->bonds[i];
        if (!b || b == skip || !(iv(qc.btype, b) & kBondNormal)) continue;
        zkit_atom *x = other(b, q);
        zkit_atom *img = x ? r->ss.amatch[x->idx].apst : nullptr;
        if (!img || (obj(x)->bits & qc.exclslots_atoms)) continue;
        ql[k] = static_cast<int>(label(qc.alabel, x));
        sl[k++] = static_cast<int>(label(sc.alabel, img));
    }
    *n = k;
    if (ranks)
        for (int i = 0; i < k; i++) {
            ranks[i][0] = ranks[i][1] = 1;
            for (int j = 0; j < k; j++) {
                if (ql[j] < ql[i]) ranks[i][0]++;
                if (sl[j] < sl[i]) ranks[i][1]++;
            }
        }
    while (k < pad) ql[k] = sl[k] = kPad, k++;
    return ZBparitySort(ql, k) * ZBparitySort(sl, k);
}

// The normal-bond degree of an atom on one side.
int normal_degree(const CoreMatchData &cd, const zkit_atom *a) {
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++)
        if (a->bonds[i] && (iv(cd.btype, a->bonds[i]) & kBondNormal)) n++;
    return n;
}

// The allene rule (odd cumulated chains with a stereo centre): the ligands
// of the two chain ends on the query side and their images, against the
// two centres' descriptors.  False rejects.
bool allenes_ok(MatchP r, zkit_ens *e) {
    CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    if (!qc.has_astereo || !sc.has_astereo || r->returning) return true;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        zkit_atom *q = as_atom(o);
        zkit_atom *s = r->ss.amatch[q->idx].apst;
        const int kind = iv(r->ss.allene, q);
        const int dq = iv(qc.astereo, q);
        if (!s || (o->bits & qc.exclslots_atoms) || (kind != 1 && kind != 2) || !dq) continue;
        zkit_chemobj *qcentre = nullptr, *scentre = nullptr;
        zkit_atom *qe[2], *qv[2][2], *se[2], *sv[2][2];
        const int nq = ZBgetAlleneAtoms(q, &r->ss.allene, &qc.btype, &qc.border, &qcentre, &qe[0], &qv[0][0],
                                        &qv[0][1], &qe[1], &qv[1][0], &qv[1][1]);
        const int ns = ZBgetAlleneAtoms(s, &r->st.allene, &sc.btype, &sc.border, &scentre, &se[0], &sv[0][0],
                                        &sv[0][1], &se[1], &sv[1][0], &sv[1][1]);
        if (nq <= 0 || ns <= 0 || !(nq & 1) || !(ns & 1) || qcentre != obj(q) || scentre != obj(s)) continue;
        const int ds = iv(sc.astereo, s);
        if (!ds) {
            if ((r->cmpflags & 0x800000000000ull) ||
                (bits_field(aquery(qc, q), r->pfcache.aquery_flags_idx) & 0x100000))
                continue;
            return trace_reject("match rejected because of allene system mismatch");
        }
        int ql[4] = {0, 0, 0, 0}, sl[4] = {0, 0, 0, 0};
        bool complete = true;
        for (int end = 0; end < 2 && complete; end++) {
            zkit_atom *a = qe[end];
            int k = 0;
            for (uint32_t i = 0; a && i < a->nabonds && k < 2; i++) {
                zkit_bond *b = a->bonds[i];
                zkit_atom *x = b && (iv(qc.btype, b) & kBondNormal) ? other(b, a) : nullptr;
                if (!x || x == qv[end][0] || x == qv[end][1]) continue;
                zkit_atom *img = r->ss.amatch[x->idx].apst;
                if (!img) {
                    // A ligand without image gives no reference: the allene
                    // is not tested.
                    complete = false;
                    break;
                }
                ql[2 * end + k] = static_cast<int>(label(qc.alabel, x));
                sl[2 * end + k++] = static_cast<int>(label(sc.alabel, img));
            }
        }
        if (!complete) continue;
        if (sign(ds) * sign(dq) * ZBparitySort(ql, 4) * ZBparitySort(sl, 4) < 0)
            return trace_reject("match rejected because of allene system mismatch");
    }
    return true;
}

// Atom and bond stereo of a complete mapping (cmpflags 0x4 or 0x200000):
// the label stereo of each query centre and double bond against its
// image's, through the parities of the neighbour labels on both sides.
// A query tree on the centre or bond (under its tree switch) is evaluated
// with that parity: its stereo nodes compare the image's descriptor in the
// query's frame.
bool stereo_tree_ok(MatchP r, const Tree *t, uint64_t on, void *q, void *s, int parity) {
    if (!t || !(r->cmpflags & on)) return true;
    auto *top = static_cast<FeatureTreeP>(t->tr);
    return top && ZBmatchQueryTree(top, obj(q), obj(s), top->flags, parity, 0, r) != 0;
}

bool stereo_ok(MatchP r, zkit_ens *e) {
    if (!(r->cmpflags & (0x4 | 0x200000))) return true;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    auto fail = [](const char *why) { return trace_reject(why); };
    if (qc.has_astereo && sc.has_astereo) {
        for (StereoGroupMatch &g : r->st.stereogroupmatch) g = StereoGroupMatch{0, -1, 0};
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            zkit_atom *q = as_atom(o);
            const int dq = iv(qc.astereo, q);
            zkit_atom *s = r->ss.amatch[q->idx].apst;
            if (!dq || !s || (o->bits & qc.exclslots_atoms)) continue;
            if (iv(r->st.allene, s) == 2) continue;  // an allene centre: the allene rule
            const int ds = iv(sc.astereo, s);
            if (!ds) {
                if ((r->cmpflags & 0x800000000000ull) ||
                    (bits_field(aquery(qc, q), pf.aquery_flags_idx) & 0x100000))
                    continue;
                return fail("atom stereo match for sphere failed");
            }
            int gq = qc.has_astereogroup ? iv(qc.astereogroup, q) : 0;
            int gs = sc.has_astereogroup ? iv(sc.astereogroup, s) : 0;
            if (!gq) gq = 99;
            if (!gs) gs = 99;
            if ((gq == 99 || (gq < 0 && gs > 0)) && gs != 99) return fail("atom stereo match for sphere failed");
            const int dn = normal_degree(qc, q) - normal_degree(sc, s);
            if (dn > 1 || dn < -1) continue;
            int n = 0, ranks[8][2];
            const int p = neighbour_parity(r, q, nullptr, 4, &n, ranks);
            if (n < 3 || n > 4) continue;
            if (dq >= 2 && dq <= 4) {
                if (ds < 2 || ds > 4) return fail("atom stereo match for sphere failed");
                if (n != 4) continue;
                int perm[5] = {0, 0, 0, 0, 0};
                for (int i = 0; i < 4; i++) perm[ranks[i][0]] = ranks[i][1];
                if (ZBmapSquarePlanarStereo(dq, perm[1], perm[2], perm[3], perm[4]) != ds)
                    return fail("atom stereo match for sphere failed");
                continue;
            }
            if (ds != 1 && ds != -1) return fail("atom stereo match for sphere failed");
            if (!stereo_tree_ok(r, query_tree(aquery(qc, q), pf.aquery_query_idx), 0x4000000, q, s, p))
                return fail("atom stereo tree check failed");
            // (ds and p are signs here, and so is the query's descriptor
            // taken: a cell may hold any int)
            const int rr = sign(dq) * ds * p;
            if ((r->cmpflags & 0x200000) && gq == 99) {
                StereoGroupMatch &g = r->st.stereogroupmatch[0];
                if (g.match_staidx < 0) g = StereoGroupMatch{rr, static_cast<int>(s->idx), gs};
                else if (g.match_result != rr) return fail("atom stereo match for sphere failed");
            } else if (gq == 99 || gq < -32 || gq > 31) {
                if (rr < 0) return fail("atom stereo match for sphere failed");
            } else {
                StereoGroupMatch &g = r->st.stereogroupmatch[gq + 32];
                if (g.match_staidx < 0) g = StereoGroupMatch{rr, static_cast<int>(s->idx), gs};
                else if (g.match_result != rr || (gq < 0 && g.match_stgroup != gs))
                    return fail("atom stereo match for sphere failed");
            }
        }
    }
    if (qc.has_bstereo && sc.has_bstereo) {
        for (zkit_chemobj *o = e->b.first; o; o = o->next) {
            zkit_bond *b = as_bond(o);
            const int dq = iv(qc.bstereo, b);
            zkit_bond *c = r->ss.bmatch[b->idx].bpst;
            if (!dq || !c || b->nbatoms != 2) continue;
            zkit_atom *s0 = r->ss.amatch[b->atoms[0]->idx].apst, *s1 = r->ss.amatch[b->atoms[1]->idx].apst;
            if (s0 && s1 && iv(r->st.allene, s0) == 3 && iv(r->st.allene, s1) == 3) continue;
            const int ds = iv(sc.bstereo, c);
            if (!ds) {
                if ((r->cmpflags & 0x1000000000000ull) ||
                    (bits_field(bquery(qc, b), pf.bquery_flags_idx) & 0x80))
                    continue;
                return fail("bond stereo match for sphere failed");
            }
            int n0 = 0, n1 = 0;
            const int p = neighbour_parity(r, b->atoms[0], b, 2, &n0) * neighbour_parity(r, b->atoms[1], b, 2, &n1);
            if (!n0 || !n1) continue;  // an end without mapped neighbours has no reference
            if (!stereo_tree_ok(r, query_tree(bquery(qc, b), pf.bquery_query_idx), 0x8000000, b, c, p))
                return fail("bond stereo match for sphere failed");
            if (sign(ds) * sign(dq) * p < 0) return fail("bond stereo match for sphere failed");
            if (traced())
                ZBtrace(ZB_TRACE_SS, "bond stereo match for ss bond %ld-%ld ok", label(qc.alabel, b->atoms[0]),
                        label(qc.alabel, b->atoms[1]));
        }
    }
    return true;
}

// The query side of an ensemble query, by the atoms' and bonds' list
// positions (the query's lists are indexed by the record's init).
struct EnsQuery {
    MatchP r;
    zkit_ens *e;
    std::vector<int> order;
    std::vector<zkit_atom *> atomv;
    std::vector<zkit_bond *> bondv;
    // Generic group atoms in list order, their claims and walk stack, and
    // the claimed pairs handed to the highlights of a stored match.
    std::vector<zkit_atom *> generic;
    GenericClaims claims;
    std::vector<ExpandFrame> stack;
    std::vector<AtomPair> claimed_atoms;
    std::vector<BondPair> claimed_bonds;
    bool use_claims = false;
    int rgroups = -1;                       // open atoms or R-group bonds (-1: not looked at)
    NotToMatch avoid;                       // the query's not-to-match atoms
    std::vector<zkit_atom *> superclaims;   // structure atoms superatoms claimed
    std::vector<int> paired;                // hit flag 0x200000: query bonds paired for the hits
    int start_at = -1;                      // a start atom the caller chose (-1: the record's)
    zkit_atom *pin = nullptr;               // the only structure atom it may start on, or NULL

    explicit EnsQuery(MatchP rec) : r(rec), e(rec->ss.cd.ep) {
        order.reserve(e->a.n);
        atomv.assign(e->a.n, nullptr);
        bondv.assign(e->b.n, nullptr);
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            order.push_back(as_atom(o)->idx);
            atomv[as_atom(o)->idx] = as_atom(o);
        }
        for (zkit_chemobj *o = e->b.first; o; o = o->next) bondv[as_bond(o)->idx] = as_bond(o);
        if (r->ss.cd.has_aquery)
            for (zkit_chemobj *o = e->a.first; o; o = o->next)
                if (!(o->bits & r->ss.cd.exclslots_atoms) && generic_type(r, as_atom(o)))
                    generic.push_back(as_atom(o));
        use_claims = !generic.empty() || (r->cmpflags & 0x100000000000ull);
        avoid.prepare(r);
        if (use_claims) claims.prepare(structure_atoms(r), structure_bonds(r));
    }
    // The claimed structure atoms and bonds that are no images, as
    // highlight pairs with their claiming query atom.
    void collect_claims() {
        claimed_atoms.clear();
        claimed_bonds.clear();
        for (zkit_atom *a : claims.atomset) {
            zkit_atom *q = claims.atoms[a->idx];
            if (q && !r->st.amatch[a->idx].amatched)
                claimed_atoms.push_back(AtomPair{a, q, static_cast<int>(a->idx)});
        }
        for (zkit_bond *c : claims.bondset)
            if (!r->st.bmatch || !r->st.bmatch[c->idx].bpss)
                claimed_bonds.push_back(BondPair{c, nullptr, static_cast<int>(c->idx)});
    }
    zkit_atom *atom_ptr(int q) const { return atomv[static_cast<size_t>(q)]; }
    zkit_bond *bond_ptr(int b) const { return bondv[static_cast<size_t>(b)]; }
    size_t atom_slots() const { return atomv.size(); }
    size_t bond_slots() const { return bondv.size(); }
    const std::vector<int> &atoms() const { return order; }
    int start() const {
        if (start_at >= 0) return start_at;
        return r->ss.firstmatchap ? r->ss.firstmatchap->idx : -1;
    }
    uint32_t nbonds(int q) const { return atom_ptr(q)->nabonds; }
    int bond(int q, uint32_t k) const {
        zkit_bond *b = atom_ptr(q)->bonds[k];
        return b ? b->idx : -1;
    }
    int other(int b, int q) const {
        zkit_atom *x = zkss::other(bond_ptr(b), atom_ptr(q));
        return x ? x->idx : -1;
    }
    bool dontmatch(zkit_atom *q) const {
        const Compound *c = aquery(r->ss.cd, q);
        return c && (bits_field(c, r->pfcache.aquery_flags_idx) & kAqDontmatch);
    }
    bool takes_part(int qi) const {
        zkit_atom *q = atom_ptr(qi);
        return r->ss.amatch[qi].aused && !(q->bits & r->ss.cd.exclslots_atoms) && !dontmatch(q);
    }
    bool usable_bond(int bi) const {
        if (bi < 0) return false;
        zkit_bond *b = bond_ptr(bi);
        if (b->nbatoms != 2 || (b->bits & r->ss.cd.exclslots_bonds)) return false;
        if (!r->ss.bmatch[bi].bused) return false;
        return (iv(r->ss.cd.btype, b) & (kBondNormal | kBondComplex | kBondIonic)) != 0;
    }
    bool absent_bond(int bi) const {
        zkit_bond *b = bond_ptr(bi);
        return b->nbatoms == 2 && (iv(r->ss.cd.btype, b) & kBondNobond) &&
               !(b->bits & r->ss.cd.exclslots_bonds);
    }
    bool counted_bond(int bi) const { return !(bond_ptr(bi)->bits & r->ss.cd.exclslots_bonds); }
    long label(int q) const { return zkss::label(r->ss.cd.alabel, atom_ptr(q)); }
    bool match_atom(zkit_atom *s, int q, zkit_atom *scentre, int fragment, int memory) const {
        return ZBmatchAtom(s, atom_ptr(q), scentre, nullptr, r, fragment, memory) != 0;
    }
    bool match_bond(zkit_bond *c, int b, int q, zkit_atom *s) const {
        return ZBmatchBond(c, bond_ptr(b), atom_ptr(q), s, r) != 0;
    }
    int bond_type(int b) const { return iv(r->ss.cd.btype, bond_ptr(b)); }
    int bond_order(int b) const { return iv(r->ss.cd.border, bond_ptr(b)); }
    bool bond_aromatic(int b) const { return iv(r->ss.cd.bisaromatic, bond_ptr(b)) != 0; }
    bool tauto_h_counts(const TautoHList &h) const {
        return h.aph && !(h.aph->bits & r->ss.cd.exclslots_atoms);
    }
    // The structure atom an anchor pins query atom q to, when the table
    // names both sides; NULL when it is free.
    zkit_atom *pinned_start(int q) const {
        if (pin && q == start_at) return pin;
        const AnchorTable *t = r->atable;
        if (!t || !t->anchors || t->stanchorcnt <= 0 || t->ssanchorcnt <= 0 || q < 0) return nullptr;
        for (int i = 0; i < t->nanchor; i++)
            if (t->anchors[i].ssatom == atom_ptr(q)) return t->anchors[i].statom;
        return nullptr;
    }
    // Every structure heavy atom is matched or claimed by a generic group.
    bool heavy_atoms_covered() const {
        const CoreMatchData &sc = r->st.cd;
        const zkit_control *list = structure_atoms(r);
        for (zkit_chemobj *o = list ? list->first : nullptr; o; o = o->next) {
            zkit_atom *a = as_atom(o);
            if (iv(sc.atype, a) == kTypeNormal && iv(sc.element, a) == 1) continue;
            if (!r->st.amatch[a->idx].amatched && !claims.atoms[a->idx]) return false;
        }
        return true;
    }
    static int end_of(EnsQuery &qs, int b, int k) { return qs.bond_ptr(b)->atoms[k]->idx; }
    // Query bonds left unmapped between two mapped atoms get the structure
    // bond between the images, when the bond test accepts it, for the
    // highlights and bond hit properties of the match (taken back after).
    void pair_unmapped_bonds() {
        for (zkit_chemobj *o = e->b.first; o; o = o->next) {
            zkit_bond *b = as_bond(o);
            SSBondMatchData &d = r->ss.bmatch[b->idx];
            if (d.bpst || b->nbatoms != 2) continue;
            zkit_atom *x = r->ss.amatch[b->atoms[0]->idx].apst, *y = r->ss.amatch[b->atoms[1]->idx].apst;
            zkit_bond *c = x && y ? bond_between(x, y) : nullptr;
            if (!c || !ZBmatchBond(c, b, b->atoms[0], x, r)) continue;
            d.bpst = c;
            d.bist = static_cast<int>(c->idx);
            paired.push_back(static_cast<int>(b->idx));
        }
    }
    int full_match(Run<EnsQuery> &run);
};

// Not-to-match atoms found around a mapping: with cmpflags 0x4000 the
// matches stored from the same start pair are withdrawn too.
void withdraw_start_pair(Run<EnsQuery> &run) {
    MatchP r = run.r;
    if (!(r->cmpflags & 0x4000) || !r->matchtab) return;
    const int ss = r->ss.cd.startatom_idx, st = r->st.cd.startatom_idx;
    std::vector<std::string> kept, kepthash;
    for (int i = 0; i < r->matchcnt; i++) {
        const MatchTab &t = r->matchtab[i];
        if (t.ss_startatom_idx == ss && t.st_startatom_idx == st) continue;
        const size_t j = static_cast<size_t>(i);
        kept.push_back(j < run.entrykeys.size() ? run.entrykeys[j] : std::string());
        kepthash.push_back(j < run.entryhashes.size() ? run.entryhashes[j] : std::string());
    }
    if (ZBremoveBadNotToMatchHits(r) <= 0) return;
    run.entrykeys = std::move(kept);
    run.entryhashes = std::move(kepthash);
    run.keys.clear();
    run.hashkeys.clear();
    for (const std::string &k : run.entrykeys)
        if (!k.empty()) run.keys.insert(k);
    for (const std::string &k : run.entryhashes)
        if (!k.empty()) run.hashkeys.insert(k);
}

// Decides on the complete current mapping: 1 stored, 0 rejected.
int EnsQuery::full_match(Run<EnsQuery> &run) {
    if (!avoid.empty()) {
        r->hadbadmatch = 0;
        int bad = avoid.attached_found(&run.nsteps, run.limit);
        if (!bad && avoid.has_isolated() && r->matchcnt < r->maxmatch)
            bad = avoid.isolated_found(run.statoms, &run.nsteps, run.limit);
        if (bad < 0) {
            r->abort = 1;
            run.failed = true;
            return 0;
        }
        if (bad) {
            r->hadbadmatch = r->fragmenthadbadmatch = 1;
            withdraw_start_pair(run);
            return 0;
        }
    }
    if (traced()) ZBtrace(ZB_TRACE_SS, "start to process full match");
    if (r->matchcnt > 0 && (r->exclflags & 0x200) && !run.steps.empty()) {
        zkit_chemobj *first = e->a.first;
        if (first && r->ss.amatch[as_atom(first)->idx].apst)
            return trace_reject("match rejected because first SS atom is matched after first match");
    }
    if (r->atable && !anchors_hold(r)) return trace_reject("match rejected because of anchor mapping mismatch");
    if (!absent_bonds_ok(run, &EnsQuery::end_of)) return 0;
    if ((r->cmpflags & (0x4 | 0x200000)) && !allenes_ok(r, e)) return 0;
    if (!stereo_ok(r, e)) return 0;
    if (!ZBcheckFullRingsystemMatch(r)) return 0;
    if (!tautomer_rules_ok(run)) return 0;
    if (!mustmap_ok(r)) return 0;
    if (r->ss.has_constraint && r->st.cd.ep->a.first) {
        if (!constraints_ok(r)) return 0;
    } else {
        r->matched_conformer = r->st.has_conformers ? 0 : -1;
    }
    // Registrations of open atoms, R-group links and superatom claims live
    // for this decision only.
    struct Undo {
        EnsQuery &qs;
        ~Undo() {
            ZBunregisterOpenValencesAndRgroups(qs.r);
            undo_superatoms(qs.r, qs.superclaims);
            for (int b : qs.paired) {
                qs.r->ss.bmatch[b].bpst = nullptr;
                qs.r->ss.bmatch[b].bist = -1;
            }
            qs.paired.clear();
        }
    } undo{*this};
    if (rgroups < 0) {
        rgroups = 0;
        for (zkit_chemobj *o = e->a.first; o && !rgroups; o = o->next) rgroups = iv(r->ss.cd.atype, o) == kTypeOpen;
        for (zkit_chemobj *o = e->b.first; o && !rgroups; o = o->next) rgroups = iv(r->ss.cd.btype, o) == 0x80;
    }
    if (rgroups && !open_valences_ok(r))
        return trace_reject("match rejected because of open valence/rgroup mismatch");
    if (!terminal_rule_ok(run) || !alkyl_links_ok(r) || !components_ok(r) || !symmetry_ok(r) ||
        !varbo_ok(r))
        return 0;
    if (!ZBcheckOverlapConstraints(r)) return trace_reject("match rejected because of overlap constraint mismatch");
    run.extra_atoms = nullptr;
    run.extra_bonds = nullptr;
    if (use_claims) {
        // Claims of the generic groups live for this mapping only.
        claims.clear();
        if (!generic.empty() && !generic_groups_ok(r, generic, claims, stack)) return 0;
        if ((r->cmpflags & 0x100000000000ull) && !heavy_atoms_covered())
            return trace_reject("match rejected because of heavy atom constraint mismatch");
        collect_claims();
        run.extra_atoms = &claimed_atoms;
        run.extra_bonds = &claimed_bonds;
    }
    if (!expand_superatoms(r, superclaims))
        return trace_reject("match rejected because superatom/rgroup expansion failed");
    if (!whole_ok(r)) return 0;
    if (const int m = mcss_ok(r); m <= 0) {
        if (m < 0) {
            r->abort = 1;
            run.failed = true;
        }
        return 0;
    }
    std::string key;
    bool keyed = false;
    if (!distinct(run, &key, &keyed)) return 0;
    if (!chained_ok(run)) return 0;
    if (r->checkcallback && !r->returning && !r->checkcallback(r->checkcallbackdata, r)) return 0;
    if (r->tclcheckcallback && r->tclcheckcallback[0] && !(r->ignoreflags & 0x10)) return 0;
    const int score = r->scorefunc ? r->scorefunc(r->scoredata, r) : 0;
    const bool scored = r->mode == MATCH_BEST_SCORE || r->mode == MATCH_BEST_SCORES ||
                        r->mode == MATCH_DISTINCT_BEST_SCORES;
    if (scored && r->matchcnt > 0) {
        const int best = r->matchtab[0].score;
        if (score < best) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "score %d is too low, current best is %d, discard match", score, best);
            return 0;
        }
        if (score > best) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "score %d is higher than current best %d, discard old matches",
                        score, best);
            for (int j = 0; j < r->matchcnt; j++) {
                if (r->matchcallback)
                    r->matchcallback(r->matchcallbackdata, r, SSCALLBACK_UNREGISTER, j);
                free_match_arrays(&r->matchtab[j]);
            }
            r->matchcnt = 0;
            run.keys.clear();
            run.entrykeys.clear();
        } else if (r->mode == MATCH_BEST_SCORE) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "score %d is no improvement, current best is %d, discard match",
                        score, best);
            return 0;
        }
    }
    if (r->hitflags & 0x200000) pair_unmapped_bonds();
    const int before = r->matchcnt;
    if (!store(run, score)) {
        r->abort = 1;
        run.failed = true;
        return 0;
    }
    record_hits(r, use_claims ? &claimed_atoms : nullptr);
    if (before == 0) exclude_first_atom(r);
    after_store(run, &key, keyed);
    return 1;
}

}  // namespace

// A query without a start atom (only not-to-match molecules): 1 when one of
// them has an image among the structure atoms of the list, else 0.
int isolated_only(MatchP r, EnsQuery &qs, zkit_control *list) {
    if (!qs.avoid.has_isolated()) return 0;
    std::vector<zkit_atom *> candidates;
    for (zkit_chemobj *o = list->first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (r->st.amatch[a->idx].aused && !(a->bits & r->st.cd.exclslots_atoms)) candidates.push_back(a);
    }
    long steps = 0;
    const long limit = __atomic_load_n(&globcontrol.ssmatchsteplimit, __ATOMIC_RELAXED);
    if (traced()) ZBtrace(ZB_TRACE_SS, "NULL substructure atom");
    const int found = qs.avoid.isolated_found(candidates, &steps, limit);
    r->hadbadmatch = found > 0;
    return found;
}

// The full-match decision on the mapping the record holds, outside a run
// of the search: the run state the rules read (search order, images per
// level, distinctness keys and claims of the stored matches) is rebuilt
// from the record.
int full_match_of_record(MatchP r) {
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->ss.bmatch || !r->st.amatch || !r->st.cd.ep) return 0;
    EnsQuery qs(r);
    Run<EnsQuery> run;
    run.r = r;
    run.qs = &qs;
    build_order(run);
    zkit_ens *st = r->st.cd.ep;
    size_t maxidx = 0;
    for (zkit_chemobj *o = st->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        maxidx = std::max<size_t>(maxidx, a->idx + 1);
        if (r->st.amatch[a->idx].aused && !(a->bits & r->st.cd.exclslots_atoms)) run.statoms.push_back(a);
    }
    run.uses.assign(maxidx, 0);
    run.frames.assign(run.steps.size(), Frame{0, nullptr, nullptr, nullptr, false, false});
    for (size_t k = 0; k < run.steps.size(); k++) {
        zkit_atom *img = r->ss.amatch[run.steps[k].q].apst;
        run.frames[k].img = img;
        if (img && img->idx < maxidx) run.uses[img->idx]++;
    }
    run.limit = __atomic_load_n(&globcontrol.ssmatchsteplimit, __ATOMIC_RELAXED);
    if (r->mode == MATCH_NOCOMMON) run.claimed.assign(maxidx, 0);
    // Keys of the stored matches: each entry's images put in place for a
    // moment (atoms from its per-atom images, bonds from its highlights).
    if (r->matchcnt > 0) {
        const size_t nq = qs.atom_slots(), nb = qs.bond_slots();
        std::vector<zkit_atom *> aimg(nq);
        std::vector<zkit_bond *> bimg(nb);
        for (size_t q = 0; q < nq; q++) aimg[q] = r->ss.amatch[q].apst;
        for (size_t b = 0; b < nb; b++) bimg[b] = r->ss.bmatch[b].bpst;
        std::string key;
        for (int m = 0; m < r->matchcnt; m++) {
            const MatchTab &t = r->matchtab[m];
            for (size_t q = 0; q < nq; q++) r->ss.amatch[q].apst = nullptr;
            for (size_t b = 0; b < nb; b++) r->ss.bmatch[b].bpst = nullptr;
            for (size_t i = 0; i < run.qatoms.size() && static_cast<int>(i) < t.nap; i++)
                r->ss.amatch[run.qatoms[i]].apst = t.ap[i];
            for (int i = 0; i < t.nhighlightbonds; i++) {
                const BondPair &p = t.highlightbonds[i];
                if (p.bpss && p.bpss->idx < nb) r->ss.bmatch[p.bpss->idx].bpst = p.bpst;
            }
            const bool keyed = make_key(run, &key);
            run.entrykeys.push_back(keyed ? key : std::string());
            run.entryhashes.push_back(keyed && r->mode == MATCH_UNIQUE ? run.hashkey : std::string());
            if (keyed) run.keys.insert(key);
            if (keyed && r->mode == MATCH_UNIQUE) run.hashkeys.insert(run.hashkey);
            if (!run.claimed.empty())
                for (int i = 0; i < t.nap; i++)
                    if (t.ap[i] && t.ap[i]->idx < maxidx) run.claimed[t.ap[i]->idx] = 1;
        }
        for (size_t q = 0; q < nq; q++) r->ss.amatch[q].apst = aimg[q];
        for (size_t b = 0; b < nb; b++) r->ss.bmatch[b].bpst = bimg[b];
    }
    return qs.full_match(run) > 0 ? 1 : 0;
}

namespace {

int no_cover() {
    if (traced()) ZBtrace(ZB_TRACE_SS, "substructure atoms find too few structure atoms");
    return 0;
}

// The count check on the structure's atoms taking part.
bool cover_possible(MatchP r, const zkit_control *targets) {
    CoverCheck check;
    if (!check.start(r, r->st.cd.has_aquery)) return true;
    const CoreMatchData &sc = r->st.cd;
    for (zkit_chemobj *o = targets->first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (!r->st.amatch[a->idx].aused || (a->bits & sc.exclslots_atoms)) continue;
        check.add(iv(sc.atype, a), iv(sc.element, a), iv(sc.aisaromatic, a));
    }
    return check.possible();
}

}  // namespace

bool CoverCheck::start(MatchP r, bool structure_queries) {
    const uint64_t cf = r->cmpflags;
    const CoreMatchData &qc = r->ss.cd;
    n_ = wild_ = 0;
    if (!qc.ep || !r->ss.amatch || r->overlap != SSOVERLAP_NONE || r->maxssunmapped != 0 ||
        qc.has_aquery || structure_queries || (cf & (0x10000000000ull | 0x200000000000ull)))
        return false;
    aromatic_ = (cf & 0x8) && !(cf & 0x400) && !(cf & 0x80000) && !(r->ignoreflags & 0x1);
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *q = as_atom(o);
        if (!r->ss.amatch[q->idx].aused || (o->bits & qc.exclslots_atoms)) continue;
        if (iv(qc.atype, q) != kTypeNormal) continue;
        const int z = iv(qc.element, q);
        if (z == 1) continue;
        int k = 0;
        while (k < n_ && need_[k].z != z) k++;
        if (k == n_) {
            if (n_ == kElements) continue;  // the check may leave atoms out
            need_[n_++] = Need{z, {0, 0, 0, 0}};
        }
        need_[k].count[level(iv(qc.aisaromatic, q))]++;
    }
    return n_ > 0;
}

bool CoverCheck::possible() const {
    // Per element, the query atoms of level l or above need as many
    // structure atoms of level l or above; search atoms make up the rest.
    long missing = 0;
    for (int k = 0; k < n_; k++) {
        int run = 0, worst = 0;
        for (int l = kLevels - 1; l >= 0; l--) {
            run += need_[k].count[l];
            worst = std::max(worst, run);
        }
        missing += worst;
    }
    return missing <= wild_;
}

int sphere_search(MatchP r, zkit_chemobj *structure) {
    (void)structure;
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !r->st.cd.ep) return -1;
    EnsQuery qs(r);
    if (!r->ss.firstmatchap) return isolated_only(r, qs, &r->st.cd.ep->a);
    if (!cover_possible(r, &r->st.cd.ep->a)) return no_cover();
    return run_search(r, qs);
}

int sphere_search_on(MatchP r, zkit_control *targets, search::SearchPlan *plan, bool counted) {
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !targets) return -1;
    EnsQuery qs(r);
    if (!r->ss.firstmatchap) return isolated_only(r, qs, targets);
    if (!counted && !cover_possible(r, targets)) return no_cover();
    return run_search(r, qs, targets, plan);
}

}  // namespace zkss

extern "C" {

int ZBprocessFullMatch(MatchP record) try {
    return zkss::full_match_of_record(record);
} catch (...) {
    // Undecided for want of memory: no acceptance, and the run ends.
    zkit::report_exception("ZBprocessFullMatch", record ? record->errfunc : nullptr);
    if (record) record->abort = 1;
    return 0;
}

int ZBmatchSphere(zkit_atom *st, zkit_atom *ss, MatchP r, int fragment, int atomsleft, int readpos,
                  int writepos, int phase) try {
    using namespace zkss;
    (void)atomsleft;
    (void)readpos;
    (void)writepos;
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !r->st.cd.ep) return -1;
    if (r->abort) return 0;
    if (r->matchcnt >= r->maxmatch) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "number of matches %d is >= maximum %d", r->matchcnt, r->maxmatch);
        return 0;
    }
    r->returning = 0;
    EnsQuery qs(r);
    if (!ss) return isolated_only(r, qs, &r->st.cd.ep->a);
    if (phase != 1) return -1;
    if (ss->idx >= qs.atom_slots() || qs.atom_ptr(static_cast<int>(ss->idx)) != ss) return -1;
    if (search::interrupted(r)) return -1;
    qs.start_at = static_cast<int>(ss->idx);
    if (!st) return r->ss.namatched == 0 ? run_search(r, qs) : -1;
    // Around a registered start pair: the pair is searched again as the
    // only start candidate and registered again afterwards.
    if (r->ss.amatch[ss->idx].apst != st || r->ss.namatched != 1) return -1;
    ZBunregisterAtomMatch(st, ss, r, fragment);
    qs.pin = st;
    const int n = run_search(r, qs);
    ZBregisterAtomMatch(st, ss, r, fragment);
    return n;
} catch (...) {
    // A search left for want of memory fails: never a count of none.
    zkit::report_exception("ZBmatchSphere", r ? r->errfunc : nullptr);
    if (r) r->abort = 1;
    return -1;
}

}  // extern "C"
