// Bond, molecule and ensemble hash codes built from the atom codes: the
// bond codes with their ring paths and neighbour cycles, the molecule codes
// and their perturbed forms that break the ties of symmetric atoms, the
// ensemble codes, the hash groups that number equal codes, the group
// populations and the counts of distinct codes, and the purge of the
// derived codes.  Values are reproduced bit for bit from the mixing steps
// of zkit_hash_int.h.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "compute/zkit_hash.h"
#include "compute/zkit_hash_int.h"
#include "compute/zkit_prop_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkprop;

extern "C" int ZBpathB_HASHCallback(PathControl *pc, int length);

namespace {

constexpr uint32_t kTraceHash = 0x2000000u;  // HASH

enum : int {
    kA_HASH = 83, kA_HASHX = 84, kA_STEREO_HASH = 85, kA_HASHSX = 86, kB_HASH = 87, kB_HASHS = 88,
    kM_HASH = 89, kM_HASHX = 90, kM_HASHS = 91, kM_HASHSX = 92, kE_HASH = 93, kE_HASHX = 94,
    kE_HASHS = 95, kE_HASHSX = 96, kE_HASHGROUP_COUNT_A = 97, kE_HASHGROUP_COUNT_MSX = 106,
    kE_NAHASH = 107, kE_NMHASHSX = 116, kA_HASHGROUP = 117, kA_STEREO_HASHGROUP = 118,
    kA_HASHGROUP_X = 119, kA_HASHGROUP_SX = 120, kB_HASHGROUP = 121, kB_STEREO_HASHGROUP = 122,
    kM_HASHGROUP = 123, kM_HASHGROUP_S = 124, kM_HASHGROUP_X = 125, kM_HASHGROUP_SX = 126,
    kM_HASHY = 140, kE_HASHY = 141, kM_HASHGROUP_Y = 142, kM_HASHGROUP_SY = 143, kE_HASHSY = 144,
    kM_HASHSY = 145, kE_NRINGS = 159, kM_HASHGROUP_COUNT_A = 203, kM_HASHGROUP_COUNT_AS = 204,
};

int unserved(ErrorFuncP ef, const char *fn) { return ZBerror(ef, 30, fn, 1); }

// A code with the molecule it counts in, as a table key.
struct CodeInMol {
    uint64_t code;
    int mol;
    bool operator==(const CodeInMol &o) const { return code == o.code && mol == o.mol; }
};
struct CodeInMolHash {
    size_t operator()(const CodeInMol &k) const {
        return std::hash<uint64_t>()(k.code ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.mol)) * 0x9e3779b97f4a7c15ull));
    }
};

zkit_ens *ens_of_pac(const PropAccess *pac) {
    return pac->ctl ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
}

// The calling thread's own parameter list of a definition, created from the
// defaults when the thread has none yet; NULL when no slot is free, so that
// a temporary change never reaches the list other threads read.
char **own_params(int code) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 1);
    if (!ps) return nullptr;
    const int slot = ZBgetCurrentPropertyThreadDataSlot(ps);
    return slot >= 0 ? &ps->ptdata[slot].parameters : nullptr;
}

// Copies the "useisotope" setting of the request into the calling thread's
// parameters of another code.
bool pass_useisotope(PropAccessP pac, int to, ErrorFuncP ef) {
    const int v = ZBgetBooleanPropCompParameter(params(pac->ps), "useisotope", 0, nullptr);
    char **list = own_params(to);
    if (!list) return ZBerror(ef, 451, ZB_MAXPROPTHREADS) != 0;
    // (the name and its value always fit: only memory can fail the setting,
    // which reports nothing itself)
    if (!ZBsetBooleanPropCompParameter(list, "useisotope", v)) return ZBerror(ef, 1) != 0;
    return true;
}

// ---- hash groups -------------------------------------------------------------------

// The source code of a group property and whether the objects are molecules.
int group_source(int code) {
    switch (code) {
        case kA_HASHGROUP: return kA_HASH;
        case kA_STEREO_HASHGROUP: return kA_STEREO_HASH;
        case kA_HASHGROUP_X: return kA_HASHX;
        case kA_HASHGROUP_SX: return kA_HASHSX;
        case kB_HASHGROUP: return kB_HASH;
        case kB_STEREO_HASHGROUP: return kB_HASHS;
        case kM_HASHGROUP: return kM_HASH;
        case kM_HASHGROUP_S: return kM_HASHS;
        case kM_HASHGROUP_X: return kM_HASHX;
        case kM_HASHGROUP_SX: return kM_HASHSX;
        case kM_HASHGROUP_Y: return kM_HASHY;
        case kM_HASHGROUP_SY: return kM_HASHSY;
        default: return 0;
    }
}

}  // namespace

