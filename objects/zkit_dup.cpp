// Copying objects: the slot descriptors and values of object lists, whole
// or filtered ensembles, single molecules and sets of molecules, reactions
// and datasets.  A copy is always a new object tree: new atoms, bonds and
// containers, every value duplicated through its value type.
//
// During an ensemble copy every source atom's scratch cell holds its copy
// (the copy map); the source is otherwise left as it was.  The source's
// object mutex is held for the whole copy, so that two threads copying one
// ensemble do not overwrite each other's map.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects/zkit_codes_int.h"
#include "objects/zkit_dup_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"
#include "types/zkit_types_internal.h"

namespace {

using namespace zkcodes;

// Cuts the word list in FilterSet::prepare. A leading number counts as one of the words, and words
// past the limit are dropped without an error: a text of 70 names is judged by its first 64.
constexpr int kMaxFilterNames = 64;

zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }
zkit_majorobj *as_major(void *p) { return static_cast<zkit_majorobj *>(p); }

// An object without a handle has an empty handle text, so the first character decides. Null counts
// as holding none, which lets ZBdupReaction2 ask about an optional firstens.
bool holds_handle(const void *major) {
    return major && static_cast<const zkit_majorobj *>(major)->handle[0] != '\0';
}

// The plookup entry of a slot: lists of the five ensemble classes keep the
// first slot of a primary instance there.
bool in_plookup(const zkit_control *list, const zkit_propdesc &d) {
    // The conditions are those under which ZBdupPropDescription may write ens->plookup. The table
    // is indexed by pid, so a pid at or above globcontrol.plookuplimit must not reach it.
    // Instances from 2 on and later sets of a property (nthofset not 0) have no entry, since the
    // one entry per pid belongs to the first.
    return d.ps && zb10::is_ensemble(list->father) && zb10::class_code(list) >= 0 &&
           zb10::class_code(list) < 5 && d.ps->instance < 2 && d.status.nthofset == 0 &&
           static_cast<int64_t>(d.ps->pid) < globcontrol.plookuplimit;
}

// Whether a slot's metadata holds nothing (a descriptor copied as it stands
// then needs no duplicate of it).
bool metadata_empty(const PropMetadata &m) {
    return !m.parameters && !m.info && !m.comments && !m.dim && !m.flags;
}

// Frees every slot of list that holds a definition (the list of a fresh
// copy keeps the default properties it was made with until its
// descriptors are replaced by the source's).
int release_all_slots(zkit_control *list) {
    // The vector itself stays allocated, so that ZBdupPropDescription can enlarge and overwrite
    // it. A slot that cannot be freed does not stop the walk: the others are still released and
    // the result is 0.
    if (!list->propdesc) return 1;
    ContextP ctx = zb10::father_context(list);
    int ok = 1;
    const unsigned was = list->status.locked;
    // The list lock, and in the loop each slot's own lock, is lifted because a locked list would
    // keep its slots. The list's former lock state is put back at the end, but those of the slots
    // are not, as the slots are gone.
    list->status.locked = 0;
    for (int i = 0; i < zb10::nslots(list); i++) {
        zkit_propdesc &d = list->propdesc[i];
        if (!d.ps) continue;
        d.status.locked = 0;
        if (!ZBfreePropSlot(list, i, ctx)) ok = 0;
    }
    list->status.locked = was;
    return ok;
}

// A marker bit reserved on a source list for the length of one copy.
class MarkerBit {
public:
    MarkerBit() = default;
    // Two holders of one bit slot would each clear it and give it back, the second time possibly
    // while another borrower is using it; hence no copies.
    MarkerBit(const MarkerBit &) = delete;
    MarkerBit &operator=(const MarkerBit &) = delete;
    // Covers every early return of a holder, such as the failure exits of copy_list, whose marker
    // is a local object. The list must outlive the holder, since release() walks its members.
    ~MarkerBit() { release(); }
    // Reserves a bit, every member starting without it; false when the
    // list has none free.
    bool reserve(zkit_control *list) {
        // A second reserve on the same holder first gives back the bit it has, which would
        // otherwise stay taken on its list.
        release();
        bit_ = ZBreserveBitSlot(list, nullptr);
        // A negative number means that no bit was free. list_ then stays null, so that release()
        // does nothing and mask() gives 0.
        if (bit_ < 0) return false;
        list_ = list;
        return true;
    }
    // Clears the bit in every member and gives it back.
    void release() {
        if (!list_) return;
        // The mask is taken while bit_ is still set, and the members are cleared before the slot
        // is given back: the next borrower relies on every member starting without the bit.
        const uint32_t m = mask();
        for (zkit_chemobj *o = list_->first; o; o = o->next) o->bits &= ~m;
        ZBreleaseBitSlot(list_, bit_);
        // With list_ null a further call does nothing. EnsCopy depends on this, as fail() and
        // run() both release the same two markers.
        list_ = nullptr;
        bit_ = -1;
    }
    int bit() const { return bit_; }
    // Bit 3 gives 8. Without a reserved bit the mask is 0, so that or-ing it in marks nothing and
    // `& ~mask` leaves all bits as they are; the unfiltered copy uses it that way.
    uint32_t mask() const { return bit_ >= 0 ? 1u << bit_ : 0u; }

private:
    zkit_control *list_ = nullptr;
    int bit_ = -1;
};

// The selection of a filtered copy: the filter set prepared on the source.
struct FilterSet {
    // Owns the characters that names points into. Once names is filled, words must not grow,
    // shrink or be reordered: moving a short std::string also moves its characters and would leave
    // the pointers dangling.
    std::vector<std::string> words;
    std::vector<char *> names;
    std::vector<FilterSetEntry> entries;
    // Handed to ZBprepareFilterSet by address, so the prepared count may differ from the number of
    // names; passes() uses the value that comes back.
    int count = 0;
    // The number of filters an object has to pass, as ZBprepareFilterSet returns it, unless the
    // caller's override replaces it.
    int required = 0;

    // Splits the text into names and prepares them; false when a name
    // does not prepare.  As with the path walks' filter sets, `entries` > 0
    // takes only that many names (after a leading number), and `required`
    // > 0 is the number of them that must pass; 0 leaves both to the text.
    bool prepare(const char *text, zkit_ens *src, int entries_wanted, int required_override,
                 ErrorFuncP ef) {
        // The text is cut at blanks, tabs, newlines and carriage returns; runs of them give no
        // empty words.
        const char *p = text;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
            const char *start = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
            if (p > start) words.emplace_back(start, static_cast<size_t>(p - start));
        }
        // A text of blanks alone gives no words and counts as no filter: nothing is prepared, and
        // passes() then accepts every object.
        if (words.empty()) return true;
        if (entries_wanted > 0) {
            char *end = nullptr;
            // Only the end pointer matters here, the value is thrown away: if the whole first word
            // reads as a number it is a leading count and does not use up one of the wanted
            // entries. With "2 A B C" and entries_wanted 2, lead is 1 and three words stay: "2",
            // "A" and "B".
            std::strtol(words[0].c_str(), &end, 10);
            const size_t lead = (end != words[0].c_str() && end && !*end) ? 1 : 0;
            if (words.size() > lead + static_cast<size_t>(entries_wanted))
                words.resize(lead + static_cast<size_t>(entries_wanted));
        }
        if (words.size() > kMaxFilterNames) words.resize(kMaxFilterNames);
        // Has to come after both cuts of words, as the pointers lead into the strings that remain.
        for (std::string &w : words) names.push_back(&w[0]);
        // Sized before the call, since ZBprepareFilterSet gets the bare array and the number of
        // names.
        entries.resize(names.size());
        count = static_cast<int>(names.size());
        required = ZBprepareFilterSet(as_major(src), &count, names.data(), entries.data(), ef,
                                      nullptr);
        if (required < 0) return false;
        // Applied only after a successful preparation, so an override cannot hide a name that
        // failed to prepare.
        if (required_override > 0) required = required_override;
        return true;
    }
    bool passes(zkit_chemobj *obj, ErrorFuncP ef) {
        if (words.empty()) return true;
        return ZBapplyFilterSet(count, required, entries.data(), obj, nullptr, ef) != 0;
    }
};

// Marks the container's atom members of src with bit.
void mark_container_atoms(zkit_ens *src, zkit_chemobj *container, uint32_t mask) {
    // An object of a class that is no container marks nothing; select_atoms then finds no marked
    // atom and leaves every atom out. Null members and members that are not in src's own atom list
    // are passed over.
    const zkit_control *list = container->control;
    if (!(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) return;
    auto *c = reinterpret_cast<zkit_chemobj_container *>(container);
    for (uint32_t i = 0; i < c->nobjs; i++)
        if (c->objs[i] && c->objs[i]->control == &src->a) c->objs[i]->bits |= mask;
}

// Compares the whole cell byte by byte with pv_null. An empty cell alone is no proof of failure,
// because an empty source value copies to an empty one; SlotPlan::copy asks zb_copy_lost as well.
bool is_empty_cell(const PropValue &v) { return std::memcmp(&v, &pv_null, sizeof v) == 0; }

// Holds only once copy_atoms has run: before that the scratch cell may still carry the caller's
// atom mask, which select_atoms reads as a number. Afterwards null means that the atom was left
// out.
zkit_atom *copy_of(const zkit_atom *atom) {
    return atom ? static_cast<zkit_atom *>(atom->scratch.v) : nullptr;
}

}  // namespace

// ---- copy plans --------------------------------------------------------------

