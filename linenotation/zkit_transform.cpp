// Mapped reaction transforms: the result list with its hash-code uniqueness
// test, the match callback that turns one match into one new structure, and
// the driver that runs the transforms over the growing list.
#include <algorithm>
#include <exception>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "linenotation/zkit_transform_int.h"
#include "objects/zkit_codes_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_19.h"
#include "runtime/zkit_entry_int.h"

using namespace zkcodes;

namespace {

using zbxform::lval;
using zbxform::major;
using zbxform::setl;
// Reads the raw 64-bit value in a slot. A negative slot, a null object, an object without a value
// array or one whose array is too short for the slot gives 0, so a caller cannot tell a stored 0
// from an absent value.
inline uint64_t uval(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || !c->pval || pac.slot >= c->pvslot_alloc) return 0;
    return c->pval[pac.slot].u;
}

// The normal bond between two atoms, or NULL.
zkit_bond *bond_between(zkit_atom *a, zkit_atom *b, const PropAccess &btype) {
    if (!a || !b) return nullptr;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *bd = a->bonds[i];
        if (!bd || bd->nbatoms != 2) continue;
        // Three kinds of bond bits count as a bond between the atoms, and one of them set is
        // enough. Later callers that want plain bonds alone test the type again.
        if (!(lval(btype, bd) & (kBondNormal | 0x1 | 0x400))) continue;
        // The two atoms may be stored in either order, so a bond kept as (b, a) is found when
        // asked for (a, b).
        if ((bd->atoms[0] == a && bd->atoms[1] == b) || (bd->atoms[0] == b && bd->atoms[1] == a))
            return bd;
    }
    return nullptr;
}

// The calling thread's parameter list of a definition, NULL without a slot.
char **thread_params(PropDefinitionP ps) {
    if (!ps) return nullptr;
    // The definition keeps one parameter list per thread. A negative slot means this thread has
    // none, and the null result makes add_unique refuse the structure rather than hash with
    // unknown parameters.
    const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    return slot >= 0 ? &ps->ptdata[slot].parameters : nullptr;
}

// Isotope and bond order use follow the transform's flags, while charge and radical use are passed
// in, because add_unique computes two codes of one structure that differ in just those two. The
// list belongs to the thread and stays as written, so whoever changes it must set it back when
// done.
void set_hash_params(char **list, uint64_t flags, bool localcharge, bool radical) {
    ZBsetBooleanPropCompParameter(list, "uselocalcharge", localcharge);
    ZBsetBooleanPropCompParameter(list, "useisotope", (flags & ZB_TRANSFORM_USEISOTOPE) != 0);
    ZBsetLongPropCompParameter(list, "usebondorder", (flags & ZB_TRANSFORM_USEBONDORDER) ? 3 : 0);
    ZBsetBooleanPropCompParameter(list, "useradical", radical);
}

// The ensemble hash code under the parameters in force; false on failure.
bool hash_of(zkit_ens *ens, zbxform::State &st, uint64_t *code) {
    PropAccess pac;
    ZBinitPac(&pac, st.ef);
    // The atom codes are recomputed before the ensemble code, and both are forced, because the
    // parameters change between two calls on the same structure. A value left from the earlier
    // setting would otherwise be taken for the new one.
    if (!ZBneedPS(st.atomhash, major(ens), nullptr, NEED_FORCE | NEED_PARAMCHECK, st.ef, &pac))
        return false;
    ZBinitPac(&pac, st.ef);
    if (!ZBneedPS(st.enshash, major(ens), nullptr, NEED_FORCE | NEED_PARAMCHECK, st.ef, &pac) ||
        pac.slot < 0)
        return false;
    *code = uval(pac, ens);
    return true;
}

// Returns the name only if the structure already holds a valid one; nothing is computed. The
// pointer leads into the structure's own value, so copy the text before the name is replaced, as
// add_unique does.
const char *ens_name(zkit_ens *ens) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ZBneedValid(ZBPROP(kE_NAME), major(ens), nullptr, &pac) || pac.slot < 0) return nullptr;
    return ens->pval[pac.slot].S.s;
}

// Attaches the name property if need be, replaces the text and marks the value as calculated. On
// false the structure may already carry the property without the new text.
bool set_ens_name(zkit_ens *ens, const char *text, ErrorFuncP ef) {
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBattachProp(ZBPROP(kE_NAME), ens, 0, ef, &pac)) return false;
    if (!ZBreplaceStringPacValue(&pac, reinterpret_cast<zkit_chemobj *>(ens), text, ef)) return false;
    ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
    return true;
}

// A field of a query value, 0 when there is none.
uint64_t compound_field(const PropAccess &pac, const zkit_chemobj *o, int64_t f) {
    if (f < 0 || pac.slot < 0 || !o->pval || pac.slot >= o->pvslot_alloc) return 0;
    const PropValue *v = &o->pval[pac.slot];
    // A query value has fields only when its vector holds at least one entry, and f must lie below
    // the field count. Anything else reads as 0, which callers take as "no constraint".
    if (!v->c.fields || !v->c.fdata || v->c.fdata->nvec < 1 || f >= v->c.fdata->nfields) return 0;
    return v->c.fields[f].u;
}

// Clears a field of a query value where the value has one.
void clear_hcount(const PropAccess &pac, zkit_chemobj *o, int64_t f) {
    if (f < 0 || pac.slot < 0 || !o->pval || pac.slot >= o->pvslot_alloc) return;
    PropValue *v = &o->pval[pac.slot];
    // The same tests as for reading a field: a value without that field is left as it is, and no
    // error is raised.
    if (!v->c.fields || !v->c.fdata || v->c.fdata->nvec < 1 || f >= v->c.fdata->nfields) return;
    v->c.fields[f].u = 0;
}

// The hydrogen count set of a product atom's query, 0 when none.
uint64_t query_field(const zbxform::Direction &d, const zkit_atom *a) {
    // The result is a bit set, bit n standing for a count of n hydrogens. A direction without
    // product queries answers 0 at once.
    if (!d.hasquery) return 0;
    return compound_field(d.aquery, reinterpret_cast<const zkit_chemobj *>(a), d.hcountfield);
}

}  // namespace

namespace zbxform {

// An exact duplicate test on a hash code: the entry (or retired
// intermediate) with that code counts the duplicate and the callback
// hears of it.  False when the code is new.
bool known_duplicate(State &st, uint64_t code, zkit_ens *source, int skip) {
    // Without a direction, as for a structure that no transform made, the flags are 0 and the
    // plain table is used. The charge-sensitive codes live in tables of their own, because one
    // structure has a different code in each and the two must not be compared.
    const uint64_t flags = st.dir ? st.dir->flags : 0;
    const bool bycharge = (flags & ZB_TRANSFORM_LOCALCHARGE) != 0;
    // An intermediate that exhaustive application retired is not new.
    if ((bycharge ? st.cretired : st.retired).count(code)) {
        // The duplicate is booked on the structure being worked on, not on the one it equals. When
        // no structure is current, nothing is counted.
        if (st.current >= 0) st.results[static_cast<size_t>(st.current)].duplicates++;
        return true;
    }
    // Several entries can share a code, since add_unique can be told not to check. The lowest
    // index other than skip wins: with entries 7 and 3 under one code, skip -1 gives 3 and skip 3
    // gives 7. If skip is the only entry, the code counts as new.
    auto range = (bycharge ? st.bychash : st.byhash).equal_range(code);
    int found = -1;
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != skip && (found < 0 || it->second < found)) found = it->second;
    if (found < 0) return false;
    if (traced()) ZBtrace(ZB_TRACE_REACTION, "is duplicate of existing structure %d", found + 1);
    const Result &known = st.results[static_cast<size_t>(found)];
    // The callback gets the structure already in the list, with 0 where add_unique passes 1 for a
    // new one. That number is how a listener tells the two events apart.
    if (st.callback)
        st.callback(st.cbdata, known.ens, st.dir ? st.dir->reaction : nullptr, source, 0,
                    st.dir ? st.dir->direction : 0, st.ef);
    if (st.current >= 0) st.results[static_cast<size_t>(st.current)].duplicates++;
    return true;
}

