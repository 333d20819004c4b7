// Replicating a molecule: the result of ZBreplicateMol is compared, object
// by object and value by value, with what copying the molecule and merging
// each copy into the ensemble in turn gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

// Starts the library while the constants are initialised, ahead of the first test in this file.
const bool library_started = zbtest::start_library();

using zbtest::M;
using zbtest::O;

// Replication as one copy merged after the other: each copy is taken from
// the grown ensemble and labelled before it is merged.
zkit_atom *replicate_by_merges(zkit_chemobj *mol, int count) {
    // The owning ensemble is found through the list the object is on, so the object must be a
    // member of one of its lists.
    auto *ens = reinterpret_cast<zkit_ens *>(mol->control->father);
    zkit_chemobj *anchor = mol;
    // ZBdupMol is given an atom here. For a molecule object, the first atom with the same molecule
    // number takes its place; any other object is used as it is.
    if (mol->control == &ens->m) {
        PropAccess num, anum;
        ZBinitPacs(nullptr, &num, &anum, nullptr);
        if (!ZBneedMulti(M(ens), nullptr, ZBPROP("M_MOL_NUMBER"), 0, &num, ZBPROP("A_MOL_NUMBER"),
                         0, &anum, static_cast<PropArg>(0)))
            return nullptr;
        anchor = nullptr;
        for (zkit_chemobj *o = ens->a.first; o && !anchor; o = o->next)
            if (o->pval[anum.slot].l == mol->pval[num.slot].l) anchor = o;
        if (!anchor) return nullptr;
    }
    // Merged atoms are appended, so the atom that follows this one after the loop is the first
    // atom of the first copy. It has to be noted before the first merge.
    zkit_chemobj *last = ens->a.last;
    for (int i = 0; i < count; i++) {
        // The copy is taken inside the loop, from the ensemble as the earlier merges left it. If a
        // merge changes the values of the original, later copies carry the change; one copy made
        // in advance would not.
        zkit_ens *copy = ZBdupMol(anchor, ens->context, nullptr);
        if (!copy) return nullptr;
        // The labels are computed afresh on the copy before it is merged, even if it brought some
        // along.
        ZBneed(ZBPROP("A_LABEL"), M(copy), NEED_FORCE, nullptr, nullptr);
        if (!ZBmergeEns(ens, copy, 0, nullptr)) {
            // A failed merge leaves the copy with this function, so it is destroyed here. After a
            // merge that worked it is not touched again.
            ZBdestroyEns(copy, nullptr);
            return nullptr;
        }
    }
    return reinterpret_cast<zkit_atom *>(last->next);
}

const char *def_name(PropDefinitionP ps) { return ps->author.itemname; }

// A value as text, with the bits of floating-point values appended.
std::string value_text(PropDefinitionP ps, PropValue *v) {
    char buf[512] = "";
    size_t len = 0;
    const zkit_valuetypedesc &row = pvtab[ps->pvtype];
    // A type without an output function leaves the text empty, because buf starts as an empty
    // string.
    if (row.stringoutput) row.stringoutput(buf, sizeof buf, v, 0, 0, ps->penum, 17, ps, -1, &len);
    std::string s = buf;
    char bits[64];
    auto add_bits = [&](const void *p, size_t n) {
        uint32_t w = 0;
        // Whole words of four bytes are taken, so a double gives two. The memcpy avoids reading
        // the value through a pointer of the wrong type.
        for (size_t k = 0; k + 4 <= n; k += 4) {
            std::memcpy(&w, static_cast<const char *>(p) + k, 4);
            std::snprintf(bits, sizeof bits, " %08x", w);
            s += bits;
        }
    };
    switch (ps->pvtype) {
        // Single floats are taken from the double member as well, so all its bytes are compared.
        case P_FLOAT:
        case P_DOUBLE:
        case P_UNKNOWN: add_bits(&v->d, sizeof v->d); break;
        case P_FLOATPAIR: add_bits(&v->fp, sizeof v->fp); break;
        case P_FLOATVEC:
            // The size counts elements, so it is multiplied to get bytes. A vector without storage
            // adds nothing.
            if (v->fv.elements) add_bits(v->fv.elements, v->fv.size * sizeof(float));
            break;
        default: break;
    }
    return s;
}

using Index = std::unordered_map<const void *, int>;