namespace zkdup {

// Works out once per list which cells have to be copied, so that copy() need not look at the
// descriptors again for each object. dst must already hold the source's descriptors at the same
// slot numbers, since a cell goes from slot i to slot i. The slots are recorded in ascending
// order, on which copy() and discard() rely.
void SlotPlan::build(const zkit_control *dst, const zkit_control *src) {
    slots.clear();
    nslots = zb10::nslots(src);
    // The smaller of the two vectors bounds the plan. With 12 slots in src, 8 in dst and 5 of
    // those in use, nslots is 8, but only slots 0 to 4 are looked at.
    if (zb10::nslots(dst) < nslots) nslots = zb10::nslots(dst);
    const int used = zb10::used_slots(const_cast<zkit_control *>(dst));
    for (int i = 0; i < nslots && i < used; i++) {
        const zkit_propdesc &d = dst->propdesc[i];
        // Slots without a definition or without valid values get no entry; copy() leaves their
        // cells zeroed.
        if (!d.ps || !d.status.valid) continue;
        const zkit_valuetypedesc *r = zb10::row(d.ps->pvtype);
        // A value type without a duplication function gets a null dup, and copy() then transfers
        // its cell as it stands.
        slots.push_back({i, d.ps->pvtype, d.ps, r ? r->duplication : nullptr});
    }
}

// Fills the cells of one object from another. The cells of dst are overwritten without being
// freed, so dst must not own values there. Returns 0 only when a value was lost, and then dst has
// empty cells again, with nothing left in them to free.
int SlotPlan::copy(zkit_chemobj *dst, const zkit_chemobj *src, ContextP ctx,
                   ErrorFuncP ef) const {
    // Each object may have fewer cells than its list has slots, so the shortest of the three
    // lengths counts. Nothing to copy is a success, not an error.
    int n = nslots;
    if (n > dst->pvslot_alloc) n = dst->pvslot_alloc;
    if (n > src->pvslot_alloc) n = src->pvslot_alloc;
    if (n <= 0 || !dst->pval || !src->pval) return 1;
    // The cell and byte arrays are read once: the stores below cannot
    // change them, but the compiler cannot know that.
    PropValue *const to = dst->pval;
    PropValue *const from = src->pval;
    unsigned char *const tok = dst->ok;
    // Null when either object lacks filter bytes, so the one test of fok in the loop covers both.
    const unsigned char *const fok = tok ? src->ok : nullptr;
    std::memset(static_cast<void *>(to), 0, static_cast<size_t>(n) * sizeof(PropValue));
    if (tok) std::memset(tok, 0, static_cast<size_t>(n));
    // Read before the first duplication, so that zb_copy_lost can set an empty result against the
    // allocations that failed since.
    const unsigned failed = zkmem::failed_allocations();
    for (const Slot &s : slots) {
        // The slots ascend, so the first one past the end finishes the object: with n = 6 and
        // planned slots 2, 5 and 9, the loop stops at 9.
        if (s.slot >= n) break;
        if (s.dup) {
            to[s.slot] = s.dup(&from[s.slot], s.ps, ctx, ef);
            if (is_empty_cell(to[s.slot]) && zb_copy_lost(from[s.slot], to[s.slot], s.type, failed)) {
                // The values duplicated so far would leak if only the error were returned. The
                // slot that failed is not among those freed, since discard() stops before it.
                discard(dst, &s, n, ctx, ef);
                // Error 1 may already have been recorded by the duplication that failed; it is
                // raised here only if it is not the last error, so that it is not reported twice.
                return ZBgetLastError(0, nullptr, 0) == 1 ? 0 : ZBerror(ef, 1);
            }
        } else {
            to[s.slot] = from[s.slot];
        }
        if (fok) tok[s.slot] = fok[s.slot];
    }
    return 1;
}

// upto must point into this plan's own slots, as the address taken in copy() does. Slots before it
// are freed if they were duplicated; cells transferred bit by bit are only zeroed, because freeing
// them could release something of the source. Zeroing the cells keeps a later destruction of dst
// from freeing the values again.
void SlotPlan::discard(zkit_chemobj *dst, const Slot *upto, int n, ContextP ctx, ErrorFuncP ef) const {
    for (const Slot *s = slots.data(); s != upto; s++)
        if (s->dup) ZBfreePropValue(&dst->pval[s->slot], s->type, ctx, ef);
    std::memset(static_cast<void *>(dst->pval), 0, static_cast<size_t>(n) * sizeof(PropValue));
    if (dst->ok) std::memset(dst->ok, 0, static_cast<size_t>(n));
}

}  // namespace zkdup

// ---- value and descriptor copies ---------------------------------------------------

