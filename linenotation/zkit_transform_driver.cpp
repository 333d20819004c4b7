// The transform driver: prepares each transform in its directions, copies
// the inputs into the result list and runs the matcher with the transform
// callback over the list under the application and selection modes.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "linenotation/zkit_transform_int.h"
#include "objects/zkit_codes_int.h"
#include "properties/zkit_propdata.h"
#include "runtime/zkit_entry_int.h"

using namespace zkcodes;

namespace {

using zbxform::Direction;
using zbxform::Result;
using zbxform::State;

using zbxform::lval;
using zbxform::major;

// The map descriptors of one kind on both sides of a direction; true when
// stereo is wanted and a product atom or bond (in list) carries one.
bool map_stereo(const Direction &d, const char *prop, const zkit_control *list, PropAccess *after,
                PropAccess *before, ErrorFuncP ef) {
    // Both accessors are initialised before the first early return, so the caller gets them in a
    // defined state even when stereo is switched off or a property is missing.
    ZBinitPacs(ef, after, before, static_cast<PropAccessP>(nullptr));
    // The null error function makes a missing descriptor an ordinary "no stereo" answer, not a
    // reported failure. Both sides must supply the property, although the scan below looks at the
    // after side alone.
    if ((d.flags & ZB_TRANSFORM_NOSTEREO) || !ZBneed(ZBPROP(prop), major(d.after), 0, nullptr, after) ||
        !ZBneed(ZBPROP(prop), major(d.before), 0, nullptr, before))
        return false;
    for (const zkit_chemobj *o = list->first; o; o = o->next)
        if (lval(*after, o)) return true;
    return false;
}

// The index of the first atom of v with map number m (m > 0), or -1.
int with_map(const std::vector<zkit_atom *> &v, const PropAccess &map, long m) {
    // Unmapped atoms must not pair up with one another, so zero and negative numbers stop here.
    // Without this test two atoms with map 0 would count as partners.
    if (m <= 0) return -1;
    // When a map number occurs twice, the atom with the lower index wins.
    for (size_t i = 0; i < v.size(); i++)
        if (lval(map, v[i]) == m) return static_cast<int>(i);
    return -1;
}

// Fills the direction's accessors, atom and bond lists and index tables from its before and after
// ensembles. Expects before, after, reaction and flags to be set already. On false the direction
// is only partly filled and one_pass drops it.
bool prepare(Direction &d, ErrorFuncP ef) {
    ZBinitPacs(ef, &d.acharge, &d.atype, &d.aelement, &d.border, &d.btype, &d.alabel,
               &d.amapping, &d.aiso, &d.aquery, &d.bbtype, &d.bmapping, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(d.after), ef, ZBPROP(kA_FORMAL_CHARGE), 0, &d.acharge,
                     ZBPROP(kA_TYPE), 0, &d.atype, ZBPROP(kA_ELEMENT), 0, &d.aelement,
                     ZBPROP(kB_ORDER), 0, &d.border, ZBPROP(kB_TYPE), 0, &d.btype,
                     ZBPROP(kA_LABEL), 0, &d.alabel, ZBPROP(kA_MAPPING), 0, &d.amapping,
                     PropArg(0))) {
        if (zbxform::traced())
            ZBtrace(ZB_TRACE_REACTION, "Failed to compute properties on `after' ensemble");
        return false;
    }
    // Isotope, query and name data are optional: a miss clears a has-flag or leaves it unset, and
    // preparation goes on. The ZBneedMulti and hydrogen mapping calls are the ones that make
    // prepare fail.
    d.hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major(d.after), nullptr, &d.aiso) != 0;
    ZBinitPac(&d.aquery, ef);
    // The accessor must have a slot and a property definition as well, because the field lookup
    // below reads aquery.ps.
    d.hasquery = ZBneedValid(ZBPROP(kA_QUERY), major(d.after), nullptr, &d.aquery) != 0 &&
                 d.aquery.slot >= 0 && d.aquery.ps;
    if (d.hasquery) d.hcountfield = ZBgetNamedCompoundFieldIndex(d.aquery.ps, "hydrogencount");
    d.hasmapstereo = map_stereo(d, "A_MAP_STEREO", &d.after->a, &d.amapstereo, &d.bmapstereo, ef);
    d.hasbondmapstereo =
        map_stereo(d, "B_MAP_STEREO", &d.after->b, &d.abmapstereo, &d.bbmapstereo, ef);
    ZBinitPac(&d.bquery, ef);
    d.hasbquery = ZBneedValid(ZBPROP(kB_QUERY), major(d.after), nullptr, &d.bquery) != 0 &&
                  d.bquery.slot >= 0 && d.bquery.ps;
    if (d.hasbquery) {
        d.orderfield = ZBgetNamedCompoundFieldIndex(d.bquery.ps, "order");
        d.bflagsfield = ZBgetNamedCompoundFieldIndex(d.bquery.ps, "flags");
    }
    if (!ZBneedMulti(major(d.before), ef, ZBPROP(kA_MAPPING), 0, &d.bmapping, ZBPROP(kB_TYPE), 0,
                     &d.bbtype, PropArg(0))) {
        if (zbxform::traced())
            ZBtrace(ZB_TRACE_REACTION, "Failed to compute properties on `before' ensemble");
        return false;
    }
    // Has to run after both mapping accessors are filled and before b2a and a2b are built. It
    // writes new map numbers into hydrogens, and the tables pair those hydrogens only if the
    // numbers are already there.
    if (!ZBaddImplicitHydrogenMappings(d.before, &d.bmapping, d.after, &d.amapping, ef))
        return false;
    PropAccess name;
    ZBinitPac(&name, nullptr);
    if (ZBneedValid(ZBPROP("X_NAME"), major(d.reaction), nullptr, &name) && name.slot >= 0) {
        const char *s = d.reaction->pval[name.slot].S.s;
        // An empty name counts as no name, so hasname stays unset and the trace prints "no name".
        if (s && *s) {
            d.name = s;
            d.hasname = true;
        }
    }
    // The position in these vectors is the index that b2a and a2b use, so the order of the
    // ensemble lists must not change after this point.
    for (zkit_chemobj *a = d.before->a.first; a; a = a->next)
        d.batoms.push_back(reinterpret_cast<zkit_atom *>(a));
    for (zkit_chemobj *a = d.after->a.first; a; a = a->next)
        d.aatoms.push_back(reinterpret_cast<zkit_atom *>(a));
    for (zkit_chemobj *b = d.before->b.first; b; b = b->next)
        d.bbonds.push_back(reinterpret_cast<zkit_bond *>(b));
    d.b2a.resize(d.batoms.size());
    d.a2b.resize(d.aatoms.size());
    // Before atom 0 with map 3 and after atom 2 with map 3 give b2a[0] = 2 and a2b[2] = 0. An atom
    // that is unmapped or has no partner gets -1, so readers must test the sign before indexing.
    for (size_t i = 0; i < d.batoms.size(); i++)
        d.b2a[i] = with_map(d.aatoms, d.amapping, lval(d.bmapping, d.batoms[i]));
    for (size_t j = 0; j < d.aatoms.size(); j++)
        d.a2b[j] = with_map(d.batoms, d.bmapping, lval(d.amapping, d.aatoms[j]));
    return true;
}