namespace zkprop {

// Numbers equal codes: for every object of the code's list in order and
// each of its nvalues code slots, the ensemble-wide group and ordinal and
// the molecule-wide ones (see Idx).  mol(o) is the object's molecule number
// (0 for none); molecules pass permol false and accept the first entry.
int number_groups(PropAccess &codes, int nvalues, PropAccessP groups, bool permol,
                  const PropAccess *molnum, size_t nmols, ErrorFuncP ef) {
    struct Entry {
        uint16_t e_idx, e_count;  // ensemble group and its members so far
        uint16_t m_idx, m_count;  // molecule group and its members so far
    };
    std::vector<Entry> entries;
    std::unordered_map<uint64_t, int> first;                  // code -> its first entry
    std::unordered_map<CodeInMol, int, CodeInMolHash> inmol;  // (code, molecule) -> entry
    std::vector<uint16_t> molgroups(nmols + 1, 0);
    uint16_t egroups = 0;
    entries.reserve(codes.ctl->n);
    first.reserve(codes.ctl->n);
    for (zkit_chemobj *o = codes.ctl->first; o; o = o->next) {
        const int mol = permol ? geti(*molnum, o) : 0;
        const bool known = !permol || (mol >= 1 && static_cast<size_t>(mol) <= nmols);
        for (int k = 0; k < nvalues; k++) {
            const PropValue *c = cell_n(codes, o, k);
            PropValue *g = cell_n(*groups, o, k);
            if (!c || !g) continue;
            Idx idx = {0, 0, 0, 0};
            auto it = first.find(c->u);
            int match = -1;
            if (it != first.end()) {
                Entry &f = entries[static_cast<size_t>(it->second)];
                idx.e_idx = f.e_idx;
                idx.e_nth = ++f.e_count;
                if (!permol) {
                    match = it->second;  // molecules accept the first entry
                } else {
                    auto m = inmol.find({c->u, mol});
                    if (m != inmol.end()) match = m->second;
                }
            }
            if (match >= 0) {
                Entry &m = entries[static_cast<size_t>(match)];
                idx.m_idx = m.m_idx;
                idx.m_nth = ++m.m_count;
            } else if (known) {
                // A molecule is a group of its own.
                const uint16_t midx = permol ? ++molgroups[static_cast<size_t>(mol)] : uint16_t{1};
                Entry n{0, 0, midx, 1};
                idx.m_idx = midx;
                idx.m_nth = 1;
                if (it == first.end()) {
                    n.e_idx = ++egroups;
                    n.e_count = 1;
                    idx.e_idx = n.e_idx;
                    idx.e_nth = 1;
                    first.emplace(c->u, static_cast<int>(entries.size()));
                }
                if (permol) inmol.emplace(CodeInMol{c->u, mol}, static_cast<int>(entries.size()));
                entries.push_back(n);
            }
            g->ix = idx;
        }
    }
    (void)ef;
    return 1;
}

}  // namespace zkprop