extern "C" {

// Replaces the three display texts of dst; a text that src lacks is also removed from dst. A
// failed duplication leaves that one text null and turns the result to 0, while the remaining
// texts are still copied.
int ZBdupFactoryObjectData(zkit_factoryobj *dst, const zkit_factoryobj *src) {
    if (!dst || !src) return 0;
    ContextP ctx = dst->context;
    char **to[] = {&dst->gheader, &dst->gfooter, &dst->gtooltip};
    const char *from[] = {src->gheader, src->gfooter, src->gtooltip};
    int ok = 1;
    for (int i = 0; i < 3; i++) {
        char *copy = from[i] ? ZBdupString(from[i], ctx) : nullptr;
        if (from[i] && !copy) ok = 0;
        ZBcontextFree(*to[i], ctx);
        *to[i] = copy;
    }
    return ok;
}

// Gives dst the source's descriptors at the same slot numbers: the old slots are released, the
// vector is brought to size and overwritten bit by bit, and each descriptor is then given data of
// its own. Only descriptors are handled here; the cells of the objects follow through SlotPlan. A
// result of 0 can leave dst partly filled.
int ZBdupPropDescription(zkit_control *dst, zkit_control *src, ContextP ctx, ErrorFuncP ef) {
    if (!dst || !src) return 0;
    // Comes before the overwrite, as the old descriptors hold definition references and values
    // that could not be found afterwards.
    if (!release_all_slots(dst)) return 0;
    // Descriptors and their values live in the pool of the list's owner.
    if (dst->father) ctx = zb10::father_context(dst);
    // A source without a vector leaves dst without one too, rather than with an empty vector.
    if (!src->propdesc) {
        ZBcontextFree(dst->propdesc, ctx);
        dst->propdesc = nullptr;
        dst->status.pvslot_alloc = 0;
        return 1;
    }
    const int n = zb10::nslots(src);
    if (!dst->propdesc) {
        dst->propdesc = ZBcreatePropdescVector(n, ctx, ef);
        if (!dst->propdesc) return 0;
        dst->status.pvslot_alloc = static_cast<unsigned>(n) & 0xFFFFu;
    }
    if (!ZBenlargePropdescVector(dst, n, ef)) return 0;
    // From here on each descriptor of dst shares the source's pointers and values. The loop below
    // has to replace or clear every one of them, or both lists would free the same data.
    std::memcpy(static_cast<void *>(dst->propdesc), src->propdesc,
                static_cast<size_t>(n) * sizeof(zkit_propdesc));
    dst->status.slotmark = src->status.slotmark;
    zkit_ens *ens = zb10::is_ensemble(dst->father) ? reinterpret_cast<zkit_ens *>(dst->father)
                                                   : nullptr;
    int ok = 1;
    for (int i = 0; i < n; i++) {
        zkit_propdesc &d = dst->propdesc[i];
        const zkit_propdesc &s = src->propdesc[i];
        // A slot without a definition may still carry metadata, which needs its own duplicate; no
        // reference is counted for it.
        if (!d.ps) {
            if (!metadata_empty(s.metadata) && !ZBdupPropMetadata(&d.metadata, &s.metadata, ctx))
                ok = 0;
            continue;
        }
        PropDefinitionP ps = d.ps;
        // Decided before the branch below empties the descriptor, because the test reads d.ps and
        // nthofset.
        const bool lookup = ens && in_plookup(dst, d);
        // Slots of definitions marked INVAL_DUP, and those whose values are being computed in the
        // source, are not carried over. The descriptor is emptied in place and not removed, so
        // that the slots after it keep the source's numbers. No reference to the definition is
        // taken, and the shared values are dropped without being freed, as they belong to the
        // source.
        if ((ps->pinvalmode & INVAL_DUP) || s.status.underway) {
            d.ps = nullptr;
            d.status.valid = d.status.maxvalid = d.status.minvalid = 0;
            d.status.scopevalid = d.status.nondefvalid = d.status.xfiltervalid = 0;
            d.status.locked = d.status.keyvalid = 0;
            d.status.underway = 0;
            d.status.nthofset = 0;
            d.status.origin = PROPORIGIN_EMPTY;
            d.minv = d.maxv = d.keyv = pv_null;
            d.nok = d.nnondefault = d.nnonmagic = d.nxfilter = 0;
            ZBinitPropMetadata(&d.metadata);
            ZBinitPropdescThreadData(&d);
            // Zero in plookup means that the property has no slot.
            if (lookup) ens->plookup[ps->pid] = 0;
            continue;
        }
        if (!metadata_empty(s.metadata) && !ZBdupPropMetadata(&d.metadata, &s.metadata, ctx)) {
            // Breaks the tie to the source's metadata when no duplicate could be made; the slot
            // itself is still finished, and the call reports 0.
            ZBinitPropMetadata(&d.metadata);
            ok = 0;
        }
        // The copied descriptor is one more user of the definition; freeing the slot later gives
        // this reference back.
        ZBincrPropRefcount(ps);
        // The minimum, maximum and key are duplicated only where they are marked valid; otherwise
        // the bits taken over from the source are replaced by pv_null. The key has a type of its
        // own, keytype.
        d.minv = s.status.minvalid ? ZBdupPropValue(const_cast<PropValue *>(&s.minv), ps->pvtype,
                                                    ps, ctx, ef)
                                   : pv_null;
        d.maxv = s.status.maxvalid ? ZBdupPropValue(const_cast<PropValue *>(&s.maxv), ps->pvtype,
                                                    ps, ctx, ef)
                                   : pv_null;
        d.keyv = s.status.keyvalid ? ZBdupPropValue(const_cast<PropValue *>(&s.keyv), ps->keytype,
                                                    ps, ctx, ef)
                                   : pv_null;
        // Locks, a running computation and the thread data belong to the source's slot and must
        // not show in the copy.
        d.status.locked = 0;
        d.status.underway = 0;
        ZBinitPropdescThreadData(&d);
        // Stored as slot number plus one, since 0 stands for no slot: slot 0 is entered as 1 and
        // slot 4 as 5.
        if (lookup) ens->plookup[ps->pid] = static_cast<uint16_t>(i + 1);
    }
    // This overwrites the bit slots dst has in use with the source's. Callers that want dst to
    // keep its own save bitsused before the call and put it back afterwards.
    dst->bitsused = src->bitsused;
    dst->modcount = src->modcount;
    zb10::forget_unusual_count(dst);
    return ok;
}

// Copies the cells of a single object. The descriptors of dstobj's list must be in place already;
// a plan is built for this one call. Without a pool the values go to that of the owner of dstobj's
// list.
int ZBdupChemobjData(zkit_chemobj *dstobj, zkit_chemobj *srcobj, ContextP ctx, ErrorFuncP ef) try {
    if (!dstobj || !srcobj || !dstobj->control) return 0;
    zkdup::SlotPlan plan;
    zkit_control *list = dstobj->control;
    // A source object that is in no list is taken to have the slot layout of the target's list.
    plan.build(list, srcobj->control ? srcobj->control : list);
    if (!ctx) ctx = zb10::father_context(list);
    return plan.copy(dstobj, srcobj, ctx, ef);
} catch (...) {
    // The plan's vector may throw when memory runs out; the exception is reported and ends here,
    // so that it does not pass through the C interface.
    zkit::report_exception("ZBdupChemobjData", ef);
    return 0;
}

// Copies the descriptors of a list and then the cells of its objects. The objects of dst must
// exist already, one for each chosen source object and in the same order, since they are paired by
// position only. Source objects are chosen by the value in one slot (selpac with selvalues), by a
// marker bit (bit not negative), by both, or not at all.
int ZBdupChemobjListProperties(zkit_control *dst, zkit_control *src, ContextP ctx,
                               PropAccessP selpac, int nsel, const int *selvalues, int bit,
                               ErrorFuncP ef) try {
    if (!dst || !src) return 0;
    if (!ctx) ctx = zb10::father_context(dst);
    if (!ZBdupPropDescription(dst, src, ctx, ef)) return 0;
    dst->bitsused = src->bitsused;
    dst->modcount = src->modcount;
    zb10::forget_unusual_count(dst);
    dst->status.setup = src->status.setup;
    // With no objects on one side the descriptors alone are the result, and that is a success.
    if (!dst->first || !src->first || !src->propdesc) return 1;
    // The cells of the new objects must reach as far as the source's slots; SlotPlan::copy would
    // otherwise cut each object short at its own length.
    if (!ZBenlargeChemobjListPropertyArena(dst, zb10::nslots(src), ef)) return 0;
    zkdup::SlotPlan plan;
    plan.build(dst, src);
    const bool select = selpac && nsel > 0 && selvalues && selpac->slot >= 0;
    const uint32_t mask = bit >= 0 && bit < 32 ? 1u << bit : 0u;
    // Lists for which one object is the whole content: the ensemble's own list, and classes that
    // carry this flag.
    const bool single = zb10::is_ens_list(src) || (zkobj::class_flags(src) & 0x10u);
    zkit_chemobj *cursor = dst->first;
    // The cursor in dst moves on only after a copy. If the first and third of four source atoms
    // carry the bit, they fill the first and second atom of dst. The walk ends when either list
    // does.
    for (zkit_chemobj *o = src->first; o && cursor; o = o->next) {
        if (select) {
            const PropValue *c = zb10::cell(o, selpac->slot);
            // An object without a cell for the slot counts as having the value 0.
            const int32_t v = c ? c->l : 0;
            bool hit = false;
            for (int k = 0; k < nsel && !hit; k++) hit = selvalues[k] == v;
            if (!hit) continue;
        }
        if (bit >= 0 && !(o->bits & mask)) continue;
        if (!plan.copy(cursor, o, ctx, ef)) return 0;
        cursor = cursor->next;
        // The next link of an ensemble record leads to its neighbour in a dataset's member list,
        // not to another object of this list, so the walk must not follow it.
        if (single) break;
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBdupChemobjListProperties", ef);
    return 0;
}

// Reads the key property of the object's class, having it computed if necessary. -1 stands for no
// label: no list or owner, a class without a key property, or a property that cannot be had. No
// error function is passed on, so a failed computation is not reported through one.
int ZBgetObjectLabel(zkit_chemobj *obj) {
    if (!obj || !obj->control || !obj->control->typedata) return -1;
    const int code = obj->control->typedata->keyprop;
    zkit_majorobj *major = obj->control->father;
    if (!code || !major) return -1;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // The slot number is good only for the list it was found in. If the property is held by
    // another list, the same number in obj would name some other property.
    if (!ZBneed(static_cast<PropArg>(code), major, 0, nullptr, &pac) || pac.slot < 0 ||
        pac.ctl != obj->control)
        return -1;
    const PropValue *c = zb10::cell(obj, pac.slot);
    return c ? c->l : -1;
}

}  // extern "C"

// ---- ensembles -----------------------------------------------------------------

namespace {

// Fills the member array of the new container nc from sc: atoms of src as
// their copies (held in their scratch cells), other members as they are,
// for remapping once every container is copied.  Returns the members set.
uint32_t copy_members(const zkit_ens *src, const zkit_chemobj_container *sc, zkit_chemobj_container *nc) {
    // Source and copy keep the same cell positions, and the loop is bounded by the room in nc. It
    // depends on the atom map, so it may run only after the atoms were copied and before any
    // scratch cell is reused.
    uint32_t i = 0;
    for (; i < sc->nobjs && i < nc->nobjs_alloc; i++) {
        zkit_chemobj *m = sc->objs[i];
        nc->objs[i] = m && m->control == &src->a ? as_obj(m->scratch.v) : m;
    }
    return i;
}

// Members of the copied containers of res that are not atoms point into src
// until they are remapped: bonds become their copies (bond_copy), copied
// containers theirs (objmap); an atom or any member without a copy is
// dropped and the member array closed up.
template <class BondCopy>
void remap_container_members(const zkit_ens *src, zkit_ens *res,
                             const std::unordered_map<const zkit_chemobj *, zkit_chemobj *> &objmap,
                             BondCopy bond_copy) {
    // Has to run after the last container was copied, since a container may hold members of a list
    // that is copied later than its own. Lists of classes that are no containers are left alone.
    auto fix = [&](zkit_control *list) {
        if (!list || !(zkobj::class_flags(list) & OBJCLASS_CONTAINER)) return;
        for (zkit_chemobj *o = list->first; o; o = o->next) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            uint32_t k = 0;
            for (uint32_t i = 0; i < c->nobjs; i++) {
                zkit_chemobj *m = c->objs[i];
                // Only members that still belong to the source need work; atoms that copy_members
                // already replaced belong to res and are kept.
                if (m && m->control && m->control->father == as_major(const_cast<zkit_ens *>(src))) {
                    // A source atom found here was not replaced by a copy, so it goes.
                    if (m->control == &src->a) m = nullptr;
                    else if (m->control == &src->b) m = bond_copy(reinterpret_cast<zkit_bond *>(m));
                    else {
                        auto it = objmap.find(m);
                        m = it == objmap.end() ? nullptr : it->second;
                    }
                    if (!m) continue;
                }
                // k never runs ahead of i, so the array can be closed up in place. If the second
                // of three members has no copy, the third moves to cell 1, cell 2 becomes null and
                // nobjs drops to 2.
                c->objs[k++] = m;
            }
            for (uint32_t i = k; i < c->nobjs; i++) c->objs[i] = nullptr;
            c->nobjs = k;
        }
    };
    fix(&res->r);
    for (int i = 0; i < res->nauxctl; i++) fix(res->auxctl[i]);
}

// One ensemble copy in progress: the source, the result and the marker bits
// lent by the source lists.
class EnsCopy {
public:
    // Stores the arguments only; the work and all locking are in run(). src must not be the
    // target, because start() resets the target before anything is read from the source.
    EnsCopy(zkit_ens *target, zkit_ens *src, int flags, int mode, ContextP ctx, ErrorFuncP ef)
        : target_(target), src_(src), flags_(flags), mode_(mode), ctx_(ctx), ef_(ef) {}

    // Holds the source's mutex from before the target is prepared until the markers are back,
    // since the atom map and the marker bits both live in the source's records.
    zkit_ens *run(const char *filterset, int filterarg1, int filterarg2, zkit_chemobj *container,
                  uint32_t atommask, uint32_t bondmask) {
        ZBmajorObjMutexLock(src_);
        zkit_ens *result = nullptr;
        if (start()) {
            result = copy(filterset, filterarg1, filterarg2, container, atommask, bondmask)
                         ? res_
                         : nullptr;
            if (!result) fail();
        }
        // The markers are given back while the mutex is still held, as clearing them writes to the
        // source's atoms and bonds.
        atombit_.release();
        bondbit_.release();
        ZBmajorObjMutexUnlock(src_);
        return result;
    }

private:
    zkit_ens *target_;
    zkit_ens *src_;
    // Bits: 0x1 leaves a given target in its reaction when it is reset; 0x2 keeps the target's
    // ensemble properties and does not copy the source's; 0x4 makes a new result without a handle;
    // 0x8 carries over the objects' bits and the lists' bit slots in use.
    int flags_;
    // Which derived lists follow the atoms and bonds: 0 takes molecules (unfiltered copies only),
    // rings and all auxiliary lists; 2 the rings; 3 the rings and the groups; above 3 the
    // auxiliary lists without the rings. With 1, only atoms and bonds are copied.
    int mode_;
    ContextP ctx_;
    ErrorFuncP ef_;
    zkit_ens *res_ = nullptr;
    // False for a copy of the whole: then no marker bits are reserved on the atoms and bonds, and
    // selected() accepts every atom.
    bool select_ = false;
    // Source atoms left out by the selection. Above 0, copy() drops the properties that the
    // missing neighbours would make wrong.
    int skipped_ = 0;
    MarkerBit atombit_;
    MarkerBit bondbit_;
    std::unordered_map<const zkit_chemobj *, zkit_chemobj *> objmap_;  // containers

    bool start() {
        if (target_) {
            ZBresetEns(target_, (flags_ & 0x2) ? 1 : 0, (flags_ & 0x1) ? 1 : 0, ef_);
            res_ = target_;
            return true;
        }
        // A new result gets a handle only when the source has one, unless flag 0x4 forbids it.
        res_ = ZBcreateEns(holds_handle(src_) && !(flags_ & 0x4), ctx_, ef_);
        return res_ != nullptr;
    }

    // A failed copy: a given target is left empty and valid, a new result
    // goes.
    void fail() {
        // The markers go first; the calls in run() that follow then do nothing.
        atombit_.release();
        bondbit_.release();
        // res_ is set back to null at the end, so no pointer to a destroyed ensemble remains.
        if (!res_) return;
        if (res_ == target_)
            ZBresetEns(target_, (flags_ & 0x2) ? 1 : 0, (flags_ & 0x1) ? 1 : 0, ef_);
        else
            ZBdestroyEns(res_, ef_);
        res_ = nullptr;
    }

    // The order is fixed by what each step needs. Copying the atoms fills the scratch map, the
    // bonds are joined through that map, and values are transferred once all new atoms and bonds
    // stand in the source's order. Containers come next, and their members are remapped last, when
    // every possible member has its copy. False at any step makes run() discard the result.
    bool copy(const char *filterset, int filterarg1, int filterarg2, zkit_chemobj *container,
              uint32_t atommask, uint32_t bondmask) {
        ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(res_),
                               reinterpret_cast<zkit_factoryobj *>(src_));
        // The result's atom and bond descriptors are replaced by the
        // source's: freed while the lists are empty, the new atoms and
        // bonds are not given default values only to lose them again.
        if (!release_all_slots(&res_->a) || !release_all_slots(&res_->b)) return false;
        select_ = (filterset && *filterset) || container || atommask || bondmask;
        if (select_ && !select_atoms(filterset, filterarg1, filterarg2, container, atommask))
            return false;
        if (!copy_atoms()) return false;
        if (!copy_bonds(bondmask)) return false;
        if (!copy_properties()) return false;
        // Nothing after the bond values reads this marker. The atom marker stays, because the
        // choice of rings and other containers and map_bond() still ask selected().
        bondbit_.release();
        // A filtered copy can cut a molecule into pieces, so the source's molecules would not
        // describe it; the list is then left to be derived again on demand.
        if (mode_ == 0 && !select_ && src_->m.status.setup && !copy_molecules()) return false;
        if ((mode_ == 0 || mode_ == 2 || mode_ == 3) && src_->r.status.setup &&
            !copy_rings(bondmask))
            return false;
        if ((mode_ == 0 || mode_ >= 3) && !copy_aux_lists()) return false;
        if (!remap_members()) return false;
        if (select_) {
            atombit_.release();
            if (skipped_) {
                // The valence and free electron values came from the source, where the omitted
                // neighbours were still present; they are removed so that they are not taken for
                // values of the reduced ensemble.
                ZBpurgeProperty(res_, static_cast<PropArg>(kA_VALENCE), 6, ef_);
                ZBpurgeProperty(res_, static_cast<PropArg>(kA_FREE_ELECTRONS), 6, ef_);
                ZBcheckEnsProps(res_, INVAL_RING);
            }
        }
        return true;
    }

    bool select_atoms(const char *filterset, int filterarg1, int filterarg2,
                      zkit_chemobj *container, uint32_t atommask) {
        // One marker serves twice: first it notes the atoms of the container, then the loop
        // rewrites it as the final selection. Each atom's mark is read before it is written, so
        // the two uses do not mix.
        if (!atombit_.reserve(&src_->a)) return false;
        FilterSet filters;
        if (filterset && *filterset &&
            !filters.prepare(filterset, src_, filterarg1, filterarg2, ef_))
            return false;
        const uint32_t m = atombit_.mask();
        if (container) mark_container_atoms(src_, container, m);
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) {
            bool take = !container || (o->bits & m);
            // The atom's scratch cell holds the caller's mask up to this point. copy_atoms puts
            // the copy's address there, so the selection must be complete before it runs.
            if (take && atommask) take = (static_cast<uint32_t>(o->scratch.l) & atommask) != 0;
            // The filters come last and are asked only for atoms that passed the container and the
            // mask.
            if (take) take = filters.passes(o, ef_);
            if (take) o->bits |= m;
            else {
                // Takes away the mark of a container atom that failed the mask or a filter.
                o->bits &= ~m;
                skipped_++;
            }
        }
        return true;
    }

    bool selected(const zkit_chemobj *atom) const {
        return !select_ || (atom->bits & atombit_.mask());
    }

    // New atoms with room for their source's bonds, appended in order: no
    // atom record moves while the bonds are linked.
    bool copy_atoms() {
        const uint32_t m = atombit_.mask();
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) {
            auto *sa = reinterpret_cast<zkit_atom *>(o);
            if (!selected(o)) {
                // Without this an old scratch value, such as the caller's mask, would be taken for
                // the address of a copy by copy_of().
                sa->scratch = pv_null;
                continue;
            }
            auto *na = reinterpret_cast<zkit_atom *>(
                ZBcreateAtom(static_cast<int>(sa->nabonds), res_->context, ef_));
            if (!na) return false;
            // The selection marker is stripped: it is on loan from the source's list and means
            // nothing in the result.
            as_obj(na)->bits = o->bits & ~m;
            if (!ZBappendChemobjList(&res_->a, as_obj(na), 0, ef_)) {
                // The new atom is not in any list yet, so destroying the result would not reach
                // it.
                ZBfreeChemobj(as_obj(na), res_->context);
                return false;
            }
            // The whole cell is emptied before the pointer is set, so that no bytes of an earlier,
            // wider value remain beside it.
            sa->scratch = pv_null;
            sa->scratch.v = na;
        }
        return true;
    }

    // The position of bond among atom's bonds, -1 when absent.
    static int position(const zkit_atom *atom, const zkit_bond *bond) {
        // The index found here is where the bond's copy goes in the atom's copy. A bond that the
        // atom does not list gives -1 and takes the other path in copy_bonds.
        for (uint32_t i = 0; i < atom->nabonds; i++)
            if (atom->bonds[i] == bond) return static_cast<int>(i);
        return -1;
    }

    bool copy_bonds(uint32_t bondmask) {
        // A bond list that is not set up in the source is not presented as complete in the result
        // either.
        if (!src_->b.status.setup) {
            release_all_slots(&res_->b);
            res_->b.status.setup = 0;
            return true;
        }
        if (select_ && !bondbit_.reserve(&src_->b)) return false;
        const uint32_t bm = bondbit_.mask();
        // Every copied atom's bond cells are laid out as its source's, so
        // that each atom keeps the order of its bonds.
        for (zkit_chemobj *o = res_->a.first; o; o = o->next) {
            auto *na = reinterpret_cast<zkit_atom *>(o);
            na->nabonds = 0;
        }
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) {
            zkit_atom *na = copy_of(reinterpret_cast<zkit_atom *>(o));
            if (!na) continue;
            // The copy was created with room for this many bonds, so the full count can be set in
            // advance and the cells filled in any order. Null marks a cell not filled yet.
            na->nabonds = reinterpret_cast<zkit_atom *>(o)->nabonds;
            for (uint32_t i = 0; i < na->nabonds; i++) na->bonds[i] = nullptr;
        }
        bool dropped = false;
        for (zkit_chemobj *o = src_->b.first; o; o = o->next) {
            auto *sb = reinterpret_cast<zkit_bond *>(o);
            // A bond is taken only if all its atoms exist and are selected, and then only if it
            // meets bondmask; a bond reaching out of the selection is left out. The bond's scratch
            // cell is only read here, as ring_bonds_meet needs it again.
            bool take = true;
            for (uint32_t i = 0; i < sb->nbatoms && take; i++)
                take = sb->atoms[i] && selected(as_obj(sb->atoms[i]));
            if (take && bondmask) take = (static_cast<uint32_t>(o->scratch.l) & bondmask) != 0;
            if (!take) {
                dropped = true;
                continue;
            }
            // Marks the source bond so that copy_properties picks the same bonds in the same
            // order.
            if (select_) o->bits |= bm;
            auto *nb = reinterpret_cast<zkit_bond *>(
                ZBcreateBond(static_cast<int>(sb->nbatoms), res_->context, ef_));
            if (!nb) return false;
            if (flags_ & 0x8) as_obj(nb)->bits = o->bits & ~bm;
            if (!ZBappendChemobjList(&res_->b, as_obj(nb), 0, ef_)) {
                ZBfreeChemobj(as_obj(nb), res_->context);
                return false;
            }
            for (uint32_t i = 0; i < sb->nbatoms; i++) {
                zkit_atom *na = copy_of(sb->atoms[i]);
                nb->atoms[i] = na;
                // If an atom lists bonds b1, b2 and b3, the copy of b2 goes to cell 1 of the
                // atom's copy, whichever of the three comes first in the bond list. map_bond()
                // counts on this order. A cell already filled, as when a bond names the same atom
                // twice, leads to the other branch.
                const int p = position(sb->atoms[i], sb);
                if (p >= 0 && static_cast<uint32_t>(p) < na->nabonds && !na->bonds[p]) {
                    na->bonds[p] = nb;
                } else {
                    // A bond the atom does not list: the record may move.
                    zkit_atom *moved = ZBaddBondToAtom(na, nb, ef_, 0);
                    if (!moved) return false;
                    // The map must follow the record, or later bonds of this atom would be joined
                    // to its old address.
                    sb->atoms[i]->scratch.v = moved;
                }
            }
            nb->nbatoms = sb->nbatoms;
        }
        if (dropped) {
            // Bonds that were not taken leave no empty cells behind.
            for (zkit_chemobj *o = res_->a.first; o; o = o->next) {
                auto *na = reinterpret_cast<zkit_atom *>(o);
                uint32_t k = 0;
                // Cells reserved for bonds that were left out are closed up, keeping the order of
                // the rest: copies in cells 0 and 2 with an empty cell 1 become cells 0 and 1, and
                // nabonds goes from 3 to 2.
                for (uint32_t i = 0; i < na->nabonds; i++)
                    if (na->bonds[i]) na->bonds[k++] = na->bonds[i];
                for (uint32_t i = k; i < na->nabonds; i++) na->bonds[i] = nullptr;
                na->nabonds = k;
            }
        }
        ZBclearFilters(&res_->b);
        return true;
    }

    bool copy_properties() {
        // The copied lists keep their own bit slots unless the source's
        // are asked for; the selection markers are never passed on.
        const uint32_t abits = res_->a.bitsused, bbits = res_->b.bitsused;
        if (mode_ == 0 && !(flags_ & 0x2) &&
            !ZBdupChemobjListProperties(&res_->e, &src_->e, res_->context, nullptr, 0, nullptr,
                                        -1, ef_))
            return false;
        // With a selection the marker bit picks the source atoms, in the order in which copy_atoms
        // appended their copies; without one, -1 takes all of them.
        if (!ZBdupChemobjListProperties(&res_->a, &src_->a, res_->context, nullptr, 0, nullptr,
                                        select_ ? atombit_.bit() : -1, ef_))
            return false;
        if (src_->b.status.setup &&
            !ZBdupChemobjListProperties(&res_->b, &src_->b, res_->context, nullptr, 0, nullptr,
                                        select_ ? bondbit_.bit() : -1, ef_))
            return false;
        if (flags_ & 0x8) {
            // The markers are still reserved on the source at this point, so their bits show in
            // its bitsused and have to be taken out.
            res_->a.bitsused = src_->a.bitsused & ~atombit_.mask();
            res_->b.bitsused = src_->b.bitsused & ~bondbit_.mask();
        } else {
            res_->a.bitsused = abits;
            res_->b.bitsused = bbits;
        }
        return true;
    }

    bool copy_molecules() {
        // Makes as many molecule records as the source has; bits and values are then paired with
        // the source's molecules by position.
        if (!ZBcreateMoleculeChain(static_cast<int>(src_->m.n), res_, ef_)) return false;
        if (flags_ & 0x8) {
            zkit_chemobj *d = res_->m.first;
            for (zkit_chemobj *o = src_->m.first; o && d; o = o->next, d = d->next) d->bits = o->bits;
        }
        const uint32_t mbits = res_->m.bitsused;
        ZBpurgeProperty(res_, static_cast<PropArg>(kM_LABEL), 0, ef_);
        if (!ZBdupChemobjListProperties(&res_->m, &src_->m, res_->context, nullptr, 0, nullptr, -1,
                                        ef_))
            return false;
        // The property copy has overwritten bitsused with the source's, so the value saved above
        // is put back unless flag 0x8 asks for the source's.
        res_->m.bitsused = (flags_ & 0x8) ? src_->m.bitsused : mbits;
        res_->m.status.setup = 1;
        return true;
    }

    // Whether the bonds between consecutive ring members all meet bondmask
    // (pairs without a bond do not count).
    static bool ring_bonds_meet(const zkit_chemobj_container *ring, uint32_t bondmask) {
        if (!bondmask || ring->nobjs < 2) return true;
        // The last member is paired with the first: in a ring of five, i = 4 pairs members 4 and
        // 0. Both are source atoms, and the bond's scratch cell still holds the caller's mask.
        for (uint32_t i = 0; i < ring->nobjs; i++) {
            auto *a = reinterpret_cast<zkit_atom *>(ring->objs[i]);
            auto *b = reinterpret_cast<zkit_atom *>(ring->objs[(i + 1) % ring->nobjs]);
            if (!a || !b) continue;
            zkit_bond *bond = ZBfindBond(a, b, nullptr, 0);
            if (bond && !(static_cast<uint32_t>(as_obj(bond)->scratch.l) & bondmask)) return false;
        }
        return true;
    }

    // The copy of a container of class list, its members mapped when they
    // are atoms and kept (for remapping) otherwise.
    zkit_chemobj *copy_object(zkit_control *to, zkit_chemobj *o, bool container) {
        // The new container gets exactly as many member cells as the source has members, so
        // copy_members finds room for all of them.
        const int cells =
            container ? static_cast<int>(reinterpret_cast<zkit_chemobj_container *>(o)->nobjs) : 0;
        zkit_chemobj *n = ZBlinkChemobj(to, container ? cells : 0, 0, 0, ef_);
        if (!n) return nullptr;
        if (container) {
            auto *sc = reinterpret_cast<zkit_chemobj_container *>(o);
            auto *nc = reinterpret_cast<zkit_chemobj_container *>(n);
            nc->nobjs = copy_members(src_, sc, nc);
        } else if (zkobj::class_flags(to) & OBJCLASS_CONTAINER) {
            reinterpret_cast<zkit_chemobj_container *>(n)->nobjs = 0;
        }
        n->scratch = pv_null;
        // The copy's scratch cell points back at its source object, while objmap_ leads from the
        // source to the copy and is what remap_container_members uses.
        n->scratch.cp = o;
        if (flags_ & 0x8) n->bits = o->bits;
        objmap_[o] = n;
        return n;
    }

    // Whether every atom member of a container is selected.
    bool atoms_selected(const zkit_chemobj *o) const {
        // A container with a single unselected atom is left out whole and never shortened. Members
        // that are not atoms do not count here; they are settled when the members are remapped.
        if (!select_) return true;
        auto *c = reinterpret_cast<const zkit_chemobj_container *>(o);
        for (uint32_t i = 0; i < c->nobjs; i++) {
            const zkit_chemobj *m = c->objs[i];
            if (m && m->control == &src_->a && !selected(m)) return false;
        }
        return true;
    }

    // Copies the objects of one container list; selected source objects
    // carry bit while their values are copied.
    bool copy_list(zkit_control *from, zkit_control *to, uint32_t bondmask, bool ring) {
        MarkerBit mark;
        // This marker is separate from the atom and bond markers and is held for this one list.
        // Every return gives it back through its destructor.
        if (!mark.reserve(from)) return false;
        const bool container = (zkobj::class_flags(from) & OBJCLASS_CONTAINER) != 0;
        for (zkit_chemobj *o = from->first; o; o = o->next) {
            if (container && !atoms_selected(o)) continue;
            if (ring && select_ &&
                !ring_bonds_meet(reinterpret_cast<zkit_chemobj_container *>(o), bondmask))
                continue;
            if (!copy_object(to, o, container)) return false;
            // Set only after the copy exists, so the marked objects match the new ones in number
            // and order when the values are copied.
            o->bits |= mark.mask();
        }
        const uint32_t bitsused = to->bitsused;
        if (!ZBdupChemobjListProperties(to, from, res_->context, nullptr, 0, nullptr, mark.bit(),
                                        ef_))
            return false;
        to->bitsused = (flags_ & 0x8) ? from->bitsused & ~mark.mask() : bitsused;
        to->status.setup = 1;
        return true;
    }

    bool copy_rings(uint32_t bondmask) { return copy_list(&src_->r, &res_->r, bondmask, true); }

    bool copy_aux_lists() {
        for (int i = 0; i < src_->nauxctl; i++) {
            zkit_control *from = src_->auxctl[i];
            // A list that was never set up holds no finished result to copy and is passed over.
            if (!from || !from->status.setup || !from->typedata) continue;
            if (mode_ == 3 && zkobj::class_code(from) != P_GROUP) continue;
            // The class is looked up by its code because the result's list may not exist yet. A
            // class without a row, or a list that cannot be had, fails the whole copy.
            const int row = ZBfindObjectClassRow(zkobj::class_code(from));
            zkit_control *to = row >= 0 ? ZBfindChemobjList(row, as_major(res_), 1, ef_) : nullptr;
            if (!to) return false;
            if (!copy_list(from, to, 0, false)) return false;
        }
        return true;
    }

    // The copy of a source bond, found through the copies of its atoms: of
    // the bonds over the same atoms in the same order, the one at the same
    // rank.
    zkit_chemobj *map_bond(const zkit_bond *sb) const {
        if (!sb->nbatoms) return nullptr;
        const zkit_atom *first = sb->atoms[0];
        const zkit_atom *firstcopy = copy_of(first);
        if (!firstcopy || !selected(as_obj(const_cast<zkit_atom *>(first)))) return nullptr;
        auto same_atoms = [&](const zkit_bond *b, bool copies) {
            if (b->nbatoms != sb->nbatoms) return false;
            for (uint32_t i = 0; i < b->nbatoms; i++)
                if (b->atoms[i] != (copies ? copy_of(sb->atoms[i]) : sb->atoms[i])) return false;
            return true;
        };
        // Counts the bonds over the same atoms that stand before sb at its first atom. For the
        // second of two parallel bonds the rank is 1, so the search below passes the first match
        // in the copy and returns the second.
        int rank = 0;
        for (uint32_t i = 0; i < first->nabonds; i++) {
            const zkit_bond *b = first->bonds[i];
            if (b == sb) break;
            if (b && same_atoms(b, false)) rank++;
        }
        for (uint32_t i = 0; i < firstcopy->nabonds; i++) {
            // The rank is counted down only on matching bonds, as the tests before it cut the
            // expression short.
            zkit_bond *b = firstcopy->bonds[i];
            if (b && same_atoms(b, true) && rank-- == 0) return as_obj(b);
        }
        return nullptr;
    }

    // Members of copied containers that are not atoms point into the
    // source until here: bonds become their copies, copied containers
    // theirs; a member without a copy is dropped.
    bool remap_members() {
        if (!objmap_.empty())
            remap_container_members(src_, res_, objmap_, [this](const zkit_bond *b) { return map_bond(b); });
        return true;
    }
};

