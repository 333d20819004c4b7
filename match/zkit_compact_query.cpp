// Matching with a compact record as the query: the record is read in place
// through its match view and laid onto an ensemble by the shared search of
// the substructure matcher (zkit_ss_search_int.h), with the record's own
// atom and bond comparison and full-match step.  A record carries no query
// features; where the structure carries them (a query structure searched
// for its superstructures) they are applied to the record's atoms.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "match/zkit_compact_int.h"
#include "match/zkit_ss_search_int.h"
#include "objects/zkit_objects_int.h"
#include "zkit_minimol.h"
#include "zkit_search.h"
#include "zkit_ss.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_jump_undo_int.h"

using namespace zkss;
using zkcompact::field;
using zkcompact::rd32;
using zkcompact::read_ref;
using zkcompact::sfield;

// The assertion compares sizes alone, so fields that stand in a different order would pass it.
// Change the structure-side and substructure-side cell types together.
static_assert(sizeof(SSAtomMatchData) == sizeof(STAtomMatchData), "atom cells share a layout");
// As with the atom cells, equal size is what is tested here, not equal field positions.
static_assert(sizeof(SSBondMatchData) == sizeof(STBondMatchData), "bond cells share a layout");

namespace {

namespace zc = zkcompact;

// Highest element number with a counter of its own in formula_fits. The element field of a record
// has 7 bits and can reach 127. Atoms above 110 go uncounted on both sides, which makes that
// filter weaker but never makes it reject a match that fits.
constexpr int kMaxFormulaElement = 110;
// Bit of cmpflags that turns the answer for a query without atoms from 1 (matches) to 0. It is
// consulted for an empty record and again when the exclusion rules leave no record atom.
constexpr uint64_t kZeroAtomsNever = 0x800000000ull;

// The record of a match view, read in place.
struct Rec {
    // These point into the record and own nothing, so the record must outlive every copy of this
    // struct. The reference offsets stored in atoms, bonds and rings count from data, which lies
    // behind the header, and not from the start of the record.
    const unsigned char *data = nullptr, *atoms = nullptr, *bonds = nullptr, *rings = nullptr;
    int w = 1, na = 0, nb = 0, nr = 0;

    // Atoms take 12 bytes, bonds and rings 8 each, one block behind the other: with 3 atoms and 2
    // bonds the bonds start at byte 36 of data and the rings at byte 52. A view without a record
    // leaves all counts at 0, so loops over it do nothing. The pointers are copied here, so the
    // view has to be filled before a Rec is made from it.
    explicit Rec(const MinimolMatch &mm) {
        if (!mm.ce) return;
        const auto *base = reinterpret_cast<const unsigned char *>(mm.ce);
        const zc::Header h = zc::header_of(base);
        data = base + ZB_MINIMOL_HEADER_SIZE;
        atoms = data;
        bonds = data + 12 * size_t(h.na);
        rings = bonds + 8 * size_t(h.nb);
        // The width is taken from the view and not worked out again from the counts. A view whose
        // ce_reftype disagrees with its record would make each list be read with the wrong stride.
        w = mm.ce_reftype == 16 ? 2 : 1;
        na = h.na;
        nb = h.nb;
        nr = h.nr;
    }
    // The accessors from here on do no range check. Entry points test the index against na or nb
    // first, and references read from the lists rely on the record having been validated.
    uint32_t w0(int i) const { return rd32(atoms + 12 * size_t(i)); }
    uint32_t w1(int i) const { return rd32(atoms + 12 * size_t(i) + 4); }
    int element(int i) const { return int(field(w0(i), zc::A0_ELEMENT, 7)); }
    uint32_t nbonds(int i) const { return field(w0(i), zc::A0_NBONDS, 4); }
    int rbcount(int i) const { return int(field(w0(i), zc::A0_RBCOUNT, 3)); }
    int hcount(int i) const { return int(field(w0(i), zc::A0_HCOUNT, 4)); }
    int aro(int i) const { return int(field(w0(i), zc::A0_ARORING, 4)); }
    // The aliphatic count 15 stands for -1 and is added to the aromatic count: 15 with two
    // aromatic rings gives 1, 15 with none gives -1. A caller that shifts by the result has to
    // test for a negative value first.
    int rings_of(int i) const {
        const int ali = int(field(w0(i), zc::A0_ALIRING, 4));
        return (ali == 15 ? -1 : ali) + aro(i);
    }
    // The record stores the type as a small number, while the rest of the code works with one bit
    // for each type: stored 1, 2 and 5 become 1, 2 and 16. Stored 0 stays 0, so an atom without a
    // type fails every mask test.
    int qtype(int i) const {
        const uint32_t t = field(w1(i), zc::A1_ATYPE, 3);
        return t ? 1 << (t - 1) : 0;
    }
    // The field is a signed 4-bit number that is two below the charge, which gives the range -6 to
    // 9. The standard hydrogen word 0x71 holds 14 here; 14 reads as -2, and adding 2 gives charge
    // 0.
    int charge(int i) const { return sfield(w1(i), zc::A1_CHARGE, 4) + 2; }
    bool picenter(int i) const { return field(w1(i), zc::A1_PICENTER, 1) != 0; }
    // This is not a plain signed field: 7 alone stands for -1, and 4 to 6 stay positive. Using
    // sfield here would change those values.
    int stereo(int i) const {
        const int s = int(field(w1(i), zc::A1_STEREO, 3));
        return s == 7 ? -1 : s;
    }
    // A value of 0 means no isotope is given. Other values are offsets, and the mass number
    // appears after baseisotope of the element is added.
    int isotope(int i) const { return int(field(w1(i), zc::A1_ISOTOPE, 5)); }
    int molnr(int i) const { return int(field(w1(i), zc::A1_MOLNR, 7)); }
    // k must be below nbonds(i). The list holds bond indices of one or two bytes, depending on w.
    int bond_of(int i, uint32_t k) const {
        const uint32_t off = rd32(atoms + 12 * size_t(i) + 8);
        return int(read_ref(data + off + size_t(k) * size_t(w), w));
    }
    uint32_t bw(int b) const { return rd32(bonds + 8 * size_t(b)); }
    uint32_t bnatoms(int b) const { return field(bw(b), zc::B_NATOMS, 2); }
    int batom(int b, uint32_t k) const {
        const uint32_t off = rd32(bonds + 8 * size_t(b) + 4);
        return int(read_ref(data + off + size_t(k) * size_t(w), w));
    }
    // Same encoding as qtype, number to bit, but from a 4-bit field: stored 1 gives 1, stored 2
    // gives 2, stored 3 gives 4, and 0 gives no type.
    int btype(int b) const {
        const uint32_t t = field(bw(b), zc::B_BTYPE, 4);
        return t ? 1 << (t - 1) : 0;
    }
    int order(int b) const { return int(field(bw(b), zc::B_ORDERF, 3)); }
    int baro(int b) const { return int(field(bw(b), zc::B_ARORING, 3)); }
    int bringcount(int b) const { return int(field(bw(b), zc::B_RINGCOUNT, 3)); }
    int tautomeric(int b) const { return int(field(bw(b), zc::B_TAUT, 3)); }
    bool terminal(int b) const {
        const uint32_t n = bnatoms(b);
        if (!n) return false;
        return nbonds(batom(b, 0)) == 1 || nbonds(batom(b, n - 1)) == 1;
    }
    // Does some record ring of a size in the set (bits by size) hold the
    // atom?  *inring tells whether any counted ring holds it.
    bool ring_size_in(int atom, uint64_t sizes, bool *inring) const {
        *inring = false;
        // The set has one bit for each ring size, so 0x60 asks for a ring of 5 or 6 atoms. The
        // search ends at the first ring that fits. If none does, *inring lets the caller tell an
        // atom in rings of other sizes from an atom in no counted ring.
        for (int k = 0; k < nr; k++) {
            const uint32_t word = rd32(rings + 8 * size_t(k));
            const uint32_t n = field(word, zc::R_NATOMS, 8);
            // Rings without a type are not counted. Sizes of 64 and more have no bit in the set,
            // and shifting by them would be undefined, so they are passed over before the shift
            // below and do not set *inring.
            if (!field(word, zc::R_RTYPE, 4) || n >= 64) continue;
            const uint32_t off = rd32(rings + 8 * size_t(k) + 4);
            bool holds = false;
            for (uint32_t j = 0; j < n && !holds; j++)
                holds = int(read_ref(data + off + size_t(j) * size_t(w), w)) == atom;
            if (!holds) continue;
            *inring = true;
            if (sizes & (1ull << n)) return true;
        }
        return false;
    }
};

int st_element(MatchP r, const zkit_atom *s) { return iv(r->st.cd.element, s); }
int st_type(MatchP r, const zkit_atom *s) { return iv(r->st.cd.atype, s); }
bool st_normal_h(MatchP r, const zkit_atom *s) {
    return st_element(r, s) == 1 && st_type(r, s) == kTypeNormal;
}

// The result is always false, so a caller can trace and reject in one return statement. Record
// atoms are traced as index + 1, the same numbering MiniQuery::label gives.
bool trace_fail(const char *what, int q, const zkit_atom *s, MatchP r) {
    if (traced())
        ZBtrace(ZB_TRACE_SS, "failed extended atom check for ss atom %d st atom %ld (%s)", q + 1,
                label(r->st.cd.alabel, s), what);
    return false;
}

// Strangeness of a record atom as a start atom: hydrogens and atoms of other
// types than normal rate -1.
int strangeness(const Rec &rec, int i) {
    // A higher value makes a better start atom. Elements other than carbon, nitrogen and oxygen
    // rate 100 times their number, so chlorine gets 1700 and comes before nitrogen with one
    // hydrogen, which gets 15.
    if (rec.qtype(i) != kTypeNormal || rec.element(i) == 1) return -1;
    switch (rec.element(i)) {
        case 6: {
            // Carbon with a hydrogen count of 3 and four single bonds rates (3 + 1) * 4 = 16.
            // Carbon without hydrogens, with three bonds of which one is double, rates 3 + 4 = 7,
            // as bonds of order above 1 add the square of their order.
            int v = (rec.hcount(i) + 1) * int(rec.nbonds(i));
            for (uint32_t k = 0; k < rec.nbonds(i); k++) {
                const int o = rec.order(rec.bond_of(i, k));
                if (o > 1) v += o * o;
            }
            return v;
        }
        case 7: return rec.hcount(i) + 14;
        case 8: return rec.hcount(i) + 10;
        default: return rec.element(i) * 100;
    }
}

// The match view of a full-layout record.
void fill_view(const CompactEns *record, MinimolMatch *view) {
    // The view gets pointers into the record and no copy. The const casts are needed because its
    // fields are not const. The reference type follows the same rule as the sizes of the record:
    // 255 atoms and 255 bonds still give 8 bits, and 256 of either give 16.
    const auto *base = reinterpret_cast<const unsigned char *>(record);
    const zc::Header h = zc::header_of(base);
    unsigned char *data = const_cast<unsigned char *>(base) + ZB_MINIMOL_HEADER_SIZE;
    view->ce = const_cast<CompactEns *>(record);
    view->ce_atoms = reinterpret_cast<CompactAtom *>(data);
    view->ce_bonds = reinterpret_cast<CompactBond *>(data + 12 * size_t(h.na));
    view->ce_rings = reinterpret_cast<CompactRing *>(data + 12 * size_t(h.na) + 8 * size_t(h.nb));
    view->ce_reftype = zc::ref_width(h.na, h.nb) == 1 ? 8 : 16;
}

}  // namespace

