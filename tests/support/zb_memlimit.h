// What the memory-limit tests share: the bytes the process has mapped now,
// the address-space limit set from it, so that a child process's
// allocations past a margin fail, and the free heap taken up first.
#ifndef ZB_MEMLIMIT_H
#define ZB_MEMLIMIT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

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

// Runs body() in a child process whose allocations fail past margin bytes
// (hold_to): the child's exit status, which is body()'s answer, or -1 when
// the child did not end by itself.
template <class Body>
int outcome_in_child(long margin, Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        hold_to(margin);
        _exit(body());
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// Makes a call in a child process with the heap's free room taken up and
// no limit: true when call() succeeded, with the bytes the process mapped
// meanwhile in *room and what result() tells of it afterwards in *whole.
template <class Call, class Result>
bool whole_in_child(Call call, Result result, std::string *whole, long *room) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        hold_to(-1);
        const long before = mapped_bytes();
        const bool ok = call();
        const std::string out = std::to_string(mapped_bytes() - before) + " " + result();
        if (!ok || write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
    const size_t space = out.find(' ');
    if (space == std::string::npos) return false;
    *room = std::stol(out.substr(0, space));
    *whole = out.substr(space + 1);
    return true;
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
