// Bond comparison of the substructure matcher: whether a query bond may be
// mapped onto a structure bond, given the match record.
#include <cstring>
#include <strings.h>

#include "match/zkit_ss_int.h"

using namespace zkss;

namespace {

int btype(const CoreMatchData &cd, const zkit_bond *b) { return iv(cd.btype, b); }

// One end with a single bond is enough, so the bond from a chain's last atom counts as terminal.
// Null atom entries are passed over, and a bond without atoms is not terminal.
bool terminal(const zkit_bond *b) {
    for (uint32_t i = 0; i < b->nbatoms; i++)
        if (b->atoms[i] && b->atoms[i]->nabonds == 1) return true;
    return false;
}

bool ring_bond(const CoreMatchData &cd, const zkit_bond *b) { return iv(cd.bringcnt, b) != 0; }

// The state has three values: 0 not tried yet, 1 usable, -1 not to be had. A failure is
// remembered, so a property that cannot be computed is asked for once per state and not again for
// the next bond pair. The state must go back to 0 together with its access.
bool lazy(zkit_ens *ens, PropArg prop, PropAccess *pac, int32_t *state, ErrorFuncP ef) {
    if (*state == 0) {
        ZBinitPac(pac, ef);
        *state = ens && ZBneed(prop, major(ens), NEED_QUIET, ef, pac) && pac->slot >= 0 ? 1 : -1;
    }
    return *state > 0;
}

// The atom hash of the structure, computed once per run; false when it
// cannot be had.
bool structure_hash(MatchP r) {
    // prepare_structure picks the hash by the same two bits, so the access it loads under
    // MATCH_UNIQUE is the one reused here.
    const bool stereo = (r->cmpflags & (0x4 | 0x200000)) != 0;
    return lazy(r->st.cd.ep, ZBPROP(stereo ? kA_STEREO_HASH_CODE : kA_HASH_CODE), &r->st.ahash,
                &r->st.has_ahash, r->errfunc);
}

// The callback gets its own object first and the partner second. No value, an empty name and the
// word NULL in any case all mean that there is no callback, and the pair passes.
bool script_ok(MatchP r, const Compound *c, int64_t idx, zkit_chemobj *own, zkit_chemobj *oth,
               const char *what, long sl, long tl) {
    const PropValue *v = field(c, idx);
    const char *name = v ? v->S.s : nullptr;
    if (!name || !*name || strcasecmp(name, "NULL") == 0) return true;
    if (traced())
        ZBtrace(ZB_TRACE_SS, "calling %s bond Tcl callback %s for ss bond %ld st bond %ld", what,
                name, sl, tl);
    const int res = ZBcallTclCallback2Minor(nullptr, name, own, oth);
    if (res == 0) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "bond match callback returned TRUE");
        return true;
    }
    if (traced()) ZBtrace(ZB_TRACE_SS, "bond match callback failure");
    // Code 6 is a script failure and not a mere refusal: abort makes the whole run return -1,
    // while other nonzero codes refuse this pair only.
    if (res == 6) {
        r->abort = 1;
        report_script_failure(r, name, own, oth);
    }
    return false;
}

// (charge cells hold any int: the product is taken in 64 bits, where it
// cannot wrap)
int64_t charge_product(const CoreMatchData &cd, const zkit_bond *b) {
    // The caller compares the product with -1, so 0 for a bond that does not have two atoms can
    // never pass as a charge pair.
    if (b->nbatoms != 2) return 0;
    return int64_t{iv(cd.chrg, b->atoms[0])} * iv(cd.chrg, b->atoms[1]);
}

}  // namespace

