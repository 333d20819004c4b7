// Record edits kept in memory: replaced, inserted and appended records are
// rendered into the bytes of the file's format and held in the record
// register, deletions only remove register entries, and the record reader
// serves the in-memory records from memory files over their bytes.  A
// rewrite copies the file with its edits into a new file, which replaces
// the old one in one rename.
//
// Also here: writing any object as the records a format can hold, an
// object's bytes in a file's format, and the synchronous output functions.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kErrMemory = 1;
constexpr int kErrSpecial = 414;
constexpr int kErrNotSequence = 415;
constexpr int kErrSingleRecord = 416;
constexpr uint32_t kRowReactions = 0x40;
constexpr uint32_t kRowSingleRecord = 0x400;
constexpr uint32_t kRowDatasets = 0x10000;
constexpr uint32_t kRowDatasetFirst = 0x20000;
constexpr uint32_t kRowNotSequence = 0x80000;
constexpr uint32_t kRowStringOutput = 0x4000000;
constexpr uint32_t kRowTables = 0x80000000u;
constexpr uint32_t kRow2EnsAsItself = 0x1;
// Files read through one of these layers have no plain byte stream to seek in, so edits and
// rewrites refuse them.
constexpr uint32_t kPipes = FI_GUNZIP | FI_BUNZIP2 | FI_UCS2;
constexpr uint32_t kLengthMask = 0xFFFFFF;

// Gives -1 for a null object or one without type data, which matches none of the classes compared
// against here.
int class_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

zkit_reaction *reaction_of(void *ens) {
    auto *e = static_cast<zkit_ens *>(ens);
    return e && e->x ? reinterpret_cast<zkit_reaction *>(e->x->father) : nullptr;
}

// Stops at the first ensemble that fails; those written before it stay in the output.
bool write_ensembles(zkit_fileinfo *fi, zkit_reaction *rx, ErrorFuncP ef) {
    for (uint32_t i = 0; i < rx->nens; i++)
        if (!ZBwriteRecord(fi, rx->e[i], ef)) return false;
    return true;
}

// The preconditions every edit shares; replace, insert and append also
// refuse single-record formats.
bool editable(zkit_fileinfo *fi, bool adding, ErrorFuncP ef) {
    // Edits need a normal file with a plain stdio stream. The comma expression reports the error
    // and still returns false.
    if (fi->fileclass != FILECLASS_NORMAL || (fi->flags & kPipes) || fi->gzfile || !fi->fp)
        return ZBerror(ef, kErrSpecial), false;
    const FileExtension *row = zbrec::row_of(fi);
    const uint32_t flags = row ? row->flags : 0;
    if (flags & kRowNotSequence) return ZBerror(ef, kErrNotSequence), false;
    if (adding && (flags & kRowSingleRecord)) return ZBerror(ef, kErrSingleRecord), false;
    // The register must cover the whole file; short of memory it may not
    // (its entries could not be made, and the count could not go back to
    // the current record without them).
    const long count = ZBcountFileRecords(fi, -1, ef);
    if (count < 0) return false;
    // The register holds one entry more than there are records: the last one marks the end of the
    // file. Three records therefore need npositions_known to be 4.
    if (!fi->positions || fi->npositions_known != static_cast<unsigned long>(count) + 1)
        return ZBerror(ef, kErrMemory), false;
    return true;
}

uint32_t entry_flags(const zkit_fileinfo *fi) {
    return 2u | (fi->readhint.readscope == READ_REACTION ? 1u : 0u);
}

struct Rendered {
    char *bytes;
    unsigned len;
};

// Every object rendered first; nothing is kept when one fails.
bool render_all(zkit_fileinfo *fi, int n, void **objs, std::vector<Rendered> &out, ErrorFuncP ef) {
    ContextP ctx = zbfile::record_context(fi);
    out.clear();
    for (int i = 0; i < n; i++) {
        unsigned len = 0;
        char *s = ZBgetStringRecord(fi, objs[i], ef, &len);
        // The bytes move from ZBmalloc memory into the file's own context, where the register
        // entries keep them and ZBcontextFree releases them. At least one byte is allocated, so
        // that an empty record still has a non-null vbytes, the mark of a record held in memory.
        char *own = s ? static_cast<char *>(ZBcontextMalloc(len ? len : 1, ctx)) : nullptr;
        if (own) std::memcpy(own, s, len);
        ZBfree(s);
        if (!own) {
            for (Rendered &r : out) ZBcontextFree(r.bytes, ctx);
            out.clear();
            // A null s means that rendering failed, so only a failed copy is reported as lack of
            // memory here.
            if (s) ZBerror(ef, kErrMemory);
            return false;
        }
        out.push_back({own, len});
    }
    return true;
}

