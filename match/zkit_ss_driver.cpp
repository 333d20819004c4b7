// The match record of the substructure matcher and its driver: preparing a
// record from a query once, running it on structure after structure, and
// the one-off match.  The only state shared between threads is the cache of
// the query compounds' field indexes, published once filled.
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <cstring>

#include "match/zkit_ss_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_jump_undo_int.h"

using namespace zkss;

namespace {

// The cache is published whole or not at all: each thread that finds it
// not published fills a private record, copies it into a slot no other
// thread writes and then publishes the slot's address (the first complete
// one wins).  A jump out of a computation (a caught fault or a timeout)
// anywhere in the fill leaves the cache unpublished, never half copied, and
// holds no lock; the next user fills it again.  Threads that find the slots
// all taken (only after that many jumps or racing first fills) use their own
// record without publishing it.
constexpr int kCacheSlots = 8;
// A slot is written once, by the thread that drew its number, and is not changed or freed
// afterwards, so a published address stays valid.
MatchPropFieldCache cache_slots[kCacheSlots];
std::atomic<int> slots_taken{0};
// Null until a complete record exists; set once and then left alone.
std::atomic<const MatchPropFieldCache *> published{nullptr};

// A missing definition gives -1 for its fields, so the record can still be filled when a property
// is not defined.
int64_t index_of(PropDefinitionP ps, const char *name) {
    return ps ? ZBgetNamedCompoundFieldIndex(ps, name) : -1;
}

// Builds the record in a local and copies it as the last step, so a jump out of one of the lookups
// leaves the caller's record as it was. The constraint definition may still be null here;
// ZBinitSSMatchInfo looks it up again in that case.
void fill_private(MatchPropFieldCache *c) {
    PropDefinitionP aq = ZBgetPropDefinition(ZBPROP(zkcodes::kA_QUERY), 2);
    PropDefinitionP bq = ZBgetPropDefinition(ZBPROP(zkcodes::kB_QUERY), 2);
    MatchPropFieldCache n{};
    n.aquery_flags_idx = index_of(aq, "flags");
    n.aquery_type_idx = index_of(aq, "type");
    n.aquery_list_idx = index_of(aq, "list");
    n.aquery_dsearch_idx = index_of(aq, "substituentcount");
    n.aquery_hsearch_idx = index_of(aq, "hydrogencount");
    n.aquery_lsearch_idx = index_of(aq, "neighborcount");
    n.aquery_vsearch_idx = index_of(aq, "valencecount");
    n.aquery_ssearch_idx = index_of(aq, "heterosubstituentcount");
    n.aquery_repeat_idx = index_of(aq, "repeat");
    n.aquery_rs_idx = index_of(aq, "ringsize");
    n.aquery_rc_idx = index_of(aq, "ringcount");
    n.aquery_rgmember_idx = index_of(aq, "rgmember");
    n.aquery_proc_idx = index_of(aq, "tclproc");
    n.aquery_fuzz_idx = index_of(aq, "fuzz");
    n.aquery_query_idx = index_of(aq, "query");
    n.aquery_component_idx = index_of(aq, "component");
    n.aquery_rbcount_idx = index_of(aq, "rbcount");
    n.bquery_flags_idx = index_of(bq, "flags");
    n.bquery_order_idx = index_of(bq, "order");
    n.bquery_rs_idx = index_of(bq, "ringsize");
    n.bquery_rc_idx = index_of(bq, "ringcount");
    n.bquery_proc_idx = index_of(bq, "tclproc");
    n.bquery_query_idx = index_of(bq, "query");
    n.bquery_varbo_idx = index_of(bq, "varbo");
    n.ps_g_constraint = ZBgetPropDefinition(ZBPROP("G_CONSTRAINT"), 2);
    n.initialized = 1;
    *c = n;
}

void fill_cache(MatchPropFieldCache *c) {
    // The acquire pairs with the release at the publishing exchange: whoever sees the address also
    // sees the filled slot behind it.
    if (const MatchPropFieldCache *p = published.load(std::memory_order_acquire)) {
        *c = *p;
        return;
    }
    fill_private(c);
    // (the count stops growing once the slots are all taken)
    if (slots_taken.load(std::memory_order_relaxed) >= kCacheSlots) return;
    // The counter hands each caller a different number. Two threads may both read 7 in the test
    // above and then draw 7 and 8; the second has no slot and leaves with its private record,
    // which is complete already.
    const int slot = slots_taken.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kCacheSlots) return;
    cache_slots[slot] = *c;
    const MatchPropFieldCache *none = nullptr;
    // The exchange succeeds only while nothing is published. A thread that comes second leaves the
    // first address in place and its own slot unused.
    published.compare_exchange_strong(none, &cache_slots[slot], std::memory_order_release,
                                      std::memory_order_relaxed);
}

// Accepts an ensemble or an object inside one. The class of the owner is tested too, so an object
// held by something other than an ensemble gives null and is not cast to the wrong type.
zkit_ens *owning_ens(zkit_chemobj *o) {
    if (!o) return nullptr;
    if (zkobj::class_code(o->control) == P_ENS) return reinterpret_cast<zkit_ens *>(o);
    zkit_ens *e = zkedit::ens_of(o);
    return e && zkobj::class_code(obj(e)->control) == P_ENS ? e : nullptr;
}

// Callers keep the result in a has_ flag beside the access; that flag decides whether the access
// may be read. Success needs a slot as well as a good return.
bool valid(PropArg prop, zkit_ens *e, PropAccess *pac, ErrorFuncP ef) {
    ZBinitPac(pac, ef);
    return ZBneedValid(prop, major(e), ef, pac) && pac->slot >= 0;
}

// A block the match cannot do without was refused: error 1, and 0.
int short_of_memory(ErrorFuncP ef) {
    ZBerror(ef, 1);
    return 0;
}

// Index arrays and position numbers of an ensemble's atoms and bonds; a
// side with more atoms or bonds than an index holds is refused (error 24).
bool indexed(zkit_ens *e, ErrorFuncP ef) {
    if (e->a.n > ZKIT_MAXIDX || e->b.n > ZKIT_MAXIDX) {
        ZBerror(ef, 24);
        return false;
    }
    return ZBcreateChemobjListIndex(&e->a) && ZBcreateChemobjListIndex(&e->b);
}

// The query's stereo groups must fit the group table and its fragments the
// fragment bits (62 and 63 are reserved for registrations).
bool query_fits(MatchP r, zkit_ens *e) {
    PropAccess grp;
    if (valid(ZBPROP("A_STEREO_GROUP"), e, &grp, r->errfunc)) {
        r->ss.cd.has_astereogroup = 1;
        r->ss.cd.astereogroup = grp;
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            const int g = iv(grp, o);
            // The range -32 to 31 gives 64 possible groups, negative ones included.
            if (g < -32 || g > 31) {
                ZBerror(r->errfunc, 150);
                return false;
            }
        }
    }
    int fragments = 0;
    // The highest molecule number serves as the fragment count, so amolnr must have been loaded
    // before this function is called.
    for (zkit_chemobj *o = e->a.first; o; o = o->next)
        if (iv(r->ss.cd.amolnr, o) > fragments) fragments = iv(r->ss.cd.amolnr, o);
    if (fragments > 62) {
        ZBerror(r->errfunc, 385, static_cast<long>(fragments), 62L);
        return false;
    }
    return true;
}

// The key (label) accesses of a side; they only serve traces, so a list
// without key property leaves them empty.
void labels(zkit_ens *e, CoreMatchData *cd, ErrorFuncP ef) {
    ZBgetLabelPacOfChemobjList(&e->a, ef, &cd->alabel);
    ZBgetLabelPacOfChemobjList(&e->b, ef, &cd->blabel);
}

// The first query atom that may start the search: takes part, is not the
// first atom under exclflags 0x200, and is not "dontmatch".
zkit_atom *first_start_atom(MatchP r, zkit_ens *e) {
    // Used instead of ZBfindStrangeAtom when query atoms may stay unmapped. Null means that no
    // atom qualifies, which the run takes as a query made only of atoms to avoid.
    const bool skipfirst = (r->exclflags & 0x200) != 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        if (skipfirst && o == e->a.first) continue;
        const zkit_atom *a = as_atom(o);
        if (!r->ss.amatch[a->idx].aused) continue;
        if (bits_field(aquery(r->ss.cd, a), r->pfcache.aquery_flags_idx) & kAqDontmatch) continue;
        return as_atom(o);
    }
    return nullptr;
}

