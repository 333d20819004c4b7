// Working sets a thread keeps between calls: the arrays of a perception or
// ranking step are lent to one call at a time, so that repeated calls
// allocate only while the arrays grow.
#ifndef ZKIT_KEPT_INT_H
#define ZKIT_KEPT_INT_H

#include <type_traits>

namespace zkit {

// Lends a thread's kept set (a thread variable of the caller, with its own
// thread variable as the mark) for the life of the object: get() is the
// kept set, or NULL when it is already lent (a call inside another) or not
// wanted; the caller then works on storage of its own.  Given back, a set
// that too_big finds grown past what is worth keeping is emptied.
template <class T>
class Lend {
public:
    using TooBig = bool (*)(const T &);
    Lend(T &kept, bool &lent, bool want = true, TooBig too_big = nullptr) : lent_(lent), too_big_(too_big) {
        if (!want || lent) return;
        lent = true;
        p_ = &kept;
    }
    ~Lend() {
        if (!p_) return;
        // (a set that cannot be assigned, such as record images, is kept
        // whatever its size)
        if constexpr (std::is_move_assignable_v<T>)
            if (too_big_ && too_big_(*p_)) *p_ = T{};
        lent_ = false;
    }
    Lend(const Lend &) = delete;
    Lend &operator=(const Lend &) = delete;
    T *get() const { return p_; }

private:
    bool &lent_;
    TooBig too_big_;
    T *p_ = nullptr;
};

}  // namespace zkit

#endif
