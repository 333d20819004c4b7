// Creating objects: the raw allocator of every chemical object, one
// constructor per minor class, list initialisation and the constructors of
// ensembles, reactions and datasets.
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "objects/zkit_block_copy_int.h"
#include "objects/zkit_link_int.h"
#include "objects/zkit_member_row_int.h"
#include "objects/zkit_objects_int.h"
#include "objects/zkit_row_image_int.h"
#include "objects/zkit_standin_7.h"
#include "runtime/zkit_threads_int.h"
#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_perthread_int.h"

namespace {

constexpr int kNoMemory = 1;
constexpr int kCondInit = 462;
constexpr const char *kDatasetBaseUuid = "9c8cfa9e-1aa4-11e1-beeb-001fd05f56b7";
constexpr const char *kNullUuid = "00000000-0000-0000-0000-000000000000";

EnsDefaultPropsHook g_default_props_hook = nullptr;

// A record of head + two counts + cells member pointers.
template <typename Record>
zkit_chemobj *create_with_cells(int cells, ContextP context, ErrorFuncP errfunc) {
    size_t length = offsetof(Record, objs) + static_cast<size_t>(cells) * sizeof(void *);
    zkit_chemobj *obj = zkobj::allocate_with_cells(length, ZKIT_INITSLOTS, context, errfunc);
    if (!obj) return nullptr;
    auto *rec = reinterpret_cast<Record *>(obj);
    rec->nobjs = 0;
    rec->nobjs_alloc = static_cast<uint32_t>(cells);
    return obj;
}

zkit_chemobj *create_container(int cells, int minimum, ContextP context, ErrorFuncP errfunc) {
    return create_with_cells<zkit_chemobj_container>(cells < minimum ? minimum : cells, context,
                                                     errfunc);
}

// Classes whose lists are complete from the start.
bool set_up_from_start(const zkit_objclassdesc &row) {
    switch (row.pobjclass) {
        case P_ENS:
        case P_ATOM:
        case P_BOND:
        case P_DATASET:
        case P_VERTEX:
        case P_CONNECTION:
        case P_FACTORY: return true;
        default: return (row.flags & OBJCLASS_PRESET) != 0;
    }
}

// Returns the descriptors of an empty list to the pool; what is left is an
// empty list that destruction can take.
void release_list_descriptors(zkit_control *list, ContextP context) {
    ZBcontextFree(list->propdesc, context);
    list->propdesc = nullptr;
    list->status.pvslot_alloc = 0;
    ZBdestroyChemobjListItemArray(list);
}

// Frees an object's cells and filter bytes.
void release_cells(zkit_chemobj *obj, ContextP context) { zkobj::release_cells(obj, context); }

// Frees the auxiliary lists of an ensemble whose content has been
// destroyed, so that a reset does not leak them.
void release_aux_lists(zkit_ens *ens) {
    for (int i = 0; i < ens->nauxctl; i++) {
        zkit_control *list = ens->auxctl[i];
        if (!list) continue;
        release_list_descriptors(list, ens->context);
        ZBcontextFree(list, ens->context);
    }
    ZBcontextFree(ens->auxctl, ens->context);
    ens->auxctl = nullptr;
    ens->nauxctl = 0;
}

// The lists of an ensemble in the order ZBinitEns sets them up.
constexpr int kEnsLists = 5;
constexpr zkit_control zkit_ens::*kEnsListMembers[kEnsLists] = {&zkit_ens::a, &zkit_ens::b, &zkit_ens::m,
                                                                 &zkit_ens::r, &zkit_ens::e};
zkit_control *ens_list(zkit_ens *ens, int i) { return &(ens->*kEnsListMembers[i]); }

// Where the lists lie in the record, in ens_list order, and the span of
// bytes from the first to the end of the last (they lie side by side).
constexpr size_t kEnsListOffsets[kEnsLists] = {offsetof(zkit_ens, a), offsetof(zkit_ens, b), offsetof(zkit_ens, m),
                                               offsetof(zkit_ens, r), offsetof(zkit_ens, e)};
constexpr size_t kEnsListsAt = *std::min_element(std::begin(kEnsListOffsets), std::end(kEnsListOffsets));
constexpr size_t kEnsListsBytes =
    *std::max_element(std::begin(kEnsListOffsets), std::end(kEnsListOffsets)) + sizeof(zkit_control) - kEnsListsAt;
static_assert(kEnsListsBytes == kEnsLists * sizeof(zkit_control), "the lists of an ensemble lie side by side");

// The descriptor vectors a kept ensemble record brings (in ens_list order,
// blocks of the heap layer) and the bytes each holds.
struct DescriptorVectors {
    zkit_propdesc *v[kEnsLists];
    size_t bytes[kEnsLists];

    // Reads them from the record's lists.
    void take_from(zkit_ens *ens) {
        for (int i = 0; i < kEnsLists; i++) {
            const zkit_control *list = ens_list(ens, i);
            v[i] = list->propdesc;
            bytes[i] = list->status.pvslot_alloc * sizeof(zkit_propdesc);
        }
    }
    // The vector of list i if it holds `need` bytes (taken out), else NULL.
    zkit_propdesc *take(int i, size_t need) {
        zkit_propdesc *p = v[i];
        if (!p || bytes[i] < need) return nullptr;
        v[i] = nullptr;
        return p;
    }
    // Frees those not taken.
    void drop() {
        for (zkit_propdesc *&p : v) {
            if (p) ZBfree(p);
            p = nullptr;
        }
    }
};

size_t ens_record_length() {
    return sizeof(zkit_ens) + (static_cast<size_t>(globcontrol.plookuplimit) + 1) * sizeof(uint16_t);
}

// Descriptors an ensemble's own list starts with when made by a recipe: its
// few properties fit, and a copy has that few to make.
constexpr int kOwnRoom = 4;

// Lowers the descriptor count of an ensemble's own list as trim_slot_room
// does for a member list (the ensemble's cells stay as many).
void trim_own_room(zkit_control *list, int room) {
    if (!list->propdesc) return;
    const int used = zb10::used_slots(list);
    if (room < used) room = used;
    if (room < static_cast<int>(list->status.pvslot_alloc))
        list->status.pvslot_alloc = static_cast<unsigned>(room) & 0xFFFFu;
}

// The steps of a recipe on a new ensemble: slots[i] takes the slot of
// codes[i]; false when a property cannot be attached.
bool follow(zkit_ens *ens, const zkobj::EnsRecipe &recipe, ErrorFuncP errfunc, int *slots) {
    zkobj::trim_slot_room(&ens->a, recipe.atom_room);
    zkobj::trim_slot_room(&ens->b, recipe.bond_room);
    trim_own_room(&ens->e, kOwnRoom);
    for (int i = 0; i < recipe.ncodes; i++) {
        PropAccess pac;
        if (!ZBattachProp(ZBPROP(recipe.codes[i]), ens, recipe.flags, errfunc, &pac)) return false;
        slots[i] = pac.slot;
    }
    return true;
}

// The empty ensemble every new ensemble starts as: the five lists with
// their descriptors and the default properties attached, made once by the
// ordinary construction and then copied (descriptor vectors, lookup table),
// each copy taking its own references and parameter texts.  A copy is made
// only while every definition it holds is still the current one for its
// code with the same parameter text, and while the default-property hook is
// the built-in one; otherwise the ordinary construction runs.
class EnsTemplate {
public:
    // The template, made at the first call after start-up; NULL before
    // start-up or when it could not be made.
    // The first caller builds it while any other goes the ordinary way
    // meanwhile (no thread waits on another here).
    static const EnsTemplate *get() {
        static std::atomic<int> state{0};  // 0 none, 1 being built, 2 done
        static std::atomic<const EnsTemplate *> made{nullptr};
        return once(state, made, nullptr, 0);
    }
    // The template of a recipe (see zkobj::create_prepared_ens), one per
    // `which`, made and handed out as the plain one.
    static const EnsTemplate *get(const zkobj::EnsRecipe &recipe, int which) {
        static std::atomic<int> states[zkobj::kRecipes] = {};
        static std::atomic<const EnsTemplate *> mades[zkobj::kRecipes] = {};
        if (which < 0 || which >= zkobj::kRecipes) return nullptr;
        const size_t w = static_cast<size_t>(which);
        return once(states[w], mades[w], &recipe, which + 1);
    }

