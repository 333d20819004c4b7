// The recursive mutex of major objects and its lock count.
#include <gtest/gtest.h>

#include <thread>

#include "zb_objfree.h"
#include "zorbek.h"

namespace {

TEST(MajorObjMutex, CountsRecursiveHolds) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    // The count is the number of holds, so it is 0 on a fresh ensemble and 2 after two locks by
    // the same thread.
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 0);
    EXPECT_EQ(ZBmajorObjMutexLock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 2);
    int other = -1;
    // The attempt must come from another thread, because a recursive mutex would grant it to the
    // holder. It fails and leaves the count at 2, so the next unlock brings it to 1.
    std::thread([&] { other = ZBmajorObjMutexTryLock(ens); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 0);
    EXPECT_EQ(ZBmajorObjMutexTryLock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    // A destroyed mutex reads -1, distinct from 0 for a free one. It is set up again before the
    // ensemble is freed.
    ZBmajorObjMutexDestroy(ens);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), -1);
    ZBmajorObjMutexInit(ens);
    zbtest_free_ens(ens);
}

TEST(MajorObjMutex, NullObjects) {
    EXPECT_EQ(ZBmajorObjMutexLock(nullptr), 0);
    EXPECT_EQ(ZBmajorObjMutexTryLock(nullptr), 0);
    EXPECT_EQ(ZBmajorObjMutexUnlock(nullptr), 0);
    EXPECT_EQ(ZBmajorObjMutexLockCount(nullptr), 0);
    ZBmajorObjMutexInit(nullptr);
    ZBmajorObjMutexDestroy(nullptr);
    EXPECT_EQ(ZBdatasetWaitForRoom(nullptr, 0, 0), 1);
}

}  // namespace

namespace {

TEST(MajorObjMutex, SkippedWithoutThreading) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    int saved = globcontrol.threading;
    globcontrol.threading = 0;
    // With threading off, lock and unlock report success but leave the count at 0; a null object
    // is still refused.
    EXPECT_EQ(ZBmajorObjMutexLock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 0);
    EXPECT_EQ(ZBmajorObjMutexUnlock(ens), 1);
    EXPECT_EQ(ZBmajorObjMutexLock(nullptr), 0);
    // The flag is global, so it must be restored for later tests.
    globcontrol.threading = saved;
    EXPECT_EQ(ZBmajorObjMutexLockCount(ens), 0);
    zbtest_free_ens(ens);
}

}  // namespace
