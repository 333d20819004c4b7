// The Comparison operations of the vector types: ordering, containment,
// element ranges, correlation, distance and the similarity coefficients of
// bit vectors (fingerprints).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "types/zkit_compare_int.h"

using namespace zbcmp;

namespace {

// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. The limits are tested before the cast,
// because converting a double outside the int32_t range is undefined; infinities saturate and a
// NaN gives 0.
inline int32_t round_score(double s) {
    if (!std::isfinite(s)) return s > 0 ? INT32_MAX : (s < 0 ? INT32_MIN : 0);
    if (s > 0) return s + 0.5 >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(s + 0.5);
    return -(0.5 - s) <= INT32_MIN ? INT32_MIN : -static_cast<int32_t>(0.5 - s);
}

// Cuts towards zero, so 66.67 scores 66, with the same treatment of infinities, NaN and values out
// of range as round_score.
inline int32_t trunc_score(double s) {
    if (!std::isfinite(s)) return s > 0 ? INT32_MAX : (s < 0 ? INT32_MIN : 0);
    if (s >= INT32_MAX) return INT32_MAX;
    if (s <= INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(s);
}

template <typename T>
int32_t sign3(T a, T b) {
    // Compares instead of subtracting, so large operands cannot overflow and unsigned types order
    // correctly.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Sums for the squared correlation coefficient.
struct Corr {
    // Running sums over the pairs. The bit vector comparison fills them directly from bit counts
    // instead of calling add, so a new sum would have to be set there as well.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    long n = 0;
    void add(double x, double y) {
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        n++;
    }
    // The score is 100 times r squared, so the sign is lost and a perfect falling relation also
    // scores 100. For (1,2), (2,4), (3,6) num is 28 - 24 = 4 and den is 2 * 8 = 16, hence r = 1.
    int32_t score() const {
        if (!n) return 0;
        const double num = sxy - sx * sy / n;
        const double den = (sxx - sx * sx / n) * (syy - sy * sy / n);
        // Written as a negation so that a NaN is caught together with zero. A constant series or a
        // single pair has no variance and scores 0.
        if (!(den > 0)) return 0;
        const double r = num / std::sqrt(den);
        return round_score(100 * r * r);
    }
};

// ---- bit vectors -----------------------------------------------------------

uint32_t words_of(const BitVec &v) { return v.size ? (v.size - 1) / 32 + 1 : 0; }

// Mask of the valid bits of word w of a vector of n bits (bit 0 is the
// word's most significant bit).
uint32_t valid_mask(uint32_t n, uint32_t w) {
    // For n = 40, word 0 is full and word 1 keeps its top eight bits, 0xff000000. The mask is
    // meant for words that exist in the vector, w below words_of.
    const uint32_t full = n / 32;
    if (w < full) return 0xffffffffu;
    const uint32_t rest = n % 32;
    // A rest of 0 is handled apart, since shifting a 32-bit value by 32 is undefined.
    return rest ? ~0u << (32 - rest) : 0;
}

int32_t bvec_coefficient(uint32_t hi, double c, double l, double m, double n, bool identical) {
    // c counts the bits set in both vectors, l those of the first, m those of the second and n the
    // positions. That leaves b set in the second alone, d in the first alone and e in neither: l =
    // 4, m = 2, c = 2, n = 8 give b = 0, d = 2, e = 4.
    const double b = m - c, d = l - c, e = n - l - m + c;
    // The answer of several coefficients when their divisor is zero: 100 for identical sets,
    // otherwise 0.
    const int32_t same = identical ? 100 : 0;
    // The first flag found in this order decides. With l = 4, m = 2, c = 2, n = 8 cosine gives 200
    // / 2.83, cut to 70, Kulczynski 75, Russel-Rao 25 and Simpson 100.
    if (hi & kCosineHi) {
        const double root = std::sqrt(l * m);
        return root < 1e-7 ? 100 : trunc_score(c * 100 / root);
    }
    // Not limited to 100: the same counts give 8 * 100 * 2 / 8 = 200.
    if (hi & kForbesHi) return m * l < 1e-7 ? INT32_MAX : trunc_score(n * 100 * c / (m * l));
    // Agreeing positions minus differing ones, so the score runs from -100 to 100; the counts
    // above give (6 - 2) * 100 / 8 = 50.
    if (hi & kHammanHi) return n == 0 ? same : trunc_score(((c + e) - (b + d)) * 100 / n);
    if (hi & kKulczynskiHi) return (l == 0 || m == 0) ? same : trunc_score((c / l + c / m) * 50);
    if (hi & kPearsonHi) {
        const double num = c * e - b * d, prod = m * l * (d + e) * (b + e);
        if (prod < 1e-7) return std::fabs(num) < 1e-7 ? 100 : INT32_MAX;
        return trunc_score(num * 100 / std::sqrt(prod));
    }
    if (hi & kRusselRaoHi) return n == 0 ? same : trunc_score(100 * c / n);
    if (hi & kSimpsonHi) {
        const double s = std::min(l, m);
        return s == 0 ? same : trunc_score(100 * c / s);
    }
    // Yule
    const double den = c * e + b * d;
    return den == 0 ? same : trunc_score((c * e - b * d) * 100 / den);
}

}  // namespace

extern "C" {

int32_t ZBbvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                         int64_t p2) {
    const BitVec &a = v1->bv, &b = v2->bv;
    // A vector without elements counts as having no words, which keeps the loops and the count
    // word look-ups below from touching a null pointer.
    const uint32_t wa = a.elements ? words_of(a) : 0, wb = b.elements ? words_of(b) : 0;
    // The loops run over the words both vectors have, and ns is the number of positions they
    // share.
    const uint32_t ws = std::min(wa, wb), ns = std::min(a.size, b.size);
    const uint32_t *x = a.elements, *y = b.elements;
    if (lo & kSubstring) {
        // Returns the number of common bits itself, so 0 means that nothing is shared and not that
        // the vectors are equal.
        int c = 0;
        for (uint32_t i = 0; i < ws; i++) c += popcount32(x[i] & y[i]);
        return c;
    }
    if (lo & kCorrelation) {
        double c = 0, l = 0, m = 0;
        for (uint32_t i = 0; i < ws; i++) {
            const uint32_t mask = valid_mask(ns, i);
            c += popcount32(x[i] & y[i] & mask);
            l += popcount32(x[i] & mask);
            m += popcount32(y[i] & mask);
        }
        if (!ns) return 0;
        Corr k;
        k.n = ns;
        // Bits are 0 or 1 and equal their own squares, so plain counts serve as the sums. For 1100
        // and 1000 the counts are l = 2, m = 1, c = 1; num is 0.5, den 0.75, and the score is 33.
        k.sx = k.sxx = l;
        k.sy = k.syy = m;
        k.sxy = c;
        return k.score();
    }
    if (lo & kBitset) {
        // A bit of the second vector that the first lacks gives -1 at once. Otherwise the first
        // contains the second within the shared words: 1 when it has further bits, 0 when the
        // words are equal.
        bool extra = false;
        for (uint32_t i = 0; i < ws; i++) {
            if (y[i] & ~x[i]) return -1;
            if (x[i] & ~y[i]) extra = true;
        }
        return extra ? 1 : 0;
    }
    if (lo & kBitunset) {
        // -1 when some shared position is unset in both vectors. The complement turns the unused
        // bits of the last word into ones, so the mask is needed to keep them from counting.
        for (uint32_t i = 0; i < ws; i++)
            if (~(x[i] | y[i]) & valid_mask(ns, i)) return -1;
        return 0;
    }
    if (lo & kEuclid) {
        // For bits the squared distance is the number of differing positions: five of them give
        // 2.24, rounded to 2.
        double d = 0;
        for (uint32_t i = 0; i < ws; i++) d += popcount32((x[i] ^ y[i]) & valid_mask(ns, i));
        return round_score(std::sqrt(d));
    }
    if ((lo & kTanimoto) || (hi & (kCoefficientsHi | kDiceHi))) {
        double c = 0, l = 0, m = 0, n;
        if (a.size == b.size) {
            // Equal sizes: the set-bit counts come from the count words.
            for (uint32_t i = 0; i < ws; i++) c += popcount32(x[i] & y[i]);
            // The count word follows directly after the wa data words. Code that changes bits must
            // keep it in step, or these scores and the kBitcountHi order go wrong.
            l = wa ? x[wa] : 0;
            m = wb ? y[wb] : 0;
            n = a.size;
        } else {
            // With unequal sizes the stored counts would include bits beyond the shared words, so
            // the bits are counted again over those words.
            for (uint32_t i = 0; i < ws; i++) {
                c += popcount32(x[i] & y[i]);
                l += popcount32(x[i]);
                m += popcount32(y[i]);
            }
            n = ns;
        }
        // p1 and p2 are here the lowest and highest bit count accepted for the second vector; zero
        // or less switches a limit off. With p1 = 10 a second vector of nine bits scores 0.
        const int32_t lim1 = static_cast<int32_t>(p1), lim2 = static_cast<int32_t>(p2);
        if ((lim1 > 0 && m < lim1) || (lim2 > 0 && m > lim2)) return 0;
        // Two sets without any bit are the same set, whatever the coefficient.
        if (l == 0 && m == 0) return 100;
        // With l = 4, m = 2, c = 2 Tanimoto gives 200 / 4 = 50, and Dice below gives 400 / 6, cut
        // to 66.
        if (lo & kTanimoto) return l + m == c ? 100 : static_cast<int32_t>((c * 100) / (l + m - c));
        if (hi & kDiceHi) return l + m == 0 ? 100 : static_cast<int32_t>((c * 200) / (l + m));
        return bvec_coefficient(hi, c, l, m, n, c == l && c == m);
    }
    if (lo & kTversky) {
        double c = 0, d = 0, bo = 0;
        for (uint32_t i = 0; i < ws; i++) {
            c += popcount32(x[i] & y[i]);
            d += popcount32(x[i] & ~y[i]);
            bo += popcount32(y[i] & ~x[i]);
        }
        // p1 and p2 are percentages here, weighting the bits found in the first or the second
        // vector alone. 100 and 100 give the Tanimoto formula, 50 and 50 the Dice formula: c = 2,
        // d = 2, bo = 0 then make h = 3 and the score 66.
        const double h = static_cast<double>(static_cast<int32_t>(p1)) / 100 * d +
                         static_cast<double>(static_cast<int32_t>(p2)) / 100 * bo + c;
        return h < 1e-7 ? 100 : trunc_score(c * 100 / h);
    }
    // Orders by the stored counts alone, without reading the data words.
    if (hi & kBitcountHi) return sign3(wa ? x[wa] : 0u, wb ? y[wb] : 0u);
    // Size decides first. Bit 0 is the most significant, so the unsigned word comparison lets the
    // first differing bit decide, and the vector that has it set is the greater.
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < ws; i++)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"

namespace {

// ---- numeric vectors -------------------------------------------------------

// The modes every numeric vector shares, over element accessors.  E: the
// element type; eq: containment equality; range: the range test of element i
// against (low, high); plain: the ordering of two elements.
template <typename E, typename Eq, typename Low, typename Plain>
int32_t numeric(uint32_t na, const E *a, uint32_t nb, const E *b, uint32_t lo, bool corr_ok,
                bool dist_ok, Eq eq, Low below_above, Plain plain, bool zero_skip_le = false) {
    // Needs both vectors non-empty; otherwise control falls through to the modes below.
    // kAnyelement ends with 0 at the first element of a found in b, kMissedelement at the first
    // one not found.
    if ((lo & kSubstring) && na && nb) {
        uint32_t found = 0;
        for (uint32_t i = 0; i < na; i++) {
            bool hit = false;
            for (uint32_t j = 0; j < nb && !hit; j++) hit = eq(a[i], b[j]);
            if (hit && (lo & kAnyelement)) return 0;
            if (!hit && (lo & kMissedelement)) return 0;
            found += hit;
        }
        return found >= nb ? 0 : -1;
    }
    if (lo & kVectorrange) {
        // b holds a low and a high bound for each element of a, and elements without a full pair
        // are not tested. {3, 25} against {1, 5, 10, 20} gives 1, as 25 exceeds 20. The 64-bit
        // cast keeps 2 * i from wrapping.
        for (uint32_t i = 0; i < na && 2 * static_cast<uint64_t>(i) + 1 < nb; i++) {
            const int r = below_above(a[i], b[2 * i], b[2 * i + 1]);
            if (r) return r;
        }
        return 0;
    }
    const uint32_t n = std::min(na, nb);
    // Where corr_ok or dist_ok is false the flag has no effect here, and the call ends in the
    // plain ordering.
    if ((lo & kCorrelation) && corr_ok) {
        Corr k;
        for (uint32_t i = 0; i < n; i++) {
            const double x = static_cast<double>(a[i]), y = static_cast<double>(b[i]);
            // The second vector's value alone decides whether a pair is left out; real vectors
            // also treat values below 1e-7 in size as zero.
            if ((lo & kIgnorezero) && (zero_skip_le ? std::fabs(y) < 1e-7 : y == 0)) continue;
            k.add(x, y);
        }
        return k.score();
    }
    if ((lo & kEuclid) && dist_ok) {
        double s = 0;
        for (uint32_t i = 0; i < n; i++) {
            const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
            s += d * d;
        }
        return round_score(std::sqrt(s));
    }
    if ((lo & kTanimoto) && dist_ok) {
        if (!n) return 0;
        double sxy = 0, sxx = 0, syy = 0;
        for (uint32_t i = 0; i < n; i++) {
            const double x = static_cast<double>(a[i]), y = static_cast<double>(b[i]);
            sxy += x * y, sxx += x * x, syy += y * y;
        }
        // {1, 2} against {2, 2} gives sxy = 6, sxx = 5, syy = 8, so 600 / 7 is rounded to 86. The
        // divisor is zero when both vectors hold nothing but zeros, which counts as full
        // similarity.
        const double den = sxx + syy - sxy;
        return den == 0 ? 100 : round_score(sxy * 100 / den);
    }
    if (na != nb) return na < nb ? -1 : 1;
    for (uint32_t i = 0; i < na; i++) {
        const int r = plain(a[i], b[i]);
        if (r) return r;
    }
    return 0;
}

template <typename T>
int range_test(T v, T low, T high) {
    // Both bounds belong to the range.
    return v < low ? -1 : (v > high ? 1 : 0);
}

template <typename T>
int32_t integers(uint32_t na, const T *a, uint32_t nb, const T *b, uint32_t lo) {
    return numeric(
        na, a, nb, b, lo, true, true, [](T x, T y) { return x == y; }, range_test<T>,
        [](T x, T y) { return sign3(x, y); });
}

// The tolerance is relative to y, so 100000.5 and 100000 are equal, while a y of 0 needs an exact
// match. A NaN equals nothing here, not even another NaN.
bool near_rel(double x, double y) { return x == y || (y != 0 && std::fabs((x - y) / y) < 1e-5); }

template <typename T>
int32_t reals(uint32_t na, const T *a, uint32_t nb, const T *b, uint32_t lo, double tol) {
    return numeric(
        na, a, nb, b, lo, true, false, [](T x, T y) { return near_rel(x, y); },
        [](T v, T l, T h) {
            // Fractions are cut from the value and both bounds, so 5.9 lies within an upper bound
            // of 5.
            return range_test<double>(std::trunc(v), std::trunc(l), std::trunc(h));
        },
        [tol](T x, T y) { return order_doubles(static_cast<double>(x), static_cast<double>(y), tol); },
        true);
}

// An element packs the value above the low ten bits, which hold an index from 0 to 1023: 5123 is 5
// * 1024 + 3, value 5 at index 3.
inline int32_t sparse_value(int32_t e) { return e >> 10; }
inline int sparse_index(int32_t e) { return e & 0x3ff; }

// The element of a sparse vector with the given index, or NULL.
const int32_t *sparse_at(const SparseIntVec &v, int idx) {
    // A linear search that assumes no order of the elements; the first one with the index is
    // taken.
    for (uint32_t i = 0; i < v.size; i++)
        if (sparse_index(v.elements[i]) == idx) return &v.elements[i];
    return nullptr;
}

}  // namespace

extern "C" {

int32_t ZBcvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const ByteVec &a = v1->cv, &b = v2->cv;
    // Correlation and distance are switched off for bytes, and their flags lead to the plain
    // ordering. That returns the difference of the two bytes, so callers should test its sign and
    // not expect 1 or -1.
    return numeric(
        a.size, a.elements, b.size, b.elements, lo, false, false,
        [](uint8_t x, uint8_t y) { return x == y; }, range_test<uint8_t>,
        [](uint8_t x, uint8_t y) { return static_cast<int>(x) - static_cast<int>(y); });
}

int32_t ZBsvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    return integers(v1->sv.size, v1->sv.elements, v2->sv.size, v2->sv.elements, lo);
}

int32_t ZBivecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    return integers(v1->iv.size, v1->iv.elements, v2->iv.size, v2->iv.elements, lo);
}

