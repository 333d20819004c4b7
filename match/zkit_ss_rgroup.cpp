// Parts of a complete mapping beyond the one-to-one atom assignment: open
// query atoms placed on a free neighbour of their partner's image, R-group
// bonds tied to the bond between member and anchor images, and superatoms
// claiming the substituent behind their image.  Every registration made
// here lives for one full-match decision and is undone before it ends.
#include <vector>

#include "match/zkit_ss_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

constexpr int kBondDative = 0x8, kBondRgroup = 0x80;
constexpr int kBondLinks = kBondNormal | kBondComplex | kBondIonic;  // 0xc02
constexpr uint64_t kBit63 = 1ull << 63, kBit62 = 1ull << 62;
constexpr uint64_t kAqBranched = 0x40000000, kAqLinear = 0x80000000;

bool is_rgroup_bond(const CoreMatchData &qc, const zkit_bond *b) { return iv(qc.btype, b) == kBondRgroup; }

zkit_bond *linking_bond(const CoreMatchData &sc, zkit_atom *a, const zkit_atom *b, int mask) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && other(x, a) == b && (iv(sc.btype, x) & mask)) return x;
    }
    return nullptr;
}

// Pairs registered with fragment 64 (bit 63): the atom pair, the bond pair.
// An open atom of an R-group bond lands on the anchor's image, which keeps
// its own partner: only the query side is written then (and the undo sees
// it as a query atom whose image is not its partner).
void register_atom64(MatchP r, zkit_atom *s, zkit_atom *q) {
    set_query_atom(r, static_cast<int>(q->idx), s);
    if (!r->st.amatch[s->idx].amatched) set_structure_atom(r, s, q, static_cast<int>(q->idx), kBit63);
    r->ss.namatched++;
    r->ss.rgroup_registered = 1;
}

// A bond registered already in this decision stays as it is: an R-group
// bond with a mapped member tied to the anchor and an open member placed on
// the anchor's image is named twice, and the undo clears each bond once.
void register_bond64(MatchP r, zkit_bond *c, zkit_bond *qb) {
    const SSBondMatchData &qd = r->ss.bmatch[qb->idx];
    if (qd.bmatched && qd.bpst && r->st.bmatch && (r->st.bmatch[qd.bpst->idx].fragbits & kBit63)) return;
    set_bond_pair(r, static_cast<int>(qb->idx), qb, c, kBit63);
    r->ss.nbmatched++;
    r->ss.rgroup_registered = 1;
}

bool fail(const char *fmt = nullptr, long a = 0) {
    if (fmt && traced()) ZBtrace(ZB_TRACE_SS, fmt, a);
    return false;
}

// Places the open query atom p (step 1 of the open valence rule).
bool place_open(MatchP r, zkit_atom *p, bool *rgroupseen) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    if (!p->nabonds) return false;
    zkit_bond *t = nullptr, *o = nullptr;
    for (uint32_t i = 0; i < p->nabonds; i++) {
        zkit_bond *b = p->bonds[i];
        if (!b) continue;
        if (is_rgroup_bond(qc, b) && b->nbatoms >= 1 && b->atoms[0] != p) t = b;
        else o = b;
    }
    if (!o) return false;
    zkit_atom *n = other(o, p);
    if (t) {
        if (traced())
            ZBtrace(ZB_TRACE_SS, "substructure open atom %ld is part of Rgroup bond %ld", label(qc.alabel, p),
                    label(qc.blabel, t));
        *rgroupseen = true;
        zkit_atom *anchor = t->atoms[0];
        zkit_atom *v = r->ss.amatch[anchor->idx].apst;
        if (!v || !r->st.amatch[v->idx].amatched) return false;
        zkit_atom *w = n ? r->ss.amatch[n->idx].apst : nullptr;
        zkit_bond *wv = w ? linking_bond(sc, w, v, kBondLinks) : nullptr;
        if (wv) {
            register_atom64(r, v, p);
            register_bond64(r, wv, t);
            if (traced())
                ZBtrace(ZB_TRACE_SS, "found Rgroup link between ss atoms %ld,%ld and structure atoms %ld,%ld",
                        label(qc.alabel, p), label(qc.alabel, n), label(sc.alabel, v), label(sc.alabel, w));
        }
        return true;
    }
    if (!n || !r->ss.amatch[n->idx].amatched) return false;
    zkit_atom *w = r->ss.amatch[n->idx].apst;
    if (!w || !w->nabonds) return false;
    for (uint32_t i = 0; i < w->nabonds; i++) {
        zkit_bond *c = w->bonds[i];
        if (!c || c->nbatoms != 2 || !(iv(sc.btype, c) & kBondNormal)) continue;
        zkit_atom *x = other(c, w);
        if (!x || r->st.amatch[x->idx].amatched) continue;
        register_atom64(r, x, p);
        register_bond64(r, c, o);
        if (traced())
            ZBtrace(ZB_TRACE_SS, "register open valence %ld on structure atom %ld", label(qc.alabel, p),
                    label(sc.alabel, x));
        return true;
    }
    return false;
}

