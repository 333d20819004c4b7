/*
 * MDL molfiles and SD files.
 *
 * Reading one MDL record (a molfile, one SD record, one RXN or RD reaction)
 * is shared by several functions through one working record, MdlInfo, which
 * lives on the stack of the record reader for one record.  It owns only its
 * component array (complast); an ensemble it creates belongs to the caller.
 */
#ifndef ZKIT_MDL_H
#define ZKIT_MDL_H

#include "zkit_api.h"
#include "zkit_core.h"
#include "zkit_file.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

typedef struct MdlInfo {
    int ens_history;            /* 1-based E_HISTORY element of this record, 0: none yet */
    int rxn_history;            /* the same for X_HISTORY of the reaction */
    PropAccess pa_history;      /* E_HISTORY of the ensemble */
    PropAccess pa_rxnhistory;   /* X_HISTORY of the reaction */
    PropAccess pa_coords;       /* A_XY or A_XYZ */
    PropAccess pa_jstens;       /* E_JSTDATA */
    PropAccess pa_jstatom;      /* A_JSTDATA */
    PropAccess pa_charge;       /* A_FORMAL_CHARGE */
    PropAccess pa_isotope;      /* A_ISOTOPE */
    PropAccess pa_symbol;       /* A_SYMBOL */
    PropAccess pa_mapping;      /* A_MAPPING */
    PropAccess pa_superatom;    /* A_SUPERATOMSTRING */
    PropAccess pa_atomtype;     /* A_TYPE */
    PropAccess pa_bondtype;     /* B_TYPE */
    PropAccess pa_bondorder;    /* B_ORDER */
    PropAccess pa_radical;      /* A_RADICAL */
    PropAccess pa_labelstereo;  /* A_LABEL_STEREO */
    PropAccess pa_bondflags;    /* B_FLAGS */
    PropAccess pa_atomquery;    /* A_QUERY */
    PropAccess pa_textlabel;    /* A_TEXTLABEL */
    PropAccess pa_aromatic;     /* B_ISAROMATIC */
    PropAccess pa_bondcip;      /* B_CIP_STEREO */
    PropAccess pa_atomcip;      /* A_CIP_STEREO */
    PropAccess pa_bondquery;    /* B_QUERY */
    PropAccess pa_rxncenter;    /* B_REACTION_CENTER */
    PropAccess pa_stereochange; /* A_STEREO_CHANGE */
    PropAccess pa_groupname;    /* G_NAME */
    PropAccess pa_grouptype;    /* G_TYPE */
    PropAccess pa_sgroup;       /* G_SGROUP */
    PropAccess pa_atomflags;    /* A_FLAGS */
    PropAccess pa_mdlvalue;     /* A_MDL_VALUE */
    int linestate;              /* 1-based line of the current block, 0 before it */
    int nitems;                 /* SD data items stored for this record */
    int atomoffset;             /* atoms of the ensemble before the current block */
    int jst;                    /* extended molfile of the JST kind */
    int first;                  /* first structure of the record */
    int appended;               /* atom block appended behind existing atoms */
    int hascoords;              /* a coordinate of absolute value 1e-7 or more was read */
    int rgroupfile;             /* an R-group block was read */
    int inrxn;                  /* the record is a reaction */
    int molregno;               /* a molecule registry line was stored */
    int mend;                   /* the block's "M  END" was seen */
    int sdend;                  /* the "$$$$" terminator was seen */
    int rxnregno;               /* a reaction registry number was stored */
    int rxndatum;               /* a reaction data field was stored */
    int chgreset;               /* charges and radicals were reset by the first CHG/RAD */
    int isoreset;               /* isotopes were reset by the first ISO */
    int listreset;              /* old atom lists were dropped by the first ALS */
    int rxncenter;              /* B_REACTION_CENTER is attached */
    int bondannot;              /* bond data came from SD data items */
    int groupnamestate;         /* G_NAME: 0 not tried, 1 attached, 2 failed */
    int grouptypestate;         /* G_TYPE, the same */
    int sgroupstate;            /* G_SGROUP, the same */
    int mdlvaluestate;          /* A_MDL_VALUE, the same */
    int64_t aq_flags;           /* field indexes of A_QUERY, -1 until looked up */
    int64_t aq_hcount;
    int64_t aq_list;
    int64_t aq_rganchor;
    int64_t aq_rgmember;
    int64_t aq_rgattach;
    int64_t aq_rginstance;
    int64_t bq_flags;           /* field indexes of B_QUERY */
    int64_t bq_ringsize;
    int64_t bq_order;
    AtomP cursor;               /* atom of the current atom line */
    EnsP ens;                   /* ensemble created because the caller gave none */
    int dim;                    /* 0 undecided, 1 0D, 2 2D, 3 3D */
    EorType eor;                /* how the record ended */
    AtomP *complast;            /* reactions: last atom of each component */
    int ncomp;                  /* entries of complast, -1 without the array */
    int compcap;                /* room in complast, in entries */
} MdlInfo;

