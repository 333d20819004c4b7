// The finishing pass after a whole MDL record: parities, query features
// that depend on the finished structure, R-group attachment bonds, aliases
// of generic groups, wedge clean-up, removal of properties that kept their
// defaults, and reaction components placed side by side.
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "formats/zkit_mdl_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

// Finishes a record once its atoms and bonds are in the ensemble, since these steps need
// neighbours, labels or counts of the whole structure. ZBpostprocessMdlRead drives them through
// the access records and field indices in MdlInfo: first stereo data, then query fields and
// R-group bonds, then wedges and aliases. Properties left at their defaults are purged after the
// steps that may still write them. Component placement and labelling come last, and the component
// list is freed after its final use. Linking R-group bonds can replace atom records, so stored
// atom pointers are updated there.
constexpr uint64_t kWedgeHigh = 0x20, kWedgeLow = 0x40, kEither = 0x4000;

int label_of(const PropAccess &lab, void *o) { return iv(lab, o); }

zkit_atom *other_atom(zkit_bond *b, zkit_atom *a) {
    // Bonds without exactly two atoms give null, which keeps multi-centre bonds out of the
    // neighbour tests below.
    if (!b || b->nbatoms != 2) return nullptr;
    return b->atoms[0] == a ? b->atoms[1] : b->atoms[0];
}

// The second JST number of an atom, 0 without one.
int jst_code(const MdlInfo *mi, zkit_atom *a) {
    const zkit_chemobj *o = reinterpret_cast<const zkit_chemobj *>(a);
    const int s = mi->pa_jstatom.slot;
    // The value may be read as a short vector only if the definition has that type; otherwise the
    // atom counts as having no code.
    if (s < 0 || s >= o->pvslot_alloc || !o->pval || mi->pa_jstatom.ps->pvtype != P_SHORTVEC) return 0;
    const ShortVec &v = o->pval[s].sv;
    return v.size > 1 && v.elements ? v.elements[1] : 0;
}

// CIP descriptors from the JST numbers: 1 and 3 mark an atom R (1), 2 and
// 4 S (-1); 5 and 6 mark the double bonds to a neighbour of the same code
// -1 and 1.
void jst_descriptors(zkit_ens *ens, MdlInfo *mi) {
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        const int code = jst_code(mi, a);
        if ((code == 1 || code == 3) && mi->pa_atomcip.slot >= 0) setiv(mi->pa_atomcip, a, 1);
        if ((code == 2 || code == 4) && mi->pa_atomcip.slot >= 0) setiv(mi->pa_atomcip, a, -1);
        if ((code != 5 && code != 6) || mi->pa_bondcip.slot < 0) continue;
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            zkit_atom *x = other_atom(b, a);
            if (!x || !(iv(mi->pa_bondtype, b) & kBtNormal) || iv(mi->pa_bondorder, b) != 2) continue;
            // Both ends must carry the same code: 5 with 5 gives -1, 6 with 6 gives 1, and 5
            // opposite 6 leaves the bond alone. The bond is met from each end, and both visits
            // write the same value.
            if (jst_code(mi, x) == code) setiv(mi->pa_bondcip, b, code == 5 ? -1 : 1);
        }
    }
}

