// Compact records from ensembles: the encoder of the full and the terse
// layout, and the compressed form of the terse one.
//
// Every count and the size are known before anything is written: one
// zeroed allocation per record.  The encoder keeps each atom's record
// index and each bond's index in the objects' scratch fields.
#include <algorithm>
#include <cstring>
#include <vector>

#include "match/zkit_compact_int.h"
#include "objects/zkit_edit_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

using namespace zkcompact;
using namespace zkcodes;
using zkedit::iv;

namespace {

// Larger than any table row, so the sort puts the standard hydrogens at the end of the record,
// where the header's count alone describes them.
constexpr int kStdHRow = 999999;
// The largest int, so an implicit ligand ranks behind every real label and record index in both
// parities.
constexpr int kImplicit = 2147483647;  // label and index of an implicit ligand
// A mask for the B_TYPE bit set, not a bit position; ligands() follows only bonds that have it.
constexpr int kNormalBondBit = 2;

// One atom while the encoder runs.
struct Work {
    // A Work entry refers to its atom without owning it. Its w1 has no stereo bits until the
    // record order is known.
    zkit_atom *atom;
    int row;    // commoners row, -1 none, kStdHRow a standard hydrogen
    int run;    // 0; the count of a run's head; -1 absorbed into a run
    int code;   // terse form: 0 eight bytes, 1 four, 3 one, 2 two (a run)
    uint32_t w0, w1;
    int pos;    // position in the ensemble's atom list
};

// The encoder's order: by row as a signed number, ties by position.
inline bool atom_rank_less(const Work &a, const Work &b) {
    // Atoms without a row (-1) come first, then table atoms by rising row, then standard
    // hydrogens. Equal rows end up side by side, as the run search needs, and the position tie
    // makes the order unique.
    return a.row != b.row ? a.row < b.row : a.pos < b.pos;
}

// need_all() initialises everything before hasiso as one array of PropAccess, so a new slot
// belongs before the two flags.
struct Props {
    PropAccess atype, alabel, element, charge, btype, border, nmol, rtype, astereo, bstereo,
        allene, valence, hcount, rbcount, ringcount, aroring, hbond, picenter, taut, molnr,
        baroring, bringcount, rsystem, raromatic, isotope, sgroup;
    bool hasiso = false, hasgroup = false;
};

// A_HYDROGEN_BONDING has no compute function: its values are those some
// code wrote, the default (none) elsewhere.
bool need_all(zkit_ens *ens, Props &p, ErrorFuncP ef) {
    PropAccess *all = &p.atype;
    for (size_t i = 0; i < offsetof(Props, hasiso) / sizeof(PropAccess); i++) ZBinitPac(&all[i], ef);
    auto *major = reinterpret_cast<zkit_majorobj *>(ens);
    if (!ZBneedMulti(major, ef, ZBPROP(kA_TYPE), 0, &p.atype, ZBPROP(kA_LABEL), 2, &p.alabel,
                     ZBPROP(kA_ELEMENT), 0, &p.element, ZBPROP(kA_FORMAL_CHARGE), 0, &p.charge,
                     ZBPROP(kB_TYPE), 0, &p.btype, ZBPROP(kB_ORDER), 0, &p.border,
                     ZBPROP(kE_NMOLECULES), 0, &p.nmol, ZBPROP(kR_TYPE), 0, &p.rtype,
                     ZBPROP(kA_LABEL_STEREO), NEED_DEFAULTONFAIL, &p.astereo,
                     ZBPROP(kB_LABEL_STEREO), NEED_DEFAULTONFAIL, &p.bstereo, ZBPROP(kA_ALLENE),
                     0, &p.allene, ZBPROP(kA_VALENCE), 0, &p.valence, ZBPROP(kA_HCOUNT), 0,
                     &p.hcount, ZBPROP("A_RING_BOND_COUNT"), 0, &p.rbcount,
                     ZBPROP(kA_RING_COUNT), 0, &p.ringcount, ZBPROP("A_ARORING_COUNT"), 0,
                     &p.aroring, ZBPROP("A_HYDROGEN_BONDING"), NEED_DEFAULTONFAIL, &p.hbond,
                     ZBPROP(kA_PICENTER), 0, &p.picenter, ZBPROP("B_ISTAUTOMERIC"), 0, &p.taut,
                     ZBPROP(kA_MOL_NUMBER), 0, &p.molnr, ZBPROP("B_ARORING_COUNT"), 0,
                     &p.baroring, ZBPROP(kB_RING_COUNT), 0, &p.bringcount, ZBPROP("R_SYSTEM"),
                     0, &p.rsystem, ZBPROP("R_AROMATIC"), 0, &p.raromatic, PropArg(0)))
        return false;
    // Isotopes and stereo groups are optional: where they are not available the flag stays false,
    // the atoms are written with 0, and encoding goes on.
    p.hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major, nullptr, &p.isotope) && p.isotope.slot >= 0;
    p.hasgroup =
        ZBneedValid(ZBPROP("A_STEREO_GROUP"), major, nullptr, &p.sgroup) && p.sgroup.slot >= 0;
    return true;
}