int32_t ZBuint64vecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    return integers(v1->hv.size, v1->hv.elements, v2->hv.size, v2->hv.elements, lo);
}

int32_t ZBfvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    // The tolerance is absolute and applies to the plain ordering; containment uses the relative
    // test of near_rel.
    return reals(v1->fv.size, v1->fv.elements, v2->fv.size, v2->fv.elements, lo, 1e-6);
}

int32_t ZBdvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    return reals(v1->dv.size, v1->dv.elements, v2->dv.size, v2->dv.elements, lo, 1e-12);
}

int32_t ZBintpairvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const IntPairVec &a = v1->ipv, &b = v2->ipv;
    const IntPair *x = a.elements, *y = b.elements;
    if ((lo & kSubstring) && a.size && b.size) {
        uint32_t found = 0;
        for (uint32_t i = 0; i < a.size; i++) {
            bool hit = false;
            for (uint32_t j = 0; j < b.size && !hit; j++)
                hit = x[i].ip_x == y[j].ip_x && x[i].ip_y == y[j].ip_y;
            if (hit && (lo & kAnyelement)) return 0;
            if (!hit && (lo & kMissedelement)) return 0;
            found += hit;
        }
        return found >= b.size ? 0 : -1;
    }
    if (lo & kVectorrange) {
        for (uint32_t i = 0; i < a.size && 2 * static_cast<uint64_t>(i) + 1 < b.size; i++) {
            const IntPair &l = y[2 * i], &h = y[2 * i + 1];
            // Both parts are tested against the low bound before either is tested against the high
            // one: (0, 99) between (1, 1) and (9, 9) gives -1.
            if (x[i].ip_x < l.ip_x || x[i].ip_y < l.ip_y) return -1;
            if (x[i].ip_x > h.ip_x || x[i].ip_y > h.ip_y) return 1;
        }
        return 0;
    }
    const uint32_t n = std::min(a.size, b.size);
    if (lo & kCorrelation) {
        Corr k;
        for (uint32_t i = 0; i < n; i++) {
            // A zero in either part of the second vector's pair drops both of its points.
            if ((lo & kIgnorezero) && (y[i].ip_x == 0 || y[i].ip_y == 0)) continue;
            // The two parts enter as separate points, so n pairs give up to 2 * n entries in one
            // correlation.
            k.add(x[i].ip_x, y[i].ip_x);
            k.add(x[i].ip_y, y[i].ip_y);
        }
        return k.score();
    }
    if (lo & kEuclid) {
        double s = 0;
        for (uint32_t i = 0; i < n; i++) {
            // The cast comes before the subtraction, so the difference is formed in double and
            // cannot overflow an integer.
            const double dx = static_cast<double>(x[i].ip_x) - y[i].ip_x;
            const double dy = static_cast<double>(x[i].ip_y) - y[i].ip_y;
            s += dx * dx + dy * dy;
        }
        return round_score(std::sqrt(s));
    }
    if (lo & kTanimoto) {
        if (!n) return 0;
        double sxy = 0, sxx = 0, syy = 0;
        for (uint32_t i = 0; i < n; i++)
            for (int k = 0; k < 2; k++) {
                const double p = k ? x[i].ip_y : x[i].ip_x, q = k ? y[i].ip_y : y[i].ip_x;
                sxy += p * q, sxx += p * p, syy += q * q;
            }
        const double den = sxx + syy - sxy;
        return den == 0 ? 100 : round_score(sxy * 100 / den);
    }
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < a.size; i++) {
        // ip_x decides first; ip_y matters when the first parts are equal.
        if (x[i].ip_x != y[i].ip_x) return sign3(x[i].ip_x, y[i].ip_x);
        if (x[i].ip_y != y[i].ip_y) return sign3(x[i].ip_y, y[i].ip_y);
    }
    return 0;
}

