/*
 * Mapped reaction transforms.
 *
 * A transform is a reaction whose reactant and product ensembles pair their
 * atoms by A_MAPPING.  Applying it lays the pattern side onto a structure
 * with the substructure matcher and turns every match into a new structure;
 * the driver collects the distinct structures, the copies of the inputs
 * first.
 *
 * With ZB_TRANSFORM_REACTIONS every result made by a transform is the
 * product of a reaction of its own whose reactant is a copy of the source
 * (E_REACTION_ROLE 1 and 2, X_NAME the direction character and the
 * transform's name or direction index).  The reaction owns both: a caller
 * frees such a result by destroying its reaction (result->x->father).  The
 * input copies stand alone.
 */
#ifndef ZKIT_TRANSFORM_H
#define ZKIT_TRANSFORM_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

struct zkit_reaction;
struct zkit_ens;
struct zkit_dataset;

/* One transform as the caller describes it.  direction: 0 forward (the
 * reactant side is the pattern), 1 reverse, 2 both (forward first).  step:
 * the processing step it takes part in, from 1.  owned: for the caller's own
 * bookkeeping, never read.  overlap: an SSOverlapMode for the matcher.
 * flags: the ZB_TRANSFORM_* bits. */
typedef struct TransformControl {
    int32_t step;
    struct zkit_reaction *reaction;
    int32_t owned;
    int32_t overlap;
    uint64_t flags;
    int32_t direction;
} TransformControl;

/* Transform flag bits. */
#define ZB_TRANSFORM_KEEPCHARGE       UINT64_C(0x2)
#define ZB_TRANSFORM_LOCALCHARGE      UINT64_C(0x4)
#define ZB_TRANSFORM_NOSTEREO         UINT64_C(0x10)
#define ZB_TRANSFORM_STEREOHASH       UINT64_C(0x20)
#define ZB_TRANSFORM_NORADICALS       UINT64_C(0x200)
#define ZB_TRANSFORM_TRACKNAMES       UINT64_C(0x400)
#define ZB_TRANSFORM_CHANGEELEMENT    UINT64_C(0x8000)
#define ZB_TRANSFORM_USEISOTOPE       UINT64_C(0x10000)
#define ZB_TRANSFORM_USEBONDORDER     UINT64_C(0x20000)
#define ZB_TRANSFORM_REQUIREDANY      UINT64_C(0x40000)
#define ZB_TRANSFORM_REQUIREDALL      UINT64_C(0x80000)
#define ZB_TRANSFORM_DISTINCTATOMS    UINT64_C(0x100000)
#define ZB_TRANSFORM_NOHFILL          UINT64_C(0x1000000)
#define ZB_TRANSFORM_NEUTRAL          UINT64_C(0x8000000)
#define ZB_TRANSFORM_REACTIONS        UINT64_C(0x4000000)
#define ZB_TRANSFORM_USERADICAL       UINT64_C(0x10000000)
#define ZB_TRANSFORM_CONTINUENAMES    UINT64_C(0x1000000000)
#define ZB_TRANSFORM_ALLPASSES        UINT64_C(0x2000000000)
#define ZB_TRANSFORM_ABSSTEREO        UINT64_C(0x40)
#define ZB_TRANSFORM_KEEPCOORDS       UINT64_C(0x2000)
#define ZB_TRANSFORM_ATOMMATCHES      UINT64_C(0x400000)
#define ZB_TRANSFORM_BONDMATCHES      UINT64_C(0x800000)
#define ZB_TRANSFORM_LOCKRINGS        UINT64_C(0x200000000)
#define ZB_TRANSFORM_AROBONDS         UINT64_C(0x400000000)
#define ZB_TRANSFORM_ATOMSTATUS       UINT64_C(0x8000000000)
#define ZB_TRANSFORM_BONDSTATUS       UINT64_C(0x10000000000)

/* Application modes and selection modes of the driver. */
typedef enum TransformApplicationMode {
    TRANSFORM_APPLY_FIRST = 0,
    TRANSFORM_APPLY_EXHAUSTIVE = 1,
    TRANSFORM_APPLY_SINGLESTEP = 2,
    TRANSFORM_APPLY_MULTISTEP = 3
} TransformApplicationMode;

typedef enum TransformSelectionMode {
    TRANSFORM_SELECT_FIRST = 0,
    TRANSFORM_SELECT_SEQUENCE = 1,
    TRANSFORM_SELECT_SEQENDPOINTS = 2,
    TRANSFORM_SELECT_ENDPOINTS = 3,
    TRANSFORM_SELECT_ALL = 4,
    TRANSFORM_SELECT_NEWSEQENDPOINTS = 5,
    TRANSFORM_SELECT_PARALLEL = 6
} TransformSelectionMode;