// Clamps to 0..hi, so an oversized count saturates instead of spilling into the neighbouring bits;
// negative values become 0.
inline int cap(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }
// The code of a type bit set: the position of the lowest bit plus 1, 0 for
// none; above `limit` the value has no code.
inline int type_code(int32_t t) {
    // Tested first because __builtin_ctz is undefined for 0. A type of 4 gives code 3; with
    // several bits set only the lowest survives.
    if (t == 0) return 0;
    return __builtin_ctz(static_cast<uint32_t>(t)) + 1;
}

// Turns one ensemble into one record. The hydrogen count and the stereo and isotope flags add up
// during run() and are not reset, so each record needs a new Encoder, as ZBencodeMiniEns makes.
class Encoder {
  public:
    Encoder(zkit_ens *ens, ErrorFuncP ef) : ens_(ens), ef_(ef) {}

    CompactEns *run(int terse, ContextP ctx, size_t *size);

  private:
    zkit_ens *ens_;
    ErrorFuncP ef_;
    Props p_;
    std::vector<Work> work_;       // in record order once sorted
    std::vector<int> recidx_;      // record index by ensemble position
    std::vector<int> degree_;      // bond incidences by ensemble position
    std::vector<zkit_bond *> bonds_;
    std::vector<uint32_t> bwords_;
    std::vector<zkit_chemobj_container *> rings_;
    std::vector<uint32_t> rwords_;
    int na_ = 0, nb_ = 0, nr_ = 0, nstdh_ = 0;
    // Whether any atom stereo, bond stereo or isotope offset was stored; they become bits 22 to 24
    // of the fourth header word.
    bool astereo_ = false, bstereo_ = false, isotope_ = false;

    // Returns false so that a check can report its error and leave in one statement.
    bool fail(int code) {
        ZBerror(ef_, code);
        return false;
    }
    bool atom_words(zkit_atom *a, int pos, Work *w);
    // Puts the record index of every atom into its scratch field. Needs recidx_ filled, and is
    // repeated after each ZBgetAlleneAtoms call, so that ligands() and the writer find record
    // indices whatever that call left there.
    void renumber() {
        int i = 0;
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) o->scratch.l = recidx_[size_t(i++)];
    }
    // Appends the normal-bond neighbours of a (in bond-array order) but the
    // excluded ones.
    void ligands(zkit_atom *a, const zkit_atom *x1, const zkit_atom *x2, std::vector<int> *labels,
                 std::vector<int> *index) const {
        // labels and index grow in step, entry k of both being the same atom. A null x1 or x2
        // excludes nothing.
        for (uint32_t k = 0; k < a->nabonds; k++) {
            zkit_bond *b = a->bonds[k];
            if (!b || !(iv(p_.btype, b) & kNormalBondBit)) continue;
            for (uint32_t q = 0; q < b->nbatoms; q++) {
                zkit_atom *n = b->atoms[q];
                if (!n || n == a || n == x1 || n == x2) continue;
                labels->push_back(iv(p_.alabel, n));
                index->push_back(static_cast<int>(n->scratch.l));
            }
        }
    }
    int atom_stereo(zkit_atom *a, int ls);
    int bond_stereo(zkit_bond *b, int ls);
};

