// Internal records of the transform engine: the prepared directions, the
// run state handed to the match callback and the result list.
#ifndef ZKIT_TRANSFORM_INT_H
#define ZKIT_TRANSFORM_INT_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zorbek.h"

namespace zbxform {

inline zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// The long value of a property on an object, 0 where it has none.
inline long lval(const PropAccess &pac, const void *o) {
    const zkit_chemobj *c = static_cast<const zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || !c->pval || pac.slot >= c->pvslot_alloc) return 0;
    return c->pval[pac.slot].l;
}
inline void setl(const PropAccess &pac, void *o, long v) {
    zkit_chemobj *c = static_cast<zkit_chemobj *>(o);
    if (pac.slot < 0 || !c || !c->pval || pac.slot >= c->pvslot_alloc) return;
    c->pval[pac.slot].l = v;
}

// A set of direction indexes.
struct DirSet {
    std::vector<uint64_t> w;
    void resize(size_t n) { w.assign((n + 63) / 64, 0); }
    void set(size_t i) { w[i / 64] |= uint64_t(1) << (i % 64); }
    bool test(size_t i) const { return i / 64 < w.size() && (w[i / 64] >> (i % 64)) & 1; }
    bool any_of(const DirSet &o) const {
        for (size_t i = 0; i < w.size() && i < o.w.size(); i++)
            if (w[i] & o.w[i]) return true;
        return false;
    }
    bool all_of(const DirSet &o) const {
        for (size_t i = 0; i < o.w.size(); i++)
            if (o.w[i] & ~(i < w.size() ? w[i] : 0)) return false;
        return true;
    }
    bool empty() const {
        for (uint64_t x : w)
            if (x) return false;
        return true;
    }
};

// A structure key: the sum of one term per atom and one per bond over the
// atom labels, with plain hydrogens counted at their neighbour instead of
// standing alone.  Equal keys mean the same labelled structure, so the key
// of a would-be result, computed from its source's key and the change of
// one match, can refuse a known structure before it is made.
// A 64-bit finaliser for the keys and signatures below.
inline uint64_t mix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

struct StructKey {
    uint64_t a = 0, b = 0;
    bool operator==(const StructKey &o) const { return a == o.a && b == o.b; }
};
struct StructKeyHash {
    size_t operator()(const StructKey &k) const { return static_cast<size_t>(k.a ^ (k.b >> 7)); }
};

// A pattern bond as positions in the atom lists of its side.
struct PatternBond {
    int i = -1, j = -1;  // positions of its atoms
    long order = 0;      // B_ORDER (product bonds)
    uint64_t keep = 0;   // orders the product bond query allows as they are
};

// A two-atom product bond of normal, dative or link type, once from its
// first atom, with the product positions of its atoms.
struct ProductBond {
    size_t p = 0, q = 0;
    zkit_bond *b = nullptr;
};

// One transform in one direction.
struct Direction {
    zkit_ens *before = nullptr;
    zkit_ens *after = nullptr;
    zkit_reaction *reaction = nullptr;
    int step = 1;
    int direction = 0;  // 0 forward, 1 reverse
    int transform = 0;  // index of its transform record
    int overlap = 0;
    std::string name;
    bool hasname = false;
    uint64_t flags = 0;
    std::vector<zkit_atom *> batoms, aatoms;  // the two atom lists in order
    std::vector<int> b2a, a2b;                // partner positions, -1 none
    std::vector<zkit_bond *> bbonds;
    std::vector<PatternBond> bpos;  // per pattern bond: its atoms' positions (-1 unless two)
    std::vector<ProductBond> pbonds;
    bool hasiso = false;
    PropAccess acharge, atype, aelement, border, btype, alabel, amapping, aiso;
    PropAccess bbtype, bmapping;
    PropAccess aquery;
    PropAccess amapstereo, bmapstereo;  // after, before
    bool hasmapstereo = false;
    PropAccess abmapstereo, bbmapstereo;  // bond map descriptors: after, before
    bool hasbondmapstereo = false;
    bool hasquery = false;
    int64_t hcountfield = -1;
    PropAccess bquery;
    bool hasbquery = false;
    int64_t orderfield = -1;
    int64_t bflagsfield = -1;
    // Key prediction: set when every atom is mapped both ways and the
    // transform only rearranges bonds among matched atoms (no atoms made,
    // deleted or changed, no aromatic rebuild, nothing that edits the
    // result afterwards).
    bool keyed = false;
    std::vector<PatternBond> cut;   // pattern bonds the product drops (pattern positions)
    std::vector<PatternBond> made;  // product bonds (as pattern positions)
    std::vector<long> pcharge;      // product charge of each pattern atom
};

