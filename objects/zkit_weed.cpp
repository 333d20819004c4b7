// Structure clean-up before registration or comparison: removing metal
// atoms, bonds other than normal ones, bonds between chain and hetero
// residues, metal-oxygen bonds and disulphide bridges, molecules by size
// and content, proteins or non-proteins and duplicate molecules; and the
// test whether a molecule is a peptide chain of the built-in amino acids.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "compute/zkit_prop_int.h"
#include "match/zkit_standin_11.h"
#include "objects/zkit_edit_int.h"
#include "objects/zkit_objects_int.h"
#include "runtime/zkit_once_int.h"
#include "runtime/zkit_entry_int.h"
#include "runtime/zkit_malloc_int.h"

using namespace zkedit;

namespace {

// One amino acid: its pattern starts with the carbonyl carbon, then its
// oxygen, the alpha carbon and the amine nitrogen.
struct AminoAcid {
    const char *name;     // three-letter name; NULL ends the table
    char code;            // one-letter code
    const char *smiles;   // pattern
    zkit_ens *pattern;    // decoded on first use
    bool failed;          // decoding failed (reported once)
};

AminoAcid adata[] = {
    {"tyr", 'Y', "C(=O)C(N)Cc1ccc(O)cc1", nullptr, false},
    {"phe", 'F', "C(=O)C(N)Cc1ccccc1", nullptr, false},
    {"trp", 'W', "C(=O)C(N)Cc1cnc2ccccc12", nullptr, false},
    {"ile", 'I', "C(=O)C(N)C(C)CC", nullptr, false},
    {"val", 'V', "C(=O)C(N)C(C)C", nullptr, false},
    {"met", 'M', "C(=O)C(N)CCSC", nullptr, false},
    {"asn", 'N', "C(=O)C(N)CC(=O)N", nullptr, false},
    {"asp", 'D', "C(=O)C(N)CC(=O)O", nullptr, false},
    {"gln", 'Q', "C(=O)C(N)CCC(=O)N", nullptr, false},
    {"glu", 'E', "C(=O)C(N)CCC(=O)O", nullptr, false},
    {"his", 'H', "C(=O)C(N)Cc1ncnc1", nullptr, false},
    {"pyl", 'O', "C(=O)C(N)CCCCNC(=O)C1N=CCC(C)1", nullptr, false},
    {"lys", 'K', "C(=O)C(N)CCCCN", nullptr, false},
    {"arg", 'R', "C(=O)C(N)CCCNC(=N)N", nullptr, false},
    {"arg", 'R', "C(=O)C(N)CCCN=C(N)N", nullptr, false},
    {"thr", 'T', "C(=O)C(N)C(O)C", nullptr, false},
    {"ser", 'S', "C(=O)C(N)CO", nullptr, false},
    {"sec", 'U', "C(=O)C(N)C[Se]", nullptr, false},
    {"cys", 'C', "C(=O)C(N)CS", nullptr, false},
    {"pro", 'P', "C(=O)C1NCCC1", nullptr, false},
    {"leu", 'L', "C(=O)C(N)CC(C)C", nullptr, false},
    {"ala", 'A', "C(=O)C(N)C", nullptr, false},
    {"gly", 'G', "C(=O)C(N)", nullptr, false},
    {nullptr, 0, nullptr, nullptr, false},
};
// Guards the decoded patterns of adata.
std::mutex adata_mutex;

// A pattern: decoded with its hydrogens, so that its rings are perceived
// aromatic, which is kept when the hydrogens go (aromatic bonds then match
// whatever Kekule form a structure has).
zkit_ens *decode_pattern(const char *smiles) {
    zkit_ens *p = ZBdecodeSmilesString(nullptr, smiles, 0x8000, nullptr, nullptr, nullptr);
    if (!p) return nullptr;
    bool ok = ZBneed(ZBPROP(kB_ISAROMATIC), major(p), 0, nullptr, nullptr) != 0;
    if (ok) {
        SlotLock arom;
        arom.take_if_valid(p, ZBPROP(kB_ISAROMATIC));
        ok = ZBstripHydrogens(p, 0, nullptr) >= 0;
    }
    ok = ok && ZBneedMulti(major(p), nullptr, ZBPROP(kA_ELEMENT), 0, nullptr, ZBPROP(kA_TYPE), 0,
                           nullptr, ZBPROP(kA_FORMAL_CHARGE), 0, nullptr, ZBPROP(kB_ORDER), 0,
                           nullptr, ZBPROP(kB_TYPE), 0, nullptr, PropArg(0)) &&
         ZBneedValid(ZBPROP(kB_ISAROMATIC), major(p), nullptr, nullptr);
    if (!ok) {
        ZBdestroyEns(p, nullptr);
        return nullptr;
    }
    return p;
}

// Decodes the patterns not decoded yet, with the properties the matcher
// reads, so that matching only reads them.  A pattern that fails for want
// of memory is not given up: it is decoded again on the next use, and the
// result is false (without all its patterns no molecule can be told).
bool decode_patterns() {
    zkit::FirstUse first_use;  // (a fork waits for the holder of the lock)
    std::lock_guard<std::mutex> lock(adata_mutex);
    bool all = true;
    for (AminoAcid *row = adata; row->name; row++) {
        if (row->pattern || row->failed) continue;
        const unsigned failed_before = zkmem::failed_allocations();
        zkit_ens *p = decode_pattern(row->smiles);
        if (!p) {
            if (zkmem::failed_allocations() != failed_before || ZBgetLastError(0, nullptr, 0) == 1) {
                all = false;
                continue;
            }
            std::fprintf(stderr, "unexpected failure to decode amino acid %s\n", row->name);
            row->failed = true;
            continue;
        }
        ZBsetObjectDeletability(p, 0, 1);
        // The matcher's query properties are computed here, once, so that
        // the threads sharing the pattern only read them.
        // A pattern whose preparation failed is not kept (its properties
        // would be computed by the threads that share it): it is prepared
        // again on the next use.
        ssmatch prepared;
        if (!ZBinitSSMatchInfo(&prepared, reinterpret_cast<zkit_chemobj *>(p), nullptr, 0, 0, 0, 0,
                               0, 0, MATCH_ALL, SSOVERLAP_NONE, 1, 0, 0, 0.0, 0, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr)) {
            ZBsetObjectDeletability(p, 1, 1);
            ZBdestroyEns(p, nullptr);
            all = false;
            continue;
        }
        ZBfreeSSMatchInfo(&prepared);
        row->pattern = p;
    }
    return all;
}

// The residue a carbonyl carbon starts: its code and the amine nitrogen.
struct Residue {
    char code;
    zkit_atom *nitrogen;
};

struct MarkContext {
    const AminoAcid *row;
    uint32_t mask;                  // the mark bit of the atom list
    std::vector<Residue> *residues; // scratch.l of a carbonyl carbon: index + 1
    // Matches per molecule label, when a whole ensemble is matched.
    const PropAccess *amol = nullptr;
    std::unordered_map<int32_t, int> *counts = nullptr;
};

// Per match: the matched atoms are marked, and the carbonyl carbon records
// the residue's code and nitrogen.
int ZBmarkAA(void *context, MatchP record, SSMatchCallbackOp op, int index) {
    if (op != SSCALLBACK_REGISTER || index < 0 || index >= record->matchcnt) return 0;
    auto *c = static_cast<MarkContext *>(context);
    const MatchTab &m = record->matchtab[index];
    for (int i = 0; i < m.nap; i++)
        if (m.ap[i]) m.ap[i]->bits |= c->mask;
    if (c->counts && m.nap > 0 && m.ap[0]) (*c->counts)[iv(*c->amol, m.ap[0])]++;
    if (m.nap < 4 || !m.ap[0] || !m.ap[3]) return 0;
    c->residues->push_back({c->row->code, m.ap[3]});
    obj(m.ap[0])->scratch.l = static_cast<int32_t>(c->residues->size());
    return 0;
}

// The atoms of a molecule of an ensemble.
std::vector<zkit_atom *> molecule_atoms(zkit_ens *ens, zkit_chemobj *mol, const PropAccess &amol,
                                        const PropAccess &mlab) {
    std::vector<zkit_atom *> v;
    const int label = iv(mlab, mol);
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (iv(amol, a) == label) v.push_back(reinterpret_cast<zkit_atom *>(a));
    return v;
}

// ---- ZBweed --------------------------------------------------------------------

constexpr uint32_t kClassHydrogen = 0x4, kClassCarbon = 0x8, kClassWater = 0x20, kClassIon = 0x40;

struct Pacs {
    PropAccess el, at, bt;
};

bool base_props(zkit_ens *ens, Pacs *p, ErrorFuncP ef) {
    ZBinitPacs(ef, &p->el, &p->at, &p->bt, static_cast<PropAccessP>(nullptr));
    return ZBneedMulti(major(ens), ef, ZBPROP(kA_ELEMENT), 0, &p->el, ZBPROP(kA_TYPE), 0, &p->at,
                       ZBPROP(kB_TYPE), 0, &p->bt, PropArg(0)) != 0;
}

bool normal_h(const Pacs &p, const zkit_atom *a) {
    return iv(p.at, a) == kAtomNormal && iv(p.el, a) == 1;
}

void rebuild(zkit_ens *ens, ErrorFuncP ef) {
    ZBcheckEnsProps(ens, INVAL_BONDCHANGE);
    ZBdestroyMoleculesAndRings(ens, ef);
}

// The class bits one atom gives its molecule.
uint32_t atom_class_bits(zkit_atom *a, const Pacs &p) {
    if (iv(p.at, a) != kAtomNormal) return 0;
    uint32_t bits = 0;
    const int z = iv(p.el, a);
    if (z == 1) bits |= kClassHydrogen;
    if (z == 6) bits |= kClassCarbon;
    if (z == 8) {
        bool waterlike = true;
        for (uint32_t i = 0; i < a->nabonds && waterlike; i++) {
            zkit_atom *x = other(a->bonds[i], a);
            waterlike = x && iv(p.at, x) == kAtomNormal && (iv(p.el, x) == 1 || iv(p.el, x) == 8);
        }
        if (waterlike) bits |= kClassWater;
    }
    if (is_metal(z) && a->nabonds == 0) bits |= kClassIon;
    return bits;
}

// The class bits of every molecule, by its label, from one walk over the
// atoms (a walk per molecule would take as many walks as molecules).
std::unordered_map<int32_t, uint32_t> class_bits_by_label(zkit_ens *ens, const PropAccess &amol,
                                                          const Pacs &p) {
    std::unordered_map<int32_t, uint32_t> bits;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        bits[iv(amol, o)] |= atom_class_bits(reinterpret_cast<zkit_atom *>(o), p);
    return bits;
}

// The stereo test of the exact duplicate comparison: label stereo is
// relative to the atom labels, so each descriptor is compared through the
// match (the parity of the neighbour orders for atoms, which ligand is the
// lowest-labelled at each end for double bonds).
struct SameStereo : zkmatch::PairTest {
    struct SidePacs {
        PropAccess label, astereo, bstereo;
        std::vector<zkit_atom *> atoms;  // pattern side: by index
    } st, ss;
    std::unordered_map<const zkit_atom *, int> pre;  // structure atom -> pattern index
    std::unordered_map<const zkit_atom *, int> pat;  // pattern atom -> its index