// The R-group bonds starting at the member atom p (step 2).
bool tie_rgroup_bonds(MatchP r, zkit_atom *p, bool *rgroupseen) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    zkit_atom *pimg = r->ss.amatch[p->idx].apst;
    for (uint32_t i = 0; i < p->nabonds; i++) {
        zkit_bond *m = p->bonds[i];
        if (!m || !is_rgroup_bond(qc, m) || m->nbatoms < 1 || m->atoms[0] != p) continue;
        *rgroupseen = true;
        if (m->nbatoms < 2) return false;
        zkit_bond *tie = nullptr;
        for (uint32_t k = 1; k < m->nbatoms && !tie; k++) {
            zkit_atom *img = r->ss.amatch[m->atoms[k]->idx].apst;
            if (img && pimg) tie = linking_bond(sc, img, pimg, kBondLinks);
        }
        // A member image not bonded to the anchor image leaves the bond
        // unmapped: the check of all R-group bonds rejects (and says which).
        if (tie) register_bond64(r, tie, m);
    }
    return true;
}

}  // namespace

namespace zkss {

bool open_valences_ok(MatchP r) {
    if (r->exclflags & 0x30) return true;
    const CoreMatchData &qc = r->ss.cd;
    bool rgroupseen = false;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *p = as_atom(o);
        if (excluded(qc, p)) continue;
        const bool ok = iv(qc.atype, p) == kTypeOpen ? place_open(r, p, &rgroupseen)
                                                      : tie_rgroup_bonds(r, p, &rgroupseen);
        if (!ok) return false;
    }
    if (!rgroupseen) return true;
    for (zkit_chemobj *o = qc.ep->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (is_rgroup_bond(qc, b) && !r->ss.bmatch[b->idx].bmatched)
            return fail("no Rgroup match for bond %ld", label(qc.blabel, b));
    }
    return true;
}

