// Property definitions: allocation, reset, duplication, owning, derived
// data, dependencies, reference counts, per-thread data slots, the
// definition lock, file-format tags and the predicates.
#include "formats/zkit_bio_int.h"
#include "io/zkit_file_int.h"
#include "properties/zkit_propdata.h"
#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <iterator>
#include <mutex>
#include <new>
#include <strings.h>
#include <vector>

using zbp::dup;
using zbp::name;

namespace {
// (defined with ZBinitPropertyThreadDataSlot)
void init_thread_slot(PropDefinitionP def, int slot, const char *interpname);

// Every text field that the record owns while PS_OWNED is set, besides the
// null texts, the five file lists and the name.
char *zkit_propdef::*const text_fields[] = {
    &zkit_propdef::pmenuname,       &zkit_propdef::poriginalname,
    &zkit_propdef::punit,           &zkit_propdef::pdescription,
    &zkit_propdef::pmagic,          &zkit_propdef::pdefault,
    &zkit_propdef::pmin,            &zkit_propdef::pmax,
    &zkit_propdef::pdepend,         &zkit_propdef::prequired,
    &zkit_propdef::phelpful,        &zkit_propdef::pwindfall,
    &zkit_propdef::penum,           &zkit_propdef::profile,
    &zkit_propdef::host,            &zkit_propdef::passwd,
    &zkit_propdef::computefuncname, &zkit_propdef::mergefuncname,
    &zkit_propdef::verifyfuncname,  &zkit_propdef::accessfuncname,
    &zkit_propdef::configfuncname,  &zkit_propdef::plogfile,
    &zkit_propdef::default_parameters, &zkit_propdef::subfields,
    &zkit_propdef::pindirect,       &zkit_propdef::purn,
    &zkit_propdef::psoftware,       &zkit_propdef::psoftwareversion,
    &zkit_propdef::pformat,         &zkit_propdef::pcharset,
    &zkit_propdef::pseparator,      &zkit_propdef::pnativename,
    &zkit_propdef::pmenugroup,      &zkit_propdef::paltmodule,
    &zkit_propdef::keyprop,         &zkit_propdef::keyindex,
    &zkit_propdef::keycolumn,       &zkit_propdef::keyenum,
    &zkit_propdef::dbref,           &zkit_propdef::pfuncsrc,
    &zkit_propdef::pprecompute,     &zkit_propdef::pregexp,
    &zkit_propdef::deletefuncname,
};

// The five file lists of a definition.
char *zkit_propdef::*const file_lists[] = {
    &zkit_propdef::computefuncobjectfile, &zkit_propdef::computefuncsourcefile,
    &zkit_propdef::pauxdata, &zkit_propdef::ptestdata, &zkit_propdef::file,
};

// Calls f on every owned text slot of the record (not the file lists, the
// parameters or the name).
template <class F>
void for_each_text(zkit_propdef *def, F f) {
    for (auto m : text_fields) f(def->*m);
    for (auto &t : def->pnull) f(t);
    for (auto &t : def->pnullrange) f(t);
}

}  // namespace

char *zbp::thread_list(const char *list) {
    if (!list) return nullptr;
    if (zkmem::hold_shared(list)) return const_cast<char *>(list);
    if (char *t = zkmem::shared_equal(list, std::strlen(list))) return t;
    return dup(list);
}

namespace {

void init_locks(zkit_propdef *def) {
    ZBrwmutexInit(&def->rwmux);
    ZBmutexInit(&def->rwmodmux, 0);
    ZBmutexInit(&def->depmux, 1);
    ZBmutexInit(&def->refmux, 1);
}

// A field's bytes in a definition record, left alone by a copy or a swap.
struct Gap {
    size_t at, size;
};

// Calls run(from, to) for every byte range of a record of total bytes that
// no gap covers (the gaps sorted first; they may overlap).
template <class Run>
void between_gaps(Gap *first, Gap *last, size_t total, Run run) {
    std::sort(first, last, [](const Gap &x, const Gap &y) { return x.at < y.at; });
    size_t pos = 0;
    for (const Gap *g = first; g != last; ++g) {
        if (g->at > pos) run(pos, g->at);
        if (g->at + g->size > pos) pos = g->at + g->size;
    }
    if (total > pos) run(pos, total);
}

// Copies every field of src into def but those that other threads change
// while a reader holds the definition lock: the reference count (atomic),
// the status word (atomic bits), the special values with their texts and
// the value type (changed under the special-value lock, copied apart), the
// per-thread slots and the locks themselves (def keeps its own).
void copy_plain_fields(zkit_propdef *def, const zkit_propdef *src) {
#define ZB_GAP(f) Gap{offsetof(zkit_propdef, f), sizeof src->f}
    Gap gaps[] = {
        ZB_GAP(pstatus),
        {offsetof(zkit_propdef, default_pval),
         offsetof(zkit_propdef, cpdinfo) - offsetof(zkit_propdef, default_pval)},
        ZB_GAP(prefcount),
        ZB_GAP(ptdata),
        {offsetof(zkit_propdef, rwmux), sizeof *src - offsetof(zkit_propdef, rwmux)},
        ZB_GAP(pvtype),
        ZB_GAP(pdefault),
        ZB_GAP(pmagic),
        ZB_GAP(pmin),
        ZB_GAP(pmax),
        ZB_GAP(pnull),
        ZB_GAP(pnullrange),
    };
#undef ZB_GAP
    auto *to = reinterpret_cast<unsigned char *>(def);
    const auto *from = reinterpret_cast<const unsigned char *>(src);
    between_gaps(std::begin(gaps), std::end(gaps), sizeof *def,
                 [&](size_t a, size_t b) { std::memcpy(to + a, from + a, b - a); });
}

void destroy_locks(zkit_propdef *def) {
    ZBrwmutexDestroy(&def->rwmux);
    ZBmutexDestroy(&def->rwmodmux);
    ZBmutexDestroy(&def->depmux);
    ZBmutexDestroy(&def->refmux);
}

void free_params(zkit_propdef *def) {
    for (int i = 0; i < ZB_MAXPROPPARAMS; ++i) {
        PropParam &p = def->params[i];
        if (p.flags & 0x2) ZBfreePropValue(&p.pv, p.pt, nullptr, nullptr);
        for (char **t : {&p.enumeration, &p.val, &p.defaultval, &p.description, &p.label,
                         &p.minval, &p.maxval, &p.regexp, &p.name, &p.xname})
            *t = static_cast<char *>(ZBfree(*t)), *t = nullptr;
        std::memset(&p, 0, sizeof p);
        p.pt = P_NULL;
    }
    def->nparams = 0;
}

// Gives dst its own copies of the parsed parameters that src holds.
void dup_params(zkit_propdef *dst, const zkit_propdef *src) {
    for (int i = 0; i < ZB_MAXPROPPARAMS; ++i) {
        const PropParam &s = src->params[i];
        PropParam &d = dst->params[i];
        d = s;
        for (char **t : {&d.enumeration, &d.val, &d.defaultval, &d.description, &d.label,
                         &d.minval, &d.maxval, &d.regexp, &d.name, &d.xname})
            *t = dup(*t);
        if (s.flags & 0x2) d.pv = ZBdupPropValue(const_cast<PropValue *>(&s.pv), s.pt, dst, nullptr, nullptr);
    }
    dst->nparams = src->nparams;
}

void free_stores(DbHistory &h) {
    if (h.stores) {
        for (int i = 0; i < h.count; ++i) ZBfree(h.stores[i].id.dbhost);
        ZBfree(h.stores);
    }
    h.stores = nullptr;
    h.count = 0;
}

void free_history(zkit_propdef *def) { free_stores(def->history); }

// A copy of origin records; *whole is false when a part of it could not
// be made.
DbHistory copy_history(const DbHistory &from, bool *whole) {
    DbHistory h{0, nullptr};
    *whole = true;
    if (from.count <= 0 || !from.stores) return h;
    auto *s = static_cast<DbStore *>(ZBmalloc(sizeof(DbStore) * from.count));
    if (!s) {
        *whole = false;
        return h;
    }
    for (int i = 0; i < from.count; ++i) {
        s[i] = from.stores[i];
        s[i].id.dbhost = dup(from.stores[i].id.dbhost);
        if (from.stores[i].id.dbhost && !s[i].id.dbhost) *whole = false;
    }
    h.stores = s;
    h.count = from.count;
    return h;
}

// Gives dst its own copy of the origin records src names (src may be dst).
void dup_history(zkit_propdef *dst, const zkit_propdef *src) {
    bool whole;
    dst->history = copy_history(src->history, &whole);
}

// Gives a borrowing record its own copies of its texts, file lists,
// parameters and origin records: all of them, or, when one cannot be made,
// none (the record borrows on, and false).
bool own_copies(zkit_propdef *def) {
    Authorship author = def->author;
    if (!zbbio::own_authorship(&author, nullptr)) return false;
    // (the texts, then the file lists, then the parameters)
    constexpr size_t ntexts = std::size(text_fields) + std::size(zkit_propdef{}.pnull) +
                              std::size(zkit_propdef{}.pnullrange);
    constexpr size_t nfiles = std::size(file_lists), files_at = ntexts;
    char **slots[ntexts + nfiles + 1];
    size_t n = 0;
    for_each_text(def, [&](char *&t) { slots[n++] = &t; });
    for (auto m : file_lists) slots[n++] = &(def->*m);
    if (!(__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & PS_PARAMSOWNED)) slots[n++] = &def->parameters;
    auto is_file = [&](size_t i) { return i >= files_at && i < files_at + nfiles; };
    char *made[ntexts + nfiles + 1] = {};
    bool whole = true;
    for (size_t i = 0; i < n && whole; ++i) {
        const bool file = is_file(i);
        made[i] = file ? ZBdupFileList(*slots[i]) : dup(*slots[i]);
        if (!made[i] && *slots[i] && !(file && zbfile::names_no_file(*slots[i]))) whole = false;
    }
    DbHistory history{0, nullptr};
    if (whole) history = copy_history(def->history, &whole);
    if (!whole) {
        for (size_t i = 0; i < n; ++i) {
            if (is_file(i)) ZBclearFileList(&made[i], 1);
            else ZBfree(made[i]);
        }
        free_stores(history);
        ZBfreeAuthorship(&author, 1, nullptr);
        return false;
    }
    def->author = author;
    for (size_t i = 0; i < n; ++i) *slots[i] = made[i];
    def->history = history;
    return true;
}

// Empties one per-thread slot without touching the definition lock (the
// caller announces it: zbp::parameters_changed).
void vacate_slot(PropertyThreadData &t, int keep) {
    // (read by writers that look for an upgrade under way; one whose thread
    // left it marked is woken)
    if (__atomic_exchange_n(&t.flags, 0u, __ATOMIC_RELEASE) & zbp::kPtdUpgrading) zb_rw_clear_marks(&t.flags, 0);
    t.ipinfo.level = keep ? INTERPLEVEL_NONE_NODELETE : INTERPLEVEL_NONE;
    t.parameters = static_cast<char *>(ZBfree(t.parameters)), t.parameters = nullptr;
    t.ipinfo.proclist = static_cast<char *>(ZBfree(t.ipinfo.proclist)), t.ipinfo.proclist = nullptr;
    t.ipinfo.name = static_cast<char *>(ZBfree(t.ipinfo.name)), t.ipinfo.name = nullptr;
    __atomic_store_n(&t.tid, static_cast<pthread_t>(0), __ATOMIC_RELEASE);
}

int find_own_slot(const zkit_propdef *def) {
    pthread_t self = pthread_self();
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i)
        if (__atomic_load_n(&def->ptdata[i].tid, __ATOMIC_ACQUIRE) == self) return i;
    return -1;
}