// Always returns false, so the conditional at its callers always yields null. A record supplied by
// the caller is emptied but not freed; one allocated by ZBinitSSMatchInfo is freed here, as nobody
// else has its address.
bool fail_init(MatchP r, bool allocated) {
    ZBfreeSSMatchInfo(r);
    if (allocated) ZBfree(r);
    return false;
}

// The flag values of a side, created with their defaults when missing.
bool obtain(zkit_ens *e, int code, PropAccess *pac, ErrorFuncP ef) {
    ZBinitPac(pac, ef);
    // The quiet request comes first, so a missing property raises no error before it is attached
    // with defaults. The access is initialised again in between, so the second attempt does not
    // start from what the failed one left.
    if (ZBneed(ZBPROP(code), major(e), NEED_QUIET, ef, pac) && pac->slot >= 0) return true;
    ZBinitPac(pac, ef);
    return ZBattachProp(ZBPROP(code), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, pac) > 0 &&
           pac->slot >= 0;
}

// Hit marking of the stored matches.
void mark_hits(MatchP r) {
    // The mask works in pairs. 0x10 marks structure bonds and loose atoms and 0x40 structure
    // atoms; 0x80000 and 0x100000 do the same on the query. 0x20 clears old bond marks first, 0x80
    // old atom marks, and 0x800 marks all stored matches instead of the first.
    const unsigned long hf = r->hitflags;
    zkit_ens *st = r->st.cd.ep, *ss = r->ss.cd.ep;
    PropAccess saf, sbf, qaf, qbf;
    ZBinitPacs(r->errfunc, &saf, &sbf, &qaf, &qbf, static_cast<PropAccessP>(nullptr));
    const bool stside = (hf & 0x50) != 0, ssside = (hf & 0x180000) != 0;
    // All accesses needed are obtained before the first write, so a failure on either side returns
    // with no marks changed.
    if (stside && (!obtain(st, zkcodes::kA_FLAGS, &saf, r->errfunc) ||
                   !obtain(st, zkcodes::kB_FLAGS, &sbf, r->errfunc)))
        return;
    if (ssside && (!ss || !obtain(ss, zkcodes::kA_FLAGS, &qaf, r->errfunc) ||
                   !obtain(ss, zkcodes::kB_FLAGS, &qbf, r->errfunc)))
        return;
    if (stside) {
        ZBpacResetFilters(&saf, 0);
        ZBpacResetFilters(&sbf, 0);
    }
    if (ssside) {
        ZBpacResetFilters(&qaf, 0);
        ZBpacResetFilters(&qbf, 0);
    }
    auto clear_all = [](zkit_control *list, const PropAccess &pac, uint64_t bits) {
        for (zkit_chemobj *o = list->first; o; o = o->next) setuv(pac, o, uv(pac, o) & ~bits);
    };
    if (hf & 0x20) {
        if (hf & 0x10) clear_all(&st->b, sbf, 0x2000000);
        if ((hf & 0x80000) && ss) clear_all(&ss->b, qbf, 0x2000000);
    }
    if (hf & 0x80) {
        bool cleared = false;
        // Bond marking also sets 0x1000 on loose atoms, so both atom bits are cleared here. Plain
        // atom marking sets 0x800000 alone, and the narrower clearing below leaves 0x1000
        // untouched.
        if (hf & 0x10) clear_all(&st->a, saf, 0x801000), cleared = true;
        if ((hf & 0x80000) && ss) clear_all(&ss->a, qaf, 0x801000), cleared = true;
        if (!cleared) {
            if (hf & 0x40) clear_all(&st->a, saf, 0x800000);
            if ((hf & 0x100000) && ss) clear_all(&ss->a, qaf, 0x800000);
        }
    }
    for (int i = 0; i < r->matchcnt; i++) {
        if (i > 0 && !(hf & 0x800)) break;
        const MatchTab &t = r->matchtab[i];
        auto bonds_and_atoms = [&](bool structure, const PropAccess &af, const PropAccess &bf) {
            for (int k = 0; k < t.nhighlightbonds; k++) {
                zkit_bond *b = structure ? t.highlightbonds[k].bpst : t.highlightbonds[k].bpss;
                if (b) setuv(bf, b, uv(bf, b) | 0x2000000);
            }
            for (int k = 0; k < t.nhighlightatoms; k++) {
                zkit_atom *a = structure ? t.highlightatoms[k].apst : t.highlightatoms[k].apss;
                if (!a) continue;
                // An atom at the end of a highlighted bond is shown by that bond already. Only an
                // atom that no highlighted bond touches gets 0x1000, for example the one atom of a
                // single-atom match.
                bool touched = false;
                for (int j = 0; j < t.nhighlightbonds && !touched; j++) {
                    zkit_bond *b = structure ? t.highlightbonds[j].bpst : t.highlightbonds[j].bpss;
                    for (uint32_t x = 0; b && x < b->nbatoms && !touched; x++)
                        touched = b->atoms[x] == a;
                }
                if (!touched) setuv(af, a, uv(af, a) | 0x1000);
            }
        };
        auto atoms = [&](bool structure, const PropAccess &af) {
            for (int k = 0; k < t.nhighlightatoms; k++) {
                zkit_atom *a = structure ? t.highlightatoms[k].apst : t.highlightatoms[k].apss;
                if (a) setuv(af, a, uv(af, a) | 0x800000);
            }
        };
        if (hf & 0x10) bonds_and_atoms(true, saf, sbf);
        if (hf & 0x80000) bonds_and_atoms(false, qaf, qbf);
        if (hf & 0x40) atoms(true, saf);
        if (hf & 0x100000) atoms(false, qaf);
        if (i == 0) {
            // Writes 1 to the scratch of the matched objects and null to the rest of the list, so
            // whatever the scratch held before is lost. This is done for the first match only,
            // even when 0x800 marks them all.
            auto scratch = [&](zkit_control *list, bool atomlist, bool structure) {
                for (zkit_chemobj *o = list->first; o; o = o->next) o->scratch = pv_null;
                if (atomlist) {
                    for (int k = 0; k < t.nhighlightatoms; k++) {
                        zkit_atom *a = structure ? t.highlightatoms[k].apst
                                                 : t.highlightatoms[k].apss;
                        if (a) obj(a)->scratch.l = 1;
                    }
                } else {
                    for (int k = 0; k < t.nhighlightbonds; k++) {
                        zkit_bond *b = structure ? t.highlightbonds[k].bpst
                                                 : t.highlightbonds[k].bpss;
                        if (b) obj(b)->scratch.l = 1;
                    }
                }
            };
            if ((hf & 0x400000) && ss) scratch(&ss->a, true, false);
            if ((hf & 0x800000) && ss) scratch(&ss->b, false, false);
            if (hf & 0x1000000) scratch(&st->a, true, true);
            if (hf & 0x2000000) scratch(&st->b, false, true);
        }
    }
}

}  // namespace

