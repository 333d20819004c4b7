// Sorting the records of an open file by property values: the records are
// read into a table (one row per object of the chosen class, with each
// row's record number in a hidden last column), the table is sorted by the
// keys and then by record number, and every record is copied once, in the
// order of its first row, to the caller's stream.  A read error leaves the
// output untouched and fails the call.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"
#include "io/zkit_standin_tables.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kOptWriteFp = 0x8;

// The row class from the property keys: the first key's class; then a
// reaction gives way to any class below it, any other to a higher one.
int row_class(int nkeys, const FileSortKey *keys) {
    int chosen = -1;
    for (int i = 0; i < nkeys; i++) {
        if (keys[i].kind != 1 || !keys[i].property) continue;
        const int c = static_cast<int>(keys[i].property->pobjclass);
        if (chosen < 0)
            chosen = c;
        else if (chosen == P_REACTION ? c < P_REACTION : c > chosen)
            chosen = c;
    }
    return chosen;
}

struct TableHold {
    zkit_table *t = nullptr;
    ~TableHold() {
        if (t) ZBdestroyTable(t, nullptr);
    }
};

}  // namespace

extern "C" long ZBsortFile(zkit_fileinfo *fi, int nkeys, FileSortKey *keys, FILE *out, ErrorFuncP ef) try {
    if (!fi || !out || nkeys < 0 || (nkeys > 0 && !keys)) return -1;
    TableHold hold;
    hold.t = ZBcreateTable(nullptr, ef);
    zkit_table *t = hold.t;
    if (!t) return -1;
    std::vector<int> columns, modes;
    std::vector<PropValue> values;
    for (int i = 0; i < nkeys; i++) {
        const FileSortKey &k = keys[i];
        int column = -1;
        if (k.kind == 1 && k.property) {
            if (!ZBaddTableColumns(t, -1, 1, k.property->author.itemname, 1, k.property->pvtype, k.option1,
                                   k.option2, k.property, -1, -1, -1, ef))
                return -1;
            column = t->ncolumns - 1;
        } else if (k.kind == 2 || k.kind == 3) {
            if (!ZBaddTableColumns(t, -1, 1, k.kind == 2 ? "#record" : "#random", 1, P_INT, 0, 0, nullptr,
                                   -1, -1, -1, ef))
                return -1;
            column = t->ncolumns - 1;
        } else {
            continue;
        }
        columns.push_back(k.kind == 3 ? -3 : column);
        modes.push_back(k.mode);
        values.push_back(k.value);
    }
    if (!ZBaddTableColumns(t, -1, 1, "#record", 1, P_INT64, 0, 0, nullptr, -1, -1, -1, ef)) return -1;
    const int hidden = t->ncolumns - 1;
    int cls = row_class(nkeys, keys);
    const FileStatus saved = fi->status;
    zkit_ens *ens = nullptr;
    long nread = 0;
    unsigned long maxrec = 0;
    bool failed = false;
    for (;;) {
        const unsigned long recno = fi->status.rc;
        if (!ZBnextRecord(fi, nullptr, nullptr, ef, &ens)) {
            failed = fi->status.error != 0 && !fi->status.eof;
            break;
        }
        nread++;
        if (recno > maxrec) maxrec = recno;
        zkit_reaction *rx = ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
        if (cls < 0) cls = rx ? P_REACTION : P_ENS;
        const int first = t->nrows;
        const int added = ZBaddEnsToTable(t, -1, ens, cls, 0, 0, nullptr, nullptr, ef);
        if (added < 0 || (added > 0 && !ZBfillTableBlock(t, 0, t->ncolumns, first, added, 0, ef))) {
            failed = true;
            break;
        }
        for (int r = first; r < first + added; r++) {
            TableCell &c = t->cells[static_cast<size_t>(r) * static_cast<size_t>(t->ncolumns) + hidden];
            c.value.ll = static_cast<int64_t>(recno);
            c.flags &= ~1u;
        }
        ZBresetEns(ens, 0, 1, ef);
    }
    if (ens) ZBdestroyEns(ens, nullptr);
    if (failed) {
        ZBrestoreFileStatus(fi, saved);
        return -1;
    }
    if (nread > 1) {
        if (std::find(columns.begin(), columns.end(), -3) != columns.end())
            ZBinitRandomRowValues(t, ZBgetCurrentRandomState(0, 0));
        columns.push_back(hidden);
        modes.push_back(1);
        values.push_back(pv_null);
        if (!ZBtableSort(t, static_cast<int>(columns.size()), columns.data(), modes.data(), values.data(), ef)) {
            ZBrestoreFileStatus(fi, saved);
            return -1;
        }
    }
    zkit_fileinfo *ofi = ZBopenFile(nullptr, "a", out, kOptWriteFp, ef);
    if (!ofi) {
        ZBrestoreFileStatus(fi, saved);
        return -1;
    }
    ZBsetFileFormat(ofi, fi->fmt, ef);
    // (a caller's pipe or socket whose reader has gone fails the output,
    // not the process)
    const zb_quiet_pipe quiet(zb_pipe_can_signal(out), out);
    std::vector<bool> written(maxrec + 1, false);
    auto skip = zbrec::hook<zbrec::SkipHook>(fi, FILEHOOK_SKIP);
    // A record that could not be copied (a format without a skip hook
    // copies none), or an output that could not take the copies, fails
    // the sort.
    bool copied = skip || t->nrows == 0;
    for (int r = 0; r < t->nrows && skip; r++) {
        const auto recno = static_cast<unsigned long>(
            t->cells[static_cast<size_t>(r) * static_cast<size_t>(t->ncolumns) + hidden].value.ll);
        if (recno == 0 || recno > maxrec || written[recno]) continue;
        if (!ZBpositionFile(fi, recno, ef) || !skip(fi, ef, 1, ofi)) {
            copied = false;
            break;
        }
        written[recno] = true;
    }
    if (!ZBcloseFile(ofi, 0)) copied = false;
    ZBrestoreFileStatus(fi, saved);
    return copied ? nread : -1;
} catch (...) {
    zkit::report_exception("ZBsortFile", ef);
    return -1;
}
