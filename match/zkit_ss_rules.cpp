// Acceptance rules of a complete mapping with an ensemble query that need
// no more than the record: must-map and fuzz, alkyl links, components,
// whole molecules and ensembles, variable bond orders; and the hit
// properties written for an accepted match.
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "match/zkit_ss_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;

namespace {

// The two masks have the same value but test different flag fields, one of query atoms and one of
// query bonds.
constexpr uint64_t kAqMustmap = 0x40, kBqMustmap = 0x40;

// Returns false so that a rule can trace its reason and refuse in a single statement. The text
// goes through "%s" and is therefore not read as a format.
bool reject(const char *why) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "%s", why);
    return false;
}

}  // namespace

namespace zkss {

// Runs three passes: query atoms, structure atoms that carry query data of their own, and query
// bonds. They share one trace text, so a missing must-map atom or bond is also reported as a fuzz
// mismatch.
bool mustmap_ok(MatchP r) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    zkit_ens *q = qc.ep;
    const char *why = "match rejected because of fuzz sum mismatch";
    if (qc.has_aquery) {
        for (zkit_chemobj *o = q->a.first; o; o = o->next) {
            zkit_atom *a = as_atom(o);
            if (excluded(qc, a)) continue;
            const Compound *c = aquery(qc, a);
            const uint64_t f = bits_field(c, pf.aquery_flags_idx);
            // This test has to come before the must-map test: a not-to-match atom normally has no
            // image, and that must not count against the mapping.
            if (f & kAqDontmatch) continue;
            if (!r->ss.amatch[a->idx].apst) {
                if (f & kAqMustmap) return reject(why);
                continue;
            }
            // Without a "fuzz" field there is no limit.
            const int fuzz = pf.aquery_fuzz_idx >= 0 && c ? int_field(c, pf.aquery_fuzz_idx) : -1;
            if (fuzz < 0) continue;
            // Counts the neighbours of a mapped atom that were left without an image; excluded and
            // not-to-match neighbours do not count. With four neighbours, two mapped, one
            // not-to-match and one unmapped, open is 1: a fuzz of 0 rejects the mapping and a fuzz
            // of 1 accepts it.
            int open = 0;
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_atom *x = a->bonds[i] ? other(a->bonds[i], a) : nullptr;
                if (!x || excluded(qc, x) || (bits_field(aquery(qc, x), pf.aquery_flags_idx) & kAqDontmatch))
                    continue;
                if (!r->ss.amatch[x->idx].apst) open++;
            }
            if (open > fuzz) return reject(why);
        }
    }
    // Here the structure's own query flags are read, through the same field index as on the query
    // side, and the structure cell tells whether the atom was used.
    if (sc.has_aquery) {
        for (zkit_chemobj *o = sc.ep->a.first; o; o = o->next)
            if ((bits_field(aquery(sc, o), pf.aquery_flags_idx) & kAqMustmap) &&
                !r->st.amatch[as_atom(o)->idx].amatched)
                return reject(why);
    }
    if (qc.has_bquery) {
        for (zkit_chemobj *o = q->b.first; o; o = o->next)
            if ((bits_field(bquery(qc, o), pf.bquery_flags_idx) & kBqMustmap) &&
                !r->ss.bmatch[as_bond(o)->idx].bmatched)
                return reject(why);
    }
    return true;
}

