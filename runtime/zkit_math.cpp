// Random numbers and bit vectors.
//
// Random numbers come from generator states of the BSD random(3) family
// (type 3: additive feedback over 31 words with taps 3 apart), one per thread
// slot, so that threads neither share nor disturb one sequence and a
// sequence can be reproduced from its seed.  The process-wide default state
// serves callers without a state and is guarded by a lock.
#include <cstring>
#include <ctime>

#include "runtime/zkit_once_int.h"
#include "runtime/zkit_threads_int.h"
#include "zkit_core.h"
#include "zkit_malloc.h"

namespace {

// The published initial table of the type 3 generator: the type word, then
// the 31 state words.
const uint32_t randtbl[32] = {
    3,          0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5, 0xf103bc02,
    0x48f340fb, 0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd, 0x8c2e680f, 0xeb3d799f, 0xb11ee0b7,
    0x2d436b86, 0xda672e2a, 0x1588ca88, 0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96,
    0xac94efdc, 0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b, 0x27fb47b9,
};

constexpr int type3_degree = 31;
constexpr int type3_separation = 3;

// Gets no set-up of its own: the first call that reaches zb_random_ready finds its state pointer
// null and fills it in. Code here reaches it through with_state, which holds the mutex below.
RandomState default_rstate;
pthread_mutex_t default_rstate_mutex = PTHREAD_MUTEX_INITIALIZER;
// (its holders call nothing under it, so the forking thread never holds it:
// a child starts it free, whichever other thread held it)
[[maybe_unused]] const bool rstate_fork_steps = zkit::add_fork_steps(
    zkit::kForkRandom, {nullptr, nullptr, [] { pthread_mutex_init(&default_rstate_mutex, nullptr); }});

// Word 0 of the table holds the type, so the state proper starts at table[1]. Clearing seeded lets
// modes 1 and 2 of apply_seed_mode seed the record again.
void init_state(RandomState *rs) {
    memcpy(rs->table, randtbl, sizeof rs->table);
    rs->type = 3;
    rs->degree = type3_degree;
    rs->separation = type3_separation;
    rs->state = &rs->table[1];
    rs->rear = &rs->table[1];
    rs->front = &rs->table[1 + type3_separation];
    rs->end = &rs->table[1 + type3_degree];
    rs->seeded = 0;
}

uint32_t next_random(RandomState *rs) {
    zb_random_ready(rs);
    // Type 0 keeps its whole state in table[1] and uses neither tap.
    if (rs->type == 0) {
        uint32_t w = (static_cast<uint32_t>(rs->table[1]) * 1103515245u + 12345u) & 0x7fffffffu;
        rs->table[1] = static_cast<int32_t>(w);
        return w;
    }
    // The addition is done unsigned because it is meant to wrap at 32 bits, which signed overflow
    // does not allow.
    uint32_t sum = static_cast<uint32_t>(*rs->front) + static_cast<uint32_t>(*rs->rear);
    *rs->front = static_cast<int32_t>(sum);
    // Each tap wraps on its own, which keeps them 3 words apart around the ring. From a fresh
    // state, front (offset 3) returns to offset 0 after 28 draws, when rear is at 28; rear follows
    // after 31.
    if (++rs->front >= rs->end) rs->front = rs->state;
    if (++rs->rear >= rs->end) rs->rear = rs->state;
    // The lowest bit of the sum is dropped, so results run from 0 to 0x7fffffff and fit a
    // non-negative int.
    return (sum >> 1) & 0x7fffffffu;
}

void seed_state(RandomState *rs, uint32_t seed) {
    zb_random_ready(rs);
    // For type 0 this one word is the full state; otherwise each further word is derived from the
    // one before it.
    rs->state[0] = static_cast<int32_t>(seed);
    if (rs->type != 0) {
        for (int i = 1; i < rs->degree; ++i)
            rs->state[i] = static_cast<int32_t>(static_cast<uint32_t>(rs->state[i - 1]) * 1103515145u + 12345u);
        // The taps must go back to their starting offsets, or the same seed would give a sequence
        // that depends on earlier draws.
        rs->front = rs->state + rs->separation;
        rs->rear = rs->state;
        // Discards 310 draws (10 * 31) so that the simple relation between neighbouring seed words
        // is mixed away before a caller sees output.
        for (int i = 0; i < 10 * rs->degree; ++i) next_random(rs);
    }
    rs->seeded = 1;
}

int in_range(RandomState *rs, int n) {
    if (n < 1) return 0;
    // Draws at or above the largest multiple of n are rejected, so that each remainder is equally
    // likely. For n = 6, limit is 357913941 and bound 2147483646, so only the two highest draws
    // are repeated.
    uint32_t limit = 0x7fffffffu / static_cast<uint32_t>(n);
    uint32_t bound = limit * static_cast<uint32_t>(n);
    uint32_t r;
    do r = next_random(rs);
    while (r >= bound);
    return static_cast<int>(r % static_cast<uint32_t>(n));
}

// Modes 1 and 2 leave an already seeded state alone, while 3 and 4 restart it; 1 and 3 take the
// clock, 2 and 4 the given seed. The clock counts whole seconds, so states seeded within the same
// second run alike.
void apply_seed_mode(RandomState *rs, int mode, unsigned int seed) {
    zb_random_ready(rs);
    unsigned int now = static_cast<unsigned int>(time(nullptr));
    switch (mode) {
    case 1: if (!rs->seeded) seed_state(rs, now); break;
    case 2: if (!rs->seeded) seed_state(rs, seed); break;
    case 3: seed_state(rs, now); break;
    case 4: seed_state(rs, seed); break;
    default: break;
    }
}

// Runs `f` on `rs`, or on the default state under its lock for NULL.
template <typename F>
auto with_state(RandomState *rs, F f) {
    if (rs) return f(rs);
    pthread_mutex_lock(&default_rstate_mutex);
    // The result is kept across the unlock, so f must return a value; callers with nothing to
    // report return 0. f must not come back here with NULL, since the mutex is not recursive.
    auto r = f(&default_rstate);
    pthread_mutex_unlock(&default_rstate_mutex);
    return r;
}

/* ---- bit vectors ---------------------------------------------------------------- */

inline int nwords(int nbits) { return nbits > 0 ? (nbits + 63) / 64 : 0; }

// The record's storage; a vector of up to 255 bits always uses its own
// inline words (the record may have been copied by value).
inline uint64_t *storage(Bitvector *bv) {
    // Even callers that only query bits may write the words pointer here.
    if (bv->nbits <= ZB_BITVECTOR_INLINEBITS) bv->words = bv->inlinewords;
    return bv->words;
}

// Words past the vector's size read as zero, which lets vectors of different sizes be compared
// word by word.
inline uint64_t word_or_zero(Bitvector *bv, int i) { return i < nwords(bv->nbits) ? storage(bv)[i] : 0; }

int popcount_words(const uint64_t *w, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) c += __builtin_popcountll(w[i]);
    return c;
}

}  // namespace

