// Matching a query ensemble on a compact record as the structure: the
// record is laid out once per run as a light atom, bond and ring frame
// whose value cells hold the record's fields, and the substructure
// matcher's own search, atom and bond tests and full-match rules run on it
// (zkit_ss_search_int.h through sphere_search_on).  The frame has no
// ensemble: it computes nothing, so a query that needs what a record cannot
// tell (coordinates, hash codes, estimated bond orders, structure-side
// query trees, marks on the structure) ends the run with -2, and the
// compressed entry point then decodes the record and uses the ensemble
// matcher.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "match/zkit_compact_int.h"
#include "match/zkit_ss_int.h"
#include "match/zkit_ss_search_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_jump_undo_int.h"
#include "zkit_minimol.h"
#include "zkit_search.h"
#include "zkit_ss.h"
#include "runtime/zkit_entry_int.h"

using namespace zkss;
namespace zc = zkcompact;

namespace {

constexpr uint64_t kZeroAtomsNever = 0x800000000ull;
constexpr int kRefused = -2;
constexpr int kErrPropertyRefused = 389, kErrFeatureRefused = 390;

// Cell slots of the frame's objects.
enum : int {
    kAsLabel, kAsType, kAsElement, kAsCharge, kAsIsotope, kAsHcount, kAsNeighbors, kAsValence,
    kAsRingCount, kAsAroRing, kAsRingBonds, kAsPicenter, kAsAllene, kAsStereo, kAsGroup,
    kAsHbond, kAsMolnr, kAsHetero, kAsIsArom, kAsSmallest, kAsAroBonds, kAsZero, kAsUnsure, kAsInsat, kAtomSlots
};
enum : int {
    kBsLabel, kBsType, kBsOrder, kBsAroRing, kBsRingCount, kBsStereo, kBsTauto, kBsIsArom,
    kBondSlots
};
enum : int { kRsType, kRsAromatic, kRsSize, kRsLabel, kRingSlots };

// The frame of one record, with the run's per-record arrays; kept from
// record to record so that a scan allocates only when a record is larger
// than any before.
struct Frame {
    zkit_control al{}, bl{}, rl{};
    std::vector<unsigned char> mem;
    std::vector<PropValue> cells;
    std::vector<zkit_atom *> atoms;
    std::vector<zkit_bond *> bonds;
    std::vector<STAtomMatchData> amatch;
    std::vector<STBondMatchData> bmatch;
    std::vector<AtomIndexPair> toexpand;
    bool unsure_rings = false;  // an atom ring count the record cannot tell
    const void *busy = nullptr; // the run of this thread using it (by a local's address)
    // The query side's search plan of the last prepared record run here,
    // with what it was made for.
    search::SearchPlan plan;
    struct PlanKey {
        MatchP r = nullptr;
        const zkit_ens *query = nullptr;
        const zkit_atom *first = nullptr;
        unsigned long generation = 0, hitflags = 0, exclflags = 0;
        uint64_t cmpflags = 0;
        long natoms = 0;
        int mode = 0, overlap = 0;
        bool operator==(const PlanKey &o) const {
            return r == o.r && query == o.query && first == o.first &&
                   generation == o.generation && hitflags == o.hitflags &&
                   exclflags == o.exclflags && cmpflags == o.cmpflags && natoms == o.natoms &&
                   mode == o.mode && overlap == o.overlap;
        }
    } plankey;
    // The plan for r: kept while r is the record it was made for and no
    // record was prepared or freed since; NULL with anchors (the run binds
    // them per structure).
    search::SearchPlan *plan_for(MatchP r) {
        if (r->atable) return nullptr;
        PlanKey k;
        k.r = r;
        k.query = r->ss.cd.ep;
        k.first = r->ss.firstmatchap;
        k.generation = match_record_generation();
        k.hitflags = r->hitflags;
        k.exclflags = r->exclflags;
        k.cmpflags = r->cmpflags;
        k.natoms = r->ss.natoms;
        k.mode = r->mode;
        k.overlap = r->overlap;
        if (!(k == plankey)) {
            plan.valid = false;
            plankey = k;
        }
        return &plan;
    }
    std::vector<size_t> aoff, boff, roff;
    // The query side of the count check, kept as the plan is (and made
    // afresh where the first query atom may leave the query).
    CoverCheck cover;
    bool cover_applies = false;
    struct CoverKey {
        MatchP r = nullptr;
        const zkit_ens *query = nullptr;
        unsigned long generation = 0, exclflags = 0, ignoreflags = 0;
        uint64_t cmpflags = 0;
        int overlap = 0, maxssunmapped = 0;
        bool operator==(const CoverKey &o) const {
            return r == o.r && query == o.query && generation == o.generation &&
                   exclflags == o.exclflags && ignoreflags == o.ignoreflags &&
                   cmpflags == o.cmpflags && overlap == o.overlap &&
                   maxssunmapped == o.maxssunmapped;
        }
    } coverkey;
    // The count check for r, or NULL when it does not apply.
    const CoverCheck *cover_for(MatchP r) {
        CoverKey k;
        k.r = r;
        k.query = r->ss.cd.ep;
        k.generation = match_record_generation();
        k.exclflags = r->exclflags;
        k.ignoreflags = r->ignoreflags;
        k.cmpflags = r->cmpflags;
        k.overlap = r->overlap;
        k.maxssunmapped = r->maxssunmapped;
        if (!(k == coverkey) || (r->exclflags & 0x200)) {
            coverkey = k;
            cover_applies = cover.start(r, false);
        }
        return cover_applies ? &cover : nullptr;
    }

    static size_t round(size_t n) { return (n + 7) & ~size_t(7); }

    // Lays out a record, checking every reference on the way (the checks
    // of ZBvalidateCompactEns); false for a damaged record.
    // Atoms taking part: of type normal, search or super, hydrogens left
    // out with exclflags 0x80; bonds whose atoms all take part.
    int taking_part = 0;
    bool searchatoms = false;  // a search atom of the record takes part

