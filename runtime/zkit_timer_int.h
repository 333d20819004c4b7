// The timeout queue behind the multiplexed timeouts (read-only view for
// diagnostics and tests; all changes go through the timer functions).
#ifndef ZKIT_TIMER_INT_H
#define ZKIT_TIMER_INT_H

#include <time.h>

#include "zkit_core.h"

extern "C" {

// One queued timeout.
typedef struct zkit_timerevent {
    int token;                /* handle returned to the caller; positive, unique in the queue */
    int *counter;             /* raised by one when the event fires; may be NULL */
    ZBtimerCallback callback; /* called with 14 or 26 when it fires; may be NULL */
    struct timeval expiry;    /* when the event is due, on its kind's clock */
    int ms;                   /* the requested time-out in milliseconds */
    int signal;               /* sent to `thread` when the event fires; -1 none */
    int kind;                 /* ZB_TIMER_REAL or ZB_TIMER_CPU */
    pthread_t thread;         /* the thread that added the event */
} TimerEvent;

// The queue: `events` sorted by expiry ascending, no two expiries equal.
// Guarded by `mutex` (recursive: callbacks may add and cancel timeouts).
typedef struct zkit_timerdata {
    int nexttoken;          /* token of the next event; starts at 1, after INT_MAX 1 again */
    int count;              /* events queued */
    int capacity;           /* entries allocated */
    TimerEvent *events;     /* the queue */
    pthread_mutex_t mutex;  /* recursive */
    timer_t timers[2];      /* one POSIX timer per kind */
    int created[2];         /* which of `timers` exist */
} TimerData;

ZB_EXPORT extern TimerData timerdata;

}  // extern "C"

#endif  // ZKIT_TIMER_INT_H
