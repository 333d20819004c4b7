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

}  // namespace zkexpand

#endif  // ZKIT_EXPAND_INT_H
