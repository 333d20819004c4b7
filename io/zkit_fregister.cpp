// The record register of a file (where each record starts), its loading
// from a sidecar index beside the data file, the index information of
// index files, and the memory mapping of readable files, privately or
// through a shared-memory segment that several processes reading the same
// file can attach.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zbfile::kTraceFileio;

constexpr uint64_t kReadShm = 0x40u;        // map through a shared segment
constexpr uint64_t kReadShmRemove = 0x100u; // remove the own segment at unmapping
constexpr uint64_t kReadShmLock = 0x400u;   // lock the segment in memory
constexpr int kShmProject = 327;
// A reader that does not find this word in the head must take the segment as still being filled.
constexpr uint32_t kShmComplete = 0x5a424d31u;  // written after the copy

// The head of a shared segment: the file it holds and, written last, the
// completion word.  The data follow at kShmHead.
struct ShmHead {
    int64_t size;
    int64_t mtime;
    uint64_t inode;
    uint32_t complete;
    uint32_t pad;
};
// The data start at a fixed offset of 64 while the head takes 32 bytes, so fields can be added
// without moving the data. The assertion stops the build once the head would run into them.
constexpr size_t kShmHead = 64;
static_assert(sizeof(ShmHead) <= kShmHead, "segment head");

const FileExtension *bound_row(const zkit_fileinfo *fi) {
    if (fi->filetabidx < 0 || fi->filetabidx >= ZB_FILETAB_ROWS) return nullptr;
    return &filetab[fi->filetabidx];
}

// An unbound file has no row and therefore no flags, so tests on row bits simply fail for it.
uint32_t row_flags(const zkit_fileinfo *fi) {
    const FileExtension *row = bound_row(fi);
    return row ? row->flags : 0u;
}

// The register lock, taken only while the register is shared.
class RegisterLock {
public:
    // Members are initialised in the order they are declared, so fi_ must stay in front of token_,
    // which reads it. For an unshared register fi_ is null and no mutex is touched.
    explicit RegisterLock(zkit_fileinfo *fi)
        : fi_((fi->flags & FI_SHAREDREGISTER) ? fi : nullptr),
          token_(fi_ ? ZBmutexLock(&fi_->positions_mux) : 0) {}
    ~RegisterLock() {
        // Unlocks just when the constructor's call returned 1; any other token means this object
        // has nothing to release.
        if (fi_ && token_ == 1) ZBmutexUnlock(&fi_->positions_mux);
    }
    // A copy would unlock the same mutex a second time.
    RegisterLock(const RegisterLock &) = delete;
    RegisterLock &operator=(const RegisterLock &) = delete;

private:
    zkit_fileinfo *fi_;
    int token_;
};

// The caller must hold the register lock when the register is shared. Growth may move the array,
// so pointers or references to entries taken before the call must not be used after it.
bool grow_locked(zkit_fileinfo *fi, unsigned long count, ErrorFuncP ef) {
    if (count <= fi->npositions_alloc && fi->positions) return true;
    // At least doubles the space, and leaves room for 20 records beyond the current one. With 20
    // entries allocated, a count of 21 and rc 21, doubling gives 40 and the reserve raises it to
    // 41.
    unsigned long n = fi->npositions_alloc * 2;
    if (n < count) n = count;
    if (n < fi->status.rc + 20) n = fi->status.rc + 20;
    ContextP ctx = zbfile::record_context(fi);
    auto *p = static_cast<FilePosition *>(ZBcontextRealloc(fi->positions, n * sizeof(FilePosition), ctx));
    if (!p) {
        // On failure the register is given up entirely, and with it the mark that it came from a
        // sidecar; callers find positions null afterwards.
        zbfile::free_register(fi);
        fi->flags &= ~FI_SIDECAR;
        ZBerror(ef, 15);
        return false;
    }
    // The new tail must be zero, because free_register walks all allocated entries and releases
    // the pointers it finds in them.
    std::memset(p + fi->npositions_alloc, 0, (n - fi->npositions_alloc) * sizeof(FilePosition));
    fi->positions = p;
    fi->npositions_alloc = n;
    return true;
}

