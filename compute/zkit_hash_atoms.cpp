// Atom hash codes: the seeds of every atom from its element, neighbours,
// hydrogens, charge, bonds and options, mixed over the bond graph in
// propagation cycles; and the equilibrated charges the seeds read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compute/zkit_hash.h"
#include "compute/zkit_hash_cycles_int.h"
#include "compute/zkit_hash_int.h"
#include "compute/zkit_prop_int.h"
#include "compute/zkit_xprops1_int.h"
#include "runtime/zkit_perthread_int.h"
#include "zkit_errfunc.h"
#include "runtime/zkit_entry_int.h"

using namespace zb18;
using zbhash::hi;
using zbhash::lo;
using zbhash::make;

namespace {

// Trace mask handed to ZBtrace when the printseed parameter asks for a line per seeded atom.
constexpr uint32_t kTraceHash = 0x2000000u;  // HASH

// Property numbers for need_all and ZBPROP. The five hash numbers (83 to 86 and 221) are also what
// ZBgetAtomHash compares the property's own id with to choose its variant.
enum : int {
    kA_TYPE = 23, kA_HCOUNT = 24, kA_MOL_NUMBER = 28, kA_ISOTOPE = 29, kA_ELEMENT = 44,
    kA_FORMAL_CHARGE = 47, kA_FREE_ELECTRONS = 48, kB_TYPE = 55, kB_ORDER = 57, kA_EQCHARGE = 79,
    kA_FRAMEWORK = 80, kA_PICENTER = 81, kA_HASH = 83, kA_HASHX = 84, kA_STEREO_HASH = 85,
    kA_HASHSX = 86, kM_NATOMS = 21, kA_QUERY = 156, kA_SUPERATOMSTRING = 157, kR_TYPE = 169,
    kB_ISAROMATIC = 199, kA_RINGHASH = 221, kR_PI_ELECTRON_COUNT = 264, kA_RING_SIZE_BITS = 301,
};

// The stereo variants add factors from the stereo values of the atom and its bonds. The extended
// ones run enrich() after the propagation. kRing gives every atom whose framework value is not 0
// the code 0 and leaves such atoms out of the neighbour lists.
enum Variant { kBasic, kExtended, kStereo, kStereoExtended, kRing };

}  // namespace

extern "C" int ZBpathA_HASHCallback(PathControl *pc, int length);

