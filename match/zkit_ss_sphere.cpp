// The search step of substructure matching: grows a mapping of the query
// atoms onto the structure atom by atom, each query atom after a mapped
// neighbour, testing every pair with the atom and bond comparison of the
// match record and every ring-closing query bond against the structure bond
// between the images.  The search keeps one frame per query atom on a heap
// stack (never recursion as deep as the structure), registers and
// unregisters pairs in the record so its mapping state always describes the
// current path, and hands each complete mapping to the full-match step,
// which applies the mode's distinctness, the check callback and stores it.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "match/zkit_ss_int.h"
#include "objects/zkit_objects_int.h"
#include "zkit_ss.h"

namespace zkss {

namespace {

// One query atom in search order: the mapped neighbour it is reached from
// (position, bond; -1/NULL for a fragment's first atom), its fragment and the
// query bonds that close rings to atoms placed before it.
struct Step {
    zkit_atom *q;
    int parent;
    zkit_bond *pbond;
    int fragment;
    uint32_t closefirst, closecount;  // into Run::closures
};

struct Closure {
    zkit_bond *qb;
    int pos;
};

// The current choice of one search level.
struct Frame {
    uint32_t next;     // candidate cursor (bond of the parent's image, or structure atom)
    zkit_atom *img;    // chosen structure atom, NULL when none
    zkit_bond *bimg;   // structure bond to the parent's image
};

struct Run {
    MatchP r;
    std::vector<Step> steps;
    std::vector<Closure> closures;
    std::vector<zkit_bond *> absent;       // "nobond" query bonds
    std::vector<zkit_atom *> statoms;      // structure atoms taking part, list order
    std::vector<zkit_atom *> qatoms;       // query atoms taking part, list order
    std::vector<uint32_t> uses;            // per structure atom index: query atoms on it
    std::vector<Frame> frames;
    std::unordered_set<std::string> keys;  // distinctness keys of stored matches
    std::vector<char> claimed;             // MATCH_NOCOMMON: structure atoms of stored matches
    std::vector<long> keybuf;
    long nsteps = 0, limit = 0;
    bool memory_everywhere = true;         // match memory in the spheres too
    bool failed = false;
};

bool usable_qbond(MatchP r, zkit_bond *b) {
    if (!b || b->nbatoms != 2 || (b->bits & r->ss.cd.exclslots_bonds)) return false;
    if (r->ss.bmatch && !r->ss.bmatch[b->idx].bused) return false;
    return (iv(r->ss.cd.btype, b) & (kBondNormal | kBondComplex | kBondIonic)) != 0;
}

bool usable_sbond(MatchP r, zkit_bond *c) {
    if (!c || c->nbatoms != 2 || (c->bits & r->st.cd.exclslots_bonds)) return false;
    return !r->st.bmatch || r->st.bmatch[c->idx].bused;
}

bool dontmatch(MatchP r, zkit_atom *q) {
    const Compound *c = aquery(r->ss.cd, q);
    return c && (bits_field(c, r->pfcache.aquery_flags_idx) & kAqDontmatch);
}

bool takes_part(MatchP r, zkit_atom *q) {
    return r->ss.amatch[q->idx].aused && !(q->bits & r->ss.cd.exclslots_atoms) &&
           !dontmatch(r, q);
}

// Search order: breadth first from the start atom through the query bonds
// taking part, then the further fragments from the next query atom in list
// order that takes part and is not yet placed.
void build_order(Run &run) {
    MatchP r = run.r;
    zkit_ens *e = r->ss.cd.ep;
    std::vector<int> pos;  // by query atom index
    size_t maxidx = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        maxidx = std::max<size_t>(maxidx, as_atom(o)->idx + 1);
        if (takes_part(r, as_atom(o))) run.qatoms.push_back(as_atom(o));
    }
    pos.assign(maxidx, -1);
    int fragment = 0;
    auto grow = [&](zkit_atom *start) {
        fragment++;
        size_t head = run.steps.size();
        pos[start->idx] = static_cast<int>(run.steps.size());
        run.steps.push_back(Step{start, -1, nullptr, fragment, 0, 0});
        while (head < run.steps.size()) {
            zkit_atom *p = run.steps[head].q;
            const int ppos = static_cast<int>(head++);
            for (uint32_t i = 0; i < p->nabonds; i++) {
                zkit_bond *b = p->bonds[i];
                if (!usable_qbond(r, b)) continue;
                zkit_atom *x = other(b, p);
                if (!takes_part(r, x) || pos[x->idx] >= 0) continue;
                pos[x->idx] = static_cast<int>(run.steps.size());
                run.steps.push_back(Step{x, ppos, b, fragment, 0, 0});
            }
        }
    };
    zkit_atom *start = r->ss.firstmatchap;
    if (start && takes_part(r, start)) grow(start);
    for (zkit_atom *q : run.qatoms)
        if (pos[q->idx] < 0) grow(q);
    // Ring closures: every query bond taking part between two placed atoms
    // other than the bond an atom is reached by, listed at the later atom.
    for (size_t k = 0; k < run.steps.size(); k++) {
        Step &s = run.steps[k];
        s.closefirst = static_cast<uint32_t>(run.closures.size());
        for (uint32_t i = 0; i < s.q->nabonds; i++) {
            zkit_bond *b = s.q->bonds[i];
            if (b == s.pbond || !usable_qbond(r, b)) continue;
            const int j = pos[other(b, s.q)->idx];
            if (j >= 0 && static_cast<size_t>(j) < k) run.closures.push_back(Closure{b, j});
        }
        s.closecount = static_cast<uint32_t>(run.closures.size()) - s.closefirst;
    }
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (b->nbatoms == 2 && (iv(r->ss.cd.btype, b) & kBondNobond) &&
            !(b->bits & r->ss.cd.exclslots_bonds))
            run.absent.push_back(b);
    }
}

