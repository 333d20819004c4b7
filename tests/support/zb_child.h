// Waiting for a forked test child.
#ifndef ZB_CHILD_H
#define ZB_CHILD_H

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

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
        if (!WIFEXITED(status)) code = 2;
        else if (WEXITSTATUS(status) != 0 && code == 0) code = 1;
    }
    std::fflush(stderr);
    return code;
}

#endif  // ZB_CHILD_H
