// The built-in filter rows: name, aliases, property (by name, resolved to its
// code at start-up), compound field, operator, mode, value texts and flags.
#include "properties/zkit_filter_int.h"

namespace zkfilter {

// Holds a constant table that expresses named chemical tests on atoms, bonds, rings, ensembles and
// ring systems as data, so a test is added or changed by editing a row instead of writing code. A
// row pairs one property with a comparison operator, and the mode says whether the test reads the
// object's own value or those of its atoms or neighbours. Row 0 has no property and no value, and
// its operator is FILTER_NONE. Operands are kept as text because some are numbers, some are
// symbolic names and some are names joined with a bar, such as "lowarrow|higharrow".
const BuiltinFilterRow kBuiltinFilters[ZB_NBUILTINFILTERS] = {
    {"No Filter", "nofilter,all,none", nullptr, nullptr, FILTER_NONE, FILTER_SIMPLE, nullptr, nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 0
    {"Classic Atom", "classicatom,aclassic,anormal,atom,anorm,normal", "A_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "normal", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 1
    {"Query Atom (Type)", "searchatom,asearch,queryatom,aquery", "A_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "query", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 2
    {"Classic or Query Atom", "standardatom,astandard", "A_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "3", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 3
    {"Classic Valence Bond", "classicbond,bclassic,bnormal,vbbond", "B_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "normal", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 4
    {"Bond Angle", "anglebond,angle,bangle,dihedral", "B_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "dihedral", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 5
    {"Torsional Bond Angle Quartet", "torsionbond,torsion,btorsion", "B_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "torsion", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 6
    {"3D capable Atom", "3datom,a3d,spaceatom", "A_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "349", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 7
    {"Hetero Atom", "heteroatom,hetero,x,het,hetatom,xatom", "A_ELEMENT", nullptr, FILTER_NEITHER, FILTER_SIMPLE, "1", "6", nullptr, FILTER_FLAG_BUILTIN},  // 8
    {"Superatom", "superatom,super,satom", "A_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "super", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 9
    {"Single Bond", "singlebond,sbond,sb", "B_ORDER", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 10
    {"Multiple Bond", "multibond,mbond", "B_ORDER", nullptr, FILTER_LARGER, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 11
    {"Double Bond", "doublebond,dbond,db", "B_ORDER", nullptr, FILTER_EXACT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 12
    {"Triple Bond", "triplebond,tbond,tb", "B_ORDER", nullptr, FILTER_EXACT, FILTER_SIMPLE, "3", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 13
    {"C-C Bond", "ccbond,ccb,cc", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_ATOMS_ALL, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 14
    {"X-X Bond", "xxbond,xxb,heterohetero,xx", "A_ELEMENT", nullptr, FILTER_NEITHER, FILTER_ATOMS_ALL, "6", "1", nullptr, FILTER_FLAG_BUILTIN},  // 15
    {"C-H Bond", "chbond,chb,ch", "A_ELEMENT", nullptr, FILTER_ALTERNATIVE, FILTER_ATOMS_DIFF, "6", "1", nullptr, FILTER_FLAG_BUILTIN},  // 16
    {"C-X Bond", "cxbond,chetero,cxb,cx", "A_ELEMENT", nullptr, FILTER_NOT, FILTER_ATOMS_DIFF, "1", nullptr, "6", FILTER_FLAG_BUILTIN},  // 17
    {"H-X Bond", "hxbond,xhbond,hhetero,hxb,hx", "A_ELEMENT", nullptr, FILTER_NOT, FILTER_ATOMS_DIFF, "6", nullptr, "1", FILTER_FLAG_BUILTIN},  // 18
    {"Bond with C", "cbond,withc,cb", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_ATOMS_SOME, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 19
    {"Bond with H", "hbond,withh,hb", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_ATOMS_SOME, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 20
    {"Bond with X", "xbond,withx,withhetero,xb", "A_ELEMENT", nullptr, FILTER_NEITHER, FILTER_ATOMS_SOME, "1", "6", nullptr, FILTER_FLAG_BUILTIN},  // 21
    {"Terminal Bond", "termbond,termbd", "A_TERMINAL_DISTANCE", nullptr, FILTER_EXACT, FILTER_ATOMS_SOME, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 22
    {"RGroup Bond", "rgroupbond,rgbond,brgroup", "B_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "128", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 23
    {"Classic Molecule", "classicmol,mclassic,molclassic", "M_ATOM_RANGE", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 24
    {"Ringatom", "ringatom,aring,ringat", "A_RING_COUNT", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 25
    {"Ringbond", "ringbond,ringb,bring,ringbd", "B_RING_COUNT", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 26
    {"Multi-Ringbond", "multiringbond,multiringb,bmultiring,multiringbd", "B_RING_COUNT", nullptr, FILTER_LARGER, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 27
    {"Aromatic Atom", "aroatom,aroat,aaromatic", "A_ARORING_COUNT", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 28
    {"Aromatic Bond", "arobond,arobd,baromatic", "B_ARORING_COUNT", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 29
    {"SSSR Ring", "sssrring,sssr", "R_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "sssr", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 30
    {"ESSSR Ring", "xsssrring,xsssr,esssrring,esssr,triplering", "R_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "esssr", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 31
    {"K Ring", "kring,k", "R_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "k", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 32
    {"Simple Ring", "simplering,noenv,noenvelope,simple", "R_TYPE", nullptr, FILTER_BITUNSET, FILTER_SIMPLE, "envelope", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 33
    {"Envelope Ring", "envelope,envring,env", "R_TYPE", nullptr, FILTER_BITSET, FILTER_SIMPLE, "envelope", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 34
    {"Small Ring", "smallring,small,r34", "R_SIZE", nullptr, FILTER_SMALLER, FILTER_SIMPLE, "5", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 35
    {"Medium Ring", "mediumring,medium,r567", "R_SIZE", nullptr, FILTER_RANGE, FILTER_SIMPLE, "5", "7", nullptr, FILTER_FLAG_BUILTIN},  // 36
    {"Large Ring", "largering,large,r8+", "R_SIZE", nullptr, FILTER_LARGER, FILTER_SIMPLE, "7", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 37
    {"Macrocycle", "macrocycle,hugering,huge,r12+", "R_SIZE", nullptr, FILTER_GE, FILTER_SIMPLE, "12", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 38
    {"Aromatic Ring", "aroring,aromat,aro,aromatic", "R_AROMATIC", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 39
    {"Saturated Ring", "satring,saturated,sat", "R_INSATURATED", nullptr, FILTER_EXACT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 40
    {"Insaturated Ring", "insatring,insaturated,unsaturated", "R_INSATURATED", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 41
    {"Heterocycle", "heterocycle,xring,hetero,rhetero", "R_HETERO", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 42
    {"Carbocycle", "carbocycle,cring,ccyle", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_ATOMS_ALL, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 43
    {"3-membered Ring", "ring3,size3,r3,threering", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "3", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 44
    {"4-membered Ring", "ring4,size4,r4,fourring", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "4", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 45
    {"5-membered Ring", "ring5,size5,r5,fivering", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "5", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 46
    {"6-membered Ring", "ring6,size6,r6,sixring", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 47
    {"7-membered Ring", "ring7,size7,r7,sevenring", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "7", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 48
    {"8-membered Ring", "ring8,size8,r8,eightring", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "8", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 49
    {"9-membered Ring", "ring9,size9,r9,ninering", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "9", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 50
    {"10-membered Ring", "ring10,size10,r10,tenring", "R_SIZE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "10", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 51
    {"Stereo Atom", "stereoatom,stereoat,as,astereo", "A_STEREOINFO", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 52
    {"Stereo Bond", "stereobond,stereobd,bstereo", "B_STEREOINFO", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 53
    {"Flagged Bond", "flagbond,flagbd", "B_FLAGS", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 54
    {"Racemic Stereocenter", "racemicatom,aracemic,aracemat", "A_RACEMAT", nullptr, FILTER_NOT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 55
    {"Non-racemic Stereobond", "racemicbond,bracemic,bracemat", "B_RACEMAT", nullptr, FILTER_NOT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 56
    {"Slashed Bond", "slashbond,slashbd", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "slash", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 57
    {"Split Bond", "splitbond,splitbd", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "split", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 58
    {"Arrowed Bond", "arrowbond,arrowbd,arrow", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "lowarrow|higharrow", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 59
    {"Wedged Bond", "wedgebond,wedgebd,wedge", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "lowwedge|highwedge", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 60
    {"Dashed/dotted Bond", "dashbond,stippledbond,stipplebond,dashbd,dashed", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "dotted|dashed", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 61
    {"2D Plotable Atom", "plotatom,aplot,adisplay,axyok", "A_XY", nullptr, FILTER_NOT, FILTER_SIMPLE, "123456.0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 62
    {"2D Plotable Bond", "plotbond,bplot,bdisplay,bxyok", "A_XY", nullptr, FILTER_NOT, FILTER_ATOMS_ALL, "123456.0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 63
    {"Terminal Atom", "termatom,termat,terminal,aterminal", "A_TERMINAL_DISTANCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 64
    {"Atom with Hetero Ligand", "xneighbor,heterobonded,xbonded,xligand,xneighbour,heteroligand,heteroneighbor,heteroneighbour", "A_ELEMENT", nullptr, FILTER_NEITHER, FILTER_NEIGHBORS_SOME, "6", "1", nullptr, FILTER_FLAG_BUILTIN},  // 65
    {"Atom with Carbon Ligand", "cneighbor,carbonbonded,cbonded,cligand,cneighbour", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_NEIGHBORS_SOME, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 66
    {"Atom with Hydrogen Ligand", "hneighbor,hydrogenbonded,hbonded,hligand,hneighbour", "A_ELEMENT", nullptr, FILTER_EXACT, FILTER_NEIGHBORS_SOME, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 67
    {"Stereogenic Atom", "astereogenic,pstereoatom,apossstereo,pstereoat", "A_STEREOGENIC", nullptr, FILTER_NEITHER, FILTER_SIMPLE, "no", "checkno", nullptr, FILTER_FLAG_BUILTIN},  // 68
    {"Stereogenic Bond", "bstereogenic,pstereobond,pstereobd,bpossstereo", "B_STEREOGENIC", nullptr, FILTER_NEITHER, FILTER_SIMPLE, "no", "checkno", nullptr, FILTER_FLAG_BUILTIN},  // 69
    {"Starred Atom", "asteriskatom,star,starred,asterisk", "A_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "starred", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL},  // 70
    {"Boxed Atom", "boxedatom,boxatom,box,boxed", "A_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "boxed", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL},  // 71
    {"3D Plotable Atom", "plotatom3d,aplot3d,adisplay3d,axyzok", "A_XYZ", nullptr, FILTER_NOT, FILTER_SIMPLE, "3:123456.0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 72
    {"3D Plotable Bond", "plotbond3d,bplot3d,bdisplay3d,bxyzok", "A_XYZ", nullptr, FILTER_NOT, FILTER_ATOMS_ALL, "3:123456.0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 73
    {"Charged Atom", "chargedatom,charged,chrg,achrg,acharge", "A_FORMAL_CHARGE", nullptr, FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 74
    {"Cationic Atom", "cation,acation", "A_FORMAL_CHARGE", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 75
    {"Anionic Atom", "anion,aanion", "A_FORMAL_CHARGE", nullptr, FILTER_SMALLER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 76
    {"3D Point Pseudo-Atom", "3dpoint,nics", "A_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "3dpoint", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 77
    {"Radical Center Atom", "radical,radicalatom,aradical", "A_RADICAL", nullptr, FILTER_NOT, FILTER_SIMPLE, "no", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 78
    {"VB or Complex Bond", "structurebond,bstructure", "B_TYPE", nullptr, FILTER_ALTERNATIVE, FILTER_SIMPLE, "normal", "complex", nullptr, FILTER_FLAG_BUILTIN},  // 79
    {"Complex Bond", "complexbond,bcomplex", "B_TYPE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "complex", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 80
    {"Tautomeric Bond", "tautobond,btauto,tautomeric,tautobd", "B_ISTAUTOMERIC", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 81
    {"Classic Ring", "classicring,rclassic,rnormal,rnorm", "A_TYPE", nullptr, FILTER_EXACT, FILTER_ATOMS_ALL, "normal", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 82
    {"Rgroup Atom", "rgroupatom,rgatom,rgroup,rgmember", "A_QUERY", "rgmember", FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 83
    {"Rgroup Anchor", "rgroupanchor,rganchor", "A_QUERY", "rganchor", FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 84
    {"Exclude Pseudo-Atom", "excludeatom,aexclude,exclude", "A_QUERY", "flags", FILTER_BITSET, FILTER_SIMPLE, "exclude", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 85
    {"Element List Pseudo-Atom", "listatom,list,alist,atomlist,elementlist", "A_QUERY", "type", FILTER_EXACT, FILTER_SIMPLE, "list", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 86
    {"Query Atom", "queryatom,aquery", "A_QUERY", "query", FILTER_NOT, FILTER_SIMPLE, "", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 87
    {"Repeat Atom", "repeatatom,arepeat", "A_QUERY", "repeat", FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 88
    {"Query Bond", "querybond,bquery", "B_QUERY", "query", FILTER_NOT, FILTER_SIMPLE, "", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 89
    {"Var. BO Query Bond", "varbond,vbo,varbondorder", "B_QUERY", "order", FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 90
    {"Sidechain Atom", "asidechain,sidechain", "A_FRAMEWORK", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 91
    {"Ring Bridge Atom", "alinker,linkeratom,aringbridge,abridge,bridgeatom", "A_FRAMEWORK", nullptr, FILTER_EXACT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 92
    {"Ring Bridge Bond", "blinker,linkerbond,bringbridge,bbridge", "B_FRAMEWORK", nullptr, FILTER_EXACT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 93
    {"Open Valences", "openvalences,openvalence", "A_HYDROGENS_NEEDED", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 94
    {"'Any' Query Atom", "anyatom", "A_QUERY", "type", FILTER_EXACT, FILTER_SIMPLE, "any", nullptr, nullptr, FILTER_FLAG_BUILTIN | FILTER_FLAG_NOTAVAIL_FAIL | FILTER_FLAG_NOCOMPUTE},  // 95
    {"Node Atom", "nodeatom,node", "A_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "node", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 96
    {"Symbol Atom", "symbolatom,symbol", "A_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "symbol", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 97
    {"Edge Bond", "edgebond,edge", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "edge", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 98
    {"Wavy Bond", "wavybond,wavybd,wigglybond,wavy,wiggly", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "wavy", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 99
    {"Ext. Insaturated Ring", "xinsatring,xinsaturated,xunsaturated", "B_ORDER", nullptr, FILTER_LARGER, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 100
    {"Crossed bond", "crossedbond,bcrossed,crossed", "B_FLAGS", nullptr, FILTER_BITSET, FILTER_SIMPLE, "crossed", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 101
    {"Isotope-Labelled Atom", "isotopeatom,isotope,isoatom", "A_ISOTOPE", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 102
    {"Hydrogen Donor Atom", "hdonoratom,hdonor,hydrogendonor", "A_HYDROGEN_BONDING", nullptr, FILTER_ALTERNATIVE, FILTER_NEIGHBORS_SOME, "donor", "acidic", nullptr, FILTER_FLAG_BUILTIN},  // 103
    {"Hydrogen Acceptor Atom", "hacceptoratom,hacceptor,hydrogenacceptor", "A_HYDROGEN_BONDING", nullptr, FILTER_ALTERNATIVE, FILTER_SIMPLE, "acceptor", "basic", nullptr, FILTER_FLAG_BUILTIN},  // 104
    {"Acidic Hydrogen", "hacidic,acidic,aacidic", "A_HYDROGEN_BONDING", nullptr, FILTER_EXACT, FILTER_SIMPLE, "acidic", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 105
    {"Basic Atom", "basic,abasic", "A_HYDROGEN_BONDING", nullptr, FILTER_EXACT, FILTER_SIMPLE, "basic", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 106
    {"Atom without Hydrogens", "H0,hydrogen0,0hydrogens", "A_HCOUNT", nullptr, FILTER_EXACT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 107
    {"Atom with 1 Hydrogen", "H1,hydrogen1,1hydrogen", "A_HCOUNT", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 108
    {"Atom with 2 Hydrogens", "H2,hydrogen2,2hydrogens", "A_HCOUNT", nullptr, FILTER_EXACT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 109
    {"Atom with 3 Hydrogens", "H3,hydrogen3,3hydrogens", "A_HCOUNT", nullptr, FILTER_EXACT, FILTER_SIMPLE, "3", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 110
    {"Atom with Valence 0", "V0,valence0", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 111
    {"Atom with Valence 1", "V1,valence1", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 112
    {"Atom with Valence 2", "V2,valence2", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 113
    {"Atom with Valence 3", "V3,valence3", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "3", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 114
    {"Atom with Valence 4", "V4,valence4", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "4", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 115
    {"Atom with Valence 5", "V5,valence5", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "5", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 116
    {"Atom with Valence 6", "V6,valence6", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "6", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 117
    {"Atom with Valence 7", "V7,valence7", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "7", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 118
    {"Atom with Valence 8", "V8,valence8", "A_VALENCE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "8", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 119
    {"Halogen Atom", "halogen", "A_IUPAC_GROUP", nullptr, FILTER_EXACT, FILTER_SIMPLE, "17", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 120
    {"Pi Center Atom", "apicenter,picenter", "A_PICENTER", nullptr, FILTER_LARGER, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 121
    {"Special Hydrogen", "ahspecial,hspecial,specialh,aspecialh", "A_HSPECIAL", nullptr, FILTER_NOT, FILTER_SIMPLE, "0", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 122
    {"Metal Atom", "ametal,metal,metalatom,ismetal", "A_ISMETAL", nullptr, FILTER_EXACT, FILTER_SIMPLE, "1", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 123
    {"Reagent Ensemble", "reagent,educt,reactant", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "reagent", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 124
    {"Product Ensemble", "product", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "product", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 125
    {"Solvent Ensemble", "solvent", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "solvent", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 126
    {"Reaction Intermediate Ensemble", "intermediate", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "intermediate", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 127
    {"Reaction Agent Ensemble", "agent", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "agent", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 128
    {"Reaction Byproduct Ensemble", "byproduct", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "byproduct", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 129
    {"Reaction Impurity Ensemble", "impurity", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "impurity", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 130
    {"Reaction Catalyst Ensemble", "catalyst", "E_REACTION_ROLE", nullptr, FILTER_EXACT, FILTER_SIMPLE, "catalyst", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 131
    {"Multi-Ring Ringsystem", "multiringsystem,multiringsys", "Y_RING_COUNT", nullptr, FILTER_GE, FILTER_SIMPLE, "2", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 132
    {"Aromatic Ringsystem", "aroringsystem,aroringsys", "Y_AROMATIC", nullptr, FILTER_EXACT, FILTER_SIMPLE, "full", nullptr, nullptr, FILTER_FLAG_BUILTIN},  // 133
};

}  // namespace zkfilter
