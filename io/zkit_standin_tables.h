// Declarations of the table calls the file sorter makes; their stand-ins
// live in zkit_standin_tables.cpp and go when the tables land.
#ifndef ZKIT_STANDIN_TABLES_H
#define ZKIT_STANDIN_TABLES_H

#include "zkit_file.h"
#include "zkit_table.h"

extern "C" {
zkit_table *ZBcreateTable(void *none, ErrorFuncP ef);
int ZBdestroyTable(void *table, ErrorFuncP ef);
int ZBaddTableColumns(zkit_table *t, int position, int count, const char *name, int flag,
                      int type, int32_t option1, int32_t option2, PropDefinitionP ps, int a, int b,
                      int c, ErrorFuncP ef);
int ZBaddEnsToTable(zkit_table *t, int position, zkit_ens *ens, int objclass, int a, int b,
                    void *c, void *d, ErrorFuncP ef);
int ZBfillTableBlock(zkit_table *t, int firstcol, int ncols, int firstrow, int nrows, int flags,
                     ErrorFuncP ef);
int ZBinitRandomRowValues(zkit_table *t, RandomStateP rs);
int ZBtableSort(zkit_table *t, int nkeys, int *columns, int *modes, PropValue *values,
                ErrorFuncP ef);
}

#endif  // ZKIT_STANDIN_TABLES_H
