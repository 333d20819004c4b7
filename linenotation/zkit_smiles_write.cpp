// E_SMILES: the SMILES writer.
//
// The driver reads the parameters and the atom and bond properties once into
// per-call arrays, obtains canonical ranks in unique mode, places the double
// bonds of alternating ring systems canonically (for output only), assigns
// the direction marks of bonds beside stereo double bonds, and walks every
// fragment depth first with an explicit stack.  The text is kept per atom
// (atom text, ring-closure numbers, branches) and assembled once at the end,
// so ring-opening digits, "@@" and dropped parentheses cost no shifting.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/zkit_hneed_int.h"
#include "compute/zkit_smilesrank_int.h"
#include "properties/zkit_filter_int.h"
#include "properties/zkit_propdata.h"
#include "runtime/zkit_malloc_int.h"
#include "properties/zkit_find_int.h"
#include "properties/zkit_param_int.h"
#include "properties/zkit_pstatus_int.h"
#include "linenotation/zkit_smiles_write_int.h"
#include "objects/zkit_walk_int.h"
#include "perception/zkit_aroshare_int.h"
#include "perception/zkit_ring_int.h"
#include "perception/zkit_stereo_bounds_int.h"
#include "runtime/zkit_perthread_int.h"
#include "runtime/zkit_sort_int.h"
#include "zorbek.h"

// Purges a property's values from an ensemble (the editing module's).
extern "C" int ZBpurgeProperty(void *major, PropArg prop, int flags, ErrorFuncP ef);

namespace {

constexpr int kErrTooManyRings = 351;

// The elements of the organic subset, by atomic number: B, C, N, O, F, P,
// S, Cl, Br and I.
constexpr uint64_t kOrganicSubset = uint64_t{1} << 5 | uint64_t{1} << 6 | uint64_t{1} << 7 | uint64_t{1} << 8 |
                                    uint64_t{1} << 9 | uint64_t{1} << 15 | uint64_t{1} << 16 | uint64_t{1} << 17 |
                                    uint64_t{1} << 35 | uint64_t{1} << 53;

// The element symbols of the organic subset that stand bare, one after
// the other, and by atomic number each one's place in that text (length 0
// for the others): the writer's buffer starts with this text, and a bare
// atom's text is its symbol's place there.
// The one-character bond symbols follow them, each one's place by the
// character.
// (with each element's symbol and first normal valence as the element
// table has them, INT_MAX for none or any: read by every atom's text, and
// the table is read-only once started)
struct BareSymbols {
    std::string text;
    std::array<std::pair<uint32_t, uint32_t>, 64> at{};
    std::array<uint32_t, 128> bond{};
    std::array<const char *, 64> symbol{};
    std::array<int32_t, 64> firstvalence{};
};
const BareSymbols &bare_symbols();

// Trace areas: SMILES,SMARTS, STEREO and PCALC.
constexpr uint32_t kTraceSmiles = 0x8000000u, kTraceStereo = 0x80u, kTracePcalc = 0x2u;
#define SW_TRACE(area, ...)                                                       \
    do {                                                                          \
        if (globcontrol.tracemask & (area)) ZBtrace((area), 0, __VA_ARGS__);      \
    } while (0)

// The text of ring closure number num into buf (room for 16): "1" to "9",
// "%10" to "%99", and past 99 the provisional "%(num)" of a string still to
// be renumbered; its length.
size_t ring_number_text(char *buf, int num) {
    char digits[12];
    int n = 0;
    unsigned v = num > 0 ? static_cast<unsigned>(num) : 0u;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 10);
    char *p = buf;
    if (num > 9) *p++ = '%';
    if (num > 99) *p++ = '(';
    while (n) *p++ = digits[--n];
    if (num > 99) *p++ = ')';
    *p = '\0';
    return static_cast<size_t>(p - buf);
}

// n elements of v, every byte of them set to byte (0, or 0xff for -1 in
// integers): one memset where assign would store element by element.
template <class T>
void fill_bytes(std::vector<T> &v, size_t n, unsigned char byte) {
    static_assert(std::is_integral<T>::value, "integers only");
    v.resize(n);
    if (n) std::memset(v.data(), byte, n * sizeof(T));
}
// The same for an array whose room only grows: the first n elements are
// set, those past them stay as they were (its users read the first n
// alone, never its size).
template <class T>
[[gnu::always_inline]] inline void fill_first(std::vector<T> &v, size_t n, unsigned char byte) {
    static_assert(std::is_integral<T>::value, "integers only");
    if (v.size() < n) v.resize(n);
    if (n) std::memset(v.data(), byte, n * sizeof(T));
}

// v sized to n, the call made only where the size changes (the records'
// arrays are cut to what a pass kept, which is most often their room).
template <class V>
[[gnu::always_inline]] inline void size_to(V &v, size_t n) {
    if (v.size() != n) v.resize(n);
}

// An allocator that leaves the elements a vector grows by as they are
// (default-initialised): for arrays whose pass writes every element it
// keeps, sized to a list's count at the start of each call and cut to what
// it kept at the end.
template <class T>
struct NoFill : std::allocator<T> {
    using value_type = T;
    NoFill() noexcept = default;
    template <class U>
    NoFill(const NoFill<U> &) noexcept {}
    template <class U>
    struct rebind {
        using other = NoFill<U>;
    };
    template <class U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... A>
    void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};

// (inlined at every use: the writer reads many cells of every atom and bond)
[[gnu::always_inline]] inline int32_t ival(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || pac.slot >= c->pvslot_alloc || !c->pval) return 0;
    return c->pval[pac.slot].l;
}
inline const PropValue *cell(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || pac.slot >= c->pvslot_alloc || !c->pval) return nullptr;
    return &c->pval[pac.slot];
}

// A cell read for every atom or bond: its slot, a mask that keeps the
// value (-1) or clears it (0, read at slot 0 for an input not held or a
// slot not given), and -1 in dflt where the input is not held (its
// default takes the place of the value).
struct Cell {
    int slot;
    int32_t mask, dflt;
};
inline Cell held_cell(bool held, int slot) {
    return held && slot >= 0 ? Cell{slot, -1, 0} : Cell{0, 0, held ? 0 : -1};
}

// The sums of an atom's bonds in one word, fields of kSumBits bits: its
// normal bonds (at 0), their order sum, its double ones among them, the
// order sum of its bonds of type 2, and its bonds neither link nor normal.
// Orders of 0 to 7 over at most kSumMaxBonds bonds stay in their fields.
constexpr unsigned kSumBits = 10, kSumValence = 10, kSumDoubles = 20, kSumOrders = 30, kSumOther = 40;
constexpr size_t kSumMaxBonds = 120;
// An order sum of bonds of any orders (a byte-typed cell holds any int),
// summed in 64 bits: it is held at +-2^24, far past every valence, so that
// neither the sum nor the hydrogen count made from it wraps.
inline int order_sum(int64_t s) {
    constexpr int64_t cap = int64_t{1} << 24;
    return static_cast<int>(s > cap ? cap : s < -cap ? -cap : s);
}
// What a normal bond of type 2 adds, by its order.
constexpr std::array<uint64_t, 8> kNormalInc = [] {
    std::array<uint64_t, 8> t{};
    for (uint64_t o = 0; o < 8; o++)
        t[o] = 1 | o << kSumValence | static_cast<uint64_t>(o == 2) << kSumDoubles | o << kSumOrders;
    return t;
}();

// The optional atom inputs a writer holds, as bits; a set of them known
// at compile time (FixedHeld) or at run time (AnyHeld), read untested or
// tested (slots checked against the atom's room).
constexpr unsigned kHeldHn = 1u << 0, kHeldIso = 1u << 1, kHeldMap = 1u << 2, kHeldArom = 1u << 3,
                   kHeldVal = 1u << 4, kHeldImpl = 1u << 5, kHeldAllene = 1u << 6, kHeldRad = 1u << 7,
                   kHeldAls = 1u << 8, kHeldLab = 1u << 9, kHeldGrp = 1u << 10, kHeldFe = 1u << 11;
template <unsigned M>
struct FixedHeld {
    static constexpr bool tested = false;
    static constexpr bool has(unsigned bit) { return (M & bit) != 0; }
};
template <bool Tested>
struct AnyHeld {
    static constexpr bool tested = Tested;
    unsigned held;
    bool has(unsigned bit) const { return (held & bit) != 0; }
};

using zbrank::NameCache;

// The inputs the writer finds by name.
enum Input : int {
    kInType, kInElement, kInCharge, kInBondType, kInBondOrder, kInHNeeded, kInQuery, kInBondQuery,
    kInValence, kInFreeElectrons, kInGroup, kInShellElectrons, kInSymbol, kInXSymbol, kInLabel,
    kInAromatic, kInBondAromatic, kInImplicit, kInAllene, kInRadical, kInIsotope, kInMapping,
    kInStereoGroup, kInSuperatom, kInLabelStereo, kInBondLabelStereo, kInStereogenic, kInRank,
    kInRingAromatic, kInPiCentre, kInRingCount, kInIndex, kInputs
};
// Their names (and the look-ups' caches), in that order.
constinit NameCache input_names[kInputs] = {
    {"A_TYPE"}, {"A_ELEMENT"}, {"A_FORMAL_CHARGE"}, {"B_TYPE"}, {"B_ORDER"}, {"A_HYDROGENS_NEEDED"},
    {"A_QUERY"}, {"B_QUERY"}, {"A_VALENCE"}, {"A_FREE_ELECTRONS"}, {"A_IUPAC_GROUP"},
    {"A_SHELL_ELECTRONS"}, {"A_SYMBOL"}, {"A_XSYMBOL"}, {"A_LABEL"}, {"A_ISAROMATIC"},
    {"B_ISAROMATIC"}, {"A_IMPLICIT"}, {"A_ALLENE"}, {"A_RADICAL"}, {"A_ISOTOPE"}, {"A_MAPPING"},
    {"A_STEREO_GROUP"}, {"A_SUPERATOMSTRING"}, {"A_LABEL_STEREO"}, {"B_LABEL_STEREO"},
    {"A_STEREOGENIC"}, {"A_SMILES_RANK"}, {"R_AROMATIC"}, {"A_PICENTER"}, {"B_RING_COUNT"},
    {"A_SMILES_INDEX"}};

// What a thread keeps of the look-up of one input: the definition found
// under one generation of the property names, with the name text it bore
// then.  While the generation is the same and the definition still bears
// that text, it is the one the look-up by name finds; otherwise the name is
// looked up again.  (Each input is looked up only where it is asked for, as
// a look-up by name may load a definition.)
struct KeptInput {
    uint64_t gen = 0;  // 0: none kept
    PropDefinitionP def = nullptr;
    const char *text = nullptr;
};
using KeptInputs = std::array<KeptInput, kInputs>;

[[gnu::noinline]] PropDefinitionP find_input(KeptInput &k, Input in) {
    const uint64_t gen = zbp::names_generation.load(std::memory_order_acquire);
    PropDefinitionP ps = zbrank::definition(input_names[in]);
    k.def = ps;
    k.text = ps ? ps->author.itemname : nullptr;
    k.gen = k.text && zbp::names_generation.load(std::memory_order_acquire) == gen ? gen : 0;
    return ps;
}
// The definition of an input, kept or found again.
[[gnu::always_inline]] inline PropDefinitionP input_definition(KeptInputs &kept, Input in) {
    KeptInput &k = kept[in];
    if (k.gen == zbp::names_generation.load(std::memory_order_acquire) && k.def->author.itemname == k.text)
        return k.def;
    return find_input(k, in);
}

// An input that is used only when it is already valid.

// Its code as a request names it (the name when there is no definition).
PropArg input_arg(NameCache &c) {
    PropDefinitionP ps = zbrank::definition(c);
    return ps ? ZBPROP(ps->pid) : ZBPROP(c.name);
}

// Whether the input of definition ps is valid (the request fills pac, or
// clears it when it fails).
// (a request that fails leaves pac cleared as ZBinitPac clears it, but for
// the flags a failed computation in another thread leaves: those are
// cleared here)
// Whether the definition ps surely has no slot on its ensemble's own list,
// as the validity request's fast path finds it through the ensemble's
// code-to-slot table (the list not set up, or no slot named): the request
// then answers "not valid" with the record cleared, as here without the
// call (most optional inputs are absent).
inline bool surely_absent(PropDefinitionP ps, zkit_majorobj *major) {
    zkit_control *ctl = nullptr;
    return zb10::own_table_slot(ps, major, &ctl) == -2;
}

bool valid_ps(PropDefinitionP ps, zkit_majorobj *major, PropAccess *pac) {
    if (!ps || surely_absent(ps, major)) {
        zb10::clear_pac(pac, nullptr);  // (what ZBinitPac does, in place)
        return false;
    }
    if (!ZBneedValidPS(ps, major, nullptr, pac)) {
        if (pac->flags) ZBinitPac(pac, nullptr);
        return false;
    }
    return true;
}

// The atom and bond lists of an ensemble, seen once for a group of inputs
// read between requests (found again after any request that may change
// them).
struct SeenLists {
    zb10::OwnListSeen atoms, bonds;
    explicit SeenLists(zkit_majorobj *major) { renew(major); }
    void renew(zkit_majorobj *major) {
        atoms = zb10::see_own_list(major, P_ATOM);
        bonds = zb10::see_own_list(major, P_BOND);
    }
    const zb10::OwnListSeen &of(PropDefinitionP ps) const {
        return static_cast<int>(ps->pobjclass) == P_BOND ? bonds : atoms;
    }
};

// valid_ps with the lists seen: a slot the table names, valid and nothing
// underway, is read in place as the request's fast path reads it; the long
// way (after which the lists are found again) is the request.
// (the input's slot on its list found as below, -1 the long way)
[[gnu::noinline]] bool valid_ps_slot(SeenLists &seen, PropDefinitionP ps, zkit_majorobj *major, PropAccess *pac,
                                     int slot, zkit_control *ctl);
// (inline up to the table's answer: most optional inputs have no slot,
// which it tells at once)
[[gnu::always_inline]] inline bool valid_ps(SeenLists &seen, PropDefinitionP ps, zkit_majorobj *major,
                                            PropAccess *pac) {
    if (!ps) {
        zb10::clear_pac(pac, nullptr);
        return false;
    }
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_table_slot(seen.of(ps), ps, major, &ctl);
    if (slot == -2) {
        zb10::clear_pac(pac, nullptr);
        return false;
    }
    return valid_ps_slot(seen, ps, major, pac, slot, ctl);
}
bool valid_ps_slot(SeenLists &seen, PropDefinitionP ps, zkit_majorobj *major, PropAccess *pac, int slot,
                   zkit_control *ctl) {
    if (slot >= 0) {
        const zkit_propdesc &d = ctl->propdesc[slot];
        if (!(d.status.underway && (d.tid || d.underwayuntil))) {
            if (!d.status.valid) {
                zb10::clear_pac(pac, nullptr);
                return false;
            }
            zb10::fill_found_pac(pac, ctl, slot, nullptr);
            return true;
        }
    }
    const bool valid = valid_ps(ps, major, pac);
    seen.renew(major);
    return valid;
}

using zb10::valid_in_place;
// valid_in_place of ps on major, seen as above, inline to the end: the
// load asks it of each input it reads in place, most of them valid.
[[gnu::always_inline]] inline bool valid_in_place_inline(const zb10::OwnListSeen &seen, PropDefinitionP ps,
                                                         zkit_majorobj *major, ErrorFuncP ef, PropAccessP pac) {
    if (!ps || seen.failures) return false;
    zkit_control *ctl = nullptr;
    const int slot = zb10::own_table_slot(seen, ps, major, &ctl);
    if (slot < 0) return false;
    const zkit_propdesc &d = ctl->propdesc[slot];
    if (!d.status.valid || (d.status.underway && (d.tid || d.underwayuntil))) return false;
    if (!d.status.scopevalid && !zb10::scope_can_wait(ps, ctl)) return false;
    zb10::fill_found_pac(pac, ctl, slot, ef);
    return true;
}

// A failed optional input switches its feature off without a message; short
// of memory (error 1), though, the string would silently lack the feature:
// the whole computation fails instead (the computation's guard reports the
// exception as error 1).
void drop_failure() {
    if (ZBgetLastErrorPtr(0, nullptr) == 1) throw std::bad_alloc();
    ZBresetError(-1);
}

// Whether the bond stereo slot at pac holds the default in every cell, as
// its status tells without reading the bonds: the count of bonds with
// another value is current and 0, and the definition has no filter (so
// that the count is over every bond, not those of a scope alone).
inline bool no_bond_marks(const PropAccess &pac) {
    const zkit_control *ctl = pac.ctl;
    if (!ctl || !ctl->propdesc || pac.slot < 0 || pac.slot >= static_cast<int>(ctl->status.pvslot_alloc))
        return false;
    const zkit_propdesc &d = ctl->propdesc[pac.slot];
    return d.ps && d.ps == pac.ps && d.status.valid && !d.status.underway && d.status.nondefvalid &&
           d.nnondefault == 0 && !zb10::any_filter_entry(d.ps);
}

// An input computed when possible; a failure switches its feature off as
// drop_failure does.  *ran, when given, is set once a computation was
// asked for (the structure's values may have changed then).
bool computed_ps(PropDefinitionP ps, zkit_majorobj *major, int flags, PropAccess *pac, bool *ran = nullptr) {
    // (flags that never force: a valid value is the request's answer, which
    // fills pac whole; a miss leaves it as it was)
    if (ps && !(flags & ~NEED_DEFAULTONFAIL) && valid_in_place(ps, major, nullptr, pac)) return true;
    ZBinitPac(pac, nullptr);
    if (!ps) return false;
    if (ran) *ran = true;
    if (!ZBneedPS(ps, major, nullptr, flags, nullptr, pac)) {
        drop_failure();
        ZBinitPac(pac, nullptr);
        return false;
    }
    return true;
}

// A definition whose values its built-in computation gives as they are:
// the bound function, no backup, timing or properties to compute first, and
// no filters, or (with normalonly) only built-in type filters, whose rows
// are never replaced: then *normalonly tells whether the scope is exactly
// the atoms of the normal type (exact) or some types including it (a type
// bit set; exact is false then).  tps: the atom type's definition, when
// the caller has looked it up already.
// (the filters of a definition that has some, f0 its first entry and rest
// the later ones or'ed)
[[gnu::noinline]] bool plain_filters(PropDefinitionP ps, const PropFilter *f0, uintptr_t rest, bool *normalonly,
                                     bool *exact, PropDefinitionP tps);
// (inline up to the filters: most definitions have none, and the checks
// before are a few words of the definition)
[[gnu::always_inline]] inline bool plain_definition(PropDefinitionP ps, PropComputeFunc fn, bool *normalonly = nullptr,
                                                    bool *exact = nullptr, PropDefinitionP tps = nullptr) {
    if (normalonly) *normalonly = false;
    if (exact) *exact = true;
    if (!ps || ps->computefunc != fn || (ps->pflags & (AUTOBACKUP | TIMING)) ||
        (ps->pprecompute && *ps->pprecompute))
        return false;
    // (the entries after the first, or'ed, are read once: a definition with
    // filters has its scope's in the first entry alone, as a rule)
    const PropFilter *const f0 = ps->pfilter[0];
    const uintptr_t rest = zb10::later_filter_entries(ps);
    if (!f0 && !rest) return true;  // (most definitions)
    return plain_filters(ps, f0, rest, normalonly, exact, tps);
}
bool plain_filters(PropDefinitionP ps, const PropFilter *f0, uintptr_t rest, bool *normalonly, bool *exact,
                   PropDefinitionP tps) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(&filtertab[0]);
    const uintptr_t last = reinterpret_cast<uintptr_t>(&filtertab[ZB_NBUILTINFILTERS]);
    auto passes = [&](const PropFilter *f) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(f);
        if (!normalonly || at < first || at >= last || !zkfilter::read_in_place(f)) return false;
        if (!f->fcode) return true;
        if (!tps) tps = zbrank::definition(ZBNAME("A_TYPE"));
        if (!tps || f->fcode != ZBPROP(tps->pid) || f->fmode != FILTER_SIMPLE || f->subfieldidx != -1)
            return false;
        if (f->foperator == FILTER_BITSET && (f->fv1.l & 1)) {
            if (exact) *exact = false;
        } else if (f->foperator != FILTER_EXACT || f->fv1.l != 1) {
            return false;
        }
        *normalonly = true;
        return true;
    };
    if (f0 && !passes(f0)) return false;
    if (rest)
        for (int i = 1; i < ZB_MAXPROPFILTERS; i++)
            if (ps->pfilter[i] && !passes(ps->pfilter[i])) return false;
    return true;
}

// The inputs of hydrogens needed counted by the rule of its computation,
// for a structure whose count is not valid: each input valid already is
// read, the others (valence, free electrons, element group) are derived by
// their own rules.  Used only where that gives what the computation would
// (no queries, plain definitions, no trace); otherwise the property is
// computed.
// Whether the definitions of the valence, free and shell electrons are
// plain ones (1, 0 not, -1 not asked yet): asked once per call.
struct PlainRules {
    int val = -1, fe = -1, se = -1;
};
struct HneedInputs {
    PropAccess val, fe, grp;
    PlainRules plain;
    bool hval = false, hfe = false, hgrp = false;
    bool valasked = false;  // hval and val hold the answer of the valence's request
    bool ferec = false;     // the atom records hold the free electrons of fe (AtomRec::fe)
    PropDefinitionP valps = nullptr;  // the valence's definition, when looked up
    int maxs = -1;  // "maxsulphurvalence", read for the first sulphur
    bool normalonly = false;  // the count is kept to atoms of the normal type
    PropDefinitionP ps = nullptr;
    int queries = -1;  // 1 some atom or bond query is held, 0 none, -1 not asked
    // Hydrogen and carbon as the element table has them, read once: whether
    // each is of group 1 or 14 (a neutral one then takes its free
    // electrons), and its shell electrons.
    bool hlight = false, clight = false;
    int hse = 0, cse = 0;
};

// A count rule adds to the cell's default: followed here from zero only.
// (read in place: "0" or nothing)
bool zero_default(PropDefinitionP ps) {
    const char *d = ps->pdefault;
    return !d || !d[0] || (d[0] == '0' && !d[1]);
}

bool hneed_inputs(KeptInputs &kept, zkit_majorobj *mo, SeenLists &seen, HneedInputs &in, PropDefinitionP hps,
                  PropDefinitionP tps) {
    if (globcontrol.tracemask) return false;
    in.ps = hps;
    bool exact = true;
    if (!plain_definition(in.ps, ZBgetA_HYDROGENS_NEEDED, &in.normalonly, &exact, tps) || !exact ||
        !zero_default(in.ps))
        return false;
    PropAccess q;
    in.queries =
        valid_ps(seen, input_definition(kept, kInQuery), mo, &q) || valid_ps(seen, input_definition(kept, kInBondQuery), mo, &q);
    if (in.queries) return false;
    // (each definition looked up once)
    PropDefinitionP vps = in.valps = input_definition(kept, kInValence);
    PropDefinitionP feps = input_definition(kept, kInFreeElectrons);
    PropDefinitionP gps = input_definition(kept, kInGroup);
    in.hval = valid_ps(seen, vps, mo, &in.val);
    in.valasked = true;
    in.hfe = valid_ps(seen, feps, mo, &in.fe);
    in.hgrp = valid_ps(seen, gps, mo, &in.grp);
    // (inputs limited to normal atoms serve a count of normal atoms only)
    bool normal = false;
    if (!in.hval) {
        in.plain.val = plain_definition(vps, ZBgetAtomProperties, &normal, nullptr, tps);
        if (!in.plain.val || !zero_default(vps) || (normal && !in.normalonly)) return false;
    }
    if (!in.hfe) {
        in.plain.fe = plain_definition(feps, ZBgetA_FREE_ELECTRONS);
        if (!in.plain.fe) return false;
        in.plain.se = plain_definition(input_definition(kept, kInShellElectrons), ZBgetTableProp);
        if (!in.plain.se) return false;
    }
    if (!in.hgrp && (!plain_definition(gps, ZBgetTableProp, &normal, nullptr, tps) || (normal && !in.normalonly)))
        return false;
    in.hlight = eldata[1].group == 1 || eldata[1].group == 14;
    in.clight = eldata[6].group == 1 || eldata[6].group == 14;
    in.hse = eldata[1].shellelectrons;
    in.cse = eldata[6].shellelectrons;
    return true;
}

struct Params {
    int usearo = 1, unique = 0, usestereo = 1, usesuperatom = 0, useisotope = 1, usemapping = 1;
    int usestereogroup = 0, smarts = 0, usehcount = 1, singleringupdownbond = 0, useexplicith = 0;
    int checkstereo = 0, hideautoh = 0, useextrabondtypes = 0;
    std::string queryhatoms;
};

// The query of an atom (A_QUERY) or a bond (B_QUERY), when it has one.
struct AtomQ {
    int kind = 0;
    uint64_t flags = 0;
    // substituentcount, neighborcount, heterosubstituentcount, ringsize,
    // hydrogencount, repeat, valencecount, rbcount, ringcount
    uint64_t mask[9] = {};
    std::vector<int> list;
    FeatureTreeP tree = nullptr;
};
enum { kMDegree, kMNeighbors, kMHetero, kMRingSize, kMHydrogens, kMRepeat, kMValence, kMRingBonds, kMRingCount };
struct BondQ {
    uint64_t flags = 0, order = 0, ringsize = 0, ringcount = 0;
    FeatureTreeP tree = nullptr;
};

// A text in the writer's buffer.
struct TextSpan {
    uint32_t off = 0, len = 0;
};
// A list of entries of one atom in the writer's entry array.
struct EntryList {
    int head = -1, tail = -1, n = 0;
};

// The value of the cell at a byte offset (a slot times the cell's size) of
// an object's cells.
[[gnu::always_inline]] inline int32_t cell_at(const PropValue *pv, ptrdiff_t at) {
    return reinterpret_cast<const PropValue *>(reinterpret_cast<const char *>(pv) + at)->l;
}

struct AtomRec {
    // (the fields the walk reads of a neighbour, and the output index the
    // write-back reads with the atom, come first: at a large structure's
    // size most records are read for these alone, each from one or two
    // lines)
    zkit_atom *atom;
    int outidx = 0;  // output index; negative for a hydrogen folded into a bracket
    int type, element, charge, isotope;
    // Its plain hydrogens held as a count (see Writer::load; next to the
    // fields before, as the ranking reads them), and where the bracket
    // folded them: the output count before the first, -1 not folded.
    int hcount = 0;
    int ndeg;  // its normal bonds among the records' bonds
    int hfold = -1;
    int rank, implicit;
    bool queryh = false;
    // writing state
    bool written = false, start = false;
    bool flexible = false;  // on a bond whose order the canonical Kekule placement may move
    bool twodoubles;  // its normal bonds are exactly two double bonds
    int mapping, hneeded, arom, valence, allene;
    int radical, stereo, stereogenic, label, stereogroup;
    int fe;  // the free electrons held for the count of hydrogens needed (HneedInputs::ferec), else 0
    int q = -1;  // its query, -1 none
    // The symbol: the element's (a static text) or, when symbols are read
    // from the structure, the copy in symbol; it and the texts of xsymbol
    // and superstring lie in the writer's name buffer.
    const char *esym = nullptr;
    TextSpan symbol, xsymbol, superstring;
    TextSpan text;      // the atom's text in the writer's buffer
    int atmark = -1;  // where in the text a second '@' goes, -1 none
    // Ring numbers (in the order they were given) and branches (in the
    // order they were written), as lists in the writer's entry arrays.
    EntryList rings, branches;
    uint64_t spare_[2];  // (unused: see BondRec::spare_; a record is 192 bytes)
    // A record made by the load: the fields with a default take it, and of
    // the others those the load does not set every time are cleared (the
    // rest it sets), without clearing the whole record first.
    struct Fresh {};
    AtomRec() = default;
    explicit AtomRec(Fresh) : rank(0), stereogenic(0) {}
    // Back to a new record's state for the fields the load does not set
    // every time.
    // (ndeg and twodoubles: the adjacency pass sets them for every atom)
    void reset_unread() {
        stereogenic = rank = 0;
        esym = nullptr;
        symbol = xsymbol = superstring = {};
        queryh = false;
        q = -1;
        flexible = false;
        clear_walk();
    }
    void clear_walk() {
        written = start = false;
        outidx = 0;
        hfold = -1;
        text = {};
        atmark = -1;
        rings = {};
        branches = {};
    }
};
static_assert(sizeof(void *) != 8 || sizeof(AtomRec) == 192);

// One ring number or branch of an atom: the atom it leads to, its bond
// symbol in the writer's buffer, the provisional ring number, and the next
// entry of the same atom (-1 at the end).
struct Entry {
    int other;
    TextSpan bond;
    int num;
    int next;
};

// (every field but the padding is written by the load's bond pass, which
// makes the records)
struct BondRec {
    // (the fields the walk reads of every bond it passes come first, after
    // the bond and its atoms)
    zkit_bond *bond;
    int a0, a1;      // atom indices (first, second stored atom); -1 when not two atoms
    int type, order, arom;
    bool ring;
    bool written, closure;
    int dir;         // direction value relative to a0 -> a1
    int q;           // its query, -1 none
    int labelstereo;
    // What the bond adds to the sums of each of its atoms, in fields of
    // ten bits (see kSum*): set where its order is 0 to 7.
    uint64_t inc;
    // (unused: it makes a record 64 bytes, so that a record's place is its
    // index shifted, not multiplied, on every read of one by index)
    uint64_t spare_;
};
static_assert(sizeof(void *) != 8 || sizeof(BondRec) == 64);

struct Adj {
    int bond, nb;
};

// The adjacency of a structure of more than kListedAdjAtoms atoms is built
// from the atoms' bond lists copied into its own room (see Writer::load):
// an entry there holds first the bond's address (NULL for an empty entry),
// and once the bond pass has passed the bond (both its ends among the
// records), its index and the other end, with the low bit set (addresses
// of bonds are even).
constexpr size_t kListedAdjAtoms = size_t(1) << 13;
constexpr size_t kKeptRecords = size_t(1) << 14;  // (see Writer::give_back_)
constexpr size_t kRecordRoom = (size_t(24) << 20) / sizeof(AtomRec);  // (see Writer::load)
constexpr size_t kListedAdjLimit = size_t(1) << 30;  // (indices that fit the entries)
constexpr int kListedSearch = 8;  // (the most entries of an atom the bond pass searches)
inline void put_bits(Adj &e, uint64_t v) { std::memcpy(&e, &v, sizeof v); }
inline void put_listed(Adj &e, const zkit_bond *b) { put_bits(e, reinterpret_cast<uintptr_t>(b)); }
inline uint64_t listed_bits(const Adj &e) {
    uint64_t v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}
inline uint64_t listed_entry(size_t bond, int nb) {
    return static_cast<uint64_t>(bond) << 32 | static_cast<uint64_t>(static_cast<uint32_t>(nb)) << 1 | 1u;
}
// The entry of a counted hydrogen's bond at its heavy atom: the hydrogen's
// place among the counted ones, and all ones in the low half (no record's
// index reaches that neighbour field).
constexpr uint32_t kCountedLow = ~uint32_t{0};
inline uint64_t counted_entry(size_t k) { return static_cast<uint64_t>(k) << 32 | kCountedLow; }
static_assert(sizeof(Adj) == sizeof(uint64_t) && alignof(zkit_bond) >= 2);

// Hydrogens needed of one atom into r.hneeded by the computation's rule
// (its element, charge and radical read already: the radical is 0 where
// none is held); false when a bond other than a link or normal bond leaves
// the count to a stored value.
// The rule itself, for an atom with n bonds, nH of them to hydrogens, and
// valence V: the held one where the count's inputs hold one, else the order
// sum of its normal bonds.
[[gnu::always_inline]] inline void hneeded_rule(zkit_atom *a, AtomRec &r, HneedInputs &in, int n, int nH, int V);

bool count_hneeded(zkit_atom *a, AtomRec &r, HneedInputs &in, const PropAccess &pty, const PropAccess &pel,
                   const PropAccess &pbt, const PropAccess &pbo) {
    if (in.normalonly && ival(pty, a) != 1) {
        r.hneeded = 0;  // out of the count's scope: its default
        return true;
    }
    int n = 0, nH = 0;
    int64_t vsum = 0;
    for (uint32_t k = 0; k < a->nabonds; k++) {
        zkit_bond *b = a->bonds[k];
        if (!b) continue;
        const int t = ival(pbt, b);
        if (t != 1 && t != 2) return false;
        n++;
        if (t == 2) vsum += ival(pbo, b);
        const zkit_atom *x = zkfind::other_bond_atom(b, a);
        if (x && ival(pty, x) == 1 && ival(pel, x) == 1) nH++;
    }
    hneeded_rule(a, r, in, n, nH, in.hval ? ival(in.val, a) : order_sum(vsum));
    return true;
}

// The end of the rule: radicals take hydrogens away, and no atom goes past
// twelve bonds.
[[gnu::always_inline]] inline int hneeded_end(int H, int V, int rad) {
    if (rad != 0) {  // (rare: tested once)
        if (rad == 2 && H > 0)
            H--;
        else if (rad == 1 || rad == 3)
            H = H > 2 ? H - 2 : 0;
    }
    if (int64_t{V} + H > 12) H = 12 - V;  // (V and H any ints)
    return H < 0 ? 0 : H;
}

// Neutral hydrogen and carbon (most atoms), of groups 1 and 14 in the
// element table, take their free electrons; the others go through the rule.
[[gnu::always_inline]] inline void hneeded_light(zkit_atom *a, AtomRec &r, HneedInputs &in, int n, int nH, int V) {
    const int Z = r.element;
    const bool light = Z == 6 ? in.clight : Z == 1 && in.hlight;
    if (r.charge != 0 || in.hgrp || !light) {
        hneeded_rule(a, r, in, n, nH, V);
        return;
    }
    const int F = in.hfe ? (in.ferec ? r.fe : ival(in.fe, a)) : order_sum(int64_t{Z == 6 ? in.cse : in.hse} - V);
    r.hneeded = hneeded_end(F, V, r.radical);
}

[[gnu::always_inline]] inline void hneeded_rule(zkit_atom *a, AtomRec &r, HneedInputs &in, int n, int nH, int V) {
    const int Z = r.element, C = r.charge;
    const bool known = Z >= 0 && Z <= ZB_MAXELEMENT;
    const int F = in.hfe ? (in.ferec ? r.fe : ival(in.fe, a)) : order_sum(int64_t{known ? eldata[Z].shellelectrons : 0} - V - C);
    const int G = in.hgrp ? ival(in.grp, a) : known && Z >= 1 ? eldata[Z].group : 0;
    if (Z == 16 && in.maxs < 0) {
        char **pp = ZBgetPropParameterFieldPtr(ZBPROP(in.ps->pid));
        in.maxs = zkprop::max_sulphur_valence(pp ? *pp : nullptr);
    }
    int H = 0;
    // (neutral atoms of groups 1 and 14 up to silicon, most atoms: the rule
    // gives their free electrons)
    const bool light = C == 0 && (G == 1 || G == 14) && Z <= 14;
    if (light) H = F;
    if (light || zkprop::hneed_group_rule(G, Z, C, F, V, n, nH, Z == 16 ? in.maxs : 0, H)) {
        r.hneeded = hneeded_end(H, V, r.radical);
        return;
    }
    r.hneeded = H < 0 ? 0 : H;
}

// The walk of one fragment: a bond to follow from an atom (by key) and an
// atom whose bonds are being followed, its entries at [begin, end) of the
// walk's entry buffer.  A frame's entries lie above its parent's, so a
// finished frame gives its entries back by cutting the buffer.
struct WalkEntry {
    long key;
    int nb, bond;
};
struct WalkFrame {
    int atom;
    size_t begin, end, next;
};

// An atom being assembled: the next of its branches (an entry, -1 when
// none is left) and whether the branch written last needs its ')'.
struct AsmFrame {
    int atom;
    int next;
    bool closeparen;
};
// A ring number of the atom being assembled and its bond symbol.
struct RunEntry {
    int num;
    TextSpan bond;
};

// Ring-closure numbers given again in the order of the string: a number
// met the first time opens its ring and takes the next new number (1 to
// 99 in turn, then the lowest one closed at an earlier atom); met again it
// closes.  A run is the numbers written at one atom.
class RingRenumber {
  public:
    // (map_ and closedrun_ are left unset: a number's map is read only
    // while its ring is open, after take set it; and the run a new number
    // last closed at is read only once all of 1 to 99 were handed out, when
    // every number not in use has closed, which set it)
    RingRenumber() {
        open_.fill(0);
        inuse_.fill(0);
    }
    // The new number of old number old (provisional ones past 99 included).
    // (inline: taken twice for each ring closure of the string)
    [[gnu::always_inline]] int take(int old) {
        size_t o = static_cast<size_t>(old);
        int *map = map_.data();
        char *open = open_.data();
        if (o >= map_.size()) {
            // (past 99: provisional numbers, in their own room)
            o -= map_.size();
            if (o >= bigmap_.size()) {
                bigmap_.resize(o + 1, 0);
                bigopen_.resize(o + 1, 0);
            }
            map = bigmap_.data();
            open = bigopen_.data();
        }
        int num;
        if (open[o]) {
            num = map[o];
            open[o] = 0;
            inuse_[static_cast<size_t>(num)] = 0;
            closedrun_[static_cast<size_t>(num)] = runs_;
            return num;
        }
        num = 0;
        if (next_ < 99) {
            num = ++next_;
        } else {
            for (int n = 1; n <= 99 && !num; n++)
                if (!inuse_[static_cast<size_t>(n)] && closedrun_[static_cast<size_t>(n)] < runs_) num = n;
            if (!num) {
                ok_ = false;  // 99 rings open at once
                num = 99;
            }
        }
        map[o] = num;
        open[o] = 1;
        inuse_[static_cast<size_t>(num)] = 1;
        return num;
    }
    void end_run() { runs_++; }
    bool ok() const { return ok_; }

  private:
    std::array<int, 100> map_;    // old number -> new number while its ring is open
    std::array<char, 100> open_;  // per old number: its ring is open
    std::vector<int> bigmap_;     // the same for old numbers past 99
    std::vector<char> bigopen_;
    std::array<int, 100> closedrun_;  // per new number: the run at which it last closed
    std::array<char, 100> inuse_;     // per new number: its ring is open
    int next_ = 0, runs_ = 0;
    bool ok_ = true;
};

// The writer's arrays, kept per thread from call to call so that their room
// (and that of the atom records' texts) is made once.  A writer marks them
// taken and uses them in place while it runs; a writer called inside
// another (the text of a recursive query structure) finds them taken and
// makes its own.
// The canonical Kekule placement's arrays (those of the large systems stay
// its own: they are made only when there is one).
struct KekFrame {
    int atom;  // reached over a single bond; continue from its mate
    size_t next;
    int viabond;
};
// A call of the splitting of a large system into strongly connected parts:
// the vertex and its next arc.
struct SplitFrame {
    int v;
    size_t k;
};
struct KekuleArrays {
    std::vector<uint8_t> kek, fixed, seen, kind, inM;
    std::vector<int> mate, matebond, floff, fill, order, touched, comp, side, cst, all, from, via, bq, mn;
    // (the parts of the large systems: their members one part's after
    // another, each part's start and count there, the calls of the split,
    // the vertices and parts a split again gathers)
    std::vector<int> memb, reverts, reids;
    std::vector<std::pair<int, int>> partat;
    std::vector<SplitFrame> splitcalls;
    std::vector<int> fedges, fatoms;  // the flexible edges in their order, and their atoms
    std::vector<std::pair<int, int>> flat, flips;
    std::vector<KekFrame> st;
    std::vector<uint64_t> key;  // per flexible atom: its (rank, atom) sort key
};
// A step of the aromaticity screen's depth-first search: the atom, its
// next adjacency entry and the bond it was reached by.
struct PiFrame {
    int atom, next, via;
};