namespace {

// Table entry as a signed 32-bit factor. A negative index yields 0, which would wipe out a
// product, so callers shift signed quantities up before they ask, as with charge_index() + 20.
int32_t P(int i) { return static_cast<int32_t>(zb_prime_entry(i)); }

// One seeded atom. Its position in Scratch::work is also stored in the atom's scratch.l while the
// neighbour lists are resolved, so records must not be reordered after that numbering.
struct Work {
    zkit_atom *atom = nullptr;
    uint64_t code = 0;
    uint64_t next = 0;
    bool cycles = false;  // takes part in the propagation cycles
    uint32_t nb = 0, ne = 0;  // its neighbours: entries nb to ne - 1 of the lists below
};

// The work records and neighbour lists of one computation, kept from one
// call to the next on each thread.  A neighbour that has no work record
// points at the record past the last, whose code stays 0.
struct Scratch {
    std::vector<Work> work;
    std::vector<zkit_atom *> nbatom;
    std::vector<zkit_bond *> nbbond;
    // nbindex and nborder run parallel to nbatom and nbbond: entry i of all four describes the
    // same neighbour. An index equal to the number of work records means a neighbour without a
    // record.
    std::vector<int32_t> nbindex;
    std::vector<int32_t> nborder;  // bond order of each neighbour, 0 unless Kekulé orders count
    // The two code buffers of the propagation, one element longer than work. The extra last
    // element holds 0 and serves the neighbours that have no record.
    std::vector<uint64_t> code, next;
    // The records that take part in the cycles, each with its neighbours'
    // first entry and count, so that a cycle reads no work record.
    std::vector<zbhash::Cycling> cycling;
    bool busy = false;              // in use by a call further up the stack
};
constinit zkit::PerThread<Scratch> hash_scratch;

// Beyond this many atoms the room is given back after the call.
constexpr size_t kKeptRoom = 4096;

// One distinct neighbour code in enrich() and how many neighbours carry it.
struct Entry {
    uint64_t code;
    int order;
    unsigned mult;
};

bool excluded(const std::vector<zkit_bond *> &ex, const zkit_bond *b) {
    for (const zkit_bond *x : ex)
        if (x == b) return true;
    return false;
}

// The charge index of an equilibrated charge (the table entry is index + 20).
int charge_index(double q) {
    // The ranges are tested in order, so a charge of -0.1 takes the first and the third serves
    // -0.4 up to just below -0.255. For example 0.1 gives 0.35 * 59 = 20.65, index 21 and table
    // entry 41; a charge of 0 falls to the last formula and gives 15, entry 35.
    double e;
    double a = std::fabs(q);
    if (a >= 0.01 && a <= 0.255)
        e = (q + 0.25) * 59;
    else if (q >= 1.26 && q <= 1.49)
        e = q * 20;
    else if (q >= -0.4 && q <= -0.01)
        e = (q + 0.4) * 59;
    else
        e = (q + 3) * 5;
    long r = std::lrint(e);  // halves to even
    // The remainder keeps the sign of r, so idx runs from -28 to 28 here and from -20 to 28 after
    // the correction, which means table entries 0 to 48. A charge of -8 gives -25, is lifted to 4
    // and uses entry 24.
    int idx = static_cast<int>(r % 29);
    // Below -20 the entry would lie before the table: such charges wrap
    // around once more, every other charge keeps its factor.
    if (idx < -20) idx += 29;
    return idx;
}

// Ring-path enrichment of the extended codes: every ring through a ring
// atom mixes the atom's code rotated by the path's length and by the count
// of rings of that length into its scratch value; then extra cycles mix the
// neighbours' codes once more.  The codes are in the slot of pac.
bool enrich(zkit_majorobj *major, PropAccessP pac, PropAccessP fw, Scratch &sc, int terminal, ErrorFuncP ef) {
    // Expects the propagated codes in pac and every atom's scratch.u at 0, because
    // ZBpathA_HASHCallback collects into that cell by XOR. Returns false if the path control
    // cannot be set up.
    std::vector<Work> &work = sc.work;
    PathControl pc;
    if (!ZBinitPathControl(&pc, major, fw, pac, ZBpathA_HASHCallback, PATH_SIMPLE | PATH_STOPATEND, ef)) return false;
    // Thirty counters match the callback's refusal of lengths of 30 and more; enlarge one and the
    // other must follow. pc points at these local arrays, so they have to outlive the walks.
    int32_t counts[30];
    zkit_atom *path[32];
    zkit_bond *bonds[32];
    pc.lengthcounts = counts;
    pc.atompath = path;
    pc.bondpath = bonds;
    {
        zkprop::PathSlot slot(&pc);
        for (Work &w : work) {
            // Walks start at atoms that take part in the cycles and have framework value 0, the
            // same test ZBgetAtomHash uses for ring atoms.
            if (!w.cycles || geti(*fw, w.atom) != 0) continue;
            // The counts belong to one start atom; left over from the last one, they would change
            // the rotations the callback applies.
            std::memset(counts, 0, sizeof counts);
            // Start and end are the same atom, so the paths reported are the closed ones through
            // it.
            slot.walk(w.atom, w.atom);
            zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(w.atom);
            // The collected value is merged after the walk because the callback rereads the atom's
            // code from pac for each path. Changing the code during the walk would make the result
            // depend on the order in which rings are found.
            if (PropValue *c = cell(*pac, o)) c->u ^= o->scratch.u;
            o->scratch.u = 0;
        }
    }
    // The codes in the work records predate the ring terms, so they are read back from pac before
    // the extra cycles.
    for (Work &w : work) w.code = getu(*pac, w.atom);
    // The number of extra cycles follows the count of terminal atoms, held between 32 and 64: 10
    // terminal atoms give 32 cycles, 40 give 40 and 100 give 64.
    int cycles = terminal < 32 ? 32 : terminal > 64 ? 64 : terminal;
    std::vector<Entry> table;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Every record computes its next value from the codes of the previous cycle. Storing
        // straight into code would make the outcome depend on the order of the atoms.
        for (Work &w : work) {
            if (!w.cycles) {
                w.next = w.code;
                continue;
            }
            uint64_t v = zbhash::rotate1(w.code);
            table.clear();
            for (uint32_t i = w.nb; i < w.ne; ++i) {
                int k = sc.nbindex[i];
                // A neighbour without a record has index work.size() and reads as 0, which adds
                // nothing to the XOR below.
                uint64_t nc = static_cast<size_t>(k) < work.size() ? work[static_cast<size_t>(k)].code : 0;
                Entry *found = nullptr;
                // Equal codes are grouped because XOR would cancel them in pairs. Two neighbours
                // with code h contribute h rotated by 3 (multiplicity 2 plus 1), not h ^ h = 0.
                for (Entry &e : table)
                    if (e.code == nc) {
                        found = &e;
                        break;
                    }
                if (found)
                    found->mult++;
                else
                    table.push_back(Entry{nc, 0, 1});
            }
            for (const Entry &e : table) v ^= zbhash::rotate(e.code, e.mult + 1);
            w.next = v;
        }
        for (Work &w : work) w.code = w.next;
    }
    for (Work &w : work) setu(*pac, w.atom, w.code);
    return true;
}

}  // namespace

