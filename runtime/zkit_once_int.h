// One-time initialisations and fork (runtime/zkit_once.cpp; not part of the
// public interface).
#ifndef ZKIT_ONCE_INT_H
#define ZKIT_ONCE_INT_H

namespace zkit {

// A fork's prepare step: waits until no other thread is making one of the
// library's function-local statics and holds new first uses off until the
// fork is done, then takes the library's global mutex (the thread table,
// given back by the thread table's parent and child handlers).  Every fork
// handler of the library that takes a lock calls it before the lock (the
// first call of a fork does this, the others return).
void hold_first_uses_for_fork();

// A one-time initialisation of the library's own that is not a
// function-local static (a lazily filled table under a lock): made inside a
// FirstUse scope, entered before the lock is taken and left after it is given
// back, no fork finds it half made (the fork waits for it, and one that has
// begun to wait holds the scope off until it is done).
void begin_first_use();
void end_first_use();

class FirstUse {
public:
    FirstUse() { begin_first_use(); }
    ~FirstUse() { end_first_use(); }
    FirstUse(const FirstUse &) = delete;
    FirstUse &operator=(const FirstUse &) = delete;
};

// The calling thread's first uses under way (nested ones included).
int first_uses_under_way();
// After a jump out of a computation: the first uses the thread began since
// it had `kept` under way are counted out, so that no fork waits for them.
// (Their statics stay marked as being made.)
void drop_first_uses(int kept);

}  // namespace zkit

#endif  // ZKIT_ONCE_INT_H