zkit_bond *bond_between(zkit_atom *a, const zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && other(x, a) == b) return x;
    }
    return nullptr;
}

uint64_t fragbit(int fragment) { return fragment > 0 && fragment <= 64 ? 1ull << (fragment - 1) : 0; }

void register_atom(Run &run, zkit_atom *s, zkit_atom *q, int fragment) {
    MatchP r = run.r;
    SSAtomMatchData &qd = r->ss.amatch[q->idx];
    qd.amatched = 1;
    qd.apst = s;
    qd.aist = static_cast<int>(s->idx);
    STAtomMatchData &sd = r->st.amatch[s->idx];
    sd.amatched = 1;
    sd.apss = q;
    sd.aiss = static_cast<int>(q->idx);
    sd.fragbits |= fragbit(fragment);
    run.uses[s->idx]++;
    r->ss.namatched++;
}

void unregister_atom(Run &run, zkit_atom *s, zkit_atom *q, int fragment) {
    MatchP r = run.r;
    SSAtomMatchData &qd = r->ss.amatch[q->idx];
    qd.amatched = 0;
    qd.apst = nullptr;
    qd.aist = -1;
    STAtomMatchData &sd = r->st.amatch[s->idx];
    sd.fragbits &= ~fragbit(fragment);
    if (--run.uses[s->idx] == 0) {
        sd.amatched = 0;
        sd.apss = nullptr;
        sd.aiss = -1;
    }
    r->ss.namatched--;
}

void register_bond(MatchP r, zkit_bond *c, zkit_bond *qb, int fragment, bool on) {
    SSBondMatchData &qd = r->ss.bmatch[qb->idx];
    qd.bmatched = on;
    qd.bpst = on ? c : nullptr;
    qd.bist = on ? static_cast<int>(c->idx) : -1;
    if (r->st.bmatch) {
        STBondMatchData &sd = r->st.bmatch[c->idx];
        sd.bpss = on ? qb : nullptr;
        sd.biss = on ? static_cast<int>(qb->idx) : -1;
        if (on) sd.fragbits |= fragbit(fragment);
        else sd.fragbits &= ~fragbit(fragment);
    }
    r->ss.nbmatched += on ? 1 : -1;
}

// Registers (on) or takes back the pair of level k with its bonds.
void place(Run &run, size_t k, bool on) {
    MatchP r = run.r;
    const Step &s = run.steps[k];
    Frame &f = run.frames[k];
    if (on) register_atom(run, f.img, s.q, s.fragment);
    if (f.bimg) register_bond(r, f.bimg, s.pbond, s.fragment, on);
    for (uint32_t i = 0; i < s.closecount; i++) {
        const Closure &c = run.closures[s.closefirst + i];
        zkit_bond *sb = bond_between(f.img, run.frames[static_cast<size_t>(c.pos)].img);
        if (sb) register_bond(r, sb, c.qb, s.fragment, on);
    }
    if (!on) {
        unregister_atom(run, f.img, s.q, s.fragment);
        f.img = nullptr;
        f.bimg = nullptr;
    }
}

