// The Comparison operations of the scalar, small-record and structured value
// types.  One operation serves ordering (negative, 0 or positive) and, under
// the score flags, measuring (a count, a similarity from 0 to 100); set and
// containment tests give 0 when they hold.
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <limits>

#include "types/zkit_compare_int.h"

using namespace zbcmp;

namespace {

// Compares instead of subtracting, so extreme values cannot overflow: INT32_MIN against 1 gives
// -1. With bool arguments it orders a missing value before a present one, which is how the
// functions below use it.
template <typename T>
int32_t sign3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The set tests shared by the integer types; `done` says whether one applied.
template <typename U>
int32_t set_tests(U a, U b, uint32_t lo, bool &done) {
    // The caller must look at done before the result, because 0 is also a valid answer of a test.
    done = true;
    if (lo & kBitset) {
        // With the alternative flag one shared bit is enough.
        if (lo & kAlternative) return (a & b) ? 0 : -1;
        // Without it, 0 means the sets are equal. A bit that only b has gives -1 and is tested
        // first, so 0011 against 0101 is -1. 1 is left for the case where a contains all of b and
        // more, as 111 against 101.
        if (b & ~a) return -1;
        if (a & ~b) return 1;
        return 0;
    }
    if (lo & kBitunset) {
        // True when no bit is clear in both values. The cast back to U matters for types narrower
        // than int, where ~ works on the promoted value and sets extra high bits.
        const bool covered = static_cast<U>(~(a | b)) == 0;
        // The alternative flag inverts the test: it holds when at least one bit is clear in both.
        if (lo & kAlternative) return covered ? -1 : 0;
        return covered ? 0 : -1;
    }
    done = false;
    return 0;
}

// The similarity of two 64-bit sets under the Tanimoto, Dice and cosine
// flags, with the limits on the second set's bit count; -1000 when no
// similarity flag is set.
constexpr int32_t kNoScore = -1000;
int32_t set_similarity(uint64_t a, uint64_t b, uint32_t lo, uint32_t hi, int64_t p1, int64_t p2) {
    // Scores run from 0 to 100, so -1000 cannot be mistaken for one.
    if (!(lo & kTanimoto) && !(hi & (kDiceHi | kCosineHi))) return kNoScore;
    // The limits are the caller's two parameters cut to 32 bits. A limit of 0 or less is switched
    // off.
    const int32_t lim1 = static_cast<int32_t>(p1), lim2 = static_cast<int32_t>(p2);
    const int64_t m = popcount64(b);
    if ((lim1 > 0 && m < lim1) || (lim2 > 0 && m > lim2)) return 0;
    const int64_t c = popcount64(a & b), l = popcount64(a);
    // For 1110 and 0111, c is 2 and l and m are 3, so Tanimoto gives 200 / 4 = 50 and Dice 400 / 6
    // = 66. Two empty sets count as identical, which also avoids a division by zero. Tanimoto wins
    // when several flags are set.
    if (lo & kTanimoto) return l + m - c == 0 ? 100 : static_cast<int32_t>(c * 100 / (l + m - c));
    if (hi & kDiceHi) return l + m == 0 ? 100 : static_cast<int32_t>(c * 200 / (l + m));
    const double root = std::sqrt(static_cast<double>(l) * static_cast<double>(m));
    return root < 1e-7 ? 100 : static_cast<int32_t>(static_cast<double>(c) * 100 / root);
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
inline double round_even(double x) { return std::nearbyint(x); }

// A qualified value as a closed range.
template <typename T>
void qual_range(T v, ValueQualifier q, T dminus, T dplus, bool has, T step, T &low, T &high) {
    // lowest() is needed rather than min(), which for double is the smallest positive number.
    constexpr T lowest = std::numeric_limits<T>::lowest(), highest = std::numeric_limits<T>::max();
    // Without a qualifier record the range is the single point v, and the deltas are ignored.
    if (!has) {
        low = high = v;
        return;
    }
    switch (q) {
        case QUALIFIER_LE: low = lowest, high = v + dplus; break;
        case QUALIFIER_GE: low = v - dminus, high = highest; break;
        // The step takes the bound itself out of the closed range. For integers it is 1, so "less
        // than 5" without deltas ends at 4.
        case QUALIFIER_LT: low = lowest, high = v + dplus - step; break;
        case QUALIFIER_GT: low = v - dminus + step, high = highest; break;
        case QUALIFIER_MISSING: low = lowest, high = highest; break;
        // The remaining qualifiers mean the value with its deltas: 5 with 1 below and 2 above is
        // the range 4 to 7.
        default: low = v - dminus, high = v + dplus; break;
    }
}

// Overlap counts as equal, so equality is not transitive: 1..3 equals 2..5 and 2..5 equals 4..6,
// yet 1..3 orders before 4..6. Disjoint ranges order by their lower ends.
template <typename T>
int32_t ranges(T l1, T h1, T l2, T h2) {
    if (l1 <= h2 && l2 <= h1) return 0;
    return l1 < l2 ? -1 : 1;
}

// The hash code of a structure, reaction or dataset; false when it cannot
// be computed.
bool hash_of(void *major, PropArg prop, uint64_t *out) {
    if (!major) return false;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // A null error function is passed, so a hash that cannot be computed is reported only through
    // the return value.
    if (!ZBneed(prop, static_cast<zkit_majorobj *>(major), 0, nullptr, &pac)) return false;
    if (!pac.ctl || !pac.ctl->first || pac.slot < 0) return false;
    const zkit_chemobj *o = pac.ctl->first;
    // The slot is checked against the allocated cells of this object before it is used as an
    // index.
    if (!o->pval || pac.slot >= o->pvslot_alloc) return false;
    *out = o->pval[pac.slot].u;
    return true;
}

int32_t by_hash(void *x, void *y, PropArg prop, uint32_t lo, uint32_t hi, int64_t p1, int64_t p2) {
    // Missing objects order first, and two missing ones are equal.
    if (!x || !y) return sign3(x != nullptr, y != nullptr);
    PropValue a = pv_null, b = pv_null;
    // If either hash is unavailable the result is 0, so 0 does not prove that the two objects are
    // the same.
    if (!hash_of(x, prop, &a.u) || !hash_of(y, prop, &b.u)) return 0;
    // The flags and limits are passed on, so hashes can be ordered, tested as bit sets or scored
    // for similarity like any 64-bit value.
    return ZBuint64Comparison(&a, &b, lo, hi, p1, p2);
}

}  // namespace

namespace zbcmp {

// Entry i is the number of set bits of i; built by the compiler, so it is
// ready before any code of the library runs.
constexpr BitTable16 make_table16() {
    BitTable16 t{};
    for (uint32_t i = 0; i < 65536; i++) {
        uint32_t n = 0;
        // v & (v - 1) clears the lowest set bit, so the loop runs once per set bit: 12 goes to 8
        // and then to 0, a count of 2.
        for (uint32_t v = i; v; v &= v - 1) n++;
        t.v[i] = n;
    }
    return t;
}
constinit const BitTable16 btable16 = make_table16();

}  // namespace zbcmp

extern "C" {

int32_t ZBintComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t, int64_t) {
    const int32_t a = v1->l, b = v2->l;
    // This result is a measure, the number of shared bits, and not an order. It is tested first
    // and wins over all other flags.
    if (lo & kSubstring)
        return popcount32(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
    bool done;
    const int32_t r = set_tests<uint32_t>(static_cast<uint32_t>(a), static_cast<uint32_t>(b), lo, done);
    if (done) return r;
    // The magnitudes are taken in 64 bits, so INT32_MIN has one as well.
    if (lo & kAbs) return sign3(std::llabs(a), std::llabs(b));
    // The value is sign-extended before counting, so a negative number also counts the 32 upper
    // bits: -1 counts 64.
    if (hi & kBitcountHi)
        return sign3(popcount64(static_cast<uint64_t>(static_cast<int64_t>(a))),
                     popcount64(static_cast<uint64_t>(static_cast<int64_t>(b))));
    return sign3(a, b);
}

int32_t ZBint64Comparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const int64_t a = v1->ll, b = v2->ll;
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    // The shared bits are passed as a low and a high half, as ZBcountBits64 takes two 32-bit
    // words.
    if (lo & kSubstring)
        return ZBcountBits64(static_cast<uint32_t>(ua & ub), static_cast<uint32_t>((ua & ub) >> 32));
    bool done;
    const int32_t r = set_tests<uint64_t>(ua, ub, lo, done);
    if (done) return r;
    if (lo & kAbs) {
        // Magnitudes as unsigned numbers, so that the most negative value has one.
        const uint64_t x = a < 0 ? 0 - ua : ua, y = b < 0 ? 0 - ub : ub;
        return sign3(x, y);
    }
    return sign3(a, b);
}

int32_t ZBuint64Comparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                           int64_t p2) {
    const uint64_t a = v1->u, b = v2->u;
    bool done;
    const int32_t r = set_tests<uint64_t>(a, b, lo, done);
    if (done) return r;
    // The flags are tried in a fixed order: set tests, bit counts, similarity, then plain order.
    // When several are given the first that applies decides.
    if (hi & kBitcountHi) return sign3(popcount64(a), popcount64(b));
    const int32_t s = set_similarity(a, b, lo, hi, p1, p2);
    if (s != kNoScore) return s;
    // The order is unsigned, so values with the top bit set come last, unlike in
    // ZBint64Comparison.
    return sign3(a, b);
}