bool blank_line(const char *s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n' && *s != '\f' && *s != '\v')
            return false;
    return true;
}

bool ignorable(const char *line) { return line[0] == '#' || blank_line(line); }

// Unknown letters count as the end of an ensemble, the same value that an entry without a letter
// gets.
EorType eor_letter(char c) {
    switch (c) {
    case 'D': case 'd': return EOR_DATASET;
    case 'M': case 'm': return EOR_MOL;
    case 'R': case 'r': return EOR_REACTION;
    default: return EOR_ENS;
    }
}

// A first line "<digits> /..." belongs to an index file of another kind.
bool foreign_index(const char *line) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') p++;
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') p++;
    return *p == '/';
}

// Moves p behind the number on success so the next field can be parsed from there. On failure
// value keeps its old content and p has passed just the leading blanks. errno is cleared first,
// since strtol reports overflow through it alone.
bool parse_long(const char *&p, long &value) {
    while (*p == ' ' || *p == '\t') p++;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    value = v;
    p = end;
    return true;
}

// The same contract as parse_long, in 64 bits, since file offsets may exceed a 32-bit long.
bool parse_int64(const char *&p, int64_t &value) {
    while (*p == ' ' || *p == '\t') p++;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    value = static_cast<int64_t>(v);
    p = end;
    return true;
}

// Reads one line of at most 4,095 characters into buf; false at the end.
bool read_line(FILE *fp, char *buf, size_t size) {
    if (!std::fgets(buf, static_cast<int>(size), fp)) return false;
    const size_t n = std::strlen(buf);
    // Without this the tail of a long line would come back as a line of its own and be parsed as
    // another entry.
    if (n && buf[n - 1] != '\n') {  // an overlong line: the rest is dropped
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

// The base name is cut at its first dot, and dots in directory names do not count:
// "/data.d/set.sdf.gz" gives "/data.d/set.idx".
std::string sidecar_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    const char *dot = std::strchr(base, '.');
    std::string dir(path, static_cast<size_t>(base - path));
    std::string stem = dot ? std::string(base, static_cast<size_t>(dot - base)) : std::string(base);
    return dir + stem + ".idx";
}

int64_t stream_position(const zkit_fileinfo *fi) {
    // Reading from a mapping does not move the stream, so the map pointer holds the true position
    // as long as the file is mapped.
    if (fi->mapaddr && fi->mapptr) return static_cast<int64_t>(fi->mapptr - fi->mapaddr);
    if (!fi->fp) return 0;
    const off_t p = ftello(fi->fp);
    return p < 0 ? 0 : static_cast<int64_t>(p);
}

// Attaches an existing segment only when this user made it, nobody else
// may write it, and its head describes this very file completely.
char *attach_existing(int id, const struct stat &st, size_t length) {
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) return nullptr;
    const uid_t me = geteuid();
    if (ds.shm_perm.uid != me || ds.shm_perm.cuid != me) return nullptr;
    if (ds.shm_perm.mode & 022) return nullptr;
    // The size is checked before attaching, so a mapping of length bytes behind the head stays
    // inside the segment.
    if (ds.shm_segsz != length + kShmHead) return nullptr;
    void *seg = shmat(id, nullptr, SHM_RDONLY);
    if (seg == reinterpret_cast<void *>(-1)) return nullptr;
    const auto *head = static_cast<const ShmHead *>(seg);
    // The acquire load pairs with the release store in create_segment: once the word is seen, the
    // head fields and the data written before it are visible too.
    const uint32_t complete = __atomic_load_n(&head->complete, __ATOMIC_ACQUIRE);
    if (complete != kShmComplete || head->size != static_cast<int64_t>(st.st_size) ||
        head->mtime != static_cast<int64_t>(st.st_mtime) ||
        head->inode != static_cast<uint64_t>(st.st_ino)) {
        // A segment that belongs to another state of the file is detached but not removed, as
        // other processes may still use it.
        shmdt(seg);
        return nullptr;
    }
    return static_cast<char *>(seg);
}