// Lines describing a list: its descriptors by name (valid, origin, locked)
// and, for every valid run, each member's value in list order.
void describe_list(zkit_control *list, const char *tag, const Index &index,
                   std::vector<std::string> *out) {
    out->push_back(std::string(tag) + " n=" + std::to_string(list->n) +
                   " setup=" + std::to_string(list->status.setup));
    // The map sorts the blocks by property name. Two lists that hold the same properties in
    // different slots therefore give the same lines.
    std::map<std::string, std::vector<std::string>> runs;
    // A list without a descriptor array counts as having no slots, so the loop below does not
    // touch the null pointer.
    const int nslots = list->propdesc ? static_cast<int>(list->status.pvslot_alloc) : 0;
    for (int i = 0; i < nslots; i++) {
        zkit_propdesc &d = list->propdesc[i];
        // Slots without a definition are empty. Those with nthofset set get no block of their own
        // either.
        if (!d.ps || d.status.nthofset) continue;
        std::vector<std::string> lines;
        lines.push_back(std::string(tag) + " " + def_name(d.ps) + " valid=" +
                        std::to_string(d.status.valid) + " origin=" +
                        std::to_string(d.status.origin) + " locked=" +
                        std::to_string(d.status.locked));
        // For a property that is not valid just the descriptor line is written, so its stale
        // values can't make two ensembles differ.
        if (d.status.valid) {
            int k = 0;
            for (zkit_chemobj *o = list->first; o; o = o->next, k++) {
                // An object may have room for fewer values than the list has slots. Reading
                // pval[i] there would run past its storage.
                if (i >= o->pvslot_alloc) continue;
                lines.push_back(std::string(tag) + " " + def_name(d.ps) + "[" +
                                std::to_string(k) + "] " + value_text(d.ps, &o->pval[i]));
            }
        }
        // Two slots can carry the same name. The second is filed with a "+" at the end, so it
        // doesn't overwrite the first and a duplicate shows up as a difference.
        std::string key = def_name(d.ps);
        while (runs.count(key)) key += "+";
        runs[key] = lines;
    }
    for (auto &r : runs) out->insert(out->end(), r.second.begin(), r.second.end());
    // Container members and bond atoms by their positions.
    int k = 0;
    for (zkit_chemobj *o = list->first; o; o = o->next, k++) {
        std::string s = std::string(tag) + " #" + std::to_string(k) + ":";
        // The cast to a container is valid just for classes with this flag; for other lists the
        // line ends after the position.
        if (list->typedata && (list->typedata->flags & OBJCLASS_CONTAINER)) {
            auto *c = reinterpret_cast<zkit_chemobj_container *>(o);
            for (uint32_t j = 0; j < c->nobjs; j++) {
                auto it = index.find(c->objs[j]);
                // A member that is neither an atom nor a bond of this ensemble has no position and
                // is written as "?".
                s += " " + (it == index.end() ? std::string("?") : std::to_string(it->second));
            }
        }
        out->push_back(s);
    }
}

// Pointers differ between two ensembles even if these are equal in content. All references are
// therefore written as positions in the lists, so that two descriptions can be compared line by
// line.
std::vector<std::string> describe(zkit_ens *ens, zkit_atom *returned) {
    Index index;
    int k = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next) index[o] = k++;
    k = 0;
    // Bonds are numbered from 100000, so a bond is not taken for an atom in the output: atom 3 is
    // "3" and bond 3 is "100003".
    for (zkit_chemobj *o = ens->b.first; o; o = o->next) index[o] = 100000 + k++;
    std::vector<std::string> out;
    // The returned atom is part of the comparison too, and null is written as -1.
    out.push_back("returned " + std::to_string(returned ? index[returned] : -1));
    k = 0;
    for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++) {
        auto *a = reinterpret_cast<zkit_atom *>(o);
        std::string s = "atom " + std::to_string(k) + " bits=" + std::to_string(o->bits) + ":";
        // The bonds are listed in the order the atom holds them, so a different order counts as a
        // difference.
        for (uint32_t j = 0; j < a->nabonds; j++) s += " " + std::to_string(index[a->bonds[j]]);
        out.push_back(s);
    }
    k = 0;
    for (zkit_chemobj *o = ens->b.first; o; o = o->next, k++) {
        auto *b = reinterpret_cast<zkit_bond *>(o);
        std::string s = "bond " + std::to_string(k) + " bits=" + std::to_string(o->bits) + ":";
        for (uint32_t j = 0; j < b->nbatoms; j++) s += " " + std::to_string(index[b->atoms[j]]);
        out.push_back(s);
    }
    describe_list(&ens->e, "E", index, &out);
    describe_list(&ens->a, "A", index, &out);
    describe_list(&ens->b, "B", index, &out);
    describe_list(&ens->m, "M", index, &out);
    describe_list(&ens->r, "R", index, &out);
    // The auxiliary lists are described in the order of their array, and empty entries are passed
    // over.
    for (int i = 0; i < ens->nauxctl; i++)
        if (ens->auxctl[i]) describe_list(ens->auxctl[i], "X", index, &out);
    return out;
}