// May structure atom y (reached over bond c, or a fragment start) take the
// query atom of level k?
bool pair_ok(Run &run, size_t k, zkit_atom *y, zkit_bond *c) {
    MatchP r = run.r;
    const Step &s = run.steps[k];
    if (!r->st.amatch[y->idx].aused || (y->bits & r->st.cd.exclslots_atoms)) return false;
    if (run.uses[y->idx]) {
        const STAtomMatchData &sd = r->st.amatch[y->idx];
        if (sd.fragbits & fragbit(s.fragment)) return false;
        if (r->overlap < SSOVERLAP_ANY || r->overlap > SSOVERLAP_DISTINCTATOMS) return false;
        if (s.fragment > 64) return false;
    }
    if (c && r->overlap == SSOVERLAP_NOBONDS && r->st.bmatch &&
        (r->st.bmatch[c->idx].fragbits & ~fragbit(s.fragment)))
        return false;
    zkit_atom *sc = s.parent >= 0 ? run.frames[static_cast<size_t>(s.parent)].img : nullptr;
    zkit_atom *qc = s.parent >= 0 ? run.steps[static_cast<size_t>(s.parent)].q : nullptr;
    const int memory = s.parent < 0 || run.memory_everywhere ? 1 : 0;
    if (!ZBmatchAtom(y, s.q, sc, qc, r, s.fragment, memory)) return false;
    if (c && !ZBmatchBond(c, s.pbond, s.q, y, r)) return false;
    for (uint32_t i = 0; i < s.closecount; i++) {
        const Closure &cl = run.closures[s.closefirst + i];
        zkit_bond *sb = bond_between(y, run.frames[static_cast<size_t>(cl.pos)].img);
        if (!usable_sbond(r, sb) || !ZBmatchBond(sb, cl.qb, s.q, y, r)) return false;
    }
    return true;
}

bool trace_reject(const char *why) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "%s", why);
    return false;
}

// Is the structure atom terminal (at most one heavy neighbour over normal
// bonds)?
bool terminal(MatchP r, zkit_atom *s) {
    int heavy = 0;
    for (uint32_t i = 0; i < s->nabonds; i++) {
        zkit_bond *b = s->bonds[i];
        if (b && b->nbatoms == 2 && (iv(r->st.cd.btype, b) & kBondNormal) &&
            iv(r->st.cd.element, other(b, s)) != 1)
            heavy++;
    }
    return heavy < 2;
}

// The distinctness key of the current mapping in the record's mode (the
// labels of the images of the query atoms in list order, sorted except in
// MATCH_ALL); false in the modes that keep every mapping.
bool make_key(Run &run, std::string *key) {
    MatchP r = run.r;
    std::vector<long> &v = run.keybuf;
    v.clear();
    switch (r->mode) {
    case MATCH_FIRST:
    case MATCH_ALL:
    case MATCH_BEST_SCORE:
    case MATCH_BEST_SCORES:
        return false;
    case MATCH_DISTINCT_STRUCTURE_BONDS:
        for (zkit_chemobj *o = r->ss.cd.ep->b.first; o; o = o->next) {
            if (o->bits & r->ss.cd.exclslots_bonds) continue;
            zkit_bond *c = r->ss.bmatch[as_bond(o)->idx].bpst;
            if (c) v.push_back(label(r->st.cd.blabel, c));
        }
        break;
    default:
        for (zkit_atom *q : run.qatoms) {
            zkit_atom *s = r->ss.amatch[q->idx].apst;
            if (!s) continue;
            if (r->mode == MATCH_DISTINCT_NONH_STRUCTURE_ATOMS && iv(r->st.cd.element, s) == 1 &&
                iv(r->st.cd.atype, s) == kTypeNormal)
                continue;
            if (r->mode == MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS && terminal(r, s)) continue;
            if (r->mode == MATCH_SSDISTINCT) {
                v.push_back(label(r->ss.cd.alabel, q));
            } else if (r->mode == MATCH_DUALDISTINCT) {
                // The pair, compared exactly (not packed into one long).
                v.push_back(label(r->ss.cd.alabel, q));
                v.push_back(label(r->st.cd.alabel, s));
            } else if (r->mode == MATCH_MOLDISTINCT) {
                v.push_back(iv(r->st.cd.amolnr, s));
            } else {
                v.push_back(label(r->st.cd.alabel, s));
            }
            if (r->mode == MATCH_DISTINCT_FIRST_STRUCTURE_ATOM) break;
        }
        break;
    }
    if (r->mode == MATCH_DUALDISTINCT) {
        // Sort the pairs as pairs.
        std::vector<std::pair<long, long>> pairs;
        for (size_t i = 0; i + 1 < v.size(); i += 2) pairs.emplace_back(v[i], v[i + 1]);
        std::sort(pairs.begin(), pairs.end());
        for (size_t i = 0; i < pairs.size(); i++) v[2 * i] = pairs[i].first, v[2 * i + 1] = pairs[i].second;
    } else {
        std::sort(v.begin(), v.end());
    }
    key->assign(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(long));
    return true;
}