// Rejects a match that uses a structure bond carrying an excluded bit.
struct BondMaskCheck {
    // The pattern whose bonds are walked; a bond's idx selects its slot in the match's bmatch
    // array.
    const zkit_ens *query;
    uint32_t mask;
};
// Returns 0 to reject the match and 1 to accept it. A single matched structure bond that shares a
// bit with the mask is enough to reject.
int bond_mask_check(void *data, ssmatch *m) {
    const BondMaskCheck &c = *static_cast<const BondMaskCheck *>(data);
    for (const zkit_chemobj *o = c.query->b.first; o; o = o->next) {
        const zkit_bond *b = m->ss.bmatch[o->idx].bpst;
        // A pattern bond without a structure bond in this match has a null entry and cannot break
        // the exclusion.
        if (b && (b->bits & c.mask)) return 0;
    }
    return 1;
}

// The matcher over one entry with the current direction; the number of
// matches, negative on error.
int match_entry(State &st, int entry, int appmode, int nexcl, zkit_ens **excl,
                const uint64_t *dirmasks) {
    const Direction &d = *st.dir;
    Result &r = st.results[static_cast<size_t>(entry)];
    // Flag 0x8 adds just bit 0x4 to the base word. The uint64_t casts below matter: shifting a
    // 32-bit value by 32 is undefined, and those options live in the upper half of the word.
    uint64_t cmp = (d.flags & 0x8) ? 0xc00010cull : 0xc000108ull;
    if (d.flags & 0x1) cmp |= 0x2;
    if (d.flags & 0x800) cmp |= 0x1;
    if (d.flags & 0x2000000) cmp |= 0x20;
    if (d.flags & 0x200000) cmp |= 0x2000 | (uint64_t(1) << 32);
    if (d.flags & 0x4000) cmp |= uint64_t(0x2) << 32;
    if (d.flags & 0x4000000000ull) cmp |= uint64_t(0x2000000) << 32;
    // Flag 0x4000 acts twice: it sets a compare bit above and clears the lowest bit of the ignore
    // word here.
    const unsigned long ignore = (d.flags & 0x4000) ? 8 : 9;
    SubstructureMatchMode mode = MATCH_ALL;
    if (appmode == TRANSFORM_APPLY_FIRST)
        mode = MATCH_FIRST;
    else if (d.flags & ZB_TRANSFORM_DISTINCTATOMS)
        mode = MATCH_DISTINCT_STRUCTURE_ATOMS;
    if (zbxform::traced()) ZBtrace(ZB_TRACE_REACTION, "select ensemble %d for matching", entry + 1);
    // The callback receives &st and no entry argument, so entry number, mask and path go into the
    // state before the match starts. The path is the entry's own path plus the current direction,
    // in a copy, so the entry keeps its old path.
    st.current = entry;
    st.bymatch.clear();
    st.curmask = r.mask;
    st.path = r.path;
    st.path.set(static_cast<size_t>(st.dirindex));
    // The pointer is copied out here because r must not be used once matching has begun: the
    // callback can grow st.results and move its elements.
    zkit_ens *target = r.ens;
    st.exclslot = ZBmarkExcludedSubstructures(target, st.exclkind, st.dirindex, 0xc000108ull, 0,
                                              nexcl, excl, dirmasks, st.ef);
    uint32_t mask = static_cast<uint32_t>(r.mask);
    // The entry's own mask and the freshly marked exclusion bit are combined. With r.mask 0x4 and
    // slot 3 the mask is 0xc; for kind 2 that gives amask 0 and bmask 0xc, for kind 1 the reverse,
    // and for kind 0 both are 0.
    if (st.exclslot >= 0) mask |= 1u << st.exclslot;
    const unsigned long amask = st.exclkind == 1 ? mask : 0;
    const unsigned long bmask = st.exclkind == 2 ? mask : 0;
    BondMaskCheck check{d.before, static_cast<uint32_t>(bmask)};
    const int n = ZBmatchSS(reinterpret_cast<zkit_chemobj *>(target),
                            reinterpret_cast<zkit_chemobj *>(d.before), nullptr, amask, bmask, 0,
                            0, cmp, 0, 0, ignore, mode, static_cast<SSOverlapMode>(d.overlap),
                            65535, 0, 1, 0.0, 0, nullptr, nullptr,
                            bmask ? bond_mask_check : nullptr, bmask ? &check : nullptr,
                            zbxform::transform_callback, &st, st.ef, nullptr);
    // Looked up again by index, since the list may have been reallocated during the match.
    Result &after = st.results[static_cast<size_t>(entry)];
    // Marked as tried even when the match failed or found nothing. The loops in one_pass and
    // exhaustive_cycles skip tried entries, which stops the same pair of entry and direction from
    // being matched twice.
    after.tried.set(static_cast<size_t>(st.dirindex));
    // The bit slot was reserved for this one match. It goes back to the same atom or bond list it
    // came from, also on a negative n.
    if (st.exclslot >= 0) {
        ZBreleaseBitSlot(st.exclkind == 1 ? &after.ens->a : &after.ens->b, st.exclslot);
        st.exclslot = -1;
    }
    if (zbxform::traced()) ZBtrace(ZB_TRACE_REACTION, "%d pattern matches", n);
    return n;
}

// Keeps the entries for which keep(i) holds, renumbering parents.
template <class F>
void compact(State &st, size_t ninputs, F keep) {
    // Old index to new index, with -1 for dropped entries. With one input and entry 1 of four
    // dropped it is 0, -1, 1, 2, so a parent of 2 becomes 1 and a parent of 1 becomes -1.
    std::vector<int> newidx(st.results.size(), -1);
    std::vector<Result> out;
    for (size_t i = 0; i < st.results.size(); i++) {
        // Input copies stay without asking keep. Entries before i have been moved out or destroyed
        // by now, so keep(i) may look at entry i but not at earlier ones.
        if (i < ninputs || keep(i)) {
            newidx[i] = static_cast<int>(out.size());
            out.push_back(std::move(st.results[i]));
        } else {
            zbxform::destroy_result(st.results[i].ens);
        }
    }
    for (Result &r : out)
        if (r.parent >= 0) r.parent = newidx[static_cast<size_t>(r.parent)];
    st.results.swap(out);
    // Positions have changed, so whatever the state looks up by position has to be rebuilt before
    // the next match.
    st.reindex();
}