// Rewrites parities of 1 and -1 as if the explicit hydrogen came last among the four neighbours,
// whatever its place in the atom list. Atoms without exactly four normal neighbours, or without a
// hydrogen among them, keep the value that was read.
void convert_parities(zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) {
    // The sign below depends on idx, so the list positions have to be current before the loop.
    ZBcreateChemobjListIndex(&ens->a);
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        const int p = iv(mi->pa_labelstereo, a);
        if (p != 1 && p != -1) continue;
        // The fifth place lets an atom with five or more neighbours be told from one with four;
        // the test on n then skips it.
        zkit_atom *nb[5];
        int n = 0;
        for (uint32_t i = 0; i < a->nabonds && n < 5; i++) {
            zkit_bond *b = a->bonds[i];
            if (!(iv(mi->pa_bondtype, b) & kBtNormal)) continue;
            if (zkit_atom *x = other_atom(b, a)) nb[n++] = x;
        }
        if (n != 4) continue;
        int h = -1;
        for (int i = 0; i < 4; i++) {
            const PropValue *c = cell(mi->pa_symbol, nb[i]);
            if (iv(mi->pa_atomtype, nb[i]) == kAtNormal && c && (c->ss.s[0] == 'H' || c->ss.s[0] == 'h') &&
                c->ss.s[1] == '\0')
                h = i;
        }
        if (h < 0) continue;
        int sign = 1;
        // Each neighbour behind the hydrogen is one exchange on its way to the last place, and
        // each exchange flips the sign. With the hydrogen at 4 and the others at 1, 2 and 9, one
        // flip turns 1 into -1; with others at 1, 5 and 9, two flips cancel.
        for (int i = 0; i < 4; i++)
            if (i != h && obj(nb[i])->idx > obj(nb[h])->idx) sign = -sign;
        setiv(mi->pa_labelstereo, a, p * sign);
    }
    (void)ef;
}

// The attachment atoms in file order, with the place of each record.
struct AttachList {
    std::vector<zkit_atom *> atoms;
    std::unordered_map<zkit_atom *, size_t> at;
    void add(zkit_atom *a) {
        at.emplace(a, atoms.size());
        atoms.push_back(a);
    }
    void moved(zkit_atom *from, zkit_atom *to) {
        auto it = at.find(from);
        // Linking can also move atoms that are plain anchors; these are not in the list and need
        // no update.
        if (it == at.end()) return;
        const size_t i = it->second;
        at.erase(it);
        atoms[i] = to;
        at.emplace(to, i);
    }
};

// The bond of attachment atom a with the anchors of its group.  Linking
// may move an atom whose bond room is full to a larger record; the
// attachment atoms and the component ends are kept pointing at the
// records that hold the atoms now.
void rgroup_bonds(zkit_ens *ens, MdlInfo *mi, zkit_atom *a, AttachList &attach, ErrorFuncP ef) {
    PropAccess &aq = mi->pa_atomquery;
    const int member = cfield_i(aq, a, mi->aq_rgmember);
    std::vector<zkit_atom *> found;
    found.push_back(a);
    // Group number 0 means no group, so an attachment atom with member 0 finds no anchors and gets
    // no bond.
    for (zkit_chemobj *o = ens->a.first; o; o = o->next)
        if (o != obj(a) && cfield_i(aq, o, mi->aq_rganchor) == member && member != 0)
            found.push_back(reinterpret_cast<zkit_atom *>(o));
    // The attachment atom is counted in found, so 48 anchors are accepted and the error reports
    // the number of anchors alone.
    if (found.size() > 49) {
        ZBerror(ef, kErrAnchors, static_cast<int>(found.size() - 1));
        return;
    }
    if (found.size() < 2) return;
    // ZBlinkBond writes the current records into found, and the copy is the only way to see which
    // atoms were moved.
    const std::vector<zkit_atom *> before = found;
    zkit_bond *b = ZBlinkBond(ens, nullptr, static_cast<int>(found.size()), found.data(), nullptr, ef);
    for (size_t i = 0; i < found.size(); i++) {
        if (found[i] == before[i]) continue;
        attach.moved(before[i], found[i]);
        // The component ends are compared by pointer in label_components, so an outdated entry
        // would never match and the component count would stop there.
        for (int k = 0; mi->complast && k < mi->ncomp; k++)
            if (mi->complast[k] == before[i]) mi->complast[k] = found[i];
    }
    if (b) setiv(mi->pa_bondtype, b, kBtRgroup);
}