/* Told about every structure a transform produced: isnew 1 for a structure
 * just accepted, 0 for a duplicate (result is then the known entry);
 * reverse 1 when the producing direction runs from product to reactant.
 * The return value is ignored. */
typedef int (*transformresultfunc_t)(void *data, struct zkit_ens *result,
                                     struct zkit_reaction *transform, struct zkit_ens *source,
                                     int isnew, int reverse, ErrorFuncP ef);

/* Clears the record and sets step 1, the reaction, direction and flags;
 * returns the flags. */
ZB_EXPORT uint64_t ZBinitTransformControl(TransformControl *control,
                                          struct zkit_reaction *reaction, int direction,
                                          uint64_t flags);

/* Applies ntransforms transforms to ninputs ensembles (never changed) and
 * returns the number of results, the input copies first, or -1 on failure.
 * With a result pointer a new ZBmalloc array of that many ensembles (owned
 * by the caller, as are the ensembles) is stored there; without one all
 * results are destroyed.  Negative maxima mean no limit; maxresults 0 or
 * npasses below 1 return 0 at once.  inputmasks, the exclusion patterns and
 * dirmasks may be NULL. */
ZB_EXPORT int ZBtransformSMIRKSEx(int ninputs, struct zkit_ens **inputs, const int *inputmasks,
                                  int ntransforms, const TransformControl *transforms,
                                  int appmode, int selmode, int exclkind, int nexcl,
                                  struct zkit_ens **excl, const uint64_t *dirmasks,
                                  int maxresults, int maxtransforms, int npasses,
                                  void *cbdata, transformresultfunc_t callback, ErrorFuncP ef,
                                  struct zkit_ens ***results);
ZB_EXPORT int ZBtransformSMIRKS(int ninputs, struct zkit_ens **inputs, const int *inputmasks,
                                int ntransforms, const TransformControl *transforms, int appmode,
                                int selmode, int exclkind, int nexcl, struct zkit_ens **excl,
                                const uint64_t *dirmasks, int maxresults, int maxtransforms,
                                int npasses, ErrorFuncP ef, struct zkit_ens ***results);

/* Gives the unmapped explicit hydrogens of each mapped before atom and of
 * its after partner (same A_MAPPING) new map numbers, pairing them in list
 * order, up to the shorter list.  bmap and amap are A_MAPPING accesses of
 * the two ensembles (NULL: computed here).  Returns 1, or 0 when a needed
 * property cannot be computed. */
ZB_EXPORT int ZBaddImplicitHydrogenMappings(struct zkit_ens *before, PropAccessP bmap,
                                            struct zkit_ens *after, PropAccessP amap,
                                            ErrorFuncP ef);

/* Marks with a newly reserved bit slot of the atom list (kind 1) or bond
 * list (kind 2) of ens every atom or bond covered by a match of one of the
 * npat exclusion patterns, and returns the slot; -1 when nothing is
 * excluded (no patterns, another kind, no free slot, or dirmasks given and
 * dirmasks[dirindex] non-zero without its own bit dirindex).  The caller
 * releases the slot with ZBreleaseBitSlot. */
ZB_EXPORT int ZBmarkExcludedSubstructures(struct zkit_ens *ens, int kind, int dirindex,
                                          uint64_t cmpflags, unsigned long exclflags, int npat,
                                          struct zkit_ens **pats, const uint64_t *dirmasks,
                                          ErrorFuncP ef);

/* The tautomers of an ensemble (never changed but for flag 0x1) as a new
 * dataset in its pool, the ensemble's own copy first; NULL on failure.
 * timeout: seconds after which the enumeration stops with what it has
 * (0 none); it concerns this call only.
 * Needs a definition of E_TAUTOMER_SCORE (error 377 without).  Flags: 0x1
 * store the count as E_TAUTOMER_COUNT on ens; 0x2 start from the members
 * of the ensemble's E_KEKULESET (a dataset property); 0x4 add hydrogens to the
 * working copy; 0x8 the restricted rules; 0x10 keep coordinates; 0x20 the
 * score's "stereobondmalus" 1 (in the calling thread's parameters); 0x40
 * name tracking; 0x80 keep only the best-scoring member (ties: the larger
 * value of tiebreak, an ensemble property with a 64-bit value); 0x100 keep
 * ring lists and ring classification; 0x200 copy groups too. */
ZB_EXPORT struct zkit_dataset *ZBmakeTautoset(struct zkit_ens *ens, int maxresults,
                                              int maxtransforms, double timeout,
                                              PropArg tiebreak, int flags, ErrorFuncP ef);

ZB_END_DECLS

#endif
