/*
 * Value records.
 *
 * The records that a value cell (PropValue, zkit_typeunion.h) holds: counted
 * strings, small records held in the cell itself, counted vectors, records
 * with a side record (qualified numbers, colours, choices, files, compound
 * values, trees, tables) and the records of the value-type registry.
 *
 * Ownership: a cell owns what its record points to, except a borrowed string
 * text (bit 31 of the length word) and property definitions, which are
 * reference-counted.  Everything outside the cell comes from the memory
 * context of the value's holder (ContextP, NULL for the heap) and goes back
 * into that same context.
 */
#ifndef ZKIT_DTYPES_H
#define ZKIT_DTYPES_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>
#include <time.h>
#include "zkit_api.h"
#include "zkit_typeenum.h"

ZB_BEGIN_DECLS

union pval;
struct zkit_propdef;
struct zkit_hashtable;
typedef struct zkit_propdef *PropDefinitionP;

/* ---- counted strings -------------------------------------------------------
 * ZBString: an 8-bit text and its length word.  Bits 0-23 of len hold the
 * length without the NUL (at most ZB_STRING_MAXLEN); bit 31 marks a borrowed
 * text that the value points to but never releases or reallocates.  The
 * empty string is {NULL, 0}.  ZBUnicodeString is the same over 32-bit wide
 * characters, the length counted in characters.
 */
#define ZB_STRING_MAXLEN 0x00FFFFFFu   /* largest length in bits 0-23 */
#define ZB_STRING_LENMASK 0x00FFFFFFu  /* the length bits of len */
#define ZB_STRING_BORROWED 0x80000000u /* the text is borrowed */
#define ZB_STRLEN(str) ((str).len & ZB_STRING_LENMASK)

typedef struct ZBString {
    char *s;      /* NUL-terminated text, or NULL */
    uint32_t len; /* length in bits 0-23; bit 31: borrowed */
} ZBString;

typedef struct ZBUnicodeString {
    wchar_t *ws;  /* NUL-terminated wide text, or NULL */
    uint32_t len; /* length in characters in bits 0-23; bit 31: borrowed */
} ZBUnicodeString;

/* Setter flags of ZBsetString and its kin. */
#define SETSTR_BORROW 0x80000000u             /* keep the pointer, mark it borrowed */
#define SETSTR_UNDOUBLE_QUOTES 0x40000000u    /* '' becomes ' after setting */
#define SETSTR_APPEND_CRLF 0x20000000u        /* append after CR LF */
#define SETSTR_CONSUME 0x10000000u            /* take over or free the given block */
#define SETSTR_APPEND_COMMA 0x08000000u       /* append after "," */
#define SETSTR_APPEND 0x04000000u             /* append without separator */
#define SETSTR_APPEND_SPACE 0x02000000u       /* append after a blank */
#define SETSTR_APPEND_LIST 0x01000000u        /* append as a braced list element */
#define SETSTR_APPEND_TAB 0x00800000u         /* append after a tab */
#define SETSTR_BLANK_IS_NULL 0x00400000u      /* empty or blank text counts as NULL */
#define SETSTR_SKIP_LEADING_SPACE 0x00200000u /* skip leading white space */
#define SETSTR_TRIM_TRAILING_SPACE 0x00100000u /* trim trailing white space */
#define SETSTR_APPEND_NEWLINE 0x00080000u     /* append after a line feed */
#define SETSTR_UNQUOTE 0x00040000u            /* drop one leading and trailing quote */

/* Eight characters in the cell; eight characters carry no NUL. */
typedef struct ShortString {
    char s[8];
} ShortString;

/* ---- small records held in the cell ----------------------------------------
 */
typedef struct Idx {    /* two (ordinal, index) pairs; ordered by e_idx */
    uint16_t e_nth;
    uint16_t e_idx;
    uint16_t m_nth;
    uint16_t m_idx;
} Idx;

typedef struct IntPair {
    int32_t ip_x;
    int32_t ip_y;
} IntPair;

typedef struct IQuad {
    int16_t iq_x1;
    int16_t iq_y1;
    int16_t iq_x2;
    int16_t iq_y2;
} IQuad;