// Whether every member of the slot's list holds the definition's default in
// a way that needs no value comparison (the shared default of a compound,
// an empty text, the default number).  Anything else is left to the exact
// test of ZBpurgeProperty.
bool trivially_default(PropAccess &pa) {
    PropDefinitionP ps = pa.ps;
    if (!ps || !pa.ctl) return false;
    PropValue def = pv_null;
    if (!ZBpropDefault(ps, nullptr, &def)) return false;
    const int slot = pa.slot;
    switch (ps->pvtype) {
    case P_BOOL: case P_BYTE: case P_SHORT: case P_INT:
        for (zkit_chemobj *o = pa.ctl->first; o; o = o->next)
            if (slot >= o->pvslot_alloc || o->pval[slot].l != def.l) return false;
        return true;
    case P_BIT: case P_UINT64: case P_INT64:
        for (zkit_chemobj *o = pa.ctl->first; o; o = o->next)
            if (slot >= o->pvslot_alloc || o->pval[slot].u != def.u) return false;
        return true;
    case P_STRING:
        // Only a missing text is recognised below, so a definition with a non-empty default text
        // is left to the exact test.
        if (def.S.s && *def.S.s) return false;
        for (zkit_chemobj *o = pa.ctl->first; o; o = o->next)
            if (slot >= o->pvslot_alloc || o->pval[slot].S.s) return false;
        return true;
    case P_COMPOUND:
        for (zkit_chemobj *o = pa.ctl->first; o; o = o->next)
            if (slot >= o->pvslot_alloc || o->pval[slot].c.fdata != def.c.fdata) return false;
        return true;
    default: return false;
    }
}

// A number slot in which some member holds neither the default nor the
// magic value keeps its property; the exact test would say the same.
bool surely_filled(PropAccess &pa) {
    PropDefinitionP ps = pa.ps;
    if (!ps || !pa.ctl) return false;
    const int t = ps->pvtype;
    if (t != P_BOOL && t != P_BYTE && t != P_SHORT && t != P_INT) return false;
    PropValue def = pv_null, magic = pv_null;
    if (!ZBpropDefault(ps, nullptr, &def)) return false;
    const bool hasmagic = ZBpropMagic(ps, nullptr, &magic) != 0;
    for (zkit_chemobj *o = pa.ctl->first; o; o = o->next) {
        if (pa.slot >= o->pvslot_alloc) return false;
        const int32_t v = o->pval[pa.slot].l;
        // With a default of 0 and no magic value, a single atom holding 3 settles the question and
        // the scan ends.
        if (v != def.l && (!hasmagic || v != magic.l)) return true;
    }
    return false;
}

void purge_default(zkit_ens *ens, PropArg prop) {
    PropDefinitionP ps = ZBgetPropDefinition(prop, 2);
    if (!ps) return;
    // Only atom and bond properties have a list that can be scanned here; those of other classes
    // go straight to the exact purge.
    zkit_control *ctl = ps->pobjclass == P_ATOM ? &ens->a : ps->pobjclass == P_BOND ? &ens->b : nullptr;
    if (!ctl) {
        ZBpurgeProperty(ens, prop, 1, nullptr);
        return;
    }
    PropAccess pa;
    ZBinitPac(&pa, nullptr);
    if (ZBfindPropertyOnChemobjList(ps, ctl, 0, nullptr, &pa) < 0 || pa.slot < 0) return;
    // The costly exact comparison runs only when neither quick test decides: a property proved
    // default is dropped at once, and one proved filled is kept.
    if (trivially_default(pa))
        ZBpurgePropertyInPac(&pa);
    else if (!surely_filled(pa))
        ZBpurgeProperty(ens, prop, 1, nullptr);
}

