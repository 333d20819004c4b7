// The property database core: the definition list, the code array, linking,
// creation and deletion of definitions, simple properties, the database
// lock, and the name tests of property names.
#include "properties/zkit_propdata.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_threads_int.h"

#include <sched.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <strings.h>

#include <utility>

using zbp::dup;
using zbp::name;

namespace {

// Recomputes the highest code over the valid definitions of the list.
void recompute_maxcode(PropDatabase *db) {
    uint32_t m = 0;
    for (PropDefinitionP d = db->first; d; d = d->next)
        if (d->pvalid && d->pid > m) m = d->pid;
    __atomic_store_n(&db->maxcode, m, __ATOMIC_RELEASE);
}

bool in_list(PropDatabase *db, PropDefinitionP def) {
    return def->prev || def->next || db->first == def;
}

// Final deletions made inside the calling thread's own outer hold of the
// database's lock (a file of definitions replacing one): the wait for other
// threads' holds of the definition and its free come once the thread lets
// the database's lock go, as a holder may be asking for that lock.  Each
// stays marked in deletion meanwhile.
struct PendingFree {
    PropDefinitionP def;
    int mark;
};
struct PendingFrees {
    PendingFree *items = nullptr;
    int n = 0, alloc = 0;
    ~PendingFrees() { ZBfree(items); }
};
constinit zkit::PerThread<PendingFrees> pending_frees;
std::atomic<int> npending_frees{0};  // over all threads (read unlocked: mostly none)

bool holds_database(PropDatabase *db) {
    const bool writer = __atomic_load_n(&db->lock.wcount, __ATOMIC_RELAXED) > 0 &&
                        pthread_equal(__atomic_load_n(&db->lock.writer, __ATOMIC_RELAXED), pthread_self());
    return writer || zb_thread_holds_rw_lock(&db->lock.lock);
}

// False without room to note it (the caller then waits where it is).
bool defer_free(PropDefinitionP def, int mark) {
    PendingFrees *const list = pending_frees.try_get();
    if (!list) return false;
    PendingFrees &p = *list;
    if (p.n == p.alloc) {
        const int n = p.alloc ? 2 * p.alloc : 8;
        void *a = ZBrealloc(p.items, sizeof(PendingFree) * static_cast<size_t>(n));
        if (!a) return false;
        p.items = static_cast<PendingFree *>(a);
        p.alloc = n;
    }
    p.items[p.n++] = {def, mark};
    npending_frees.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The wait for other threads' holds, the mark taken back and the free.
void free_when_unheld(PropDefinitionP def, int mark) {
    ZBtrace(ZB_TR_DELETE, "prop %s freed once other threads' holds are gone", name(def));
    const int tok = ZBlockPropertyMutex(def, 1);
    zbp::unmark_in_deletion(mark, def);
    ZBunlockPropertyMutex(def, tok);
    ZBfreePropDefinition(def);
}

__attribute__((noinline)) void run_pending_frees(PropDatabase *db) {
    PendingFrees *const list = pending_frees.peek();
    if (!list || list->n == 0 || holds_database(db)) return;
    PendingFrees &p = *list;
    while (p.n > 0) {
        const PendingFree f = p.items[--p.n];
        npending_frees.fetch_sub(1, std::memory_order_relaxed);
        free_when_unheld(f.def, f.mark);
    }
}

}  // namespace

extern "C" {

// ---- the database lock ----------------------------------------------------------

int ZBlockPropertyDB(PropDatabase *db, int mode) {
    if (!db) return 0;
    int r = ZBurwmutexLock(&db->lock, mode);
    if (mode == 1 || mode == 2) zb_property_names_changed();
    return r;
}

int ZBunlockPropertyDB(PropDatabase *db, int mode) {
    if (!db) return 0;
    if (mode == 1 || mode == 2) zb_property_names_changed();
    const int r = ZBurwmutexUnlock(&db->lock, mode);
    if (__atomic_load_n(&zb_deferred_dependency_parses, __ATOMIC_RELAXED)) zb_parse_deferred_dependencies(db);
    if (npending_frees.load(std::memory_order_relaxed) > 0) run_pending_frees(db);
    return r;
}

// ---- per-thread data of all definitions ------------------------------------------

namespace {
// The calling thread's holds of definitions' locks that only its table of
// lock holds knows (taken without the definition's per-thread data): given
// back as those its data note are; the database's read lock is held.
void give_back_table_holds(PropDatabase *db) {
    const pthread_rwlock_t *held[64];  // (as many as the table tracks)
    int n = zb_thread_held_rw_locks(held, 64);
    int k = 0;
    // (the database's own lock, held for this walk, is no definition's)
    for (int i = 0; i < n; ++i)
        if (held[i] != &db->lock.lock) held[k++] = held[i];
    for (PropDefinitionP d = db->first; d && k > 0; d = d->next)
        for (int i = 0; i < k; ++i)
            if (held[i] == &d->rwmux) {
                ZBtrace(ZB_TR_THREADS, "give back the lock of property %s held by thread %p without its data",
                        name(d), reinterpret_cast<void *>(pthread_self()));
                zb_give_back_rw_lock(&d->rwmux);
                held[i] = held[--k];
                break;
            }
}

// Vacates t's per-thread slot of every definition, also of those deleted
// inside a hold and not freed yet, and gives back the holds of their locks
// the slots note (and, for the calling thread, those its table alone
// knows); the database's read lock is held.
void clear_thread_slots(PropDatabase *db, pthread_t t) {
    for (PropDefinitionP d = db->first; d; d = d->next) {
        for (int i = 0; i < ZB_MAXPROPTHREADS; ++i) {
            if (__atomic_load_n(&d->ptdata[i].tid, __ATOMIC_ACQUIRE) == t) {
                ZBtrace(ZB_TR_THREADS, "vacate property thread data slot %d for thread %p with property %s",
                        i, reinterpret_cast<void *>(t), name(d));
                ZBclearPropertyThreadDataSlot(d, i, 0);
                break;
            }
        }
    }
    if (pthread_equal(t, pthread_self()) && !ZBskipMutexLocking()) give_back_table_holds(db);
    zbp::give_back_deleted_holds(t);
}

// The calling thread's holds of definitions' locks, given back before it
// waits for the database's lock (a deleter holding that one may be waiting
// for one of them); left to the shutdown once it has begun.
// A thread here holds no lock the shutdown would wait for: it is counted,
// and the shutdown, once its switch is up, waits until none is (the count
// raised before the switch is read, the switch raised before the count is:
// one of the two sees the other).
std::atomic<int> early_givers{0};

void give_back_own_holds_first(PropDatabase *db) {
    if (ZBskipMutexLocking() || !zb_thread_holds_rw_locks()) return;
    early_givers.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_RELAXED)) zbp::give_back_own_definition_holds(db);
    early_givers.fetch_sub(1, std::memory_order_release);
}

void give_back_slots(PropDatabase *db, const pthread_t *tid) {
    pthread_t t = tid ? *tid : pthread_self();
    if (!t) return;
    if (pthread_equal(t, pthread_self())) give_back_own_holds_first(db);
    // (a lock refused: error 1 is recorded, and the definitions are not
    // walked without it)
    if (!ZBlockPropertyDB(db, 0)) return;
    clear_thread_slots(db, t);
    ZBunlockPropertyDB(db, 0);
}
}  // namespace

