// The built-in definitions after start-up: the database record, every row's
// identity, the telling rows, the start-up adjustments, the label
// properties, the file tags, and what the edits of the cleanup road purge.
#include "zorbek.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// The database is one process-wide object, so every test here reads the same definitions and a
// test that changes global state has to put it back.
PropDatabase *db() { return &globcontrol.propdb; }
// Passes a property name through the lookup's argument type by reinterpreting the pointer; no text
// is copied, so the string must outlive the call.
PropArg N(const char *s) { return reinterpret_cast<PropArg>(s); }
// Looks a definition up by name. An undefined name gives nullptr, and most callers below
// dereference the result at once, so a misspelt or removed property crashes the test program
// instead of failing one expectation.
PropDefinitionP def(const char *s) { return ZBgetPropDefinition(N(s), 2); }

class Builtins : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite, not before each test. All
    // tests therefore share one start-up, and what they check is the table after start-up has
    // adjusted it, not the bare initialisers.
    static void SetUpTestSuite() {
        ZBinit(nullptr, 0, nullptr, 1, "test", "test", nullptr, 7);
        ASSERT_TRUE(globcontrol.initialized);
    }
};

TEST_F(Builtins, DatabaseAfterStartUp) {
    // The table, the 77 definitions of the extra set, the heavy-atom count
    // and the pi-system class.
    EXPECT_EQ(db()->maxcode, 307u);
    // 228 table rows + 77 + 1 + 1 = 307. Codes start at 1 and leave no gaps, so the highest code
    // and the number of definitions agree, and slot 0 of the code index stays null.
    EXPECT_EQ(db()->defcount, 307);
    EXPECT_EQ(db()->codealloc, 2048u);
    EXPECT_EQ(db()->codes[0], nullptr);
    const struct { PropCode code; const char *name; } at[] = {
        {21, "M_NATOMS"}, {65, "A_HYDROGENS_NEEDED"}, {190, "E_SMILES"}, {228, "E_CONNECTIVITY"}};
    for (auto &a : at) {
        // Fatal on purpose: the next line reads through the pointer.
        ASSERT_NE(db()->codes[a.code], nullptr);
        EXPECT_STREQ(db()->codes[a.code]->author.itemname, a.name);
    }
    for (PropCode c = 1; c <= 228; ++c) {
        PropDefinitionP d = db()->codes[c];
        // Code c lives in row c - 1, so code 21, M_NATOMS, is propdata[20]. The code index must
        // point into the static table itself, not at a copy; later tests rely on this when they
        // use propdata[c - 1] directly.
        ASSERT_EQ(d, &propdata[c - 1]);
        EXPECT_EQ(d->pid, c);
        EXPECT_EQ(d->author.regid, static_cast<int>(c));
        EXPECT_EQ(d->pvalid, 1);
        EXPECT_EQ(d->port, 16520);
        EXPECT_TRUE(d->pstatus & PS_BUILTIN);
        // The definitions are also chained in code order. Row 228 must link to the definition with
        // code 229, which lies outside the table, and not to propdata[228], the empty terminating
        // row that directly follows it in memory.
        EXPECT_EQ(d->next, c < 228 ? &propdata[c] : db()->codes[229]);
    }
    // The terminating row stays empty.
    const unsigned char *z = reinterpret_cast<const unsigned char *>(&propdata[228]);
    // Compares raw bytes, so a field added to the structure is covered without a change here. The
    // assertion stops at the first byte that is not zero and prints its offset.
    for (size_t i = 0; i < sizeof propdata[228]; ++i) ASSERT_EQ(z[i], 0) << i;
}

