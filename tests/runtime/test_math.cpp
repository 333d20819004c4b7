// Random numbers and bit vectors: the BSD type 3 sequences, seeding modes of
// the thread's own state, uniform ranges, and bit vectors inline and on the
// heap with their counts, copies, masks and printed form.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "zorbek.h"

namespace {

// Draws advance the record, so two states being compared must be drawn equally often to stay in
// step. A null rs is passed on as it is and draws from the calling thread's slot state, or from
// the default state when the thread has no slot.
std::vector<int> draw(RandomStateP rs, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(ZBreentrantRandom(rs));
    return v;
}

TEST(Random, PublishedSequences) {
    RandomState rs;
    int *type = ZBinitRandom(&rs);
    EXPECT_EQ(type, &rs.type);
    EXPECT_EQ(rs.type, 3);
    EXPECT_EQ(rs.degree, 31);
    EXPECT_EQ(rs.separation, 3);
    EXPECT_EQ(rs.seeded, 0);
    // The front pointer starts `separation` words into the 31-word state, and `end` lies one past
    // the last word.
    EXPECT_EQ(rs.front - rs.state, 3);
    EXPECT_EQ(rs.end - rs.state, 31);
    EXPECT_EQ(ZBreentrantRandom(&rs), 2078917053);

    struct Case {
        unsigned seed;
        std::vector<int> first;
    };
    const Case cases[] = {
        {1, {269167349, 1169529124, 889801541}},
        {42, {1027013808}},
    };
    for (const Case &c : cases) {
        // Initialising again puts `seeded` back to 0, so the check for 1 below tests this seeding
        // and not the one from the previous case.
        ZBinitRandom(&rs);
        ZBreentrantSrandom(&rs, c.seed);
        EXPECT_EQ(rs.seeded, 1);
        EXPECT_EQ(draw(&rs, static_cast<int>(c.first.size())), c.first) << c.seed;
    }
}

TEST(Random, EqualSeedsEqualSequencesAndCopiesStayIndependent) {
    RandomState a, b;
    ZBinitRandom(&a);
    ZBinitRandom(&b);
    ZBreentrantSrandom(&a, 7);
    ZBreentrantSrandom(&b, 7);
    EXPECT_EQ(draw(&a, 100), draw(&b, 100));
    // Reseeding b leaves a where it was, 100 draws into seed 7.
    ZBreentrantSrandom(&b, 8);
    EXPECT_NE(draw(&a, 10), draw(&b, 10));

    // A record copied by value goes on with the same sequence, on its own table.
    RandomState c = a;
    // Both records start 110 draws after seed 7, the 100 and the 10 taken from a above.
    std::vector<int> from_a = draw(&a, 50), from_c = draw(&c, 50);
    EXPECT_EQ(from_a, from_c);
    // Checked after the draws: a state pointer still aimed at a's table would make the two records
    // step the same words.
    EXPECT_EQ(c.state, &c.table[1]);

    // A zero-filled record works as a freshly initialised one.
    RandomState z;
    memset(&z, 0, sizeof z);
    EXPECT_EQ(ZBreentrantRandom(&z), 2078917053);
}

TEST(Random, RangesAreUniformAndInBounds) {
    RandomState rs;
    ZBinitRandom(&rs);
    ZBreentrantSrandom(&rs, 99);
    // A range of 1 leaves 0 as the single possible result.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(ZBrandomInRange(&rs, 1), 0);
    std::vector<int> hist(6, 0);
    for (int i = 0; i < 60000; ++i) {
        int r = ZBrandomInRange(&rs, 6);
        // These bounds are asserted, not merely expected, because r indexes `hist` right after.
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 6);
        ++hist[r];
    }
    // 60000 draws over 6 values average 10000 per bucket with a standard deviation of about 91, so
    // 500 is a wide margin. The fixed seed makes the counts repeatable.
    for (int h : hist) EXPECT_NEAR(h, 10000, 500);
    EXPECT_EQ(ZBrandomInRange(&rs, 0), 0);
    int big = ZBrandomInRange(&rs, 0x7fffffff);
    EXPECT_GE(big, 0);
}

TEST(Random, ThreadStateSeedingModes) {
    // A new thread starts without a slot, which the first check relies on, and its seeding does
    // not touch the thread running the other tests.
    std::async(std::launch::async, [] {
        EXPECT_EQ(ZBgetCurrentRandomState(0, 0), nullptr);  // no slot: the default state
        // The slot has to exist before the calls below can return a state of the thread's own.
        ASSERT_GE(ZBgetCurrentThreadComputationSlot(1, 0), 0);
        RandomStateP rs = ZBgetCurrentRandomState(2, 42);
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->seeded, 1);
        EXPECT_EQ(ZBrandomInRange(nullptr, 0x7fffffff) >= 0, true);  // draws from the slot state
        ZBgetCurrentRandomState(2, 42);
        RandomState again;
        ZBinitRandom(&again);
        ZBreentrantSrandom(&again, 42);
        // Matches the one draw taken above through the null state, so both records stand at their
        // second number.
        draw(&again, 1);
        // The second mode-2 call did not reseed: the state is one draw in.
        EXPECT_EQ(ZBreentrantRandom(rs), ZBreentrantRandom(&again));
        // Mode 2 with a different seed also leaves a seeded state alone: the next comparison is of
        // the third number after seed 42.
        EXPECT_EQ(ZBgetCurrentRandomState(2, 5), rs);
        EXPECT_EQ(ZBreentrantRandom(rs), ZBreentrantRandom(&again));
        // Mode 4 reseeds on repeated calls, so the first number of seed 42 comes out both times.
        ZBgetCurrentRandomState(4, 42);
        EXPECT_EQ(ZBreentrantRandom(rs), 1027013808);
        ZBgetCurrentRandomState(4, 42);
        EXPECT_EQ(ZBreentrantRandom(rs), 1027013808);
        EXPECT_EQ(ZBgetCurrentRandomState(3, 0), rs);
        EXPECT_EQ(ZBgetCurrentRandomState(17, 0), rs);
    }).get();
}

