// The threads' blocks of working objects: each thread its own object, made
// value-initialised over zeroed storage on first use; objects made by a
// constructor or reached again by a destructor at the end of the thread;
// blocks that grow past their first room; over-aligned objects; and every
// object destroyed, in the reverse order of its making, when its thread ends.
// And the library's own thread data stays small.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/zkit_perthread.cpp"
#include "zorbek.h"

namespace {

std::mutex log_mutex;
std::vector<std::string> events;

void note(const std::string &what) {
    std::lock_guard<std::mutex> hold(log_mutex);
    events.push_back(what);
}

std::vector<std::string> take_events() {
    std::lock_guard<std::mutex> hold(log_mutex);
    std::vector<std::string> e;
    e.swap(events);
    return e;
}

// A record whose constructor leaves a member alone: a thread variable would
// read it zero.
struct Plain {
    Plain() {}
    int untouched;
    int counter = 7;
};

struct Named {
    explicit Named(const char *n) : name(n) { note("make " + name); }
    ~Named() { note("end " + name); }
    std::string name;
};
struct First : Named {
    First() : Named("first") {}
};
struct Second : Named {
    Second() : Named("second") {}
};

constinit zkit::PerThread<Plain> plain;
constinit zkit::PerThread<First> first;
constinit zkit::PerThread<Second> second;

// Its constructor makes another object of the thread first.
struct Outer : Named {
    Outer() : Named("outer") { (void)second.get(); }
};
constinit zkit::PerThread<Outer> outer;

// Its destructor reaches an object that ends before it.
struct Late : Named {
    Late() : Named("late") {}
    ~Late() { first.get().name += "!"; }
};
constinit zkit::PerThread<Late> late;

struct alignas(64) Wide {
    char bytes[100];
};
constinit zkit::PerThread<Wide> wide;

template <int I>
struct Many {
    int value = I;
};
template <int I>
constinit zkit::PerThread<Many<I>> many;
template <int... I>
bool many_hold(std::integer_sequence<int, I...>) {
    bool ok = true;
    ((ok = ok && many<I>.get().value == I && &many<I>.get() == &many<I>.get()), ...);
    return ok;
}

void in_thread(void (*body)()) {
    std::thread t(body);
    t.join();
}

TEST(PerThread, CasesOfAThreadsObjects) {
    struct Case {
        const char *what;
        void (*body)();
        std::vector<std::string> events;  // what happened by the end of the thread
    };
    const std::vector<Case> cases = {
        {"zeroed, own to the thread",
         [] {
             Plain &p = plain.get();
             EXPECT_EQ(p.untouched, 0);
             EXPECT_EQ(p.counter, 7);
             p.counter = 9;
             EXPECT_EQ(&plain.get(), &p);
             int other = 0;
             std::thread([&] { other = plain.get().counter; }).join();
             EXPECT_EQ(other, 7);
             EXPECT_EQ(plain.get().counter, 9);
         },
         {}},
        {"ended in the reverse order of making",
         [] {
             (void)second.get();
             (void)first.get();
             (void)second.get();
         },
         {"make second", "make first", "end first", "end second"}},
        {"made by a constructor",
         [] { EXPECT_EQ(outer.get().name, "outer"); },
         {"make outer", "make second", "end outer", "end second"}},
        {"reached again by a destructor at the end",
         [] {
             (void)first.get();
             (void)late.get();
         },
         {"make first", "make late", "end late", "end first!"}},
        {"reached after it ended",
         [] {
             (void)late.get();
             (void)first.get();
         },
         {"make late", "make first", "end first", "make first", "end late", "end first!"}},
        {"over-aligned",
         [] {
             Wide &w = wide.get();
             EXPECT_EQ(reinterpret_cast<uintptr_t>(&w) % 64, 0u);
             for (char c : w.bytes) EXPECT_EQ(c, 0);
         },
         {}},
        {"more objects than the first room",
         [] { EXPECT_TRUE(many_hold(std::make_integer_sequence<int, 40>())); },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        take_events();
        in_thread(c.body);
        EXPECT_EQ(take_events(), c.events);
        EXPECT_EQ(zkit::tl_objects, nullptr);  // (this thread made none)
    }
}

// A library loaded at run time (the Python module, any host that opens it)
// is given room among the threads' static data only while its thread data
// fits what the C library keeps for that, 512 bytes for all such libraries
// by default (the C++ runtime loaded with it takes 32 of them, the Python
// module 80); past that every access to a thread variable is a call into
// the dynamic linker.  Larger working objects of a thread go in its block
// (zkit::PerThread).
TEST(PerThread, TheLibrarysThreadDataFitsTheRoomForLibrariesLoadedAtRunTime) {
    ZBfree(ZBmalloc(1));  // (the program links the library)
    struct Found {
        size_t bytes;
        bool seen;
    } found = {0, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libzorbek.so")) return 0;
            auto *f = static_cast<Found *>(data);
            for (int i = 0; i < info->dlpi_phnum; i++)
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    f->bytes = info->dlpi_phdr[i].p_memsz + info->dlpi_phdr[i].p_align;
            f->seen = true;
            return 1;
        },
        &found);
    ASSERT_TRUE(found.seen);
    EXPECT_LE(found.bytes, 512u - 32u - 80u);
}

}  // namespace

