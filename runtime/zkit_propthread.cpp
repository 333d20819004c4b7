// Asynchronous property computation.
//
// ZBneed with flag 0x4000 marks the slot valid with its defaults, locks it
// and calls ZBstartPropComputationThread.  That computes the definition's
// required inputs in the calling thread, duplicates the major object and
// starts a joinable worker on the duplicate; the slot is `underway` from
// then on.  The worker never touches the caller's object: it computes on
// the duplicate and hands its record (result, error) back as the thread's
// exit value.  Whoever needs the slot waits with
// ZBwaitForPropertyThreadComputation, which joins the worker (exactly once:
// the thread handle is taken from the descriptor atomically) and then, under
// the caller's major-object mutex, moves the values and by-products from the
// duplicate into the caller's object and its pool, or frees the slot's
// values on failure, and destroys the duplicate.  The caller's lists and
// pool are thus only written by a thread that holds the object's mutex,
// never while the caller runs unaware.
#include <pthread.h>

#include <cstring>
#include <vector>

#include "properties/zkit_pstatus_int.h"
#include "zkit_malloc.h"
#include "runtime/zkit_entry_int.h"

namespace {

// Whether any property computation was ever handed to a thread of its own.
bool threads_started = false;

#define ZB_TR_PCALC 0x2u, 0u
#define ZB_TR_THREADS 0u, 0x1u

constexpr const char *kSeparators = " \t\n\r\v\f\xa0,:;";
constexpr const char *kBlanks = " \t\n\r\v\f\xa0";

// The worker's record: what it computes, on what, and what came of it.
struct Job {
    PropAccess pac;            /* the caller's slot */
    pthread_t starter;         /* the thread that started the worker */
    zkit_majorobj *caller;     /* the caller's major object */
    zkit_majorobj *dup;        /* the duplicate the worker computes on */
    PropDefinitionP ps;        /* the definition computed */
    ErrorFuncP ef;             /* the caller's error record */
    uint32_t listmod;          /* the caller's list modification counter at start */
    uint32_t globmod;          /* the caller's global modification counter at start */
    int result;                /* 1 success, 0 failure */
    ErrorInfoP error;          /* the worker's error when it failed */
    PropAccess local;          /* the slot on the duplicate */
};

const char *pname(PropDefinitionP ps) { return zb10::name(ps); }

const zkit_objclassdesc *major_class(zkit_majorobj *m) {
    return m && m->control ? m->control->typedata : nullptr;
}

void destroy_duplicate(zkit_majorobj *dup, ErrorFuncP ef) {
    if (!dup) return;
    dup->status &= ~MAJOROBJ_UNDELETABLE;
    const zkit_objclassdesc *row = major_class(dup);
    if (row && row->mdestructor) row->mdestructor(dup, ef);
}

// The objects holding the value cells of a list, in list order.
std::vector<zkit_chemobj *> holders(zkit_control *list) {
    std::vector<zkit_chemobj *> out;
    zb10::for_each_holder(list, [&](zkit_chemobj *o) { out.push_back(o); });
    return out;
}

// Moves the values of a run of slots from one list into another, object by
// object in step; the target's values are copied into its own pool and the
// source cells become null.  False (reported) when a target object's cells
// cannot be made to reach the run or a value cannot be copied: the values
// moved so far stay in the target's cells, for the caller to free.
bool move_values(zkit_control *to, int toslot, zkit_control *from, int fromslot,
                 PropDefinitionP ps, ErrorFuncP ef) {
    std::vector<zkit_chemobj *> t = holders(to), f = holders(from);
    const size_t n = t.size() < f.size() ? t.size() : f.size();
    const int w = zb10::run_width(to, toslot, ps);
    ContextP tctx = zb10::father_context(to), fctx = zb10::father_context(from);
    for (size_t i = 0; i < n; i++) {
        if (t[i]->pvslot_alloc < toslot + w && !ZBenlargePropColumn(t[i], to, toslot + w, ef)) return false;
        for (int k = 0; k < w; k++) {
            PropValue *dst = zb10::cell(t[i], toslot + k), *src = zb10::cell(f[i], fromslot + k);
            if (!src) continue;
            if (!dst) return ZBerror(ef, 1), false;
            if (!ZBreplacePropValue(dst, src, ps, -1, 1, 0, tctx, ef)) return false;
            ZBfreePropValue(src, ps->pvtype, fctx, ef);
            *src = pv_null;
        }
    }
    return true;
}

// The by-products the definition names, valid on the duplicate, attached to
// the caller's object and filled.  False (reported) when the values of one
// cannot be moved: that one is left freed and not valid.
bool move_windfall(Job *job) {
    const char *list = job->ps->pwindfall;
    if (!list || !*list) return true;
    std::vector<char> buf(list, list + std::strlen(list) + 1);
    char *save = nullptr;
    for (char *w = strtok_r(buf.data(), kBlanks, &save); w; w = strtok_r(nullptr, kBlanks, &save)) {
        PropAccess from, to;
        ZBinitPac(&from, job->ef);
        ZBinitPac(&to, job->ef);
        if (!ZBneedValid(reinterpret_cast<PropArg>(w), job->dup, job->ef, &from)) continue;
        if (!ZBattachPropPS(from.ps, job->caller, 0, job->ef, &to)) continue;
        if (!move_values(to.ctl, to.slot, from.ctl, from.slot, from.ps, job->ef)) {
            ZBfreePropSlotValues(to.ctl, to.slot, from.ps, 0, zb10::father_context(to.ctl), job->ef);
            ZBpacSetPropStatus(&to, 0, -1, 0);
            return false;
        }
        ZBpacSetPropStatus(&to, 1, PROPORIGIN_CALC, 0);
    }
    return true;
}

// The caller's descriptor of the job's slot, NULL when it is gone.
zkit_propdesc *caller_desc(Job *job) {
    zkit_control *ctl = job->pac.ctl;
    if (!ctl || job->pac.slot < 0 || job->pac.slot >= zb10::nslots(ctl)) return nullptr;
    return &ctl->propdesc[job->pac.slot];
}

// The slot's values freed, the slot unlocked and no longer valid.
int drop_values(PropAccessP pac, Job *job) {
    ZBfreePropSlotValues(pac->ctl, pac->slot, job->ps, 0, zb10::father_context(pac->ctl), job->ef);
    ZBsetPacLock(pac, 0);
    ZBpacSetPropStatus(pac, 0, -1, 0);
    return 0;
}

// Brings the worker's result into the caller's object (the caller's mutex
// held): values on success, freed values on failure (values or by-products
// that cannot be moved fail it too); the slot's lock goes on every way out.
int settle(Job *job) try {
    zkit_propdesc *d = caller_desc(job);
    PropAccess pac = job->pac;
    if (!d || d->ps != job->ps) return 0;
    if (job->result) {
        zkit_control *ctl = job->pac.ctl;
        if (ctl->modcount != job->listmod || job->caller->globmodcount != job->globmod) {
            ZBtrace(ZB_TR_PCALC,
                    "thread comp data recipient object %s has changed, discard thread "
                    "computation results of thread object %s",
                    job->caller->handle, job->dup ? job->dup->handle : "");
            job->result = 0;
            return drop_values(&pac, job);
        }
        if (d->status.underway) {
            if (!move_values(ctl, pac.slot, job->local.ctl, job->local.slot, job->ps, job->ef)) {
                job->result = 0;
                return drop_values(&pac, job);
            }
            ZBpacSetPropStatus(&pac, 1, PROPORIGIN_CALC, 0);
            if (!move_windfall(job)) {
                job->result = 0;
                return drop_values(&pac, job);
            }
            ZBsetPacLock(&pac, 0);
        }
        return 1;
    }
    ZBtrace(ZB_TR_THREADS, "preserve thread error string `%s' and purge property data slot",
            job->error && job->error->fulltxtptr ? job->error->fulltxtptr : "");
    return drop_values(&pac, job);
} catch (...) {
    // (short of memory part way: as for values that cannot be moved)
    zkit::report_exception("ZBwaitForPropertyThreadComputation", job->ef);
    job->result = 0;
    PropAccess pac = job->pac;
    zkit_propdesc *d = caller_desc(job);
    return d && d->ps == job->ps ? drop_values(&pac, job) : 0;
}

// A start that fails gives the slot back as the driver found it: unlocked
// and not valid (the driver had marked it valid with its defaults).
int abandon(PropAccessP pac) {
    ZBsetPacLock(pac, 0);
    ZBpacSetPropStatus(pac, 0, -1, 0);
    return 0;
}

}  // namespace

