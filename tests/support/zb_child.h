// Waiting for a forked test child.
#ifndef ZB_CHILD_H
#define ZB_CHILD_H

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

// Waits for the child pid, which is to exit with 0 (else the number says
// which of its checks failed).
inline void expect_child_exits_with_zero(pid_t pid) {
    ASSERT_GE(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif  // ZB_CHILD_H