namespace zkss {

namespace {
// Goes up when a record is set up and when its query side is released. Code that kept an earlier
// number can tell from a different one that some record has changed since. Only the number itself
// matters, so relaxed order is enough.
std::atomic<unsigned long> record_generation{0};
void next_generation() { record_generation.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

unsigned long match_record_generation() { return record_generation.load(std::memory_order_relaxed); }

// Loads the structure properties that the comparisons read, after ZBinitSTMatchInfo has reset the
// accesses. False means that something the flags or the mode ask for could not be had, and the
// caller turns this into an abort. Query values, reaction centers and isotopes are optional and
// only leave their has_ flag at 0.
bool prepare_structure(MatchP r, zkit_ens *e) {
    CoreMatchData &cd = r->st.cd;
    const ErrorFuncP ef = r->errfunc;
    if (!ZBneed(ZBPROP(zkcodes::kA_TYPE), major(e), 0, ef, &cd.atype)) return false;
    if (r->cmpflags & 0x40000)
        cd.has_breaction = valid(ZBPROP(kB_REACTION_CENTER_CODE), e, &cd.breaction, ef);
    cd.has_aquery = valid(ZBPROP(zkcodes::kA_QUERY), e, &cd.aquery, ef);
    if (cd.has_aquery) ZBnormalizeAtomLists(r, &cd.aquery);
    cd.has_bquery = valid(ZBPROP(zkcodes::kB_QUERY), e, &cd.bquery, ef);
    cd.has_astereogroup = valid(ZBPROP("A_STEREO_GROUP"), e, &cd.astereogroup, ef);
    labels(e, &cd, ef);
    const bool stereo = (r->cmpflags & (0x4 | 0x200000)) != 0;
    // Without a stereo bit the list ends before the stereo properties.
    const int ok = ZBneedMulti(
        major(e), ef, ZBPROP(zkcodes::kA_ELEMENT), 0, &cd.element, ZBPROP(zkcodes::kB_TYPE), 0,
        &cd.btype, ZBPROP(zkcodes::kB_ORDER), 0, &cd.border, ZBPROP(zkcodes::kR_TYPE), 0,
        &cd.rtype, ZBPROP(kR_AROMATIC_CODE), 0, &cd.raromatic, ZBPROP(kA_ARORING_COUNT_CODE), 0,
        &cd.aisaromatic, ZBPROP(kB_ARORING_COUNT_CODE), 0, &cd.bisaromatic,
        ZBPROP(zkcodes::kA_RING_COUNT), 0, &cd.aringcnt, ZBPROP(zkcodes::kB_RING_COUNT), 0,
        &cd.bringcnt, ZBPROP(zkcodes::kA_MOL_NUMBER), 0, &cd.amolnr,
        ZBPROP(zkcodes::kA_FORMAL_CHARGE), 0, &cd.chrg, ZBPROP(zkcodes::kA_VALENCE), 0,
        &r->st.nvals, ZBPROP(zkcodes::kA_NEIGHBORS), 0, &r->st.nneigh,
        ZBPROP("A_HETERO_SUBSTITUENT_COUNT"), 0, &r->st.xcount, ZBPROP("A_RING_BOND_COUNT"), 0,
        &cd.arbcount, ZBPROP(stereo ? zkcodes::kA_LABEL_STEREO : 0), 0, &cd.astereo,
        ZBPROP(zkcodes::kB_LABEL_STEREO), 0, &cd.bstereo, ZBPROP(zkcodes::kA_ALLENE), 0,
        &r->st.allene, PropArg(0));
    if (!ok) return false;
    // A stereo property that was asked for and failed has already led to the return above, so both
    // flags can simply follow the request.
    cd.has_astereo = cd.has_bstereo = stereo;
    if ((r->cmpflags & 0x1) && !ZBneed(ZBPROP(zkcodes::kB_FLAGS), major(e), 0, ef, &cd.bflags))
        return false;
    if (r->mode == MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS &&
        !ZBneed(ZBPROP(zkcodes::kA_TERMINAL_DISTANCE), major(e), 0, ef, &r->st.termdist))
        return false;
    if (r->mode == MATCH_UNIQUE) {
        // Setting the state to 1 here also spares structure_hash its own attempt later in the run.
        r->st.has_ahash = ZBneed(ZBPROP(stereo ? kA_STEREO_HASH_CODE : kA_HASH_CODE), major(e), 0,
                                 ef, &r->st.ahash) != 0;
        if (!r->st.has_ahash) return false;
    }
    if (r->cmpflags & 0x100) r->st.has_iso = valid(ZBPROP(zkcodes::kA_ISOTOPE), e, &r->st.iso, ef);
    if (r->cmpflags & 0x80000) {
        // Uses the 1 and -1 of the lazy state, not 0 and 1, so ZBmatchBond finds the question
        // settled and does not ask again.
        cd.has_apicenter =
            ZBneed(ZBPROP(zkcodes::kA_PICENTER), major(e), 0, ef, &cd.apicenter) ? 1 : -1;
        if (cd.has_apicenter < 0) return false;
    }
    if ((r->cmpflags & (0x40000000 | 0x80000000ull)) &&
        !ZBneed(ZBPROP("B_ORDER_ESTIMATE"), major(e), 0, ef, &r->st.varbo))
        return false;
    // The condition looks at the query: hydrogen counts of the structure are loaded when the query
    // has atom query values that may ask for them.
    if (r->ss.cd.has_aquery &&
        !ZBneed(ZBPROP(zkcodes::kA_HCOUNT), major(e), 0, ef, &r->st.hcount))
        return false;
    // Query trees are not prepared: a pair that needs one fails instead.
    return true;
}

// The message is the callback name followed by handle and label of the callback's own object and
// then those of its partner. An ensemble without a handle gets one here, so that the message can
// name it.
void report_script_failure(MatchP r, const char *name, zkit_chemobj *own, zkit_chemobj *oth) {
    auto handle = [](zkit_chemobj *o) -> const char * {
        zkit_ens *e = zkedit::ens_of(o);
        if (!e) return "";
        if (!e->handle[0]) ZBallocateEnsembleHandle(nullptr, e);
        return e->handle;
    };
    auto key = [](zkit_chemobj *o) -> long {
        zkit_ens *e = zkedit::ens_of(o);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        // Errors are kept quiet here, and 0 stands for an object without a label: a failing lookup
        // must not add a second error to the one being reported.
        if (!e || !ZBgetLabelPacOfChemobjList(o->control, nullptr, &pac)) return 0;
        return iv(pac, o);
    };
    // The text is cut at 80 characters.
    std::string text = name;
    text += std::string(" ") + handle(own) + " " + std::to_string(key(own)) + " " + handle(oth) +
            " " + std::to_string(key(oth));
    if (text.size() > 80) text.resize(80);
    ZBerror(r->errfunc, 329, text.c_str());
}

// Frees what one match entry owns and blanks the entry. The entry itself is part of the matchtab
// block and goes with it.
void free_match_arrays(MatchTab *t) {
    if (!t) return;
    ZBfree(t->labels);
    ZBfree(t->hash);
    ZBfree(t->ap);
    ZBfree(t->highlightatoms);
    ZBfree(t->highlightbonds);
    *t = MatchTab{};
}

}  // namespace zkss

namespace zkss {
namespace {

// The first query atom and the bit the first-atom rule sets on it, or NULL
// when the rule has no slot.  With exclflags 0x40 the slot is the hydrogen
// slot: on a first atom that is a hydrogen the bit is the hydrogen mark.
zkit_atom *first_atom_rule(MatchP r, uint32_t *bit) {
    zkit_ens *e = r->ss.cd.ep;
    if (!(r->exclflags & 0x200) || !e || !e->a.first || !r->ss.amatch || r->ss.exclslot_ss_h < 0)
        return nullptr;
    zkit_atom *a = as_atom(e->a.first);
    // On such an atom the bit is the hydrogen mark set by ZBmarkHydrogen. If the rule used it too,
    // restoring the atom would wipe the mark and let an excluded hydrogen back in.
    if ((r->exclflags & 0x40) && iv(r->ss.cd.element, a) == 1 && iv(r->ss.cd.atype, a) == kTypeNormal)
        return nullptr;
    *bit = 1u << r->ss.exclslot_ss_h;
    return a;
}

// Does the atom count in natomstomatch, leaving the rule's bit aside?
bool counted_to_match(MatchP r, const zkit_atom *a, uint32_t bit) {
    // The rule's own bit is masked out so that the answer is the same before and after it is set.
    // Otherwise restore_first_atom would not add back what exclude_first_atom took away.
    if (!r->ss.amatch[a->idx].aused || (a->bits & r->ss.cd.exclslots_atoms & ~static_cast<unsigned long>(bit)))
        return false;
    return !(bits_field(aquery(r->ss.cd, a), r->pfcache.aquery_flags_idx) & kAqDontmatch);
}

}  // namespace

// Takes the first query atom out of the search and out of the count. The test of the bit makes a
// second call do nothing, so the count drops by one at most.
void exclude_first_atom(MatchP r) {
    uint32_t bit = 0;
    zkit_atom *a = first_atom_rule(r, &bit);
    if (!a || (a->bits & bit)) return;
    a->bits |= bit;
    if (counted_to_match(r, a, bit)) r->ss.natomstomatch--;
}

// Undoes exclude_first_atom and does nothing when the atom is not left out. ZBresetSSMatchInfo
// relies on this and calls it without knowing whether the atom was taken out.
void restore_first_atom(MatchP r) {
    uint32_t bit = 0;
    zkit_atom *a = first_atom_rule(r, &bit);
    if (!a || !(a->bits & bit)) return;
    a->bits &= ~bit;
    if (counted_to_match(r, a, bit)) r->ss.natomstomatch++;
}

// The order matters: ZBfreeSTMatchInfo first forgets lent arrays, toexpand among them, so the free
// after it cannot hit a block the record does not own.
void free_run_arrays(MatchP r) {
    ZBfreeSTMatchInfo(r);
    ZBfree(r->ss.toexpand);
    r->ss.toexpand = nullptr;
}

// Adapter to the signature of a jump step; only the first argument is used.
void free_run_arrays_on_jump(void *r, void *, void *, long) {
    free_run_arrays(static_cast<MatchP>(r));
}

// The bit is cleared on all atoms before the slot is given back, or the next user of the slot
// would find old marks. A null ensemble or a slot of -1 is accepted, so callers need not test
// whether a slot was reserved.
void release_slot(zkit_ens *e, int slot) {
    if (!e || slot < 0) return;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) o->bits &= ~(1u << slot);
    ZBreleaseBitSlot(&e->a, slot);
}

void release_slot_on_jump(void *e, void *, void *, long slot) {
    release_slot(static_cast<zkit_ens *>(e), static_cast<int>(slot));
}

}  // namespace zkss

extern "C" {

// Sets the pointers to null without freeing them. On a record used before, the old tautohlist must
// be freed first, as run_prepared does through free_run_arrays.
void ZBinitCoreMatchData(CoreMatchData *cd) {
    if (!cd) return;
    cd->ep = nullptr;
    cd->startatom = nullptr;
    cd->exclslots_atoms = cd->exclslots_bonds = 0;
    cd->ntautoh = 0;
    cd->tautohlist = nullptr;
    cd->startatom_idx = -1;
    cd->got_hbonds = cd->has_apicenter = cd->has_aquery = cd->has_bquery = 0;
    cd->has_astereo = cd->has_bstereo = cd->has_breaction = cd->has_astereogroup = 0;
    cd->has_astereochange = 0;
    PropAccess *pacs[] = {&cd->alabel,    &cd->blabel,      &cd->atype,     &cd->element,
                          &cd->chrg,      &cd->btype,       &cd->border,    &cd->aisaromatic,
                          &cd->bisaromatic, &cd->aringcnt,  &cd->rtype,     &cd->raromatic,
                          &cd->bringcnt,  &cd->bflags,      &cd->arbcount,  &cd->amolnr,
                          &cd->aquery,    &cd->bquery,      &cd->astereo,   &cd->bstereo,
                          &cd->breaction, &cd->astereochange, &cd->hbonding, &cd->tautobd,
                          &cd->apicenter, &cd->astereogroup};
    for (PropAccess *p : pacs) ZBinitPac(p, nullptr);
}

void ZBclearMinimolMatchInfo(MinimolMatch *mm) {
    if (!mm) return;
    mm->ce = nullptr;
    mm->ce_atoms = nullptr;
    mm->ce_bonds = nullptr;
    mm->ce_rings = nullptr;
    mm->ce_reftype = 8;
}

// Counts how many pairs name an anchor on each side, by atom or by label, where label -1 means
// none. A pair with no structure atom, stlabel -1 and sslabel 4 counts for the query only. The
// counts are made anew on each call.
void ZBprepareAnchorTable(AnchorTable *t) {
    if (!t) return;
    t->stanchorcnt = t->ssanchorcnt = 0;
    for (int i = 0; i < t->nanchor && t->anchors; i++) {
        const AnchorAtomPair &p = t->anchors[i];
        if (p.statom || p.stlabel != -1) t->stanchorcnt++;
        if (p.ssatom || p.sslabel != -1) t->ssanchorcnt++;
    }
}

// Marks the normal hydrogen atoms with a bit from a newly reserved slot and returns the slot, or
// -1 when the properties or a slot cannot be had. The slot then belongs to the caller, who gives
// it back with release_slot.
int ZBmarkHydrogen(zkit_ens *e, ErrorFuncP ef) {
    if (!e) return -1;
    PropAccess at, el;
    ZBinitPacs(ef, &at, &el, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(e), ef, ZBPROP(zkcodes::kA_TYPE), 0, &at, ZBPROP(zkcodes::kA_ELEMENT),
                     0, &el, PropArg(0)))
        return -1;
    const int slot = ZBreserveBitSlot(&e->a, nullptr);
    if (slot < 0) return -1;
    for (zkit_chemobj *o = e->a.first; o; o = o->next)
        if (iv(el, o) == 1 && iv(at, o) == kTypeNormal) o->bits |= 1u << slot;
    return slot;
}

int ZBdefaultSSScoreFunction(void *, MatchP) { return 0; }

// Returns 1 only if the ensemble has no atom of another type than normal, no absent bond and no
// filled query value. If the types cannot be read the answer is 0, which sends the caller to the
// full comparison.
int ZBcanUseHashForFullStructureMatch(zkit_ens *e, ErrorFuncP ef) {
    if (!e) return 0;
    // Search atoms and bonds that must be absent are never compared by
    // hash code, whatever query values there are.
    PropAccess at, bt;
    ZBinitPacs(ef, &at, &bt, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(e), ef, ZBPROP(zkcodes::kA_TYPE), 0, &at, ZBPROP(zkcodes::kB_TYPE), 0,
                     &bt, PropArg(0)))
        return 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next)
        if (iv(at, o) != kTypeNormal) return 0;
    for (zkit_chemobj *o = e->b.first; o; o = o->next)
        if (iv(bt, o) == kBondNobond) return 0;
    auto filled = [](const PropAccess &pac, zkit_control *list) {
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            const Compound *c = compound(pac, o);
            if (!c) continue;
            // Query values may be vectors of compounds, so the fields of all elements are looked
            // at. A value that is present but zero in all fields asks for nothing and does not
            // rule out the hash.
            const int32_t n = c->fdata->nvec * c->fdata->nfields;
            for (int32_t i = 0; i < n; i++)
                if (c->fields[i].u || c->fields[i].iv.elements) return true;
        }
        return false;
    };
    PropAccess aq, bq;
    if (valid(ZBPROP(zkcodes::kA_QUERY), e, &aq, ef) && filled(aq, &e->a)) return 0;
    if (valid(ZBPROP(zkcodes::kB_QUERY), e, &bq, ef) && filled(bq, &e->b)) return 0;
    return 1;
}