void rc_panic(const zkit_propdef *def, long count, const char *what) {
    // The count is left as it is: applying the change could free a
    // definition that is still in use.
    if (__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED)) return;
    std::fprintf(stderr, "panic: property refcount for %s is %ld on %s\n", name(def), count, what);
    std::fflush(stderr);
}

}  // namespace

namespace zbp {

bool held_by_caller(const zkit_propdef *def) {
    const int slot = find_own_slot(def);
    if (slot >= 0 && (def->ptdata[slot].flags & (PTD_READLOCK | PTD_WRITELOCK | PTD_UPGRADED))) return true;
    return zb_thread_holds_rw_lock(&def->rwmux);
}

namespace {
// Writers changing a dependency list now, and the lock-free readers now
// reading, counted per stripe so that threads do not share a cache line.
std::atomic<int> dep_writers{0};
constexpr unsigned kDepStripes = 64;
struct alignas(64) DepStripe {
    std::atomic<int> readers{0};
};
DepStripe dep_stripes[kDepStripes];
std::atomic<unsigned> dep_next_stripe{0};
thread_local unsigned dep_stripe = ~0u;

DepStripe &my_stripe() {
    if (dep_stripe == ~0u)
        dep_stripe = dep_next_stripe.fetch_add(1, std::memory_order_relaxed) % kDepStripes;
    return dep_stripes[dep_stripe];
}
}  // namespace

bool dep_read_begin() {
    DepStripe &st = my_stripe();
    st.readers.fetch_add(1, std::memory_order_seq_cst);
    if (dep_writers.load(std::memory_order_seq_cst) == 0) return true;
    st.readers.fetch_sub(1, std::memory_order_release);
    return false;
}

void dep_read_end() { my_stripe().readers.fetch_sub(1, std::memory_order_release); }

void dep_write_begin() {
    dep_writers.fetch_add(1, std::memory_order_seq_cst);
    for (DepStripe &st : dep_stripes)
        while (st.readers.load(std::memory_order_acquire) != 0) sched_yield();
}

void dep_write_end() { dep_writers.fetch_sub(1, std::memory_order_release); }

void dep_counts_afresh_in_child() {
    dep_writers.store(0, std::memory_order_relaxed);
    for (DepStripe &st : dep_stripes) st.readers.store(0, std::memory_order_relaxed);
}

void init_record(zkit_propdef *def) {
    def->port = 16520;
    def->paccess = PA_NONE;
    def->pflags = PORTABLE;
    def->pfieldlength = -1;
    def->displaywidth = -1;
    def->pscale = 1.0;
    def->keytype = P_INT;
    def->instance = 1;
    def->ndepalloc = ZB_DEPBUFFER;
    def->depend_props = def->depend_buffer;
    for (auto &p : def->params) p.pt = P_NULL;
    for (auto &t : def->filetags) t.filetabidx = -1;
    init_locks(def);
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) init_thread_slot(def, i, nullptr);
    zbp::parameters_changed();
    ZBinitCompoundInfo(&def->cpdinfo);
    ZBinitDynamicLoaderTable(&def->dload);
    ZBinitDocumentation(&def->docs);
}

namespace {
// The definitions deleted inside a hold of their lock (kPsFreeAtRelease)
// and not freed yet.  The ends of holds that do not pass through
// ZBunlockPropertyMutex (a thread's end, the give-back after a jump out of
// a guarded computation) find them here.  A listed record is not freed
// (whoever frees one takes it off first), so its lock and per-thread data
// may be looked at under the list's mutex.  The mutex is taken inside the
// definitions' and the database's locks; under it definition locks are
// only tried (never waited for) or let go, and memory is given back.
struct DeletedInHold {
    PropDefinitionP *recs = nullptr;
    int n = 0, alloc = 0;
};
DeletedInHold deleted_in_hold;
std::atomic<int> ndeleted_in_hold{0};  // (read without the mutex: mostly none)
std::mutex deleted_mutex;
// (held across a fork, which the child starts free: its holders only let
// locks go and memory)
[[maybe_unused]] const bool deleted_fork_steps = zkit::add_fork_steps(
    zkit::kForkDeletedInHold, {[] { deleted_mutex.lock(); }, [] { deleted_mutex.unlock(); },
                               [] { new (&deleted_mutex) std::mutex; }});

int find_deleted(const zkit_propdef *def) {
    for (int i = 0; i < deleted_in_hold.n; ++i)
        if (deleted_in_hold.recs[i] == def) return i;
    return -1;
}

void forget_deleted(int i) {
    deleted_in_hold.recs[i] = deleted_in_hold.recs[--deleted_in_hold.n];
    ndeleted_in_hold.store(deleted_in_hold.n, std::memory_order_release);
}

// Under the list's mutex: the record of entry i taken off the list when
// nobody holds its lock, the calling thread's own record of a hold then
// cleared (one a jump's give-back left behind).
bool take_if_unheld(int i) {
    PropDefinitionP def = deleted_in_hold.recs[i];
    if (zb_thread_holds_rw_lock(&def->rwmux)) return false;
    if (pthread_rwlock_trywrlock(&def->rwmux) != 0) return false;
    const int own = find_own_slot(def);
    if (own >= 0)
        __atomic_and_fetch(&def->ptdata[own].flags, ~(PTD_READLOCK | PTD_WRITELOCK | PTD_UPGRADED), __ATOMIC_RELAXED);
    __atomic_and_fetch(&def->pstatus, ~kPsFreeAtRelease, __ATOMIC_ACQ_REL);
    pthread_rwlock_unlock(&def->rwmux);
    forget_deleted(i);
    return true;
}

// A deleted record taken off its list: freed, unless it was counted again
// meanwhile (its count's release frees or lists it then).  The trace line
// is of the records that waited for the last hold.
void free_deleted(PropDefinitionP def, bool traced = true) {
    if (ZBgetPropRefcount(def) >= 1) return;
    if (traced) ZBtrace(ZB_TR_DELETE, "last hold of deleted prop %s gone: final deletion", name(def));
    if (def == globcontrol.traceprop) globcontrol.traceprop = nullptr;
    ZBfreePropDefinition(def);
}
}  // namespace

void keep_until_last_hold(zkit_propdef *def) {
    __atomic_or_fetch(&def->pstatus, kPsFreeAtRelease, __ATOMIC_RELEASE);
    std::lock_guard<std::mutex> g(deleted_mutex);
    if (find_deleted(def) >= 0) return;
    if (deleted_in_hold.n == deleted_in_hold.alloc) {
        const int n = deleted_in_hold.alloc ? 2 * deleted_in_hold.alloc : 8;
        void *p = ZBrealloc(deleted_in_hold.recs, sizeof(PropDefinitionP) * static_cast<size_t>(n));
        // (without room the record stays when its last hold goes: kept
        // rather than looked at once another thread may have freed it)
        if (!p) return;
        deleted_in_hold.recs = static_cast<PropDefinitionP *>(p);
        deleted_in_hold.alloc = n;
    }
    deleted_in_hold.recs[deleted_in_hold.n++] = def;
    ndeleted_in_hold.store(deleted_in_hold.n, std::memory_order_release);
}

bool free_if_unheld(zkit_propdef *def) {
    PropDefinitionP taken = nullptr;
    {
        std::lock_guard<std::mutex> g(deleted_mutex);
        const int i = find_deleted(def);
        if (i >= 0 && take_if_unheld(i)) taken = def;
    }
    if (!taken) return false;
    free_deleted(taken);
    return true;
}

bool forget_deleted_record(zkit_propdef *def) {
    std::lock_guard<std::mutex> g(deleted_mutex);
    const int i = find_deleted(def);
    if (i < 0) return false;
    __atomic_and_fetch(&def->pstatus, ~kPsFreeAtRelease, __ATOMIC_ACQ_REL);
    forget_deleted(i);
    return true;
}

void give_back_deleted_holds(pthread_t t) {
    if (ndeleted_in_hold.load(std::memory_order_acquire) == 0) return;
    const bool own = pthread_equal(t, pthread_self());
    std::lock_guard<std::mutex> g(deleted_mutex);
    for (int k = 0; k < deleted_in_hold.n; ++k) {
        PropDefinitionP def = deleted_in_hold.recs[k];
        for (PropertyThreadData &s : def->ptdata) {
            if (!pthread_equal(__atomic_load_n(&s.tid, __ATOMIC_ACQUIRE), t)) continue;
            // (only the owning thread can give back the lock it holds)
            if ((s.flags & (PTD_READLOCK | PTD_WRITELOCK)) && own && !ZBskipMutexLocking())
                ZBrwmutexUnlock(&def->rwmux);
            vacate_slot(s, 0);
            zbp::parameters_changed();
            break;
        }
        // (and a hold taken without the record's per-thread data)
        if (own && !ZBskipMutexLocking()) zb_give_back_rw_lock(&def->rwmux);
    }
}

