// What the heap tests of large structures share: the bytes the C library's
// heap holds now, and a text made of one unit repeated.
#ifndef ZB_HEAPUSE_H
#define ZB_HEAPUSE_H

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <string>

inline size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Whether heap_in_use sees what the process holds: the sanitizers' allocators
// keep their own books and answer 0.
inline bool heap_is_counted() {
    static void *volatile block;
    const size_t before = heap_in_use();
    block = std::malloc(1 << 20);
    const bool counted = block && heap_in_use() > before;
    std::free(block);
    return counted;
}

inline std::string repeated(const std::string &unit, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += unit;
    return s;
}

#endif