// Packs the attributes of one atom and picks its provisional form. Runs before the sort, so
// degree_ is read by ensemble position. Stereo is left out, because its code depends on the record
// order.
bool Encoder::atom_words(zkit_atom *a, int pos, Work *w) {
    const int el = iv(p_.element, a);
    if (el < 0 || el > 127) return fail(kErrTooLarge);
    const int nbonds = degree_[size_t(pos)];
    // Refused rather than clamped: this count also fixes the length of the atom's bond list, and a
    // smaller value would shift the lists behind it.
    if (nbonds > 15) return fail(kErrTooLarge);
    const int rc = iv(p_.ringcount, a), aro = iv(p_.aroring, a);
    int ali = rc - aro;
    // Clamped only from above. The difference may be negative, as with ring count 1 and aromatic
    // count 2; the mask below then stores -1 as 15, a value the decoder treats as uncertain.
    if (ali > 15) ali = 15;
    const uint32_t w0 = put(uint32_t(el), A0_ELEMENT, 7) | put(uint32_t(nbonds), A0_NBONDS, 4) |
                        put(uint32_t(cap(iv(p_.hcount, a), 15)), A0_HCOUNT, 4) |
                        put(uint32_t(cap(iv(p_.rbcount, a), 7)), A0_RBCOUNT, 3) |
                        put(uint32_t(cap(aro, 15)), A0_ARORING, 4) |
                        put(uint32_t(ali) & 15u, A0_ALIRING, 4) |
                        put(uint32_t(cap(iv(p_.valence, a), 15)), A0_VALENCE, 4);
    const int atype = type_code(iv(p_.atype, a));
    if (atype > 7) return fail(kErrTooLarge);
    const int charge = iv(p_.charge, a);
    // The charge is stored less 2 in four signed bits, so -6 to 9 becomes -8 to 7. Values outside
    // are refused with their own error.
    if (charge < -6 || charge > 9) {
        ZBerror(ef_, kErrCharge, static_cast<long>(charge));
        return false;
    }
    int group = p_.hasgroup ? iv(p_.sgroup, a) : 0;
    // Group 99 takes the one code, -8, that the ordinary range of -7 to 7 leaves free.
    if (group == 99) group = -8;
    else if (group < -7 || group > 7) return fail(kErrTooLarge);
    int isotope = 0;
    const int iso = p_.hasiso ? iv(p_.isotope, a) : 0;
    if (iso >= 1) {
        if (el > 103) return fail(kErrTooLarge);
        isotope = iso - baseisotope[el];
        // Five bits hold the offset from the element's base value, hence 0 to 31. The element was
        // tested first because it indexes baseisotope.
        if (isotope < 0 || isotope > 31) {
            ZBerror(ef_, kErrIsotope, static_cast<long>(iso), static_cast<long>(el));
            return false;
        }
        if (isotope) isotope_ = true;
    }
    const uint32_t w1 = put(uint32_t(atype), A1_ATYPE, 3) | put(uint32_t(charge - 2), A1_CHARGE, 4) |
                        put(uint32_t(iv(p_.allene, a)), A1_ALLENE, 2) |
                        put(iv(p_.picenter, a) ? 1u : 0u, A1_PICENTER, 1) |
                        put(uint32_t(group), A1_STEREOGROUP, 4) |
                        put(uint32_t(iv(p_.hbond, a)), A1_HBOND, 3) |
                        put(uint32_t(isotope), A1_ISOTOPE, 5) |
                        put(uint32_t(cap(iv(p_.molnr, a) - 1, 127)), A1_MOLNR, 7);
    w->atom = a;
    w->pos = pos;
    w->run = 0;
    w->w0 = w0;
    w->w1 = w1;
    // Both words must match exactly, so a hydrogen with an isotope offset, a charge or another
    // molecule number is written as an ordinary atom.
    if (w0 == kStdH0 && w1 == kStdH1) {
        // Standard hydrogens are rebuilt from their fixed words.
        w->row = kStdHRow;
        w->code = 0;
        nstdh_++;
        return true;
    }
    // A table row has no place for a parity, so an atom with label stereo gets no row. Rows below
    // 64 fit the one-byte form, the others need two bytes; the choice is revised in run() once
    // neighbours and stereo are known.
    w->row = iv(p_.astereo, a) == 0 ? find_commoner(w0, w1) : -1;
    w->code = w->row < 0 ? 0 : w->row < 64 ? 3 : 2;
    return true;
}