namespace {
// The definitions deletions have taken out of the list and the code array,
// each marked before the code array lets it go and until its deletion has
// the lock (a deletion waits for other threads' holds outside the
// database's lock, so that several may wait at once).
constexpr int kDeletionMarks = 8;
std::atomic<zkit_propdef *> in_deletion[kDeletionMarks];

// Gives back the calling thread's holds of def's lock, which it holds (so
// that the record stays until the last hold goes): its slot is vacated
// first, the record not looked at after the give-back.
void give_back_held_definition(PropDefinitionP def) {
    ZBtrace(ZB_TR_THREADS, "give back the lock of property %s held by ending thread %p", name(def),
            reinterpret_cast<void *>(pthread_self()));
    const int own = find_own_slot(def);
    if (own >= 0) vacate_slot(def->ptdata[own], 0);
    zbp::parameters_changed();
    zb_give_back_rw_lock(&def->rwmux);
}

// True (and taken off the list) when def's lock is one of the n held.
bool take_held(const pthread_rwlock_t **held, int &n, PropDefinitionP def) {
    for (int i = 0; i < n; ++i)
        if (held[i] == &def->rwmux) {
            held[i] = held[--n];
            return true;
        }
    return false;
}
}  // namespace

// More deletions at once than there are marks: the others are listed
// under the list's mutex of records deleted in a hold (a leaf there too:
// under it holds are only given back), so that every deletion waits for
// other threads' holds outside the database's lock.
DeletedInHold more_in_deletion;
std::atomic<int> nmore_in_deletion{0};  // (read without the mutex: mostly none)

int mark_in_deletion(zkit_propdef *def) {
    for (int i = 0; i < kDeletionMarks; ++i) {
        zkit_propdef *none = nullptr;
        if (in_deletion[i].compare_exchange_strong(none, def, std::memory_order_acq_rel)) return i;
    }
    std::lock_guard<std::mutex> g(deleted_mutex);
    DeletedInHold &m = more_in_deletion;
    if (m.n == m.alloc) {
        const int n = m.alloc ? 2 * m.alloc : 8;
        void *p = ZBrealloc(m.recs, sizeof(PropDefinitionP) * static_cast<size_t>(n));
        if (!p) return -1;
        m.recs = static_cast<PropDefinitionP *>(p);
        m.alloc = n;
    }
    m.recs[m.n++] = def;
    nmore_in_deletion.store(m.n, std::memory_order_release);
    return kDeletionMarks;
}

