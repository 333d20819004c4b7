// The search step of substructure matching with an ensemble as the query:
// the query side of the shared search (zkit_ss_search_int.h) over the query
// ensemble's atoms and bonds, and its full-match step, which applies the
// first-atom, absent-bond and terminal rules, the mode's distinctness, the
// check callback and the scored modes, and stores the match.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "match/zkit_ss_search_int.h"
#include "objects/zkit_objects_int.h"
#include "zkit_ss.h"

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

// The query side of an ensemble query, by the atoms' and bonds' list
// positions (the query's lists are indexed by the record's init).
struct EnsQuery {
    MatchP r;
    zkit_ens *e;
    std::vector<int> order;
    std::vector<zkit_atom *> atomv;
    std::vector<zkit_bond *> bondv;

    explicit EnsQuery(MatchP rec) : r(rec), e(rec->ss.cd.ep) {
        order.reserve(e->a.n);
        atomv.assign(e->a.n, nullptr);
        bondv.assign(e->b.n, nullptr);
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            order.push_back(as_atom(o)->idx);
            atomv[as_atom(o)->idx] = as_atom(o);
        }
        for (zkit_chemobj *o = e->b.first; o; o = o->next) bondv[as_bond(o)->idx] = as_bond(o);
    }
    zkit_atom *atom_ptr(int q) const { return atomv[static_cast<size_t>(q)]; }
    zkit_bond *bond_ptr(int b) const { return bondv[static_cast<size_t>(b)]; }
    size_t atom_slots() const { return atomv.size(); }
    size_t bond_slots() const { return bondv.size(); }
    const std::vector<int> &atoms() const { return order; }
    int start() const { return r->ss.firstmatchap ? r->ss.firstmatchap->idx : -1; }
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
        const AnchorTable *t = r->atable;
        if (!t || !t->anchors || t->stanchorcnt <= 0 || t->ssanchorcnt <= 0 || q < 0) return nullptr;
        for (int i = 0; i < t->nanchor; i++)
            if (t->anchors[i].ssatom == atom_ptr(q)) return t->anchors[i].statom;
        return nullptr;
    }
    static int end_of(EnsQuery &qs, int b, int k) { return qs.bond_ptr(b)->atoms[k]->idx; }
    int full_match(Run<EnsQuery> &run);
};

// Decides on the complete current mapping: 1 stored, 0 rejected.
int EnsQuery::full_match(Run<EnsQuery> &run) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "start to process full match");
    if (r->matchcnt > 0 && (r->exclflags & 0x200) && !run.steps.empty()) {
        zkit_chemobj *first = e->a.first;
        if (first && r->ss.amatch[as_atom(first)->idx].apst)
            return trace_reject("match rejected because first SS atom is matched after first match");
    }
    if (r->atable && !anchors_hold(r)) return trace_reject("match rejected because of anchor mapping mismatch");
    if (!absent_bonds_ok(run, &EnsQuery::end_of)) return 0;
    if (!tautomer_rules_ok(run)) return 0;
    if (!terminal_rule_ok(run)) return 0;
    std::string key;
    bool keyed = false;
    if (!distinct(run, &key, &keyed)) return 0;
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
        } else if (r->mode == MATCH_BEST_SCORE) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "score %d is no improvement, current best is %d, discard match",
                        score, best);
            return 0;
        }
    }
    if (!store(run, score)) {
        r->abort = 1;
        run.failed = true;
        return 0;
    }
    after_store(run, &key, keyed);
    return 1;
}

}  // namespace

int sphere_search(MatchP r, zkit_chemobj *structure) {
    (void)structure;
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !r->st.cd.ep) return -1;
    EnsQuery qs(r);
    return run_search(r, qs);
}

int sphere_search_on(MatchP r, zkit_control *targets) {
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !targets) return -1;
    EnsQuery qs(r);
    return run_search(r, qs, targets);
}

}  // namespace zkss