// Entry i takes rendered bytes and its memory file.
void fill_entry(zkit_fileinfo *fi, unsigned long i, const Rendered &r, bool fresh) {
    FilePosition &e = fi->positions[i];
    if (fresh) {
        std::memset(&e, 0, sizeof e);
        e.eor = EOR_REACTION;
        e.flags = entry_flags(fi);
    }
    e.vbytes = r.bytes;
    e.vlen = r.len;
    // A failed open is not reported, because vbytes is already set and ZBprepareVFileRead tries
    // again when the record is read.
    e.vfile = ZBopenMemoryString(r.bytes, r.len, 0, "ro", fi->fmt, nullptr);
    if (e.vfile) {
        e.vfile->readhint.readscope = fi->readhint.readscope;
        e.vfile->readhint.rflags = fi->readhint.rflags;
        e.vfile->haddmode = fi->haddmode;
    }
}

// Opens n entries at index at (entries from there move up by n).
bool open_gap(zkit_fileinfo *fi, unsigned long at, unsigned long n, ErrorFuncP ef) {
    const unsigned long known = fi->npositions_known;
    if (!ZBgrowFileRegister(fi, known + n, ef)) return false;
    // The end entry moves along with the rest. With 5 entries, at 2 and n 2, entries 2 to 4 go to
    // 4 to 6, and the count becomes 7.
    std::memmove(&fi->positions[at + n], &fi->positions[at], (known - at) * sizeof(FilePosition));
    // The old slots still hold copies of the moved vbytes and vfile pointers. Wiping them leaves
    // each pointer with one owner.
    for (unsigned long i = at; i < at + n; i++) std::memset(&fi->positions[i], 0, sizeof(FilePosition));
    fi->npositions_known = known + n;
    return true;
}

std::string last_component(const char *path) {
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "");
}

}  // namespace

namespace zbfile {

// Returns 1 for a record read, 0 for a failure and -1 when the current record is not held in
// memory. Record numbers start at 1, so record 3 is positions[2]; the end entry is no record,
// which is why rc must stay below npositions_known.
int read_virtual(zkit_fileinfo *fi, zkit_control *list, zkit_reaction *reaction, ErrorFuncP ef,
                 zkit_ens **ens) {
    const unsigned long rc = fi->status.rc;
    if (!fi->positions || rc == 0 || rc >= fi->npositions_known) return -1;
    FilePosition *e = &fi->positions[rc - 1];
    if (!e->vbytes) return -1;
    if (!ZBprepareVFileRead(e, ef)) return 0;
    const int ok = ZBnextRecord(e->vfile, list, reaction, ef, ens);
    if (!ok) {
        fi->status.error = 1;
        return 0;
    }
    // Only the status moves on; the stream of the file itself stays where it was. That is why
    // positioning in an edited file has to seek even when rc already has the wanted number.
    fi->status.rc = rc + 1;
    fi->status.eof = 0;
    fi->status.eor = e->vfile->status.eor;
    return 1;
}

}  // namespace zbfile