// Looks at the unmapped carbons bonded to an image. Such a carbon is tolerated only if something
// next to it ends the alkyl character. An ethyl group on an image is rejected, since its first
// carbon has only single bonds to carbon and hydrogen; a carbonyl carbon passes because of its
// double bond to oxygen.
bool alkyl_links_ok(MatchP r) {
    if (!(r->cmpflags & 0x20000000000000ull)) return true;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *s = excluded(qc, o) ? nullptr : r->ss.amatch[as_atom(o)->idx].apst;
        if (!s) continue;
        for (uint32_t i = 0; i < s->nabonds; i++) {
            zkit_bond *b = s->bonds[i];
            if (!b || !(iv(sc.btype, b) & kBondNormal)) continue;
            zkit_atom *c = other(b, s);
            // The neighbour must be an unmapped ordinary atom of element 6; other neighbours
            // cannot start an alkyl link.
            if (!c || r->st.amatch[c->idx].amatched || iv(sc.atype, c) != kTypeNormal ||
                iv(sc.element, c) != 6)
                continue;
            bool stopped = false;
            for (uint32_t k = 0; k < c->nabonds && !stopped; k++) {
                zkit_bond *cb = c->bonds[k];
                if (!cb || !(iv(sc.btype, cb) & kBondNormal)) continue;
                zkit_atom *d = other(cb, c);
                // The way back to s and bonds to other mapped atoms are ignored, so neither a
                // multiple bond to s nor a mapped hetero atom stops the link. A CH2 between two
                // images is thus still an alkyl link.
                if (!d || d == s || r->st.amatch[d->idx].amatched) continue;
                const int z = iv(sc.element, d);
                // One of three findings is enough: a bond order of 2 or more, a neighbour that is
                // not an ordinary atom, or an element other than carbon and hydrogen.
                stopped = iv(sc.border, cb) >= 2 || iv(sc.atype, d) != kTypeNormal || (z != 6 && z != 1);
            }
            if (!stopped) return reject("match rejected because it has alkyl-type links");
        }
    }
    return true;
}

// Component 0 means that none was given, and such atoms are skipped, as are unmapped ones. Without
// the component field there is nothing to check.
bool components_ok(MatchP r) {
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    const int64_t fc = r->pfcache.aquery_component_idx;
    if (!qc.has_aquery || fc < 0) return true;
    // The mapped atoms that carry a component must pair component numbers
    // with structure molecules one to one: each number is held to the
    // molecule it was first seen in, and each molecule to its number.
    std::unordered_map<int, int> molecule_of, component_of;
    int last_c = 0, last_m = 0;
    for (zkit_chemobj *o = qc.ep->a.first; o; o = o->next) {
        zkit_atom *s = excluded(qc, o) ? nullptr : r->ss.amatch[as_atom(o)->idx].apst;
        const int c = s ? int_field(aquery(qc, o), fc) : 0;
        if (!c) continue;
        const int m = iv(sc.amolnr, s);
        // Only a shortcut past the map lookups. The starting zeros cannot match by accident
        // because c is not 0 here.
        if (c == last_c && m == last_m) continue;  // (the pair just seen)
        // try_emplace leaves an existing entry alone, so the comparison is with the first value
        // seen. After component 1 in molecule 4, component 1 in molecule 5 fails on the first map,
        // and component 2 in molecule 4 fails on the second.
        if (molecule_of.try_emplace(c, m).first->second != m || component_of.try_emplace(m, c).first->second != c)
            return reject("match rejected because of component mismatch");
        last_c = c;
        last_m = m;
    }
    return true;
}

// Two strengths of the rule. With 0x8000000000000 a single unmapped structure atom rejects. With
// 0x4000000000000 alone, an unmapped atom rejects only if a normal bond joins it to a mapped one,
// so molecules the match does not touch may remain. That neighbour test is sufficient: in a
// connected molecule with both kinds of atoms, some bond must join a mapped atom to an unmapped
// one.
bool whole_ok(MatchP r) {
    const uint64_t cf = r->cmpflags;
    if (!(cf & (0x4000000000000ull | 0x8000000000000ull))) return true;
    const CoreMatchData &sc = r->st.cd;
    for (zkit_chemobj *o = sc.ep->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (r->st.amatch[a->idx].amatched) continue;
        if (cf & 0x8000000000000ull) return reject("match rejected because of full ens/molecule mismatch");
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *n = b && (iv(sc.btype, b) & kBondNormal) ? other(b, a) : nullptr;
            if (n && r->st.amatch[n->idx].amatched)
                return reject("match rejected because of full ens/molecule mismatch");
        }
    }
    return true;
}