extern "C" {

// Fills the view and makes one match cell for each record atom and bond. The outputs are cleared
// first, so they are null after every return of 0. Cells handed out belong to the caller, and an
// array whose output pointer is null is freed again here.
int ZBinitMinimolMatchInfo(const CompactEns *record, MinimolMatch *view, void **atoms,
                           void **bonds) {
    if (atoms) *atoms = nullptr;
    if (bonds) *bonds = nullptr;
    if (!record || !view) return 0;
    fill_view(record, view);
    const zc::Header h = zc::header_of(reinterpret_cast<const unsigned char *>(record));
    // The one extra cell keeps the request above zero bytes for a record without bonds, so a null
    // result can be read as a lack of memory.
    auto *a = static_cast<SSAtomMatchData *>(ZBcalloc(sizeof(SSAtomMatchData) * (size_t(h.na) + 1)));
    auto *b = static_cast<SSBondMatchData *>(ZBcalloc(sizeof(SSBondMatchData) * (size_t(h.nb) + 1)));
    if (!a || !b) {
        ZBfree(a);
        ZBfree(b);
        return 0;
    }
    // Every atom starts as taking part and without a partner. The partner index has to be set to
    // -1, because the 0 left by the cleared memory would name structure atom 0.
    for (int i = 0; i < h.na; i++) {
        a[i].aused = 1;
        a[i].aist = -1;
    }
    for (int i = 0; i < h.nb; i++) {
        b[i].bused = 1;
        b[i].bist = -1;
    }
    if (atoms) *atoms = a;
    else ZBfree(a);
    if (bonds) *bonds = b;
    else ZBfree(b);
    return 1;
}

int ZBmatchSSMinimolQueryAtomTypes(void) { return 1; }

// The second half of the atom test, run after ZBmatchSSMinimolAtom has settled types and elements.
// The cmpflags rules on rings, charge, isotope and aromaticity come first, and then the demands
// that query data of the structure atom make on the record atom. With tree set, the tests of
// charge, isotope, stereo and ring pattern are left out. Returns 1 to accept and 0 to reject.
int ZBextendedSSMinimolAtomCheck(zkit_atom *s, int q, MatchP r, int tree) {
    if (!s || !r || !r->ss.mm.ce) return 0;
    const Rec rec(r->ss.mm);
    if (q < 0 || q >= rec.na) return 0;
    CoreMatchData &sc = r->st.cd;
    const uint64_t cf = r->cmpflags;
    const int sring = iv(sc.aringcnt, s);
    const int R = rec.rings_of(q), A = rec.aro(q);
    if ((r->exclflags & 0x1) && sring) return 0;
    // The ring rules differ in how they treat a record atom in no ring. Take R = 0, one bond, and
    // a structure atom in 2 rings: 0x20000 rejects it for the unequal counts, 0x2000000000000000
    // rejects it as a chain atom on a ring atom, and 0x10000 lets it pass, because a terminal
    // record atom may turn out to be part of a ring in the structure.
    if ((cf & 0x20000) && sring != R) return 0;
    if ((cf & 0x400000000000ull) && R && !sring) return 0;
    if ((cf & 0x10000) && sring != R && (R || rec.nbonds(q) > 1)) return 0;
    if ((cf & 0x2000000000000000ull) && !R && sring) return 0;
    const int qch = rec.charge(q), sch = iv(sc.chrg, s);
    if (!tree) {
        // A neutral record atom makes no demand, so it also lands on a charged structure atom. A
        // difference in charge counts only when the record atom carries one.
        if ((cf & 0x2) && qch && qch != sch) return trace_fail("charge difference", q, s, r);
        if ((cf & 0x100) && rec.isotope(q)) {
            const int z = rec.element(q);
            // The offset table ends at element 103 while the field reaches 127. For elements
            // beyond the table the mass stays 0, and an atom with an isotope label is then
            // rejected below.
            const int mass = z < 104 ? rec.isotope(q) + zc::baseisotope[z] : 0;
            if (!r->st.has_iso || !mass || iv(r->st.iso, s) != mass) return 0;
        }
    }
    const int M = aromatic_measure(r, s);
    if ((cf & 0x100000) && !A && M && iv(sc.aisaromatic, s))
        return trace_fail("aliphatic on aro", q, s, r);
    if ((cf & 0x200000000ull) && !tree && !(r->ignoreflags & 0x1) && M)
        return trace_fail("aliphatic ss on aromatic st", q, s, r);
    // Without query data on the structure the decision ends here. One aromatic rule is left: under
    // 0x8, and without 0x400, the record atom may not have more aromatic rings than
    // aromatic_measure reports for the structure atom.
    if (!sc.has_aquery) {
        if (A > M && (cf & 0x8) && !(cf & 0x400) && !(r->ignoreflags & 0x1)) return 0;
        return 1;
    }
    const MatchPropFieldCache &pf = r->pfcache;
    const Compound *sq = aquery(sc, s);
    uint64_t F = bits_field(sq, pf.aquery_flags_idx);
    // Under this flag a structure atom that is not marked aromatic counts as marked aliphatic. The
    // change is made in the local copy F, which the tests below read, and not in the stored query
    // data.
    if ((cf & 0x200000000ull) && !(F & kAqAromatic)) F |= kAqAliphatic;
    if (!tree) {
        if ((F & kAqCharge) && qch != sch) return trace_fail("charge difference", q, s, r);
        if ((F & kAqStereo) && !rec.stereo(q)) return 0;
    }
    const int sbonds = static_cast<int>(s->nabonds), qbonds = static_cast<int>(rec.nbonds(q));
    // The first flag wants equal bond counts, the second wants more bonds on the structure atom: 3
    // against 2 fails the first and passes the second. An atom that carries both flags accepts
    // nothing.
    if ((F & kAqFilledValence) && sbonds != qbonds) return 0;
    if ((F & kAqUnfilledValence) && !(sbonds > qbonds)) return 0;
    if (!tree && !(r->ignoreflags & 0x1)) {
        // The demand applies when exactly one of the two bits is set. Both bits together, or
        // neither, accept aromatic and aliphatic record atoms alike.
        const uint64_t ar = F & (kAqAromatic | kAqAliphatic);
        if (ar == kAqAromatic && !A) return trace_fail("aromatic ss on aliphatic st", q, s, r);
        if (ar == kAqAliphatic && A) return trace_fail("aliphatic ss on aromatic st", q, s, r);
    }
    if ((F & kAqPicenter) && !rec.picenter(q)) return 0;
    if (!ligand_constraints(r, sc, false, nullptr, s, F)) return 0;
    if (tree || (r->ignoreflags & 0x4)) return 1;
    const uint64_t rc = bits_field(sq, pf.aquery_rc_idx);
    // rc has one bit for each permitted ring count, so 0b110 accepts one or two rings, and 0 asks
    // for nothing. R can be -1, hence the range test before the shift.
    if (rc && !(R >= 0 && R < 64 && (rc & (1ull << R)))) return 0;
    // Bits 1 and 2 are dropped, as there are no rings of those sizes. What remains is read in
    // three ways: bit 0 alone wants a chain atom, all bits from 3 upward want a ring atom of any
    // size, and every other set lists sizes. The set 0x61 accepts a ring of 5 or 6, or an atom in
    // no ring.
    const uint64_t rs = bits_field(sq, pf.aquery_rs_idx) & ~6ull;
    if (rs == 1) {
        if (R) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "expected chain atom %d in a ring", q + 1);
            return 0;
        }
    } else if (rs && (rs & ~7ull) == ~7ull) {
        if (!R) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "expected ring atom %d not in a ring", q + 1);
            return 0;
        }
    } else if (rs) {
        if (traced())
            ZBtrace(ZB_TRACE_SS, "check ring pattern %lu on substructure atom %d",
                    static_cast<unsigned long>(rs), q + 1);
        bool inring = false;
        // The second half honours bit 0 in a mixed set: an atom that is in no counted ring passes,
        // while an atom in a ring of an unlisted size does not.
        if (!rec.ring_size_in(q, rs, &inring) && !((rs & 1) && !inring)) return 0;
    }
    const uint64_t rb = bits_field(sq, pf.aquery_rbcount_idx);
    // The ring bond count is a 3-bit field, so the shift is at most 7.
    if (rb && !(rb & (1ull << rec.rbcount(q)))) return 0;
    return 1;
}