    bool build(const unsigned char *base, unsigned long exclflags) {
        const zc::Header h = zc::header_of(base);
        if (h.version != ZB_MINIMOL_VERSION || h.nstdh > h.na) return false;
        const unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
        const unsigned char *ad = data, *bd = data + 12 * size_t(h.na),
                            *rd = bd + 8 * size_t(h.nb);
        const int w = zc::ref_width(h.na, h.nb);
        const size_t lo = zc::ref_base(h), hi = lo + size_t(h.nrefs) * size_t(w);
        // A list of n references at off lies in the reference area.
        auto list_ok = [&](uint32_t off, uint32_t n) {
            return off >= lo && off <= hi && size_t(n) * size_t(w) <= hi - off;
        };
        const size_t na = size_t(h.na), nb = size_t(h.nb), nr = size_t(h.nr);
        // Sizes first: one block for every record of the frame.
        size_t total = 0;
        if (aoff.size() < na) aoff.resize(na);
        if (boff.size() < nb) boff.resize(nb);
        if (roff.size() < nr) roff.resize(nr);
        for (size_t i = 0; i < na; i++) {
            aoff[i] = total;
            const uint32_t n = zc::field(zc::rd32(ad + 12 * i), zc::A0_NBONDS, 4);
            if (!list_ok(zc::rd32(ad + 12 * i + 8), n)) return false;
            total += round(sizeof(zkit_atom) + sizeof(zkit_bond *) * n);
        }
        for (size_t i = 0; i < nb; i++) {
            boff[i] = total;
            const uint32_t n = zc::field(zc::rd32(bd + 8 * i), zc::B_NATOMS, 2);
            if (!list_ok(zc::rd32(bd + 8 * i + 4), n)) return false;
            total += round(sizeof(zkit_bond) + sizeof(zkit_atom *) * n);
        }
        for (size_t i = 0; i < nr; i++) {
            roff[i] = total;
            const uint32_t n = zc::field(zc::rd32(rd + 8 * i), zc::R_NATOMS, 8);
            if (!list_ok(zc::rd32(rd + 8 * i + 4), n)) return false;
            total += round(sizeof(zkit_chemobj_container) + sizeof(zkit_chemobj *) * n);
        }
        al = bl = rl = zkit_control{};
        unsure_rings = false;
        taking_part = 0;
        searchatoms = false;
        reset_match(na, nb);
        const size_t ncells = na * kAtomSlots + nb * kBondSlots + nr * kRingSlots + 1;
        if (mem.size() < total + 8) mem.resize(total + 8);
        if (cells.size() < ncells) cells.resize(ncells);
        // (Sized to the record; capacity stays.)
        atoms.resize(na);
        bonds.resize(nb);
        PropValue *cell = cells.data();
        // Every head field is written, and the number of every cell: the
        // cells are made zero when the block grows and only ever get a
        // 32-bit number (or a small unsigned one), so their other bytes stay
        // zero from record to record and need no clearing.
        cells[ncells - 1] = PropValue{};
        auto head = [&](zkit_chemobj *o, zkit_control *ctl, size_t idx, int nslots) {
            std::memset(static_cast<void *>(o), 0, sizeof(zkit_chemobj));
            o->control = ctl;
            o->idx = static_cast<uint16_t>(idx);
            o->pval = cell;
            o->pvslot_alloc = static_cast<uint16_t>(nslots);
            cell += nslots;
            if (ctl->last) {
                ctl->last->next = o;
                o->prev = ctl->last;
            } else {
                ctl->first = o;
            }
            ctl->last = o;
            ctl->n++;
        };
        for (zkit_control *c : {&al, &bl, &rl}) c->status.hasidx = 1;
        unsigned char *block = mem.data();
        for (size_t i = 0; i < na; i++) {
            auto *a = reinterpret_cast<zkit_atom *>(block + aoff[i]);
            atoms[i] = a;
            head(reinterpret_cast<zkit_chemobj *>(a), &al, i, kAtomSlots);
        }
        for (size_t i = 0; i < nb; i++) {
            auto *b = reinterpret_cast<zkit_bond *>(block + boff[i]);
            bonds[i] = b;
            head(reinterpret_cast<zkit_chemobj *>(b), &bl, i, kBondSlots);
        }
        for (size_t i = 0; i < na; i++) {
            zkit_atom *a = atoms[i];
            const unsigned char *ar = ad + 12 * i;
            const uint32_t w0 = zc::rd32(ar), w1 = zc::rd32(ar + 4), off = zc::rd32(ar + 8);
            const uint32_t n = zc::field(w0, zc::A0_NBONDS, 4);
            a->nabonds = a->nabonds_alloc = n;
            const unsigned char *refs = data + off;
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t x = zc::read_ref(refs + size_t(k) * size_t(w), w);
                if (x >= nb) return false;
                a->bonds[k] = bonds[x];
            }
            PropValue *v = a->pval;
            const uint32_t t = zc::field(w1, zc::A1_ATYPE, 3);
            const int el = static_cast<int>(zc::field(w0, zc::A0_ELEMENT, 7));
            const int iso = static_cast<int>(zc::field(w1, zc::A1_ISOTOPE, 5));
            const int aro = static_cast<int>(zc::field(w0, zc::A0_ARORING, 4));
            const int ali = static_cast<int>(zc::field(w0, zc::A0_ALIRING, 4));
            const int st = static_cast<int>(zc::field(w1, zc::A1_STEREO, 3));
            const int group = zc::sfield(w1, zc::A1_STEREOGROUP, 4);
            if (ali == 15 && aro) unsure_rings = true;
            v[kAsLabel].l = static_cast<int>(i) + 1;
            v[kAsType].l = t ? 1 << (t - 1) : 0;
            v[kAsElement].l = el;
            v[kAsCharge].l = zc::sfield(w1, zc::A1_CHARGE, 4) + 2;
            v[kAsIsotope].l = iso && el <= 103 ? iso + zc::baseisotope[el] : 0;
            v[kAsHcount].l = static_cast<int>(zc::field(w0, zc::A0_HCOUNT, 4));
            v[kAsValence].l = static_cast<int>(zc::field(w0, zc::A0_VALENCE, 4));
            v[kAsRingCount].l = ali + aro;
            v[kAsAroRing].l = aro;
            v[kAsIsArom].l = aro > 0;
            v[kAsRingBonds].l = static_cast<int>(zc::field(w0, zc::A0_RBCOUNT, 3));
            v[kAsPicenter].l = static_cast<int>(zc::field(w1, zc::A1_PICENTER, 1));
            v[kAsAllene].l = static_cast<int>(zc::field(w1, zc::A1_ALLENE, 2));
            v[kAsStereo].l = st == 7 ? -1 : st;
            v[kAsGroup].l = group == -8 ? 99 : group;
            v[kAsHbond].l = static_cast<int>(zc::field(w1, zc::A1_HBOND, 3));
            v[kAsMolnr].l = static_cast<int>(zc::field(w1, zc::A1_MOLNR, 7)) + 1;
            v[kAsSmallest].l = v[kAsZero].l = v[kAsUnsure].l = 0;
            const int type = v[kAsType].l;
            if (!(type & 19) || ((exclflags & 0x80) && el == 1 && type == kTypeNormal)) {
                amatch[i].aused = 0;
            } else {
                taking_part++;
                searchatoms = searchatoms || type == kTypeSearch;
            }
        }
        for (size_t i = 0; i < nb; i++) {
            zkit_bond *b = bonds[i];
            const uint32_t word = zc::rd32(bd + 8 * i), off = zc::rd32(bd + 8 * i + 4);
            const uint32_t n = zc::field(word, zc::B_NATOMS, 2);
            b->nbatoms = b->nbatoms_alloc = n;
            const unsigned char *refs = data + off;
            bool all = n <= 4;
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t x = zc::read_ref(refs + size_t(k) * size_t(w), w);
                if (x >= na) return false;
                b->atoms[k] = atoms[x];
                all = all && amatch[x].aused;
            }
            PropValue *v = b->pval;
            const uint32_t t = zc::field(word, zc::B_BTYPE, 4);
            const int aroring = static_cast<int>(zc::field(word, zc::B_ARORING, 3));
            v[kBsLabel].l = static_cast<int>(i) + 1;
            v[kBsType].l = t ? 1 << (t - 1) : 0;
            v[kBsOrder].l = static_cast<int>(zc::field(word, zc::B_ORDERF, 3));
            v[kBsAroRing].l = aroring;
            v[kBsIsArom].l = aroring > 0;
            v[kBsRingCount].l = static_cast<int>(zc::field(word, zc::B_RINGCOUNT, 3));
            v[kBsStereo].l = zc::sfield(word, zc::B_STEREO, 2);
            v[kBsTauto].l = static_cast<int>(zc::field(word, zc::B_TAUT, 3));
            bmatch[i].bused = (v[kBsType].l & 0xd03) && (all || n == 0);
        }
        for (size_t i = 0; i < nr; i++) {
            auto *ring = reinterpret_cast<zkit_chemobj_container *>(block + roff[i]);
            head(reinterpret_cast<zkit_chemobj *>(ring), &rl, i, kRingSlots);
            const uint32_t word = zc::rd32(rd + 8 * i), off = zc::rd32(rd + 8 * i + 4);
            const uint32_t n = zc::field(word, zc::R_NATOMS, 8);
            ring->nobjs = ring->nobjs_alloc = n;
            const unsigned char *refs = data + off;
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t x = zc::read_ref(refs + size_t(k) * size_t(w), w);
                if (x >= na) return false;
                ring->objs[k] = reinterpret_cast<zkit_chemobj *>(atoms[x]);
            }
            PropValue *v = ring->pval;
            v[kRsType].u = zc::field(word, zc::R_RTYPE, 4);
            v[kRsAromatic].l = zc::sfield(word, zc::R_AROMATICF, 2);
            v[kRsSize].l = static_cast<int>(n);
            v[kRsLabel].l = static_cast<int>(i) + 1;
            // The smallest counted ring of each member atom.
            if (v[kRsType].u)
                for (uint32_t k = 0; k < n; k++) {
                    PropValue *c = reinterpret_cast<zkit_chemobj *>(ring->objs[k])->pval;
                    if (!c[kAsSmallest].l || c[kAsSmallest].l > static_cast<int>(n))
                        c[kAsSmallest].l = static_cast<int>(n);
                }
        }
        // Counts the ensemble derives over normal bonds.
        for (size_t i = 0; i < na; i++) {
            zkit_atom *a = atoms[i];
            int neighbours = 0, hetero = 0, arobonds = 0, insaturation = 0;
            const bool normal = a->pval[kAsType].l == kTypeNormal;
            for (uint32_t k = 0; k < a->nabonds; k++) {
                zkit_bond *b = a->bonds[k];
                const PropValue *bv = b->pval;
                arobonds += bv[kBsIsArom].l == 1;
                if (bv[kBsType].l != kBondNormal) continue;
                neighbours++;
                zkit_atom *x = other(b, a);
                if (!normal || !x || x->pval[kAsType].l != kTypeNormal) continue;
                // Multiple-bond excess over non-aromatic bonds.
                if (!bv[kBsIsArom].l) insaturation += bv[kBsOrder].l - 1;
                const int z = x->pval[kAsElement].l;
                if (z != 1 && z != 6) hetero++;
            }
            a->pval[kAsNeighbors].l = neighbours;
            a->pval[kAsHetero].l = hetero;
            a->pval[kAsAroBonds].l = arobonds;
            a->pval[kAsInsat].l = insaturation;
        }
        return true;
    }

    // The run's structure-side arrays, as ZBinitSTMatchInfo and the view
    // set them up: every atom and bond takes part, none is matched.
    void reset_match(size_t na, size_t nb) {
        STAtomMatchData a{};
        a.aused = 1;
        a.aiss = -1;
        STBondMatchData b{};
        b.bused = 1;
        b.biss = -1;
        amatch.assign(na + 1, a);
        bmatch.assign(nb + 1, b);
        amatch[na] = STAtomMatchData{};
        bmatch[nb] = STBondMatchData{};
    }
};

