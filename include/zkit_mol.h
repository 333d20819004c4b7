/*
 * Chemical objects.
 *
 * The records of chemical objects (ensembles, atoms, bonds, molecules,
 * containers, reactions, datasets), their lists and object classes, and
 * the functions that create, link, edit, duplicate and destroy them.
 */
#ifndef ZKIT_MOL_H
#define ZKIT_MOL_H

#include <stdint.h>
#include "zkit_api.h"
#include "zkit_errfunc.h"
#include "zkit_core.h"

ZB_BEGIN_DECLS

/* ---- object records --------------------------------------------------------
 */
struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;
struct zkit_control;

/* The common head of every chemical object. */
typedef struct zkit_chemobj {
    struct zkit_chemobj *next;    /* next object of the same list */
    struct zkit_chemobj *prev;    /* previous object of the same list */
    struct zkit_control *control; /* the list holding the object */
    uint32_t bits;                /* flag bits lent out per list */
    PropValue *pval;              /* one value cell per property slot */
    uint8_t *ok;                  /* one filter status byte per slot */
    uint16_t pvslot_alloc;        /* cells allocated in pval and ok */
    uint16_t idx;                 /* position in the list */
    PropValue scratch;            /* free cell for algorithms */
} zkit_chemobj;


/* ---- object lists and slot arrays ------------------------------------------
 */
ZB_EXPORT int ZBresizeVector(PropValueP value, int count, PropValueType type, ContextP ctx,
                             ErrorFuncP ef);


/* ---- object classes --------------------------------------------------------
 */


/* ---- creation --------------------------------------------------------------
 */


/* ---- linking ---------------------------------------------------------------
 */


/* ---- deletion and destruction ----------------------------------------------
 */
ZB_EXPORT int ZBfreePropValue(PropValueP value, PropValueType type, ContextP ctx,
                              ErrorFuncP ef);
ZB_EXPORT int ZBdestroyEns(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBdestroyReactionEx(struct zkit_reaction *reaction, int keepens, ErrorFuncP ef);
ZB_EXPORT int ZBdestroyDatasetEx(struct zkit_dataset *dataset, int freerecord, ErrorFuncP ef);


/* ---- editing ---------------------------------------------------------------
 */


/* ---- element data ----------------------------------------------------------
 * eldata holds one row per atomic number 0 to 110 (row 0 is the "any atom"
 * "?") and an all-zero terminator row 111 whose symbol is NULL.  Readers
 * index it by atomic number and must stay within rows 0 to 110.  The table
 * is read-only after start-up, which ranks the symbols for formulas
 * (`sequence`) and turns the stable half-life -1 into +infinity.
 *
 * The atom symbol decoders turn a symbol text into an element number (or a
 * query atom type code), an isotope and an A_TYPE code: 0 undef, 1 normal,
 * 2 search, 4 electron pair, 8 3D point, 16 superatom, 32 delocalised,
 * 64 polymer, 256 open, 512 enzyme.
 */
#define ZB_NELEMENTS 111          /* element rows 0 .. 110 */
#define ZB_MAXELEMENT 110         /* highest atomic number in the table */
#define ZB_MAXISOTOPES 40         /* isotope records per list */

typedef struct zkit_isotope {
    int32_t isotope;              /* mass number */
    double weight;                /* exact isotopic mass, g/mol */
    double abundance;             /* natural abundance, percent */
    double halflife;              /* seconds; stable: -1 before start-up, +inf after; 0 unknown */
} IsotopeData;

typedef struct zkit_isotope_list {
    int32_t count;                          /* records filled */
    IsotopeData list[ZB_MAXISOTOPES];       /* by ascending mass number */
} IsotopeList;

typedef struct zkit_valence_list {
    int32_t count;                /* number of normal valences; 0 for none */
    const int32_t *list;          /* into the element's ValenceData row; -1 first: any */
} ValenceList;

typedef struct zkit_element {
    const char *symbol;           /* "C", "Cl"; "?" in row 0; NULL ends the table */
    const char *name;             /* lower-case English name as stored */
    int32_t number;               /* atomic number = row index */
    int32_t group;                /* 1-18; 19 lanthanides Ce-Lu, 20 actinides Th-Lr; 0 in row 0 */
    int32_t pserow;               /* period 1-7 (Mt and Ds 8) */
    int32_t shellelectrons;       /* valence-shell electrons of the free atom */
    int32_t ismetal;              /* 1 for metals */
    double weight;                /* standard atomic weight, g/mol; 0.0 unknown */
    double vdwradius;             /* van der Waals radius, Angstrom; 0.0 unknown */
    double covradius;             /* covalent radius, Angstrom; 0.0 unknown */
    const char *color1;           /* colour name for light backgrounds */
    const char *color2;           /* colour name for dark backgrounds */
    ValenceList valences;         /* normal valences */
    IsotopeList isotopes;         /* naturally occurring isotopes */
    IsotopeList allisotopes;      /* all known isotopes */
    int32_t reserved;             /* always 0 */
    int32_t sequence;             /* Hill rank of the symbol, set at start-up */
} ElementData;

/* One query atom symbol: code is a value of the A_QUERY type field. */
typedef struct zkit_beilstein_symbol {
    const char *symbol;           /* NULL ends the table */
    int32_t code;                 /* query atom type code */
    int32_t reserved[2];
} BeilsteinSymbol;

ZB_EXPORT extern ElementData eldata[ZB_NELEMENTS + 1];
ZB_EXPORT extern const int32_t ValenceData[ZB_NELEMENTS][7];
ZB_EXPORT extern const int32_t shellelectrons[15];          /* subshell capacities 1s .. 6p */
ZB_EXPORT extern const int32_t inorganic_esymbol_sequence[ZB_NELEMENTS + 1];
ZB_EXPORT extern const int32_t organic_esymbol_sequence[ZB_NELEMENTS + 1];
ZB_EXPORT extern const BeilsteinSymbol beilsteinTable[];

/* Start-up step: symbol ranks and infinite half-lives of stable isotopes. */
ZB_EXPORT void ZBinitElementSymbols(void);

ZB_EXPORT int ZBdecodeAtomSymbol(const char *symbol, int extended, int nocase, int *type,
                                 int *element, int *isotope, ErrorFuncP errfunc);
ZB_EXPORT int ZBdecodeAtomType(const char *name, int *type, int nocase);
ZB_EXPORT int ZBdecodeBeilsteinSymbol(const char *text, int prefix, int nocase, int *type,
                                      int *code, int *consumed);
ZB_EXPORT int ZBencodeBeilsteinSymbol(int code, char *buffer, int size);

/* Element lookups over the element data. */
ZB_EXPORT int ZBguessElementFromVDW(double radius);
ZB_EXPORT int ZBelementIsMetal(int z);


/* ---- duplication -----------------------------------------------------------
 */
ZB_EXPORT PropValue ZBdupPropValue(PropValueP src, PropValueType type, PropDefinitionP ps,
                                   ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdupEnsSimple(struct zkit_ens *src, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_reaction *ZBdupReaction(struct zkit_reaction *src, ContextP ctx,
                                              ErrorFuncP ef);
ZB_EXPORT struct zkit_dataset *ZBdupDatasetEx(struct zkit_dataset *dst,
                                              struct zkit_dataset *src, ContextP ctx,
                                              ErrorFuncP ef);


ZB_END_DECLS

#endif /* ZKIT_MOL_H */
