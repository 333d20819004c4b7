// The factor table and the mixing steps of the structure hash codes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "compute/zkit_hash.h"
#include "compute/zkit_hash_int.h"
#include "zorbek.h"

namespace {

// Checks the factors that ZBgetPrime reads from a table and continues with computed primes, also
// when several threads ask at once, and the mixing steps on 64-bit words against results worked
// out by hand.
TEST(PrimeTable, EntriesAndContinuation) {
    const int want[] = {71, 73, 79, 83, 87, 89, 91, 97, 101, 103};
    // Not every entry is a prime: index 24 holds 87 = 3 * 29 and index 26 holds 91 = 7 * 13.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ZBgetPrime(20 + i), want[i]) << 20 + i;
    EXPECT_EQ(ZBgetPrime(0), 1);
    EXPECT_EQ(ZBgetPrime(48), 211);
    EXPECT_EQ(ZBgetPrime(49), 223);
    EXPECT_EQ(ZBgetPrime(55), 251);
    EXPECT_EQ(ZBgetPrime(1154), 9319);
    // Beyond the table the following primes.
    EXPECT_EQ(ZBgetPrime(1155), 9323);
    EXPECT_EQ(ZBgetPrime(1156), 9337);
    EXPECT_EQ(ZBgetPrime(-1), 0);
    EXPECT_EQ(ZBgetPrime(-1000), 0);
    // Far out: the 100,000th prime, 1,299,709, is the 98,847th above 9319.
    EXPECT_EQ(ZBgetPrime(1155 + 98846), 1299709);
}

TEST(PrimeTable, ContinuationIsThreadSafe) {
    std::vector<std::thread> ts;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> got(8, 0);
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&, t] {
            int v = 0;
            // The starts are 5000 apart but each range spans almost 20000, so the threads request
            // overlapping parts.
            for (int i = 0; i < 20000; i += 997) v ^= ZBgetPrime(1155 + i + t * 5000);
            got[static_cast<size_t>(t)] = v;
        });
    for (auto &t : ts) t.join();
    for (int t = 0; t < 8; ++t) {
        int v = 0;
        for (int i = 0; i < 20000; i += 997) v ^= ZBgetPrime(1155 + i + t * 5000);
        EXPECT_EQ(got[static_cast<size_t>(t)], v);
    }
}

TEST(HashMixing, WordRotation) {
    for (unsigned n = 1; n <= 31; ++n) {
        uint64_t v = 0x0123456789ABCDEFull;
        EXPECT_EQ(zbhash::rotate(v, n), (v << n) | (v >> (64 - n))) << n;
    }
    // From 32 on this is no plain rotation: 32 gives 1 ^ 2 = 3 in both halves.
    EXPECT_EQ(zbhash::rotate(0x0000000100000002ull, 32), 0x0000000300000003ull);
    EXPECT_EQ(zbhash::rotate(0x0000000100000002ull, 33), 0x0000000200000004ull);
    EXPECT_EQ(zbhash::rotate(0x8000000100000002ull, 0), 0x8000000100000002ull);
}

TEST(HashMixing, FeedbackShiftAndRotation) {
    // The word moves left by one, and bit 63 XOR bit 12 enters at the bottom; with both set they
    // cancel.
    EXPECT_EQ(zbhash::feedback(0x8000000000000000ull), 0x0000000000000001ull);
    EXPECT_EQ(zbhash::feedback(0x1000ull), 0x2001ull);
    EXPECT_EQ(zbhash::feedback(0x8000000000001000ull), 0x2000ull);
    EXPECT_EQ(zbhash::rotate1(0x8000000000000001ull), 0x3ull);
    EXPECT_EQ(zbhash::times(2, -1), 0xFFFFFFFFFFFFFFFEull);
}

}  // namespace