// A new segment of this user alone, filled with the file.
char *create_segment(key_t key, int fd, const struct stat &st, size_t length, int *idout) {
    // IPC_EXCL makes creation fail if the key is taken, so two processes starting together cannot
    // both fill one segment. The loser returns null and map_shared tries to attach the winner's.
    const int id = shmget(key, length + kShmHead, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0) return nullptr;
    void *seg = shmat(id, nullptr, 0);
    if (seg == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    char *data = static_cast<char *>(seg) + kShmHead;
    size_t done = 0;
    // pread leaves the file offset alone, so the stream keeps its place. An interrupted call is
    // repeated; a result of 0 means the file is shorter than stat said, and the segment is removed
    // instead of being left half filled.
    while (done < length) {
        const ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            shmdt(seg);
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    auto *head = static_cast<ShmHead *>(seg);
    head->size = static_cast<int64_t>(st.st_size);
    head->mtime = static_cast<int64_t>(st.st_mtime);
    head->inode = static_cast<uint64_t>(st.st_ino);
    // Must remain the last write: the release order keeps the data and the other head fields from
    // becoming visible after it.
    __atomic_store_n(&head->complete, kShmComplete, __ATOMIC_RELEASE);
    *idout = id;
    return static_cast<char *>(seg);
}

// False leaves the file unmapped, and ZBmapFile then falls back to a private mapping.
bool map_shared(zkit_fileinfo *fi, size_t length) {
    if (!fi->name) return false;
    const int fd = fileno(fi->fp);
    struct stat st;
    // The caller's length has to match the file as it is now, since the size is compared with the
    // segment later.
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != length) return false;
    const key_t key = ftok(fi->name, kShmProject);
    if (key == static_cast<key_t>(-1)) return false;
    char *seg = nullptr;
    // Size 0 and no creation flag merely look the segment up, whatever its size.
    int id = shmget(key, 0, 0);
    if (id >= 0) {
        seg = attach_existing(id, st, length);
        // An existing segment that does not fit is not replaced, because the key is in use by it.
        if (!seg) return false;
    } else {
        seg = create_segment(key, fd, st, length, &id);
        if (!seg) {
            // Made by another process meanwhile: attached when sound.
            id = shmget(key, 0, 0);
            if (id < 0 || !(seg = attach_existing(id, st, length))) return false;
        }
    }
    fi->shmid = id;
    // mapaddr points at the file data and not at the start of the segment; ZBunmapFile subtracts
    // kShmHead again before detaching.
    fi->mapaddr = seg + kShmHead;
    fi->flags |= FI_SHM;
    if (fi->readhint.rflags & kReadShmLock) {
        if (shmctl(id, SHM_LOCK, nullptr) == 0) fi->flags |= FI_SHMLOCKED;
    } else {
        // Without the lock option a segment that is still locked in memory from an earlier use is
        // unlocked.
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) == 0 && (ds.shm_perm.mode & SHM_LOCKED))
            shmctl(id, SHM_UNLOCK, nullptr);
        fi->flags &= ~FI_SHMLOCKED;
    }
    return true;
}

}  // namespace