    // The slots the recipe's properties were given, in its order.
    const std::vector<int> &slots() const { return slots_; }

    // Whether a copy gives what the ordinary construction gives now.  A
    // thread keeps the lists it read in each definition at the last full
    // look that found the copy current, and the generations of the
    // definitions and of the parameter lists it was found under (read
    // before the definitions): while both stay, no definition, code,
    // validity or data slot of the thread has changed, and only the
    // parameter texts are compared again (a caller may replace a list
    // without the setters).
    bool current() const {
        const uint64_t defs = zbp::definitions_generation.load(std::memory_order_acquire);
        const uint64_t params = zbp::parameters_generation.load(std::memory_order_acquire);
        Answers *kept = t_answers.try_get();
        Answer *answer = kept && attached_.size() <= kMostAttached ? &kept->of[which_] : nullptr;
        if (answer && answer->defs == defs && answer->params == params && lists_unchanged(*answer))
            return true;
        if (answer) answer->defs = 0;
        if (!check(answer ? answer->lists : nullptr)) return false;
        if (answer) {
            answer->defs = defs;
            answer->params = params;
        }
        return true;
    }

    // Sets up the lists and the lookup table of a new ensemble as copies;
    // 0 when memory runs out (the ensemble is left without descriptors).
    // bare: the molecule and ring lists as destroying them leaves them
    // (bare() must be true); kept: descriptor vectors to take first.
    int copy_into(zkit_ens *ens, ErrorFuncP errfunc, bool bare = false, DescriptorVectors *kept = nullptr) const {
        ens->rpcslot = 0;
        ens->reaction = 0;
        ens->status = 0;
        ens->control = &ens->e;
        // (the five lists in one copy of their image, then each given its
        // owner and its own descriptors)
        lists_image_copy_(reinterpret_cast<char *>(ens) + kEnsListsAt, lists_image_[bare ? 1 : 0], kEnsListsBytes);
        for (int i = 0; i < kEnsLists; i++) {
            ens_list(ens, i)->father = reinterpret_cast<zkit_majorobj *>(ens);
            if (bare && (i == kMolList || i == kRingList)) continue;
            if (!copy_descriptors(ens, i, kept)) {
                for (int j = 0; j <= i; j++) release_list_descriptors(ens_list(ens, j), ens->context);
                for (int j = i + 1; j < kEnsLists; j++) std::memset(static_cast<void *>(ens_list(ens, j)), 0, sizeof(zkit_control));
                return ZBerror(errfunc, kNoMemory);
            }
        }
        // (without parameter texts the copied descriptors hold none already:
        // only the references are taken)
        const std::vector<Attached> &attached = bare ? attached_bare_ : attached_;
        if (no_params_)
            for (const Attached &a : attached) zb10::incr_refcount(a.ps);
        else
            for (const Attached &a : attached) take(ens, a);
        ens->e.first = ens->e.last = reinterpret_cast<zkit_chemobj *>(ens);
        ens->e.n = 1;
        ens->globmodcount = globmodcount_;
        ens->bits = 0;
        ens->naltrepresentations = 0;
        ens->altrepresentations = nullptr;
        const std::vector<uint16_t> &lookup = bare ? bare_plookup_ : plookup_;
        (bare ? bare_lookup_copy_ : lookup_copy_).copy(ens->plookup, lookup.data());
        return 1;
    }

    // Whether copies can start with bare molecule and ring lists.
    bool bare() const { return has_bare_; }

    // Gives a copy's first atom and bond the rows they would take; false
    // (rows untouched) without them.
    bool rows(zkobj::MemberRow *atom, zkobj::MemberRow *bond) const {
        if (!has_rows_ || !atom || !bond) return false;
        *atom = atom_row_;
        *bond = bond_row_;
        return true;
    }

    // Gives the bare molecule and ring lists of a copy the descriptors a
    // full copy has; 0 when memory runs out (the lists stay bare).
    int dress(zkit_ens *ens, ErrorFuncP errfunc) const {
        if (!copy_list(ens, kMolList)) return ZBerror(errfunc, kNoMemory);
        if (!copy_list(ens, kRingList)) {
            release_list_descriptors(&ens->m, ens->context);
            ens->m = bare_[0];
            ens->m.father = reinterpret_cast<zkit_majorobj *>(ens);
            return ZBerror(errfunc, kNoMemory);
        }
        for (const Attached &a : attached_)
            if (a.list == kMolList || a.list == kRingList) {
                take(ens, a);
                if (a.pid < plookup_.size()) ens->plookup[a.pid] = plookup_[a.pid];
            }
        return 1;
    }

private:
    static constexpr int kMolList = 2, kRingList = 3;  // in ens_list order

    // A thread's last finding of current() for each template: the
    // generations it was found under (defs 0: none)
    // and the lists it read.
    static constexpr size_t kMostAttached = 24;
    struct Answer {
        uint64_t defs = 0, params = 0;
        // the thread's own list and the standard list of each attached
        // definition, in pairs
        char *const *lists[2 * kMostAttached] = {};
    };
    static constexpr int kTemplates = 1 + zkobj::kRecipes;  // the plain one first
    struct Answers {
        Answer of[kTemplates];
    };
    static constinit zkit::PerThread<Answers> t_answers;

    static bool same_params(const char *params, const char *kept) {
        return params == kept || (params && kept && !std::strcmp(params, kept));
    }

    // Whether the lists answer notes still give the attached definitions'
    // parameter texts (without any when the template holds none: a test of
    // all the lists at once).
    bool lists_unchanged(const Answer &answer) const {
        const size_t n = 2 * attached_.size();
        char *const *const *lists = answer.lists;
        if (no_params_) {
            // (two lists a round, each into its own sum: n is even)
            uintptr_t any = 0, other = 0;
            for (size_t i = 0; i < n; i += 2) {
                any |= reinterpret_cast<uintptr_t>(*lists[i]);
                other |= reinterpret_cast<uintptr_t>(*lists[i + 1]);
            }
            return (any | other) == 0;
        }
        for (size_t i = 0; i < n; i += 2) {
            const char *own = *lists[i];
            if (!same_params(own ? own : *lists[i + 1], attached_[i / 2].params)) return false;
        }
        return true;
    }

    // Whether a copy gives what the ordinary construction gives now, each
    // definition looked at (the calling thread's data slots claimed and, if
    // lists is not NULL, the lists read noted there as Answer notes them).
    bool check(char *const **lists) const {
        const pthread_t self = pthread_self();
        // (the code array's length and the array read once for all the
        // entries, the length first: a grown array is stored before its
        // length, so the array read then holds at least that many codes)
        const uint32_t alloc = __atomic_load_n(&globcontrol.propdb.codealloc, __ATOMIC_ACQUIRE);
        PropDefinitionP *const codes = __atomic_load_n(&globcontrol.propdb.codes, __ATOMIC_ACQUIRE);
        if (!codes) return attached_.empty();
        for (const Attached &a : attached_) {
            // The definition is compared before it is read: the template
            // holds no reference, so a deleted one may be gone.
            PropDefinitionP ps = a.ps;
            if (a.pid == 0 || a.pid >= alloc || __atomic_load_n(&codes[a.pid], __ATOMIC_ACQUIRE) != ps ||
                !ps->pvalid)
                return false;
            // (the thread's own slot looked up here, the first one tried
            // first; only a thread without one asks for it to be claimed)
            int tds = __atomic_load_n(&ps->ptdata[0].tid, __ATOMIC_ACQUIRE) == self ? 0 : own_thread_slot(ps, self);
            if (tds < 0) tds = ZBgetCurrentPropertyThreadDataSlot(ps);
            if (tds < 0) return false;
            const char *params = ps->ptdata[tds].parameters ? ps->ptdata[tds].parameters : ps->parameters;
            if (!same_params(params, a.params)) return false;
            if (lists) {
                *lists++ = &ps->ptdata[tds].parameters;
                *lists++ = &ps->parameters;
            }
        }
        return true;
    }


    // The thread data slot a definition holds for thread self, or -1 (read
    // as ZBgetCurrentPropertyThreadDataSlot finds an owned one).
    static int own_thread_slot(PropDefinitionP ps, pthread_t self) {
        for (int i = 0; i < ZB_MAXPROPTHREADS; ++i)
            if (__atomic_load_n(&ps->ptdata[i].tid, __ATOMIC_ACQUIRE) == self) return i;
        return -1;
    }

