// The writer and the ranker find their inputs by name: a definition
// replaced, deleted, renamed or made again between two writes (or while
// other threads write) is found as the database names it then.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/linenotation/zb_smiles_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using zbsmi::write;

namespace {

PropDatabase *db() { return &globcontrol.propdb; }

// A definition the test leaves behind on purpose (one another thread may
// still hold, or the one a name keeps for the rest of the process): not a
// leak for the leak checker.
void left_behind(PropDefinitionP def) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(def);
#else
    (void)def;
#endif
}

PropDefinitionP named(const char *name) { return ZBgetPropDefinition(ZBPROP(name), 2); }

// A copy of the definition of name (same name), linked in its place at its
// code or a new one after the old one was deleted, under the write lock (no
// thread finds the name without a definition).  keep: the copy is never
// freed (another thread may still hold it).
PropDefinitionP replace(const char *name, bool samecode, bool keep = false) {
    PropDefinitionP old = named(name);
    if (!old) return nullptr;
    PropDefinitionP copy = ZBdupPropDefinition(old, nullptr, nullptr);
    if (!copy) return nullptr;
    if (keep) {
        ZBincrPropRefcount(copy);
        left_behind(copy);
    }
    const PropCode code = old->pid;
    ZBlockPropertyDB(db(), 1);
    ZBdeletePropDefinition(old, nullptr);
    copy->pid = samecode ? code : db()->maxcode + 1;
    const int ok = ZBlinkPropertyDefinition(copy, db(), 0, nullptr);
    ZBunlockPropertyDB(db(), 1);
    return ok ? copy : nullptr;
}

struct Input {
    const char *name;    // the definition changed
    const char *smiles;  // a molecule whose output depends on it
};
const Input inputs[] = {
    {"A_MAPPING", "[CH3:1]C[OH:2]"},
    {"A_ISOTOPE", "[13CH3]CO"},
    // (a centre that is one by its isotope alone: the stereo load reads it)
    {"A_ISOTOPE", "[13CH3][C@H](C)O"},
    {"A_FORMAL_CHARGE", "C[NH3+]"},
    // (optional inputs the stereo load reads where valid: its valence and
    // ring counts of a centre)
    {"A_VALENCE", "N[C@@H](C)C(=O)O"},
    {"A_RING_COUNT", "C[C@@H]1CC[C@H](C)CC1"},
};

enum class Change { ReplaceSameCode, ReplaceNewCode, RenameAwayAndBack, RenameTextInPlaceOfPointer };

TEST(SmilesNames, ChangedDefinitionsAreFoundAnew) {
    const Change changes[] = {Change::ReplaceSameCode, Change::ReplaceNewCode, Change::RenameAwayAndBack,
                              Change::RenameTextInPlaceOfPointer};
    for (const Input &in : inputs) {
        const std::string before = write(in.smiles);
        ASSERT_NE(before, "<fail>") << in.name;
        for (Change ch : changes) {
            SCOPED_TRACE(std::string(in.name) + " change " + std::to_string(static_cast<int>(ch)));
            write(in.smiles);  // the caches hold the definition now
            PropDefinitionP was = named(in.name);
            ASSERT_NE(was, nullptr);
            switch (ch) {
                case Change::ReplaceSameCode:
                case Change::ReplaceNewCode: {
                    PropDefinitionP now = replace(in.name, ch == Change::ReplaceSameCode);
                    ASSERT_NE(now, nullptr);
                    EXPECT_EQ(named(in.name), now);
                    EXPECT_EQ(write(in.smiles), before);
                    break;
                }
                case Change::RenameAwayAndBack: {
                    // Away under another name (a copy at the same code, which
                    // stays), then a definition of the old name again (at a
                    // new code): the code the caches knew names the other one.
                    PropDefinitionP copy = ZBdupPropDefinition(was, "X_NAMES_AWAY", nullptr);
                    ASSERT_NE(copy, nullptr);
                    const PropCode code = was->pid;
                    ZBlockPropertyDB(db(), 1);
                    ZBdeletePropDefinition(was, nullptr);
                    copy->pid = code;
                    ASSERT_TRUE(ZBlinkPropertyDefinition(copy, db(), 0, nullptr));
                    ZBunlockPropertyDB(db(), 1);
                    EXPECT_EQ(named("X_NAMES_AWAY"), copy);
                    PropDefinitionP back = ZBdupPropDefinition(copy, in.name, nullptr);
                    ASSERT_NE(back, nullptr);
                    left_behind(back);
                    ZBlockPropertyDB(db(), 1);
                    back->pid = db()->maxcode + 1;
                    ASSERT_TRUE(ZBlinkPropertyDefinition(back, db(), 0, nullptr));
                    ZBunlockPropertyDB(db(), 1);
                    EXPECT_EQ(named(in.name), back);
                    EXPECT_EQ(write(in.smiles), before);
                    ZBdeletePropDefinition(copy, nullptr);
                    EXPECT_EQ(write(in.smiles), before);
                    break;
                }
                case Change::RenameTextInPlaceOfPointer: {
                    // The host gives the record a new name text (the same
                    // name, another pointer): found as before.
                    char *old = was->author.itemname;
                    std::string text = old;
                    was->author.itemname = text.data();
                    EXPECT_EQ(write(in.smiles), before);
                    was->author.itemname = old;
                    EXPECT_EQ(write(in.smiles), before);
                    break;
                }
            }
        }
    }
}

