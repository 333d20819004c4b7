// Stable sorting of short ranges by insertion: the same order as
// std::stable_sort, equal elements in their input order, on both sides of
// the length where it hands over to std::stable_sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/zkit_sort_int.h"

namespace {

using Item = std::pair<int, int>;  // (key, input position)

bool key_less(const Item &a, const Item &b) { return a.first < b.first; }

}  // namespace

TEST(StableSort, SameOrderAsTheStandardSortForEveryLength) {
    std::mt19937 rng(7);
    // keys from few distinct values (many ties) to all distinct
    for (int distinct : {1, 2, 3, 8, 1000})
        for (long n = 0; n <= 2 * zkit::kShortRange + 3; n++) {
            std::vector<Item> v;
            for (int i = 0; i < n; i++) v.push_back({static_cast<int>(rng() % distinct), i});
            std::vector<Item> want = v;
            std::stable_sort(want.begin(), want.end(), key_less);
            zkit::stable_sort(v.begin(), v.end(), key_less);
            EXPECT_EQ(v, want) << "length " << n << ", " << distinct << " distinct keys";
        }
}

TEST(StableSort, SortedReversedAndTiedRangesAndTexts) {
    // already sorted, reversed, all equal, and elements that own memory
    std::vector<std::vector<int>> cases = {{1, 2, 3, 4}, {4, 3, 2, 1}, {5, 5, 5}, {2, 1}, {1}, {}};
    for (const std::vector<int> &c : cases) {
        std::vector<int> v = c, want = c;
        std::sort(want.begin(), want.end());
        zkit::stable_sort(v.begin(), v.end(), [](int a, int b) { return a < b; });
        EXPECT_EQ(v, want);
    }
    std::vector<std::pair<int, std::string>> s = {{2, "b"}, {1, "a"}, {2, "c"}, {0, "z"}};
    zkit::stable_sort(s.begin(), s.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    EXPECT_EQ(s, (std::vector<std::pair<int, std::string>>{{0, "z"}, {1, "a"}, {2, "b"}, {2, "c"}}));
}