// Source atoms already copied: their scratch cell holds their copy, which
// belongs to res; anything else is a member of the source.
bool is_copied_atom(const zkit_chemobj *m, const zkit_ens *res) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(m->scratch.v);
    return c && c->control == &res->a;
}

}  // namespace

// ---- molecules -----------------------------------------------------------------

namespace {

// A copy of the molecules of src whose numbers are in nums (M_MOL_NUMBER),
// holding natoms atoms.
class MolCopy {
public:
    MolCopy(zkit_ens *src, ContextP ctx, ErrorFuncP ef) : src_(src), ctx_(ctx), ef_(ef) {}

    // Copies under the source's mutex. A result that was begun and not finished is destroyed
    // before the mutex is released, and null is returned.
    zkit_ens *run(const std::vector<int> &nums) {
        ZBmajorObjMutexLock(src_);
        zkit_ens *r = copy(nums) ? res_ : nullptr;
        if (!r && res_) ZBdestroyEns(res_, ef_);
        ZBmajorObjMutexUnlock(src_);
        return r;
    }

private:
    zkit_ens *src_;
    ContextP ctx_;
    ErrorFuncP ef_;
    zkit_ens *res_ = nullptr;
    std::vector<int> nums_;
    std::unordered_map<const zkit_chemobj *, zkit_chemobj *> objmap_;

