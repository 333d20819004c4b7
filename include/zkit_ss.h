/*
 * Substructure matching.
 *
 * The matching engine for substructures and whole structures.
 */
#ifndef ZKIT_SS_H
#define ZKIT_SS_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_minimol.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- matching --------------------------------------------------------------
 * A match lays a query ("SS", the substructure side) onto a structure ("ST")
 * atom by atom.  ZBinitSSMatchInfo prepares a record from a query once,
 * ZBmatchPreparedSS runs it on one structure, ZBresetSSMatchInfo makes it
 * ready for the next one; ZBmatchSS does all three for a one-off match.
 * A record belongs to one thread at a time; callers size it with
 * sizeof(ssmatch) or let the init allocate it.
 */
struct zkit_atom;
struct zkit_bond;
struct zkit_ens;
struct zkit_chemobj;

typedef enum SubstructureMatchMode {
    MATCH_FIRST = 0,
    MATCH_ALL = 1,
    MATCH_DISTINCT_STRUCTURE_ATOMS = 2,
    MATCH_DISTINCT_NONH_STRUCTURE_ATOMS = 3,
    MATCH_DISTINCT_NONTERMINAL_STRUCTURE_ATOMS = 4,
    MATCH_NOCOMMON = 5,
    MATCH_UNIQUE = 6,
    MATCH_SSDISTINCT = 7,
    MATCH_DUALDISTINCT = 8,
    MATCH_MOLDISTINCT = 9,
    MATCH_DISTINCT_FIRST_STRUCTURE_ATOM = 10,
    MATCH_BEST_SCORE = 11,
    MATCH_BEST_SCORES = 12,
    MATCH_DISTINCT_BEST_SCORES = 13,
    MATCH_DISTINCT_STRUCTURE_BONDS = 14
} SubstructureMatchMode;

typedef enum SSOverlapMode {
    SSOVERLAP_NONE = 0,
    SSOVERLAP_ANY = 1,
    SSOVERLAP_NOBONDS = 2,
    SSOVERLAP_PARTIALONLY = 3,
    SSOVERLAP_DISTINCTATOMS = 4,
    SSOVERLAP_DISTINCTMOLS = 5
} SSOverlapMode;

typedef enum SSMatchCallbackOp {
    SSCALLBACK_REGISTER = 0,
    SSCALLBACK_UNREGISTER = 1
} SSMatchCallbackOp;

struct ssmatch;

/* Check callback: non-zero accepts a complete match.  Match callback: told
 * when the stored match `index` is registered or withdrawn.  Score function:
 * the score of the current complete mapping (scored modes). */
typedef int (*sscheckcallbackfunc_t)(void *data, struct ssmatch *record);
typedef int (*ssmatchcallbackfunc_t)(void *data, struct ssmatch *record, SSMatchCallbackOp op,
                                     int index);
typedef int (*ssscorefunc_t)(void *data, struct ssmatch *record);

typedef struct AtomIndexPair {
    struct zkit_atom *ap;
    int ai;
} AtomIndexPair;

typedef struct AtomPair {
    struct zkit_atom *apst; /* structure atom */
    struct zkit_atom *apss; /* query atom */
    int aist;               /* index of the structure atom */
} AtomPair;

typedef struct BondPair {
    struct zkit_bond *bpst;
    struct zkit_bond *bpss;
    int bist;
} BondPair;

/* One stored match; its arrays are heap blocks owned by the entry. */
typedef struct MatchTab {
    int nlabels;
    long *labels;           /* labels of the matched structure atoms */
    uint64_t *hash;
    int nap;
    struct zkit_atom **ap;  /* per query atom in list order: its image or NULL */
    int ss_startatom_idx;
    int st_startatom_idx;
    int nhighlightatoms;
    AtomPair *highlightatoms;
    int nhighlightbonds;
    BondPair *highlightbonds;
    int score;
    struct zkit_atom *chainap;
} MatchTab;

/* A query atom pinned to a structure atom, by atom or by label (-1: none). */
typedef struct AnchorAtomPair {
    struct zkit_atom *statom;
    struct zkit_atom *ssatom;
    long stlabel;
    long sslabel;
} AnchorAtomPair;

typedef struct AnchorTable {
    int nanchor;
    int nalloc;
    int stanchorcnt;        /* anchors naming a structure side */
    int ssanchorcnt;        /* anchors naming a query side */
    AnchorAtomPair *anchors;
} AnchorTable;

/* A tautomeric hydrogen, its heavy atom and their bond. */
typedef struct TautoHList {
    struct zkit_atom *aph;
    int aih;
    struct zkit_atom *aplig;
    int ailig;
    struct zkit_bond *bp;
    int bi;
    int tautosysid;         /* the bond's B_ISTAUTOMERIC value */
    int32_t used;
} TautoHList;

/* The view of a compact record of one side (MinimolMatch, zkit_minimol.h):
 * NULL pointers for ensembles. */

/* The core property accesses of one side. */
typedef struct CoreMatchData {
    struct zkit_ens *ep;
    PropAccess alabel, blabel, atype, element, chrg, btype, border, aisaromatic, bisaromatic,
        aringcnt, rtype, raromatic, bringcnt, bflags, arbcount, amolnr;
    PropAccess aquery;
    int32_t has_aquery;
    PropAccess bquery;
    int32_t has_bquery;
    PropAccess astereo;
    int32_t has_astereo;
    PropAccess bstereo;
    int32_t has_bstereo;
    PropAccess breaction;
    int32_t has_breaction;
    PropAccess astereochange;
    int32_t has_astereochange;
    PropAccess hbonding;
    int32_t got_hbonds;
    PropAccess tautobd;
    int32_t has_apicenter;
    PropAccess apicenter;
    int32_t has_astereogroup;
    PropAccess astereogroup;
    int ntautoh;
    TautoHList *tautohlist;
    int startatom_idx;
    struct zkit_atom *startatom;
    unsigned long exclslots_atoms;
    unsigned long exclslots_bonds;
} CoreMatchData;