// Compares the images of the two ends of a flagged query bond; the bond itself need not be mapped.
// Bonds with an end that has no image are passed over.
bool symmetry_ok(MatchP r) {
    const CoreMatchData &qc = r->ss.cd;
    if (!qc.has_bquery) return true;
    const int64_t ff = r->pfcache.bquery_flags_idx;
    for (zkit_chemobj *o = qc.ep->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        const uint64_t f = bits_field(bquery(qc, b), ff) & (kBqSymmetric | kBqAsymmetric);
        if (!f || b->nbatoms != 2) continue;
        zkit_atom *x = r->ss.amatch[b->atoms[0]->idx].apst, *y = r->ss.amatch[b->atoms[1]->idx].apst;
        if (!x || !y) continue;
        // The hash codes are computed at the first constraint that needs them and then kept in the
        // record, so later mappings reuse them. The two stereo comparison flags select the stereo
        // hash code instead of the plain one.
        if (!r->st.has_ahash) {
            const bool stereo = (r->cmpflags & (0x4 | 0x200000)) != 0;
            ZBinitPac(&r->st.ahash, r->errfunc);
            r->st.has_ahash = ZBneed(ZBPROP(stereo ? kA_STEREO_HASH_CODE : kA_HASH_CODE),
                                     major(r->st.cd.ep), 0, r->errfunc, &r->st.ahash) != 0;
            // Without codes the constraint cannot be decided, and the mapping is refused. The flag
            // stays unset, so the next such constraint tries again.
            if (!r->st.has_ahash) return reject("match rejected because of non-bond symmetry constraints");
        }
        // "symmetric" asks for equal codes of the two images, "asymmetric"
        // for different ones.
        const bool same = uv(r->st.ahash, x) == uv(r->st.ahash, y);
        if (((f & kBqSymmetric) && !same) || ((f & kBqAsymmetric) && same))
            return reject("match rejected because of non-bond symmetry constraints");
    }
    return true;
}

// Returns 1 to accept, 0 to refuse this mapping and -1 when a sub-match failed. Query atoms and
// bonds are marked in two reserved bit slots according to the current mapping, the marks are
// handed to ZBmatchSS, and every non-null structure in the list has to give a match.
int mcss_ok(MatchP r) {
    if (r->n_mcss_structures <= 0 || !r->mcss_structures) return 1;
    const CoreMatchData &qc = r->ss.cd;
    zkit_ens *q = qc.ep;
    const int aslot = ZBreserveBitSlot(&q->a, nullptr);
    const int bslot = aslot >= 0 ? ZBreserveBitSlot(&q->b, nullptr) : -1;
    // bslot is also negative when the atom slot could not be reserved, so one test covers both
    // failures, and only a slot that was obtained is given back.
    if (bslot < 0) {
        if (aslot >= 0) ZBreleaseBitSlot(&q->a, aslot);
        return reject("match rejected because of mcss ss constraints mismatch") ? 1 : 0;
    }
    const uint32_t abit = 1u << aslot, bbit = 1u << bslot;
    // Query atoms and bonds are marked by their own mapping state only.
    for (zkit_chemobj *o = q->a.first; o; o = o->next)
        if (!excluded(qc, o) && !r->ss.amatch[as_atom(o)->idx].apst) o->bits |= abit;
    for (zkit_chemobj *o = q->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (r->ss.bmatch[b->idx].bpst) continue;
        // With hit flag 0x200000 an unmapped bond gets a second look: the structure bond between
        // the images of its ends is searched for. The query bond is then marked only if such a
        // bond exists and ZBmatchBond returns 0 for it. If an end has no image, x or y is null and
        // the search finds nothing.
        if ((r->hitflags & 0x200000) && b->nbatoms == 2) {
            zkit_atom *x = r->ss.amatch[b->atoms[0]->idx].apst, *y = r->ss.amatch[b->atoms[1]->idx].apst;
            zkit_bond *c = nullptr;
            for (uint32_t i = 0; x && y && i < x->nabonds && !c; i++)
                if (x->bonds[i] && other(x->bonds[i], x) == y) c = x->bonds[i];
            if (!c || ZBmatchBond(c, b, b->atoms[0], x, r)) continue;
        }
        o->bits |= bbit;
    }
    int result = 1;
    // The loop ends at the first structure that gives no match or an error. It does not return
    // from inside, so that the clean-up below runs in those cases too.
    for (int i = 0; i < r->n_mcss_structures && result == 1; i++) {
        zkit_ens *m = r->mcss_structures[i];
        if (!m) continue;
        const int n = ZBmatchSS(reinterpret_cast<zkit_chemobj *>(m), reinterpret_cast<zkit_chemobj *>(q), nullptr, 0,
                                0, abit, bbit, r->cmpflags, 0, r->exclflags, r->ignoreflags, MATCH_FIRST,
                                SSOVERLAP_NONE, 1, 0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, r->errfunc, nullptr);
        // A failed sub-match fails the run, not only this mapping.
        if (n < 0) result = -1;
        else if (n == 0) result = 0;
    }
    // The marks must be gone before the slots are released; otherwise the next holder of a slot
    // would find bits it never set.
    for (zkit_chemobj *o = q->a.first; o; o = o->next) o->bits &= ~abit;
    for (zkit_chemobj *o = q->b.first; o; o = o->next) o->bits &= ~bbit;
    ZBreleaseBitSlot(&q->a, aslot);
    ZBreleaseBitSlot(&q->b, bslot);
    // Called for its trace line only. An error (-1) is not traced as a rejection.
    if (result == 0) reject("match rejected because of mcss ss constraints mismatch");
    return result;
}

