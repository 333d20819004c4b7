// Compact records back into ensembles: the decoder of the full layout, the
// compressed-record decoder and the record statistics.
#include <vector>

#include "match/zkit_compact_int.h"
#include "objects/zkit_edit_int.h"
#include "runtime/zkit_entry_int.h"
#include "zorbek.h"

using namespace zkcompact;
using namespace zkcodes;
using zkedit::iv;
using zkedit::setiv;

namespace {

zkit_majorobj *major_of(zkit_ens *e) { return reinterpret_cast<zkit_majorobj *>(e); }

// The slots the decoder fills.
struct Slots {
    // fill() walks these members as one array that starts at alabel, so Slots may hold nothing but
    // PropAccess and alabel has to stay the first member.
    PropAccess alabel, blabel, rlabel, atype, btype, border, element, charge, isotope, rtype,
        rsize, astereo, bstereo, hcount, valence, allene, rbcount, ringcount, aroring, hbond,
        molnr, bringcount, baroring, raromatic, rsystem, nmol, sgroup;
};

// One call attaches every property the decoder writes; fill() gives up if it fails. The argument
// list is read in triples of property, flags and slot up to the closing PropArg(0), so a new slot
// needs all three.
bool attach_all(zkit_ens *ens, Slots &s, ErrorFuncP ef) {
    constexpr int kMarkValid = ATTACH_MARKVALID;
    return ZBattachMultiProp(
               major_of(ens), ef, ZBPROP(kA_LABEL), kMarkValid, &s.alabel, ZBPROP(kB_LABEL),
               kMarkValid, &s.blabel, ZBPROP(kR_LABEL), kMarkValid, &s.rlabel, ZBPROP(kA_TYPE), 0,
               &s.atype, ZBPROP(kB_TYPE), 0, &s.btype, ZBPROP(kB_ORDER), 0, &s.border,
               ZBPROP(kA_ELEMENT), 0, &s.element, ZBPROP(kA_FORMAL_CHARGE), 0, &s.charge,
               ZBPROP(kA_ISOTOPE), 0, &s.isotope, ZBPROP(kR_TYPE), 0, &s.rtype,
               ZBPROP("R_SIZE"), 0, &s.rsize, ZBPROP(kA_LABEL_STEREO), 0, &s.astereo,
               ZBPROP(kB_LABEL_STEREO), 0, &s.bstereo, ZBPROP(kA_HCOUNT), 0, &s.hcount,
               ZBPROP(kA_VALENCE), 0, &s.valence, ZBPROP(kA_ALLENE), 0, &s.allene,
               ZBPROP("A_RING_BOND_COUNT"), 0, &s.rbcount, ZBPROP(kA_RING_COUNT), 0,
               &s.ringcount, ZBPROP("A_ARORING_COUNT"), 0, &s.aroring,
               ZBPROP("A_HYDROGEN_BONDING"), 0, &s.hbond, ZBPROP(kA_MOL_NUMBER), 0, &s.molnr,
               ZBPROP(kB_RING_COUNT), 0, &s.bringcount, ZBPROP("B_ARORING_COUNT"), 0,
               &s.baroring, ZBPROP("R_AROMATIC"), 0, &s.raromatic, ZBPROP("R_SYSTEM"), 0,
               &s.rsystem, ZBPROP(kE_NMOLECULES), 0, &s.nmol, ZBPROP("A_STEREO_GROUP"), 0,
               &s.sgroup, PropArg(0)) != 0;
}

// Fills ens from a checked full-layout record.
bool fill(zkit_ens *ens, const unsigned char *base, ErrorFuncP ef) {
    const Header h = header_of(base);
    const unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
    // The width of a reference is not stored in the record: it follows from the atom and bond
    // counts, by the same function the encoder uses.
    const int w = ref_width(h.na, h.nb);
    Slots s;
    PropAccess *all = &s.alabel;
    for (size_t i = 0; i < sizeof s / sizeof(PropAccess); i++) ZBinitPac(&all[i], ef);
    if (!attach_all(ens, s, ef)) return false;
    setiv(s.nmol, ens, h.nm);

    // Atoms by record index. Bonds and rings name their atoms by that index, so all atoms must
    // exist before the first bond is read.
    std::vector<zkit_atom *> atoms(static_cast<size_t>(h.na));
    // Molecule numbers have seven bits and the encoder clamps them, so molecules 128 and 129 would
    // both read back as 128.
    bool ringcount_unsure = false, molnr_unsure = h.nm > 127, anyisotope = false, anygroup = false;
    for (int i = 0; i < h.na; i++) {
        // An atom takes 12 bytes: two attribute words and the offset of its bond list. The offset
        // is not read here, since the bonds rebuild those lists.
        const unsigned char *ar = data + 12 * size_t(i);
        const uint32_t w0 = rd32(ar), w1 = rd32(ar + 4);
        const int nbonds = static_cast<int>(field(w0, A0_NBONDS, 4));
        zkit_atom *a = ZBcreateLinkedAtom(ens, nbonds, ef);
        if (!a) return false;
        atoms[size_t(i)] = a;
        const uint32_t atype = field(w1, A1_ATYPE, 3);
        // Codes are bit positions plus one, with 0 for no type: code 3 gives 1 << 2 = 4.
        setiv(s.atype, a, atype ? 1 << (atype - 1) : 0);
        const int el = static_cast<int>(field(w0, A0_ELEMENT, 7));
        setiv(s.element, a, el);
        const int iso = static_cast<int>(field(w1, A1_ISOTOPE, 5));
        // The field holds the distance from the element's entry in baseisotope, and 0 means no
        // isotope. The limit of 103 is tested before the table is indexed.
        setiv(s.isotope, a, iso && el <= 103 ? iso + baseisotope[el] : 0);
        anyisotope = anyisotope || (iso && el <= 103);
        // The signed four-bit field runs from -8 to 7, which gives charges from -6 to 9; an
        // uncharged atom is stored as -2.
        setiv(s.charge, a, sfield(w1, A1_CHARGE, 4) + 2);
        const int group = sfield(w1, A1_STEREOGROUP, 4);
        setiv(s.sgroup, a, group == -8 ? 99 : group);
        anygroup = anygroup || group != 0;
        const int st = static_cast<int>(field(w1, A1_STEREO, 3));
        // 7 is -1 cut to three bits; the other codes are taken as they stand.
        setiv(s.astereo, a, st == 7 ? -1 : st);
        setiv(s.allene, a, static_cast<int>(field(w1, A1_ALLENE, 2)));
        setiv(s.hcount, a, static_cast<int>(field(w0, A0_HCOUNT, 4)));
        setiv(s.rbcount, a, static_cast<int>(field(w0, A0_RBCOUNT, 3)));
        const int aro = static_cast<int>(field(w0, A0_ARORING, 4));
        const int ali = static_cast<int>(field(w0, A0_ALIRING, 4));
        setiv(s.aroring, a, aro);
        setiv(s.ringcount, a, ali + aro);
        // Next to aromatic rings a stored 15 is ambiguous: it is the encoder's upper clamp, but
        // also a difference of -1. Ring count 1 with aromatic count 2 is stored as 15 and would
        // come back as 17.
        if (ali == 15 && aro != 0) ringcount_unsure = true;
        setiv(s.valence, a, static_cast<int>(field(w0, A0_VALENCE, 4)));
        setiv(s.hbond, a, static_cast<int>(field(w1, A1_HBOND, 3)));
        const int mol = static_cast<int>(field(w1, A1_MOLNR, 7)) + 1;
        setiv(s.molnr, a, mol);
        if (mol > h.nm) molnr_unsure = true;
        // Labels follow the record order from 1, so the label order equals the index order to
        // which the encoder fits its stereo codes.
        setiv(s.alabel, a, i + 1);
    }
    // Bonds: their atoms in list order; the atoms gain the bonds in bond
    // order, as the record's atom lists have them.
    const unsigned char *bonds = data + 12 * size_t(h.na);
    // Three entries are enough because the atom count of a bond is a two-bit field.
    zkit_atom *ba[3];
    uint32_t bi[3];
    for (int i = 0; i < h.nb; i++) {
        const unsigned char *br = bonds + 8 * size_t(i);
        const uint32_t word = rd32(br), off = rd32(br + 4);
        const uint32_t n = field(word, B_NATOMS, 2);
        for (uint32_t q = 0; q < n; q++) {
            // Neither the offset nor the index is tested here; fill() relies on
            // ZBvalidateCompactEns having accepted the record.
            bi[q] = read_ref(data + off + size_t(q) * size_t(w), w);
            ba[q] = atoms[bi[q]];
        }
        if (n == 0) {
            // A bond without atoms: a record only another writer makes.
            ZBerror(ef, kErrCorrupt);
            return false;
        }
        zkit_bond *b = ZBlinkBond(ens, nullptr, static_cast<int>(n), ba, nullptr, ef);
        if (!b) return false;
        // The pointers are taken back from the bond, so that later bonds and rings use the atom
        // objects it holds even if linking put others in place.
        for (uint32_t q = 0; q < n && q < b->nbatoms; q++) atoms[bi[q]] = b->atoms[q];
        const uint32_t bt = field(word, B_BTYPE, 4);
        setiv(s.btype, b, bt ? 1 << (bt - 1) : 0);
        setiv(s.border, b, static_cast<int>(field(word, B_ORDERF, 3)));
        // The field is signed: a stored 3 reads as -1, a stored 1 as 1.
        setiv(s.bstereo, b, sfield(word, B_STEREO, 2));
        setiv(s.baroring, b, static_cast<int>(field(word, B_ARORING, 3)));
        setiv(s.bringcount, b, static_cast<int>(field(word, B_RINGCOUNT, 3)));
        setiv(s.blabel, b, i + 1);
    }
    // Rings, members in ring order.
    const unsigned char *rings = bonds + 8 * size_t(h.nb);
    for (int i = 0; i < h.nr; i++) {
        const unsigned char *rr = rings + 8 * size_t(i);
        const uint32_t word = rd32(rr), off = rd32(rr + 4);
        const uint32_t n = field(word, R_NATOMS, 8);
        auto *ring = reinterpret_cast<zkit_chemobj_container *>(
            ZBlinkChemobj(&ens->r, static_cast<int>(n), 0, 1, ef));
        // The member array must have room for all n atoms before nobjs is set and the loop writes
        // into it.
        if (!ring || ring->nobjs_alloc < n) return false;
        ring->nobjs = n;
        for (uint32_t q = 0; q < n; q++)
            ring->objs[q] = reinterpret_cast<zkit_chemobj *>(
                atoms[read_ref(data + off + size_t(q) * size_t(w), w)]);
        setiv(s.rtype, ring, static_cast<int>(field(word, R_RTYPE, 4)));
        setiv(s.rsize, ring, static_cast<int>(n));
        setiv(s.raromatic, ring, sfield(word, R_AROMATICF, 2));
        setiv(s.rsystem, ring, static_cast<int>(field(word, R_RINGSYSTEM, 5)));
        setiv(s.rlabel, ring, i + 1);
    }
    ens->r.status.setup = 1;
    // This comes before the purges below, so that a property dropped there is not marked valid
    // again.
    ZBsetEnsPropsValid(ens);
    // What the record cannot tell for sure does not stay.
    if (ringcount_unsure) ZBpurgeProperty(ens, ZBPROP(kA_RING_COUNT), 0, ef);
    // Without a single isotope the column would hold only zeros, so the property is removed
    // instead; the stereo groups are treated alike.
    if (!anyisotope) ZBpurgeProperty(ens, ZBPROP(kA_ISOTOPE), 0, ef);
    if (!anygroup) ZBpurgeProperty(ens, ZBPROP("A_STEREO_GROUP"), 0, ef);
    if (molnr_unsure) {
        ZBpurgeProperty(ens, ZBPROP(kE_NMOLECULES), 0, ef);
        ZBpurgeProperty(ens, ZBPROP(kA_MOL_NUMBER), 0, ef);
    }
    return true;
}

}  // namespace