void unmark_in_deletion(int mark, zkit_propdef *def) {
    if (mark < 0) return;
    if (mark < kDeletionMarks) {
        in_deletion[mark].store(nullptr, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> g(deleted_mutex);
    DeletedInHold &m = more_in_deletion;
    for (int i = 0; i < m.n; ++i)
        if (m.recs[i] == def) {
            m.recs[i] = m.recs[--m.n];
            nmore_in_deletion.store(m.n, std::memory_order_release);
            break;
        }
}

void give_back_own_definition_holds(PropDatabase *db) {
    const pthread_rwlock_t *held[64];  // (as many as the table tracks)
    int k = zb_thread_held_rw_locks(held, 64);
    if (k == 0) return;
    // (the code array is grown by a copy, the old one kept: its size is
    // read before it, so that the array read is at least that long)
    const uint32_t n = __atomic_load_n(&db->codealloc, __ATOMIC_ACQUIRE);
    PropDefinitionP *codes = __atomic_load_n(&db->codes, __ATOMIC_ACQUIRE);
    for (uint32_t c = 1; codes && c < n && k > 0; ++c) {
        PropDefinitionP def = __atomic_load_n(&codes[c], __ATOMIC_ACQUIRE);
        if (def && take_held(held, k, def)) give_back_held_definition(def);
    }
    // (read after the code array: a deletion marks its definition before
    // it takes it out of there)
    for (int m = 0; m < kDeletionMarks && k > 0; ++m) {
        PropDefinitionP def = in_deletion[m].load(std::memory_order_acquire);
        if (def && take_held(held, k, def)) give_back_held_definition(def);
    }
    if (k == 0 || nmore_in_deletion.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(deleted_mutex);
    for (int m = 0; m < more_in_deletion.n && k > 0; ++m) {
        PropDefinitionP def = more_in_deletion.recs[m];
        if (take_held(held, k, def)) give_back_held_definition(def);
    }
}

namespace {
// The retired definitions and special values, under their own mutex (a
// leaf: under it entries are only added or taken, never freed).  A value
// entry has no definition: its memory is freed by its value type.
struct Retired {
    zkit_propdef *def;
    PropValue value;
    PropValueType type;
};
struct RetiredList {
    Retired *items = nullptr;
    size_t n = 0, alloc = 0;
};
RetiredList retired;
std::mutex retired_mutex;
// (held across a fork, which the child starts free: its holders only add
// or take entries)
[[maybe_unused]] const bool retired_fork_steps = zkit::add_fork_steps(
    zkit::kForkRetired, {[] { retired_mutex.lock(); }, [] { retired_mutex.unlock(); },
                         [] { new (&retired_mutex) std::mutex; }});

// Under the list's mutex.
bool add_retired(const Retired &r) {
    if (retired.n == retired.alloc) {
        const size_t n = retired.alloc ? 2 * retired.alloc : 16;
        void *p = ZBrealloc(retired.items, sizeof(Retired) * n);
        if (!p) return false;
        retired.items = static_cast<Retired *>(p);
        retired.alloc = n;
    }
    retired.items[retired.n++] = r;
    return true;
}
}  // namespace

bool readers_unlocked() {
    // (the thread counts read unlocked: they change under the global mutex)
    return (__atomic_load_n(&globcontrol.nscanthreads, __ATOMIC_RELAXED) != 0 ||
            __atomic_load_n(&globcontrol.nlibthreads, __ATOMIC_RELAXED) != 0) &&
           !__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE);
}

bool forget_retired(zkit_propdef *def) {
    std::lock_guard<std::mutex> g(retired_mutex);
    if (!(__atomic_fetch_and(&def->pstatus, ~kPsRetired, __ATOMIC_ACQ_REL) & kPsRetired)) return false;
    for (size_t i = 0; i < retired.n; ++i)
        if (retired.items[i].def == def) {
            retired.items[i] = retired.items[--retired.n];
            return true;
        }
    return false;
}

// (the thread counts are read under the list's mutex, as zb_free_retired
// reads them: an entry added beside the last such thread is either seen
// by its leaving or not added)
bool retire_value(const PropValue &v, PropValueType type) {
    std::lock_guard<std::mutex> g(retired_mutex);
    if (!readers_unlocked()) return false;
    // (without room the value is kept)
    add_retired({nullptr, v, type});
    return true;
}

void release_special(PropValue &old, PropValueType type) {
    // (a value of a type that owns no memory has nothing to keep alive)
    const zkit_valuetypedesc *r = zb10::row(type);
    const bool owns = r && r->freevalue;
    if (owns && type != P_COMPOUND && type != P_COMPOUNDVEC && retire_value(old, type)) {
        old = pv_null;
        return;
    }
    ZBfreePropValue(&old, type, nullptr, nullptr);
}

bool retire_definition(zkit_propdef *def) {
    {
        std::lock_guard<std::mutex> g(retired_mutex);
        if (!readers_unlocked()) return false;
        // (listed once: a count taken again and let go again finds it
        // listed; without room the record is kept)
        if (!(__atomic_fetch_or(&def->pstatus, kPsRetired, __ATOMIC_ACQ_REL) & kPsRetired))
            add_retired({def, pv_null, P_NULL});
    }
    ZBtrace(ZB_TR_DELETE, "deleted prop %s unreferenced beside other threads: retired", name(def));
    return true;
}

}  // namespace zbp

extern "C" void zb_free_retired(int force) {
    using namespace zbp;
    RetiredList taken;
    {
        std::lock_guard<std::mutex> g(retired_mutex);
        if (retired.n == 0 || (!force && readers_unlocked())) return;
        std::swap(taken, retired);
        for (size_t i = 0; i < taken.n; ++i)
            if (taken.items[i].def) __atomic_and_fetch(&taken.items[i].def->pstatus, ~kPsRetired, __ATOMIC_ACQ_REL);
    }
    // (no value entry is compound, so none names a definition: the order
    // does not matter)
    for (size_t i = 0; i < taken.n; ++i) {
        Retired &r = taken.items[i];
        if (r.def)
            free_deleted(r.def, false);
        else
            ZBfreePropValue(&r.value, r.type, nullptr, nullptr);
    }
    ZBfree(taken.items);
}

extern "C" void zb_free_definitions_deleted_in_hold(void) {
    using namespace zbp;
    while (ndeleted_in_hold.load(std::memory_order_acquire) > 0 &&
           !__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) {
        PropDefinitionP taken = nullptr;
        {
            std::lock_guard<std::mutex> g(deleted_mutex);
            for (int i = 0; i < deleted_in_hold.n && !taken; ++i) {
                PropDefinitionP def = deleted_in_hold.recs[i];
                if (take_if_unheld(i)) taken = def;
            }
        }
        if (!taken) return;
        free_deleted(taken);
    }
}

extern "C" {

// ---- life cycle -------------------------------------------------------------

PropDefinitionP ZBallocatePropDefinition(ErrorFuncP ef, int owned) {
    auto *def = static_cast<zkit_propdef *>(ZBcalloc(sizeof(zkit_propdef)));
    if (!def) {
        ZBerror(ef, 1);
        return nullptr;
    }
    def->pvalid = 1;
    def->outputmode = P_OUT_STD;
    def->outputlevel = 4;
    def->pvtype = P_STRING;
    def->pobjclass = P_ENS;
    def->pslotwidth = 1;
    def->pcost = 1;
    def->precision = 4;
    def->pftype = PF_NONE;
    def->plogmode = PROPLOG_DONTCARE;
    zbp::init_record(def);
    if (owned) {
        __atomic_or_fetch(&def->pstatus, PS_OWNED, __ATOMIC_RELEASE);
        ZBinitAuthorship(&def->author, 0, 1, nullptr);
        def->author.itemname = dup("U_UNDEFINED");
        if (!def->author.itemname) {
            ZBfreePropDefinition(def);
            ZBerror(ef, 1);
            return nullptr;
        }
    }
    def->author.regid = 0;
    ZBupdatePropDescription(def);
    return def;
}

void ZBfreeDecodedPropValues(PropDefinitionP def) {
    if (!def) return;
    PropValue *cells[] = {&def->default_pval,      &def->magic_pval,       &def->min_pval,
                          &def->max_pval,          &def->null_pval[0],     &def->null_pval[1],
                          &def->null_pval[2],      &def->nullrange_pval[0], &def->nullrange_pval[1]};
    // (the bits go before the values: readers copy a cell without a lock
    // once they find its bit set)
    __atomic_and_fetch(&def->pstatus, ~PS_DECODEDVALUES, __ATOMIC_ACQ_REL);
    const PropValueType type = def->pvtype;
    for (PropValue *c : cells) {
        if (type == P_COMPOUND || type == P_COMPOUNDVEC) {
            // (freed in its cell: the release of a shared compound value
            // finds it there and takes the definition's lock)
            ZBfreePropValue(c, type, nullptr, nullptr);
            zbp::store_special(c, pv_null);
            continue;
        }
        zbp::replace_special(c, pv_null, type);
    }
}

}  // extern "C"

namespace {
// ZBresetPropertyDefinition: false when the write lock was refused (inside
// the thread's own read hold: error 451), with nothing changed.
bool reset_definition(PropDefinitionP def) {
    int tok = ZBlockPropertyMutex(def, 1);
    if (tok == ZB_LOCK_REFUSED) return false;
    zbp::dep_write_begin();
    ZBmutexLock(&def->depmux);
    ZBmutexLock(&def->refmux);
    char *keptname = def->author.itemname;
    def->author.itemname = nullptr;
    bool owned = def->pstatus & PS_OWNED;

    ZBfreeDynamicLoaderTable(&def->dload, 0);
    ZBfreeDecodedPropValues(def);
    free_params(def);
    ZBfreePropertyFileTags(def);
    if (owned) {
        for_each_text(def, [](char *&t) { t = static_cast<char *>(ZBfree(t)), t = nullptr; });
        ZBfree(def->parameters);
    } else {
        for_each_text(def, [](char *&t) { t = nullptr; });
        if (def->pstatus & PS_PARAMSOWNED) ZBfree(def->parameters);
        def->pscale = 1.0;
    }
    def->parameters = nullptr;
    __atomic_and_fetch(&def->pstatus, ~PS_PARAMSOWNED, __ATOMIC_RELEASE);
    for (auto &t : def->ptdata) vacate_slot(t, 0);
    zbp::parameters_changed();
    // The file lists name temporary files only when owned; the checked
    // clear deletes nothing but temporary files.
    for (auto m : file_lists) {
        if (owned)
            ZBclearFileList(&(def->*m), 1);
        else
            def->*m = nullptr;
    }
    ZBfreeAuthorship(&def->author, owned, nullptr);
    if (def->depend_props != def->depend_buffer) ZBfree(def->depend_props);
    def->depend_props = def->depend_buffer;
    def->ndepalloc = ZB_DEPBUFFER;
    def->ndep = 0;
    ZBfreeCompoundInfo(&def->cpdinfo, 1);
    if (owned) free_history(def);
    def->history.count = 0;
    def->history.stores = nullptr;
    ZBclearDocumentation(&def->docs, 0, nullptr);
    def->author.itemname = keptname;

    ZBmutexUnlock(&def->refmux);
    ZBmutexUnlock(&def->depmux);
    zbp::dep_write_end();
    ZBunlockPropertyMutex(def, tok);
    return true;
}
}  // namespace

extern "C" {

void ZBresetPropertyDefinition(PropDefinitionP def) {
    if (!def || globcontrol.nodefinitionfree) return;
    reset_definition(def);
}

int ZBfreePropDefinition(PropDefinitionP def) {
    if (!def) return 1;
    if (globcontrol.nodefinitionfree) return 1;
    // (a retired record freed by its caller leaves the list of them)
    if (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & zbp::kPsRetired) zbp::forget_retired(def);
    // (a record deleted inside a hold leaves the list of such records
    // first: one listed is not freed)
    const bool listed = (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & zbp::kPsFreeAtRelease) &&
                        zbp::forget_deleted_record(def);
    // (a record its caller holds for reading: kept, as freeing it would
    // pull its lock from under the hold)
    if (!reset_definition(def)) {
        if (listed) zbp::keep_until_last_hold(def);
        return 0;
    }
    zb_forget_unresolved(def);
    destroy_locks(def);
    if (def->pstatus & PS_OWNED) {
        ZBfree(def->author.itemname);
        def->author.itemname = nullptr;
    }
    if (!(def->pstatus & PS_BUILTIN) || (def->pstatus & PS_HEAPBUILTIN)) ZBfree(def);
    else
        init_locks(def);  // a built-in record stays usable
    return 1;
}

int ZBdynamizePropDefinition(PropDefinitionP def, int mode) {
    if (!def) return 0;
    // The status word is also changed by atomic operations (cached value
    // marks): it is read and changed atomically here too.
    if (mode == PS_PARAMSOWNED) {
        if (!(__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & (PS_OWNED | PS_PARAMSOWNED))) {
            char *own = dup(def->parameters);
            if (def->parameters && !own) return ZBerror(nullptr, 1);  // (the record borrows on)
            def->parameters = own;
            __atomic_or_fetch(&def->pstatus, PS_PARAMSOWNED, __ATOMIC_RELEASE);
            zbp::parameters_changed();
        }
        return 1;
    }
    if (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & PS_OWNED) return 1;
    int tok = ZBlockPropertyMutex(def, 1);
    if (tok == ZB_LOCK_REFUSED) return 0;
    // (looked at again under the write lock: another thread upgrading its
    // read hold may have owned the record meanwhile)
    if (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & PS_OWNED) {
        ZBunlockPropertyMutex(def, tok);
        return 1;
    }
    if (!own_copies(def)) {
        ZBunlockPropertyMutex(def, tok);
        return ZBerror(nullptr, 1);
    }
    __atomic_or_fetch(&def->pstatus, PS_OWNED | PS_PARAMSOWNED, __ATOMIC_RELEASE);
    zbp::parameters_changed();
    ZBunlockPropertyMutex(def, tok);
    return 1;
}

PropDefinitionP ZBdupPropDefinition(PropDefinitionP src, const char *newname, ErrorFuncP ef) {
    if (!src) {
        PropDefinitionP def = ZBallocatePropDefinition(ef, 1);
        if (def && newname) {
            ZBfree(def->author.itemname);
            def->author.itemname = dup(newname);
            ZBupdatePropDescription(def);
        }
        return def;
    }
    PropDefinitionP def = ZBallocatePropDefinition(ef, 0);
    if (!def) return nullptr;

    // The record is read only under its locks, and the fields that other
    // threads change without them are read as those threads write them.
    int tok = ZBlockPropertyMutex(src, 0);
    ZBmutexLock(&src->depmux);
    ZBmutexLock(&src->refmux);
    copy_plain_fields(def, src);
    def->next = def->prev = nullptr;

    uint32_t st = __atomic_load_n(&src->pstatus, __ATOMIC_ACQUIRE);
    // The special values and their texts are copied apart, under the lock
    // their writers take (below).
    std::memset(&def->default_pval, 0, sizeof def->default_pval);
    std::memset(&def->magic_pval, 0, sizeof def->magic_pval);
    std::memset(&def->min_pval, 0, sizeof def->min_pval);
    std::memset(&def->max_pval, 0, sizeof def->max_pval);
    std::memset(static_cast<void *>(def->null_pval), 0, sizeof def->null_pval);
    std::memset(static_cast<void *>(def->nullrange_pval), 0, sizeof def->nullrange_pval);
    def->pdefault = def->pmagic = def->pmin = def->pmax = nullptr;
    for (auto &t : def->pnull) t = nullptr;
    for (auto &t : def->pnullrange) t = nullptr;

    std::memset(&def->author, 0, sizeof def->author);
    ZBinitAuthorship(&def->author, 0, 1, nullptr);
    ZBcopyAuthorship(&def->author, &src->author, nullptr);
    if (newname) {
        ZBfree(def->author.itemname);
        def->author.itemname = dup(newname);
        def->namehash = strhash(newname, 1, ZB_MAXPROPNAME);
    }
    def->author.regid = 0;

    for_each_text(def, [](char *&t) { t = dup(t); });
    for (auto m : file_lists) def->*m = ZBdupFileList(src->*m);
    def->parameters = dup(src->parameters);
    dup_params(def, src);
    for (auto &t : def->filetags) t.tag = t.fmtname = nullptr;
    def->nfiletags = 0;
    ZBdupPropertyFileTags(def, src);
    ZBinitCompoundInfo(&def->cpdinfo);
    ZBdupCompoundInfo(&def->cpdinfo, &src->cpdinfo);
    ZBinitDynamicLoaderTable(&def->dload);
    ZBcopyDynamicLoaderTable(&def->dload, &src->dload);
    ZBinitDocumentation(&def->docs);
    ZBcopyDocumentation(&def->docs, &src->docs, ef);
    dup_history(def, src);

    def->pstatus = (st & ~PS_BUILTIN) | PS_OWNED;
    if (src->depend_props == src->depend_buffer) {
        def->depend_props = def->depend_buffer;
    } else {
        def->depend_props = static_cast<PropCode *>(ZBmalloc(sizeof(PropCode) * src->ndepalloc));
        if (def->depend_props) {
            std::memcpy(def->depend_props, src->depend_props, sizeof(PropCode) * src->ndep);
        } else {
            def->depend_props = def->depend_buffer;
            def->ndepalloc = ZB_DEPBUFFER;
            def->ndep = 0;
            __atomic_or_fetch(&def->pstatus, PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
        }
    }
    def->pid = 0;
    def->prefcount = 0;
    def->instance = 1;
    std::memset(def->ptdata, 0, sizeof def->ptdata);
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) init_thread_slot(def, i, nullptr);
    zbp::parameters_changed();

    // A copy short of memory is no copy: a text, a file list, the
    // parameter list or the new name that could not be made fails it whole
    // (the special values' texts are copied apart, under their own lock).
    bool whole = !newname || def->author.itemname;
    for (auto m : text_fields)
        if (m != &zkit_propdef::pdefault && m != &zkit_propdef::pmagic && m != &zkit_propdef::pmin &&
            m != &zkit_propdef::pmax && src->*m && !(def->*m))
            whole = false;
    for (auto m : file_lists)
        if (src->*m && !(def->*m) && !zbfile::names_no_file(src->*m)) whole = false;
    if (src->parameters && !def->parameters) whole = false;

    ZBmutexUnlock(&src->refmux);
    ZBmutexUnlock(&src->depmux);
    ZBunlockPropertyMutex(src, tok);
    if (!whole) {
        ZBfreePropDefinition(def);
        ZBerror(ef, 1);
        return nullptr;
    }
    zb_copy_special_values(def, src, ef);
    return def;
}

void ZBupdatePropDescription(PropDefinitionP def) { zbp::update_description(def); }

}  // extern "C"

bool zbp::update_description(zkit_propdef *def) {
    if (!def) return true;
    // The key is looked up before the definition is locked: the database
    // lock comes before any definition lock.
    PropDefinitionP key = nullptr;
    if (def->keyprop && *def->keyprop)
        key = ZBgetPropDefinition(reinterpret_cast<PropArg>(def->keyprop), 0);
    int tok = ZBlockPropertyMutex(def, 1);
    if (tok == ZB_LOCK_REFUSED) return false;  // (error 451: the description stays as it was)
    def->namehash = def->author.itemname ? strhash(def->author.itemname, 1, ZB_MAXPROPNAME) : 0;
    // (a definition with a code may be linked, under a name it did not have)
    if (def->pid) zbp::name_may_have_moved();
    ZBfreeDecodedPropValues(def);
    __atomic_and_fetch(&def->pstatus, ~PS_DLOADSTATE, __ATOMIC_RELEASE);
    def->keyps = nullptr;
    if (def->keyprop && *def->keyprop) {
        def->keyps = key;
        if (key) {
            if (key->pvtype == P_COMPOUND && def->keyindex && *def->keyindex) {
                def->keytype = P_UNKNOWN;
                for (int i = 0; i < key->cpdinfo.nfields; ++i) {
                    const CompoundFieldInfo &f = key->cpdinfo.fields[i];
                    if (f.primaryname && !std::strcmp(f.primaryname, def->keyindex)) {
                        def->keytype = f.pt;
                        break;
                    }
                }
            } else if (key->pvtype == P_DICTIONARY) {
                def->keytype = P_STRING;
            } else {
                def->keytype = key->pvtype;
            }
            if (def->pstatus & PS_OWNED) ZBfree(def->keyenum);
            def->keyenum = dup(key->penum);
        }
    }
    ZBunlockPropertyMutex(def, tok);
    return true;
}

bool zbp::make_read_copy(zkit_propdef *def, ReadCopy &copy, ErrorFuncP ef) {
    copy = ReadCopy{};
    zkit_propdef *c = ZBdupPropDefinition(def, nullptr, ef);
    if (!c) return false;
    // (no decoded value goes with the copy: the record's own are freed as
    // the texts are moved in)
    ZBfreeDecodedPropValues(c);
    c->author.regid = def->author.regid;
    copy.rec = c;
    copy.status = __atomic_load_n(&c->pstatus, __ATOMIC_ACQUIRE);
    for (size_t i = 0; i < std::size(file_lists); ++i) copy.lists[i] = c->*file_lists[i];
    return true;
}

void zbp::drop_read_copy(ReadCopy &copy) {
    if (copy.rec) ZBfreePropDefinition(copy.rec);
    copy = ReadCopy{};
}

namespace {
bool texts_differ(const char *a, const char *b) { return !a || !b ? a != b : std::strcmp(a, b) != 0; }

// Swaps every byte of the two records but those of the fields listed: the
// links, code and state of the record, its locks, per-thread slots,
// dependencies, loader table, bound functions and decoded values, the
// special values (swapped apart under their lock), the names (swapped
// apart under the database's lock) and the file lists the read left as
// they were made (the record keeps its own: the copy's are links of them).
void swap_read_fields(zkit_propdef *def, zkit_propdef *c, const zbp::ReadCopy &copy) {
#define ZB_GAP(f) Gap{offsetof(zkit_propdef, f), sizeof def->f}
    const Gap fields[] = {
        ZB_GAP(next),
        ZB_GAP(prev),
        ZB_GAP(pid),
        Gap{offsetof(zkit_propdef, author) + offsetof(Authorship, itemname), sizeof def->author.itemname},
        ZB_GAP(pvalid),
        ZB_GAP(poriginalname),
        ZB_GAP(pvtype),
        ZB_GAP(pdefault),
        ZB_GAP(pmagic),
        ZB_GAP(pmin),
        ZB_GAP(pmax),
        ZB_GAP(pnull),
        ZB_GAP(pnullrange),
        ZB_GAP(computefunc),
        ZB_GAP(mergefunc),
        ZB_GAP(pstatus),
        ZB_GAP(namehash),
        ZB_GAP(keyps),
        ZB_GAP(dload),
        {offsetof(zkit_propdef, default_pval),
         offsetof(zkit_propdef, cpdinfo) - offsetof(zkit_propdef, default_pval)},
        ZB_GAP(prefcount),
        ZB_GAP(ndep),
        ZB_GAP(ndepalloc),
        ZB_GAP(depend_props),
        ZB_GAP(depend_buffer),
        ZB_GAP(instance),
        ZB_GAP(ptdata),
        {offsetof(zkit_propdef, rwmux), sizeof *def - offsetof(zkit_propdef, rwmux)},
    };
#undef ZB_GAP
    // (a fixed table: the swap runs under the definition's lock, where no
    // allocation may fail)
    Gap gaps[std::size(fields) + std::size(file_lists)];
    size_t n = std::copy(std::begin(fields), std::end(fields), gaps) - gaps;
    for (size_t i = 0; i < std::size(file_lists); ++i)
        if (c->*file_lists[i] == copy.lists[i])
            gaps[n++] = {static_cast<size_t>(reinterpret_cast<unsigned char *>(&(c->*file_lists[i])) -
                                             reinterpret_cast<unsigned char *>(c)),
                         sizeof(char *)};
    auto *a = reinterpret_cast<unsigned char *>(def);
    auto *b = reinterpret_cast<unsigned char *>(c);
    // (only the bytes that differ are written: the flags, which the lock
    // itself reads before it is had, stay untouched when the read left them
    // as they were)
    between_gaps(gaps, gaps + n, sizeof *def, [&](size_t from, size_t to) {
        for (size_t pos = from; pos < to; ++pos)
            if (a[pos] != b[pos]) std::swap(a[pos], b[pos]);
    });
}
}  // namespace

bool zbp::move_read_copy(zkit_propdef *def, ReadCopy &copy, bool slot_params, ErrorFuncP ef) {
    zkit_propdef *c = copy.rec;
    if (slot_params) {
        ZBfree(c->ptdata[0].parameters);
        c->ptdata[0].parameters = dup(c->parameters);
    }
    const int tok = ZBlockPropertyMutex(def, 1);
    if (tok == ZB_LOCK_REFUSED) {
        drop_read_copy(copy);
        ZBerror(ef, 451, ZB_MAXPROPTHREADS);
        return false;
    }
    const bool renamed = texts_differ(def->author.itemname, c->author.itemname);
    const bool reorigin = texts_differ(def->poriginalname, c->poriginalname);
    PropDatabase *db = &globcontrol.propdb;
    if ((renamed || reorigin) && !ZBlockPropertyDB(db, 1)) {
        ZBunlockPropertyMutex(def, tok);
        drop_read_copy(copy);
        ZBerror(ef, 1);
        return false;
    }
    if (renamed) {
        std::swap(def->author.itemname, c->author.itemname);
        def->namehash = def->author.itemname ? strhash(def->author.itemname, 1, ZB_MAXPROPNAME) : 0;
    }
    if (reorigin) std::swap(def->poriginalname, c->poriginalname);
    if (renamed || reorigin) ZBunlockPropertyDB(db, 1);
    zb_swap_special_texts(def, c);
    swap_read_fields(def, c, copy);
    // (the status bits the read changed, and only those)
    const uint32_t now = __atomic_load_n(&c->pstatus, __ATOMIC_ACQUIRE) & ~PS_DECODEDVALUES;
    const uint32_t was = copy.status & ~PS_DECODEDVALUES;
    if (now & ~was) __atomic_or_fetch(&def->pstatus, now & ~was, __ATOMIC_RELEASE);
    if (was & ~now) __atomic_and_fetch(&def->pstatus, ~(was & ~now), __ATOMIC_RELEASE);
    if (slot_params) {
        PropertyThreadData &mine = def->ptdata[0], &read = c->ptdata[0];
        std::swap(mine.parameters, read.parameters);
        if (read.ipinfo.name && !mine.ipinfo.name) std::swap(mine.ipinfo.name, read.ipinfo.name);
        if (read.ipinfo.proclist) std::swap(mine.ipinfo.proclist, read.ipinfo.proclist);
    }
    ZBunlockPropertyMutex(def, tok);
    zbp::parameters_changed();
    // (the replaced fields, which no reader holds once the lock was had)
    drop_read_copy(copy);
    return true;
}

bool zbp::write_lock_possible(zkit_propdef *def) {
    if (!def || ZBskipMutexLocking() || find_own_slot(def) >= 0) return true;
    const int held = zb_thread_rw_hold(&def->rwmux);
    if (held < 0) {
        // (the thread's holds not known: the lock is possible when free now)
        if (zb_rw_try_write_lock(&def->rwmux) != 1) {
            ZBerror(nullptr, 451, zb_known_rw_holds);
            return false;
        }
        ZBrwmutexUnlock(&def->rwmux);
        return true;
    }
    if (held != 1) return true;  // (not held, or held for writing)
    return ZBgetCurrentPropertyThreadDataSlot(def) >= 0;
}

extern "C" {

// ---- dependencies ---------------------------------------------------------

}  // extern "C"

namespace {
bool dep_sep(unsigned char c) { return zbp::is_white(c) || c == ',' || c == ':' || c == ';'; }

// Calls f(word, length) for every word of a dependency list.
template <class F>
void for_each_word(const char *s, F f) {
    if (!s) return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        while (*p && dep_sep(*p)) ++p;
        const unsigned char *b = p;
        while (*p && !dep_sep(*p)) ++p;
        if (p > b) f(reinterpret_cast<const char *>(b), static_cast<size_t>(p - b));
    }
}
}  // namespace

