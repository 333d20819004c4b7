// Working objects a thread keeps between calls, reached through one
// thread variable.  The library is mostly loaded at run time, and the C
// library gives such a library room among its start-up threads' data only
// while its thread data is a few hundred bytes; past that, every access to a
// thread variable is a call into the dynamic linker.  So the larger
// per-thread objects live in a block of their own that a thread makes on
// first use and gives back when it ends, and the library's thread data stays
// small.
//
// A PerThread<T> is a constant-initialised global (no thread data of its
// own); get() is the calling thread's T, made (value-initialised over zeroed
// storage, as a thread variable would be) the first time the thread asks.
// At the end of the thread the objects are destroyed in the reverse order of
// their making.  Not for what a signal handler reads: the first get() of a
// thread allocates.
#ifndef ZKIT_PERTHREAD_INT_H
#define ZKIT_PERTHREAD_INT_H

#include <atomic>
#include <cstddef>
#include <new>

namespace zkit {

struct ThreadObjects {
    void **objs;    // by slot: the thread's object, or NULL before its first use
    unsigned size;  // the slots objs has room for
};

// The calling thread's objects, NULL before the first.  (A plain thread
// variable: reaching it costs no initialisation check.)
extern __thread ThreadObjects *tl_objects;

struct ObjectType {
    std::size_t size;
    std::size_t align;
    void (*construct)(void *);
    void (*destroy)(void *) noexcept;
};

// The calling thread's object of the slot (numbered on first use), made now.
void *make_thread_object(std::atomic<int> &slot, const ObjectType &type);

template <class T>
class PerThread {
public:
    constexpr PerThread() = default;
    PerThread(const PerThread &) = delete;
    PerThread &operator=(const PerThread &) = delete;

    T &get() {
        const int s = slot_.load(std::memory_order_relaxed);
        if (ThreadObjects *t = tl_objects; t && static_cast<unsigned>(s) < t->size)
            if (void *p = t->objs[s]) return *static_cast<T *>(p);
        return *static_cast<T *>(make_thread_object(slot_, kType));
    }

    // get() for callers that can do without the object: NULL where it
    // could not be made (no memory left for it) instead of the exception.
    T *try_get() noexcept {
        const int s = slot_.load(std::memory_order_relaxed);
        if (ThreadObjects *t = tl_objects; t && static_cast<unsigned>(s) < t->size)
            if (void *p = t->objs[s]) return static_cast<T *>(p);
        return make_or_null();
    }

    // The calling thread's T if it has one, NULL before its first get()
    // (allocates nothing: a signal handler may ask).
    T *peek() const {
        const int s = slot_.load(std::memory_order_relaxed);
        if (ThreadObjects *t = tl_objects; t && s >= 0 && static_cast<unsigned>(s) < t->size)
            return static_cast<T *>(t->objs[s]);
        return nullptr;
    }

private:
    [[gnu::noinline, gnu::cold]] T *make_or_null() noexcept {
        try {
            return static_cast<T *>(make_thread_object(slot_, kType));
        } catch (...) {
            return nullptr;
        }
    }
    static void construct(void *p) { ::new (p) T(); }
    static void destroy(void *p) noexcept { static_cast<T *>(p)->~T(); }
    static constexpr ObjectType kType = {sizeof(T), alignof(T), &construct, &destroy};

    std::atomic<int> slot_{-1};
};

}  // namespace zkit

#endif