// The match view of a checked full-layout record.
void fill_view(const CompactEns *record, MinimolMatch *view) {
    auto *base = reinterpret_cast<unsigned char *>(const_cast<CompactEns *>(record));
    const zc::Header h = zc::header_of(base);
    unsigned char *data = base + ZB_MINIMOL_HEADER_SIZE;
    view->ce = const_cast<CompactEns *>(record);
    view->ce_atoms = reinterpret_cast<CompactAtom *>(data);
    view->ce_bonds = reinterpret_cast<CompactBond *>(data + 12 * size_t(h.na));
    view->ce_rings = reinterpret_cast<CompactRing *>(data + 12 * size_t(h.na) + 8 * size_t(h.nb));
    view->ce_reftype = zc::ref_width(h.na, h.nb) == 1 ? 8 : 16;
}

void bind(PropAccess &p, zkit_control *ctl, int slot, ErrorFuncP ef) {
    ZBinitPac(&p, ef);
    p.ctl = ctl;
    p.slot = slot;
}

// Points the structure side's accesses at the frame.
void bind_structure(MatchP r, Frame &f) {
    CoreMatchData &cd = r->st.cd;
    const ErrorFuncP ef = r->errfunc;
    bind(cd.alabel, &f.al, kAsLabel, ef);
    bind(cd.atype, &f.al, kAsType, ef);
    bind(cd.element, &f.al, kAsElement, ef);
    bind(cd.chrg, &f.al, kAsCharge, ef);
    bind(cd.aisaromatic, &f.al, kAsAroRing, ef);
    bind(cd.aringcnt, &f.al, kAsRingCount, ef);
    bind(cd.amolnr, &f.al, kAsMolnr, ef);
    bind(cd.arbcount, &f.al, kAsRingBonds, ef);
    bind(cd.astereo, &f.al, kAsStereo, ef);
    bind(cd.astereogroup, &f.al, kAsGroup, ef);
    bind(cd.apicenter, &f.al, kAsPicenter, ef);
    bind(cd.hbonding, &f.al, kAsHbond, ef);
    bind(r->st.hcount, &f.al, kAsHcount, ef);
    bind(r->st.nvals, &f.al, kAsValence, ef);
    bind(r->st.nneigh, &f.al, kAsNeighbors, ef);
    bind(r->st.xcount, &f.al, kAsHetero, ef);
    bind(r->st.allene, &f.al, kAsAllene, ef);
    bind(r->st.iso, &f.al, kAsIsotope, ef);
    bind(cd.blabel, &f.bl, kBsLabel, ef);
    bind(cd.btype, &f.bl, kBsType, ef);
    bind(cd.border, &f.bl, kBsOrder, ef);
    bind(cd.bisaromatic, &f.bl, kBsAroRing, ef);
    bind(cd.bringcnt, &f.bl, kBsRingCount, ef);
    bind(cd.bstereo, &f.bl, kBsStereo, ef);
    bind(cd.tautobd, &f.bl, kBsTauto, ef);
    bind(cd.rtype, &f.rl, kRsType, ef);
    bind(cd.raromatic, &f.rl, kRsAromatic, ef);
    cd.has_aquery = cd.has_bquery = cd.has_breaction = 0;
    cd.has_astereogroup = 1;
    cd.has_apicenter = 1;
    cd.got_hbonds = 1;
    const bool stereo = (r->cmpflags & (0x4 | 0x200000)) != 0;
    cd.has_astereo = cd.has_bstereo = stereo;
    // As on a decoded record: isotopes are known only where one is set.
    r->st.has_iso = 0;
    if (r->cmpflags & 0x100)
        for (zkit_atom *a : f.atoms)
            if (a->pval[kAsIsotope].l) r->st.has_iso = 1;
}