using zkmem::HeldText;

// The last parameter list read and its settings (held: its shared text).
struct ParamsMemo {
    bool valid = false, null = false;
    std::string list;
    Params p;
    HeldText held;
};
struct WriterStore {
    ParamsMemo params;
    std::vector<AtomRec> at;
    std::vector<BondRec, NoFill<BondRec>> bd;
    std::vector<int> adjoff, cdist, cqueue;
    std::vector<Adj> adj;
    std::vector<WalkEntry> walkentries;
    std::vector<WalkFrame> walkstack;
    std::vector<zbrank::Edge> edges;
    std::vector<int> cand, starts;
    std::vector<int, NoFill<int>> which;
    std::vector<uint8_t> edgering, kekflex;
    std::vector<uint8_t> hleaf;  // per atom: a hydrogen the graph edges leave out (see Writer::load)
    // Per atom: a hydrogen on it may be counted, as its cells tell (see
    // Writer::load).  (A byte apart from the record, made from its type,
    // element and stereo mark: the hydrogens' test would otherwise read the
    // record's second cache line, where the mark lies, for every hydrogen.)
    std::vector<uint8_t> hbase;
    std::vector<int> adjnext;    // per atom: its next copied entry the bond pass looks at first (see Writer::load)
    std::vector<uint32_t> hclass;
    // The plain hydrogens held as counts on their atoms' records (see
    // Writer::load): each one's atom, its record's index and its place
    // among that atom's counted hydrogens in the atom's bond order.
    struct CountedH {
        zkit_atom *atom;
        int heavy, k;
    };
    // (their room only grows and the load writes them through it: the
    // first n are the list; the room is left unfilled, as nothing past them
    // is read, which spares a large structure's load a pass over room for
    // every atom of its list)
    struct CountedList {
        std::vector<CountedH, NoFill<CountedH>> room;
        size_t n = 0;
        size_t size() const { return n; }
        bool empty() const { return n == 0; }
        void clear() { n = 0; }
        CountedH *data() { return room.data(); }
        CountedH &operator[](size_t i) { return room[i]; }
        CountedH *begin() { return room.data(); }
        CountedH *end() { return room.data() + n; }
    };
    CountedList counted;
    // (per counted hydrogen, where the bond lists are copied: its bond
    // where the atom pass put its entry among its atom's copied ones, which
    // the bond pass then passes by, else NULL; the room only grows)
    std::vector<const zkit_bond *, NoFill<const zkit_bond *>> placed;
    std::vector<const zkit_atom *> marked;  // the atoms whose hydrogens stay records (see Writer::load)
    KekuleArrays kekule;
    std::string buf, names;
    // The string put together: its room only grows, and the call's text is
    // its first bytes, ended by a NUL (written through the room without
    // filling it first).
    std::vector<char, NoFill<char>> out;
    std::vector<Entry> entries;
    std::vector<AsmFrame> asmstack;
    std::vector<RunEntry> run;
    std::vector<int> pinum, pilow;  // the aromaticity screen's search
    std::vector<uint8_t> picycle;
    std::vector<PiFrame> pistack;
    std::vector<long> fixlabels, fixpositions, fixabsidx;  // fix_centres' ligands of one centre
    KeptInputs inputs;  // the inputs' definitions found by name
    bool taken = false;
};
constinit zkit::PerThread<WriterStore> writer_store;

// What the ring rules read of an atom of a fused component (the writer's
// own aromaticity roads for fused systems).
struct RingAtomIn {
    int atom, Z, F, multiple, endo, exob, exoe;
    bool pic, excluded;
};
struct ComponentKekule;

