// The steps a jump out of a guarded computation takes (zkit_jump_undo_int.h).
#include "runtime/zkit_jump_undo_int.h"

#include <cstdint>

#include "runtime/zkit_perthread_int.h"

namespace {

struct Step {
    zkit::JumpStepFn fn;
    void *what, *a, *b;
    long n;
    const void *frame;
    const void *jump;  // the guard's jump point
};

// Loans outstanding at once are those of the searches nested in one another
// on the thread: a few.
struct Steps {
    static constexpr int kMax = 32;
    Step at[kMax];
    int n;
};

constinit zkit::PerThread<Steps> steps;

}  // namespace

namespace zkit {

int record_jump_step(const void *frame, JumpStepFn fn, void *what, void *a, void *b,
                     long n) noexcept {
    // (outside any guard no jump comes)
    const void *jump = current_jump_point();
    if (!jump) return -1;
    Steps *s = steps.try_get();
    if (!s || s->n >= Steps::kMax) return -1;
    s->at[s->n] = Step{fn, what, a, b, n, frame, jump};
    // (counted once written: a jump in between finds it not recorded)
    const int place = s->n;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    s->n = place + 1;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    return place;
}

void forget_jump_steps(int place) noexcept {
    if (place < 0) return;
    Steps *s = steps.peek();
    if (s && s->n > place) s->n = place;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void take_jump_steps(const void *jump, const void *limit) noexcept {
    Steps *s = steps.peek();
    if (!s) return;
    const auto top = reinterpret_cast<std::uintptr_t>(limit);
    while (s->n > 0 && s->at[s->n - 1].jump == jump) {
        const Step st = s->at[--s->n];
        // (the stack grows down: the frames the jump left lie between the
        // recording frame and the guard's)
        const auto w = reinterpret_cast<std::uintptr_t>(st.what);
        if (w >= reinterpret_cast<std::uintptr_t>(st.frame) && w < top) continue;
        st.fn(st.what, st.a, st.b, st.n);
    }
}

}  // namespace zkit