extern "C" {

int ZBparsePropertyDependencies(PropDefinitionP def, PropDefinitionP newdef, ErrorFuncP ef) {
    return zbp::parse_dependencies(def, newdef, ef, nullptr);
}

}  // extern "C"

namespace {
// A read hold of a definition's lock for the dependency parse: taken as
// ZBlockPropertyMutex takes it, or, for a caller that must not wait (it
// holds the database's lock, which a holder of the definition's may be
// asking for), only tried: nothing new when the caller holds it already,
// else the bare lock if it is free at once.
struct DepHold {
    int tok = 0;
    bool bare = false;
};

bool hold_for_parse(PropDefinitionP def, bool no_wait, DepHold &h) {
    if (!no_wait || ZBskipMutexLocking()) {
        h.tok = ZBlockPropertyMutex(def, 0);
        return true;
    }
    if (zbp::held_by_caller(def)) return true;  // (token 0: nothing to give back)
    if (pthread_rwlock_tryrdlock(&def->rwmux) != 0) return false;
    h.bare = true;
    return true;
}

void release_parse_hold(PropDefinitionP def, const DepHold &h) {
    if (h.bare)
        pthread_rwlock_unlock(&def->rwmux);
    else
        ZBunlockPropertyMutex(def, h.tok);
}
}  // namespace

