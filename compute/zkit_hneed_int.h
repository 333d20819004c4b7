// The group rule of the hydrogens-needed computation for one atom, shared
// with the SMILES decoder, which counts the hydrogens of a new structure's
// unbracketed atoms by the same rule without a property pass.
#ifndef ZKIT_HNEED_INT_H
#define ZKIT_HNEED_INT_H

namespace zkprop {

// G IUPAC group, Z element, C charge, F free electrons, V valence, n normal
// and link bonds, nH hydrogen neighbours, maxs the "maxsulphurvalence"
// parameter (read for sulphur only).  Sets H; false when the atom is
// finished without the common corrections (query bonds, radicals, the
// valence cap of 12).
bool hneed_group_rule(int G, int Z, int C, int F, int V, int n, int nH, int maxs, int &H);

}  // namespace zkprop

#endif  // ZKIT_HNEED_INT_H