    static void open(zkit_ens *ens, SidePacs *s) {
        ZBinitPacs(nullptr, &s->label, &s->astereo, &s->bstereo, static_cast<PropAccessP>(nullptr));
        ZBneed(ZBPROP(kA_LABEL), major(ens), NEED_DEFAULTONFAIL, nullptr, &s->label);
        ZBneed(ZBPROP(kA_LABEL_STEREO), major(ens), NEED_DEFAULTONFAIL, nullptr, &s->astereo);
        ZBneed(ZBPROP(kB_LABEL_STEREO), major(ens), NEED_DEFAULTONFAIL, nullptr, &s->bstereo);
    }
    // The neighbours of a by descending label, leaving out skip.
    static std::vector<zkit_atom *> ligands(zkit_atom *a, const PropAccess &label,
                                            const zkit_atom *skip) {
        std::vector<zkit_atom *> v;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_atom *x = other(a->bonds[i], a);
            if (x && x != skip) v.push_back(x);
        }
        std::sort(v.begin(), v.end(), [&](zkit_atom *x, zkit_atom *y) {
            return iv(label, x) > iv(label, y);
        });
        return v;
    }
    int index_of(const zkit_atom *s) const {
        auto it = pre.find(s);
        return it == pre.end() ? -1 : it->second;
    }
    bool accept(const SSMatch &m) override {
        pre.clear();
        for (int i = 0; i < m.npattern; i++) pre.emplace(m.structure_atom[i], i);
        for (int i = 0; i < m.npattern; i++) {
            zkit_atom *p = ss.atoms[static_cast<size_t>(i)], *s = m.structure_atom[i];
            const int lp = iv(ss.astereo, p), ls = iv(st.astereo, s);
            if (lp == ls && lp == 0) continue;
            if ((lp != 1 && lp != -1) || (ls != 1 && ls != -1)) {
                if (lp != ls) return false;
                continue;
            }
            // The structure's neighbour order carried over to the pattern,
            // compared with the pattern's own by the parity of the swaps.
            std::vector<zkit_atom *> pl = ligands(p, ss.label, nullptr);
            std::vector<zkit_atom *> sl = ligands(s, st.label, nullptr);
            if (pl.size() != sl.size()) return false;
            std::vector<int> perm;
            for (zkit_atom *x : sl) {
                const int k = index_of(x);
                if (k < 0) return false;
                auto it = std::find(pl.begin(), pl.end(), ss.atoms[static_cast<size_t>(k)]);
                if (it == pl.end()) return false;
                perm.push_back(static_cast<int>(it - pl.begin()));
            }
            int parity = 1;
            for (size_t a = 0; a < perm.size(); a++)
                for (size_t b = a + 1; b < perm.size(); b++)
                    if (perm[a] > perm[b]) parity = -parity;
            if (ls != lp * parity) return false;
        }
        for (int i = 0; i < m.npattern; i++) {
            zkit_atom *p = ss.atoms[static_cast<size_t>(i)];
            for (uint32_t k = 0; k < p->nabonds; k++) {
                zkit_bond *pb = p->bonds[k];
                zkit_atom *q = other(pb, p);
                if (!q || pb->atoms[0] != p) continue;  // each bond once
                auto jt = pat.find(q);
                if (jt == pat.end() || jt->second >= m.npattern) return false;
                const int j = jt->second;
                zkit_atom *s1 = m.structure_atom[i], *s2 = m.structure_atom[j];
                zkit_bond *sb = nullptr;
                for (uint32_t t = 0; t < s1->nabonds && !sb; t++)
                    if (other(s1->bonds[t], s1) == s2) sb = s1->bonds[t];
                if (!sb) return false;
                const int lp = iv(ss.bstereo, pb), ls = iv(st.bstereo, sb);
                if (lp == ls && lp == 0) continue;
                if ((lp != 1 && lp != -1) || (ls != 1 && ls != -1)) {
                    if (lp != ls) return false;
                    continue;
                }
                int flips = 0;
                for (auto [pe, po, se, so] : {std::tuple{p, q, s1, s2}, std::tuple{q, p, s2, s1}}) {
                    std::vector<zkit_atom *> pl = ligands(pe, ss.label, po);
                    std::vector<zkit_atom *> sl = ligands(se, st.label, so);
                    if (pl.empty() || sl.empty()) continue;
                    const int k2 = index_of(sl.back());
                    if (k2 < 0 || ss.atoms[static_cast<size_t>(k2)] != pl.back()) flips++;
                }
                if (ls != ((flips & 1) ? -lp : lp)) return false;
            }
        }
        return true;
    }
};

