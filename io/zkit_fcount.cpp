// Counting the records of a file, the statistics thread that fills the
// record register in the background, rewinding every kind of open file,
// and deleting records by writing the file anew.
//
// The statistics thread reads a duplicate of the file with its own stream,
// so the caller's position never moves; the only state it shares is the
// caller's register, written only under the register mutex.  The caller
// learns that the register is complete when it waits for the thread.
//
// Deleting writes the kept records into a new file created exclusively
// beside the old one, which then replaces the old name in one rename: a
// failure at any step leaves the original file as it was.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <rpc/xdr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zbfile::kTraceFileio;

constexpr int kErrReadError = 29;
constexpr int kErrNoRewind = 32;
constexpr int kErrReopen = 76;
constexpr int kErrSeek = 101;
constexpr int kErrNoMoreFiles = 188;
constexpr uint32_t kRowNotSequence = 0x80000;
constexpr uint64_t kReadFollow = 0x2;
constexpr size_t kNameMax = 4094;
constexpr uint32_t kPipes = FI_GUNZIP | FI_BUNZIP2 | FI_UCS2;

using RewindHook = int (*)(zkit_fileinfo *, ErrorFuncP);
using DeleteHook = long (*)(zkit_fileinfo *, unsigned long, unsigned long *, int, ErrorFuncP);

const char *base_name(const zkit_fileinfo *fi) {
    const char *n = fi->name ? fi->name : "";
    const char *slash = std::strrchr(n, '/');
    return slash ? slash + 1 : n;
}

void reset_status(zkit_fileinfo *fi, int resetindex) {
    fi->status.rc = 1;
    fi->status.lc = 0;
    fi->status.eof = 0;
    fi->status.error = 0;
    fi->status.eor = EOR_REACTION;
    fi->reagentcount = fi->productcount = 0;
    if (resetindex && fi->indexinfo.nreadidx > 0) fi->indexinfo.rc = 1;
}

void empty_register(zkit_fileinfo *fi) {
    ZBstopFileStatisticsThread(fi);
    fi->npositions_known = 0;
    fi->flags &= ~FI_REGISTERCOMPLETE;
}

void discard_ahead(zkit_fileinfo *fi) {
    if (fi->ahead_buf) fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
    fi->nunget = 0;
}

// Reads and drops n bytes of a pipe.
void drop_bytes(zkit_fileinfo *fi, int64_t n) {
    while (n-- > 0)
        if (ZBgetFileChar(fi, 0) == EOF) return;
}

bool stat_thread_running(const zkit_fileinfo *fi) {
    return (fi->flags & FI_SHAREDREGISTER) && fi->stat_fi;
}

bool rewind_stream(zkit_fileinfo *fi, ErrorFuncP ef) {
    const char m = fi->openmode[0];
    discard_ahead(fi);
    if (m == 'a') {
        if (fi->fp) {
            clearerr(fi->fp);
            const int64_t start = fi->positions && fi->npositions_alloc ? fi->positions[0].pos : 0;
            if (fseeko(fi->fp, static_cast<off_t>(start), SEEK_SET) != 0)
                return ZBerror(ef, kErrSeek, base_name(fi)), false;
        }
    } else {
        if (fi->gzfile) {
            gzFile g = reinterpret_cast<gzFile>(fi->gzfile);
            if (gzrewind(g) != 0) return ZBerror(ef, kErrSeek, base_name(fi)), false;
            if (fi->headersize > 0 && gzseek(g, static_cast<z_off_t>(fi->headersize), SEEK_SET) < 0)
                return ZBerror(ef, kErrSeek, base_name(fi)), false;
        } else if (fi->fp) {
            clearerr(fi->fp);
            const int64_t to = m == 'w' && fi->positions && fi->npositions_alloc ? fi->positions[0].pos
                                                                                 : fi->headersize;
            if (fseeko(fi->fp, static_cast<off_t>(to), SEEK_SET) != 0)
                return ZBerror(ef, kErrSeek, base_name(fi)), false;
        }
        if (fi->mapaddr) {
            const size_t h = fi->headersize > 0 ? static_cast<size_t>(fi->headersize) : 0;
            fi->mapptr = fi->mapaddr + std::min(h, fi->maplen);
        }
    }
    if (m == 'w' || m == 'a') {
        const int64_t start = fi->positions && fi->npositions_alloc ? fi->positions[0].pos : 0;
        empty_register(fi);
        if (fi->fp) {
            std::fflush(fi->fp);
            if (ftruncate(fileno(fi->fp), static_cast<off_t>(start)) != 0)
                return ZBerror(ef, kErrSeek, base_name(fi)), false;
            fseeko(fi->fp, static_cast<off_t>(start), SEEK_SET);
        } else if (fi->stringout) {
            fi->stringoutlen = 0;
            fi->stringout[0] = '\0';
        }
    }
    return true;
}