    // List i of ens as a copy of the template's (descriptors without
    // references or parameter texts yet); false when memory runs out.
    bool copy_list(zkit_ens *ens, int i) const {
        zkit_control *dst = ens_list(ens, i);
        *dst = lists_[i];
        dst->father = reinterpret_cast<zkit_majorobj *>(ens);
        return copy_descriptors(ens, i);
    }

    // The descriptors of list i of ens (which holds the template's list
    // otherwise) as copies of the template's, in the kept vector of the
    // list where it serves; false when memory runs out (the list left
    // without descriptors).
    bool copy_descriptors(zkit_ens *ens, int i, DescriptorVectors *kept = nullptr) const {
        zkit_control *dst = ens_list(ens, i);
        const zkit_control &src = lists_[i];
        const size_t bytes = src.status.pvslot_alloc * sizeof(zkit_propdesc);
        void *block = kept ? kept->take(i, bytes) : nullptr;
        if (!block && !ens->context) block = zkobj::take_spare(bytes);
        dst->propdesc = static_cast<zkit_propdesc *>(block ? block : ZBcontextMalloc(bytes, ens->context));
        if (!dst->propdesc) return false;
        list_copies_[i].copy(dst->propdesc, src.propdesc);
        return true;
    }

    // The copy of a block whose bytes from some point on repeat: the bytes
    // before that point copied, the rest stored from registers (a store
    // each 32 bytes instead of a load and a store).  The descriptors past
    // the few a template holds are all the cleared descriptor, and most
    // entries of the lookup table are zeroes.
    struct TailCopy {
        size_t live = 0, bytes = 0;       // bytes copied, bytes in all
        zkobj::BlockCopy head = nullptr;  // copies the first live bytes
        zkobj::BlockZero zeroes = nullptr;  // zeroes the rest, or
        bool pairs = false;               // the rest is entries like pair
        alignas(32) unsigned char pair[zkobj::blockcopy::kPair] = {};

        // For a block whose last bytes are zeroes.
        void pick_zeroes(const void *block, size_t n) {
            const auto *b = static_cast<const unsigned char *>(block);
            size_t last = n;
            while (last > 0 && !b[last - 1]) last--;
            // (the copied part ends at a 32-byte boundary; a tail of under
            // 64 bytes is copied with the rest)
            live = std::min(n, (last + 31u) & ~size_t{31u});
            if (n - live < 64 || !wide()) live = n;
            bytes = n;
            head = live ? zkobj::block_copy_for(live) : nullptr;
            zeroes = live < n ? zkobj::blockcopy::pick_zero_any(n - live) : nullptr;
        }
        // For a descriptor vector whose last descriptors are all alike.
        void pick_descriptors(const zkit_propdesc *v, unsigned count) {
            static_assert(sizeof *v == zkobj::blockcopy::kPairEntry, "the pair fill is made for descriptors");
            unsigned k = count;
            while (k > 0 && !std::memcmp(static_cast<const void *>(&v[k - 1]), static_cast<const void *>(&v[count - 1]),
                                         sizeof *v))
                k--;
            bytes = count * sizeof *v;
            pairs = wide() && count - k >= 2;
            live = pairs ? k * sizeof *v : bytes;
            head = live ? zkobj::block_copy_for(live) : nullptr;
            if (pairs) {
                std::memcpy(pair, static_cast<const void *>(&v[count - 1]), sizeof *v);
                std::memcpy(pair + sizeof *v, static_cast<const void *>(&v[count - 1]), sizeof *v);
            }
        }
        void copy(void *to, const void *from) const {
            if (head) head(to, from, live);
#ifdef ZKIT_WIDE_BLOCK_COPIES
            if (pairs) zkobj::blockcopy::fill_pairs(static_cast<char *>(to) + live, pair, bytes - live);
#endif
            if (zeroes) zeroes(static_cast<char *>(to) + live, bytes - live);
        }
        static bool wide() {
#ifdef ZKIT_WIDE_BLOCK_COPIES
            return zkobj::blockcopy::has_wide_moves();
#else
            return false;
#endif
        }
    };

    struct Attached {
        int list, slot;         // list (ens_list order) and descriptor
        zkit_control zkit_ens::*member;  // that list in an ensemble
        PropCode pid;           // the code of the definition
        PropDefinitionP ps;     // the definition attached there
        const char *params;     // its parameter text, or NULL
    };

    // The copy's own parameter text and reference of an attached definition.
    static void take(zkit_ens *ens, const Attached &a) {
        zkit_propdesc &d = (ens->*a.member).propdesc[a.slot];
        d.metadata.parameters = a.params ? ZBdupString(a.params, ens->context) : nullptr;
        zb10::incr_refcount(a.ps);
    }

    static const EnsTemplate *once(std::atomic<int> &state, std::atomic<const EnsTemplate *> &made,
                                   const zkobj::EnsRecipe *recipe, int which) {
        if (!globcontrol.propdb.codes || g_default_props_hook != ZBattachEnsDefaultProperties)
            return nullptr;
        if (state.load(std::memory_order_acquire) != 2) {
            int none = 0;
            if (!state.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) return nullptr;
            made.store(make(recipe, which), std::memory_order_release);
            state.store(2, std::memory_order_release);
        }
        const EnsTemplate *t = made.load(std::memory_order_acquire);
        return t && t->usable_ && t->limit_ == globcontrol.plookuplimit ? t : nullptr;
    }

    // The template, kept for the life of the process with the ensemble it
    // was taken from (never handed out); NULL when none could be built.
    static const EnsTemplate *make(const zkobj::EnsRecipe *recipe, int which) {
        auto *t = new (std::nothrow) EnsTemplate;
        if (!t) return nullptr;
        t->which_ = which;
        auto *ens = static_cast<zkit_ens *>(ZBcalloc(ens_record_length()));
        if (!ens) {
            delete t;
            return nullptr;
        }
        ZBinitFactoryobj(reinterpret_cast<zkit_factoryobj *>(ens));
        ZBmajorObjMutexInit(ens);
        if (!ZBinitEns(ens, 0, nullptr)) {
            // What a failed construction leaves is an empty ensemble.
            ZBmajorObjMutexDestroy(ens);
            release_cells(reinterpret_cast<zkit_chemobj *>(ens), nullptr);
            ZBfree(ens);
            delete t;
            return nullptr;
        }
        t->record_ = ens;
        if (recipe) {
            // (a recipe that cannot be followed leaves the record kept and
            // the template unused)
            t->slots_.assign(static_cast<size_t>(recipe->ncodes), -1);
            if (!follow(ens, *recipe, nullptr, t->slots_.data())) return t;
        }
        t->usable_ = t->capture(ens);
        if (t->usable_ && recipe && recipe->mol_ring_check) t->take_bare(recipe->mol_ring_check);
        if (t->usable_ && recipe) t->take_rows();
        return t;
    }

    // Takes the lists of an ensemble just built; false when it holds
    // anything a copy could not reproduce (members, cells, index arrays,
    // auxiliary lists, slot data beyond the definition and its parameters).
    bool capture(zkit_ens *ens) {
        if (ens->nauxctl || ens->auxctl || ens->e.n != 1 || ens->status || ens->bits) return false;
        limit_ = globcontrol.plookuplimit;
        globmodcount_ = ens->globmodcount;
        for (int i = 0; i < kEnsLists; i++) {
            const zkit_control *l = ens_list(ens, i);
            if (!l->propdesc || l->array || (i < kEnsLists - 1 && l->n)) return false;
            for (unsigned k = 0; k < l->status.pvslot_alloc; k++) {
                const zkit_propdesc &d = l->propdesc[k];
                if (!d.ps) continue;
                const PropMetadata &m = d.metadata;
                if (i == kEnsLists - 1 || m.info || m.comments || m.dim || d.status.keyvalid ||
                    d.status.maxvalid || d.status.minvalid || d.threadmp || d.threaderror)
                    return false;
                attached_.push_back({i, static_cast<int>(k), kEnsListMembers[i], d.ps->pid, d.ps,
                                     m.parameters});
            }
            lists_[i] = *l;
            lists_[i].first = lists_[i].last = nullptr;
            lists_[i].father = nullptr;
            list_copies_[i].pick_descriptors(l->propdesc, l->status.pvslot_alloc);
        }
        // The copies take their own references; the template keeps none.
        for (const Attached &a : attached_) {
            if (a.params) no_params_ = false;
            ZBdecrPropRefcount(a.ps);
            if (a.list != kMolList && a.list != kRingList) attached_bare_.push_back(a);
        }
        plookup_.assign(ens->plookup, ens->plookup + limit_ + 1);
        lookup_copy_.pick_zeroes(plookup_.data(), plookup_.size() * sizeof(uint16_t));
        bare_lookup_copy_ = lookup_copy_;
        // (the bare image is taken with the bare lists, by take_bare)
        take_lists_image(0);
        return true;
    }