namespace zbfile {

// Takes no lock itself, so callers with a shared register hold it already. The walk covers
// allocated entries and not just known ones, which works because grow_locked zeroes the entries it
// adds.
void free_register(zkit_fileinfo *fi) {
    ContextP ctx = record_context(fi);
    for (unsigned long i = 0; fi->positions && i < fi->npositions_alloc; i++) {
        FilePosition &p = fi->positions[i];
        if (p.vfile) {
            ZBdestroyFileInfo(p.vfile);
            p.vfile = nullptr;
        }
        ZBcontextFree(p.vbytes, ctx);
        p.vbytes = nullptr;
    }
    ZBcontextFree(fi->positions, ctx);
    fi->positions = nullptr;
    fi->npositions_known = fi->npositions_alloc = 0;
}

bool stream_seekable(const zkit_fileinfo *fi) {
    return (fi->flags & FI_SEEKABLE) && fi->fileclass == FILECLASS_NORMAL;
}

// False means no sidecar is in use and the caller has to find the records by reading. On success
// the register holds one entry for each data line and FI_SIDECAR is set.
bool load_sidecar(zkit_fileinfo *fi, ErrorFuncP ef) {
    if (!fi->name) return false;
    const std::string side = sidecar_name(fi->name);
    // The data file may itself end in ".idx"; it must not be read as its own index.
    if (side == fi->name) return false;
    struct stat sst, dst;
    if (stat(side.c_str(), &sst) != 0 || !S_ISREG(sst.st_mode)) return false;
    if (fi->fp && fstat(fileno(fi->fp), &dst) == 0) {
        // The same file can also be reached under a second name through a link, which the
        // comparison of names above does not show.
        if (sst.st_ino == dst.st_ino && sst.st_dev == dst.st_dev) return false;
        // A stale sidecar is not used; it is left where it is, since the
        // name may belong to another file altogether.
        // Times are compared to the nanosecond: records appended within
        // the second the sidecar was written make it stale too.
        if (sst.st_mtim.tv_sec < dst.st_mtim.tv_sec ||
            (sst.st_mtim.tv_sec == dst.st_mtim.tv_sec &&
             sst.st_mtim.tv_nsec < dst.st_mtim.tv_nsec)) {
            ZBtrace(kTraceFileio, 0, "ignoring stale index file %s", side.c_str());
            return false;
        }
    }
    // O_NOFOLLOW refuses a symbolic link as the last part of the name, although the stat call
    // above would have followed it.
    const int fd = open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    FILE *fp = fdopen(fd, "r");
    if (!fp) {
        close(fd);
        return false;
    }
    // Held until the function returns on any path, so other users of a shared register do not see
    // a half-loaded one. The old register is gone from here on, also when loading fails later.
    RegisterLock lock(fi);
    zbfile::free_register(fi);
    char line[4096];
    unsigned long n = 0;
    bool first = true;
    while (read_line(fp, line, sizeof line)) {
        if (ignorable(line)) continue;
        // Just the first line that is neither blank nor a comment is tested for the other kind of
        // index.
        if (first && foreign_index(line)) {
            std::fclose(fp);
            return false;
        }
        first = false;
        const char *p = line;
        int64_t pos = 0;
        long lc = 0;
        // One line without a valid offset rejects the sidecar as a whole; entries read so far are
        // released, since a gap would shift the numbers of the records behind it.
        if (!parse_int64(p, pos)) {
            zbfile::free_register(fi);
            fi->flags &= ~FI_SIDECAR;
            std::fclose(fp);
            ZBerror(ef, 178);
            return false;
        }
        EorType eor = EOR_ENS;
        if (parse_long(p, lc)) {
            while (*p == ' ' || *p == '\t') p++;
            if (*p && *p != '\n' && *p != '\r') eor = eor_letter(*p);
        } else {
            lc = 0;
            while (*p == ' ' || *p == '\t') p++;
            if (*p && *p != '\n' && *p != '\r') eor = eor_letter(*p);
        }
        if (!grow_locked(fi, n + 1, ef)) {
            std::fclose(fp);
            return false;
        }
        // Taken after growing, since the array may have moved.
        FilePosition &e = fi->positions[n];
        std::memset(&e, 0, sizeof e);
        e.pos = pos;
        e.lc = lc;
        e.eor = eor;
        n++;
    }
    std::fclose(fp);
    if (!n) return false;
    fi->npositions_known = n;
    fi->flags |= FI_SIDECAR;
    ZBtrace(kTraceFileio, 0, "loaded %lu positions from index file %s", n, side.c_str());
    return true;
}

}  // namespace zbfile

