// Errors and trace: numbered and free-text errors in per-thread error
// records, the standard and SOAP error functions, the trace with its 64-bit
// area mask, HTTP status texts and system error texts.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/zkit_cnumeric_int.h"
#include "runtime/zkit_global_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_threads_int.h"
#include "runtime/zkit_trace_int.h"
#include "zkit_core.h"
#include "runtime/zkit_computations_int.h"
#include "zkit_enum.h"
#include "zkit_errfunc.h"
#include "zkit_malloc.h"

namespace {

// The record of a thread that cannot have a slot (all taken), so that its
// errors are not lost; its texts are freed by the thread's exit hook.
thread_local ErrorInfo tl_fallback;
// The message handed out by ZBgetLastErrorPtr with reset, kept per thread.
thread_local char *tl_readcopy;

pthread_mutex_t trace_mutex = PTHREAD_MUTEX_INITIALIZER;

// One error-function record serves many threads, and the function is called
// with the record itself after its errorinfo and pgminfo are set: the store
// and the call are made under this lock, so that the function reads the
// record of the error it reports.  Recursive: an error function may raise
// errors of its own.  tl_errfunc_depth counts the calling thread's calls.
pthread_mutex_t errfunc_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local int tl_errfunc_depth;

// A parent thread inside an error function (or writing a trace line) when
// the process forks holds the lock for good in the child, which does not
// have that thread: the child's first error report would wait for ever.
// The child starts with both locks free, the error-function lock taken
// again as often as its one thread (the forking one) held it.
void locks_afresh_in_child() {
    const pthread_mutex_t fresh_trace = PTHREAD_MUTEX_INITIALIZER;
    const pthread_mutex_t fresh_errfunc = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::memcpy(static_cast<void *>(&trace_mutex), &fresh_trace, sizeof fresh_trace);
    std::memcpy(static_cast<void *>(&errfunc_mutex), &fresh_errfunc, sizeof fresh_errfunc);
    for (int k = 0; k < tl_errfunc_depth; k++) pthread_mutex_lock(&errfunc_mutex);
}
[[maybe_unused]] const bool fork_steps = zkit::add_fork_steps(zkit::kForkErrors, {nullptr, nullptr, locks_afresh_in_child});

ErrorTableP unknown_error_row() {
    static ErrorTableP row = [] {
        ErrorTableP r = errortable;
        while (r[1].code != 0) ++r;
        return r;
    }();
    return row;
}

// The calling thread's record: its slot's (assigned when `assign`), or its
// fallback record when it has no slot.
ErrorInfoP current_record(int assign) {
    int slot = assign ? ZBgetCurrentThreadComputationSlot(1, 0) : zkit::current_slot();
    if (slot >= 0) return &globcontrol.threadslots[slot].errinfo;
    zb_arm_thread_exit_hook();
    return &tl_fallback;
}

// The record of a slot argument: -1 the calling thread, else a slot index.
ErrorInfoP slot_record(int slot) {
    if (slot == -1) return current_record(0);
    if (slot < 0 || slot >= ZB_NTHREADSLOTS) return nullptr;
    return &globcontrol.threadslots[slot].errinfo;
}

int ensure_text(char **buf) {
    if (!*buf) {
        *buf = static_cast<char *>(ZBmalloc(ZB_ERRTEXTLEN));
        if (!*buf) return 0;
        (*buf)[0] = '\0';
    }
    return 1;
}

void call_error_function(ErrorFuncP ef, ErrorInfoP info) {
    if (!ef || !ef->func) return;
    pthread_mutex_lock(&errfunc_mutex);
    tl_errfunc_depth++;
    ef->errorinfo = info;
    ef->pgminfo = &globcontrol.pgminfo;
    // (the function is the host's: an exception out of one written in C++
    // ends here, the report taken as made, so that the lock is given back
    // and the exception crosses no frame of the library)
    try {
        ef->func(ef);
    } catch (...) {
    }
    tl_errfunc_depth--;
    pthread_mutex_unlock(&errfunc_mutex);
}

// The shared steps of the numbered errors; `settime` is 0 for ZBstoreError.
int raise_numbered(ErrorInfoP info, ErrorFuncP ef, int code, int settime, va_list ap) {
    ErrorTableP row = ZBfindError(code);
    __atomic_fetch_add(&row->cnt, 1, __ATOMIC_RELAXED);
    if (!info) return 0;
    // (short of memory for the record's text, the code is recorded all the
    // same, without a text for the error function to report)
    const bool text = ensure_text(&info->fulltxtptr);
    if (settime) info->time = time(nullptr);
    info->etable = row;
    if (text) {
        zkit::c_vsnprintf(info->fulltxtptr, ZB_ERRTEXTLEN, row->txt, ap);
        call_error_function(ef, info);
    }
    info->code = code;
    if (info->tcltxtptr) info->tcltxtptr[0] = '\0';
    return 0;
}

int raise_custom(ErrorFuncP ef, int code, const char *fmt, va_list ap) {
    ErrorInfoP info = current_record(0);
    if (!ensure_text(&info->fulltxtptr)) return 0;
    info->time = time(nullptr);
    if (fmt)
        vsnprintf(info->fulltxtptr, ZB_ERRTEXTLEN, fmt, ap);
    else
        info->fulltxtptr[0] = '\0';
    info->etable = nullptr;
    info->code = code;
    if (info->tcltxtptr) info->tcltxtptr[0] = '\0';
    call_error_function(ef, info);
    return 0;
}

// The record of a slot that another thread owns is that thread's own: it
// reads it, lends its text and writes it without a lock, so no other
// thread's shutdown frees its texts (they are freed when the thread gives
// the slot back).  Global mutex held.
bool owned_by_another_thread(int slot) {
    const pthread_t owner = __atomic_load_n(&globcontrol.threadslots[slot].tid, __ATOMIC_ACQUIRE);
    return owner != 0 && !pthread_equal(owner, pthread_self());
}

void copy_bounded(char *dst, const char *src, size_t len) {
    if (!dst || len == 0) return;
    size_t n = src ? strnlen(src, len - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

// Writes `s` with the XML special characters as entities.
void put_xml_escaped(FILE *fp, const char *s) {
    for (; s && *s; ++s) {
        switch (*s) {
        case '&': fputs("&amp;", fp); break;
        case '<': fputs("&lt;", fp); break;
        case '>': fputs("&gt;", fp); break;
        case '"': fputs("&quot;", fp); break;
        case '\'': fputs("&apos;", fp); break;
        default: fputc(*s, fp);
        }
    }
}

// The trace areas: word k (from 0, NONE) of the list stands for bit k - 1.
const char trace_area_enum[] =
    "NONE:RPC:PCALC:INIT:BINIO:FILTER:DBASE:FILEIO:STEREO:ARESOLV:DELETE:CONNECTIVITY:SERVER:RING,RINGS:"
    "RADICAL:PATHS:CHARGE:SS:TABLE:2D:SCAN:TREE:ZBASE:RING2:SS3D:HADD:HASH:TIME:SMILES,SMARTS:DEBUG:DLOAD:"
    "QUERY:REACTION:THREADS:HTTP:PLOT:PIPELINE:SWAP:PYTHON";

struct HttpStatus {
    const char *txt;
    int code;
};

const HttpStatus http_statuses[] = {
    {"Continue", 100},
    {"Switching protocols", 101},
    {"Processing", 102},
    {"OK", 200},
    {"Created", 201},
    {"Accepted", 202},
    {"Non-authoritative Information", 203},
    {"No content", 204},
    {"Reset content", 205},
    {"Partial content", 206},
    {"Multi-status", 207},
    {"Already reported", 208},
    {"IM used", 226},
    {"Multiple choices", 300},
    {"Moved permanently", 301},
    {"Found", 302},
    {"See other", 303},
    {"Not modified", 304},
    {"Use proxy", 305},
    {"Switch proxy", 306},
    {"Temporary redirect", 307},
    {"Permanent redirect", 308},
    {"Bad request", 400},
    {"Unauthorized", 401},
    {"Payment required", 402},
    {"Forbidden", 403},
    {"Not found", 404},
    {"Method not allowed", 405},
    {"Not acceptable", 406},
    {"Proxy authentication required", 407},
    {"Request timeout", 408},
    {"Conflict", 409},
    {"Gone", 410},
    {"Length required", 411},
    {"Precondition failed", 412},
    {"Request entity too large", 413},
    {"Request URI too long", 414},
    {"Unsupported media type", 415},
    {"Request range not satisfiable", 416},
    {"Expectation failed", 417},
    {"I'm a teapot", 418},
    {"Enhance your calm", 420},
    {"Unprocessable entity", 422},
    {"Locked", 423},
    {"Failed dependency", 424},
    {"Unordered collection", 425},
    {"Upgrade required", 426},
    {"Precondition required", 428},
    {"Too many requests", 429},
    {"Request header fields too large", 431},
    {"No respone", 444},
    {"Retry with", 449},
    {"Blocked by Windows parental controls", 450},
    {"Unavailable for legal reasons", 451},
    {"Redirect", 451},
    {"Request header too large", 494},
    {"Cert error", 495},
    {"No cert", 495},
    {"HTTP to HTTPS", 497},
    {"Client closed request", 499},
    {"Internal server error", 500},
    {"Not implemented", 501},
    {"Bad gateway", 502},
    {"Service unavailable", 503},
    {"Gateway timeout", 504},
    {"HTTP version not supported", 505},
    {"Variant also negotiates", 506},
    {"Insufficient storage", 507},
    {"Loop detected", 508},
    {"Bandwidth limit exceeded", 509},
    {"Not extented", 510},
    {"Network authentication required", 511},
    {"Network read timeout error", 598},
    {"Network connect timeout error", 599},
    {nullptr, 0},
};

}  // namespace

void zkit::record_refusal(const char *entry) {
    pthread_mutex_lock(&globcontrol.globalmutex);
    ErrorInfoP info = current_record(0);
    ErrorTableP row = ZBfindError(30);
    __atomic_fetch_add(&row->cnt, 1, __ATOMIC_RELAXED);
    info->time = time(nullptr);
    info->etable = row;
    if (info->fulltxtptr) snprintf(info->fulltxtptr, ZB_ERRTEXTLEN, row->txt, entry, 0);
    info->code = 30;
    if (info->tcltxtptr) info->tcltxtptr[0] = '\0';
    pthread_mutex_unlock(&globcontrol.globalmutex);
}

extern "C" {

ErrorInfoP zb_fallback_errorinfo(void) { return &tl_fallback; }

int zb_error_function_depth(void) { return tl_errfunc_depth; }

void zb_unwind_error_functions(int depth) {
    while (tl_errfunc_depth > depth && tl_errfunc_depth > 0) {
        tl_errfunc_depth--;
        pthread_mutex_unlock(&errfunc_mutex);
    }
}

void zb_free_fallback_errorinfo(void) {
    ZBfreeErrorInfo(&tl_fallback, 0);
    ZBfree(tl_readcopy);
    tl_readcopy = nullptr;
}

ErrorTableP ZBfindError(int code) {
    for (ErrorTableP r = errortable; r->code != 0; ++r)
        if (r->code == code) return r;
    return unknown_error_row();
}

/* ---- error function records ------------------------------------------------ */

ErrorFuncP ZBfileErrorFunction(FILE *fp) {
    ErrorFuncP ef = static_cast<ErrorFuncP>(ZBcalloc(sizeof(zkit_errfunc)));
    if (!ef) return nullptr;
    ef->func = ZBstandardErrorFunction;
    ef->fp = fp;
    return ef;
}

ErrorFuncP ZBdefaultErrorFunction(void) { return ZBfileErrorFunction(stderr); }

ErrorFuncP ZBgetSoapErrorFunction(FILE *fp, int httpmode) {
    ErrorFuncP ef = ZBfileErrorFunction(fp);
    if (!ef) return nullptr;
    ef->func = ZBsoapErrorFunction;
    ef->httpmode = httpmode;
    return ef;
}

void ZBfreeErrorFunction(ErrorFuncP ef) { ZBfree(ef); }

int ZBstandardErrorFunction(ErrorFuncP ef) {
    if (!ef || !ef->fp || !ef->errorinfo) return 0;
    ErrorInfoP info = ef->errorinfo;
    if (!info->fulltxtptr || !info->fulltxtptr[0]) return 0;
    // (the line may go to a pipe whose reader has gone: SIGPIPE held)
    const zb_quiet_pipe quiet(true, ef->fp);
    if (info->etable)
        fprintf(ef->fp, "%d %s.\n", info->etable->code, info->fulltxtptr);
    else
        fprintf(ef->fp, "%s.\n", info->fulltxtptr);
    fflush(ef->fp);
    return 0;
}

int ZBsoapErrorFunction(ErrorFuncP ef) {
    if (!ef || !ef->fp) return 0;
    FILE *fp = ef->fp;
    ErrorInfoP info = ef->errorinfo;
    const zb_quiet_pipe quiet;
    if (ef->httpmode == 2) fputs("HTTP/1.1 500 Internal Server Error\r\n", fp);
    if (ef->httpmode == 1 || ef->httpmode == 2)
        fputs("Charset: utf-8\r\nContent-type: text/xml\r\n\r\n", fp);
    fputs("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
          "<SOAP-ENV:Header>\r\n</SOAP-ENV:Header>\r\n<SOAP-ENV:Body>\r\n\t<SOAP-ENV:Fault>\r\n",
          fp);
    // Within ZBerror the record's number is stored after the call: the
    // row's code is the one being reported.
    int code = info ? (info->etable ? info->etable->code : info->code) : 0;
    fprintf(fp, "\t\t<SOAP-ENV:faultcode>%d</SOAP-ENV:faultcode>\r\n", code);
    fputs("\t\t<SOAP-ENV:faultstring>", fp);
    put_xml_escaped(fp, info ? info->fulltxtptr : nullptr);
    fputs("</SOAP-ENV:faultstring>\r\n\t\t<SOAP-ENV:faultfactor>", fp);
    put_xml_escaped(fp, ef->pgminfo ? ef->pgminfo->appuri : nullptr);
    fputs("</SOAP-ENV:faultfactor>\r\n\t</SOAP-ENV:Fault>\r\n</SOAP-ENV:Body>\r\n"
          "</SOAP-ENV:Envelope>\r\n",
          fp);
    fclose(fp);
    ef->fp = nullptr;
    return 0;
}

/* ---- raising errors ----------------------------------------------------------- */

int ZBerror(ErrorFuncP ef, int code, ...) {
    va_list ap;
    va_start(ap, code);
    raise_numbered(current_record(1), ef, code, 1, ap);
    va_end(ap);
    return 0;
}

int ZBstoreError(ErrorInfoP info, ErrorFuncP ef, int code, ...) {
    va_list ap;
    va_start(ap, code);
    raise_numbered(info, ef, code, 0, ap);
    va_end(ap);
    return 0;
}

int ZBcustomError(ErrorFuncP ef, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    raise_custom(ef, -1, fmt, ap);
    va_end(ap);
    return 0;
}

int ZBcustomCodeError(ErrorFuncP ef, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    raise_custom(ef, code, fmt, ap);
    va_end(ap);
    return 0;
}

/* ---- reading and managing error records ---------------------------------------- */

int ZBgetLastErrorPtr(int reset, const char **text) {
    ErrorInfoP info = current_record(0);
    int code = info->code;
    const char *msg = info->fulltxtptr;
    if (reset && msg) {
        // The reset empties the record's text: hand out a copy instead.
        if (!tl_readcopy) tl_readcopy = static_cast<char *>(ZBmalloc(ZB_ERRTEXTLEN));
        if (tl_readcopy) copy_bounded(tl_readcopy, msg, ZB_ERRTEXTLEN);
        msg = tl_readcopy ? tl_readcopy : "";
    }
    if (text) *text = msg;
    if (reset) ZBresetError(-1);
    return code;
}

int ZBgetLastError(int reset, char *buf, size_t len) {
    ErrorInfoP info = current_record(0);
    int code = info->code;
    if (buf && len) {
        if (code != 0)
            copy_bounded(buf, info->fulltxtptr, len);
        else
            buf[0] = '\0';
    }
    if (reset) ZBresetError(-1);
    return code;
}

int ZBprintLastError(void) {
    ErrorInfoP info = current_record(0);
    const zb_quiet_pipe quiet(true, stderr);
    if (info->fulltxtptr && info->fulltxtptr[0])
        fprintf(stderr, "%s\n", info->fulltxtptr);
    else
        fputs("no error\n", stderr);
    return info->code;
}

int ZBhasErrorMessage(int slot) {
    ErrorInfoP info = slot_record(slot);
    if (!info) return 0;
    // (a numbered error recorded without its text, which found no room,
    // is told all the same: a caller must not put another over it)
    return (info->fulltxtptr && info->fulltxtptr[0]) || (info->etable && info->code) ? 1 : 0;
}

void ZBresetError(int slot) {
    ErrorInfoP info = slot_record(slot);
    if (!info) return;
    if (info->fulltxtptr) info->fulltxtptr[0] = '\0';
    if (info->tcltxtptr) info->tcltxtptr[0] = '\0';
    info->etable = nullptr;
    info->code = 0;
}

void ZBinitErrorInfo(ErrorInfoP info) {
    if (info) memset(info, 0, sizeof *info);
}

void ZBinitErrors(void) {
    // (under the global mutex, as a call turned away meanwhile writes its
    // record under it; the record of a slot another thread still owns is
    // left to it, as at shutdown)
    pthread_mutex_lock(&globcontrol.globalmutex);
    for (int i = 0; i < ZB_NTHREADSLOTS; ++i)
        if (!owned_by_another_thread(i)) ZBfreeErrorInfo(&globcontrol.threadslots[i].errinfo, 0);
    pthread_mutex_unlock(&globcontrol.globalmutex);
}

void ZBfreeErrorInfo(ErrorInfoP info, int freerecord) {
    if (!info) return;
    ZBfree(info->fulltxtptr);
    ZBfree(info->tcltxtptr);
    if (freerecord)
        ZBfree(info);
    else
        ZBinitErrorInfo(info);
}

ErrorInfoP ZBdupErrorInfo(int slot) {
    ErrorInfoP src = slot_record(slot);
    if (!src) return nullptr;
    ErrorInfoP dup = static_cast<ErrorInfoP>(ZBcalloc(sizeof(ErrorInfo)));
    if (!dup) return nullptr;
    *dup = *src;
    dup->fulltxtptr = nullptr;
    dup->tcltxtptr = nullptr;
    if ((src->fulltxtptr && !ensure_text(&dup->fulltxtptr)) ||
        (src->tcltxtptr && !ensure_text(&dup->tcltxtptr))) {
        ZBfreeErrorInfo(dup, 1);
        return nullptr;
    }
    if (src->fulltxtptr) copy_bounded(dup->fulltxtptr, src->fulltxtptr, ZB_ERRTEXTLEN);
    if (src->tcltxtptr) copy_bounded(dup->tcltxtptr, src->tcltxtptr, ZB_ERRTEXTLEN);
    return dup;
}

int ZBreplaceErrorInfo(int slot, ErrorInfoP info) {
    ErrorInfoP dst = slot_record(slot);
    if (!dst) return 0;
    if (!info) {
        ZBresetError(slot);
        return 1;
    }
    if (info == dst) return 1;
    ZBfree(dst->fulltxtptr);
    ZBfree(dst->tcltxtptr);
    *dst = *info;
    ZBinitErrorInfo(info);
    return 1;
}

int ZBtransferErrorData(int toslot, int fromslot) {
    ErrorInfoP to = slot_record(toslot);
    ErrorInfoP from = slot_record(fromslot);
    if (!to || !from) return 0;
    if (to == from) return 1;
    to->time = from->time;
    to->etable = from->etable;
    to->code = from->code;
    if (from->fulltxtptr && ensure_text(&to->fulltxtptr))
        copy_bounded(to->fulltxtptr, from->fulltxtptr, ZB_ERRTEXTLEN);
    else if (to->fulltxtptr)
        to->fulltxtptr[0] = '\0';
    if (from->tcltxtptr && ensure_text(&to->tcltxtptr))
        copy_bounded(to->tcltxtptr, from->tcltxtptr, ZB_ERRTEXTLEN);
    else if (to->tcltxtptr)
        to->tcltxtptr[0] = '\0';
    return 1;
}

void ZBfreeErrorMessageBuffers(void) {
    ZBtrace(4, 0, "free thread-local error message buffers");
    // Under the global mutex, as the thread table changes: a thread ending
    // meanwhile (say while the process's exit shuts the library down) frees
    // its own slot's texts under it, and they must not be freed twice.
    pthread_mutex_lock(&globcontrol.globalmutex);
    for (int i = 0; i < ZB_NTHREADSLOTS; ++i) {
        ThreadSlot *ts = &globcontrol.threadslots[i];
        if (!owned_by_another_thread(i)) {
            ZBfree(ts->errinfo.fulltxtptr);
            ts->errinfo.fulltxtptr = nullptr;
            ZBfree(ts->errinfo.tcltxtptr);
            ts->errinfo.tcltxtptr = nullptr;
        }
        ZBfree(ts->scratch);
        ts->scratch = nullptr;
    }
    pthread_mutex_unlock(&globcontrol.globalmutex);
}

/* ---- trace -------------------------------------------------------------------------- */

void ZBtrace(uint32_t arealo, uint32_t areahi, const char *fmt, ...) {
    uint64_t area = (uint64_t{areahi} << 32) | arealo;
    uint64_t hit = area & __atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED);
    if (!hit || !fmt) return;
    char names[64];
    if (!ZBencodeBitsetEnum64(names, sizeof names, hit, trace_area_enum)) names[0] = '\0';
    pthread_mutex_lock(&trace_mutex);
    if (!globcontrol.tracefp) globcontrol.tracefp = stderr;
    FILE *fp = globcontrol.tracefp;
    const zb_quiet_pipe quiet(true, fp);
    fprintf(fp, "[%6s]@%ld: ", names, static_cast<long>(time(nullptr) - globcontrol.starttime));
    va_list ap;
    va_start(ap, fmt);
    zkit::c_vfprintf(fp, fmt, ap);
    va_end(ap);
    size_t n = strlen(fmt);
    fputs(n && ispunct(static_cast<unsigned char>(fmt[n - 1])) ? "\n" : ".\n", fp);
    fflush(fp);
    pthread_mutex_unlock(&trace_mutex);
}

}  // extern "C"

void zkdiag::vtrace(uint32_t area, const char *fmt, va_list ap) {
    char buf[512];
    zkit::c_vsnprintf(buf, sizeof buf, fmt, ap);
    ZBtrace(area, 0, "%s", buf);
}

void zkdiag::trace(uint32_t area, const char *fmt, ...) {
    if (!traced(area)) return;
    va_list ap;
    va_start(ap, fmt);
    vtrace(area, fmt, ap);
    va_end(ap);
}

extern "C" {

/* ---- HTTP status and system error texts --------------------------------------------- */

const char *ZBhttpError(int code) {
    for (const HttpStatus *h = http_statuses; h->txt; ++h)
        if (h->code == code) return h->txt;
    return "unknown HTTP protocol error";
}

char *ZBgetErrnoMsg(int err, char *buf, size_t size) {
    struct Scratch {
        char text[256];
    };
    static constinit zkit::PerThread<Scratch> scratches;
    char *scratch = nullptr;
    if (!buf || !size) {
        try {
            scratch = scratches.get().text;
        } catch (...) {
            return strerror(err);  // (the C library's own room for the thread)
        }
    }
    char *msg = strerror_r(err, buf && size ? buf : scratch, buf && size ? size : sizeof(Scratch::text));
    if (buf && size && msg != buf) copy_bounded(buf, msg, size);
    return msg;
}

}  // extern "C"