int zbp::parse_dependencies(zkit_propdef *def, zkit_propdef *newdef, ErrorFuncP ef, bool *busy) {
    if (!def) return 0;
    const bool no_wait = busy != nullptr;
    if (busy) *busy = false;
    // (a record deleted inside a hold, to be freed at its last release,
    // has no dependencies left to resolve)
    if (no_wait && (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & kPsFreeAtRelease)) return 0;
    // The names are resolved first, under the database lock alone, so that
    // no definition lock is held while the database is locked.
    DepHold h;
    if (!hold_for_parse(def, no_wait, h)) {
        *busy = true;
        return 0;
    }
    char *list = dup(def->pdepend);
    bool nomem = def->pdepend && !list;
    release_parse_hold(def, h);
    if (nomem) return ZBerror(ef, 1);
    if (newdef) {
        const char *nn = newdef->author.itemname;
        bool named = false;
        if (nn) {
            size_t nl = std::strlen(nn);
            for_each_word(list, [&](const char *w, size_t l) {
                if (l == nl && !std::memcmp(w, nn, l)) named = true;
            });
        }
        if (!named) {
            ZBfree(list);
            return 0;
        }
    }
    int count = 0;
    for_each_word(list, [&](const char *, size_t) { ++count; });
    PropCode *codes = nullptr;
    char **words = nullptr;
    if (count > 0) {
        codes = static_cast<PropCode *>(ZBcalloc(sizeof(PropCode) * count));
        words = static_cast<char **>(ZBcalloc(sizeof(char *) * count));
        if (!codes || !words) {
            ZBfree(codes), ZBfree(words), ZBfree(list);
            return ZBerror(ef, 1);
        }
        int k = 0;
        for_each_word(list, [&](const char *w, size_t) { words[k++] = const_cast<char *>(w); });
        for (k = 0; k < count; ++k) {  // cut the private copy into words
            char *e = words[k];
            while (*e && !dep_sep(static_cast<unsigned char>(*e))) ++e;
            *e = 0;
        }
        for (k = 0; k < count; ++k) {
            PropDefinitionP d = ZBgetPropDefinition(reinterpret_cast<PropArg>(words[k]), 0);
            codes[k] = d ? d->pid : 0;
        }
    }

    h = DepHold{};
    if (!hold_for_parse(def, no_wait, h)) {
        ZBfree(codes), ZBfree(words), ZBfree(list);
        *busy = true;
        return 0;
    }
    dep_write_begin();
    ZBmutexLock(&def->depmux);
    bool wasunresolved = __atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & PS_DEPUNRESOLVED;
    __atomic_and_fetch(&def->pstatus, ~PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
    def->ndep = 0;
    int result = 1;
    if (count == 0) {
        if (def->depend_props != def->depend_buffer) ZBfree(def->depend_props);
        def->depend_props = def->depend_buffer;
        def->ndepalloc = ZB_DEPBUFFER;
    } else {
        if (def->ndepalloc < count) {
            PropCode *a;
            if (def->depend_props == def->depend_buffer)
                a = static_cast<PropCode *>(ZBmalloc(sizeof(PropCode) * count));
            else
                a = static_cast<PropCode *>(ZBrealloc(def->depend_props, sizeof(PropCode) * count));
            if (!a) {
                // Leave the list to be parsed again later; never end the process.
                __atomic_or_fetch(&def->pstatus, PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
                ZBmutexUnlock(&def->depmux);
                dep_write_end();
                release_parse_hold(def, h);
                ZBfree(codes), ZBfree(words), ZBfree(list);
                return ZBerror(ef, 1);
            }
            def->depend_props = a;
            def->ndepalloc = count;
        }
        for (int k = 0; k < count; ++k) {
            if (codes[k]) {
                def->depend_props[def->ndep++] = codes[k];
            } else if (ef) {
                __atomic_or_fetch(&def->pstatus, PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
                result = 0;
                if (globcontrol.depwarnings) ZBerror(ef, 116, words[k], name(def));
            } else if (def->pid == 187 && !wasunresolved) {
                // B_COLOR names a property that arrives later; skip it once.
            } else {
                __atomic_or_fetch(&def->pstatus, PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
                result = 0;
            }
        }
    }
    ZBmutexUnlock(&def->depmux);
    dep_write_end();
    release_parse_hold(def, h);
    if (!result) zb_note_unresolved_words(def, words, count);
    ZBfree(codes), ZBfree(words), ZBfree(list);
    return result;
}

extern "C" {

// ---- reference counts -----------------------------------------------------

// The count is changed with atomic operations and no lock: the hottest
// holders (slot attach and release on the built-in definitions, which live
// as long as the library) pay one instruction, and threads never queue on a
// definition's mutex.  Only a definition that may be freed goes on to the
// release test once its count reaches zero.

int ZBgetPropRefcount(PropDefinitionP def) {
    if (!def) return 0;
    return __atomic_load_n(&def->prefcount, __ATOMIC_ACQUIRE);
}

int ZBincrPropRefcount(PropDefinitionP def) {
    if (!def) return 0;
    int32_t n = __atomic_load_n(&def->prefcount, __ATOMIC_RELAXED);
    do {
        if (n < 0 || n == INT32_MAX) {
            rc_panic(def, n, "increment");
            return n;
        }
    } while (!__atomic_compare_exchange_n(&def->prefcount, &n, n + 1, true, __ATOMIC_SEQ_CST,
                                          __ATOMIC_RELAXED));
    ++n;
    if (def == globcontrol.traceprop)
        std::fprintf(stderr, "increment trace property ref count %s to %ld\n", name(def), (long)n);
    return n;
}

int ZBdecrPropRefcount(PropDefinitionP def) {
    if (!def) return 0;
    int32_t n = __atomic_load_n(&def->prefcount, __ATOMIC_RELAXED);
    do {
        if (n < 1) {
            rc_panic(def, n, "decrement");
            return n;
        }
    } while (!__atomic_compare_exchange_n(&def->prefcount, &n, n - 1, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_RELAXED));
    --n;
    if (def == globcontrol.traceprop)
        std::fprintf(stderr, "decrement trace property ref count %s to %ld\n", name(def), (long)n);
    if (n || (__atomic_load_n(&def->pstatus, __ATOMIC_ACQUIRE) & (PS_BUILTIN | PS_HEAPBUILTIN)))
        return n;
    // (beside other threads the record is retired: one of them may have
    // found it by its code before the deletion and still be at it.  The
    // validity is read as the deletion stores it: a deletion beside this
    // release may be taking the record out now)
    if (__atomic_load_n(&def->pvalid, __ATOMIC_ACQUIRE) || globcontrol.nodefinitionfree ||
        zbp::retire_definition(def))
        return n;
    if (def == globcontrol.traceprop) globcontrol.traceprop = nullptr;
    ZBfreePropDefinition(def);
    return n;
}

void ZBprintPropRefcount(PropArg prop) {
    PropDefinitionP def = ZBgetPropDefinition(prop, 0);
    if (!def) return;
    std::fprintf(stderr, "refcount %s is %d\n", name(def), ZBgetPropRefcount(def));
}

void ZBsetTraceProperty(PropArg prop) {
    PropDefinitionP def = prop ? ZBgetPropDefinition(prop, 0) : nullptr;
    globcontrol.traceprop = def;
    std::fprintf(stderr, "trace reference counting on property %s\n", def ? name(def) : "(none)");
}

void ZBprintTracePropery(void) {
    PropDefinitionP def = globcontrol.traceprop;
    if (!def) return;
    std::fprintf(stderr, "property %s refcount %d\n", name(def), ZBgetPropRefcount(def));
}

// ---- per-thread data slots ----------------------------------------------------

void ZBinitPropertyThreadDataSlot(PropDefinitionP def, int slot, const char *interpname) {
    if (!def || slot < 0 || slot >= ZB_MAXPROPTHREADS) return;
    init_thread_slot(def, slot, interpname);
    zbp::parameters_changed();
}

}  // extern "C"

namespace {
// ZBinitPropertyThreadDataSlot without the announcement.
void init_thread_slot(PropDefinitionP def, int slot, const char *interpname) {
    PropertyThreadData &t = def->ptdata[slot];
    ZBinitInterpreterInfo(&t.ipinfo, interpname);
    t.flags = 0;
    if (slot == 0) {
        t.parameters = zbp::thread_list(def->parameters);
        t.tid = pthread_self();
    } else {
        t.parameters = nullptr;
        t.tid = 0;
    }
}

// Set when the thread takes per-thread data of a definition, or a
// definition lock without them: its end gives back the slots and the locks
// it still holds (left to the library's shutdown once it has begun:
// zb_give_back_ending_threads_slots), by the runtime's exit hook (a thread
// variable with a destructor would have the C library record it when first
// reached, which short of memory ends the process).
constinit thread_local bool t_slots_taken = false;

inline void note_slots_taken() {
    if (t_slots_taken) return;
    zb_arm_thread_exit_hook();
    t_slots_taken = true;
}

// Gives the calling thread the first vacant per-thread slot of def, or -1.
// Out of line: a thread looks up the slot it holds far more often than it
// takes one, and the lookup then needs no frame.
__attribute__((noinline)) int claim_thread_slot(PropDefinitionP def) {
    pthread_t self = pthread_self();
    int tok = ZBlockPropertyMutex(def, 0);
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) {
        pthread_t expected = 0;
        PropertyThreadData &t = def->ptdata[i];
        if (__atomic_compare_exchange_n(&t.tid, &expected, self, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            __atomic_store_n(&t.flags, tok == 1 ? PTD_READLOCK : 0u, __ATOMIC_RELAXED);
            t.parameters = zbp::thread_list(def->parameters);
            zbp::parameters_changed();
            note_slots_taken();
            ZBtrace(ZB_TR_THREADS, "init property thread slot %d for property %s tid %p", i,
                    name(def), reinterpret_cast<void *>(self));
            ZBunlockPropertyMutex(def, tok);
            return i;
        }
    }
    ZBunlockPropertyMutex(def, tok);
    ZBtrace(ZB_TR_THREADS, "ran out of property thread data slots on property %s", name(def));
    ZBerror(nullptr, 451, ZB_MAXPROPTHREADS);
    return -1;
}
}  // namespace

extern "C" {

int zb_thread_took_property_slots(void) { return t_slots_taken ? 1 : 0; }

int ZBgetCurrentPropertyThreadDataSlot(PropDefinitionP def) {
    if (!def) return -1;
    const int i = find_own_slot(def);
    return i >= 0 ? i : claim_thread_slot(def);
}

int ZBclearPropertyThreadDataSlot(PropDefinitionP def, int slot, int keep) {
    if (!def) return 0;
    if (slot == -1) slot = ZBgetCurrentPropertyThreadDataSlot(def);
    if (slot < 0 || slot >= ZB_MAXPROPTHREADS) return 0;
    PropertyThreadData &t = def->ptdata[slot];
    // Only the owning thread can give back the lock it holds.
    if ((t.flags & (PTD_READLOCK | PTD_WRITELOCK)) && pthread_equal(t.tid, pthread_self()) &&
        !ZBskipMutexLocking()) {
        // (the status read while the hold stands, as at an unlock)
        const bool deleted = __atomic_load_n(&def->pstatus, __ATOMIC_RELAXED) & zbp::kPsFreeAtRelease;
        const int r = ZBrwmutexUnlock(&def->rwmux);
        vacate_slot(t, keep);
        zbp::parameters_changed();
        if (r == 1 && deleted) zbp::free_if_unheld(def);
        return 1;
    }
    vacate_slot(t, keep);
    zbp::parameters_changed();
    return 1;
}

int ZBduplicatePropertyThreadDataSlot(PropDefinitionP def, pthread_t fromtid, pthread_t totid) {
    if (!def) return -1;
    int from = -1;
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) {
        const pthread_t owner = __atomic_load_n(&def->ptdata[i].tid, __ATOMIC_ACQUIRE);
        if (owner && pthread_equal(owner, fromtid)) {
            from = i;
            break;
        }
    }
    if (from < 0) return -1;
    for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) {
        pthread_t expected = 0;
        PropertyThreadData &t = def->ptdata[i];
        if (__atomic_compare_exchange_n(&t.tid, &expected, totid, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            __atomic_store_n(&t.flags, 0u, __ATOMIC_RELAXED);
            t.parameters = zbp::thread_list(def->ptdata[from].parameters);
            zbp::parameters_changed();
            return i;
        }
    }
    return -1;
}

// ---- the definition lock ------------------------------------------------------

}  // extern "C"

namespace {

// A writer that got the lock while another thread's upgrade of its read hold
// was under way (that thread let its read hold go for the write lock, or gave
// the write lock back for its read hold): the hold is given back until the
// upgrade is over, then taken again.  1 held, else the lock's result.
// The lock bits of a thread's record change atomically: a writer waiting
// for the record's upgrade mark reads the word meanwhile.
inline void set_flags(PropertyThreadData *t, uint32_t bits) { __atomic_or_fetch(&t->flags, bits, __ATOMIC_RELAXED); }
inline void clear_flags(PropertyThreadData *t, uint32_t bits) { __atomic_and_fetch(&t->flags, ~bits, __ATOMIC_RELAXED); }

__attribute__((noinline)) int wait_out_upgrades(PropDefinitionP def, int own) {
    for (;;) {
        int other = -1;
        for (int i = 0; i < ZB_MAXPROPTHREADS && other < 0; ++i)
            if (i != own && (__atomic_load_n(&def->ptdata[i].flags, __ATOMIC_RELAXED) & zbp::kPtdUpgrading))
                other = i;
        if (other < 0) return 1;
        ZBrwmutexUnlock(&def->rwmux);
        zb_rw_wait_for_marks(&def->ptdata[other].flags, zbp::kPtdUpgrading);
        ZBmutexLock(&def->rwmodmux);
        const int r = ZBrwmutexLock(&def->rwmux, 1);
        ZBmutexUnlock(&def->rwmodmux);
        if (r != 1) return r;
    }
}

// A definition deleted inside its deleter's own hold, after a hold of it
// went: freed once nobody holds it any more (the one that finds it free and
// takes it off the list of such records frees it; a holder left finds the
// mark at its own release).  One counted again meanwhile is left to its
// count.
__attribute__((noinline)) void free_after_last_hold(PropDefinitionP def) { zbp::free_if_unheld(def); }

// A write request of a thread whose table of lock holds overflowed past
// telling whether it holds the definition's lock itself for reading: a wait
// for the write lock could be a wait for its own hold.  The lock is taken
// when free now (neither the queue mutex nor the lock waited for: a writer
// holding the queue may be waiting for this thread's own read hold);
// otherwise it is refused, error 451.
__attribute__((noinline)) int write_lock_unknown_hold(PropDefinitionP def, int slot, PropertyThreadData *rec) {
    if (zb_rw_try_write_lock(&def->rwmux) != 1) {
        if (zbp::lock_traced(def))
            ZBtrace(ZB_TR_THREADS, "write lock refused on property %s in thread %p (holds not known)",
                    name(def), reinterpret_cast<void *>(pthread_self()));
        ZBerror(nullptr, 451, zb_known_rw_holds);
        return ZB_LOCK_REFUSED;
    }
    const int r = wait_out_upgrades(def, slot);
    if (r == 1 && rec) set_flags(rec, PTD_WRITELOCK);
    if (r == 1 && !rec) note_slots_taken();
    return r;
}

}  // namespace

extern "C" {

int ZBlockPropertyMutex(PropDefinitionP def, int write) {
    if (!def) return 1;
    bool traced = zbp::lock_traced(def);
    void *self = reinterpret_cast<void *>(pthread_self());
    if (ZBskipMutexLocking()) {
        if (traced)
            ZBtrace(ZB_TR_THREADS, "skip locking of property %s for %s in thread %p", name(def),
                    write ? "writing" : "reading", self);
        return -1;
    }
    int slot = find_own_slot(def);
    PropertyThreadData *rec = slot >= 0 ? &def->ptdata[slot] : nullptr;
    if (write) {
        // A hold the thread took while it had no per-thread data of the
        // definition (or before it took them) is known to its table of
        // read-write lock holds: a write request inside it goes as one inside
        // a hold its record tells (it waited for its own thread's hold to
        // end, for ever).  A read hold is upgraded, the record taken now to
        // note it.
        if (!(rec && (rec->flags & (PTD_READLOCK | PTD_WRITELOCK)))) {
            const int held = zb_thread_rw_hold(&def->rwmux);
            if (held == 1) {
                slot = ZBgetCurrentPropertyThreadDataSlot(def);
                if (slot < 0) {
                    // (no record to note the upgrade: error 451 is recorded)
                    if (traced)
                        ZBtrace(ZB_TR_THREADS, "write lock refused on property %s in thread %p",
                                name(def), self);
                    return ZB_LOCK_REFUSED;
                }
                rec = &def->ptdata[slot];
                set_flags(rec, PTD_READLOCK);
            } else if (held == 2) {
                if (traced)
                    ZBtrace(ZB_TR_THREADS, "no-op duplicate write lock on property %s in thread %p",
                            name(def), self);
                return 0;
            } else if (held < 0) {
                return write_lock_unknown_hold(def, slot, rec);
            }
        }
        if (rec && (rec->flags & PTD_WRITELOCK)) {
            if (traced)
                ZBtrace(ZB_TR_THREADS, "no-op duplicate write lock on property %s in thread %p",
                        name(def), self);
            return 0;
        }
        if (rec && (rec->flags & PTD_READLOCK)) {
            if (traced)
                ZBtrace(ZB_TR_THREADS, "upgrade to writelock property %s in thread %p", name(def),
                        self);
            clear_flags(rec, PTD_READLOCK);
            set_flags(rec, PTD_UPGRADED);
            // The read lock goes before the queue mutex is taken: a writer
            // that holds the queue mutex waits for the readers to leave, so
            // a reader asking for the queue mutex first would wait on it
            // for ever.  A writer that gets the lock meanwhile finds the
            // record marked and lets this thread go first.
            if (zb_rw_upgrade(&def->rwmux, &def->rwmodmux, &rec->flags, zbp::kPtdUpgrading) != 1) {
                clear_flags(rec, PTD_UPGRADED);
                set_flags(rec, PTD_READLOCK);
                return ZB_LOCK_REFUSED;
            }
            set_flags(rec, PTD_WRITELOCK);
            return 1;
        }
        ZBmutexLock(&def->rwmodmux);
    } else {
        // A read request inside one's own read or write lock holds nothing
        // new; for a hold taken without the definition's per-thread data
        // (or before the thread took them), the table of its read-write
        // lock holds tells (a second read lock would queue behind a writer
        // waiting for the first, and wait for ever).
        if ((rec && (rec->flags & (PTD_READLOCK | PTD_WRITELOCK)) != 0) || zb_thread_holds_rw_lock(&def->rwmux)) {
            if (traced)
                ZBtrace(ZB_TR_THREADS, "no-op duplicate read lock on property %s in thread %p",
                        name(def), self);
            return 0;
        }
        ZBmutexLock(&def->rwmodmux);
    }
    if (traced)
        ZBtrace(ZB_TR_THREADS, "lock property %s for %s in thread %p lib threads %d tcl threads %d",
                name(def), write ? "writing" : "reading", self,
                __atomic_load_n(&globcontrol.nlibthreads, __ATOMIC_RELAXED),
                __atomic_load_n(&globcontrol.ntclthreads, __ATOMIC_RELAXED));
    int r = ZBrwmutexLock(&def->rwmux, write);
    ZBmutexUnlock(&def->rwmodmux);
    // (the status of the other records read only after the lock is had)
    if (write && r == 1) r = wait_out_upgrades(def, slot);
    if (r == 1 && rec) set_flags(rec, write ? PTD_WRITELOCK : PTD_READLOCK);
    // (a hold without a record: only the thread's table of lock holds knows
    // it, and the thread's end gives it back from there)
    if (r == 1 && !rec) note_slots_taken();
    return r;
}

int ZBunlockPropertyMutex(PropDefinitionP def, int token) {
    if (!def) return 1;
    if (token != 1) return 0;
    int slot = find_own_slot(def);
    uint32_t had = 0;
    if (slot >= 0) {
        had = def->ptdata[slot].flags & (PTD_READLOCK | PTD_WRITELOCK | PTD_UPGRADED);
        clear_flags(&def->ptdata[slot], PTD_READLOCK | PTD_WRITELOCK | PTD_UPGRADED);
    }
    bool traced = zbp::lock_traced(def);
    void *self = reinterpret_cast<void *>(pthread_self());
    if (traced) ZBtrace(ZB_TR_THREADS, "unlock property %s in thread %p", name(def), self);
    if (had & PTD_UPGRADED) {
        // (back to the read hold before any writer but another upgrader)
        if (traced)
            ZBtrace(ZB_TR_THREADS, "downgrade to readlock property %s in thread %p", name(def), self);
        PropertyThreadData &t = def->ptdata[slot];
        const int r = zb_rw_downgrade(&def->rwmux, &def->rwmodmux, &t.flags, zbp::kPtdUpgrading);
        if (r == 1) set_flags(&t, PTD_READLOCK);
        return r;
    }
    // (the status read while the hold stands: writers change it under theirs)
    const bool deleted = __atomic_load_n(&def->pstatus, __ATOMIC_RELAXED) & zbp::kPsFreeAtRelease;
    int r = ZBrwmutexUnlock(&def->rwmux);
    if (r == 1 && deleted) free_after_last_hold(def);
    return r;
}

// ---- file-format tags ---------------------------------------------------------

int ZBaddPropertyFileTag(PropDefinitionP def, const char *fmtname, const char *tag, ErrorFuncP ef) {
    if (!def || !fmtname) return 0;
    FileTag *t = nullptr;
    for (int i = 0; i < def->nfiletags; ++i)
        if (def->filetags[i].fmtname && !std::strcmp(def->filetags[i].fmtname, fmtname)) {
            t = &def->filetags[i];
            break;
        }
    char *ntag = dup(tag), *nfmt = dup(fmtname);
    if ((tag && !ntag) || !nfmt) {
        ZBfree(ntag), ZBfree(nfmt);
        return ZBerror(ef, 1);
    }
    if (!t) {
        if (def->nfiletags >= ZB_MAXFILETAGS) {
            // (the table of tags is full: the overflow error of the
            // definition's fixed tables, with their size)
            ZBfree(ntag), ZBfree(nfmt);
            return ZBerror(ef, 449, ZB_MAXFILETAGS, name(def));
        }
        t = &def->filetags[def->nfiletags++];
    } else {
        ZBfree(t->tag), ZBfree(t->fmtname);
    }
    t->tag = ntag;
    t->fmtname = nfmt;
    t->filetabidx = ZBdecodeFileFormatSpec(fmtname, 0);
    return 1;
}

const char *ZBgetPropertyFileTag(PropDefinitionP def, int filetabidx) {
    if (!def) return nullptr;
    for (int i = 0; i < def->nfiletags; ++i)
        if (def->filetags[i].filetabidx == filetabidx && filetabidx >= 0) return def->filetags[i].tag;
    return nullptr;
}

int ZBresolvePropertyFileTagFormatIndex(PropDefinitionP def, int filetabidx) {
    if (!def) return 0;
    if (filetabidx == -1) {
        for (int i = 0; i < def->nfiletags; ++i) {
            FileTag &t = def->filetags[i];
            if (t.filetabidx == -1 && !zbp::blank(t.fmtname))
                t.filetabidx = ZBdecodeFileFormatSpec(t.fmtname, 0);
        }
        return 1;
    }
    for (int i = 0; i < def->nfiletags; ++i) {
        FileTag &t = def->filetags[i];
        if (t.filetabidx == -1 && !zbp::blank(t.fmtname) &&
            ZBdecodeFileFormatSpec(t.fmtname, 0) == filetabidx) {
            t.filetabidx = filetabidx;
            return 1;
        }
    }
    return 0;
}

int ZBresetPropertyFileTagFormatIndex(PropDefinitionP def, int filetabidx) {
    if (!def) return 0;
    int found = 0;
    for (int i = 0; i < def->nfiletags; ++i)
        if (def->filetags[i].filetabidx == filetabidx) {
            def->filetags[i].filetabidx = -1;
            found = 1;
        }
    return found;
}

void ZBfreePropertyFileTags(PropDefinitionP def) {
    if (!def) return;
    for (int i = 0; i < ZB_MAXFILETAGS; ++i) {
        FileTag &t = def->filetags[i];
        if (i < def->nfiletags) ZBfree(t.tag), ZBfree(t.fmtname);
        t.tag = t.fmtname = nullptr;
        t.filetabidx = -1;
    }
    def->nfiletags = 0;
}

int ZBdupPropertyFileTags(PropDefinitionP dst, PropDefinitionP src) {
    if (!dst || !src) return 0;
    ZBfreePropertyFileTags(dst);
    for (int i = 0; i < src->nfiletags && i < ZB_MAXFILETAGS; ++i) {
        dst->filetags[i].tag = dup(src->filetags[i].tag);
        dst->filetags[i].fmtname = dup(src->filetags[i].fmtname);
        dst->filetags[i].filetabidx = src->filetags[i].filetabidx;
        dst->nfiletags = i + 1;
    }
    return 1;
}

// ---- predicates ---------------------------------------------------------------

int ZBpropIsComputable(PropDefinitionP def) {
    if (!def) return 0;
    if (__atomic_load_n(&def->computefunc, __ATOMIC_RELAXED)) return 1;
    switch (def->pftype) {
    case PF_TCLSCRIPT:
    case PF_PYTHONSCRIPT:
    case PF_JAVASCRIPT:
        if (def->computefuncname && *def->computefuncname) return 1;
        return !zbp::blank(def->computefuncobjectfile);
    case PF_DYNC:
        return !zbp::blank(def->computefuncobjectfile);
    case PF_SYNCSERVER:
    case PF_ASYNCSERVER:
    case PF_MAIL:
        return def->host && *def->host;
    default:
        return 0;
    }
}

int ZBcheckPropnameVsObjectClass(const char *pname, int objclass) {
    int c = ZBgetObjectClassFromName(pname);
    return c != -1 && c == objclass;
}

int ZBfileIsProperty(const char *path) {
    if (!path) return 0;
    if (!strncasecmp(path, "file://", 7)) path += 7;
    if (ZBcheckFileMagicString(path, "Property Definition")) return 1;
    return ZBfileIsXML(path) && ZBcheckFileMagicString(path, "<property name=");
}

}  // extern "C"

// ---- computation log ------------------------------------------------------------

extern "C" int ZBlogPropComputation(const char *fmt, ...) {
    if (!fmt) return 0;
    int token = ZBmutexLock(&globcontrol.globalmutex);
    int slot = ZBgetCurrentThreadComputationSlot(0, 0);
    PropDefinitionP def = slot >= 0 ? globcontrol.threadslots[slot].curprop : nullptr;
    int result = 0;
    if (def && (def->pflags & TRACE) && globcontrol.proplogfp) {
        FILE *fp = globcontrol.proplogfp;
        if (fp != globcontrol.nullfp) {
            std::fprintf(fp, "%s: ", name(def));
            va_list ap;
            va_start(ap, fmt);
            std::vfprintf(fp, fmt, ap);
            va_end(ap);
            size_t n = std::strlen(fmt);
            bool punct = n && std::ispunct(static_cast<unsigned char>(fmt[n - 1]));
            std::fputs(punct ? "\n" : ".\n", fp);
            std::fflush(fp);
        }
        result = 1;
    }
    ZBunlockGlobalMutex(token);
    return result;
}
