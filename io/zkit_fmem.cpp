// Records over texts in memory, directories read as file sets, anonymous
// scratch files, switching an open file between reading and writing, and
// duplicating a reading file so that another thread reads it on its own.
//
// A memory text is served as a mapping: the readers work on it as on a
// mapped file, and nothing is copied.  Compressed texts are spilled into a
// temporary file first: gzip data are decoded in-process, bzip2 data by the
// configured decompressor started without a shell on the spilled file.
// Directory members are plain regular files of the directory itself:
// hidden names, symbolic links and anything that is not a regular file are
// passed over, and a member is kept only when the file opened is the one
// the directory entry named.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "properties/zkit_pstatus_int.h"
#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <rpc/xdr.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using zbfile::kTraceFileio;

// These bits go into the options argument of ZBopenFile. Functions here that turn a text into a
// file clear kOptString first, because the input is no longer a string by then.
constexpr int kOptMolfile = 0x1;
constexpr int kOptTmpFp = 0x10;
constexpr int kOptString = 0x20;
constexpr int kOptStatistics = 0x200;
constexpr int kOptDataName = 0x800;
constexpr uint32_t kRowReopen = 0x800000;      // format must be opened anew
constexpr uint32_t kRowNoStream = 0x8000000;   // records without stream switch
constexpr int kErrMemory = 1;
constexpr int kErrUnidentified = 52;
constexpr int kErrNoDuplicate = 70;
constexpr int kErrInit = 197;

typedef int (*InitHook)(zkit_fileinfo *fi, ErrorFuncP ef);

void set_openmode(zkit_fileinfo *fi, const char *m) {
    std::snprintf(fi->openmode, sizeof fi->openmode, "%s", m);
}

// The state before the first record: records are numbered from 1, lines read from 0.
void reset_status(zkit_fileinfo *fi) {
    fi->status.rc = 1;
    fi->status.lc = 0;
    fi->status.eof = 0;
    fi->status.error = 0;
    fi->status.eor = EOR_REACTION;
}

// The register of a new record: 64 entries, the first at pos.
bool start_register(zkit_fileinfo *fi, int64_t pos, ErrorFuncP ef) {
    if (!ZBgrowFileRegister(fi, 64, ef)) return false;
    ZBinitFilePosition(fi, 0);
    fi->positions[0].lc = 0;
    fi->positions[0].pos = pos;
    fi->positions[0].eor = EOR_REACTION;
    fi->npositions_known = 1;
    return true;
}

// Binds the row of fi->fmt as opening does: scope, init hook, read flags
// and nitro styles.  False after closing the record.
bool bind_row(zkit_fileinfo *fi, ErrorFuncP ef) {
    fi->filetabidx = ZBgetFileFormatIndex(fi->fmt);
    const FileExtension *row = zbrec::row_of(fi);
    zbfile::bind_scope(fi, row);
    if (row) {
        if (auto hook = reinterpret_cast<InitHook>(row->hooks[FILEHOOK_INIT])) {
            // Clearing the error first makes it possible to tell whether the hook left a message
            // of its own. That is asked before the record is closed, and the general error is
            // raised only if the hook was silent.
            ZBresetError(-1);
            if (!hook(fi, ef)) {
                const bool told = ZBhasErrorMessage(-1) != 0;
                ZBcloseFile(fi, 0);
                if (!told) ZBerror(ef, kErrInit);
                return false;
            }
        }
        // Read flags are added to those already set, while the nitro styles are overwritten.
        fi->readhint.rflags |= row->rflags;
        fi->readhint.nitrostyle = static_cast<NitroStyle>(row->nitrostyle);
        fi->writehint.nitrostyle = static_cast<NitroStyle>(0);
    }
    return true;
}

// The length is tested before any byte, so a null pointer with length 0 is not dereferenced.
bool is_gzip(const unsigned char *d, size_t len) { return len >= 2 && d[0] == 0x1F && d[1] == 0x8B; }