// One row per code: name, class, value type and function type as the
// definitions give them.
TEST_F(Builtins, EveryRowsIdentity) {
    // The position in this list is the property code: the first name is 1, the last 228. The
    // pieces are joined by the compiler, so each piece but the last needs its trailing blank;
    // without it two names would fuse and every later name would be compared with the wrong row.
    const char *names =
        "E_IDENT E_NAME E_HISTORY E_LEVEL E_STDBLE E_XYEXTENT E_WEIGHT E_NATOMS E_NBONDS P_NATOMS "
        "E_NMOLECULES E_FILE E_ELEMENT_COUNT E_FORMULA E_XYZEXTENT M_WEIGHT M_FORMULA M_MOLNAME "
        "M_ELEMENT_COUNT M_ATOM_RANGE M_NATOMS M_NBONDS A_TYPE A_HCOUNT A_NON_HCOUNT A_ALL_NEIGHBORS "
        "A_STEREO_CHANGE A_MOL_NUMBER A_ISOTOPE A_VALENCE A_SHELL_ELECTRONS A_RADICAL A_XSYMBOL A_FLAGS "
        "A_VECTOR A_LABEL_STEREO A_CIP_STEREO A_DL_STEREO A_CSPECIAL A_HSPECIAL A_TERMINAL_DISTANCE "
        "A_STEREOINFO A_SYMVISIBLE A_ELEMENT A_SYMBOL A_LABEL A_FORMAL_CHARGE A_FREE_ELECTRONS "
        "A_SEQUENCE_NUMBER A_XY A_XYZ A_NEIGHBORS A_BOND_RANGE A_TOTAL_CHARGE B_TYPE B_SEQUENCE_NUMBER "
        "B_ORDER B_ATOMS B_FLAGS B_LABEL_STEREO B_CIP_STEREO B_CISTRANS_STEREO B_MOL_NUMBER B_LABEL "
        "A_HYDROGENS_NEEDED A_IUPAC_GROUP A_VDW_RADIUS A_COVALENCY_RADIUS B_CLASS E_CHARGE M_CHARGE "
        "M_LABEL E_NORM_ATOMS B_STEREOINFO A_ANNOTATION B_QUERY A_MOL_LABEL B_MOL_LABEL "
        "A_EQUILIBRATED_CHARGE A_FRAMEWORK A_PICENTER A_PSE_ROW A_HASH A_HASHX A_STEREO_HASH A_HASHSX "
        "B_HASH B_HASHS M_HASH M_HASHX M_HASHS M_HASHSX E_HASH E_HASHX E_HASHS E_HASHSX "
        "E_HASHGROUP_COUNT_A E_HASHGROUP_COUNT_AX E_HASHGROUP_COUNT_AS E_HASHGROUP_COUNT_ASX "
        "E_HASHGROUP_COUNT_B E_HASHGROUP_COUNT_BS E_HASHGROUP_COUNT_M E_HASHGROUP_COUNT_MX "
        "E_HASHGROUP_COUNT_MS E_HASHGROUP_COUNT_MSX E_NAHASH E_NAHASHS E_NAHASHX E_NAHASHSX E_NBHASH "
        "E_NBHASHS E_NMHASH E_NMHASHS E_NMHASHX E_NMHASHSX A_HASHGROUP A_STEREO_HASHGROUP "
        "A_HASHGROUP_X A_HASHGROUP_SX B_HASHGROUP B_STEREO_HASHGROUP M_HASHGROUP M_HASHGROUP_S "
        "M_HASHGROUP_X M_HASHGROUP_SX B_FRAMEWORK A_FREE_VALENCE A_HASH_STEREO B_HASH_STEREO A_ALLENE "
        "A_STEREOGENIC B_STEREOGENIC E_COMMENT E_CAS E_BEILSTEIN E_LITREF E_PHASE E_CATALOG M_HASHY "
        "E_HASHY M_HASHGROUP_Y M_HASHGROUP_SY E_HASHSY M_HASHSY B_REACTION_CENTER G_XYZ A_JSTDATA "
        "E_JSTDATA A_RING_SUBSTITUENT_SIZE E_GRAPHICS_TEXT A_UNDEF_FLOAT1 A_SUBSTITUENT_VECTOR "
        "A_BONDORDER_COUNT R_LABEL A_QUERY A_SUPERATOMSTRING M_NORMAL_ATOM_COUNT E_NRINGS R_SIZE "
        "E_NSSSR E_NESSSR A_RING_COUNT B_RING_COUNT R_INSATURATED R_HETERO R_ATOMS R_BONDS R_TYPE "
        "A_RINGS B_RINGS A_ARORING_COUNT R_AROMATIC R_SYSTEM E_NENVELOPE A_SPIRO B_ARORING_COUNT "
        "B_ANGLE B_TORSION_ANGLE A_WEIGHT B_LENGTH E_CENTER M_CENTER M_XYZEXTENT A_RACEMAT B_RACEMAT "
        "B_COLOR M_MOL_NUMBER R_MOL_NUMBER E_SMILES M_XYEXTENT E_GIF A_TEXTLABEL E_ENERGY E_DBASE "
        "B_ISALPHAARO E_SCREEN E_STEREO_STATUS B_ISAROMATIC A_ISAROMATIC A_COLOR A_RESIDUE "
        "M_HASHGROUP_COUNT_A M_HASHGROUP_COUNT_AS Y_LABEL E_OWNER E_ACCESS A_MAP_STEREO B_MAP_STEREO "
        "A_DISTANCE Y_MOL_NUMBER B_ANNOTATION B_RINGSIZE S_LABEL P_LABEL G_LABEL S_MOL_NUMBER "
        "P_MOL_NUMBER G_MOL_NUMBER O_MOL_NUMBER A_RINGHASH B_ISTAUTOMERIC A_MAPPING E_GROUP "
        "B_TEXTLABEL A_INAMIDE O_LABEL E_CONNECTIVITY";
    // The first letter of a name fixes its object class, so P_NATOMS belongs to P_PI. The lookup
    // with at() throws for a letter that is not listed, so a new prefix needs an entry here.
    const std::map<char, PropObjectClass> cls = {{'E', P_ENS},     {'M', P_MOL},   {'A', P_ATOM},
                                                 {'B', P_BOND},    {'R', P_RING},  {'S', P_SIGMA},
                                                 {'P', P_PI},      {'G', P_GROUP}, {'O', P_SURFACE},
                                                 {'Y', P_RINGSYSTEM}};
    PropCode code = 0;
    for (const char *p = names; *p;) {
        const char *e = std::strchr(p, ' ');
        std::string n = e ? std::string(p, e) : std::string(p);
        // Steps past the blank, or, for the last name, onto the terminating zero, which ends the
        // loop.
        p = e ? e + 1 : p + n.size();
        ++code;
        PropDefinitionP d = &propdata[code - 1];
        EXPECT_EQ(n, d->author.itemname) << code;
        EXPECT_EQ(d->pobjclass, cls.at(n[0])) << n;
        // Looking the name up must lead back to the same row, which also shows that no definition
        // added after the table has taken over the name.
        EXPECT_EQ(def(n.c_str()), d) << n;
    }
    // Guards against a shortened list: the loop alone would pass with names missing at the end.
    EXPECT_EQ(code, 228u);
    // Value and function types of rows that state them.
    const struct { const char *name; PropValueType vt; PropFunctionType ft; } typed[] = {
        {"E_IDENT", P_STRING, PF_NONE},       {"E_HISTORY", P_COMPOUNDVEC, PF_NONE},
        {"M_NATOMS", P_INT, PF_C},            {"A_ELEMENT", P_BYTE, PF_C},
        {"A_LABEL", P_INT, PF_C},             {"A_XYZ", P_FLOATVEC, PF_DYNC},
        {"B_ORDER", P_BYTE, PF_NONE},         {"A_HYDROGENS_NEEDED", P_BYTE, PF_C},
        {"E_CAS", P_STRING, PF_TCLSCRIPT},    {"E_SMILES", P_STRING, PF_C},
        {"A_COLOR", P_COLOR, PF_C},           {"A_XY", P_FLOATPAIR, PF_C},
        {"A_FLAGS", P_BIT, PF_C},             {"A_HASH", P_UINT64, PF_C},
        {"E_SCREEN", P_BITVEC, PF_C},         {"B_TYPE", P_INT, PF_NONE},
    };
    for (auto &t : typed) {
        EXPECT_EQ(def(t.name)->pvtype, t.vt) << t.name;
        EXPECT_EQ(def(t.name)->pftype, t.ft) << t.name;
    }
}