// A copy that is not the input: the writer's answer does not follow it.
TEST(SmilesNames, CopyUnderAnotherNameLeavesTheInput) {
    for (const Input &in : inputs) {
        const std::string before = write(in.smiles);
        std::string other = std::string("X_NAMES_") + in.name;
        PropDefinitionP copy = ZBdupPropDefinition(named(in.name), other.c_str(), nullptr);
        ASSERT_NE(copy, nullptr);
        ZBlockPropertyDB(db(), 1);
        copy->pid = db()->maxcode + 1;
        ASSERT_TRUE(ZBlinkPropertyDefinition(copy, db(), 0, nullptr));
        ZBunlockPropertyDB(db(), 1);
        EXPECT_EQ(write(in.smiles), before) << in.name;
        ZBdeletePropDefinition(copy, nullptr);
        EXPECT_EQ(write(in.smiles), before) << in.name;
    }
}

// A name without a definition at one write (its values then belong to
// none: written without them, at every write) and given one again: a
// molecule built anew is written with the values.
// A definition deleted while a molecule's values still belong to it, then
// made again: the molecule is written as without the input, one built anew
// with it.  (The isotope decides the centre: the stereo load reads it.)
TEST(SmilesNames, MissingDefinitionThenMadeAgain) {
    // (written: the molecule is written before the deletion too; a write
    // leaves its stereo values, so the isotope's molecule is first written
    // after it)
    struct Case {
        const char *name, *smiles, *plain;
        bool written;
    };
    const Case cases[] = {{"A_MAPPING", "[CH3:1]C[OH:2]", "CCO", true},
                          {"A_ISOTOPE", "[13CH3][C@H](C)O", "CC(C)O", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string with = write(c.smiles);
        const std::string plain = write(c.plain);
        ASSERT_NE(with, plain);
        zbsmi::Built mol = zbsmi::build(c.smiles);
        if (c.written) {
            EXPECT_EQ(zbsmi::smiles(mol.ens), with);
        }
        PropDefinitionP was = named(c.name);
        ASSERT_NE(was, nullptr);
        // (the molecule's values keep their record)
        ZBincrPropRefcount(was);
        left_behind(was);
        PropDefinitionP again = ZBdupPropDefinition(was, nullptr, nullptr);
        ASSERT_NE(again, nullptr);
        left_behind(again);
        ZBdeletePropDefinition(was, nullptr);
        ASSERT_EQ(named(c.name), nullptr);
        EXPECT_EQ(zbsmi::smiles(mol.ens), plain);
        EXPECT_EQ(zbsmi::smiles(mol.ens), plain);
        ZBlockPropertyDB(db(), 1);
        again->pid = db()->maxcode + 1;
        const int ok = ZBlinkPropertyDefinition(again, db(), 0, nullptr);
        ZBunlockPropertyDB(db(), 1);
        ASSERT_TRUE(ok);
        EXPECT_EQ(named(c.name), again);
        EXPECT_EQ(zbsmi::smiles(mol.ens), plain);
        EXPECT_EQ(write(c.smiles), with);
        zbsmi::destroy(mol.ens);
    }
}

// Threads write their molecules again and again while one replaces the
// inputs' definitions: a write gives the output with the mapping (the
// definition its values belong to still the one of the name) or without it
// (replaced), never anything else; once the replacements are over, the
// molecules (whose values belong to a replaced definition) are written
// without the mapping and a molecule built anew with it.
TEST(SmilesNames, ReplacedWhileOthersWrite) {
    const char *mapped = "[CH3:1]C[OH:2]";
    const std::string with = write(mapped);
    const std::string plain = write("CCO");
    ASSERT_NE(with, plain);
    // (the records in use when the writers start are kept as they are)
    ZBincrPropRefcount(named("A_MAPPING"));
    ZBincrPropRefcount(named("A_ISOTOPE"));
    constexpr int kWriters = 3;
    std::vector<zbsmi::Built> mols;
    for (int t = 0; t < kWriters; t++) mols.push_back(zbsmi::build(mapped));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, writes{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; t++)
        writers.emplace_back([&, t] {
            while (!stop.load()) {
                const std::string s = zbsmi::smiles(mols[static_cast<size_t>(t)].ens);
                if (s != with && s != plain) bad.fetch_add(1);
                writes.fetch_add(1);
            }
        });
    while (writes.load() < 10) std::this_thread::yield();
    for (int i = 0; i < 60; i++) {
        ASSERT_NE(replace("A_MAPPING", i % 2 == 0, true), nullptr);
        ASSERT_NE(replace("A_ISOTOPE", i % 2 != 0, true), nullptr);
        std::this_thread::yield();
    }
    const int done = writes.load();
    while (writes.load() < done + 10) std::this_thread::yield();
    stop.store(true);
    for (std::thread &t : writers) t.join();
    EXPECT_EQ(bad.load(), 0);
    for (zbsmi::Built &b : mols) {
        EXPECT_EQ(zbsmi::smiles(b.ens), plain);
        zbsmi::destroy(b.ens);
    }
    EXPECT_EQ(write(mapped), with);
}

}  // namespace
