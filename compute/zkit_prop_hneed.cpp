// Hydrogens needed: the hydrogen atoms an atom lacks to reach its standard
// valence, by IUPAC group with corrections for heavier elements.
#include <initializer_list>

#include "compute/zkit_hneed_int.h"
#include "compute/zkit_prop_int.h"
#include "properties/zkit_find_int.h"

using namespace zkprop;

namespace {

bool one_of(int z, std::initializer_list<int> list) {
    for (int x : list)
        if (x == z) return true;
    return false;
}

inline int imax(int a, int b) { return a > b ? a : b; }

// Steps 3 and 4 of the rules for one atom; returns false when the atom is
// finished without the common corrections.
bool group_rule(int G, int Z, int C, int F, int V, int n, int nH, int maxs, int &H) {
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

}  // namespace

bool zkprop::hneed_group_rule(int G, int Z, int C, int F, int V, int n, int nH, int maxs, int &H) {
    return group_rule(G, Z, C, F, V, n, nH, maxs, H);
}

extern "C" int ZBgetA_HYDROGENS_NEEDED(PropAccessP pac) {
    if (!pac || !pac->ctl) return 0;
    zkit_majorobj *mp = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    if (code_of(pac) != kA_HYDROGENS_NEEDED) return ZBerror(ef, 30, "ZBgetA_HYDROGENS_NEEDED", 1);
    PropAccess gr, ch, fe, va, el, at, bt, rad;
    ZBinitPacs(ef, &gr, &ch, &fe, &va, &el, &at, &bt, &rad, nullptr);
    if (!ZBneedMulti(mp, ef, ZBPROP(kA_IUPAC_GROUP), 0, &gr, ZBPROP(kA_FORMAL_CHARGE), 0, &ch,
                     ZBPROP(kA_FREE_ELECTRONS), 0, &fe, ZBPROP(kA_VALENCE), 0, &va,
                     ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &at, ZBPROP(kB_TYPE), 0, &bt,
                     ZBPROP(0)))
        return 0;
    const bool hasrad = ZBneedValid(ZBPROP(kA_RADICAL), mp, ef, &rad) != 0;
    PropAccess aq, bq;
    ZBinitPacs(ef, &aq, &bq, nullptr);
    const bool hasaq = ZBneedValid(ZBPROP(kA_QUERY), mp, ef, &aq) != 0;
    const bool hasbq = ZBneedValid(ZBPROP(kB_QUERY), mp, ef, &bq) != 0;
    // The sulphur parameter is read when the first sulphur needs it.
    int maxs = 0;
    bool havemaxs = false;
    auto max_sulphur = [&]() {
        if (!havemaxs) {
            maxs = static_cast<int>(
                ZBgetLongPropCompParameter(params(pac->ps), "maxsulphurvalence", 2, nullptr));
            havemaxs = true;
        }
        return maxs;
    };
    ensure_scope(pac);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        if (!in_scope(*pac, o)) continue;
        zkit_atom *a = atom_of(o);
        if (hasaq) {
            // A query's valence set overrides the rules.
            const uint64_t vc = static_cast<uint64_t>(int_field(aq, o, "valencecount", 0));
            if (vc) {
                const int h = __builtin_ctzll(vc) - geti(va, o);
                seti(*pac, o, h > 0 ? h : 0);
                continue;
            }
        }
        int n = 0, nH = 0;
        bool other = false, q = false;
        for (uint32_t i = 0; i < a->nabonds && !other; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            const int t = geti(bt, b);
            if (t != kBondLink && t != kBondNormal) {
                other = true;
                break;
            }
            n++;
            if (hasbq && (int_field(bq, b, "flags", 0) & 2)) q = true;
            zkit_atom *x = zkfind::other_bond_atom(b, a);
            if (x && is_hydrogen(at, el, x)) nH++;
        }
        if (other) continue;  // keeps its previous value
        const int G = geti(gr, o), Z = geti(el, o), C = geti(ch, o), F = geti(fe, o),
                  V = geti(va, o);
        int H = 0;
        if (group_rule(G, Z, C, F, V, n, nH, Z == 16 ? max_sulphur() : 0, H)) {
            if (H > 0 && q) H--;
            if (hasrad) {
                const int r = geti(rad, o);
                if (r == 2 && H > 0) H--;
                else if (r == 1 || r == 3) H = imax(H - 2, 0);
            }
            if (V + H > 12) H = 12 - V;
        }
        seti(*pac, o, H < 0 ? 0 : H);
    }
    return 1;
}
