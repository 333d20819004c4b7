// Waiting for a forked test child.
#ifndef ZB_CHILD_H
#define ZB_CHILD_H

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <vector>

// Waits for the child pid, which is to exit with 0 (else the number says
// which of its checks failed).
inline void expect_child_exits_with_zero(pid_t pid) {
    ASSERT_GE(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Waits for the children of a forking test: 2 when one was stuck (killed by
// its alarm), else 1 when one failed or code was 1 already, else code.
inline int reap_children(const std::vector<pid_t> &children, int code) {
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status)) {
            // (which signal ended it tells a stuck child from a crashed one)
            std::fprintf(stderr, "child %d ended by signal %d\n", static_cast<int>(pid),
                         WIFSIGNALED(status) ? WTERMSIG(status) : -1);
            code = 2;
        }
        else if (WEXITSTATUS(status) != 0 && code == 0) code = 1;
    }
    std::fflush(stderr);
    return code;
}

// In a forked child: SIGPIPE back to its default action and, with held, one
// blocked and pending in the thread, as a host holding one of its own has it.
inline void child_sigpipe(bool held) {
    signal(SIGPIPE, SIG_DFL);
    if (!held) return;
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    raise(SIGPIPE);
}

// The bits of what child_sigpipe(held) left that has changed since: the
// thread's SIGPIPE blocked (mask_bit) or pending (pending_bit) other than
// exactly when held.
inline int sigpipe_changes(bool held, int mask_bit, int pending_bit) {
    sigset_t mask, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    return ((sigismember(&mask, SIGPIPE) == 1) != held ? mask_bit : 0) |
           ((sigismember(&pending, SIGPIPE) == 1) != held ? pending_bit : 0);
}

#endif  // ZB_CHILD_H
