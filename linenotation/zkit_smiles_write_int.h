// Internal helpers of the SMILES writer.
#ifndef ZKIT_SMILES_WRITE_INT_H
#define ZKIT_SMILES_WRITE_INT_H

#include <string>

#include "zorbek.h"

// Renumbers the ring closures of a SMILES string in order of first
// appearance (brackets copied unchanged; the writer's provisional numbers
// past 99 are read as "%(n)"); each run of numbers at one atom
// comes out in ascending order.  Once 1-99 are used, a ring takes the
// lowest number closed at an earlier atom; false when 99 rings are open at
// once.
bool zb_smiles_renumber_rings(std::string &s);

// Appends the SMARTS text of a query tree (an atom's bracket content or a
// bond's symbols) to out.  aroopen: the atom's query leaves aromaticity
// open, so that elements without an aromaticity test are written "#n".
// false with the error of a recursive structure whose E_SMARTS fails.
bool zb_smarts_encode_tree(FeatureTreeP root, bool aroopen, std::string &out, ErrorFuncP ef);
// One numeric constraint: the letter with its operator and value; d is the
// value the bare letter stands for (-1 none).
void zb_print_smarts_constraint(std::string &out, char letter, int op, long v, long d);

#endif