void ZBclearPropertyThreadDataSlots(PropDatabase *db, const pthread_t *tid) {
    give_back_slots(db ? db : &globcontrol.propdb, tid);
    zb_free_definitions_deleted_in_hold();
}

void zb_give_back_property_thread_slots(const pthread_t *tid) { give_back_slots(&globcontrol.propdb, tid); }

// An ending thread's slots, given back unless the library's shutdown has
// begun: the shutdown frees every definition's per-thread data itself.  The
// database's read lock is taken whatever the locking switch says (the switch
// turns the locks off while the shutdown runs), the switch is read under it,
// and the shutdown passes through its write lock after raising the switch
// (zb_wait_for_slot_givers): a thread either finishes here before the
// shutdown goes on or sees the switch (or, later, the shutdown's end).
// (Not under the global mutex: a thread holding a definition's lock may wait
// for that one, and the definitions' locks are taken inside the database's,
// so the thread's own holds of them go before it waits for the latter.)
void zb_give_back_ending_threads_slots(void) {
    PropDatabase *db = &globcontrol.propdb;
    const pthread_t t = pthread_self();
    give_back_own_holds_first(db);
    const int held = zb_urwmutex_lock_always(&db->lock, 0);
    if (held == 1 && !__atomic_load_n(&globcontrol.shuttingdown, __ATOMIC_ACQUIRE)) clear_thread_slots(db, t);
    if (held == 1) ZBurwmutexUnlock(&db->lock, 0);
    zb_free_definitions_deleted_in_hold();
}