// Threads without a slot share the default state: every draw is a distinct
// step of one sequence, none lost or repeated by a race.
TEST(Random, DefaultStateIsSharedSafely) {
    // Earlier draws may have moved the default state, so it is initialised and seeded like `ref`
    // before the threads start.
    ZBinitRandom(nullptr);
    ZBreentrantSrandom(nullptr, 3);
    RandomState ref;
    ZBinitRandom(&ref);
    ZBreentrantSrandom(&ref, 3);
    std::vector<int> expected = draw(&ref, 8 * 2000);
    std::vector<std::vector<int>> got(8);
    std::vector<std::thread> ts;
    // `got` already has its 8 elements and each thread assigns its own one, so the threads need no
    // lock for the results.
    for (int t = 0; t < 8; ++t) ts.emplace_back([&, t] { got[t] = draw(nullptr, 2000); });
    for (auto &th : ts) th.join();
    // The order in which threads take their draws is unpredictable, so contents are compared
    // without order. A multiset keeps duplicates, so a number lost or drawn twice still shows.
    std::multiset<int> all, want(expected.begin(), expected.end());
    for (auto &g : got) all.insert(g.begin(), g.end());
    EXPECT_EQ(all, want);
}

TEST(Bitvector, InlineUpTo255AndHeapBeyond) {
    Bitvector v;
    // A null result here means that the inline words are in use, not that the call failed.
    EXPECT_EQ(ZBinitBitvector(255, &v), nullptr);
    EXPECT_EQ(v.words, v.inlinewords);
    EXPECT_EQ(ZBsetBitvectorBit(&v, 254), 1);
    // Valid indexes run from 0 to nbits - 1, so 254 is the last one.
    EXPECT_EQ(ZBsetBitvectorBit(&v, 255), 0);
    ZBfreeBitvector(&v);

    uint64_t *heap = ZBinitBitvector(256, &v);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(v.words, heap);
    EXPECT_NE(v.words, v.inlinewords);
    EXPECT_EQ(ZBsetBitvectorBit(&v, 255), 1);
    // Bit 255 is 3 * 64 + 63, the top bit of the fourth word.
    EXPECT_EQ(heap[3], uint64_t{1} << 63);
    EXPECT_EQ(ZBgetBitvectorSize(&v), 256);
    ZBfreeBitvector(&v);
    EXPECT_EQ(v.nbits, 0);
    EXPECT_EQ(v.words, nullptr);
}

TEST(Bitvector, SetClearTestAndCount) {
    Bitvector v;
    ZBinitBitvector(100, &v);
    EXPECT_EQ(ZBsetBitvectorBit(&v, 5), 1);
    // The result says that the index is in range, not that the bit changed; clearing the already
    // clear bit 6 below returns 1 as well.
    EXPECT_EQ(ZBsetBitvectorBit(&v, 5), 1);
    EXPECT_EQ(ZBcountBitvectorBits(&v), 1);
    EXPECT_EQ(ZBtestBitvectorBit(&v, 5), 1);
    EXPECT_EQ(ZBtestBitvectorBit(&v, 6), 0);
    for (int bad : {-1, 100, 1000}) {
        EXPECT_EQ(ZBsetBitvectorBit(&v, bad), 0);
        EXPECT_EQ(ZBclearBitvectorBit(&v, bad), 0);
        EXPECT_EQ(ZBtestBitvectorBit(&v, bad), 0);
    }
    EXPECT_EQ(ZBclearBitvectorBit(&v, 6), 1);
    EXPECT_EQ(ZBcountBitvectorBits(&v), 1);
    EXPECT_EQ(ZBclearBitvectorBit(&v, 5), 1);
    EXPECT_EQ(ZBcountBitvectorBits(&v), 0);

    // A record copied by value works on its own inline words.
    ZBsetBitvectorBit(&v, 64);
    Bitvector copy = v;
    // Bits 64 and 65 lie in the same word, so words shared with v would show bit 65 there too.
    ZBsetBitvectorBit(&copy, 65);
    EXPECT_EQ(ZBtestBitvectorBit(&v, 65), 0);
    EXPECT_EQ(ZBtestBitvectorBit(&copy, 64), 1);
    EXPECT_EQ(ZBcountBitvectorBits(&copy), 2);
}