extern "C" {

// Clears the entry without releasing what it points to, so it is meant for entries that own
// nothing yet; ZBclearVFilePosition is the one that releases.
void ZBinitFilePosition(zkit_fileinfo *fi, unsigned long i) {
    if (!fi || !fi->positions || i >= fi->npositions_alloc) return;
    std::memset(&fi->positions[i], 0, sizeof(FilePosition));
}

// Resets the virtual part of the entry alone and keeps its offset, line and end type.
void ZBinitVFilePosition(zkit_fileinfo *fi, unsigned long i) {
    if (!fi || !fi->positions || i >= fi->npositions_alloc) return;
    FilePosition &p = fi->positions[i];
    p.vlen = 0;
    p.vbytes = nullptr;
    p.vfile = nullptr;
}

int ZBclearVFilePosition(zkit_fileinfo *fi, unsigned long i) {
    if (!fi || !fi->positions || i >= fi->npositions_alloc) return 0;
    FilePosition &p = fi->positions[i];
    if (p.vfile) {
        // The nested file is closed through ZBcloseFile here, while free_register merely destroys
        // its info.
        ZBcloseFile(p.vfile, 1);
        p.vfile = nullptr;
    }
    ZBcontextFree(p.vbytes, zbfile::record_context(fi));
    p.vbytes = nullptr;
    p.vlen = 0;
    return 1;
}

void ZBfreeFilePositions(zkit_fileinfo *fi) {
    if (!fi) return;
    RegisterLock lock(fi);
    // Closes the nested files of the known entries first; free_register then finds their pointers
    // null and releases the array itself.
    for (unsigned long i = 0; fi->positions && i < fi->npositions_known; i++)
        ZBclearVFilePosition(fi, i);
    zbfile::free_register(fi);
}

int ZBgrowFileRegister(zkit_fileinfo *fi, unsigned long count, ErrorFuncP ef) {
    if (!fi) return 0;
    RegisterLock lock(fi);
    return grow_locked(fi, count, ef) ? 1 : 0;
}

// Notes the current position as the start of record status.rc. Returns 0 if the file has no usable
// positions or the register could not grow, and 1 otherwise, also when the entry was there already
// and nothing changed.
int ZBregisterFile(zkit_fileinfo *fi, ErrorFuncP ef) {
    // A decompressor's pipe carries the seekable bit but has no positions.
    if (!fi || !(fi->flags & FI_SEEKABLE) || fi->fileclass == FILECLASS_FTPSTREAM ||
        fi->fileclass == FILECLASS_POPEN || fi->gzfile)
        return 0;
    // An edited register no longer follows the file.
    if (fi->flags & FI_VRECORDS) return 0;
    RegisterLock lock(fi);
    // The register must exist beforehand; this function extends it but does not create the first
    // one.
    if (!fi->positions || !fi->npositions_alloc || fi->status.rc == 0) return 0;
    const unsigned long rc = fi->status.rc;
    // Formats with this row bit keep the sidecar mark when entries are added or changed; for
    // others the register no longer matches the sidecar and the mark goes.
    const bool keeps_mark = (row_flags(fi) & 0x1000u) != 0;
    if (rc > fi->npositions_known) {
        if (!grow_locked(fi, rc, ef)) return 0;
        FilePosition &e = fi->positions[rc - 1];
        e.lc = fi->status.lc;
        e.pos = ZBtellFile(fi);
        e.eor = fi->status.eor;
        e.vlen = 0;
        e.vbytes = nullptr;
        e.vfile = nullptr;
        fi->npositions_known = rc;
        if (!keeps_mark) fi->flags &= ~FI_SIDECAR;
        return 1;
    }
    FilePosition &e = fi->positions[rc - 1];
    // A known entry is rewritten when the file is open for writing, or when a read away from the
    // end of the file found another kind of boundary there.
    if ((fi->flags & FI_WRITE) || (e.eor != fi->status.eor && !fi->status.eof)) {
        e.lc = fi->status.lc;
        e.pos = ZBtellFile(fi);
        e.eor = fi->status.eor;
        if (!keeps_mark) {
            // Entries behind the rewritten one no longer hold: with 10 known records, rewriting
            // entry 4 leaves 4 known.
            fi->npositions_known = rc;
            fi->flags &= ~FI_SIDECAR;
        }
    }
    return 1;
}

// The caller may have read the first line already and passes it in; a null, blank or comment line
// makes the function look for it in fp. The result belongs to the caller and is released with
// ZBfreeIndexInfo.
FileIndex *ZBreadIndexInfo(const char *firstline, FILE *fp, ErrorFuncP ef, const char *indexname) {
    char line[4096];
    const char *first = firstline;
    if (!first || ignorable(first)) {
        first = nullptr;
        while (fp && read_line(fp, line, sizeof line))
            if (!ignorable(line)) {
                // Points into the line buffer, which the loop further down overwrites, so the
                // number and the file name are taken out before that.
                first = line;
                break;
            }
        if (!first) {
            ZBerror(ef, 6);
            return nullptr;
        }
    }
    const char *p = first;
    long recno = 0;
    char ref[4096];
    // The width 4095 leaves one byte of ref for the terminator. The first line must name both a
    // record and the data file; later lines need just the record.
    if (!parse_long(p, recno) || std::sscanf(p, "%4095s", ref) != 1) {
        ZBerror(ef, 5);
        return nullptr;
    }
    if (recno <= 0) {
        ZBerror(ef, 7, 1L);
        return nullptr;
    }
    auto *fx = static_cast<FileIndex *>(ZBcalloc(sizeof(FileIndex)));
    if (!fx) {
        ZBerror(ef, 1);
        return nullptr;
    }
    fx->nalloc = 64;
    fx->recnos = static_cast<unsigned long *>(ZBmalloc(sizeof(unsigned long) * 64));
    fx->reffile = ZBdupString(ref, nullptr);
    fx->idxfile = indexname ? ZBdupString(indexname, nullptr) : nullptr;
    if (!fx->recnos || !fx->reffile || (indexname && !fx->idxfile)) {
        ZBfreeIndexInfo(fx);
        ZBerror(ef, 1);
        return nullptr;
    }
    fx->recnos[0] = static_cast<unsigned long>(recno);
    fx->nreadidx = 1;
    // The read position counts from 1, as synchronize in the record reader expects.
    fx->rc = 1;
    while (fp && read_line(fp, line, sizeof line)) {
        if (ignorable(line)) continue;
        const char *q = line;
        long n = 0;
        // Lines without a positive record number are passed over, unlike the first line, where
        // they are an error.
        if (!parse_long(q, n) || n <= 0) continue;
        // The space doubles when full, from 64 to 128 and so on. The new pointer is stored after
        // the test, so fx still holds the old block for ZBfreeIndexInfo if growing fails.
        if (fx->nreadidx == fx->nalloc) {
            auto *grown = static_cast<unsigned long *>(
                ZBrealloc(fx->recnos, sizeof(unsigned long) * static_cast<size_t>(fx->nalloc) * 2));
            if (!grown) {
                ZBfreeIndexInfo(fx);
                ZBerror(ef, 1);
                return nullptr;
            }
            fx->recnos = grown;
            fx->nalloc *= 2;
        }
        fx->recnos[fx->nreadidx++] = static_cast<unsigned long>(n);
    }
    return fx;
}

// Returns null in both cases, so a caller can release and clear its pointer in one statement.
FileIndex *ZBfreeIndexInfo(FileIndex *fx) {
    if (!fx) return nullptr;
    ZBfree(fx->recnos);
    ZBfree(fx->reffile);
    ZBfree(fx->idxfile);
    ZBfree(fx);
    return nullptr;
}

int ZBmapFile(zkit_fileinfo *fi, int64_t length) {
    if (!fi) return 0;
    if (fi->mapaddr) {
        // An existing mapping is kept if the file is still a plain readable one; otherwise it is
        // undone and the stream put back at the mapped position.
        if ((fi->flags & FI_READ) && fi->fileclass == FILECLASS_NORMAL) return 1;
        ZBunmapFile(fi, 1);
        return 0;
    }
    // Besides choosing the kind of mapping, this admits files on remote file systems, which are
    // not mapped privately.
    const bool shared = (fi->readhint.rflags & kReadShm) != 0;
    if (!(fi->flags & FI_READ) || (fi->flags & (FI_MAGICNAME | FI_NOMMAP | FI_SIDECAR)) ||
        fi->fileclass != FILECLASS_NORMAL || !fi->fp || fi->gzfile ||
        fi->maildata.encoding > MAILENCODING_ISO || (row_flags(fi) & 0x4u) ||
        ((fi->flags & FI_REMOTEFS) && !shared))
        return 0;
    // Zero and negative lengths are refused explicitly, whatever the configured limits are, since
    // mmap fails for length 0.
    if (length < globcontrol.minmmapsize || length > globcontrol.maxmmapsize || length <= 0)
        return 0;
    if (static_cast<uint64_t>(length) > SIZE_MAX) return 0;
    // Must be taken before mapaddr is set, because stream_position prefers the mapping once there
    // is one.
    const int64_t here = stream_position(fi);
    const size_t n = static_cast<size_t>(length);
    if (!(shared && map_shared(fi, n))) {
        void *m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fileno(fi->fp), 0);
        if (m == MAP_FAILED) return 0;
        fi->mapaddr = static_cast<char *>(m);
    }
    fi->maplen = n;
    // Reading goes on at the byte where the stream stood; a position outside the mapped range
    // starts over at 0.
    fi->mapptr = fi->mapaddr + (here >= 0 && here <= length ? here : 0);
    ZBtrace(kTraceFileio, 0, "file mapped, %lld bytes", static_cast<long long>(length));
    return 1;
}