// Waits for the threads in zb_give_back_ending_threads_slots (and any other
// holder of the database's lock), whatever the locking switch says.  A
// calling thread that holds a read-write lock itself does not wait: a holder
// of the database's may be waiting for that one.  Tried only, without
// wait: the hold of a thread that goes on holding is not waited for.
int zb_wait_for_slot_givers(int wait) {
    if (zb_thread_holds_rw_locks()) return 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (early_givers.load(std::memory_order_acquire) > 0) {
        if (!wait) return 0;
        sched_yield();
    }
    UrwmutexP u = &globcontrol.propdb.lock;
    if (!wait) {
        if (pthread_rwlock_trywrlock(&u->lock) != 0) return 0;
        pthread_rwlock_unlock(&u->lock);
        return 1;
    }
    if (zb_urwmutex_lock_always(u, 1) == 1) ZBurwmutexUnlock(u, 1);
    return 1;
}

// The child of a fork has only the forking thread, but the slots of the
// parent's other threads would stay theirs: a thread the child starts later
// is often given the thread id of one of them (the C library hands it the
// dead thread's cached stack), and it would then take that thread's list as
// its own, say with a value a computation had set for the time of the call.
// The child runs on one thread here and the lock may be held by a thread it
// does not have, so the definitions are walked without it.  What the slots
// point to is left alone: their owner may have been changing it.
// The queue mutex of a definition's lock is held only inside a lock or
// unlock call (a writer keeps it while the readers leave): one held now is
// held by a thread the child does not have, whose lock calls never end, so
// every one starts free.
// The database's lock, the alias list's and each definition's own may
// likewise be held or awaited by threads the child does not have (a lookup
// by name holds the database's for a moment): they are made afresh, held as
// the forking thread held them.  So are the dependency lists' mutexes and
// the counts of their writers and lock-free readers (held only inside the
// calls that change or read the lists).
void zb_forget_property_thread_slots_in_child(pthread_t keep) {
    zb_renew_urwmutex_in_child(&globcontrol.propdb.lock, 1);
    zb_renew_urwmutex_in_child(&globcontrol.aliaslist.lock, 0);
    zbp::dep_counts_afresh_in_child();
    for (PropDefinitionP d = globcontrol.propdb.first; d; d = d->next) {
        ZBmutexInit(&d->rwmodmux, 0);
        ZBmutexInit(&d->depmux, 1);
        ZBmutexInit(&d->refmux, 1);
        zb_renew_rwlock_in_child(&d->rwmux, 0);
        for (PropertyThreadData &t : d->ptdata) {
            const pthread_t owner = __atomic_load_n(&t.tid, __ATOMIC_RELAXED);
            if (!owner || pthread_equal(owner, keep)) continue;
            t.parameters = nullptr;
            t.ipinfo.proclist = nullptr;
            t.ipinfo.name = nullptr;
            t.ipinfo.level = INTERPLEVEL_NONE;
            t.flags = 0;
            __atomic_store_n(&t.tid, static_cast<pthread_t>(0), __ATOMIC_RELAXED);
        }
    }
    zbp::parameters_changed();
}

int ZBresolveAllPropertyFileTagFormatIndices(PropDatabase *db, int filetabidx) {
    if (!db || !ZBlockPropertyDB(db, 1)) return 0;
    for (PropDefinitionP d = db->first; d; d = d->next) ZBresolvePropertyFileTagFormatIndex(d, filetabidx);
    ZBunlockPropertyDB(db, 1);
    return 1;
}

int ZBresetAllPropertyFileTagFormatIndices(PropDatabase *db, int filetabidx) {
    if (!db || !ZBlockPropertyDB(db, 1)) return 0;
    for (PropDefinitionP d = db->first; d; d = d->next) ZBresetPropertyFileTagFormatIndex(d, filetabidx);
    ZBunlockPropertyDB(db, 1);
    return 1;
}

// ---- creation and deletion ------------------------------------------------------------

namespace {
// The linked definition of a name or code, without making one up.
PropDefinitionP existing_definition(PropArg prop, bool byname) {
    return byname ? ZBgetPropDefinition(prop, 2) : ZBgetPropDefinitionFromID(static_cast<PropCode>(prop), 2);
}

// Every dependency list is to be parsed again; the write lock is held.
void mark_all_unresolved(PropDatabase *db) {
    for (PropDefinitionP d = db->first; d; d = d->next)
        __atomic_or_fetch(&d->pstatus, PS_DEPUNRESOLVED, __ATOMIC_RELEASE);
    zb_note_all_unresolved(db);
}
}  // namespace

