/*
 * Property value type codes.
 *
 * Every property value is one PropValue cell (zkit_typeunion.h) whose meaning
 * is given by a PropValueType code.  Codes 0 to P_NETWORKDATA are the
 * built-in types, fixed when the library is built; the codes above them, up
 * to ZB_MAX_VALUE_TYPES - 1, are free for value types registered at run time
 * (type extensions).  P_NULL is no type at all: a cell typed P_NULL carries
 * nothing and is never released or copied.
 */
#ifndef ZKIT_TYPEENUM_H
#define ZKIT_TYPEENUM_H

#include "zkit_api.h"

ZB_BEGIN_DECLS

/* ---- value type codes ------------------------------------------------------
 */
typedef enum PropValueType {
    P_NULL = -1,            /* no type: nothing to release or copy */
    P_UNKNOWN = 0,          /* d, handled as a double */
    P_BOOL = 1,             /* l, 0 or 1 */
    P_BYTE = 2,             /* l; also the enumeration type */
    P_SHORT = 3,            /* l */
    P_INT = 4,              /* l */
    P_UINT64 = 5,           /* u (hash codes) */
    P_FLOAT = 6,            /* d; a 4-byte float in XDR */
    P_DOUBLE = 7,           /* d */
    P_STRING = 8,           /* S, ZBString */
    P_IDX = 9,              /* ix, Idx */
    P_BIT = 10,             /* u, a set of 64 bits */
    P_INTPAIR = 11,         /* ip, IntPair */
    P_IQUAD = 12,           /* iq, IQuad */
    P_FLOATPAIR = 13,       /* fp, FloatPair */
    P_BLOB = 14,            /* b, Blob */
    P_BITVEC = 15,          /* bv, BitVec */
    P_BYTEVEC = 16,         /* cv, ByteVec */
    P_SHORTVEC = 17,        /* sv, ShortVec */
    P_INTVEC = 18,          /* iv, IntVec */
    P_FLOATVEC = 19,        /* fv, FloatVec */
    P_DOUBLEVEC = 20,       /* dv, DoubleVec */
    P_STRINGVEC = 21,       /* zv, StringVec */
    P_TENSOR = 22,          /* t, Tensor: 9 doubles */
    P_DISKFILE = 23,        /* f, File */
    P_MAPFILE = 24,         /* f, File */
    P_COMPOUND = 25,        /* c, Compound with one row */
    P_SHORTSTRING = 26,     /* ss, ShortString */
    P_XYVEC = 27,           /* xy, XYVec */
    P_STRUCTURE = 28,       /* ep, an ensemble the value owns */
    P_DICTIONARY = 29,      /* di, a dictionary */
    P_DATE = 30,            /* tsp, TimeSpec */
    P_TREE = 31,            /* tr, Tree */
    P_QUERY = 32,           /* qt, Tree */
    P_TABLEDATA = 33,       /* tx, TableProp */
    P_URL = 34,             /* S, ZBString */
    P_REACTIONDATA = 35,    /* xp, a reaction the value owns */
    P_DATASETDATA = 36,     /* dp, a dataset the value owns */
    P_XMLSTRING = 37,       /* x, ZBString */
    P_TIME = 38,            /* tsp, TimeSpec */
    P_DATETIME = 39,        /* tsp, TimeSpec */
    P_IQUAL = 40,           /* qi, QualifiedInt */
    P_FQUAL = 41,           /* qf, QualifiedFloat */
    P_IFPAIR = 42,          /* ifp, IntFloatPair */
    P_CHOICE = 43,          /* ch, Choice */
    P_COMPOUNDVEC = 44,     /* c, Compound with several rows */
    P_CHOICEVEC = 45,       /* chv, ChoiceVec */
    P_UNICODE = 46,         /* uc, ZBUnicodeString */
    P_UINT64VEC = 47,       /* hv, Uint64Vec */
    P_UNICODEVEC = 48,      /* ucv, UnicodeVec */
    P_SUBSTRUCTURE = 49,    /* ep, an ensemble used as a pattern */
    P_INT64 = 50,           /* ll */
    P_INTPAIRVEC = 51,      /* ipv, IntPairVec */
    P_COLOR = 52,           /* color, ZBColor */
    P_COLORVEC = 53,        /* cov, ColorVec */
    P_SPARSEINTVEC = 54,    /* siv, SparseIntVec */
    P_TYPEDDICTIONARY = 55, /* di, a dictionary with typed entries */
    P_CURRENCY = 56,        /* m, Currency */
    P_NETWORKDATA = 57,     /* np, untyped; the type has no operations */
    P_EXTENSION_LAST = 127  /* highest code a type extension may take */
} PropValueType;

/* Number of built-in value types (codes 0 .. P_NETWORKDATA). */
#define ZB_BUILTIN_VALUE_TYPES 58
/* Rows of the value-type registry: built-in types plus extensions. */
#define ZB_MAX_VALUE_TYPES 128

/* The qualifier of a QualifiedInt or QualifiedFloat value. */
typedef enum ValueQualifier {
    QUALIFER_NONE = 0,    /* no qualifier: value minus/plus the deltas */
    QUALIFIER_EQ = 1,     /* equal */
    QUALIFIER_LE = 2,     /* less or equal */
    QUALIFIER_GE = 3,     /* greater or equal */
    QUALIFIER_LT = 4,     /* less than */
    QUALIFIER_GT = 5,     /* greater than */
    QUALIFIER_APPROX = 6, /* approximately */
    QUALIFIER_MISSING = 7 /* value missing */
} ValueQualifier;

ZB_END_DECLS

#endif /* ZKIT_TYPEENUM_H */