class Writer {
  public:
    // (the thread's store is looked up once: each access to a thread-local
    // object of a shared library is a call)
    Writer(zkit_ens *ens, ErrorFuncP ef, WriterStore &thread_store)
        : ens_(ens), ef_(ef), own_(thread_store.taken ? std::make_unique<WriterStore>() : nullptr),
          st_(own_ ? *own_ : thread_store) {
        if (!own_) thread_store.taken = owns_store_ = true;
    }
    ~Writer() {
        if (owns_store_) st_.taken = false;
        if (give_back_) [[unlikely]]
            give_back();
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    int run(PropAccess *target);
    void clear_scratch() {
        // (the records are this call's only once the load has read them:
        // before, they are an earlier call's, whose structure may be gone)
        if (!loaded_) return;
        const PropValue empty = pv_null;  // (read once: the stores cannot change it)
        if (!atoms_cleared_)
            for (AtomRec &r : at_) reinterpret_cast<zkit_chemobj *>(r.atom)->scratch = empty;
        if (bond_cells_) {
            // (a large structure's bonds are asked for a few records ahead:
            // their records lie anywhere, and each is only written here)
            BondRec *const bd = bd_.data();
            const size_t nb = bd_.size();
            if (zkwalk::long_walk(nb))
                for (size_t k = 0; k < nb; k++) {
                    if (k + zkwalk::kAhead < nb) zkwalk::ask_for(bd[k + zkwalk::kAhead].bond);
                    reinterpret_cast<zkit_chemobj *>(bd[k].bond)->scratch = empty;
                }
            else
                for (size_t k = 0; k < nb; k++) reinterpret_cast<zkit_chemobj *>(bd[k].bond)->scratch = empty;
        }
    }

  private:
    zkit_ens *ens_;
    ErrorFuncP ef_;
    bool owns_store_ = false;
    // A large structure's arrays (more than kKeptRecords atom records) are
    // weighed when the call ends, and go back to the heap if they come to
    // more than the thread's store keeps (see give_back); the ranking's of a
    // very large one, which this call holds from its request for the ranks
    // on, are handed back (see zbrank::hold_large_arrays).
    bool give_back_ = false;
    bool ranking_held_ = false;
    void give_back() __attribute__((noinline, cold));
    bool atoms_cleared_ = false;  // the atoms' scratch cells are cleared already
    bool loaded_ = false;         // the atom and bond records are this call's
    bool bond_cells_ = false;     // the bonds' scratch cells were written (see load)
    // The arrays: the thread's, used in place, or this writer's own
    // inside another writer.
    std::unique_ptr<WriterStore> own_;
    WriterStore &st_;
    std::vector<AsmFrame> &asmstack_ = st_.asmstack;  // the assembly's stack
    std::vector<RunEntry> &run_ = st_.run;       // the ring numbers of one atom
    // The texts of the atoms and the bond symbols of their ring numbers
    // and branches, one after the other; each record holds its place.
    std::string &buf_ = st_.buf;
    // Every atom's ring numbers and branches: the first nentries_ entries
    // of the room, which only grows.
    std::vector<Entry> &entries_ = st_.entries;
    size_t nentries_ = 0;
    std::string_view view(TextSpan p) const { return std::string_view(buf_).substr(p.off, p.len); }
    // The symbols and texts read from the atoms, one after the other.
    std::string &names_ = st_.names;
    TextSpan add_name(const char *s, size_t n) {
        const TextSpan t{static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(n)};
        names_.append(s, n);
        return t;
    }
    std::string_view name(TextSpan t) const { return std::string_view(names_).substr(t.off, t.len); }
    // (inline: most calls find the kept definition, a check of two words)
    [[gnu::always_inline]] PropDefinitionP input(Input in) const { return input_definition(st_.inputs, in); }
    std::string_view symbol_of(const AtomRec &r) const {
        return r.esym ? std::string_view(r.esym) : name(r.symbol);
    }
    // (written through the entries' room, which the walk makes before it
    // starts, at es, the room's data)
    [[gnu::always_inline]] void add_entry(Entry *es, EntryList &l, int other, TextSpan bond, int num) {
        const int k = static_cast<int>(nentries_++);
        es[k] = {other, bond, num, -1};
        if (l.tail >= 0)
            es[l.tail].next = k;
        else
            l.head = k;
        l.tail = k;
        l.n++;
    }
    const Entry &entry(int k) const { return entries_[static_cast<size_t>(k)]; }
    // The normal bonds between written atoms as graph edges with their
    // orders as loaded, each edge's bond record and whether it is in a ring;
    // single bonds to hydrogens on no other bond are left out (they lie on
    // no cycle and in no alternating system).
    std::vector<zbrank::Edge> &edges_ = st_.edges;
    std::vector<int, NoFill<int>> &which_ = st_.which;
    std::vector<uint8_t> &edgering_ = st_.edgering;
    std::vector<int> &cand_ = st_.cand, &starts_ = st_.starts;  // start candidates in rank order, fragments' starts
    KekuleArrays &kq_ = st_.kekule;  // the Kekule placement's arrays
    std::vector<uint8_t> &kekflex_ = st_.kekflex;  // per atom: on a bond of an alternating system
    bool kek_ready_ = false;        // kq_.kek holds those bonds already
    Params p_;
    std::vector<AtomRec> &at_ = st_.at;
    std::vector<BondRec, NoFill<BondRec>> &bd_ = st_.bd;
    std::vector<int> &adjoff_ = st_.adjoff;
    std::vector<uint32_t> &hclass_ = st_.hclass;  // per atom: what it adds to its neighbours' hydrogen counts
    WriterStore::CountedList &counted_ = st_.counted;  // the hydrogens held as counts
    bool no_counts_ = false;  // the load holds every hydrogen as a record (see Writer::load)
    std::vector<Adj> &adj_ = st_.adj;
    int counter_ = 0;   // ring-closure counter
    // Set when the walk in key order leaves more rings open at once than
    // there are ring-closure numbers: the walk then goes first where rings
    // close soonest (a long fused strip is written ring by ring).
    bool compact_ = false;
    std::vector<int> &cdist_ = st_.cdist, &cqueue_ = st_.cqueue;
    std::vector<WalkEntry> &walkentries_ = st_.walkentries;  // the walk's buffers, kept across fragments
    std::vector<WalkFrame> &walkstack_ = st_.walkstack;
    int closing_distance(int from, int w);
    int most_open_rings() const;
    void reset_walk();
    int outcount_ = 0;  // output atom counter
    int nvisited_ = 0;  // the records the walks wrote
    int hmol_ = 0;      // 1: the fragment being written is hydrogen only
    bool have_arom_ = false;
    bool bare_symbols_ = false;
    // The record fields whose marks keep an atom from standing bare, as the
    // parameters write them: masks or'ed with the fields, so that bare_test
    // reads each once (the isotope and stereo group where written, all of
    // theirs; the mapping, its sign bit inverted, where written: one of 0 or
    // more is a mark).
    int32_t bare_iso_mask_ = 0, bare_grp_mask_ = 0, bare_map_mask_ = 0;
    const BareSymbols *symtab_ = nullptr;  // the bare symbols the buffer starts with
    bool plain_bonds_ = false;  // every bond a normal one between two atoms
    bool any_ring_ = false;     // some bond lies on a ring
    bool any_ring_double_ = false;  // some double bond lies on a ring
    PlainRules plain_rules_;    // the plain rules asked for so far
    // What aromaticity_matters() found of the inputs, for the roads that
    // follow it in the same write: no pi centres held, and whether the free
    // electrons are (then read through arom_fe_).
    bool arom_inputs_ = false, arom_hfe_ = false;
    PropAccess arom_fe_;
    // The leading atoms whose ring bonds lone_cycles_aromaticity() counted
    // into st_.pinum before it gave up, which the fused-pair road takes as
    // they are.
    int ring_counted_ = 0;
    bool stereo_bonds_ = false;  // some bond between two atoms has a stereo value of 1 or -1  // element symbols may stand bare (no SMARTS, hydrogens not as "#1")
    bool arom_later_ = false;  // aromaticity left to settle_aromaticity
    bool aromaticity_may_wait(PropDefinitionP aps, PropDefinitionP tps) const;
    // (inline: asked of every ring atom the judgement reaches)
    [[gnu::always_inline]] bool surely_no_pi_centre(int x, const PropAccess *fe) const;
    // (called once a call, these two and assemble are kept out of line:
    // inlined, their loops lose the registers they hold as functions)
    [[gnu::noinline]] bool aromaticity_matters(SeenLists &seen);
    [[gnu::noinline]] bool lone_cycles_aromaticity();
    bool fused_pairs_aromaticity();
    bool fused_systems_aromaticity();
    bool ring_rule_inputs(zkit_majorobj *mo, PropAccess &fe, bool &hfe);
    void read_ring_atom(RingAtomIn &d, int a, const PropAccess &fe, bool hfe, int model, int &exodb1pe) const;
    void settle_aromaticity();
    bool shared_aromaticity();
    bool anymark_ = false;  // some atom carries a stereo value
    bool purge_hneeded_ = false;  // A_HYDROGENS_NEEDED was computed by this call
    bool hallene_ = false;
    PropAccess pallene_{};
    std::vector<AtomQ> aq_;
    std::vector<BondQ> bq_;
    bool failed_ = false;  // a query text could not be written
    void load_queries();
    bool aromaticity_open(const AtomRec &r) const {
        if (r.q < 0) return false;
        const uint64_t f = aq_[static_cast<size_t>(r.q)].flags & 0x30;
        return f == 0 || f == 0x30;
    }
    std::string query_symbol(const AtomRec &r) const;
    std::string query_bond(int b, const char *plain);

    bool read_params(PropAccess *target);
    bool load();
    bool marks_surely_stereogenic(zkit_majorobj *mo);
    void canonical_kekule();
    void guess_pyrrole_type();
    template <class Pos>
    void component_kekule(ComponentKekule &g, const int *comp, int nc, const RingAtomIn *in, Pos pos) const;
    // Whether another Kekule form puts the double bond of ring position i on
    // one of its two edges in the ring (sp: an atom's component position + 1).
    template <class RingT, class Seen>
    bool ring_edge_takes_bond(ComponentKekule &kg, const int *comp, int nc, const RingAtomIn *in, const Seen *sp,
                              const RingT &rg, int i) const;
    // kq_.kek: the bonds in Kekule rings, computed once per structure
    std::vector<uint8_t> &kekule_bonds();
    void assign_directions();
    bool build(int startatom);
    void atom_text(int a);
    bool bare_test(int a, const AtomRec &r) const;
    void text_of(int a, bool baretest, bool high);
    // (a plain single bond without a direction mark, most bonds, is written
    // as nothing)
    // (and a plain double bond, in Kekule output, or triple bond, the symbol
    // at the start of the buffer, as symbol_text gives it)
    TextSpan bond_text(int b, int from) {
        const BondRec &br = bd_[static_cast<size_t>(b)];
        if (br.type != 256 && br.q < 0) {
            if (br.order == 1 && !br.dir && !p_.smarts) return {};  // (empty: its place is never read)
            if (br.order == 2 && !p_.usearo) return {symtab_->bond['='], 1};
            if (br.order == 3) return {symtab_->bond['#'], 1};
        }
        return symbol_text(b, from);
    }
    TextSpan symbol_text(int b, int from);
    char plain_bond_symbol(int b, int from);
    bool hidden_h(int x) const;
    bool terminal(int x) const;
    bool high_valence(int a) const;
    bool cumulated_centre(int a) const;
    bool uses_epair_in_aromat(int a) const;
    bool lowest_label_neighbor(int atom, int ligand, int ex1, int ex2) const;
    void fix_centres(const std::vector<int> &starts);
    bool allene_ligands(int centre, const std::vector<long> &seqpos, std::vector<long> &labels,
                        std::vector<long> &keys);
    // The records' indices by atom, made where an allene's ligands are
    // looked up (most calls have none: no table is made or taken down).
    std::optional<std::unordered_map<const zkit_atom *, int>> atomindex_;
    void index_atoms() {
        if (!atomindex_) atomindex_.emplace();
        if (atomindex_->empty())
            for (size_t i = 0; i < at_.size(); i++) (*atomindex_)[at_[i].atom] = static_cast<int>(i);
    }
    std::vector<long> sequence_positions(const std::vector<int> &starts) const;
    int index_of(const zkit_atom *a) const;
    [[gnu::noinline]] char *assemble(int startatom, char *p, RingRenumber *rn);
    // A second '@' before the mark of the atom's text.
    void double_mark(AtomRec &r) {
        const size_t k = view(r.text).rfind('@');
        if (k != std::string_view::npos) r.atmark = static_cast<int>(k);
    }
    // Per atom: 1 when its molecule is made of hydrogens only; empty when
    // no hydrogen has hydrogen neighbours alone (honly_).
    std::vector<char> h_only_molecules() const;
    bool honly_ = false;
    bool alltype1_ = false;  // every atom is of the normal type
    bool normal_bond(int b) const { return (bd_[static_cast<size_t>(b)].type & 2) != 0; }
};

// The slot's parameter list is split once: names and values alternate,
// values may be braced.  A parameter the list does not name keeps its
// fallback.
// The last list read with these arrays (the thread's, as a rule) and its
// settings are kept: a list equal to it is not split again.
bool Writer::read_params(PropAccess *target) {
    const char *list = nullptr;
    if (target && target->ps) {
        char **lp = ZBgetPropParameterFieldPtr(ZBPROP(target->ps->pid));
        if (lp) list = *lp;
    }
    ParamsMemo &last = st_.params;
    if (last.valid && last.held.is(list)) {
        p_ = last.p;
        return true;
    }
    if (last.valid && (list ? !last.null && std::strcmp(list, last.list.c_str()) == 0 : last.null)) {
        p_ = last.p;
        last.held.hold(list);
        return true;
    }
    std::vector<std::string> words;
    for (const char *c = list; c && *c;) {
        while (*c && std::isspace(static_cast<unsigned char>(*c))) c++;
        if (!*c) break;
        std::string w;
        if (*c == '{') {
            int depth = 0;
            const char *start = ++c;
            depth = 1;
            while (*c && depth) {
                if (*c == '{') depth++;
                if (*c == '}') depth--;
                if (depth) c++;
            }
            w.assign(start, static_cast<size_t>(c - start));
            if (*c) c++;
        } else if (*c == '"') {
            const char *start = ++c;
            while (*c && *c != '"') c++;
            w.assign(start, static_cast<size_t>(c - start));
            if (*c) c++;
        } else {
            const char *start = c;
            while (*c && !std::isspace(static_cast<unsigned char>(*c))) c++;
            w.assign(start, static_cast<size_t>(c - start));
        }
        words.push_back(std::move(w));
    }
    auto find = [&](const char *name) -> const std::string * {
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            if (strcasecmp(words[i].c_str(), name) == 0) return &words[i + 1];
        return nullptr;
    };
    auto l = [&](const char *name, long def) -> int {
        const std::string *v = find(name);
        if (!v || v->empty()) return static_cast<int>(def);
        const char *t = v->c_str();
        if (!strcasecmp(t, "true") || !strcasecmp(t, "yes") || !strcasecmp(t, "on")) return 1;
        if (!strcasecmp(t, "false") || !strcasecmp(t, "no") || !strcasecmp(t, "off")) return 0;
        char *end = nullptr;
        long x = std::strtol(t, &end, 0);
        return end == t ? static_cast<int>(def) : static_cast<int>(x);
    };
    auto b = [&](const char *name, int def) { return l(name, def) != 0 ? 1 : 0; };
    p_.usearo = b("usearo", 1);
    p_.unique = b("unique", 0);
    p_.usestereo = b("usestereo", 1);
    p_.usesuperatom = b("usesuperatom", 0);
    p_.useisotope = b("useisotope", 1);
    p_.usemapping = b("usemapping", 1);
    p_.usestereogroup = b("usestereogroup", 0);
    p_.smarts = b("smarts", 0);
    p_.usehcount = l("usehcount", 1);
    p_.singleringupdownbond = b("singleringupdownbond", 0);
    p_.useexplicith = l("useexplicith", 0);
    p_.checkstereo = b("checkstereo", 0);
    p_.hideautoh = b("hideautoh", 0);
    p_.useextrabondtypes = b("useextrabondtypes", 0);
    if (const std::string *q = find("queryhatoms")) p_.queryhatoms = *q;
    last.valid = false;
    last.null = !list;
    last.list.assign(list ? list : "");
    last.p = p_;
    last.held.hold(list);
    last.valid = true;
    return true;
}

// Whether the possible stereocentres would surely find every marked atom a
// centre (3), told from the records without their computation: then each
// mark is written and ranked as with the flags, and the flags are not
// computed.  Only where the computation is the built-in one, not traced,
// and its flags are not valid already (they are read then), for marks on
// neutral carbons of type 1 with four normal single bonds to atoms of type
// 1, at most one of them a hydrogen (counted or not): a candidate (also not
// marked "nostereo", not square planar, not terminal and in no aromatic
// ring by the values it reads, where those are valid; in no aromatic ring
// by the rules otherwise, see below).
// The atom's tree then has its neighbours as ligands (a hydrogen perhaps
// counted instead), compared first by element; two of one element by
// their successors (the atoms beyond them and their hydrogens, counted or
// not) as the tree's second sphere has them: where the sets of elements
// met beyond the two differ (a hydrogen among them when there is any), or
// their numbers of hydrogens, or (over single bonds only) the elements
// beyond counted, the sorted signatures of those successors differ too,
// whatever copies for multiple bonds and aromatic marks the tree gives
// them, or their counted hydrogens do.  Every pair of ligands apart by the
// second sphere decides
// the atom a centre in the first pass (no pair of twin terminal groups can
// be among them).  The bonds beyond must all be normal, of order 1 to 3,
// within the tree's bounds of a node's bonds and successors; anything else
// takes the computation.
bool Writer::marks_surely_stereogenic(zkit_majorobj *mo) {
    if (globcontrol.tracemask) return false;
    PropDefinitionP sps = input(kInStereogenic);
    PropAccess v;
    if (!plain_definition(sps, ZBgetA_STEREOGENIC) || valid_in_place(sps, mo, nullptr, &v)) return false;
    constexpr int kMaxBonds = static_cast<int>(zkst::kTreeMaxBonds),
                  kMaxSuccessors = static_cast<int>(zkst::kTreeMaxSuccessors);
    const size_t na = at_.size();
    // An atom's neighbours beyond from: the set of their elements (hydrogen
    // among them where it has any), its hydrogens (counted or not) and,
    // where all its bonds beyond are single, its other neighbours' elements
    // in order; false where a bond or atom is not plain or the tree's
    // bounds could be passed.
    struct Beyond {
        uint64_t set;
        int h, n;
        bool single;
        int el[kMaxBonds];
    };
    auto beyond = [&](int y, int from, Beyond &o, int &successors) {
        const AtomRec &r = at_[static_cast<size_t>(y)];
        const int e0 = adjoff_[static_cast<size_t>(y)], e1 = adjoff_[static_cast<size_t>(y) + 1];
        if (e1 - e0 + r.hcount != static_cast<int>(r.atom->nabonds) || e1 - e0 + r.hcount > kMaxBonds) return false;
        o.set = r.hcount ? uint64_t{1} << 1 : 0;
        o.h = r.hcount;
        o.n = 0;
        o.single = true;
        for (int e = e0; e < e1; e++) {
            const Adj &ad = adj_[static_cast<size_t>(e)];
            const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
            const AtomRec &z = at_[static_cast<size_t>(ad.nb)];
            if (br.type != 2 || br.order < 1 || br.order > 3 || z.type != 1 || z.element < 1 || z.element > 63)
                return false;
            if (ad.nb == from) continue;
            o.set |= uint64_t{1} << z.element;
            successors += br.order;
            o.single = o.single && br.order == 1;
            if (z.element == 1) o.h++;
            else o.el[o.n++] = z.element;
        }
        std::sort(o.el, o.el + o.n);
        return true;
    };
    // Two ligands of one element apart by the second sphere: their sets
    // differ, or their hydrogens do (each either a counted hydrogen or a
    // successor of its own), or, with single bonds only (one successor
    // each), their other successors' elements.
    auto apart = [](const Beyond &p, const Beyond &q) {
        return p.set != q.set || p.h != q.h ||
               (p.single && q.single && !std::equal(p.el, p.el + p.n, q.el, q.el + q.n));
    };
    for (size_t x = 0; x < na; x++) {
        const AtomRec &r = at_[x];
        if (r.stereo == 0) continue;
        if (r.element != 6 || r.charge != 0 || r.type != 1 || r.hcount > 1) return false;
        const int e0 = adjoff_[x], e1 = adjoff_[x + 1];
        if (e1 - e0 + r.hcount != 4 || static_cast<int>(r.atom->nabonds) != 4) return false;
        int lig[4], n = 0, successors = 0, hydrogens = r.hcount;
        Beyond sets[4];
        for (int e = e0; e < e1; e++) {
            const Adj &ad = adj_[static_cast<size_t>(e)];
            const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
            const AtomRec &y = at_[static_cast<size_t>(ad.nb)];
            if (br.type != 2 || br.order != 1 || y.type != 1 || y.element < 1 || static_cast<size_t>(ad.nb) == x ||
                (y.element == 1 && hydrogens++ > 0))
                return false;
            for (int i = 0; i < n; i++)
                if (lig[i] == ad.nb) return false;
            if (!beyond(ad.nb, static_cast<int>(x), sets[n], successors)) return false;
            lig[n++] = ad.nb;
        }
        if (successors > kMaxSuccessors) return false;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (at_[static_cast<size_t>(lig[i])].element == at_[static_cast<size_t>(lig[j])].element &&
                    !apart(sets[i], sets[j]))
                    return false;
    }
    // The per-atom values the perception reads where they are valid, each
    // with the value that keeps a carbon a candidate, looked up once the
    // structure passed (most that do not end above); geometries and
    // aromatic ring counts not valid are computed by their built-in rules,
    // which give no carbon a square-planar geometry.
    struct Read {
        PropDefinitionP def;
        PropComputeFunc rule;
        PropAccess pac;
        bool valid;
    };
    // (false where a value not valid has no rule, or its definition not its
    // built-in one; typefilters: the built-in type filters keep the rule
    // for these atoms, of the normal type)
    auto look_up = [&](Read &in, bool typefilters) {
        ZBinitPac(&in.pac, nullptr);
        in.valid = in.def && valid_ps(in.def, mo, &in.pac);
        bool normalonly = false;
        return in.valid || !in.rule || plain_definition(in.def, in.rule, typefilters ? &normalonly : nullptr);
    };
    Read reads[] = {{zbrank::definition(ZBNAME("A_FLAGS")), nullptr, {}, false},
                    {zbrank::definition(ZBNAME("A_GEOMETRY")), ZBgetA_GEOMETRY, {}, false},
                    {zbrank::definition(ZBNAME("A_TERMINAL_DISTANCE")), nullptr, {}, false},
                    {zbrank::definition(ZBNAME("A_ARORING_COUNT")), ZBgetRingProperties, {}, false}};
    for (Read &r : reads)
        if (!look_up(r, false)) return false;
    // In no aromatic ring: ring aromaticity by its built-in rule, which looks
    // at no ring with an atom that is no pi centre, and no marked atom is
    // one (by its value, or by the rules: free electrons other than 1, here
    // the shell's 4 less its valence 4).
    PropDefinitionP rps = input(kInRingAromatic);
    PropAccess rv;
    ZBinitPac(&rv, nullptr);
    if (!plain_definition(rps, ZBgetRingProperties) || valid_ps(rps, mo, &rv)) return false;
    Read pireads[] = {{input(kInPiCentre), ZBgetA_PICENTER, {}, false},
                      {input(kInFreeElectrons), ZBgetA_FREE_ELECTRONS, {}, false},
                      {input(kInValence), ZBgetAtomProperties, {}, false},
                      {input(kInShellElectrons), ZBgetTableProp, {}, false}};
    for (Read &in : pireads)
        if (!look_up(in, true)) return false;
    for (size_t x = 0; x < na; x++) {
        const AtomRec &r = at_[x];
        if (r.stereo == 0) continue;
        auto value = [&](const Read &in) { return in.valid ? ival(in.pac, r.atom) : 0; };
        if ((static_cast<uint64_t>(value(reads[0])) & zkst::kNoStereo) != 0 || value(reads[1]) == zkst::kSquarePlanar ||
            (reads[2].valid && value(reads[2]) == 0) || value(reads[3]) != 0)
            return false;
        if (pireads[0].valid) {
            if (value(pireads[0]) != 0) return false;
        } else if (pireads[1].valid) {
            if (value(pireads[1]) == 1) return false;
        } else if ((pireads[2].valid && value(pireads[2]) != 4) || (pireads[3].valid && value(pireads[3]) != 4)) {
            return false;
        }
    }
    return true;
}

bool Writer::load() {
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    PropAccess pty, pel, pch, pbt, pbo, phn;
    // (valid as they usually are, they are read in place; otherwise asked for)
    // (tps: the type's definition, looked up once while nothing is computed)
    PropDefinitionP tps = input(kInType);
    // (the atom and bond lists checked once for the five)
    const zb10::OwnListSeen aseen = zb10::see_own_list(mo, P_ATOM), bseen = zb10::see_own_list(mo, P_BOND);
    const bool inplace = valid_in_place_inline(aseen, tps, mo, ef_, &pty) &&
                         valid_in_place_inline(aseen, input(kInElement), mo, ef_, &pel) &&
                         valid_in_place_inline(aseen, input(kInCharge), mo, ef_, &pch) &&
                         valid_in_place_inline(bseen, input(kInBondType), mo, ef_, &pbt) &&
                         valid_in_place_inline(bseen, input(kInBondOrder), mo, ef_, &pbo);
    if (!inplace &&
        !ZBneedMulti(mo, ef_, input_arg(input_names[kInType]), 0, &pty, input_arg(input_names[kInElement]), 0,
                     &pel, input_arg(input_names[kInCharge]), 0, &pch, input_arg(input_names[kInBondType]), 0,
                     &pbt, input_arg(input_names[kInBondOrder]), 0, &pbo, ZBPROP(0)))
        return false;
    if (!inplace) tps = input(kInType);
    // Hydrogens still needed: 0 where they cannot be computed, as for the
    // decoder's structures, which carry every hydrogen as an atom.
    // Counted here by the computation's rule where that gives the same;
    // otherwise computed for the output only and purged again at the end
    // (values the ensemble already had stay).
    // (ran: a computation was asked for since the count's inputs were
    // looked at, whose answers then hold no longer)
    bool ran = false;
    // (the lists seen again after each computation asked for)
    // (inline: most inputs asked for are valid, and read in place)
    SeenLists seen(mo);
    auto computed = [&](PropDefinitionP ps, int flags, PropAccess *pac, bool *r) __attribute__((always_inline)) {
        if (ps && !(flags & ~NEED_DEFAULTONFAIL) && valid_in_place_inline(seen.of(ps), ps, mo, nullptr, pac))
            return true;
        bool asked = false;
        const bool ok = computed_ps(ps, mo, flags, pac, &asked);
        if (asked) {
            seen.renew(mo);
            if (r) *r = true;
        }
        return ok;
    };
    PropDefinitionP hnps = input(kInHNeeded);
    bool hhn = valid_ps(seen, hnps, mo, &phn);
    HneedInputs hin;
    bool hdirect = !hhn && hneed_inputs(st_.inputs, mo, seen, hin, hnps, tps);
    plain_rules_ = hin.plain;
    if (!hhn && !hdirect) purge_hneeded_ = hhn = computed(hnps, 0, &phn, &ran);
    PropAccess psym, pxsym, plab, parom, pbarom, pval, pimpl, pallene, prad, piso, pmap;
    PropAccess pals, pbls, pstg, pgrp, psup, prank;
    // (the bond inputs left unasked read as held nowhere: the bond pass
    // takes their slots with the flags that say they are not held)
    pbarom.slot = -1;
    pbls.slot = -1;
    // Symbols: the valid values, else those of the elements where every
    // atom is a normal one (the symbol computation gives these, and "D" or
    // "T" for hydrogen isotopes, which are written "H" all the same).
    PropDefinitionP sps = input(kInSymbol);
    bool hsym = valid_ps(seen, sps, mo, &psym);
    bool elsym = !hsym && !globcontrol.tracemask && plain_definition(sps, ZBgetAtomProperties);
    if (!hsym && !elsym) hsym = computed(sps, 0, &psym, &ran);
    bool hxsym = valid_ps(seen, input(kInXSymbol), mo, &pxsym);
    bool hlab = computed(input(kInLabel), 0, &plab, &ran);
    // Aromatic atoms: where only the brackets of atoms outside the
    // alternating systems depend on them, they may wait until those are
    // known (see settle_aromaticity).
    PropDefinitionP aps = input(kInAromatic);
    bool harom = valid_ps(seen, aps, mo, &parom);
    arom_later_ = !harom && aromaticity_may_wait(aps, ran ? nullptr : tps);
    if (!harom && !arom_later_) harom = computed(aps, 0, &parom, &ran);
    have_arom_ = harom;
    // Bond aromaticity only decides the symbols of aromatic output.
    bool hbarom = p_.usearo && computed(input(kInBondAromatic), 0, &pbarom, &ran);
    // (the answer the count's inputs got, where nothing was computed since)
    bool hval;
    // (vrec: the valence held for the count is the one the atom records
    // read, so the count takes it from them)
    bool vrec = false;
    if (hin.valasked && !ran) {
        hval = hin.hval;
        pval = hin.val;
        vrec = hval;
    } else {
        hval = valid_ps(seen, input(kInValence), mo, &pval);
    }
    // (marks of added hydrogens, stereo groups and superatom texts are read
    // only where a parameter writes them)
    bool himpl = p_.hideautoh && valid_ps(seen, input(kInImplicit), mo, &pimpl);
    bool hallene = valid_ps(seen, input(kInAllene), mo, &pallene);
    bool hrad = valid_ps(seen, input(kInRadical), mo, &prad);
    bool hiso = p_.useisotope && valid_ps(seen, input(kInIsotope), mo, &piso);
    bool hmap = valid_ps(seen, input(kInMapping), mo, &pmap);
    bool hgrp = p_.usestereogroup && valid_ps(seen, input(kInStereoGroup), mo, &pgrp);
    bool hsup = p_.usesuperatom && valid_ps(seen, input(kInSuperatom), mo, &psup);
    bool hals = false, hbls = false, hstg = false;
    if (p_.usestereo) {
        hals = computed(input(kInLabelStereo), NEED_DEFAULTONFAIL, &pals, nullptr);
        hbls = computed(input(kInBondLabelStereo), NEED_DEFAULTONFAIL, &pbls, nullptr);
    } else {
        hals = valid_ps(seen, input(kInLabelStereo), mo, &pals);
    }

    // Atoms and bonds are read in one pass each into per-call records; the
    // inputs that only some structures need (stereogenic flags where a mark
    // exists, allenes where double bonds are cumulated, the ranks) are
    // requested afterwards and read in a short pass of their own.
    const size_t listed = ens_->a.n;  // (the list's count)
    // (after: a computation was asked for once the passes began, which may
    // have changed values they read: the records then go to no ranking)
    bool after = false;
    names_.clear();
    // (records left from an earlier call are reset in place)
    const size_t kept = std::min(at_.size(), listed);
    at_.resize(kept);
    // (room for every atom of the list, its hydrogens held as counts making
    // none: pages of it never written are never touched, and the pass does
    // not copy the records it made as a growing array would, which for a
    // large structure missed the cache on every copy; up to kRecordRoom
    // records, so that the block stays one the heap keeps from call to
    // call rather than one mapped afresh and faulted in page by page)
    const size_t recroom = std::min(listed, kRecordRoom);
    at_.reserve(recroom);
    size_t nab = 0;  // the atoms' bond entries, the room of the adjacency
    // (the adjacency pass sets every atom's end; only the start is 0)
    // (this array, the neighbours' parts and the adjacency only grow: each
    // is read through the count of atoms or its offsets, and a shrink
    // would make the next larger structure fill the room again)
    if (adjoff_.size() < listed + 1) adjoff_.resize(listed + 1);
    adjoff_[0] = 0;
    bool anymark = false, allnormal = true;
    // (some record is a hydrogen on one bond entry: where none is, as where
    // the hydrogens are counted, the bond pass reads no atom's flag)
    uint8_t anyleaf = 0;
    size_t nat = 0;
    // Which inputs are held decides which cells each atom reads: the usual
    // sets are fixed at compile time, so that an atom reads those alone
    // and puts in the defaults of the others.  An atom without room for
    // every cell read (or an input without a slot) takes the tested reads.
    // (the free electrons held for a count made here are read with the rest)
    const bool hfeheld = hdirect && hin.hfe;
    const unsigned held = (hhn ? kHeldHn : 0) | (hiso ? kHeldIso : 0) | (hmap ? kHeldMap : 0) |
                          (harom ? kHeldArom : 0) | (hval ? kHeldVal : 0) | (himpl ? kHeldImpl : 0) |
                          (hallene ? kHeldAllene : 0) | (hrad ? kHeldRad : 0) | (hals ? kHeldAls : 0) |
                          (hlab ? kHeldLab : 0) | (hgrp ? kHeldGrp : 0) | (hfeheld ? kHeldFe : 0);
    const struct {
        int ty, el, ch, hn, iso, map, arom, val, impl, allene, rad, als, lab, grp, fe;
    } sl = {pty.slot,  pel.slot,     pch.slot,  phn.slot,  piso.slot, pmap.slot, parom.slot,   pval.slot,
            pimpl.slot, pallene.slot, prad.slot, pals.slot, plab.slot, pgrp.slot, hin.fe.slot};
    // (the same as byte offsets into an atom's cells, worked out once: the
    // pass reads each cell with one load of its offset, not a load and a
    // scaling of its slot)
    auto off = [](int slot) { return static_cast<ptrdiff_t>(slot) * static_cast<ptrdiff_t>(sizeof(PropValue)); };
    const struct {
        ptrdiff_t ty, el, ch, hn, iso, map, arom, val, impl, allene, rad, als, lab, grp, fe;
    } so = {off(sl.ty),     off(sl.el),  off(sl.ch),  off(sl.hn),  off(sl.iso),
            off(sl.map),    off(sl.arom), off(sl.val), off(sl.impl), off(sl.allene),
            off(sl.rad),    off(sl.als), off(sl.lab), off(sl.grp), off(sl.fe)};
    int room = 0;
    {
        bool noslot = false;
        auto take = [&](bool h, int slot) {
            if (!h) return;
            if (slot < 0) noslot = true;
            room = std::max(room, slot + 1);
        };
        take(true, sl.ty), take(true, sl.el), take(true, sl.ch), take(hhn, sl.hn), take(hiso, sl.iso);
        take(hmap, sl.map), take(harom, sl.arom), take(hval, sl.val), take(himpl, sl.impl);
        take(hallene, sl.allene), take(hrad, sl.rad), take(hals, sl.als), take(hlab, sl.lab), take(hgrp, sl.grp);
        take(hfeheld, sl.fe);
        if (noslot) room = std::numeric_limits<int>::max();
    }
    // (what an atom adds to its neighbours' counts of hydrogens of the
    // normal type, low half, and of atoms other than hydrogen: the sums
    // below read this in place of the records)
    std::vector<uint32_t> &hinc = hclass_;
    if (hinc.size() < listed) hinc.resize(listed);
    uint32_t *const hincp = hinc.data();  // (read through a local: the stores cannot change it)
    // (per atom: 1 for a hydrogen on one bond entry, as the ranking's
    // counted hydrogens are; a single bond to one is no graph edge, see the
    // bond pass)
    std::vector<uint8_t> &hleaf = st_.hleaf;
    if (hleaf.size() < listed) hleaf.resize(listed);
    uint8_t *const hleafp = hleaf.data();
    auto cells = [&sl, &so](auto hs, AtomRec &r, const PropValue *pv, int alloc, size_t idx) __attribute__((always_inline)) {
        auto get = [pv, alloc](int slot, ptrdiff_t at) -> int32_t {
            if constexpr (std::decay_t<decltype(hs)>::tested) return slot >= 0 && slot < alloc ? pv[slot].l : 0;
            (void)slot, (void)alloc;
            return cell_at(pv, at);
        };
        r.type = get(sl.ty, so.ty);
        r.element = get(sl.el, so.el);
        r.charge = get(sl.ch, so.ch);
        r.hneeded = hs.has(kHeldHn) ? get(sl.hn, so.hn) : 0;
        r.isotope = hs.has(kHeldIso) ? get(sl.iso, so.iso) : 0;
        r.mapping = hs.has(kHeldMap) ? get(sl.map, so.map) : -1;
        r.arom = hs.has(kHeldArom) ? get(sl.arom, so.arom) : 0;
        r.valence = hs.has(kHeldVal) ? get(sl.val, so.val) : -1;
        r.implicit = hs.has(kHeldImpl) ? get(sl.impl, so.impl) : 0;
        r.allene = hs.has(kHeldAllene) ? get(sl.allene, so.allene) : 0;
        r.radical = hs.has(kHeldRad) ? get(sl.rad, so.rad) : 0;
        r.stereo = hs.has(kHeldAls) ? get(sl.als, so.als) : 0;
        r.label = hs.has(kHeldLab) ? get(sl.lab, so.lab) : static_cast<int>(idx) + 1;
        r.stereogroup = hs.has(kHeldGrp) ? get(sl.grp, so.grp) : 0;
        r.fe = hs.has(kHeldFe) ? get(sl.fe, so.fe) : 0;
    };
    // (the empty cell read once: the stores cannot change it)
    // (the passes below write the low word of each scratch cell alone: the
    // cells are read through it while the call runs, and cleared whole when
    // it ends)
    const PropValue empty = pv_null;
    // In a structure of many atoms, whose objects lie far apart in memory,
    // the atom pass copies each atom's bond list into the adjacency's room
    // and the bond pass writes each bond's entries (its index and the other
    // end) in their place there: the adjacency is then built from these
    // alone, without going back to the atoms and bonds, and the bonds'
    // scratch cells are left unused (see kListedAdjAtoms).
    bool listed_adj = listed > kListedAdjAtoms && listed < kListedAdjLimit && ens_->b.n < kListedAdjLimit;
    Adj *adjp = adj_.data();
    size_t adjroom = adj_.size();
    int *const adjoffp = adjoff_.data();
    if (listed_adj && st_.adjnext.size() < listed) st_.adjnext.resize(listed);
    int *const nextp = st_.adjnext.data();
    // Plain hydrogens as counts.  A neutral hydrogen without isotope on one
    // bond entry, a normal single bond to a listed atom of the normal type
    // other than hydrogen, is always folded into that atom's bracket count
    // or left out: it gets no record of its own, only a count on its
    // atom's, and its output index is written from that atom's afterwards.
    // (only where nothing else could show it: no explicit hydrogens,
    // SMARTS, marks of added hydrogens or queries, and no stereo mark on
    // its atom, see below)
    counted_.clear();
    bool counts = !no_counts_ && !p_.useexplicith && !p_.smarts && !himpl &&
                  p_.queryhatoms.empty() && hin.queries == 0;
    // The hydrogens of an atom that takes part in stereo stay records, as
    // the marks' ligands are read through them: a marked atom (its cell is
    // read with the hydrogen's), and the two ends of a marked bond, found
    // here.  (A marked bond end on two double bonds, a cumulene's, or a
    // marked atom on exactly two double bonds, an allene's centre, whose
    // marks reach further, keeps every hydrogen a record: the latter are
    // found once the records' bonds are known, see below.)
    const zkit_control *const bctl0 = &ens_->b, *const actl0 = &ens_->a;
    std::vector<const zkit_atom *> &marked = st_.marked;
    marked.clear();
    auto doubles = [&](const zkit_atom *x) {
        int n = 0;
        for (uint32_t k = 0; k < x->nabonds; k++) {
            const zkit_bond *b = x->bonds[k];
            if (b && b->control == bctl0 && (ival(pbt, b) & 2) && ival(pbo, b) == 2) n++;
        }
        return n;
    };
    auto mark = [&](const zkit_atom *x) {
        if (doubles(x) > 1) counts = false;
        marked.push_back(x);
    };
    const int sals = hals ? pals.slot : -1;
    if (hals && sals < 0) counts = false;
    // (a slot whose count of bonds with a mark is current and 0, over every
    // bond, as the decoder leaves a text without direction marks, holds no
    // mark: the bonds are not read)
    if (counts && hbls && !(pbls.slot >= 0 && no_bond_marks(pbls))) {
        const int s = pbls.slot;
        if (s < 0) counts = false;
        // (most bonds hold no mark: the loop asks no more of them; in a
        // structure of many atoms it asks for the records ahead, as the atom
        // pass does)
        auto marks = [&](auto far) {
            for (zkit_chemobj *o = ens_->b.first; o; o = o->next) {
                if constexpr (decltype(far)::value) zkwalk::ask_ahead(o);
                if (s >= o->pvslot_alloc) continue;
                const PropValue *const pv = o->pval;
                if (!pv || pv[s].l == 0) continue;
                const zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
                if (b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) {
                    counts = false;
                    break;
                }
                mark(b->atoms[0]);
                mark(b->atoms[1]);
                if (!counts) break;
            }
        };
        if (counts && listed_adj)
            marks(std::true_type{});
        else if (counts)
            marks(std::false_type{});
    }
    // (in order, for the look-up of every hydrogen's atom: a long polyene
    // has many of both)
    if (marked.size() > 1) std::sort(marked.begin(), marked.end(), std::less<const zkit_atom *>());
    // (the hydrogen's one bond and its other atom, read from their cells:
    // where both have room for every cell read, in place, as most do)
    const int bondroom = pbt.slot >= 0 && pbo.slot >= 0 ? std::max(pbt.slot, pbo.slot) + 1
                                                         : std::numeric_limits<int>::max();
    const ptrdiff_t obt = off(pbt.slot), obo = off(pbo.slot);
    // (the atom the last counted hydrogen is bonded to: a structure lists an
    // atom's hydrogens one after another as a rule, and the next one's atom,
    // found the same, is not read again, only its bond)
    const zkit_atom *tookx = nullptr;
    // Where the bond lists are copied, the atom of a hydrogen that follows
    // it in the list, as the hydrogens of a decoded structure do, is told
    // by its record: whether a hydrogen on it may be counted is kept per
    // record in hbase, and the record is found after the last one found
    // first (hydrogens follow their atoms' order as a rule), else through
    // the atom's cell; the atom's own lines are not read again.  (xmade:
    // tookx's record is made, at xri)
    std::vector<uint8_t> &hbase = st_.hbase;
    if (listed_adj && hbase.size() < listed) hbase.resize(listed);
    uint8_t *const hbasep = hbase.data();
    size_t nrec = 0;  // (the records made: the atoms less the counted hydrogens)
    size_t xri = 0;
    bool xmade = false;
    auto made_record = [&](const zkit_atom *x, size_t &ri) __attribute__((always_inline)) -> bool {
        const size_t g = xmade ? xri + 1 : 0;
        if (g < nrec && g < listed && at_[g].atom == x) {
            ri = g;
            return true;
        }
        // (its cell holds its record's index where the record is made,
        // which names it; otherwise whatever an earlier operation left)
        const int32_t c = reinterpret_cast<const zkit_chemobj *>(x)->scratch.l;
        ri = static_cast<size_t>(c);
        return c >= 0 && ri < nrec && ri < listed && at_[ri].atom == x;
    };
    auto countable = [&](zkit_atom *a, auto copied) __attribute__((always_inline)) -> bool {
        zkit_bond *b = a->bonds[0];
        if (!b || b->control != bctl0 || b->nbatoms != 2 || !b->atoms[0] || !b->atoms[1]) return false;
        zkit_atom *x = b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
        const PropValue *const bv = b->pval;
        if (x == tookx) {
            if (bv && b->pvslot_alloc >= bondroom) return cell_at(bv, obt) == 2 && cell_at(bv, obo) == 1;
            return ival(pbt, b) == 2 && ival(pbo, b) == 1;
        }
        if (x == a) return false;
        size_t ri = 0;
        const bool made = decltype(copied)::value && made_record(x, ri);
        if (made) {
            if (!hbasep[ri]) return false;
            if (bv && b->pvslot_alloc >= bondroom) {
                if (cell_at(bv, obt) != 2 || cell_at(bv, obo) != 1) return false;
            } else if (ival(pbt, b) != 2 || ival(pbo, b) != 1) {
                return false;
            }
        } else {
            if (x->control != actl0) return false;
            const PropValue *const xv = x->pval;
            if (bv && xv && b->pvslot_alloc >= bondroom && x->pvslot_alloc >= room) {
                if (cell_at(bv, obt) != 2 || cell_at(bv, obo) != 1 || cell_at(xv, so.ty) != 1 ||
                    cell_at(xv, so.el) == 1 || (sals >= 0 && cell_at(xv, so.als) != 0))
                    return false;
            } else if (ival(pbt, b) != 2 || ival(pbo, b) != 1 || ival(pty, x) != 1 || ival(pel, x) == 1 ||
                       (sals >= 0 && sals < x->pvslot_alloc && x->pval && x->pval[sals].l != 0)) {
                return false;
            }
        }
        if (!marked.empty() && std::binary_search(marked.begin(), marked.end(), x, std::less<const zkit_atom *>()))
            return false;
        tookx = x;
        xmade = made;
        xri = ri;
        return true;
    };
    // (the counted hydrogens written through their room, made for every atom
    // of the list's count first)
    if (counts && counted_.room.size() < listed) counted_.room.resize(listed);
    WriterStore::CountedH *countedp = counted_.room.data();
    size_t ncounted = 0, countedroom = counted_.room.size();
    std::vector<const zkit_bond *, NoFill<const zkit_bond *>> &placed = st_.placed;
    if (listed_adj && placed.size() < countedroom) placed.resize(countedroom);
    const zkit_bond **placedp = placed.data();
    // Where the bond lists are copied, a counted hydrogen's entry at its
    // atom is put in here when that atom's record is made already: the
    // bond pass then only passes its bond by, without reading the bond's
    // atoms.
    auto place_counted = [&](zkit_atom *a) __attribute__((always_inline)) -> const zkit_bond * {
        const zkit_bond *const b = a->bonds[0];
        if (!xmade || a->control != actl0 || (b->atoms[0] != a && b->atoms[1] != a)) return nullptr;
        const int beg = adjoffp[xri];
        const int end = xri + 1 < nrec ? adjoffp[xri + 1] : static_cast<int>(nab);
        if (end - beg > kListedSearch) return nullptr;
        const uint64_t self = reinterpret_cast<uintptr_t>(b);
        // (from the last: an atom's hydrogens are bonded to it last as a rule)
        for (int j = end; j-- > beg;)
            if (listed_bits(adjp[j]) == self) {
                put_bits(adjp[j], counted_entry(ncounted));
                if (nextp[xri] == j) nextp[xri] = j + 1;
                return b;
            }
        return nullptr;
    };
    size_t tailrun = 0;
    auto atoms = [&](auto hs, auto copied) __attribute__((always_inline)) {
        for (zkit_chemobj *o = ens_->a.first; o; o = o->next) {
            // (a structure of many atoms: the record a few ahead is asked for)
            if constexpr (decltype(copied)::value) zkwalk::ask_ahead(o);
            zkit_atom *a = reinterpret_cast<zkit_atom *>(o);
            // (filled in place; idx is the list position, ri the record's
            // index; the record of a counted hydrogen is taken by the next
            // atom)
            const size_t idx = nat++;
            const PropValue *pv = o->pval;
            const int alloc = pv ? o->pvslot_alloc : 0;
            // (a hydrogen to count is told from its own cells, read where
            // the atom has room for every cell read; it makes no record)
            if (counts && a->nabonds == 1 && alloc >= room && cell_at(pv, so.el) == 1 && cell_at(pv, so.ty) == 1 &&
                cell_at(pv, so.ch) == 0 && (!hiso || cell_at(pv, so.iso) == 0) && countable(a, copied)) {
                if (ncounted == countedroom) [[unlikely]] {
                    counted_.room.resize(2 * ncounted + 8);
                    countedp = counted_.room.data();
                    countedroom = counted_.room.size();
                    if (decltype(copied)::value) {
                        placed.resize(countedroom);
                        placedp = placed.data();
                    }
                }
                o->scratch.l = -2 - static_cast<int32_t>(ncounted);
                if constexpr (!decltype(copied)::value) {
                    // (its bond's cell says so as well, which the bond pass
                    // reads first, see there)
                    zkit_chemobj *const hb = reinterpret_cast<zkit_chemobj *>(a->bonds[0]);
                    hb->scratch.l = -2 - static_cast<int32_t>(ncounted);
                } else {
                    const zkit_bond *const pb = place_counted(a);
                    placedp[ncounted] = pb;
                    // (the run of such bonds that the last one ends, each
                    // linked to the one before, as where they end the list)
                    if (!pb)
                        tailrun = ncounted + 1;
                    else if (ncounted == 0 || reinterpret_cast<const zkit_chemobj *>(pb)->prev !=
                                                  reinterpret_cast<const zkit_chemobj *>(placedp[ncounted - 1]))
                        tailrun = ncounted;
                }
                countedp[ncounted++] = {a, -1, 0};
                continue;
            }
            const size_t ri = nrec++;
            if (ri < kept) at_[ri].reset_unread();
            AtomRec &r = ri < kept ? at_[ri] : at_.emplace_back(AtomRec::Fresh{});
            r.atom = a;
            if (alloc >= room)
                cells(hs, r, pv, alloc, idx);
            else
                cells(AnyHeld<true>{held}, r, pv, alloc, idx);
            // (the type, element and bond count read once: the stores below
            // could change them as the compiler sees them)
            const int32_t ty = r.type, el = r.element;
            const uint32_t nk = a->nabonds;
            r.hcount = 0;
            allnormal &= ty == 1;  // (without branches, as below)
            anymark |= r.stereo != 0;
            if (ri < listed) {
                const bool hyd = el == 1;
                if constexpr (decltype(copied)::value) hbasep[ri] = static_cast<uint8_t>((ty == 1) & !hyd & (r.stereo == 0));
                hincp[ri] = hyd ? static_cast<uint32_t>(ty == 1) : uint32_t{1} << 16;
                const uint8_t leaf = static_cast<uint8_t>(hyd & (nk == 1));
                hleafp[ri] = leaf;
                anyleaf |= leaf;
            }
            if (hsym) {
                const PropValue *c = cell(psym, a);
                if (c) r.symbol = add_name(c->ss.s, strnlen(c->ss.s, sizeof c->ss.s));
            } else if (elsym) {
                if (ty != 1) elsym = false;
                const char *es = static_cast<unsigned>(el) <= ZB_MAXELEMENT ? eldata[el].symbol : nullptr;
                r.esym = es ? es : "?";
            }
            if (!r.esym && !r.symbol.len && el >= 0 && el <= ZB_MAXELEMENT && eldata[el].symbol)
                r.esym = eldata[el].symbol;
            if (hxsym) {
                const PropValue *c = cell(pxsym, a);
                if (c && c->S.s) r.xsymbol = add_name(c->S.s, std::strlen(c->S.s));
            }
            if (hsup) {
                const PropValue *c = cell(psup, a);
                if (c && c->S.s) r.superstring = add_name(c->S.s, std::strlen(c->S.s));
            }
            o->scratch.l = static_cast<int32_t>(ri);
            if constexpr (decltype(copied)::value) {
                // (the atom's bonds as they stand, while its line is read:
                // the bond pass puts each one's entry in their place)
                if (ri < listed) adjoffp[ri] = nextp[ri] = static_cast<int>(nab);
                if (nab + nk > adjroom) {
                    adj_.resize(std::max(nab + nk, 2 * adj_.size()));
                    adjp = adj_.data();
                    adjroom = adj_.size();
                }
                for (uint32_t j = 0; j < nk; j++) put_listed(adjp[nab + j], a->bonds[j]);
            }
            nab += nk;
        }
    };
    auto atoms_of = [&](auto copied) __attribute__((always_inline)) {
        switch (held) {
            case kHeldAls | kHeldLab:
                atoms(FixedHeld<kHeldAls | kHeldLab>{}, copied);
                break;
            case kHeldVal | kHeldAls | kHeldLab:
                atoms(FixedHeld<kHeldVal | kHeldAls | kHeldLab>{}, copied);
                break;
            case kHeldFe | kHeldAls | kHeldLab:
                atoms(FixedHeld<kHeldFe | kHeldAls | kHeldLab>{}, copied);
                break;
            default:
                atoms(AnyHeld<false>{held}, copied);
                break;
        }
    };
    if (listed_adj)
        atoms_of(std::true_type{});
    else
        atoms_of(std::false_type{});
    counted_.n = ncounted;
    // (the arrays by atom follow the list itself, should its count be off;
    // records an earlier call left past a shorter list go)
    const size_t na = nrec;
    const bool whole_list = nat == listed;
    if (at_.size() > na) at_.resize(na);
    if (na > kListedAdjAtoms) {
        give_back_ = na > kKeptRecords;
        // (records kept for the next call are cut to their count only past
        // the room the next load of this list makes again)
        if (!give_back_ && at_.capacity() > std::max(na + na / 4, recroom)) at_.shrink_to_fit();
    }
    if (listed_adj && whole_list)
        adjoffp[na] = static_cast<int>(nab);  // (the end of the last atom's copied entries)
    else
        listed_adj = false;
    if (!whole_list) {
        fill_bytes(adjoff_, na + 1, 0);
        if (hinc.size() < na) hinc.resize(na);
        if (hleaf.size() < na) hleaf.resize(na);
        for (size_t i = 0; i < na; i++) {
            const AtomRec &r = at_[i];
            hinc[i] = r.element != 1 ? 1u << 16 : static_cast<uint32_t>(r.type == 1);
            hleaf[i] = static_cast<uint8_t>(r.element == 1 && r.atom->nabonds == 1);
            anyleaf |= hleaf[i];
        }
    }
    alltype1_ = allnormal;
    hin.ferec = hfeheld;
    // An atom of another type: its symbol is computed.
    if (!hsym && !elsym && (hsym = computed_ps(input(kInSymbol), mo, 0, &psym, &after))) {
        for (AtomRec &r : at_) {
            r.esym = nullptr;
            r.symbol = {};
            if (const PropValue *c = cell(psym, r.atom)) r.symbol = add_name(c->ss.s, strnlen(c->ss.s, sizeof c->ss.s));
            if (!r.symbol.len && r.element >= 0 && r.element <= ZB_MAXELEMENT && eldata[r.element].symbol)
                r.esym = eldata[r.element].symbol;
        }
    }
    // Bonds; their scratch cells hold their index while the adjacency is
    // built, unless their entries are put in the copied bond lists (all
    // scratch cells written are cleared when the call ends).
    // (written through their room, which the count of the list gives)
    // (a counted hydrogen's one bond makes no record either)
    const size_t bondroomn = ens_->b.n - std::min<size_t>(ens_->b.n, ncounted);
    size_to(bd_, bondroomn);
    size_t nbd = 0;
    // (the normal bonds between two atoms are the graph edges as well, in
    // the order of the list; written through their room)
    size_to(edges_, bondroomn);
    size_to(which_, bondroomn);
    size_t nedge = 0;
    const Cell cbt = held_cell(true, pbt.slot), cbo = held_cell(true, pbo.slot);
    // (in a structure of many atoms, stereo values whose slot holds none
    // but the default 0, as the decoder leaves a text without marks, are
    // not read: the cell lies on a line of the bond that nothing else here
    // reads)
    const bool nobls = listed_adj && hbls && pbls.slot >= 0 && no_bond_marks(pbls) && pbls.ps->default_pval.l == 0;
    const Cell cbarom = held_cell(hbarom, pbarom.slot), cbls = held_cell(hbls && !nobls, pbls.slot);
    const int broom = 1 + std::max({cbt.slot, cbo.slot, cbarom.slot, cbls.slot});
    const zkit_control *const actl = &ens_->a;
    bool packed = true;  // every order fits the sums' fields
    unsigned notplain = 0;     // some bond is not a normal one
    unsigned offbonds = 0;     // some bond is not one between two atoms of the records
    unsigned stereobonds = 0;  // some bond between two atoms has a stereo value of 1 or -1
    // (some such bond of a normal type left out of the edges is a hydrogen's
    // that the ranking ranks)
    bool rankedleaf = false;
    // (the arrays read through locals, which the stores cannot change; set
    // again where a list longer than its count makes room)
    BondRec *bdp = bd_.data();
    zbrank::Edge *edgep = edges_.data();
    int *whichp = which_.data();
    size_t broomn = bd_.size();
    const uint8_t *const hlf = hleaf.data();
    const WriterStore::CountedH *const cntp = counted_.room.data();
    // (the next counted hydrogen whose entry the atom pass put in: their
    // bonds come in the order of the hydrogens as a rule)
    size_t nextput = listed_adj ? 0 : ncounted;
    const zkit_bond *const *const putp = placed.data();
    auto skip_unput = [&]() __attribute__((always_inline)) {
        while (nextput < ncounted && !putp[nextput]) nextput++;
    };
    skip_unput();
    // (the first bond of the run of put ones linked one after the other that
    // ends the list, as a decoded structure's hydrogens' bonds do: the pass
    // stops there, as it would pass every one of them by)
    const zkit_chemobj *const tail =
        listed_adj && tailrun < ncounted &&
                reinterpret_cast<const zkit_chemobj *>(putp[ncounted - 1]) == ens_->b.last
            ? reinterpret_cast<const zkit_chemobj *>(putp[tailrun])
            : nullptr;
    // (the usual inputs, type, order and stereo values held and bond
    // aromaticity not, are read without their masks: fixed is true then)
    auto bonds = [&](auto fixed, auto copied) __attribute__((always_inline)) {
    for (zkit_chemobj *o = ens_->b.first; o; o = o->next) {
        if constexpr (decltype(copied)::value) zkwalk::ask_ahead(o);
        zkit_bond *b = reinterpret_cast<zkit_bond *>(o);
        if constexpr (decltype(copied)::value) {
            if (o == tail) break;
            // (a counted hydrogen's bond whose entry is in: no record; one
            // out of that order is told as below, its entry found put)
            if (nextput < ncounted && putp[nextput] == b) {
                nextput++;
                skip_unput();
                continue;
            }
        }
        if constexpr (!decltype(copied)::value) {
            // (a counted hydrogen's bond, its cell written by the atom pass:
            // the hydrogen it names has it as its bond, which a value an
            // earlier computation left never passes; no record)
            if (const int32_t s = o->scratch.l; s < -1) {
                const uint32_t k = static_cast<uint32_t>(-(s + 2));
                if (k < ncounted && cntp[k].atom->bonds[0] == b) continue;
            }
        }
        // (the ends kept in locals as well: the stores below are the
        // record's own, which the compiler cannot tell from others)
        int e0 = -1, e1 = -1;
        if (b->nbatoms == 2 && b->atoms[0] && b->atoms[1] && b->atoms[0]->control == actl &&
            b->atoms[1]->control == actl) {
            e0 = b->atoms[0]->scratch.l;
            e1 = b->atoms[1]->scratch.l;
            if (std::min(e0, e1) < -1) {
                // (a counted hydrogen's bond: no record; its scratch cell
                // holds the hydrogen's, which tells the adjacency pass so,
                // or where the entries are copied, its entry at the heavy
                // atom does: one left as the atom gave it is told by its
                // hydrogen's scratch cell, see the adjacency pass)
                if constexpr (decltype(copied)::value) {
                    const int h = std::min(e0, e1), at = std::max(e0, e1);
                    const uint64_t self = reinterpret_cast<uintptr_t>(b), v = counted_entry(static_cast<size_t>(-2 - h));
                    const int k = nextp[at];
                    if (k < adjoffp[at + 1] && listed_bits(adjp[k]) == self) {
                        put_bits(adjp[k], v);
                        nextp[at] = k + 1;
                    } else if (adjoffp[at + 1] - adjoffp[at] <= kListedSearch) {
                        for (int j = adjoffp[at]; j < adjoffp[at + 1]; j++)
                            if (listed_bits(adjp[j]) == self) put_bits(adjp[j], v);
                    }
                } else {
                    o->scratch.l = std::min(e0, e1);
                }
                continue;
            }
        }
        // (room checked once the bond is known to make a record)
        if (nbd >= broomn) {
            bd_.emplace_back();
            edges_.emplace_back();
            which_.emplace_back();
            bdp = bd_.data();
            edgep = edges_.data();
            whichp = which_.data();
            broomn = bd_.size();
        }
        BondRec &r = bdp[nbd];
        r.bond = b;
        r.a0 = e0;
        r.a1 = e1;
        const PropValue *pv = o->pval;
        const int alloc = pv ? o->pvslot_alloc : 0;
        if (alloc >= broom && decltype(fixed)::value) {
            r.type = pv[cbt.slot].l;
            r.order = pv[cbo.slot].l;
            r.arom = 0;
            r.labelstereo = pv[cbls.slot].l;
        } else if (alloc >= broom) {
            r.type = pv[cbt.slot].l & cbt.mask;
            r.order = pv[cbo.slot].l & cbo.mask;
            r.arom = pv[cbarom.slot].l & cbarom.mask;
            r.labelstereo = pv[cbls.slot].l & cbls.mask;
        } else {
            auto get = [pv, alloc](Cell c) -> int32_t { return c.slot < alloc ? pv[c.slot].l & c.mask : 0; };
            r.type = get(cbt);
            r.order = get(cbo);
            r.arom = get(cbarom);
            r.labelstereo = get(cbls);
        }
        r.ring = false;
        r.dir = 0;
        if (r.type == 2 && static_cast<uint32_t>(r.order) <= 7u) {
            r.inc = kNormalInc[r.order];  // (most bonds)
        } else {
            const uint64_t ord = static_cast<uint32_t>(r.order) & 7u;
            packed = packed && static_cast<uint32_t>(r.order) <= 7u;
            uint64_t inc = 0;
            if (r.type & 2) inc = 1 | ord << kSumValence | static_cast<uint64_t>(r.order == 2) << kSumDoubles;
            if (r.type != 1 && r.type != 2) inc |= uint64_t{1} << kSumOther;
            r.inc = inc;
        }
        r.q = -1;
        r.written = r.closure = false;
        // (without branches: most bonds give the same answers)
        const unsigned off = static_cast<unsigned>(r.a0 < 0);
        offbonds |= off;
        notplain |= static_cast<unsigned>(r.type != 2);
        stereobonds |= (static_cast<unsigned>(r.labelstereo == 1) | static_cast<unsigned>(r.labelstereo == -1)) &
                       (off ^ 1u);
        // (a single bond to a hydrogen on no other bond lies on no cycle and
        // in no alternating system: no edge, as in the ranking's graph)
        if (e0 >= 0 && (r.type & 2)) {
            if (!(r.order == 1 && anyleaf && (hlf[e0] | hlf[e1]))) {
                edgep[nedge] = {e0, e1, r.order};
                whichp[nedge++] = static_cast<int>(nbd);
            } else {
                // (a neutral hydrogen without isotope is counted by the
                // ranking: its bond is no edge of the ranked graph either)
                const AtomRec &h0 = at_[static_cast<size_t>(e0)], &h1 = at_[static_cast<size_t>(e1)];
                rankedleaf |= (hlf[e0] && (h0.charge | h0.isotope) != 0) || (hlf[e1] && (h1.charge | h1.isotope) != 0);
            }
        }
        if constexpr (decltype(copied)::value) {
            // (its entries at both ends, found among their copied ones: an
            // atom lists its bonds in the order of the list as a rule, so
            // the one after the last found is looked at first; an entry
            // left as the atom gave it is read the same way, see the
            // adjacency pass)
            if (e0 >= 0) {
                const uint64_t self = reinterpret_cast<uintptr_t>(b);
                auto place = [&](int at, int other) __attribute__((always_inline)) {
                    const uint64_t v = listed_entry(nbd, other);
                    const int k = nextp[at];
                    if (k < adjoffp[at + 1] && listed_bits(adjp[k]) == self) {
                        put_bits(adjp[k], v);
                        nextp[at] = k + 1;
                        return;
                    }
                    // (else among the atom's few entries; an atom of many
                    // bonds in another order leaves the others to the
                    // adjacency pass's look-up, not to a search here per bond)
                    const int end = adjoffp[at + 1];
                    if (end - adjoffp[at] <= kListedSearch)
                        for (int j = adjoffp[at]; j < end; j++)
                            if (listed_bits(adjp[j]) == self) put_bits(adjp[j], v);
                };
                place(e0, e1);
                place(e1, e0);
            }
        } else {
            o->scratch.l = static_cast<int32_t>(nbd);
        }
        nbd++;
    }
    };
    const bool fixedbonds = (cbt.mask & cbo.mask & cbls.mask) == -1 && cbarom.mask == 0;
    if (listed_adj && fixedbonds)
        bonds(std::true_type{}, std::true_type{});
    else if (listed_adj)
        bonds(std::false_type{}, std::true_type{});
    else if (fixedbonds)
        bonds(std::true_type{}, std::false_type{});
    else
        bonds(std::false_type{}, std::false_type{});
    size_to(bd_, nbd);
    loaded_ = true;
    bond_cells_ = !listed_adj;
    allnormal = allnormal && offbonds == 0;
    plain_bonds_ = (notplain | offbonds) == 0;
    stereo_bonds_ = stereobonds != 0;
    size_to(edges_, nedge);
    size_to(which_, nedge);
    // The aromaticity computation leaves the valences behind, which were
    // read then; atoms of other types may lie outside their scope, so for
    // them, and for bonds of other than two atoms, it is not left for later.
    if (arom_later_ && !allnormal) {
        arom_later_ = false;
        vrec = hin.ferec = false;
        have_arom_ = harom = computed_ps(input(kInAromatic), mo, 0, &parom, &after);
        if (harom)
            for (AtomRec &r : at_) r.arom = ival(parom, r.atom);
        if (!hval && (hval = valid_ps(input(kInValence), mo, &pval)))
            for (AtomRec &r : at_) r.valence = ival(pval, r.atom);
        // (ring perception takes the scratch cells: the indices go back)
        for (size_t i = 0; i < at_.size(); i++) {
            zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(at_[i].atom);
            o->scratch = pv_null;
            o->scratch.l = static_cast<int32_t>(i);
        }
        for (size_t i = 0; i < bd_.size(); i++) {
            zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(bd_[i].bond);
            o->scratch = pv_null;
            o->scratch.l = static_cast<int32_t>(i);
        }
        for (size_t i = 0; i < counted_.size(); i++) {
            zkit_chemobj *h = reinterpret_cast<zkit_chemobj *>(counted_[i].atom);
            h->scratch = pv_null;
            h->scratch.l = -2 - static_cast<int32_t>(i);
            zkit_chemobj *hb = reinterpret_cast<zkit_chemobj *>(counted_[i].atom->bonds[0]);
            hb->scratch = pv_null;
            hb->scratch.l = -2 - static_cast<int32_t>(i);
        }
        bond_cells_ = true;
    }
    // Adjacency in each atom's bond order.
    bool maycumulate = false, honly = false;
    bool redo = false;  // the load is made again without counted hydrogens
    // (at most one entry per bond of an atom: written through its room;
    // the arrays are read through locals, which the stores cannot change)
    if (adj_.size() < nab) adj_.resize(nab);
    size_t nadj = 0;
    {
        Adj *const adj = adj_.data();
        AtomRec *const at = at_.data();
        const BondRec *const bd = bd_.data();
        int *const adjoff = adjoff_.data();
        WriterStore::CountedH *const cnt = counted_.data();
        const uint32_t *const hc = hinc.data();
        const zkit_control *const bctl = &ens_->b;
        // (the valence, when not given, is the sum of the normal bond
        // orders; hydrogens needed are counted from the same walk)
        // (the valence the count takes: the held one, as the record read it
        // before a missing one is put in, or the order sum)
        auto countv = [&hin, vrec](const AtomRec &r, int heldv, int vsum) {
            return !hin.hval ? vsum : vrec ? heldv : ival(hin.val, r.atom);
        };
        // (a neutral hydrogen on one normal bond, of valence 1, needs none
        // by the rule when no free electrons or groups are given: it is
        // counted 0 without the rule's reads)
        const bool hbare = !hin.hfe && !hin.hgrp && eldata[1].shellelectrons == 1 && eldata[1].group == 1;
        // (where the records hold the free electrons and no valence or group
        // is held, a neutral hydrogen of the normal type on one normal bond
        // takes the rule's light case at once: its free electrons, its
        // bond's order as the valence)
        const bool hfree = hin.hfe && hin.ferec && !hin.hval && !hin.hgrp && hin.hlight;
        if (listed_adj) {
            // (a function of its own, given copies of what it reads and
            // giving back what it sets, so that the code of the other walk
            // stays as it is)
            struct Walked {
                size_t nadj;
                bool hdirect, honly, maycumulate, redo;
            };
            auto walk = [=, &hin]() __attribute__((noinline)) {
            size_t nadj = 0;
            bool honly = false, maycumulate = false, redo = false;
            bool hd = hdirect;  // (given back in Walked)
            // (the entries are the bond lists copied by the atom pass, the
            // entries of the bonds put in; each atom's from the copied end
            // of the one before, as this pass writes the ends it makes)
            size_t lstart = 0, lend = 0;
            // (the index of such a bond from the records sorted by address,
            // made at the first one)
            std::vector<std::pair<uintptr_t, int>> strays;
            auto stray_bond_index = [&strays, bd, nbd](const zkit_bond *b) {
                if (strays.empty()) {
                    strays.reserve(nbd);
                    for (size_t i = 0; i < nbd; i++) strays.emplace_back(reinterpret_cast<uintptr_t>(bd[i].bond), static_cast<int>(i));
                    std::sort(strays.begin(), strays.end());
                }
                const uintptr_t key = reinterpret_cast<uintptr_t>(b);
                return std::lower_bound(strays.begin(), strays.end(), std::make_pair(key, 0))->second;
            };
            for (size_t a = 0; a < na; a++) {
                // (the atom's own bonds, in its order; empty entries skipped)
                lstart = lend;
                lend = static_cast<size_t>(adjoff[a + 1]);
                const uint32_t nk = static_cast<uint32_t>(lend - lstart);
                // A terminal atom on one normal bond of order 0 to 7 (the
                // hydrogens, most atoms): its sums are that bond's and its
                // neighbour's parts alone.
                // (the sums of such an atom; bi and nb its bond's index and its
                // neighbour's)
                auto terminal = [&](int bi, const BondRec &br, int nb) __attribute__((always_inline)) {
                    adj[nadj++] = {bi, nb};
                    adjoff[a + 1] = static_cast<int>(nadj);
                    AtomRec &r = at[a];
                    const int heldv = r.valence;
                    if (r.valence < 0) r.valence = br.order;
                    r.ndeg = 1;
                    r.twodoubles = false;
                    const uint32_t h = hc[static_cast<size_t>(nb)];
                    honly |= (r.element == 1) & ((h >> 16) == 0);
                    if (!hd) return;
                    if (hfree && r.element == 1 && r.charge == 0 && r.type == 1) {
                        r.hneeded = hneeded_end(r.fe, br.order, r.radical);
                        return;
                    }
                    if (hin.normalonly && r.type != 1) {
                        r.hneeded = 0;  // out of the count's scope: its default
                        return;
                    }
                    const int V = countv(r, heldv, br.order);
                    if (hbare && r.element == 1 && r.charge == 0 && V == 1)
                        r.hneeded = 0;
                    else
                        hneeded_light(r.atom, r, hin, 1, static_cast<int>(h & 0xffffu), V);
                };
                if (const uint64_t v = nk == 1 ? listed_bits(adj[lstart]) : 0; (v & 1) && static_cast<uint32_t>(v) != kCountedLow) {
                    const int bi = static_cast<int>(v >> 32);
                    const BondRec &br = bd[bi];
                    if (br.type == 2 && static_cast<uint32_t>(br.order) <= 7u) {
                        terminal(bi, br, static_cast<int>(static_cast<uint32_t>(v) >> 1));
                        continue;
                    }
                }
                const size_t first = nadj;
                int v = 0, nH = 0, vsum = 0, ndeg = 0, doubles = 0, nonh = 0;
                bool whole = true, linkornormal = true;
                int hcount = 0;  // (its counted hydrogens, in its bond order)
                auto count = [&](size_t k) {
                    WriterStore::CountedH &c = cnt[k];
                    c.heavy = static_cast<int>(a);
                    c.k = hcount++;
                };
                // The record of a bond of the list, its entry (bond, neighbour)
                // added; NULL for an empty entry, for a counted hydrogen's
                // bond, and for a bond the records leave out (the atom then
                // not whole).
                // (j is the entry's place: a bond the bond pass put in is read
                // from it; another one, as the atom's list gave it)
                auto entry = [&](uint32_t j) __attribute__((always_inline)) -> const BondRec * {
                    const uint64_t v = listed_bits(adj[lstart + j]);
                    if (v & 1) {
                        if (static_cast<uint32_t>(v) == kCountedLow) {
                            count(static_cast<size_t>(v >> 32));
                            return nullptr;
                        }
                        const int bi = static_cast<int>(v >> 32);
                        adj[nadj++] = {bi, static_cast<int>(static_cast<uint32_t>(v) >> 1)};
                        return &bd[bi];
                    }
                    const zkit_bond *const b = reinterpret_cast<const zkit_bond *>(static_cast<uintptr_t>(v));
                    if (!b) return nullptr;
                    if (b->control != bctl) {
                        whole = false;
                        return nullptr;
                    }
                    // (a bond of the list the bond pass did not put in here: one
                    // of other than two atoms of the records, or one that does
                    // not hold this atom, whose index is looked up)
                    if (!(b->nbatoms == 2 && b->atoms[0] && b->atoms[1] && b->atoms[0]->control == actl &&
                          b->atoms[1]->control == actl)) {
                        whole = false;
                        return nullptr;
                    }
                    // (a counted hydrogen's bond whose entry was not found:
                    // its hydrogen's scratch cell holds its place)
                    if (const int h = std::min(b->atoms[0]->scratch.l, b->atoms[1]->scratch.l); h < -1) {
                        count(static_cast<size_t>(-2 - h));
                        return nullptr;
                    }
                    const int bi = stray_bond_index(b);
                    const BondRec &br = bd[bi];
                    if (br.a0 < 0) {
                        whole = false;
                        return nullptr;
                    }
                    adj[nadj++] = {bi, br.a0 == static_cast<int>(a) ? br.a1 : br.a0};
                    return &br;
                };
                if (packed && nk <= kSumMaxBonds) {
                    // (the bonds' and neighbours' parts summed in two words)
                    uint64_t sums = 0;
                    uint32_t hsums = 0;
                    for (uint32_t j = 0; j < nk; j++) {
                        const BondRec *brp = entry(j);
                        if (!brp) continue;
                        const BondRec &br = *brp;
                        const int nb = adj[nadj - 1].nb;
                        sums += br.inc;
                        hsums += hc[static_cast<size_t>(nb)];
                    }
                    constexpr uint64_t field = (uint64_t{1} << kSumBits) - 1;
                    ndeg = static_cast<int>(sums & field);
                    v = static_cast<int>(sums >> kSumValence & field);
                    doubles = static_cast<int>(sums >> kSumDoubles & field);
                    vsum = static_cast<int>(sums >> kSumOrders & field);
                    linkornormal = (sums >> kSumOther & field) == 0;
                    nH = static_cast<int>(hsums & 0xffffu);
                    nonh = static_cast<int>(hsums >> 16);
                } else [[unlikely]] {
                    int64_t v64 = 0, vsum64 = 0;
                    for (uint32_t j = 0; j < nk; j++) {
                        const BondRec *brp = entry(j);
                        if (!brp) continue;
                        const BondRec &br = *brp;
                        const int nb = adj[nadj - 1].nb;
                        if (br.type & 2) {
                            v64 += br.order;
                            ndeg++;
                            if (br.order == 2) doubles++;
                        }
                        if (br.type != 1 && br.type != 2) linkornormal = false;
                        if (br.type == 2) vsum64 += br.order;
                        const uint32_t h = hc[static_cast<size_t>(nb)];
                        if (h == 1)
                            nH++;
                        else if (h)
                            nonh++;
                    }
                    v = order_sum(v64);
                    vsum = order_sum(vsum64);
                }
                if (hcount) {
                    // (as in the other walk)
                    redo |= nH != 0;
                    ndeg += hcount;
                    v += hcount;
                    vsum += hcount;
                    nH += hcount;
                }
                const int n = static_cast<int>(nadj - first) + hcount;
                adjoff[a + 1] = static_cast<int>(nadj);
                AtomRec &r = at[a];
                r.hcount = hcount;
                const int heldv = r.valence;
                if (r.valence < 0) r.valence = v;
                r.ndeg = ndeg;
                r.twodoubles = doubles == 2 && ndeg == 2;
                maycumulate |= r.twodoubles;
                honly |= (r.element == 1) & (nonh == 0);
                if (!hd) continue;
                if (hin.normalonly && r.type != 1)
                    r.hneeded = 0;  // out of the count's scope: its default
                else if (!whole)  // (a bond the records leave out: counted from the atom's own bonds)
                    hd = count_hneeded(r.atom, r, hin, pty, pel, pbt, pbo);
                else if (!linkornormal)
                    hd = false;
                else
                    hneeded_light(r.atom, r, hin, n, nH, countv(r, heldv, vsum));
            }
            return Walked{nadj, hd, honly, maycumulate, redo};
            };
            const Walked w = walk();
            nadj = w.nadj;
            hdirect = w.hdirect;
            honly = w.honly;
            maycumulate = w.maycumulate;
            redo = w.redo;
        } else {
            for (size_t a = 0; a < na; a++) {
                // (the atom's own bonds, in its order; empty entries skipped)
                const zkit_atom *const atom = at[a].atom;
                zkit_bond *const *const bl = atom->bonds;
                const uint32_t nk = atom->nabonds;
                // A terminal atom on one normal bond of order 0 to 7 (the
                // hydrogens, most atoms): its sums are that bond's and its
                // neighbour's parts alone.
                if (nk == 1 && bl[0] && bl[0]->control == bctl && bl[0]->scratch.l >= 0) {
                    const int bi = bl[0]->scratch.l;
                    const BondRec &br = bd[bi];
                    if (br.a0 >= 0 && br.type == 2 && static_cast<uint32_t>(br.order) <= 7u) {
                        const int nb = br.a0 == static_cast<int>(a) ? br.a1 : br.a0;
                        adj[nadj++] = {bi, nb};
                        adjoff[a + 1] = static_cast<int>(nadj);
                        AtomRec &r = at[a];
                        const int heldv = r.valence;
                        if (r.valence < 0) r.valence = br.order;
                        r.ndeg = 1;
                        r.twodoubles = false;
                        const uint32_t h = hc[static_cast<size_t>(nb)];
                        honly |= (r.element == 1) & ((h >> 16) == 0);
                        if (!hdirect) continue;
                        if (hfree && r.element == 1 && r.charge == 0 && r.type == 1) {
                            r.hneeded = hneeded_end(r.fe, br.order, r.radical);
                            continue;
                        }
                        if (hin.normalonly && r.type != 1) {
                            r.hneeded = 0;  // out of the count's scope: its default
                            continue;
                        }
                        const int V = countv(r, heldv, br.order);
                        if (hbare && r.element == 1 && r.charge == 0 && V == 1)
                            r.hneeded = 0;
                        else
                            hneeded_light(r.atom, r, hin, 1, static_cast<int>(h & 0xffffu), V);
                        continue;
                    }
                }
                const size_t first = nadj;
                int v = 0, nH = 0, vsum = 0, ndeg = 0, doubles = 0, nonh = 0;
                bool whole = true, linkornormal = true;
                int hcount = 0;  // (its counted hydrogens, in its bond order)
                // The record of a bond of the list, its entry (bond, neighbour)
                // added; NULL for an empty entry, for a counted hydrogen's
                // bond, and for a bond the records leave out (the atom then
                // not whole).
                auto entry = [&](zkit_bond *b) -> const BondRec * {
                    if (!b) return nullptr;
                    if (b->control != bctl) {
                        whole = false;
                        return nullptr;
                    }
                    const int bi = b->scratch.l;
                    if (bi < 0) {
                        WriterStore::CountedH &c = cnt[-2 - bi];
                        c.heavy = static_cast<int>(a);
                        c.k = hcount++;
                        return nullptr;
                    }
                    const BondRec &br = bd[bi];
                    // (both ends read at once, and the entry's two fields
                    // stored on their own)
                    const int a0 = br.a0, a1 = br.a1;
                    if (a0 < 0) {
                        whole = false;
                        return nullptr;
                    }
                    Adj &ad = adj[nadj++];
                    ad.bond = bi;
                    ad.nb = a0 == static_cast<int>(a) ? a1 : a0;
                    return &br;
                };
                if (packed && nk <= kSumMaxBonds) {
                    // (the bonds' and neighbours' parts summed in two words)
                    uint64_t sums = 0;
                    uint32_t hsums = 0;
                    for (uint32_t j = 0; j < nk; j++) {
                        const BondRec *brp = entry(bl[j]);
                        if (!brp) continue;
                        const BondRec &br = *brp;
                        const int nb = adj[nadj - 1].nb;
                        sums += br.inc;
                        hsums += hc[static_cast<size_t>(nb)];
                    }
                    constexpr uint64_t field = (uint64_t{1} << kSumBits) - 1;
                    ndeg = static_cast<int>(sums & field);
                    v = static_cast<int>(sums >> kSumValence & field);
                    doubles = static_cast<int>(sums >> kSumDoubles & field);
                    vsum = static_cast<int>(sums >> kSumOrders & field);
                    linkornormal = (sums >> kSumOther & field) == 0;
                    nH = static_cast<int>(hsums & 0xffffu);
                    nonh = static_cast<int>(hsums >> 16);
                } else [[unlikely]] {
                    int64_t v64 = 0, vsum64 = 0;
                    for (uint32_t j = 0; j < nk; j++) {
                        const BondRec *brp = entry(bl[j]);
                        if (!brp) continue;
                        const BondRec &br = *brp;
                        const int nb = adj[nadj - 1].nb;
                        if (br.type & 2) {
                            v64 += br.order;
                            ndeg++;
                            if (br.order == 2) doubles++;
                        }
                        if (br.type != 1 && br.type != 2) linkornormal = false;
                        if (br.type == 2) vsum64 += br.order;
                        const uint32_t h = hc[static_cast<size_t>(nb)];
                        if (h == 1)
                            nH++;
                        else if (h)
                            nonh++;
                    }
                    v = order_sum(v64);
                    vsum = order_sum(vsum64);
                }
                if (hcount) {
                    // (each counted hydrogen's bond, a normal single bond to
                    // a hydrogen of the normal type, as a record's would add;
                    // a hydrogen of the records next to them, which the
                    // bracket could fold as well, takes the load again with
                    // every hydrogen a record, so that the fold keeps its
                    // order)
                    redo |= nH != 0;
                    ndeg += hcount;
                    v += hcount;
                    vsum += hcount;
                    nH += hcount;
                }
                const int n = static_cast<int>(nadj - first) + hcount;
                adjoff[a + 1] = static_cast<int>(nadj);
                AtomRec &r = at[a];
                r.hcount = hcount;
                const int heldv = r.valence;
                if (r.valence < 0) r.valence = v;
                r.ndeg = ndeg;
                r.twodoubles = doubles == 2 && ndeg == 2;
                maycumulate |= r.twodoubles;
                honly |= (r.element == 1) & (nonh == 0);
                if (!hdirect) continue;
                if (hin.normalonly && r.type != 1)
                    r.hneeded = 0;  // out of the count's scope: its default
                else if (!whole)  // (a bond the records leave out: counted from the atom's own bonds)
                    hdirect = count_hneeded(r.atom, r, hin, pty, pel, pbt, pbo);
                else if (!linkornormal)
                    hdirect = false;
                else
                    hneeded_light(r.atom, r, hin, n, nH, countv(r, heldv, vsum));
            }
        }
    }
    // (the counted hydrogens' scratch cells and their bonds' are no longer
    // read: cleared here)
    // (where the entries were copied, the bonds' cells were not written,
    // unless the indices went back for ring perception)
    if (bond_cells_)
        for (const WriterStore::CountedH &c : counted_) {
            reinterpret_cast<zkit_chemobj *>(c.atom)->scratch = empty;
            reinterpret_cast<zkit_chemobj *>(c.atom->bonds[0])->scratch = empty;
            redo |= c.heavy < 0;  // (a bond its other atom does not list)
        }
    else
        for (const WriterStore::CountedH &c : counted_) {
            reinterpret_cast<zkit_chemobj *>(c.atom)->scratch = empty;
            redo |= c.heavy < 0;
        }
    // (a marked allene or cumulene centre, see above; maycumulate tells
    // whether any atom is on exactly two double bonds)
    if (!counted_.empty() && anymark && maycumulate)
        for (size_t a = 0; a < na; a++) redo |= at_[a].twodoubles && at_[a].stereo != 0;
    if (redo) {
        no_counts_ = true;
        const bool ok = load();
        no_counts_ = false;
        return ok;
    }
    // A hydrogen on a bond besides the normal ones that the walk writes (a
    // negated query bond; a complex or ionic one when asked for or in
    // SMARTS) is no terminal hydrogen: folded into its normal neighbour's
    // count it would lose that bond ("CO[H]|OC" written "CO.CO").
    if (notplain) {
        const int extra = 0x100 | (p_.useextrabondtypes ? 0xC00 : 0) | (p_.smarts ? 0x400 : 0);
        for (size_t b = 0; b < nbd; b++) {
            const BondRec &br = bd_[b];
            if ((br.type & 2) || !(br.type & extra) || br.a0 < 0) continue;
            for (const int e : {br.a0, br.a1})
                if (at_[static_cast<size_t>(e)].element == 1) at_[static_cast<size_t>(e)].ndeg++;
        }
    }
    honly_ = honly;
    // An atom the rule leaves to a stored count: the property is computed.
    if (!hhn && !hdirect) {
        purge_hneeded_ = hhn = computed_ps(input(kInHNeeded), mo, 0, &phn, &after);
        for (AtomRec &r : at_) r.hneeded = hhn ? ival(phn, r.atom) : 0;
    }
    // Stereogenic flags matter only where a mark could be written.
    if (p_.usestereo && anymark && p_.checkstereo) {
        if (whole_list && marks_surely_stereogenic(mo)) {
            // (every mark is written, as with the flags: see
            // marks_surely_stereogenic)
            p_.checkstereo = 0;
        } else {
            // (its computation writes the stereogenic flags of atoms and bonds
            // alone, and the rings, aromaticity, geometry and other properties
            // it asks for write their own cells: none read by the passes; the
            // forced ring-label recompute numbers ring objects, not atoms.  An
            // edit of the atom or bond list meanwhile still takes the records
            // from the ranking, and so does a list not set up, whose setup (the
            // bonds' perception) would write bond types and orders.)
            const uint32_t amod = ens_->a.modcount, bmod = ens_->b.modcount;
            const bool setup = ens_->a.status.setup && ens_->b.status.setup;
            hstg = computed_ps(input(kInStereogenic), mo, 0, &pstg);
            if (!setup || ens_->a.modcount != amod || ens_->b.modcount != bmod) after = true;
            // Without stereogenic flags every stored mark is written.
            if (!hstg) p_.checkstereo = 0;
            if (hstg)
                for (AtomRec &r : at_)
                    if (r.stereo) r.stereogenic = ival(pstg, r.atom);
        }
    }
    // Allene perception only where a chain of cumulated double bonds can
    // have stereo: an atom whose normal bonds are exactly two double bonds,
    // both to atoms of valence 4 or more.  (Sulfonyl and nitro groups or
    // ketenes are no such chains; asking there would make the ring-skip
    // systems of the same molecule, and their brackets, depend on them.)
    if (!hallene && maycumulate) {
        bool cumulated = false;
        for (size_t a = 0; a < na && !cumulated; a++) {
            if (!at_[a].twodoubles) continue;
            bool goodends = true;
            for (int e = adjoff_[a]; e < adjoff_[a + 1]; e++) {
                const Adj &ad = adj_[static_cast<size_t>(e)];
                if (normal_bond(ad.bond) && at_[static_cast<size_t>(ad.nb)].valence < 4) goodends = false;
            }
            cumulated = goodends;
        }
        if (cumulated) {
            hallene = computed_ps(input(kInAllene), mo, 0, &pallene, &after);
            if (hallene)
                for (AtomRec &r : at_) r.allene = ival(pallene, r.atom);
        }
    }
    hallene_ = hallene;
    if (hallene) pallene_ = pallene;
    anymark_ = anymark;
    bool offered = false;  // (the records were offered to a ranking this call)
    if (p_.unique) {
        PropDefinitionP rps = input(kInRank);
        if (!rps) return ZBerror(ef_, 30, "ZBgetE_SMILES", 2) != 0;
        char **plist = ZBgetPropParameterFieldPtr(ZBPROP(rps->pid));
        if (!plist) return ZBerror(ef_, 30, "ZBgetE_SMILES", 3) != 0;
        // "useh" 0; the ranks leave out the marks that will not be written.
        // The list is rewritten only when it differs (most calls).
        const int cs = p_.checkstereo && hstg ? 1 : 0;
        const char *want = cs ? "checkstereo 1 useh 0" : "checkstereo 0 useh 0";
        const char *other = cs ? "checkstereo 0 useh 0" : "checkstereo 1 useh 0";
        if (!*plist || std::strcmp(*plist, want) != 0) {
            if (*plist && std::strcmp(*plist, other) == 0) {
                // (the other of the two lists: its one rewrite, the pair set
                // first and the rest as it was, gives this one, put in whole.
                // No new parameter generation: the generation tells that a
                // list's place may have moved, and this text goes where the
                // old one was; whoever keeps a finding over this list reads
                // its text again.)
                if (char *text = zb11::dup_text(want)) {
                    ZBfree(*plist);
                    *plist = text;
                }
            } else {
                ZBsetBooleanPropCompParameter(plist, "useh", 0);
                ZBsetBooleanPropCompParameter(plist, "checkstereo", cs);
            }
        }
        // (a very large structure's ranks, when this request writes them,
        // are read from the ranking's share: see zbrank::shared_ranks)
        const bool share = at_.size() > zbrank::kRankShareAtoms;
        // (the arrays and shares of a very large structure's ranking are
        // held until this call ends, as it reads the shares below)
        if (share || ens_->a.n > zbrank::kRankShareAtoms) [[unlikely]] {
            if (share) zbrank::drop_shared_ranks();
            zbrank::hold_large_arrays();
            ranking_held_ = give_back_ = true;
        }
        // (the records just read are offered to the ranking, which takes its
        // inputs from them where it would read the same cells; withdrawn
        // when the request returns, whatever its answer)
        struct Offer {
            bool on = false;
            ~Offer() {
                if (on) zbrank::withdraw_load();
            }
        };
        bool got, inrecords = false;
        {
            Offer offer;
            if (!after && whole_list) {
                zbrank::LoadShare ls;
                ls.ens = ens_;
                ls.atoms = reinterpret_cast<const char *>(at_.data());
                ls.natoms = na;
                ls.atomstride = sizeof(AtomRec);
                // (the fields read together lie side by side, as the ranking
                // takes them)
                static_assert(offsetof(AtomRec, element) == offsetof(AtomRec, type) + sizeof(int) &&
                              offsetof(AtomRec, charge) == offsetof(AtomRec, type) + 2 * sizeof(int) &&
                              offsetof(AtomRec, isotope) == offsetof(AtomRec, type) + 3 * sizeof(int) &&
                              offsetof(AtomRec, hcount) == offsetof(AtomRec, type) + 4 * sizeof(int) &&
                              offsetof(AtomRec, stereogenic) == offsetof(AtomRec, stereo) + sizeof(int) &&
                              offsetof(AtomRec, label) == offsetof(AtomRec, stereo) + 2 * sizeof(int) &&
                              offsetof(BondRec, a1) == offsetof(BondRec, a0) + sizeof(int) &&
                              offsetof(BondRec, type) == offsetof(BondRec, a0) + 2 * sizeof(int) &&
                              offsetof(BondRec, order) == offsetof(BondRec, a0) + 3 * sizeof(int));
                ls.aobj = offsetof(AtomRec, atom);
                ls.atype = offsetof(AtomRec, type);
                ls.amapping = offsetof(AtomRec, mapping);
                ls.astereo = offsetof(AtomRec, stereo);
                ls.hleaf = hleaf.data();
                ls.bonds = reinterpret_cast<const char *>(bd_.data());
                ls.nbonds = bd_.size();
                ls.bondstride = sizeof(BondRec);
                ls.bobj = offsetof(BondRec, bond);
                ls.ba0 = offsetof(BondRec, a0);
                ls.blabelstereo = offsetof(BondRec, labelstereo);
                ls.sty = pty.slot;
                ls.sel = pel.slot;
                ls.sch = pch.slot;
                ls.siso = hiso ? piso.slot : -1;
                ls.smap = hmap ? pmap.slot : -1;
                ls.slab = hlab ? plab.slot : -1;
                ls.sals = hals ? pals.slot : -1;
                ls.sstg = hstg ? pstg.slot : -1;
                ls.sbt = pbt.slot;
                ls.sbo = pbo.slot;
                ls.sbls = hbls ? pbls.slot : -1;
                ls.rankrec = reinterpret_cast<char *>(at_.data());
                ls.arank = offsetof(AtomRec, rank);
                if (!counted_.empty()) {
                    ls.hyd = reinterpret_cast<const char *>(counted_.data());
                    ls.nhyd = counted_.size();
                    ls.hstride = sizeof(WriterStore::CountedH);
                    ls.hobj = offsetof(WriterStore::CountedH, atom);
                }
                zbrank::offer_load(ls);
                offer.on = offered = true;
            }
            got = ZBneedPS(rps, mo, nullptr, NEED_PARAMCHECK, ef_, &prank) != 0;
            inrecords = offer.on && got && zbrank::ranks_in_records(ens_, prank.slot);
        }
        if (!got) return false;
        const int *shared = share && prank.slot >= 0 ? zbrank::shared_ranks(ens_, prank.slot, at_.size()) : nullptr;
        if (shared) {
            for (size_t i = 0; i < at_.size(); i++) at_[i].rank = shared[i];
        } else if (inrecords) {
            // (the ranking put each atom's rank in its record as it wrote
            // its cell)
        } else if (prank.slot >= 0) {
            const int rs = prank.slot;  // (read once: the stores cannot change it)
            // (from the last atom: the ranking wrote the cells from the
            // first, so that those it wrote last are still in the caches)
            for (size_t i = at_.size(); i-- > 0;) {
                AtomRec &r = at_[i];
                const zkit_chemobj *c = reinterpret_cast<const zkit_chemobj *>(r.atom);
                r.rank = rs < c->pvslot_alloc && c->pval ? c->pval[rs].l : 0;
            }
        } else {
            for (AtomRec &r : at_) r.rank = 0;
        }
    }
    // Ring bonds from the bonds themselves; the normal bonds as graph edges
    // serve the Kekule placement too (nothing changes them before it).
    // The ranking has just found them on the same bonds: taken from it when
    // its bonds are exactly these.
    // (and its Kekule bonds, when it found them too)
    // (the edges are then one per record of a normal type between two
    // atoms, but for bonds of hydrogens that the ranking's graph leaves out
    // as well, as a ranking that took the records offered takes them)
    if (!zbrank::shared_ring_edges(static_cast<int>(na), edges_, edgering_, kq_.kek, kek_ready_,
                                   offered && !rankedleaf ? static_cast<const void *>(bd_.data()) : nullptr))
        zbrank::ring_edges(static_cast<int>(na), edges_, edgering_);
    // (the bond pass set every record's flag false: only ring bonds, a
    // few of the edges, are written)
    {
        bool anyring = false, ringdouble = false;
        const uint8_t *const er = edgering_.data();
        const int *const wh = which_.data();
        const zbrank::Edge *const ep = edges_.data();
        BondRec *const bd = bd_.data();
        for (size_t i = 0, n = which_.size(); i < n; i++)
            if (er[i]) {
                bd[static_cast<size_t>(wh[i])].ring = true;
                anyring = true;
                ringdouble |= ep[i].order == 2;
            }
        any_ring_ = anyring;
        any_ring_double_ = ringdouble;
    }
    // (queries are never computed: none held when the count looked)
    if (hin.queries != 0) {
        load_queries();
    } else {
        aq_.clear();
        bq_.clear();
    }
    // Query hydrogens named by label.
    if (!p_.queryhatoms.empty()) {
        const char *s = p_.queryhatoms.c_str();
        while (*s) {
            while (*s && std::strchr(" \t\n\r\v\f\xA0", *s)) s++;
            if (!*s) break;
            char *end = nullptr;
            long lab = std::strtol(s, &end, 10);
            bool number = end != s && (!*end || std::strchr(" \t\n\r\v\f\xA0", *end));
            while (*s && !std::strchr(" \t\n\r\v\f\xA0", *s)) s++;
            if (!number) continue;
            for (AtomRec &r : at_)
                if (r.label == lab) {
                    r.queryh = true;
                    break;
                }
        }
    }
    return true;
}

// The fields of the A_QUERY and B_QUERY values, when they are valid.
void Writer::load_queries() {
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    PropAccess paq, pbq;
    aq_.clear();
    bq_.clear();
    if (valid_ps(input(kInQuery), mo, &paq) && paq.ps) {
        static const char *const names[9] = {"substituentcount", "neighborcount", "heterosubstituentcount",
                                             "ringsize", "hydrogencount", "repeat", "valencecount",
                                             "rbcount", "ringcount"};
        int64_t fm[9];
        for (int i = 0; i < 9; i++) fm[i] = ZBgetNamedCompoundFieldIndex(paq.ps, names[i]);
        const int64_t ftype = ZBgetNamedCompoundFieldIndex(paq.ps, "type");
        const int64_t fflags = ZBgetNamedCompoundFieldIndex(paq.ps, "flags");
        const int64_t flist = ZBgetNamedCompoundFieldIndex(paq.ps, "list");
        const int64_t fquery = ZBgetNamedCompoundFieldIndex(paq.ps, "query");
        const int64_t nf = paq.ps->cpdinfo.nfields;
        for (AtomRec &r : at_) {
            const PropValue *c = cell(paq, r.atom);
            if (!c || !c->c.fields || !c->c.fdata || c->c.fdata->nvec < 1) continue;
            const PropValue *f = c->c.fields;
            AtomQ q;
            if (ftype >= 0 && ftype < nf) q.kind = f[ftype].l;
            if (fflags >= 0 && fflags < nf) q.flags = f[fflags].u;
            for (int i = 0; i < 9; i++)
                if (fm[i] >= 0 && fm[i] < nf) q.mask[i] = f[fm[i]].u;
            if (flist >= 0 && flist < nf)
                for (uint32_t k = 0; k < f[flist].iv.size; k++) q.list.push_back(f[flist].iv.elements[k]);
            if (fquery >= 0 && fquery < nf) q.tree = static_cast<FeatureTreeP>(f[fquery].qt.tr);
            r.q = static_cast<int>(aq_.size());
            aq_.push_back(std::move(q));
        }
    }
    if (valid_ps(input(kInBondQuery), mo, &pbq) && pbq.ps) {
        const int64_t fflags = ZBgetNamedCompoundFieldIndex(pbq.ps, "flags");
        const int64_t forder = ZBgetNamedCompoundFieldIndex(pbq.ps, "order");
        const int64_t fring = ZBgetNamedCompoundFieldIndex(pbq.ps, "ringsize");
        const int64_t fcount = ZBgetNamedCompoundFieldIndex(pbq.ps, "ringcount");
        const int64_t fquery = ZBgetNamedCompoundFieldIndex(pbq.ps, "query");
        const int64_t nf = pbq.ps->cpdinfo.nfields;
        for (BondRec &r : bd_) {
            const PropValue *c = cell(pbq, r.bond);
            if (!c || !c->c.fields || !c->c.fdata || c->c.fdata->nvec < 1) continue;
            const PropValue *f = c->c.fields;
            BondQ q;
            if (fflags >= 0 && fflags < nf) q.flags = f[fflags].u;
            if (forder >= 0 && forder < nf) q.order = f[forder].u;
            if (fring >= 0 && fring < nf) q.ringsize = f[fring].u;
            if (fcount >= 0 && fcount < nf) q.ringcount = f[fcount].u;
            if (fquery >= 0 && fquery < nf) q.tree = static_cast<FeatureTreeP>(f[fquery].qt.tr);
            if (!q.flags && !q.order && !q.ringsize && !q.ringcount && !q.tree) continue;
            r.q = static_cast<int>(bq_.size());
            bq_.push_back(q);
        }
    }
}

// The symbol of a query atom by its kind ("type" of A_QUERY).
std::string Writer::query_symbol(const AtomRec &r) const {
    const AtomQ &q = aq_[static_cast<size_t>(r.q)];
    const bool open = aromaticity_open(r);
    const bool lower = r.arom == 1 || (q.flags & 0x30) == 0x10;
    auto entry = [&](int z) {
        std::string t;
        if (open || z <= 0 || z > ZB_MAXELEMENT || !eldata[z].symbol) {
            t = "#" + std::to_string(z);
        } else {
            t = eldata[z].symbol;
            if (lower)
                for (char &ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        return t;
    };
    auto metals = [] {
        std::string t;
        for (int z = 1; z <= 110 && z <= ZB_MAXELEMENT; z++)
            if (ZBelementIsMetal(z) && eldata[z].symbol) {
                if (!t.empty()) t += ',';
                t += eldata[z].symbol;
            }
        return t;
    };
    std::string t;
    switch (q.kind) {
        case 2: {
            bool prevexcl = false;
            for (size_t i = 0; i < q.list.size(); i++) {
                const int z = q.list[i];
                if (i) t += prevexcl ? "&" : ",";
                if (z < 0) t += '!';
                t += entry(z < 0 ? -z : z);
                prevexcl = z < 0;
            }
            return t.empty() ? "*" : t;
        }
        case 3:
            for (size_t i = 0; i < q.list.size(); i++) {
                const int z = q.list[i] < 0 ? -q.list[i] : q.list[i];
                if (i) t += '&';
                t += '!' + entry(z);
            }
            return t.empty() ? "*" : t;
        case 6: return "!#1";
        case 4: return "!#6&!#1";
        case 7: return "!#6";
        case 5: return "F,Cl,Br,I";
        case 17: return "F,Cl,Br,I,#1";
        case 8: return metals();
        case 16: return "H," + metals();
        default: break;
    }
    if (q.kind > 17 && !symbol_of(r).empty()) return std::string(symbol_of(r));
    return "*";
}

// The symbols of a bond with a query.
std::string Writer::query_bond(int b, const char *plain) {
    const BondRec &br = bd_[static_cast<size_t>(b)];
    const BondQ &q = bq_[static_cast<size_t>(br.q)];
    if (q.tree) {
        std::string t;
        if (!zb_smarts_encode_tree(q.tree, false, t, ef_)) {
            failed_ = true;
            return "";
        }
        return t;
    }
    const uint64_t f = q.flags;
    const bool ringbond = q.ringsize && !(q.ringsize & 7);
    const bool nonring = q.ringsize && !(q.ringsize & ~7ULL);
    const bool ringdemand = ringbond || nonring || q.ringcount;
    std::vector<std::string> parts;
    std::string e;
    if (f & 0x20) {
        if (!p_.smarts) e = "-,:";
    } else if (f & 0x10) {
        e = "=,:";
    } else if (f & 0x2000) {
        if (!ringdemand) e = "~";
    } else if ((q.order & 0xe) == 0xe) {
        if (!ringdemand) e = "~";
    } else if (q.order & 0xf) {
        for (int o = 0; o <= 3; o++)
            if (q.order & (1ULL << o)) {
                if (!e.empty()) e += ',';
                e += "|-=#"[o];
            }
    } else if (!(p_.smarts && (f & 0x800)) && !(f & 2)) {
        // (the implicit bond, single or aromatic, is written as nothing)
        e = plain;
    }
    if (!e.empty()) parts.push_back(e);
    if (!(f & 0x30) && (f & 6) != 6) {
        if (f & 2) parts.push_back(":");
        if (f & 4) parts.push_back("!:");
    }
    if (ringbond) parts.push_back("@");
    else if (nonring) parts.push_back("!@");
    else if (q.ringcount == 1) parts.push_back("!@");
    else if (q.ringcount && !(q.ringcount & 1)) parts.push_back("@");
    std::string t;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i) t += ';';
        t += parts[i];
    }
    return t;
}

// Aromaticity decides nothing but the brackets of aromatic atoms that use
// their lone pair (uses_epair_in_aromat) when aromatic symbols, SMARTS and
// queries are off; and only with the built-in definitions are the atoms
// that can be aromatic known beforehand (below).
bool Writer::aromaticity_may_wait(PropDefinitionP aps, PropDefinitionP tps) const {
    if (p_.usearo || p_.smarts || globcontrol.tracemask || globcontrol.maxrings <= 256) return false;
    // (the pi centres may be kept to normal atoms: only those are judged)
    bool normal = false;
    return plain_definition(aps, ZBgetRingProperties) &&
           plain_definition(input(kInRingAromatic), ZBgetRingProperties) &&
           plain_definition(input(kInPiCentre), ZBgetA_PICENTER, &normal, nullptr, tps);
}

// A carbon that no aromaticity rule counts as a pi centre: neutral, four
// single normal bonds and no free electrons (read where held, else by
// their rule, shell electrons less valence less charge).
inline bool Writer::surely_no_pi_centre(int x, const PropAccess *fe) const {
    const AtomRec &r = at_[static_cast<size_t>(x)];
    if (r.type != 1 || r.element != 6 || r.charge != 0) return false;
    int n = 0;
    for (int e = adjoff_[static_cast<size_t>(x)]; e < adjoff_[static_cast<size_t>(x) + 1]; e++) {
        const BondRec &br = bd_[static_cast<size_t>(adj_[static_cast<size_t>(e)].bond)];
        if (br.type != 2 || br.order != 1) return false;
        n++;
    }
    n += r.hcount;
    if (n != 4 ||
        adjoff_[static_cast<size_t>(x) + 1] - adjoff_[static_cast<size_t>(x)] + r.hcount != static_cast<int>(r.atom->nabonds))
        return false;
    if (fe) return ival(*fe, r.atom) == 0;
    return r.valence == 4;
}

// Whether some atom's brackets could depend on its aromaticity: a normal
// atom of the organic subset other than oxygen and sulphur, on a ring
// bond and outside the alternating systems, that could lie in an aromatic
// ring.  Every ring holding an atom that is no pi centre is not aromatic,
// so an atom is not aromatic when it is none, or when at most one of its
// ring-bond neighbours may be one (a ring through it holds two of them).
// Only structures of plain bonds and few independent rings are judged so
// (ring perception can fail on others, and the answer then differs).
// (seen: the lists as the caller saw them, nothing asked for since)
bool Writer::aromaticity_matters(SeenLists &seen) {
    if (!aq_.empty() || !bq_.empty()) return true;
    const int na = static_cast<int>(at_.size());
    // independent rings: bonds less atoms plus fragments
    if (!plain_bonds_) return true;
    if (!any_ring_) return false;
    // (-1: a root; set by one memset, as most atoms stay roots; the room is
    // that of closing_distance's queue, which empties it before its use)
    std::vector<int> &up = cqueue_;
    fill_first(up, static_cast<size_t>(na), 0xff);
    auto root = [&](int a) {
        while (up[static_cast<size_t>(a)] >= 0) {
            const int p = up[static_cast<size_t>(a)], g = up[static_cast<size_t>(p)];
            if (g < 0) return p;
            a = up[static_cast<size_t>(a)] = g;
        }
        return a;
    };
    // (bonds on no ring close no cycle)
    int cycles = 0;
    for (const BondRec &br : bd_) {
        if (!br.ring) continue;
        const int x = root(br.a0), y = root(br.a1);
        if (x == y)
            cycles++;
        else
            up[static_cast<size_t>(x)] = y;
    }
    if (cycles > 8) return true;
    if (!cycles) return false;
    // inputs of the free electrons: held, or by their rule
    PropAccess fe;
    zkit_majorobj *const mo = reinterpret_cast<zkit_majorobj *>(ens_);
    // (both inputs are the atoms': read in place as the requests' fast path
    // reads them, the lists seen once by the caller)
    const bool hfe = valid_ps(seen, input(kInFreeElectrons), mo, &fe);
    bool normal = false;
    // (the answers asked for the count of hydrogens already, when it did)
    PlainRules &pr = plain_rules_;
    if (!hfe) {
        if (pr.fe < 0) pr.fe = plain_definition(input(kInFreeElectrons), ZBgetA_FREE_ELECTRONS);
        if (!pr.fe) return true;
        if (pr.se < 0) pr.se = plain_definition(input(kInShellElectrons), ZBgetTableProp);
        if (!pr.se) return true;
        if (pr.val < 0) pr.val = plain_definition(input(kInValence), ZBgetAtomProperties, &normal);
        if (!pr.val) return true;
    }
    PropAccess pic;
    if (valid_ps(seen, input(kInPiCentre), mo, &pic)) return true;
    arom_inputs_ = true;
    arom_hfe_ = hfe;
    if (hfe) arom_fe_ = fe;
    // (num: -1 not judged yet, -2 no pi centre, 0 not reached, else the
    // depth-first number below; only atoms on ring bonds are judged, each
    // once; its room only grows, the first na set by bytes)
    std::vector<int> &num = st_.pinum, &low = st_.pilow;
    fill_first(num, static_cast<size_t>(na), 0xff);
    // (atoms on the bonds the canonical placement may move, as it finds them:
    // each is on a double ring bond, so may be a pi centre, and is judged so
    // at once)
    std::vector<uint8_t> &flex = kekflex_;
    fill_first(flex, static_cast<size_t>(na), 0);
    if (p_.unique) {
        std::vector<uint8_t> &kek = kekule_bonds();
        // (through locals: the byte stores could change any array's own
        // fields as the compiler sees them)
        const uint8_t *const kp = kek.data();
        const zbrank::Edge *const ep = edges_.data();
        uint8_t *const fp = flex.data();
        int *const np = num.data();
        for (size_t i = 0, n = kek.size(); i < n; i++)
            if (kp[i]) {
                const size_t u = static_cast<size_t>(ep[i].u), v = static_cast<size_t>(ep[i].v);
                fp[u] = fp[v] = 1;
                np[u] = np[v] = 0;
            }
    }
    const PropAccess *pfe = hfe ? &fe : nullptr;
    auto state = [&](int a) __attribute__((always_inline)) {
        int &n = num[static_cast<size_t>(a)];
        if (n == -1) n = surely_no_pi_centre(a, pfe) ? -2 : 0;
        return n;
    };
    // (hydrogens of the normal type, as the load marked them in the
    // neighbours' parts, are never judged; the ring bonds are walked, and
    // an atom's count is that of its ring bonds to atoms that may be pi
    // centres, kept only while it may be one itself: the first judged atom
    // to reach two decides; a bond neither of whose atoms is judged is
    // passed over, so the atoms of the alternating systems alone are never
    // examined)
    const uint32_t *const hc = hclass_.data();
    const AtomRec *const at = at_.data();
    const uint8_t *const fx = flex.data();
    auto judged = [&](int a) __attribute__((always_inline)) {
        if (fx[a] || (hc[a] & 1)) return false;
        const AtomRec &r = at[a];
        if (r.type != 1) return false;
        switch (r.element) {
            case 5: case 6: case 7: case 9: case 15: case 17: case 35: case 53: return true;
            default: return false;
        }
    };
    if (low.size() < static_cast<size_t>(na)) low.resize(static_cast<size_t>(na));  // (read only where set below)
    fill_first(low, static_cast<size_t>(na), 0);
    int *const mayhave = low.data();
    bool any = false;
    for (const BondRec &br : bd_) {
        if (!br.ring) continue;
        const int u = br.a0, v = br.a1;
        const bool ju = judged(u), jv = judged(v);
        if (!ju && !jv) continue;
        // (the judged atom first: where it is no pi centre, the other's
        // answer is not needed)
        const int f = ju ? u : v, o = ju ? v : u;
        if (state(f) != 0 || state(o) != 0) continue;
        if ((ju && ++mayhave[u] > 1) || (jv && ++mayhave[v] > 1)) {
            any = true;
            break;
        }
    }
    if (!any) return false;
    // Where some atom passes, the closer test: an atom is aromatic only on a
    // cycle of ring bonds between atoms that may be pi centres, i.e. on such
    // a bond that is no bridge of the graph they make (found by depth-first
    // numbers and low points, without recursion).  So a ring atom cut off by
    // saturated carbons on every way round ("c1ccc2c(c1)CCc1ccccc1N2") is not.
    std::vector<uint8_t> &cyc = st_.picycle;
    fill_first(cyc, static_cast<size_t>(na), 0);
    // (the stack holds each atom at most once: written through room for
    // every atom, which only grows)
    std::vector<PiFrame> &stackroom = st_.pistack;
    if (stackroom.size() < static_cast<size_t>(na)) stackroom.resize(static_cast<size_t>(na));
    PiFrame *const stack = stackroom.data();
    size_t depth = 0;
    int count = 0;
    {
        // (the arrays read through locals: the byte stores of the cycle
        // marks could change any array's own fields as the compiler sees
        // them)
        const int *const ao = adjoff_.data();
        const Adj *const adp = adj_.data();
        const BondRec *const bdp = bd_.data();
        int *const np = num.data(), *const lp = low.data();
        uint8_t *const cp = cyc.data();
        // (as state above, through the local)
        auto pstate = [&](int a) __attribute__((always_inline)) {
            int &n = np[a];
            if (n == -1) n = surely_no_pi_centre(a, pfe) ? -2 : 0;
            return n;
        };
        for (size_t bi = 0, nb = bd_.size(); bi < nb; bi++) {
            const BondRec &sb = bdp[bi];
            const int s = sb.a0;
            if (!sb.ring || pstate(s)) continue;
            np[s] = lp[s] = ++count;
            stack[0] = {s, ao[s], -1};
            depth = 1;
            while (depth) {
                PiFrame &f = stack[depth - 1];
                const int v = f.atom;
                if (f.next < ao[v + 1]) {
                    const Adj &ad = adp[f.next++];
                    const int w = ad.nb;
                    if (ad.bond == f.via || !bdp[ad.bond].ring) continue;
                    const int nw = pstate(w);
                    if (nw < 0) continue;
                    if (nw) {
                        // (a bond back to an atom met before closes a cycle)
                        lp[v] = std::min(lp[v], nw);
                        cp[v] = cp[w] = 1;
                        continue;
                    }
                    np[w] = lp[w] = ++count;
                    stack[depth++] = {w, ao[w], ad.bond};
                    continue;
                }
                if (--depth == 0) break;
                const int p = stack[depth - 1].atom;
                lp[p] = std::min(lp[p], lp[v]);
                if (lp[v] <= np[p]) cp[p] = cp[v] = 1;
            }
        }
    }
    for (int a = 0; a < na; a++) {
        const AtomRec &r = at_[static_cast<size_t>(a)];
        if (r.type != 1 || flex[static_cast<size_t>(a)] || !cyc[static_cast<size_t>(a)]) continue;
        switch (r.element) {
            case 5: case 6: case 7: case 9: case 15: case 17: case 35: case 53: return true;
            default: continue;
        }
    }
    return false;
}

// The aromatic atoms of a structure whose rings are cycles of their own:
// every atom on ring bonds is on exactly two, to two other atoms, and no
// ring atom is charged.  False (nothing set) where that does not hold or an
// input is held or not given by its plain rule; then they are computed.
//
// Why this is the computation's answer.  Each ring component is then one
// cycle; the ring list holds exactly these cycles (the smallest set of
// rings is the cycles themselves, and no two share an atom or bond, so no
// further ring is made of them), and the bonds of the counted rings are
// the writer's ring bonds.  The aromaticity test then looks at each cycle
// alone: marks from other rings never reach its atoms, no atom carries the
// mark of an aromatic ring while it is examined, and no ring bond of its
// atoms other than its own edges exists.  So with no charge on the cycle:
// - a cycle with an atom that is no pi centre (no free electron, no pair
//   on an atom other than carbon, no multiple bond) is not aromatic;
// - an excluded element (group above 16, a metal), a third atom heavier
//   than neon, with "strict" a heavy atom on two multiple bonds, or a
//   neutral sulphur on a multiple edge of the cycle make it not aromatic;
// - an atom on a multiple edge gives one electron; else an atom other than
//   carbon, silicon, boron and germanium with free electrons gives them, up
//   to two (two are a pair), except in model 2; else in model 1 a carbon
//   that is a pi centre on exactly one multiple bond (off the cycle, as its
//   edges are single here) gives one electron where the partner is carbon
//   or "exodb1pe" is on, none otherwise; any other atom leaves the cycle
//   undecided in both stages, so not aromatic;
// - the cycle is aromatic when the electrons are 2 modulo 4 and it has
//   fewer than 11 atoms, or in model 1 when it has 5 or 6 atoms, some pair,
//   and 7 or 8 electrons (the rule of the second stage); otherwise not
//   (4 modulo 4 makes the smaller ones antiaromatic, which is not 1).
// The order of the atoms and of the cycles decides nothing of this.
// What both of the writer's own aromaticity roads read besides the records:
// the pi centres and the bonds' ring counts by their rules, the free
// electrons held (hfe, in fe) or by theirs (shell electrons less valence).
// (the pi centres and free electrons as aromaticity_matters() found them,
// where it looked)  False where the structure is left to the ring
// aromaticity.
bool Writer::ring_rule_inputs(zkit_majorobj *mo, PropAccess &fe, bool &hfe) {
    PropAccess pac;
    if ((!arom_inputs_ && valid_ps(input(kInPiCentre), mo, &pac)) ||
        valid_ps(input(kInRingCount), mo, &pac))
        return false;
    {
        PropDefinitionP rc = input(kInRingCount);
        if (!rc || rc->pftype != PF_C ||
            __atomic_load_n(&rc->computefunc, __ATOMIC_RELAXED) != ZBgetRingProperties) return false;
    }
    hfe = arom_inputs_ ? arom_hfe_ : valid_ps(input(kInFreeElectrons), mo, &fe);
    if (arom_inputs_ && hfe) fe = arom_fe_;
    PlainRules &pr = plain_rules_;
    if (!hfe) {
        bool normal = false;
        if (pr.fe < 0) pr.fe = plain_definition(input(kInFreeElectrons), ZBgetA_FREE_ELECTRONS);
        if (!pr.fe) return false;
        if (pr.se < 0) pr.se = plain_definition(input(kInShellElectrons), ZBgetTableProp);
        if (!pr.se) return false;
        if (pr.val < 0) pr.val = plain_definition(input(kInValence), ZBgetAtomProperties, &normal);
        if (!pr.val) return false;
    }
    return true;
}

// A switch of the ring aromaticity ("strict" or "exodb1pe"), read the first
// time a rule asks (v: -1 until then).
bool switch_on(int &v, const char *name) {
    if (v < 0) {
        PropDefinitionP rps = zbrank::definition(ZBNAME("R_AROMATIC"));
        char **pp = rps ? ZBgetPropParameterFieldPtr(ZBPROP(rps->pid)) : nullptr;
        const zkring::RingSwitch which =
            std::strcmp(name, "strict") == 0 ? zkring::RingSwitch::kStrict : zkring::RingSwitch::kExodb1pe;
        v = zkring::ring_switch(pp ? *pp : nullptr, which) ? 1 : 0;
    }
    return v != 0;
}

// The marks an atom of a fused component holds once marked: a pair (a
// hetero atom with two or more electrons and no ring double bond), and the
// electrons it gives (2 for a pair, 0 for model 1's carbon on its exocyclic
// double bond, else 1); fixed by the atom.
inline void first_marks(const RingAtomIn &d, int model, bool &pairmark, int8_t &markede) {
    const bool hetero = model != 2 && d.F > 0 && d.Z != 6 && d.Z != 14 && d.Z != 5 && d.Z != 32;
    const bool pair = d.endo == 0 && hetero && d.F >= 2;
    const bool exo = d.endo == 0 && !hetero && model == 1 && d.Z == 6 && d.pic && d.exob == 1;
    pairmark = pair;
    markede = static_cast<int8_t>(pair ? 2 : exo ? 0 : 1);
}

// A ring's examination in a stage with the atoms `marked` holds marked: 0
// left for later, 1 aromatic (marking its atoms), 2 aromatic without
// marking, 3 antiaromatic (shared by the fused roads).
template <class RingT>
int examine_ring(const RingT &rg, unsigned marked, int stage, int model, const bool *pairmark, const int8_t *markede,
                 const RingAtomIn *in, int &strict) {
    const int n = rg.n, stopbit = 1 << stage;
    int e = 0, p = 0, a = 0, xc = 0;
    int o = 0;
    for (int i = 0; i < n; i++) {
        const size_t si = static_cast<size_t>(i);
        const int k = rg.at[si];
        if (marked >> k & 1) {
            e += markede[static_cast<size_t>(k)];
            if (pairmark[static_cast<size_t>(k)] && (!switch_on(strict, "strict") || in[static_cast<size_t>(k)].multiple)) p++;
            a++;
            continue;
        }
        if (rg.stop[si] & stopbit) return o;
        e += rg.ue[si];
        p += rg.up[si];
        xc += rg.uxc[si];
    }
    if (e % 4 == 2) {
        if (n < 11 || a >= 2) o = 1;
    } else if (e % 4 == 0 && model != 1) {
        if (n < 7) o = 3;
    } else if (stage == 1 && model == 1) {
        if (((n == 5 || n == 6) && p >= 1 && (e == 7 || e == 8)) || (n == 6 && xc == 1 && a == 3 && e == 5)) o = 2;
    }
    return o;
}

// What each atom of ring rg gives while unmarked (electrons, a pair, an
// exocyclic count, whether it leaves the ring for later in stage 0 and in
// stage 1), and whether no order classifies the ring: an atom that is no pi
// centre, an excluded element, a third atom heavier than neon (heavy counts
// them from 0), with "strict" a heavy atom on two multiple bonds, or an
// uncharged sulphur on a multiple edge.  In model 0 an atom whose ring
// double bond is an edge of another ring only gives one where moves_in(i)
// finds a Kekule form with the bond on one of its edges of rg.
template <class RingT, class Moves>
void unmarked_gifts(RingT &rg, const RingAtomIn *in, int model, int &strict, int &heavy, Moves moves_in) {
    for (int i = 0; i < rg.n; i++) {
        const size_t si = static_cast<size_t>(i);
        const RingAtomIn &d = in[static_cast<size_t>(rg.at[si])];
        const bool ringdb = rg.edge[si] >= 2 || rg.edge[static_cast<size_t>((i + rg.n - 1) % rg.n)] >= 2;
        if (d.Z > 10) heavy++;
        if (!d.pic || d.excluded || heavy >= 3 || (d.Z > 10 && d.multiple > 1 && switch_on(strict, "strict")) || (ringdb && d.Z == 16))
            rg.never = true;
        int ue = 0, up = 0, uxc = 0, stop = 0;
        if (ringdb) {
            ue = 1;
        } else if (model != 2 && d.F > 0 && d.Z != 6 && d.Z != 14 && d.Z != 5 && d.Z != 32) {
            ue = std::min(d.F, 2);
            up = ue == 2 ? 1 : 0;
            uxc = model == 1 && d.exob == 1 ? 1 : 0;
        } else if (model == 1 && d.Z == 6 && d.pic) {
            ue = d.endo + d.exoe;
            if (d.exob == 1)
                uxc = 1;
            else
                stop = d.endo >= 1 ? 1 : 3;
        } else if (model == 0 && d.endo >= 1 && moves_in(i)) {
            ue = 1;
        } else {
            stop = 3;
        }
        rg.ue[si] = static_cast<int8_t>(ue);
        rg.up[si] = static_cast<int8_t>(up);
        rg.uxc[si] = static_cast<int8_t>(uxc);
        rg.stop[si] = static_cast<int8_t>(stop);
    }
}

// What the ring rules read of the atom of record a.
void Writer::read_ring_atom(RingAtomIn &d, int a, const PropAccess &fe, bool hfe, int model, int &exodb1pe) const {
    const AtomRec &r = at_[static_cast<size_t>(a)];
    d.atom = a;
    d.Z = r.element;
    d.F = hfe ? ival(fe, r.atom) : order_sum(int64_t{eldata[d.Z].shellelectrons} - r.valence);
    d.multiple = d.endo = d.exob = d.exoe = 0;
    for (int k = adjoff_[static_cast<size_t>(a)]; k < adjoff_[static_cast<size_t>(a) + 1]; k++) {
        const Adj &ad = adj_[static_cast<size_t>(k)];
        const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
        if (br.order <= 1) continue;
        d.multiple++;
        if (br.ring) {
            d.endo++;
        } else {
            d.exob++;
            // (read by model 1's carbon rule only)
            if (model == 1 && (at_[static_cast<size_t>(ad.nb)].element == 6 || switch_on(exodb1pe, "exodb1pe"))) d.exoe++;
        }
    }
    d.pic = d.F == 1 || (d.F > 1 && d.Z != 6) || d.multiple > 0;
    d.excluded = eldata[d.Z].group > 16 || ZBelementIsMetal(d.Z);
}

// The fused roads' search of Kekule forms, per thread (asked only under the
// default model).
constinit zkit::PerThread<zkring::KekuleScratch> kekule_search;

// Whether a Kekule form of the component puts the double bond of position x
// on its bond to position z (out of line: model 0 only).
[[gnu::noinline, gnu::cold]] bool component_move(const struct ComponentKekule &g, int nc, int x, int z);

// The Kekule graph of a ring component of at most 32 atoms, by component
// position (pos): the atoms on one multiple bond, a double ring bond, with
// their partners, and their ring bonds of order 1 or 2 to one another; made
// the first time a model-0 ring rule asks whether a double bond moves.
// A graph with more bonds than nb holds (atoms of many ring bonds) is not
// made: full, and no bond is taken to move.
struct ComponentKekule {
    std::array<int, 33> off;
    std::array<int, 96> nb;
    std::array<int, 32> mate;
    bool ready = false, full = false;
};

bool component_move(const ComponentKekule &g, int nc, int x, int z) {
    return zkring::kekule_move(nc, g.off.data(), g.nb.data(), g.mate.data(), x, z, kekule_search.get());
}

template <class RingT, class Seen>
bool Writer::ring_edge_takes_bond(ComponentKekule &kg, const int *comp, int nc, const RingAtomIn *in, const Seen *sp,
                                  const RingT &rg, int i) const {
    if (!kg.ready) component_kekule(kg, comp, nc, in, [sp](int a) { return sp[static_cast<size_t>(a)] - 1; });
    if (kg.full) return false;
    for (int side : {(i + 1) % rg.n, (i + rg.n - 1) % rg.n})
        if (component_move(kg, nc, rg.at[static_cast<size_t>(i)], rg.at[static_cast<size_t>(side)])) return true;
    return false;
}

template <class Pos>
void Writer::component_kekule(ComponentKekule &g, const int *comp, int nc, const RingAtomIn *in, Pos pos) const {
    // (the graph's bonds are the ring bonds; its atoms by component position)
    int m = 0;
    g.full = !zkring::make_kekule_graph(
        nc, g.mate.data(), g.off.data(), [&](int k) { return in[k].multiple == 1 && in[k].endo == 1; },
        [&](int k, auto &&f) {
            const int a = comp[k];
            for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) {
                const Adj &ad = adj_[static_cast<size_t>(e)];
                const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
                if (br.ring) f(pos(ad.nb), br.order);
            }
        },
        [&](int q) {
            if (m == static_cast<int>(g.nb.size())) [[unlikely]]
                return false;
            g.nb[static_cast<size_t>(m++)] = q;
            return true;
        });
    g.ready = true;
}

