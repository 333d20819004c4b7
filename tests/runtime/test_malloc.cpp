#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zorbek.h"

// Under the address or the thread sanitizer (their allocators are not
// fork-safe with threads running; the block cache is off under the first).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZB_UNDER_ASAN 1
#endif
#endif
#ifndef ZB_UNDER_ASAN
#define ZB_UNDER_ASAN 0
#endif

namespace {

const size_t H = ZB_CONTEXT_HEADER;

ContextListP header_of(void *p) {
    return reinterpret_cast<ContextListP>(static_cast<unsigned char *>(p) - H);
}

bool aligned16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

size_t list_length(ContextListP b) {
    size_t n = 0;
    for (; b; b = b->next) n++;
    return n;
}

// Frees a pool at the end of a test.
struct Pool {
    ContextP ctx;
    explicit Pool(size_t size) : ctx(ZBcreateContext(size, 7)) {}
    ~Pool() { ZBfreeContext(ctx); }
};

}  // namespace

TEST(HeapLayer, ZeroSizeGivesUsableBlock) {
    char *p = static_cast<char *>(ZBmalloc(0));
    ASSERT_NE(p, nullptr);
    ZBfree(p);
    char *z = static_cast<char *>(ZBcalloc(0));
    ASSERT_NE(z, nullptr);
    ZBfree(z);
    EXPECT_EQ(ZBfree(nullptr), nullptr);
    // Resizing to 0 keeps a valid block rather than freeing it.
    char *r = static_cast<char *>(ZBmalloc(8));
    r = static_cast<char *>(ZBrealloc(r, 0));
    ASSERT_NE(r, nullptr);
    ZBfree(r);
}

TEST(HeapLayer, ReallocOfNullAllocates) {
    char *p = static_cast<char *>(ZBrealloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "1234567", 8);
    p = static_cast<char *>(ZBrealloc(p, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "1234567");
    ZBfree(p);
}

TEST(HeapLayer, HugeRequestsFail) {
    EXPECT_EQ(ZBmalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(ZBmalloc(static_cast<size_t>(-5)), nullptr);
}

TEST(HeapLayer, ClearReallocFillsTheNewBytes) {
    unsigned char *p = static_cast<unsigned char *>(ZBclearRealloc(nullptr, 8, 0, 0xAB));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; i++) EXPECT_EQ(p[i], 0xAB);
    p[0] = 1;
    p = static_cast<unsigned char *>(ZBclearRealloc(p, 16, 8, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[7], 0xAB);
    for (int i = 8; i < 16; i++) EXPECT_EQ(p[i], 0);
    ZBfree(p);
    unsigned char *z = static_cast<unsigned char *>(ZBclearRealloc(nullptr, 4, 0, 0));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[3], 0);
    ZBfree(z);
}

TEST(HeapLayer, ReusedBlocksAreClearedResizableAndSharedBetweenThreads) {
    // Blocks given back come out again: cleared by ZBcalloc, of at least the
    // size asked for, resizable and freeable by the C library itself.
    for (size_t size : {0ul, 1ul, 24ul, 25ul, 100ul, 512ul, 1000ul, 1024ul, 1025ul, 5000ul}) {
        std::vector<unsigned char *> blocks;
        for (int i = 0; i < 300; i++) {
            auto *p = static_cast<unsigned char *>(ZBmalloc(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xab, size);
            blocks.push_back(p);
        }
        for (unsigned char *p : blocks) ZBfree(p);
        for (int i = 0; i < 300; i++) {
            auto *p = static_cast<unsigned char *>(ZBcalloc(size));
            ASSERT_NE(p, nullptr);
            for (size_t k = 0; k < size; k++) ASSERT_EQ(p[k], 0) << size << " " << k;
            blocks[static_cast<size_t>(i)] = p;
        }
        for (size_t i = 0; i < blocks.size(); i++) {
            if (i % 3 == 0) {
                auto *q = static_cast<unsigned char *>(ZBrealloc(blocks[i], size + 64));
                ASSERT_NE(q, nullptr);
                std::memset(q, 1, size + 64);
                std::free(q);
            } else {
                ZBfree(blocks[i]);
            }
        }
    }
    // A block made in one thread and given back in another.
    std::vector<void *> made;
    std::thread([&] {
        for (int i = 0; i < 100; i++) made.push_back(ZBmalloc(48));
    }).join();
    std::thread([&] {
        for (void *p : made) ZBfree(p);
        for (int i = 0; i < 100; i++) ZBfree(ZBcalloc(48));
    }).join();
}

TEST(HeapLayer, EndedThreadsLeaveNoCachedBlocks) {
    // Each thread's cache of small blocks goes back when the thread ends.
    auto in_use = [] { return mallinfo2().uordblks; };
    size_t before = in_use();
    for (int t = 0; t < 32; t++)
        std::thread([] {
            std::vector<void *> v;
            for (int i = 0; i < 500; i++) v.push_back(ZBmalloc(200));
            for (void *p : v) ZBfree(p);
        }).join();
    size_t after = in_use();
    // 32 threads keeping their 100 KB would hold 3.2 MB.
    EXPECT_LT(after, before + 512 * 1024) << before << " -> " << after;
}

// A thread whose first release of a small block comes as it ends, from a
// destructor of a key of the thread library (those of its thread variables
// have run by then), gives its cache back too, and leaves no part of it to
// the threads after it, which may be given its thread pointer: a thread
// that keeps no block during its life, and then a block allocated in one
// thread and freed in the next, thread after thread (each of them keeping
// 100 KB for good would hold 3.2 MB).
TEST(HeapLayer, ACacheFirstFilledAsItsThreadEndsGoesWithTheThread) {
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, [](void *p) { ZBfree(p); }), 0);
    auto in_use = [] { return mallinfo2().uordblks; };
    const size_t before = in_use();
    for (int round = 0; round < 4; round++) {
        std::thread([key] { pthread_setspecific(key, ZBmalloc(200)); }).join();
        for (int t = 0; t < 8; t++) {
            std::vector<void *> v;
            for (int i = 0; i < 500; i++) v.push_back(ZBmalloc(200));
            std::thread([&v] {
                for (void *p : v) ZBfree(p);
            }).join();
        }
    }
    const size_t after = in_use();
    pthread_key_delete(key);
    EXPECT_LT(after, before + 512 * 1024) << before << " -> " << after;
}

