// Destroying the object lists of a structure: every slot's definition gets
// its references back, no descriptor keeps a definition, the values that own
// memory are released (the sanitizer build checks for leaks) and the lists
// can be built and computed again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zorbek.h"
#include "zb_start.h"

namespace {

const bool library_started = zbtest::start_library(zbtest::Net::kOff);

using Counts = std::map<PropDefinitionP, int>;

// How many descriptors of list hold each definition.
Counts held(const zkit_control &list) {
    Counts c;
    for (unsigned i = 0; list.propdesc && i < list.status.pvslot_alloc; i++)
        if (list.propdesc[i].ps) c[list.propdesc[i].ps]++;
    return c;
}

Counts refcounts(const Counts &of) {
    Counts r;
    for (const auto &[ps, n] : of) r[ps] = ps->prefcount;
    return r;
}

// Whether any definition of the counts has values that own memory.
bool owns_memory(const Counts &c) {
    for (const auto &[ps, n] : c)
        if (ps->pvtype >= 0 && ps->pvtype < ZB_MAX_VALUE_TYPES && pvtab[ps->pvtype].freevalue)
            return true;
    return false;
}

// The value of the first object of the property's list, -1 when it fails.
long long need_long(zkit_ens *ens, const char *name) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (ZBneed(ZBPROP(name), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, &pac) != 1 ||
        !pac.ctl || !pac.ctl->first)
        return -1;
    return pac.ctl->first->pval[pac.slot].l;
}

TEST(ListDestruction, DefinitionsGetTheirReferencesBackAndListsRebuild) {
    ASSERT_TRUE(library_started);
    bool owned = false;
    for (const char *smiles : {"CC(=O)[O-].[Na+]", "O=[N+]([O-])c1ccccc1", "N[C@@H](C)C(=O)O",
                               "c1ccc2ccccc2c1.Cl", "C1CC2CCC1CC2"}) {
        SCOPED_TRACE(smiles);
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, smiles, -1, 0x400, nullptr, nullptr, nullptr);
        ASSERT_NE(ens, nullptr);
        auto *major = reinterpret_cast<zkit_majorobj *>(ens);
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        ASSERT_EQ(ZBneed(ZBPROP("E_SMILES"), major, 0, nullptr, &pac), 1);
        ASSERT_GT(need_long(ens, "M_NATOMS"), 0);
        long long natoms = need_long(ens, "M_NATOMS");

        // The molecule list alone: its definitions lose exactly its references.
        Counts mol = held(ens->m), before = refcounts(mol);
        ASSERT_FALSE(mol.empty());
        ASSERT_EQ(ZBdestroyMolecules(ens, 0, nullptr), 1);
        EXPECT_TRUE(held(ens->m).empty());
        for (const auto &[ps, n] : mol) EXPECT_EQ(ps->prefcount, before[ps] - n) << ps->author.itemname;
        // ... and is built and computed again alike.
        EXPECT_EQ(need_long(ens, "M_NATOMS"), natoms);

        // The whole structure: every list's references come back.
        Counts all;
        for (const zkit_control *l : {&ens->a, &ens->b, &ens->m, &ens->r, &ens->e})
            for (const auto &[ps, n] : held(*l)) all[ps] += n;
        owned = owned || owns_memory(held(ens->a)) || owns_memory(held(ens->b)) ||
                owns_memory(held(ens->e));
        Counts refs = refcounts(all);
        ASSERT_EQ(ZBdestroyEns(ens, nullptr), 1);
        for (const auto &[ps, n] : all) EXPECT_EQ(ps->prefcount, refs[ps] - n) << ps->author.itemname;
    }
    // Some of the slots held values that own memory (texts, vectors).
    EXPECT_TRUE(owned);
}

}  // namespace