int32_t ZBsparseivecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const SparseIntVec &a = v1->siv, &b = v2->siv;
    if ((lo & kSubstring) && a.size && b.size) {
        uint32_t found = 0;
        for (uint32_t i = 0; i < a.size; i++) {
            bool hit = false;
            // Containment looks at the values and leaves the index bits out.
            for (uint32_t j = 0; j < b.size && !hit; j++)
                hit = sparse_value(a.elements[i]) == sparse_value(b.elements[j]);
            if (hit && (lo & kAnyelement)) return 0;
            if (!hit && (lo & kMissedelement)) return 0;
            found += hit;
        }
        return found >= b.size ? 0 : -1;
    }
    if (lo & (kCorrelation | kEuclid | kTanimoto)) {
        // Array position p of the first pairs with index p of the second.
        Corr k;
        double s = 0, sxy = 0, sxx = 0, syy = 0;
        for (uint32_t p = 0; p < a.size; p++) {
            const int32_t *e = sparse_at(b, static_cast<int>(p));
            // An index absent from the second vector is left out of the sums, not taken as zero.
            if (!e) continue;
            const double x = sparse_value(a.elements[p]), y = sparse_value(*e);
            if ((lo & kCorrelation) && (lo & kIgnorezero) && y == 0) continue;
            k.add(x, y);
            s += (x - y) * (x - y);
            sxy += x * y;
            sxx += x * x;
            if (p < b.size) syy += static_cast<double>(sparse_value(b.elements[p])) * sparse_value(b.elements[p]);
        }
        if (lo & kCorrelation) return k.score();
        if (lo & kEuclid) return round_score(std::sqrt(s));
        if (!k.n) return 0;
        const double den = sxx + syy - sxy;
        return den == 0 ? 100 : round_score(sxy * 100 / den);
    }
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < a.size; i++) {
        const int32_t x = sparse_value(a.elements[i]), y = sparse_value(b.elements[i]);
        if (x != y) return sign3(x, y);
    }
    return 0;
}

