/*
 * The value cell.
 *
 * PropValue is the one fixed cell that holds a property value of any type:
 * a union with no header or type tag, whose meaning the value-type code of
 * the property definition gives (zkit_typeenum.h).  Every member starts at
 * the beginning of the cell.  Small values live in the cell; larger ones are
 * a record that fits in the cell and points to storage outside it
 * (zkit_dtypes.h).
 *
 * pv_null is the all-zero cell.  Resetting a cell means copying pv_null into
 * it; every release and every failed construction ends with the cell reset,
 * so a reset cell is a valid empty value of every type.
 */
#ifndef ZKIT_TYPEUNION_H
#define ZKIT_TYPEUNION_H

#include "zkit_api.h"
#include "zkit_dtypes.h"

ZB_BEGIN_DECLS

struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;
struct zkit_mol;
struct zkit_chemobj;
struct zkit_chemobj_container;

/* ---- value cell ------------------------------------------------------------
 */
typedef union pval {
    /* plain numbers */
    int32_t l;  /* P_BOOL, P_BYTE, P_SHORT, P_INT */
    int64_t ll; /* P_INT64 */
    uint64_t u; /* P_UINT64, P_BIT */
    uint64_t h; /* hash codes */
    double d;   /* P_UNKNOWN, P_FLOAT, P_DOUBLE */
    /* counted strings */
    ZBString S;         /* P_STRING, P_URL */
    ZBString x;         /* P_XMLSTRING */
    ZBUnicodeString uc; /* P_UNICODE */
    /* small records held in the cell */
    Idx ix;
    IntPair ip;
    IQuad iq;
    FloatPair fp;
    ShortString ss;
    TimeSpec tsp; /* P_DATE, P_TIME, P_DATETIME */
    IntFloatPair ifp;
    Currency m;
    /* counted vectors */
    Blob b;
    BitVec bv;
    ByteVec cv;
    ShortVec sv;
    IntVec iv;
    FloatVec fv;
    DoubleVec dv;
    StringVec zv;
    Tensor t;
    XYVec xy;
    Uint64Vec hv;
    UnicodeVec ucv;
    IntPairVec ipv;
    ColorVec cov;
    SparseIntVec siv;
    ChoiceVec chv;
    /* records with a side record */
    QualifiedInt qi;
    QualifiedFloat qf;
    Choice ch;
    ZBColor color;
    File f;
    Compound c; /* P_COMPOUND, P_COMPOUNDVEC */
    Tree tr;    /* P_TREE */
    Tree qt;    /* P_QUERY */
    TableProp tx;
    /* object pointers */
    struct zkit_ens *ep;      /* P_STRUCTURE, P_SUBSTRUCTURE */
    struct zkit_reaction *xp; /* P_REACTIONDATA */
    struct zkit_dataset *dp;  /* P_DATASETDATA */
    DictionaryP di;           /* P_DICTIONARY, P_TYPEDDICTIONARY */
    void *np;                 /* P_NETWORKDATA */
    void *v;                  /* untyped */
    /* work members for per-object scratch data; no value type uses them */
    struct zkit_atom *ap;
    struct zkit_bond *bp;
    struct zkit_mol *mp;
    struct zkit_chemobj_container *op;
    struct zkit_chemobj *cp;
    AtomBondPair ab;
    AtomLevelPair al;
    BondLevelPair bl;
    BondBitPair bbp;
    AtomBitPair abp;
    PtrCounterPair pcp;
} pval;

typedef union pval PropValue;
typedef union pval *PropValueP;

/* The null cell: all bits zero. */
ZB_EXPORT extern const PropValue pv_null;

ZB_END_DECLS

#endif /* ZKIT_TYPEUNION_H */
