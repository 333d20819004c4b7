// Shared pieces of stereo perception: square-planar forms restated after a
// reordering of the ligands, parity sorts, the XH-neighbour test, and the
// summary properties of which stereo descriptors atoms, bonds and the
// ensemble carry.
#include <cstring>

#include "perception/zkit_stereo_int.h"
#include "zorbek.h"

namespace {

// Per permutation of the four ligands (lexicographic order), the form in
// the new order of the forms 2 (U), 3 (Z) and 4 (X).
const signed char kPlanarPerm[24][4] = {
    {1, 2, 3, 4}, {1, 2, 4, 3}, {1, 3, 2, 4}, {1, 3, 4, 2}, {1, 4, 2, 3}, {1, 4, 3, 2},
    {2, 1, 3, 4}, {2, 1, 4, 3}, {2, 3, 1, 4}, {2, 3, 4, 1}, {2, 4, 1, 3}, {2, 4, 3, 1},
    {3, 1, 2, 4}, {3, 1, 4, 2}, {3, 2, 1, 4}, {3, 2, 4, 1}, {3, 4, 1, 2}, {3, 4, 2, 1},
    {4, 1, 2, 3}, {4, 1, 3, 2}, {4, 2, 1, 3}, {4, 2, 3, 1}, {4, 3, 1, 2}, {4, 3, 2, 1}};
// Row r belongs to row r of kPlanarPerm, so the two tables must be reordered together. The column
// is the old form minus 2: for the order 1, 3, 2, 4 (row 2), form 2 becomes 4, form 3 stays 3 and
// form 4 becomes 2.
const signed char kPlanarResult[24][3] = {
    {2, 3, 4}, {3, 2, 4}, {4, 3, 2}, {3, 4, 2}, {4, 2, 3}, {2, 4, 3}, {3, 2, 4}, {2, 3, 4},
    {4, 2, 3}, {2, 4, 3}, {4, 3, 2}, {3, 4, 2}, {3, 4, 2}, {4, 3, 2}, {2, 4, 3}, {4, 2, 3},
    {2, 3, 4}, {3, 2, 4}, {2, 4, 3}, {4, 2, 3}, {3, 4, 2}, {4, 3, 2}, {3, 2, 4}, {2, 3, 4}};

zkit_majorobj *major(zkit_ens *ens) { return reinterpret_cast<zkit_majorobj *>(ens); }
// The cast from void * checks nothing: the argument must point to an object that can be read as a
// zkit_chemobj from its first byte.
zkit_chemobj *as_obj(void *p) { return static_cast<zkit_chemobj *>(p); }

}  // namespace