bool Writer::lone_cycles_aromaticity() {
    // (the adjacency and the bond records read through locals: the byte
    // stores below could change any array's own fields as the compiler
    // sees them)
    const int *const ao = adjoff_.data();
    const Adj *const adp = adj_.data();
    const BondRec *const bdp = bd_.data();
    if (!aq_.empty() || !bq_.empty() || !plain_bonds_ || !(globcontrol.ringbondtypes & 2)) return false;
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    const int na = static_cast<int>(at_.size());
    // The ring atoms, each on two ring bonds to two other atoms, uncharged,
    // of the normal type, all of its bonds in the records.  (The counts of
    // the atoms passed are kept for the fused-pair road: each passes its
    // first test as well.)
    std::vector<int> &deg = st_.pinum;
    if (deg.size() < static_cast<size_t>(na)) deg.resize(static_cast<size_t>(na));
    for (int a = 0; a < na; a++) {
        ring_counted_ = a;
        const int e0 = ao[a], e1 = ao[a + 1];
        int nring = 0, first = -1;
        for (int e = e0; e < e1; e++) {
            const Adj &ad = adp[e];
            if (!bdp[ad.bond].ring) continue;
            if (++nring == 1)
                first = ad.nb;
            else if (nring > 2 || ad.nb == first)
                return false;
        }
        deg[static_cast<size_t>(a)] = nring;
        if (!nring) continue;
        const AtomRec &r = at_[static_cast<size_t>(a)];
        if (nring != 2 || r.type != 1 || r.charge != 0 || r.element < 1 || r.element > ZB_MAXELEMENT ||
            e1 - e0 + r.hcount != static_cast<int>(r.atom->nabonds))
            return false;
    }
    ring_counted_ = na;
    // The inputs the rules read besides the records.
    PropAccess fe;
    bool hfe = false;
    if (!ring_rule_inputs(mo, fe, hfe)) return false;
    // (the switches of the ring aromaticity, read where a rule asks)
    int strict = -1, exodb1pe = -1;
    const int model = globcontrol.aromaticitymodel;
    // Each cycle walked once from its first atom (seen: 1 walked).
    std::vector<uint8_t> &seen = st_.picycle;
    fill_first(seen, static_cast<size_t>(na), 0);
    std::vector<int> &cycle = cqueue_;
    auto unset = [&]() {
        for (AtomRec &r : at_) r.arom = 0;
        return false;
    };
    unset();
    int cycles = 0;
    for (int s = 0; s < na; s++) {
        if (seen[static_cast<size_t>(s)]) continue;
        int e0 = ao[s], via = -1;
        while (e0 < ao[s + 1] && !bdp[adp[e0].bond].ring) e0++;
        if (e0 == ao[s + 1]) continue;  // on no ring
        // (few cycles, as the screen judges: the construction refuses a list
        // past its limit of rings, and the aromaticity is not computed then)
        if (++cycles > 8) return unset();
        cycle.clear();
        bool aromatic = true;
        int e = 0, pairs = 0, heavy = 0;
        for (int x = s;;) {
            seen[static_cast<size_t>(x)] = 1;
            cycle.push_back(x);
            const AtomRec &r = at_[static_cast<size_t>(x)];
            const int Z = r.element;
            // its bonds: multiple ones, multiple ring edges, the next atom
            int multiple = 0, next = -1, nextvia = -1, exo = 0;
            bool ringdb = false;
            for (int k = ao[x]; k < ao[x + 1]; k++) {
                const Adj &ad = adp[k];
                const BondRec &br = bdp[ad.bond];
                if (br.order > 1) {
                    multiple++;
                    if (br.ring)
                        ringdb = true;
                    else
                        exo += at_[static_cast<size_t>(ad.nb)].element == 6 || switch_on(exodb1pe, "exodb1pe") ? 1 : 0;
                }
                if (br.ring && ad.bond != via && next < 0) next = ad.nb, nextvia = ad.bond;
            }
            if (aromatic) {
                const int F = hfe ? ival(fe, r.atom) : order_sum(int64_t{eldata[Z].shellelectrons} - r.valence);
                const bool pic = F == 1 || (F > 1 && Z != 6) || multiple > 0;
                const int G = eldata[Z].group;
                if (!pic || G > 16 || ZBelementIsMetal(Z) || (Z > 10 && ++heavy >= 3) ||
                    (Z > 10 && multiple > 1 && switch_on(strict, "strict"))) {
                    aromatic = false;
                } else if (ringdb) {
                    if (Z == 16) aromatic = false;
                    e++;
                } else if (model != 2 && F > 0 && Z != 6 && Z != 14 && Z != 5 && Z != 32) {
                    const int c = std::min(F, 2);
                    e += c;
                    if (c == 2) pairs++;
                } else if (model == 1 && Z == 6 && multiple == 1) {
                    e += exo;
                } else {
                    aromatic = false;  // undecided in both stages
                }
            }
            via = nextvia;
            x = next;
            if (x == s) break;
            if (x < 0 || seen[static_cast<size_t>(x)]) return unset();  // (no cycle: not the shape above)
        }
        const size_t n = cycle.size();
        if (n < 3) return unset();
        if (aromatic && ((e % 4 == 2 && n < 11) || (model == 1 && (n == 5 || n == 6) && pairs >= 1 && (e == 7 || e == 8))))
            for (int x : cycle) at_[static_cast<size_t>(x)].arom = 1;
    }
    return true;
}