// Returns 1 when the list has taken the structure, 0 when it is refused; after 0 the structure is
// still the caller's to destroy. The code goes out through codeout as soon as it is known, so a
// caller learns it for a duplicate too. With check false the structure is entered even if its code
// is in the list.
int add_unique(zkit_ens *ens, zkit_ens *source, State &st, int skip, bool check,
               std::optional<uint64_t> *codeout) {
    char **list = thread_params(st.atomhash);
    if (!list) return 0;
    const uint64_t flags = st.dir ? st.dir->flags : 0;
    const bool charged = (flags & (ZB_TRANSFORM_LOCALCHARGE | ZB_TRANSFORM_USERADICAL)) != 0;
    // The first code is computed under the settings the transform asks for, since that is the one
    // the duplicate test uses.
    set_hash_params(list, flags, (flags & ZB_TRANSFORM_LOCALCHARGE) != 0,
                    (flags & ZB_TRANSFORM_USERADICAL) != 0);
    uint64_t code = 0;
    // A failed hash never lets stale codes decide: the result is refused.
    if (!hash_of(ens, st, &code)) return 0;
    if (codeout) *codeout = code;
    // The structure's key now stands for its code.
    Result r;
    r.haskey = st.keys && structure_key(ens, &r.key);
    // This is stored before the duplicate test on purpose: a duplicate also teaches which code its
    // key has, so the next match predicted to give this key can be settled without building a
    // copy. The flags go into the lookup key because the code depends on them. A code left here
    // without an entry in the list does no harm, as the lookup in the list then finds nothing.
    if (r.haskey) st.known[fold_key(r.key, flags)] = code;
    if (check && known_duplicate(st, code, source, skip)) return 0;
    r.ens = ens;
    // Name tracking.
    if (flags & (ZB_TRANSFORM_CONTINUENAMES | ZB_TRANSFORM_TRACKNAMES)) {
        // A structure made from a current one gets a step added to its name. From the name "A",
        // direction number 3 run forward gives "A >3", and a direction called "ox" gives "A
        // {>ox}"; backward steps use '<'.
        if (st.dir && st.current >= 0) {
            const char dc = st.dir->direction ? '<' : '>';
            const char *old = ens_name(ens);
            std::string text = old ? old : "";
            char buf[1100];
            if (st.dir->hasname) {
                // The precision of 1000 keeps a long direction name within the buffer, with room
                // for the arrow and the terminator.
                std::snprintf(buf, sizeof buf, "%c%.1000s", dc, st.dir->name.c_str());
                if (!text.empty()) text += ' ';
                text += '{';
                text += buf;
                text += '}';
            } else {
                std::snprintf(buf, sizeof buf, "%c%d", dc, st.dirindex);
                if (!text.empty()) text += ' ';
                text += buf;
            }
            if (traced())
                ZBtrace(ZB_TRACE_REACTION, "set transform tracking name to '%s' (append: %d)",
                        text.c_str(), old && *old ? 1 : 0);
            if (!set_ens_name(ens, text.c_str(), st.ef)) return 0;
        } else if (!((flags & ZB_TRANSFORM_CONTINUENAMES) && ens_name(ens))) {
            // A starting structure begins with an empty name, so that the text later holds only
            // the steps. With ZB_TRANSFORM_CONTINUENAMES an existing name is kept and the steps
            // follow it.
            if (!set_ens_name(ens, "", st.ef)) return 0;
        }
    }
    if (charged) {
        // The first code was the charge-sensitive one, so the plain code is still needed. Both are
        // kept in the entry, so that a later transform with other flags can look the structure up
        // in either table.
        r.chash = code;
        set_hash_params(list, flags, false, false);
        if (!hash_of(ens, st, &r.hash)) return 0;
    } else {
        r.hash = code;
        set_hash_params(list, flags, true, true);
        if (!hash_of(ens, st, &r.chash)) return 0;
        set_hash_params(list, flags, false, false);
        // The code itself is thrown away. This third run puts the plain code back into the
        // structure's hash properties, which the charge-sensitive run has just overwritten, so
        // both branches leave the same parameters and the same kind of stored code.
        uint64_t again = 0;
        if (!hash_of(ens, st, &again)) return 0;
    }
    // One bit for each direction, all clear, since nothing has been tried on the new structure
    // yet.
    r.tried.resize(static_cast<size_t>(st.ndirs));
    r.path = st.path;
    // A path taken over from the state may have another width, for instance none at the start. It
    // is brought to the same number of words as the tried set.
    if (r.path.w.size() != r.tried.w.size()) r.path.resize(static_cast<size_t>(st.ndirs));
    r.parent = st.current;
    r.mask = st.curmask;
    // The index stored in both tables is the size before the entry is appended, and so its
    // position afterwards: with 4 entries the new one is index 4, which the trace shows as
    // structure 5. Nothing may be added to the list between here and the append.
    st.byhash.emplace(r.hash, static_cast<int>(st.results.size()));
    st.bychash.emplace(r.chash, static_cast<int>(st.results.size()));
    // After the move r must not be read any more, which is why the trace takes its numbers from
    // the list. Appending can also move the whole list in memory, so a reference to an entry held
    // across a call of add_unique goes stale.
    st.results.push_back(std::move(r));
    if (st.current >= 0) st.results[static_cast<size_t>(st.current)].successors++;
    if (traced()) {
        const Result &added = st.results.back();
        ZBtrace(ZB_TRACE_REACTION, "accepted as new structure %d with hash %08lX%08lX and %08lX%08lX (charges: %d)",
                static_cast<int>(st.results.size()), static_cast<unsigned long>(added.hash >> 32),
                static_cast<unsigned long>(added.hash & 0xffffffffu),
                static_cast<unsigned long>(added.chash >> 32),
                static_cast<unsigned long>(added.chash & 0xffffffffu),
                (flags & ZB_TRANSFORM_LOCALCHARGE) ? 1 : 0);
    }
    // The listener is called last, when the entry, both tables and the successor count agree. The
    // match annotations and the wrapping reaction are added by transform_callback only after this
    // call.
    if (st.callback)
        st.callback(st.cbdata, ens, st.dir ? st.dir->reaction : nullptr, source, 1,
                    st.dir ? st.dir->direction : 0, st.ef);
    return 1;
}

}  // namespace zbxform

namespace {

// A per-object status annotation ("none:matched:changed:new"), only raised.
struct Status {
    // The accessor is usable only while on is true; fresh_instance fills both together.
    PropAccess pac;
    bool on = false;
    void raise(void *o, int v) {
        // The highest status wins whatever the order of the steps: an atom raised to 3 as new
        // stays 3 when a bond change later raises it to 2.
        if (on && lval(pac, o) < v) setl(pac, o, v);
    }
};

// A fresh instance of a multi-instance property: the plain name when the
// ensemble has none, else "NAME/k" one above the highest.
bool fresh_instance(zkit_ens *e, const char *base, ErrorFuncP ef, PropAccess *pac) {
    // With no instance present the result is "A_SSMATCH", with highest number 1 it is
    // "A_SSMATCH/2". Earlier transforms' annotations on the same structure are thus left alone.
    const int k = ZBfindHighestMultiProperty(major(e), base, ef);
    char name[64];
    if (k <= 0)
        std::snprintf(name, sizeof name, "%s", base);
    else
        std::snprintf(name, sizeof name, "%s/%d", base, k + 1);
    ZBinitPac(pac, ef);
    // The property must be attached and also have a slot, because callers write through the
    // accessor without testing again.
    return ZBattachProp(ZBPROP(name), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, pac) > 0 &&
           pac->slot >= 0;
}

// The position of a pattern atom in its list, or -1.
int position(const std::vector<zkit_atom *> &v, const zkit_atom *a) {
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == a) return static_cast<int>(i);
    return -1;
}

// A result in its own reaction: a copy of the source as reactant, the
// result as product, named after the direction that made it.  The
// reaction owns both; the result list goes on holding the product.
bool wrap_in_reaction(zkit_ens *result, zkit_ens *src, const zbxform::State &st, ErrorFuncP ef) {
    // The reactant is a copy, since the source itself remains an entry of the result list and may
    // be matched again by further transforms.
    zkit_ens *reactant = ZBdupEnsSimple(src, nullptr, ef);
    if (!reactant) return false;
    zkit_reaction *rx = ZBcreateReaction(10, src->handle[0] != '\0', nullptr, ef);
    if (!rx) {
        ZBdestroyEns(reactant, nullptr);
        return false;
    }
    if (!ZBlinkEnsToReaction(reactant, &rx->x, nullptr, ef)) {
        // Until it is linked the reactant belongs to no reaction and has to be destroyed
        // separately. Once linked it goes with the reaction, as in the failure paths further down.
        ZBdestroyEns(reactant, nullptr);
        ZBdestroyReactionEx(rx, 0, nullptr);
        return false;
    }
    if (!ZBlinkEnsToReaction(result, &rx->x, nullptr, ef)) {
        // The result was not linked, so destroying the reaction takes the reactant copy alone and
        // the list's structure survives.
        ZBdestroyReactionEx(rx, 0, nullptr);
        return false;
    }
    PropDefinitionP role = ZBgetPropDefinition(ZBPROP("E_REACTION_ROLE"), 0x2);
    zkobj::set_reaction_role(reactant, 1, role, ef);
    zkobj::set_reaction_role(result, 2, role, ef);
    const zbxform::Direction &d = *st.dir;
    const char dc = d.direction != 0 ? '<' : '>';
    char buf[1100];
    if (d.hasname)
        std::snprintf(buf, sizeof buf, "%c%.1000s", dc, d.name.c_str());
    else
        std::snprintf(buf, sizeof buf, "%c%d", dc, st.dirindex);
    PropValue v = pv_null;
    // The value points at the local buffer without owning it, so buf has to stay in scope until
    // the property call has returned.
    v.S.s = buf;
    v.S.len = static_cast<uint32_t>(std::strlen(buf));
    if (!ZBreactionProp(ZBPROP("X_NAME"), rx, &v, 1, ef, nullptr)) {
        // The result must leave the reaction before the reaction is destroyed. It would otherwise
        // be destroyed with it, and the result list would keep a dead pointer.
        ZBremoveEnsFromReaction(result, nullptr, 1);
        ZBdestroyReactionEx(rx, 0, nullptr);
        return false;
    }
    return true;
}