bool varbo_ok(MatchP r) {
    const uint64_t cf = r->cmpflags;
    if (!(cf & (0x40000000ull | 0x80000000ull))) return true;
    const CoreMatchData &qc = r->ss.cd;
    const int64_t fv = r->pfcache.bquery_varbo_idx;
    double sum = 0, dev = 0;
    int n = 0, k = 0;
    for (zkit_chemobj *o = qc.ep->b.first; o; o = o->next) {
        zkit_bond *c = r->ss.bmatch[as_bond(o)->idx].bpst;
        if (!c || !has(r->st.varbo, c)) continue;
        const double v = obj(c)->pval[r->st.varbo.slot].d;
        sum += v;
        n++;
        const PropValue *qv = qc.has_bquery && fv >= 0 ? field(bquery(qc, o), fv) : nullptr;
        const double q = qv ? qv->d : 0;
        // A bond without a positive query value still counts in sum and n, but not in the
        // deviation.
        if (q <= 0) continue;
        if ((cf & 0x80000000ull) && q > v) return reject("match rejected because of variable bond order mismatch");
        dev += q > v ? q - v : v - q;
        k++;
    }
    if ((cf & 0x40000000ull) && n > 0) {
        if (k > 0) {
            // The threshold changes its sense with the branch. If at least one query value was
            // given, the mean deviation must not exceed it; with none, the mean bond order must
            // not fall below it. If no mapped bond has a value, neither branch runs and the
            // mapping passes with the stored match value untouched.
            r->varbo_match_value = dev / k;
            if (r->varbo_match_value > r->varbo_match_threshold)
                return reject("match rejected because of variable bond order mismatch");
        } else {
            r->varbo_match_value = sum / n;
            if (r->varbo_match_value < r->varbo_match_threshold)
                return reject("match rejected because of variable bond order mismatch");
        }
    }
    return true;
}

// A fresh instance of a multi-instance hit property on a side: the plain
// name when none holds values, else "NAME/k" one above the highest.
bool fresh_instance(zkit_ens *e, const char *base, ErrorFuncP ef, PropAccess *pac) {
    const int k = ZBfindHighestMultiProperty(major(e), base, ef);
    char name[64];
    // For base A_SSMATCH, a highest instance of 0 gives "A_SSMATCH", 1 gives "A_SSMATCH/2" and 3
    // gives "A_SSMATCH/4".
    if (k <= 0) std::snprintf(name, sizeof name, "%s", base);
    else std::snprintf(name, sizeof name, "%s/%d", base, k + 1);
    ZBinitPac(pac, ef);
    // The slot is part of the result because record_hits indexes the value arrays with it without
    // a further test.
    return ZBattachProp(ZBPROP(name), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, pac) > 0 && pac->slot >= 0;
}

// A count property, attached keeping earlier values.
bool count_property(zkit_ens *e, const char *name, ErrorFuncP ef, PropAccess *pac) {
    ZBinitPac(pac, ef);
    // Values that are already valid are kept, which lets the counts add up over successive
    // matches. Only if there are none is the property attached with its defaults.
    if (ZBneedValid(ZBPROP(name), major(e), ef, pac) && pac->slot >= 0) return true;
    ZBinitPac(pac, ef);
    return ZBattachProp(ZBPROP(name), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, pac) > 0 && pac->slot >= 0;
}