typedef struct FloatPair {
    float fp_x;
    float fp_y;
} FloatPair;

typedef struct IntFloatPair {
    int32_t iv;
    float fv;
} IntFloatPair;

/* A point in time.  ti is seconds since 1970-01-01 00:00 UTC, held in 64
 * bits so that dates after 2038 keep; tz is the zone offset in minutes east
 * of UTC.  ti + 60 * tz is the local time that comparison, output and
 * element access work on. */
typedef struct TimeSpec {
    int64_t ti; /* seconds since the epoch, UTC */
    int16_t tz; /* minutes east of UTC */
} TimeSpec;

typedef struct Currency {
    char currency[4]; /* three-letter code and a NUL */
    float amount;
} Currency;

/* ---- counted vectors -------------------------------------------------------
 * Every vector is {size, elements}: an unsigned 32-bit count and the element
 * array owned by the value.  The empty vector is {0, NULL}.
 */
typedef struct Blob {
    uint32_t size;  /* bytes */
    uint8_t *data;
} Blob;

/* Bit i of the vector is bit 31 - (i mod 32) of word i / 32 (most
 * significant bit first).  A vector of n > 0 bits owns (n - 1) / 32 + 2
 * words: the words of bits and one word after them with the number of set
 * bits. */
typedef struct BitVec {
    uint32_t size;      /* bits */
    uint32_t *elements; /* words, then the set-bit count */
} BitVec;
#define ZB_BITVEC_WORDS(n) ((n) > 0 ? ((uint32_t)(n) - 1) / 32 + 2 : 1)

typedef struct ByteVec {
    uint32_t size;
    uint8_t *elements;
} ByteVec;

typedef struct ShortVec {
    uint32_t size;
    int16_t *elements;
} ShortVec;

typedef struct IntVec {
    uint32_t size;
    int32_t *elements;
} IntVec;

typedef struct FloatVec {
    uint32_t size;
    float *elements;
} FloatVec;

typedef struct DoubleVec {
    uint32_t size;
    double *elements;
} DoubleVec;

typedef struct Tensor {  /* a 3x3 matrix; size is always 9 */
    uint32_t size;
    double *elements;
} Tensor;

typedef struct StringVec {  /* owned texts; NULL elements allowed */
    uint32_t size;
    char **elements;
} StringVec;

typedef struct UnicodeVec {
    uint32_t size;
    wchar_t **elements;
} UnicodeVec;

typedef struct Uint64Vec {
    uint32_t size;
    uint64_t *elements;
} Uint64Vec;

typedef struct IntPairVec {  /* size counts pairs */
    uint32_t size;
    IntPair *elements;
} IntPairVec;

/* A colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, and an
 * owned name or NULL. */
typedef struct ZBColor {
    uint32_t rgba;
    char *name;
} ZBColor;

typedef struct ColorVec {
    uint32_t size;
    ZBColor *elements;
} ColorVec;

/* Each element packs a value in bits 10-31 and its index 0-1023 in bits
 * 0-9; at most 1023 elements. */
typedef struct SparseIntVec {
    uint32_t size;
    int32_t *elements;
} SparseIntVec;

typedef struct CoXY {
    double x;
    double y;
} CoXY;

typedef struct XYVec {
    uint32_t size; /* points */
    CoXY *elements;
} XYVec;

typedef struct ChoiceVec {  /* each element a cell holding a Choice */
    uint32_t size;
    union pval *elements;
} ChoiceVec;

/* ---- records with a side record --------------------------------------------
 */
typedef struct IntQualifier {
    ValueQualifier vq;
    int32_t delta_minus;
    int32_t delta_plus;
} IntQualifier;

typedef struct QualifiedInt {
    int32_t iv;
    IntQualifier *q; /* owned; NULL for an exact value */
} QualifiedInt;

typedef struct FloatQualifier {
    ValueQualifier vq;
    float delta_minus;
    float delta_plus;
} FloatQualifier;

typedef struct QualifiedFloat {
    float fv;
    FloatQualifier *q; /* owned; NULL for an exact value */
} QualifiedFloat;