// The aromatic atoms of a structure whose ring components are each a cycle
// of its own or two rings fused at one bond (two adjacent atoms on three
// ring bonds, the others on two), of at most 14 atoms each, with at most
// eight rings in all; every ring atom is uncharged, of the normal type,
// with all of its bonds in the records, and each of the two atoms at a
// fusion a carbon without a multiple bond off the rings, or an atom of
// another element on no multiple bond.  False (nothing set) where
// that does not hold or an input is held or not given by its plain rule;
// then they are computed.
//
// Why this is the computation's answer.  The inputs are those of
// lone_cycles_aromaticity, read the same way, and with uncharged atoms on
// normal bonds the pi-centre rule is the one written there.  The only
// cycles of a fused pair are its two rings A and B and their envelope E
// (all of its atoms, without the shared bond): the smallest set of rings is
// {A, B} (E is larger than each), and whatever the ring-set mode adds can
// only be E.  So the ring list holds A and B, perhaps E, and the cycles of
// the other components, in an order this function does not know.  It does
// not need to: the classification below is done for every order of {A, B}
// and of {A, B, E}, and the answer is taken only when all of them give the
// same aromatic atoms (else the rings are computed).  The counted rings
// include A and B, so the bonds of the counted rings are the writer's ring
// bonds, as the model-1 rules read them.  Components share no atom: a
// ring's outcome reads only the marks of its own atoms, and a classified
// ring sends back only the rings through its atoms, so each component is
// classified as if alone, its rings in their order of the list.
//
// Each ring is examined as the computation examines it, rule by rule for
// uncharged atoms: the excluded elements, a third atom heavier than neon,
// with "strict" a heavy atom on two multiple bonds; an atom marked by an
// aromatic ring gives two electrons with its pair mark (and counts as a
// pair unless "strict" without a multiple bond), else one unless marked as
// exocyclic; then a multiple edge of the ring gives one (a neutral sulphur
// there excludes the ring); an atom other than carbon, silicon, boron and
// germanium with free electrons gives them up to two (two mark a pair)
// except in model 2, and in model 1 counts one exocyclic multiple bond;
// in model 1 a carbon that is a pi centre gives one for each ring multiple
// bond and for each other one to carbon or with "exodb1pe", is marked as
// exocyclic on exactly one other, and passes in the second stage on a ring
// multiple bond; in model 0 an atom whose one double bond is an edge of
// another ring only gives one when another Kekule form of the structure has
// that bond on one of its edges in this ring (a search in the component:
// the forms differ on cycles of alternating bonds, all of ring bonds); any
// other atom leaves the ring for later.  A ring is
// aromatic with 2 electrons modulo 4 (and marks its atoms), antiaromatic
// with 0 modulo 4 under six atoms outside model 1; in model 1's second
// stage a five- or six-ring with a pair and 7 or 8 electrons, or a six-ring
// with one exocyclic atom, three marked atoms and 5 electrons, is aromatic
// without marking.  Rings are taken in the two stages, always the first of
// the order that can be, and those through the atoms of a classified ring
// (every ring of a component) again.  No ring has more than 14 atoms, so no
// annulene mark is made.
//
// The order of the atoms within a ring does not matter.  Only where a ring
// is left for later, or excluded, depends on it; a ring with an excluded,
// heavy or strict atom, or with an uncharged sulphur on one of its multiple
// edges, is never classified in any order (such a sulphur, at no fusion,
// has that edge in every ring through it, so no ring marks it first).  The
// pair and exocyclic marks a partial examination leaves are read only once
// their atom is marked, and an atom is marked first by a ring examined in
// full with it unmarked, which gives it the same marks: an atom at no
// fusion has the same two ring edges in each of its rings, the fusion
// carbons take no mark of either kind, and a fusion atom of another element
// has no multiple edge in any ring (it is on no multiple bond), so that
// every ring gives it the same pair mark and no exocyclic one.  The sums do
// not depend on order.
bool Writer::fused_pairs_aromaticity() {
    // (the adjacency and the bond records read through locals: the byte
    // stores below could change any array's own fields as the compiler
    // sees them)
    const int *const ao = adjoff_.data();
    const Adj *const adp = adj_.data();
    const BondRec *const bdp = bd_.data();
    if (!aq_.empty() || !bq_.empty() || !plain_bonds_ || !(globcontrol.ringbondtypes & 2)) return false;
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    const int na = static_cast<int>(at_.size());
    constexpr int kMost = 14;  // atoms of a component
    // The ring atoms by their ring bonds: two, or three at a fusion.
    // (the atoms the lone-cycle road counted have two ring bonds or none)
    std::vector<int> &deg = st_.pinum;
    if (deg.size() < static_cast<size_t>(na)) deg.resize(static_cast<size_t>(na));
    bool fused = false;
    for (int a = ring_counted_; a < na; a++) {
        const int e0 = ao[a], e1 = ao[a + 1];
        int nring = 0;
        for (int e = e0; e < e1; e++)
            if (bdp[adp[e].bond].ring) nring++;
        deg[static_cast<size_t>(a)] = nring;
        if (!nring) continue;
        const AtomRec &r = at_[static_cast<size_t>(a)];
        if (nring > 3 || r.type != 1 || r.charge != 0 || r.element < 1 || r.element > ZB_MAXELEMENT ||
            e1 - e0 + r.hcount != static_cast<int>(r.atom->nabonds))
            return false;
        if (nring == 3) {
            // (a carbon on no multiple bond off the rings, another atom on
            // no multiple bond at all)
            for (int e = e0; e < e1; e++) {
                const BondRec &br = bdp[adp[e].bond];
                if (br.order > 1 && (!br.ring || r.element != 6)) return false;
            }
            fused = true;
        }
    }
    // (every atom counted and passed: the fused-system road takes the counts)
    ring_counted_ = na;
    if (!fused) return false;
    PropAccess fe;
    bool hfe = false;
    if (!ring_rule_inputs(mo, fe, hfe)) return false;
    int strict = -1, exodb1pe = -1;
    const int model = globcontrol.aromaticitymodel;
    using In = RingAtomIn;
    std::array<In, kMost> in{};
    // A ring: its atoms (component positions) in cyclic order and the order
    // of the bond from each to the next.
    struct Ring {
        std::array<int8_t, kMost> at{}, edge{};
        int n = 0;
        // What each atom gives while unmarked: electrons, a pair, an
        // exocyclic count, and whether it leaves the ring for later in
        // stage 0 and in stage 1 (bit 0, bit 1).
        std::array<int8_t, kMost> ue{}, up{}, uxc{}, stop{};
        bool never = false;  // no order classifies the ring (see below)
        unsigned mask = 0;   // its atoms, by component position
    };
    std::array<Ring, 3> rings;
    // (seen: an atom's position in its component plus one, 0 not reached)
    std::vector<uint8_t> &seen = st_.picycle;
    fill_first(seen, static_cast<size_t>(na), 0);
    std::array<int, kMost> comp{};
    auto unset = [&]() {
        for (AtomRec &r : at_) r.arom = 0;
        return false;
    };
    unset();
    int nrings = 0;
    // The bond of the records between two atoms, -1 without one.
    auto bond_to = [&](int a, int b) {
        for (int k = ao[a]; k < ao[a + 1]; k++)
            if (adp[k].nb == b && bdp[adp[k].bond].ring)
                return adp[k].bond;
        return -1;
    };
    for (int s = 0; s < na; s++) {
        if (seen[static_cast<size_t>(s)] || !deg[static_cast<size_t>(s)]) continue;
        // The component of ring bonds through s.
        int nc = 1;
        comp[0] = s;
        seen[static_cast<size_t>(s)] = 1;
        int nbonds2 = 0;  // each ring bond twice
        std::array<int, 2> fusion{-1, -1};
        int nfusion = 0;
        for (int h = 0; h < nc; h++) {
            const int a = comp[static_cast<size_t>(h)];
            if (deg[static_cast<size_t>(a)] == 3) {
                if (nfusion == 2) return unset();
                fusion[static_cast<size_t>(nfusion++)] = a;
            }
            for (int k = ao[a]; k < ao[a + 1]; k++) {
                const Adj &ad = adp[k];
                if (!bdp[ad.bond].ring) continue;
                nbonds2++;
                if (seen[static_cast<size_t>(ad.nb)]) continue;
                if (nc == kMost) return unset();
                comp[static_cast<size_t>(nc++)] = ad.nb;
                seen[static_cast<size_t>(ad.nb)] = static_cast<uint8_t>(nc);
            }
        }
        // (a cycle: as many bonds as atoms; a fused pair: one more, its two
        // fusion atoms bonded)
        if (nfusion == 1 || nbonds2 != 2 * (nc + nfusion / 2)) return unset();
        const int fb = nfusion == 2 ? bond_to(fusion[0], fusion[1]) : -1;
        if (nfusion == 2 && fb < 0) return unset();
        // The atoms' inputs, by component position.
        for (int i = 0; i < nc; i++) read_ring_atom(in[static_cast<size_t>(i)], comp[static_cast<size_t>(i)], fe, hfe, model, exodb1pe);
        auto pos = [&](int a) { return seen[static_cast<size_t>(a)] - 1; };
        // The rings: a walk along atoms on two ring bonds from `from` over
        // its bond `via` to `first` and on to an atom on three, or back to
        // from, with the order of the bond from each atom to the next.
        auto walk = [&](Ring &rg, int from, int via, int first) {
            int prev = from, x = first;
            rg.n = 1;
            rg.at[0] = static_cast<int8_t>(pos(from));
            rg.edge[0] = static_cast<int8_t>(bdp[via].order);
            while (x != from && deg[static_cast<size_t>(x)] == 2) {
                int next = -1, nextvia = -1;
                for (int k = ao[x]; k < ao[x + 1]; k++) {
                    const Adj &ad = adp[k];
                    if (bdp[ad.bond].ring && ad.nb != prev) next = ad.nb, nextvia = ad.bond;
                }
                if (next < 0) return -1;  // (two bonds to one atom: no cycle of this shape)
                rg.at[static_cast<size_t>(rg.n)] = static_cast<int8_t>(pos(x));
                rg.edge[static_cast<size_t>(rg.n++)] = static_cast<int8_t>(bdp[nextvia].order);
                prev = x;
                x = next;
            }
            return x;
        };
        int nr = 0;
        if (nfusion == 0) {
            int first = -1, via = -1;
            for (int k = ao[s]; k < ao[s + 1] && first < 0; k++)
                if (bdp[adp[k].bond].ring) first = adp[k].nb, via = adp[k].bond;
            if (nc < 3 || walk(rings[0], s, via, first) != s || rings[0].n != nc) return unset();
            nr = 1;
        } else {
            const int u = fusion[0], v = fusion[1];
            Ring side[2];
            int ns = 0;
            for (int k = ao[u]; k < ao[u + 1]; k++) {
                const Adj &ad = adp[k];
                if (!bdp[ad.bond].ring || ad.nb == v) continue;
                if (ns == 2 || walk(side[ns], u, ad.bond, ad.nb) != v || side[ns].n < 2) return unset();
                ns++;
            }
            if (ns != 2 || side[0].n + side[1].n != nc) return unset();
            // A = u, side 0, v; B = u, side 1, v (each closed by the fusion
            // bond); E = u, side 0, v, side 1 backwards.
            for (int t = 0; t < 2; t++) {
                Ring &rg = rings[static_cast<size_t>(t)];
                rg = side[t];
                rg.at[static_cast<size_t>(rg.n)] = static_cast<int8_t>(pos(v));
                rg.edge[static_cast<size_t>(rg.n++)] = static_cast<int8_t>(bdp[fb].order);
            }
            Ring &E = rings[2];
            E = side[0];
            E.at[static_cast<size_t>(E.n)] = static_cast<int8_t>(pos(v));
            E.edge[static_cast<size_t>(E.n++)] = side[1].edge[static_cast<size_t>(side[1].n - 1)];
            for (int i = side[1].n - 1; i >= 1; i--) {
                E.at[static_cast<size_t>(E.n)] = side[1].at[static_cast<size_t>(i)];
                E.edge[static_cast<size_t>(E.n++)] = side[1].edge[static_cast<size_t>(i - 1)];
            }
            nr = 3;
        }
        nrings += nr;
        // (few rings, as the screen judges: the construction refuses a list
        // past its limit of rings, and the aromaticity is not computed then)
        if (nrings > 8) return unset();
        // Marks an atom can hold: an aromatic ring marks all of its atoms,
        // so the marked atoms are those of A, of B or of all (state bit 0:
        // A's, bit 1: B's; a cycle: bit 0).  An atom's pair and exocyclic
        // marks are read only while it is marked, and are then those of its
        // first full examination, which are fixed by the atom (see above).
        std::array<int8_t, kMost> markede{};
        std::array<bool, kMost> pairmark{};
        for (int k = 0; k < nc; k++) first_marks(in[static_cast<size_t>(k)], model, pairmark[static_cast<size_t>(k)], markede[static_cast<size_t>(k)]);
        ComponentKekule kg;
        // (by value: the component's locals stay out of memory)
        auto moves_in = [this, &kg, cp = comp.data(), nc, ip = in.data(), sp = seen.data()](const Ring &rg, int i) {
            return ring_edge_takes_bond(kg, cp, nc, ip, sp, rg, i);
        };
        for (int t = 0; t < nr; t++) {
            Ring &rg = rings[static_cast<size_t>(t)];
            rg.never = false;
            rg.mask = 0;
            int heavy = 0;
            for (int i = 0; i < rg.n; i++) rg.mask |= 1u << rg.at[static_cast<size_t>(i)];
            // A ring is never classified with an atom that is no pi centre,
            // an excluded element, a third atom heavier than neon, with
            // "strict" a heavy atom on two multiple bonds (all read before
            // the marks), or an uncharged sulphur on a multiple edge (never
            // marked: the edge is in every ring through it).
            unmarked_gifts(rg, in.data(), model, strict, heavy, [&](int i) { return moves_in(rg, i); });
        }
        // (a Kekule graph past its room leaves the question to the computation)
        if (kg.full) [[unlikely]] return unset();
        // The examination of ring t in a stage with the marks of a state:
        // 0 left for later, 1 aromatic (marking its atoms), 2 aromatic
        // without marking, 3 antiaromatic.  Each is made once for all orders.
        std::array<int8_t, 3 * 2 * 4> memo;
        memo.fill(-1);
        const unsigned statemask[4] = {0, rings[0].mask, nr == 1 ? 0 : rings[1].mask, rings[0].mask | (nr == 1 ? 0 : rings[1].mask)};
        auto examine = [&](int t, int stage, int state) -> int {
            int8_t &o = memo[static_cast<size_t>((t * 2 + stage) * 4 + state)];
            if (o >= 0) return o;
            const Ring &rg = rings[static_cast<size_t>(t)];
            const unsigned marked = statemask[state];
            o = static_cast<int8_t>(examine_ring(rg, marked, stage, model, pairmark.data(), markede.data(), in.data(), strict));
            return o;
        };
        // The classification in one order of the rings; the aromatic atoms
        // as the rings that cover A and B (bit 0, bit 1; a cycle: bit 0).
        // Rings are taken in the two stages, always the first of the order
        // that can be, and all again after one is classified (every ring of
        // a component shares atoms with every other).
        auto classify = [&](const int *order, int count) {
            std::array<int, 3> result{0, 0, 0};
            int state = 0;
            const unsigned all = (1u << count) - 1;
            for (int stage = 0; stage < 2; stage++) {
                unsigned todo = all;
                while (todo) {
                    const int j = __builtin_ctz(todo);
                    todo &= todo - 1;
                    const int t = order[j];
                    if (rings[static_cast<size_t>(t)].never || result[static_cast<size_t>(t)] != 0) continue;
                    const int o = examine(t, stage, state);
                    if (!o) continue;
                    result[static_cast<size_t>(t)] = o == 3 ? -1 : 1;
                    if (o == 1) state |= t == 2 ? 3 : 1 << t;
                    todo = all;
                }
            }
            if (nr == 1) return result[0] == 1 ? 1 : 0;
            return (result[0] == 1 || result[2] == 1 ? 1 : 0) | (result[1] == 1 || result[2] == 1 ? 2 : 0);
        };
        int cover = -1;
        if (nr == 1) {
            const int order[1] = {0};
            cover = classify(order, 1);
        } else {
            // Every order takes, at each step of a stage, the first of its
            // rings that the marks so far let be classified.  The steps are
            // followed here for each choice among those rings, with E in the
            // list and without it; where all ways end with the same aromatic
            // atoms, so does every order.  (Else, or past the room of the
            // stack, each order is classified in turn.)
            struct Way {
                uint8_t stage, state, done, arom;
            };
            auto ways = [&](unsigned listed) {
                std::array<Way, 32> stack;
                int top = 0, end = -1;
                stack[static_cast<size_t>(top++)] = Way{0, 0, 0, 0};
                while (top) {
                    const Way w = stack[static_cast<size_t>(--top)];
                    bool step = false;
                    for (int t = 0; t < 3; t++) {
                        if (!(listed >> t & 1) || (w.done >> t & 1) || rings[static_cast<size_t>(t)].never) continue;
                        const int o = examine(t, w.stage, w.state);
                        if (!o) continue;
                        if (top == static_cast<int>(stack.size())) return -1;
                        step = true;
                        stack[static_cast<size_t>(top++)] =
                            Way{w.stage, static_cast<uint8_t>(o == 1 ? w.state | (t == 2 ? 3 : 1 << t) : w.state),
                                static_cast<uint8_t>(w.done | 1 << t), static_cast<uint8_t>(o != 3 ? w.arom | 1 << t : w.arom)};
                    }
                    if (step) continue;
                    if (w.stage == 0) {
                        stack[static_cast<size_t>(top++)] = Way{1, w.state, w.done, w.arom};
                        continue;
                    }
                    const int c = (w.arom & 5 ? 1 : 0) | (w.arom & 6 ? 2 : 0);
                    if (end >= 0 && c != end) return -1;
                    end = c;
                }
                return end;
            };
            const int all3 = ways(7);
            const bool agreed = all3 >= 0 && ways(3) == all3;
            if (agreed) cover = all3;
            static constexpr int kOrders[8][3] = {{0, 1, -1}, {1, 0, -1}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                  {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            // (a ring no order classifies is passed over wherever it stands,
            // so the orders that differ only in such rings are classified
            // once: by their other rings, as digits t + 1 in base 4)
            uint64_t done = 0;
            for (int o = 0; o < 8 && !agreed; o++) {
                int kept[3] = {0, 0, 0}, count = 0, key = 0;
                for (int j = 0; j < (o < 2 ? 2 : 3); j++) {
                    const int t = kOrders[o][j];
                    if (rings[static_cast<size_t>(t)].never) continue;
                    kept[count++] = t;
                    key = key * 4 + t + 1;
                }
                if (done >> key & 1) continue;
                done |= uint64_t{1} << key;
                const int c = classify(kept, count);
                if (cover >= 0 && c != cover) return unset();
                cover = c;
            }
        }
        for (int t = 0; t < (nr == 1 ? 1 : 2); t++)
            if (cover & (1 << t))
                for (int i = 0; i < rings[static_cast<size_t>(t)].n; i++)
                    at_[static_cast<size_t>(in[static_cast<size_t>(rings[static_cast<size_t>(t)].at[static_cast<size_t>(i)])].atom)].arom = 1;
    }
    return true;
}

// The aromatic atoms of a structure whose ring components each have at
// most three independent rings and at most 32 atoms, every ring atom on at
// most three ring bonds, uncharged, of the normal type, with all of its
// bonds in the records, and every atom on three ring bonds a carbon
// without a multiple bond off the rings or an atom of another element on no
// multiple bond; the cycles of each component must have one smallest set of
// rings (below).  False (nothing set) where that
// does not hold or an input is held or not given by its plain rule; then
// they are computed.  This takes the fused systems of three rings (chains
// and angular ones, fused at bonds or at atoms shared by three rings)
// beside cycles and fused pairs.
//
// Why this is the computation's answer.  The inputs and the rules are those
// of fused_pairs_aromaticity, read the same way.  The ring list is made of
// simple cycles, and holds a smallest set of rings of each component.  The
// cycles of a component are found here as the sums of its fundamental
// cycles (at most seven) that are one cycle each.  A smallest set is taken
// by size, and it is the only one where every other cycle is the sum of
// cycles of the set each smaller than it (were a cycle U of another
// smallest set such a sum, a ring of the set smaller than U would replace
// it, giving a smaller set); else the rings are computed.  So the list
// holds these rings and some of the other cycles, in an order this
// function does not know: the classification below is followed for every
// choice of the other cycles and every order, and the answer taken only
// where all agree.  The set's rings cover the component's ring bonds, and
// are counted rings, so the bonds of the counted rings are the writer's
// ring bonds.  Components share no atom, so each is classified alone.
//
// The computation takes, at each step of a stage, the first ring of the
// list that can be classified (a ring not looked at again since it could
// not be has marks as they were then, so cannot be now), and leaves a
// stage when none can.  So each of its runs is one of the ways followed
// here, where every ring that can be classified at a step is tried.  An
// examination depends only on the ring, the stage and its marked atoms, as
// fused_pairs_aromaticity shows: the atoms on two ring bonds have the same
// two ring edges in every ring through them, and the atoms on three are
// carbons that take no pair or exocyclic mark or atoms of another element
// on no multiple bond, which every ring through them gives the same marks.
// A ring of more than 14 atoms classified aromatic would make annulene
// marks: then the rings are computed.
bool Writer::fused_systems_aromaticity() {
    // (the adjacency and the bond records read through locals: the byte
    // stores below could change any array's own fields as the compiler
    // sees them)
    const int *const ao = adjoff_.data();
    const Adj *const adp = adj_.data();
    const BondRec *const bdp = bd_.data();
    if (!aq_.empty() || !bq_.empty() || !plain_bonds_ || !(globcontrol.ringbondtypes & 2)) return false;
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    const int na = static_cast<int>(at_.size());
    constexpr int kMost = 32;   // atoms of a component
    constexpr int kFaces = 3;   // independent rings of a component
    constexpr int kCycles = 7;  // its cycles at most
    // The ring atoms by their ring bonds, as the fused-pair road (run just
    // before) counted them into st_.pinum: where it counted every atom, each
    // passed the tests this road asks (on at most three ring bonds,
    // uncharged, of the normal type, all bonds in the records, on three a
    // carbon without a multiple bond off the rings or another atom on no
    // multiple bond); else some atom failed them.
    if (ring_counted_ != na) return false;
    const std::vector<int> &deg = st_.pinum;
    PropAccess fe;
    bool hfe = false;
    if (!ring_rule_inputs(mo, fe, hfe)) return false;
    int strict = -1, exodb1pe = -1;
    const int model = globcontrol.aromaticitymodel;
    using In = RingAtomIn;
    std::array<In, kMost> in;
    // A cycle: its atoms (component positions) in cyclic order, the order of
    // the bond from each to the next, and what each gives while unmarked (as
    // in fused_pairs_aromaticity).
    struct Ring {
        std::array<int8_t, kMost> at, edge, ue, up, uxc, stop;
        int n;
        bool never;
        uint32_t mask;   // its atoms
        uint64_t bonds;  // its bonds, by component bond index
    };
    std::array<Ring, kCycles> rings;
    // The component's ring bonds: their atoms and order, and each atom's.
    struct CBond {
        int8_t u, v, order;
    };
    std::array<CBond, kMost + kFaces> cb;
    std::array<std::array<int8_t, 3>, kMost> inc;
    std::array<int8_t, kMost> ninc;
    std::array<uint64_t, kMost> path;  // bonds from the component's first atom in the tree
    std::array<int, kMost> comp;
    // (seen: an atom's position in its component plus one, 0 not reached)
    std::vector<uint8_t> &seen = st_.picycle;
    fill_first(seen, static_cast<size_t>(na), 0);
    auto unset = [&]() {
        for (AtomRec &r : at_) r.arom = 0;
        return false;
    };
    unset();
    int nrings = 0;
    for (int s = 0; s < na; s++) {
        if (seen[static_cast<size_t>(s)] || !deg[static_cast<size_t>(s)]) continue;
        // The component, in breadth-first order, its bonds, and the tree of
        // the search (the bonds that close a cycle give the fundamental ones).
        int nc = 1, nb = 0;
        comp[0] = s;
        seen[static_cast<size_t>(s)] = 1;
        path[0] = 0;
        std::array<uint64_t, kFaces> fund{};
        int nf = 0;
        for (int h = 0; h < nc; h++) {
            const int a = comp[static_cast<size_t>(h)];
            ninc[static_cast<size_t>(h)] = 0;
            for (int k = ao[a]; k < ao[a + 1]; k++) {
                const Adj &ad = adp[k];
                if (!bdp[ad.bond].ring) continue;
                const int q = seen[static_cast<size_t>(ad.nb)];
                if (q && q - 1 <= h) continue;  // (each bond once, from its earlier atom)
                if (nb == kMost + kFaces - 1) return unset();
                const int b = nb++;
                if (!q) {
                    if (nc == kMost) return unset();
                    comp[static_cast<size_t>(nc)] = ad.nb;
                    path[static_cast<size_t>(nc)] = path[static_cast<size_t>(h)] | uint64_t{1} << b;
                    seen[static_cast<size_t>(ad.nb)] = static_cast<uint8_t>(++nc);
                } else {
                    if (nf == kFaces) return unset();
                    fund[static_cast<size_t>(nf++)] = (uint64_t{1} << b) ^ path[static_cast<size_t>(h)] ^ path[static_cast<size_t>(q - 1)];
                }
                cb[static_cast<size_t>(b)] = CBond{static_cast<int8_t>(h), static_cast<int8_t>(seen[static_cast<size_t>(ad.nb)] - 1),
                                                   static_cast<int8_t>(bdp[ad.bond].order)};
            }
        }
        if (nf == 0 || nb - nc + 1 != nf) return unset();
        for (int b = 0; b < nb; b++) {
            const CBond &c = cb[static_cast<size_t>(b)];
            std::array<int8_t, 3> &iu = inc[static_cast<size_t>(c.u)], &iv = inc[static_cast<size_t>(c.v)];
            int8_t &nu = ninc[static_cast<size_t>(c.u)], &nv = ninc[static_cast<size_t>(c.v)];
            if (nu == 3 || nv == 3) return unset();
            iu[static_cast<size_t>(nu++)] = static_cast<int8_t>(b);
            iv[static_cast<size_t>(nv++)] = static_cast<int8_t>(b);
        }
        // The cycles: the sums of fundamental cycles that are one cycle.
        int nr = 0;
        for (unsigned pick = 1; pick < (1u << nf); pick++) {
            uint64_t m = 0;
            for (int i = 0; i < nf; i++)
                if (pick >> i & 1) m ^= fund[static_cast<size_t>(i)];
            std::array<int8_t, kMost> cnt{};
            int nbits = 0;
            for (uint64_t t = m; t; t &= t - 1) {
                const CBond &c = cb[static_cast<size_t>(__builtin_ctzll(t))];
                cnt[static_cast<size_t>(c.u)]++;
                cnt[static_cast<size_t>(c.v)]++;
                nbits++;
            }
            int x0 = -1;
            bool simple = true;
            for (int i = 0; i < nc; i++) {
                if (cnt[static_cast<size_t>(i)] && x0 < 0) x0 = i;
                if (cnt[static_cast<size_t>(i)] != 0 && cnt[static_cast<size_t>(i)] != 2) simple = false;
            }
            if (!simple || x0 < 0) continue;
            Ring &rg = rings[static_cast<size_t>(nr)];
            rg.n = 0;
            rg.mask = 0;
            rg.bonds = m;
            int x = x0, via = -1;
            do {
                int next = -1;
                for (int j = 0; j < ninc[static_cast<size_t>(x)]; j++) {
                    const int b = inc[static_cast<size_t>(x)][static_cast<size_t>(j)];
                    if (b != via && (m >> b & 1)) {
                        next = b;
                        break;
                    }
                }
                const CBond &c = cb[static_cast<size_t>(next)];
                rg.at[static_cast<size_t>(rg.n)] = static_cast<int8_t>(x);
                rg.edge[static_cast<size_t>(rg.n++)] = c.order;
                rg.mask |= 1u << x;
                via = next;
                x = c.u == x ? c.v : c.u;
            } while (x != x0 && rg.n < nbits);
            if (x != x0 || rg.n != nbits) continue;  // (two cycles or more)
            if (rg.n < 3) return unset();
            nr++;
        }
        // A smallest set of rings by size (each cycle reduced by those of
        // the set before it, with the set's cycles it is then the sum of),
        // and whether it is the only one.
        // (by insertion, stable: cycles of one size keep their order)
        std::array<int, kCycles> bysize{};
        for (int t = 0; t < nr; t++) {
            int j = t;
            for (; j > 0 && rings[static_cast<size_t>(bysize[static_cast<size_t>(j) - 1])].n > rings[static_cast<size_t>(t)].n; j--)
                bysize[static_cast<size_t>(j)] = bysize[static_cast<size_t>(j) - 1];
            bysize[static_cast<size_t>(j)] = t;
        }
        std::array<uint64_t, kFaces> vec{};
        std::array<unsigned, kFaces> made{};
        int nv = 0;
        unsigned basis = 0;
        for (int j = 0; j < nr; j++) {
            const int t = bysize[static_cast<size_t>(j)];
            uint64_t v = rings[static_cast<size_t>(t)].bonds;
            unsigned of = 0;
            for (int k = 0; k < nv; k++)
                if (v >> __builtin_ctzll(vec[static_cast<size_t>(k)]) & 1) {
                    v ^= vec[static_cast<size_t>(k)];
                    of ^= made[static_cast<size_t>(k)];
                }
            if (v) {
                if (nv == kFaces) return unset();
                vec[static_cast<size_t>(nv)] = v;
                made[static_cast<size_t>(nv++)] = of | 1u << t;
                basis |= 1u << t;
                continue;
            }
            for (unsigned u = of; u; u &= u - 1)
                if (rings[static_cast<size_t>(__builtin_ctz(u))].n >= rings[static_cast<size_t>(t)].n) return unset();
        }
        if (nv != nf) return unset();
        nrings += nr;
        // (the construction refuses a list past its limit of rings, and
        // stops adding rings at it)
        if (nrings >= globcontrol.maxrings) return unset();
        // The atoms' inputs, by component position.
        for (int i = 0; i < nc; i++) read_ring_atom(in[static_cast<size_t>(i)], comp[static_cast<size_t>(i)], fe, hfe, model, exodb1pe);
        // What a marked atom gives (its pair and exocyclic marks are those of
        // its first full examination, fixed by the atom).
        std::array<int8_t, kMost> markede{};
        std::array<bool, kMost> pairmark{};
        for (int k = 0; k < nc; k++) first_marks(in[static_cast<size_t>(k)], model, pairmark[static_cast<size_t>(k)], markede[static_cast<size_t>(k)]);
        ComponentKekule kg;
        // (by value: the component's locals stay out of memory)
        auto moves_in = [this, &kg, cp = comp.data(), nc, ip = in.data(), sp = seen.data()](const Ring &rg, int i) {
            return ring_edge_takes_bond(kg, cp, nc, ip, sp, rg, i);
        };
        for (int t = 0; t < nr; t++) {
            Ring &rg = rings[static_cast<size_t>(t)];
            rg.never = false;
            int heavy = 0;
            unmarked_gifts(rg, in.data(), model, strict, heavy, [&](int i) { return moves_in(rg, i); });
        }
        // (a Kekule graph past its room leaves the question to the computation)
        if (kg.full) [[unlikely]] return unset();
        // The examination of ring t in a stage with the marks the aromatic
        // rings `by` made: 0 left for later, 1 aromatic (marking its atoms),
        // 2 aromatic without marking, 3 antiaromatic; each made once.
        std::array<int8_t, kCycles * 2 * (1 << kCycles)> memo;
        memo.fill(-1);
        auto examine = [&](int t, int stage, unsigned by, uint32_t marked) -> int {
            int8_t &o = memo[static_cast<size_t>((t * 2 + stage) * (1 << kCycles) + static_cast<int>(by))];
            if (o >= 0) return o;
            const Ring &rg = rings[static_cast<size_t>(t)];
            o = static_cast<int8_t>(examine_ring(rg, marked, stage, model, pairmark.data(), markede.data(), in.data(), strict));
            return o;
        };
        // Every way through the two stages, for the rings listed: at each
        // step each ring that can be classified is tried.  The aromatic
        // atoms where all ways agree, -1 where they do not or a way marks
        // an annulene (or past the room of the search).
        struct Way {
            uint8_t stage, done, by, plain;  // rings classified; aromatic marking; aromatic not marking
        };
        std::array<uint32_t, 256> visited;
        int64_t end = -1;
        bool agreed = true;
        // (a ring no way classifies is passed over wherever it is listed, so
        // only the choices of the other cycles that can be classified differ)
        unsigned others = ((1u << nr) - 1) & ~basis;
        for (int t = 0; t < nr; t++)
            if (rings[static_cast<size_t>(t)].never) others &= ~(1u << t);
        for (unsigned extra = others;; extra = (extra - 1) & others) {
            const unsigned listed = basis | extra;
            visited.fill(~0u);
            std::array<Way, 64> stack;
            int top = 0, ways = 0;
            stack[static_cast<size_t>(top++)] = Way{0, 0, 0, 0};
            while (top && agreed) {
                const Way w = stack[static_cast<size_t>(--top)];
                // (a way met before is not followed again)
                const uint32_t key = (static_cast<uint32_t>(w.stage) << 21 | static_cast<uint32_t>(w.done) << 14 |
                                      static_cast<uint32_t>(w.by) << 7 | w.plain) + 1;
                size_t h = (key * 2654435761u) >> 24;
                while (visited[h] != ~0u && visited[h] != key) h = (h + 1) & 255;
                if (visited[h] == key) continue;
                if (++ways > 192) {
                    agreed = false;
                    break;
                }
                visited[h] = key;
                uint32_t marked = 0;
                for (unsigned u = w.by; u; u &= u - 1) marked |= rings[static_cast<size_t>(__builtin_ctz(u))].mask;
                bool step = false;
                for (int t = 0; t < nr && agreed; t++) {
                    if (!(listed >> t & 1) || (w.done >> t & 1) || rings[static_cast<size_t>(t)].never) continue;
                    const int o = examine(t, w.stage, w.by, marked);
                    if (!o) continue;
                    if (top == static_cast<int>(stack.size()) || (o == 1 && rings[static_cast<size_t>(t)].n > 14)) {
                        agreed = false;
                        break;
                    }
                    step = true;
                    const uint8_t bit = static_cast<uint8_t>(1u << t);
                    stack[static_cast<size_t>(top++)] = Way{w.stage, static_cast<uint8_t>(w.done | bit),
                                                            static_cast<uint8_t>(o == 1 ? w.by | bit : w.by),
                                                            static_cast<uint8_t>(o == 2 ? w.plain | bit : w.plain)};
                }
                if (step || !agreed) continue;
                if (w.stage == 0) {
                    stack[static_cast<size_t>(top++)] = Way{1, w.done, w.by, w.plain};
                    continue;
                }
                uint32_t cover = 0;
                for (unsigned u = w.by | w.plain; u; u &= u - 1) cover |= rings[static_cast<size_t>(__builtin_ctz(u))].mask;
                if (end >= 0 && end != cover) agreed = false;
                end = cover;
            }
            if (!agreed) return unset();
            if (!extra) break;
        }
        for (int i = 0; i < nc; i++)
            if (static_cast<uint32_t>(end) >> i & 1) at_[static_cast<size_t>(in[static_cast<size_t>(i)].atom)].arom = 1;
    }
    return true;
}

// The aromatic atoms when they were left for later: held by now (a
// computation for the stereo marks may have given them), not needed (every
// value 0, as their computation would give), found for rings that are
// cycles of their own, or computed.
void Writer::settle_aromaticity() {
    zkit_majorobj *mo = reinterpret_cast<zkit_majorobj *>(ens_);
    PropAccess parom;
    PropDefinitionP aps = input(kInAromatic);
    // (the lists seen once for this input and those aromaticity_matters reads)
    SeenLists seen(mo);
    bool harom = valid_ps(seen, aps, mo, &parom);
    if (!harom && (shared_aromaticity() || !aromaticity_matters(seen) || lone_cycles_aromaticity() || fused_pairs_aromaticity() ||
                    fused_systems_aromaticity())) {
        have_arom_ = true;
        return;
    }
    // (the screen computes nothing: the definition looked up stands)
    if (!harom) harom = computed_ps(aps, mo, 0, &parom);
    have_arom_ = harom;
    if (harom)
        for (AtomRec &r : at_) r.arom = ival(parom, r.atom);
}

// The aromatic atoms as the stereo load of this call left them, where it
// knew the aromaticity of every ring (see zkit_aroshare_int.h):
// the atoms of the rings whose R_AROMATIC is 1, which is what the computed
// aromaticity of the atoms gives (the rules settle_aromaticity waits for
// are the plain ones).  False (nothing set) where there is no such answer
// or an atom of it has no record here.
bool Writer::shared_aromaticity() {
    const zkst::AromaticAtoms *sa = zkst::shared_aromatic_atoms(ens_);
    if (!sa) return false;
    // (the records follow the atom list as the answer's atoms do: each
    // atom's record is found past the one before; the flags are set once
    // every atom has one)
    const size_t na = at_.size(), nsa = sa->atoms.size();
    const zkit_atom *const *want = sa->atoms.data();
    AtomRec *const at = at_.data();
    size_t k = 0;
    for (size_t i = 0; i < na && k < nsa; i++)
        if (at[i].atom == want[k]) k++;
    if (k != nsa) return false;
    k = 0;
    for (size_t i = 0; i < na; i++) {
        const bool arom = k < nsa && at[i].atom == want[k];
        at[i].arom = arom;
        k += arom;
    }
    return true;
}

std::vector<uint8_t> &Writer::kekule_bonds() {
    // (a Kekule bond lies on a ring between two atoms of one ring double
    // bond each: with no ring double bond there is none)
    if (!kek_ready_) {
        if (any_ring_double_)
            zbrank::kekule_edges(static_cast<int>(at_.size()), edges_, edgering_, kq_.kek);
        else
            kq_.kek.assign(edges_.size(), 0);
    }
    kek_ready_ = true;
    return kq_.kek;
}

// Without aromaticity flags, the atoms that give their lone pair to an
// alternating five-ring (pyrrole-type: only single bonds, in a five-ring
// whose other four atoms carry one ring double bond each) are flagged, so
// that they keep their brackets ("[NH]1C=CC=C1").
void Writer::guess_pyrrole_type() {
    const int na = static_cast<int>(at_.size());
    const std::vector<zbrank::Edge> &edges = edges_;
    const std::vector<uint8_t> &kek = kekule_bonds();
    // (only atoms next to two on double bonds of alternating ring systems
    // are judged: where no such bond is, none is, and the marks are not
    // set; the arrays are read through locals, which the byte stores of
    // the marks cannot change)
    const zbrank::Edge *const ep = edges.data();
    const uint8_t *const kp = kek.data();
    const size_t ne = edges.size();
    size_t i0 = 0;
    while (i0 < ne && !(kp[i0] && ep[i0].order == 2)) i0++;
    if (i0 == ne) return;
    std::vector<uint8_t> &inM = kq_.inM;
    fill_first(inM, static_cast<size_t>(na), 0);
    uint8_t *const im = inM.data();
    for (size_t i = i0; i < ne; i++)
        if (kp[i] && ep[i].order == 2) im[ep[i].u] = im[ep[i].v] = 1;
    const int *const ao = adjoff_.data();
    const Adj *const adp = adj_.data();
    const BondRec *const bdp = bd_.data();
    AtomRec *const at = at_.data();
    auto ringnb = [&](int a, int x) {
        for (int e = ao[a]; e < ao[a + 1]; e++)
            if (adp[e].nb == x && bdp[adp[e].bond].ring) return true;
        return false;
    };
    std::vector<int> &mn = kq_.mn;
    for (int a = 0; a < na; a++) {
        AtomRec &r = at[a];
        if (r.type != 1 || r.element == 6 || r.element == 1 || im[a]) continue;
        bool single = true;
        mn.clear();
        for (int e = ao[a]; e < ao[a + 1]; e++) {
            const Adj &ad = adp[e];
            if (bdp[ad.bond].order > 1) single = false;
            if (bdp[ad.bond].ring && im[ad.nb]) mn.push_back(ad.nb);
        }
        if (!single || mn.size() < 2) continue;
        // a path m1-m2-m3-m4 of alternating-ring atoms closing the five-ring
        bool found = false;
        for (size_t i = 0; i < mn.size() && !found; i++)
            for (size_t j = 0; j < mn.size() && !found; j++) {
                if (i == j) continue;
                int m1 = mn[i], m4 = mn[j];
                for (int e = ao[m1]; e < ao[m1 + 1] && !found; e++) {
                    int m2 = adp[e].nb;
                    if (m2 == a || m2 == m4 || !im[m2] || !ringnb(m1, m2)) continue;
                    for (int f = ao[m2]; f < ao[m2 + 1]; f++) {
                        int m3 = adp[f].nb;
                        if (m3 == m1 || m3 == a || !im[m3] || !ringnb(m2, m3)) continue;
                        if (ringnb(m3, m4)) {
                            found = true;
                            break;
                        }
                    }
                }
            }
        if (found) r.arom = 1;
    }
}

// Sorts [f, l) by less: up to 16 elements by insertion in place, which is
// what std::sort itself does with so few (so the order is the same, equal
// ones included), more by std::sort.
template <class T, class Less>
[[gnu::always_inline]] inline void sort_few(T *f, T *l, Less less) {
    if (l - f > 16) {
        std::sort(f, l, less);
        return;
    }
    for (T *i = f + 1; i < l; i++) {
        const T x = *i;
        T *j = i;
        for (; j > f && less(x, j[-1]); j--) *j = j[-1];
        *j = x;
    }
}

// Double bonds of alternating ring systems, placed from the ranks: taking
// atoms in rank order, each is paired with its lowest-ranked partner for
// which the rest of the system can still be paired; so every Kekule form of
// one structure comes out the same.  Only the output orders change.
void Writer::canonical_kekule() {
    // (no ring double bond: no Kekule bond, nothing to place)
    if (!any_ring_double_) return;
    const int na = static_cast<int>(at_.size());
    const std::vector<zbrank::Edge> &edges = edges_;
    const auto &which = which_;
    KekuleArrays &ks = kq_;
    const std::vector<uint8_t> &kek = kekule_bonds();
    // Per flexible atom its flexible bonds (neighbour, bond record), in one
    // array by atom in the order the atoms are first met, each atom's in the
    // order of the edges (counted first: with none there is nothing to
    // place).  floff holds an atom's count of them, then the start of its
    // span; fill the end of its span.  Only flexible atoms are read.
    // (the flexible edges and their atoms, each atom once, are listed as
    // they are counted: the passes below take them alone)
    std::vector<int> &floff = ks.floff;
    fill_first(floff, static_cast<size_t>(na), 0);
    // (each per-atom array, once sized, is read and written through a local
    // pointer: the stores into one cannot move another's data as the
    // compiler sees them)
    int *const fo_ = floff.data();
    std::vector<int> &fedges = ks.fedges, &fatoms = ks.fatoms;
    fedges.clear();
    fatoms.clear();
    {
        // (through locals: the lists' stores could change any array's own
        // fields as the compiler sees them)
        int *const fo = floff.data();
        const uint8_t *const kp = kek.data();
        const zbrank::Edge *const ep = edges.data();
        for (size_t i = 0, ne = edges.size(); i < ne; i++)
            if (kp[i]) {
                const size_t u = static_cast<size_t>(ep[i].u), v = static_cast<size_t>(ep[i].v);
                if (!fo[u]++) fatoms.push_back(static_cast<int>(u));
                if (!fo[v]++) fatoms.push_back(static_cast<int>(v));
                fedges.push_back(static_cast<int>(i));
            }
        if (fedges.empty()) return;
    }
    // Per atom: its mate through the current double bond.
    std::vector<int> &mate = ks.mate, &matebond = ks.matebond;
    fill_first(mate, static_cast<size_t>(na), 0xff);
    fill_first(matebond, static_cast<size_t>(na), 0xff);
    int *const mt = mate.data(), *const mb = matebond.data();
    std::vector<std::pair<int, int>> &flat = ks.flat;
    // (two places an edge; every place of it is written below, each once:
    // its room only grows)
    if (flat.size() < 2 * fedges.size()) flat.resize(2 * fedges.size());
    std::vector<int> &fill = ks.fill;
    if (fill.size() < static_cast<size_t>(na)) fill.resize(static_cast<size_t>(na));
    int *const fl_ = fill.data();
    std::pair<int, int> *const fp = flat.data();
    {
        int run = 0;
        for (const int a : fatoms) {
            const int c = fo_[a];
            fo_[a] = fl_[a] = run;
            run += c;
        }
    }
    {
        AtomRec *const atw = at_.data();
        for (const int i : fedges) {
            int u = edges[static_cast<size_t>(i)].u, v = edges[static_cast<size_t>(i)].v, bi = which[static_cast<size_t>(i)];
            atw[u].flexible = atw[v].flexible = true;
            fp[fl_[u]++] = {v, bi};
            fp[fl_[v]++] = {u, bi};
            if (edges[static_cast<size_t>(i)].order == 2) {
                mt[u] = v;
                mt[v] = u;
                mb[u] = mb[v] = bi;
            }
        }
    }
    struct FlexSpan {
        const std::pair<int, int> *b, *e;
        const std::pair<int, int> *begin() const { return b; }
        const std::pair<int, int> *end() const { return e; }
        size_t size() const { return static_cast<size_t>(e - b); }
        bool empty() const { return b == e; }
        const std::pair<int, int> &operator[](size_t k) const { return b[k]; }
    };
    auto flx = [fp, fo_, fl_](int a) { return FlexSpan{fp + fo_[a], fp + fl_[a]}; };
    // Each flexible atom's sort key, (rank, atom) in one word: the rank with
    // its sign bit flipped above the atom, so that one unsigned compare
    // orders as the pair does.  (The room only grows; only flexible atoms'
    // places are read.)
    std::vector<uint64_t> &keyroom = ks.key;
    if (keyroom.size() < static_cast<size_t>(na)) keyroom.resize(static_cast<size_t>(na));
    uint64_t *const key = keyroom.data();
    {
        const AtomRec *const atr = at_.data();
        for (const int a : fatoms)
            key[a] = static_cast<uint64_t>(static_cast<uint32_t>(atr[a].rank) ^ 0x80000000u) << 32 |
                     static_cast<uint32_t>(a);
    }
    auto rk = [key](int a) { return key[a]; };
    // (each atom's flexible bonds by the rank of the neighbour, and the
    // paired atoms among them taken in one pass, written through the room;
    // the order the atoms come in is the sort's below)
    // (the room only grows: order is the span of it taken)
    std::vector<int> &orderroom = ks.order;
    if (orderroom.size() < fatoms.size()) orderroom.resize(fatoms.size());
    int *const op = orderroom.data();
    size_t norder = 0;
    for (const int a : fatoms) {
        const int b = fo_[a], e = fl_[a];
        if (e - b > 1)
            sort_few(fp + b, fp + e,
                     [&](const std::pair<int, int> &x, const std::pair<int, int> &y) { return rk(x.first) < rk(y.first); });
        if (mt[a] >= 0) op[norder++] = a;
    }
    const std::span<int> order(op, norder);
    sort_few(op, op + norder, [&](int x, int y) { return rk(x) < rk(y); });
    std::vector<uint8_t> &fixed = ks.fixed, &seen = ks.seen;
    fill_first(fixed, static_cast<size_t>(na), 0);
    fill_first(seen, static_cast<size_t>(na), 0);
    uint8_t *const fx = fixed.data(), *const sn = seen.data();
    // A double bond with a configuration keeps its place: moved onto a
    // neighbouring bond its marks would have no bond to stand on.  (a ring
    // of eight or more atoms has stereo double bonds, and its other Kekule
    // form is not the same configuration)
    if (stereo_bonds_)
        for (const int a : order) {
            const BondRec &br = bd_[static_cast<size_t>(mb[a])];
            if (br.labelstereo == 1 || br.labelstereo == -1) fx[a] = 1;
        }
    std::vector<int> &touched = ks.touched;
    touched.clear();
    // Alternating path from s (left by a single bond) to target t, avoiding
    // fixed atoms; flips it when found.
    // Used on small bipartite components only, where the search is exact
    // and the component's size bounds it.
    auto augment = [&](int s, int t, int avoid1, int avoid2) -> bool {
        // path: s -single- x1 =double= x1' -single- ... -single- t
        std::vector<KekFrame> &st = ks.st;
        st.clear();
        touched.clear();
        auto mark = [&](int a) {
            sn[a] = 1;
            touched.push_back(a);
        };
        mark(s);
        mark(avoid1);
        mark(avoid2);
        st.push_back({s, 0, -1});
        bool found = false;
        while (!st.empty()) {
            KekFrame &f = st.back();
            const FlexSpan nbs = flx(f.atom);
            if (f.next >= nbs.size()) {
                st.pop_back();
                continue;
            }
            auto [x, bi] = nbs[f.next++];
            if (bi == mb[f.atom] || fx[x]) continue;
            if (x == t) {
                st.push_back({x, 0, bi});
                found = true;
                break;
            }
            if (sn[x]) continue;
            int xm = mt[x];
            if (xm < 0 || sn[xm] || fx[xm]) continue;
            mark(x);
            mark(xm);
            st.push_back({xm, 0, bi});
            (void)xm;
        }
        for (int a : touched) sn[a] = 0;
        if (!found) return false;
        // Flip: the bonds used become double, the mates between them single.
        for (size_t i = 1; i < st.size(); i++) {
            int from = st[i - 1].atom;
            int bi = st[i].viabond;
            const BondRec &br = bd_[static_cast<size_t>(bi)];
            int x = br.a0 == from ? br.a1 : br.a0;
            mt[from] = x;
            mt[x] = from;
            mb[from] = mb[x] = bi;
        }
        return true;
    };
    // Components of the flexible bonds: 1 a small bipartite one, searched
    // whole by alternating paths; 2 a large bipartite one and 0 one with odd
    // rings, both placed through the strongly connected parts below.
    std::vector<int> &comp = ks.comp, &side = ks.side;
    fill_first(comp, static_cast<size_t>(na), 0xff);
    fill_first(side, static_cast<size_t>(na), 0xff);
    int *const cp = comp.data(), *const sd = side.data();
    constexpr size_t kSmallSystem = 100;
    std::vector<uint8_t> &kind = ks.kind;
    kind.clear();
    // (the search's stack holds each flexible atom at most once: written
    // through room for all of them, which only grows)
    std::vector<int> &stroom = ks.cst;
    if (stroom.size() < fatoms.size()) stroom.resize(fatoms.size());
    int *const st = stroom.data();
    for (int a0 : order) {
        if (cp[a0] >= 0) continue;
        const int id = static_cast<int>(kind.size());
        bool bip = true;
        size_t size = 0, nst = 0;
        st[nst++] = a0;
        cp[a0] = id;
        sd[a0] = 0;
        while (nst) {
            const int x = st[--nst];
            size++;
            for (auto [y, bi] : flx(x)) {
                (void)bi;
                if (cp[y] < 0) {
                    cp[y] = id;
                    sd[y] = 1 - sd[x];
                    st[nst++] = y;
                } else if (sd[y] == sd[x]) {
                    bip = false;
                }
            }
        }
        kind.push_back(!bip ? 0 : size <= kSmallSystem ? 1 : 2);
    }
    // A bond a-b lies in a Kekule form of the atoms not yet fixed exactly
    // when it lies on an alternating cycle.  Such a cycle is a directed
    // cycle of the arcs u -> mate(w), one for every single bond u-w, through
    // a -> mate(b) and b -> mate(a): so a and the mate of b share one
    // strongly connected part of these arcs, and b and the mate of a
    // another (or the same).  Fixing a pair or changing partners along an
    // alternating cycle never makes a new path of arcs, so parts found
    // earlier are unions of the present ones: atoms whose parts differ never
    // pair, and within the parts the search for the cycle decides; when it
    // finds none, the parts are split again.  On a bipartite component the
    // parts decide alone and the search is a plain one; with odd rings it
    // is Edmonds' search with blossoms.  No step budget is needed.
    const bool large = std::find_if(kind.begin(), kind.end(), [](uint8_t k) { return k != 1; }) != kind.end();
    const size_t nw = large ? static_cast<size_t>(na) : 0;  // work arrays of the large systems
    std::vector<int> part(nw, -1);
    // The members of each part, one part's after another in memb; a part's
    // place there is partat[id] (start, count; count 0 once split again).
    std::vector<int> &memb = ks.memb;
    std::vector<std::pair<int, int>> &partat = ks.partat;
    std::vector<int> tin(nw, -1), low(nw, 0), tstack;
    std::vector<uint8_t> onstack(nw, 0);
    std::vector<unsigned> region(nw, 0);
    unsigned regiontag = 0;
    int clock = 0;
    auto in_kekule_part = [&](int v) {
        const int c = cp[v];
        return c >= 0 && kind[static_cast<size_t>(c)] != 1 && !fx[v] &&
               mt[v] >= 0;
    };
    // The arc targets of u inside the region being split.
    auto arc_target = [&](int u, size_t k) {
        const auto &[w, bi] = flx(u)[k];
        (void)bi;
        if (fx[w] || w == mt[u] || mt[w] < 0)
            return -1;
        const int t = mt[w];
        return region[static_cast<size_t>(t)] == regiontag ? t : -1;
    };
    // Strongly connected parts of the vertices (iterative Tarjan).
    std::vector<SplitFrame> &call = ks.splitcalls;
    auto split = [&](const std::vector<int> &verts) {
        ++regiontag;
        for (int v : verts) {
            region[static_cast<size_t>(v)] = regiontag;
            tin[static_cast<size_t>(v)] = -1;
        }
        call.clear();
        for (int root : verts) {
            if (tin[static_cast<size_t>(root)] >= 0) continue;
            call.push_back({root, 0});
            tin[static_cast<size_t>(root)] = low[static_cast<size_t>(root)] = clock++;
            tstack.push_back(root);
            onstack[static_cast<size_t>(root)] = 1;
            while (!call.empty()) {
                SplitFrame &f = call.back();
                const int v = f.v;
                if (f.k < flx(v).size()) {
                    const int t = arc_target(v, f.k++);
                    if (t < 0) continue;
                    if (tin[static_cast<size_t>(t)] < 0) {
                        tin[static_cast<size_t>(t)] = low[static_cast<size_t>(t)] = clock++;
                        tstack.push_back(t);
                        onstack[static_cast<size_t>(t)] = 1;
                        call.push_back({t, 0});
                    } else if (onstack[static_cast<size_t>(t)]) {
                        low[static_cast<size_t>(v)] = std::min(low[static_cast<size_t>(v)], tin[static_cast<size_t>(t)]);
                    }
                    continue;
                }
                call.pop_back();
                if (!call.empty())
                    low[static_cast<size_t>(call.back().v)] =
                        std::min(low[static_cast<size_t>(call.back().v)], low[static_cast<size_t>(v)]);
                if (low[static_cast<size_t>(v)] != tin[static_cast<size_t>(v)]) continue;
                const int id = static_cast<int>(partat.size());
                const size_t at = memb.size();
                int x;
                do {
                    x = tstack.back();
                    tstack.pop_back();
                    onstack[static_cast<size_t>(x)] = 0;
                    part[static_cast<size_t>(x)] = id;
                    memb.push_back(x);
                } while (x != v);
                partat.push_back({static_cast<int>(at), static_cast<int>(memb.size() - at)});
            }
        }
    };
    {
        std::vector<int> &all = ks.all;
        all.clear();
        for (int v : order)
            if (in_kekule_part(v)) all.push_back(v);
        if (large) {
            memb.clear();
            partat.clear();
            split(all);
        }
    }
    // (the members of parts not split again; the room of those split again
    // is taken back once it outgrows them, so memb stays linear in the
    // system however often its parts come apart)
    size_t live = memb.size();
    // Splits the parts of the given vertices again, without the fixed ones.
    auto resplit = [&](std::initializer_list<int> vs) {
        std::vector<int> &verts = ks.reverts, &ids = ks.reids;
        verts.clear();
        ids.clear();
        for (int v : vs) {
            const int id = part[static_cast<size_t>(v)];
            if (id < 0 || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
            ids.push_back(id);
            auto &[at, n] = partat[static_cast<size_t>(id)];
            for (int k = at; k < at + n; k++)
                if (const int x = memb[static_cast<size_t>(k)]; !fx[x]) verts.push_back(x);
            live -= static_cast<size_t>(n);
            n = 0;
        }
        for (int v : vs)
            if (fx[v]) part[static_cast<size_t>(v)] = -1;
        const size_t before = memb.size();
        split(verts);
        live += memb.size() - before;
        if (memb.size() > 2 * live + 1024) {
            // (parts lie in memb in the order of their ids: each moves down
            // over the room of those split again before it)
            size_t to = 0;
            for (auto &[at, n] : partat) {
                if (!n) continue;
                std::copy(memb.begin() + at, memb.begin() + at + n, memb.begin() + static_cast<std::ptrdiff_t>(to));
                at = static_cast<int>(to);
                to += static_cast<size_t>(n);
            }
            memb.resize(to);
        }
    };
    // Pairs a with b: the alternating path from b's mate back to a, inside
    // their part, changes partners along the cycle it closes.
    std::vector<int> &from = ks.from, &via = ks.via, &bq = ks.bq;
    from.assign(nw, -1);
    via.assign(nw, -1);
    bq.clear();
    auto pair_on_cycle = [&](int a, int b, int bi) {
        const int start = mt[b], id = part[static_cast<size_t>(a)];
        bq.assign(1, start);
        from[static_cast<size_t>(start)] = start;
        bool found = false;
        for (size_t q = 0; q < bq.size() && !found; q++) {
            const int u = bq[q];
            for (auto [w, wb] : flx(u)) {
                if (fx[w] || w == mt[u] || w == b) continue;
                const int t = mt[w];
                if (t < 0 || part[static_cast<size_t>(t)] != id || from[static_cast<size_t>(t)] >= 0) continue;
                from[static_cast<size_t>(t)] = u;
                via[static_cast<size_t>(t)] = wb;
                bq.push_back(t);
                if (t == a) {
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            // Walking back from a: u -(via)- w, with w the old mate of t.
            std::vector<std::pair<int, int>> &flips = ks.flips;  // (u, bond to its new mate)
            flips.clear();
            for (int t = a; t != start; t = from[static_cast<size_t>(t)])
                flips.push_back({from[static_cast<size_t>(t)], via[static_cast<size_t>(t)]});
            for (auto [u, wb] : flips) {
                const BondRec &br = bd_[static_cast<size_t>(wb)];
                const int w = br.a0 == u ? br.a1 : br.a0;
                mt[u] = w;
                mt[w] = u;
                mb[u] = mb[w] = wb;
            }
            mt[a] = b;
            mt[b] = a;
            mb[a] = mb[b] = bi;
        }
        for (int v : bq) from[static_cast<size_t>(v)] = -1;
        return found;
    };
    // Pairs a with b on a component with odd rings: Edmonds' search from
    // a's mate, left without a partner, for an alternating path to b's mate
    // over the atoms not fixed whose parts (and their mates' parts) are a's
    // or b's; bases of blossoms are kept with union-find and every array is
    // reset only where the search went, so its cost is that of the atoms it
    // reaches.
    std::vector<uint8_t> lab(nw, 0);  // 1 outer, 2 inner
    std::vector<int> pre(nw, -1), fa(nw), ev;
    std::vector<unsigned> seenat(nw, 0);
    unsigned stamp = 0;
    for (size_t i = 0; i < nw; i++) fa[i] = static_cast<int>(i);
    auto findbase = [&](int x) {
        while (fa[static_cast<size_t>(x)] != x) {
            fa[static_cast<size_t>(x)] = fa[static_cast<size_t>(fa[static_cast<size_t>(x)])];
            x = fa[static_cast<size_t>(x)];
        }
        return x;
    };
    auto set_pair = [&](int u, int w, int wb) {
        mt[u] = w;
        mt[w] = u;
        mb[u] = mb[w] = wb;
    };
    auto pair_with_blossoms = [&](int a, int b, int bi) {
        const int ma = mt[a], mb = mt[b];
        const int pa = part[static_cast<size_t>(a)], pb = part[static_cast<size_t>(b)];
        auto inparts = [&](int x) {
            const int p = part[static_cast<size_t>(x)];
            return p == pa || p == pb;
        };
        auto usable = [&](int x) {
            return !fx[x] && x != a && x != b && inparts(x) &&
                   (x == ma || x == mb || inparts(mt[x]));
        };
        mt[ma] = mt[mb] = -1;
        touched.clear();
        ev.clear();
        auto label = [&](int x, uint8_t l) {
            if (!lab[static_cast<size_t>(x)]) touched.push_back(x);
            lab[static_cast<size_t>(x)] = l;
        };
        auto lca = [&](int x, int y) {
            ++stamp;
            for (;; std::swap(x, y)) {
                if (x < 0) continue;
                x = findbase(x);
                if (seenat[static_cast<size_t>(x)] == stamp) return x;
                seenat[static_cast<size_t>(x)] = stamp;
                const int m = mt[x];
                x = m < 0 ? -1 : pre[static_cast<size_t>(m)];
            }
        };
        auto shrink = [&](int x, int y, int l) {
            while (findbase(x) != l) {
                pre[static_cast<size_t>(x)] = y;
                y = mt[x];
                if (lab[static_cast<size_t>(y)] == 2) {
                    lab[static_cast<size_t>(y)] = 1;
                    ev.push_back(y);
                }
                if (findbase(x) == x) fa[static_cast<size_t>(x)] = l;
                if (findbase(y) == y) fa[static_cast<size_t>(y)] = l;
                x = pre[static_cast<size_t>(y)];
            }
        };
        label(ma, 1);
        ev.push_back(ma);
        int found = -1;
        for (size_t q = 0; q < ev.size() && found < 0; q++) {
            const int x = ev[q];
            for (auto [y, yb] : flx(x)) {
                (void)yb;
                if (!usable(y) || lab[static_cast<size_t>(y)] == 2 || findbase(x) == findbase(y)) continue;
                if (!lab[static_cast<size_t>(y)]) {
                    label(y, 2);
                    pre[static_cast<size_t>(y)] = x;
                    const int m = mt[y];
                    if (m < 0) {
                        found = y;
                        break;
                    }
                    label(m, 1);
                    ev.push_back(m);
                } else {
                    const int l = lca(x, y);
                    shrink(x, y, l);
                    shrink(y, x, l);
                }
            }
        }
        if (found >= 0) {
            // The path runs from b's mate back to a's over the inner atoms'
            // predecessors; partners change along it.
            for (int u = found; u >= 0;) {
                const int w = pre[static_cast<size_t>(u)], next = mt[w];
                int wb = -1;
                for (auto [y, yb] : flx(u))
                    if (y == w) wb = yb;
                set_pair(u, w, wb);
                u = next;
            }
            set_pair(a, b, bi);
        } else {
            mt[ma] = a;
            mt[mb] = b;
        }
        for (int x : touched) {
            lab[static_cast<size_t>(x)] = 0;
            pre[static_cast<size_t>(x)] = -1;
            fa[static_cast<size_t>(x)] = x;
        }
        return found >= 0;
    };
    for (int a : order) {
        if (fx[a]) continue;
        int cid = cp[a];
        if (cid >= 0 && kind[static_cast<size_t>(cid)] == 2 && mt[a] >= 0) {
            for (auto [b, bi] : flx(a)) {
                if (fx[b]) continue;
                if (mt[a] == b) break;
                const int bm = mt[b];
                if (bm < 0 || part[static_cast<size_t>(bm)] != part[static_cast<size_t>(a)]) continue;
                if (pair_on_cycle(a, b, bi)) break;
                // No cycle: the part has come apart since it was found.
                resplit({a});
            }
            const int m = mt[a];
            fx[a] = fx[m] = 1;
            continue;
        }
        if (cid >= 0 && kind[static_cast<size_t>(cid)] == 0) {
            for (auto [b, bi] : flx(a)) {
                if (fx[b]) continue;
                if (mt[a] == b) break;
                const int bm = mt[b];
                if (bm < 0 || part[static_cast<size_t>(bm)] != part[static_cast<size_t>(a)] ||
                    part[static_cast<size_t>(mt[a])] != part[static_cast<size_t>(b)])
                    continue;
                if (pair_with_blossoms(a, b, bi)) break;
                resplit({a, b});
            }
            const int m = mt[a];
            fx[a] = fx[m] = 1;
            continue;
        }
        for (auto [b, bi] : flx(a)) {
            if (fx[b]) continue;
            if (mt[a] == b) {
                fx[a] = fx[b] = 1;
                break;
            }
            if (mt[b] < 0) continue;
            int am = mt[a], bm = mt[b];
            if (fx[am] || fx[bm]) continue;
            // Pair a with b: am and bm need new partners along an alternating
            // path from am to bm.
            fx[a] = fx[b] = 1;
            if (augment(am, bm, a, b)) {
                mt[a] = b;
                mt[b] = a;
                mb[a] = mb[b] = bi;
                break;
            }
            fx[a] = fx[b] = 0;
        }
        // a keeps the partner it has
        fx[a] = 1;
        fx[mt[a]] = 1;
    }
    // Output orders from the matching.
    for (const int i : fedges) {
        BondRec &br = bd_[static_cast<size_t>(which[static_cast<size_t>(i)])];
        br.order = mb[br.a0] == which[static_cast<size_t>(i)] ? 2 : 1;
    }
}

bool Writer::lowest_label_neighbor(int atom, int ligand, int ex1, int ex2) const {
    int l = at_[static_cast<size_t>(ligand)].label;
    for (int e = adjoff_[static_cast<size_t>(atom)]; e < adjoff_[static_cast<size_t>(atom) + 1]; e++) {
        const Adj &ad = adj_[static_cast<size_t>(e)];
        if (!normal_bond(ad.bond)) continue;
        if (ad.nb == ligand || ad.nb == ex1 || ad.nb == ex2) continue;
        if (at_[static_cast<size_t>(ad.nb)].label < l) return false;
    }
    return true;
}

// Direction marks on the single bonds beside stereo double bonds, one free
// choice per outer pass and the rest by completion.
void Writer::assign_directions() {
    if (!stereo_bonds_) return;  // (no bond the pass below would take)
    std::vector<int> sdb;
    for (size_t i = 0; i < bd_.size(); i++)
        if (bd_[i].labelstereo != 0 && bd_[i].a0 >= 0 && (bd_[i].labelstereo == 1 || bd_[i].labelstereo == -1))
            sdb.push_back(static_cast<int>(i));
    if (sdb.empty()) return;
    // Unique output visits the bonds, orients them and picks ligands by rank,
    // so that the marks do not depend on the stored order.
    if (p_.unique)
        zkit::stable_sort(sdb.begin(), sdb.end(), [&](int x, int y) {
            auto key = [&](int b) {
                int r0 = at_[static_cast<size_t>(bd_[static_cast<size_t>(b)].a0)].rank;
                int r1 = at_[static_cast<size_t>(bd_[static_cast<size_t>(b)].a1)].rank;
                return std::make_pair(std::min(r0, r1), std::max(r0, r1));
            };
            return key(x) < key(y);
        });
    auto pick = [&](int a) { return p_.unique ? at_[static_cast<size_t>(a)].rank : at_[static_cast<size_t>(a)].label; };
    auto o = [&](int bond, int atom) { return bd_[static_cast<size_t>(bond)].a0 == atom ? 1 : -1; };
    auto other = [&](int bond, int atom) {
        const BondRec &br = bd_[static_cast<size_t>(bond)];
        return br.a0 == atom ? br.a1 : br.a0;
    };
    // Chooses the ligand bond at end (not the stereo bond, not toward the
    // other double-bond atom or the inner chain atoms ex1, ex2).
    auto choose = [&](int sb, int end, int ex1, int ex2) -> int {
        int best = -1;
        for (int e = adjoff_[static_cast<size_t>(end)]; e < adjoff_[static_cast<size_t>(end) + 1]; e++) {
            const Adj &ad = adj_[static_cast<size_t>(e)];
            if (ad.bond == sb || !normal_bond(ad.bond) || ad.nb == ex1 || ad.nb == ex2) continue;
            const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
            if (br.dir) {
                SW_TRACE(kTraceStereo, "force selection of bond %ld %ld because it is an already assigned stereo bond",
                         static_cast<long>(at_[static_cast<size_t>(end)].label),
                         static_cast<long>(at_[static_cast<size_t>(ad.nb)].label));
                return ad.bond;
            }
        }
        for (int e = adjoff_[static_cast<size_t>(end)]; e < adjoff_[static_cast<size_t>(end) + 1]; e++) {
            const Adj &ad = adj_[static_cast<size_t>(e)];
            if (ad.bond == sb || !normal_bond(ad.bond) || ad.nb == ex1 || ad.nb == ex2) continue;
            const BondRec &br = bd_[static_cast<size_t>(ad.bond)];
            // hydrogens are candidates only where the string shows them as
            // atoms (isotopes, charges): "[2H]/C=C/F" keeps its marks
            if (br.order > 1 || (at_[static_cast<size_t>(ad.nb)].element == 1 && hidden_h(ad.nb))) continue;
            // a far atom on another stereo double bond is taken at once
            for (int e2 = adjoff_[static_cast<size_t>(ad.nb)]; e2 < adjoff_[static_cast<size_t>(ad.nb) + 1]; e2++) {
                int b2 = adj_[static_cast<size_t>(e2)].bond;
                if (b2 != ad.bond && b2 != sb && bd_[static_cast<size_t>(b2)].labelstereo != 0) {
                    SW_TRACE(kTraceStereo, "force selection of bond %ld %ld because of neighbor stereo bond",
                             static_cast<long>(at_[static_cast<size_t>(end)].label),
                             static_cast<long>(at_[static_cast<size_t>(ad.nb)].label));
                    return ad.bond;
                }
            }
            if (best < 0 || pick(ad.nb) < pick(other(best, end))) best = ad.bond;
        }
        return best;
    };
    // The ends of each stereo bond: its atoms, or for the centre bond of an
    // even cumulene the chain's end atoms, whose inner chain neighbours are
    // left out of the ligand choice and the label tests.
    struct Ends {
        int sb, A, B, exA1, exA2, exB1, exB2;
    };
    std::vector<Ends> ends;
    for (int sb : sdb) {
        const BondRec &s = bd_[static_cast<size_t>(sb)];
        Ends en{sb, s.a0, s.a1, s.a1, -1, s.a0, -1};
        if (hallene_ && at_[static_cast<size_t>(s.a0)].allene == 3 && at_[static_cast<size_t>(s.a1)].allene == 3) {
            zkit_chemobj *mid = nullptr;
            zkit_atom *e1 = nullptr, *v1a = nullptr, *v1b = nullptr, *e2 = nullptr, *v2a = nullptr, *v2b = nullptr;
            if (!ZBgetAlleneAtoms(at_[static_cast<size_t>(s.a0)].atom, &pallene_, nullptr, nullptr, &mid, &e1, &v1a,
                                  &v1b, &e2, &v2a, &v2b)) {
                drop_failure();
                continue;
            }
            if (mid && mid != reinterpret_cast<zkit_chemobj *>(s.bond)) continue;  // the centre bond does the work
            if (!mid)
                SW_TRACE(kTraceStereo,
                         "do not use even allenic system with ring in center. revert to simple double bond");
            if (mid) {
                index_atoms();
                en = {sb, index_of(e1), index_of(e2), index_of(v1a), index_of(v1b), index_of(v2a), index_of(v2b)};
                if (en.A < 0 || en.B < 0) continue;
            }
            // no centre bond (a ring in the middle): a plain double bond
        }
        if (p_.unique && at_[static_cast<size_t>(en.B)].rank < at_[static_cast<size_t>(en.A)].rank) {
            std::swap(en.A, en.B);
            std::swap(en.exA1, en.exB1);
            std::swap(en.exA2, en.exB2);
        }
        ends.push_back(en);
    }
    // A bond beside a stereo double bond end whose other ligand bond is
    // directed must point the other way, seen from that end.
    std::vector<int> endof(at_.size(), -1);
    for (const Ends &en : ends) {
        if (endof[static_cast<size_t>(en.A)] < 0) endof[static_cast<size_t>(en.A)] = en.sb;
        if (endof[static_cast<size_t>(en.B)] < 0) endof[static_cast<size_t>(en.B)] = en.sb;
    }
    auto clash_at_end = [&](int x, int bond, int val) {
        const int sb = endof[static_cast<size_t>(x)];
        if (sb < 0 || bond == sb) return false;
        for (int e2 = adjoff_[static_cast<size_t>(x)]; e2 < adjoff_[static_cast<size_t>(x) + 1]; e2++) {
            int b2 = adj_[static_cast<size_t>(e2)].bond;
            if (b2 == bond || b2 == sb || !bd_[static_cast<size_t>(b2)].dir || !normal_bond(b2)) continue;
            if (val * o(bond, x) == bd_[static_cast<size_t>(b2)].dir * o(b2, x)) return true;
        }
        return false;
    };
    // One free choice per round of passes, the rest by completion: a pass
    // goes over the ends in order, completes each end with one ligand bond
    // directed and, while its round has made no free choice, gives the
    // first end with neither directed one; a round ends with a pass that
    // changes nothing.  What a pass does at an end depends on the
    // directions of the bonds at its two atoms alone, so an end is visited
    // again only after a direction was set at one of them (in the pass
    // going on if it comes later in the order, else in the next), and a
    // round's free choice goes to the first end whose last visit found
    // neither directed.  (Passes over every end took time growing with the
    // square of the stereo bonds of a long polyene.)
    const int nends = static_cast<int>(ends.size());
    std::vector<int> endsoff(at_.size() + 1, 0), endsat(2 * ends.size());
    for (const Ends &en : ends) {
        endsoff[static_cast<size_t>(en.A) + 1]++;
        endsoff[static_cast<size_t>(en.B) + 1]++;
    }
    for (size_t i = 0; i < at_.size(); i++) endsoff[i + 1] += endsoff[i];
    {
        std::vector<int> fill(endsoff.begin(), endsoff.end() - 1);
        for (int i = 0; i < nends; i++) {
            endsat[static_cast<size_t>(fill[static_cast<size_t>(ends[static_cast<size_t>(i)].A)]++)] = i;
            endsat[static_cast<size_t>(fill[static_cast<size_t>(ends[static_cast<size_t>(i)].B)]++)] = i;
        }
    }
    // (per end: whether it is listed for a pass, and whether its last visit
    // found neither ligand bond directed, in a round with its free choice
    // made)
    std::vector<char> queued(ends.size(), 1), neither(ends.size(), 0);
    std::vector<int> now, later, free_ends;  // (min-heaps of end indices)
    auto heap_push = [](std::vector<int> &h, int i) {
        h.push_back(i);
        std::push_heap(h.begin(), h.end(), std::greater<int>());
    };
    auto heap_pop = [](std::vector<int> &h) {
        std::pop_heap(h.begin(), h.end(), std::greater<int>());
        const int i = h.back();
        h.pop_back();
        return i;
    };
    int at = -1;  // the end being visited
    auto set_dir = [&](int bond, int v) {
        bd_[static_cast<size_t>(bond)].dir = v;
        const BondRec &br = bd_[static_cast<size_t>(bond)];
        for (const int x : {br.a0, br.a1})
            for (int k = endsoff[static_cast<size_t>(x)]; k < endsoff[static_cast<size_t>(x) + 1]; k++) {
                const int j = endsat[static_cast<size_t>(k)];
                neither[static_cast<size_t>(j)] = 0;
                if (queued[static_cast<size_t>(j)]) continue;
                queued[static_cast<size_t>(j)] = 1;
                heap_push(j > at ? now : later, j);
            }
    };
    bool outer_set = false;
    for (int i = 0; i < nends; i++) now.push_back(i);  // (in order: a heap)
    for (;;) {
        if (now.empty() && !later.empty()) now.swap(later);
        if (now.empty()) {
            // A pass that changed nothing: the next round, if this one made
            // a free choice, starts at the first end with neither ligand
            // bond directed.
            if (!outer_set) break;
            outer_set = false;
            while (!free_ends.empty() && !neither[static_cast<size_t>(free_ends.front())]) heap_pop(free_ends);
            if (free_ends.empty()) break;
            const int first = heap_pop(free_ends);
            queued[static_cast<size_t>(first)] = 1;
            now.push_back(first);
        }
        at = heap_pop(now);
        queued[static_cast<size_t>(at)] = 0;
        const Ends &en = ends[static_cast<size_t>(at)];
        const int sb = en.sb, A = en.A, B = en.B;
        const BondRec &s = bd_[static_cast<size_t>(sb)];
        int c = choose(sb, A, en.exA1, en.exA2), e = choose(sb, B, en.exB1, en.exB2);
        if (c < 0 || e < 0) continue;
        int f = other(c, A), d = other(e, B);
        auto excl = [&](int end, int which) {
            return end == A ? (which ? en.exA2 : en.exA1) : (which ? en.exB2 : en.exB1);
        };
        // value for freeb from setb directed setdir (formula written
        // for c set, e free)
        auto value_of = [&](int setdir, int setb, int setend, int setfar, int freeb, int freeend, int freefar) {
            return setdir * s.labelstereo *
                   (lowest_label_neighbor(freeend, freefar, excl(freeend, 0), excl(freeend, 1)) ? -1 : 1) *
                   (lowest_label_neighbor(setend, setfar, excl(setend, 0), excl(setend, 1)) ? 1 : -1) *
                   o(setb, setend) * o(freeb, freeend);
        };
        auto complete = [&](int setb, int setend, int setfar, int freeb, int freeend, int freefar) {
            int v = value_of(bd_[static_cast<size_t>(setb)].dir, setb, setend, setfar, freeb, freeend, freefar);
            set_dir(freeb, v);
            SW_TRACE(kTraceStereo,
                     freeend == B ? "complete 2nd db ligand bond %d %d to stereo bond with low labels on %s side to %s"
                                  : "complete 1st db ligand bond %d %d to stereo bond with low labels on %s side to %s",
                     at_[static_cast<size_t>(freeend)].label, at_[static_cast<size_t>(freefar)].label,
                     s.labelstereo > 0 ? "opposite" : "same", v > 0 ? "up" : "down");
        };
        bool cd = bd_[static_cast<size_t>(c)].dir != 0, ed = bd_[static_cast<size_t>(e)].dir != 0;
        if (cd && !ed) {
            complete(c, A, f, e, B, d);
        } else if (ed && !cd) {
            complete(e, B, d, c, A, f);
        } else if (!cd && !ed && outer_set) {
            // (the round's free choice is made)
            if (!neither[static_cast<size_t>(at)]) {
                neither[static_cast<size_t>(at)] = 1;
                heap_push(free_ends, at);
            }
        } else if (!cd && !ed) {
            int v = o(c, A);
            // avoid a clash with an already directed bond at f
            for (int e2 = adjoff_[static_cast<size_t>(f)]; e2 < adjoff_[static_cast<size_t>(f) + 1]; e2++) {
                int b2 = adj_[static_cast<size_t>(e2)].bond;
                if (b2 == c || !bd_[static_cast<size_t>(b2)].dir) continue;
                // both normalised to point away from f
                int vc = v * o(c, f);
                int v2 = bd_[static_cast<size_t>(b2)].dir * o(b2, f);
                if (vc == v2) {
                    v = -v;
                    SW_TRACE(kTraceStereo, "switch perferred initial orientation to avoid clash");
                }
                break;
            }
            // nor with the other ligand bond at a stereo double bond
            // end that either far atom is (the completed value of e
            // follows v)
            {
                const int k = value_of(1, c, A, f, e, B, d);
                auto bad = [&](int w) { return clash_at_end(f, c, w) || clash_at_end(d, e, k * w); };
                if (bad(v) && !bad(-v)) v = -v;
            }
            set_dir(c, v);
            SW_TRACE(kTraceStereo, "set 1st db ligand bond %d %d to %s", at_[static_cast<size_t>(A)].label,
                     at_[static_cast<size_t>(f)].label, v > 0 ? "up" : "down");
            complete(c, A, f, e, B, d);
            outer_set = true;
        }
    }
}

std::vector<char> Writer::h_only_molecules() const {
    // One walk over each molecule: 1 for the atoms of molecules made of
    // hydrogens only.
    // A hydrogen bonded to another element lies in no such molecule: only
    // hydrogens with hydrogen neighbours alone start a walk.
    if (!honly_) return {};
    const int na = static_cast<int>(at_.size());
    std::vector<char> flag(static_cast<size_t>(na), 0), seen;
    std::vector<int> mol, st;
    for (int a = 0; a < na; a++) {
        if (at_[static_cast<size_t>(a)].element != 1) continue;
        bool other = false;
        for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1] && !other; e++)
            other = at_[static_cast<size_t>(adj_[static_cast<size_t>(e)].nb)].element != 1;
        if (other) continue;
        if (seen.empty()) seen.assign(static_cast<size_t>(na), 0);
        if (seen[static_cast<size_t>(a)]) continue;
        bool honly = true;
        mol.clear();
        st.assign(1, a);
        seen[static_cast<size_t>(a)] = 1;
        while (!st.empty()) {
            int x = st.back();
            st.pop_back();
            mol.push_back(x);
            if (at_[static_cast<size_t>(x)].element != 1) honly = false;
            for (int e = adjoff_[static_cast<size_t>(x)]; e < adjoff_[static_cast<size_t>(x) + 1]; e++) {
                int y = adj_[static_cast<size_t>(e)].nb;
                if (!seen[static_cast<size_t>(y)]) {
                    seen[static_cast<size_t>(y)] = 1;
                    st.push_back(y);
                }
            }
        }
        if (honly)
            for (int x : mol) flag[static_cast<size_t>(x)] = 1;
    }
    return flag;
}

// An atom whose normal bonds are exactly two double bonds.
bool Writer::cumulated_centre(int a) const {
    int n = 0;
    for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) {
        const int b = adj_[static_cast<size_t>(e)].bond;
        if (!normal_bond(b)) continue;
        if (bd_[static_cast<size_t>(b)].order != 2) return false;
        n++;
    }
    return n == 2;
}

bool Writer::high_valence(int a) const {
    const AtomRec &r = at_[static_cast<size_t>(a)];
    if (r.element < 0 || r.element > ZB_MAXELEMENT) return false;
    const ValenceList &vl = eldata[r.element].valences;
    if (vl.count <= 0 || !vl.list || vl.list[0] < 0) return false;
    return r.valence > vl.list[0];
}

bool Writer::uses_epair_in_aromat(int a) const {
    if (!at_[static_cast<size_t>(a)].arom) return false;
    // An atom of an alternating system has its double bond in every Kekule
    // form, whether or not the partner the placement gives it is aromatic.
    if (at_[static_cast<size_t>(a)].flexible) return false;
    for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) {
        const Adj &ad = adj_[static_cast<size_t>(e)];
        if (bd_[static_cast<size_t>(ad.bond)].order > 1 && at_[static_cast<size_t>(ad.nb)].arom) return false;
    }
    return true;
}


// A hydrogen the walk leaves out.  Any isotope (also 1) is written as an
// atom, so that "[1H]" is not lost.
// A hydrogen bonded to more than one atom (a bridging hydride) is always
// written as an atom: folded into one neighbour's count it would lose its
// other bonds.
// (hidden: no explicit hydrogens asked for and the fragment not hydrogen
// only, which the walk reads once; the record's ndeg is what terminal reads)
inline bool implicit_h_on_walk(const AtomRec &r, bool hidden) {
    return hidden && r.type == 1 && r.element == 1 && (r.charge | r.isotope) == 0 && !r.queryh && r.ndeg <= 1;
}
// Whether such a hydrogen, on bond b of atom r, is shown by r's text (its
// hydrogen count, or the valence of its bare symbol): over a bond of the
// normal type to a normal atom other than hydrogen.  A hydrogen on another
// hydrogen or on a query, superatom or open atom is written as an atom:
// nothing else would show it.
inline bool h_shown_by(const AtomRec &r, const BondRec &b) {
    return r.type == 1 && r.element != 1 && (b.type & 2);
}

bool Writer::terminal(int x) const { return at_[static_cast<size_t>(x)].ndeg <= 1; }

// A hydrogen that the string does not show as an atom of its own.
bool Writer::hidden_h(int x) const {
    const AtomRec &r = at_[static_cast<size_t>(x)];
    if (r.type != 1 || r.element != 1) return false;
    if (p_.hideautoh && r.implicit) return true;
    if (p_.useexplicith || r.queryh) return false;
    return r.charge == 0 && r.isotope == 0 && terminal(x);
}

// The symbol of bond b written from atom from, into the buffer.
TextSpan Writer::symbol_text(int b, int from) {
    const BondRec &br = bd_[static_cast<size_t>(b)];
    const size_t off = buf_.size();
    if (br.type == 256) return {symtab_->bond['!'], 1};
    if (br.q >= 0) {  // (the plain symbol is the fallback of a query without orders)
        const char plain[2] = {plain_bond_symbol(b, from), '\0'};
        buf_ += query_bond(b, plain);
    } else if (const char c = plain_bond_symbol(b, from)) {
        return {symtab_->bond[static_cast<unsigned char>(c)], 1};  // (its place at the start of the buffer)
    }
    return {static_cast<uint32_t>(off), static_cast<uint32_t>(buf_.size() - off)};
}

// The plain symbol of a bond, one character; 0 for none.
char Writer::plain_bond_symbol(int b, int from) {
    const BondRec &br = bd_[static_cast<size_t>(b)];
    switch (br.order) {
        case 0: return '|';
        case 1:
            if (br.dir) {
                int v = br.a0 == from ? br.dir : -br.dir;
                if (globcontrol.tracemask & (kTraceSmiles | kTraceStereo)) {
                    long l0 = at_[static_cast<size_t>(br.a0)].label, l1 = at_[static_cast<size_t>(br.a1)].label;
                    SW_TRACE(kTraceSmiles, br.dir > 0 ? "open up from %ld to %ld" : "open down from %ld to %ld", l0, l1);
                    if (br.a0 != from)
                        SW_TRACE(kTraceSmiles | kTraceStereo,
                                 "invert bond %ld %ld symbol because of reverse drawing direction to %ld", l0, l1,
                                 static_cast<long>(at_[static_cast<size_t>(from)].label));
                }
                return v > 0 ? '/' : '\\';
            }
            return p_.smarts && !br.arom ? '-' : '\0';
        case 2:
            if (p_.usearo && br.ring && at_[static_cast<size_t>(br.a0)].arom && at_[static_cast<size_t>(br.a1)].arom)
                return '\0';
            return '=';
        case 3: return '#';
        default: return '\0';
    }
}

// The length of an element symbol written as it is (no digits, not empty,
// neither "D" nor "T"); 0 for any other.
inline size_t plain_symbol(const char *s) {
    if (!s[0] || ((s[0] == 'D' || s[0] == 'T') && !s[1])) return 0;
    const char *c = s;
    for (; *c; c++)
        if (*c >= '0' && *c <= '9') return 0;
    return static_cast<size_t>(c - s);
}

// (out of line: the table is made once, and its making inlined into the
// writer's run would keep that from being inlined in turn)
[[gnu::noinline]] const BareSymbols &bare_symbols() {
    static const BareSymbols table = [] {
        BareSymbols t;
        for (int z = 0; z < 64; z++) {
            const ValenceList &vl = eldata[z].valences;
            t.symbol[static_cast<size_t>(z)] = eldata[z].symbol;
            t.firstvalence[static_cast<size_t>(z)] =
                vl.count > 0 && vl.list && vl.list[0] >= 0 ? vl.list[0] : std::numeric_limits<int32_t>::max();
        }
        for (int z = 0; z < 64; z++) {
            if (!(kOrganicSubset >> z & 1) || !eldata[z].symbol) continue;
            const size_t n = plain_symbol(eldata[z].symbol);
            t.at[static_cast<size_t>(z)] = {static_cast<uint32_t>(t.text.size()), static_cast<uint32_t>(n)};
            t.text.append(eldata[z].symbol, n);
        }
        for (const char c : {'|', '-', '/', '\\', '=', '#', '!'}) {
            t.bond[static_cast<size_t>(c)] = static_cast<uint32_t>(t.text.size());
            t.text += c;
        }
        return t;
    }();
    return table;
}

// Whether atom a's text may be its bare element symbol: a normal atom of
// the organic subset without query, mark or hydrogens to write (the same
// tests as the general case of text_of, cheapest first).
[[gnu::always_inline]] inline bool Writer::bare_test(int a, const AtomRec &r) const {
    return r.q < 0 && bare_symbols_ && r.type == 1 &&
           (r.charge | r.radical | r.hneeded | (r.isotope & bare_iso_mask_) | (r.stereogroup & bare_grp_mask_) |
            (~r.mapping & bare_map_mask_)) == 0 &&
           static_cast<unsigned>(r.element) < 64 && (kOrganicSubset >> r.element & 1) && !r.xsymbol.len && r.esym &&
           r.allene != 2 && !(r.stereo != 0 && !(p_.checkstereo && r.stereogenic <= 2)) &&
           (!r.arom || r.element == 8 || r.element == 16 || !uses_epair_in_aromat(a));
}

// The atom's output index and its text.  The text of most atoms, the
// element's own symbol standing bare, is its place at the start of the
// buffer (taken here, in the walk); text_of makes the others.
[[gnu::always_inline]] inline void Writer::atom_text(int a) {
    AtomRec &r = at_[static_cast<size_t>(a)];
    r.outidx = ++outcount_;
    SW_TRACE(kTraceSmiles, "add atom %ld to SMILES string", static_cast<long>(r.label));
    const bool bare = bare_test(a, r);
    bool high = false;
    if (bare) {
        // (high_valence read from the table: a bare atom's element is of
        // the organic subset, below 64)
        const BareSymbols &st = *symtab_;
        const size_t z = static_cast<size_t>(r.element);
        high = r.valence > st.firstvalence[z];
        if (!high && r.esym == st.symbol[z] && !(p_.usearo && r.arom == 1)) {
            const auto [off, len] = st.at[z];
            if (len) {
                r.text = {off, len};
                r.written = true;
                return;
            }
        }
    }
    text_of(a, bare, high);
}

// baretest and high: bare_test's answer and, where it holds, whether the
// atom's valence is above its element's first (as atom_text found them).
void Writer::text_of(int a, bool baretest, bool high) {
    AtomRec &r = at_[static_cast<size_t>(a)];
    // (written straight into the buffer: t0 is where the text starts)
    std::string &t = buf_;
    const size_t t0 = t.size();
    // A bare element symbol of symlen characters, lowered when aromatic,
    // as the atom's whole text.
    auto bare_symbol = [&](size_t symlen) {
        t.append(r.esym, symlen);
        if (p_.usearo && r.arom == 1)
            for (size_t k = t0; k < t.size(); k++) t[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
        r.text = {static_cast<uint32_t>(t0), static_cast<uint32_t>(t.size() - t0)};
        r.written = true;
    };
    // (a bare symbol other than the element's own, or one to be lowered:
    // atom_text took those at the start of the buffer)
    if (baretest) {
        const size_t symlen = high ? 0 : plain_symbol(r.esym);
        if (symlen == 1) {
            t.push_back(r.esym[0]);
            if (p_.usearo && r.arom == 1) t.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(t.back())));
            r.text = {static_cast<uint32_t>(t0), 1};
            r.written = true;
            return;
        }
        if (symlen) {
            bare_symbol(symlen);
            return;
        }
    }
    const AtomQ *q = r.q >= 0 ? &aq_[static_cast<size_t>(r.q)] : nullptr;
    if (q && q->tree) {
        // The bracket content from the query tree.
        t += '[';
        std::string tree;
        if (!zb_smarts_encode_tree(q->tree, aromaticity_open(r), tree, ef_)) failed_ = true;
        t += tree;
        if (p_.usemapping && r.mapping >= 0) t += ":" + std::to_string(r.mapping);
        t += ']';
        r.text = {static_cast<uint32_t>(t0), static_cast<uint32_t>(t.size() - t0)};
        r.written = true;
        return;
    }
    bool querymasks = false;
    if (q)
        for (int i = 0; i < 9; i++)
            if (i != kMRingCount && (i != kMRingBonds || globcontrol.compatversion >= 4.9) && q->mask[i])
                querymasks = true;
    static const int organic[] = {5, 6, 7, 8, 9, 15, 16, 17, 35, 53};
    bool bare = !p_.smarts && !querymasks && r.type == 1 && r.charge == 0 && r.radical == 0 && !(p_.useisotope && r.isotope != 0) &&
                !(p_.usemapping && r.mapping >= 0) && !(p_.usestereogroup && r.stereogroup != 0) &&
                r.hneeded == 0 && r.allene != 2 &&
                !(r.stereo != 0 && !(p_.checkstereo && r.stereogenic <= 2)) &&
                std::find(std::begin(organic), std::end(organic), r.element) != std::end(organic) &&
                (r.element == 8 || r.element == 16 || !uses_epair_in_aromat(a)) && !high_valence(a);
    // (most atoms: a bare element symbol, as the cases below give it)
    size_t symlen = 0;
    if (bare && !q && !r.xsymbol.len && r.esym && !p_.smarts && p_.useexplicith != 2 &&
        (symlen = plain_symbol(r.esym)) != 0) {
        bare_symbol(symlen);
        return;
    }
    if (r.type == 256) bare = true;
    if (!bare) t += '[';
    if (!bare && p_.useisotope && r.isotope != 0) {
        if (r.isotope < 0)
            t += "!0";
        else
            t += std::to_string(r.isotope);
    }
    // symbol
    std::string sym;
    const char *esym = nullptr;  // an element's symbol written as it is
    const bool open = aromaticity_open(r);
    if (r.type == 2 && q && q->kind)
        sym = query_symbol(r);
    else if (!r.xsymbol.len && r.type == 1 && r.esym && !p_.smarts && p_.useexplicith != 2 &&
             plain_symbol(r.esym) != 0)
        esym = r.esym;  // (what the last case below leaves of it)
    else if (name(r.xsymbol) == "?")
        sym = "?";
    else if (name(r.xsymbol) == "D" || name(r.xsymbol) == "T")
        sym = p_.smarts ? "#1" : "H";
    else if (r.type == 64)
        sym = "~Poly";
    else if (r.type == 16)
        sym = p_.usesuperatom ? (!r.superstring.len ? std::string(name(r.xsymbol))
                                                    : "'" + std::string(name(r.superstring)) + "'")
                              : "*";
    else if (p_.smarts && r.element > 0 && r.arom != 1 && !(q && (q->flags & 0x30) == 0x10) &&
             ((q && open) || (!q && p_.usearo && (r.element == 6 || r.element == 7 || r.element == 8 ||
                                                   r.element == 16))))
        sym = "#" + std::to_string(r.element);
    else {
        sym.assign(symbol_of(r));
        // Hydrogen isotopes are written with their mass ("[2H]"), never by
        // the symbols "D" and "T" that A_SYMBOL gives them.
        if (r.element == 1 && (sym == "D" || sym == "T")) sym = "H";
        if ((p_.useexplicith == 2 || p_.smarts) && sym == "H") sym = "#1";
        if (sym.empty() || sym[0] != '#') {
            size_t k = 0;
            while (k < sym.size() && !std::isdigit(static_cast<unsigned char>(sym[k]))) k++;
            sym.resize(k);
        }
        if (sym.empty()) sym = "*";
    }
    const bool lower = (p_.usearo && r.arom == 1) || (q && (q->flags & 0x30) == 0x10 && !(r.type == 2 && q->kind));
    if (esym) {
        const size_t s0 = t.size();
        t += esym;
        if (lower)
            for (size_t k = s0; k < t.size(); k++) t[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
    } else {
        if (lower)
            for (char &ch : sym) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        t += sym;
    }
    bool stereomark = false;
    if (!bare && p_.usestereo && r.stereo != 0 && (!p_.checkstereo || r.stereogenic > 2)) {
        t += '@';
        if (r.stereo >= 2 && r.stereo <= 4) t += "SP?";
        stereomark = true;
    }
    if (!bare && r.type == 1) {
        bool take = r.element != 1 || (p_.useexplicith && !(p_.hideautoh && r.implicit)) || r.queryh;
        if (take) {
            int count = 0;
            if (r.hcount) {
                // (its counted hydrogens: every test below holds for them, and
                // no hydrogen of the records next to them is folded, see
                // Writer::load)
                r.hfold = outcount_;
                outcount_ += r.hcount;
                count = r.hcount;
            }
            for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) {
                const Adj &ad = adj_[static_cast<size_t>(e)];
                if (!normal_bond(ad.bond)) continue;
                AtomRec &h = at_[static_cast<size_t>(ad.nb)];
                if (h.type != 1 || h.element != 1 || h.charge != 0 || h.written || h.outidx != 0) continue;
                if (!terminal(ad.nb)) continue;
                if (h.isotope != 0 || h.queryh) continue;
                if (p_.useexplicith && !stereomark) continue;
                if (hmol_ == 1) continue;
                h.outidx = -(++outcount_);
                count++;
            }
            int mode = std::max(p_.usehcount, p_.smarts);
            if (count > 0) {
                if (mode == 1) {
                    t += 'H';
                    if (count != 1) t += std::to_string(count);
                } else if (mode == 2) {
                    t += "H{";
                    t += std::to_string(count);
                    t += "-}";
                }
            }
        }
    }
    if (!bare && r.charge == 0 && q && (q->flags & (1ULL << 33))) t += "+0";
    if (!bare && r.charge != 0) {
        if (r.charge == 1)
            t += "+";
        else if (r.charge == 2)
            t += "++";
        else if (r.charge == -1)
            t += "-";
        else if (r.charge == -2)
            t += "--";
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%+d", r.charge);
            t += buf;
        }
    }
    if (!bare && p_.usemapping && r.mapping >= 0) t += ":" + std::to_string(r.mapping);
    if (!bare && q) {
        // Query primitives.
        int nb = 0;
        for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) nb++;
        const uint64_t f = q->flags;
        if (f & (1ULL << 3)) t += ";^";
        if (f & (1ULL << 2)) t += ";i";
        if (f & (1ULL << 29)) t += ";!i";
        if (f & (1ULL << 35)) t += ";X" + std::to_string(nb);
        if (f & (1ULL << 36)) t += ";!X" + std::to_string(nb);
        auto list = [&](uint64_t m, const char *letter) {
            if (!m) return;
            t += ';';
            bool first = true;
            for (int i = 0; i < 64; i++)
                if (m & (1ULL << i)) {
                    if (!first) t += ',';
                    t += letter + std::to_string(i);
                    first = false;
                }
        };
        const bool v49 = globcontrol.compatversion >= 4.9;
        list(q->mask[kMDegree], "D");
        list(q->mask[kMNeighbors], "X");
        list(q->mask[kMHetero], v49 ? "z" : "x");
        if (v49 && q->mask[kMRingBonds]) {
            if ((q->mask[kMRingBonds] & 0xffffffffULL) == 0xfffffffeULL)
                t += ";x";
            else
                list(q->mask[kMRingBonds], "x");
        }
        list(q->mask[kMValence], "v");
        list(q->mask[kMHydrogens], "H");
        const uint64_t rs = q->mask[kMRingSize];
        if (rs) {
            const bool all = (rs & ~7ULL) == ~7ULL || (rs >> 32 == 0 && (rs & 0xfffffff8ULL) == 0xfffffff8ULL);
            if (all)
                t += ";R";
            else if (rs == 1)
                t += ";!R";
            else
                list(rs, "r");
        } else if (q->mask[kMRingCount]) {
            t += q->mask[kMRingCount] == 1 ? ";!R" : ";R";
        }
        list(q->mask[kMRepeat], "m");
    }
    if (!bare && p_.usestereogroup && r.stereogroup != 0) t += ";g" + std::to_string(r.stereogroup);
    if (!bare) {
        bool drop = t.size() - t0 == 2 && (r.element == 6 || r.element == 7 || r.element == 8 || r.element == 16) &&
                    std::islower(static_cast<unsigned char>(t[t0 + 1])) &&
                    (p_.smarts || (r.radical == 0 && !high_valence(a)));
        if (drop)
            t.erase(t0, 1);
        else
            t += ']';
    }
    r.text = {static_cast<uint32_t>(t0), static_cast<uint32_t>(t.size() - t0)};
    r.written = true;
}