// The "MAT" value of G_TYPE's enumeration.
int match_group_type() {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("G_TYPE"), 2);
    // A missing definition or enumeration gives 0, as does an unknown name, so the group is still
    // written.
    if (!ps || !ps->penum) return 0;
    const int v = ZBdecodeNocaseEnum("MAT", ps->penum);
    return v < 0 ? 0 : v;
}

// Hit flag 0x1000: the images of the match as a group of the structure,
// typed "MAT" and named after the query when it has a name.
void record_group(MatchP r) {
    const CoreMatchData &qc = r->ss.cd;
    zkit_ens *q = qc.ep, *st = r->st.cd.ep;
    const ErrorFuncP ef = r->errfunc;
    zkit_control *list = ZBconstructGroups(st, ef);
    if (!list) return;
    // Images are collected in the order of the query's atoms; unmapped query atoms leave no gap.
    std::vector<zkit_chemobj *> members;
    for (zkit_chemobj *o = q->a.first; o; o = o->next)
        if (!excluded(qc, o))
            if (zkit_atom *s = r->ss.amatch[as_atom(o)->idx].apst) members.push_back(obj(s));
    const int n = static_cast<int>(members.size());
    // At least one place is requested, even for a mapping without images.
    auto *g = reinterpret_cast<zkit_chemobj_container *>(ZBlinkChemobj(list, n ? n : 1, 0, 0, ef));
    // The capacity is checked before the copy, since the loop below writes n entries directly.
    if (!g || g->nobjs_alloc < static_cast<uint32_t>(n)) return;
    for (int i = 0; i < n; i++) g->objs[i] = members[static_cast<size_t>(i)];
    g->nobjs = static_cast<uint32_t>(n);
    list->status.setup = 1;
    PropAccess gtype, gname, ename;
    ZBinitPacs(ef, &gtype, &gname, &ename, nullptr);
    // The name is optional. The slot is compared with the allocated size before the value is read,
    // and a null or empty name leaves the group unnamed.
    if (ZBneed(ZBPROP("E_NAME"), major(q), NEED_QUIET, ef, &ename) && ename.slot >= 0 &&
        static_cast<unsigned>(ename.slot) < obj(q)->pvslot_alloc) {
        const char *name = obj(q)->pval[ename.slot].S.s;
        if (name && *name && ZBattachProp(ZBPROP("G_NAME"), st, 2, ef, &gname) && gname.slot >= 0)
            ZBreplaceStringPacValue(&gname, obj(g), name, ef);
    }
    if (ZBattachProp(ZBPROP("G_TYPE"), st, 2, ef, &gtype) && gtype.slot >= 0)
        ZBreplaceLongPacValue(&gtype, obj(g), match_group_type(), ef);
    ZBcheckEnsProps(st, 0x10000);
}