// Reaction components side by side: every further molecule moves right of
// the ones before it, two standard bond lengths apart, centred vertically
// on the first.
void spread_components(zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) {
    PropAccess ext, mn, sb;
    ZBinitPacs(nullptr, &ext, &mn, &sb, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), nullptr, ZBPROP("M_XYEXTENT"), 0, &ext, ZBPROP("A_MOL_NUMBER"), 0, &mn,
                     ZBPROP("E_STDBLE"), 0, &sb, PropArg(0)))
        return;
    PropValue *bl = cell(sb, ens);
    const double std = bl ? bl->d : 1.0;
    std::vector<double> dx, dy;
    double mid = 0, right = 0;
    bool first = true;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) {
        m->scratch.l = 0;
        PropValue *e = cell(ext, m);
        // A molecule without a usable extent is treated as a point at the origin, so it still
        // takes its place in the row.
        const bool box = e && e->fv.size >= 4 && e->fv.elements;
        const double x0 = box ? e->fv.elements[0] : 0, x1 = box ? e->fv.elements[1] : 0;
        const double y0 = box ? e->fv.elements[2] : 0, y1 = box ? e->fv.elements[3] : 0;
        if (first) {
            dx.push_back(0);
            dy.push_back(0);
            mid = (y0 + y1) / 2;
            right = x1;
            first = false;
            continue;
        }
        // If the first box ends at x = 4 and the standard bond is 1.5, a box from 1 to 3 shifts by
        // 4 + 3 - 1 = 6 and then covers 7 to 9. The next molecule is placed from 9.
        const double sx = right + 2 * std - x0, sy = mid - (y0 + y1) / 2;
        dx.push_back(sx);
        dy.push_back(sy);
        right = x1 + sx;
    }
    // Brings the status bits up to date for the test below, which moves only atoms with a real
    // position.
    ZBpacGetMagicBits(&mi->pa_coords);
    const int slot = mi->pa_coords.slot;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        // Molecule numbers start at 1 and select the shift at k - 1, so the shifts must have been
        // collected in molecule order.
        const int k = iv(mn, o);
        if (k < 1 || static_cast<size_t>(k) > dx.size()) continue;
        if (!o->ok || slot >= o->pvslot_alloc || !(o->ok[slot] & FILTERSTAT_NONMAGIC)) continue;
        PropValue *c = cell(mi->pa_coords, o);
        if (!c) continue;
        c->fp.fp_x = static_cast<float>(c->fp.fp_x + dx[size_t(k - 1)]);
        c->fp.fp_y = static_cast<float>(c->fp.fp_y + dy[size_t(k - 1)]);
    }
    (void)ef;
}

// Molecules labelled with the 1-based number of the reaction component
// they came from.
void label_components(zkit_ens *ens, MdlInfo *mi, ErrorFuncP ef) {
    PropDefinitionP ps = own_definition("M_REACTION_LABEL", P_INT);
    PropAccess mn, lab;
    ZBinitPacs(nullptr, &mn, &lab, static_cast<PropAccessP>(nullptr));
    if (!ps || !ZBsetupChemobjList(P_MOL, &ens->m, major(ens), ef) ||
        !ZBneed(ZBPROP("A_MOL_NUMBER"), major(ens), 0, nullptr, &mn) ||
        !ZBattachPropPS(ps, major(ens), ATTACH_MARKVALID | ATTACH_SETDEFAULT, ef, &lab))
        return;
    std::vector<zkit_chemobj *> mols;
    for (zkit_chemobj *m = ens->m.first; m; m = m->next) mols.push_back(m);
    std::vector<int> done(mols.size(), 0);
    int comp = 1, next = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
        const int k = iv(mn, o);
        if (k >= 1 && static_cast<size_t>(k) <= mols.size() && !done[size_t(k - 1)]) {
            done[size_t(k - 1)] = 1;
            setiv(lab, mols[size_t(k - 1)], comp);
        }
        // The test follows the labelling, because the last atom of a component still belongs to
        // it. The entries of complast must therefore be in atom order.
        if (next < mi->ncomp && mi->complast[next] == reinterpret_cast<zkit_atom *>(o)) {
            next++;
            comp++;
        }
    }
}

}  // namespace