ZB_EXPORT void ZBinitMdlInfo(MdlInfo *mi);

/* A skip line ("S  SKP" and a count at column 7): that many lines are
 * passed over (for JST files each one, trimmed, is appended to the
 * E_JSTDATA string vector); 0 at a premature end. */
ZB_EXPORT int ZBreadSkipMdlBlock(const char *line, zkit_fileinfo *fi, ErrorFuncP ef, EnsP ens,
                                 MdlInfo *mi);
/* A new 3D constraint group over refs (atoms of the block, or earlier
 * constraint objects of the list above the block's atom count). */
ZB_EXPORT zkit_chemobj_container *ZBstoreConstraintObjects(EnsP ens, zkit_control *list,
                                                           int count, int atomoffset,
                                                           int refs[], PropAccess *constraint,
                                                           ErrorFuncP ef);
/* The mass number of the most abundant natural isotope, or -1. */
ZB_EXPORT int ZBgetMostAbundantIsotope(int element);
/* Hands a V3000 table to the registered "sdf3000" module; 0 without it. */
ZB_EXPORT int ZBattemptV3000Read(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef);
/* The molfile mass difference of an atom (A_ELEMENT and A_ISOTOPE slots). */
ZB_EXPORT int ZBisotopeOffset(PropAccess *element, PropAccess *isotope, AtomP atom);

/* One V2000 connection table from line on (further lines read from fi);
 * 1 read (or the input ended), 0 after an error.  A NULL ensemble makes
 * the reader create one (mi->ens). */
ZB_EXPORT int ZBreadBasicMdlBlock(const char *line, zkit_fileinfo *fi, EnsP ens, MdlInfo *mi,
                                  ErrorFuncP ef);
/* The finishing pass after a whole record: 1, or 0 on a strict-mode
 * stereo conflict. */
ZB_EXPORT int ZBpostprocessMdlRead(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef);

/* Read hook of the molfile format row and its record driver. */
ZB_EXPORT int ZBreadMolfile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef);
ZB_EXPORT int ZBreadMolfileEx(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, ErrorFuncP ef);
/* One SD data item whose header line is line; 1 or 0. */
ZB_EXPORT int ZBreadSDDataItem(zkit_fileinfo *fi, EnsP ens, MdlInfo *mi, const char *line,
                               ErrorFuncP ef);
/* A data item name as a property name, rewritten in place. */
ZB_EXPORT char *ZBnormalizePropertyName(char *name);

/* Read hooks of the RXN and RD rows (one reaction, or under a lower read
 * scope one side or one component of it, per call; RD records may also be
 * molecules) and the reader of the "$" lines of RD files, whose result
 * says what the line was: 0 an error, 1 consumed, 2 a molecule begins,
 * 3 the record ends (a line of the next record pushed back, or "$$$$"),
 * 4 the input ended inside a data value.  len: the line's read length. */
ZB_EXPORT int ZBreadRXNFile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef);
ZB_EXPORT int ZBreadRDFile(zkit_fileinfo *fi, EnsP ens, ErrorFuncP ef);
ZB_EXPORT int ZBreadDollarLine(zkit_fileinfo *fi, const char *line, int len, EnsP ens,
                               ErrorFuncP ef, MdlInfo *mi);

/* Content checks of the molfile, RXN and RD rows: 1 when the file starts
 * in the format.  The molfile check may set fsubtype and version, the RD
 * check a suggested read scope (its negative in readhint.readscope). */
ZB_EXPORT int ZBcheckMolfile(zkit_fileinfo *fi);
ZB_EXPORT int ZBcheckRXNFile(zkit_fileinfo *fi);
ZB_EXPORT int ZBcheckRDFile(zkit_fileinfo *fi);

/* Skip hook of the molfile row: passes over one record (1), copying every
 * consumed line to copyto when given; 0 at the end of the input or on an
 * unreadable record (numbered errors only with report set). */
ZB_EXPORT int ZBskipMolfile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto);
/* Skip hooks of the RXN and RD rows: one reaction (or, in READ_ENS scope,
 * one side of it) per call. */
ZB_EXPORT int ZBskipRXNFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto);
ZB_EXPORT int ZBskipRDFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto);

ZB_END_DECLS

#endif /* ZKIT_MDL_H */
