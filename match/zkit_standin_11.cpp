// Stand-in for the substructure matcher: an iterative backtracking search
// that places the pattern atoms one by one (each after a placed neighbour
// where it has one) and compares element, atom type, formal charge,
// isotope and bond order.  Only the duplicate search of structure
// clean-up still uses it; the matching engine is to replace it there.
#include <limits>
#include <unordered_map>
#include <vector>

#include "match/zkit_standin_11.h"
#include "match/zkit_ss_int.h"
#include "zkit_ss.h"
#include "objects/zkit_edit_int.h"
#include "objects/zkit_objects_int.h"

using namespace zkedit;

namespace {

// One side of the comparison, pattern or structure, with its property accessors and the atoms that
// take part. atoms and index are inverse to each other, and the rest of the code names an atom by
// its position in atoms. An atom that was never added has position -1, which is how bonds leading
// out of the side are ignored.
struct Side {
    zkit_ens *ens = nullptr;
    PropAccess el, type, charge, order, iso, arom;
    bool hasiso = false, hasarom = false;
    std::vector<zkit_atom *> atoms;            // in list order
    std::unordered_map<const zkit_atom *, int> index;
    bool open(zkit_ens *e, ErrorFuncP ef) {
        ens = e;
        ZBinitPacs(ef, &el, &type, &charge, &order, &iso, static_cast<PropAccessP>(nullptr));
        if (!ZBneedMulti(major(e), ef, ZBPROP(kA_ELEMENT), 0, &el, ZBPROP(kA_TYPE), 0, &type,
                         ZBPROP(kA_FORMAL_CHARGE), 0, &charge, ZBPROP(kB_ORDER), 0, &order,
                         PropArg(0)))
            return false;
        // Isotope data is optional, unlike the properties above: without it isotope() gives 0 for
        // each atom, the same as an unlabelled one.
        hasiso = ZBneedValid(ZBPROP(kA_ISOTOPE), major(e), nullptr, &iso) && iso.slot >= 0;
        return true;
    }
    // Aromatic bond marks: those valid already, or computed when asked.
    void aromatic(bool compute, ErrorFuncP ef) {
        ZBinitPac(&arom, ef);
        hasarom = compute ? ZBneed(ZBPROP(kB_ISAROMATIC), major(ens), NEED_QUIET, ef, &arom) != 0
                          : ZBneedValid(ZBPROP(kB_ISAROMATIC), major(ens), nullptr, &arom) != 0;
        hasarom = hasarom && arom.slot >= 0;
    }
    // hasarom is tested first because arom is not set up until aromatic() has run.
    bool aromatic_bond(const zkit_bond *b) const { return hasarom && iv(arom, b) != 0; }
    void add(zkit_atom *a) {
        // The index entry must be made before the push, while size() still equals the new atom's
        // position.
        index.emplace(a, static_cast<int>(atoms.size()));
        atoms.push_back(a);
    }
    int pos(const zkit_atom *a) const {
        auto it = index.find(a);
        return it == index.end() ? -1 : it->second;
    }
    int isotope(const zkit_atom *a) const { return hasiso ? iv(iso, a) : 0; }
};

// The bond of a to b within the side, or NULL.
zkit_bond *bond_to(zkit_atom *a, const zkit_atom *b) {
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *x = a->bonds[i];
        if (x && x->nbatoms == 2 && other(x, a) == b) return x;
    }
    return nullptr;
}

// The atoms of the structure object: an ensemble's, or a molecule's.
bool structure_atoms(zkit_chemobj *obj, Side *st, ErrorFuncP ef) {
    const int cls = zkobj::class_code(obj->control);
    zkit_ens *ens = cls == P_ENS ? reinterpret_cast<zkit_ens *>(obj) : ens_of(obj);
    if (!ens || !st->open(ens, ef)) return false;
    if (cls == P_ENS) {
        for (zkit_chemobj *a = ens->a.first; a; a = a->next) st->add(reinterpret_cast<zkit_atom *>(a));
        return true;
    }
    if (cls != P_MOL) return false;
    PropAccess amol, mlab;
    ZBinitPacs(ef, &amol, &mlab, static_cast<PropAccessP>(nullptr));
    if (!ZBneedMulti(major(ens), ef, ZBPROP(kA_MOL_LABEL), 0, &amol, ZBPROP(kM_LABEL), 0, &mlab,
                     PropArg(0)))
        return false;
    const int label = iv(mlab, obj);
    // The ensemble's atoms are filtered by molecule label, so a molecule's atoms keep their order
    // in the ensemble list.
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (iv(amol, a) == label) st->add(reinterpret_cast<zkit_atom *>(a));
    return true;
}