    // The molecule and ring lists of a copy as the maker's announcement
    // (check) and their destruction leave them, taken from a copy that went
    // through both; their modification counts one short of that, as the
    // maker's destruction counts one more.
    void take_bare(uint32_t check) {
        with_scratch_copy([&](zkit_ens *scratch) {
            ZBcheckEnsProps(scratch, check);
            if (ZBdestroyMolecules(scratch, 0, nullptr) && ZBdestroyRings(scratch, 0, nullptr) &&
                !scratch->m.propdesc && !scratch->r.propdesc) {
                bare_[0] = scratch->m;
                bare_[1] = scratch->r;
                // The lookup entries of the molecule and ring definitions
                // go with their lists.
                bare_plookup_ = plookup_;
                for (const Attached &a : attached_)
                    if ((a.list == kMolList || a.list == kRingList) && a.pid < bare_plookup_.size())
                        bare_plookup_[a.pid] = scratch->plookup[a.pid];
                bare_lookup_copy_.pick_zeroes(bare_plookup_.data(), bare_plookup_.size() * sizeof(uint16_t));
                for (zkit_control &l : bare_) {
                    l.father = nullptr;
                    l.modcount--;
                }
                take_lists_image(1);
                has_bare_ = true;
            }
        });
    }

    // Gives o (a member of list whose row was just taken) the label cell a
    // new record gets from the list's defaults, and takes the row again.
    static bool default_label(zkit_control *list, zkit_chemobj *o, zkobj::MemberRow &row) {
        const int slot = row.slot();
        zkit_chemobj *fresh = zkobj::allocate_with_cells(sizeof(zkit_bond) + 2 * sizeof(void *),
                                                         zkobj::member_cells(list), nullptr, nullptr);
        if (!fresh) return false;
        const bool ok = slot < o->pvslot_alloc && slot < fresh->pvslot_alloc &&
                        zklink::add_defaults(list, fresh, nullptr);
        if (ok) o->pval[slot] = fresh->pval[slot];
        zklink::free_record(fresh, nullptr);
        if (!ok || !row.take(list, o)) return false;
        row.set_slot(slot);
        return true;
    }

    // The rows the first atom and the first bond of a copy take when they
    // are linked the general way, taken from a copy so linked.
    void take_rows() {
        with_scratch_copy([&](zkit_ens *scratch) {
            zkit_atom *ends[2] = {nullptr, nullptr};
            bool linked = true;
            for (zkit_atom *&a : ends) {
                a = reinterpret_cast<zkit_atom *>(
                    zkobj::create_atom(4, zkobj::member_cells(&scratch->a), nullptr, nullptr));
                if (!a || !zklink::link_atom(a, scratch, 0, atom_row_, nullptr)) {
                    if (a && !reinterpret_cast<zkit_chemobj *>(a)->control)
                        zklink::free_record(reinterpret_cast<zkit_chemobj *>(a), nullptr);
                    linked = false;
                    break;
                }
            }
            zkit_bond *bond = linked && atom_row_.slot() >= 0
                                  ? zklink::link_bond(scratch, 2, ends, nullptr, bond_row_, nullptr)
                                  : nullptr;
            // A row holds its first member's label; the label a first
            // member is given counts the labels already there, so the rows
            // hold the default a record starts with instead.
            has_rows_ = bond && bond_row_.slot() >= 0 &&
                        default_label(&scratch->a, reinterpret_cast<zkit_chemobj *>(ends[0]), atom_row_) &&
                        default_label(&scratch->b, reinterpret_cast<zkit_chemobj *>(bond), bond_row_);
        });
    }

    // Runs work on a copy of the template made into a scratch ensemble, then
    // destroys the copy.
    template <class Work>
    void with_scratch_copy(Work &&work) {
        auto *scratch = static_cast<zkit_ens *>(ZBcalloc(ens_record_length()));
        if (!scratch) return;
        ZBinitFactoryobj(reinterpret_cast<zkit_factoryobj *>(scratch));
        ZBmajorObjMutexInit(scratch);
        if (copy_into(scratch, nullptr)) {
            work(scratch);
            ZBdestroyEnsembleData(scratch, 0, 0, nullptr);
        }
        ZBmajorObjMutexDestroy(scratch);
        release_cells(reinterpret_cast<zkit_chemobj *>(scratch), nullptr);
        ZBfree(scratch);
    }

    // The image of the five lists of a copy (full: the template's lists;
    // bare: with the bare molecule and ring lists), without owners or
    // descriptors.
    void take_lists_image(int which) {
        for (int i = 0; i < kEnsLists; i++) {
            zkit_control l = which && (i == kMolList || i == kRingList) ? bare_[i == kMolList ? 0 : 1] : lists_[i];
            l.father = nullptr;
            l.propdesc = nullptr;
            std::memcpy(lists_image_[which] + (kEnsListOffsets[i] - kEnsListsAt), static_cast<const void *>(&l),
                        sizeof l);
        }
    }

    zkit_ens *record_ = nullptr;  // the ensemble taken: it holds the
                                  // descriptors and parameter texts
    bool usable_ = false;         // the ensemble could be taken as template
    zkit_control lists_[kEnsLists];
    // (the copies of their descriptor vectors and of the lookup tables,
    // picked for their contents when they are taken)
    TailCopy list_copies_[kEnsLists];
    TailCopy lookup_copy_, bare_lookup_copy_;
    std::vector<Attached> attached_;
    std::vector<Attached> attached_bare_;  // those outside the molecule and ring lists
    std::vector<uint16_t> plookup_;
    std::vector<int> slots_;
    zkit_control bare_[2] = {};  // molecule and ring lists as destroyed
    alignas(32) unsigned char lists_image_[2][kEnsListsBytes] = {};  // see take_lists_image
    zkobj::BlockCopy lists_image_copy_ = zkobj::block_copy_for(kEnsListsBytes);
    std::vector<uint16_t> bare_plookup_;  // the lookup table with them
    bool has_bare_ = false;
    zkobj::MemberRow atom_row_, bond_row_;  // first atom's and bond's rows
    bool has_rows_ = false;
    int limit_ = 0;
    uint32_t globmodcount_ = 1;
    int which_ = 0;  // index of the template in t_answers
    bool no_params_ = true;  // no attached definition has a parameter text
};

constinit zkit::PerThread<EnsTemplate::Answers> EnsTemplate::t_answers;

}  // namespace

// Minor objects are one block each: the record, then its cells, then its
// filter bytes.  One allocation and one release per object instead of
// three, and an object's values lie next to its links.
static_assert(sizeof(PropValue) == 16 && alignof(PropValue) <= 16, "cells follow a 16-byte head");

namespace {

// A block of `bytes` bytes of zeroes from the pool (the heap without one),
// as ZBcontextCalloc gives it; NULL when memory ran out.  Up to 1 KiB the
// zeroes are stored by the routine picked for the size.
void *zeroed_block(size_t bytes, zkobj::BlockZero zero, ContextP context) {
    if (bytes == 0 || bytes > zkobj::blockcopy::kStraight) return ZBcontextCalloc(bytes, context);
    void *p = ZBcontextMalloc(bytes, context);
    if (p) zero(p, bytes);
    return p;
}
void *zeroed_block(size_t bytes, ContextP context) {
    return zeroed_block(bytes, zkobj::blockcopy::pick_zero(bytes), context);
}

}  // namespace

bool zkobj::room_for_members(const zkit_control *list, long count, size_t bytes, ErrorFuncP errfunc) {
    const long held = list ? static_cast<long>(list->n) : 0;
    if (count <= 0 || (count <= INT32_MAX - held && zkmem::could_hold(static_cast<size_t>(count), bytes)))
        return true;
    ZBerror(errfunc, kNoMemory);
    return false;
}

