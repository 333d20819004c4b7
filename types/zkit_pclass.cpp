// Value cells and the value-type registry: the null cell, the built-in
// rows of pvtab, lookup of a type by name, storage equivalence, and the
// registration and removal of type extensions.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zkit_once_int.h"
#include "types/zkit_compare_int.h"
#include "types/zkit_file_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_input_int.h"
#include "types/zkit_parse_int.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_vmath_int.h"
#include "types/zkit_xdr_int.h"
#include "runtime/zkit_entry_int.h"

// Keeps the table of value types and finds its rows by number, name or free slot. Built-in rows
// are bound from a constant list while the library loads, after which groups of equivalent types
// have their compatibility masks merged. Extensions enter free slots later, and a row counts as
// taken while its author item name is set. Name lookup, inline registration, removal and directory
// scans hold one lock, which nested calls take again, so it must admit the thread that already
// holds it.
static_assert(sizeof(PropValue) == 16, "the value cell is two machine words");
// The Unicode row uses sizeof(wchar_t) as its element size, so a platform with 16-bit wide
// characters has to fail at build time.
static_assert(sizeof(wchar_t) == 4, "wide texts are 32-bit characters");

extern "C" {
const PropValue pv_null = {};
// Static storage starts out as zeros, so an untouched row has a null item name and counts as free.
// A built-in type's slot equals its code; an extension's slot and code may differ. Name searches
// stop at the first free row and thus rely on taken rows having no gaps before them.
zkit_valuetypedesc pvtab[ZB_MAX_VALUE_TYPES];
}