extern "C" {

void zb_random_ready(RandomStateP rs) {
    // A record with no state pointer, or with a type or degree not handled here, is reset to the
    // unseeded initial table. A type 0 record must also carry degree 31 to be kept.
    if (!rs->state || (rs->type != 0 && rs->type != 3) || rs->degree != type3_degree) {
        init_state(rs);
        return;
    }
    if (rs->state == &rs->table[1]) return;
    // A copy: keep the tap positions, on this record's own table.
    long f = rs->front - rs->state, r = rs->rear - rs->state;
    // The tap offsets had to be taken before this line, since they are measured from the old state
    // pointer. An offset outside the table falls back to the tap's starting position.
    rs->state = &rs->table[1];
    rs->end = &rs->table[1 + rs->degree];
    rs->front = rs->state + (f >= 0 && f < rs->degree ? f : rs->separation);
    rs->rear = rs->state + (r >= 0 && r < rs->degree ? r : 0);
}

/* ---- random numbers ------------------------------------------------------------ */

int *ZBinitRandom(RandomStateP rs) {
    return with_state(rs, [](RandomState *s) {
        init_state(s);
        return &s->type;
    });
}

void ZBreentrantSrandom(RandomStateP rs, unsigned int seed) {
    with_state(rs, [seed](RandomState *s) {
        seed_state(s, seed);
        return 0;
    });
}

int ZBreentrantRandom(RandomStateP rs) {
    return with_state(rs, [](RandomState *s) { return static_cast<int>(next_random(s)); });
}

int ZBrandomInRange(RandomStateP rs, int n) {
    if (!rs) {
        // Without a state the calling thread's slot supplies one, used without the lock; a thread
        // with no slot falls through to the locked default state.
        int slot = zb_current_slot();
        if (slot >= 0) rs = &globcontrol.threadslots[slot].randstate;
    }
    return with_state(rs, [n](RandomState *s) { return in_range(s, n); });
}

RandomStateP ZBgetCurrentRandomState(int mode, unsigned int seed) {
    int slot = zb_current_slot();
    RandomStateP rs = slot >= 0 ? &globcontrol.threadslots[slot].randstate : nullptr;
    with_state(rs, [mode, seed](RandomState *s) {
        apply_seed_mode(s, mode, seed);
        return 0;
    });
    // NULL here means the thread has no slot and the default state was seeded; passing that NULL
    // on to the functions above selects the same state.
    return rs;
}

/* ---- bit vectors ------------------------------------------------------------------ */

uint64_t *ZBinitBitvector(int nbits, BitvectorP bv) {
    if (!bv) return nullptr;
    // The old contents are overwritten without being looked at, so a record that still owns heap
    // words must go through ZBfreeBitvector first.
    bv->nbits = nbits > 0 ? nbits : 0;
    bv->nset = 0;
    memset(bv->inlinewords, 0, sizeof bv->inlinewords);
    if (bv->nbits <= ZB_BITVECTOR_INLINEBITS) {
        bv->words = bv->inlinewords;
        // NULL is also the normal result for a vector that fits inline, so it does not signal
        // failure.
        return nullptr;
    }
    // For 300 bits this is (300 + 63) / 64 = 5 words, 40 bytes.
    bv->words = static_cast<uint64_t *>(ZBcalloc(sizeof(uint64_t) * nwords(bv->nbits)));
    if (!bv->words) {
        // After a failed allocation the record is a valid empty vector; callers can recognise this
        // by nbits differing from what they asked for.
        bv->nbits = 0;
        bv->words = bv->inlinewords;
        ZBerror(nullptr, 1);
    }
    return bv->nbits ? bv->words : nullptr;
}

void ZBfreeBitvector(BitvectorP bv) {
    if (!bv) return;
    // The size decides who owns the words: only a vector too large for the inline words has a heap
    // block. Zeroing the record afterwards makes a second call free nothing.
    if (bv->nbits > ZB_BITVECTOR_INLINEBITS) ZBfree(bv->words);
    memset(bv, 0, sizeof *bv);
}

int ZBtestBitvectorBit(BitvectorP bv, int bit) {
    if (!bv || bit < 0 || bit >= bv->nbits) return 0;
    // Bit 70 is bit 6 of word 1.
    return (storage(bv)[bit / 64] >> (bit % 64)) & 1 ? 1 : 0;
}

int ZBsetBitvectorBit(BitvectorP bv, int bit) {
    if (!bv || bit < 0 || bit >= bv->nbits) return 0;
    uint64_t &w = storage(bv)[bit / 64];
    uint64_t m = uint64_t{1} << (bit % 64);
    // nset changes only when the bit really does, because ZBcountBitvectorBits returns it without
    // scanning. The result 1 means the bit is in range, not that it was clear before.
    if (!(w & m)) {
        w |= m;
        ++bv->nset;
    }
    return 1;
}

int ZBclearBitvectorBit(BitvectorP bv, int bit) {
    if (!bv || bit < 0 || bit >= bv->nbits) return 0;
    uint64_t &w = storage(bv)[bit / 64];
    uint64_t m = uint64_t{1} << (bit % 64);
    if (w & m) {
        w &= ~m;
        --bv->nset;
    }
    return 1;
}

void ZBcopyBitvector(BitvectorP target, BitvectorP source, int extrabit) {
    if (!target || !source) return;
    if (target != source) {
        uint64_t *to = storage(target);
        const uint64_t *from = storage(source);
        int nt = nwords(target->nbits), ns = nwords(source->nbits);
        // The target keeps its own size: surplus source words are dropped and surplus target words
        // cleared.
        int n = ns < nt ? ns : nt;
        memmove(to, from, sizeof(uint64_t) * n);
        for (int i = n; i < nt; ++i) to[i] = 0;
        // A smaller target keeps no bits beyond its own size.
        if (nt && target->nbits % 64) to[nt - 1] &= (uint64_t{1} << (target->nbits % 64)) - 1;
        // Recounted rather than taken from the source, whose count may include bits cut off here.
        target->nset = popcount_words(to, nt);
    }
    // Also applies when target and source are the same record; an extrabit beyond the target's
    // size is ignored.
    if (extrabit >= 0) ZBsetBitvectorBit(target, extrabit);
}

int ZBinitAndCopyBitvector(BitvectorP target, BitvectorP source) {
    // Copying onto itself is refused because the initialisation below would wipe the source.
    if (!target || !source || target == source) return 0;
    ZBinitBitvector(source->nbits, target);
    // The sizes differ when the allocation failed and left the target empty.
    if (target->nbits != source->nbits) return 0;
    ZBcopyBitvector(target, source, -1);
    return nwords(target->nbits);
}

int ZBallBitvectorBitsSet(BitvectorP bv, BitvectorP mask) {
    if (!bv || !mask) return 0;
    // The larger word count is used so that mask bits beyond the end of bv are seen and fail the
    // test. An empty mask passes.
    int n = nwords(bv->nbits) > nwords(mask->nbits) ? nwords(bv->nbits) : nwords(mask->nbits);
    for (int i = 0; i < n; ++i)
        if (word_or_zero(mask, i) & ~word_or_zero(bv, i)) return 0;
    return 1;
}

int ZBanyBitvectorBitsSet(BitvectorP bv, BitvectorP mask) {
    if (!bv || !mask) return 0;
    // The shorter vector is enough here, as a word missing on either side cannot share a bit.
    int n = nwords(bv->nbits) < nwords(mask->nbits) ? nwords(bv->nbits) : nwords(mask->nbits);
    for (int i = 0; i < n; ++i)
        if (word_or_zero(mask, i) & word_or_zero(bv, i)) return 1;
    return 0;
}

int ZBcountBitvectorBits(BitvectorP bv) { return bv ? bv->nset : 0; }

int ZBgetBitvectorSize(BitvectorP bv) { return bv ? bv->nbits : 0; }

void ZBprintBitvector(BitvectorP bv) {
    if (!bv) return;
    printf("%d bits: ", bv->nbits);
    const uint64_t *w = storage(bv);
    // Prints the lowest bit first, with a space before each word and a bar between groups of 16,
    // and no newline at the end.
    for (int i = 0; i < bv->nbits; ++i) {
        if (i % 64 == 0)
            putchar(' ');
        else if (i % 16 == 0)
            putchar('|');
        putchar((w[i / 64] >> (i % 64)) & 1 ? '1' : '0');
    }
}

}  // extern "C"