// Atom placements an exact comparison may take (symmetric molecules whose
// stereo differs are searched through their symmetries).
constexpr long kMaxSteps = 200000;

// A kept molecule of the duplicate search: its hash code and, made on
// first need, a copy to match the others against.
struct Kept {
    zkit_chemobj *mol;
    uint64_t hash;
    int natoms;
    zkit_ens *copy = nullptr;
};

// True when mol is the same structure as the kept one: equal elements,
// charges, isotopes and bond orders atom by atom, and equal stereo
// descriptors.
bool same_structure(zkit_ens *ens, Kept &k, zkit_chemobj *mol, int natoms, ErrorFuncP ef) {
    if (natoms != k.natoms) return false;
    if (!k.copy) {
        k.copy = ZBdupMol(k.mol, nullptr, ef);
        if (!k.copy) return false;
    }
    SameStereo test;
    SameStereo::open(ens, &test.st);
    SameStereo::open(k.copy, &test.ss);
    for (zkit_chemobj *a = k.copy->a.first; a; a = a->next) {
        test.pat.emplace(reinterpret_cast<zkit_atom *>(a), static_cast<int>(test.ss.atoms.size()));
        test.ss.atoms.push_back(reinterpret_cast<zkit_atom *>(a));
    }
    // A search that takes too long ends with the molecule kept.
    return zkmatch::match(mol, k.copy, 0, 1, kMaxSteps, true, &test, nullptr, nullptr, ef) > 0;
}

