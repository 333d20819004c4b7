// The count of computations under way that shutdown waits for (kept in
// properties/zkit_need.cpp).
#ifndef ZKIT_COMPUTATIONS_INT_H
#define ZKIT_COMPUTATIONS_INT_H

namespace zkit {
// The property engine's count of computations under way, for shutdown: it
// closes the way in to new computations and waits up to wait_ms for those
// under way in other threads to end; false (the way stays closed, and
// running gets the computations still under way, the caller's own among
// them) when the calling thread is inside a computation itself or the wait
// ran out.  A call certain to be refused (made inside a computation, or not
// waiting while computations are under way) leaves the way open.  Once
// closed, the calling thread alone still gets in (the shutdown's own steps
// destroy objects) until seal_computations, at the shutdown's end.  open_computations lets computations in again (at
// start-up, or after a refused shutdown).
bool close_computations(long wait_ms, int *running);
void seal_computations();
void open_computations();
// True while the calling thread is inside a computation.
bool computing_here();

// Counts a library call that reads definitions or tables shutdown frees
// (decoding, destroying an object) in and out as a computation; entered()
// is false while a shutdown is under way or done (nothing is counted then,
// and the call must fail without touching them).  A destruction still gets
// in while the shutdown waits for the computations under way (it is waited
// for too), and so does any call made inside a computation.
bool enter_computation(bool destruction);
// Records error 30 naming `entry` (step 0) for a call the closed way in
// turned away, in the calling thread's record as it stands: its slot's (none
// is assigned now, as the thread table may be being emptied) or its own
// fallback record.  The code and row are written under the global mutex,
// under which shutdown frees the records' texts and start-up frees them
// again; the text goes into the record's buffer only where it has one (no
// allocation), and no error function is called (the host's record may be
// one the shutdown frees).
void record_refusal(const char *entry);
void leave_computation();
enum class Entry { kComputation, kDestruction };
class ComputationScope {
public:
    explicit ComputationScope(Entry kind = Entry::kComputation)
        : in_(enter_computation(kind == Entry::kDestruction)) {}
    ~ComputationScope() {
        if (in_) leave_computation();
    }
    bool entered() const { return in_; }
    ComputationScope(const ComputationScope &) = delete;
    ComputationScope &operator=(const ComputationScope &) = delete;

private:
    bool in_;
};
}  // namespace zkit

#endif