bool grow_table(MatchP r) {
    if (r->matchcnt < r->matchtab_alloc) return true;
    const int n = r->matchtab_alloc ? 2 * r->matchtab_alloc : 4;
    auto *t = static_cast<MatchTab *>(ZBrealloc(r->matchtab, sizeof(MatchTab) * static_cast<size_t>(n)));
    if (!t) return false;
    r->matchtab = t;
    r->matchtab_alloc = n;
    return true;
}

// Stores the current mapping as a match table entry and tells the match
// callback; false when memory runs out.
bool store(Run &run, int score) {
    MatchP r = run.r;
    if (!grow_table(r)) return false;
    MatchTab t{};
    const size_t np = run.qatoms.size();
    size_t nb = 0;
    for (zkit_chemobj *o = r->ss.cd.ep->b.first; o; o = o->next)
        if (r->ss.bmatch[as_bond(o)->idx].bpst) nb++;
    t.nap = static_cast<int>(np);
    t.ap = static_cast<zkit_atom **>(ZBmalloc(sizeof(zkit_atom *) * (np + 1)));
    t.highlightatoms = static_cast<AtomPair *>(ZBmalloc(sizeof(AtomPair) * (np + 1)));
    t.labels = static_cast<long *>(ZBmalloc(sizeof(long) * (np + 1)));
    if (nb) t.highlightbonds = static_cast<BondPair *>(ZBmalloc(sizeof(BondPair) * nb));
    if (!t.ap || !t.highlightatoms || !t.labels || (nb && !t.highlightbonds)) {
        free_match_arrays(&t);
        return false;
    }
    int na = 0;
    for (size_t i = 0; i < np; i++) {
        zkit_atom *q = run.qatoms[i], *s = r->ss.amatch[q->idx].apst;
        t.ap[i] = s;
        if (!s) continue;
        t.highlightatoms[na] = AtomPair{s, q, static_cast<int>(s->idx)};
        t.labels[na++] = label(r->st.cd.alabel, s);
    }
    t.nhighlightatoms = t.nlabels = na;
    if (r->mode != MATCH_ALL) std::sort(t.labels, t.labels + na);
    int k = 0;
    for (zkit_chemobj *o = r->ss.cd.ep->b.first; o; o = o->next) {
        zkit_bond *c = r->ss.bmatch[as_bond(o)->idx].bpst;
        if (c) t.highlightbonds[k++] = BondPair{c, as_bond(o), static_cast<int>(c->idx)};
    }
    t.nhighlightbonds = k;
    t.score = score;
    t.ss_startatom_idx = r->ss.cd.startatom_idx;
    t.st_startatom_idx = r->st.cd.startatom_idx;
    r->matchtab[r->matchcnt++] = t;
    if (r->matchcallback)
        r->matchcallback(r->matchcallbackdata, r, SSCALLBACK_REGISTER, r->matchcnt - 1);
    return true;
}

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
                ZBtrace(ZB_TRACE_SS, "anchor ss atom %ld is not matched", label(r->ss.cd.alabel, p.ssatom));
            return false;
        }
        if (p.statom && !r->st.amatch[p.statom->idx].amatched) {
            if (traced())
                ZBtrace(ZB_TRACE_SS, "anchor st atom %ld is not matched", label(r->st.cd.alabel, p.statom));
            return false;
        }
        if (p.ssatom && p.statom) {
            zkit_atom *img = r->ss.amatch[p.ssatom->idx].apst;
            if (img != p.statom) {
                if (traced())
                    ZBtrace(ZB_TRACE_SS, "anchor ss atom %ld is not mapped on anchor st atom %ld, but on st atom %ld",
                            label(r->ss.cd.alabel, p.ssatom), label(r->st.cd.alabel, p.statom),
                            img ? label(r->st.cd.alabel, img) : -1L);
                return false;
            }
        }
    }
    return true;
}