int ZBsetSSMinimolMatchMemoryBit(int q, zkit_atom *s, MatchP r, int result);

// Decides whether record atom q may lie on structure atom s. The order is: exclusions by query
// data, the remembered result, the hydrogen exclusions, and then a case for each type of the
// record atom. prev matters just to the superatom case, where it is the structure atom from which
// s was reached.
int ZBmatchSSMinimolAtom(zkit_atom *s, int q, zkit_atom *prev, int, MatchP r, int,
                         int usememory) {
    if (!s || !r || !r->ss.mm.ce || !r->ss.amatch) return 0;
    const Rec rec(r->ss.mm);
    if (q < 0 || q >= rec.na) return 0;
    CoreMatchData &sc = r->st.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    const uint64_t cf = r->cmpflags;
    const Compound *sq = aquery(sc, s);
    if (sq) {
        if (bits_field(sq, pf.aquery_flags_idx) & kAqDontmatch) return 0;
        if ((r->exclflags & 0x10) && int_field(sq, pf.aquery_rgmember_idx)) return 0;
    }
    const int Q = rec.qtype(q);
    SSAtomMatchData &md = r->ss.amatch[q];
    // The answer for a superatom depends on prev and on which neighbours are matched at the
    // moment, so it may change during one search and must not be remembered for the pair.
    const bool memo = usememory && Q != kTypeSuper;
    int remembered = 0;
    if (memo && memory_lookup(md, static_cast<int>(s->idx), &remembered)) return remembered;
    if ((r->exclflags & 0x40) && Q == kTypeNormal && rec.element(q) == 1) return 0;
    if ((r->exclflags & 0x80) && st_normal_h(r, s)) return 0;
    int S = st_type(r, s);
    bool tree = false;
    // A structure atom with a query expression is handled as a search atom whatever its own type,
    // and tree makes the extended check skip the tests named there.
    if ((cf & 0x4000000) && query_tree(sq, pf.aquery_query_idx)) {
        S = kTypeSearch;
        tree = true;
    }
    // Looking up needs usememory alone, but storing needs the cmpflags bit as well. Without that
    // bit, results put there by ZBsetSSMinimolMatchMemoryBit are still used.
    const bool keep = memo && (cf & 0x80000000000ull);
    auto stored = [&](int v) {
        if (keep) memory_store(md, r, static_cast<int>(s->idx), v);
        return v;
    };
    switch (Q) {
        case kType3D: return S == kType3D;
        case kTypeSuper: {
            if (S == kTypeSuper) return 1;
            if (S != kTypeNormal || !prev) return 0;
            // A superatom takes any normal atom other than hydrogen at once. A hydrogen is a last
            // resort: it is accepted when every normal heavy neighbour of prev across a normal
            // bond is already matched, and the 0x20000000000 flag forbids it even then.
            if (st_element(r, s) != 1) return 1;
            for (uint32_t i = 0; i < prev->nabonds; i++) {
                zkit_bond *b = prev->bonds[i];
                if (iv(sc.btype, b) != kBondNormal) continue;
                zkit_atom *n = other(b, prev);
                if (!n || st_type(r, n) != kTypeNormal || st_element(r, n) == 1) continue;
                if (!r->st.amatch[n->idx].amatched) return 0;
            }
            return (cf & 0x20000000000ull) ? 0 : 1;
        }
        case kTypeNormal:
            // Elements are not compared for a search atom of the structure, since its query data
            // decide. Without such data it accepts every normal record atom.
            if (S == kTypeSearch) {
                if (r->exclflags & 0x8) return 0;
                if (!sc.has_aquery) return 1;
                return stored(ZBextendedSSMinimolAtomCheck(s, q, r, tree));
            }
            // As with an ensemble query: a normal atom goes only on normal
            // and search atoms.
            if (S != kTypeNormal) return 0;
            // With 0x200000000000 elements are not compared at all. With 0x10000000000 hydrogen
            // and carbon must still agree, and the other elements form one group: nitrogen on
            // oxygen passes, nitrogen on carbon does not. Without either flag the elements must be
            // equal.
            if (!(cf & 0x200000000000ull)) {
                const int se = st_element(r, s), qe = rec.element(q);
                const bool ok = (cf & 0x10000000000ull)
                                    ? ((se == 1 || se == 6) ? qe == se : qe != 1 && qe != 6)
                                    : se == qe;
                if (!ok) return stored(0);
            }
            return stored(ZBextendedSSMinimolAtomCheck(s, q, r, tree));
        case kTypeSearch:
            // A record has no query data to compare a search atom by.
            if (S == kTypeSearch) return stored(0);
            return 0;
        default: return Q == S;
    }
}

// Writes one result into the memory of a record atom. A result of -1 asks for it to be worked out
// here. Returns 0 when the arguments are not usable or the memory cannot be prepared, and
// otherwise 1, whatever the match result is.
int ZBsetSSMinimolMatchMemoryBit(int q, zkit_atom *s, MatchP r, int result) {
    if (!s || !r || !r->ss.amatch || !r->ss.mm.ce || q < 0 || q >= Rec(r->ss.mm).na) return 0;
    SSAtomMatchData &md = r->ss.amatch[q];
    if (!memory_prepare(md, r)) return 0;
    // usememory is 0, so the test neither reads nor writes the memory that is being set up.
    if (result == -1) result = ZBmatchSSMinimolAtom(s, q, nullptr, -1, r, 0, 0);
    if (traced())
        ZBtrace(ZB_TRACE_SS, "set-up prematch between SS atom %d and ST atom %ld: %d", q + 1,
                label(r->st.cd.alabel, s), result);
    memory_store(md, r, static_cast<int>(s->idx), result);
    return 1;
}