// What decides the structure one match gives: the structure atom of each
// mapped pattern atom, and the set of structure atoms the unmapped pattern
// atoms take away (with their unmatched hydrogens).  Matches that differ
// only in how unmapped atoms pair with equivalent structure atoms - the
// hydrogens of a deleted CH2 in either order, say - give one structure.
// Labels may differ between such results, stereo too, so this serves only
// where the hash codes ignore stereo.
zbxform::StructKey match_signature(const zbxform::Direction &d, const ssmatch *match) {
    using zbxform::mix64;
    // Two chains with different mixing steps build a 128-bit key, so that a chance collision of
    // one half does not merge two matches. The sums sa and sb start at 0 because they are plain
    // totals.
    uint64_t a = 0x243f6a8885a308d3ull, b = 0x13198a2e03707344ull, sa = 0, sb = 0;
    for (size_t i = 0; i < d.batoms.size(); i++) {
        // Structure atoms enter by address. The signature therefore has a meaning only for one
        // source structure, and only as long as its atoms stay where they are.
        const uint64_t t = reinterpret_cast<uintptr_t>(match->ss.amatch[i].apst);
        if (d.b2a[i] >= 0) {
            // Mapped atoms are chained, so position counts: atom X at pattern atom 0 and Y at 1
            // gives another key than the reverse, as the product differs too.
            a = mix64(a ^ t);
            b = mix64(b + t * 0xd6e8feb86659fd93ull);
        } else if (t) {
            // Unmapped atoms are added up, and a sum does not depend on order: two deleted
            // hydrogens H1 and H2 give the same total whichever pattern atom holds which. Unsigned
            // overflow simply wraps.
            sa += mix64(t);
            sb += mix64(t ^ 0x5851f42d4c957f2dull);
        }
    }
    return {mix64(a ^ sa), mix64(b + sb)};
}

}  // namespace