    bool wanted(int v) const {
        for (int n : nums_)
            if (n == v) return true;
        return false;
    }

    // Chooses by molecule number where EnsCopy uses marker bits. Records are made in the order of
    // the source lists, and the property copies choose by the same numbers, so both walks meet the
    // objects in the same order.
    bool copy(const std::vector<int> &nums) {
        nums_ = nums;
        PropAccess amol, bmol, mmol, btype;
        ZBinitPacs(ef_, &amol, &bmol, &mmol, &btype, nullptr);
        // All properties the copy depends on are obtained before the result is created; the slots
        // found here pick the source's atoms, bonds and molecules below.
        if (!ZBneedMulti(as_major(src_), ef_, static_cast<PropArg>(kA_MOL_NUMBER), 0, &amol,
                         static_cast<PropArg>(kB_MOL_NUMBER), 0, &bmol,
                         static_cast<PropArg>(kM_MOL_NUMBER), 0, &mmol,
                         static_cast<PropArg>(kM_NATOMS), 0, nullptr,
                         static_cast<PropArg>(kB_TYPE), 0, &btype, static_cast<PropArg>(0)))
            return false;
        res_ = ZBcreateEns(holds_handle(src_), ctx_, ef_);
        if (!res_) return false;
        ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(res_),
                               reinterpret_cast<zkit_factoryobj *>(src_));
        // Every atom must start with an empty scratch cell: from here on a non-null cell means
        // that the atom was copied, and the bonds, containers and map_bond() all test for that.
        ZBclearScratchFields(&src_->a);
        for (zkit_chemobj *o = src_->a.first; o; o = o->next) {
            const PropValue *c = zb10::cell(o, amol.slot);
            if (!c || !wanted(c->l)) continue;
            auto *sa = reinterpret_cast<zkit_atom *>(o);
            zkit_chemobj *na = ZBcreateAtom(static_cast<int>(sa->nabonds), res_->context, ef_);
            if (!na) return false;
            na->bits = o->bits;
            if (!ZBappendChemobjList(&res_->a, na, 0, ef_)) {
                ZBfreeChemobj(na, res_->context);
                return false;
            }
            o->scratch.v = na;
        }
        for (zkit_chemobj *o = src_->b.first; o; o = o->next) {
            const PropValue *c = zb10::cell(o, bmol.slot);
            if (!c || !wanted(c->l)) continue;
            auto *sb = reinterpret_cast<zkit_bond *>(o);
            // A bond needs at least one atom, and every atom must have a copy.
            bool mapped = sb->nbatoms > 0;
            for (uint32_t i = 0; i < sb->nbatoms && mapped; i++)
                mapped = sb->atoms[i] && sb->atoms[i]->scratch.v;
            if (!mapped) continue;
            auto *nb = reinterpret_cast<zkit_bond *>(
                ZBcreateBond(static_cast<int>(sb->nbatoms), res_->context, ef_));
            if (!nb) return false;
            if (!ZBappendChemobjList(&res_->b, as_obj(nb), 0, ef_)) {
                ZBfreeChemobj(as_obj(nb), res_->context);
                return false;
            }
            for (uint32_t i = 0; i < sb->nbatoms; i++) {
                auto *na = static_cast<zkit_atom *>(sb->atoms[i]->scratch.v);
                nb->atoms[i] = na;
                zkit_atom *moved = ZBaddBondToAtom(na, nb, ef_, 0);
                if (!moved) return false;
                // Adding a bond may move the atom's record, so the map is brought up to date
                // before the next bond uses it.
                sb->atoms[i]->scratch.v = moved;
            }
            nb->nbatoms = sb->nbatoms;
        }
        ZBclearFilters(&res_->b);
        const int nsel = static_cast<int>(nums_.size());
        const uint32_t abits = res_->a.bitsused, bbits = res_->b.bitsused;
        if (!ZBdupChemobjListProperties(&res_->e, &src_->e, res_->context, nullptr, 0, nullptr, -1,
                                        ef_) ||
            !ZBdupChemobjListProperties(&res_->a, &src_->a, res_->context, &amol, nsel,
                                        nums_.data(), -1, ef_) ||
            !ZBdupChemobjListProperties(&res_->b, &src_->b, res_->context, &bmol, nsel,
                                        nums_.data(), -1, ef_))
            return false;
        res_->a.bitsused = abits;
        res_->b.bitsused = bbits;
        const uint32_t mbits = res_->m.bitsused;
        // One molecule record is made for each number asked for, and the values are taken from the
        // source molecules with those numbers.
        if (!ZBcreateMoleculeChain(nsel, res_, ef_) ||
            !ZBdupChemobjListProperties(&res_->m, &src_->m, res_->context, &mmol, nsel,
                                        nums_.data(), -1, ef_))
            return false;
        res_->m.bitsused = mbits;
        res_->m.status.setup = 1;
        if (src_->r.status.setup && !copy_container_list(&src_->r, &res_->r, "R_MOL_NUMBER"))
            return false;
        for (int i = 0; i < src_->nauxctl; i++) {
            zkit_control *from = src_->auxctl[i];
            if (!from || !from->status.setup || !from->typedata || !from->typedata->prefix)
                continue;
            // Builds the name from the class prefix, after the pattern of R_MOL_NUMBER for the
            // rings.
            std::string name = std::string(from->typedata->prefix) + "_MOL_NUMBER";
            const int row = ZBfindObjectClassRow(zkobj::class_code(from));
            zkit_control *to = row >= 0 ? ZBfindChemobjList(row, as_major(res_), 1, ef_) : nullptr;
            if (!to || !copy_container_list(from, to, name.c_str())) return false;
        }
        // Waits until all container lists are copied, since a member may belong to any of them.
        remap();
        ZBcheckEnsProps(res_, INVAL_MOL | INVAL_SHUFFLE | INVAL_MERGE);
        return true;
    }

