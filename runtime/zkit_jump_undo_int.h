// Steps a jump out of a guarded computation (a caught fault, a timeout)
// takes for the work it cuts short.  A jump runs no destructors: what a
// function lends or reserves for the length of its call (a bit slot of a
// structure, a table of its own frame lent to a caller's record) stays lent.
// Such a function records a step here while the loan stands and forgets it
// before it gives the loan back itself; the guard a jump lands in takes the
// steps recorded since it began, newest first.
//
// A step's data is kept by value (the frame that recorded it is gone when the
// step is taken).  A step names the object it changes first; when that
// object lies in the stack the jump left (a record on the stack of a function
// the jump ended), it went with its frame and the step is skipped.  That test
// compares stack addresses with the guard's own frame, so the object a step
// names is never a local of the function that runs the guard (it is a
// caller's record, a thread's own data or heap memory).
#ifndef ZKIT_JUMP_UNDO_INT_H
#define ZKIT_JUMP_UNDO_INT_H

namespace zkit {

using JumpStepFn = void (*)(void *what, void *a, void *b, long n);

// Records a step for the calling thread, taken by a jump into the guard
// the thread runs in now: its place, or -1 when it was not recorded (no
// guard runs, the thread's room is taken or there is no memory for it: the
// loan is then left as it was).  `frame` is an address in the recording
// function's own frame.  Not inside a signal handler (the thread's first
// step allocates).
int record_jump_step(const void *frame, JumpStepFn fn, void *what, void *a = nullptr,
                     void *b = nullptr, long n = 0) noexcept;
// Forgets the step at `place` and every one recorded after it (a place of
// -1 forgets nothing).
void forget_jump_steps(int place) noexcept;
// After a jump to the guard's jump point `jump`, whose own frame holds
// `limit`: takes the steps recorded while it ran, newest first (they are
// the newest ones: a guard nested in it catches the jumps out of what runs
// inside that one).
void take_jump_steps(const void *jump, const void *limit) noexcept;
// The jump point of the innermost guard the calling thread runs in, NULL
// outside any (the guards' own).
const void *current_jump_point() noexcept;

// A step recorded for the length of a scope (forgotten when it ends, before
// what the scope's earlier locals give back).
class JumpStep {
  public:
    JumpStep() = default;
    JumpStep(JumpStepFn fn, void *what, void *a = nullptr, void *b = nullptr, long n = 0) noexcept {
        record(fn, what, a, b, n);
    }
    ~JumpStep() { forget_jump_steps(place_); }
    JumpStep(const JumpStep &) = delete;
    JumpStep &operator=(const JumpStep &) = delete;
    void record(JumpStepFn fn, void *what, void *a = nullptr, void *b = nullptr, long n = 0) noexcept {
        if (place_ < 0) place_ = record_jump_step(this, fn, what, a, b, n);
    }

  private:
    int place_ = -1;
};

}  // namespace zkit

#endif
