// A handle that cannot be had: creation fails and the object counts stay as
// they were.  This program provides the interpreter's handle functions
// itself, so that it can make them fail.
#include <gtest/gtest.h>

#include "zorbek.h"

namespace {
bool g_refuse = false;
}  // namespace

extern "C" int ZBallocateEnsembleHandle(void *, void *) { return g_refuse ? 0 : 1; }
extern "C" int ZBallocateReactionHandle(void *, void *) { return g_refuse ? 0 : 1; }

TEST(CreateHandle, FailedHandleLeavesTheCountsAsTheyWere) {
    const int nens = globcontrol.nens, nrx = globcontrol.nreactions;
    g_refuse = true;
    EXPECT_EQ(ZBcreateEns(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZBcreateReaction(4, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(globcontrol.nens, nens);
    EXPECT_EQ(globcontrol.nreactions, nrx);
    g_refuse = false;
    zkit_ens *ens = ZBcreateEns(1, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    EXPECT_EQ(globcontrol.nens, nens + 1);
    ZBdestroyEns(ens, nullptr);
    EXPECT_EQ(globcontrol.nens, nens);
}
