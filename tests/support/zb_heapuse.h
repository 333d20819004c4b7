// What the heap tests of large structures share: the bytes the C library's
// heap holds now, and a text made of one unit repeated.
#ifndef ZB_HEAPUSE_H
#define ZB_HEAPUSE_H

#include <malloc.h>

#include <cstddef>
#include <string>

inline size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

inline std::string repeated(const std::string &unit, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += unit;
    return s;
}

#endif