namespace {

int hash_groups(PropAccessP pac, int code, ErrorFuncP ef) {
    zkit_ens *ens = ens_of_pac(pac);
    zkit_majorobj *major = pac->ctl->father;
    const int src = group_source(code);
    const bool atoms = code >= kA_HASHGROUP && code <= kA_HASHGROUP_SX;
    const bool bonds = code == kB_HASHGROUP || code == kB_STEREO_HASHGROUP;
    PropAccess codes, mn;
    ZBinitPacs(ef, &codes, &mn, nullptr);
    if (!ZBneed(ZBPROP(src), major, 0, ef, &codes)) return 0;
    if ((atoms || bonds) &&
        !ZBneed(ZBPROP(atoms ? kA_MOL_NUMBER : kB_MOL_NUMBER), major, 0, ef, &mn))
        return 0;
    return number_groups(codes, bonds ? 2 : 1, pac, atoms || bonds, &mn, ens ? ens->m.n : 0, ef);
}

// ---- populations and counts --------------------------------------------------------

// The source code of a population vector and whether it counts per molecule.
int population_source(int code, bool *permol) {
    *permol = code == kM_HASHGROUP_COUNT_A || code == kM_HASHGROUP_COUNT_AS;
    static const int sources[] = {kA_HASH, kA_HASHX, kA_STEREO_HASH, kA_HASHSX, kB_HASH,
                                  kB_HASHS, kM_HASH, kM_HASHX, kM_HASHS, kM_HASHSX};
    if (code >= kE_HASHGROUP_COUNT_A && code <= kE_HASHGROUP_COUNT_MSX)
        return sources[code - kE_HASHGROUP_COUNT_A];
    if (code == kM_HASHGROUP_COUNT_A) return kA_HASH;
    if (code == kM_HASHGROUP_COUNT_AS) return kA_STEREO_HASH;
    return 0;
}

// The population vector of each code: the distinct codes over the objects
// in order and their code slots, with their counts, in order of first
// appearance (per molecule when molnum is given).  Once one of an object's
// codes joined an existing entry, its later new codes are not added.
struct Populations {
    std::vector<std::vector<int32_t>> counts;  // per molecule (or one for the ensemble)
    bool collect(PropAccess &codes, int nvalues, const PropAccess *molnum, size_t nmols) {
        counts.assign(molnum ? nmols : 1, {});
        std::unordered_map<CodeInMol, size_t, CodeInMolHash> seen;  // -> index in its row
        seen.reserve(codes.ctl->n);
        for (zkit_chemobj *o = codes.ctl->first; o; o = o->next) {
            const int mol = molnum ? geti(*molnum, o) : 1;
            if (mol < 1 || static_cast<size_t>(mol) > counts.size()) continue;
            std::vector<int32_t> &row = counts[static_cast<size_t>(mol - 1)];
            bool joined = false;
            for (int k = 0; k < nvalues; k++) {
                const PropValue *c = cell_n(codes, o, k);
                if (!c) continue;
                auto it = seen.find({c->u, mol});
                if (it != seen.end()) {
                    row[it->second]++;
                    joined = true;
                } else if (!joined) {
                    seen.emplace(CodeInMol{c->u, mol}, row.size());
                    row.push_back(1);
                }
            }
        }
        return true;
    }
};

int put_intvec(PropValue *v, const std::vector<int32_t> &counts, ContextP ctx, ErrorFuncP ef) {
    if (!v) return 1;
    if (!ZBresizeVector(v, static_cast<int>(counts.size()), P_INTVEC, ctx, ef)) return 0;
    for (size_t i = 0; i < counts.size(); i++) v->iv.elements[i] = counts[i];
    return 1;
}

int population_counts(zkit_ens *ens, int src, bool permol, ErrorFuncP ef, int codeflags,
                      Populations &pop) {
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess codes, mn;
    ZBinitPacs(ef, &codes, &mn, nullptr);
    if (!ZBneed(ZBPROP(src), major, codeflags, ef, &codes)) return 0;
    if (permol && !ZBneed(ZBPROP(kA_MOL_NUMBER), major, 0, ef, &mn)) return 0;
    const bool bonds = src == kB_HASH || src == kB_HASHS;
    pop.collect(codes, bonds ? 2 : 1, permol ? &mn : nullptr, ens->m.n);
    return 1;
}

int hash_populations(PropAccessP pac, int code, ErrorFuncP ef) {
    zkit_ens *ens = ens_of_pac(pac);
    bool permol = false;
    const int src = population_source(code, &permol);
    Populations pop;
    // The stereo codes of a molecule vector are taken under the parameters in force.
    if (!population_counts(ens, src, permol, ef, permol ? NEED_PARAMCHECK : 0, pop)) return 0;
    ContextP ctx = ens->context;
    if (!permol) return put_intvec(cell(*pac, ens), pop.counts[0], ctx, ef);
    size_t i = 0;
    for (zkit_chemobj *m = pac->ctl->first; m && i < pop.counts.size(); m = m->next, i++)
        if (!put_intvec(cell(*pac, m), pop.counts[i], ctx, ef)) return 0;
    return 1;
}

int hash_counts(PropAccessP pac, int code, ErrorFuncP ef) {
    // E_NAHASH, E_NAHASHS, E_NAHASHX, E_NAHASHSX, E_NBHASH, E_NBHASHS,
    // E_NMHASH, E_NMHASHS, E_NMHASHX, E_NMHASHSX and their vectors.
    static const int vectors[] = {97, 99, 98, 100, 101, 102, 103, 105, 104, 106};
    zkit_ens *ens = ens_of_pac(pac);
    PropAccess vec;
    ZBinitPac(&vec, ef);
    if (!ZBneed(ZBPROP(vectors[code - kE_NAHASH]), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &vec))
        return 0;
    const PropValue *v = cell(vec, ens);
    seti(*pac, ens, v ? static_cast<int32_t>(v->iv.size) : 0);
    return 1;
}

// ---- molecule codes ----------------------------------------------------------------

struct MolVariant {
    int code, atomcode, atomgroup, counts;  // counts: population vector of the perturbed forms
};

bool mol_variant(int code, MolVariant *v) {
    static const MolVariant table[] = {
        {kM_HASH, kA_HASH, kA_HASHGROUP, 0},
        {kM_HASHX, kA_HASHX, kA_HASHGROUP_X, 0},
        {kM_HASHS, kA_STEREO_HASH, kA_STEREO_HASHGROUP, 0},
        {kM_HASHSX, kA_HASHSX, kA_HASHGROUP_SX, 0},
        {kM_HASHY, kA_HASH, kA_HASHGROUP, kM_HASHGROUP_COUNT_A},
        {kM_HASHSY, kA_STEREO_HASH, kA_STEREO_HASHGROUP, kM_HASHGROUP_COUNT_AS},
    };
    for (const MolVariant &t : table)
        if (t.code == code) {
            *v = t;
            return true;
        }
    return false;
}

// One atom of the perturbation: its code, molecule, group, neighbours.
struct PAtom {
    zkit_atom *atom;
    uint64_t code;
    uint64_t scratch, next;
    int mol;                   // 1-based molecule slot, 0 for none
    uint16_t m_idx;
    std::vector<int> nb;       // indices of its neighbours
};

// The transform of a value met again with count c in a perturbation pass.
uint64_t repeat_transform(uint64_t v, unsigned c) {
    const uint32_t h = zbhash::hi(v), l = zbhash::lo(v);
    const uint32_t nh = (h << ((c + 3) & 31)) | (l >> ((30 - c) & 31));
    const uint32_t nl = (l << ((c + 4) & 31)) | (h >> ((31 - c) & 31));
    return zbhash::make(nh, nl);
}

// The value the pass over a molecule's atoms folds in for a value met m
// times: the value, then each repeat transformed with its count (1, 6,
// 11, ...).  The transform reads its count modulo 32, so 64 repeats in a row
// cancel out.
uint64_t fold(uint64_t v, unsigned m) {
    if (m == 0) return 0;
    uint64_t r = v;
    const unsigned repeats = (m - 1) % 64;
    for (unsigned j = 0; j < repeats; j++) r ^= repeat_transform(v, 1 + 5 * j);
    return r;
}

// One candidate of a large molecule followed only where its perturbation
// reaches: twenty cycles change no value farther than twenty bonds from the
// candidate, so every other atom of the molecule ends with its value of the
// unperturbed cycles (made once per molecule), and the fold of the pass
// depends only on how often each value occurs.  A molecule the spread
// covers in good part takes the plain way.
class Spread {
public:
    Spread(const std::vector<PAtom> &atoms, const std::vector<std::vector<int>> &molatoms)
        : atoms_(atoms), molatoms_(molatoms) {}

