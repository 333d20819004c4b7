// Table rows of the text-output tests: a member, the value, flags and index
// it writes, the result and the text wanted (OutEnumCase: with the
// enumeration text as well), and the check of a whole table.
#ifndef ZB_OUTCASE_H
#define ZB_OUTCASE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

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

}  // namespace zbout

#endif