// The properties the residues are found with: the atoms' molecule numbers
// (amol) and labels, the molecules' labels (mlab) and the base properties.
bool residue_props(zkit_ens *ens, Pacs *p, PropAccess *amol, PropAccess *mlab, ErrorFuncP ef) {
    return ZBneedMulti(major(ens), ef, ZBPROP(kA_MOL_NUMBER), 0, nullptr, ZBPROP(kA_MOL_LABEL), 0, amol,
                       ZBPROP(kM_LABEL), 0, mlab, PropArg(0)) &&
           base_props(ens, p, ef);
}

// Every residue pattern matched against target (the ensemble, or one
// molecule of it), the scratch fields cleared first: the atoms of a
// residue get mask, the residues are listed, and with counts they are
// counted by the molecule label that amol gives.  The residues matched, or
// -1 when a match failed.
int match_residues(zkit_ens *ens, zkit_chemobj *target, uint32_t mask, std::vector<Residue> *residues,
                   const PropAccess *amol, std::unordered_map<int32_t, int> *counts, ErrorFuncP ef) {
    ZBclearScratchFields(&ens->a);
    int n = 0;
    for (const AminoAcid *row = adata; row->name; row++) {
        if (!row->pattern) continue;
        MarkContext c{row, mask, residues, amol, counts};
        const int r = ZBmatchSS(target, reinterpret_cast<zkit_chemobj *>(row->pattern), nullptr, mask, 0, 0, 0,
                                0x8 /* bond orders */, 0, 0, 0, MATCH_ALL, SSOVERLAP_NONE,
                                INT_MAX, 0, 0, 0.0, 0, nullptr, nullptr, nullptr, nullptr,
                                ZBmarkAA, &c, ef, nullptr);
        if (r < 0) return -1;
        n += r;
    }
    return n;
}