// Safe to repeat: a file without a mapping returns 1 at once.
int ZBunmapFile(zkit_fileinfo *fi, int restore) {
    if (!fi) return 0;
    if (!fi->mapaddr) return 1;
    if (!fi->fp) {
        fi->mapaddr = fi->mapptr = nullptr;
        fi->maplen = 0;
        return 1;
    }
    // Carries the position reached in the mapping over to the stream: with mapptr 500 bytes into
    // the map, the stream continues at offset 500. With restore 0 the stream stays where it was
    // before.
    if (restore && fi->mapptr)
        fseeko(fi->fp, static_cast<off_t>(fi->mapptr - fi->mapaddr), SEEK_SET);
    if (fi->flags & FI_SHM) {
        // shmdt needs the address that shmat returned, which lies kShmHead bytes before the data.
        shmdt(fi->mapaddr - kShmHead);
        if ((fi->readhint.rflags & kReadShmRemove) && fi->shmid >= 0) {
            struct shmid_ds ds;
            // The segment is removed just when this user both owns and created it. Other processes
            // still attached keep their mapping, as the system frees the memory after the last one
            // detaches.
            if (shmctl(fi->shmid, IPC_STAT, &ds) == 0 && ds.shm_perm.uid == geteuid() &&
                ds.shm_perm.cuid == geteuid())
                shmctl(fi->shmid, IPC_RMID, nullptr);
        }
        fi->shmid = -1;
        fi->flags &= ~(FI_SHM | FI_SHMLOCKED);
    } else {
        munmap(fi->mapaddr, fi->maplen);
    }
    fi->mapaddr = fi->mapptr = nullptr;
    fi->maplen = 0;
    return 1;
}

}  // extern "C"