int32_t ZBdoubleComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t p1, int64_t) {
    double a = v1->d, b = v2->d;
    // Approximate compares whole numbers, so 1.6 and 2.4 are equal as both round to 2. It returns
    // before the precision flag is looked at.
    if (lo & kApproximate) {
        double x = round_even(a), y = round_even(b);
        if (lo & kAbs) x = std::fabs(x), y = std::fabs(y);
        return order_doubles(x, y, 0);
    }
    if (lo & kAbs) a = std::fabs(a), b = std::fabs(b);
    if (lo & kPrecision) {
        // p1 is the number of decimals to keep. With 2, 1.234 and 1.231 both become 123 and are
        // equal. A negative number compares coarser units: -2 turns 1234 into 12.
        const int32_t digits = static_cast<int32_t>(p1);
        if (digits != 0) {
            const double f = std::pow(10.0, digits);
            a *= f;
            b *= f;
        }
        return order_doubles(round_even(a), round_even(b), 0);
    }
    return order_doubles(a, b, 1e-12);
}

int32_t ZBidxComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    return sign3(v1->ix.e_idx, v2->ix.e_idx);
}

int32_t ZBintpairComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    // x decides alone unless it is equal, and only then does y count.
    if (v1->ip.ip_x != v2->ip.ip_x) return sign3(v1->ip.ip_x, v2->ip.ip_x);
    return sign3(v1->ip.ip_y, v2->ip.ip_y);
}