int bond_count(const Side &s) {
    int n = 0;
    for (zkit_atom *a : s.atoms)
        for (uint32_t i = 0; i < a->nabonds; i++) {
            zkit_bond *b = a->bonds[i];
            // A bond is met from both ends and counted at the lower position: one between
            // positions 2 and 5 counts at 2 (5 > 2) but not at 5. A partner outside the side has
            // position -1 and never counts.
            if (b && b->nbatoms == 2 && s.pos(other(b, a)) > s.pos(a)) n++;
        }
    return n;
}

int degree(const Side &s, zkit_atom *a) {
    int n = 0;
    for (uint32_t i = 0; i < a->nabonds; i++) {
        zkit_bond *b = a->bonds[i];
        if (b && b->nbatoms == 2 && s.pos(other(b, a)) >= 0) n++;
    }
    return n;
}

}  // namespace

namespace zkmatch {

// Returns -1 for missing input or when the atoms or properties can't be had, otherwise the number
// of accepted matches. Mappings are counted, not atom sets, so a symmetric two-atom pattern
// matches an identical pair twice unless the callback marks atoms. A search ended by maxsteps also
// returns its count so far, which looks the same as a complete result.
int match(zkit_chemobj *structure, zkit_ens *pattern, uint32_t stexclmask, int maxmatch,
          long maxsteps, bool whole, PairTest *extra, SSMatchCallback callback, void *context,
          ErrorFuncP ef, const SSAtomMatchData *use) {
    if (!structure || !pattern) return -1;
    Side st, ss;
    if (!structure_atoms(structure, &st, ef) || !ss.open(pattern, ef)) return -1;
    for (zkit_chemobj *a = pattern->a.first; a; a = a->next)
        if (!use || use[a->idx].aused) ss.add(reinterpret_cast<zkit_atom *>(a));
    ss.aromatic(false, ef);
    bool patternaromatic = false;
    for (zkit_chemobj *b = pattern->b.first; b && !patternaromatic; b = b->next)
        patternaromatic = ss.aromatic_bond(reinterpret_cast<zkit_bond *>(b));
    // Structure marks are computed only if the pattern has an aromatic bond, since they matter
    // only when both bonds carry the mark.
    if (patternaromatic) st.aromatic(true, ef);
    const int n = static_cast<int>(ss.atoms.size());
    // An empty pattern has to leave here, as the search below uses level 0 unconditionally.
    if (n == 0 || n > static_cast<int>(st.atoms.size())) return 0;
    if (whole && (n != static_cast<int>(st.atoms.size()) || bond_count(ss) != bond_count(st)))
        return 0;

    // Search order: breadth first from each unplaced pattern atom, so that
    // every atom but a component's first has a placed neighbour.
    std::vector<int> order, parent(static_cast<size_t>(n), -1);
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (int s = 0; s < n; s++) {
        if (seen[static_cast<size_t>(s)]) continue;
        seen[static_cast<size_t>(s)] = 1;
        // The tail of order from head on serves as the queue. With bonds 0-2 and 2-1, order
        // becomes 0, 2, 1, with parent[2] = 0 and parent[1] = 2.
        size_t head = order.size();
        order.push_back(s);
        while (head < order.size()) {
            zkit_atom *p = ss.atoms[static_cast<size_t>(order[head++])];
            for (uint32_t i = 0; i < p->nabonds; i++) {
                zkit_bond *b = p->bonds[i];
                const int q = b && b->nbatoms == 2 ? ss.pos(other(b, p)) : -1;
                if (q < 0 || seen[static_cast<size_t>(q)]) continue;
                seen[static_cast<size_t>(q)] = 1;
                parent[static_cast<size_t>(q)] = ss.pos(p);
                order.push_back(q);
            }
        }
    }

    // image maps pattern position to structure atom, back maps structure position to pattern
    // position, and -1 means free. place and unplace keep the two in step.
    std::vector<zkit_atom *> image(static_cast<size_t>(n), nullptr);
    std::vector<int> back(st.atoms.size(), -1);
    auto atom_ok = [&](zkit_atom *p, zkit_atom *a) {
        const int pe = iv(ss.el, p), pt = iv(ss.type, p);
        // Such a wildcard skips the element, type, charge and isotope tests, but still has to pass
        // the degree test and extra.
        const bool any = pe == 0 && (pt == kAtomQuery || pt == kAtomUndef);
        if (!any) {
            if (pe != iv(st.el, a) || pt != iv(st.type, a)) return false;
            if (iv(ss.charge, p) != iv(st.charge, a)) return false;
            const int piso = ss.isotope(p);
            // An unlabelled pattern atom accepts a labelled one in a substructure search, but not
            // when whole is set.
            if ((piso || whole) && piso != st.isotope(a)) return false;
        }
        if (whole ? degree(st, a) != degree(ss, p) : degree(st, a) < degree(ss, p)) return false;
        return !extra || extra->atoms(a, p);
    };
    auto feasible = [&](int pidx, zkit_atom *a) {
        const int k = st.pos(a);
        // The k < 0 test must come first: candidates are taken from raw bonds and may lie outside
        // the chosen molecule, where back has no entry.
        if (k < 0 || back[static_cast<size_t>(k)] >= 0 || (a->bits & stexclmask)) return false;
        zkit_atom *p = ss.atoms[static_cast<size_t>(pidx)];
        if (!atom_ok(p, a)) return false;
        for (uint32_t i = 0; i < p->nabonds; i++) {
            zkit_bond *pb = p->bonds[i];
            const int q = pb && pb->nbatoms == 2 ? ss.pos(other(pb, p)) : -1;
            // Bonds to unplaced neighbours wait; each is checked when its later end is placed.
            if (q < 0 || !image[static_cast<size_t>(q)]) continue;
            zkit_bond *sb = bond_to(a, image[static_cast<size_t>(q)]);
            if (!sb) return false;
            // Differing orders pass if both bonds are aromatic, so a ring drawn with 1 and 2
            // swapped still matches.
            if (iv(st.order, sb) != iv(ss.order, pb) &&
                !(ss.aromatic_bond(pb) && st.aromatic_bond(sb)))
                return false;
            if (extra && !extra->bonds(sb, pb)) return false;
        }
        return true;
    };
    auto place = [&](int pidx, zkit_atom *a) {
        image[static_cast<size_t>(pidx)] = a;
        back[static_cast<size_t>(st.pos(a))] = pidx;
    };
    auto unplace = [&](int pidx) {
        zkit_atom *a = image[static_cast<size_t>(pidx)];
        if (a) back[static_cast<size_t>(st.pos(a))] = -1;
        image[static_cast<size_t>(pidx)] = nullptr;
    };
    // Needs the parent's image to be set, which holds because order lists a parent before its
    // children. An atom without a parent may go anywhere in the structure.
    auto candidates = [&](int level, std::vector<zkit_atom *> *out) {
        out->clear();
        const int par = parent[static_cast<size_t>(order[static_cast<size_t>(level)])];
        if (par < 0) {
            *out = st.atoms;
            return;
        }
        zkit_atom *from = image[static_cast<size_t>(par)];
        for (uint32_t i = 0; i < from->nabonds; i++) {
            zkit_bond *b = from->bonds[i];
            if (b && b->nbatoms == 2) out->push_back(other(b, from));
        }
    };

    std::vector<std::vector<zkit_atom *>> cands(static_cast<size_t>(n));
    std::vector<size_t> next(static_cast<size_t>(n), 0);
    int found = 0;
    long steps = 0;
    int level = 0;
    candidates(0, &cands[0]);
    while (level >= 0) {
        const size_t L = static_cast<size_t>(level);
        // This level is exhausted, so the atom one level up is taken back and its next candidate
        // tried. Running out at level 0 ends the search.
        if (next[L] >= cands[L].size()) {
            if (--level >= 0) unplace(order[static_cast<size_t>(level)]);
            continue;
        }
        zkit_atom *a = cands[L][next[L]++];
        if (!feasible(order[L], a)) continue;
        // Only feasible placements count as steps; a limit of 0 or less means none.
        if (maxsteps > 0 && ++steps > maxsteps) break;
        place(order[L], a);
        if (level + 1 < n) {
            level++;
            candidates(level, &cands[static_cast<size_t>(level)]);
            next[static_cast<size_t>(level)] = 0;
            continue;
        }
        // The match points into the live image and back arrays, which change as the search goes
        // on, so a callback must copy what it wants to keep.
        SSMatch m{n, image.data(), static_cast<int>(back.size()), back.data()};
        int verdict = 0;
        if (!extra || extra->accept(m)) {
            found++;
            if (callback) verdict = callback(context, &m, 0);
        }
        // A match whose callback returns a negative verdict has already been counted.
        if (verdict < 0 || (maxmatch > 0 && found >= maxmatch)) break;
        unplace(order[L]);
        // Atoms the callback marked are out: levels placed on them give up.
        int cut = std::numeric_limits<int>::max();
        // Finds the lowest level whose atom is now excluded. The last level needs no test, as its
        // atom has just been taken back.
        for (int k = 0; k < level && cut == std::numeric_limits<int>::max(); k++)
            if (image[static_cast<size_t>(order[static_cast<size_t>(k)])]->bits & stexclmask) cut = k;
        if (cut != std::numeric_limits<int>::max()) {
            // With level 3 and cut 1, levels 2 and 1 are cleared and the search resumes at level 1
            // with its next candidate. Deeper levels get fresh candidate lists when they are
            // entered again.
            for (int k = level - 1; k > cut; k--) unplace(order[static_cast<size_t>(k)]);
            unplace(order[static_cast<size_t>(cut)]);
            level = cut;
        }
    }
    return found;
}

}  // namespace zkmatch