typedef struct SSAtomMatchData {
    int32_t aused;          /* takes part */
    int32_t amatched;       /* currently mapped */
    int32_t atautoh;        /* tautomeric hydrogen */
    struct zkit_atom *apst; /* mapped structure atom */
    int aist;               /* its index, -1 when none */
    int32_t anomatchstart;
    uint64_t u64dummy;
    int32_t max_repeat, min_repeat, cur_repeat;
    uint32_t *prematch;     /* match memory: 2 bits per structure atom */
} SSAtomMatchData;

typedef struct STAtomMatchData {
    int32_t aused;
    int32_t amatched;
    int32_t atautoh;
    struct zkit_atom *apss;
    int aiss;
    int bdummy;
    uint64_t fragbits;      /* bit k-1: used by fragment k */
    int32_t i32dummy1, i32dummy2, i32dummy3;
    void *u32dummy;
} STAtomMatchData;

typedef struct SSBondMatchData {
    int32_t bused;
    int32_t bmatched;
    struct zkit_bond *bpst;
    int bist;
    uint64_t u64dummy;
} SSBondMatchData;

typedef struct STBondMatchData {
    int32_t bused;
    int32_t rgmatched;
    struct zkit_bond *bpss;
    int biss;
    uint64_t fragbits;
} STBondMatchData;

/* Field indexes of the query compounds, resolved once per process. */
typedef struct MatchPropFieldCache {
    int32_t initialized;
    int64_t aquery_flags_idx, aquery_type_idx, aquery_list_idx, aquery_dsearch_idx,
        aquery_hsearch_idx, aquery_lsearch_idx, aquery_vsearch_idx, aquery_ssearch_idx,
        aquery_repeat_idx, aquery_rs_idx, aquery_rc_idx, aquery_rgmember_idx, aquery_proc_idx,
        aquery_fuzz_idx, aquery_query_idx, aquery_component_idx, aquery_rbcount_idx;
    int64_t bquery_flags_idx, bquery_order_idx, bquery_rs_idx, bquery_rc_idx, bquery_proc_idx,
        bquery_query_idx, bquery_varbo_idx;
    PropDefinitionP ps_g_constraint;
} MatchPropFieldCache;

/* Query stereo group g (-32..31) is entry g + 32. */
typedef struct StereoGroupMatch {
    int match_result;
    int match_staidx;
    int match_stgroup;
} StereoGroupMatch;

#define ZB_SS_STEREOGROUPS 64

struct ssmatch {
    struct {
        MinimolMatch mm;
        CoreMatchData cd;
        PropAccess hcount, nvals, nneigh, allene, xcount, termdist, iso, xyz, conformers, varbo,
            ahash;
        int32_t has_iso, has_xyz, has_conformers, has_ahash;
        StereoGroupMatch stereogroupmatch[ZB_SS_STEREOGROUPS];
        STAtomMatchData *amatch;
        STBondMatchData *bmatch;
    } st;
    struct {
        MinimolMatch mm;
        CoreMatchData cd;
        PropAccess allene, iso, constraint, gxyz;
        int32_t has_iso, has_constraint;
        TautoHList *tautohlist;
        long natoms, natomstomatch, natomstoavoid, namatched, nbmatched, nrgroupatoms;
        struct zkit_bond *absentbd_first;
        long absentbd_count;
        AtomIndexPair *toexpand; /* work queue of a run: natoms + 2 entries */
        int32_t rgroup_registered;
        SSAtomMatchData *amatch;
        SSBondMatchData *bmatch;
        struct zkit_chemobj *cpss;
        int exclslot_ss_h;
        struct zkit_atom *firstmatchap;
    } ss;
    AnchorTable *atable;
    char *tclcheckcallback;
    ssmatchcallbackfunc_t matchcallback;
    void *matchcallbackdata;
    sscheckcallbackfunc_t checkcallback;
    void *checkcallbackdata;
    SubstructureMatchMode mode;
    int32_t fragmenthadbadmatch;
    SSOverlapMode overlap;
    uint64_t cmpflags;
    unsigned long hitflags, exclflags, ignoreflags;
    int32_t returning;
    int32_t hadbadmatch;
    int abort;
    int matchcnt;
    int maxmatch;
    int maxssunmapped;
    int nssunmapped;
    MatchPropFieldCache pfcache;
    long matched_conformer;
    ErrorFuncP errfunc;
    MatchTab *matchtab;
    double varbo_match_threshold, varbo_match_value;
    int maxopenlinks;
    void *scoredata;
    ssscorefunc_t scorefunc;
    int n_mcss_structures;
    struct zkit_ens **mcss_structures;
    int matchtab_alloc;      /* entries allocated in matchtab */
    int32_t lent_arrays;     /* st.amatch, st.bmatch and ss.toexpand are lent by a
                                compact-record run, not the record's own */
};
typedef struct ssmatch ssmatch, *MatchP;

