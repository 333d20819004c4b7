// The keyword tables of property definitions and documentation entries:
// which keyword fills which field of the record, and in which value kind.
// Offsets come from the records themselves, so the tables follow the
// platform's layout while the files keep their keyword form.
#include <cstddef>

#include "zkit_core.h"

// Turns a field of zkit_propdef into the byte offset that a descriptor row stores as int32_t. An
// array element works as well: PD(pnull[1]) is the start of pnull plus the size of one element,
// which is how NULL, NULL2 and NULL3 reach three separate entries.
#define PD(f) static_cast<int32_t>(offsetof(zkit_propdef, f))
// Adds two offsets to reach a field inside the embedded Authorship: with author at 16 and the
// field at 8 in it, the row would hold 24. This works only while author is a member held by value;
// behind a pointer the sum would not point at the field.
#define PA(f) static_cast<int32_t>(offsetof(zkit_propdef, author) + offsetof(Authorship, f))
#define FL(f) static_cast<int32_t>(offsetof(PropFilter, f))
// The same sum as PA for a filter's Authorship. The two are not interchangeable, since author may
// lie at a different offset in each record, and a wrong choice would still compile because both
// use the same Authorship field names.
#define FA(f) static_cast<int32_t>(offsetof(PropFilter, author) + offsetof(Authorship, f))
#define DC(f) static_cast<int32_t>(offsetof(Documentation, f))
#define DA(f) static_cast<int32_t>(offsetof(Documentation, author) + offsetof(Authorship, f))
// Reaches through the embedded DbId in the way DA reaches through author, so the database rows of
// a documentation entry address nested fields with one offset.
#define DI(f) static_cast<int32_t>(offsetof(Documentation, id) + offsetof(DbId, f))
// Gives the byte size of a zkit_propdef field. The operand of sizeof is not evaluated, so the null
// pointer is never followed; it only supplies the type. A field that changes from short to int
// changes its row's width along with it.
#define W(f) static_cast<int32_t>(sizeof(static_cast<zkit_propdef *>(nullptr)->f))

