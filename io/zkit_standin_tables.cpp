// Stand-ins for the table calls of the file sorter: each fails cleanly
// with error 24 until the tables are built.
#include "io/zkit_standin_tables.h"

#include "zorbek.h"

namespace {
constexpr int kNotImplemented = 24;
}  // namespace

extern "C" {

zkit_table *ZBcreateTable(void *, ErrorFuncP ef) {
    ZBerror(ef, kNotImplemented);
    return nullptr;
}

int ZBaddTableColumns(zkit_table *, int, int, const char *, int, int, int32_t, int32_t,
                      PropDefinitionP, int, int, int, ErrorFuncP ef) {
    return ZBerror(ef, kNotImplemented), 0;
}

int ZBaddEnsToTable(zkit_table *, int, zkit_ens *, int, int, int, void *, void *, ErrorFuncP ef) {
    return ZBerror(ef, kNotImplemented), -1;
}

int ZBfillTableBlock(zkit_table *, int, int, int, int, int, ErrorFuncP ef) {
    return ZBerror(ef, kNotImplemented), 0;
}

int ZBinitRandomRowValues(zkit_table *, RandomStateP) { return ZBerror(nullptr, kNotImplemented), 0; }

int ZBtableSort(zkit_table *, int, int *, int *, PropValue *, ErrorFuncP ef) {
    return ZBerror(ef, kNotImplemented), 0;
}

}  // extern "C"