TEST(HeapLayer, LivingThreadsShareOneBoundForTheirCaches) {
    // Threads that each free the blocks of a large structure keep some of
    // them while they live, but all together no more than a bound the
    // process shares (64 MiB above a quarter MiB each), and nothing once
    // they end.
    constexpr int kThreads = 20;
    constexpr size_t kBlocks = 6 * 1024 * 1024 / 200;
    auto in_use = [] { return mallinfo2().uordblks; };
    const size_t before = in_use();
    std::atomic<int> freed{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            std::vector<void *> v(kBlocks);
            for (void *&p : v) p = ZBmalloc(200);
            for (void *p : v) ZBfree(p);
            v = std::vector<void *>();
            freed++;
            while (!leave) std::this_thread::yield();
        });
    while (freed < kThreads) std::this_thread::yield();
    const size_t alive = in_use();
    leave = true;
    for (std::thread &t : threads) t.join();
    const size_t after = in_use();
    EXPECT_LT(alive, before + (64u << 20) + kThreads * (256u << 10) + (4u << 20)) << before << " -> " << alive;
    EXPECT_LT(after, before + (1u << 20)) << before << " -> " << after;
}

// Allocates and gives back blocks of several sizes, checking that no block
// is handed out twice: false when one was.
bool churn(int rounds, unsigned tag) {
    std::vector<unsigned *> v;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < 64; i++) {
            size_t n = 4 + (static_cast<size_t>(i) * 7 + r) % 120;
            auto *p = static_cast<unsigned *>(ZBmalloc(n * sizeof(unsigned)));
            if (!p) return false;
            p[0] = static_cast<unsigned>(n);
            for (size_t k = 1; k < n; k++) p[k] = tag;
            v.push_back(p);
        }
        for (unsigned *p : v) {
            for (size_t k = 1; k < p[0]; k++)
                if (p[k] != tag) return false;
            ZBfree(p);
        }
        v.clear();
    }
    return true;
}