TEST_F(Builtins, CountsOfTheTableAsWritten) {
    // The four function type counts below add up to the whole table: 196 + 28 + 2 + 2 = 228.
    std::map<int, int> ftypes;
    int compute = 0, merge = 0;
    for (PropCode c = 1; c <= 228; ++c) {
        PropDefinitionP d = &propdata[c - 1];
        PropFunctionType ft = d->pftype;
        // The live row already says PF_C. Without this substitution the tally would be 197 PF_C
        // and 1 PF_DYNC instead of 196 and 2; the other PF_DYNC row is A_XYZ.
        if (c == 192) ft = PF_DYNC;  // E_GIF is made compiled at start-up
        ftypes[ft]++;
        // E_SCREEN's compute function and A_XYZ's merge function are bound
        // by start-up, not by the table.
        if (d->computefunc && c != 197) ++compute;
        if (d->mergefunc && c != 51) ++merge;
    }
    EXPECT_EQ(ftypes[PF_C], 196);
    EXPECT_EQ(ftypes[PF_NONE], 28);
    EXPECT_EQ(ftypes[PF_DYNC], 2);
    EXPECT_EQ(ftypes[PF_TCLSCRIPT], 2);
    EXPECT_EQ(compute, 190);
    EXPECT_EQ(merge, 11);
    EXPECT_EQ(def("E_GIF")->pvtype, P_BLOB);
    EXPECT_EQ(def("E_GIF")->pftype, PF_C);
    EXPECT_EQ(def("A_XYZ")->pftype, PF_DYNC);
    EXPECT_NE(def("A_XYZ")->mergefunc, nullptr);
    // Must be fatal, since the next line calls through this pointer.
    ASSERT_NE(def("E_SCREEN")->computefunc, nullptr);
    EXPECT_EQ(def("E_SCREEN")->computefunc(nullptr), 0);
    // A bound function that has not landed yet fails with error 24.
    EXPECT_EQ(def("E_SMILES")->computefunc(nullptr), 0);
}