// One fragment, depth first with an explicit stack.
bool Writer::build(int startatom) {
    // (written through their room: the entries alive at once are those of
    // the atoms on the stack, at most one per adjacency entry, and every
    // atom is on the stack once)
    std::vector<WalkEntry> &ents = walkentries_;
    std::vector<WalkFrame> &stack = walkstack_;
    // (the adjacency's entries, not its room, which only grows)
    const size_t nadj = static_cast<size_t>(adjoff_[at_.size()]);
    if (ents.size() < nadj) ents.resize(nadj);
    if (stack.size() < at_.size()) stack.resize(at_.size());
    WalkEntry *const ep = ents.data();
    WalkFrame *const sp = stack.data();
    // (each bond walked makes one branch entry or two ring entries, and is
    // walked once)
    if (entries_.size() < nentries_ + 2 * bd_.size()) entries_.resize(nentries_ + 2 * bd_.size());
    Entry *const es = entries_.data();
    size_t nents = 0, nstack = 0;
    // The bond types followed (SMARTS output also follows the bonds of
    // full SMARTS expressions, type 1024).
    const int walkmask = 0x102 | (p_.useextrabondtypes ? 0xC00 : 0) | (p_.smarts ? 0x400 : 0);
    // (the settings the walk reads per bond, read once: the stores cannot
    // change them; hidden: plain hydrogens may be left out, as
    // implicit_h_on_walk tells outside hydrogen-only molecules)
    const bool unique = p_.unique != 0, usearo = p_.usearo != 0, hideauto = p_.hideautoh != 0, compact = compact_;
    const bool hidden = !p_.useexplicith && hmol_ != 1;
    // (the records read through locals: the walk's stores cannot change
    // them, and neither array grows while it runs)
    AtomRec *const atw = at_.data();
    BondRec *const bdw = bd_.data();
    const Adj *const adjw = adj_.data();
    const int *const offw = adjoff_.data();
    auto visit = [&](int a) -> bool {
        atom_text(a);
        if (failed_) return false;
        nvisited_++;
        AtomRec &r = atw[a];
        WalkFrame &f = sp[nstack];  // (filled in place; taken onto the stack at the end)
        f.atom = a;
        f.begin = f.next = nents;
        struct Closure {
            int partner, bond;
        };
        constexpr int kMaxClosures = 10;  // ring closures at one atom
        Closure closures[kMaxClosures];
        int nclosures = 0;
        int pos = 0;
        const Adj *const adj = adjw;
        BondRec *const bd = bdw;
        const AtomRec *const at = atw;
        const int e1 = offw[a + 1];
        for (int e = offw[a]; e < e1; e++) {
            const Adj &ad = adj[e];
            BondRec &br = bd[ad.bond];
            if (!(br.type & walkmask) || br.written) continue;
            const AtomRec &x = at[ad.nb];
            if (x.type != 1 && !(x.type == 2 || x.type == 16 || x.type == 64 || x.type == 256 || x.type > 1024))
                continue;
            if (x.type == 1 && x.element == 1) {
                if (implicit_h_on_walk(x, hidden) && h_shown_by(r, br)) continue;
                if ((hideauto && x.implicit) || x.outidx < 0) continue;
            }
            if (x.written) {
                if (nclosures >= kMaxClosures) return ZBerror(ef_, kErrTooManyRings) != 0;
                br.written = true;
                br.closure = true;
                closures[nclosures++] = {ad.nb, ad.bond};
                continue;
            }
            long key;
            if (unique) {
                bool ringmulti = br.order > 1 && br.ring && !(usearo && br.arom);
                key = ringmulti ? x.rank : x.rank + 100000L;
            } else {
                key = br.order > 1 && br.ring ? pos + 1 : pos + 100001L;
            }
            if (compact) key += static_cast<long>(closing_distance(a, ad.nb)) << 40;
            ep[nents++] = {key, ad.nb, ad.bond};
            pos++;
        }
        f.end = nents;
        // (most atoms close one ring at most, and follow one bond or none)
        if (nclosures > 1)
            zkit::stable_sort(closures, closures + nclosures, [at](const Closure &x, const Closure &y) {
                return at[x.partner].outidx < at[y.partner].outidx;
            });
        if (nclosures) SW_TRACE(kTraceSmiles, "add %d ring closures", nclosures);
        for (int ci = 0; ci < nclosures; ci++) {
            const Closure &c = closures[ci];
            // Past 99 the number is provisional: the string is renumbered
            // once it is complete.
            const int num = ++counter_;
            const TextSpan sym = bond_text(c.bond, c.partner);
            const std::string_view sv = view(sym);
            TextSpan here = sym;
            if (p_.singleringupdownbond && (sv == "/" || sv == "\\")) here.len = 0;
            if (globcontrol.tracemask & kTraceSmiles) {
                long lp = at_[static_cast<size_t>(c.partner)].label, la = r.label;
                SW_TRACE(kTraceSmiles, "close ring %d -> %d", static_cast<int>(lp), static_cast<int>(la));
                if (sv == "/") SW_TRACE(kTraceSmiles, "close ring up (/) from %ld to %ld", lp, la);
                if (sv == "\\") SW_TRACE(kTraceSmiles, "close ring down (\\) from %ld to %ld", lp, la);
            }
            add_entry(es, r.rings, c.partner, here, num);
            add_entry(es, atw[c.partner].rings, a, sym, num);
        }
        if (nents - f.begin > 1)
            zkit::stable_sort(ep + f.begin, ep + nents,
                              [](const WalkEntry &x, const WalkEntry &y) { return x.key < y.key; });
        nstack++;
        return true;
    };
    // (one place visits: the start, then each atom the stack leads to)
    for (int next = startatom; next >= 0;) {
        if (!visit(next)) return false;
        next = -1;
        while (nstack) {
            WalkFrame &f = sp[nstack - 1];
            if (f.next >= f.end) {
                nents = f.begin;
                nstack--;
                continue;
            }
            const WalkEntry en = ep[f.next++];
            BondRec &br = bdw[en.bond];
            if (br.written) continue;
            br.written = true;
            int parent = f.atom;
            const TextSpan bond = bond_text(en.bond, parent);
            add_entry(es, atw[parent].branches, en.nb, bond, 0);
            if (failed_) return false;
            SW_TRACE(kTraceSmiles, "encode bond %d -> %d", at_[static_cast<size_t>(parent)].label,
                     at_[static_cast<size_t>(en.nb)].label);
            next = en.nb;
            break;
        }
    }
    return true;
}