extern "C" {

// Returns -1 for a form outside 2 to 4, or when p1 to p4 are not a permutation of 1 to 4, since no
// row matches then.
int ZBmapSquarePlanarStereo(int form, int p1, int p2, int p3, int p4) {
    // The 72 rows in table order: forms 2, 3, 4, each over the permutations.
    for (int f = 2; f <= 4; f++)
        for (int r = 0; r < 24; r++) {
            const signed char *p = kPlanarPerm[r];
            if (form == f && p1 == p[0] && p2 == p[1] && p3 == p[2] && p4 == p[3])
                return kPlanarResult[r][f - 2];
        }
    return -1;
}

// Bubble sort into descending order, in place, returning the parity of the exchanges: 1 for even,
// -1 for odd. For example 1, 2, 3 takes three exchanges to become 3, 2, 1 and gives -1. A null
// array or fewer than two values gives 1.
int ZBparitySort64(uint64_t *values, int n) {
    if (!values || n < 2) return 1;
    long swaps = 0;
    for (bool swapped = true; swapped;) {
        swapped = false;
        // The strict comparison leaves equal neighbours alone, so ties add nothing to the parity
        // and the outer loop ends. The result does not tell a caller that values were tied.
        for (int i = 0; i + 1 < n; i++)
            if (values[i] < values[i + 1]) {
                const uint64_t t = values[i];
                values[i] = values[i + 1];
                values[i + 1] = t;
                swaps++;
                swapped = true;
            }
    }
    return swaps % 2 ? -1 : 1;
}

// Tests for a path atom-X-H over two normal bonds of order below 2, where X is neither hydrogen
// nor carbon. The carbon of methanol gives 1 through its oxygen, that of dimethyl ether 0. Only
// hydrogens present as atoms in the bond lists are found.
int ZBlinkedToSingleBondXH(zkit_atom *atom, PropAccessP element, PropAccessP btype,
                           PropAccessP border) {
    if (!atom || !element || !btype || !border) return 0;
    for (uint32_t i = 0; i < atom->nabonds; i++) {
        zkit_bond *b = atom->bonds[i];
        // The type is tested as a bit mask, not for equality, so a bond with further type bits
        // still counts as normal.
        if (!b || !(zkst::cell(as_obj(b), btype) & zkst::kTypeNormal) ||
            zkst::cell(as_obj(b), border) >= 2)
            continue;
        zkit_atom *n = ZBfindOtherBondAtom(b, atom);
        if (!n) continue;
        const long z = zkst::cell(as_obj(n), element);
        if (z == zkst::kH || z == zkst::kC) continue;
        for (uint32_t k = 0; k < n->nabonds; k++) {
            zkit_bond *b2 = n->bonds[k];
            // Skipping b keeps the walk from going straight back to the starting atom, which may
            // itself be a hydrogen.
            if (!b2 || b2 == b || !(zkst::cell(as_obj(b2), btype) & zkst::kTypeNormal) ||
                zkst::cell(as_obj(b2), border) >= 2)
                continue;
            zkit_atom *h = ZBfindOtherBondAtom(b2, n);
            if (h && h != atom && zkst::cell(as_obj(h), element) == zkst::kH) return 1;
        }
    }
    return 0;
}

int ZBgetStereoProperties(PropAccess *pac) {
    ErrorFuncP ef = pac ? pac->errfunc : nullptr;
    auto *ens = pac && pac->ctl ? reinterpret_cast<zkit_ens *>(pac->ctl->father) : nullptr;
    if (!ens || !pac->ps) return ZBerror(ef, 30, "ZBgetStereoProperties", 1);
    // The base definition, where there is one, supplies the name that selects the branch below.
    PropDefinitionP ps = pac->baseps ? pac->baseps : pac->ps;
    const char *name = ps->author.itemname ? ps->author.itemname : "";
    if (globcontrol.tracemask & (1u << 7))
        ZBtrace(1u << 7, 0, "calculate stereo property %s", name);
    // The position in descs fixes the bit written for a descriptor, so changing the order changes
    // the stored values. An object with nonzero first and fourth descriptors gets 1 + 8 = 9.
    struct Info {
        const char *prop;
        const char *descs[4];
        zkit_control *list;
    };
    const Info atominfo = {"A_STEREOINFO",
                           {"A_LABEL_STEREO", "A_CIP_STEREO", "A_DL_STEREO", "A_HASH_STEREO"},
                           &ens->a};
    const Info bondinfo = {"B_STEREOINFO",
                           {"B_LABEL_STEREO", "B_CIP_STEREO", "B_CISTRANS_STEREO", "B_HASH_STEREO"},
                           &ens->b};
    const Info *info = !strcmp(name, "A_STEREOINFO") ? &atominfo
                       : !strcmp(name, "B_STEREOINFO") ? &bondinfo
                                                       : nullptr;
    if (info) {
        // A recomputation starts from 0: the bits are those of now.
        for (zkit_chemobj *o = info->list->first; o; o = o->next) zkst::set_cell(o, pac, 0);
        PropAccess d[4];
        bool any = false;
        for (int k = 0; k < 4; k++) {
            ZBinitPac(&d[k], ef);
            // Slot -1 marks a descriptor that could not be had; the loop over the objects passes
            // it by instead of failing.
            if (!ZBneedValid(ZBPROP(info->descs[k]), major(ens), nullptr, &d[k])) d[k].slot = -1;
            else any = true;
        }
        // A descriptor that is not there is a normal case here, so the error state is reset before
        // returning success.
        ZBresetError(-1);
        // With no descriptor at hand the zeros written above are already the result.
        if (!any) return 1;
        for (zkit_chemobj *o = info->list->first; o; o = o->next) {
            long v = 0;
            for (int k = 0; k < 4; k++)
                if (d[k].slot >= 0 && zkst::cell(o, &d[k]) != 0) v |= 1L << k;
            zkst::set_cell(o, pac, v);
        }
        return 1;
    }
    if (!strcmp(name, "E_STEREO_STATUS")) {
        PropAccess as, bs;
        ZBinitPacs(ef, &as, &bs, nullptr);
        // Unlike the descriptors, both stereogenicity properties are required: if either fails,
        // the computation returns 0.
        if (!ZBneed(ZBPROP("A_STEREOGENIC"), major(ens), 0, ef, &as) ||
            !ZBneed(ZBPROP("B_STEREOGENIC"), major(ens), 0, ef, &bs))
            return 0;
        // These flags gate the counts: atoms qualify with a code of 3 or 4, bonds with 3 alone.
        // Where no atom or no bond qualifies, its descriptors are not even asked for and its count
        // stays 0.
        bool atoms = false, bonds = false;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            const long v = zkst::cell(o, &as);
            atoms = atoms || v == 3 || v == 4;
        }
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) bonds = bonds || zkst::cell(o, &bs) == 3;
        int count[2] = {0, 0};
        auto valid = [&](const char *n, PropAccess *p) {
            ZBinitPac(p, ef);
            if (!ZBneedValid(ZBPROP(n), major(ens), nullptr, p)) p->slot = -1;
        };
        if (atoms) {
            PropAccess d[4];
            const char *names[4] = {"A_LABEL_STEREO", "A_CIP_STEREO", "A_DL_STEREO", "A_HASH_STEREO"};
            for (int k = 0; k < 4; k++) valid(names[k], &d[k]);
            for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
                bool main = false;
                // Several descriptors on one atom still make it count once. The hash descriptor is
                // left out here and consulted only when these three are all zero or absent.
                for (int k = 0; k < 3; k++) main = main || (d[k].slot >= 0 && zkst::cell(o, &d[k]));
                if (main) {
                    count[0]++;
                } else if (d[3].slot >= 0 && zkst::cell(o, &d[3])) {
                    count[0]++;
                    break;
                }
            }
        }
        if (bonds) {
            PropAccess d[4];
            const char *names[4] = {"B_LABEL_STEREO", "B_CIP_STEREO", "B_CISTRANS_STEREO",
                                    "B_HASH_STEREO"};
            for (int k = 0; k < 4; k++) valid(names[k], &d[k]);
            for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
                bool any = false;
                // For bonds the hash descriptor ranks equally with the other three, and a bond
                // counts once however many it carries.
                for (int k = 0; k < 4; k++) any = any || (d[k].slot >= 0 && zkst::cell(o, &d[k]));
                if (any) count[1]++;
            }
        }
        ZBresetError(-1);
        zkit_chemobj *e = as_obj(ens);
        // The result goes straight into the ensemble's value array, so the slot must lie within
        // the allocated range.
        if (pac->slot >= 0 && pac->slot < e->pvslot_alloc) {
            // The whole value is cleared first, so nothing of an earlier one remains beside the
            // pair: atom count in ip_x, bond count in ip_y.
            e->pval[pac->slot] = PropValue{};
            e->pval[pac->slot].ip.ip_x = count[0];
            e->pval[pac->slot].ip.ip_y = count[1];
        }
        return 1;
    }
    // Reached when the name is none of the three handled above.
    return ZBerror(ef, 30, "ZBgetStereoProperties", 1);
}

}  // extern "C"