// Clearing the list makes a second call do nothing. That matters in one_pass, where error paths
// call this directly and the scope exit calls it again.
void destroy_all(State &st) {
    for (Result &r : st.results) zbxform::destroy_result(r.ens);
    st.results.clear();
}

// Hands the results over as a new array (input copies first); a maximum
// of 2 or more that the list exceeds keeps the first maximum + 1 entries,
// the entry that hit the limit included, and destroys the rest.  (A
// maximum of 1 runs no transform: every input copy comes back.)  The
// count, -1 (error 1) when the array cannot be made.
void keep_first(std::vector<zkit_ens *> &out, int maxresults) {
    const size_t keep = static_cast<size_t>(maxresults) + 1;
    // The sign test guards the computed size: for a maximum of -1, keep wraps to 0 and must not be
    // used. With a maximum of 2 and five entries, the first three stay and two are destroyed.
    if (maxresults >= 2 && out.size() > keep) {
        for (size_t i = keep; i < out.size(); i++) zbxform::destroy_result(out[i]);
        out.resize(keep);
    }
}

// Takes over the structures in out: on success they belong to the new array, on failure they are
// destroyed here, so the caller must not free them in either case.
int hand_over(std::vector<zkit_ens *> &out, int maxresults, zkit_ens ***results, ErrorFuncP ef) {
    keep_first(out, maxresults);
    // The extra element keeps the request above zero bytes for an empty list. It is not filled in,
    // so readers go by the returned count.
    auto **arr = static_cast<zkit_ens **>(ZBmalloc(sizeof(zkit_ens *) * (out.size() + 1)));
    if (!arr) {
        for (zkit_ens *e : out) zbxform::destroy_result(e);
        out.clear();
        // ZBerror is called for its report; the result is -1 whichever way it answers. The same
        // form is used for the errors in one_pass.
        return ZBerror(ef, 1) ? -1 : -1;
    }
    std::copy(out.begin(), out.end(), arr);
    *results = arr;
    return static_cast<int>(out.size());
}

// Restores the thread's atom hash parameters on every way out.
struct ParamGuard {
    // Null until one_pass has found the thread's parameter slot; until then the destructor has
    // nothing to restore.
    char **list = nullptr;
    // Tells "there were no parameters" from "the parameters were an empty string", which kept
    // alone could not.
    bool had = false;
    std::string kept;
    ~ParamGuard() {
        if (!list) return;
        char *text = nullptr;
        if (had) {
            text = static_cast<char *>(ZBmalloc(kept.size() + 1));
            if (!text) return;
            std::memcpy(text, kept.c_str(), kept.size() + 1);
        }
        // The replacement is built before the old text is freed. With had unset, text is still
        // null and the slot goes back to having no parameters.
        ZBfree(*list);
        *list = text;
        zbp::parameters_changed();
    }
};

}  // namespace

// Resets the whole control to its defaults and then sets the four basic fields. Step 1 places the
// transform in the first step of the run. A null control is accepted, and the flags come back
// unchanged in both cases.
uint64_t ZBinitTransformControl(TransformControl *control, zkit_reaction *reaction, int direction,
                                uint64_t flags) {
    if (!control) return flags;
    *control = TransformControl{};
    control->step = 1;
    control->reaction = reaction;
    control->direction = direction;
    control->flags = flags;
    return flags;
}

namespace {

// Marks the structure atoms or bonds of one exclusion match.
struct ExclusionMark {
    // The exclusion pattern; its atoms or bonds supply the idx values that lead to the matched
    // structure parts.
    const zkit_ens *pattern;
    int kind;
    // The mask itself, already shifted, not the slot number.
    uint32_t bit;
};
// Matcher callback that acts on registered matches and ignores other operations. Bits are set with
// OR, so overlapping matches and several patterns add up in one bit.
int mark_exclusion(void *data, ssmatch *m, SSMatchCallbackOp op, int) {
    if (op != SSCALLBACK_REGISTER) return 0;
    const ExclusionMark &x = *static_cast<const ExclusionMark *>(data);
    if (x.kind == 1) {
        for (const zkit_chemobj *o = x.pattern->a.first; o; o = o->next)
            if (zkit_atom *a = m->ss.amatch[o->idx].apst) a->bits |= x.bit;
    } else {
        for (const zkit_chemobj *o = x.pattern->b.first; o; o = o->next)
            if (zkit_bond *b = m->ss.bmatch[o->idx].bpst) b->bits |= x.bit;
    }
    return 1;
}

// Indexed by the mode number, so the order must follow the numbering of the modes. one_pass traces
// before it checks its arguments and therefore tests the range itself, printing "?" outside it.
const char *const kAppModes[] = {"first", "exhaustive", "singlestep", "multistep"};
const char *const kSelModes[] = {"first",     "sequence", "seqendpoints", "endpoints",
                                 "all", "newseqendpoints", "parallel"};

// Element 1 is hydrogen's atomic number, but it is not enough alone: the atom type must be 1 as
// well.
bool is_hydrogen(const PropAccess &at, const PropAccess &el, const zkit_atom *a) {
    return lval(at, a) == 1 && lval(el, a) == 1;
}

// The unmapped hydrogen neighbours of an atom over normal or dative bonds.
void unmapped_hydrogens(const zkit_atom *a, const PropAccess &at, const PropAccess &el,
                        const PropAccess &bt, const PropAccess &map,
                        std::vector<zkit_atom *> *out) {
    // The caller reuses one vector for many atoms, so leftovers from the previous atom have to go
    // first.
    out->clear();
    for (uint32_t k = 0; k < a->nabonds; k++) {
        const zkit_bond *b = a->bonds[k];
        // A bond with other than two atoms has no single "other end", which the next line relies
        // on.
        if (!b || b->nbatoms != 2 || !(lval(bt, b) & (2 | 0x400))) continue;
        zkit_atom *o = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
        if (is_hydrogen(at, el, o) && lval(map, o) < 1) out->push_back(o);
    }
}

}  // namespace

