/*
 * Chemical objects.
 *
 * The records of chemical objects (ensembles, atoms, bonds, molecules,
 * containers, reactions, datasets), their lists and object classes, and
 * the functions that create, link, edit, duplicate and destroy them.
 */
#ifndef ZKIT_MOL_H
#define ZKIT_MOL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>
#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_enum.h"
#include "zkit_typeunion.h"
#include "zkit_core.h"

ZB_BEGIN_DECLS

/* ---- object records --------------------------------------------------------
 * Every chemical object (chemobj) starts with one common head and is a
 * member of exactly one object list (zkit_control) of its class.  Major
 * objects (ensemble, reaction, dataset, and elsewhere open files and tables)
 * stand on their own and own everything below them; minor objects (atoms,
 * bonds, molecules and the containers used for rings, ring systems, pi and
 * sigma systems, groups and surfaces) live inside an ensemble.
 *
 * Every datum of an object other than its links is a property value in
 * pval[i], the cell of slot i of its list; ok[i] is its filter byte.  Cells
 * beyond the list's descriptors in use hold the null value and byte 0.
 *
 * Atom and bond records end in their member arrays, so a record moves when
 * its array grows: every pointer to it (list links, the list's index array,
 * the partner bonds' or atoms' arrays, container member arrays) is then
 * redirected, and callers that hold an atom across an operation that may
 * add bonds take the new address back from it.
 */
struct zkit_ens;
struct zkit_reaction;
struct zkit_dataset;
struct zkit_control;

typedef struct zkit_control zkit_control;
typedef zkit_control *ChemobjListP;
typedef struct zkit_objclassdesc zkit_objclassdesc;
typedef struct zkit_molfile zkit_molfile;
typedef struct MajorobjThreadInfo MajorobjThreadInfo;

/* The fields of the common head, in order. */
#define ZKIT_CHEMOBJ_FIELDS                                                     \
    struct zkit_chemobj *next;  /* next object of the same list, or NULL */     \
    struct zkit_chemobj *prev;  /* previous object of the list, or NULL */      \
    struct zkit_control *control; /* the list holding the object (NULL while   \
                                     unlinked) */                               \
    uint32_t bits;              /* flag bits lent out per list as bit slots */  \
    PropValue *pval;            /* value cells, one per property slot */        \
    uint8_t *ok;                /* filter status bytes, one per slot */         \
    uint16_t pvslot_alloc;      /* cells allocated in pval and ok */            \
    uint16_t idx;               /* position in the list while hasidx is set */  \
    uint16_t cellflags;         /* ZKIT_CELLS_INLINE when pval and ok lie in    \
                                   the record's own block */                    \
    PropValue scratch;          /* working cell of the operation in progress */

/* cellflags bit: the cells and filter bytes were allocated with the record
 * (after it, in its block) and go with it; they are never freed alone.  A
 * record without the bit owns pval and ok as blocks of their own. */
#define ZKIT_CELLS_INLINE 0x1u

/* The common head of every chemical object. */
typedef struct zkit_chemobj {
    ZKIT_CHEMOBJ_FIELDS
} zkit_chemobj;
typedef zkit_chemobj *ChemobjP;

typedef struct zkit_atom zkit_atom;
typedef struct zkit_bond zkit_bond;
typedef zkit_atom *AtomP;
typedef zkit_bond *BondP;

/* An atom: its bonds, in the order they were added. */
struct zkit_atom {
    ZKIT_CHEMOBJ_FIELDS
    uint32_t nabonds;           /* number of bonds */
    uint32_t nabonds_alloc;     /* capacity of bonds */
    zkit_bond *bonds[];         /* the bonds; the tail of the record */
};

/* A bond: its atoms (two for an ordinary bond, more for multi-centre ones). */
struct zkit_bond {
    ZKIT_CHEMOBJ_FIELDS
    uint32_t nbatoms;           /* number of atoms */
    uint32_t nbatoms_alloc;     /* capacity of atoms */
    zkit_atom *atoms[];         /* the atoms; the tail of the record */
};

/* A molecule (connected fragment): the head only.  Its atoms carry its
 * label in A_MOL_LABEL, the molecule carries it in M_LABEL. */
typedef struct zkit_mol {
    ZKIT_CHEMOBJ_FIELDS
} zkit_mol;
typedef zkit_mol *MolP;

/* A container: rings, ring systems, pi and sigma systems, groups and
 * surfaces; its members are atoms, bonds or containers by its class. */
typedef struct zkit_chemobj_container {
    ZKIT_CHEMOBJ_FIELDS
    uint32_t nobjs;             /* number of members */
    uint32_t nobjs_alloc;       /* capacity of objs */
    zkit_chemobj *objs[];       /* the members; the tail of the record */
} zkit_chemobj_container;
typedef zkit_chemobj_container *ContainerP;

/* Status bits of a major object. */
#define MAJOROBJ_UNDELETABLE   0x1u   /* destruction succeeds doing nothing */
#define MAJOROBJ_SWAPMARK1     0x2u   /* swap store and binary readers */
#define MAJOROBJ_SWAPMARK2     0x4u
#define MAJOROBJ_DEFERRED      0x8u   /* destroyed while scripts held it */
#define MAJOROBJ_DYING         0x20u  /* dataset being destroyed: no signals */
#define MAJOROBJ_KEEPRECORD    0x40u  /* dataset record not freed or counted */
#define MAJOROBJ_SWAPRELEASE   0x80u  /* swap out when released */
#define MAJOROBJ_SWAPSTAGE     0x100u /* on the swap stage */
#define MAJOROBJ_SWAPWRITTEN   0x200u /* written to the swap file */

/* Length of the handle texts: room for "%p" of any address. */
#define ZKIT_HANDLE_LEN 32

/* The fields of the major object head, in order: the common head, then
 * what every major object has. */
#define ZKIT_MAJOROBJ_FIELDS                                                    \
    ZKIT_CHEMOBJ_FIELDS                                                         \
    ContextP context;           /* memory pool of the object; NULL = heap */    \
    uint32_t globmodcount;      /* raised by every link or unlink in any list */\
    char handle[ZKIT_HANDLE_LEN]; /* handle text, empty without handle */       \
    PropertyFailureMemory failure_memory; /* properties that failed here */     \
    int32_t nscriptrefs;        /* script references; destruction deferred */   \
    int32_t ntablerefs;         /* table references */                          \
    uint32_t status;            /* MAJOROBJ_ status bits */                     \
    int32_t mpmuxrefcnt;        /* lock count of mpmux; -1 after destruction */ \
    pthread_mutex_t mpmux;      /* the object mutex (recursive) */              \
    void *pyobj;                /* host-language object wrapping this one */

/* The display part of ensembles, reactions and datasets, after the head. */
#define ZKIT_FACTORYOBJ_FIELDS                                                  \
    ZKIT_MAJOROBJ_FIELDS                                                        \
    int32_t gx;                 /* display position x, -1 */                    \
    int32_t gy;                 /* display position y, -1 */                    \
    uint32_t gflags;            /* display flags; 64: content changed */        \
    void *graphics;             /* display data */                              \
    void *panel;                /* display panel */                             \
    char *gheader;              /* header text */                               \
    char *gfooter;              /* footer text */                               \
    char *gtooltip;             /* tool-tip text */

/* gflags bit set whenever the content or membership of an object changes. */
#define GFLAGS_CHANGED 64u

typedef struct zkit_majorobj {
    ZKIT_MAJOROBJ_FIELDS
} zkit_majorobj;
typedef zkit_majorobj *MajorobjP;

typedef struct zkit_factoryobj {
    ZKIT_FACTORYOBJ_FIELDS
} zkit_factoryobj;
typedef zkit_factoryobj *FactoryobjP;

/*
 * An object list.  All chemobjs of one class within one major object form
 * a list, which is also where property slots live: descriptor i of
 * propdesc says which property slot i holds.  A list of the ensemble class
 * has exactly one member, the ensemble (whose next/prev chain it into a
 * dataset): loops over its members stop after the first.  A list whose
 * class keeps its values in its father (the dataset member list) chains
 * the members while its descriptors and cells are the dataset's own.
 *
 * An atom or bond list also remembers how many of its members are of an
 * unusual type (A_TYPE or B_TYPE other than normal: query atoms,
 * superatoms, hydrogen bonds ...), so that the scope filters of the
 * built-in properties, which leave out just those members, cost nothing on
 * the usual structures.  The count is taken on demand and holds while
 * modcount stays at unusualmod; ZBclearFilters, resetting the filter bits
 * of the type slot and the value setters on it drop it.  Code that writes
 * type cells directly calls ZBclearFilters afterwards, as it must for the
 * scope bits anyway.
 */
struct zkit_control {
    zkit_chemobj *first;        /* first member, NULL when empty */
    zkit_chemobj *last;         /* last member, NULL when empty */
    uint32_t n;                 /* number of members */
    zkit_majorobj *father;      /* the major object owning the list */
    zkit_chemobj **array;       /* optional index array in list order */
    uint32_t array_alloc;       /* capacity of array */
    uint32_t bitsused;          /* bit k set: bit k of members' bits lent */
    uint32_t modcount;          /* raised by every link, unlink, destruction */
    zkit_propdesc *propdesc;    /* one slot descriptor per property slot */
    const zkit_objclassdesc *typedata; /* the members' object class row */
    struct {
        unsigned int locked : 1;        /* bulk operations keep the list */
        unsigned int oldlocked : 1;     /* saved lock state */
        unsigned int setup : 1;         /* content complete and valid */
        unsigned int pvslot_alloc : 16; /* descriptors allocated */
        unsigned int hasidx : 1;        /* every member's idx is current */
        unsigned int slotmark : 12;     /* 1 + the number of leading descriptors
                                           that can hold a definition; 0 or 4095:
                                           any of them */
    } status;
    uint32_t nunusual;          /* 1 + members of an unusual type as counted
                                   at unusualmod; 0 when not counted */
    uint32_t unusualmod;        /* modcount when nunusual was counted */
};

/* Largest member count for which position numbers (idx) are kept. */
#define ZKIT_MAXIDX 65535u
/* Largest number of property slots of a list or object. */
#define ZKIT_MAXSLOTS 65535u

/* A cached second encoding of an ensemble (alternative representations). */
typedef struct AltRepresentation {
    int32_t slot;               /* row of the representation module */
    void *data;                 /* the encoded form */
    size_t dlen;                /* its length */
} AltRepresentation;

/* An ensemble: a structure owning its atoms, bonds and derived sets.
 * Its lists are visited in the order a, b, e, m, r, auxctl[0..]. */
typedef struct zkit_ens {
    ZKIT_FACTORYOBJ_FIELDS
    zkit_control a;             /* atoms */
    zkit_control b;             /* bonds */
    zkit_control e;             /* the ensemble itself, for its own slots */
    zkit_control m;             /* molecules */
    zkit_control r;             /* rings */
    zkit_control *d;            /* member list of the holding dataset */
    zkit_control *x;            /* ensemble list of the holding reaction */
    int16_t nauxctl;            /* number of auxiliary lists */
    zkit_control **auxctl;      /* auxiliary lists, each allocated alone so
                                   that a list never moves */
    int16_t rpcslot;            /* 0 initially */
    int16_t reaction;           /* 0 initially */
    char oldhandle[ZKIT_HANDLE_LEN]; /* a previous handle text */
    int32_t naltrepresentations; /* cached alternative representations */
    AltRepresentation *altrepresentations;
    uint16_t plookup[];         /* slot + 1 per property code below
                                   plookuplimit, 0 when not attached;
                                   plookuplimit + 1 entries */
} zkit_ens;
typedef zkit_ens *EnsP;

/* A reaction: ensembles in linking order. */
typedef struct zkit_reaction {
    ZKIT_FACTORYOBJ_FIELDS
    zkit_control x;             /* the reaction itself, for its own slots */
    uint32_t nens;              /* number of ensembles */
    uint32_t nens_alloc;        /* capacity of e */
    zkit_control *d;            /* member list of the holding dataset */
    zkit_ens **e;               /* the ensembles */
} zkit_reaction;
typedef zkit_reaction *ReactionP;

typedef enum DatasetSizeControl {
    SIZECONTROL_AUTO = -1,
    SIZECONTROL_NONE = 0,
    SIZECONTROL_ERROR = 1,
    SIZECONTROL_BLOCK = 2,
    SIZECONTROL_SILENT = 3
} DatasetSizeControl;

typedef enum DatasetInsertControl {
    INSERTCONTROL_NONE = -1,
    INSERTCONTROL_DISABLED = 0,
    INSERTCONTROL_ADD = 1,
    INSERTCONTROL_TRASH_FIRST = 2,
    INSERTCONTROL_TRASH_LAST = 3,
    INSERTCONTROL_TRASH_OBJECT = 4,
    INSERTCONTROL_TRASH_RANDOM = 5,
    INSERTCONTROL_TRASH_ALWAYS = 6,
    INSERTCONTROL_EJECT_EXTERNAL = 7,
    INSERTCONTROL_EJECT_EXTERNAL_LIMITED = 8,
    INSERTCONTROL_COLLECT_EXTERNAL = 9,
    INSERTCONTROL_COLLECT_EXTERNAL_LIMITED = 10,
    INSERTCONTROL_IGNORE = 11,
    INSERTCONTROL_UNLINK = 12
} DatasetInsertControl;

/* The remote request listener of a dataset.  keyphrase is a shared secret:
 * it is never written to traces or dumps. */
typedef struct NetworkInterface {
    int port;                   /* listening port; -1 without listener */
    char *keyphrase;            /* text every request must present, or NULL */
    int fd;                     /* listening descriptor, -1 */
    char *cmd;                  /* last command received */
    pthread_t watch_tid;        /* listener thread */
} NetworkInterface;

struct zkit_dataset;
/* Called on every insertion (1) and removal (0) of a dataset member. */
typedef void (*DatasetWatchFunc)(struct zkit_dataset *dataset,
                                 zkit_majorobj *member, int inserted,
                                 void *watchdata);

/* A dataset: a list of major objects.  Its member list d chains the
 * members; d's descriptors and the dataset's own cells hold the dataset's
 * own properties. */