// A new file "name#", "name##" ... created exclusively with the mode of
// the original and opened for writing in the original's format.
zkit_fileinfo *create_beside(zkit_fileinfo *fi, std::string &target, ErrorFuncP ef) {
    if (!fi->name) return nullptr;
    target = fi->name;
    const mode_t mode = (fi->statmode & 07777) ? (fi->statmode & 07777) : 0644;
    int fd = -1;
    for (;;) {
        target += '#';
        if (target.size() > kNameMax) return nullptr;
        fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) break;
        if (errno != EEXIST) return nullptr;
    }
    fchmod(fd, mode);
    struct stat made;
    fstat(fd, &made);
    zkit_fileinfo *out = nullptr;
    {
        zbfile::MadeFileOpen made_now;
        out = ZBopenFile(target.c_str(), "w", nullptr, 0x800, ef);
    }
    close(fd);
    if (!out || out->device != made.st_dev || out->inode != made.st_ino) {
        if (out) ZBcloseFile(out, 0);
        unlink(target.c_str());
        return nullptr;
    }
    if (!ZBsetFileFormat(out, fi->fmt, ef)) {
        ZBcloseFile(out, 0);
        unlink(target.c_str());
        return nullptr;
    }
    out->fsubtype = fi->fsubtype;
    return out;
}

void drop_target(zkit_fileinfo *out, const std::string &target) {
    ZBcloseFile(out, 0);
    unlink(target.c_str());
}

}  // namespace

namespace zbfile {

// The written target takes the place of fi: the target's contents go into
// fi, the target file replaces the old name (keep_name) and the old
// stream is closed.  False, with both files untouched, when the target
// could not take all that was written to it (a full disk, a size limit)
// or the rename fails.
bool adopt_written(zkit_fileinfo *fi, zkit_fileinfo *out, const std::string &target, bool keep_name) {
    ZBflushFile(out);
    if (out->fp && std::ferror(out->fp)) return false;
    if (out->fp && fsync(fileno(out->fp)) != 0 && errno != EINVAL) return false;
    if (keep_name && fi->name && rename(target.c_str(), fi->name) != 0) return false;
    const bool readable = (fi->flags & FI_READ) != 0;
    ZBtransferFileData(fi, out);
    if (keep_name) std::swap(fi->name, out->name);
    ZBcloseFile(out, 0);
    fi->flags |= FI_REGISTERCOMPLETE;
    struct stat st;
    if (fi->fp && fstat(fileno(fi->fp), &st) == 0) {
        fi->statmode = st.st_mode;
        fi->device = st.st_dev;
        fi->inode = st.st_ino;
        fi->mtime = st.st_mtime;
    }
    if (readable) ZBtoggleFile(fi, nullptr);
    return true;
}

zkit_fileinfo *create_target(zkit_fileinfo *fi, std::string &target, ErrorFuncP ef) {
    return create_beside(fi, target, ef);
}

}  // namespace zbfile