// Each hit flag is handled by itself, and a property that cannot be attached is skipped without
// affecting the others. claimed may be null; its pairs are added to the two atom properties of the
// structure, not to the query's properties or to the bonds.
void record_hits(MatchP r, const std::vector<AtomPair> *claimed) {
    const unsigned long hf = r->hitflags;
    // Comes first because this ignore flag also suppresses the group.
    if (r->ignoreflags & 0x100) return;
    if (hf & 0x1000) record_group(r);
    if (!(hf & (0x10000000 | 0x200 | 0x20000 | 0x20000000 | 0x400 | 0x40000))) return;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    zkit_ens *q = qc.ep, *st = sc.ep;
    const ErrorFuncP ef = r->errfunc;
    PropAccess pac;
    // Writes straight into the value slot, so the property must have been attached successfully
    // before. The same accessor serves all blocks in turn, as the two helpers initialise it anew.
    auto set = [](const PropAccess &p, void *o, int32_t v) { obj(o)->pval[p.slot].l = v; };
    auto add = [](const PropAccess &p, void *o) { obj(o)->pval[p.slot].l++; };
    auto images = [&](auto f) {
        for (zkit_chemobj *o = q->a.first; o; o = o->next)
            if (!excluded(qc, o))
                if (zkit_atom *s = r->ss.amatch[as_atom(o)->idx].apst) f(as_atom(o), s);
    };
    if ((hf & 0x10000000) && count_property(st, "A_SSMATCH_COUNT", ef, &pac)) {
        images([&](zkit_atom *, zkit_atom *s) { add(pac, s); });
        // Claimed atoms have no query atom of their own in images, so they are counted from their
        // pairs.
        if (claimed)
            for (const AtomPair &p : *claimed) add(pac, p.apst);
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    if ((hf & 0x200) && fresh_instance(st, "A_SSMATCH", ef, &pac)) {
        images([&](zkit_atom *a, zkit_atom *s) { set(pac, s, static_cast<int32_t>(label(qc.alabel, a))); });
        // A claimed atom gets the label of the query atom it is paired with.
        if (claimed)
            for (const AtomPair &p : *claimed) set(pac, p.apst, static_cast<int32_t>(label(qc.alabel, p.apss)));
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    // The reverse direction: the query atom receives the label of its image.
    if ((hf & 0x20000) && fresh_instance(q, "A_STMATCH", ef, &pac)) {
        images([&](zkit_atom *a, zkit_atom *s) { set(pac, a, static_cast<int32_t>(label(sc.alabel, s))); });
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    if ((hf & 0x20000000) && count_property(q, "A_STMATCH_COUNT", ef, &pac)) {
        images([&](zkit_atom *a, zkit_atom *) { add(pac, a); });
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    // Bonds without a partner are skipped, so they keep the default of the new instance.
    auto bonds = [&](auto f) {
        for (zkit_chemobj *o = q->b.first; o; o = o->next)
            if (zkit_bond *c = r->ss.bmatch[as_bond(o)->idx].bpst) f(as_bond(o), c);
    };
    if ((hf & 0x400) && fresh_instance(st, "B_SSMATCH", ef, &pac)) {
        bonds([&](zkit_bond *b, zkit_bond *c) { set(pac, c, static_cast<int32_t>(label(qc.blabel, b))); });
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
    if ((hf & 0x40000) && fresh_instance(q, "B_STMATCH", ef, &pac)) {
        bonds([&](zkit_bond *b, zkit_bond *c) { set(pac, b, static_cast<int32_t>(label(sc.blabel, c))); });
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    }
}

}  // namespace zkss

extern "C" {

// Returns 1 when the rule is not asked for or no ring data is available. Otherwise an entry of the
// ring list must be mapped completely or not at all: for ten fused atoms, 0 or 10 mapped ones pass
// and 6 reject.
int ZBcheckFullRingsystemMatch(MatchP r) {
    if (!r || !(r->cmpflags & 0x400000000000ull) || !r->st.amatch) return 1;
    zkit_chemobj *rings = nullptr;
    if (zkit_ens *st = r->st.cd.ep) {
        PropAccess sys;
        ZBinitPac(&sys, nullptr);
        // If the ring systems cannot be computed, the error is cleared and the mapping is
        // accepted, so the failure is not left behind for the caller.
        if (!ZBneed(ZBPROP("R_SYSTEM"), major(st), 0, nullptr, &sys)) {
            ZBresetError(-1);
            return 1;
        }
        rings = st->r.first;
    } else if (const zkss::RecordLists *rl = zkss::record_lists()) {
        // A compact record keeps the rings of its ensemble, systems included.
        rings = rl->rings ? rl->rings->first : nullptr;
    }
    for (zkit_chemobj *o = rings; o; o = o->next) {
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(o);
        uint32_t in = 0;
        for (uint32_t i = 0; i < ring->nobjs; i++)
            if (ring->objs[i] && r->st.amatch[ring->objs[i]->idx].aiss != -1) in++;
        if (in && in < ring->nobjs) return reject("match rejected because of full ringsystem mismatch") ? 1 : 0;
    }
    return 1;
}

// Exceptions must not leave a function with C linkage. The maps of the rule allocate and can
// throw; the handler then returns 0 as for a mismatch, and the abort mark in the record tells the
// two apart.
int ZBcheckComponents(MatchP r) try {
    return r && r->ss.cd.ep && r->ss.amatch && components_ok(r) ? 1 : 0;
} catch (...) {
    // (thrown only from the rule, with a record)
    zkit::report_exception("ZBcheckComponents", r ? r->errfunc : nullptr);
    if (r) r->abort = 1;
    return 0;
}

void ZBfreeMatch(MatchTab *entry) { free_match_arrays(entry); }

}  // extern "C"
