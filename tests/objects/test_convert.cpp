// Converting major objects: casts between ensembles, reactions and
// datasets, replacing an ensemble's structure by a property value, role
// order of reactions and the end-of-data mark that dataset readers wait on.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "zb_propslots.h"
#include "zorbek.h"
#include "zb_start.h"

namespace {

// The initializer is run for its effect: it starts the library during static initialisation,
// before main hands control to a test body.
const bool library_started = zbtest::start_library();

using zbtest::M;

// A null result is only recorded by EXPECT_NE and still returned, so callers go on with it. The
// flag matters to the atom counts below: "CCO" is expected to give three atoms and "O" one. The
// caller has to destroy the ensemble or hand it to an object that does.
zkit_ens *decode(const char *smiles) {
    zkit_ens *ens =
        ZBdecodeSmilesString(nullptr, smiles, ZB_SMILES_NOHYDROGENS, nullptr, nullptr, nullptr);
    EXPECT_NE(ens, nullptr) << smiles;
    return ens;
}

// The property is requested on ens, but the cell is read from obj, which may be the ensemble
// itself or one of its atoms. ZBneedValid fills pac.slot, and that slot indexes the pval array of
// the record. Failure gives -9999; valid reports only whether the request succeeded, so a caller
// can tell a failure from a stored number.
int int_cell(zkit_ens *ens, void *obj, const char *name, bool *valid = nullptr) {
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    const int ok = ZBneedValid(ZBPROP(name), M(ens), nullptr, &pac);
    if (valid) *valid = ok != 0;
    if (!ok || pac.slot < 0) return -9999;
    return static_cast<zkit_chemobj *>(obj)->pval[pac.slot].l;
}

// Reads the role from the property cell, not from the reaction field of the record. Tests that
// care about both have to check e->reaction as well.
int role(zkit_ens *ens) { return int_cell(ens, ens, "E_REACTION_ROLE"); }

// Keeps the two places that hold a role in step: the property E_REACTION_ROLE and the int16_t
// field. ASSERT_EQ returns from this helper alone, so after a failed write the field stays as it
// was and the calling test continues.
void set_role(zkit_ens *ens, int r) {
    PropValue v = pv_null;
    v.l = r;
    ASSERT_EQ(ZBensProp(ZBPROP("E_REACTION_ROLE"), ens, &v, 0, nullptr, nullptr), 1);
    ens->reaction = static_cast<int16_t>(r);
}

// The error number goes out through code, which must not be null, and the text is the return
// value. The buffer starts as an empty string, so the result is well formed even if nothing is
// written to it.
std::string error_text(int *code) {
    char text[256] = "";
    *code = zbtest_last_error(text, sizeof text);
    return text;
}

TEST(CastMajorobj, EnsembleToReactionMapsAtomsByLabel) {
    zkit_ens *ens = decode("CCO");
    // Starts at -1 so that the 0 expected below must have been written by the cast.
    int consumed = -1;
    zkit_majorobj *r = ZBcastMajorobj(M(ens), P_REACTION, nullptr, nullptr, &consumed);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(consumed, 0);
    auto *rx = reinterpret_cast<zkit_reaction *>(r);
    ASSERT_EQ(rx->nens, 2u);
    // The reaction takes in the very ensemble that was cast, not a copy. That is why consumed is 0
    // and why the test destroys only the reaction at the end.
    EXPECT_EQ(rx->e[0], ens);
    const int roles[] = {1, 2};
    for (int i = 0; i < 2; i++) {
        zkit_ens *e = rx->e[i];
        EXPECT_EQ(e->reaction, roles[i]);
        EXPECT_EQ(role(e), roles[i]);
        ASSERT_EQ(e->a.n, 3u);
        for (zkit_chemobj *a = e->a.first; a; a = a->next) {
            bool valid = false;
            // If both lookups failed they would both give -9999 and compare equal, so the valid
            // flag is checked as well.
            EXPECT_EQ(int_cell(e, a, "A_MAPPING", &valid), int_cell(e, a, "A_LABEL"));
            EXPECT_TRUE(valid);
        }
    }
    ZBdestroyReaction(rx, nullptr);
}

TEST(CastMajorobj, ReactionAndDatasetGiveOneEnsemble) {
    // Reaction to ensemble: the product is taken out, the rest goes.
    zkit_ens *ens = decode("CC=O");
    zkit_majorobj *r = ZBcastMajorobj(M(ens), P_REACTION, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    auto *rx = reinterpret_cast<zkit_reaction *>(r);
    // The pointer to the second ensemble is taken before the cast back, because rx must not be
    // read once the reaction has been consumed.
    zkit_ens *product = rx->e[1];
    const int nreactions = globcontrol.nreactions;
    int consumed = 0;
    zkit_majorobj *back = ZBcastMajorobj(r, P_ENS, nullptr, nullptr, &consumed);
    EXPECT_EQ(back, M(product));
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(globcontrol.nreactions, nreactions - 1);
    // The ensemble that was taken out no longer points to a reaction list, so it can be destroyed
    // on its own.
    EXPECT_EQ(product->x, nullptr);
    ZBdestroyEns(product, nullptr);

    // A dataset without ensembles: a new empty ensemble, the dataset gone.
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    const int ndatasets = globcontrol.ndatasets;
    // Set back to 0 because the previous cast left 1 here; otherwise the check below would pass
    // without a write.
    consumed = 0;
    zkit_majorobj *e = ZBcastMajorobj(M(ds), P_ENS, nullptr, nullptr, &consumed);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(globcontrol.ndatasets, ndatasets - 1);
    EXPECT_EQ(reinterpret_cast<zkit_ens *>(e)->a.n, 0u);
    ZBdestroyEns(reinterpret_cast<zkit_ens *>(e), nullptr);

    // An ensemble into a dataset and back out again.
    zkit_ens *water = decode("O");
    // The third argument names a property that is expected to be valid on the ensemble after the
    // cast. With "O" decoded to a single atom, E_NATOMS is 1.
    zkit_majorobj *d = ZBcastMajorobj(M(water), P_DATASET, "E_NATOMS", nullptr, &consumed);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(consumed, 0);
    auto *dset = reinterpret_cast<zkit_dataset *>(d);
    EXPECT_EQ(dset->d.n, 1u);
    // The dataset made by the cast already stands at its end-of-data target, so a reader has no
    // further members to wait for.
    EXPECT_EQ(dset->eod, dset->targeteod);
    bool valid = false;
    EXPECT_EQ(int_cell(water, water, "E_NATOMS", &valid), 1);
    EXPECT_TRUE(valid);
    // The same pointer comes back out: water goes into the dataset and leaves it without being
    // copied, and only the dataset is used up.
    EXPECT_EQ(ZBcastMajorobj(d, P_ENS, nullptr, nullptr, &consumed), M(water));
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(water->d, nullptr);
    ZBdestroyEns(water, nullptr);
}

TEST(CastMajorobj, SameClassUnsupportedAndTables) {
    zkit_ens *ens = decode("C");
    int consumed = -1;
    // A cast to the class the object already has returns the object itself and consumes nothing,
    // so there is still just one ensemble to destroy.
    EXPECT_EQ(ZBcastMajorobj(M(ens), P_ENS, nullptr, nullptr, &consumed), M(ens));
    EXPECT_EQ(consumed, 0);
    zbtest_last_error();
    EXPECT_EQ(ZBcastMajorobj(M(ens), P_MOLFILE, nullptr, nullptr, &consumed), nullptr);
    int code = 0;
    const std::string text = error_text(&code);
    EXPECT_EQ(code, 470);
    EXPECT_NE(text.find("Object cast from type "), std::string::npos) << text;
    EXPECT_NE(text.find(" not supported"), std::string::npos) << text;
    // Tables are not held by this library yet: the cast fails cleanly.
    EXPECT_EQ(ZBcastMajorobj(M(ens), P_TABLE, nullptr, nullptr, &consumed), nullptr);
    EXPECT_EQ(zbtest_last_error(), 24);
    // A failed cast leaves ownership with the caller: consumed is 0 and the ensemble still has its
    // atom, so it is destroyed below as usual.
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(ens->a.n, 1u);
    EXPECT_EQ(ZBcastMajorobj(nullptr, P_ENS, nullptr, nullptr, &consumed), nullptr);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceEns, StructureTextOfAProperty) {
    PropDefinitionP src = zbtest_def("E_TESTSTRUCTURE", P_ENS, P_STRING);
    ASSERT_NE(src, nullptr);
    zkit_ens *ens = decode("C");
    ContextP pool = ens->context;
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTSTRUCTURE"), ens, "CCO", nullptr, nullptr), 1);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "methane", nullptr, nullptr), 1);
    // A count of -1 with no code list carries over the other properties, here E_NAME. The next
    // test passes a count of 1 and a list instead.
    ASSERT_EQ(ZBreplaceEns(ens, src, -1, nullptr, nullptr), 1);
    int heavy = 0, oxygens = 0;
    PropAccess el;
    ZBinitPac(&el, nullptr);
    ASSERT_EQ(ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el), 1);
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        // The comparison adds 0 or 1. Counting only elements above 1 leaves hydrogens out, so the
        // result for "CCO" is 3 heavy atoms and 1 oxygen whether or not hydrogens are present.
        heavy += a->pval[el.slot].l > 1;
        oxygens += a->pval[el.slot].l == 8;
    }
    EXPECT_EQ(heavy, 3);
    EXPECT_EQ(oxygens, 1);
    // The new structure must stay in the memory context the ensemble had before, since the
    // caller's pointer and its pool are still in use.
    EXPECT_EQ(ens->context, pool);
    // The other property came over with its origin.
    PropAccess name;
    ZBinitPac(&name, nullptr);
    ASSERT_EQ(ZBneedValid(ZBPROP("E_NAME"), M(ens), nullptr, &name), 1);
    EXPECT_STREQ(ens->pval[name.slot].S.s, "methane");
    EXPECT_EQ(ens->e.propdesc[name.slot].status.origin, PROPORIGIN_FILE);
    // The source property itself is gone.
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTSTRUCTURE"), M(ens), nullptr, nullptr), 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceEns, ListedPropertiesOnly) {
    PropDefinitionP src = zbtest_def("E_TESTSTRUCTURE", P_ENS, P_STRING);
    zkit_ens *ens = decode("N");
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTSTRUCTURE"), ens, "CC", nullptr, nullptr), 1);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "ammonia", nullptr, nullptr), 1);
    zbtest_def("E_TESTNOTE", P_ENS, P_STRING);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTNOTE"), ens, "dropped", nullptr, nullptr), 1);
    // The list holds one property code, that of E_NAME. E_TESTNOTE is set on the same ensemble but
    // not listed, so it must be missing after the replacement.
    const int codes[] = {static_cast<int>(ZBgetPropCode(ZBgetPropDefinition(ZBPROP("E_NAME"), 0)))};
    ASSERT_EQ(ZBreplaceEns(ens, src, 1, codes, nullptr), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_NAME"), M(ens), nullptr, nullptr), 1);
    EXPECT_EQ(ZBneedValid(ZBPROP("E_TESTNOTE"), M(ens), nullptr, nullptr), 0);
    ZBdestroyEns(ens, nullptr);
}

TEST(ReplaceEns, EmptyUnsupportedAndRefusedValues) {
    zkit_ens *ens = decode("CN");
    const uint32_t natoms = ens->a.n;
    // An empty text: nothing happens.
    PropDefinitionP src = zbtest_def("E_TESTSTRUCTURE", P_ENS, P_STRING);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTSTRUCTURE"), ens, "", nullptr, nullptr), 1);
    EXPECT_EQ(ZBreplaceEns(ens, src, -1, nullptr, nullptr), 0);
    EXPECT_EQ(ens->a.n, natoms);
    // A text that is no structure: the decoder's failure, ensemble unchanged.
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTSTRUCTURE"), ens, "C1CC(", nullptr, nullptr), 1);
    EXPECT_EQ(ZBreplaceEns(ens, src, -1, nullptr, nullptr), 0);
    EXPECT_EQ(ens->a.n, natoms);
    // A number holds no structure.
    PropDefinitionP num = zbtest_def("E_TESTNUMBER", P_ENS, P_INT);
    PropValue v = pv_null;
    v.l = 7;
    ASSERT_EQ(ZBensProp(ZBPROP("E_TESTNUMBER"), ens, &v, 0, nullptr, nullptr), 1);
    zbtest_last_error();
    EXPECT_EQ(ZBreplaceEns(ens, num, -1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 220);
    // A URL named by input is not fetched at the default network level.
    PropDefinitionP url = zbtest_def("E_TESTURL", P_ENS, P_URL);
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_TESTURL"), ens, "http://127.0.0.1:9/x.smi", nullptr,
                              nullptr),
              1);
    // Stops the test before the call if the network level is already 2, the level at which a later
    // test expects a URL to be read.
    ASSERT_LT(globcontrol.netaccess, 2);
    EXPECT_EQ(ZBreplaceEns(ens, url, -1, nullptr, nullptr), 0);
    EXPECT_EQ(zbtest_last_error(), 429);
    EXPECT_EQ(ens->a.n, natoms);
    ZBdestroyEns(ens, nullptr);
}

// Ethanol as a molfile record.
const char kEthanolMolfile[] =
    "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n";

// Heavy atoms and oxygens of an ensemble.
std::pair<int, int> heavy_and_oxygens(zkit_ens *ens) {
    // The pair {-1, -1} stands for a failed element lookup. No real count can equal it, so the
    // comparisons in the tests fail instead of passing by chance.
    PropAccess el;
    ZBinitPac(&el, nullptr);
    if (!ZBneed(ZBPROP("A_ELEMENT"), M(ens), 0, nullptr, &el)) return {-1, -1};
    std::pair<int, int> n{0, 0};
    for (zkit_chemobj *a = ens->a.first; a; a = a->next) {
        n.first += a->pval[el.slot].l > 1;
        n.second += a->pval[el.slot].l == 8;
    }
    return n;
}

// A record held in a blob, in a disk or mapped file, or named by a file URL
// replaces the structure; a file the value may not read, or a URL at the
// default network level, leaves the ensemble as it was.
TEST(ReplaceEns, RecordFromBlobFileAndURL) {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zbreplaceXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/ethanol.mol";
    {
        FILE *fp = std::fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        std::fputs(kEthanolMolfile, fp);
        std::fclose(fp);
    }
    const std::string url = "file://" + path;
    // Rows with the same property differ in one setting and in the result: the disk file is read
    // with dir as content directory and refused with none, and the URL is read at network level 2
    // and refused at 0.
    struct Case {
        const char *prop;
        PropValueType type;
        const char *dirs;  // readable content directories
        int netaccess;
        int result;
    } cases[] = {
        {"E_TESTBLOBSTRUCT", P_BLOB, nullptr, 0, 1},
        {"E_TESTDISKSTRUCT", P_DISKFILE, dir, 0, 1},
        {"E_TESTMAPSTRUCT", P_MAPFILE, dir, 0, 1},
        {"E_TESTDISKSTRUCT", P_DISKFILE, nullptr, 0, 0},
        {"E_TESTURLSTRUCT", P_URL, nullptr, 2, 1},
        {"E_TESTURLSTRUCT", P_URL, nullptr, 0, 0},
    };
    const int net = globcontrol.netaccess;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " dirs " + (c.dirs ? c.dirs : "none"));
        PropDefinitionP src = zbtest_def(c.prop, P_ENS, c.type);
        ASSERT_NE(src, nullptr);
        // "N" counts as (1, 0) and ethanol as (3, 1), so the pair shows whether the structure was
        // replaced.
        zkit_ens *ens = decode("N");
        ASSERT_EQ(ZBensStringProp(ZBPROP("E_NAME"), ens, "kept", nullptr, nullptr), 1);
        if (c.type == P_BLOB) {
            PropValue v = pv_null;
            // The size comes from strlen, so the blob carries no terminating zero and the reader
            // has to go by the size.
            v.b.size = static_cast<uint32_t>(std::strlen(kEthanolMolfile));
            v.b.data = static_cast<uint8_t *>(ZBmalloc(v.b.size));
            std::memcpy(v.b.data, kEthanolMolfile, v.b.size);
            ASSERT_EQ(ZBensProp(ZBPROP(c.prop), ens, &v, 0, nullptr, nullptr), 1);
        } else {
            ASSERT_EQ(ZBensStringProp(ZBPROP(c.prop), ens, c.type == P_URL ? url.c_str() : path.c_str(),
                                      nullptr, nullptr),
                      1);
        }
        // The global points into the local array dir, so it must be cleared before this function
        // returns. Both globals are put back right after the call, ahead of the ASSERT that could
        // leave the test early.
        globcontrol.filecontentdirs = const_cast<char *>(c.dirs);
        globcontrol.netaccess = c.netaccess;
        EXPECT_EQ(ZBreplaceEns(ens, src, -1, nullptr, nullptr), c.result);
        globcontrol.filecontentdirs = nullptr;
        globcontrol.netaccess = net;
        if (c.result) {
            EXPECT_EQ(heavy_and_oxygens(ens), std::make_pair(3, 1));
            PropAccess name;
            ZBinitPac(&name, nullptr);
            ASSERT_EQ(ZBneedValid(ZBPROP("E_NAME"), M(ens), nullptr, &name), 1);
            EXPECT_STREQ(ens->pval[name.slot].S.s, "kept");
        } else {
            EXPECT_EQ(heavy_and_oxygens(ens), std::make_pair(1, 0));
        }
        ZBdestroyEns(ens, nullptr);
    }
    // A blob that holds no record fails and leaves the ensemble.
    PropDefinitionP blob = zbtest_def("E_TESTBLOBSTRUCT", P_ENS, P_BLOB);
    zkit_ens *ens = decode("N");
    PropValue v = pv_null;
    v.b.size = 3;
    v.b.data = static_cast<uint8_t *>(ZBmalloc(3));
    std::memcpy(v.b.data, "\x01\x02\x03", 3);
    ASSERT_EQ(ZBensProp(ZBPROP("E_TESTBLOBSTRUCT"), ens, &v, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ZBreplaceEns(ens, blob, -1, nullptr, nullptr), 0);
    EXPECT_EQ(heavy_and_oxygens(ens), std::make_pair(1, 0));
    ZBdestroyEns(ens, nullptr);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

// Linking with a null ensemble yields a new one, which the reaction then holds. members records
// them in link order, so members[i] has roles[i]; the pointers are borrowed and end with the
// reaction. The capacity of 10 covers the longest case below, eight roles and one later addition.
zkit_reaction *reaction_of(const std::vector<int> &roles, std::vector<zkit_ens *> *members) {
    zkit_reaction *rx = ZBcreateReaction(10, 0, nullptr, nullptr);
    for (int r : roles) {
        zkit_ens *e = ZBlinkEnsToReaction(nullptr, &rx->x, nullptr, nullptr);
        set_role(e, r);
        members->push_back(e);
    }
    return rx;
}

TEST(ReorderReaction, AddsAnEmptyReagentBeforeALoneProduct) {
    std::vector<zkit_ens *> m;
    zkit_reaction *rx = reaction_of({2}, &m);
    ASSERT_EQ(ZBreorderReaction(rx, nullptr), 1);
    ASSERT_EQ(rx->nens, 2u);
    EXPECT_EQ(rx->e[0]->reaction, 1);
    EXPECT_EQ(role(rx->e[0]), 1);
    // The added reagent has role 1 in both places and no atoms, and it pushes the original
    // ensemble from place 0 to place 1.
    EXPECT_EQ(rx->e[0]->a.n, 0u);
    EXPECT_EQ(rx->e[1], m[0]);
    ZBdestroyReaction(rx, nullptr);
}

TEST(ReorderReaction, RolesInOrderEqualRolesKeepTheirPlaces) {
    std::vector<zkit_ens *> m;
    zkit_reaction *rx = reaction_of({3, 0, 2, 4, 1, 2, 0, 1}, &m);
    ASSERT_EQ(ZBreorderReaction(rx, nullptr), 1);
    // Roles 1 to 4 come in rising order and role 0 goes last. For {3, 0, 2, 4, 1, 2, 0, 1}, role 1
    // is at m[4] and m[7], role 2 at m[2] and m[5], then m[0], m[3], and finally the zeros m[1]
    // and m[6].
    const std::vector<zkit_ens *> want = {m[4], m[7], m[2], m[5], m[0], m[3], m[1], m[6]};
    ASSERT_EQ(rx->nens, want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(rx->e[i], want[i]) << i;
    // The field of an ensemble without the property is written into it.
    zkit_ens *e = ZBlinkEnsToReaction(nullptr, &rx->x, nullptr, nullptr);
    e->reaction = 3;
    ASSERT_EQ(ZBreorderReaction(rx, nullptr), 1);
    EXPECT_EQ(role(e), 3);
    // Four ensembles with roles 1 and 2 fill places 0 to 3, and m[0] with role 3 has place 4. The
    // new one was linked later, so it follows at place 5.
    EXPECT_EQ(rx->e[5], e);
    ZBdestroyReaction(rx, nullptr);
}

// Shared between wakes and its thread. ready_mutex guards waiting; result is read only after the
// join and needs no lock. Its start value -1 is neither a wake-up nor a timeout.
struct Waiter {
    zkit_dataset *ds;
    pthread_mutex_t ready_mutex = PTHREAD_MUTEX_INITIALIZER;
    bool waiting = false;
    int result = -1;
};

void *wait_for_insert(void *arg) {
    auto *w = static_cast<Waiter *>(arg);
    // The dataset mutex is taken before waiting is set. Once the other thread sees the flag, a
    // signal sent under this mutex cannot come before the wait has begun.
    pthread_mutex_lock(&w->ds->mpmux);
    pthread_mutex_lock(&w->ready_mutex);
    w->waiting = true;
    pthread_mutex_unlock(&w->ready_mutex);
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    // The wait takes an absolute time, and tv_nsec must stay below one billion. For example,
    // 900,000,000 plus 300,000,000 gives 1,200,000,000, which becomes one more second and
    // 200,000,000.
    until.tv_nsec += 300 * 1000 * 1000;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // The mutex is released during the wait and held again on return, also after a timeout, so the
    // unlock below fits both outcomes. A wake-up gives 0 and a timeout ETIMEDOUT.
    w->result = pthread_cond_timedwait(&w->ds->cond_insert, &w->ds->mpmux, &until);
    pthread_mutex_unlock(&w->ds->mpmux);
    return nullptr;
}

// Runs mode on the dataset while a thread waits on its insert condition;
// true when the thread was woken before its time ran out.
bool wakes(zkit_dataset *ds, int mode) {
    // The thread works on this stack record, so the join below has to come before the function
    // returns.
    Waiter w{ds};
    pthread_t t;
    pthread_create(&t, nullptr, wait_for_insert, &w);
    for (;;) {
        pthread_mutex_lock(&w.ready_mutex);
        const bool ready = w.waiting;
        pthread_mutex_unlock(&w.ready_mutex);
        if (ready) break;
        sched_yield();
    }
    // The waiter holds the dataset mutex until it waits.
    ZBsetMajorobjEOD(M(ds), mode);
    pthread_join(t, nullptr);
    return w.result == 0;
}

TEST(MajorobjEOD, ModesAndSignals) {
    zkit_dataset *ds = ZBcreateDataset(nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    ds->targeteod = 3;
    ds->eod = 1;
    // From here the modes are stepped through: 1 adds one up to the target, 0 jumps to the target,
    // 3 takes one off down to 0, 2 goes straight to 0, and 4 resets the mark to 0 and the target
    // to 1.
    ZBsetMajorobjEOD(M(ds), 1);
    EXPECT_EQ(ds->eod, 2);
    ZBsetMajorobjEOD(M(ds), 0);
    EXPECT_EQ(ds->eod, 3);
    ZBsetMajorobjEOD(M(ds), 1);
    EXPECT_EQ(ds->eod, 3);  // not beyond the target
    ZBsetMajorobjEOD(M(ds), 3);
    EXPECT_EQ(ds->eod, 2);
    ZBsetMajorobjEOD(M(ds), 2);
    EXPECT_EQ(ds->eod, 0);
    ZBsetMajorobjEOD(M(ds), 3);
    EXPECT_EQ(ds->eod, 0);  // not below 0
    ds->targeteod = 5;
    ds->eod = 4;
    ZBsetMajorobjEOD(M(ds), 4);
    EXPECT_EQ(ds->eod, 0);
    EXPECT_EQ(ds->targeteod, 1);

    // Mode 1 at the target changes nothing and wakes nobody; mode 0 always
    // signals.
    ds->eod = ds->targeteod = 2;
    EXPECT_FALSE(wakes(ds, 1));
    EXPECT_TRUE(wakes(ds, 0));
    // One step from 0 to 1 wakes the waiter although the target of 2 is not yet reached: a change
    // of the mark is enough.
    ds->eod = 0;
    EXPECT_TRUE(wakes(ds, 1));
    EXPECT_EQ(ds->eod, 1);

    // Other classes are left alone.
    zkit_ens *ens = decode("C");
    ZBsetMajorobjEOD(M(ens), 0);
    ZBsetMajorobjEOD(nullptr, 0);
    ZBdestroyEns(ens, nullptr);
    ZBdestroyDataset(ds, nullptr);
}

}  // namespace