TEST_F(Builtins, TellingRows) {
    PropDefinitionP d = def("E_IDENT");
    EXPECT_STREQ(d->pdefault, "???");
    EXPECT_STREQ(d->pmagic, "???");
    EXPECT_STREQ(def("E_HISTORY")->subfields,
                 "PROGRAM:string VERSION:string PATCHLEVEL:string PGMDATE:date USER:string DATE:date "
                 "MACHINE:string");
    d = def("M_NATOMS");
    EXPECT_STREQ(d->pdepend, "A_MOL_NUMBER A_TYPE");
    EXPECT_STREQ(d->pmagic, "-1");
    EXPECT_STREQ(d->computefuncname, "ZBgetMoleculeProperties");
    // The parsed dependency count has to match the two names in the dependency string above.
    EXPECT_EQ(d->ndep, 2);
    d = def("A_ELEMENT");
    EXPECT_STREQ(d->pdefault, "1");
    EXPECT_EQ(d->precision, 3);
    EXPECT_STREQ(def("A_LABEL")->mergefuncname, "ZBmergeLabel");
    d = def("A_XYZ");
    EXPECT_STREQ(d->punit, "A");
    EXPECT_STREQ(d->pdefault, "3:123456.0");
    EXPECT_STREQ(d->pmagic, "3:123456.0");
    EXPECT_STREQ(d->computefuncobjectfile, "mod_a_xyz");
    EXPECT_STREQ(d->subfields, "x:float y:float z:float");
    EXPECT_EQ(def("B_ORDER")->outputlevel, 2);
    EXPECT_STREQ(def("A_HYDROGENS_NEEDED")->parameters, "maxsulphurvalence 2");
    d = def("E_CAS");
    EXPECT_STREQ(d->pmenuname, "CAS");
    EXPECT_STREQ(d->verifyfuncname, "ZBverifyE_CAS");
    d = def("E_SMILES");
    ASSERT_NE(d->parameters, nullptr);
    // Only the leading 29 characters are compared, exactly the length of the literal; the rest of
    // the string is covered by the word count that follows.
    EXPECT_EQ(std::strncmp(d->parameters, "usearo 0 unique 0 usestereo 1", 29), 0);
    int words = 0;
    // Counts word starts: a character that is not a blank and is either the first one or preceded
    // by a blank. The test for the first position comes before p[-1], so nothing is read in front
    // of the string, and repeated blanks do not raise the count.
    for (const char *p = d->parameters; *p; ++p)
        if (*p != ' ' && (p == d->parameters || p[-1] == ' ')) ++words;
    EXPECT_EQ(words, 38);  // 19 name-value pairs
    EXPECT_STREQ(d->default_parameters, d->parameters);
    d = def("E_GIF");
    EXPECT_EQ(d->plogmode, PROPLOG_STDOUT);
    EXPECT_STREQ(d->configfuncname, "ZBconfigE_GIF");
    EXPECT_STREQ(d->computefuncobjectfile, "mod_e_gif");
    EXPECT_EQ(std::strncmp(d->parameters, "width 180 height 180", 20), 0);
    // The mask is 0x100 + 0x10 + 0x4 + 0x2 + 0x1. It shares bits with the announced edit codes
    // used further down: 0x10 with 0x410, 0x103 with 0x183, and 0x4 with 0x4.
    EXPECT_EQ(d->pinvalmode, 0x117u);
    d = def("A_COLOR");
    EXPECT_STREQ(d->pdefault, "black");
    EXPECT_STREQ(d->pmagic, "ultraviolet");
    EXPECT_STREQ(d->configfuncname, "ZBconfigA_COLOR");
    // The bond types as a bit set with all their aliases.
    EXPECT_STREQ(def("B_TYPE")->penum,
                 "^none:link:normal,valence,vb:hbond,hydrogen:dative:3center:angle,dihedral,3atom:"
                 "torsion,torsional,4atom:rgroup,rg:nobond,searchnot,not:deloc,delocalized:complex:"
                 "ionic");
}