// The parity of sorting the values into descending order.
inline int parity(const int *v, int n) {
    // The sort works on a copy, so the caller's ligand lists keep their order. t limits n to four.
    int t[4];
    std::memcpy(t, v, sizeof(int) * size_t(n));
    return ZBparitySort(t, n);
}

// Translates a descriptor based on ligand labels into one based on record indices. Returns the
// three-bit code, or 0 when the ligands do not fit the pattern, in which case the atom is stored
// without stereo.
int Encoder::atom_stereo(zkit_atom *a, int ls) {
    std::vector<int> labels, index;
    labels.reserve(8);
    index.reserve(8);
    if (ls == 1 || ls == -1) {
        if (iv(p_.allene, a) == 2 && a->nabonds <= 3) {
            zkit_atom *e1 = nullptr, *v1a = nullptr, *v1b = nullptr, *e2 = nullptr,
                      *v2a = nullptr, *v2b = nullptr;
            const int n = ZBgetAlleneAtoms(a, &p_.allene, &p_.btype, &p_.border, nullptr, &e1,
                                           &v1a, &v1b, &e2, &v2a, &v2b);
            renumber();
            if (n <= 0 || !e1 || !e2) return 0;
            // The four ligands of an allene sit on its two ends; v1a, v1b and v2a, v2b are left
            // out of the lists of their ends.
            ligands(e1, v1a, v1b, &labels, &index);
            ligands(e2, v2a, v2b, &labels, &index);
        } else {
            ligands(a, nullptr, nullptr, &labels, &index);
            // One missing ligand may be implicit. With two missing the list still falls short of
            // four, and the result is 0.
            if (labels.size() <= 3) {
                labels.push_back(kImplicit);
                index.push_back(kImplicit);
            }
        }
        if (labels.size() != 4) return 0;
        // Each parity tells whether sorting takes an odd or even number of swaps. If labels and
        // indices differ in that, the sign of ls turns; if not, it stays. -1 is stored as 7, its
        // three-bit form.
        const int v = ls * parity(labels.data(), 4) * parity(index.data(), 4);
        return v == 1 ? 1 : 7;
    }
    // Square planar: ranks of the record indices, ligands in label order.
    ligands(a, nullptr, nullptr, &labels, &index);
    // No implicit ligand is added for this geometry: fewer than four neighbours give no stereo.
    if (labels.size() != 4) return 0;
    int order[4] = {0, 1, 2, 3};
    std::sort(order, order + 4, [&](int x, int y) { return labels[size_t(x)] < labels[size_t(y)]; });
    int rank[4];
    for (int i = 0; i < 4; i++) {
        int r = 1;
        // The rank is one plus the number of ligands with a smaller record index. Indices 7, 2, 9,
        // 4 in label order give ranks 3, 1, 4, 2.
        for (int j = 0; j < 4; j++)
            if (index[size_t(j)] < index[size_t(order[i])]) r++;
        rank[i] = r;
    }
    const int form = ZBmapSquarePlanarStereo(ls, rank[0], rank[1], rank[2], rank[3]);
    return form & 7;
}

// The bond counterpart of atom_stereo: 1 and 3 stand for the two forms, 0 for none. Each end is
// normally searched without the other end of the bond.
int Encoder::bond_stereo(zkit_bond *b, int ls) {
    if (b->nbatoms < 2 || !b->atoms[0] || !b->atoms[1]) return 0;
    zkit_atom *e1 = b->atoms[0], *e2 = b->atoms[1];
    const zkit_atom *x1a = e2, *x1b = nullptr, *x2a = e1, *x2b = nullptr;
    // Here the stereo lies between the outer ends found by ZBgetAlleneAtoms, so both the ends and
    // the atoms to exclude are replaced.
    if (iv(p_.allene, e1) == 3) {
        zkit_atom *v1a = nullptr, *v1b = nullptr, *v2a = nullptr, *v2b = nullptr;
        zkit_atom *a1 = nullptr, *a2 = nullptr;
        const int n = ZBgetAlleneAtoms(e1, &p_.allene, &p_.btype, &p_.border, nullptr, &a1, &v1a,
                                       &v1b, &a2, &v2a, &v2b);
        renumber();
        if (n <= 0 || !a1 || !a2) return 0;
        e1 = a1;
        e2 = a2;
        x1a = v1a;
        x1b = v1b;
        x2a = v2a;
        x2b = v2b;
    }
    std::vector<int> labels, index;
    labels.reserve(6);
    index.reserve(6);
    ligands(e1, x1a, x1b, &labels, &index);
    // The implicit ligand is added before the second end is searched, so that entries 0 and 1
    // always belong to e1 and entries 2 and 3 to e2.
    if (labels.size() < 2) {
        labels.push_back(kImplicit);
        index.push_back(kImplicit);
    }
    if (labels.size() != 2) return 0;
    ligands(e2, x2a, x2b, &labels, &index);
    if (labels.size() < 4) {
        labels.push_back(kImplicit);
        index.push_back(kImplicit);
    }
    if (labels.size() != 4) return 0;
    // Each end is compared by itself. With ls 1, labels 3, 5 and indices 8, 2 on the first end
    // sort differently and turn the sign; labels 7, 9 and indices 4, 6 on the second agree. The
    // product is -1, stored as 3.
    const int v = ls * parity(labels.data(), 2) * parity(index.data(), 2) *
                  parity(labels.data() + 2, 2) * parity(index.data() + 2, 2);
    return v == 1 ? 1 : 3;
}