// Whether an atom may lie outside every residue: hydrogens, atoms that are
// not normal ones, and the residues' own atoms do not count.
bool left_out(const Pacs &p, const zkit_atom *a, uint32_t mask) {
    return iv(p.at, a) != kAtomNormal || iv(p.el, a) == 1 || (a->bits & mask);
}

// What ZBmoleculeIsProtein tells of each molecule of an ensemble (its
// residues, or 0), by molecule label: each pattern is matched once against
// the whole ensemble (a match lies in one molecule) and the atoms are
// walked once.  False when it cannot be told.
bool protein_residues(zkit_ens *ens, ErrorFuncP ef, std::unordered_map<int32_t, int> *out) {
    Pacs p;
    PropAccess amol, mlab;
    ZBinitPacs(ef, &amol, &mlab, static_cast<PropAccessP>(nullptr));
    if (!residue_props(ens, &p, &amol, &mlab, ef)) return false;
    const int bit = ZBreserveBitSlot(&ens->a, nullptr);
    if (bit < 0) return false;
    zkit::ScopeExit release([&] { ZBreleaseBitSlot(&ens->a, bit); });
    if (!decode_patterns()) {
        ZBerror(ef, 1);
        return false;
    }
    std::vector<Residue> residues;
    std::unordered_map<int32_t, int> &counts = *out;
    counts.clear();
    if (match_residues(ens, reinterpret_cast<zkit_chemobj *>(ens), 1u << bit, &residues, &amol, &counts, ef) < 0) {
        ZBclearScratchFields(&ens->a);
        return false;
    }
    // Everything but the terminal hydroxyl oxygen must lie in a residue.
    struct Walk {
        bool protein = true;
        bool terminal = false;
    };
    std::unordered_map<int32_t, Walk> walks;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        if (left_out(p, a, 1u << bit)) continue;
        Walk &w = walks[iv(amol, a)];
        if (w.terminal || iv(p.el, a) != 8) w.protein = false;
        w.terminal = true;
    }
    for (auto &[label, n] : counts) {
        const auto found = walks.find(label);
        if (found == walks.end() || !found->second.protein || !found->second.terminal) n = 0;
    }
    ZBclearScratchFields(&ens->a);
    return true;
}