bool is_bzip2(const unsigned char *d, size_t len) {
    return len >= 3 && d[0] == 'B' && d[1] == 'Z' && d[2] == 'h';
}

// gzip data: an anonymous temporary stream read through zlib.
zkit_fileinfo *open_gzip_data(const char *data, size_t len, int options, ErrorFuncP ef) {
    FILE *tmp = ZBtmpFILE();
    if (!tmp) return ZBerror(ef, kErrMemory), nullptr;
    // The flush is checked too, since a full disk may show only when the buffered bytes are
    // written out.
    if (std::fwrite(data, 1, len, tmp) != len || std::fflush(tmp) != 0) {
        std::fclose(tmp);
        return ZBerror(ef, kErrMemory), nullptr;
    }
    std::rewind(tmp);
    zkit_fileinfo *fi = ZBopenFile(nullptr, "ro", tmp, (options & ~kOptString) | kOptTmpFp, ef);
    if (!fi) {
        std::fclose(tmp);
        return nullptr;
    }
    fi->flags |= FI_GUNZIP;
    return fi;
}

// bzip2 data: a private temporary file read through the decompressor,
// removed when the record is closed.
zkit_fileinfo *open_bzip2_data(const char *data, size_t len, int options, ErrorFuncP ef) {
    char *name = ZBtmpFileName("zorbek", nullptr, nullptr);
    if (!name) return ZBerror(ef, kErrMemory), nullptr;
    // Without O_CREAT the open succeeds only on a file that already exists under that name, and
    // O_NOFOLLOW refuses a symbolic link in its place.
    const int fd = open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && zbfile::write_all(fd, data, len);
    if (fd >= 0) close(fd);
    zkit_fileinfo *fi = nullptr;
    if (ok) fi = ZBopenFile(name, "ro", nullptr, (options & ~kOptString) | kOptDataName, ef);
    // The file is removed by hand here because the delete-on-close flag is set only on a record
    // that was opened. The memory error is raised for a failed write; a failed open was already
    // given ef.
    if (!fi) {
        unlink(name);
        ZBfree(name);
        if (!ok) ZBerror(ef, kErrMemory);
        return nullptr;
    }
    ZBfree(name);
    fi->flags |= FI_BUNZIP2 | FI_DELETE_ON_CLOSE;
    return fi;
}

// A null source is a success with a null copy; false means that duplicating failed. The old value
// of dst is overwritten without being freed, so the caller has to release it first.
bool copy_text(char *&dst, const char *src, ContextP ctx) {
    dst = nullptr;
    if (!src) return true;
    dst = ZBdupString(src, ctx);
    return dst != nullptr;
}

// The read hint's texts copied into ctx; the filter tree stays with the
// source (the search layer builds its own).
bool copy_readhint(ReadHint *dst, const ReadHint *src, ContextP ctx) {
    ZBfreeReadHint(dst, ctx);
    ReadHint copy = *src;
    copy.filter = nullptr;
    // This list and the next must stay parallel. A text member missing from them would leave
    // source and duplicate sharing one pointer, which both would later free.
    char **texts[] = {&copy.ignore_list, &copy.nullstring, &copy.substructurescreenproperty,
                      &copy.similarityproperty, &copy.superstructurescreenproperty,
                      &copy.reactionscreenproperty, &copy.filtertext};
    const char *from[] = {src->ignore_list, src->nullstring, src->substructurescreenproperty,
                          src->similarityproperty, src->superstructurescreenproperty,
                          src->reactionscreenproperty, src->filtertext};
    bool ok = true;
    // The copy stands before "&& ok" so that it runs even after a failure. Skipping the rest would
    // leave pointers into the source, and closing the duplicate would free them.
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) ok = copy_text(*texts[i], from[i], ctx) && ok;
    *dst = copy;
    return ok;
}

