// Internal interface of the heap layer.
#ifndef ZKIT_MALLOC_INT_H
#define ZKIT_MALLOC_INT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zkmem {

// The count of requests of ZBmalloc, ZBcalloc and ZBrealloc that failed on
// the calling thread so far (start-up asks whether its own steps were all
// served: those steps go on past a failed allocation).
unsigned failed_allocations();

// Whether `count` blocks of `bytes` each could ever be held at once: false
// when together they pass the process's address-space or data limit or the
// system's memory and swap (a maker of that many records stops before it
// starts rather than run until the heap refuses one).  Sizes below 64 MiB
// are not measured.
bool could_hold(size_t count, size_t bytes);

// Releases blocks that ZBmalloc, ZBcalloc or ZBrealloc gave, as ZBfree
// releases them one by one (null entries are skipped); the calling thread's
// cache is looked up once for all of them.
void free_blocks(void *const *blocks, size_t n);

// Releases a chain of such blocks, each holding the next one's address (or
// null) in its first word, in one pass.  A block whose 16-bit word at
// flag_offset lacks every bit of mask is handed to prepare first (to give
// back what it owns); the word is read before the block goes.  far: the
// chain is long and its blocks lie one after the other, one stride apart;
// the walk asks for the block some strides ahead of the one it is at.
void free_chain(void *first, size_t flag_offset, unsigned mask, void (*prepare)(void *),
                bool far = false);

// The calling thread's block cache taking runs of blocks of one class at
// once, for a walk over blocks that tell their requests (the walk makes the
// runs).  open() is false where runs cannot be filed so:
// the thread holds no owner entry of the cache, a slab exists, or the C
// library does not give every request its class's bytes; the walk then
// releases its blocks by free_chain.  Used on the thread that made it only.
class RunFiler {
public:
    RunFiler();
    RunFiler(const RunFiler &) = delete;
    RunFiler &operator=(const RunFiler &) = delete;
    bool open() const { return cache_ != nullptr; }
    // Releases the n blocks first ... last, each linked to the next by its
    // first word, all asked for with sizes of class cls (see BlockRun): at
    // once, as they are linked, when the cache has room for all of them,
    // else one by one as far as it has room (the others freed).
    void file(void *first, void *last, size_t n, size_t cls) const;
    // Releases p by the size the C library tells for it.
    void file_measured(void *p) const;

private:
    void *cache_ = nullptr;
};

// Blocks taken one after the other on one thread (the records a decode
// makes), each as ZBmalloc gives it: the thread's block cache is looked up
// once, and a block of a size the cache serves is the head of its class's
// list, or ZBmalloc's when that list is empty.  A run is used on the thread
// that made it only, within the call that made it.
class BlockRun {
public:
    // (the classes of the cache: kClassMin bytes, then steps of kClassStep
    // up to kMaxBytes)
    static constexpr size_t kClassMin = 24, kClassStep = 16, kMaxBytes = 1032;
    BlockRun();
    BlockRun(const BlockRun &) = delete;
    BlockRun &operator=(const BlockRun &) = delete;
    void *take(size_t size) { return take_in(size, class_of(size)); }

    // The class of a block of `size` bytes, -1 past the classes: a maker
    // that takes many blocks of one size works it out once.
    static int class_of(size_t size) {
        if (size > kMaxBytes) return -1;
        return size <= kClassMin ? 0 : static_cast<int>((size - kClassMin + kClassStep - 1) / kClassStep);
    }
    // take(size) of a size whose class_of is cls.
    void *take_in(size_t size, int cls) {
        if (heads_ && cls >= 0) {
            const size_t c = static_cast<size_t>(cls);
            if (void *p = heads_[c]) {
                heads_[c] = *static_cast<void **>(p);
                *bytes_ -= kClassMin + c * kClassStep;
                return p;
            }
        }
        return take_new(size);
    }

private:
    void *take_new(size_t size);
    void **heads_ = nullptr;  // the cache's lists by class, NULL without a cache
    size_t *bytes_ = nullptr;  // the bytes the cache holds
};

// The records of a large structure built in one go (hundreds of thousands of
// atoms and bonds) come from slabs of 2 MiB, cut one after the other, instead
// of one heap block each: no allocator bookkeeping per record, records in the
// order they are made, and pages the system can map large.  A block cut from
// a slab is released by ZBfree (or free_blocks, free_chain, ZBrealloc) like
// any other; the slab goes when its last block has gone.
//
// While a BulkScope made with `on` lives on a thread, bulk_block cuts blocks
// for that thread; elsewhere (and when no slab can be had) it gives NULL and
// the caller takes a heap block.  Scopes nest.
class BulkScope {
public:
    explicit BulkScope(bool on);
    ~BulkScope();
    BulkScope(const BulkScope &) = delete;
    BulkScope &operator=(const BulkScope &) = delete;

private:
    bool on_;
};

void *bulk_block_slow(size_t size);
extern std::atomic<int> bulk_threads;
// A block of `size` bytes (at a 64-byte line boundary) from the thread's
// slab, or NULL.
inline void *bulk_block(size_t size) {
    if (bulk_threads.load(std::memory_order_relaxed) == 0) return nullptr;
    return bulk_block_slow(size);
}

// Shared texts: read-only copies of short texts (parameter lists) that
// several holders point to instead of each holding a copy of its own.  Each
// holder counts once and gives its hold back with ZBfree (or ZBcontextFree,
// ZBrealloc, ZBcontextRealloc, free_blocks) as it would release any block;
// the room is used again once the last hold has gone.  Two holders' equal
// pointers are therefore equal texts: a held text is never written or
// reused.  The room is fixed (kSharedTexts texts of up to kSharedTextBytes
// bytes, their NUL included); a text that does not fit, or finds every
// place taken, is a plain block as before.
constexpr size_t kSharedTexts = 128;
constexpr size_t kSharedTextBytes = 512;
extern char shared_room[kSharedTexts * kSharedTextBytes];
inline bool is_shared_text(const void *p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(shared_room);
    return a < sizeof shared_room;
}
// A shared text holding the len bytes of s and a NUL (held once, by the
// caller), or NULL when it does not fit or no place is free.
char *shared_copy(const char *s, size_t len);
// A shared text holding the len bytes of s and a NUL, held once more (by the
// caller): one already in the room when one holds those bytes, else a new
// one (shared_copy); NULL when it does not fit or no place is free.  For
// texts made seldom and kept long (each search looks at every place).
char *shared_equal(const char *s, size_t len);
// One more hold of p when p is a shared text (true); false otherwise.  The
// caller holds p already (so that it cannot go meanwhile).
bool hold_shared(const char *p);
// Gives back one hold of the shared text p.
void release_shared(const void *p);

// A shared text held (so that it stays as it is) while a memo kept from it
// is used: the same address is the same text, found without comparing.
// A text that is not a shared one is not held.
class HeldText {
public:
    HeldText() = default;
    HeldText(const HeldText &) = delete;
    HeldText &operator=(const HeldText &) = delete;
    ~HeldText() {
        if (text_) release_shared(text_);
    }
    bool is(const char *text) const { return text && text == text_; }
    bool any() const { return text_ != nullptr; }
    void hold(const char *text) {
        if (text == text_) return;
        if (text_) release_shared(text_);
        text_ = text && hold_shared(text) ? text : nullptr;
    }

private:
    const char *text_ = nullptr;
};

}  // namespace zkmem

#endif  // ZKIT_MALLOC_INT_H