    // Copies the objects of a container list whose molecule-number property
    // is one of the selected molecules; a list that ends up empty goes.
    bool copy_container_list(zkit_control *from, zkit_control *to, const char *molprop) {
        PropAccess pac;
        ZBinitPac(&pac, ef_);
        PropDefinitionP ps = ZBgetPropDefinition(reinterpret_cast<PropArg>(molprop), 0x2);
        const bool container = (zkobj::class_flags(from) & OBJCLASS_CONTAINER) != 0;
        // The number can be used only if the property exists, can be computed, and its values are
        // held by this very list; otherwise the slot would not fit the objects of from.
        const bool bynumber =
            ps && ZBneed(reinterpret_cast<PropArg>(molprop), as_major(src_), 0, nullptr, &pac) &&
            pac.ctl == from;
        for (zkit_chemobj *o = from->first; o; o = o->next) {
            if (container) {
                if (bynumber) {
                    const PropValue *c = zb10::cell(o, pac.slot);
                    if (!c || !wanted(c->l)) continue;
                } else {
                    // Without its number a container goes with its atoms.
                    auto *sc = reinterpret_cast<zkit_chemobj_container *>(o);
                    // An empty container does not qualify. One with members is taken if each of
                    // its atoms was copied; null and non-atom members do not decide.
                    bool all = sc->nobjs > 0;
                    for (uint32_t i = 0; i < sc->nobjs && all; i++) {
                        const zkit_chemobj *m = sc->objs[i];
                        if (m && m->control == &src_->a) all = m->scratch.v != nullptr;
                    }
                    if (!all) continue;
                }
            }
            const int cells =
                container ? static_cast<int>(reinterpret_cast<zkit_chemobj_container *>(o)->nobjs)
                          : 0;
            zkit_chemobj *n = ZBlinkChemobj(to, cells, 0, 0, ef_);
            if (!n) return false;
            if (container) {
                auto *sc = reinterpret_cast<zkit_chemobj_container *>(o);
                auto *nc = reinterpret_cast<zkit_chemobj_container *>(n);
                copy_members(src_, sc, nc);
            } else if (zkobj::class_flags(to) & OBJCLASS_CONTAINER) {
                reinterpret_cast<zkit_chemobj_container *>(n)->nobjs = 0;
            }
            n->scratch = pv_null;
            n->scratch.cp = o;
            objmap_[o] = n;
        }
        if (!to->first) {
            // Nothing was taken, so the list is not left marked as set up, which would present it
            // as a finished, empty result.
            ZBdestroyChemobjList(to, 0, ef_);
            return true;
        }
        const int nsel = static_cast<int>(nums_.size());
        const uint32_t bitsused = to->bitsused;
        // Containers chosen by number are picked here by the same slot and numbers as in the loop
        // above, so each record meets its own values.
        if (!ZBdupChemobjListProperties(to, from, res_->context, bynumber && container ? &pac : nullptr,
                                        bynumber && container ? nsel : 0, nums_.data(), -1, ef_))
            return false;
        to->bitsused = bitsused;
        to->status.setup = 1;
        return true;
    }