// What a duplicate takes over from its source.
bool take_over(zkit_fileinfo *dup, const zkit_fileinfo *src) {
    ContextP ctx = zbfile::record_context(dup);
    bool ok = true;
    WriteHint wh{};
    // The new hint is built before the old one is freed, so a failure leaves the duplicate's own
    // hint intact.
    if (ZBcopyWriteHint(&wh, &src->writehint, ctx)) {
        ZBfreeWriteHint(&dup->writehint, ctx);
        dup->writehint = wh;
    } else {
        ok = false;
    }
    ok = copy_readhint(&dup->readhint, &src->readhint, ctx) && ok;
    // Frees the text the duplicate got when it was opened, then copies the source's, in the same
    // context.
    auto replace = [&](char *&dst, const char *s) {
        ZBcontextFree(dst, ctx);
        ok = copy_text(dst, s, ctx) && ok;
    };
    replace(dup->parameters, src->parameters);
    replace(dup->originalname, src->originalname);
    replace(dup->style, src->style);
    replace(dup->authorization, src->authorization);
    replace(dup->templatefile, src->templatefile);
    dup->timeout = src->timeout;
    dup->paper = src->paper;
    dup->pagecount = src->pagecount;
    dup->width = src->width;
    dup->height = src->height;
    dup->bondlength = src->bondlength;
    dup->fontsize = src->fontsize;
    dup->orientation = src->orientation;
    dup->dpi = src->dpi;
    dup->maxblobsize = src->maxblobsize;
    dup->haddmode = src->haddmode;
    // The duplicate opens the template itself, so that the two records do not share one stream
    // position.
    if (dup->templatefile && *dup->templatefile) dup->templatefp = std::fopen(dup->templatefile, "re");
    dup->table_callback_func = src->table_callback_func;
    dup->table_auxinfo = src->table_auxinfo;
    ok = zbfile::copy_maildata(&dup->maildata, &src->maildata, ctx) && ok;
    ok = zbfile::copy_wwwdata(dup, src->wwwdata) && ok;
    // The stream key comes from the password again; without one it is cleared.
    uint32_t schedule[ZB_RC4KEY_SIZE / sizeof(uint32_t)];
    const char *passwd = dup->wwwdata ? dup->wwwdata->passwd : nullptr;
    rc4ExpandKey(schedule, reinterpret_cast<const unsigned char *>(passwd), -1);
    std::memcpy(dup->rc4key, schedule, sizeof dup->rc4key);
    // The local key schedule is erased once copied, so that it does not linger on the stack.
    zbfile::wipe(schedule, sizeof schedule);
    if (src->mfp && dup->mfp) {
        // The file object's own values live in its cells, described by its
        // property list.
        zkit_molfile *d = dup->mfp, *s = src->mfp;
        auto *dobj = reinterpret_cast<zkit_chemobj *>(d);
        // The order matters: the property list defines the slots, the column must be large enough
        // for them, and only then can the data be copied. The chain stops at the first step that
        // fails.
        ok = ZBdupPropDescription(&d->f, &s->f, d->context, nullptr) &&
             ZBenlargePropColumn(dobj, nullptr, zb10::nslots(&d->f), nullptr) &&
             ZBdupChemobjData(dobj, reinterpret_cast<zkit_chemobj *>(s), d->context, nullptr) && ok;
    }
    if (src->stringout) {
        // The context is the one append_memory uses, so the buffer can be grown there later. The
        // nonzero allocation set below marks it as the record's own.
        ContextP octx = dup->mfp ? dup->mfp->context : nullptr;
        dup->stringout = static_cast<char *>(ZBcontextMalloc(src->stringoutlen + 1, octx));
        if (dup->stringout) {
            std::memcpy(dup->stringout, src->stringout, src->stringoutlen);
            dup->stringout[src->stringoutlen] = '\0';
            dup->stringoutlen = src->stringoutlen;
            dup->stringoutalloc = src->stringoutlen + 1;
        } else {
            ok = false;
        }
    }
    return ok;
}