namespace {

// Colons separate positions, and a position stands for the same choice in this list and in the
// alias list below. P_OUT_STD is at position 1 counting from 0, and so are "standard" and "std".
constexpr const char *kOutModeNames = "P_OUT_NO:P_OUT_STD:P_OUT_YES";
// Commas separate the spellings accepted for one position. The canonical name is repeated in its
// group, so a definition that uses P_OUT_YES is covered as well as one that uses "yes".
constexpr const char *kOutModeAliases =
    "suppressed,never,no,P_OUT_NO:standard,std,P_OUT_STD:forced,always,yes,P_OUT_YES";

// Change kinds come first, up to INVAL_DUP at position 10, and object classes follow from
// INVAL_MOL at 11. A new name must go into the alias list at the same position, or every later
// alias would stand for its neighbour.
constexpr const char *kInvalNames =
    "INVAL_NEVER:INVAL_ATOMCHANGE:INVAL_BONDCHANGE:INVAL_STEREOCHANGE:INVAL_GROUPCHANGE:"
    "INVAL_MERGE:INVAL_3DRELATIVE:INVAL_3DABSOLUTE:INVAL_SHUFFLE:INVAL_HADD:INVAL_DUP:"
    "INVAL_MOL:INVAL_ATOM:INVAL_BOND:INVAL_RING:INVAL_SIGMA:INVAL_PI:INVAL_GROUP:"
    "INVAL_REACTION:INVAL_DATASET:INVAL_FILE:INVAL_TABLE:INVAL_NETWORK:INVAL_VERTEX:"
    "INVAL_CONNECTION:INVAL_SURFACE:INVAL_RINGSYSTEM";
// Similar words belong to different positions here: "bondchange" is position 2 while "bond" is 13,
// and "groupchange" is 4 while "group" is 17.
constexpr const char *kInvalAliases =
    "never,INVAL_NEVER:atomchange,achange,achng,INVAL_ACHNGE,INVAL_ATOMCHANGE:"
    "bondchange,bchange,bchng,INVAL_BCHNGE,INVAL_BONDCHANGE:"
    "stereochange,schange,schng,stereo,INVAL_STEREO,INVAL_STEREOCHANGE:"
    "groupchange,gchange,INVAL_GROUPCHANGE:merge,mrg,INVAL_MERGE:"
    "3drelative,INVAL_3DRELATIVE,3dop,INVAL_3DOP:3dabsolute,INVAL_3DABSOLUTE,3dglop,INVAL_3DGLOP:"
    "shuffle,shuf,move,INVAL_SHUFFLE:hadd,hstrip,INVAL_HADD:dup,copy,INVAL_DUP:"
    "mol,molecule,INVAL_MOL:atom,INVAL_ATOM:bond,INVAL_BOND:ring,INVAL_RING:"
    "sigma,INVAL_SIGMA:pi,INVAL_PI:group,INVAL_GROUP:reaction,INVAL_REACTION:"
    "dataset,INVAL_DATASET:file,INVAL_FILE:table,INVAL_TABLE:network,INVAL_NETWORK:"
    "vertex,node,INVAL_VERTEX:edge,connection,INVAL_CONNECTION:surface,INVAL_SURFACE:"
    "ringsystem,INVAL_RINGSYSTEM";

// These choices fill pobjclass, which need_ps compares with P_REACTION and hands to the list
// set-up, so a shifted position would attach a property to the wrong kind of object.
constexpr const char *kClassNames =
    "P_ENS:P_MOL:P_ATOM:P_BOND:P_RING:P_SIGMA:P_PI:P_GROUP:P_REACTION:P_DATASET:P_FILE:"
    "P_TABLE:P_NETWORK:P_VERTEX:P_CONNECTION:P_SURFACE:P_RINGSYSTEM:P_FACTORY:P_STATION:"
    "P_TABLECELL:P_AUTO";
// "s" is listed for sigma systems and reactions; the first match wins.
constexpr const char *kClassAliases =
    "ens,ensemble,P_ENS,e:mol,molecule,P_MOL,m:atom,atoms,P_ATOM,a:bond,bonds,P_BOND,b:"
    "ring,rings,P_RING,r:sigma,sigmasys,P_SIGMA,s:pi,pisys,P_PI,p:group,P_GROUP,g:"
    "reaction,reactions,P_REACTION,s:list,dataset,dset,P_DATASET,d:"
    "molfile,file,P_MOLFILE,P_FILE,f:table,P_TABLE,t:network,P_NETWORK,n:vertex,P_VERTEX,v:"
    "connection,P_CONNECTION,c:surface,sphere,P_SURFACE,o:"
    "ringsystem,ringsystems,ringsys,P_RINGSYSTEM,y:factory,works,workbench,P_FACTORY,w:"
    "station,P_STATION,q:cell,P_TABLECELL,z:auto,P_AUTO,*";

// Several of these flags steer a computation through pflags: TRUSTED runs the function without a
// guard, NOTIMEOUT leaves its timeout unarmed, NOSIGHANDLER leaves the fault signals alone, TIMING
// records the run time and AUTOBACKUP saves the old value before recomputing.
constexpr const char *kFlagNames =
    "NONE:TRUSTED:TRACE:PORTABLE:NOMINMAX:THREADTRACE:AUTOBACKUP:SYNTHETIC:RPCEXPORT:EXPORT:"
    "MULTI:SERVING:PRIVATE:LABELKEY:NOTIMEOUT:NOSIGHANDLER:EXPANDPRIORITY:TIMING:IMAGEUPDATE:"
    "FIXEDLEN:MERGEDEFAULT:LOCALUPDATE:MERGEDATA:GLOBALEXECUTION:LOCALCOMPUTATION:LOCKED";
// Short forms share the position of their flag: "time", "timed" and "computetime" all stand at 17,
// where the names have TIMING.
constexpr const char *kFlagAliases =
    "none:trusted:trace:portable:nominmax,nomin,nomax:threadtrace:autobackup,backup:"
    "synthetic,synth:rpcexport,rpc:export:multiinstance,multi,multiple:serving:private:"
    "labelkey,primarykey:notimeout:nosighandler,nosignalhandler:expandpriority:"
    "time,timed,computetime,timing:imageupdate:fixedlen,fixedlength:mergedefault:"
    "localupdate:mergedata:globalexecution:localcomputation:locked,lock";

// Serves as both the name list and the alias list of REGEXPFLAGS, so the two cannot drift apart.
// It has 48 entries after the leading none entry, more than 32 bits can hold, which is why its row
// uses IO_BITSET64 where the other flag rows use IO_BITSET.
constexpr const char *kRegexpFlags =
    "^none:ignorecase,nocase,ign:abs,absolute,absolut,nosign,ignoresign:precision:"
    "approximate,lazy:anyelement,any,matchedelement,anymatch:trim,chop,trimmed:"
    "ignorewhitespace,nowhitespace,nospace:ignoredashes,nodash,nominus:"
    "glob,shell,gmatch,fnmatch:regexp,pcre,re:bidirectional:bitset,set:"
    "bitunset,unset,bitclear,clear:unique:ordered,sorted:alternative,or,anybit:tanimoto:"
    "substring,contained:extended:prepared:missedelement,anymiss:usenumbers:asnumber:"
    "tversky:dictionary,dict:correlation:vectorrange:ignorezero:euclid:"
    "overlap,rangeoverlap,range:decodeobject,decodestructure,decodereaction:swaproles,swap:"
    "bitcount:anymol:recursive:log:cosine:dice:forbes:hamman:kulczynski:pearson:russel-rao:"
    "simpson:yule:left:right:like";

// Position 7 holds two spellings joined by a comma, so NOWHITESPACE and NOSPACE count as one
// constraint and ODD is at 8. A colon between them would move every later name away from its
// alias.
constexpr const char *kConstraintNames =
    "NONE:NOTNEGATIVE:NOTPOSITIVE:NOTNULL:NOLOWERCASE:NOUPPERCASE:TRIMMED:NOWHITESPACE,NOSPACE:"
    "ODD:EVEN:NOTEMPTY:MAPLOWERCASE:MAPUPPERCASE:MAPWHITESPACE:NO8BITCHARS:MAPTITLE";
constexpr const char *kConstraintAliases =
    "none:notnegative,nominus:notpositive,noplus:notzero,notnull,nozero,nonull:nolowercase:"
    "nouppercase:trimmed:nowhitespace,nospace:odd:even:notempty:maplowercase:mapuppercase:"
    "mapwhitespace:no8bitchars:maptitle";

// Used for names and aliases alike, as kRegexpFlags is; the comma groups therefore appear in both
// roles.
constexpr const char *kTraits =
    "none:hashcode,hash:stereodescriptor,stereo:rendering:pixelimage,image:"
    "vectorimage,vectordrawing:linenotation,recordimage:3dmodel:spectrum:interactive";

constexpr const char *kAccessNames = "PA_NONE:PA_PRIVATE:PA_LOCAL:PA_REGISTERED:PA_OPEN";
constexpr const char *kAccessAliases =
    "none,PA_NONE:private,PA_PRIVATE:local,PA_LOCAL:registered,PA_REGISTERED:open,PA_OPEN";

// The choice lands in pftype, on which compute() switches: PF_DYNC may load its function first,
// the script types go to compute_script, and PF_NONE and PF_DISABLED have no method to run.
constexpr const char *kFuncNames =
    "PF_NONE:PF_C:PF_DYNC:PF_TCLSCRIPT:PF_PYTHONSCRIPT:PF_JAVASCRIPT:PF_SYNCSERVER:"
    "PF_ASYNCSERVER:PF_MAIL:PF_ALTREPMODULE:PF_DISABLED:PF_DEFAULT:PF_SOAP";
// "rpc" and "server" mean the synchronous server at position 6; the asynchronous one at 7 needs a
// spelling that begins with "async" or its PF_ name.
constexpr const char *kFuncAliases =
    "none,PF_NONE:builtin,c,PF_C:dll,sharedlib,cdyn,dync,PF_DYNC:"
    "tclscript,script,tcl,PF_TCLSCRIPT,PF_SCRIPT:pythonscript,python,PF_PYTHONSCRIPT:"
    "javascript,PF_JAVASCRIPT:syncserver,sync,server,syncrpc,rpc,PF_SYNCSERVER:"
    "asyncserver,async,asyncrpc,PF_ASYNCSERVER:mail,PF_MAIL:altrepmodule,PF_ALTREPMODULE:"
    "disabled,PF_DISABLED:default,PF_DEFAULT:soap,PF_SOAP";

// DONTCARE fills the last two positions. The log mode has two such values, PROPLOG_DONTCARE and
// PROPLOG_DONTCARE2, and output_not_redirected treats them alike, so a definition with either
// keeps its output where it is.
constexpr const char *kLogNames =
    "SUPPRESSED:CONSOLE:FILEWRITE:FILEAPPEND:STDOUT:STDERR:DONTCARE:DONTCARE";
constexpr const char *kLogAliases =
    "suppressed,none:console:filewrite,file,write,logfile:fileappend,append:stdout:stderr:"
    "dontcare,ignore:dontcare,ignore";

// Four positions, the last one for an entry that is held both as a file and as a database tuple.
constexpr const char *kDocFileNames = "INVALID:UNIXFILE:DBTUPLE:BOTH";
constexpr const char *kDocFileAliases = "invalid:standard,file,unixfile:dbase,database,tuple,dbtuple:both";
constexpr const char *kDocTypeNames = "UNKNOWN:ASCII:HTML:PDF";
constexpr const char *kDocTypeAliases = "unknown,???,undefined:ascii,plain,text,txt:html,hypertext:pdf:";
constexpr const char *kDocContentNames =
    "UNKNOWN:USERMANUAL:OVERVIEW:PROGMANUAL:ALGORITHMS:RESULTS:SOURCE:OBJECT";
// The singular "algorithm" and "amanual" share position 4 with ALGORITHMS; "rmanual" belongs to
// RESULTS at 5.
constexpr const char *kDocContentAliases =
    "unknown,???,undefined:usermanual,umanual:overview:progmanual,pmanual:"
    "algorithm,amanual,algorithms:results,rmanual:source:object";

constexpr const char *kOperatorNames = "NONE:EXACT:SMALLER:LARGER:RANGE:NOT:BITSET:BITUNSET:ALTERNATIVE:NEITHER:LE:GE";
// Symbols stand beside words, so "<", "lt" and "less" all give position 2. The inclusive forms
// "<=" and ">=" are at 10 and 11, at the end of the list and away from their strict counterparts.
constexpr const char *kOperatorAliases =
    "none:eq,exact,equal,==,=:lt,smaller,less,<:gt,larger,more,bigger,greater,>:range:not,!=,<>,ne:"
    "bitset,flag,set:bitunset,unset:alternative,oneof,or,either:neither,noneof:le,<=:ge,>=";
// The first three positions are general modes; those from 3 to 6 concern atoms, and those from 7
// to 10 repeat the same four choices for neighbors.
constexpr const char *kModeNames =
    "SIMPLE:BOTH:EXACTLYONE:ALLATOMS:SOMEATOMS:NOATOMS:DIFFATOMS:ALLNEIGHBORS:SOMENEIGHBORS:"
    "NONEIGHBORS:DIFFNEIGHBORS";
// "one" and "oneof" select SIMPLE, while a demand for exactly one needs "exactlyone", "oneexactly"
// or "diff". In the operator list "oneof" means ALTERNATIVE instead, so a word has to be looked up
// in the list of its own row.
constexpr const char *kModeAliases =
    "simple,standard,any,oneof,anyone,one:all,both:different,diff,exactlyone,oneexactly:allatoms:"
    "someatoms:noatoms,noneatoms:dfferentatoms,diffatoms:allneighbors,allneighbours:"
    "someneighbors,someneighbours:noneighbors,noneighbours:"
    "differentneighbors,differentneighbours,diffneighbors,diffneighbours";

}  // namespace