namespace zbxform {

void destroy_result(zkit_ens *ens) {
    // A result wrapped by wrap_in_reaction is owned by its reaction, so the reaction is destroyed
    // and takes the structure and the reactant copy along. Destroying the structure alone would
    // leave the reaction behind.
    if (ens && ens->x && ens->x->father)
        ZBdestroyReactionEx(reinterpret_cast<zkit_reaction *>(ens->x->father), 0, nullptr);
    else
        ZBdestroyEns(ens, nullptr);
}

// Called for a registered match. The copy is edited in a fixed order: atom changes, deletions and
// new atoms, bond cuts, order reductions, order increases, aromatic rebuild, hydrogens, stereo,
// cleanup; then it is offered to add_unique. Returns 1 when a result was offered or recognised
// beforehand as a duplicate, 0 when the edits failed or the result was discarded.
int transform_callback(void *data, ssmatch *match, SSMatchCallbackOp op, int index) {
    (void)index;
    if (op != SSCALLBACK_REGISTER) return 0;
    State &st = *static_cast<State *>(data);
    const Direction &d = *st.dir;
    ErrorFuncP ef = st.ef;
    const bool tr = traced();
    const char *dname = d.hasname ? d.name.c_str() : "";
    if (tr) ZBtrace(ZB_TRACE_REACTION, "enter SMIRKS transform callback with transform %d %s", st.dirindex, dname);
    zkit_ens *src = reinterpret_cast<zkit_ens *>(match->st.cd.ep);
    if (!src) return 0;
    // A result whose key is known is a duplicate: it is counted as the
    // whole application would count it, without being made.
    if (st.keys && d.keyed && !tr && st.current >= 0 &&
        !(st.maxapplied >= 0 && st.napplied >= st.maxapplied)) {
        // This reference lasts only for the prediction. It must not be kept to the end of the
        // function, because adding the result can move the list.
        const Result &from = st.results[static_cast<size_t>(st.current)];
        StructKey k;
        // The key in the entry describes the entry's own structure, so the prediction holds only
        // if the match was made on that very structure. When the key cannot be predicted, or its
        // code is not in the list, the whole application runs as usual.
        if (from.ens == src && from.haskey && predict_key(d, match, src, from.key, &k)) {
            auto it = st.known.find(fold_key(k, d.flags));
            if (it != st.known.end() && known_duplicate(st, it->second, src, -1)) {
                // The skipped application still uses up one of the allowed ones, so the limit is
                // reached at the same match with or without the shortcut.
                st.napplied++;
                return 1;
            }
        }
    }
    // With tracing on the shortcuts are off, so that the trace shows the full course of each
    // application.
    const bool bysignature = st.keys && !tr && st.current >= 0;
    zbxform::StructKey signature;
    // At the limit no signature is computed. The application then ends in the limit test below,
    // well before the place where signatures are stored, so the blank value does not get into the
    // table.
    if (bysignature && !(st.maxapplied >= 0 && st.napplied >= st.maxapplied)) {
        signature = match_signature(d, match);
        auto it = st.bymatch.find(signature);
        if (it != st.bymatch.end() && known_duplicate(st, it->second, src, -1)) {
            st.napplied++;
            return 1;
        }
    }
    const uint64_t flags = d.flags;
    zkit_ens *copy = ZBdupEns2(nullptr, src, 0, nullptr, 0, 0, nullptr, 0, 0,
                               (flags & 0x100000000ull) ? 3 : 2, nullptr, ef);
    // ZBerror is called for its report, and the product with 0 makes the return value 0 whatever
    // it answers.
    if (!copy) return ZBerror(ef, 1) * 0;
    std::vector<PropAccess> locks;
    auto unlock = [&]() {
        // Unlocking twice does no harm: the list is emptied, so a second call finds nothing to do.
        // That matters because fail can run after the regular unlock near the end.
        for (PropAccess &p : locks) ZBsetPacLock(&p, 0);
        locks.clear();
    };
    auto lock = [&](PropAccess &p) {
        // Only accessors for which the lock call returns nonzero are noted, and just these are
        // unlocked later. The list holds copies, so the caller's accessor may go out of scope
        // first.
        if (ZBsetPacLock(&p, 1)) locks.push_back(p);
    };
    // Until the list takes it, the copy goes with an exception (the ways
    // out that return destroy it themselves).
    const int unwinding = std::uncaught_exceptions();
    zkit::ScopeExit drop_copy([&] {
        // Comparing with the count at entry, not with 0, allows for a callback that itself runs
        // while another exception is under way. With 0 at entry, a normal return sees 0 and does
        // nothing; an exception thrown in between makes it 1, and the copy is destroyed.
        if (std::uncaught_exceptions() <= unwinding) return;
        unlock();
        ZBdestroyEns(copy, nullptr);
    });
    const bool backward = d.direction != 0;
    // The common way out for a failed edit: it gives up the locks, destroys the copy, reports the
    // error and supplies the return value 0. The copy and all links into it are dead afterwards,
    // so each use is followed at once by a return.
    auto fail = [&]() {
        unlock();
        if (tr) ZBtrace(ZB_TRACE_REACTION, "transform failed");
        ZBdestroyEns(copy, nullptr);
        ZBerror(ef, 286, d.hasname ? d.name.c_str() : "(unnamed)", backward ? "backward" : "forward");
        return 0;
    };
    if (flags & (ZB_TRANSFORM_CONTINUENAMES | ZB_TRANSFORM_TRACKNAMES)) {
        // The copy starts with the source's name, because add_unique appends the new step to
        // whatever name the structure carries.
        const char *nm = ens_name(src);
        if (nm && !set_ens_name(copy, nm, ef)) return fail();
    }
    // Ring classification that is to survive the edits.
    if (flags & ZB_TRANSFORM_LOCKRINGS) {
        PropAccess pi, rt;
        ZBinitPacs(ef, &pi, &rt, static_cast<PropAccessP>(nullptr));
        // The ring type is fixed only when the electron counts were already valid; it is then
        // worked out from the unedited structure. The locks keep both values through the bond
        // changes until unlock.
        if (ZBneedValid(ZBPROP("R_PI_ELECTRON_COUNT"), major(copy), nullptr, &pi) && pi.slot >= 0) {
            lock(pi);
            if (ZBneed(ZBPROP("R_TYPE"), major(copy), 0, ef, &rt)) lock(rt);
        }
    }
    if (tr) {
        ZBtrace(ZB_TRACE_REACTION, "applying transform %d (%s) in %s direction", d.transform + 1, dname,
                backward ? "backward" : "forward");
    }
    // A negative maximum means no limit. With a maximum of 2, applications at counts 0 and 1 run
    // and the third one stops here.
    if (st.maxapplied >= 0 && st.napplied >= st.maxapplied) {
        if (tr) ZBtrace(ZB_TRACE_REACTION, "transform application cancelled, maximum number of ops exceeded");
        return fail();
    }
    // Counted before the edits, so an application that fails or is discarded further down also
    // uses up one of the allowed number.
    st.napplied++;

    PropAccess charge, fe, el, at, order, bt, label, mapping, lstereo, bstereo;
    ZBinitPacs(ef, &charge, &fe, &el, &at, &order, &bt, &label, &mapping, &lstereo, &bstereo,
               static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(copy), ef, ZBPROP(kA_FORMAL_CHARGE), 0, &charge,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kA_ELEMENT), 0, &el,
                     ZBPROP(kA_TYPE), 0, &at, ZBPROP(kB_ORDER), 0, &order, ZBPROP(kB_TYPE), 0,
                     &bt, ZBPROP(kA_LABEL), 0, &label, PropArg(0)) ||
        ZBattachProp(ZBPROP(kA_MAPPING), copy, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &mapping) <= 0 ||
        mapping.slot < 0) {
        if (tr) ZBtrace(ZB_TRACE_REACTION, "failed to obtain transform ens structure data");
        return fail();
    }
    // Label stereo is cleared where the edits make it stale, when it was
    // valid on the copy to begin with.
    const bool clearstereo = !(flags & ZB_TRANSFORM_NOSTEREO);
    // (the steps after the hydrogen filling that follow the links to the
    // copy's atoms: mapped atom and bond stereo, and the annotations)
    const bool atommapstereo = d.hasmapstereo && clearstereo, bondmapstereo = d.hasbondmapstereo && clearstereo;
    const bool annotations = flags & (ZB_TRANSFORM_ATOMMATCHES | ZB_TRANSFORM_BONDMATCHES);
    const bool hasls = clearstereo &&
                       ZBneedValid(ZBPROP(kA_LABEL_STEREO), major(copy), nullptr, &lstereo) &&
                       lstereo.slot >= 0;
    const bool hasbs = clearstereo &&
                       ZBneedValid(ZBPROP(kB_LABEL_STEREO), major(copy), nullptr, &bstereo) &&
                       bstereo.slot >= 0;
    // Aromatic bookkeeping: bonds marked 2 are rebuilt after the edits.
    const bool aro = (flags & ZB_TRANSFORM_AROBONDS) != 0;
    PropAccess isaro;
    ZBinitPac(&isaro, ef);
    if (aro) {
        // The aromatic flags are taken from the unedited structure and locked, because the value 2
        // written below as a "rebuild" mark has to survive the bond changes that follow.
        if (!ZBneed(ZBPROP(kB_ISAROMATIC), major(copy), 0, ef, &isaro)) return fail();
        lock(isaro);
    }
    lock(mapping);
    // -1 stands for "no map number". Matched and new atoms get theirs below, and the mapping is
    // locked so that edits do not drop it before the stereo steps read it.
    for (zkit_chemobj *a = copy->a.first; a; a = a->next) setl(mapping, a, -1);
    Status astatus, bstatus;
    if (flags & ZB_TRANSFORM_ATOMSTATUS)
        astatus.on = fresh_instance(copy, "A_TRANSFORM_STATUS", ef, &astatus.pac);
    if (flags & ZB_TRANSFORM_BONDSTATUS)
        bstatus.on = fresh_instance(copy, "B_TRANSFORM_STATUS", ef, &bstatus.pac);
    auto clear_atom_stereo = [&](zkit_atom *a) {
        if (hasls && a) setl(lstereo, a, 0);
    };

    // Two tables lead from the patterns to the copy, linked by product atom and bcopy by pattern
    // atom. A null entry means that there is no such atom in the copy, and the steps below test
    // for it. Whatever can move or delete an atom has to update both.
    const size_t nb = d.batoms.size(), na = d.aatoms.size();
    std::vector<zkit_atom *> linked(na, nullptr);  // product atom -> copy atom
    std::vector<zkit_atom *> bcopy(nb, nullptr);   // pattern atom -> copy atom
    // The copy keeps the atom order: one walk over both lists finds the
    // copies of the matched atoms.
    {
        std::vector<std::pair<const zkit_chemobj *, size_t>> targets;
        targets.reserve(nb);
        for (size_t i = 0; i < nb; i++)
            if (const zkit_atom *t = match->ss.amatch[i].apst)
                targets.emplace_back(reinterpret_cast<const zkit_chemobj *>(t), i);
        // Sorting by source address lets the walk look up each source atom by bisection instead of
        // comparing it with every pattern atom.
        std::sort(targets.begin(), targets.end());
        zkit_chemobj *c = copy->a.first;
        for (const zkit_chemobj *s = src->a.first; s && c; s = s->next, c = c->next) {
            // The second part 0 is the lowest index there is, so the search lands on the first
            // entry for atom s. The loop after it also covers two pattern atoms that share one
            // structure atom.
            auto it = std::lower_bound(targets.begin(), targets.end(),
                                       std::make_pair(s, size_t(0)));
            for (; it != targets.end() && it->first == s; ++it)
                bcopy[it->second] = reinterpret_cast<zkit_atom *>(c);
        }
    }
    int dcharge = 0;
    PropAccess iso;
    ZBinitPac(&iso, ef);
    const bool setiso = d.hasiso && ZBneed(ZBPROP(kA_ISOTOPE), major(copy), 0, ef, &iso);
    // Product queries travel with changed and new atoms as private values
    // (their valence sets steer the hydrogen filling); the hydrogen count is
    // settled by the edits and leaves the copy.
    PropAccess cquery;
    ZBinitPac(&cquery, ef);
    bool hascquery = false;
    auto take_query = [&](zkit_atom *pa, zkit_atom *c, bool clearh) {
        if (!d.hasquery) return true;
        zkit_chemobj *po = reinterpret_cast<zkit_chemobj *>(pa);
        if (d.aquery.slot < 0 || !po->pval || d.aquery.slot >= po->pvslot_alloc) return true;
        PropValue *from = &po->pval[d.aquery.slot];
        if (!from->c.fields) return true;
        if (!hascquery) {
            // The query property is attached to the copy only when the first product query turns
            // up, so copies without one do not carry it. Failing to attach it is an error; a
            // product atom without a query is not.
            if (ZBattachProp(ZBPROP(kA_QUERY), copy, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &cquery) <= 0 ||
                cquery.slot < 0)
                return false;
            hascquery = true;
        }
        zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(c);
        if (!ZBreplacePacValue(&cquery, o, from, 1)) return false;
        // For an atom that was matched the hydrogen count is dropped. A new atom keeps it for the
        // time being, as the step that makes its hydrogens explicit clears it afterwards.
        if (clearh) clear_hcount(cquery, o, d.hcountfield);
        return true;
    };
    std::vector<zkit_atom *> doomed;
    for (size_t i = 0; i < nb; i++) {
        zkit_atom *c = bcopy[i];
        if (!c) continue;
        astatus.raise(c, 1);
        const int p = d.b2a[i];
        if (p < 0) {
            // Deletion waits until all matched atoms have been visited, since it can take
            // neighbours along and would leave dead pointers in bcopy during this loop.
            doomed.push_back(c);
            continue;
        }
        zkit_atom *pa = d.aatoms[static_cast<size_t>(p)];
        if (tr)
            ZBtrace(ZB_TRACE_REACTION, "update transform ens atom %ld with mapping %ld",
                    lval(label, c), lval(d.amapping, pa));
        setl(mapping, c, lval(d.amapping, pa));
        if (hasls && d.hasmapstereo && lval(d.amapstereo, pa)) {
            clear_atom_stereo(c);
            astatus.raise(c, 2);
        }
        // The product pattern states the final charge, so the change is worked out against the
        // atom's present one. For a target of +1 on a neutral atom delta is 1: the charge becomes
        // 1 and the free electrons drop by one. Moving both together keeps the electron count in
        // step.
        const long delta = lval(d.acharge, pa) - lval(charge, c);
        if (delta && !(flags & ZB_TRANSFORM_KEEPCHARGE)) {
            if (tr) ZBtrace(ZB_TRACE_REACTION, "delta charge %ld on transform ens atom %ld", delta, lval(label, c));
            setl(charge, c, lval(charge, c) + delta);
            setl(fe, c, lval(fe, c) - delta);
            dcharge += static_cast<int>(delta);
            astatus.raise(c, 2);
        }
        if ((flags & ZB_TRANSFORM_CHANGEELEMENT) &&
            (lval(d.atype, pa) != lval(at, c) || lval(d.aelement, pa) != lval(el, c) ||
             (setiso && lval(d.aiso, pa) != lval(iso, c)))) {
            const long z0 = lval(el, c), z1 = lval(d.aelement, pa);
            if (tr) ZBtrace(ZB_TRACE_REACTION, "change element to %ld", z1);
            long shell = 0;
            // The range test guards the table lookup. For an element number outside it, shell
            // stays 0 and the free electrons are carried over unchanged.
            if (z0 >= 0 && z0 <= ZB_MAXELEMENT && z1 >= 0 && z1 <= ZB_MAXELEMENT)
                shell = eldata[z1].shellelectrons - eldata[z0].shellelectrons;
            // The electron count is worked out before the element changes and written back after
            // ZBinitAtomTableProps, so that a value set from the element table does not replace
            // it. With shell counts 4 for the old and 5 for the new element, one electron is
            // added.
            const long free = lval(fe, c) + shell;
            setl(at, c, lval(d.atype, pa));
            setl(el, c, z1);
            if (setiso) setl(iso, c, lval(d.aiso, pa));
            if (!take_query(pa, c, true) || !ZBinitAtomTableProps(c, 1, ef)) return fail();
            setl(fe, c, free);
            astatus.raise(c, 2);
        }
        linked[static_cast<size_t>(p)] = c;
    }
    // Unmapped pattern atoms go, with the hydrogens no pattern atom holds.
    // Each deleted atom's label is kept with those of its neighbours, for
    // an atom that takes its place.
    std::vector<std::pair<long, long>> replaced;  // (deleted label, neighbour label)
    if (!doomed.empty()) {
        std::vector<zkit_atom *> matched;
        // All matched atoms are listed, mapped or not, so that a hydrogen with a pattern atom of
        // its own is not swept away with its neighbour.
        for (size_t i = 0; i < nb; i++)
            if (bcopy[i]) matched.push_back(bcopy[i]);
        std::sort(matched.begin(), matched.end());
        std::vector<zkit_atom *> gone;
        for (zkit_atom *a : doomed) {
            // An atom already removed in an earlier round must not be read again. Only its address
            // is compared here, and gone is sorted after each round so that the bisection works.
            if (std::binary_search(gone.begin(), gone.end(), a)) continue;
            // At most one hydrogen can hang on each bond, so the number of bonds plus one is room
            // enough for the output. The entries start as null, and those left null are skipped
            // below.
            std::vector<zkit_atom *> keep, out(a->nabonds + 1, nullptr);
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                if (!b || b->nbatoms != 2 || !(lval(bt, b) & kBondNormal)) continue;
                zkit_atom *o = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
                // Deleting an atom with label 5 next to one with label 2 notes (5, 2). If a new
                // atom is later bonded to label 2, it takes over label 5. The labels have to be
                // read now, before the atom is gone.
                replaced.emplace_back(lval(label, a), lval(label, o));
                if (lval(el, o) == 1 && lval(at, o) == 1 &&
                    std::binary_search(matched.begin(), matched.end(), o)) {
                    if (tr) ZBtrace(ZB_TRACE_REACTION, "protect H atom %ld from deletion", lval(label, o));
                    // A matched hydrogen is left to its own pattern atom: if that is mapped it
                    // stays in the product, if not it is deleted in its own turn.
                    keep.push_back(o);
                }
            }
            if (tr)
                ZBtrace(ZB_TRACE_REACTION, "delete transform ens atom %ld plus adjacent, unmatched H",
                        lval(label, a));
            const int n = ZBdeleteAtomPlusH(a, static_cast<int>(keep.size()), keep.data(),
                                            static_cast<int>(out.size()), ef, out.data());
            if (n < 1) return fail();
            gone.push_back(a);
            for (zkit_atom *h : out)
                if (h) gone.push_back(h);
            std::sort(gone.begin(), gone.end());
        }
        // Links to deleted atoms are set to null, as nothing may follow them any more. The bond
        // steps pass over product bonds with a null end.
        for (zkit_atom *&l : linked)
            if (l && std::binary_search(gone.begin(), gone.end(), l)) l = nullptr;
        for (zkit_atom *&b : bcopy)
            if (b && std::binary_search(gone.begin(), gone.end(), b)) b = nullptr;
    }
    // Changes on the mapped atoms may cancel: +1 on one and -1 on another sum to 0 and pass, while
    // a lone +1 discards the result. With ZB_TRANSFORM_KEEPCHARGE the sum stays 0.
    if ((flags & ZB_TRANSFORM_NEUTRAL) && dcharge) {
        if (tr)
            ZBtrace(ZB_TRACE_REACTION,
                    "total charge has changed by %d, discard because of charge neutrality condition",
                    dcharge);
        return fail();
    }
    // New atoms for unmapped product atoms.
    std::vector<zkit_atom *> created;
    for (size_t p = 0; p < na; p++) {
        // Only product atoms without a pattern partner are created. One that had a partner but
        // lost its link is not made again.
        if (linked[p] || d.a2b[p] >= 0) continue;
        zkit_atom *pa = d.aatoms[p];
        zkit_atom *n = ZBcreateLinkedAtom(copy, 4, ef);
        if (!n) return fail();
        // The element comes first because the table initialisation works from it. Type and charge
        // follow, so that they are not overwritten by table values.
        setl(el, n, lval(d.aelement, pa));
        if (!ZBinitAtomTableProps(n, 0, ef)) return fail();
        setl(at, n, lval(d.atype, pa));
        const long q = lval(d.acharge, pa);
        setl(charge, n, q);
        // Starts from the table's value for the element and takes the charge off: one electron
        // fewer for +1, one more for -1.
        setl(fe, n, lval(fe, n) - q);
        setl(mapping, n, lval(d.amapping, pa));
        if (setiso) setl(iso, n, lval(d.aiso, pa));
        if (!take_query(pa, n, false)) return fail();
        if (tr)
            ZBtrace(ZB_TRACE_REACTION, "add transform ens atom with element %ld and label %ld",
                    lval(el, n), lval(label, n));
        astatus.raise(n, 3);
        // Without hydrogen filling the query's lowest hydrogen count is
        // made explicit.
        const uint64_t hset = (flags & ZB_TRANSFORM_NOHFILL) ? query_field(d, pa) : 0;
        if (hset) {
            // The lowest set bit is the smallest hydrogen count allowed: a set of binary 1100
            // permits 2 or 3 and gives 2. The loop ends because the set is known to be nonzero.
            int want = 0;
            while (!((hset >> want) & 1)) want++;
            for (int h = 0; h < want; h++) {
                zkit_atom *parent = n;
                if (!ZBaddSingleHydrogen(copy, &parent, 0, ef)) return fail();
                // Adding a hydrogen can move the parent atom to another record and reports the new
                // address through the pointer. The atom is entered in linked only after this loop,
                // so no other link has to follow.
                n = parent;
            }
            // The atom is new and so far bonded to nothing but the hydrogens just added, so all
            // its bonds and their far ends count as new.
            for (uint32_t k = 0; k < n->nabonds; k++) {
                zkit_bond *b = n->bonds[k];
                if (!b || b->nbatoms != 2) continue;
                bstatus.raise(b, 3);
                astatus.raise(b->atoms[0] == n ? b->atoms[1] : b->atoms[0], 3);
            }
            // The wanted count now stands as real atoms and is cleared from the query, so that it
            // is not asked for a second time.
            if (hascquery) clear_hcount(cquery, reinterpret_cast<zkit_chemobj *>(n), d.hcountfield);
        }
        clear_atom_stereo(n);
        linked[p] = n;
        created.push_back(n);
    }
    // The same two transform flags decide at the end whether the copy keeps its rings and
    // molecules. Here they are turned into bits that go along with the bond changes.
    const int cflags = ((flags & 0x40000000ull) ? 4 : 0) | ((flags & 0x80000000ull) ? 8 : 0);
    // A bond made at an atom whose bond area is full moves the atom to a
    // larger record: every link to it follows.
    auto relink = [&](zkit_atom *old, zkit_atom *now) {
        // The old address is only compared, not followed, since the record may be gone. After each
        // bond change callers have to go on with the atoms in pair, not with the ones they passed
        // in.
        if (old == now) return;
        for (std::vector<zkit_atom *> *v : {&linked, &created, &bcopy})
            for (zkit_atom *&l : *v)
                if (l == old) l = now;
    };
    auto is_created = [&](const zkit_atom *a) {
        return std::find(created.begin(), created.end(), a) != created.end();
    };
    // Matched bonds of the copy have status 1.
    if (bstatus.on)
        for (const PatternBond &pb : d.bpos) {
            // prepare_bonds sets both ends to -1 together, so testing the first is enough.
            if (pb.i < 0) continue;
            if (zkit_bond *e = bond_between(bcopy[static_cast<size_t>(pb.i)], bcopy[static_cast<size_t>(pb.j)], bt))
                bstatus.raise(e, 1);
        }
    // Bond deletions: pattern bonds whose mapped ends are not bonded in the
    // product.
    if (tr) ZBtrace(ZB_TRACE_REACTION, "start bond deletions");
    for (size_t k = 0; k < d.bbonds.size(); k++) {
        const long t = lval(d.bbtype, d.bbonds[k]);
        const int ia = d.bpos[k].i, ib = d.bpos[k].j;
        // Entry k of bpos belongs to entry k of bbonds. Only bonds of these three type values take
        // part; other kinds are left alone.
        if (!(t == 1 || t == 2 || t == 1024) || ia < 0) continue;
        const int pa = d.b2a[static_cast<size_t>(ia)], pb = d.b2a[static_cast<size_t>(ib)];
        // A bond with an unmapped end went with the deleted atom, so there is nothing left to cut.
        if (pa < 0 || pb < 0) continue;
        // The product pattern still bonds these two atoms. A different order is then dealt with by
        // the order passes below, not by cutting.
        if (bond_between(d.aatoms[static_cast<size_t>(pa)], d.aatoms[static_cast<size_t>(pb)],
                         d.btype))
            continue;
        zkit_atom *x = linked[static_cast<size_t>(pa)], *y = linked[static_cast<size_t>(pb)];
        zkit_bond *e = bond_between(x, y, bt);
        if (!e) continue;
        if (tr) ZBtrace(ZB_TRACE_REACTION, "delete bond %ld - %ld", lval(label, x), lval(label, y));
        zkit_atom *pair[2] = {x, y};
        // When an end has no other bond, the cut leaves it bare, and bit 4 is added to the mode in
        // that case.
        const int f = ((x->nabonds <= 1 || y->nabonds <= 1) ? 6 : 2) | cflags;
        // The change is the full present order with a minus sign: a double bond gets -2, which
        // removes it whatever order the pattern gave.
        if (ZBchangeBond(copy, 2, pair, kBondNormal, -static_cast<int>(lval(order, e)), 0, f, 0,
                         ef) < 0) {
            if (tr) ZBtrace(ZB_TRACE_REACTION, "bond deletion failed");
            return fail();
        }
        relink(x, pair[0]);
        relink(y, pair[1]);
        clear_atom_stereo(pair[0]);
        clear_atom_stereo(pair[1]);
    }
    // Lowers aromatic double bonds at atom a to single, one at a time, until the atom has the
    // electrons that the wanted increase needs. The electron count is read again in each round
    // because the bond change alters it. The bond about to be raised is spared. False means that a
    // change failed; running out of bonds still gives true, and the increase itself then decides.
    auto release_aromatic = [&](zkit_atom *a, const zkit_bond *keep, int need) {
        for (uint32_t k = 0; k < a->nabonds && lval(fe, a) < need; k++) {
            zkit_bond *b = a->bonds[k];
            if (!b || b == keep || b->nbatoms != 2 || lval(bt, b) != kBondNormal || !lval(isaro, b) ||
                lval(order, b) != 2)
                continue;
            zkit_atom *pair[2] = {b->atoms[0], b->atoms[1]};
            if (ZBchangeBond(copy, 2, pair, kBondNormal, -1, 0, cflags, 0, ef) < 0) return false;
            // The mark 2 hands the bond to the aromatic rebuild, which settles its final order.
            setl(isaro, b, 2);
        }
        return true;
    };
    // Bond order changes: reductions first, then increases and new bonds.
    for (int pass = 0; pass < 2; pass++) {
        // Reductions must come first, because they free the electrons that increases use up. To
        // shift A=B-C to A-B=C, B first gives up its double bond to A and only then can take one
        // to C.
        if (tr) ZBtrace(ZB_TRACE_REACTION, pass ? "start bond order increments" : "start bond order reductions");
        for (const ProductBond &pbond : d.pbonds) {
            zkit_bond *b = pbond.b;
            // The links are read afresh for each bond, since an earlier change may have moved
            // either atom.
            zkit_atom *x = linked[static_cast<size_t>(pbond.p)], *y = linked[static_cast<size_t>(pbond.q)];
            if (!x || !y) continue;
            zkit_bond *e = bond_between(x, y, bt);
            const long want = lval(d.border, b);
            // A product bond without a definite order asks for no change.
            if (want <= 0) continue;
            const uint64_t qf = d.hasbquery ? compound_field(d.bquery, reinterpret_cast<const zkit_chemobj *>(b),
                                                             d.bflagsfield)
                                            : 0;
            if (e && aro && ((qf & 0x2) || (lval(isaro, e) && (qf & 0x800)))) {
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, "mark bond %ld %ld as aromatic for aro system rebuild",
                            lval(label, x), lval(label, y));
                setl(isaro, e, 2);
            }
            if (e && (flags & 0x800000000ull) && (qf & 0x800)) continue;
            // A bond of an aromatic system being rebuilt gets its order
            // from the rebuild: raising it first could only fail at atoms
            // whose electrons the old Kekule bonds still hold.
            if (e && aro && lval(isaro, e) == 2) continue;
            // A product bond whose query allows the present order keeps it.
            if (e && d.hasbquery) {
                const uint64_t set = compound_field(
                    d.bquery, reinterpret_cast<const zkit_chemobj *>(b), d.orderfield);
                // Bit n of the set allows order n. A set of binary 110 with a present order of 2
                // keeps the bond, even if the drawn order is 1. The range test keeps the shift
                // below 64.
                const long cur = lval(order, e);
                if (set && cur >= 0 && cur < 64 && ((set >> cur) & 1)) continue;
            }
            // A bond that does not exist yet counts as order 0, so the change for a new bond is
            // its full order: 2 for a new double bond, 1 for raising a single one to double.
            const int delta = static_cast<int>(want - (e ? lval(order, e) : 0));
            // Each pass takes changes of one sign. A bond reduced in the first pass is read again
            // in the second, has a difference of 0 and is passed over, as are bonds that were
            // right from the start.
            if (pass == 0 && delta >= 0) continue;
            if (pass == 1 && delta < 1) continue;
            if (e && hasbs) setl(bstereo, e, 0);
            zkit_atom *pair[2] = {x, y};
            int r;
            if (pass == 0) {
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, "delta bo %d on bond %ld-%ld", delta,
                            lval(label, x), lval(label, y));
                r = ZBchangeBond(copy, 2, pair, kBondNormal, delta, 0, cflags, 0, ef);
                if (r < 0 && tr) ZBtrace(ZB_TRACE_REACTION, "bond order reduction failed");
            } else {
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, "delta bo %d on %s bond %ld-%ld FE %ld %ld", delta,
                            e ? "existing" : "new", lval(label, x), lval(label, y), lval(fe, x),
                            lval(fe, y));
                // An aromatic atom is rebuilt afterwards: a Kekule double
                // bond that keeps it from taking the new order is set
                // single now, as the rebuild would set it anyway.
                if (aro && (!release_aromatic(x, e, delta) || !release_aromatic(y, e, delta))) {
                    if (tr) ZBtrace(ZB_TRACE_REACTION, "bond order increase failed");
                    return fail();
                }
                // An end without any bond gets its first one here, and bit 4 is added to the mode
                // for it.
                const int f = ((x->nabonds == 0 || y->nabonds == 0) ? 5 : 1) | cflags;
                r = ZBchangeBond(copy, 2, pair, kBondNormal, delta, 0, f,
                                 (flags & 0x80) ? 6 : 4, ef);
                if (r < 0 && tr) ZBtrace(ZB_TRACE_REACTION, "bond order increase failed");
            }
            if (r < 0) return fail();
            relink(x, pair[0]);
            relink(y, pair[1]);
            x = pair[0];
            y = pair[1];
            // The bond is looked up again, because a new one was not known before and the atoms
            // may have moved.
            zkit_bond *now = bond_between(x, y, bt);
            bstatus.raise(now, e ? 2 : 3);
            if (!e && now && aro && (qf & 0x2)) setl(isaro, now, 2);
            astatus.raise(x, 2);
            astatus.raise(y, 2);
            // A new atom bonded where a deleted one was takes its label.
            if (!e && is_created(x) != is_created(y)) {
                // Exactly one of the two atoms is new at this point; a bond between two new atoms
                // or two old ones does not replace anything.
                zkit_atom *made = is_created(x) ? x : y, *kept = made == x ? y : x;
                for (size_t j = 0; j < replaced.size(); j++)
                    if (replaced[j].second == lval(label, kept)) {
                        if (tr)
                            ZBtrace(ZB_TRACE_REACTION, "change label of added atom %ld back to %ld",
                                    lval(label, made), replaced[j].first);
                        setl(label, made, replaced[j].first);
                        // Each noted label is given out once. With (5, 2) and (6, 2) on the list,
                        // the first new atom bonded to label 2 becomes 5 and the next one 6.
                        replaced.erase(replaced.begin() + static_cast<long>(j));
                        break;
                    }
            }
            clear_atom_stereo(x);
            clear_atom_stereo(y);
        }
    }
    // Aromatic rings: a ring with marked bonds that lacks one or two
    // aromatic bonds becomes aromatic all round; then the aromatic bonds
    // are resolved again.
    if (aro) {
        PropAccess rtype;
        ZBinitPac(&rtype, ef);
        if (!ZBneed(ZBPROP(kR_TYPE), major(copy), 0, ef, &rtype)) return fail();
        for (zkit_chemobj *ro = copy->r.first; ro; ro = ro->next) {
            auto *ring = reinterpret_cast<zkit_chemobj_container *>(ro);
            if (!(lval(rtype, ring) & 2) || ring->nobjs < 3) continue;
            const uint32_t n = ring->nobjs;
            std::vector<zkit_bond *> rb;
            // The index wraps round, so the last atom is also paired with the first. Where an edit
            // has cut the ring no bond is found, and rb ends up shorter than n.
            for (uint32_t i = 0; i < n; i++)
                if (zkit_bond *b = bond_between(reinterpret_cast<zkit_atom *>(ring->objs[i]),
                                                reinterpret_cast<zkit_atom *>(ring->objs[(i + 1) % n]), bt))
                    rb.push_back(b);
            long l = 0, k = 0;
            for (zkit_bond *b : rb) {
                // l counts all aromatic bonds, marked ones included, while k counts the marked
                // ones, whose mark is set back to plain 1.
                if (lval(isaro, b)) l++;
                if (lval(isaro, b) == 2) {
                    k++;
                    setl(isaro, b, 1);
                }
            }
            // In a six-membered ring with at least one marked bond, 4 or 5 aromatic bonds make all
            // of them aromatic. With 6 nothing is left to do, and with 3 or fewer the ring is left
            // as it is.
            if (k > 0 && (l == static_cast<long>(n) - 1 || l == static_cast<long>(n) - 2)) {
                if (tr) ZBtrace(ZB_TRACE_REACTION, "assume all bonds in ring %ld are aromatic", static_cast<long>(ro->idx) + 1);
                for (zkit_bond *b : rb) setl(isaro, b, 1);
            }
        }
        if (!ZBredoArobonds(copy, 0, ef)) return fail();
        for (PropAccess &p : locks)
            if (p.ps == isaro.ps) {
                // The lock on the aromatic flags must go before the property is purged. The
                // cleared ps marks the entry for removal from the list; the other locks stay in
                // force.
                ZBsetPacLock(&p, 0);
                p.ps = nullptr;
            }
        locks.erase(std::remove_if(locks.begin(), locks.end(), [](const PropAccess &p) { return !p.ps; }),
                    locks.end());
        ZBpurgeProperty(copy, ZBPROP(kB_ISAROMATIC), 0, ef);
    }
    // Charges and bonds were edited in place: the hydrogen need is stale.
    ZBpurgeProperty(copy, ZBPROP(kA_HYDROGENS_NEEDED), 0, ef);
    if (!(flags & ZB_TRANSFORM_NOHFILL)) {
        // The hydrogens filled in may move the atoms that take them to
        // larger records, in place in the list (the hydrogens are linked
        // after them): the links the steps below follow are kept as list
        // positions across the filling.
        const bool follow = atommapstereo || bondmapstereo || annotations;
        // Past this block, without follow, linked and bcopy may hold dead addresses. A new step
        // below that uses either of them must be added to the condition for follow.
        std::vector<std::pair<const zkit_chemobj *, uint32_t>> where;
        std::vector<int64_t> at;  // list position of each link, -1 none
        if (follow) {
            uint32_t n = 0;
            for (const zkit_chemobj *o = copy->a.first; o; o = o->next) where.emplace_back(o, n++);
            std::sort(where.begin(), where.end());
            for (const std::vector<zkit_atom *> *v : {&linked, &bcopy})
                for (const zkit_atom *l : *v) {
                    const auto *o = reinterpret_cast<const zkit_chemobj *>(l);
                    auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(o, uint32_t(0)));
                    // A null link, or an address not in the atom list, is noted as -1. The
                    // positions are appended for linked first and then bcopy, and the loop after
                    // the filling reads them back in the same order.
                    at.push_back(l && it != where.end() && it->first == o ? it->second : -1);
                }
        }
        if (ZBaddHydrogens(copy, 0, 0, nullptr, 0, nullptr, 0, ef) < 0) return fail();
        if (follow) {
            std::vector<zkit_atom *> now;
            now.reserve(where.size());
            // Stops at the old number of atoms, since the added hydrogens follow behind them: with
            // 10 atoms before and 14 after, only the first 10 places are of interest.
            for (zkit_chemobj *o = copy->a.first; o && now.size() < where.size(); o = o->next)
                now.push_back(reinterpret_cast<zkit_atom *>(o));
            size_t k = 0;
            for (std::vector<zkit_atom *> *v : {&linked, &bcopy})
                for (zkit_atom *&l : *v) {
                    const int64_t p = at[k++];
                    l = p >= 0 && static_cast<size_t>(p) < now.size() ? now[static_cast<size_t>(p)] : nullptr;
                }
        }
    }
    // Mapped stereocentres: retention or inversion of the source's label
    // descriptor as the two map descriptors agree or differ; with absolute
    // stereo (or no descriptor on the pattern side) the product pattern's
    // own descriptor.
    if (atommapstereo) {
        PropAccess srcls, ls, gen;
        ZBinitPacs(ef, &srcls, &ls, &gen, static_cast<PropAccessP>(nullptr));
        if (!ZBneed(ZBPROP(kA_LABEL_STEREO), major(src), 0, ef, &srcls) ||
            !ZBneed(ZBPROP(kA_STEREOGENIC), major(copy), 0, ef, &gen) ||
            !ZBneed(ZBPROP(kA_LABEL_STEREO), major(copy), 0, ef, &ls))
            return fail();
        bool changed = false;
        std::vector<std::pair<zkit_atom *, long>> absolute;  // copy atom, map descriptor
        for (size_t p = 0; p < na; p++) {
            const long want = lval(d.amapstereo, d.aatoms[p]);
            zkit_atom *c = linked[p];
            // Skips product atoms without a descriptor, those with no atom in the copy, and
            // centres whose stereogenic value on the edited structure is not 3.
            if (!want || !c || lval(gen, c) != 3) continue;
            if (tr) ZBtrace(ZB_TRACE_REACTION, "set atom stereodescriptor at map atom %ld", lval(d.amapping, d.aatoms[p]));
            const int q = d.a2b[p];
            const long had = q >= 0 ? lval(d.bmapstereo, d.batoms[static_cast<size_t>(q)]) : 0;
            zkit_atom *t = q >= 0 ? match->ss.amatch[static_cast<size_t>(q)].apst : nullptr;
            if (!(flags & ZB_TRANSFORM_ABSSTEREO) && had && t) {
                // The value is read from the matched atom in the source, not from the copy, whose
                // descriptor may have been cleared by the edits. With a source value of 1, equal
                // map descriptors keep 1 and differing ones give -1.
                const long v = lval(srcls, t);
                setl(ls, c, had == want ? v : -v);
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, had == want ? "set retention atom label stereo %ld on atom %ld"
                                                         : "set inversion atom label stereo %ld on atom %ld",
                            lval(ls, c), lval(label, c));
                changed = true;
            } else {
                // Put off until the loop is over, because the computation below runs on the whole
                // structure at once and would overwrite the values just set.
                absolute.emplace_back(c, want);
            }
        }
        if (!absolute.empty()) {
            // The descriptor follows from the map descriptor and the map
            // numbers of the neighbours; other atoms keep theirs.
            PropAccess ms;
            ZBinitPac(&ms, ef);
            if (!ZBattachProp(ZBPROP("A_MAP_STEREO"), copy, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, &ms) ||
                ms.slot < 0)
                return fail();
            for (const auto &x : absolute) setl(ms, x.first, x.second);
            std::vector<long> kept;
            // All descriptors are saved in list order before the forced recomputation, including
            // the retained and inverted ones set above. The loop below puts them back in the same
            // order.
            for (zkit_chemobj *a = copy->a.first; a; a = a->next) kept.push_back(lval(ls, a));
            PropAccess fresh;
            ZBinitPac(&fresh, ef);
            if (!ZBneed(ZBPROP(kA_LABEL_STEREO), major(copy), NEED_FORCE, ef, &fresh)) return fail();
            std::vector<long> now;
            // The fresh values have to be read before the saved ones are written back over them.
            for (const auto &x : absolute) now.push_back(lval(fresh, x.first));
            size_t i = 0;
            for (zkit_chemobj *a = copy->a.first; a; a = a->next) setl(fresh, a, kept[i++]);
            for (size_t k = 0; k < absolute.size(); k++) {
                // Only the atoms with an absolute descriptor end up with the recomputed value,
                // written after the general restore so that it is not undone.
                setl(fresh, absolute[k].first, now[k]);
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, "set absolute atom label stereo %ld on atom %ld", now[k],
                            lval(label, absolute[k].first));
            }
            // The map stereo property was only needed as input for the recomputation and does not
            // stay on the result.
            ZBpurgeProperty(copy, ZBPROP("A_MAP_STEREO"), 0, ef);
            // The status is set through ls further down, so it has to point at the property as
            // recomputed, not at the accessor from before.
            ls = fresh;
            changed = true;
        }
        if (changed) ZBpacSetPropStatus(&ls, 1, PROPORIGIN_CALC, -1);
    }
    // Mapped stereo double bonds, the same way.
    if (bondmapstereo) {
        PropAccess srcbs, bs, bgen, bmap;
        ZBinitPacs(ef, &srcbs, &bs, &bgen, &bmap, static_cast<PropAccessP>(nullptr));
        if (!ZBneed(ZBPROP(kB_LABEL_STEREO), major(src), 0, ef, &srcbs) ||
            !ZBneed(ZBPROP(kB_STEREOGENIC), major(copy), 0, ef, &bgen) ||
            !ZBneed(ZBPROP(kB_LABEL_STEREO), major(copy), 0, ef, &bs))
            return fail();
        bool changed = false;
        for (const zkit_chemobj *o = d.after->b.first; o; o = o->next) {
            const zkit_bond *pb = reinterpret_cast<const zkit_bond *>(o);
            const long want = lval(d.abmapstereo, pb);
            if (!want || pb->nbatoms != 2) continue;
            // Both ends must be listed product atoms, since linked is indexed by that position.
            const int p1 = position(d.aatoms, pb->atoms[0]), p2 = position(d.aatoms, pb->atoms[1]);
            if (p1 < 0 || p2 < 0) continue;
            zkit_bond *cb = bond_between(linked[static_cast<size_t>(p1)], linked[static_cast<size_t>(p2)], bt);
            if (!cb || lval(bgen, cb) != 3) continue;
            // The pattern bond between the two partners, and its image.
            const int q1 = d.a2b[static_cast<size_t>(p1)], q2 = d.a2b[static_cast<size_t>(p2)];
            zkit_bond *qb = q1 >= 0 && q2 >= 0 ? bond_between(d.batoms[static_cast<size_t>(q1)],
                                                              d.batoms[static_cast<size_t>(q2)], d.bbtype)
                                               : nullptr;
            const long had = qb ? lval(d.bbmapstereo, qb) : 0;
            // Bond matches are indexed by the bond's own position in the pattern. The result is a
            // bond of the source, so its descriptor is read through the source's accessor.
            const zkit_bond *tb = qb ? match->ss.bmatch[reinterpret_cast<zkit_chemobj *>(qb)->idx].bpst : nullptr;
            long v;
            if (!(flags & ZB_TRANSFORM_ABSSTEREO) && had && tb) {
                v = lval(srcbs, tb);
                // The same rule as for atoms: differing map descriptors turn the source's value
                // round.
                if (had != want) v = -v;
            } else {
                // The descriptor is stated in the pattern's map numbers: the
                // copy's atoms carry them in A_MAPPING.
                v = ZBgetLabelBondDescriptorFromLabel(cb, static_cast<int>(want), &mapping, &label);
            }
            setl(bs, cb, v);
            changed = true;
            if (tr)
                ZBtrace(ZB_TRACE_REACTION, "set bond stereodescriptor between map atoms %ld-%d to %ld",
                        lval(d.amapping, pb->atoms[0]), static_cast<int>(lval(d.amapping, pb->atoms[1])), v);
        }
        if (changed) {
            ZBpacSetPropStatus(&bs, 1, PROPORIGIN_CALC, -1);
            // (the slot's count of marked bonds no longer holds)
            ZBpacResetFilters(&bs, 0);
        }
    }
    // Types and elements were written in place: the filter results of the
    // atom list are stale.
    ZBclearFilters(&copy->a);
    // Without coordinates to keep, drawings and geometry go.
    if (!(flags & ZB_TRANSFORM_KEEPCOORDS)) {
        ZBpurgeProperty(copy, ZBPROP(kA_XY), 0, ef);
        ZBpurgeProperty(copy, ZBPROP(kA_XYZ), 0, ef);
    } else {
        static const int coords[] = {kA_XYZ, kA_XY};
        // Only coordinate sets already valid on the copy are completed, for the atoms and
        // hydrogens added above. A set that is not there is not created.
        for (int code : coords) {
            PropAccess xy;
            ZBinitPac(&xy, ef);
            if (!ZBneedValid(ZBPROP(code), major(copy), nullptr, &xy) || xy.slot < 0) continue;
            // 3D completion fails with 0; 2D with a negative count (0 is
            // "none was missing").
            const bool done = code == kA_XYZ ? ZBaddMissing3DCoordinates(copy, ef) != 0
                                             : ZBaddMissing2DCoordinates(copy, ef) >= 0;
            if (!done) return fail();
        }
    }
    if (clearstereo) ZBpurgeNonLabelStereo(copy, 3, ef);
    // The locks must go before the purges below, since the mapping is both locked and on the list
    // of properties to be dropped.
    unlock();
    static const int purged[] = {kA_ALLENE, kA_QUERY, kA_ISOTOPE, kA_SYMBOL,
                                 kA_XSYMBOL, kA_MAPPING, kE_SMILES};
    for (int code : purged) ZBpurgeProperty(copy, ZBPROP(code), 0, ef);
    static const char *const hashes[] = {"A_HASH", "A_STEREO_HASH", "M_HASHY",
                                         "M_HASHSY", "E_HASHY", "E_HASHSY"};
    // Hash values belong to one exact structure. Any that came over from the source would describe
    // the unedited one, and add_unique is about to compute new ones.
    for (const char *h : hashes) ZBpurgeProperty(copy, ZBPROP(h), 0, ef);
    if (!(flags & 0x80000000ull)) ZBdestroyMolecules(copy, 0, ef);
    if (!(flags & 0x40000000ull)) ZBdestroyRings(copy, 0, ef);
    if (!(flags & 0x100000000ull)) ZBdestroyGroups(copy, 0, ef);
    if (tr) ZBtrace(ZB_TRACE_REACTION, "transform application finished successfully");
    if ((flags & 0x100) && !ZBchargeStrangeRadicals(copy, 0, ef)) return fail();
    if (flags & ZB_TRANSFORM_NORADICALS) {
        PropAccess rad;
        ZBinitPac(&rad, ef);
        if (!ZBneed(ZBPROP(kA_RADICAL), major(copy), 0, ef, &rad)) {
            // The locks are already given up here, so the copy can be destroyed directly. Unlike
            // in fail, no transform error is reported: a radical result is unwanted, not a failed
            // edit.
            ZBdestroyEns(copy, nullptr);
            return 0;
        }
        for (zkit_chemobj *a = copy->a.first; a; a = a->next)
            if (lval(rad, a)) {
                if (tr)
                    ZBtrace(ZB_TRACE_REACTION, "discard structure because it is a radical on atom %ld",
                            lval(label, a));
                ZBdestroyEns(copy, nullptr);
                return 0;
            }
    }
    // The match's correspondence for the annotations, taken before the
    // copy is handed to the list.
    std::vector<std::pair<zkit_atom *, long>> amarks;
    // Pairs each matched bond or atom that still exists in the copy with the label it has in the
    // pattern. Deleted atoms have a null link and are left out.
    std::vector<std::pair<zkit_bond *, long>> bmarks;
    if (annotations) {
        PropAccess ql, qbl;
        ZBinitPacs(ef, &ql, &qbl, static_cast<PropAccessP>(nullptr));
        if (ZBneed(ZBPROP(kA_LABEL), major(d.before), 0, ef, &ql))
            for (size_t i = 0; i < nb; i++)
                if (bcopy[i]) amarks.emplace_back(bcopy[i], lval(ql, d.batoms[i]));
        if ((flags & ZB_TRANSFORM_BONDMATCHES) && ZBneed(ZBPROP("B_LABEL"), major(d.before), 0, ef, &qbl))
            for (size_t k = 0; k < d.bbonds.size(); k++) {
                const PatternBond &pb = d.bpos[k];
                if (pb.i < 0) continue;
                if (zkit_bond *e = bond_between(bcopy[static_cast<size_t>(pb.i)],
                                                bcopy[static_cast<size_t>(pb.j)], bt))
                    bmarks.emplace_back(e, lval(qbl, d.bbonds[k]));
            }
    }
    // Stays empty when the structure could not be hashed, and then no code is remembered for the
    // signature.
    std::optional<uint64_t> code;
    const bool added = add_unique(copy, src, st, -1, true, &code);
    // From here on the result list owns the copy, so an exception in the steps below must not
    // destroy it.
    if (added) drop_copy.release();
    // Remembered for a duplicate as well as for an accepted result, so that the next equivalent
    // match is settled from the table in either case.
    if (bysignature && code) st.bymatch[signature] = *code;
    if (!added) {
        // A refused copy was not taken over by the list and is still ours. The answer is
        // nonetheless 1, because the transform itself was applied.
        ZBdestroyEns(copy, nullptr);
        return 1;
    }
    if ((flags & ZB_TRANSFORM_ATOMMATCHES) && !amarks.empty()) {
        PropAccess pac;
        if (fresh_instance(copy, "A_SSMATCH", ef, &pac)) {
            for (const auto &m : amarks) setl(pac, m.first, m.second);
            ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
        }
    }
    if ((flags & ZB_TRANSFORM_BONDMATCHES) && !bmarks.empty()) {
        PropAccess pac;
        if (fresh_instance(copy, "B_SSMATCH", ef, &pac)) {
            for (const auto &m : bmarks) setl(pac, m.first, m.second);
            ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, -1);
        }
    }
    // The exclusion marks sit on the atom list for kind 1 and otherwise on the bond list. A
    // negative slot means that none is in use.
    if (st.exclslot >= 0) ZBreleaseBitSlot(st.exclkind == 1 ? &copy->a : &copy->b, st.exclslot);
    // The result is in the list already: a reaction that cannot be made
    // leaves it plain, with the error reported.
    if ((flags & ZB_TRANSFORM_REACTIONS) && !wrap_in_reaction(copy, src, st, ef) && tr)
        ZBtrace(ZB_TRACE_REACTION, "could not wrap result in a reaction");
    return 1;
}