    void remap() {
        remap_container_members(src_, res_, objmap_, [this](const zkit_bond *b) { return map_bond(b); });
    }

    zkit_chemobj *map_bond(const zkit_bond *sb) const {
        // The bond's copy is looked for among the bonds of its first atom's copy: it must have the
        // same number of atoms, and each must be the copy of the source atom at the same place.
        if (!sb->nbatoms || !sb->atoms[0]) return nullptr;
        auto *firstcopy = static_cast<zkit_atom *>(sb->atoms[0]->scratch.v);
        // A non-null scratch cell is not enough; the record it names has to be in the result's
        // atom list.
        if (!firstcopy || !is_copied_atom(as_obj(sb->atoms[0]), res_)) return nullptr;
        for (uint32_t i = 0; i < firstcopy->nabonds; i++) {
            zkit_bond *b = firstcopy->bonds[i];
            if (!b || b->nbatoms != sb->nbatoms) continue;
            bool same = true;
            for (uint32_t j = 0; j < b->nbatoms && same; j++)
                same = b->atoms[j] == static_cast<zkit_atom *>(sb->atoms[j]->scratch.v);
            if (same) return as_obj(b);
        }
        return nullptr;
    }
};

// The molecule number (M_MOL_NUMBER) of a molecule, -1 when it cannot be had.
int molecule_number(zkit_ens *ens, zkit_chemobj *mol, ErrorFuncP ef) {
    // The callers take any negative result as a failure and stop before a copy is begun.
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(static_cast<PropArg>(kM_MOL_NUMBER), as_major(ens), 0, ef, &pac) || pac.slot < 0)
        return -1;
    const PropValue *c = zb10::cell(mol, pac.slot);
    return c ? c->l : -1;
}

int molecule_atoms(zkit_ens *ens, zkit_chemobj *mol, ErrorFuncP ef) {
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(static_cast<PropArg>(kM_NATOMS), as_major(ens), 0, ef, &pac) || pac.slot < 0)
        return -1;
    const PropValue *c = zb10::cell(mol, pac.slot);
    return c ? c->l : -1;
}

bool is_ens(const zkit_chemobj *obj) {
    // An ensemble record is filed in its own list e, so a control pointing there identifies it.
    // The class code is tested first, because only then may the object be read as an ensemble.
    return obj && zkobj::class_code(obj->control) == P_ENS &&
           obj->control == &reinterpret_cast<const zkit_ens *>(obj)->e;
}

}  // namespace

// ---- reactions and datasets ------------------------------------------------------

namespace {

// Destroys every ensemble of a reaction except keep.
int drop_ensembles(zkit_reaction *rx, zkit_ens *keep, ErrorFuncP ef) {
    // Goes backwards, since an ensemble that leaves closes up the array behind it: the entries
    // still to be visited keep their places.
    for (uint32_t i = rx->nens; i-- > 0;) {
        // Destroying one ensemble may take more than one entry away, so the index is checked
        // against the current count before use.
        if (i >= rx->nens) continue;
        zkit_ens *e = rx->e[i];
        if (e == keep) continue;
        const uint32_t before = rx->nens;
        if (!ZBdestroyEns(e, ef)) return 0;
        // ZBdestroyEns also reports success for an undeletable ensemble, which then still stands
        // in the reaction; an unchanged count shows this, and it is only unlinked. The last
        // argument keeps the reaction even if it becomes empty.
        if (rx->nens == before && !ZBremoveEnsFromReaction(e, ef, 1)) return 0;
    }
    return 1;
}

// The copy of one dataset member, by its class; NULL when it cannot be had.
zkit_chemobj *copy_member(zkit_chemobj *member, ContextP ctx, ErrorFuncP ef) {
    // A dataset within the dataset is copied with its own members in turn. Null covers both a
    // failed copy and a class that cannot be copied, and ZBdupDatasetEx fails as a whole on
    // either.
    switch (zkobj::class_code(member->control)) {
        case P_ENS:
            return as_obj(ZBdupEnsSimple(reinterpret_cast<zkit_ens *>(member), ctx, ef));
        case P_REACTION:
            return as_obj(ZBdupReaction(reinterpret_cast<zkit_reaction *>(member), ctx, ef));
        case P_DATASET:
            return as_obj(ZBdupDataset(reinterpret_cast<zkit_dataset *>(member), ctx, ef));
        case P_TABLE: return as_obj(ZBdupTable(member, ctx, ef));
        default: return nullptr;  // no copy of such a member can be made
    }
}

void destroy_member(zkit_chemobj *obj, ErrorFuncP ef) {
    // For a copy that could not be put into the new dataset and so has no other owner; the class's
    // own destructor frees it.
    const zkit_objclassdesc *row = obj->control ? obj->control->typedata : nullptr;
    if (row && row->mdestructor) row->mdestructor(as_major(obj), ef);
}

}  // namespace