// Takes the mobile hydrogens, and the tautomeric bonds that hold them, out of the search on both
// sides and lists them instead. It needs the aused and bused marks in place, since it only removes
// from them. Returns 1 also when tautomer matching is off, and then both lists are empty.
int ZBprepareTauto(MatchP r, ErrorFuncP ef) {
    if (!r) return 0;
    CoreMatchData *sides[2] = {&r->ss.cd, &r->st.cd};
    for (CoreMatchData *cd : sides) {
        // Both lists are dropped before the flag is tested, so a repeated call on a prepared
        // record leaks nothing and no list of the previous structure remains.
        ZBfree(cd->tautohlist);
        cd->tautohlist = nullptr;
        cd->ntautoh = 0;
    }
    if (!(r->cmpflags & 0x200)) return 1;
    for (int side = 0; side < 2; side++) {
        CoreMatchData &cd = *sides[side];
        zkit_ens *e = cd.ep;
        if (!e) continue;
        ZBinitPac(&cd.tautobd, ef);
        if (!ZBneed(ZBPROP(kB_ISTAUTOMERIC_CODE), major(e), 0, ef, &cd.tautobd)) return 0;
        const bool query = side == 0;
        auto aused = [&](zkit_atom *a) -> int32_t & {
            return query ? r->ss.amatch[a->idx].aused : r->st.amatch[a->idx].aused;
        };
        auto tautoh = [&](zkit_atom *a) -> int32_t & {
            return query ? r->ss.amatch[a->idx].atautoh : r->st.amatch[a->idx].atautoh;
        };
        auto bused = [&](zkit_bond *b) -> int32_t & {
            return query ? r->ss.bmatch[b->idx].bused : r->st.bmatch[b->idx].bused;
        };
        if (query ? !r->ss.amatch : !r->st.amatch) continue;
        // A prepared query keeps the marks of its first preparation from
        // structure to structure (with its counts and bonds taken out
        // then): a hydrogen marked already is passed over, and the list is
        // made from the marks, old and new.
        for (zkit_chemobj *o = e->b.first; o; o = o->next) {
            zkit_bond *b = as_bond(o);
            // Only normal tautomeric bonds that contain a hydrogen matter; the first hydrogen
            // found in the bond is taken.
            if (iv(cd.btype, b) != kBondNormal || !iv(cd.tautobd, b) || !b->nbatoms) continue;
            zkit_atom *h = nullptr;
            for (uint32_t i = 0; i < b->nbatoms && !h; i++)
                if (iv(cd.element, b->atoms[i]) == 1) h = b->atoms[i];
            if (!h || tautoh(h)) continue;
            tautoh(h) = 1;
            // The counts go down only for a hydrogen that still took part. One that the exclusion
            // mask had already left out was not counted, and subtracting it would make the search
            // expect too few atoms.
            if (aused(h)) {
                aused(h) = 0;
                if (query) {
                    r->ss.natoms--;
                    r->ss.natomstomatch--;
                }
            }
            bused(b) = 0;
        }
        // The marks are counted, not the bonds visited above, so hydrogens marked for an earlier
        // structure get an entry as well.
        for (zkit_chemobj *o = e->a.first; o; o = o->next) cd.ntautoh += tautoh(as_atom(o)) != 0;
        if (!cd.ntautoh) continue;
        cd.tautohlist =
            static_cast<TautoHList *>(ZBcalloc(sizeof(TautoHList) * static_cast<size_t>(cd.ntautoh)));
        if (!cd.tautohlist) {
            // (no list, none counted: readers of the count find no entries)
            cd.ntautoh = 0;
            return short_of_memory(ef);
        }
        int k = 0;
        for (zkit_chemobj *o = e->a.first; o && k < cd.ntautoh; o = o->next) {
            zkit_atom *h = as_atom(o);
            if (!tautoh(h)) continue;
            TautoHList &t = cd.tautohlist[k++];
            t.aph = h;
            t.aih = h->idx;
            // The block comes zeroed, so a hydrogen without a bond keeps null pointers and a
            // system number of 0.
            if (h->nabonds) {
                t.bp = h->bonds[0];
                t.bi = t.bp->idx;
                t.aplig = other(t.bp, h);
                t.ailig = t.aplig ? t.aplig->idx : -1;
                t.tautosysid = iv(cd.tautobd, t.bp);
            }
        }
    }
    return 1;
}