zkit_chemobj *zkobj::allocate_with_cells(size_t length, int cells, ContextP context,
                                         ErrorFuncP errfunc) {
    if (length < sizeof(zkit_chemobj)) length = sizeof(zkit_chemobj);
    if (cells < 0) cells = 0;
    const size_t head = (length + 15u) & ~static_cast<size_t>(15u);
    const size_t n = static_cast<size_t>(cells);
    const size_t bytes = head + n * sizeof(PropValue) + n;
    // (records of an ensemble without a pool straight from the heap layer)
    auto *obj = static_cast<zkit_chemobj *>(zeroed_block(bytes, context));
    if (!obj) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    obj->pval = reinterpret_cast<PropValue *>(reinterpret_cast<char *>(obj) + head);
    obj->ok = reinterpret_cast<uint8_t *>(obj->pval + n);
    obj->pvslot_alloc = static_cast<uint16_t>(cells);
    obj->cellflags = ZKIT_CELLS_INLINE;
    return obj;
}

zkobj::BlockCopy zkobj::block_copy_for(size_t bytes) { return blockcopy::pick(bytes); }
zkobj::BlockCopy zkobj::block_copy_for(const void *block, size_t bytes) { return blockcopy::pick_for(block, bytes); }
zkobj::BlockZero zkobj::block_zero_for(size_t bytes) { return blockcopy::pick_zero(bytes); }

bool zkobj::RowImage::build(const MemberRow &row, size_t length, int cells) {
    row_ = nullptr;
    const int n = row.count();
    if (cells < 0 || n < 0 || n > cells) return false;
    const size_t head = (std::max(length, sizeof(zkit_chemobj)) + 15u) & ~static_cast<size_t>(15u);
    const size_t c = static_cast<size_t>(cells);
    const size_t bytes = head + c * sizeof(PropValue) + c;
    if (bytes > kBytes) return false;
    // The block as allocate_with_cells leaves it (its two pointers are the
    // record's own, set when it is copied), with the row put into it.
    blockcopy::pick_zero(bytes)(block_, bytes);
    auto *o = reinterpret_cast<zkit_chemobj *>(block_);
    o->pvslot_alloc = static_cast<uint16_t>(cells);
    o->cellflags = ZKIT_CELLS_INLINE;
    if (n) {
        std::memcpy(block_ + head, row.cells(), static_cast<size_t>(n) * sizeof(PropValue));
        std::memcpy(block_ + head + c * sizeof(PropValue), row.filter_bytes(), static_cast<size_t>(n));
    }
    row_ = &row;
    version_ = row.version();
    length_ = length;
    cells_ = cells;
    head_ = head;
    okat_ = head + c * sizeof(PropValue);
    bytes_ = bytes;
    class_ = zkmem::BlockRun::class_of(bytes);
    copy_ = &first_copy;
    return true;
}

zkit_chemobj *zkobj::create_atom(int bonds, int cells, ContextP context, ErrorFuncP errfunc) {
    if (bonds < 0) bonds = 4;
    size_t length = offsetof(zkit_atom, bonds) + static_cast<size_t>(bonds) * sizeof(zkit_bond *);
    zkit_chemobj *obj = allocate_with_cells(length, cells, context, errfunc);
    if (!obj) return nullptr;
    reinterpret_cast<zkit_atom *>(obj)->nabonds_alloc = static_cast<uint32_t>(bonds);
    return obj;
}

zkit_chemobj *zkobj::create_bond(int atoms, int cells, ContextP context, ErrorFuncP errfunc) {
    if (atoms < ZKIT_MINCAP_BOND) atoms = ZKIT_MINCAP_BOND;
    size_t length = offsetof(zkit_bond, atoms) + static_cast<size_t>(atoms) * sizeof(zkit_atom *);
    zkit_chemobj *obj = allocate_with_cells(length, cells, context, errfunc);
    if (!obj) return nullptr;
    reinterpret_cast<zkit_bond *>(obj)->nbatoms_alloc = static_cast<uint32_t>(atoms);
    return obj;
}

void zkobj::trim_slot_room(zkit_control *list, int room) {
    if (!list || !list->propdesc || list->n || room <= 0) return;
    const int used = zb10::used_slots(list);
    if (room < used) room = used;
    if (room < static_cast<int>(list->status.pvslot_alloc))
        list->status.pvslot_alloc = static_cast<unsigned>(room) & 0xFFFFu;
}

void zkobj::release_cells(zkit_chemobj *obj, ContextP context) {
    if (!obj) return;
    if (!(obj->cellflags & ZKIT_CELLS_INLINE)) {
        ZBcontextFree(obj->pval, context);
        ZBcontextFree(obj->ok, context);
    }
    obj->cellflags = static_cast<uint16_t>(obj->cellflags & ~ZKIT_CELLS_INLINE);
    obj->pval = nullptr;
    obj->ok = nullptr;
    obj->pvslot_alloc = 0;
}

int zkobj::take_over_head(zkit_chemobj *to, const zkit_chemobj *from, size_t headlen,
                          ContextP context, ErrorFuncP errfunc) {
    const bool mine = (to->cellflags & ZKIT_CELLS_INLINE) != 0;
    PropValue *pval = to->pval;
    uint8_t *ok = to->ok;
    const uint16_t room = mine ? to->pvslot_alloc : 0;
    const size_t n = from->pvslot_alloc;
    if (!(from->cellflags & ZKIT_CELLS_INLINE)) {
        // Cells of their own pass to the new record as they are.
        std::memcpy(static_cast<void *>(to), from, headlen);
        return 1;
    }
    if (n > room) {
        // The new record's own cells are too few: blocks of their own.
        auto *pv = static_cast<PropValue *>(ZBcontextMalloc(n * sizeof(PropValue), context));
        auto *fl = static_cast<uint8_t *>(ZBcontextMalloc(n ? n : 1, context));
        if (!pv || !fl) {
            ZBcontextFree(pv, context);
            ZBcontextFree(fl, context);
            return ZBerror(errfunc, kNoMemory);
        }
        pval = pv;
        ok = fl;
    }
    std::memcpy(static_cast<void *>(to), from, headlen);
    if (n) {
        std::memcpy(static_cast<void *>(pval), from->pval, n * sizeof(PropValue));
        std::memcpy(ok, from->ok, n);
    }
    to->pval = pval;
    to->ok = ok;
    if (n > room) {
        to->cellflags = static_cast<uint16_t>(from->cellflags & ~ZKIT_CELLS_INLINE);
    } else {
        // The cells past the copied ones are still the new record's zeroes.
        to->pvslot_alloc = room;
    }
    return 1;
}

namespace {

// The kept blocks of a thread: the smallest that serves a request is handed
// out.  Blocks of the block cache's sizes and very large ones are not kept,
// and under the address sanitizer none is, so that uses after a free are
// found.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpares = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepSpares = false;
#else
constexpr bool kKeepSpares = true;
#endif
#else
constexpr bool kKeepSpares = true;
#endif
// (trivially destroyed: a thread's frees after the guard gave the blocks
// back find it dead)
struct Spares {
    // A kept block and its usable size; the size's highest bits (sizes are
    // at most kLargest) tell a kept ensemble record: kEnsRecord, one whose
    // lists hold the descriptor vectors that go with it (see
    // zkobj::keep_spare_ens), kWithCells, one that holds its own cells too
    // (the ZKIT_INITSLOTS cells and filter bytes of a new ensemble, blocks of
    // the heap layer) in its pval and ok.
    struct Block {
        void *p;
        size_t size;
    };
    static constexpr size_t kSmallest = 1032, kLargest = 16384;
    static constexpr size_t kWithCells = ~(~size_t{0} >> 1);
    static constexpr size_t kEnsRecord = kWithCells >> 1;
    static constexpr size_t kFlags = kWithCells | kEnsRecord;
    static constexpr int kBlocks = 4;
    Block blocks[kBlocks];
    bool armed, dead;