namespace {

// One built-in row as the table gives it.
struct BuiltinRow {
    // Also the slot in pvtab where the row is stored, so the order of the rows in the list has no
    // effect on the result.
    PropValueType code;
    // The aliases are words separated by semicolons, and in_aliases reads them in place without
    // splitting the text.
    const char *type_name, *display, *aliases;
    uint32_t size;
    // Null where the type has no such name, as the blob row has no database types.
    const char *dbtype, *dbarray, *xmltype;
    // For a vector type, base is the type of one element; for a scalar, vector is the type that
    // holds many of it. P_INT names P_INTVEC as its vector, and P_INTVEC names P_INT as its base.
    // P_UNKNOWN stands for none.
    PropValueType base, vector;
    uint32_t flags;
    ZBPvDuplicationFunc dup;
    ZBPvFreeFunc free;
};

// Element size of the vectors whose elements are pointers to texts, the string and Unicode
// vectors.
constexpr uint32_t ptr = sizeof(void *);

// An alias should belong to one row: when two rows share a word, the lookup returns the lower
// slot. The word "bit", for example, means the boolean type here, while the bit set type answers
// to "bitset".
const BuiltinRow builtin[] = {
    {P_UNKNOWN, "P_UNKNOWN", "(Unknown)", "unknown;P_UNKNOWN", 0, "float4", "float4A", nullptr,
     P_UNKNOWN, P_UNKNOWN, 0x00, nullptr, nullptr},
    {P_BOOL, "P_BOOL", "Boolean", "boolean;bool;bit;logical;flag;P_BOOL", 0, "bool", "boolA",
     "xsd:boolean", P_UNKNOWN, P_BITVEC, 0x40, nullptr, nullptr},
    {P_BYTE, "P_BYTE", "Byte/Enum", "byte;enumeration;enum;P_ENUM;P_BYTE", 0, "int1", "int1A",
     "xsd:byte", P_BOOL, P_BYTEVEC, 0x60, nullptr, nullptr},
    {P_SHORT, "P_SHORT", "Short", "short;P_SHORT", 0, "int2", "int2A", "xsd:short", P_BOOL,
     P_SHORTVEC, 0x60, nullptr, nullptr},
    {P_INT, "P_INT", "Integer", "int;integer;P_INT;long", 0, "int4", "int4A", "xsd:int", P_BOOL,
     P_INTVEC, 0x60, nullptr, nullptr},
    {P_UINT64, "P_UINT64", "UInt64", "uint64;hash;P_UINT64;uint8;ulonglong;P_UINT8", 0,
     "int8 unsigned zerofill", "uint64A", "xsd:unsignedLong", P_BOOL, P_UNKNOWN, 0x00, nullptr,
     nullptr},
    {P_FLOAT, "P_FLOAT", "Float", "float;real;P_REAL;P_FLOAT", 0, "float4", "float4A",
     "xsd:float", P_UNKNOWN, P_FLOATVEC, 0x74, nullptr, nullptr},
    {P_DOUBLE, "P_DOUBLE", "Double", "double;P_DOUBLE", 0, "float8", "float8A", "xsd:double",
     P_UNKNOWN, P_DOUBLEVEC, 0x74, nullptr, nullptr},
    {P_STRING, "P_STRING", "String", "string;text;P_STRING", 0, "text", "textA", "xsd:string",
     P_STRING, P_STRINGVEC, 0x4C, ZBstringDuplication, ZBstringFree},
    {P_IDX, "P_IDX", "Index", "index;idx;P_IDX", 0, "midx", "midxA", "xsd:unsignedShort[4]",
     P_SHORT, P_UNKNOWN, 0x0C, nullptr, nullptr},
    {P_BIT, "P_BIT", "Bitset", "bitset;P_BIT", 0, "int8 unsigned zerofill", "uint8A",
     "zorbek:bitset", P_BOOL, P_UNKNOWN, 0x44, nullptr, nullptr},
    {P_INTPAIR, "P_INTPAIR", "IntPair", "intpair;ipair;P_INTPAIR;P_IPAIR", 0, "ipoint", "ipointA",
     "xsd:short[2]", P_INT, P_INTPAIRVEC, 0x04, nullptr, nullptr},
    {P_IQUAD, "P_IQUAD", "IntQuad", "intquad;iquad;P_IQUAD", 0, "iquad", "iquadA", "xsd:byte[4]",
     P_SHORT, P_UNKNOWN, 0x04, nullptr, nullptr},
    {P_FLOATPAIR, "P_FLOATPAIR", "FloatPair", "floatpair;fpair;point;P_FLOATPAIR;P_FPAIR", 0,
     "point", "pointA", "xsd:float[2]", P_FLOAT, P_XYVEC, 0x14, nullptr, nullptr},
    {P_BLOB, "P_BLOB", "Blob", "blob;P_BLOB", 0, nullptr, nullptr, "xsd:base64Binary", P_BYTE,
     P_UNKNOWN, 0x4D, ZBblobDuplication, ZBblobFree},
    {P_BITVEC, "P_BITVEC", "Bitvector", "bitvector;bvec;bitvec;P_BITVEC;P_BVEC;P_BITVECTOR", 4,
     "uint4A", "uint4AA", "xsd:unsignedLong[%ld]", P_BOOL, P_UNKNOWN, 0x46, ZBbvecDuplication,
     ZBfreeVector},
    {P_BYTEVEC, "P_BYTEVEC", "Bytevector",
     "bytevector;charvector;cvec;charvec;bytevec;P_BYTEVEC;P_CVEC;P_BYTEVECTOR", 1, "int1A",
     "int1AA", "xsd:unsignedByte[%ld]", P_BYTE, P_UNKNOWN, 0x47, ZBcvecDuplication, ZBfreeVector},
    {P_SHORTVEC, "P_SHORTVEC", "Shortvector", "shortvector;shortvec;P_SHORTVEC;P_SVEC;P_SHORTVECTOR",
     2, "int2A", "int2AA", "xsd:short[%ld]", P_SHORT, P_UNKNOWN, 0x07, ZBsvecDuplication,
     ZBfreeVector},
    {P_INTVEC, "P_INTVEC", "Intvector", "intvector;intvec;ivec;P_IVEC;P_INTVECTOR", 4, "int4A",
     "int4AA", "xsd:int[%ld]", P_INT, P_UNKNOWN, 0x07, ZBivecDuplication, ZBfreeVector},
    {P_FLOATVEC, "P_FLOATVEC", "Floatvector",
     "floatvector;floatvec;realvector;readlvec;fvec;P_FLOATVEC;P_FVEC;P_FLOATVECTOR", 4,
     "float4A", "float4AA", "xsd:float[%ld]", P_FLOAT, P_UNKNOWN, 0x17, ZBfvecDuplication,
     ZBfreeVector},
    {P_DOUBLEVEC, "P_DOUBLEVEC", "Doublevector",
     "doublevector;doublevec;dvec;P_DVEC;P_DOUBLEVEC;P_DOUBLEVECTOR", 8, "float8A", "float8AA",
     "xsd:double[%ld]", P_DOUBLE, P_UNKNOWN, 0x17, ZBdvecDuplication, ZBfreeVector},
    {P_STRINGVEC, "P_STRINGVEC", "Stringvector",
     "stringvector;svec;zvec;stringvec;P_STRINGVEC;P_ZVEC;P_STRINGVECTOR", ptr, "textA",
     "textAA", "xsd:string[%ld]", P_STRING, P_UNKNOWN, 0x07, ZBzvecDuplication, ZBzvecFree},
    {P_TENSOR, "P_TENSOR", "Tensor", "tensor;tens;P_TENSOR", 8, "float8A", "float8AA",
     "xsd:double[%ld]", P_FLOAT, P_UNKNOWN, 0x15, ZBdvecDuplication, ZBfreeVector},
    {P_DISKFILE, "P_DISKFILE", "Diskfile", "file;xfile;diskfile;P_DISKFILE", sizeof(File),
     "filename", "filenameA", "xsd:base64Binary", P_BYTE, P_UNKNOWN, 0x45, nullptr, nullptr},
    {P_MAPFILE, "P_MAPFILE", "Mapfile", "mapfile;mfile;P_MAPFILE", sizeof(File), "filename",
     "filenameA", "xsd:base64Binary", P_BYTE, P_UNKNOWN, 0x45, nullptr, nullptr},
    {P_COMPOUND, "P_COMPOUND", "Compound", "compound;P_COMPOUND", 0, nullptr, nullptr,
     "zorbek:compound", P_UNKNOWN, P_UNKNOWN, 0x8F, ZBcompoundDuplication, ZBcompoundFree},
    {P_SHORTSTRING, "P_SHORTSTRING", "ShortString", "shortstring;P_SHORTSTRING", 0, "char8",
     "char8A", "xsd:string", P_STRING, P_STRINGVEC, 0x48, nullptr, nullptr},
    {P_XYVEC, "P_XYVEC", "XYvec", "xyvector;pointvec;xyvec;pointvector;P_XYVEC;P_XVVECTOR",
     sizeof(CoXY), "pointA", "pointAA", "zorbek:xyvec[%ld]", P_FLOATPAIR, P_UNKNOWN, 0x17,
     ZBxyvecDuplication, ZBfreeVector},
    {P_STRUCTURE, "P_STRUCTURE", "Structure", "structure;ens;P_STRUCTURE", 0, "bsob", "bsobA",
     "xsd:base64Binary", P_UNKNOWN, P_UNKNOWN, 0x0C, ZBstructureDuplication, ZBstructureFree},
    {P_DICTIONARY, "P_DICTIONARY", "Dictionary", "dictionary;dict;assoc;P_DICTIONARY", 0,
     "textA", "textAA", "zorbek:dictionary", P_STRING, P_UNKNOWN, 0x0D,
     ZBdictionaryDuplication, ZBdictionaryFree},
    {P_DATE, "P_DATE", "Date", "date;P_DATE", 0, "date", "dateA", "xsd:date", P_UNKNOWN,
     P_UNKNOWN, 0x44, nullptr, nullptr},
    {P_TREE, "P_TREE", "Hierarchy", "dataTree;tree;hierarchy;P_TREE", 0, nullptr, nullptr,
     "zorbek:tree", P_UNKNOWN, P_UNKNOWN, 0x0C, ZBtreeDuplication, ZBtreeFree},
    {P_QUERY, "P_QUERY", "Query", "queryTree;query;P_QUERY", 0, nullptr, nullptr,
     "zorbek:querytree", P_UNKNOWN, P_UNKNOWN, 0x0C, ZBtreeDuplication, ZBtreeFree},
    {P_TABLEDATA, "P_TABLEDATA", "Table", "table;qtable;P_TABLEDATA;P_TABLE", 0, "bsob", "bsobA",
     "zorbek:table", P_UNKNOWN, P_UNKNOWN, 0x0C, nullptr, nullptr},
    {P_URL, "P_URL", "URL", "url;P_URL", 0, "text", "textA", "xsd:string", P_URL, P_STRINGVEC,
     0x4C, ZBstringDuplication, ZBstringFree},
    {P_REACTIONDATA, "P_REACTIONDATA", "Reaction", "reaction;P_REACTION;P_REACTIONDATA", 0,
     "bsob", "bsobA", "xsd:base64Binary", P_UNKNOWN, P_UNKNOWN, 0x0C, ZBreactionDuplication,
     ZBreactionFree},
    {P_DATASETDATA, "P_DATASETDATA", "Dataset", "dataset;P_DATASET;P_DATASETDATA", 0, "bsob",
     "bsobA", "xsd:base64Binary", P_UNKNOWN, P_UNKNOWN, 0x08, ZBdatasetDuplication,
     ZBdatasetFree},
    {P_XMLSTRING, "P_XMLSTRING", "Xml", "xmlString;xml;xmltext;P_XMLSTRING", 1, "xml", "xmlA",
     "xsd:string", P_XMLSTRING, P_STRINGVEC, 0x4C, ZBstringDuplication, ZBstringFree},
    {P_TIME, "P_TIME", "Time", "time;timestamp;P_TIME", 0, "time", "timeA", "xsd:time",
     P_UNKNOWN, P_UNKNOWN, 0x44, nullptr, nullptr},
    {P_DATETIME, "P_DATETIME", "Datetime", "datetime;P_DATETIME", 0, "datetime", "datetimeA",
     "xsd:dateTime", P_UNKNOWN, P_UNKNOWN, 0x44, nullptr, nullptr},
    {P_IQUAL, "P_IQUAL", "QualifiedInt",
     "qualifiedInt;iqual;iq;qi;qint;qualint;iqualified;P_IQUAL", 0, "integer", "integerA",
     "xsd:int", P_UNKNOWN, P_UNKNOWN, 0x04, ZBiqualDuplication, ZBiqualFree},
    {P_FQUAL, "P_FQUAL", "QualifiedFloat",
     "qualifiedFloat;fqual;fq;qf;qfloat;qualfloat;fqualified;P_FQUAL", 0, "float", "floatA",
     "xsd:double", P_UNKNOWN, P_UNKNOWN, 0x04, ZBfqualDuplication, ZBfqualFree},
    {P_IFPAIR, "P_IFPAIR", "IntFloatPair", "intfloatpair;ifpair;ifp;P_IFPAIR", 0, nullptr,
     nullptr, "xsd:ifpair", P_UNKNOWN, P_UNKNOWN, 0x04, nullptr, nullptr},
    {P_CHOICE, "P_CHOICE", "Choice", "choice;union;variant;P_CHOICE", 0, nullptr, nullptr,
     nullptr, P_UNKNOWN, P_UNKNOWN, 0x04, ZBchoiceDuplication, ZBchoiceFree},
    {P_COMPOUNDVEC, "P_COMPOUNDVEC", "Compoundvector",
     "compoundvec;compoundvector;P_COMPOUNDVEC;P_COMPOUNDVECTOR", 0, nullptr, nullptr,
     "zorbek:compoundvec", P_COMPOUND, P_UNKNOWN, 0x0F, ZBcompoundDuplication, ZBcompoundFree},
    {P_CHOICEVEC, "P_CHOICEVEC", "Choicevector",
     "choicevec;choicevector;unionvec;unionvector;variantvec;variantvector;P_CHOICEVEC;"
     "P_CHOICEVECTOR",
     sizeof(PropValue), nullptr, nullptr, "zorbek:choicevec[%ld]", P_CHOICE, P_UNKNOWN, 0x0F,
     ZBchoicevecDuplication, ZBchoicevecFree},
    {P_UNICODE, "P_UNICODE", "Unicode", "unicode;P_UNICODE;ustring;unicodestring;utf8;utf",
     sizeof(wchar_t), "ntext", "ntextA", "xsd:string", P_UNICODE, P_UNKNOWN, 0x0C,
     ZBunicodeDuplication, ZBunicodeFree},
    {P_UINT64VEC, "P_UINT64VEC", "UInt64vector",
     "uint64vector;uint64vec;hashvector;hashvec;P_UINT64VEC;P_UINT64VECTORuint8;uint8vec", 8,
     "uint64A", "uint64AA", "zorbek:uint64vec[%ld]", P_UINT64, P_UNKNOWN, 0x0E, ZBhvecDuplication,
     ZBfreeVector},
    {P_UNICODEVEC, "P_UNICODEVEC", "Unicodevector",
     "unicodevector;uvec;uvector;ucvector;ucvec;wsvec;wsvector;P_UNICODEVEC;P_UNICODEVECTOR",
     ptr, "ntextA", "ntextAA", "xsd:string[%ld]", P_UNICODE, P_UNKNOWN, 0x07,
     ZBucvecDuplication, ZBucvecFree},
    {P_SUBSTRUCTURE, "P_SUBSTRUCTURE", "Substructure", "substructure;pattern;P_SUBSTRUCTURE", 0,
     "bsob", "bsobA", "xsd:base64Binary", P_UNKNOWN, P_UNKNOWN, 0x0C, ZBstructureDuplication,
     ZBstructureFree},
    {P_INT64, "P_INT64", "Int64", "int64;P_INT64;longlong", 0, "int8", "int8A", "xsd:long",
     P_BOOL, P_UNKNOWN, 0x60, nullptr, nullptr},
    {P_INTPAIRVEC, "P_INTPAIRVEC", "IntPairVec",
     "intpairvec;ipairvec;intpairvector;P_INTPAIRVEC;P_INTPAIRVECTOR", sizeof(IntPair), nullptr,
     nullptr, "zorbek:intpairvec", P_INTPAIR, P_UNKNOWN, 0x0F, ZBintpairvecDuplication,
     ZBfreeVector},
    {P_COLOR, "P_COLOR", "Color", "color;P_COLOR", 0, "text", "textA", "zorbek:color",
     P_UNKNOWN, P_UNKNOWN, 0x0C, ZBcolorDuplication, ZBcolorFree},
    {P_COLORVEC, "P_COLORVEC", "ColorVec", "colorvec;colorvector;P_COLORVEC;P_COLORVECTOR",
     sizeof(ZBColor), nullptr, nullptr, "zorbek:colorvec", P_COLOR, P_UNKNOWN, 0x0F,
     ZBcolorvecDuplication, ZBcolorvecFree},
    {P_SPARSEINTVEC, "P_SPARSEINTVEC", "Sparseintvector",
     "sparseintvector;sparseintvec;sparseivec;P_SPARSEIVEC;P_SPARSEINTVECTOR", 4, "int4A",
     "int4AA", "xsd:int[%ld]", P_INT, P_UNKNOWN, 0x07, ZBivecDuplication, ZBfreeVector},
    {P_TYPEDDICTIONARY, "P_TYPEDDICTIONARY", "TypedDictionary",
     "typeddictionary;typeddict;typedassoc", 0, "textA", "textAA", "zorbek:typeddictionary",
     P_STRING, P_UNKNOWN, 0x0D, ZBdictionaryDuplication, ZBdictionaryFree},
    {P_CURRENCY, "P_CURRENCY", "Currency",
     "currency;money;usd;us$;euro;eur;aud;au$;gbp;cad;ca$;hkd;hk$;idr;jpy;yen;sgd;sek;chf;thb;"
     "P_CURRENCY",
     0, "decimal(8,2)", nullptr, "xsd:currency", P_UNKNOWN, P_UNKNOWN, 0x04, nullptr, nullptr},
    {P_NETWORKDATA, "P_NETWORKDATA", "Network", "network;P_NETWORK;P_NETWORKDATA", 0, "bsob",
     "bsobA", "xsd:base64Binary", P_UNKNOWN, P_UNKNOWN, 0x08, nullptr, nullptr},
};
// Adding a type code and its count without a row here, or the reverse, stops the build. Just the
// number of rows is compared, so two rows with one code would pass.
static_assert(sizeof builtin / sizeof builtin[0] == ZB_BUILTIN_VALUE_TYPES,
              "one row per built-in type");

// Groups of storage-equivalent built-in types.
const int equivalence_groups[][4] = {{1, 2, 3, 4}, {5, 10, 50, -1}, {6, 7, -1, -1},
                                     {8, 34, 37, -1}, {20, 22, -1, -1}, {23, 24, -1, -1},
                                     {28, 49, -1, -1}, {30, 38, 39, -1}, {31, 32, -1, -1}};

// The mask covers codes 0 to 63 in two words: code 34 sets bit 2 of the second word. Codes outside
// that range set nothing, which also makes the -1 padding of the groups harmless.
void setmaskbit(uint32_t mask[2], int code) {
    if (code >= 0 && code < 32) mask[0] |= 1u << code;
    else if (code >= 32 && code < 64) mask[1] |= 1u << (code - 32);
}

// The zero fill has to come first, because ZBfreeAuthorship would otherwise read whatever pointers
// the memory held before.
void clear_authorship(Authorship *a) {
    std::memset(a, 0, sizeof *a);
    ZBfreeAuthorship(a, 0, nullptr);
}

// Bound when the library is loaded; the built-in rows never change.
const bool builtin_rows_bound = [] {
    // This runs among the static initialisers, so such an initialiser in another source file may
    // still find the table empty.
    for (const BuiltinRow &b : builtin) {
        zkit_valuetypedesc &r = pvtab[b.code];
        std::memset(&r, 0, sizeof r);
        clear_authorship(&r.author);
        // The row points straight at string literals, here and for the type name, aliases and
        // database and XML types. They must not be freed or written to; ZBdestroyTypeExtension
        // refuses built-in rows for that reason.
        r.author.itemname = const_cast<char *>(b.display);
        // The registry number of a built-in type is its code, so "#5" finds the type with code 5.
        // The unknown type gets -1, which a text of digits cannot express.
        r.author.regid = b.code == P_UNKNOWN ? -1 : b.code;
        r.pvtypename = const_cast<char *>(b.type_name);
        r.aliases = const_cast<char *>(b.aliases);
        r.comparison = zbcmp::builtin_comparison(b.code);
        r.parse = zbparse::builtin_parse(b.code);
        r.index = zbparse::builtin_index(b.code);
        r.math = zbmath::builtin_math(b.code);
        r.xdr = zbxdrv::builtin_xdr(b.code);
        r.stringoutput = zbvout::builtin_output(b.code);
        r.fileoutput = zbvout::builtin_file_output(b.code);
        r.stringinput = zbin::builtin_input(b.code);
        r.defaultvalue = zbin::builtin_default(b.code);
        r.cast = zbin::builtin_cast(b.code);
        r.databaseinput = zbin::builtin_dbinput(b.code);
        r.duplication = b.dup;
        r.freevalue = b.free;
        r.dbtype = const_cast<char *>(b.dbtype);
        r.dbarraytype = const_cast<char *>(b.dbarray);
        r.elementsize = b.size;
        r.flags = b.flags;
        // A type is compatible with itself from the start; the group pass below adds its
        // equivalents.
        setmaskbit(r.compatmask, b.code);
        r.basetype = b.base;
        r.xmltype = const_cast<char *>(b.xmltype);
        r.code = b.code;
        r.vectortype = b.vector;
        r.inuse = PVT_BUILTIN;
        // The file types are completed last, so what bind sets is not overwritten by the general
        // assignments above.
        if (b.code == P_DISKFILE || b.code == P_MAPFILE) zbfile::bind(&r);
    }
    // The empty tree of its kind, or a default written as tree text.
    pvtab[P_TREE].defaultvalue = ZBtreeDefault;
    pvtab[P_QUERY].defaultvalue = ZBqueryDefault;
    // Trees and queries share their output members but have separate defaults and input members.
    // These assignments must follow the loop, whose zero fill would erase them.
    for (int t : {P_TREE, P_QUERY}) {
        pvtab[t].stringoutput = ZBtreeStringOutput;
        pvtab[t].fileoutput = ZBtreeFileOutput;
    }
    pvtab[P_TREE].stringinput = ZBtreeStringInput;
    pvtab[P_QUERY].stringinput = ZBqueryStringInput;
    // Marks each pair of a group in both directions and skips the -1 padding. For {5, 10, 50, -1},
    // each of the three rows gets bits 5 and 10 in the first word, 0x420, and bit 18 in the
    // second, for 50 - 32.
    for (const auto &g : equivalence_groups)
        for (int a : g)
            for (int b : g)
                if (a >= 0 && b >= 0) setmaskbit(pvtab[a].compatmask, b);
    return true;
}();

// Whether name is one of the ";"- or ","-separated words of an alias list.
bool in_aliases(const char *list, const std::string &name) {
    if (!list) return false;
    const char *p = list;
    while (*p) {
        const char *e = p;
        while (*e && *e != ';' && *e != ',') ++e;
        // The lengths must agree before the letters are compared, so "int" does not match the
        // front of "integer".
        if (static_cast<size_t>(e - p) == name.size() && zb_ieq(p, name.data(), name.size()))
            return true;
        // Steps over a separator but stays on the terminating zero, which ends the loop.
        p = *e ? e + 1 : e;
    }
    return false;
}

// Digits with surrounding blanks only.
bool plain_integer(const std::string &s, long *value) {
    size_t i = 0, n = s.size();
    while (i < n && zb_isblank_char(s[i])) ++i;
    size_t start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // A sign ends up here as well, since it is not a digit: "-1" is treated as a name, not as a
    // number.
    if (i == start) return false;
    size_t end = i;
    while (i < n && zb_isblank_char(s[i])) ++i;
    // Other text after the digits makes the whole a name, so "12a" is looked up as a word.
    if (i != n) return false;
    // strtol reports a number out of range through errno and leaves it alone on success, so an old
    // error has to be cleared first. An overflowing number returns false and is then looked up as
    // a name.
    errno = 0;
    *value = std::strtol(s.substr(start, end - start).c_str(), nullptr, 10);
    return errno == 0;
}

int lookup_name(const std::string &name) {
    // Names beginning "P_" are first compared exactly with the type names of the rows, from the
    // third character on, so a type name in a later row wins over an alias in an earlier one.
    // Without a match they fall through to the general search.
    if (name.size() > 2 && name[0] == 'P' && name[1] == '_') {
        for (int i = 0; i < ZB_MAX_VALUE_TYPES && pvtab[i].author.itemname; ++i)
            if (pvtab[i].pvtypename && std::strlen(pvtab[i].pvtypename) > 2 &&
                name.compare(2, std::string::npos, pvtab[i].pvtypename + 2) == 0)
                return i;
    }
    // All spellings of one row are tried before the next row, so the lowest slot that matches in
    // some way is the answer.
    for (int i = 0; i < ZB_MAX_VALUE_TYPES && pvtab[i].author.itemname; ++i) {
        const zkit_valuetypedesc &r = pvtab[i];
        if (in_aliases(r.aliases, name) || zb_ieq(r.author.itemname, name) ||
            zb_ieq(r.pvtypename, name))
            return i;
    }
    return -1;
}

// The caller must hold the type extension lock, because rows are read and a module may be loaded
// into the table. The result is a slot in pvtab, or -1, and not the type code.
int decode_locked(const std::string &rest, int autoload) {
    std::string name = rest;
    long id;
    if (plain_integer(rest, &id)) {
        for (int i = 0; i < ZB_MAX_VALUE_TYPES && pvtab[i].author.itemname; ++i)
            if (pvtab[i].author.regid == id) return i;
        // The number is not in the table, so the registry may still know a name for it, and that
        // name goes through the usual lookup. Numbers above the int range are refused before the
        // cast could change them.
        const char *registered = id <= INT32_MAX ? ZBlookupRegid(static_cast<int>(id), 3) : nullptr;
        if (!registered) return -1;
        name = registered;
    }
    int row = lookup_name(name);
    if (row >= 0 || !autoload) return row;
    const char *modname = name.c_str();
    // Modules are asked for without the prefix: "P_FOO" tries to load "FOO".
    if (name.size() > 2 && name[0] == 'P' && name[1] == '_') modname += 2;
    // After a successful load the whole lookup starts over from the original text, so a number can
    // match the new row's registry number. Autoload is now 0, which limits this to one repetition
    // even if the module brought no matching type.
    if (ZBtryAutoload(nullptr, modname)) return decode_locked(rest, 0);
    return -1;
}

// Copies belong to the row and are released with ZBfree in ZBdestroyTypeExtension; a missing text
// stays null.
char *dup_heap(const char *s) { return s ? ZBdupString(s, nullptr) : nullptr; }

// The value-type extensions' lock is held across a module's loading and a
// directory's scan: a child forked meanwhile by another thread starts it
// free (see zkit::LockFreeInChild, whose steps these are: a member of a
// record is no template argument to every compiler).
bool typex_mine = false;
// The variable exists so that its initialiser registers the steps at load time. The first step
// notes whether the forking thread itself holds the lock, and the last passes that on when the
// lock is started anew in the child.
[[maybe_unused]] const bool typex_fork_steps = zkit::add_fork_steps(
    zkit::kForkTypeExtensions, {[] { typex_mine = zkit::forking_thread_holds(globcontrol.typexmutex); }, nullptr,
                                [] { zkit::start_free_in_child(globcontrol.typexmutex, typex_mine); }});

}  // namespace