TEST(Bitvector, CopiesKeepTheTargetSizeAndCountExactly) {
    Bitvector small, big, src;
    ZBinitBitvector(70, &src);
    // These are the two sides of a word boundary and the last valid index.
    for (int b : {0, 63, 64, 69}) ZBsetBitvectorBit(&src, b);

    // Into a larger target: its own higher bits are cleared.
    ZBinitBitvector(300, &big);
    for (int b : {1, 100, 299}) ZBsetBitvectorBit(&big, b);
    // The third argument names one more bit to set in the target: four bits from src plus bit 200
    // give the count of 5.
    ZBcopyBitvector(&big, &src, 200);
    EXPECT_EQ(ZBgetBitvectorSize(&big), 300);
    EXPECT_EQ(ZBcountBitvectorBits(&big), 5);
    for (int b : {0, 63, 64, 69, 200}) EXPECT_EQ(ZBtestBitvectorBit(&big, b), 1) << b;
    for (int b : {1, 100, 299}) EXPECT_EQ(ZBtestBitvectorBit(&big, b), 0) << b;

    // Into a smaller target: nothing is written past it.
    ZBinitBitvector(64, &small);
    // With -1 no extra bit is set. Of 0, 63, 64, 69 and 200, just 0 and 63 fit in 64 bits.
    ZBcopyBitvector(&small, &big, -1);
    EXPECT_EQ(ZBgetBitvectorSize(&small), 64);
    EXPECT_EQ(ZBcountBitvectorBits(&small), 2);
    EXPECT_EQ(small.inlinewords[1], 0u);
    ZBinitBitvector(10, &small);
    // Bit 63 shares the first word with bit 0 but lies past the 10 bits, so the copy has to cut
    // within a word, leaving the value 1.
    ZBcopyBitvector(&small, &src, -1);
    EXPECT_EQ(ZBcountBitvectorBits(&small), 1);
    EXPECT_EQ(small.inlinewords[0], 1u);

    Bitvector dup;
    // The result is the number of bits set in the copy, which gets heap words of its own and is
    // freed separately.
    EXPECT_EQ(ZBinitAndCopyBitvector(&dup, &big), 5);
    EXPECT_EQ(ZBgetBitvectorSize(&dup), 300);
    EXPECT_EQ(ZBcountBitvectorBits(&dup), 5);
    EXPECT_NE(dup.words, big.words);
    EXPECT_EQ(ZBtestBitvectorBit(&dup, 200), 1);
    ZBfreeBitvector(&dup);
    ZBfreeBitvector(&big);
}

TEST(Bitvector, MaskTests) {
    Bitvector v, m;
    ZBinitBitvector(128, &v);
    ZBinitBitvector(128, &m);
    for (int b : {3, 70, 127}) ZBsetBitvectorBit(&v, b);
    EXPECT_EQ(ZBallBitvectorBitsSet(&v, &m), 1);  // the empty mask
    EXPECT_EQ(ZBanyBitvectorBitsSet(&v, &m), 0);
    ZBsetBitvectorBit(&m, 70);
    EXPECT_EQ(ZBallBitvectorBitsSet(&v, &m), 1);
    EXPECT_EQ(ZBanyBitvectorBitsSet(&v, &m), 1);
    // Bit 4 is clear in v, which fails the all test, while bit 70 still satisfies the any test.
    ZBsetBitvectorBit(&m, 4);
    EXPECT_EQ(ZBallBitvectorBitsSet(&v, &m), 0);
    EXPECT_EQ(ZBanyBitvectorBitsSet(&v, &m), 1);

    // A mask larger than the vector: its bits beyond the vector are not set there.
    Bitvector wide;
    ZBinitBitvector(400, &wide);
    ZBsetBitvectorBit(&wide, 3);
    EXPECT_EQ(ZBallBitvectorBitsSet(&v, &wide), 1);
    ZBsetBitvectorBit(&wide, 350);
    EXPECT_EQ(ZBallBitvectorBitsSet(&v, &wide), 0);
    EXPECT_EQ(ZBanyBitvectorBitsSet(&v, &wide), 1);
    ZBfreeBitvector(&wide);
}

TEST(Bitvector, PrintedForm) {
    struct Case {
        int nbits;
        std::vector<int> set;
        const char *text;
    };
    // Bits print from index 0 upwards, with a bar after 16 and a space before each 64-bit word.
    // Bit 17 is thus the second digit of the second group, and a vector of 0 bits ends after the
    // colon and one space.
    const Case cases[] = {
        {20, {0, 17}, "20 bits:  1000000000000000|0100"},
        {0, {}, "0 bits: "},
        {66, {64, 65}, "66 bits:  0000000000000000|0000000000000000|0000000000000000|0000000000000000 11"},
    };
    for (const Case &c : cases) {
        Bitvector v;
        ZBinitBitvector(c.nbits, &v);
        for (int b : c.set) ZBsetBitvectorBit(&v, b);
        testing::internal::CaptureStdout();
        ZBprintBitvector(&v);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
}

}  // namespace