// The steps depend on each other: incidences feed the atom words, these give the order, the order
// gives stereo, and stereo settles the forms and with them the size. Returns null on failure, with
// nothing allocated for the record before all checks are passed.
CompactEns *Encoder::run(int terse, ContextP ctx, size_t *size) {
    if (ens_->a.n >= uint32_t(kMaxCount) || ens_->b.n >= uint32_t(kMaxCount) ||
        ens_->r.n >= uint32_t(kMaxCount)) {
        fail(kErrTooLarge);
        return nullptr;
    }
    if (!need_all(ens_, p_, ef_)) return nullptr;
    na_ = static_cast<int>(ens_->a.n);
    nb_ = static_cast<int>(ens_->b.n);
    nr_ = static_cast<int>(ens_->r.n);
    // The ring count is tested again because need_all() asks for ring properties, and the count is
    // read anew after it.
    if (nr_ >= kMaxCount) {
        fail(kErrTooLarge);
        return nullptr;
    }
    // Ensemble positions first, for the bond incidences.
    {
        // A temporary use of the scratch field: renumber() replaces the position by the record
        // index after the sort.
        long i = 0;
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) o->scratch.l = i++;
    }
    degree_.assign(size_t(na_), 0);
    bonds_.clear();
    bonds_.reserve(size_t(nb_));
    uint64_t nrefs = 0;
    for (zkit_chemobj *o = ens_->b.first; o; o = o->next) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        // The atom count of a bond has two bits, and a bond without atoms is refused by the
        // decoder.
        if (b->nbatoms < 1 || b->nbatoms > 3) {
            fail(kErrTooLarge);
            return nullptr;
        }
        for (uint32_t q = 0; q < b->nbatoms; q++) {
            if (!b->atoms[q]) {
                fail(kErrCorrupt);
                return nullptr;
            }
            // Counted from the bonds rather than taken from nabonds, so each atom's list gets
            // exactly as many entries as the writer puts into it.
            degree_[size_t(b->atoms[q]->scratch.l)]++;
        }
        nrefs += 2u * b->nbatoms;  // in the bond's list and in its atoms' lists
        bonds_.push_back(b);
    }
    // Atom words, rows and the standard hydrogens.
    work_.resize(size_t(na_));
    {
        int i = 0;
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next, i++)
            if (!atom_words(reinterpret_cast<zkit_atom *>(o), i, &work_[size_t(i)])) return nullptr;
    }
    if (nstdh_ > kMaxStdH || nb_ > 5 * na_) {
        fail(kErrTooLarge);
        return nullptr;
    }
    // Record order; the record index goes to the scratch fields.
    std::sort(work_.begin(), work_.end(), atom_rank_less);
    recidx_.resize(size_t(na_));
    // Inverts the sorted order: if work_[0].pos is 4, the atom at ensemble position 4 gets record
    // index 0.
    for (int i = 0; i < na_; i++) recidx_[size_t(work_[size_t(i)].pos)] = i;
    renumber();
    // Atom stereo relative to the record order.
    for (Work &w : work_) {
        const int ls = iv(p_.astereo, w.atom);
        if (ls == 1 || ls == -1 || (ls >= 2 && ls <= 4)) {
            const int st = atom_stereo(w.atom, ls);
            // Adding these bits cannot disturb the order or the rows: the sort ignores w1, and
            // atoms with label stereo have no row.
            w.w1 |= put(uint32_t(st), A1_STEREO, 3);
            if (st) astereo_ = true;
        }
        // Decided only now because it compares the finished w1. The four-byte form drops that
        // word, so it must be the one simple_word1 derives from w0.
        if (w.row == -1) w.code = w.w1 == simple_word1(w.w0) ? 1 : 0;
    }
    // Runs of equal table atoms: a row of 64 or more always heads one, a
    // row below 64 only when at least three atoms share it.
    for (size_t i = 0; i < work_.size(); i++) {
        Work &h = work_[i];
        if (h.row < 0 || h.row >= kCommonerRows || h.run < 0) continue;
        // Since equal rows are adjacent, a match two places on means three in a row. Two atoms of
        // one byte each cost as much as a two-byte run, while three save a byte.
        const bool head = h.code != 3 || (i + 2 < work_.size() && work_[i + 2].row == h.row);
        if (!head) continue;
        h.code = 2;
        size_t j = i + 1;
        // The run count has three bits, so a run covers at most eight atoms. Ten atoms of row 70
        // become a head with run 7 and a second one with run 1.
        while (j < work_.size() && h.run < 7 && work_[j].row == h.row) {
            work_[j].run = -1;
            work_[j].code = 2;
            h.run++;
            j++;
        }
        // The loop's own increment then moves to the first atom behind the run.
        i = j - 1;
    }
    // Bonds: words with stereo, numbered in their scratch fields.
    bwords_.resize(size_t(nb_));
    for (int i = 0; i < nb_; i++) {
        zkit_bond *b = bonds_[size_t(i)];
        b->scratch.l = i;
        const int bt = type_code(iv(p_.btype, b));
        if (bt > 15) {
            fail(kErrTooLarge);
            return nullptr;
        }
        int st = 0;
        const int ls = iv(p_.bstereo, b);
        // Reads record indices from the atoms' scratch fields, so it has to follow renumber().
        if (ls == 1 || ls == -1) st = bond_stereo(b, ls);
        if (st) bstereo_ = true;
        uint32_t word = put(uint32_t(iv(p_.border, b)), B_ORDERF, 3) |
                        put(uint32_t(cap(iv(p_.baroring, b), 7)), B_ARORING, 3) |
                        put(uint32_t(cap(iv(p_.bringcount, b), 7)), B_RINGCOUNT, 3) |
                        put(uint32_t(st), B_STEREO, 2) |
                        put(uint32_t(cap(iv(p_.taut, b), 7)), B_TAUT, 3) |
                        put(b->nbatoms, B_NATOMS, 2) | put(uint32_t(bt), B_BTYPE, 4);
        // The class: what the short forms imply must be what the bond has.
        if ((word & ~0xFFu) == onebyte_bond_high(word & 0xFFu)) word |= 2u;
        else if ((word & ~0xFFFFu) == kTwoByteBondHigh) word |= 1u;
        // The low two bits now give the form: 2 is one byte, 1 two bytes, 0 four. Size calculation
        // and writer both go by them.
        bwords_[size_t(i)] = word;
    }
    // Rings.
    rings_.clear();
    rwords_.clear();
    for (zkit_chemobj *o = ens_->r.first; o; o = o->next) {
        auto *r = reinterpret_cast<zkit_chemobj_container *>(o);
        if (r->nobjs > 255) {
            fail(kErrTooLarge);
            return nullptr;
        }
        const int rt = iv(p_.rtype, r);
        // A ring of type 3 gets bit 0 and is written in two bytes in the terse layout; the upper
        // half of its word is then left out.
        const uint32_t word = put(rt == 3 ? 1u : 0u, R_TERSE, 1) |
                              put(uint32_t(iv(p_.raromatic, r)), R_AROMATICF, 2) |
                              put(r->nobjs, R_NATOMS, 8) |
                              put(uint32_t(cap(iv(p_.rsystem, r), 31)), R_RINGSYSTEM, 5) |
                              put(uint32_t(rt), R_RTYPE, 4);
        rings_.push_back(r);
        rwords_.push_back(word);
        nrefs += r->nobjs;
    }
    const int nm = iv(p_.nmol, ens_);
    // The molecule count has nine bits in the header, hence 511, and there cannot be more
    // molecules than atoms.
    if (nrefs > kMaxRefs || nm > 511 || nm > na_) {
        fail(kErrTooLarge);
        return nullptr;
    }
    const int width = ref_width(na_, nb_);
    Header h{na_, nb_, nr_, nstdh_, nm, ZB_MINIMOL_VERSION, static_cast<uint32_t>(nrefs)};
    uint64_t atomrefs = 0;
    // The references in the atoms' bond lists. A terse record omits them because its expansion
    // rebuilds them from the bonds, but the header's nrefs still includes them.
    for (const Work &w : work_) atomrefs += field(w.w0, A0_NBONDS, 4);
    size_t total;
    if (!terse) {
        total = full_size(h);
    } else {
        // This sum must agree with the terse writer below item by item: the writer advances its
        // pointer without comparing it to the end.
        total = ZB_MINIMOL_HEADER_SIZE;
        for (const Work &w : work_) {
            if (w.row == kStdHRow || w.run < 0) continue;
            total += w.code == 0 ? 8 : w.code == 1 ? 4 : w.code == 2 ? 2 : 1;
        }
        for (uint32_t bw : bwords_) total += (bw & 3u) == 2 ? 1 : (bw & 3u) == 1 ? 2 : 4;
        for (uint32_t rw : rwords_) total += (rw & 1u) ? 2 : 4;
        total += size_t(nrefs - atomrefs) * size_t(width);
    }
    // Allocated in the caller's context and handed over as the result.
    auto *out = static_cast<unsigned char *>(ZBcontextCalloc(total, ctx));
    if (!out) {
        ZBerror(ef_, 1);
        return nullptr;
    }
    // Header.
    wr32(out, put(uint32_t(na_), 0, 14) | put(uint32_t(nb_), 14, 14));
    wr32(out + 4, put(uint32_t(nr_), 0, 14) | put(uint32_t(nstdh_), 14, 13));
    wr32(out + 8, put(uint32_t(nm), 0, 9));
    wr32(out + 12, put(ZB_MINIMOL_VERSION, 0, 5) | put(uint32_t(nrefs), 5, 17) |
                       put(astereo_, 22, 1) | put(bstereo_, 23, 1) | put(isotope_, 24, 1));
    unsigned char *data = out + ZB_MINIMOL_HEADER_SIZE;
    if (!terse) {
        // Atoms with their bond lists (bonds in bond order, as the
        // expansion of a terse record rebuilds them).
        size_t running = ref_base(h);
        // The next free place in each atom's bond list; it starts at the list and moves on as
        // bonds are written.
        std::vector<uint32_t> at(static_cast<size_t>(na_));
        for (int i = 0; i < na_; i++) {
            const Work &w = work_[size_t(i)];
            unsigned char *a = data + 12 * size_t(i);
            // The full layout keeps the form code in the low two bits as well, including 2 for
            // atoms absorbed into a run; standard hydrogens have 0.
            wr32(a, (w.w0 & ~3u) | uint32_t(w.row == kStdHRow ? 0 : w.code));
            wr32(a + 4, w.w1);
            wr32(a + 8, static_cast<uint32_t>(running));
            at[size_t(i)] = static_cast<uint32_t>(running);
            running += size_t(field(w.w0, A0_NBONDS, 4)) * size_t(width);
        }
        unsigned char *bp = data + 12 * size_t(na_);
        for (int i = 0; i < nb_; i++) {
            zkit_bond *b = bonds_[size_t(i)];
            wr32(bp + 8 * size_t(i), bwords_[size_t(i)]);
            wr32(bp + 8 * size_t(i) + 4, static_cast<uint32_t>(running));
            // One pass fills both directions: the bond's list receives the atom, the atom's list
            // the bond. As i rises, every atom's list ends up in bond order.
            for (uint32_t q = 0; q < b->nbatoms; q++) {
                const uint32_t ai = static_cast<uint32_t>(b->atoms[q]->scratch.l);
                write_ref(data + running, width, ai);
                running += size_t(width);
                write_ref(data + at[ai], width, uint32_t(i));
                at[ai] += uint32_t(width);
            }
        }
        unsigned char *rp = bp + 8 * size_t(nb_);
        for (int i = 0; i < nr_; i++) {
            zkit_chemobj_container *r = rings_[size_t(i)];
            wr32(rp + 8 * size_t(i), rwords_[size_t(i)]);
            wr32(rp + 8 * size_t(i) + 4, static_cast<uint32_t>(running));
            for (uint32_t q = 0; q < r->nobjs; q++) {
                write_ref(data + running, width, static_cast<uint32_t>(r->objs[q]->scratch.l));
                running += size_t(width);
            }
        }
    } else {
        // The terse layout is a plain sequence without offsets or padding: atoms, bonds, rings,
        // then the references of bonds and rings. A reader finds each item only from the forms and
        // counts before it.
        unsigned char *q = data;
        for (const Work &w : work_) {
            if (w.row == kStdHRow || w.run < 0) continue;
            switch (w.code) {
            case 0:
                wr32(q, w.w0 & ~3u);
                wr32(q + 4, w.w1);
                q += 8;
                break;
            case 1:
                wr32(q, (w.w0 & ~3u) | 1u);
                q += 4;
                break;
            // Row 5 becomes 5 << 2 | 3 = 23; row 63 gives 255, the last value of a byte.
            case 3:
                *q++ = static_cast<unsigned char>(w.row << 2 | 3);
                break;
            default:
                // The run count sits in bits 2 to 4 and the row above them. Row 70 with two
                // absorbed atoms gives 8 + 2 + 2240 = 2250. Eleven bits remain for the row, so
                // 2047 is the highest.
                wr16(q, uint32_t(w.run) << 2 | 2u | uint32_t(w.row) << 5);
                q += 2;
                break;
            }
        }
        for (uint32_t bw : bwords_) {
            if ((bw & 3u) == 2) {
                *q++ = static_cast<unsigned char>(bw);
            } else if ((bw & 3u) == 1) {
                wr16(q, bw & 0xFFFFu);
                q += 2;
            } else {
                wr32(q, bw);
                q += 4;
            }
        }
        for (uint32_t rw : rwords_) {
            if (rw & 1u) {
                wr16(q, rw & 0xFFFFu);
                q += 2;
            } else {
                wr32(q, rw);
                q += 4;
            }
        }
        // The lists carry no lengths; they follow in bond order, and each length is the atom count
        // in the bond's word.
        for (zkit_bond *b : bonds_)
            for (uint32_t k = 0; k < b->nbatoms; k++) {
                write_ref(q, width, static_cast<uint32_t>(b->atoms[k]->scratch.l));
                q += width;
            }
        for (zkit_chemobj_container *r : rings_)
            for (uint32_t k = 0; k < r->nobjs; k++) {
                write_ref(q, width, static_cast<uint32_t>(r->objs[k]->scratch.l));
                q += width;
            }
    }
    if (size) *size = total;
    return reinterpret_cast<CompactEns *>(out);
}

}  // namespace

