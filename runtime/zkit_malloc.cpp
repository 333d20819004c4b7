// Memory: the heap layer under every toolkit allocation, fixed-size memory
// pools for the objects of one major object, the text and data helpers that
// replace, duplicate and append in place, and a few bit and byte utilities.
#include "zkit_malloc.h"
#include "zkit_errfunc.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_string_internal.h"

namespace {

constexpr size_t kHeader = sizeof(zkit_context_list);
constexpr size_t kAlign = 16;
constexpr size_t kSlack = ZB_CONTEXT_SLACK;

static_assert(kHeader % kAlign == 0, "pool block headers keep block data aligned");
static_assert(offsetof(zkit_context, mem) % kAlign == 0, "the pool area starts aligned");

inline ContextListP header_of(void *p) {
    return reinterpret_cast<ContextListP>(static_cast<unsigned char *>(p) - kHeader);
}

// White space of the emptiness tests is the string functions' set; the
// trims use the standard class.
inline bool is_blank_set(unsigned char c) { return zkit::is_ws(static_cast<char>(c)); }
inline bool is_std_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool bytes_blank(const char *t, size_t len) {
    for (size_t i = 0; i < len && t[i]; i++)
        if (!is_blank_set(static_cast<unsigned char>(t[i]))) return false;
    return true;
}

// Narrows [t, t+len) to its part without leading and trailing white space.
void trim_bytes(const char *&t, size_t &len) {
    while (len > 0 && is_std_space(static_cast<unsigned char>(*t))) t++, len--;
    while (len > 0 && is_std_space(static_cast<unsigned char>(t[len - 1]))) len--;
}

// Byte length of t, but not past len bytes.
inline size_t bounded_len(const char *t, size_t len) {
    const void *z = std::memchr(t, 0, len);
    return z ? static_cast<size_t>(static_cast<const char *>(z) - t) : len;
}

// The part of a text of at most len bytes without leading and trailing
// white space: t moved to its start, its length returned (len as it is
// without a text).
inline size_t trimmed_len(const char *&t, size_t len) {
    if (t) {
        len = bounded_len(t, len);
        trim_bytes(t, len);
    }
    return len;
}

// Replace rule shared by the ZBreplaceString... family: copy over the old
// text when it is at least as long and not longer by more than 127 bytes,
// else swap in a fresh copy.
char *replace_bytes(char **s, const char *t, size_t len, ContextP ctx) {
    if (!s) return nullptr;
    if (!t) {
        ZBcontextFree(*s, ctx);
        *s = nullptr;
        return nullptr;
    }
    if (*s) {
        size_t old = std::strlen(*s);
        if (len <= old && old - len <= 127) {
            std::memmove(*s, t, len);
            (*s)[len] = 0;
            return *s;
        }
    }
    char *n = static_cast<char *>(ZBcontextMalloc(len + 1, ctx));
    if (!n) return nullptr;
    std::memcpy(n, t, len);
    n[len] = 0;
    ZBcontextFree(*s, ctx);
    *s = n;
    return n;
}

char *append_bytes(char **s, const char *t, size_t len, ContextP ctx) {
    if (!s) return nullptr;
    if (!t) return *s;
    size_t old = *s ? std::strlen(*s) : 0;
    char *n = static_cast<char *>(ZBcontextRealloc(*s, old + len + 1, ctx));
    if (!n) return nullptr;
    std::memcpy(n + old, t, len);
    n[old + len] = 0;
    *s = n;
    return n;
}

char *append_word_bytes(char **s, const char *t, size_t len, int sep, ContextP ctx) {
    if (!s) return nullptr;
    if (!t) return *s;
    size_t old = *s ? std::strlen(*s) : 0;
    bool put_sep = false;
    if (old > 0 && sep) {
        char last = (*s)[old - 1];
        put_sep = last != static_cast<char>(sep) && !std::strchr("{[(", last);
    }
    char *n = static_cast<char *>(ZBcontextRealloc(*s, old + put_sep + len + 1, ctx));
    if (!n) return nullptr;
    if (put_sep) n[old++] = static_cast<char>(sep);
    std::memcpy(n + old, t, len);
    n[old + len] = 0;
    *s = n;
    return n;
}

// The memory release monitor: pointers registered for release checks.
// ---- small-block cache ----------------------------------------------------------
// Structures are built and destroyed object by object, a few hundred blocks
// of a handful of sizes each time.  Every thread keeps the small blocks it
// frees (up to kCacheBytes) in lists by size class and hands them out again
// to requests of that class; the blocks stay the C library's, so that any of
// them may still be resized or freed by the library directly.
//
// A block is filed only by what is known of it for certain: the size the C
// library reports for it (malloc_usable_size) or the size the program passes
// to a sized release, and always into the largest class it can serve in
// full, so that no allocator (the C library's, a debugger's, a sanitizer's)
// can make the cache hand out a block smaller than the request.  Under the
// address sanitizer every block goes back at once, so that uses after a free
// are found.  The thread sanitizer sees the cache's blocks as the program's
// own memory: a thread reuses only blocks it released itself, after every
// use it was told of, so a kept block raises no report unless its release
// raced with a use.
#if defined(__SANITIZE_ADDRESS__)
#define ZB_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_BLOCK_CACHE 0
#endif
#endif
#ifndef ZB_BLOCK_CACHE
#define ZB_BLOCK_CACHE 1
#endif

#if ZB_BLOCK_CACHE
// Class c holds blocks of at least 24 + 16 c bytes: 24, 40, 56, ... 1032, the
// usable sizes of the C library's small chunks, so that a block asked for any
// size of a class is a block of the class.
constexpr size_t kClassMin = 24;
constexpr size_t kClassStep = 16;
constexpr size_t kCacheMaxUsable = 1032;
constexpr size_t kCacheClasses = (kCacheMaxUsable - kClassMin) / kClassStep + 1;
// Every thread may keep kCacheBase bytes.  Room for the records of a
// structure of some tens of thousands of atoms (up to kCacheBytes a thread)
// is taken from a budget the process shares, in kCacheStep steps, and given
// back when the thread ends: when such records all go back to the C library
// at once, it returns the freed top of its heap to the system, and the next
// structure of that size pays a page fault for every few records it makes;
// the shared budget keeps a pool of many threads from holding a cache each.
constexpr size_t kCacheBase = 256 * 1024;
constexpr size_t kCacheBytes = 16 * 1024 * 1024;
constexpr size_t kCacheStep = 1024 * 1024;
constexpr size_t kCacheShared = 64 * 1024 * 1024;
std::atomic<size_t> shared_taken{0};

constexpr size_t class_bytes(size_t c) { return kClassMin + c * kClassStep; }

// The class whose every block holds `size` bytes (the smallest such), or -1.
constexpr long class_of_request(size_t size) {
    if (size > kCacheMaxUsable) return -1;
    return size <= kClassMin ? 0 : static_cast<long>((size - kClassMin + kClassStep - 1) / kClassStep);
}

// The class a block of `bytes` bytes can serve in full (the largest such), or
// -1 (blocks above the largest class are not kept).
constexpr long class_of_block(size_t bytes) {
    if (bytes < kClassMin || bytes > kCacheMaxUsable) return -1;
    return static_cast<long>((bytes - kClassMin) / kClassStep);
}

static_assert(class_of_request(24) == 0 && class_of_request(25) == 1 && class_of_request(1032) == 63);
static_assert(class_of_block(23) == -1 && class_of_block(39) == 0 && class_of_block(40) == 1 &&
              class_of_block(1033) == -1);
static_assert(class_bytes(kCacheClasses - 1) == kCacheMaxUsable);

// The first block a thread keeps makes the thread's cache and arms the
// reaper that empties it when the thread ends (releases after that find the
// ended cache).  The thread data is only the pointer: trivially
// destructible, so that reaching it costs no initialisation check, and small
// (see runtime/zkit_perthread_int.h).
struct BlockCache {
    void *head[kCacheClasses];
    size_t bytes;
    size_t extra;  // room taken from the shared budget
    bool armed;
    bool dead;
    unsigned short owner;  // 1 + the thread's entry in the owner table, 0: none
};
constinit thread_local BlockCache *block_cache = nullptr;
// The cache of a thread that has made none, and that of one that has ended:
// no blocks, and never written (reads only: arming makes the thread's own).
BlockCache idle_cache = {};
BlockCache ended_cache = {{}, 0, 0, false, true, 0};

// A thread finds its cache through a small table keyed by its thread
// pointer (one instruction to read): in a library loaded at run time, every
// lookup of its thread data is a call into the dynamic linker.  A thread
// claims a free entry when it arms its cache and gives it back when it ends
// (release and acquire, so that the next owner's writes follow the last
// one's); a thread without one takes its thread data.
constexpr size_t kOwners = 256;
struct Owner {
    std::atomic<uintptr_t> tp;
    BlockCache *cache;
};
Owner owners[kOwners];

inline uintptr_t thread_pointer() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
inline size_t owner_index(uintptr_t tp) {
    return static_cast<size_t>((tp * 0x9E3779B97F4A7C15ull) >> 56) & (kOwners - 1);
}

// In the child of a fork only the forking thread lives on: the other
// threads' entries go (a later thread may be given one of their pointers).
void forget_other_owners() {
    const BlockCache *bc = block_cache;
    shared_taken.store(bc ? bc->extra : 0, std::memory_order_relaxed);
    uintptr_t me = thread_pointer();
    for (Owner &o : owners)
        if (o.tp.load(std::memory_order_relaxed) != me) o.tp.store(0, std::memory_order_release);
}

// (registered when the library is loaded, not inside a one-time
// initialisation that a fork made by another thread could find half made)
[[maybe_unused]] const bool owners_forgotten_in_child =
    zkit::add_fork_steps(zkit::kForkOwners, {nullptr, nullptr, forget_other_owners});

void claim_owner(BlockCache *bc) {
    uintptr_t tp = thread_pointer();
    size_t i = owner_index(tp);
    uintptr_t none = 0;
    if (!owners[i].tp.compare_exchange_strong(none, tp, std::memory_order_acquire,
                                              std::memory_order_relaxed))
        return;
    // Only the thread whose pointer an entry bears reads the entry's cache.
    owners[i].cache = bc;
    bc->owner = static_cast<unsigned short>(i + 1);
}

// Empties the ending thread's cache, gives its owner entry back and leaves
// it the ended cache.
void reap_cache(void *) {
    if (!block_cache || block_cache == &ended_cache) return;
    BlockCache &bc = *block_cache;
    if (bc.owner) {
        owners[bc.owner - 1].tp.store(0, std::memory_order_release);
        bc.owner = 0;
    }
    for (void *&h : bc.head)
        while (h) {
            void *next = *static_cast<void **>(h);
            std::free(h);
            h = next;
        }
    bc.bytes = 0;
    if (bc.extra) shared_taken.fetch_sub(bc.extra, std::memory_order_relaxed);
    bc.extra = 0;
    block_cache = &ended_cache;
    std::free(&bc);
}

// The reaper runs as the destructor of a key of the thread library, not of
// a thread variable: a thread's first kept block may come from a release
// made as the thread ends, by another key's destructor (the thread's
// objects and slots go through those), and the destructors of thread
// variables have all run by then, so that one registered then never runs
// (the cache stayed, and its owner entry with it, which the next thread
// given the same thread pointer took for its own and filled for ever).  A
// key set while the keys' destructors run has its destructor run in the
// next round.  (Not for the main thread at exit, whose memory goes with the
// process.)
pthread_key_t reaper_key;
bool reaper_key_ok = false;  // false when the system had no key left
pthread_once_t reaper_key_once = PTHREAD_ONCE_INIT;

void make_reaper_key() { reaper_key_ok = pthread_key_create(&reaper_key, reap_cache) == 0; }

// Unloaded, the library takes its key back (the caches of threads still
// running are not given back then).
__attribute__((destructor)) void delete_reaper_key() {
    if (reaper_key_ok) pthread_key_delete(reaper_key);
}

// Whether the C library gives every request at least its class's bytes (its
// own allocator does: the classes are its chunk sizes; a debugger's or a
// replacement may give only the bytes asked for).  Then a sized release of a
// block of any allocator files it under its request's class without asking
// the library for the block's size.  Found once, by asking for every size
// the cache serves.
std::atomic<bool> requests_fill_class{false};

void probe_request_sizes() {
    bool full = true;
    for (size_t size = 1; size <= kCacheMaxUsable && full; size++) {
        void *p = std::malloc(size);
        if (!p) return;
        full = malloc_usable_size(p) >= class_bytes(static_cast<size_t>(class_of_request(size)));
        std::free(p);
    }
    requests_fill_class.store(full, std::memory_order_relaxed);
}

// The thread's cache, armed, or NULL when it may not keep blocks.
[[gnu::noinline]] BlockCache *arm_cache() {
    BlockCache *bc = block_cache;
    if (bc == &ended_cache) return nullptr;
    if (!bc) {
        // (a thread whose cache could not be given its reaper keeps no blocks)
        pthread_once(&reaper_key_once, make_reaper_key);
        if (!reaper_key_ok) return nullptr;
        bc = static_cast<BlockCache *>(std::calloc(1, sizeof(BlockCache)));
        if (!bc) return nullptr;
        if (pthread_setspecific(reaper_key, bc) != 0) {
            std::free(bc);
            return nullptr;
        }
        block_cache = bc;
    }
    static std::once_flag probed;
    std::call_once(probed, probe_request_sizes);
    bc->armed = true;
    claim_owner(bc);
    return bc;
}

// The thread's cache, from the owner table or else its thread data.
[[gnu::noinline]] BlockCache *this_cache_slow() {
    BlockCache *bc = block_cache;
    return bc ? bc : &idle_cache;
}
inline BlockCache *this_cache() {
    uintptr_t tp = thread_pointer();
    const Owner &o = owners[owner_index(tp)];
    if (o.tp.load(std::memory_order_relaxed) == tp) return o.cache;
    return this_cache_slow();
}

// A kept block of class c, or nullptr when the cache has none.
inline void *cached_block(long c) {
    BlockCache *bc = this_cache();
    void *p = bc->head[c];
    if (!p) return nullptr;
    bc->head[c] = *static_cast<void **>(p);
    bc->bytes -= class_bytes(static_cast<size_t>(c));
    return p;
}

// A block for `size` bytes: the cache's, else a new one of the class's full
// size (what the C library gives for any size of the class anyway), so that
// whichever allocator serves it, it can go back to its class.
inline void *small_block(size_t size, bool zero) {
    long c = class_of_request(size);
    if (c < 0) return zero ? std::calloc(1, size) : std::malloc(size);
    if (void *p = cached_block(c)) {
        if (zero) std::memset(p, 0, size);
        return p;
    }
    size_t n = class_bytes(static_cast<size_t>(c));
    return zero ? std::calloc(1, n) : std::malloc(n);
}

// Takes room for `need` bytes in bc from the shared budget; false when
// the thread's bound or the budget is reached.
[[gnu::noinline]] bool widen_cache(BlockCache *bc, size_t need) {
    if (need > kCacheBytes) return false;
    const size_t step = (need - kCacheBase - bc->extra + kCacheStep - 1) / kCacheStep * kCacheStep;
    size_t taken = shared_taken.load(std::memory_order_relaxed);
    do {
        if (taken + step > kCacheShared) return false;
    } while (!shared_taken.compare_exchange_weak(taken, taken + step, std::memory_order_relaxed));
    bc->extra += step;
    return true;
}

// Whether bc may hold `bytes` bytes, widening it if need be.
inline bool room_for(BlockCache *bc, size_t bytes) {
    return bytes <= kCacheBase + bc->extra || widen_cache(bc, bytes);
}

// Puts p at the head of bc's list of class c (the caller counts its bytes).
inline void push_block(BlockCache *bc, void *p, size_t c) {
    *static_cast<void **>(p) = bc->head[c];
    bc->head[c] = p;
}

// Files p, a block of at least `bytes` bytes, when the cache has room.
inline bool file_block(void *p, size_t bytes) {
    long c = class_of_block(bytes);
    if (c < 0) return false;
    BlockCache *bc = this_cache();
    if (!bc->armed && !(bc = arm_cache())) return false;
    const size_t bytes_after = bc->bytes + class_bytes(static_cast<size_t>(c));
    if (!room_for(bc, bytes_after)) return false;
    push_block(bc, p, static_cast<size_t>(c));
    bc->bytes = bytes_after;
    return true;
}

// The common release: files p, a block of class c, when the calling thread
// holds its owner entry (its cache is armed then) and the cache has room.
// False leaves everything to file_block.
inline bool file_owned(void *p, long c) {
    const uintptr_t tp = thread_pointer();
    const Owner &o = owners[owner_index(tp)];
    if (o.tp.load(std::memory_order_relaxed) != tp) return false;
    BlockCache *bc = o.cache;
    const size_t bytes = bc->bytes + class_bytes(static_cast<size_t>(c));
    if (bytes > kCacheBase + bc->extra) return false;  // (file_block widens)
    push_block(bc, p, static_cast<size_t>(c));
    bc->bytes = bytes;
    return true;
}

// Keeps p when it is small and the cache has room; false: free it.
inline bool keep_block(void *p) {
    const size_t bytes = malloc_usable_size(p);
    const long c = class_of_block(bytes);
    if (c < 0) return false;
    return file_owned(p, c) || file_block(p, bytes);
}
#endif

// ---- slabs ------------------------------------------------------------------------
// (see zkmem::BulkScope) A slab is 2 MiB at a 2 MiB boundary; its first line
// holds its count of live blocks, which carries kOpenBias while a thread
// still cuts blocks from it (the blocks it cut counted when it stops), so
// that releases never take the count to 0 before then.  Which 2 MiB units of
// the address space are slabs is a bit map (reserved, not committed: only
// the words of units in use are ever written), so that a release tells a
// slab block from a heap block with one load, and with none at all while no
// slab exists.  Up to kSpareSlabs empty slabs (32 MiB) are kept for the next
// large structure, whose pages then need neither faults nor clearing; up to
// kLazySlabs more (256 MiB) stay mapped with their pages given back lazily
// (MADV_FREE): the system takes them when it needs the memory, and until it
// does the next large structure reuses them as kept ones.
constexpr unsigned kSlabShift = 21;
constexpr size_t kSlabBytes = size_t(1) << kSlabShift;
constexpr size_t kSlabHead = 64;
constexpr size_t kSlabBlockMax = 4096;
// Blocks are cut at line boundaries: a record's head (its links, list, cell
// pointers, cell count and flags) then lies in one line, which the walks
// over a large structure's records read one after the other; at 16 bytes
// three records in four had it across two lines.  (The padding, under a
// line per record, costs less than the second line each walk read.)
constexpr size_t kSlabAlign = 64;
static_assert(kSlabHead % kSlabAlign == 0, "a slab's first block starts on a line");
constexpr uint64_t kOpenBias = uint64_t(1) << 40;
constexpr unsigned kAddressBits = 48;
constexpr size_t kSlabUnits = size_t(1) << (kAddressBits - kSlabShift);
constexpr size_t kSpareSlabs = 16;
constexpr size_t kLazySlabs = 128;

struct Slab {
    std::atomic<uint64_t> live;
};

struct BulkState {
    Slab *open;      // the slab blocks are cut from, or NULL
    size_t used;     // bytes of it cut (its head included)
    uint64_t given;  // blocks cut from it
    int depth;       // scopes open on the thread
    bool refused;    // no slab could be had in this scope: the heap serves
};
constinit thread_local BulkState bulk_state = {};

std::atomic<size_t> slabs_live{0};
std::atomic<std::atomic<uint64_t> *> slab_map{nullptr};
std::once_flag slab_map_once;
std::mutex spare_mutex;
// A child forked while another thread holds the spare lists' lock would
// wait for it for ever: the fork takes it first.  (Registered when the
// library is loaded: registered at the first slab, a fork made meanwhile by
// another thread would wait for the registration and then run while that
// thread is still inside its one-time initialisation, which the child
// would wait for for ever.)
[[maybe_unused]] const bool spare_forks_held = zkit::add_fork_steps(
    zkit::kForkSpareSlabs, {[] { spare_mutex.lock(); }, [] { spare_mutex.unlock(); }, [] { spare_mutex.unlock(); }});
Slab *spare_slabs[kSpareSlabs];
size_t nspare = 0;
Slab *lazy_slabs[kLazySlabs];
size_t nlazy = 0;

inline size_t slab_unit(const void *p) { return reinterpret_cast<uintptr_t>(p) >> kSlabShift; }
inline Slab *slab_of(const void *p) {
    return reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(p) & ~(kSlabBytes - 1));
}