extern "C" {

long ZBgetKnownFileRecordCount(zkit_fileinfo *fi) {
    if (!fi) return 0;
    if (zbfile::is_set_master(fi)) {
        long n = 0;
        for (int i = 0; i < fi->fileset->nfiles; i++)
            if (zkit_fileinfo *m = fi->fileset->fi[i]) n += ZBgetKnownFileRecordCount(m);
        return n;
    }
    const bool shared = (fi->flags & FI_SHAREDREGISTER) != 0;
    if (shared) ZBmutexLock(&fi->positions_mux);
    const long n = fi->npositions_known ? static_cast<long>(fi->npositions_known - 1) : 0;
    if (shared) ZBmutexUnlock(&fi->positions_mux);
    return n;
}

int ZBtransferFilePositionData(zkit_fileinfo *copy, unsigned long from) {
    if (!copy || !copy->parent_fi) return 0;
    zkit_fileinfo *parent = copy->parent_fi;
    ZBmutexLock(&parent->positions_mux);
    int ok = 1;
    const unsigned long n = copy->npositions_known;
    if (n > parent->npositions_known) {
        // Grown here, under the lock: the parent's status belongs to its
        // own thread.
        if (n > parent->npositions_alloc || !parent->positions) {
            unsigned long cap = parent->npositions_alloc * 2;
            if (cap < n) cap = n;
            auto *p = static_cast<FilePosition *>(
                ZBcontextRealloc(parent->positions, cap * sizeof(FilePosition), zbfile::record_context(parent)));
            if (p) {
                std::memset(p + parent->npositions_alloc, 0,
                            (cap - parent->npositions_alloc) * sizeof(FilePosition));
                parent->positions = p;
                parent->npositions_alloc = cap;
            } else {
                ok = 0;
            }
        }
        if (ok) {
            for (unsigned long i = from; i < n; i++) {
                FilePosition &e = parent->positions[i];
                e.lc = copy->positions[i].lc;
                e.pos = copy->positions[i].pos;
                e.eor = copy->positions[i].eor;
                e.vlen = 0;
                e.vbytes = nullptr;
                e.vfile = nullptr;
                e.flags = 0;
            }
            parent->npositions_known = n;
        }
    }
    ZBmutexUnlock(&parent->positions_mux);
    return ok;
}

void *ZBrunStatisticsThread(void *arg) {
    auto *copy = static_cast<zkit_fileinfo *>(arg);
    if (!copy) return nullptr;
    unsigned long from = 0, skipped = 0;
    bool complete = true;
    for (;;) {
        if (!ZBpositionFile(copy, copy->status.rc + 1, nullptr)) break;
        if (__atomic_load_n(&copy->stat_stop, __ATOMIC_ACQUIRE)) {
            complete = false;
            break;
        }
        skipped++;
        const unsigned long rc = copy->status.rc;
        if (rc == 16 || rc == 64 || rc == 512 || rc % 1024 == 0) {
            const bool ok = copy->parent_fi && ZBtransferFilePositionData(copy, from);
            from = skipped;
            if (!ok) {
                complete = false;
                break;
            }
        }
    }
    if (skipped > from && copy->parent_fi && !ZBtransferFilePositionData(copy, from)) complete = false;
    return complete ? copy : nullptr;
}

int ZBstartFileStatisticsThread(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi || fi->stat_fi) return 0;
    if (!(fi->flags & FI_SEEKABLE) || !(fi->flags & FI_READ) ||
        (fi->flags & (FI_SIDECAR | FI_REGISTERCOMPLETE | FI_WRITE)) || fi->fileclass != FILECLASS_NORMAL ||
        !fi->fp || fi->gzfile || zbfile::is_set_master(fi))
        return 0;
    // The thread grows the register; a memory pool of the record is not
    // shared between threads.
    if (zbfile::record_context(fi)) return 0;
    zkit_fileinfo *copy = ZBdupFile(fi, 0, ef);
    if (!copy) return 0;
    copy->parent_fi = fi;
    copy->stat_stop = 0;
    fi->stat_fi = copy;
    fi->flags |= FI_SHAREDREGISTER;
    if (pthread_create(&fi->stat_tid, nullptr, ZBrunStatisticsThread, copy) != 0) {
        fi->flags &= ~FI_SHAREDREGISTER;
        fi->stat_fi = nullptr;
        ZBclearThreadHandle(&fi->stat_tid);
        ZBcloseFile(copy, 0);
        return 0;
    }
    return 1;
}