extern "C" {

// Counts the atoms across the bonds of atom, with each restriction applied when its arguments are
// given. The count is per bond and atom: a bond with more than two atoms adds each of the others,
// and an atom reached through two bonds counts twice. A null atom gives 0.
int ZBcountNeighbors(zkit_atom *atom, int bondmask, PropAccessP btype, int typemask,
                     PropAccessP atype, PropAccessP element, PropAccessP framework, void *filter,
                     void *filterctx, int nexcluded, zkit_bond **excludedbonds) {
    if (!atom) return 0;
    PropFilter *flt = static_cast<PropFilter *>(filter);
    // The filter context is used as the property accessor that ZBapplyFilter evaluates through.
    PropAccessP fpac = static_cast<PropAccessP>(filterctx);
    int n = 0;
    for (uint32_t i = 0; i < atom->nabonds; ++i) {
        zkit_bond *b = atom->bonds[i];
        if (!b) continue;
        if (bondmask && btype && !(geti(*btype, b) & bondmask)) continue;
        bool ex = false;
        for (int k = 0; k < nexcluded && !ex; ++k) ex = excludedbonds[k] == b;
        if (ex) continue;
        for (uint32_t j = 0; j < b->nbatoms; ++j) {
            zkit_atom *o = b->atoms[j];
            if (!o || o == atom) continue;
            if (typemask && atype && !(geti(*atype, o) & typemask)) continue;
            // With a framework accessor, neighbours whose value is not 0 are passed over, which
            // confines the count to ring atoms.
            if (framework && geti(*framework, o) != 0) continue;
            // Passing both the element and the type accessor also drops hydrogens, that is element
            // 1 on an atom of type 1.
            if (element && atype && geti(*element, o) == 1 && geti(*atype, o) == 1) continue;
            if (flt && !ZBapplyFilter(flt, fpac, reinterpret_cast<zkit_chemobj *>(o), nullptr, 0)) continue;
            n++;
        }
    }
    return n;
}

// Path callback of enrich(). It adds the start atom's code, rotated once by the count for this
// path length and once by the length itself, to the atom's scratch value. With a count of 1 and
// length 6 it XORs in h rotated by 1 and h rotated by 6. The return value is 1 in every case, also
// when the arguments are unusable.
int ZBpathA_HASHCallback(PathControl *pc, int length) {
    if (!pc || !pc->start || !pc->lengthcounts || length < 0 || length >= 30) return 1;
    PropAccessP pac = static_cast<PropAccessP>(pc->data);
    zkit_chemobj *start = reinterpret_cast<zkit_chemobj *>(pc->start);
    uint64_t h = pac ? getu(*pac, start) : 0;
    int c = pc->lengthcounts[length];
    // A path of length 0 or 1 seen fewer than two times adds nothing.
    if (!(c < 2 && length <= 1))
        start->scratch.u ^= zbhash::rotate(h, static_cast<unsigned>(c)) ^ zbhash::rotate(h, static_cast<unsigned>(length));
    return 1;
}

// Computes one of the five atom codes for all atoms of the list and stores them in pac's slot;
// returns 1, or a failure value. It fetches the properties the parameters call for, numbers the
// atoms in scratch.l, builds each seed together with its neighbour list, propagates the seeds, and
// for the extended variants finishes with enrich(). The order of the seed steps is part of the
// result, since products, OR, XOR and sums do not commute with each other.
int ZBgetAtomHash(PropAccessP pac) try {
    if (!pac || !pac->ctl || pac->slot < 0) return 0;
    zkit_majorobj *major = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    // A property with parameters refers to its base definition, and the base id is the one that
    // names the variant.
    PropDefinitionP base = pac->baseps ? pac->baseps : pac->ps;
    int code = base ? static_cast<int>(base->pid) : 0;
    Variant var;
    switch (code) {
    case kA_HASH: var = kBasic; break;
    case kA_HASHX: var = kExtended; break;
    case kA_STEREO_HASH: var = kStereo; break;
    case kA_HASHSX: var = kStereoExtended; break;
    case kA_RINGHASH: var = kRing; break;
    default: return ZBerror(ef, 30, "ZBgetAtomHash", 1);
    }
    const bool ring = var == kRing;
    const bool stereo = var == kStereo || var == kStereoExtended;
    const bool extended = var == kExtended || var == kStereoExtended;
    const char *L = params_of(pac);
    // The result is the position in the list: 0 none, 1 simple, 2 aromatic, 3 kekule. Each value
    // but 0 adds the bond-order factor to the seed; 2 gives aromatic bonds a factor of their own,
    // and 3 also feeds the orders into every propagation cycle.
    int ubo = ZBgetEnumPropCompParameter(L, "usebondorder", "none:simple:aro,aromatic:kekule", 0, nullptr);
    if (ubo < 0 || ubo > 3) ubo = 0;
    const bool localcharge = ZBgetBooleanPropCompParameter(L, "uselocalcharge", 0, nullptr);
    const bool radical = ZBgetBooleanPropCompParameter(L, "useradical", 0, nullptr);
    const bool usecharge = ZBgetBooleanPropCompParameter(L, "usecharge", 1, nullptr);
    const bool isotope = ZBgetBooleanPropCompParameter(L, "useisotope", 0, nullptr);
    const bool superatom = !ring && ZBgetBooleanPropCompParameter(L, "usesuperatom", 0, nullptr);
    const bool enantiomer = ZBgetBooleanPropCompParameter(L, "useenantiomer", 0, nullptr);
    const bool usering = !ring && ZBgetBooleanPropCompParameter(L, "usering", 0, nullptr);
    const bool usequery = ZBgetBooleanPropCompParameter(L, "usequery", 0, nullptr);
    const bool ringelectrons = ZBgetBooleanPropCompParameter(L, "useringelectrons", 0, nullptr);
    const bool printseed = ZBgetBooleanPropCompParameter(L, "printseed", 0, nullptr);
    const bool ignoreh = ZBgetBooleanPropCompParameter(L, "ignoreh", 0, nullptr);
    const long seedmodulo = ZBgetLongPropCompParameter(L, "seedmodulo", 0, nullptr);
    const long seedoffset = ZBgetLongPropCompParameter(L, "seedoffset", 0, nullptr);
    long ncycles = ZBgetLongPropCompParameter(L, "ncycles", 32, nullptr);
    char *exclude = ZBgetStringPropCompParameter(L, "excludebonds", nullptr, nullptr);
    char *seedname = ZBgetStringPropCompParameter(L, "seedproperty", nullptr, nullptr);
    char *filtertext = ZBgetStringPropCompParameter(L, "filter", nullptr, nullptr);
    // Copied into strings and released at once, so that the many early returns below have nothing
    // to free.
    std::string excl = exclude ? exclude : "", seedprop = seedname ? seedname : "",
                filt = filtertext ? filtertext : "";
    ZBfree(exclude);
    ZBfree(seedname);
    ZBfree(filtertext);
    // Text made of white space counts as not given. The bytes are compared as unsigned char
    // because 0xA0, the Latin-1 no-break space, would be negative in a signed char.
    auto blank = [](const std::string &s) {
        for (unsigned char c : s)
            if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0)) return false;
        return true;
    };
    zkit_ens *ens = ens_of(pac);
    // Atoms that fail the filter get code 0 and are no neighbours.
    PropFilter *flt = nullptr;
    PropAccess fpac;
    ZBinitPac(&fpac, ef);
    // Besides removing atoms, a filter switches off the hydrogen, charge and molecule-size parts
    // of the seed.
    const bool filtered = !blank(filt);
    if (filtered && !(flt = ZBprepareFilterPac(filt.c_str(), major, 0, &fpac, ef))) return 0;
    auto rejected = [&](zkit_atom *a) {
        return flt && !ZBapplyFilter(flt, &fpac, reinterpret_cast<zkit_chemobj *>(a), nullptr, 0);
    };
    PropAccess el, at, bt, fw, hs, bhs, bo, aro, fc, fe, eq, iso, sas, rsb, rt, pie, seed, natoms, hc, molno;
    for (PropAccess *a : {&el, &at, &bt, &fw, &hs, &bhs, &bo, &aro, &fc, &fe, &eq, &iso, &sas, &rsb, &rt, &pie,
                          &seed, &natoms, &hc, &molno})
        ZBinitPac(a, ef);
    if (!need_all(major, ef, 0, {{ZBPROP(kA_ELEMENT), &el}, {ZBPROP(kA_TYPE), &at}, {ZBPROP(kB_TYPE), &bt}}))
        return 0;
    if ((ring || extended) && !need_all(major, ef, 0, {{ZBPROP(kA_FRAMEWORK), &fw}})) return 0;
    if (stereo) {
        // Stereo values that cannot be had count as no stereo.
        if (!need_all(major, ef, NEED_DEFAULTONFAIL, {{ZBPROP("A_HASH_STEREO"), &hs}, {ZBPROP("B_HASH_STEREO"), &bhs}}))
            return 0;
    }
    if (ubo && !need_all(major, ef, 0, {{ZBPROP(kB_ORDER), &bo}})) return 0;
    if (ubo == 2 && !need_all(major, ef, 0, {{ZBPROP(kB_ISAROMATIC), &aro}})) return 0;
    if (localcharge && !need_all(major, ef, 0, {{ZBPROP(kA_FORMAL_CHARGE), &fc}})) return 0;
    if (radical && !need_all(major, ef, 0, {{ZBPROP(kA_FREE_ELECTRONS), &fe}})) return 0;
    const bool chargefactor = usecharge && !ring;
    if (chargefactor && !need_all(major, ef, 0, {{ZBPROP(kA_EQCHARGE), &eq}})) return 0;
    if (isotope && !need_all(major, ef, 2, {{ZBPROP(kA_ISOTOPE), &iso}})) return 0;
    if (superatom && !need_all(major, ef, 2, {{ZBPROP(kA_SUPERATOMSTRING), &sas}})) return 0;
    if (usering && !need_all(major, ef, 0, {{ZBPROP(kA_RING_SIZE_BITS), &rsb}})) return 0;
    if (ringelectrons &&
        !need_all(major, ef, 0, {{ZBPROP(kR_TYPE), &rt}, {ZBPROP(kR_PI_ELECTRON_COUNT), &pie}}))
        return 0;
    bool hasseed = !blank(seedprop);
    if (hasseed) {
        // The seed value is read with geti and used as a table index, so integer properties of
        // byte, short or int type are accepted and others are refused.
        PropDefinitionP sd = ZBgetPropDefinition(ZBPROP(seedprop.c_str()), 0);
        if (!sd) return ZBerror(ef, 44, seedprop.c_str());
        if (sd->pvtype != P_BYTE && sd->pvtype != P_SHORT && sd->pvtype != P_INT)
            return ZBerror(ef, 208, seedprop.c_str());
        if (!need_all(major, ef, 2, {{ZBPROP(seedprop.c_str()), &seed}})) return 0;
    }
    if (!ring) {
        // With ignoreh the molecule size also has to leave out hydrogens, so the heavy atom count
        // replaces the full one.
        const char *sizeprop = ignoreh ? "M_HEAVY_ATOM_COUNT" : "M_NATOMS";
        if (!need_all(major, ef, 0,
                      {{ZBPROP(sizeprop), &natoms}, {ZBPROP(kA_HCOUNT), &hc}, {ZBPROP(kA_MOL_NUMBER), &molno}}))
            return 0;
    }
    const int bondmask = kWalkMask;
    // A mask over atom types: 3 admits types 1 and 2, and 19 admits type 16 as well. A type 2
    // neighbour is listed even without usequery; it then has no work record and mixes in as 0.
    const int typemask = superatom || ring ? 19 : 3;

    // Excluded bonds by label (their position in the bond list plus one).
    std::vector<zkit_bond *> ex;
    if (!blank(excl)) {
        std::vector<zkit_bond *> bonds;
        for (zkit_chemobj *b = ens->b.first; b; b = b->next) bonds.push_back(reinterpret_cast<zkit_bond *>(b));
        const char *s = excl.c_str();
        while (*s) {
            while (*s && (std::strchr(" \t\n\r\v\f", *s) || static_cast<unsigned char>(*s) == 0xA0)) s++;
            if (!*s) break;
            char *end;
            // Labels are separated by white space. "3 x 7" excludes the third and the seventh
            // bond: the word without a leading number is skipped up to the next blank, which also
            // keeps the loop moving. Labels below 1 or past the end of the list are dropped.
            long label = std::strtol(s, &end, 10);
            if (end == s) {
                while (*s && !std::strchr(" \t\n\r\v\f", *s)) s++;
                continue;
            }
            s = end;
            if (label >= 1 && static_cast<size_t>(label) <= bonds.size()) ex.push_back(bonds[static_cast<size_t>(label - 1)]);
        }
    }
    // Molecule sizes by molecule number.
    std::vector<int32_t> molsize;
    // Filled in list order, so that molecule number k finds its size at position k - 1.
    if (!ring)
        for (zkit_chemobj *mo = ens->m.first; mo; mo = mo->next) molsize.push_back(geti(natoms, mo));
    // Rings for the pi-electron term.
    std::vector<zkit_chemobj_container *> rings;
    if (ringelectrons)
        for (zkit_chemobj *r = ens->r.first; r; r = r->next) rings.push_back(reinterpret_cast<zkit_chemobj_container *>(r));

    // Query records, read only when present.
    PropAccess aq, bq;
    ZBinitPacs(ef, &aq, &bq, nullptr);
    const bool hasaq = usequery && ZBneedValid(ZBPROP(kA_QUERY), major, nullptr, &aq) && aq.ps;
    const bool hasbq = usequery && ZBneedValid(ZBPROP("B_QUERY"), major, nullptr, &bq) && bq.ps;

    // With ignoreh, plain hydrogens (type 1, element 1) get code 0 and are left out of the
    // neighbour lists and the bond-order products.
    auto ignored = [&](zkit_atom *a) { return ignoreh && geti(at, a) == 1 && geti(el, a) == 1; };
    auto is_ringatom = [&](zkit_atom *a) { return geti(fw, a) == 0; };

    // The thread's room, or room of its own for a call made while another
    // runs further up the stack (through a filter or a seed property).
    Scratch own;
    Scratch &kept = hash_scratch.get();
    Scratch &sc = kept.busy ? own : kept;
    // Marks the room free on every way out, including exceptions and early returns, and gives
    // large buffers back. It is declared after own, so it runs before own is destroyed, which
    // matters because sc may refer to own.
    struct Release {
        Scratch &s;
        ~Release() {
            s.busy = false;
            if (s.work.capacity() > kKeptRoom || s.nbatom.capacity() > 4 * kKeptRoom) {
                s.work = {};
                s.nbatom = {};
                s.nbbond = {};
                s.nbindex = {};
                s.nborder = {};
                s.code = {};
                s.next = {};
                s.cycling = {};
            }
        }
    } release{sc};
    sc.busy = true;
    std::vector<Work> &work = sc.work;
    work.clear();
    sc.nbatom.clear();
    sc.nbbond.clear();
    // Numbers the atoms that get a record; the others are marked -1, which later sends their
    // neighbours to the zero element. Type 2 needs usequery and type 16 needs usesuperatom to be
    // included.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        int type = geti(at, o);
        bool takes = type == 1 || (type == 2 && usequery) || (type == 16 && superatom);
        if (!takes) {
            o->scratch.l = -1;
            continue;
        }
        o->scratch.l = static_cast<int32_t>(work.size());
        Work w;
        w.atom = reinterpret_cast<zkit_atom *>(o);
        work.push_back(std::move(w));
    }
    for (Work &w : work) {
        zkit_atom *a = w.atom;
        const int type = geti(at, a);
        uint64_t c = 0;
        // An empty range to begin with, so that an atom left at code 0 below has a valid, empty
        // neighbour list.
        w.nb = w.ne = static_cast<uint32_t>(sc.nbatom.size());
        // 1. Atoms that keep code 0.
        if ((ring && geti(fw, a) != 0) || ignored(a) || rejected(a)) {
            w.code = 0;
            continue;
        }
        // A type 2 atom is seeded but stays out of the cycles: its code remains the seed, while
        // its neighbours go on mixing it in.
        w.cycles = type == 1 || (type == 16 && superatom);
        // 2. Hydrogen factor.
        long hcount = ring ? 0 : geti(hc, a);
        // Uses entries 0 to 6. When the factor is left out, c stays 0 and the neighbour factor
        // below becomes the starting value instead of multiplying by 0.
        if (!ring && !ignoreh && !filtered) c = static_cast<uint64_t>(static_cast<int64_t>(P(static_cast<int>(hcount % 7))));
        // 3. Neighbour factor: the count of the atom's neighbours, which are
        // gathered here in bond order (the atoms the cycles mix in).
        for (uint32_t i = 0; i < a->nabonds; ++i) {
            zkit_bond *b = a->bonds[i];
            if (!b || excluded(ex, b)) continue;
            if (bondmask && !(geti(bt, b) & bondmask)) continue;
            for (uint32_t j = 0; j < b->nbatoms; ++j) {
                zkit_atom *o = b->atoms[j];
                if (!o || o == a || ignored(o)) continue;
                if (!(geti(at, o) & typemask)) continue;
                if (ring && !is_ringatom(o)) continue;
                if (rejected(o)) continue;
                // Both lists grow together, and an atom's entries are contiguous because its loop
                // ends before the next atom starts; nb and ne depend on that.
                sc.nbatom.push_back(o);
                sc.nbbond.push_back(b);
            }
        }
        w.ne = static_cast<uint32_t>(sc.nbatom.size());
        const int n = static_cast<int>(w.ne - w.nb);
        // Entries 7 to 19, directly after the hydrogen entries: 4 neighbours give entry 11, and 13
        // neighbours share entry 7 with none.
        int32_t nf = P(n % 13 + 7);
        c = c == 0 ? static_cast<uint64_t>(static_cast<int64_t>(nf)) : zbhash::times(c, nf);
        // 4. Charge factor.
        int chargeidx = 0;
        double q = 0;
        if (chargefactor && !filtered) {
            q = getd(eq, a);
            chargeidx = charge_index(q);
            c = zbhash::times(c, P(chargeidx + 20));
        }
        // 5. Stereo factors.
        if (stereo) {
            int s = geti(hs, a);
            // Values -1 and 1 use entries 49 and 51; useenantiomer swaps the two, which gives an
            // atom the factor of its mirror image. A value of 0 adds no factor.
            if (s) c = zbhash::times(c, P(enantiomer ? 49 + (1 - s) : 49 + (s + 1)));
            for (uint32_t i = 0; i < a->nabonds; ++i) {
                zkit_bond *b = a->bonds[i];
                if (!b || excluded(ex, b)) continue;
                int t = geti(bhs, b);
                if (t) c = zbhash::times(c, P(52 + t + 1));
            }
        }
        // 6. Bond-order factor.
        if (ubo) {
            // Unsigned, so that the product may wrap around at 32 bits with a defined result. It
            // starts at 1, the value it keeps when no bond qualifies.
            uint32_t prod = 1;
            for (uint32_t i = 0; i < a->nabonds; ++i) {
                zkit_bond *b = a->bonds[i];
                if (!b || excluded(ex, b)) continue;
                zkit_atom *o = ZBfindOtherBondAtom(b, a);
                if (o && (ignored(o) || (ring && !is_ringatom(o)) || rejected(o))) continue;
                // A bond of order 1 uses entry 21 and one of order 2 entry 22. In aromatic mode
                // every aromatic bond counts as 3 whatever its order, so alternative Kekulé forms
                // give the same product.
                uint32_t f = (ubo == 2 && geti(aro, b) == 1) ? 3u : static_cast<uint32_t>(P(geti(bo, b) + 20));
                prod *= f;
            }
            c = zbhash::times(c, static_cast<int32_t>(prod));
        }
        // 7. Element term.
        int et;
        int element = geti(el, a);
        if (type == 16 && superatom) {
            // This sc is the property cell and hides the Scratch reference of the same name inside
            // the branch.
            const PropValue *sc = cell(sas, a);
            const char *text = sc ? sc->S.s : nullptr;
            // The text hash is reduced to 13 to 125, so superatoms use entries 68 to 180. A
            // missing text hashes like an empty one.
            et = static_cast<int>(strhash(text ? text : "", 1, 3) % 113) + 13;
        } else if (type == 2 && usequery) {
            et = 98;
        } else if (element > 0) {
            // Element 6 gives 5 and so entry 60; numbers above 113 wrap around to the start of the
            // block.
            et = (element - 1) % 113;
        } else {
            et = 99;
        }
        // ORed into the upper half, with the lower half kept. Several of the following terms
        // likewise change the upper half alone.
        c = make(hi(c) | static_cast<uint32_t>(P(et + 55)), lo(c));
        // 8. Molecule-size term.
        if (!ring && ex.empty() && !filtered) {
            int k = geti(molno, a);
            // A molecule number outside the list counts as size 0.
            int32_t s = k >= 1 && static_cast<size_t>(k) <= molsize.size() ? molsize[static_cast<size_t>(k - 1)] : 0;
            // Brings the size into 0 to 256 even if it is negative. A molecule of 300 atoms gives
            // 43 and uses entry 211.
            int idx = static_cast<int>(((s % 257) + 257) % 257);
            c = make(hi(c) * static_cast<uint32_t>(P(168 + idx)), lo(c));
        }
        // 9. Seed-property term.
        if (hasseed) {
            // The offset is added before the remainder is taken: value 7 with offset 110 and
            // modulus 50 gives 117 % 50 = 17. The remainder keeps a negative sign, and a result
            // outside the table makes the whole call fail rather than skipping the term.
            long v = geti(seed, a) + seedoffset;
            if (seedmodulo) v %= seedmodulo;
            if (v < 0 || v >= ZB_NPRIMES) return 0;
            c = make(hi(c) + static_cast<uint32_t>(P(static_cast<int>(v))), lo(c));
        }
        // 11. Isotope term.
        if (isotope) {
            int32_t i = geti(iso, a);
            if (i >= 1) {
                c = make(hi(c) ^ static_cast<uint32_t>(i), lo(c));
                // Multiplied as unsigned to avoid signed overflow. Isotope 13 puts 13 into the
                // upper half and 104 into the lower.
                c ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(i) * 8u)));
            }
        }
        // 12. Ring-size term.
        if (usering) {
            uint64_t r = getu(rsb, a);
            if (r) {
                // The lowest seven bits move to bits 15 to 21 of the upper half, so 0x40 becomes
                // 0x200000. When just higher bits are set, they all share the single mark
                // 0x800000.
                uint32_t low = lo(r) & 0x7F;
                c = make(hi(c) ^ (low ? (low << 15) : 0x800000u), lo(c));
            }
        }
        // 13. Local-charge term.
        if (localcharge) {
            int f = geti(fc, a);
            if (f) {
                // Clamped to -10 to 10, giving entries 0 to 20; a charge of +1 uses entry 11.
                f = f < -10 ? -10 : f > 10 ? 10 : f;
                c = make(hi(c) ^ (static_cast<uint32_t>(P(f + 10)) << 19), lo(c));
            }
        }
        // 14. Radical term.
        if (radical) {
            int r = geti(fe, a);
            if (r) {
                // Clamped to 0 to 14 so that the index stays within the first fifteen entries.
                r = r < 0 ? 0 : r > 14 ? 14 : r;
                c = make(hi(c) ^ (static_cast<uint32_t>(P(r)) << 23), lo(c));
            }
        }
        // 15. Query terms: the atom's query fields (not 9 to 15) and the bit
        // fields of its bonds' queries, each shifted into place (shift
        // counts modulo 64).  The query records' "bit" fields resolve to
        // P_BOOL cells here (the type word "bit" names the boolean type), so
        // those count like the integer fields.
        if (hasaq) {
            PropValue *qc = cell(aq, a);
            if (qc && qc->c.fields && qc->c.fdata) {
                const CompoundInfo &ci = aq.ps->cpdinfo;
                // The definition and the stored record may differ in length, so the shorter one
                // sets the limit.
                const int nf = std::min(ci.nfields, static_cast<int32_t>(qc->c.fdata->nfields));
                for (int j = 0; j < nf; ++j) {
                    if (j >= 9 && j <= 15) continue;
                    // Field 0 is shifted by 60 and field 20 by 0; from field 21 on the count wraps
                    // around, to 61 and then down again.
                    const unsigned sh = static_cast<unsigned>(60 - 3 * j) & 63u;
                    PropValue &f = qc->c.fields[j];
                    switch (ci.fields[j].pt) {
                        case P_BOOL:
                        case P_BYTE:
                        case P_SHORT:
                        case P_INT:
                            if (f.l) c ^= static_cast<uint64_t>(static_cast<int64_t>(f.l)) << sh;
                            break;
                        case P_BIT:
                            if (f.u) c ^= f.u << sh;
                            break;
                        case P_INTVEC:
                            if (f.iv.size && f.iv.elements) {
                                // Each element's shift depends on its position, so sorting makes
                                // the term independent of the order in which the list was given.
                                // The sort works on the stored record itself.
                                std::sort(f.iv.elements, f.iv.elements + f.iv.size);
                                for (uint32_t k = 0; k < f.iv.size; ++k)
                                    c ^= static_cast<uint64_t>(static_cast<int64_t>(f.iv.elements[k]))
                                         << ((sh - k) & 63u);
                            }
                            break;
                        default: break;
                    }
                }
            }
        }
        // Looks at the first four fields of the bond queries and takes those of bit or boolean
        // type. For each field it gathers the nonzero values over the atom's listed neighbours, so
        // excluded bonds and bonds to ignored atoms do not contribute.
        if (hasbq) {
            const CompoundInfo &ci = bq.ps->cpdinfo;
            std::vector<uint64_t> vals;
            for (int j = 0; j < std::min(4, static_cast<int>(ci.nfields)); ++j) {
                const int pt = ci.fields[j].pt;
                if (pt != P_BIT && pt != P_BOOL) continue;
                vals.clear();
                for (uint32_t k = w.nb; k < w.ne; ++k) {
                    zkit_bond *b = sc.nbbond[k];
                    PropValue *bc = cell(bq, b);
                    if (!bc || !bc->c.fields || !bc->c.fdata || j >= bc->c.fdata->nfields) continue;
                    const PropValue &f = bc->c.fields[j];
                    // The boolean value goes through uint32_t so that a negative value does not
                    // spread sign bits into the upper half.
                    uint64_t v = pt == P_BIT ? f.u : static_cast<uint64_t>(static_cast<uint32_t>(f.l));
                    if (v) vals.push_back(v);
                }
                if (vals.size() >= 3) std::sort(vals.begin(), vals.end());
                // Field 0 starts at shift 63 and field 3 at 54, with one less for each further
                // value.
                for (size_t k = 0; k < vals.size(); ++k)
                    c ^= vals[k] << (static_cast<unsigned>(63 - 3 * j - static_cast<int>(k)) & 63u);
            }
        }
        // 16. Pi-electron term.
        if (ringelectrons) {
            // Multiplies the pi-electron counts of the rings that contain the atom and have type
            // bit 1 or 2. Two rings of 6 electrons give 36, which adds 36 << 11 = 73728 to the
            // upper half. A product of 0 or 1 adds nothing, so a single ring with a count of 0
            // removes the term.
            uint64_t prod = 1;
            for (zkit_chemobj_container *r : rings) {
                if (!(geti(rt, r) & 3)) continue;
                bool member = false;
                for (uint32_t i = 0; i < r->nobjs && !member; ++i) member = r->objs[i] == reinterpret_cast<zkit_chemobj *>(a);
                if (member) prod *= static_cast<uint64_t>(static_cast<int64_t>(geti(pie, r)));
            }
            if (prod > 1) c = make(hi(c) + (lo(prod) << 11), lo(c));
        }
        w.code = c;
        if (printseed)
            ZBtrace(kTraceHash, 0, "seed atom %ld is %8.8X%8.8X (Ligs %d HCount %ld NNeigh %d ChrgIndex %d Charge %f)",
                    static_cast<long>(ZBgetChemobjListIndex(pac->ctl, reinterpret_cast<zkit_chemobj *>(a)) + 1), hi(c),
                    lo(c), n, hcount, n, chargeidx, chargefactor ? q : 0.0);
    }
    // Neighbour records by position.
    const size_t nwork = work.size();
    const size_t nnb = sc.nbatom.size();
    sc.nbindex.resize(nnb);
    sc.nborder.assign(nnb, 0);
    for (size_t i = 0; i < nnb; ++i) {
        // Works while scratch.l still holds the numbering from above; the cells are cleared after
        // the propagation.
        int32_t k = reinterpret_cast<zkit_chemobj *>(sc.nbatom[i])->scratch.l;
        sc.nbindex[i] = k >= 0 ? k : static_cast<int32_t>(nwork);
        if (ubo == 3) sc.nborder[i] = geti(bo, sc.nbbond[i]);
    }
    sc.code.resize(nwork + 1);
    sc.cycling.clear();
    for (size_t i = 0; i < nwork; ++i) {
        sc.code[i] = work[i].code;
        // Position, first neighbour entry and neighbour count, which is what the propagation needs
        // to know of a record.
        if (work[i].cycles) sc.cycling.push_back({static_cast<uint32_t>(i), work[i].nb, work[i].ne - work[i].nb});
    }
    sc.code[nwork] = 0;
    // Both buffers start equal because the propagation is told just of the cycling records. The
    // other records and the zero element must read the same whichever buffer holds the current
    // codes.
    sc.next = sc.code;
    uint64_t *const cur = sc.code.data(), *const nxt = sc.next.data();
    // The result is reached through the returned pointer, so it must be read from codes and not
    // from cur. Bond orders enter the mixing in kekule mode alone.
    const uint64_t *codes = ubo == 3 ? zbhash::propagate<true>(cur, nxt, sc.nbindex.data(), sc.nborder.data(), sc.cycling, ncycles)
                                     : zbhash::propagate<false>(cur, nxt, sc.nbindex.data(), sc.nborder.data(), sc.cycling, ncycles);
    for (size_t i = 0; i < nwork; ++i) {
        work[i].code = codes[i];
        setu(*pac, work[i].atom, codes[i]);
    }
    // Ends the use of the scratch cells for numbering. enrich() relies on this, since its callback
    // XORs into the same cells.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) o->scratch.u = 0;
    if (extended) {
        int branched = 0, terminal = 0;
        for (const Work &w : work) {
            // Atoms with fewer than two bonds are terminal. Their count sets the number of extra
            // cycles, and without a single atom of two or more bonds there can be no ring, so
            // enrich() is skipped.
            if (w.atom->nabonds >= 2) branched++;
            else terminal++;
        }
        if (branched > 0 && !enrich(major, pac, &fw, sc, terminal, ef)) return 0;
    }
    return 1;
} catch (...) {
    // (the atoms' scratch cells, which number the atoms here, left clear as
    // on return)
    zkit::report_exception("ZBgetAtomHash", pac->errfunc);
    // In the handler of a function try block the locals are already gone, so just pac can be used.
    // Its ctl has been checked by the first statement of the body.
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) o->scratch.u = 0;
    return 0;
}