extern "C" {

void *ZBcomputePropertyInThread(void *arg) {
    Job *job = static_cast<Job *>(arg);
    if (ZBregisterLibraryThread() < 0) {
        job->error = static_cast<ErrorInfoP>(ZBcalloc(sizeof(ErrorInfo)));
        if (job->error) ZBstoreError(job->error, nullptr, 451, globcontrol.maxlibthreads);
        job->result = 0;
        return job;
    }
    const pthread_t self = pthread_self();
    ZBduplicatePropertyThreadDataSlot(job->ps, job->starter, self);
    // The library-thread count changes under the global mutex.
    const int token = ZBmutexLock(&globcontrol.globalmutex);
    const int nlib = globcontrol.nlibthreads;
    ZBunlockGlobalMutex(token);
    ZBtrace(ZB_TR_THREADS,
            "start thread for computation of %s in thread %p global slot %d property slot %d "
            "lib threadcount %d",
            pname(job->ps), reinterpret_cast<void *>(self),
            ZBgetCurrentThreadComputationSlot(0, 0), job->pac.slot, nlib);
    ZBinitPac(&job->local, job->ef);
    job->result = ZBneedPS(job->ps, job->dup, nullptr, 0x10, job->ef, &job->local);
    ZBtrace(ZB_TR_THREADS, "thread property computation returned for %s, result = %d",
            pname(job->ps), job->result);
    if (!job->result) job->error = ZBdupErrorInfo(-1);
    ZBclearPropertyThreadDataSlot(job->ps, -1, 0);
    ZBtrace(ZB_TR_THREADS, "thread computation completed for property %s with result %d",
            pname(job->ps), job->result);
    ZBunregisterLibraryThread();
    return job;
}

int ZBstartPropComputationThread(zkit_majorobj *obj, PropAccessP pac, int, ErrorFuncP ef) try {
    if (!obj || !pac || !pac->ps || !pac->ctl || pac->slot < 0) return 0;
    PropDefinitionP ps = pac->ps;
    if (ps->prequired && *ps->prequired) {
        std::vector<char> buf(ps->prequired, ps->prequired + std::strlen(ps->prequired) + 1);
        char *save = nullptr;
        for (char *w = strtok_r(buf.data(), kSeparators, &save); w;
             w = strtok_r(nullptr, kSeparators, &save)) {
            if (!ZBneed(reinterpret_cast<PropArg>(w), obj, 2, ef, nullptr)) {
                ZBtrace(ZB_TR_PCALC, "required input property `%s' not computed", w);
                return abandon(pac);
            }
        }
    }
    const zkit_objclassdesc *row = major_class(obj);
    if (!row || !row->mduplicator) return abandon(pac);
    Job *job = static_cast<Job *>(ZBcalloc(sizeof(Job)));
    if (!job) {
        ZBerror(ef, 1);
        return abandon(pac);
    }
    job->pac = *pac;
    job->starter = pthread_self();
    job->caller = obj;
    job->ps = ps;
    job->ef = ef;
    job->listmod = pac->ctl->modcount;
    job->globmod = obj->globmodcount;
    zkit_propdesc *d = &pac->ctl->propdesc[pac->slot];
    d->threadres = 0;
    zkit_majorobj *dup = row->mduplicator(obj, nullptr, ef);
    if (!dup) {
        ZBfree(job);
        return abandon(pac);
    }
    job->dup = dup;
    for (int i = 0, w = zb10::run_width(pac->ctl, pac->slot, ps); i < w; i++)
        pac->ctl->propdesc[pac->slot + i].status.underway = 1;
    d->threadmp = dup;
    dup->status |= MAJOROBJ_UNDELETABLE;
    pthread_t tid;
    // (set before any descriptor names a thread, so that whoever sees the
    // descriptor's thread sees the mark as well)
    __atomic_store_n(&threads_started, true, __ATOMIC_RELAXED);
    if (pthread_create(&tid, nullptr, ZBcomputePropertyInThread, job) != 0) {
        for (int i = 0, w = zb10::run_width(pac->ctl, pac->slot, ps); i < w; i++)
            pac->ctl->propdesc[pac->slot + i].status.underway = 0;
        d->threadmp = nullptr;
        destroy_duplicate(dup, ef);
        ZBfree(job);
        ZBerror(ef, 451, globcontrol.maxlibthreads);
        return abandon(pac);
    }
    __atomic_store_n(&d->tid, tid, __ATOMIC_RELEASE);
    return 1;
} catch (...) {
    zkit::report_exception("ZBstartPropComputationThread", ef);
    return 0;
}

int ZBwaitForPropertyThreadComputation(zkit_propdesc *desc) {
    if (!desc) return 0;
    const pthread_t tid = __atomic_exchange_n(&desc->tid, static_cast<pthread_t>(0), __ATOMIC_ACQ_REL);
    if (!tid) {
        // Nobody to wait for (or another thread is joining it).
        desc->status.underway = 0;
        return desc->threadres;
    }
    ZBtrace(ZB_TR_THREADS, "waiting for thread %p to finish computing property %s",
            reinterpret_cast<void *>(tid), pname(desc->ps));
    void *ret = nullptr;
    pthread_join(tid, &ret);
    Job *job = static_cast<Job *>(ret);
    if (!job) return 0;
    ZBtrace(ZB_TR_THREADS, "thread joined for property %s, result is %d", pname(job->ps),
            job->result);
    ZBmajorObjMutexLock(job->caller);
    int result = settle(job);
    // The descriptor array may have moved while the worker ran.
    zkit_propdesc *d = caller_desc(job);
    if (!d) d = desc;
    destroy_duplicate(job->dup, job->ef);
    ZBtrace(ZB_TR_THREADS, "thread computation object deleted in parent wait thread");
    if (!result && job->error) {
        ZBtrace(ZB_TR_THREADS, "transfering recorded error string from failed thread computation");
        ZBreplaceErrorInfo(-1, job->error);
    }
    ZBfreeErrorInfo(job->error, 1);
    ZBinitPropdescThreadData(d);
    d->threadres = result;
    for (int i = 0, w = zb10::run_width(job->pac.ctl, job->pac.slot, job->ps); i < w; i++)
        job->pac.ctl->propdesc[job->pac.slot + i].status.underway = 0;
    d->status.underway = 0;
    ZBmajorObjMutexUnlock(job->caller);
    ZBfree(job);
    return result;
}

}  // extern "C"

// Joins every worker still computing a slot of the major object (its
// destruction or reset is about to free what they report to).
void zb_wait_for_object_threads(zkit_majorobj *major) {
    // A process that never computed a property in a thread has no descriptor
    // naming one.
    if (!major || !__atomic_load_n(&threads_started, __ATOMIC_RELAXED)) return;
    // (descriptors past the list's slot mark never held a definition, so no
    // worker ever computed them)
    auto wait_list = [](zkit_control *list) {
        for (int i = 0, n = zb10::used_slots(list); i < n; i++)
            if (__atomic_load_n(&list->propdesc[i].tid, __ATOMIC_ACQUIRE))
                ZBwaitForPropertyThreadComputation(&list->propdesc[i]);
    };
    switch (zb10::class_code(major->control)) {
        case P_ENS: zb10::for_each_ens_list(reinterpret_cast<zkit_ens *>(major), wait_list); break;
        case P_REACTION: wait_list(&reinterpret_cast<zkit_reaction *>(major)->x); break;
        case P_DATASET: wait_list(&reinterpret_cast<zkit_dataset *>(major)->d); break;
        default: wait_list(major->control); break;
    }
}