bool expand_superatoms(MatchP r, std::vector<zkit_atom *> &claimed) {
    claimed.clear();
    if (!(r->hitflags & (0x4000000ul | 0x8000000ul))) return true;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    const int64_t ff = r->pfcache.aquery_flags_idx;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *q = as_atom(o);
        if (excluded(qc, q) || iv(qc.atype, q) != kTypeSuper || !r->ss.amatch[q->idx].amatched) continue;
        zkit_atom *s = r->ss.amatch[q->idx].apst;
        if (!s || iv(sc.atype, s) != kTypeNormal) continue;
        if (traced()) ZBtrace(ZB_TRACE_SS, "expand superatom ss center %ld", label(qc.alabel, q));
        // The walk runs over s and then the atoms claimed for q, which are
        // the tail of claimed from head on (it grows while it is walked).
        const size_t head = claimed.size();
        bool branched = false;
        int attachments = 0;
        for (size_t k = head; k <= claimed.size(); k++) {
            zkit_atom *a = k == head ? s : claimed[k - 1];
            int heavy = 0;
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                if (!b || b->nbatoms != 2 || !(iv(sc.btype, b) & (kBondLinks | kBondDative))) continue;
                zkit_atom *x = other(b, a);
                if (!x || x == s) continue;  // a ring back to the image itself
                STAtomMatchData &xd = r->st.amatch[x->idx];
                if (xd.fragbits & kBit62) continue;
                if (!xd.amatched) {
                    claimed.push_back(x);
                    set_structure_atom(r, x, q, static_cast<int>(q->idx), kBit62);
                    if (traced())
                        ZBtrace(ZB_TRACE_SS,
                                "add st atom %ld as additional expansion atom to ss atom %ld expanded from %ld",
                                label(sc.alabel, x), label(qc.alabel, q), label(sc.alabel, s));
                    if (iv(sc.atype, x) == kTypeNormal && iv(sc.element, x) == 1) continue;
                    if (++heavy >= 2) {
                        if (traced())
                            ZBtrace(ZB_TRACE_SS,
                                    "superatom expansion yields branched fragment starting with st atom %ld "
                                    "on branch atom %ld with ligand %ld",
                                    label(sc.alabel, s), label(sc.alabel, a), label(sc.alabel, x));
                        branched = true;
                    }
                    continue;
                }
                // A matched neighbour: the first one of s is the attachment,
                // any other one attaches the substituent a second time.
                if (a == s && ++attachments == 1) continue;
                if (r->cmpflags & 0x40000000000ull) {
                    if (traced())
                        ZBtrace(ZB_TRACE_SS, "superatom expansion target %ld is disallowed multiple attachment",
                                label(sc.alabel, a));
                    return false;
                }
            }
        }
        if (!branched && traced()) ZBtrace(ZB_TRACE_SS, "superatom expansion yields linear fragment");
        if (qc.has_aquery) {
            const uint64_t flags = bits_field(aquery(qc, q), ff);
            if ((flags & kAqBranched) && !branched)
                return fail("required branched superatom expansion fragment at ss atom %ld not found",
                            label(qc.alabel, q));
            if ((flags & kAqLinear) && branched)
                return fail("required linear superatom expansion fragment at ss atom %ld not found",
                            label(qc.alabel, q));
        }
    }
    return true;
}

void undo_superatoms(MatchP r, std::vector<zkit_atom *> &claimed) {
    for (zkit_atom *a : claimed) clear_structure_atom(r, a, kBit62);
    claimed.clear();
}

}  // namespace zkss

extern "C" {

int ZBunregisterOpenValencesAndRgroups(MatchP r) {
    if (!r || !r->ss.rgroup_registered || !r->ss.cd.ep) return 1;
    for (zkit_chemobj *o = r->ss.cd.ep->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        SSBondMatchData &qd = r->ss.bmatch[b->idx];
        zkit_bond *c = qd.bpst;
        if (!qd.bmatched || !c || !r->st.bmatch || !(r->st.bmatch[c->idx].fragbits & kBit63)) continue;
        clear_bond_pair(r, static_cast<int>(b->idx), c, kBit63);
        r->ss.nbmatched--;
        for (uint32_t k = 0; k < b->nbatoms; k++) {
            zkit_atom *q = b->atoms[k];
            zkit_atom *s = q ? r->ss.amatch[q->idx].apst : nullptr;
            if (!s) continue;
            const STAtomMatchData &sa = r->st.amatch[s->idx];
            const bool own = (sa.fragbits & kBit63) && sa.apss == q;
            if (!own && !(iv(r->ss.cd.atype, q) == kTypeOpen && sa.apss != q)) continue;
            if (own) clear_structure_atom(r, s, kBit63);
            clear_query_atom(r, static_cast<int>(q->idx));
            r->ss.namatched--;
        }
    }
    r->ss.rgroup_registered = 0;
    if (traced()) ZBtrace(ZB_TRACE_SS, "open valences and rgroup matches unregistered");
    return 1;
}

int ZBexpandSuperatomMatches(MatchP r) try {
    if (!r || !r->ss.cd.ep || !r->st.amatch) return 0;
    std::vector<zkit_atom *> claimed;
    return expand_superatoms(r, claimed) ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBexpandSuperatomMatches", nullptr);
    return 0;
}

int ZBunregisterSuperatomExpansions(MatchP r) {
    if (!r || !r->st.cd.ep || !r->st.amatch || !(r->hitflags & (0x4000000ul | 0x8000000ul))) return 1;
    for (zkit_chemobj *o = r->st.cd.ep->a.first; o; o = o->next)
        if (r->st.amatch[as_atom(o)->idx].fragbits & kBit62) clear_structure_atom(r, as_atom(o), kBit62);
    return 1;
}

}  // extern "C"