    void release() {
        dead = true;
        for (Block &b : blocks) {
            drop_held(b.p, b.size);
            std::free(b.p);
            b = {nullptr, 0};
        }
    }
    // What a kept block of the marked size holds goes back to the heap
    // layer: a record's cells and its lists' descriptor vectors.
    static void drop_held(void *p, size_t size) {
        if (size & kWithCells) {
            auto *o = static_cast<zkit_chemobj *>(p);
            ZBfree(o->pval);
            ZBfree(o->ok);
        }
        if (size & kEnsRecord) drop_vectors(static_cast<zkit_ens *>(p));
    }
    static void drop_vectors(zkit_ens *ens) {
        for (int i = 0; i < kEnsLists; i++) {
            zkit_control *list = ens_list(ens, i);
            if (list->propdesc) ZBfree(list->propdesc);
            list->propdesc = nullptr;
            list->status.pvslot_alloc = 0;
        }
    }
};
constinit thread_local Spares t_spares = {};

}  // namespace

extern "C" void zb_release_thread_spares(void) { t_spares.release(); }

namespace {

// keep_spare, with the flags of the kept size (see Spares::Block).
bool keep_block(void *p, size_t flags) {
    Spares &s = t_spares;
    if (!kKeepSpares || !p || s.dead) return false;
    const size_t size = malloc_usable_size(p);
    if (size <= Spares::kSmallest || size > Spares::kLargest) return false;
    if (!s.armed) {
        // The blocks go back when the thread ends, by the runtime's exit
        // hook (a thread variable with a destructor would have the C
        // library record it here, which short of memory ends the process).
        zb_arm_thread_exit_hook();
        s.armed = true;
    }
    for (Spares::Block &b : s.blocks)
        if (!b.p) {
            b = {p, size | flags};
            return true;
        }
    return false;
}

// The smallest kept block of at least `bytes` bytes, taken out, or NULL
// (records last: their marked sizes are the largest, those that hold their
// cells the very last); *flags: the flags of its size.
void *take_block(size_t bytes, size_t *flags) {
    // (an empty entry has size 0: it never serves a request of a byte or
    // more, and a request of none is served as one of a byte)
    if (bytes == 0) bytes = 1;
    Spares::Block *best = nullptr;
    size_t bestsize = ~size_t{0};
    for (Spares::Block &b : t_spares.blocks)
        if ((b.size & ~Spares::kFlags) >= bytes && b.size < bestsize) {
            best = &b;
            bestsize = b.size;
        }
    if (!best) return nullptr;
    void *p = best->p;
    *flags = best->size & Spares::kFlags;
    *best = {nullptr, 0};
    return p;
}

// A kept ensemble record of at least `bytes` bytes that holds its cells,
// taken out, else take_block's block.
void *take_record(size_t bytes, size_t *flags) {
    for (Spares::Block &b : t_spares.blocks)
        if ((b.size & Spares::kWithCells) && (b.size & ~Spares::kFlags) >= bytes) {
            void *p = b.p;
            *flags = b.size & Spares::kFlags;
            b = {nullptr, 0};
            return p;
        }
    return take_block(bytes, flags);
}

}  // namespace

bool zkobj::keep_spare(void *p) { return keep_block(p, 0); }

void *zkobj::take_spare(size_t bytes) {
    size_t flags = 0;
    void *p = take_block(bytes, &flags);
    if (flags) Spares::drop_held(p, flags);
    return p;
}

bool zkobj::keep_spare_ens(zkit_chemobj *obj) {
    auto *ens = reinterpret_cast<zkit_ens *>(obj);
    // (only the cells a new ensemble starts with, in blocks of their own)
    const bool cells = !(obj->cellflags & ZKIT_CELLS_INLINE) && obj->pvslot_alloc == ZKIT_INITSLOTS &&
                       obj->pval && obj->ok;
    if (!cells) release_cells(obj, nullptr);
    // (a vector too large to keep goes now: the lists an ensemble is
    // destroyed with hold at most the atom, bond and own vectors; one of no
    // count, left so by a destroy that stopped part-way, is of a size not
    // known, and goes too)
    for (zkit_control *list : {&ens->a, &ens->b, &ens->e})
        if (list->propdesc && (list->status.pvslot_alloc == 0 ||
                               list->status.pvslot_alloc * sizeof(zkit_propdesc) > Spares::kLargest)) {
            ZBfree(list->propdesc);
            list->propdesc = nullptr;
            list->status.pvslot_alloc = 0;
        }
    if (keep_block(obj, Spares::kEnsRecord | (cells ? Spares::kWithCells : 0))) return true;
    if (cells) release_cells(obj, nullptr);
    Spares::drop_vectors(ens);
    return false;
}

namespace {

// A major object's record (zeroed) given cells and filter bytes of their
// own; NULL with error 1 when memory runs out (the record freed).
zkit_chemobj *with_own_cells(zkit_chemobj *obj, ContextP context, ErrorFuncP errfunc) {
    constexpr size_t kCells = ZKIT_INITSLOTS * sizeof(PropValue), kFilters = ZKIT_INITSLOTS;
    static const zkobj::BlockZero zero_cells = zkobj::blockcopy::pick_zero(kCells);
    static const zkobj::BlockZero zero_filters = zkobj::blockcopy::pick_zero(kFilters);
    obj->pval = static_cast<PropValue *>(zeroed_block(kCells, zero_cells, context));
    obj->ok = static_cast<uint8_t *>(zeroed_block(kFilters, zero_filters, context));
    if (!obj->pval || !obj->ok) {
        ZBerror(errfunc, kNoMemory);
        ZBcontextFree(obj->pval, context);
        ZBcontextFree(obj->ok, context);
        ZBcontextFree(obj, context);
        return nullptr;
    }
    obj->pvslot_alloc = ZKIT_INITSLOTS;
    return obj;
}

// A new ensemble: a copy of tpl, or the ordinary construction without one.
zkit_ens *create_ens(const EnsTemplate *tpl, int withhandle, ContextP context, ErrorFuncP errfunc,
                     bool bare = false) {
    const size_t length = ens_record_length();
    size_t flags = 0;
    void *spare = context ? nullptr : take_record(length, &flags);
    // (a kept ensemble record brings its cells: they are emptied and taken
    // over, as with_own_cells would make them; and the descriptor vectors of
    // its lists, taken by the copy of the template where they serve and
    // freed otherwise)
    const bool kept = (flags & Spares::kWithCells) != 0;
    PropValue *keptpv = nullptr;
    uint8_t *keptok = nullptr;
    if (kept) {
        keptpv = static_cast<zkit_chemobj *>(spare)->pval;
        keptok = static_cast<zkit_chemobj *>(spare)->ok;
    }
    DescriptorVectors vectors = {};
    if (flags & Spares::kEnsRecord) vectors.take_from(static_cast<zkit_ens *>(spare));
    // (a copy of the template writes the whole lookup table that follows
    // the record)
    if (spare) {
        static const zkobj::BlockZero zero_record = zkobj::blockcopy::pick_zero(sizeof(zkit_ens));
        if (tpl)
            zero_record(spare, sizeof(zkit_ens));
        else
            std::memset(spare, 0, length);
    }
    zkit_chemobj *made = nullptr;
    if (kept) {
        made = static_cast<zkit_chemobj *>(spare);
        // (by the routines picked for the two sizes, as with_own_cells
        // zeroes new ones)
        static const zkobj::BlockZero zero_cells = zkobj::blockcopy::pick_zero(ZKIT_INITSLOTS * sizeof(PropValue));
        static const zkobj::BlockZero zero_filters = zkobj::blockcopy::pick_zero(ZKIT_INITSLOTS);
        zero_cells(keptpv, ZKIT_INITSLOTS * sizeof(PropValue));
        zero_filters(keptok, ZKIT_INITSLOTS);
        made->pval = keptpv;
        made->ok = keptok;
        made->pvslot_alloc = ZKIT_INITSLOTS;
    } else {
        made = spare ? with_own_cells(static_cast<zkit_chemobj *>(spare), nullptr, errfunc)
                     : ZBallocateChemobj(length, context, errfunc);
    }
    auto *ens = reinterpret_cast<zkit_ens *>(made);
    if (!ens) {
        vectors.drop();
        return nullptr;
    }
    ens->context = context;
    ens->handle[0] = '\0';
    ZBinitFactoryobj(reinterpret_cast<zkit_factoryobj *>(ens));
    ZBinitFailureMemory(&ens->failure_memory);
    // The object mutex is made once, with the record: a reset of a live
    // ensemble must not re-initialise a mutex that may be held.
    ZBmajorObjMutexInit(ens);
    const bool set_up = tpl ? tpl->copy_into(ens, errfunc, bare, &vectors) : ZBinitEns(ens, 0, errfunc);
    vectors.drop();
    if (!set_up) {
        ZBmajorObjMutexDestroy(ens);
        release_cells(reinterpret_cast<zkit_chemobj *>(ens), context);
        ZBcontextFree(ens, context);
        return nullptr;
    }
    // Counted before the handle: destroying it after a failed handle counts
    // it off again.
    __atomic_add_fetch(&globcontrol.nens, 1, __ATOMIC_RELAXED);
    zb_register_live_object(ens);
    if (withhandle && !ZBallocateEnsembleHandle(nullptr, ens)) {
        ZBdestroyEns(ens, errfunc);
        return nullptr;
    }
    return ens;
}

}  // namespace

