// The sphere record of the search: the structure side of a sphere around a
// mapped structure atom, the odometer over the injective assignments of the
// query positions to the slots, and the sphere's trace.
#include <cstdio>

#include "match/zkit_ss_int.h"
#include "zkit_ss.h"

namespace {

using namespace zkss;

// An atom without a query compound has no flags and so never forbids sharing.
bool nooverlap(MatchP r, zkit_atom *y) {
    const Compound *c = aquery(r->st.cd, y);
    return c && (bits_field(c, r->pfcache.aquery_flags_idx) & kAqNooverlap);
}

// Slot s of the sphere is real.
bool real_slot(const SSSphere *sp, int s) { return s < sp->nst; }

// Takes slot s for position p.
void take(SSSphere *sp, int p, int s) {
    sp->map[p] = s;
    sp->slot_used[s] = 1;
    const bool real = real_slot(sp, s);
    sp->pos_real[p] = real;
    if (real) sp->nreal++;
    else sp->nnullused++;
}

// Undoes take using the kind stored in pos_real and leaves map[p] stale, so the caller must then
// set map[p]. Position p must hold a slot when this is called, because map[p] indexes slot_used.
void release(SSSphere *sp, int p) {
    const int s = sp->map[p];
    sp->slot_used[s] = 0;
    if (sp->pos_real[p]) sp->nreal--;
    else sp->nnullused--;
    sp->pos_real[p] = 0;
}

}  // namespace