// The source's register entries (positions only) copied into the
// duplicate, so that positioning it is a seek.
void copy_register(zkit_fileinfo *dup, zkit_fileinfo *src) {
    const bool shared = (src->flags & FI_SHAREDREGISTER) != 0;
    if (shared) ZBmutexLock(&src->positions_mux);
    const unsigned long n = src->npositions_known;
    if (n > 1 && src->positions && !(src->flags & FI_VRECORDS) && ZBgrowFileRegister(dup, n, nullptr)) {
        for (unsigned long i = 0; i < n; i++) {
            FilePosition &e = dup->positions[i];
            // Clearing the whole entry first keeps any member not copied below from holding old
            // contents.
            std::memset(&e, 0, sizeof e);
            e.lc = src->positions[i].lc;
            e.pos = src->positions[i].pos;
            e.eor = src->positions[i].eor;
        }
        dup->npositions_known = n;
    }
    if (shared) ZBmutexUnlock(&src->positions_mux);
}

}  // namespace

// A write may take only part of the data: if 4096 of 10,000 bytes are accepted, the loop goes on
// with the other 5904. An interrupted call is repeated, and a result of 0 counts as failure so
// that the loop cannot spin.
bool zbfile::write_all(int fd, const char *data, size_t len) {
    while (len) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

extern "C" {

// For reading, data is the text itself and must stay valid as long as the record, unless it was
// compressed and thus spilled to a file. For writing, data is only the name of the record, and
// output gathers in memory.
zkit_fileinfo *ZBopenMemoryString(const char *data, size_t len, int options, const char *mode,
                                  FileFormat fmt, ErrorFuncP ef) {
    if (!mode || !*mode) mode = "r";
    // Opening's own string mode "s" reads as well.
    const bool reading = mode[0] == 'r' || mode[0] == 's';
    // A null pointer with length 0 passes as an empty text.
    if (reading && !data && len) return ZBerror(ef, kErrUnidentified, "memory"), nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    if (reading && is_gzip(bytes, len)) return open_gzip_data(data, len, options, ef);
    if (reading && is_bzip2(bytes, len)) return open_bzip2_data(data, len, options, ef);
    zkit_fileinfo *fi = ZBnewFileInfo(options & kOptMolfile, ef);
    if (!fi) return nullptr;
    ContextP ctx = zbfile::record_context(fi);
    set_openmode(fi, mode);
    // No file stands behind the record, so device and inode get fixed markers.
    fi->device = static_cast<dev_t>(-1);
    fi->inode = static_cast<ino_t>(0xFFFFFFFFu);
    if (reading) {
        fi->opentime = fi->mtime = fi->ctime = std::time(nullptr);
        fi->statmode = 0444;
        char name[48];
        std::snprintf(name, sizeof name, "(%p)", static_cast<const void *>(data));
        fi->name = ZBdupString(name, ctx);
        fi->originalname = ZBdupString(name, ctx);
        // Null data are replaced by an empty string, so mapaddr is set for every text read this
        // way. ZBdupFile relies on that: it knows a memory record by a mapping without a stream.
        fi->mapaddr = fi->mapptr = const_cast<char *>(data ? data : "");
        fi->maplen = len;
        fi->startlength = static_cast<int64_t>(len);
        fi->flags |= FI_SEEKABLE | FI_READ;
    } else {
        fi->statmode = 0666;
        fi->name = ZBdupString(data ? data : "", ctx);
        fi->originalname = ZBdupString(data ? data : "", ctx);
        fi->startlength = 0;
        fi->flags |= FI_SEEKABLE | FI_WRITE;
    }
    if (!fi->name || !fi->originalname) {
        ZBcloseFile(fi, 0);
        return ZBerror(ef, kErrMemory), nullptr;
    }
    // A format given by the caller is taken without looking at the data. A record for writing may
    // stay without a format, in which case no row is bound.
    if (fmt) {
        fi->fmt = fmt;
    } else if (reading) {
        if (!ZBdetermineFileFormat(fi, ef)) {
            ZBcloseFile(fi, 0);
            ZBerror(ef, kErrUnidentified, "memory");
            return nullptr;
        }
    }
    // There is no close here because bind_row has already closed the record when it fails.
    if (fi->fmt && !bind_row(fi, ef)) return nullptr;
    ZBupdateFileXDR(fi);
    // Where the first record starts: the read pointer, less what the
    // module's initialisation read ahead and gave back.
    int64_t start = 0;
    if (reading) {
        // If initialisation moved the pointer on by 100 bytes and 40 of them are still pending,
        // the first record starts at offset 60.
        start = fi->mapptr - fi->mapaddr - zbfile::pending_bytes(fi);
        if (start < 0) start = 0;
    }
    if (!start_register(fi, start, ef)) {
        ZBcloseFile(fi, 0);
        return nullptr;
    }
    ZBtrace(kTraceFileio, 0, "memory file open, format %d", fi->fmt);
    return fi;
}

// Until the delete-on-close flag is set, this function must remove the file itself. The flag also
// tells ZBtoggleFile to empty the file when it goes back to writing.
zkit_fileinfo *ZBscratchFile(int options, ErrorFuncP ef) {
    char *name = ZBtmpFileName("zorbek", nullptr, nullptr);
    if (!name) return ZBerror(ef, kErrMemory), nullptr;
    zkit_fileinfo *fi = ZBopenFile(name, "w", nullptr, options | kOptDataName, ef);
    if (!fi) {
        unlink(name);
        ZBfree(name);
        return nullptr;
    }
    fi->flags |= FI_DELETE_ON_CLOSE;
    fi->fsubtype = FILE_MOLECULE;
    ZBsetFileFormat(fi, FILE_ZBIN, ef);
    ZBfree(name);
    return fi;
}

// Adds each usable file to the set of master. Without a master the first file is opened twice, one
// record standing for the set and the other serving as its first member. Files that cannot be
// opened are passed over without a message.
zkit_fileinfo *ZBopenDirectory(zkit_fileinfo *master, const char *path, int options, ErrorFuncP ef) try {
    if (!path) return nullptr;
    DIR *dir = opendir(path);
    if (!dir) return nullptr;
    // Closes the directory on each way out, exceptions included; the run call after the loop does
    // so early on the normal path.
    zkit::ScopeExit closed([dir] { closedir(dir); });
    const int dfd = dirfd(dir);
    options = (options | kOptDataName) & ~kOptStatistics;
    while (dirent *e = readdir(dir)) {
        // This also drops the entries "." and "..".
        if (e->d_name[0] == '.') continue;
        struct stat st;
        // The entry is examined relative to the directory already open, so renaming the path
        // meanwhile does not lead elsewhere.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string full = path;
        // Both "/data" and "/data/" lead to "/data/a.sdf" for the member a.sdf.
        if (full.empty() || full.back() != '/') full += '/';
        full += e->d_name;
        zbfile::SetMemberOpen opening;
        zkit_fileinfo *member = ZBopenFile(full.c_str(), "r", nullptr, options, nullptr);
        if (!member) continue;
        // Replaced by a link or another file after it was looked at: passed over.
        if (member->fileclass == FILECLASS_NORMAL && !(member->flags & (FI_BUNZIP2 | FI_GUNZIP | FI_UCS2)) &&
            (member->device != st.st_dev || member->inode != st.st_ino)) {
            ZBcloseFile(member, 0);
            continue;
        }
        if (!master) {
            master = member;
            member = ZBopenFile(full.c_str(), "r", nullptr, options, nullptr);
            // The master now exists without a set; the next file that opens becomes the first
            // member.
            if (!member) continue;
        }
        if (!master->fileset) {
            master->fileset = ZBnewFileSet(10, ef);
            if (!master->fileset) {
                ZBcloseFile(member, 0);
                break;
            }
            master->fileset->fimaster = master;
        }
        FileSetP set = master->fileset;
        if (!ZBappendFileSet(set, full.c_str(), 0, ef)) {
            ZBcloseFile(member, 0);
            break;
        }
        // The append put the new name last, so the opened record belongs in slot nfiles - 1.
        set->fi[set->nfiles - 1] = member;
        member->fileset = set;
    }
    closed.run();
    if (master && !master->fileset) {
        // A lone first file without a member cannot stand for the set.
        ZBcloseFile(master, 0);
        return nullptr;
    }
    return master;
} catch (...) {
    zkit::report_exception("ZBopenDirectory", ef);
    return nullptr;
}

// Switches the direction of the same record, so pointers to it stay valid. Returns 0 when the
// switch is refused. Writing to reading rewinds to the first record; reading to writing continues
// at the end, except for delete-on-close files, which are emptied.
int ZBtoggleFile(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi) return 0;
    const FileExtension *row = zbrec::row_of(fi);
    const uint32_t rowflags = row ? row->flags : 0;
    if (!fi->fp && !(rowflags & kRowNoStream)) return 0;
    // The thread is stopped before flags, stream or register change beneath it.
    ZBstopFileStatisticsThread(fi);
    if (fi->flags & FI_WRITE) {
        if (!(fi->flags & FI_SEEKABLE)) return 0;
        if (fi->fileclass == FILECLASS_FTPSTREAM || (rowflags & kRowReopen)) {
            if (!fi->name) return 0;
            // Flushing first lets the newly opened reader see everything written so far.
            ZBflushFile(fi);
            zkit_fileinfo *n = ZBopenFile(fi->name, "r", nullptr, kOptDataName, ef);
            if (!n) return 0;
            // The state of the new record moves into fi, and what remains in n is closed, so the
            // caller keeps its pointer.
            ZBtransferFileData(fi, n);
            ZBcloseFile(n, 0);
            return 1;
        }
        if (fi->fileclass != FILECLASS_NORMAL && !(rowflags & kRowNoStream)) return 0;
        ZBflushFile(fi);
        // Remembered now because the mode is overwritten three lines on.
        const bool appended = fi->openmode[0] == 'a';
        fi->flags = (fi->flags & ~FI_WRITE) | FI_READ;
        set_openmode(fi, "r");
        if (!ZBrewindFile(fi, 0, ef)) return 0;
        struct stat st;
        const bool sized = fi->fp && fstat(fileno(fi->fp), &st) == 0;
        // After appending, the register is cut back to its first entry and no longer counts as
        // complete, so that record positions are found again from the file.
        if (appended && sized && st.st_size > 0 && !(rowflags & kRowNoStream)) {
            if (ZBgrowFileRegister(fi, 1, ef)) {
                ZBinitFilePosition(fi, 0);
                fi->positions[0].eor = EOR_REACTION;
                fi->npositions_known = 1;
                fi->flags &= ~FI_REGISTERCOMPLETE;
            }
        }
        fi->startlength = sized ? static_cast<int64_t>(st.st_size) : 0;
        // An empty file is not mapped, as a mapping of length 0 is an error.
        if (fi->fp && fi->startlength > 0) ZBmapFile(fi, fi->startlength);
        reset_status(fi);
        if (fi->fp) clearerr(fi->fp);
        return 1;
    }
    if (!(fi->flags & FI_READ) || !(fi->flags & FI_SEEKABLE) || (fi->flags & FI_READONLY)) return 0;
    if (fi->fileclass == FILECLASS_FTPSTREAM || (rowflags & kRowReopen) ||
        fi->indexinfo.nreadidx > 0) {
        // Records chosen through an index are extended in the index, so its file is opened for
        // appending rather than the data file.
        const char *again = fi->indexinfo.nreadidx > 0 && fi->indexinfo.idxfile ? fi->indexinfo.idxfile
                                                                                 : fi->name;
        if (!again) return 0;
        ZBunmapFile(fi, 1);
        zkit_fileinfo *n = ZBopenFile(again, "a", nullptr, kOptDataName, ef);
        if (!n) return 0;
        ZBtransferFileData(fi, n);
        ZBcloseFile(n, 0);
        return 1;
    }
    if (fi->fileclass != FILECLASS_NORMAL && !(rowflags & kRowNoStream)) return 0;
    if (fi->fp && fi->gzfile) return 0;
    // Count first, so that records appended later are numbered on.
    const bool scratch = (fi->flags & FI_DELETE_ON_CLOSE) != 0;
    // Counting needs the record still in its reading state, hence before the mapping goes and the
    // flags change. A delete-on-close file loses its contents anyway and is not counted.
    long records = 0;
    if (!scratch && fi->fp) {
        records = ZBcountFileRecords(fi, -1, nullptr);
        if (records < 0) records = 0;
    }
    ZBunmapFile(fi, 1);
    // A mode with "+" already permits writing, and its stream is kept.
    if (fi->fp && !std::strchr(fi->openmode, '+') && fi->openmode[0] == 'r') {
        // Opened for reading only: the file is opened anew for writing,
        // and only when the name still leads to the same file.
        if (!fi->name) return ZBmapFile(fi, fi->startlength), 0;
        const int fd = open(fi->name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        FILE *nfp = nullptr;
        // A file renamed over the old name has another inode and is refused. In that case the
        // descriptor is closed, the mapping restored, and the record goes on reading.
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == fi->device && st.st_ino == fi->inode)
            nfp = fdopen(fd, "r+b");
        if (!nfp) {
            if (fd >= 0) close(fd);
            ZBmapFile(fi, fi->startlength);
            return 0;
        }
        // The old stream is given up only once its replacement exists, so earlier failures leave
        // the record usable.
        std::fclose(fi->fp);
        fi->fp = nfp;
        // The XDR handle was made for the stream just closed and must go with it; ZBupdateFileXDR
        // is called at the end for the new one.
        if (fi->xdr) {
            XDR_DESTROY(fi->xdr);
            ZBfree(fi->xdr);
            fi->xdr = nullptr;
            fi->flags &= ~FI_XDR;
        }
    }
    fi->flags = (fi->flags & ~(FI_READ | FI_WRITE)) | FI_WRITE;
    reset_status(fi);
    if (scratch) {
        if (fi->fp) {
            std::fflush(fi->fp);
            // Truncating does not move the file offset. Without the seek, the next write would
            // land at the old position and leave a gap of zero bytes before it.
            fseeko(fi->fp, 0, SEEK_SET);
            if (ftruncate(fileno(fi->fp), 0) != 0) return 0;
        }
        fi->stringoutlen = 0;
        if (fi->stringout) fi->stringout[0] = '\0';
        fi->npositions_known = fi->positions ? 1 : 0;
        if (fi->positions) ZBinitFilePosition(fi, 0);
        fi->flags &= ~FI_REGISTERCOMPLETE;
        set_openmode(fi, "w");
        fi->startlength = 0;
    } else {
        if (fi->fp) fseeko(fi->fp, 0, SEEK_END);
        if (fi->xdr) fi->xdr->x_op = XDR_ENCODE;
        struct stat st;
        fi->startlength = fi->fp && fstat(fileno(fi->fp), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        set_openmode(fi, "a");
        // With 3 records counted, positions[3] is where record 4 begins, so the entry must be
        // known. Its line count and separator state become the current ones, and numbering goes on
        // at 4.
        if (records > 0 && fi->positions && static_cast<unsigned long>(records) < fi->npositions_known) {
            const FilePosition &last = fi->positions[records];
            fi->status.rc = static_cast<unsigned long>(records) + 1;
            fi->status.lc = last.lc;
            fi->status.eor = last.eor;
        }
    }
    ZBupdateFileXDR(fi);
    return 1;
}

// Opens the source a second time, copies its settings and moves to the same record, so the two can
// be read independently. Records being written and pipes are refused, as they cannot be opened
// again at the same place. On failure the duplicate is closed and the source keeps its position.
zkit_fileinfo *ZBdupFile(zkit_fileinfo *fi, int options, ErrorFuncP ef) {
    if (!fi) return nullptr;
    if (fi->openmode[0] == 'w' || fi->openmode[0] == 'a' || fi->fileclass == FILECLASS_POPEN ||
        (fi->flags & FI_WRITE))
        return ZBerror(ef, kErrNoDuplicate), nullptr;
    if (fi->mfp) options |= kOptMolfile;
    // The duplicate is opened by name or from the mapping, so options describing a string or a
    // temporary stream do not apply.
    options &= ~(kOptString | kOptTmpFp);
    zkit_fileinfo *dup = nullptr;
    if (!fi->fp && fi->mapaddr && !fi->fileset) {
        // Both records then serve the same memory, which has to outlive the longer-lived of them.
        dup = ZBopenMemoryString(fi->mapaddr, fi->maplen, options, "r", fi->fmt, ef);
    } else if (fi->indexinfo.nreadidx > 0 && fi->indexinfo.idxfile) {
        dup = ZBopenFile(fi->indexinfo.idxfile, "r", nullptr, options | kOptDataName, ef);
    } else {
        if (!fi->name || (fi->fileclass != FILECLASS_NORMAL && fi->fileclass != FILECLASS_FTPSTREAM))
            return ZBerror(ef, kErrNoDuplicate), nullptr;
        const char *mode = fi->openmode[0] ? fi->openmode : "r";
        dup = ZBopenFile(fi->name, mode, nullptr, options | kOptDataName, ef);
    }
    if (!dup) return nullptr;
    // The format bound to the source wins over the one found on opening, for instance when it had
    // been set by hand.
    if (dup->fmt != fi->fmt && fi->fmt) ZBsetFileFormat(dup, fi->fmt, ef);
    if (!take_over(dup, fi)) {
        ZBcloseFile(dup, 0);
        return ZBerror(ef, kErrMemory), nullptr;
    }
    // Only a set's master is duplicated as a set; a member is duplicated as a single file.
    if (FileSetP set = fi->fileset; set && set->fimaster == fi) {
        // A multipart mail opened again has split itself into a set of its
        // own part files; other masters get their members opened again.
        if (!zbfile::is_set_master(dup)) {
            FileSetP copy = ZBnewFileSet(set->nfilesalloc, ef);
            if (!copy) {
                ZBcloseFile(dup, 0);
                return nullptr;
            }
            copy->fimaster = dup;
            dup->fileset = copy;
            for (int i = 0; i < set->nfiles; i++) {
                zkit_fileinfo *m = set->fi[i];
                // One member without a name fails the whole duplicate, since a gap would shift the
                // record numbers that follow.
                if (!m || !m->name || !ZBappendFileSet(copy, m->name, 1, ef)) {
                    ZBcloseFile(dup, 0);
                    return nullptr;
                }
            }
        }
        dup->status = fi->status;
        dup->fileset->curslot = 0;
        const unsigned long target = fi->status.rc;
        // The copied status claims the source's record, but the new set stands at its first file.
        // It is therefore put back to record 1 before positioning moves it to the target.
        dup->status.rc = 1;
        dup->status.eof = 0;
        dup->status.lc = 0;
        if (target > 1 && !ZBpositionFile(dup, target, ef)) {
            ZBcloseFile(dup, 0);
            return nullptr;
        }
        return dup;
    }
    copy_register(dup, fi);
    // Record 1 needs no positioning, as a freshly opened file already stands there.
    if (fi->status.rc > 1 && !ZBpositionFile(dup, fi->status.rc, ef)) {
        ZBcloseFile(dup, 0);
        return nullptr;
    }
    return dup;
}

// The context argument is not used. The result lives inside the duplicated record.
zkit_molfile *ZBdupMolfile(zkit_molfile *mf, ContextP, ErrorFuncP ef) {
    if (!mf) return nullptr;
    // A source whose register is shared asks for the statistics option on the duplicate as well.
    const int options = (mf->fi.flags & FI_SHAREDREGISTER) ? (kOptMolfile | kOptStatistics) : kOptMolfile;
    zkit_fileinfo *dup = ZBdupFile(&mf->fi, options, ef);
    if (!dup) return nullptr;
    if (!dup->mfp) {
        ZBcloseFile(dup, 0);
        return nullptr;
    }
    return dup->mfp;
}

}  // extern "C"
