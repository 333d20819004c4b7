// Substructure matching as the object model uses it until the matching
// engine lands: a small backtracking matcher over atoms and bonds that
// compares element ("any" for element 0 query atoms), atom type, formal
// charge, isotope and bond order, with the engine's calling convention.
#ifndef ZKIT_STANDIN_11_H
#define ZKIT_STANDIN_11_H

#include <cstdint>

#include "zkit_mol.h"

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

extern "C" {

// Finds the matches of the pattern ensemble in the structure (an ensemble,
// or a molecule of one: its atoms only).  Structure atoms whose bits meet
// stexclmask are left out, checked anew for every atom placed, so that a
// callback that marks its matches' atoms gets matches that do not overlap.
// Returns the number of matches, 0 for none, -1 when properties cannot be
// had.  The other arguments are accepted for the engine's interface.
int ZBmatchSS(void *structure, void *pattern, void *anchors, uint32_t stexclmask,
              uint32_t stbondexclmask, uint32_t ssexclmask, uint32_t ssbondexclmask,
              uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags,
              unsigned long ignoreflags, int mode, int overlapmode, int maxmatch,
              int maxssunmapped, int maxopenlinks, double varbothreshold, int nmcss,
              void **mcss, const char *checkname, void *checkfunc, void *checkdata,
              SSMatchCallback callback, void *context, ErrorFuncP ef, int *conformer);

}  // extern "C"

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

// The matcher behind ZBmatchSS; with whole set the pattern must cover
// every structure atom and bond (an isomorphism).  maxmatch > 0 stops
// after that many matches, maxsteps > 0 after that many atoms placed (a
// search cut short reports the matches found until then).  Bonds match by
// order, or as aromatic bonds (B_ISAROMATIC) when the pattern has any.
int match(zkit_chemobj *structure, zkit_ens *pattern, uint32_t stexclmask, int maxmatch,
          long maxsteps, bool whole, PairTest *extra, SSMatchCallback callback, void *context,
          ErrorFuncP ef);

}  // namespace zkmatch

#endif  // ZKIT_STANDIN_11_H