extern "C" {

zkit_ens *ZBdupEns2(zkit_ens *target, zkit_ens *src, int flags, const char *filterset,
                    int filterarg1, int filterarg2, zkit_chemobj *container, uint32_t atommask,
                    uint32_t bondmask, int mode, ContextP ctx, ErrorFuncP ef) try {
    // A target equal to the source is refused, since resetting the target would empty what is to
    // be copied.
    if (!src || target == src) return nullptr;
    EnsCopy copy(target, src, flags, mode, ctx, ef);
    return copy.run(filterset, filterarg1, filterarg2, container, atommask, bondmask);
} catch (...) {
    zkit::report_exception("ZBdupEns2", ef);
    return nullptr;
}

zkit_ens *ZBdupEns(zkit_ens *src, const char *filterset, int filterarg1, int filterarg2,
                   zkit_chemobj *container, uint32_t atommask, uint32_t bondmask, int mode,
                   ContextP ctx, ErrorFuncP ef) {
    return ZBdupEns2(nullptr, src, 0, filterset, filterarg1, filterarg2, container, atommask,
                     bondmask, mode, ctx, ef);
}

zkit_ens *ZBdupEnsSimple(zkit_ens *src, ContextP ctx, ErrorFuncP ef) {
    // Flags 0 and mode 0 without any selection: a new ensemble with all properties and derived
    // lists, and with a handle if the source has one.
    return ZBdupEns2(nullptr, src, 0, nullptr, 0, 0, nullptr, 0, 0, 0, ctx, ef);
}

// Takes molecules, or atoms and bonds that stand for their molecules, all from one ensemble. Every
// object is checked and its molecule number collected before MolCopy begins, so a bad entry costs
// no partial result.
zkit_ens *ZBdupMolSet(int n, zkit_chemobj **mols, ContextP ctx, ErrorFuncP ef) try {
    if (n <= 0 || !mols || !mols[0]) return nullptr;
    // A single object takes the other route, which also accepts a whole ensemble; in a longer list
    // an object must belong to an ensemble.
    if (n == 1) return ZBdupMol(mols[0], ctx, ef);
    zkit_ens *ens = nullptr;
    std::vector<int> nums;
    for (int i = 0; i < n; i++) {
        zkit_chemobj *obj = mols[i];
        if (!obj || !obj->control || !zb10::is_ensemble(obj->control->father)) return nullptr;
        auto *owner = reinterpret_cast<zkit_ens *>(obj->control->father);
        if (ens && owner != ens) return nullptr;
        // Having the atom counts computed makes sure that the molecule list exists before
        // ZBfindMolecule searches it.
        if (!ZBneed(static_cast<PropArg>(kM_NATOMS), as_major(owner), 0, ef, nullptr))
            return nullptr;
        zkit_chemobj *mol = ZBfindMolecule(obj);
        // The molecule found must be in this ensemble's own list, because its number is used to
        // choose among the ensemble's atoms.
        if (!mol || mol->control != &owner->m) return nullptr;
        ens = owner;
        const int num = molecule_number(ens, mol, ef);
        if (num < 0) return nullptr;
        nums.push_back(num);
    }
    MolCopy copy(ens, ctx, ef);
    return copy.run(nums);
} catch (...) {
    zkit::report_exception("ZBdupMolSet", ef);
    return nullptr;
}

zkit_ens *ZBdupMol(zkit_chemobj *obj, ContextP ctx, ErrorFuncP ef) try {
    if (!obj) return nullptr;
    if (is_ens(obj))
        return ZBdupEns(reinterpret_cast<zkit_ens *>(obj), nullptr, 0, 0, nullptr, 0, 0, 0, ctx,
                        ef);
    if (!obj->control || !zb10::is_ensemble(obj->control->father)) return nullptr;
    auto *ens = reinterpret_cast<zkit_ens *>(obj->control->father);
    // The molecule of an atom or bond is found in the molecule list.
    if (!ZBneed(static_cast<PropArg>(kM_NATOMS), as_major(ens), 0, ef, nullptr)) return nullptr;
    zkit_chemobj *mol = ZBfindMolecule(obj);
    if (!mol || mol->control != &ens->m) return nullptr;
    const int num = molecule_number(ens, mol, ef);
    // The atom count is only tested for being available; the copy itself goes by the number.
    if (num < 0 || molecule_atoms(ens, mol, ef) < 0) return nullptr;
    MolCopy copy(ens, ctx, ef);
    return copy.run({num});
} catch (...) {
    zkit::report_exception("ZBdupMol", ef);
    return nullptr;
}

// Fills target, or a new reaction if it is null, with copies of src's ensembles. firstens, if
// given, is an ensemble of the caller that is refilled with the first one instead of a new
// ensemble being made; it survives a failure.
zkit_reaction *ZBdupReaction2(zkit_reaction *target, zkit_ens *firstens, zkit_reaction *src,
                              ContextP ctx, ErrorFuncP ef) {
    if (!src || target == src) return nullptr;
    zkit_reaction *rx = target;
    const bool handles = holds_handle(src) || holds_handle(firstens);
    if (rx) {
        // A given target loses all its ensembles except firstens, which is refilled below.
        if (!drop_ensembles(rx, firstens, ef)) return nullptr;
    } else {
        rx = ZBcreateReaction(static_cast<int>(src->nens), handles, ctx, ef);
        if (!rx) return nullptr;
    }
    // A given target stays with the caller, emptied but for firstens; a reaction made here is
    // destroyed with the copies linked to it so far. It runs after the source's mutex is released.
    auto fail = [&]() -> zkit_reaction * {
        if (rx == target) drop_ensembles(rx, firstens, ef);
        else ZBdestroyReactionEx(rx, 0, ef);
        return nullptr;
    };
    ZBmajorObjMutexLock(src);
    ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(rx),
                           reinterpret_cast<zkit_factoryobj *>(src));
    bool ok = ZBdupChemobjListProperties(&rx->x, &src->x, rx->context, nullptr, 0, nullptr, -1,
                                         ef) != 0;
    for (uint32_t i = 0; ok && i < src->nens; i++) {
        zkit_ens *from = src->e[i];
        if (!from) continue;
        // Refilling firstens with flags 0 also takes it out of the reaction it was in, so it is
        // linked below like a new copy.
        zkit_ens *copy = i == 0 && firstens
                             ? ZBdupEns2(firstens, from, 0, nullptr, 0, 0, nullptr, 0, 0, 0,
                                         nullptr, ef)
                             : ZBdupEns(from, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, ef);
        if (!copy) {
            ok = false;
            break;
        }
        if (!holds_handle(copy) && handles) ZBallocateEnsembleHandle(nullptr, copy);
        if (!ZBlinkEnsToReaction(copy, &rx->x, nullptr, ef)) {
            // An unlinked copy has no owner and must be destroyed here; firstens belongs to the
            // caller and is spared.
            if (copy != firstens) ZBdestroyEns(copy, ef);
            ok = false;
            break;
        }
        copy->reaction = from->reaction;
    }
    ZBmajorObjMutexUnlock(src);
    return ok ? rx : fail();
}

zkit_reaction *ZBdupReaction(zkit_reaction *src, ContextP ctx, ErrorFuncP ef) {
    return ZBdupReaction2(nullptr, nullptr, src, ctx, ef);
}

// A new dataset takes over the settings, property values and, if the source has one, a handle of
// its own. A given target keeps its settings and values: it gets the display texts and authorship,
// and the copied members are appended to those it holds. On failure a given target is emptied of
// all members.
zkit_dataset *ZBdupDatasetEx(zkit_dataset *target, zkit_dataset *src, ContextP ctx,
                             ErrorFuncP ef) {
    if (!src || target == src) return nullptr;
    zkit_dataset *ds = target;
    if (!ds) {
        ds = ZBcreateDataset(ctx, ef);
        if (!ds) return nullptr;
        ds->lowwatermark = src->lowwatermark;
        ds->highwatermark = src->highwatermark;
        ds->maxsize = src->maxsize;
        ds->swapthreshold = src->swapthreshold;
        ds->sizecontrol = src->sizecontrol;
        ds->insertcontrol = src->insertcontrol;
        ds->ejectmaxrate = src->ejectmaxrate;
        ds->timeout = src->timeout;
        ds->eod = src->eod;
        ds->targeteod = src->targeteod;
        ds->accept = src->accept;
        ds->pageoffset = src->pageoffset;
        ds->pagesize = src->pagesize;
        // Running counts and worker threads belong to the source's activity, so the copy starts
        // without them.
        ds->ejectcount = 0;
        ds->ejecttime = 0;
        ds->counter = 0;
        ds->nthreads = 0;
        ds->threads = nullptr;
    }
    auto fail = [&]() -> zkit_dataset * {
        if (ds == target) ZBcleanDataset(ds, ef);
        else ZBdestroyDatasetEx(ds, 1, ef);
        return nullptr;
    };
    ZBmajorObjMutexLock(src);
    bool ok = true;
    if (ds != target) {
        // The dataset's own values live in its cells, described by the
        // member list's descriptors: both are copied.
        ok = ZBdupPropDescription(&ds->d, &src->d, ds->context, ef) &&
             ZBenlargePropColumn(as_obj(ds), nullptr, zb10::nslots(&ds->d), ef) &&
             ZBdupChemobjData(as_obj(ds), as_obj(src), ds->context, ef);
        if (ok && holds_handle(src)) ok = ZBallocateDatasetHandle(nullptr, ds) != 0;
    }
    if (ok) {
        ZBdupFactoryObjectData(reinterpret_cast<zkit_factoryobj *>(ds),
                               reinterpret_cast<zkit_factoryobj *>(src));
        ZBcopyAuthorship(&ds->author, &src->author, ds->context);
    }
    // Appending members may count as insertions, so the value is kept here and put back after the
    // loop.
    const int32_t counter = ds->counter;
    for (zkit_chemobj *m = src->d.first; ok && m; m = m->next) {
        zkit_chemobj *copy = copy_member(m, ctx, ef);
        if (!copy) {
            ok = false;
            break;
        }
        if (!ZBappendChemobjList(&ds->d, copy, 0, ef)) {
            // The copy is in no list yet; without this it would be lost.
            destroy_member(copy, ef);
            ok = false;
        }
    }
    // Copied members did not enter from outside.
    ds->counter = counter;
    // A source whose file cannot be repositioned is still copied, but the copy then has no file
    // attached.
    if (ok && src->f && (src->f->fi.flags & FI_SEEKABLE)) {
        // Paging from a file that can be repositioned needs a duplicate of
        // the file, feeding the copy.
        zkit_molfile *f = ZBdupMolfile(src->f, ds->context, ef);
        if (!f) {
            ok = false;
        } else {
            ds->f = f;
            // File and dataset refer to each other, so the duplicate has to be pointed at the
            // copy.
            f->d = ds;
        }
    }
    ZBmajorObjMutexUnlock(src);
    // The source is unlocked before the clean-up, which touches only the copy.
    if (!ok) return fail();
    ZBclearFilters(&ds->d);
    return ds;
}

zkit_dataset *ZBdupDataset(zkit_dataset *src, ContextP ctx, ErrorFuncP ef) {
    return ZBdupDatasetEx(nullptr, src, ctx, ef);
}

}  // extern "C"