/* The chosen alternative of a choice value.  The value holds one reference
 * on ps. */
typedef struct ChoiceData {
    PropValueType pt;   /* type of the chosen alternative */
    PropDefinitionP ps; /* the choice property whose list this follows */
    int32_t choiceidx;  /* index of the alternative in that list; -1 none */
} ChoiceData;

/* A choice: the inner cell of the chosen alternative and its choice data;
 * cdata NULL is the empty choice. */
typedef struct Choice {
    union pval *pv;
    ChoiceData *cdata;
} Choice;

struct FileObjInfo;
typedef struct File {
    char *name;               /* owned path; NULL for the empty value */
    struct FileObjInfo *info; /* owned file information or NULL */
} File;

/* A feature or query tree value. */
typedef struct Tree {
    void *tr;     /* the tree */
    int32_t type; /* tree kind */
} Tree;

struct zkit_table;
struct TableSlice;
typedef struct TableProp {
    struct zkit_table *tp;    /* the table */
    struct TableSlice *slice; /* row window or NULL for the whole table */
} TableProp;

/* ---- vectors and compound values -------------------------------------------
 * A compound value follows the field list (CompoundInfo) of its property
 * definition.  Its field cells are nvec rows of nfields cells; the cell of
 * row r and field f is fields[r * nfields + f].  Head and cells may be
 * shared by several cells (a definition's default): vrefcount counts the
 * sharers and changes only under the definition's lock; an editor unshares
 * first (ZBmakeCompoundValueSingleRefcounted).
 */
typedef struct CompoundData {
    PropDefinitionP ps; /* definition whose field list the value follows */
    int32_t nvec;       /* rows in use */
    int32_t nvec_alloc; /* rows allocated */
    int32_t nfields;    /* fields per row, from the list at creation */
    int32_t vrefcount;  /* value cells sharing this head */
} CompoundData;


typedef struct Compound {
    CompoundData *fdata; /* head, or NULL for a value without definition */
    union pval *fields;  /* nvec * nfields cells, or NULL */
} Compound;

/* One field of a definition's field list (also one alternative of a
 * choice property). */
typedef struct CompoundFieldInfo {
    char *primaryname;  /* the field's first name */
    char *aliases;      /* every name, ","-separated, or NULL */
    PropValueType pt;   /* field type */
    int32_t idx;        /* position in the list, from 0 */
    PropDefinitionP ps; /* embedded definition or NULL; one reference held */
} CompoundFieldInfo;

/* The field list of a definition (cpdinfo), parsed from its subfields. */
typedef struct CompoundInfo {
    int32_t nfields;
    CompoundFieldInfo *fields;
} CompoundInfo;

/* Field codes: -1 the whole value; ZB_FIELD_SIZE the pseudo-field "size"
 * (the element count); a dotted path f.s is f + ((s + 1) << 15). */
#define ZB_FIELD_SIZE 32766
#define ZB_FIELD_SHIFT 15

/* A dictionary value: a generic hash table with text keys, NULL when
 * empty. */
typedef struct zkit_hashtable *DictionaryP;

/* ---- chemical-object work records ------------------------------------------
 * Per-object scratch data that other subsystems keep in a cell.
 */
struct zkit_atom;
struct zkit_bond;
typedef struct AtomBondPair {
    struct zkit_atom *ap;
    struct zkit_bond *bp;
} AtomBondPair;

typedef struct AtomLevelPair {
    struct zkit_atom *ap;
    int16_t level;
    int16_t aux;
} AtomLevelPair;

typedef struct BondLevelPair {
    struct zkit_bond *bp;
    int16_t level;
    int16_t aux;
} BondLevelPair;

typedef struct BondBitPair {
    struct zkit_bond *bp;
    uint16_t flags;
    uint16_t aux;
} BondBitPair;

typedef struct AtomBitPair {
    struct zkit_atom *ap;
    uint16_t flags;
    uint16_t aux;
} AtomBitPair;

typedef struct PtrCounterPair {
    char *s;
    int32_t l;
} PtrCounterPair;


ZB_END_DECLS

#endif /* ZKIT_DTYPES_H */