/* The record and the driver. */
ZB_EXPORT MatchP ZBinitSSMatchInfo(MatchP record, struct zkit_chemobj *query, AnchorTable *anchors,
                                   uint64_t cmpflags, unsigned long hitflags,
                                   unsigned long exclflags, unsigned long ignoreflags,
                                   unsigned long ssatomexcl, unsigned long ssbondexcl,
                                   SubstructureMatchMode mode, SSOverlapMode overlap, int maxmatch,
                                   int maxssunmapped, int maxopenlinks, double varbothreshold,
                                   int nmcss, struct zkit_ens **mcss, const char *tclcheckcallback,
                                   sscheckcallbackfunc_t checkcallback, void *checkdata,
                                   ssmatchcallbackfunc_t matchcallback, void *matchdata,
                                   ErrorFuncP ef);
ZB_EXPORT int ZBmatchPreparedSS(struct zkit_chemobj *structure, MatchP record,
                                unsigned long statomexcl, unsigned long stbondexcl,
                                int *conformer);
ZB_EXPORT int ZBmatchSS(struct zkit_chemobj *structure, struct zkit_chemobj *query,
                        AnchorTable *anchors, unsigned long statomexcl, unsigned long stbondexcl,
                        unsigned long ssatomexcl, unsigned long ssbondexcl, uint64_t cmpflags,
                        unsigned long hitflags, unsigned long exclflags, unsigned long ignoreflags,
                        SubstructureMatchMode mode, SSOverlapMode overlap, int maxmatch,
                        int maxssunmapped, int maxopenlinks, double varbothreshold, int nmcss,
                        struct zkit_ens **mcss, const char *tclcheckcallback,
                        sscheckcallbackfunc_t checkcallback, void *checkdata,
                        ssmatchcallbackfunc_t matchcallback, void *matchdata, ErrorFuncP ef,
                        int *conformer);