int32_t ZBcolorvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                             int64_t p2) {
    const ColorVec &a = v1->cov, &b = v2->cov;
    // ZBcolorComparison takes whole property values, so each colour is put into a temporary one
    // that starts as pv_null. The flags are passed as 0, so the vector's modes do not reach the
    // colours.
    auto cmp = [&](const ZBColor &x, const ZBColor &y) {
        PropValue px = pv_null, py = pv_null;
        px.color = x;
        py.color = y;
        return ZBcolorComparison(&px, &py, 0, 0, 0, 0);
    };
    if ((lo & kSubstring) && a.size && b.size) {
        uint32_t found = 0;
        for (uint32_t i = 0; i < a.size; i++) {
            bool hit = false;
            for (uint32_t j = 0; j < b.size && !hit; j++) hit = cmp(a.elements[i], b.elements[j]) == 0;
            if (hit && (lo & kAnyelement)) return 0;
            if (!hit && (lo & kMissedelement)) return 0;
            found += hit;
        }
        return found >= b.size ? 0 : -1;
    }
    (void)hi, (void)p1, (void)p2;
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < a.size; i++) {
        const int r = cmp(a.elements[i], b.elements[i]);
        if (r) return r;
    }
    return 0;
}

int32_t ZBchoicevecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                              int64_t p2) {
    const ChoiceVec &a = v1->chv, &b = v2->chv;
    if (lo & kSubstring) {
        // An empty first vector is settled here. If just the second is empty, control goes on to
        // the size comparison, which returns 1.
        if (!a.size) return b.size ? -1 : 0;
        if (b.size) {
            uint32_t found = 0;
            for (uint32_t i = 0; i < a.size; i++) {
                bool hit = false;
                for (uint32_t j = 0; j < b.size && !hit; j++)
                    hit = ZBchoiceComparison(&a.elements[i], &b.elements[j], 0, 0, 0, 0) == 0;
                if (hit && (lo & kAnyelement)) return 0;
                if (!hit && (lo & kMissedelement)) return 0;
                found += hit;
            }
            return found >= b.size ? 0 : -1;
        }
    }
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < a.size; i++) {
        // The elements receive the caller's remaining flags and parameters, whereas the
        // containment search above compares them with none. kSubstring is removed because it has
        // been dealt with at vector level.
        const int r = ZBchoiceComparison(&a.elements[i], &b.elements[i], lo & ~kSubstring, hi, p1, p2);
        if (r) return r;
    }
    return 0;
}