// How far (in bonds, at most kReach + 1) atom w is from a written atom
// other than from, not passing through from: the length of the walk from w
// before a ring through it can close.
int Writer::closing_distance(int from, int w) {
    constexpr int kReach = 12;
    if (cdist_.size() != at_.size()) cdist_.assign(at_.size(), -1);
    cqueue_.clear();
    cqueue_.push_back(w);
    cdist_[static_cast<size_t>(w)] = 0;
    int found = kReach + 1;
    for (size_t q = 0; q < cqueue_.size() && found > kReach; q++) {
        const int u = cqueue_[q];
        const int d = cdist_[static_cast<size_t>(u)];
        if (d >= kReach) break;
        for (int e = adjoff_[static_cast<size_t>(u)]; e < adjoff_[static_cast<size_t>(u) + 1]; e++) {
            const Adj &ad = adj_[static_cast<size_t>(e)];
            if (ad.nb == from || !normal_bond(ad.bond) || cdist_[static_cast<size_t>(ad.nb)] >= 0) continue;
            if (at_[static_cast<size_t>(ad.nb)].written) {
                found = d + 1;
                break;
            }
            cdist_[static_cast<size_t>(ad.nb)] = d + 1;
            cqueue_.push_back(ad.nb);
        }
    }
    for (int u : cqueue_) cdist_[static_cast<size_t>(u)] = -1;
    return found;
}