typedef struct zkit_dataset {
    ZKIT_FACTORYOBJ_FIELDS
    pthread_cond_t cond_insert; /* signalled after every insertion */
    pthread_cond_t cond_remove; /* signalled after every removal */
    DatasetWatchFunc watchfunc; /* insertion and removal callback */
    void *watchdata;            /* passed to watchfunc */
    zkit_control d;             /* the member list */
    zkit_control *dd;           /* member list of the parent dataset */
    zkit_molfile *f;            /* file the dataset pages from */
    zkit_majorobj *p;           /* NULL */
    uint32_t pageoffset;        /* record number of the first member */
    uint32_t pagesize;          /* members kept in memory when paging */
    int32_t timeout;
    int32_t counter;            /* members that entered from outside */
    int32_t lowwatermark;
    int32_t highwatermark;
    int32_t maxsize;            /* -1: no limit */
    int32_t swapthreshold;
    int32_t eod;
    int32_t targeteod;
    uint32_t accept;
    DatasetSizeControl sizecontrol;
    DatasetInsertControl insertcontrol;
    int32_t ejectcount;
    int32_t ejectmaxrate;
    time_t ejecttime;
    struct zkit_dataset **xrefs[3]; /* variables cleared on destruction */
    Authorship author;          /* provenance record */
    NetworkInterface netif;     /* remote request listener */
    int32_t nthreads;
    MajorobjThreadInfo *threads;
} zkit_dataset;
typedef zkit_dataset *DatasetP;

/* Minimum member capacities of new records. */
#define ZKIT_MINCAP_BOND 2
#define ZKIT_MINCAP_RING 3
#define ZKIT_MINCAP_SIGMA 3
#define ZKIT_MINCAP_PI 10
#define ZKIT_MINCAP_GROUP 10
#define ZKIT_MINCAP_RINGSYSTEM 20
#define ZKIT_MINCAP_SURFACE 1
/* Property slots every new object and list starts with. */
#define ZKIT_INITSLOTS 32

/* ---- object lists and slot arrays ------------------------------------------
 * Linking, unlinking (with the rules of dataset membership), index arrays
 * and position numbers, growth of slot arrays, relocation of grown atoms
 * and bonds, and resizing of vector values.  1 = success, 0 = failure.
 */
ZB_EXPORT const char *ZBctlTypeName(const zkit_control *list);
ZB_EXPORT zkit_propdesc *ZBcreatePropdescVector(int count, ContextP context,
                                                ErrorFuncP errfunc);
ZB_EXPORT int ZBenlargePropdescVector(zkit_control *list, int count,
                                      ErrorFuncP errfunc);
ZB_EXPORT int ZBenlargePropColumn(zkit_chemobj *obj, zkit_control *list,
                                  int count, ErrorFuncP errfunc);
ZB_EXPORT int ZBenlargeChemobjListPropertyArena(zkit_control *list, int count,
                                                ErrorFuncP errfunc);
