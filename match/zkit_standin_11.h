// The search step of substructure matching until the sphere search lands:
// a small backtracking matcher over atoms and bonds that compares element
// ("any" for element 0 query atoms), atom type, formal charge, isotope and
// bond order, run behind the match record of the driver.
#ifndef ZKIT_STANDIN_11_H
#define ZKIT_STANDIN_11_H

#include <cstdint>

#include "zkit_mol.h"
#include "zkit_ss.h"

// One match: for each pattern atom in pattern order the structure atom
// matched to it, and for each structure atom (by list position) the
// pattern atom matched to it, -1 when unmatched.
struct SSMatch {
    int npattern;                 // pattern atoms
    zkit_atom **structure_atom;   // [npattern]
    int nstructure;               // structure atoms
    const int *pattern_index;     // [nstructure]
};

// Called per match with status 0; a negative result stops the search.
typedef int (*SSMatchCallback)(void *context, SSMatch *match, int status);

namespace zkmatch {

// Extra tests of a structure/pattern atom or bond pair (true: they may be
// matched) and of a complete match (false: it does not count), used for
// whole-structure comparisons.
struct PairTest {
    virtual bool atoms(zkit_atom *, zkit_atom *) { return true; }
    virtual bool bonds(zkit_bond *, zkit_bond *) { return true; }
    virtual bool accept(const SSMatch &) { return true; }
    virtual ~PairTest() = default;
};

// The atom-by-atom comparison of the duplicate search in structure
// clean-up (the only caller; ZBmatchSS is the matching engine's own, and
// is to take this one's place there); with whole set the pattern must cover
// every structure atom and bond (an isomorphism).  maxmatch > 0 stops
// after that many matches, maxsteps > 0 after that many atoms placed (a
// search cut short reports the matches found until then).  Bonds match by
// order, or as aromatic bonds (B_ISAROMATIC) when the pattern has any.
// Pattern atoms whose entry in use (by atom index, when given) does not
// take part are left out.
int match(zkit_chemobj *structure, zkit_ens *pattern, uint32_t stexclmask, int maxmatch,
          long maxsteps, bool whole, PairTest *extra, SSMatchCallback callback, void *context,
          ErrorFuncP ef, const SSAtomMatchData *use = nullptr);

}  // namespace zkmatch

#endif  // ZKIT_STANDIN_11_H