int weed_ens(zkit_ens *ens, uint32_t flags, int minatoms, int maxatoms, int minresidues,
             int maxresidues, ErrorFuncP ef) {
    SlotLock xyzlock, reslock;
    xyzlock.take_if_valid(ens, ZBPROP(kA_XYZ));
    const bool hasresidue = reslock.take_if_valid(ens, ZBPROP("A_RESIDUE"));
    bool deleted = false;
    Pacs p;

    if (flags & 0x80) {
        if (!base_props(ens, &p, ef)) return 0;
        std::vector<zkit_atom *> metals;
        for (zkit_chemobj *a = ens->a.first; a; a = a->next)
            if (iv(p.at, a) == kAtomNormal && ZBelementIsMetal(iv(p.el, a)))
                metals.push_back(reinterpret_cast<zkit_atom *>(a));
        for (zkit_atom *m : metals)
            if (!ZBdeleteAtomPlusH(m, 0, nullptr, 0, ef, nullptr)) return 0;
        if (!metals.empty()) {
            deleted = true;
            rebuild(ens, ef);
        }
    }
    if (flags & 0x100) {
        if (!base_props(ens, &p, ef)) return 0;
        const int n = ZBdeleteBondType(ens, ~kBondNormal, ef);
        if (n < 0) return 0;
        if (n > 0) rebuild(ens, ef);
    }
    if ((flags & (0x8000 | 0x10000)) && hasresidue) {
        if (!base_props(ens, &p, ef)) return 0;
        bool changed = false;
        std::vector<zkit_bond *> bonds;
        for (zkit_chemobj *b = ens->b.first; b; b = b->next) bonds.push_back(reinterpret_cast<zkit_bond *>(b));
        for (zkit_bond *b : bonds) {
            if (b->nbatoms != 2) continue;
            zkit_atom *a1 = b->atoms[0], *a2 = b->atoms[1];
            if (normal_h(p, a1) || normal_h(p, a2)) continue;
            PropAccess res;
            ZBinitPac(&res, nullptr);
            if (!ZBneedValid(ZBPROP("A_RESIDUE"), major(ens), nullptr, &res)) break;
            const bool het1 = zkprop::int_field(res, a1, "hetatm", 0) != 0;
            const bool het2 = zkprop::int_field(res, a2, "hetatm", 0) != 0;
            if (flags & 0x10000) {
                if (het1 == het2) continue;
                if (!ZBeditBond(&a1, &a2, 6, 0, -1, 0, ef)) return 0;
                changed = true;
            } else if (!(iv(p.bt, b) & kBondNormal) && (!het1 || !het2)) {
                if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
                changed = true;
            }
        }
        if (changed) rebuild(ens, ef);
    }
    if (flags & 0x20000) {
        if (!base_props(ens, &p, ef)) return 0;
        bool changed = false;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            auto *m = reinterpret_cast<zkit_atom *>(o);
            if (!ZBelementIsMetal(iv(p.el, m))) continue;
            for (uint32_t i = m->nabonds; i-- > 0;) {
                if (i >= m->nabonds) continue;
                zkit_bond *b = m->bonds[i];
                zkit_atom *x = other(b, m);
                if (!x || iv(p.at, x) != kAtomNormal || iv(p.el, x) != 8) continue;
                if (!ZBdeleteBond(b, INVAL_BONDCHANGE, 0, ef)) return 0;
                changed = true;
            }
        }
        if (changed) rebuild(ens, ef);
    }
    if ((flags & 0x4000) && ZBhydrogenateDisulphides(ens, ef) < 0) return 0;

    PropAccess natoms, amol, mlab;
    ZBinitPacs(ef, &natoms, &amol, &mlab, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kM_NATOMS), 0, &natoms, ZBPROP(kA_MOL_NUMBER), 0,
                     nullptr, ZBPROP(kA_MOL_LABEL), 0, &amol, ZBPROP(kM_LABEL), 0, &mlab,
                     PropArg(0)) ||
        !base_props(ens, &p, ef))
        return 0;
    int result = 1;
    std::vector<zkit_chemobj *> doomed;
    // The molecules condemned by a step go together: one pass over the lists
    // for all of them.
    auto delete_doomed = [&] {
        if (doomed.empty()) return true;
        if (!delete_molecules(ens, doomed.data(), doomed.size(), INVAL_MOL, ef)) return false;
        deleted = true;
        doomed.clear();
        return true;
    };
    {
        SlotLock natomslock;
        natomslock.take(natoms);
        const uint32_t classflags = 0x4 | 0x8 | 0x10 | 0x20 | 0x40;
        // (the other molecules' atoms keep their labels while one goes)
        const std::unordered_map<int32_t, uint32_t> classes =
            (flags & classflags) ? class_bits_by_label(ens, amol, p) : std::unordered_map<int32_t, uint32_t>{};
        zkit_chemobj *next = nullptr;
        for (zkit_chemobj *m = ens->m.first; m; m = next) {
            next = m->next;
            const int n = iv(natoms, m);
            bool condemned = ((flags & 0x1) && n < minatoms) || ((flags & 0x2) && n > maxatoms);
            if (!condemned && (flags & classflags)) {
                const auto found = classes.find(iv(mlab, m));
                const uint32_t bits = found == classes.end() ? 0 : found->second;
                condemned = ((flags & 0x4) && !(bits & kClassHydrogen)) ||
                            ((flags & 0x8) && !(bits & kClassCarbon)) ||
                            ((flags & 0x10) && (bits & (kClassCarbon | kClassHydrogen)) !=
                                                   (kClassCarbon | kClassHydrogen)) ||
                            ((flags & 0x20) && (bits & kClassWater)) ||
                            ((flags & 0x40) && (bits & kClassIon));
            }
            if (condemned) doomed.push_back(m);
        }
        if (!delete_doomed()) return 0;
        if (flags & (0x400 | 0x800 | 0x1000)) {
            std::unordered_map<int32_t, int> residues;
            // Not knowing is no reason to delete: the molecules stay.
            if (!protein_residues(ens, ef, &residues)) {
                result = 0;
            } else {
                for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
                    const auto found = residues.find(iv(mlab, m));
                    const int r = found == residues.end() ? 0 : found->second;
                    const bool condemned = r > 0 ? (flags & 0x400) || ((flags & 0x800) && r < minresidues) ||
                                                       ((flags & 0x1000) && r > maxresidues)
                                                 : (flags & 0x2000) != 0;
                    if (condemned) doomed.push_back(m);
                }
                if (!delete_doomed()) return 0;
            }
        }
    }
    if (result && (flags & 0x200)) {
        // Equal hash codes are confirmed by an exact comparison before a
        // molecule goes: a collision never deletes a different structure.
        PropAccess hash;
        ZBinitPac(&hash, nullptr);
        const bool hashed = ZBneed(ZBPROP("M_HASHISY"), major(ens), NEED_QUIET, nullptr, &hash) != 0;
        ZBinitPac(&natoms, ef);
        if (!ZBneed(ZBPROP(kM_NATOMS), major(ens), 0, ef, &natoms)) return 0;
        SlotLock natomslock;
        natomslock.take(natoms);
        std::vector<Kept> kept;
        // (the copies go on every way out)
        zkit::ScopeExit drop_copies([&] {
            for (Kept &k : kept)
                if (k.copy) ZBdestroyEns(k.copy, nullptr);
        });
        for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
            const uint64_t h = hashed ? uv(hash, m) : 0;
            const int n = iv(natoms, m);
            bool dup = false;
            for (Kept &k : kept)
                if (k.hash == h && same_structure(ens, k, m, n, ef)) {
                    dup = true;
                    break;
                }
            if (!dup) {
                kept.push_back({m, h, n});
                continue;
            }
            doomed.push_back(m);
        }
        drop_copies.run();
        if (!delete_doomed()) return 0;
    }
    if (deleted) ZBpurgeProperty(ens, ZBPROP(kE_CHARGE), 0, ef);
    return result;
}

}  // namespace

