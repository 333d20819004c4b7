// Opening files: ordinary files, compressed and UCS-2 files, named pipes,
// Unix-domain sockets, the standard streams, streams the caller holds,
// commands and URLs become open file records bound to a format module.
//
// Decompressors and the character-set converter run as child processes
// started with an argument vector (never through a shell) on a descriptor
// the library opened itself; a name starting with "|" runs a command only
// when the caller asks for it; names that come from data are opened as
// plain regular files without any expansion or special meaning.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "io/zkit_www_int.h"
#include "zkit_net.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <rpc/types.h>
#include <rpc/xdr.h>

#include "formats/zkit_zbin_int.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <string>

// Turns a name, a URL, a command or a stream the caller holds into a zkit_fileinfo record that has
// its stream, access flags, format row and first record position set. ZBopenFile() classifies the
// name, obtains a stream, completes the flags by mode, reads the file status, finds the format and
// runs its init hook, and later steps rely on flags and fileclass set by earlier ones. Packed
// input comes through a child process noted in splice_pid or through an in-process gzFile. The
// remaining functions restart, end or check that child, or change the format of an open record.
extern char **environ;

namespace zbfile {

std::string shown_name(const char *name) {
    std::string s = name ? name : "";
    const size_t scheme = s.find("://");
    if (scheme == std::string::npos) return s;
    const size_t host = scheme + 3;
    const size_t end = s.find('/', host);
    const size_t at = s.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < host) return s;
    const size_t colon = s.find(':', host);
    if (colon == std::string::npos || colon > at) return s;
    return s.replace(colon + 1, at - colon - 1, "***");
}

}  // namespace zbfile