extern "C" {

// The handler wraps the whole body because string copies can throw, and an exception must not
// leave a function with C linkage.
int ZBdecodeValueType(const char *name, int autoload) try {
    if (zb_blank_text(name)) return -1;
    const char *p = name;
    while (zb_isblank_char(static_cast<unsigned char>(*p))) ++p;
    // One leading "#" is dropped, so "#12" and "12" mean the same. A lone "#" leaves an empty text
    // and gives -1.
    if (*p == '#') ++p;
    std::string rest(p);
    while (!rest.empty() && zb_isblank_char(static_cast<unsigned char>(rest.back())))
        rest.pop_back();
    if (rest.empty()) return -1;
    int lock = zb_typex_lock();
    // The guard releases the lock on normal return and on exceptions alike, including those raised
    // while a module loads.
    zkit::ScopeExit held([lock] { zb_typex_unlock(lock); });
    return decode_locked(rest, autoload);
} catch (...) {
    zkit::report_exception("ZBdecodeValueType", nullptr);
    return -1;
}

int ZBequivalentInternalDatatype(int a, int b) {
    // Equal codes are settled before the rows are fetched, so even a code without a row is
    // equivalent to itself.
    if (a == b) return 1;
    zkit_valuetypedesc *ra = zb_pvrow(a), *rb = zb_pvrow(b);
    if (!ra || !rb) return 0;
    // The codes' own bits are added to copies, which leaves the rows in the table unchanged.
    uint32_t ma[2] = {ra->compatmask[0], ra->compatmask[1]};
    uint32_t mb[2] = {rb->compatmask[0], rb->compatmask[1]};
    setmaskbit(ma, a);
    setmaskbit(mb, b);
    // One common bit is enough. Codes 5 and 50 both carry their group's bits, so they match; a
    // code of 64 or more adds no bit of its own.
    return (ma[0] & mb[0]) || (ma[1] & mb[1]);
}

int ZBqueryValueType(PropValueP v, PropDefinitionP ps, int code, void *arg, void *result) {
    if (!ps) return 0;
    zkit_valuetypedesc *row = zb_pvrow(ps->pvtype);
    // A result of 0 also covers a missing definition, an unknown type and a type without a query
    // member, so it does not tell these cases apart.
    if (!row || !row->query) return 0;
    return row->query(v, ps, code, arg, result);
}

// The slot is found but not reserved. A caller has to hold the lock until the row has an item
// name, or another thread could be given the same slot.
int ZBfindFreeTypeExtensionSlot(void) {
    for (int i = 0; i < ZB_MAX_VALUE_TYPES; ++i)
        if (!pvtab[i].author.itemname) return i;
    return -1;
}

int ZBinitTypeExtension(zkit_valuetypedesc *row) {
    if (!row) return 0;
    // Old pointers are overwritten and not freed, so this suits a fresh row or one whose contents
    // have been released. A row in use goes through ZBdestroyTypeExtension, which ends with this
    // call.
    std::memset(row, 0, sizeof *row);
    clear_authorship(&row->author);
    ZBinitDocumentation(&row->docs);
    ZBinitDynamicLoaderTable(&row->dload);
    return 1;
}

// The row must have been initialised, since its earlier texts are replaced without being freed.
// Texts are duplicated, so the descriptor's strings may go away afterwards, while the function
// pointers stay shared and their code must remain loaded.
int ZBcopyTypeExtension(zkit_valuetypedesc *row, const zkit_valuetypedesc *desc) {
    if (!row || !desc) return 0;
    ZBcopyAuthorship(&row->author, &desc->author, nullptr);
    row->pvtypename = dup_heap(desc->pvtypename);
    row->aliases = dup_heap(desc->aliases);
    row->dbtype = dup_heap(desc->dbtype);
    row->dbarraytype = dup_heap(desc->dbarraytype);
    row->xmltype = dup_heap(desc->xmltype);
    row->elementsize = desc->elementsize;
    row->flags = desc->flags;
    row->reserved3[0] = desc->reserved3[0];
    row->reserved3[1] = desc->reserved3[1];
    row->comparison = desc->comparison;
    row->duplication = desc->duplication;
    row->defaultvalue = desc->defaultvalue;
    row->freevalue = desc->freevalue;
    row->stringoutput = desc->stringoutput;
    row->stringinput = desc->stringinput;
    row->fileoutput = desc->fileoutput;
    row->databaseinput = desc->databaseinput;
    row->xdr = desc->xdr;
    row->query = desc->query;
    row->reserved1 = desc->reserved1;
    row->reserved2 = desc->reserved2;
    row->index = desc->index;
    row->cast = desc->cast;
    row->math = desc->math;
    row->parse = desc->parse;
    // The row is not yet marked as in use; its code, compatibility bit and final state are left to
    // the caller, as ZBloadInlineTypeXModule shows.
    row->inuse = PVT_FREE;
    return 1;
}

int ZBdestroyTypeExtension(zkit_valuetypedesc *row) {
    // Built-in rows are refused because their texts are literals and not heap copies.
    if (!row || row->inuse == PVT_BUILTIN) return 0;
    int lock = zb_typex_lock();
    ZBfreeAuthorship(&row->author, 1, nullptr);
    ZBfree(row->pvtypename);
    ZBfree(row->aliases);
    ZBfree(row->dbtype);
    ZBfree(row->dbarraytype);
    ZBfree(row->xmltype);
    ZBclearFileList(&row->filelist1, 1);
    ZBclearFileList(&row->filelist2, 1);
    ZBclearDocumentation(&row->docs, 0, nullptr);
    ZBfreeDynamicLoaderTable(&row->dload, 0);
    // Clears the pointers just freed and the item name with them, which makes the slot available
    // to ZBfindFreeTypeExtensionSlot again.
    ZBinitTypeExtension(row);
    zb_typex_unlock(lock);
    return 1;
}

int ZBloadInlineTypeXModule(const zkit_valuetypedesc *desc) {
    if (!desc) return 0;
    // Held from the search for a slot until the row is complete, so that two registrations cannot
    // pick the same one. There is no guard object here: both returns below release it by hand.
    int lock = zb_typex_lock();
    int slot = ZBfindFreeTypeExtensionSlot();
    if (slot < 0) {
        std::fprintf(stderr, "failed to obtain slot for inline type extension %s\n",
                     desc->author.itemname ? desc->author.itemname : "");
        zb_typex_unlock(lock);
        return 0;
    }
    zkit_valuetypedesc *row = &pvtab[slot];
    ZBinitTypeExtension(row);
    ZBcopyTypeExtension(row, desc);
    int code = desc->code;
    // A descriptor without a code of its own, 0 or less, gets one above the highest in the table:
    // with 60 as the highest it becomes 61. Free rows hold 0 and do not affect the maximum.
    if (code < 1) {
        int highest = 0;
        for (const zkit_valuetypedesc &r : pvtab)
            if (r.code > highest) highest = r.code;
        code = highest + 1;
    }
    row->code = static_cast<PropValueType>(code);
    setmaskbit(row->compatmask, code);
    // Marks the row as removable, so that a later reset destroys it, unlike the built-in ones.
    row->inuse = PVT_MODULE;
    zb_typex_unlock(lock);
    return 1;
}

int ZBcheckTypexFunctionNameStandard(void) { return 1; }

int ZBresetAllTypexModules(void) {
    // The lock covers the whole sweep, so no registration can slip in between two removals;
    // ZBdestroyTypeExtension takes it again for each row.
    int lock = zb_typex_lock();
    for (zkit_valuetypedesc &r : pvtab)
        if (r.inuse != PVT_BUILTIN) ZBdestroyTypeExtension(&r);
    zb_typex_unlock(lock);
    return 1;
}

}  // extern "C"