extern "C" {

// Collects the neighbours of centre that may serve as images, packed from slot 0, and returns
// their number. On -1 nst keeps its old value, though entries of the slot arrays may already be
// overwritten.
int ZBsetupStructureSphere(MatchP r, zkit_atom *centre, unsigned long typemask, int fragment,
                           SSSphere *sp) {
    if (!r || !centre || !sp || !r->st.amatch) return -1;
    if (sp->nss == 0) return 0;
    if (!sp->statoms || !sp->statomidx || !sp->stbonds || !sp->stbondidx) return -1;
    const CoreMatchData &sc = r->st.cd;
    const uint64_t own = fragbit(fragment);
    // Tests a range of the enum, so it depends on the order of the overlap modes.
    const bool shared = r->overlap >= SSOVERLAP_ANY && r->overlap <= SSOVERLAP_DISTINCTATOMS;
    int n = 0;
    for (uint32_t i = 0; i < centre->nabonds; i++) {
        zkit_bond *b = centre->bonds[i];
        if (!b || b->nbatoms != 2) continue;
        const STBondMatchData *bd = r->st.bmatch ? &r->st.bmatch[b->idx] : nullptr;
        // A bond already held by this fragment is barred in every mode; one held by another
        // fragment is barred here only under SSOVERLAP_NOBONDS, by the later test.
        if (bd && (!bd->bused || (bd->fragbits & own))) continue;
        if (b->bits & sc.exclslots_bonds) continue;
        if (bd && r->overlap == SSOVERLAP_NOBONDS && (bd->fragbits & ~own)) continue;
        zkit_atom *y = other(b, centre);
        if (!y || (y->bits & sc.exclslots_atoms)) continue;
        if (!(static_cast<unsigned long>(iv(sc.atype, y)) & typemask)) continue;
        const bool others = (r->st.amatch[y->idx].fragbits & ~own) != 0;
        if (!shared && others) continue;
        if (others && sc.has_aquery && nooverlap(r, y)) continue;
        if (n >= sp->slotroom) return -1;
        sp->statoms[n] = y;
        sp->statomidx[n] = static_cast<int>(y->idx);
        sp->stbonds[n] = b;
        sp->stbondidx[n] = static_cast<int>(b->idx);
        n++;
    }
    sp->nst = n;
    return n;
}

// Sets the first assignment, position p on slot p. It needs nss, nst and nnull set beforehand and
// refuses more positions than slots, since no injective assignment exists then. With nss 3, nst 2
// and nnull 1 the map is 0 1 2, nreal is 2 and nnullused is 1.
int ZBinitMapping(SSSphere *sp) {
    if (!sp || sp->nss < 0 || sp->nst < 0 || sp->nnull < 0) return 0;
    const int slots = sp->nst + sp->nnull;
    if (sp->nss > slots || sp->nss > sp->posroom || slots > sp->slotroom) return 0;
    if (!sp->map || (slots && !sp->slot_used) || (sp->nss && !sp->pos_real)) return 0;
    sp->nreal = sp->nmappings = sp->registered = sp->nnullused = 0;
    // Null slots follow the real ones, which is what lets real_slot decide by index alone.
    for (int s = sp->nst; s < slots; s++) {
        if (sp->statoms) sp->statoms[s] = nullptr;
        if (sp->statomidx) sp->statomidx[s] = -1;
        if (sp->stbonds) sp->stbonds[s] = nullptr;
        if (sp->stbondidx) sp->stbondidx[s] = -1;
    }
    for (int s = 0; s < slots; s++) sp->slot_used[s] = 0;
    for (int p = 0; p < sp->nss; p++) take(sp, p, p);
    return 1;
}

// Steps to the next assignment in lexicographic order, the last position moving fastest; 0 means
// none is left. Two positions on three slots run 01, 02, 10, 12, 20, 21. From 02, position 1 runs
// out, position 0 moves to slot 1 and position 1 restarts at slot 0. nmappings counts these steps,
// not the initial assignment.
int ZBgenerateNextMapping(SSSphere *sp) {
    if (!sp || sp->nss <= 0) return 0;
    const int slots = sp->nst + sp->nnull;
    for (int p = sp->nss - 1; p >= 0; p--) {
        const int from = sp->map[p];
        // After exhaustion each map entry equals slots, so further calls keep returning 0 and
        // release never indexes slot_used out of range.
        if (from >= slots) continue;  // ran past the end before
        release(sp, p);
        int s = from + 1;
        while (s < slots && sp->slot_used[s]) s++;
        if (s >= slots) {
            sp->map[p] = slots;
            continue;
        }
        take(sp, p, s);
        // All positions after p are free here and nss does not exceed slots, so a free slot is
        // always found; low need not restart, as everything below it is taken.
        int low = 0;
        for (int q = p + 1; q < sp->nss; q++) {
            while (sp->slot_used[low]) low++;
            take(sp, q, low);
        }
        sp->nmappings++;
        return 1;
    }
    return 0;
}

void ZBprintSphere(const SSSphere *sp, MatchP r, zkit_atom *sscentre, zkit_atom *stcentre) {
    if (!sp || !r) return;
    const CoreMatchData &qc = r->ss.cd, &sc = r->st.cd;
    if (sscentre && stcentre)
        std::fprintf(stderr, "Sphere setup with %d SS atoms around atom %ld, %d ST atoms around atom %ld:\n",
                     sp->nss, label(qc.alabel, sscentre), sp->nst, label(sc.alabel, stcentre));
    else
        std::fprintf(stderr, "Sphere setup with %d SS atoms, %d ST atoms:\n", sp->nss, sp->nst);
    std::fprintf(stderr, "SS:");
    for (int p = 0; p < sp->nss && p < sp->posroom; p++) {
        zkit_atom *a = sp->ssatoms ? sp->ssatoms[p] : nullptr;
        if (a) std::fprintf(stderr, " %ld", label(qc.alabel, a));
        else std::fprintf(stderr, " %d", (sp->ssatomidx ? sp->ssatomidx[p] : -1) + 1);
    }
    std::fprintf(stderr, "\nST:");
    for (int s = 0; s < sp->nst + sp->nnull && s < sp->slotroom; s++) {
        // A slot without an atom prints its index plus one, so a null slot filled by ZBinitMapping
        // shows as 0.
        zkit_atom *a = sp->statoms ? sp->statoms[s] : nullptr;
        if (a) std::fprintf(stderr, " %ld", label(sc.alabel, a));
        else std::fprintf(stderr, " %d", (sp->statomidx ? sp->statomidx[s] : -1) + 1);
    }
    std::fprintf(stderr, "\n");
}

}  // extern "C"