int32_t ZBxyvecComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const XYVec &a = v1->xy, &b = v2->xy;
    if (lo & kCorrelation) {
        if (!a.size || !b.size) return 0;
        const CoXY *c = b.elements;
        // The second vector is read as a curve whose x values run steadily up or down, so its
        // first and last points give the range; points of the first vector outside it are ignored.
        const double x0 = c[0].x, x1 = c[b.size - 1].x;
        const double lowx = std::min(x0, x1), highx = std::max(x0, x1);
        const bool rising = x1 >= x0;
        Corr k;
        uint32_t seg = 0;  // the segment found last
        for (uint32_t i = 0; i < a.size; i++) {
            const double x = a.elements[i].x;
            if (x < lowx || x > highx) continue;
            double y;
            // When both vectors share their x grid the point at the same position fits, within
            // 1e-5 relative to x, and no segment has to be searched.
            if (i < b.size && (c[i].x == x || (x != 0 && std::fabs((c[i].x - x) / x) < 1e-5))) {
                y = c[i].y;
            } else {
                bool found = false;
                y = 0;
                // The search starts at the segment found last and wraps round, so points that
                // follow each other along the curve are found in few steps. A curve of one point
                // has no segment, and testing for it keeps the modulo from dividing by zero.
                for (uint32_t tries = 0; tries < b.size && b.size > 1; tries++) {
                    const uint32_t s = (seg + tries) % (b.size - 1);
                    const double xa = c[s].x, xb = c[s + 1].x;
                    const bool inside = rising ? (x >= xa && x <= xb) : (x <= xa && x >= xb);
                    if (!inside) continue;
                    seg = s;
                    // Linear interpolation: between (0, 0) and (10, 20) an x of 2.5 gives 5. Two
                    // points with the same x would divide by zero, so the first one's y is taken.
                    y = xb == xa ? c[s].y : c[s].y + (c[s + 1].y - c[s].y) * (x - xa) / (xb - xa);
                    found = true;
                    break;
                }
                // A curve of one point supplies its own y; otherwise a point without a matching
                // segment is left out.
                if (!found) {
                    if (b.size == 1) y = c[0].y;
                    else continue;
                }
            }
            if ((lo & kIgnorezero) && std::fabs(y) < 1e-7) continue;
            k.add(a.elements[i].y, y);
        }
        return k.score();
    }
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (uint32_t i = 0; i < a.size; i++) {
        const CoXY &p = a.elements[i], &q = b.elements[i];
        // x decides before y, each with an absolute tolerance of 1e-7.
        if (const int32_t c = order_doubles(p.x, q.x, 1e-7)) return c;
        if (const int32_t c = order_doubles(p.y, q.y, 1e-7)) return c;
    }
    return 0;
}

}  // extern "C"