// ---- refusals -------------------------------------------------------------------

// Where a record holds a property a query tree reads: the list (0 atoms,
// 1 bonds, 2 rings) and the cell slot; false when it holds none.
bool record_slot(int code, const char *name, int *list, int *slot) {
    struct Row {
        int code;
        const char *name;
        int list, slot;
    };
    static const Row rows[] = {
        {zkcodes::kA_TYPE, nullptr, 0, kAsType},
        {zkcodes::kA_ELEMENT, nullptr, 0, kAsElement},
        {zkcodes::kA_FORMAL_CHARGE, nullptr, 0, kAsCharge},
        {zkcodes::kA_ISOTOPE, nullptr, 0, kAsIsotope},
        {zkcodes::kA_HCOUNT, nullptr, 0, kAsHcount},
        {zkcodes::kA_NEIGHBORS, nullptr, 0, kAsNeighbors},
        {zkcodes::kA_VALENCE, nullptr, 0, kAsValence},
        {zkcodes::kA_RING_COUNT, nullptr, 0, kAsRingCount},
        {zkcodes::kA_ISAROMATIC, nullptr, 0, kAsIsArom},
        {kA_ARORING_COUNT_CODE, nullptr, 0, kAsAroRing},
        {zkcodes::kA_ALLENE, nullptr, 0, kAsAllene},
        {zkcodes::kA_LABEL_STEREO, nullptr, 0, kAsStereo},
        {zkcodes::kA_MOL_NUMBER, nullptr, 0, kAsMolnr},
        {-1, "A_RING_BOND_COUNT", 0, kAsRingBonds},
        {-1, "A_STEREO_GROUP", 0, kAsGroup},
        {-1, "A_HYDROGEN_BONDING", 0, kAsHbond},
        {-1, "A_HETERO_SUBSTITUENT_COUNT", 0, kAsHetero},
        {-1, "A_SMALLEST_RING", 0, kAsSmallest},
        {-1, "A_AROBOND_COUNT", 0, kAsAroBonds},
        // No record atom was added automatically: the degree counts every
        // neighbour over a normal bond, and no hydrogen is implicit.
        {-1, "A_DEGREE", 0, kAsNeighbors},
        {-1, "A_INSATURATION", 0, kAsInsat},
        {-1, "A_IMPLICIT_HCOUNT", 0, kAsZero},
        {zkcodes::kB_TYPE, nullptr, 1, kBsType},
        {zkcodes::kB_ORDER, nullptr, 1, kBsOrder},
        {zkcodes::kB_ISAROMATIC, nullptr, 1, kBsIsArom},
        {kB_ARORING_COUNT_CODE, nullptr, 1, kBsAroRing},
        {zkcodes::kB_RING_COUNT, nullptr, 1, kBsRingCount},
        {zkcodes::kB_LABEL_STEREO, nullptr, 1, kBsStereo},
        {kB_ISTAUTOMERIC_CODE, nullptr, 1, kBsTauto},
        {kR_AROMATIC_CODE, nullptr, 2, kRsAromatic},
        {-1, "R_SIZE", 2, kRsSize},
    };
    for (const Row &row : rows) {
        const bool hit = row.name ? (name && !strcmp(row.name, name)) : row.code == code;
        if (!hit) continue;
        *list = row.list;
        *slot = row.slot;
        return true;
    }
    return false;
}

// What a jump gives back (zkit_jump_undo_int.h): a pointer the run
// replaced, put back where it was (copied bytewise: the pointer there is
// of another type).
void restore_pointer(void *where, void *old, void *, long) { std::memcpy(where, &old, sizeof old); }
void free_frame(void *f, void *, void *, long) { delete static_cast<Frame *>(f); }

bool node_slot(FeatureTreeP n, int *list, int *slot) {
    return n->ps && n->subfield < 0 &&
           record_slot(static_cast<int>(n->ps->pid), n->ps->author.itemname, list, slot);
}

// The lists of the record matched on this thread.
thread_local const RecordLists *current_lists = nullptr;