[[gnu::noinline]] bool slab_bit(const void *p) {
    const size_t u = slab_unit(p);
    std::atomic<uint64_t> *map = slab_map.load(std::memory_order_acquire);
    if (u >= kSlabUnits || !map) return false;
    return (map[u >> 6].load(std::memory_order_relaxed) >> (u & 63)) & 1;
}

// Whether p, a block of the library's, lies in a slab.
inline bool in_slab(const void *p) {
    return slabs_live.load(std::memory_order_relaxed) != 0 && slab_bit(p);
}

void mark_slab(Slab *s, bool on) {
    std::atomic<uint64_t> *map = slab_map.load(std::memory_order_acquire);
    const size_t u = slab_unit(s);
    const uint64_t bit = uint64_t(1) << (u & 63);
    if (on) {
        slabs_live.fetch_add(1, std::memory_order_relaxed);
        map[u >> 6].fetch_or(bit, std::memory_order_release);
    } else {
        map[u >> 6].fetch_and(~bit, std::memory_order_release);
        slabs_live.fetch_sub(1, std::memory_order_relaxed);
    }
}

// A slab to cut blocks from (counted open), or NULL.
Slab *take_slab() {
    Slab *s = nullptr;
    {
        std::lock_guard<std::mutex> g(spare_mutex);
        if (nspare) s = spare_slabs[--nspare];
        else if (nlazy) s = lazy_slabs[--nlazy];
    }
    if (!s) {
        std::call_once(slab_map_once, [] {
            void *m = mmap(nullptr, kSlabUnits / 8, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (m != MAP_FAILED) slab_map.store(static_cast<std::atomic<uint64_t> *>(m), std::memory_order_release);
        });
        if (!slab_map.load(std::memory_order_acquire)) return nullptr;
        void *raw = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t base = (r + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (base > r) munmap(raw, base - r);
        if (r + 2 * kSlabBytes > base + kSlabBytes)
            munmap(reinterpret_cast<void *>(base + kSlabBytes), r + 2 * kSlabBytes - base - kSlabBytes);
        if (slab_unit(reinterpret_cast<void *>(base)) >= kSlabUnits) {
            munmap(reinterpret_cast<void *>(base), kSlabBytes);
            return nullptr;
        }
        madvise(reinterpret_cast<void *>(base), kSlabBytes, MADV_HUGEPAGE);
        s = reinterpret_cast<Slab *>(base);
    }
    s->live.store(kOpenBias, std::memory_order_relaxed);
    mark_slab(s, true);
    return s;
}

// A slab without live blocks: kept for the next one, or back to the system.
void drop_slab(Slab *s) {
    mark_slab(s, false);
    {
        std::lock_guard<std::mutex> g(spare_mutex);
        if (nspare < kSpareSlabs) {
            spare_slabs[nspare++] = s;
            return;
        }
    }
#ifdef MADV_FREE
    if (madvise(s, kSlabBytes, MADV_FREE) == 0) {
        std::lock_guard<std::mutex> g(spare_mutex);
        if (nlazy < kLazySlabs) {
            lazy_slabs[nlazy++] = s;
            return;
        }
    }
#endif
    munmap(s, kSlabBytes);
}

// Releases n blocks of slab s.
inline void release_in_slab(Slab *s, uint64_t n) {
    if (s->live.fetch_sub(n, std::memory_order_acq_rel) == n) drop_slab(s);
}

// The thread stops cutting blocks from its slab.
void close_slab(BulkState &st) {
    if (!st.open) return;
    release_in_slab(st.open, kOpenBias - st.given);
    st.open = nullptr;
}

// The calling thread's count of the heap layer's requests that failed.
constinit thread_local unsigned tl_failed_allocations = 0;

[[gnu::cold, gnu::noinline]] void *failed_allocation() {
    ++tl_failed_allocations;
    return nullptr;
}

// A request of no bytes that the C library or the cache refused: a small
// block instead.
[[gnu::cold, gnu::noinline]] void *empty_block(bool zero) {
    void *p = zero ? std::calloc(1, 4) : std::malloc(4);
    return p ? p : failed_allocation();
}

pthread_mutex_t monitor_mutex = PTHREAD_MUTEX_INITIALIZER;
void **monitor_list = nullptr;
long monitor_count = 0;
long monitor_capacity = 0;  // -1: disabled
// (held across a fork, which the child starts free: its holder only grows
// the list, through the spare slabs, whose step comes after)
[[maybe_unused]] const bool monitor_fork_steps = zkit::add_fork_steps(
    zkit::kForkMonitors, {[] { pthread_mutex_lock(&monitor_mutex); }, [] { pthread_mutex_unlock(&monitor_mutex); },
                          [] { pthread_mutex_init(&monitor_mutex, nullptr); }});

}  // namespace

unsigned zkmem::failed_allocations() { return tl_failed_allocations; }

bool zkmem::could_hold(size_t count, size_t bytes) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, bytes, &total)) return false;
    if (total < (size_t{1} << 26)) return true;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit rl;
        if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && total > rl.rlim_cur)
            return false;
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) return true;
    unsigned long long room = 0;
    if (__builtin_add_overflow(static_cast<unsigned long long>(si.totalram), si.totalswap, &room) ||
        __builtin_mul_overflow(room, static_cast<unsigned long long>(si.mem_unit ? si.mem_unit : 1), &room))
        return true;  // (more than any size)
    return total <= room;
}

