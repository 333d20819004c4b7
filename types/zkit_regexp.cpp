// Regular expressions for text comparison, definition patterns and
// parameter checks, on the 8-bit PCRE2 library.
//
// Compiled patterns are kept in a cache of 50 entries under one mutex,
// keyed by the text, the "ignorecase" and "extended" bits and the mode
// (mode 3 counting as mode 1).  A compiled record handed out holds a
// reference on the compiled code, so an entry can be replaced while a
// caller still matches with its copy.  Each match uses match data of its
// own thread, so several threads can match one pattern at once, and a
// match limit bounds backtracking: a match that reaches it is no match.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <new>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_once_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr uint32_t kIgnorecase = 0x1, kExtended = 0x40000;
constexpr int kCacheSize = 50;
constexpr uint32_t kMatchLimit = 10000000, kDepthLimit = 100000;
constexpr int kRegexpError = 430;

// The compiled code and the references on it: one of the cache entry, one
// of every record handed out.
struct Shared {
    pcre2_code *code;
    std::atomic<int> refs;
};

// The expression compiler takes a lock of its own while it allocates or
// frees the memory of JIT-compiled code.  A child forked while another
// thread held it would wait for ever at its first compilation, so every
// JIT compilation and every free of compiled code is made under this mutex,
// which a fork holds (below).  Taken after the cache's lock where both are
// held (an entry replaced under the cache's lock frees its code), never the
// other way round.
std::mutex jit_mutex;

void free_code(pcre2_code *code) {
    std::lock_guard<std::mutex> lock(jit_mutex);
    pcre2_code_free(code);
}

void release(Shared *s) {
    if (s && s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        free_code(s->code);
        delete s;
    }
}

struct Entry {
    char *text = nullptr;
    uint32_t flags = 0;
    int mode = 0;
    Shared *shared = nullptr;
};

struct Cache {
    std::mutex mux;
    int cursor = 0;
    Entry entries[kCacheSize];
};

std::atomic<Cache *> made_cache{nullptr};
Cache &cache() {
    static Cache *c = [] {
        auto *m = new Cache;  // never destroyed: matching may outlive exit handlers
        made_cache.store(m, std::memory_order_release);
        return m;
    }();
    return *c;
}

// A child forked while another thread holds the cache (to look up or store
// an expression; entries are freed under the lock, and with them their code
// under the compiler's mutex) or compiles or frees code would wait for ever
// at its first expression: the fork takes the cache's lock, then the
// compiler's mutex, and the child starts with both free.  (A cache not made
// yet is left so: the fork holds its first use off.)
Cache *held_for_fork = nullptr;
[[maybe_unused]] const bool fork_steps = zkit::add_fork_steps(
    zkit::kForkRegexps, {[] {
                             held_for_fork = made_cache.load(std::memory_order_acquire);
                             if (held_for_fork) held_for_fork->mux.lock();
                             jit_mutex.lock();
                         },
                         [] {
                             jit_mutex.unlock();
                             if (held_for_fork) held_for_fork->mux.unlock();
                         },
                         [] {
                             new (&jit_mutex) std::mutex;
                             if (held_for_fork) new (&held_for_fork->mux) std::mutex;
                         }});

void clear_entry(Entry &e) {
    ZBfree(e.text);
    e.text = nullptr;
    release(e.shared);
    e.shared = nullptr;
    e.flags = 0;
    e.mode = 0;
}

// The expression library's memory is this library's own heap (so that a
// shortage there is met as everywhere else, and counted with the rest), and
// every match runs under the limits of one match context.  The contexts are
// made together by the first compilation, under the cache's lock (which a
// fork holds), and kept for good; a compilation that cannot make them fails
// rather than hand out an expression that would be matched without limits.
void *pcre_malloc(PCRE2_SIZE n, void *) { return ZBmalloc(n); }
void pcre_free(void *p, void *) { ZBfree(p); }

struct Contexts {
    pcre2_general_context *general;
    pcre2_compile_context *compile;
    pcre2_match_context *match;
};
std::atomic<const Contexts *> made_contexts{nullptr};

void free_contexts(pcre2_general_context *g, pcre2_compile_context *c, pcre2_match_context *m) {
    pcre2_match_context_free(m);
    pcre2_compile_context_free(c);
    pcre2_general_context_free(g);
}

// The contexts, made when there are none yet (the caller holds the cache's
// lock); NULL when they cannot be made.
const Contexts *contexts_locked() {
    if (const Contexts *x = made_contexts.load(std::memory_order_acquire)) return x;
    pcre2_general_context *g = pcre2_general_context_create(pcre_malloc, pcre_free, nullptr);
    pcre2_compile_context *c = g ? pcre2_compile_context_create(g) : nullptr;
    pcre2_match_context *m = g ? pcre2_match_context_create(g) : nullptr;
    auto *x = c && m ? new (std::nothrow) Contexts{g, c, m} : nullptr;
    if (!x || pcre2_set_match_limit(m, kMatchLimit) != 0 || pcre2_set_depth_limit(m, kDepthLimit) != 0) {
        delete x;
        free_contexts(g, c, m);
        return nullptr;
    }
    made_contexts.store(x, std::memory_order_release);
    return x;
}

