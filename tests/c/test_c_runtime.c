/* The runtime records and functions of errors, threads, random numbers, bit
 * vectors and timeouts are usable from C. */
#include "zorbek.h"

#include <string.h>

/* Calls each group of runtime functions once through the C header and returns the number of the
   first step whose result is wrong, or 0. */
int main(void) {
    char buf[64];
    ZBerror(NULL, 44, "FOO");
    if (ZBgetLastError(0, buf, sizeof buf) != 44 || strcmp(buf, "Property `FOO' is unknown") != 0) return 1;
    if (ZBcustomError(NULL, "x %d", 3) != 0 || ZBgetLastError(1, buf, sizeof buf) != -1) return 2;

    int slot = ZBgetCurrentThreadComputationSlot(0, 0);
    if (slot < 0 || !pthread_equal(globcontrol.threadslots[slot].tid, pthread_self())) return 3;

    pthread_mutex_t m;
    ZBmutexInit(&m, 1);
    if (ZBmutexLock(&m) != 1 || ZBmutexUnlock(&m) != 1) return 4;
    ZBmutexDestroy(&m);
    urwmutex u;
    ZBurwmutexInit(&u);
    if (ZBurwmutexLock(&u, 1) != 1 || ZBurwmutexUnlock(&u, 1) != 1) return 5;

    RandomState rs;
    ZBinitRandom(&rs);
    /* The expected number belongs to the first draw after ZBinitRandom, so no other draw may come
       in between. */
    if (ZBreentrantRandom(&rs) != 2078917053) return 6;

    Bitvector bv;
    ZBinitBitvector(20, &bv);
    ZBsetBitvectorBit(&bv, 17);
    if (ZBcountBitvectorBits(&bv) != 1) return 7;

    struct timeval a = {1, 600000}, b = {0, 500000}, r;
    /* 1.6 s + 0.5 s makes 1100000 microseconds, so one second is carried: 2 s and 100000. */
    ZBaddTimeValue(&r, &a, &b);
    if (r.tv_sec != 2 || r.tv_usec != 100000) return 8;
    if (ZBcancelTimeout(0) != 0) return 9;
    return 0;
}