ZB_EXPORT MatchP ZBresetSSMatchInfo(MatchP record);
ZB_EXPORT int ZBinitSTMatchInfo(MatchP record, struct zkit_ens *structure);
ZB_EXPORT void ZBinitCoreMatchData(CoreMatchData *cd);
ZB_EXPORT void ZBclearMinimolMatchInfo(MinimolMatch *mm);
ZB_EXPORT void ZBfreeSSMatchInfo(MatchP record);
ZB_EXPORT void ZBfreeSTMatchInfo(MatchP record);
ZB_EXPORT void ZBfreeMatchInfo(MatchP record, int freerecord);
ZB_EXPORT void ZBprepareAnchorTable(AnchorTable *anchors);
ZB_EXPORT int ZBmarkHydrogen(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBcanUseHashForFullStructureMatch(struct zkit_ens *query, ErrorFuncP ef);
ZB_EXPORT int ZBdefaultSSScoreFunction(void *data, MatchP record);
ZB_EXPORT int ZBprepareTauto(MatchP record, ErrorFuncP ef);

/* Atom and bond comparison: 1 when the query item may be mapped onto the
 * structure item. */
ZB_EXPORT int ZBmatchAtom(struct zkit_atom *st, struct zkit_atom *ss, struct zkit_atom *stcentre,
                          struct zkit_atom *sscentre, MatchP record, int fragment,
                          int usememory);
ZB_EXPORT int ZBextendedAtomCheck(MatchP record, struct zkit_atom *st, struct zkit_atom *ss,
                                  int treematched);
ZB_EXPORT int ZBmatchQueryAtomTypes(MatchP record, CoreMatchData *propside,
                                    struct zkit_atom *propatom, CoreMatchData *typeside,
                                    struct zkit_atom *typeatom);
ZB_EXPORT int ZBmatchCCSDAtomType(int typecode, int element);
ZB_EXPORT int ZBcheckLigandConstraints(MatchP record, void *sphere, struct zkit_atom *atom,
                                       uint32_t flagslo, uint32_t flagshi);
ZB_EXPORT int ZBcheckAtomRingSize(PropAccessP rtype, struct zkit_atom *atom, uint64_t sizes);
ZB_EXPORT int ZBcheckBondRingSize(struct zkit_ens *ens, PropAccessP rtype, struct zkit_bond *bond,
                                  uint64_t sizes);
ZB_EXPORT void ZBgetRingOddEvenStatus(struct zkit_bond *st, MatchP record, int *odd, int *even);
ZB_EXPORT int ZBmatchBond(struct zkit_bond *st, struct zkit_bond *ss, struct zkit_atom *ssatom,
                          struct zkit_atom *stfallback, MatchP record);
ZB_EXPORT int ZBconvertToAtomList(IntVec *out, int typecode, const IntVec *in);
ZB_EXPORT int ZBnormalizeAtomLists(MatchP record, PropAccessP aquery);
ZB_EXPORT int ZBintersectAtomList(const IntVec *first, const IntVec *second, int mode);
/* ZBsetMatchMemoryBit sets the remembered answer of a pair during a run
 * (the structure side set up); 0 outside a run or short of memory. */
ZB_EXPORT int ZBsetMatchMemoryBit(struct zkit_atom *ss, struct zkit_atom *st, MatchP record,
                                  int result);
ZB_EXPORT int ZBphase2AtomMatch(MatchP record, void *sphere, struct zkit_atom *st,
                                struct zkit_atom *ss);
ZB_EXPORT int ZBgetAtomTautoSystemID(struct zkit_chemobj *object, PropAccessP access);

/* Item atoms and the chain matcher.  The chain walk, like the full
 * search, stops at the step limit (error 503) and on an interrupt:
 * ZBmatchLinearSS then fails with -1, ZBextendLinearSSMatch answers 0 with
 * the record's abort set. */
ZB_EXPORT int ZBitemAtomCount(struct zkit_chemobj *item, PropAccessP field, int64_t fieldindex,
                              int requiredbit, int forbiddenbit, PropAccessP type,
                              unsigned long typemask, unsigned long exclmask,
                              struct zkit_atom **first);
ZB_EXPORT int ZBmarkItemAtoms(struct zkit_chemobj *item, SSAtomMatchData *amatch,
                              unsigned long exclmask);
ZB_EXPORT int ZBmarkUsedBonds(PropAccessP btype, SSAtomMatchData *amatch, unsigned long typemask,
                              SSBondMatchData *bmatch);
ZB_EXPORT int ZBmatchLinearSS(struct zkit_ens *structure, struct zkit_ens *query,
                              uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags,
                              ErrorFuncP ef);
ZB_EXPORT int ZBextendLinearSSMatch(struct zkit_atom *st, struct zkit_atom *ss,
                                    struct zkit_atom *stprev, struct zkit_atom *ssprev,
                                    struct zkit_atom **chain, MatchP record);

/* Generic group query atoms: claims the substituent behind current for the
 * query atom (start is its image): atomclaims holds per structure atom
 * index the claiming query atom, bondclaims per bond index a non-zero byte
 * when claimed; the three counts (heteroatoms, multiple bonds, ring atoms)
 * are raised.  The number of atoms claimed (hydrogens claimed silently not
 * counted), -1 when the substituent breaks a rule of the flags. */
ZB_EXPORT int ZBexpandBeilsteinQueryAtoms(MatchP record, struct zkit_atom *query,
                                          struct zkit_atom *start, struct zkit_atom *current,
                                          struct zkit_atom **atomclaims,
                                          unsigned char *bondclaims, uint32_t flags,
                                          uint32_t ordermask, int *nhetero, int *nmultiple,
                                          int *nring);

/* The start atom of a search: the query atom (taking part and unmapped by
 * the cells when given, no "dontmatch" flag in aquery when given, not the
 * first atom under exclflags 0x200) of the highest strangeness, the first
 * on ties; NULL when none. */
ZB_EXPORT struct zkit_atom *ZBfindStrangeAtom(SSAtomMatchData *cells, struct zkit_ens *query,
                                              PropAccessP aquery, unsigned long exclflags);

/* Checks of a complete mapping the compact matchers share: the full-ring
 * rule (cmpflags 0x400000000000: no structure ring partly matched) and the
 * component rule (query atoms of one A_QUERY component in one structure
 * molecule, of different components in different ones); 1 passes.
 * ZBfreeMatch frees the arrays of one stored match. */
/* ZBmatchSphere runs the search of a prepared record whose structure side
 * is set up.  Without a query centre it looks for the query molecules made
 * only of not-to-match atoms among the structure atoms (1 when one is
 * there, else 0); with a query centre and no structure centre, nothing
 * being mapped, it pairs the centre with every eligible structure atom and
 * grows each mapping (phase 1); with both, the centre pair must be the only registered pair, and the
 * search grows the mappings from it and registers it again.  Returns the
 * number of matches stored, 0 when the record has aborted or is full, -1
 * on interrupt, step limit, memory shortage (error 1, the record's abort
 * set), another phase or a record not in that state.
 */
ZB_EXPORT int ZBmatchSphere(struct zkit_atom *stcentre, struct zkit_atom *sscentre, MatchP record,
                            int fragment, int atomsleft, int readpos, int writepos, int phase);
/* ZBprocessFullMatch decides on the complete mapping the record holds
 * (the acceptance rules, distinctness against the stored matches, the
 * check callback and score) and stores it: 1 stored (matchcnt grown, or 1
 * after a better score emptied the table), 0 rejected or missing
 * arguments, or undecided for want of memory (error 1, the record's abort
 * set). */
ZB_EXPORT int ZBprocessFullMatch(MatchP record);
ZB_EXPORT int ZBcheckFullRingsystemMatch(MatchP record);
ZB_EXPORT int ZBcheckComponents(MatchP record);
ZB_EXPORT void ZBfreeMatch(MatchTab *entry);

/* Query molecules of a match.  ZBcheckOverlapConstraints tests the images
 * of the query molecules under the record's overlap mode (partial only,
 * distinct atoms, distinct structure molecules; other modes pass) through
 * ZBcheckInitializedOverlapConstraints, which takes `count` triples of ints
 * {query molecule, image molecule or -1, image label or -1} and sorts them
 * in place (ZBqsortCompareOverlap: by query molecule, then label); an
 * unmapped atom is no part of an image.  1 passes, 0 fails.
 * ZBgetSubstructureFragmentSize counts the searchable atoms taking part in
 * the query molecule of `query` (kind 1: without "dontmatch", 2: only
 * those, else all) and their tautomeric hydrogens.
 * ZBmarkExclusiveNoMatchFragments marks the first atom of every query
 * molecule made only of "dontmatch" atoms and returns their number.
 * ZBremoveBadNotToMatchHits (cmpflags 0x4000) withdraws the stored matches
 * of the current start pair and returns their number. */
ZB_EXPORT int ZBqsortCompareOverlap(const void *a, const void *b);
ZB_EXPORT int ZBcheckInitializedOverlapConstraints(MatchP record, int count, int *triples);
ZB_EXPORT int ZBcheckOverlapConstraints(MatchP record);
ZB_EXPORT int ZBgetSubstructureFragmentSize(MatchP record, struct zkit_atom *query, int kind,
                                            int *tautoh);
ZB_EXPORT int ZBmarkExclusiveNoMatchFragments(MatchP record);
ZB_EXPORT int ZBremoveBadNotToMatchHits(MatchP record);

/* Open query atoms, R-group bonds and superatoms of the current mapping:
 * the registrations of open atoms and R-group links (fragment 64) and
 * their undo, the expansion of superatom images over the substituent
 * behind them (hit flags 0x4000000 or 0x8000000; 1 passes, 0 rejects) and
 * its undo. */
ZB_EXPORT int ZBunregisterOpenValencesAndRgroups(MatchP record);

/* Pairs of a mapping in the record: registering marks both atoms (bonds)
 * mapped, stores each as the other's partner with its index, sets the
 * fragment's bit (fragment 1..64, 0 none) on the structure side and counts
 * the pair; unregistering undoes it (with a stereo group result bound to
 * the structure atom).  1 done, 0 for missing arguments.  ZBprintMatch
 * writes the current mapping, the expansion queue of the record between 0
 * and `writepos` (`readpos` marked "R") and the counts on standard error. */
ZB_EXPORT int ZBregisterAtomMatch(struct zkit_atom *st, struct zkit_atom *ss, MatchP record, int fragment);
ZB_EXPORT int ZBunregisterAtomMatch(struct zkit_atom *st, struct zkit_atom *ss, MatchP record, int fragment);
ZB_EXPORT int ZBregisterBondMatch(struct zkit_bond *st, struct zkit_bond *ss, MatchP record, int fragment);
ZB_EXPORT int ZBunregisterBondMatch(struct zkit_bond *st, struct zkit_bond *ss, MatchP record, int fragment);
ZB_EXPORT void ZBprintMatch(MatchP record, int readpos, int writepos);

/* One sphere of the search around a mapped pair: the query atoms reached
 * over unmapped query bonds of the query centre (positions) and the usable
 * bonds of the structure centre with their other atoms (slots), and the
 * current assignment of positions to slots.  The arrays belong to the
 * caller: every position array holds `posroom` entries, every slot array
 * `slotroom` (the real slots, at most the structure centre's bond count,
 * then the `nnull` empty slots, which hold no atom and index -1).
 * ZBsetupStructureSphere fills the real slots around `centre` (atoms whose
 * A_TYPE is in `typemask`, bonds and atoms the fragment may use under the
 * record's masks and overlap mode) and returns their number, -1 for
 * missing arguments or too little room; with `nss` 0 it does nothing.
 * ZBinitMapping makes the first assignment (position i on slot i) and
 * returns 1, or 0 when the positions outnumber the slots or the room;
 * ZBgenerateNextMapping advances the assignment like an odometer whose
 * last position turns fastest and returns 1, or 0 when every injective
 * assignment has been produced (in lexicographic order of the slots of
 * positions 0, 1, ...).  ZBprintSphere writes the sphere to standard
 * error. */
typedef struct SSSphere {
    int nss, nst;
    struct zkit_atom **ssatoms;
    int *ssatomidx;
    struct zkit_bond **ssbonds;
    int *ssbondidx;
    struct zkit_atom **statoms;
    int *statomidx;
    struct zkit_bond **stbonds;
    int *stbondidx;
    int *map;         /* per position: its slot */
    char *slot_used;  /* per slot: taken by some position */
    char *pos_real;   /* per position: on a real slot */
    char *premapped;  /* per position: its query atom was mapped before (ring closure) */
    int nreal, nmappings, registered, nnull, nnullused;
    int posroom, slotroom;
} SSSphere;
ZB_EXPORT int ZBsetupStructureSphere(MatchP record, struct zkit_atom *centre, unsigned long typemask,
                                     int fragment, SSSphere *sphere);
ZB_EXPORT int ZBinitMapping(SSSphere *sphere);
ZB_EXPORT int ZBgenerateNextMapping(SSSphere *sphere);
ZB_EXPORT void ZBprintSphere(const SSSphere *sphere, MatchP record, struct zkit_atom *sscentre,
                             struct zkit_atom *stcentre);
ZB_EXPORT int ZBexpandSuperatomMatches(MatchP record);
ZB_EXPORT int ZBunregisterSuperatomExpansions(MatchP record);

/* Group coordinates of 3D queries.  ZBgetSingleGroupCoordinates collects
 * the points of a group's members (room for maximum + 1 points): the
 * number, 0 when a member gives none.  ZBgetAllGroupCoordinates computes
 * G_XYZ of every geometric group of the ensemble (with a record: on the
 * images of the query atoms in the structure's coordinates or conformer;
 * without: on the ensemble's own A_XYZ): 1 when every group is done.  Read
 * through a record's images, only the groups of its query give points. */
ZB_EXPORT int ZBgetSingleGroupCoordinates(MatchP record, struct zkit_chemobj_container *group,
                                          PropAccessP coords, PropAccessP gxyz, int conformer,
                                          int expand, int maximum, Vec3 *points);
ZB_EXPORT int ZBgetAllGroupCoordinates(MatchP record, struct zkit_ens *ens, PropAccessP gxyz,
                                       int conformer);

/* Matching with a compact record (zkit_minimol.h) as the query: the record,
 * in full layout and checked on entry, is laid onto the structure.  The
 * flag words, mode, overlap, maximum and callback are those of the match
 * record; the number of matches, 0 for none, -1 on failure (the best-score
 * modes are refused with error 390).  The compressed forms take a terse
 * record compressed under method 6; the multi form matches one record
 * against count structures combined by combination (STREE_AND stops at the
 * first result of 0 or less, STREE_OR at the first non-zero one,
 * STREE_ORCONT returns the last non-zero result), any other combination -1.
 * ZBinitMinimolMatchInfo fills a view of a full-layout record and allocates
 * one zeroed match cell per record atom and per record bond (taking part,
 * no partner); the caller frees both arrays. */
ZB_EXPORT int ZBinitMinimolMatchInfo(const CompactEns *record, MinimolMatch *view, void **atoms,
                                     void **bonds);
ZB_EXPORT int ZBmatchMinimolSubstructure(struct zkit_ens *structure, const CompactEns *record,
                                         AnchorTable *anchors, uint64_t cmpflags,
                                         unsigned long hitflags, unsigned long exclflags,
                                         unsigned long ignoreflags, int mode, int overlap,
                                         int maxmatch, ssmatchcallbackfunc_t callback,
                                         void *callbackdata, ErrorFuncP ef);
ZB_EXPORT int ZBmatchCompressedMinimolSubstructure(
    struct zkit_ens *structure, size_t length, const void *data, uint64_t cmpflags,
    unsigned long hitflags, unsigned long exclflags, unsigned long ignoreflags, int mode,
    int overlap, int maxmatch, ssmatchcallbackfunc_t callback, void *callbackdata, ErrorFuncP ef);
ZB_EXPORT int ZBmultiMatchCompressedMinimolSubstructure(
    int combination, int count, struct zkit_ens **structures, size_t length, const void *data,
    uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags, unsigned long ignoreflags,
    int mode, int overlap, int maxmatch, ssmatchcallbackfunc_t callback, void *callbackdata,
    ErrorFuncP ef);
/* Matching a query ensemble on a compact record as the structure, without
 * decoding it.  The results are those of ZBmatchPreparedSS on the decoded
 * record, or -2 when the query needs what a record cannot tell (the caller
 * then decodes the record and uses the ensemble matcher; the prepared
 * compressed form does so itself).  Records are checked on entry; the
 * compressed forms take a terse record compressed under method 6.  The
 * structure side names record atoms by index: a stored match's atom labels
 * are index + 1, and its structure object pointers are NULL once the run
 * ends.  The multi form combines count queries by combination (STREE_AND,
 * STREE_OR, STREE_ORCONT). */
ZB_EXPORT int ZBmatchPreparedSSonMinimol(const CompactEns *record, MatchP record_match);
ZB_EXPORT int ZBmatchMinimolStructure(const CompactEns *record, struct zkit_ens *query,
                                      AnchorTable *anchors, uint64_t cmpflags,
                                      unsigned long hitflags, unsigned long exclflags,
                                      unsigned long ignoreflags, int mode, int overlap,
                                      int maxmatch, ssmatchcallbackfunc_t callback,
                                      void *callbackdata, ErrorFuncP ef);
ZB_EXPORT int ZBmatchPreparedSSonCompressedMinimolStructure(size_t length, const void *data,
                                                            MatchP record_match);
ZB_EXPORT int ZBmatchCompressedMinimolStructure(size_t length, const void *data,
                                                struct zkit_ens *query, uint64_t cmpflags,
                                                unsigned long hitflags, unsigned long exclflags,
                                                unsigned long ignoreflags, int mode, int overlap,
                                                int maxmatch, ssmatchcallbackfunc_t callback,
                                                void *callbackdata, ErrorFuncP ef);
ZB_EXPORT int ZBmultiMatchCompressedMinimolStructure(
    size_t length, const void *data, int combination, int count, struct zkit_ens **queries,
    uint64_t cmpflags, unsigned long hitflags, unsigned long exclflags, unsigned long ignoreflags,
    int mode, int overlap, int maxmatch, ssmatchcallbackfunc_t callback, void *callbackdata,
    ErrorFuncP ef);
/* The comparisons with a record atom or bond (by record index) as the query
 * side of a prepared record: 1 when they may be mapped. */
ZB_EXPORT int ZBmatchSSMinimolAtom(struct zkit_atom *st, int query, struct zkit_atom *stprev,
                                   int ignored, MatchP record, int fragment, int usememory);
ZB_EXPORT int ZBextendedSSMinimolAtomCheck(struct zkit_atom *st, int query, MatchP record,
                                           int treeatom);
ZB_EXPORT int ZBmatchSSMinimolQueryAtomTypes(void);
ZB_EXPORT int ZBmatchSSMinimolBond(struct zkit_bond *st, int querybond, MatchP record);
ZB_EXPORT int ZBsetSSMinimolMatchMemoryBit(int query, struct zkit_atom *st, MatchP record,
                                           int result);
/* The used record atoms of type normal, search or superatom in the molecule
 * of record atom query; *tautoh the record's tautomeric hydrogens in it. */
ZB_EXPORT int ZBgetMinimolSubstructureFragmentSize(MatchP record, int query, int ignored,
                                                   int *tautoh);
/* The start atom of a compact query: the most exclusive record atom taking
 * part and unmatched, -1 when none. */
ZB_EXPORT int ZBfindStrangeMinimolAtom(SSAtomMatchData *cells, const CompactEns *record,
                                       MatchP record_match, AnchorTable *anchors);

/* ---- feature and query trees ----------------------------------------------
 * A P_TREE value is a data tree (named nodes with values), a P_QUERY value a
 * query tree (a logical combination of property tests and embedded
 * structures).  The value cell holds {top node, kind}: FTREE_DATAROOT or
 * FTREE_QUERYROOT.
 *
 * A primary link owns its child (father, depth); a secondary link (link flag
 * bit 0) refers to a node elsewhere in the same tree and only counts in the
 * target's nsecondary.  Walks follow primary links unless said otherwise.
 * Element numbers are pre-order over primary links, the top node 0.
 *
 * Builders name an unnamed child (NULL, empty or white space only) by the
 * number of children its parent has at that moment: "0", "1", ...
 */
typedef enum FeatureTreeNodeType {
    FTREE_NONE = 0,
    FTREE_PUREDATA = 1,
    FTREE_PROPDATA = 2,
    FTREE_AND = 3,
    FTREE_OR = 4,
    FTREE_XOR = 5,
    FTREE_NOT = 6,
    FTREE_TRUE = 7,
    FTREE_FALSE = 8,
    FTREE_STRUCTURE = 9,
    FTREE_QUERYROOT = 10,
    FTREE_DATAROOT = 11
} FeatureTreeNodeType;

/* Node flags the evaluation reads; further bits belong to the SMARTS parser
 * and encoder and are carried unchanged. */
#define FTREE_FLAG_NEIGHBORS 0x1UL /* evaluate on the neighbour atoms */
#define FTREE_FLAG_TYPES 0x2UL     /* prepare the type accesses; never merged */
#define FTREE_LINK_SECONDARY 0x1U

struct ssmatch;

typedef struct featuretree {
    FeatureTreeNodeType type;
    ContextP context;       /* pool of the node, its texts and values */
    int depth;              /* parent's depth + 1 */
    char *name;             /* name among the parent's children */
    char *alias;            /* second name that lookup accepts */
    ComparisonMode op;      /* operator of a property or structure node */
    uint64_t cmpflags;      /* comparison flags, or extra match flags */
    char *penum;            /* enumeration text of the values */
    PropDefinitionP ps;     /* property of a property node (counted) */
    PropValueType pvtype;   /* type of the values */
    int subfield;           /* compound field tested, -1 the whole value */
    unsigned long flags;    /* FTREE_FLAG_* and parser bits */
    int combine;            /* over several objects: 0 any, 1 all, 2 none */
    long label;             /* caller's label, -1 none */
    struct zkit_ens *ens;   /* structure of a structure node (owned) */
    struct ssmatch *match;  /* match record of a structure node (owned) */
    unsigned int nvalues;
    PropValue *values;      /* nvalues values of pvtype (owned) */
    unsigned int nchildren;
    struct featuretree *father;
    struct featuretree **children;
    uint32_t *linkflags;    /* one word per child; bit 0 secondary */
    struct featuretree *copy; /* working field of duplication */
    long index;             /* element number, set by numbering */
    int nsecondary;         /* secondary links that point here */
    PropAccess access, btypeaccess, atypeaccess;
} featuretree, *FeatureTreeP;

/* Structure.  ZBmergeTree links the source's top under the target's top
 * (or makes it the target's top) and clears the source value. */
ZB_EXPORT FeatureTreeP ZBcreateNewTreeElement(ContextP context, ErrorFuncP ef);
ZB_EXPORT FeatureTreeP ZBgetTreeRoot(FeatureTreeP node);
ZB_EXPORT int ZBlinkTree(FeatureTreeP parent, FeatureTreeP child, uint32_t linkflags);
ZB_EXPORT int ZBunlinkTree(FeatureTreeP node);
ZB_EXPORT int ZBmergeTree(PropValueP target, PropValueP source, ContextP context,
                          ErrorFuncP ef);
ZB_EXPORT void ZBrecursiveTreeFree(FeatureTreeP node, int unlink, ErrorFuncP ef);
ZB_EXPORT int ZBtreeFree(PropValueP value, int64_t element, ContextP context);
ZB_EXPORT void ZBsecondaryLinkRemoval(FeatureTreeP top, FeatureTreeP target);
ZB_EXPORT int ZBcountSecondaryLinks(FeatureTreeP node);
ZB_EXPORT void ZBrecursiveTreeRestoration(FeatureTreeP node, int depth);

/* Lookup and numbering.  A path is dotted; each component is a
 * case-insensitive prefix of a node's name or alias, the first naming the
 * node the search starts from. */
ZB_EXPORT FeatureTreeP ZBfindSubtreeByIndex(FeatureTreeP node, int64_t *element);
ZB_EXPORT FeatureTreeP ZBfindSubtreeByName(FeatureTreeP node, const char *path);
ZB_EXPORT FeatureTreeP ZBfindSubtreeByLabel(FeatureTreeP node, long label);
ZB_EXPORT long ZBnumberTreeElements(FeatureTreeP node, long first, FeatureTreeP wanted,
                                    long *out);
ZB_EXPORT long ZBgetTreeIndexFromPointer(FeatureTreeP top, FeatureTreeP node);
ZB_EXPORT int64_t ZBdecodeTreeIndex(PropValueP tree, const char *path);

/* Comparison and copying; the registry's operations of both tree types. */
ZB_EXPORT int ZBrecursiveTreeComparison(FeatureTreeP a, FeatureTreeP b, uint64_t flags);
ZB_EXPORT int32_t ZBtreeComparison(PropValueP a, PropValueP b, uint32_t flagslo,
                                   uint32_t flagshi, int64_t aux1, int64_t aux2);
ZB_EXPORT FeatureTreeP ZBdupTree(FeatureTreeP node, ContextP context, ErrorFuncP ef);
ZB_EXPORT int ZBdupSecondaryLinks(FeatureTreeP copy, FeatureTreeP source);
ZB_EXPORT PropValue ZBtreeDuplication(PropValueP value, PropDefinitionP ps, ContextP context,
                                      ErrorFuncP ef);
ZB_EXPORT int ZBtreeDefault(const char *text, PropDefinitionP ps, ContextP context,
                            ErrorFuncP ef, PropValueP out);
ZB_EXPORT int ZBqueryDefault(const char *text, PropDefinitionP ps, ContextP context,
                             ErrorFuncP ef, PropValueP out);

/* Builders: each returns the new node linked under parent (detached with a
 * NULL parent), or NULL, the half-built node freed.  ZBappendLogicNode takes
 * a NULL-terminated list of detached children. */
ZB_EXPORT FeatureTreeP ZBappendStructureNode(FeatureTreeP parent, const char *name,
                                             struct zkit_ens *ens, ComparisonMode op,
                                             uint64_t matchflags, ContextP context,
                                             ErrorFuncP ef);
ZB_EXPORT FeatureTreeP ZBappendLogicNode(FeatureTreeP parent, const char *name,
                                         FeatureTreeNodeType type, ContextP context,
                                         ErrorFuncP ef, ...);
ZB_EXPORT FeatureTreeP ZBappendQueryNode(FeatureTreeP parent, const char *name,
                                         PropValueP value, PropArg prop, int subfield,
                                         ComparisonMode op, ContextP context, ErrorFuncP ef);
ZB_EXPORT FeatureTreeP ZBappendQueryRangeNode(FeatureTreeP parent, const char *name,
                                              const char *range, const char *fallback,
                                              PropArg prop, int subfield, int negate,
                                              ContextP context, ErrorFuncP ef);
ZB_EXPORT FeatureTreeP ZBappendDataNode(FeatureTreeP parent, const char *name,
                                        PropValueP value, const char *penum,
                                        PropValueType pvtype, FeatureTreeNodeType type,
                                        ContextP context, ErrorFuncP ef);
ZB_EXPORT FeatureTreeP ZBappendStringNode(FeatureTreeP parent, const char *name,
                                          const char *text, const char *penum,
                                          PropValueType pvtype, PropDefinitionP ps,
                                          FeatureTreeNodeType type, ContextP context,
                                          ErrorFuncP ef);
ZB_EXPORT int ZBcheckQueryTreeShape(FeatureTreeP node);
ZB_EXPORT int ZBstoreTreeField(PropValueP tree, int type, const char *path, const char *text,
                               int keep, ErrorFuncP ef);

/* Text forms: the registry's text output, file output and text inputs of
 * both tree types; ZBprintTree writes a tree on standard output.  A text is
 * read in data syntax, or in query syntax when query is set.  A query text
 * whose links the evaluation would follow back into a node it is
 * evaluating (a NOT's first child, any child of a node that is not a logic
 * node) is refused with error 225; the XDR form of a query tree (xdr_tree)
 * with such links fails to read. */
ZB_EXPORT int ZBtreeStringOutput(char *buf, size_t size, PropValueP value, uint32_t flags,
                                 intptr_t passthrough, const char *penum, int precision,
                                 PropDefinitionP ps, int64_t element, size_t *outlen);
ZB_EXPORT int ZBtreeFileOutput(FILE *fp, PropValueP value, uint32_t flags, intptr_t passthrough,
                               const char *penum, int precision, PropDefinitionP ps, int indent,
                               int64_t element, const char *format, int *lines);
ZB_EXPORT void ZBprintTree(FeatureTreeP node);
ZB_EXPORT FeatureTreeP ZBrecursiveTreeStringInput(const char *text, FeatureTreeP parent,
                                                  int query, ContextP context, ErrorFuncP ef);
ZB_EXPORT int ZBtreeStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                int64_t element, ContextP context, ErrorFuncP ef,
                                PropValueP out);