    // The candidate's fold (outcome()) made locally; false when the plain
    // way is the one to take.
    template <class Step>
    bool local(int cand, Step &step) {
        const PAtom &x = atoms_[static_cast<size_t>(cand)];
        const std::vector<int> &members = molatoms_[static_cast<size_t>(x.mol - 1)];
        if (members.size() <= kSmall) return false;
        if (stamp_.empty()) {
            stamp_.assign(atoms_.size(), 0);
            where_.assign(atoms_.size(), 0);
            pos_.assign(atoms_.size(), 0);
        }
        ++now_;
        ball_.clear();
        dist_.clear();
        auto reach = [&](int j, int d) {
            stamp_[static_cast<size_t>(j)] = now_;
            where_[static_cast<size_t>(j)] = static_cast<int>(ball_.size());
            ball_.push_back(j);
            dist_.push_back(d);
        };
        reach(cand, 0);
        for (size_t h = 0; h < ball_.size(); h++) {
            if (dist_[h] == kCycles) continue;
            for (int j : atoms_[static_cast<size_t>(ball_[h])].nb) {
                if (stamp_[static_cast<size_t>(j)] == now_ || atoms_[static_cast<size_t>(j)].mol != x.mol) continue;
                reach(j, dist_[h] + 1);
                if (2 * ball_.size() > members.size()) return false;
            }
        }
        if (mol_ != x.mol) unperturbed(x.mol, members, step);
        const size_t n = ball_.size();
        val_.resize(n);
        next_.resize(n);
        for (size_t h = 0; h < n; h++) val_[h] = cycles_[0][static_cast<size_t>(pos_[static_cast<size_t>(ball_[h])])];
        val_[0] = zbhash::feedback(val_[0]);
        for (int c = 1; c <= kCycles; c++) {
            const std::vector<uint64_t> &before = cycles_[static_cast<size_t>(c - 1)];
            auto value_of = [&](int j) {
                const PAtom &a = atoms_[static_cast<size_t>(j)];
                if (a.mol != x.mol) return a.code;
                if (stamp_[static_cast<size_t>(j)] == now_) return val_[static_cast<size_t>(where_[static_cast<size_t>(j)])];
                return before[static_cast<size_t>(pos_[static_cast<size_t>(j)])];
            };
            for (size_t h = 0; h < n; h++) {
                const int i = ball_[h];
                next_[h] = dist_[h] > c ? cycles_[static_cast<size_t>(c)][static_cast<size_t>(pos_[static_cast<size_t>(i)])]
                                        : step(atoms_[static_cast<size_t>(i)], val_[h], value_of);
            }
            val_.swap(next_);
        }
        delta_.clear();
        const std::vector<uint64_t> &last = cycles_[kCycles];
        for (size_t h = 0; h < n; h++) {
            const uint64_t was = last[static_cast<size_t>(pos_[static_cast<size_t>(ball_[h])])];
            if (was == val_[h]) continue;
            delta_[was]--;
            delta_[val_[h]]++;
        }
        outcome_ = base_;
        for (const auto &[v, d] : delta_) {
            if (d == 0) continue;
            auto it = count_.find(v);
            const long had = it == count_.end() ? 0 : static_cast<long>(it->second);
            outcome_ ^= fold(v, static_cast<unsigned>(had)) ^ fold(v, static_cast<unsigned>(had + d));
        }
        return true;
    }
    uint64_t outcome() const { return outcome_; }

private:
    static constexpr size_t kSmall = 256;  // molecules up to this size take the plain way
    static constexpr int kCycles = 20;

    // The values of the molecule's atoms after 0 to 20 unperturbed cycles,
    // the counts of the last ones and their fold.
    template <class Step>
    void unperturbed(int mol, const std::vector<int> &members, Step &step) {
        mol_ = mol;
        for (size_t p = 0; p < members.size(); p++) pos_[static_cast<size_t>(members[p])] = static_cast<int>(p);
        cycles_.resize(kCycles + 1);
        for (std::vector<uint64_t> &c : cycles_) c.resize(members.size());
        for (size_t p = 0; p < members.size(); p++) cycles_[0][p] = atoms_[static_cast<size_t>(members[p])].code;
        for (int c = 1; c <= kCycles; c++) {
            const std::vector<uint64_t> &before = cycles_[static_cast<size_t>(c - 1)];
            auto value_of = [&](int j) {
                const PAtom &a = atoms_[static_cast<size_t>(j)];
                return a.mol != mol ? a.code : before[static_cast<size_t>(pos_[static_cast<size_t>(j)])];
            };
            for (size_t p = 0; p < members.size(); p++)
                cycles_[static_cast<size_t>(c)][p] = step(atoms_[static_cast<size_t>(members[p])], before[p], value_of);
        }
        count_.clear();
        for (uint64_t v : cycles_[kCycles]) count_[v]++;
        base_ = 0;
        for (const auto &[v, m] : count_) base_ ^= fold(v, m);
    }

