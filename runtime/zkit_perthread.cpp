// The block of a thread's working objects (see zkit_perthread_int.h).
#include "runtime/zkit_perthread_int.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace zkit {

__thread ThreadObjects *tl_objects;

namespace {

std::atomic<int> slots_taken{0};

struct Made {
    int slot;
    const ObjectType *type;
};

// The thread's block: the objects by slot, and the order they were made in.
struct Block {
    ThreadObjects objects;  // first: tl_objects points here
    Made *made;
    unsigned nmade;
    unsigned madecap;
};

// Grows an array of n elements of `width` bytes to at least `need`, the
// new elements zero.  False (the array as it was) when memory runs out.
bool grow(void *&array, unsigned &n, unsigned need, std::size_t width) {
    unsigned want = n ? n : 16;
    while (want < need) want *= 2;
    void *p = std::realloc(array, want * width);
    if (!p) return false;
    std::memset(static_cast<char *>(p) + n * width, 0, (want - n) * width);
    array = p;
    n = want;
    return true;
}

// Destroys the thread's objects, newest first, and gives the block back.
// An object destroyed here may still reach another one of the thread (made
// again if it went before).
void end_block() {
    Block *b = reinterpret_cast<Block *>(tl_objects);
    if (!b) return;
    while (b->nmade) {
        const Made m = b->made[--b->nmade];
        void *p = b->objects.objs[m.slot];
        b->objects.objs[m.slot] = nullptr;
        m.type->destroy(p);
        std::free(p);
    }
    tl_objects = nullptr;
    std::free(b->objects.objs);
    std::free(b->made);
    std::free(b);
}

// The block goes when the thread ends, through a key of the thread library:
// its destructors run after those of the thread variables, and run again
// while one of them set a value anew, so that a block made by another key's
// destructor (the thread's slots are given back through one) goes too.  (Not
// for the main thread at exit, whose memory goes with the process.)
void end_block_of_key(void *b) {
    if (b && b == tl_objects) end_block();
}

pthread_key_t block_key;
bool block_key_ok = false;  // false when the system had no key left
pthread_once_t block_key_once = PTHREAD_ONCE_INIT;

void make_block_key() { block_key_ok = pthread_key_create(&block_key, end_block_of_key) == 0; }

// Unloaded, the library takes its key back (blocks of threads still running
// are not given back then).
__attribute__((destructor)) void delete_block_key() {
    if (block_key_ok) pthread_key_delete(block_key);
}

Block *this_block() {
    if (tl_objects) return reinterpret_cast<Block *>(tl_objects);
    pthread_once(&block_key_once, make_block_key);
    Block *b = static_cast<Block *>(std::calloc(1, sizeof(Block)));
    if (!b) throw std::bad_alloc();
    // (without a key, when the system had none left, the block stays)
    if (block_key_ok) pthread_setspecific(block_key, b);
    tl_objects = &b->objects;
    return b;
}

int slot_of(std::atomic<int> &slot) {
    int s = slot.load(std::memory_order_relaxed);
    if (s >= 0) return s;
    const int mine = slots_taken.fetch_add(1, std::memory_order_relaxed);
    return slot.compare_exchange_strong(s, mine, std::memory_order_relaxed) ? mine : s;
}

}  // namespace

void *make_thread_object(std::atomic<int> &slot, const ObjectType &type) {
    const int s = slot_of(slot);
    Block *b = this_block();
    const unsigned need = static_cast<unsigned>(s) + 1;
    if (need > b->objects.size) {
        // (a signal handler may read the table meanwhile, see peek: the
        // larger one is filled before it takes the old one's place, and the
        // old one goes once the count says the larger one's size)
        unsigned want = b->objects.size ? b->objects.size : 16;
        while (want < need) want *= 2;
        void **objs = static_cast<void **>(std::calloc(want, sizeof(void *)));
        if (!objs) throw std::bad_alloc();
        void **const old = b->objects.objs;
        if (b->objects.size) std::memcpy(objs, old, b->objects.size * sizeof(void *));
        b->objects.objs = objs;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        b->objects.size = want;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        std::free(old);
    }
    if (void *p = b->objects.objs[s]) return p;
    const std::size_t align = type.align < alignof(std::max_align_t) ? alignof(std::max_align_t) : type.align;
    const std::size_t bytes = (type.size + align - 1) / align * align;
    void *p = std::aligned_alloc(align, bytes);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    try {
        type.construct(p);
    } catch (...) {
        std::free(p);
        throw;
    }
    // (the constructor may have made other objects of the thread)
    if (b->nmade == b->madecap) {
        void *made = b->made;
        if (!grow(made, b->madecap, b->nmade + 1, sizeof(Made))) {
            type.destroy(p);
            std::free(p);
            throw std::bad_alloc();
        }
        b->made = static_cast<Made *>(made);
    }
    b->objects.objs[s] = p;
    b->made[b->nmade++] = {s, &type};
    return p;
}

}  // namespace zkit