TEST(HeapLayer, ThreadCachesStayApartAcrossThreadChurnAndFork) {
    // Threads running at once, threads ending and new ones starting (which may
    // be given an ended thread's stack), and the threads of a forked child
    // each work with a cache of their own.
    std::atomic<bool> ok{true}, stop{false};
    std::vector<std::thread> busy;
    for (unsigned t = 0; t < 6; t++)
        busy.emplace_back([&, t] {
            while (!stop.load())
                if (!churn(4, 0x1000 + t)) ok = false;
        });
    for (unsigned round = 0; round < 20; round++) {
        std::vector<std::thread> brief;
        for (unsigned t = 0; t < 4; t++)
            brief.emplace_back([&, t, round] {
                if (!churn(3, 0x2000 + round * 8 + t)) ok = false;
            });
        for (auto &b : brief) b.join();
    }
#if ZB_UNDER_ASAN
    // The sanitizer's allocator may be held by a running thread at the fork
    // (the child would hang on it).
    stop = true;
    for (auto &b : busy) b.join();
    EXPECT_TRUE(ok.load());
    return;
#endif
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool good = churn(5, 0x3000);
        for (unsigned round = 0; round < 10 && good; round++) {
            std::vector<std::thread> kids;
            std::atomic<bool> kok{true};
            for (unsigned t = 0; t < 6; t++)
                kids.emplace_back([&, t, round] {
                    if (!churn(4, 0x4000 + round * 8 + t)) kok = false;
                });
            for (auto &k : kids) k.join();
            good = good && kok.load();
        }
        _exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    stop = true;
    for (auto &b : busy) b.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ok.load());
}

TEST(HeapLayer, TheHostKeepsItsAllocationOperators) {
    // The library allocates its C++ blocks through operators of its own; they
    // are not exported, so the process's operators stay the C++ library's.
    Dl_info self{}, op{}, op_lib{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&ZBmalloc), &self));
    ASSERT_NE(std::strstr(self.dli_fname, "libzorbek"), nullptr);
    void *lib = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    for (const char *name : {"_Znwm", "_ZdlPv", "_ZdlPvm", "_Znam", "_ZdaPv"}) {
        void *global = dlsym(RTLD_DEFAULT, name);
        void *via_lib = dlsym(lib, name);
        ASSERT_NE(global, nullptr) << name;
        ASSERT_NE(via_lib, nullptr) << name;
        ASSERT_TRUE(dladdr(global, &op));
        ASSERT_TRUE(dladdr(via_lib, &op_lib));
        EXPECT_EQ(std::strstr(op.dli_fname, "libzorbek"), nullptr) << name << " " << op.dli_fname;
        EXPECT_EQ(std::strstr(op_lib.dli_fname, "libzorbek"), nullptr)
            << name << " " << op_lib.dli_fname;
    }
    dlclose(lib);
    // Blocks cross between the two sides: the library's blocks stay the C
    // library's, so the host may release them and hand its own back.
    std::vector<std::string> strs;
    for (int i = 0; i < 200; i++) strs.emplace_back(100 + i % 50, 'x');
    void *p = ZBmalloc(120);
    ASSERT_NE(p, nullptr);
    std::free(p);
    void *q = std::malloc(120);
    ZBfree(q);
}

TEST(Pool, AccountingOfANewPool) {
    Pool pool(1000);
    ContextP ctx = pool.ctx;
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->flags, 7u);
    EXPECT_EQ(ctx->poolsize, 1000u);
    EXPECT_EQ(ctx->poolfreesize, 1000 - H);  // 968 with 32-byte headers
    EXPECT_EQ(list_length(ctx->freelist_head), 1u);
    EXPECT_EQ(ctx->alloclist_head, nullptr);

    // A 100-byte request splits the tail off the one free block.
    unsigned char *p = static_cast<unsigned char *>(ZBcontextMalloc(100, ctx));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    ContextListP b = header_of(p);
    EXPECT_GE(b->alloc_size, 100u);
    EXPECT_LT(b->alloc_size, 116u);
    EXPECT_EQ(b->use_size, 100u);
    EXPECT_EQ(p + b->alloc_size, ctx->mem + ctx->poolsize);  // at the end of the area
    EXPECT_EQ(ctx->poolfreesize, 1000 - H - (b->alloc_size + H));
    EXPECT_EQ(ctx->alloclist_head, b);
    std::memset(p, 0x5A, 100);

    ZBcontextFree(p, ctx);
    EXPECT_EQ(ctx->poolfreesize, 1000 - H);
    EXPECT_EQ(b->use_size, 0u);
    EXPECT_EQ(list_length(ctx->freelist_head), 2u);  // no coalescing
}