    const std::vector<PAtom> &atoms_;
    const std::vector<std::vector<int>> &molatoms_;
    int mol_ = 0;  // the molecule (1-based) of cycles_, 0 none yet
    std::vector<int> pos_;  // an atom's place among its molecule's members
    std::vector<std::vector<uint64_t>> cycles_;
    std::unordered_map<uint64_t, unsigned> count_;
    uint64_t base_ = 0;
    // The atoms the spread reaches (stamp now_), breadth-first with their
    // distance, their places in that list and their values in the cycles.
    std::vector<int> stamp_, where_;
    int now_ = 0;
    std::vector<int> ball_, dist_;
    std::vector<uint64_t> val_, next_;
    std::unordered_map<uint64_t, long> delta_;
    uint64_t outcome_ = 0;
};

// Breaks the ties of one group per molecule: the atoms of the group of the
// molecule's centre are each perturbed in turn, the molecule's codes are
// propagated, and the outcomes are folded into the molecule value.
int perturb(zkit_ens *ens, PropAccessP pac, const PropAccess &codes, const PropAccess &groups,
            const PropAccess &popvec, const PropAccess &molnum,
            const std::vector<zkit_chemobj *> &mols, ErrorFuncP ef) {
    const size_t nm = mols.size();
    std::vector<PAtom> atoms;
    atoms.reserve(ens->a.n);
    std::unordered_map<const zkit_atom *, int> index;
    index.reserve(ens->a.n);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        // The molecule number is the molecule's place in its list.
        int k = o->scratch.v ? geti(molnum, o) : 0;
        if (k < 0 || static_cast<size_t>(k) > nm) k = 0;
        const PropValue *g = cell(groups, o);
        atoms.push_back(PAtom{atom_of(o), getu(codes, o), 0, 0, k, g ? g->ix.m_idx : uint16_t{0}, {}});
        index.emplace(atom_of(o), static_cast<int>(atoms.size()) - 1);
    }
    auto population = [&](const PAtom &a) -> int32_t {
        const PropValue *v = a.mol ? cell(popvec, mols[static_cast<size_t>(a.mol - 1)]) : nullptr;
        if (!v || a.m_idx < 1 || a.m_idx > v->iv.size) return 0;
        return v->iv.elements[a.m_idx - 1];
    };
    // Centres.
    std::vector<int> centre(nm, -1), singles(nm, 0);
    std::vector<int32_t> centrepop(nm, 0);
    for (const PAtom &a : atoms)
        if (a.mol && population(a) == 1) singles[static_cast<size_t>(a.mol - 1)]++;
    for (size_t i = 0; i < atoms.size(); i++) {
        const PAtom &a = atoms[i];
        if (!a.mol || singles[static_cast<size_t>(a.mol - 1)] >= 2) continue;
        const int32_t p = population(a);
        if (p < 2) continue;
        int &c = centre[static_cast<size_t>(a.mol - 1)];
        int32_t &cp = centrepop[static_cast<size_t>(a.mol - 1)];
        if (c < 0 || p < cp || (p == cp && a.code > atoms[static_cast<size_t>(c)].code)) {
            c = static_cast<int>(i);
            cp = p;
        }
    }
    int32_t slots = 0;
    for (size_t m = 0; m < nm; m++)
        if (centre[m] >= 0) slots = std::max(slots, centrepop[m]);
    // Neighbours and candidates.
    const int mask = globcontrol.connbondtypes;
    std::vector<zkit_atom *> buf;
    std::vector<int> candidates;
    for (size_t i = 0; i < atoms.size(); i++) {
        PAtom &a = atoms[i];
        a.scratch = a.code;
        size_t bound = 0;
        for (uint32_t j = 0; j < a.atom->nabonds; j++) bound += a.atom->bonds[j] ? a.atom->bonds[j]->nbatoms : 0;
        buf.resize(bound);
        const int n = bound ? ZBgetNeighbors(a.atom, mask, 0, nullptr, static_cast<int>(bound), buf.data()) : 0;
        for (int k = 0; k < n; k++) {
            auto it = index.find(buf[static_cast<size_t>(k)]);
            if (it != index.end()) a.nb.push_back(it->second);
        }
        if (a.mol && centre[static_cast<size_t>(a.mol - 1)] >= 0 &&
            a.m_idx == atoms[static_cast<size_t>(centre[static_cast<size_t>(a.mol - 1)])].m_idx)
            candidates.push_back(static_cast<int>(i));
    }
    if (candidates.empty()) return 1;
    ZBtrace(kTraceHash, 0, "%d perturbation centers", static_cast<int>(candidates.size()));
    // Perturbation slots: slots per molecule, all starting at 0.
    std::vector<uint64_t> slot(nm * static_cast<size_t>(slots), 0);
    std::vector<int> ordinal(nm, 0);
    std::vector<std::vector<int>> molatoms(nm);
    for (size_t i = 0; i < atoms.size(); i++)
        if (atoms[i].mol) molatoms[static_cast<size_t>(atoms[i].mol - 1)].push_back(static_cast<int>(i));
    std::unordered_map<uint64_t, unsigned> seen;  // value -> its count in this pass
    std::vector<std::pair<uint64_t, unsigned>> table;
    // One cycle's value of atom a from its own and its neighbours' values
    // before the cycle (value_of(j)).
    auto step = [&](const PAtom &a, uint64_t own, auto &&value_of) {
        uint64_t v = zbhash::feedback(zbhash::feedback(zbhash::feedback(own)));
        table.clear();
        for (int j : a.nb) {
            const uint64_t s = value_of(j);
            auto it = std::find_if(table.begin(), table.end(),
                                   [&](const std::pair<uint64_t, unsigned> &e) { return e.first == s; });
            if (it != table.end())
                it->second++;
            else
                table.push_back({s, 1});
        }
        for (const auto &e : table) v ^= zbhash::rotate(e.first, e.second);
        return v;
    };
    Spread spread(atoms, molatoms);
    for (size_t ci = 0; ci < candidates.size(); ci++) {
        PAtom &cand = atoms[static_cast<size_t>(candidates[ci])];
        const size_t m = static_cast<size_t>(cand.mol - 1);
        const std::vector<int> &members = molatoms[m];
        const size_t k = static_cast<size_t>(ordinal[m]++);
        uint64_t &acc = slot[m * static_cast<size_t>(slots) + std::min(k, static_cast<size_t>(slots - 1))];
        // A large molecule: only the atoms the perturbation reaches in the
        // twenty cycles are followed (no trace lines are wanted then).
        if (!(__atomic_load_n(&globcontrol.tracemask, __ATOMIC_RELAXED) & kTraceHash) &&
            spread.local(candidates[ci], step)) {
            acc ^= spread.outcome();
            continue;
        }
        cand.scratch = zbhash::feedback(cand.scratch);
        for (int cycle = 0; cycle < 20; cycle++) {
            for (int i : members) {
                PAtom &a = atoms[static_cast<size_t>(i)];
                const uint64_t v =
                    step(a, a.scratch, [&](int j) { return atoms[static_cast<size_t>(j)].scratch; });
                a.next = v;
                if (cycle < 3)
                    ZBtrace(kTraceHash, 0, "new hashcode for atom %ld is %08X%08X",
                            static_cast<long>(i + 1), zbhash::hi(v), zbhash::lo(v));
            }
            for (int i : members) atoms[static_cast<size_t>(i)].scratch = atoms[static_cast<size_t>(i)].next;
        }
        seen.clear();
        for (int i : members) {
            const uint64_t v = atoms[static_cast<size_t>(i)].scratch;
            auto it = seen.find(v);
            if (it == seen.end()) {
                seen.emplace(v, 1u);
                acc ^= v;
            } else {
                acc ^= repeat_transform(v, it->second);
                it->second += 5;
            }
        }
        // (only the molecule's atoms changed)
        if (ci + 1 < candidates.size())
            for (int i : members) atoms[static_cast<size_t>(i)].scratch = atoms[static_cast<size_t>(i)].code;
    }
    std::unordered_map<uint64_t, unsigned> earlier;
    for (size_t m = 0; m < nm; m++) {
        if (centre[m] < 0) continue;
        uint64_t value = getu(*pac, mols[m]);
        // (d: the earlier slots of the molecule with the same value)
        earlier.clear();
        for (int32_t k = 0; k < centrepop[m] && k < slots; k++) {
            uint64_t v = slot[m * static_cast<size_t>(slots) + static_cast<size_t>(k)];
            const unsigned d = earlier[v]++;
            if (d) v = zbhash::rotate(v, d);
            value ^= v;
        }
        setu(*pac, mols[m], value);
    }
    (void)ef;
    return 1;
}