// Whether a query tree can run on a record: its property nodes must read
// what a record holds (else error 389), and an embedded structure cannot
// keep off the outer mapping (error 390).
bool tree_runs(MatchP r, const Tree *t) {
    std::vector<FeatureTreeP> stack;
    if (t && t->tr) stack.push_back(static_cast<FeatureTreeP>(t->tr));
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (!n) continue;
        int list = 0, slot = 0;
        if (n->type == FTREE_PROPDATA && n->ps && n->nvalues &&
            !node_slot(n, &list, &slot)) {
            const char *name = n->ps->author.itemname;
            ZBcustomCodeError(r->errfunc, kErrPropertyRefused,
                              "Reference to property `%s' not possible on Minimols",
                              name ? name : "");
            return false;
        }
        if (n->type == FTREE_STRUCTURE && ((r->cmpflags | n->cmpflags) & 0x10000000)) {
            ZBcustomCodeError(r->errfunc, kErrFeatureRefused,
                              "Structure match feature `%s' not supported on Minimols",
                              "recursive smarts overlap prevention");
            return false;
        }
        for (unsigned i = 0; i < n->nchildren; i++) stack.push_back(n->children[i]);
    }
    return true;
}

// Takes the tree nodes' accesses off the record's lists once the run ends.
void unbind_tree(const Tree *t, const Frame &f) {
    std::vector<FeatureTreeP> stack;
    if (t && t->tr) stack.push_back(static_cast<FeatureTreeP>(t->tr));
    auto ours = [&](const PropAccess &p) { return p.ctl == &f.al || p.ctl == &f.bl || p.ctl == &f.rl; };
    while (!stack.empty()) {
        FeatureTreeP n = stack.back();
        stack.pop_back();
        if (!n) continue;
        for (PropAccess *p : {&n->access, &n->btypeaccess, &n->atypeaccess})
            if (ours(*p)) ZBinitPac(p, p->errfunc);
        for (unsigned i = 0; i < n->nchildren; i++) stack.push_back(n->children[i]);
    }
}

void unbind_trees(MatchP r, const Frame &f) {
    CoreMatchData &qc = r->ss.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    zkit_ens *e = qc.ep;
    if (!e) return;
    if (qc.has_aquery)
        for (zkit_chemobj *o = e->a.first; o; o = o->next)
            unbind_tree(query_tree(aquery(qc, o), pf.aquery_query_idx), f);
    if (qc.has_bquery)
        for (zkit_chemobj *o = e->b.first; o; o = o->next)
            unbind_tree(query_tree(bquery(qc, o), pf.bquery_query_idx), f);
}

// A script procedure named in a query compound.
bool script_named(const Compound *c, int64_t idx) {
    const PropValue *v = field(c, idx);
    const char *name = v ? v->S.s : nullptr;
    return name && *name && strcasecmp(name, "NULL") != 0;
}

// Whether the prepared query asks for anything a record cannot give.
bool refused_query(MatchP r);

// The prepared record whose query walk found nothing to refuse, on this
// thread (the walk raises its errors again on every run that refuses).
struct PassedQuery {
    MatchP r = nullptr;
    const zkit_ens *query = nullptr;
    unsigned long generation = 0;
    uint64_t cmpflags = 0;
};
constinit zkit::PerThread<PassedQuery> passed_query;

bool refused(MatchP r) {
    if (r->ss.has_constraint) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "No 3D match on minimol");
        return true;
    }
    if (r->mode == MATCH_UNIQUE) return true;
    // Marks: those on structure objects, and the marking requests the
    // ensemble matcher carries out after a search (a record run marks
    // nothing, so it leaves them to the ensemble matcher).
    const unsigned long hf = r->hitflags;
    if (hf & (0x10ul | 0x40ul | 0x1000ul | 0x1000000ul | 0x2000000ul | 0x8000000ul | 0xe003ul |
              0x80000ul | 0x100000ul | 0x400000ul | 0x800000ul))
        return true;
    if ((hf & (0x200ul | 0x400ul)) && !(r->ignoreflags & 0x100)) return true;
    if (r->tclcheckcallback && r->tclcheckcallback[0] && !(r->ignoreflags & 0x10)) return true;
    // Bond flags and estimated bond orders are computed properties; the
    // pi-centre measure (0x80000) needs the kind of pi centre, of which a
    // record keeps only whether there is one.
    if (r->cmpflags & (0x1ull | 0x80000ull | 0x40000000ull | 0x80000000ull)) return true;
    if (r->atable)
        for (int i = 0; r->atable->anchors && i < r->atable->nanchor; i++)
            if (r->atable->anchors[i].statom) return true;
    const unsigned long generation = match_record_generation();
    PassedQuery &p = passed_query.get();
    if (p.r == r && p.query == r->ss.cd.ep && p.generation == generation &&
        p.cmpflags == r->cmpflags)
        return false;
    if (refused_query(r)) return true;
    p = PassedQuery{r, r->ss.cd.ep, generation, r->cmpflags};
    return false;
}

// The part of the refusals that walks the query's atoms and bonds.
bool refused_query(MatchP r) {
    CoreMatchData &qc = r->ss.cd;
    const MatchPropFieldCache &pf = r->pfcache;
    zkit_ens *e = qc.ep;
    if (qc.has_aquery)
        for (zkit_chemobj *o = e->a.first; o; o = o->next) {
            const Compound *c = aquery(qc, o);
            if (!c) continue;
            const uint64_t f = bits_field(c, pf.aquery_flags_idx);
            if (f & (kAqInversion | kAqRetention | kAqChangeOfPresence)) return true;
            if (script_named(c, pf.aquery_proc_idx)) return true;
            if (const Tree *t = query_tree(c, pf.aquery_query_idx))
                if ((r->cmpflags & 0x4000000) && !tree_runs(r, t)) return true;
        }
    if (qc.has_bquery)
        for (zkit_chemobj *o = e->b.first; o; o = o->next) {
            const Compound *c = bquery(qc, o);
            if (!c) continue;
            const uint64_t f = bits_field(c, pf.bquery_flags_idx);
            if (f & (kBqSymmetric | kBqAsymmetric)) return true;
            if (script_named(c, pf.bquery_proc_idx)) return true;
            if (const Tree *t = query_tree(c, pf.bquery_query_idx))
                if ((r->cmpflags & 0x8000000) && !tree_runs(r, t)) return true;
        }
    return false;
}