// Decides whether record bond qb may lie on structure bond s. Exclusions and ring counts come
// first, then the type of the record bond, and last the aromatic state and the order. The steps on
// order depend on sa and qa being final, so their sequence matters.
int ZBmatchSSMinimolBond(zkit_bond *s, int qb, MatchP r) {
    if (!s || !r || !r->ss.mm.ce) return 0;
    const Rec rec(r->ss.mm);
    if (qb < 0 || qb >= rec.nb) return 0;
    CoreMatchData &sc = r->st.cd;
    const uint64_t cf = r->cmpflags;
    const int srings = iv(sc.bringcnt, s), qrings = rec.bringcount(qb);
    // True when one end of the structure bond has no other bond. Under 0x4000000000 such bonds
    // have their order compared even without the general flag 0x8.
    const bool sterm = [&] {
        for (uint32_t i = 0; i < s->nbatoms; i++)
            if (s->atoms[i] && s->atoms[i]->nabonds == 1) return true;
        return false;
    }();
    if ((r->exclflags & 0x2) && srings) return 0;
    if ((r->exclflags & 0x100) && bits_field(bquery(sc, s), r->pfcache.bquery_order_idx))
        return 0;
    if ((cf & 0x1000000000ull) && !qrings && srings) return 0;
    if ((cf & 0x800) && srings != qrings) return 0;
    // The counts may differ when the record bond is in no ring and at most one of its atoms has
    // further bonds. In a record chain of four atoms an end bond may lie on a ring bond, and the
    // middle bond, with two bonds at both ends, may not.
    if ((cf & 0x1000) && srings != qrings) {
        const uint32_t n = rec.bnatoms(qb);
        int multi = 0;
        for (uint32_t k = 0; k < n; k++) multi += rec.nbonds(rec.batom(qb, k)) > 1;
        if (qrings || multi > 1) return 0;
    }
    const bool stauto = iv(sc.tautobd, s) != 0, qtauto = rec.tautomeric(qb) != 0;
    if ((cf & 0x200) && (r->exclflags & 0x4) && stauto) return 0;
    const int T = rec.btype(qb), stt = iv(sc.btype, s);
    int so = iv(sc.border, s), qo = rec.order(qb);
    // A no-bond in the record accepts everything but a normal bond. A link is accepted unless a
    // strict order flag meets an order above 1. Three types go on to the tests of aromaticity and
    // order, and the remaining ones are accepted here.
    switch (T) {
        case kBondNobond: return stt == kBondNormal ? 0 : 1;
        case kBondLink:
            if ((cf & 0x8) && so > 1) return 0;
            if ((cf & 0x4000000000ull) && sterm && so > 1) return 0;
            return 1;
        case kBondNormal: case kBondComplex: case kBondIonic: break;
        default: return 1;
    }
    // sa and qa have three states: 0 for not aromatic, 1 for aromatic, and 2 for a ring bond
    // between two pi centres, which is set under flag 0x80000. The rules below treat 1 and 2
    // differently.
    int sa = iv(sc.bisaromatic, s) ? 1 : 0, qa = rec.baro(qb) ? 1 : 0;
    if (cf & 0x80000) {
        if (!sa && srings && s->nbatoms == 2) {
            // The property is fetched for the first bond that needs it. has_apicenter is 0 before
            // that, 1 when the property is there and -1 when it could not be had. The -1 keeps the
            // request from being repeated for every bond, and such bonds are then rejected.
            if (!sc.has_apicenter) {
                ZBinitPac(&sc.apicenter, r->errfunc);
                sc.has_apicenter = ZBneed(ZBPROP(zkcodes::kA_PICENTER), major(sc.ep), NEED_QUIET,
                                          r->errfunc, &sc.apicenter) ? 1 : -1;
            }
            if (sc.has_apicenter < 0) return 0;
            if (iv(sc.apicenter, s->atoms[0]) > 1 && iv(sc.apicenter, s->atoms[1]) > 1) sa = 2;
        }
        if (!qa && qrings && rec.bnatoms(qb) == 2 && rec.picenter(rec.batom(qb, 0)) &&
            rec.picenter(rec.batom(qb, 1)))
            qa = 2;
    }
    // Complex and ionic bonds can have order 0. They are compared as single bonds, so they fit
    // each other and a normal single bond under a strict order rule.
    if (stt == kBondComplex || stt == kBondIonic) so = so < 1 ? 1 : so;
    if (T == kBondComplex || T == kBondIonic) qo = qo < 1 ? 1 : qo;
    // Orders count when a strict flag applies to this bond, and otherwise any pair passes. Two
    // exceptions exist for unequal orders: single and double may be exchanged on a tautomeric bond
    // under 0x200, and orders that differ by one are accepted for a charge-separated form unless
    // 0x20 is set.
    auto order_rule = [&]() {
        const bool strict = (cf & 0x8) || ((cf & 0x4000000000ull) && sterm) ||
                            ((cf & 0x2000000000000ull) && qo > 1);
        if (!strict || so == qo) return true;
        if ((cf & 0x200) && (so == 1 || so == 2) && (qo == 1 || qo == 2) && (stauto || qtauto))
            return true;
        if (cf & 0x20) return false;
        // The side with the lower order must carry the charges +1 and -1. A record N=O of order 2
        // fits a structure bond of order 1 between N+ and O-, as 2 = 1 + 1 and the product of the
        // charges is -1.
        if (qo == so + 1) return s->nbatoms == 2 &&
                                 iv(sc.chrg, s->atoms[0]) * iv(sc.chrg, s->atoms[1]) == -1;
        if (so == qo + 1)
            return rec.bnatoms(qb) == 2 &&
                   rec.charge(rec.batom(qb, 0)) * rec.charge(rec.batom(qb, 1)) == -1;
        return false;
    };
    if (stt == kBondLink) {
        if ((cf & 0x8) && qo > 1) return 0;
        if ((cf & 0x4000000000ull) && sterm && qo > 1) return 0;
    } else {
        const bool f1 = (cf & 0x100000000ull) != 0, f2 = (cf & 0x2000) != 0;
        int odd = 0, even = 0;
        // The ring sizes are asked for when exactly one of the two flags is set. With both flags
        // every aromatic bond is exempt, and with neither none is, so the call would change
        // nothing.
        if (sa && f1 != f2) ZBgetRingOddEvenStatus(s, r, &odd, &even);
        // With aromaticity ignored, a single or double structure bond under an aromatic record
        // bond counts as aromatic. This has to come before the tests below and before the last
        // one, which would otherwise reject it.
        if (!sa && qa == 1 && (r->ignoreflags & 0x1) && (so == 1 || so == 2)) sa = 1;
        const bool exempt = (f1 && f2) || (f1 && odd && !even) || (f2 && even && !odd);
        if (sa && !exempt) {
            // On an aromatic structure bond the orders are not compared, as its single or double
            // bond is a matter of notation. A record bond above order 2 is rejected, and flags can
            // reject record bonds that are outside rings or not aromatic. With sa = 2 the bond is
            // accepted without these tests.
            if (sa == 1) {
                if ((cf & 0x8000) && !qrings) return 0;
                if ((cf & 0x40) && qo == 1 && !qa) return 0;
                if ((cf & 0x80) && qo == 2 && !qa) return 0;
                if (qo > 2) return 0;
            }
        } else if (!order_rule()) {
            return 0;
        }
    }
    // An aromatic record bond needs an aromatic or pi-centre structure bond when orders are
    // strict, unless 0x400 relaxes this. Equal orders in order_rule are not enough.
    if (qa == 1 && !sa && (cf & 0x8) && !(cf & 0x400)) return 0;
    return 1;
}

// Counts the atoms that take part in the molecule of q, by molecule number. Tautomeric hydrogens
// were taken out of the match by prepare_record_tauto, so they are missing from the result and
// reported through *tautoh.
int ZBgetMinimolSubstructureFragmentSize(MatchP r, int q, int, int *tautoh) {
    if (tautoh) *tautoh = 0;
    if (!r || !r->ss.mm.ce || !r->ss.amatch) return 0;
    const Rec rec(r->ss.mm);
    if (q < 0 || q >= rec.na) return 0;
    const int mol = rec.molnr(q);
    int n = 0, h = 0;
    for (int i = 0; i < rec.na; i++) {
        if (rec.molnr(i) != mol) continue;
        if (r->ss.amatch[i].aused && (rec.qtype(i) & (kTypeNormal | kTypeSearch | kTypeSuper))) n++;
        for (int k = 0; k < r->ss.cd.ntautoh; k++)
            if (r->ss.cd.tautohlist[k].aih == i) h++;
    }
    if (tautoh) *tautoh = h;
    return n;
}

int ZBfindStrangeMinimolAtom(SSAtomMatchData *cells, const CompactEns *record, MatchP r,
                             AnchorTable *anchors) {
    (void)anchors;
    if (!cells || !record || !r) return -1;
    MinimolMatch view = r->ss.mm;
    // The view of the match is preferred. If it is still empty, a local one is made from the
    // record and r stays unchanged.
    if (!view.ce) fill_view(record, &view);
    const Rec rec(view);
    int best = -1, bestv = 0;
    for (int i = 0; i < rec.na; i++) {
        if (!cells[i].aused || cells[i].amatched) continue;
        const int v = strangeness(rec, i);
        // The first free atom is taken whatever its value, so a record of hydrogens alone, all
        // rated -1, still gets a start atom. The strict comparison keeps the lowest index among
        // equals. The result is -1 when no atom is free.
        if (best < 0 || v > bestv) {
            best = i;
            bestv = v;
        }
    }
    if (traced()) {
        if (best >= 0)
            ZBtrace(ZB_TRACE_SS, "select ss atom %d as most exclusive atom with strangeness %d",
                    best + 1, bestv);
        else
            ZBtrace(ZB_TRACE_SS, "no strangest atom found!");
    }
    return best;
}

}  // extern "C"

namespace {

using namespace zkss::search;

// The query side of a compact record for the shared search.
struct MiniQuery {
    // The shared search knows atoms and bonds of the query by index, and this struct answers its
    // questions from the record and from the match cells in r. It owns neither, and r->ss.mm must
    // be filled before it is made.
    MatchP r;
    Rec rec;
    // The plain sequence 0 to na - 1. It also lists atoms that are left out of the match;
    // takes_part tells them apart.
    std::vector<int> order;
    int startatom;