// The most ring-closure numbers the written walk holds at one atom: the
// rings open when it is reached (those closing there included) and those
// opening there.  The walk reaches the atoms in the order of their output
// indices, so these are the rings whose two atoms' indices span the atom's:
// the most is found from the ring entries alone, in the order they were
// made (a ring's entry at the atom that closes it, then its entry at the
// one that opened it), by the count of spans begun less those ended at
// each index.  (Read in place of a second walk over the written tree, whose
// every atom and entry a large structure reads far apart.)
int Writer::most_open_rings() const {
    // (per output index: the spans begun there less those ended just before)
    std::vector<int> delta(static_cast<size_t>(outcount_) + 2, 0);
    const Entry *const es = entries_.data();
    const AtomRec *const at = at_.data();
    for (size_t k = 0; k + 1 < nentries_; k++) {
        if (es[k].num == 0 || es[k + 1].num != es[k].num) continue;
        // (es[k] at the closing atom names the opening one; es[k + 1] the reverse)
        const int open = at[static_cast<size_t>(es[k].other)].outidx;
        const int close = at[static_cast<size_t>(es[k + 1].other)].outidx;
        delta[static_cast<size_t>(open)]++;
        delta[static_cast<size_t>(close) + 1]--;
        k++;
    }
    int open = 0, most = 0;
    for (const int d : delta) {
        open += d;
        most = std::max(most, open);
    }
    return most;
}

// Forgets a finished walk, so the fragments can be written again.
void Writer::reset_walk() {
    for (AtomRec &r : at_) r.clear_walk();
    buf_.assign(symtab_->text);
    nentries_ = 0;
    for (BondRec &b : bd_) b.written = b.closure = false;
    counter_ = outcount_ = hmol_ = nvisited_ = 0;
    if (atomindex_) atomindex_->clear();
}

int Writer::index_of(const zkit_atom *a) const {
    if (!atomindex_) return -1;
    auto it = atomindex_->find(a);
    return it == atomindex_->end() ? -1 : it->second;
}

// Where each atom stands in the string, in the order of assembly: every
// atom and every ring number takes the next position (an atom's ring
// numbers follow it directly).
std::vector<long> Writer::sequence_positions(const std::vector<int> &starts) const {
    std::vector<long> pos(at_.size(), 0);
    long c = 0;
    std::vector<std::pair<int, int>> st;  // (atom, its next branch entry)
    for (int s : starts) {
        pos[static_cast<size_t>(s)] = ++c;
        c += at_[static_cast<size_t>(s)].rings.n;
        st.push_back({s, at_[static_cast<size_t>(s)].branches.head});
        while (!st.empty()) {
            int &next = st.back().second;
            if (next < 0) {
                st.pop_back();
                continue;
            }
            const int child = entry(next).other;
            next = entry(next).next;
            pos[static_cast<size_t>(child)] = ++c;
            c += at_[static_cast<size_t>(child)].rings.n;
            st.push_back({child, at_[static_cast<size_t>(child)].branches.head});
        }
    }
    return pos;
}

// The ligands of an allene centre: the neighbours of the two chain ends
// other than the chain atoms, each keyed by where its bond to the end
// stands in the string (the bond to the atom an end was reached from just
// before the end, a hydrogen the string leaves out or folds into the end's
// bracket at the end itself, ring numbers after it, branches at their
// atoms).  A lone pair of an end with one ligand stands where a hydrogen
// would.  False when the centre cannot be written with a mark.
bool Writer::allene_ligands(int centre, const std::vector<long> &seqpos, std::vector<long> &labels,
                            std::vector<long> &keys) {
    if (!hallene_) return false;
    zkit_chemobj *mid = nullptr;
    zkit_atom *e[2] = {nullptr, nullptr}, *va[2] = {nullptr, nullptr}, *vb[2] = {nullptr, nullptr};
    if (!ZBgetAlleneAtoms(at_[static_cast<size_t>(centre)].atom, &pallene_, nullptr, nullptr, &mid, &e[0], &va[0],
                          &vb[0], &e[1], &va[1], &vb[1])) {
        drop_failure();
        return false;
    }
    if (mid != reinterpret_cast<zkit_chemobj *>(at_[static_cast<size_t>(centre)].atom)) return false;
    index_atoms();
    int lonepairs = 0, lonepairend = -1;
    for (int side = 0; side < 2; side++) {
        int end = index_of(e[side]);
        int v1 = index_of(va[side]), v2 = index_of(vb[side]);
        if (end < 0 || !at_[static_cast<size_t>(end)].written) return false;
        const AtomRec &er = at_[static_cast<size_t>(end)];
        long p = seqpos[static_cast<size_t>(end)];
        int found = 0;
        for (int k = adjoff_[static_cast<size_t>(end)]; k < adjoff_[static_cast<size_t>(end) + 1]; k++) {
            const Adj &ad = adj_[static_cast<size_t>(k)];
            if (!normal_bond(ad.bond) || ad.nb == v1 || ad.nb == v2) continue;
            const AtomRec &x = at_[static_cast<size_t>(ad.nb)];
            long key;
            if (x.written) {
                long rp = -1, i = 0;
                for (int k = er.rings.head; k >= 0 && rp < 0; k = entry(k).next, i++)
                    if (entry(k).other == ad.nb) rp = i;
                bool child = false;
                for (int k = er.branches.head; k >= 0; k = entry(k).next) child = child || entry(k).other == ad.nb;
                if (rp >= 0)
                    key = 2 * (p + 1 + rp);
                else if (child)
                    key = 2 * seqpos[static_cast<size_t>(ad.nb)] - 1;
                else
                    key = 2 * p - 1;  // the atom the end was reached from
            } else if (x.type == 1 && x.element == 1) {
                key = 2 * p;
            } else {
                continue;
            }
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
            labels.push_back(x.label);
            keys.push_back(key);
            found++;
        }
        if (found > 2 || found < 1) return false;
        if (found == 1) {
            lonepairs++;
            lonepairend = end;
        }
    }
    if (lonepairs > 1) return false;
    if (lonepairs == 1) {
        long key = 2 * seqpos[static_cast<size_t>(lonepairend)];
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
        labels.push_back(2147483647L);
        keys.push_back(key);
    }
    return labels.size() == 4;
}

// Tetrahedral, allene and square-planar marks from the written neighbour
// order.
void Writer::fix_centres(const std::vector<int> &starts) {
    std::vector<long> seqpos;
    // (of one centre at a time; their room kept from call to call)
    std::vector<long> &labels = st_.fixlabels, &positions = st_.fixpositions, &absidx = st_.fixabsidx;
    auto parity = [](const std::vector<long> &v) {
        int s = 1;
        for (size_t i = 0; i < v.size(); i++)
            for (size_t j = i + 1; j < v.size(); j++)
                if (v[i] > v[j]) s = -s;
        return s;
    };
    for (size_t ai = 0; ai < at_.size(); ai++) {
        AtomRec &r = at_[ai];
        if (!r.stereo || !r.written) continue;
        if (r.q >= 0 && aq_[static_cast<size_t>(r.q)].tree) continue;  // the tree holds the mark
        if (p_.checkstereo && r.stereogenic <= 2) continue;
        labels.clear();
        positions.clear();
        absidx.clear();
        bool skip = false;
        if (r.allene == 2 && cumulated_centre(static_cast<int>(ai))) {
            // Allene centres: the four ligands of the chain ends in string
            // order, read like the neighbours of a tetrahedral centre.  (The
            // centre of a ring-skip or spiro system keeps the mark of its
            // own neighbours, as the decoder reads it.)
            if (r.stereo != 1 && r.stereo != -1) continue;
            if (seqpos.empty()) seqpos = sequence_positions(starts);
            std::vector<long> keys;
            if (!allene_ligands(static_cast<int>(ai), seqpos, labels, keys)) continue;
            if (parity(labels) * parity(keys) * r.stereo == 1) double_mark(r);
            continue;
        } else {
            for (int e = adjoff_[ai]; e < adjoff_[ai + 1]; e++) {
                const Adj &ad = adj_[static_cast<size_t>(e)];
                if (!normal_bond(ad.bond)) continue;
                const AtomRec &x = at_[static_cast<size_t>(ad.nb)];
                if (!x.outidx) continue;
                if (labels.size() >= 4) {
                    skip = true;
                    break;
                }
                long p = std::labs(static_cast<long>(x.outidx));
                absidx.push_back(p);
                if (bd_[static_cast<size_t>(ad.bond)].closure) {
                    p -= 999999;
                    SW_TRACE(kTracePcalc, "bond from %ld to %ld is ring closure", static_cast<long>(r.label),
                             static_cast<long>(x.label));
                }
                else if (x.element == 1)
                    p -= 9999999;
                labels.push_back(x.label);
                positions.push_back(p);
            }
        }
        if (skip) continue;
        if (labels.size() == 3) {
            if (r.stereo != 1 && r.stereo != -1) continue;
            labels.push_back(2147483647L);
            positions.push_back(static_cast<long>(r.outidx) - 9999999);
            SW_TRACE(kTracePcalc, "add implicit free electron to SMILES environment at atom %ld",
                     static_cast<long>(r.label));
            absidx.push_back(r.outidx);
        }
        if (labels.size() != 4) continue;
        if (r.stereo == 1 || r.stereo == -1) {
            if (!r.start) {
                int best = -1;
                for (int i = 0; i < 4; i++)
                    if (positions[static_cast<size_t>(i)] > 0 &&
                        (best < 0 || positions[static_cast<size_t>(i)] < positions[static_cast<size_t>(best)]))
                        best = i;
                if (best < 0) best = 0;
                positions[static_cast<size_t>(best)] = -99999999;
            }
            int P = parity(labels) * parity(positions) * r.stereo;
            if (P == 1) double_mark(r);
        }
        if (r.stereo >= 2 && r.stereo <= 4) {
            // Square planar: the form restated for the ligands renumbered by
            // their order in the string (labels give the stored order).
            std::vector<std::pair<long, long>> byLabel;
            for (size_t i = 0; i < 4; i++) byLabel.push_back({labels[i], absidx[i]});
            std::sort(byLabel.begin(), byLabel.end());
            int rk[4];
            for (size_t i = 0; i < 4; i++) {
                rk[i] = 1;
                for (size_t j = 0; j < 4; j++)
                    if (byLabel[j].second < byLabel[i].second) rk[i]++;
            }
            int form = ZBmapSquarePlanarStereo(r.stereo, rk[0], rk[1], rk[2], rk[3]);
            const char *digit = form == 2 ? "1" : form == 3 ? "3" : form == 4 ? "2" : nullptr;
            const size_t k = view(r.text).rfind("SP?");
            if (digit && k != std::string_view::npos) buf_[r.text.off + k + 2] = *digit;
        }
    }
}

// One fragment's text: each atom's text, its ring numbers, its branches
// (every one but the last in parentheses), written from p on (the room is
// the caller's); the end of the text is returned.  With rn the ring
// numbers are the final ones, given in the order of the string; without,
// the provisional ones.
char *Writer::assemble(int startatom, char *p, RingRenumber *rn) {
    // (the stack is written through its room, one frame per atom at most,
    // and the arrays are read through locals: the stores of the text's
    // characters could change any array's own fields as the compiler sees
    // them)
    std::vector<AsmFrame> &stack = asmstack_;
    if (stack.size() < at_.size()) stack.resize(at_.size());
    AsmFrame *const st = stack.data();
    size_t ns = 0;
    const AtomRec *const at = at_.data();
    const Entry *const ents = entries_.data();
    const char *const text = buf_.data();
    // (most texts are one character or none: copied without the call)
    auto put = [&p, text](TextSpan s) {
        if (s.len == 1)
            *p = text[s.off];
        else if (s.len)
            std::memcpy(p, text + s.off, s.len);
        p += s.len;
    };
    auto emit = [&](int a) {
        const AtomRec &r = at[a];
        if (r.atmark >= 0) {
            const uint32_t m = static_cast<uint32_t>(r.atmark);
            put({r.text.off, m});
            *p++ = '@';
            put({r.text.off + m, r.text.len - m});
        } else {
            put(r.text);
        }
        if (r.rings.n) {
            // (a run of ring numbers at one atom is written in ascending order)
            run_.clear();
            for (int k = r.rings.head; k >= 0; k = ents[k].next) {
                const Entry &en = ents[k];
                run_.push_back({rn ? rn->take(en.num) : en.num, en.bond});
            }
            if (rn) {
                rn->end_run();
                if (run_.size() > 1)
                    zkit::stable_sort(run_.begin(), run_.end(),
                                      [](const RunEntry &x, const RunEntry &y) { return x.num < y.num; });
            }
            for (const RunEntry &e : run_) {
                put(e.bond);
                if (e.num >= 1 && e.num <= 9)
                    *p++ = static_cast<char>('0' + e.num);  // (most numbers: one digit)
                else
                    p += ring_number_text(p, e.num);
            }
        }
        st[ns++] = {a, r.branches.head, false};
    };
    // (one place emits: the start, then each atom a branch leads to)
    for (int next = startatom; next >= 0;) {
        emit(next);
        next = -1;
        while (ns) {
            AsmFrame &f = st[ns - 1];
            if (f.closeparen) {
                *p++ = ')';
                f.closeparen = false;
            }
            if (f.next < 0) {
                ns--;
                continue;
            }
            const Entry &en = ents[f.next];
            f.next = en.next;
            if (en.next >= 0) {
                *p++ = '(';
                f.closeparen = true;
            }
            put(en.bond);
            next = en.other;  // (f may be invalid once it is emitted)
            break;
        }
    }
    return p;
}

int Writer::run(PropAccess *target) {
    read_params(target);
    bare_symbols_ = !p_.smarts && p_.useexplicith != 2;
    bare_iso_mask_ = p_.useisotope ? -1 : 0;
    bare_grp_mask_ = p_.usestereogroup ? -1 : 0;
    bare_map_mask_ = p_.usemapping ? std::numeric_limits<int32_t>::min() : 0;
    // (a stereo load of this structure during the call leaves its aromatic
    // atoms for settle_aromaticity, where it finds them itself)
    zkst::AromaticAsk ask(ens_);
    if (!load()) return 0;
    const int na = static_cast<int>(at_.size());
    if (arom_later_) settle_aromaticity();
    if (!have_arom_) guess_pyrrole_type();
    if (p_.unique) canonical_kekule();
    if (p_.usestereo) assign_directions();
    // Fragments.  (the string is put together in the thread's buffer,
    // which keeps its room from call to call)
    std::vector<int> &starts = starts_;
    starts.clear();
    const std::vector<char> honly = h_only_molecules();
    symtab_ = &bare_symbols();
    buf_.assign(symtab_->text);
    nentries_ = 0;
    auto write_fragments = [&]() -> bool {
        if (p_.unique) {
            // (the candidates are written through room for every atom, which
            // only grows, and counted in nc)
            std::vector<int> &cand = cand_;
            if (cand.size() < static_cast<size_t>(na)) cand.resize(static_cast<size_t>(na));
            int *const cp = cand.data();
            // (the first start is the lowest-ranked candidate, the first in
            // the list among equal ones; the candidates its fragment leaves
            // are taken in rank order after it)
            // (the lowest rank so far kept in a local, which the stores
            // cannot change)
            int first = -1, firstrank = 0;
            size_t nc = 0;
            {
                const AtomRec *const at = at_.data();
                // (hydrogens of the normal type, as the load marked them in
                // the neighbours' parts, are no candidates outside
                // hydrogen-only molecules: passed over without their records)
                const uint32_t *const hc = honly.empty() ? hclass_.data() : nullptr;
                for (int a = 0; a < na; a++) {
                    if (hc && (hc[a] & 1)) continue;
                    const AtomRec &r = at[a];
                    bool q = r.type == 1 || r.type == 16 || r.type == 64;
                    if (!q) continue;
                    if (r.type == 1 && r.element == 1 && (honly.empty() || !honly[static_cast<size_t>(a)])) continue;
                    cp[nc++] = a;
                    if (first < 0 || r.rank < firstrank) {
                        first = a;
                        firstrank = r.rank;
                    }
                }
            }
            if (first < 0) return true;
            hmol_ = at_[static_cast<size_t>(first)].element == 1 ? 1 : 2;
            at_[static_cast<size_t>(first)].start = true;
            if (!build(first)) return false;
            starts.push_back(first);
            size_t left = 0;
            // (a walk that wrote every record, as that of one fragment
            // whose hydrogens are all counted does, left no candidate)
            if (nvisited_ < na)
                for (size_t i = 0; i < nc; i++)
                    if (!at_[static_cast<size_t>(cp[i])].written) cp[left++] = cp[i];
            if (left > 1)
                zkit::stable_sort(cp, cp + left, [&](int x, int y) {
                    return at_[static_cast<size_t>(x)].rank < at_[static_cast<size_t>(y)].rank;
                });
            for (size_t i = 0; i < left; i++) {
                const int a = cp[i];
                if (at_[static_cast<size_t>(a)].written) continue;
                hmol_ = at_[static_cast<size_t>(a)].element == 1 ? 1 : 2;
                at_[static_cast<size_t>(a)].start = true;
                if (!build(a)) return false;
                starts.push_back(a);
            }
        } else {
            for (int a = 0; a < na; a++) {
                const AtomRec &r = at_[static_cast<size_t>(a)];
                if (r.written) continue;
                bool q = r.type == 16 || r.type == 64 || r.type == 2 || r.type > 1024 || r.type == 1;
                if (!q) continue;
                if (r.type == 1 && r.element == 1) {
                    // hydrogens on a written atom are part of its fragment
                    bool onwritten = false;
                    for (int e = adjoff_[static_cast<size_t>(a)]; e < adjoff_[static_cast<size_t>(a) + 1]; e++) {
                        const Adj &ad = adj_[static_cast<size_t>(e)];
                        if (bd_[static_cast<size_t>(ad.bond)].type == 2 && at_[static_cast<size_t>(ad.nb)].written) {
                            onwritten = true;
                            break;
                        }
                    }
                    if (onwritten || r.outidx < 0) continue;
                    if (honly.empty() || !honly[static_cast<size_t>(a)]) continue;
                }
                hmol_ = r.element == 1 ? 1 : 2;
                at_[static_cast<size_t>(a)].start = true;
                if (!build(a)) return false;
                starts.push_back(a);
            }
        }
        return true;
    };
    if (!write_fragments()) return 0;
    // (no more rings can be open at once than were closed)
    if (counter_ > 99 && most_open_rings() > 99) {
        reset_walk();
        starts.clear();
        compact_ = true;
        if (!write_fragments()) return 0;
    }
    if (p_.usestereo && anymark_) fix_centres(starts);
    // Ring numbers are given again in the order of the string (so numbers
    // handed out past 99 are reused).  Where every atom is a normal one
    // without a query, the text between them holds nothing a reading of
    // the string could take for a ring number, and the numbers are given
    // while the string is put together; otherwise the string is read again.
    const bool renumber = p_.unique || counter_ > 99;
    bool plain = renumber && aq_.empty() && bq_.empty();
    plain = plain && alltype1_;
    RingRenumber rn;
    // (written through room for every text: each atom's with a second '@',
    // each bond symbol at most twice, as ring bonds are, and per entry a
    // ring number of at most 15 characters or two parentheses; and the dots)
    // (and the NUL at the end)
    std::vector<char, NoFill<char>> &out = st_.out;
    const size_t room = 2 * buf_.size() + 16 * nentries_ + at_.size() + starts.size() + 17;
    if (out.size() < room) out.resize(room);
    char *const o0 = out.data();
    char *p = o0;
    for (int a : starts) {
        if (p != o0) *p++ = '.';
        p = assemble(a, p, plain ? &rn : nullptr);
    }
    *p = '\0';
    // (a string read again for its ring numbers is a copy of its own)
    std::string renumbered;
    const char *text = o0;
    if (renumber && !plain) {
        renumbered.assign(o0, static_cast<size_t>(p - o0));
        if (!zb_smiles_renumber_rings(renumbered)) {
            ZBerror(ef_, kErrTooManyRings);
            return 0;
        }
        text = renumbered.c_str();
    } else if (renumber && !rn.ok()) {
        ZBerror(ef_, kErrTooManyRings);
        return 0;
    }
    // A_SMILES_INDEX from the output indices.
    PropDefinitionP ips = input(kInIndex);
    PropAccess ipac;
    ZBinitPac(&ipac, nullptr);
    if (ips && ZBattachPropPS(ips, reinterpret_cast<zkit_majorobj *>(ens_), 0, nullptr, &ipac) && ipac.slot >= 0) {
        const int islot = ipac.slot;  // (read once: the stores could change it)
        // (the atoms' scratch cells are cleared in the same pass, unless a
        // purge that could take them follows)
        const bool clear = !purge_hneeded_;
        const PropValue empty = pv_null;  // (read once: the stores cannot change it)
        // (one loop for each answer of clear, so that it is tested once; on
        // a large structure the atom a few records ahead is asked for, and
        // its cell, guessed at the place it has in this one)
        const AtomRec *const at = at_.data();
        const size_t na = at_.size();
        auto indices = [&](auto clearing, auto far) __attribute__((always_inline)) {
            for (size_t k = 0; k < na; k++) {
                const AtomRec &r = at[k];
                zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(r.atom);
                if (decltype(far)::value && k + zkwalk::kAhead < na) {
                    const zkit_atom *next = at[k + zkwalk::kAhead].atom;
                    if (islot < o->pvslot_alloc && o->pval)
                        zkwalk::ask_for_alike(next, o, o->pval + islot);
                    else
                        zkwalk::ask_for(next);
                }
                if (islot < o->pvslot_alloc) o->pval[islot].l = r.outidx - 1;
                if (decltype(clearing)::value) o->scratch = empty;
            }
        };
        // (the counted hydrogens: the k-th of an atom's, in its bond order,
        // took the output count after its atom's bracket began folding
        // them, as the fold of records gives it; not folded, none; their
        // scratch cells were cleared by the load)
        for (const WriterStore::CountedH &c : counted_) {
            zkit_chemobj *o = reinterpret_cast<zkit_chemobj *>(c.atom);
            const int f = at[static_cast<size_t>(c.heavy)].hfold;
            if (islot < o->pvslot_alloc) o->pval[islot].l = f < 0 ? -1 : -(f + c.k + 1) - 1;
        }
        if (zkwalk::long_walk(na)) {
            if (clear)
                indices(std::true_type{}, std::true_type{});
            else
                indices(std::false_type{}, std::true_type{});
        } else if (clear) {
            indices(std::true_type{}, std::false_type{});
        } else {
            indices(std::false_type{}, std::false_type{});
        }
        atoms_cleared_ = clear;
        ZBpacSetPropStatus(&ipac, 1, PROPORIGIN_CALC, 0);
    } else {
        ZBresetError(-1);
    }
    // The value.
    zkit_chemobj *eo = reinterpret_cast<zkit_chemobj *>(ens_);
    if (!target || target->slot < 0 || target->slot >= eo->pvslot_alloc) return ZBerror(ef_, 30, "ZBgetE_SMILES", 10);
    if (!ZBreplaceStringPacValue(target, eo, text, ef_)) return 0;
    if (purge_hneeded_)
        if (PropDefinitionP hps = input(kInHNeeded))
            ZBpurgeProperty(ens_, ZBPROP(ZBgetPropCode(hps)), 0, nullptr);
    return 1;
}

}  // namespace

// Whether c may stand before a ring closure number as its bond: one of
// = # / \\ | - : ~ ! @ , ; & (or the zero byte, as a search of that list
// finds its end).
inline bool closure_bond_char(char c) {
    switch (c) {
        case '=': case '#': case '/': case '\\': case '|': case '-': case ':': case '~':
        case '!': case '@': case ',': case ';': case '&': case '\0':
            return true;
        default:
            return false;
    }
}

// Renumbers the ring closures of a string in order of first appearance;
// each run of numbers at one atom is written in ascending order.  Once
// 1-99 are used, a ring takes the lowest number closed at an earlier atom;
// false when 99 rings are open at once.
bool zb_smiles_renumber_rings(std::string &s) {
    std::string out;
    out.reserve(s.size() + 16);
    RingRenumber rn;
    // (one run of numbers at a time, with the bond symbols before each)
    std::vector<std::pair<int, std::string>> run;
    std::string pending;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '[') {
            // (brackets nest inside recursive SMARTS expressions)
            size_t j = i;
            for (int depth = 0; j < s.size(); j++) {
                if (s[j] == '[') depth++;
                if (s[j] == ']' && --depth == 0) break;
            }
            if (j >= s.size()) j = s.size() - 1;
            out.append(s, i, j - i + 1);
            i = j + 1;
            continue;
        }
        auto isnum = [&](size_t k) {
            return k < s.size() &&
                   (std::isdigit(static_cast<unsigned char>(s[k])) ||
                    (s[k] == '%' && k + 2 < s.size() &&
                     ((std::isdigit(static_cast<unsigned char>(s[k + 1])) &&
                       std::isdigit(static_cast<unsigned char>(s[k + 2]))) ||
                      s[k + 1] == '(')));
        };
        // Bond symbols right before a number belong to it (and move with it
        // when the run is sorted).
        size_t lead = i;
        while (lead < s.size() && closure_bond_char(s[lead])) lead++;
        if (!isnum(lead)) {
            if (lead == i) lead = i + 1;
            out.append(s, i, lead - i);
            i = lead;
            continue;
        }
        // A run of numbers, possibly with bond symbols between them: each
        // number keeps the symbols written before it.
        run.clear();
        pending.assign(s, i, lead - i);
        size_t k = lead;
        while (k < s.size()) {
            if (isnum(k)) {
                int old;
                if (s[k] == '%' && s[k + 1] == '(') {
                    // a provisional number past 99
                    char *end = nullptr;
                    old = static_cast<int>(std::strtol(s.c_str() + k + 2, &end, 10));
                    k = static_cast<size_t>(end - s.c_str()) + 1;
                } else if (s[k] == '%') {
                    old = (s[k + 1] - '0') * 10 + (s[k + 2] - '0');
                    k += 3;
                } else {
                    old = s[k] - '0';
                    k++;
                }
                run.push_back({rn.take(old), pending});
                pending.clear();
            } else if (closure_bond_char(s[k])) {
                // a bond symbol belongs to a following number only
                size_t m = k;
                while (m < s.size() && closure_bond_char(s[m])) m++;
                if (!isnum(m)) break;
                pending.append(s, k, m - k);
                k = m;
            } else {
                break;
            }
        }
        zkit::stable_sort(run.begin(), run.end(),
                         [](const std::pair<int, std::string> &x, const std::pair<int, std::string> &y) {
                             return x.first < y.first;
                         });
        for (auto &r : run) {
            out += r.second;
            char nb[16];
            ring_number_text(nb, r.first);  // (1 to 99 here)
            out += nb;
        }
        i = k;
        rn.end_run();
    }
    s.swap(out);
    return rn.ok();
}

// The room of arrays in bytes.
template <class... V> size_t room_of(const V &...v) {
    return ((v.capacity() * sizeof(typename V::value_type)) + ... + size_t{0});
}
size_t room_of(const KekuleArrays &k) {
    return room_of(k.kek, k.fixed, k.seen, k.kind, k.inM, k.mate, k.matebond, k.floff, k.fill, k.order, k.touched,
                   k.comp, k.side, k.cst, k.all, k.from, k.via, k.bq, k.mn, k.memb, k.reverts, k.reids, k.partat,
                   k.splitcalls, k.fedges, k.fatoms, k.flat, k.flips, k.st, k.key);
}

// A large structure's arrays stay with the thread's store for its next call
// (given back a call's room and faulted in again, a large structure's next
// call would spend much of its time on fresh pages), and go with the thread;
// but a structure whose arrays come to more than kKeptStoreBytes gives
// them all back, so that the next call finds the store as a thread's first
// call does.
constexpr size_t kKeptStoreBytes = size_t(96) << 20;

void Writer::give_back() {
    WriterStore &s = st_;
    // (every array but the parameters and the inputs found by name)
    auto each = [&s](auto &&f) {
        auto all = [&](auto &...v) { (f(v), ...); };
        all(s.at, s.bd, s.adjoff, s.cdist, s.cqueue, s.adj, s.walkentries, s.walkstack, s.edges, s.cand, s.starts,
            s.which, s.edgering, s.kekflex, s.hleaf, s.adjnext, s.hclass, s.counted.room, s.marked, s.kekule, s.buf,
            s.names, s.out, s.entries, s.asmstack, s.run, s.pinum, s.pilow, s.picycle, s.pistack, s.fixlabels,
            s.fixpositions, s.fixabsidx);
    };
    size_t total = 0;
    each([&](const auto &v) { total += room_of(v); });
    if (total > kKeptStoreBytes)
        // (each swapped with an empty one, which takes its room away: a
        // string assigned an empty one would keep its room)
        each([](auto &v) {
            std::remove_reference_t<decltype(v)> empty;
            std::swap(v, empty);
        });
    s.counted.n = 0;
    if (ranking_held_) zbrank::give_back_large_arrays();
}

extern "C" int ZBgetE_SMILES(PropAccess *pac) {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    zkit_ens *ens = pac && pac->ctl ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
    if (!ens) return ZBerror(ef, 30, "ZBgetE_SMILES", 1);
    Writer w(ens, ef, writer_store.get());
    int r = 0;
    try {
        r = w.run(pac);
    } catch (...) {
        // (the structure's scratch cells are given back whatever ends the call)
        w.clear_scratch();
        throw;
    }
    w.clear_scratch();
    return r;
}
