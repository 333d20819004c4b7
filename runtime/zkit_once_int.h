// One-time initialisations and fork (runtime/zkit_once.cpp; not part of the
// public interface).
#ifndef ZKIT_ONCE_INT_H
#define ZKIT_ONCE_INT_H

namespace zkit {

// A fork's prepare step: waits until no other thread is making one of the
// library's function-local statics and holds new first uses off until the
// fork is done.  Every fork handler of the library that takes a lock calls
// it before the lock (the first call of a fork waits, the others return).
void hold_first_uses_for_fork();

// The calling thread's first uses under way (nested ones included).
int first_uses_under_way();
// After a jump out of a computation: the first uses the thread began since
// it had `kept` under way are counted out, so that no fork waits for them.
// (Their statics stay marked as being made.)
void drop_first_uses(int kept);

}  // namespace zkit

#endif  // ZKIT_ONCE_INT_H