// Fills the tables that transform_callback walks for each match, so that the searches through the
// atom lists are done once for a direction. It has to run before prepare_keys, which reads both
// tables.
void prepare_bonds(Direction &d) {
    d.bpos.clear();
    d.pbonds.clear();
    for (const zkit_bond *b : d.bbonds) {
        PatternBond pb;
        if (b->nbatoms == 2) {
            pb.i = position(d.batoms, b->atoms[0]);
            pb.j = position(d.batoms, b->atoms[1]);
            // Either both ends are known or neither, so later code can test one of them. An entry
            // is added even for an unusable bond, which keeps bpos in step with bbonds.
            if (pb.i < 0 || pb.j < 0) pb.i = pb.j = -1;
        }
        d.bpos.push_back(pb);
    }
    for (size_t p = 0; p < d.aatoms.size(); p++) {
        zkit_atom *pa = d.aatoms[p];
        for (uint32_t k = 0; k < pa->nabonds; k++) {
            zkit_bond *b = pa->bonds[k];
            // A bond hangs on both its atoms. Taking it only from its first atom enters it once.
            if (!b || b->nbatoms != 2 || b->atoms[0] != pa) continue;
            if (!(lval(d.btype, b) & (kBondNormal | 0x1 | 0x400))) continue;
            const int q = position(d.aatoms, b->atoms[1]);
            if (q >= 0) d.pbonds.push_back({p, static_cast<size_t>(q), b});
        }
    }
}