    MiniQuery(MatchP m, int start) : r(m), rec(m->ss.mm), startatom(start) {
        order.resize(size_t(rec.na));
        for (int i = 0; i < rec.na; i++) order[size_t(i)] = i;
    }
    // A record has no atom or bond objects to point to, so both pointers are null and the index
    // has to serve.
    zkit_atom *atom_ptr(int) const { return nullptr; }
    zkit_bond *bond_ptr(int) const { return nullptr; }
    size_t atom_slots() const { return size_t(rec.na); }
    size_t bond_slots() const { return size_t(rec.nb); }
    const std::vector<int> &atoms() const { return order; }
    int start() const { return startatom; }
    bool takes_part(int q) const { return r->ss.amatch[q].aused != 0; }
    uint32_t nbonds(int q) const { return rec.nbonds(q); }
    int bond(int q, uint32_t k) const { return rec.bond_of(q, k); }
    // The result is -1 for a bond that does not have exactly two atoms and for a partner without a
    // type, so a walk does not step onto either.
    int other(int b, int q) const {
        if (rec.bnatoms(b) != 2) return -1;
        const int a0 = rec.batom(b, 0), a1 = rec.batom(b, 1);
        const int x = a0 == q ? a1 : a0;
        return rec.qtype(x) ? x : -1;
    }
    // A bond can be followed when it takes part, has two atoms and is normal, complex or ionic.
    // Bonds of the no-bond type are kept out here and reported by absent_bond.
    bool usable_bond(int b) const {
        if (b < 0 || !r->ss.bmatch[b].bused || rec.bnatoms(b) != 2) return false;
        return (rec.btype(b) & (kBondNormal | kBondComplex | kBondIonic)) != 0;
    }
    bool absent_bond(int b) const { return rec.btype(b) == kBondNobond && rec.bnatoms(b) == 2; }
    bool counted_bond(int) const { return true; }
    long label(int q) const { return q + 1; }
    bool match_atom(zkit_atom *s, int q, zkit_atom *scentre, int fragment, int memory) const {
        return ZBmatchSSMinimolAtom(s, q, scentre, -1, r, fragment, memory) != 0;
    }
    bool match_bond(zkit_bond *c, int b, int, zkit_atom *) const {
        return ZBmatchSSMinimolBond(c, b, r) != 0;
    }
    int bond_type(int b) const { return rec.btype(b); }
    int bond_order(int b) const { return rec.order(b); }
    bool bond_aromatic(int b) const { return rec.baro(b) != 0; }
    bool tauto_h_counts(const TautoHList &) const { return true; }
    // An anchor naming both sides pins the record atom (by index) to its
    // structure atom.
    zkit_atom *pinned_start(int q) const {
        // Both sides of the table must hold anchors. sslabel is compared with the record index,
        // and ssatom is tested just for being set. The first anchor for q decides, and null leaves
        // the start atom free.
        const AnchorTable *t = r->atable;
        if (!t || !t->anchors || t->stanchorcnt <= 0 || t->ssanchorcnt <= 0) return nullptr;
        for (int i = 0; i < t->nanchor; i++)
            if (t->anchors[i].ssatom && t->anchors[i].sslabel == q) return t->anchors[i].statom;
        return nullptr;
    }
    static int end_of(MiniQuery &qs, int b, int k) { return qs.rec.batom(b, uint32_t(k)); }
    int full_match(Run<MiniQuery> &run);
};

void record_hits(MatchP r, const Rec &rec);

// Fills a slot for a ligand that is not present as an atom. Being the largest 32-bit signed value,
// it cannot be mistaken for a record index, which stays below 16383.
constexpr long kImplicitLigand = 2147483647;

// The normal-bond neighbours of record atom a but x, in bond-list order.
int record_ligands(const Rec &rec, int a, int x, int *out, int max) {
    // Pass -1 as x to leave out nothing. The order of the list matters, because the parity of a
    // stereo centre is taken from it. More than max ligands give -1 and not a shortened list.
    int n = 0;
    for (uint32_t k = 0; k < rec.nbonds(a); k++) {
        const int b = rec.bond_of(a, k);
        if (rec.btype(b) != kBondNormal || rec.bnatoms(b) != 2) continue;
        const int y = rec.batom(b, 0) == a ? rec.batom(b, 1) : rec.batom(b, 0);
        if (y == x) continue;
        if (n == max) return -1;
        out[n++] = y;
    }
    return n;
}

// The record ligands of a (all but x) and the labels of their images for
// a stereo comparison, want entries each (an implicit ligand appended as
// needed): a record ligand without image (a hydrogen left out) pairs with
// the one structure ligand of s (but sx) that is no image.  False when the
// neighbourhood is not mapped completely.
bool stereo_ligands(MatchP r, const Rec &rec, int a, int x, zkit_atom *s, zkit_atom *sx, int want,
                    int *idx, int *lab) {
    // The room for 4 entries is the upper limit for want; the callers pass 4 for a tetrahedral
    // centre and 2 for one end of a double bond or chain.
    int lig[4];
    const int n = record_ligands(rec, a, x, lig, want);
    if (n < 0) return false;
    zkit_atom *spare = nullptr;
    int nspare = 0, nst = 0;
    for (uint32_t i = 0; i < s->nabonds; i++) {
        zkit_bond *b = s->bonds[i];
        if (!b || b->nbatoms != 2 || iv(r->st.cd.btype, b) != kBondNormal) continue;
        zkit_atom *y = zkss::other(b, s);
        if (!y || y == sx) continue;
        nst++;
        const STAtomMatchData &m = r->st.amatch[y->idx];
        // A structure neighbour counts as paired when it is the image of one of the listed
        // ligands. Every other one is spare, and what follows works when at most one ligand has to
        // be paired by elimination.
        if (m.amatched && m.aiss >= 0) {
            bool mine = false;
            for (int k = 0; k < n && !mine; k++) mine = lig[k] == m.aiss;
            if (mine) continue;
        }
        spare = y;
        nspare++;
    }
    if (nst > want) return false;
    int unmapped = 0;
    for (int k = 0; k < n; k++) {
        idx[k] = lig[k];
        zkit_atom *img = r->ss.amatch[lig[k]].apst;
        if (img) {
            lab[k] = static_cast<int>(zkss::label(r->st.cd.alabel, img));
        } else {
            // A single ligand without image can be paired with a single spare neighbour. With two
            // unmapped ligands, or with two spares, the pairing would be ambiguous.
            if (++unmapped > 1 || nspare != 1) return false;
            lab[k] = static_cast<int>(zkss::label(r->st.cd.alabel, spare));
        }
    }
    // These are slots the record has no atom for. With three mapped ligands and a structure atom
    // that has four, the fourth slot pairs the implicit ligand with the spare neighbour. If the
    // structure also has three, both sides get the implicit value, and the parities remain
    // comparable.
    for (int k = n; k < want; k++) {
        idx[k] = static_cast<int>(kImplicitLigand);
        if (nspare - unmapped == 1 && !unmapped) {
            lab[k] = static_cast<int>(zkss::label(r->st.cd.alabel, spare));
            unmapped = 1;
        } else if (nspare - unmapped == 0) {
            lab[k] = static_cast<int>(kImplicitLigand);
        } else {
            return false;
        }
    }
    return true;
}

int sort_parity(int *v, int n) { return ZBparitySort(v, n); }

// An allene centre of the record (the middle atom of an odd cumulated
// chain) against its image, the middle atom of the structure's chain: the
// ligands of the two record chain ends (slots 0-1 and 2-3) and the labels
// of their images, against the two descriptors.  False rejects; a chain
// that is no such pair of centres, or whose end ligands are not all
// mapped, is not tested.
bool allene_ok(MatchP r, const Rec &rec, int q, int d, zkit_atom *s) {
    int centre = -1, e[2] = {-1, -1}, v[2][2] = {{-1, -1}, {-1, -1}};
    const int nq = ZBgetMinimolAlleneAtoms(q, &r->ss.mm, &centre, &e[0], &v[0][0], &v[0][1], &e[1], &v[1][0],
                                           &v[1][1]);
    // For an even chain the walk reports a bond index in centre, so the length must be odd before
    // centre is compared with q. Chains that fail this are accepted untested.
    if (nq <= 0 || !(nq & 1) || centre != q || e[0] < 0 || e[1] < 0) return true;
    CoreMatchData &sc = r->st.cd;
    zkit_chemobj *scentre = nullptr;
    zkit_atom *se[2], *sv[2][2];
    const int ns = ZBgetAlleneAtoms(s, &r->st.allene, &sc.btype, &sc.border, &scentre, &se[0], &sv[0][0],
                                    &sv[0][1], &se[1], &sv[1][0], &sv[1][1]);
    if (ns <= 0 || !(ns & 1) || scentre != zkss::obj(s)) return true;
    const int ds = iv(sc.astereo, s);
    // A structure centre without a descriptor neither agrees nor disagrees. The flag decides
    // whether it is accepted.
    if (!ds) return (r->cmpflags & 0x800000000000ull) != 0;
    int idx[4], lab[4];
    for (int end = 0; end < 2; end++) {
        zkit_atom *ie = r->ss.amatch[e[end]].apst;
        zkit_atom *in = v[end][0] >= 0 ? r->ss.amatch[v[end][0]].apst : nullptr;
        if (!ie || !in || !stereo_ligands(r, rec, e[end], v[end][0], ie, in, 2, idx + 2 * end, lab + 2 * end))
            return true;
    }
    // Each descriptor is multiplied by the parity of its own ligand list, which removes the
    // influence of the listing order. With d = 1, ds = -1 and both parities 1, the product is -1
    // and the centre is rejected.
    return d * sort_parity(idx, 4) * ds * sort_parity(lab, 4) >= 0;
}

// Stereo of a complete mapping (cmpflags 0x200004): tetrahedral record
// centres and record double bonds with a descriptor agree with their
// images' label stereo, allene centres through their chain ends.
// Square-planar centres are not compared.
bool stereo_ok(MatchP r, const Rec &rec) {
    // Without one of the two flag bits, or without atom stereo data on the structure, any mapping
    // passes.
    if (!(r->cmpflags & 0x200004) || !r->st.cd.has_astereo) return true;
    for (int q = 0; q < rec.na; q++) {
        const int d = rec.stereo(q);
        if (d != 1 && d != -1) continue;
        zkit_atom *s = r->ss.amatch[q].apst;
        if (!s) continue;
        if (field(rec.w1(q), zc::A1_ALLENE, 2)) {
            if (!allene_ok(r, rec, q, d, s)) return trace_reject("match rejected because of allene system mismatch");
            continue;
        }
        int idx[4], lab[4];
        if (!stereo_ligands(r, rec, q, -1, s, nullptr, 4, idx, lab)) {
            if (traced())
                ZBtrace(ZB_TRACE_SS,
                        "ignore stereochemistry around ss atom %d because of incompletely mapped "
                        "neighborhood",
                        q + 1);
            continue;
        }
        // The sign test is the one used for allenes, but a structure descriptor of 0 makes the
        // product 0, so an undefined structure centre passes here.
        const int v = d * sort_parity(idx, 4) * iv(r->st.cd.astereo, s) * sort_parity(lab, 4);
        if (v < 0) return trace_reject("atom stereo match for sphere failed");
    }
    for (int b = 0; b < rec.nb; b++) {
        // The 2-bit field is signed: 1 stays 1, 3 reads as -1, and 0 means the bond has no
        // descriptor.
        const int d = sfield(rec.bw(b), zc::B_STEREO, 2);
        if (!d || rec.bnatoms(b) != 2) continue;
        const int e1 = rec.batom(b, 0), e2 = rec.batom(b, 1);
        zkit_atom *s1 = r->ss.amatch[e1].apst, *s2 = r->ss.amatch[e2].apst;
        zkit_bond *c = r->ss.bmatch[b].bpst;
        if (!s1 || !s2 || !c) continue;
        int i1[2], l1[2], i2[2], l2[2];
        // Each end lists its ligands without the other end of the bond, so two slots suffice for
        // each. The record lists and the label lists must both be complete before their parities
        // can be compared.
        if (!stereo_ligands(r, rec, e1, e2, s1, s2, 2, i1, l1) ||
            !stereo_ligands(r, rec, e2, e1, s2, s1, 2, i2, l2)) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "premature bond stereo check detected, postponing");
            continue;
        }
        const int v = d * sort_parity(i1, 2) * sort_parity(i2, 2) * iv(r->st.cd.bstereo, c) *
                      sort_parity(l1, 2) * sort_parity(l2, 2);
        if (v < 0) return trace_reject("bond stereo match for sphere failed");
        if (traced()) ZBtrace(ZB_TRACE_SS, "bond stereo match for ss bond %d-%d ok", e1 + 1, e2 + 1);
    }
    return true;
}