// Readies a prepared query for the next structure. Matches, counters and the abort flag are
// cleared, while the used marks, the atom counts, the start atom and the loaded properties stay.
// run_prepared does not clear abort itself, so after an aborted run the record yields -1 until
// this is called.
MatchP ZBresetSSMatchInfo(MatchP r) {
    if (!r) return r;
    zkit_ens *e = r->ss.cd.ep;
    // The first query atom left out after a first match comes back.
    zkss::restore_first_atom(r);
    if (r->ss.amatch && e) {
        for (uint32_t i = 0; i < e->a.n; i++) {
            SSAtomMatchData &m = r->ss.amatch[i];
            m.aist = -1;
            m.apst = nullptr;
            m.amatched = m.anomatchstart = m.max_repeat = m.min_repeat = m.cur_repeat = 0;
            ZBfree(m.prematch);
            m.prematch = nullptr;
        }
    }
    if (r->ss.bmatch && e) {
        for (uint32_t i = 0; i < e->b.n; i++) {
            r->ss.bmatch[i].bist = -1;
            r->ss.bmatch[i].bpst = nullptr;
            r->ss.bmatch[i].bmatched = 0;
        }
    }
    r->ss.namatched = r->ss.nbmatched = 0;
    r->returning = r->abort = r->hadbadmatch = r->fragmenthadbadmatch = 0;
    r->matchcnt = r->nssunmapped = 0;
    r->matched_conformer = -1;
    r->varbo_match_value = 0.0;
    // The table is forgotten, not freed: a run must have released it through ZBfreeSTMatchInfo
    // before the reset.
    r->matchtab = nullptr;
    r->matchtab_alloc = 0;
    return r;
}

// Sets up the structure side for one run. Old arrays are overwritten, so they must have been freed
// before. On failure it returns 0 and leaves what it did allocate to ZBfreeSTMatchInfo. A null
// ensemble is accepted and gives a side without arrays.
int ZBinitSTMatchInfo(MatchP r, zkit_ens *e) {
    if (!r) return 0;
    ZBinitCoreMatchData(&r->st.cd);
    ZBclearMinimolMatchInfo(&r->st.mm);
    r->st.cd.ep = e;
    r->st.has_xyz = r->st.has_conformers = r->st.has_iso = r->st.has_ahash = 0;
    PropAccess *pacs[] = {&r->st.hcount, &r->st.nvals, &r->st.nneigh, &r->st.allene,
                          &r->st.xcount, &r->st.termdist, &r->st.iso, &r->st.xyz,
                          &r->st.conformers, &r->st.varbo, &r->st.ahash};
    for (PropAccess *p : pacs) ZBinitPac(p, r->errfunc);
    for (StereoGroupMatch &g : r->st.stereogroupmatch) g = StereoGroupMatch{0, -1, 0};
    if (!e) return 1;
    if (!indexed(e, r->errfunc)) return 0;
    // The extra element keeps the size above zero for an ensemble without bonds, so a null result
    // always means that memory ran out.
    r->st.amatch = static_cast<STAtomMatchData *>(ZBcalloc(sizeof(STAtomMatchData) * (e->a.n + 1)));
    r->st.bmatch = static_cast<STBondMatchData *>(ZBcalloc(sizeof(STBondMatchData) * (e->b.n + 1)));
    if (!r->st.amatch || !r->st.bmatch) return short_of_memory(r->errfunc);
    // The zero of the fresh block would be a valid query index, so unmatched is written as -1.
    for (uint32_t i = 0; i < e->a.n; i++) r->st.amatch[i].aiss = -1;
    for (uint32_t i = 0; i < e->b.n; i++) r->st.bmatch[i].biss = -1;
    return 1;
}

// Arrays a compact-record run lent the record (and left there when a
// jump ended the run) are not the record's to free.
static void drop_lent_arrays(MatchP r) {
    if (!r->lent_arrays) return;
    r->st.amatch = nullptr;
    r->st.bmatch = nullptr;
    r->ss.toexpand = nullptr;
    r->lent_arrays = 0;
}

void ZBfreeSTMatchInfo(MatchP r) {
    if (!r) return;
    drop_lent_arrays(r);
    // The table is tested along with the count because a zero-atom query sets matchcnt to 1
    // without making a table.
    for (int i = 0; r->matchtab && i < r->matchcnt; i++) free_match_arrays(&r->matchtab[i]);
    ZBfree(r->matchtab);
    r->matchtab = nullptr;
    r->matchtab_alloc = 0;
    ZBfree(r->st.amatch);
    r->st.amatch = nullptr;
    ZBfree(r->st.bmatch);
    r->st.bmatch = nullptr;
    ZBfree(r->st.cd.tautohlist);
    r->st.cd.tautohlist = nullptr;
    r->st.cd.ntautoh = 0;
}

// Releases the query side. The ensemble must still exist: its atom count bounds the walk over the
// prematch arrays, and the exclusion slot is returned to its atom list.
void ZBfreeSSMatchInfo(MatchP r) {
    if (!r) return;
    drop_lent_arrays(r);
    zkss::next_generation();
    ZBfree(r->ss.cd.tautohlist);
    r->ss.cd.tautohlist = nullptr;
    r->ss.cd.ntautoh = 0;
    zkit_ens *e = r->ss.cd.ep;
    if (r->ss.amatch && e)
        for (uint32_t i = 0; i < e->a.n; i++) {
            ZBfree(r->ss.amatch[i].prematch);
            r->ss.amatch[i].prematch = nullptr;
        }
    ZBfree(r->ss.amatch);
    r->ss.amatch = nullptr;
    ZBfree(r->ss.bmatch);
    r->ss.bmatch = nullptr;
    ZBfree(r->ss.toexpand);
    r->ss.toexpand = nullptr;
    release_slot(e, r->ss.exclslot_ss_h);
    // With -1 stored, a second call does not release a slot that may have a new owner by then.
    r->ss.exclslot_ss_h = -1;
}

// The record itself is freed on request only; one that lives on the stack or inside another object
// must be passed with freerecord 0.
void ZBfreeMatchInfo(MatchP r, int freerecord) {
    if (!r) return;
    ZBfreeSTMatchInfo(r);
    ZBfreeSSMatchInfo(r);
    if (freerecord) ZBfree(r);
}