ZB_EXPORT int ZBcreateChemobjListItemArray(zkit_control *list,
                                           ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyChemobjListItemArray(zkit_control *list);
ZB_EXPORT int ZBcreateChemobjListIndex(zkit_control *list);
ZB_EXPORT int ZBappendChemobjList(zkit_control *list, zkit_chemobj *obj,
                                  int clearfilters, ErrorFuncP errfunc);
ZB_EXPORT int ZBinsertChemobjList(zkit_control *list, zkit_chemobj *obj,
                                  int position, ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBunlinkChemobjFromChemobjList(zkit_control *list,
                                                       zkit_chemobj *obj,
                                                       int signal);
ZB_EXPORT zkit_control *ZBgetListToUnlinkFrom(zkit_control *list,
                                              zkit_chemobj *obj);
ZB_EXPORT int ZBmoveChemobj(zkit_chemobj *obj, zkit_control *list,
                            int position, ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBunlinkMajorobjFromDataset(zkit_chemobj *obj,
                                                    ErrorFuncP errfunc);
ZB_EXPORT int ZBupdateChemobjListAfterResize(zkit_chemobj *newobj,
                                             zkit_chemobj *oldobj);
ZB_EXPORT zkit_chemobj *ZBenlargeAtomBondArea(zkit_chemobj *obj, int extra,
                                              ErrorFuncP errfunc);
ZB_EXPORT int ZBresizeVector(PropValueP value, int count, PropValueType type, ContextP ctx,
                             ErrorFuncP ef);
ZB_EXPORT int ZBclearScratchFields(zkit_control *list);

/* ---- object classes --------------------------------------------------------
 * objclasstab: one row per object class, 64 rows of room, ended by the
 * first row whose author.itemname is NULL.  The row index equals the class
 * code only for rows 0 to 11 (Surface is row 12 with code 15, Ring system
 * row 13 with code 16): code that starts from a class code finds the row
 * by pobjclass (ZBfindObjectClassRow), never by indexing.
 */

/* Class flags. */
#define OBJCLASS_CONTAINER 1u    /* members held in objs */
#define OBJCLASS_PRUNE 4u        /* edits prune only affected containers */
#define OBJCLASS_EMPTYCALC 8u    /* compute even on an empty set-up list */
#define OBJCLASS_PRESET 16u      /* the list is set up from the start */
#define OBJCLASS_FATHERVALUES 64u /* values live in the list's father */

#define ZKIT_OBJCLASS_ROWS 64

struct zkit_objclassdesc {
    Authorship author;          /* itemname, comment (long name), regid
                                   (class code), base/version uuid */
    const char *recog;          /* enumeration of recognised names */
    const char *prefix;         /* property-name prefix letter */
    const char *official;       /* the PropObjectClass name */
    int32_t size;               /* length of the class's record */
    uint32_t flags;             /* OBJCLASS_ flags */
    int keyprop;                /* label property code, 0 when none */
    int seqprop;                /* sequence-number property code, 0 */
    zkit_chemobj *(*allocator)(int cells, ContextP context,
                               ErrorFuncP errfunc);
    int (*destructor)(zkit_chemobj *obj, int checkcode, ErrorFuncP errfunc,
                      void *extra);
    int (*cleanupfunc)(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
    int (*setupfunc)(zkit_majorobj *major, ErrorFuncP errfunc);
    PropObjectClass pobjclass;  /* the class code */
    PropObjectClass pobjclass_major; /* class of the holding major object */
    uint32_t invalmode;         /* edit code that invalidates the set */
    const char *global_tclcmd;  /* script command name */
    const char *namespace_tclcmd;
    void *tclfunc;              /* NULL */
    const char *filename;       /* NULL */
    int (*mdestructor)(zkit_majorobj *obj, ErrorFuncP errfunc);
    zkit_majorobj *(*mduplicator)(zkit_majorobj *obj, ContextP context,
                                  ErrorFuncP errfunc);
    const char *tcl_default_varname;
    void *cmdtoken;             /* NULL */
};

ZB_EXPORT extern zkit_objclassdesc objclasstab[ZKIT_OBJCLASS_ROWS];

ZB_EXPORT int ZBdecodeObjectClass(const char *name, int autoload);
/* The row of the class with code classcode, or -1. */
ZB_EXPORT int ZBfindObjectClassRow(int classcode);
ZB_EXPORT zkit_control *ZBsetupChemobjList(int classcode, zkit_control *list,
                                           zkit_majorobj *major,
                                           ErrorFuncP errfunc);

/* ---- creation --------------------------------------------------------------
 * Creators return the record or NULL; the init functions 1 or 0.
 * context is the pool of the major object (NULL = heap).
 */
ZB_EXPORT zkit_chemobj *ZBallocateChemobj(size_t length, ContextP context,
                                          ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateAtom(int cells, ContextP context,
                                     ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateBond(int cells, ContextP context,
                                     ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateRing(int cells, ContextP context,
                                     ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateSigma(int cells, ContextP context,
                                      ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreatePi(int cells, ContextP context,
                                   ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateGroup(int cells, ContextP context,
                                      ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateRingsystem(int cells, ContextP context,
                                           ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateSurface(int cells, ContextP context,
                                        ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBcreateMolecule(ContextP context, ErrorFuncP errfunc);
ZB_EXPORT int ZBinitChemobjList(zkit_control *list, const char *classname,
                                zkit_majorobj *father, ErrorFuncP errfunc);
ZB_EXPORT int ZBinitEmbeddedObjectChemobjList(zkit_majorobj *major,
                                              zkit_control *list,
                                              const char *classname,
                                              ErrorFuncP errfunc);
ZB_EXPORT int ZBinitFactoryobj(zkit_factoryobj *major);
ZB_EXPORT int ZBinitNetworkInterface(NetworkInterface *netif);
ZB_EXPORT int ZBinitEns(zkit_ens *ens, int keepensprops, ErrorFuncP errfunc);
ZB_EXPORT zkit_ens *ZBcreateEns(int withhandle, ContextP context,
                                ErrorFuncP errfunc);
ZB_EXPORT int ZBinitReaction(zkit_reaction *reaction, ErrorFuncP errfunc);
ZB_EXPORT zkit_reaction *ZBcreateReaction(int cells, int withhandle,
                                          ContextP context,
                                          ErrorFuncP errfunc);
ZB_EXPORT int ZBinitDataset(zkit_dataset *dataset, ErrorFuncP errfunc);
ZB_EXPORT zkit_dataset *ZBcreateDataset(ContextP context, ErrorFuncP errfunc);

/* Hook run at the end of ZBinitEns to attach the default properties of a
 * new ensemble (A_TYPE, A_LABEL, B_TYPE, B_ORDER, B_LABEL, M_LABEL, each
 * marked valid); the module that attaches properties installs it.  Without
 * one nothing is attached and initialisation succeeds. */
typedef int (*EnsDefaultPropsHook)(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT EnsDefaultPropsHook ZBsetEnsDefaultPropsHook(EnsDefaultPropsHook h);

/* ---- list and slot lookups -------------------------------------------------
 * The lists of an ensemble by class, and the bit slots of a list.
 */
ZB_EXPORT zkit_control *ZBfindChemobjList(int classindex, zkit_majorobj *major,
                                          int create, ErrorFuncP errfunc);
ZB_EXPORT zkit_control *ZBfindNamedChemobjList(const char *name,
                                               zkit_majorobj *major,
                                               int create, ErrorFuncP errfunc);
ZB_EXPORT zkit_control *ZBattachChemobjList(zkit_ens *ens, const char *name,
                                            ErrorFuncP errfunc);
ZB_EXPORT int ZBreserveBitSlot(zkit_control *list, const void *init);
ZB_EXPORT int ZBinitBitSlot(zkit_control *list, int bit, int value);
ZB_EXPORT int ZBcountSetBitsInSlot(zkit_control *list, int bit);

/* ---- linking ---------------------------------------------------------------
 * Linking new minor objects into an ensemble keeps the label properties
 * consistent: a new atom, bond, molecule or labelled container gets the next
 * free label.  Functions that may move an atom record (it grows when its
 * bond cells are full) take the atom by reference and store the new record
 * there.  Records are the object records above; the access-record arguments
 * (struct PropAccess) may be NULL.
 */
struct PropAccess;


ZB_EXPORT int ZBlinkAtom(zkit_atom *atom, zkit_ens *ens, int clearfilters, int withdefaults,
                         ErrorFuncP errfunc);
ZB_EXPORT zkit_atom *ZBcreateLinkedAtom(zkit_ens *ens, int cells, ErrorFuncP errfunc);
/* A count of atoms (or molecules) that no memory could hold, or that takes
 * the list past 2^31-1 members, fails at once with error 1, the ensemble
 * as it was. */
ZB_EXPORT zkit_atom *ZBaddAtomChain(zkit_ens *ens, int count, int withdefaults,
                                    ErrorFuncP errfunc);
ZB_EXPORT int ZBinitAtomTableProps(zkit_atom *atom, int keepshell, ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBlinkChemobj(zkit_control *list, int cells, int checkcode,
                                      int withlabel, ErrorFuncP errfunc);
/* positions[i] (optional) names an empty cell (1-based) of atoms[i]'s bonds
 * to fill; 0 appends.  The atoms are distinct (else NULL with error 280). */
ZB_EXPORT zkit_bond *ZBlinkBond(zkit_ens *ens, struct PropAccess *labelpac, int natoms,
                                zkit_atom **atoms, const int *positions, ErrorFuncP errfunc);
/* order: 1-4 (sign ignored); 999 raises an existing order by one; 0 keeps it. */
ZB_EXPORT zkit_bond *ZBaddBondEx(zkit_atom **firstatom, int firstpos, zkit_atom **secondatom,
                                 int secondpos, int type, int order, int deltypes,
                                 ErrorFuncP errfunc, struct PropAccess *typepac,
                                 struct PropAccess *orderpac);
ZB_EXPORT zkit_bond *ZBaddBond(zkit_atom **firstatom, zkit_atom **secondatom, int type,
                               int order, int deltypes, ErrorFuncP errfunc,
                               struct PropAccess *typepac, struct PropAccess *orderpac);
ZB_EXPORT zkit_atom *ZBaddBondToAtom(zkit_atom *atom, zkit_bond *bond, ErrorFuncP errfunc,
                                     int unique);
ZB_EXPORT zkit_bond *ZBaddAtomToBond(zkit_bond *bond, zkit_atom *atom, ErrorFuncP errfunc,
                                     int unique);
ZB_EXPORT zkit_control *ZBconstructMolecules(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBcreateMoleculeChain(int count, zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBaddMoleculeChain(int count, zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT zkit_ens *ZBlinkEnsToReaction(zkit_ens *ens, zkit_control *list, ContextP context,
                                        ErrorFuncP errfunc);
ZB_EXPORT int ZBchangeDatasetPageSize(zkit_dataset *dataset, int pagesize,
                                      ErrorFuncP errfunc);


/* ---- attaching properties and defaults -------------------------------------
 * Attaching claims a run of slots (the definition's slot width) on the list
 * of the property's class and binds it to the definition; 1 new run, 2 run
 * already attached, 0 failure.
 */
/* Attach flags. */
#define ATTACH_SETDEFAULT 0x1u   /* default in every member; old values freed */
#define ATTACH_MARKVALID 0x2u    /* valid, origin "Default" or "Empty" */
#define ATTACH_NEWRUN 0x4u       /* claim a new run without looking */
#define ATTACH_INSTANCE 0x8u     /* a further instance when attached already */
#define ATTACH_NEWDEFAULT 0x10u  /* a new run gets the default */
#define ATTACH_LOCK 0x20u        /* lock the run */
#define ATTACH_OWNCOMPOUND 0x40u /* each member its own compound value */
#define ATTACH_SETNULL 0x80u     /* null values; old values freed */
#define ATTACH_NEWNULL 0x100u    /* a new run gets null values */

ZB_EXPORT int ZBattachPropPS(PropDefinitionP ps, zkit_majorobj *major, int flags,
                             ErrorFuncP errfunc, PropAccessP pac);
/* major: any major object (ensemble, reaction, dataset). */
ZB_EXPORT int ZBattachProp(PropArg prop, void *major, int flags, ErrorFuncP errfunc,
                           PropAccessP pac);
/* Triples (PropArg property, int flags, PropAccessP pac) ended by a 0
 * property. */
ZB_EXPORT int ZBattachMultiProp(zkit_majorobj *major, ErrorFuncP errfunc, ...);
/* mode: 0 default, 1 free then default, 2 null, 3 free then null. */
ZB_EXPORT int ZBsetPropDefault(PropAccessP pac, int mode);
ZB_EXPORT int ZBaddDefaultProperties(zkit_control *list, zkit_chemobj *obj, ErrorFuncP errfunc);
/* Attaches the six properties every new ensemble starts with (installed as
 * the default-properties hook of ZBinitEns). */
ZB_EXPORT int ZBattachEnsDefaultProperties(zkit_ens *ens, ErrorFuncP errfunc);

/* ---- freeing and replacing property values ---------------------------------
 * Values are owned by their cells.  index: a signed 64-bit element number,
 * -1 the whole value.
 */
ZB_EXPORT int ZBfreeChemobj(zkit_chemobj *obj, ContextP context);
ZB_EXPORT int ZBfreeFactoryObjectData(zkit_factoryobj *major);
ZB_EXPORT int ZBfreeChemobjProps(zkit_chemobj *obj, ErrorFuncP errfunc);
ZB_EXPORT void ZBinitPropdescThreadData(zkit_propdesc *desc);
ZB_EXPORT int ZBclearPropdescEntry(zkit_propdesc *desc, ContextP context);
ZB_EXPORT int ZBpurgeMinMaxPropdesc(zkit_propdesc *desc, ContextP context);
ZB_EXPORT int ZBpurgeMinMax(PropAccessP pac);
ZB_EXPORT int ZBclearMinMax(zkit_control *list);
ZB_EXPORT int ZBclearFilters(zkit_control *list);
ZB_EXPORT int ZBclearAllEnsFiltersAndMinMax(zkit_ens *ens);
ZB_EXPORT int ZBpropDeletionCallback(void *handle, PropDefinitionP ps, PropValueP value);
ZB_EXPORT int ZBfreePropSlotValues(zkit_control *list, int slot, PropDefinitionP ps, int clearok,
                                   ContextP context, ErrorFuncP errfunc);
ZB_EXPORT int ZBfreePropSlot(zkit_control *list, int slot, ContextP context);
ZB_EXPORT int ZBnullChemobjListValues(PropAccessP pac);
ZB_EXPORT int ZBfreeChemobjListFields(zkit_control *list, int resetstatus);
ZB_EXPORT int ZBreplacePropValue(PropValueP dest, PropValueP source, PropDefinitionP ps,
                                 int64_t index, int dup, int extract, ContextP context,
                                 ErrorFuncP errfunc);
ZB_EXPORT int ZBreplacePacValue(PropAccessP pac, zkit_chemobj *obj, PropValueP value, int dup);
ZB_EXPORT int ZBreplaceLongPacValue(PropAccessP pac, zkit_chemobj *obj, long number,
                                    ErrorFuncP errfunc);
ZB_EXPORT int ZBreplaceDoublePacValue(PropAccessP pac, zkit_chemobj *obj, double number,
                                      ErrorFuncP errfunc);
ZB_EXPORT int ZBreplaceStringPacValue(PropAccessP pac, zkit_chemobj *obj, const char *text,
                                      ErrorFuncP errfunc);
ZB_EXPORT int ZBreplaceStringvecPacValue(PropAccessP pac, zkit_chemobj *obj, int count,
                                         char **items, ErrorFuncP errfunc);
ZB_EXPORT PropValue ZBmakeStringArray(const char *text, ContextP context, ErrorFuncP errfunc);

/* ---- deletion and destruction ----------------------------------------------
 * Deleting a minor object removes it from its list, frees its values and
 * record and keeps the ensemble consistent; a non-zero checkcode is the edit
 * code announced to the property engine afterwards.  Destruction tears down
 * derived sets (rebuilt on demand), an ensemble's content and the major
 * objects; an undeletable object (status bit 0) is never destroyed, a
 * locked list keeps its content, and an object that scripts reference is
 * detached and cleaned but its record kept (status bit 3).
 * All return 1 on success and 0 on failure unless said otherwise.
 */
ZB_EXPORT int ZBfreePropValue(PropValueP value, PropValueType type, ContextP ctx,
                              ErrorFuncP ef);
ZB_EXPORT int ZBdeleteAtom(zkit_atom *atom, int checkcode, int nobondcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdeleteBond(zkit_bond *bond, int checkcode, int dropunstable,
                           ErrorFuncP errfunc);
/* The number of bonds deleted, 0 when B_TYPE is not attached, -1 on failure. */
ZB_EXPORT int ZBdeleteBondType(zkit_ens *ens, int typemask, ErrorFuncP errfunc);
ZB_EXPORT int ZBdeleteAtomBondRefs(zkit_atom *atom, zkit_bond *bond);
/* 1 plus the number of hydrogens deleted. */
ZB_EXPORT int ZBdeleteAtomPlusH(zkit_atom *atom, int nkeep, zkit_atom **keep, int maxout,
                                ErrorFuncP errfunc, zkit_atom **deleted);
ZB_EXPORT int ZBdeleteHydrogenNeighbors(zkit_atom *atom, int count, ErrorFuncP errfunc);
ZB_EXPORT int ZBdeleteGeneric(zkit_chemobj *obj, int checkcode, ErrorFuncP errfunc,
                              void *ignored);
ZB_EXPORT int ZBdeleteMolecule(zkit_chemobj *mol, int checkcode, ErrorFuncP errfunc,
                               void *ignored);
/* How many containers it marked. */
ZB_EXPORT int ZBmarkContainedObjects(zkit_control *list, const zkit_chemobj *target,
                                     uint32_t bit);
ZB_EXPORT int ZBcleanupContainers(zkit_ens *ens, const zkit_chemobj *obj, int prune,
                                  ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroySecondaryAttachments(zkit_ens *ens, const zkit_chemobj *obj,
                                            ErrorFuncP errfunc, void *ignored);
ZB_EXPORT void ZBreleaseBitSlot(zkit_control *list, int bit);

ZB_EXPORT int ZBdestroyChemobjListData(zkit_control *list, int freeobjects, ContextP context,
                                       ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyChemobjList(zkit_control *list, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyMolecules(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyBonds(zkit_ens *ens, int checkcode, int clearatoms, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyRings(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyRingsystems(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroySigma(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyPi(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyGroups(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroySurface(zkit_ens *ens, int checkcode, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyMoleculesAndRings(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyEnsembleData(zkit_ens *ens, int ignored, int keepensprops,
                                    ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyEns(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBresetEns(zkit_ens *ens, int keepensprops, int noreaction, ErrorFuncP errfunc);
ZB_EXPORT int ZBremoveEnsFromReaction(zkit_ens *ens, ErrorFuncP errfunc, int keepreaction);
ZB_EXPORT int ZBdestroyReactionEx(zkit_reaction *reaction, int keepens, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyReaction(zkit_reaction *reaction, ErrorFuncP errfunc);
ZB_EXPORT int ZBresetReaction(zkit_reaction *reaction, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyDatasetObjects(zkit_control *list, ErrorFuncP errfunc);
ZB_EXPORT int ZBcleanDataset(zkit_dataset *dataset, ErrorFuncP errfunc);
ZB_EXPORT int ZBfreeRemoteRequestHandler(NetworkInterface *netif, ContextP context,
                                         ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyDatasetEx(zkit_dataset *dataset, int freerecord, ErrorFuncP errfunc);
ZB_EXPORT int ZBdestroyDataset(zkit_dataset *dataset, ErrorFuncP errfunc);
ZB_EXPORT int ZBfreeEmbeddedObjectChemobjList(zkit_control *list, const char *handle);


/* ---- editing ---------------------------------------------------------------
 */

/* ---- hydrogens and bonds (zkit_edit) ---------------------------------------
 * Hydrogen atoms are ordinary atoms (A_ELEMENT 1, A_TYPE 1) bonded by a
 * normal bond of order 1.  Every edit keeps the electron bookkeeping: a
 * normal bond of order k binds k of each atom's electrons, A_FREE_ELECTRONS
 * counts the others and A_FORMAL_CHARGE the charge.  Objects passed as
 * `void *` may be an ensemble, a molecule, an atom, a reaction (each of its
 * ensembles, results summed; a negative result stops) or a dataset (each
 * member likewise).  Atoms passed by reference are updated when a new bond
 * moved their record.
 *
 * ZBaddHydrogens: the number of hydrogens added (0 also when an optional
 * property cannot be computed), -1 when a hydrogen cannot be added or the
 * base properties fail.  `filters` is a filter set of `nfilters` entries of
 * which `nrequired` must pass (unused when `nrequired` is 0); `minimum`
 * hydrogens stay implicit; an atom with a bond whose value of `bondpac` is
 * not 0 gets one hydrogen less.  Flags: 0x1 only atoms whose bonds are all
 * plain normal bonds; 0x2/0x4 no 2D/3D completion; 0x8 clear A_IMPLICIT on
 * every atom visited; 0x10 no metals; 0x20 new hydrogens not marked
 * implicit; 0x40 no isolated metals in a salt; 0x80/0x100 no positive /
 * negative atoms; 0x200/0x800 limit to the first/last standard valence;
 * 0x400 no atoms without bonds; 0x1000 keep angle and torsion bonds,
 * A_VALENCE and the filter results; 0x2000 do nothing; 0x4000 add one proton
 * to each atom with free electrons; 0x8000 keep A_TEXTLABEL.
 *
 * ZBstripHydrogens: the number of atoms removed, -1 on failure.  Flags: 0x1
 * keep hydrogens with A_HSPECIAL; 0x2 only implicit ones; 0x4 keep wedged
 * ones; 0x8 move their wedges first; 0x10 keep hydrogen-only molecules; 0x20
 * keep a hydrogen whose neighbour is the narrow end of another wedge; 0x40
 * normalise hydrogen wedges first; 0x80 keep isotopes; 0x100 remove one
 * proton only.
 */
ZB_EXPORT zkit_atom *ZBaddSingleHydrogen(zkit_ens *ens, zkit_atom **atom, int flags,
                                         ErrorFuncP errfunc);
ZB_EXPORT int ZBaddHydrogens(void *object, int nfilters, int nrequired, FilterSetEntry *filters,
                             int minimum, struct PropAccess *bondpac, int flags,
                             ErrorFuncP errfunc);
ZB_EXPORT int ZBstripHydrogens(void *object, int flags, ErrorFuncP errfunc);
/* Bridging hydrogens become two complex bonds of order 0; 1, or 0 when the
 * properties cannot be computed. */
ZB_EXPORT int ZBresolveMultibondedHydrogen(zkit_ens *ens, ErrorFuncP errfunc);
/* The number of S-S bonds cut (each sulphur saturated), -1 on failure. */
ZB_EXPORT int ZBhydrogenateDisulphides(zkit_ens *ens, ErrorFuncP errfunc);

/* ZBeditBond modes: 0 homolytic reduction by n orders (n < 0: the whole
 * bond), 1 homolytic increase (creates the bond), 2 heterolytic reduction
 * (the pair goes to *a2), 3 heterolytic increase (*a2 gives the pair), 4
 * delete, 5 cut and cap each side with an atom of the partner's element, 6
 * cut and saturate with hydrogens.  `btype` selects the bond by B_TYPE bits
 * (0 any) and is the type of a bond mode 1 creates; `rebuild` destroys
 * molecules and rings afterwards.  1 on success, 0 on failure. */
ZB_EXPORT int ZBeditBond(zkit_atom **a1, zkit_atom **a2, int mode, int rebuild, int n,
                         int btype, ErrorFuncP errfunc);
/* A bond over `natoms` atoms: order change `delta`, electron transfer from
 * the first to the second atom; flags 1 create, 2 may delete, 4 keep rings,
 * 8 keep molecules, 0x10 rebalance charges first; options bits 0-1 hydrogen
 * removal mode, 4 spare mapped hydrogens, 8 refuse radicals.  The bond's
 * label, 0 when it ends deleted or nothing was done, -1 on failure. */
ZB_EXPORT int ZBchangeBond(zkit_ens *ens, int natoms, zkit_atom **atoms, int btype, int delta,
                           int transfer, int flags, int options, ErrorFuncP errfunc);
/* Inverts a normal double bond's configuration (descriptors, 2D layout). */
ZB_EXPORT int ZBflipDoubleBond(zkit_bond *bond, ErrorFuncP errfunc);
/* Inverts a bond's wedge, side and front/back flags; 1 when one flipped. */
ZB_EXPORT int ZBflipBondFlags(zkit_bond *bond, struct PropAccess *pac);

/* ---- atoms (zkit_edit_atom) --------------------------------------------------
 * ZBinvertAtom inverts a stereocentre whose A_LABEL_STEREO is +1 or -1: the
 * label, CIP, D/L, hash and map descriptors that are valid and +-1 are
 * negated, and the wedges pointing at it (at both ends of an allene whose
 * centre it is) change between plain and hashed; 1, or 0 when there is
 * nothing to invert or properties cannot be computed.
 * ZBreplaceAtom puts the atom *newatom of another ensemble (the template,
 * consumed: merged, or destroyed on failure once the atom's own properties
 * were had) in the place of atom: the old label, bonds with their orders,
 * types and B_FLAGS, and 2D position; with 3D coordinates the template is
 * moved onto the old position.  *newatom follows the merged atom.  striph
 * strips atom's hydrogens first and removes hydrogens of the new atom to
 * make room for each bond; keepgoing ignores bonds that cannot be made.
 * ZBchangeEncodedAtom replaces atom by one atom decoded from text, or by a
 * copy of templ (a molecule or an ensemble) attached by its atom named by
 * anchor (an object id as ZBdecodeChemobjID reads it; else its first atom).
 * ZBaddEncodedAtom appends an atom decoded from a symbol text ("Cl", "17",
 * "13C", "'OMe'" a superatom, "[C,N]" a query atom); NULL with error 458
 * when the text names no atom.  ZBsetAllStereoPure gives every stereo atom
 * and bond A_RACEMAT / B_RACEMAT 2 (purged where there are none);
 * ZBcountDefinedStereocenters counts the stereo atoms and bonds whose
 * racemate value, when valid, is above 1.
 */
ZB_EXPORT int ZBinvertAtom(zkit_atom *atom, ErrorFuncP errfunc);
ZB_EXPORT int ZBreplaceAtom(zkit_atom *atom, zkit_atom **newatom, int keepgoing, int striph,
                            ErrorFuncP errfunc);
ZB_EXPORT int ZBchangeEncodedAtom(zkit_atom *atom, const char *text, zkit_chemobj *templ,
                                  const char *anchor, int striph, ErrorFuncP errfunc);
ZB_EXPORT zkit_atom *ZBaddEncodedAtom(zkit_ens *ens, const char *text, ErrorFuncP errfunc);
ZB_EXPORT int ZBsetAllStereoPure(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBcountDefinedStereocenters(zkit_ens *ens, ErrorFuncP errfunc, int *natoms,
                                          int *nbonds);

/* ---- structure clean-up (zkit_weed) ------------------------------------------
 * ZBweed removes from an ensemble (each ensemble of a reaction, each member
 * of a dataset), in this order: 0x80 metal atoms with their hydrogens,
 * 0x100 bonds that are not normal, 0x10000 / 0x8000 bonds between chain and
 * hetero residues (A_RESIDUE "hetatm"; cut and saturated / the non-normal
 * ones deleted), 0x20000 metal-oxygen bonds, 0x4000 disulphide bridges;
 * then molecules: 0x1 below minatoms and 0x2 above maxatoms atoms, 0x4
 * without hydrogen, 0x8 without carbon, 0x10 lacking either, 0x20 with a
 * water-like oxygen, 0x40 with a bare metal ion; 0x400 proteins, 0x800 /
 * 0x1000 proteins below minresidues / above maxresidues residues, 0x2000
 * (with one of those) the molecules that are no proteins; 0x200 duplicate
 * molecules, the first kept (equal hash codes confirmed atom by atom).
 * A_XYZ and A_RESIDUE stay valid; E_CHARGE goes after deletions.  1, or 0
 * when a property or edit fails, the protein test cannot be made (the
 * molecule then stays) or obj is of another class.
 * ZBmoleculeIsProtein: the residue count of a peptide chain of the 23
 * built-in amino acids, 0 when the molecule is none, -1 when properties or
 * a mark bit cannot be had; with buf and buflen above the count, buf gets
 * the one-letter sequence from the N to the C terminus (else "").
 */
ZB_EXPORT int ZBweed(zkit_majorobj *obj, uint32_t flags, int minatoms, int maxatoms,
                     int minresidues, int maxresidues, ErrorFuncP errfunc);
ZB_EXPORT int ZBmoleculeIsProtein(zkit_mol *mol, ErrorFuncP errfunc, int buflen, char *buf);

/* ---- groups (zkit_edit_group) ----------------------------------------------
 * Groups hold any chemical objects (atoms, bonds, surfaces, other groups)
 * in their member array; readers and editors fill them.  ZBconstructGroups
 * is the group list's set-up: it returns the list, set up (empty when it
 * was not set up before), or NULL.  ZBresizeGroup creates a group of
 * `capacity` members when `group` is NULL, moves it into a larger record
 * (the list and the containers holding it follow) when `capacity` is at
 * least its allocation, and returns it unchanged otherwise; NULL when memory
 * runs out.  ZBaddToGroup appends an object unless it is a member already,
 * growing a full group by 4 places, by half its room from 64 places on
 * (*group receives the moved record); 1, or 0 when memory runs out; a NULL
 * group is left alone.  ZBdeleteFromGroup and
 * ZBdeleteFromAllGroups (every group of a set-up group list) remove every
 * occurrence and return how many.  ZBfindObjectInContainer: the member
 * index or -1.  ZBgroupContains{Bonds,Atoms,Surfaces}: 1 when a member is of
 * that class (*index, if given, receives the first one's position), else 0
 * (*index receives the member count).  ZBgroupIncludesAtomcontainer: 1 when
 * every member of `container` is among the group's members.
 * ZBcreateResolvedAtomGroup: a new group of the group's atom members, or
 * when it has none of the atoms of its bond members, each once in order of
 * appearance; it is free-standing (in no list; the caller releases it with
 * ZBfreeChemobj and the pool of the given group's list, the heap for a
 * group in no list), NULL when memory runs out.
 * ZBgroupInMol: 1 when an atom member's integer value at the atom property
 * of `atompac` equals `value` (a molecule number or label), else 0. */
ZB_EXPORT zkit_control *ZBconstructGroups(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj_container *ZBresizeGroup(zkit_chemobj_container *group, int capacity,
                                                ContextP context, ErrorFuncP errfunc);
ZB_EXPORT int ZBaddToGroup(zkit_chemobj_container **group, void *object, ErrorFuncP errfunc);
ZB_EXPORT int ZBdeleteFromGroup(zkit_chemobj_container *group, void *object);
ZB_EXPORT int ZBdeleteFromAllGroups(zkit_ens *ens, void *object);
ZB_EXPORT int ZBfindObjectInContainer(const zkit_chemobj_container *container,
                                      const void *object);
ZB_EXPORT int ZBgroupIncludesAtomcontainer(const zkit_chemobj_container *group,
                                           const zkit_chemobj_container *container);
ZB_EXPORT int ZBgroupContainsBonds(const zkit_chemobj_container *group, int *index);
ZB_EXPORT int ZBgroupContainsAtoms(const zkit_chemobj_container *group, int *index);
ZB_EXPORT int ZBgroupContainsSurfaces(const zkit_chemobj_container *group, int *index);
ZB_EXPORT zkit_chemobj_container *ZBcreateResolvedAtomGroup(const zkit_chemobj_container *group,
                                                            ErrorFuncP errfunc);
ZB_EXPORT int ZBgroupInMol(const zkit_chemobj_container *group, struct PropAccess *atompac,
                           long value);

/* ---- 3D hydrogen placement (zkit_hadd3d) ----------------------------------
 * One function per local geometry of the heavy atom C that the hydrogen H
 * sits on, given the A_XYZ access, the B_TYPE access that finds neighbours
 * and the bond length d.  A ligand is a neighbour over a normal bond whose
 * position is set (NONMAGIC in its A_XYZ status byte).  Each writes the
 * position(s), sets NONDEFAULT and NONMAGIC on them and returns 1, or
 * returns 0 without writing when a needed ligand is missing.  Placements
 * turned away from a single ligand turn about an axis across the bond (the
 * z axis for a bond in the xy plane).  ZBaddMethylene places H1 (and H2
 * when given) at C beside the two ligands N1, N2 of the reference atom R.
 */
ZB_EXPORT int ZBaddArbitraryHydrogen3D(PropAccessP xyzpac, zkit_atom *c, zkit_atom *h, double x);
ZB_EXPORT int ZBaddSPHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                zkit_atom *h, double d);
ZB_EXPORT int ZBaddSP2Hydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                 zkit_atom *h, double d);
ZB_EXPORT int ZBaddMethylHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                    zkit_atom *h, double d);
ZB_EXPORT int ZBaddTertiaryHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                      zkit_atom *h, double d);
ZB_EXPORT int ZBaddQuarternaryHydrogen3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                         zkit_atom *h, double d);
ZB_EXPORT int ZBaddMethyleneHydrogens3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                        zkit_atom *h1, zkit_atom *h2, double d);
ZB_EXPORT int ZBaddVinylHydrogens3D(PropAccessP xyzpac, PropAccessP bondpac, zkit_atom *c,
                                    zkit_atom *h1, zkit_atom *h2, double d);
ZB_EXPORT int ZBaddMethylene(PropAccessP xyzpac, zkit_atom *c, zkit_atom *h1, zkit_atom *h2,
                             double d, zkit_atom *r, zkit_atom *n1, zkit_atom *n2);

/* ---- surfaces (zkit_surface) -----------------------------------------------
 * Surfaces are containers that readers create; they are not perceived.
 * ZBconstructSurfaces is the surface list's set-up: the list, set up (its
 * surfaces destroyed with INVAL_SURFACE when it was not set up before), or
 * NULL.  ZBaddSurfaceChain appends `count` surfaces with room for one
 * member each to the set-up list: 1, or 0 when one cannot be made. */
ZB_EXPORT zkit_control *ZBconstructSurfaces(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBaddSurfaceChain(zkit_ens *ens, int count, ErrorFuncP errfunc);

/* ---- hydrogen wedges (layout) ------------------------------------------------
 * Wedges are B_FLAGS marks ("highwedgetip"/"lowwedgetip": the narrow end on
 * the atom with the higher/lower A_LABEL; hashed with "dotted" or
 * "dashed").  Both read A_XY and never compute it.
 * ZBtransferHydrogenWedges: for every wedge from a stereo centre to a
 * hydrogen (an ensemble: all; a molecule: its centres; an atom: that
 * centre), a heavy ligand of the centre gets a copy of the wedge (its kind
 * inverted when the ligand lies next to the hydrogen in angle); the number
 * given, 0 when B_FLAGS or A_XY is not valid, -1 when a property cannot be
 * computed.  ZBnormalizeHydrogenWedges: before the wedged hydrogen of a
 * centre goes, settles the centre's one other wedge (the access records are
 * those of A_TYPE, A_ELEMENT, A_HSPECIAL, A_LABEL, B_TYPE and B_FLAGS); 1
 * when wedges changed. */
ZB_EXPORT int ZBtransferHydrogenWedges(void *object, ErrorFuncP errfunc);
ZB_EXPORT int ZBnormalizeHydrogenWedges(zkit_atom *centre, zkit_atom *hydrogen,
                                        struct PropAccess *atype, struct PropAccess *element,
                                        struct PropAccess *hspecial, struct PropAccess *label,
                                        struct PropAccess *btype, struct PropAccess *flags,
                                        ErrorFuncP errfunc);

/* ---- charges and nitro-type groups (zkit_edit) -----------------------------
 * ZBchangeAtomCharge moves delta units from the free electrons into the
 * formal charge; 0 without change when the electrons would go negative or
 * the charge leave -3..3.  ZBuncharge neutralises an ensemble: protons off
 * cations, protons onto anions (one per pass for a charge of 2), hydrides
 * onto carbon, boron and chalcogen cations, radical pairs into charge pairs,
 * inconsistent hydrogens repaired; charge-separated groups whose cation has
 * no hydrogen stay.  Its result counts the changes (-1 when its properties
 * cannot be computed); `filters` as for ZBaddHydrogens limits the main pass.
 * Flags: 0x10 no metals, 0x40 no isolated metals in a salt, 0x80/0x100 no
 * positive / negative atoms, 0x200 no atoms above their first valence,
 * 0x400 no atoms without bonds, 0x1000 keep the atom list's filter results,
 * 0x2000 absorb negative charges of groups 14-17 into free electrons.
 * ZBrecodeNitro writes nitro-type groups of an ensemble, each ensemble of a
 * reaction or each dataset member in one style; `extended` also recodes
 * diazo groups and sulphur-type centres with two terminal oxygens.  1, or 0
 * when properties cannot be computed or an edit fails.
 */
typedef enum NitroStyle {
    NITROSTYLE_ASIS = 0,
    NITROSTYLE_IONIC = 1,
    NITROSTYLE_PENTA = 2
} NitroStyle;
ZB_EXPORT int ZBchangeAtomCharge(zkit_atom *atom, int delta, ErrorFuncP errfunc);
ZB_EXPORT int ZBuncharge(zkit_ens *ens, int nfilters, int nrequired, FilterSetEntry *filters,
                         int flags,
                         ErrorFuncP errfunc);
ZB_EXPORT int ZBrecodeNitro(void *object, NitroStyle style, int extended, ErrorFuncP errfunc);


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
/* Gives every query atom of type code above 3 its bracketed symbol as text
 * label; 1, or 0 when the label cannot be attached. */
ZB_EXPORT int ZBsetBeilsteinLabels(struct zkit_ens *ens, ErrorFuncP errfunc);

/* Element lookups over the element data. */
ZB_EXPORT int ZBguessElementFromVDW(double radius);
ZB_EXPORT int ZBelementIsMetal(int z);

/* ---- colours ---------------------------------------------------------------
 * A colour is four 16-bit channels (red, green, blue, alpha; alpha 65535
 * opaque).  ZBdecodeColor reads a name, "transparent", "ghost" + colour
 * (half alpha), three or four 8-bit numbers or "#" and hexadecimal digits;
 * 1, or 0 without a message.  The text pointer (const char *)-1 closes the
 * colour database.  ZBgetColorName gives the database name of a colour (the
 * nearest one when nearest is set, else "#RRGGBB[AA]"), written into buffer
 * when one is given; "transparent" for alpha 0; NULL when nothing fits.
 */
ZB_EXPORT int ZBdecodeColor(const char *text, int *red, int *green, int *blue, int *alpha);
ZB_EXPORT const char *ZBgetColorName(char *buffer, int size, int red, int green, int blue,
                                     int alpha, int nearest);
ZB_EXPORT int ZBloadColorDB(void);
ZB_EXPORT void ZBcloseColorDB(void);

/* ---- query and reference decoders --------------------------------------------
 * ZBdecodeComparisonMode: a comparison operator text ("<", ">=", "!=",
 * "range", with allowsets also "in", "><", "!><" ...); exact: the whole text
 * is the operator, else the first form found in it.  ZBdecodeSearchList: an
 * element list ("[C,N,O]", "!C,N", "#7,S") into the list and type fields of
 * the A_QUERY value of atom in the slot of pac (type 2, or 3 when negated).
 * ZBdecodeChemobjID: the object of list a text designates: "primary" (the
 * largest molecule), "#n" (the n-th object), "A_ELEMENT 8" (the first
 * object with that value) or a label number n ("n%": the backup label);
 * NULL with error 459 when there is none.
 */
typedef enum ComparisonMode {
    OP_UNDEFINED = 0, OP_LT = 1, OP_LE = 2, OP_EQ = 3, OP_GE = 4, OP_GT = 5, OP_NE = 6,
    OP_IN = 7, OP_NOTIN = 8, OP_RANGE = 9
} ComparisonMode;

ZB_EXPORT int ZBdecodeComparisonMode(const char *text, int allowsets, int exact);
ZB_EXPORT int ZBdecodeSearchList(const char *text, zkit_atom *atom, struct PropAccess *pac,
                                 ErrorFuncP errfunc);
ZB_EXPORT zkit_chemobj *ZBdecodeChemobjID(zkit_control *list, const char *text,
                                          ErrorFuncP errfunc);


/* ---- SMILES decoding ---------------------------------------------------------
 * ZBdecodeSmilesString reads one SMILES string into an ensemble: the given
 * one (atoms are added to it) or, when ens is NULL, a new one made in pool.
 * Every hydrogen becomes an atom (implicit ones carry A_IMPLICIT 1),
 * aromatic input is returned in a Kekule form, atom and double-bond stereo
 * go to A_LABEL_STEREO and B_LABEL_STEREO relative to the atom labels
 * (atoms: neighbours by descending label; double bonds: +1 when the
 * lowest-labelled ligands lie on opposite sides).  NULL on failure, with
 * the numbered error recorded; an ensemble the call made is destroyed.
 * Empty or all-white text gives an empty ensemble.
 *
 * SMARTS modes (any of 0x10, 0x40, 0x80): query notation is read into the
 * A_QUERY and B_QUERY values: bracket primitives into the fixed fields
 * ("type", "flags" and the value sets, in which bit n allows the value n and
 * a negated primitive stores the complement), query bonds ("~", "@", "!@",
 * "!:", "-,=" ...) into "flags", "order" and "ringsize", component groups
 * "(...)" into "component", and "R", "A", "a" outside brackets.  In the
 * fixed fields "&", "," and ";" carry no logic: all primitives of a bracket
 * hold together and the values of one primitive accumulate.  The full mode
 * 0x40 also keeps the tree of the full SMARTS parser in "query" for every
 * bracket that is more than a plain atom and for bond runs that are more
 * than a simple symbol (B_TYPE 1024); recursive expressions ("$(...)",
 * in brackets or standing for an atom) are parsed so in every SMARTS mode.
 * 0x80000 unwraps "[$(" ... ")]" (E_QUERY 1); 0x400000 expands macros (see
 * ZBaddSMARTSMacro); macroset picks the macro rows.  The SMARTS modes run
 * under the recursive SMARTS mutex.
 *
 * ZBcheckSmilesCompatibility tells cheaply, without decoding, whether a
 * terminated text can be a SMILES string (with SMARTS characters and
 * reaction arrows when allowed): 1 or 0.
 *
 * ZBparitySort sorts n values into descending order by adjacent swaps and
 * returns the parity of the swaps (+1 even, -1 odd).
 *
 * ZBatomUsesEpairInAromat: 1 when the atom is aromatic-flagged (value 1 of
 * `arom`) and none of its bonds whose `bflags` value has bit 0x2 leads with
 * an order above 1 (`order`) to an aromatic-flagged neighbour: the atom
 * gives an electron pair, not a double bond, to its aromatic system.
 */
#define ZB_SMILES_NOHYDROGENS 0x2u    /* add no hydrogens, reset aromatic marks */
#define ZB_SMILES_CHECKTEXT 0x4u      /* sniff the text first */
#define ZB_SMILES_WITHHANDLE 0x8u     /* a new ensemble gets a handle */
#define ZB_SMILES_SMARTSMODES 0xd0u   /* query notation */
#define ZB_SMILES_ANYELEMENT 0x1000u  /* any element symbol outside brackets */
#define ZB_SMILES_QUOTEDNAME 0x4000u  /* a leading double quote starts a name */

ZB_EXPORT struct zkit_ens *ZBdecodeSmilesString(struct zkit_ens *ens, const char *text,
                                                unsigned int flags, const char *macroset,
                                                ContextP pool, ErrorFuncP errfunc);
ZB_EXPORT int ZBcheckSmilesCompatibility(const char *text, int allowsmarts, int allowreaction);

/* The SMARTS macro table: rows (name, pattern, set), built empty at start-up
 * by ZBbuildSMARTSMacroTable (1).  ZBaddSMARTSMacro replaces the pattern of
 * the row of this set and name, or appends a row; 1, or 0 when the table
 * does not exist or a row cannot be added.  Decoding with flag 0x400000
 * replaces every "$name" by "$(pattern)" of the first row of that name (of
 * the decoder's macro set, when one is given), pass after pass, at most 32
 * passes and at most 1 MiB (1,048,576 bytes) added to the text (error 138
 * beyond either). */
ZB_EXPORT int ZBbuildSMARTSMacroTable(ErrorFuncP errfunc);
ZB_EXPORT int ZBaddSMARTSMacro(const char *set, const char *name, const char *pattern,
                               ErrorFuncP errfunc);

/* One SMARTS atom expression (what stands between the brackets of a bracket
 * atom) or one run of bond symbols, the first length bytes of text, as a
 * query tree: result becomes {root, FTREE_QUERYROOT}.  flags are the
 * decoder's flag word and macroset its SMARTS macro set, both handed to the
 * decoding of recursive expressions ("$(...)"); nodes come from pool.
 * 1, or 0 with the error reported (257 for a syntax error) and result null.
 * Juxtaposition binds tightest ("!" inside a chain negates the one primitive
 * after it), then a leading "!", then "&", "," and ";", left-associative. */
ZB_EXPORT int ZBparseFullAtomSMARTS(const char *text, int length, int flags,
                                    const char *macroset, ContextP pool, ErrorFuncP errfunc,
                                    PropValueP result);
/* The decoder cache: private copies of decoded structures keyed by (text,
 * key = the decoder flag word), 500 slots.  ZBfindInSMILESCache returns the
 * copy locked (ZBmajorObjMutexUnlock when done; never change or destroy it)
 * and the simple-structure flag (a single atom or an unbranched chain);
 * ZBregisterInSMILESCache stores a copy of object unless the entry exists
 * (1), 0 with the error recorded when the copy cannot be made; the caller
 * keeps its object. */
ZB_EXPORT struct zkit_majorobj *ZBfindInSMILESCache(const char *text, int key, int *simple);
ZB_EXPORT int ZBregisterInSMILESCache(const char *text, struct zkit_majorobj *object, int key,
                                      int *simple);
ZB_EXPORT void ZBflushSMILESCache(void);
ZB_EXPORT int ZBparseFullBondSMARTS(const char *text, int length, int flags,
                                    const char *macroset, ContextP pool, ErrorFuncP errfunc,
                                    PropValueP result);
ZB_EXPORT int ZBparitySort(int *values, int n);
ZB_EXPORT int ZBatomUsesEpairInAromat(zkit_atom *atom, struct PropAccess *arom,
                                      struct PropAccess *bflags, struct PropAccess *order);


/* ---- decoding structures from strings ---------------------------------------
 * ZBdecodeEnsFromString recognises what a text describes (prefixed or plain
 * SMILES and SMARTS, identifiers, formulas, ...) and decodes it into target
 * (an ensemble is filled and, after a failed SMILES, reset; a dataset
 * receives new ensembles) or a new ensemble in pool.  length < 0 reads to
 * the terminator.  The decoded SMILES word is kept in E_SMILES (E_SMARTS
 * with flag 0x40) and a following text in E_NAME.  NULL on failure; error
 * 283 when nothing could read the text, none for empty or white text.
 * ZBdecodeFormula makes unbonded atoms of an element formula ("C6H6",
 * optionally after "formula" and ":"); ZBlooksLikeFormula tests for one.
 */
ZB_EXPORT struct zkit_ens *ZBdecodeEnsFromString(void *target, const char *text, ssize_t length,
                                                 int flags, const char *extra,
                                                 ContextP pool, ErrorFuncP errfunc);
ZB_EXPORT struct zkit_reaction *ZBdecodeReactionFromString(void *target, const char *text,
                                                           ssize_t length, int flags,
                                                           const char *extra, ContextP pool,
                                                           ErrorFuncP errfunc);
ZB_EXPORT struct zkit_ens *ZBdecodeEnsFromDataURI(struct zkit_ens *target, const char *text,
                                                  ssize_t length, int flags,
                                                  const char *extra, ContextP pool,
                                                  ErrorFuncP errfunc);
ZB_EXPORT struct zkit_ens *ZBdecodeEnsFromHTTPURI(struct zkit_ens *target, const char *text,
                                                  ssize_t length, int flags,
                                                  const char *extra, ContextP pool,
                                                  ErrorFuncP errfunc);
ZB_EXPORT struct zkit_ens *ZBdecodeFormula(struct zkit_ens *target, const char *text,
                                           int flags, ContextP pool, ErrorFuncP errfunc);
ZB_EXPORT int ZBlooksLikeFormula(const char *text);


/* ---- purging properties after edits -----------------------------------------
 * Tainting declares that a property's values in a major object changed:
 * every slot whose definition depends on it (directly or through other
 * dependents) is detached, except locked slots and, without force, slots
 * of origin "File"; the failure memory is emptied.  Purging detaches a
 * property (flags 0x1 only where no object holds a filled value, 0x2 reset
 * the major object's own value first, 0x4 then taint, 0x8 every instance).
 * The stereo resets clear one atom's or bond's stereo descriptors and keep
 * the label-stereo values of the other objects.
 */
ZB_EXPORT int ZBtaintedPropPS(void *major, PropDefinitionP ps, int force, ErrorFuncP errfunc);
ZB_EXPORT int ZBtaintedProp(void *major, PropArg prop, int force, ErrorFuncP errfunc);
ZB_EXPORT int ZBcheckEnsTainting(void *major, PropDefinitionP ps, int keycode, ErrorFuncP errfunc);
ZB_EXPORT int ZBcheckChemobjListTainting(zkit_control *list, PropDefinitionP ps, int keycode,
                                         ErrorFuncP errfunc);
ZB_EXPORT int ZBremoveTaintedProps(void *major, int force, ErrorFuncP errfunc);
ZB_EXPORT int ZBremoveTaintedChemobjListProps(void *major, zkit_control *list, int force);
ZB_EXPORT int ZBpurgePropertyPS(void *major, PropDefinitionP ps, int flags, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeProperty(void *major, PropArg prop, int flags, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgePropertyInPac(PropAccessP pac);
ZB_EXPORT int ZBpurgeEmptyPropertyInPac(PropAccessP pac);
/* Access records ended by NULL. */
ZB_EXPORT int ZBpurgeEmptyPropertiesInPacs(PropAccessP pac, ...);
ZB_EXPORT int ZBpurgeMultiProperty(void *major, const char *name, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeOtherInstanceProps(void *major, PropDefinitionP ps, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeSyntheticProps(zkit_ens *ens);
ZB_EXPORT int ZBresetPropertyDataItem(void *obj, PropArg prop, int taint, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeAtomStereo(zkit_atom *atom, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeBondStereo(zkit_bond *bond, ErrorFuncP errfunc);


/* ---- duplication (zkit_dup) ------------------------------------------------
 * Copies are new objects: new atoms, bonds and containers, every value
 * duplicated through its value type.  Slots whose definition is marked
 * INVAL_DUP or whose computation is under way are not copied.  During an
 * ensemble copy each source atom's scratch cell holds its copy; callers
 * must not rely on those cells afterwards.  The source's object mutex is
 * held while it is copied.
 *
 * ZBdupEns2 copies src into target (reset first; NULL: a new ensemble in
 * ctx).  flags: 0x1 target stays in its reaction, 0x2 no ensemble-level
 * properties (a target keeps its own), 0x4 no handle for a new ensemble,
 * 0x8 copy the marker bits of bonds, molecules and containers and the
 * lists' bitsused words.  Selection (any of filterset, container, atommask,
 * bondmask): the atoms that pass the filter set (blank-separated filter
 * names, optionally led by the number that must pass; filterarg1 > 0 takes
 * only that many names, filterarg2 > 0 is the number that must pass), are
 * members of container and whose scratch cell shares a bit with atommask;
 * the bonds between them whose scratch shares a bit with bondmask.  mode: 0
 * everything, 1 atoms and bonds only, 2 with rings, 3 with rings and
 * groups.  A failed copy returns NULL; a given target is then left empty
 * and valid.
 * ZBdupMol copies the molecule of an atom, bond or molecule (an ensemble
 * whole), ZBdupMolSet several molecules of one ensemble.  ZBdupReaction2
 * copies a reaction into target (its ensembles but firstens are destroyed)
 * or a new one; the ensemble copies have no pool.  ZBdupDatasetEx copies a
 * dataset's settings, values and members (by class; a member that cannot
 * be copied fails the copy, and a given target is left empty).
 * ZBgetObjectLabel: the value of the class's key property, -1 when none.
 */
ZB_EXPORT PropValue ZBdupPropValue(PropValueP src, PropValueType type, PropDefinitionP ps,
                                   ContextP ctx, ErrorFuncP ef);
ZB_EXPORT int ZBdupFactoryObjectData(zkit_factoryobj *dst, const zkit_factoryobj *src);
ZB_EXPORT int ZBdupPropDescription(zkit_control *dst, zkit_control *src, ContextP ctx,
                                   ErrorFuncP ef);
ZB_EXPORT int ZBdupChemobjData(zkit_chemobj *dstobj, zkit_chemobj *srcobj, ContextP ctx,
                               ErrorFuncP ef);
ZB_EXPORT int ZBdupChemobjListProperties(zkit_control *dst, zkit_control *src, ContextP ctx,
                                         PropAccessP selpac, int nsel, const int *selvalues,
                                         int bit, ErrorFuncP ef);
ZB_EXPORT int ZBgetObjectLabel(zkit_chemobj *obj);
ZB_EXPORT struct zkit_ens *ZBdupEns2(struct zkit_ens *target, struct zkit_ens *src, int flags,
                                     const char *filterset, int filterarg1, int filterarg2,
                                     zkit_chemobj *container, uint32_t atommask,
                                     uint32_t bondmask, int mode, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdupEns(struct zkit_ens *src, const char *filterset, int filterarg1,
                                    int filterarg2, zkit_chemobj *container, uint32_t atommask,
                                    uint32_t bondmask, int mode, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdupEnsSimple(struct zkit_ens *src, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdupMol(zkit_chemobj *obj, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_ens *ZBdupMolSet(int n, zkit_chemobj **mols, ContextP ctx, ErrorFuncP ef);
ZB_EXPORT struct zkit_reaction *ZBdupReaction2(struct zkit_reaction *target,
                                               struct zkit_ens *firstens,
                                               struct zkit_reaction *src, ContextP ctx,
                                               ErrorFuncP ef);
ZB_EXPORT struct zkit_reaction *ZBdupReaction(struct zkit_reaction *src, ContextP ctx,
                                              ErrorFuncP ef);
ZB_EXPORT struct zkit_dataset *ZBdupDatasetEx(struct zkit_dataset *dst,
                                              struct zkit_dataset *src, ContextP ctx,
                                              ErrorFuncP ef);
ZB_EXPORT struct zkit_dataset *ZBdupDataset(struct zkit_dataset *src, ContextP ctx,
                                            ErrorFuncP ef);


/* ---- merging (zkit_merge) --------------------------------------------------
 * ZBmergeEns moves the atoms, bonds, molecules, rings and containers of
 * other into ens and destroys other; ens == other returns ens unchanged.
 * The two sides are first made to agree: a property valid on one side only
 * is computed (defaults for MERGEDEFAULT definitions) or attached empty on
 * the other, or dropped (keeplocked keeps locked ones with defaults); each
 * property is moved to one slot number on both sides; the definitions'
 * merge functions (called with the target's and the merged side's access
 * records) reconcile labels, mappings and coordinates.  Molecules, rings
 * and containers stay only where both sides have them set up.  An ensemble
 * without atoms takes the merged one's ensemble-level values.  NULL on
 * failure (error 104 when a merge function is named but not there; both
 * sides must live on the heap), other then still exists.
 * ZBreplicateMol appends count copies of a molecule (or of the molecule of
 * an atom) to its ensemble and returns the first atom of the first copy; a
 * count of copies whose atoms no memory could hold fails at once with
 * error 1.
 */
ZB_EXPORT struct zkit_ens *ZBmergeEns(struct zkit_ens *ens, struct zkit_ens *other,
                                      int keeplocked, ErrorFuncP ef);
ZB_EXPORT zkit_atom *ZBreplicateMol(zkit_chemobj *mol, int count, ErrorFuncP ef);
ZB_EXPORT int ZBpurgeOrGetChemobjListProperties(zkit_control *list, zkit_control *other,
                                                int keeplocked, ErrorFuncP ef);
ZB_EXPORT int ZBpurgeUnmatchedChemobjListProperties(zkit_control *list1, zkit_control *list2,
                                                    int keeplocked, ErrorFuncP ef);
ZB_EXPORT int ZBpreparePropertyMerge(zkit_control *list, zkit_control *other, ErrorFuncP ef);
ZB_EXPORT int ZBalignProps(zkit_control *list, zkit_control *other, ErrorFuncP ef);
ZB_EXPORT int ZBalignProp(zkit_control *list1, int slot1, zkit_control *list2, int slot2,
                          ErrorFuncP ef);
ZB_EXPORT int ZBmovePropSlot(zkit_control *list, int from, int to);
ZB_EXPORT int ZBmergeChemobjList(zkit_control *list, zkit_control *other, ErrorFuncP ef);


/* ---- converting and replacing major objects (zkit_convert) -----------------
 * ZBcastMajorobj converts an ensemble, reaction or dataset into another of
 * these classes (the same class: obj itself).  propnames (optional, blank
 * separated) are computed first, on every member of a dataset for
 * properties of other classes.  An ensemble becomes a reaction of itself
 * as reagent and a copy as product, both with A_MAPPING = A_LABEL; an
 * ensemble or reaction is moved into a new dataset whose mark is set; a
 * reaction gives its first product (else its first ensemble) and a dataset
 * its first member of the class (else a new empty object), the rest being
 * destroyed and *consumed (optional) set to 1.  NULL on failure: error 470
 * for a pair not supported, error 24 for tables, which this library does
 * not hold yet.
 * ZBreplaceEns replaces the structure of ens by the one the property def
 * holds (a structure text or a structure value; blob, file and URL values
 * need the file layer and fail, URLs only read where globcontrol.netaccess
 * is 2 or more), keeping its pool: count -1 carries every ensemble property
 * over, a positive count the listed codes; 0 for an empty value (ens
 * unchanged), error 220 for value types that hold no structure.
 * ZBreorderReaction puts a reaction's ensembles into role order (reagents,
 * products, solvents, catalysts, the other roles, ensembles without a role
 * last; equal roles keep their order), adding an empty reagent and product
 * where there is none.  ZBsetMajorobjEOD moves a dataset's end-of-data mark
 * under its mutex and wakes the threads waiting on its insert condition:
 * mode 0 to the target (always signalled), 1 one up to the target, 2 to 0,
 * 3 one down to 0, 4 to 0 with target 1; nothing for other classes.
 */
ZB_EXPORT zkit_majorobj *ZBcastMajorobj(zkit_majorobj *obj, int targetclass,
                                        const char *propnames, ErrorFuncP errfunc,
                                        int *consumed);
ZB_EXPORT int ZBreplaceEns(struct zkit_ens *ens, PropDefinitionP def, int count,
                           const int *codes, ErrorFuncP errfunc);
ZB_EXPORT int ZBreorderReaction(struct zkit_reaction *reaction, ErrorFuncP errfunc);
ZB_EXPORT void ZBsetMajorobjEOD(zkit_majorobj *obj, int mode);


/* ---- Kekule resolution of aromatic bonds (zkit_aresolv) ----------------------
 * Bonds marked aromatic (a bond property, such as B_ISAROMATIC, non-zero on
 * the marked bonds) get orders 1 and 2 so that every atom's free electrons
 * (A_FREE_ELECTRONS, changed in place) work out.  Pre-resolution by local
 * rules, then each connected system in resolver modes of rising tolerance
 * (ultimate mode 0: 0; 1: 0,1; 2: 0,2; 3: 0,1,3; 4: 0,2,3; 5: 0,1,3), with an
 * electron-count check of its rings.  ZBresolveArobonds returns 1 when every
 * system was solved (or none had to be), 0 when one stays unsolved (its bonds
 * are single) or the needed properties cannot be had.  purge removes the
 * marker afterwards; sixring keeps three-bonded ring nitrogen of six-rings
 * open; ketobit is a bit slot of the ring list marking keto rings, or -1.
 * ZBresolveArobondsEx takes an atom property of distinct integer ranks (or
 * NULL for list order): every choice follows the ranks, so the orders depend
 * only on the structure and the ranks; marked bonds of order 2 are first set
 * back to 1, so a resolved system can be passed again.
 */
ZB_EXPORT int ZBresolveArobonds(PropAccessP marker, int purge, int ultimate, int sixring,
                                int ketobit);
ZB_EXPORT int ZBresolveArobondsEx(PropAccessP marker, int purge, int ultimate, int sixring,
                                  int ketobit, PropAccessP rank);
/* Bonds with the normal type bit and order above 1 (skipping those whose
 * filter value is 0); terminal, when given, is raised for each counted bond
 * to a one-bonded atom. */
ZB_EXPORT int ZBgetAtomDoublebondCount(zkit_atom *atom, PropAccessP typepac,
                                       PropAccessP orderpac, PropAccessP filter, int *terminal);

/* Aromatic input preparation.  mark is an atom property (non-zero: written
 * aromatic).  ZBresetDaylightKetoAroRings takes ring atoms that cannot give pi
 * electrons out (keto atoms, group 1, 2 and 13 atoms and the atoms without
 * free electrons of their first ring) and returns the ring-list bit slot set
 * on those rings (-1 on failure); the caller releases it.
 * ZBresetChainSP2Atoms clears the mark of chain atoms; ZBresolveChainSP2Atoms
 * makes bonds between marked chain atoms double (bondprop, optional, is set
 * to 0 on those bonds).  ZBredoArobonds resolves the B_ISAROMATIC bonds of a
 * transformed structure again (1 when there are none).  ZBputDoubleBondsInside
 * sets the right/left bits of B_FLAGS of ring double bonds towards the ring
 * centre (without force only when no bond carries them yet). */
ZB_EXPORT int ZBresetDaylightKetoAroRings(PropAccessP mark);
ZB_EXPORT int ZBresetChainSP2Atoms(PropAccessP mark);
ZB_EXPORT int ZBresolveChainSP2Atoms(PropAccessP mark, PropAccessP bondprop);
ZB_EXPORT int ZBredoArobonds(struct zkit_ens *ens, int sixring, ErrorFuncP ef);
ZB_EXPORT int ZBputDoubleBondsInside(struct zkit_ens *ens, int force, ErrorFuncP ef);


/* ---- stereo perception (zkit_stereo, zkit_psg) ------------------------------
 * Possible stereocentres: A_STEREOGENIC and B_STEREOGENIC (0 no, 2 checkno,
 * 3 yes/checkyes, 4 ringct: one of several undecided ring atoms whose stereo
 * is a ring cis/trans relation; 1 maybe only while computing), always
 * computed together for the whole ensemble.  Allenes: A_ALLENE (0 no,
 * 1 terminal: an end cannot carry stereo, 2 odd, 3 even atom count);
 * ZBgetAlleneAtoms walks a system from any of its atoms and returns its
 * atom count (0 when the atom is in none), the two ends with the atoms by
 * which each is joined to the chain, and the centre (the middle atom of an
 * odd system, the middle bond of an even one); every output may be NULL, a
 * NULL A_ALLENE access makes A_ALLENE valid first.
 */
ZB_EXPORT int ZBgetPossibleStereoCenters(PropAccessP atompac, PropAccessP bondpac);
ZB_EXPORT int ZBgetAlleneAtoms(zkit_atom *atom, PropAccessP allene, PropAccessP btype,
                               PropAccessP border, zkit_chemobj **centre, zkit_atom **end1,
                               zkit_atom **via1a, zkit_atom **via1b, zkit_atom **end2,
                               zkit_atom **via2a, zkit_atom **via2b);
/* The square-planar form (2 U, 3 Z, 4 X) after the ligands 1-4 were renumbered
 * p1..p4; -1 for a form outside 2-4 or numbers that are no permutation. */
ZB_EXPORT int ZBmapSquarePlanarStereo(int form, int p1, int p2, int p3, int p4);
/* ZBparitySort for 64-bit values (ZBparitySort: SMILES decoding section). */
ZB_EXPORT int ZBparitySort64(uint64_t *values, int n);
/* 1 when the atom carries a single-bonded heteroatom bearing a hydrogen. */
ZB_EXPORT int ZBlinkedToSingleBondXH(zkit_atom *atom, PropAccessP element, PropAccessP btype,
                                     PropAccessP border);
/* A stereo tree: the ligands of an atom grown sphere by sphere, multiple
 * bonds as duplicate nodes (never expanded), successors in descending rank.
 * signature: element in bits 24-31, isotope 16-23, bond descriptor code
 * 12-13, atom descriptor code 10-11, 0x4000 the bond reaching the atom may
 * be stereogenic, 0x8000 the atom may be.  grew/isnew per successor: its
 * subtree gained nodes at the latest expansion / a new atom had been met. */
typedef struct StereoTree {
    uint32_t signature;
    zkit_atom *atom;
    int level;                  /* sphere, 0 for the root */
    int duplicate;
    int nsucc;
    struct StereoTree **succ;
    unsigned char *grew;
    unsigned char *isnew;
    struct StereoTree *parent;
} StereoTree;
/* Decides whether the atom's ligands are all distinguishable: 1 when a
 * decision was reached (unsolved 1: two or more ligands identical),
 * undecidable 1 when they are identical apart from possible stereocentres,
 * 0 without decision.  With usedesc (or the descriptor access records) the
 * CIP descriptors tell ligands apart.  The tree is left in the atom's
 * scratch cell (scratch.v) for the caller to inspect and free. */
ZB_EXPORT int ZBbuildAtomStereoTree(zkit_atom *atom, int *unsolved, int *undecidable, int usedesc,
                                    PropAccessP label, PropAccessP geometry, PropAccessP atomdesc,
                                    PropAccessP bonddesc);
/* Expands the tree in the root atom's scratch cell (created, with the root
 * marked, on first use) by the sphere level (1-14), leaving out the two
 * excluded atoms (NULL for none); atoms placed in the tree are marked in the
 * atom list's bit slot markbit, which the caller reserves and releases.
 * 1 when an unmarked atom entered the tree, 0 when only known ones did, -1
 * on failure. */
ZB_EXPORT int ZBgrowAtomSphere(zkit_atom *root, int markbit, int level, zkit_atom *excl1,
                               zkit_atom *excl2, int usedesc, PropAccessP atomdesc,
                               PropAccessP bonddesc);
/* Grows the trees of both ends of a double bond (or of an allene or
 * cumulene: its two ends) alternately, each end leaving out its two excluded
 * atoms (NULL for none) at every sphere.  1 when both ends are decided with
 * distinguishable ligands; result1/result2 (may be NULL) get each end's
 * ligand comparison (1 or -1 decided, 0 two ligands identical, -2 identical
 * apart from possible stereocentres).  The trees are left in the end atoms'
 * scratch cells, which the caller clears first and frees afterwards. */
ZB_EXPORT int ZBbuildBondStereoTree(zkit_atom *end1, zkit_atom *excl1a, zkit_atom *excl1b,
                                    zkit_atom *end2, zkit_atom *excl2a, zkit_atom *excl2b,
                                    int *result1, int *result2, int usedesc);
/* Compares two subtrees: 1 the first ranks higher, -1 the second, 0 equal,
 * -2 equal but holding possible stereocentres (not with stop set).  mode 0:
 * element, isotope and stereo codes; 1: without stereo codes; 2: without
 * them in the successor lists, with stereo complementarity instead. */
ZB_EXPORT int ZBcompareStereoTree(const StereoTree *t1, const StereoTree *t2, int stop, int mode,
                                  int quiet);
ZB_EXPORT int ZBcountStereoTree(const StereoTree *tree);
ZB_EXPORT void ZBdestroyStereoTree(StereoTree *tree);
/* Prints a tree to standard output for diagnosis. */
ZB_EXPORT void ZBprintStereoTree(const StereoTree *tree, int header);
/* "[Element %lu Iso %lu AStereo %lu BStereo %lu]" of a stereo tree node
 * signature into buffer (at least 64 bytes); returns buffer. */
ZB_EXPORT char *ZBdecodeStereoSignature(char *buffer, uint32_t signature);
/* ---- label stereo: ligands, handedness, descriptors (zkit_stereo_label) ---
 * A stereo centre's neighbours as ligand records with a position (3D, or
 * the 2D drawing with a depth from wedges, Fischer or ring projections) and
 * a sort key (the ligand's A_LABEL or A_MAPPING); the handedness of four is
 * the sign of a triple product in ascending key order.  ZBgetLabelStereo
 * computes A_LABEL_STEREO, B_LABEL_STEREO, A_MAP_STEREO and B_MAP_STEREO.
 */
#define ZB_PSEUDO_LIGAND_KEY 2147483647
typedef struct LigandPoint {
    double x, y, z;             /* position; in 2D z is the depth (+ towards the viewer) */
    int32_t key;                /* key value; ZB_PSEUDO_LIGAND_KEY for a lone pair */
    struct zkit_atom *atom;     /* the ligand, NULL for a pseudo-ligand */
} LigandPoint;
ZB_EXPORT int ZBcompareLigands(const void *a, const void *b);
/* +1, -1, or 0 for n other than 4, flat, coincident or non-finite ligands;
 * sorts the first four records by key. */
ZB_EXPORT int ZBtetraederHandedness(LigandPoint *ligands, int n);
ZB_EXPORT int ZBgetASNPseudo3DTetraederHandedness(int k0, int k1, int k2, int k3);
ZB_EXPORT int ZBisLowHighView(struct PropAccess *access, zkit_atom *atom, zkit_bond *bond);
/* Appends one record at *count; 0 when the ligand has no direction from the
 * centre (drawn on it): its position is then not a number. */
ZB_EXPORT int ZBregisterLigand(LigandPoint *ligands, int *count, zkit_atom *centre, zkit_atom *ligand,
                               zkit_bond *bond, struct PropAccess *coords, struct PropAccess *key,
                               struct PropAccess *lowhigh, struct PropAccess *stereogenic,
                               struct PropAccess *flags, uint64_t bondflags, int wedgeinterp,
                               int fischer, int centrepos, int ligandpos, double height,
                               int *depthflag);
ZB_EXPORT int ZBregisterElectronPair(LigandPoint *ligands, int *count, zkit_atom *centre, double height,
                                     struct PropAccess *coords, struct PropAccess *bondtype);
ZB_EXPORT int ZBregisterDoubleBondElectronPair(LigandPoint *ligands, int *count, zkit_atom *atom,
                                               struct PropAccess *coords, struct PropAccess *bondtype);
/* 1 opposite sides, -1 same side, 0 undecidable (2D). */
ZB_EXPORT int ZBatomsOnSameSideOfBondSketch(zkit_atom *x, zkit_atom *a, zkit_atom *b, zkit_atom *y,
                                            struct PropAccess *coords);
ZB_EXPORT int ZBgetLabelBondDescriptorFromLabel(zkit_bond *bond, int value, struct PropAccess *from,
                                                struct PropAccess *to);
ZB_EXPORT int ZBcarbonChainLength(zkit_atom *start, zkit_atom *first, struct PropAccess *bondtype,
                                  struct PropAccess *element);
ZB_EXPORT int ZBgetPMAtomFromDL(zkit_atom *atom, int dl);
/* Builds the bond stereo trees of end1 and end2 (mode: use descriptors) and,
 * when both ends are decided with at most two first-level branches each,
 * writes to parity the ZBparitySort parity of the four branch keys (key
 * access; end 1 in places 0-1, end 2 in 2-3, missing ones 2147483647); else
 * parity is left alone.  The trees are freed and the ends' scratch cells
 * kept.  Returns the tree builder's result. */
ZB_EXPORT int ZBcollectBondSubstituentLabelParity(int mode, zkit_atom *end1, zkit_atom *excl1a,
                                                  zkit_atom *excl1b, zkit_atom *end2,
                                                  zkit_atom *excl2a, zkit_atom *excl2b,
                                                  struct PropAccess *key, int *parity);
/* ---- wedges of 2D drawings (zkit_stereo_wedge) --------------------------
 * ZBgetB_FLAGS (the compute function of B_FLAGS) wedges one bond of every
 * stereocentre with coordinates, solid or hashed as A_LABEL_STEREO asks,
 * and all bonds of square-planar centres.  ZBwedgeRating scores the bond
 * from a stereocentre to the ligand x as its wedge (higher is better, 0 or
 * less never); the stereogenic, label stereo and flags accesses may be
 * NULL.  After a file was read, ZBremoveImpossibleStereo drops the stereo
 * descriptors (and wedges) of atoms and bonds that cannot be stereocentres,
 * and ZBrecodeBaseAttachWedges turns wedges with their wide end at a
 * definite stereocentre around (1, or 0 when an input cannot be had).
 */
ZB_EXPORT int ZBwedgeRating(zkit_atom *x, zkit_bond *bond, struct PropAccess *label,
                            struct PropAccess *atype, struct PropAccess *element,
                            struct PropAccess *stereogenic, struct PropAccess *labelstereo,
                            struct PropAccess *flags, struct PropAccess *aringcount,
                            struct PropAccess *bringcount, struct PropAccess *btype,
                            struct PropAccess *border, struct PropAccess *termdist,
                            struct PropAccess *bringsize);
ZB_EXPORT int ZBremoveImpossibleStereo(struct zkit_ens *ens, ErrorFuncP ef);
ZB_EXPORT int ZBrecodeBaseAttachWedges(struct zkit_ens *ens, ErrorFuncP ef);


/* ---- superatoms and fragment expansion -------------------------------------
 * supertab is the dictionary of abbreviation labels ("OTBDMS", "Boc",
 * "Ph"): 271 rows and a terminating row whose name is NULL (level -1).  A
 * row's codes are the labels that denote it, separated by white space; a
 * code written with a leading "!" is hidden (recognised only on request,
 * used where the label is also an element symbol).  Its SMILES holds one or
 * two "[*]" attachment atoms, the first written first (the second, on
 * amino-acid and alkyl-chain rows and bridging groups, is the exit to the
 * next neighbour); generic rows (level 4) have none and are not
 * expandable.  structure and substructure cache the decoded fragment and
 * search pattern; they are filled once, under the dictionary's lock, by
 * the first caller that needs them and live until the process ends.
 *
 * ZBidentifySuperatom: the row whose codes contain label (leading white
 * space skipped; letters and digits compared without case, other
 * characters ignored), hidden codes only with allowhidden; -1 for none and
 * for NULL, empty or blank labels.
 *
 * ZBbuildFragmentTable builds the fragment table, a table object; tables
 * are not built yet, so it fails with error 24 and returns 0, and the
 * functions here read the dictionary directly.
 */
typedef struct zkit_superatom {
    const char *name;           /* descriptive name ("tButyldimethylsiloxy") */
    const char *codes;          /* labels, white-space separated, "!" hidden */
    const char *smiles;         /* fragment with "[*]" attachments, or NULL */
    int32_t expandable;         /* 1: a superatom may be expanded to it */
    int32_t contractable;       /* 1: a matching part may be shown as label */
    int32_t level;              /* 0 to 4; contraction takes 1 .. requested */
    uint64_t flags;             /* match options of contraction */
    const char *textlabel;      /* label shown for the row, or NULL */
    struct zkit_ens *structure; /* decoded fragment, NULL until needed */
    struct zkit_ens *substructure; /* decoded search pattern, NULL until needed */
} zkit_superatom;

#define ZB_SUPERATOM_ROWS 271

ZB_EXPORT extern zkit_superatom supertab[ZB_SUPERATOM_ROWS + 1];

ZB_EXPORT int ZBidentifySuperatom(const char *label, int allowhidden);
ZB_EXPORT int ZBbuildFragmentTable(ErrorFuncP errfunc);

/* ZBexpandSuperatoms expands the superatoms of an ensemble, of one
 * molecule or of one atom: atoms of A_TYPE 16 by their A_SUPERATOMSTRING,
 * ordinary atoms by their A_TEXTLABEL text (unless it is the atom's own
 * element symbol, compared with case).  With makegroups each expansion is
 * recorded as a group of type "SUP" named after the label.  Returns the
 * number of expansions, 0 when there is nothing to do, -1 when the atom
 * and bond properties cannot be had.
 *
 * ZBreplaceFragment replaces one superatom atom by the fragment of a
 * dictionary row: the superatom record becomes the fragment's connecting
 * atom (it may move: the reference is updated), its bonds stay, and a
 * second attachment's neighbour takes over the bond of the superatom's
 * other neighbour in that neighbour's bond order.  The 2D layout, when
 * A_XY is valid, turns the fragment along the superatom's first bond.
 * Returns the fragment's atom count without its attachment atoms, or -1.
 *
 * ZBglobalChemobjPointerExchange replaces old[k] by new[k] (k < n) in the
 * member arrays of the ensemble's set-up container lists; returns the
 * number of replacements.
 */
ZB_EXPORT int ZBexpandSuperatoms(void *obj, int allowhidden, int makegroups, int stripimplicit,
                                 ErrorFuncP ef);
ZB_EXPORT int ZBreplaceFragment(zkit_ens *ens, zkit_atom **atom, int row,
                                struct PropAccess *typepac, struct PropAccess *btypepac,
                                struct PropAccess *borderpac, int stripimplicit, ErrorFuncP ef);
ZB_EXPORT int ZBglobalChemobjPointerExchange(zkit_ens *ens, int n, zkit_chemobj **oldobjs,
                                             zkit_chemobj **newobjs);

/* ---- labels and debug dumps (zkit_debug) ----------------------------------
 * The label functions give the label value (A_LABEL, B_LABEL, M_LABEL,
 * G_LABEL, R_LABEL) of an object for messages and traces, -1 for NULL or
 * when the label is not attached to the object's list; they never compute.
 * ensid: E_IDENT of the object's ensemble when set, else E_NAME, else
 * "unknown".  The dumps write fixed text formats to standard error (the
 * list dump, the ensemble frame, the type name, the errno line, the buffer
 * dump and the random check to standard output); framed dumps start with
 * "BEGIN ---- <title> -----------" and end with "END   ---- ...".  Secret
 * environment values (names holding PASS, SECRET, TOKEN or KEY) print as
 * "***".  ZBdebugTimer(-k) stamps timer k (0-49), ZBdebugTimer(k) prints
 * the seconds since.  ZBsaveBuffer without a path writes a new file of
 * mode 0600 into the temporary directory; a named pipe at its path that
 * has no reader within about 2 seconds, or whose reader goes away, fails
 * the save (0) without SIGPIPE reaching the process.  ZBdumpEns writes the ensemble
 * to the name with the next dump number put before the first "." of its
 * file name; only SMILES (format "smiles", "smi" or a NULL format with
 * such a suffix) is written so far, other formats fail with error 24.
 */
ZB_EXPORT long alabel(zkit_atom *atom);
ZB_EXPORT long blabel(zkit_bond *bond);
ZB_EXPORT long mlabel(zkit_mol *mol);
ZB_EXPORT long glabel(void *group);
ZB_EXPORT long rlabel(void *ring);
ZB_EXPORT const char *ensid(void *obj);
ZB_EXPORT void print_binary(unsigned long value, int n);
ZB_EXPORT void print_bits64(uint32_t low, uint32_t high);
/* set: a descriptor set (fd_set). */
ZB_EXPORT void print_fdset(const void *set);
ZB_EXPORT void ZBdumpBuffer2(const void *data, long count);
ZB_EXPORT int ZBsaveBuffer(const void *data, long length, const char *path);
ZB_EXPORT void ZBprintEnv(void);
ZB_EXPORT void ZBprintErrno(void);
ZB_EXPORT void ZBdebugTimer(int slot);
ZB_EXPORT void random_check(int seed);
ZB_EXPORT int ZBdumpEns(zkit_ens *ens, const char *name, const char *format);
ZB_EXPORT void print_chemobj(void *object);
ZB_EXPORT void print_control(zkit_control *list);
ZB_EXPORT int ZBprintObjectListSlots(zkit_control *list);
ZB_EXPORT int ZBprintObjectListPropertyValues(void *object, zkit_control *list, int all,
                                              int maxobjects);
ZB_EXPORT int ZBprintEns(zkit_ens *ens);
ZB_EXPORT int print_eprops(void *object, int all);
ZB_EXPORT int print_aprops(void *object, int all);
ZB_EXPORT int print_bprops(void *object, int all);
ZB_EXPORT int print_mprops(void *object, int all);
ZB_EXPORT int print_rprops(void *object, int all);
ZB_EXPORT int print_gprops(void *object, int all);
ZB_EXPORT int print_oprops(void *object, int all);
ZB_EXPORT int print_xprops(void *object, int all);
ZB_EXPORT int print_dprops(void *object, int all);
ZB_EXPORT int print_fprops(void *object, int all);
ZB_EXPORT int print_tprops(void *object, int all);
ZB_EXPORT void ZBprintObjectType(void *object);
ZB_EXPORT void ZBprintScratch(zkit_control *list);
ZB_EXPORT void print_abonds(zkit_atom *atom);
ZB_EXPORT void print_alprops(long label, zkit_ens *ens);
ZB_EXPORT void print_batoms(zkit_bond *bond);
ZB_EXPORT void print_bonds(zkit_ens *ens);
ZB_EXPORT void print_connec(zkit_ens *ens);
ZB_EXPORT void print_rings(zkit_ens *ens);
ZB_EXPORT void print_mols(zkit_ens *ens);
ZB_EXPORT void ZBprintAtomVector(int count, zkit_atom **atoms);
/* Atoms ended by NULL. */
ZB_EXPORT void alabels(zkit_atom *atom, ...);
/* object: an atom or an ensemble. */
ZB_EXPORT void print_charges(void *object);
ZB_EXPORT void print_label_charges(zkit_ens *ens, long label);
ZB_EXPORT void debug_bitfield(zkit_control *list);
ZB_EXPORT void dump_pd(zkit_control *list);
ZB_EXPORT void dump_cache(zkit_ens *ens);
ZB_EXPORT void print_ensoffset(void *pointer, int offset);
ZB_EXPORT void print_pdef(PropDefinitionP ps);
ZB_EXPORT void ZBdumpPrefcount(void);
/* 1 when the ensemble's code-to-slot table agrees with its lists. */
ZB_EXPORT int ZBcheckCache(zkit_ens *ens);
ZB_EXPORT void print_filter(PropFilter *filter);
ZB_EXPORT void print_filter_status(struct PropAccess *pac);
ZB_EXPORT void print_prop_filter_status(void *object, PropArg prop);
/* The value as text through its type's text output into buffer (at least
 * 1024 bytes); 0 when the type has none. */
ZB_EXPORT int pvout(char *buffer, PropValueP value, PropDefinitionP ps);
ZB_EXPORT void propdebug(void *object, PropArg prop);
ZB_EXPORT int ZBprintPac(int slot, zkit_control *list, void *staticdata, int all);
ZB_EXPORT void print_qhandles(zkit_control *list);


/* ---- record history and vector values (zkit_edit_vector) -------------------
 * The history of an ensemble (E_HISTORY) or reaction (X_HISTORY): a
 * compound vector with one entry per processing step.  ZBenlargeHistory
 * grows it by one entry (attaching it when needed, made single-referenced
 * first) and returns the entry count, 0 on failure (error 467 for another
 * class); ZBaddHistory fills the new entry with program, version,
 * patchlevel "000", program date, user, date and machine (the fields the
 * compound has) and marks it computed (ZBaddHistory enlarges by itself);
 * ZBremoveHistory drops the last entry of E_HISTORY, the whole property
 * when it has fewer than two (0, error 1, when a shared history cannot be
 * copied: the entry stays).
 * Vector setters work on a value cell: ZBsetStringVector splits the text at
 * white space into the elements; the appending setters skip leading white
 * space and strip one pair of enclosing double quotes (an empty text, white
 * space only or only " \t\n?" changes nothing and succeeds); an appended
 * string fills the first element without text before the vector grows.
 * Colour cells hold the packed value (red bits 0-7, green 8-15, blue 16-23,
 * 0xff above) and the colour's name.  ZBmergeVector appends src's elements
 * to dst (vector type `type`): duplicate != 0 copies src and leaves it,
 * else the elements move and src is left empty; an empty dst takes over
 * src's storage; bit vectors continue bit by bit and recount their set
 * bits; compound vectors (history entries) append entry by entry.  Texts
 * are allocated on the heap.  1 on success, 0 on failure.
 */
ZB_EXPORT int ZBenlargeHistory(void *obj, struct PropAccess *pac, ErrorFuncP errfunc);
ZB_EXPORT int ZBaddHistory(void *obj, struct PropAccess *pac, ErrorFuncP errfunc);
ZB_EXPORT int ZBremoveHistory(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBsetStringVector(PropValueP vec, const char *text, PropDefinitionP def,
                                ErrorFuncP errfunc);
ZB_EXPORT int ZBappendStringVector(PropValueP vec, const char *text, PropDefinitionP def,
                                   ErrorFuncP errfunc);
ZB_EXPORT int ZBappendStringVectorBytes(PropValueP vec, const char *bytes, size_t length,
                                        PropDefinitionP def, ErrorFuncP errfunc);
ZB_EXPORT int ZBsetColor(PropValueP cell, const char *text, PropDefinitionP def,
                         ErrorFuncP errfunc);
ZB_EXPORT int ZBsetRGBColor(PropValueP cell, int red, int green, int blue, PropDefinitionP def);
ZB_EXPORT int ZBsetColorVector(PropValueP vec, int count, const char *text, PropDefinitionP def,
                               ErrorFuncP errfunc);
ZB_EXPORT int ZBsetRGBColorVector(PropValueP vec, int count, int red, int green, int blue,
                                  PropDefinitionP def, ErrorFuncP errfunc);
ZB_EXPORT int ZBappendColorVector(PropValueP vec, const char *text, PropDefinitionP def,
                                  ErrorFuncP errfunc);
ZB_EXPORT int ZBmergeVector(PropValueP dst, PropValueP src, PropValueType type, int duplicate,
                            PropDefinitionP def, ErrorFuncP errfunc);

/* ---- sorted and canonical ensemble copies (zkit_dup_sorted) ----------------
 * ZBsortedEns orders the atoms by an atom or molecule property (NULL:
 * A_LABEL; index1..index2 an element range, -1/-1 the whole value) under
 * the comparison flags, then by the secondary key (A_LABEL for molecule
 * properties), A_HASH and the original list position: in place (the atom
 * list relinked, molecules in the order of their first atoms, INVAL_SHUFFLE
 * announced) or with newcopy into a new ensemble in the source's pool
 * (bonds each once, in sorted atom order).  relabel renumbers the key
 * properties 1, 2, 3 ... in list order, keeps the old labels as the backup
 * property ("A_LABEL%"), and keeps wedge and arrow directions of B_FLAGS
 * and the label stereo descriptors meaning the same configuration.
 * ZBcanonicEns copies into a new ensemble in a traversal order: each
 * fragment starts at its atom with the largest atomkey, an atom's bonds go
 * greatest bondkey pair first (smaller value, larger value, B_ORDER), and
 * atoms placed on the way are expanded depth first.  Both return the
 * result or NULL.  During the work each source atom's scratch cell holds
 * its entry index.
 */
typedef struct SortAtomEntry {
    zkit_atom *atom;            /* the source atom */
    zkit_atom *copy;            /* its copy in the new ensemble, or NULL */
    int32_t state;              /* 0 not placed, 1 placed, 2 expanded */
    int32_t position;           /* position in the source's atom list */
    PropValue value;            /* primary sort value */
    PropValueType valuetype;    /* its value type */
    int32_t key;                /* secondary key */
    PropValueType keytype;      /* its value type */
    int32_t extracted;          /* value is an extracted element to free */
    uint64_t hash;              /* A_HASH */
    uint32_t cmpflags;          /* comparison flags of the caller */
} SortAtomEntry;
/* The comparison of two entries: primary values, secondary keys, A_HASH;
 * -1, 0 or 1. */
ZB_EXPORT int ZBcompareSortAtoms(const void *e1, const void *e2);
ZB_EXPORT zkit_atom *ZBaddAtomDuplicate(zkit_ens *ens, zkit_atom *atom, ErrorFuncP errfunc);
ZB_EXPORT zkit_bond *ZBaddBondDuplicate(zkit_ens *ens, zkit_bond *bond, SortAtomEntry *entries,
                                        ErrorFuncP errfunc);
ZB_EXPORT int ZBcloneEnsAndMolProperties(zkit_ens *dst, zkit_ens *src, SortAtomEntry *entries,
                                         ErrorFuncP errfunc);
ZB_EXPORT zkit_ens *ZBsortedEns(zkit_ens *ens, PropDefinitionP sortdef, int index1, int index2,
                                uint32_t cmpflags, int relabel, int newcopy, ErrorFuncP errfunc);
ZB_EXPORT zkit_ens *ZBcanonicEns(zkit_ens *ens, int relabel, PropDefinitionP atomkey,
                                 PropDefinitionP bondkey, ErrorFuncP errfunc);

/* ---- text labels and display marks -----------------------------------------
 * ZBgetA_TEXTLABEL (the compute function of A_TEXTLABEL, registered with
 * the built-in definitions) labels N, O and S atoms with their hydrogens
 * ("OH", "NH2"; "HO", "H2N" when the bond comes from the right) and hides
 * the hydrogens (A_FLAGS "hidden", bit 39); with the parameter "level"
 * above 0 it contracts the dictionary's contractable groups of levels 1
 * to level into their text label, shown on the group's first atom (bit 37
 * "symbol"), the group's other atoms hidden.
 *
 * ZBcheckFragmentOrder matches every dictionary pattern against itself and
 * the later ones, writes a line to standard error for each pattern that
 * fails to match itself, is contained in a later one or gives an error,
 * and returns the number of rows.
 *
 * ZBgetGroupTag: the tag (tagpac, usually G_NAME) of the superatom group
 * (grouppac: G_TYPE of the group list) whose first member is atom, with
 * A_FLAGS bit 41 set in flagcell; for a later member NULL with "hidden" set
 * in flagcell; group (when given) receives the group or NULL.
 *
 * ZBhideTemplate hides every atom of the ensemble that matches the
 * template, with its hydrogens, and marks matched atoms that have
 * neighbours outside the match "firsthidden" (bit 40); clear removes
 * earlier marks first.  1, or 0 when A_FLAGS cannot be had.
 *
 * ZBrememberWedgePositions sets B_FLAGS "wedgelocation" (0x80000) on the
 * wedged bonds (highwedgetip or lowwedgetip) of an atom, a molecule or an
 * ensemble and clears it on the others, keeping every other flag; 1, or 0
 * when B_FLAGS is not valid.
 */
ZB_EXPORT int ZBcheckFragmentOrder(void);
ZB_EXPORT const char *ZBgetGroupTag(zkit_atom *atom, struct PropAccess *grouppac,
                                    struct PropAccess *tagpac, PropValueP flagcell,
                                    zkit_chemobj_container **group);
ZB_EXPORT int ZBhideTemplate(zkit_ens *ens, zkit_ens *tmpl, uint64_t matchflags, int clear,
                             ErrorFuncP ef);
ZB_EXPORT int ZBrememberWedgePositions(void *obj, ErrorFuncP ef);


/* ---- reaction SMILES --------------------------------------------------------
 * ZBdecodeReactionSmiles reads reactants ">" agents ">" products into a
 * reaction: the given one (its ensembles are filled in the order reactants,
 * products, agents, and new ones are added when they run out) or, when
 * reaction is NULL, a new one in pool (with a handle under flag 0x8).  Each
 * non-empty part is decoded by ZBdecodeSmilesString with flags and macroset
 * and gets its role in the ensemble's role field and in E_REACTION_ROLE: 1
 * reactant, 2 product, 8 agent.  A white-space separated text after the
 * products becomes the reaction's X_NAME.  Trailing "!" marks of the
 * reactants or products add flag 0x800 to their decode; those of the agents
 * are dropped.  NULL on failure: error 138 when the text does not hold
 * exactly two ">", else the decoder's error; a reaction the call made is
 * destroyed, a caller's keeps the ensembles filled before the failing part.
 */
ZB_EXPORT struct zkit_reaction *ZBdecodeReactionSmiles(struct zkit_reaction *reaction,
                                                       const char *text, unsigned int flags,
                                                       const char *macroset, ContextP pool,
                                                       ErrorFuncP errfunc);

/* ---- charge and radical normalisation (zkit_process) ------------------------
 * In-place rewrites of A_FORMAL_CHARGE, A_FREE_ELECTRONS and bond orders
 * towards closed-shell forms; each taints the dependants of
 * A_FREE_ELECTRONS when it changed free electrons.
 *
 * ZBdistributeEnsCharge puts a stored E_CHARGE that the atom charges do not
 * add up to onto atoms: unbonded Mg, Ca and Zn first (their free electrons
 * become charge), then radicals without special bonds, one unit each, in
 * the direction of the missing charge (first pass: no carbon, no O or S
 * when charge is missing positive, N and P only with four bonds and charge
 * missing positive; second pass: any element).  E_CHARGE afterwards holds
 * the atom sum, or with force the stored value whatever the sum.  1 when
 * the sums agree (or no charge is stored), else 0.
 *
 * ZBcorrectMultibondExcesses lowers, for each atom with negative free
 * electrons, its first multiple normal bond to a terminal atom by one
 * order; the number of atoms corrected, -1 when the properties cannot be
 * had.
 *
 * ZBprotonateToNeutral adds hydrogens to non-metal anions with free
 * electrons, in atom order, while the negative charge sum N and the sum of
 * N and the positive charges are both nonzero; an atom of charge -k takes up
 * to k.  1; 0 when the properties cannot be had.
 *
 * ZBchargeStrangeRadicals rewrites radical forms that stand for ions (N(.)
 * to N+, terminal =N(3.) next to N+ to =N-, an aromatic -N(3.)- to -N-,
 * O(5.) next to N+ or an O radical to O-, three-bonded O and S radicals to
 * cations, unbonded halogen radicals to anions, unbonded Na and K to
 * cations) until nothing changes, then balances the charged atoms by
 * charging neutral nitrogens or oxygens (stopping without choice when four
 * or more oxygens qualify).  The aromatic case is skipped with skiparo.  1;
 * 0 when the properties cannot be had.
 *
 * ZBaddMetalChargePairs charges unbonded neutral metals of groups 1, 2 and
 * 13 and puts the counter charges on N or O radicals, moving radicals from
 * S=O sulphur and from enol carbons to oxygen when no radical is left.  1;
 * 0 when the properties cannot be had.
 */
ZB_EXPORT int ZBdistributeEnsCharge(zkit_ens *ens, int force, ErrorFuncP errfunc);
ZB_EXPORT int ZBcorrectMultibondExcesses(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBprotonateToNeutral(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBchargeStrangeRadicals(zkit_ens *ens, int skiparo, ErrorFuncP errfunc);
ZB_EXPORT int ZBaddMetalChargePairs(zkit_ens *ens, ErrorFuncP errfunc);

/* ---- ensemble housekeeping (zkit_process) -----------------------------------
 * ZBtrimEns frees every property slot of the ensemble's lists except the
 * basic structure (A_TYPE, A_ISOTOPE, A_FLAGS, A_LABEL_STEREO, A_ELEMENT,
 * A_LABEL, A_FORMAL_CHARGE, A_XY, A_XYZ, B_TYPE, B_ORDER, B_FLAGS,
 * B_LABEL_STEREO, B_LABEL, B_QUERY, A_QUERY, A_SUPERATOMSTRING; in a
 * reaction also A_MAPPING and E_REACTION_ROLE) and the first count
 * definitions of keep; lists left without a slot (molecules, rings ...)
 * are destroyed.  Always 1, the thread's last error cleared.
 *
 * ZBpurgeNonLabelStereo removes the CIP, D/L, hash and map stereo
 * descriptors and the stereo information of the atoms (mode bit 1) and
 * bonds (mode bit 2), and the stereo counts, keeping the label stereo.
 *
 * ZBfixDuplicateLabels gives every atom whose A_LABEL an earlier atom
 * already has a fresh label above the largest one, in atom order; 1, or 0
 * when A_LABEL cannot be had.  ZBqsortCompareLabelData orders label sort
 * entries by label, then position.
 *
 * ZBgetLargestMol: the molecule with the most heavy atoms, then the most
 * atoms, then the larger M_WEIGHT (beyond a relative 1e-5), then the larger
 * M_HASHISY; complete ties keep the earlier.  NULL without atoms or when a
 * property cannot be had.
 */
typedef struct LabelSortEntry {
    int32_t label;              /* A_LABEL */
    int32_t position;           /* position in the atom list */
    zkit_atom *atom;
} LabelSortEntry;

ZB_EXPORT int ZBtrimEns(zkit_ens *ens, int count, PropDefinitionP *keep, ErrorFuncP errfunc);
ZB_EXPORT int ZBpurgeNonLabelStereo(zkit_ens *ens, int mode, ErrorFuncP errfunc);
ZB_EXPORT int ZBfixDuplicateLabels(zkit_ens *ens, ErrorFuncP errfunc);
ZB_EXPORT int ZBqsortCompareLabelData(const void *a, const void *b);
ZB_EXPORT zkit_chemobj *ZBgetLargestMol(zkit_ens *ens, ErrorFuncP errfunc);


ZB_END_DECLS

#endif /* ZKIT_MOL_H */