// How a case's ensemble is made: decoded, then prepared.
struct Case {
    const char *name;
    const char *smiles;
    int which;        // the molecule replicated: 0 the first, 1 the last, 2 the last atom's
    unsigned prep;    // kCoords2d, kCoords3d, kMapping, kSparseLabels, kEnsName
};

// Each constant is a bit of its own, so a case can combine them with '|'; make() tests them one by
// one.
constexpr unsigned kCoords2d = 1, kCoords3d = 2, kMapping = 4, kSparseLabels = 8, kEnsName = 16,
                   kRings = 32, kComputed = 64;

// The function f gets the position of the object in its list, counted from 0, and returns the
// value to store.
void set_prop_ints(zkit_ens *ens, const char *name, int (*f)(int)) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // A property that can be had is overwritten in place and keeps its origin. Otherwise it is
    // attached and marked as read from a file.
    if (!ZBneed(ZBPROP(name), M(ens), 0, nullptr, &pac)) {
        ASSERT_TRUE(ZBattachProp(ZBPROP(name), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                                 &pac))
            << name;
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
    }
    int k = 0;
    for (zkit_chemobj *o = pac.ctl->first; o; o = o->next, k++) o->pval[pac.slot].l = f(k);
    // The values were written straight into the objects, past the library, so this is called after
    // the last of them.
    ZBpurgeMinMax(&pac);
}

// The result depends on the case alone, with no random numbers. The tests rely on this when they
// make the same case twice and expect equal ensembles.
zkit_ens *make(const Case &c) {
    zkit_ens *ens = ZBdecodeSmilesString(nullptr, c.smiles, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << c.smiles;
    if (!ens) return nullptr;
    if (c.prep & kCoords2d) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_TRUE(ZBattachProp(ZBPROP("A_XY"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                 nullptr, &pac));
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        int k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++) {
            // The formulas give uneven positions that are the same on each run. For k = 6, x is
            // 7.8 + 0.17 = 7.97 and y is 0 - 0.66 = -0.66.
            o->pval[pac.slot].fp.fp_x = 1.3f * k + 0.17f * (k % 5);
            o->pval[pac.slot].fp.fp_y = 0.9f * (k % 3) - 0.11f * k;
        }
        ZBpurgeMinMax(&pac);
    }
    if (c.prep & kCoords3d) {
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        EXPECT_TRUE(ZBattachProp(ZBPROP("A_XYZ"), ens, ATTACH_SETDEFAULT | ATTACH_MARKVALID,
                                 nullptr, &pac));
        ZBpacSetPropStatus(&pac, 1, PROPORIGIN_FILE, -1);
        int k = 0;
        for (zkit_chemobj *o = ens->a.first; o; o = o->next, k++) {
            // For k = 5 this gives 6.55, 0.81 and -1.06. A vector value has storage behind a
            // pointer, so it is passed to ZBreplacePacValue and not assigned to the slot.
            float v[3] = {1.37f * k - 0.3f, 0.71f * (k % 4) + 0.1f, -0.53f * (k % 3)};
            // Starting from the null value leaves no field of the cell undefined when it is handed
            // over.
            PropValue cell = pv_null;
            cell.fv.size = 3;
            cell.fv.elements = v;
            EXPECT_EQ(ZBreplacePacValue(&pac, o, &cell, 1), 1);
        }
    }
    // Every third atom stays at 0 and the others get different numbers: 0, 5, 6, 0, 8, 9 and so
    // on.
    if (c.prep & kMapping) set_prop_ints(ens, "A_MAPPING", [](int k) { return k % 3 ? k + 4 : 0; });
    if (c.prep & kSparseLabels) {
        // Atom labels start at 7 and leave gaps (7, 10, 13), and bond labels run downwards from
        // 20. A label can't be mistaken for a position in the list here.
        set_prop_ints(ens, "A_LABEL", [](int k) { return 7 + 3 * k; });
        set_prop_ints(ens, "B_LABEL", [](int k) { return 20 - k; });
    }
    if (c.prep & kEnsName) {
        EXPECT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "named", nullptr, nullptr), 1);
    }
    if (c.prep & kRings) ZBneed(ZBPROP("R_NATOMS"), M(ens), 0, nullptr, nullptr);
    // These are asked for after the edits above, so they are computed from the edited values. The
    // results are not checked: a property that can't be computed is missing in both ensembles
    // alike.
    if (c.prep & kComputed)
        for (const char *p : {"A_HASH", "A_STEREOGENIC", "M_HASHSY", "M_HEAVY_ATOM_COUNT", "E_HASHY", "M_NRINGS",
                              "R_PI_ELECTRON_COUNT", "A_SIGMA_CHARGE", "E_ARORING_COUNT", "B_HASH_STEREO",
                              "A_LABEL_STEREO", "M_CHIRALITY", "E_CHIRALITY"})
            ZBneed(ZBPROP(p), M(ens), 0, nullptr, nullptr);
    // Asked for in all cases, because chosen() reads the molecule list, which has to exist by
    // then.
    ZBneed(ZBPROP("M_NATOMS"), M(ens), 0, nullptr, nullptr);
    return ens;
}

