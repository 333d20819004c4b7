// Stable sorting of the short ranges perception, ranking and the writers
// sort per atom and per round: an atom's neighbours, the keys of one cell,
// the closures of one atom.  std::stable_sort takes a heap buffer for every
// call, however short the range; up to kShortRange elements are sorted by
// insertion in place instead.  Both keep equal elements in their order, so
// the result is the same.
#ifndef ZKIT_SORT_INT_H
#define ZKIT_SORT_INT_H

#include <algorithm>
#include <iterator>
#include <utility>

namespace zkit {

constexpr long kShortRange = 32;  // longest range sorted by insertion

template <class It, class Less>
void stable_sort(It first, It last, Less less) {
    if (last - first > kShortRange) {
        std::stable_sort(first, last, less);
        return;
    }
    for (It i = first; i != last; ++i) {
        if (i == first || !less(*i, *(i - 1))) continue;
        auto v = std::move(*i);
        It j = i;
        do {
            *j = std::move(*(j - 1));
            --j;
        } while (j != first && less(v, *(j - 1)));
        *j = std::move(v);
    }
}

}  // namespace zkit

#endif  // ZKIT_SORT_INT_H
