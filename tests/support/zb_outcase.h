// Table rows of the text-output tests: a member, the value, flags and index
// it writes, the result and the text wanted (OutEnumCase: with the
// enumeration text as well), and the check of a whole table.
#ifndef ZB_OUTCASE_H
#define ZB_OUTCASE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorbek.h"

namespace zbout {

struct OutCase {
    ZBPvStringOutputFunc f;
    PropValueP v;
    uint32_t flags;
    int64_t idx;
    int ok;
    const char *want;
};

struct OutEnumCase {
    ZBPvStringOutputFunc f;
    PropValueP v;
    uint32_t flags;
    int64_t idx;
    const char *penum;
    int ok;
    const char *want;
};

// Each row written through write(f, v, flags, idx, penum), whose result
// holds ok and text: both are those the row wants.
template <class Case, size_t N, class Write>
void expect_written(const Case (&cases)[N], Write write) {
    for (const Case &c : cases) {
        const char *penum = nullptr;
        if constexpr (requires { c.penum; }) penum = c.penum;
        const auto w = write(c.f, c.v, c.flags, c.idx, penum);
        EXPECT_EQ(w.ok, c.ok) << c.want;
        EXPECT_EQ(w.text, c.want);
    }
}

// Values with more elements than 15 bits number: the integers 0 to 40000,
// the words "w0" to "w40000" of a text, and a 10-bit vector with bits 0 and
// 9 set.  The values point into the holder, which is not copied.
struct ManyElements {
    static constexpr int kCount = 40001;
    std::vector<int32_t> ints;
    std::string words;
    uint32_t bits[2] = {0x80400000u, 2};
    PropValue iv = pv_null, text = pv_null, bv = pv_null;

    ManyElements() : ints(kCount) {
        for (int i = 0; i < kCount; i++) {
            ints[static_cast<size_t>(i)] = i;
            words += "w" + std::to_string(i) + " ";
        }
        iv.iv = IntVec{static_cast<uint32_t>(kCount), ints.data()};
        text.S.s = words.data();
        text.S.len = static_cast<uint32_t>(words.size());
        bv.bv = BitVec{10, bits};
    }
    ManyElements(const ManyElements &) = delete;
    ManyElements &operator=(const ManyElements &) = delete;
};

}  // namespace zbout

#endif