// Prepares a query once for many structures. A null record is allocated, a given one is wiped
// without freeing what it held, so a used record must go through ZBfreeMatchInfo first. Returns
// the record, or null after releasing whatever had been set up.
MatchP ZBinitSSMatchInfo(MatchP r, zkit_chemobj *query, AnchorTable *anchors, uint64_t cmpflags,
                         unsigned long hitflags, unsigned long exclflags,
                         unsigned long ignoreflags, unsigned long ssatomexcl,
                         unsigned long ssbondexcl, SubstructureMatchMode mode,
                         SSOverlapMode overlap, int maxmatch, int maxssunmapped, int maxopenlinks,
                         double varbothreshold, int nmcss, zkit_ens **mcss,
                         const char *tclcheckcallback, sscheckcallbackfunc_t checkcallback,
                         void *checkdata, ssmatchcallbackfunc_t matchcallback, void *matchdata,
                         ErrorFuncP ef) {
    const bool allocated = r == nullptr;
    if (allocated) r = static_cast<MatchP>(ZBcalloc(sizeof(ssmatch)));
    if (!r) {
        short_of_memory(ef);
        return nullptr;
    }
    zkss::next_generation();
    std::memset(static_cast<void *>(r), 0, sizeof(ssmatch));
    fill_cache(&r->pfcache);
    const MatchPropFieldCache &pf = r->pfcache;
    ZBclearMinimolMatchInfo(&r->ss.mm);
    ZBclearMinimolMatchInfo(&r->st.mm);
    r->cmpflags = cmpflags;
    r->hitflags = hitflags;
    r->exclflags = exclflags;
    r->ignoreflags = ignoreflags;
    ZBinitCoreMatchData(&r->ss.cd);
    ZBinitCoreMatchData(&r->st.cd);
    zkit_ens *e = owning_ens(query);
    r->ss.cd.ep = e;
    r->ss.cpss = query;
    // Must be set before the first possible failure: after the wipe the field is 0, which is a
    // real slot, and the cleanup would release a slot that was never reserved.
    r->ss.exclslot_ss_h = -1;
    r->errfunc = ef;
    r->matched_conformer = -1;
    PropAccess *pacs[] = {&r->ss.allene, &r->ss.iso, &r->ss.constraint, &r->ss.gxyz};
    for (PropAccess *p : pacs) ZBinitPac(p, ef);
    if (e) {
        if (!indexed(e, ef)) return fail_init(r, allocated) ? r : nullptr;
        r->ss.amatch = static_cast<SSAtomMatchData *>(ZBcalloc(sizeof(SSAtomMatchData) * (e->a.n + 1)));
        r->ss.bmatch = static_cast<SSBondMatchData *>(ZBcalloc(sizeof(SSBondMatchData) * (e->b.n + 1)));
        if (!r->ss.amatch || !r->ss.bmatch) {
            short_of_memory(ef);
            return fail_init(r, allocated) ? r : nullptr;
        }
    }
    r->atable = anchors;
    ZBprepareAnchorTable(anchors);
    r->tclcheckcallback = const_cast<char *>(tclcheckcallback);
    r->checkcallback = checkcallback;
    r->checkcallbackdata = checkdata;
    r->matchcallback = matchcallback;
    r->matchcallbackdata = matchdata;
    r->maxmatch = maxmatch;
    r->maxssunmapped = maxssunmapped;
    r->overlap = overlap;
    r->maxopenlinks = maxopenlinks;
    r->varbo_match_threshold = varbothreshold;
    r->n_mcss_structures = nmcss;
    r->mcss_structures = mcss;
    r->mode = mode;
    CoreMatchData &cd = r->ss.cd;
    if (e) {
        PropAccess eq;
        // A bit in the query's own E_QUERY value narrows this mode, so r->mode can differ from the
        // mode passed in and later code has to read the record.
        if (mode == MATCH_DISTINCT_STRUCTURE_ATOMS && valid(ZBPROP("E_QUERY"), e, &eq, ef) &&
            (uv(eq, e) & 0x2))
            r->mode = MATCH_DISTINCT_FIRST_STRUCTURE_ATOM;
        // The constraint definition is made on first use: a query that has
        // values made it, so look again when the cache has none.
        PropDefinitionP gc =
            pf.ps_g_constraint ? pf.ps_g_constraint : ZBgetPropDefinition(ZBPROP("G_CONSTRAINT"), 2);
        if (gc) {
            ZBinitPac(&r->ss.constraint, ef);
            r->ss.has_constraint =
                ZBneedValidPS(gc, major(e), ef, &r->ss.constraint) && r->ss.constraint.slot >= 0;
        }
        if (!ZBneed(ZBPROP(zkcodes::kA_TYPE), major(e), 0, ef, &cd.atype))
            return fail_init(r, allocated) ? r : nullptr;
        if (cmpflags & 0x40000)
            cd.has_breaction = valid(ZBPROP(kB_REACTION_CENTER_CODE), e, &cd.breaction, ef);
        cd.has_aquery = valid(ZBPROP(zkcodes::kA_QUERY), e, &cd.aquery, ef);
        if (cd.has_aquery) ZBnormalizeAtomLists(r, &cd.aquery);
        cd.has_bquery = valid(ZBPROP(zkcodes::kB_QUERY), e, &cd.bquery, ef);
        labels(e, &cd, ef);
        if (!ZBneedMulti(major(e), ef, ZBPROP(zkcodes::kA_ELEMENT), 0, &cd.element,
                         ZBPROP(zkcodes::kB_TYPE), 0, &cd.btype, ZBPROP(zkcodes::kB_ORDER), 0,
                         &cd.border, ZBPROP(zkcodes::kR_TYPE), 0, &cd.rtype,
                         ZBPROP(kR_AROMATIC_CODE), 0, &cd.raromatic,
                         ZBPROP(kA_ARORING_COUNT_CODE), 0, &cd.aisaromatic,
                         ZBPROP(kB_ARORING_COUNT_CODE), 0, &cd.bisaromatic,
                         ZBPROP(zkcodes::kA_RING_COUNT), 0, &cd.aringcnt,
                         ZBPROP(zkcodes::kB_RING_COUNT), 0, &cd.bringcnt,
                         ZBPROP(zkcodes::kA_FORMAL_CHARGE), 0, &cd.chrg,
                         ZBPROP(zkcodes::kA_MOL_NUMBER), 0, &cd.amolnr,
                         ZBPROP("A_RING_BOND_COUNT"), 0, &cd.arbcount, PropArg(0)))
            return fail_init(r, allocated) ? r : nullptr;
        // Has to follow the loading above, since the fragment check reads the molecule numbers.
        if (!query_fits(r, e)) return fail_init(r, allocated) ? r : nullptr;
        if (cmpflags & 0x1) {
            if (!ZBneed(ZBPROP(zkcodes::kB_FLAGS), major(e), 0, ef, &cd.bflags))
                return fail_init(r, allocated) ? r : nullptr;
        }
        if (cmpflags & (0x4 | 0x200000)) {
            const int ok = ZBneedMulti(major(e), ef, ZBPROP(zkcodes::kA_ALLENE), 0, &r->ss.allene,
                                       ZBPROP(zkcodes::kA_LABEL_STEREO), 0, &cd.astereo,
                                       ZBPROP(zkcodes::kB_LABEL_STEREO), 0, &cd.bstereo,
                                       PropArg(0));
            // Missing stereo data does not fail the preparation of a query; the flags are left at
            // 0 and tests that look at them treat the data as absent.
            cd.has_astereo = cd.has_bstereo = ok != 0;
        }
        r->ss.has_iso = (cmpflags & 0x100) && valid(ZBPROP(zkcodes::kA_ISOTOPE), e, &r->ss.iso, ef);
        const int nobonds = ZBcountBondsOfType(e, kBondNobond, &r->ss.absentbd_first, ef);
        // A negative count reports a failure and is treated like no absent bonds, with the first
        // pointer cleared to agree with the count.
        r->ss.absentbd_count = nobonds > 0 ? nobonds : 0;
        if (nobonds <= 0) r->ss.absentbd_first = nullptr;
    }
    unsigned long amask = ssatomexcl;
    if (e) {
        // One slot serves both rules. When both flags are set it holds the hydrogen marks, and
        // first_atom_rule makes sure that a first atom which is itself a hydrogen is left alone.
        // If no slot can be had the field stays -1 and the mask is unchanged.
        if (r->exclflags & 0x40) r->ss.exclslot_ss_h = ZBmarkHydrogen(e, ef);
        else if (r->exclflags & 0x200) r->ss.exclslot_ss_h = ZBreserveBitSlot(&e->a, nullptr);
        if (r->ss.exclslot_ss_h >= 0) amask |= 1ul << r->ss.exclslot_ss_h;
    }
    cd.exclslots_atoms = amask;
    cd.exclslots_bonds = ssbondexcl;
    if (query && e) {
        // Counts the participating atoms of the query object, which may be only a part of its
        // ensemble. The same type mask and exclusion bits are applied to the aused marks below, so
        // count and marks agree.
        const int n = ZBitemAtomCount(query, nullptr, 0, -1, -1, &cd.atype, 19, amask, nullptr);
        if (n < 0) return fail_init(r, allocated) ? r : nullptr;
        r->ss.natoms = n;
        mark_atoms(query, r->ss.amatch, amask);
        // Atoms of other types never take part.
        for (zkit_chemobj *o = e->a.first; o; o = o->next)
            if (!(iv(cd.atype, o) & 19)) r->ss.amatch[as_atom(o)->idx].aused = 0;
        // Runs after the atom marks are final because it derives the bond marks from them.
        ZBmarkUsedBonds(&cd.btype, r->ss.amatch, 0xd02, r->ss.bmatch);
    }
    if (cd.has_aquery && query) {
        const int n = ZBitemAtomCount(query, &cd.aquery, pf.aquery_flags_idx, -1, 3, &cd.atype, 19,
                                      amask, nullptr);
        r->ss.natomstomatch = n < 0 ? 0 : n;
        // Atoms with a dontmatch flag are counted in natoms but not in natomstomatch, and the
        // difference must find no partner. Six query atoms with one such atom give 5 to match and
        // 1 to avoid.
        r->ss.natomstoavoid = r->ss.natoms - r->ss.natomstomatch;
    } else {
        r->ss.natomstomatch = r->ss.natoms;
        r->ss.natomstoavoid = 0;
        r->ss.nrgroupatoms = 0;
    }
    // A query with fewer than two atoms would have nothing left to search for without its first
    // atom, so the rule is switched off. A slot already reserved for it is still released with the
    // query.
    if (e && e->a.n < 2) r->exclflags &= ~0x200ul;
    if (e && query) {
        if (maxssunmapped > 0) {
            r->ss.firstmatchap = first_start_atom(r, e);
        } else {
            bool chosen = false;
            if (anchors && anchors->ssanchorcnt > 0) {
                for (int i = 0; i < anchors->nanchor && !chosen; i++) {
                    zkit_atom *a = anchors->anchors[i].ssatom;
                    // An anchor given only by label has no atom to start from and is passed over,
                    // as is the first atom while the first-atom rule is on.
                    if (!a || ((r->exclflags & 0x200) && obj(a) == e->a.first)) continue;
                    // An anchor atom from another ensemble, or one that takes no part in the
                    // match, makes the request contradictory, and the preparation fails.
                    if (zkedit::ens_of(a) != e || !r->ss.amatch[a->idx].aused)
                        return fail_init(r, allocated) ? r : nullptr;
                    r->ss.firstmatchap = a;
                    chosen = true;
                }
            }
            if (!chosen)
                r->ss.firstmatchap =
                    ZBfindStrangeAtom(r->ss.amatch, e, cd.has_aquery ? &cd.aquery : nullptr, r->exclflags);
        }
    }
    // Needed on a new record too: the arrays come zeroed, and index 0 would read as already
    // matched to the first structure atom.
    ZBresetSSMatchInfo(r);
    return r;
}

