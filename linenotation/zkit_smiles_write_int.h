// Internal helpers of the SMILES writer.
#ifndef ZKIT_SMILES_WRITE_INT_H
#define ZKIT_SMILES_WRITE_INT_H

#include <string>

#include "zorbek.h"

// Renumbers the ring closures of a SMILES string in order of first
// appearance (brackets copied unchanged); each run of numbers at one atom
// comes out in ascending order.
void zb_smiles_renumber_rings(std::string &s);

#endif