TEST(Pool, WholeBlockAndExhaustion) {
    Pool pool(1000);
    ContextP ctx = pool.ctx;
    // A request must leave room for one header in poolfreesize: the largest
    // one a new pool serves is poolsize - 2 headers (936 here), taken whole.
    EXPECT_EQ(ZBcontextMalloc(1000 - 2 * H + 1, ctx), nullptr);
    void *all = ZBcontextMalloc(1000 - 2 * H, ctx);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all, ctx->mem + H);
    EXPECT_EQ(header_of(all)->alloc_size, 1000 - H);
    EXPECT_EQ(ctx->poolfreesize, 0u);
    EXPECT_EQ(ZBcontextMalloc(1, ctx), nullptr);  // the pool never grows
    ZBcontextFree(all, ctx);
    EXPECT_EQ(ctx->poolfreesize, 1000 - H);
    ASSERT_EQ(ZBcontextMalloc(1000 - 2 * H, ctx), all);
    ZBresetContext(ctx);
    EXPECT_EQ(ctx->poolfreesize, 1000 - H);
    EXPECT_EQ(ctx->alloclist_head, nullptr);
}

TEST(Pool, WholeBlockRuleForRequestsUpToSlackSmaller) {
    // Carve out a free block of exactly 160 data bytes, then probe it.
    struct Case {
        size_t request;
        bool whole;
    } cases[] = {{160, true}, {140, true}, {128, true}, {127, false}, {64, false}};
    for (const Case &c : cases) {
        Pool pool(4096);
        ContextP ctx = pool.ctx;
        void *tail = ZBcontextMalloc(1024, ctx);
        void *mid = ZBcontextMalloc(160, ctx);
        void *keep = ZBcontextMalloc(64, ctx);
        ASSERT_TRUE(tail && mid && keep);
        ASSERT_EQ(header_of(mid)->alloc_size, 160u);
        // Shrink the first free block to 48 bytes so that first fit passes
        // over it to the freed block.
        void *rest = ZBcontextMalloc(ctx->freelist_head->alloc_size - 48 - H, ctx);
        ASSERT_NE(rest, nullptr);
        ASSERT_EQ(ctx->freelist_head->alloc_size, 48u);
        ZBcontextFree(mid, ctx);
        size_t before = ctx->poolfreesize;
        void *p = ZBcontextMalloc(c.request, ctx);
        ASSERT_NE(p, nullptr) << c.request;
        if (c.whole) {
            EXPECT_EQ(p, mid) << c.request;
            EXPECT_EQ(ctx->poolfreesize, before - 160 - H) << c.request;
        } else {
            EXPECT_NE(p, mid) << c.request;
            EXPECT_TRUE(aligned16(p));
            EXPECT_EQ(ctx->poolfreesize, before - header_of(p)->alloc_size - H) << c.request;
        }
        EXPECT_EQ(header_of(p)->use_size, c.request);
    }
}

TEST(Pool, BlocksAreAlignedAndDistinct) {
    Pool pool(8192);
    ContextP ctx = pool.ctx;
    unsigned char *blocks[40];
    for (int i = 0; i < 40; i++) {
        blocks[i] = static_cast<unsigned char *>(ZBcontextMalloc(1 + i * 7 % 50, ctx));
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_TRUE(aligned16(blocks[i]));
        std::memset(blocks[i], i, 1 + i * 7 % 50);
    }
    for (int i = 0; i < 40; i++)
        for (int k = 0; k < 1 + i * 7 % 50; k++) ASSERT_EQ(blocks[i][k], i);
    for (int i = 0; i < 40; i += 2) ZBcontextFree(blocks[i], ctx);
    for (int i = 0; i < 40; i += 2) {
        blocks[i] = static_cast<unsigned char *>(ZBcontextMalloc(1 + i * 7 % 50, ctx));
        ASSERT_NE(blocks[i], nullptr);
    }
}