// Match data of the calling thread, made by its first match (and by the next
// one when it could not be made): one pair of offsets is all a yes or no
// needs (a match with more groups than pairs still reports success).
struct ThreadMatchData {
    pcre2_match_data *md = nullptr;
    ~ThreadMatchData() { pcre2_match_data_free(md); }
};

void fill(CompiledRegexp *out, Shared *s, int mode) {
    out->code = s;
    out->flags = nullptr;
    out->mode = static_cast<uintptr_t>(mode);
}

}  // namespace

extern "C" {

int ZBcompileRegexp(int mode, const char *pattern, uint32_t flags, uint32_t, int, ErrorFuncP ef,
                    void *out) try {
    if (!pattern) return 0;
    if (mode == 3) mode = 1;
    const uint32_t key = flags & (kIgnorecase | kExtended);
    auto *rec = static_cast<CompiledRegexp *>(out);
    Cache &c = cache();
    const Contexts *cx;
    {
        std::lock_guard<std::mutex> lock(c.mux);
        cx = contexts_locked();
        if (!cx) {
            ZBerror(ef, 1);
            return 0;
        }
        for (int i = 0; i < kCacheSize; i++) {
            Entry &e = c.entries[i];
            if (!e.text || e.text[0] != pattern[0] || e.flags != key || e.mode != mode ||
                std::strcmp(e.text, pattern) != 0)
                continue;
            e.shared->refs.fetch_add(1, std::memory_order_relaxed);
            if (rec) fill(rec, e.shared, mode);
            else release(e.shared);
            if (i == c.cursor) c.cursor = (c.cursor + 1) % kCacheSize;
            return 1;
        }
    }
    // Compiled outside the lock: other threads keep using the cache.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (flags & kIgnorecase) options |= PCRE2_CASELESS;
    if (flags & kExtended) options |= PCRE2_EXTENDED;
    int errcode = 0;
    PCRE2_SIZE erroffset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     options, &errcode, &erroffset, cx->compile);
    if (!code && errcode == PCRE2_ERROR_HEAP_FAILED) {
        ZBerror(ef, 1);
        return 0;
    }
    if (!code) {
        PCRE2_UCHAR msg[256];
        if (pcre2_get_error_message(errcode, msg, sizeof msg) < 0)
            std::snprintf(reinterpret_cast<char *>(msg), sizeof msg, "error %d", errcode);
        ZBcustomCodeError(ef, kRegexpError,
                          "Regular expression `%s' does not compile: %s at offset %zu", pattern,
                          reinterpret_cast<const char *>(msg), static_cast<size_t>(erroffset));
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(jit_mutex);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
    }
    auto *s = new (std::nothrow) Shared{code, {1}};
    char *text = s ? ZBdupString(pattern, nullptr) : nullptr;
    if (!text) {
        if (s) release(s);
        else free_code(code);
        ZBerror(ef, 1);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(c.mux);
        Entry &e = c.entries[c.cursor];
        clear_entry(e);
        e.text = text;
        e.flags = key;
        e.mode = mode;
        e.shared = s;
        if (rec) {
            s->refs.fetch_add(1, std::memory_order_relaxed);
            fill(rec, s, mode);
        }
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBcompileRegexp", ef);
    return 0;
}

int ZBmatchRegexp(const char *text, void *compiled, long, long) {
    auto *rec = static_cast<CompiledRegexp *>(compiled);
    if (!rec || !rec->code) return 0;
    auto *s = static_cast<Shared *>(rec->code);
    static constinit zkit::PerThread<ThreadMatchData> tmds;
    ThreadMatchData *tmd;
    try {
        tmd = &tmds.get();
    } catch (...) {
        return 0;  // (as without match data)
    }
    // (a record handed out was compiled after the contexts were made)
    const Contexts *cx = made_contexts.load(std::memory_order_acquire);
    if (!cx) return 0;
    if (!tmd->md) tmd->md = pcre2_match_data_create(1, cx->general);
    if (!tmd->md) return 0;
    const char *t = text ? text : "";
    const int rc = pcre2_match(s->code, reinterpret_cast<PCRE2_SPTR>(t), std::strlen(t), 0, 0,
                               tmd->md, cx->match);
    return rc >= 0 ? 1 : 0;
}

int ZBfreeCompiledRegexp(void *compiled) {
    auto *rec = static_cast<CompiledRegexp *>(compiled);
    if (!rec) return 0;
    release(static_cast<Shared *>(rec->code));
    rec->code = nullptr;
    rec->flags = nullptr;
    rec->mode = 0;
    return 0;
}

}  // extern "C"
