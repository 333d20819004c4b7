// Stand-in of the SMILES decoder for a perception step it does not call yet:
// stereogenic double bonds from extended-connectivity invariants (stereo
// perception's B_STEREOGENIC will replace it).
#include <algorithm>
#include <cstring>
#include <vector>

#include "linenotation/zkit_smiles_int.h"
#include "zorbek.h"

namespace zbsmi {

namespace {

// Decides whether a double bond can carry stereo by comparing hashed descriptions of the atoms at
// its ends. atom_invariants must run first on the same ensemble: it leaves each atom's list
// position in scratch.ll, and double_bond_stereogenic uses that position to index inv. Nothing may
// change scratch.ll or the atom list between the two calls.
int bond_order(const zkit_bond *b, const Slots &s) {
    return cell(reinterpret_cast<const zkit_chemobj *>(b), s.b_order);
}

}  // namespace

void atom_invariants(zkit_ens *ens, const Slots &s, std::vector<uint64_t> &inv) {
    std::vector<zkit_atom *> index;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        o->scratch.ll = static_cast<int64_t>(index.size());
        index.push_back(reinterpret_cast<zkit_atom *>(o));
    }
    const size_t n = index.size();
    inv.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
        const zkit_chemobj *o = obj(index[i]);
        // Packs the atom's own data into one word; a neutral, unlabelled carbon with three bonds
        // gives 0x600000380, where 0x80 is charge 0 plus 128.
        inv[i] = (static_cast<uint64_t>(cell(o, s.a_element)) << 32) ^
                 (static_cast<uint64_t>(cell(o, s.a_isotope) & 0xffff) << 16) ^
                 static_cast<uint64_t>((cell(o, s.a_charge) + 128) & 0xff) ^
                 (static_cast<uint64_t>(index[i]->nabonds) << 8);
    }
    std::vector<uint64_t> next(n), nb;
    // Each round takes in neighbours one bond further out, so after four rounds a value reflects
    // surroundings up to four bonds away.
    for (int round = 0; round < 4; round++) {
        for (size_t i = 0; i < n; i++) {
            const zkit_atom *a = index[i];
            nb.clear();
            for (uint32_t k = 0; k < a->nabonds; k++) {
                const zkit_bond *b = a->bonds[k];
                const zkit_atom *o = b ? other_atom(b, a) : nullptr;
                if (!o) continue;
                const auto j = static_cast<size_t>(reinterpret_cast<const zkit_chemobj *>(o)->scratch.ll);
                nb.push_back(inv[j] * 31 + static_cast<uint64_t>(bond_order(b, s)));
            }
            // Sorting makes the hash independent of the order in which bonds are stored.
            std::sort(nb.begin(), nb.end());
            uint64_t h = inv[i] * 0x9E3779B97F4A7C15ull;
            for (uint64_t x : nb) h = (h ^ x) * 0x100000001B3ull + (h >> 29);
            next[i] = h;
        }
        inv.swap(next);
    }
}

namespace {
// True when the two ends of a bond are joined by another path of at most
// `maxlen` bonds (the bond lies in a small ring).
bool in_small_ring(const zkit_bond *bond, int maxlen) {
    const zkit_atom *from = bond->atoms[0], *to = bond->atoms[1];
    std::vector<std::pair<const zkit_atom *, int>> frontier{{from, 0}};
    std::vector<const zkit_atom *> seen{from};
    for (size_t i = 0; i < frontier.size(); i++) {
        // Copied by value, because emplace_back below may reallocate frontier.
        auto [a, d] = frontier[i];
        if (d >= maxlen) continue;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!b || b == bond) continue;
            const zkit_atom *o = other_atom(b, a);
            if (!o) continue;
            if (o == to) return true;
            if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
            seen.push_back(o);
            frontier.emplace_back(o, d + 1);
        }
    }
    return false;
}
}  // namespace

// Each end needs one or two ligands besides its partner. A single ligand is enough, as nothing
// explicit equals it; two must differ in their invariants.
bool double_bond_stereogenic(const zkit_bond *bond, const Slots &s,
                             const std::vector<uint64_t> &inv) {
    if (bond->nbatoms != 2) return false;
    for (int side = 0; side < 2; side++) {
        const zkit_atom *a = bond->atoms[side], *partner = bond->atoms[1 - side];
        uint64_t lig[2];
        int n = 0;
        for (uint32_t k = 0; k < a->nabonds; k++) {
            const zkit_bond *b = a->bonds[k];
            if (!normal_bond(b, s) || b == bond) continue;
            if (bond_order(b, s) >= 2) return false;  // cumulated
            const zkit_atom *o = other_atom(b, a);
            if (!o || o == partner) continue;
            if (n == 2) return false;
            lig[n++] = inv[static_cast<size_t>(reinterpret_cast<const zkit_chemobj *>(o)->scratch.ll)];
        }
        // Fails for an end without ligands, such as a bare =CH2 carbon, and for one with two
        // alike.
        if (n == 0 || (n == 2 && lig[0] == lig[1])) return false;
    }
    // Another path of up to 6 bonds means a ring of up to 7 members; an eight-membered ring
    // passes.
    return !in_small_ring(bond, 6);
}

}  // namespace zbsmi