struct Result {
    zkit_ens *ens = nullptr;
    uint64_t hash = 0, chash = 0;
    DirSet tried, path;
    int parent = -1;
    int successors = 0;
    int duplicates = 0;
    int mask = 0;
    bool haskey = false;  // key holds the entry's structure key
    StructKey key;
};

struct State {
    const Direction *dir = nullptr;
    int dirindex = 0;
    int current = -1;  // entry being transformed, -1 while inputs are added
    int curmask = 0;
    DirSet path;
    std::vector<Result> results;
    // Entry indexes by plain and by charge hash code, kept with the list.
    std::unordered_multimap<uint64_t, int> byhash, bychash;
    void reindex() {
        byhash.clear();
        bychash.clear();
        for (size_t i = 0; i < results.size(); i++) {
            byhash.emplace(results[i].hash, static_cast<int>(i));
            bychash.emplace(results[i].chash, static_cast<int>(i));
        }
    }
    ErrorFuncP ef = nullptr;
    PropDefinitionP enshash = nullptr, atomhash = nullptr;
    int napplied = 0;
    int maxapplied = -1;
    void *cbdata = nullptr;
    transformresultfunc_t callback = nullptr;
    int ndirs = 0;
    // Exclusion of the current match: the reserved bit slot (-1 none) and
    // its kind (1 atoms, 2 bonds).
    int exclslot = -1;
    int exclkind = 0;
    // Codes of intermediates that exhaustive application retired: they are
    // not accepted again, so a cycle of transforms cannot run for ever.
    std::unordered_set<uint64_t> retired, cretired;
    // Per-run stop: a deadline (none when unset) and whether the run was
    // interrupted.
    bool hasdeadline = false;
    std::chrono::steady_clock::time_point deadline;
    bool interrupted = false;
    // True (and interrupted set) when the toolkit interrupt for this thread
    // was raised or the deadline has passed.
    bool stop_requested();
    // Structure keys seen in this run (folded with the hash parameters)
    // with the hash code of their structure; off with stereo hash codes.
    bool keys = false;
    std::unordered_map<StructKey, uint64_t, StructKeyHash> known;
    // Within one matcher run over one entry: the hash code of the result of
    // each match signature applied so far (see match_signature).
    std::unordered_map<StructKey, uint64_t, StructKeyHash> bymatch;
};

// The structure key of an ensemble; false when it has none (labels not
// unique, multi-centre bonds, properties missing).
bool structure_key(zkit_ens *ens, StructKey *key);

// Lists a direction's pattern bonds by atom positions and its product bonds.
void prepare_bonds(Direction &d);

// Prepares the key prediction of a direction (sets d.keyed); after
// prepare_bonds.
void prepare_keys(Direction &d);

// The key of the result one match of d would give from src (entry
// st.current with its key); false when the change is not one the
// prediction covers.
bool predict_key(const Direction &d, const ssmatch *match, zkit_ens *src, const StructKey &srckey,
                 StructKey *out);

// The key folded with the hash parameters of a direction's flags.
StructKey fold_key(const StructKey &k, uint64_t flags);

// The driver with a per-run time limit in seconds (0 or less: none).
int transform_smirks(int ninputs, zkit_ens **inputs, const int *inputmasks, int ntransforms,
                     const TransformControl *transforms, int appmode, int selmode, int exclkind,
                     int nexcl, zkit_ens **excl, const uint64_t *dirmasks, int maxresults,
                     int maxtransforms, int npasses, void *cbdata, transformresultfunc_t callback,
                     ErrorFuncP ef, zkit_ens ***results, double timeout);

// Whether the SMIRKS trace area is on.
inline bool traced() {
    return (__atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED) & 0x80000000u) != 0;
}
#define ZB_TRACE_REACTION 0x80000000u, 0u

// Adds ens to the result list unless its hash code is known; 1 added, 0
// duplicate or failure (the caller keeps a rejected ensemble).
// code (when given) receives the hash code the duplicate test used, once
// it could be computed.
int add_unique(zkit_ens *ens, zkit_ens *source, State &st, int skip, bool check,
               std::optional<uint64_t> *code = nullptr);

// Destroys a result: a product wrapped in its reaction goes with the
// reaction and the reactant copy.
void destroy_result(zkit_ens *ens);

// The match callback: one match of the current direction becomes one result.
int transform_callback(void *data, ssmatch *match, SSMatchCallbackOp op, int index);

}  // namespace zbxform

#endif