TEST(Pool, ReallocKeepsOrMovesTheBlock) {
    Pool pool(4096);
    ContextP ctx = pool.ctx;
    char *p = static_cast<char *>(ZBcontextRealloc(nullptr, 50, ctx));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "pool text");
    size_t cap = header_of(p)->alloc_size;
    EXPECT_EQ(ZBcontextRealloc(p, 20, ctx), p);  // smaller: stays
    EXPECT_EQ(header_of(p)->use_size, 20u);
    char *q = static_cast<char *>(ZBcontextRealloc(p, cap, ctx));  // equal: moves
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "pool text");
    // A request the pool cannot serve fails and leaves the block valid.
    EXPECT_EQ(ZBcontextRealloc(q, 100000, ctx), nullptr);
    EXPECT_STREQ(q, "pool text");
    unsigned char *c = static_cast<unsigned char *>(ZBcontextClearRealloc(nullptr, 10, 0, 0x11, ctx));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[9], 0x11);
    c = static_cast<unsigned char *>(ZBcontextClearRealloc(c, 300, 10, 0, ctx));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[9], 0x11);
    EXPECT_EQ(c[299], 0);
    char *z = static_cast<char *>(ZBcontextCalloc(64, ctx));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(z[i], 0);
    ZBcontextClearFree(&z, ctx);
    EXPECT_EQ(z, nullptr);
}

TEST(Pool, NullPoolGoesToTheHeap) {
    char *p = static_cast<char *>(ZBcontextMalloc(0, nullptr));
    ASSERT_NE(p, nullptr);
    p = static_cast<char *>(ZBcontextRealloc(p, 32, nullptr));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "heap");
    char *z = static_cast<char *>(ZBcontextCalloc(16, nullptr));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[15], 0);
    ZBcontextFree(z, nullptr);
    ZBcontextClearFree(&p, nullptr);
    EXPECT_EQ(p, nullptr);
    ZBcontextFree(nullptr, nullptr);
    ZBfreeContext(nullptr);
    EXPECT_EQ(ZBcreateContext(H - 1, 0), nullptr);
    EXPECT_EQ(ZBcreateContext(SIZE_MAX / 2, 0), nullptr);
}

TEST(Pool, ListPrimitives) {
    zkit_context_list a{}, b{}, c{};
    ContextListP head = nullptr, tail = nullptr;
    ZBcontextListAppend(&head, &tail, &a);
    ZBcontextListAppend(&head, &tail, &b);
    ZBcontextListAppend(&head, &tail, &c);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(tail, &c);
    ZBcontextListRemove(&head, &tail, &b);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);
    EXPECT_EQ(b.next, nullptr);
    ZBcontextListRemove(&head, &tail, &a);
    ZBcontextListRemove(&head, &tail, &c);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
}

// The text helpers run against the heap and against a pool alike.
class TextHelpers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ctx = GetParam() ? ZBcreateContext(1 << 16, 0) : nullptr; }
    void TearDown() override {
        if (ctx)
            ZBfreeContext(ctx);
        else
            for (char *s : owned) ZBfree(s);
    }
    char *own(char *s) {
        owned.push_back(s);
        return s;
    }
    ContextP ctx = nullptr;
    std::vector<char *> owned;
};

TEST_P(TextHelpers, Duplicates) {
    EXPECT_EQ(ZBdupString(nullptr, ctx), nullptr);
    char *d = ZBdupString("abc", ctx);
    EXPECT_STREQ(d, "abc");
    char *b = ZBdupStringBytes("abcdef", 3, ctx);
    EXPECT_STREQ(b, "abc");
    char *data = static_cast<char *>(ZBdupData("a\0b", 3, ctx));
    EXPECT_EQ(std::memcmp(data, "a\0b\0", 4), 0);
    wchar_t *w = ZBdupUnicodeString(L"\u00e9t\u00e9", ctx);
    EXPECT_STREQ(w, L"\u00e9t\u00e9");
    if (!ctx) {
        own(d), own(b), own(data);
        ZBfree(w);
    }
}

