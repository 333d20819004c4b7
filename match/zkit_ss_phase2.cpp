// Not-to-match ("dontmatch") query atoms: after the other query atoms are
// mapped, the search looks for an image of the not-to-match atoms around
// each mapped atom bonded to them, and for an image of each query molecule
// made only of them.  Finding one makes the mapping bad.  The search keeps
// one frame per not-to-match atom on a heap stack and writes its pairs into
// the record while it runs, taking every one back before it returns.
#include <vector>

#include "match/zkit_ss_phase2_int.h"
#include "match/zkit_ss_search_int.h"

namespace zkss {

namespace {

bool usable_qbond(MatchP r, zkit_bond *b) {
    if (!b || b->nbatoms != 2 || (b->bits & r->ss.cd.exclslots_bonds) || !r->ss.bmatch[b->idx].bused)
        return false;
    return (iv(r->ss.cd.btype, b) & (kBondNormal | kBondComplex | kBondIonic)) != 0;
}

}  // namespace

void NotToMatch::prepare(MatchP rec) {
    r = rec;
    const CoreMatchData &qc = r->ss.cd;
    if (!qc.has_aquery || !qc.ep || r->ss.natomstoavoid <= 0) return;
    for (zkit_chemobj *o = qc.ep->a.first; o && !any; o = o->next) any = avoided(as_atom(o));
    if (!any) return;
    pos.assign(qc.ep->a.n, -1);
    // The marks of whole not-to-match molecules (a reset of the record
    // clears them, so they are set again for each run).
    ZBmarkExclusiveNoMatchFragments(r);
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next)
        if (r->ss.amatch[as_atom(o)->idx].anomatchstart) starts.push_back(as_atom(o));
    // Query atoms taking part that are bonded to a not-to-match atom.
    for (zkit_chemobj *o = qc.ep->a.first; any && o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (excluded(qc, a) || avoided(a) || !r->ss.amatch[a->idx].aused) continue;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            if (usable_qbond(r, b) && avoided(zkss::other(b, a))) {
                borders.push_back(a);
                break;
            }
        }
    }
}

bool NotToMatch::avoided(const zkit_atom *a) const {
    const CoreMatchData &qc = r->ss.cd;
    if (!a || excluded(qc, a) || !r->ss.amatch[a->idx].aused) return false;
    return (bits_field(aquery(qc, a), r->pfcache.aquery_flags_idx) & kAqDontmatch) != 0;
}

// The not-to-match atoms reached from root through not-to-match atoms, in
// breadth-first order; root itself is step 0 when it is one of them.
void NotToMatch::order(zkit_atom *root) {
    for (const Step &s : steps) pos[s.q->idx] = -1;
    steps.clear();
    closures.clear();
    const bool free_root = avoided(root);
    size_t head = 0;
    if (free_root) {
        pos[root->idx] = 0;
        steps.push_back(Step{root, -1, nullptr, 0, 0});
    }
    auto expand = [&](zkit_atom *p, int ppos) {
        for (uint32_t i = 0; i < p->nabonds; i++) {
            zkit_bond *b = p->bonds[i];
            if (!usable_qbond(r, b)) continue;
            zkit_atom *x = zkss::other(b, p);
            if (!avoided(x) || pos[x->idx] >= 0) continue;
            pos[x->idx] = static_cast<int>(steps.size());
            steps.push_back(Step{x, ppos, b, 0, 0});
        }
    };
    if (!free_root) expand(root, -1);
    while (head < steps.size()) {
        zkit_atom *p = steps[head].q;
        expand(p, static_cast<int>(head++));
    }
    for (size_t k = 0; k < steps.size(); k++) {
        Step &s = steps[k];
        s.closefirst = static_cast<uint32_t>(closures.size());
        for (uint32_t i = 0; i < s.q->nabonds; i++) {
            zkit_bond *b = s.q->bonds[i];
            if (b == s.pbond || !usable_qbond(r, b)) continue;
            const int j = pos[zkss::other(b, s.q)->idx];
            if (j >= 0 && static_cast<size_t>(j) < k) closures.push_back(Closure{b, j});
        }
        s.closecount = static_cast<uint32_t>(closures.size()) - s.closefirst;
    }
}