extern "C" {

// Chooses the records by the object's class and by what the format's flags allow. Objects of a
// class without a case write nothing and still give 1, so a result of 1 does not prove that a
// record was written.
int ZBsmartWriteRecord(zkit_fileinfo *fi, void *obj, ErrorFuncP ef, int) {
    if (!fi || !obj) return 0;
    const FileExtension *row = zbrec::row_of(fi);
    const uint32_t flags = row ? row->flags : 0, flags2 = row ? row->flags2 : 0;
    const bool reactions = (flags & kRowReactions) != 0;
    const bool as_itself = (flags2 & kRow2EnsAsItself) != 0;
    switch (class_of(obj)) {
    case P_ENS: {
        // In a reaction format an ensemble that belongs to a reaction is written as that whole
        // reaction, unless the format takes ensembles as they are.
        zkit_reaction *rx = reactions && !as_itself ? reaction_of(obj) : nullptr;
        return ZBwriteRecord(fi, rx ? static_cast<void *>(rx) : obj, ef) ? 1 : 0;
    }
    case P_REACTION:
        if (reactions) return ZBwriteRecord(fi, obj, ef) ? 1 : 0;
        // A format without reactions gets one record for each ensemble of the reaction, in their
        // stored order.
        return write_ensembles(fi, static_cast<zkit_reaction *>(obj), ef) ? 1 : 0;
    case P_TABLE:
        return (flags & kRowTables) && ZBwriteRecord(fi, obj, ef) ? 1 : 0;
    case P_DATASET: {
        auto *ds = static_cast<zkit_dataset *>(obj);
        // A format with dataset records wants them either before or after the members. The flag
        // selects one of the two places, so the dataset's own record is written once.
        if ((flags & kRowDatasets) && (flags & kRowDatasetFirst) && !ZBwriteRecord(fi, obj, ef)) return 0;
        for (zkit_chemobj *m = ds->d.first; m; m = m->next) {
            const int cls = class_of(m);
            bool ok = true;
            if (cls == P_TABLE) {
                // Inside a dataset a table that the format cannot hold is passed over, while a
                // table written on its own fails in that case.
                ok = !(flags & kRowTables) || ZBwriteRecord(fi, m, ef);
            } else if (reactions) {
                zkit_reaction *rx = cls == P_ENS && !as_itself ? reaction_of(m) : nullptr;
                ok = ZBwriteRecord(fi, rx ? static_cast<void *>(rx) : m, ef) != 0;
            } else if (cls == P_REACTION) {
                ok = write_ensembles(fi, reinterpret_cast<zkit_reaction *>(m), ef);
            } else {
                ok = ZBwriteRecord(fi, m, ef) != 0;
            }
            if (!ok) return 0;
        }
        if ((flags & kRowDatasets) && !(flags & kRowDatasetFirst) && !ZBwriteRecord(fi, obj, ef)) return 0;
        return 1;
    }
    default:
        return 1;
    }
}

// Writes the object to a scratch file set up like fi and returns the bytes in ZBmalloc memory,
// which the caller frees. A NUL is added after them but not counted in len; since records may
// contain NUL bytes themselves, len is the size to go by. Null means failure.
char *ZBgetStringRecord(zkit_fileinfo *fi, void *obj, ErrorFuncP ef, unsigned *len) {
    if (len) *len = 0;
    if (!fi) return nullptr;
    zkit_fileinfo *sc = ZBscratchFile(0x20, ef);
    if (!sc) return nullptr;
    char *result = nullptr;
    const FileExtension *row = zbrec::row_of(fi);
    const bool memory = row && (row->flags & kRowStringOutput);
    bool ok = ZBsetFileFormat(sc, fi->fmt, ef) != 0;
    // Written as the file itself writes (its output settings).
    WriteHint wh{};
    if (ok) {
        if (ZBcopyWriteHint(&wh, &fi->writehint, zbfile::record_context(sc))) {
            // The scratch file's own hint strings are freed before the struct assignment
            // overwrites their pointers. From then on sc holds the copied strings, and wh must not
            // be freed as well.
            ZBfreeWriteHint(&sc->writehint, zbfile::record_context(sc));
            sc->writehint = wh;
        } else {
            // (never rendered with the defaults in place of the file's own)
            ZBerror(ef, kErrMemory);
            ok = false;
        }
    }
    sc->readhint.readscope = fi->readhint.readscope;
    sc->haddmode = fi->haddmode;
    if (ok && !memory) {
        ok = ZBattachDiskFile(sc) != nullptr;
        // ZBflushFile acts only on files with FI_WRITE, and ZBwriteRecord looks for stream errors
        // only with it, so the flag must be set before the record is written.
        if (ok) sc->flags = (sc->flags & ~FI_READ) | FI_WRITE;
    }
    ok = ok && ZBsmartWriteRecord(sc, obj, ef, 0);
    if (ok && memory) {
        // Only the low 24 bits of stringoutlen are the length: 0x1000005 gives n = 5.
        const size_t n = sc->stringout ? (sc->stringoutlen & kLengthMask) : 0;
        result = static_cast<char *>(ZBmalloc(n + 1));
        if (result) {
            if (n) std::memcpy(result, sc->stringout, n);
            result[n] = '\0';
            if (len) *len = static_cast<unsigned>(n);
        } else {
            ZBerror(ef, kErrMemory);
        }
    } else if (ok) {
        // fstat sees only what has left the stdio buffer, so the flush must come before the size
        // is taken.
        ZBflushFile(sc);
        struct stat st;
        if (ZBtoggleFile(sc, ef) && sc->fp && fstat(fileno(sc->fp), &st) == 0) {
            const size_t n = static_cast<size_t>(st.st_size);
            result = static_cast<char *>(ZBmalloc(n + 1));
            if (!result) {
                ZBerror(ef, kErrMemory);
            } else if (fseeko(sc->fp, 0, SEEK_SET) != 0 || std::fread(result, 1, n, sc->fp) != n) {
                ZBfree(result);
                result = nullptr;
            } else {
                result[n] = '\0';
                if (len) *len = static_cast<unsigned>(n);
            }
        }
    }
    ZBcloseFile(sc, 0);
    return result;
}

int ZBprepareVFileRead(FilePosition *entry, ErrorFuncP ef) {
    // An entry without bytes in memory needs no preparation and counts as success.
    if (!entry || !entry->vbytes) return 1;
    if (!entry->vfile) {
        entry->vfile = ZBopenMemoryString(entry->vbytes, entry->vlen, 0, "ro", 0, ef);
        if (!entry->vfile) return 0;
    }
    // An earlier read leaves the memory file at its end, so it is rewound before each use.
    return ZBrewindFile(entry->vfile, 1, ef);
}

// Replaces the current record by n records. With 3 records, rc 2 and n 3, a gap of 2 opens at
// index 2, entries 1 to 3 are filled and the count goes from 4 to 6. status.rc stays, so the first
// new record becomes the current one.
int ZBvirtualFileRecordReplace(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef) try {
    if (!fi) return 0;
    if (n <= 0) return 1;
    if (!editable(fi, true, ef)) return 0;
    // (record number 0, a status that names no record, is no place either)
    if (fi->status.rc == 0 || fi->status.rc >= fi->npositions_known) return 0;  // no record there to replace
    const unsigned long at = fi->status.rc - 1;
    std::vector<Rendered> r;
    // Rendering and opening the gap can both fail, so they come before the old entry is touched:
    // until then its record is still intact.
    if (!render_all(fi, n, objs, r, ef)) return 0;
    if (n > 1 && !open_gap(fi, at + 1, static_cast<unsigned long>(n - 1), ef)) {
        for (Rendered &x : r) ZBcontextFree(x.bytes, zbfile::record_context(fi));
        return 0;
    }
    // Has to run before fill_entry wipes the slot, as the entry's earlier vbytes and vfile could
    // no longer be reached after that.
    ZBclearVFilePosition(fi, at);
    for (int i = 0; i < n; i++) fill_entry(fi, at + static_cast<unsigned long>(i), r[static_cast<size_t>(i)], true);
    fi->flags |= FI_VRECORDS;
    return 1;
} catch (...) {
    zkit::report_exception("ZBvirtualFileRecordReplace", ef);
    return 0;
}

int ZBvirtualFileRecordInsert(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef) try {
    if (!fi) return 0;
    if (n <= 0) return 1;
    if (!editable(fi, true, ef)) return 0;
    // With rc 0 the subtraction wraps to the largest unsigned long, which the next test refuses.
    // With rc at the end entry, such as 4 for 3 records, the new records go in after the last one.
    const unsigned long at = fi->status.rc - 1;
    if (at >= fi->npositions_known) return 0;
    std::vector<Rendered> r;
    if (!render_all(fi, n, objs, r, ef)) return 0;
    if (!open_gap(fi, at, static_cast<unsigned long>(n), ef)) {
        for (Rendered &x : r) ZBcontextFree(x.bytes, zbfile::record_context(fi));
        return 0;
    }
    for (int i = 0; i < n; i++) fill_entry(fi, at + static_cast<unsigned long>(i), r[static_cast<size_t>(i)], true);
    fi->flags |= FI_VRECORDS;
    return 1;
} catch (...) {
    zkit::report_exception("ZBvirtualFileRecordInsert", ef);
    return 0;
}

int ZBvirtualFileRecordAppend(zkit_fileinfo *fi, int n, void **objs, ErrorFuncP ef) try {
    if (!fi) return 0;
    if (n <= 0) return 1;
    if (!editable(fi, true, ef)) return 0;
    std::vector<Rendered> r;
    if (!render_all(fi, n, objs, r, ef)) return 0;
    // The index of the end entry. With 3 records and n 2 it is 3: the end entry moves to 5, the
    // new records take 3 and 4, and the count goes from 4 to 6.
    const unsigned long end = fi->npositions_known - 1;
    if (!ZBgrowFileRegister(fi, fi->npositions_known + static_cast<unsigned long>(n), ef)) {
        for (Rendered &x : r) ZBcontextFree(x.bytes, zbfile::record_context(fi));
        return 0;
    }
    const FilePosition last = fi->positions[end];
    fi->positions[end + static_cast<unsigned long>(n)] = last;
    for (int i = 0; i < n; i++) {
        const unsigned long at = end + static_cast<unsigned long>(i);
        // New records start from a copy of the end entry, so they carry the file position at which
        // the stream's own records stop.
        fi->positions[at] = last;
        fill_entry(fi, at, r[static_cast<size_t>(i)], false);
    }
    // The end entry must not look like a record in memory, so its three memory fields are cleared.
    fi->positions[end + static_cast<unsigned long>(n)].vbytes = nullptr;
    fi->positions[end + static_cast<unsigned long>(n)].vfile = nullptr;
    fi->positions[end + static_cast<unsigned long>(n)].vlen = 0;
    fi->npositions_known += static_cast<unsigned long>(n);
    fi->flags |= FI_VRECORDS;
    return 1;
} catch (...) {
    zkit::report_exception("ZBvirtualFileRecordAppend", ef);
    return 0;
}

// Sorts and trims the caller's recnos array in place, so its contents are changed on return.
// Numbers are those from before the call, and deleting is allowed in single-record formats too.
int ZBvirtualFileRecordDelete(zkit_fileinfo *fi, int n, unsigned long *recnos, ErrorFuncP ef) {
    if (!fi) return 0;
    if (n <= 0) return 1;
    if (!recnos || !editable(fi, false, ef)) return 0;
    const unsigned long count = fi->npositions_known - 1;
    std::sort(recnos, recnos + n);
    unsigned long *end = std::unique(recnos, recnos + n);
    // Duplicates and numbers outside the file are dropped without an error. With 5 records, {4, 2,
    // 2, 9} becomes {2, 4}.
    end = std::remove_if(recnos, end, [count](unsigned long r) { return r == 0 || r > count; });
    const unsigned long m = static_cast<unsigned long>(end - recnos);
    if (m == 0) return 1;
    // The in-memory data of the deleted records is cleared first, because the loop below
    // overwrites their entries.
    for (unsigned long k = 0; k < m; k++) ZBclearVFilePosition(fi, recnos[k] - 1);
    unsigned long write = recnos[0] - 1, k = 0;
    // Moves the kept entries down over the deleted ones, the end entry included. For {2, 4} out of
    // 5 records, indexes 2, 4 and 5 go to 1, 2 and 3, and the count drops from 6 to 4.
    for (unsigned long read = recnos[0] - 1; read < fi->npositions_known; read++) {
        if (k < m && read == recnos[k] - 1) {
            k++;
            continue;
        }
        fi->positions[write++] = fi->positions[read];
    }
    // The slots left over hold copies of entries that moved down, so they are wiped to keep no
    // second pointer to the same bytes.
    for (unsigned long i = write; i < fi->npositions_known; i++) std::memset(&fi->positions[i], 0, sizeof(FilePosition));
    fi->npositions_known = write;
    fi->flags |= FI_VRECORDS;
    // A position behind the new end becomes the end entry; a smaller rc keeps its number.
    if (fi->status.rc > fi->npositions_known) fi->status.rc = fi->npositions_known;
    return 1;
}

// Returns the number of records written, 0 when there are no edits and -1 on failure. Without
// edits the file is only rewound and no output is made, even when a name is given.
long ZBvirtualFileRewrite(zkit_fileinfo *fi, const char *name, ErrorFuncP ef) try {
    if (!fi) return -1;
    if (!(fi->flags & FI_VRECORDS)) {
        ZBrewindFile(fi, 1, ef);
        return 0;
    }
    if (fi->fileclass != FILECLASS_NORMAL || (fi->flags & kPipes) || fi->gzfile || !fi->fp)
        return ZBerror(ef, kErrSpecial), -1;
    const FileExtension *row = zbrec::row_of(fi);
    if (row && (row->flags & kRowNotSequence)) return ZBerror(ef, kErrNotSequence), -1;
    ZBstopFileStatisticsThread(fi);
    // A name equal to the last part of the file's path means the file itself: for "/data/a.sdf"
    // the name "a.sdf" rewrites in place, while "b.sdf" makes a separate file.
    const bool explicit_name = name && *name && last_component(fi->name) != name;
    std::string target;
    zkit_fileinfo *out = nullptr;
    if (explicit_name) {
        target = name;
        out = ZBopenFile(name, "w", nullptr, 0x800, ef);
        if (out && !ZBsetFileFormat(out, fi->fmt, ef)) {
            ZBcloseFile(out, 0);
            out = nullptr;
        }
    } else {
        out = zbfile::create_target(fi, target, ef);
    }
    if (!out) return -1;
    ContextP octx = zbfile::record_context(out);
    // Each file needs its own copies in its own context, so the output's old string is freed and
    // the new one duplicated instead of shared.
    auto copy_text = [&](char *&dst, const char *src) {
        ZBcontextFree(dst, octx);
        dst = src ? ZBdupString(src, octx) : nullptr;
    };
    copy_text(out->writehint.positive_list, fi->writehint.positive_list);
    copy_text(out->writehint.negative_list, fi->writehint.negative_list);
    copy_text(out->writehint.preserve_list, fi->writehint.preserve_list);
    copy_text(out->writehint.eolchars, fi->writehint.eolchars);
    copy_text(out->writehint.sepchars, fi->writehint.sepchars);
    out->haddmode = fi->haddmode;
    ZBprepareAIO(out);
    // An output that is not adopted is closed and removed, and the input
    // rewound, however the rewrite ends.
    zkit::ScopeExit unwritten([&] {
        ZBcloseFile(out, 0);
        unlink(target.c_str());
        ZBrewindFile(fi, 1, nullptr);
    });
    auto fail = [&]() {
        unwritten.run();
        return -1L;
    };
    // The register is what the rewrite follows; rewinding must not empty it.
    const unsigned long known = fi->npositions_known;
    // The records are copied by the format's skip hook; the output is
    // flushed once at the end.
    auto skip = zbrec::hook<zbrec::SkipHook>(fi, FILEHOOK_SKIP);
    if (!skip) return fail();
    long written = 0;
    // Stops before known because the last entry marks the end and is no record.
    for (unsigned long recno = 1; recno < known; recno++) {
        FilePosition &e = fi->positions[recno - 1];
        if (e.vbytes) {
            // The record is copied by skipping over it with out as the copy target. The hook is
            // called directly because ZBskipFile would flush the output after every record.
            if (!ZBprepareVFileRead(&e, ef) || !skip(e.vfile, ef, 1, out)) return fail();
        } else {
            // (a record that cannot be reached fails the rewrite: a file
            // cut short there would lose the records after it)
            if (!ZBpositionFile(fi, recno, ef) || !skip(fi, ef, 1, out)) return fail();
        }
        written++;
        // The output's rc names the record that comes next, so after 2 records it is 3 when the
        // position is registered.
        out->status.rc = static_cast<unsigned long>(written) + 1;
        ZBregisterFile(out, ef);
    }
    ZBsyncAIO(out);
    ZBfinalizeAIO(out);
    ZBflushFile(out);
    // When this fails, FI_VRECORDS is still set on the input, so its edits stay in force while the
    // output is removed.
    if (!zbfile::adopt_written(fi, out, target, !explicit_name)) return fail();
    // Without this the guard would close and unlink the file that has just been adopted.
    unwritten.release();
    fi->flags &= ~FI_VRECORDS;
    return written;
} catch (...) {
    zkit::report_exception("ZBvirtualFileRewrite", ef);
    return -1;
}

// Output here is synchronous: these three calls start and stop nothing, and only their fixed
// results matter to callers.
int ZBprepareAIO(zkit_fileinfo *) { return 0; }
int ZBfinalizeAIO(zkit_fileinfo *) { return 1; }
int ZBshutdownAIO(void) { return 1; }

int ZBsyncAIO(zkit_fileinfo *fi) {
    if (fi && fi->fp) {
        const zb_quiet_pipe quiet(zbfile::item_may_signal(fi, 0, true), fi->fp);
        std::fflush(fi->fp);
    }
    return 1;
}

// Gives 1 only when the stream took all len bytes. They may still sit in its buffer until
// ZBsyncAIO flushes it.
int ZBappendAIO(zkit_fileinfo *fi, const void *data, size_t len) {
    if (!fi || !fi->fp) return 0;
    const zb_quiet_pipe quiet(zbfile::item_may_signal(fi, len), fi->fp);
    return std::fwrite(data, 1, len, fi->fp) == len ? 1 : 0;
}

}  // extern "C"