int32_t ZBiquadComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const IQuad &a = v1->iq, &b = v2->iq;
    // The first coordinate that differs decides, in the order x1, y1, x2, y2.
    if (a.iq_x1 != b.iq_x1) return sign3(a.iq_x1, b.iq_x1);
    if (a.iq_y1 != b.iq_y1) return sign3(a.iq_y1, b.iq_y1);
    if (a.iq_x2 != b.iq_x2) return sign3(a.iq_x2, b.iq_x2);
    return sign3(a.iq_y2, b.iq_y2);
}

int32_t ZBfloatpairComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    const double x1 = v1->fp.fp_x, y1 = v1->fp.fp_y, x2 = v2->fp.fp_x, y2 = v2->fp.fp_y;
    // Under this flag a pair is an interval with x as its centre and the size of y as its half
    // width. (5, 1) is 4 to 6 and (7, 1.5) is 5.5 to 8.5, which overlap and give 0.
    if (lo & kOverlap) {
        const double l1 = x1 - std::fabs(y1), h1 = x1 + std::fabs(y1);
        const double l2 = x2 - std::fabs(y2), h2 = x2 + std::fabs(y2);
        // The first two tests find an end of the second interval inside the first. The third is
        // needed for a second interval that encloses the first, where neither end lies inside.
        const bool inside = (l2 >= l1 && l2 <= h1) || (h2 >= l1 && h2 <= h1) || (l2 <= l1 && h2 >= h1);
        if (inside) return 0;
        return x1 < x2 ? -1 : 1;
    }
    if (const int32_t c = order_doubles(x1, x2, 1e-6)) return c;
    return order_doubles(y1, y2, 1e-6);
}

int32_t ZBifpComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t, int64_t, int64_t) {
    // Held in 64 bits so that llabs has a result for the most negative 32-bit integer.
    int64_t a = v1->ifp.iv, b = v2->ifp.iv;
    if (lo & kAbs) a = std::llabs(a), b = std::llabs(b);
    if (a != b) return sign3(a, b);
    // The floats only break ties between equal integers, and the absolute flag does not affect
    // them.
    return relative_order(v1->ifp.fv, v2->ifp.fv);
}