zkit_ens *zkobj::create_prepared_ens(const EnsRecipe &recipe, int which, int withhandle, ContextP context,
                                     ErrorFuncP errfunc, int *slots, bool *bare, MemberRow *atom_row,
                                     MemberRow *bond_row) {
    if (bare) *bare = false;
    const EnsTemplate *tpl = EnsTemplate::get(recipe, which);
    if (tpl && tpl->current()) {
        const bool b = bare && tpl->bare();
        zkit_ens *ens = create_ens(tpl, withhandle, context, errfunc, b);
        if (ens) {
            std::copy(tpl->slots().begin(), tpl->slots().end(), slots);
            if (bare) *bare = b;
            tpl->rows(atom_row, bond_row);
        }
        return ens;
    }
    const EnsTemplate *plain = EnsTemplate::get();
    zkit_ens *ens = create_ens(plain && plain->current() ? plain : nullptr, withhandle, context, errfunc);
    if (ens && !follow(ens, recipe, errfunc, slots)) {
        ZBdestroyEns(ens, nullptr);
        return nullptr;
    }
    return ens;
}


extern "C" {

zkit_chemobj *ZBallocateChemobj(size_t length, ContextP context, ErrorFuncP errfunc) {
    if (length < sizeof(zkit_chemobj)) length = sizeof(zkit_chemobj);
    auto *obj = static_cast<zkit_chemobj *>(ZBcontextCalloc(length, context));
    if (!obj) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    return with_own_cells(obj, context, errfunc);
}

zkit_chemobj *ZBcreateAtom(int cells, ContextP context, ErrorFuncP errfunc) {
    return zkobj::create_atom(cells, ZKIT_INITSLOTS, context, errfunc);
}

zkit_chemobj *ZBcreateBond(int cells, ContextP context, ErrorFuncP errfunc) {
    return zkobj::create_bond(cells, ZKIT_INITSLOTS, context, errfunc);
}

zkit_chemobj *ZBcreateRing(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_RING, context, errfunc);
}
zkit_chemobj *ZBcreateSigma(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_SIGMA, context, errfunc);
}
zkit_chemobj *ZBcreatePi(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_PI, context, errfunc);
}
zkit_chemobj *ZBcreateGroup(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_GROUP, context, errfunc);
}
zkit_chemobj *ZBcreateRingsystem(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_RINGSYSTEM, context, errfunc);
}
zkit_chemobj *ZBcreateSurface(int cells, ContextP context, ErrorFuncP errfunc) {
    return create_container(cells, ZKIT_MINCAP_SURFACE, context, errfunc);
}
zkit_chemobj *ZBcreateMolecule(ContextP context, ErrorFuncP errfunc) {
    return zkobj::allocate_with_cells(sizeof(zkit_mol), ZKIT_INITSLOTS, context, errfunc);
}

namespace {

// A list of the class in objclasstab row `row`, set up empty.
int init_list_of_row(zkit_control *list, int row, zkit_majorobj *father, ErrorFuncP errfunc) {
    list->first = list->last = nullptr;
    list->n = 0;
    list->array = nullptr;
    list->array_alloc = 0;
    list->bitsused = 0;
    list->modcount = 1;
    list->nunusual = 0;
    list->unusualmod = 0;
    list->typedata = &objclasstab[row];
    list->father = father;
    std::memset(&list->status, 0, sizeof list->status);
    list->status.setup = set_up_from_start(objclasstab[row]) ? 1 : 0;
    list->propdesc = ZBcreatePropdescVector(ZKIT_INITSLOTS, father ? father->context : nullptr,
                                            errfunc);
    if (!list->propdesc) return 0;
    list->status.pvslot_alloc = ZKIT_INITSLOTS;
    list->status.slotmark = 1;  // no descriptor holds a definition yet
    if (objclasstab[row].pobjclass == P_ATOM) ZBreserveBitSlot(list, nullptr);
    return 1;
}

}  // namespace

int ZBinitChemobjList(zkit_control *list, const char *classname, zkit_majorobj *father,
                      ErrorFuncP errfunc) {
    if (!list) return 0;
    int row = ZBdecodeObjectClass(classname, 1);
    if (row < 0) return 0;
    return init_list_of_row(list, row, father, errfunc);
}

int ZBinitEmbeddedObjectChemobjList(zkit_majorobj *major, zkit_control *list,
                                    const char *classname, ErrorFuncP errfunc) {
    if (!major || !list) return 0;
    major->next = major->prev = nullptr;
    major->control = list;
    if (!ZBinitChemobjList(list, classname, major, errfunc)) return 0;
    list->first = list->last = reinterpret_cast<zkit_chemobj *>(major);
    list->n = 1;
    if (!ZBenlargePropColumn(reinterpret_cast<zkit_chemobj *>(major), nullptr,
                             list->status.pvslot_alloc, errfunc))
        return 0;
    major->bits = 0;
    ZBmajorObjMutexInit(major);
    return 1;
}

int ZBinitFactoryobj(zkit_factoryobj *major) {
    if (!major) return 0;
    major->gx = major->gy = -1;
    major->gflags = 0;
    major->graphics = major->panel = nullptr;
    major->gheader = major->gfooter = major->gtooltip = nullptr;
    return 1;
}

int ZBinitNetworkInterface(NetworkInterface *netif) {
    if (!netif) return 0;
    netif->port = -1;
    netif->fd = -1;
    netif->keyphrase = nullptr;
    netif->cmd = nullptr;
    std::memset(&netif->watch_tid, 0, sizeof netif->watch_tid);
    return 1;
}

EnsDefaultPropsHook ZBsetEnsDefaultPropsHook(EnsDefaultPropsHook hook) {
    EnsDefaultPropsHook old = g_default_props_hook;
    g_default_props_hook = hook;
    return old;
}

int ZBinitEns(zkit_ens *ens, int keepensprops, ErrorFuncP errfunc) {
    if (!ens) return 0;
    ens->rpcslot = 0;
    ens->reaction = 0;
    ens->status = 0;
    release_aux_lists(ens);
    ens->control = &ens->e;

    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    struct {
        zkit_control *list;
        const char *name;
    } lists[] = {{&ens->a, "atoms"}, {&ens->b, "bonds"}, {&ens->m, "mols"},
                 {&ens->r, "rings"}, {&ens->e, "ens"}};
    int nlists = keepensprops ? 4 : 5;
    // The rows of the five built-in classes, decoded once: the class table's
    // rows do not move.
    static const std::array<int, 5> rows = [&] {
        std::array<int, 5> r{};
        for (int i = 0; i < 5; i++) r[static_cast<size_t>(i)] = ZBdecodeObjectClass(lists[i].name, 1);
        return r;
    }();
    for (int i = 0; i < nlists; i++) {
        int row = rows[static_cast<size_t>(i)];
        if (row < 0 || !init_list_of_row(lists[i].list, row, major, errfunc)) {
            // Leave an empty ensemble behind: the caller's pointer and any
            // dataset or reaction that holds the ensemble stay valid.
            for (int j = 0; j < i; j++) release_list_descriptors(lists[j].list, ens->context);
            return 0;
        }
    }
    ens->e.first = ens->e.last = reinterpret_cast<zkit_chemobj *>(ens);
    ens->e.n = 1;
    ens->globmodcount = 1;
    ens->bits = 0;
    ens->naltrepresentations = 0;
    ens->altrepresentations = nullptr;
    if (!ens->pval &&
        !ZBenlargePropColumn(reinterpret_cast<zkit_chemobj *>(ens), nullptr,
                             ens->e.status.pvslot_alloc, errfunc)) {
        for (int i = 0; i < nlists; i++) release_list_descriptors(lists[i].list, ens->context);
        return 0;
    }
    if (!keepensprops)
        std::memset(ens->plookup, 0,
                    (static_cast<size_t>(globcontrol.plookuplimit) + 1) * sizeof(uint16_t));
    return g_default_props_hook ? g_default_props_hook(ens, errfunc) : 1;
}