// Called for a complete mapping; returns 1 when it is accepted. The tests that can reject it come
// first and change no results. Only then is the match compared with earlier ones, stored, written
// to the structure and reported. A new rejection rule belongs before the call to distinct.
int MiniQuery::full_match(Run<MiniQuery> &run) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "start to process full match");
    CoreMatchData &sc = r->st.cd;
    zkit_ens *e = sc.ep;
    const uint64_t cf = r->cmpflags;
    if (!stereo_ok(r, rec)) return 0;
    if (!tautomer_rules_ok(run)) return 0;
    if (AnchorTable *t = r->atable) {
        for (int i = 0; i < t->nanchor && t->anchors; i++) {
            const AnchorAtomPair &p = t->anchors[i];
            zkit_atom *img = nullptr;
            // A label outside the atom range names no record atom. img then stays null, and the
            // structure side of the anchor is checked alone.
            if (p.sslabel >= 0 && p.sslabel < rec.na) {
                img = r->ss.amatch[p.sslabel].apst;
                if (!img) {
                    if (traced()) ZBtrace(ZB_TRACE_SS, "anchor ss atom %d is not matched", int(p.sslabel) + 1);
                    return trace_reject("match rejected because of anchor mapping mismatch");
                }
            }
            zkit_atom *sa = p.statom;
            // When the anchor has no atom pointer, the atom is looked up by its label among the
            // atoms of the structure; -1 says that no structure atom is named.
            if (!sa && p.stlabel != -1)
                for (zkit_chemobj *o = e->a.first; o && !sa; o = o->next)
                    if (zkss::label(sc.alabel, o) == p.stlabel) sa = as_atom(o);
            if (sa && !r->st.amatch[sa->idx].amatched) {
                if (traced()) ZBtrace(ZB_TRACE_SS, "anchor st atom %ld is not matched", zkss::label(sc.alabel, sa));
                return trace_reject("match rejected because of anchor mapping mismatch");
            }
            // When both sides are named, it is not enough that both are matched: they must be
            // matched to each other.
            if (sa && img && img != sa) {
                if (traced())
                    ZBtrace(ZB_TRACE_SS, "anchor ss atom %d is not mapped on anchor st atom %ld, but on st atom %ld",
                            int(p.sslabel) + 1, zkss::label(sc.alabel, sa), zkss::label(sc.alabel, img));
                return trace_reject("match rejected because of anchor mapping mismatch");
            }
        }
    }
    if (sc.has_aquery) {
        for (zkit_chemobj *o = e->a.first; o; o = o->next)
            if ((bits_field(aquery(sc, o), r->pfcache.aquery_flags_idx) & 0x40) &&
                !r->st.amatch[as_atom(o)->idx].amatched)
                return trace_reject("match rejected because of fuzz sum mismatch");
    }
    if (!absent_bonds_ok(run, &MiniQuery::end_of)) return 0;
    if (!terminal_rule_ok(run)) return 0;
    if (cf & 0x100000000000ull) {
        for (zkit_chemobj *o = e->a.first; o; o = o->next)
            if (!st_normal_h(r, as_atom(o)) && !r->st.amatch[as_atom(o)->idx].amatched)
                return trace_reject("match rejected because of heavy atom constraint mismatch");
    }
    if (cf & 0x8000000000000ull) {
        for (zkit_chemobj *o = e->a.first; o; o = o->next)
            if (!r->st.amatch[as_atom(o)->idx].amatched)
                return trace_reject("match rejected because of full ens/molecule mismatch");
    }
    // An unmatched atom may not be joined by a normal bond to a matched one. A molecule touched by
    // the match must therefore be covered completely, while other molecules of the structure may
    // stay unmatched. The flag tested before this one demands every atom.
    if (cf & 0x4000000000000ull) {
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            zkit_atom *a = as_atom(o);
            if (r->st.amatch[a->idx].amatched) continue;
            for (uint32_t i = 0; i < a->nabonds; i++) {
                zkit_bond *b = a->bonds[i];
                zkit_atom *n = b && iv(sc.btype, b) == kBondNormal ? zkss::other(b, a) : nullptr;
                if (n && r->st.amatch[n->idx].amatched)
                    return trace_reject("match rejected because of full ens/molecule mismatch");
            }
        }
    }
    std::string key;
    bool keyed = false;
    if (!distinct(run, &key, &keyed)) return 0;
    // A failure to store is no rejection. The abort mark makes ZBmatchMinimolSubstructure return
    // -1 in place of a count that lacks this match.
    if (!store(run, 0)) {
        r->abort = 1;
        run.failed = true;
        return 0;
    }
    // This follows the store, so rejected and repeated mappings leave no property instance on the
    // structure.
    record_hits(r, rec);
    after_store(run, &key, keyed);
    if (traced())
        ZBtrace(ZB_TRACE_SS,
                "full match accepted around SS start atom %d, ST start atom %ld, return flag is %d",
                r->ss.cd.startatom_idx + 1, zkss::label(sc.alabel, sc.startatom), r->returning);
    return 1;
}

// The next free instance of a match property on a structure's list: the
// base name when no instance holds values, else "NAME/k" after the highest
// valid one.  Attached with defaults and marked valid; false when it cannot
// be had.
bool new_instance(zkit_ens *e, const char *base, ErrorFuncP ef, PropAccess *pac) {
    char name[64];
    int k = 1;
    for (;; k++) {
        // If A_SSMATCH is valid and A_SSMATCH/2 is not, the loop stops at k = 2 and that name is
        // used.
        if (k == 1) std::snprintf(name, sizeof name, "%s", base);
        else std::snprintf(name, sizeof name, "%s/%d", base, k);
        PropAccess probe;
        ZBinitPac(&probe, ef);
        if (!ZBneedValid(ZBPROP(name), major(e), ef, &probe) || probe.slot < 0) break;
        // The last name tried is number 1001. If it is taken as well, the caller skips the
        // property.
        if (k > 1000) return false;
    }
    ZBinitPac(pac, ef);
    return ZBattachProp(ZBPROP(name), e, ATTACH_SETDEFAULT | ATTACH_MARKVALID, ef, pac) > 0 &&
           pac->slot >= 0;
}