int32_t ZBiqualComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    int64_t l1, h1, l2, h2;
    const IntQualifier *q1 = v1->qi.q, *q2 = v2->qi.q;
    // The ranges are formed in 64 bits, and a null qualifier makes the value a single point. The
    // arguments given in that case are placeholders that qual_range does not use.
    qual_range<int64_t>(v1->qi.iv, q1 ? q1->vq : QUALIFER_NONE, q1 ? q1->delta_minus : 0,
                        q1 ? q1->delta_plus : 0, q1 != nullptr, 1, l1, h1);
    qual_range<int64_t>(v2->qi.iv, q2 ? q2->vq : QUALIFER_NONE, q2 ? q2->delta_minus : 0,
                        q2 ? q2->delta_plus : 0, q2 != nullptr, 1, l2, h2);
    return ranges(l1, h1, l2, h2);
}

int32_t ZBfqualComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    double l1, h1, l2, h2;
    const FloatQualifier *q1 = v1->qf.q, *q2 = v2->qf.q;
    // The step is 1e-9 here, so "less than 5" without deltas ends at 4.999999999.
    qual_range<double>(v1->qf.fv, q1 ? q1->vq : QUALIFER_NONE, q1 ? q1->delta_minus : 0,
                       q1 ? q1->delta_plus : 0, q1 != nullptr, 1e-9, l1, h1);
    qual_range<double>(v2->qf.fv, q2 ? q2->vq : QUALIFER_NONE, q2 ? q2->delta_minus : 0,
                       q2 ? q2->delta_plus : 0, q2 != nullptr, 1e-9, l2, h2);
    // A range with a NaN end (a NaN value or delta) orders after the others.
    const bool n1 = std::isnan(l1) || std::isnan(h1), n2 = std::isnan(l2) || std::isnan(h2);
    // Without this test ranges would give 1 for NaN in both argument orders, as all its
    // comparisons would be false. Two NaN ranges are equal.
    if (n1 || n2) return n1 == n2 ? 0 : n1 ? 1 : -1;
    return ranges(l1, h1, l2, h2);
}

int32_t ZBcurrencyComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const Currency &a = v1->m, &b = v2->m;
    // With the same code the amounts compare directly and no conversion is needed.
    if (std::memcmp(a.currency, b.currency, 4) == 0) return relative_order(a.amount, b.amount);
    Currency ca{}, cb{};
    // Both conversions must succeed. If only one did, amounts in different currencies would be
    // compared.
    if (ZBconvertCurrency(&ca, &a, nullptr, nullptr) && ZBconvertCurrency(&cb, &b, nullptr, nullptr))
        return relative_order(ca.amount, cb.amount);
    // Without a conversion the codes order, then the amounts: a comparison
    // and its swap always have opposite signs, so sorting stays defined.
    const int c = std::memcmp(a.currency, b.currency, 4);
    if (c) return c < 0 ? -1 : 1;
    return relative_order(a.amount, b.amount);
}