extern "C" {

// Fills the caller's ensemble, or a new one if ens is null. withhandle counts only for a new one.
// A null record gives null without an error report.
zkit_ens *ZBdecodeCompactEns(zkit_ens *ens, const CompactEns *record, int withhandle,
                             ErrorFuncP ef) {
    if (!record) return nullptr;
    // The check precedes the reset, so a refused record leaves the caller's ensemble as it was.
    if (!ZBvalidateCompactEns(record, 0, ef)) return nullptr;
    zkit_ens *target = ens;
    if (target) {
        if (!ZBresetEns(target, 0, 0, ef)) return nullptr;
    } else {
        target = ZBcreateEns(withhandle, nullptr, ef);
        if (!target) return nullptr;
    }
    // (short of memory the filling may throw: the structure made here is
    // destroyed as on any other failure)
    bool filled = false;
    try {
        filled = fill(target, reinterpret_cast<const unsigned char *>(record), ef);
    } catch (...) {
        zkit::report_exception("ZBdecodeCompactEns", ef);
    }
    if (!filled) {
        // Only an ensemble made here is destroyed. One passed in stays with the caller, possibly
        // filled in part.
        if (!ens) ZBdestroyEns(target, ef);
        return nullptr;
    }
    return target;
}

// Unpacks the buffer, expands the terse record to the full layout and decodes that. Each
// intermediate buffer is freed here as soon as the next step is done with it, on failure too.
zkit_ens *ZBdecodeCompressedCompactEns(zkit_ens *ens, const void *data, size_t length,
                                       int withhandle, int method, ErrorFuncP ef) {
    if (!data || length == 0) return nullptr;
    size_t n = 0;
    void *raw = ZBunpackBuffer(static_cast<const char *>(data), length, 2, method, nullptr, ef, &n);
    if (!raw) return nullptr;
    CompactEns *full = ZBexpandCompressedMiniEns(raw, n, ef, nullptr, nullptr);
    ZBfree(raw);
    if (!full) return nullptr;
    zkit_ens *r = ZBdecodeCompactEns(ens, full, withhandle, ef);
    ZBfree(full);
    return r;
}

// Reads just the counts in the record header, though the whole buffer is unpacked for it. Returns
// 1 on success.
int ZBgetCompressedCompactEnsStats(const void *data, size_t length, int method, ErrorFuncP ef,
                                   int *natoms, int *nbonds, int *nmolecules, int *nrings) {
    int *outs[4] = {natoms, nbonds, nmolecules, nrings};
    // Set first, so that every failure below leaves -1 in the outputs the caller asked for.
    for (int *o : outs)
        if (o) *o = -1;
    if (!data || length == 0) return 0;
    size_t n = 0;
    void *raw = ZBunpackBuffer(static_cast<const char *>(data), length, 2, method, nullptr, ef, &n);
    if (!raw) return 0;
    // A shorter buffer has no complete header, and header_of must not read past its end.
    if (n < ZB_MINIMOL_HEADER_SIZE) {
        ZBfree(raw);
        return ZBerror(ef, kErrCorrupt);
    }
    const Header h = header_of(static_cast<const unsigned char *>(raw));
    ZBfree(raw);
    if (natoms) *natoms = h.na;
    if (nbonds) *nbonds = h.nb;
    if (nmolecules) *nmolecules = h.nm;
    if (nrings) *nrings = h.nr;
    return 1;
}

}  // extern "C"