// Records an accepted match on the structure (hit flags 0x200 atoms, 0x400
// bonds): a new instance of A_SSMATCH holding record atom index + 1 on the
// matched structure atoms, of B_SSMATCH record bond index + 1 on the
// matched structure bonds.  A property that cannot be had is skipped.
void record_hits(MatchP r, const Rec &rec) {
    if (r->ignoreflags & 0x100) return;
    zkit_ens *e = r->st.cd.ep;
    PropAccess pac;
    if ((r->hitflags & 0x200) && new_instance(e, "A_SSMATCH", r->errfunc, &pac)) {
        // The loop runs over record atoms and writes to their images. Structure atoms outside the
        // match keep the default value from attaching.
        for (int q = 0; q < rec.na; q++)
            if (zkit_atom *s = r->ss.amatch[q].apst) obj(s)->pval[pac.slot].l = q + 1;
    }
    if ((r->hitflags & 0x400) && new_instance(e, "B_SSMATCH", r->errfunc, &pac)) {
        for (int b = 0; b < rec.nb; b++)
            if (zkit_bond *c = r->ss.bmatch[b].bpst) obj(c)->pval[pac.slot].l = b + 1;
    }
}

// Structure bonds take part when all their atoms do.
void mark_structure_bonds(MatchP r, zkit_ens *e) {
    for (zkit_chemobj *o = e->b.first; o; o = o->next) {
        zkit_bond *b = as_bond(o);
        if (!(iv(r->st.cd.btype, b) & 0xd03)) continue;
        // Bonds with more than four atoms skip the loop and are marked whatever their atoms are,
        // as are bonds without atoms. Marks are set here and not cleared, and the aused marks of
        // the atoms must be final before.
        bool all = b->nbatoms <= 4;
        for (uint32_t i = 0; i < b->nbatoms && all; i++)
            all = r->st.amatch[b->atoms[i]->idx].aused != 0;
        if (all || b->nbatoms == 0 || b->nbatoms > 4) r->st.bmatch[b->idx].bused = 1;
    }
}

// The record's tautomeric hydrogens: taking part, on a normal bond marked
// tautomeric.
bool prepare_record_tauto(MatchP r, const Rec &rec) {
    // A tautomeric hydrogen has no fixed place, so it and its bond leave the atom-by-atom match
    // and go onto a list with its ligand, bond and tautomer system. The atom totals are lowered in
    // step, because a total that still counted it could not be reached.
    CoreMatchData &qc = r->ss.cd;
    std::vector<TautoHList> list;
    for (int b = 0; b < rec.nb; b++) {
        if (rec.btype(b) != kBondNormal || !rec.tautomeric(b) || rec.bnatoms(b) != 2) continue;
        for (uint32_t k = 0; k < 2; k++) {
            const int h = rec.batom(b, k), lig = rec.batom(b, 1 - k);
            // Hydrogens left out of the match (exclflags 0x40) ask for no
            // partner.
            if (rec.element(h) != 1 || r->ss.amatch[h].atautoh || !r->ss.amatch[h].aused)
                continue;
            r->ss.amatch[h].atautoh = 1;
            if (r->ss.amatch[h].aused) {
                r->ss.amatch[h].aused = 0;
                r->ss.natoms--;
                r->ss.natomstomatch--;
            }
            r->ss.bmatch[b].bused = 0;
            TautoHList t{};
            t.aih = h;
            t.ailig = lig;
            t.bi = b;
            t.tautosysid = rec.tautomeric(b);
            list.push_back(t);
            // One hydrogen is taken from each bond, so in a bond between two hydrogens the second
            // stays in the match as the ligand.
            break;
        }
    }
    if (list.empty()) return true;
    // The list needs memory of its own, as the vector ends with this function. The match data hold
    // it from here on, and the count is set after the entries are in place.
    qc.tautohlist = static_cast<TautoHList *>(ZBcalloc(sizeof(TautoHList) * list.size()));
    if (!qc.tautohlist) {
        ZBerror(r->errfunc, 1);
        return false;
    }
    std::memcpy(static_cast<void *>(qc.tautohlist), list.data(), sizeof(TautoHList) * list.size());
    qc.ntautoh = static_cast<int>(list.size());
    return true;
}

// The element pre-filter: the record atoms taking part, by element, against
// the structure atoms that can receive them (normal atoms of the element;
// search atoms take any).  Off where the element rule is relaxed.
bool formula_fits(MatchP r, const Rec &rec, zkit_ens *e) {
    // Both flags let atoms of different elements match, so counts by element would reject mappings
    // that are valid.
    if (r->cmpflags & (0x10000000000ull | 0x200000000000ull)) return true;
    int need[kMaxFormulaElement + 1] = {0};
    for (int i = 0; i < rec.na; i++) {
        if (!r->ss.amatch[i].aused || rec.qtype(i) != kTypeNormal) continue;
        const int z = rec.element(i);
        // need goes up for record atoms and down for structure atoms of the same element, so a
        // positive rest is what the structure lacks.
        if (z <= kMaxFormulaElement) need[z]++;
    }
    int wild = 0;
    for (zkit_chemobj *o = e->a.first; o; o = o->next) {
        zkit_atom *a = as_atom(o);
        if (!r->st.amatch[a->idx].aused || (a->bits & r->st.cd.exclslots_atoms)) continue;
        const int t = st_type(r, a);
        if (t == kTypeSearch) {
            wild++;
        } else if (t == kTypeNormal) {
            const int z = st_element(r, a);
            if (z >= 0 && z <= kMaxFormulaElement) need[z]--;
        }
    }
    int deficit = 0;
    // A surplus of one element does not offset a lack of another, hence the sum of the positive
    // entries alone. For a record with 6 C and 1 N against 5 C, 2 O and one search atom, the
    // deficit is 2 and wild is 1, so no match is possible.
    for (int z = 0; z <= kMaxFormulaElement; z++)
        if (need[z] > 0) deficit += need[z];
    return deficit <= wild;
}

void free_query_cells(MatchP r, int na) {
    // The cells are missing when the set-up failed early, hence the test for null in the loop
    // condition. This must run before ZBfreeSSMatchInfo, since it reads the cells.
    for (int i = 0; r->ss.amatch && i < na; i++) {
        ZBfree(r->ss.amatch[i].prematch);
        r->ss.amatch[i].prematch = nullptr;
    }
}

const char *mode_name(int mode) {
    switch (mode) {
        case MATCH_BEST_SCORE: return "MATCH_BEST_SCORE";
        case MATCH_BEST_SCORES: return "MATCH_BEST_SCORES";
        default: return "MATCH_DISTINCT_BEST_SCORES";
    }
}

}  // namespace