extern "C" {

/* ---- heap layer -------------------------------------------------------- */

// Sizes above PTRDIFF_MAX are negative sizes gone through size_t: they
// never succeed.
void *ZBmalloc(size_t size) {
    if (size > PTRDIFF_MAX) return failed_allocation();
#if ZB_BLOCK_CACHE
    void *p = small_block(size, false);
#else
    void *p = std::malloc(size);
#endif
    if (__builtin_expect(!p, 0)) return size == 0 ? empty_block(false) : failed_allocation();
    return p;
}

void *ZBcalloc(size_t size) {
    if (size > PTRDIFF_MAX) return failed_allocation();
#if ZB_BLOCK_CACHE
    void *p = small_block(size, true);
#else
    void *p = std::calloc(1, size);
#endif
    if (__builtin_expect(!p, 0)) return size == 0 ? empty_block(true) : failed_allocation();
    return p;
}

void *ZBrealloc(void *p, size_t size) {
    if (!p) return ZBmalloc(size);
    if (size > PTRDIFF_MAX) return failed_allocation();
    if (__builtin_expect(zkmem::is_shared_text(p), 0)) {
        // (a shared text is read-only: the caller gets a block of its own)
        void *n = ZBmalloc(size ? size : 4);
        if (!n) return nullptr;
        std::memcpy(n, p, size < zkmem::kSharedTextBytes ? size : zkmem::kSharedTextBytes);
        zkmem::release_shared(p);
        return n;
    }
    if (in_slab(p)) {
        // A slab block moves to the heap; the bytes copied may run past its
        // own into the slab's next ones, never past the slab.
        void *n = ZBmalloc(size ? size : 4);
        if (!n) return nullptr;
        const size_t room = reinterpret_cast<uintptr_t>(slab_of(p)) + kSlabBytes - reinterpret_cast<uintptr_t>(p);
        std::memcpy(n, p, size < room ? size : room);
        release_in_slab(slab_of(p), 1);
        return n;
    }
    // A zero size keeps a small block: realloc(p, 0) may free p.
    void *n = std::realloc(p, size ? size : 4);
    return __builtin_expect(n != nullptr, 1) ? n : failed_allocation();
}

void *ZBfree(void *p) {
    if (__builtin_expect(zkmem::is_shared_text(p), 0)) {
        zkmem::release_shared(p);
        return p;
    }
    if (p && in_slab(p)) {
        release_in_slab(slab_of(p), 1);
        return p;
    }
#if ZB_BLOCK_CACHE
    if (p && keep_block(p)) return p;
#endif
    if (p) std::free(p);
    return p;
}

void *ZBclearRealloc(void *p, size_t size, size_t oldsize, int fill) {
    if (!p) {
        void *n = fill ? ZBmalloc(size) : ZBcalloc(size);
        if (n && fill) std::memset(n, fill, size);
        return n;
    }
    unsigned char *n = static_cast<unsigned char *>(ZBrealloc(p, size));
    if (n && oldsize < size) std::memset(n + oldsize, fill, size - oldsize);
    return n;
}

/* ---- pools -------------------------------------------------------------- */

void ZBcontextListAppend(ContextListP *head, ContextListP *tail, ContextListP block) {
    block->next = nullptr;
    block->prev = *tail;
    if (*tail)
        (*tail)->next = block;
    else
        *head = block;
    *tail = block;
}

void ZBcontextListRemove(ContextListP *head, ContextListP *tail, ContextListP block) {
    if (block->prev)
        block->prev->next = block->next;
    else if (*head == block)
        *head = block->next;
    if (block->next)
        block->next->prev = block->prev;
    else if (*tail == block)
        *tail = block->prev;
    block->next = block->prev = nullptr;
}

ContextP ZBcreateContext(size_t size, unsigned long flags) {
    if (size < kHeader || size > SIZE_MAX - sizeof(zkit_context)) return nullptr;
    ContextP ctx = static_cast<ContextP>(ZBmalloc(sizeof(zkit_context) + size));
    if (!ctx) return nullptr;
    ctx->flags = flags;
    ctx->poolsize = size;
    ZBresetContext(ctx);
    return ctx;
}

void ZBresetContext(ContextP ctx) {
    if (!ctx) return;
    ctx->freelist_head = ctx->freelist_tail = nullptr;
    ctx->alloclist_head = ctx->alloclist_tail = nullptr;
    ContextListP first = reinterpret_cast<ContextListP>(ctx->mem);
    first->alloc_size = ctx->poolsize - kHeader;
    first->use_size = 0;
    ctx->poolfreesize = ctx->poolsize - kHeader;
    ZBcontextListAppend(&ctx->freelist_head, &ctx->freelist_tail, first);
}

void ZBfreeContext(ContextP ctx) { ZBfree(ctx); }

void *ZBcontextMalloc(size_t n, ContextP ctx) {
    if (!ctx) return ZBmalloc(n);
    if (n > ctx->poolsize || ctx->poolfreesize < n + kHeader) return nullptr;
    for (ContextListP b = ctx->freelist_head; b; b = b->next) {
        size_t r = b->alloc_size;
        if (r < n) continue;
        if (r > n + kSlack) {
            // Split: the new block takes the tail of this block's data, its
            // data start aligned down so that it stays 16-byte aligned.
            uintptr_t end = reinterpret_cast<uintptr_t>(b->mem) + r;
            uintptr_t data = (end - n) & ~static_cast<uintptr_t>(kAlign - 1);
            uintptr_t hdr = data - kHeader;
            if (hdr >= reinterpret_cast<uintptr_t>(b->mem)) {
                ContextListP nb = reinterpret_cast<ContextListP>(hdr);
                nb->alloc_size = end - data;
                nb->use_size = n;
                b->alloc_size = hdr - reinterpret_cast<uintptr_t>(b->mem);
                ctx->poolfreesize -= nb->alloc_size + kHeader;
                ZBcontextListAppend(&ctx->alloclist_head, &ctx->alloclist_tail, nb);
                return nb->mem;
            }
            // Too little room left for a header after alignment: take it whole.
        }
        b->use_size = n;
        ZBcontextListRemove(&ctx->freelist_head, &ctx->freelist_tail, b);
        // The free count is "all free headers and data minus one header";
        // with no free block left it is 0, not minus a header.
        ctx->poolfreesize = ctx->freelist_head ? ctx->poolfreesize - (r + kHeader) : 0;
        ZBcontextListAppend(&ctx->alloclist_head, &ctx->alloclist_tail, b);
        return b->mem;
    }
    return nullptr;
}

void *ZBcontextCalloc(size_t n, ContextP ctx) {
    if (!ctx) return ZBcalloc(n);
    void *p = ZBcontextMalloc(n, ctx);
    if (p) std::memset(p, 0, n);
    return p;
}

void ZBcontextFree(void *p, ContextP ctx) {
    if (!p) return;
    if (!ctx || zkmem::is_shared_text(p)) {
        ZBfree(p);
        return;
    }
    ContextListP b = header_of(p);
    ctx->poolfreesize = ctx->freelist_head ? ctx->poolfreesize + b->alloc_size + kHeader
                                           : b->alloc_size;
    ZBcontextListRemove(&ctx->alloclist_head, &ctx->alloclist_tail, b);
    ZBcontextListAppend(&ctx->freelist_head, &ctx->freelist_tail, b);
    b->use_size = 0;
}

void ZBcontextClearFree(void *pp, ContextP ctx) {
    if (!pp) return;
    void **slot = static_cast<void **>(pp);
    ZBcontextFree(*slot, ctx);
    *slot = nullptr;
}

void *ZBcontextRealloc(void *p, size_t n, ContextP ctx) {
    if (!ctx) return ZBrealloc(p, n);
    if (!p) return ZBcontextMalloc(n, ctx);
    if (zkmem::is_shared_text(p)) {
        void *q = ZBcontextMalloc(n, ctx);
        if (!q) return nullptr;
        std::memcpy(q, p, n < zkmem::kSharedTextBytes ? n : zkmem::kSharedTextBytes);
        zkmem::release_shared(p);
        return q;
    }
    ContextListP b = header_of(p);
    if (n < b->alloc_size) {
        b->use_size = n;
        return p;
    }
    void *q = ZBcontextMalloc(n, ctx);
    if (!q) return nullptr;
    std::memcpy(q, p, b->use_size);
    ZBcontextFree(p, ctx);
    return q;
}

void *ZBcontextClearRealloc(void *p, size_t n, size_t oldsize, int fill, ContextP ctx) {
    if (!ctx) return ZBclearRealloc(p, n, oldsize, fill);
    if (!p) {
        void *q = ZBcontextMalloc(n, ctx);
        if (q) std::memset(q, fill, n);
        return q;
    }
    unsigned char *q = static_cast<unsigned char *>(ZBcontextRealloc(p, n, ctx));
    if (q && oldsize < n) std::memset(q + oldsize, fill, n - oldsize);
    return q;
}

}  // extern "C"