ZB_EXPORT int ZBqueryStringInput(const char *text, const char *penum, PropDefinitionP ps,
                                 int64_t element, ContextP context, ErrorFuncP ef,
                                 PropValueP out);

/* Flattens and simplifies a query tree; tree is the value cell whose top
 * follows a replaced root.  1, or 0 with the error reported. */
ZB_EXPORT int ZBoptimizeQueryTree(FeatureTreeP node, PropValueP tree, ErrorFuncP ef);

/* Matching with query trees.  ZBprepareTreeQueryData prepares the atom
 * trees (cmpflags 0x4000000) and bond trees (0x8000000) of each ensemble
 * for evaluation on the other: 1, or 0 when an access cannot be made.
 * ZBmatchQueryTree evaluates a tree on an atom or bond (1 true, 0 false);
 * flags are the node's flags, stereo 0 or the permutation parity, level the
 * nesting depth for the trace.  Evaluation writes into the tree: one thread
 * at a time. */
ZB_EXPORT int ZBprepareTreeQueryData(struct zkit_ens *a, struct zkit_ens *b, uint64_t cmpflags,
                                     ErrorFuncP ef);
ZB_EXPORT int ZBrecursiveQueryDataSetup(struct zkit_ens *ens, FeatureTreeP node,
                                        uint64_t cmpflags, ErrorFuncP ef);
ZB_EXPORT int ZBmatchQueryTree(FeatureTreeP node, struct zkit_chemobj *counterpart,
                               struct zkit_chemobj *object, unsigned long flags, int stereo,
                               int level, MatchP record);
ZB_EXPORT int ZBmatchQueryTreeStructure(FeatureTreeP node, struct zkit_atom *atom,
                                        MatchP record);
ZB_EXPORT int ZBcontainsQueryTreeStructure(FeatureTreeP node);
ZB_EXPORT void ZBadjustTreeAtomStereo(FeatureTreeP node, int factor);


ZB_END_DECLS

#endif /* ZKIT_SS_H */
