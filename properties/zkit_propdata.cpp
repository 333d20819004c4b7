// The built-in property table: the 228 definitions every start-up links
// into the property database.  A built-in property's code is its row plus
// one.  The compact rows below carry every column a definition is built
// with; zb_build_propdata turns them into the zkit_propdef records of
// propdata, pre-chained, with their compute and merge functions bound.
//
// Invalidation masks: stored data that edits keep up to date in place
// (element, charge, bond order, labels, input stereo, names) has none; a
// computed value carries the edit codes that change what it is computed
// from (atom data, the bond graph, fragments, hydrogens, stereo, order,
// coordinates, and the derived sets it reads).
#include "properties/zkit_propdata.h"

#include <cstring>

namespace {

// One column set of a built-in row.
struct PropRow {
    // The prefix before the underscore goes with cls in the rows below: E_ with P_ENS, M_ with
    // P_MOL, A_ with P_ATOM, B_ with P_BOND, R_ with P_RING, Y_ with P_RINGSYSTEM, S_ with
    // P_SIGMA, P_ with P_PI, G_ with P_GROUP and O_ with P_SURFACE. The name must not be null,
    // because the builder hashes it. Other rows refer to it by spelling in their depend column, so
    // a rename has to be carried through those strings too.
    const char *name;
    // The value a caller of ZBqueryPropertyDatabase selects by: its objclass argument is compared
    // with this column as an int once the builder has copied it, and P_AUTO there switches the
    // comparison off. A row with the wrong class would drop out of each query limited to the right
    // one.
    PropObjectClass cls;
    // The value type decides how the text columns have to be written. Compound rows such as E_FILE
    // name their parts in subfields, and some pair or vector rows do so too, as A_XY does with x
    // and y. A changed type therefore calls for a look at defval, magic, penum and subfields of
    // the same row.
    PropValueType vtype;
    // PF_NONE rows have neither a compute name nor a compute function. The reverse does not hold:
    // PF_C rows such as M_MOLNAME, E_OWNER and E_ACCESS have both columns null, and E_SCREEN has a
    // name with a null function. Code that acts on this column must still test the function
    // pointer before calling through it.
    PropFunctionType ftype;
    // Kept apart from the pointer in the next column because a name can stand without one: A_XYZ
    // and E_CAS give a name that is not bound at link time. Where both are given, the text spells
    // the identifier of the function, so the two have to be changed together.
    const char *computename;
    // One function often serves several rows. ZBgetMolWeights, for example, stands in E_WEIGHT,
    // E_ELEMENT_COUNT, E_FORMULA, M_WEIGHT, M_FORMULA and M_ELEMENT_COUNT, so a change to such a
    // function reaches each property that names it. A null entry means that this table binds no
    // function, not that the property has no value.
    PropComputeFunc compute;
    // Most rows leave this null. ZBmergeLabel is shared by the label rows of nine object classes,
    // from A_LABEL and B_LABEL to Y_LABEL and O_LABEL, while A_XY, A_XYZ and A_MAPPING name a
    // merge function of their own.
    const char *mergename;
    // Null either because the row has no merge function or, as in A_XYZ, because only its name is
    // known here. A_MAPPING shows that merging does not depend on computing: its type is PF_NONE
    // and its compute column is null, yet it has a merge function.
    PropMergeFunc merge;
    // These two are names without a pointer column beside them, so the table binds no function for
    // either. One row fills the verify name, E_CAS, and two fill the configure name, E_GIF and
    // A_COLOR.
    const char *verifyname, *configname;
    // Ten texts in a fixed order, null where a row has nothing to say. Since they are all of one
    // type, two swapped entries would still compile, so count the columns when editing a row.
    // depend is a list of property names parted by blanks, and parameters is a list of names and
    // values in turn, with {} for an empty value, as in "usebondorder 0 seedproperty {}".
    const char *description, *unit, *defval, *magic, *depend, *penum, *subfields, *parameters,
        *menuname, *module;
    // The mask and the depend text describe the same thing in two ways and have to be kept in
    // step. E_HASH has 0x113 and depends on A_HASH and B_ORDER; E_HASHS also reads A_HASH_STEREO
    // and B_HASH_STEREO, and its mask is 0x117, which is 0x113 with 0x4 added. A zero mask does
    // not mean that there is no compute function: E_NAME and A_FLAGS have one and still carry 0x0.
    uint32_t invalmode;
    // Each row has 4 here except A_ELEMENT, which has 3.
    int precision;
    // E_GIF is the one row with P_OUT_YES; the others use P_OUT_STD.
    PropOutput outputmode;
    // Three neighbouring ints, so a swap among them compiles without a complaint. The usual values
    // are 4, 1 and 1. B_ORDER lowers the output level to 2, E_GIF raises the cost to 4, and six
    // bond rows have a slot width of 2, among them B_ATOMS and B_HASH.
    int outputlevel, slotwidth, cost;
    // The builder does not copy this column into the record; it is handed out by
    // zb_propdata_filter_name alone. Only atom and bond rows fill it, with one of three texts:
    // Classic Atom, Classic or Query Atom, or Classic Valence Bond. The text has to match the
    // spelling of the filter's name exactly if it is to be looked up.
    const char *filter;  // name of the built-in filter of pfilter[0]
    // PROPLOG_DONTCARE throughout, except for E_GIF with PROPLOG_STDOUT. As the last member it
    // would silently become zero if a row were written one column short, so each row spells it
    // out.
    PropLogMode logmode;
};

// The position of a row is its identity, so a row inserted or removed in the middle renumbers each
// property after it, and a new row belongs at the end together with a raised ZB_NBUILTINPROPS. One
// row too many does not compile. One too few does compile and leaves a zeroed last row whose null
// name would reach strhash. The entries are positional: a member added to or moved within PropRow
// has to be added or moved in each row as well. The numbers in the comments are the property
// codes, so row 24, A_HCOUNT, is rows[23].
const PropRow rows[ZB_NBUILTINPROPS] = {
    // 1
    {"E_IDENT", P_ENS, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "???", "???", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 2
    {"E_NAME", P_ENS, P_STRING, PF_C, "ZBgetE_NAME", ZBgetE_NAME, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "???", nullptr, nullptr, nullptr, nullptr, "pubchemlookup 0 lmchlookup 0", nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 3
    {"E_HISTORY", P_ENS, P_COMPOUNDVEC, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "PROGRAM:string VERSION:string PATCHLEVEL:string PGMDATE:date USER:string DATE:date MACHINE:string", nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 4
    {"E_LEVEL", P_ENS, P_INT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 5
    {"E_STDBLE", P_ENS, P_FLOAT, PF_C, "ZBgetGeoProperties", ZBgetGeoProperties, nullptr, nullptr, nullptr, nullptr,
     "Standard bond length for plot", nullptr, "1.0", nullptr, "A_XY", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 6
    {"E_XYEXTENT", P_ENS, P_FLOATVEC, PF_C, "ZBgetGeoProperties", ZBgetGeoProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "4:0", nullptr, "A_XY", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 7
    {"E_WEIGHT", P_ENS, P_FLOAT, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, "allisotopes 0 useimplicith 1", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 8
    {"E_NATOMS", P_ENS, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 9
    {"E_NBONDS", P_ENS, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 10
    {"P_NATOMS", P_PI, P_INT, PF_C, "ZBgetPiProperties", ZBgetPiProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_FREE_ELECTRONS B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x8113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 11
    {"E_NMOLECULES", P_ENS, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 12
    {"E_FILE", P_ENS, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "name:string frec:int line:int format:string lrec:int offset:int64 bytes:int64", nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 13
    {"E_ELEMENT_COUNT", P_ENS, P_SHORTVEC, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 14
    {"E_FORMULA", P_ENS, P_STRING, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, "usecharges 0 format ascii useimplicith 1", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 15
    {"E_XYZEXTENT", P_ENS, P_FLOATVEC, PF_C, "ZBgetGeoProperties", ZBgetGeoProperties, nullptr, nullptr, nullptr, nullptr,
     "3D coordinate bounding box", nullptr, "6:0", nullptr, "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 16
    {"M_WEIGHT", P_MOL, P_FLOAT, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_MOL_NUMBER A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, "useimplicith 1", nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 17
    {"M_FORMULA", P_MOL, P_STRING, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, "usecharges 0 format ascii useimplicith 1", nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 18
    {"M_MOLNAME", P_MOL, P_STRING, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 19
    {"M_ELEMENT_COUNT", P_MOL, P_SHORTVEC, PF_C, "ZBgetMolWeights", ZBgetMolWeights, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_MOL_NUMBER A_ELEMENT A_ISOTOPE A_HCOUNT A_FORMAL_CHARGE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 20
    {"M_ATOM_RANGE", P_MOL, P_INTPAIR, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 21
    {"M_NATOMS", P_MOL, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "-1", "A_MOL_NUMBER A_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 22
    {"M_NBONDS", P_MOL, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 23
    {"A_TYPE", P_ATOM, P_INT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "Classification, 0:Undef,1:Normal,2:Search,4:Epair,8:3DPoint,16:Super,32:Deloc,64:Polymer,128:Annotation,256:Open,512:Enzyme,1024:Unspecified", nullptr, "1", nullptr, nullptr, "^undef:normal,element:search,query:epair,electron,ep,lp:3dpoint,bq,du:super,superatom:anchor,delocalized,deloc,@:polymer,poly:annotation,annot:open:enzyme,e,protein:unspecified", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 24
    {"A_HCOUNT", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     "Number of classically bonded hydrogen atoms", nullptr, "0", nullptr, "A_ELEMENT A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 25
    {"A_NON_HCOUNT", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 26
    {"A_ALL_NEIGHBORS", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 27
    {"A_STEREO_CHANGE", P_ATOM, P_BYTE, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, "none:inversion:retention", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 28
    {"A_MOL_NUMBER", P_ATOM, P_SHORT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     "Number (index+1) of molecule atom belongs to", nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 29
    {"A_ISOTOPE", P_ATOM, P_BYTE, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "Absolute isotopic mass (12C=12.0000)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 30
    {"A_VALENCE", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     "Number of classical bond valences", nullptr, "0", nullptr, "B_TYPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 31
    {"A_SHELL_ELECTRONS", P_ATOM, P_BYTE, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 32
    {"A_RADICAL", P_ATOM, P_BYTE, PF_C, "ZBgetA_RADICAL", ZBgetA_RADICAL, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_FREE_ELECTRONS A_VALENCE", "no,none:singlet,yes:doublet:triplet:quartet:quintet", nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 33
    {"A_XSYMBOL", P_ATOM, P_STRING, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "H", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 34
    {"A_FLAGS", P_ATOM, P_BIT, PF_C, "ZBgetA_FLAGS", ZBgetA_FLAGS, nullptr, nullptr, nullptr, nullptr,
     "Display attributes for atom like boxing, marks, Fisher center", nullptr, "0", nullptr, nullptr, "^none:starred,star:inverted,invers,invert:boxed:groupbox1,gbox1:groupbox2,gbox2:invisible,invis:secondary:bold,dgrey,dgray,dark:greyed,mgrey,mgray,medium:italic,light,lgrey,lgray:fischer,fischercenter,fisher:nosym,nosymbol:circled,circle:alpha:beta:gamma:label:top:bottom:left:right:core:ligand,coreligand:highlight:diamond:triangle:cross:active:nostereo:hshowhetero:hshowterminal:hshowall:ballstick:capped:spacefill:wireframe:node:symbol:insuperatom,insuper:hidden:firsthidden", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 35
    {"A_VECTOR", P_ATOM, P_FLOATVEC, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 36
    {"A_LABEL_STEREO", P_ATOM, P_BYTE, PF_C, "ZBgetLabelStereo", ZBgetLabelStereo, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, "M,-=-1:undef=0:P,+=1:U,C=2:Z,N=3:X=4", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 37
    {"A_CIP_STEREO", P_ATOM, P_BYTE, PF_C, "ZBgetCIPStereo", ZBgetCIPStereo, nullptr, nullptr, nullptr, nullptr,
     "Stereo descriptor for atoms, based on CIP (R/S) rules", nullptr, "0", nullptr, "A_LABEL_STEREO B_LABEL_STEREO", "@SS:S:undef:R:RR", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 38
    {"A_DL_STEREO", P_ATOM, P_BYTE, PF_C, "ZBgetDLCisTransStereo", ZBgetDLCisTransStereo, nullptr, nullptr, nullptr, nullptr,
     "Stereo descriptor for atoms, based on D/L nomenclature rules", nullptr, "0", nullptr, "A_LABEL_STEREO B_LABEL_STEREO", "@L:undef:D", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 39
    {"A_CSPECIAL", P_ATOM, P_BOOL, PF_C, "ZBgetAtomDisplayProperties", ZBgetAtomDisplayProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_TYPE A_FORMAL_CHARGE A_ISOTOPE B_ORDER", nullptr, nullptr, "triplebond 1 allene 1 charged 1 isotope 1", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 40
    {"A_HSPECIAL", P_ATOM, P_BYTE, PF_C, "ZBgetAtomDisplayProperties", ZBgetAtomDisplayProperties, nullptr, nullptr, nullptr, nullptr,
     "Flag for hydrogen atoms plotted with symbols by common agreement: 0: no, 1:yes, 2:at cis/trans db, 3:at stereocenter, but not wedge", nullptr, "0", nullptr, "A_ELEMENT A_TYPE A_FORMAL_CHARGE A_ISOTOPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 41
    {"A_TERMINAL_DISTANCE", P_ATOM, P_SHORT, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     "Number of bonds from terminal atom (0 if itself terminal)", nullptr, "-1", nullptr, "A_ALL_NEIGHBORS", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 42
    {"A_STEREOINFO", P_ATOM, P_BYTE, PF_C, "ZBgetStereoProperties", ZBgetStereoProperties, nullptr, nullptr, nullptr, nullptr,
     "Stereo descriptor availability info: 1:Label,2:R/S,4:D/L:8:hash,16:map", nullptr, "0", nullptr, "A_HASH_STEREO A_LABEL_STEREO A_CIP_STEREO A_DL_STEREO A_MAP_STEREO", "^none,st_none:label,st_label:cip,st_cip:dl,st_dl:hash,st_hash:map,st_map", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 43
    {"A_SYMVISIBLE", P_ATOM, P_BOOL, PF_C, "ZBgetAtomDisplayProperties", ZBgetAtomDisplayProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_TYPE A_FORMAL_CHARGE A_ISOTOPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 44
    {"A_ELEMENT", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     "Atomic number (periodic table of elements index, H=1)", nullptr, "1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 3, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 45
    {"A_SYMBOL", P_ATOM, P_SHORTSTRING, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "H", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, "querysymbol ?", nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 46
    {"A_LABEL", P_ATOM, P_INT, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     "Arbitrary atom label", nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 47
    {"A_FORMAL_CHARGE", P_ATOM, P_BYTE, PF_C, "ZBgetFormalCharges", ZBgetFormalCharges, nullptr, nullptr, nullptr, nullptr,
     "Nominal atom charge", nullptr, "0", "-99", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 48
    {"A_FREE_ELECTRONS", P_ATOM, P_BYTE, PF_C, "ZBgetA_FREE_ELECTRONS", ZBgetA_FREE_ELECTRONS, nullptr, nullptr, nullptr, nullptr,
     "Number of free electrons", nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 49
    {"A_SEQUENCE_NUMBER", P_ATOM, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x193, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 50
    {"A_XY", P_ATOM, P_FLOATPAIR, PF_C, "ZBgetA_XY", ZBgetA_XY, "ZBmergeA_XY", ZBmergeA_XY, nullptr, nullptr,
     "Atomic 2D display coordinates", nullptr, "123456.0", "123456.0", nullptr, nullptr, "x:float y:float", "fixbridgeheadstereo 1 align none optimize 1 ringalign 1 wedgepairs none wedgestyle default pseudo3d 0 template {} aspectratio 1.2 ignorewiggleh 0 ignoreatoms {} templatefile 2dtpl.zbin maxops 210000 usertemplatefiles {}", nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 51
    {"A_XYZ", P_ATOM, P_FLOATVEC, PF_DYNC, "ZBgetA_XYZ", nullptr, "ZBmergeA_XYZ", nullptr, nullptr, nullptr,
     "Atomic 3D-coordinates", "A", "3:123456.0", "3:123456.0", nullptr, nullptr, "x:float y:float z:float", nullptr, nullptr, "mod_a_xyz",
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 52
    {"A_NEIGHBORS", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 53
    {"A_BOND_RANGE", P_ATOM, P_INTPAIR, PF_C, "ZBgetBondProperties", ZBgetBondProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x193, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 54
    {"A_TOTAL_CHARGE", P_ATOM, P_FLOAT, PF_C, "ZBgetA_TOTAL_CHARGE", ZBgetA_TOTAL_CHARGE, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_FORMAL_CHARGE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 55
    {"B_TYPE", P_BOND, P_INT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "Bond type", nullptr, "2", nullptr, nullptr, "^none:link:normal,valence,vb:hbond,hydrogen:dative:3center:angle,dihedral,3atom:torsion,torsional,4atom:rgroup,rg:nobond,searchnot,not:deloc,delocalized:complex:ionic", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 56
    {"B_SEQUENCE_NUMBER", P_BOND, P_INT, PF_C, "ZBgetBondProperties", ZBgetBondProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x193, 4, P_OUT_STD, 4, 2, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 57
    {"B_ORDER", P_BOND, P_BYTE, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "Bond order", nullptr, "1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 2, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 58
    {"B_ATOMS", P_BOND, P_INTPAIR, PF_C, "ZBgetBondProperties", ZBgetBondProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x193, 4, P_OUT_STD, 4, 2, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 59
    {"B_FLAGS", P_BOND, P_BIT, PF_C, "ZBgetB_FLAGS", ZBgetB_FLAGS, nullptr, nullptr, nullptr, nullptr,
     "Display attributes for bond", nullptr, nullptr, nullptr, nullptr, "^none:bold,fat:dotted:dashed:lowarrow,lowarrowtip:higharrow,higharrowtip:highwedgetip,highwedge,hightip,lowbase:lowwedgetip,lowwedge,lowtip,lowbase:slash,intersect:split,wavyslash:lowparallelarrow,lowparallel,lowarrow:highparallelarrow,highparallel,higharrow:right:left:crossed:wavy,zigzag:circle,mark1:square,mark2:cross,mark3:anchor,mark4:wedgelocation,wedgehere,wedgeposition:unused2:front:back:protected:colorsplit:highlight:doubleslash:hash:resonance:aromatic:invisible:unused3:edge", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 60
    {"B_LABEL_STEREO", P_BOND, P_BYTE, PF_C, "ZBgetLabelStereo", ZBgetLabelStereo, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, "M,MI,-=-1:undef=0:P,PL,+=1", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 61
    {"B_CIP_STEREO", P_BOND, P_BYTE, PF_C, "ZBgetCIPStereo", ZBgetCIPStereo, nullptr, nullptr, nullptr, nullptr,
     "Bond chirality descriptor based on CIP (E/Z) rules", nullptr, "0", nullptr, "A_LABEL_STEREO B_LABEL_STEREO", "@E:undef:Z", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 62
    {"B_CISTRANS_STEREO", P_BOND, P_BYTE, PF_C, "ZBgetDLCisTransStereo", ZBgetDLCisTransStereo, nullptr, nullptr, nullptr, nullptr,
     "Bond chirality descriptor based on cis/trans rules", nullptr, "0", nullptr, "A_LABEL_STEREO B_LABEL_STEREO", "@cis:undef:trans", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 63
    {"B_MOL_NUMBER", P_BOND, P_SHORT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 64
    {"B_LABEL", P_BOND, P_INT, PF_C, "ZBgetBondProperties", ZBgetBondProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     "Arbitrary bond label", nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 65
    {"A_HYDROGENS_NEEDED", P_ATOM, P_BYTE, PF_C, "ZBgetA_HYDROGENS_NEEDED", ZBgetA_HYDROGENS_NEEDED, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "-1", "A_ELEMENT A_TYPE A_FORMAL_CHARGE A_FREE_ELECTRONS A_VALENCE B_ORDER", nullptr, nullptr, "maxsulphurvalence 2", nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 66
    {"A_IUPAC_GROUP", P_ATOM, P_BYTE, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     "New IUPAC group number. 1-18, 19 Lanthanides, 20 Actinides", nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 67
    {"A_VDW_RADIUS", P_ATOM, P_FLOAT, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 68
    {"A_COVALENCY_RADIUS", P_ATOM, P_FLOAT, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 69
    {"B_CLASS", P_BOND, P_BIT, PF_C, "ZBgetB_CLASS", ZBgetB_CLASS, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT B_ATOMS", "^NONE:CC:CH:CX:HH:HX:XX:CPNIC:CCHAL:CHAL:HPNIC:HCHAL:HHAL:SPECIAL,spec:MULTI:METAL", nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 70
    {"E_CHARGE", P_ENS, P_SHORT, PF_C, "ZBgetFormalCharges", ZBgetFormalCharges, nullptr, nullptr, nullptr, nullptr,
     "Sum of charges in ensemble", nullptr, "0", nullptr, "A_FORMAL_CHARGE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 71
    {"M_CHARGE", P_MOL, P_SHORT, PF_C, "ZBgetFormalCharges", ZBgetFormalCharges, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_MOL_NUMBER A_FORMAL_CHARGE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 72
    {"M_LABEL", P_MOL, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     "Arbitrary molecule label", nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 73
    {"E_NORM_ATOMS", P_ENS, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 74
    {"B_STEREOINFO", P_BOND, P_BYTE, PF_C, "ZBgetStereoProperties", ZBgetStereoProperties, nullptr, nullptr, nullptr, nullptr,
     "Stereo descriptor availability info: 1:Label,2:E/Z,4:cis/trans,8:hash,16:map", nullptr, nullptr, nullptr, "B_CISTRANS_STEREO B_LABEL_STEREO B_HASH_STEREO B_CIP_STEREO B_MAP_STEREO", "^none:label:cip:cistrans:hash:map", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 75
    {"A_ANNOTATION", P_ATOM, P_STRING, PF_C, "ZBgetA_ANNOTATION", ZBgetA_ANNOTATION, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "chargerepeatlimit 2 stereogroups 1 stereo 7 isotope 1 radical 1 mapping 1 query 1 flags 1 nostereo 0", nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 76
    {"B_QUERY", P_BOND, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, "{^none:stereo:aromatic:aliphatic,nonaromatic,inaromatic,unaromatic:ringsystem,ringcount:doublearo,da,d/a:singlearo,sa,s/a:mustmap:nostereook:symmetric,symmetry:asymmetric,asymmetry:nooverlap:implicitbondorder,implicit,implicitbo:kekulecmp:any}", "FLAGS:bitset ORDER:bitset RINGSIZE:bitset RINGCOUNT:bitset TCLPROC:string QUERY:tree VARBO:double", nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 77
    {"A_MOL_LABEL", P_ATOM, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 78
    {"B_MOL_LABEL", P_BOND, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 79
    {"A_EQUILIBRATED_CHARGE", P_ATOM, P_FLOAT, PF_C, "ZBgetA_EQUILIBRATED_CHARGE", ZBgetA_EQUILIBRATED_CHARGE, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE B_ORDER", nullptr, nullptr, "fixnoxides 1", nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 80
    {"A_FRAMEWORK", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     "Framework classification 0=ring, 1=sidechain, 2=linker", nullptr, "0", nullptr, "A_ALL_NEIGHBORS", "ring:sidechain:linker", nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 81
    {"A_PICENTER", P_ATOM, P_BYTE, PF_C, "ZBgetA_PICENTER", ZBgetA_PICENTER, nullptr, nullptr, nullptr, nullptr,
     "Flag for atoms with pi system (1:free electrons, 2:multibond or epair)", nullptr, "0", nullptr, "A_FREE_ELECTRONS B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 82
    {"A_PSE_ROW", P_ATOM, P_BYTE, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     "Row number in PSE (1 for H,He, 2 for Li ..)", nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 83
    {"A_HASH", P_ATOM, P_UINT64, PF_C, "ZBgetAtomHash", ZBgetAtomHash, nullptr, nullptr, nullptr, nullptr,
     "Basic atomic hashcode", nullptr, "0", "FFFFFFFFFFFFFFFF", "A_MOL_NUMBER A_ELEMENT A_HCOUNT A_ALL_NEIGHBORS A_FORMAL_CHARGE", nullptr, nullptr, "usebondorder 0 seedproperty {} filter {} useisotope 0 usesuperatom 0 uselocalcharge 0 useenantiomer 0 usering 1 usequery 0 ignoreh 0 usecharge 1 useradical 0 useringelectrons 0", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 84
    {"A_HASHX", P_ATOM, P_UINT64, PF_C, "ZBgetAtomHash", ZBgetAtomHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "FFFFFFFFFFFFFFFF", "A_HASH B_ORDER", nullptr, nullptr, "usebondorder 0 seedproperty {} filter {} ignoreh 0 usecharge 1", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 85
    {"A_STEREO_HASH", P_ATOM, P_UINT64, PF_C, "ZBgetAtomHash", ZBgetAtomHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "FFFFFFFFFFFFFFFF", "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, "usebondorder 0 seedproperty {} filter {} useisotope 0 usesuperatom 0 uselocalcharge 0 usering 1 usequery 0 ignoreh 0 usecharge 1 useradical 0 useringelectrons 0", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 86
    {"A_HASHSX", P_ATOM, P_UINT64, PF_C, "ZBgetAtomHash", ZBgetAtomHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "FFFFFFFFFFFFFFFF", "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, "usebondorder 0 seedproperty {} filter {} ignoreh 0 usecharge 1", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 87
    {"B_HASH", P_BOND, P_UINT64, PF_C, "ZBgetBondHash", ZBgetBondHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, "pathlength 30", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 2, 1, nullptr, PROPLOG_DONTCARE},
    // 88
    {"B_HASHS", P_BOND, P_UINT64, PF_C, "ZBgetBondHash", ZBgetBondHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 2, 1, nullptr, PROPLOG_DONTCARE},
    // 89
    {"M_HASH", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 90
    {"M_HASHX", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 91
    {"M_HASHS", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 92
    {"M_HASHSX", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 93
    {"E_HASH", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 94
    {"E_HASHX", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 95
    {"E_HASHS", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 96
    {"E_HASHSX", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 97
    {"E_HASHGROUP_COUNT_A", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 98
    {"E_HASHGROUP_COUNT_AX", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 99
    {"E_HASHGROUP_COUNT_AS", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 100
    {"E_HASHGROUP_COUNT_ASX", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 101
    {"E_HASHGROUP_COUNT_B", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 102
    {"E_HASHGROUP_COUNT_BS", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 103
    {"E_HASHGROUP_COUNT_M", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 104
    {"E_HASHGROUP_COUNT_MX", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 105
    {"E_HASHGROUP_COUNT_MS", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 106
    {"E_HASHGROUP_COUNT_MSX", P_ENS, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 107
    {"E_NAHASH", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 108
    {"E_NAHASHS", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 109
    {"E_NAHASHX", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 110
    {"E_NAHASHSX", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 111
    {"E_NBHASH", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 112
    {"E_NBHASHS", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 113
    {"E_NMHASH", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 114
    {"E_NMHASHS", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 115
    {"E_NMHASHX", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 116
    {"E_NMHASHSX", P_ENS, P_INT, PF_C, "ZBgetHashCounts", ZBgetHashCounts, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 117
    {"A_HASHGROUP", P_ATOM, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 118
    {"A_STEREO_HASHGROUP", P_ATOM, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 119
    {"A_HASHGROUP_X", P_ATOM, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 120
    {"A_HASHGROUP_SX", P_ATOM, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 121
    {"B_HASHGROUP", P_BOND, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 2, 1, nullptr, PROPLOG_DONTCARE},
    // 122
    {"B_STEREO_HASHGROUP", P_BOND, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 2, 1, nullptr, PROPLOG_DONTCARE},
    // 123
    {"M_HASHGROUP", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 124
    {"M_HASHGROUP_S", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 125
    {"M_HASHGROUP_X", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 126
    {"M_HASHGROUP_SX", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 127
    {"B_FRAMEWORK", P_BOND, P_BYTE, PF_C, "ZBgetBondProperties", ZBgetBondProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ALL_NEIGHBORS", "ring:sidechain:linker", nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 128
    {"A_FREE_VALENCE", P_ATOM, P_BYTE, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "B_TYPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 129
    {"A_HASH_STEREO", P_ATOM, P_BYTE, PF_C, "ZBgetHashStereo", ZBgetHashStereo, nullptr, nullptr, nullptr, nullptr,
     "Stereo descriptor for atoms, based on atomic hashcodes", nullptr, "0", nullptr, "A_LABEL A_HASH A_LABEL_STEREO B_LABEL_STEREO", "@M:undef:P", nullptr, "useisotope 0", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 130
    {"B_HASH_STEREO", P_BOND, P_BYTE, PF_C, "ZBgetHashStereo", ZBgetHashStereo, nullptr, nullptr, nullptr, nullptr,
     "Hashcode-based bond chirality descriptor", nullptr, "0", nullptr, "A_LABEL A_HASH A_LABEL_STEREO B_LABEL_STEREO", "@M:undef:P", nullptr, "useisotope 0", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 131
    {"A_ALLENE", P_ATOM, P_BYTE, PF_C, "ZBgetA_ALLENE", ZBgetA_ALLENE, nullptr, nullptr, nullptr, nullptr,
     "Flag for atoms in allenic system", nullptr, "0", nullptr, "A_VALENCE B_TYPE B_ORDER", "no:terminal:odd:even", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 132
    {"A_STEREOGENIC", P_ATOM, P_BYTE, PF_C, "ZBgetA_STEREOGENIC", ZBgetA_STEREOGENIC, nullptr, nullptr, nullptr, nullptr,
     "Can this atom be a stereocenter ?", nullptr, "0", nullptr, "A_HASH B_ORDER", "no:maybe:checkno:yes,checkyes:ringct", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 133
    {"B_STEREOGENIC", P_BOND, P_BYTE, PF_C, "ZBgetB_STEREOGENIC", ZBgetB_STEREOGENIC, nullptr, nullptr, nullptr, nullptr,
     "Can this bond be a stereocenter ?", nullptr, "0", nullptr, "A_HASH B_ORDER", "no:maybe:checkno:checkyes:ringct", nullptr, "simple 0 ringsizecheck 1 electronegativitycheck 1", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 134
    {"E_COMMENT", P_ENS, P_STRINGVEC, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 135
    {"E_CAS", P_ENS, P_STRING, PF_TCLSCRIPT, "ZBgetE_CAS", nullptr, nullptr, nullptr, "ZBverifyE_CAS", nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "CAS", nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 136
    {"E_BEILSTEIN", P_ENS, P_INT, PF_TCLSCRIPT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 137
    {"E_LITREF", P_ENS, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 138
    {"E_PHASE", P_ENS, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 139
    {"E_CATALOG", P_ENS, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 140
    {"M_HASHY", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, "useisotope 0", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 141
    {"E_HASHY", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, "useisotope 0", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 142
    {"M_HASHGROUP_Y", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 143
    {"M_HASHGROUP_SY", P_MOL, P_IDX, PF_C, "ZBgetHashGroups", ZBgetHashGroups, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 144
    {"E_HASHSY", P_ENS, P_UINT64, PF_C, "ZBgetEnsHash", ZBgetEnsHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, "useisotope 0", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 145
    {"M_HASHSY", P_MOL, P_UINT64, PF_C, "ZBgetMolHash", ZBgetMolHash, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, "useisotope 0", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 146
    {"B_REACTION_CENTER", P_BOND, P_INT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 147
    {"G_XYZ", P_GROUP, P_FLOATVEC, PF_C, "ZBgetG_XYZ", ZBgetG_XYZ, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x1017b, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 148
    {"A_JSTDATA", P_ATOM, P_SHORTVEC, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 149
    {"E_JSTDATA", P_ENS, P_STRINGVEC, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 150
    {"A_RING_SUBSTITUENT_SIZE", P_ATOM, P_INTPAIR, PF_C, "ZBgetA_RING_SUBSTITUENT_SIZE", ZBgetA_RING_SUBSTITUENT_SIZE, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_RING_COUNT", nullptr, "size:int depth:int", nullptr, nullptr, nullptr,
     0x2113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 151
    {"E_GRAPHICS_TEXT", P_ENS, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 152
    {"A_UNDEF_FLOAT1", P_ATOM, P_FLOAT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 153
    {"A_SUBSTITUENT_VECTOR", P_ATOM, P_FLOAT, PF_C, "ZBgetA_SUBSTITUENT_VECTOR", ZBgetA_SUBSTITUENT_VECTOR, nullptr, nullptr, nullptr, nullptr,
     "Angle of the mid of the largest gap in the 2D layout of the substituent sphere", nullptr, nullptr, nullptr, "A_XY", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 154
    {"A_BONDORDER_COUNT", P_ATOM, P_BYTEVEC, PF_C, "ZBgetAtomProperties", ZBgetAtomProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "5:0", nullptr, "B_TYPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x103, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 155
    {"R_LABEL", P_RING, P_INT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 156
    {"A_QUERY", P_ATOM, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, "{element,std,normal,standard:any,*,?:list:excllist,neglist:hetero,q:halogen,x:noth,noh:heteroh,qh,notc,noc:metal,m:pull1,y:pull2,z:hdonor,hd:hacceptor,ha:insulator,r:terminator,t,ref,reference:anyh,ah:metalh,mh:halogenh,xh:g,group:gh,grouph:g*,groupx:gh*,grouphx:acy:ach:abc:abh:ayl:ayh:alk:alh:ael:aeh:ahc:ahh:aox:aoh:aam:aah:amox:amoxh:cyc:cyh:cbc:cbh:ary:arh:cal:cah:cel:ceh:chc:chh:har:hah:cxx:cxh:1a:2a:3a:4a:5a:6a:7a:8a:1b:2b:3b:4b:5b:6b:7b:8b:8x:8y:8z:1m:2m:3m:tr:ln:ac,an:4m:nm} {^none:stereo:charge:insaturated,insat:dontmatch,exclude:aromatic:aliphatic,inaromatic:mustmap:picenter:aroneighbor,aroneighbour:noaroneighbor,noaroneighbour:substituted:unsubstituted:fgneighbor,fgneighbor:nofgneighbor,nofgneighbour:aroneighbor_unmatched,aroneighbour_unmatched:noaroneighbor_unmatched,noaroneighbour_unmatched:substituted_unmatched:unsubstituted_unmatched:fgneighbor_unmatched,fgneighbor_unmatched:nofgneighbor_unmatched,nofgneighbour_unmatched:nostereook:nomappingok:nooverlap:exactchange:noextrah:noextrac:noextrax:stereoinversion,inversion:stereoretention,retention:saturated:branched:linear,chain:nochargeok:explicitzerocharge:noextrarings:filledvalence:unfilledvalence:stereochangeofpresence,changeofpresence,noisotopeok}", "TYPE:byte FLAGS:bitset LIST:ivec SUBSTITUENTCOUNT:bitset VALENCECOUNT:bitset NEIGHBORCOUNT:bitset HYDROGENCOUNT:bitset RINGSIZE:bitset RINGCOUNT:bitset RGANCHOR:int RGMEMBER:int RGINSTANCE:int RGATTACH:int TCLPROC:string FUZZ:int QUERY:tree COMPONENT:int HETEROSUBSTITUENTCOUNT:bitset RBCOUNT:bitset REPEAT:bitset CHARGE:bitset", nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 157
    {"A_SUPERATOMSTRING", P_ATOM, P_STRING, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 158
    {"M_NORMAL_ATOM_COUNT", P_MOL, P_INT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 159
    {"E_NRINGS", P_ENS, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 160
    {"R_SIZE", P_RING, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 161
    {"E_NSSSR", P_ENS, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 162
    {"E_NESSSR", P_ENS, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 163
    {"A_RING_COUNT", P_ATOM, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, "countenvelopes 0", nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 164
    {"B_RING_COUNT", P_BOND, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, "countenvelopes 0", nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 165
    {"R_INSATURATED", P_RING, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 166
    {"R_HETERO", P_RING, P_BYTE, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 167
    {"R_ATOMS", P_RING, P_INTVEC, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 168
    {"R_BONDS", P_RING, P_INTVEC, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 169
    {"R_TYPE", P_RING, P_BIT, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, nullptr, "^none:sssr:esssr,triple:k,usssr:envelope", nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 170
    {"A_RINGS", P_ATOM, P_INTVEC, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 171
    {"B_RINGS", P_BOND, P_INTVEC, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 172
    {"A_ARORING_COUNT", P_ATOM, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", nullptr, nullptr, "countenvelopes 0", nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 173
    {"R_AROMATIC", P_RING, P_BYTE, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", "@antiaromatic:no:aromatic", nullptr, "strict 0 exodb1pe 0", nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 174
    {"R_SYSTEM", P_RING, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 175
    {"E_NENVELOPE", P_ENS, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 176
    {"A_SPIRO", P_ATOM, P_BYTE, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 177
    {"B_ARORING_COUNT", P_BOND, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", nullptr, nullptr, "countenvelopes 0", nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 178
    {"B_ANGLE", P_BOND, P_DOUBLE, PF_C, "ZBgetB_ANGLE", ZBgetB_ANGLE, nullptr, nullptr, nullptr, nullptr,
     nullptr, "Degrees", "-1", "-1", "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 179
    {"B_TORSION_ANGLE", P_BOND, P_DOUBLE, PF_C, "ZBgetB_TORSION_ANGLE", ZBgetB_TORSION_ANGLE, nullptr, nullptr, nullptr, nullptr,
     nullptr, "Degrees", "-1", "-1", "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 180
    {"A_WEIGHT", P_ATOM, P_FLOAT, PF_C, "ZBgetTableProp", ZBgetTableProp, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT A_ISOTOPE", nullptr, nullptr, "allisotopes 0", nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, "Classic Atom", PROPLOG_DONTCARE},
    // 181
    {"B_LENGTH", P_BOND, P_DOUBLE, PF_C, "ZBget3DProperties", ZBget3DProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, "A", "0", "0", "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 182
    {"E_CENTER", P_ENS, P_COMPOUND, PF_C, "ZBget3DProperties", ZBget3DProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, "A", "3:0 3:0 3:0 ", "0:0 0:0 0:0", "A_XYZ", nullptr, "box:fvec geo:fvec mass:fvec", nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 183
    {"M_CENTER", P_MOL, P_COMPOUND, PF_C, "ZBget3DProperties", ZBget3DProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, "A", "3:0 3:0 3:0 ", "0:0 0:0 0:0", "A_XYZ", nullptr, "box:fvec geo:fvec mass:fvec", nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 184
    {"M_XYZEXTENT", P_MOL, P_FLOATVEC, PF_C, "ZBgetGeoProperties", ZBgetGeoProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "6:0", nullptr, "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 185
    {"A_RACEMAT", P_ATOM, P_BYTE, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 186
    {"B_RACEMAT", P_BOND, P_BYTE, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 187
    {"B_COLOR", P_BOND, P_COLORVEC, PF_C, "ZBgetB_COLOR", ZBgetB_COLOR, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "2:white", nullptr, "A_COLOR", nullptr, nullptr, "color white", nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 188
    {"M_MOL_NUMBER", P_MOL, P_SHORT, PF_C, "ZBgetMoleculeProperties", ZBgetMoleculeProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_TYPE B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 189
    {"R_MOL_NUMBER", P_RING, P_SHORT, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2412, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 190
    {"E_SMILES", P_ENS, P_STRING, PF_C, "ZBgetE_SMILES", ZBgetE_SMILES, nullptr, nullptr, nullptr, nullptr,
     "Encoded structure in SMILES format", nullptr, nullptr, nullptr, "A_SYMBOL A_TYPE B_TYPE B_ORDER A_ELEMENT A_FORMAL_CHARGE A_LABEL_STEREO B_LABEL_STEREO A_ISOTOPE A_MAPPING", nullptr, nullptr, "usearo 0 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 0 usehcount 1 singleringupdownbond 1 useexplicith 0 queryhatoms {} checkstereo 1 hideautoh 0 firstatom -1 lastatom -1 useextrabondtypes 1 usecharge 1 useradical 1", "SMILES", nullptr,
     0x197, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 191
    {"M_XYEXTENT", P_MOL, P_FLOATVEC, PF_C, "ZBgetGeoProperties", ZBgetGeoProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "4:0", nullptr, "A_XY", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 192
    {"E_GIF", P_ENS, P_DISKFILE, PF_DYNC, "ZBgetE_GIF", ZBgetE_GIF, nullptr, nullptr, nullptr, "ZBconfigE_GIF",
     "A 2D-plot of the structure as a GIF or PNG file", nullptr, nullptr, nullptr, "A_XY A_TYPE B_TYPE B_ORDER A_COLOR B_FLAGS A_FLAGS A_ANNOTATION A_ELEMENT", nullptr, nullptr, "width 180 height 180 asymbol xsymbol bonds 8 hsymbol special csymbol special bgcolor transparent border 12 bondcolor black atomcolor black hcolor {} header {} footer {} headercolor black footercolor black interlace 1 commenttype property comment E_NAME structure none metadata 1 filename {} highlightcolor red secondarycolor #00D000 highlightbonds {} httpheader 0 crop -1 wedges 1 wiggles all format gif markcolor blue logofile {} logoscale 1 dashes 1 headerproperty {} footerproperty {} bead 1 beadcolor1 black beadcolor2 gray60 showcharge 1 showradical 1 showstereo 1 font arialn symbolfontsize -1 annotationfontsize -1 antialiasing 3 highlightgroups {} boxgroups {} groupcolor purple showisotope 1 isotopemapping none showstereoh 1 suppressedmols {} linewidth 1.4 showempty 0 voronoicolorproperty {} voronoifilter {} showmapping 0 showstereogroups 0 annotationcolor {} showchirality none frame 0 framecolor black linespacing 2.0 headerfontsize -1 footerfontsize -1 circlecolorproperty {} circlefilter {} wigglecount 6 wiggleamplitude 2.0 fixiepngsize 1 rawcoordinates 0 checkintersection 0 usegrouplabels 0 usesubscripts 1 contractgroups 0 downloadfilename {}", "GIF/PNG Image File", "mod_e_gif",
     0x117, 4, P_OUT_YES, 4, 1, 4, nullptr, PROPLOG_STDOUT},
    // 193
    {"A_TEXTLABEL", P_ATOM, P_COMPOUND, PF_C, "ZBgetA_TEXTLABEL", ZBgetA_TEXTLABEL, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, "dummy @above:left:center:right:below", "LABEL:string ALIGN:byte", "level 0", nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 194
    {"E_ENERGY", P_ENS, P_DOUBLE, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 195
    {"E_DBASE", P_ENS, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "host:string port:int database:string table:string oid:int64", nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 196
    {"B_ISALPHAARO", P_BOND, P_BOOL, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", nullptr, nullptr, nullptr, nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 197
    {"E_SCREEN", P_ENS, P_BITVEC, PF_C, "ZBgetE_SCREEN", nullptr, nullptr, nullptr, nullptr, nullptr,
     "Screening bits for substructure search", nullptr, "0:0", nullptr, "A_ELEMENT A_TYPE B_TYPE B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 198
    {"E_STEREO_STATUS", P_ENS, P_INTPAIR, PF_C, "ZBgetStereoProperties", ZBgetStereoProperties, nullptr, nullptr, nullptr, nullptr,
     "State wether ensemble is possibly or definitely stereo in atoms and bonds", nullptr, "0", nullptr, "A_STEREOGENIC B_STEREOGENIC A_DL_STEREO A_CIP_STEREO A_LABEL_STEREO A_HASH_STEREO B_CIP_STEREO B_LABEL_STEREO B_CISTRANS_STEREO B_HASH_STEREO", "no:possibly,poss:yes,defined,set", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 199
    {"B_ISAROMATIC", P_BOND, P_BOOL, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", nullptr, nullptr, nullptr, nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 200
    {"A_ISAROMATIC", P_ATOM, P_BOOL, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_ELEMENT A_FORMAL_CHARGE A_FREE_ELECTRONS B_ORDER B_RING_COUNT", nullptr, nullptr, nullptr, nullptr, nullptr,
     0xa113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 201
    {"A_COLOR", P_ATOM, P_COLOR, PF_C, "ZBgetA_COLOR", ZBgetA_COLOR, nullptr, nullptr, nullptr, "ZBconfigA_COLOR",
     nullptr, nullptr, "black", "ultraviolet", "A_ELEMENT A_TYPE", nullptr, nullptr, "mode light labellist 1 colorlist green defaultcolor gray20", nullptr, nullptr,
     0x101, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 202
    {"A_RESIDUE", P_ATOM, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "Residue information, esp. for proteins", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 203
    {"M_HASHGROUP_COUNT_A", P_MOL, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 204
    {"M_HASHGROUP_COUNT_AS", P_MOL, P_INTVEC, PF_C, "ZBgetHashPopulations", ZBgetHashPopulations, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_HASH A_HASH_STEREO B_HASH_STEREO B_ORDER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 205
    {"Y_LABEL", P_RINGSYSTEM, P_INT, PF_C, "ZBgetRingsystemProperties", ZBgetRingsystemProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 206
    {"E_OWNER", P_ENS, P_STRING, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 207
    {"E_ACCESS", P_ENS, P_INT, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 208
    {"A_MAP_STEREO", P_ATOM, P_BYTE, PF_C, "ZBgetLabelStereo", ZBgetLabelStereo, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_MAPPING A_LABEL_STEREO B_LABEL_STEREO", "M,-=-1:undef=0:P,+=1", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 209
    {"B_MAP_STEREO", P_BOND, P_BYTE, PF_C, "ZBgetLabelStereo", ZBgetLabelStereo, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_MAPPING A_LABEL_STEREO B_LABEL_STEREO", "M,MI,-=-1:undef=0:P,PL,+=1", nullptr, nullptr, nullptr, nullptr,
     0x117, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 210
    {"A_DISTANCE", P_ATOM, P_FLOATVEC, PF_C, "ZBgetA_DISTANCE", ZBgetA_DISTANCE, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0:0", nullptr, "A_XYZ", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x173, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 211
    {"Y_MOL_NUMBER", P_RINGSYSTEM, P_INT, PF_C, "ZBgetRingsystemProperties", ZBgetRingsystemProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2002513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 212
    {"B_ANNOTATION", P_BOND, P_STRING, PF_C, "ZBgetB_ANNOTATION", ZBgetB_ANNOTATION, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, "Classic Valence Bond", PROPLOG_DONTCARE},
    // 213
    {"B_RINGSIZE", P_BOND, P_UINT64, PF_C, "ZBgetRingProperties", ZBgetRingProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "B_TYPE", nullptr, nullptr, "ringset esssr", nullptr, nullptr,
     0x2012, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 214
    {"S_LABEL", P_SIGMA, P_INT, PF_C, "ZBgetSigmaProperties", ZBgetSigmaProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 215
    {"P_LABEL", P_PI, P_INT, PF_C, "ZBgetPiProperties", ZBgetPiProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 216
    {"G_LABEL", P_GROUP, P_INT, PF_C, "ZBgetGroupProperties", ZBgetGroupProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 217
    {"S_MOL_NUMBER", P_SIGMA, P_SHORT, PF_C, "ZBgetSigmaProperties", ZBgetSigmaProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x4513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 218
    {"P_MOL_NUMBER", P_PI, P_SHORT, PF_C, "ZBgetPiProperties", ZBgetPiProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x8513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 219
    {"G_MOL_NUMBER", P_GROUP, P_SHORT, PF_C, "ZBgetGroupProperties", ZBgetGroupProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x1051b, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 220
    {"O_MOL_NUMBER", P_SURFACE, P_SHORT, PF_C, "ZBgetSurfaceProperties", ZBgetSurfaceProperties, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, "A_MOL_NUMBER", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x1000513, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 221
    {"A_RINGHASH", P_ATOM, P_UINT64, PF_C, "ZBgetAtomHash", ZBgetAtomHash, nullptr, nullptr, nullptr, nullptr,
     "Atom hash code for atoms which are part of ring systems", nullptr, "0", "FFFFFFFFFFFFFFFF", "A_HASH A_RING_COUNT", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x2113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 222
    {"B_ISTAUTOMERIC", P_BOND, P_SHORT, PF_C, "ZBgetB_ISTAUTOMERIC", ZBgetB_ISTAUTOMERIC, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", "-1", "A_ELEMENT B_ORDER A_HCOUNT", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 223
    {"A_MAPPING", P_ATOM, P_INT, PF_NONE, nullptr, nullptr, "ZBmergeA_MAPPING", ZBmergeA_MAPPING, nullptr, nullptr,
     "Atom mapping (for example for reactions)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 224
    {"E_GROUP", P_ENS, P_STRING, PF_C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 225
    {"B_TEXTLABEL", P_BOND, P_COMPOUND, PF_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 226
    {"A_INAMIDE", P_ATOM, P_BOOL, PF_C, "ZBgetA_INAMIDE", ZBgetA_INAMIDE, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "A_ELEMENT B_ORDER A_HCOUNT", nullptr, nullptr, "extended 1", nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, "Classic or Query Atom", PROPLOG_DONTCARE},
    // 227
    {"O_LABEL", P_SURFACE, P_INT, PF_C, "ZBgetSurfaceProperties", ZBgetSurfaceProperties, "ZBmergeLabel", ZBmergeLabel, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0x0, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
    // 228
    {"E_CONNECTIVITY", P_ENS, P_BOOL, PF_C, "ZBgetE_CONNECTIVITY", ZBgetE_CONNECTIVITY, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "0", nullptr, "B_TYPE", nullptr, nullptr, nullptr, nullptr, nullptr,
     0x113, 4, P_OUT_STD, 4, 1, 1, nullptr, PROPLOG_DONTCARE},
};

// The date stamped on the built-in rows (their Authorship head).
constexpr time_t kBuiltinDate = 1293840000;  // 2011-01-01

}  // namespace

extern "C" {

// One record per row and a spare at the end. The used records sit at indexes 0 to 227, so the
// record of code 24 is propdata[23], and the spare at index 228 stays zeroed and outside the
// chain. Because the array has static storage it starts out as all zeros, which the first run of
// zb_build_propdata relies on when it skips the release of old contents. Its records are addressed
// by pointer through next, so the array must not be moved or copied once it is built.
zkit_propdef propdata[ZB_NBUILTINPROPS + 1];

// Looks the name up in the constant rows and not in the built records, so the answer is the same
// before, during and after a build. Code 24, A_HCOUNT, gives Classic or Query Atom; code 23,
// A_TYPE, gives null because its row names no filter. A code outside the table gives null as well,
// so a caller cannot tell a property without a filter from one that is not built in.
const char *zb_propdata_filter_name(PropCode code) {
    // Codes start at 1, so 0 has to be turned away here: it would index rows[-1]. The upper end is
    // inclusive, as code 228 is the last row at index 227. A definition with a higher code is not
    // a built-in one and has no row.
    if (code < 1 || code > ZB_NBUILTINPROPS) return nullptr;
    // The text is a string literal that lives as long as the program; a caller must neither write
    // to it nor free it.
    return rows[code - 1].filter;
}

// Gives the function the table binds, which need not be the one a record holds at the moment if
// its computefunc has been replaced since the build. Code 50, A_XY, gives ZBgetA_XY. Code 51,
// A_XYZ, gives null although its row has a compute name, so a null answer does not prove that the
// property cannot be computed.
PropComputeFunc zb_propdata_compute(PropCode code) {
    // The same bounds as in zb_propdata_filter_name, needed because the code may belong to a
    // definition that came into the database later and has no row here.
    if (code < 1 || code > ZB_NBUILTINPROPS) return nullptr;
    // May itself be null for a valid code, as for code 1, E_IDENT. The result has to be tested
    // before it is called.
    return rows[code - 1].compute;
}

// The counterpart of zb_propdata_compute for the merge column, with the same meaning of null. Code
// 46, A_LABEL, gives ZBmergeLabel; code 47, A_FORMAL_CHARGE, gives null because its row has no
// merge function; code 51, A_XYZ, gives null although a merge name is written in its row.
PropMergeFunc zb_propdata_merge(PropCode code) {
    // Without this test a code of 0 or one above 228 would read outside rows and return whatever
    // lay there as a function to be called.
    if (code < 1 || code > ZB_NBUILTINPROPS) return nullptr;
    // Read from the row, so it does not reflect a mergefunc that was changed in the record after
    // the build.
    return rows[code - 1].merge;
}

}  // extern "C"

namespace {

// The record's text members are plain char pointers, while the rows hold string literals. The cast
// bridges the two without a copy, so the records share the literals: writing through such a
// pointer is undefined behaviour, and passing it to ZBfree would hand the allocator memory it
// never gave out. Code that wants another text in a record has to store a new pointer. A null
// column passes through as null.
char *str(const char *s) { return const_cast<char *>(s); }

// Returns a built-in record to its empty state: what a previous run left
// owned is released, the locks are destroyed.
void clear_record(zkit_propdef *d, bool used) {
    // On the first build the records are still the zeros of static storage, with nothing to
    // release and no lock ever initialised. Destroying an uninitialised pthread lock is undefined,
    // so this whole block must be skipped then. From the second build on each record has been
    // through zbp::init_record and the block has to run.
    if (used) {
        // Has to come before the memset at the end, which wipes the pointers through which owned
        // contents could still be reached. Left out, each rebuild would lose whatever had been
        // attached to the record since the last one.
        ZBresetPropertyDefinition(d);
        // The builder makes itemname point at a literal from the rows, which must not be freed.
        // The PS_OWNED bit is what tells an allocated name from such a literal, so code that
        // stores an allocated name in a record has to set the bit along with it. The test reads
        // the status after the reset above and before the memset clears it.
        if (d->pstatus & PS_OWNED) ZBfree(d->author.itemname);
        // POSIX leaves it undefined to destroy a lock that is held or to initialise one that is
        // already live. A rebuild therefore needs the old locks gone before the record is set up
        // again, and it must not run while another thread still holds or waits for one of them.
        pthread_rwlock_destroy(&d->rwmux);
        // Each of the four locks in the record needs its own destroy call. A lock added to the
        // record has to be added here as well, or a rebuild would overwrite it while it is live.
        pthread_mutex_destroy(&d->rwmodmux);
        pthread_mutex_destroy(&d->depmux);
        pthread_mutex_destroy(&d->refmux);
    }
    // The builder assigns only the members it has a value for, and the others, such as the
    // keywords, the identifiers and the category that the keyword query reads, have to be null or
    // zero afterwards. This line provides that on the first build as well as on later ones. The
    // cast to void pointer tells the compiler that clearing the structure bytewise is intended. It
    // must stay the last step, since the steps above read the record.
    std::memset(static_cast<void *>(d), 0, sizeof *d);
}

// Tells whether the records hold live locks and perhaps owned contents, which is what clear_record
// needs to know. It is set at the end of the first complete build and not reset in this file. It
// is a plain bool without a lock or an atomic, so two threads must not run zb_build_propdata at
// the same time.
bool built = false;

}  // namespace

// Fills propdata from rows, one record per row: clear the old record, link it to the next, copy
// the columns, set the status, let zbp::init_record finish it and store the hash of the name. It
// can be called again to return the built-in definitions to the state of the table, and changes
// made to the records since are then lost. It takes no lock itself and the records are half filled
// while it runs, so no other thread may be reading them. Nothing is returned, and no step's
// outcome is checked.
extern "C" void zb_build_propdata(void) {
    // The index serves three purposes: it picks the row, it picks the record, and with one added
    // it is the property code. The accessors above undo the same shift with code - 1, so the two
    // have to agree.
    for (int i = 0; i < ZB_NBUILTINPROPS; ++i) {
        // The records are filled where they stand, so a pointer to a built-in definition stays
        // valid over a rebuild and afterwards refers to the same property, although its contents
        // have been replaced.
        zkit_propdef *d = &propdata[i];
        // A reference to constant data: the numbers and enumerators are copied into the record
        // below, while the texts are only pointed to.
        const PropRow &r = rows[i];
        // Has to be the first thing done to the record, because it ends by zeroing it; anything
        // assigned earlier would be gone. The flag has the same value for all records of one run,
        // as it changes only after the loop.
        clear_record(d, built);
        // Index 0 is linked to index 1 and so on; index 227 gets null, so that a walk such as the
        // one in ZBqueryPropertyDatabase stops at the last built-in and does not enter the spare
        // record. The link can be set before the next record is filled, since only its address is
        // needed. A rebuild also cuts off whatever had been chained behind the last built-in
        // record, so such definitions have to be linked in again.
        d->next = i + 1 < ZB_NBUILTINPROPS ? &propdata[i + 1] : nullptr;
        // Index 0 becomes code 1, E_IDENT, and index 227 becomes code 228, E_CONNECTIVITY. No
        // record gets code 0, which the accessors above treat as out of range.
        d->pid = static_cast<PropCode>(i + 1);
        // Shared with the row, not copied, and therefore not to be freed; see the PS_OWNED test in
        // clear_record. The keyword query tries this text as it stands and again from its third
        // character, which works for the built-in names because each has a one-letter prefix and
        // an underscore.
        d->author.itemname = str(r.name);
        // The same text for all the built-in records, and one literal shared by them.
        d->author.version = str("1.0");
        // A constant and not the time of the build, so the records come out the same on each start
        // and on each rebuild.
        d->author.date = kBuiltinDate;
        // The keyword query matches its text against this member too. As all the built-in records
        // share one author text, a query that matches it returns each built-in property of the
        // requested class, and not just a few.
        d->author.author = str("ZORBEK developers");
        // Equal to the code in pid: both are the index plus one, so A_HCOUNT at index 23 has 24 in
        // both. They are set from the index separately, so a change of the numbering has to touch
        // both lines.
        d->author.regid = i + 1;
        // A literal 1 for each record; no row can switch its property off through the table.
        d->pvalid = 1;
        // Filled by three rows only, E_CAS, E_SMILES and E_GIF; the other records have null here,
        // so a reader has to be ready to fall back on the property name.
        d->pmenuname = str(r.menuname);
        // Enumerators and ints are copied by value, so changing them in a record later leaves the
        // table as it was, and the next build brings the original value back.
        d->outputmode = r.outputmode;
        // B_ORDER has 2 and the other records 4, so a threshold set between the two picks out
        // B_ORDER alone among the built-in properties.
        d->outputlevel = r.outputlevel;
        // Null for most records. The lengths and coordinates that do have a unit use A, as
        // B_LENGTH does, and the two angle properties B_ANGLE and B_TORSION_ANGLE use Degrees. The
        // unit is plain text here; nothing in the build converts a value by it.
        d->punit = str(r.unit);
        // The keyword query does not look at this member. A word that occurs only in a
        // description, such as wedge in that of A_HSPECIAL, does not make the query return the
        // property.
        d->pdescription = str(r.description);
        // Still text at this point, in the notation of the value type: -1 for the int M_NATOMS, a
        // row of hexadecimal digits for the 64-bit A_HASH. It is a column of its own beside the
        // default and can differ from it, as in A_FORMAL_CHARGE with default 0 and magic -99, or
        // be the same, as in A_XY with 123456.0 for both.
        d->pmagic = str(r.magic);
        // Also text, not yet a value. Several vector rows write it as a count, a colon and the
        // element value: A_XYZ has 3:123456.0 for its x, y and z, and A_BONDORDER_COUNT has 5:0.
        // Null means that the row states no default, which is not the same as the text 0.
        d->pdefault = str(r.defval);
        // The text members around it are to be read according to this type, which is why type,
        // default and magic come from the same row and are replaced together on each build.
        d->pvtype = r.vtype;
        // Copied as it stands; the loop does not derive it from the depend text or check one
        // against the other. A row whose mask lacks an edit code its sources react to would keep
        // an outdated value after such an edit, so a new dependency calls for a new look at the
        // mask.
        d->pinvalmode = r.invalmode;
        // Names only the direct sources, and those have sources in turn: A_HASHX depends on
        // A_HASH, that on A_HCOUNT among others, and that on A_ELEMENT, A_TYPE and B_TYPE. The
        // names are plain text, so a misspelt one goes unnoticed by the compiler. Null means that
        // the row declares no source, which is also the case for computed properties such as
        // A_SEQUENCE_NUMBER.
        d->pdepend = str(r.depend);
        // Values are parted by colons and the spellings of one value by commas. In A_FRAMEWORK,
        // ring:sidechain:linker counts 0, 1, 2, as its description says. A leading ^ goes with
        // flag values: in A_TYPE the entries stand for 0, 1, 2, 4, 8 and so on, so polymer, the
        // eighth, is 64. Some rows write the number out, as in undef=0. The order of the entries
        // thus carries their values, and a new one belongs at the end.
        d->penum = str(r.penum);
        // Read by ZBqueryPropertyDatabase for each record when it is asked for one class only.
        d->pobjclass = r.cls;
        // 2 for B_SEQUENCE_NUMBER, B_ATOMS, B_HASH, B_HASHS, B_HASHGROUP and B_STEREO_HASHGROUP,
        // and 1 for the other records. No row has 0, so a reader that divides or multiplies by it
        // gets a usable number for the built-in properties.
        d->pslotwidth = r.slotwidth;
        // 1 for each record but E_GIF, which has 4. The table does not try to rank the other
        // computations against each other, so equal costs say nothing about how long two of them
        // take.
        d->pcost = r.cost;
        // Given for each record whatever its type, so a string or bit property has a 4 here as
        // well; the number alone does not show that a property holds floating-point values.
        d->precision = r.precision;
        // Goes together with the name, module and function members set further down: a PF_DYNC
        // record has its module in computefuncobjectfile, and a PF_TCLSCRIPT record has no bound
        // computefunc. Changing the type of a record alone would leave those members describing
        // the old kind of function.
        d->pftype = r.ftype;
        // Recorded even where computefunc below is already bound, so the record can say by name
        // what computes it. It is null for properties that are stored only, such as E_IDENT.
        d->computefuncname = str(r.computename);
        // For A_XYZ this is the only trace of its merge function in the record, as mergefunc stays
        // null after the build.
        d->mergefuncname = str(r.mergename);
        // Set for E_CAS alone. No pointer is assigned for it in this function, so the name is all
        // that the build leaves behind.
        d->verifyfuncname = str(r.verifyname);
        // Set for E_GIF and A_COLOR, again without a pointer. Both have a parameters text, while
        // many other rows with parameters have no configure name, so the one does not imply the
        // other.
        d->configfuncname = str(r.configname);
        // Null for all but the two PF_DYNC rows: mod_a_xyz for A_XYZ and mod_e_gif for E_GIF.
        // E_GIF has a bound function as well, so a module name does not mean that computefunc is
        // null.
        d->computefuncobjectfile = str(r.module);
        // Taken from the row like the output members, but a separate setting: E_GIF happens to be
        // the exception in both.
        d->plogmode = r.logmode;
        // The current settings, as a list of names and values in turn. In "pathlength 30" of
        // B_HASH, pathlength is the name and 30 its value. The list has to keep an even number of
        // elements, which is why an empty value is written as {}.
        d->parameters = str(r.parameters);
        // Points at the same literal as parameters right after the build. The two part only when
        // parameters is given another pointer. Editing the text in place would change the defaults
        // along with the current settings, apart from being undefined for a literal, and freeing
        // one would leave the other dangling.
        d->default_parameters = str(r.parameters);
        // Each part is a name, a colon and a type, and the parts are separated by blanks: size:int
        // depth:int gives A_RING_SUBSTITUENT_SIZE two ints. The order matters, since the default
        // of such a record lists its parts by position, as the three 3:0 entries of E_CENTER do
        // for box, geo and mass. A_RESIDUE and B_TEXTLABEL are compound and yet have null here.
        d->subfields = str(r.subfields);
        // Set on each build, so a function put into the record at run time gives way to the one of
        // the table. For E_SCREEN, A_XYZ and E_CAS this stores null, and the record is left with
        // the name only until something else supplies the function.
        d->computefunc = r.compute;
        // Like computefunc it goes back to the table's entry on a rebuild. Null is the normal
        // case.
        d->mergefunc = r.merge;
        // An assignment and not an or, so the record starts with this status and no leftover bits.
        // Code that adds a bit later, such as PS_OWNED for an allocated name, must keep this one.
        // clear_record reads the same member when the next build takes the record down.
        d->pstatus = PS_BUILTIN;
        // Called when the columns and the status are in place but the name hash is still zero. No
        // lock is initialised in this loop itself, while clear_record destroys four of them on the
        // next build, so this call has to leave them initialised for that pairing to hold.
        // Dropping it, or calling it twice without a clear between, would break the pairing.
        zbp::init_record(d);
        // Hashes the name in the row, which is the text itemname points at. A lookup by hash has
        // to pass the same two further arguments to strhash, or it would compute another number
        // for the same name. The hash is not updated by itself: code that changes the name of a
        // record has to set it again.
        d->namehash = strhash(r.name, 1, ZB_MAXPROPNAME);
    }
    // The spare is not passed to clear_record, because the loop never gives it to zbp::init_record
    // and so it has no locks to destroy. Zeroing it on each build brings it back to null name and
    // null next should anything have written to it. It is not linked in: the last built-in record
    // already ends the chain.
    std::memset(static_cast<void *>(&propdata[ZB_NBUILTINPROPS]), 0, sizeof propdata[0]);
    // Set only after the whole loop. Were it set inside, the second record of the first build
    // would be treated as used, and its locks, never initialised, would be destroyed. It stays
    // true from here on, so each later call takes the release path for all 228 records.
    built = true;
    // Comes last, when each record is complete and the spare is zeroed. Anything that reacts to
    // the call by reading the definitions then finds the finished table; called any earlier, it
    // could meet cleared or half-filled records.
    zbp::definitions_changed();
}