int32_t ZBcolorComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const uint32_t a = v1->color.rgba, b = v2->color.rgba;
    // A brightness weighted 0.30, 0.59 and 0.11 from the lowest byte up: 0x0000FF gives 76.5 and
    // 0x00FF00 gives 150.45, so the first orders before the second. The top byte has no part in
    // it.
    auto lum = [](uint32_t c) {
        return 0.30 * (c & 0xff) + 0.59 * ((c >> 8) & 0xff) + 0.11 * ((c >> 16) & 0xff);
    };
    const double la = lum(a), lb = lum(b);
    if (la != lb) return la < lb ? -1 : 1;
    // Equal brightness is settled byte by byte from the lowest, now with the top byte, so 0 is
    // returned only for identical words.
    for (int shift : {0, 8, 16, 24}) {
        const uint32_t x = (a >> shift) & 0xff, y = (b >> shift) & 0xff;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The result is a distance as well as an order. tz counts minutes: a ti of 100 with a tz of 1 is
// 160, and against 130 with a tz of 0 it gives 30. In 128 bits neither the sums nor the difference
// can overflow.
int32_t ZBdateComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    // The difference in seconds where it fits in 32 bits, else saturated,
    // so that its sign is always right.
    const __int128 a = static_cast<__int128>(v1->tsp.ti) + 60 * static_cast<__int128>(v1->tsp.tz);
    const __int128 b = static_cast<__int128>(v2->tsp.ti) + 60 * static_cast<__int128>(v2->tsp.tz);
    const __int128 d = a - b;
    if (d > INT32_MAX) return INT32_MAX;
    if (d < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int32_t ZBblobComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const Blob &a = v1->b, &b = v2->b;
    const bool da = a.data != nullptr, db = b.data != nullptr;
    if (!da || !db) return sign3(da, db);
    // Size decides before content, so a shorter blob always orders first. It also guarantees that
    // memcmp reads no further than either blob.
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    const int c = std::memcmp(a.data, b.data, a.size);
    // memcmp promises only a sign, so its result is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t ZBcompoundComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const Compound &a = v1->c, &b = v2->c;
    // Two values that share their storage are equal without looking at the fields.
    if (a.fields == b.fields && a.fdata == b.fdata) return 0;
    const bool da = a.fdata && a.fields, db = b.fdata && b.fields;
    if (!da || !db) return sign3(da, db);
    // From here on both values have the same shape, so one cell count and one index serve both
    // arrays.
    if (a.fdata->nfields != b.fdata->nfields) return sign3(a.fdata->nfields, b.fdata->nfields);
    if (a.fdata->nvec != b.fdata->nvec) return sign3(a.fdata->nvec, b.fdata->nvec);
    const PropDefinitionP pa = a.fdata->ps, pb = b.fdata->ps;
    const int nf = a.fdata->nfields;
    // Field types come from the property definitions. If one is missing or describes fewer than nf
    // fields, the cells cannot be typed and the result is 0.
    if (!pa || !pb || pa->cpdinfo.nfields < nf || pb->cpdinfo.nfields < nf || !pa->cpdinfo.fields ||
        !pb->cpdinfo.fields)
        return 0;
    const int64_t cells = static_cast<int64_t>(nf) * a.fdata->nvec;
    for (int64_t i = 0; i < cells; i++) {
        // Cells are stored row after row, so the remainder is the field: with 3 fields, cell 7 is
        // field 1 of row 2. With no fields the loop does not run, so there is no division by zero.
        const int f = static_cast<int>(i % nf);
        const PropValueType ta = pa->cpdinfo.fields[f].pt, tb = pb->cpdinfo.fields[f].pt;
        // Cells of different types have no common comparison and are passed over.
        if (ta != tb) continue;
        // The fields are compared without flags or limits, whatever the caller asked for. The
        // first difference is the result.
        const int c = ZBcomparePropValues(&a.fields[i], &b.fields[i], ta, 0, 0, 0, 0, nullptr);
        if (c) return c;
    }
    return 0;
}

int32_t ZBdictionaryComparison(PropValueP v1, PropValueP v2, uint32_t, uint32_t, int64_t, int64_t) {
    const DictionaryP a = v1->di, b = v2->di;
    if (a == b) return 0;
    if (!a || !b) return a ? -1 : 1;  // a dictionary orders before a missing one
    // Only the numbers of entries are compared, so 0 does not mean that the contents match.
    const long d = b->nentries - a->nentries;  // more entries order first
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

int32_t ZBchoiceComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                           int64_t p2) {
    const Choice &a = v1->ch, &b = v2->ch;
    const bool da = a.cdata != nullptr, db = b.cdata != nullptr;
    if (!da || !db) return sign3(da, db);
    // The chosen alternative orders first, then its type. The values are compared only when both
    // agree, since one comparison function has to fit both.
    if (a.cdata->choiceidx != b.cdata->choiceidx) return sign3(a.cdata->choiceidx, b.cdata->choiceidx);
    if (a.cdata->pt != b.cdata->pt) return sign3(static_cast<int>(a.cdata->pt), static_cast<int>(b.cdata->pt));
    if (!a.pv || !b.pv) return sign3(a.pv != nullptr, b.pv != nullptr);
    const int t = a.cdata->pt;
    // The type indexes pvtab, so its range is checked first. A type without a comparison gives 0.
    if (t < 0 || t >= ZB_MAX_VALUE_TYPES || !pvtab[t].comparison) return 0;
    return pvtab[t].comparison(a.pv, b.pv, lo, hi, p1, p2);
}

int32_t ZBstructureComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                              int64_t p2) {
    return by_hash(v1->ep, v2->ep, ZBPROP(kE_HASHISY), lo, hi, p1, p2);
}