PropDefinitionP ZBcreatePropDefinition(PropArg prop, int mode, int lock, ErrorFuncP ef) {
    PropDatabase *db = &globcontrol.propdb;
    bool byname = !zbp::is_code(prop);
    const char *pname = byname ? reinterpret_cast<const char *>(prop) : nullptr;
    if (!byname && prop == 0) return nullptr;
    char plain[ZB_MAXPROPNAME + 1];
    if (byname && !ZBextractPropname(plain, pname, sizeof plain)) {
        ZBerror(ef, 44, pname);
        return nullptr;
    }
    if (mode == 0 || mode == 1) {
        if (PropDefinitionP old = existing_definition(prop, byname)) {
            if (mode == 1) return old;
            ZBerror(ef, 100, name(old));
            return nullptr;
        }
    }
    PropDefinitionP def = ZBallocatePropDefinition(ef, 1);
    if (!def) return nullptr;
    if (byname) {
        char *n = dup(plain);
        if (!n) {
            ZBfreePropDefinition(def);
            ZBerror(ef, 1);
            return nullptr;
        }
        ZBfree(def->author.itemname);
        def->author.itemname = n;
        long regid = ZBextractRegid(pname);
        if (regid > 0 && regid <= ZB_REGID_MAX) def->author.regid = static_cast<int>(regid);
        int cls = ZBgetObjectClassFromName(plain);
        if (cls >= 0) def->pobjclass = static_cast<PropObjectClass>(cls);
        ZBupdatePropDescription(def);
    }
    if (lock && !ZBlockPropertyDB(db, 1)) {
        ZBfreePropDefinition(def);
        ZBerror(ef, 1);
        return nullptr;
    }
    // The name (or code) is looked up under the write lock (taken above, or
    // held by the caller): another thread may have linked a definition of it
    // since the lookup above, which held no lock over the allocation, and one
    // name never gets two linked definitions.  Replacing deletes the old one
    // inside the same hold, so that a thread replacing it at the same time
    // cannot have deleted it first; every dependency list is parsed again.
    if (mode != 3) {
        if (PropDefinitionP now = existing_definition(prop, byname)) {
            if (mode != 0 && mode != 1) {
                // (freed once this thread lets the lock go)
                if (!ZBdeletePropDefinition(now, ef)) {
                    if (lock) ZBunlockPropertyDB(db, 1);
                    ZBfreePropDefinition(def);
                    return nullptr;
                }
                mark_all_unresolved(db);
            } else if (lock) {
                char nowname[ZB_MAXPROPNAME + 1];
                std::snprintf(nowname, sizeof nowname, "%s", name(now));
                ZBunlockPropertyDB(db, 1);
                ZBfreePropDefinition(def);
                if (mode == 0) {
                    ZBerror(ef, 100, nowname);
                    return nullptr;
                }
                return now;
            }
        }
    }
    def->pid = byname ? db->maxcode + 1 : static_cast<PropCode>(prop);
    // Stale cache entries of the name go inside the lock, before the link
    // (the definitions waiting for the name that it parses again must not
    // find it cached as unknown) and after it (nor must a thread creating
    // the same name next).
    ZBremoveFromPropertyCache(db, def->author.itemname, nullptr);
    int ok = ZBlinkPropertyDefinition(def, db, 0, ef);
    if (ok) ZBremoveFromPropertyCache(db, def->author.itemname, nullptr);
    // (a definition that could not be linked left the database as it was)
    const bool unlinked = !ok && !in_list(db, def);
    if (lock) ZBunlockPropertyDB(db, 1);
    if (unlinked) ZBfreePropDefinition(def);
    return ok ? def : nullptr;
}