TEST_F(Builtins, StartUpAdjustments) {
    // Compared as a whole, so one additional flag on A_TYPE fails here, whereas the flag checks
    // below look at single bits and ignore the others.
    EXPECT_EQ(def("A_TYPE")->pflags, 0x28085u);
    PropDefinitionP xy = def("A_XY");
    EXPECT_DOUBLE_EQ(xy->ptimeout, 20.0);
    EXPECT_STREQ(xy->pprecompute, "A_LABEL_STEREO B_LABEL_STEREO");
    EXPECT_TRUE(xy->pflags & EXPORT);
    EXPECT_TRUE(xy->pflags & IMAGEUPDATE);
    EXPECT_TRUE(xy->pflags & EXPANDPRIORITY);
    EXPECT_FALSE(xy->pflags & TRUSTED);
    EXPECT_DOUBLE_EQ(def("A_XYZ")->ptimeout, 60.0);
    EXPECT_FALSE(def("A_XYZ")->pflags & TRUSTED);
    EXPECT_TRUE(def("E_SMILES")->pflags & EXPORT);
    EXPECT_STREQ(def("E_SMILES")->author.literature, "J. Chem. Inf. Comput. Sci. 1988, 28, 31-36");
    // The highest bit set is bit 34, so the field and the literal both need 64 bits; a 32-bit
    // field would lose it.
    EXPECT_EQ(def("E_GIF")->altpvtypes, 0x400804100ull);
    EXPECT_EQ(def("E_GIF")->ptraits, 0xcu);
    for (const char *n : {"A_HASH", "E_HASHSX"}) EXPECT_EQ(def(n)->ptraits, 0x1u) << n;
    for (const char *n : {"A_LABEL_STEREO", "B_CISTRANS_STEREO", "A_MAP_STEREO"})
        EXPECT_EQ(def(n)->ptraits, 0x2u) << n;
    EXPECT_TRUE(def("A_QUERY")->pflags & MERGEDEFAULT);
    EXPECT_TRUE(def("A_QUERY")->pflags & EXPANDPRIORITY);
    EXPECT_TRUE(def("B_FLAGS")->pflags & LOCALUPDATE);
    EXPECT_TRUE(def("R_TYPE")->pflags & RPCEXPORT);
    for (const char *n : {"M_LABEL", "A_LABEL", "B_LABEL", "R_LABEL", "S_LABEL", "P_LABEL", "G_LABEL",
                          "O_LABEL", "Y_LABEL"})
        EXPECT_EQ(def(n)->pflags & 0x10a5u, 0x10a5u) << n;
    PropDefinitionP lab = ZBgetLabelPropertyFromObjectClass(2);
    ASSERT_NE(lab, nullptr);
    EXPECT_STREQ(lab->author.itemname, "A_LABEL");
    // Class number 0 has no label property and must give nullptr, not the label of a neighbouring
    // class.
    EXPECT_EQ(ZBgetLabelPropertyFromObjectClass(0), nullptr);
}

TEST_F(Builtins, ContextFormatTags) {
    // Returns the tag a property carries for the "ctx" format, or an empty string if it has none,
    // so a missing tag shows up as an ordinary mismatch. Entries without a format name are passed
    // over before strcmp can see a null pointer.
    auto tag = [](const char *n) -> std::string {
        PropDefinitionP d = def(n);
        for (int i = 0; i < d->nfiletags; ++i)
            if (d->filetags[i].fmtname && !std::strcmp(d->filetags[i].fmtname, "ctx"))
                return d->filetags[i].tag;
        return "";
    };
    EXPECT_EQ(tag("E_SMILES"), "SMILES");
    EXPECT_EQ(tag("A_XY"), "2DCOORD");
    EXPECT_EQ(tag("B_ISAROMATIC"), "AROBOND");
    EXPECT_EQ(tag("E_IDENT"), "IDENT");
    EXPECT_EQ(tag("A_VECTOR"), "AVECTOR");
    // Pairs of properties that are not defined now are skipped.
    EXPECT_EQ(def("M_COMPLEXITY"), nullptr);
}