// The count check of the search (CoverCheck) on the record's atom words,
// before any frame is laid out: true when no mapping can exist and the
// run would not be refused.  Atoms take part as in the frame.
bool cannot_cover(const CompactEns *record, MatchP r, const CoverCheck &query) {
    CoverCheck check = query;
    const auto *base = reinterpret_cast<const unsigned char *>(record);
    const zc::Header h = zc::header_of(base);
    if (h.version != ZB_MINIMOL_VERSION || h.nstdh > h.na) return false;
    const unsigned char *ad = base + ZB_MINIMOL_HEADER_SIZE;
    const unsigned long exclflags = r->exclflags;
    // Each atom is read only once its bond list was found in the reference
    // area, as the frame does; anything else is the frame's to report.
    const int w = zc::ref_width(h.na, h.nb);
    const size_t lo = zc::ref_base(h), hi = lo + size_t(h.nrefs) * size_t(w);
    for (int i = 0; i < h.na; i++) {
        const uint32_t w0 = zc::rd32(ad + 12 * size_t(i)), w1 = zc::rd32(ad + 12 * size_t(i) + 4);
        const uint32_t off = zc::rd32(ad + 12 * size_t(i) + 8);
        const uint32_t nbonds = zc::field(w0, zc::A0_NBONDS, 4);
        if (off < lo || off > hi || size_t(nbonds) * size_t(w) > hi - off) return false;
        const uint32_t t = zc::field(w1, zc::A1_ATYPE, 3);
        const int type = t ? 1 << (t - 1) : 0;
        const int el = static_cast<int>(zc::field(w0, zc::A0_ELEMENT, 7));
        const int aro = static_cast<int>(zc::field(w0, zc::A0_ARORING, 4));
        // Ring counts the record cannot tell, and search atoms, are
        // refused by the run.
        if (zc::field(w0, zc::A0_ALIRING, 4) == 15 && aro) return false;
        if (!(type & 19) || ((exclflags & 0x80) && el == 1 && type == kTypeNormal)) continue;
        if (type == kTypeSearch && !(exclflags & 0x8)) return false;
        check.add(type, el, aro);
    }
    return !check.possible() && !refused(r);
}

// The record's tautomeric hydrogens (first hydrogen of each normal
// tautomeric bond), taken out of the search and listed for the full-match
// rules.
bool prepare_tauto(MatchP r, Frame &f) {
    CoreMatchData &cd = r->st.cd;
    if (!(r->cmpflags & 0x200)) return true;
    for (zkit_bond *b : f.bonds) {
        if (b->pval[kBsType].l != kBondNormal || !b->pval[kBsTauto].l) continue;
        zkit_atom *h = nullptr;
        for (uint32_t i = 0; i < b->nbatoms && !h; i++)
            if (b->atoms[i]->pval[kAsElement].l == 1) h = b->atoms[i];
        if (!h || r->st.amatch[h->idx].atautoh) continue;
        r->st.amatch[h->idx].atautoh = 1;
        r->st.amatch[h->idx].aused = 0;
        cd.ntautoh++;
        r->st.bmatch[b->idx].bused = 0;
    }
    if (!cd.ntautoh) return true;
    cd.tautohlist =
        static_cast<TautoHList *>(ZBcalloc(sizeof(TautoHList) * static_cast<size_t>(cd.ntautoh)));
    if (!cd.tautohlist) {
        ZBerror(r->errfunc, 1);
        return false;
    }
    int k = 0;
    for (zkit_atom *h : f.atoms) {
        if (k >= cd.ntautoh) break;
        if (!r->st.amatch[h->idx].atautoh) continue;
        TautoHList &t = cd.tautohlist[k++];
        t.aph = h;
        t.aih = h->idx;
        t.ailig = -1;
        if (h->nabonds) {
            t.bp = h->bonds[0];
            t.bi = t.bp->idx;
            t.aplig = other(t.bp, h);
            t.ailig = t.aplig ? t.aplig->idx : -1;
            t.tautosysid = t.bp->pval[kBsTauto].l;
        }
    }
    return true;
}

// The stored matches name frame objects, which end with the run.
void forget_frame(MatchP r) {
    for (int i = 0; r->matchtab && i < r->matchcnt; i++) {
        MatchTab &t = r->matchtab[i];
        for (int k = 0; t.ap && k < t.nap; k++) t.ap[k] = nullptr;
        for (int k = 0; t.highlightatoms && k < t.nhighlightatoms; k++)
            t.highlightatoms[k].apst = nullptr;
        for (int k = 0; t.highlightbonds && k < t.nhighlightbonds; k++)
            t.highlightbonds[k].bpst = nullptr;
    }
    CoreMatchData &cd = r->st.cd;
    for (int k = 0; cd.tautohlist && k < cd.ntautoh; k++) {
        cd.tautohlist[k].aph = cd.tautohlist[k].aplig = nullptr;
        cd.tautohlist[k].bp = nullptr;
    }
    for (int k = 0; r->ss.amatch && k < static_cast<int>(r->ss.cd.ep->a.n); k++)
        r->ss.amatch[k].apst = nullptr;
    for (int k = 0; r->ss.bmatch && k < static_cast<int>(r->ss.cd.ep->b.n); k++)
        r->ss.bmatch[k].bpst = nullptr;
    cd.startatom = nullptr;
}

int finish(int result) {
    if (traced()) ZBtrace(ZB_TRACE_SS, "SSmatch return value %d", result);
    return result;
}

// Unpacks and expands a compressed record into a buffer the caller frees.
CompactEns *unpack(size_t length, const void *data, ErrorFuncP ef) {
    if (!data || length == 0) return nullptr;
    size_t n = 0;
    void *raw = ZBunpackBuffer(static_cast<const char *>(data), length, 2, 6, nullptr, ef, &n);
    if (!raw) return nullptr;
    CompactEns *full = ZBexpandCompressedMiniEns(raw, n, ef, nullptr, nullptr);
    ZBfree(raw);
    return full;
}

}  // namespace

