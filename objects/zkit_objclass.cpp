// Object classes: the table of chemical object classes, the decoder of
// class names and the set-up of derived lists (molecules, rings, ...).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "objects/zkit_objects_int.h"
#include "objects/zkit_standin_7.h"
#include "properties/zkit_propdata.h"

namespace {

// Label and sequence-number property codes of the built-in definitions.
constexpr int kA_LABEL = 46;
// Only the atom and bond rows carry a sequence-number code next to their label code. The label
// constants are just the starting values of keyprop, since zb_objclass_set_keyprop can replace
// them at run time.
constexpr int kA_SEQUENCE_NUMBER = 49;
constexpr int kB_SEQUENCE_NUMBER = 56;
constexpr int kB_LABEL = 64;
constexpr int kM_LABEL = 72;
constexpr int kR_LABEL = 155;
constexpr int kY_LABEL = 205;
constexpr int kS_LABEL = 214;
constexpr int kP_LABEL = 215;
constexpr int kG_LABEL = 216;
constexpr int kO_LABEL = 227;

// Adapters from the class-level function signatures to the functions of
// the modules that implement them.
int setup_molecules(zkit_majorobj *m, ErrorFuncP ef) {
    // The cast holds only when the major object really is an ensemble, which the shared signature
    // can't check. Of the builder's result only null or non-null survives, so ZBsetupChemobjList
    // sees 1 for success and 0 for failure.
    return ZBconstructMolecules(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_rings(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructRings(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_sigmas(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructSigmas(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_pis(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructPis(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_groups(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructGroups(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_surfaces(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructSurfaces(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
int setup_ringsystems(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBconstructRingsystems(reinterpret_cast<zkit_ens *>(m), ef) != nullptr;
}
// Unlike the set-up adapters, the destroy adapters hand the callee's status back unchanged.
int mdestroy_ens(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBdestroyEns(reinterpret_cast<zkit_ens *>(m), ef);
}
int mdestroy_reaction(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBdestroyReaction(reinterpret_cast<zkit_reaction *>(m), ef);
}
int mdestroy_dataset(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBdestroyDataset(reinterpret_cast<zkit_dataset *>(m), ef);
}
int mdestroy_molfile(zkit_majorobj *m, ErrorFuncP ef) {
    return ZBdestroyMolfile(reinterpret_cast<zkit_molfile *>(m), ef);
}
// No cast is needed here, because a table is passed on as the major object it already is.
int mdestroy_table(zkit_majorobj *m, ErrorFuncP ef) { return ZBdestroyTable(m, ef); }
// The caller's context goes through untouched. Ensembles are copied with ZBdupEnsSimple, while the
// other classes use the plain duplicator of their type.
zkit_majorobj *mdup_ens(zkit_majorobj *m, ContextP c, ErrorFuncP ef) {
    return reinterpret_cast<zkit_majorobj *>(
        ZBdupEnsSimple(reinterpret_cast<zkit_ens *>(m), c, ef));
}
zkit_majorobj *mdup_reaction(zkit_majorobj *m, ContextP c, ErrorFuncP ef) {
    return reinterpret_cast<zkit_majorobj *>(
        ZBdupReaction(reinterpret_cast<zkit_reaction *>(m), c, ef));
}
zkit_majorobj *mdup_dataset(zkit_majorobj *m, ContextP c, ErrorFuncP ef) {
    return reinterpret_cast<zkit_majorobj *>(
        ZBdupDataset(reinterpret_cast<zkit_dataset *>(m), c, ef));
}
zkit_majorobj *mdup_molfile(zkit_majorobj *m, ContextP c, ErrorFuncP ef) {
    return reinterpret_cast<zkit_majorobj *>(
        ZBdupMolfile(reinterpret_cast<zkit_molfile *>(m), c, ef));
}
zkit_majorobj *mdup_table(zkit_majorobj *m, ContextP c, ErrorFuncP ef) {
    return static_cast<zkit_majorobj *>(ZBdupTable(m, c, ef));
}

// Shared by the ring, sigma, pi, group, surface and ringsystem rows, whose objects are all plain
// containers. A class that gets a struct of its own needs its own size in its row.
constexpr int kContainerSize = static_cast<int>(sizeof(zkit_chemobj_container));

}  // namespace

// The class rows borrow constant texts.
#define ZK_TEXT(t) const_cast<char *>(t)
// One uuid fills both the base and the version field, so either comparison in decode_class finds
// the row. The code becomes regid, which is what numeric class names are matched against; each row
// must therefore give the same P_ code here and in pobjclass.
#define ZK_AUTHOR(name, longname, code, uuid)                                  \
    {.itemname = ZK_TEXT(name), .version = ZK_TEXT("1.0"),                     \
     .comment = ZK_TEXT(longname), .regid = code, .base_uuid = uuid,           \
     .version_uuid = uuid}

// Rows name only the fields they set; the rest are zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

extern "C" {

// The row index is itself a result handed to callers, and the searches stop at the first row
// without an itemname. Rows must therefore stay contiguous, and moving one changes the numbers
// that the decoder returns. Where two rows could accept the same name, the earlier one wins. The
// array isn't const because keyprop can be rewritten. A row without setupfunc, such as the atom
// row, can't be filled by ZBsetupChemobjList; bonds lack one too but are handled there by a
// separate branch.
zkit_objclassdesc objclasstab[ZKIT_OBJCLASS_ROWS] = {
    {.author = ZK_AUTHOR("Ens", "Ensemble", P_ENS, "cdda1ed0-2bbf-11e0-a4e2-001fd05f56b7"),
     .recog = "ens,e,ensemble,P_ENS", .prefix = "E", .official = "P_ENS",
     .size = static_cast<int>(sizeof(zkit_ens)), .flags = 0,
     .pobjclass = P_ENS,
     .global_tclcmd = "ens", .namespace_tclcmd = "ens",
     .mdestructor = mdestroy_ens, .mduplicator = mdup_ens, .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Mol", "Molecule", P_MOL, "e7234fb0-2bbf-11e0-9b21-001fd05f56b7"),
     .recog = "mol,mols,molecule,molecules,m,P_MOL", .prefix = "M", .official = "P_MOL",
     .size = static_cast<int>(sizeof(zkit_mol)), .flags = 0, .keyprop = kM_LABEL,
     .setupfunc = setup_molecules, .pobjclass = P_MOL,
     .invalmode = 0x400, .global_tclcmd = "mol", .namespace_tclcmd = "mol",
     .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Atom", "Atom", P_ATOM, "f13941ee-2bbf-11e0-a771-001fd05f56b7"),
     .recog = "atom,atoms,a,P_ATOM", .prefix = "A", .official = "P_ATOM",
     .size = static_cast<int>(sizeof(zkit_atom)), .flags = 0, .keyprop = kA_LABEL,
     .seqprop = kA_SEQUENCE_NUMBER, .allocator = ZBcreateAtom, .pobjclass = P_ATOM,
     .global_tclcmd = "atom", .namespace_tclcmd = "atom",
     .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Bond", "Bond", P_BOND, "fa2d9a52-2bbf-11e0-a0e2-001fd05f56b7"),
     .recog = "bond,bonds,b,P_BOND", .prefix = "B", .official = "P_BOND",
     .size = static_cast<int>(sizeof(zkit_bond)), .flags = 0, .keyprop = kB_LABEL,
     .seqprop = kB_SEQUENCE_NUMBER, .allocator = ZBcreateBond, .pobjclass = P_BOND,
     .global_tclcmd = "bond", .namespace_tclcmd = "bond",
     .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Ring", "Ring", P_RING, "02d3fe4e-2bc0-11e0-8ec5-001fd05f56b7"),
     .recog = "ring,rings,r,P_RING", .prefix = "R", .official = "P_RING",
     .size = kContainerSize, .flags = 1, .keyprop = kR_LABEL, .allocator = ZBcreateRing,
     .destructor = ZBdeleteGeneric, .cleanupfunc = ZBdestroyRings, .setupfunc = setup_rings,
     .pobjclass = P_RING, .invalmode = 0x2000,
     .global_tclcmd = "ring", .namespace_tclcmd = "ring", .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Sigma", "SigmaBondSystem", P_SIGMA,
                         "10193448-2bc0-11e0-8489-001fd05f56b7"),
     .recog = "sigma,sigmasys,s,P_SIGMA", .prefix = "S", .official = "P_SIGMA",
     .size = kContainerSize, .flags = 1, .keyprop = kS_LABEL, .allocator = ZBcreateSigma,
     .destructor = ZBdeleteGeneric, .cleanupfunc = ZBdestroySigma, .setupfunc = setup_sigmas,
     .pobjclass = P_SIGMA, .invalmode = 0x4000,
     .global_tclcmd = "sigma", .namespace_tclcmd = "sigma", .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Pi", "PiSystem", P_PI, "17d8cc7a-2bc0-11e0-b9f6-001fd05f56b7"),
     .recog = "pi,pisys,p,P_PI", .prefix = "P", .official = "P_PI",
     .size = kContainerSize, .flags = 3, .keyprop = kP_LABEL, .allocator = ZBcreatePi,
     .destructor = ZBdeleteGeneric, .cleanupfunc = ZBdestroyPi, .setupfunc = setup_pis,
     .pobjclass = P_PI, .invalmode = 0x8000,
     .global_tclcmd = "pi", .namespace_tclcmd = "pi", .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Group", "Group", P_GROUP, "1ea1dd26-2bc0-11e0-a045-001fd05f56b7"),
     .recog = "group,groups,g,P_GROUP", .prefix = "G", .official = "P_GROUP",
     .size = kContainerSize, .flags = 15, .keyprop = kG_LABEL, .allocator = ZBcreateGroup,
     .destructor = ZBdeleteGeneric, .cleanupfunc = ZBdestroyGroups, .setupfunc = setup_groups,
     .pobjclass = P_GROUP, .invalmode = 0x10000,
     .global_tclcmd = "group", .namespace_tclcmd = "group", .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Reaction", "Reaction", P_REACTION,
                         "25d3e65c-2bc0-11e0-9d45-001fd05f56b7"),
     .recog = "reaction,reactions,x,P_REACTION", .prefix = "X", .official = "P_REACTION",
     .size = static_cast<int>(sizeof(zkit_reaction)), .flags = 16,
     .pobjclass = P_REACTION, .pobjclass_major = P_REACTION,
     .global_tclcmd = "reaction", .namespace_tclcmd = "reaction",
     .mdestructor = mdestroy_reaction, .mduplicator = mdup_reaction,
     .tcl_default_varname = "xh"},
    {.author = ZK_AUTHOR("Dataset", "Dataset", P_DATASET,
                         "2c0bb5b8-2bc0-11e0-b08c-001fd05f56b7"),
     .recog = "dataset,d,list,dset,P_DATASET", .prefix = "D", .official = "P_DATASET",
     .size = static_cast<int>(sizeof(zkit_dataset)), .flags = 72,
     .pobjclass = P_DATASET, .pobjclass_major = P_DATASET,
     .global_tclcmd = "dataset", .namespace_tclcmd = "dataset",
     .mdestructor = mdestroy_dataset, .mduplicator = mdup_dataset,
     .tcl_default_varname = "dh"},
    {.author = ZK_AUTHOR("Molfile", "Molfile", P_MOLFILE,
                         "33a1de88-2bc0-11e0-a38a-001fd05f56b7"),
     .recog = "molfile,file,f,P_MOLFILE,P_FILE", .prefix = "F", .official = "P_MOLFILE",
     .size = 0, .flags = 16, .pobjclass = P_MOLFILE, .pobjclass_major = P_MOLFILE,
     .global_tclcmd = "molfile", .namespace_tclcmd = "molfile",
     .mdestructor = mdestroy_molfile, .mduplicator = mdup_molfile,
     .tcl_default_varname = "fh"},
    {.author = ZK_AUTHOR("Table", "Table", P_TABLE, "3a9cf128-2bc0-11e0-9e62-001fd05f56b7"),
     .recog = "table,t,P_TABLE", .prefix = "T", .official = "P_TABLE",
     .size = 0, .flags = 16, .pobjclass = P_TABLE, .pobjclass_major = P_TABLE,
     .global_tclcmd = "table", .namespace_tclcmd = "table",
     .mdestructor = mdestroy_table, .mduplicator = mdup_table,
     .tcl_default_varname = "th"},
    {.author = ZK_AUTHOR("Surface", "SurfacePatch", P_SURFACE,
                         "572203ec-2bc0-11e0-936f-001fd05f56b7"),
     .recog = "surface,o,surfaces,sphere,spheres,item,geoitem,geometry,P_SURFACE",
     .prefix = "O", .official = "P_SURFACE", .size = kContainerSize, .flags = 13,
     .keyprop = kO_LABEL, .allocator = ZBcreateSurface, .destructor = ZBdeleteGeneric,
     .cleanupfunc = ZBdestroySurface, .setupfunc = setup_surfaces,
     .pobjclass = P_SURFACE, .invalmode = 0x1000000,
     .global_tclcmd = "surface", .namespace_tclcmd = "surface",
     .tcl_default_varname = "eh"},
    {.author = ZK_AUTHOR("Ringsystem", "Ringsystem", P_RINGSYSTEM,
                         "5d108a9e-2bc0-11e0-86d6-001fd05f56b7"),
     .recog = "ringsystem,y,ringsystems,ringsys,P_RINGSYSTEM", .prefix = "Y",
     .official = "P_RINGSYSTEM", .size = kContainerSize, .flags = 35,
     .keyprop = kY_LABEL, .allocator = ZBcreateRingsystem, .destructor = ZBdeleteGeneric,
     .cleanupfunc = ZBdestroyRingsystems, .setupfunc = setup_ringsystems,
     .pobjclass = P_RINGSYSTEM, .invalmode = 0x2000000,
     .global_tclcmd = "ringsystem", .namespace_tclcmd = "ringsystem",
     .tcl_default_varname = "eh"},
};

}  // extern "C"

#pragma GCC diagnostic pop

namespace {

// Takes an unsigned char so that 0xA0, the Latin-1 no-break space, compares as 160 and not as a
// negative number where plain char is signed. The fixed list also keeps the result independent of
// the locale.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f' || c == 0xA0;
}

// True when text is a whole integer (optional sign, digits, nothing else).
bool parse_integer(const char *text, long *value) {
    const char *p = text;
    if (*p == '+' || *p == '-') p++;
    // strtol alone would skip leading blanks and would return 0 for text without digits. This test
    // turns away both, along with the empty string and a lone sign.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // strtol leaves end at the first character it can't use. For "-7" that is the terminator and
    // the text is accepted; for "12a" it is the 'a' and the text is refused. The output is written
    // only on success.
    if (*end) return false;
    *value = v;
    return true;
}

// Returns a row index of objclasstab, not a class code, or -1. A name that is a whole number is
// compared with regid alone and never falls through to the text comparisons.
int decode_class(const char *name) {
    long code;
    if (parse_integer(name, &code)) {
        for (int i = 0; i < ZKIT_OBJCLASS_ROWS && objclasstab[i].author.itemname; i++)
            if (objclasstab[i].author.regid == code) return i;
        return -1;
    }
    // All spellings of one row are tried before the next row is looked at. Uuids must match
    // exactly, while the official name and itemname ignore case. If rows 0 to 2 don't accept
    // "BOND", it equals the itemname "Bond" of row 3 and the result is 3.
    for (int i = 0; i < ZKIT_OBJCLASS_ROWS && objclasstab[i].author.itemname; i++) {
        const zkit_objclassdesc &row = objclasstab[i];
        // The official name and the alias list may be absent, so they are tested first. The uuids
        // and itemname have no such test and rely on ZK_AUTHOR having filled them.
        if (std::strcmp(name, row.author.version_uuid) == 0 ||
            std::strcmp(name, row.author.base_uuid) == 0 ||
            (row.official && strcasecmp(name, row.official) == 0) ||
            strcasecmp(name, row.author.itemname) == 0 || (row.recog && decode_enum(name, row.recog) >= 0))
            return i;
    }
    return -1;
}

}  // namespace

extern "C" {

// Leading blanks and then a single '#' are dropped, so "  #bond" is decoded as "bond". Blanks
// after the '#' or at the end of the name stay part of it. Null, or nothing left after the
// stripping, gives -1 without any autoload attempt.
int ZBdecodeObjectClass(const char *name, int autoload) {
    if (!name) return -1;
    while (is_space(static_cast<unsigned char>(*name))) name++;
    if (*name == '#') name++;
    if (!*name) return -1;
    int row = decode_class(name);
    // The autoloader runs only after the table has failed to match, and gets the stripped name. If
    // it reports success the table is searched once more, and that second answer is final, even
    // when it is -1.
    if (row < 0 && autoload && ZBtryAutoload(nullptr, name)) row = decode_class(name);
    return row;
}

// Translates a class code into the row index that the table accessors expect. Stopping at the
// first row without an itemname also keeps code 0 from matching an unused, zeroed row.
int ZBfindObjectClassRow(int classcode) {
    for (int i = 0; i < ZKIT_OBJCLASS_ROWS && objclasstab[i].author.itemname; i++)
        if (static_cast<int>(objclasstab[i].pobjclass) == classcode) return i;
    return -1;
}

// Returns the list once its contents are available, or null on failure. A caller may pass the list
// itself, or leave it null and let it be found from the class code and the major object.
zkit_control *ZBsetupChemobjList(int classcode, zkit_control *list,
                                 zkit_majorobj *major, ErrorFuncP errfunc) {
    if (!list) {
        // ZBfindChemobjList wants a row index, so the class code is translated first; an unknown
        // code ends here with null.
        int row = ZBfindObjectClassRow(classcode);
        if (row < 0) return nullptr;
        list = ZBfindChemobjList(row, major, 1, errfunc);
        if (!list) return nullptr;
    }
    // A caller that has only the list can leave major null, and the object owning the list is
    // used. An explicit major takes precedence.
    if (!major) major = list->father;
    // Tested before anything about the class, so derived data isn't built twice. A list already
    // marked as set up is returned even when its class has no setupfunc.
    if (list->status.setup) return list;
    const zkit_objclassdesc *row = list->typedata;
    // The class recorded in the list wins over the classcode argument, which counts only when the
    // list has no typedata.
    int code = row ? static_cast<int>(row->pobjclass) : classcode;
    // Bonds come from the connectivity computation and not from a setupfunc, so this branch must
    // stay ahead of the test below, which would refuse them.
    if (code == P_BOND) {
        if (!major) return nullptr;
        return ZBgetConnectivity(reinterpret_cast<zkit_ens *>(major), 0, -1, errfunc) ? list
                                                                                    : nullptr;
    }
    if (!row || !row->setupfunc || !major) return nullptr;
    // The pointer returned is the list obtained before the call; the builder only reports whether
    // it succeeded.
    return row->setupfunc(major, errfunc) ? list : nullptr;
}

}  // extern "C"

// Handle decoding asks whether a live object is an ensemble (1), a
// reaction (2) or a dataset (3): the class of the object's own list says.
int zb_hook_object_has_class(const void *obj, int cls) {
    // Indexed directly by cls, so 2 selects P_REACTION. Slot 0 is a filler that the range check
    // keeps from being read.
    static const int codes[] = {-1, P_ENS, P_REACTION, P_DATASET};
    if (!obj || cls < 1 || cls > 3) return 0;
    const auto *m = static_cast<const zkit_majorobj *>(obj);
    // The father test demands that the control points back to this very object. An object without
    // a control, or with one belonging to another object, gives 0 even if the class code fits.
    return m->control && zkobj::class_code(m->control) == codes[cls] &&
           m->control->father == m;
}

// The class rows as the property database sees them: the label property of
// a row (set at start-up from the resolved definitions) and the display name
// of a class code.
extern "C" {

// The range is checked before the row is read, so callers may pass any int, including the -1 of a
// failed lookup.
int zb_objclass_row_exists(int row) {
    return row >= 0 && row < ZKIT_OBJCLASS_ROWS && objclasstab[row].author.itemname != nullptr;
}

// The result 0 has two meanings: there is no such row, or the row has no label property, as with
// ensembles and reactions.
PropCode zb_objclass_keyprop(int row) {
    return zb_objclass_row_exists(row) ? static_cast<PropCode>(objclasstab[row].keyprop) : 0;
}

// Changes the shared table in place, so later zb_objclass_keyprop calls return the new code. A row
// that doesn't exist is silently ignored.
void zb_objclass_set_keyprop(int row, PropCode code) {
    if (zb_objclass_row_exists(row)) objclasstab[row].keyprop = static_cast<int>(code);
}

// Takes a class code, whereas the keyprop functions take a row index. The text belongs to the
// table and must not be freed.
const char *zb_objclass_prefix(int objclass) {
    int row = ZBfindObjectClassRow(objclass);
    return row >= 0 ? objclasstab[row].prefix : nullptr;
}

// Inverse of zb_objclass_prefix, returning a class code and not a row. The whole string must match
// with its case: "E" gives P_ENS, while "e" and "E1" give -1.
int zb_objclass_from_prefix(const char *prefix) {
    if (!prefix) return -1;
    for (int i = 0; zb_objclass_row_exists(i); i++)
        if (objclasstab[i].prefix && std::strcmp(objclasstab[i].prefix, prefix) == 0)
            return static_cast<int>(objclasstab[i].pobjclass);
    return -1;
}

// Gives the short itemname, so P_PI yields "Pi" and not the long name "PiSystem"; an unknown code
// yields null.
const char *zb_objclass_name(int objclass) {
    int row = ZBfindObjectClassRow(objclass);
    return row >= 0 ? objclasstab[row].author.itemname : nullptr;
}

}  // extern "C"