int mol_hash(PropAccessP pac, int code, ErrorFuncP ef) {
    MolVariant var;
    if (!mol_variant(code, &var)) return unserved(ef, "ZBgetMolHash");
    zkit_ens *ens = ens_of_pac(pac);
    zkit_majorobj *major = pac->ctl->father;
    if (var.counts) {
        if (!pass_useisotope(pac, kA_HASH, ef)) return 0;
        if (var.atomcode == kA_STEREO_HASH && !pass_useisotope(pac, kA_STEREO_HASH, ef)) return 0;
    }
    PropAccess mn, at, codes, groups, pop, plain;
    ZBinitPacs(ef, &mn, &at, &codes, &groups, &pop, &plain, nullptr);
    const int codeflags = var.counts ? NEED_PARAMCHECK : 0;
    const int derived = var.counts ? NEED_FORCE : 0;
    if (!ZBneedMulti(major, ef, ZBPROP(kA_MOL_NUMBER), 0, &mn, ZBPROP(kA_TYPE), 0, &at, ZBPROP(0)))
        return 0;
    if (var.atomcode == kA_STEREO_HASH && var.counts &&
        !ZBneed(ZBPROP(kA_HASH), major, NEED_PARAMCHECK, ef, &plain))
        return 0;
    if (!ZBneed(ZBPROP(var.atomcode), major, codeflags, ef, &codes) ||
        !ZBneed(ZBPROP(var.atomgroup), major, derived, ef, &groups))
        return 0;
    if (var.counts && !ZBneed(ZBPROP(var.counts), major, derived, ef, &pop)) return 0;
    if (!ZBmarkAtomMolMembership(ens)) return 0;
    std::vector<zkit_chemobj *> mols = members_of(pac->ctl);
    for (zkit_chemobj *m : mols) setu(*pac, m, 0);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        zkit_chemobj *m = static_cast<zkit_chemobj *>(o->scratch.v);
        if (!m) continue;
        uint64_t v = getu(codes, o);
        const PropValue *g = cell(groups, o);
        if (g && g->ix.m_nth > 1) v = zbhash::rotate(v, g->ix.m_nth - 1u);
        setu(*pac, m, getu(*pac, m) ^ v);
    }
    int ok = 1;
    if (var.counts) ok = perturb(ens, pac, codes, groups, pop, mn, mols, ef);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    return ok;
}

// ---- ensemble codes ----------------------------------------------------------------

int ens_hash(PropAccessP pac, int code, ErrorFuncP ef) {
    int molcode, molgroup, flags = 0;
    switch (code) {
        case kE_HASH: molcode = kM_HASH, molgroup = kM_HASHGROUP; break;
        case kE_HASHX: molcode = kM_HASHX, molgroup = kM_HASHGROUP_X; break;
        case kE_HASHS: molcode = kM_HASHS, molgroup = kM_HASHGROUP_S; break;
        case kE_HASHSX: molcode = kM_HASHSX, molgroup = kM_HASHGROUP_SX; break;
        case kE_HASHY: molcode = kM_HASHY, molgroup = kM_HASHGROUP_Y; flags = 1; break;
        case kE_HASHSY: molcode = kM_HASHSY, molgroup = kM_HASHGROUP_SY; flags = 1; break;
        default: return unserved(ef, "ZBgetEnsHash");
    }
    zkit_ens *ens = ens_of_pac(pac);
    zkit_majorobj *major = pac->ctl->father;
    if (flags && !pass_useisotope(pac, molcode, ef)) return 0;
    PropAccess mc, mg;
    ZBinitPacs(ef, &mc, &mg, nullptr);
    if (!ZBneed(ZBPROP(molcode), major, flags ? NEED_PARAMCHECK : 0, ef, &mc) ||
        !ZBneed(ZBPROP(molgroup), major, flags ? NEED_FORCE : 0, ef, &mg))
        return 0;
    uint64_t value = 0;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
        uint64_t v = getu(mc, m);
        const PropValue *g = cell(mg, m);
        const unsigned nth = g ? g->ix.e_nth : 1;
        const unsigned gr = nth ? nth - 1 : 0;
        if (gr % 64) v = zbhash::rotate(v, gr % 64);
        if (nth > 64) v ^= static_cast<uint64_t>(static_cast<int64_t>(prime[gr % ZB_NPRIMES]));
        value ^= v;
    }
    setu(*pac, ens, value);
    return 1;
}

