/*
 * Substructure matching.
 *
 * The matching engine for substructures and whole structures.
 */
#ifndef ZKIT_SS_H
#define ZKIT_SS_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* ---- matching --------------------------------------------------------------
 */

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

struct zkit_match;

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
    struct zkit_match *match; /* match record of a structure node (owned) */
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

/* Flattens and simplifies a query tree; tree is the value cell whose top
 * follows a replaced root.  1, or 0 with the error reported. */
ZB_EXPORT int ZBoptimizeQueryTree(FeatureTreeP node, PropValueP tree, ErrorFuncP ef);


ZB_END_DECLS

#endif /* ZKIT_SS_H */