// ---- shared texts --------------------------------------------------------------
// Place i holds shared_holds[i] holds (0: free).  A place is taken by moving
// its count from 0 to kBeingWritten (no lock: nothing can be held across a
// fork); its text and key are written, and the count set to 1 (release), so
// that a search that holds it from then on reads the whole text.  It is
// free again when its last hold goes.  shared_keys[i] is a hash of place
// i's text, which a search compares before it holds the place.
alignas(64) char zkmem::shared_room[kSharedTexts * kSharedTextBytes];
namespace {
constexpr uint32_t kBeingWritten = 0x80000000u;
std::atomic<uint32_t> shared_holds[zkmem::kSharedTexts];
std::atomic<uint32_t> shared_keys[zkmem::kSharedTexts];
std::atomic<uint32_t> shared_next{0};  // where the next search starts
inline size_t shared_place(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(zkmem::shared_room)) /
           zkmem::kSharedTextBytes;
}
inline uint32_t text_key(const char *s, size_t len) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(len);
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}
}  // namespace

char *zkmem::shared_copy(const char *s, size_t len) {
    if (!s || len >= kSharedTextBytes) return nullptr;
    const uint32_t start = shared_next.load(std::memory_order_relaxed);
    for (size_t k = 0; k < kSharedTexts; k++) {
        const size_t i = (start + k) % kSharedTexts;
        uint32_t none = 0;
        if (shared_holds[i].load(std::memory_order_relaxed) != 0 ||
            !shared_holds[i].compare_exchange_strong(none, kBeingWritten, std::memory_order_acquire))
            continue;
        shared_next.store(static_cast<uint32_t>((i + 1) % kSharedTexts), std::memory_order_relaxed);
        char *t = shared_room + i * kSharedTextBytes;
        std::memcpy(t, s, len);
        t[len] = 0;
        shared_keys[i].store(text_key(s, len), std::memory_order_relaxed);
        // (the caller's hold; a search may hold the text from here on)
        shared_holds[i].store(1, std::memory_order_release);
        return t;
    }
    return nullptr;
}

