#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zb_start.h"
#include "zorbek.h"

namespace {

const bool started = zbtest::start_library(zbtest::Net::kOff);

}  // namespace

// The records of a large structure decoded in one go (cut from slabs) start
// on a 64-byte line, all but the odd record moved since, so that each
// record's head, read by every walk over its list, lies in one line: a
// chain, fused rings and branches, and a small structure decoded after them
// (heap records, where only the heap's 16-byte alignment holds: whether they
// also fall on lines depends on the heap's state, so that is not asked).
TEST(Slabs, LargeStructuresRecordsStartOnALine) {
    struct Case {
        std::string text;
        bool large;
    };
    std::string chain(9000, 'C'), rings = "c1ccc2ccccc2c1", branched = "C";
    for (int i = 0; i < 700; i++) rings += "-c1ccc2ccccc2c1";
    for (int i = 0; i < 2100; i++) branched += "C(C)";
    const Case cases[] = {{chain, true}, {rings, true}, {branched, true}, {"CCO", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, c.text.c_str(), 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        ASSERT_GT(ens->a.n, 2u);
        size_t records = 0, online = 0;
        for (zkit_control *l : {&ens->a, &ens->b})
            for (zkit_chemobj *o = l->first; o; o = o->next) {
                const uintptr_t at = reinterpret_cast<uintptr_t>(o);
                EXPECT_EQ(at % 16, 0u);
                online += at % 64 == 0;
                records++;
            }
        // (a record that grew after the decoding may have moved to the heap)
        if (c.large) {
            EXPECT_GE(online * 1000, records * 999);
        }
        ZBdestroyEns(ens, nullptr);
    }
}
