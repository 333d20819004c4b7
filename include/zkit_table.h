/*
 * The table record: a grid of typed cells with columns, rows, display
 * modes and cell formats, as the XML table document reads it.  The table
 * operations complete it.
 */
#ifndef ZKIT_TABLE_H
#define ZKIT_TABLE_H

#include <stdint.h>
#include "zkit_api.h"
#include "zkit_mol.h"

ZB_BEGIN_DECLS

/* Cell format flags. */
#define TABLEFORMAT_ALIGNLEFT 0x1u
#define TABLEFORMAT_ALIGNCENTER 0x2u
#define TABLEFORMAT_ALIGNRIGHT 0x4u
#define TABLEFORMAT_BOLD 0x8u
#define TABLEFORMAT_HIGHLIGHT 0x10u
#define TABLEFORMAT_TEXTHIGHLIGHT 0x20u
#define TABLEFORMAT_HISTOGRAM 0x40u
#define TABLEFORMAT_BORDER 0x80u
#define TABLEFORMAT_PADDING 0x100u
#define TABLEFORMAT_EXPAND 0x200u
#define TABLEFORMAT_VALIGNTOP 0x400u
#define TABLEFORMAT_VALIGNCENTER 0x800u
#define TABLEFORMAT_VALIGNBOTTOM 0x1000u
#define TABLEFORMAT_MULTILINE 0x2000u
#define TABLEFORMAT_FOREGROUND 0x4000u
#define TABLEFORMAT_BACKGROUND 0x8000u
#define TABLEFORMAT_EM 0x10000u
#define TABLEFORMAT_UL 0x20000u
#define TABLEFORMAT_EMBEDDED 0x40000u

/* A cell, row, column or table format: font, size, flags and colours. */
typedef struct TableFormat {
    char *fontname;             /* NULL or blank: none */
    int fontsize;               /* positive when set */
    uint32_t flags;             /* TABLEFORMAT_ bits */
    unsigned char bg[3];        /* background red, green, blue */
    unsigned char fg[3];        /* foreground red, green, blue */
} TableFormat;

/* Column types. */
typedef enum TableColumnType {
    TABLECOLUMN_NONE = 0,
    TABLECOLUMN_DATA = 1,       /* values, also of a bound property */
    TABLECOLUMN_IMAGE = 2,
    TABLECOLUMN_FORMULA = 3
} TableColumnType;

/* Column and row flags. */
#define TABLE_SELECTED 0x2u
#define TABLE_NOCELLOUTPUT 0x40u
/* Cell flags. */
#define TABLECELL_NULL 0x1u

typedef struct TableColumn {
    char *name;
    char *alias;
    TableColumnType columntype;
    PropValueType pvtype;       /* value type of the cells */
    PropDefinitionP ps;         /* bound property, or NULL */
    int64_t subindex;           /* its selected element, -1 none */
    char *function;
    char *bgcolorfunction;
    char *fgcolorfunction;
    int fieldlength;            /* positive when set */
    int precision;              /* -1 unset */
    int displaywidth;           /* -1 unset */
    uint32_t flags;             /* TABLE_SELECTED, TABLE_NOCELLOUTPUT */
    char *description;
    char *comment;
    char *imgparameters;
    int imgborder;
    TableFormat *format;        /* or NULL */
} TableColumn;

typedef struct TableRow {
    char *name;                 /* names beginning with "#" are generated */
    uint32_t flags;             /* TABLE_SELECTED */
    int height;                 /* positive when set */
    TableFormat *format;
} TableRow;

typedef struct TableCell {
    PropValue value;
    uint32_t flags;             /* TABLECELL_NULL */
    TableFormat *format;
} TableCell;

/* Display modes of carbon atoms, hydrogen atoms and atom symbols. */
typedef enum TableCarbonMode { TABLECARBON_NONE = 0, TABLECARBON_SPECIAL, TABLECARBON_ALL } TableCarbonMode;
typedef enum TableHydrogenMode {
    TABLEHYDROGEN_NONE = 0,
    TABLEHYDROGEN_SPECIAL,
    TABLEHYDROGEN_ALL
} TableHydrogenMode;
typedef enum TableSymbolMode {
    TABLESYMBOL_NONE = 0,
    TABLESYMBOL_SYMBOL,
    TABLESYMBOL_XSYMBOL,
    TABLESYMBOL_LABEL,
    TABLESYMBOL_INDEX,
    TABLESYMBOL_BOX,
    TABLESYMBOL_COMPACT,
    TABLESYMBOL_RESIDUE
} TableSymbolMode;

/* A table: a major object whose own property values are its cells of the
 * list t (t.first is the table itself). */
typedef struct zkit_table {
    ZKIT_MAJOROBJ_FIELDS
    zkit_control t;             /* the table's own property list */
    char *name;
    char *eol;                  /* end-of-line string; NULL: a line feed */
    TableCarbonMode carbonmode;
    TableHydrogenMode hydrogenmode;
    TableSymbolMode symbolmode;
    TableFormat *tableformat;
    TableFormat *highlightformat;
    char *header;
    char *footer;
    int ncolumns;
    TableColumn *columns;
    int nrows;
    TableRow *rows;
    TableCell *cells;           /* nrows x ncolumns, row by row */
} zkit_table;

ZB_END_DECLS

#endif