namespace zkss {

const RecordLists *record_lists() { return current_lists; }

bool bind_record_types(FeatureTreeP n, MatchP r) {
    const RecordLists *rl = current_lists;
    if (!rl || !n) return false;
    const ErrorFuncP ef = r ? r->errfunc : nullptr;
    if (n->btypeaccess.ctl != rl->bonds) {
        ZBinitPac(&n->btypeaccess, ef);
        n->btypeaccess.ctl = rl->bonds;
        n->btypeaccess.slot = kBsType;
    }
    if (n->atypeaccess.ctl != rl->atoms) {
        ZBinitPac(&n->atypeaccess, ef);
        n->atypeaccess.ctl = rl->atoms;
        n->atypeaccess.slot = kAsType;
    }
    return true;
}

int record_structure_node(FeatureTreeP n, zkit_atom *atom, MatchP r) {
    const uint64_t f = r->cmpflags | n->cmpflags | 0x80000000000ull;
    if (f & 0x10000000) {
        ZBcustomCodeError(r->errfunc, kErrFeatureRefused,
                          "Structure match feature `%s' not supported on Minimols",
                          "recursive smarts overlap prevention");
        r->abort = kRefused;
        return 0;
    }
    AnchorAtomPair pair{nullptr, as_atom(n->ens->a.first), static_cast<long>(atom->idx) + 1, 1};
    AnchorTable table{1, 1, 0, 0, &pair};
    const int got = ZBmatchMinimolStructure(r->st.mm.ce, n->ens, &table, f & ~0x8000ull,
                                            r->hitflags, r->exclflags, r->ignoreflags | 0x140,
                                            MATCH_FIRST, r->overlap, 1, nullptr, nullptr,
                                            r->errfunc);
    if (got == kRefused) r->abort = kRefused;
    else if (got < 0) r->abort = 1;
    return got > 0 ? 1 : 0;
}

bool bind_record_property(FeatureTreeP n, MatchP r) {
    const RecordLists *rl = current_lists;
    if (!rl || !n) return false;
    int list = 0, slot = 0;
    if (!node_slot(n, &list, &slot)) {
        if (r) r->abort = kRefused;
        return false;
    }
    zkit_control *ctl = list == 0 ? rl->atoms : list == 1 ? rl->bonds : rl->rings;
    if (n->access.ctl != ctl || n->access.slot != slot) {
        ZBinitPac(&n->access, r ? r->errfunc : nullptr);
        n->access.ctl = ctl;
        n->access.slot = slot;
        n->access.ps = n->ps;
    }
    if ((n->flags & (FTREE_FLAG_NEIGHBORS | FTREE_FLAG_TYPES)) && !bind_record_types(n, r))
        return false;
    return true;
}

}  // namespace zkss