// A plain row leaves the width, the key mark, both name lists and the last column at zero; the
// value kind alone then tells how the field is treated.
#define ROW(kw, off, kind) {kw, off, kind, 0, 0, nullptr, nullptr, 0}
// Differs from ROW only by the 1 in the fifth column.
#define KEY(kw, off, kind) {kw, off, kind, 0, 1, nullptr, nullptr, 0}
// Takes a bare field name instead of an offset, because it needs both the place and the size. Both
// come from zkit_propdef, so number rows for PropFilter and Documentation are written out with
// their own sizeof.
#define NUM(kw, f, kind) {kw, PD(f), kind, W(f), 0, nullptr, nullptr, 0}
// Carries the name list and the alias list that belong together. IO_ENUM rows pick one position,
// the bit set kinds can combine several.
#define ENUMROW(kw, off, kind, names, aliases) {kw, off, kind, 0, 0, names, aliases, 0}

extern "C" {

// Ends with a row whose keyword is NULL, hence the extra element in the size. Too many rows for
// ZB_IO_PROPERTY_ROWS do not compile, but too few leave zeroed rows after the end mark. FILTER has
// offset -1 as it maps to no single field, and FUNCNAME and MFUNCNAME name pftype in the last
// column as the field they depend on. TIMEOUT is in seconds: guarded_body turns 2.5 into 2500 ms,
// and a value under a millisecond becomes 0 and arms nothing.
const IODescriptor io_property[ZB_IO_PROPERTY_ROWS + 1] = {
    KEY("NAME", PA(itemname), IO_TEXTOPT),
    KEY("VIAREFERENCE", PD(pstatus), IO_BIT1),
    KEY("ALTMODULE", PD(paltmodule), IO_TEXTOPT),
    ROW("AUTHOR", PA(author), IO_TEXTOPT),
    ROW("EMAIL", PA(email), IO_TEXTOPT),
    ROW("VERSION", PA(version), IO_TEXTOPT),
    ROW("DATE", PA(date), IO_TIME),
    ROW("COMMENT", PA(comment), IO_TEXTOPT),
    ROW("CHECKSUM", PA(md5), IO_TEXTOPT),
    ROW("PUBKEY", PA(pubkey), IO_TEXTOPT),
    ROW("SIGNATURE", PA(signature), IO_TEXTOPT),
    ROW("UNIT", PD(punit), IO_TEXTOPT),
    ROW("DESCRIPTION", PD(pdescription), IO_TEXTOPT),
    ENUMROW("OUTMODE", PD(outputmode), IO_ENUM, kOutModeNames, kOutModeAliases),
    ROW("KEYPROPERTY", PD(keyprop), IO_TEXTOPT),
    ROW("KEYINDEX", PD(keyindex), IO_TEXTOPT),
    ROW("KEYCOLUMN", PD(keycolumn), IO_TEXTOPT),
    ROW("KEYENUM", PD(keyenum), IO_TEXTOPT),
    ROW("KEYTYPE", PD(keytype), IO_VALUETYPE),
    ROW("KEYREFERENCE", PD(dbref), IO_TEXTOPT),
    NUM("OUTLEVEL", outputlevel, IO_SHORT),
    ROW("MENUNAME", PD(pmenuname), IO_TEXTOPT),
    ROW("MENUGROUP", PD(pmenugroup), IO_TEXTOPT),
    ROW("ORIGNAME", PD(poriginalname), IO_TEXTOPT),
    ROW("MAGIC", PD(pmagic), IO_TEXTOPT),
    ROW("DEFAULT", PD(pdefault), IO_TEXTOPT),
    ROW("MIN", PD(pmin), IO_TEXTOPT),
    ROW("MAX", PD(pmax), IO_TEXTOPT),
    ROW("NULL", PD(pnull[0]), IO_TEXTOPT),
    ROW("NULL2", PD(pnull[1]), IO_TEXTOPT),
    ROW("NULL3", PD(pnull[2]), IO_TEXTOPT),
    ROW("NULLRANGE1", PD(pnullrange[0]), IO_TEXTOPT),
    ROW("NULLRANGE2", PD(pnullrange[1]), IO_TEXTOPT),
    ROW("VALTYPE", PD(pvtype), IO_VALUETYPE),
    ENUMROW("INVALIDATION", PD(pinvalmode), IO_BITSET, kInvalNames, kInvalAliases),
    ROW("DEPENDS", PD(pdepend), IO_TEXTOPT),
    ROW("REQUIRED", PD(prequired), IO_TEXTOPT),
    ROW("HELPFUL", PD(phelpful), IO_TEXTOPT),
    ROW("WINDFALL", PD(pwindfall), IO_TEXTOPT),
    ROW("ENUMERATION", PD(penum), IO_TEXTOPT),
    ROW("SUBFIELDS", PD(subfields), IO_TEXTOPT),
    ROW("INDIRECT", PD(pindirect), IO_TEXTOPT),
    ENUMROW("ATTACHMENT", PD(pobjclass), IO_ENUM, kClassNames, kClassAliases),
    NUM("WIDTH", pslotwidth, IO_INT1),
    NUM("DISPLAYWIDTH", displaywidth, IO_INT1),
    ROW("FILTER", -1, IO_FILTERS),
    NUM("COST", pcost, IO_INT1),
    ROW("PROFILE", PD(profile), IO_TEXTOPT),
    NUM("PRECISION", precision, IO_INT2),
    NUM("LENGTH", pfieldlength, IO_LONGM1),
    ENUMROW("FLAGS", PD(pflags), IO_BITSET, kFlagNames, kFlagAliases),
    ROW("REGEXP", PD(pregexp), IO_TEXTOPT),
    ENUMROW("REGEXPFLAGS", PD(pregflags), IO_BITSET64, kRegexpFlags, kRegexpFlags),
    ENUMROW("CONSTRAINTS", PD(pconstraints), IO_BITSET, kConstraintNames, kConstraintAliases),
    ENUMROW("TRAITS", PD(ptraits), IO_BITSET, kTraits, kTraits),
    ROW("PRECOMPUTE", PD(pprecompute), IO_TEXTOPT),
    ROW("TIMEOUT", PD(ptimeout), IO_DOUBLE),
    ROW("HOST", PD(host), IO_TEXTOPT),
    NUM("PORT", port, IO_INT),
    ENUMROW("ACCESS", PD(paccess), IO_ENUM, kAccessNames, kAccessAliases),
    ENUMROW("FUNCTYPE", PD(pftype), IO_ENUM, kFuncNames, kFuncAliases),
    {"FUNCNAME", PD(computefuncname), IO_FUNCNAMECTL, 0, 0, nullptr, nullptr, PD(pftype)},
    ROW("CFUNCNAME", PD(configfuncname), IO_FUNCNAME),
    {"MFUNCNAME", PD(mergefuncname), IO_FUNCNAMECTL, 0, 0, nullptr, nullptr, PD(pftype)},
    ROW("VFUNCNAME", PD(verifyfuncname), IO_FUNCNAME),
    ROW("AFUNCNAME", PD(accessfuncname), IO_FUNCNAME),
    ROW("OBJECT", PD(computefuncobjectfile), IO_TEXTOPT),
    ROW("SOURCE", PD(computefuncsourcefile), IO_TEXTOPT),
    ROW("AUXDATA", PD(pauxdata), IO_FILE),
    ROW("TESTDATA", PD(ptestdata), IO_FILE),
    ENUMROW("LOGMODE", PD(plogmode), IO_ENUM, kLogNames, kLogAliases),
    ROW("LOGFILE", PD(plogfile), IO_TEXTOPT),
    ROW("LITERATURE", PA(literature), IO_TEXTOPT),
    ROW("PARAMETERS", PD(parameters), IO_TEXTOPT),
    ROW("DEFAULTPARAMS", PD(default_parameters), IO_TEXTOPT),
    ROW("ORIGIN", PD(history), IO_HISTORY),
    ROW("DOCUMENTATION", PD(docs), IO_DOCS),
    ROW("NATIVENAME", PD(pnativename), IO_TEXTOPT),
    ROW("FORMAT", PD(pformat), IO_TEXTOPT),
    ROW("SEPARATOR", PD(pseparator), IO_TEXTOPT),
    ROW("CHARSET", PD(pcharset), IO_TEXTOPT),
    ROW("SCALE", PD(pscale), IO_SCALE),
    ROW("URN", PD(purn), IO_TEXTOPT),
    ROW("SOFTWARE", PD(psoftware), IO_TEXTOPT),
    ROW("SOFTWAREVERSION", PD(psoftwareversion), IO_TEXTOPT),
    ROW("SOFTWARERELEASE", PD(psoftwarereleasedate), IO_TIME),
    {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0},
};

// Offsets count from the start of a PropFilter, so the table must be applied to that record only,
// though many keywords equal those of io_property. PROPERTY gives the size of PropArg as its
// width, the type in which ZBneed takes either a code or a name. The three values are kept as text
// in fields of their own.
const IODescriptor io_filter[ZB_IO_FILTER_ROWS + 1] = {
    KEY("NAME", FA(itemname), IO_TEXTOPT),
    ROW("AUTHOR", FA(author), IO_TEXTOPT),
    ROW("EMAIL", FA(email), IO_TEXTOPT),
    ROW("VERSION", FA(version), IO_TEXTOPT),
    ROW("DATE", FA(date), IO_TIME),
    ROW("COMMENT", FA(comment), IO_TEXTOPT),
    ROW("CHECKSUM", FA(md5), IO_TEXTOPT),
    ROW("PUBKEY", FA(pubkey), IO_TEXTOPT),
    ROW("SIGNATURE", FA(signature), IO_TEXTOPT),
    ENUMROW("OPERATOR", FL(foperator), IO_ENUM, kOperatorNames, kOperatorAliases),
    ENUMROW("MODE", FL(fmode), IO_ENUM, kModeNames, kModeAliases),
    {"PROPERTY", FL(fcode), IO_PROPCODE, static_cast<int32_t>(sizeof(PropArg)), 0, nullptr, nullptr, 0},
    ROW("SUBFIELD", FL(subfield), IO_TEXTOPT),
    ROW("ALIASES", FL(recog), IO_TEXTOPT),
    ROW("VALUE1", FL(string_fv1), IO_TEXTOPT),
    ROW("VALUE2", FL(string_fv2), IO_TEXTOPT),
    ROW("VALUE3", FL(string_fv3), IO_TEXTOPT),
    {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0},
};

// Rows reach into three places of one Documentation record: its own fields, the nested DbId and
// the nested Authorship. DATABASE and TABLE state their width as a literal 65, so a change to
// those fields' size has to be repeated here, whereas PORT and OID take theirs from sizeof a type.
// Only CHECKSUM, PUBKEY and SIGNATURE lack the mark in the fifth column.
const IODescriptor io_doc[ZB_IO_DOC_ROWS + 1] = {
    KEY("FILENAME", DC(filename), IO_TEXT),
    {"FILETYPE", DC(filetype), IO_ENUM, 0, 1, kDocFileNames, kDocFileAliases, 0},
    {"DOCTYPE", DC(doctype), IO_ENUM, 0, 1, kDocTypeNames, kDocTypeAliases, 0},
    {"CONTENT", DC(doccontent), IO_ENUM, 0, 1, kDocContentNames, kDocContentAliases, 0},
    {"DATABASE", DI(database), IO_CHARS, 65, 1, nullptr, nullptr, 0},
    KEY("HOST", DI(dbhost), IO_TEXTOPT),
    {"PORT", DI(dbport), IO_INT, static_cast<int32_t>(sizeof(int)), 1, nullptr, nullptr, 0},
    {"TABLE", DI(table), IO_CHARS, 65, 1, nullptr, nullptr, 0},
    {"OID", DC(oid), IO_LONGNZ, static_cast<int32_t>(sizeof(int64_t)), 1, nullptr, nullptr, 0},
    KEY("NAME", DA(itemname), IO_TEXTOPT),
    KEY("AUTHOR", DA(author), IO_TEXTOPT),
    KEY("EMAIL", DA(email), IO_TEXTOPT),
    KEY("VERSION", DA(version), IO_TEXTOPT),
    KEY("DATE", DA(date), IO_TIME),
    KEY("COMMENT", DA(comment), IO_TEXTOPT),
    ROW("CHECKSUM", DA(md5), IO_TEXTOPT),
    ROW("PUBKEY", DA(pubkey), IO_TEXTOPT),
    ROW("SIGNATURE", DA(signature), IO_TEXTOPT),
    KEY("KEYWORDS", DA(keywords), IO_TEXTOPT),
    {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0},
};

}  // extern "C"
