// Test fixtures for the structure editors: ensembles built from a small line
// notation (Kekule SMILES: organic-subset atoms, bracket atoms with isotope,
// hydrogen count, charge and @/@@, bonds - = # / \, branches, ring digits and
// "."), with every hydrogen an explicit atom and the electron bookkeeping
// properties attached and valid; and an order-free signature to compare
// structures.
#ifndef ZB_EDITBUILD_H
#define ZB_EDITBUILD_H

#include <string>
#include <vector>

#include "zorbek.h"

namespace zbtest {

// Property codes the editing tests read.
enum : int {
    kA_TYPE = 23,
    kA_MOL_NUMBER = 28,
    kA_ISOTOPE = 29,
    kA_VALENCE = 30,
    kA_FLAGS = 34,
    kA_LABEL_STEREO = 36,
    kA_ELEMENT = 44,
    kA_LABEL = 46,
    kA_FORMAL_CHARGE = 47,
    kA_FREE_ELECTRONS = 48,
    kA_XY = 50,
    kA_XYZ = 51,
    kB_TYPE = 55,
    kB_ORDER = 57,
    kB_FLAGS = 59,
    kB_LABEL_STEREO = 60,
    kB_LABEL = 64,
    kA_HYDROGENS_NEEDED = 65,
    kA_IUPAC_GROUP = 66,
    kE_CHARGE = 70,
    kM_LABEL = 72,
    kA_TERMINAL_DISTANCE = 41,
    kA_RING_COUNT = 163,
    kB_RING_COUNT = 164,
};

// Starts the library once and gives the properties whose computation is
// not built yet (hydrogens needed, valence, molecule numbers, implicit
// marks) a test computation, so that edits can ask for them again.
void editing_setup();

// Builds an ensemble; with implicit_h the hydrogens of organic-subset atoms
// stay implicit (A_HYDROGENS_NEEDED gives their number) instead of atoms.
// Bracket atoms marked @ or @@ get A_LABEL_STEREO -1 or 1 (valid).
zkit_ens *build(const char *smiles, bool implicit_h = false);

// An ensemble made by build(), destroyed at the end of its scope.
struct Ens {
    zkit_ens *e;
    explicit Ens(const char *smiles, bool implicit_h = false) : e(build(smiles, implicit_h)) {}
    ~Ens() { ZBdestroyEns(e, nullptr); }
    Ens(const Ens &) = delete;
    Ens &operator=(const Ens &) = delete;
    operator zkit_ens *() const { return e; }
    zkit_ens *operator->() const { return e; }
};

// Order-free signature: per heavy atom its element, charge, hydrogen
// neighbours and sorted orders of bonds to heavy atoms, sorted.
std::string signature(zkit_ens *ens);

// The atoms of an ensemble in list order.
std::vector<zkit_atom *> atoms(zkit_ens *ens);
// The heavy atoms (element above 1) in list order.
std::vector<zkit_atom *> heavy(zkit_ens *ens);

// Slot access by property code (-9999 when not attached).
int get(zkit_ens *ens, void *object, int code);
void set(zkit_ens *ens, void *object, int code, int value);
uint64_t getu(zkit_ens *ens, void *object, int code);
void setu(zkit_ens *ens, void *object, int code, uint64_t value);
// Attaches a property valid with its default (or value) in every member.
void attach_valid(zkit_ens *ens, int code, int value = 0);
bool is_valid(zkit_ens *ens, int code);
bool is_locked(zkit_ens *ens, int code);
void set_locked(zkit_ens *ens, int code, bool locked);
// The number of hydrogen atoms bonded to an atom.
int hcount(zkit_ens *ens, zkit_atom *atom);

}  // namespace zbtest

#endif