int ZBwaitFileStatisticsThread(zkit_fileinfo *fi) {
    if (!fi || !(fi->flags & FI_SHAREDREGISTER) || !fi->stat_fi) return 0;
    void *result = nullptr;
    pthread_join(fi->stat_tid, &result);
    zkit_fileinfo *copy = fi->stat_fi;
    fi->stat_fi = nullptr;
    ZBclearThreadHandle(&fi->stat_tid);
    fi->flags &= ~FI_SHAREDREGISTER;
    if (result) fi->flags |= FI_REGISTERCOMPLETE;
    copy->parent_fi = nullptr;
    ZBcloseFile(copy, 0);
    return 1;
}

int ZBstopFileStatisticsThread(zkit_fileinfo *fi) {
    if (!fi || !stat_thread_running(fi)) return 0;
    __atomic_store_n(&fi->stat_fi->stat_stop, 1, __ATOMIC_RELEASE);
    return ZBwaitFileStatisticsThread(fi);
}

long ZBcountFileRecords(zkit_fileinfo *fi, long limit, ErrorFuncP ef) {
    if (!fi) return -1;
    const bool master = zbfile::is_set_master(fi);
    if (!master && fi->indexinfo.nreadidx > 0) {
        fi->flags |= FI_REGISTERCOMPLETE;
        return fi->indexinfo.nreadidx;
    }
    if (stat_thread_running(fi)) {
        ZBwaitFileStatisticsThread(fi);
        return ZBgetKnownFileRecordCount(fi);
    }
    if (!master && fi->npositions_known > 0 && (fi->flags & (FI_SIDECAR | FI_REGISTERCOMPLETE))) {
        fi->flags |= FI_REGISTERCOMPLETE;
        return static_cast<long>(fi->npositions_known - 1);
    }
    fi->flags &= ~FI_REGISTERCOMPLETE;
    const FileStatus saved = fi->status;
    if (limit >= 0 && fi->status.rc - 1 >= static_cast<unsigned long>(limit))
        return static_cast<long>(fi->status.rc - 1);
    bool ended = false;
    while (limit <= 0 || fi->status.rc - 1 < static_cast<unsigned long>(limit)) {
        if (!ZBpositionFile(fi, fi->status.rc + 1, nullptr)) {
            ended = true;
            break;
        }
    }
    if (ended && !master && (fi->status.error || zbfile::compressed_input_failed(fi))) {
        // A record that could not be skipped (its skip marked a read
        // error, not the end), or compressed data that end early or are
        // corrupt: the records skipped are not all there are, so no count
        // is given.
        const long lc = fi->status.lc;
        const unsigned long rc = fi->status.rc;
        ZBrestoreFileStatus(fi, saved);
        ZBerror(ef, kErrReadError, lc, static_cast<long>(rc));
        return -1;
    }
    if (limit > 0 && fi->status.rc - 1 >= static_cast<unsigned long>(limit))
        ZBtrace(kTraceFileio, 0, "stop skipping at record %lu", fi->status.rc);
    const long n = static_cast<long>(fi->status.rc - 1);
    ZBrestoreFileStatus(fi, saved);
    if (limit < 1 && !(fi->readhint.rflags & kReadFollow) && !master) fi->flags |= FI_REGISTERCOMPLETE;
    return n;
}