// Picks the query atom that should have the fewest candidates in a structure, so that the search
// fails early. Atoms that are excluded, unused or already matched are skipped. Null means that no
// atom is left or that the properties cannot be had.
zkit_atom *ZBfindStrangeAtom(SSAtomMatchData *cells, zkit_ens *e, PropAccessP aquery,
                             unsigned long exclflags) {
    if (!e) return nullptr;
    PropAccess hc, at, el, nb, bo;
    ZBinitPacs(nullptr, &hc, &at, &el, &nb, &bo, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(e), nullptr, ZBPROP(zkcodes::kA_HCOUNT), 0, &hc, ZBPROP(zkcodes::kA_TYPE), 0, &at,
                     ZBPROP(zkcodes::kA_ELEMENT), 0, &el, ZBPROP(zkcodes::kA_NEIGHBORS), 0, &nb,
                     ZBPROP(zkcodes::kB_ORDER), 0, &bo, PropArg(0)))
        return nullptr;
    const int64_t flags = aquery && aquery->ps ? ZBgetNamedCompoundFieldIndex(aquery->ps, "flags") : -1;
    // (the strangeness in double: the cells hold any int, and their products
    // and sums must not wrap; every real atom's value is a small integer)
    zkit_atom *best = nullptr;
    double bestv = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (aquery && (bits_field(compound(*aquery, a), flags) & kAqDontmatch)) continue;
        if ((exclflags & 0x200) && o == e->a.first) continue;
        if (cells && (!cells[a->idx].aused || cells[a->idx].amatched)) continue;
        const int z = iv(el, a);
        const double h = iv(hc, a);
        double v;
        // Hydrogens and special atom types fit almost anywhere and get -1, so they are chosen only
        // when nothing better is left.
        if (iv(at, a) != kTypeNormal || z == 1) {
            v = -1;
        } else if (z == 7) {
            v = h + 14;
        } else if (z == 8) {
            v = h + 10;
        } else if (z == 6) {
            // Carbon is common, so its surroundings decide: with 1 hydrogen, 3 neighbours and one
            // double bond it gets (1 + 1) * 3 + 2 * 2 = 10. An element outside this list gets 100
            // times its number, so chlorine with 1700 wins over it easily.
            v = (h + 1) * iv(nb, a);
            for (uint32_t i = 0; i < a->nabonds; i++) {
                const double ord = a->bonds[i] ? iv(bo, a->bonds[i]) : 0;
                if (ord > 1) v += ord * ord;
            }
        } else {
            v = 100.0 * z;
        }
        // The first candidate is taken whatever its value, so a query made only of hydrogens still
        // gets a start atom. On equal values the earlier atom stays.
        if (!best || v > bestv) {
            best = a;
            bestv = v;
        }
    }
    if (traced()) {
        if (best)
            ZBtrace(ZB_TRACE_SS, "select ss atom %ld as most exclusive atom with strangeness %.0f",
                    static_cast<long>(ZBgetObjectLabel(obj(best))), bestv);
        else
            ZBtrace(ZB_TRACE_SS, "no strangest atom found!");
    }
    return best;
}