extern "C" {

int ZBmatchPreparedSSonMinimol(const CompactEns *record, MatchP r) try {
    if (!r) return -1;
    if (r->maxmatch < 1) return 0;
    if (!record) return -1;
    if (!r->ss.cd.ep) return (r->cmpflags & kZeroAtomsNever) ? 0 : 1;
    if (r->ss.natoms == 0) {
        if (r->cmpflags & kZeroAtomsNever) {
            if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches never");
            r->matchcnt = 0;
        } else {
            if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom substructure matches always");
            r->matchcnt = 1;
            if (r->checkcallback && !r->checkcallback(r->checkcallbackdata, r)) r->matchcnt = 0;
        }
        return finish(r->matchcnt);
    }
    // The frame of this thread is reused from record to record; a run
    // started from inside another (a callback) lays out its own, which a
    // jump out of the run (a caught fault, a timeout) frees.
    static constinit zkit::PerThread<Frame> kept;
    Frame &reused = kept.get();
    std::unique_ptr<Frame> own;
    zkit::JumpStep own_on_jump;
    // A run that a jump ended left the kept frame marked busy.  Frames of
    // runs still going enclose this one (the stack grows down), so a mark
    // at or below this run's own was left so; the frame is taken back with
    // its kept plan and cover made anew.
    const void *const here = &own;
    if (reused.busy &&
        reinterpret_cast<std::uintptr_t>(reused.busy) <= reinterpret_cast<std::uintptr_t>(here)) {
        reused.busy = nullptr;
        reused.plankey = {};
        reused.coverkey = {};
    }
    if (reused.busy) {
        own = std::make_unique<Frame>();
        own_on_jump.record(free_frame, own.get());
    }
    Frame &f = own ? *own : reused;
    f.busy = here;
    zkit::ScopeExit release([&f] { f.busy = nullptr; });
    // A record whose atoms cannot take the query's needs no frame.
    const CoverCheck *cover = r->ss.firstmatchap ? f.cover_for(r) : nullptr;
    if (cover && cannot_cover(record, r, *cover)) {
        if (!ZBvalidateCompactEns(record, 0, r->errfunc)) return finish(-1);
        if (traced()) ZBtrace(ZB_TRACE_SS, "substructure atoms find too few structure atoms");
        return finish(r->matchcnt);
    }
    // Laying out the record checks it; a damaged one gets the checker's
    // error.
    if (!f.build(reinterpret_cast<const unsigned char *>(record), r->exclflags)) {
        if (ZBvalidateCompactEns(record, 0, r->errfunc)) ZBerror(r->errfunc, zc::kErrCorrupt);
        return finish(-1);
    }
    free_run_arrays(r);
    if (!ZBinitSTMatchInfo(r, nullptr)) return finish(-1);
    fill_view(record, &r->st.mm);
    // What the run lends the caller's match data and the thread (the
    // frame's arrays, the anchors and lists the search reads) is taken back
    // on every way out, an exception included: the frame owns the arrays,
    // the caller frees its match data afterwards, and the thread's next run
    // starts clean.
    AnchorTable *const given = r->atable;
    const RecordLists *const outer = current_lists;
    bool trees = false;  // query tree nodes may name the frame's lists
    // (what the search is lent lives as long as the guard that takes it back)
    const RecordLists lists{&f.al, &f.bl, &f.rl};
    std::vector<AnchorAtomPair> pairs;
    AnchorTable local{};
    zkit::ScopeExit lent([&] {
        r->atable = given;
        current_lists = outer;
        if (trees) {
            try {
                unbind_trees(r, f);
            } catch (...) {
            }
        }
        r->ss.toexpand = nullptr;
        forget_frame(r);
        r->st.amatch = nullptr;
        r->st.bmatch = nullptr;
        r->lent_arrays = 0;
        ZBfreeSTMatchInfo(r);
        ZBclearMinimolMatchInfo(&r->st.mm);
    });
    // A jump out of the run (a caught fault, a timeout) gives back at once
    // what the run stored in the record, and what names this frame: the
    // record's anchor table and the thread's lists (the next reader would
    // find a dead frame's).
    zkit::JumpStep arrays_on_jump(free_run_arrays_on_jump, r);
    zkit::JumpStep lists_on_jump, anchors_on_jump;
    r->st.amatch = f.amatch.data();
    r->st.bmatch = f.bmatch.data();
    r->lent_arrays = 1;
    bind_structure(r, f);
    int result = 0;
    bool run = true;
    // A search atom of the record carries no query attributes to compare.
    const bool searchatoms = f.searchatoms;
    if (f.taking_part == 0) {
        if (traced()) ZBtrace(ZB_TRACE_SS, "zero-atom structure never matches");
        run = false;
    } else if (refused(r) || f.unsure_rings || (searchatoms && !(r->exclflags & 0x8))) {
        r->abort = kRefused;
    }
    if (run && !r->abort) {
        // The query's tautomeric hydrogens, then the record's.
        if (!ZBprepareTauto(r, r->errfunc) || !prepare_tauto(r, f)) r->abort = 1;
    }
    if (run && !r->abort) {
        f.toexpand.assign(static_cast<size_t>(r->ss.natoms + 2), AtomIndexPair{});
        r->ss.toexpand = f.toexpand.data();
    }
    int searched = 0;
    if (run && !r->abort) {
        zkit_atom *start = r->ss.firstmatchap;
        if (traced()) {
            if (start)
                ZBtrace(ZB_TRACE_SS,
                        "Start SS match with SS atom %ld (match %ld atoms in SS, avoid %ld atoms)",
                        label(r->ss.cd.alabel, start), r->ss.natomstomatch, r->ss.natomstoavoid);
            else
                ZBtrace(ZB_TRACE_SS,
                        "Start SS match with SS atom NULL (match %ld atoms in SS, avoid %ld atoms)",
                        r->ss.natomstomatch, r->ss.natomstoavoid);
        }
        lists_on_jump.record(restore_pointer, &current_lists, const_cast<RecordLists *>(outer));
        current_lists = &lists;
        trees = true;
        // Anchors name record atoms by label (index + 1): the search sees
        // them as the frame's atoms.
        if (given && given->anchors && given->nanchor > 0) {
            pairs.assign(given->anchors, given->anchors + given->nanchor);
            for (AnchorAtomPair &p : pairs)
                if (p.stlabel >= 1 && p.stlabel <= static_cast<long>(f.atoms.size()))
                    p.statom = f.atoms[static_cast<size_t>(p.stlabel - 1)];
            local.nanchor = local.nalloc = given->nanchor;
            local.anchors = pairs.data();
            ZBprepareAnchorTable(&local);
            anchors_on_jump.record(restore_pointer, &r->atable, given);
            r->atable = &local;
        }
        // (The count check ran on the record's atom words: the frame's
        // atoms take part alike.)
        searched = sphere_search_on(r, &f.al, f.plan_for(r), cover != nullptr);
        if (r->abort) searched = -1;
    }
    if (r->abort < 0) result = r->abort;
    else if (r->abort) result = -1;
    else if (!run) result = 0;
    else if (!r->ss.firstmatchap) result = searched < 0 ? searched : searched == 0 ? 1 : 0;
    else result = searched < 0 ? searched : r->matchcnt;
    return finish(result);
} catch (...) {
    zkit::report_exception("ZBmatchPreparedSSonMinimol", nullptr);
    return -1;
}

int ZBmatchMinimolStructure(const CompactEns *record, zkit_ens *query, AnchorTable *anchors,
                            uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags,
                            unsigned long ignoreflags, int mode, int overlap, int maxmatch,
                            ssmatchcallbackfunc_t callback, void *callbackdata, ErrorFuncP ef) {
    if (!query) return (cmpflags & kZeroAtomsNever) ? 0 : 1;
    ssmatch rec;
    if (!ZBinitSSMatchInfo(&rec, reinterpret_cast<zkit_chemobj *>(query), anchors, cmpflags,
                           hitflags, exclflags, ignoreflags, 0, 0,
                           static_cast<SubstructureMatchMode>(mode),
                           static_cast<SSOverlapMode>(overlap), maxmatch, 0, 1, 0.0, 0, nullptr,
                           nullptr, nullptr, nullptr, callback, callbackdata, ef))
        return -1;
    const int result = ZBmatchPreparedSSonMinimol(record, &rec);
    ZBfreeSSMatchInfo(&rec);
    return result;
}

int ZBmatchPreparedSSonCompressedMinimolStructure(size_t length, const void *data, MatchP r) {
    if (!r) return -1;
    CompactEns *full = unpack(length, data, r->errfunc);
    if (!full) return -1;
    int result = ZBmatchPreparedSSonMinimol(full, r);
    if (result == kRefused) {
        zkit_ens *e = ZBdecodeCompactEns(nullptr, full, 0, r->errfunc);
        if (!e) {
            result = -1;
        } else {
            ZBresetSSMatchInfo(r);
            result = ZBmatchPreparedSS(reinterpret_cast<zkit_chemobj *>(e), r, 0, 0, nullptr);
            ZBdestroyEns(e, r->errfunc);
        }
    }
    ZBfree(full);
    return result;
}

int ZBmatchCompressedMinimolStructure(size_t length, const void *data, zkit_ens *query,
                                      uint64_t cmpflags, unsigned long hitflags,
                                      unsigned long exclflags, unsigned long ignoreflags, int mode,
                                      int overlap, int maxmatch, ssmatchcallbackfunc_t callback,
                                      void *callbackdata, ErrorFuncP ef) {
    CompactEns *full = unpack(length, data, ef);
    if (!full) return -1;
    const int result = ZBmatchMinimolStructure(full, query, nullptr, cmpflags, hitflags, exclflags,
                                               ignoreflags, mode, overlap, maxmatch, callback,
                                               callbackdata, ef);
    ZBfree(full);
    return result;
}

int ZBmultiMatchCompressedMinimolStructure(size_t length, const void *data, int combination,
                                           int count, zkit_ens **queries, uint64_t cmpflags,
                                           unsigned long hitflags, unsigned long exclflags,
                                           unsigned long ignoreflags, int mode, int overlap,
                                           int maxmatch, ssmatchcallbackfunc_t callback,
                                           void *callbackdata, ErrorFuncP ef) {
    if (count <= 0) return (cmpflags & kZeroAtomsNever) ? 0 : 1;
    if (combination != STREE_AND && combination != STREE_OR && combination != STREE_ORCONT)
        return -1;
    if (!queries) return -1;
    CompactEns *full = unpack(length, data, ef);
    if (!full) return -1;
    int result = 0;
    bool failed = false;
    for (int i = 0; i < count; i++) {
        const int n = ZBmatchMinimolStructure(full, queries[i], nullptr, cmpflags, hitflags,
                                              exclflags, ignoreflags, mode, overlap, maxmatch,
                                              callback, callbackdata, ef);
        if (combination == STREE_AND) {
            result = n;
            if (n <= 0) break;
        } else if (combination == STREE_OR) {
            // A failed query does not hide a later match: -1 only when no
            // query matched and one failed.
            if (n > 0 || n == kRefused) {
                result = n;
                break;
            }
            if (n < 0) failed = true;
        } else {
            if (n < 0) {
                result = n;
                break;
            }
            if (n > 0) result = n;
        }
    }
    if (combination == STREE_OR && result == 0 && failed) result = -1;
    ZBfree(full);
    return result;
}

}  // extern "C"