// The structure atom the first query atom of the search is pinned to by an
// anchor, when the table names both sides; NULL when it is free.
zkit_atom *pinned_start(const Run &run) {
    MatchP r = run.r;
    const AnchorTable *t = r->atable;
    if (!t || !t->anchors || t->stanchorcnt <= 0 || t->ssanchorcnt <= 0 || run.steps.empty())
        return nullptr;
    for (int i = 0; i < t->nanchor; i++)
        if (t->anchors[i].ssatom == run.steps[0].q) return t->anchors[i].statom;
    return nullptr;
}

// Decides on the complete current mapping: 1 stored, 0 rejected.
int process_full_match(Run &run) {
    MatchP r = run.r;
    if (traced()) ZBtrace(ZB_TRACE_SS, "start to process full match");
    if (r->matchcnt > 0 && (r->exclflags & 0x200) && !run.steps.empty()) {
        zkit_chemobj *first = r->ss.cd.ep->a.first;
        if (first && r->ss.amatch[as_atom(first)->idx].apst)
            return trace_reject("match rejected because first SS atom is matched after first match");
    }
    if (r->atable && !anchors_hold(r)) return trace_reject("match rejected because of anchor mapping mismatch");
    for (zkit_bond *b : run.absent) {
        zkit_atom *x = r->ss.amatch[b->atoms[0]->idx].apst, *y = r->ss.amatch[b->atoms[1]->idx].apst;
        zkit_bond *c = x && y ? bond_between(x, y) : nullptr;
        if (c && (iv(r->st.cd.btype, c) & kBondNormal)) return 0;
    }
    if (r->cmpflags & (0x10ull | 0x800000000000000ull | 0x1000000000000000ull)) {
        // Terminal rule: open heavy neighbours of the images.
        const bool two = (r->cmpflags & 0x800000000000000ull) != 0;
        const bool more = two && (r->cmpflags & 0x1000000000000000ull);
        int open = 0;
        for (zkit_atom *q : run.qatoms) {
            zkit_atom *s = r->ss.amatch[q->idx].apst;
            if (!s) continue;
            int n = 0;
            for (uint32_t i = 0; i < s->nabonds; i++) {
                zkit_bond *b = s->bonds[i];
                if (!b || b->nbatoms != 2 || !(iv(r->st.cd.btype, b) & kBondNormal)) continue;
                zkit_atom *x = other(b, s);
                const bool hydrogen = iv(r->st.cd.atype, x) == kTypeNormal && iv(r->st.cd.element, x) == 1;
                if (!hydrogen && !r->st.amatch[x->idx].amatched) n++;
            }
            if ((n == 2 && !two) || (n >= 3 && !more))
                return trace_reject("match rejected because it is not terminal");
            open += n > 0;
        }
        if (open > r->maxopenlinks) return trace_reject("match rejected because it is not terminal");
    }
    std::string key;
    bool keyed = false;
    if (r->mode == MATCH_NOCOMMON) {
        // Discarded without a trace when it shares an atom with a stored match.
        for (const Frame &f : run.frames)
            if (run.claimed[f.img->idx]) return 0;
    } else {
        keyed = make_key(run, &key);
    }
    if (keyed && run.keys.count(key))
        return trace_reject("match rejected because no new labels were found");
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
    if (keyed) run.keys.insert(std::move(key));
    // Matched atoms and bonds may be taken out of later matches.
    if ((r->hitflags & 0x100) && r->st.cd.exclslots_atoms)
        for (zkit_atom *q : run.qatoms)
            if (zkit_atom *s = r->ss.amatch[q->idx].apst) s->bits |= static_cast<uint32_t>(r->st.cd.exclslots_atoms);
    if ((r->hitflags & 0x40000000) && r->st.cd.exclslots_bonds)
        for (zkit_chemobj *o = r->ss.cd.ep->b.first; o; o = o->next)
            if (zkit_bond *c = r->ss.bmatch[as_bond(o)->idx].bpst)
                if (!(o->bits & r->ss.cd.exclslots_bonds)) c->bits |= static_cast<uint32_t>(r->st.cd.exclslots_bonds);
    if (r->mode == MATCH_NOCOMMON)
        for (const Frame &f : run.frames) run.claimed[f.img->idx] = 1;
    return 1;
}