bool NotToMatch::pair_ok(size_t k, zkit_atom *y, zkit_bond *c, zkit_atom *from, bool reuse) {
    const Step &s = steps[k];
    const STAtomMatchData &sd = r->st.amatch[y->idx];
    if (!sd.aused || (y->bits & r->st.cd.exclslots_atoms)) return false;
    if (sd.amatched) {
        // Taken in this search, or by the mapping (only an isolated
        // molecule may overlap that, in the overlap modes that allow it).
        const int j = sd.apss ? pos[sd.apss->idx] : -1;
        const bool ours = j >= 0 && static_cast<size_t>(j) < k && frames[static_cast<size_t>(j)].img == y;
        if (ours || !reuse) return false;
    }
    if (!ZBmatchAtom(y, s.q, from, nullptr, r, 0, 0)) return false;
    if (c && !ZBmatchBond(c, s.pbond, s.q, y, r)) return false;
    for (uint32_t i = 0; i < s.closecount; i++) {
        const Closure &cl = closures[s.closefirst + i];
        zkit_bond *sb = search::bond_between(y, frames[static_cast<size_t>(cl.pos)].img);
        if (!search::usable_sbond(r, sb) || !ZBmatchBond(sb, cl.qb, s.q, y, r)) return false;
    }
    return true;
}

void NotToMatch::place(size_t k, zkit_atom *y) {
    Frame &f = frames[k];
    f.img = y;
    f.saved = r->st.amatch[y->idx];
    zkit_atom *q = steps[k].q;
    set_query_atom(r, static_cast<int>(q->idx), y);
    set_structure_atom(r, y, q, static_cast<int>(q->idx), 0);
}

void NotToMatch::take_back(size_t k) {
    Frame &f = frames[k];
    if (!f.img) return;
    clear_query_atom(r, static_cast<int>(steps[k].q->idx));
    r->st.amatch[f.img->idx] = f.saved;
    f.img = nullptr;
}

int NotToMatch::search(zkit_atom *root, zkit_atom *rootimg, const std::vector<zkit_atom *> *candidates,
                       bool reuse, long *nsteps, long limit) {
    order(root);
    const size_t n = steps.size();
    if (!n) return 0;
    frames.assign(n, Frame{0, nullptr, STAtomMatchData{}});
    long level = 0;
    int result = 0;
    while (level >= 0) {
        const size_t k = static_cast<size_t>(level);
        Frame &f = frames[k];
        take_back(k);
        const Step &s = steps[k];
        zkit_atom *from = s.parent >= 0 ? frames[static_cast<size_t>(s.parent)].img : rootimg;
        zkit_atom *y = nullptr;
        zkit_bond *c = nullptr;
        bool found = false;
        while (!found) {
            if (from) {
                if (f.next >= from->nabonds) break;
                c = from->bonds[f.next++];
                if (!search::usable_sbond(r, c)) continue;
                y = zkss::other(c, from);
            } else {
                if (!candidates || f.next >= candidates->size()) break;
                y = (*candidates)[f.next++];
            }
            if (search::past_step_limit(r, limit, nsteps)) {
                result = -1;
                break;
            }
            if (search::interrupted(r)) {
                result = -1;
                break;
            }
            found = pair_ok(k, y, c, from, reuse);
        }
        if (result < 0) break;
        if (!found) {
            f.next = 0;
            level--;
            continue;
        }
        place(k, y);
        if (k + 1 < n) {
            frames[k + 1].next = 0;
            level++;
            continue;
        }
        result = 1;
        break;
    }
    for (size_t k = n; k-- > 0;) take_back(k);
    return result;
}

int NotToMatch::attached_found(long *nsteps, long limit) {
    for (zkit_atom *a : borders) {
        zkit_atom *img = r->ss.amatch[a->idx].apst;
        if (!img) continue;
        if (traced())
            ZBtrace(ZB_TRACE_SS, "continue with phase 2 expansion around SS atom %ld ST atom %ld pos %d",
                    label(r->ss.cd.alabel, a), label(r->st.cd.alabel, img), 0);
        const int f = search(a, img, nullptr, false, nsteps, limit);
        if (f) {
            if (f > 0 && traced()) ZBtrace(ZB_TRACE_SS, "full match in phase 2 is BAD");
            return f;
        }
    }
    return 0;
}

int NotToMatch::isolated_found(const std::vector<zkit_atom *> &candidates, long *nsteps, long limit) {
    const bool reuse = r->overlap >= SSOVERLAP_ANY && r->overlap <= SSOVERLAP_DISTINCTATOMS;
    for (zkit_atom *a : starts) {
        if (traced())
            ZBtrace(ZB_TRACE_SS, "continue with phase 2 expansion around SS atom %ld of full exclude fragment",
                    label(r->ss.cd.alabel, a));
        const int f = search(a, nullptr, &candidates, reuse, nsteps, limit);
        if (f) {
            if (f > 0 && traced()) ZBtrace(ZB_TRACE_SS, "full match in phase 2 for isolated fragment is BAD");
            return f;
        }
    }
    return 0;
}

}  // namespace zkss
