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

#endif