extern "C" {

int ZBweed(zkit_majorobj *obj, uint32_t flags, int minatoms, int maxatoms, int minresidues,
           int maxresidues, ErrorFuncP ef) {
    // (what the steps' own allocations throw ends here as a failure)
    return zkit::guarded_entry("ZBweed", ef, 0, [&]() -> int {
        if (!obj || !obj->control) return 0;
        switch (zkobj::class_code(obj->control)) {
            case P_ENS:
                return weed_ens(reinterpret_cast<zkit_ens *>(obj), flags, minatoms, maxatoms,
                                minresidues, maxresidues, ef);
            case P_REACTION: {
                auto *rx = reinterpret_cast<zkit_reaction *>(obj);
                for (uint32_t i = 0; i < rx->nens; i++)
                    if (rx->e[i] && !weed_ens(rx->e[i], flags, minatoms, maxatoms, minresidues,
                                              maxresidues, ef))
                        return 0;
                return 1;
            }
            case P_DATASET: {
                auto *ds = reinterpret_cast<zkit_dataset *>(obj);
                for (zkit_chemobj *m = ds->d.first; m; m = m->next)
                    if (!ZBweed(reinterpret_cast<zkit_majorobj *>(m), flags, minatoms, maxatoms,
                                minresidues, maxresidues, ef))
                        return 0;
                return 1;
            }
            default: return 0;
        }
    });
}

int ZBmoleculeIsProtein(zkit_mol *mol, ErrorFuncP ef, int buflen, char *buf) try {
    if (buf && buflen > 0) buf[0] = '\0';
    zkit_ens *ens = ens_of(mol);
    if (!ens || obj(mol)->control != &ens->m) return -1;
    Pacs p;
    PropAccess amol, mlab, key;
    ZBinitPacs(ef, &amol, &mlab, &key, static_cast<PropAccessP>(nullptr));
    if (!residue_props(ens, &p, &amol, &mlab, ef) || !ZBgetLabelPacOfChemobjList(&ens->a, ef, &key))
        return -1;
    const int bit = ZBreserveBitSlot(&ens->a, nullptr);
    if (bit < 0) return -1;
    // (given back on every way out, an exception's included)
    zkit::ScopeExit release([&] { ZBreleaseBitSlot(&ens->a, bit); });
    if (!decode_patterns()) {
        ZBerror(ef, 1);
        return -1;
    }

    std::vector<Residue> residues;
    const int n = match_residues(ens, reinterpret_cast<zkit_chemobj *>(mol), 1u << bit, &residues, nullptr, nullptr, ef);
    if (n < 0) return -1;

    // Everything but the terminal hydroxyl oxygen must lie in a residue.
    zkit_atom *terminal = nullptr;
    bool protein = n > 0;
    for (zkit_atom *a : molecule_atoms(ens, obj(mol), amol, mlab)) {
        if (left_out(p, a, 1u << bit)) continue;
        if (terminal || iv(p.el, a) != 8) protein = false;
        terminal = a;
    }
    if (!terminal) protein = false;
    if (protein && buf && n < buflen) {
        buf[n] = '\0';
        zkit_atom *carbon = nullptr;
        for (uint32_t i = 0; i < terminal->nabonds && !carbon; i++) {
            zkit_atom *x = other(terminal->bonds[i], terminal);
            if (x && iv(p.el, x) == 6 && obj(x)->scratch.l > 0) carbon = x;
        }
        int pos = n - 1;
        while (carbon && pos >= 0) {
            const Residue &r = residues[static_cast<size_t>(obj(carbon)->scratch.l - 1)];
            buf[pos--] = r.code;
            zkit_atom *nitrogen = r.nitrogen;
            carbon = nullptr;
            for (uint32_t i = 0; nitrogen && i < nitrogen->nabonds && !carbon; i++) {
                zkit_atom *x = other(nitrogen->bonds[i], nitrogen);
                const int32_t s = x ? obj(x)->scratch.l : 0;
                if (s > 0 && static_cast<size_t>(s) <= residues.size()) carbon = x;
            }
        }
        // A chain that branches leaves places unfilled: the text is what
        // was walked.
        if (pos >= 0) std::memmove(buf, buf + pos + 1, static_cast<size_t>(n - pos));
    }
    ZBclearScratchFields(&ens->a);
    return protein ? n : 0;
} catch (...) {
    zkit::report_exception("ZBmoleculeIsProtein", ef);
    return -1;
}

}  // extern "C"