TEST_P(TextHelpers, ReplaceKeepsOrReallocatesTheBuffer) {
    char *s = ZBdupString("abc", ctx);
    char *before = s;
    EXPECT_EQ(ZBreplaceString(&s, "xyz", ctx), before);  // equal length: in place
    EXPECT_STREQ(s, "xyz");
    EXPECT_EQ(ZBreplaceString(&s, "x", ctx), before);  // shorter: in place
    ZBreplaceString(&s, "abcd", ctx);                     // longer: new buffer
    EXPECT_STREQ(s, "abcd");
    ZBreplaceStringBytes(&s, "hello world", 5, ctx);
    EXPECT_STREQ(s, "hello");
    ZBreplaceTrimmedStringBytes(&s, "  mid  x", 6, ctx);
    EXPECT_STREQ(s, "mid");
    std::string big(200, 'q');
    ZBreplaceString(&s, big.c_str(), ctx);
    char *bigbuf = s;
    ZBreplaceString(&s, "short", ctx);  // shorter by more than 127: fresh copy
    EXPECT_NE(s, bigbuf);
    EXPECT_STREQ(s, "short");
    EXPECT_EQ(ZBreplaceString(&s, nullptr, ctx), nullptr);
    EXPECT_EQ(s, nullptr);
}

TEST_P(TextHelpers, ReplaceNull) {
    char *s = ZBdupString("keep", ctx);
    EXPECT_EQ(ZBreplaceNullString(&s, s, ctx), s);  // same pointer: unchanged
    EXPECT_EQ(ZBreplaceNullString(&s, " \t\xA0", ctx), nullptr);
    EXPECT_EQ(s, nullptr);
    ZBreplaceNullString(&s, "value", ctx);
    EXPECT_STREQ(s, "value");
    EXPECT_EQ(ZBreplaceNullStringBytes(&s, "abc", 0, ctx), nullptr);
    ZBreplaceNullStringBytes(&s, "abcdef", 2, ctx);
    EXPECT_STREQ(s, "ab");
    ZBreplaceNullString(&s, nullptr, ctx);
    EXPECT_EQ(s, nullptr);

    void *buf = nullptr;
    size_t len = 0;
    ASSERT_NE(ZBreplaceNullData(&buf, &len, "1234", 4, ctx), nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(buf, "1234", 4), 0);
    ZBreplaceNullData(&buf, &len, "ab", 2, ctx);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(std::memcmp(buf, "ab", 2), 0);
    ZBreplaceNullData(&buf, &len, nullptr, 0, ctx);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST_P(TextHelpers, AppendWords) {
    struct Case {
        const char *start, *word, *expect;
    } cases[] = {
        {"a", "b", "a b"}, {"a ", "b", "a b"}, {"(", "b", "(b"}, {"{", "b", "{b"},
        {"[", "b", "[b"},  {"", "b", "b"},     {nullptr, "b", "b"}, {"a", "", "a "},
    };
    for (const Case &c : cases) {
        char *s = ZBdupString(c.start, ctx);
        ZBappendStringWord(&s, c.word, ' ', ctx);
        EXPECT_STREQ(s, c.expect) << (c.start ? c.start : "NULL") << " + " << c.word;
        if (!ctx) own(s);
    }
    char *s = ZBdupString("x", ctx);
    ZBappendStringWordBytes(&s, "yzw", 2, ',', ctx);
    EXPECT_STREQ(s, "x,yz");
    ZBappendStringWordBytes(&s, "q", 0, ',', ctx);
    ZBappendStringWordBytes(&s, nullptr, 3, ',', ctx);
    EXPECT_STREQ(s, "x,yz");
    ZBappendString(&s, nullptr, ctx);
    ZBappendString(&s, "!", ctx);
    ZBappendStringBytes(&s, "abc", 2, ctx);
    ZBappendTrimmedStringBytes(&s, "  t  ", 5, ctx);
    EXPECT_STREQ(s, "x,yz!abt");
    if (!ctx) own(s);
}

TEST_P(TextHelpers, AppendQuotedWords) {
    struct Case {
        const char *start, *word;
        int quote;
        const char *expect;
    } cases[] = {
        {"", "x}y", '{', "{x\\}y}"}, {"", "a b", '{', "{a b}"}, {"", "plain", '{', "plain"},
        {"k", "", '{', "k {}"},      {"k", "a\\b c", '}', "k {a\\\\b c}"},
        {"", "a(b", ')', "(a\\(b)"}, {"", "say \"hi\"", '"', "\"say \\\"hi\\\"\""},
        {"l", "[x]", '[', "l [\\[x\\]]"},
    };
    for (const Case &c : cases) {
        char *s = ZBdupString(c.start, ctx);
        ZBappendStringQuotedWord(&s, c.word, ' ', c.quote, ctx);
        EXPECT_STREQ(s, c.expect) << c.word;
        if (!ctx) own(s);
    }
    char *s = nullptr;
    ZBappendStringQuotedWord(&s, nullptr, ' ', '{', ctx);
    EXPECT_EQ(s, nullptr);
}

TEST_P(TextHelpers, AppendFormattedAndData) {
    char *s = ZBdupString("n=", ctx);
    EXPECT_EQ(ZBappendFormattedString(&s, 20, ctx, "%d", 42), 2);
    EXPECT_STREQ(s, "n=42");
    EXPECT_EQ(ZBappendFormattedString(&s, 20, ctx, " \t"), 0);
    EXPECT_EQ(ZBappendFormattedString(&s, 3, ctx, "%s", "abcdef"), 6);  // cut to 3
    EXPECT_STREQ(s, "n=42abc");
    if (!ctx) own(s);

    void *buf = nullptr;
    ZBappendData(&buf, 0, "ab", 2, ctx);
    ZBappendData(&buf, 2, "c\0d", 3, ctx);
    EXPECT_EQ(std::memcmp(buf, "abc\0d\0", 6), 0);
    EXPECT_EQ(ZBappendData(&buf, 5, nullptr, 3, ctx), buf);
    if (!ctx) ZBfree(buf);
}

INSTANTIATE_TEST_SUITE_P(HeapAndPool, TextHelpers, ::testing::Bool());

TEST(Bits, CountAndFind) {
    EXPECT_EQ(ZBlastBitSet(0), 0);
    EXPECT_EQ(ZBlastBitSet(1), 1);
    EXPECT_EQ(ZBlastBitSet(0x80000000u), 32);
    EXPECT_EQ(ZBlastBitSet64(0, 1), 33);
    EXPECT_EQ(ZBlastBitSet64(0xFF, 0x80000000u), 64);
    EXPECT_EQ(ZBlastBitSet64(0, 0), 0);
    EXPECT_EQ(ZBfirstBitSet64(0, 1), 33);
    EXPECT_EQ(ZBfirstBitSet64(0x8, 1), 4);
    EXPECT_EQ(ZBfirstBitSet64(0, 0), 0);
    EXPECT_EQ(ZBcountBits(0xF0F0u), 8);
    EXPECT_EQ(ZBcountBits64(0xFFFFFFFFu, 0x3), 34);
}

TEST(Bits, SwapBytes) {
    char b[] = "abcde";
    EXPECT_EQ(ZBswapBytes(b, 5), 2u);
    EXPECT_STREQ(b, "edcba");
    char e[] = "abcd";
    EXPECT_EQ(ZBswapBytes(e, 4), 2u);
    EXPECT_STREQ(e, "dcba");
    EXPECT_EQ(ZBswapBytes(e, 0), 0u);
}

TEST(Bits, MemoryReleaseMonitorGrowsAndTraces) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    FILE *oldfp = globcontrol.tracefp;
    uint64_t oldmask = globcontrol.tracemask;
    globcontrol.tracefp = fp;
    globcontrol.tracemask = 0x4;  // INIT
    static int targets[100];
    for (int &t : targets) ZBregisterMemoryReleaseMonitor(&t);  // past several doublings
    globcontrol.tracefp = oldfp;
    globcontrol.tracemask = oldmask;
    std::rewind(fp);
    char line[256];
    int lines = 0;
    while (std::fgets(line, sizeof line, fp)) {
        EXPECT_NE(std::strstr(line, "INIT"), nullptr) << line;
        EXPECT_NE(std::strstr(line, "start monitoring allocated memory ptr"), nullptr) << line;
        lines++;
    }
    EXPECT_EQ(lines, 100);
    std::fclose(fp);
}