// ---- bond codes --------------------------------------------------------------------

int bond_hash(PropAccessP pac, int code, ErrorFuncP ef) {
    if (code != kB_HASH && code != kB_HASHS) return unserved(ef, "ZBgetBondHash");
    zkit_ens *ens = ens_of_pac(pac);
    zkit_majorobj *major = pac->ctl->father;
    PropAccess nr, ah, bt, bfw, afw;
    ZBinitPacs(ef, &nr, &ah, &bt, &bfw, &afw, nullptr);
    if (!ZBneedMulti(major, ef, ZBPROP(kE_NRINGS), 0, &nr,
                     ZBPROP(code == kB_HASH ? kA_HASH : kA_STEREO_HASH), 0, &ah, ZBPROP(kB_TYPE), 0,
                     &bt, ZBPROP(kB_FRAMEWORK), 0, &bfw, ZBPROP(kA_FRAMEWORK), 0, &afw, ZBPROP(0)))
        return 0;
    ensure_scope(pac);
    std::vector<zkit_bond *> bonds;
    for (zkit_chemobj *o = pac->ctl->first; o; o = o->next)
        if (in_scope(*pac, o)) bonds.push_back(bond_of(o));
    // 1. Start values.
    for (zkit_bond *b : bonds) {
        const uint64_t ha = b->nbatoms > 0 ? getu(ah, b->atoms[0]) : 0;
        const uint64_t hb = b->nbatoms > 1 ? getu(ah, b->atoms[1]) : 0;
        PropValue *v0 = cell_n(*pac, b, 0), *v1 = cell_n(*pac, b, 1);
        if (!v0 || !v1) continue;
        if (ha == hb) {
            v0->u = v1->u = ha;
        } else {
            v0->u = ha ^ zbhash::rotate1(hb);
            v1->u = hb ^ zbhash::rotate1(ha);
        }
    }
    // 2. Ring paths through every ring bond.
    long core = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int f = geti(afw, o);
        core += f == 0 || f == 2;
    }
    long pathlength = ZBgetLongPropCompParameter(params(pac->ps), "pathlength", 30, nullptr);
    const long r = geti(nr, ens);
    if ((r >= 30 && r > core / 4.5) || (r >= 120 && r > core / 5.5))
        pathlength = std::min(pathlength / 2, 10L);
    pathlength = std::max(0L, std::min(pathlength, 30L));  // the length counters hold 30
    PathControl pc;
    if (!ZBinitPathControl(&pc, major, &afw, pac, ZBpathB_HASHCallback, PATH_SIMPLE | PATH_STOPATEND, ef))
        return 0;
    int32_t counts[31];
    std::vector<zkit_atom *> path(static_cast<size_t>(pathlength) + 2);
    std::vector<zkit_bond *> bpath(static_cast<size_t>(pathlength) + 2);
    pc.lengthcounts = counts;
    pc.atompath = path.data();
    pc.bondpath = bpath.data();
    pc.maxlength = static_cast<int32_t>(pathlength);
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
    {
        zkprop::PathSlot slot(&pc);
        for (zkit_bond *b : bonds) {
            if (geti(bfw, b) != 0 || b->nbatoms < 2) continue;
            std::memset(counts, 0, sizeof counts);
            pc.focus = reinterpret_cast<zkit_chemobj *>(b);
            slot.walk(b->atoms[0], b->atoms[1]);
        }
    }
    // 3. Adjacent bonds; the ring terms join both values.
    const int mask = globcontrol.connbondtypes;
    std::vector<std::vector<zkit_bond *>> adjacent(bonds.size());
    for (size_t i = 0; i < bonds.size(); i++) {
        zkit_bond *b = bonds[i];
        size_t bound = 0;
        for (uint32_t j = 0; j < b->nbatoms; j++) bound += b->atoms[j] ? b->atoms[j]->nabonds : 0;
        adjacent[i].resize(bound);
        const int n = bound ? ZBadjacentBonds(b, mask, nullptr, ef, static_cast<int>(bound), adjacent[i].data()) : 0;
        adjacent[i].resize(static_cast<size_t>(std::max(n, 0)));
        const uint64_t s = reinterpret_cast<zkit_chemobj *>(b)->scratch.u;
        if (PropValue *v = cell_n(*pac, b, 0)) v->u ^= s;
        if (PropValue *v = cell_n(*pac, b, 1)) v->u ^= s;
    }
    for (zkit_bond *b : bonds) reinterpret_cast<zkit_chemobj *>(b)->scratch = pv_null;
    // 4. Ten neighbour cycles with accumulators that are never reset.
    std::vector<uint64_t> acc(bonds.size(), 0);
    std::vector<std::pair<uint64_t, unsigned>> table;
    auto value = [&](const zkit_bond *b, int k) {
        const PropValue *v = cell_n(*pac, b, k);
        return v ? v->u : 0;
    };
    for (int cycle = 0; cycle < 10; cycle++) {
        for (size_t i = 0; i < bonds.size(); i++) {
            table.clear();
            for (zkit_bond *a : adjacent[i]) {
                const uint64_t x = value(a, 0), y = value(a, 1);
                auto it = std::find_if(table.begin(), table.end(), [&](const std::pair<uint64_t, unsigned> &e) {
                    return e.first == x || e.first == y;
                });
                if (it != table.end())
                    it->second++;
                else
                    table.push_back({x == y ? x : x ^ y, 1});
            }
            for (const auto &e : table) acc[i] ^= zbhash::rotate(e.first, e.second);
        }
        for (size_t i = 0; i < bonds.size(); i++) {
            if (PropValue *v = cell_n(*pac, bonds[i], 0)) v->u ^= acc[i];
            if (PropValue *v = cell_n(*pac, bonds[i], 1)) v->u ^= acc[i];
        }
    }
    return 1;
}

