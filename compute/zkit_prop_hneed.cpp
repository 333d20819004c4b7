// Hydrogens needed: the hydrogen atoms an atom lacks to reach its standard
// valence, by IUPAC group with corrections for heavier elements.
#include <algorithm>
#include <cstring>

#include "compute/zkit_hneed_int.h"
#include "compute/zkit_prop_int.h"
#include "properties/zkit_find_int.h"
#include "runtime/zkit_perthread_int.h"

using namespace zkprop;

// Keeps one entry per thread, so a run of calls with the same parameter text parses it once. The
// key is the content of the text, not its address, so a list changed in place is read afresh. A
// null text is neither compared nor held, and 2 is the value when the parameter is absent.
int zkprop::max_sulphur_valence(const char *text) {
    // (a text and its value; texts of the room or longer are read each time)
    constexpr size_t kRoom = 96;
    struct Last {
        char text[kRoom];
        bool held = false;
        int value = 2;
    };
    static constinit zkit::PerThread<Last> kept;
    Last &last = kept.get();
    const size_t n = text ? std::strlen(text) : 0;
    // Comparing n + 1 bytes takes in the terminator, so a held text that merely starts with this
    // one does not match. The test n < kRoom comes first and keeps the comparison inside the
    // buffer.
    if (text && last.held && n < kRoom && std::memcmp(last.text, text, n + 1) == 0) return last.value;
    const int value = static_cast<int>(ZBgetLongPropCompParameter(text, "maxsulphurvalence", 2, nullptr));
    if (text && n < kRoom) {
        std::memcpy(last.text, text, n + 1);
        last.held = true;
        last.value = value;
    }
    return value;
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
    // Radical and query data are optional: when one cannot be had, only its correction is dropped,
    // whereas a failure of the properties above ends the computation with 0.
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
            maxs = max_sulphur_valence(params(pac->ps));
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
                // The lowest set bit is the smallest valence the query allows: bits 2 and 4 set
                // give 2, so an atom of valence 1 needs 1 hydrogen. The count of trailing zeros is
                // undefined for 0, hence the test of vc before it.
                const int64_t h = __builtin_ctzll(vc) - int64_t{geti(va, o)};
                seti(*pac, o, static_cast<int>(h > 0 ? std::min<int64_t>(h, hneed::kHeldCap) : 0));
                continue;
            }
        }
        int n = 0, nH = 0;
        bool other = false, q = false;
        for (uint32_t i = 0; i < a->nabonds && !other; i++) {
            zkit_bond *b = a->bonds[i];
            if (!b) continue;
            const int t = geti(bt, b);
            // One bond that is neither link nor normal takes the atom out of the rules altogether,
            // and its cell is not written.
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
        if (hneed_group_rule(G, Z, C, F, V, n, nH, Z == 16 ? max_sulphur() : 0, H)) {
            // q is a flag, not a count, so several marked bonds still take off a single hydrogen.
            if (H > 0 && q) H--;
            if (hasrad) {
                const int r = geti(rad, o);
                // Radical value 2 takes one hydrogen, 1 and 3 take two, never going below zero: H
                // = 3 with value 1 leaves 1, H = 2 leaves 0.
                if (r == 2 && H > 0) H--;
                else if (r == 1 || r == 3) H = H > 2 ? H - 2 : 0;
            }
            // Caps the valence with hydrogens at 12: V = 10 and H = 4 give H = 2. A V above 12
            // makes H negative, which the write below turns into 0. The sum is formed in 64 bits
            // so that it cannot overflow.
            if (int64_t{V} + H > 12) H = 12 - V;  // (V and H any ints)
        }
        seti(*pac, o, H < 0 ? 0 : H);
    }
    return 1;
}