namespace {

using zbfile::kTraceFileio;

// Bits of the options argument of ZBopenFile(). This one is also passed on, masked out alone, to
// ZBnewFileInfo().
constexpr int kOptMolfile = 0x1;
constexpr int kOptSuffixOnly = 0x2;
constexpr int kOptReadFp = 0x4;
constexpr int kOptWriteFp = 0x8;
constexpr int kOptTmpFp = 0x10;
constexpr int kOptString = 0x20;
// Stops gzip decoding on streams that are handed in, started here or fetched from a URL. A packed
// regular file opened by name is still unpacked, since that branch does not test this bit.
constexpr int kOptRaw = 0x40;
constexpr int kOptZlib = 0x100;
constexpr int kOptStatistics = 0x200;
constexpr int kOptCommand = 0x400;
// Marks a name that came out of some data. It switches off expansion, special names, commands and
// handed streams, and limits the open to regular files.
constexpr int kOptDataName = 0x800;
// Of this file's own: the open of the file an index file refers to.  An
// index file met then is nested (one that names itself, or index files
// that name each other, would otherwise open without end) and is refused
// at once.
constexpr int kOptReferred = 0x40000000;
constexpr size_t kPathMax = 4096;

// A format module's init hook. The table stores it as a generic pointer, so a hook must have
// exactly this signature. Zero means failure.
typedef int (*InitHook)(zkit_fileinfo *fi, ErrorFuncP ef);

bool tracing() { return (globcontrol.tracemask & kTraceFileio) != 0; }

std::string errno_text(int err) {
    char buf[256];
    return ZBgetErrnoMsg(err, buf, sizeof buf) ? std::string(buf) : std::string("unknown error");
}

const char *mode_text(const char *mode) {
    if (mode[0] == 'r' && mode[1] == 'o') return "read-only";
    switch (mode[0]) {
    case 'r': return "read";
    case 'w': return "write";
    case 'a': return "append";
    case 'u': return "update";
    case 's': return "string read";
    case 'p': return "pipe input";
    default: return mode;
    }
}

// The format row bound to the record, or NULL while no valid index is set. Callers test for NULL
// before they read flags or hooks.
const FileExtension *row_of(const zkit_fileinfo *fi) {
    if (fi->filetabidx < 0 || fi->filetabidx >= ZB_FILETAB_ROWS) return nullptr;
    return &filetab[fi->filetabidx];
}

// Written network streams write through send() and have no descriptor of
// their own (fileno() is -1).  A lock on a socket binds no one else and
// status of a socket says nothing, so both are skipped for them.  A socket
// stream handed in whose descriptor is kept beside it (a remote object's
// exchange) is used through that descriptor, as any stream of a socket.
bool socket_write_stream(const zkit_fileinfo *fi) {
    return (fi->flags & FI_WRITE) &&
           (fi->fileclass == FILECLASS_UNIXSOCKET || fi->fileclass == FILECLASS_FTPSTREAM ||
            fi->fileclass == FILECLASS_INTERNET);
}

// F_TLOCK gives up at once when another process holds the lock, so opening never hangs here. The
// length 0 covers everything from the current offset to the end of the file and whatever is
// appended later. Zero means success, which is also the answer for socket writers that are not
// locked at all.
int lock_stream(zkit_fileinfo *fi) {
    return socket_write_stream(fi) ? 0 : lockf(zb_stream_descriptor(fi->fp), F_TLOCK, 0);
}

void set_openmode(zkit_fileinfo *fi, const char *m) {
    std::snprintf(fi->openmode, sizeof fi->openmode, "%s", m);
}

// The flag belongs to the open file description, so other descriptors duplicated from this one
// become non-blocking too. If the present flags cannot be read, nothing is changed.
void make_nonblocking(FILE *fp) {
    const int fd = zb_stream_descriptor(fp);
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Input the stream has buffered already, which reading its descriptor
// would skip.
bool has_buffered_input(FILE *fp) {
#ifdef __GLIBC__
    return fp->_IO_read_ptr < fp->_IO_read_end;
#else
    (void)fp;
    return false;
#endif
}

// gzip decoding on a duplicate of the stream's descriptor; plain input
// passes through it unchanged.  A stream that holds buffered input keeps
// being read as it is, so that nothing it holds is lost.
bool splice_gzip(zkit_fileinfo *fi, FILE *fp) {
    // True does not promise that gzfile was set. On this path it stays NULL and the record goes on
    // reading fp, so later code has to test gzfile itself.
    if (has_buffered_input(fp)) return true;
    // gzclose() closes the descriptor it was given, so the gzFile gets one of its own and fp stays
    // valid. Both share one file offset, therefore fp must not be read once decoding has begun.
    const int fd = dup(zb_stream_descriptor(fp));
    if (fd < 0) return false;
    // dup() does not carry the close-on-exec flag over. Without this line a child started later
    // would inherit the descriptor.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    gzFile g = gzdopen(fd, "rb");
    if (!g) {
        close(fd);
        return false;
    }
    fi->gzfile = reinterpret_cast<struct gzFile_s *>(g);
    return true;
}

// A URL opened as a stream: compressed resources are fetched whole into a
// temporary file first, the others are read (or written) as they stream.
// The fetch results become the opener's numbered errors.
bool open_url(zkit_fileinfo *fi, const char *name, char m, ErrorFuncP ef) {
    WWWData w;
    ZBinitWWWData(&w, nullptr);
    ZBsplitURL(&w, name);
    // A positive timeout on the record wins over the one the URL data carries. The chosen value is
    // written back so that both the fetch and the channel use it.
    const int timeout = fi->timeout > 0 ? fi->timeout : w.timeout;
    w.timeout = timeout;
    const std::string n(name);
    auto ends = [&](const char *suf) {
        const size_t k = std::strlen(suf);
        return n.size() > k && strcasecmp(n.c_str() + n.size() - k, suf) == 0;
    };
    // The comparison ignores case and wants at least one character before the suffix. A name
    // ending in ".GZ" counts as packed, while a name that is just ".gz" does not. With a write
    // mode a packed name still goes to the streaming branch.
    const bool packed = ends(".gz") || ends(".Z") || ends(".bz2");
    bool ok = false;
    if (packed && m == 'r') {
        FILE *out = nullptr;
        int status = 0;
        const int r = ZBfetchURL(name, nullptr, nullptr, 0, 5, 0, &w, &out, timeout, &status, nullptr);
        // Indexed by the fetch result: 2 gives error 159 and 9 gives 152, for example. A result
        // outside 1 to 9, or a 0 that brought no stream, falls back to 155. The chain below passes
        // each number the arguments its message takes, so both must be changed together.
        static const int kErrors[10] = {0, 151, 159, 153, 154, 155, 156, 157, 158, 152};
        if (r == 0 && out) {
            fi->fp = out;
            // The class NORMAL lets the temporary file go through the later steps for disk files,
            // such as length, mapping and unpacking by splice_gzip().
            fi->fileclass = FILECLASS_NORMAL;
            fi->flags |= FI_READ | FI_READONLY | FI_URL;
            ok = true;
        } else {
            if (out) std::fclose(out);
            const int e = r >= 1 && r <= 9 ? kErrors[r] : 155;
            if (e == 151) ZBerror(ef, e, w.host ? w.host : "");
            else if (e == 153) ZBerror(ef, e, timeout);
            else if (e == 154) ZBerror(ef, e, w.proto ? w.proto : "");
            else if (e == 155) ZBerror(ef, e, w.host ? w.host : "", w.port);
            else ZBerror(ef, e);
        }
    } else {
        int ctrl = -1;
        const char mode[2] = {m == 'a' ? 'a' : m == 'w' ? 'w' : 'r', '\0'};
        FILE *fp = ZBopenInternetChannel(&w, mode, &ctrl, 1);
        if (!fp) {
            ZBerror(ef, 182, zbfile::shown_name(name).c_str());
        } else {
            fi->fp = fp;
            const bool ftp = w.proto && !strcasecmp(w.proto, "ftp");
            fi->fileclass = ftp ? FILECLASS_FTPSTREAM : FILECLASS_INTERNET;
            fi->control_fd = ctrl;
            fi->flags |= FI_URL | (mode[0] == 'r' ? (FI_READ | FI_READONLY) : FI_WRITE);
            ok = true;
        }
    }
    // The record keeps its own copy of the split URL (with its transfer data).
    if (ok && !zbfile::copy_wwwdata(fi, &w)) {
        ZBerror(ef, 1);
        ok = false;
    }
    ZBfreeWWWData(&w);
    return ok;
}

// Starts program with argv, its standard input on infd, its standard
// output on a new pipe (read end in *outfd) and its standard error on
// /dev/null.  PATH is searched only when it is set.  The child's number,
// or -1 with errno.
pid_t start_child(const char *program, char *const argv[], int infd, int *outfd) {
    int p[2];
    // Both pipe ends are close-on-exec, so the program keeps just the copy that dup2 places on
    // descriptor 1. If it also inherited the plain ends, the reader could miss the end of the
    // output.
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, infd, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp() would fall back to a default search path when PATH is unset. Using
    // posix_spawn() then makes the program name count as a path.
    const int rc = std::getenv("PATH") ? posix_spawnp(&pid, program, &fa, nullptr, argv, environ)
                                       : posix_spawn(&pid, program, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end, or reading from p[0] would never see end of file after
    // the child exits.
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        // posix_spawn() returns its error number instead of setting errno. It is stored after
        // close(), which could overwrite it.
        errno = rc;
        return -1;
    }
    *outfd = p[0];
    return pid;
}

// Waits until the child has ended, with no limit, so callers send SIGTERM first. A signal that
// interrupts the wait is not taken as an answer.
void reap(pid_t pid) {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// The child waited for up to ms milliseconds, never without end: true
// with its *status once it has ended.
bool reap_within(pid_t pid, int ms, int *status) {
    pid_t r = 0;
    for (int i = 0; i < 2 * ms; i++) {
        r = waitpid(pid, status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) break;
        usleep(500);
    }
    return r == pid;
}

enum class Packed { None, Gzip, Compress, Bzip2, Ucs2, Ucs2BigEndian };

// Tells the packing by the leading bytes. pread() leaves the file offset alone, so a child given
// the same descriptor afterwards still starts at byte 0. The length tests keep a file of one byte,
// or a failed read, from matching; both give None.
Packed packed_kind(int fd) {
    unsigned char h[3] = {0, 0, 0};
    const ssize_t n = pread(fd, h, sizeof h, 0);
    if (n >= 2 && h[0] == 0x1F && h[1] == 0x8B) return Packed::Gzip;
    if (n >= 2 && h[0] == 0x1F && h[1] == 0x9D) return Packed::Compress;
    if (n >= 3 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h') return Packed::Bzip2;
    if (n >= 2 && h[0] == 0xFF && h[1] == 0xFE) return Packed::Ucs2;
    if (n >= 2 && h[0] == 0xFE && h[1] == 0xFF) return Packed::Ucs2BigEndian;
    return Packed::None;
}

// An empty setting counts as not set, just like NULL.
const char *setting(const char *value, const char *fallback) {
    return value && *value ? value : fallback;
}

// What step 9 found for the record.
struct Special {
    FILE *fp = nullptr;
    bool found = false;       // a stream was obtained (or the record is complete)
    // With zlib set, found stays false on purpose: step 10 then opens the file the ordinary way
    // and adds the decoder.
    bool zlib = false;        // open as ordinary file and splice zlib
};

// Closes a record whose opening failed.  A temporary stream the caller
// handed in (handed, or NULL) stays the caller's, as it does on the
// failures before the record takes it: it is taken off the record first.
void close_failed(zkit_fileinfo *fi, FILE *handed) {
    if (handed && fi->fp == handed) fi->fp = nullptr;
    ZBcloseFile(fi, 0);
}

// Runs the bound row's init hook; false after closing the record.
bool run_init(zkit_fileinfo *fi, ErrorFuncP ef, FILE *handed) {
    const FileExtension *row = row_of(fi);
    auto hook = row ? reinterpret_cast<InitHook>(row->hooks[FILEHOOK_INIT]) : nullptr;
    if (!hook) return true;
    // Clearing the message first lets the code tell a hook that reported its own error from one
    // that just failed. Only the silent one gets the general error 197. The answer is fetched
    // before the record is closed, so that closing cannot influence it.
    ZBresetError(-1);
    if (hook(fi, ef)) return true;
    const bool told = ZBhasErrorMessage(-1) != 0;
    close_failed(fi, handed);
    if (!told) ZBerror(ef, 197);
    return false;
}

// The local path of a "file:" URL, or empty.
std::string file_url_path(const char *url) {
    if (strncasecmp(url, "file:", 5) != 0) return std::string();
    const char *p = url + 5;
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        const char *slash = std::strchr(p, '/');
        const std::string host(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) return std::string();
        p = slash ? slash : "";
    }
    return std::string(p);
}

// Besides what ZBlooksLikeURL() accepts, "mailto:" counts as a URL. With kOptDataName a network
// URL counts only when netaccess is at least 1; otherwise the text is treated as a plain file
// name.
bool is_url(const char *name, int options) {
    if (!name) return false;
    const bool url = !strncasecmp(name, "mailto:", 7) || ZBlooksLikeURL(name, 0) > 0;
    if (!url) return false;
    // A local file URL from data is still a local file: it opens as one.
    return !(options & kOptDataName) || globcontrol.netaccess >= 1 || !strncasecmp(name, "file:", 5);
}

// Opens a name from data as a regular file only; a FIFO is never waited on.
FILE *open_plain_regular(const char *path, const char *mode, int *err, bool *notregular) {
    struct stat st;
    *notregular = false;
    const bool made = mode[0] == 'w' && zbfile::opening_made_file();
    // This first look avoids opening a device or FIFO at all, since an open alone can have
    // effects. A path that does not exist passes through, and open() then creates it or reports
    // the error. For a file the opening made itself, lstat() is used so that a link put in its
    // place is seen as a link.
    if ((made ? lstat(path, &st) : stat(path, &st)) == 0 && !S_ISREG(st.st_mode)) {
        *notregular = true;
        return nullptr;
    }
    // O_NONBLOCK keeps open() from waiting if the path has become a FIFO since the look above. It
    // is taken off again once the descriptor is known to be a regular file.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode[0] == 'r' && mode[1] != '+')
        flags |= O_RDONLY;
    else if (made)
        flags |= O_RDWR | O_NOFOLLOW;  // (new and empty: nothing to cut)
    else if (mode[0] == 'w')
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags |= O_RDWR | O_CREAT;
    else
        flags |= O_RDWR;
    const int fd = open(path, flags, 0666);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    // The path may have changed between stat() and open(), so the descriptor actually obtained is
    // checked. This is the check the result rests on.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *notregular = true;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, mode);
    if (!fp) {
        *err = errno;
        close(fd);
    }
    return fp;
}

}  // namespace

namespace zbfile {

// A negative readscope is a choice made beforehand: it loses its sign and wins over the row.
// Otherwise the row's bits are tried in this order and the first match decides, so a row with
// several bits gets the earliest. Without a row or a match the scope stays as it was.
void bind_scope(zkit_fileinfo *fi, const FileExtension *row) {
    if (fi->readhint.readscope < 0) {
        fi->readhint.readscope = -fi->readhint.readscope;
        return;
    }
    if (!row) return;
    if (row->flags & 0x40000u)
        fi->readhint.readscope = READ_REACTION;
    else if (row->flags2 & 0x4u)
        fi->readhint.readscope = READ_MOL;
    else if (row->flags2 & 0x8000u)
        fi->readhint.readscope = READ_ENS;
    else if (row->flags2 & 0x8u)
        fi->readhint.readscope = READ_DATASET;
    else if (row->flags2 & 0x2u)
        fi->readhint.readscope = READ_AUTO;
}

// Starts unpacking or converting again from the first byte by opening the file anew under
// fi->name. The old stream and child are gone even when this fails, and fi->fp may then be NULL.
// The program follows the FI_* flags set at opening; just the UCS-2 byte order is read from the
// file again.
bool restart_child(zkit_fileinfo *fi) {
    if (!fi->name) return false;
    if (fi->fp) std::fclose(fi->fp);
    fi->fp = nullptr;
    end_child(fi);
    const int fd = open(fi->name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const Packed kind = packed_kind(fd);
    const char *program = nullptr;
    char *argv[8] = {};
    const bool ucs2 = (fi->flags & FI_UCS2) != 0;
    if (ucs2) {
        program = setting(globcontrol.iconvprogram, "iconv");
        const char *from = kind == Packed::Ucs2BigEndian ? "ucs-2be" : "ucs-2le";
        const char *a[] = {program, "-s", "-f", from, "-t", "utf-8", nullptr};
        for (int i = 0; a[i]; i++) argv[i] = const_cast<char *>(a[i]);
    } else {
        program = (fi->flags & FI_BUNZIP2) ? setting(globcontrol.bunzip2program, "bunzip2")
                                           : setting(globcontrol.gunzipprogram, "/usr/bin/gunzip");
        argv[0] = const_cast<char *>(program);
        // Given no file name, the decompressor reads standard input and writes standard output.
        // The zeroed array supplies the NULL that ends the argument list.
        argv[1] = const_cast<char *>("-q");
    }
    int out = -1;
    const pid_t pid = start_child(program, argv, fd, &out);
    close(fd);
    FILE *cfp = pid > 0 ? fdopen(out, "r") : nullptr;
    if (!cfp) {
        if (pid > 0) {
            close(out);
            kill(pid, SIGTERM);
            reap(pid);
        }
        return false;
    }
    fi->splice_pid = pid;
    fi->fp = cfp;
    // Bytes read ahead or pushed back belong to the old position. Left in place, they would be
    // delivered before the new child's output.
    if (fi->ahead_buf) fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
    fi->nunget = 0;
    if (ucs2) {
        unsigned char head[3];
        const size_t got = std::fread(head, 1, sizeof head, cfp);
        // The converter turns the byte-order mark into EF BB BF. If those are the first three
        // bytes they are dropped; other bytes go into the read-ahead buffer so that no text is
        // lost. Empty output gives got 0 and stores nothing.
        if (!(got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) && got) {
            if (!ahead_store(fi, head, got)) return false;
            fi->ahead_rptr = fi->ahead_buf;
        }
    }
    return true;
}

// Where the input read ahead or pushed back (pending bytes ending at the
// offset here) begins in the file.  The line readers give a CR LF line end
// back as a single "\n" and add one to a last line without any, so the
// bytes before here are matched with the pending ones from their ends;
// where they cannot be had or do not match, the pending count is taken.
int64_t pending_start(zkit_fileinfo *fi, int64_t here) try {
    const int64_t pending = pending_bytes(fi);
    const int64_t plain = here >= pending ? here - pending : 0;
    // Offsets in unpacked or converted input do not match bytes on disk, so there is nothing to
    // compare with and the plain count is used. The test here > 0 also guarantees that the block
    // read below is not empty.
    if (pending <= 0 || here <= 0 || fi->gzfile || (fi->flags & (FI_GUNZIP | FI_BUNZIP2 | FI_UCS2)))
        return plain;
    // Without a line end among them the pending bytes are the file's own,
    // one for one: nothing to read again.
    const size_t nahead = ahead_bytes(fi);
    bool line_end =
        nahead && (std::memchr(fi->ahead_rptr, '\n', nahead) || std::memchr(fi->ahead_rptr, '\r', nahead));
    for (int i = 0; i < fi->nunget && !line_end; i++)
        line_end = fi->ungetbuf[i] == '\n' || fi->ungetbuf[i] == '\r';
    if (!line_end) return plain;
    std::string pend;
    if (nahead) pend.assign(reinterpret_cast<const char *>(fi->ahead_rptr), nahead);
    // The pushed-back bytes are kept as a stack, so they are taken from the highest index down.
    // That puts pend in the order of the file.
    for (int i = fi->nunget; i-- > 0;) pend.push_back(static_cast<char>(fi->ungetbuf[i]));
    // Each pending byte stands for at most two of the file.
    const int64_t from = here > 2 * pending ? here - 2 * pending : 0;
    std::string file(static_cast<size_t>(here - from), '\0');
    if (fi->mapaddr) {
        if (static_cast<uint64_t>(here) > fi->maplen) return plain;
        std::memcpy(&file[0], fi->mapaddr + from, file.size());
    } else {
        // pread() reads beside the stream and leaves its position as it is. A short read counts as
        // failure, because the comparison needs the bytes right up to here.
        const int fd = fi->fp ? fileno(fi->fp) : -1;
        if (fd < 0 || pread(fd, &file[0], file.size(), static_cast<off_t>(from)) !=
                          static_cast<ssize_t>(file.size()))
            return plain;
    }
    int64_t i = static_cast<int64_t>(pend.size()) - 1, j = static_cast<int64_t>(file.size()) - 1;
    // The line end the reader added to a last line without one.
    if (i >= 0 && (pend[static_cast<size_t>(i)] == '\n' || pend[static_cast<size_t>(i)] == '\r') &&
        file[static_cast<size_t>(j)] != '\n' && file[static_cast<size_t>(j)] != '\r')
        i--;
    while (i >= 0 && j >= 0) {
        const char p = pend[static_cast<size_t>(i)], f = file[static_cast<size_t>(j)];
        if (p == '\n' && f == '\n' && j > 0 && file[static_cast<size_t>(j - 1)] == '\r' &&
            !(i > 0 && pend[static_cast<size_t>(i - 1)] == '\r')) {
            // One pending byte uses up two of the file here. The condition above excludes the case
            // where the CR is itself pending, since the two line-end bytes are then matched one by
            // one.
            j -= 2;  // CR LF read as "\n"
        } else if (p == f || (p == '\n' && f == '\r')) {
            j--;
        } else {
            return plain;
        }
        i--;
    }
    // If pending bytes are left when the block is used up, the match is incomplete and the plain
    // count stands.
    return i < 0 ? from + j + 1 : plain;
} catch (...) {
    const int64_t pending = pending_bytes(fi);  // (memory ran out for the comparison)
    return here >= pending ? here - pending : 0;
}

// Meant for the moment the child's output has ended. The verdict is given once: after the child is
// reaped splice_pid is -1 and further calls return false.
bool child_failed(zkit_fileinfo *fi) {
    if (fi->splice_pid <= 0) return false;
    // Its output has ended, so it is ending too: it is waited for a short
    // while, never without end.
    int st = 0;
    // A child that has not ended within a second is not called failed. Its number stays on the
    // record, so end_child() can still stop it.
    if (!reap_within(fi->splice_pid, 1000, &st)) return false;
    fi->splice_pid = -1;
    if (WIFSIGNALED(st)) return true;
    if (!WIFEXITED(st)) return false;
    // (the gzip decompressor's 2 is a warning: bytes after whole data)
    const bool gunzip = (fi->flags & FI_GUNZIP) && !(fi->flags & (FI_BUNZIP2 | FI_UCS2));
    return gunzip ? WEXITSTATUS(st) == 1 : WEXITSTATUS(st) != 0;
}

// Asks whichever decoder the record uses. With zlib, reaching the end of the compressed stream is
// no error; with a child, the exit status decides.
bool compressed_input_failed(zkit_fileinfo *fi) {
    if (fi->gzfile) {
        int code = Z_OK;
        gzerror(reinterpret_cast<gzFile>(fi->gzfile), &code);
        return code != Z_OK && code != Z_STREAM_END;
    }
    return child_failed(fi);
}

bool end_child(zkit_fileinfo *fi) {
    if (fi->splice_pid <= 0) return false;
    const pid_t pid = fi->splice_pid;
    // The number is cleared before the child is reaped, because the system may give it to another
    // process afterwards. The result tells whether there was a child to end.
    fi->splice_pid = -1;
    kill(pid, SIGTERM);
    reap(pid);
    return true;
}

}  // namespace zbfile


extern "C" {

// Keeps the XDR stream in step with the format: FILE_ZBIN needs one, other formats must not have
// one. It may be called again at no cost. A record with no stream, mapping or write access yet
// gets none, and a later call can make it. Zero means no record or no memory.
int ZBupdateFileXDR(zkit_fileinfo *fi) {
    if (!fi) return 0;
    if ((fi->flags & FI_XDR) && fi->fmt != FILE_ZBIN) {
        if (fi->xdr) {
            // XDR_DESTROY releases what the stream holds inside, but not the XDR structure, which
            // has to be freed separately.
            XDR_DESTROY(fi->xdr);
            ZBfree(fi->xdr);
        }
        fi->xdr = nullptr;
        fi->flags &= ~FI_XDR;
    } else if (!(fi->flags & FI_XDR) && fi->fmt == FILE_ZBIN &&
               (fi->fp || fi->mapaddr || fi->gzfile || (fi->flags & FI_WRITE))) {
        XDR *x = zbbin::stream_create(fi, (fi->flags & FI_WRITE) ? XDR_ENCODE : XDR_DECODE);
        if (!x) return 1;
        fi->xdr = x;
        fi->flags |= FI_XDR;
    }
    return 1;
}

// Returns a new stream with the unpacked data and leaves fi->fp unchanged, so the caller has to
// put the result in place. The child reads from the descriptor's current offset; what fi->fp has
// already buffered does not reach it. A child already attached is ended first, since the record
// holds just one number.
FILE *ZBspliceDecompressor(zkit_fileinfo *fi) {
    if (!fi || !fi->fp) return nullptr;
    if (fi->splice_pid > 0) zbfile::end_child(fi);
    const char *program = setting(globcontrol.gunzipprogram, "/usr/bin/gunzip");
    char *argv[] = {const_cast<char *>(program), const_cast<char *>("-cdq"), nullptr};
    int out = -1;
    const pid_t pid = start_child(program, argv, zb_stream_descriptor(fi->fp), &out);
    if (pid < 0) return nullptr;
    FILE *fp = fdopen(out, "r");
    if (!fp) {
        close(out);
        kill(pid, SIGTERM);
        reap(pid);
        return nullptr;
    }
    fi->splice_pid = pid;
    return fp;
}

// Tries the data path, then the home directory, then the temporary directory. Reading needs a
// readable file, writing a writable directory. A failed fopen() moves on to the next directory, so
// NULL means that none of the three worked.
FILE *ZBopenDataFile(const char *name, const char *mode) {
    if (!name || !*name || !mode) return nullptr;
    const bool reading = mode[0] == 'r';
    const char *dirs[3] = {ZBgetDataPath(), ZBgetHomeDirectory(), ZBgetCurrentTmpDir(nullptr)};
    for (const char *dir : dirs) {
        if (!dir || !*dir) continue;
        char path[kPathMax];
        strpathcat(path, sizeof path, dir, name);
        if (reading) {
            if (access(path, R_OK) != 0) continue;
        } else if (access(dir, W_OK) != 0) {
            continue;
        }
        if (FILE *fp = std::fopen(path, mode)) return fp;
    }
    return nullptr;
}

FILE *ZBattachDiskFile(zkit_fileinfo *fi) {
    if (!fi) return nullptr;
    if (fi->fp) return fi->fp;
    if (!fi->name) return nullptr;
    // The mode "w+" cuts an existing file to zero length. It is reached only when the record has
    // no stream yet.
    fi->fp = std::fopen(fi->name, "w+be");
    if (fi->fp) set_openmode(fi, "w+b");
    return fi->fp;
}

// The module's hook runs only when the format or its row really changes; the XDR stream is brought
// up to date in either case. Zero with no error raised here means a missing record or a format
// without a row.
int ZBsetFileFormat(zkit_fileinfo *fi, FileFormat fmt, ErrorFuncP ef) {
    if (!fi) return 0;
    const int idx = ZBgetFileFormatIndex(fmt);
    if (idx < 0) return 0;
    if (fmt != fi->fmt || fi->filetabidx != idx) {
        fi->fmt = fmt;
        fi->filetabidx = idx;
        const FileExtension &row = filetab[idx];
        // The new row decides about the lock. A written file of such a format has to be locked
        // before the hook runs, and one changed to a format without the bit gives its lock back.
        if (fi->fp && (fi->flags & FI_WRITE) && (row.flags & 0x800u)) {
            if (lock_stream(fi) != 0) {
                ZBerror(ef, 201);
                return 0;
            }
            fi->flags |= FI_LOCKED;
        } else if (fi->fp && (fi->flags & FI_LOCKED)) {
            lockf(zb_stream_descriptor(fi->fp), F_ULOCK, 0);
            fi->flags &= ~FI_LOCKED;
        }
        auto hook = reinterpret_cast<InitHook>(row.hooks[FILEHOOK_INIT]);
        if (hook) {
            ZBresetError(-1);
            if (!hook(fi, ef)) {
                if (!ZBhasErrorMessage(-1)) ZBerror(ef, 197);
                return 0;
            }
        }
    }
    ZBupdateFileXDR(fi);
    return 1;
}

int ZBsetNamedFileFormat(zkit_fileinfo *fi, const char *name, ErrorFuncP ef) {
    // An unknown name gives 0 without raising an error, so a caller that wants a message has to
    // raise it.
    if (!fi || !name) return 0;
    const int idx = ZBdecodeFileFormatSpec(name, 1);
    if (idx < 0) return 0;
    return ZBsetFileFormat(fi, filetab[idx].type, ef);
}

// Returns a bound record or NULL after an error. The record returned may be a different one from
// that generated here: scratch files, directories, local file URLs and index files are handed to
// other openers or to a second call.
zkit_fileinfo *ZBopenFile(const char *name, const char *mode, FILE *fp, int options,
                          ErrorFuncP ef) {
    if (!mode || !*mode) mode = "r";
    // 1. Memory strings.
    if (mode[0] == 's' || (options & kOptString))
        return ZBopenMemoryString(name ? name : "", name ? std::strlen(name) : 0, options, mode, 0,
                                  ef);
    const bool dataname = (options & kOptDataName) != 0;
    // Stripping these bits here is what keeps data from running a command or naming a stream. It
    // has to come before handed is computed, so that a data name never has a handed stream.
    if (dataname) options &= ~(kOptCommand | kOptReadFp | kOptWriteFp | kOptTmpFp);
    FILE *const handed = (options & kOptTmpFp) ? fp : nullptr;
    // 2. Unnamed streams.
    char given[64];
    const bool from_fp = !name || !*name;
    if (from_fp) {
        // A data name has lost its stream bits by now, so an empty one always ends in this error.
        if (!(options & (kOptReadFp | kOptWriteFp | kOptTmpFp)) || !fp) {
            ZBerror(ef, 384);
            return nullptr;
        }
        // The record needs some name for messages and lookups, so the descriptor number supplies
        // one: descriptor 5 gives "(FILE5)".
        std::snprintf(given, sizeof given, "(FILE%d)", zb_stream_descriptor(fp));
        name = given;
    }
    // 3. Expansion.
    char path[kPathMax];
    if (from_fp || dataname) {
        // Checked first because strcpy() has no limit. At most 4095 characters fit beside the
        // closing zero.
        if (std::strlen(name) >= sizeof path) {
            ZBerror(ef, 2, name, mode_text(mode), errno_text(ENAMETOOLONG).c_str());
            return nullptr;
        }
        std::strcpy(path, name);
    } else if (!std::strpbrk(name, "$~\\:") && std::strlen(name) < sizeof path) {
        std::strcpy(path, name);  // nothing to expand or convert
    } else {
        strresolve(path, sizeof path, name);
        // If the expansion gives nothing, the name itself is tried, cut to the buffer if need be.
        if (!*path) std::snprintf(path, sizeof path, "%s", name);
    }
    if (tracing()) ZBtrace(kTraceFileio, 0, "open file `%s'", zbfile::shown_name(path).c_str());
    // 4. Classification.
    const bool url = is_url(name, options);
    // Without kOptCommand a name that looks like a pipe stays a file name.
    const bool pipe = !url && (options & kOptCommand) && ZBlooksLikePipe(name);
    uint32_t magicflags = 0;
    const FileFormat magicfmt = (dataname || url) ? 0 : ZBcheckMagicFilename(name, &magicflags);
    // 5. Scratch files.
    if (!url && !dataname) {
        // An ordinary path is judged by its base name, so a scratch name in some directory counts
        // too. A command is compared as a whole, so that one ending in such a name is not taken
        // for a scratch file.
        const char *cmp = (from_fp || magicfmt) ? name : pipe ? path : strbasename(path);
        if (cmp && (!std::strcmp(cmp, "scratch") || !std::strcmp(cmp, "<scratch>"))) {
            ZBtrace(kTraceFileio, 0, "file is scratch file");
            return ZBscratchFile(options, ef);
        }
    }
    // 6. The record.
    zkit_fileinfo *fi = ZBnewFileInfo(options & kOptMolfile, ef);
    if (!fi) return nullptr;
    ZBtrace(kTraceFileio, 0, "generated file access structure");
    ContextP ctx = zbfile::record_context(fi);
    // Holds the name as the caller gave it, while fi->name later gets the expanded path.
    fi->originalname = ZBdupString(name, ctx);
    if (!fi->originalname) {
        ZBdestroyFileInfo(fi);
        ZBerror(ef, 1);
        return nullptr;
    }
    if (url) fi->flags |= FI_URL;
    bool fifo = false, socket = false;
    struct stat pst;
    // pst has meaningful contents only when this is true, so the tests on it below stay behind
    // exists.
    const bool exists = !from_fp && !url && !pipe && !magicfmt && stat(path, &pst) == 0;
    if (exists) {
        fifo = S_ISFIFO(pst.st_mode);
        socket = S_ISSOCK(pst.st_mode);
        if (dataname && !S_ISREG(pst.st_mode)) {
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 4, path);
            return nullptr;
        }
        if (S_ISDIR(pst.st_mode)) {
            if (mode[0] == 'r') {
                ZBdestroyFileInfo(fi);
                // A directory opened for reading becomes a record of its own kind, so the one
                // generated here is given up first.
                return ZBopenDirectory(nullptr, path, options, ef);
            }
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 4, path);
            return nullptr;
        }
        if (S_ISBLK(pst.st_mode)) {
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 4, path);
            return nullptr;
        }
    }
    // For failures while fi->fp is still NULL. Once the record holds a stream, close_failed() has
    // to be used, because that stream may be the caller's.
    auto fail = [&](int code) {
        ZBdestroyFileInfo(fi);
        if (code) ZBerror(ef, code);
        return static_cast<zkit_fileinfo *>(nullptr);
    };
    Special sp;
    // m may change on the way while mode keeps what the caller asked for. A command or URL opened
    // with 'p' goes on as 'r' and so gets its format identified, whereas stdin with 'p' stays 'p'
    // and skips that step.
    char m = mode[0];
    const bool readonly_mode = m == 'r' && std::strchr(mode, 'o');
    if (magicfmt) {
        // 7. Virtual files.
        ZBtrace(kTraceFileio, 0, "file is virtual and identified via magic name");
        fi->flags |= magicflags | FI_MAGICNAME;
        sp.found = true;
    } else if (url) {
        // 8. URLs.
        if (m == 'u') return fail(334);
        const std::string local = file_url_path(name);
        if (!local.empty()) {
            ZBdestroyFileInfo(fi);
            // The local path runs through the whole opening again with the same options, so a name
            // from data keeps its restrictions.
            return ZBopenFile(local.c_str(), mode, fp, options, ef);
        }
        ZBtrace(kTraceFileio, 0, "special file: I/O from URL");
        if (!zbnet::network_allowed()) {
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 450, globcontrol.netaccess);
            return nullptr;
        }
        if (m == 'p') m = 'r';
        if (!open_url(fi, name, m, ef)) {
            ZBdestroyFileInfo(fi);
            return nullptr;
        }
        sp.fp = fi->fp;
        // The stream is moved off the record so that step 10 can complete it like the other
        // streams found.
        fi->fp = nullptr;
        sp.found = true;
        if (m == 'r' && !(options & kOptRaw)) splice_gzip(fi, sp.fp);
    } else if (!dataname) {
        // 9. Special names and streams.
        const char *n = name;
        const bool is_stdout = !std::strcmp(n, "stdout") || !std::strcmp(n, "<stdout>");
        const bool is_stdin =
            !std::strcmp(n, "stdin") || !std::strcmp(n, "-") || !std::strcmp(n, "<stdin>");
        const bool is_stderr = !std::strcmp(n, "stderr") || !std::strcmp(n, "<stderr>");
        if (is_stdout || is_stdin || is_stderr || (options & (kOptReadFp | kOptWriteFp | kOptTmpFp))) {
            // Updating needs a file that can be rewritten in place, which a stream does not offer.
            if (m == 'u') return fail((options & kOptReadFp) && !is_stdout && !is_stdin && !is_stderr ? 35 : 334);
        }
        if (is_stdout) {
            if (m != 'w' && m != 'a') return fail(34);
            fi->fileclass = FILECLASS_STDOUT;
            fi->flags |= FI_WRITE;
            // The names of the standard streams are tested before the option bits, so "stdout"
            // wins even when the caller also passes a stream.
            sp.fp = stdout;
            sp.found = true;
        } else if (is_stdin) {
            if (m != 'r' && m != 'p') return fail(35);
            fi->fileclass = FILECLASS_STDIN;
            fi->flags |= FI_READONLY | FI_READ;
            sp.fp = stdin;
            sp.found = true;
            if (m == 'p') make_nonblocking(stdin);
        } else if (is_stderr) {
            if (m != 'w' && m != 'a') return fail(36);
            fi->fileclass = FILECLASS_STDERR;
            fi->flags |= FI_WRITE;
            sp.fp = stderr;
            sp.found = true;
        } else if (options & kOptReadFp) {
            if (m != 'r' && m != 'p') return fail(35);
            fi->fileclass = FILECLASS_TCL_IN;
            fi->flags |= FI_READ;
            sp.fp = fp;
            sp.found = true;
            if (m == 'p') make_nonblocking(fp);
        } else if (options & kOptTmpFp) {
            if (m != 'r' && m != 'p') return fail(35);
            // A temporary stream counts as an ordinary file, so the sidecar, length and mapping
            // steps apply to it as well. The other streams handed in get classes that keep them
            // out of those steps.
            fi->fileclass = FILECLASS_NORMAL;
            fi->flags |= FI_READ | ((options & kOptRaw) ? FI_SEEKABLE : 0u);
            sp.fp = fp;
            sp.found = true;
        } else if (options & kOptWriteFp) {
            if (m != 'w' && m != 'a') return fail(36);
            fi->fileclass = FILECLASS_TCL_OUT;
            fi->flags |= FI_WRITE;
            sp.fp = fp;
            sp.found = true;
        } else if (pipe) {
            if (m == 'u') return fail(334);
            if (m == 'a') m = 'w';
            if (m == 'p') m = 'r';
            // The command is taken from the original name, not from the expanded path, so its "$"
            // and "~" are left to the shell.
            const char *cmd = name + 1;
            while (*cmd == ' ' || *cmd == '\t') cmd++;
            // The caller's own command line, run by the shell.
            FILE *pp = popen(cmd, m == 'w' ? "we" : "re");
            if (!pp) {
                const int e = errno;
                ZBdestroyFileInfo(fi);
                ZBerror(ef, 47, cmd, e, errno_text(e).c_str());
                return nullptr;
            }
            // Written, the command's input is a stream whose writes fail
            // once the command has stopped reading: no SIGPIPE ends the
            // process.
            if (m == 'w') {
                FILE *wp = zb_pipe_write_stream(-1, pp);
                if (!wp) {
                    // The wrapper was not made, so pp is still owned here, and pclose() is needed
                    // to collect the command as well.
                    pclose(pp);
                    return fail(1);
                }
                pp = wp;
            }
            fi->fileclass = FILECLASS_POPEN;
            fi->flags |= m == 'w' ? FI_WRITE : (FI_READONLY | FI_READ);
            sp.fp = pp;
            sp.found = true;
        } else if (socket) {
            if (m == 'u') return fail(334);
            if (m == 'a') m = 'w';
            const char sm[2] = {m, '\0'};
            FILE *sfp = ZBopenUnixSocket(path, sm, ef);
            if (!sfp) {
                ZBdestroyFileInfo(fi);
                return nullptr;
            }
            fi->fileclass = FILECLASS_UNIXSOCKET;
            fi->flags |= m == 'w' ? FI_WRITE : FI_READ;
            sp.fp = sfp;
            sp.found = true;
        } else if (fifo) {
            if (m == 'u') return fail(334);
            if (m == 'a') m = 'w';
            int fl = O_CLOEXEC | (m == 'w' ? O_WRONLY : O_RDONLY);
            // Opening a FIFO normally waits until the other end is opened. With 'p' the open
            // returns at once, and a read with no data does not block.
            if (m == 'p') fl |= O_NONBLOCK;
            const int fd = open(path, fl);
            // (a reader gone fails the writes; it cannot end the process)
            FILE *ffp = fd < 0 ? nullptr : m == 'w' ? zb_pipe_write_stream(fd, nullptr) : fdopen(fd, "r");
            if (!ffp) {
                // errno is saved at once, because closing the descriptor and destroying the record
                // may change it.
                const int e = errno;
                if (fd >= 0) close(fd);
                ZBdestroyFileInfo(fi);
                ZBerror(ef, 2, path, m == 'w' ? "pipe output" : "pipe input", errno_text(e).c_str());
                return nullptr;
            }
            fi->flags |= m == 'w' ? FI_WRITE : (FI_READONLY | FI_READ);
            sp.fp = ffp;
            sp.found = true;
        }
        // Gzip decoding on read streams handed in or started here.
        if (sp.fp && (fi->flags & FI_READ) && !(options & kOptRaw) &&
            (fi->fileclass == FILECLASS_STDIN || fi->fileclass == FILECLASS_TCL_IN ||
             (fi->fileclass == FILECLASS_NORMAL && (options & kOptTmpFp)) ||
             (fi->fileclass == FILECLASS_POPEN)))
            splice_gzip(fi, sp.fp);
    }
    // Compressed or converted input.
    if (!sp.found && exists && S_ISREG(pst.st_mode)) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        const Packed kind = fd >= 0 ? packed_kind(fd) : Packed::None;
        if (kind != Packed::None) {
            if (m != 'r') {
                close(fd);
                // Packed files can only be read. This also means that 'w' on an existing packed
                // file fails and leaves its contents alone.
                return fail(m == 'u' ? 334 : 54);
            }
            // With kOptZlib gzip data is decoded inside the process and needs no child. The other
            // kinds still go to a child.
            if (kind == Packed::Gzip && (options & kOptZlib)) {
                sp.zlib = true;
                close(fd);
            } else {
                const char *program = nullptr;
                char *argv[8] = {};
                const bool ucs2 = kind == Packed::Ucs2 || kind == Packed::Ucs2BigEndian;
                if (ucs2) {
                    // The byte order follows the file's byte-order mark.
                    program = setting(globcontrol.iconvprogram, "iconv");
                    const char *from = kind == Packed::Ucs2 ? "ucs-2le" : "ucs-2be";
                    const char *a[] = {program, "-s", "-f", from, "-t", "utf-8", nullptr};
                    for (int i = 0; a[i]; i++) argv[i] = const_cast<char *>(a[i]);
                } else {
                    program = kind == Packed::Bzip2 ? setting(globcontrol.bunzip2program, "bunzip2")
                                                    : setting(globcontrol.gunzipprogram, "/usr/bin/gunzip");
                    argv[0] = const_cast<char *>(program);
                    argv[1] = const_cast<char *>("-q");
                }
                int out = -1;
                const pid_t pid = start_child(program, argv, fd, &out);
                const int e = errno;
                close(fd);
                FILE *cfp = pid > 0 ? fdopen(out, "r") : nullptr;
                if (!cfp) {
                    if (pid > 0) {
                        close(out);
                        kill(pid, SIGTERM);
                        reap(pid);
                    }
                    ZBdestroyFileInfo(fi);
                    ZBerror(ef, 47, path, e, errno_text(e).c_str());
                    return nullptr;
                }
                fi->splice_pid = pid;
                // The data comes from a pipe, and this class keeps the record out of the sidecar,
                // length and mapping steps, which need the bytes on disk. It is still marked
                // seekable, as restart_child() can begin again from the file.
                fi->fileclass = FILECLASS_POPEN;
                if (ucs2) {
                    fi->flags |= FI_UCS2 | FI_READONLY | FI_SEEKABLE | FI_READ;
                    fi->coding = FILE_UNICODE;
                    // The converter passes the byte-order mark on as a
                    // character; it is no part of the text.
                    unsigned char head[3];
                    const size_t got = std::fread(head, 1, sizeof head, cfp);
                    if (!(got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) && got) {
                        if (!zbfile::ahead_store(fi, head, got)) {
                            // Closing the stream first and ending the child second means no read
                            // end is left open. The record never held this stream, so fail() may
                            // follow.
                            std::fclose(cfp);
                            zbfile::end_child(fi);
                            return fail(1);
                        }
                        fi->ahead_rptr = fi->ahead_buf;
                    }
                } else if (kind == Packed::Bzip2) {
                    fi->flags |= FI_BUNZIP2 | FI_READONLY | FI_SEEKABLE | FI_READ;
                } else {
                    fi->flags |= FI_READONLY | FI_SEEKABLE | FI_READ | FI_GUNZIP;
                }
                sp.fp = cfp;
                sp.found = true;
            }
        } else if (fd >= 0) {
            close(fd);
        }
    }
    // 10. Completion by mode.
    const char *usedmode = "rb";
    if (magicfmt) {
        if (m == 'r' || m == 'R' || m == 'p')
            fi->flags |= FI_READ | (std::strchr(mode, 'o') ? FI_READONLY : 0u);
        else if (m == 'a')
            fi->flags |= FI_APPEND | FI_WRITE;
        else
            fi->flags |= FI_WRITE;
    } else if (m == 'p' && !sp.found) {
        int fd = dataname ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool notregular = false;
        int err = 0;
        FILE *pfp = dataname ? open_plain_regular(path, "r", &err, &notregular)
                             : (fd >= 0 ? fdopen(fd, "r") : nullptr);
        if (!pfp) {
            const int e = dataname ? err : errno;
            if (fd >= 0) close(fd);
            if (notregular) {
                ZBdestroyFileInfo(fi);
                ZBerror(ef, 4, path);
                return nullptr;
            }
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 2, path, "pipe input", errno_text(e).c_str());
            return nullptr;
        }
        // Small portions of input are wanted as they arrive, so the stream is set to line
        // buffering before anything is read from it.
        setvbuf(pfp, nullptr, _IOLBF, BUFSIZ);
        fi->fp = pfp;
        // Pipe input is read forward only, even when the path is a regular file, so FI_SEEKABLE is
        // taken off.
        fi->flags = (fi->flags & ~FI_SEEKABLE) | FI_READONLY | FI_READ;
        usedmode = "r";
    } else if (sp.found) {
        fi->fp = sp.fp;
        if (m == 'p') {
            setvbuf(sp.fp, nullptr, _IOLBF, BUFSIZ);
            fi->flags = (fi->flags & ~FI_SEEKABLE) | FI_READONLY | FI_READ;
        }
        // This becomes openmode, which describes the access and not necessarily the string the
        // stream was opened with.
        usedmode = (fi->flags & FI_WRITE) ? "w" : "r";
        ZBtrace(kTraceFileio, 0, "special file ptr copied");
    } else {
        uint32_t fl = 0;
        if (m == 'a') {
            // An existing file is not opened with "a", because that mode sends each write to the
            // end whatever the position. Step 19 may place the stream at a recorded position, and
            // that has to take effect.
            usedmode = exists ? "r+b" : "a+b";
            fl = FI_APPEND | FI_WRITE;
        } else if (m == 'u') {
            usedmode = "r+b";
            fl = FI_WRITE;
        } else if (m == 'w') {
            usedmode = "w+b";
            fl = FI_WRITE;
        } else if (m == 'r') {
            // Reading never takes write access; switching to writing
            // re-opens the file by its name.
            usedmode = "rb";
            // FI_READONLY is set when the caller asked for it or when the path cannot be written,
            // and it rules out switching to writing later.
            fl = (readonly_mode || access(path, W_OK) != 0) ? (FI_READONLY | FI_READ) : FI_READ;
        } else {
            usedmode = "r+b";
            fl = FI_READ;
        }
        int err = 0;
        bool notregular = false;
        FILE *ofp = nullptr;
        if (dataname) {
            ofp = open_plain_regular(path, usedmode, &err, &notregular);
        } else {
            char em[8];
            // The 'e' asks for close-on-exec, so "rb" becomes "rbe". openmode keeps the form
            // without it.
            std::snprintf(em, sizeof em, "%se", usedmode);
            ofp = std::fopen(path, em);
            err = errno;
        }
        if (!ofp && !notregular && !std::strcmp(usedmode, "r+b")) {
            usedmode = "rb";
            fl = FI_READONLY | FI_READ;
            ofp = dataname ? open_plain_regular(path, "rb", &err, &notregular)
                           : std::fopen(path, "rbe");
            if (!dataname) err = errno;
        }
        if (!ofp) {
            ZBdestroyFileInfo(fi);
            if (notregular)
                ZBerror(ef, 4, path);
            else
                ZBerror(ef, 2, path, mode_text(mode), errno_text(err).c_str());
            return nullptr;
        }
        fi->fp = ofp;
        fi->flags |= fl | FI_SEEKABLE;
        // This matters in step 14, where a lock that cannot be had is tolerated on a remote
        // filesystem.
        if (ZBfileIsOnLocalFilesystem(path) == 0) fi->flags |= FI_REMOTEFS;
        if (sp.zlib) {
            if (!splice_gzip(fi, ofp)) {
                std::fclose(ofp);
                fi->fp = nullptr;
                return fail(1);
            }
            fi->flags |= FI_GUNZIP | FI_READONLY;
        }
        ZBtrace(kTraceFileio, 0, "file opened");
    }
    // 11. Names and status.
    fi->name = ZBdupString(path, ctx);
    set_openmode(fi, usedmode);
    fi->opentime = std::time(nullptr);
    if (!fi->name) {
        close_failed(fi, handed);
        ZBerror(ef, 1);
        return nullptr;
    }
    // Needed for streams handed in as well as for files opened here: a stream may turn out to be a
    // directory or block device, and its type decides whether it can be seeked.
    if (!magicfmt && fi->fp && !socket_write_stream(fi)) {
        struct stat st;
        if (fstat(zb_stream_descriptor(fi->fp), &st) != 0) {
            const int e = errno;
            close_failed(fi, handed);
            ZBerror(ef, 3, name, e);
            return nullptr;
        }
        if (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
            close_failed(fi, handed);
            ZBerror(ef, 4, path);
            return nullptr;
        }
        if (S_ISREG(st.st_mode) && fi->fileclass == FILECLASS_NORMAL)
            fi->startlength = static_cast<int64_t>(st.st_size);
        else if ((S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) &&
                 !(fi->flags & (FI_GUNZIP | FI_BUNZIP2 | FI_UCS2)))
            fi->flags &= ~FI_SEEKABLE;
        fi->mtime = st.st_mtime;
        fi->ctime = st.st_ctime;
        fi->statmode = st.st_mode;
        fi->device = st.st_dev;
        fi->inode = st.st_ino;
        ZBtrace(kTraceFileio, 0, "file status read");
    }
    // 12. Sidecar register.
    if ((fi->flags & FI_READ) && fi->fileclass == FILECLASS_NORMAL && m == 'r' && !fi->gzfile &&
        !magicfmt)
        zbfile::load_sidecar(fi, ef);
    // 13. Format.
    if (m != 'p') {
        // True for plain disk files whose bytes are read as they are, without a decoder in
        // between.
        bool regular = fi->fp && S_ISREG(fi->statmode) && !fi->gzfile &&
                       !(fi->flags & (FI_GUNZIP | FI_BUNZIP2 | FI_UCS2));
        if (magicfmt) {
            fi->fmt = magicfmt;
        } else if ((regular || m != 'r') && fi->startlength <= 0 &&
                   fi->fileclass != FILECLASS_STDIN && fi->fileclass != FILECLASS_TCL_IN &&
                   fi->fileclass != FILECLASS_TCL_SOCKET && fi->fileclass != FILECLASS_FCGI_IN) {
            int sub = 0;
            // A file that is empty or newly made has no contents to judge, so its suffix decides.
            // A non-empty file opened for appending has a startlength above 0 and goes to the
            // other branch, where its contents are examined.
            if (fi->startlength == 0) {
                fi->fmt = ZBgetFileFormatFromSuffix(path, &sub);
                fi->fsubtype = static_cast<FileSubType>(sub);
            }
        } else {
            // Input that cannot be seeked is neither rewound nor repositioned; identification then
            // has to leave the stream where reading should go on.
            const bool seek = zbfile::stream_seekable(fi);
            if (seek) {
                if (fi->gzfile)
                    gzrewind(reinterpret_cast<gzFile>(fi->gzfile));
                else
                    fseeko(fi->fp, 0, SEEK_SET);
            }
            if (options & kOptSuffixOnly) {
                int sub = 0;
                fi->fmt = ZBgetFileFormatFromSuffix(path, &sub);
                fi->fsubtype = static_cast<FileSubType>(sub);
            } else {
                ZBtrace(kTraceFileio, 0, "try to identify file format");
                if (!ZBdetermineFileFormat(fi, ef)) {
                    close_failed(fi, handed);
                    ZBerror(ef, 52, zbfile::shown_name(path).c_str());
                    return nullptr;
                }
                ZBtrace(kTraceFileio, 0, "file format determined");
            }
            if (seek) {
                // Identification has moved the position. Writing goes on at the end of the file,
                // reading right after the header; with a headersize of 0 that is the first byte.
                if (fi->flags & FI_WRITE) {
                    if (!fi->gzfile) fseeko(fi->fp, 0, SEEK_END);
                } else if (fi->gzfile) {
                    gzseek(reinterpret_cast<gzFile>(fi->gzfile), static_cast<z_off_t>(fi->headersize),
                           SEEK_SET);
                } else {
                    fseeko(fi->fp, static_cast<off_t>(fi->headersize), SEEK_SET);
                }
            }
        }
        // An index file stands for the file it refers to.
        if (fi->fmt == FILE_INDEX && (fi->flags & FI_READ) && fi->fp) {
            // The file an index refers to must not be an index itself. Refusing it here, before it
            // is read, ends a chain of references at the second file.
            if (options & kOptReferred) {
                close_failed(fi, handed);
                ZBerror(ef, 12);
                return nullptr;
            }
            FileIndex *fx = ZBreadIndexInfo(nullptr, fi->fp, ef, path);
            if (!fx) {
                close_failed(fi, handed);
                return nullptr;
            }
            // The name comes from the index file, that is from data, so it is opened as a plain
            // regular file and the stream bits are dropped. kOptReferred makes a nested index fail
            // in the call below.
            zkit_fileinfo *ref = ZBopenFile(
                fx->reffile, "r", nullptr,
                (options | kOptDataName | kOptReferred) & ~(kOptReadFp | kOptWriteFp | kOptTmpFp), ef);
            if (!ref) {
                // The error number is read before the clean-up calls, which might replace it. It
                // separates a nested index, reported as 12, from a referred file that just could
                // not be opened, reported as 139.
                const bool nested = ZBgetLastErrorPtr(0, nullptr) == 12;
                ZBfreeIndexInfo(fx);
                close_failed(fi, handed);
                ZBerror(ef, nested ? 12 : 139);
                return nullptr;
            }
            if (ref->indexinfo.nreadidx > 0) {
                ZBfreeIndexInfo(fx);
                ZBcloseFile(ref, 0);
                close_failed(fi, handed);
                ZBerror(ef, 12);
                return nullptr;
            }
            ContextP rctx = zbfile::record_context(ref);
            FileIndex &ri = ref->indexinfo;
            // The copies are made in the referred record's own context, so that they belong to ref
            // and outlast fx and the index record closed below. If one of the three fails, closing
            // ref disposes of the others.
            ri.recnos = static_cast<unsigned long *>(
                ZBcontextMalloc(sizeof(unsigned long) * static_cast<size_t>(fx->nalloc), rctx));
            ri.reffile = ZBdupString(fx->reffile, rctx);
            ri.idxfile = ZBdupString(fx->idxfile, rctx);
            if (!ri.recnos || !ri.reffile || !ri.idxfile) {
                ZBfreeIndexInfo(fx);
                ZBcloseFile(ref, 0);
                close_failed(fi, handed);
                ZBerror(ef, 1);
                return nullptr;
            }
            // Room is made for nalloc numbers but only the nreadidx that were read are copied. The
            // rest has no defined contents.
            std::memcpy(ri.recnos, fx->recnos, sizeof(unsigned long) * static_cast<size_t>(fx->nreadidx));
            ri.nalloc = fx->nalloc;
            ri.nreadidx = fx->nreadidx;
            ri.rc = fx->rc;
            ri.reffilefmt = FILE_INDEX;
            ZBfreeIndexInfo(fx);
            ZBcloseFile(fi, 0);
            // ref has already passed through all the steps in its own call, so it is returned as
            // it is.
            return ref;
        }
    }
    // 14. Binding.
    const int idx = (fi->filetabidx >= 0 && row_of(fi) && row_of(fi)->type == fi->fmt)
                        ? fi->filetabidx
                        : ZBgetFileFormatIndex(fi->fmt);
    // A row that identification already chose is kept if its type fits the format, so that its
    // choice among rows of one type is not undone. Otherwise the row is looked up by format, and a
    // format without one gives a NULL row.
    fi->filetabidx = idx;
    const FileExtension *row = row_of(fi);
    // An update needs a module that supplies the hook for it. The test has to wait until here, as
    // the row is not known before.
    if (m == 'u' && (!row || !row->hooks[FILEHOOK_UPDATE])) {
        close_failed(fi, handed);
        ZBerror(ef, 334);
        return nullptr;
    }
    // Rows with this bit need a real file that can be positioned, so streams, commands and sockets
    // are refused.
    if (row && (row->flags & 0x4000u) &&
        (!(fi->flags & FI_SEEKABLE) || fi->fileclass != FILECLASS_NORMAL)) {
        close_failed(fi, handed);
        ZBerror(ef, 206);
        return nullptr;
    }
    if (row && (row->flags & 0x800u) && (fi->flags & FI_WRITE) && fi->fp) {
        // The lock is taken before the init hook runs, so the module does not touch a file another
        // process has locked. Failure ends the opening except on a remote filesystem, where the
        // record goes on without FI_LOCKED.
        if (lock_stream(fi) == 0) {
            fi->flags |= FI_LOCKED;
        } else if (!(fi->flags & FI_REMOTEFS)) {
            close_failed(fi, handed);
            ZBerror(ef, 201);
            return nullptr;
        }
    }
    // 15. Read scope; 16. the module's initialisation.
    zbfile::bind_scope(fi, row);
    if (!run_init(fi, ef, handed)) return nullptr;
    // 17. Read flags, nitro style, mapping, record stream.
    if (row) {
        // The row's flags are added to those already set, so what the init hook or the caller
        // chose stays. The style, in contrast, is replaced for reading and writing alike.
        fi->readhint.rflags |= row->rflags;
        fi->readhint.nitrostyle = fi->writehint.nitrostyle = static_cast<NitroStyle>(row->nitrostyle);
    }
    if ((fi->flags & FI_READ) && fi->fileclass == FILECLASS_NORMAL && fi->startlength > 0)
        ZBmapFile(fi, fi->startlength);
    // Comes after the init hook and the mapping, since the stream depends on the format and needs
    // an fp, a mapping or a gzFile to work on.
    ZBupdateFileXDR(fi);
    // 18. The register starts where the first record does.
    if (zbfile::stream_seekable(fi) && !(fi->flags & FI_MAGICNAME) && !fi->npositions_known) {
        // A register loaded from a sidecar is left alone. If the register cannot grow, the opening
        // still succeeds, just without a known first position.
        if (ZBgrowFileRegister(fi, 64, ef)) {
            ZBinitFilePosition(fi, 0);
            fi->positions[0].lc = 0;
            // Input read ahead (a line the module's initialisation gave
            // back) belongs to the first record.
            const int64_t pending = zbfile::pending_bytes(fi);
            // (the stream's position leaves out the pending bytes itself)
            fi->positions[0].pos =
                fi->mapaddr ? zbfile::pending_start(fi, fi->mapptr - fi->mapaddr) : ZBtellFile(fi);
            // Read again from the file itself, so that positioning at the
            // first record and reading agree.
            if (pending && !fi->gzfile && !(fi->flags & (FI_GUNZIP | FI_BUNZIP2 | FI_UCS2))) {
                const int64_t start = fi->positions[0].pos;
                bool moved = true;
                if (fi->mapaddr)
                    fi->mapptr = fi->mapaddr + start;
                else
                    moved = fi->fp && fseeko(fi->fp, static_cast<off_t>(start), SEEK_SET) == 0;
                if (moved) {
                    // The buffers are emptied only when the position really went back to the start
                    // of those bytes. Otherwise they are the sole copy of that input and must be
                    // kept.
                    fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
                    fi->nunget = 0;
                }
            }
            fi->positions[0].eor = EOR_REACTION;
            fi->npositions_known = 1;
        }
    }
    // 19. Appending after a preloaded register.
    if ((fi->flags & FI_APPEND) && (fi->flags & FI_SIDECAR) && fi->npositions_known && fi->fp) {
        // The last entry of the preloaded register marks where the next record goes. With 5 known
        // positions the status takes record count 5 and the stream moves to the fifth entry's
        // offset, so writing continues there.
        const FilePosition &last = fi->positions[fi->npositions_known - 1];
        fi->status.rc = fi->npositions_known;
        fi->status.lc = last.lc;
        fi->status.eor = last.eor;
        fi->status.eof = 1;
        fseeko(fi->fp, static_cast<off_t>(last.pos), SEEK_SET);
    }
    // 20. The register may fill in the background.
    if (options & kOptStatistics) ZBstartFileStatisticsThread(fi, ef);
    if (tracing())
        ZBtrace(kTraceFileio, 0, "file `%s' open, format %d, flags 0x%x", zbfile::shown_name(path).c_str(), fi->fmt,
                fi->flags);
    return fi;
}

}  // extern "C"