// Looks up, by name, the types whose extension files lie in the
// tab-separated directory list: entries beginning "typex_", the rest cut
// at the first "." and lowered.
int zb_scan_typex_directories(const char *list) {
    // Having no search path is not an error: there is nothing to look up, and the result is still
    // 1.
    if (!list) return 1;
    int lock = zb_typex_lock();
    zkit::ScopeExit held([lock] { zb_typex_unlock(lock); });
    std::string all(list);
    size_t pos = 0;
    // The test is <= so that an empty last part still gets its turn, and a position of size + 1
    // ends the loop. For "a" tab "b", size 3, the positions are 0, 2 and 4.
    while (pos <= all.size()) {
        size_t tab = all.find('\t', pos);
        std::string dir = all.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
        pos = tab == std::string::npos ? all.size() + 1 : tab + 1;
        struct stat st;
        // Empty parts and paths that are missing or no directory are passed over, so one bad entry
        // does not keep the rest from being scanned. stat follows links, so a link to a directory
        // counts as one.
        if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        // Declared inside the loop body, so each directory is closed before the next is opened,
        // and also when a string operation throws.
        zkit::ScopeExit closed([d] { closedir(d); });
        while (struct dirent *e = readdir(d)) {
            if (std::strncmp(e->d_name, "typex_", 6) != 0) continue;
            std::string name(e->d_name + 6);
            // The rest of the name is held to 80 characters before the cut at the dot. With the
            // steps below, "typex_Foo.so" becomes "foo".
            name = name.substr(0, 80);
            // tolower is undefined for negative values other than EOF, so a byte above 127 must be
            // made unsigned first.
            for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            name = name.substr(0, name.find('.'));
            // A known type is simply found again; an unknown one is autoloaded through the usual
            // lookup. The result is ignored, so a module that fails to load does not stop the
            // scan.
            ZBdecodeValueType(name.c_str(), 1);
        }
    }
    return 1;
}

extern "C" int ZBloadAllDatatypeExtensions(void) try {
    int lock = zb_typex_lock();
    // The directory text is read and copied under the lock. The scan takes the lock once more, and
    // this guard gives back the outer hold after it returns.
    zkit::ScopeExit held([lock] { zb_typex_unlock(lock); });
    return zb_scan_typex_directories(globcontrol.typexpath.dirs);
} catch (...) {
    zkit::report_exception("ZBloadAllDatatypeExtensions", nullptr);
    return 0;
}