int ZBdeletePropDefinition(PropDefinitionP def, ErrorFuncP ef) {
    if (!def) return 0;
    PropDatabase *db = &globcontrol.propdb;
    if (!ZBlockPropertyDB(db, 1)) return ZBerror(ef, 1);
    if (!def->pvalid || !in_list(db, def)) {
        ZBunlockPropertyDB(db, 1);
        return 1;
    }
    // (marked before the code array lets it go: a thread ending inside a
    // hold of its lock finds it there or marked, and gives the hold back
    // without waiting for the database's lock)
    const int mark = zbp::mark_in_deletion(def);
    bool wait_outside = false;
    PropCode code = def->pid;
    if (code) ZBdeletePropertyAliasTo(db, &globcontrol.aliaslist, code);
    ZBtrace(ZB_TR_DELETE, "deleting prop %s", name(def));
    if (def->next) {
        ZBtrace(ZB_TR_DELETE, "relink prev ptr of %s to %s", name(def->next),
                def->prev ? name(def->prev) : "(none)");
        def->next->prev = def->prev;
    }
    if (def->prev) {
        ZBtrace(ZB_TR_DELETE, "relink next ptr of %s to %s", name(def->prev),
                def->next ? name(def->next) : "(none)");
        def->prev->next = def->next;
    }
    // (stored as ZBlinkPropertyDefinition stores it: the code array is read
    // without the lock)
    if (code < db->codealloc && db->codes && db->codes[code] == def)
        __atomic_store_n(&db->codes[code], nullptr, __ATOMIC_RELEASE);
    // (read by a release of the last reference beside the deletion)
    __atomic_store_n(&def->pvalid, 0, __ATOMIC_RELEASE);
    zbp::definitions_changed();
    ZBremoveFromPropertyCache(db, nullptr, def);
    zbp::index_unlinked(db, def);
    if (db->first == def) db->first = def->next;
    if (db->last == def) db->last = def->prev;
    def->next = def->prev = nullptr;
    db->defcount--;
    if (code && code == db->maxcode) recompute_maxcode(db);
    int refs = ZBgetPropRefcount(def);
    if (refs < 1 && zbp::held_by_caller(def)) {
        // The caller is inside its own hold of the definition's lock (a
        // compute function deleting the definition it is read under): the
        // record is unlinked but freed only as the last hold of it goes,
        // since the end of that hold still uses its lock.
        ZBtrace(ZB_TR_DELETE, "%d refcount, held by the deleting thread: freed at its release", refs);
        zbp::keep_until_last_hold(def);
    } else if (refs < 1 && zbp::retire_definition(def)) {
        // Beside other threads the record is retired: one of them may have
        // found it by its code before the deletion and still be at it, or
        // be giving back the reference whose release let the count fall.
        ZBtrace(ZB_TR_DELETE, "%d refcount, other threads running: retired", refs);
    } else if (refs < 1) {
        ZBtrace(ZB_TR_DELETE, "%d refcount, final deletion", refs);
        if (def == globcontrol.traceprop) globcontrol.traceprop = nullptr;
        // The definition's lock is taken, and the record freed, outside
        // the database's lock: a thread holding the definition's (or taking
        // it now, with the record in hand) may be asking for the database's
        // (a lookup by name, a deletion inside its hold).  The record, out
        // of the list, stays marked until the deletion has the lock (a
        // thread ending inside its hold gives the hold back from the mark).
        // Without room for a mark the record is kept: freed here, its lock
        // waited for under the database's, a holder asking for the latter
        // (or ending, its hold not found) would wait for ever.
        const bool locking = !ZBskipMutexLocking();
        wait_outside = mark >= 0 && locking;
        if (!locking)
            ZBfreePropDefinition(def);
        else if (mark < 0)
            ZBtrace(ZB_TR_DELETE, "no room to mark prop %s in deletion: kept", name(def));
    } else {
        ZBtrace(ZB_TR_DELETE, "remaining refcount %d", refs);
    }
    if (!wait_outside) zbp::unmark_in_deletion(mark, def);
    ZBunlockPropertyDB(db, 1);
    // (inside the caller's own hold of the database's lock: once that goes)
    if (wait_outside && !(holds_database(db) && defer_free(def, mark))) free_when_unheld(def, mark);
    return 1;
}

