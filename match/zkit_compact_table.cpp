// The fixed tables of the compact records beside the row table: the mass
// number offsets of the isotope field, and the lookup of a row by its two
// attribute words.
#include <algorithm>
#include <vector>

#include "match/zkit_compact_int.h"

namespace zkcompact {

const int baseisotope[104] = {
    -15, -13, -9,  -8,  -6,  -4,  -2,  1,   2,   4,    // 0-9
    7,   12,  11,  12,  14,  19,  20,  23,  23,  29,   // 10-19
    29,  31,  31,  34,  36,  39,  41,  46,  47,  51,   // 20-29
    53,  57,  57,  60,  62,  66,  68,  72,  73,  75,   // 30-39
    77,  80,  82,  85,  87,  89,  91,  93,  98,  101,  // 40-49
    102, 105, 106, 109, 112, 115, 116, 120, 122, 123,  // 50-59
    126, 129, 130, 132, 135, 137, 139, 143, 144, 146,  // 60-69
    150, 151, 154, 155, 158, 160, 163, 166, 169, 172,  // 70-79
    176, 179, 183, 186, 188, 193, 197, 201, 203, 205,  // 80-89
    208, 210, 215, 219, 222, 225, 228, 230, 231, 234,  // 90-99
    235, 238, 240, 241};                               // 100-103

namespace {

// The two words without the terse code, as one key.
inline uint64_t key_of(uint32_t w0, uint32_t w1) {
    return uint64_t(w0 & ~3u) << 32 | w1;
}

struct Entry {
    uint64_t key;
    int row;
};

// The rows sorted by key, the first row of each key only; the search of
// the rows in order stops at a row of frequency 0.
std::vector<Entry> build_index() {
    std::vector<Entry> v;
    v.reserve(kCommonerRows);
    for (int r = 0; r < kCommonerRows && commoners[r].frequency != 0; r++)
        v.push_back({key_of(commoners[r].w0, commoners[r].w1), r});
    std::stable_sort(v.begin(), v.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    v.erase(std::unique(v.begin(), v.end(), [](const Entry &a, const Entry &b) { return a.key == b.key; }),
            v.end());
    return v;
}

}  // namespace

int find_commoner(uint32_t w0, uint32_t w1) {
    // Built once (thread-safe initialisation of a local static); read-only after.
    static const std::vector<Entry> index = build_index();
    const uint64_t k = key_of(w0, w1);
    auto it = std::lower_bound(index.begin(), index.end(), k,
                               [](const Entry &e, uint64_t key) { return e.key < key; });
    return it != index.end() && it->key == k ? it->row : -1;
}

}  // namespace zkcompact