// Decides whether the result's key can be predicted from the source's key and the match alone, and
// lists the charges and bond changes needed for it. The flag is set only at the very end, so any
// early return leaves the direction on the full route, where a copy is built for each match.
void prepare_keys(Direction &d) {
    d.keyed = false;
    d.cut.clear();
    d.made.clear();
    d.pcharge.clear();
    // Changes that make or remove atoms, change elements, rebuild aromatic
    // systems, edit the result afterwards or may refuse it on grounds the
    // key does not carry.
    const uint64_t off = ZB_TRANSFORM_CHANGEELEMENT | ZB_TRANSFORM_AROBONDS | 0x800000000ull | 0x100 |
                         0x40000000ull | 0x80000000ull | 0x100000000ull | ZB_TRANSFORM_STEREOHASH |
                         ZB_TRANSFORM_NORADICALS | ZB_TRANSFORM_KEEPCOORDS;
    if (d.flags & off) return;
    const size_t nb = d.batoms.size(), na = d.aatoms.size();
    if (nb != na || nb == 0) return;
    for (size_t i = 0; i < nb; i++) {
        const int p = d.b2a[i];
        // Each pattern atom must lead to a product atom and back to itself. Together with the
        // equal counts this means that no atom is added or removed.
        if (p < 0 || d.a2b[static_cast<size_t>(p)] != static_cast<int>(i)) return;
    }
    // The target charges are stored by pattern atom, the order in which the match lists its atoms.
    for (size_t i = 0; i < nb; i++) d.pcharge.push_back(lval(d.acharge, d.aatoms[static_cast<size_t>(d.b2a[i])]));
    for (size_t k = 0; k < d.bbonds.size(); k++) {
        const long t = lval(d.bbtype, d.bbonds[k]);
        const int ia = d.bpos[k].i, ib = d.bpos[k].j;
        // The same tests as for the bond deletions in transform_callback. The two have to agree,
        // or a predicted key would describe another structure than the edits give.
        if (!(t == 1 || t == 2 || t == 1024) || ia < 0) continue;
        if (bond_between(d.aatoms[static_cast<size_t>(d.b2a[static_cast<size_t>(ia)])],
                         d.aatoms[static_cast<size_t>(d.b2a[static_cast<size_t>(ib)])], d.btype))
            continue;
        d.cut.push_back({ia, ib, 0, 0});
    }
    for (const ProductBond &pb : d.pbonds) {
        const uint64_t keep =
            d.hasbquery ? compound_field(d.bquery, reinterpret_cast<const zkit_chemobj *>(pb.b), d.orderfield) : 0;
        // Product bonds are restated in pattern atom numbers, with the wanted order and the set of
        // orders that may stay as they are. A product bond between atoms 0 and 1 whose partners
        // are pattern atoms 2 and 0 is entered as 2 and 0.
        d.made.push_back({d.a2b[pb.p], d.a2b[pb.q], lval(d.border, pb.b), keep});
    }
    d.keyed = true;
}

}  // namespace zbxform