// Gives matching pairs of unmapped hydrogens on both sides a shared new map number, so that they
// are treated as the same atom. Pairs are formed under heavy or other atoms that already share a
// map number. Returns 1 on success, also when nothing was added, and 0 on failure.
int ZBaddImplicitHydrogenMappings(zkit_ens *before, PropAccessP bmap, zkit_ens *after,
                                  PropAccessP amap, ErrorFuncP ef) try {
    if (!before || !after) return 0;
    PropAccess at[2], el[2], bt[2], lb[2], mp[2];
    zkit_ens *e[2] = {before, after};
    PropAccessP given[2] = {bmap, amap};
    for (int k = 0; k < 2; k++) {
        ZBinitPacs(ef, &at[k], &el[k], &bt[k], &lb[k], &mp[k], static_cast<PropAccessP>(nullptr));
        if (!ZBneedMulti(major(e[k]), ef, ZBPROP(kA_TYPE), 0, &at[k], ZBPROP(kA_ELEMENT), 0,
                         &el[k], ZBPROP(kB_TYPE), 0, &bt[k], ZBPROP(kA_LABEL), 0, &lb[k],
                         PropArg(0)))
            return 0;
        // A mapping accessor that the caller has already filled is used as it is; otherwise the
        // property is computed here.
        if (given[k] && given[k]->slot >= 0)
            mp[k] = *given[k];
        else if (!ZBneed(ZBPROP(kA_MAPPING), major(e[k]), 0, ef, &mp[k]))
            return 0;
    }
    // The search for the highest number covers both sides, so a new number cannot clash with an
    // existing one on either. With 5 as the highest, numbering starts at 6.
    long next = 0;
    for (int k = 0; k < 2; k++)
        for (const zkit_chemobj *a = e[k]->a.first; a; a = a->next) next = std::max(next, lval(mp[k], a));
    next++;
    std::vector<zkit_atom *> hb, ha;
    for (zkit_chemobj *o = before->a.first; o; o = o->next) {
        const long m = lval(mp[0], o);
        if (m <= 0) continue;
        unmapped_hydrogens(reinterpret_cast<zkit_atom *>(o), at[0], el[0], bt[0], mp[0], &hb);
        if (hb.empty()) continue;
        // The first after atom with the same map number is the partner. A mapped atom that exists
        // on one side only has no partner, and its hydrogens stay unmapped.
        const zkit_chemobj *p = after->a.first;
        while (p && lval(mp[1], p) != m) p = p->next;
        if (!p) continue;
        unmapped_hydrogens(reinterpret_cast<const zkit_atom *>(p), at[1], el[1], bt[1], mp[1], &ha);
        // Hydrogens are paired in bond order until the shorter list runs out. Two before and three
        // after, with next at 6, give pairs 6 and 7, and the third after hydrogen stays unmapped,
        // so it counts as added by the transform.
        for (size_t i = 0; i < hb.size() && i < ha.size(); i++, next++) {
            if (zbxform::traced())
                ZBtrace(ZB_TRACE_REACTION, "add implicit hydrogen mapping %ld:%ld - %ld:%ld",
                        lval(lb[0], hb[i]), next, lval(lb[1], ha[i]), next);
            // The numbers go straight into the atoms' property values, so prepare sees them
            // through its own accessors. From here on these hydrogens no longer count as unmapped.
            hb[i]->pval[mp[0].slot].l = static_cast<int32_t>(next);
            ha[i]->pval[mp[1].slot].l = static_cast<int32_t>(next);
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBaddImplicitHydrogenMappings", ef);
    return 0;
}

// Reserves one bit slot on the atoms (kind 1) or bonds (kind 2) and sets that bit wherever one of
// the patterns matches. The caller owns the returned slot and must release it on the same list; -1
// means there is no slot to release.
int ZBmarkExcludedSubstructures(zkit_ens *ens, int kind, int dirindex, uint64_t cmpflags,
                                unsigned long exclflags, int npat, zkit_ens **pats,
                                const uint64_t *dirmasks, ErrorFuncP ef) {
    if (!ens || npat <= 0 || !pats || (kind != 1 && kind != 2)) return -1;
    if (dirmasks && dirindex >= 0 && dirmasks[dirindex] &&
        (dirindex >= 64 || !((dirmasks[dirindex] >> dirindex) & 1)))
        return -1;
    zkit_control *list = kind == 1 ? &ens->a : &ens->b;
    const int slot = ZBreserveBitSlot(list, nullptr);
    if (slot < 0) return -1;
    for (int i = 0; i < npat; i++) {
        if (!pats[i]) continue;
        // The patterns share one bit, so a later test cannot tell which of them matched.
        ExclusionMark x{pats[i], kind, 1u << slot};
        if (ZBmatchSS(reinterpret_cast<zkit_chemobj *>(ens), reinterpret_cast<zkit_chemobj *>(pats[i]),
                      nullptr, 0, 0, 0, 0, cmpflags, 0, exclflags, 0, MATCH_ALL, SSOVERLAP_ANY,
                      4095, 0, 1, 0.0, 0, nullptr, nullptr, nullptr, nullptr, mark_exclusion, &x,
                      ef, nullptr) < 0) {
            // The slot number is not returned on this path, so nobody else could give it back.
            ZBreleaseBitSlot(list, slot);
            return -1;
        }
    }
    return slot;
}

// Sticky: once an interrupt or the deadline has been seen, later calls answer true without asking
// again. The steady clock keeps the deadline independent of changes to the system time.
bool zbxform::State::stop_requested() {
    if (interrupted) return true;
    if (ZBinterruptCheck(1) || (hasdeadline && std::chrono::steady_clock::now() >= deadline))
        interrupted = true;
    return interrupted;
}

namespace {

// Applies the current direction again to what it produced from `from` on,
// cycle after cycle, until nothing transforms; transformed intermediates
// leave the list.  false on a match error.
bool exhaustive_cycles(State &st, size_t from, size_t nin, int appmode, int nexcl,
                       zkit_ens **excl, const uint64_t *dirmasks, bool *limit,
                       const std::function<bool()> &over_limit) {
    const size_t di = static_cast<size_t>(st.dirindex);
    bool transformed = true;
    while (transformed && !*limit) {
        transformed = false;
        const size_t start = st.results.size();
        // The direction made nothing new, so there is nothing to run again.
        if (from >= start) break;
        if (zbxform::traced())
            ZBtrace(ZB_TRACE_REACTION,
                    "begin new round for 'all' application mode with %d ensembles",
                    static_cast<int>(start - from));
        // Flags by cycle input, offset by from: gone[0] belongs to entry from.
        std::vector<char> gone(start - from, 0);
        std::vector<size_t> order;  // the list after the cycle: new and kept entries
        for (size_t k = from; k < start; k++) {
            // After a stop, the remaining inputs are still put into the order unmatched, so the
            // rebuild below keeps them as results.
            if (*limit || st.stop_requested() || over_limit()) {
                *limit = true;
                order.push_back(k);
                continue;
            }
            const size_t grown = st.results.size();
            int n = 0;
            // An entry kept from an earlier cycle has been tried with this direction. It counts as
            // not transformed, which lets the cycles come to an end.
            if (!st.results[k].tried.test(di)) {
                n = match_entry(st, static_cast<int>(k), appmode, nexcl, excl, dirmasks);
                // The list is still complete and unmoved here, so the caller can destroy it as
                // usual.
                if (n < 0) return false;
            }
            // New entries come before their own input's place in the order. With from 1 and start
            // 3, where entry 1 makes 3 and 4 and entry 2 makes nothing, the order is 3, 4, 2.
            for (size_t j = grown; j < st.results.size(); j++) order.push_back(j);
            // Matches alone are not enough: if the list did not grow, the entry has no new
            // successor here and stays.
            if (n > 0 && st.results.size() > grown) {
                if (zbxform::traced())
                    ZBtrace(ZB_TRACE_REACTION, "ensemble %d was transformed in %d ways",
                            static_cast<int>(k + 1), static_cast<int>(st.results.size() - grown));
                gone[k - from] = 1;
                transformed = true;
            } else {
                if (zbxform::traced())
                    ZBtrace(ZB_TRACE_REACTION, "ensemble %d did not transform", static_cast<int>(k + 1));
                order.push_back(k);
            }
        }
        // The cycle's new and untransformed entries move down over its inputs.
        std::vector<int> newidx(st.results.size(), -1);
        std::vector<Result> out;
        out.reserve(st.results.size());
        for (size_t i = 0; i < from; i++) {
            newidx[i] = static_cast<int>(out.size());
            out.push_back(std::move(st.results[i]));
        }
        // Parents by old index, needed because the entries are moved out below while resolve still
        // has to follow chains through those that left.
        std::vector<int> parentof(st.results.size(), -1);
        for (size_t i = 0; i < st.results.size(); i++) parentof[i] = st.results[i].parent;
        for (size_t k = from; k < start; k++) {
            if (!gone[k - from]) continue;
            Result &r = st.results[k];
            // The hashes are recorded before the structure goes, so they outlive the entry.
            st.retired.insert(r.hash);
            st.cretired.insert(r.chash);
            zbxform::destroy_result(r.ens);
            r.ens = nullptr;
        }
        // In the example above the new list is 0, 3, 4, 2 and newidx is 0, -1, 3, 1, 2. Entry 3
        // had the retired entry 1 as parent; resolve steps on to that entry's parent, so if this
        // was 0 the new parent is 0.
        for (size_t j : order) {
            if (!st.results[j].ens) continue;
            newidx[j] = static_cast<int>(out.size());
            out.push_back(std::move(st.results[j]));
        }
        // A parent that left the list passes its own parent on.
        auto resolve = [&](int p) {
            while (p >= 0 && newidx[static_cast<size_t>(p)] < 0) p = parentof[static_cast<size_t>(p)];
            return p >= 0 ? newidx[static_cast<size_t>(p)] : -1;
        };
        for (size_t i = nin; i < out.size(); i++) out[i].parent = resolve(out[i].parent);
        st.results.swap(out);
        st.reindex();
        // The next cycle starts where this one's inputs were.
    }
    return true;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// One pass of the transforms over the inputs: the entries it ends with,
// the input copies first, put into list when listed is set (1), else
// destroyed (0); 0 too where the run ends before it starts, -1 on failure
// (nothing kept).  npasses only tells whether passes follow.
int one_pass(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
             const TransformControl *transforms, int appmode, int selmode, int exclkind, int nexcl,
             zkit_ens **excl, const uint64_t *dirmasks, int maxresults, int maxtransforms, int npasses,
             void *cbdata, transformresultfunc_t callback, ErrorFuncP ef, bool listed,
             const Deadline &deadline, std::vector<zkit_ens *> &list) {
    using zbxform::traced;
    if (traced())
        ZBtrace(ZB_TRACE_REACTION,
                "begin SMIRKS transformation, application mode = %s, selection mode = %s, "
                "maxresults = %d, maxtransforms = %d",
                appmode >= 0 && appmode <= 3 ? kAppModes[appmode] : "?",
                selmode >= 0 && selmode <= 6 ? kSelModes[selmode] : "?", maxresults, maxtransforms);
    if (maxresults == 0 || npasses < 1) return 0;
    if (ninputs < 0 || (ninputs > 0 && !inputs) || ntransforms < 0 ||
        (ntransforms > 0 && !transforms))
        return ZBerror(ef, 30, "ZBtransformSMIRKSEx", 1) ? -1 : -1;
    // (a missing input is the caller's, not a copy that failed for memory)
    for (int i = 0; i < ninputs; i++)
        if (!inputs[i]) return ZBerror(ef, 30, "ZBtransformSMIRKSEx", 1) ? -1 : -1;
    if (ntransforms == 0) return 0;
    if (appmode < 0 || appmode > 3 || selmode < 0 || selmode > 6 || exclkind < 0 || exclkind > 2 ||
        (exclkind && nexcl > 0 && !excl))
        return ZBerror(ef, 30, "ZBtransformSMIRKSEx", 2) ? -1 : -1;
    // Input masks have a meaning only together with an exclusion kind, so they are dropped along
    // with the patterns.
    if (!exclkind) {
        inputmasks = nullptr;
        nexcl = 0;
    }

    // The directions.  The transforms' reactions may be shared with other
    // threads: each is prepared under its object lock.
    std::vector<Direction> dirs;
    dirs.reserve(static_cast<size_t>(ntransforms) * 2);
    // The highest step of all transforms; transforms without a step (-1)
    // take part in step 1.
    int maxstep = transforms[0].step;
    // Starting from the first transform's step, not from 0, keeps "none has a step" apart from
    // step 0. Steps -1 and -1 give -1, which becomes 1 below; -1 and 3 give 3; a highest step of 0
    // stays 0 and runs no transform.
    for (int t = 0; t < ntransforms; t++) {
        const TransformControl &tc = transforms[t];
        if (tc.direction < 0 || tc.direction > 2) return ZBerror(ef, 353) ? -1 : -1;
        maxstep = std::max(maxstep, tc.step);
        zkit_ens *react = nullptr, *prod = nullptr;
        if (tc.reaction)
            for (uint32_t i = 0; i < tc.reaction->nens; i++) {
                zkit_ens *e = tc.reaction->e[i];
                // The first ensemble of each role is used, later ones are ignored; a reaction that
                // lacks either role is an error.
                if (e->reaction == 1 && !react) react = e;
                if (e->reaction == 2 && !prod) prod = e;
            }
        if (!react || !prod) return ZBerror(ef, 285) ? -1 : -1;
        ZBmajorObjMutexLock(tc.reaction);
        zkit::ScopeExit unlock([&] { ZBmajorObjMutexUnlock(tc.reaction); });
        bool ok = true;
        for (int k = 0; k < 2 && ok; k++) {
            // Direction 0 runs k = 0 alone, 1 runs k = 1 alone, and 2 runs both, forward first.
            // The backward run uses the product as the pattern and the reactant as the result.
            if ((k == 0 && tc.direction == 1) || (k == 1 && tc.direction == 0)) continue;
            Direction d;
            d.before = k == 0 ? react : prod;
            d.after = k == 0 ? prod : react;
            d.reaction = tc.reaction;
            d.step = tc.step;
            d.direction = k;
            d.transform = t;
            d.overlap = tc.overlap;
            d.flags = tc.flags;
            ok = prepare(d, ef);
            if (ok) {
                zbxform::prepare_bonds(d);
                zbxform::prepare_keys(d);
                dirs.push_back(std::move(d));
            }
        }
        // Unlocks at once, before the failure return and before the next transform's lock is
        // taken.
        unlock.run();
        if (!ok) return -1;
    }
    if (maxstep < 0) maxstep = 1;
    State st;
    // (the entries go with an exception too)
    zkit::ScopeExit drop_entries([&] { destroy_all(st); });
    st.ef = ef;
    st.maxapplied = maxtransforms;
    st.callback = callback;
    st.cbdata = cbdata;
    st.ndirs = static_cast<int>(dirs.size());
    st.exclkind = exclkind;
    st.path.resize(dirs.size());
    if (deadline) {
        st.hasdeadline = true;
        st.deadline = *deadline;
    }
    // The first direction decides between stereo and plain hashes for the whole run, since entries
    // are compared with each other whichever transform made them. dirs cannot be empty: every
    // transform has added at least one direction or ended the call.
    const bool stereo = (dirs[0].flags & ZB_TRANSFORM_STEREOHASH) != 0;
    st.enshash = ZBgetPropDefinition(ZBPROP(stereo ? "E_HASHSY" : "E_HASHY"), 1);
    st.atomhash = ZBgetPropDefinition(ZBPROP(stereo ? "A_STEREO_HASH" : "A_HASH"), 1);
    if (!st.enshash || !st.atomhash) return -1;
    st.keys = !stereo;
    ParamGuard guard;
    {
        const int slot = ZBgetCurrentPropertyThreadDataSlot(st.atomhash);
        if (slot < 0) return ZBerror(ef, 451, ZB_MAXPROPTHREADS) ? -1 : -1;
        // Arms the guard with the thread's own slot. The text is copied because the pointer in the
        // slot may be replaced during the run.
        guard.list = &st.atomhash->ptdata[slot].parameters;
        guard.had = *guard.list != nullptr;
        if (guard.had) guard.kept = *guard.list;
    }
    // The input copies.
    for (int i = 0; i < ninputs; i++) {
        zkit_ens *c = ZBdupEns2(nullptr, inputs[i], 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, ef);
        if (!c) {
            destroy_all(st);
            return ZBerror(ef, 1) ? -1 : -1;
        }
        // (the copy goes on every way out, an exception included, until
        // the results hold it)
        zkit::ScopeExit drop_copy([&] {
            if (c) ZBdestroyEns(c, nullptr);
        });
        // The first direction also stands in as the current one while the inputs are added,
        // because its flags rule their preparation. The -1 says that no entry is being matched.
        st.dir = &dirs[0];
        st.current = -1;
        st.curmask = inputmasks ? inputmasks[i] : 0;
        st.path.resize(dirs.size());
        // Order matters: hydrogens are filled in, then nitro groups are recoded, and only then is
        // the copy entered, so its hash describes the structure that will be matched.
        if (!((dirs[0].flags & ZB_TRANSFORM_NOHFILL) ||
              ZBaddHydrogens(c, 0, 0, nullptr, 0, nullptr, 0, ef) >= 0) ||
            ((dirs[0].flags & 0x20000000ull) && !ZBrecodeNitro(c, NITROSTYLE_PENTA, 0, ef)) ||
            !zbxform::add_unique(c, inputs[i], st, -1, false)) {
            destroy_all(st);
            return -1;
        }
        // The result list owns the copy from here; clearing c keeps drop_copy from destroying it
        // too.
        c = nullptr;
    }
    st.dir = nullptr;
    const size_t nin = static_cast<size_t>(ninputs);
    bool limit = false;
    // Latches limit, which the loops test. Input copies count: with a maximum of 5 and two inputs
    // the run stops at the sixth entry, the fourth new one. A maximum of 1 or below sets no limit
    // here. One match can add several entries, so keep_first trims the list later.
    const std::function<bool()> over_limit = [&]() {
        if (maxresults >= 2 && st.results.size() > static_cast<size_t>(maxresults)) limit = true;
        if (st.interrupted) limit = true;
        return limit;
    };
    auto failed = [&](int di) {
        if (traced()) ZBtrace(ZB_TRACE_REACTION, "`before' match error in transform %d", di + 1);
        destroy_all(st);
        return -1;
    };
    // A positive maximum that the input copies already fill skips the transforms: three inputs
    // with a maximum of 3 come back as three copies.
    if ((maxresults < 0 || maxresults > ninputs) && maxstep != 0) {
        for (int step = 1; step <= maxstep && !limit; step++) {
            if (traced()) ZBtrace(ZB_TRACE_REACTION, "process step %d", step);
            bool produced_any;
            size_t seqstart = nin;
            const size_t stepstart = st.results.size();
            do {
                produced_any = false;
                seqstart = nin;
                for (size_t di = 0; di < dirs.size() && !limit; di++) {
                    Direction &d = dirs[di];
                    // Transforms with a step of 0 or less join step 1, provided the highest step
                    // lets the loop run at all.
                    if (d.step != step && !(d.step <= 0 && step == 1)) continue;
                    if (traced())
                        ZBtrace(ZB_TRACE_REACTION, "select transform %d (%s)",
                                static_cast<int>(di + 1), d.hasname ? d.name.c_str() : "no name");
                    st.dir = &d;
                    st.dirindex = static_cast<int>(di);
                    const size_t dirstart = st.results.size();
                    size_t from = 0;
                    // In parallel mode a transform sees just the entries that existed when the
                    // step began, so transforms of one step do not build on each other. In the
                    // other modes it also sees what earlier transforms made, but not its own
                    // products.
                    size_t to = selmode == TRANSFORM_SELECT_PARALLEL ? stepstart : dirstart;
                    const bool seq = selmode == TRANSFORM_SELECT_SEQUENCE ||
                                     selmode == TRANSFORM_SELECT_SEQENDPOINTS ||
                                     selmode == TRANSFORM_SELECT_NEWSEQENDPOINTS;
                    // seqstart holds the start index plus one: with one input copy it is 1 and
                    // from is 0.
                    if (seq) from = seqstart - 1;
                    bool produced = false;
                    // The size is read again each time round because exhaustive_cycles can shorten
                    // the list. It leaves the entries before its start in place, so e still points
                    // to the right one.
                    for (size_t e = from; e < to && e < st.results.size() && !limit; e++) {
                        if (st.results[e].tried.test(di)) continue;
                        if (st.stop_requested()) {
                            limit = true;
                            break;
                        }
                        // This leaves the current direction; the following ones meet the same test
                        // at their first untried entry. A negative maximum means no limit.
                        if (st.maxapplied >= 0 && st.napplied >= st.maxapplied) {
                            if (traced())
                                ZBtrace(ZB_TRACE_REACTION, "maximum number of transforms exceeded");
                            break;
                        }
                        const size_t before = st.results.size();
                        if (match_entry(st, static_cast<int>(e), appmode, nexcl, excl, dirmasks) < 0)
                            return failed(static_cast<int>(di));
                        if (st.results.size() > before) produced = true;
                        if (over_limit()) break;
                        if (appmode == TRANSFORM_APPLY_MULTISTEP) {
                            if (traced()) ZBtrace(ZB_TRACE_REACTION, "accumulate in multistep mode");
                            // The bound is read afresh, so products of products are matched too
                            // until the direction adds nothing. Unlike the exhaustive mode,
                            // intermediates stay in the list.
                            for (size_t k = before; k < st.results.size() && !limit; k++) {
                                if (st.results[k].tried.test(di)) continue;
                                if (st.stop_requested()) {
                                    limit = true;
                                    break;
                                }
                                if (match_entry(st, static_cast<int>(k), appmode, nexcl, excl,
                                                dirmasks) < 0)
                                    return failed(static_cast<int>(di));
                                if (over_limit()) break;
                            }
                        } else if (appmode == TRANSFORM_APPLY_EXHAUSTIVE) {
                            if (!exhaustive_cycles(st, before, nin, appmode, nexcl, excl, dirmasks,
                                                   &limit, over_limit))
                                return failed(static_cast<int>(di));
                        }
                    }
                    if (produced) produced_any = true;
                    // A direction that started with four entries sets this to 5, so the next one
                    // begins at index 4, the first entry made here. If nothing was made, the next
                    // range is empty and the sequence dries up; the "newseqendpoints" mode instead
                    // leaves the start where it was, so an idle transform is passed over.
                    if (seq && (produced || selmode != TRANSFORM_SELECT_NEWSEQENDPOINTS))
                        seqstart = dirstart + 1;
                    // The first productive transform ends the step; later steps still run.
                    if (selmode == TRANSFORM_SELECT_FIRST && produced) break;
                }
            } while ((selmode == TRANSFORM_SELECT_ENDPOINTS || selmode == TRANSFORM_SELECT_ALL) &&
                     produced_any && !limit);
            if (selmode == TRANSFORM_SELECT_SEQENDPOINTS || selmode == TRANSFORM_SELECT_NEWSEQENDPOINTS ||
                selmode == TRANSFORM_SELECT_ENDPOINTS) {
                const size_t had = st.results.size();
                // Runs at the end of each step, so the next step starts from the endpoints and the
                // input copies. An entry with a successor or a recorded duplicate is not an
                // endpoint.
                compact(st, nin, [&](size_t i) {
                    return st.results[i].successors == 0 && st.results[i].duplicates == 0;
                });
                if (traced())
                    ZBtrace(ZB_TRACE_REACTION, "discard %d results which are not endpoints",
                            static_cast<int>(had - st.results.size()));
            }
        }
    }
    // Required transforms.
    zbxform::DirSet any, all;
    // Bits are direction indexes, the same numbering that match_entry uses for the paths.
    any.resize(dirs.size());
    all.resize(dirs.size());
    for (size_t di = 0; di < dirs.size(); di++) {
        if (dirs[di].flags & ZB_TRANSFORM_REQUIREDANY) any.set(di);
        if (dirs[di].flags & ZB_TRANSFORM_REQUIREDALL) all.set(di);
    }
    // With path 0 and 2, an "all" set of 0 and 1 removes the entry, while an "any" set of 1 and 2
    // keeps it. Input copies are exempt, because compact does not ask about them.
    if (!any.empty() || !all.empty())
        compact(st, nin, [&](size_t i) {
            const zbxform::DirSet &p = st.results[i].path;
            if (!all.empty() && !p.all_of(all)) {
                if (traced())
                    ZBtrace(ZB_TRACE_REACTION,
                            "remove result %d because it was not reached via all required transforms",
                            static_cast<int>(i + 1));
                return false;
            }
            if (!any.empty() && !p.any_of(any)) {
                if (traced())
                    ZBtrace(ZB_TRACE_REACTION,
                            "remove result %d because it was not reached via any required transform",
                            static_cast<int>(i + 1));
                return false;
            }
            return true;
        });
    // The caller wants no structures, so the run served its callback alone.
    if (!listed) {
        destroy_all(st);
        return 0;
    }
    list.clear();
    // Reserving first means that push_back cannot throw halfway, when both lists would hold the
    // same structures.
    list.reserve(st.results.size());
    for (const Result &r : st.results) list.push_back(r.ens);
    // Cleared without destroying: list owns the structures now, and drop_entries finds nothing
    // left to free.
    st.results.clear();
    return 1;
}

}  // namespace

int zbxform::transform_smirks(int ninputs, zkit_ens **inputs, const int *inputmasks,
                              int ntransforms, const TransformControl *transforms, int appmode,
                              int selmode, int exclkind, int nexcl, zkit_ens **excl,
                              const uint64_t *dirmasks, int maxresults, int maxtransforms,
                              int npasses, void *cbdata, transformresultfunc_t callback,
                              ErrorFuncP ef, zkit_ens ***results, double timeout) {
    // Set before anything can fail, so the caller finds a null pointer on error or when the run
    // yields nothing.
    if (results) *results = nullptr;
    // One point in time for the whole call, so the passes share the timeout and do not get a fresh
    // one each. Zero or a negative timeout sets none.
    Deadline deadline;
    if (timeout > 0)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(timeout));
    // Each later pass works on the new entries of the pass before, without
    // the result callback, the per-input masks or the caller's name
    // tracking (names are continued instead).  The passes run one after
    // the other, each pass's list kept until the last is done: a run of many
    // passes takes no more stack than one.
    std::vector<TransformControl> again;
    const TransformControl *ts = transforms;
    struct Pass {
        std::vector<zkit_ens *> list;  // the input copies, then the new entries
        // Splits the list: below this index are copies of the pass's inputs, from it on what the
        // pass made.
        size_t ncopies = 0;
    };
    std::vector<Pass> passes;
    auto drop_passes = [&]() {
        for (Pass &p : passes)
            for (zkit_ens *e : p.list) zbxform::destroy_result(e);
        passes.clear();
    };
    std::vector<zkit_ens *> list, next;
    // (what the passes made goes with an exception: the lists own it alone
    // wherever one can be thrown)
    zkit::ScopeExit drop_lists([&] {
        drop_passes();
        for (zkit_ens *e : list) zbxform::destroy_result(e);
        list.clear();
    });
    int nin = ninputs;
    zkit_ens **in = inputs;
    int left = npasses;
    for (;;) {
        // An empty passes vector marks the first pass, the one that gets the caller's masks,
        // callback and callback data.
        const int rc = one_pass(nin, in, passes.empty() ? inputmasks : nullptr, ntransforms, ts, appmode,
                                selmode, exclkind, nexcl, excl, dirmasks, maxresults, maxtransforms, left,
                                passes.empty() ? cbdata : nullptr, passes.empty() ? callback : nullptr, ef,
                                results != nullptr, deadline, list);
        if (rc < 0) {
            drop_passes();
            return -1;
        }
        if (rc == 0 && passes.empty()) return 0;
        // left counts the current pass too, so 1 means this was the last. A pass that added
        // nothing also ends the run.
        if (left >= 2 && list.size() > static_cast<size_t>(nin)) {
            if (again.empty()) {
                // The caller's controls are const, so the changed flags go into a copy, made once
                // and used for the remaining passes.
                again.assign(transforms, transforms + ntransforms);
                for (TransformControl &t : again)
                    if (t.flags & ZB_TRANSFORM_TRACKNAMES)
                        t.flags = (t.flags & ~ZB_TRANSFORM_TRACKNAMES) | ZB_TRANSFORM_CONTINUENAMES;
                ts = again.data();
            }
            // Holds the same pointers as the tail of list but does not own them; the Pass entry
            // below does. It has to stay unchanged while in points into it.
            next.assign(list.begin() + nin, list.end());
            // Growing the vector first means the move below cannot be followed by an allocation
            // failure that loses the list.
            passes.reserve(passes.size() + 1);
            passes.push_back(Pass{std::move(list), static_cast<size_t>(nin)});
            // A moved-from vector has no guaranteed content, so it is emptied before drop_lists
            // could look at it.
            list.clear();
            nin = static_cast<int>(next.size());
            in = next.data();
            left--;
            continue;
        }
        break;
    }
    // The last pass's list, cut to the maximum; then, from the last pass
    // back to the first, each pass's input copies (and with ALLPASSES its
    // own new entries) before the new entries of the pass after it, whose
    // copies of its inputs go, each list cut to the maximum in turn.
    keep_first(list, maxresults);
    const int last = static_cast<int>(list.size());
    const bool keepall = (transforms[0].flags & ZB_TRANSFORM_ALLPASSES) != 0;
    while (!passes.empty()) {
        // (the room is taken while the lists still own everything)
        std::vector<zkit_ens *> out;
        out.reserve(passes.back().list.size() + list.size());
        Pass p = std::move(passes.back());
        passes.pop_back();
        // What this pass made was the next pass's input, so made is also the number of copies at
        // the front of list.
        const size_t made = p.list.size() - p.ncopies;
        out.assign(p.list.begin(), p.list.begin() + static_cast<std::ptrdiff_t>(p.ncopies));
        for (size_t i = p.ncopies; i < p.list.size(); i++) {
            if (keepall)
                out.push_back(p.list[i]);
            else
                zbxform::destroy_result(p.list[i]);
        }
        // With one input c, pass 1 holds c, a, b and pass 2 holds copies of a and b, then x. made
        // is 2, so the two copies go and the outcome is c, x, or c, a, b, x with ALLPASSES. The
        // new list again begins with its pass's copies, as the next round expects.
        for (size_t i = 0; i < list.size(); i++) {
            if (i < made)
                zbxform::destroy_result(list[i]);
            else
                out.push_back(list[i]);
        }
        keep_first(out, maxresults);
        list = std::move(out);
    }
    // hand_over takes the structures from here, and on failure destroys them itself, so the scope
    // exit must not.
    drop_lists.release();
    if (!results) return 0;
    const int count = hand_over(list, maxresults, results, ef);
    // (the count the trace gives is the last pass's own)
    if (count >= 0 && traced()) ZBtrace(ZB_TRACE_REACTION, "SMIRKS transform completed, %d results", last);
    return count;
}

int ZBtransformSMIRKSEx(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
                        const TransformControl *transforms, int appmode, int selmode,
                        int exclkind, int nexcl, zkit_ens **excl, const uint64_t *dirmasks,
                        int maxresults, int maxtransforms, int npasses, void *cbdata,
                        transformresultfunc_t callback, ErrorFuncP ef, zkit_ens ***results) {
    // Public entry that adds the exception guard around transform_smirks. The final 0 is the
    // timeout: no deadline is set, so stop_requested makes no clock test.
    return zkit::guarded_entry("ZBtransformSMIRKSEx", ef, -1, [&] {
        return zbxform::transform_smirks(ninputs, inputs, inputmasks, ntransforms, transforms, appmode, selmode,
                                         exclkind, nexcl, excl, dirmasks, maxresults, maxtransforms, npasses,
                                         cbdata, callback, ef, results, 0);
    });
}

// The same run without a result callback; errors and results come back exactly as from the
// extended call.
int ZBtransformSMIRKS(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
                      const TransformControl *transforms, int appmode, int selmode, int exclkind,
                      int nexcl, zkit_ens **excl, const uint64_t *dirmasks, int maxresults,
                      int maxtransforms, int npasses, ErrorFuncP ef, zkit_ens ***results) {
    return ZBtransformSMIRKSEx(ninputs, inputs, inputmasks, ntransforms, transforms, appmode,
                               selmode, exclkind, nexcl, excl, dirmasks, maxresults, maxtransforms,
                               npasses, nullptr, nullptr, ef, results);
}
