// Stand-ins for calls into modules that are being built elsewhere; each
// group names the module that replaces it.  They do the least their callers
// need or fail cleanly.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "properties/zkit_standin_11.h"

extern "C" {

// ---- regular expressions (replaced by the value types): this library
// supports none, so compiling reports error 430.
int ZBcompileRegexp(int, const char *pattern, uint32_t, uint32_t, int, ErrorFuncP ef, void *) {
    if (!pattern) return 0;
    return ZBerror(ef, 430);
}
int ZBmatchRegexp(void *, const char *) { return 0; }
void ZBfreeCompiledRegexp(void *) {}



}  // extern "C"

// ---- numeric comparisons under comparison mode bits (replaced by the value
// types' comparison operations): the integer and double modes the value
// comparison hands on.  Weak, so that the value types' own definitions win.
namespace {
constexpr uint32_t kAbs = 0x2, kPrecision = 0x4, kApproximate = 0x8, kBitset = 0x800,
                   kBitunset = 0x1000, kAlternative = 0x8000, kSubstring = 0x20000;
constexpr uint32_t kBitcountHi = 0x1;

template <typename T>
int sign3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename U>
int32_t bits_mode(U a, U b, uint32_t mode, bool &done) {
    done = true;
    if (mode & kSubstring) return static_cast<int32_t>(__builtin_popcountll(static_cast<uint64_t>(a & b)));
    if (mode & kBitset) {
        if (mode & kAlternative) return (a & b) ? 0 : -1;
        if (b & ~a) return -1;
        if (a & ~b) return 1;
        return 0;
    }
    if (mode & kBitunset) {
        const bool covered = static_cast<U>(~(a | b)) == 0;
        if (mode & kAlternative) return covered ? -1 : 0;
        return covered ? 0 : -1;
    }
    done = false;
    return 0;
}
}  // namespace

extern "C" {

__attribute__((weak)) int32_t ZBintComparison(PropValueP v1, PropValueP v2, uint32_t mode,
                                              uint32_t submode, int64_t, int64_t) {
    const int32_t a = v1->l, b = v2->l;
    bool done;
    int32_t r = bits_mode<uint32_t>(static_cast<uint32_t>(a), static_cast<uint32_t>(b), mode, done);
    if (done) return r;
    if (mode & kAbs) return sign3(std::llabs(a), std::llabs(b));
    if (submode & kBitcountHi) {
        auto count = [](int32_t v) {
            return __builtin_popcountll(static_cast<uint64_t>(static_cast<int64_t>(v)));
        };
        return sign3(count(a), count(b));
    }
    return sign3(a, b);
}

__attribute__((weak)) int32_t ZBint64Comparison(PropValueP v1, PropValueP v2, uint32_t mode,
                                                uint32_t, int64_t, int64_t) {
    const int64_t a = v1->ll, b = v2->ll;
    bool done;
    int32_t r = bits_mode<uint64_t>(static_cast<uint64_t>(a), static_cast<uint64_t>(b), mode, done);
    if (done) return r;
    if (mode & kAbs) {
        const uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
        const uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
        return sign3(x, y);
    }
    return sign3(a, b);
}

__attribute__((weak)) int32_t ZBdoubleComparison(PropValueP v1, PropValueP v2, uint32_t mode,
                                                 uint32_t, int64_t aux1, int64_t) {
    double a = v1->d, b = v2->d;
    if (mode & kApproximate) {
        double x = std::nearbyint(a), y = std::nearbyint(b);
        if (mode & kAbs) {
            x = std::fabs(x);
            y = std::fabs(y);
        }
        return sign3(x, y);
    }
    if (mode & kAbs) {
        a = std::fabs(a);
        b = std::fabs(b);
    }
    if (mode & kPrecision) {
        if (aux1) {
            const double scale = std::pow(10.0, static_cast<double>(aux1));
            a *= scale;
            b *= scale;
        }
        return sign3(std::nearbyint(a), std::nearbyint(b));
    }
    if (std::fabs(a - b) < 1e-12) return 0;
    return a < b ? -1 : 1;
}

}  // extern "C"