// The default branch gives an atom and not a molecule, so that both kinds of argument to
// ZBreplicateMol are tested.
zkit_chemobj *chosen(zkit_ens *ens, int which) {
    switch (which) {
        case 0: return ens->m.first;
        case 1: return ens->m.last;
        default: return ens->a.last;
    }
}

// Single atoms, molecules with others before or after them, and ring sets that exist although the
// molecule has no ring are all in here, since list positions and memberships are easiest to get
// wrong at these edges.
const Case kCases[] = {
    {"plain", "CCO", 0, 0},
    {"charged", "CC(=O)[O-]", 0, 0},
    {"stereo", "C[C@H](N)/C=C/[C@@H](F)Cl", 0, 0},
    {"isotopes", "[13CH3][2H].[15NH4+]", 1, 0},
    {"others before", "c1ccccc1.CC[N+](C)(C)C.O", 1, kRings},
    {"by atom", "CCO.c1ccncc1C(=O)O", 2, kRings},
    {"sparse labels", "OCC(N)C(=O)O.CC", 0, kSparseLabels},
    {"mapping", "CC(=O)NC", 0, kMapping},
    {"coordinates", "c1ccccc1CC(=O)O.N", 0, kCoords2d},
    {"coordinates 3d", "CC(C)O", 0, kCoords3d},
    {"named", "CCCl", 0, kEnsName | kRings},
    {"one atom", "[Na+]", 0, 0},
    {"one atom with rings", "[Na+]", 0, kRings},
    {"one atom of two", "[Na+].[Cl-]", 1, kRings},
    {"two atoms", "CC", 0, kRings},
    {"two atoms placed", "CO", 0, kCoords2d | kRings},
    {"one atom labelled", "[NH4+]", 0, kSparseLabels | kMapping},
    {"computed", "c1ccccc1[C@H](N)O.CC", 0, kComputed},
    {"computed one atom", "[Na+].c1ccccc1", 0, kComputed | kRings},
    {"computed placed", "C[C@H](N)O", 0, kComputed | kCoords2d | kMapping | kSparseLabels},
};

TEST(ReplicateMol, SameAsCopiesMergedOneByOne) {
    for (const Case &c : kCases)
        for (int count : {1, 2, 3, 4, 10, 100}) {
            // Replication changes the ensemble, so both are made anew for each count. One goes
            // through the merges, the other through ZBreplicateMol.
            zkit_ens *old = make(c), *now = make(c);
            ASSERT_TRUE(old && now);
            zkit_atom *r1 = replicate_by_merges(chosen(old, c.which), count);
            zkit_atom *r2 = ZBreplicateMol(chosen(now, c.which), count, nullptr);
            ASSERT_NE(r1, nullptr) << c.name;
            ASSERT_NE(r2, nullptr) << c.name;
            const std::vector<std::string> a = describe(old, r1), b = describe(now, r2);
            // After the loop, k is the first line that differs, or the length of the shorter
            // description. Just this line is reported, as one missing line would shift all that
            // follow.
            size_t k = 0;
            while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
            EXPECT_EQ(a.size(), b.size()) << c.name << " x" << count;
            if (k < a.size() || k < b.size())
                ADD_FAILURE() << c.name << " x" << count << ": line " << k << "\n  by merges: "
                              << (k < a.size() ? a[k] : "-") << "\n  replicated: "
                              << (k < b.size() ? b[k] : "-");
            ZBdestroyEns(old, nullptr);
            ZBdestroyEns(now, nullptr);
        }
}