// For each edit of the cleanup road, which properties lose their values: by
// their invalidation mask for announced edit codes, by their dependency
// lists (followed through) for the values an edit changes by hand.
TEST_F(Builtins, WhatTheCleanupEditsPurge) {
    // Returns the codes of all table properties that depend, directly or through others, on a
    // changed one. With A_TYPE changed, M_NATOMS is in the result because it lists A_TYPE. A
    // changed property itself is included only if it depends on something in the set.
    auto dependents = [](std::set<PropCode> changed) {
        std::set<PropCode> out;
        bool grew = true;
        // A row may depend on one with a higher code, which a single pass in code order would
        // miss, so passes repeat until one adds nothing. The set only grows and holds at most 228
        // codes, so the loop ends even if dependencies form a circle.
        while (grew) {
            grew = false;
            for (PropCode c = 1; c <= 228; ++c) {
                PropDefinitionP d = &propdata[c - 1];
                if (out.count(c)) continue;
                for (int i = 0; i < d->ndep; ++i)
                    if (changed.count(d->depend_props[i]) || out.count(d->depend_props[i])) {
                        out.insert(c);
                        grew = true;
                        break;
                    }
            }
        }
        return out;
    };
    // The order matters: the letter at index i of each purge string below belongs to the property
    // at index i here, so an added property needs one more letter in every row.
    const char *props[] = {"E_NATOMS", "E_FORMULA", "E_NRINGS", "E_HASH", "E_SMILES", "A_LABEL",
                           "E_NAME", "A_LABEL_STEREO"};
    // Each edit uses one of two routes: an announced code with no values, or code 0 with the names
    // of the values changed by hand.
    struct Edit {
        const char *what;
        uint32_t code;                 // announced edit code
        std::set<std::string> values;  // values changed by hand
        const char *purged;            // one letter per property: x purged, . survives
    } edits[] = {
        {"molecule deletion", 0x10 | 0x400, {}, "xxxxx..."},
        {"neutralisation", 0x183, {}, "xxxxx..."},
        {"nitro recoding", 0, {"B_ORDER", "A_FREE_ELECTRONS", "A_FORMAL_CHARGE"}, ".x.xx..."},
        {"stereo edit", 0x4, {}, "....x..."},
    };
    for (const Edit &e : edits) {
        std::set<PropCode> changed;
        for (auto &v : e.values) changed.insert(def(v.c_str())->pid);
        std::set<PropCode> tainted = dependents(changed);
        for (size_t i = 0; i < sizeof props / sizeof props[0]; ++i) {
            PropDefinitionP d = def(props[i]);
            // One shared bit between mask and edit code is enough to purge. With code 0 the first
            // half is false and only the dependency set decides; with no changed values that set
            // is empty and only the mask decides.
            bool purged = (d->pinvalmode & e.code) || tainted.count(d->pid);
            EXPECT_EQ(purged, e.purged[i] == 'x') << e.what << ": " << props[i];
        }
    }
    // Stored data is never purged by an edit code.
    for (const char *n : {"A_ELEMENT", "A_FORMAL_CHARGE", "B_ORDER", "B_TYPE", "M_LABEL", "A_MAPPING"})
        EXPECT_EQ(def(n)->pinvalmode, 0u) << n;
}

}  // namespace

namespace {

// An unknown label property is reported; the library goes on.
TEST_F(Builtins, UnknownLabelPropertyIsReportedNotFatal) {
    // The class table is global, so the original key is kept to be put back for the other tests.
    int saved = objclasstab[1].keyprop;
    // Far above the highest defined code, 307, so the lookup cannot succeed.
    objclasstab[1].keyprop = 99999;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZBinitLabelProperties(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Restored before the expectations, so the table is right again for the second initialisation,
    // whatever the outcome of the check on the message.
    objclasstab[1].keyprop = saved;
    EXPECT_NE(err.find("object label property 99999 not resolved"), std::string::npos) << err;
    // Running the initialisation again shows that the failure is not permanent and resolves the
    // label properties afresh for any test that runs later in this process.
    EXPECT_EQ(ZBinitLabelProperties(), 1);
    EXPECT_STREQ(ZBgetLabelPropertyFromObjectClass(1)->author.itemname, "M_LABEL");
}

}  // namespace