extern "C" {

// The function try block keeps exceptions, such as a failed vector allocation, from leaving the C
// interface: they are reported and null is returned. On any failure *size is 0.
CompactEns *ZBencodeMiniEns(zkit_ens *ens, int terse, ContextP context, ErrorFuncP errfunc,
                            size_t *size) try {
    if (size) *size = 0;
    if (!ens) return nullptr;
    Encoder e(ens, errfunc);
    return e.run(terse, context, size);
} catch (...) {
    zkit::report_exception("ZBencodeMiniEns", errfunc);
    return nullptr;
}

void *ZBencodeCompressedCompactEns(zkit_ens *ens, int method, ContextP context,
                                   ErrorFuncP errfunc, size_t *size) {
    if (size) *size = 0;
    size_t n = 0;
    CompactEns *rec = ZBencodeMiniEns(ens, 1, context, errfunc, &n);
    if (!rec) return nullptr;
    size_t out = 0;
    void *packed = ZBcompressBuffer(rec, n, 2, method, 9, n + 64, context, errfunc, &out);
    // The compressor may hand back its input buffer, which must then survive as the result. In
    // every other case, failure included, the terse record is freed here.
    if (packed != rec) ZBcontextFree(rec, context);
    if (!packed) return nullptr;
    if (size) *size = out;
    return packed;
}

}  // extern "C"
