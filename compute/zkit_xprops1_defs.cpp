// The texts of the extra built-in property definitions, in registration
// order (codes 229 to 305), each with the compiled function that serves it.
#include "compute/zkit_xprops1_int.h"

namespace {

// Each text is a list of lines with a keyword and its value, quoted where it contains spaces. The
// nullptr at the end is required, because ZBinitExtraProps1 walks the lines until it meets one.
// For PF_C texts, FUNCNAME repeats the function that extra_definitions pairs with them. This first
// entry gets code 229.
const char *const def_d_ps_pages[] = {
    "NAME D_PS_PAGES",
    "DESCRIPTION \"Postscript dataset rendering\"",
    "MENUNAME \"PS Rendering\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_DATASET",
    "DEPENDS \"A_XY A_ELEMENT A_TYPE B_TYPE B_ORDER\"",
    "ATTACHMENT P_DATASET",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetD_PS_PAGES",
    nullptr};

// The five zeros of DEFAULT match the five SUBFIELDS one to one, so a new field needs a new
// default value. By the COMMENT line the case of the descriptor letter carries meaning: M and P
// are near, m and p long distance.
const char *const def_b_ring_substituent_pattern[] = {
    "NAME B_RING_SUBSTITUENT_PATTERN",
    "DESCRIPTION \"Pattern of ring substituents on ring bond\"",
    "MENUNAME \"Ring Substituent Pattern\"",
    "MAGIC 0",
    "DEFAULT \"0 0 0 0 0\"",
    "VALTYPE P_COMPOUND",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_RING",
    "DEPENDS \"A_LABEL_STEREO R_TYPE A_LABEL B_TYPE A_STEREOGENIC\"",
    "SUBFIELDS \"DESCRIPTOR:byte LIGATOM1A:int LIGATOM1B:int LIGATOM2A:int LIGATOM2B:int\"",
    "COMMENT \"M: low-label substituents cis (m: long distance), P: low-label substituents trans (p: long distance)\"",
    "ATTACHMENT P_BOND",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetB_RING_SUBSTITUENT_PATTERN",
    nullptr};

// Names the same three inputs as A_SUBSTITUENT_COUNT, and B_ORDER is not among them. INVAL_HADD is
// not in the invalidation list either.
const char *const def_a_hetero_substituent_count[] = {
    "NAME A_HETERO_SUBSTITUENT_COUNT",
    "DESCRIPTION \"Hetero substituent count\"",
    "MENUNAME \"Hetero Substituent Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_ELEMENT A_TYPE B_TYPE\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_HETERO_SUBSTITUENT_COUNT",
    nullptr};

// Differs from def_a_hetero_substituent_count only in name, texts and function; a change to inputs
// or invalidation here probably concerns both.
const char *const def_a_substituent_count[] = {
    "NAME A_SUBSTITUENT_COUNT",
    "DESCRIPTION \"Substituent count\"",
    "MENUNAME \"Substituent Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_ELEMENT A_TYPE B_TYPE\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_SUBSTITUENT_COUNT",
    nullptr};

// DEPENDS stands without quotes because it names a single property. INVAL_RING is listed since the
// input is B_RING_COUNT, which is ring data.
const char *const def_a_ring_bond_count[] = {
    "NAME A_RING_BOND_COUNT",
    "DESCRIPTION \"Ring bond count\"",
    "MENUNAME \"Ring Bond Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_BCHNGE|INVAL_RING",
    "DEPENDS B_RING_COUNT",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_RING_BOND_COUNT",
    nullptr};

// The stored byte is a position in the enumeration, counted from 0: none 0, s 1, sp3 2, sp2 3, sp
// 4, sp3d 5, sp3d2 6. The numbers do not rise with p character, so sp3 compares lower than sp2.
// Code should test for equality and not for order.
const char *const def_a_hybridization[] = {
    "NAME A_HYBRIDIZATION",
    "DESCRIPTION Hybridization",
    "MENUNAME Hybridization",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_TYPE A_ELEMENT B_TYPE B_ORDER A_ISAROMATIC A_FREE_ELECTRONS\"",
    "ENUMERATION \"none:s:sp3:sp2:sp:sp3d:sp3d2\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_HYBRIDIZATION",
    nullptr};

// Built on R_SIZE alone and invalidated by INVAL_RING alone. The default of 0 lies below any real
// ring size, so it can be told from a result.
const char *const def_a_smallest_ring[] = {
    "NAME A_SMALLEST_RING",
    "DESCRIPTION \"Smallest ring\"",
    "MENUNAME \"Smallest Ring\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_RING",
    "DEPENDS R_SIZE",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_SMALLEST_RING",
    nullptr};

// Lists INVAL_HADD, which the substituent counts above do not, and depends on types only, not on
// elements. A_GEOMETRY names this property as an input.
const char *const def_a_vertex_degree[] = {
    "NAME A_VERTEX_DEGREE",
    "DESCRIPTION \"Vertex degree\"",
    "MENUNAME \"Vertex Degree\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_HADD",
    "DEPENDS \"A_TYPE B_TYPE\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_VERTEX_DEGREE",
    nullptr};

// Carries a TIMEOUT, which few definitions of the set do. EXPORT is absent from its flags, unlike
// those of the neighbouring atom properties.
const char *const def_a_smiles_rank[] = {
    "NAME A_SMILES_RANK",
    "DESCRIPTION \"Unique SMILES ranking of atoms\"",
    "MENUNAME \"SMILES Rank\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_ELEMENT B_TYPE A_TYPE B_ORDER A_FORMAL_CHARGE\"",
    "ATTACHMENT P_ATOM",
    "FLAGS PORTABLE|TRUSTED",
    "TIMEOUT 15",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_SMILES_RANK",
    nullptr};

// Has no compute function, so the value must be written by other code. By its description -1 is a
// regular value here, for implicit atoms, and must not be taken for an index.
const char *const def_a_smiles_index[] = {
    "NAME A_SMILES_INDEX",
    "DESCRIPTION \"Atom index in SMILES string (-1 for implicit atoms)\"",
    "MENUNAME \"Smiles Index\"",
    "VALTYPE P_INT",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Colons part the values and commas the accepted names of one value: none 0, terminal 1, linear 2,
// trigonalplanar 3, tetrahedral 4, bipyramidal 5, sawhorse 6, tshaped 7, octahedral 8,
// squarepyramidal 9, squareplanar 10, other 11. MAGIC 11 is thus the same number as other. A new
// value put in the middle would renumber those after it.
const char *const def_a_geometry[] = {
    "NAME A_GEOMETRY",
    "DESCRIPTION \"Identifier for the geometry of an atom\"",
    "MENUNAME Geometry",
    "MAGIC 11",
    "DEFAULT 0",
    "ENUMERATION \"none:terminal,end,s:linear,sp:trigonalplanar,planar,sp2:tetrahedral,tetraeder,sp3:bipyramidal,tbp,trigonalbipyramidal,bipyramid,sp3d,dsp3:sawhorse,seesaw:tshaped,t-shaped:octahedral,octaeder,sp3d2,d2sp3:squarepyramidal:squareplanar,sp2d,dsp2:other\"",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_VERTEX_DEGREE A_FREE_ELECTRONS A_TYPE B_TYPE A_FORMAL_CHARGE A_ELEMENT A_ISAROMATIC A_PICENTER A_IUPAC_GROUP\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_GEOMETRY",
    nullptr};

// B_ORDER and B_ISAROMATIC are both inputs, so a change in aromaticity bears on the value even
// where the bond orders stay the same.
const char *const def_a_insaturation[] = {
    "NAME A_INSATURATION",
    "DESCRIPTION Insaturation",
    "MENUNAME Insaturation",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_TYPE B_TYPE B_ORDER B_ISAROMATIC\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_INSATURATION",
    nullptr};

// PF_TCLSCRIPT means that FUNCNAME names a script procedure and not a compiled function, so the
// entry in extra_definitions passes nullptr.
const char *const def_a_ssmatch[] = {
    "NAME A_SSMATCH",
    "DESCRIPTION Ssmatch",
    "MENUNAME Ssmatch",
    "VALTYPE P_INT",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_a_ssmatch",
    nullptr};

// Served by a script of its own, zb_a_ssmatch_count, and not derived from A_SSMATCH by any DEPENDS
// line.
const char *const def_a_ssmatch_count[] = {
    "NAME A_SSMATCH_COUNT",
    "DESCRIPTION \"Ssmatch count\"",
    "MENUNAME \"Ssmatch Count\"",
    "VALTYPE P_INT",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_a_ssmatch_count",
    nullptr};

// The bond counterpart of A_SSMATCH, with its own script procedure; the two share no code in their
// definitions.
const char *const def_b_ssmatch[] = {
    "NAME B_SSMATCH",
    "DESCRIPTION Ssmatch",
    "MENUNAME Ssmatch",
    "VALTYPE P_INT",
    "ATTACHMENT P_BOND",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_b_ssmatch",
    nullptr};

// A plain string slot on the ensemble: PF_NONE, no default and no invalidation line.
const char *const def_e_mereg[] = {
    "NAME E_MEREG",
    "DESCRIPTION Mereg",
    "MENUNAME Mereg",
    "VALTYPE P_STRING",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Built like def_e_mereg, with only the name and texts changed. The two are separate properties
// with separate codes, 244 and 245.
const char *const def_e_mireg[] = {
    "NAME E_MIREG",
    "DESCRIPTION Mireg",
    "MENUNAME Mireg",
    "VALTYPE P_STRING",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// The one image or model text here that reads A_XYZ and not A_XY. Neither PORTABLE nor EXPORT is
// among its flags.
const char *const def_e_vrml[] = {
    "NAME E_VRML",
    "DESCRIPTION \"VRML scene of molecular ensemble\"",
    "MENUNAME \"VRML Model\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE",
    "DEPENDS \"A_XYZ A_ELEMENT A_TYPE B_TYPE B_ORDER\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_VRML",
    nullptr};

// P_XYZVEC may be unknown at start-up. ZBinitExtraProps1 then passes VALTYPE P_UNKNOWN in a copy
// of these lines, so the property is registered and keeps its code 247 even so.
const char *const def_a_trajectory[] = {
    "NAME A_TRAJECTORY",
    "DESCRIPTION Trajectory",
    "MENUNAME Trajectory",
    "VALTYPE P_XYZVEC",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Has no function and no default: a group has a name only after one is stored.
const char *const def_g_name[] = {
    "NAME G_NAME",
    "DESCRIPTION Name",
    "MENUNAME Name",
    "VALTYPE P_STRING",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Positions count from 0, for example none 0, superatom 1, multigroup 2, sru 3, datagroup 13 and
// fgroup 19. Short forms such as sup or dat are second names of the same value. Stored numbers
// depend on this order, so new kinds belong at the end.
const char *const def_g_type[] = {
    "NAME G_TYPE",
    "DESCRIPTION Type",
    "MENUNAME Type",
    "VALTYPE P_INT",
    "ENUMERATION \"none,non:superatom,sup:multigroup,mul:sru:monomer,mon:mer:copolymer,cop:crosslink,cro:modification,mod:graft,gra:component,com:mixture,mix:formulation,for:datagroup,dat:anypolymer,any:generic,gen:stereo,ste:query,que:match,mat:fgroup,fg\"",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// DEFAULT has one element for each of the 15 SUBFIELDS, in the same order: the braced pair is the
// single value of coords, the twelfth field, and the two -1 values at the end are minmultiplier
// and maxmultiplier. A field inserted in one line without the other would shift all later
// defaults. INVAL_NEVER keeps stored data through structure changes.
const char *const def_g_sgroup[] = {
    "NAME G_SGROUP",
    "DESCRIPTION Sgroup",
    "MENUNAME Sgroup",
    "DEFAULT \"0 0 0 0 {} {} {} {} 0 {} {} {123456.0 123456.0} {} -1 -1\"",
    "VALTYPE P_COMPOUND",
    "INVALIDATION INVAL_NEVER",
    "SUBFIELDS \"type:int subtype:int connectivity:int label:int text:string bracket1:xyvec bracket2:xyvec name:string fieldtype:int units:string data:stringvec coords:floatpair class:string minmultiplier:int maxmultiplier:int\"",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetG_SGROUP",
    nullptr};

// Two fields, a number and an integer vector that can hold any count of members. There is no
// DEFAULT line and no function, so it exists only where it was stored.
const char *const def_g_rgroup[] = {
    "NAME G_RGROUP",
    "DESCRIPTION Rgroup",
    "MENUNAME Rgroup",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"number:int members:intvec\"",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Keeps its limits as one floatpair, range, and the objects it applies to as an integer vector,
// alist. Like G_RGROUP it has no function behind it.
const char *const def_g_constraint[] = {
    "NAME G_CONSTRAINT",
    "DESCRIPTION Constraint",
    "MENUNAME Constraint",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"type:int range:floatpair name:string color:string comment:string flag:boolean alist:intvec\"",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// The number before the colon is the vector length, so the default is a vector of four. A_FLAGS is
// an input beside A_XY, so the extent can change without any atom moving.
const char *const def_g_xyextent[] = {
    "NAME G_XYEXTENT",
    "DESCRIPTION Xyextent",
    "MENUNAME Xyextent",
    "MAGIC \"4:-1\"",
    "DEFAULT \"4:\"",
    "VALTYPE P_FLOATVEC",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_XY A_FLAGS\"",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetG_XYEXTENT",
    nullptr};

// Has an invalidation list but no DEPENDS line: nothing in the text tells which properties
// ZBgetG_SIZE reads.
const char *const def_g_size[] = {
    "NAME G_SIZE",
    "DESCRIPTION Size",
    "MENUNAME Size",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_GROUP",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetG_SIZE",
    nullptr};

// Written as XML, the other form that the definition reader is given. Here the value type is an
// attribute and no line starts with VALTYPE, so the P_UNKNOWN replacement in ZBinitExtraProps1
// never applies to such texts. The enumeration order is fixed by ZBgetM_CHIRALITY, which writes
// none 0, meso 1, unspecified 2, chiral 3 and contradictory 4.
const char *const def_m_chirality[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"M_CHIRALITY\" objclass=\"mol\" datatype=\"P_BYTE\">",
    "	<version>1.0</version>",
    "	<description>Chirality</description>",
    "	<enumeration>none:meso:unspecified:chiral:contradictory</enumeration>",
    "	<default>-1</default>",
    "	<magic>-1</magic>",
    "	<flags>TRUSTED|PORTABLE|EXPORT</flags>",
    "	<invalidation>INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD</invalidation>",
    "	<menuname>Chirality</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"1\">",
    "		<function class=\"compute\" name=\"ZBgetM_CHIRALITY\" type=\"builtin\"/>",
    "	</functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// Must keep the same enumeration as def_m_chirality, because ZBgetE_CHIRALITY copies the highest
// molecule value unchanged. DEFAULT -1 is also what it stores for an ensemble without molecules,
// so -1 lies outside the named values.
const char *const def_e_chirality[] = {
    "NAME E_CHIRALITY",
    "DESCRIPTION Chirality",
    "MENUNAME Chirality",
    "MAGIC -1",
    "DEFAULT -1",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ENUMERATION \"none:meso:unspecified:chiral:contradictory\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_CHIRALITY",
    nullptr};

// Counted from 0: undefined 0, reagent 1, product 2, solvent 3, catalyst 4, intermediate 5,
// impurity 6, byproduct 7, agent 8. Educt and reactant are further names of value 1, while agent
// is a value of its own and not a synonym of reagent.
const char *const def_e_reaction_role[] = {
    "NAME E_REACTION_ROLE",
    "DESCRIPTION \"Reaction role\"",
    "MENUNAME \"Reaction Role\"",
    "VALTYPE P_BYTE",
    "ENUMERATION \"undefined,undef,none:reagent,educt,reactant:product:solvent:catalyst:intermediate:impurity:byproduct:agent\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Unlike G_NAME, which can only be stored, a reaction name can also be worked out, by the script
// zb_x_name.
const char *const def_x_name[] = {
    "NAME X_NAME",
    "DESCRIPTION Name",
    "MENUNAME Name",
    "VALTYPE P_STRING",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_x_name",
    nullptr};

// A vector of strings, so several comment lines stay separate and need no joining or splitting.
const char *const def_x_comment[] = {
    "NAME X_COMMENT",
    "DESCRIPTION Comment",
    "MENUNAME Comment",
    "VALTYPE P_STRINGVEC",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// P_COMPOUNDVEC holds a list of records with the four SUBFIELDS each, so a new step is added as a
// further record and earlier ones stay.
const char *const def_x_history[] = {
    "NAME X_HISTORY",
    "DESCRIPTION History",
    "MENUNAME History",
    "VALTYPE P_COMPOUNDVEC",
    "SUBFIELDS \"date:date user:string action:string program:string\"",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Has a script function but no invalidation line, although its value is a text form of the
// reaction.
const char *const def_x_smiles[] = {
    "NAME X_SMILES",
    "DESCRIPTION \"Reaction SMIRKS\"",
    "MENUNAME Smiles",
    "VALTYPE P_STRING",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_x_smiles",
    nullptr};

// The two fields offset and bytes are long while the record and line numbers are int, which leaves
// room for positions in large files. Code that copies the record must not narrow those two.
const char *const def_x_file[] = {
    "NAME X_FILE",
    "DESCRIPTION File",
    "MENUNAME File",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"name:string frec:int line:int format:string lrec:int offset:long bytes:long\"",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Set up like X_SMILES but served by its own procedure, zb_x_smirks, so the two strings can differ
// for the same reaction.
const char *const def_x_smirks[] = {
    "NAME X_SMIRKS",
    "DESCRIPTION \"Transform for a reaction\"",
    "MENUNAME Smirks",
    "VALTYPE P_STRING",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_x_smirks",
    nullptr};

// Without a DEPENDS line; ZBgetR_PI_ELECTRON_COUNT requests what it needs itself. MAGIC -1 is also
// the number that function stores for a ring with a member whose A_TYPE is not 1.
const char *const def_r_pi_electron_count[] = {
    "NAME R_PI_ELECTRON_COUNT",
    "DESCRIPTION \"Pi electron count\"",
    "MENUNAME \"Pi Electron Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_RING",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetR_PI_ELECTRON_COUNT",
    nullptr};

// MAGIC and DEFAULT are written as 16 hexadecimal digits, the full width of P_UINT64, with no 0x
// in front. Default and magic value are the two ends of the range.
const char *const def_e_hashiy[] = {
    "NAME E_HASHIY",
    "DESCRIPTION Hashiy",
    "MENUNAME Hashiy",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_HASHIY",
    nullptr};

// The stereo counterpart of E_HASHIY with a function of its own. Both list INVAL_STEREO.
const char *const def_e_hashisy[] = {
    "NAME E_HASHISY",
    "DESCRIPTION \"Perturbed ensemble stereo hashcode, with isotope labelling\"",
    "MENUNAME Hashisy",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_HASHISY",
    nullptr};

// Only the ensemble form, E_HASHIY, has a compute function. This one is PF_NONE, so its table
// entry holds nullptr, and it has no invalidation list.
const char *const def_m_hashiy[] = {
    "NAME M_HASHIY",
    "DESCRIPTION Hashiy",
    "MENUNAME Hashiy",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Stands to E_HASHISY as M_HASHIY does to E_HASHIY: same value type, MAGIC and DEFAULT, but no
// function to compute it.
const char *const def_m_hashisy[] = {
    "NAME M_HASHISY",
    "DESCRIPTION Hashisy",
    "MENUNAME Hashisy",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// P_SHORT limits the group number to 16 bits. No default is given and nothing computes it, so the
// groups come from stored data.
const char *const def_a_stereo_group[] = {
    "NAME A_STEREO_GROUP",
    "DESCRIPTION \"Stereo group\"",
    "MENUNAME \"Stereo Group\"",
    "VALTYPE P_SHORT",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// The byte is a position: none 0, acidic 1, donor 2, acceptor 3, basic 4. The script has to return
// values that fit this order, and one atom can hold only one of the roles.
const char *const def_a_hydrogen_bonding[] = {
    "NAME A_HYDROGEN_BONDING",
    "DESCRIPTION \"Hydrogen bonding\"",
    "MENUNAME \"Hydrogen Bonding\"",
    "VALTYPE P_BYTE",
    "ENUMERATION \"none:acidic:donor:acceptor:basic\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_a_hydrogen_bonding",
    nullptr};

// INVAL_NEVER matters here. The marks are set from outside, and ZBgetA_IMPLICIT writes 0 for every
// atom, so if a structure change dropped the values, the next computation would wipe out which
// atoms were added automatically. A_IMPLICIT_HCOUNT and A_DEGREE build on the marks.
const char *const def_a_implicit[] = {
    "NAME A_IMPLICIT",
    "DESCRIPTION \"Atom added automatically (a stored mark)\"",
    "MENUNAME Implicit",
    "DEFAULT 0",
    "VALTYPE P_BOOL",
    "INVALIDATION INVAL_NEVER",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_IMPLICIT",
    nullptr};

// The marks it counts are never invalidated, but the count itself is, among others by INVAL_HADD,
// so it is worked out anew from the marks that are then present.
const char *const def_a_implicit_hcount[] = {
    "NAME A_IMPLICIT_HCOUNT",
    "DESCRIPTION \"Implicit hcount\"",
    "MENUNAME \"Implicit Hcount\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_IMPLICIT_HCOUNT",
    nullptr};

// A bit vector computed by a script; DEFAULT uses the same length and colon notation as the float
// vectors, here with length 0.
const char *const def_e_no_hydrogen_screen[] = {
    "NAME E_NO_HYDROGEN_SCREEN",
    "DESCRIPTION \"Screening bits for superstructure search\"",
    "MENUNAME \"No Hydrogen Screen\"",
    "DEFAULT \"0:0\"",
    "VALTYPE P_BITVEC",
    "DEPENDS \"A_ELEMENT A_TYPE B_TYPE B_ORDER\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_TCLSCRIPT",
    "FUNCNAME zb_e_no_hydrogen_screen",
    nullptr};

// The one name whose first letter does not show its class: objclass is ens. The count attribute of
// fields states 4 and has to follow the number of field lines. INVAL_NEVER suits reference data
// that does not depend on the structure.
const char *const def_z_isotope_data[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"Z_ISOTOPE_DATA\" objclass=\"ens\" datatype=\"P_COMPOUNDVEC\">",
    "	<version>1.0</version>",
    "	<description>Isotope data</description>",
    "	<fields count=\"4\">",
    "		<field name=\"isotope\" datatype=\"int\"/>",
    "		<field name=\"weight\" datatype=\"double\"/>",
    "		<field name=\"abundance\" datatype=\"double\"/>",
    "		<field name=\"halflife\" datatype=\"double\"/>",
    "	</fields>",
    "	<flags>TRUSTED|PORTABLE|EXPORT</flags>",
    "	<invalidation>INVAL_NEVER</invalidation>",
    "	<menuname>Isotope Data</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"0\"></functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// ZBgetM_NRINGS counts every listed ring whose atoms all lie in the molecule, whatever its R_TYPE,
// so the figure depends on which rings the ensemble holds at that time.
const char *const def_m_nrings[] = {
    "NAME M_NRINGS",
    "DESCRIPTION Nrings",
    "MENUNAME Nrings",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_INT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetM_NRINGS",
    nullptr};

// All four parameters are name and value pairs in one string. The invalidation list includes the
// two INVAL_3D flags although the only input is A_XY. P_XYVEC goes through the same check for a
// known value type as P_XYZVEC.
const char *const def_a_voronoi_polygon[] = {
    "NAME A_VORONOI_POLYGON",
    "DESCRIPTION \"Voronoi polygon\"",
    "MENUNAME \"Voronoi Polygon\"",
    "VALTYPE P_XYVEC",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_MERGE|INVAL_3DRELATIVE|INVAL_3DABSOLUTE|INVAL_HADD",
    "DEPENDS \"A_XY\"",
    "PARAMETERS \"polygonsonly 1 adddummies 1 extradummies 1 debug 0\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_VORONOI_POLYGON",
    nullptr};

// 18 fields in one record, from the query text through paging and hit counts to the external
// identifiers. It is only stored, never computed, so a reader has to expect tables without it.
const char *const def_t_query[] = {
    "NAME T_QUERY",
    "DESCRIPTION Query",
    "MENUNAME Query",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"query:string retrieve:string timeout:int maxhits:int date:date startpos:int endpos:int nhits:int nexamined:int querytime:double eof:boolean comment:string displayquery:string file:string parameters:string webenv:string extid:string extdb:string\"",
    "ATTACHMENT P_TABLE",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Has just two of the fields of T_QUERY. Displayquery is the second field here but the thirteenth
// there, so code serving both should go by field name and not by position.
const char *const def_f_query[] = {
    "NAME F_QUERY",
    "DESCRIPTION Query",
    "MENUNAME Query",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"query:string displayquery:string\"",
    "ATTACHMENT P_FILE",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// INVAL_NEVER means that no structure change drops the picture. With a new query in T_QUERY,
// nothing in this text causes a redraw.
const char *const def_t_query_gif[] = {
    "NAME T_QUERY_GIF",
    "DESCRIPTION \"Depiction of query used to generate table\"",
    "MENUNAME \"Query Gif\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_NEVER",
    "ATTACHMENT P_TABLE",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetT_QUERY_GIF",
    nullptr};

// The file counterpart of T_QUERY_GIF. Its description speaks of the last query, yet INVAL_NEVER
// ties the picture to no event that would renew it.
const char *const def_f_query_gif[] = {
    "NAME F_QUERY_GIF",
    "DESCRIPTION \"Depiction of last query executed on file\"",
    "MENUNAME \"Query Gif\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_NEVER",
    "ATTACHMENT P_FILE",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetF_QUERY_GIF",
    nullptr};

// A single stored bit that marks the ensemble. In spite of the like name it shares nothing with
// the records T_QUERY and F_QUERY.
const char *const def_e_query[] = {
    "NAME E_QUERY",
    "DESCRIPTION Query",
    "MENUNAME Query",
    "VALTYPE P_BIT",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Separate from A_VERTEX_DEGREE: it also depends on A_IMPLICIT and takes the parameter
// ignorequeryatoms, 0 unless changed. Values computed under different parameters are not
// comparable.
const char *const def_a_degree[] = {
    "NAME A_DEGREE",
    "DESCRIPTION Degree",
    "MENUNAME Degree",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_TYPE B_TYPE A_IMPLICIT\"",
    "PARAMETERS \"ignorequeryatoms 0\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_DEGREE",
    nullptr};

// Needs ring data for atoms, bonds and rings, yet INVAL_RING is not in its list; atom and bond
// changes are what drop it. TIMEOUT 2 is far tighter than the 15 of A_SMILES_RANK.
const char *const def_a_bridgehead[] = {
    "NAME A_BRIDGEHEAD",
    "DESCRIPTION \"Flag indicating atom is bridgehead\"",
    "MENUNAME Bridgehead",
    "DEFAULT 0",
    "VALTYPE P_BOOL",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE",
    "DEPENDS \"A_RING_COUNT B_RING_COUNT B_TYPE R_TYPE\"",
    "ATTACHMENT P_ATOM",
    "TIMEOUT 2",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_BRIDGEHEAD",
    nullptr};

// In XML the inputs are given one by one as propertyreferences, the counterpart of DEPENDS. The
// invalidation names are the long forms, INVAL_ATOMCHANGE and the like, where most texts here
// write INVAL_ACHNGE, so a search for one form misses the other.
const char *const def_m_gif[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"M_GIF\" objclass=\"mol\" datatype=\"P_DISKFILE\">",
    "	<version>1.0</version>",
    "	<description>A 2D-plot of the structure as a GIF or PNG file</description>",
    "	<flags>PORTABLE</flags>",
    "	<invalidation>INVAL_ATOMCHANGE|INVAL_BONDCHANGE|INVAL_STEREOCHANGE|INVAL_MERGE|INVAL_HADD</invalidation>",
    "	<propertyreferences>",
    "		<reference class=\"input\">A_XY</reference>",
    "		<reference class=\"input\">A_TYPE</reference>",
    "		<reference class=\"input\">B_TYPE</reference>",
    "		<reference class=\"input\">B_ORDER</reference>",
    "		<reference class=\"input\">A_COLOR</reference>",
    "		<reference class=\"input\">B_FLAGS</reference>",
    "		<reference class=\"input\">A_FLAGS</reference>",
    "		<reference class=\"input\">A_ANNOTATION</reference>",
    "		<reference class=\"input\">A_ELEMENT</reference>",
    "	</propertyreferences>",
    "	<menuname>GIF/PNG Image File</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"1\">",
    "		<function class=\"compute\" name=\"ZBgetM_GIF\" type=\"builtin\"/>",
    "	</functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// Two floatpair fields, each holding a point as a pair, so the record has two values and not four.
const char *const def_x_arrow[] = {
    "NAME X_ARROW",
    "DESCRIPTION Arrow",
    "MENUNAME Arrow",
    "VALTYPE P_COMPOUND",
    "SUBFIELDS \"start:floatpair end:floatpair\"",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Lists INVAL_REACTION besides atom and bond events, because a picture of a reaction is also out
// of date when its make-up changes.
const char *const def_x_gif[] = {
    "NAME X_GIF",
    "DESCRIPTION \"GIF/PNG reaction depiction\"",
    "MENUNAME \"Reaction Image\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ATOMCHANGE|INVAL_BONDCHANGE|INVAL_STEREOCHANGE|INVAL_ATOM|INVAL_BOND|INVAL_REACTION",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetX_GIF",
    nullptr};

// P_DICTIONARY leaves the keys open, so no SUBFIELDS line is needed and new entries do not touch
// this definition.
const char *const def_x_metadata[] = {
    "NAME X_METADATA",
    "DESCRIPTION Metadata",
    "MENUNAME Metadata",
    "VALTYPE P_DICTIONARY",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Names the same nine inputs as M_GIF, in the same order. When a drawing function comes to read
// one more property, each image text needs it added on its own, as nothing is shared between them.
const char *const def_e_eps_image[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"E_EPS_IMAGE\" objclass=\"ens\" datatype=\"P_DISKFILE\">",
    "	<version>1.0</version>",
    "	<description>A 2D-plot of the structure as EPS image file</description>",
    "	<flags>TRUSTED</flags>",
    "	<invalidation>INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD</invalidation>",
    "	<propertyreferences>",
    "		<reference class=\"input\">A_XY</reference>",
    "		<reference class=\"input\">A_TYPE</reference>",
    "		<reference class=\"input\">B_TYPE</reference>",
    "		<reference class=\"input\">B_ORDER</reference>",
    "		<reference class=\"input\">A_COLOR</reference>",
    "		<reference class=\"input\">B_FLAGS</reference>",
    "		<reference class=\"input\">A_FLAGS</reference>",
    "		<reference class=\"input\">A_ANNOTATION</reference>",
    "		<reference class=\"input\">A_ELEMENT</reference>",
    "	</propertyreferences>",
    "	<menuname>EPS Image</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"1\">",
    "		<function class=\"compute\" name=\"ZBgetE_EPS_IMAGE\" type=\"builtin\"/>",
    "	</functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// Reads A_SYMBOL where the GIF and EPS texts read A_ELEMENT, so a changed atom symbol concerns
// this picture but not those.
const char *const def_e_emf_image[] = {
    "NAME E_EMF_IMAGE",
    "DESCRIPTION \"Metafile WIN32 structure drawing\"",
    "MENUNAME \"EMF Image\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_XY A_TYPE B_TYPE B_ORDER A_COLOR A_ANNOTATION B_FLAGS A_FLAGS A_SYMBOL\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_EMF_IMAGE",
    nullptr};

// Not the exact molecule form of E_EMF_IMAGE: it names A_ELEMENT and not A_SYMBOL, uses the long
// invalidation names and has other flags.
const char *const def_m_emf_image[] = {
    "NAME M_EMF_IMAGE",
    "DESCRIPTION \"A 2D-plot of the structure as a WMF or EMF file\"",
    "MENUNAME \"EMF/WMF Image File\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ATOMCHANGE|INVAL_BONDCHANGE|INVAL_STEREOCHANGE|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_XY A_TYPE B_TYPE B_ORDER A_COLOR B_FLAGS A_FLAGS A_ANNOTATION A_ELEMENT\"",
    "ATTACHMENT P_MOL",
    "FLAGS PORTABLE",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetM_EMF_IMAGE",
    nullptr};

// Has no DEPENDS line and covers more events than the EPS text, with INVAL_ATOM and INVAL_BOND,
// but leaves out INVAL_HADD.
const char *const def_e_mif_image[] = {
    "NAME E_MIF_IMAGE",
    "DESCRIPTION \"Ensemble image in MIF FrameMaker format\"",
    "MENUNAME \"MIF Image\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ATOMCHANGE|INVAL_BONDCHANGE|INVAL_STEREOCHANGE|INVAL_MERGE|INVAL_ATOM|INVAL_BOND",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_MIF_IMAGE",
    nullptr};

// The ensemble counterpart of X_METADATA, with the same open dictionary type; only the attachment
// and name differ.
const char *const def_e_metadata[] = {
    "NAME E_METADATA",
    "DESCRIPTION Metadata",
    "MENUNAME Metadata",
    "VALTYPE P_DICTIONARY",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Twelve floats make three rectangles of four: elements 0 to 3 for the complete reaction, 4 to 7
// for the reagents and 8 to 11 for the products. The length 12 in MAGIC and DEFAULT has to agree
// with the number of SUBFIELDS.
const char *const def_x_xyextent[] = {
    "NAME X_XYEXTENT",
    "DESCRIPTION \"Reaction plot coordinate rectangles (complete reaction,reagents,products)\"",
    "MENUNAME Xyextent",
    "MAGIC \"12:0\"",
    "DEFAULT \"12:0\"",
    "VALTYPE P_FLOATVEC",
    "INVALIDATION INVAL_MERGE|INVAL_REACTION",
    "SUBFIELDS \"xmin:float xmax:float ymim:float ymax:float rxmin:float rxmax:float rymin:float rymax:float pxmin:float pxmax:float pymin:float pymax:float\"",
    "ATTACHMENT P_REACTION",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetX_XYEXTENT",
    nullptr};

// Inputs, invalidation and flags are the same as in def_e_emf_image; only the name, texts and
// function differ, so changes to one usually need a look at the other.
const char *const def_e_pict_image[] = {
    "NAME E_PICT_IMAGE",
    "DESCRIPTION \"PICT format structure drawing\"",
    "MENUNAME \"PICT Image\"",
    "VALTYPE P_DISKFILE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "DEPENDS \"A_XY A_TYPE B_TYPE B_ORDER A_COLOR A_ANNOTATION B_FLAGS A_FLAGS A_SYMBOL\"",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_PICT_IMAGE",
    nullptr};

// Writes its flags in lower case, so it relies on a reader that accepts them in that form. The
// invalidation list is shorter than that of the EPS text: INVAL_MERGE and INVAL_HADD are absent.
const char *const def_e_svg_image[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"E_SVG_IMAGE\" objclass=\"ens\" datatype=\"P_DISKFILE\">",
    "	<version>1.0</version>",
    "	<description>Ensemble image in SVG vector format</description>",
    "	<flags>trusted|portable|export</flags>",
    "	<invalidation>INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO</invalidation>",
    "	<menuname>SVG Image</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"1\">",
    "		<function class=\"compute\" name=\"ZBgetE_SVG_IMAGE\" type=\"builtin\"/>",
    "	</functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// P_STRING keeps the drawing in the value itself, where the other pictures are a P_DISKFILE.
// INVAL_STEREO is not listed, so a change of stereo data alone leaves the text as it was.
const char *const def_e_ascii_image[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
    "<property name=\"E_ASCII_IMAGE\" objclass=\"ens\" datatype=\"P_STRING\">",
    "	<version>1.0</version>",
    "	<description>three lines: &quot;Ascii</description>",
    "	<flags>trusted|portable|export</flags>",
    "	<invalidation>INVAL_ACHNGE|INVAL_BCHNGE</invalidation>",
    "	<menuname>Ascii rendering</menuname>",
    "	<outputmode>P_OUT_STD</outputmode>",
    "	<functions count=\"1\">",
    "		<function class=\"compute\" name=\"ZBgetE_ASCII_IMAGE\" type=\"builtin\"/>",
    "	</functions>",
    "	<parameters count=\"0\"/>",
    "</property>",
    nullptr};

// The result is a P_SHORT, written once per ensemble. Only aromatic rings with bit 2 in R_TYPE are
// counted, so it can be lower than the number of aromatic rings in the list.
const char *const def_e_aroring_count[] = {
    "NAME E_ARORING_COUNT",
    "DESCRIPTION \"Aroring count\"",
    "MENUNAME \"Aroring Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_SHORT",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_ARORING_COUNT",
    nullptr};

// Unlike the HASHIY and HASHISY pairs, the ensemble and the molecule form each have a compute
// function.
const char *const def_e_racemic_stereo_hash[] = {
    "NAME E_RACEMIC_STEREO_HASH",
    "DESCRIPTION \"Racemic stereo hash\"",
    "MENUNAME \"Racemic Stereo Hash\"",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_RACEMIC_STEREO_HASH",
    nullptr};

// Carries the full invalidation list, which M_HASHIY and M_HASHISY lack: a value that can be
// computed again may be dropped.
const char *const def_m_racemic_stereo_hash[] = {
    "NAME M_RACEMIC_STEREO_HASH",
    "DESCRIPTION \"Racemic stereo hash\"",
    "MENUNAME \"Racemic Stereo Hash\"",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_UINT64",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetM_RACEMIC_STEREO_HASH",
    nullptr};

// The value type is P_IDX and not P_UINT64 as in the two hashes before it, so the values should
// not be handled as hash codes.
const char *const def_m_racemic_stereo_hash_group[] = {
    "NAME M_RACEMIC_STEREO_HASH_GROUP",
    "DESCRIPTION \"Racemic stereo hash group\"",
    "MENUNAME \"Racemic Stereo Hash Group\"",
    "MAGIC FFFFFFFFFFFFFFFF",
    "DEFAULT 0000000000000000",
    "VALTYPE P_IDX",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_MOL",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetM_RACEMIC_STEREO_HASH_GROUP",
    nullptr};

// PARAMETERS and DEFAULTPARAMS both say full, the last choice that ZBgetA_RING_SIZE_BITS knows:
// every listed ring up to size 63 counts, and sizes 3 to 6 are searched for in addition. The mask
// needs all of P_UINT64, since bit 63 stands for a 63-membered ring.
const char *const def_a_ring_size_bits[] = {
    "NAME A_RING_SIZE_BITS",
    "DESCRIPTION \"Bit mask for ring sizes the atom participates in\"",
    "MENUNAME \"Ring Size Bits\"",
    "DEFAULT 0",
    "VALTYPE P_UINT64",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_RING_SIZE_BITS",
    "PARAMETERS \"ringset full\"",
    "DEFAULTPARAMS \"ringset full\"",
    nullptr};

// A byte is ample, as the count cannot exceed the number of bonds of the atom. It follows
// B_ISAROMATIC, which ZBgetA_AROBOND_COUNT requests itself, so no DEPENDS line names it.
const char *const def_a_arobond_count[] = {
    "NAME A_AROBOND_COUNT",
    "DESCRIPTION \"Arobond count\"",
    "MENUNAME \"Arobond Count\"",
    "MAGIC -1",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetA_AROBOND_COUNT",
    nullptr};

// ZBgetE_SMARTS only calls ZBgetE_SMILES, so these parameters, smarts 1 among them, are all that
// sets the result apart from a SMILES string. The list is read as name and value in turn, which is
// why queryhatoms needs its empty braces. PARAMETERS and DEFAULTPARAMS are equal and have to be
// edited together.
const char *const def_e_smarts[] = {
    "NAME E_SMARTS",
    "DESCRIPTION \"Encoded structure in SMARTS format\"",
    "MENUNAME Smarts",
    "VALTYPE P_STRING",
    "INVALIDATION INVAL_ACHNGE|INVAL_BCHNGE|INVAL_STEREO|INVAL_MERGE|INVAL_HADD",
    "ATTACHMENT P_ENS",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_C",
    "FUNCNAME ZBgetE_SMARTS",
    "PARAMETERS \"usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 1 usehcount 1 singleringupdownbond 1 useexplicith 1 queryhatoms {} checkstereo 1 hideautoh 1\"",
    "DEFAULTPARAMS \"usearo 1 unique 0 usestereo 1 usesuperatom 0 useisotope 1 usemapping 1 usestereogroup 0 smarts 1 usehcount 1 singleringupdownbond 1 useexplicith 1 queryhatoms {} checkstereo 1 hideautoh 1\"",
    nullptr};

// Positions are none 0, matched 1, changed 2 and new 3. DEFAULT 0 therefore reads as none for
// atoms that no transform has touched.
const char *const def_a_transform_status[] = {
    "NAME A_TRANSFORM_STATUS",
    "DESCRIPTION \"Transform status\"",
    "MENUNAME \"Transform Status\"",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "ENUMERATION \"none:matched:changed:new\"",
    "ATTACHMENT P_ATOM",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

// Uses the same enumeration as A_TRANSFORM_STATUS, so one set of numbers serves atoms and bonds;
// keep the two in step. As the last entry of the table it gets code 305.
const char *const def_b_transform_status[] = {
    "NAME B_TRANSFORM_STATUS",
    "DESCRIPTION \"Transform status\"",
    "MENUNAME \"Transform Status\"",
    "DEFAULT 0",
    "VALTYPE P_BYTE",
    "ENUMERATION \"none:matched:changed:new\"",
    "ATTACHMENT P_BOND",
    "FLAGS TRUSTED|PORTABLE|EXPORT",
    "FUNCTYPE PF_NONE",
    nullptr};

}  // namespace

// Registered from top to bottom, so the place of an entry settles its code: the first is 229 and
// the 77th is 305. Moving or inserting an entry renumbers all that follow, including constants
// such as kA_IMPLICIT. Even one added at the end shifts M_HEAVY_ATOM_COUNT and P_CLASS, which are
// registered after the loop. ZB_NEXTRAPROPS must equal the number of entries: a larger value
// leaves empty ones whose null line list the loop would follow. The function is nullptr for
// PF_NONE and PF_TCLSCRIPT texts.
const zb18::ExtraDefinition zb18::extra_definitions[ZB_NEXTRAPROPS] = {
    {"D_PS_PAGES", def_d_ps_pages, ZBgetD_PS_PAGES},
    {"B_RING_SUBSTITUENT_PATTERN", def_b_ring_substituent_pattern, ZBgetB_RING_SUBSTITUENT_PATTERN},
    {"A_HETERO_SUBSTITUENT_COUNT", def_a_hetero_substituent_count, ZBgetA_HETERO_SUBSTITUENT_COUNT},
    {"A_SUBSTITUENT_COUNT", def_a_substituent_count, ZBgetA_SUBSTITUENT_COUNT},
    {"A_RING_BOND_COUNT", def_a_ring_bond_count, ZBgetA_RING_BOND_COUNT},
    {"A_HYBRIDIZATION", def_a_hybridization, ZBgetA_HYBRIDIZATION},
    {"A_SMALLEST_RING", def_a_smallest_ring, ZBgetA_SMALLEST_RING},
    {"A_VERTEX_DEGREE", def_a_vertex_degree, ZBgetA_VERTEX_DEGREE},
    {"A_SMILES_RANK", def_a_smiles_rank, ZBgetA_SMILES_RANK},
    {"A_SMILES_INDEX", def_a_smiles_index, nullptr},
    {"A_GEOMETRY", def_a_geometry, ZBgetA_GEOMETRY},
    {"A_INSATURATION", def_a_insaturation, ZBgetA_INSATURATION},
    {"A_SSMATCH", def_a_ssmatch, nullptr},
    {"A_SSMATCH_COUNT", def_a_ssmatch_count, nullptr},
    {"B_SSMATCH", def_b_ssmatch, nullptr},
    {"E_MEREG", def_e_mereg, nullptr},
    {"E_MIREG", def_e_mireg, nullptr},
    {"E_VRML", def_e_vrml, ZBgetE_VRML},
    {"A_TRAJECTORY", def_a_trajectory, nullptr},
    {"G_NAME", def_g_name, nullptr},
    {"G_TYPE", def_g_type, nullptr},
    {"G_SGROUP", def_g_sgroup, ZBgetG_SGROUP},
    {"G_RGROUP", def_g_rgroup, nullptr},
    {"G_CONSTRAINT", def_g_constraint, nullptr},
    {"G_XYEXTENT", def_g_xyextent, ZBgetG_XYEXTENT},
    {"G_SIZE", def_g_size, ZBgetG_SIZE},
    {"M_CHIRALITY", def_m_chirality, ZBgetM_CHIRALITY},
    {"E_CHIRALITY", def_e_chirality, ZBgetE_CHIRALITY},
    {"E_REACTION_ROLE", def_e_reaction_role, nullptr},
    {"X_NAME", def_x_name, nullptr},
    {"X_COMMENT", def_x_comment, nullptr},
    {"X_HISTORY", def_x_history, nullptr},
    {"X_SMILES", def_x_smiles, nullptr},
    {"X_FILE", def_x_file, nullptr},
    {"X_SMIRKS", def_x_smirks, nullptr},
    {"R_PI_ELECTRON_COUNT", def_r_pi_electron_count, ZBgetR_PI_ELECTRON_COUNT},
    {"E_HASHIY", def_e_hashiy, ZBgetE_HASHIY},
    {"E_HASHISY", def_e_hashisy, ZBgetE_HASHISY},
    {"M_HASHIY", def_m_hashiy, nullptr},
    {"M_HASHISY", def_m_hashisy, nullptr},
    {"A_STEREO_GROUP", def_a_stereo_group, nullptr},
    {"A_HYDROGEN_BONDING", def_a_hydrogen_bonding, nullptr},
    {"A_IMPLICIT", def_a_implicit, ZBgetA_IMPLICIT},
    {"A_IMPLICIT_HCOUNT", def_a_implicit_hcount, ZBgetA_IMPLICIT_HCOUNT},
    {"E_NO_HYDROGEN_SCREEN", def_e_no_hydrogen_screen, nullptr},
    {"Z_ISOTOPE_DATA", def_z_isotope_data, nullptr},
    {"M_NRINGS", def_m_nrings, ZBgetM_NRINGS},
    {"A_VORONOI_POLYGON", def_a_voronoi_polygon, ZBgetA_VORONOI_POLYGON},
    {"T_QUERY", def_t_query, nullptr},
    {"F_QUERY", def_f_query, nullptr},
    {"T_QUERY_GIF", def_t_query_gif, ZBgetT_QUERY_GIF},
    {"F_QUERY_GIF", def_f_query_gif, ZBgetF_QUERY_GIF},
    {"E_QUERY", def_e_query, nullptr},
    {"A_DEGREE", def_a_degree, ZBgetA_DEGREE},
    {"A_BRIDGEHEAD", def_a_bridgehead, ZBgetA_BRIDGEHEAD},
    {"M_GIF", def_m_gif, ZBgetM_GIF},
    {"X_ARROW", def_x_arrow, nullptr},
    {"X_GIF", def_x_gif, ZBgetX_GIF},
    {"X_METADATA", def_x_metadata, nullptr},
    {"E_EPS_IMAGE", def_e_eps_image, ZBgetE_EPS_IMAGE},
    {"E_EMF_IMAGE", def_e_emf_image, ZBgetE_EMF_IMAGE},
    {"M_EMF_IMAGE", def_m_emf_image, ZBgetM_EMF_IMAGE},
    {"E_MIF_IMAGE", def_e_mif_image, ZBgetE_MIF_IMAGE},
    {"E_METADATA", def_e_metadata, nullptr},
    {"X_XYEXTENT", def_x_xyextent, ZBgetX_XYEXTENT},
    {"E_PICT_IMAGE", def_e_pict_image, ZBgetE_PICT_IMAGE},
    {"E_SVG_IMAGE", def_e_svg_image, ZBgetE_SVG_IMAGE},
    {"E_ASCII_IMAGE", def_e_ascii_image, ZBgetE_ASCII_IMAGE},
    {"E_ARORING_COUNT", def_e_aroring_count, ZBgetE_ARORING_COUNT},
    {"E_RACEMIC_STEREO_HASH", def_e_racemic_stereo_hash, ZBgetE_RACEMIC_STEREO_HASH},
    {"M_RACEMIC_STEREO_HASH", def_m_racemic_stereo_hash, ZBgetM_RACEMIC_STEREO_HASH},
    {"M_RACEMIC_STEREO_HASH_GROUP", def_m_racemic_stereo_hash_group, ZBgetM_RACEMIC_STEREO_HASH_GROUP},
    {"A_RING_SIZE_BITS", def_a_ring_size_bits, ZBgetA_RING_SIZE_BITS},
    {"A_AROBOND_COUNT", def_a_arobond_count, ZBgetA_AROBOND_COUNT},
    {"E_SMARTS", def_e_smarts, ZBgetE_SMARTS},
    {"A_TRANSFORM_STATUS", def_a_transform_status, nullptr},
    {"B_TRANSFORM_STATUS", def_b_transform_status, nullptr},
};