// Threads replicating molecules of their own ensembles at once, of every
// kind above and by few and many copies (the many by the stand-in): each
// ensemble ends as the same replication in one thread alone leaves it.
TEST(ReplicateMol, ThreadsReplicatingAtOnceAgreeWithOneThread) {
    // Fewer counts than in the test above, as the whole set of cases is run again in each round of
    // each thread.
    const int counts[] = {1, 4, 12};
    auto replicate_all = [&counts] {
        std::vector<std::vector<std::string>> out;
        for (const Case &c : kCases)
            for (const int count : counts) {
                zkit_ens *ens = make(c);
                if (!ens) {
                    // Failures become text in the result, so a thread needs no assertion of its
                    // own: the marker makes the comparison fail.
                    out.push_back({"<no ensemble>"});
                    continue;
                }
                zkit_atom *first = ZBreplicateMol(chosen(ens, c.which), count, nullptr);
                out.push_back(first ? describe(ens, first) : std::vector<std::string>{"<failed>"});
                ZBdestroyEns(ens, nullptr);
            }
        return out;
    };
    // Computed before the first thread starts, so no other replication runs beside it.
    const std::vector<std::vector<std::string>> expected = replicate_all();
    constexpr int kThreads = 4, kRounds = 3;
    // Each thread writes to its own element, so no lock is needed. The elements are int because
    // those of a vector<bool> share bytes.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++)
                wrong[static_cast<size_t>(t)] += replicate_all() != expected;
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace

namespace {

// Merge functions of a host's own that change the target as well: the
// copies after each merge carry what the merges before it left.
int g_merge_calls = 0;

// Both sides change, so the result depends on how many merges came before. An atom mapped to 5
// becomes 6 and its first copy 1005. The second copy is taken from the 6 and becomes 1006. A
// method that copies the original value throughout would end with other numbers.
int renumber_target(void *target, void *merged) {
    auto *t = static_cast<PropAccessP>(target);
    auto *m = static_cast<PropAccessP>(merged);
    g_merge_calls++;
    for (zkit_chemobj *o = t->ctl->first; o; o = o->next) o->pval[t->slot].l += 1;
    for (zkit_chemobj *o = m->ctl->first; o; o = o->next) o->pval[m->slot].l += 1000;
    return 1;
}

int mark_target_late(void *target, void *) {
    auto *t = static_cast<PropAccessP>(target);
    // Just the third call attaches the extra property; the calls before and after it return
    // success and change nothing. The first copies are thus made without A_SSMATCH and the later
    // ones with it.
    if (++g_merge_calls != 3) return 1;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // The result of the attach is turned into 1 or 0, so a failure is reported to the merge.
    return ZBattachProp(ZBPROP("A_SSMATCH"), t->ctl->father, ATTACH_SETDEFAULT | ATTACH_MARKVALID, nullptr,
                        &pac) != 0;
}

TEST(ReplicateMol, MergeFunctionsThatChangeTheTarget) {
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP("A_MAPPING"), 0);
    ASSERT_NE(ps, nullptr);
    // (the definition's own merge function is given back however the test ends)
    struct Kept {
        PropDefinitionP ps;
        PropMergeFunc f;
        ~Kept() { ps->mergefunc = f; }
    } kept{ps, ps->mergefunc};
    const struct {
        const char *name;
        PropMergeFunc func;
    } funcs[] = {{"renumbering", renumber_target}, {"marking late", mark_target_late}};
    for (const auto &f : funcs) {
        ps->mergefunc = f.func;
        // All counts are above 3, so in each run there is at least one more merge after the call
        // that attaches the property.
        for (int count : {4, 5, 12}) {
            // The mapping is set up so that A_MAPPING is attached and its merge function has
            // values to work on. The water molecule is in the target but is not copied.
            const Case c = {f.name, "CC(=O)NC.O", 0, kMapping};
            zkit_ens *old = make(c), *now = make(c);
            ASSERT_TRUE(old && now);
            g_merge_calls = 0;
            zkit_atom *r1 = replicate_by_merges(chosen(old, c.which), count);
            // Set back so that the second method meets the third call at the same point as the
            // first one did.
            g_merge_calls = 0;
            zkit_atom *r2 = ZBreplicateMol(chosen(now, c.which), count, nullptr);
            EXPECT_NE(r1, nullptr) << f.name;
            EXPECT_NE(r2, nullptr) << f.name;
            const std::vector<std::string> a = describe(old, r1), b = describe(now, r2);
            size_t k = 0;
            while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
            EXPECT_EQ(a.size(), b.size()) << f.name << " x" << count;
            if (k < a.size() || k < b.size())
                ADD_FAILURE() << f.name << " x" << count << ": line " << k << "\n  by merges: "
                              << (k < a.size() ? a[k] : "-") << "\n  replicated: "
                              << (k < b.size() ? b[k] : "-");
            ZBdestroyEns(old, nullptr);
            ZBdestroyEns(now, nullptr);
        }
    }
}

}  // namespace
