// Shared inside the object model: the decoded fragments and search
// patterns of the superatom dictionary, filled once under the dictionary's
// lock.  A cached ensemble is shared by every thread: users hold its
// object mutex (zkit_majorobj mpmux) while they copy or match it.
#ifndef ZKIT_EXPAND_INT_H
#define ZKIT_EXPAND_INT_H

#include "zorbek.h"

namespace zkexpand {

// Decoder flags of dictionary fragments and of contraction patterns.
constexpr unsigned kFragmentFlags = 0x800u;
constexpr unsigned kPatternFlags = 0x1000802u;

// The decoded fragment of a row (A_FLAGS and A_FORMAL_CHARGE computed), or
// NULL with the error reported (no SMILES, decoding failed).
zkit_ens *row_structure(int row, ErrorFuncP ef);
// The decoded search pattern of a row, or NULL.
zkit_ens *row_pattern(int row, ErrorFuncP ef);
// Decodes a fragment text as the dictionary does: element lists such as
// "[Li,Na,K]" become list query atoms, every "[*]" an "any" query atom.
zkit_ens *decode_fragment(const char *smiles, unsigned flags, ErrorFuncP ef);

// One match of a pattern in a structure: for each pattern atom in pattern
// order the structure atom matched to it, and for each structure atom (by
// its list position, the atoms' idx) the pattern atom matched to it or -1.
// Valid during the callback only.
struct FragmentMatch {
    int32_t npattern;           // pattern atoms
    zkit_atom **pattern;        // the pattern atoms in pattern order
    zkit_atom **structure;      // per pattern atom: the structure atom
    int32_t nstructure;         // structure atoms
    int32_t *patternindex;      // per structure atom (idx): pattern atom or -1
};

// Called per match with status 0; a result of 0 ends the search.
typedef int (*FragmentMatchCallback)(void *context, FragmentMatch *match, int status);

// Finds the matches of pattern in structure.  smark and pmark are mark
// bits reserved on the atom lists (-1: none): pattern atoms without the
// pattern bit (the anchors carry it) match only structure atoms without
// the structure bit, and those receive it once their match is reported.
// Option 0x8 of optlo: matched atoms have no heavy neighbours beyond the
// pattern's.  Returns the number of matches, 0 for none, -1 on error.
int match_fragment(zkit_ens *structure, zkit_ens *pattern, int smark, int pmark, uint32_t optlo,
                   uint32_t opthi, FragmentMatchCallback callback, void *context, ErrorFuncP ef);

}  // namespace zkexpand

#endif  // ZKIT_EXPAND_INT_H
