// What the memory-limit tests share: the bytes the process has mapped now,
// and the address-space limit set from it, so that a child process's
// allocations past a margin fail.
#ifndef ZB_MEMLIMIT_H
#define ZB_MEMLIMIT_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace zbtest

#endif