PropDefinitionP ZBdefineSimpleProperty(PropObjectClass objclass, const char *field, PropValueType type,
                                       int precision, ErrorFuncP ef) {
    const char *prefix = zb_objclass_prefix(objclass);
    if (!prefix || zbp::blank(field)) {
        ZBerror(ef, 44, field ? field : "(null)");
        return nullptr;
    }
    char full[ZB_MAXPROPNAME + 1];
    std::snprintf(full, sizeof full, "%s_%s", prefix, field);
    PropDefinitionP def = ZBgetPropDefinition(reinterpret_cast<PropArg>(field), 2);
    if (!def) def = ZBgetPropDefinitionOriginal(field);
    if (!def) def = ZBgetPropDefinition(reinterpret_cast<PropArg>(full), 2);
    bool created = false;
    if (!def) {
        def = ZBcreatePropDefinition(reinterpret_cast<PropArg>(full), 1, 1, ef);
        if (!def) return nullptr;
        created = true;
    }
    if (!ZBdynamizePropDefinition(def, 0)) {
        ZBerror(ef, 451, ZB_MAXPROPTHREADS);
        return nullptr;
    }
    int tok = ZBlockPropertyMutex(def, 1);
    if (tok == ZB_LOCK_REFUSED) {
        ZBerror(ef, 451, ZB_MAXPROPTHREADS);
        return nullptr;
    }
    // The original name is also read under the database's read lock (the
    // lookup by original name): it is replaced under its write lock too,
    // and the old text freed once no reader can hold it.
    // (a name that cannot be copied fails the call: the definition stays,
    // and a later call completes it)
    char *orig = dup(field);
    if (!orig || !ZBlockPropertyDB(&globcontrol.propdb, 1)) {
        ZBfree(orig);
        ZBunlockPropertyMutex(def, tok);
        ZBerror(ef, 1);
        return nullptr;
    }
    std::swap(def->poriginalname, orig);
    ZBunlockPropertyDB(&globcontrol.propdb, 1);
    ZBfree(orig);
    def->precision = precision;
    if (created)
        def->pvtype = type;
    else if (def->pvtype != type)
        __atomic_or_fetch(&def->pstatus, PS_TYPECONFLICT, __ATOMIC_RELEASE);
    ZBfreeDecodedPropValues(def);
    for (char **t : {&def->pdefault, &def->pmagic, &def->pmin, &def->pmax, &def->pnull[0],
                     &def->pnull[1], &def->pnull[2], &def->pnullrange[0], &def->pnullrange[1]})
        *t = static_cast<char *>(ZBfree(*t)), *t = nullptr;
    ZBunlockPropertyMutex(def, tok);
    return def;
}

// ---- property names -----------------------------------------------------------------

int ZBgetObjectClassFromName(const char *pname) {
    if (!pname) return -1;
    char buf[32];
    std::strncpy(buf, pname, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    char *u = std::strchr(buf, '_');
    if (u) *u = 0;
    return zb_objclass_from_prefix(buf);
}

namespace {
// Skips a leading lower-case namespace word and its colon.
const char *skip_namespace(const char *s) {
    if (s && std::islower(static_cast<unsigned char>(*s))) {
        const char *c = std::strchr(s, ':');
        if (c) return c + 1;
    }
    return s;
}
}  // namespace

int ZBlooksLikeProperty(const char *pname) {
    if (!pname) return 0;
    pname = skip_namespace(pname);
    if (std::strlen(pname) < 3 || !std::strchr(pname, '_')) return 0;
    if (!std::strcmp(pname, "Z_ISOTOPE_DATA")) return 1;
    if (ZBgetObjectClassFromName(pname) == -1) return 0;
    const char *open = std::strchr(pname, '(');
    const char *close = std::strchr(pname, ')');
    if (!open && close) return 0;
    if (open && close && close < open) return 0;
    for (const char *p = pname + 2; *p && *p != '.' && *p != '('; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isprint(c) || std::islower(c)) return 0;
    }
    return 1;
}

PropCode ZBgetPropCode(PropDefinitionP ps) { return ps ? ps->pid : 0; }

PropDefinitionP ZBgetPropDefinitionOriginal(const char *pname) {
    if (!pname || !*pname) return nullptr;
    // The first n characters of the name are compared, the whole name
    // unless it ends in "/" and a number from 1 on.
    size_t n = std::strlen(pname);
    const char *slash = std::strchr(pname, '/');
    if (slash && slash[1] && slash[1] != '0') {
        bool digits = true;
        for (const char *p = slash + 1; *p; ++p)
            if (!std::isdigit(static_cast<unsigned char>(*p))) digits = false;
        if (digits) n = static_cast<size_t>(slash - pname);
    }
    auto same = [&](const char *s) { return s && !strncasecmp(s, pname, n) && !s[n]; };
    PropDatabase *db = &globcontrol.propdb;
    if (!ZBlockPropertyDB(db, 0)) return nullptr;
    PropDefinitionP found = nullptr;
    for (PropDefinitionP d = db->first; d && !found; d = d->next) {
        if (!d->pvalid) continue;
        if (same(d->poriginalname) || same(d->pnativename)) found = d;
    }
    ZBunlockPropertyDB(db, 0);
    return found;
}

}  // extern "C"

