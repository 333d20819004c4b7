// The group rule of the hydrogens-needed computation for one atom, shared
// with the SMILES decoder, which counts the hydrogens of a new structure's
// unbracketed atoms by the same rule without a property pass.
#ifndef ZKIT_HNEED_INT_H
#define ZKIT_HNEED_INT_H

#include <cstdint>
#include <initializer_list>

namespace zkprop {

namespace hneed {

inline bool one_of(int z, std::initializer_list<int> list) {
    for (int x : list)
        if (x == z) return true;
    return false;
}

inline int imax(int a, int b) { return a > b ? a : b; }

// Charge, free electron and valence cells are ints that an XDR image or a
// text can fill with any value.  The rule's sums and doubled charges stay
// within an int for inputs of less than 2^24 either way, far past any atom;
// an input past that is held at kHeldCap.  Whether any of three inputs lies
// past it is asked by one compare of their offset values, or'ed.
constexpr int kHeldCap = (1 << 24) - 1;
inline bool beyond_held(int C, int F, int V) {
    constexpr uint32_t off = 1u << 24;
    return ((static_cast<uint32_t>(C) + off) | (static_cast<uint32_t>(F) + off) | (static_cast<uint32_t>(V) + off)) >=
           2 * off;
}
inline int held(int x) { return x > kHeldCap ? kHeldCap : x < -kHeldCap ? -kHeldCap : x; }

}  // namespace hneed

// The "maxsulphurvalence" parameter of a parameter text of the count (2 when
// the text has none), as ZBgetLongPropCompParameter reads it.  A thread
// keeps the last short text it read with its value: the same text again is
// told by one comparison instead of a lookup.
int max_sulphur_valence(const char *text);

// G IUPAC group, Z element, C charge, F free electrons, V valence, n normal
// and link bonds, nH hydrogen neighbours, maxs the "maxsulphurvalence"
// parameter (read for sulphur only).  Sets H; false when the atom is
// finished without the common corrections (query bonds, radicals, the
// valence cap of 12).  Steps 3 and 4 of the rules for one atom, inline for
// the walks that count every atom.
namespace hneed {
bool group_rule_general(int G, int Z, int C, int F, int V, int n, int nH, int maxs, int &H);
// The rule of an atom with an input past the held range, those inputs held.
[[gnu::cold]] [[gnu::noinline]] inline bool group_rule_held(int G, int Z, int C, int F, int V, int n, int nH, int maxs,
                                                           int &H) {
    return group_rule_general(G, Z, held(C), held(F), held(V), n, nH, maxs, H);
}
}

[[gnu::always_inline]] inline bool hneed_group_rule(int G, int Z, int C, int F, int V, int n, int nH, int maxs,
                                                    int &H) {
    // (an uncharged carbon, most atoms, takes its free electrons: none of
    // the corrections is of it; the walks that count every atom make no
    // call for it)
    if (Z == 6 && G == 14 && C == 0) {
        H = F;
        return true;
    }
    // (an uncharged nitrogen or oxygen, most of the other atoms, takes the
    // steps of its group that can apply to it: the heavier elements'
    // corrections, and the cap of four bonds that its count never passes,
    // are left out)
    if (C == 0 && ((Z == 7 && G == 15) || (Z == 8 && G == 16))) {
        // (one compare keeps V within [8 - kHeldCap, 3]: 8 - V is then
        // no more than kHeldCap, so F >= 8 - V, F + V >= 8 for any F,
        // cannot wrap; a lower V takes the held path)
        if (static_cast<uint32_t>(V) + static_cast<uint32_t>(hneed::kHeldCap - 8) >
            static_cast<uint32_t>(hneed::kHeldCap - 5)) [[unlikely]] {
            if (V > 3) {
                H = 0;
                return false;
            }
            return hneed::group_rule_held(G, Z, C, F, V, n, nH, maxs, H);
        }
        if (F >= 8 - V) {
            H = 0;
            return false;
        }
        const int h = 18 - G - V;
        H = h > 0 ? h : 0;
        if ((h == -1 || h == 0) && (F & 1)) H++;
        if (Z == 8 && n > 2) H = 0;
        if (F < H) H = hneed::imax(F, -hneed::kHeldCap);
        return true;
    }
    return hneed::group_rule_general(G, Z, C, F, V, n, nH, maxs, H);
}

namespace hneed {
// The rule for any atom (hneed_group_rule).
inline bool group_rule_general(int G, int Z, int C, int F, int V, int n, int nH, int maxs, int &H) {
    if (beyond_held(C, F, V)) [[unlikely]]
        return group_rule_held(G, Z, C, F, V, n, nH, maxs, H);
    const bool gainTl = one_of(Z, {31, 49, 81});
    if (G == 1 || G == 2 || G == 13 || G == 14) {
        H = F;
        if (gainTl && C > 0 && F + V > 1) H = F + V - 2;
        if (C < 0) {
            if (F + V >= 8) {
                H = 0;
            } else if (G == 13) {
                H = imax(H, 0);
                if (F + H + 2 * V > 8) H = imax(8 - 2 * V - F, 0);
                if (H == 0 && (F & 1) && gainTl) H = 1;
            } else if (G == 2) {
                H = 0;
            } else {
                H = imax(H + 2 * C, 0);
                if (H == 0 && (F & 1) && one_of(Z, {14, 32, 50, 82})) H = 1;
            }
        }
        if (Z == 50 || Z == 82) {
            if (C == 0 && H + nH > 1) H -= 2;
            else if (C == 2) H = 0;
        }
        if (Z == 32 && C == 2) H = 0;
        if (Z == 49 && C == -1 && H >= 2) H -= 2;
        if (Z == 81) {
            if ((C == -1 || C == 0) && H >= 2) H -= 2;
            else if (C == 2) H = 0;
        }
        return true;
    }
    if (G == 15 || G == 16 || G == 17) {
        if ((Z <= 10 && V > 3) || F + V >= 8) {
            H = 0;
            return false;
        }
        int h = 18 - G - V + C;
        if (h < 0 && (F & 1) &&
            ((G == 15 && one_of(Z, {15, 33, 51, 83})) || (G == 16 && one_of(Z, {16, 34, 52, 84})) ||
             (G == 17 && one_of(Z, {17, 35, 53, 85}))))
            h = 1;
        if (Z <= 10 && V + h > 4) h = 4 - V;
        H = imax(h, 0);
        if ((G == 15 || G == 16) && (h == -1 || h == 0) && (F & 1)) H++;
        if (G == 16 && h == -3 && (F & 1)) H++;
        if ((Z == 8 || (Z == 16 && V >= maxs)) && n > 2) H = 0;
        if (F < H) H = F;
        if ((G == 15 && C == 3 && Z > 15) || (G == 16 && C == 4 && Z > 16) ||
            (G == 17 && C == 5 && Z > 17))
            H = 0;
        if (Z == 51 || Z == 83) {
            if ((C >= 2 && H > 3) || (C == 1 && H > 1)) H -= 2;
        }
        if (Z == 52 || Z == 84) {
            if ((C == 2 && H > 1) || (C == 3 && H > 3)) H -= 2;
        }
        if ((Z == 53 || Z == 85) && C == 3 && H > 1) H -= 2;
        return true;
    }
    H = 0;
    return true;
}

}  // namespace hneed

}  // namespace zkprop

#endif  // ZKIT_HNEED_INT_H