// Returns 0 without a file or state, after an exception, or for a strict stereo conflict; a
// conflict does not stop the remaining steps. Having no ensemble at all is not an error and gives
// 1.
extern "C" int ZBpostprocessMdlRead(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef) try {
    if (!fi || !mi) return 0;
    if (!ens) ens = mi->ens;
    if (!ens) return 1;
    const uint64_t rf = fi->readhint.rflags;
    const bool strict = (rf & kReadStrict) != 0;
    int result = 1;
    ZBsetEnsPropsValid(ens);
    // The last component ends with the ensemble's last atom, in the record
    // it has after its bonds were read.
    if (mi->complast && mi->ncomp > 0 && ens->a.last)
        mi->complast[mi->ncomp - 1] = reinterpret_cast<zkit_atom *>(ens->a.last);
    if (!(rf & kReadAromatic) && ens->a.n && mi->pa_aromatic.slot >= 0)
        ZBpurgePropertyInPac(&mi->pa_aromatic);
    if (!(rf & kReadParities)) {
        // Without the parity flag, parities are dropped only if there are coordinates; a record
        // without them keeps its parities as read.
        if (mi->hascoords && mi->pa_labelstereo.slot >= 0) ZBpurgePropertyInPac(&mi->pa_labelstereo);
    } else if (mi->pa_labelstereo.slot >= 0) {
        convert_parities(ens, mi, ef);
    }
    if (ens->a.n && mi->jst && mi->pa_jstatom.slot >= 0) jst_descriptors(ens, mi);
    if (ens->a.n == 0) {
        if (mi->jst) {
            if (mi->pa_atomcip.slot >= 0) ZBpurgePropertyInPac(&mi->pa_atomcip);
            if (mi->pa_bondcip.slot >= 0) ZBpurgePropertyInPac(&mi->pa_bondcip);
        }
    } else if (mi->pa_atomquery.slot >= 0) {
        PropAccess hc;
        ZBinitPac(&hc, nullptr);
        // The hydrogen counts need the elements, whose computation would
        // otherwise retype every atom from its symbol: the types read from
        // the file (superatoms, pseudo atoms, queries) are held meanwhile.
        const bool waslocked = mi->pa_atomtype.slot >= 0 && mi->pa_atomtype.ctl &&
                               mi->pa_atomtype.ctl->propdesc[mi->pa_atomtype.slot].status.locked;
        // The lock is taken and released only if it was not already set, so a lock placed by
        // someone else survives this step.
        if (!waslocked) ZBsetPacLock(&mi->pa_atomtype, 1);
        const bool havehc = ZBneed(ZBPROP(zkcodes::kA_HCOUNT), major(ens), 0, nullptr, &hc) && hc.slot >= 0;
        if (!waslocked) ZBsetPacLock(&mi->pa_atomtype, 0);
        PropAccess &aq = mi->pa_atomquery;
        const int64_t fhsub = ZBgetNamedCompoundFieldIndex(aq.ps, "heterosubstituentcount");
        const int64_t frbc = ZBgetNamedCompoundFieldIndex(aq.ps, "rbcount");
        PropAccess hsub, rbc;
        int hsubstate = 0, rbcstate = 0;
        AttachList attach;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            auto *a = reinterpret_cast<zkit_atom *>(o);
            const uint64_t hbits = cfield_u(aq, a, mi->aq_hcount);
            if (hbits && havehc) {
                const int n = iv(hc, a);
                // The count bits are shifted up by the atom's hydrogen count: bits 0 and 1 (value
                // 3) with two hydrogens become bits 2 and 3 (value 12). From 64 on, the shift
                // would be undefined, so the mask becomes 0.
                if (n > 0) set_cfield_u(aq, a, mi->aq_hcount, n < 64 ? hbits << n : 0);
            }
            auto resolve = [&](int64_t f, int &state, PropAccess &pa, PropArg prop) {
                // All bits set is the mark for "as drawn", to be replaced by the atom's real
                // count: a count of 3 becomes 1 << 3 = 8.
                if (f < 0 || cfield_u(aq, a, f) != ~0ull) return;
                // The property is computed only when the first atom asks for it. State 1 means
                // available and 2 failed, so a failure is not retried for every atom.
                if (state == 0) {
                    ZBinitPac(&pa, nullptr);
                    state = ZBneed(prop, major(ens), 0, nullptr, &pa) && pa.slot >= 0 ? 1 : 2;
                }
                if (state != 1) return;
                const int n = iv(pa, a);
                set_cfield_u(aq, a, f, n >= 0 && n < 64 ? 1ull << n : 0);
            };
            resolve(fhsub, hsubstate, hsub, ZBPROP("A_HETERO_SUBSTITUENT_COUNT"));
            resolve(frbc, rbcstate, rbc, ZBPROP("A_RING_BOND_COUNT"));
            const uint64_t qf = cfield_u(aq, a, mi->aq_flags);
            if (qf & kAqStereo) {
                for (uint32_t i = 0; i < a->nabonds; i++) {
                    zkit_bond *b = a->bonds[i];
                    zkit_atom *x = other_atom(b, a);
                    if (!x || !(iv(mi->pa_bondtype, b) & kBtNormal)) continue;
                    // A bond is marked only if both of its atoms carry the bit, so the bits have
                    // to stay in place until this loop has seen all atoms.
                    if ((cfield_u(aq, x, mi->aq_flags) & kAqStereo) &&
                        need_prop(mi, mi->pa_bondquery, ens, ef))
                        set_cfield_u(mi->pa_bondquery, b, mi->bq_flags,
                                     cfield_u(mi->pa_bondquery, b, mi->bq_flags) | kBqStereo);
                }
            }
            // Atoms are only collected here, since linking can replace atom records and would
            // disturb the walk over the list.
            if (cfield_i(aq, a, mi->aq_rgattach) != 0) attach.add(a);
        }
        // Clearing the care-box bits after all bonds were marked.
        for (zkit_chemobj *o = ens->a.first; o; o = o->next) {
            const uint64_t qf = cfield_u(aq, o, mi->aq_flags);
            if (qf & kAqStereo) set_cfield_u(aq, o, mi->aq_flags, qf & ~kAqStereo);
        }
        // The entry is fetched by index on each turn, because an earlier link may have replaced an
        // atom that is still waiting.
        for (size_t i = 0; i < attach.atoms.size(); i++) rgroup_bonds(ens, mi, attach.atoms[i], attach, ef);
        ZBpurgeProperty(ens, ZBPROP(zkcodes::kA_HCOUNT), 0, nullptr);
    }
    // The strict test further down looks at the same bit, so clearing it here limits that test to
    // reads that ask for parities.
    if (!(rf & kReadParities) && mi->pa_atomflags.slot >= 0)
        for (zkit_chemobj *o = ens->a.first; o; o = o->next)
            setuv(mi->pa_atomflags, o, uv(mi->pa_atomflags, o) & ~kAfNoStereo);
    // A lone atom may really lie at the origin, so its coordinates are kept even though they show
    // no extent.
    if (!mi->hascoords && ens->a.n > 1 && fi->fsubtype != FILE_MOLECULE_0D && mi->pa_coords.slot >= 0)
        ZBpurgePropertyInPac(&mi->pa_coords);
    PropAccess lab;
    ZBinitPac(&lab, nullptr);
    ZBneed(ZBPROP(zkcodes::kA_LABEL), major(ens), 0, nullptr, &lab);
    if (mi->pa_bondflags.slot >= 0) {
        for (zkit_chemobj *o = ens->b.first; o; o = o->next) {
            auto *b = reinterpret_cast<zkit_bond *>(o);
            const uint64_t f = uv(mi->pa_bondflags, b);
            if (!(f & (kWedgeHigh | kWedgeLow)) || b->nbatoms != 2) continue;
            zkit_atom *a0 = b->atoms[0], *a1 = b->atoms[1];
            const bool lowfirst = label_of(lab, a0) <= label_of(lab, a1);
            // The narrow end is stored relative to the labels: on a bond between labels 3 and 7,
            // the low bit selects atom 3 and the high bit alone selects atom 7. If both are set,
            // the low bit wins.
            zkit_atom *narrow = (f & kWedgeLow) ? (lowfirst ? a0 : a1) : (lowfirst ? a1 : a0);
            if (f & kEither) {
                bool dbl = false;
                for (uint32_t i = 0; i < narrow->nabonds && !dbl; i++)
                    dbl = (iv(mi->pa_bondtype, narrow->bonds[i]) & kBtNormal) &&
                          iv(mi->pa_bondorder, narrow->bonds[i]) > 1;
                // At an atom with a multiple bond the wedge bits go, but the either bit stays, so
                // the bond still shows undefined geometry.
                if (dbl) setuv(mi->pa_bondflags, b, f & ~(kWedgeHigh | kWedgeLow));
            }
            if (strict && (uv(mi->pa_atomflags, narrow) & kAfNoStereo)) {
                ZBerror(ef, kErrStereoConflict, long(label_of(lab, narrow)));
                result = 0;
            }
        }
    }
    if (mi->pa_textlabel.slot >= 0) {
        const int64_t fl = ZBgetNamedCompoundFieldIndex(mi->pa_textlabel.ps, "label");
        const int64_t ft = ZBgetNamedCompoundFieldIndex(ZBgetPropDefinition(ZBPROP(kA_QUERY), 2), "type");
        for (zkit_chemobj *o = ens->a.first; o && fl >= 0; o = o->next) {
            PropValue *c = cell(mi->pa_textlabel, o);
            if (!c || !c->c.fields || !c->c.fdata || fl >= c->c.fdata->nfields) continue;
            const char *alias = c->c.fields[fl].S.s;
            if (!alias || is_blank(alias)) continue;
            int type = 0, code = 0, used = 0;
            // Only aliases that decode as a generic group change the atom; other text remains a
            // plain label.
            if (!ZBdecodeBeilsteinSymbol(alias, 0, 1, &type, &code, &used)) continue;
            setiv(mi->pa_atomtype, o, type);
            // The query property is attached only for a non-zero code, so simple aliases do not
            // create it.
            if (code && need_prop(mi, mi->pa_atomquery, ens, ef)) set_cfield_i(mi->pa_atomquery, o, ft, code);
            PropValue *sc = cell(mi->pa_symbol, o);
            if (sc) {
                std::memset(sc->ss.s, 0, sizeof sc->ss.s);
                // The symbol is normalised to one leading character as given and lower case after
                // it, so "ABC" becomes "Abc"; longer text is cut to the field's size.
                for (size_t i = 0; i < sizeof sc->ss.s && alias[i]; i++)
                    sc->ss.s[i] = static_cast<char>(i ? std::tolower(static_cast<unsigned char>(alias[i])) : alias[i]);
            }
        }
    }
    // The purges wait until here because the alias step above can still attach and fill the atom
    // query property.
    purge_default(ens, ZBPROP(kA_QUERY));
    purge_default(ens, ZBPROP(zkcodes::kA_LABEL_STEREO));
    purge_default(ens, ZBPROP(zkcodes::kA_ISOTOPE));
    if (!mi->bondannot) purge_default(ens, ZBPROP(zkcodes::kB_FLAGS));
    purge_default(ens, ZBPROP(zkcodes::kA_RADICAL));
    purge_default(ens, ZBPROP(kA_STEREO_CHANGE));
    purge_default(ens, ZBPROP(kA_SUPERATOMSTRING));
    purge_default(ens, ZBPROP(kA_MAPPING));
    purge_default(ens, ZBPROP(kB_QUERY));
    purge_default(ens, ZBPROP(kA_TEXTLABEL));
    purge_default(ens, ZBPROP(zkcodes::kA_FLAGS));
    if (mi->rxncenter) purge_default(ens, ZBPROP(kB_REACTION_CENTER));
    if (mi->groupnamestate == 1) purge_default(ens, ZBPROP("G_NAME"));
    if (mi->mdlvaluestate == 1) purge_default(ens, ZBPROP("A_MDL_VALUE"));
    // Spreading changes x and y only, so it is limited to coordinates stored as A_XY; 3D positions
    // stay as read.
    const bool xy = mi->pa_coords.ps && mi->pa_coords.ps->author.itemname &&
                    !std::strcmp(mi->pa_coords.ps->author.itemname, "A_XY") && mi->pa_coords.slot >= 0;
    if (mi->appended && !mi->rgroupfile && mi->hascoords && fi->fsubtype != FILE_MOLECULE_0D && xy &&
        !(rf & kReadKeepRxnCoords))
        spread_components(ens, mi, ef);
    if (mi->complast && ens->a.n) label_components(ens, mi, ef);
    // Released only now, after label_components has used it, and reset to the values ZBinitMdlInfo
    // gives, so the freed list cannot be reached through mi.
    if (mi->complast) {
        ZBcontextFree(mi->complast, nullptr);
        mi->complast = nullptr;
        mi->ncomp = -1;
        mi->compcap = 0;
    }
    return result;
} catch (...) {
    zkit::report_exception("ZBpostprocessMdlRead", ef);
    return 0;
}