int32_t ZBreactionComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                             int64_t p2) {
    return by_hash(v1->xp, v2->xp, ZBPROP("X_HASHISY"), lo, hi, p1, p2);
}

int32_t ZBdatasetComparison(PropValueP v1, PropValueP v2, uint32_t lo, uint32_t hi, int64_t p1,
                            int64_t p2) {
    zkit_dataset *a = v1->dp, *b = v2->dp;
    if (!a || !b) return sign3(a != nullptr, b != nullptr);
    const int64_t na = a->d.n, nb = b->d.n;
    // Datasets of different size are ordered by that difference, limited to 32 bits, and only
    // those of equal size need the hash.
    if (na != nb) {
        const int64_t d = na - nb;
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
    }
    return by_hash(a, b, ZBPROP("D_HASHISY"), lo, hi, p1, p2);
}

int ZBbvecBitcount(const BitVec *v) {
    if (!v || !v->size || !v->elements) return 0;
    // Rounds up to whole 32-bit words: 32 bits take one word and 33 take two. A size of 0 would
    // wrap around in the subtraction, which is why it has returned above.
    const uint32_t words = (v->size - 1) / 32 + 1;
    int n = 0;
    // The last word is counted whole, so bits beyond size must be zero or they add to the result.
    for (uint32_t i = 0; i < words; i++) n += popcount32(v->elements[i]);
    return n;
}

}  // extern "C"

namespace zbcmp {

// Maps a type code to its comparison. Types share a function where their values use the same
// member, as the four small integer types do with l.
ZBPvComparisonFunc builtin_comparison(int code) {
    switch (code) {
        case P_BOOL:
        case P_BYTE:
        case P_SHORT:
        case P_INT: return ZBintComparison;
        case P_INT64: return ZBint64Comparison;
        case P_UINT64:
        case P_BIT: return ZBuint64Comparison;
        case P_FLOAT:
        case P_DOUBLE: return ZBdoubleComparison;
        case P_STRING:
        case P_URL:
        case P_XMLSTRING: return ZBstringComparison;
        case P_SHORTSTRING: return ZBshortStringComparison;
        case P_UNICODE: return ZBunicodeComparison;
        case P_STRINGVEC: return ZBzvecComparison;
        case P_UNICODEVEC: return ZBucvecComparison;
        case P_IDX: return ZBidxComparison;
        case P_INTPAIR: return ZBintpairComparison;
        case P_IQUAD: return ZBiquadComparison;
        case P_FLOATPAIR: return ZBfloatpairComparison;
        case P_IFPAIR: return ZBifpComparison;
        case P_IQUAL: return ZBiqualComparison;
        case P_FQUAL: return ZBfqualComparison;
        case P_CURRENCY: return ZBcurrencyComparison;
        case P_COLOR: return ZBcolorComparison;
        case P_DATE:
        case P_TIME:
        case P_DATETIME: return ZBdateComparison;
        case P_BLOB: return ZBblobComparison;
        case P_COMPOUND:
        case P_COMPOUNDVEC: return ZBcompoundComparison;
        case P_DICTIONARY:
        case P_TYPEDDICTIONARY: return ZBdictionaryComparison;
        case P_CHOICE: return ZBchoiceComparison;
        case P_STRUCTURE:
        case P_SUBSTRUCTURE: return ZBstructureComparison;
        case P_REACTIONDATA: return ZBreactionComparison;
        case P_DATASETDATA: return ZBdatasetComparison;
        case P_BITVEC: return ZBbvecComparison;
        case P_BYTEVEC: return ZBcvecComparison;
        case P_SHORTVEC: return ZBsvecComparison;
        case P_INTVEC: return ZBivecComparison;
        case P_INTPAIRVEC: return ZBintpairvecComparison;
        case P_UINT64VEC: return ZBuint64vecComparison;
        case P_FLOATVEC: return ZBfvecComparison;
        case P_DOUBLEVEC:
        case P_TENSOR: return ZBdvecComparison;
        case P_SPARSEINTVEC: return ZBsparseivecComparison;
        case P_COLORVEC: return ZBcolorvecComparison;
        case P_CHOICEVEC: return ZBchoicevecComparison;
        case P_XYVEC: return ZBxyvecComparison;
        case P_TREE:
        case P_QUERY: return ZBtreeComparison;
        // Null marks a type that has no comparison, so the result must be tested before it is
        // called.
        default: return nullptr;
    }
}

}  // namespace zbcmp