extern "C" {

// Returns the number of matches, 0 for none and -1 for an error. Cheap decisions come first: empty
// sides, too many atoms, and the element counts. The search runs when none of them has settled the
// result. After the match data exist, failures set r->abort instead of returning, so every path
// meets at the end.
int ZBmatchMinimolSubstructure(zkit_ens *structure, const CompactEns *record, AnchorTable *anchors,
                               uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags,
                               unsigned long ignoreflags, int mode, int overlap, int maxmatch,
                               ssmatchcallbackfunc_t callback, void *callbackdata, ErrorFuncP ef) try {
    if (maxmatch < 1) return 0;
    if (!structure) return -1;
    // A null record is handled like a record without atoms. The count is read before validation,
    // so the header at least must be readable.
    const int na = record ? zc::header_of(reinterpret_cast<const unsigned char *>(record)).na : 0;
    if (na == 0) return (cmpflags & kZeroAtomsNever) ? 0 : 1;
    // Size 0 means that no buffer length is known, so the lists are checked against the area that
    // the header describes. Rec and the search read references without further tests and depend on
    // this call.
    if (!ZBvalidateCompactEns(record, 0, ef)) return -1;
    if (mode >= MATCH_BEST_SCORE && mode <= MATCH_DISTINCT_BEST_SCORES) {
        ZBerror(ef, 390, mode_name(mode));
        return -1;
    }
    ssmatch rec;
    if (!ZBinitSSMatchInfo(&rec, nullptr, anchors, cmpflags, hitflags, exclflags, ignoreflags, 0, 0,
                           static_cast<SubstructureMatchMode>(mode),
                           static_cast<SSOverlapMode>(overlap), maxmatch, 0, 1, 0.0, 0, nullptr,
                           nullptr, nullptr, nullptr, callback, callbackdata, ef))
        return -1;
    MatchP r = &rec;
    // -1 means that no hydrogen mark slot is held.
    int result = 0, hslot = -1;
    // The hydrogen mark slot and both sides' match data are given back on
    // every way out, an exception included.
    zkit::ScopeExit release([&] {
        release_slot(structure, hslot);
        // The remembered results hang on the atom cells and are reached through r->ss.amatch, so
        // they go before the match data of the substructure side.
        free_query_cells(r, na);
        ZBfreeSTMatchInfo(r);
        ZBfreeSSMatchInfo(r);
    });
    bool decided = false;
    if (!ZBinitSTMatchInfo(r, structure)) r->abort = 1;
    void *acells = nullptr, *bcells = nullptr;
    if (!r->abort && !ZBinitMinimolMatchInfo(record, &r->ss.mm, &acells, &bcells)) {
        // (the record was checked: only its cells can be refused)
        ZBerror(ef, 1);
        r->abort = 1;
    }
    r->ss.amatch = static_cast<SSAtomMatchData *>(acells);
    r->ss.bmatch = static_cast<SSBondMatchData *>(bcells);
    // Made after the view has been filled, since Rec copies the pointers. On an aborted set-up it
    // is not used, because every later block tests r->abort.
    const Rec view(r->ss.mm);
    CoreMatchData &cd = r->st.cd;
    unsigned long stexcl = 0;
    // (a jump out of the search gives the slot back as the search would)
    zkit::JumpStep slot_on_jump;
    if (!r->abort && (exclflags & 0x80)) {
        hslot = ZBmarkHydrogen(structure, ef);
        if (hslot >= 0) {
            // The mask has the bit of the mark slot: slot 3 gives 8, and an atom with that bit in
            // its bits word is left out. If no slot could be had, the mask stays 0 and
            // ZBmatchSSMinimolAtom still refuses hydrogens by the same exclusion flag.
            stexcl |= 1ul << hslot;
            slot_on_jump.record(release_slot_on_jump, structure, nullptr, nullptr, hslot);
        }
    }
    cd.exclslots_atoms = stexcl;
    if (!r->abort && !ZBneed(ZBPROP(zkcodes::kA_TYPE), major(structure), 0, ef, &cd.atype))
        r->abort = 1;
    if (!r->abort) {
        // 19 is the sum of the type bits 1, 2 and 16. The same mask is used for the structure
        // atoms and for the record atoms below, so n and used count alike.
        const int n = ZBitemAtomCount(obj(structure), nullptr, 0, -1, -1, &cd.atype, 19, stexcl,
                                      nullptr);
        if (n < 0) {
            r->abort = 1;
        } else if (n == 0) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom structure never matches");
            decided = true;
        } else {
            mark_atoms(obj(structure), r->st.amatch, stexcl);
            for (zkit_chemobj *o = structure->a.first; o; o = o->next)
                if (!(iv(cd.atype, o) & 19)) r->st.amatch[as_atom(o)->idx].aused = 0;
        }
        if (!decided && !r->abort) {
            long used = 0;
            for (int i = 0; i < view.na; i++) {
                SSAtomMatchData &m = r->ss.amatch[i];
                // Leaves out hydrogens under 0x40 and atoms whose type is outside the mask. Doing
                // so here keeps them out of used and of everything that reads aused later.
                if (((exclflags & 0x40) && view.element(i) == 1) || !(view.qtype(i) & 19))
                    m.aused = 0;
                used += m.aused != 0;
            }
            r->ss.natoms = r->ss.natomstomatch = used;
            // The exclusions can empty a record that has atoms, such as one of hydrogens alone
            // under 0x40. It then follows the same rule as a record without atoms.
            if (used == 0) {
                decided = true;
                if (cmpflags & kZeroAtomsNever) {
                    if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches never");
                } else {
                    if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches always");
                    result = 1;
                }
            } else if (overlap == SSOVERLAP_NONE && used > n) {
                if (traced()) ZBtrace(ZB_TRACE_SS, "substructure is larger than structure");
                decided = true;
            }
        }
    }
    if (!decided && !r->abort) {
        if (!prepare_structure(r, structure)) r->abort = 1;
    }
    if (!decided && !r->abort) {
        // A record bond takes part when all its atoms do, so the atom marks must be settled first.
        // prepare_record_tauto clears further bonds afterwards and must not run before this loop.
        for (int b = 0; b < view.nb; b++) {
            const uint32_t n = view.bnatoms(b);
            bool all = true;
            for (uint32_t k = 0; k < n && all; k++) all = r->ss.amatch[view.batom(b, k)].aused != 0;
            r->ss.bmatch[b].bused = all;
        }
        mark_structure_bonds(r, structure);
        if (!ZBprepareTauto(r, ef)) r->abort = 1;
        else if ((cmpflags & 0x200) && !prepare_record_tauto(r, view)) r->abort = 1;
    }
    // This comes after the tautomeric hydrogens have left the match, so they are not demanded from
    // the structure.
    if (!decided && !r->abort && overlap == SSOVERLAP_NONE && !formula_fits(r, view, structure)) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "substructure formula mismatch");
        decided = true;
    }
    if (!decided && !r->abort) {
        int start = -1;
        // An anchored record atom is the best start, as its place is known. An anchor that names
        // an atom out of range or left out of the match cannot be met, and it is reported as an
        // error and not as zero matches.
        if (anchors && anchors->ssanchorcnt > 0) {
            for (int i = 0; i < anchors->nanchor && start < 0; i++) {
                const AnchorAtomPair &p = anchors->anchors[i];
                if (!p.ssatom) continue;
                if (p.sslabel < 0 || p.sslabel >= view.na || !r->ss.amatch[p.sslabel].aused) {
                    r->abort = 1;
                    break;
                }
                start = static_cast<int>(p.sslabel);
            }
        }
        if (!r->abort && start < 0)
            start = ZBfindStrangeMinimolAtom(r->ss.amatch, record, r, anchors);
        if (!r->abort && traced()) {
            if (start >= 0)
                ZBtrace(ZB_TRACE_SS, "Start SS match with SS atom %d (match %d atoms in SS, avoid %d atoms)",
                        start + 1, static_cast<int>(r->ss.natomstomatch), 0);
            else
                ZBtrace(ZB_TRACE_SS, "Start SS match with SS atom NULL (match %d atoms in SS, avoid %d atoms)",
                        static_cast<int>(r->ss.natomstomatch), 0);
        }
        if (!r->abort) {
            MiniQuery qs(r, start);
            const int found = run_search(r, qs);
            // The count kept in r is returned, and the value of the search serves only to detect a
            // failure.
            result = found < 0 ? -1 : r->matchcnt;
        }
    }
    // An abort overrides any result, including one that was decided early.
    if (r->abort) result = -1;
    if (traced()) ZBtrace(ZB_TRACE_SS, "SSmatch return value %d", result);
    return result;
} catch (...) {
    // No exception may pass the C interface. The release step has already run when this handler is
    // entered.
    zkit::report_exception("ZBmatchMinimolSubstructure", ef);
    return -1;
}

// Matches one packed record against several structures. For the results 2, 0, 3, STREE_AND stops
// at the second and returns 0, STREE_OR stops at the first and returns 2, and STREE_ORCONT visits
// all three and returns 3, the last result that is not 0. An error ends all three modes and is
// returned as a negative value.
int ZBmultiMatchCompressedMinimolSubstructure(int combination, int count, zkit_ens **structures,
                                              size_t length, const void *data, uint64_t cmpflags,
                                              unsigned long hitflags, unsigned long exclflags,
                                              unsigned long ignoreflags, int mode, int overlap,
                                              int maxmatch, ssmatchcallbackfunc_t callback,
                                              void *callbackdata, ErrorFuncP ef) {
    if (combination != STREE_AND && combination != STREE_OR && combination != STREE_ORCONT)
        return -1;
    if (count <= 0) return 0;
    if (!data || !length || !structures) return -1;
    size_t n = 0;
    void *raw = ZBunpackBuffer(static_cast<const char *>(data), length, 2, 6, nullptr, ef, &n);
    if (!raw) return -1;
    // The expansion is sized from the record's header.
    CompactEns *full = ZBexpandCompressedMiniEns(raw, n, ef, nullptr, nullptr);
    // The expansion is a separate block, so the unpacked bytes can go at once, whether it
    // succeeded or not. It is made once and shared by all structures.
    ZBfree(raw);
    if (!full) return -1;
    int result = 0, last = 0;
    for (int i = 0; i < count; i++) {
        const int m = ZBmatchMinimolSubstructure(structures[i], full, nullptr, cmpflags, hitflags,
                                                 exclflags, ignoreflags, mode, overlap, maxmatch,
                                                 callback, callbackdata, ef);
        result = m;
        if (combination == STREE_AND && m <= 0) break;
        if (combination == STREE_OR && m != 0) break;
        if (combination == STREE_ORCONT) {
            if (m < 0) break;
            if (m != 0) last = m;
            result = last;
        }
    }
    ZBfree(full);
    return result;
}

int ZBmatchCompressedMinimolSubstructure(zkit_ens *structure, size_t length, const void *data,
                                         uint64_t cmpflags, unsigned long hitflags,
                                         unsigned long exclflags, unsigned long ignoreflags,
                                         int mode, int overlap, int maxmatch,
                                         ssmatchcallbackfunc_t callback, void *callbackdata,
                                         ErrorFuncP ef) {
    // With a single structure STREE_AND returns its result unchanged, and the address of the
    // parameter serves as an array of one.
    return ZBmultiMatchCompressedMinimolSubstructure(STREE_AND, 1, &structure, length, data,
                                                     cmpflags, hitflags, exclflags, ignoreflags,
                                                     mode, overlap, maxmatch, callback,
                                                     callbackdata, ef);
}

}  // extern "C"