int purge_ens(zkit_ens *ens, ErrorFuncP ef) {
    static const char *const names[] = {"E_HASHY", "E_HASHSY", "E_HASHIY", "E_HASHISY", "M_HASHY",
                                        "M_HASHSY", "M_HASHIY", "M_HASHISY", "A_HASH", "A_STEREO_HASH"};
    for (const char *n : names)
        if (ZBgetPropDefinition(ZBPROP(n), 2)) ZBpurgeProperty(ens, ZBPROP(n), 0, ef);
    return 1;
}

}  // namespace

extern "C" {

int ZBpathB_HASHCallback(PathControl *pc, int length) {
    if (!pc || !pc->focus || !pc->lengthcounts || length < 0 || length > 30) return 1;
    PropAccessP pac = static_cast<PropAccessP>(pc->data);
    zkit_chemobj *b = pc->focus;
    const unsigned c = static_cast<unsigned>(pc->lengthcounts[length]);
    if (c <= 1 && length <= 1) return 1;
    const PropValue *v0 = pac ? cell_n(*pac, b, 0) : nullptr, *v1 = pac ? cell_n(*pac, b, 1) : nullptr;
    if (!v0 || !v1) return 1;
    uint64_t x = v0->u, y = v1->u;
    // The value with the smaller low word first; the second on equal low words.
    if (!(zbhash::lo(x) < zbhash::lo(y))) std::swap(x, y);
    b->scratch.u ^= zbhash::rotate(x, c) ^ zbhash::rotate(y, static_cast<unsigned>(length));
    return 1;
}

int ZBgetBondHash(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    return bond_hash(pac, code_of(pac), pac->errfunc);
} catch (...) {
    // (the bonds' scratch cells, which gather the ring terms, left clear as
    // on return)
    zkit::report_exception("ZBgetBondHash", pac->errfunc);
    if (zkit_ens *ens = ens_of_pac(pac))
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) o->scratch = pv_null;
    return 0;
}

int ZBgetMolHash(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    return mol_hash(pac, code_of(pac), pac->errfunc);
} catch (...) {
    // (the atoms' scratch cells, which name their molecules here, left clear
    // as on return)
    zkit::report_exception("ZBgetMolHash", pac->errfunc);
    if (zkit_ens *ens = ens_of_pac(pac))
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) o->scratch = pv_null;
    return 0;
}

int ZBgetEnsHash(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    return ens_hash(pac, code_of(pac), pac->errfunc);
} catch (...) {
    zkit::report_exception("ZBgetEnsHash", pac->errfunc);
    return 0;
}

int ZBgetHashGroups(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    const int code = code_of(pac);
    if (!group_source(code)) return unserved(pac->errfunc, "ZBgetHashGroups");
    return hash_groups(pac, code, pac->errfunc);
} catch (...) {
    zkit::report_exception("ZBgetHashGroups", pac->errfunc);
    return 0;
}

int ZBgetHashPopulations(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    const int code = code_of(pac);
    bool permol;
    if (!population_source(code, &permol)) return unserved(pac->errfunc, "ZBgetHashPopulations");
    return hash_populations(pac, code, pac->errfunc);
} catch (...) {
    zkit::report_exception("ZBgetHashPopulations", pac->errfunc);
    return 0;
}

int ZBgetHashCounts(PropAccessP pac) try {
    if (!pac || !pac->ctl) return 0;
    const int code = code_of(pac);
    if (code < kE_NAHASH || code > kE_NMHASHSX) return unserved(pac->errfunc, "ZBgetHashCounts");
    return hash_counts(pac, code, pac->errfunc);
} catch (...) {
    zkit::report_exception("ZBgetHashCounts", pac->errfunc);
    return 0;
}

int ZBpurgeHashcodes(void *object, ErrorFuncP ef) {
    if (!object) return 0;
    const auto *o = static_cast<const zkit_chemobj *>(object);
    const zkit_objclassdesc *desc = o->control ? o->control->typedata : nullptr;
    const int cls = desc ? static_cast<int>(desc->pobjclass) : -1;
    if (cls == P_ENS) return purge_ens(static_cast<zkit_ens *>(object), ef);
    if (cls == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(object);
        int ok = 1;
        for (uint32_t i = 0; i < rx->nens; i++) ok &= purge_ens(rx->e[i], ef);
        return ok;
    }
    if (cls == P_DATASET) {
        auto *ds = static_cast<zkit_dataset *>(object);
        int ok = 1;
        for (zkit_chemobj *m = ds->d.first; m; m = m->next) ok &= ZBpurgeHashcodes(m, ef);
        return ok;
    }
    return 0;
}

}  // extern "C"