bool interrupted(MatchP r) {
    return globcontrol.interruptflag && !(r->ignoreflags & 0x8);
}

}  // namespace

int sphere_search(MatchP r, zkit_chemobj *structure) {
    (void)structure;
    if (!r || !r->ss.cd.ep || !r->ss.amatch || !r->st.amatch || !r->st.cd.ep) return -1;
    Run run;
    run.r = r;
    build_order(run);
    const size_t n = run.steps.size();
    if (n == 0) return 0;
    zkit_ens *st = r->st.cd.ep;
    size_t maxidx = 0;
    for (zkit_chemobj *o = st->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        maxidx = std::max<size_t>(maxidx, a->idx + 1);
        if (r->st.amatch[a->idx].aused && !(a->bits & r->st.cd.exclslots_atoms))
            run.statoms.push_back(a);
    }
    if (run.statoms.empty()) return 0;
    run.uses.assign(maxidx, 0);
    if (r->mode == MATCH_NOCOMMON) run.claimed.assign(maxidx, 0);
    run.frames.assign(n, Frame{0, nullptr, nullptr});
    // The match memory holds two bits per (query atom, structure atom): for
    // large pairs (a structure matched on itself) it is kept for the start
    // pairs only, so that memory stays linear in the structure.
    run.memory_everywhere = static_cast<double>(n) * static_cast<double>(maxidx) <= 16777216.0;
    run.limit = __atomic_load_n(&globcontrol.ssmatchsteplimit, __ATOMIC_RELAXED);
    // An anchor binding the first query atom leaves one start candidate.
    zkit_atom *const pinned = pinned_start(run);
    const bool first_only = r->mode == MATCH_FIRST;
    auto done = [&]() {
        return r->abort || r->matchcnt >= r->maxmatch || (first_only && r->matchcnt > 0);
    };

    long level = 0;
    int result = 0;
    while (level >= 0) {
        const size_t k = static_cast<size_t>(level);
        Frame &f = run.frames[k];
        const Step &s = run.steps[k];
        if (f.img) place(run, k, false);
        if (done()) {
            level--;
            continue;
        }
        zkit_atom *y = nullptr;
        zkit_bond *c = nullptr;
        bool found = false;
        zkit_atom *from = s.parent >= 0 ? run.frames[static_cast<size_t>(s.parent)].img : nullptr;
        while (!found) {
            if (from) {
                if (f.next >= from->nabonds) break;
                c = from->bonds[f.next++];
                if (!usable_sbond(r, c)) continue;
                y = other(c, from);
            } else {
                if (f.next >= run.statoms.size()) break;
                y = run.statoms[f.next++];
                c = nullptr;
                if (pinned && k == 0 && y != pinned) continue;
            }
            if (run.limit > 0 && ++run.nsteps > run.limit) {
                ZBcustomCodeError(r->errfunc, 503, "Substructure match step limit %ld exceeded",
                                  run.limit);
                r->abort = 1;
                result = -1;
                break;
            }
            if (interrupted(r)) {
                result = -1;
                break;
            }
            found = pair_ok(run, k, y, c);
        }
        if (result < 0) break;
        if (!found) {
            f.next = 0;
            level--;
            continue;
        }
        f.img = y;
        f.bimg = c;
        place(run, k, true);
        if (k == 0) {
            r->ss.cd.startatom = s.q;
            r->ss.cd.startatom_idx = static_cast<int>(s.q->idx);
            r->st.cd.startatom = y;
            r->st.cd.startatom_idx = static_cast<int>(y->idx);
        }
        if (k + 1 < n) {
            run.frames[k + 1].next = 0;
            level++;
            continue;
        }
        if (process_full_match(run) && r->st.cd.exclslots_atoms) {
            // Atoms that the stored match excluded (hit flag 0x100, or a
            // match callback marking them) are out for later matches: the
            // levels placed on them give up at once.
            size_t cut = n;
            for (size_t j = 0; j < n && cut == n; j++)
                if (run.frames[j].img->bits & r->st.cd.exclslots_atoms) cut = j;
            if (cut < n) {
                for (size_t j = n; j-- > cut + 1;) place(run, j, false);
                level = static_cast<long>(cut);
            }
        }
    }
    // Take back whatever the path still holds.
    for (size_t k = n; k-- > 0;)
        if (run.frames[k].img) place(run, k, false);
    if (result < 0 || run.failed) return -1;
    return r->matchcnt;
}

}  // namespace zkss