// The run of a prepared record.
static int run_prepared(zkit_chemobj *structure, MatchP r, unsigned long stexcl,
                        unsigned long stbexcl, int *conformer) {
    // The result is -1 for a failure or an abort, 0 for no match, and otherwise the number of
    // matches. Most steps report trouble by setting r->abort; the later steps then skip themselves
    // and the result is settled in one place at the end.
    int result = 0;
    // An empty query needs no structure data, so it is answered before anything is allocated. One
    // flag decides between never and always, and the check callback can still turn the match down.
    if (r->ss.natoms == 0) {
        if (r->cmpflags & 0x800000000ull) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches never");
            r->matchcnt = 0;
        } else {
            if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches always");
            r->matchcnt = 1;
            if (r->checkcallback && !r->checkcallback(r->checkcallbackdata, r)) r->matchcnt = 0;
        }
        result = r->matchcnt;
    } else {
        zkit_ens *const e = owning_ens(structure);
        int hslot = -1;
        // What a run that a jump ended (a caught fault, a timeout) left in
        // the record is given back first.
        zkss::free_run_arrays(r);
        // The structure side and the run's slot go back on every way out,
        // an exception's too; the query side waits for the reset.
        zkit::ScopeExit give_back([r, e, &hslot] {
            ZBfree(r->ss.toexpand);
            r->ss.toexpand = nullptr;
            release_slot(e, hslot);
            ZBfreeSTMatchInfo(r);
        });
        zkit::JumpStep arrays_on_jump(free_run_arrays_on_jump, r);
        // (a jump out of the run gives the slot back as the run would)
        zkit::JumpStep slot_on_jump;
        if (!e || !ZBinitSTMatchInfo(r, e)) return -1;
        CoreMatchData &cd = r->st.cd;
        const ErrorFuncP ef = r->errfunc;
        // The hydrogens are excluded by adding their mark bit to the structure's exclusion mask.
        // The jump step is recorded only once there is a slot to give back.
        if (r->exclflags & 0x80) {
            hslot = ZBmarkHydrogen(e, ef);
            if (hslot >= 0) {
                stexcl |= 1ul << hslot;
                slot_on_jump.record(release_slot_on_jump, e, nullptr, nullptr, hslot);
            }
        }
        cd.exclslots_atoms = stexcl;
        cd.exclslots_bonds = stbexcl;
        bool run = true;
        if (!ZBneed(ZBPROP(zkcodes::kA_TYPE), major(e), 0, ef, &cd.atype)) r->abort = 1;
        if (!r->abort && r->ss.has_constraint) {
            ZBattachProp(ZBPROP("G_XYZ"), r->ss.cd.ep, 0, ef, &r->ss.gxyz);
            r->st.has_xyz = valid(ZBPROP(zkcodes::kA_XYZ), e, &r->st.xyz, ef);
            r->st.has_conformers = valid(ZBPROP("A_CONFORMER"), e, &r->st.conformers, ef);
            // Coordinates are computed only when neither stored coordinates nor conformers exist,
            // and the flag can forbid even that.
            if (!r->st.has_xyz && !r->st.has_conformers && !(r->cmpflags & 0x100000000000000ull))
                r->st.has_xyz = ZBneed(ZBPROP(zkcodes::kA_XYZ), major(e), 0, ef, &r->st.xyz) != 0;
        } else if (!r->abort) {
            // Without constraints a match still tells whether the structure
            // has conformers.
            PropDefinitionP conf = ZBgetPropDefinition(ZBPROP("A_CONFORMER"), 2);
            // A structure without conformers is quite normal, so the lookup gets no error
            // function. After a miss the access is initialised again, this time with the error
            // function of the record.
            r->st.has_conformers = conf && ZBneedValidPS(conf, major(e), nullptr, &r->st.conformers) &&
                                   r->st.conformers.slot >= 0;
            if (!r->st.has_conformers) ZBinitPac(&r->st.conformers, ef);
        }
        if (!r->abort) {
            const int n =
                ZBitemAtomCount(structure, nullptr, 0, -1, -1, &cd.atype, 19, stexcl, nullptr);
            // An empty structure is an ordinary miss and gives 0 through run, while a failed count
            // sets abort and gives -1.
            if (n <= 0) {
                if (n < 0) r->abort = 1;
                else if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom structure never matches");
                run = false;
            } else {
                mark_atoms(structure, r->st.amatch, stexcl);
                for (zkit_chemobj *o = e->a.first; o; o = o->next)
                    if (!(iv(cd.atype, o) & 19)) r->st.amatch[as_atom(o)->idx].aused = 0;
            }
        }
        if (run && !r->abort) {
            if (!prepare_structure(r, e)) r->abort = 1;
            if (!r->abort) {
                // Structure bonds take part when all their atoms do.
                for (zkit_chemobj *o = e->b.first; o; o = o->next) {
                    zkit_bond *b = as_bond(o);
                    if (!(iv(cd.btype, b) & 0xd03)) continue;
                    // The atoms are checked for bonds of one to four atoms, and one unused atom
                    // leaves the bond out. Bonds without atoms or with more than four are taken
                    // without that check.
                    bool all = b->nbatoms <= 4;
                    for (uint32_t i = 0; i < b->nbatoms && all && b->nbatoms; i++)
                        all = r->st.amatch[b->atoms[i]->idx].aused != 0;
                    if (all || b->nbatoms == 0 || b->nbatoms > 4) r->st.bmatch[b->idx].bused = 1;
                }
                // Comes after the atom and bond marks because it takes mobile hydrogens and their
                // bonds out again; in the other order the marking would put them back.
                if (!ZBprepareTauto(r, ef)) r->abort = 1;
                if (!r->abort && !ZBprepareTreeQueryData(e, r->ss.cd.ep, r->cmpflags, ef))
                    r->abort = 1;
            }
        }
        if (run && !r->abort) {
            r->ss.toexpand = static_cast<AtomIndexPair *>(
                ZBcalloc(sizeof(AtomIndexPair) * static_cast<size_t>(r->ss.natoms + 2)));
            if (!r->ss.toexpand) {
                short_of_memory(ef);
                r->abort = 1;
            }
        }
        int searched = 0;
        if (run && !r->abort) {
            zkit_atom *start = r->ss.firstmatchap;
            if (traced()) {
                if (start)
                    ZBtrace(ZB_TRACE_SS,
                            "Start SS match with SS atom %ld (match %ld atoms in SS, avoid %ld "
                            "atoms)",
                            label(r->ss.cd.alabel, start), r->ss.natomstomatch,
                            r->ss.natomstoavoid);
                else
                    ZBtrace(ZB_TRACE_SS,
                            "Start SS match with SS atom NULL (match %ld atoms in SS, avoid %ld "
                            "atoms)",
                            r->ss.natomstomatch, r->ss.natomstoavoid);
            }
            searched = sphere_search(r, structure);
            if (r->abort) searched = -1;
            // Marking has to happen here, while the match table still exists. Bit 0x40 of
            // ignoreflags leaves the objects unmarked though there are matches.
            if (searched >= 0 && r->matchcnt > 0 && r->matchtab && !(r->ignoreflags & 0x40))
                mark_hits(r);
            if (conformer) *conformer = static_cast<int>(r->matched_conformer);
        }
        if (r->abort) {
            result = -1;
        } else if (!run) {
            result = 0;
        } else if (!r->ss.firstmatchap) {
            // Without a start atom the query holds nothing that must match, so the answer is
            // turned round: finding 0 of the atoms to avoid is one match, and finding some is
            // none.
            result = searched < 0 ? searched : searched == 0 ? 1 : 0;
        } else {
            result = searched < 0 ? searched : r->matchcnt;
        }
    }
    if (traced()) ZBtrace(ZB_TRACE_SS, "SSmatch return value %d", result);
    return result;
}

int ZBmatchPreparedSS(zkit_chemobj *structure, MatchP r, unsigned long stexcl,
                      unsigned long stbexcl, int *conformer) {
    if (conformer) *conformer = -1;
    if (!r) return -1;
    // A limit below one asks for no match at all and gives 0 even when the structure is null;
    // otherwise a null structure is an error and gives -1.
    if (r->maxmatch < 1) return 0;
    if (!structure) return -1;
    // No exception may leave here, since callers may be C code. It is reported, and abort stays
    // set so that the record shows the failure until it is reset.
    try {
        return run_prepared(structure, r, stexcl, stbexcl, conformer);
    } catch (...) {
        // A search short of memory fails (the run gave back what it held).
        zkit::report_exception("ZBmatchPreparedSS", r->errfunc);
        r->abort = 1;
        if (conformer) *conformer = -1;
        return -1;
    }
}

// Prepares, runs and releases a record on the stack for a single comparison. For many structures
// with one query, a record from ZBinitSSMatchInfo spares the repeated preparation.
int ZBmatchSS(zkit_chemobj *structure, zkit_chemobj *query, AnchorTable *anchors,
              unsigned long statomexcl, unsigned long stbondexcl, unsigned long ssatomexcl,
              unsigned long ssbondexcl, uint64_t cmpflags, unsigned long hitflags,
              unsigned long exclflags, unsigned long ignoreflags, SubstructureMatchMode mode,
              SSOverlapMode overlap, int maxmatch, int maxssunmapped, int maxopenlinks,
              double varbothreshold, int nmcss, zkit_ens **mcss, const char *tclcheckcallback,
              sscheckcallbackfunc_t checkcallback, void *checkdata,
              ssmatchcallbackfunc_t matchcallback, void *matchdata, ErrorFuncP ef,
              int *conformer) {
    if (conformer) *conformer = -1;
    // A null query follows the rule for a query without atoms: it matches unless the flag says
    // that empty queries never do.
    if (!query) return (cmpflags & 0x800000000ull) ? 0 : 1;
    ssmatch record;
    // The record is not initialised before this call, which wipes it first. After a failure it has
    // already been emptied, so returning at once leaks nothing.
    if (!ZBinitSSMatchInfo(&record, query, anchors, cmpflags, hitflags, exclflags, ignoreflags,
                           ssatomexcl, ssbondexcl, mode, overlap, maxmatch, maxssunmapped,
                           maxopenlinks, varbothreshold, nmcss, mcss, tclcheckcallback,
                           checkcallback, checkdata, matchcallback, matchdata, ef))
        return -1;
    const int result = ZBmatchPreparedSS(structure, &record, statomexcl, stbondexcl, conformer);
    // Only the query side is left to release, because the run gave back the structure side on its
    // way out.
    ZBfreeSSMatchInfo(&record);
    return result;
}

}  // extern "C"