zkit_ens *ZBcreateEns(int withhandle, ContextP context, ErrorFuncP errfunc) {
    // A copy of the empty template when it is current, else the ordinary
    // construction.
    const EnsTemplate *tpl = EnsTemplate::get();
    return create_ens(tpl && tpl->current() ? tpl : nullptr, withhandle, context, errfunc);
}

int ZBinitReaction(zkit_reaction *reaction, ErrorFuncP errfunc) {
    if (!reaction) return 0;
    reaction->control = &reaction->x;
    if (!ZBinitChemobjList(&reaction->x, "reaction",
                           reinterpret_cast<zkit_majorobj *>(reaction), errfunc))
        return 0;
    reaction->x.first = reaction->x.last = reinterpret_cast<zkit_chemobj *>(reaction);
    reaction->x.n = 1;
    reaction->nens = 0;
    reaction->bits = 0;
    reaction->status = 0;
    if (!reaction->pval &&
        !ZBenlargePropColumn(reinterpret_cast<zkit_chemobj *>(reaction), nullptr,
                             reaction->x.status.pvslot_alloc, errfunc)) {
        release_list_descriptors(&reaction->x, reaction->context);
        return 0;
    }
    return 1;
}

zkit_reaction *ZBcreateReaction(int cells, int withhandle, ContextP context,
                                ErrorFuncP errfunc) {
    auto *rx = reinterpret_cast<zkit_reaction *>(
        ZBallocateChemobj(sizeof(zkit_reaction), context, errfunc));
    if (!rx) return nullptr;
    rx->context = context;
    ZBinitFactoryobj(reinterpret_cast<zkit_factoryobj *>(rx));
    ZBinitFailureMemory(&rx->failure_memory);
    rx->globmodcount = 1;
    rx->nens_alloc = static_cast<uint32_t>(cells < 4 ? 4 : cells);
    rx->e = static_cast<zkit_ens **>(ZBcontextCalloc(rx->nens_alloc * sizeof(zkit_ens *), context));
    rx->handle[0] = '\0';
    if (!rx->e) {
        ZBerror(errfunc, kNoMemory);
        release_cells(reinterpret_cast<zkit_chemobj *>(rx), context);
        ZBcontextFree(rx, context);
        return nullptr;
    }
    ZBmajorObjMutexInit(rx);
    if (!ZBinitReaction(rx, errfunc)) {
        ZBmajorObjMutexDestroy(rx);
        ZBcontextFree(rx->e, context);
        release_cells(reinterpret_cast<zkit_chemobj *>(rx), context);
        ZBcontextFree(rx, context);
        return nullptr;
    }
    __atomic_add_fetch(&globcontrol.nreactions, 1, __ATOMIC_RELAXED);
    zb_register_live_object(rx);
    if (withhandle && !ZBallocateReactionHandle(nullptr, rx)) {
        ZBdestroyReaction(rx, errfunc);
        return nullptr;
    }
    return rx;
}

int ZBinitDataset(zkit_dataset *ds, ErrorFuncP errfunc) {
    if (!ds) return 0;
    if (!ZBinitEmbeddedObjectChemobjList(reinterpret_cast<zkit_majorobj *>(ds), &ds->d,
                                         "dataset", errfunc))
        return 0;
    // The member list chains the members, never the dataset.
    ds->d.first = ds->d.last = nullptr;
    ds->d.n = 0;
    ds->dd = nullptr;
    ds->f = nullptr;
    ds->p = nullptr;
    ds->pageoffset = 0;
    ds->pagesize = 6;
    ds->timeout = -1;
    ds->counter = 0;
    ds->lowwatermark = 0;
    ds->highwatermark = 1;
    ds->maxsize = -1;
    ds->swapthreshold = globcontrol.defaultswapthreshold;
    ds->eod = 0;
    ds->targeteod = 1;
    ds->accept = 7;
    ds->sizecontrol = SIZECONTROL_AUTO;
    ds->insertcontrol = INSERTCONTROL_ADD;
    ds->ejectcount = 0;
    ds->ejectmaxrate = 1;
    ds->ejecttime = 0;
    ds->xrefs[0] = ds->xrefs[1] = ds->xrefs[2] = nullptr;
    ds->watchfunc = nullptr;
    ds->watchdata = nullptr;
    ds->nthreads = 0;
    ds->threads = nullptr;
    ds->globmodcount = 1;
    ds->handle[0] = '\0';
    ZBinitNetworkInterface(&ds->netif);
    if (pthread_cond_init(&ds->cond_insert, nullptr) != 0) {
        ZBerror(errfunc, kCondInit);
        std::fputs("failed to initialize dataset condition variable\n", stderr);
        return 0;
    }
    if (pthread_cond_init(&ds->cond_remove, nullptr) != 0) {
        pthread_cond_destroy(&ds->cond_insert);
        ZBerror(errfunc, kCondInit);
        std::fputs("failed to initialize dataset condition variable\n", stderr);
        return 0;
    }
    ZBinitFactoryobj(reinterpret_cast<zkit_factoryobj *>(ds));
    ZBinitAuthorship(&ds->author, 0, 1, ds->context);
    std::snprintf(ds->author.base_uuid, sizeof ds->author.base_uuid, "%s", kDatasetBaseUuid);
    std::snprintf(ds->author.version_uuid, sizeof ds->author.version_uuid, "%s", kNullUuid);
    std::snprintf(ds->author.instance_uuid, sizeof ds->author.instance_uuid, "%s",
                  kNullUuid);
    return 1;
}

zkit_dataset *ZBcreateDataset(ContextP context, ErrorFuncP errfunc) {
    auto *ds = static_cast<zkit_dataset *>(ZBcontextCalloc(sizeof(zkit_dataset), context));
    if (!ds) {
        ZBerror(errfunc, kNoMemory);
        return nullptr;
    }
    ds->context = context;
    ZBinitFailureMemory(&ds->failure_memory);
    if (!ZBinitDataset(ds, errfunc)) {
        if (ds->d.typedata) ZBmajorObjMutexDestroy(ds);
        release_list_descriptors(&ds->d, context);
        release_cells(reinterpret_cast<zkit_chemobj *>(ds), context);
        ZBcontextFree(ds, context);
        return nullptr;
    }
    __atomic_add_fetch(&globcontrol.ndatasets, 1, __ATOMIC_RELAXED);
    zb_register_live_object(ds);
    return ds;
}

}  // extern "C"

namespace {

// The molecule and ring lists of an ensemble made bare, as the ordinary
// construction makes them (with the built-in default properties: M_LABEL).
int dress_ordinarily(zkit_ens *ens, ErrorFuncP errfunc) {
    const int mols = ZBdecodeObjectClass("mols", 1), rings = ZBdecodeObjectClass("rings", 1);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (mols < 0 || rings < 0 || !init_list_of_row(&ens->m, mols, major, errfunc)) return 0;
    if (!init_list_of_row(&ens->r, rings, major, errfunc)) {
        release_list_descriptors(&ens->m, ens->context);
        return 0;
    }
    if (g_default_props_hook == ZBattachEnsDefaultProperties)
        return ZBattachProp(ZBPROP("M_LABEL"), ens, ATTACH_MARKVALID, errfunc, nullptr) != 0;
    return 1;
}

}  // namespace

int zkobj::dress_prepared_ens(zkit_ens *ens, const EnsRecipe &recipe, int which, ErrorFuncP errfunc) {
    const EnsTemplate *tpl = EnsTemplate::get(recipe, which);
    if (tpl && tpl->bare() && tpl->current()) return tpl->dress(ens, errfunc);
    // A definition changed since the copy was made: the lists as the
    // ordinary construction makes them now.
    return dress_ordinarily(ens, errfunc);
}
