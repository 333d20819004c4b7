// The extra built-in property set: the 77 definitions after start-up, in
// registration order, with their classes, value types and functions; the
// fixed definition facts; and the registration's report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zb_objfree.h"
#include "zb_propslots.h"

namespace {

// Checks the registration of the extra property set against a table of expected rows and a few
// hand-picked definitions. Start-up runs once for the suite, and the tests then read the same
// definition database by code and by name. Two of the checks walk the table: the comparison of
// each definition with its row, and a second registration that runs in a child process so the
// database used here stays as start-up left it. The other tests ask for values or call compute
// functions directly. The kinds stand for the function types PF_C, PF_TCLSCRIPT and PF_NONE in
// that order.
enum Kind { kCompiled, kScript, kNone };

// One expected definition. The kind and the function name must agree: a compiled row carries a
// name, a script or stored row carries nullptr, because the test picks its function checks by the
// name and its function type by the kind.
struct Row {
    PropCode code;
    // Serves three purposes: compared with the definition's own name, used as the key for the
    // lookup by name, and searched for after "load " in the registration trace.
    const char *name;
    PropObjectClass cls;
    PropValueType type;
    Kind kind;
    const char *func;  // name of the bound compute function
};

// The coordinate-vector type of A_TRAJECTORY is a type extension, which
// start-up registers before the set: its code is looked up by name (the
// row's P_UNKNOWN stands for it).
const Row rows[] = {
    {229, "D_PS_PAGES", P_DATASET, P_DISKFILE, kCompiled, "ZBgetD_PS_PAGES"},
    {230, "B_RING_SUBSTITUENT_PATTERN", P_BOND, P_COMPOUND, kCompiled, "ZBgetB_RING_SUBSTITUENT_PATTERN"},
    {231, "A_HETERO_SUBSTITUENT_COUNT", P_ATOM, P_INT, kCompiled, "ZBgetA_HETERO_SUBSTITUENT_COUNT"},
    {232, "A_SUBSTITUENT_COUNT", P_ATOM, P_INT, kCompiled, "ZBgetA_SUBSTITUENT_COUNT"},
    {233, "A_RING_BOND_COUNT", P_ATOM, P_BYTE, kCompiled, "ZBgetA_RING_BOND_COUNT"},
    {234, "A_HYBRIDIZATION", P_ATOM, P_BYTE, kCompiled, "ZBgetA_HYBRIDIZATION"},
    {235, "A_SMALLEST_RING", P_ATOM, P_INT, kCompiled, "ZBgetA_SMALLEST_RING"},
    {236, "A_VERTEX_DEGREE", P_ATOM, P_BYTE, kCompiled, "ZBgetA_VERTEX_DEGREE"},
    {237, "A_SMILES_RANK", P_ATOM, P_INT, kCompiled, "ZBgetA_SMILES_RANK"},
    {238, "A_SMILES_INDEX", P_ATOM, P_INT, kNone, nullptr},
    {239, "A_GEOMETRY", P_ATOM, P_BYTE, kCompiled, "ZBgetA_GEOMETRY"},
    {240, "A_INSATURATION", P_ATOM, P_BYTE, kCompiled, "ZBgetA_INSATURATION"},
    {241, "A_SSMATCH", P_ATOM, P_INT, kScript, nullptr},
    {242, "A_SSMATCH_COUNT", P_ATOM, P_INT, kScript, nullptr},
    {243, "B_SSMATCH", P_BOND, P_INT, kScript, nullptr},
    {244, "E_MEREG", P_ENS, P_STRING, kNone, nullptr},
    {245, "E_MIREG", P_ENS, P_STRING, kNone, nullptr},
    {246, "E_VRML", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_VRML"},
    {247, "A_TRAJECTORY", P_ATOM, P_UNKNOWN, kNone, nullptr},
    {248, "G_NAME", P_GROUP, P_STRING, kNone, nullptr},
    {249, "G_TYPE", P_GROUP, P_INT, kNone, nullptr},
    {250, "G_SGROUP", P_GROUP, P_COMPOUND, kCompiled, "ZBgetG_SGROUP"},
    {251, "G_RGROUP", P_GROUP, P_COMPOUND, kNone, nullptr},
    {252, "G_CONSTRAINT", P_GROUP, P_COMPOUND, kNone, nullptr},
    {253, "G_XYEXTENT", P_GROUP, P_FLOATVEC, kCompiled, "ZBgetG_XYEXTENT"},
    {254, "G_SIZE", P_GROUP, P_INT, kCompiled, "ZBgetG_SIZE"},
    {255, "M_CHIRALITY", P_MOL, P_BYTE, kCompiled, "ZBgetM_CHIRALITY"},
    {256, "E_CHIRALITY", P_ENS, P_BYTE, kCompiled, "ZBgetE_CHIRALITY"},
    {257, "E_REACTION_ROLE", P_ENS, P_BYTE, kNone, nullptr},
    {258, "X_NAME", P_REACTION, P_STRING, kScript, nullptr},
    {259, "X_COMMENT", P_REACTION, P_STRINGVEC, kNone, nullptr},
    {260, "X_HISTORY", P_REACTION, P_COMPOUNDVEC, kNone, nullptr},
    {261, "X_SMILES", P_REACTION, P_STRING, kScript, nullptr},
    {262, "X_FILE", P_REACTION, P_COMPOUND, kNone, nullptr},
    {263, "X_SMIRKS", P_REACTION, P_STRING, kScript, nullptr},
    {264, "R_PI_ELECTRON_COUNT", P_RING, P_INT, kCompiled, "ZBgetR_PI_ELECTRON_COUNT"},
    {265, "E_HASHIY", P_ENS, P_UINT64, kCompiled, "ZBgetE_HASHIY"},
    {266, "E_HASHISY", P_ENS, P_UINT64, kCompiled, "ZBgetE_HASHISY"},
    {267, "M_HASHIY", P_MOL, P_UINT64, kNone, nullptr},
    {268, "M_HASHISY", P_MOL, P_UINT64, kNone, nullptr},
    {269, "A_STEREO_GROUP", P_ATOM, P_SHORT, kNone, nullptr},
    {270, "A_HYDROGEN_BONDING", P_ATOM, P_BYTE, kScript, nullptr},
    {271, "A_IMPLICIT", P_ATOM, P_BOOL, kCompiled, "ZBgetA_IMPLICIT"},
    {272, "A_IMPLICIT_HCOUNT", P_ATOM, P_BYTE, kCompiled, "ZBgetA_IMPLICIT_HCOUNT"},
    {273, "E_NO_HYDROGEN_SCREEN", P_ENS, P_BITVEC, kScript, nullptr},
    {274, "Z_ISOTOPE_DATA", P_ENS, P_COMPOUNDVEC, kNone, nullptr},
    {275, "M_NRINGS", P_MOL, P_INT, kCompiled, "ZBgetM_NRINGS"},
    {276, "A_VORONOI_POLYGON", P_ATOM, P_XYVEC, kCompiled, "ZBgetA_VORONOI_POLYGON"},
    {277, "T_QUERY", P_TABLE, P_COMPOUND, kNone, nullptr},
    {278, "F_QUERY", P_MOLFILE, P_COMPOUND, kNone, nullptr},
    {279, "T_QUERY_GIF", P_TABLE, P_DISKFILE, kCompiled, "ZBgetT_QUERY_GIF"},
    {280, "F_QUERY_GIF", P_MOLFILE, P_DISKFILE, kCompiled, "ZBgetF_QUERY_GIF"},
    {281, "E_QUERY", P_ENS, P_BIT, kNone, nullptr},
    {282, "A_DEGREE", P_ATOM, P_BYTE, kCompiled, "ZBgetA_DEGREE"},
    {283, "A_BRIDGEHEAD", P_ATOM, P_BOOL, kCompiled, "ZBgetA_BRIDGEHEAD"},
    {284, "M_GIF", P_MOL, P_DISKFILE, kCompiled, "ZBgetM_GIF"},
    {285, "X_ARROW", P_REACTION, P_COMPOUND, kNone, nullptr},
    {286, "X_GIF", P_REACTION, P_DISKFILE, kCompiled, "ZBgetX_GIF"},
    {287, "X_METADATA", P_REACTION, P_DICTIONARY, kNone, nullptr},
    {288, "E_EPS_IMAGE", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_EPS_IMAGE"},
    {289, "E_EMF_IMAGE", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_EMF_IMAGE"},
    {290, "M_EMF_IMAGE", P_MOL, P_DISKFILE, kCompiled, "ZBgetM_EMF_IMAGE"},
    {291, "E_MIF_IMAGE", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_MIF_IMAGE"},
    {292, "E_METADATA", P_ENS, P_DICTIONARY, kNone, nullptr},
    {293, "X_XYEXTENT", P_REACTION, P_FLOATVEC, kCompiled, "ZBgetX_XYEXTENT"},
    {294, "E_PICT_IMAGE", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_PICT_IMAGE"},
    {295, "E_SVG_IMAGE", P_ENS, P_DISKFILE, kCompiled, "ZBgetE_SVG_IMAGE"},
    {296, "E_ASCII_IMAGE", P_ENS, P_STRING, kCompiled, "ZBgetE_ASCII_IMAGE"},
    {297, "E_ARORING_COUNT", P_ENS, P_SHORT, kCompiled, "ZBgetE_ARORING_COUNT"},
    {298, "E_RACEMIC_STEREO_HASH", P_ENS, P_UINT64, kCompiled, "ZBgetE_RACEMIC_STEREO_HASH"},
    {299, "M_RACEMIC_STEREO_HASH", P_MOL, P_UINT64, kCompiled, "ZBgetM_RACEMIC_STEREO_HASH"},
    {300, "M_RACEMIC_STEREO_HASH_GROUP", P_MOL, P_IDX, kCompiled, "ZBgetM_RACEMIC_STEREO_HASH_GROUP"},
    {301, "A_RING_SIZE_BITS", P_ATOM, P_UINT64, kCompiled, "ZBgetA_RING_SIZE_BITS"},
    {302, "A_AROBOND_COUNT", P_ATOM, P_BYTE, kCompiled, "ZBgetA_AROBOND_COUNT"},
    {303, "E_SMARTS", P_ENS, P_STRING, kCompiled, "ZBgetE_SMARTS"},
    {304, "A_TRANSFORM_STATUS", P_ATOM, P_BYTE, kNone, nullptr},
    {305, "B_TRANSFORM_STATUS", P_BOND, P_BYTE, kNone, nullptr},
};

// Passes the same second argument, 2, as the lookups by code, so the two results can be compared
// as pointers.
PropDefinitionP lookup(const char *n) { return ZBgetPropDefinition(ZBPROP(n), 2); }

// Holds no members of its own; what the tests share is the toolkit's global state.
class ExtraSet : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not once per test, so a
    // change one test makes to the toolkit is seen by those after it. The child process of the
    // registration test runs it again for itself.
    static void SetUpTestSuite() { ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7); }
};

TEST_F(ExtraSet, CodesClassesTypesAndFunctions) {
    // The loop below can only check rows that exist, so this catches a property added to the set
    // but not to the table. Codes 229 to 305 make 77 rows.
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(ZB_NEXTRAPROPS));
    for (const Row &r : rows) {
        PropDefinitionP d = ZBgetPropDefinitionFromID(r.code, 2);
        // An assertion rather than an expectation, since the lines below read through the pointer.
        ASSERT_NE(d, nullptr) << r.code;
        EXPECT_STREQ(d->author.itemname, r.name);
        // Compares addresses: the code and the name must lead to the same definition object, not
        // to two with equal contents.
        EXPECT_EQ(lookup(r.name), d) << r.name;
        EXPECT_EQ(d->pobjclass, r.cls) << r.name;
        // Both status bits have to be set; masking first lets other bits vary.
        EXPECT_EQ(d->pstatus & (PS_BUILTIN | PS_HEAPBUILTIN), PS_BUILTIN | PS_HEAPBUILTIN) << r.name;
        // Start-up stores images as blobs and serves the hydrogen-free
        // screen internally, after the set is registered.
        if (r.type == P_DISKFILE && d->pvtype == P_BLOB && (std::strstr(r.name, "_IMAGE") || std::strstr(r.name, "_GIF")))
            continue;
        // strcmp gives 0 on a match, so the negated test is true for A_TRAJECTORY alone. Every
        // other row uses the type from the table.
        const int type = !std::strcmp(r.name, "A_TRAJECTORY") ? ZBdecodeValueType("xyzvec", 0) : r.type;
        EXPECT_GE(type, 0) << r.name;
        EXPECT_EQ(d->pvtype, type) << r.name;
        // The table lists this row as a script without a function name, so the checks below would
        // demand a null pointer. It leaves the loop here, and its function type is not compared.
        if (!std::strcmp(r.name, "E_NO_HYDROGEN_SCREEN")) {
            EXPECT_NE(d->computefunc, nullptr);
            continue;
        }
        if (r.func) {
            EXPECT_NE(d->computefunc, nullptr) << r.name;
            EXPECT_STREQ(d->computefuncname, r.func) << r.name;
        } else {
            // Script rows come here as well as rows without any function: neither kind has a
            // compiled function pointer, and only the function type below tells them apart.
            EXPECT_EQ(d->computefunc, nullptr) << r.name;
        }
        // For example, X_NAME is a script row and must give PF_TCLSCRIPT, while G_NAME is a stored
        // row and must give PF_NONE.
        EXPECT_EQ(d->pftype, r.kind == kCompiled ? PF_C : r.kind == kScript ? PF_TCLSCRIPT : PF_NONE) << r.name;
    }
    // Not in the table: its code 306 follows the last row's 305, so it does not count towards the
    // 77.
    PropDefinitionP heavy = lookup("M_HEAVY_ATOM_COUNT");
    ASSERT_NE(heavy, nullptr);
    EXPECT_EQ(heavy->pid, 306u);
    EXPECT_EQ(heavy->pobjclass, P_MOL);
    // Compares the function's address, where the table rows compare only its recorded name.
    EXPECT_EQ(heavy->computefunc, &ZBgetM_HEAVY_ATOM_COUNT);
}

TEST_F(ExtraSet, FixedDefinitionFacts) {
    PropDefinitionP rank = lookup("A_SMILES_RANK");
    ASSERT_NE(rank, nullptr);
    EXPECT_EQ(rank->pid, 237u);
    EXPECT_STREQ(rank->pdescription, "Unique SMILES ranking of atoms");
    EXPECT_STREQ(rank->pmenuname, "SMILES Rank");
    EXPECT_STREQ(rank->pmagic, "-1");
    EXPECT_STREQ(rank->pdefault, "0");
    EXPECT_STREQ(rank->pdepend, "A_ELEMENT B_TYPE A_TYPE B_ORDER A_FORMAL_CHARGE");
    // One for each name in the dependency string above: three atom properties and two bond
    // properties. Adding a dependency changes both expectations.
    EXPECT_EQ(rank->ndep, 5);
    EXPECT_EQ(rank->pinvalmode, 0x113u);
    EXPECT_EQ(rank->pflags, PORTABLE | TRUSTED);
    EXPECT_DOUBLE_EQ(rank->ptimeout, 15.0);
    EXPECT_STREQ(rank->computefuncname, "ZBgetA_SMILES_RANK");
    EXPECT_EQ(rank->parameters, nullptr);
    for (const char *n : {"M_CHIRALITY", "E_CHIRALITY"}) {
        PropDefinitionP d = lookup(n);
        // The position in this list, counted from 0, is the stored number: meso is 1 and chiral is
        // 3. Reordering the names would change the meaning of values that the chirality tests
        // expect as numbers.
        EXPECT_STREQ(d->penum, "none:meso:unspecified:chiral:contradictory") << n;
        // Lies outside the five named values, so a molecule or ensemble without a result differs
        // from one found to be "none", which is 0.
        EXPECT_STREQ(d->pdefault, "-1") << n;
        EXPECT_STREQ(d->pmagic, "-1") << n;
    }
    for (const char *n : {"A_TRANSFORM_STATUS", "B_TRANSFORM_STATUS"}) {
        EXPECT_STREQ(lookup(n)->penum, "none:matched:changed:new") << n;
        EXPECT_STREQ(lookup(n)->pdefault, "0") << n;
    }
    PropDefinitionP iso = lookup("Z_ISOTOPE_DATA");
    EXPECT_STREQ(iso->subfields, "isotope:int weight:double abundance:double halflife:double");
    // One field for each name:type pair in the subfield string above.
    EXPECT_EQ(iso->cpdinfo.nfields, 4);
    EXPECT_EQ(iso->pinvalmode, 0u);
    EXPECT_EQ(lookup("T_QUERY")->cpdinfo.nfields, 18);
    EXPECT_STREQ(lookup("A_RING_SIZE_BITS")->parameters, "ringset full");
    EXPECT_STREQ(lookup("E_SMARTS")->parameters,
                 "usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 "
                 "usestereogroup 0 smarts 1 usehcount 1 singleringupdownbond 1 useexplicith 1 "
                 "queryhatoms {} checkstereo 1 hideautoh 1");
    EXPECT_STREQ(lookup("A_IMPLICIT")->pdefault, "0");
    // Other tests set this property by the bare number 271, so a shifted code would break them as
    // well.
    EXPECT_EQ(lookup("A_IMPLICIT")->pid, 271u);
}

TEST_F(ExtraSet, ScriptRowsFailAndStoredRowsKeepValues) {
    zkit_ens *ens = ZBcreateEns(0, nullptr, nullptr);
    ASSERT_NE(ens, nullptr);
    // The property calls take the general object type, so the ensemble is passed under that type
    // while the original pointer is kept for reading values.
    zkit_majorobj *major = reinterpret_cast<zkit_majorobj *>(ens);
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Gives the atom property an object to be computed for, so the failure below is not that of an
    // ensemble without atoms.
    zbtest_add_atom(ens);
    // ZBneed returns 0 on failure and 1 on success.
    EXPECT_EQ(ZBneed(ZBPROP("A_HYDROGEN_BONDING"), major, 0, nullptr, &pac), 0);
    ZBinitPac(&pac, nullptr);
    EXPECT_EQ(ZBneed(ZBPROP("X_SMILES"), major, 0, nullptr, &pac), 0);
    // A stored row keeps what code sets.
    ASSERT_EQ(ZBensStringProp(ZBPROP("E_MEREG"), ens, "MR-17", nullptr, nullptr), 1);
    ZBinitPac(&pac, nullptr);
    // Has to succeed before the next line, which uses the slot filled in by this call as an index
    // into the ensemble's values.
    ASSERT_EQ(ZBneed(ZBPROP("E_MEREG"), major, 0, nullptr, &pac), 1);
    EXPECT_STREQ(ens->pval[pac.slot].S.s, "MR-17");
    zbtest_release_ens(ens);
}

// The depiction functions of the set are not built yet: each fails with
// error 24 and leaves no value.
TEST_F(ExtraSet, DepictionFunctionsFailAsNotYetBuilt) {
    for (const char *n : {"D_PS_PAGES", "E_ASCII_IMAGE", "E_EMF_IMAGE", "E_EPS_IMAGE", "E_MIF_IMAGE",
                          "E_PICT_IMAGE", "E_SVG_IMAGE", "E_VRML", "F_QUERY_GIF", "M_EMF_IMAGE",
                          "M_GIF", "T_QUERY_GIF", "X_GIF", "X_XYEXTENT"}) {
        PropDefinitionP d = lookup(n);
        ASSERT_NE(d, nullptr) << n;
        ASSERT_NE(d->computefunc, nullptr) << n;
        PropAccess pac;
        ZBinitPac(&pac, nullptr);
        zbtest_last_error();
        // Calls the function through the definition rather than through ZBneed, so the 0 comes
        // from the function itself.
        EXPECT_EQ(d->computefunc(&pac), 0) << n;
        EXPECT_EQ(zbtest_last_error(), 24) << n;
    }
}

// Registers the set a second time, in a child run of this program: every
// definition is replaced under its code while filters still refer to the first
// ones. Exits 0 when each was traced and is the one found by code and by name.
void reregister_and_check() {
    FILE *trace = tmpfile();
    globcontrol.tracefp = trace;
    // The "load" lines searched for below are expected under this mask.
    globcontrol.tracemask = 0x4;
    int ok = ZBinitExtraProps1(&globcontrol.propdb, nullptr);
    // Detached before the file is read back, so that the lookups below cannot write into it.
    globcontrol.tracefp = nullptr;
    // Besides going back to the start, this is the positioning call that C requires between
    // writing to a stream and reading from it.
    rewind(trace);
    std::string text;
    // An int, because EOF must stay distinct from every byte value.
    int c;
    while ((c = fgetc(trace)) != EOF) text.push_back(static_cast<char>(c));
    // Counts failed checks, not properties: a row with neither a trace line nor matching lookups
    // adds 2.
    int missing = 0;
    for (const Row &r : rows) {
        if (text.find(std::string("load ") + r.name) == std::string::npos) missing++;
        if (ZBgetPropDefinitionFromID(r.code, 2) != lookup(r.name)) missing++;
    }
    PropDefinitionP heavy = lookup("M_HEAVY_ATOM_COUNT");
    if (!heavy || heavy->pid != 306u) missing++;
    // The parent matches this text word for word, so the two must be changed together.
    std::fprintf(stderr, "registration %d, %d missing\n", ok, missing);
    // Needed because _exit does not flush stdio buffers.
    std::fflush(stderr);
    // Ends the child without running exit handlers or static destructors, and gives 0 only when
    // the registration returned 1 and no check failed.
    _exit(ok == 1 && missing == 0 ? 0 : 1);
}

TEST_F(ExtraSet, RegistrationIsTracedAndReported) {
    // A fresh run rather than a fork: the toolkit's threads (signal watcher,
    // sanitizer runtime) may hold locks a forked child would wait on forever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts the program anew and runs this test up to this statement, so its own
    // start-up has made the first registration by then. Both the exit code and the text on stderr
    // must match.
    EXPECT_EXIT(reregister_and_check(), ::testing::ExitedWithCode(0), "registration 1, 0 missing");
    // From here on the calls run in the parent alone, on its live database, because the child has
    // already left through _exit.
    EXPECT_EQ(ZBinitExtraProps2(&globcontrol.propdb, nullptr), 1);
    EXPECT_EQ(ZBinitExtraProps3(&globcontrol.propdb, nullptr), 1);
    EXPECT_EQ(ZBinitExtraTableXModules(nullptr), 1);
}

}  // namespace