extern "C" {

// Tells whether the aromatic rings through a bond have odd or even sizes. Both can be set: a bond
// shared by a five-membered and a six-membered ring gives odd 1 and even 1. Both outputs are
// zeroed before the early returns, so a bond outside aromatic rings leaves 0 and 0.
void ZBgetRingOddEvenStatus(zkit_bond *s, MatchP r, int *odd, int *even) {
    if (odd) *odd = 0;
    if (even) *even = 0;
    if (!s || !r || s->nbatoms != 2 || !iv(r->st.cd.bisaromatic, s)) return;
    const CoreMatchData &cd = r->st.cd;
    if (!cd.rtype.ctl) return;
    int o = 0, e = 0;
    for (zkit_chemobj *x = cd.rtype.ctl->first; x && !(o && e); x = x->next) {
        if (!uv(cd.rtype, x) || !iv(cd.raromatic, x)) continue;
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(x);
        const uint32_t n = ring->nobjs;
        bool in = false;
        // Ring members are stored in ring order, so a bond of the ring joins neighbours in the
        // array. The remainder closes the ring: with n 6, member 5 is paired with member 0. Either
        // direction of the bond counts.
        for (uint32_t i = 0; i < n && !in; i++) {
            zkit_chemobj *p = ring->objs[i], *q = ring->objs[(i + 1) % n];
            in = (p == obj(s->atoms[0]) && q == obj(s->atoms[1])) ||
                 (p == obj(s->atoms[1]) && q == obj(s->atoms[0]));
        }
        if (!in) continue;
        if (n % 2) o = 1;
        else e = 1;
    }
    if (odd) *odd = o;
    if (even) *even = e;
}

// Returns 1 when the pair may be mapped and 0 when not. The ring tests come first, then type,
// order and flags, then the query tree, the script callbacks, the reaction centers and the bond
// stereo. The callbacks therefore run only for pairs that passed the built-in tests before them.
int ZBmatchBond(zkit_bond *s, zkit_bond *q, zkit_atom *, zkit_atom *fallback, MatchP r) {
    if (!s || !q || !r) return 0;
    CoreMatchData &sc = r->st.cd, &qc = r->ss.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    const uint64_t cf = r->cmpflags;
    const Compound *qq = bquery(qc, q), *sq = bquery(sc, s);
    const bool sring = ring_bond(sc, s), qring = ring_bond(qc, q);
    const bool tauto = (cf & 0x200) != 0;
    if ((r->exclflags & 0x2) && sring) return 0;
    if ((r->exclflags & 0x100) && bits_field(sq, pf.bquery_order_idx)) return 0;
    if ((cf & 0x1000000000ull) && !qring && sring) return 0;
    const int srings = iv(sc.bringcnt, s), qrings = iv(qc.bringcnt, q);
    if ((cf & 0x800) && srings != qrings) return 0;
    // The softer form of the test above lets a chain query bond with an end atom of one bond
    // differ in ring count. A query bond in one ring still fails on a fused bond in two.
    if ((cf & 0x1000) && srings != qrings &&
        (qring || (q->nbatoms == 2 && q->atoms[0]->nabonds > 1 && q->atoms[1]->nabonds > 1)))
        return 0;
    // A query bond holding a query tree: the tree replaces the order
    // comparison and is evaluated after the flag tests.
    const Tree *qtree = (cf & 0x8000000) ? query_tree(qq, pf.bquery_query_idx) : nullptr;
    const bool stauto = iv(sc.tautobd, s) != 0, qtauto = iv(qc.tautobd, q) != 0;
    if (tauto && (r->exclflags & 0x4) && stauto) return 0;
    const int qt = btype(qc, q), stt = btype(sc, s);
    bool orders = false;
    // Only the three types that set orders go through the order and flag tests below. A bond that
    // must be absent refuses just a normal structure bond here.
    switch (qt) {
        case kBondNobond:
            if (stt == kBondNormal) return 0;
            break;
        case kBondLink:
            if ((cf & 0x8) && iv(sc.border, s) > 1) return 0;
            if ((cf & 0x4000000000ull) && terminal(s) && iv(sc.border, s) > 1) return 0;
            break;
        case kBondNormal: case kBondComplex: case kBondIonic: orders = true; break;
        default: break;
    }
    if (orders) {
        int oS = iv(sc.border, s), oQ = iv(qc.border, q);
        // Complex and ionic bonds may carry order 0; they are compared as at least single.
        if (stt == kBondComplex || stt == kBondIonic) oS = oS < 1 ? 1 : oS;
        if (qt == kBondComplex || qt == kBondIonic) oQ = oQ < 1 ? 1 : oQ;
        // The value 1 means aromatic by ring count, and 2 means aromatic by a derived rule below.
        // The difference matters: several tests ask for exactly 1, while the flag tests accept any
        // nonzero value on the structure side.
        int aS = iv(sc.bisaromatic, s) ? 1 : 0, aQ = iv(qc.bisaromatic, q) ? 1 : 0;
        if ((cf & 0x80000)) {
            if (!aS && sring && s->nbatoms == 2 &&
                lazy(sc.ep, ZBPROP(zkcodes::kA_PICENTER), &sc.apicenter, &sc.has_apicenter, r->errfunc) &&
                iv(sc.apicenter, s->atoms[0]) > 1 && iv(sc.apicenter, s->atoms[1]) > 1)
                aS = 2;
            // Nothing loads this access when the query is prepared, so the first query bond that
            // gets here does it and later bonds reuse it.
            if (!aQ && qring && q->nbatoms == 2 &&
                lazy(qc.ep, ZBPROP(zkcodes::kA_PICENTER), &qc.apicenter, &qc.has_apicenter, r->errfunc) &&
                iv(qc.apicenter, q->atoms[0]) && iv(qc.apicenter, q->atoms[1]))
                aQ = 2;
        }
        // Two atoms that both insist on being aromatic make the bond between them aromatic as
        // well, though its own ring count says nothing. An atom with both the aromatic and the
        // aliphatic bit insists on neither.
        if (qc.has_aquery && !aQ && q->nbatoms == 2) {
            const uint64_t f0 = bits_field(aquery(qc, q->atoms[0]), pf.aquery_flags_idx),
                           f1 = bits_field(aquery(qc, q->atoms[1]), pf.aquery_flags_idx);
            auto only_aro = [](uint64_t f) {
                return (f & kAqAromatic) && !(f & kAqAliphatic);
            };
            if (only_aro(f0) && only_aro(f1)) aQ = 2;
        }
        uint64_t qf = 0, qo = 0, qr = 0;
        if (qq) {
            qf = bits_field(qq, pf.bquery_flags_idx);
            qo = bits_field(qq, pf.bquery_order_idx);
            qr = bits_field(qq, pf.bquery_rs_idx);
            if ((cf & 0x400000000ull) && !qo && (qf & kBqImplicitBO)) qf |= kBqSingleAro;
            // Bit n of the order mask stands for order n. On a tautomeric structure bond single
            // and double may change places, so a mask of 0x2 becomes 0x6 and accepts both.
            if (tauto && stauto && (oS == 1 || oS == 2) && qo) {
                if (qo & 0x2) qo |= 0x4;
                if (qo & 0x4) qo |= 0x2;
            }
        } else if ((cf & 0x400000000ull) && aQ != 1) {
            // Under this flag a query bond without query values that is not aromatic by ring count
            // is treated as aliphatic, and the flag test below then refuses aromatic structure
            // bonds.
            qf = kBqAliphatic;
        }
        const bool any = (qf & kBqAny) != 0;
        if (qtree) {
            // Orders are the tree's business.
        } else if (stt == kBondLink) {
            if ((cf & 0x8) && !any && oQ > 1) return 0;
            if ((cf & 0x4000000000ull) && !any && terminal(s) && oQ > 1) return 0;
        } else if (!qo) {
            const bool f1 = (cf & 0x100000000ull) != 0, f2 = (cf & 0x2000) != 0;
            int odd = 0, even = 0;
            if (aS && f1 != f2) ZBgetRingOddEvenStatus(s, r, &odd, &even);
            if (!aS && aQ == 1 && (r->ignoreflags & 0x1) && (oS == 1 || oS == 2)) aS = 1;
            // f1 exempts bonds in odd aromatic rings and f2 those in even ones; an exempt bond is
            // compared by its order like any other. A bond shared by a five-membered and a
            // six-membered ring is exempt only when both flags are set. The ring walk is skipped
            // when the flags are equal, since the sizes then do not matter.
            const bool exempt = (f1 && f2) || (f1 && odd && !even) || (f2 && even && !odd);
            if (aS && !(qf & kBqKekule) && !exempt) {
                if (aS == 1 && !(qf & (kBqAromatic | kBqDoubleAro | kBqSingleAro))) {
                    if ((cf & 0x8000) && !qr && !qring) return 0;
                    if ((cf & 0x40) && oQ == 1 && !aQ) return 0;
                    if ((cf & 0x80) && oQ == 2 && !aQ) return 0;
                    if (!any && oQ > 2) return 0;
                }
            } else if (!any) {
                const bool strict = (cf & 0x8) || ((cf & 0x4000000000ull) && terminal(s)) ||
                                    ((cf & 0x2000000000000ull) && oQ > 1);
                const bool tautoexempt = tauto && (oS == 1 || oS == 2) && (oQ == 1 || oQ == 2) &&
                                         (stauto || qtauto);
                if (strict && oS != oQ && !tautoexempt) {
                    bool pass = false;
                    // Allows for charge-separated notation: query order 2 fits structure order 1
                    // if the structure atoms carry +1 and -1, whose product is -1. The reverse
                    // case looks at the charges of the query atoms. The orders are widened so that
                    // adding 1 cannot overflow.
                    if (!(cf & 0x20)) {
                        if (int64_t{oQ} == int64_t{oS} + 1) pass = charge_product(sc, s) == -1;
                        else if (int64_t{oS} == int64_t{oQ} + 1)
                            pass = (oQ == 1 && (qf & kBqDoubleAro)) || charge_product(qc, q) == -1;
                    }
                    if (!pass) return 0;
                }
            }
        }
        // Flag tests.
        const bool saro = aS != 0;
        if ((qf & kBqStereo) && (!sc.has_bstereo || !iv(sc.bstereo, s))) return 0;
        if ((qf & kBqAromatic) && !saro) return 0;
        if ((qf & kBqAliphatic) && saro) return 0;
        if ((qf & kBqSingleAro) && !saro && oS != 1) return 0;
        if ((qf & kBqDoubleAro) && !saro && oS != 2) return 0;
        if ((qf & kBqRingsystem) && srings != qrings) return 0;
        // Equal hashes at both ends make the bond symmetric. When the hash cannot be had, neither
        // flag refuses the bond.
        if ((qf & (kBqSymmetric | kBqAsymmetric)) && s->nbatoms == 2 && structure_hash(r)) {
            const bool same = uv(r->st.ahash, s->atoms[0]) == uv(r->st.ahash, s->atoms[1]);
            if ((qf & kBqSymmetric) && !same) return 0;
            if ((qf & kBqAsymmetric) && same) return 0;
        }
        // Bits 1 and 2 ask for nothing and are dropped. Of the rest, bit 0 alone asks for a chain
        // bond, bits 3 to 63 all set ask for any ring, and other masks need the ring sizes looked
        // up.
        qr &= ~6ull;
        if (qr) {
            if (qr == 1) {
                if (sring) return 0;
            } else if ((qr & ~7ull) == ~7ull) {
                if (!sring) return 0;
            } else if (!ZBcheckBondRingSize(sc.ep, &sc.rtype, s, qr)) {
                return 0;
            }
        }
        if (!qq) {
            if (aQ == 1 && !aS && (cf & 0x8) && !(cf & 0x400)) return 0;
        } else {
            const uint64_t rc = bits_field(qq, pf.bquery_rc_idx);
            // The range test must come before the shift, which is undefined from 64 on. A mask of
            // 0x6 accepts bonds in one or two rings.
            if (rc && !(srings >= 0 && srings < 64 && (rc & (1ull << srings)))) return 0;
            if (qo && !(oS >= 0 && oS < 64 && (qo & (1ull << oS)))) return 0;
        }
    }
    if (qtree) {
        auto *top = static_cast<FeatureTreeP>(qtree->tr);
        if (!ZBmatchQueryTree(top, obj(q), obj(s), top->flags, 0, 0, r)) return 0;
    }
    const long sl = label(qc.blabel, q), tl = label(sc.blabel, s);
    if (qq && !(r->ignoreflags & 0x10) &&
        !script_ok(r, qq, pf.bquery_proc_idx, obj(q), obj(s), "substructure-side", sl, tl))
        return 0;
    // Bit 0x10 turns off both callbacks and bit 0x20 only this one.
    if (sq && !(r->ignoreflags & 0x30) &&
        !script_ok(r, sq, pf.bquery_proc_idx, obj(s), obj(q), "structure-side", sl, tl))
        return 0;
    if (qc.has_breaction && sc.has_breaction) {
        const int qv = iv(qc.breaction, q), sv = iv(sc.breaction, s);
        if (qv) {
            if ((qv == -1 || qv == 15) && sv > 0) {
                if (sv != 15) return 0;
            } else if (qv > 0 && sv < 1) {
                return 0;
            }
            if (qv > 0) {
                if ((qv & 0x2) && (sv & 0xc)) return 0;
                // With both bits set either one is enough, otherwise the set bit itself is needed:
                // query 12 fits structure 4, but query 4 does not fit structure 8.
                if ((qv & 0xc) == 0xc) {
                    if (!(sv & 0xc)) return 0;
                } else {
                    if ((qv & 0x4) && !(sv & 0x4)) return 0;
                    if ((qv & 0x8) && !(sv & 0x8)) return 0;
                }
            }
        }
    }
    if ((cf & 0x1) && q->nbatoms == 2) {
        const uint64_t qb = uv(qc.bflags, q), sb = uv(sc.bflags, s);
        const uint64_t tips = 0x60;
        if (qb & tips) {
            if (!(sb & tips)) return 0;
            // The atom being tried is not in the match table yet, so its partner comes from the
            // caller as fallback.
            auto image = [&](zkit_atom *a) -> zkit_atom * {
                if (r->ss.amatch && r->ss.amatch[a->idx].apst) return r->ss.amatch[a->idx].apst;
                return fallback;
            };
            zkit_atom *i0 = image(q->atoms[0]), *i1 = image(q->atoms[1]);
            const bool qorder = label(qc.alabel, q->atoms[0]) < label(qc.alabel, q->atoms[1]);
            const bool sorder = i0 && i1 && label(sc.alabel, i0) < label(sc.alabel, i1);
            const bool same = qorder == sorder;
            const uint64_t qtip = (qb & tips) == tips ? 0x40 : (qb & tips);
            // The tip bits are relative to the label order of the two atoms. If the mapping
            // reverses that order, the bit must change: query tip 0x20 on labels 1 and 2, mapped
            // onto 7 and 4, needs 0x40 in the structure.
            const uint64_t want = same ? qtip : (qtip == 0x40 ? 0x20 : 0x40);
            if (!(sb & want)) return 0;
        }
        if (((qb & 0x6) != 0) != ((sb & 0x6) != 0)) return 0;
    }
    return 1;
}

}  // extern "C"