// Gives each atom its formal charge, except that connected pi centres around a charged one share
// their total evenly. A region of three centres with charges -1, 0 and 0 gets -1/3 on each. Pi
// centres outside a charged region get 0. scratch.l holds the region number during the call, with
// 0 for none.
int ZBgetA_EQUILIBRATED_CHARGE(PropAccessP pac) try {
    if (!pac || !pac->ctl || pac->slot < 0) return 0;
    zkit_majorobj *major = pac->ctl->father;
    ErrorFuncP ef = pac->errfunc;
    PropAccess fc, pic, at, bt, bo, el;
    if (!need_all(major, ef, 0,
                  {{ZBPROP(kA_FORMAL_CHARGE), &fc}, {ZBPROP(kA_PICENTER), &pic}, {ZBPROP(kA_TYPE), &at},
                   {ZBPROP(kB_TYPE), &bt}, {ZBPROP(kB_ORDER), &bo}, {ZBPROP(kA_ELEMENT), &el}}))
        return 0;
    const bool fixnox = ZBgetBooleanPropCompParameter(params_of(pac), "fixnoxides", 0, nullptr);
    std::vector<zkit_chemobj *> atoms;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) {
        o->scratch.l = 0;
        atoms.push_back(o);
    }
    // Charged pi regions: connected pi centres reached from a charged one.
    int regions = 0;
    for (zkit_chemobj *o : atoms) {
        // A new region starts at a charged pi centre that no earlier region has reached, so
        // touching charged centres fall into one region.
        if (geti(pic, o) && geti(fc, o) && o->scratch.l == 0) {
            ++regions;
            std::vector<zkit_atom *> stack{reinterpret_cast<zkit_atom *>(o)};
            // Atoms are marked when they are pushed, not when they are popped, so that none enters
            // the stack twice, also in rings.
            o->scratch.l = regions;
            while (!stack.empty()) {
                zkit_atom *a = stack.back();
                stack.pop_back();
                for (uint32_t i = 0; i < a->nabonds; ++i) {
                    zkit_bond *b = a->bonds[i];
                    if (!b || !(geti(bt, b) & kWalkMask)) continue;
                    for (uint32_t j = 0; j < b->nbatoms; ++j) {
                        zkit_atom *x = b->atoms[j];
                        zkit_chemobj *xo = reinterpret_cast<zkit_chemobj *>(x);
                        if (!x || x == a || xo->scratch.l || !geti(pic, x)) continue;
                        xo->scratch.l = regions;
                        stack.push_back(x);
                    }
                }
            }
        } else if (!geti(pic, o)) {
            // Atoms that are no pi centre keep their formal charge and stop the spread of a
            // region.
            setd(*pac, o, geti(fc, o));
        }
    }
    // Regions count from 1, hence the extra element. Each region contains at least its starting
    // atom, so the division below never meets a count of 0.
    std::vector<double> sum(static_cast<size_t>(regions) + 1, 0.0);
    std::vector<int> count(static_cast<size_t>(regions) + 1, 0);
    for (zkit_chemobj *o : atoms)
        if (o->scratch.l > 0) {
            sum[static_cast<size_t>(o->scratch.l)] += geti(fc, o);
            count[static_cast<size_t>(o->scratch.l)]++;
        }
    for (zkit_chemobj *o : atoms) {
        if (o->scratch.l > 0)
            setd(*pac, o, sum[static_cast<size_t>(o->scratch.l)] / count[static_cast<size_t>(o->scratch.l)]);
        else if (geti(pic, o))
            setd(*pac, o, 0.0);
    }
    if (fixnox) {
        for (zkit_chemobj *o : atoms) {
            zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
            // Looks for a singly bonded atom of formal charge -1 whose equilibrated charge is
            // still -1, that is, one whose charge was not shared out. The tolerance allows for
            // rounding in the averages.
            if (geti(fc, a) != -1 || std::fabs(getd(*pac, a) + 1.0) > 0.00001 || a->nabonds != 1 || !a->bonds[0])
                continue;
            zkit_bond *b = a->bonds[0];
            if (geti(bt, b) != 2 || geti(bo, b) != 1) continue;
            zkit_atom *n = ZBfindOtherBondAtom(b, a);
            if (!n || geti(at, n) != 1 || geti(el, n) != 7 || geti(fc, n) != 1 ||
                std::fabs(getd(*pac, n) - 1.0) > 0.00001)
                continue;
            // The partner is a nitrogen that still carries a full +1, so setting both ends to 0
            // leaves the total charge unchanged.
            setd(*pac, a, 0.0);
            setd(*pac, n, 0.0);
        }
    }
    // The region numbers must not remain, since code such as enrich() counts on finding the cells
    // at 0.
    for (zkit_chemobj *o : atoms) o->scratch.l = 0;
    return 1;
} catch (...) {
    zkit::report_exception("ZBgetA_EQUILIBRATED_CHARGE", pac->errfunc);
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next) o->scratch.l = 0;
    return 0;
}

}  // extern "C"