char *zkmem::shared_equal(const char *s, size_t len) {
    if (!s || len >= kSharedTextBytes) return nullptr;
    const uint32_t key = text_key(s, len);
    for (size_t i = 0; i < kSharedTexts; i++) {
        uint32_t c = shared_holds[i].load(std::memory_order_relaxed);
        if (c == 0 || (c & kBeingWritten) || shared_keys[i].load(std::memory_order_relaxed) != key) continue;
        // Held unless its last hold went meanwhile; its text is then read
        // as its writer left it, and stays so while it is held.
        while (c != 0 && !(c & kBeingWritten) &&
               !shared_holds[i].compare_exchange_weak(c, c + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        }
        if (c == 0 || (c & kBeingWritten)) continue;
        char *t = shared_room + i * kSharedTextBytes;
        if (std::memcmp(t, s, len) == 0 && t[len] == 0) return t;
        release_shared(t);
    }
    return shared_copy(s, len);
}

bool zkmem::hold_shared(const char *p) {
    if (!is_shared_text(p)) return false;
    shared_holds[shared_place(p)].fetch_add(1, std::memory_order_relaxed);
    return true;
}

void zkmem::release_shared(const void *p) {
    // (release: the last holder's reads come before the next writer's text)
    shared_holds[shared_place(p)].fetch_sub(1, std::memory_order_acq_rel);
}

extern "C" {

/* ---- texts and data ------------------------------------------------------ */

char *ZBdupString(const char *s, ContextP ctx) {
    if (!s) return nullptr;
    return ZBdupStringBytes(s, std::strlen(s), ctx);
}

char *ZBdupStringBytes(const char *s, size_t len, ContextP ctx) {
    return static_cast<char *>(ZBdupData(s, len, ctx));
}

void *ZBdupData(const void *s, size_t len, ContextP ctx) {
    if (!s || len == SIZE_MAX) return nullptr;
    unsigned char *n = static_cast<unsigned char *>(ZBcontextMalloc(len + 1, ctx));
    if (!n) return nullptr;
    std::memcpy(n, s, len);
    n[len] = 0;
    return n;
}

wchar_t *ZBdupUnicodeString(const wchar_t *ws, ContextP ctx) {
    if (!ws) return nullptr;
    size_t bytes = (std::wcslen(ws) + 1) * sizeof(wchar_t);
    wchar_t *n = static_cast<wchar_t *>(ZBcontextMalloc(bytes, ctx));
    if (n) std::memcpy(n, ws, bytes);
    return n;
}

char *ZBreplaceString(char **s, const char *t, ContextP ctx) {
    return replace_bytes(s, t, t ? std::strlen(t) : 0, ctx);
}

char *ZBreplaceStringBytes(char **s, const char *t, size_t len, ContextP ctx) {
    return replace_bytes(s, t, t ? bounded_len(t, len) : 0, ctx);
}

char *ZBreplaceTrimmedStringBytes(char **s, const char *t, size_t len, ContextP ctx) {
    len = trimmed_len(t, len);
    return replace_bytes(s, t, len, ctx);
}

char *ZBreplaceNullString(char **s, const char *t, ContextP ctx) {
    if (!s) return nullptr;
    if (!t || bytes_blank(t, SIZE_MAX)) return replace_bytes(s, nullptr, 0, ctx);
    if (t == *s) return *s;
    return ZBreplaceString(s, t, ctx);
}

char *ZBreplaceNullStringBytes(char **s, const char *t, size_t len, ContextP ctx) {
    if (!s) return nullptr;
    if (!t || len == 0 || bytes_blank(t, len)) return replace_bytes(s, nullptr, 0, ctx);
    if (t == *s && bounded_len(t, len) == std::strlen(*s)) return *s;
    return ZBreplaceStringBytes(s, t, len, ctx);
}

void *ZBreplaceNullData(void **buf, size_t *len, const void *data, size_t datalen, ContextP ctx) {
    if (!buf || !len) return nullptr;
    if (!data) {
        ZBcontextFree(*buf, ctx);
        *buf = nullptr;
        *len = 0;
        return nullptr;
    }
    if (!*buf || *len < datalen) {
        void *n = ZBcontextRealloc(*buf, datalen, ctx);
        if (!n) return nullptr;
        *buf = n;
    }
    std::memmove(*buf, data, datalen);
    *len = datalen;
    return *buf;
}

char *ZBappendString(char **s, const char *t, ContextP ctx) {
    return append_bytes(s, t, t ? std::strlen(t) : 0, ctx);
}

char *ZBappendStringBytes(char **s, const char *t, size_t len, ContextP ctx) {
    return append_bytes(s, t, t ? bounded_len(t, len) : 0, ctx);
}

char *ZBappendTrimmedStringBytes(char **s, const char *t, size_t len, ContextP ctx) {
    len = trimmed_len(t, len);
    return append_bytes(s, t, len, ctx);
}

char *ZBappendStringWord(char **s, const char *word, int sep, ContextP ctx) {
    return append_word_bytes(s, word, word ? std::strlen(word) : 0, sep, ctx);
}

char *ZBappendStringWordBytes(char **s, const char *t, size_t len, int sep, ContextP ctx) {
    if (!s) return nullptr;
    if (!t || len == 0) return *s;
    return append_word_bytes(s, t, bounded_len(t, len), sep, ctx);
}

char *ZBappendStringQuotedWord(char **s, const char *word, int sep, int quote, ContextP ctx) {
    if (!s) return nullptr;
    if (!word) return *s;
    char open, close;
    switch (quote) {
    case '{': case '}': open = '{'; close = '}'; break;
    case '[': case ']': open = '['; close = ']'; break;
    case '(': case ')': open = '('; close = ')'; break;
    default: open = close = static_cast<char>(quote); break;
    }
    bool plain = *word != 0;
    size_t extra = 0;
    for (const char *c = word; *c; c++) {
        if (is_blank_set(static_cast<unsigned char>(*c)) || *c == open || *c == close) plain = false;
        if (*c == open || *c == close || *c == '\\') extra++;
    }
    if (plain) return ZBappendStringWord(s, word, sep, ctx);
    size_t len = std::strlen(word);
    char *q = static_cast<char *>(ZBmalloc(len + extra + 3));
    if (!q) return nullptr;
    char *w = q;
    *w++ = open;
    for (const char *c = word; *c; c++) {
        if (*c == open || *c == close || *c == '\\') *w++ = '\\';
        *w++ = *c;
    }
    *w++ = close;
    *w = 0;
    char *r = append_word_bytes(s, q, static_cast<size_t>(w - q), sep, ctx);
    ZBfree(q);
    return r;
}

int ZBappendFormattedString(char **s, size_t maxlen, ContextP ctx, const char *fmt, ...) {
    if (!s || !fmt || bytes_blank(fmt, SIZE_MAX)) return 0;
    size_t old = *s ? std::strlen(*s) : 0;
    char *n = static_cast<char *>(ZBcontextRealloc(*s, old + maxlen + 1, ctx));
    if (!n) return -1;
    if (!*s) n[0] = 0;
    *s = n;
    va_list ap;
    va_start(ap, fmt);
    int r = std::vsnprintf(n + old, maxlen + 1, fmt, ap);
    va_end(ap);
    if (r < 0) n[old] = 0;
    return r;
}

void *ZBappendData(void **buf, size_t oldlen, const void *data, size_t len, ContextP ctx) {
    if (!buf) return nullptr;
    if (!data) return *buf;
    if (!*buf) oldlen = 0;
    unsigned char *n = static_cast<unsigned char *>(ZBcontextRealloc(*buf, oldlen + len + 1, ctx));
    if (!n) return nullptr;
    std::memcpy(n + oldlen, data, len);
    n[oldlen + len] = 0;
    *buf = n;
    return n;
}

/* ---- bits and bytes -------------------------------------------------------- */

size_t ZBswapBytes(void *buf, size_t n) {
    if (!buf) return 0;
    unsigned char *b = static_cast<unsigned char *>(buf);
    for (size_t i = 0, j = n; i < n / 2; i++) {
        --j;
        unsigned char c = b[i];
        b[i] = b[j];
        b[j] = c;
    }
    return n / 2;
}

int ZBcountBits(uint32_t v) { return __builtin_popcount(v); }

int ZBcountBits64(uint32_t lo, uint32_t hi) { return __builtin_popcount(lo) + __builtin_popcount(hi); }

int ZBlastBitSet(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

int ZBlastBitSet64(uint32_t lo, uint32_t hi) { return hi ? 32 + ZBlastBitSet(hi) : ZBlastBitSet(lo); }

int ZBfirstBitSet64(uint32_t lo, uint32_t hi) {
    if (lo) return 1 + __builtin_ctz(lo);
    if (hi) return 33 + __builtin_ctz(hi);
    return 0;
}

void ZBregisterMemoryReleaseMonitor(void *p) {
    pthread_mutex_lock(&monitor_mutex);
    if (monitor_capacity >= 0) {
        if (monitor_count == monitor_capacity) {
            long cap = monitor_capacity ? monitor_capacity * 2 : 16;
            void **n = static_cast<void **>(ZBrealloc(monitor_list, cap * sizeof(void *)));
            if (n) {
                monitor_list = n;
                monitor_capacity = cap;
            } else {
                ZBfree(monitor_list);
                monitor_list = nullptr;
                monitor_count = 0;
                monitor_capacity = -1;
            }
        }
        if (monitor_capacity > monitor_count) monitor_list[monitor_count++] = p;
    }
    bool enabled = monitor_capacity >= 0;
    pthread_mutex_unlock(&monitor_mutex);
    if (enabled) ZBtrace(0x4, 0, "start monitoring allocated memory ptr %p", p);  // INIT
}

}  // extern "C"

// ---- C++ allocations of the toolkit ---------------------------------------------
// The toolkit's own containers (ranks, rings, writer and resolver state) make
// and drop about a thousand small blocks per structure.  Inside the library
// the allocation operators take them from the same per-thread cache; the
// definitions are hidden, so the host's and other libraries' operators are
// untouched, and since every block stays the C library's, a block may still be
// released by an operator of another module (and the reverse).
#if ZB_BLOCK_CACHE
namespace {

[[gnu::noinline]] void *new_slow(size_t size) {
    for (;;) {
        if (void *p = small_block(size ? size : 1, false)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

inline void *new_block(size_t size) {
    long c = class_of_request(size);
    if (c >= 0)
        if (void *p = cached_block(c)) return p;
    return new_slow(size);
}

inline void delete_block(void *p) {
    if (p && !keep_block(p)) std::free(p);
}

// Sized release: a block released with `size` bytes holds at least that
// many, so a size that is a class's full size files it without asking the
// C library; any other size asks for the block's real size (a block of the
// host's or another library's operator new may have exactly `size` bytes).
[[gnu::noinline]] void delete_sized_slow(void *p, size_t size) {
    long c = class_of_request(size);
    if (c >= 0 && (class_bytes(static_cast<size_t>(c)) == size ||
                   requests_fill_class.load(std::memory_order_relaxed))) {
        if (!file_block(p, class_bytes(static_cast<size_t>(c)))) std::free(p);
        return;
    }
    delete_block(p);
}

inline void delete_sized(void *p, size_t size) {
    if (!p) return;
    if (size <= kCacheMaxUsable && requests_fill_class.load(std::memory_order_relaxed) &&
        file_owned(p, class_of_request(size)))
        return;
    delete_sized_slow(p, size);
}

}  // namespace

// (kept out of the dynamic symbol table by runtime/zkit_exports.map)
#define ZB_LOCAL_OPERATOR
ZB_LOCAL_OPERATOR void *operator new(size_t size) { return new_block(size); }
ZB_LOCAL_OPERATOR void *operator new[](size_t size) { return new_block(size); }
ZB_LOCAL_OPERATOR void *operator new(size_t size, const std::nothrow_t &) noexcept {
    try {
        return new_block(size);
    } catch (...) {
        return nullptr;
    }
}
ZB_LOCAL_OPERATOR void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    try {
        return new_block(size);
    } catch (...) {
        return nullptr;
    }
}
ZB_LOCAL_OPERATOR void operator delete(void *p) noexcept { delete_block(p); }
ZB_LOCAL_OPERATOR void operator delete[](void *p) noexcept { delete_block(p); }
ZB_LOCAL_OPERATOR void operator delete(void *p, size_t size) noexcept { delete_sized(p, size); }
ZB_LOCAL_OPERATOR void operator delete[](void *p, size_t size) noexcept { delete_sized(p, size); }
ZB_LOCAL_OPERATOR void operator delete(void *p, const std::nothrow_t &) noexcept {
    delete_block(p);
}
ZB_LOCAL_OPERATOR void operator delete[](void *p, const std::nothrow_t &) noexcept {
    delete_block(p);
}
#endif

namespace zkmem {

BlockRun::BlockRun() {
#if ZB_BLOCK_CACHE
    static_assert(BlockRun::kClassMin == kClassMin && BlockRun::kClassStep == kClassStep &&
                      BlockRun::kMaxBytes == kCacheMaxUsable,
                  "a block run takes the classes of the cache");
    BlockCache *bc = this_cache();
    heads_ = bc->head;
    bytes_ = &bc->bytes;
#endif
}

void *BlockRun::take_new(size_t size) { return ZBmalloc(size); }

std::atomic<int> bulk_threads{0};

BulkScope::BulkScope(bool on) : on_(on) {
#if ZB_BLOCK_CACHE
    if (on_ && bulk_state.depth++ == 0) {
        bulk_state.refused = false;
        bulk_threads.fetch_add(1, std::memory_order_relaxed);
    }
#else
    on_ = false;
#endif
}

BulkScope::~BulkScope() {
    if (!on_) return;
    BulkState &st = bulk_state;
    if (--st.depth) return;
    close_slab(st);
    bulk_threads.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

// bulk_block_slow when the thread's slab is full or none is open: the next
// slab, its first block cut (NULL when no slab can be had).  Out of line, so that
// the common cut stays a short leaf.
[[gnu::noinline]] void *cut_from_new_slab(BulkState &st, size_t need) {
    close_slab(st);
    st.open = take_slab();
    if (!st.open) {
        // (asked once a scope: a refusal is not asked again per record)
        st.refused = true;
        return nullptr;
    }
    st.used = kSlabHead + need;
    st.given = 1;
    return reinterpret_cast<char *>(st.open) + kSlabHead;
}

}  // namespace

void *bulk_block_slow(size_t size) {
    BulkState &st = bulk_state;
    if (!st.depth || st.refused || size > kSlabBlockMax) return nullptr;
    const size_t need = (size + kSlabAlign - 1) & ~(kSlabAlign - 1);
    const size_t at = st.used;
    if (__builtin_expect(!st.open || at + need > kSlabBytes, 0)) return cut_from_new_slab(st, need);
    st.used = at + need;
    st.given++;
    return reinterpret_cast<char *>(st.open) + at;
}

// The slab blocks of a run of releases, counted off their slab together.
// (whether any slab exists is asked once for the run)
struct SlabRun {
    Slab *slab = nullptr;
    uint64_t n = 0;
    const bool any = slabs_live.load(std::memory_order_relaxed) != 0;
    // True when p was a slab block (counted here).  A block in the unit of
    // the slab the run counts for is one of its blocks without asking the
    // map: a slab fills its whole unit, and it stays a slab while the run
    // holds releases of it.
    bool take(void *p) {
        if (!any) return false;
        Slab *s = slab_of(p);
        if (s != slab) {
            if (!slab_bit(p)) return false;
            flush();
            slab = s;
        }
        n++;
        return true;
    }
    void flush() {
        if (n) release_in_slab(slab, n);
        slab = nullptr;
        n = 0;
    }
};

void free_blocks(void *const *blocks, size_t n) {
    SlabRun run;
    struct Flush {
        SlabRun &r;
        ~Flush() { r.flush(); }
    } flush{run};
#if ZB_BLOCK_CACHE
    // A thread holding its owner entry files each small block in its cache
    // while there is room; everything else goes the way of ZBfree.
    const uintptr_t tp = thread_pointer();
    const Owner &o = owners[owner_index(tp)];
    BlockCache *bc = o.tp.load(std::memory_order_relaxed) == tp ? o.cache : nullptr;
    for (size_t i = 0; i < n; i++) {
        void *p = blocks[i];
        if (!p || run.take(p)) continue;
        if (zkmem::is_shared_text(p)) {
            zkmem::release_shared(p);
            continue;
        }
        if (!bc) {
            ZBfree(p);
            continue;
        }
        // (a block the owner's cache cannot take, ZBfree gives back too)
        const long c = class_of_block(malloc_usable_size(p));
        const size_t bytes = c >= 0 ? bc->bytes + class_bytes(static_cast<size_t>(c)) : 0;
        if (c < 0 || !room_for(bc, bytes)) {
            std::free(p);
            continue;
        }
        push_block(bc, p, static_cast<size_t>(c));
        bc->bytes = bytes;
    }
#else
    for (size_t i = 0; i < n; i++)
        if (!run.take(blocks[i])) ZBfree(blocks[i]);
#endif
}

namespace {

#if ZB_BLOCK_CACHE
// Files p, a block of class c (c < 0: none), in bc when it has room (kept:
// the bytes bc holds); else frees it.
inline void file_or_free(BlockCache *bc, size_t &kept, void *p, long c) {
    const size_t bytes = c >= 0 ? kept + class_bytes(static_cast<size_t>(c)) : 0;
    if (c < 0 || !room_for(bc, bytes)) {
        std::free(p);
        return;
    }
    push_block(bc, p, static_cast<size_t>(c));
    kept = bytes;
}

// Files the n blocks first ... last of class c, each linked to the next by
// its first word, in bc: at once, as they are linked, when bc has room for
// all of them, else one by one as far as it has room (the others freed).
[[gnu::noinline]] void file_run(BlockCache *bc, size_t &kept, void *first, void *last, size_t n, size_t c) {
    const size_t bytes = kept + n * class_bytes(c);
    if (room_for(bc, bytes)) {
        *static_cast<void **>(last) = bc->head[c];
        bc->head[c] = first;
        kept = bytes;
        return;
    }
    for (void *p = first; n--;) {
        void *next = *static_cast<void **>(p);
        file_or_free(bc, kept, p, static_cast<long>(c));
        p = next;
    }
}
#endif

template <bool Far>
void free_chain_walk(void *first, size_t flag_offset, unsigned mask, void (*prepare)(void *)) {
    auto needs_prepare = [flag_offset, mask](void *p) {
        if constexpr (Far) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            const uintptr_t step = reinterpret_cast<uintptr_t>(*static_cast<void **>(p)) - at;
            __builtin_prefetch(reinterpret_cast<const void *>(at + 16 * step), 1);
        }
        uint16_t flags;
        std::memcpy(&flags, static_cast<unsigned char *>(p) + flag_offset, sizeof flags);
        return !(flags & mask);
    };
    SlabRun run;
    struct Flush {
        SlabRun &r;
        ~Flush() { r.flush(); }
    } flush{run};
#if ZB_BLOCK_CACHE
    const uintptr_t tp = thread_pointer();
    const Owner &o = owners[owner_index(tp)];
    if (o.tp.load(std::memory_order_relaxed) == tp) {
        // The cache's fill stays in a register: a filed block's link store
        // may not alias it.
        BlockCache *bc = o.cache;
        size_t kept = bc->bytes;
        for (void *p = first, *next = nullptr; p; p = next) {
            next = *static_cast<void **>(p);
            if (needs_prepare(p)) {
                // (what prepare releases is counted into the cache's fill
                // by ZBfree itself)
                bc->bytes = kept;
                prepare(p);
                kept = bc->bytes;
            }
            if (run.take(p)) continue;
            file_or_free(bc, kept, p, class_of_block(malloc_usable_size(p)));
        }
        bc->bytes = kept;
        return;
    }
#endif
    for (void *p = first, *next = nullptr; p; p = next) {
        next = *static_cast<void **>(p);
        if (needs_prepare(p)) prepare(p);
        if (!run.take(p)) ZBfree(p);
    }
}

}  // namespace

void free_chain(void *first, size_t flag_offset, unsigned mask, void (*prepare)(void *), bool far) {
    if (far)
        free_chain_walk<true>(first, flag_offset, mask, prepare);
    else
        free_chain_walk<false>(first, flag_offset, mask, prepare);
}

RunFiler::RunFiler() {
#if ZB_BLOCK_CACHE
    const uintptr_t tp = thread_pointer();
    const Owner &o = owners[owner_index(tp)];
    if (o.tp.load(std::memory_order_relaxed) == tp && slabs_live.load(std::memory_order_relaxed) == 0 &&
        requests_fill_class.load(std::memory_order_relaxed))
        cache_ = o.cache;
#endif
}

void RunFiler::file(void *first, void *last, size_t n, size_t cls) const {
#if ZB_BLOCK_CACHE
    BlockCache *bc = static_cast<BlockCache *>(cache_);
    const size_t bytes = bc->bytes + n * class_bytes(cls);
    if (bytes <= kCacheBase + bc->extra) {
        // (room without widening: file_run's first case)
        *static_cast<void **>(last) = bc->head[cls];
        bc->head[cls] = first;
        bc->bytes = bytes;
        return;
    }
    size_t kept = bc->bytes;
    file_run(bc, kept, first, last, n, cls);
    bc->bytes = kept;
#else
    (void)first, (void)last, (void)n, (void)cls;
#endif
}

void RunFiler::file_measured(void *p) const {
#if ZB_BLOCK_CACHE
    BlockCache *bc = static_cast<BlockCache *>(cache_);
    size_t kept = bc->bytes;
    file_or_free(bc, kept, p, class_of_block(malloc_usable_size(p)));
    bc->bytes = kept;
#else
    (void)p;
#endif
}

}  // namespace zkmem
