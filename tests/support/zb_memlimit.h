// What the memory-limit tests share: the bytes the process has mapped now,
// the address-space limit set from it, so that a child process's
// allocations past a margin fail, and the free heap taken up first.
#ifndef ZB_MEMLIMIT_H
#define ZB_MEMLIMIT_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace zbtest {

inline long mapped_bytes() {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// The address space held to bytes (without bound for a negative count).
inline void limit_to(long bytes) {
    struct rlimit rl = {bytes < 0 ? RLIM_INFINITY : static_cast<rlim_t>(bytes), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &rl);
}

// Takes up the free room of the heap (the blocks are never freed: the
// child process that calls this ends), then lets the address space grow by
// margin bytes (without bound for a negative margin), so that allocations
// fail past the margin however much the heap had kept free.
inline void hold_to(long margin) {
    // (chained, and the chain's head outside: the blocks stay taken)
    static void *held = nullptr;
    limit_to(mapped_bytes());
    for (size_t size : {size_t{1} << 16, size_t{4096}, size_t{256}, size_t{32}})
        for (void *p = std::malloc(size); p; p = std::malloc(size)) {
            *static_cast<void **>(p) = held;
            held = p;
        }
    limit_to(margin < 0 ? -1 : mapped_bytes() + margin);
}

// Makes a call at steps + 1 margins from 0 to room bytes, run(margin)
// giving its outcome (0 the whole result, 1 error 1, anything else a
// fault, reported with the unit): the count of margins that failed with
// error 1, or -1 when any gave a fault.
template <class Run>
int sweep_margins(const char *unit, long room, int steps, Run run) {
    int failed = 0;
    bool bad = false;
    for (int k = 0; k <= steps; k++) {
        const int outcome = run(room * k / steps);
        if (outcome != 0 && outcome != 1) {
            std::fprintf(stderr, "%s with %d/%d of %ld bytes: outcome %d\n", unit, k, steps, room, outcome);
            bad = true;
        }
        failed += outcome == 1;
    }
    return bad ? -1 : failed;
}

}  // namespace zbtest

#endif