int ZBrewindFile(zkit_fileinfo *fi, int resetindex, ErrorFuncP ef) {
    if (!fi) return 0;
    if (zbfile::is_set_master(fi)) {
        FileSetP set = fi->fileset;
        if (set->nfiles == 0) return ZBerror(ef, kErrNoMoreFiles), 0;
        set->curslot = 0;
        for (int i = 0; i < set->nfiles; i++)
            if (set->fi[i] && !ZBrewindFile(set->fi[i], resetindex, ef)) return 0;
        reset_status(fi, resetindex);
        return 1;
    }
    if ((fi->flags & kPipes) && !fi->gzfile && fi->fileclass == FILECLASS_POPEN) {
        discard_ahead(fi);
        if (!zbfile::restart_child(fi)) return ZBerror(ef, kErrReopen, base_name(fi)), 0;
        empty_register(fi);
        drop_bytes(fi, fi->headersize);
    } else if (fi->gzfile) {
        // zlib starts over only on a stream that can be repositioned.
        if (!fi->fp || lseek(fileno(fi->fp), 0, SEEK_CUR) < 0) return ZBerror(ef, kErrNoRewind), 0;
        if (!rewind_stream(fi, ef)) return 0;
        empty_register(fi);
    } else {
        if (!(fi->flags & FI_SEEKABLE)) return ZBerror(ef, kErrNoRewind), 0;
        if (fi->fileclass == FILECLASS_FTPSTREAM) {
            zkit_fileinfo *n = fi->name ? ZBopenFile(fi->name, fi->openmode, nullptr, 0, ef) : nullptr;
            if (!n) return ZBerror(ef, kErrNoRewind), 0;
            ZBtransferFileData(fi, n);
            ZBcloseFile(n, 0);
        } else if (auto hook = zbrec::hook<RewindHook>(fi, FILEHOOK_REWIND)) {
            if (!hook(fi, ef)) return ZBerror(ef, kErrSeek, base_name(fi)), 0;
        } else if (!rewind_stream(fi, ef)) {
            return 0;
        }
    }
    reset_status(fi, resetindex);
    if (fi->flags & FI_XDR) {
        if (fi->xdr) {
            XDR_DESTROY(fi->xdr);
            ZBfree(fi->xdr);
            fi->xdr = nullptr;
        }
        fi->flags &= ~FI_XDR;
    }
    ZBupdateFileXDR(fi);
    return 1;
}

long ZBdeleteFileRecords(zkit_fileinfo *fi, unsigned long n, unsigned long *recnos, int ignored,
                         ErrorFuncP ef) try {
    if (!fi) return -1;
    if (n == 0) return 0;
    if (!recnos || !(fi->flags & FI_SEEKABLE)) return -1;
    if (auto hook = zbrec::hook<DeleteHook>(fi, FILEHOOK_DELETE)) return hook(fi, n, recnos, ignored, ef);
    const FileExtension *row = zbrec::row_of(fi);
    if (!row || (row->flags & kRowNotSequence)) return -1;
    std::sort(recnos, recnos + n);
    const unsigned long distinct = static_cast<unsigned long>(std::unique(recnos, recnos + n) - recnos);
    if (fi->flags & FI_VRECORDS) {
        // Pending edits: the deletion joins them and the file is written once.
        if (!ZBvirtualFileRecordDelete(fi, static_cast<int>(distinct), recnos, ef)) return -1;
        return ZBvirtualFileRewrite(fi, "", ef) < 0 ? -1 : static_cast<long>(distinct);
    }
    if (fi->fileclass != FILECLASS_NORMAL || (fi->flags & kPipes) || fi->gzfile || !fi->fp) return -1;
    ZBstopFileStatisticsThread(fi);
    std::string target;
    zkit_fileinfo *out = create_beside(fi, target, ef);
    if (!out) return -1;
    if (!ZBrewindFile(fi, 1, ef)) {
        drop_target(out, target);
        return -1;
    }
    auto skip = zbrec::hook<zbrec::SkipHook>(fi, FILEHOOK_SKIP);
    if (!skip) {
        drop_target(out, target);
        return -1;
    }
    unsigned long next = 0, kept = 0;
    while (!fi->status.eof) {
        const unsigned long rc = fi->status.rc;
        while (next < distinct && recnos[next] < rc) next++;
        const bool drop = next < distinct && recnos[next] == rc;
        fi->status.error = 0;
        if (!skip(fi, nullptr, 0, drop ? nullptr : out)) {
            if (fi->status.eof) break;
            drop_target(out, target);
            return -1;
        }
        if (drop) continue;
        kept++;
        out->status.rc = kept + 1;
        ZBregisterFile(out, ef);
    }
    if (!zbfile::adopt_written(fi, out, target, true)) {
        drop_target(out, target);
        return -1;
    }
    ZBpositionFile(fi, kept + 1, nullptr);
    return static_cast<long>(distinct);
} catch (...) {
    zkit::report_exception("ZBdeleteFileRecords", ef);
    return -1;
}

}  // extern "C"
